// qv_Box: axis-aligned boxes for the bounds of models, lumps, shapes and octree items: construction
// and growth, containment and overlap, point distances, classification against a plane, the exact
// bounds of a box carried through a matrix, and the separating-axis overlap of two placed boxes.
//
// Comparisons are inclusive unless a comment says otherwise: touching boxes overlap, a point on a face
// is inside. The empty box spans +3.4028235e38 to −3.4028235e38 so that growing it by a first point
// gives that point. A placement is a qvM34 carrying a box from its own frame into the world (or into
// another box's frame); a null placement is the identity.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// ---- Construction and measures ---------------------------------------------------------------------

void qv_Box_SetEmpty(qvBox* box);
// min = max = the first point, then each further point lowers min or raises max (n ≥ 1).
void qv_Box_FromPoints(qvBox* box, const qvV3* points, int count);
// The same under the name and argument order the forms use (points, count, box).
inline void qv_Bounds_FromPoints(const qvV3* points, int count, qvBox* box) { qv_Box_FromPoints(box, points, count); }
// Per axis the smaller and the larger coordinate.
void qv_Box_FromCorners(qvBox* box, const qvV3& a, const qvV3& b);
// Swaps min and max on every axis where min > max.
void qv_Box_Reorder(qvBox* box);
// Grows the box to take in p.
void qv_Box_AddPoint(qvBox* box, const qvV3& p);
void qv_Box_UnionTo(qvBox* out, const qvBox& a, const qvBox& b);
inline void qv_Box_Union(qvBox* box, const qvBox& other) { qv_Box_UnionTo(box, *box, other); }
inline void qv_Box_Copy(qvBox* out, const qvBox& box) { *out = box; }
float qv_Box_Volume(const qvBox& box);
// The product of the two largest extents.
float qv_Box_LargestFaceArea(const qvBox& box);
// All six bounds multiplied by 0.75, in place.
void qv_Box_ScaleThreeQuarters(qvBox* box);

// ---- Tests and distances -------------------------------------------------------------------------------

bool qv_Box_ContainsPoint(const qvBox& box, const qvV3& p);
// inner lies inside outer.
bool qv_Box_ContainsBox(const qvBox& outer, const qvBox& inner);
// No axis on which one box's min exceeds the other's max.
bool qv_Box_OverlapsBox(const qvBox& a, const qvBox& b);
// Squared distance from p to the box (0 inside).
float qv_Box_PointDistanceSquared(const qvBox& box, const qvV3& p);
// Distance from p to the nearest face when inside; negative when outside.
float qv_Box_PointDepth(const qvBox& box, const qvV3& p);
// The closest point of the box to p; true when p was inside (inclusive).
bool qv_Box_ClampPoint(qvV3* out, const qvBox& box, const qvV3& p);
// A sphere (radius given squared) touches the box: radius² ≥ |p − closest|²; closest is written.
bool qv_Box_SphereTouchesSquared(const qvBox& box, const qvV3& centre, float radius_squared, qvV3* closest);
bool qv_Box_SphereTouches(const qvBox& box, const qvV3& centre, float radius);
// Returns the squared distance from p and writes the closest point and a unit normal: outward from the
// nearest faces when p is outside; when inside, towards the side p lies closest to relative to the
// centre ((1, 0, 0) at the exact centre).
float qv_Box_ClosestPointWithNormal(const qvBox& box, const qvV3& p, qvV3* closest, qvV3* normal);
// Per axis where p lies within the box grown by margin, moves it to margin beyond (inside for a
// positive margin, outside for a negative one) the nearer face; returns true when nothing moved.
bool qv_Box_PushOut(const qvBox& box, const qvV3& p, float margin, qvV3* out);

// ---- Boxes and planes ----------------------------------------------------------------------------------

// Smallest and largest signed distance n·c − d over the eight corners.
void qv_Box_PlaneRange(const qvBox& box, const qvPlane& plane, float* lo, float* hi);
// 2 when the plane crosses or touches the box, else 1 wholly on the positive side, 0 on the negative.
int qv_Box_ClassifyPlane(const qvBox& box, const qvPlane& plane);
bool qv_Box_PlaneMeets(const qvBox& box, const qvPlane& plane);
// Some part of the box lies on the negative side (or on the plane).
bool qv_Box_PlaneSomeNegative(const qvBox& box, const qvPlane& plane);
float qv_Box_PlaneMinDistance(const qvBox& box, const qvPlane& plane);
float qv_Box_PlaneMaxDistance(const qvBox& box, const qvPlane& plane);
float qv_Box_PlaneMaxAbsDistance(const qvBox& box, const qvPlane& plane);

// ---- Transforms ------------------------------------------------------------------------------------

// Exact bounds of the eight transformed corners, without transforming them one by one. out may be box.
void qv_Box_Transform(qvBox* out, const qvBox& box, const qvM34& m);
// The same into a rigid matrix's local frame (by the transposed rotation). out may be box.
void qv_Box_ToLocalRigid(qvBox* out, const qvBox& box, const qvM34& m);
// min and max each transformed as points by a qvM44 (w = 1); the result need not be ordered.
void qv_Box_TransformCornersM44(qvBox* out, const qvBox& box, const qvM44& m);

// ---- Placed boxes ------------------------------------------------------------------------------------

// Separating-axis test of a placed by placement_a against the axis-aligned b over fifteen axes:
// 1 when they overlap (touching included), 0 when an axis separates them.
int qv_Box_OverlapTransformed(const qvBox& a, const qvBox& b, const qvM34& placement_a);
// The same with either placement, both or neither.
int qv_Box_Overlap(const qvBox& a, const qvBox& b, const qvM34* placement_a, const qvM34* placement_b);
// a, carried into b's frame, lies inside b. Without b's placement a's placement alone is used; without
// a's placement a's bounds are taken as they are and b's placement is not used.
bool qv_Box_ContainsPlaced(const qvBox& a, const qvBox& b, const qvM34* placement_b, const qvM34* placement_a);
// Support corner offset of a box with the given edge rows against an axis-aligned box of the given
// size for direction v: adds each edge row with v·E < 0 (bits 1, 2, 4) and subtracts each size
// component with v_i > 0 (bits 8, 16, 32). Returns the bits.
int qv_Box_SupportCorners(const qvM33& edges, const qvV3& size, const qvV3& v, qvV3* offset);
