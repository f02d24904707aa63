/*
 * Keeps the props a ped wears or carries as a list of items, and moves their lumps between the
 * ped's owner lump, a replacement limb and the ped root. Init stores the type and owner and hands
 * the object to the ped definition's variations, while AddProp builds each item and hangs its lump
 * under the owner. Most later operations act only on props whose direct parent is still that
 * owner. Drops raise a sync event carrying their own undo, and flagged drops and limb splits are
 * also recorded for the action replay, whose callbacks find items through a process-wide set of
 * live ones. Clear takes the items out of the history and that set before deleting their lumps.
 */
#include "game/peds/ped/CPedProps.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/hash/qv_CRC32.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedSync.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedNameTables.h"

namespace {

constexpr std::int32_t kSearchWindowMs = 500000;
constexpr int kReverseMode = 0;
// The payloads hold lumps as addresses of this process (only compared when played).
constexpr std::uint32_t kDropPayloadBytes = sizeof(void*);
// Old parent first, then new parent.
constexpr std::uint32_t kSplitPayloadBytes = 2 * sizeof(void*);

// Both session types belong to the replay generation they were registered in; the lock guards all
// three values together.
struct PropReplayState {
    std::mutex lock;
    qvARSessionType* drop = nullptr;
    qvARSessionType* split = nullptr;
    std::uint32_t generation = 0;
};
PropReplayState& ReplayState() {
    static PropReplayState state;
    return state;
}

// The items of every live props record: a replay item names one, and plays only while it lives.
std::unordered_set<const CPedProps::Item*>& LiveItems() {
    static std::unordered_set<const CPedProps::Item*> items;
    return items;
}

// The address is only looked up in the set and not dereferenced, so an item that has since been
// destroyed gives null.
CPedProps::Item* LiveItem(void* object) {
    auto* item = static_cast<CPedProps::Item*>(object);
    return item && LiveItems().count(item) ? item : nullptr;
}

// A linear search over the props of all peds. The given lump is only compared, so a deleted one
// simply finds nothing.
CPedProps::Item* LiveItemOfLump(const QV::Lump* lump) {
    if (!lump) return nullptr;
    for (const CPedProps::Item* item : LiveItems())
        if (item->lump == lump) return const_cast<CPedProps::Item*>(item);
    return nullptr;
}

bool NameHolds(const qvDynAccessoryType* type, const char* word) {
    return type && type->typeName.find(word) != std::string::npos;
}

// A lump with HAS_OCTREE set is left alone; the same test guards the insert in Drop, so the two
// stay paired.
void RemoveFromOctree(QV::Lump* lump) {
    if (lump->octreeItem && !(lump->flags & QV::Lump::HAS_OCTREE)) qv_OctreeItem_Remove(lump->octreeItem);
}

// The pool entry the type's template root is bound to (0 for none).
int RootEntry(const qvDynAccessoryType* type) {
    return type && type->templateLump ? type->templateLump->poolIndex : 0;
}


// A rollback's undo of a drop.
void UndropItem(void* item, QV::Lump* from) {
    // The raw pointer holds up because Clear removes this object's events from the history before
    // its items go.
    auto* prop = static_cast<CPedProps::Item*>(item);
    if (prop->props) prop->props->Undrop(*prop, from);
}

}  // namespace

CPedProps::CPedProps() = default;

CPedProps::~CPedProps() { Clear(); }

// Hashes the last path component in upper case, so a type named "props\hats\Cap" gets the key of
// "CAP", as does "cap" alone. A name that is empty or ends in a separator gives 0.
std::uint32_t CPedProps::FolderKey(const std::string& typeName) {
    const std::size_t cut = typeName.find_last_of("\\/");
    std::string name = cut == std::string::npos ? typeName : typeName.substr(cut + 1);
    // The unsigned char parameter matters: toupper is undefined for negative values, which a plain
    // char may hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name.empty() ? 0 : qv_CRC32(0, name.data(), name.size());
}

