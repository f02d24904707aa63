// qv_TimeFrameStats: the frame statistics: a small table of per-frame values averaged over 32 frames,
// the frames-per-second counter and the on-screen statistics display.
//
// Each entry accumulates amounts during a frame (qv_FrameStats_AddValue); once per frame
// (qv_FrameStats_Update) every enabled entry files the accumulated value as one of 32 samples and, each
// time the ring comes round, stores the samples' average. The frames-per-second counter runs every frame
// and recomputes every 10th frame from the microsecond clock.
//
// Threads: main thread, except the figures (FPS, averages), which are atomics any thread may read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kQvFrameStatEntries = 8;
inline constexpr int kQvFrameStatSamples = 32;
inline constexpr int kQvFrameStatNameChars = 31;

// Clears the table; entry 0 is named "S DRAW:     " and enabled.
void qv_FrameStats_Reset();
// Returns the table, the counter and the display switch to their state before start-up (no entry
// named, the display hidden).
void qv_FrameStats_ResetState();
// Names entry n (at most 31 characters kept) and switches it on or off; nothing for a bad n.
void qv_FrameStats_SetEntry(int n, const char* name, bool enabled);
// Adds to entry n's value of this frame; nothing for a bad n.
void qv_FrameStats_AddValue(int n, float amount);
// Files this frame's values (once per frame, right after the frame clock update).
void qv_FrameStats_Update();
// Entry n's name (empty for a bad n) and the average of its last full cycle of 32 samples.
const char* qv_FrameStats_GetName(int n);
float qv_FrameStats_GetAverage(int n);

// Counts one frame; every 10th frame recomputes the frames per second over those 10 frames.
void qv_FrameStats_CountFrame();
// Restarts the counter and its since-reset average.
void qv_FrameStats_ResetFPS();
// Frames per second over the last 10 frames.
float qv_FrameStats_FPS();
// Frames counted since the last reset over the seconds since then.
float qv_FrameStats_AverageFPS();

// The on-screen display's switch.
void qv_FrameStats_Show();
void qv_FrameStats_Hide();
void qv_FrameStats_Toggle();
bool qv_FrameStats_IsShown();
// The display's text lines: "FRAMES:\t\t\t%3.2f", "FRAME MS:\t\t\t%3.2f" (the last microsecond step in
// ms) and "%s@J(120)%3.2f" for each named entry.
std::vector<std::string> qv_FrameStats_DisplayLines();
