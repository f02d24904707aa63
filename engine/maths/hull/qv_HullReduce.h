// qv_HullReduce: making collision hulls smaller and simpler: the measure of the point that matters least,
// fitting a box of least volume by rotation, and cutting a hull by a plane. The operations on a whole form
// built from these (dropping its least point, a shrunk rounded copy) are in forms/qv_FormReduce.h.
//
// A point's importance is the volume its edge neighbours span around it (qv_Points_SpanVolume of the
// vectors to them): a point in a nearly flat neighbourhood spans little and goes first.
//
// Everything here keeps no state; hull builds take the global hull tolerance.
#pragma once

#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/vector/qv_MathsTypes.h"

// The volume spanned by the vectors and the origin: the tetrahedron of three vectors with the largest
// absolute triple product (found by swapping in vectors beyond it, at most 50 rounds), plus, for each of
// its three side faces, the measure of the vectors beyond that face together with the face's two
// vectors. 0 for fewer than 3 vectors.
float qv_Points_SpanVolume(const qvV3* vectors, int count);

// Bounds of the points carried by the rotation (p·R) and the volume of that box.
float qv_Points_RotatedBoundsVolume(const qvV3* points, int count, const qvM34& rotation, qvBox* box);
// Searches the rotation whose rotated bounds have the least volume, from rotation (in/out): a gradient
// of the volume by ±0.1 degree turns about the three axes, a step of 10 degrees about the falling
// direction, grown by 1.25 after a gain (while below 10) and shrunk by 0.8 after a loss, until the step
// is 0.05 degrees or less. The box of the best rotation goes to box; returns its volume.
float qv_Box_FitRotation(const qvV3* points, int count, qvBox* box, qvM34* rotation);

// Result codes of qv_Hull_ClipByPlane besides 0.
inline constexpr int kQvHullClipNothingCut = 275;  // no point would remain, or every point remains
inline constexpr int kQvHullClipTooThin = 276;     // the cut would leave points within 0.01 of the plane

// Keeps the part of a closed hull with n·p - d <= 0 in a new block (*out, qv_Hull_Alloc'd: free with
// qv_Mem_Free): the remaining points, the points where edges cross the plane, the edges kept or cut, an edge
// across every face the plane cuts, the faces that keep a point and the plane itself as the last face.
// A plane that leaves a point within 0.01 of it on one side only is moved so that point lies 0.01 from it
// (unless the points on either side are less than 0.02 apart). Returns 0, kQvHullClipNothingCut,
// kQvHullClipTooThin (*out null for both), or QV_HULL_OUT_OF_MEMORY.
int qv_Hull_ClipByPlane(const qvPolyhedron& hull, const qvPlane& plane, qvPolyhedron** out);
