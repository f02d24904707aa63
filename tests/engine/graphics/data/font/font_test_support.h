// Helpers of the font tests: the font system for the life of a test, font data blocks written field by
// field per version, and atlas images that carry a block as their extra block.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteWriter.h"

namespace qv_font_test {

// The font system initialised on the test's thread, with the image library open and a 2D scale of 1.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::this_thread::get_id());
        qv_Font_InitSystem();
        qv_2D_SetScale(1.0f, 1.0f);
        qv_Error_Reset();
    }
    void TearDown() override {
        qv_Font_ShutdownSystem();
        qv_PendingWork_Reset(std::thread::id());
        qv_2D_SetScale(1.0f, 1.0f);
    }
};

// One glyph record of a sorted block (versions 7 and 8).
struct SortedGlyph {
    float u0, u1, v0, v1, width, bearing, verticalOffset;
    std::uint32_t code, flags;
};

// The metrics of versions 6 to 8.
struct BlockMetrics {
    float widestDigit = 0, widestGlyph = 0, letterSpacing = 0, lineSpacing = 0;
    float heightA = 0, baselineOffset = 0, heightB = 0, descent = 0, heightC = 0;
};

using Block = std::vector<std::uint8_t>;

inline std::uint32_t VersionWord(int version, int lineHeight = 0) {
    return (static_cast<std::uint32_t>(version) << 16) | static_cast<std::uint32_t>(lineHeight & 0xFFFF);
}

// Versions 0 and 1: cells (x, y, w) per code; codes without a cell are empty.
inline Block CellBlock(int version, int lineHeight, const std::vector<std::array<std::int32_t, 4>>& cells) {
    std::int32_t table[128][3] = {};
    for (const auto& cell : cells) {
        table[cell[0]][0] = cell[1];
        table[cell[0]][1] = cell[2];
        table[cell[0]][2] = cell[3];
    }
    Block out;
    QV::PutU32(out, VersionWord(version, lineHeight));
    for (const auto& row : table)
        for (std::int32_t v : row) QV::PutU32(out, static_cast<std::uint32_t>(v));
    return out;
}

// Versions 2 to 6 with every record zero except the widths given per code; the trailer values follow.
inline Block TableBlock(int version, const std::vector<std::pair<int, float>>& widths, const std::vector<float>& trailer) {
    const int count = version >= 5 ? 256 : 128;
    const int floats = version == 2 ? 6 : 7;
    Block out;
    QV::PutU32(out, VersionWord(version));
    for (int c = 0; c < count; ++c) {
        float record[7] = {};
        for (const auto& w : widths)
            if (w.first == c) {
                record[0] = 0.0f;
                record[1] = 0.5f;  // non-empty slot
                record[4] = w.second;
            }
        for (int i = 0; i < floats; ++i) QV::PutF32(out, record[i]);
    }
    for (float v : trailer) QV::PutF32(out, v);
    return out;
}

inline Block SortedBlock(int version, const BlockMetrics& m, const std::vector<SortedGlyph>& glyphs,
                         std::optional<std::int32_t> countOverride = std::nullopt) {
    Block out;
    QV::PutU32(out, VersionWord(version));
    QV::PutU32(out, 0);
    QV::PutU32(out, 0);
    QV::PutU32(out, 0);
    QV::PutU32(out, static_cast<std::uint32_t>(countOverride.value_or(static_cast<std::int32_t>(glyphs.size()))));
    for (float v : {m.widestDigit, m.widestGlyph, m.letterSpacing, m.lineSpacing, m.heightA}) QV::PutF32(out, v);
    if (version == 8) QV::PutF32(out, m.baselineOffset);
    for (float v : {m.heightB, m.descent, m.heightC}) QV::PutF32(out, v);
    for (const SortedGlyph& g : glyphs) {
        for (float v : {g.u0, g.u1, g.v0, g.v1, g.width, g.bearing, g.verticalOffset}) QV::PutF32(out, v);
        QV::PutU32(out, g.code);
        QV::PutU32(out, g.flags);
    }
    return out;
}

// A CPU-side atlas image of the given size carrying block as its extra block (one reference, the
// caller's).
inline qvImage* AtlasWith(const Block& block, int width = 256, int height = 64, const char* name = "atlas") {
    qvImage* image = qv_Image_CreateEmpty(width, height, 7, name);
    if (!block.empty()) {
        image->extra = qv_Mem_Alloc(block.size(), 0);
        std::memcpy(image->extra, block.data(), block.size());
        image->extraSize = static_cast<std::int32_t>(block.size());
    }
    return image;
}

}  // namespace qv_font_test