// The members are set before AttachProps because PropRandom, GetPropType and AddProp all read
// them.
void CPedProps::Init(CPedType* type, QV::Lump* owner, bool networkRace) {
    m_type = type;
    m_owner = owner;
    m_networkRace = networkRace;
    const CPedTypeDefinition* definition = type ? type->GetDefinition() : nullptr;
    if (definition && owner) definition->Variations.AttachProps(*this);
}

// Needs a non-null type from Init; unlike GetPropType, it does not test for one.
IPedRandom& CPedProps::PropRandom() { return m_type->GetManager().GetRandom(); }

qvDynAccessoryType* CPedProps::GetPropType(const std::string& name) {
    return m_type ? m_type->GetManager().GetPedPropType(name) : nullptr;
}

std::int32_t CPedProps::AttachProp(QV::Lump* lump, qvDynAccessoryType* type, std::int32_t position, std::uint32_t flags,
                                   const std::string& loopingSample, const std::string& soundType) {
    return AddProp(lump, type, position, flags, loopingSample, soundType);
}

// Returns the bone the prop hangs on, or -1. That value does not always mean failure: a null lump
// adds nothing, but a position without a bone slot, or a ped without a body form, also gives -1
// while the prop is still added. On success this object owns the lump, and Clear deletes it.
std::int32_t CPedProps::AddProp(QV::Lump* lump, qvDynAccessoryType* type, std::int32_t position, std::uint32_t flags,
                                const std::string& loopingSample, const std::string& soundType) {
    if (!lump) return -1;
    auto item = std::make_unique<Item>();
    const CPedBodyForm* form = m_type ? m_type->GetBodyForm() : nullptr;
    const int slot = PedPropPosition_BoneSlot(position);
    const std::uint8_t bone = form && slot >= 0 ? form->SlotBone(slot) : CPedBodyForm::kNoBone;
    item->bone = bone == CPedBodyForm::kNoBone ? -1 : bone;
    // A prop without a bone gets an empty mask, so ChangeLump never picks it and ReattachProps
    // always does.
    item->boneMask = form && item->bone >= 0 ? form->SubtreeMask(item->bone) : 0;
    item->lump = lump;
    item->type = type;
    item->position = position;
    item->flags = flags;
    item->loopingSample = loopingSample;
    item->soundType = soundType;
    item->folderKey = type ? FolderKey(type->typeName) : 0;
    item->props = this;
    RemoveFromOctree(lump);
    // left out(content): every lump of the prop's hierarchy given the mode value of ped pieces, 5 (lumps keep
    // no mode value, and nothing reads one).
    if (m_owner) m_owner->AttachChild(lump);
    // The bone is read and the address registered before the move below, which leaves the local
    // pointer null.
    const std::int32_t at = item->bone;
    LiveItems().insert(item.get());
    m_items.push_back(std::move(item));
    return at;
}

// Only a direct child of the owner counts. A prop that was dropped, or moved under a limb or split
// parent, is no longer attached and is skipped by the methods that ask here.
bool CPedProps::IsAttached(const Item& item) const { return item.lump && m_owner && item.lump->parent == m_owner; }

