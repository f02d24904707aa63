// qv_Colour: conversions between packed colours (0xAARRGGBB), YUV and HSL, brightness helpers and the
// colour-gradient sampler. (qvColour, the float colour, is in qv_MathsTypes.h with its own packing.)
//
// Results are clamped to their ranges before they are packed, so no input can spill into a neighbouring
// channel.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

// Each of r, g, b = byte x percent / 100 (integer division), clamped to 0..255; alpha 255.
std::uint32_t qv_ARGB_ScalePercent(std::uint32_t argb, std::int32_t percent);
// Halves r, g and b; alpha kept.
std::uint32_t qv_ARGB_Halve(std::uint32_t argb);

// Video-range YUV bytes (BT.601) to a packed colour with alpha 255, or with the given alpha byte.
std::uint32_t qv_RGB_FromYUV(std::uint8_t y, std::uint8_t u, std::uint8_t v);
std::uint32_t qv_ARGB_FromYUV(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t alpha);
// Hue, saturation and lightness bytes (hue 0..254 round the circle; 255 gives black) to a packed colour.
std::uint32_t qv_RGB_FromHSL(std::uint8_t h, std::uint8_t s, std::uint8_t l);
std::uint32_t qv_ARGB_FromHSL(std::uint8_t h, std::uint8_t s, std::uint8_t l, std::uint8_t alpha);
// Float channels 0..1 to hue in degrees (0..360), saturation and lightness 0..1, and back.
void qv_HSL_FromRGB(float r, float g, float b, float* h, float* s, float* l);
void qv_RGB_FromHSLFloat(float h, float s, float l, float* r, float* g, float* b);
// truncate(0.299 r + 0.587 g + 0.114 b).
std::uint32_t qv_Luminance(std::uint32_t r, std::uint32_t g, std::uint32_t b);

// A gradient is a count n followed by n packed colours spread evenly over the positions 0 to 100; the
// sample blends the two entries around the position (all four channels). 0 for an empty gradient.
std::uint32_t qv_ColourGradient_Sample(const std::uint32_t* gradient, float position);
