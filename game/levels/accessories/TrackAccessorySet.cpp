/*
 * Turns the placement map into live accessory lumps, joints those whose joint points meet a
 * neighbour, and takes them down again. CreatePlacedInstances runs the whole path: it hangs the
 * pool root under the level, makes and registers an instance for each enabled placement whose type
 * is found, and ends in FinishInstances, which numbers and joints them. Jointing comes last
 * because it searches the scene for neighbours, which must exist by then. The methods share the
 * level lump, the instance root and the caretaker.
 */
#include "game/levels/accessories/TrackAccessorySet.h"

#include <strings.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/levels/accessories/IAccessoryTrack.h"
#include "game/levels/accessories/AccessoryCulling.h"
#include "game/levels/accessories/CGameTrackAccessoryTypes.h"
#include "game/levels/accessories/CRigidBodyAnimationInstanceData.h"

namespace {

constexpr int kQvSessionRunning = 3;
// Pool flags of jointing: the found lump has jointed children, the visited lump is jointed.
constexpr std::uint16_t kQvPoolHasJointedChildren = kQvPoolWithChildren;
constexpr std::uint16_t kQvPoolJointedToOther = kQvPoolJointed;

// The part of the type name before its first "_" (empty when it has none or starts with one).
std::string PrefixOf(const std::string& typeName) {
    // "pup_Mine_Free" gives "pup", while "checkpoint" gives the empty string.
    const std::size_t underscore = typeName.find('_');
    return underscore == std::string::npos ? std::string() : typeName.substr(0, underscore);
}

bool Is(const std::string& text, const char* name) { return strcasecmp(text.c_str(), name) == 0; }

// Without an application or its setup, power-ups count as off, so pick-ups other than mines are
// then not created.
std::int32_t PowerupMode() {
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    return setup ? setup->raceOptions.powerupsMode : kQvPowerupsOff;
}

void LogOutOfBounds(const char* kind, const CAccessoryPlacement& p) {
    const float* t = p.Placement.m[3];
    qv_Log("%s '%s' '%s' @ %.3f,%.3f,%.3f - Probably out of bounds!", kind, p.Name.c_str(), p.TypeName.c_str(),
           static_cast<double>(t[0]), static_cast<double>(t[1]), static_cast<double>(t[2]));
}

// A lump with HAS_OCTREE set yields no item, so octreeItem is read only when that flag is clear.
qvOctreeItem* ItemOf(QV::Lump* lump) {
    if (lump->flags & QV::Lump::HAS_OCTREE) return nullptr;
    return lump->octreeItem;
}

const float* TranslationOf(const QV::Lump* lump) { return lump->localMatrix.m[3]; }

// The box query's call-back: every candidate but the visited lump is remembered (the last one wins) and
// passed over, so the query never stops at an accessory.
bool RememberCandidate(QV::Lump* lump, void* user) {
    // Slot 0 holds the lump that asks and slot 1 receives the answer.
    auto* found = static_cast<QV::Lump**>(user);
    if (lump != found[0]) found[1] = lump;
    return false;
}

// Whether an accessory of the lump's type may be jointed (a type without a custom type may be).
bool MayJoint(QV::Lump* lump, bool needsCustomType) {
    const qvDynAccessoryType* type = qv_DynAccessoryType_OfLump(lump);
    if (!type) return false;
    // JointLump passes false for the visited lump and true for the found one: an accessory without
    // a custom type may hang under another, but nothing is hung under it.
    if (!type->customType) return !needsCustomType;
    return type->customType->AllowsJointing(lump);
}

}  // namespace

void Accessory_Tint(QV::Lump* lump, std::uint32_t argb) {
    qvColour colour;
    colour.FromARGB(argb);
    QV::Lump::SetColourRecursive(lump, colour);
}

TrackAccessorySet::TrackAccessorySet(QV::Lump* levelLump, CGameTrackAccessoryTypes& types)
    : m_types(types), m_levelLump(levelLump) {
    QV::Lump::AddLifeCycleListener(&m_caretaker);
}

