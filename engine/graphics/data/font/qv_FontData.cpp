// Font data blocks: their readers, and building, loading and cloning fonts from atlas images.
#include "engine/graphics/data/font/qv_FontData.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/font/qv_FontLoad.h"
#include "engine/graphics/data/font/qv_FontMaterials.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteCursor.h"

namespace {

// One header word, then three 32-bit integers (x, y, width) for each of 128 cells: 1540 bytes.
constexpr std::size_t kQvCellBlockSize = 4 + 12 * 128;          // versions 0 and 1
// Where the trailer starts: 4 + 128 records of 6 floats, 4 + 128 * 24 = 3076.
constexpr std::size_t kQvV2TrailerAt = 3076;
// A seventh float per record, the bearing, moves the trailer to 4 + 128 * 28 = 3588.
constexpr std::size_t kQvV3TrailerAt = 3588;
// The same 28-byte record for 256 glyphs: 4 + 256 * 28 = 7172. Version 6 has records of that size
// too, so its metrics begin here.
constexpr std::size_t kQvV5TrailerAt = 7172;
// 20 bytes up to and including the glyph count, then eight metric floats; version 8 has one more
// float, the baseline offset, hence 56.
constexpr std::size_t kQvSortedHeaderV7 = 52;
constexpr std::size_t kQvSortedHeaderV8 = 56;
// Seven floats, the code and the flags. The glyph in memory takes 40 bytes because it also has
// drawnWidth, so records are read field by field and cannot be copied as a block.
constexpr std::size_t kQvSortedRecordSize = 36;
// A line height that data leaves at 0 would make every line collapse onto the first.
constexpr float kQvFallbackLineHeight = 30.0f;

// Bytes a block of the version needs when it has count sorted records (count ignored by the others).
std::size_t DataNeededSize(int version, std::size_t count) {
    // The table versions have a fixed size, for example 3076 + 12 = 3088 bytes for version 2. A
    // version 8 block of 10 glyphs needs 56 + 360 = 416. The default's 0 would let any size pass,
    // so qv_Font_DataFits checks the version range before it asks.
    switch (version) {
    case 0:
    case 1: return kQvCellBlockSize;
    case 2: return kQvV2TrailerAt + 3 * 4;
    case 3: return kQvV3TrailerAt + 3 * 4;
    case 4: return kQvV3TrailerAt + 4 * 4;
    case 5: return kQvV5TrailerAt + 4 * 4;
    case 6: return kQvV5TrailerAt + 8 * 4;
    case 7: return kQvSortedHeaderV7 + kQvSortedRecordSize * count;
    case 8: return kQvSortedHeaderV8 + kQvSortedRecordSize * count;
    default: return 0;
    }
}

bool DataRefuseBlock() {
    qv_Error_Set(kQvFontError_BadFontData);
    return false;
}

// Checks the block for the version the reader handles; false (281) when it is another or too short.
bool DataAccept(const void* data, std::size_t size, int first, int last) {
    // The readers can be called directly, so each repeats this check and does not rely on
    // qv_Font_BuildFromImage having made it. A block too short for its header word gives version
    // -1, below any first.
    const int version = qv_Font_DataVersion(data, size);
    if (version < first || version > last || !qv_Font_DataFits(data, size)) return DataRefuseBlock();
    return true;
}

// Makes sure the table has at least count slots before a reader fills them.
bool DataEnsureTable(qvFont* font, int count) {
    // A table with enough room is reused with its old contents, so the readers must overwrite each
    // slot in full.
    if (font->glyphs && font->glyphCapacity >= count) return true;
    return qv_Font_SetGlyphCapacity(font, count);
}

using GlyphField = float qvFontGlyph::*;
// What versions 6 to 8 store of a glyph after its rectangle.
constexpr GlyphField kQvMetricGlyphFields[] = {&qvFontGlyph::width, &qvFontGlyph::bearing, &qvFontGlyph::verticalOffset};

// One glyph record: the texture rectangle (u0, u1, v0, v1), then the given fields in their order.
template <std::size_t N>
void DataReadGlyphFields(QV::ByteCursor& in, qvFontGlyph& glyph, const GlyphField (&fields)[N]) {
    in.ReadF32(&glyph.u0);
    in.ReadF32(&glyph.u1);
    in.ReadF32(&glyph.v0);
    in.ReadF32(&glyph.v1);
    // Pointers to members let one loop serve the different record layouts; the order of the array
    // is the order in the data.
    for (const GlyphField field : fields) in.ReadF32(&(glyph.*field));
}

// The table's count records in code order, each glyph cleared first and coded by its place.
template <std::size_t N>
void DataReadTableGlyphs(qvFont* font, QV::ByteCursor& in, int count, const GlyphField (&fields)[N]) {
    for (int c = 0; c < count; ++c) {
        qvFontGlyph& glyph = font->glyphs[c];
        // The table may still hold an earlier build's glyphs. Clearing sets flags, and the fields
        // this version does not store, to 0.
        glyph = qvFontGlyph{};
        DataReadGlyphFields(in, glyph, fields);
        glyph.code = static_cast<std::uint32_t>(c);
    }
    // Count and capacity are set together, so a larger table that was reused counts as count slots
    // from here on.
    font->glyphCount = font->glyphCapacity = count;
}

void DataReadTableRecords(qvFont* font, QV::ByteCursor& in, int count, bool withBearing) {
    static constexpr GlyphField kWithBearing[] = {&qvFontGlyph::width, &qvFontGlyph::drawnWidth, &qvFontGlyph::bearing};
    static constexpr GlyphField kWithoutBearing[] = {&qvFontGlyph::width, &qvFontGlyph::drawnWidth};
    // The two lists differ in length and so select different template instances, which is why this
    // is a branch and not one chosen pointer. Without a bearing in the data the field stays 0.
    if (withBearing) {
        DataReadTableGlyphs(font, in, count, kWithBearing);
    } else {
        DataReadTableGlyphs(font, in, count, kWithoutBearing);
    }
}

// Versions 2 to 5: records of 6 or 7 floats, then the trailer.
bool DataReadTableVersion(qvFont* font, const void* data, std::size_t size, int version) {
    if (!DataAccept(data, size, version, version)) return false;
    const int count = version == 5 ? 256 : 128;
    if (!DataEnsureTable(font, count)) return false;
    QV::ByteCursor in(data, size);
    in.Skip(4);
    DataReadTableRecords(font, in, count, version >= 3);
    // The records end exactly at this offset, so the seek moves nothing while record layout and
    // constants agree; a change to one needs the other changed too.
    in.Seek(version == 2 ? kQvV2TrailerAt : version == 5 ? kQvV5TrailerAt : kQvV3TrailerAt);
    in.ReadF32(&font->lineHeight);
    in.ReadF32(&font->widestDigit);
    in.ReadF32(&font->widestGlyph);
    // Versions 2 and 3 store no letter spacing and leave the font's value as it is.
    if (version >= 4) in.ReadF32(&font->letterSpacing);
    return true;
}

// Versions 6 to 8 share the rule for a line height the metrics leave at 0.
void DataSetMetricLineHeight(qvFont* font) {
    // Takes the larger of two heights plus the descent: 20 and 22 with a descent of 5 give 27.
    // heightA has no part in it. Must run after DataReadMetrics has filled these fields.
    font->lineHeight = font->descent + std::fmax(font->heightB, font->heightC);
    if (font->lineHeight == 0.0f) font->lineHeight = kQvFallbackLineHeight;
}

// The value is read even when it is then dropped: skipping the read would leave the cursor four
// bytes behind and shift every later metric by one place.
void DataReadUnlessMarked(QV::ByteCursor& in, float* value, std::uint8_t mark) {
    float read = 0.0f;
    in.ReadF32(&read);
    if (!mark) *value = read;
}

// The metrics of versions 6 to 8 (8 with the baseline offset after the first height); the spacings and the
// baseline keep a value the font was given (their marks).
void DataReadMetrics(QV::ByteCursor& in, qvFont* font, bool withBaseline) {
    // The reads follow the order of the data, not that of the struct, and must stay in it. There
    // are eight floats, or nine with the baseline offset, which sits between heightA and heightB.
    in.ReadF32(&font->widestDigit);
    in.ReadF32(&font->widestGlyph);
    DataReadUnlessMarked(in, &font->letterSpacing, font->letterSpacingMark);
    DataReadUnlessMarked(in, &font->lineSpacing, font->lineSpacingMark);
    in.ReadF32(&font->heightA);
    if (withBaseline) DataReadUnlessMarked(in, &font->baselineOffset, font->baselineOffsetMark);
    in.ReadF32(&font->heightB);
    in.ReadF32(&font->descent);
    in.ReadF32(&font->heightC);
}

// Reads versions 7 and 8, whose glyph count comes from the block. Unlike the table readers it
// always replaces the glyph table, as the new count has no relation to the old capacity.
bool DataReadSortedVersion(qvFont* font, const void* data, std::size_t size, int version) {
    if (!DataAccept(data, size, version, version)) return false;
    QV::ByteCursor in(data, size);
    // DataAccept has already shown this count to be non-negative and its records to fit in size,
    // so the allocation and the loop below are bounded by the block.
    const std::size_t count = in.U32At(16);
    qvFontGlyph* table = nullptr;
    // A count of 0 is valid and leaves the font with a null table and no glyphs.
    if (count > 0) {
        table = static_cast<qvFontGlyph*>(qv_Mem_Calloc(count, sizeof(qvFontGlyph)));
        if (!table) {
            qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
            return false;
        }
    }
    // The old table goes only after the new one has been obtained, so running out of memory leaves
    // the font with the glyphs it had.
    qv_Mem_FreeIfSet(font->glyphs);
    font->glyphs = table;
    font->glyphCount = font->glyphCapacity = static_cast<std::int32_t>(count);
    // Resumes just after the count at offset 16; the metrics start here and the glyph records
    // follow them directly.
    in.Seek(20);
    DataReadMetrics(in, font, version == 8);
    for (std::size_t i = 0; i < count; ++i) {
        qvFontGlyph& glyph = table[i];
        DataReadGlyphFields(in, glyph, kQvMetricGlyphFields);
        in.ReadU32(&glyph.code);
        // The flags come from the block, and qv_Font_CountGlyphsPerBlock depends on them: a glyph
        // with code 128 or above and flags 0 is not counted into a block.
        in.ReadU32(&glyph.flags);
    }
    // A run-time font filled from version 8 data stays kind 4, so its advance still adds the
    // bearing. Any other font becomes kind 3, and version 7 turns even a run-time font into kind
    // 3.
    if (!(version == 8 && font->kind == kQvFontKind_Runtime)) font->kind = kQvFontKind_Sorted;
    DataSetMetricLineHeight(font);
    return true;
}

// The deferred graphics work runs a queued build once the atlas's upload is done.
void DataBuildQueued(void* font, qvImage* image, const char* /*name*/, std::uint32_t slot) {
    qv_Font_BuildFromImage(static_cast<int>(slot), image, static_cast<qvFont*>(font));
}

}  // namespace

