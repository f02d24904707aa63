// The mechanics clock: the timer's callbacks, the tick, rewinds, placement between ticks and the tick's
// replay records.
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_WaterRecords.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/dyncontroller/qv_DynControllerValidate.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsThread.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/physics/step/qv_StageHandlers.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The tick's pending lists (registered at dynamics start-up): begin-frame, before and after the
// handler lists, after the world steps, the end-frame lists and the flush.
constexpr int kQvClockBeginLists[2] = {7, 15};
constexpr int kQvClockTickLists[2] = {0, 9};
constexpr int kQvClockAfterHandlerLists[2] = {1, 10};
constexpr int kQvClockDeferredLists[2] = {2, 11};
// This list has no partner. It runs on its own at the frame's end, when first_frame is set, which
// is the timer's no_step argument handed through qvClockFinish.
constexpr int kQvClockFirstFrameList = 3;
constexpr int kQvClockEndLists[2] = {8, 16};
constexpr int kQvClockFlushLists[2] = {5, 13};
// The frame tick's lists and the real-clock update's (the clock list), each with its periodic partner.
constexpr int kQvClockFrameTickLists[2] = {6, 14};
constexpr int kQvClockRealClockLists[2] = {4, 12};

// Copied into the timer's max_steps each time qv_Physics_CreateClock registers the timer.
constexpr std::int32_t kQvClockMaxSteps = 10;
constexpr float kQvDefaultStepSeconds = 0.04f;
// A jump must exceed this to count as a pause: 500 ms is still caught up by stepping, 501 ms is
// skipped.
constexpr std::int32_t kQvClockPauseLimitMs = 500;
constexpr std::int32_t kQvRecordLimitWide = 500000;
constexpr std::int32_t kQvRecordLimitDynObject = 100;

// The "DynObject" payload: packed placement, velocity, omega (44 bytes).
struct qvDynObjectRecord {
    // Packed to 20 bytes, so a replayed pose is the unpacked form of this, not the exact matrix
    // the tick computed.
    qvPackedPlacement placement;
    float velocity[3];
    float omega[3];
};
// The size is also the payload size registered for "DynObject", and records are copied in and out
// with memcpy. 20 bytes of placement and two vectors of 12 make 44; padding or a new member would
// change the recorded layout.
static_assert(sizeof(qvDynObjectRecord) == 44);

// The clear record stores all 20 bytes. Enter and leave store just the 16 bytes of the plane, so
// their handlers copy sizeof(float) * 4 and leave data at zero.
struct qvWaterRecord {
    float plane[4];
    std::uint32_t data;
};

// Runs the two lists in array order and skips a number that has no registered list, so a tick can
// run before every list exists.
void qvClockRunLists(const int (&lists)[2]) {
    for (int n : lists) {
        if (qv_DynCallbackRegistry_List(n)) qv_DynCallback_RunList(qv_DynCallbackRegistry_List(n));
    }
}

void qvClockRunList(int n) {
    if (qv_DynCallbackRegistry_List(n)) qv_DynCallback_RunList(qv_DynCallbackRegistry_List(n));
}

bool qvClockNetworkRunning() { return qv_Physics_NetworkSessionState() == 3; }

// A replay record's object is the lump it was recorded with. The result is null for a null lump or
// a lump without a body, and the apply handlers must test for it.
qvPhysicsObject* qvClockBodyOfObject(void* object) {
    auto* lump = static_cast<QV::Lump*>(object);
    return lump ? lump->physicsObject : nullptr;
}

// ---- Timer callbacks in the timer's shapes ----

void qvClockNotify(std::int32_t period, std::int32_t due, bool) { qv_Physics_BeginFrame(period, due); }
bool qvClockStep(std::int32_t period, std::int32_t due) { return qv_Physics_RunStep(period, due); }
// The timer's no_step flag arrives in qv_Physics_EndFrame as first_frame, and the last argument is
// dropped.
int qvClockFinish(std::int32_t remaining, bool no_step, bool) { return qv_Physics_EndFrame(remaining, no_step); }
bool qvClockResync(std::int32_t due, std::int32_t now, std::int32_t) { return qv_Physics_AdjustForPause(due, now); }

// ---- Walks ----

void qvClockPlaceVisit(QV::Lump* lump, void*) { qv_Physics_PlaceLump(lump); }

// Bodies without kQvPhysPlaceBetweenSteps are skipped because qv_Physics_PlaceLump would give them
// the tick's pose whatever the draw offset is.
void qvClockPlaceFlaggedVisit(QV::Lump* lump, void*) {
    if (lump->physicsObject && (lump->physicsObject->flags & kQvPhysPlaceBetweenSteps)) qv_Physics_PlaceLump(lump);
}

// only_flagged is tested as a pointer, not read: null marks every visited body, and a non-null
// pointer limits the marking to bodies placed between steps.
void qvClockMarkMatrixVisit(QV::Lump* lump, void* only_flagged) {
    qvPhysicsObject* body = lump->physicsObject;
    if (!body) return;
    if (only_flagged && !(body->flags & kQvPhysPlaceBetweenSteps)) return;
    qv_DynController_MarkChanged(qv_Physics_HolderOf(lump), kQvAttrWorldMatrix, 0, nullptr);
}

void qvClockWaterVisit(QV::Lump* lump, void*) {
    qvPhysicsObject* body = lump->physicsObject;
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    if (body && body->waterRecords && services.updateWaterRecords) services.updateWaterRecords(body);
}

// Writes the body's state as the tick left it. qvClockApplyDynObject reads the same layout back,
// so the two must change together.
void qvClockRecordBodyVisit(QV::Lump* lump, void*) {
    qvMechanicsClockState& clock = qv_Physics_State().session.clock;
    qvPhysicsObject* body = lump->physicsObject;
    if (!body || !clock.dynObjectType) return;
    qvDynObjectRecord record;
    record.placement = qv_M34_Pack20(body->worldMatrix);
    std::memcpy(record.velocity, &body->velocity, sizeof record.velocity);
    std::memcpy(record.omega, &body->omega, sizeof record.omega);
    qv_AR_RecordEvent(clock.dynObjectType, lump, &record);
}

