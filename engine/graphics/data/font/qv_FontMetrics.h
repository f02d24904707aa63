// Font metrics every text path uses: advances, line heights, widest digit and glyph, atlas pages and a
// glyph's quad coordinates. Pixel results include the calling thread's 2D scale. A null font means the
// default font.
#pragma once

#include <cstdint>

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_TextFlags.h"

// (width + letter spacing) x horizontal scale x 2D x scale; width is the widest digit or glyph under the
// flags, else the glyph's (plus its bearing for kind 4); 0 for a character without glyph.
float qv_Font_GetAdvance(const qvFont* font, std::uint32_t code, std::uint32_t flags);
// The same without the kind-4 bearing; a negative table-font advance becomes 0.
float qv_Font_GetCharAdvance(const qvFont* font, std::uint32_t code, std::uint32_t flags);
// The advance without the digit and monospace cases.
float qv_Font_GetGlyphAdvance(const qvFont* font, std::uint32_t code);
// Kind 2: descent + max(height B, height C); others: the largest glyph height on its page, kept when it
// exceeds the current line height (callers zero it first for a fresh computation).
void qv_Font_ComputeLineHeight(qvFont* font);
float qv_Font_GetLineHeight(qvFont* font);
float qv_Font_GetLinePitch(qvFont* font);
float qv_Font_GetLineAdvance(qvFont* font);
float qv_Font_GetScaledLineHeight(qvFont* font);
float qv_Font_GetDefaultMonoWidth();
// The largest scaled line height of the font and of every font an "@F(n)" code in text names (a number
// outside 0..31 or an empty slot: the default font).
float qv_Font_GetMaxLineHeight(qvFont* font, const char* text);
float qv_Font_GetWidthOfH(const qvFont* font);
// Kinds 3 and 4: widest digit from codes 48..57 and widest glyph from 32..95, where they are 0.
void qv_Font_UpdateWidths(qvFont* font);
// Kinds 0..2: the same from the first 128 slots (widest glyph from all of them).
void qv_Font_UpdateWidthsTable(qvFont* font);

qvImage* qv_Font_GetImage(const qvFont* font);
int qv_Font_GetPageCount(const qvFont* font);
qvImage* qv_Font_GetPage(const qvFont* font, int index);
// Appends a new empty image to the page chain (or makes it the first page) and returns it.
qvImage* qv_Font_AddPage(qvFont* font);
// The atlas page of v0's integer part (v: a texture coordinate; -1 when it names no page).
int qv_Font_PageIndexOf(float v);
// v1's bottom edge on a page of the given height: v1 - trunc(v1 - t) + t with t = 0.5 / height.
float qv_Font_BottomV(float v1, float pageHeight);
// Writes the glyph's page and quad coordinates {u0, v0 on its page, u1, bottom v}; false (nothing
// written) without glyph or page.
bool qv_Font_GetGlyphQuadUV(const qvFont* font, std::uint32_t code, qvImage** outPage, float outUV[4]);
