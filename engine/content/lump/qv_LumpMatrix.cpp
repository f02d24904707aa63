// Lump matrices: dirty marking, lazy world matrices, relative matrices and handedness.
//
// Matrices are row-vector 3x4 transforms, so a chain multiplies child first:
//     world = local(lump) · local(parent) · local(grandparent) ...
// A WORLD_ABSOLUTE lump's local matrix already is a world matrix and ends any walk up the chain.
#include "engine/content/lump/qv_Lump.h"

#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

#include <cstring>

namespace {

// Counts the lump itself, so a root has depth 1 and null, which stands for world space, has depth
// 0. WORLD_ABSOLUTE is not looked at here; StepUp corrects the count when it meets such a lump.
int ChainDepth(const QV::Lump* lump) {
    int depth = 0;
    for (; lump; lump = lump->parent) ++depth;
    return depth;
}

// One step up one side of a relative-matrix walk: acc = acc · local; a WORLD_ABSOLUTE lump ends the side
// at world space.
void StepUp(qvM34* acc, const QV::Lump*& lump, int& depth) {
    qv_M34_PostMul(acc, lump->localMatrix);
    if (lump->flags & QV::Lump::WORLD_ABSOLUTE) {
        lump = nullptr;
        // Depth 0 must go with a null lump. If the other side still stands on a lump, it now
        // counts as the deeper one and climbs alone until it reaches world space too.
        depth = 0;
    } else {
        lump = lump->parent;
        --depth;
    }
}

qvV3 Translation(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

void AddToTranslation(qvM34& m, float x, float y, float z) {
    m.m[3][0] += x;
    m.m[3][1] += y;
    m.m[3][2] += z;
}

}  // namespace

namespace QV {

void Lump::SetMatrix(const qvM34& matrix) {
    // Marks the descendants as well, since their world matrices are built on this one.
    MarkMatrixDirty();
    localMatrix = matrix;
}

void Lump::ResetLocalMatrix() {
    MarkMatrixDirty();
    localMatrix = *qv_M34_Identity();
    // Raised at once here, whereas SetMatrix and SetPosition leave it to SetWorldMatrix at the
    // next update.
    flags |= MATRIX_CHANGED;
}

void Lump::SetPosition(const qvV3& position) {
    // Only the translation row is replaced; the rotation and scale in rows 0 to 2 stay.
    MarkMatrixDirty();
    localMatrix.m[3][0] = position.x;
    localMatrix.m[3][1] = position.y;
    localMatrix.m[3][2] = position.z;
}

// Relies on "a dirty lump has only dirty descendants": a dirty subtree is skipped whole.
void Lump::MarkMatrixDirty() {
    if (flags & WORLD_DIRTY) return;
    Lump* lump = this;
    while (lump) {
        if (lump->flags & WORLD_DIRTY) {
            lump = lump->NextSkippingChildren(this);
            continue;
        }
        // Flagging the lump before stepping into its children lets one walk cover the whole
        // subtree, passing over branches marked by an earlier call.
        lump->flags |= WORLD_DIRTY;
        lump = lump->NextInSubtree(this);
    }
}

// Brings only this lump up to date. Its descendants keep WORLD_DIRTY and need their own call
// afterwards, working from the root downwards.
void Lump::UpdateWorldMatrix() {
    if (!(flags & WORLD_DIRTY)) return;
    // The cached parent matrix is read as it stands: a dirty parent would hand on a stale one.
    QV_ASSERT_MSG(!parent || (flags & WORLD_ABSOLUTE) || !(parent->flags & WORLD_DIRTY),
                  "a lump's world matrix is brought up to date after its parent's");
    qvM34 world;
    if (!parent || (flags & WORLD_ABSOLUTE)) {
        world = localMatrix;
    } else if (flags & TRANSLATION_ONLY) {
        // The parent's rotation and scale are ignored. A local translation of (1,0,0) under a
        // parent at (10,0,0) gives (11,0,0) even if the parent is turned by a quarter.
        world = localMatrix;
        for (int i = 0; i < 3; ++i) world.m[3][i] += parent->worldMatrix.m[3][i];
    } else {
        qv_M34_Mul(&world, localMatrix, parent->worldMatrix);
    }
    // The matrix is stored before the bounds are asked for, because the object is handed this lump
    // and must find the new matrix in it.
    SetWorldMatrix(world);
    UpdateWorldBounds();
    flags &= ~WORLD_DIRTY;
}

// The box stays null when there is no object or the object supplies none, and the bounds then
// become empty rather than keeping old values. A supplied box must have the memory layout of
// worldBounds, as it is copied byte for byte.
void Lump::UpdateWorldBounds() {
    const float* box = nullptr;
    if (object) object->UpdateTransform(0, this, &box);
    if (box) {
        std::memcpy(&worldBounds, box, sizeof(worldBounds));
    } else {
        qv_Box_SetEmpty(&worldBounds);
    }
}

// Leaves WORLD_DIRTY alone; UpdateWorldMatrix clears it itself once the bounds are done.
void Lump::SetWorldMatrix(const qvM34& matrix) {
    worldMatrix = matrix;
    flags |= MATRIX_CHANGED;
}

void Lump::SetWorldIdentity() { SetWorldMatrix(*qv_M34_Identity()); }

// Yields the transform from the space of "from" to the space of "to", where null means world
// space. Each side gathers its local matrices up to the meeting point, and the result is fromSide
// · inverse(toSide). For siblings at x = 5 and x = 2 without rotation, that is 5 - 2 = 3. Only
// local matrices are read, so dirty world matrices do no harm.
void Lump::GetRelativeMatrix(qvM34* out, const Lump* from, const Lump* to) {
    qv_M34_SetIdentity(out);
    if (from == to) return;
    qvM34 toSide;
    qv_M34_SetIdentity(&toSide);
    int fromDepth = ChainDepth(from);
    int toDepth = ChainDepth(to);
    // Climb the deeper side, then both, until they meet at the nearest common ancestor (or world space);
    // the ancestor's own matrix is left out.
    while (from != to) {
        if (fromDepth > toDepth) {
            StepUp(out, from, fromDepth);
        } else if (toDepth > fromDepth) {
            StepUp(&toSide, to, toDepth);
        } else {
            StepUp(out, from, fromDepth);
            StepUp(&toSide, to, toDepth);
        }
    }
    // When the "from" side reaches "to" by climbing alone, nothing was gathered on this side and
    // the inversion is spared.
    if (qv_M34_IsIdentity(toSide)) return;
    qvM34 inverse;
    qv_M34_Invert(&inverse, toSide);
    qv_M34_PostMul(out, inverse);
}

// Computed afresh from the local matrices, so it is right even while WORLD_DIRTY is set, and it
// leaves the cached worldMatrix untouched.
void Lump::GetWorldMatrix(qvM34* out) const {
    if (flags & WORLD_ABSOLUTE) {
        *out = localMatrix;
    } else {
        GetRelativeMatrix(out, this, nullptr);
    }
}

void Lump::GetWorldMatrixThroughBodies(qvM34* out) const {
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    qv_M34_SetIdentity(out);
    for (const Lump* lump = this; lump; lump = lump->parent) {
        // A body's matrix is already in world space, so the nearest body at or above this lump
        // replaces that lump's local matrix and everything over it. Without the hook, the walk
        // runs on to the root.
        if (lump->physicsObject && hooks.bodyWorldMatrix) {
            qvM34 body;
            hooks.bodyWorldMatrix(lump->physicsObject, &body);
            qv_M34_PostMul(out, body);
            return;
        }
        qv_M34_PostMul(out, lump->localMatrix);
    }
}

// Keeps the lump where it is in the world: a local x of 2 under a parent at x = 10 becomes 12. A
// root gets an identity parentWorld, so only its flag changes.
void Lump::MakeWorldAbsolute() {
    if (flags & WORLD_ABSOLUTE) return;
    qvM34 parentWorld;
    GetRelativeMatrix(&parentWorld, parent, nullptr);
    MarkMatrixDirty();
    qv_M34_PostMul(&localMatrix, parentWorld);
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if (object && hooks.skinnedModelCarryRoot) {
        if (SkinnedModel* skinned = object->AsSkinnedModel()) hooks.skinnedModelCarryRoot(skinned, parentWorld);
    }
    // Recorded before the flag changes, so the hook still sees the lump as parent-relative.
    if (hooks.recordMakeMatrixGlobal) hooks.recordMakeMatrixGlobal(this, 1);
    flags |= WORLD_ABSOLUTE;
}

// The reverse of MakeWorldAbsolute: toParent is the inverse of the parent's world matrix, so a
// world x of 12 under a parent at x = 10 goes back to 2.
void Lump::MakeParentRelative() {
    if (!(flags & WORLD_ABSOLUTE)) return;
    qvM34 toParent;
    GetRelativeMatrix(&toParent, nullptr, parent);
    MarkMatrixDirty();
    qv_M34_PostMul(&localMatrix, toParent);
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if (object && hooks.skinnedModelCarryRoot) {
        if (SkinnedModel* skinned = object->AsSkinnedModel()) hooks.skinnedModelCarryRoot(skinned, toParent);
    }
    if (hooks.recordMakeMatrixGlobal) hooks.recordMakeMatrixGlobal(this, 0);
    flags &= ~WORLD_ABSOLUTE;
}

// Two mirrorings cancel out: a negative determinant under a MIRRORED parent gives an unmirrored
// lump. The parent's flag must therefore be current, and the children's flags are not renewed
// here.
bool Lump::UpdateMirrored() {
    const bool negative = qv_M34_Determinant(localMatrix, nullptr) < 0.0f;
    const bool parentMirrored = parent && (parent->flags & MIRRORED);
    const bool mirrored = negative != parentMirrored;
    if (mirrored) {
        flags |= MIRRORED;
    } else {
        flags &= ~MIRRORED;
    }
    return mirrored;
}

// Bit n of axes negates row n, the lump's own axis n; the translation stays. With axes = 5, rows 0
// and 2 flip and the determinant keeps its sign, so the lump's handedness does not change.
bool Lump::Mirror(int axes) {
    MarkMatrixDirty();
    for (int row = 0; row < 3; ++row) {
        if (axes & (1 << row)) {
            for (int i = 0; i < 3; ++i) localMatrix.m[row][i] = -localMatrix.m[row][i];
        }
    }
    return UpdateMirrored();
}

void Lump::TransformDirectionToWorld(qvV3* out, const qvV3& direction) const {
    QV_ASSERT_MSG(out, "TransformDirectionToWorld needs its vector");
    // Working on a copy allows out and direction to be the same vector.
    qvV3 v = direction;
    for (const Lump* lump = this; lump; lump = lump->parent) {
        qvV3 next;
        qv_V3_MulM34RotationTo(&next, v, lump->localMatrix);
        v = next;
        if (lump->flags & WORLD_ABSOLUTE) break;
    }
    *out = v;
}

void Lump::TransformPointToWorld(qvV3* out, const qvV3* point) const {
    QV_ASSERT_MSG(out, "TransformPointToWorld needs its vector");
    // A null point stands for the lump's origin, which gives the lump's position in the world.
    qvV3 p = point ? *point : qvV3{0.0f, 0.0f, 0.0f};
    for (const Lump* lump = this; lump; lump = lump->parent) {
        qvV3 next;
        qv_V3_MulM34To(&next, p, lump->localMatrix);
        p = next;
        if (lump->flags & WORLD_ABSOLUTE) break;
    }
    *out = p;
}

// Makes the cached world matrices of the subtree relative to this lump, as if it stood at the
// world's origin. Bounds and WORLD_DIRTY are not touched.
void Lump::ResetSubtreeWorldMatrices() {
    SetWorldIdentity();
    // Depth-first order reaches a parent before its children.
    for (Lump* lump = NextInSubtree(this); lump; lump = lump->NextInSubtree(this)) {
        qvM34 world;
        qv_M34_Mul(&world, lump->localMatrix, lump->parent->worldMatrix);
        lump->SetWorldMatrix(world);
    }
}

// The offset goes into every local matrix, so it adds up down the chain: with unrotated, unscaled
// lumps, an offset of 1 moves this lump by 1, its child by 2 and its grandchild by 3.
void Lump::TranslateRecursive(const qvV3& offset) {
    for (Lump* lump = this; lump; lump = lump->NextInSubtree(this)) {
        lump->MarkMatrixDirty();
        AddToTranslation(lump->localMatrix, offset.x, offset.y, offset.z);
    }
}

void Lump::CentreChildren() {
    // Each level's children move about their own parent only, so one depth-first pass centres them all.
    for (Lump* lump = this; lump; lump = lump->NextInSubtree(this)) {
        // Without children the box would stay empty and have no usable centre.
        if (!lump->firstChild) continue;
        qvBox box;
        qv_Box_SetEmpty(&box);
        for (Lump* child = lump->firstChild; child; child = child->nextSibling) {
            qv_Box_AddPoint(&box, Translation(child->localMatrix));
        }
        // This is the middle of the box, not the average: children at x = 0, 2 and 10 have their
        // centre at 5 and move to -5, -3 and 5.
        const qvV3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
        for (Lump* child = lump->firstChild; child; child = child->nextSibling) {
            child->MarkMatrixDirty();
            AddToTranslation(child->localMatrix, -centre.x, -centre.y, -centre.z);
        }
    }
}

// Takes the local translations as stored, each in its own parent's space. This lump's own
// translation is included, so the box holds at least one point.
void Lump::GetTranslationBounds(qvBox* out) const {
    qv_Box_SetEmpty(out);
    for (const Lump* lump = this; lump; lump = lump->NextInSubtree(this)) {
        qv_Box_AddPoint(out, Translation(lump->localMatrix));
    }
}

}  // namespace QV
