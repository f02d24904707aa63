#include "engine/network/qv_NetInputSync.h"

#include <algorithm>

namespace {

bool Pending(const qvNetRollbackClock& clock) { return clock.rollbackToMs != kQvNoRollback; }

// Lowers the rollback-to time to the time; a time before the rollback floor becomes the floor plus one
// tick, the oldest step a rollback can still re-simulate.
void LowerRollbackTo(qvNetRollbackClock& clock, std::int32_t time) {
    if (clock.floorMs != 0 && time < clock.floorMs) time = clock.floorMs + clock.tickMs;
    clock.rollbackToMs = std::min(clock.rollbackToMs, time);
}

// Rewinds to the pending rollback-to time when it differs from the current time; the current time then
// is that time.
void RewindTo(qvNetInputSync& sync, std::int32_t* current) {
    qvNetRollbackClock& clock = *sync.clock;
    if (!Pending(clock) || clock.rollbackToMs == *current) return;
    const std::int32_t target = clock.rollbackToMs;
    const std::int32_t steps = clock.tickMs > 0 ? (*current - target) / clock.tickMs : 0;
    if (sync.world) sync.world->RewindAndResimulate(*current, steps);
    *current = target;
}

}  // namespace

void qv_NetInputSync_Construct(qvNetInputSync* sync) { *sync = qvNetInputSync{}; }

void qv_NetInputSync_ClearHistory(qvNetInputSync* sync) {
    sync->listeners.clear();
    sync->steps.clear();
    sync->events.clear();
}

std::int32_t qv_NetInputSync_GetEarliestTime(const qvNetInputSync* sync) {
    // left out(network): the latest input time of every owned stream joins with the network human inputs.
    std::int32_t earliest = sync->clock ? sync->clock->nowMs : 0;
    if (!sync->listeners.empty()) earliest = std::min(earliest, sync->listeners.begin()->first);
    return earliest;
}

void qv_NetInputSync_AddListener(qvNetInputSync* sync, QV::INetRollbackListener* listener, std::int32_t time) {
    if (!sync->clock) return;
    const qvNetRollbackClock& clock = *sync->clock;
    if (clock.floorMs != 0 && time < clock.floorMs) return;
    if (clock.resyncMs != 0 && time < clock.resyncMs) return;
    // left out(network): a null listener stands for the first stream's input, which joins with the network
    // human inputs.
    if (!listener) return;
    for (auto entry = sync->listeners.begin(); entry != sync->listeners.end(); ++entry) {
        if (entry->second != listener) continue;
        if (entry->first <= time) return;
        sync->listeners.erase(entry);
        break;
    }
    sync->listeners.emplace(time, listener);
}

void qv_NetInputSync_RequestRollback(qvNetInputSync* sync, std::int32_t time) {
    if (!sync->clock) return;
    if (time > qv_NetInputSync_GetEarliestTime(sync)) {
        sync->scheduled.insert(time);
    } else {
        LowerRollbackTo(*sync->clock, time);
    }
}

void qv_NetInputSync_ApplyScheduled(qvNetInputSync* sync) {
    if (!sync->clock || sync->scheduled.empty()) return;
    const std::int32_t earliest = qv_NetInputSync_GetEarliestTime(sync);
    const std::int32_t first = *sync->scheduled.begin();
    if (first < earliest) {
        LowerRollbackTo(*sync->clock, first);
        sync->scheduled.erase(sync->scheduled.begin());
    }
    qv_NetInputSync_DropScheduled(sync, earliest);
}

