// The physics error report.
#include "engine/physics/core/qv_PhysError.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_DateTime.h"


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

void qv_Physics_DescribeDebugLump(QV::Lump* lump) {
    const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    const qvM34& m = lump->localMatrix;
    const qvM34& w = body->worldMatrix;
    // "iv" and "io" are the velocity and the angular velocity the body had before its last advance (what
    // the step changed them from); "tpt" is the number of impacts noted on it this step.
    qv_Log("Debug Lump %s dynuid=%d\nMatrix (%f,%f,%f) (%f,%f,%f) (%f,%f,%f) (%f,%f,%f)\n"
           "Dyn Matrix (%f,%f,%f) (%f,%f,%f) (%f,%f,%f) (%f,%f,%f)\n"
           "v(%f,%f,%f) omega(%f,%f,%f) iv(%f,%f,%f), io(%f,%f,%f)\ntpt=%d mass=%f\n",
           lump->GetName() ? lump->GetName() : "", static_cast<int>(lump->uid),
           m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2],
           m.m[3][0], m.m[3][1], m.m[3][2],
           w.m[0][0], w.m[0][1], w.m[0][2], w.m[1][0], w.m[1][1], w.m[1][2], w.m[2][0], w.m[2][1], w.m[2][2],
           w.m[3][0], w.m[3][1], w.m[3][2],
           body->velocity.x, body->velocity.y, body->velocity.z, body->omega.x, body->omega.y, body->omega.z,
           body->velocityBefore.x, body->velocityBefore.y, body->velocityBefore.z,
           body->omegaBefore.x, body->omegaBefore.y, body->omegaBefore.z, body->impactCount, body->mass);
    QV::DateTime now;
    if (now.SetToNow()) {
        qv_Log("%02d/%02d/%04d %02d:%02d:%02d", static_cast<int>(now.day), static_cast<int>(now.month),
               static_cast<int>(now.year), static_cast<int>(now.hour), static_cast<int>(now.minute),
               static_cast<int>(now.second));
    }
    // The bodies chained after it, until the chain ends or comes back round.
    for (const QV::Lump* next = body->nextLump; next && next->physicsObject && next->physicsObject != body;
         next = next->physicsObject->nextLump) {
        const qvPhysicsObject* other = next->physicsObject;
        qv_Log("%s p=%f,%f,%f v=%f,%f,%f", next->GetName() ? next->GetName() : "", other->worldMatrix.m[3][0],
               other->worldMatrix.m[3][1], other->worldMatrix.m[3][2], other->velocity.x, other->velocity.y,
               other->velocity.z);
    }
}

void qv_Physics_SetErrorHook(qvPhysicsErrorHook hook) { qv_Physics_State().installed.errorHook = hook; }
qvPhysicsErrorHook qv_Physics_GetErrorHook() { return qv_Physics_State().installed.errorHook; }
