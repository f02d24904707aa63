// Contact tests between pairs of collision forms: boxes, hulls, spheres, capsules, Cuboids and
// half-spaces. (The rounded tests are in qv_FormContactRounded.cpp.)
#include "engine/maths/forms/qv_FormContact.h"

#include <cmath>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_Distance.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

namespace {

// Point sets up to this size are placed on the stack.
constexpr int kQvContactStackPoints = 512;

// Carries a point by the full matrix, translation included. Directions must not go through here;
// the callers place both ends and subtract.
qvV3 qv_Contact_Placed(const qvV3& p, const qvM34& m) {
    qvV3 out;
    qv_V3_MulM34To(&out, p, m);
    return out;
}

qvV3 qv_Contact_Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// A point carried into a Cuboid's own frame.
qvV3 qv_Contact_IntoCuboid(const qvV3& p, const qvFormCuboid& cuboid) {
    // The cuboid's matrix takes its own frame to the form's space, so the inverse is needed here.
    // It is computed afresh on each call.
    qvM34 inverse;
    qv_M34_Invert(&inverse, cuboid.matrix);
    return qv_Contact_Placed(p, inverse);
}

// A WireFrame has no faces: a sphere or capsule touches it when it comes within reach of an edge (or of
// a point, for a WireFrame without edges).
bool qv_Contact_WireFrameNearPoint(const qvFormPoly& wire, const qvV3& c, float r) {
    // The wire's own rounding is added to the other form's radius, which leaves a plain distance
    // from a bare edge or point.
    const float reach = r + wire.rounding;
    if (wire.num_edges == 0) {
        for (int i = 0; i < wire.num_points; ++i) {
            if (qv_V3_Distance(wire.points[i], c) <= reach) return true;
        }
        return false;
    }
    for (int e = 0; e < wire.num_edges; ++e) {
        if (qv_Segment_PointDistance(wire.points[wire.edges[e].a], wire.points[wire.edges[e].b], c, nullptr) <= reach) {
            return true;
        }
    }
    return false;
}

bool qv_Contact_WireFrameNearSegment(const qvFormPoly& wire, const qvV3& e0, const qvV3& e1, float r) {
    // Same reach as in the point version, but measured to the capsule's axis from e0 to e1.
    const float reach = r + wire.rounding;
    if (wire.num_edges == 0) {
        for (int i = 0; i < wire.num_points; ++i) {
            if (qv_Segment_PointDistance(e0, e1, wire.points[i], nullptr) <= reach) return true;
        }
        return false;
    }
    for (int e = 0; e < wire.num_edges; ++e) {
        if (qv_Segment_SegmentDistance(wire.points[wire.edges[e].a], wire.points[wire.edges[e].b], e0, e1) <= reach) {
            return true;
        }
    }
    return false;
}

// A capsule (ends e0, e1, radius r) against a box: ends near it, the segment through it, or near an edge.
bool qv_Contact_CapsuleAgainstBox(const qvBox& box, const qvV3& e0, const qvV3& e1, float r) {
    const float r2 = r * r;
    // The cheap tests come first. They also settle a capsule of zero length, for which the edge
    // test at the end returns false.
    if (qv_Box_PointDistanceSquared(box, e0) <= r2 || qv_Box_PointDistanceSquared(box, e1) <= r2) {
        return true;
    }
    // The delta is the whole way from e0 to e1, not a unit vector, so parameter 1 is the far end.
    // The edge test below relies on the same scale.
    const qvRay segment = {e0, qv_Contact_Sub(e1, e0), false};
    if (qv_Ray_IntersectBox(box, segment, qv_Segment_BoxHitParameterSlot(), nullptr, nullptr) != 0) {
        return true;
    }
    qvV3 corners[8];
    for (int c = 0; c < 8; ++c) {
        // Bits 0, 1 and 2 of c choose max over min for x, y and z: corner 5 is (max.x, min.y,
        // max.z). The numbering must agree with the indices in qv_BoxEdges.
        corners[c] = {(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y, (c & 4) ? box.max.z : box.min.z};
    }
    qvPolyhedron edges = {};
    edges.num_points = 8;
    edges.num_edges = 12;
    edges.points = corners;
    // The cast only satisfies the member's type; qv_Segment_NearHullEdges reads the shared edge
    // table and does not write it.
    edges.edges = const_cast<qvHullEdge*>(qv_BoxEdges);
    return qv_Segment_NearHullEdges(edges, e0, r, segment.delta);
}

// The same against a hull.
bool qv_Contact_CapsuleAgainstHull(const qvPolyhedron& hull, const qvV3& e0, const qvV3& e1, float r) {
    // Same order as for the box: ends, then the axis through the solid, then the edges. The last
    // step covers an axis that passes beside the hull with both ends out of reach.
    if (qv_Hull_PointWithin(hull, e0, r, nullptr) || qv_Hull_PointWithin(hull, e1, r, nullptr)) {
        return true;
    }
    const qvRay segment = {e0, qv_Contact_Sub(e1, e0), false};
    if (qv_Ray_HitHull(segment, hull, nullptr, nullptr, nullptr) != 0) {
        return true;
    }
    return qv_Segment_NearHullEdges(hull, e0, r, segment.delta);
}

// The plane of a half-space form (kind 8 or 9) placed by m.
qvPlane qv_Contact_PlacedHalfSpace(const qvForm& half, const qvM34& m) {
    qvPlane out;
    // Any kind other than the aligned one is read as a general plane, so callers must pass a
    // half-space form.
    if (half.type == QV_FORM_ALIGNED_HALF_SPACE) {
        qv_Plane_PlaceAligned(&out, half.aligned.axis, half.aligned.offset, m);
    } else {
        qv_Plane_Place(&out, half.half.plane, m);
    }
    return out;
}

// The other two components of n are exactly zero and n points against the aligned half-space's normal.
bool qv_Contact_OpposesAxis(const qvV3& n, int axis) {
    // Selectors pair up by axis: 0 and 1 give x, 2 and 3 give y, 4 and 5 give z. The low bit marks
    // the normal that points down the axis.
    const int k = (axis >> 1) % 3;
    const float along = qv_V3_Component(n, k);
    const bool minus = (axis & 1) != 0;
    // The zero tests are exact, so a plane tilted by even a rounding error does not count as
    // opposed.
    return qv_V3_Component(n, (k + 1) % 3) == 0.0f && qv_V3_Component(n, (k + 2) % 3) == 0.0f &&
           (minus ? along > 0.0f : along < 0.0f);
}

}  // namespace

// ---- Shared routines ---------------------------------------------------------------------------------

void qv_Plane_Place(qvPlane* out, const qvPlane& plane, const qvM34& m) {
    QV_ASSERT_MSG(out, "qv_Plane_Place needs its plane");
    qvV3 n;
    qv_V3_MulM34RotationTo(&n, plane.n, m);
    // Restores unit length in case the matrix scales; the d computed below is a distance only for
    // a unit normal.
    n.Normalise();
    qvV3 on_plane;
    // n times d is a point of the plane when n is a unit vector. Carrying that point along gives
    // the new d: for n = (1,0,0), d = 2 and a shift of 3 along x, it lands on (5,0,0) and d
    // becomes 5.
    qv_V3_ScaleTo(&on_plane, plane.n, plane.d);
    qv_V3_MulM34(&on_plane, m);
    *out = {n, qv_V3_Dot(n, on_plane)};
}

void qv_Plane_PlaceAligned(qvPlane* out, int axis, float offset, const qvM34& m) {
    qvPlane plane;
    qv_Plane_FromAligned(&plane, axis, offset);
    qv_Plane_Place(out, plane, m);
}

// Tests the edges of a against the solid b, in b's frame. It is one-sided: edges of b that pierce
// a are not looked for. A form without a polyhedral block or bounds gives false.
bool qv_Form_EdgesCross(const qvForm& a, const qvForm& b, const qvM34& a_in_b) {
    const qvPolyhedron* hull = a.Polyhedron();
    const qvBox* bounds = b.Bounds();
    if (hull == nullptr || bounds == nullptr) {
        return false;
    }
    const int n = hull->num_points;
    qvV3 local_points[kQvContactStackPoints];
    unsigned char local_codes[kQvContactStackPoints];
    // One block holds both arrays for large hulls: n points, then n one-byte codes. The points
    // come first so that they keep the block's alignment. The size is 0 when the stack arrays are
    // enough.
    QV::CScratchBuffer heap(n > kQvContactStackPoints ? (sizeof(qvV3) + 1) * static_cast<std::size_t>(n) : 0);
    qvV3* placed = local_points;
    unsigned char* codes = local_codes;
    if (n > kQvContactStackPoints) {
        placed = static_cast<qvV3*>(heap.Data());
        codes = reinterpret_cast<unsigned char*>(placed + n);
    }
    // Points are placed and coded once up front, since several edges share each vertex.
    for (int i = 0; i < n; ++i) {
        placed[i] = qv_Contact_Placed(hull->points[i], a_in_b);
        codes[i] = static_cast<unsigned char>(qv_Box_Outcode(*bounds, placed[i]));
    }
    for (int e = 0; e < hull->num_edges; ++e) {
        const int i = hull->edges[e].a, j = hull->edges[e].b;
        // A shared bit means both ends lie beyond the same side of b's bounds, so the edge cannot
        // reach b and the costlier ray test is skipped.
        if ((codes[i] & codes[j]) != 0) {
            continue;
        }
        const qvRay segment = {placed[i], qv_Contact_Sub(placed[j], placed[i]), false};
        if (qv_Form_RayIntersect(b, segment, nullptr, nullptr, nullptr) != 0) {
            return true;
        }
    }
    return false;
}

// The ball of radius extra around point against the capsule from start to start + dir. Touching
// counts: for start (0,0,0), dir (4,0,0), point (6,0,0) and both radii 1, t = 1.5 picks the far
// end, and 4 <= 4 is true.
bool qv_Point_NearSegment(const qvV3& start, const qvV3& dir, float radius, const qvV3& point, float extra) {
    const float reach = radius + extra;
    const qvV3 w = qv_Contact_Sub(point, start);
    const float length_squared = qv_V3_Dot(dir, dir);
    // A zero dir gives t = 0, which turns the capsule into a ball around start.
    const float t = length_squared > 0.0f ? qv_V3_Dot(w, dir) / length_squared : 0.0f;
    qvV3 nearest;
    if (t >= 0.0f && t <= 1.0f) {
        qv_V3_AddScaledTo(&nearest, start, dir, t);
    } else {
        nearest = t < 0.0f ? start : qvV3{start.x + dir.x, start.y + dir.y, start.z + dir.z};
    }
    return qv_V3_DistanceSquared(nearest, point) <= reach * reach;
}

// Compares the distance between the two axes with the sum of the radii. Parallel or zero-length
// axes are handled apart, since the general formula divides by the squared cross product.
bool qv_Capsule_TouchesCapsule(const qvV3& a, const qvV3& da, float ra, const qvV3& b, const qvV3& db, float rb) {
    const float reach = ra + rb;
    const qvV3 a1 = {a.x + da.x, a.y + da.y, a.z + da.z};
    const qvV3 b1 = {b.x + db.x, b.y + db.y, b.z + db.z};
    // Every end against the other capsule: exact whenever the closest points are not both inside.
    auto ends_touch = [&] {
        return qv_Point_NearSegment(a, da, ra, b, rb) || qv_Point_NearSegment(a, da, ra, b1, rb) ||
               qv_Point_NearSegment(b, db, rb, a, ra) || qv_Point_NearSegment(b, db, rb, a1, ra);
    };
    const qvV3 cross = qv_V3_CrossOf(da, db);
    const float cross_squared = qv_V3_Dot(cross, cross);
    const qvV3 w = qv_Contact_Sub(b, a);
    const float la = qv_V3_Dot(da, da);
    if (cross_squared <= kQvEpsilonSquared) {
        // With no length of its own, a is a ball, and one test against the other capsule decides.
        if (!(la > 0.0f)) {
            return qv_Point_NearSegment(b, db, rb, a, ra);
        }
        // Parallel lines keep one distance throughout, so if that is beyond reach no pair of
        // points can touch.
        if (qv_V3_LineDistanceSquared(b, a, da) > reach * reach) {
            return false;
        }
        const float s = qv_V3_Dot(w, da) / la;
        // The start of b lies beside a's axis and the line distance is within reach, so they touch
        // there. Otherwise the axes may still overlap further along, or meet only at their ends.
        if (s >= 0.0f && s <= 1.0f) {
            return true;
        }
        return ends_touch();
    }
    // The gap between two skew lines is w measured along their common normal. It is a lower bound
    // for the segments, so exceeding reach rules out contact.
    const float line_distance = std::fabs(qv_V3_Dot(w, cross)) / std::sqrt(cross_squared);
    if (line_distance > reach) {
        return false;
    }
    // Closest parameters of the two lines.
    const float lb = qv_V3_Dot(db, db);
    const float ab = qv_V3_Dot(da, db);
    const float wa = qv_V3_Dot(w, da), wb = qv_V3_Dot(w, db);
    // Equal to cross_squared by Lagrange's identity, hence above zero once the parallel case has
    // returned.
    const float denominator = la * lb - ab * ab;
    const float s = (wa * lb - wb * ab) / denominator;
    const float t = (wa * ab - wb * la) / denominator;
    // Both closest points lie on the segments, so the line distance already checked is the true
    // one. With a = (0,0,0), da = (4,0,0), b = (2,-1,1) and db = (0,2,0), s and t are both 0.5 and
    // the gap is 1.
    if (s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f) {
        return true;
    }
    return ends_touch();
}

// Finds the hull edge nearest to the line through start along dir, then asks whether it is within
// r and its foot falls between start and start + dir. The capsule tests check the ends separately
// beforehand.
bool qv_Segment_NearHullEdges(const qvPolyhedron& hull, const qvV3& start, float r, const qvV3& dir) {
    const float dir_squared = qv_V3_Dot(dir, dir);
    if (!(dir_squared > 0.0f)) {
        return false;
    }
    float best = kQvFloatMax;
    float best_s = 0.0f;
    for (int e = 0; e < hull.num_edges; ++e) {
        const qvV3& a = hull.points[hull.edges[e].a];
        const qvV3& b = hull.points[hull.edges[e].b];
        const qvV3 edge = qv_Contact_Sub(b, a);
        const qvV3 cross = qv_V3_CrossOf(edge, dir);
        float distance, s;
        // For nearly parallel directions the denominator below would approach zero, so the edge's
        // first vertex stands for the whole edge.
        if (qv_V3_Dot(cross, cross) < kQvEpsilon) {
            distance = qv_V3_LineDistanceSquared(a, start, dir);
            s = qv_V3_Dot(qv_Contact_Sub(a, start), dir) / dir_squared;
        } else {
            const qvV3 w = qv_Contact_Sub(a, start);
            const float ee = qv_V3_Dot(edge, edge), ed = qv_V3_Dot(edge, dir);
            const float we = qv_V3_Dot(w, edge), wd = qv_V3_Dot(w, dir);
            const float denominator = ee * dir_squared - ed * ed;
            // u runs along the edge and s along dir, both as fractions of the full vectors; they
            // minimise the gap between the two infinite lines.
            const float u = (ed * wd - dir_squared * we) / denominator;
            s = (ee * wd - ed * we) / denominator;
            qvV3 gap = w;
            qv_V3_AddScaled(&gap, edge, u);
            qv_V3_SubScaled(&gap, dir, s);
            distance = qv_V3_Dot(gap, gap);
            // When u is off the edge, the nearer vertex replaces it: u = -0.3 takes a, u = 1.4
            // takes b. An edge that is merely no better than best also comes here, but its vertex
            // is no closer than the line was, so it cannot win.
            if (!(u >= 0.0f && u <= 1.0f && distance < best)) {
                const qvV3& end = u < 0.5f ? a : b;
                distance = qv_V3_LineDistanceSquared(end, start, dir);
                s = qv_V3_Dot(qv_Contact_Sub(end, start), dir) / dir_squared;
            }
        }
        if (distance < best) {
            best = distance;
            // best_s must change together with best, because the final test judges the foot of
            // that same edge.
            best_s = s;
        }
    }
    return best < r * r && best_s >= 0.0f && best_s <= 1.0f;
}

// ---- Boxes and Cuboids -------------------------------------------------------------------------------

bool qv_Contact_BoxBox(const qvFormPair& pair) {
    return qv_Box_OverlapTransformed(pair.lower->poly.bounds, pair.higher->poly.bounds, pair.lower_in_higher) != 0;
}

bool qv_Contact_CuboidBox(const qvFormPair& pair) {
    const qvFormCuboid& cuboid = pair.higher->cuboid;
    qvM34 placement;
    // Matrices apply left to right: out of the cuboid's own frame into its form's space, then into
    // the box's frame.
    qv_M34_Mul(&placement, cuboid.matrix, pair.higher_in_lower);
    return qv_Box_OverlapTransformed(cuboid.local_box, pair.lower->poly.bounds, placement) != 0;
}

bool qv_Contact_CuboidCuboid(const qvFormPair& pair) {
    const qvFormCuboid& l = pair.lower->cuboid;
    const qvFormCuboid& h = pair.higher->cuboid;
    qvM34 inverse, step, placement;
    qv_M34_Invert(&inverse, h.matrix);
    qv_M34_Mul(&step, l.matrix, pair.lower_in_higher);
    // Chains lower cuboid frame, lower form, higher form and higher cuboid frame. Only the last
    // step needs an inverse, because h.matrix leads out of the cuboid.
    qv_M34_Mul(&placement, step, inverse);
    return qv_Box_OverlapTransformed(l.local_box, h.local_box, placement) != 0;
}

// Runs both ways, because one form's edges can pierce the other's faces while none of the other's
// edges hit anything. The second pass is skipped once the first finds a crossing.
bool qv_Contact_EdgesCross(const qvFormPair& pair) {
    return qv_Form_EdgesCross(*pair.lower, *pair.higher, pair.lower_in_higher) ||
           qv_Form_EdgesCross(*pair.higher, *pair.lower, pair.higher_in_lower);
}

// ---- Spheres -------------------------------------------------------------------------------------------

bool qv_Contact_SphereSphere(const qvFormPair& pair) {
    const qvFormSphere& l = pair.lower->sphere;
    const qvFormSphere& h = pair.higher->sphere;
    const qvV3 centre = qv_Contact_Placed(h.centre, pair.higher_in_lower);
    const float reach = l.radius + h.radius;
    // Strict, unlike the sphere against box test: radii 1 and 2 with centres 3 apart give 9 > 9,
    // which is no contact.
    return reach * reach > qv_V3_DistanceSquared(centre, l.centre);
}

bool qv_Contact_SphereBox(const qvFormPair& pair) {
    const qvFormSphere& sphere = pair.higher->sphere;
    const qvV3 centre = qv_Contact_Placed(sphere.centre, pair.higher_in_lower);
    // Compares with the stored square, so radius_squared must be kept in step with radius. The
    // radius is not scaled by the pair's matrix.
    return qv_Box_PointDistanceSquared(pair.lower->poly.bounds, centre) <= sphere.radius_squared;
}

bool qv_Contact_CuboidSphere(const qvFormPair& pair) {
    const qvFormCuboid& cuboid = pair.higher->cuboid;
    const qvFormSphere& sphere = pair.lower->sphere;
    // Two steps: into the higher form's space first, then into the cuboid's frame, where its box
    // is axis-aligned.
    const qvV3 centre = qv_Contact_IntoCuboid(qv_Contact_Placed(sphere.centre, pair.lower_in_higher), cuboid);
    return qv_Box_PointDistanceSquared(cuboid.local_box, centre) <= sphere.radius_squared;
}

bool qv_Contact_SphereHull(const qvFormPair& pair) {
    const qvFormSphere& sphere = pair.higher->sphere;
    const qvV3 centre = qv_Contact_Placed(sphere.centre, pair.higher_in_lower);
    // A wireframe has no face planes to measure against, so it must be sorted out before the hull
    // test.
    if (pair.lower->type == QV_FORM_WIREFRAME) {
        return qv_Contact_WireFrameNearPoint(pair.lower->poly, centre, sphere.radius);
    }
    return qv_Hull_PointWithin(pair.lower->poly, centre, sphere.radius, nullptr);
}

bool qv_Contact_RoundedSphere(const qvFormPair& pair) {
    const qvFormPoly& rounded = pair.higher->poly;
    const qvFormSphere& sphere = pair.lower->sphere;
    const qvV3 centre = qv_Contact_Placed(sphere.centre, pair.lower_in_higher);
    // Growing the sphere by the rounding lets the bare hull stand in for the rounded one.
    return qv_Hull_PointWithin(rounded, centre, sphere.radius + rounded.rounding, nullptr);
}

// ---- Capsules ------------------------------------------------------------------------------------------

bool qv_Contact_CapsuleSphere(const qvFormPair& pair) {
    const qvFormTicTac& capsule = pair.higher->tictac;
    const qvFormSphere& sphere = pair.lower->sphere;
    const qvV3 centre = qv_Contact_Placed(sphere.centre, pair.lower_in_higher);
    // The sphere becomes a point, its radius passed as the extra reach beyond the capsule's own.
    return qv_Point_NearSegment(capsule.end0, qv_Contact_Sub(capsule.end1, capsule.end0), capsule.radius, centre,
                                sphere.radius);
}

bool qv_Contact_CapsuleCapsule(const qvFormPair& pair) {
    const qvFormTicTac& l = pair.lower->tictac;
    const qvFormTicTac& h = pair.higher->tictac;
    // Only the lower capsule is moved; the work is done in the higher one's frame. Placing both
    // ends and subtracting gives the direction without the translation.
    const qvV3 l0 = qv_Contact_Placed(l.end0, pair.lower_in_higher);
    const qvV3 l1 = qv_Contact_Placed(l.end1, pair.lower_in_higher);
    return qv_Capsule_TouchesCapsule(l0, qv_Contact_Sub(l1, l0), l.radius, h.end0, qv_Contact_Sub(h.end1, h.end0),
                                     h.radius);
}

bool qv_Contact_CapsuleBox(const qvFormPair& pair) {
    const qvFormTicTac& capsule = pair.higher->tictac;
    const qvV3 e0 = qv_Contact_Placed(capsule.end0, pair.higher_in_lower);
    const qvV3 e1 = qv_Contact_Placed(capsule.end1, pair.higher_in_lower);
    // The capsule is brought to the box, whose bounds are axis-aligned only in their own frame.
    return qv_Contact_CapsuleAgainstBox(pair.lower->poly.bounds, e0, e1, capsule.radius);
}

bool qv_Contact_CuboidCapsule(const qvFormPair& pair) {
    const qvFormCuboid& cuboid = pair.higher->cuboid;
    const qvFormTicTac& capsule = pair.lower->tictac;
    // Each end takes the same two steps as a sphere's centre, so that the capsule meets the cuboid
    // as a plain box.
    const qvV3 e0 = qv_Contact_IntoCuboid(qv_Contact_Placed(capsule.end0, pair.lower_in_higher), cuboid);
    const qvV3 e1 = qv_Contact_IntoCuboid(qv_Contact_Placed(capsule.end1, pair.lower_in_higher), cuboid);
    return qv_Contact_CapsuleAgainstBox(cuboid.local_box, e0, e1, capsule.radius);
}

bool qv_Contact_CapsuleHull(const qvFormPair& pair) {
    const qvFormTicTac& capsule = pair.higher->tictac;
    const qvV3 e0 = qv_Contact_Placed(capsule.end0, pair.higher_in_lower);
    const qvV3 e1 = qv_Contact_Placed(capsule.end1, pair.higher_in_lower);
    // Chosen by the lower form's kind, as for spheres: edges alone for a wireframe, the full solid
    // test otherwise.
    if (pair.lower->type == QV_FORM_WIREFRAME) {
        return qv_Contact_WireFrameNearSegment(pair.lower->poly, e0, e1, capsule.radius);
    }
    return qv_Contact_CapsuleAgainstHull(pair.lower->poly, e0, e1, capsule.radius);
}

bool qv_Contact_RoundedCapsule(const qvFormPair& pair) {
    const qvFormPoly& rounded = pair.higher->poly;
    const qvFormTicTac& capsule = pair.lower->tictac;
    const qvV3 e0 = qv_Contact_Placed(capsule.end0, pair.lower_in_higher);
    const qvV3 e1 = qv_Contact_Placed(capsule.end1, pair.lower_in_higher);
    // As with spheres, the rounding goes into the radius and the hull is tested bare.
    return qv_Contact_CapsuleAgainstHull(rounded, e0, e1, capsule.radius + rounded.rounding);
}

// ---- Half-spaces --------------------------------------------------------------------------------------

bool qv_Contact_AlignedPlaneSphere(const qvFormPair& pair) {
    const qvPlane plane = qv_Contact_PlacedHalfSpace(*pair.higher, pair.higher_in_lower);
    const qvFormSphere& sphere = pair.lower->sphere;
    // The distance is signed, so a sphere whose centre is deep within the solid side gives a
    // negative value and still counts.
    return sphere.radius >= qv_Plane_SignedDistance(plane, sphere.centre);
}

// Forwarding works because the shared routine picks the plane by the form's kind.
bool qv_Contact_PlaneSphere(const qvFormPair& pair) { return qv_Contact_AlignedPlaneSphere(pair); }

bool qv_Contact_AlignedPlaneCapsule(const qvFormPair& pair) {
    const qvPlane plane = qv_Contact_PlacedHalfSpace(*pair.higher, pair.higher_in_lower);
    const qvFormTicTac& capsule = pair.lower->tictac;
    // Distance from a plane varies linearly along the axis, so its minimum is at one of the ends
    // and the middle needs no test.
    return qv_Plane_SignedDistance(plane, capsule.end0) <= capsule.radius ||
           qv_Plane_SignedDistance(plane, capsule.end1) <= capsule.radius;
}

bool qv_Contact_PlaneCapsule(const qvFormPair& pair) { return qv_Contact_AlignedPlaneCapsule(pair); }

bool qv_Contact_AlignedPlanePoints(const qvFormPair& pair) {
    const qvPlane plane = qv_Contact_PlacedHalfSpace(*pair.higher, pair.higher_in_lower);
    // Dereferences the lower form's polyhedral block unchecked, so this test is only for kinds
    // that have one.
    return qv_Points_AnyBelowPlane(*pair.lower->Polyhedron(), plane);
}

bool qv_Contact_PlanePoints(const qvFormPair& pair) { return qv_Contact_AlignedPlanePoints(pair); }

bool qv_Contact_AlignedPlaneBox(const qvFormPair& pair) {
    const qvFormAlignedHalfSpace& half = pair.higher->aligned;
    qvBox placed;
    // Here the box goes to the plane instead: in the half-space's own frame a single coordinate
    // decides, and no plane has to be placed.
    qv_Box_Transform(&placed, pair.lower->poly.bounds, pair.lower_in_higher);
    const int k = (half.axis >> 1) % 3;
    if (half.axis & 1) {
        return qv_V3_Component(placed.max, k) > -half.offset;
    }
    return qv_V3_Component(placed.min, k) < half.offset;
}

bool qv_Contact_PlaneBox(const qvFormPair& pair) {
    const qvPlane plane = qv_Contact_PlacedHalfSpace(*pair.higher, pair.higher_in_lower);
    // The box corner deepest along the normal settles it, and a corner exactly on the plane counts
    // as contact.
    return qv_Box_PlaneMinDistance(pair.lower->poly.bounds, plane) <= 0.0f;
}

bool qv_Contact_AlignedPlanes(const qvFormPair& pair) {
    const qvFormAlignedHalfSpace& h = pair.higher->aligned;
    const qvPlane placed = qv_Contact_PlacedHalfSpace(*pair.lower, pair.lower_in_higher);
    // Two half-spaces can be disjoint only when their normals are exactly opposed; tilted or
    // like-facing ones always share points.
    if (!qv_Contact_OpposesAxis(placed.n, h.axis)) {
        return true;
    }
    // With opposed normals the solids face each other across a slab. For selector 0 with offset 3
    // and a placed d of -5, one holds x <= 3 and the other x >= 5, so they miss. Equal values
    // touch and count as contact.
    return !(-placed.d > h.offset);
}

bool qv_Contact_PlaneAlignedPlane(const qvFormPair& pair) {
    // Brings the lower half-space into the higher one's frame, so that both planes can be compared
    // directly.
    const qvPlane placed = qv_Contact_PlacedHalfSpace(*pair.lower, pair.lower_in_higher);
    return qv_Plane_HalfSpacesMayMeet(placed, pair.higher->half.plane);
}

// Two general planes need nothing different, since the lower form's kind is resolved while it is
// being placed.
bool qv_Contact_Planes(const qvFormPair& pair) { return qv_Contact_PlaneAlignedPlane(pair); }
