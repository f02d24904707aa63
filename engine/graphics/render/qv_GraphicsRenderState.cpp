// The renderer library's state record.
#include "engine/graphics/render/qv_GraphicsRenderState.h"

#include "engine/system/records/qv_ProcessState.h"

qvGraphicsRenderState& qv_GraphicsRender_State() { return qv_ProcessState_Static<qvGraphicsRenderState>(); }
