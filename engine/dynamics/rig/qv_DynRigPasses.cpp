/*
 * Runs each phase of the frame and of the mechanics step over the rigs in the chain, either inline
 * or as tasks in one shared group, and keeps what the phases share in
 * qv_Dynamics_RigState().passes. qv_DynRigs_Startup hands five of the passes to the physics as
 * function pointers; the two pre-render passes are not among them and belong together, the first
 * submitting tasks and the second waiting for them. The dynamics pass ends by draining the
 * deferred calls, and the post-dynamics pass by writing the replay record. Shutdown takes the
 * pointers back before it deletes the group.
 */
#include "engine/dynamics/rig/qv_DynRigPasses.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRigState.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

constexpr std::uint32_t kQvRigTaskSlots = 128;
constexpr int kQvRigTaskQueue = 1;

// Marks a pass as running for the chain-change checks.
struct QvRigPassScope {
    QvRigPassScope() { qv_Dynamics_RigState().passes.inPass.fetch_add(1, std::memory_order_relaxed); }
    ~QvRigPassScope() { qv_Dynamics_RigState().passes.inPass.fetch_sub(1, std::memory_order_relaxed); }
};

template <typename Visit>
void QvRigForEach(const Visit& visit) {
    // GetNext is read after the visit returns, so a visit must leave its rig linked and alive.
    for (qvDynRig* rig = qvDynRig::GetFirst(); rig; rig = rig->GetNext()) visit(rig);
}

// The chain place of the rig whose dynamics this thread runs; -1 outside the pass's rig work.
thread_local std::int64_t t_dynamicsPlace = -1;

// The place is set only around the rig's own work, because a pool thread goes on to other tasks
// and must not answer qv_DynRigs_CurrentDynamicsPlace with an old place.
void QvRigRunDynamics(qvDynRig* rig, std::uint32_t place) {
    t_dynamicsPlace = place;
    rig->RunProcessDynamics();
    t_dynamicsPlace = -1;
}

void QvRigWait() {
    qvDynRigPassState& passes = qv_Dynamics_RigState().passes;
    if (passes.group) passes.group->Wait(QV::TaskGroup::kWaitRunQueued);
}

// The recorder's size and apply callbacks for "DynRigGeneral".
int QvRigRecordSizeCallback(const void* object, const void* payload) {
    (void)payload;
    return qv_DynRigs_RecordSize(static_cast<const qvDynRig*>(object));
}

void QvRigApplyCallback(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                        float direction) {
    (void)type, (void)blend, (void)direction;
    qv_DynRigs_ApplyRecord(static_cast<const std::uint8_t*>(payload), static_cast<qvDynRig*>(object));
}

}  // namespace

// ---- Passes --------------------------------------------------------------------------------------------------

void qv_DynRigs_SetPrerenderSuspended(bool suspended) { qv_Dynamics_RigState().passes.suspended.store(suspended); }

void qv_DynRigs_Prerender() {
    qvDynRigPassState& s = qv_Dynamics_RigState().passes;
    if (s.suspended.load()) return;
    QvRigPassScope scope;
    // Made before the test for an empty chain, so even a pass without rigs lets later dynamics
    // passes use tasks.
    if (!s.group) s.group = new QV::TaskGroup(kQvRigTaskSlots, kQvRigTaskQueue);
    if (!qvDynRig::GetFirst()) return;
    // The non-peer work (every rig in chain order) waits for the finish: it reads the scene the per-rig
    // tasks move (a car's shadow ray meets the other cars' wheels).
    s.nonPeerPending = true;
    s.order.clear();
    QvRigForEach([&](qvDynRig* rig) { s.order.push_back(rig); });
    // Higher priority goes first and equal priorities keep chain order: rigs A, B, C, D with
    // priorities 0, 2, 0, 1 are submitted as B, D, A, C.
    std::stable_sort(s.order.begin(), s.order.end(), [](qvDynRig* a, qvDynRig* b) {
        return a->GetDelegate()->GetPrerenderPriority() > b->GetDelegate()->GetPrerenderPriority();
    });
    // The tasks hold bare rig pointers and may still run when this returns, so a rig must not go
    // away before the group has been waited for.
    for (qvDynRig* rig : s.order) s.group->Submit([rig] { rig->RunPrerender(); }, "RigPrerender");
}

void qv_DynRigs_FinishPrerender() {
    QvRigWait();
    QvRigPassScope scope;
    qvDynRigPassState& s = qv_Dynamics_RigState().passes;
    // Cleared before the work, so a second finish without a pre-render pass between them does not
    // repeat it.
    if (s.nonPeerPending) {
        s.nonPeerPending = false;
        for (qvDynRig* rig = qvDynRig::GetFirst(); rig; rig = rig->GetNext()) rig->RunPrerenderNonPeer();
    }
    QvRigForEach([](qvDynRig* rig) { rig->GetDelegate()->PostPrerender(rig); });
}