// The version is the upper half of the first word, read as signed: 0x0001001E is version 1, with a
// lower half of 30 that versions 0 and 1 use as line height. Fewer than four bytes give -1, and a
// set top bit also gives a negative version, which qv_Font_DataFits refuses.
int qv_Font_DataVersion(const void* data, std::size_t size) {
    QV::ByteCursor in(data, size);
    std::uint32_t word = 0;
    if (!in.ReadU32(&word)) return -1;
    return static_cast<std::int16_t>(word >> 16);
}

bool qv_Font_DataFits(const void* data, std::size_t size) {
    const int version = qv_Font_DataVersion(data, size);
    if (version < 0 || version > kQvFontDataLastVersion) return false;
    std::size_t count = 0;
    if (version >= 7) {
        QV::ByteCursor in(data, size);
        // Read as signed so that a count above 0x7FFFFFFF turns negative and is refused, since the
        // font keeps its glyph count in a signed 32-bit field.
        const std::int32_t n = static_cast<std::int32_t>(in.U32At(16));
        if (!in.Ok() || n < 0) return false;
        count = static_cast<std::size_t>(n);
        // Past this no block of this size can hold the records; it also keeps the product in range.
        if (count > size / kQvSortedRecordSize) return false;
    }
    // This is a minimum, so trailing bytes are accepted. A version 7 block of 100 glyphs needs 52
    // + 3600 = 3652 bytes.
    return size >= DataNeededSize(version, count);
}

