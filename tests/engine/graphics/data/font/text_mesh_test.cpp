// Text meshes (vertices, faces, scales, finalisation), line splitting and the layout test screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/font/qv_FontMaterials.h"
#include "engine/graphics/data/font/qv_TextMesh.h"
#include "engine/system/diag/qv_Error.h"
#include "tests/engine/graphics/data/font/text_test_support.h"

namespace {

// Turns short texts into models and compares their vertices and faces with positions worked out by
// hand from table fonts of fixed glyph width. It also checks line splitting and the keys and
// drawing of the layout test screen. A test builds its font with TableFont and hands the meshes it
// expects to Keep, so TearDown can release the models before the base class releases the fonts and
// shuts the font system down. The tests read geometry from appData, which they keep by passing
// kQvTextFlag_KeepModelOpen. The screen works on a shared state, so its test clears that state
// first.
class TextMesh : public qv_text_test::TextTest {
protected:
    void TearDown() override {
        for (QV::Model* model : models) qv_Model_Release(model);
        TextTest::TearDown();
    }
    // A null model is passed through unstored, so a failed build still reaches the caller's
    // ASSERT_NE and TearDown has no null to release.
    QV::Model* Keep(QV::Model* model) {
        if (model) models.push_back(model);
        return model;
    }
    std::vector<QV::Model*> models;
};

// The advance is 8 pixels but each quad is only 2 x 16: u spans 1/128 of 256 pixels and v spans
// 0.25 of 64. At 0.1 units a pixel that is 0.2 x 1.6, so drawn width and pen step cannot be
// mistaken for each other.
TEST_F(TextMesh, GlyphQuadsInWorldUnits) {
    qvFont* font = TableFont(1, 8.0f);
    QV::Material* material = new QV::Material("page");
    qv_Font_SetPageMaterial(font, material);
    QV::Model* model = Keep(qv_Text_CreateMesh(font, "words", u"a bc", kQvTextFlag_KeepModelOpen, 0.0f, 10.0f, 0.0f));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->appData, nullptr) << "flag 0x8000 keeps the geometry";
    const QV::ModelAppData& data = *model->appData;
    // Three visible glyphs; the space adds nothing.
    ASSERT_EQ(data.VertexCount(), 12);
    // The two triangles of a quad share corners, so three glyphs take 12 vertices, not 18, and 6
    // faces.
    ASSERT_EQ(data.FaceCount(), 6);
    // b = 0 takes c: 0.1 units per pixel both ways; y points up.
    const qvFontGlyph& a = font->glyphs['a'];
    const float top = data.vertices[0].position.y;
    const float bottom = data.vertices[3].position.y;
    EXPECT_FLOAT_EQ(data.vertices[0].position.x, 0.0f);
    EXPECT_FLOAT_EQ(data.vertices[1].position.x, (a.u1 - a.u0) * 256 * 0.1f);
    EXPECT_FLOAT_EQ(top - bottom, (a.v1 - a.v0) * 64 * 0.1f) << "the top corners are above the bottom ones";
    // The first line hangs below the origin: with y pointing up, even its top edge may not rise
    // above 0.
    EXPECT_LE(top, 0.0f);
    // Vertex 4 opens the second quad and vertex 8 the third. 'a' and the space advance 8 pixels
    // each, which puts 'b' at 16 x 0.1 = 1.6.
    EXPECT_FLOAT_EQ(data.vertices[4].position.x, 16 * 0.1f) << "'b' after 'a' and the space";
    EXPECT_FLOAT_EQ(data.vertices[8].position.x, 24 * 0.1f);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(data.vertices[static_cast<std::size_t>(k)].position.z, 0.0f);
    // Corners top-left, top-right, bottom-right, bottom-left.
    EXPECT_FLOAT_EQ(data.vertices[1].position.y, top);
    EXPECT_FLOAT_EQ(data.vertices[2].position.x, data.vertices[1].position.x);
    EXPECT_FLOAT_EQ(data.vertices[2].position.y, bottom);
    EXPECT_FLOAT_EQ(data.vertices[3].position.x, 0.0f);
    // Faces (0, 1, 2) and (0, 2, 3) of each quad, with face flag 1, the page's material and the corners'
    // texture coordinates and colours.
    const QV::ModelAppFace& first = data.faces[0];
    const QV::ModelAppFace& second = data.faces[1];
    EXPECT_EQ((std::vector<int>{first.vertices[0], first.vertices[1], first.vertices[2]}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ((std::vector<int>{second.vertices[0], second.vertices[1], second.vertices[2]}), (std::vector<int>{0, 2, 3}));
    // Indices count through the whole mesh, so the second quad starts at 4 rather than at 0 again.
    EXPECT_EQ(data.faces[2].vertices[0], 4);
    for (const QV::ModelAppFace& face : data.faces) {
        EXPECT_EQ(face.flags, 1);
        EXPECT_EQ(face.material, material);
        EXPECT_EQ(face.colours[0], 0xFFFFFFFFu);
    }
    // The uv array steps four floats per corner: corner 0 at 0, corner 1 at 4, corner 2 at 8. For
    // 'a', code 97, u0 is (97 - 32) / 128 = 0.5078125 and u1 is 66 / 128 = 0.515625.
    EXPECT_FLOAT_EQ(first.uv[0], a.u0);
    EXPECT_FLOAT_EQ(first.uv[1], a.v0);
    EXPECT_FLOAT_EQ(first.uv[4], a.u1);
    EXPECT_FLOAT_EQ(first.uv[8], a.u1);
    EXPECT_FLOAT_EQ(first.uv[9], a.v1);
    // The third corner of the second face is vertex 3, bottom-left, so its u is back at u0.
    EXPECT_FLOAT_EQ(second.uv[8], a.u0);
    qv_Material_Release(material);
}

TEST_F(TextMesh, ScalesFinalisationAndBadFonts) {
    qvFont* font = TableFont(1, 8.0f);
    // The scale is a divisor: 2 gives 1 / 2 = 0.5 units a pixel, so 'b', 8 pixels in, stands at 4.
    QV::Model* scaled = Keep(qv_Text_CreateMesh(font, "scaled", u"ab", kQvTextFlag_KeepModelOpen, 2.0f, 0.0f, 0.0f));
    ASSERT_NE(scaled, nullptr);
    EXPECT_FLOAT_EQ(scaled->appData->vertices[4].position.x, 8 * 0.5f) << "c = 0 takes b";
    // Sized: b divided by the text's width (16 pixels), c by the line height (10): 16 units a pixel.
    QV::Model* sized = Keep(qv_Text_CreateMeshSized(font, "sized", u"ab", kQvTextFlag_KeepModelOpen, 1.0f, 1.0f, 0.0f));
    ASSERT_NE(sized, nullptr);
    // b / width is 1 / 16, and dividing by that turns 8 pixels into 128 units.
    EXPECT_FLOAT_EQ(sized->appData->vertices[4].position.x, 8.0f * 16.0f);

    // Without 0x8000 the model is finalised and its CPU-side geometry freed.
    QV::Model* finished = Keep(qv_Text_CreateMesh(font, "finished", u"ab", 0, 1.0f, 1.0f, 0.0f));
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->appData, nullptr);

    // A font (or a bracket font) without its atlas: last error 281 and nothing.
    qvFont* blank = qv_Font_CreateInSlot(2, 128);
    // Cleared so that the code read after the call cannot be left over from an earlier one.
    qv_Error_Reset();
    EXPECT_EQ(qv_Text_CreateMesh(blank, "x", u"ab", 0, 1.0f, 1.0f, 0.0f), nullptr);
    EXPECT_EQ(qv_Error_GetLast(), kQvFontError_BadFontData);
    qv_Error_Reset();
    // The first font is complete, so the failure comes from the bracket font alone.
    EXPECT_EQ(qv_Text_CreateMeshTwoFonts(font, blank, "x", u"a{b}", u'{', u'}', 0, 1.0f, 1.0f, 0.0f), nullptr);
    EXPECT_EQ(qv_Error_GetLast(), kQvFontError_BadFontData);
    EXPECT_EQ(qv_Text_CreateMeshTwoFonts(font, nullptr, "x", u"ab", u'{', u'}', 0, 1.0f, 1.0f, 0.0f), nullptr);
    qvFont* const fonts[2] = {font, blank};
    // The arrays run in parallel with fonts: entry 0 is the base font and has no brackets, entry 1
    // takes over between '[' and ']'.
    const char16_t opens[2] = {0, u'['};
    const char16_t closes[2] = {0, u']'};
    qv_Error_Reset();
    EXPECT_EQ(qv_Text_CreateMeshFonts(fonts, opens, closes, 2, "x", u"a[b]", 0, 1.0f, 1.0f, 0.0f), nullptr);
    EXPECT_EQ(qv_Error_GetLast(), kQvFontError_BadFontData);
    EXPECT_EQ(qv_Text_CreateMeshFonts(fonts, opens, closes, 0, "x", u"ab", 0, 1.0f, 1.0f, 0.0f), nullptr);
    // This font was not made by TableFont, so the base class does not release it.
    qv_Font_Release(blank);

    // Bracket fonts: the part between the brackets in the second font.
    qvFont* wide = TableFont(3, 16.0f);
    QV::Model* two = Keep(qv_Text_CreateMeshTwoFonts(font, wide, "two", u"a{b}c", u'{', u'}', kQvTextFlag_KeepModelOpen,
                                                     1.0f, 1.0f, 0.0f));
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->appData->VertexCount(), 12);
    // 'a' advances 8 in the first font and 'b' 16 in the second, so 'c' starts at 24; the brackets
    // draw nothing and take no width.
    EXPECT_FLOAT_EQ(two->appData->vertices[8].position.x, 8.0f + 16.0f);
    qvFont* const both[2] = {font, wide};
    QV::Model* several = Keep(qv_Text_CreateMeshFonts(both, opens, closes, 2, "several", u"a[b]c", kQvTextFlag_KeepModelOpen,
                                                      1.0f, 1.0f, 0.0f));
    ASSERT_NE(several, nullptr);
    EXPECT_FLOAT_EQ(several->appData->vertices[8].position.x, 8.0f + 16.0f);
}

