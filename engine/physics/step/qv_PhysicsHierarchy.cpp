#include "engine/physics/step/qv_PhysicsHierarchy.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

float qvHierInverse(float value) { return value != 0.0f ? 1.0f / value : 0.0f; }

}  // namespace

void qv_Physics_SolveHierarchy(qvPhysicsObject* root, float dt) {
    if (!root) return;
    // Without joint rows there is nothing to project: the hierarchy only moves.
    root->hierarchyRecord = nullptr;
    if (root->activeFirstChild) {
        // Placing the children on their joints needs no time; a projection alone must not move them.
        qv_Physics_Advance(root, dt > 0.0f ? dt : 0.0f, false);
    } else if (dt > 0.0f) {
        qv_Physics_Advance(root, dt, false);
    }
    root->needsProjection = 0;
}

void qv_Physics_MarkHierarchyBroken(qvPhysicsObject* root) {
    // A record lives in the tick's scratch: forgetting it makes the next solve build it from the joints.
    if (root) root->hierarchyRecord = nullptr;
}

void qv_Physics_MarkForRegather(qvPhysicsObject* body) {
    const auto pass = static_cast<std::int16_t>(qv_Physics_GetStepContext().passCounter);
    for (qvPhysicsObject* at = body; at && at->passStamp != pass; at = at->activeParent) {
        at->passStamp = pass;
        at->contactStamp = 0;
    }
}

void qv_Physics_RefreshDerived(qvPhysicsObject* body) {
    if (!body) return;
    qv_V3_MulM34RotationTransposedTo(&body->bodyVelocity, body->velocity, body->worldMatrix);
    body->inverseInertia = {qvHierInverse(body->inertia.x), qvHierInverse(body->inertia.y), qvHierInverse(body->inertia.z)};
    body->inverseMass = qvHierInverse(body->mass);
    body->velocityChange = {0.0f, 0.0f, 0.0f};
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) qv_Physics_RefreshDerived(child);
}

void qv_Physics_SyncAndSolve(qvPhysicsObject* body) {
    if (!body) return;
    if (body->targetMatrix) *body->targetMatrix = body->worldMatrix;
    if (body->matrixLump) body->matrixLump->MarkMatrixDirty();
    qv_Physics_SolveHierarchy(body, qv_Time_GetMechanicsStep());
}
