// QV::VFXTriangleAreaTable: the per-triangle areas and running totals of the model that an effect emits
// from (an effect whose source is a model given by name), so that a point can be placed on the surface
// with a uniform draw over the total area.
//
// Build (or Reset, on a later change of model) takes the model's render geometry: its positions, its
// normal stream (kept for the holder, not read here) and its triangles (three position indices, a part
// and a flag word each). Every pair starts as (-1, 0): a negative area marks a triangle not computed yet.
// ComputeAreas fills in the missing areas, the smallest and largest area, the total, and each pair's
// running total up to and including its triangle. A triangle that indexes past the positions counts with
// area 0.
//
// The model is not owned: its holder keeps a reference while the table points into its geometry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Model;
struct ModelRenderFace;

struct VFXTriangleArea {
    float area;   // negative: not computed yet
    float total;  // the sum of areas up to and including this triangle
};

struct VFXTriangleAreaTable {
    Model* model = nullptr;
    const qvV3* positions = nullptr;
    std::size_t positionCount = 0;
    const qvV3* extra = nullptr;
    std::size_t extraCount = 0;  // the normals (a model may carry fewer than positions)
    const ModelRenderFace* triangles = nullptr;
    std::unique_ptr<VFXTriangleArea[]> areas;
    float minArea = kQvFloatMax;
    float maxArea = 0.0f;
    float totalArea = 0.0f;
    std::int32_t count = 0;

    // Takes the model's geometry (none for a null model or one without render geometry) and allocates
    // count fresh pairs.
    void Build(Model* new_model);
    // The same, keeping the pairs' memory when the old count is at least the new one.
    void Reset(Model* new_model);
    // Computes every missing area and the totals, minimum and maximum over all triangles.
    void ComputeAreas();

private:
    // The assignments Build and Reset share; the model's triangle count.
    std::int32_t TakeModel(Model* new_model);
    void ClearPairs();
};

}  // namespace QV
