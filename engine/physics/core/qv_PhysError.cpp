// The physics error report.
#include "engine/physics/core/qv_PhysError.h"

#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Debug.h"

namespace {
// The report names the source file and line of the physics memory module, as the engine's other
// fatal errors name theirs.
constexpr const char* kSource = "qv_PhysMemory";
constexpr int kLineWithMessage = 151;
constexpr int kLineWithoutMessage = 153;
}  // namespace

void qv_Physics_Error(int code, const char* message) {
    qvPhysicsInstalled& installed = qv_Physics_State().installed;
    if (installed.errorHook) installed.errorHook(code, message);
    if (message) {
        qv_SetErrorLocation(kSource, kLineWithMessage);
        qv_FatalError("Physics Error", "%d) %s", code, message);
    } else {
        qv_SetErrorLocation(kSource, kLineWithoutMessage);
        qv_FatalError("Physics Error", "Error = %d", code);
    }
}

void qv_Physics_SetErrorHook(qvPhysicsErrorHook hook) { qv_Physics_State().installed.errorHook = hook; }
qvPhysicsErrorHook qv_Physics_GetErrorHook() { return qv_Physics_State().installed.errorHook; }