bool qv_Font_ReadDataV0(qvFont* font, const void* data, std::size_t size) {
    if (!font) return qv_Error_Set(kQvFontError_NoFont) == 0;
    // Cells are stored in pixels, so the font's image must be set before this call. Without one
    // the size is 0, which qv_Font_ReadCellData refuses with 281.
    const float pageWidth = font->image ? static_cast<float>(font->image->width.load(std::memory_order_relaxed)) : 0.0f;
    const float pageHeight = font->image ? static_cast<float>(font->image->height.load(std::memory_order_relaxed)) : 0.0f;
    return qv_Font_ReadCellData(font, data, size, pageWidth, pageHeight);
}

// Turns pixel cells into texture coordinates. On a 256 by 128 page with line height 16, a cell at
// x 32, y 64 and width 12 gets u 0.125 to 0.171875 and v 0.5 to 0.625. The refusals come before
// the first metric is written.
bool qv_Font_ReadCellData(qvFont* font, const void* data, std::size_t size, float pageWidth, float pageHeight) {
    if (!font) return qv_Error_Set(kQvFontError_NoFont) == 0;
    if (!DataAccept(data, size, 0, 1)) return false;
    // Without a page size the cells have no texture coordinates.
    if (!(pageWidth > 0.0f) || !(pageHeight > 0.0f)) return DataRefuseBlock();
    if (!DataEnsureTable(font, 128)) return false;
    QV::ByteCursor in(data, size);
    const std::uint32_t word = in.U32();
    font->kind = kQvFontKind_Cells;
    // The lower half of the header word is the line height, and it is also the height of every
    // cell, as the records store none.
    font->lineHeight = static_cast<float>(word & 0xFFFFu);
    // Both maxima are gathered in the loop below, so they must restart from 0 when a font is read
    // again.
    font->widestDigit = 0.0f;
    font->widestGlyph = 0.0f;
    for (int c = 0; c < 128; ++c) {
        const float x = static_cast<float>(static_cast<std::int32_t>(in.U32()));
        const float y = static_cast<float>(static_cast<std::int32_t>(in.U32()));
        const std::int32_t w = static_cast<std::int32_t>(in.U32());
        // A negative width becomes a zero advance, which the bitmap path does not draw, while u1
        // is still computed from the raw number. A width of 0 makes u0 equal u1, the mark of an
        // empty slot.
        const float width = w > 0 ? static_cast<float>(w) : 0.0f;
        qvFontGlyph& glyph = font->glyphs[c];
        glyph = qvFontGlyph{};
        glyph.u0 = x / pageWidth;
        glyph.u1 = (x + static_cast<float>(w)) / pageWidth;
        glyph.v0 = y / pageHeight;
        glyph.v1 = (y + font->lineHeight) / pageHeight;
        glyph.width = glyph.drawnWidth = width;
        glyph.code = static_cast<std::uint32_t>(c);
        if (c >= '0' && c <= '9') font->widestDigit = std::max(font->widestDigit, width);
        font->widestGlyph = std::max(font->widestGlyph, width);
    }
    font->glyphCount = font->glyphCapacity = 128;
    return true;
}

