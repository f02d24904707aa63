// The emitter items of the action replay: filling, recording and playing them.
#include "engine/graphics/effects/qv_VFXReplayHandlers.h"

#include <cstring>
#include <mutex>
#include <set>

#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXParticleStorage.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/services/qv_Service.h"

namespace {

// Holds addresses only: a recorded instance pointer is looked up by value here and is not followed
// until it has been found. The lock covers both the updates in qv_VFXReplay_NoteInstance and the
// look-ups in IsLive.
struct LiveInstances {
    std::mutex lock;
    std::set<const QV::VFXInstance*> instances;
};
LiveInstances& Live() {
    // Built on the first call, so an instance constructed during static initialisation already
    // finds the set and its lock ready.
    static LiveInstances live;
    return live;
}

bool IsLive(const QV::VFXInstance* instance) {
    LiveInstances& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    return instance && live.instances.count(instance) != 0;
}

// The table is one of the manager's behaviours' own (a record of a table that went with an unload names
// freed memory).
bool IsLive(const QV::VFXEmitterTable* table) {
    // The guard stays in scope until the return, so the manager is asked while the server is held.
    // No table or no server counts as not alive, and the item is passed over.
    qvServiceUseGuard<QV::VFXManagerServer> use(QV::VFXManagerServer::Instance());
    return table && use && use->GetManager().HasEmitterTable(table);
}

// The event's object word carries the kind itself, not an address: kind 1 becomes the pointer
// value 1, which CodeOf turns back into 1. It must not be dereferenced.
void* Code(std::uint32_t code) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(code)); }
std::uint32_t CodeOf(const void* object) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object)); }

void Record(QV::VFXEmitterTable& table, std::int32_t slot, std::int32_t component, std::uint32_t kind) {
    qvARSessionType* type = qv_VFX_Globals().emitterType;
    // The slot range has to hold before the record is filled, because
    // qv_VFXReplay_FillEmitterRecord indexes the table's arrays without checking.
    if (!type || !qv_AR_IsRecording() || slot < 0 || static_cast<std::uint32_t>(slot) >= table.slotCount) return;
    VFXEmitterReplayRecord record;
    record.component = component;
    qv_VFXReplay_FillEmitterRecord(record, table, slot);
    std::uint8_t payload[sizeof(VFXEmitterReplayRecord)];
    std::memcpy(payload, &record, sizeof record);
    qv_AR_RecordEvent(type, Code(kind), payload);
}

// The payload as a record, when what it names is still there.
bool Read(const void* payload, VFXEmitterReplayRecord* record) {
    if (!payload) return false;
    // Copied out bytewise, so the payload needs no particular alignment. The record is filled even
    // when the result is false, so callers must not use it then.
    std::memcpy(record, payload, sizeof *record);
    // The order matters: the table is known to be alive before its slotCount is read.
    return IsLive(record->owner.instance) && IsLive(record->table) && record->slot >= 0 &&
           static_cast<std::uint32_t>(record->slot) < record->table->slotCount;
}

}  // namespace

// Adding an instance twice or removing an absent one changes nothing. Without the removal at
// destruction, IsLive would accept a freed address.
void qv_VFXReplay_NoteInstance(const QV::VFXInstance* instance, bool alive) {
    LiveInstances& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    if (alive) live.instances.insert(instance);
    else live.instances.erase(instance);
}

void qv_VFXReplay_FillEmitterRecord(VFXEmitterReplayRecord& record, QV::VFXEmitterTable& table, std::int32_t slot) {
    const auto at = static_cast<std::size_t>(slot);
    // left out(effects): a per-thread owner context set before emitter records are made
    // (qv_VfxRec_SetOwnerContext): every emitter slot's owner is the instance the slot itself holds, so the
    // record takes it from the slot, where no other thread's update can leave a stale one.
    record.owner.instance = table.instance[at];
    record.table = &table;
    record.slot = slot;
    // From here on the record keeps the slot's pointers, not the values behind them, so a later
    // restore shows whatever those objects hold by then.
    record.transform = table.transform[at];
    record.inverseRotation = table.inverseRotation[at];
    // An empty entry is made when the map has none.
    record.attractorPosition = table.attractorPositions[slot];
    record.attractorList = table.attractors[at];
    record.attractorCount = table.attractorCount[at];
    record.bounds = table.bounds[at];
}

void qv_VfxRec_RecordEmitterAdded(QV::VFXEmitterTable& table, std::int32_t slot, std::int32_t component) {
    Record(table, slot, component, kQvVfxEmitterBound);
}

void qv_VfxRec_RecordEmitterRemoved(QV::VFXEmitterTable& table, std::int32_t slot, std::int32_t component) {
    // Must run before the slot is released: the record is read from the slot, and the pointers
    // needed to undo the release would be gone afterwards.
    Record(table, slot, component, kQvVfxEmitterReleased);
}

void qv_VFXReplay_ReleaseEmitterSlot(const VFXEmitterReplayRecord& record) {
    if (!record.owner.instance || !record.table) return;
    // The last argument tells the owner the direction: 1 gives the slot up, 0 in the restore step
    // takes it back.
    if (!record.owner.instance->OnEmitterCreated(record.component, record.slot, 1)) return;
    QV::VFXEmitterTable& table = *record.table;
    const auto at = static_cast<std::size_t>(record.slot);
    // Tested while the slot still has its count, since ReleaseSlot comes after. The two maps are
    // keyed by slot number, not indexed like the arrays.
    if (table.attractorCount[at] != 0) {
        table.attractorStrengths.erase(record.slot);
        table.attractorSizes.erase(record.slot);
    }
    table.ReleaseSlot(record.slot);
    table.bounds[at] = nullptr;
}

void qv_VFXReplay_RestoreEmitterSlot(const VFXEmitterReplayRecord& record) {
    if (!record.owner.instance || !record.table) return;
    if (!record.owner.instance->OnEmitterCreated(record.component, record.slot, 0)) return;
    QV::VFXEmitterTable& table = *record.table;
    const auto at = static_cast<std::size_t>(record.slot);
    // Set only once the owner has agreed, so a refused restore does not start the slot emitting.
    table.emitterState[at] = 1.0f;
    table.attractors[at] = record.attractorList;
    table.transform[at] = record.transform;
    table.bounds[at] = record.bounds;
    table.inverseRotation[at] = record.inverseRotation;
    table.attractorPositions[record.slot] = record.attractorPosition;
    table.attractorCount[at] = record.attractorCount;
}

void qv_VFXReplay_EmitterRedo(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    VFXEmitterReplayRecord record;
    if (!Read(payload, &record)) return;
    // Any kind other than 0 is handled as a bind.
    if (CodeOf(object) == kQvVfxEmitterReleased) qv_VFXReplay_ReleaseEmitterSlot(record);
    else qv_VFXReplay_RestoreEmitterSlot(record);
}

void qv_VFXReplay_EmitterUndo(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    VFXEmitterReplayRecord record;
    if (!Read(payload, &record)) return;
    // Mirror of the redo: if slot 5 was bound while recording (kind 1), stepping back over the
    // item releases slot 5, and stepping forwards again restores it from the same record.
    if (CodeOf(object) == kQvVfxEmitterReleased) qv_VFXReplay_RestoreEmitterSlot(record);
    else qv_VFXReplay_ReleaseEmitterSlot(record);
}
