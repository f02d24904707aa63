/*
 * Builds, searches, notifies and tears down the tree of parts that makes up a vehicle's structure.
 * Construction ties a part to its model lump, and AddChild then hands it to its parent, which owns
 * it from there on. Searches and events walk that tree recursively from whichever part they are
 * given. Observers hear of events, vehicle resets and destruction through lists copied before the
 * calls. Seeds are derived from the structure's seed and renewed when the mechanics time differs.
 */
#include "game/vehicles/structure/model/CVehiclePart.h"

#include <algorithm>
#include <strings.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/ICrashSoundCatalogue.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/actions/PartBody.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartFrames.h"

namespace {

// The FNV prime the part seed is folded with.
constexpr std::uint32_t kQvPartSeedPrime = 16777619u;
// The event bit an observer must hear for any event to reach it.
constexpr std::uint32_t kQvPartObserverMovedBit = 16u;

}  // namespace

CVehiclePart::CVehiclePart(const std::string& name_, CVehiclePart* parent_, CCarStructure* structure_)
    : owner(this),
      animation(structure_, this),
      parent(parent_),
      name(name_),
      structure(structure_),
      index(structure_->TakePartIndex()),
      impactDetails(std::make_unique<CImpactDetails>()) {
    // This state is set up before the lump lookup can return early, because the destructor
    // releases the joint state and shape tracker for a part without a lump as well.
    impactSlot = impactDetails.get();
    PartJointState_Init(&jointState);
    CollisionShapeTracker_Construct(&shapeTracker);
    split.part = this;
    smash.owner = this;
    VehiclePart_RefreshSeed(this);

    lump = QV::Lump::FindByName(structure->modelRoot, name.c_str());
    if (!lump) {
        qv_Log("%s: Lump associated with part %s cannot be found.", structure->name.c_str(), name.c_str());
        return;
    }
    restLocalMatrix = lump->localMatrix;
    localMatrix = lump->localMatrix;
    // Remembers the lump found at construction, since SetLump can later point lump elsewhere.
    constructionLump = lump;
    // A mismatch is only logged and the part is kept. It also fires when an unclaimed lump lies
    // between the two, as the parent part's lump must be the direct parent.
    if (parent && parent->lump != lump->parent) {
        const char* lump_parent = lump->parent && lump->parent->GetName() ? lump->parent->GetName() : "";
        qv_Log("%s: Mismatch between lump hierarchy and part hierarchy. Part %s has parent %s, but its lump has "
               "parent %s",
               structure->name.c_str(), name.c_str(), parent->name.c_str(), lump_parent);
    }
    // A negative determinant means the matrix mirrors the lump. This too is logged without
    // rejecting the part.
    if (qv_M34_Determinant(restLocalMatrix, nullptr) < 0.0f) {
        qv_Log("%s: GODDAMNMUTHAFUCKA! Part %s is reflected! BURN THE ARTIST!", structure->name.c_str(), name.c_str());
    }
    VehiclePart_InitFrames(this, structure);
    VehiclePart_ClearRepair(this);
    crumpleBegun = 0;
    crumpleCommit = 0;
}

CVehiclePart::~CVehiclePart() {
    // The observers hear of it first, while the part and everything below it are whole, so that none keeps
    // a pointer to a freed part. A copy: each may remove itself while it is told.
    const std::vector<PartObserverEntry> watching = observers;
    for (const PartObserverEntry& entry : watching) entry.observer->OnPartDestroyed(this);
    // The subtree goes next, deepest parts before their parents.
    children.clear();
    // The child destructors have finished by now, having run while this part's welds, crumple
    // model and joint state still existed. Leaving the children to member destruction would run
    // them after the releases below.
    crumpleModel.reset();
    PartWelds_Destroy(welds);
    observers.clear();
    if (crashSounds) crashSounds->Release();
    if (substance != 0) Part_ReleaseSubstance(this);
    PartJointState_Release(&jointState);
    CollisionShapeTracker_Destroy(&shapeTracker);
    // A rewind after the part has gone must not put its record back through its slot.
    qv_DynHistory_RemoveEventsOf(&impactSlot);
}

