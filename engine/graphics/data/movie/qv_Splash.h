// The start-up splash movie: "ferrowood_splash.bik", preloaded and played once in the game window,
// scaled to the back buffer's height with its aspect ratio kept and centred across its width, on a black
// screen.
//
// Start-up plays it once the display is open, waits until it has come to its end (qv_Splash_GetStatus
// answers 3 once and rewinds it) and releases it when the front end starts. Without the file every call
// answers 0 or does nothing, and qv_Splash_Play 9.
//
// Threads: start-up plays and waits on the main thread and releases on its loader thread; the splash
// record has a lock of its own, and drawing works on a reference taken under it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/graphics/data/movie/qv_Movie.h"

inline constexpr const char* kQvSplashMovieName = "ferrowood_splash.bik";
// qv_Splash_Play's result when the splash movie cannot be loaded.
inline constexpr int kQvSplashNotLoaded = 9;

// qv_Splash_GetStatus.
inline constexpr int kQvSplash_None = 0;
inline constexpr int kQvSplash_Running = 2;
inline constexpr int kQvSplash_Finished = 3;

// Where the splash picture goes, in pixels.
struct qvSplashRect {
    std::int16_t x = 0, y = 0, width = 0, height = 0;
};

// Loads and plays the splash movie (dropping an earlier one): 0, or 9 when it cannot be loaded.
int qv_Splash_Play();
// Steps the movies, then, with a splash movie, queues a black quad over the display mode's size and the
// splash picture at its rectangle, and calls the splash draw hook when one is installed.
void qv_Splash_Draw();
// 0 without a splash movie, 2 while it has not finished, 3 when it has (it is rewound, so the next call
// answers 2).
int qv_Splash_GetStatus();
// Rewinds and drops the splash movie: the rewind's result, 0 without a movie.
int qv_Splash_Stop();
// Drops the splash movie; 0.
int qv_Splash_Release();
// The splash movie's figures; 0 without one.
std::uint32_t qv_Splash_GetFrameRate();
std::uint32_t qv_Splash_GetFrameCount();
std::uint32_t qv_Splash_GetCurrentFrame();
// The hook called at the end of qv_Splash_Draw (null: none).
void qv_Splash_SetDrawHook(void (*hook)());
// The splash movie (empty without one) and its rectangle.
std::shared_ptr<QV::MovieDecoder::IMovie> qv_Splash_GetMovie();
qvSplashRect qv_Splash_GetRectangle();
// The rectangle of a picture fitted to a back buffer's height, centred across its width.
qvSplashRect qv_Splash_FitToBackBuffer(int imageWidth, int imageHeight, int backBufferWidth, int backBufferHeight);