void qvClockListPassVisit(QV::Lump* first, void* step_ms) {
    const std::int32_t ms = *static_cast<const std::int32_t*>(step_ms);
    for (QV::Lump* lump = first; lump;) {
        // The successor is read before the body is stepped, so the walk still has its next lump if
        // the step takes this one off the list. A lump without a body ends the walk.
        QV::Lump* next = lump->physicsObject ? lump->physicsObject->nextLump : nullptr;
        qv_Physics_StepListBody(lump, ms);
        lump = next;
    }
}

// ---- Replay record types ----

void qvClockApplyMechanics(qvARSessionType*, const void* payload, const qvARBlendContext*, void*, float direction) {
    // The payload is an absolute offset rather than a change, so there is nothing to take back
    // when the record is passed backwards.
    if (direction <= 0.0f) return;
    float offset;
    std::memcpy(&offset, payload, sizeof offset);
    qv_Physics_State().session.clock.drawOffset = std::min(offset, 40.0f);
    // The new offset moves the drawn pose of bodies placed between steps, so world matrices handed
    // out earlier no longer hold. The null argument marks all bodies, not just the flagged ones.
    qv_Physics_ForEachBody(qvClockMarkMatrixVisit, nullptr, 0);
}

void qvClockApplyFrame(qvARSessionType*, const void* payload, const qvARBlendContext*, void*, float direction) {
    if (direction <= 0.0f) return;
    std::int32_t time;
    std::memcpy(&time, payload, sizeof time);
    // The step's time as the tick set it: its due time rounded up to a whole step (a frame on the real
    // clock may be due between two).
    const std::int32_t step = std::max(1, qv_Time_GetMechanicsStepMs());
    // Rounds up as qv_Physics_Tick does, so that replayed time matches the time the tick ran
    // under. With a step of 40, a recorded 50 becomes (50 + 39) / 40 * 40 = 80, while 80 stays 80.
    time = ((time + step - 1) / step) * step;
    qv_Time_SetMechanicsMs(time);
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    if (services.rigsReplayStep) services.rigsReplayStep(time);
}

void qvClockApplyDynObject(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    qvPhysicsObject* body = qvClockBodyOfObject(object);
    if (!body || direction <= 0.0f) return;
    qvDynObjectRecord record;
    std::memcpy(&record, payload, sizeof record);
    qv_M34_Unpack(&body->worldMatrix, record.placement);
    std::memcpy(&body->velocity, record.velocity, sizeof record.velocity);
    std::memcpy(&body->omega, record.omega, sizeof record.omega);
    // qv_Physics_PlaceLump draws from omegaBefore and drawVelocity, not from omega and velocity.
    // Without these two copies a replayed body would be placed back along the motion of an earlier
    // state.
    body->omegaBefore = body->omega;
    body->drawVelocity = body->velocity;
}

// The plane is written before the body is linked, so the body never stands in the in-water list
// with an old plane.
void qvClockWaterIn(qvPhysicsObject* body, const float plane[4]) {
    std::memcpy(&body->waterPlane, plane, sizeof(float) * 4);
    qv_Water_LinkBody(body);
}

// Clears the water state before unlinking. waterData is left alone here; the clear record's
// handler sets it itself, since it has to bring the value back when played in reverse.
void qvClockWaterOut(qvPhysicsObject* body) {
    body->submerged = 0.0f;
    body->inWater = 0;
    qv_Water_UnlinkBody(body);
}

void qvClockApplyWaterEnter(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    qvPhysicsObject* body = qvClockBodyOfObject(object);
    if (!body) return;
    qvWaterRecord record{};
    std::memcpy(&record, payload, sizeof(float) * 4);
    if (direction > 0.0f) qvClockWaterIn(body, record.plane);
}

// The payload is the plane the body is to have again, so passing the record backwards puts the
// body into the water with it. Forwards this handler changes nothing.
void qvClockApplyWaterLeave(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    qvPhysicsObject* body = qvClockBodyOfObject(object);
    if (!body) return;
    qvWaterRecord record{};
    std::memcpy(&record, payload, sizeof(float) * 4);
    if (direction <= 0.0f) qvClockWaterIn(body, record.plane);
}

// The payload is the change in the plane, not the plane itself, so the same record serves both
// directions. A w change of 0.5 adds 0.5 going forwards and subtracts 0.5 going backwards, which
// returns to the old value apart from float rounding.
void qvClockApplyWaterMove(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    qvPhysicsObject* body = qvClockBodyOfObject(object);
    if (!body) return;
    float change[4];
    std::memcpy(change, payload, sizeof change);
    const float s = direction > 0.0f ? 1.0f : -1.0f;
    body->waterPlane.x += s * change[0];
    body->waterPlane.y += s * change[1];
    body->waterPlane.z += s * change[2];
    body->waterPlane.w += s * change[3];
}

// The record keeps both the plane and waterData because clearing loses them. Forwards, the data is
// zeroed and the body leaves the water; backwards, both are written back and the body is linked
// again.
void qvClockApplyWaterClear(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    qvPhysicsObject* body = qvClockBodyOfObject(object);
    if (!body) return;
    qvWaterRecord record;
    std::memcpy(&record, payload, sizeof record);
    if (direction > 0.0f) {
        body->waterData = 0;
        qvClockWaterOut(body);
    } else {
        body->waterData = record.data;
        qvClockWaterIn(body, record.plane);
    }
}

