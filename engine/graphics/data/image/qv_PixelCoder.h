// The predictive pixel coder of image maps: each byte sample coded against two neighbours.
//
// Samples are bytes in rows of row_length samples. The first two are stored as they are (8 bits each).
// Every later sample v has two neighbours A and B: in the first row the two samples before it; at the
// start of a later row the sample above and the one above-right (above and the one before, for rows of
// one sample); elsewhere the sample above and the one to the left. With L = min(A, B), H = max(A, B):
//   L <= v <= H: 1, then v - L in n + 1 bits, n the highest set bit of (H - L) | 1 (no bits when L == H,
//                where v can only be L);
//   v > H:       0, 1, then d = v - H - 1 as unary(d / 8) and the low three bits of d;
//   v < L:       0, 0, then d = L - v - 1 the same way.
#pragma once

#include <cstddef>
#include <cstdint>

// Codes size samples; returns the coded bytes written to output (which holds size bytes), or 0 when the
// code would not be smaller than the samples.
std::size_t qv_PixelCoder_Encode(const std::uint8_t* pixels, std::uint8_t* output, std::size_t size, std::size_t row_length);
// Decodes sample_count samples from source_bits bits into output, stride bytes apart. False when the
// bits run out or the arguments cannot describe an image.
bool qv_PixelCoder_Decode(const std::uint8_t* source, std::size_t source_bits, std::uint8_t* output,
                          std::size_t sample_count, std::size_t row_length, std::size_t stride);
// The bits the code of the samples takes (what Encode writes, before its size check).
std::size_t qv_PixelCoder_CodedBits(const std::uint8_t* pixels, std::size_t size, std::size_t row_length);
