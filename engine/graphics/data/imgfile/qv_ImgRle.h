// engine/graphics/data/imgfile: the engine's own IMG image files (records, chains, cube faces, the TDX
// container and DDS fall-backs) and the payload compression they use.
//
// The packet run-length code of IMG payloads. A packet is one header byte h with n = h & 0x7F elements:
// h & 0x80 set, n literal elements follow; clear, one element follows and stands for n copies. An element
// is one byte (byte form) or four bytes alpha, red, green, blue as stored (32-bit form).
//
// The encoders give up (0) as soon as their output could reach the input's size, so a caller keeps the
// raw payload then. A literal packet always announces three elements; at the end of the input the
// missing ones are zeros (decoders stop at the last pixel, so the filler is never used).
//
// The decoders read only inside the payload they are given and stop at the last pixel of the last row;
// a payload that ends early leaves the remaining pixels as they were. The image decoders write through
// the image's packer and run writer into its pixels: the caller holds the image locked (or CPU-only).
#pragma once

#include <cstddef>
#include <cstdint>

class qvImage;
struct qvFileHandle;

inline constexpr int kQvRleMaxCount = 127;        // elements per packet
inline constexpr std::uint8_t kQvRleLiteral = 0x80; // packet header bit of a literal packet
inline constexpr int kQvRleLiteralCount = 3;      // elements of every literal packet the encoders write

// Byte form over length bytes; output holds length bytes. The coded size, or 0 when the code is not
// used (inputs of 255 bytes or less, or output that would not stay well below the input).
std::size_t qv_Rle_Encode8(const std::uint8_t* input, std::uint8_t* output, std::size_t length);
// 32-bit form over words four-byte elements; output holds 4 x words bytes. The coded size, or 0.
std::size_t qv_Rle_Encode32(const std::uint8_t* input, std::uint8_t* output, std::size_t words);

// Elements equal to the one at cursor, at most 127 and not past end.
int qv_Rle_MeasureRun8(const std::uint8_t* cursor, const std::uint8_t* end);
int qv_Rle_MeasureRun32(const std::uint8_t* cursor, const std::uint8_t* end);
// The literal length the encoders use: always 3.
int qv_Rle_MeasureLiteral8(const std::uint8_t* cursor, const std::uint8_t* end);
int qv_Rle_MeasureLiteral32(const std::uint8_t* cursor, const std::uint8_t* end);

// ---- Decoding into an image (size bytes of packets at data) ----------------------------------------
// Elements alpha, red, green, blue through the image's packer.
void qv_Rle_DecodeImage32(const std::uint8_t* data, std::size_t size, qvImage* image);
// Byte elements b stored as packer(b, 255, 255, 255).
void qv_Rle_DecodeAlpha(const std::uint8_t* data, std::size_t size, qvImage* image);
// Byte elements are palette indices: the palette word for images of 4 bytes per pixel, else the byte.
void qv_Rle_DecodeClut8(const std::uint8_t* data, std::size_t size, qvImage* image);
// Each byte element is two pixels, high nibble first, stored as for CLUT8.
void qv_Rle_DecodeClut4(const std::uint8_t* data, std::size_t size, qvImage* image);

// ---- Decoding into flat buffers ----------------------------------------------------------------------
// Byte packets of one channel plane into every fourth byte of destination, stopping after total
// destination bytes.
void qv_Rle_DecodePlane(std::uint8_t* destination, const std::uint8_t* data, std::size_t size, std::size_t total);
// 32-bit packets into pixels four-byte pixels.
void qv_Rle_DecodeFlat32(std::uint8_t* destination, const std::uint8_t* data, std::size_t size, std::size_t pixels);

// ---- Decoding from an open file (bytes read one by one until the image is full or the file ends) ------
void qv_Rle_ReadImage32(qvFileHandle* file, qvImage* image);
void qv_Rle_ReadClut8(qvFileHandle* file, qvImage* image);
void qv_Rle_ReadClut4(qvFileHandle* file, qvImage* image);
