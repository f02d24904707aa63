/*
 * Keeps each part's matrices and boxes current, and turns weld stretch, crush and detachment into
 * health figures. Moving a part marks its subtree dirty; the next matrix request walks the lumps
 * up to the model root and stores the car matrix with its inverse under the part's lock. Detached
 * or hanging parts bypass that walk and answer with their free matrix. Chain tops are placed from
 * the point pair of their first weld and write the result back to their lump, so parents are
 * brought up to date before their children. Boxes are then refreshed from the matrix, and their
 * volumes weigh the health sums. The jointing answers are cached per part and must be dropped when
 * welds or joints change.
 */
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/structure/model/PartFrames.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/structure/actions/PartJointing.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "game/vehicles/structure/welds/WeldSetUp.h"

namespace {

// How far the determinant of a car matrix may stray from 1 before it is treated as scaled.
constexpr float kQvRigidDeterminantTolerance = 0.001f;

// Strict ancestry: the walk starts at the parent, so a part is not its own ancestor.
bool IsAncestorOf(const CVehiclePart* ancestor, const CVehiclePart* part) {
    for (const CVehiclePart* walk = part->parent; walk; walk = walk->parent) {
        if (walk == ancestor) return true;
    }
    return false;
}

// The active joint holder in the part's jointed lineage that decides its matrix: the first jointed part
// from the part up, when it has an active joint and is not always-jointed. Null otherwise.
CVehiclePart* HangingJointHolder(CVehiclePart* part) {
    if (part->parameters.AlwaysJointed) return nullptr;
    CVehiclePart* holder = VehiclePart_FindJointedAncestor(part);
    if (!holder || !PartWelds_HasActiveJoint(holder) || holder->parameters.AlwaysJointed) return nullptr;
    return holder;
}

// Both matrix getters ask this same question, so a matrix and its inverse come from the same pair,
// free or car.
bool UsesFreeMatrix(CVehiclePart* part) {
    return VehiclePart_IsDetachedLineage(part) || HangingJointHolder(part) != nullptr;
}

// Matrix, inverse and flag change together. The caller holds the part's lock, so a thread that
// waits in VehiclePart_EnsureCarSpaceMatrix finds either the old dirty state or the finished pair.
void StoreCarMatrix(CVehiclePart* part, const qvM34& matrix) {
    part->carMatrix = matrix;
    VehiclePart_InvertCarMatrix(&part->inverseCarMatrix, matrix);
    part->carMatrixDirty = 0;
}

// Algorithms of the car matrix, with the part's lock held.
void UpdateCarSpaceMatrixLocked(CVehiclePart* part) QV_REQUIRES(part->lock) {
    CCarStructure* structure = part->structure;
    // The parent goes first because a chain top writes its lump while updating, and the walk below
    // reads that lump. Its lock is taken while this part's is held, which keeps the order towards
    // the root. The root part itself is not updated from here.
    if (part->parent && part->parent != structure->GetRootPart()) VehiclePart_EnsureCarSpaceMatrix(part->parent);
    // Until the structure has a root part, the loose and hanging tests are skipped and the matrix
    // always comes from the walk.
    if (structure->GetRootPart()) {
        // The dirty flag stays set on this return and on the joint return below, so the stored car
        // matrix is not mistaken for a current one if the part follows its lumps again.
        if (VehiclePart_IsDetachedLineage(part)) return;
        if (CVehiclePart* holder = VehiclePart_FindJointedAncestor(part)) {
            if (PartWelds_HasActiveJoint(holder)) return;
        }
    }
    qvM34 m;
    qv_M34_SetIdentity(&m);
    QV::Lump* b = part->lump;
    // Tracks the part that owns the lump being visited, while b climbs lump by lump. The two do
    // not step together, since there can be lumps between a part's lump and its parent's.
    CVehiclePart* c = part;
    // The model root's own matrix is left out, which is what makes the result car space and not
    // world space.
    while (b && b != structure->modelRoot) {
        if (c == part && VehiclePart_IsChainTop(part)) {
            CVehiclePart* partner = nullptr;
            qvV3 link[2];
            if (VehiclePart_FirstWeldLink(part, &partner, link)) {
                // The chain top sits on its weld: the walk ends here.
                if (link[0].x == link[1].x && link[0].y == link[1].y && link[0].z == link[1].z) {
                    // Coinciding points mean the weld has not been stretched: the lump gets the
                    // part's local matrix and the free matrix serves unchanged as the car matrix.
                    b->SetMatrix(part->localMatrix);
                    m = part->freeMatrix;
                } else {
                    // The free matrix supplies the rotation; only the translation is replaced, so
                    // that the part follows its own weld point.
                    m = part->freeMatrix;
                    VehiclePart_PlaceOnWeld(part, &m, link, false);
                    qvM34 local;
                    // Rows are multiplied from the left, so car = local * parent and therefore
                    // local = car * inverse parent. With no rotation, a part at x = 5 under a
                    // parent at x = 3 gets a local x of 2. Asking for this part's own world matrix
                    // here would try to take the lock already held.
                    qv_M34_Mul(&local, m, VehiclePart_GetInverseWorldMatrix(part->parent));
                    b->SetMatrix(local);
                }
                StoreCarMatrix(part, m);
                return;
            }
            m = part->freeMatrix;
        } else if (c && c->restMatrixCaptured) {
            QV::Lump* animated = c->animation.FindAnimatedLump();
            // With an animated lump, the rest matrix enters the product only at that lump and the
            // owner's other lumps add nothing; applying it at each of them would count it
            // repeatedly.
            if (!animated || animated == b) qv_M34_PostMul(&m, c->wheelRestMatrix);
        } else if (c && b == c->animation.FindAnimatedLump()) {
            // The animation places this lump itself.
        } else if (c && b == c->lump) {
            // A chain top above this part has its placed matrix in its lump, not in its
            // localMatrix field, so the lump is read for it. Other parts use their own
            // localMatrix.
            const bool chain_top_above = c != part && IsAncestorOf(c, part) && VehiclePart_IsChainTop(c);
            qv_M34_PostMul(&m, chain_top_above ? b->localMatrix : c->localMatrix);
        } else {
            qv_M34_PostMul(&m, b->localMatrix);
        }
        // The owner changes only after its own lump is done, so lumps between here and the
        // parent's lump are already treated as the parent's.
        if (c && b == c->lump) c = c->parent;
        b = b->parent;
    }
    StoreCarMatrix(part, m);
}

// Fits an axis-aligned box round the transformed local box without visiting eight corners. It
// starts from the transformed minimum corner and lets each axis of the box push either the low or
// the high side out. The part must already have its matrix and localBounds.
void RefreshCarBounds(CVehiclePart* part) {
    // Without a root part the stored car matrix is read directly, with no dirty check and no free
    // matrix.
    const qvM34& m = part->structure->GetRootPart() ? VehiclePart_GetWorldMatrix(part) : part->carMatrix;
    const qvBox& local = part->localBounds;
    const float start[3] = {
        local.min.x * m.m[0][0] + local.min.y * m.m[1][0] + local.min.z * m.m[2][0] + m.m[3][0],
        local.min.x * m.m[0][1] + local.min.y * m.m[1][1] + local.min.z * m.m[2][1] + m.m[3][1],
        local.min.x * m.m[0][2] + local.min.y * m.m[1][2] + local.min.z * m.m[2][2] + m.m[3][2]};
    const float extent[3] = {local.max.x - local.min.x, local.max.y - local.min.y, local.max.z - local.min.z};
    float lo[3] = {start[0], start[1], start[2]};
    float hi[3] = {start[0], start[1], start[2]};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The sign decides which side grows. For a local x range of 0 to 2, a matrix entry of
            // -1 and a translation of 5, the start is 5 and the term -2, giving 3 to 5.
            const float term = m.m[j][i] * extent[j];
            if (term > 0.0f) hi[i] += term;
            if (term < 0.0f) lo[i] += term;
        }
    }
    part->carBounds = {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
    const float mul[3] = {part->boundsMultiplier.x, part->boundsMultiplier.y, part->boundsMultiplier.z};
    float scaled_lo[3];
    float scaled_hi[3];
    for (int i = 0; i < 3; ++i) {
        // The multiplier scales about the centre, so the box grows or shrinks in place: 3 to 5
        // with a multiplier of 1.5 becomes 2.5 to 5.5.
        const float centre = (lo[i] + hi[i]) / 2.0f;
        scaled_lo[i] = (lo[i] - centre) * mul[i] + centre;
        scaled_hi[i] = (hi[i] - centre) * mul[i] + centre;
    }
    part->scaledCarBounds = {{scaled_lo[0], scaled_lo[1], scaled_lo[2]}, {scaled_hi[0], scaled_hi[1], scaled_hi[2]}};
    part->boundsDirty = 0;
}

