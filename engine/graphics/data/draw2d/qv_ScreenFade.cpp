/*
 * Keeps one fade record for the whole process and turns it, frame by frame, into a full-screen
 * rectangle and an optional centred image. Starting, fixing and cancelling change the record under
 * a mutex. qv_Fade_Draw reads the clock, lets qv_Fade_Step work out the opacity and finish a fade
 * whose time is up, and draws from the copy that the step returns. The mutex is not recursive, so
 * the waiting in Start and the callback both run after it is released.
 */
#include "engine/graphics/data/draw2d/qv_ScreenFade.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DQueueState.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_DisplayOpen.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Time.h"

namespace {

// An image fade draws brighter than its progress, reaching full cover before the end.
constexpr float kImageBoost = 1.3f;

struct FadeState {
    int mode = kQvFadeOff;
    float alpha = 0.0f;
    qvFadeCallback callback = nullptr;
    std::int32_t startMs = 0;
    float seconds = 0.0f;
    qvImage* image = nullptr;
    std::uint32_t colour = 0;
};

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}
FadeState& State() {
    static FadeState state;
    return state;
}

std::int32_t ClockMs() { return qv_Time_AreClocksRunning() ? qv_Time_GetRealTimeMs() : 0; }

int Mode() {
    std::lock_guard<std::mutex> hold(Lock());
    return State().mode;
}

// One engine frame while a fade is waited for.
void RunFrame() {
    qv_System_ClocksStep();
    if (void (*run)(bool) = qv_GraphicsData_2DQueueState().runFrame) run(true);
    qv_System_ServiceFrame(false);
    qv_System_FrameTick();
}

void Start(int mode, std::uint32_t colour, float seconds, qvImage* image, bool returnAtOnce, qvFadeCallback callback) {
    {
        std::lock_guard<std::mutex> hold(Lock());
        FadeState& s = State();
        s.callback = callback;
        s.seconds = seconds;
        s.mode = mode;
        s.startMs = ClockMs();
        s.colour = colour & 0xFFFFFFu;
        s.image = image;
    }
    // A cancel or a fixed opacity ends the wait below just as a finished fade does, since each
    // moves the mode off the two fading values.
    if (returnAtOnce) return;
    if (!qv_Time_AreClocksRunning()) {
        qv_Log("Screen fade: the clocks are not running, so the fade is not waited for");
        return;
    }
    while (Mode() == kQvFadeIn || Mode() == kQvFadeOut) RunFrame();
}

void Fix(std::uint32_t colour, qvImage* image, float alpha) {
    std::lock_guard<std::mutex> hold(Lock());
    FadeState& s = State();
    // Written as a negated test so that NaN turns the fade off too.
    if (!(alpha > 0.0f)) {
        s.mode = kQvFadeOff;
        return;
    }
    s.mode = kQvFadeFixed;
    s.alpha = alpha;
    s.colour = colour & 0xFFFFFFu;
    s.image = image;
}

// Clamping first keeps the result within one byte, as qv_Fade_Step shifts it into the top of an
// ARGB value. The cast drops the fraction, so 0.5 gives 127.
std::uint32_t OpacityByte(float alpha) { return static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f); }

}  // namespace

void qv_Fade_InColour(std::uint32_t colour, float seconds, bool returnAtOnce, qvFadeCallback callback) {
    Start(kQvFadeIn, colour, seconds, nullptr, returnAtOnce, callback);
}
void qv_Fade_OutColour(std::uint32_t colour, float seconds, bool returnAtOnce, qvFadeCallback callback) {
    Start(kQvFadeOut, colour, seconds, nullptr, returnAtOnce, callback);
}
void qv_Fade_InImage(qvImage* image, float seconds, bool returnAtOnce, qvFadeCallback callback) {
    Start(kQvFadeIn, 0, seconds, image, returnAtOnce, callback);
}
void qv_Fade_OutImage(qvImage* image, float seconds, bool returnAtOnce, qvFadeCallback callback) {
    Start(kQvFadeOut, 0, seconds, image, returnAtOnce, callback);
}
void qv_Fade_SetColourAlpha(std::uint32_t colour, float alpha) { Fix(colour, nullptr, alpha); }
void qv_Fade_SetImageAlpha(qvImage* image, float alpha) { Fix(0, image, alpha); }

void qv_Fade_Cancel() {
    std::lock_guard<std::mutex> hold(Lock());
    State().mode = kQvFadeOff;
}

// Covered and fixed count as active too, so after a fade out this stays true until a cancel, a
// reset or another fade call changes the mode.
bool qv_Fade_IsActive() { return Mode() != kQvFadeOff; }
bool qv_Fade_IsFadingIn() { return Mode() == kQvFadeIn; }
bool qv_Fade_IsFadingOut() { return Mode() == kQvFadeOut; }
int qv_Fade_GetMode() { return Mode(); }

