#include "engine/dynamics/netstate/qv_DynNetStates.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/netstate/qv_DynNetSyncCheck.h"
#include "engine/dynamics/netstate/qv_RecordedObjects.h"
#include "engine/dynamics/netstate/qv_DynNetState.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/recorded/qv_LumpDynamicsListener.h"
#include "engine/dynamics/substate/qv_DynNetChecksumMunge.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_RowIterations.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <vector>

namespace {

qvDynNetState& qvNet() { return qv_Dynamics_NetState(); }

void qvTellMissing(qvPhysicsObject* body, std::int32_t time) {
    if (body->lump && body->lump->dynamicsListener) body->lump->dynamicsListener->OnRecordedStateMissing(body->lump, time);
}

void qvStoreBody(QV::Lump* lump, void* user) {
    qv_Physics_RecordState(lump->physicsObject, *static_cast<const std::int32_t*>(user));
}

void qvRestoreBody(QV::Lump* lump, void* user) {
    qvPhysicsObject* body = lump->physicsObject;
    constexpr std::uint32_t kBoth = kQvPhysDynamic | kQvPhysRecordState;
    if ((body->flags & kBoth) != kBoth) return;
    qv_DynNetStates_RestoreOrRecord(body, *static_cast<const std::int32_t*>(user));
}

// Counts the recorded bodies that hold no state for the time (the user record's time).
struct qvMissingCount {
    std::int32_t time;
    int missing;
};
void qvCountMissingBody(QV::Lump* lump, void* user) {
    qvPhysicsObject* body = lump->physicsObject;
    constexpr std::uint32_t kBoth = kQvPhysDynamic | kQvPhysRecordState;
    if ((body->flags & kBoth) != kBoth) return;
    auto* count = static_cast<qvMissingCount*>(user);
    QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(body);
    if (object && object->HasRecord(count->time)) return;
    // A body its owner's rewind takes out of the world (a part that came off a car since) is not there at
    // the time the world goes back to.
    if (lump->dynamicsListener && lump->dynamicsListener->LeavesWorldInRewindTo(lump, count->time)) return;
    ++count->missing;
}

void qvRestartBody(QV::Lump* lump, void* user) {
    qv_DynNetStates_RestartHistoryAt(lump->physicsObject, *static_cast<const std::int32_t*>(user));
}

}  // namespace

// ---- The registry ----

void qv_RecordedObjects_Register(QV::IRecordedObject* object) {
    QV_ASSERT(object);
    qvNet().recordedObjects.push_back(object);
}

void qv_RecordedObjects_Unregister(QV::IRecordedObject* object) {
    std::vector<QV::IRecordedObject*>& list = qvNet().recordedObjects;
    const auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end()) list.erase(it);
}

const std::vector<QV::IRecordedObject*>& qv_RecordedObjects_List() { return qvNet().recordedObjects; }

void qv_RecordedObjects_SetRecordFlag(int n) { qvNet().recordMask |= 1u << (static_cast<unsigned>(n) & 31u); }
void qv_RecordedObjects_ClearRecordFlag(int n) { qvNet().recordMask &= ~(1u << (static_cast<unsigned>(n) & 31u)); }
std::uint32_t qv_RecordedObjects_GetRecordMask() { return qvNet().recordMask; }

void qv_DynNet_SetChecksumMunge(qvIDynNetDiagnosticsChecksumMunge* munge) { qvNet().checksumMunge = munge; }
qvIDynNetDiagnosticsChecksumMunge* qv_DynNet_GetChecksumMunge() { return qvNet().checksumMunge; }

// ---- Stored times ----

bool qv_DynNetStates_IsStored(std::int32_t time) {
    const qvDynNetState& net = qvNet();
    return std::find(net.storedTimes, net.storedTimes + net.storedCount, time) != net.storedTimes + net.storedCount;
}

bool qv_DynNetStates_NewestStoredTime(std::int32_t* time) {
    QV_ASSERT_MSG(time, "qv_DynNetStates_NewestStoredTime needs its time");
    const qvDynNetState& net = qvNet();
    if (net.newestIndex < 0) return false;
    *time = net.storedTimes[net.newestIndex];
    return true;
}