// May run again, since qv_Physics_SetStepLength goes through qv_Physics_CreateClock. The null
// tests keep a type that is already registered from being registered twice. Without an initialised
// replay the types stay null, and the recording code tests for that.
void qvClockRegisterTypes() {
    if (!qv_AR_IsInitialised()) return;
    qvMechanicsClockState& c = qv_Physics_State().session.clock;
    if (!c.mechanicsType) {
        c.mechanicsType = qv_AR_RegisterSessionType(4, nullptr, nullptr, qvClockApplyMechanics, kQvARNoObject, 0, nullptr,
                                                    "MECHANICS", kQvRecordLimitWide);
    }
    if (!c.frameType) {
        c.frameType = qv_AR_RegisterSessionType(4, nullptr, nullptr, qvClockApplyFrame, kQvARNoObject, 0, nullptr,
                                                "Dynamics Frame", kQvRecordLimitWide);
    }
    const qvARApplyCallback water[4] = {qvClockApplyWaterEnter, qvClockApplyWaterLeave, qvClockApplyWaterMove,
                                        qvClockApplyWaterClear};
    // In the order of the water array: enter, leave and move carry four floats, and clear carries
    // the four floats and the data word. The index is also the kind qv_Physics_GetWaterRecordType
    // takes.
    const std::uint32_t sizes[4] = {16, 16, 16, 20};
    for (int i = 0; i < 4; ++i) {
        if (!c.waterTypes[i]) {
            c.waterTypes[i] = qv_AR_RegisterSessionType(sizes[i], nullptr, nullptr, water[i], 0, 1, nullptr,
                                                        "DynamicsWater", kQvRecordLimitWide);
        }
    }
}

// Includes dynObjectType, although that one is registered in qv_Physics_RegisterAttributes. The
// pointers are cleared even when the replay is already shut down, so a later start registers
// afresh and nothing records through a stale type.
void qvClockUnregisterTypes() {
    qvMechanicsClockState& c = qv_Physics_State().session.clock;
    qvARSessionType** types[] = {&c.mechanicsType, &c.frameType,    &c.waterTypes[0], &c.waterTypes[1],
                                 &c.waterTypes[2], &c.waterTypes[3], &c.dynObjectType};
    for (qvARSessionType** type : types) {
        if (*type && qv_AR_IsInitialised()) qv_AR_UnregisterSessionType(*type);
        *type = nullptr;
    }
}

// Turns a placement back about the body's centre of mass by angle about a body-axes direction.
void qvClockTurnBack(qvM34* m, const qvV3& com, const qvV3& axis, float angle) {
    qvM34 r;
    qv_Physics_RotationFromAxis(&r, axis, std::cos(-angle), std::sin(-angle));
    qvV3 turned;
    qv_V3_MulM34RotationTo(&turned, com, r);
    // The translation com - com * r keeps the centre of mass fixed under the turn. If com is (1,
    // 0, 0) and the rotation takes it to (0, 1, 0), the translation is (1, -1, 0), and com maps to
    // (0, 1, 0) + (1, -1, 0) = (1, 0, 0). Without it the body would swing about its origin.
    r.m[3][0] = com.x - turned.x;
    r.m[3][1] = com.y - turned.y;
    r.m[3][2] = com.z - turned.z;
    qv_M34_PreMul(m, r);
}

}  // namespace

// ---- Set-up ------------------------------------------------------------------------------------------------

int qv_Physics_SetStepLength(float seconds) {
    // Written as a negated range test so that NaN, which fails every comparison, is refused along
    // with zero, negative lengths and lengths over a second.
    if (!(seconds > 0.0f && seconds <= 1.0f)) {
        qv_Log("physics: step length %g s refused (it must lie in (0, 1])\n", static_cast<double>(seconds));
        return 0;
    }
    // The timer is stopped before the length changes, so no step runs with the old period and the
    // new length. qv_Physics_CreateClock then registers it again.
    qv_MechanicsTimer_Stop();
    qv_Time_SetMechanicsStep(seconds);
    return qv_Physics_CreateClock();
}

int qv_Physics_CreateClock() {
    // The default applies just when no positive length is set, so a length chosen through
    // qv_Physics_SetStepLength survives this call.
    if (qv_Time_GetMechanicsStep() <= 0.0f) qv_Time_SetMechanicsStep(kQvDefaultStepSeconds);
    qv_IntervalTimer_SetDefaultCallbacks({qvClockStep, qvClockNotify, qvClockFinish, qvClockResync});
    if (qvIntervalTimer* timer = qv_MechanicsTimer_Register()) timer->max_steps = kQvClockMaxSteps;
    qvClockRegisterTypes();
    return 0;
}

// Stops the timer before its callbacks are taken away and before the record types go, because a
// running step records through those types.
void qv_Physics_DestroyClock() {
    qv_MechanicsTimer_Stop();
    qv_IntervalTimer_SetDefaultCallbacks({nullptr, nullptr, nullptr, nullptr});
    qvClockUnregisterTypes();
}

int qv_Physics_RegisterAttributes(qvDynControllerClass* body_class) {
    qvMechanicsClockState& clock = qv_Physics_State().session.clock;
    const int result = qv_Physics_RegisterBodyAttributes(body_class);
    // Registered here once; a second call with the type already present leaves it as it is. Until
    // it exists, qvClockRecordBodyVisit writes nothing and qv_AR_LastPositionWithin falls back to
    // the present position.
    if (!clock.dynObjectType && qv_AR_IsInitialised()) {
        clock.dynObjectType =
            qv_AR_RegisterSessionType(sizeof(qvDynObjectRecord), nullptr, nullptr, qvClockApplyDynObject, 0, 0, nullptr,
                                      "DynObject", kQvRecordLimitDynObject);
    }
    return result;
}

// ---- The frame ---------------------------------------------------------------------------------------------