// ---- Tree --------------------------------------------------------------------------------------------

CVehiclePart* VehiclePart_FindByName(CVehiclePart* part, const char* name) {
    if (!part || !name) return nullptr;
    // The part is tested before its children, so when names repeat, the one nearest the start of
    // the pre-order walk wins.
    if (strcasecmp(part->name.c_str(), name) == 0) return part;
    for (const auto& child : part->children) {
        if (CVehiclePart* found = VehiclePart_FindByName(child.get(), name)) return found;
    }
    return nullptr;
}

CVehiclePart* VehiclePart_FindByLump(CVehiclePart* part, const QV::Lump* lump) {
    if (!part) return nullptr;
    // A null lump is not filtered out: it matches the first part that has no lump.
    if (part->lump == lump) return part;
    for (const auto& child : part->children) {
        if (CVehiclePart* found = VehiclePart_FindByLump(child.get(), lump)) return found;
    }
    return nullptr;
}

CVehiclePart* VehiclePart_FindFirst(CVehiclePart* part, VehiclePartFinder callback, void* user) {
    if (!part) return nullptr;
    if (CVehiclePart* found = callback(part, user)) return found;
    // The callback must not add or remove children on a part being walked, because the loop's
    // iterators stay live across the call. The same holds for the other walks.
    for (const auto& child : part->children) {
        if (CVehiclePart* found = VehiclePart_FindFirst(child.get(), callback, user)) return found;
    }
    return nullptr;
}

std::int32_t VehiclePart_ForEach(CVehiclePart* part, VehiclePartVisitor callback, void* user) {
    if (!part) return 0;
    const std::int32_t own = callback(part, user);
    if (own != 0) return own;
    std::int32_t result = 0;
    // Each child's answer replaces the one before and does not stop the loop. With children
    // answering 5 and then 0, both are visited and the result is 0.
    for (const auto& child : part->children) result = VehiclePart_ForEach(child.get(), callback, user);
    return result;
}

CVehiclePart* VehiclePart_ForEachChildFirst(CVehiclePart* part, VehiclePartFinder callback, void* user) {
    if (!part) return nullptr;
    // Going backwards and calling back after the subtree means a part is reached only once
    // everything below it has been visited without an answer.
    for (auto child = part->children.rbegin(); child != part->children.rend(); ++child) {
        if (CVehiclePart* found = VehiclePart_ForEachChildFirst(child->get(), callback, user)) return found;
    }
    return callback(part, user);
}

void VehiclePart_AddChild(CVehiclePart* parent, std::unique_ptr<CVehiclePart> child) {
    // The child must have been constructed with this same parent; the pointer is checked here, not
    // set.
    QV_ASSERT(parent != nullptr && child != nullptr && child->parent == parent);
    // Only the child's own depth is set, not that of parts already below it, so trees must be
    // joined from the top down: root 0, child 1, grandchild 2.
    child->depth = parent->depth + 1;
    parent->children.push_back(std::move(child));
}

void VehiclePart_AddWeld(CVehiclePart* part, std::unique_ptr<CWeld> weld) {
    QV_ASSERT_MSG(part, "VehiclePart_AddWeld needs its part");
    part->welds.push_back(std::move(weld));
    // Done after the weld is in the list, so jointing worked out again later takes the new weld
    // into account.
    VehiclePart_ForgetJointing(part);
}

void VehiclePart_SetDetachable(CVehiclePart* part) { part->detachable = 1; }

// ---- Observers and events ---------------------------------------------------------------------------

void VehiclePart_AddObserver(CVehiclePart* part, IVehiclePartObserver* observer) {
    QV_ASSERT_MSG(part, "VehiclePart_AddObserver needs its part");
    for (const PartObserverEntry& entry : part->observers) {
        if (entry.observer == observer) return;
    }
    // The full mask includes the moved bit, without which PostEvent would pass the observer over.
    part->observers.push_back({observer, 0xFFFFFFFFu});
}

