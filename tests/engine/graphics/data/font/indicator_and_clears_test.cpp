// The text input's indicator draw, and the clears of the 2D drawing state and of the built-in font record.
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_TextInputIndicator.h"
#include "engine/system/locale/qv_TextInput.h"
#include "tests/engine/graphics/data/font/text_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks state that outlives a single call: the indicator text, the per-thread 2D state and the
// built-in font record. The indicator test draws through a table font and drains the queued
// command lists, so each drain holds only what was drawn since the last one. The other two tests
// dirty or build their state, clear it, and read it back.
class Indicator : public qv_text_test::TextTest {
protected:
    // The indicator text is kept outside the fixture, so it is removed here; otherwise a later
    // test's draw without text would still find some.
    void TearDown() override {
        qv_TextInput_SetIndicatorText(nullptr);
        TextTest::TearDown();
    }
};

TEST_F(Indicator, DrawsAGreyQuadUnderItsTextInTheIndicatorColourAndLeavesTheFontAsItWas) {
    qvFont* font = TableFont(1, 10);
    qv_TextInput_DrawIndicator(font);
    EXPECT_TRUE(qv_2d_test::DrainLists().empty()) << "no indicator text: nothing drawn";

    // Values unlike the ones used for drawing, so that a missing restore shows up in the last
    // three checks.
    font->colours[0] = 0xFF112233u;
    font->colourIndex = 2;
    font->horizontalScale = 3.0f;
    qv_TextInput_SetIndicatorText(u"ab");
    qv_TextInput_DrawIndicator(font);
    std::vector<qv2DCommand> commands;
    for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists())
        commands.insert(commands.end(), list.commands.begin(), list.commands.end());
    ASSERT_GE(commands.size(), 2u) << "the grey quad, then the text";
    EXPECT_EQ(commands[0].kind, kQv2DKind_Quad);
    EXPECT_EQ(commands[0].heldImage, nullptr) << "a solid quad";
    EXPECT_EQ(qv_TextInput_GetIndicatorColour(), 0xFF000000u) << "inactive: black";
    bool black_text = false;
    // Starts at 1 because command 0 is the quad; one vertex in the indicator colour is enough.
    for (std::size_t i = 1; i < commands.size(); ++i)
        for (const qv2DVertexTextured& v : qv_2d_test::VerticesOf<qv2DVertexTextured>(commands[i].vertexData))
            black_text |= v.colour == qv_2D_VertexColour(0xFF000000u);
    EXPECT_TRUE(black_text) << "the text in the indicator's colour";
    EXPECT_EQ(font->colours[0], 0xFF112233u);
    EXPECT_EQ(font->colourIndex, 2);
    EXPECT_EQ(font->horizontalScale, 3.0f) << "the base scale only while drawing";
}

TEST(DrawStateClear, EveryFieldOfTheThreadsStateIsZero) {
    // Non-zero scales first, so the zeros below can only come from the clear.
    qv_2D_SetScale(2.0f, 3.0f);
    qv_2D_ClearDrawState();
    const qv2DThreadState& state = qv_2D_GetThreadState();
    EXPECT_EQ(state.scaleX, 0.0f);
    EXPECT_EQ(state.scaleY, 0.0f);
    EXPECT_EQ(state.addressModeU, 0);
    EXPECT_EQ(state.forwardCos, 0.0f);
    EXPECT_EQ(state.textCos, 0.0f);
    // Puts the struct's own initial values back for later tests on this thread.
    qv_2D_GetThreadState() = qv2DThreadState{};
}

class DefaultFontRecord : public qv_text_test::TextTest {
protected:
    // As a fixture member it exists before SetUp runs and is destroyed after TearDown.
    qv_image_test::HeadlessGraphics graphics;
};

TEST_F(DefaultFontRecord, ClearingGivesItsAtlasBackAndTheNextUseBuildsItAgain) {
    qvFont* font = qv_Font_GetDefault();
    ASSERT_NE(font->image, nullptr);
    qv_Font_ClearDefaultRecord();
    // Read through the plain record accessor, since qv_Font_GetDefault would build the atlas again
    // and hide the clear.
    EXPECT_EQ(qv_Font_DefaultRecord()->image, nullptr);
    EXPECT_EQ(qv_Font_DefaultRecord()->glyphCount, 0);
    qvFont* again = qv_Font_GetDefault();
    EXPECT_NE(again->image, nullptr);
    EXPECT_EQ(again->glyphs['x'].width, 8.0f);
}

}  // namespace
