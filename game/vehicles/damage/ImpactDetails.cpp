/*
 * Remembers who last hit an object, how hard and with what share of the blame, in records lent
 * from a fixed pool. An owner's slot gets its record from ImpactDetails_Acquire; vehicle, lump,
 * ped and object hits lead to ImpactDetails_Update, and the queries decode what it stored. Once
 * the free list is empty, the entry taken longest ago is taken from its owner, so a record pointer
 * must not be kept across another acquire. Taking an entry or announcing a content change files an
 * event, unless quiet, that a rewind applies to undo it. The wire form serves state transfer and
 * the network checksum.
 */
#include "game/vehicles/damage/ImpactDetails.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/netstate/qv_DynNetObjects.h"
#include "engine/maths/vector/qv_DirectionPack.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/IImpactOwner.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/damage/MotionCode.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The decoding step: about 1/65534 (2^-16 + 2^-31).
constexpr float kQvImpactDecodeStep = 1.5259254723787308e-05f;
// An even range puts a blame of 0 on a whole code: 0.5 * 65534 is 32767. The encoders stop at
// 65534, so they never produce 65535.
constexpr float kQvImpactQuantumRange = 65534.0f;
constexpr float kQvImpactMaxForce = 75000.0f;
constexpr float kQvImpactForceScale = 1.0f / 75000.0f;

ImpactDetailsPoolState& Pool() { return Vehicles_GetShared().impactPool; }

std::int32_t Now() { return qv_Time_GetMechanicsMs(); }

const CGameParameters* Parameters() { return GameParameters_Current(); }
// Milliseconds within which hits count as one chain. Without game parameters it is 0, and now <
// time + 0 fails for a record from now or earlier, so nothing chains.
std::int32_t ChainWindow() { return Parameters() ? Parameters()->Collision_TimeBetweenChainedCollisions : 0; }
std::int32_t InheritedGap() { return Parameters() ? Parameters()->Damage_InheritedWorldCollisionGap : 0; }

// ---- Intrusive lists (the pool's lock held) ----

void Unlink(ImpactDetailsList& list, ImpactDetailsPoolEntry* entry) {
    // The entry must be in the list passed in: its links carry no mark of their list, and a wrong
    // one would spoil counts and ends. Where a neighbour is missing, the list's own first or last
    // is patched instead, which also covers a sole entry.
    QV_ASSERT(list.count > 0);
    (entry->prev ? entry->prev->next : list.first) = entry->next;
    (entry->next ? entry->next->prev : list.last) = entry->prev;
    entry->prev = entry->next = nullptr;
    --list.count;
}

void PushBack(ImpactDetailsList& list, ImpactDetailsPoolEntry* entry) {
    entry->prev = list.last;
    entry->next = nullptr;
    (list.last ? list.last->next : list.first) = entry;
    list.last = entry;
    ++list.count;
}

void PushFront(ImpactDetailsList& list, ImpactDetailsPoolEntry* entry) {
    entry->next = list.first;
    entry->prev = nullptr;
    (list.first ? list.first->prev : list.last) = entry;
    list.first = entry;
    ++list.count;
}

// ---- Revert events ----

void FileEvent(qvIDynConfigEvent* event) { qv_DynConfigEvent_Add(event, Now()); }

void ReturnToFreeListLocked(ImpactDetailsPoolState& pool, CImpactDetails** slot) QV_REQUIRES(pool.lock);
bool MoveLastToFrontLocked(ImpactDetailsPoolState& pool, ImpactDetailsPoolEntry* entry) QV_REQUIRES(pool.lock);

// Undoes the taking of a free entry. It keeps only the entry, since ImpactDetails_Acquire sets the
// owner after the event is filed; the owner is read on applying. Example: free A, B, C; A then B
// are taken; undoing B and then A through the list's front gives A, B, C again, so a re-simulation
// draws the same entries in the same order.
class CImpactDetailsUseNextFreeOneNetworkEvent : public qvIDynConfigEvent {
public:
    CImpactDetailsUseNextFreeOneNetworkEvent(ImpactDetailsPoolEntry* entry, std::uint32_t generation)
        : m_entry(entry), m_generation(generation) {}
    void Apply() override {
        ImpactDetailsPoolState& pool = Pool();
        qvLockGuard<qvMutex> hold(pool.lock);
        // ImpactDetails_ClearPool frees the entries and raises the generation, so an event from an
        // earlier pool must stop here, before it touches its entry pointer.
        if (pool.generation.load(std::memory_order_relaxed) != m_generation) return;
        CImpactDetails** owner = m_entry->owner;
        if (!owner) return;
        ReturnToFreeListLocked(pool, owner);
        *owner = nullptr;
        m_entry->owner = nullptr;
    }
    void Release() override { delete this; }

private:
    ImpactDetailsPoolEntry* m_entry;
    std::uint32_t m_generation;
};