TEST_F(TextMesh, SplitLinesStopsAtTheCount) {
    qvFont* font = TableFont(1, 8.0f);
    std::u16string lines[3];
    EXPECT_EQ(qv_Text_SplitLines(u"one\ntwo\nthree", font, 0, lines, 1), 1);
    // Only the start is compared, which leaves open whether a line keeps its break character.
    EXPECT_EQ(lines[0].compare(0, 3, u"one"), 0);
    EXPECT_EQ(lines[0].find(u"two"), std::u16string::npos);
    // The count caps what is written: with 1 asked for, the second string stays untouched.
    EXPECT_TRUE(lines[1].empty());
    EXPECT_EQ(qv_Text_SplitLines(u"one\ntwo\nthree", font, 0, lines, 3), 3);
    EXPECT_EQ(lines[1].compare(0, 3, u"two"), 0);
    EXPECT_EQ(lines[2], u"three") << "the last line runs to the end of the text";
    EXPECT_EQ(qv_Text_SplitLines(u"x", font, 0, lines, 0), 0);
}

TEST_F(TextMesh, TheTestScreenKeysAndWhatItQueues) {
    qvFont* font = TableFont(1, 8.0f);
    // A reference, not a copy: the key presses below change this same object, so the masks can be
    // read from it after each press.
    qvTextTestViewState& state = qv_Text_GetTestViewState();
    state = qvTextTestViewState();
    // Exclusive groups.
    qv_Text_TestViewKey(0x02);  // 1
    // The low three bits hold one choice. A key sets its own bit and clears the other two, so
    // pressing 1, 3, 2 gives 1, 4, 2 and not a sum such as 5.
    EXPECT_EQ(state.flags & 0x7u, 0x1u);
    qv_Text_TestViewKey(0x04);  // 3
    EXPECT_EQ(state.flags & 0x7u, 0x4u);
    qv_Text_TestViewKey(0x03);  // 2
    EXPECT_EQ(state.flags & 0x7u, 0x2u);
    // V moves a single bit along inside the mask: the second press replaces 0x8 with 0x10.
    qv_Text_TestViewKey(0x2F);  // V
    EXPECT_EQ(state.flags & 0x7FF8u, 0x8u);
    qv_Text_TestViewKey(0x2F);
    EXPECT_EQ(state.flags & 0x7FF8u, 0x10u);
    // D goes round three states: 0x20000, 0x40000, then neither.
    qv_Text_TestViewKey(0x20);  // D
    EXPECT_EQ(state.flags & 0x60000u, 0x20000u);
    qv_Text_TestViewKey(0x20);
    EXPECT_EQ(state.flags & 0x60000u, 0x40000u);
    qv_Text_TestViewKey(0x20);
    EXPECT_EQ(state.flags & 0x60000u, 0u);
    // F, E and T are independent toggles whose bits add up; the second F clears just its own
    // 0x1000000.
    qv_Text_TestViewKey(0x21);  // F
    qv_Text_TestViewKey(0x12);  // E
    qv_Text_TestViewKey(0x14);  // T
    EXPECT_EQ(state.flags & 0x7000000u, 0x7000000u);
    qv_Text_TestViewKey(0x21);
    EXPECT_EQ(state.flags & 0x7000000u, 0x6000000u);
    // Rotation and wrap width.
    qv_Text_TestViewKey(0x1B);  // ]
    // One press turns by 11.25, so the two presses of [ that follow end at 11.25 - 22.5 = -11.25:
    // the angle may go below zero.
    EXPECT_FLOAT_EQ(state.rotation, 11.25f);
    qv_Text_TestViewKey(0x1A);  // [
    qv_Text_TestViewKey(0x1A);
    EXPECT_FLOAT_EQ(state.rotation, -11.25f);
    // The order of the cases matters, since some keys act on the width left by the one before: -
    // and = step by 20, comma and full stop by 1, while 5, 7 and 6 set 50, 1024 and 700 outright.
    struct Case {
        int key;
        float width;
    };
    // 5, 7, -, =, ",", ".", 6.
    for (const Case& c : {Case{0x06, 50}, Case{0x08, 1024}, Case{0x0C, 1004}, Case{0x0D, 1024}, Case{0x33, 1023},
                          Case{0x34, 1024}, Case{0x07, 700}}) {
        qv_Text_TestViewKey(c.key);
        EXPECT_FLOAT_EQ(state.wrapWidth, c.width) << c.key;
    }

    // One frame: the guide lines, the sample text, the outline of its bounds, the wrap box.
    state = qvTextTestViewState();
    qv_Text_TestView(font, nullptr);
    int textGlyphs = 0;
    bool outline = false, white = false, green = false;
    for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists()) {
        for (const qv2DCommand& c : list.commands) {
            if (c.kind == kQv2DKind_Triangles) {
                // A glyph is two triangles, so half the primitives is the number of glyphs.
                textGlyphs += static_cast<int>(c.primitiveCount / 2);
            } else if (c.kind == kQv2DKind_Outline || c.kind == kQv2DKind_Lines) {
                for (const qv2DVertexColour& v : qv_2d_test::VerticesOf<qv2DVertexColour>(c.vertexData)) {
                    outline |= c.kind == kQv2DKind_Outline && v.colour == qv_2D_VertexColour(0xFFFF0000u);
                    // White has four equal bytes and needs no conversion; red and green go through
                    // qv_2D_VertexColour because vertices store the channels in another order than
                    // the ARGB constant.
                    white |= c.kind == kQv2DKind_Lines && v.colour == 0xFFFFFFFFu;
                    green |= c.kind == kQv2DKind_Lines && v.colour == qv_2D_VertexColour(0xFF00FF00u);
                }
            }
        }
    }
    EXPECT_EQ(textGlyphs, 26) << "the sample's visible glyphs";
    EXPECT_TRUE(outline);
    EXPECT_TRUE(white);
    EXPECT_TRUE(green);
}

}  // namespace
