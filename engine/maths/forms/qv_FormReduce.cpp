// Form reductions: a polyhedral form's least point dropped, and its shrunk rounded copy.
#include "engine/maths/forms/qv_FormReduce.h"

#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/hull/qv_HullReduce.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

#include <vector>

namespace {

// Serves as the copy's rounding, the inset of its bounds and the cap on each point's move. They
// belong together: points kept this far inside the source's bounds stay within them once the
// rounding is added.
constexpr float kShrinkRounding = 0.15f;

}  // namespace

int qv_Hull_RemoveLeastPoint(qvForm* form) {
    QV_ASSERT_MSG(form, "qv_Hull_RemoveLeastPoint needs its form");
    qvFormPoly& poly = form->poly;
    const int n = poly.num_points;
    // Four points are the fewest that can enclose a volume, so a form with four has none to give
    // up.
    if (n <= 4) return QV_HULL_TOO_FEW_POINTS;
    std::vector<std::vector<int>> neighbours(static_cast<std::size_t>(n));
    for (int e = 0; e < poly.num_edges; ++e) {
        const qvHullEdge& edge = poly.edges[e];
        // Edges that refer past the current points are ignored, which keeps the neighbour lists in
        // range.
        if (edge.a >= n || edge.b >= n) continue;
        neighbours[edge.a].push_back(edge.b);
        neighbours[edge.b].push_back(edge.a);
    }
    int least = 0;
    float leastMeasure = 0.0f;
    std::vector<qvV3> vectors;
    for (int i = 0; i < n; ++i) {
        vectors.clear();
        for (int j : neighbours[static_cast<std::size_t>(i)]) {
            qvV3 d;
            qv_V3_SubTo(&d, poly.points[j], poly.points[i]);
            vectors.push_back(d);
        }
        const float measure = qv_Points_SpanVolume(vectors.data(), static_cast<int>(vectors.size()));
        // Point 0 seeds the minimum, and the strict comparison keeps the first of equal measures.
        if (i == 0 || measure < leastMeasure) {
            least = i;
            leastMeasure = measure;
        }
    }
    // Must follow the measuring, which reads points through the old edges. From here until the
    // rebuild below, edges and planes still describe the old hull, and the last point has a new
    // index.
    poly.points[least] = poly.points[n - 1];
    poly.num_points = static_cast<std::int16_t>(n - 1);
    const qvHullCapacity capacity = {poly.capacity.edges, poly.capacity.planes};
    const bool rounded = form->type == QV_FORM_ROUNDED_POLYHEDRON;
    return qv_Hull_BuildInto(&poly, capacity, rounded ? poly.edge_data : nullptr, qv_Form_GetHullTolerance());
}

qvForm* qv_Form_CreateShrunkRounded(const qvForm* source) {
    if (!source || source->type != QV_FORM_POLYHEDRON) return nullptr;
    const qvPolyhedron& hull = source->poly;
    qvForm* form = qv_Form_New(QV_FORM_ROUNDED_POLYHEDRON, static_cast<int>(hull.num_points), 0, 0);
    if (!form) return nullptr;
    form->poly.rounding = kShrinkRounding;
    qvBox inner = hull.bounds;
    const float* lo = &hull.bounds.min.x;
    const float* hi = &hull.bounds.max.x;
    float* innerLo = &inner.min.x;
    float* innerHi = &inner.max.x;
    for (int k = 0; k < 3; ++k) {
        innerLo[k] = lo[k] + kShrinkRounding;
        innerHi[k] = hi[k] - kShrinkRounding;
        // An axis thinner than 0.3 would turn the inset range inside out, so it collapses to its
        // middle: 0 to 0.2 becomes 0.1 for both ends.
        if (innerLo[k] > innerHi[k]) innerLo[k] = innerHi[k] = 0.5f * (lo[k] + hi[k]);
    }
    for (int i = 0; i < hull.num_points; ++i) {
        const qvV3& p = hull.points[i];
        qvV3 normal = {0, 0, 0};
        for (int f = 0; f < hull.num_planes; ++f) {
            const qvPlane& plane = hull.planes[f];
            // Sums the normals of the faces the point lies on, within 0.0001. If none qualifies or
            // they cancel out, the point is not pushed and only the clamp below can move it.
            if (qv_V3_Dot(plane.n, p) - plane.d > -1e-4f) qv_V3_Add(&normal, plane.n);
        }
        const float length = qv_V3_Length(normal);
        qvV3 moved = p;
        if (length > 0.0f) {
            qv_V3_Scale(&normal, 1.0f / length);
            float inward = 0.0f;
            for (int f = 0; f < hull.num_planes; ++f) {
                const qvPlane& plane = hull.planes[f];
                const float distance = qv_V3_Dot(plane.n, p) - plane.d;
                const float along = qv_V3_Dot(plane.n, normal);
                if (distance > -1e-4f && along > 0.0f) {
                    // A step against the mean normal moves away from a face by only its share
                    // `along`. At a cube corner that share is 0.577, so 0.15 / 0.577 ≈ 0.26 is
                    // needed; the cap cuts it to 0.15, about 0.087 per axis, and for an
                    // axis-aligned cube the clamp to the inset bounds supplies the rest.
                    const float needed = (distance + kShrinkRounding) / along;
                    if (needed > inward) inward = needed;
                }
            }
            if (inward > kShrinkRounding) inward = kShrinkRounding;
            qv_V3_AddScaled(&moved, normal, -inward);
        }
        float* m = &moved.x;
        for (int k = 0; k < 3; ++k) {
            if (m[k] < innerLo[k]) m[k] = innerLo[k];
            if (m[k] > innerHi[k]) m[k] = innerHi[k];
        }
        form->poly.points[i] = moved;
    }
    return form;
}