float qv_Fade_GetAlpha() {
    std::lock_guard<std::mutex> hold(Lock());
    return State().alpha;
}

void qv_Fade_Reset() {
    {
        std::lock_guard<std::mutex> hold(Lock());
        State() = FadeState{};
    }
    // Start-up and shut-down: the next display open is a first one again.
    qv_Graphics_ClearOpen();
}

qvFadeFrame qv_Fade_Step(std::int32_t clockMs) {
    qvFadeFrame frame;
    qvFadeCallback callback = nullptr;
    int finishedMode = kQvFadeOff;
    bool fadedIn = false;
    {
        std::lock_guard<std::mutex> hold(Lock());
        FadeState& s = State();
        if (s.mode == kQvFadeOff) return frame;
        // Stays 1 for a fixed fade and for a duration of 0. For a 2 second fade started at 1000, a
        // clock of 1500 gives 0.25: opacity 0.25 when fading out, 0.75 when fading in.
        float t = 1.0f;
        if (s.mode != kQvFadeFixed && s.seconds > 0.0f)
            t = std::min(1.0f, static_cast<float>(clockMs - s.startMs) * 0.001f / s.seconds);
        if (s.mode == kQvFadeOut || s.mode == kQvFadeCovered) s.alpha = t;
        if (s.mode == kQvFadeIn) s.alpha = 1.0f - t;
        if (s.alpha > 0.0f) {
            frame.draws = true;
            if (s.image) {
                const float boosted = std::min(1.0f, s.alpha * kImageBoost);
                // A timed opacity is worked out afresh at each step, so storing the boosted value
                // does not build up. A held one would grow from frame to frame: 0.5, 0.65, 0.845.
                if (s.mode != kQvFadeFixed) s.alpha = boosted;
                frame.image = s.image;
                frame.imageAlpha = boosted;
                frame.rectangleColour = OpacityByte(boosted) << 24;
            } else {
                frame.rectangleColour = (OpacityByte(s.alpha) << 24) | (s.colour & 0xFFFFFFu);
            }
        }
        // Stands outside the drawing branch because a fade in ends at opacity 0 and still has to
        // finish. Leaving out the covered mode keeps a finished fade out from calling its callback
        // again on later frames.
        if (s.mode != kQvFadeFixed && s.mode != kQvFadeCovered && t >= 1.0f) {
            fadedIn = s.mode == kQvFadeIn;
            finishedMode = fadedIn ? kQvFadeOff : kQvFadeCovered;
            callback = s.callback;
            if (!callback) s.mode = finishedMode;
        }
    }
    if (callback) {
        const int before = Mode();
        // A callback may call back into the fade functions, which take the lock themselves;
        // holding it here would lock the same mutex twice.
        callback(fadedIn);
        std::lock_guard<std::mutex> hold(Lock());
        // A callback that started another fade (or set an opacity) keeps its mode.
        if (State().mode == before) State().mode = finishedMode;
    }
    return frame;
}

void qv_Fade_Draw() {
    const qvFadeFrame frame = qv_Fade_Step(ClockMs());
    if (!frame.draws) return;
    QV::Viewport* previous = qv_2D_SetTarget(nullptr);
    const qv2DThreadState& state = qv_2D_GetThreadState();
    // A scale of 0, which qv_2D_ClearDrawState leaves behind, is taken as 1 so that the divisions
    // below stay finite.
    const float scaleX = state.scaleX != 0.0f ? state.scaleX : 1.0f;
    const float scaleY = state.scaleY != 0.0f ? state.scaleY : 1.0f;
    const float width = static_cast<float>(qv_Display_GetBackBufferWidth());
    const float height = static_cast<float>(qv_Display_GetBackBufferHeight());
    qv_2D_DrawImageColour(frame.rectangleColour, 0, 0.0f, 0.0f, width / scaleX, height / scaleY, nullptr, nullptr, nullptr);
    // Drawn second so that the image lies over the rectangle. At scale 1, a 256 wide image on a
    // 1280 wide back buffer starts at 640 - 128 = 512.
    if (frame.image) {
        const float w = static_cast<float>(frame.image->width.load());
        const float h = static_cast<float>(frame.image->height.load());
        qv_2D_DrawImageAlpha(0, frame.image, width / (2.0f * scaleX) - w * 0.5f, height / (2.0f * scaleY) - h * 0.5f,
                             frame.imageAlpha);
    }
    // A null previous target already means the screen, so there is nothing to put back.
    if (previous) qv_2D_SetTarget(previous);
}
