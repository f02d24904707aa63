// qvNetInputSync: the network input synchroniser's rollback bookkeeping. When inputs arrive for a time the
// simulation has already passed, the world is driven back to the earliest step that needs them and
// simulated forward again; the synchroniser keeps what that decision needs:
//
//   listeners        objects that must be told about a rollback, keyed by the earliest time each needs
//   step history     the start times of recent simulation steps (3000 ms of them)
//   event regions    spheres where something broke recently, by time, so callers can ask whether a point
//                    lies near a recent event
//   scheduled times  rollbacks asked for a time that was still needed when they were asked
//
// Times are 32-bit simulation times in milliseconds. The rollback's own figures (the tick, the current
// time, the rollback floor, the pending rollback-to time and the resynchronisation time) belong to the
// dynamics and the network; their owner binds them here (qvNetRollbackClock), together with the world
// that rewinds and re-simulates (QV::INetRollbackWorld).
//
// left out(network): the stream registry and everything that drives the network human inputs (advancing,
// recording, applying, the state bundles and single replies), the per-tick scheduling and the
// desynchronisation check; they need the network human inputs, the data distribution and the network
// players, which are not built.
//
// Threads: the main thread and the race's game-update job use it in turn; it takes no locks.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "engine/maths/vector/qv_MathsTypes.h"

// The rollback-to time while no rollback is pending.
inline constexpr std::int32_t kQvNoRollback = 0x7FFFFFFF;
// How long step starts and event regions are kept.
inline constexpr std::int32_t kQvNetHistoryMs = 3000;

// The dynamics' and the network's rollback figures, as the synchroniser reads and writes them.
struct qvNetRollbackClock {
    std::int32_t tickMs = 40;
    std::int32_t nowMs = 0;                   // the current simulation time
    std::int32_t floorMs = 0;                 // the oldest time a rollback may reach (0: none)
    std::int32_t rollbackToMs = kQvNoRollback;
    std::int32_t resyncMs = 0;                // rollbacks never go before it (0: unset)
    bool resimulating = false;                // a rollback is re-simulating
    std::int32_t timingMode = 0;              // 2: steps lower the rollback-to time instead of being recorded
};

namespace QV {

// An object that must follow a rollback: told when it starts (its time, the target), once the world has
// been rewound (its time, the new target) and when it is done (its time, the final time, the current time).
class INetRollbackListener {
public:
    virtual ~INetRollbackListener() = default;
    virtual void OnRollbackStart(std::int32_t time, std::int32_t target) = 0;
    virtual void OnRollbackRewound(std::int32_t time, std::int32_t target) = 0;
    virtual void OnRollbackDone(std::int32_t time, std::int32_t final, std::int32_t current) = 0;
};

// The dynamics as a rollback drives them.
class INetRollbackWorld {
public:
    virtual ~INetRollbackWorld() = default;
    virtual void PreRollback() = 0;
    // Steps the world back steps ticks from the time, then forward again; the ticks left undone.
    virtual std::int32_t RewindAndResimulate(std::int32_t time, std::int32_t steps) = 0;
    virtual void PostRollback() = 0;
};

}  // namespace QV

// An event region: centre and radius.
struct qvNetEventSphere {
    qvV3 centre{};
    float radius = 0.0f;
};

struct qvNetInputSync {
    qvNetRollbackClock* clock = nullptr;      // bound by the owner of the figures
    QV::INetRollbackWorld* world = nullptr;
    std::multimap<std::int32_t, QV::INetRollbackListener*> listeners;  // by time; one entry per listener
    std::set<std::int32_t> steps;
    std::multimap<std::int32_t, qvNetEventSphere> events;
    std::set<std::int32_t> scheduled;
    std::uint32_t idBits = 5;
    bool resync = false;
};

// Empty maps and sets, id bit width 5, resync flag clear; nothing bound.
void qv_NetInputSync_Construct(qvNetInputSync* sync);
// The earliest time still needed: the smallest of the current time and every listener's time.
std::int32_t qv_NetInputSync_GetEarliestTime(const qvNetInputSync* sync);
// Registers a listener for a time: ignored before the rollback floor or the resynchronisation time (when
// set) and for a null listener; a listener already known keeps the earlier of its times.
void qv_NetInputSync_AddListener(qvNetInputSync* sync, QV::INetRollbackListener* listener, std::int32_t time);
// Asks for a rollback to the time: scheduled when the time is still needed (later than the earliest
// needed time), otherwise the rollback-to time is lowered to it.
void qv_NetInputSync_RequestRollback(qvNetInputSync* sync, std::int32_t time);
// After a bundle was read: a scheduled time that has become past lowers the rollback-to time, and the
// scheduled times not later than the earliest needed time are erased.
void qv_NetInputSync_ApplyScheduled(qvNetInputSync* sync);
// The rollback driver, once per physics step; the current time comes back as the rollback left it.
void qv_NetInputSync_Rollback(qvNetInputSync* sync, std::int32_t* currentTime);
// Records the start of a simulation step (nothing while re-simulating).
void qv_NetInputSync_MarkStep(qvNetInputSync* sync);
// Erases the scheduled times not later than the time.
void qv_NetInputSync_DropScheduled(qvNetInputSync* sync, std::int32_t time);
void qv_NetInputSync_AddEvent(qvNetInputSync* sync, std::int32_t time, const qvNetEventSphere& sphere);
// Erases the event regions older than 3000 ms before the current time.
void qv_NetInputSync_DropOldEvents(qvNetInputSync* sync, std::int32_t currentTime);
// Erases the event regions at or after the time.
void qv_NetInputSync_DropEventsFrom(qvNetInputSync* sync, std::int32_t time);
// True when the point lies strictly inside an event region (its radius plus the extra radius) recorded
// at or after the time plus one tick.
bool qv_NetInputSync_IsNearEvent(const qvNetInputSync* sync, float extraRadius, std::int32_t time, const qvV3& point);
// Clears the listeners, the step history and the event regions.
void qv_NetInputSync_ClearHistory(qvNetInputSync* sync);
