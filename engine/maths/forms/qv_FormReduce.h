// qv_FormReduce: making a polyhedral collision form smaller and simpler with the hull reductions: dropping
// the point that matters least, and shrinking it into a rounded copy of itself.
//
// A point's importance is the volume its edge neighbours span around it (qv_Points_SpanVolume): a point in
// a nearly flat neighbourhood spans little and goes first. Nothing here keeps state; hull builds take the
// global hull tolerance.
#pragma once

#include "engine/maths/forms/qv_Form.h"

// Removes the point of a polyhedral form whose neighbours span the least (the first of equals) by moving
// the last point into its slot, and rebuilds the hull in the form's own blocks; the hull result (0 and 3
// are success). QV_HULL_TOO_FEW_POINTS when the form has no point to spare.
int qv_Hull_RemoveLeastPoint(qvForm* form);

// A RoundedPolyhedron of rounding 0.15 inside a Polyhedron: each point moves inwards along the mean
// normal of the faces through it, as far as keeps the rounded copy inside those faces (at most 0.15),
// and stays within the source's bounds shrunk by 0.15. Not derived. Null for another kind.
qvForm* qv_Form_CreateShrunkRounded(const qvForm* source);