void qv_Physics_FrameUpdate() {
    QV_ASSERT_PHYSICS_THREAD();
    // Stays set until qv_DynCallbacks_Flush, even on the early returns below, so the frame hooks
    // see a pending flush after every frame update.
    qv_Physics_State().session.clock.frameRunning = true;
    // During playback the replay records supply poses and time. The timer is not run, and the
    // lumps just take their places from the restored bodies.
    if (qv_AR_IsPlayingBack()) {
        qv_Physics_ForEachBody(qvClockPlaceVisit, nullptr, 0);
        return;
    }
    const qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    if (qvClockNetworkRunning() && net.inputsHeld) {
        const bool migrating = net.migrating && net.migrating();
        // With the inputs held the whole frame is skipped: neither the timer nor the prologue and
        // epilogue run, and mechanics time stands still.
        if (net.inputsHeld(qv_Time_GetMechanicsMs(), migrating)) return;
    }
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    if (services.framePrologue) services.framePrologue();
    // The condition groups as (network running and clockOffset present) ? offset : 0, so the
    // offset returns to zero once the session ends.
    if (qvIntervalTimer* timer = qv_MechanicsTimer_Get())
        timer->clockOffset = qvClockNetworkRunning() && net.clockOffset ? net.clockOffset() : 0;
    qv_Mechanics_SetTimerRunning(true);
    qv_MechanicsTimer_Run();
    qv_Mechanics_SetTimerRunning(false);
    // Must follow the timer run: the run's end sets the draw offset that places these lumps
    // between two ticks.
    qv_Physics_ForEachBody(qvClockPlaceFlaggedVisit, nullptr, 0);
    if (services.frameEpilogue) services.frameEpilogue();
}

// The world's rewind for the changes received since the last frame: back to the oldest changed step the
// network layer and the stored states ask for, then every step up to the time run again.
std::int32_t qv_Physics_RunPendingRewind(std::int32_t step_ms, std::int32_t time_ms) {
    qvMechanicsClockState& c = qv_Physics_State().session.clock;
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    const qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    // Stores the world and at once restores it from the store, so the simulation goes on from the
    // stored form of the state, the same form a later rewind starts from.
    auto store_and_apply = [&](std::int32_t t) {
        if (services.storeStates) services.storeStates(t);
        if (services.restoreStates) services.restoreStates(t);
    };
    // With no rewind asked for, the time comes back unchanged and the world is not touched.
    std::int32_t start = time_ms;
    std::int32_t back = net.oldestChangedStep ? net.oldestChangedStep() : 0;
    if (services.storedRewindRequest) back = std::max(back, services.storedRewindRequest());
    if (back > 0) {
        const std::int32_t rewound_steps = qv_Physics_Rewind(time_ms, back);
        // A change older than the world can go back to is never simulated: this machine's copy goes its own
        // way from it until the host's fix comes.
        if (rewound_steps < back)
            qv_Log("physics: a rewind of %d steps from %d ms went back %d (no stored world reaches further)\n",
                   static_cast<int>(back), static_cast<int>(time_ms), static_cast<int>(rewound_steps));
        // Uses the steps really gone back, not those asked for. At 400 ms with a step of 40, going
        // back 3 gives 280.
        std::int32_t rewound = time_ms - rewound_steps * step_ms;
        if (net.resynchronise) {
            // Mode 2 marks the resynchronisation and mode 1 the repeated ticks below. Both end at
            // 0, the value for which qv_Physics_RunStep brings the inputs up to date.
            c.resimMode = 2;
            rewound = net.resynchronise(rewound);
            c.resimMode = 0;
        }
        // Counted from the time resynchronise returned, which may differ from the rewound time.
        // From 280 to 400 with a step of 40, n is 3 and the loop runs the ticks for 320, 360 and
        // 400, ending exactly at time_ms.
        const std::int32_t n = step_ms > 0 ? (time_ms - rewound) / step_ms : 0;
        if (n > 0) {
            c.resimMode = 1;
            c.resimStart = rewound;
            start = rewound;
            for (std::int32_t i = n - 1; i >= 0; --i) {
                const std::int32_t t = time_ms - i * step_ms;
                // The tick may change the step hooks. After it, the impulse hook is put back to
                // what it was before, while the other hooks keep what the tick left.
                qvPhysicsStepHooks hooks;
                qv_Physics_GetStepHooks(&hooks);
                qv_Physics_Tick(step_ms, t);
                qvPhysicsStepHooks after;
                qv_Physics_GetStepHooks(&after);
                after.impulse = hooks.impulse;
                qv_Physics_SetStepHooks(&after);
                store_and_apply(t);
            }
            c.resimMode = 0;
        } else if (!(services.restoreStates && services.restoreStates(time_ms))) {
            // There is no step to run again, so the world should stand at time_ms: its stored
            // state is restored, and if that fails the present state is stored as that time's.
            if (services.storeStates) services.storeStates(time_ms);
        }
    }
    return start;
}

void qv_Physics_BeginFrame(std::int32_t step_ms, std::int32_t time_ms) {
    qvMechanicsClockState& c = qv_Physics_State().session.clock;
    c.inMechanics = true;
    c.inTick = true;
    if (qv_AR_IsPlayingBack()) {
        // Leaves before the begin lists run, since playback takes its state from the records;
        // inMechanics must be dropped on this path too.
        c.inMechanics = false;
        return;
    }
    qvClockRunLists(kQvClockBeginLists);
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    if (services.rigsBeginFrame) services.rigsBeginFrame();

    const qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    if (qvClockNetworkRunning()) {
        auto store_and_apply = [&](std::int32_t t) {
            if (services.storeStates) services.storeStates(t);
            if (services.restoreStates) services.restoreStates(t);
        };
        std::int32_t last = 0;
        const bool stored = services.lastStoredStateTime && services.lastStoredStateTime(&last);
        // Makes sure a state near this time exists before the network data is handled. With
        // time_ms at 400, a last stored time of 360 is enough, and 359 or no stored state at all
        // causes a new one.
        if (!stored || last < time_ms - 40) store_and_apply(time_ms);
        if (net.bringInputsUpTo) {
            const std::int32_t lag = net.controlsLag ? net.controlsLag() : 0;
            net.bringInputsUpTo(time_ms + 40 * lag);
        }
        if (net.runDataDistribution) net.runDataDistribution();
        // The rewind runs when the frame starts from the time the mechanics already stand at. At
        // another time the state is just stored and applied under time_ms.
        if (time_ms == qv_Time_GetMechanicsMs()) {
            // The values are saved before the rewind and put back after it, so the repeated ticks
            // do not leave their own in place.
            if (services.saveRewindValues) services.saveRewindValues();
            // The inputs' partial rewind drives the world's rewind when the network layer has one.
            if (net.partialRewind) {
                net.partialRewind(step_ms, time_ms);
            } else {
                qv_Physics_RunPendingRewind(step_ms, time_ms);
            }
            if (services.restoreRewindValues) services.restoreRewindValues();
        } else {
            store_and_apply(time_ms);
        }
    }
    c.inMechanics = false;
}

