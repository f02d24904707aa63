// Bars along polylines: 1,000 strips of 32 points, each with an 8-texel start cap, a 48-texel fill section
// and an 8-texel end cap of a 64 x 16 texture, drawn 16 wide with mitred joins. The engine builds each
// strip's vertices and queues it in the 2D list; cairo strokes the same polylines with mitre joins into a
// 1280 x 720 image. Indicative only: cairo rasterises the strokes as well, the engine leaves that to the
// renderer. The engine's side checks the commands and vertices kept each frame, cairo's its status and that
// the strokes reached the image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"

#ifdef QV_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

constexpr int kStrips = 1000;
constexpr int kPoints = 32;
constexpr float kWidth = 16.0f;

// The same polylines for both sides: gentle zigzags across the screen.
std::vector<std::vector<qvV2>> Lines() {
    std::vector<std::vector<qvV2>> lines(kStrips);
    for (int s = 0; s < kStrips; ++s) {
        for (int i = 0; i < kPoints; ++i) {
            const float x = 20.0f + static_cast<float>(i) * 38.0f;
            const float y = 40.0f + static_cast<float>(s % 640) + 12.0f * std::sin(static_cast<float>(i + s));
            lines[static_cast<std::size_t>(s)].push_back({x, y});
        }
    }
    return lines;
}

// Vertex pools that keep nothing: every range is placed in one reused record.
class CountingPools : public IDynamicVertexPools {
public:
    qvDynamicVertexRange* Place(const qvDynamicVertexDesc& header, const void*, std::uint32_t, std::uint32_t count) override {
        vertices += count;
        m_range.format = header.format;
        m_range.stride = header.stride;
        m_range.count = count;
        return &m_range;
    }
    std::uint64_t vertices = 0;

private:
    qvDynamicVertexRange m_range{};
};

std::size_t EndFrame() {
    std::size_t seen = 0;
    qv2DListIterator it;
    for (qv2DList* list = qv_2D_BeginLists(&it); list; list = qv_2D_AdvanceList(&it)) {
        for (qv2DCommand* c = list->first.load(); c; c = c->next.load()) ++seen;
    }
    return seen;
}

void BM_2DBarStrip_Engine(benchmark::State& state) {
    const auto lines = Lines();
    qv_ImageMaps_Open();
    qv_Display_SetBackBufferSize(1280, 720);
    qv_Display_SetOpen(true);
    qv_2D_Reset();
    CountingPools pools;
    qv_DynamicVertices_SetPools(&pools);
    qvImage* texture = qv_Image_CreateEmpty(64, 16, QV_IMAGE_8888, nullptr);
    for (auto _ : state) {
        pools.vertices = 0;
        for (const auto& line : lines) {
            qv_2D_DrawBarStrip(line.data(), kPoints, kWidth, 0xFFFFFFFFu, 0, texture, 8, 48, 8, 1.0f, 0.0f, nullptr);
        }
        QV_BENCH_CHECK_EQ(EndFrame(), std::size_t{kStrips}, "strips queued");
        // A pair per point and one more at each cap boundary.
        QV_BENCH_CHECK_EQ(pools.vertices, std::uint64_t{kStrips} * (kPoints + 2) * 2, "vertices");
    }
    state.SetItemsProcessed(state.iterations() * kStrips);
    qv_Image_Release(texture);
    qv_DynamicVertices_SetPools(nullptr);
    qv_2D_Reset();
    qv_DisplayState_Reset();
}
BENCHMARK(BM_2DBarStrip_Engine);

#ifdef QV_HAVE_CAIRO
void BM_2DBarStrip_Cairo(benchmark::State& state) {
    const auto lines = Lines();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, kWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 1.0e6);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
    for (auto _ : state) {
        for (const auto& line : lines) {
            cairo_move_to(cr, line[0].x, line[0].y);
            for (int i = 1; i < kPoints; ++i) cairo_line_to(cr, line[static_cast<std::size_t>(i)].x, line[static_cast<std::size_t>(i)].y);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        QV_BENCH_CHECK_EQ(static_cast<int>(cairo_status(cr)), static_cast<int>(CAIRO_STATUS_SUCCESS), "cairo status");
        const unsigned char* pixels = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const auto& first = lines[0][0];
        const unsigned char* at = pixels + static_cast<int>(first.y) * stride + static_cast<int>(first.x + 4.0f) * 4;
        QV_BENCH_CHECK_EQ(static_cast<int>(at[3]), 255, "a stroked pixel");
    }
    state.SetItemsProcessed(state.iterations() * kStrips);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_2DBarStrip_Cairo);
#endif

}  // namespace

BENCHMARK_MAIN();
