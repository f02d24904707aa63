// qv_Distance: closest points and distances between points, segments, lines and triangles, the line
// through a triangle, and the nearest point of a convex set of planes.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// Largest plane count of qv_Planes_NearestPoint.
inline constexpr int kQvMaxConvexPlanes = 1021;

// The point of the line (or, with clamp, the segment) a–b nearest p, at parameter t; point and t may
// be null. Returns the squared distance. A zero-length segment is not guarded.
float qv_Line_ClosestPoint(const qvV3& a, const qvV3& b, const qvV3& p, bool clamp, qvV3* point, float* t);
// Distance from p to the segment a–b; closest (may be null) is written unless a = b.
float qv_Segment_PointDistance(const qvV3& a, const qvV3& b, const qvV3& p, qvV3* closest);
// Closest points of the lines P1 + s·D1 and P2 + t·D2 (either may be null). Returns their signed
// distance (w·N/|N|); for parallel lines (D1 taken as unit) the unsigned distance.
float qv_Line_ClosestPoints(const qvV3& p1, const qvV3& d1, const qvV3& p2, const qvV3& d2, qvV3* q1, qvV3* q2);
// Distance between the segments a–b and c–d, parallel ones included.
float qv_Segment_SegmentDistance(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& d);
// Distance from p to the triangle, with the closest point written (may be null).
float qv_Triangle_PointDistance(const qvV3& p0, const qvV3& p1, const qvV3& p2, const qvV3& p, qvV3* closest);
// Where the line through q0 and q1 meets the triangle's plane (written when point is given, whatever
// the result); true when that point lies inside the triangle (the edge p0–p1 counts as outside, the
// other edges as inside).
bool qv_Line_IntersectTriangle(const qvV3& p0, const qvV3& p1, const qvV3& p2, const qvV3& q0, const qvV3& q1,
                               qvV3* point);
// Nearest point to p of the convex set bounded by planes with outward normals, and its distance.
// False when the distance exceeds the limit, or when count is above kQvMaxConvexPlanes. nearest and
// distance may be null.
bool qv_Planes_NearestPoint(const qvV3& p, const qvPlane* planes, int count, float limit, qvV3* nearest,
                            float* distance);
// |a × b|² is not exactly 0.
bool qv_V3_NotParallel(const qvV3& a, const qvV3& b);