// Writes no replay item itself, which lets AR_DropFunction call it during playback; DropFlagged
// does the recording.
void CPedProps::Drop(Item& item, QV::Lump* from) {
    QV::Lump* lump = item.lump;
    if (!lump) return;
    PedSync_Raise<CPedSync::PropItemDrop>(static_cast<void*>(this), static_cast<void*>(&item), from, &UndropItem);
    // The prop stays where it is in the world.
    QV::Lump* parent = lump->parent;
    // With a physics parent the world matrix is taken through the bodies and composed here as
    // local times parent. For translations alone, a prop at 2 under a parent at 10 ends at 12.
    // WORLD_ABSOLUTE then marks the stored matrix as a world one.
    if (parent && parent->physicsObject) {
        qvM34 parentWorld;
        parent->GetWorldMatrixThroughBodies(&parentWorld);
        qvM34 world;
        qv_M34_Mul(&world, lump->localMatrix, parentWorld);
        lump->localMatrix = world;
        lump->flags |= QV::Lump::WORLD_ABSOLUTE;
        lump->MarkMatrixDirty();
    } else {
        lump->MakeWorldAbsolute();
    }
    // Playback moves the lump only; pool, physics and octree stay untouched, as they do in Undrop.
    if (!qv_AR_IsPlayingBack()) {
        qv_DynPool_BindLump(lump, RootEntry(item.type));
        qv_DynPool_Activate(lump, nullptr);
        qv_Physics_SetFrozen(lump, false);
        if (qvPhysicsObject* body = lump->physicsObject) {
            body->flags |= kQvPhysGameBit400;
            // A prop with a body carries on with the velocity of the lump it left, if that has a
            // body too. One without a body goes back into the octree instead.
            if (const qvPhysicsObject* moving = from ? from->physicsObject : nullptr) {
                body->velocity = moving->velocity;
                body->frozen = 0;
            }
        } else if (lump->octreeItem && !(lump->flags & QV::Lump::HAS_OCTREE)) {
            qv_OctreeItem_Insert(lump->octreeItem);
        }
    }
    QV::Lump* root = m_type ? m_type->GetManager().GetPedRoot() : nullptr;
    // The parent changes last, since the world matrix above is worked out from the old one.
    if (root) root->AttachChild(lump);
}

void CPedProps::Undrop(Item& item, QV::Lump* to) {
    QV::Lump* lump = item.lump;
    if (!lump || !to) return;
    // Attaching comes first so that the matrix is made relative to the new parent.
    to->AttachChild(lump);
    lump->MakeParentRelative();
    if (!qv_AR_IsPlayingBack()) {
        if (lump->physicsObject) qv_DynPool_Deactivate(lump);
        // Entry 0 stands for none, so this undoes the binding made in Drop.
        qv_DynPool_BindLump(lump, 0);
        RemoveFromOctree(lump);
    }
}

// The argument may hold several bits, and one match is enough; DropProps passes the whole set of
// drop flags this way.
void CPedProps::DropFlagged(std::uint32_t flag) {
    for (auto& item : m_items) {
        if (!IsAttached(*item) || !(item->flags & flag)) continue;
        RecordDrop(*item, m_owner);
        Drop(*item, m_owner);
    }
}

void CPedProps::DropWhenScared() { DropFlagged(kPedPropDropWhenScared); }

void CPedProps::DropWhenRagdoll() { DropFlagged(kPedPropDropWhenRagdoll); }

void CPedProps::DropProps() { DropFlagged(kPedPropDropFlags); }

// The mask selects bones, and a prop is affected when its bone's subtree shares a bit with it:
// 0x30 against 0x10 matches, 0x30 against 0x0F does not. With a null lump, only the props that
// fall off are handled.
void CPedProps::ChangeLump(std::uint64_t mask, QV::Lump* newLump) {
    for (auto& item : m_items) {
        if (!(item->boneMask & mask) || !IsAttached(*item)) continue;
        if (item->flags & kPedPropFallsOff) {
            Drop(*item, m_owner);
            continue;
        }
        if (!newLump) continue;
        // The prop keeps its place in the world under the limb.
        qvM34 propWorld;
        item->lump->GetWorldMatrixThroughBodies(&propWorld);
        qvM34 limbWorld;
        newLump->GetWorldMatrixThroughBodies(&limbWorld);
        qvM34 toLimb;
        // The new local matrix is the prop's world matrix times the inverse of the limb's, so
        // multiplying by the limb gives the old place again: a prop at 12 under a limb at 10 gets
        // 2. Both world matrices must be read before AttachChild changes the parent.
        qv_M34_Invert(&toLimb, limbWorld);
        qv_M34_Mul(&item->lump->localMatrix, propWorld, toLimb);
        item->lump->MarkMatrixDirty();
        newLump->AttachChild(item->lump);
    }
}

