// engine/effects: the visual effects' own numeric and list-keeping routines that the effects server
// and its particle runtime are built on: emitter measures, mesh emitter surfaces, particle property
// curves and the server's per-frame lists.
//
// qv_EmitterMeasure: the size (volume or area) of an emitter shape, which scales how many particles
// an emitter spawns, and random points spread evenly over a mesh emitter's surface.
//
//   kind  parameters                       measure
//   1     x, y, z                          x * y * z
//   2     outer x0 y0 z0, inner x1 y1 z1   the six slabs between the boxes (m(v) = max(v, 0.00001))
//   3     radii r0, r1                     |4.1886854 r0^3 - 4.1886854 r1^3|  (4.1886854, as the data
//                                          was tuned with it, not 4 pi / 3)
//   4     radii r0, r1                     3.1415927 * (larger^2 - smaller^2)
//   5     a mesh                           the mesh's total area (0 without a mesh)
//   else                                   0
// times the shape's scale.
#pragma once

#include "engine/maths/random/qv_Random.h"

#include <cstdint>
#include <vector>

// A mesh emitter's surface: positions (three floats a vertex), triangles (three vertex indices each)
// and per triangle its area and the cumulative area up to and including it (area below 0: not yet
// computed), with the smallest, largest and total area.
struct qvMeshEmitterSurface {
    std::vector<float> positions;
    std::vector<std::uint32_t> triangles;
    std::vector<float> areas;
    std::vector<float> cumulative;
    float smallest_area = 0.0f;
    float largest_area = 0.0f;
    float total_area = 0.0f;
};

struct qvEmitterShape {
    int kind = 0;
    float params[6] = {};
    const qvMeshEmitterSurface* mesh = nullptr;
    float scale = 1.0f;
};

float qv_Emitter_Measure(const qvEmitterShape& shape);

// Computes and caches a triangle's area (half the length of (C - A) x (B - A)) when not yet known,
// updating the smallest and largest areas; returns it.
float qv_MeshEmitter_TriangleArea(qvMeshEmitterSurface& mesh, std::uint32_t triangle);
// Sizes the area tables and fills every area, the cumulative areas and the total.
void qv_MeshEmitter_PrepareAreas(qvMeshEmitterSurface& mesh);
// A random point on the surface, chosen evenly by area; returns the triangle index. Draws three values
// (the area position, u, v); u + v above 1 reflects both. The mesh must be prepared.
std::uint32_t qv_MeshEmitter_RandomPoint(const qvMeshEmitterSurface& mesh, float out_point[3], QV::Random& generator);

// One draw: steps the generator once, 15-bit output times 1/32767 (both ends reachable).
inline float qv_Effects_Draw(QV::Random& generator) { return static_cast<float>(generator.Next()) * 3.0518509e-5f; }
