// The maths library's state record.
#include "engine/maths/qv_MathsState.h"

#include "engine/system/records/qv_ProcessState.h"

// Both accessors hand out references into one shared record, so writes reach every caller.
qvMathsState& qv_Maths_State() { return qv_ProcessState_Static<qvMathsState>(); }

qvWrapGridState& qv_Maths_WrapGridState() { return qv_Maths_State().wrapGrid; }
