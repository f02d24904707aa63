/*
 * Prepares a model's triangles for picking by area. Build and Reset point the table into the
 * model's geometry without copying it and mark the pairs as missing. ComputeAreas must follow
 * before areas or totals are read.
 */
#include "engine/graphics/effects/qv_VFXTriangleAreas.h"

#include <algorithm>

#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Vector.h"

namespace QV {

std::int32_t VFXTriangleAreaTable::TakeModel(Model* new_model) {
    model = new_model;
    const ModelGeometry* geometry = new_model ? new_model->geometry : nullptr;
    positions = geometry ? geometry->positions.data() : nullptr;
    positionCount = geometry ? geometry->positions.size() : 0;
    extra = geometry ? geometry->normals.data() : nullptr;
    extraCount = geometry ? geometry->normals.size() : 0;
    triangles = geometry ? geometry->faces.data() : nullptr;
    minArea = kQvFloatMax;
    maxArea = 0.0f;
    totalArea = 0.0f;
    return geometry ? static_cast<std::int32_t>(geometry->faces.size()) : 0;
}

void VFXTriangleAreaTable::ClearPairs() {
    std::fill(areas.get(), areas.get() + count, VFXTriangleArea{-1.0f, 0.0f});
}

void VFXTriangleAreaTable::Build(Model* new_model) {
    count = TakeModel(new_model);
    areas = std::make_unique<VFXTriangleArea[]>(static_cast<std::size_t>(count));
    ClearPairs();
}

void VFXTriangleAreaTable::Reset(Model* new_model) {
    const std::int32_t old_count = count;
    count = TakeModel(new_model);
    // Only the last count is remembered: going from 100 triangles to 60 keeps the block, and going
    // back to 100 allocates again.
    if (old_count < count || !areas) areas = std::make_unique<VFXTriangleArea[]>(static_cast<std::size_t>(count));
    ClearPairs();
}

void VFXTriangleAreaTable::ComputeAreas() {
    minArea = kQvFloatMax;
    maxArea = 0.0f;
    totalArea = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        VFXTriangleArea& pair = areas[static_cast<std::size_t>(i)];
        // Areas from an earlier call are kept, while the totals are summed afresh.
        if (pair.area < 0.0f) {
            const std::uint32_t* corner = triangles[i].vertices;
            if (corner[0] < positionCount && corner[1] < positionCount && corner[2] < positionCount) {
                const qvV3& a = positions[corner[0]];
                const qvV3& b = positions[corner[1]];
                const qvV3& c = positions[corner[2]];
                const qvV3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z};
                const qvV3 e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
                // Half the cross product's length is the area: perpendicular edges of 3 and 4 give
                // 12 / 2 = 6.
                pair.area = 0.5f * qv_V3_Length(qv_V3_CrossOf(e1, e2));
            } else {
                pair.area = 0.0f;
            }
        }
        minArea = std::min(minArea, pair.area);
        maxArea = std::max(maxArea, pair.area);
        totalArea += pair.area;
        // Areas 2, 0 and 3 give totals 2, 2 and 5. The totals never decrease, and a triangle
        // without area adds no range of its own.
        pair.total = totalArea;
    }
}

}  // namespace QV
