// Splines on lumps: the spline a lump carries, and the display lump that shows a spline as a poly-line.
//
// The display lump is a poly-line lump named "qv_CreatePolyLineFromSpline" (white, flat vertex colour, no
// depth test) that the spline owns: the spline's destructor, or the next display made without keeping
// the previous one, deletes it. Its poly-line belongs to the lump.
//
// Threads: a spline and its display are used from one thread at a time.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
class PolyLine;
class Spline;
}  // namespace QV

// The lump's object as a spline; null when the lump has no object or its object is not a spline.
QV::Spline* qv_Lump_GetSpline(QV::Lump* lump);

// Samples the spline into a new display (qv_Spline_SampleInto: samples per segment, below 1 taken as 1,
// each point plus offset) and returns its poly-line, which the display lump owns; null for a null
// spline. Unless keep_previous is set the previous display lump is deleted first; with it set the
// spline only forgets it, and whoever took spline->display_lump before the call deletes it.
QV::PolyLine* qv_CreatePolyLineFromSpline(QV::Spline* spline, int samples, const qvV3& offset, bool keep_previous);