void qv_DynRigs_ProcessDynamics() {
    qvDynRigPassState& s = qv_Dynamics_RigState().passes;
    {
        QvRigPassScope scope;
        // A run whose steps must repeat themselves (qv_Time_AreStepsRepeatable) takes the rigs in chain
        // order on this thread, as the animated accessories' pass does: whatever the rigs' work shares then
        // follows one order. (The pool wakes a rig's gather asks for wait for the pass's end in either case, keyed by
        // the rig's chain place.)
        std::uint32_t place = 0;
        if (s.group && !qv_Time_AreStepsRepeatable()) {
            QvRigForEach([&](qvDynRig* rig) {
                // place++ is evaluated here while the task is being made, so places follow the
                // chain whatever order the workers take the tasks in.
                s.group->Submit([rig, at = place++] { QvRigRunDynamics(rig, at); }, "RigProcessDynamics");
            });
            QvRigWait();
        } else {
            QvRigForEach([&](qvDynRig* rig) { QvRigRunDynamics(rig, place++); });
        }
    }
    // Runs after the scope above has closed, so a deferred call that changes the chain does not
    // trip qv_DynRigs_AssertOutsidePasses on this pass's account.
    qv_DynRigs_RunDeferredCalls();
}

void qv_DynRigs_PostDynamics() {
    {
        QvRigPassScope scope;
        QvRigForEach([](qvDynRig* rig) {
            rig->GetDelegate()->PostDynamics(rig);
            for (qvDynRigAttachment* attachment : rig->GetAttachments()) attachment->PostDynamics();
        });
    }
    qv_DynRigs_Record();
}

void qv_DynRigs_EndStep() {
    QvRigPassScope scope;
    QvRigForEach([](qvDynRig* rig) {
        rig->GetDelegate()->EndStep(rig);
        for (qvDynRigAttachment* attachment : rig->GetAttachments()) attachment->EndStep();
    });
}

void qv_DynRigs_UpdateControls() {
    QvRigPassScope scope;
    QvRigForEach([](qvDynRig* rig) { rig->GetDelegate()->UpdateControls(rig); });
}

void qv_DynRigs_ReplayStep(std::int32_t mechanics_ms) {
    qv_Time_SetMechanicsMs(mechanics_ms);
    QvRigPassScope scope;
    QvRigForEach([](qvDynRig* rig) { rig->ReplayStep(); });
}

// ---- Deferred calls ------------------------------------------------------------------------------------------

bool qv_DynRigs_QueueDeferredCall(std::function<void()> call, std::uint32_t key) {
    qvDynRigPassState& passes = qv_Dynamics_RigState().passes;
    // An empty std::function would throw std::bad_function_call when the queue is run, so it is
    // stopped where it is queued.
    if (!call) {
        qv_Log("DynRigs: an empty deferred call (key %u) was refused\n", key);
        return false;
    }
    std::lock_guard<std::mutex> lock(passes.queueLock);
    passes.queue.emplace(key, std::move(call));  // after equal keys: queue order kept
    return true;
}

void qv_DynRigs_RunDeferredCalls() {
    qvDynRigPassState& passes = qv_Dynamics_RigState().passes;
    std::multimap<std::uint32_t, std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(passes.queueLock);
        // Taking the whole queue at once lets the calls run without the lock: a call may queue
        // another without deadlock, and that one waits for the next run.
        calls.swap(passes.queue);
    }
    for (auto& [key, call] : calls) {
        try {
            call();
        } catch (const std::exception& error) {
            qv_Log("DynRigs: deferred call (key %u) failed: %s\n", key, error.what());
        }
    }
}

bool qv_DynRigs_CurrentDynamicsPlace(std::uint32_t* place) {
    if (t_dynamicsPlace < 0) return false;
    if (place) *place = static_cast<std::uint32_t>(t_dynamicsPlace);
    return true;
}

// ---- Record --------------------------------------------------------------------------------------------------

std::uint16_t qv_DynRigs_PackCoordinate(float value) {
    const float clamped = std::clamp(value, -10000.0f, 10000.0f);
    // The range of 20000 units maps onto 0 to 65534, about 0.305 units a step: -10000 gives 0, 0
    // gives 32767 (32767.5 cut down) and 10000 gives 65534.
    return static_cast<std::uint16_t>((clamped + 10000.0f) * 0.00005f * 65534.0f + 0.5f);
}

int qv_DynRigs_RecordSize(const qvDynRig* rig) {
    QV_ASSERT_MSG(rig, "qv_DynRigs_RecordSize needs its rig");
    int size = 8;
    for (qvDynRigAttachment* attachment : rig->GetAttachments()) size += attachment->GetRecordSize();
    return size;
}

