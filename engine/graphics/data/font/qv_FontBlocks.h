// Unicode block statistics of a font: a list of the Unicode blocks, hanging off the font, that counts
// how many of the font's glyphs fall in each, with the blocks' names. Font tools use it to see which
// scripts a font covers and where it has gaps.
//
// The list holds 113 blocks, ids 2 to 114, each a range of code points (mostly the Unicode 4.0 block of
// its name; a few are narrower or merge two blocks). Nodes are made in a fixed order, each becoming the
// list's head, and a search walks from the head, so where two ranges overlap the block made last wins
// (U+206B lies in "Deprecated Format Characters", not "General Punctuation").
//
// Threads: the fonts' thread (qv_Font.h).
#pragma once

#include <cstdint>

struct qvFont;

struct qvFontBlock {
    std::int32_t id;
    std::uint32_t first;  // first code point
    std::uint32_t last;   // last code point, inclusive
    std::int32_t count;   // glyphs of the font in the block (qv_Font_CountGlyphsPerBlock)
    qvFontBlock* next;
};

inline constexpr int kQvFontBlockFirstId = 2;
inline constexpr int kQvFontBlockLastId = 114;
inline constexpr int kQvFontBlockCount = kQvFontBlockLastId - kQvFontBlockFirstId + 1;

// Makes the 113 blocks (counts 0) at the head of the font's list.
void qv_Font_BuildBlockList(qvFont* font);
// One node at the head of the list; null when the heap fails (or for a null font).
qvFontBlock* qv_Font_AddBlock(qvFont* font, std::int32_t id, std::uint32_t first, std::uint32_t last);
// Frees every node; the list becomes empty.
void qv_Font_FreeBlockList(qvFont* font);
// Builds the list when the font has none; every count 0.
void qv_Font_ClearBlockCounts(qvFont* font);
// Counts the glyphs into the blocks: every glyph whose flags are non-zero or whose code is below 128 goes
// to the first block (from the head) that holds its code, or, when none does, to the uncounted number;
// glyphs with flags 0 and a code of 128 or more are uncounted. Returns the number counted into blocks and
// writes the uncounted number when outUncounted is given.
int qv_Font_CountGlyphsPerBlock(qvFont* font, int* outUncounted);
// The first node with that id; the first node (from the head) whose range holds code; null when none.
qvFontBlock* qv_Font_FindBlockById(const qvFont* font, std::int32_t id);
qvFontBlock* qv_Font_FindBlockForChar(const qvFont* font, std::uint32_t code);
// The first node with a non-zero count (the font's whole list, or from node on).
qvFontBlock* qv_Font_FirstUsedBlock(const qvFont* font);
qvFontBlock* qv_Font_FirstUsedBlockIn(qvFontBlock* node);
// The first code point of block id for which the font has no glyph; -1 when it has them all. No block of
// that id: last error 281 and -1; a null font: last error 106 and -1.
std::int32_t qv_Font_FirstMissingInBlock(const qvFont* font, std::int32_t id);
// The head of the list; the node after node (null for a null node).
qvFontBlock* qv_Font_GetBlockList(const qvFont* font);
qvFontBlock* qv_Font_NextBlock(const qvFontBlock* node);
// The block's name ("Hanun\xF3o" is stored in ISO 8859-1); "Unknown" outside 2..114.
const char* qv_Unicode_BlockName(std::int32_t id);
