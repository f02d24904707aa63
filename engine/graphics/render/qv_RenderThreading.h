// Whether frames are drawn on a render thread of their own: the "threaded rendering" setting, unless
// rendering is forced onto the main thread. Systems that draw from jobs (the menus' draw job) ask before
// they queue one. The headless build draws on the main thread: both switches start off, and only a test
// or the settings turn the render thread on.
//
// Threads: any thread; the switches are atomics.
#pragma once

// The render-thread switch is on and rendering is not forced onto the main thread.
bool qv_Render_IsThreaded();
void qv_Render_SetThreadedRendering(bool on);
void qv_Render_SetForceMainThread(bool on);
