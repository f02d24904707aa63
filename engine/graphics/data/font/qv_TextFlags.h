// The text flags: one 32-bit word shared by every text path (bitmap, metric and wide text). One
// constant per bit.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kQvTextFlag_AlignRight = 0x2;
inline constexpr std::uint32_t kQvTextFlag_AlignCentre = 0x4;
// Vertical placement of glyphs on the pen line (metric and wide text; 0x10 and 0x20 also align the
// whole text vertically).
inline constexpr std::uint32_t kQvTextFlag_PlaceMaxHeight = 0x8;
inline constexpr std::uint32_t kQvTextFlag_AlignBottom = 0x10;
inline constexpr std::uint32_t kQvTextFlag_AlignMiddle = 0x20;
inline constexpr std::uint32_t kQvTextFlag_PlaceBaseline = 0x40;
inline constexpr std::uint32_t kQvTextFlag_PlaceHeightA = 0x80;
inline constexpr std::uint32_t kQvTextFlag_PlaceHeightB = 0x100;
inline constexpr std::uint32_t kQvTextFlag_PlaceHeightC = 0x200;
inline constexpr std::uint32_t kQvTextFlag_PlaceDescent = 0x400;
inline constexpr std::uint32_t kQvTextFlag_PlaceHalfHeightB = 0x800;
inline constexpr std::uint32_t kQvTextFlag_PlaceHalfHeightC = 0x1000;
inline constexpr std::uint32_t kQvTextFlag_PlaceHalfHeightA = 0x2000;
inline constexpr std::uint32_t kQvTextFlag_PlaceHalfLine = 0x4000;
inline constexpr std::uint32_t kQvTextFlag_PlacementMask = 0x7FF8;
inline constexpr std::uint32_t kQvTextFlag_KeepModelOpen = 0x8000;      // model output: the model is not finalised
inline constexpr std::uint32_t kQvTextFlag_Shadow = 0x10000;            // a drop shadow is drawn first
inline constexpr std::uint32_t kQvTextFlag_FixedWidthDigits = 0x20000;  // '0'..'9' advance by the widest digit
inline constexpr std::uint32_t kQvTextFlag_Monospace = 0x40000;         // every character advances by the widest glyph
inline constexpr std::uint32_t kQvTextFlag_MeasureOnly = 0x80000;       // set internally by measuring
inline constexpr std::uint32_t kQvTextFlag_FitToWidth = 0x1000000;
inline constexpr std::uint32_t kQvTextFlag_FitVertically = 0x2000000;   // with fit to width
inline constexpr std::uint32_t kQvTextFlag_FitEnlarge = 0x4000000;      // with fit to width
inline constexpr std::uint32_t kQvTextFlag_FractionalY = 0x8000000;
inline constexpr std::uint32_t kQvTextFlag_NoWrap = 0x10000000;
inline constexpr std::uint32_t kQvTextFlag_BreakAnywhere = 0x20000000;

// No two meanings share a bit.
static_assert((kQvTextFlag_AlignRight ^ kQvTextFlag_AlignCentre ^ kQvTextFlag_PlacementMask ^ kQvTextFlag_KeepModelOpen ^
               kQvTextFlag_Shadow ^ kQvTextFlag_FixedWidthDigits ^ kQvTextFlag_Monospace ^ kQvTextFlag_MeasureOnly ^
               kQvTextFlag_FitToWidth ^ kQvTextFlag_FitVertically ^ kQvTextFlag_FitEnlarge ^ kQvTextFlag_FractionalY ^
               kQvTextFlag_NoWrap ^ kQvTextFlag_BreakAnywhere) ==
                  (kQvTextFlag_AlignRight | kQvTextFlag_AlignCentre | kQvTextFlag_PlacementMask | kQvTextFlag_KeepModelOpen |
                   kQvTextFlag_Shadow | kQvTextFlag_FixedWidthDigits | kQvTextFlag_Monospace | kQvTextFlag_MeasureOnly |
                   kQvTextFlag_FitToWidth | kQvTextFlag_FitVertically | kQvTextFlag_FitEnlarge | kQvTextFlag_FractionalY |
                   kQvTextFlag_NoWrap | kQvTextFlag_BreakAnywhere),
              "text flags overlap");
