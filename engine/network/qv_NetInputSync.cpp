#include "engine/network/qv_NetInputSync.h"

#include <algorithm>
#include <climits>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetworkHumanInput.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/system/diag/qv_Assert.h"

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
    QV_ASSERT_MSG(sync, "the input sync record");
    sync->listeners.clear();
    sync->steps.clear();
    sync->events.clear();
}

std::int32_t qv_NetInputSync_GetEarliestTime(const qvNetInputSync* sync) {
    QV_ASSERT_MSG(sync, "the input sync record");
    std::int32_t earliest = sync->clock ? sync->clock->nowMs : 0;
    for (const auto& [id, entry] : sync->entries) {
        if (entry.owner && entry.input && entry.input->HasHistory()) earliest = std::min(earliest, entry.input->GetLatestTime());
    }
    if (!sync->listeners.empty()) earliest = std::min(earliest, sync->listeners.begin()->first);
    return earliest;
}

void qv_NetInputSync_AddListener(qvNetInputSync* sync, QV::INetRollbackListener* listener, std::int32_t time) {
    QV_ASSERT_MSG(sync, "the input sync record");
    if (!sync->clock) return;
    const qvNetRollbackClock& clock = *sync->clock;
    if (clock.floorMs != 0 && time < clock.floorMs) return;
    if (clock.resyncMs != 0 && time < clock.resyncMs) return;
    // left out(network): a null listener stands for the first entry's input. The inputs follow a rollback
    // through the re-simulation time of the synchronisation service, not as listeners, so a null one is
    // ignored.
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
    QV_ASSERT_MSG(sync, "the input sync record");
    if (!sync->clock) return;
    if (time > qv_NetInputSync_GetEarliestTime(sync)) {
        sync->scheduled.insert(time);
    } else {
        LowerRollbackTo(*sync->clock, time);
    }
}

void qv_NetInputSync_ApplyScheduled(qvNetInputSync* sync) {
    QV_ASSERT_MSG(sync, "the input sync record");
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
    QV_ASSERT_MSG(sync, "the input sync record");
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
    // left out(network): four per-rollback globals cleared and the thread's transient rollback buffer
    // released; the synchronisation keeps neither.
    if (sync->world) sync->world->PostRollback();
}

void qv_NetInputSync_MarkStep(qvNetInputSync* sync) {
    QV_ASSERT_MSG(sync, "the input sync record");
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
    QV_ASSERT_MSG(sync, "the input sync record");
    sync->scheduled.erase(sync->scheduled.begin(), sync->scheduled.upper_bound(time));
}

void qv_NetInputSync_AddEvent(qvNetInputSync* sync, std::int32_t time, const qvNetEventSphere& sphere) {
    QV_ASSERT_MSG(sync, "the input sync record");
    sync->events.emplace(time, sphere);
}

void qv_NetInputSync_DropOldEvents(qvNetInputSync* sync, std::int32_t currentTime) {
    QV_ASSERT_MSG(sync, "the input sync record");
    sync->events.erase(sync->events.begin(), sync->events.lower_bound(currentTime - kQvNetHistoryMs));
}

void qv_NetInputSync_DropEventsFrom(qvNetInputSync* sync, std::int32_t time) {
    QV_ASSERT_MSG(sync, "the input sync record");
    sync->events.erase(sync->events.lower_bound(time), sync->events.end());
}