void CPedProps::MovePropsOnSplit(QV::Lump* oldParent, QV::Lump* newParent) {
    if (!newParent) return;
    for (auto& item : m_items) {
        if (!IsAttached(*item) || !PedPropPosition_FollowsSplit(item->position)) continue;
        newParent->AttachChild(item->lump);
        // Remembered so that SplitChangeLump can check a recorded parent against it.
        item->splitParent = newParent;
        RecordSplitChange(item->lump, oldParent, newParent);
    }
}

void CPedProps::ReattachProps(std::uint32_t maskLow, std::uint32_t maskHigh) {
    // The cast widens before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and
    // low 0 select bit 32.
    const std::uint64_t mask = (static_cast<std::uint64_t>(maskHigh) << 32) | maskLow;
    for (auto& item : m_items) {
        // The whole subtree of the prop's bone must lie inside the mask: 0x30 with mask 0x10
        // leaves bit 0x20 over and is skipped.
        if (!item->lump || (item->boneMask & ~mask) != 0) continue;
        if (!IsAttached(*item) && m_owner) m_owner->AttachChild(item->lump);
        if (item->flags & kPedPropDropFlags) Undrop(*item, m_owner);
        item->splitParent = nullptr;
    }
}

// The array is indexed by bone and must hold boneCount matrices. The bone's matrix replaces the
// prop's local one outright.
void CPedProps::RestorePropMatrices(const qvM34* boneMatrices, int boneCount) {
    if (!boneMatrices) return;
    for (auto& item : m_items) {
        if (!IsAttached(*item) || item->bone < 0 || item->bone >= boneCount) continue;
        item->lump->localMatrix = boneMatrices[item->bone];
        item->lump->MarkMatrixDirty();
    }
}

// The key must come from FolderKey. Props no longer attached do not count.
bool CPedProps::HasPropFromFolder(std::uint32_t folderKey) const {
    return std::any_of(m_items.begin(), m_items.end(),
                       [&](const auto& item) { return IsAttached(*item) && item->folderKey == folderKey; });
}

bool CPedProps::HasLostWheelchair() const {
    for (const auto& item : m_items) {
        if (!NameHolds(item->type, "wheelchair")) continue;
        const int entry = RootEntry(item->type);
        // The first wheelchair item decides. The answer rests on the pool entry of its type's
        // template, not on whether the prop is attached; without a wheelchair it is false.
        return entry == 0 || qv_DynPool_GetEntry(entry) == nullptr;
    }
    return false;
}

// Looks at the whole list, dropped props included, and is true when the list is empty. The words
// match as case-sensitive substrings.
bool CPedProps::HasNoRideProp() const {
    return std::none_of(m_items.begin(), m_items.end(), [](const auto& item) {
        return NameHolds(item->type, "wheelchair") || NameHolds(item->type, "scooter") || NameHolds(item->type, "bike");
    });
}

void CPedProps::Clear() {
    // No rollback may give back a prop that goes now.
    qv_DynHistory_RemoveEventsOf(this);
    for (auto& item : m_items) {
        // Leaving the live set first keeps the replay callbacks from finding an item whose lump is
        // about to go.
        LiveItems().erase(item.get());
        QV::Lump* lump = item->lump;
        item->lump = nullptr;
        if (!lump) continue;
        if (lump->physicsObject && !qv_AR_IsPlayingBack()) qv_DynPool_Deactivate(lump);
        RemoveFromOctree(lump);
        if (lump->parent) {
            // Detached before deletion so that the parent keeps no pointer to a deleted child.
            lump->Detach();
            lump->MarkMatrixDirty();
        }
        delete lump;
    }
    m_items.clear();
}

// ---- Replay ----------------------------------------------------------------------------------------------

