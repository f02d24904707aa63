// The graphics data library's state record.
#include "engine/graphics/data/qv_GraphicsDataState.h"

#include "engine/system/objects/qv_ProcessState.h"

qvGraphicsDataState& qv_GraphicsData_State() { return qv_ProcessState_Static<qvGraphicsDataState>(); }

qvFontsState& qv_GraphicsData_FontsState() { return qv_GraphicsData_State().fonts; }
qvLightLibraryState& qv_GraphicsData_LightLibraryState() { return qv_GraphicsData_State().lights; }
qvMoviesState& qv_GraphicsData_MoviesState() { return qv_GraphicsData_State().movies; }
qvMousePointerState& qv_GraphicsData_PointerState() { return qv_GraphicsData_State().pointer; }
