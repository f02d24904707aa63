// Volumes, centres, intervals along a direction and nearest features of collision forms and shapes.
#include "engine/maths/forms/qv_FormMeasure.h"

#include <cmath>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

namespace {

// The error code for kinds a query does not serve.
constexpr int kQvFormUnsupported = 69;

// One face's pyramid from point 0: its volume and (when wanted) the area-weighted centroid of the face.
// skip_through_apex leaves out faces through point 0, as the volume does.
//
// Depths below the face are measured from the face's own vertex (the point farthest along its normal)
// by differences of points, never against the plane's d: at large coordinates n·p − d loses to rounding
// the very digits that tell a face vertex from its neighbours.
float qv_FormMeasure_Pyramid(const qvPolyhedron& hull, int face, float* values, bool skip_through_apex,
                             qvV3* face_centroid, float* face_area) {
    const qvV3& normal = hull.planes[face].n;
    const int n = hull.num_points;
    const qvV3& origin = hull.points[0];
    // Finds the vertex farthest along the normal, starting from point 0 at height 0. If nothing is
    // higher, point 0 itself lies on the face and start stays 0.
    int start = 0;
    float highest = 0.0f;
    for (int i = 1; i < n; ++i) {
        const qvV3& p = hull.points[i];
        const float height = qv_V3_Dot(normal, {p.x - origin.x, p.y - origin.y, p.z - origin.z});
        if (height > highest) {
            highest = height;
            start = i;
        }
    }
    const qvV3& top = hull.points[start];
    for (int i = 0; i < n; ++i) {
        const qvV3& p = hull.points[i];
        // The depth is zero or close to it for the face's own corners, which is what guides the
        // walk below. values[0] doubles as the height of the pyramid over point 0.
        values[i] = qv_V3_Dot(normal, {top.x - p.x, top.y - p.y, top.z - p.z});
    }
    *face_area = 0.0f;
    *face_centroid = {0.0f, 0.0f, 0.0f};
    if (skip_through_apex && values[0] < 1e-5f) {
        return 0.0f;
    }
    const qvV3& s = hull.points[start];
    int previous = start;
    int current = qv_Poly_NextFaceVertex(hull, values, start, -1);
    float area = 0.0f;
    qvV3 weighted = {0.0f, 0.0f, 0.0f};
    // Fans the face into triangles from s. Index 0 ends the fan, whether it stands for point 0 or
    // for no edge leading on; a face through point 0 has almost no height, so what the fan leaves
    // out hardly weighs. The step count stops a walk that does not return to its start.
    for (int step = 0; step < n && current != start && current != 0; ++step) {
        const int next = qv_Poly_NextFaceVertex(hull, values, current, previous);
        if (next == start || next == 0) {
            break;
        }
        const qvV3& a = hull.points[current];
        const qvV3& b = hull.points[next];
        const float triangle =
            0.5f * qv_V3_Length(qv_V3_CrossOf({a.x - s.x, a.y - s.y, a.z - s.z}, {b.x - s.x, b.y - s.y, b.z - s.z}));
        area += triangle;
        const qvV3 centroid = {(s.x + a.x + b.x) / 3.0f, (s.y + a.y + b.y) / 3.0f, (s.z + a.z + b.z) / 3.0f};
        // Weighted by area, so that a thin sliver of the fan has little say in the face's
        // centroid.
        qv_V3_AddScaled(&weighted, centroid, triangle);
        previous = current;
        current = next;
    }
    *face_area = area;
    if (area > 0.0f) {
        qv_V3_ScaleTo(face_centroid, weighted, 1.0f / area);
    }
    return std::fabs(values[0]) * area / 3.0f;
}

// Working values for the face walks: on the stack for ordinary hulls, else from scratch memory.
struct qvFormMeasureValues {
    // values may point into this array, so a copied object would still point into the old one; the
    // object has to stay where it was made. heap is declared before values because members are
    // initialised in that order and values reads heap.Data().
    float local[kQvMaxFaceLoop];
    QV::CScratchBuffer heap;
    float* values;
    explicit qvFormMeasureValues(int n)
        : heap(n > kQvMaxFaceLoop ? sizeof(float) * static_cast<std::size_t>(n) : 0),
          values(n > kQvMaxFaceLoop ? static_cast<float*>(heap.Data()) : local) {}
};

void qv_FormMeasure_ReportVolume() {
    qv_SetErrorLocation(kQvShapesSourceFile, __LINE__);
    qv_FatalError("Shape volume", "Unknown shape");
}

float qv_FormMeasure_Extent(const qvBox& box, int axis) {
    return qv_V3_Component(box.max, axis) - qv_V3_Component(box.min, axis);
}

float qv_FormMeasure_BoxVolume(const qvBox& box) {
    return qv_FormMeasure_Extent(box, 0) * qv_FormMeasure_Extent(box, 1) * qv_FormMeasure_Extent(box, 2);
}

// Four thirds of pi times r cubed: r = 1 gives about 4.18879.
float qv_FormMeasure_SphereVolume(float r) { return r * 12.566371f * r * r * 0.33333334f; }

}  // namespace