void qv_DynNetStates_Store(std::int32_t time) {
    qvDynNetState& net = qvNet();
    // A copy: a recorded object may unregister another while it stores.
    const std::vector<QV::IRecordedObject*> objects = net.recordedObjects;
    for (QV::IRecordedObject* object : objects) object->StoreState(time);
    if (!qv_DynNetStates_IsStored(time)) {
        // The ring replaces its oldest time: the slot after the newest.
        const int index = (net.newestIndex + 1) % kQvStoredTimes;
        net.storedTimes[index] = time;
        net.newestIndex = index;
        net.storedCount = std::min(net.storedCount + 1, kQvStoredTimes);
    }
    std::int32_t at = time;
    qv_Physics_ForEachBody(qvStoreBody, &at, kQvPhysRecordState);
    // The contacts' impulses the next step's solves start from are the world's state too.
    qv_PhysForce_KeepWarmStart(time);
}

bool qv_DynNetStates_CanRestore(std::int32_t time) {
    if (!qv_DynNetStates_IsStored(time) || time - qvNet().oldestRestorable < 0) return false;
    // The world goes back only to a time every recorded body can be put back to. A body whose history
    // began later (a car placed on the grid after the store) would keep its present state there and run
    // every re-simulated step a second time: it falls twice as far, sinks into the ground and sticks.
    qvMissingCount count{time, 0};
    qv_Physics_ForEachBody(qvCountMissingBody, &count, kQvPhysRecordState);
    return count.missing == 0;
}

bool qv_DynNetStates_Restore(std::int32_t time) {
    if (!qv_DynNetStates_CanRestore(time)) return false;
    const std::vector<QV::IRecordedObject*> objects = qvNet().recordedObjects;
    for (QV::IRecordedObject* object : objects) object->RestoreState(time);
    qv_Physics_SetMechanicsTime(time);
    std::int32_t at = time;
    qv_Physics_ForEachBody(qvRestoreBody, &at, kQvPhysRecordState);
    qv_PhysForce_RestoreWarmStart(time);
    qv_DynNetStates_NotifyResync(time);
    return true;
}

void qv_DynNetStates_RestoreOrRecord(qvPhysicsObject* body, std::int32_t time) {
    QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(body);
    if (object && object->HasRecord(time)) {
        object->Restore(time);
        return;
    }
    qvTellMissing(body, time);
    qv_Physics_RecordState(body, time);
}

void qv_DynNetStates_Quantise(qvPhysicsObject* body, std::int32_t time) {
    qv_Physics_RecordState(body, time);
    QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(body);
    if (object && object->Restore(time)) return;
    qvTellMissing(body, time);
    qv_Physics_RecordState(body, time);
}

void qv_Lump_RecordDynamicState(QV::Lump* lump) {
    if (!lump || !lump->physicsObject) return;
    qvPhysicsObject* body = lump->physicsObject;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // A static pool object the pool has just lent a body sleeps where it stood all along: it holds that
    // state for every stored time before now as well. Without those records the world could not go back
    // past the step that woke it, so a late change of a car's controls from the steps just before (the
    // car that woke it was near) was stored and never simulated: the rewind it asked for was cut short at
    // the wake, and that machine's copy of the car went its own way until a fix came. Put back to one of
    // those times the body sleeps there until something touches it, as it did in the steps that ran.
    if ((lump->poolFlags & kQvPoolStatic) && body->frozen) {
        const qvDynNetState& net = qvNet();
        std::vector<std::int32_t> before;
        for (int i = 0; i < net.storedCount; ++i)
            if (net.storedTimes[i] - now < 0) before.push_back(net.storedTimes[i]);
        std::sort(before.begin(), before.end());
        if (!before.empty()) {
            // The oldest first: the records are the quantised state (the first one quantises the body).
            qv_DynNetStates_Quantise(body, before.front());
            for (std::size_t i = 1; i < before.size(); ++i) qv_Physics_RecordState(body, before[i]);
        }
    }
    qv_DynNetStates_Quantise(body, now);
}

void qv_DynNetStates_RestartHistoryAt(qvPhysicsObject* body, std::int32_t time) {
    if (!body) return;
    if (QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(body)) object->Clear();
    qv_Physics_RecordState(body, time);
}

void qv_DynNetStates_ResetHistoryAt(std::int32_t time) {
    qvDynNetState& net = qvNet();
    net.storedCount = 0;
    net.newestIndex = -1;
    qv_PhysForce_ClearKeptWarmStart();
    std::int32_t at = time;
    qv_Physics_ForEachBody(qvRestartBody, &at, kQvPhysRecordState);
}

// ---- Re-simulation bookkeeping ----

