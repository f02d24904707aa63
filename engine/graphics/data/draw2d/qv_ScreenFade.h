// The screen fade: a full-screen rectangle of one colour, or a black rectangle with an image centred on
// it, whose opacity runs from covered to clear (fade in) or clear to covered (fade out) over a time, or is
// held at a fixed value. The graphics frame draws it every frame before the renderer runs
// (qv_Graphics_FrameUpdate), so the fade lies over the frame's other 2D drawing.
//
// Modes: 0 off, 1 fading in, 2 fading out, 3 covered (a fade out has finished), 4 fixed opacity. A timed
// fade reads the real clock (milliseconds since the clocks started); a duration of 0 finishes on the
// first frame drawn. When a timed fade finishes its callback hears true after a fade in and false after a
// fade out; a callback that starts another fade keeps that fade's mode. A fade replaced, cancelled or
// reset never calls its callback.
//
// Waiting: a fade started without the return-at-once flag runs engine frames (the clocks step, the
// graphics frame, the system service frame and the frame tick) until it has finished. While the clocks
// do not run such a fade could never finish, so it is logged and returns at once instead (it still
// draws when frames run).
//
// Threads: the fade calls run on the main thread; the drawing may run on another, so the state is kept
// under a small lock and the drawing works on a copy. The callback runs on the drawing thread, outside
// the lock.
#pragma once

#include <cstdint>
#include <vector>

class qvImage;

inline constexpr int kQvFadeOff = 0;
inline constexpr int kQvFadeIn = 1;
inline constexpr int kQvFadeOut = 2;
inline constexpr int kQvFadeCovered = 3;
inline constexpr int kQvFadeFixed = 4;

using qvFadeCallback = void (*)(bool fadedIn);

// Timed fades over a colour (0xRRGGBB; the top byte is ignored) or an image (the fade takes no reference:
// the caller keeps the image alive while it fades).
void qv_Fade_InColour(std::uint32_t colour, float seconds, bool returnAtOnce, qvFadeCallback callback);
void qv_Fade_OutColour(std::uint32_t colour, float seconds, bool returnAtOnce, qvFadeCallback callback);
void qv_Fade_InImage(qvImage* image, float seconds, bool returnAtOnce, qvFadeCallback callback);
void qv_Fade_OutImage(qvImage* image, float seconds, bool returnAtOnce, qvFadeCallback callback);
// A fixed opacity above 0 holds the fade there (mode 4); 0 or less turns it off.
void qv_Fade_SetColourAlpha(std::uint32_t colour, float alpha);
void qv_Fade_SetImageAlpha(qvImage* image, float alpha);
void qv_Fade_Cancel();
bool qv_Fade_IsActive();
bool qv_Fade_IsFadingIn();
bool qv_Fade_IsFadingOut();
int qv_Fade_GetMode();
// The opacity of the last frame drawn (the held value in mode 4).
float qv_Fade_GetAlpha();
// Draws this frame's fade and finishes a timed fade whose time is up.
void qv_Fade_Draw();
// Everything to zero, the graphics-open flag too (engine start-up and shut-down).
void qv_Fade_Reset();

// What one frame of the fade draws, for the drawing and its tests: the rectangle's ARGB colour and, with
// an image, the image and its opacity; nothing when the opacity is 0.
struct qvFadeFrame {
    bool draws = false;
    std::uint32_t rectangleColour = 0;
    qvImage* image = nullptr;
    float imageAlpha = 0.0f;
};
// The state step of qv_Fade_Draw at the given clock reading, without drawing.
qvFadeFrame qv_Fade_Step(std::int32_t clockMs);