// Undoes the reclaiming of the oldest used entry. Example with two entries: A belongs to slot 1, B
// to slot 2, and slot 3 needs a record. A is taken from slot 1 and the order becomes B, A.
// Applying the event empties slot 3, gives A back to slot 1 with its old content and restores the
// order A, B.
class CImpactDetailsReuseOneNetworkEvent : public qvIDynConfigEvent {
public:
    CImpactDetailsReuseOneNetworkEvent(ImpactDetailsPoolEntry* entry, std::uint32_t generation)
        : m_entry(entry), m_saved(entry->record), m_savedOwner(entry->owner), m_generation(generation) {}
    void Apply() override {
        ImpactDetailsPoolState& pool = Pool();
        qvLockGuard<qvMutex> hold(pool.lock);
        if (pool.generation.load(std::memory_order_relaxed) != m_generation) return;
        // The present owner is emptied before the saved one is filled; were both the same slot,
        // the reverse order would leave it null.
        if (m_entry->owner) *m_entry->owner = nullptr;
        m_entry->owner = m_savedOwner;
        if (m_savedOwner) *m_savedOwner = &m_entry->record;
        m_entry->record = m_saved;
        // Works only while the entry is last in the used list, as it is when later takes and
        // reclaims have been undone first, newest to oldest.
        MoveLastToFrontLocked(pool, m_entry);
    }
    void Release() override { delete this; }

private:
    ImpactDetailsPoolEntry* m_entry;
    CImpactDetails m_saved;
    CImpactDetails** m_savedOwner;
    std::uint32_t m_generation;
};

// Puts a record's earlier content back. It goes through the slot and not the entry, because the
// slot may hold another entry, or none, by the time it is applied; an empty slot is left alone.
class CImpactDetailsContentChangeNetworkEvent : public qvIDynConfigEvent {
public:
    CImpactDetailsContentChangeNetworkEvent(CImpactDetails** slot, const CImpactDetails& saved, std::uint32_t generation)
        : m_slot(slot), m_saved(saved), m_generation(generation) {}
    void Apply() override {
        if (Pool().generation.load(std::memory_order_relaxed) != m_generation) return;
        if (*m_slot) **m_slot = m_saved;
    }
    void Release() override { delete this; }
    // The slot owns the event: an owner that goes away before a rewind takes its events out with it.
    const void* GetOwner() const override { return m_slot; }

private:
    CImpactDetails** m_slot;
    CImpactDetails m_saved;
    std::uint32_t m_generation;
};

std::uint32_t Generation() { return Pool().generation.load(std::memory_order_relaxed); }

// ---- Taking entries (the lock held) ----

ImpactDetailsPoolEntry* TakeFreeLocked(ImpactDetailsPoolState& pool, bool quiet) QV_REQUIRES(pool.lock) {
    ImpactDetailsPoolEntry* entry = pool.freeList.first;
    if (!entry) return nullptr;
    Unlink(pool.freeList, entry);
    PushBack(pool.usedList, entry);
    entry->used = true;
    if (!quiet) FileEvent(new CImpactDetailsUseNextFreeOneNetworkEvent(entry, Generation()));
    return entry;
}

// Reclaims the entry taken longest ago, not the one hit longest ago: acquiring for an object that
// already has a record does not move it in the list. The old owner finds its slot null afterwards.
// Returns null when no entry is in use.
ImpactDetailsPoolEntry* ReuseOldestLocked(ImpactDetailsPoolState& pool, bool quiet) QV_REQUIRES(pool.lock) {
    ImpactDetailsPoolEntry* entry = pool.usedList.first;
    if (!entry) return nullptr;
    Unlink(pool.usedList, entry);
    PushBack(pool.usedList, entry);
    // Made before the owner is cleared, so it keeps the old owner and content.
    if (!quiet) FileEvent(new CImpactDetailsReuseOneNetworkEvent(entry, Generation()));
    if (entry->owner) *entry->owner = nullptr;
    entry->owner = nullptr;
    return entry;
}

ImpactDetailsPoolEntry* FindUsedLocked(ImpactDetailsPoolState& pool, const CImpactDetails* record) QV_REQUIRES(pool.lock) {
    if (!record) return nullptr;
    for (ImpactDetailsPoolEntry* entry = pool.usedList.first; entry; entry = entry->next) {
        if (&entry->record == record) return entry;
    }
    return nullptr;
}

// Changes only the lists and the used mark. The slot and the entry's owner stay as they are;
// CImpactDetailsUseNextFreeOneNetworkEvent clears both itself after the call. Does nothing when
// the slot's record is not in use.
void ReturnToFreeListLocked(ImpactDetailsPoolState& pool, CImpactDetails** slot) {
    ImpactDetailsPoolEntry* entry = FindUsedLocked(pool, *slot);
    if (!entry) return;
    Unlink(pool.usedList, entry);
    PushFront(pool.freeList, entry);
    entry->used = false;
}

// The undo of ReuseOldestLocked, which moved the entry from first to last. If the entry is not
// last, the steps are being undone out of order; the list is then left alone and the state is
// dumped.
bool MoveLastToFrontLocked(ImpactDetailsPoolState& pool, ImpactDetailsPoolEntry* entry) {
    if (!entry || pool.usedList.last != entry) {
        qv_Diagnostics_Dump();
        return false;
    }
    Unlink(pool.usedList, entry);
    PushFront(pool.usedList, entry);
    return true;
}

void DumpIfRerunning() {
    if (Damage_IsRewindRunning() || Damage_IsResimulating()) qv_Diagnostics_Dump();
}