void qv_NetInputSync_Rollback(qvNetInputSync* sync, std::int32_t* currentTime) {
    if (!sync->clock) return;
    qvNetRollbackClock& clock = *sync->clock;
    // 1. The target, and the events too old to matter.
    std::int32_t target = Pending(clock) ? clock.rollbackToMs : *currentTime;
    qv_NetInputSync_DropOldEvents(sync, *currentTime);
    if (sync->listeners.empty()) return;
    // 2. Never back past the resynchronisation.
    if (sync->world) sync->world->PreRollback();
    if (clock.resyncMs != 0 && Pending(clock) && clock.rollbackToMs < clock.resyncMs) clock.rollbackToMs = clock.resyncMs;
    // 3. The listeners before the target hear of it; the earliest time any of them needs.
    std::int32_t earliest = *currentTime;
    for (const auto& [time, listener] : sync->listeners) {
        if (time < target) listener->OnRollbackStart(time, target);
        earliest = std::min(earliest, time);
    }
    // 4. Back to the first recorded step they need.
    const auto step = sync->steps.lower_bound(earliest);
    if (step != sync->steps.end() && *currentTime >= *step && (!Pending(clock) || clock.rollbackToMs > *step)) {
        clock.rollbackToMs = *step;
        if (clock.floorMs != 0 && clock.rollbackToMs < clock.floorMs) clock.rollbackToMs = clock.floorMs + clock.tickMs;
    }
    RewindTo(*sync, currentTime);
    target = Pending(clock) ? clock.rollbackToMs : *currentTime;
    // 5. The listeners before the new target hear that the world was rewound.
    for (const auto& [time, listener] : sync->listeners)
        if (time < target) listener->OnRollbackRewound(time, target);
    // 6. The final time, rewound to once more when the world is not there yet.
    const std::int32_t final = Pending(clock) ? clock.rollbackToMs : *currentTime;
    if (final != *currentTime) RewindTo(*sync, currentTime);
    // 7. The listeners before it hear that the rollback is done; they are forgotten.
    for (const auto& [time, listener] : sync->listeners)
        if (time < final) listener->OnRollbackDone(time, final, *currentTime);
    sync->listeners.clear();
    // 8. A rollback still pending is done now, and none is pending any more.
    RewindTo(*sync, currentTime);
    clock.rollbackToMs = kQvNoRollback;
    // left out(network): the per-rollback figures of the network and the thread's transient rollback buffer
    // are cleared with the network game.
    if (sync->world) sync->world->PostRollback();
}

void qv_NetInputSync_MarkStep(qvNetInputSync* sync) {
    if (!sync->clock || sync->clock->resimulating) return;
    qvNetRollbackClock& clock = *sync->clock;
    const std::int32_t start = clock.nowMs - clock.tickMs;
    if (clock.timingMode == 2) {
        LowerRollbackTo(clock, start);
        return;
    }
    sync->steps.insert(start);
    sync->steps.erase(sync->steps.begin(), sync->steps.lower_bound(clock.nowMs - kQvNetHistoryMs));
}

void qv_NetInputSync_DropScheduled(qvNetInputSync* sync, std::int32_t time) {
    sync->scheduled.erase(sync->scheduled.begin(), sync->scheduled.upper_bound(time));
}

void qv_NetInputSync_AddEvent(qvNetInputSync* sync, std::int32_t time, const qvNetEventSphere& sphere) {
    sync->events.emplace(time, sphere);
}

void qv_NetInputSync_DropOldEvents(qvNetInputSync* sync, std::int32_t currentTime) {
    sync->events.erase(sync->events.begin(), sync->events.lower_bound(currentTime - kQvNetHistoryMs));
}

void qv_NetInputSync_DropEventsFrom(qvNetInputSync* sync, std::int32_t time) {
    sync->events.erase(sync->events.lower_bound(time), sync->events.end());
}

bool qv_NetInputSync_IsNearEvent(const qvNetInputSync* sync, float extraRadius, std::int32_t time, const qvV3& point) {
    const std::int32_t tick = sync->clock ? sync->clock->tickMs : 0;
    for (auto entry = sync->events.lower_bound(time + tick); entry != sync->events.end(); ++entry) {
        const qvNetEventSphere& sphere = entry->second;
        const float dx = point.x - sphere.centre.x;
        const float dy = point.y - sphere.centre.y;
        const float dz = point.z - sphere.centre.z;
        const float reach = sphere.radius + extraRadius;
        if (dx * dx + dy * dy + dz * dz < reach * reach) return true;
    }
    return false;
}
