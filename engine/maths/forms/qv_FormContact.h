// qv_FormContact: the contact tests between pairs of collision form kinds (one per entry of the pair
// table, qv_FormPair.h) and the routines they share. Each answers whether two forms touch (overlap or
// share a surface point), not where.
//
// Cheap rejections come first: masks of faces that separate all points of one form, the bounds outcodes
// of edges, and (in qv_Shape_Intersects) the shape bounds. Working lists live on the stack; hulls over
// 512 points, and face masks of hulls with many faces, take theirs from the thread's scratch memory, so
// every face count is tested and nothing is written past an array.
//
// WireFrames have no faces: against spheres and capsules they are tested by their edges alone (the
// distance from the sphere's centre or the capsule's segment to each edge segment).
#pragma once

#include "engine/maths/forms/qv_FormPair.h"

// ---- Pair tests ------------------------------------------------------------------------------------------

bool qv_Contact_BoxBox(const qvFormPair& pair);
// Hulls, WireFrames, Polygons and Cuboids against each other and against the AlignedCuboid.
bool qv_Contact_EdgesCross(const qvFormPair& pair);
bool qv_Contact_SphereBox(const qvFormPair& pair);
bool qv_Contact_SphereHull(const qvFormPair& pair);
bool qv_Contact_SphereSphere(const qvFormPair& pair);
bool qv_Contact_CapsuleBox(const qvFormPair& pair);
bool qv_Contact_CapsuleHull(const qvFormPair& pair);
bool qv_Contact_CapsuleSphere(const qvFormPair& pair);
bool qv_Contact_CapsuleCapsule(const qvFormPair& pair);
bool qv_Contact_CuboidBox(const qvFormPair& pair);
bool qv_Contact_CuboidSphere(const qvFormPair& pair);
bool qv_Contact_CuboidCapsule(const qvFormPair& pair);
bool qv_Contact_CuboidCuboid(const qvFormPair& pair);
bool qv_Contact_AlignedPlaneBox(const qvFormPair& pair);
bool qv_Contact_PlaneBox(const qvFormPair& pair);
bool qv_Contact_AlignedPlanePoints(const qvFormPair& pair);
bool qv_Contact_PlanePoints(const qvFormPair& pair);
bool qv_Contact_AlignedPlaneSphere(const qvFormPair& pair);
bool qv_Contact_PlaneSphere(const qvFormPair& pair);
bool qv_Contact_AlignedPlaneCapsule(const qvFormPair& pair);
bool qv_Contact_PlaneCapsule(const qvFormPair& pair);
bool qv_Contact_AlignedPlanes(const qvFormPair& pair);
bool qv_Contact_PlaneAlignedPlane(const qvFormPair& pair);
bool qv_Contact_Planes(const qvFormPair& pair);
bool qv_Contact_RoundedBox(const qvFormPair& pair);
bool qv_Contact_RoundedHull(const qvFormPair& pair);
bool qv_Contact_RoundedRounded(const qvFormPair& pair);
bool qv_Contact_RoundedSphere(const qvFormPair& pair);
bool qv_Contact_RoundedCapsule(const qvFormPair& pair);

// ---- Shared routines ---------------------------------------------------------------------------------

// A's points placed in B's frame: an edge of A that may reach B's bounds, made a segment, hits B (or
// starts inside it).
bool qv_Form_EdgesCross(const qvForm& a, const qvForm& b, const qvM34& a_in_b);
// Two hulls with roundings r_lower and r_higher touch: l_in_h are L's points placed in H's frame, h_in_l
// H's points placed in L's frame, stride the distance between points in elements of qvV3.
bool qv_RoundedHulls_Touch(const qvV3* l_in_h, const qvV3* h_in_l, float r_lower, float r_higher, int stride,
                           const qvFormPair& pair);
// An AlignedCuboid (L) and a rounded hull (H): the box's corners placed in the rounded form's frame and
// the rounded form's points placed in the box's frame.
bool qv_RoundedBox_Touch(const qvFormPair& pair);
bool qv_RoundedBox_TouchPoints(const qvV3* corners_in_rounded, const qvV3* rounded_in_box, int stride,
                               const qvFormPair& pair);
// An edge of the hull comes within r of the segment start + s·dir at s in 0..1.
bool qv_Segment_NearHullEdges(const qvPolyhedron& hull, const qvV3& start, float r, const qvV3& dir);
// Two capsules (end, direction, radius) touch.
bool qv_Capsule_TouchesCapsule(const qvV3& a, const qvV3& da, float ra, const qvV3& b, const qvV3& db, float rb);
// The point lies within radius + extra of the segment start + s·dir, s in 0..1.
bool qv_Point_NearSegment(const qvV3& start, const qvV3& dir, float radius, const qvV3& point, float extra);
// The segment against the box grown by r: the entry face (1..6) where the entry point lies over that face
// of the box, −1 for a start within r of a face of the box (or inside it), else 0 (near an edge or
// corner, which the edge tests decide).
int qv_Segment_HitsExpandedBox(const qvV3& start, const qvV3& end, float r, const qvBox& box);
// The segment against the hull's faces pushed out by r: the entry face + 1 where the entry point moved
// back by r lies within every other face, −1 for a start within r of a face over it (or inside), else 0.
int qv_Segment_HitsExpandedHull(const qvV3& start, const qvV3& end, float r, const qvPolyhedron& hull);

// The plane of a half-space placed in another frame: the normal carried by the placement's rotation
// rows and normalised, through the placed point n·d.
void qv_Plane_PlaceAligned(qvPlane* out, int axis, float offset, const qvM34& m);
void qv_Plane_Place(qvPlane* out, const qvPlane& plane, const qvM34& m);