// Like its siblings for versions 3 to 5, accepts just its own version; a block of another version
// is refused with 281 and the font is left unchanged.
bool qv_Font_ReadDataV2(qvFont* font, const void* data, std::size_t size) {
    return font ? DataReadTableVersion(font, data, size, 2) : qv_Error_Set(kQvFontError_NoFont) == 0;
}
bool qv_Font_ReadDataV3(qvFont* font, const void* data, std::size_t size) {
    return font ? DataReadTableVersion(font, data, size, 3) : qv_Error_Set(kQvFontError_NoFont) == 0;
}
bool qv_Font_ReadDataV4(qvFont* font, const void* data, std::size_t size) {
    return font ? DataReadTableVersion(font, data, size, 4) : qv_Error_Set(kQvFontError_NoFont) == 0;
}
bool qv_Font_ReadDataV5(qvFont* font, const void* data, std::size_t size) {
    return font ? DataReadTableVersion(font, data, size, 5) : qv_Error_Set(kQvFontError_NoFont) == 0;
}

bool qv_Font_ReadDataV6(qvFont* font, const void* data, std::size_t size) {
    if (!font) return qv_Error_Set(kQvFontError_NoFont) == 0;
    // The block is checked first, so a bad one never causes the table to be resized.
    if (!DataAccept(data, size, 6, 6) || !DataEnsureTable(font, 256)) return false;
    QV::ByteCursor in(data, size);
    in.Skip(4);
    DataReadTableGlyphs(font, in, 256, kQvMetricGlyphFields);
    // No seek is needed: 256 records of 28 bytes end where the metrics begin. drawnWidth is not
    // stored in this version and stays 0.
    DataReadMetrics(in, font, false);
    font->kind = kQvFontKind_Metric;
    DataSetMetricLineHeight(font);
    return true;
}

