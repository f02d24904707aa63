// qv_MathsState: the maths library's process-wide state, in one record.
//
// The library keeps a little state between calls: the spline knots' pool, the wrapped grid's neighbour
// cache and fit test, the script's random generator and the length of the physics step. It lives in this
// one record rather than in file-scope variables, so that it has one owner.
//
//   splineKnots  made on the first knot, destroyed by the engine's shut-down (qv_SplineKnot_DestroyPool)
//   wrapGrid     the neighbours of the cell last placed at (qv_WrapGrid_ResetCache forgets them) and the fit
//                test that replaces the default one (qv_WrapGrid_SetFitTest)
//   randomDraw   the script's generator, made on first use
//   physicsStep  written by the physics layer, read by any thread that turns a step's displacement into a
//                velocity
//
// Outside the record: the process-wide variables the library's interface names (qv_Random_Current, which
// every draw reads; qv_HullTolerance and qv_ModelFormKind, which the form builders read), and the default
// generator that qv_Random_Current points at from before the first instruction of the process runs (a
// static initialiser of another file may draw). The wrapped grid's part is declared beside the grid, which
// reaches it through qv_Maths_WrapGridState(), so that geometry/ does not include this record.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/maths/geometry/qv_WrapGridState.h"
#include "engine/system/locks/qv_Mutex.h"

namespace QV {
class Random;
}

// The knot pool's handle is read without the lock on every allocation; the lock only keeps two first
// allocations from making two pools.
struct qvSplineKnotPoolState {
    qvMutex lock;
    std::atomic<int> pool{0};
};

struct qvRandomDrawState {
    QV::Random* script = nullptr;
};

struct qvMathsState {
    qvSplineKnotPoolState splineKnots;
    qvWrapGridState wrapGrid;
    qvRandomDrawState randomDraw;
    std::atomic<float> physicsStepSeconds{0.0f};
};

qvMathsState& qv_Maths_State();
