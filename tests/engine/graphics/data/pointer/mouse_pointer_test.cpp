// The mouse's drawn pointer: the arrow's pixels against a golden picture, the image made once and held,
// showing and hiding only with a mouse, and drawing at the mouse position.
#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/graphics/data/pointer/qv_MousePointer.h"
#include "engine/input/qv_InputState.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mouse_pointer_test {

// B opaque black, W opaque white, . transparent; the hot spot is the top-left pixel.
const char* const kGoldenArrow[kQvPointerSize] = {
    "B...............................",
    "BB..............................",
    "BWB.............................",
    "BWWB............................",
    "BWWWB...........................",
    "BWWWWB..........................",
    "BWWWWWB.........................",
    "BWWWWWWB........................",
    "BWWWWWWWB.......................",
    "BWWWWWWWWB......................",
    "BWWWWWWWWWB.....................",
    "BWWWWWWWWWWB....................",
    "BWWWWWWWWWWWB...................",
    "BWWWWWWWWWWWWB..................",
    "BWWWWWWWWWWWWWB.................",
    "BWWWWWWWWWWWWWWB................",
    "BWWWWWWWWWWWWWWWB...............",
    "BWWWWWWWWBBBBBBBBB..............",
    "BWWWWWWWWB......................",
    "BWWWWBWWWB......................",
    "BWWWB.BWWWB.....................",
    "BWWB..BWWWB.....................",
    "BWB....BWWWB....................",
    "BB.....BWWWB....................",
    "B.......BWWWB...................",
    "........BWWWB...................",
    ".........BWWWB..................",
    ".........BWWWB..................",
    "..........BBB...................",
    "................................",
    "................................",
    "................................",
};