void VehiclePart_RemoveObserver(CVehiclePart* part, IVehiclePartObserver* observer) {
    QV_ASSERT_MSG(part, "VehiclePart_RemoveObserver needs its part");
    auto& list = part->observers;
    // Erasing this way keeps the remaining observers in registration order, and an observer that
    // isn't listed changes nothing.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [observer](const PartObserverEntry& entry) { return entry.observer == observer; }),
               list.end());
}

void VehiclePart_PostEvent(CVehiclePart* part, std::int32_t kind, std::uint8_t flag) {
    // The kind changes only on passing a part that has observers. A detach (4) posted on an
    // unwatched part reaches its children still as 4; once a watched part has been told, its
    // children get 16.
    std::int32_t passed = kind;
    if (!part->observers.empty()) {
        const PartEvent event{kind, flag};
        // A copy: an observer may add or remove observers (itself included) while it is told.
        const std::vector<PartObserverEntry> copy = part->observers;
        for (const PartObserverEntry& entry : copy) {
            // The mask is tested for the moved bit whatever the event's kind. An observer taken
            // off the list by an earlier one is still called from the copy, so it has to outlive
            // this loop.
            if (entry.mask & kQvPartObserverMovedBit) entry.observer->OnPartEvent(part, event);
        }
        passed = kPartEvent_Moved;
    }
    for (const auto& child : part->children) {
        // A detached child is skipped along with everything below it.
        if (!child->detached) VehiclePart_PostEvent(child.get(), passed, flag);
    }
}

namespace {

void TellVehicleReset(CVehiclePart* part) {
    if (!part) return;
    if (!part->observers.empty()) {
        // A copy: each observer may remove itself while it is told.
        const std::vector<PartObserverEntry> watching = part->observers;
        for (const PartObserverEntry& entry : watching) entry.observer->OnVehicleReset(part);
    }
    // Unlike PostEvent, a reset goes to detached children too and ignores the masks.
    for (const auto& child : part->children) TellVehicleReset(child.get());
}

}  // namespace

void VehiclePart_TellVehicleReset(CCarStructure* structure) {
    if (structure) TellVehicleReset(structure->GetRootPart());
}

// ---- Seed --------------------------------------------------------------------------------------------

std::uint32_t VehiclePart_HashSeed(std::uint32_t vehicle_seed, std::int32_t render_id) {
    // The hash starts from the render identifier, so lumps of one vehicle get different seeds. The
    // vehicle seed is folded in a byte at a time, lowest first, with unsigned wrap-around. For
    // identifier 1 and seed 2, the first round gives 16777619 xor 2 = 16777617; the other three
    // bytes are 0, so those rounds only multiply.
    std::uint32_t h = static_cast<std::uint32_t>(render_id);
    for (int shift = 0; shift < 32; shift += 8) {
        h *= kQvPartSeedPrime;
        h ^= (vehicle_seed >> shift) & 0xFFu;
    }
    return h;
}

void VehiclePart_RefreshSeed(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_RefreshSeed needs its part");
    CCarStructure* structure = part->structure;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // The structure's seed has to be brought up to date first, because the part's seed is computed
    // from it on the next line.
    if (structure->seedTime != now) structure->RefreshSeed();
    // A part without a lump has no render identifier to mix in and takes the vehicle seed as it
    // is.
    part->seed = part->lump ? VehiclePart_HashSeed(structure->seed, part->lump->renderId) : structure->seed;
    part->seedTime = now;
}

void VehiclePart_EnsureSeed(CVehiclePart* part) {
    // Within one mechanics time the seed is left as it stands, so a second call does not restart
    // the part's draws.
    if (part->seedTime != qv_Time_GetMechanicsMs()) VehiclePart_RefreshSeed(part);
}
