// Helpers of the movie tests: test movies written to a temporary folder, a clock the tests move by hand, an
// open display on the headless device with the 2D queue's vertex pools, and a conversion pass that
// records what it was asked to draw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/movie/qv_MovieBink.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/data/movie/qv_Splash.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_MovieConversion.h"
#include "engine/system/time/time_FakeClock.h"
#include "platform/bink/qvBink_Container.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/temp_folder.h"

namespace qv_movie_test {

using qv_clocks_test::FakeClock;

// The planes of frame f: Y bytes 10 + f (the first row counting up from f), cR 100 + f, cB 150 + f,
// A 200 + f.
inline qvBinkFramePlanes FramePlanes(const qvBinkContainerHeader& header, int f) {
    qvBinkFramePlanes frame;
    const int fills[4] = {10, 100, 150, 200};
    const int planes = (header.flags & kQvBinkContainerFlag_Alpha) ? 4 : 3;
    for (int p = 0; p < planes; ++p) {
        std::uint32_t w = 0, h = 0;
        qvBink_PlaneSize(header, p, &w, &h);
        frame.planes[p].assign(static_cast<std::size_t>(w) * h, static_cast<std::uint8_t>(fills[p] + f));
    }
    for (std::uint32_t x = 0; x < header.width; ++x) frame.planes[0][x] = static_cast<std::uint8_t>(f + x);
    return frame;
}

// A test movie of frames frames at 25 frames a second (40 ms each).
inline std::vector<std::uint8_t> MovieBytes(std::uint32_t width, std::uint32_t height, int frames, bool alpha) {
    qvBinkContainerHeader header;
    header.width = width;
    header.height = height;
    header.flags = alpha ? kQvBinkContainerFlag_Alpha : 0;
    header.frameRate = 25;
    std::vector<qvBinkFramePlanes> list;
    for (int f = 0; f < frames; ++f) list.push_back(FramePlanes(header, f));
    return qvBink_WriteContainer(header, list);
}

inline constexpr std::int32_t kFrameMs = 40;

// What the conversion pass was asked to do.
class RecordingPass : public QV::Graphics::IMovieConversionPass {
public:
    void Convert(QV::Graphics::GpuResource* target, QV::Graphics::GpuResource* const planes[4], std::int32_t shader,
                 const float constant[4]) override {
        ++calls;
        output = target;
        lastShader = shader;
        planeCount = 0;
        for (int i = 0; i < 4; ++i) planeCount += planes[i] ? 1 : 0;
        lastConstant = constant[0] + constant[1] + constant[2] + constant[3];
    }
    int calls = 0;
    QV::Graphics::GpuResource* output = nullptr;
    std::int32_t lastShader = 0;
    int planeCount = 0;
    float lastConstant = 0.0f;
};

// A headless device, the clocks on the fake clock, the file layer, an open 1920 x 1080 display with
// vertex pools for 2D drawing, and a registered decoder and conversion pass; all undone afterwards.
class MovieWorld : public ::testing::Test {
protected:
    void SetUp() override {
        FakeClock::ms = 1000000;
        qv_Timer_SetClockSource(&FakeClock::Source());
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
        qv_Time_ResetClocks();
        qv_File_Init();
        qv_2D_Reset();
        qv_GraphicsDevice_ResetState();
        qv_Display_SetBackBufferSize(1920, 1080);
        qv_Display_SetModeSize(1920, 1080);
        qv_Display_SetOpen(true);
        qv_DynamicVertices_SetPools(&pools);
        qv_Movie_RegisterBinkDecoder();
        qv_Graphics_SetMovieConversionPass(&pass);
    }
    void TearDown() override {
        qv_Movie_Reset();
        qv_Graphics_SetMovieConversionPass(nullptr);
        qv_2D_Reset();
        qv_GraphicsDevice_ResetState();
        qv_Time_ResetState();
    }

    // Writes a movie file into the folder and returns its path.
    std::string WriteMovie(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = folder / name;
        qv_test::WriteBytes(path, bytes);
        return path;
    }
    // Moves the clock on by ms and steps the movies once.
    static void Step(std::int32_t ms = kFrameMs) {
        FakeClock::Advance(ms);
        qv_Movie_UpdateAll(nullptr);
    }

    qv_image_test::HeadlessGraphics graphics;
    qv_2d_test::KeepingPools pools;
    RecordingPass pass;
    qv_test::TempFolder folder{"qv_movie"};
};

}  // namespace qv_movie_test
