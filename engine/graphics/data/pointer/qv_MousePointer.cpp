/*
 * Draws a small arrow into an image once and queues that image at the mouse position while the
 * pointer is visible. The pointer state holds up to two references to the same image: one from its
 * creation and one for the current pointer, and qv_Mouse_ReleasePointer gives back both. Creating
 * fills the state, showing and hiding change the visible flag, and drawing needs the flag, a mouse
 * record and a current pointer together.
 */
#include "engine/graphics/data/pointer/qv_MousePointer.h"

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/pointer/qv_MousePointer.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/input/qv_InputTable.h"

#include <cstdint>

namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kClear = 0x00000000u;
// A GPU image whose pixels are kept uncompressed: it is written once through a lock.
constexpr std::uint32_t kPointerCreateFlags = kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed;
constexpr const char* kPointerName = "MousePointer";

void Black(qvImage* image, int x, int y) { qv_Image_SetPixel(image, x, y, 0xFF, 0, 0, 0); }

bool HasMouse() { return qv_Input_GetMouseRecord() != nullptr; }

qvImage* MakeArrowImage() {
    qvImage* image = qv_Image_Create(kQvPointerSize, kQvPointerSize, QV_IMAGE_1555, kPointerCreateFlags, kPointerName,
                                     nullptr);
    if (!image) return nullptr;
    if (qv_Image_LockWhole(image, kQvImageLockWrite) == 0) {
        qv_Mouse_DrawArrow(image);
        // Unlocking copies the written pixels into the texture the 2D drawing samples.
        qvGraphicsLockScope lock;
        qv_Image_UnlockWhole(image);
    }
    return image;
}

}  // namespace


void qv_Mouse_DrawArrow(qvImage* image) {
    for (int y = 0; y < kQvPointerSize; ++y) qv_Image_FillSpan(image, 0, kQvPointerSize, y, kClear);
    // The slanted left edge and the shaft's top: row y is y pixels wide.
    for (int y = 0; y <= 17; ++y) {
        Black(image, 0, y);
        qv_Image_FillSpan(image, 1, y, y, kWhite);
        Black(image, y, y);
    }
    // Row 17 already ends in black at column 17; this blackens columns 9 to 16 as well, the end of
    // a span being exclusive.
    qv_Image_FillSpan(image, 9, 17, 17, kBlack);
    // The lower left part narrows back to the edge.
    for (int y = 18; y <= 24; ++y) {
        // Row 18 has its right edge at column 6, and row 24 has both edges at column 0.
        const int n = 24 - y;
        Black(image, 0, y);
        qv_Image_FillSpan(image, 1, n, y, kWhite);
        Black(image, n, y);
    }
    Black(image, 9, 18);
    // Must follow the loop above: white over columns 4 to 8 covers that loop's black pixel at
    // column 6, which opens the head into the tail.
    qv_Image_FillSpan(image, 4, 9, 18, kWhite);
    // The tail runs down and right, one pixel every second row.
    for (int y = 19; y <= 27; ++y) {
        const int s = y / 2;
        Black(image, s, y);
        // The span starts at the left edge's own column, so that black pixel is written after it.
        // Row 22 gives s = 11: black at 7 and 11, white from 8 to 10.
        qv_Image_FillSpan(image, s - 4, s, y, kWhite);
        Black(image, s - 4, y);
    }
    qv_Image_FillSpan(image, 10, 13, 28, kBlack);
}

void qv_Mouse_CreatePointer() {
    qvMousePointerState& pointer = qv_GraphicsData_PointerState();
    if (pointer.current) qv_Image_Release(pointer.current);
    pointer.current = nullptr;
    // The arrow outlives a change of current pointer; a failed creation leaves null here and is
    // tried again on the next call.
    if (!pointer.image) pointer.image = MakeArrowImage();
    if (pointer.image) pointer.current = qv_Image_TryAddRef(pointer.image);
    if (HasMouse()) pointer.visible = true;
}

void qv_Mouse_ShowPointer() {
    qvMousePointerState& pointer = qv_GraphicsData_PointerState();
    if (!HasMouse()) return;
    if (!pointer.current) qv_Mouse_CreatePointer();
    pointer.visible = true;
}

void qv_Mouse_HidePointer() {
    if (HasMouse()) qv_GraphicsData_PointerState().visible = false;
}

void qv_Mouse_DrawPointer() {
    qvMousePointerState& pointer = qv_GraphicsData_PointerState();
    const QV::InputDeviceRecord* mouse = qv_Input_GetMouseRecord();
    if (!pointer.visible || !mouse || !pointer.current) return;
    const std::uint32_t white[4] = {kWhite, kWhite, kWhite, kWhite};
    qv_2D_DrawImage(white, 0, static_cast<float>(mouse->positionX), static_cast<float>(mouse->positionY), 0.0f, 0.0f,
                    pointer.current, nullptr, nullptr);
}

// The flag alone: it can be true with no current pointer, in which case nothing is drawn.
bool qv_Mouse_IsPointerVisible() { return qv_GraphicsData_PointerState().visible; }

// Lends the pointer without adding a reference, so it is good only until the state gives its own
// up.
qvImage* qv_Mouse_GetPointer() { return qv_GraphicsData_PointerState().current; }

void qv_Mouse_ReleasePointer() {
    qvMousePointerState& pointer = qv_GraphicsData_PointerState();
    if (pointer.current) qv_Image_Release(pointer.current);
    if (pointer.image) qv_Image_Release(pointer.image);
    // Null pointers and a cleared flag make a second release do nothing and let a later create
    // start afresh.
    pointer = {};
}
