// The graphics system's per-frame update, run by the main loop and the start-up loading frames: the
// frames of the playing movies, when asked for.
//
// left out(graphics/render): the effect time and the views' per-frame work belong to the renderer, which is not built.
//
// Threads: the main thread, once per frame.
#pragma once

void qv_Graphics_FrameUpdate(bool withMovies);