bool qv_Physics_RunStep(std::int32_t step_ms, std::int32_t time_ms) {
    qvMechanicsClockState& c = qv_Physics_State().session.clock;
    c.inMechanics = true;
    if (!qv_AR_IsPlayingBack()) {
        // Recorded before the tick, so forward playback sets the time before it reaches the body
        // states of the same step. It holds the due time as given; qvClockApplyFrame does the
        // rounding.
        if (c.frameType) qv_AR_RecordEvent(c.frameType, nullptr, &time_ms);
        const qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
        // Brings the inputs to the start of the step about to run. It is skipped while a
        // resimulation mode is set.
        if (c.resimMode == 0 && net.bringInputsUpTo) net.bringInputsUpTo(time_ms - step_ms);
        qv_Physics_Tick(step_ms, time_ms);
        if (qvClockNetworkRunning()) {
            const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
            // The state is stored and then read back, as in the rewind's repeated ticks, so a
            // first run and a repeated run both go on from the stored form.
            if (services.storeStates) services.storeStates(time_ms);
            if (services.restoreStates) services.restoreStates(time_ms);
            c.networkTime = time_ms;
        }
        c.lastSteppedTime = time_ms;
    }
    c.inMechanics = false;
    return true;
}

// Runs one whole step, either from the timer through qv_Physics_RunStep or directly while a rewind
// is repeated. It therefore does not touch resimMode, inMechanics or the last stepped time, which
// belong to its callers.
int qv_Physics_Tick(std::int32_t step_ms, std::int32_t time_ms) {
    QV_ASSERT_PHYSICS_THREAD();
    qvMechanicsClockState& c = qv_Physics_State().session.clock;
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    // Zero means the parameter was not set, so the default is filled in at the first tick that
    // finds it so; a non-zero value is kept.
    if (world && !world->parameters[15] && services.defaultParameter15) world->parameters[15] = services.defaultParameter15();

    c.inTick = true;
    c.afterWorldStep = false;
    const std::int32_t step = step_ms > 0 ? step_ms : 1;
    // Rounds up to a whole step: with a step of 40, due times 41 to 80 all give 80. The guard
    // above keeps a zero or negative step from dividing by zero.
    const std::int32_t rounded = ((time_ms + step - 1) / step) * step;
    qv_Time_SetMechanicsMs(rounded);
    // The lumps the last frame placed back along their bodies' velocities (by how far the tick lay ahead of
    // it) stand at their bodies again: whatever the tick reads of them (a car's lump, which the peds and the
    // AI look at) is the last tick's state, not the frame's. The frame's end places them back again.
    c.drawOffset = 0.0f;
    qv_Physics_ForEachBody(qvClockPlaceFlaggedVisit, nullptr, 0);

    qv_DynCallbackList_ProcessStage(0);
    // Events and inputs are given the time at the start of the step, time_ms - step_ms, not its
    // end.
    if (services.playTimedEvents) services.playTimedEvents(time_ms - step_ms);
    if (c.hooks.afterHandlers) c.hooks.afterHandlers();
    const qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    if (net.tellInputs) net.tellInputs(time_ms - step_ms);

    qvClockRunLists(kQvClockTickLists);
    qv_DynCallbackList_ProcessStage(1);
    qv_DynCallbackList_ProcessStage(2);

    if (services.updateVolumes) services.updateVolumes();
    // Runs after the stage handlers and tick lists and before the world steps, so what those set
    // on a body is there when its list pass comes.
    qv_Physics_RunListPasses(step_ms);
    if (services.jointPass) services.jointPass();

    qvClockRunLists(kQvClockAfterHandlerLists);
    if (services.rigsTick) services.rigsTick();
    if (services.accessoriesTick) services.accessoriesTick();
    if (c.hooks.beforeWorldSteps) c.hooks.beforeWorldSteps();

    // Code called from the world steps sees qv_Physics_IsInTick as false; qv_Physics_IsInWorldStep
    // is the question to ask there.
    c.inTick = false;
    c.boundsStale = false;
    // The scratch memory is open just while the worlds step, so scratch pointers must not be kept
    // for the deferred lists or the contact reports.
    qv_PhysScratch_Begin();
    qv_Physics_StepLiveWorlds();
    qv_PhysScratch_End();

    // Stays true until the next tick starts, so it also holds between ticks.
    c.afterWorldStep = true;
    qvClockRunLists(kQvClockDeferredLists);

    if (services.rigsAfterStep) services.rigsAfterStep();
    qv_Physics_ProcessContactReports();
    if (services.rigsFinalPass) services.rigsFinalPass();
    if (c.hooks.afterContacts) c.hooks.afterContacts();

    // Recorded after the contact reports, the final rig pass and the afterContacts hook, so the
    // replay gets the state those leave behind.
    qv_Physics_ForEachBody(qvClockRecordBodyVisit, nullptr, 0);
    qv_DynController_Validate();
    return 0;
}