using QV::LittleEndian::ReadU16;
using QV::LittleEndian::ReadU32;
using QV::LittleEndian::WriteU16;
using QV::LittleEndian::WriteU32;

// Tells whether attackerObject points to a lump. ImpactDetails_ToWire and ImpactDetails_FromWire
// both ask it, so writer and reader agree on when the identifier has a meaning.
bool HasLumpAttackerObject(std::uint8_t kind) { return kind == kImpactKind_Lump || kind == kImpactKind_Object; }

// Weapon accessories: the accessory kind whose bodies may hang on another object.
constexpr int kLumpOwnerWeaponAccessory = 19;
// Hangings deeper than this are a broken link (a loop), not a chain.
constexpr int kLinkedChainLimit = 64;

// The car at the end of the chain a weapon accessory's body hangs from (each body's attached-to parent,
// up to the one that hangs from nothing), or null when it hangs from nothing or the chain ends elsewhere.
CVehicle* LinkedObjectVehicle(const qvDynSimpleObject& object) {
    if (Lump_OwnerKind(object.lump) != kLumpOwnerWeaponAccessory || !object.parentLump) return nullptr;
    const QV::Lump* end = object.parentLump;
    for (int depth = 0; end->physicsObject && end->physicsObject->parentLump; ++depth) {
        // Sixty-four steps are allowed; a chain that wants one more gives up with no carrier, so a
        // loop cannot hang the game.
        if (depth == kLinkedChainLimit) return nullptr;
        end = end->physicsObject->parentLump;
    }
    return Lump_GetVehicle(end);
}

}  // namespace

// ---- Quantisation -----------------------------------------------------------------------------------------

std::uint16_t ImpactDetails_EncodeBlame(float blame) {
    // A blame that is not a number (a degenerate collision) counts as shared equally.
    const float b = std::isnan(blame) ? 0.0f : std::clamp(blame, -1.0f, 1.0f);
    // Maps -1..1 onto 0..65534; the added half makes the cast round to nearest. -1 gives 0, 1
    // gives 65534, and 0 gives 32767.5, cut to 32767.
    return static_cast<std::uint16_t>((b + 1.0f) * 0.5f * kQvImpactQuantumRange + 0.5f);
}

float ImpactDetails_DecodeBlame(std::uint16_t stored) {
    // 32767 comes back as exactly 0 after float rounding, so an equally shared blame passes the
    // queries' <= 0 test and fails the strict < 0 one.
    return static_cast<float>(stored) * kQvImpactDecodeStep * 2.0f - 1.0f;
}

// Forces are held in 0..75000: a harder hit reads back as about 75000, a negative or NaN one as 0.
// One stored step is about 1.14 units of force; 37500 is stored as 32767.
std::uint16_t ImpactDetails_EncodeForce(float force) {
    const float f = std::isnan(force) ? 0.0f : std::clamp(force, 0.0f, kQvImpactMaxForce);
    return static_cast<std::uint16_t>(f * kQvImpactForceScale * kQvImpactQuantumRange + 0.5f);
}

float ImpactDetails_DecodeForce(std::uint16_t stored) {
    return static_cast<float>(stored) * kQvImpactDecodeStep * kQvImpactMaxForce;
}

// ---- The pool ---------------------------------------------------------------------------------------------

CImpactDetailsChecksum* ImpactDetails_Checksum() {
    // Stateless: the one instance lives for the whole process.
    static CImpactDetailsChecksum instance;
    return &instance;
}

void ImpactDetails_InitPool() {
    // Clearing must come first: it takes the lock itself, so it runs before the lock is held here,
    // and it removes the checksum hook that is set next.
    ImpactDetails_ClearPool();
    // Network diagnostics fold every hittable object's record into their checksum from now on.
    qv_DynNet_SetChecksumMunge(ImpactDetails_Checksum());
    const CGameParameters* parameters = Parameters();
    // Without game parameters the pool has one entry, and a size of 0 or less is raised to one, so
    // an acquire can still get a record by taking it from its last owner.
    std::int32_t size = parameters ? parameters->Damage_ImpactDetailsPoolSize : 1;
    if (size <= 0) {
        qv_Log("Damage_ImpactDetailsPoolSize is %d; the impact details pool gets 1 entry", static_cast<int>(size));
        size = 1;
    }
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    pool.entries.reserve(static_cast<std::size_t>(size));
    for (std::int32_t i = 0; i < size; ++i) {
        // Each entry is allocated on its own, so its address stays put; the slots and the list
        // links point straight at it.
        pool.entries.push_back(std::make_unique<ImpactDetailsPoolEntry>());
        PushBack(pool.freeList, pool.entries.back().get());
    }
}

void ImpactDetails_ClearPool() {
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    // The owners' slots are not touched: at the race's end the owners may be gone already. Owners that
    // outlive the pool give their records back (ImpactDetails_Release) before it is cleared.
    pool.entries.clear();
    pool.freeList = ImpactDetailsList{};
    pool.usedList = ImpactDetailsList{};
    // Events already filed keep pointers to the entries just freed; the new generation makes their
    // Apply return before using them.
    pool.generation.fetch_add(1, std::memory_order_relaxed);
    if (qv_DynNet_GetChecksumMunge() == ImpactDetails_Checksum()) qv_DynNet_SetChecksumMunge(nullptr);
}