void qv_DynRigs_WriteRecord(const qvDynRig* rig, std::uint8_t* out) {
    QV_ASSERT_MSG(rig && out, "qv_DynRigs_WriteRecord needs its rig and bytes");
    qvV3 position{0.0f, 0.0f, 0.0f};
    const qvDynSimpleObject* body = rig->GetBody();
    // Without a body on a lump the position stays at the origin, so each coordinate is stored as
    // 32767.
    if (body && body->lump) {
        qvM34 world;
        body->lump->GetWorldMatrix(&world);
        position = {world.m[3][0], world.m[3][1], world.m[3][2]};
    }
    QV::LittleEndian::WriteU16(out + 0, qv_DynRigs_PackCoordinate(position.x));
    QV::LittleEndian::WriteU16(out + 2, qv_DynRigs_PackCoordinate(position.y));
    QV::LittleEndian::WriteU16(out + 4, qv_DynRigs_PackCoordinate(position.z));
    out[6] = 0;
    out[7] = body ? body->frozen : 0;
    // With attachments of 12 and 4 bytes the record is 24 bytes long: the first part starts at 8,
    // the second at 20.
    std::uint8_t* at = out + 8;
    for (qvDynRigAttachment* attachment : rig->GetAttachments()) {
        const int size = attachment->GetRecordSize();
        // The reader skips by the same test; if the two differed, each later attachment would read
        // from the wrong offset.
        if (size <= 0) continue;
        attachment->WriteRecord(at);
        at += size;
    }
}

// No sizes or attachment types are stored, so the rig must have the same attachments, in the same
// order and with the same sizes, as when the record was written.
void qv_DynRigs_ApplyRecord(const std::uint8_t* payload, qvDynRig* rig) {
    if (!payload || !rig) return;
    if (qvDynSimpleObject* body = rig->GetBody()) body->frozen = payload[7];
    const std::uint8_t* at = payload + 8;
    for (qvDynRigAttachment* attachment : rig->GetAttachments()) {
        const int size = attachment->GetRecordSize();
        if (size <= 0) continue;
        attachment->ReadRecord(at);
        at += size;
    }
}

void qv_DynRigs_Record() {
    if (qv_AR_GetState() != 4) return;
    qvARSessionType* type = qv_AR_GetRigGeneralType();
    qvARStagingBuffer* buffer = type && qv_AR_IsRecording() ? qv_AR_BeginRecord(type) : nullptr;
    thread_local std::vector<std::uint8_t> scratch;
    QvRigForEach([&](qvDynRig* rig) {
        // assign clears the bytes as well as sizing them, so what an attachment leaves unwritten
        // is recorded as 0 and not as the previous rig's data.
        scratch.assign(static_cast<std::size_t>(qv_DynRigs_RecordSize(rig)), 0);
        qv_DynRigs_WriteRecord(rig, scratch.data());
        // A full buffer drops this rig's item for the step.
        if (buffer && qv_AR_GetState() > 3) qv_AR_AddItem(buffer, rig, scratch.data());
    });
    if (buffer) qv_AR_CommitRecord(buffer);
}

// ---- Life cycle ------------------------------------------------------------------------------------------------

void qv_DynRigs_Startup() {
    if (qvARSessionType* type = qv_AR_GetRigGeneralType())
        qv_AR_SetSessionTypeCallbacks(type, QvRigRecordSizeCallback, nullptr, QvRigApplyCallback, nullptr);
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    services.rigsBeginFrame = qv_DynRigs_UpdateControls;
    services.rigsTick = qv_DynRigs_ProcessDynamics;
    services.rigsAfterStep = qv_DynRigs_PostDynamics;
    services.rigsFinalPass = qv_DynRigs_EndStep;
    services.rigsReplayStep = qv_DynRigs_ReplayStep;
}

void qv_DynRigs_Shutdown() {
    qvDynRigPassState& s = qv_Dynamics_RigState().passes;
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    // The slots are emptied first so that the physics cannot start another pass through them while
    // the group is being deleted.
    services.rigsBeginFrame = nullptr;
    services.rigsTick = nullptr;
    services.rigsAfterStep = nullptr;
    services.rigsFinalPass = nullptr;
    services.rigsReplayStep = nullptr;
    delete s.group;  // waits for its tasks
    s.group = nullptr;
    QV_ASSERT_MSG(!qv_Dynamics_RigState().chain.first, "every rig has left the chain before the rigs shut down");
    qv_Dynamics_ResetRigState();
}

void qv_DynRigs_WaitForTasks() {
    qvDynRigPassState& passes = qv_Dynamics_RigState().passes;
    if (passes.group && passes.group->PendingCount() > 0) QvRigWait();
}

// The count covers all threads: the check fails while any thread holds a pass scope, not just the
// calling one.
void qv_DynRigs_AssertOutsidePasses() {
    QV_ASSERT_MSG(qv_Dynamics_RigState().passes.inPass.load(std::memory_order_relaxed) == 0,
                  "called from inside a rig pass");
}