int qv_Physics_EndFrame(std::int32_t ahead_ms, bool first_frame) {
    qvMechanicsClockState& c = qv_Physics_State().session.clock;
    if (qv_AR_IsPlayingBack()) return 0;
    // The offset is in seconds: 25 ms ahead gives 0.025. From 40 ms on the value is 40.0, longer
    // than a step qv_Physics_SetStepLength accepts, so the next line turns it to 0 and the lumps
    // are drawn at their tick poses.
    c.drawOffset = ahead_ms >= 40 ? 40.0f : static_cast<float>(ahead_ms) * 0.001f;
    if (c.drawOffset > qv_Time_GetMechanicsStep()) c.drawOffset = 0.0f;

    // Just the address matters: non-null makes the visit skip bodies that are not placed between
    // steps. Changing the value to 0 would not change that; passing null would.
    int only_flagged = 1;
    qv_Physics_ForEachBody(qvClockMarkMatrixVisit, &only_flagged, 0);
    qv_Physics_ForEachBody(qvClockWaterVisit, nullptr, 0);

    if (first_frame) qvClockRunList(kQvClockFirstFrameList);
    qvClockRunLists(kQvClockEndLists);
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    if (services.configEventsPass) services.configEventsPass();

    // Records the final offset, after the cut to zero, so that playback places the lumps as this
    // frame did.
    if (c.mechanicsType) qv_AR_RecordEvent(c.mechanicsType, nullptr, &c.drawOffset);
    return 0;
}

// From 1000 to 1600 the jump is 600, over the limit, so 600 ms is booked as paused time and the
// replay's frame boundary is refreshed. A network session skips this, since its time is shared
// with other machines. The result is false on every path.
bool qv_Physics_AdjustForPause(std::int32_t previous_ms, std::int32_t new_ms) {
    if (qvClockNetworkRunning()) return false;
    const std::int32_t jump = new_ms - previous_ms;
    if (jump > kQvClockPauseLimitMs) {
        // The game was away (a long pause of the message loop): the clocks skip it instead of the
        // mechanics catching up.
        qv_Time_AddPausedTime(jump);
        qv_AR_RefreshFrameBoundary();
    }
    return false;
}

int qv_Physics_Rewind(std::int32_t time_ms, std::int32_t steps) {
    qvMechanicsClockState& c = qv_Physics_State().session.clock;
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    // Everything that goes back with the world (the rewound-step hooks, the configuration events, the
    // input times) goes back exactly as far as the world can: to the earliest time it can be restored to.
    if (services.canRestoreStates) {
        // Shortens the request one step at a time until a restorable time is found. Asked for 5
        // steps with the state of 3 steps back as the oldest, it ends at 3. At 0 it returns before
        // a flag or hook has been touched.
        std::int32_t reachable = steps;
        while (reachable >= 1 && !services.canRestoreStates(time_ms - reachable * step)) --reachable;
        steps = reachable;
        if (steps == 0) return 0;
    }
    c.boundsStale = true;
    c.rewinding = true;
    // Undoes the steps from newest to oldest, as each one was built on the one before it. The hook
    // gets the time gone back to, the total and a zero-based index.
    for (std::int32_t i = 1; i <= steps; ++i) {
        if (c.hooks.rewoundStep) c.hooks.rewoundStep(time_ms - i * step, steps, i - 1);
        if (services.undoConfigEvents) services.undoConfigEvents(time_ms - i * step);
    }
    if (c.hooks.afterRewind) c.hooks.afterRewind(time_ms - steps * step, time_ms, -1);
    const qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    if (net.dropInputTimesFrom) net.dropInputTimesFrom(time_ms - steps * step);
    c.rewinding = false;
    // Tries the furthest state first and settles for a nearer one if that fails. The result is the
    // number of steps the world really went back, and 0 means that nothing was restored; callers
    // must compute the new time from it.
    for (std::int32_t k = steps; k >= 1; --k) {
        if (services.restoreStates && services.restoreStates(time_ms - k * step)) return k;
    }
    return 0;
}

void qv_Physics_SetMechanicsTime(std::int32_t ms) {
    const std::int32_t step = std::max(qv_Time_GetMechanicsStepMs(), 1);
    // Both branches round towards the later time. With a step of 40, 50 becomes 80 and -50 becomes
    // -40, because the division of the negated value drops the remainder.
    const std::int32_t rounded = ms >= 0 ? ((ms + step - 1) / step) * step : -((-ms) / step) * step;
    qv_Time_SetMechanicsMs(rounded);
}

void qv_Physics_PlaceLump(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    const float offset = qv_Physics_State().session.clock.drawOffset;
    lump->MarkMatrixDirty();
    // drawOffset is how far the tick lies ahead of the frame, so the pose is moved back in time,
    // not forward. With an offset of 0 the lump gets the tick's pose, which is what
    // qv_Physics_Tick relies on when it clears the offset.
    if ((body->flags & kQvPhysPlaceBetweenSteps) && !(lump->poolFlags & kQvLumpOutOfWorld) && offset > 0.0f) {
        qvM34 placed = body->worldMatrix;
        if (body->drawVelocity.x != 0.0f || body->drawVelocity.y != 0.0f || body->drawVelocity.z != 0.0f) {
            // An offset of 0.025 s and a velocity of 10 along x draw the lump 0.25 behind the
            // body. The body's own matrix is not changed, just the copy.
            placed.m[3][0] -= body->drawVelocity.x * offset;
            placed.m[3][1] -= body->drawVelocity.y * offset;
            placed.m[3][2] -= body->drawVelocity.z * offset;
        }
        const float spin = qv_V3_Length(body->omegaBefore);
        const float angle = spin * offset;
        // Skips turns too small to see, and also keeps 1 / spin below from dividing by zero, since
        // a spin of 0 gives an angle of 0.
        if (angle >= 0.0001f) {
            qvV3 axis;
            qv_V3_ScaleTo(&axis, body->omegaBefore, 1.0f / spin);
            qvClockTurnBack(&placed, body->centreOfMass, axis, angle);
        }
        lump->localMatrix = placed;
        return;
    }
    lump->localMatrix = body->worldMatrix;
}

void qv_Physics_StepWorldOf(qvPhysicsWorld* world) {
    qvMechanicsClockState& clock = qv_Physics_State().session.clock;
    if (!world || !world->active) return;
    // Raised just around the step itself, so an inactive world leaves the flag untouched.
    clock.worldStepping = true;
    qv_World_Step(world);
    clock.worldStepping = false;
}