void CPedProps::RegisterReplaySessionTypes() {
    PropReplayState& state = ReplayState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (qv_AR_GetState() == 0) return;
    // Cheap to call repeatedly: it registers again only when the generation has moved on, say from
    // 3 to 4, since the old handles belong to the former one.
    if (state.drop && state.generation == qv_AR_GetSessionTypesGeneration()) return;
    state.generation = qv_AR_GetSessionTypesGeneration();
    state.drop = qv_AR_RegisterSessionType(kDropPayloadBytes, nullptr, nullptr, &AR_DropFunction, 0, kReverseMode,
                                           nullptr, "CPedProps::AR_DropFunction", kSearchWindowMs);
    state.split = qv_AR_RegisterSessionType(kSplitPayloadBytes, nullptr, nullptr, &SplitChangeLump, 0, kReverseMode,
                                            nullptr, "CPedProps::SplitChangeLump", kSearchWindowMs);
}

namespace {
// Gives null for a handle from an older generation, and callers then record nothing. It takes the
// lock itself, and std::mutex is not recursive, so it must not be called with the lock held.
qvARSessionType* CurrentType(qvARSessionType* PropReplayState::*which) {
    PropReplayState& state = ReplayState();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.generation == qv_AR_GetSessionTypesGeneration() ? state.*which : nullptr;
}
}  // namespace

qvARSessionType* CPedProps::GetDropSessionType() { return CurrentType(&PropReplayState::drop); }

qvARSessionType* CPedProps::GetSplitSessionType() { return CurrentType(&PropReplayState::split); }

void CPedProps::RecordDrop(Item& item, QV::Lump* owner) {
    if (!qv_AR_IsRecording()) return;
    // A recorder set up after the manager was made gets the types at its first item.
    RegisterReplaySessionTypes();
    // The payload is the owner's address itself, so the address of the local pointer is passed.
    if (qvARSessionType* type = CurrentType(&PropReplayState::drop)) qv_AR_RecordEvent(type, &item, &owner);
}

// Keyed by the prop's lump rather than its item, which is why SplitChangeLump searches by lump.
void CPedProps::RecordSplitChange(QV::Lump* prop, QV::Lump* oldParent, QV::Lump* newParent) {
    if (!prop || !qv_AR_IsRecording()) return;
    RegisterReplaySessionTypes();
    QV::Lump* payload[2] = {oldParent, newParent};
    if (qvARSessionType* type = CurrentType(&PropReplayState::split)) qv_AR_RecordEvent(type, prop, payload);
}

void CPedProps::AR_DropFunction(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object,
                                float direction) {
    Item* item = LiveItem(object);
    if (!item || !payload || !item->props) return;
    QV::Lump* recorded = nullptr;
    std::memcpy(&recorded, payload, sizeof recorded);
    // The item's own record names the owner: the recorded one is only compared.
    QV::Lump* owner = item->props->GetOwnerLump();
    if (!owner || recorded != owner) return;
    // Forward playback drops; every other case, a direction of zero included, puts the prop back.
    // The IsAttached tests make a repeated call do nothing.
    if (qv_AR_IsPlayingBack() && direction > 0.0f) {
        if (item->props->IsAttached(*item)) item->props->Drop(*item, owner);
    } else if (!item->props->IsAttached(*item)) {
        item->props->Undrop(*item, owner);
    }
}

void CPedProps::SplitChangeLump(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object,
                                float direction) {
    Item* item = LiveItemOfLump(static_cast<const QV::Lump*>(object));
    if (!item || !payload || !item->props) return;
    QV::Lump* parents[2] = {nullptr, nullptr};
    std::memcpy(parents, payload, sizeof parents);
    QV::Lump* owner = item->props->GetOwnerLump();
    const bool backwards = qv_AR_IsPlayingBack() && direction < 0.0f;
    if (backwards) {
        // Backwards, the prop returns only if the recorded old parent is the present owner.
        if (owner && parents[0] == owner) owner->AttachChild(item->lump);
    } else if (item->splitParent && parents[1] == item->splitParent) {
        item->splitParent->AttachChild(item->lump);
    }
}
