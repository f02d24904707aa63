/*
 * Rounds lump matrices through a packed rotation and resets the state a body carries into rest.
 * The tree walk chooses for each lump whether its matrix is rounded as it stands or relative to
 * its parent, and the single-lump step does the rounding and writes the result with SetMatrix.
 * Clearing the rest state is separate and touches no matrix.
 */
#include "engine/dynamics/netstate/qv_DynNetQuantise.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"

namespace {

qvV3 qvRow(const qvM34& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

void qvSetRow(qvM34* m, int row, const qvV3& v) {
    m->m[row][0] = v.x;
    m->m[row][1] = v.y;
    m->m[row][2] = v.z;
}

// X normalised, Z = X x Y, Y = Z x X (normalised), then the rotation through the 16-bit quaternion.
qvM34 qvQuantised(const qvM34& m) {
    qvM34 o = m;
    qvV3 x = qvRow(m, 0);
    x.Normalise();
    // X keeps its direction and Y only fixes the plane: rows (2,0,0) and (1,1,0) give X (1,0,0), Z
    // (0,0,1) and Y (0,1,0).
    qvV3 z = qv_V3_CrossOf(x, qvRow(m, 1));
    z.Normalise();
    qvV3 y = qv_V3_CrossOf(z, x);
    y.Normalise();
    qvSetRow(&o, 0, x);
    qvSetRow(&o, 1, y);
    qvSetRow(&o, 2, z);
    qv_M34_FromPackedQuat(&o, qv_M34_PackRotation(o));
    return o;
}

bool qvRigidToParent(const QV::Lump* lump) {
    const qvPhysicsObject* body = lump->physicsObject;
    return body && body->joint && body->joint->type == kQvJointRigid && !(lump->poolFlags & kQvLumpBrokenFree);
}

}  // namespace

void qv_Lump_QuantiseMatrices(QV::Lump* lump) {
    if (!lump) return;
    // Children go first, so a rigidly jointed child is composed with its parent's matrix from
    // before the parent's own rounding.
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) qv_Lump_QuantiseMatrices(child);
    qv_Lump_QuantiseMatrix(lump, qvRigidToParent(lump));
}

void qv_Lump_QuantiseMatrix(QV::Lump* lump, bool relative_to_parent) {
    if (!lump) return;
    QV::Lump* parent = lump->parent;
    if (!relative_to_parent || !parent) {
        lump->SetMatrix(qvQuantised(lump->localMatrix));
        return;
    }
    // Only the offset from the parent is rounded; multiplying by the same parent matrix afterwards
    // brings it back to the frame the lump's matrix is stored in.
    qvM34 inverse;
    qv_M34_InvertOrthonormal(&inverse, parent->localMatrix);
    qvM34 relative;
    qv_M34_Mul(&relative, lump->localMatrix, inverse);
    qvM34 back;
    qv_M34_Mul(&back, qvQuantised(relative), parent->localMatrix);
    lump->SetMatrix(back);
}

void qv_Physics_ClearRestState(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    body->frozen = 0;
    // The callback runs only if the flag was set, and after it is cleared, so it reads the new
    // state.
    if (lump->poolFlags & kQvLumpOutOfWorld) {
        lump->poolFlags = static_cast<std::uint16_t>(lump->poolFlags & ~kQvLumpOutOfWorld);
        const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
        if (services.recordOutOfWorld) services.recordOutOfWorld(lump);
    }
    body->stateMarker = 0;
    body->stateValue = 0.0f;
    body->activationStamp = 0;
    body->worldContact = 0;
    // Masked rather than zeroed: the other bits of both flag words survive.
    body->stateFlags &= ~kQvStateGhost;
    body->contactMode = 0;
    body->stateFlags2 &= ~kQvState2NeverRestsThisStep;
}
