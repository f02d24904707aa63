// Walks around the faces of a hull, and the merging of nearly parallel faces.
#include <cmath>

#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

namespace {

// Most constraint planes a moved point meets.
constexpr int kQvFacesMaxConstraints = 3;

// The point where three planes meet, by Cramer's rule; false when they share a direction.
bool qv_FormFaces_ThreePlanes(qvV3* out, const qvPlane* planes) {
    // Solves n·x = d for the three planes at once. The planes x = 1, y = 2 and z = 3 give det = 1
    // and the point (1, 2, 3). The normals need not have unit length, but det scales with them,
    // which shifts the test below.
    const qvV3& a = planes[0].n;
    const qvV3& b = planes[1].n;
    const qvV3& c = planes[2].n;
    const float det = qv_Det3(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
    if (std::fabs(det) < kQvEpsilonSquared) {
        return false;
    }
    const float da = planes[0].d, db = planes[1].d, dc = planes[2].d;
    *out = {qv_Det3(da, a.y, a.z, db, b.y, b.z, dc, c.y, c.z) / det,
            qv_Det3(a.x, da, a.z, b.x, db, b.z, c.x, dc, c.z) / det,
            qv_Det3(a.x, a.y, da, b.x, b.y, db, c.x, c.y, dc) / det};
    return true;
}

// The pair of faces whose normals agree best above c1; false when none does. *best_dot gets their dot.
bool qv_FormFaces_ClosestPair(const qvPolyhedron& hull, float c1, int* fi, int* fj, float* best_dot) {
    // m starts at the threshold and rises, so a pair has to beat both c1 and the best pair so far;
    // on a tie the earlier pair stays. When no pair qualifies, *best_dot is c1 itself and both
    // indices are -1.
    float m = c1;
    *fi = -1;
    *fj = -1;
    for (int i = 0; i < hull.num_planes; ++i) {
        for (int j = i + 1; j < hull.num_planes; ++j) {
            const float dot = qv_V3_Dot(hull.planes[i].n, hull.planes[j].n);
            if (dot > m) {
                m = dot;
                *fi = i;
                *fj = j;
            }
        }
    }
    *best_dot = m;
    return *fi >= 0;
}

// Moves point v onto the merged plane, keeping it on the steep faces around it (up to three planes in
// all); faces i and j are the pair being merged.
void qv_FormFaces_MovePoint(qvPolyhedron& hull, int v, const qvPlane& merged, int fi, int fj, float m, float c2,
                            int* nearest, float* distance) {
    // A copy, not a reference, because the projection at the end writes hull.points[v] while it
    // takes p as its input.
    const qvV3 p = hull.points[v];
    int degree = 0;
    // At a corner of a closed hull as many faces meet as edges, so the edge count says how many of
    // the nearest planes belong to the point. The cap by num_planes makes sure that the selection
    // below finds an untaken plane each time.
    for (int e = 0; e < hull.num_edges; ++e) {
        degree += (hull.edges[e].a == v || hull.edges[e].b == v) ? 1 : 0;
    }
    degree = degree < hull.num_planes ? degree : hull.num_planes;
    // The degree faces nearest the point, nearest first (a selection over the planes).
    for (int f = 0; f < hull.num_planes; ++f) {
        distance[f] = std::fabs(qv_Plane_SignedDistance(hull.planes[f], p));
    }
    for (int k = 0; k < degree; ++k) {
        int pick = -1;
        for (int f = 0; f < hull.num_planes; ++f) {
            bool taken = false;
            for (int q = 0; q < k; ++q) {
                taken = taken || nearest[q] == f;
            }
            if (!taken && (pick < 0 || distance[f] < distance[pick])) {
                pick = f;
            }
        }
        nearest[k] = pick;
    }
    qvPlane constraints[kQvFacesMaxConstraints] = {merged};
    int count = 1;
    for (int k = 0; k < degree && count < kQvFacesMaxConstraints; ++k) {
        const int f = nearest[k];
        if (f == fi || f == fj) {
            continue;
        }
        // A face holds the point when it is neither nearly parallel nor nearly opposed to the
        // merged plane, so that the two meet in a clear line. Triangles are passed over: three
        // points stay flat wherever one of them goes, while a face with four or more would bend if
        // a corner left its plane.
        const float along = qv_V3_Dot(merged.n, hull.planes[f].n);
        if (along > -m && along < c2 && qv_Poly_FaceVertexCount(hull, f) > 3) {
            constraints[count++] = hull.planes[f];
        }
    }
    if (count == 2) {
        // One steep face leaves a line to slide along. The third plane is perpendicular to that
        // line and goes through p, which picks the point of the line nearest the old position.
        const qvV3 n = qv_V3_CrossOf(constraints[0].n, constraints[1].n);
        constraints[2] = {n, qv_V3_Dot(n, p)};
        count = 3;
    }
    qvV3 moved;
    if (count == 3 && qv_FormFaces_ThreePlanes(&moved, constraints)) {
        hull.points[v] = moved;
    } else {
        // Reached with no steep face, or when the three planes do not meet in one clear point: the
        // shortest move onto the merged plane.
        qv_Plane_ProjectPoint(&hull.points[v], merged, p);
    }
}

}  // namespace

// Takes one step along a face's rim: of the points joined to current by an edge, apart from
// previous, the one with the smallest value. With distances from the face as values, the rim's own
// corners win over points off it. A previous of -1 excludes nothing, and a tie goes to the earlier
// edge.
int qv_Poly_NextFaceVertex(const qvPolyhedron& hull, const float* values, int current, int previous) {
    int candidate = -1;
    for (int e = 0; e < hull.num_edges; ++e) {
        const int a = hull.edges[e].a, b = hull.edges[e].b;
        int offered = -1;
        if (a == current && b != previous) {
            offered = b;
        } else if (b == current && a != previous) {
            offered = a;
        }
        if (offered >= 0 && (candidate < 0 || values[offered] < values[candidate])) {
            candidate = offered;
        }
    }
    // Without a way on the result is 0, not a negative index.
    return candidate < 0 ? 0 : candidate;
}

// Starts at the point nearest the face's plane and steps from corner to corner until it is back at
// the start; a cube's face gives four indices in rim order. out needs room for kQvMaxFaceLoop
// entries, where a longer rim is cut off. An invalid face or an empty hull gives 0.
int qv_Poly_FaceLoop(int* out, const qvPolyhedron& hull, int face) {
    QV_ASSERT_MSG(out, "a list for the face's vertices");
    const int n = hull.num_points;
    if (n <= 0 || face < 0 || face >= hull.num_planes) {
        return 0;
    }
    float local[kQvMaxFaceLoop];
    QV::CScratchBuffer heap(n > kQvMaxFaceLoop ? sizeof(float) * static_cast<std::size_t>(n) : 0);
    float* values = n > kQvMaxFaceLoop ? static_cast<float*>(heap.Data()) : local;
    int start = 0;
    for (int i = 0; i < n; ++i) {
        values[i] = std::fabs(qv_Plane_SignedDistance(hull.planes[face], hull.points[i]));
        if (values[i] < values[start]) {
            start = i;
        }
    }
    // A rim has no more corners than the hull has points, so this also ends a walk that fails to
    // return to its start.
    const int limit = n < kQvMaxFaceLoop ? n : kQvMaxFaceLoop;
    int count = 0;
    out[count++] = start;
    int previous = -1, current = start;
    while (count < limit) {
        const int next = qv_Poly_NextFaceVertex(hull, values, current, previous);
        if (next == start) {
            break;
        }
        out[count++] = next;
        previous = current;
        current = next;
    }
    return count;
}

int qv_Poly_FaceVertexCount(const qvPolyhedron& hull, int face) {
    int list[kQvMaxFaceLoop];
    return qv_Poly_FaceLoop(list, hull, face);
}

// Each pass brings the points of the best-aligned pair of faces towards one plane and derives the
// hull again, so face and point indices do not carry over to the next pass. The result is true
// once points have been moved, even when the derivation then fails.
bool qv_Form_MergeParallelFaces(qvForm* form, float angle) {
    if (form->type != QV_FORM_POLYHEDRON && form->type != QV_FORM_ROUNDED_POLYHEDRON) {
        return false;
    }
    const float tolerance = qv_Form_GetHullTolerance();
    // Cosines fall as angles grow, so a dot above c1 means normals closer than angle. For 10
    // degrees c1 is about 0.985 and c2, at half the angle, about 0.996.
    const float c1 = std::cos(angle * kQvDegToRad);
    const float c2 = std::cos(0.5f * angle * kQvDegToRad);
    bool merged_any = false;
    int stalls = 0;
    for (;;) {
        qvPolyhedron& hull = form->poly;
        int fi = -1, fj = -1;
        float m;
        if (!qv_FormFaces_ClosestPair(hull, c1, &fi, &fj, &m)) {
            break;
        }
        // The points of both faces, each once.
        int loop_i[kQvMaxFaceLoop], loop_j[kQvMaxFaceLoop], collected[2 * kQvMaxFaceLoop];
        const int count_i = qv_Poly_FaceLoop(loop_i, hull, fi);
        const int count_j = qv_Poly_FaceLoop(loop_j, hull, fj);
        int count = 0;
        for (int k = 0; k < count_i + count_j; ++k) {
            const int v = k < count_i ? loop_i[k] : loop_j[k - count_i];
            bool seen = false;
            for (int q = 0; q < count; ++q) {
                seen = seen || collected[q] == v;
            }
            if (!seen) {
                collected[count++] = v;
            }
        }
        qvV3 normal;
        qv_V3_AddTo(&normal, hull.planes[fi].n, hull.planes[fj].n);
        normal.Normalise();
        // The offset lies midway between the lowest and highest point along the new normal, which
        // shares out the error: points from 0.9 to 1.1 give a plane at 1.0, with none farther than
        // 0.1 from it.
        float lo = kQvFloatMax, hi = -kQvFloatMax;
        for (int k = 0; k < count; ++k) {
            const float v = qv_V3_Dot(normal, hull.points[collected[k]]);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        const qvPlane merged = {normal, 0.5f * (lo + hi)};
        // One block serves two arrays of num_planes entries, the ints first and the floats behind
        // them.
        QV::CScratchBuffer work((sizeof(int) + sizeof(float)) * static_cast<std::size_t>(hull.num_planes));
        int* nearest = static_cast<int*>(work.Data());
        float* distance = reinterpret_cast<float*>(nearest + hull.num_planes);
        for (int k = 0; k < count; ++k) {
            qv_FormFaces_MovePoint(hull, collected[k], merged, fi, fj, m, c2, nearest, distance);
        }
        work.Release();
        // Read before the derivation, which rewrites num_planes.
        const int planes_before = hull.num_planes;
        merged_any = true;
        if (qv_Form_UpdateDerivedWith(form, tolerance) != 0) {
            break;
        }
        // Moved points can give a hull with as many faces as before, and that could repeat without
        // end. stalls counts such passes over the whole call, not in a row, and the tenth ends it.
        if (form->poly.num_planes >= planes_before && ++stalls >= 10) {
            break;
        }
    }
    return merged_any;
}

bool qv_Shape_MergeParallelFaces(qvShape* shape, float angle) {
    QV_ASSERT_MSG(shape, "qv_Shape_MergeParallelFaces needs its shape");
    bool changed = false;
    for (qvForm* form = shape->forms; form != nullptr; form = form->next) {
        // The call stands left of || so that it runs for each form even once changed is true.
        changed = qv_Form_MergeParallelFaces(form, angle) || changed;
    }
    if (changed) {
        shape->UpdateBounds(false);
    }
    return changed;
}
