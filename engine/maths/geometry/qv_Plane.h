// qv_Plane: building planes, measuring points against them, moving them between frames and
// intersecting them with planes, lines and segments.
//
// A qvPlane holds the points p with n·p = d; the signed distance n·p − d is positive on the side n
// points to. Builders normalise n; operations named "AnyNormal" accept a normal of any length.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// ---- Construction -------------------------------------------------------------------------------

inline void qv_Plane_Set(qvPlane* plane, const qvV3& n, float d) { *plane = {n, d}; }
// n = (p1 − p0) × (p2 − p0) normalised, or (1, 0, 0) when its squared length is at most 2^-46;
// d = n·p0.
void qv_Plane_FromPointsExact(qvPlane* plane, const qvV3& p0, const qvV3& p1, const qvV3& p2);
// The same normal without d.
void qv_Plane_NormalFromPointsExact(qvV3* n, const qvV3& p0, const qvV3& p1, const qvV3& p2);
// The cross product scaled by the sum of its magnitudes before normalising (so that tiny and huge
// triangles keep their precision); (0, 1, 0) for a degenerate triangle.
void qv_Plane_FromPointsRobust(qvPlane* plane, const qvV3& p0, const qvV3& p1, const qvV3& p2);

// ---- Measures -----------------------------------------------------------------------------------

inline float qv_Plane_SignedDistance(const qvPlane& plane, const qvV3& p) {
    return plane.n.x * p.x + plane.n.y * p.y + plane.n.z * p.z - plane.d;
}
// |n·p − d|
float qv_Plane_PointDistance(const qvV3& p, const qvPlane& plane);
// |n·p − d| ≤ tolerance
bool qv_Plane_OnPlane(const qvPlane& plane, const qvV3& p, float tolerance);
// p − (n·p − d)·n for a unit n. With a null out nothing is written and null is returned; otherwise out.
qvV3* qv_Plane_ProjectPoint(qvV3* out, const qvPlane& plane, const qvV3& p);
// p − ((n·p − d)/(n·n))·n for n of any length.
void qv_Plane_ProjectPointAnyNormal(qvV3* out, const qvPlane& plane, const qvV3& p);
float qv_Plane_DistanceSquaredAnyNormal(const qvPlane& plane, const qvV3& p);
float qv_Plane_DistanceAnyNormal(const qvPlane& plane, const qvV3& p);
// p − 2(n·p − d)·n
void qv_Plane_ReflectPointTo(qvV3* out, const qvPlane& plane, const qvV3& p);
inline void qv_Plane_ReflectPoint(qvV3* p, const qvPlane& plane) { qv_Plane_ReflectPointTo(p, plane, *p); }
// False only when the normals are exactly opposite and −dB > dA: the negative half-spaces cannot meet.
bool qv_Plane_HalfSpacesMayMeet(const qvPlane& a, const qvPlane& b);

// ---- Moving planes between frames ------------------------------------------------------------------

// Local to world by a rigid matrix: n' = n·R, d' = d + T·n'.
void qv_Plane_TransformRigidTo(qvPlane* out, const qvPlane& plane, const qvM34& m);
inline void qv_Plane_TransformRigid(qvPlane* plane, const qvM34& m) { qv_Plane_TransformRigidTo(plane, *plane, m); }
// World into a rigid matrix's local frame: n' = n·transpose(R), d' = d − T·n.
void qv_Plane_ToLocalRigidTo(qvPlane* out, const qvPlane& plane, const qvM34& m);
inline void qv_Plane_ToLocalRigid(qvPlane* plane, const qvM34& m) { qv_Plane_ToLocalRigidTo(plane, *plane, m); }
// By any invertible matrix (scale and shear allowed): n' = n·transpose(inverse(R)) with the unchecked
// inverse, d' = d + T·n', then both divided by |n'|.
void qv_Plane_TransformTo(qvPlane* out, const qvPlane& plane, const qvM34& m);
inline void qv_Plane_Transform(qvPlane* plane, const qvM34& m) { qv_Plane_TransformTo(plane, *plane, m); }
// The normal alone by such a matrix, normalised; d is divided by the same length (no translation).
void qv_Plane_TransformNormalTo(qvPlane* out, const qvPlane& plane, const qvM34& m);
inline void qv_Plane_TransformNormal(qvPlane* plane, const qvM34& m) { qv_Plane_TransformNormalTo(plane, *plane, m); }

// ---- Intersections -------------------------------------------------------------------------------

// The line where two planes meet (a point and a unit direction nA × nB); false when they are parallel.
bool qv_Plane_IntersectPlane(const qvPlane& a, const qvPlane& b, qvV3* point, qvV3* direction);
// The point where three planes meet; false when any two are parallel or the three share a direction.
bool qv_Plane_IntersectThreePlanes(const qvPlane& p1, const qvPlane& p2, const qvPlane& p3, qvV3* point);
// The line q + t·v meets the plane (any t); false when v lies exactly in the plane's direction. point
// may be null.
bool qv_Plane_IntersectLine(const qvPlane& plane, const qvV3& q, const qvV3& v, qvV3* point);
// The segment from a to b crosses or touches the plane; point (may be null) is where, or a itself when
// both ends lie on the plane.
bool qv_Plane_IntersectSegment(const qvPlane& plane, const qvV3& a, const qvV3& b, qvV3* point);