// ---- Volumes and centres --------------------------------------------------------------------------

float qv_Poly_Volume(const qvPolyhedron& hull) {
    if (hull.num_planes <= 0 || hull.num_points <= 0) {
        return 0.0f;
    }
    qvFormMeasureValues work(hull.num_points);
    // Cuts the hull into pyramids with point 0 as their common apex. In a unit cube three faces
    // touch that corner and drop out; the other three have height 1 and area 1 and add 1/3 each,
    // which makes 1. Each pyramid counts as positive, which is right for a convex hull.
    float volume = 0.0f;
    for (int f = 0; f < hull.num_planes; ++f) {
        qvV3 centroid;
        float area;
        volume += qv_FormMeasure_Pyramid(hull, f, work.values, true, &centroid, &area);
    }
    return volume;
}

float qv_Form_Volume(const qvForm& form) {
    switch (form.type) {
        case QV_FORM_ALIGNED_CUBOID:
        case QV_FORM_CRUSHABLE_CUBOID:
            return qv_FormMeasure_BoxVolume(form.poly.bounds);
        case QV_FORM_POLYHEDRON:
        case QV_FORM_ROUNDED_POLYHEDRON:
            // Measured from the points alone: the rounding of a rounded polyhedron adds nothing
            // here.
            return qv_Poly_Volume(form.poly);
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
            // With no volume these kinds have no weight in the average that qv_Shape_Centre takes.
            return 0.0f;
        case QV_FORM_SPHERE:
            return qv_FormMeasure_SphereVolume(form.sphere.radius);
        case QV_FORM_TICTAC: {
            // The length below runs between the end centres, not from tip to tip. With r = 1 and
            // centres 2 apart the cylinder gives 6.283 and the ends 4.189, about 10.47 together.
            const float r = form.tictac.radius;
            const float length = qv_V3_Distance(form.tictac.end0, form.tictac.end1);
            // The cylinder between the end centres (π·r²·L) and the two half-spheres of the ends. Counting
            // the cylinder twice (2·π·r²·L) would make every capsule's mass and inertia too large.
            return length * (r * 3.1415927f * r) + qv_FormMeasure_SphereVolume(r);
        }
        case QV_FORM_CUBOID:
            return qv_FormMeasure_BoxVolume(form.cuboid.local_box);
        default:
            qv_FormMeasure_ReportVolume();
            return 0.0f;
    }
}

float qv_Shape_Volume(const qvShape* shape) {
    if (shape == nullptr) {
        return 0.0f;
    }
    float volume = 0.0f;
    for (const qvForm* form = shape->forms; form != nullptr; form = form->next) {
        volume += qv_Form_Volume(*form);
    }
    // Where forms overlap, the shared space is counted for each of them, so the sum can exceed
    // what the shape could fill. Two unit cubes in the same place add up to 2 and are cut back to
    // 1 by their bounds. The shape's bounds have to be current for this.
    const float limit = qv_FormMeasure_BoxVolume(shape->bounds);
    return volume < limit ? volume : limit;
}

