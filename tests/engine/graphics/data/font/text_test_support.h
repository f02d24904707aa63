// Helpers of the text tests: an open 2D display with the font system, table fonts of known glyph
// widths, and the queued commands with their vertices.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

namespace qv_text_test {

// A queued command and its vertices.
struct Drawn {
    qv2DCommand command;
    std::vector<qv2DVertexTextured> vertices;
};

class TextTest : public qv_2d_test::Open2D {
protected:
    void SetUp() override {
        Open2D::SetUp();
        qv_PendingWork_Reset(std::this_thread::get_id());
        qv_Font_InitSystem();
    }
    void TearDown() override {
        for (qvFont* font : m_fonts) qv_Font_Release(font);
        qv_Font_ShutdownSystem();
        Open2D::TearDown();
    }

    // A kind-0 table font in slot with a 256 x 64 page: every printable code gets a glyph of width w
    // (drawn width w) in cell (x of code, 0), line height 10; codes in `missing` stay empty.
    qvFont* TableFont(int slot, float width, const std::string& missing = "", float lineHeight = 10.0f) {
        qvFont* font = qv_Font_CreateInSlot(slot, 128);
        font->kind = kQvFontKind_Table;
        font->image = qv_Image_CreateEmpty(256, 64, 7, "page");
        font->lineHeight = lineHeight;
        for (int c = 32; c < 127; ++c) {
            if (missing.find(static_cast<char>(c)) != std::string::npos) continue;
            qvFontGlyph& g = font->glyphs[c];
            g.u0 = static_cast<float>(c - 32) / 128.0f;
            g.u1 = g.u0 + 1.0f / 128.0f;
            g.v0 = 0.0f;
            g.v1 = 0.25f;
            g.width = g.drawnWidth = width;
            g.code = static_cast<std::uint32_t>(c);
        }
        m_fonts.push_back(font);
        return font;
    }

    // Every command queued since the last call, in order, with its vertices (references given back).
    static std::vector<Drawn> Queued() {
        std::vector<Drawn> out;
        for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists())
            for (const qv2DCommand& c : list.commands)
                out.push_back({c, qv_2d_test::VerticesOf<qv2DVertexTextured>(c.vertexData)});
        return out;
    }

    // The left x of each drawn glyph quad (the first vertex of every six), across commands.
    static std::vector<float> Lefts(const std::vector<Drawn>& drawn) {
        std::vector<float> out;
        for (const Drawn& d : drawn)
            for (std::size_t i = 0; i < d.vertices.size(); i += 6) out.push_back(d.vertices[i].x);
        return out;
    }
    static std::vector<float> Tops(const std::vector<Drawn>& drawn) {
        std::vector<float> out;
        for (const Drawn& d : drawn)
            for (std::size_t i = 0; i < d.vertices.size(); i += 6) out.push_back(d.vertices[i].y);
        return out;
    }

private:
    std::vector<qvFont*> m_fonts;
};

}  // namespace qv_text_test