// Gives the slot a record, or prepares the one it has for a change. Call it before writing to the
// record, because the event copies the content as it stands. The pool keeps the slot's address in
// entry->owner and writes null through it when the entry is reclaimed, so the slot must stay in
// place until ImpactDetails_Release.
void ImpactDetails_Acquire(CImpactDetails** slot, bool quiet) {
    QV_ASSERT(slot != nullptr);
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    DumpIfRerunning();
    const std::int32_t now = Now();
    if (*slot) {
        // A record handed out at this very time has no earlier content to restore, as undoing the
        // take covers it. Example: taken at 4000 and asked for again at 4000, no event; asked for
        // at 4040, an event with a copy is filed.
        if ((*slot)->stamp == now) return;
        if (!quiet) FileEvent(new CImpactDetailsContentChangeNetworkEvent(slot, **slot, Generation()));
        return;
    }
    ImpactDetailsPoolEntry* entry = pool.freeList.first ? TakeFreeLocked(pool, quiet) : ReuseOldestLocked(pool, quiet);
    if (!entry) return;  // no pool (outside a race): the owner stays without a record
    entry->owner = slot;
    // A reclaimed entry still holds the previous owner's hit, which must not pass to the new one.
    // The stamp goes in after this reset, which would wipe it.
    entry->record = CImpactDetails{};
    *slot = &entry->record;
    entry->record.stamp = now;
}

ImpactDetailsPoolEntry* ImpactDetails_UseNextFree(bool quiet) {
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    return TakeFreeLocked(pool, quiet);
}

ImpactDetailsPoolEntry* ImpactDetails_ReuseOldest(bool quiet) {
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    return ReuseOldestLocked(pool, quiet);
}

void ImpactDetails_ReturnToFreeList(CImpactDetails** slot) {
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    ReturnToFreeListLocked(pool, slot);
}

// Gives the record back and empties the slot, even if the record is no longer in the used list.
// The entry's owner is cleared as well, so the pool no longer writes through a slot whose object
// may be going away. Files no revert event.
void ImpactDetails_Release(CImpactDetails** slot) {
    if (!slot) return;
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    if (ImpactDetailsPoolEntry* entry = FindUsedLocked(pool, *slot)) {
        Unlink(pool.usedList, entry);
        PushFront(pool.freeList, entry);
        entry->used = false;
        entry->owner = nullptr;
    }
    *slot = nullptr;
}

bool ImpactDetails_MoveLastToFront(ImpactDetailsPoolEntry* entry) {
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    return MoveLastToFrontLocked(pool, entry);
}

// Accepts only the oldest used entry, which then counts as the newest and is the last to be
// reclaimed. Another entry, or null, dumps the state and changes nothing.
bool ImpactDetails_MoveFirstToBack(ImpactDetailsPoolEntry* entry) {
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    if (!entry || pool.usedList.first != entry) {
        qv_Diagnostics_Dump();
        return false;
    }
    Unlink(pool.usedList, entry);
    PushBack(pool.usedList, entry);
    return true;
}

// For a change made without ImpactDetails_Acquire. Call it before the change, since the content is
// copied now.
void ImpactDetails_AnnounceChange(CImpactDetails** slot) {
    if (!slot || !*slot) return;
    FileEvent(new CImpactDetailsContentChangeNetworkEvent(slot, **slot, Generation()));
}

// Revert events are filed only in a network race. The result is null for a null part and also when
// the pool has no entries, so callers need to check it.
CImpactDetails* VehiclePart_GetImpactDetails(CVehiclePart* part) {
    if (!part) return nullptr;
    ImpactDetails_Acquire(&part->impactSlot, !Damage_IsNetworkRace());
    return part->impactSlot;
}

int ImpactDetails_FreeCount() {
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    return pool.freeList.count;
}

int ImpactDetails_UsedCount() {
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    return pool.usedList.count;
}

ImpactDetailsPoolEntry* ImpactDetails_UsedEntry(int index) {
    ImpactDetailsPoolState& pool = Pool();
    qvLockGuard<qvMutex> hold(pool.lock);
    ImpactDetailsPoolEntry* entry = pool.usedList.first;
    for (int i = 0; entry && i < index; ++i) entry = entry->next;
    return entry;
}

CImpactDetails** ImpactDetails_UsedOwner(int index) {
    ImpactDetailsPoolEntry* entry = ImpactDetails_UsedEntry(index);
    return entry ? entry->owner : nullptr;
}

const CImpactDetails* ImpactDetails_UsedRecord(int index) {
    ImpactDetailsPoolEntry* entry = ImpactDetails_UsedEntry(index);
    return entry ? &entry->record : nullptr;
}

// ---- Recording hits ---------------------------------------------------------------------------------------