void qv_Form_Centre(qvV3* out, const qvForm& form) {
    if (form.type == QV_FORM_POLYHEDRON || form.type == QV_FORM_ROUNDED_POLYHEDRON) {
        const qvPolyhedron& hull = form.poly;
        qvFormMeasureValues work(hull.num_points);
        const qvV3& apex = hull.points[0];
        qvV3 sum = {0.0f, 0.0f, 0.0f};
        float total = 0.0f;
        for (int f = 0; f < hull.num_planes; ++f) {
            qvV3 face_centroid;
            float area;
            // Faces through point 0 are not skipped here; their near-zero volume gives them almost
            // no say in the average.
            const float volume = qv_FormMeasure_Pyramid(hull, f, work.values, false, &face_centroid, &area);
            if (area > 0.0f) {
                // The centroid of a pyramid lies three quarters of the way from its apex to the
                // centroid of its base: an apex at z = 0 and a base at z = 4 give z = 3.
                const qvV3 centroid = {0.25f * apex.x + 0.75f * face_centroid.x, 0.25f * apex.y + 0.75f * face_centroid.y,
                                       0.25f * apex.z + 0.75f * face_centroid.z};
                qv_V3_AddScaled(&sum, centroid, volume);
                total += volume;
            }
        }
        if (total != 0.0f) {
            qv_V3_ScaleTo(out, sum, 1.0f / total);
            return;
        }
        // A flat hull has no volume to weigh: the centre of its bounds, below.
    }
    // Kinds other than hulls come straight here and take the middle of their bounds. A form
    // without bounds gets the origin.
    const qvBox* bounds = form.Bounds();
    if (bounds == nullptr) {
        *out = {0.0f, 0.0f, 0.0f};
        return;
    }
    qv_V3_Lerp(out, bounds->min, bounds->max, 0.5f);
}

