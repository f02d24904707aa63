// qv_FormSweep: when shape B moves along a displacement d, at which fraction of d does it first touch
// shape A? Both shapes must be in one common frame; the sweep places nothing itself.
//
// The sweep works form pair by form pair through a 12 x 12 table of pair routines indexed by the two
// form kinds (the higher kind first), each built from the elementary time-of-impact tests below. Every
// test only ever lowers the running fraction t*, so the result is the earliest contact over all pairs
// and features. Features that already overlap at the start give no candidate: only contacts that begin
// during the move count. Pairs with a CrushableCuboid or a Null form, and two half-spaces, add nothing.
//
// Cost: nothing is allocated; every test rejects early on the near-zero threshold (2^-23) or on a
// candidate that is not below t*, so later pairs get cheaper as t* shrinks.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvForm;
struct qvShape;
struct qvHullEdge;

// t* starts at 2.0; true when it ends below 1 (the shapes touch within the displacement).
bool qv_Shape_Sweep(const qvShape* shapeA, const qvShape* shapeB, const qvV3& displacement, float* fraction);
// The fraction alone (2.0 without contact).
float qv_Shape_SweepFraction(const qvShape* shapeA, const qvShape* shapeB, const qvV3& displacement);
// One pair through the table: form b moves by the displacement relative to form a.
void qv_Form_Sweep(const qvForm* a, const qvForm* b, const qvV3& displacement, float* fraction);

// ---- Elementary tests (each lowers *t only) ------------------------------------------------------------

// A point moving by direction against an axis-aligned box.
void qv_FormSweep_PointBox(const qvV3& point, const qvV3& direction, const qvV3& boxMin, const qvV3& boxMax, float* t);
// A point moving against a convex set of face planes.
void qv_FormSweep_PointFaces(const qvPlane* faces, int faceCount, const qvV3& point, const qvV3& direction, float* t);
// Edge 2 moving by v against edge 1.
void qv_FormSweep_EdgeEdge(const qvV3& start1, const qvV3& vector1, const qvV3& start2, const qvV3& vector2,
                           const qvV3& v, float* t);
// Sphere 2 moving by v against sphere 1.
void qv_FormSweep_SphereSphere(const qvV3& centre1, const qvV3& centre2, float radius1, float radius2, const qvV3& v,
                               float* t);
// A segment moving by v against a sphere.
void qv_FormSweep_SphereSegment(const qvV3& centre, const qvV3& start, float radius, const qvV3& vector, const qvV3& v,
                                float* t);
// A convex vertex form (edges and faces grown by radius) moving by v against a point.
void qv_FormSweep_SphereHull(const qvV3& centre, const qvForm* hull, float radius, const qvV3& v, float* t);
// A box (8 corners, 12 edges, its box; with a placement, a Cuboid's local box) moving by v against a sphere.
void qv_FormSweep_SphereBox(const qvV3& centre, const qvV3* corners, float radius, const qvHullEdge* boxEdges,
                            const qvV3& boxMin, const qvV3& boxMax, const qvM34* placement, const qvV3& v, float* t);
// A segment moving by v against a segment grown by radius.
void qv_FormSweep_RoundedEdgeEdge(const qvV3& start1, const qvV3& vector1, float radius, const qvV3& start2,
                                  const qvV3& vector2, const qvV3& v, float* t);
// Two rounded segments (segment 2 moving by v); returns 0 without a candidate, else region code + 1 (an
// interior hit, code 0, is accepted).
int qv_FormSweep_SegmentSegment(const qvV3& start1, const qvV3& vector1, float radius1, const qvV3& start2,
                                const qvV3& vector2, float radius2, const qvV3& v, float* t);
// A point with radius moving by v against a capsule: 0 no candidate in time, 1 accepted (axis parameter
// inside), 2 axis parameter outside, 3 no root or degenerate.
int qv_FormSweep_CapsulePoint(const qvForm* capsule, const qvV3& point, float radius, const qvV3& v, float* t,
                              float* axisParameter);
// Points moving by v against the plane n·x = d.
void qv_FormSweep_PlanePoints(const qvV3& normal, float distance, const qvV3* points, int count, const qvV3& v,
                              float* t);
