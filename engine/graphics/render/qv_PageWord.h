// Texture page words: a tile of a virtual texture as one 32-bit word, and the compact code its producers
// store.
//
//   page word      bits 0-11 x, bits 12-23 y, bits 24-31 level (mip level; 0 is the finest);
//                  0xFFFFFFFF is no page
//   compact code   byte 0: high nibble of x in its low nibble, high nibble of y in its high nibble;
//                  byte 1: low byte of y; byte 2: low byte of x; byte 3: level (low nibble carried)
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kQvNoPage = 0xFFFFFFFFu;
inline constexpr std::uint32_t kQvPageCoordinateMask = 0xFFFu;  // x and y are 12 bits

std::uint32_t qv_PageWord_FromCompact(std::uint32_t compact);
void qv_PageWord_FromCompact(std::uint32_t compact, std::uint32_t* word);
std::uint32_t qv_PageCode_GetX(std::uint32_t compact);
std::uint32_t qv_PageCode_GetY(std::uint32_t compact);

inline std::uint32_t qv_PageWord_GetX(std::uint32_t word) { return word & kQvPageCoordinateMask; }
inline std::uint32_t qv_PageWord_GetY(std::uint32_t word) { return (word >> 12) & kQvPageCoordinateMask; }
std::uint32_t qv_PageWord_GetLevel(std::uint32_t word);
// Replace one field; x and y take 0..4095 (higher bits are dropped).
void qv_PageWord_SetX(std::uint32_t* word, std::uint32_t x);
void qv_PageWord_SetY(std::uint32_t* word, std::uint32_t y);
void qv_PageWord_SetLevel(std::uint32_t* word, std::uint32_t level);
// Moves the page to another level: x and y halve per coarser level and double per finer one. A move to a
// finer level that would take x or y past 12 bits gives no page (0xFFFFFFFF) rather than spilling into the
// next field.
void qv_PageWord_ChangeLevel(std::uint32_t* word, std::uint32_t level);
// The lowest set bit above bit, or -1 when there is none, the word is no page, or bit is 31 or more.
int qv_PageWord_NextSetBit(std::uint32_t word, int bit);
