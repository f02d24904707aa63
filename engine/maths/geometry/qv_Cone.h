// qv_Cone: containment and overlap tests of cones (lights, sensors, weapons) against points, lines,
// spheres, triangles and boxes.
//
// A cone is an apex P, a unit axis D and the cosine (and, where needed, the sine) of its half angle,
// with an optional range from the apex. A point lies inside the angle when the unit direction from P
// to it has a dot product with D of at least the cosine.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// The angle alone; a point within 2^-23 of the apex takes the direction (0, 0, 1).
bool qv_Cone_ContainsPoint(const qvV3& apex, const qvV3& axis, float cosine, const qvV3& p);
// Inside the angle and at least r from the apex.
bool qv_Cone_ContainsPointBeyond(const qvV3& apex, const qvV3& axis, float cosine, float r, const qvV3& p);
// The line (point q, direction v) passes inside the cone within its range: judged at the line's point
// nearest the cone's axis line.
bool qv_Cone_LineMeetsWithinRange(const qvV3& apex, const qvV3& axis, float cosine, float range, const qvV3& q,
                                  const qvV3& v);
// A sphere meets the cone of the given range.
bool qv_Cone_OverlapsSphere(const qvV3& apex, const qvV3& axis, float cosine, float sine, float range,
                            const qvV3& centre, float radius);
// False only when a face plane of the box separates it from the cone of the given length (apex outside
// the face, the end disc wholly beyond it); true proves nothing.
bool qv_Cone_MayTouchBox(const qvBox& box, const qvV3& apex, const qvV3& axis, float length, float cosine);
// The one-sided, unbounded cone meets the triangle.
bool qv_Cone_MeetsTriangle(const qvV3& apex, const qvV3& axis, float cosine, const qvV3& v0, const qvV3& v1,
                           const qvV3& v2);
// The cone of the given range meets the box.
bool qv_Cone_OverlapsBox(const qvBox& box, const qvV3& apex, float range, const qvV3& axis, float cosine);
// Truncated cone from origin o along a unit axis, length l, radius r0 at o and r1 at the far end: t
// (may be null) receives the point's distance along the axis; true when the point lies strictly
// within the radius there.
bool qv_TruncatedCone_ContainsPoint(const qvV3& origin, const qvV3& axis, float length, float r0, float r1,
                                    const qvV3& p, float* t);