qvV3 Translation(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// Plain Euclidean distance; zero for coinciding points.
float Distance(const qvV3& a, const qvV3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The game parameters the health figures read; zeros without a parameters object.
struct HealthFactors {
    float weldStrength = 0.0f;
    float solidJointed = 0.0f;
    float solidDeflection = 0.0f;
    float crushedJointed = 0.0f;
    float crushable = 0.0f;
};

// Read once per health query, so the whole subtree is judged by one set of factors. With the zero
// defaults, any stretched weld counts as fully failed and crushing adds nothing, while detached
// parts still count in full.
HealthFactors ReadHealthFactors() {
    HealthFactors factors;
    if (const CGameParameters* parameters = GameParameters_Current()) {
        factors.weldStrength = parameters->Collision_OverallWeldStrengthFactor;
        factors.solidJointed = parameters->Health_SolidJointedFactor;
        factors.solidDeflection = parameters->Health_SolidDeflectionFactor;
        factors.crushedJointed = parameters->Health_CrushedJointedFactor;
        factors.crushable = parameters->Health_CrushableFactor;
    }
    return factors;
}

// Carried through the subtree walk as the user pointer. The weight total w is the divisor and s
// the damage gathered against it; limit and factors must be filled in before the walk starts.
struct HealthAccumulator {
    float w = 0.0f;
    float s = 0.0f;
    float limit = 0.0f;
    HealthFactors factors;
};

// Whether a hanging part's welds could hang at the controlled joint level.
bool CanHangAtStandardLevel(CVehiclePart* holder) {
    const CGameParameters* game = GameParameters_Current();
    return game && PartWelds_CanHangAtLevel(holder, game->Damage_StandardJointLevelControlled, false);
}

std::int32_t SolidHealthStep(CVehiclePart* part, void* user) {
    auto* acc = static_cast<HealthAccumulator*>(user);
    if (part->detached) {
        acc->w += part->healthWeight;
        // The same amount goes into both sums, so a detached part pulls the damage ratio towards
        // 1. Its healthWeight is used here in place of its box volume.
        acc->s += part->healthWeight;
        return 1;
    }
    // Only the top of a chain is counted, since the members below it share its one weld gap
    // through VehiclePart_GetChainLength.
    if (!VehiclePart_IsChainTop(part)) return 0;
    acc->w += part->boundsVolume;
    const CWeld* weld = part->welds.empty() ? nullptr : part->welds.front().get();
    // The volume has already been added to w, so a part with no weld, or with zero Weakness,
    // counts as undamaged weight.
    if (!weld || weld->parameters.Weakness == 0.0f) return 0;
    // The deflection at which the weld counts as failed. Weakness 2, strength factor 0.5 and limit
    // 0.1 give k = 0.1, so a gap of 0.05 makes r = 0.5.
    const float k = weld->parameters.Weakness * acc->factors.weldStrength * acc->limit;
    float d = VehiclePart_GetChainLength(part);
    if (CVehiclePart* holder = HangingJointHolder(part)) {
        // A hanging part that can hang at the standard level counts as undeflected. Otherwise the
        // penalty is a share of k, so r rises by exactly solidJointed: a factor of 0.4 lifts 0.5
        // to 0.9.
        d = CanHangAtStandardLevel(holder) ? 0.0f : d + acc->factors.solidJointed * k;
    }
    // A weld without strength (k = 0) gives way at any deflection and holds at none; the quotient would
    // be infinite or 0/0.
    const float r = k != 0.0f ? d / k : (d > 0.0f ? 1.0f : 0.0f);
    if (r >= 1.0f) {
        // A failed weld adds the healthWeight instead of a share of the volume. This can take s
        // above w, which is why the final ratio is capped at 1.
        acc->s += part->healthWeight;
    } else {
        acc->s += r * part->boundsVolume * acc->factors.solidDeflection;
    }
    return 0;
}

std::int32_t CrushHealthStep(CVehiclePart* part, void* user) {
    auto* acc = static_cast<HealthAccumulator*>(user);
    if (part->detached) {
        acc->w += part->healthWeight;
        // Multiplied by the limit because VehiclePart_GetCrushHealth divides by it again. With
        // weight 4 and limit 0.5, s gains 2 and 2 / 4 / 0.5 = 1, a total loss.
        acc->s += acc->limit * part->healthWeight;
        return 1;
    }
    if (part->IsSolid()) return 0;
    acc->w += part->boundsVolume;
    float c = part->crushAmount;
    if (CVehiclePart* holder = HangingJointHolder(part)) {
        // Hanging adds a fixed share of the limit to the real crush: factor 0.4, limit 0.5 and
        // crush 0.1 give 0.3. A part that can hang at the standard level counts as uncrushed
        // instead.
        c = CanHangAtStandardLevel(holder) ? 0.0f : acc->factors.crushedJointed * acc->limit + part->crushAmount;
    }
    // Capping at the limit keeps one badly crushed part from outweighing the rest of the subtree
    // by more than its volume and the factor allow.
    acc->s += std::min(c, acc->limit) * part->boundsVolume * acc->factors.crushable;
    return 0;
}

}  // namespace

// ---- Jointing state ---------------------------------------------------------------------------------

bool VehiclePart_IsDetachedLineage(const CVehiclePart* part) {
    for (const CVehiclePart* walk = part; walk; walk = walk->parent) {
        if (walk->detached) return true;
    }
    return false;
}

// The answer is kept until VehiclePart_ForgetJointing clears it, so a weld that breaks in between
// does not change it.
bool VehiclePart_IsJointed(CVehiclePart* part) {
    if (!part->jointedKnown) {
        part->jointed = 0;
        for (const auto& weld : part->welds) {
            if (!weld->broken && !weld->jointSet->joints.empty()) part->jointed = 1;
        }
        part->jointedKnown = 1;
    }
    return part->jointed != 0;
}

// Only a negative answer is taken from the cache. A positive one still needs the walk, because the
// cache holds a byte and not the part that was found.
CVehiclePart* VehiclePart_FindJointedAncestor(CVehiclePart* part) {
    if (part->jointedLineageKnown && !part->jointedLineage) return nullptr;
    CVehiclePart* found = nullptr;
    for (CVehiclePart* walk = part; walk && !found; walk = walk->parent) {
        if (VehiclePart_IsJointed(walk)) found = walk;
    }
    part->jointedLineage = found ? 1 : 0;
    part->jointedLineageKnown = 1;
    return found;
}

// The whole subtree is cleared because each descendant's lineage answer depends on the parts above
// it.
void VehiclePart_ForgetJointing(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_ForgetJointing needs its part");
    part->jointedKnown = 0;
    part->jointedLineageKnown = 0;
    for (const auto& child : part->children) VehiclePart_ForgetJointing(child.get());
}

bool PartWelds_HasActiveJoint(const CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_HasActiveJoint needs its part");
    for (const auto& weld : part->welds) {
        // A negative index means no joint is in use. This is read afresh on each call, unlike the
        // cached test for having joints at all.
        if (weld->jointSet->current >= 0) return true;
    }
    return false;
}

// ---- Matrices ---------------------------------------------------------------------------------------

void VehiclePart_InvertCarMatrix(qvM34* inverse, const qvM34& matrix) {
    // A singular matrix has no general inverse, so it takes the transpose route too. A uniform
    // scale of 1.1 gives a determinant of 1.331 and a mirrored matrix one of -1; both are outside
    // the tolerance and get the general inverse.
    bool singular = false;
    const float det = qv_M34_Determinant(matrix, &singular);
    // A rigid matrix inverts by its transpose; a scaled lump (a scaled wheel passes the set-up's scale
    // check) needs the general inverse, or every point taken into the part's space comes out scaled twice.
    if (singular || std::fabs(det - 1.0f) <= kQvRigidDeterminantTolerance) {
        qv_M34_InvertOrthonormal(inverse, matrix);
    } else {
        qv_M34_Invert(inverse, matrix);
    }
}

// Recomputes whether or not the dirty flag is set, which VehiclePart_InitFrames relies on for its
// first matrix.
void VehiclePart_UpdateCarSpaceMatrix(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_UpdateCarSpaceMatrix needs its part");
    qvLockGuard<qvMutex> hold(part->lock);
    UpdateCarSpaceMatrixLocked(part);
}

void VehiclePart_EnsureCarSpaceMatrix(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_EnsureCarSpaceMatrix needs its part");
    qvLockGuard<qvMutex> hold(part->lock);
    // The flag is tested under the lock, so of two threads arriving together the second finds the
    // work done and does not repeat it.
    if (part->carMatrixDirty) UpdateCarSpaceMatrixLocked(part);
}

// The reference points into the part and outlives the lock, so a later update changes what it
// reads. Copy the matrix to keep a pose.
const qvM34& VehiclePart_GetWorldMatrix(CVehiclePart* part) {
    if (UsesFreeMatrix(part)) return part->freeMatrix;
    VehiclePart_EnsureCarSpaceMatrix(part);
    return part->carMatrix;
}

const qvM34& VehiclePart_GetInverseWorldMatrix(CVehiclePart* part) {
    if (UsesFreeMatrix(part)) return part->inverseFreeMatrix;
    VehiclePart_EnsureCarSpaceMatrix(part);
    return part->inverseCarMatrix;
}

// The order matters: the car matrix comes first, the free pair starts as its copy, and only then
// can the boxes be placed, since they read whichever of the two applies. A part without a lump is
// logged and its frames are left as they were.
void VehiclePart_InitFrames(CVehiclePart* part, CCarStructure* structure) {
    if (!part->lump) {
        qv_Log("%s: Can't find car part called %s", structure->name.c_str(), part->name.c_str());
        return;
    }
    VehiclePart_UpdateCarSpaceMatrix(part);
    part->freeMatrix = part->carMatrix;
    part->inverseFreeMatrix = part->inverseCarMatrix;
    VehiclePart_SetBoundsFromModel(part, part->lump, nullptr);
    part->restCarBounds = part->carBounds;
}

void VehiclePart_ResetFrames(CVehiclePart* part) {
    if (!part->lump) {
        VehiclePart_InitFrames(part, part->structure);
        return;
    }
    // A chain top sits where its weld links it to its parent; any other part where its matrix puts it.
    const qvV3 t = Translation(Part_WeldedMatrix(part));
    // Only the translation row is replaced, so the rotation and scale of both matrices survive.
    // This and the lump's position must be set before VehiclePart_InitFrames, which rebuilds the
    // car matrix from them.
    for (qvM34* m : {&part->restLocalMatrix, &part->localMatrix}) {
        m->m[3][0] = t.x;
        m->m[3][1] = t.y;
        m->m[3][2] = t.z;
    }
    part->lump->SetPosition(t);
    VehiclePart_InitFrames(part, part->structure);
}

// Descendants must be marked as well, because their car matrices are products that include this
// part's. Nothing is recomputed until a matrix or box is asked for.
void VehiclePart_MarkMoved(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_MarkMoved needs its part");
    part->carMatrixDirty = 1;
    for (const auto& child : part->children) VehiclePart_MarkMoved(child.get());
}

void VehiclePart_RestoreRestMatrix(CVehiclePart* part) {
    if (part->parameters.HasWheelRole || !part->parent || !part->lump) return;
    part->lump->SetMatrix(part->restLocalMatrix);
    VehiclePart_MarkMoved(part);
}

// Accepts null. The part is flagged as driven even without a lump, in which case its old rest
// matrix stays.
void VehiclePart_SetSuspensionRest(CVehiclePart* part) {
    if (!part) return;
    part->suspensionDriven = 1;
    if (part->lump) part->restLocalMatrix = part->lump->localMatrix;
}

// ---- Bounds -----------------------------------------------------------------------------------------

namespace {

// Scales about the origin of the part's space, not the box's centre, so an off-centre box also
// shifts: 1 to 3 scaled by 2 becomes 2 to 6.
qvBox ScaledBox(const qvBox& box, const qvV3& scale) {
    return {{box.min.x * scale.x, box.min.y * scale.y, box.min.z * scale.z},
            {box.max.x * scale.x, box.max.y * scale.y, box.max.z * scale.z}};
}

const QV::Model* ModelOf(const QV::Lump* lump) { return lump && lump->object ? lump->object->GetModel() : nullptr; }

}  // namespace

// The bounds are replaced even on failure: without a model the part ends up with a zero box and
// therefore zero volume, and weighs nothing in the health sums.
int VehiclePart_SetBoundsFromModel(CVehiclePart* part, const QV::Lump* lump, const qvV3* scale) {
    const QV::Lump* source = lump;
    // A part under an inserted null lump takes the box of its first child's model.
    if (source && part->insertedLump) source = source->firstChild;
    const QV::Model* model = ModelOf(source);
    qvBox box{};
    int result = -1;
    if (model) {
        box = {model->boundMin, model->boundMax};
        result = 0;
    }
    if (scale) box = ScaledBox(box, *scale);
    VehiclePart_SetBounds(part, box);
    return result;
}

bool VehiclePart_SetWheelBounds(CVehiclePart* part, const QV::Lump* lump, const qvV3& scale) {
    const QV::Model* model = ModelOf(lump);
    if (!part || !model) return false;
    VehiclePart_SetBounds(part, ScaledBox({model->boundMin, model->boundMax}, scale));
    return true;
}

// The local box must be stored before the refresh that reads it. The volume is taken in the part's
// own space, so it does not vary as the part turns or moves.
void VehiclePart_SetBounds(CVehiclePart* part, const qvBox& box) {
    QV_ASSERT_MSG(part, "VehiclePart_SetBounds needs its part");
    part->localBounds = box;
    RefreshCarBounds(part);
    part->boundsVolume = (box.max.x - box.min.x) * (box.max.y - box.min.y) * (box.max.z - box.min.z);
}

const qvBox& VehiclePart_GetCarBounds(CVehiclePart* part) {
    // A moved part is refreshed here even if its boxes were not marked. A detached part keeps its
    // dirty flag through the matrix update, so its boxes are refitted on each request while that
    // flag is set.
    if (part->boundsDirty || part->carMatrixDirty) RefreshCarBounds(part);
    return part->carBounds;
}

const qvBox& VehiclePart_GetScaledCarBounds(CVehiclePart* part) {
    if (part->boundsDirty || part->carMatrixDirty) RefreshCarBounds(part);
    return part->scaledCarBounds;
}

qvV3 VehiclePart_GetBoundsCentre(CVehiclePart* part) {
    const qvBox& box = VehiclePart_GetCarBounds(part);
    return {(box.min.x + box.max.x) / 2.0f, (box.min.y + box.max.y) / 2.0f, (box.min.z + box.max.z) / 2.0f};
}

// ---- Chains -----------------------------------------------------------------------------------------

bool VehiclePart_FirstWeldLink(CVehiclePart* part, CVehiclePart** partner, qvV3 pair[2]) {
    QV_ASSERT_MSG(part, "VehiclePart_FirstWeldLink needs its part");
    if (partner) *partner = nullptr;
    if (part->welds.empty()) return false;
    CWeld* weld = part->welds.front().get();
    const CCrumplePoint* other = Weld_FirstLink(weld, partner);
    if (!other) return false;
    // Reading the front pair depends on the test above: a link must have been found first.
    pair[0] = weld->vertexPairs.front().second->position;
    pair[1] = other->position;
    return true;
}

// Stores where the part's origin lies relative to its weld point, turned into the part's own space
// so that it stays valid when the part rotates. VehiclePart_PlaceOnWeld is the reverse step.
// Without a usable partner the earlier offset is kept, but the carried parts are registered either
// way.
void VehiclePart_ComputeChainOffset(CVehiclePart* part, CVehiclePart* parent) {
    QV_ASSERT_MSG(part, "VehiclePart_ComputeChainOffset needs its part");
    (void)parent;
    part->chainOffsetSpare = 0.0f;
    CVehiclePart* partner = nullptr;
    qvV3 link[2];
    const bool linked = part->HasWelds() && VehiclePart_FirstWeldLink(part, &partner, link);
    if (linked && partner && partner->lump && partner->lump->object) {
        const qvM34& inverse = VehiclePart_GetInverseWorldMatrix(part);
        const qvV3 t = Translation(VehiclePart_GetWorldMatrix(part));
        // An unrotated part at x = 5 with its weld point at x = 3 gets an offset of 2. If that
        // point later moves to (3, 1, 0), placing the part gives (5, 1, 0).
        const qvV3 d = {t.x - link[0].x, t.y - link[0].y, t.z - link[0].z};
        part->chainOffset = {d.x * inverse.m[0][0] + d.y * inverse.m[1][0] + d.z * inverse.m[2][0],
                             d.x * inverse.m[0][1] + d.y * inverse.m[1][1] + d.z * inverse.m[2][1],
                             d.x * inverse.m[0][2] + d.y * inverse.m[1][2] + d.z * inverse.m[2][2]};
    }
    VehiclePart_RegisterCarriedParts(part);
}

// Writes the translation row only and reads just the first point of the link. A detached lineage
// is left where it is unless force is set.
void VehiclePart_PlaceOnWeld(CVehiclePart* part, qvM34* matrix, const qvV3* link, bool force) {
    if (VehiclePart_IsDetachedLineage(part) && !force) return;
    const qvM34& f = part->freeMatrix;
    const qvV3& o = part->chainOffset;
    matrix->m[3][0] = link[0].x + o.x * f.m[0][0] + o.y * f.m[1][0] + o.z * f.m[2][0];
    matrix->m[3][1] = link[0].y + o.x * f.m[0][1] + o.y * f.m[1][1] + o.z * f.m[2][1];
    matrix->m[3][2] = link[0].z + o.x * f.m[0][2] + o.y * f.m[1][2] + o.z * f.m[2][2];
}

// Lists each part that has a physics property with itself and with the parts above it. Entries are
// appended without a search, so a repeated call lists them again.
void VehiclePart_RegisterCarriedParts(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_RegisterCarriedParts needs its part");
    const CDamageParameters& p = part->parameters;
    if (!p.PhysicsProperty.empty() || !p.IndexedPhysicsProperty.empty()) {
        for (CVehiclePart* walk = part; walk; walk = walk->parent) {
            walk->carriedParts.push_back(part);
            // The part that stops the climb has already been given the entry: it is the first one
            // that is neither detachable nor solid with welds.
            if (!walk->detachable && !VehiclePart_IsSolidWithWelds(walk)) break;
        }
    }
    for (const auto& child : part->children) VehiclePart_RegisterCarriedParts(child.get());
}

// Climbs while the part and its parent are both solid and welded. A part outside any chain is
// returned unchanged.
CVehiclePart* VehiclePart_GetWeldedSolidRoot(CVehiclePart* part) {
    CVehiclePart* current = part;
    while (VehiclePart_IsChainMember(current)) current = current->parent;
    return current;
}

// A part without a parent is never a top, nor a member below.
bool VehiclePart_IsChainTop(const CVehiclePart* part) {
    return VehiclePart_IsSolidWithWelds(part) && part->parent &&
           (part->parent->IsCrushable() || !part->parent->HasWelds());
}

bool VehiclePart_IsChainMember(const CVehiclePart* part) {
    return VehiclePart_IsSolidWithWelds(part) && part->parent && VehiclePart_IsSolidWithWelds(part->parent);
}

// Measures the gap between the two points of the root's first weld, not the extent of the parts.
// All members of a chain get the same figure, and 0 means unstretched or unlinked.
float VehiclePart_GetChainLength(CVehiclePart* part) {
    CVehiclePart* root = VehiclePart_GetWeldedSolidRoot(part);
    if (!root->HasWelds()) return 0.0f;
    qvV3 link[2];
    return VehiclePart_FirstWeldLink(root, nullptr, link) ? Distance(link[0], link[1]) : 0.0f;
}

// The flag is kept on the chain's root, where VehiclePart_HasCarriedParts looks for it, so marking
// one member answers for the whole chain.
void VehiclePart_MarkSystemsDependency(CVehiclePart* part) { VehiclePart_GetWeldedSolidRoot(part)->systemsDependency = 1; }

bool VehiclePart_HasCarriedParts(CVehiclePart* part) {
    return !part->carriedParts.empty() || VehiclePart_GetWeldedSolidRoot(part)->systemsDependency;
}

// ---- Health -----------------------------------------------------------------------------------------

float VehiclePart_GetSolidHealth(CVehiclePart* part, float limit) {
    HealthAccumulator acc;
    acc.limit = limit;
    acc.factors = ReadHealthFactors();
    VehiclePart_ForEach(part, SolidHealthStep, &acc);
    if (acc.w == 0.0f) return 1.0f;
    return 1.0f - std::min(acc.s / acc.w, 1.0f);
}

float VehiclePart_GetCrushHealth(CVehiclePart* part, float limit) {
    QV_ASSERT_MSG(part, "VehiclePart_GetCrushHealth needs its part");
    // A solid part answers at once, without looking at any crushable parts beneath it.
    if (part->IsSolid()) return 1.0f;
    HealthAccumulator acc;
    acc.limit = limit;
    acc.factors = ReadHealthFactors();
    VehiclePart_ForEach(part, CrushHealthStep, &acc);
    // A subtree with no volume (or a zero limit) has nothing to be crushed: whole, as solid health
    // answers for W = 0, never 0/0.
    if (acc.w == 0.0f || limit == 0.0f) return 1.0f;
    // Volume 8, crush 0.1, limit 0.4 and a crushable factor of 1 give s = 0.8, then 0.8 / 8 / 0.4
    // = 0.25 and a health of 0.75.
    return 1.0f - std::min(acc.s / acc.w / limit, 1.0f);
}

// ---- Predicates -------------------------------------------------------------------------------------

bool VehiclePart_IsCrushableAndPresent(const CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_IsCrushableAndPresent needs its part");
    return part->IsCrushable() && VehiclePart_IsPresent(part);
}

// Looks at the part's own flag only. A child of a detached part still counts as present here,
// whereas VehiclePart_IsDetachedLineage would report it as detached.
bool VehiclePart_IsPresent(const CVehiclePart* part) {
    return !part->detached && part->split.state != kPartSplitState_OtherVehicle;
}

bool VehiclePart_IsSolidWithWelds(const CVehiclePart* part) { return part->IsSolid() && part->HasWelds(); }

bool VehiclePart_IsCrushed(const CVehiclePart* part) { return part->crushAmount != 0.0f; }

bool VehiclePart_HasSmashData(const CVehiclePart* part) { return !part->smash.IsEmpty(); }

int VehiclePart_GetSmashState(CVehiclePart* part) {
    // Detachment takes precedence over whatever the smash data holds.
    if (VehiclePart_IsDetachedLineage(part)) return kPartSmashState_Detached;
    return SmashData_GetState(&part->smash);
}

void VehiclePart_ApplyRandomSmash(CVehiclePart* part, float low, float high) {
    QV_ASSERT_MSG(part, "VehiclePart_ApplyRandomSmash needs its part");
    SmashData_ApplyRandom(&part->smash, low, high);
}