bool ImpactDetails_Update(CImpactDetails* record, QV::Lump* target, std::uint8_t kind, QV::Lump* attacker,
                          const CImpactDetails* inherit_from, float blame, float force, const qvV3* direction,
                          const ImpactZone* attacker_zone, const ImpactZone* target_zone, std::uint8_t flag,
                          std::int32_t window) {
    // The return value says whether a different vehicle struck within the clamp gap of the
    // recorded hit. It does not say whether the record changed: step 3 can drop a hit and still
    // return true, and a full update can return false.
    QV_ASSERT(record != nullptr);
    const std::int32_t now = Now();
    CVehicle* target_vehicle = Lump_GetVehicle(target);
    CVehicle* attacker_vehicle = Lump_GetVehicle(attacker);
    const std::int32_t chain = ChainWindow();
    // 1. A vehicle does not hit itself.
    if (attacker_vehicle && attacker_vehicle == target_vehicle) return false;
    // 2. The direction in the attacker's frame: through the target lump's rotation, then back through the
    // attacker lump's (no translation).
    qvV3 attacker_direction{};
    // Without all three the attacker's direction stays zero. The rows of localMatrix act as the
    // lump's axes: weighting them by the components turns local into world, and dot products with
    // the attacker's rows turn world into its frame, which inverts a pure rotation only. Example:
    // direction (0, 0, 1) with a target whose third row is (1, 0, 0) gives world (1, 0, 0), and an
    // unrotated attacker sees the same.
    if (direction && target && attacker) {
        const qvM34& t = target->localMatrix;
        const qvV3 world{direction->x * t.m[0][0] + direction->y * t.m[1][0] + direction->z * t.m[2][0],
                         direction->x * t.m[0][1] + direction->y * t.m[1][1] + direction->z * t.m[2][1],
                         direction->x * t.m[0][2] + direction->y * t.m[1][2] + direction->z * t.m[2][2]};
        const qvM34& a = attacker->localMatrix;
        attacker_direction = {world.x * a.m[0][0] + world.y * a.m[0][1] + world.z * a.m[0][2],
                              world.x * a.m[1][0] + world.y * a.m[1][1] + world.z * a.m[1][2],
                              world.x * a.m[2][0] + world.y * a.m[2][1] + world.z * a.m[2][2]};
    }
    // 3. The clamp, and a fresh record a different vehicle does not take over while less the victim.
    bool clamp = false;
    // Kept from before this hit, since step 4 may overwrite the attacker and step 5 must compare
    // with the earlier one.
    CVehicle* const entry_attacker = record->attackerVehicle;
    if (attacker_vehicle && entry_attacker && entry_attacker != attacker_vehicle) {
        const float gap = Parameters() ? Parameters()->Bonus_PedCrushClampGap : 0.0f;
        // The gap is in seconds: 0.5 with a record from 10000 sets the clamp for a hit before
        // 10500.
        clamp = now < record->time + static_cast<std::int32_t>(1000.0f * gap);
        // Blame runs from -1, where the target is purely the victim, to 1. Example: the record
        // says -0.5 and another vehicle hits within the chain window. With 0.4 the hit is dropped
        // and the first attacker stays; with -0.2 it goes on, as the target is still the victim.
        if (now < record->time + chain && blame >= ImpactDetails_DecodeBlame(record->blame) && blame > 0.0f) {
            return clamp;
        }
    }
    // 4. The attacker, or the record that set this attacker moving.
    if (kind == kImpactKind_Vehicle && attacker_vehicle) {
        record->attackerVehicle = attacker_vehicle;
    } else if (kind == kImpactKind_Lump && attacker_vehicle) {
        record->attackerVehicle = attacker_vehicle;
        record->attackerObject = attacker;
    } else if (inherit_from && inherit_from->attackerVehicle && now < inherit_from->time + chain) {
        *record = *inherit_from;
    }
    // 5. The same attacker again within the window: only the time and a lower blame.
    if (record->attackerVehicle && record->hitKind == kind && record->attackerVehicle == entry_attacker &&
        now < record->time + chain) {
        // The time slides on, so a long scrape stays one hit. Example with a window of 1000: hits
        // at 5000 with blame 0.2, at 5400 with -0.3 and at 5600 with 0.5 leave time 5600 and blame
        // about -0.3, with the force and directions of the first.
        record->time = now;
        if (blame < ImpactDetails_DecodeBlame(record->blame)) record->blame = ImpactDetails_EncodeBlame(blame);
        return clamp;
    }
    // 6. A full update.
    record->time = now;
    // The fields written from here on replace what step 4 may have copied. attackerVehicle,
    // attackerObject and bonusMarks are not among them, so an inherited attacker and its marks
    // survive the update.
    record->blame = ImpactDetails_EncodeBlame(blame);
    record->force = ImpactDetails_EncodeForce(force);
    record->window = static_cast<std::uint16_t>(window & 0xFFFF);
    record->hitKind = kind;
    if (kind == kImpactKind_Vehicle && attacker_vehicle) {
        MotionCode_FromVehicle(&record->attackerMotion, attacker_vehicle, attacker_zone);
    } else {
        MotionCode_FromLump(&record->attackerMotion, attacker, attacker_zone);
    }
    const bool target_is_body = Lump_OwnerKind(target) == kLumpOwner_Vehicle &&
                                Lump_OwnerSubKind(target) == kLumpSubKind_VehicleBody;
    if (target_is_body) {
        MotionCode_FromVehicle(&record->targetMotion, target_vehicle, target_zone);
    } else {
        MotionCode_FromLump(&record->targetMotion, target, target_zone);
    }
    if (direction) {
        qv_V3_PackDirection(*direction, record->targetDirection.data());
        qv_V3_PackDirection(attacker_direction, record->attackerDirection.data());
    } else {
        record->targetDirection = {};
        record->attackerDirection = {};
    }
    record->callerFlag = flag;
    return clamp;
}