bool qv_NetInputSync_IsNearEvent(const qvNetInputSync* sync, float extraRadius, std::int32_t time, const qvV3& point) {
    QV_ASSERT_MSG(sync, "the input sync record");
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

// ---- the stream registry ----------------------------------------------------------------------------------

namespace {

// Ids travel in 8 bits in single replies.
constexpr std::uint32_t kSingleIdBits = 8;
constexpr std::uint32_t kAllPeers = 0xFFFFFFFFu;

std::uint32_t BytesUsed(const qvBitStream* stream, const std::uint8_t* start) {
    return static_cast<std::uint32_t>(stream->cursor - start) + (stream->offset ? 1u : 0u);
}

}  // namespace

qvNetInputSync* qv_NetInputSync_Get() {
    static qvNetInputSync sync;
    return &sync;
}

void qv_NetInputSync_SetEntry(qvNetInputSync* sync, QV::IDynNetworkHumanInput* input, std::int32_t id, QV::NetworkPlayer* owner) {
    QV_ASSERT_MSG(sync, "the input sync record");
    qvNetInputEntry& entry = sync->entries[id];
    // Another stream in the slot has asked nothing yet.
    if (entry.input != input) entry.sent = false;
    entry.input = input;
    entry.owner = owner;
    if (owner) {
        entry.peerIndex = owner->owner ? owner->owner->id : -1;
        entry.ownerLocal = (owner->flags & kQvPlayerLocal) != 0;
        entry.peerMask = kAllPeers;
    } else {
        entry.peerIndex = -1;
        entry.ownerLocal = false;
        entry.peerMask = 0;
    }
}

void qv_NetInputSync_OnPlayerLeft(qvNetInputSync* sync, const QV::NetworkPlayer* player, bool inSession,
                                  QV::NetworkPlayer* localPlayer) {
    if (!player) return;
    for (auto& [id, entry] : sync->entries) {
        if (entry.owner != player) continue;
        entry.owner = inSession ? nullptr : localPlayer;
        if (!inSession) entry.catchUp = true;
    }
}

void qv_NetInputSync_Remove(qvNetInputSync* sync, const QV::IDynNetworkHumanInput* input) {
    QV_ASSERT_MSG(sync, "the input sync record");
    qv_NetInputSync_ClearHistory(sync);
    if (const std::int32_t id = qv_NetInputSync_FindId(sync, input); id >= 0) sync->partialRewind.erase(id);
    std::erase_if(sync->entries, [input](const auto& item) { return item.second.input == input; });
}

void qv_NetInputSync_RemoveId(qvNetInputSync* sync, std::int32_t id) {
    QV_ASSERT_MSG(sync, "the input sync record");
    qv_NetInputSync_ClearHistory(sync);
    sync->partialRewind.erase(id);
    sync->entries.erase(id);
}

std::int32_t qv_NetInputSync_FindId(const qvNetInputSync* sync, const QV::IDynNetworkHumanInput* input) {
    QV_ASSERT_MSG(sync, "the input sync record");
    for (const auto& [id, entry] : sync->entries) {
        if (entry.input == input) return id;
    }
    return -1;
}

QV::IDynNetworkHumanInput* qv_NetInputSync_FindInput(const qvNetInputSync* sync, std::int32_t id) {
    QV_ASSERT_MSG(sync, "the input sync record");
    const auto found = sync->entries.find(id);
    return found != sync->entries.end() ? found->second.input : nullptr;
}

std::int32_t qv_NetInputSync_SetClock(qvNetInputSync* sync, std::int32_t time) {
    QV_ASSERT_MSG(sync, "the input sync record");
    const std::int64_t tick = sync->clock && sync->clock->tickMs > 0 ? sync->clock->tickMs : 40;
    // In 64 bits: a start near the top of the range must not wrap.
    const std::int64_t rounded = (static_cast<std::int64_t>(time) + tick - 1) / tick * tick;
    const auto start = static_cast<std::int32_t>(std::min<std::int64_t>(rounded, INT32_MAX / tick * tick));
    if (sync->clock) sync->clock->nowMs = start;
    for (auto& [id, entry] : sync->entries) {
        // A stream starting again has no request waiting for a reply.
        entry.sent = false;
        if (entry.input) entry.input->StartHistory(start);
    }
    return start;
}

void qv_NetInputSync_ApplyAll(qvNetInputSync* sync, std::int32_t time) {
    QV_ASSERT_MSG(sync, "the input sync record");
    for (auto& [id, entry] : sync->entries) {
        if (entry.input) entry.input->ApplyControls(time);
    }
}

void qv_NetInputSync_PlayEventsAll(qvNetInputSync* sync, std::int32_t time) {
    QV_ASSERT_MSG(sync, "the input sync record");
    for (auto& [id, entry] : sync->entries) {
        if (entry.input) entry.input->PlayEvents(time);
    }
}

void qv_NetInputSync_AdvanceAll(qvNetInputSync* sync, std::int32_t time, bool host) {
    QV_ASSERT_MSG(sync, "the input sync record");
    const std::int32_t tick = sync->clock && sync->clock->tickMs > 0 ? sync->clock->tickMs : 40;
    for (auto& [id, entry] : sync->entries) {
        QV::IDynNetworkHumanInput* input = entry.input;
        if (!input) continue;
        if (entry.ownerLocal) {
            const std::int32_t latest = input->GetLatestTime();
            if (time <= latest) {
                input->ApplyControls(time);
                continue;
            }
            if (time - latest > tick) input->ExtendTo(time);
            input->CaptureControls(time);
        } else if (entry.catchUp && host) {
            for (std::int32_t t = input->GetLatestTime() + tick; t < time; t += tick) input->CaptureControls(t);
            input->CapturePredictedControls(time);
            input->ApplyControls(time);
        } else {
            // Another machine's stream drives its vehicle here with the record received for the time (or,
            // until that arrives, the latest one; a late record that differs has the step run again).
            input->ApplyControls(time);
        }
    }
}

void qv_NetInputSync_Update(qvNetInputSync* sync, std::int32_t horizon, bool host) {
    QV_ASSERT_MSG(sync, "the input sync record");
    constexpr std::int64_t kLeadMs = 320;
    constexpr std::int64_t kBackMs = 400;
    const std::int64_t tick = sync->clock && sync->clock->tickMs > 0 ? sync->clock->tickMs : 40;
    const std::int64_t b = (horizon >= 0 ? horizon / tick : -((-static_cast<std::int64_t>(horizon) + tick - 1) / tick)) * tick;
    const std::int64_t now = sync->clock ? sync->clock->nowMs : b;
    std::int64_t d = b;
    for (const auto& [id, entry] : sync->entries) {
        if (entry.input && !entry.catchUp && entry.input->HasHistory()) d = std::min<std::int64_t>(d, entry.input->GetLatestTime());
    }
    for (auto& [id, entry] : sync->entries) {
        QV::IDynNetworkHumanInput* input = entry.input;
        if (!entry.owner) entry.catchUp = true;
        const bool decides = host && input && entry.owner && !entry.ownerLocal && input->HasHistory();
        // Every stream's per-tick hook: on a client all of them, on the host those it has an owner for; for
        // another machine's stream the host runs it only when it decides frames again (below).
        if (input && (!host || entry.owner) && !decides) input->ClearConfirmedTime();
        if (!decides) continue;
        const std::int64_t latest = input->GetLatestTime();
        const std::int64_t end = b - latest <= kLeadMs ? latest : b - kLeadMs;
        const std::int64_t e = std::min(now + kLeadMs, end);
        // Only a stream whose owner fell behind has frames to decide. The frames decided before stay
        // confirmed until then: the owner's own frames of those times, arriving late, would otherwise
        // replace them here while every member has taken the decision, and the copies would part.
        if (e <= latest) continue;
        // The decided frames go to every member as an override: the owner's stream stands sent up to e.
        entry.owner->RaiseInputSentTime(static_cast<std::int32_t>(e));
        input->ClearConfirmedTime();
        input->OverrideControlRange(static_cast<std::int32_t>(std::max<std::int64_t>(d - kBackMs, INT32_MIN)),
                                    static_cast<std::int32_t>(e), 1);
    }
}

std::uint32_t qv_NetInputSync_WriteStates(qvNetInputSync* sync, int member, qvBitStream* writer, std::int32_t time,
                                          std::vector<std::int32_t>* written) {
    QV_ASSERT_MSG(sync && writer, "qv_NetInputSync_WriteStates needs its sync and writer");
    const std::uint8_t* start = writer->cursor;
    for (auto& [id, entry] : sync->entries) {
        if (!entry.input || entry.peerIndex == member) continue;
        if (member < 0 || member > 31 || !(entry.peerMask & (1u << member))) continue;
        if (!entry.input->HasHistory()) continue;
        if (!qv_BitStream_WriteBits(writer, static_cast<std::uint32_t>(id), sync->idBits)) {
            writer->overflow = true;
            break;
        }
        entry.input->WriteControlsUpdate(writer, time, member);
        if (written) written->push_back(id);
    }
    return BytesUsed(writer, start);
}

std::uint32_t qv_NetInputSync_ReadStates(qvNetInputSync* sync, qvBitStream* reader, std::int32_t time, int senderId,
                                         bool senderIsHost) {
    QV_ASSERT_MSG(reader, "qv_NetInputSync_ReadStates needs its reader");
    const std::uint8_t* start = reader->cursor;
    while (qv_BitStream_BitsLeft(reader) >= 8 && !reader->overflow) {
        const auto id = static_cast<std::int32_t>(qv_BitStream_ReadBits(reader, sync->idBits));
        const auto found = sync->entries.find(id);
        if (reader->overflow || found == sync->entries.end() || !found->second.input) return 0;
        const qvNetInputEntry& entry = found->second;
        // Nobody but the stream's owner, or the host relaying it, speaks for a driver.
        if (entry.peerIndex >= 0 && !senderIsHost && entry.peerIndex != senderId) return 0;
        if (!found->second.input->ReadControlsUpdate(reader, time)) break;
    }
    qv_NetInputSync_ApplyScheduled(sync);
    return BytesUsed(reader, start);
}

int qv_NetInputSync_WriteRequested(qvNetInputSync* sync, std::int32_t id, std::int32_t time, int count, qvBitStream* writer,
                                   bool flag) {
    QV::IDynNetworkHumanInput* input = qv_NetInputSync_FindInput(sync, id);
    if (!input) return kQvNetInputNotFound;
    if (!input->HasHistory() || input->GetLatestTime() < time) return kQvNetInputGenericFailure;
    if (qv_BitStream_BitsLeft(writer) < kSingleIdBits) {
        writer->overflow = true;
    } else {
        qv_BitStream_WriteBits(writer, static_cast<std::uint32_t>(id), kSingleIdBits);
    }
    qv_BitStream_WriteBit(writer, flag);
    input->WriteControlsBlock(writer, time, count);
    return kQvNetInputNotFound;
}

bool qv_NetInputSync_ReadSingle(qvNetInputSync* sync, qvBitStream* reader) {
    QV_ASSERT_MSG(reader, "qv_NetInputSync_ReadSingle needs its reader");
    QV_ASSERT_MSG(sync, "the input sync record");
    const auto id = static_cast<std::int32_t>(qv_BitStream_ReadBits(reader, kSingleIdBits));
    if (reader->overflow) return false;
    // A reply of the id alone (nothing recorded) still answers the request.
    qv_BitStream_ReadBit(reader);
    const auto found = sync->entries.find(id);
    if (found == sync->entries.end() || !found->second.input) return false;
    found->second.sent = false;
    return found->second.input->ReadControlsBlock(reader, false, false);
}

bool qv_NetInputSync_ReadSingleFlagged(qvNetInputSync* sync, qvBitStream* reader) {
    QV_ASSERT_MSG(sync, "the input sync record");
    const auto id = static_cast<std::int32_t>(qv_BitStream_ReadBits(reader, kSingleIdBits));
    bool truncate = qv_BitStream_ReadBit(reader);
    const auto found = sync->entries.find(id);
    if (reader->overflow || found == sync->entries.end() || !found->second.input) return false;
    // The owner's own record is the truth: an override may fill its gaps but never cut it short.
    if (found->second.ownerLocal) truncate = false;
    return found->second.input->ReadControlsBlock(reader, true, truncate);
}

// ---- the desynchronisation check --------------------------------------------------------------------------

namespace {

constexpr std::int64_t kSilentLongMs = 1000;
constexpr std::int64_t kSilentShortMs = 500;
constexpr std::int64_t kDecideLongMs = 1200;
constexpr std::int64_t kDecideShortMs = 700;
constexpr std::int64_t kClockAheadMs = 500;
constexpr std::int64_t kConfirmedLeadMs = 200;
constexpr std::int64_t kGameAheadMs = 1000;
constexpr std::int64_t kAdjustKeepMs = 500;
constexpr std::int64_t kScheduledAgeMs = 1000;
constexpr std::int64_t kConnectionsPerMember = 5;
constexpr std::int32_t kFrameMs = 40;

std::int32_t Clamp32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

bool qv_NetInputSync_CheckDesync(qvNetInputSync* sync, std::int32_t time, bool strict, qvNetDesyncFigures& figures) {
    QV_ASSERT_MSG(sync, "the input sync record");
    figures.adjustMs = 0;
    if (sync->entries.empty()) return sync->resync = false;
    // Before the resynchronisation has been reached there is nothing to compare yet.
    if (figures.resyncMs != 0 && time - figures.resyncMs < 0) return sync->resync = false;
    // Differences in 64 bits: times near the ends of the range must not wrap.
    const std::int64_t now = time;
    bool needed = false;
    for (auto& [id, entry] : sync->entries) {
        QV::IDynNetworkHumanInput* input = entry.input;
        if (!entry.owner || !input || !input->HasHistory()) continue;
        const std::int64_t latest = input->GetLatestTime();
        const std::int64_t behind = now - latest;
        if (!entry.ownerLocal) {
            if (figures.host) {
                // A member gone quiet: its input is decided ahead so that the race goes on.
                if (behind > kSilentLongMs) {
                    qv_NetInput_RequestRange(input, Clamp32(latest + kFrameMs), Clamp32(latest + kDecideLongMs));
                } else if (behind > kSilentShortMs && input->GetConfirmedTime() - latest >= 0) {
                    qv_NetInput_RequestRange(input, Clamp32(latest + kFrameMs), Clamp32(latest + kDecideShortMs));
                }
                if (strict && behind > kSilentShortMs) needed = true;
            } else if (entry.owner->IsLocal() && behind > kSilentLongMs) {
                needed = true;
            }
        } else if (!figures.host) {
            std::int64_t confirmed = input->GetConfirmedTime();
            if (figures.resyncMs != 0 && figures.resyncMs > confirmed) confirmed = figures.resyncMs;
            const std::int64_t frame = figures.frameMs;
            const std::int64_t simulation = figures.simulationMs;
            if (frame - simulation > kClockAheadMs && frame - confirmed > kClockAheadMs &&
                confirmed - simulation <= kConfirmedLeadMs) {
                needed = true;
            }
        }
    }
    if (figures.host) {
        if (kConnectionsPerMember * figures.memberCount < static_cast<std::int64_t>(figures.connections.size())) needed = true;
        // Nobody heard from for a second: this machine is cut off. A session without any live connection
        // (the host alone) has nobody to hear from, which the session's own member rules handle.
        bool live = false;
        bool recent = false;
        for (const qvNetDesyncConnection& connection : figures.connections) {
            if (connection.marked) continue;
            live = true;
            if (connection.timeMs <= kSilentLongMs) recent = true;
        }
        if (live && !recent) needed = true;
        const std::int64_t ahead = static_cast<std::int64_t>(figures.gameMs) - figures.simulationMs;
        if (ahead > kGameAheadMs && !strict) figures.adjustMs = Clamp32(ahead - kAdjustKeepMs);
    }
    if (!sync->scheduled.empty() && now - *sync->scheduled.begin() > kScheduledAgeMs) {
        if (figures.memberCount > 1) {
            needed = true;
        } else {
            sync->scheduled.clear();
        }
    }
    return sync->resync = needed;
}

void qv_NetInputSync_TickAll(qvNetInputSync* sync) {
    QV_ASSERT_MSG(sync, "the input sync record");
    for (auto& [id, entry] : sync->entries) {
        if (entry.input) entry.input->ClearConfirmedTime();
    }
}

void qv_NetInputSync_ResetAll(qvNetInputSync* sync, std::int32_t time) {
    QV_ASSERT_MSG(sync, "the input sync record");
    for (auto& [id, entry] : sync->entries) {
        // A request of the recovering game is never answered in the resumed one.
        entry.sent = false;
        if (entry.input && entry.input->HasHistory()) entry.input->FillToPredicted(time);
    }
    qv_NetInputSync_ClearHistory(sync);
    // The resumed game re-runs nothing of the one it replaced.
    sync->partialRewind.clear();
    sync->resyncStartMs = time;
}

// ---- the partial rewind --------------------------------------------------------------------------------

bool qv_Timers_FilePartialRewind(qvNetInputSync* sync, const QV::IDynNetworkHumanInput* input, std::int32_t t,
                                 std::int32_t limit) {
    const std::int32_t id = qv_NetInputSync_FindId(sync, input);
    if (id < 0 || t < limit) return false;
    if (sync->resyncStartMs != 0 && t < sync->resyncStartMs) return false;
    if (const qvNetRollbackClock* clock = sync->clock) {
        if (clock->floorMs != 0 && t < clock->floorMs) return false;
        if (clock->resyncMs != 0 && t < clock->resyncMs) return false;
    }
    const auto [at, added] = sync->partialRewind.emplace(id, t);
    if (!added) at->second = std::min(at->second, t);
    return true;
}

void qv_Timers_PartialRewind(qvNetInputSync* sync, std::int32_t now, QV::INetPartialRewindWorld& world) {
    QV_ASSERT_MSG(sync, "qv_Timers_PartialRewind needs its sync");
    if (sync->partialRewind.empty()) {
        world.RunFullRewind(now);
        return;
    }
    // The inputs the world's rewind would not reach, in id order on every machine.
    std::vector<std::pair<QV::IDynNetworkHumanInput*, std::int32_t>> alone;
    const std::int32_t resim = world.GetResimulationTime();
    for (const auto& [id, earliest] : sync->partialRewind) {
        QV::IDynNetworkHumanInput* input = qv_NetInputSync_FindInput(sync, id);
        if (input && earliest < resim && earliest < now) alone.emplace_back(input, earliest);
    }
    sync->partialRewind.clear();
    for (const auto& [input, earliest] : alone) {
        input->CheckPartialRewindInteractions(earliest, now);
        input->CheckPartialRewindNearby(earliest, now);
    }
    if (world.GetResimulationTime() != kQvNoRollback) {
        for (const auto& [input, earliest] : alone) world.MarkChangedFrame(earliest);
        alone.clear();
    }
    world.RunFullRewind(now);
    for (const auto& [input, earliest] : alone) input->ResimulateRange(earliest, now, now);
    world.ClearResimulationTime();
}

void qv_NetInputSync_NoteSent(qvNetInputSync* sync, const QV::IDynNetworkHumanInput* input, std::int32_t time) {
    QV_ASSERT_MSG(sync, "the input sync record");
    const std::int32_t id = qv_NetInputSync_FindId(sync, input);
    if (id < 0) return;
    QV::NetworkPlayer* owner = sync->entries[id].owner;
    if (owner) owner->RaiseInputSentTime(time);
    qv_DataDist_ReportInputSent(owner, time, id);
}

bool qv_NetInputSync_SendOnce(qvNetInputSync* sync, const QV::IDynNetworkHumanInput* input, std::int32_t value,
                              qvNetInputRequestSend send) {
    QV_ASSERT_MSG(sync, "qv_NetInputSync_SendOnce needs its sync");
    for (auto& [id, entry] : sync->entries) {
        if (entry.input != input) continue;
        if (entry.sent || !send || send(id, value) != 0) return false;
        entry.sent = true;
        return true;
    }
    return false;
}

void qv_NetInput_RequestRange(QV::IDynNetworkHumanInput* input, std::int32_t from, std::int32_t to) {
    if (input) input->OverrideControlRange(from, to, 0);
}
