// Glyph-table maintenance.
#include "engine/graphics/data/font/qv_FontGlyphs.h"

#include <algorithm>
#include <cstring>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// A table grows by this many glyphs when it is full.
constexpr int kQvGlyphTableGrowth = 64;

// A slot counts as used once its two u coordinates differ, so a zeroed slot reads as empty until
// its coordinates are filled in.
bool GlyphSlotUsed(const qvFontGlyph& glyph) { return glyph.u0 != glyph.u1; }

}  // namespace

// Needs the table in ascending code order, which insertion and qv_Font_SortGlyphs keep. The
// returned pointer points into the table, so inserting, removing, sorting or replacing the table
// can leave it on another glyph or on freed memory.
qvFontGlyph* qv_Font_FindGlyph(const qvFont* font, std::uint32_t code) {
    if (!font) {
        qv_Error_Set(kQvFontError_NoFont);
        return nullptr;
    }
    int lo = 0;
    // An empty table gives hi = -1, so the loop is skipped and glyphs is never read.
    int hi = font->glyphCount - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const std::uint32_t at = font->glyphs[mid].code;
        if (at == code) return &font->glyphs[mid];
        if (at < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Scans from the front and so does not depend on the order of the table; a null font sets no error
// here.
qvFontGlyph* qv_Font_FindGlyphLinear(const qvFont* font, std::uint32_t code) {
    if (!font) return nullptr;
    for (int i = 0; i < font->glyphCount; ++i)
        if (font->glyphs[i].code == code) return &font->glyphs[i];
    return nullptr;
}

qvFontGlyph* qv_Font_GetGlyphByIndex(const qvFont* font, int index) {
    if (!font || index < 0 || index >= font->glyphCount) return nullptr;
    return &font->glyphs[index];
}

int qv_Font_GetGlyphCount(const qvFont* font) { return font ? font->glyphCount : 0; }

qvFontGlyph* qv_Font_GetGlyph(const qvFont* font, std::uint32_t code) {
    if (!font) return nullptr;
    if (!qv_Font_IsTableKind(font)) return qv_Font_FindGlyph(font, code);
    // The count is clamped to zero before the cast, since a negative one would turn into a huge
    // unsigned limit. With 128 slots, code 200 stops here instead of reading past the table.
    if (code >= static_cast<std::uint32_t>(font->glyphCount > 0 ? font->glyphCount : 0)) return nullptr;
    qvFontGlyph* glyph = &font->glyphs[code];
    return GlyphSlotUsed(*glyph) ? glyph : nullptr;
}

bool qv_Font_HasGlyph(const qvFont* font, std::uint32_t code) { return qv_Font_GetGlyph(font, code) != nullptr; }

// Each 16-bit unit is looked up as a code of its own, and empty text gives true.
bool qv_Font_HasGlyphs(const qvFont* font, const char16_t* text) {
    if (!font || !text) return false;
    for (; *text; ++text)
        if (!qv_Font_HasGlyph(font, *text)) return false;
    return true;
}

// Tests a position in the table, not a character code, whatever the font's kind.
bool qv_Font_IsGlyphSlotUsed(const qvFont* font, int index) {
    if (!font || !font->glyphs || index < 0 || index >= font->glyphCount) return false;
    return GlyphSlotUsed(font->glyphs[index]);
}

qvFontGlyph* qv_Font_InsertGlyph(qvFont* font, std::uint32_t code, int index) {
    if (!font) {
        qv_Error_Set(kQvFontError_NoFont);
        return nullptr;
    }
    int place = index;
    if (index < 0 || index > font->glyphCount) {
        place = 0;
        // Walks down from the end, so in a sorted table an equal code is met before any lower one.
        // For codes 65, 70, 80 and new code 75, the walk passes 80, stops at 70 and gives place 2.
        // If no code is lower, place stays 0.
        for (int i = font->glyphCount - 1; i >= 0; --i) {
            if (font->glyphs[i].code == code) return nullptr;
            if (font->glyphs[i].code < code) {
                place = i + 1;
                break;
            }
        }
    }
    if (font->glyphCount < font->glyphCapacity) {
        std::memmove(&font->glyphs[place + 1], &font->glyphs[place],
                     static_cast<std::size_t>(font->glyphCount - place) * sizeof(qvFontGlyph));
        // The slot still holds the bytes of the glyph just shifted up, or of one removed earlier,
        // so it is cleared before use.
        font->glyphs[place] = qvFontGlyph{};
    } else {
        const int capacity = font->glyphCapacity + kQvGlyphTableGrowth;
        // The old table is freed only after this allocation succeeds, so a failure leaves the font
        // unchanged.
        auto* grown = static_cast<qvFontGlyph*>(qv_Mem_Calloc(static_cast<std::size_t>(capacity), sizeof(qvFontGlyph)));
        if (!grown) {
            qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
            return nullptr;
        }
        if (font->glyphs) {
            std::memcpy(grown, font->glyphs, static_cast<std::size_t>(place) * sizeof(qvFontGlyph));
            // The tail lands one slot higher, leaving a gap at place that the zeroing allocation
            // has already cleared.
            std::memcpy(grown + place + 1, font->glyphs + place,
                        static_cast<std::size_t>(font->glyphCount - place) * sizeof(qvFontGlyph));
        }
        qv_Mem_FreeIfSet(font->glyphs);
        font->glyphs = grown;
        font->glyphCapacity = capacity;
    }
    qvFontGlyph* glyph = &font->glyphs[place];
    glyph->code = code;
    glyph->flags = kQvGlyphFlag_Inserted;
    ++font->glyphCount;
    QV_ASSERT(font->glyphCount <= font->glyphCapacity);
    return glyph;
}

int qv_Font_RemoveGlyph(qvFont* font, std::uint32_t code) {
    if (!font) return qv_Error_Set(kQvFontError_NoFont);
    qvFontGlyph* glyph = qv_Font_FindGlyph(font, code);
    if (!glyph) return 0;
    const std::size_t index = static_cast<std::size_t>(glyph - font->glyphs);
    // Closes the gap: with five glyphs and index 1, the three after it move down. Capacity stays,
    // so the freed slot serves a later insertion.
    std::memmove(glyph, glyph + 1, (static_cast<std::size_t>(font->glyphCount) - index - 1) * sizeof(qvFontGlyph));
    --font->glyphCount;
    return 0;
}

int qv_Font_SetGlyphCode(qvFont* font, qvFontGlyph* glyph, std::uint32_t newCode) {
    if (!font || !glyph) return qv_Error_Set(kQvFontError_NoFont);
    const std::uint32_t oldCode = glyph->code;
    if (oldCode == newCode) return 0;
    // Clears the way so that two glyphs never share newCode. Removing code 65 from 65, 66, 67
    // shifts 67 from index 2 to 1, which is why the glyph is looked up again by its old code.
    qv_Font_RemoveGlyph(font, newCode);
    // The removal may have moved the glyph down by one.
    qvFontGlyph* moved = qv_Font_FindGlyph(font, oldCode);
    if (!moved) return 0;
    moved->code = newCode;
    qv_Font_SortGlyphs(font);
    return 0;
}

// Source only decides whether the glyph is wanted; none of its metrics are copied, so the caller
// has to fill in the new glyph.
qvFontGlyph* qv_Font_AddMissingGlyph(qvFont* target, const qvFont* source, std::uint32_t code, int skip) {
    if (!target) {
        qv_Error_Set(kQvFontError_NoFont);
        return nullptr;
    }
    if (skip != 0 || qv_Font_HasGlyph(target, code) || !qv_Font_HasGlyph(source, code)) return nullptr;
    // Stays at the count, which appends, when no existing code is higher.
    int place = target->glyphCount;
    for (int i = 0; i < target->glyphCount; ++i) {
        if (target->glyphs[i].code > code) {
            place = i;
            break;
        }
    }
    return qv_Font_InsertGlyph(target, code, place);
}

bool qv_Font_SetGlyphCapacity(qvFont* font, int count) {
    if (!font) return false;
    qvFontGlyph* table = nullptr;
    if (count > 0) {
        table = static_cast<qvFontGlyph*>(qv_Mem_Calloc(static_cast<std::size_t>(count), sizeof(qvFontGlyph)));
        if (!table) {
            qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
            return false;
        }
    }
    qv_Mem_FreeIfSet(font->glyphs);
    font->glyphs = table;
    // All count slots are live at once, with code 0 until filled, and no spare capacity remains,
    // so the next insertion reallocates.
    font->glyphCount = font->glyphCapacity = count > 0 ? count : 0;
    return true;
}

void qv_Font_SortGlyphs(qvFont* font) {
    if (!font || font->glyphCount < 2) return;
    // A stable sort gives what neighbour exchanges would (equal codes keep their order) without their
    // quadratic cost on the large tables of data fonts.
    std::stable_sort(font->glyphs, font->glyphs + font->glyphCount,
                     [](const qvFontGlyph& a, const qvFontGlyph& b) { return a.code < b.code; });
}

std::uint32_t qv_Font_MapMissingChar(const qvFont* font, std::uint32_t code) {
    if (qv_Font_HasGlyph(font, code)) return code;
    constexpr std::uint32_t kStandIns[] = {0x25A1, 0x2022, 0x00A4, 'M', '0', 'm'};
    for (std::uint32_t standIn : kStandIns)
        if (qv_Font_HasGlyph(font, standIn)) return standIn;
    return code;
}