TrackAccessorySet::~TrackAccessorySet() {
    // The listener goes first, so the caretaker hears nothing of the lumps deleted below.
    QV::Lump::RemoveLifeCycleListener(&m_caretaker);
    // The instances go with the set: out of the octree, then deleted; the pool root leaves the level so
    // that the level's deletion never takes it.
    if (m_instanceRoot || qv_DynPool_GetRoot()) {
        qv_DynPool_ClearInstances();
        qv_DynPool_ResetPools();
    }
    // Cached lumps are only taken out of the octree here; they are not deleted.
    for (QV::Lump* lump : m_cached) UnfileFromOctree(lump);
    m_cached.clear();
}

void TrackAccessorySet::CreatePlacedInstances(const AccessoryPlacementMap& placements, const IAccessoryTrack& track) {
    // Registrations from an earlier run are dropped, so the keys name only instances made from now
    // on.
    m_caretaker.Clear();
    if (m_levelLump) {
        // The floor lies 10 below the level's lowest point; the instance root hangs first under the level.
        qv_DynPool_AttachWithFloor(m_levelLump);
        if (QV::Lump* root = qv_DynPool_GetRoot()) {
            root->Detach();
            m_levelLump->AttachChild(root);
        }
    }
    for (const auto& [key, placement] : placements) {
        if (!placement || !placement->Enabled) continue;
        if (QV::Lump* instance = CreatePlacedInstance(*placement, track)) m_caretaker.Register(instance, key);
    }
    FinishInstances();
}

// The type name picks the branch, by whole name for checkpoints and by prefix for the others,
// without regard to case. Checkpoints and collectibles are created with their placement's name,
// pick-ups and groups without one. Everything else is created with its animation speed and phase,
// and is the only kind that can join distance culling. An unknown type gives null.
QV::Lump* TrackAccessorySet::CreatePlacedInstance(const CAccessoryPlacement& p, const IAccessoryTrack& track) {
    CGameTrackAccessoryType* type = m_types.Find(p.TypeName);
    if (!type) return nullptr;
    const std::string prefix = PrefixOf(p.TypeName);
    // Lying out of bounds is only logged; the instance is still created there.
    const bool outOfBounds = p.Placement.m[3][1] < kQvOutOfBoundsY;
    QV::Lump* instance = nullptr;
    if (Is(p.TypeName, "checkpoint")) {
        instance = type->CreateInstanceAt(&p.Placement, p.Name.c_str());
    } else if (Is(prefix, "pup") || Is(prefix, "group")) {
        if (outOfBounds) LogOutOfBounds("Pup", p);
        // Pick-ups stay away while power-ups are off; mines are level furniture and stay.
        const bool mine = Is(p.TypeName, "pup_Mine") || Is(p.TypeName, "pup_Mine_Free");
        // This covers the "group" prefix as well as "pup"; only the two mine types get past it.
        if (!mine && PowerupMode() == kQvPowerupsOff) return nullptr;
        instance = type->CreateInstanceAt(&p.Placement, nullptr);
    } else if (Is(prefix, "COLLECTIBLE")) {
        if (outOfBounds) LogOutOfBounds("Pup", p);
        instance = type->CreateInstanceAt(&p.Placement, p.Name.c_str());
    } else {
        if (outOfBounds) LogOutOfBounds("Accessory", p);
        CRigidBodyAnimationInstanceData data;
        data.placement = &p.Placement;
        data.speedScale = p.AnimationSpeed;
        data.phase = p.AnimationPhase;
        instance = type->CreateInstance(data);
        // The exclusion lookup is an exact match, case included, unlike the branch tests above.
        if (instance && !track.GetCullingExclusions().count(p.TypeName)) AccessoryCulling_Add(instance);
    }
    if (instance) Accessory_Tint(instance, p.Colour);
    return instance;
}

// Unlike the placed path, this also creates disabled placements, adds nothing to distance culling,
// and runs neither numbering nor jointing. The instance is created with the placement's own name
// but registered with the caretaker under the name passed in.
QV::Lump* TrackAccessorySet::CreateNamedInstance(CGameTrackAccessoryType* type, const CAccessoryPlacement& p,
                                                 const std::string& name) {
    if (!type) return nullptr;
    QV::Lump* instance = type->CreateInstanceAt(&p.Placement, p.Name.c_str());
    if (!instance) return nullptr;
    if (p.Enabled && instance->physicsObject) qv_Physics_StopMotion(instance->physicsObject);
    Accessory_Tint(instance, p.Colour);
    m_caretaker.Register(instance, name);
    return instance;
}

