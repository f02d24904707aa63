// qv_FormQuery: point, ray, line and plane queries on collision forms and shapes.
//
// Everything works in the frame of the form or shape queried, assumes current derived data and keeps no
// state. Rays are qvRay values: hits are at start + t·delta. The AlignedCuboid's box test honours the
// unbounded flag; every other kind ends the ray at t = 1.
//
// Results of the ray tests: 0 no hit, −1 the start is inside (t 0, point = start), a positive value a hit
// (the face index + 1 for hulls; the box test's face code for the two box kinds, whose start-inside code
// is 7). Outputs may be null.
//
// Half-spaces: a HalfSpace's solid is n·p − d < 0; an AlignedHalfSpace is that HalfSpace with n the unit
// vector of its axis and d its offset (qv_Plane_FromAligned). Every query uses this one convention.
//
// Hulls of more than 512 points take their working lists from the thread's scratch memory.
#pragma once

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"

// ---- Points ---------------------------------------------------------------------------------------

// The point lies in the form, its surface included (a HalfSpace's is not). WireFrame, Polygon and
// CrushableCuboid never contain; a RoundedPolyhedron contains what lies within its rounding of the hull.
bool qv_Form_ContainsPoint(const qvForm& form, const qvV3& p);
// Some form of the shape contains the point.
bool qv_Shape_ContainsPoint(const qvShape& shape, const qvV3& p);
// n·p − d ≤ 0 for every face plane (true without planes).
bool qv_Hull_ContainsPoint(const qvPolyhedron& hull, const qvV3& p);
// The point lies within r of the hull: true unless a face, a direction to a vertex or to an edge's line
// separates them. nearest (may be null) gets an estimate of the hull's nearest point.
bool qv_Hull_PointWithin(const qvPolyhedron& hull, const qvV3& p, float r, qvV3* nearest);

// ---- Rays -------------------------------------------------------------------------------------------

int qv_Form_RayIntersect(const qvForm& form, const qvRay& ray, float* t, qvV3* point, qvV3* normal);
// The nearest hit over the forms in list order (disabled ones too; the first of equal distances). A
// start inside a form reports the reversed unit direction of the ray as the normal.
bool qv_Shape_RayIntersect(const qvShape& shape, const qvRay& ray, float* t, qvV3* point, qvV3* normal);
// The segment from start to end against the shape: the hit point (written on a hit).
bool qv_Shape_SegmentHit(qvV3* point, const qvV3& start, const qvShape& shape, const qvV3& end);
bool qv_Shape_SegmentHits(const qvV3& start, const qvShape& shape, const qvV3& end);
bool qv_Shape_SegmentHits2(const qvV3& start, const qvShape& shape, const qvV3& end);
bool qv_Form_SegmentHits(const qvV3& start, const qvForm& form, const qvV3& end);

// The per-kind tests. Hull: the face planes clip the ray (a face it runs parallel to outside misses).
int qv_Ray_HitHull(const qvRay& ray, const qvPolyhedron& hull, float* t, qvV3* point, qvV3* normal);
// Every point within r of the hull: faces pushed out by r, then the edges as capsules of radius r.
int qv_Ray_HitRoundedHull(const qvRay& ray, const qvPolyhedron& hull, float r, float* t, qvV3* point, qvV3* normal);
int qv_Ray_HitSphere(const qvRay& ray, const qvV3& centre, float radius, float* t, qvV3* point, qvV3* normal);
// A box placed by a matrix: the ray is carried into the box's frame; normals are the matrix's axis rows
// (negated for min faces), the point is in the caller's frame. A start inside (7) gives the reversed
// unit ray direction as the normal.
int qv_Ray_HitCuboid(const qvRay& ray, const qvBox& local_box, const qvM34& matrix, float* t, qvV3* point,
                     qvV3* normal);
// The half-space n·p − d < 0: a start inside is −1 (normal 0); a segment ending exactly on the plane misses.
int qv_Ray_HitPlane(const qvRay& ray, const qvPlane& plane, float* t, qvV3* point, qvV3* normal);

// ---- Lines and planes ----------------------------------------------------------------------------------

// The infinite line through p along dir meets the form (or a form of the shape).
bool qv_Form_LineIntersects(const qvV3& p, const qvForm& form, const qvV3& dir);
bool qv_Shape_LineIntersects(const qvV3& p, const qvShape& shape, const qvV3& dir);
// The form has a point with n·p ≤ d (kinds 1 to 9; RoundedPolyhedron and CrushableCuboid never touch).
bool qv_Form_TouchesHalfSpace(const qvForm& form, const qvPlane& plane);
bool qv_Shape_TouchesHalfSpace(const qvShape& shape, const qvPlane& plane);
// The form has points on both sides of, or on, n·p = d (kinds 1 to 9).
bool qv_Form_CrossesPlane(const qvForm& form, const qvPlane& plane);
bool qv_Shape_CrossesPlane(const qvShape& shape, const qvPlane& plane);
// Some point of the hull has n·p − d ≤ 0.
bool qv_Points_AnyBelowPlane(const qvPolyhedron& hull, const qvPlane& plane);

// ---- Helpers ---------------------------------------------------------------------------------------------

// Every point of the hull placed by the matrix (out holds num_points).
void qv_Points_Transform(qvV3* out, const qvPolyhedron& hull, const qvM34& m);
// The box's 8 corners placed by the matrix (corner bits: 1 max x, 2 max y, 4 max z).
void qv_Box_Corners(qvV3* out, const qvM34& m, const qvBox& box);
// Where p lies against the box: bits 1/2 below/above on x, 4/8 on y, 16/32 on z (0 inside). Points
// whose codes share a bit lie beyond one side of the box together.
unsigned qv_Box_Outcode(const qvBox& box, const qvV3& p);
