/*
 * Builds, per font, a linked list of Unicode ranges from one constant table, tallies the font's
 * glyphs into it and answers questions about coverage. The list hangs off font->blocks and is made
 * on demand by the clearing and counting functions, while the searches take a const font and only
 * read what is there. So a count comes first, then the questions about used blocks. Nodes live on
 * the engine heap until qv_Font_FreeBlockList returns them. Names stay in the table and are looked
 * up by id, without a font.
 */
#include "engine/graphics/data/font/qv_FontBlocks.h"

#include <new>

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// One row of the table, with both ends inclusive. The id is not stored but follows from the
// position: row 0 is id 2 and row 112 is id 114. Inserting or moving a row therefore renumbers the
// rows after it and shifts the id ranges that qv_Font_BuildBlockList spells out.
struct qvBlockRange {
    std::uint32_t first;
    std::uint32_t last;
    const char* name;
};

// Ids 2..114 in order.
constexpr qvBlockRange kQvBlocks[kQvFontBlockCount] = {
    {0x2000, 0x2064, "General Punctuation"},
    {0x3000, 0x303F, "CJK Symbols and Punctuation"},
    {0xFE30, 0xFE4F, "CJK Compatibility Forms"},
    {0xFE50, 0xFE6F, "Small Form Variants"},
    {0x0020, 0x007F, "Basic Latin"},
    {0x0080, 0x00FF, "Latin-1 Supplement"},
    {0x0100, 0x017F, "Latin Extended-A"},
    {0x0180, 0x024F, "Latin Extended-B"},
    {0x0250, 0x02AF, "IPA Extensions"},
    {0x1D00, 0x1D6A, "Phonetic Extensions"},
    {0x1E00, 0x1EFF, "Latin Extended Additional"},
    {0xFB00, 0xFB06, "Latin Ligatures"},
    {0x0370, 0x03FF, "Greek"},
    {0x1F00, 0x1FFF, "Greek Extended"},
    {0x0400, 0x04FF, "Cyrillic"},
    {0x0500, 0x052F, "Cyrillic Supplement"},
    {0x0530, 0x058F, "Armenian"},
    {0x10A0, 0x10FF, "Georgian"},
    {0x02B0, 0x02FF, "Spacing Modifier Letters"},
    {0x0300, 0x036F, "Combining Diacritical Marks"},
    {0x20D0, 0x20FF, "Combining Marks for Symbols"},
    {0xFE20, 0xFE2F, "Combining Half Marks"},
    {0x0590, 0x05FF, "Hebrew"},
    {0xFB1D, 0xFB4F, "Alphabetic Presentation Forms"},
    {0x0600, 0x06FF, "Arabic"},
    {0xFB50, 0xFDFF, "Arabic Presentation Forms-A"},
    {0xFE70, 0xFEFF, "Arabic Presentation Forms-B"},
    {0x0700, 0x074F, "Syriac"},
    {0x0780, 0x07BF, "Thaana"},
    {0x0900, 0x097F, "Devanagari"},
    {0x0980, 0x09FF, "Bengali"},
    {0x0A00, 0x0A7F, "Gurmukhi"},
    {0x0A80, 0x0AFF, "Gujarati"},
    {0x0B00, 0x0B7F, "Oriya"},
    {0x0B80, 0x0BFF, "Tamil"},
    {0x0C00, 0x0C7F, "Telugu"},
    {0x0C80, 0x0CFF, "Kannada"},
    {0x0D00, 0x0D7F, "Malayalam"},
    {0x0D80, 0x0DFF, "Sinhala"},
    {0x0F00, 0x0FFF, "Tibetan"},
    {0x1900, 0x194F, "Limbu"},
    {0x0E00, 0x0E7F, "Thai"},
    {0x0E80, 0x0EFF, "Lao"},
    {0x1000, 0x109F, "Myanmar"},
    {0x1780, 0x17FF, "Khmer"},
    {0x19E0, 0x19FF, "Khmer Symbols"},
    {0x1950, 0x197F, "Tai Le"},
    {0x1700, 0x171F, "Tagalog"},
    {0x1720, 0x173F, "Hanun\xF3o"},
    {0x1740, 0x175F, "Buhid"},
    {0x1760, 0x177F, "Tagbanwa"},
    {0x20000, 0x2A6D6, "CJK Unified Ideographs Ext. B"},
    {0xF900, 0xFAFF, "CJK Compatibility Ideographs"},
    {0x2F800, 0x2FA1D, "CJK Compatibility Supplement"},
    {0x3190, 0x319F, "Kanbun"},
    {0x2E80, 0x2FD5, "CJK and KangXi Radicals"},
    {0x2FF0, 0x2FFB, "Ideographic Description"},
    {0x3100, 0x312F, "Bopomofo"},
    {0x3040, 0x309F, "Hiragana"},
    {0x30A0, 0x30FF, "Katakana"},
    {0x31F0, 0x31FF, "Katakana Phonetic Extensions"},
    {0xFF00, 0xFFEF, "Halfwidth and Fullwidth Forms"},
    {0xA000, 0xA4CF, "Yi"},
    {0x1200, 0x137F, "Ethiopic"},
    {0x1800, 0x18AF, "Mongolian"},
    {0x10480, 0x104AF, "Osmanya"},
    {0x13A0, 0x13FF, "Cherokee"},
    {0x1400, 0x167F, "Canadian Aboriginal Syllabics"},
    {0x10400, 0x1044F, "Deseret"},
    {0x10450, 0x1047F, "Shavian"},
    {0x1680, 0x169F, "Ogham"},
    {0x10300, 0x1032F, "Old Italic"},
    {0x16A0, 0x16F0, "Runic"},
    {0x10330, 0x1034F, "Gothic"},
    {0x10380, 0x1039F, "Ugaritic"},
    {0x10000, 0x1007F, "Linear B Syllabary"},
    {0x10080, 0x100FF, "Linear B Ideograms"},
    {0x10100, 0x1013F, "Aegean Numbers"},
    {0x10800, 0x1083F, "Cypriot Syllabary"},
    {0x20A0, 0x20CF, "Currency Symbols"},
    {0x2100, 0x214F, "Letterlike Symbols"},
    {0x1D400, 0x1D7FF, "Math Alphanumeric Symbols"},
    {0x2150, 0x218F, "Number Forms"},
    {0x2070, 0x209F, "Superscripts and Subscripts"},
    {0x2200, 0x22FF, "Mathematical Operators"},
    {0x2A00, 0x2AFF, "Supplemental Math Operators"},
    {0x27C0, 0x27EF, "Miscellaneous Math Symbols-A"},
    {0x2980, 0x29FF, "Miscellaneous Math Symbols-B"},
    {0x2190, 0x21FF, "Arrows"},
    {0x2400, 0x243F, "Control Pictures"},
    {0x2300, 0x23FF, "Miscellaneous Technical"},
    {0x2440, 0x245F, "Optical Character Recognition"},
    {0x2500, 0x257F, "Box Drawing"},
    {0x2580, 0x259F, "Block Elements"},
    {0x25A0, 0x25FF, "Geometric Shapes"},
    {0x2600, 0x26FF, "Miscellaneous Symbols"},
    {0x2700, 0x27BF, "Dingbats"},
    {0x4DC0, 0x4DFF, "Yijing Hexagram Symbols"},
    {0x1D300, 0x1D356, "Tai Xuan Jing Symbols"},
    {0x2460, 0x24FF, "Enclosed Alphanumerics"},
    {0x3200, 0x32FF, "Enclosed CJK Letters and Months"},
    {0x3300, 0x33FF, "CJK Compatibility"},
    {0x2800, 0x28FF, "Braille Patterns"},
    {0x1D000, 0x1D0FF, "Byzantine Musical Symbols"},
    {0x1D100, 0x1D1FF, "Musical Symbols"},
    {0x206A, 0x206F, "Deprecated Format Characters"},
    {0xD800, 0xDFFF, "Surrogates Area"},
    {0xE000, 0xF8FF, "Private Use Area"},
    {0xE0000, 0xE007F, "Tag Characters"},
    {0x1100, 0x11FF, "Hangul Jamo"},
    {0x3130, 0x318F, "Hangul Compatibility Jamo"},
    {0xAC00, 0xD7A3, "Hangul Syllables"},
    {0x4E00, 0x9FBF, "CJK Unified Ideographs"},
};