// The root is fetched first because both steps return at once without it. Numbering comes before
// jointing, since numbers follow the tree order and jointing moves lumps within the tree.
void TrackAccessorySet::FinishInstances() {
    m_instanceRoot = qv_DynPool_GetRoot();
    if (qv_Physics_NetworkSessionState() == kQvSessionRunning) NumberForNetwork();
    JointInstances();
}

void TrackAccessorySet::NumberForNetwork() {
    if (!m_instanceRoot) return;
    std::uint32_t number = kQvAccessoryNetworkNumberBase;
    for (QV::Lump* at = m_instanceRoot->firstChild; at; at = at->NextInSubtree(m_instanceRoot)) {
        // Lumps with pool index 0 use up no number: for indices 3, 0, 5 in walk order, the first
        // gets the base and the last gets base + 1.
        if (at->poolIndex) qv_DynAccessory_AssignNetworkNumber(at, number++);
    }
}

// ---- Jointing ------------------------------------------------------------------------------------------

void TrackAccessorySet::JointInstances() {
    QV::Lump* root = m_instanceRoot;
    if (!root || !m_levelLump) return;
    QV::Lump* topLevel = nullptr;
    // The neighbour that the parts of the current top-level accessory joint to: null while none
    // has, the root once they disagree or a pairing is unclear.
    QV::Lump* pending = nullptr;
    for (QV::Lump* lump = root->firstChild; lump;) {
        // The next lump is chosen before this one can move.
        QV::Lump* next = lump->NextInSubtree(root);
        if (lump->parent == root) topLevel = lump;
        JointLump(lump, topLevel, &pending);
        // When no lump follows, or the next one is top-level, the pending parent is settled and
        // cleared so that it cannot carry over to the next accessory.
        const bool leavesSubtree = !next || next->parent == root;
        if (leavesSubtree && pending) {
            // The root as pending parent means no single parent was found. A parent that is the
            // accessory itself or lies inside it is refused too, as attaching there would close a
            // loop in the tree.
            if (pending != root && topLevel && topLevel != pending && !QV::Lump::IsDescendantOf(pending, topLevel)) {
                // The whole top-level accessory hangs under the parent its parts joint to, where it stands.
                qvM34 relative;
                // Measured before the move, so the accessory keeps its place: standing at x 12
                // under a parent at x 10, both unrotated, it gets a local x of 2. The matrix is
                // relative from here on, which is why WORLD_ABSOLUTE is cleared.
                QV::Lump::GetRelativeMatrix(&relative, topLevel, pending);
                topLevel->flags &= ~QV::Lump::WORLD_ABSOLUTE;
                topLevel->SetMatrix(relative);
                topLevel->MarkMatrixDirty();
                pending->AttachChild(topLevel);
            }
            pending = nullptr;
        }
        lump = next;
    }
}

