// The graphics system's per-frame update, run by the main loop and the start-up loading frames: the
// frames of the playing movies, when asked for, the localised effects stepped by the frame's elapsed time
// (not while a recording plays back: the replay steps them then), the memory overlay's sample and drawing
// (while it is on), the screen fade, the frame-statistics display with the job timeline (while shown) and
// the safe-area outline (while set), then (once a device exists) the
// renderer's render step,
// which queues the frame's views and runs their preparation.
//
// Libraries above graphics take part in the frame through participants registered here (the effects do,
// at their start-up): every participant's prepare step runs before rendering with the frame time in
// seconds (the frame clock's smoothed step), its post-render step after it. A participant whose step is null skips that step.
//
// left out(graphics/render): the animated objects' per-frame update: nothing describes an animated object
// or puts one on the list, so there is none to advance (the effects advance through their participant).
//
// Threads: the main thread, once per frame; participants are added and removed on the main thread too.
#pragma once

struct qvGraphicsFrameParticipant {
    void (*prepare)(float seconds) = nullptr;
    void (*postRender)() = nullptr;
};

void qv_Graphics_FrameUpdate(bool withMovies);

// The graphics frame: 0 and nothing done while graphics may not render; otherwise the frame update (with
// the movies and the render step when submit is set) and 1.
int qv_Graphics_Frame(bool submit);
// Graphics may render while graphics is enabled (display open and window activation set it, window close
// and deactivation clear it: qv_Window_SetGraphicsEnabled) and not suspended.
bool qv_Graphics_MayRender();
// The suspension switch (clear at start).
void qv_Graphics_Suspend();
void qv_Graphics_Unsuspend();
bool qv_Graphics_IsSuspended();
// Adds a participant (the caller keeps it alive until it removes it); a second add of it does nothing.
void qv_Graphics_AddFrameParticipant(const qvGraphicsFrameParticipant* participant);
void qv_Graphics_RemoveFrameParticipant(const qvGraphicsFrameParticipant* participant);