void qv_DynNetStates_ResetSync() {
    qvDynNetState& net = qvNet();
    net.earliestResim = kQvNoResimTime;
    net.oldestRestorable = 0;
    net.peerMismatch = 0;
    net.lastSyncTime = 0;
    net.resyncReason = 0;
    net.resyncReasonFlags = 0;
}

void qv_DynNetStates_LowerResimTime(std::int32_t time) {
    qvDynNetState& net = qvNet();
    if (time >= net.earliestResim) return;
    // Nothing older than the oldest restorable time can be simulated again.
    net.earliestResim = time < net.oldestRestorable ? net.oldestRestorable + qv_Time_GetMechanicsStepMs() : time;
}

std::int32_t qv_DynNetStates_EarliestResimTime() { return qvNet().earliestResim; }
void qv_DynNetStates_ClearResimTime() { qvNet().earliestResim = kQvNoResimTime; }

void qv_DynNetStates_NoteChangeAt(std::int32_t time) {
    // Signed difference, so that a clock near the wrap still compares the right way. A change for now or
    // later is met by the steps still to come; the step of an older one has run without it.
    if (static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(qv_Time_GetMechanicsMs())) < 0)
        qv_DynNetStates_LowerResimTime(time);
}

std::int32_t qv_DynNetStates_TakeRewindSteps() {
    qvDynNetState& net = qvNet();
    const std::int32_t earliest = net.earliestResim;
    net.earliestResim = kQvNoResimTime;
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    const std::int64_t behind = std::int64_t{qv_Time_GetMechanicsMs()} - earliest;
    if (earliest == kQvNoResimTime || step <= 0 || behind <= 0) return 0;
    // The step that follows a time plays that time's events, so the world goes back to the time itself
    // (the stored time at or before it); the ring holds one time fewer than it stores.
    const std::int64_t steps = (behind + step - 1) / step;
    return static_cast<std::int32_t>(std::min<std::int64_t>(steps, kQvStoredTimes - 1));
}
void qv_DynNetStates_SetOldestRestorableTime(std::int32_t time) { qvNet().oldestRestorable = time; }
void qv_DynNetStates_RaiseOldestRestorableTime(std::int32_t time) {
    qvNet().oldestRestorable = std::max(qvNet().oldestRestorable, time);
}
std::uint32_t qv_DynNetStates_PeerMismatchMask() { return qvNet().peerMismatch; }
void qv_DynNetStates_SetDiagnostics(bool on) { qvNet().diagnostics = on; }
bool qv_DynNetStates_GetDiagnostics() { return qvNet().diagnostics; }

// ---- The physics' services ----

void qv_DynNetStates_Startup() {
    qv_DynNetStates_Init();
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    services.saveRewindValues = [] { qv_DynNetStates_SaveVehicleValues(); };
    services.restoreRewindValues = [] { qv_DynNetStates_RestoreVehicleValues(); };
    services.storeStates = qv_DynNetStates_Store;
    services.restoreStates = qv_DynNetStates_Restore;
    services.canRestoreStates = qv_DynNetStates_CanRestore;
    services.lastStoredStateTime = qv_DynNetStates_NewestStoredTime;
    services.recordDynamicState = qv_Lump_RecordDynamicState;
    services.recordedCandidate = qv_DynNetStates_RestoreOrRecord;
    services.playTimedEvents = qv_DynEvents_PlayAt;
    services.undoConfigEvents = qv_DynHistory_UndoTo;
    services.storedRewindRequest = qv_DynNetStates_TakeRewindSteps;
    qv_Physics_GetNetworkServices().lowerResimTime = qv_DynNetStates_LowerResimTime;
}

void qv_DynNetStates_Shutdown() {
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    services.storeStates = nullptr;
    services.restoreStates = nullptr;
    services.canRestoreStates = nullptr;
    services.lastStoredStateTime = nullptr;
    services.recordDynamicState = nullptr;
    services.recordedCandidate = nullptr;
    services.playTimedEvents = nullptr;
    services.undoConfigEvents = nullptr;
    services.storedRewindRequest = nullptr;
    services.saveRewindValues = nullptr;
    services.restoreRewindValues = nullptr;
    qv_DynNetStates_RestoreVehicleValues();
    // Events still filed go now: each is released once, none applied.
    qv_DynHistory_Clear();
    qv_DynHistory_FlushPendingInstances();
    qv_DynEvents_ClearBuffers();
    qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    if (net.lowerResimTime == qv_DynNetStates_LowerResimTime) net.lowerResimTime = nullptr;
}