void TrackAccessorySet::JointLump(QV::Lump* lump, QV::Lump* topLevel, QV::Lump** pending) {
    QV_ASSERT_MSG(lump, "JointLump needs its lump");
    QV::Lump* root = m_instanceRoot;
    // A lump is jointed to one parent at most, so one that already carries the flag is left alone.
    if (lump->poolFlags & kQvPoolJointedToOther) return;
    // The joint is read from the matching template lump's body, not from the instance's own; a
    // joint of type 0 counts as none.
    const QV::Lump* counterpart = qv_DynPool_FindTemplateLump(lump);
    const qvPhysicsObject* body = counterpart ? counterpart->physicsObject : nullptr;
    const qvPhysicsJoint* joint = body ? body->joint : nullptr;
    if (!joint || joint->type == 0) return;
    if (!MayJoint(lump, false)) return;

    // The joint point in the visited lump's frame (a top-level lump's frame is its placement).
    qvV3 point;
    qv_V3_MulM34To(&point, joint->anchorA, lump->localMatrix);
    // The probe is a cube around the joint point, with sides of twice kQvJointProbe.
    const qvBox box{{point.x - kQvJointProbe, point.y - kQvJointProbe, point.z - kQvJointProbe},
                    {point.x + kQvJointProbe, point.y + kQvJointProbe, point.z + kQvJointProbe}};
    m_jointSelf = lump;
    m_jointFound = nullptr;
    QV::Lump* found[2] = {lump, nullptr};
    // The neighbour comes back through found[1], not through the result: a true result ends the
    // attempt even when a candidate was remembered.
    const bool occupied =
        qv_Dynamics_BoxOccupied(m_levelLump, box, nullptr, RememberCandidate, found, kQvOccupiedScene, lump);
    m_jointFound = found[1];
    QV::Lump* other = m_jointFound;
    if (occupied || !other || !MayJoint(other, true)) return;

    // Only parts below the top-level lump vote on where the whole accessory goes. Parts that joint
    // to A and A leave A; A and B leave the root, and a further A no longer changes that.
    if (lump != topLevel) {
        if (!*pending) {
            *pending = other;
        } else if (*pending != other) {
            *pending = root;
        }
    }
    // Attaching a lump under its own descendant would close a loop, so the pair is only logged,
    // and the root set as pending parent also stops the later move of the whole accessory.
    if (QV::Lump::IsDescendantOf(other, lump)) {
        // The found accessory already hangs below this one: a duplicate placed on itself, most likely.
        const qvDynAccessoryType* type = qv_DynAccessoryType_OfLump(lump);
        const float* top = topLevel ? TranslationOf(topLevel) : TranslationOf(lump);
        const float* here = TranslationOf(lump);
        const float* there = TranslationOf(other);
        qv_Log("Unclear accessory jointing (possibly a duplicate accessory) between");
        qv_Log("\t%s at %f,%f,%f and", type ? type->typeName.c_str() : "", static_cast<double>(top[0]),
               static_cast<double>(top[1]), static_cast<double>(top[2]));
        qv_Log("\t%s at %f,%f,%f and", lump->name ? lump->name : "", static_cast<double>(here[0]),
               static_cast<double>(here[1]), static_cast<double>(here[2]));
        qv_Log("\t%s at %f,%f,%f", other->name ? other->name : "", static_cast<double>(there[0]),
               static_cast<double>(there[1]), static_cast<double>(there[2]));
        *pending = root;
        return;
    }
    // The lump changes parent right here, during the walk in JointInstances, which is why that
    // loop picks its next lump beforehand.
    other->AttachChild(lump);
    other->poolFlags |= kQvPoolHasJointedChildren;
    lump->poolFlags |= kQvPoolJointedToOther;
}

// ---- Queries and destruction -------------------------------------------------------------------------------

const CAccessoryPlacement* TrackAccessorySet::FindEnabledPlacementByType(const AccessoryPlacementMap& placements,
                                                                        const std::string& typeName) {
    // Among several enabled placements of one type, the first in the map's order is returned. The
    // pointer is borrowed from the map's entry, so the caller must not delete it.
    for (const auto& [key, placement] : placements) {
        if (placement && placement->Enabled && strcasecmp(placement->TypeName.c_str(), typeName.c_str()) == 0) {
            return placement.get();
        }
    }
    return nullptr;
}

// A model counts as unplaced when no enabled placement has the lump's name as its type name; the
// level lump itself is examined too. The list is appended to and not cleared, so the result is
// also true when it already held entries.
bool TrackAccessorySet::CollectUnplacedModels(std::vector<QV::Lump*>& out, const AccessoryPlacementMap& placements) const {
    if (m_levelLump) {
        for (QV::Lump* at = m_levelLump; at; at = at->NextInSubtree(m_levelLump)) {
            if (!QV::Lump::HasModel(at)) continue;
            if (!FindEnabledPlacementByType(placements, at->name ? at->name : "")) out.push_back(at);
        }
    }
    return !out.empty();
}

QV::Lump* TrackAccessorySet::FindLumpByName(const char* name) const { return QV::Lump::FindByName(m_levelLump, name); }

void TrackAccessorySet::UnfileFromOctree(QV::Lump* lump) {
    if (!lump) return;
    // The whole subtree is walked, since children can have octree items of their own; an item that
    // is in no tree is skipped.
    for (QV::Lump* at = lump; at; at = at->NextInSubtree(lump)) {
        if (qvOctreeItem* item = ItemOf(at); item && item->tree) qv_OctreeItem_Remove(item);
    }
}

void TrackAccessorySet::DestroyInstanceLump(QV::Lump* lump) {
    if (!lump) return;
    // Unfiling must come before the delete, because it walks the lump and its children and reads
    // their octree items.
    UnfileFromOctree(lump);
    delete lump;
}