bool ImpactDetails_RegisterHit(CImpactDetails* record, QV::Lump* target, CVehicle* attacker_vehicle,
                               const ImpactZone* target_zone, const qvV3* zone_point, float force,
                               const qvV3* direction, float blame, std::uint8_t flag, std::int32_t window) {
    // Without an attacker, or with an accessory that excludes itself from attribution, the record
    // stays untouched and the result is false.
    if (!attacker_vehicle) return false;
    if (target && target->physicsObject && Lump_OwnerKind(target) == kLumpOwner_Accessory) {
        const auto* body = dynamic_cast<const qvDynSimpleObject*>(target->physicsObject);
        const auto* attribution = body ? dynamic_cast<const IDamageAttribution*>(body->extra) : nullptr;
        if (attribution && attribution->IsExcludedFromAttribution()) return false;
    }
    ImpactZone attacker_zone = 0;
    ImpactZone_Classify(&attacker_zone, attacker_vehicle, zone_point);
    if (window == 0) window = InheritedGap();
    return ImpactDetails_Update(record, target, kImpactKind_Vehicle, Vehicle_Car(attacker_vehicle)->GetVehicleLump(),
                                nullptr, blame, force, direction, &attacker_zone, target_zone, flag, window);
}

void ImpactDetails_RecordLumpHit(CImpactDetails* record, float force, QV::Lump* target, QV::Lump* attacker_lump,
                                 const qvV3* direction) {
    ImpactDetails_Update(record, target, kImpactKind_Lump, attacker_lump, nullptr, -1.0f, force, direction, nullptr,
                         nullptr, 0, InheritedGap());
}

// Charges a vehicle without a collision: force, motions and directions keep what the last hit
// left. The object pointer is cleared because the vehicle kind finds its lump through
// attackerVehicle.
void ImpactDetails_SetLastHitter(CImpactDetails* record, CVehicle* vehicle, std::int32_t window) {
    if (!record || !vehicle) return;
    record->hitKind = kImpactKind_Vehicle;
    record->attackerVehicle = vehicle;
    record->attackerObject = nullptr;
    record->time = Now();
    // Held to what 16 bits can store: 70000 becomes 65535, a negative window 0.
    record->window = static_cast<std::uint16_t>(std::clamp<std::int32_t>(window, 0, 0xFFFF));
    record->blame = ImpactDetails_EncodeBlame(-1.0f);
}

void ImpactDetails_ApplyPendingHit(const VehiclePendingHit& hit) {
    CImpactDetails* record =
        hit.vehicle ? Vehicle_Car(hit.vehicle)->GetImpactDetails() : ImpactDetails_GetForLump(hit.accessory);
    ImpactDetails_SetLastHitter(record, hit.attacker, hit.windowMs > 0 ? hit.windowMs : InheritedGap());
}

void ImpactDetails_RecordPedHit(CImpactDetails* record, float force, QV::Lump* target, IImpactOwner* ped) {
    if (!ped) return;
    const std::int32_t now = Now();
    // A vehicle charged shortly before stays charged. Example with a gap of 2000: a car's hit at
    // 1000 and a ped's at 2500 only move the time to 2500.
    if (record->attackerVehicle && now - record->time <= InheritedGap()) {
        record->time = now;
        return;
    }
    CImpactDetails** body_slot = ped->GetImpactSlot();
    // The ped's own body may carry the record of a car that hit it. Passed on as the record to
    // inherit from, it charges that car for what the ped then strikes.
    const CImpactDetails* body_record = body_slot ? *body_slot : nullptr;
    ImpactDetails_Update(record, target, kImpactKind_Ped, ped->GetImpactLump(), body_record, -1.0f, force, nullptr,
                         nullptr, nullptr, 0, InheritedGap());
    // Set after the update, which may have copied another attackerObject over it. It must be
    // stored as an IImpactOwner pointer, the type ImpactDetails_GetAttackerLump casts it back to.
    record->attackerObject = ped;
}

void ImpactDetails_RecordObjectHit(CImpactDetails* record, float force, QV::Lump* target, qvDynSimpleObject* object) {
    if (!object) return;
    // A weapon accessory hung on a car does the car's damage: the car is charged at once, and the record
    // is marked as a hit by an object the car carried (the mark travels with the record and its kill facts).
    if (CVehicle* carrier = LinkedObjectVehicle(*object)) {
        ImpactDetails_RegisterHit(record, target, carrier, nullptr, nullptr, force, nullptr, -1.0f, 0, 0);
        record->bonusMarks |= kImpactBonus_LinkedObject;
        return;
    }
    const std::int32_t now = Now();
    if (record->attackerVehicle && now - record->time <= InheritedGap()) {
        record->time = now;
        return;
    }
    QV::Lump* lump = object->lump;
    // An accessory's owner word is its impact record, so an accessory knocked into something
    // passes on the vehicle that set it moving. For lumps outside that family the word is not read
    // as a record.
    const CImpactDetails* inherit = Lump_IsAccessoryFamily(lump) ? static_cast<const CImpactDetails*>(lump->owner) : nullptr;
    ImpactDetails_Update(record, target, kImpactKind_Object, lump, inherit, -1.0f, force, nullptr, nullptr, nullptr, 0,
                         InheritedGap());
    record->attackerObject = lump;
}