// Each 5-5-5-1 word of the texture as B, W or . (anything else as ?).
std::vector<std::string> Picture(qvImage* image) {
    // Reads the texture's bytes back from the device, so the comparison covers what was uploaded
    // and not only what was computed.
    const std::vector<std::uint8_t> bytes = qv_image_test::ReadBack(image->texture);
    std::vector<std::string> rows;
    // Two bytes a pixel are needed at least. A short read-back gives no rows, which fails the
    // comparison with the golden picture instead of indexing past the end.
    if (bytes.size() < kQvPointerSize * kQvPointerSize * 2u) return rows;
    // The pitch comes from the total size, so rows padded by the device still line up. Unpadded,
    // 32 rows of 32 pixels are 2048 bytes and the pitch is 64.
    const std::size_t pitch = bytes.size() / kQvPointerSize;
    for (int y = 0; y < kQvPointerSize; ++y) {
        std::string row;
        for (int x = 0; x < kQvPointerSize; ++x) {
            const std::size_t at = y * pitch + x * 2u;
            // Words are stored low byte first. Alpha is the lowest bit, so bytes 01 00 make
            // 0x0001, opaque black, while 0x0000 is black with no alpha and counts as transparent.
            const std::uint16_t word = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
            row += word == 0x0000 ? '.' : word == 0xFFFF ? 'W' : word == 0x0001 ? 'B' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// Every command queued since the last walk.
std::vector<qv2DCommand> Drawn() {
    std::vector<qv2DCommand> drawn;
    // Draining empties the queue, so each call sees just the commands queued after the previous
    // one. The lists are joined in their order, which keeps the drawing order.
    for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists()) {
        drawn.insert(drawn.end(), list.commands.begin(), list.commands.end());
    }
    return drawn;
}

class MousePointer : public qv_2d_test::Open2D {
protected:
    void SetUp() override {
        Open2D::SetUp();
        qv_Input_ResetState();
    }
    // The pointer is released while 2D drawing is still open, and the input state is cleared so
    // that no mouse is left for the next test. A test may already have released the pointer, so a
    // second release has to be harmless.
    void TearDown() override {
        qv_Mouse_ReleasePointer();
        qv_Input_ResetState();
        Open2D::TearDown();
    }
    // A mouse record at a position, as the input layer's start makes one.
    static void GiveMouse(std::int32_t x, std::int32_t y) {
        // The mouse pointer refers to a record inside the input state itself, so nothing is
        // allocated or owned here. Until a test calls this, the reset state stands for a machine
        // without a mouse.
        qvInputState& input = qv_Input_State();
        input.mouse = &input.records[1];
        input.mouse->kind = IDT_MOUSE;
        input.mouse->positionX = x;
        input.mouse->positionY = y;
    }
    // As a fixture member, the headless device exists before SetUp runs and outlives TearDown, so
    // the pointer's texture can be made and released within its lifetime.
    qv_image_test::HeadlessGraphics graphics;
};

TEST_F(MousePointer, TheArrowMatchesItsPictureAndIsMadeOnce) {
    // Creating makes the image even without a mouse; only showing depends on one.
    qv_Mouse_CreatePointer();
    qvImage* pointer = qv_Mouse_GetPointer();
    ASSERT_NE(pointer, nullptr);
    EXPECT_STREQ(qv_Image_GetName(pointer), "MousePointer");
    EXPECT_EQ(pointer->width, kQvPointerSize);
    EXPECT_EQ(pointer->format, QV_IMAGE_1555);
    EXPECT_EQ(Picture(pointer), std::vector<std::string>(kGoldenArrow, kGoldenArrow + kQvPointerSize));
    EXPECT_EQ(pointer->GetRefCount(), 2) << "the module's image and the current pointer";
    EXPECT_FALSE(qv_Mouse_IsPointerVisible()) << "without a mouse it stays hidden";

    // Again: the same image, the old pointer reference given back first.
    qv_Mouse_CreatePointer();
    EXPECT_EQ(qv_Mouse_GetPointer(), pointer);
    // Still 2, not 3: if the old current-pointer reference were not given back, each further call
    // would leak one.
    EXPECT_EQ(pointer->GetRefCount(), 2);
}

TEST_F(MousePointer, ShowingHidingAndDrawingNeedAMouse) {
    qv_Mouse_ShowPointer();
    EXPECT_EQ(qv_Mouse_GetPointer(), nullptr) << "no mouse: nothing made";
    qv_Mouse_DrawPointer();
    EXPECT_TRUE(Drawn().empty());

    GiveMouse(200, 150);
    // No create call comes before this, so showing must make the image itself once a mouse is
    // there.
    qv_Mouse_ShowPointer();
    ASSERT_NE(qv_Mouse_GetPointer(), nullptr);
    EXPECT_TRUE(qv_Mouse_IsPointerVisible());
    qv_Mouse_DrawPointer();
    const std::vector<qv2DCommand> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].textureImage, qv_Mouse_GetPointer());
    const auto v = qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(drawn[0].vertexData);
    ASSERT_EQ(v.size(), 4u);
    // Corner 0 is the top left and corner 3 lies on the right edge: x runs from 200 to 200 + 32 =
    // 232, so the arrow is drawn unscaled with no hot spot offset.
    EXPECT_FLOAT_EQ(v[0].x, 200.0f) << "the hot spot at the mouse position";
    EXPECT_FLOAT_EQ(v[0].y, 150.0f);
    EXPECT_FLOAT_EQ(v[3].x, 232.0f) << "at its own size";
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);

    // Every graphics frame's overlays draw it.
    qv_Graphics_FrameUpdate(false);
    // The frame may queue other overlays too, so the commands are searched for the pointer's image
    // instead of being counted.
    bool framed = false;
    for (const qv2DCommand& command : Drawn()) framed = framed || command.textureImage == qv_Mouse_GetPointer();
    EXPECT_TRUE(framed) << "the frame's overlays queue the pointer";

    qv_Mouse_HidePointer();
    EXPECT_FALSE(qv_Mouse_IsPointerVisible());
    // The mouse is still present here, so hiding alone is what keeps the draw call from queuing
    // anything.
    qv_Mouse_DrawPointer();
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(MousePointer, ReleasingGivesBothReferencesBack) {
    GiveMouse(0, 0);
    qv_Mouse_ShowPointer();
    qvImage* pointer = qv_Mouse_GetPointer();
    ASSERT_NE(pointer, nullptr);
    // This raises the count from 2 to 3, and the release below takes two away, leaving 1. Without
    // it the image could be destroyed by the release and the count read from freed memory.
    qvImage* extra = qv_Image_TryAddRef(pointer);  // keeps the image alive to look at it
    qv_Mouse_ReleasePointer();
    EXPECT_EQ(extra->GetRefCount(), 1);
    EXPECT_EQ(qv_Mouse_GetPointer(), nullptr);
    EXPECT_FALSE(qv_Mouse_IsPointerVisible());
    // Gives back the test's own reference, the last one left.
    qv_Image_Release(extra);
}

}  // namespace mouse_pointer_test