// Does no range check, so id must lie in 2..114; id 1 would index row -1. qvAddBlocks is called
// with constant ids in that range, and qv_Unicode_BlockName tests its id first.
const qvBlockRange& qvBlockOf(std::int32_t id) { return kQvBlocks[id - kQvFontBlockFirstId]; }

// Both ends are inclusive. Since each node goes to the head, a run from 2 to 52 ends with 52 in
// front and 2 behind. A node the heap refuses is left out and the loop goes on with the next id.
void qvAddBlocks(qvFont* font, std::int32_t from, std::int32_t to) {
    for (std::int32_t id = from; id <= to; ++id) qv_Font_AddBlock(font, id, qvBlockOf(id).first, qvBlockOf(id).last);
}

}  // namespace

// Prepends without looking for an existing node of the same id; with duplicates, the searches find
// the newest. The list owns the node.
qvFontBlock* qv_Font_AddBlock(qvFont* font, std::int32_t id, std::uint32_t first, std::uint32_t last) {
    if (!font) return nullptr;
    auto* node = static_cast<qvFontBlock*>(qv_Mem_AllocPlain(sizeof(qvFontBlock)));
    if (!node) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    *node = qvFontBlock{id, first, last, 0, font->blocks};
    // The new node already points at the old head, so the list is complete at the moment the head
    // moves.
    font->blocks = node;
    return node;
}

