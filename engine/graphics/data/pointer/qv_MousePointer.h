// engine/graphics/data/pointer: the mouse's drawn pointer.
//
// qv_MousePointer: a 32 x 32 arrow image drawn at the mouse's tracked position. The mouse itself lives in
// the input library; its pointer is an image, so it sits here, above input, with the images and the 2D
// drawing it uses. Nothing shows it unless asked: the player normally sees the system's own cursor.
//
// The arrow's hot spot is its top-left pixel: a black outline, a white fill, transparent elsewhere, in a
// GPU image "MousePointer" (format 1555) made once, on first use. The module holds the image (one
// reference) and the current pointer (one more reference, taken through the image's root); releasing the
// pointer gives both back and hides it, which engine shut-down does before the input devices go.
//
// Threads: main thread only (the mouse and the frame overlay run there); the upload takes the graphics lock.
#pragma once

class qvImage;

struct qvMousePointerState {
    qvImage* image;    // the arrow, made once
    qvImage* current;  // the pointer shown: a reference of the arrow, or null
    bool visible;
};

// The pointer's edge and size.
inline constexpr int kQvPointerSize = 32;

// Writes the arrow into a locked 32 x 32 image: every pixel first transparent, then the outline and fill.
void qv_Mouse_DrawArrow(qvImage* locked);
// Gives up the current pointer, makes the arrow image when there is none (drawn and uploaded), and takes
// it as the current pointer; with a mouse record the pointer becomes visible.
void qv_Mouse_CreatePointer();
// With a mouse record: makes the pointer when there is none, and shows it.
void qv_Mouse_ShowPointer();
// With a mouse record: hides the pointer.
void qv_Mouse_HidePointer();
// The frame overlay's step: while shown, with a mouse record and a pointer, queues the pointer at the
// mouse position (its top-left corner), at its own size, in opaque white.
void qv_Mouse_DrawPointer();
bool qv_Mouse_IsPointerVisible();
qvImage* qv_Mouse_GetPointer();
// Releases the pointer and the arrow image and hides the pointer (the module's reset).
void qv_Mouse_ReleasePointer();

// This part of the graphics data record (qv_GraphicsData_State() made on first use).
qvMousePointerState& qv_GraphicsData_PointerState();
