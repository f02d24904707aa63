// qv_Ray: rays, segments and lines against boxes, spheres and capsules.
//
// Results follow one convention: a hit flag or code is returned, and the parameter, point and normal
// go through optional outputs (null when not wanted). A qvRay's points are start + t·delta; a bounded
// ray (a segment) needs t in [0, 1], an unbounded one any t ≥ 0.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// ---- Ray transforms ----------------------------------------------------------------------------------

// Start as a point (s·R + T), delta as a direction (d·R), flag copied; out may be ray.
void qv_Ray_TransformTo(qvRay* out, const qvRay& ray, const qvM34& m);
// The same for a point-and-direction pair, in place.
void qv_Ray_TransformPointDirection(qvV3* point, qvV3* direction, const qvM34& m);
// Into a rigid matrix's local frame: start (s − T)·transpose(R), delta d·transpose(R).
void qv_Ray_ToLocalRigidTo(qvRay* out, const qvRay& ray, const qvM34& m);

// ---- Rays and boxes ----------------------------------------------------------------------------------

// Face code of the hit: 0 miss; 1, 2, 3 the max-X, max-Y, max-Z face (normal +axis); 4, 5, 6 the min
// faces (normal −axis); 7 the start lies inside the box (faces included): t 0, point the start and
// normal the unit vector against the ray. A ray grazing an edge hits.
int qv_Ray_IntersectBox(const qvBox& box, const qvRay& ray, float* t, qvV3* point, qvV3* normal);
// The line through p along d meets the box in either direction; the hit point is written (may be null).
bool qv_Line_IntersectBoxEitherWay(const qvBox& box, const qvV3& p, const qvV3& d, qvV3* hit);
// The segment from a to b meets the box (a start inside counts). The hit parameter goes to this
// thread's segment-box parameter.
bool qv_Segment_IntersectsBox(const qvBox& box, const qvV3& a, const qvV3& b);
// The same for a box placed by a rigid matrix: a and b are first carried into its frame.
bool qv_Segment_IntersectsPlacedBox(const qvBox& box, const qvM34& placement, const qvV3& a, const qvV3& b);
// The hit parameter of this thread's last segment-box test, and its slot for tests that write the
// same parameter.
float qv_Segment_BoxHitParameter();
float* qv_Segment_BoxHitParameterSlot();

// ---- Rays and spheres ----------------------------------------------------------------------------------

// The ray meets the sphere; t (may be null) is the entry parameter, 0 when the start lies inside.
bool qv_Ray_HitsSphere(const qvV3& centre, float radius, const qvRay& ray, float* t);
// The infinite line q + t·v meets the sphere: writes the nearer and the farther point (either may be
// null); false without a real root.
bool qv_Ray_IntersectSphere(const qvV3& centre, const qvV3& q, float radius, const qvV3& v, qvV3* near_point,
                            qvV3* far_point);
// (r1 + r2)² > |c1 − c2|²: touching spheres do not overlap.
bool qv_Sphere_OverlapsSphere(const qvV3& c1, float r1, const qvV3& c2, float r2);
// The segment passes strictly within r of p.
bool qv_Segment_WithinDistanceOfPoint(const qvV3& a, const qvV3& b, const qvV3& p, float r);
// The line through q along v passes strictly within r of p.
bool qv_Line_WithinDistanceOfPoint(const qvV3& q, const qvV3& v, const qvV3& p, float r);

// ---- Capsules --------------------------------------------------------------------------------------------

// The segment s + t·d against the capsule of radius r about A–B: 1 on a hit (surface point, unit
// outward normal, t in [0, 1]), −1 when the start lies inside (point s, normal 0, t 0), 0 on a miss.
// The outputs may be null.
int qv_Ray_IntersectCapsule(const qvV3& s, const qvV3& d, const qvV3& a, const qvV3& b, float r, qvV3* point,
                            qvV3* normal, float* t);
// The same test for the segment from p to q, without outputs.
int qv_Segment_IntersectsCapsule(const qvV3& p, const qvV3& q, const qvV3& a, const qvV3& b, float r);
