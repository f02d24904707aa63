// qv_ScalarPack: fixed quantisers of single values for recordings and network messages, so that every
// machine turns the same float into the same bits.
//
// Every pack clamps into its range first and rounds: + 0.5 and truncation toward zero (- 0.5 for a
// negative value). Unpacks mask the code to the packed width, so a code read from a wider field is safe.
#pragma once

#include <cstdint>

// 21 bits over low..high: 0..2097150.
std::uint32_t qv_Scalar_Pack21(float v, float low, float high);
float qv_Scalar_Unpack21(std::uint32_t q, float low, float high);
// 31 bits over -r..r: r gives 2^30 - 1, -r gives -2^30 (stored as 0x40000000 in 31 bits).
std::uint32_t qv_Scalar_Pack31(float v, float r);
float qv_Scalar_Unpack31(std::uint32_t q, float r);
// 32 bits over -r..r: r gives 2^31 - 1, -r gives -2^31.
std::int32_t qv_Scalar_Pack32(float v, float r);
float qv_Scalar_Unpack32(std::int32_t q, float r);
// 12 bits (0..4094) and 14 bits (0..16382) over low..high.
std::uint32_t qv_Scalar_Pack12(float v, float low, float high);
float qv_Scalar_Unpack12(std::uint32_t q, float low, float high);
std::uint32_t qv_Scalar_Pack14(float v, float low, float high);
float qv_Scalar_Unpack14(std::uint32_t q, float low, float high);
// One byte holding 6 or 30 steps over low..high.
std::uint8_t qv_Scalar_Pack6Steps(float v, float low, float high);
float qv_Scalar_Unpack6Steps(std::uint32_t q, float low, float high);
std::uint8_t qv_Scalar_Pack30Steps(float v, float low, float high);
float qv_Scalar_Unpack30Steps(std::uint32_t q, float low, float high);
// One byte holding 126 steps over 0..10000.
std::uint8_t qv_Scalar_Pack126Steps(float v);
float qv_Scalar_Unpack126Steps(std::uint32_t q);
// (v - low) / (high - low) * steps, rounded, v clamped to the range.
std::int32_t qv_Scalar_PackSteps(float v, float low, float high, int steps);
// 0..1 in sixths: above 1 gives 6, below 0 gives 0.
std::uint8_t qv_Scalar_PackUnitTo6(float v);
float qv_Scalar_Unpack6(std::uint32_t q);
// (max(floor, min(v, 1)) - floor) * 254 / (1 - floor), rounded: floor..1 in one byte.
std::uint8_t qv_Scalar_PackAboveFloor(float v, float floor);

// The small helpers the packed records use.
inline std::uint8_t qv_Pack_LowByte(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
inline std::uint16_t qv_Pack_Low16(std::uint32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
inline void qv_Float_Swap(float* a, float* b) {
    const float t = *a;
    *a = *b;
    *b = t;
}
inline float qv_Float_AtMostOne(float v) { return v < 1.0f ? v : 1.0f; }