void qv_Physics_StepLiveWorlds() {
    // nextWorld is read after the world has been stepped, so a world must not be freed during its
    // own step.
    for (qvPhysicsWorld* world = qv_Physics_FirstWorld(); world; world = world->nextWorld) {
        if (world->live) qv_Physics_StepWorldOf(world);
    }
}

void qv_Physics_RunListPasses(std::int32_t step_ms) { qv_Physics_ForEachWorldList(qvClockListPassVisit, &step_ms); }

// Rewinding moves bodies without updating their bounds and sets boundsStale instead. Code that
// needs bounds before the next world step calls this, and the flag makes repeated calls cheap. It
// covers the active bodies of the default world.
void qv_Physics_RefreshActiveBounds() {
    qvMechanicsClockState& clock = qv_Physics_State().session.clock;
    if (!clock.boundsStale) return;
    if (qvPhysicsWorld* world = qv_Physics_GetDefaultWorld()) {
        for (qvPhysicsObject* body = world->active; body; body = body->activeNext) {
            qv_Physics_UpdateBounds(body, body, nullptr);
        }
    }
    clock.boundsStale = false;
}

void qv_Physics_MarkRewinding() {
    qvMechanicsClockState& clock = qv_Physics_State().session.clock;
    clock.boundsStale = true;
    clock.rewinding = true;
}

void qv_Physics_EndRewinding() { qv_Physics_State().session.clock.rewinding = false; }

int qv_DynCallbacks_Flush() {
    // Cleared before the lists run, so a callback that asks whether a flush is pending is told no
    // and does not start a second one.
    qv_Physics_State().session.clock.frameRunning = false;
    qvClockRunLists(kQvClockFlushLists);
    qv_DynCallbackList_ProcessStage(3);
    return 0;
}

namespace {

void qvClockRunFrameTickLists() { qvClockRunLists(kQvClockFrameTickLists); }
void qvClockRunRealClockLists(int) { qvClockRunLists(kQvClockRealClockLists); }
int qvClockFlushForFrame(int) { return qv_DynCallbacks_Flush(); }

}  // namespace

void qv_Physics_InstallFrameHooks() {
    qvSystemFrameHooks& hooks = qv_System_GetFrameHooks();
    hooks.runFrameCallbackLists = qvClockRunFrameTickLists;
    hooks.runTimedCallbackLists = qvClockRunRealClockLists;
    // The pending test is simply whether a frame update has happened since the last flush.
    hooks.dynCallbacksPending = qv_Physics_IsFrameRunning;
    hooks.dynCallbacksFlush = qvClockFlushForFrame;
}

void qv_Physics_RemoveFrameHooks() {
    qvSystemFrameHooks& hooks = qv_System_GetFrameHooks();
    hooks.runFrameCallbackLists = nullptr;
    hooks.runTimedCallbackLists = nullptr;
    hooks.dynCallbacksPending = nullptr;
    hooks.dynCallbacksFlush = nullptr;
}

// ---- Accessors ---------------------------------------------------------------------------------------------

void qv_Physics_SetTickHooks(const qvPhysicsTickHooks* hooks) {
    if (hooks) qv_Physics_State().session.clock.hooks = *hooks;
}

float qv_Physics_GetMechanicsSeconds() { return qv_Time_GetMechanicsSeconds(); }
float qv_Physics_GetDrawOffset() { return qv_Physics_State().session.clock.drawOffset; }
std::int32_t qv_Physics_GetLastSteppedTime() { return qv_Physics_State().session.clock.lastSteppedTime; }
std::int32_t qv_Physics_GetNetworkTime() { return qv_Physics_State().session.clock.networkTime; }
bool qv_Physics_IsInMechanics() { return qv_Physics_State().session.clock.inMechanics; }
bool qv_Physics_IsInTick() { return qv_Physics_State().session.clock.inTick; }
// Asks the step itself rather than the worldStepping flag, which qv_Physics_SetWorldStepping can
// change from outside.
bool qv_Physics_IsInWorldStep() { return qv_Physics_IsStepRunning(); }
void qv_Physics_SetWorldStepping(bool on) { qv_Physics_State().session.clock.worldStepping = on; }
bool qv_Physics_IsFrameRunning() { return qv_Physics_State().session.clock.frameRunning; }
bool qv_Physics_IsRewinding() { return qv_Physics_State().session.clock.rewinding; }
std::int32_t qv_Physics_GetResimulationStartTime() { return qv_Physics_State().session.clock.resimStart; }
void qv_Physics_SetResimulationStartTime(std::int32_t time_ms) { qv_Physics_State().session.clock.resimStart = time_ms; }
// Returns the previous mode so that a caller can set one for a while and then put the old one
// back.
int qv_Physics_SetResimulationMode(int mode) {
    qvMechanicsClockState& clock = qv_Physics_State().session.clock;
    const int previous = clock.resimMode;
    clock.resimMode = mode;
    return previous;
}
qvARSessionType* qv_Physics_GetMechanicsRecordType() { return qv_Physics_State().session.clock.mechanicsType; }
qvARSessionType* qv_Physics_GetDynObjectRecordType() { return qv_Physics_State().session.clock.dynObjectType; }

void qv_Physics_SetWorldCollisionMask() { qv_Physics_State().session.clock.worldCollisionMask = 0x8000; }
void qv_Physics_SetLightBodySpeedLimit(float speed) {
    qvMechanicsClockState& clock = qv_Physics_State().session.clock;
    clock.lightSpeed = speed;
    // Kept beside the speed so that a comparison with a squared length needs no root. The two must
    // be set together.
    clock.lightSpeedSquared = speed * speed;
    clock.lightMassBound = 200.0f;
}

// A null pointer skips that value, so a caller can ask for just the ones it needs.
void qv_Physics_GetLightBodySpeedLimit(float* speed, float* speed_squared, float* mass_bound) {
    qvMechanicsClockState& clock = qv_Physics_State().session.clock;
    if (speed) *speed = clock.lightSpeed;
    if (speed_squared) *speed_squared = clock.lightSpeedSquared;
    if (mass_bound) *mass_bound = clock.lightMassBound;
}