// ---- Queries ----------------------------------------------------------------------------------------------

CVehicle* ImpactDetails_GetRecentAttacker(const CImpactDetails* record, std::int32_t* window) {
    // Filled in before the test, so the caller learns the window even when the result is null.
    // With a window of 3000 and a hit at 10000, the attacker is returned up to 12999, provided the
    // blame is not above 0.
    if (window) *window = record->window;
    if (Now() - record->time < static_cast<std::int32_t>(record->window) &&
        ImpactDetails_DecodeBlame(record->blame) <= 0.0f) {
        return record->attackerVehicle;
    }
    return nullptr;
}

float ImpactDetails_GetBlame(const CImpactDetails* record) { return ImpactDetails_DecodeBlame(record->blame); }

bool ImpactDetails_WasRecentVictim(const CImpactDetails* record, bool strict, std::int32_t window) {
    if (window == 0) window = record->window;
    if (Now() - record->time >= window) return false;
    const float blame = ImpactDetails_GetBlame(record);
    // A blame of 0, shared equally, counts as a victim only when not strict.
    return strict ? blame < 0.0f : blame <= 0.0f;
}

// The owner kind decides the type of the owner word, so kind and cast must stay paired. Nothing is
// taken from the pool here: a ped whose slot is empty gives null.
CImpactDetails* ImpactDetails_GetForLump(QV::Lump* lump) {
    switch (Lump_OwnerKind(lump)) {
    case kLumpOwner_Accessory:
        return static_cast<CImpactDetails*>(lump->owner);
    case kLumpOwner_Vehicle: {
        CVehicle* vehicle = Lump_GetVehicle(lump);
        return vehicle ? Vehicle_Car(vehicle)->GetImpactDetails() : nullptr;
    }
    case kLumpOwner_Ped: {
        auto* ped = static_cast<IImpactOwner*>(lump->owner);
        CImpactDetails** slot = ped ? ped->GetImpactSlot() : nullptr;
        return slot ? *slot : nullptr;
    }
    default:
        return nullptr;
    }
}

QV::Lump* ImpactDetails_GetAttackerLump(const CImpactDetails* record) {
    QV_ASSERT_MSG(record, "ImpactDetails_GetAttackerLump needs its record");
    // attackerObject is untyped and hitKind decides how it is read: a lump for the lump and object
    // kinds, an IImpactOwner for a ped. Code that changes one must keep the other in step.
    switch (record->hitKind) {
    case kImpactKind_Vehicle:
        return record->attackerVehicle ? Vehicle_Car(record->attackerVehicle)->GetVehicleLump() : nullptr;
    case kImpactKind_Lump:
    case kImpactKind_Object:
        return static_cast<QV::Lump*>(record->attackerObject);
    case kImpactKind_Ped:
        return record->attackerObject ? static_cast<IImpactOwner*>(record->attackerObject)->GetImpactLump() : nullptr;
    default:
        return nullptr;
    }
}

std::uint8_t ImpactDetails_GetKind(const CImpactDetails* record) { return record->hitKind; }
std::int32_t ImpactDetails_GetTime(const CImpactDetails* record) { return record->time; }
float ImpactDetails_GetForce(const CImpactDetails* record) { return ImpactDetails_DecodeForce(record->force); }
bool ImpactDetails_IsFlagged(const CImpactDetails* record) { return record->callerFlag != 0; }

IVehicleOwner* ImpactDetails_GetAttackerPlayer(const CImpactDetails* record) {
    QV_ASSERT_MSG(record, "ImpactDetails_GetAttackerPlayer needs its record");
    // The attacker vehicle decides, not the hit kind, so a car charged by inheritance for a ped's
    // or an object's hit gives its player here too.
    return record->attackerVehicle ? Vehicle_Car(record->attackerVehicle)->GetOwner() : nullptr;
}

qvV3 ImpactDetails_GetTargetDirection(const CImpactDetails* record) {
    QV_ASSERT_MSG(record, "ImpactDetails_GetTargetDirection needs its record");
    return qv_V3_UnpackDirection(record->targetDirection.data());
}

qvV3 ImpactDetails_GetAttackerDirection(const CImpactDetails* record) {
    QV_ASSERT_MSG(record, "ImpactDetails_GetAttackerDirection needs its record");
    return qv_V3_UnpackDirection(record->attackerDirection.data());
}

void ImpactDetails_Clear(CImpactDetails* record) { *record = CImpactDetails{}; }

// ---- Wire form ----------------------------------------------------------------------------------------------