void qv_Shape_Centre(qvV3* out, const qvShape& shape) {
    // The mean of the forms' centres, weighted by volume: volume 1 at x = 0 and volume 3 at x = 4
    // give x = 3. Unlike the total in qv_Shape_Volume, the weights are not limited by the bounds,
    // so overlapping forms each count in full.
    qvV3 sum = {0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    for (const qvForm* form = shape.forms; form != nullptr; form = form->next) {
        const float volume = qv_Form_Volume(*form);
        qvV3 centre;
        qv_Form_Centre(&centre, *form);
        qv_V3_AddScaled(&sum, centre, volume);
        total += volume;
    }
    if (total != 0.0f) {
        qv_V3_ScaleTo(out, sum, 1.0f / total);
        return;
    }
    // Nothing with volume (flat forms only): the middle of the shape's bounds.
    qv_V3_Lerp(out, shape.bounds.min, shape.bounds.max, 0.5f);
}

// ---- Intervals and features ----------------------------------------------------------------------------

void qv_Form_ExtentAlong(float* min, float* max, const qvV3& dir, const qvForm& form) {
    QV_ASSERT_MSG(min && max, "qv_Form_ExtentAlong needs its min and max");
    *min = kQvFloatMax;
    *max = -kQvFloatMax;
    // Hulls are measured point by point, which gives a tighter interval than their bounds would.
    // The rounding is added as a distance at both ends, so dir must have unit length for it to
    // fit.
    if (form.type == QV_FORM_POLYHEDRON || form.type == QV_FORM_ROUNDED_POLYHEDRON) {
        const qvPolyhedron& hull = form.poly;
        for (int i = 0; i < hull.num_points; ++i) {
            const float v = qv_V3_Dot(dir, hull.points[i]);
            *min = v < *min ? v : *min;
            *max = v > *max ? v : *max;
        }
        *min -= form.poly.rounding;
        *max += form.poly.rounding;
        return;
    }
    const qvBox* bounds = form.Bounds();
    // Without bounds the interval stays inverted, min at the largest float and max at its
    // negative, which changes nothing when qv_Shape_ExtentAlong merges it.
    if (bounds == nullptr) {
        return;
    }
    // Starts at the min corner and lets each axis push one end outwards, which saves visiting
    // eight corners. For dir (1, -1, 0) and a box from the origin to (2, 3, 1), x adds 2 to hi and
    // y adds -3 to lo, so the interval is -3 to 2.
    const float c = qv_V3_Dot(dir, bounds->min);
    float lo = c, hi = c;
    for (int axis = 0; axis < 3; ++axis) {
        const float part = qv_V3_Component(dir, axis) * qv_FormMeasure_Extent(*bounds, axis);
        if (part < 0.0f) {
            lo += part;
        } else {
            hi += part;
        }
    }
    *min = lo;
    *max = hi;
}

void qv_Shape_ExtentAlong(float* min, float* max, const qvShape& shape, const qvV3& dir) {
    QV_ASSERT_MSG(min && max, "qv_Shape_ExtentAlong needs its min and max");
    *min = kQvFloatMax;
    *max = -kQvFloatMax;
    // Joins the forms' intervals into one that covers them, gaps included. A shape without forms
    // returns min above max.
    for (const qvForm* form = shape.forms; form != nullptr; form = form->next) {
        float lo, hi;
        qv_Form_ExtentAlong(&lo, &hi, dir, *form);
        *min = lo < *min ? lo : *min;
        *max = hi > *max ? hi : *max;
    }
}

int qv_Form_NearestFeature(int* edge, int* face1, int* face2, const qvForm& form, const qvV3& p) {
    QV_ASSERT_MSG(edge && face1 && face2, "qv_Form_NearestFeature needs its edge and face1 and face2");
    if (form.type == QV_FORM_ALIGNED_CUBOID) {
        const qvPolyhedron& box = form.poly;
        *face1 = -1;
        *face2 = -1;
        // On a box the answer is an edge alone, which is why both faces are set to -1. best stays
        // -1 until an edge is found that p lies beside.
        int best = -1;
        float best_distance = kQvFloatMax;
        for (int e = 0; e < 12; ++e) {
            const qvV3& a = box.points[qv_BoxEdges[e].a];
            const qvV3& b = box.points[qv_BoxEdges[e].b];
            const qvV3 ba = {a.x - b.x, a.y - b.y, a.z - b.z};
            // Where p falls along the edge: 0 at b, 1 at a, 0.5 halfway between.
            const float t = qv_V3_Dot({p.x - b.x, p.y - b.y, p.z - b.z}, ba) / qv_V3_Dot(ba, ba);
            // Edges that p does not lie beside are passed over, with a slack of a thousandth of
            // the length at each end. Because the test is negated, it also skips the NaN that a
            // zero-length edge gives from 0/0.
            if (!(t >= -0.001f && t <= 1.001f)) {
                continue;
            }
            qvV3 on_edge;
            qv_V3_AddScaledTo(&on_edge, b, ba, t);
            const float distance = qv_V3_DistanceSquared(on_edge, p);
            if (distance < best_distance) {
                best_distance = distance;
                best = e;
            }
        }
        *edge = best < 0 ? 0 : best;
        return best < 0 ? QV_ERR_INVALID_PARAMETER : 0;
    }
    if (form.type != QV_FORM_POLYHEDRON && form.type != QV_FORM_ROUNDED_POLYHEDRON) {
        // Returned before edge, face1 and face2 are written, so the caller has to check the result
        // before using them.
        return kQvFormUnsupported;
    }
    const qvPolyhedron& hull = form.poly;
    int best = -1, second = -1;
    float best_value = -kQvFloatMax, second_value = -kQvFloatMax;
    // One pass keeps the two faces with the greatest signed distance, the old best moving down to
    // second when it is beaten. Distances -3, -1, -2 make face 0 best, then face 1 best with 0
    // second, then face 2 second.
    for (int f = 0; f < hull.num_planes; ++f) {
        const float v = qv_Plane_SignedDistance(hull.planes[f], p);
        if (best < 0 || v > best_value) {
            second = best;
            second_value = best_value;
            best = f;
            best_value = v;
        } else if (second < 0 || v > second_value) {
            second = f;
            second_value = v;
        }
    }
    int best_edge = -1;
    float best_sum = -kQvFloatMax;
    if (second >= 0) {
        for (int e = 0; e < hull.num_edges; ++e) {
            qvV3 mid;
            qv_V3_Lerp(&mid, hull.points[hull.edges[e].a], hull.points[hull.edges[e].b], 0.5f);
            // An edge shared by both faces has its midpoint on both planes and sums to about 0,
            // while the other edges of a convex hull lie below at least one of the planes and sum
            // to less. If the two faces do not meet, the edge with the least combined depth wins.
            const float sum =
                qv_Plane_SignedDistance(hull.planes[best], mid) + qv_Plane_SignedDistance(hull.planes[second], mid);
            if (best_edge < 0 || sum > best_sum) {
                best_sum = sum;
                best_edge = e;
            }
        }
    }
    // A hull with fewer than two planes or with no edges ends here. The zeros written look like
    // ordinary indices, so the return value is what tells failure apart.
    if (best_edge < 0) {
        *edge = 0;
        *face1 = 0;
        *face2 = 0;
        return QV_ERR_INVALID_PARAMETER;
    }
    *edge = best_edge;
    *face1 = best;
    *face2 = second;
    return 0;
}
