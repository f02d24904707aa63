/*
 * Samples a spline at equal parameter steps and hands the points to the debug line list as
 * separate segments, from a temporary buffer released before returning.
 */
#include "engine/graphics/render/qv_SplineDebugDraw.h"

#include <cmath>
#include <cstdint>

#include "engine/graphics/render/qv_DebugLines.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/system/memory/qv_Memory.h"

int qv_Spline_DrawDebug(QV::RenderContext* context, const QV::Spline* spline) {
    if (!spline) return 0;
    const float samples = std::floor(spline->debug_sample_density * spline->total_length + 0.5f);
    // Written negated so that NaN is rejected too. Density 2 and length 3.2 give floor(6.9) = 6
    // segments, hence 12 vertices.
    if (!(samples >= 1.0f)) return 0;
    const auto n = static_cast<std::uint32_t>(samples);
    const std::uint32_t vertices = n * 2;
    // Each interior point ends one line and starts the next.
    // The temporary stack when it exists (the engine runs), else the heap.
    const int stack = qv_MemStack_GetTempIndex();
    const std::size_t bytes = sizeof(qvV3) * vertices;
    auto* points = static_cast<qvV3*>(stack ? qv_MemStack_Alloc(stack, bytes, 0) : qv_Mem_Alloc(bytes, 0));
    if (!points) return kQvDebugLinesNoVertexSpace;
    const float step = 1.0f / static_cast<float>(n);
    float u = 0.0f;
    qvV3 previous{};
    qv_Spline_PositionAt(&previous, spline, u);
    for (std::uint32_t i = 0; i < n; ++i) {
        u += step;
        qvV3 next{};
        // Repeatedly adding step gathers rounding error, so the last sample uses exactly 1 to end
        // on the spline's end.
        qv_Spline_PositionAt(&next, spline, i + 1 == n ? 1.0f : u);
        points[i * 2] = previous;
        points[i * 2 + 1] = next;
        previous = next;
    }
    const int result = qv_Debug_DrawLineList(context, points, vertices, spline->colour);
    // The same stack index that chose the allocator chooses the matching free.
    if (stack) {
        qv_MemStack_Free(points);
    } else {
        qv_Mem_Free(points);
    }
    return result;
}
