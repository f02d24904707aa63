// qv_SegmentCast: a point path (a segment from S to E, positions S + t·(E − S), t in [0, 1]) cast against
// one collision form in the form's own frame, and the point and sphere containment tests that go with it.
//
// Two flavours: the plain cast reports the first crossing of the form's surface; the cast "or touch"
// also reports a path that does not cross the surface but ends lying on it within about 0.01, so that the
// caller can record a resting contact.
//
// Result codes: 0 no contact; -1 the segment starts inside; a positive code is a contact:
//   box    1 + axis + 4·side (axis 0, 1, 2 = x, y, z; side 1 entered through the minimum face, 0 the
//          maximum): 1, 2, 3, 5, 6, 7
//   hull   index of the entered face + 1 (callers take the face as (code & 511) - 1)
//   sphere and capsule 1
//   touch  512 (bit 0x200) for a box or hull, 2 for a sphere
// Normals point into the form (the negated outward normal of the surface met). A fraction of exactly 1
// with a touch code marks a contact that exists only at the end of the step. Outputs are written only
// as each operation says.
//
// The hull routines keep no per-face tables: what they need of a face a second time is computed again,
// so a hull of any face count is served without a fixed stack limit.
//
// Pure geometry on 32-bit floats; nothing allocates, nothing is kept.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvForm;

inline constexpr int kQvSegmentTouch = 512;
// A start this close to a face, on its inner side, lies on that face, and a contact there eases the two
// apart (the row targets know how far they overlap). Bodies placed exactly touching meet at coordinates
// that rounding puts a few units in the last place either side of each other's surfaces (a box's corner
// 1e-7 inside the box below it), and a resting pile may sink a little into itself within a step; a start
// taken for inside is an overlap that the pair passes through as ghosts (a box set exactly on a slope fell
// through it, a stack of twenty sank into itself). The strict rule (any start inside every plane is inside,
// -1) lets resting bodies fall through each other: a fault, which this tolerance mends.
inline constexpr float kQvTouchTolerance = 0.02f;
// Starts this close to a face lie on it whichever side they are (rounding at a level's coordinates): an edge
// or a corner within it of several faces lies on them all.
inline constexpr float kQvTouchRounding = 2e-5f;
inline constexpr int kQvSegmentSphereTouch = 2;

// ---- Casts ---------------------------------------------------------------------------------------------

int qv_Segment_CastAlignedCuboid(const qvV3& s, const qvV3& e, const qvBox& box, qvV3* out_point, float* out_fraction);
// Every face plane pushed outward by inflation (0 or a radius).
int qv_Segment_CastPolyhedron(const qvV3& s, const qvV3& e, const qvForm& hull, qvV3* out_point, float inflation,
                              float* out_fraction);
// out_normal may be null.
int qv_Segment_CastSphere(const qvV3& s, const qvV3& e, const qvForm& sphere, qvV3* out_point, qvV3* out_normal,
                          float* out_fraction);
int qv_Segment_CastTicTac(const qvV3& s, const qvV3& e, const qvForm& capsule, qvV3* out_point, qvV3* out_normal,
                          float* out_fraction);
// The plain cast by the form's kind (out_normal may be null); a kind it does not handle raises physics
// error 1 and gives 0.
int qv_Segment_CastForm(const qvV3& s, const qvV3& e, const qvForm& form, qvV3* out_point, float* out_fraction,
                        qvV3* out_normal);

// ---- Casts with touch ----------------------------------------------------------------------------------

int qv_Segment_CastAlignedCuboidOrTouch(const qvV3& s, const qvV3& e, const qvBox& box, qvV3* out_point,
                                        qvV3* out_normal, float* out_fraction);
int qv_Segment_CastPolyhedronOrTouch(const qvV3& s, const qvV3& e, const qvForm& hull, qvV3* out_point,
                                     qvV3* out_normal, float* out_fraction);
int qv_Segment_CastSphereOrTouch(const qvV3& s, const qvV3& e, const qvForm& sphere, qvV3* out_point,
                                 qvV3* out_normal, float* out_fraction);
int qv_Segment_CastFormOrTouch(const qvV3& s, const qvV3& e, const qvForm& form, qvV3* out_point, qvV3* out_normal,
                               float* out_fraction);

// ---- Containment ---------------------------------------------------------------------------------------

// 512 when the point lies inside the hull or at most 0.01 outside every face, else 0.
int qv_Point_InPolyhedron(const qvForm& hull, const qvV3& p, qvV3* out_point, qvV3* out_normal);
// 512 when the sphere overlaps the hull (decided by walking the centre inward along the faces it
// violates), else 0.
int qv_Sphere_OverlapPolyhedron(const qvForm& hull, const qvV3& centre, float radius, qvV3* out_point,
                                qvV3* out_normal);
// The point clamped into the box goes to out_closest; true when limit (a squared distance) is at least
// the squared distance to it.
bool qv_Sphere_OverlapAlignedCuboid(const qvV3& p, const qvBox& box, float limit, qvV3* out_closest);
// The point lies within r of the segment a-b (its foot inside the segment).
bool qv_Point_NearSegment(const qvV3& p, const qvV3& a, const qvV3& b, float r);
