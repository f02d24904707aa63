// qv_PlatformUtils: small services callers throughout the engine use without further structure: C
// library conversions, byte-order swaps of arrays, power-of-two sizes, bit texts, a rectangle test, a
// message to the game window, the user's login name, two more record sizes of the FNV-1 hash, and
// one-call SHA-1 digests.
//
// The user-name and bit-text buffers are process-wide and unlocked: callers use them from one thread at
// a time.
#pragma once

#include "platform/win32/qvWin_Window.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The C library's toupper / tolower (a value outside the character range is returned as it is).
int qv_ToUpper(int c);
int qv_ToLower(int c);
// The C library's atof, strtod (end receives the first character not used) and atoi. A null text
// reads as empty.
double qv_AtoF(const char* text);
double qv_StrToD(const char* text, char** end);
int qv_AtoI(const char* text);

// dst[i] = src[i] with its bytes reversed, for count values; dst may be src.
void qv_ByteSwap32Array(std::uint32_t* dst, const std::uint32_t* src, std::size_t count);
void qv_ByteSwap16Array(std::uint16_t* dst, const std::uint16_t* src, std::size_t count);

// A four-character code as the file formats store it: the first character in the lowest byte.
constexpr std::uint32_t qv_FourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

// At most one bit set (0 counts).
bool qv_IsPowerOfTwo(std::uint32_t v);
// The smallest 2^i (i from 1 to 31) that is at least v; 0x80000000 when none is.
std::uint32_t qv_NextPowerOfTwo(std::uint32_t v);
// The smallest 2^i (i from 1 to 31) with 1.5 x 2^i at least v (up to 3 gives 2, halfway rounds down);
// 0x80000000 when none is.
std::uint32_t qv_NearestPowerOfTwo(std::uint32_t v);
// Index of the highest set bit (0-15), -1 for 0.
int qv_HighestBit16(std::uint16_t v);
// The 32 bits of v as '0' and '1', bit 31 first, in a process-wide buffer the next call overwrites.
const char* qv_BitsText(std::uint32_t v);
// rect is (left, top, width, height): left <= x < left + width and top <= y < top + height.
bool qv_PointInRect(std::int32_t x, std::int32_t y, const std::int32_t rect[4]);

// Sends the message to the game window and returns its answer (0 without a window).
qvWinLRESULT qv_SendWindowMessage(std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam);
// The login name (asked for on every call); "Player" until a query first succeeds, and the last name
// found when a later one fails.
const char* qv_GetUserName();
// "Player" again, and the bit-pattern buffer cleared.
void qv_PlatformUtils_ResetState();

// FNV-1 over records of 8 and 36 bytes, in memory order (hash = hash x 16777619, then XOR the byte).
std::uint32_t qv_HashContinue8(const void* record, std::uint32_t hash);
std::uint32_t qv_HashContinue36(const void* record, std::uint32_t hash);

// SHA-1 of length bytes (length_high must be 0: 4 GiB or more is refused) as 40 upper-case hex digits
// (out emptied on failure) or the 20-byte digest (zeroed on failure).
bool qv_SHA1_ToHex(std::string& out, const void* data, std::uint32_t length, std::uint32_t length_high);
bool qv_SHA1_ToWords(std::uint8_t out[20], const void* data, std::uint32_t length, std::uint32_t length_high);
// The same for a C text (null is the empty text).
bool qv_SHA1_TextToHex(const char* text, std::string& out);
bool qv_SHA1_TextToWords(const char* text, std::uint8_t out[20]);