ImpactWire ImpactDetails_ToWire(const CImpactDetails& record) {
    // Forty bytes at fixed little-endian offsets, which ImpactDetails_FromWire repeats; a field
    // moved in one must move in the other.
    ImpactWire wire{};
    std::uint8_t* out = wire.data();
    std::memcpy(out + 0, record.targetDirection.data(), 3);
    out[3] = record.hitKind;
    std::memcpy(out + 4, record.attackerDirection.data(), 3);
    // A filler byte, fixed at 0 so that it cannot make two checksums differ.
    out[7] = 0;
    WriteU16(out + 8, record.blame);
    WriteU16(out + 10, record.force);
    const QV::Lump* vehicle_lump =
        record.attackerVehicle ? Vehicle_Car(record.attackerVehicle)->GetVehicleLump() : nullptr;
    WriteU32(out + 12, vehicle_lump ? vehicle_lump->uid : 0);
    // Only lumps travel, as identifiers; an address would differ on every machine.
    const auto* object_lump = HasLumpAttackerObject(record.hitKind) ? static_cast<const QV::Lump*>(record.attackerObject) : nullptr;
    WriteU32(out + 16, object_lump ? object_lump->uid : 0);
    WriteU32(out + 20, static_cast<std::uint32_t>(record.time));
    WriteU16(out + 24, record.window);
    out[26] = record.callerFlag;
    out[27] = record.bonusMarks;
    WriteU32(out + 28, record.attackerMotion);
    WriteU32(out + 32, record.targetMotion);
    WriteU32(out + 36, static_cast<std::uint32_t>(record.stamp));
    return wire;
}

QV::Lump* ImpactDetails_FindLumpById(std::uint32_t id) {
    // left out(content): the global lump table by identifier; no content text describes such a table or what
    // fills it, so every identifier lies beyond it and is looked for among the bodies of the active worlds.
    return qv_DynNetObjects_FindBody(id);
}

CImpactDetails ImpactDetails_FromWire(const ImpactWire& wire) {
    const std::uint8_t* in = wire.data();
    CImpactDetails record;
    std::memcpy(record.targetDirection.data(), in + 0, 3);
    record.hitKind = in[3];
    std::memcpy(record.attackerDirection.data(), in + 4, 3);
    record.blame = ReadU16(in + 8);
    record.force = ReadU16(in + 10);
    QV::Lump* vehicle_lump = ImpactDetails_FindLumpById(ReadU32(in + 12));
    record.attackerVehicle = Lump_GetVehicle(vehicle_lump);
    record.attackerObject = HasLumpAttackerObject(record.hitKind) ? ImpactDetails_FindLumpById(ReadU32(in + 16)) : nullptr;
    record.time = static_cast<std::int32_t>(ReadU32(in + 20));
    record.window = ReadU16(in + 24);
    record.callerFlag = in[26];
    record.bonusMarks = in[27];
    record.attackerMotion = ReadU32(in + 28);
    record.targetMotion = ReadU32(in + 32);
    record.stamp = static_cast<std::int32_t>(ReadU32(in + 36));
    return record;
}

void ImpactDetails_WriteState(CImpactDetails* record, std::uint8_t* out) {
    QV_ASSERT_MSG(record, "ImpactDetails_WriteState needs its record");
    // Changes the record itself: a ped pointer does not travel, so the sender drops it as well and
    // matches what the reader rebuilds. ImpactDetails_GetAttackerLump then gives null for this
    // hit.
    if (record->hitKind == kImpactKind_Ped) record->attackerObject = nullptr;
    const ImpactWire wire = ImpactDetails_ToWire(*record);
    std::memcpy(out, wire.data(), wire.size());
}

// No length is passed, so the caller must supply a full wire form. The whole record is replaced,
// stamp included.
void ImpactDetails_ReadState(CImpactDetails* record, const std::uint8_t* in) {
    QV_ASSERT_MSG(record, "ImpactDetails_ReadState needs its record");
    ImpactWire wire;
    std::memcpy(wire.data(), in, wire.size());
    *record = ImpactDetails_FromWire(wire);
}

// Multiplies and then XORs, the order of FNV-1, wrapping at 32 bits. Checksum 1 and byte 2 give
// 16777619 ^ 2 = 16777617. The result depends on the order of folding, so machines that compare
// checksums must fold in the same order.
std::uint32_t ImpactDetails_FoldWire(std::uint32_t checksum, const ImpactWire& wire) {
    constexpr std::uint32_t kQvFnvPrime = 16777619u;
    for (const std::uint8_t byte : wire) checksum = (checksum * kQvFnvPrime) ^ byte;
    return checksum;
}

// An object without a record leaves the checksum as it was and the copy unwritten. A copy buffer
// shorter than the wire form gets only its first bytes, while the checksum still covers the whole.
void CImpactDetailsChecksum::Munge(std::uint32_t* checksum, const void* object, std::uint8_t* copy, int copy_length) {
    QV_ASSERT_MSG(checksum, "Munge needs its checksum");
    auto* lump = static_cast<QV::Lump*>(const_cast<void*>(object));
    const CImpactDetails* record = ImpactDetails_GetForLump(lump);
    if (!record) return;
    const ImpactWire wire = ImpactDetails_ToWire(*record);
    *checksum = ImpactDetails_FoldWire(*checksum, wire);
    if (copy && copy_length > 0) {
        std::memcpy(copy, wire.data(), static_cast<std::size_t>(std::min(copy_length, kImpactDetailsWireSize)));
    }
}
