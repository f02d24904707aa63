// Font styles: text and shadow colours (a colour-set index or the font's own corner colours), blend
// mode, spacings, scales, baseline offset and the ruby (annotation) font. A null font means the default
// font except where noted.
//
// The mark rule: a spacing or baseline offset set while the font has no image, or while its image's
// upload is pending, is marked, and the build from font data that follows keeps the marked value.
#pragma once

#include <cstdint>

#include "engine/graphics/data/font/qv_Font.h"

// Sets the colour index (a kind-2 font also takes the set's colours and blend mode); the previous
// index. A null font does nothing and gives 0.
int qv_Font_SetColourIndex(qvFont* font, int index);
int qv_Font_SetColours(qvFont* font, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3,
                       std::uint32_t blendMode);
void qv_Font_SetColour(qvFont* font, std::uint32_t colour);
// Each current corner colour keeps its RGB and gets alpha trunc(alpha x 255); colour index -1.
void qv_Font_SetAlpha(qvFont* font, float alpha);
void qv_Font_SetColourAlpha(qvFont* font, std::uint32_t rgb, float alpha);
void qv_Font_SetBlendMode(qvFont* font, std::uint32_t blendMode);
// The four corner colours and the blend mode in use (the colour set's, or the font's own at index -1).
void qv_Font_GetCurrentColours(const qvFont* font, std::uint32_t outColours[4], std::uint32_t* outBlendMode);
void qv_Font_ResetStyle(qvFont* font);
void qv_Font_SetBaseScale(qvFont* font, float sx, float sy);
void qv_Font_SetScale(qvFont* font, float fx, float fy);
bool qv_Font_GetScale(const qvFont* font, float* outSx, float* outSy);
void qv_Font_ResetDefaultScale();
void qv_Font_SetBaselineOffset(qvFont* font, float value);
void qv_Font_ClearLineSpacing(qvFont* font);
void qv_Font_ClearLetterSpacing(qvFont* font);
int qv_Font_SetRubyFont(qvFont* font, qvFont* rubyFont, float raise, float hScale, float vScale);
