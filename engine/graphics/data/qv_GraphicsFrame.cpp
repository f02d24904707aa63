#include "engine/graphics/data/qv_GraphicsFrame.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/graphics/data/debug/qv_MemoryStats.h"
#include "engine/graphics/data/debug/qv_FrameStatsDisplay.h"
#include "engine/graphics/data/draw2d/qv_ScreenFade.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/data/pointer/qv_MousePointer.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/replay/qv_LocalisedEffect.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"

namespace {

// The main thread's list: the frame and the registrations run there.
std::vector<const qvGraphicsFrameParticipant*>& Participants() {
    static std::vector<const qvGraphicsFrameParticipant*> participants;
    return participants;
}

constexpr float kSecondsPerMillisecond = 0.001f;

// The suspension switch: set and cleared on the main thread, read by the frame.
std::atomic<bool>& GraphicsSuspended() {
    static std::atomic<bool> suspended{false};
    return suspended;
}

}  // namespace

void qv_Graphics_FrameUpdate(bool withMovies) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (withMovies) {
        QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
        qv_Movie_UpdateAll(device ? device->GetImmediateContext() : nullptr);
    }
    // A participant may remove itself in its step: the pass walks a copy.
    const std::vector<const qvGraphicsFrameParticipant*> participants = Participants();
    const float seconds = static_cast<float>(qv_Time_GetFrameDeltaMs()) * kSecondsPerMillisecond;
    for (const qvGraphicsFrameParticipant* participant : participants)
        if (participant->prepare) participant->prepare(seconds);
    // The localised effects follow the frame's elapsed time; while a recording plays back the replay steps
    // them with its own period instead.
    if (!qv_Time_IsReplayPlaying()) qv_LocalisedEffect_StepAll(seconds);
    // The memory overlay (while it is on): this frame's figures, then the overlay in the frame's 2D.
    qv_MemoryStats_Sample();
    QV::Graphics::DrawMemoryStats(nullptr);
    // The screen fade lies over everything the frame drew in 2D so far.
    qv_Fade_Draw();
    // The diagnostic overlays stay readable over a fade: the frame statistics with the job timeline, and
    // the safe-area outline.
    qv_FrameStats_DrawDisplay();
    qv_SafeArea_DrawOutline();
    // The mouse pointer, while shown, lies over every other overlay.
    qv_Mouse_DrawPointer();
    // The views are rendered once the display is open (the renderer has a device to draw with).
    if (use && use->IsDeviceReady())
        if (QV::Graphics::RendererBase* renderer = use->GetRenderer()) renderer->RenderFrame();
    for (const qvGraphicsFrameParticipant* participant : participants)
        if (participant->postRender) participant->postRender();
}

int qv_Graphics_Frame(bool submit) {
    if (!qv_Graphics_MayRender()) return 0;
    qv_Graphics_FrameUpdate(submit);
    return 1;
}

bool qv_Graphics_MayRender() { return qv_Window_IsGraphicsEnabled() && !qv_Graphics_IsSuspended(); }

void qv_Graphics_Suspend() { GraphicsSuspended().store(true, std::memory_order_relaxed); }
void qv_Graphics_Unsuspend() { GraphicsSuspended().store(false, std::memory_order_relaxed); }
bool qv_Graphics_IsSuspended() { return GraphicsSuspended().load(std::memory_order_relaxed); }

void qv_Graphics_AddFrameParticipant(const qvGraphicsFrameParticipant* participant) {
    std::vector<const qvGraphicsFrameParticipant*>& participants = Participants();
    if (participant && std::find(participants.begin(), participants.end(), participant) == participants.end())
        participants.push_back(participant);
}

void qv_Graphics_RemoveFrameParticipant(const qvGraphicsFrameParticipant* participant) {
    std::erase(Participants(), participant);
}