float qv_Physics_GetSpareSetting() { return qv_Physics_State().session.clock.spare; }
void qv_Physics_SetSpareSetting(float value) { qv_Physics_State().session.clock.spare = value; }

// ---- The in-water list ----------------------------------------------------------------------------------------

qvPhysicsObject* qv_Physics_GetInWaterList() { return qv_Physics_State().session.clock.inWater; }

// Kinds are 0 enter, 1 leave, 2 move and 3 clear. Another number gives null, as does a type that
// is not registered.
qvARSessionType* qv_Physics_GetWaterRecordType(int kind) {
    return kind >= 0 && kind < 4 ? qv_Physics_State().session.clock.waterTypes[kind] : nullptr;
}

// ---- The recorded look-ahead ----------------------------------------------------------------------------------

namespace {

struct qvLookAheadWalk {
    const qvPhysicsObject* body;
    qvV3 centre;
    float radiusSquared;
    std::int32_t startMs;
    std::int32_t windowMs;
    bool passedFrame;
    bool found;
    qvV3 position;
    std::int32_t timeMs;
};

// A true result ends the walk. Records inside the radius overwrite the stored position and let the
// walk go on, and the first one outside stops it, so what remains is the last position before the
// body left the sphere. If the first record is already outside, found stays false.
bool qvLookAheadItem(qvARSessionType*, void*, const void* payload, std::int32_t time_ms, void* user) {
    auto* walk = static_cast<qvLookAheadWalk*>(user);
    qvDynObjectRecord record;
    std::memcpy(&record, payload, sizeof record);
    qvM34 matrix;
    qv_M34_Unpack(&matrix, record.placement);
    qvV3 position;
    qv_V3_MulM34To(&position, walk->body->centreOfMass, matrix);
    const qvV3 d{position.x - walk->centre.x, position.y - walk->centre.y, position.z - walk->centre.z};
    if (qv_V3_Dot(d, d) > walk->radiusSquared) return true;
    walk->found = true;
    walk->position = position;
    // States before the first frame boundary belong to the frame the walk started in.
    walk->timeMs = walk->passedFrame ? time_ms : walk->startMs;
    return false;
}

bool qvLookAheadFrame(std::int32_t time_ms, int frames, void* user) {
    auto* walk = static_cast<qvLookAheadWalk*>(user);
    if (frames > 0) walk->passedFrame = true;
    // Stops once the window has passed, measured without sign so that it works for both play
    // directions. From 1000 with a window of 500, the walk ends at the boundary at or beyond 1500,
    // or 500 when going backwards. At least one boundary must be passed first, even for an empty
    // window.
    return walk->passedFrame && std::abs(time_ms - walk->startMs) >= walk->windowMs;
}

bool qvNeverStop(qvARSessionType*, void*, const void*, std::int32_t, void*) { return false; }

// Remembers the last frame time passed on the way to the start.
bool qvStartFrame(std::int32_t time_ms, int frames, void* user) {
    if (frames > 0) *static_cast<std::int32_t*>(user) = time_ms;
    return false;
}

}  // namespace

// Without a body, a recording or a hit, the answer is the body's present centre of mass, or the
// given centre when there is no body, together with the present frame time. The radius is given
// squared, and both outputs may be null.
void qv_AR_LastPositionWithin(float radius_squared, qvPhysicsObject* body, const qvV3& centre, float start_seconds,
                              float window_seconds, qvV3* out_position, std::int32_t* out_time_ms) {
    const std::int32_t now = qv_Time_GetFrameTimeMs();
    qvV3 position = body ? qvV3{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]}
                         : centre;
    if (body) qv_V3_MulM34To(&position, body->centreOfMass, body->worldMatrix);
    std::int32_t time = now;
    qvARSessionType* type = qv_Physics_State().session.clock.dynObjectType;
    if (body && body->lump && type && qv_AR_IsPlayingBack()) {
        const bool backward = qv_AR_GetReplaySpeed() < 0.0f;
        // A positive start lies in the direction of play, so it changes sign when the replay runs
        // backwards.
        const float start = backward ? -start_seconds : start_seconds;
        // The small addition keeps a product that falls just short of a whole millisecond from
        // being cut down: 39.99995 becomes 40 rather than 39.
        const std::int32_t startOffsetMs = static_cast<std::int32_t>(std::fabs(start) * 1000.0f + 0.0001f);
        // Moves to the start without reading anything, then walks with play from there.
        // The start is where that walk stopped: an end of the recording may come first.
        const std::uint8_t* startCursor = qv_AR_GetCursor();
        std::int32_t startMs = now;
        if (startOffsetMs > 0) {
            qv_AR_Walk(qv_AR_GetFrameBoundaryType(), nullptr, start < 0.0f ? kQvARWalkBackwards : kQvARWalkForwards,
                       qvNeverStop, startOffsetMs, qvStartFrame, &startMs, 0, &startCursor, nullptr);
        }
        qvLookAheadWalk walk{body, centre, radius_squared, startMs,
                             static_cast<std::int32_t>(std::fabs(window_seconds) * 1000.0f + 0.0001f), false,
                             false, {}, 0};
        // The walk needs the cursor at its start point, so playback's own cursor is saved here and
        // put back afterwards. Without that the look-ahead would move the replay itself.
        const std::uint8_t* saved = qv_AR_GetCursor();
        if (startCursor) qv_AR_SetCursor(startCursor);
        qv_AR_Walk(type, body->lump, 0, qvLookAheadItem, 0, qvLookAheadFrame, &walk, 0, nullptr, nullptr);
        qv_AR_SetCursor(saved);
        if (walk.found) {
            position = walk.position;
            time = walk.timeMs;
        }
    }
    if (out_position) *out_position = position;
    if (out_time_ms) *out_time_ms = time;
}
