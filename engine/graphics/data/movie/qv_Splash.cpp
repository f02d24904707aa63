/*
 * Plays, draws, polls and drops the one splash movie held in the shared splash record, next to its
 * rectangle and draw hook. qv_Splash_Play fills in the movie and then the rectangle,
 * qv_Splash_Draw works from a copy of all three fields, and qv_Splash_Stop or qv_Splash_Release
 * empties the movie slot again. The record's lock is held only while fields are read or changed;
 * the movie's own methods run after it is let go, through a local reference that keeps the movie
 * alive.
 */
#include "engine/graphics/data/movie/qv_Splash.h"

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/data/movie/qv_MoviesState.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/locks/qv_Mutex.h"

namespace {

using QV::MovieDecoder::IMovie;

constexpr std::uint32_t kQvSplashPlayFlags = 1;
constexpr std::uint32_t kQvOpaqueBlack = 0xFF000000u;
constexpr std::uint32_t kQvOpaqueWhite = 0xFFFFFFFFu;

// The returned copy counts as a reference, so the movie survives its caller's use even if another
// thread empties the slot straight after the lock is released.
std::shared_ptr<IMovie> Current() {
    qvSplashRecord& splash = qv_GraphicsData_MoviesState().splash;
    qvLockGuard guard(splash.lock);
    return splash.movie;
}

}  // namespace

qvSplashRect qv_Splash_FitToBackBuffer(int imageWidth, int imageHeight, int backBufferWidth, int backBufferHeight) {
    qvSplashRect rect;
    const int height = backBufferHeight;
    // The product is taken in 64 bits, so large sizes cannot overflow before the division. A 1280
    // x 720 picture on a 1024 x 768 back buffer becomes 1365 wide, and x is (1024 - 1365) / 2 =
    // -170: a picture too wide for the buffer hangs over both sides equally. A height of zero or
    // less gives width 0.
    const int width = imageHeight > 0 ? static_cast<int>(static_cast<std::int64_t>(imageWidth) * backBufferHeight / imageHeight) : 0;
    rect.x = static_cast<std::int16_t>((backBufferWidth - width) / 2);
    rect.y = static_cast<std::int16_t>((backBufferHeight - height) / 2);
    rect.width = static_cast<std::int16_t>(width);
    rect.height = static_cast<std::int16_t>(height);
    return rect;
}

int qv_Splash_Play() {
    std::shared_ptr<IMovie> movie = qv_Movie_Load(QV::MovieDecoder::kMovieOpen_Preload, kQvSplashMovieName);
    qvSplashRecord& splash = qv_GraphicsData_MoviesState().splash;
    {
        qvLockGuard guard(splash.lock);
        // A failed load is stored as well, so the earlier movie is gone even when the result is
        // kQvSplashNotLoaded.
        splash.movie = movie;
    }
    if (!movie) return kQvSplashNotLoaded;
    qvImage* image = movie->GetImage();
    // The fit below reads the image's width and height, so the wait has to come first.
    qv_Image_WaitUntilLoaded(image);
    const qvSplashRect rect = qv_Splash_FitToBackBuffer(
        image ? image->width.load() : 0, image ? image->height.load() : 0,
        static_cast<int>(qv_Display_GetBackBufferWidth()), static_cast<int>(qv_Display_GetBackBufferHeight()));
    {
        qvLockGuard guard(splash.lock);
        splash.rectangle = rect;
    }
    movie->Play(kQvSplashPlayFlags);
    return 0;
}

void qv_Splash_Draw() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    qv_Movie_UpdateAll(device ? device->GetImmediateContext() : nullptr);
    std::shared_ptr<IMovie> movie;
    qvSplashRect rect;
    void (*hook)() = nullptr;
    {
        // Movie, rectangle and hook are copied under one lock, and the hook is called after it is
        // released, so a hook may itself call the qv_Splash functions without locking twice.
        qvSplashRecord& splash = qv_GraphicsData_MoviesState().splash;
        qvLockGuard guard(splash.lock);
        movie = splash.movie;
        rect = splash.rectangle;
        hook = splash.hook;
    }
    if (!movie) return;
    const std::uint32_t black[4] = {kQvOpaqueBlack, kQvOpaqueBlack, kQvOpaqueBlack, kQvOpaqueBlack};
    // Queued before the picture, so the black lies beneath it and shows wherever the rectangle
    // leaves the screen uncovered.
    qv_2D_DrawImage(black, 0, 0.0f, 0.0f, static_cast<float>(qv_Display_GetModeWidth()),
                    static_cast<float>(qv_Display_GetModeHeight()), nullptr, nullptr, nullptr);
    const std::uint32_t white[4] = {kQvOpaqueWhite, kQvOpaqueWhite, kQvOpaqueWhite, kQvOpaqueWhite};
    qv_2D_DrawImage(white, 0, rect.x, rect.y, rect.width, rect.height, movie->GetImage(), nullptr, nullptr);
    if (hook) hook();
}

int qv_Splash_GetStatus() {
    std::shared_ptr<IMovie> movie = Current();
    if (!movie) return kQvSplash_None;
    if (movie->GetState() != QV::MovieDecoder::kMovieState_Finished) return kQvSplash_Running;
    movie->Rewind();
    return kQvSplash_Finished;
}

int qv_Splash_Stop() {
    std::shared_ptr<IMovie> movie;
    {
        qvSplashRecord& splash = qv_GraphicsData_MoviesState().splash;
        qvLockGuard guard(splash.lock);
        // Swapping empties the slot under the lock and leaves this function its own reference, on
        // which the rewind then runs unlocked.
        movie.swap(splash.movie);
    }
    return movie ? movie->Rewind() : 0;
}

int qv_Splash_Release() {
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the lock is
    // released first and a last reference is dropped outside it.
    std::shared_ptr<IMovie> movie;
    qvSplashRecord& splash = qv_GraphicsData_MoviesState().splash;
    qvLockGuard guard(splash.lock);
    movie.swap(splash.movie);
    return 0;
}

std::uint32_t qv_Splash_GetFrameRate() {
    std::shared_ptr<IMovie> movie = Current();
    return movie ? movie->GetFrameRate() : 0;
}

std::uint32_t qv_Splash_GetFrameCount() {
    std::shared_ptr<IMovie> movie = Current();
    return movie ? movie->GetFrameCount() : 0;
}

std::uint32_t qv_Splash_GetCurrentFrame() {
    std::shared_ptr<IMovie> movie = Current();
    return movie ? movie->GetCurrentFrame() : 0;
}

void qv_Splash_SetDrawHook(void (*hook)()) {
    qvSplashRecord& splash = qv_GraphicsData_MoviesState().splash;
    qvLockGuard guard(splash.lock);
    // A draw on another thread that has already copied the earlier hook may still call it once
    // after this returns.
    splash.hook = hook;
}

std::shared_ptr<IMovie> qv_Splash_GetMovie() { return Current(); }

qvSplashRect qv_Splash_GetRectangle() {
    qvSplashRecord& splash = qv_GraphicsData_MoviesState().splash;
    qvLockGuard guard(splash.lock);
    return splash.rectangle;
}