bool qv_Font_ReadDataV7(qvFont* font, const void* data, std::size_t size) {
    return font ? DataReadSortedVersion(font, data, size, 7) : qv_Error_Set(kQvFontError_NoFont) == 0;
}
bool qv_Font_ReadDataV8(qvFont* font, const void* data, std::size_t size) {
    return font ? DataReadSortedVersion(font, data, size, 8) : qv_Error_Set(kQvFontError_NoFont) == 0;
}

// Takes over the caller's reference on image: on success it becomes font->image, on failure it is
// released, so the caller must not release it in either case. With a null font it makes one in
// slot, and on failure frees only a font it made itself.
qvFont* qv_Font_BuildFromImage(int slot, qvImage* image, qvFont* font) {
    if (!image) return nullptr;
    const void* data = image->extra;
    // A negative or zero extraSize becomes 0 and is refused below; cast directly, a negative one
    // would turn into a huge size.
    const std::size_t size = image->extraSize > 0 ? static_cast<std::size_t>(image->extraSize) : 0;
    // The whole block is checked before anything is made or changed: a bad block leaves a given font
    // exactly as it was.
    if (!data || size == 0 || !qv_Font_DataFits(data, size)) {
        qv_Error_Set(kQvFontError_BadFontData);
        qv_Image_Release(image);
        return nullptr;
    }
    const int version = qv_Font_DataVersion(data, size);
    const bool made = font == nullptr;
    if (made) font = qv_Font_CreateInSlot(slot, 128);
    if (!font) {
        qv_Image_Release(image);
        return nullptr;
    }
    // Kept so that a failed read can restore the old atlas and a successful one can release it.
    qvImage* previousImage = font->image;
    bool read = false;
    switch (version) {
    case 0:
    case 1:
        font->image = image;  // the reader needs the page size
        read = qv_Font_ReadDataV0(font, data, size);
        break;
    case 2: read = qv_Font_ReadDataV2(font, data, size); break;
    case 3: read = qv_Font_ReadDataV3(font, data, size); break;
    case 4: read = qv_Font_ReadDataV4(font, data, size); break;
    case 5: read = qv_Font_ReadDataV5(font, data, size); break;
    case 6: read = qv_Font_ReadDataV6(font, data, size); break;
    case 7: read = qv_Font_ReadDataV7(font, data, size); break;
    default: read = qv_Font_ReadDataV8(font, data, size); break;
    }
    // The old image goes back into the font before the new one is released. Otherwise the font
    // would keep a pointer to a reference it no longer holds, and qv_Font_Release on a newly made
    // font would give it back a second time.
    if (!read) {
        // Only an empty atlas page (versions 0 and 1) or exhausted memory gets here.
        font->image = previousImage;
        qv_Image_Release(image);
        if (made) qv_Font_Release(font);
        return nullptr;
    }
    // Kinds 3 and 4 are searched by binary search, which needs the glyphs in code order, and the
    // block's own order is not checked. Versions 0 to 2 are already in order, as their readers
    // code each glyph by its place.
    if (version >= 3) qv_Font_SortGlyphs(font);
    font->glyphCapacity = font->glyphCount;
    // The previous atlas is given up only now that the new data has been read in full.
    if (previousImage && previousImage != image) qv_Image_Release(previousImage);
    font->image = image;
    if (qv_Font_IsTableKind(font))
        qv_Font_UpdateWidthsTable(font);
    else
        qv_Font_UpdateWidths(font);
    // Comes last because the material maps are keyed by atlas page, so font->image must already be
    // the new atlas.
    qv_Font_SetupMaterials(font);
    return font;
}

