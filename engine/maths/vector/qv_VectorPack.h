// qv_VectorPack: fixed quantisers of 3-vectors for recordings and network messages.
//
//   21-bit vector (two 32-bit words): word 0 bits 0-20 x, bits 21-31 the low 11 bits of y; word 1 bits
//     0-9 the high 10 bits of y, bits 10-30 z, bit 31 zero. Each axis is clamped to its range and stored
//     as (v - low) * 2097150 / (high - low) + 0.5.
//   16-bit vector (three unsigned 16-bit values): (v - low) / (high - low) * 65534 + 0.5 per axis.
//
// The words and values are in memory order; writers of a format put them out little-endian.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

// The largest 21-bit code: the ranges map onto 0..2097150, an even count, so that the middle of a
// symmetric range packs exactly.
inline constexpr std::uint32_t kQvPack21Steps = 2097150;
inline constexpr std::uint32_t kQvPack16Steps = 65534;

// Lays three 21-bit codes out in the two words.
void qv_Pack21_Join(std::uint32_t out[2], std::uint32_t x, std::uint32_t y, std::uint32_t z);

void qv_V3_Pack21InBox(std::uint32_t out[2], const qvV3& v, const qvV3& low, const qvV3& high);
qvV3 qv_V3_Unpack21InBox(const std::uint32_t words[2], const qvV3& low, const qvV3& high);
void qv_V3_Pack21InRange(std::uint32_t out[2], const qvV3& v, float low, float high);
qvV3 qv_V3_Unpack21InRange(const std::uint32_t words[2], float low, float high);

void qv_V3_Pack16InBox(std::uint16_t out[3], const qvV3& v, const qvV3& low, const qvV3& high);
qvV3 qv_V3_Unpack16InBox(const std::uint16_t values[3], const qvV3& low, const qvV3& high);
qvV3 qv_V3_Unpack16InRange(const std::uint16_t values[3], float low, float high);
// Each component clamped to -10000..10000.
void qv_V3_Pack16Wide(std::uint16_t out[3], const qvV3& v);
