// The graphics system's per-frame update, run by the main loop and the start-up loading frames: the
// frames of the playing movies, when asked for, then (once a device exists) the renderer's render step,
// which queues the frame's views and runs their preparation.
//
// left out(graphics/render): the effect time and the animated objects' per-frame update.
//
// Threads: the main thread, once per frame.
#pragma once

void qv_Graphics_FrameUpdate(bool withMovies);
