// The built-in default font: every text function uses it when it is given no font. An 8 x 15 monospace
// set for codes 32..126 on a 256 x 64 atlas ("DefaultFont"), cells on a 9-pixel pitch in rows at y = 0,
// 15, 30 and 45; 127 and the control codes have no glyph. Built on first use, it lives for the process
// (qv_Font_FreeDefault at shut-down).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/graphics/data/font/qv_Font.h"

inline constexpr int kQvDefaultFontWidth = 256;
inline constexpr int kQvDefaultFontHeight = 64;
inline constexpr int kQvDefaultFontLineHeight = 15;
inline constexpr int kQvDefaultFontFormat = 8;            // one-bit alpha, five bits per colour
inline constexpr std::uint32_t kQvDefaultFontCreateFlags = 7;

// The default font, built on first use. When its atlas cannot be made (no device) the record is
// returned without image, with its glyph table, and the next call tries again.
qvFont* qv_Font_GetDefault();
// The atlas bitmap: 64 rows of 8 words, bit k of word j of row y (least significant first) is pixel
// (32 j + k, y).
const std::uint32_t* qv_DefaultFont_Bitmap();
// The built-in version-0 font data block and its size in bytes.
const std::uint8_t* qv_DefaultFont_Data(std::size_t* size);