// Adds to whatever list is there, so callers test font->blocks first; a second call would stack
// another 113 nodes in front of the old ones. After a full build a walk from the head meets ids
// 110 to 64, then 113 to 111, 63 to 53, 114, and last 52 to 2.
void qv_Font_BuildBlockList(qvFont* font) {
    if (!font) return;
    // The order decides which of two overlapping blocks a search finds: the later one.
    qvAddBlocks(font, 2, 52);
    // Id 114, the main CJK ideographs, goes in out of sequence, directly before the run that
    // starts with their Extension B.
    qvAddBlocks(font, 114, 114);
    qvAddBlocks(font, 53, 63);
    qvAddBlocks(font, 111, 113);
    qvAddBlocks(font, 64, 110);
}

void qv_Font_FreeBlockList(qvFont* font) {
    if (!font) return;
    for (qvFontBlock* node = font->blocks; node;) {
        // The link is read before the node is freed, as it lies inside that memory.
        qvFontBlock* next = node->next;
        qv_Mem_Free(node);
        node = next;
    }
    // Clearing the head makes a second call harmless and lets the next count build a new list.
    font->blocks = nullptr;
}

// A freshly built list already has zero counts; the loop is there for one that was counted before.
void qv_Font_ClearBlockCounts(qvFont* font) {
    if (!font) return;
    if (!font->blocks) qv_Font_BuildBlockList(font);
    for (qvFontBlock* node = font->blocks; node; node = node->next) node->count = 0;
}

// Walks the list once per glyph. Empty table slots are not told apart: 256 slots coded by position
// with flags 0 give 96 counted (0x20 to 0x7F, Basic Latin) and 160 uncounted, namely codes 0 to
// 31, which no block holds, and 128 to 255, which the flags test turns away.
int qv_Font_CountGlyphsPerBlock(qvFont* font, int* outUncounted) {
    int counted = 0;
    int uncounted = 0;
    if (font) {
        if (!font->blocks) qv_Font_BuildBlockList(font);
        if (!font->blocks) qv_Font_BuildBlockList(font);  // a second try when the heap failed the first
        // Without this a repeated count would add to the last one's numbers.
        qv_Font_ClearBlockCounts(font);
        for (int i = 0; i < font->glyphCount; ++i) {
            const qvFontGlyph& glyph = font->glyphs[i];
            // Non-zero flags let a glyph through to the search whatever its code.
            if (glyph.flags == 0 && glyph.code >= 128) {
                ++uncounted;
                continue;
            }
            if (qvFontBlock* block = qv_Font_FindBlockForChar(font, glyph.code)) {
                ++block->count;
                ++counted;
            } else {
                ++uncounted;
            }
        }
    }
    // A null font reports 0 here as well, so the output is written on every path.
    if (outUncounted) *outUncounted = uncounted;
    return counted;
}

qvFontBlock* qv_Font_FindBlockById(const qvFont* font, std::int32_t id) {
    for (qvFontBlock* node = font ? font->blocks : nullptr; node; node = node->next)
        if (node->id == id) return node;
    return nullptr;
}

// Takes the first hit from the head, so a range added later through qv_Font_AddBlock goes before
// the built-in ones.
qvFontBlock* qv_Font_FindBlockForChar(const qvFont* font, std::uint32_t code) {
    for (qvFontBlock* node = font ? font->blocks : nullptr; node; node = node->next)
        if (node->first <= code && code <= node->last) return node;
    return nullptr;
}

// Needs a font whose list has been built, because the head is handed to a function that asserts a
// non-null node.
qvFontBlock* qv_Font_FirstUsedBlock(const qvFont* font) { return qv_Font_FirstUsedBlockIn(qv_Font_GetBlockList(font)); }

qvFontBlock* qv_Font_FirstUsedBlockIn(qvFontBlock* node) {
    QV_ASSERT_MSG(node, "qv_Font_FirstUsedBlockIn needs its node");
    for (; node; node = node->next)
        if (node->count != 0) return node;
    return nullptr;
}

// Does not build the list: before a count or clear has made it, any id ends in error 281. As -1
// stands for both failure and a complete block, the last error tells them apart.
std::int32_t qv_Font_FirstMissingInBlock(const qvFont* font, std::int32_t id) {
    if (!font) {
        qv_Error_Set(kQvFontError_NoFont);
        return -1;
    }
    const qvFontBlock* block = qv_Font_FindBlockById(font, id);
    if (!block) {
        qv_Error_Set(kQvFontError_BadFontData);
        return -1;
    }
    // The highest end in the table is 0xE007F, so the counter cannot wrap and the result fits a
    // signed 32-bit value. If Basic Latin lacks only 'A', the answer is 65.
    for (std::uint32_t code = block->first; code <= block->last; ++code)
        if (!qv_Font_HasGlyph(font, code)) return static_cast<std::int32_t>(code);
    return -1;
}

qvFontBlock* qv_Font_GetBlockList(const qvFont* font) { return font ? font->blocks : nullptr; }

qvFontBlock* qv_Font_NextBlock(const qvFontBlock* node) { return node ? node->next : nullptr; }

// The range test must precede the table access. The result points to a string literal, so the
// caller must not free it.
const char* qv_Unicode_BlockName(std::int32_t id) {
    if (id < kQvFontBlockFirstId || id > kQvFontBlockLastId) return "Unknown";
    return qvBlockOf(id).name;
}
