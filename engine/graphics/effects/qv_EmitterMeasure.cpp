// Emitter measures and mesh emitter surfaces.
#include "engine/graphics/effects/qv_EmitterMeasure.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps a zero or negative extent from wiping out a whole slab product.
inline float Floor5(float v) { return v > 0.00001f ? v : 0.00001f; }

// The slabs nest without overlapping: x uses the inner y and z, z the inner y and outer x, y the
// outer x and z. Outer 4, 4, 4 with inner 2, 2, 2 gives 16 + 64 + 32 = 112.
float BoxSlabs(const float* p) {
    const float x0 = p[0], y0 = p[1], z0 = p[2], x1 = p[3], y1 = p[4], z1 = p[5];
    return 2.0f * std::fabs(x0 - x1) * Floor5(y1) * Floor5(z1) + 2.0f * std::fabs(y1 - y0) * Floor5(x0) * Floor5(z0) +
           2.0f * std::fabs(z0 - z1) * Floor5(y1) * Floor5(x0);
}

// Returns a pointer to the corner's three floats inside `positions`, valid until that vector
// changes. Neither index is range-checked.
const float* Corner(const qvMeshEmitterSurface& mesh, std::uint32_t triangle, int corner) {
    return &mesh.positions[3 * static_cast<std::size_t>(mesh.triangles[3 * static_cast<std::size_t>(triangle) + corner])];
}

}  // namespace

float qv_Emitter_Measure(const qvEmitterShape& shape) {
    const float* p = shape.params;
    float measure = 0.0f;
    switch (shape.kind) {
        case 1: measure = p[0] * p[1] * p[2]; break;
        case 2: measure = BoxSlabs(p); break;
        // The absolute value makes the order of the two radii irrelevant, as max and min do for
        // kind 4.
        case 3: measure = std::fabs(4.1886854f * p[0] * p[0] * p[0] - 4.1886854f * p[1] * p[1] * p[1]); break;
        case 4: {
            const float larger = std::max(p[0], p[1]);
            const float smaller = std::min(p[0], p[1]);
            measure = 3.1415927f * (larger * larger - smaller * smaller);
            break;
        }
        // Reads the stored total, so the mesh must have been through qv_MeshEmitter_PrepareAreas
        // first.
        case 5: measure = shape.mesh ? shape.mesh->total_area : 0.0f; break;
        default: break;
    }
    return measure * shape.scale;
}

float qv_MeshEmitter_TriangleArea(qvMeshEmitterSurface& mesh, std::uint32_t triangle) {
    float& area = mesh.areas[triangle];
    // Zero counts as known, so a degenerate triangle is not worked out again.
    if (area >= 0.0f) return area;
    const float* a = Corner(mesh, triangle, 0);
    const float* b = Corner(mesh, triangle, 1);
    const float* c = Corner(mesh, triangle, 2);
    const float ca[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float ba[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float cross[3] = {ca[1] * ba[2] - ca[2] * ba[1], ca[2] * ba[0] - ca[0] * ba[2], ca[0] * ba[1] - ca[1] * ba[0]};
    area = 0.5f * std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    // Both extremes at zero stand for "no area recorded yet"; without this case the smallest would
    // stay at 0.
    const bool first = mesh.smallest_area == 0.0f && mesh.largest_area == 0.0f;
    mesh.smallest_area = first ? area : std::min(mesh.smallest_area, area);
    mesh.largest_area = first ? area : std::max(mesh.largest_area, area);
    return area;
}

void qv_MeshEmitter_PrepareAreas(qvMeshEmitterSurface& mesh) {
    const std::size_t count = mesh.triangles.size() / 3;
    // The -1 marks every area as unknown, so a second call recomputes them after the mesh has
    // changed.
    mesh.areas.assign(count, -1.0f);
    mesh.cumulative.assign(count, 0.0f);
    mesh.smallest_area = mesh.largest_area = 0.0f;
    float total = 0.0f;
    for (std::size_t t = 0; t < count; ++t) {
        total += qv_MeshEmitter_TriangleArea(mesh, static_cast<std::uint32_t>(t));
        // Areas 2, 1 and 3 give 2, 3 and 6; the values never fall, which the search in
        // qv_MeshEmitter_RandomPoint depends on.
        mesh.cumulative[t] = total;
    }
    mesh.total_area = total;
}

std::uint32_t qv_MeshEmitter_RandomPoint(const qvMeshEmitterSurface& mesh, float out_point[3], QV::Random& generator) {
    const std::size_t count = mesh.cumulative.size();
    // An empty surface gives the origin and index 0 without drawing from the generator.
    if (count == 0) {
        out_point[0] = out_point[1] = out_point[2] = 0.0f;
        return 0;
    }
    const float target = qv_Effects_Draw(generator) * mesh.total_area;
    // Finds the first triangle whose cumulative area reaches the target: with 2, 3, 6 and a target
    // of 2.4 that is triangle 1. The search stops at the last triangle at the latest, so rounding
    // cannot push it past the end.
    std::size_t t = 0;
    // Four at a time while four remain, then one at a time.
    while (t + 4 <= count && mesh.cumulative[t + 3] < target) t += 4;
    while (t + 1 < count && mesh.cumulative[t] < target) ++t;
    float u = qv_Effects_Draw(generator);
    float v = qv_Effects_Draw(generator);
    // u and v cover a parallelogram; folding its far half back keeps the spread even and the point
    // inside the triangle. For example, 0.8 and 0.6 become 0.2 and 0.4.
    if (u + v > 1.0f) {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    const auto triangle = static_cast<std::uint32_t>(t);
    const float* a = Corner(mesh, triangle, 0);
    const float* b = Corner(mesh, triangle, 1);
    const float* c = Corner(mesh, triangle, 2);
    for (int k = 0; k < 3; ++k) out_point[k] = a[k] + (b[k] - a[k]) * u + (c[k] - a[k]) * v;
    return triangle;
}