// Takes over the reference on image, as qv_Font_BuildFromImage does. The font returned may not
// have its glyphs yet, either because the build is still queued or because the data was refused;
// font->image stays null until a build succeeds.
qvFont* qv_Font_LoadFromImage(const char* fileName, int slot, qvImage* image) {
    if (!image) return nullptr;
    qvFont* font = qv_Font_CreateInSlot(slot, 128);
    if (!font) {
        qv_Image_Release(image);
        return nullptr;
    }
    qv_Font_SetName(font, fileName);
    // The registry key is the base name, so the name must be set first. Registering before the
    // build lets a second request by name find this font while its atlas is still uploading.
    qv_Font_Register(font);
    if (image->flagsE.load(std::memory_order_relaxed) & kQvImageE_UploadPending)
        qv_Font_QueueSetup(font, image, fileName, static_cast<std::uint32_t>(slot));
    else
        qv_Font_BuildFromImage(slot, image, font);
    return font;
}

// When no font is registered under the name, this loads it, and the result is then an ordinary
// font without a source. A registered clone resolves to its own source, so clones found this way
// do not chain.
qvFont* qv_Font_Clone(const char* fileName, int slot) {
    qvFont* source = qv_Font_FindByName(fileName);
    if (!source) return qv_Font_Load(fileName, slot, 0);
    // Asks for no glyphs because the table is allocated below at the source's exact size.
    qvFont* clone = qv_Font_CreateInSlot(slot, 0);
    if (!clone) return nullptr;
    if (source->glyphCount > 0) {
        clone->glyphs = static_cast<qvFontGlyph*>(qv_Mem_Calloc(static_cast<std::size_t>(source->glyphCount), sizeof(qvFontGlyph)));
        if (!clone->glyphs) {
            // clone->source is still null at this point, so the release leaves the source's count
            // alone. The error is set after it, so that this is the code the caller finds.
            qv_Font_Release(clone);
            qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
            return nullptr;
        }
        std::copy(source->glyphs, source->glyphs + source->glyphCount, clone->glyphs);
    }
    // Only the glyphs in use are copied, so capacity equals count and any spare room of the source
    // is not carried over.
    clone->glyphCount = clone->glyphCapacity = source->glyphCount;
    clone->kind = source->kind;
    clone->lineHeight = source->lineHeight;
    clone->heightA = source->heightA;
    clone->heightB = source->heightB;
    clone->heightC = source->heightC;
    clone->descent = source->descent;
    clone->widestDigit = source->widestDigit;
    clone->widestGlyph = source->widestGlyph;
    clone->spare[0] = source->spare[0];
    clone->spare[1] = source->spare[1];
    clone->image = source->image ? qv_Image_TryAddRef(source->image) : nullptr;
    // The spacing and scale values are a snapshot; later changes to the source do not reach the
    // clone. Colours, shadow, ruby settings, the marks and the material sets are not copied and
    // keep what qv_Font_CreateInSlot gave them.
    clone->letterSpacing = source->letterSpacing;
    clone->horizontalScale = source->horizontalScale;
    clone->verticalScale = source->verticalScale;
    clone->lineSpacing = source->lineSpacing;
    clone->baselineOffset = source->baselineOffset;
    // The names are copied but the clone is not registered, so a lookup by name goes on finding
    // the source.
    clone->name = source->name;
    clone->baseName = source->baseName;
    clone->source = source;
    // Goes together with the pointer set above: this reference keeps the source alive for as long
    // as the clone points to it.
    ++source->referenceCount;
    return clone;
}

// Must have run before a queued build falls due, since qv_Font_LoadFromImage only queues the work
// for an atlas that is still uploading and DataBuildQueued is what carries it out.
void qv_Font_InstallSetupBuilder() { qv_Font_SetSetupBuilder(DataBuildQueued); }
