// IEEE 754 half-precision floats (16 bits: sign, five exponent bits, ten mantissa bits), as packed
// vertex data and floating-point textures store them.
#pragma once

#include <cstdint>

// Single to half precision, rounded to the nearest half (ties to even); values beyond the half range
// become infinities, values below its smallest subnormal signed zeros; NaNs stay NaNs.
std::uint16_t qv_FloatToHalf(float value);
// Half to single precision: exact for every half; infinities and NaNs keep their mantissa.
float qv_HalfToFloat(std::uint16_t half);
