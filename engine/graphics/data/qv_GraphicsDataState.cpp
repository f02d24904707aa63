// The graphics data library's state record.
#include "engine/graphics/data/qv_GraphicsDataState.h"

#include "engine/system/objects/qv_ProcessState.h"

qvGraphicsDataState& qv_GraphicsData_State() { return qv_ProcessState_Static<qvGraphicsDataState>(); }
