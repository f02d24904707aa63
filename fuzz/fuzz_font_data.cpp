// Fuzzes the font data readers: arbitrary bytes as the font data block of an atlas image, built into a
// new font and into an existing run-time font, then measured (line heights over the atlas pages, quad
// coordinates, advances, the stand-in character). Whatever the bytes, a build must fail cleanly or make
// a font whose glyphs stay inside its table, and everything must be released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontData.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/system/memory/qv_Memory.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

std::string QvFuzzFontBlock(int version, std::size_t bytes) {
    std::string out;
    qv_fuzz::PutU32(out, (static_cast<std::uint32_t>(version) << 16) | 15u);
    out.resize(bytes, '\0');
    return out;
}

std::vector<std::string> QvFuzzFontSeeds() {
    // The first byte picks the atlas height (and a second page); the block follows.
    std::vector<std::string> seeds;
    std::string cells = QvFuzzFontBlock(0, 4 + 12 * 128);
    cells[4 + 12 * 65 + 8] = 8;  // 'A' 8 pixels wide
    seeds.push_back("\x40" + cells);
    for (int version = 2; version <= 6; ++version) seeds.push_back("\x40" + QvFuzzFontBlock(version, 7204));
    std::string sorted = QvFuzzFontBlock(8, 56 + 36 * 2);
    sorted[16] = 2;
    const float v1 = 1.25f;  // on the second page
    std::memcpy(&sorted[56 + 12], &v1, 4);
    sorted[56 + 28] = 'a';
    sorted[56 + 36 + 28] = 'M';
    seeds.push_back(std::string("\x81", 1) + sorted);
    std::string seven = QvFuzzFontBlock(7, 52 + 36);
    seven[16] = 1;
    seeds.push_back(std::string("\x20", 1) + seven);
    return seeds;
}

bool QvFuzzFontInit() {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzFontSeeds());
    qv_fuzz::SilenceLog();
    qv_ImageMaps_Open();
    qv_Font_InitSystem();
    return true;
}

qvImage* QvFuzzAtlas(std::uint8_t shape, const std::uint8_t* block, std::size_t size) {
    qvImage* image = qv_Image_CreateEmpty(256, shape & 0x7F, 7, "fuzz");
    if (size) {
        image->extra = qv_Mem_Alloc(size, 0);
        std::memcpy(image->extra, block, size);
        image->extraSize = static_cast<std::int32_t>(size);
    }
    if (shape & 0x80) {
        qvImage* second = qv_Image_CreateEmpty(64, 32, 7, nullptr);
        image->next = second;
        second->previous = image;
    }
    return image;
}

void QvFuzzMeasure(qvFont* font) {
    if (font->glyphCount < 0 || font->glyphCount > font->glyphCapacity) qv_fuzz::Fail("glyph count outside the table");
    font->lineHeight = 0.0f;
    qv_Font_ComputeLineHeight(font);
    qv_Font_UpdateWidths(font);
    for (std::uint32_t code : {0u, 65u, 97u, 77u, 200u, 0x25A1u}) {
        qvImage* page = nullptr;
        float uv[4];
        qv_Font_GetGlyphQuadUV(font, code, &page, uv);
        qv_Font_GetAdvance(font, qv_Font_MapMissingChar(font, code), 0x60000);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = QvFuzzFontInit();
    (void)ready;
    if (size < 1) return 0;
    if (qvFont* font = qv_Font_BuildFromImage(-1, QvFuzzAtlas(data[0], data + 1, size - 1), nullptr)) {
        QvFuzzMeasure(font);
        qv_Font_Release(font);
    }
    qvFont* runtime = qv_Font_Create();
    qv_Font_InsertGlyph(runtime, 'x', -1);
    qv_Font_BuildFromImage(-1, QvFuzzAtlas(data[0], data + 1, size - 1), runtime);
    QvFuzzMeasure(runtime);
    qv_Font_Release(runtime);
    return 0;
}
