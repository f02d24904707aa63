// Glyph tables of fonts: look-up (slot of a table font, binary search of a sorted one), insertion,
// removal, renumbering, sorting, and the stand-in character for one a font lacks.
//
// A null font sets last error 106 where a function names it; memory exhaustion while a table grows
// sets 14 and leaves the table as it was.
#pragma once

#include <cstdint>

#include "engine/graphics/data/font/qv_Font.h"

// True for the kinds whose glyph for code c is slot c.
inline bool qv_Font_IsTableKind(const qvFont* font) { return font->kind <= kQvFontKind_Metric; }

// Binary search of the sorted table; null when absent (null font: last error 106).
qvFontGlyph* qv_Font_FindGlyph(const qvFont* font, std::uint32_t code);
qvFontGlyph* qv_Font_FindGlyphLinear(const qvFont* font, std::uint32_t code);
qvFontGlyph* qv_Font_GetGlyphByIndex(const qvFont* font, int index);
int qv_Font_GetGlyphCount(const qvFont* font);
// A table font's non-empty slot for code (null at or above its glyph count), or a sorted font's glyph.
qvFontGlyph* qv_Font_GetGlyph(const qvFont* font, std::uint32_t code);
bool qv_Font_HasGlyph(const qvFont* font, std::uint32_t code);
// True when every character up to the terminator has a glyph.
bool qv_Font_HasGlyphs(const qvFont* font, const char16_t* text);
bool qv_Font_IsGlyphSlotUsed(const qvFont* font, int index);
// Inserts a zeroed glyph for code (flag "inserted") at index, or at its sorted place when index is
// negative or past the count. Null when code is already there (nothing changes) or memory runs out.
qvFontGlyph* qv_Font_InsertGlyph(qvFont* font, std::uint32_t code, int index);
// 0 (also when absent), 106 for a null font.
int qv_Font_RemoveGlyph(qvFont* font, std::uint32_t code);
// Gives glyph the code newCode (any glyph that had it goes first) and re-sorts; 0, or 106.
int qv_Font_SetGlyphCode(qvFont* font, qvFontGlyph* glyph, std::uint32_t newCode);
// With skip 0, when target lacks code and source has it: a blank glyph for code in target, in order.
qvFontGlyph* qv_Font_AddMissingGlyph(qvFont* target, const qvFont* source, std::uint32_t code, int skip);
// Replaces the table by count zeroed glyphs (none for 0). False (last error 14, table kept) when memory
// runs out.
bool qv_Font_SetGlyphCapacity(qvFont* font, int count);
// Stable exchange sort by code (nothing below two glyphs).
void qv_Font_SortGlyphs(qvFont* font);
// code when the font has it; else the first it has of U+25A1, U+2022, U+00A4, 'M', '0', 'm'; else code.
std::uint32_t qv_Font_MapMissingChar(const qvFont* font, std::uint32_t code);
