// The graphics device library's state record.
#include "engine/graphics/device/qv_GraphicsDeviceState.h"

#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/system/records/qv_ProcessState.h"

qvGraphicsDeviceState& qv_GraphicsDevice_State() { return qv_ProcessState_Static<qvGraphicsDeviceState>(); }

// The lock record is left alone, so start-up can call this while it holds the graphics lock
// without losing the owner or depth.
void qv_GraphicsDevice_ResetState() {
    qv_TextureLimits_Reset();
    qv_DisplayState_Reset();
    qv_DynamicVertices_Reset();
}
