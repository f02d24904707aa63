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
// It also keeps the registry of the human input streams by a small id (an input's slot): it advances,
// applies and plays them, writes the local ones into the controls stream for a peer and reads the remote
// ones out of it, and writes and reads the single replies of requests, patches and overrides.
//
// The desynchronisation check decides from the streams' times and the session's figures whether this
// machine has fallen out of the shared simulation (its caller gathers the figures: the synchronisation
// service, which also carries out the clock adjustment it asks for).
//
// Threads: the main thread and the race's game-update job use it in turn; it takes no locks.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvBitStream;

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

namespace QV {
class IDynNetworkHumanInput;
class NetworkPlayer;
}  // namespace QV

// One registered input stream.
struct qvNetInputEntry {
    QV::NetworkPlayer* owner = nullptr;  // the player whose input it is; null when none
    QV::IDynNetworkHumanInput* input = nullptr;
    bool ownerLocal = false;   // the owner was this machine's when registered
    bool catchUp = false;      // the host records it on the owner's behalf
    bool sent = false;         // its single message went out; cleared by the reply
    std::uint32_t peerMask = 0;  // bit n: member n receives this input
    int peerIndex = -1;        // the owner's member id
};

// The engine's error codes of the single replies.
inline constexpr int kQvNetInputNotFound = 57;
inline constexpr int kQvNetInputGenericFailure = 193;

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
    std::map<std::int32_t, qvNetInputEntry> entries;  // by id
    std::uint32_t idBits = 5;
    bool resync = false;
    // The partial rewind: per input id, the earliest frame whose input changed after its step ran. While
    // the switch is on the vehicles file their changed frames here instead of on the re-simulation time.
    std::map<std::int32_t, std::int32_t> partialRewind;
    bool partialRewindOn = true;
    std::int32_t resyncStartMs = 0;  // the latest recovery's resume time: nothing before it is filed (0: none)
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

// ---- the stream registry ------------------------------------------------------------------------------

// The process's synchroniser (made on first use; the data distribution's life).
qvNetInputSync* qv_NetInputSync_Get();
// Creates or updates entry id: input and owner; with an owner its member id, local flag and a peer mask of
// every member are copied, without one they are cleared.
void qv_NetInputSync_SetEntry(qvNetInputSync* sync, QV::IDynNetworkHumanInput* input, std::int32_t id,
                              QV::NetworkPlayer* owner);
// A player leaves: the streams it owned lose their owner while a session runs (the host then decides their
// frames, they are caught up); outside a session the local player (null: none left) becomes their owner
// and they are caught up by this machine. Their member and peer mask stay, so nobody else speaks for them.
void qv_NetInputSync_OnPlayerLeft(qvNetInputSync* sync, const QV::NetworkPlayer* player, bool inSession,
                                  QV::NetworkPlayer* localPlayer);
// Clears the listeners, step history and event regions, and erases the entry of the input (or the id).
void qv_NetInputSync_Remove(qvNetInputSync* sync, const QV::IDynNetworkHumanInput* input);
void qv_NetInputSync_RemoveId(qvNetInputSync* sync, std::int32_t id);
// The id of the entry holding the input, or -1.
std::int32_t qv_NetInputSync_FindId(const qvNetInputSync* sync, const QV::IDynNetworkHumanInput* input);
QV::IDynNetworkHumanInput* qv_NetInputSync_FindInput(const qvNetInputSync* sync, std::int32_t id);
// The session's start: the time rounded up to a whole tick (the bound clock's, else 40 ms) becomes the
// current simulation time, and every stream starts its history there. The time it set.
std::int32_t qv_NetInputSync_SetClock(qvNetInputSync* sync, std::int32_t time);
// The per-tick scheduling on the host, with the horizon (the network clock) rounded down to a tick: every
// stream that has an owner and is not this machine's own is decided up to the horizon less 320 ms (at most
// 320 ms ahead of the simulation) when its owner's frames fall that far behind: the missing frames are
// filled (OverrideControlRange from the earliest latest time less 400 ms), which the session link sends
// as an override, and the owner's last-sent time is raised to the decided end. Streams without an owner
// are marked for catch-up. Nothing on a client.
void qv_NetInputSync_Update(qvNetInputSync* sync, std::int32_t horizon, bool host);
// Every entry applies its input of the time; plays its events of the time.
void qv_NetInputSync_ApplyAll(qvNetInputSync* sync, std::int32_t time);
void qv_NetInputSync_PlayEventsAll(qvNetInputSync* sync, std::int32_t time);
// Advances every entry to the time: a local stream applies its stored record, or (more than one tick
// behind) fills the gap and records the time; on the host a stream in catch-up records one frame per tick
// up to the time, predicts the time and applies it.
void qv_NetInputSync_AdvanceAll(qvNetInputSync* sync, std::int32_t time, bool host);
// Writes, for the member, every stream it does not own, whose peer mask names it and that has input: the
// id in idBits bits, then the stream's update block for the time. The bytes used in the writer.
// When written is given, the ids written are appended to it (the caller notes them sent once its message
// is reserved).
std::uint32_t qv_NetInputSync_WriteStates(qvNetInputSync* sync, int member, qvBitStream* writer, std::int32_t time,
                                          std::vector<std::int32_t>* written = nullptr);
// Reads streams out of a received controls message of the time while at least 8 bits remain; an unknown
// id stops the read (0). A stream whose owner is known is taken only from that member or from the host,
// which relays it: one sent by any other member stops the read too. Afterwards a scheduled rollback that
// has become past is applied. The bytes consumed.
std::uint32_t qv_NetInputSync_ReadStates(qvNetInputSync* sync, qvBitStream* reader, std::int32_t time, int senderId = -1,
                                         bool senderIsHost = true);
// A single reply for a request: 57 for an unknown id; 193 when the stream's latest time is before the
// time; otherwise the id (8 bits), the flag (1 bit) and the stream's full block of up to count frames
// from the time, then 57 (the engine's answer).
int qv_NetInputSync_WriteRequested(qvNetInputSync* sync, std::int32_t id, std::int32_t time, int count, qvBitStream* writer,
                                   bool flag);
// A patch: 8-bit id, one skipped bit, the block read without filling or truncating; the entry's send
// marker cleared. An override: 8-bit id and the truncation flag (ignored for a stream this machine owns),
// the block read with gap filling. False when the id is unknown or the block was refused.
bool qv_NetInputSync_ReadSingle(qvNetInputSync* sync, qvBitStream* reader);
bool qv_NetInputSync_ReadSingleFlagged(qvNetInputSync* sync, qvBitStream* reader);

// The per-tick hook of every stream: its confirmed time is cleared (the host confirms frames afresh).
void qv_NetInputSync_TickAll(qvNetInputSync* sync);
// The desynchronisation recovery: every stream bridges to the resume time with its predicted frames, no
// request is left waiting for its reply, and the listeners, step history and event regions go, as do the
// partial rewind's filed frames; nothing before the resume time is filed again.
void qv_NetInputSync_ResetAll(qvNetInputSync* sync, std::int32_t time);
// Sends the stream's request (its id and the value) unless one is still waiting for its reply: a stream
// asks the host once, and the reply (a patch) lets it ask again. Whether the request went out.
using qvNetInputRequestSend = int (*)(std::int32_t id, std::int32_t value);
bool qv_NetInputSync_SendOnce(qvNetInputSync* sync, const QV::IDynNetworkHumanInput* input, std::int32_t value,
                              qvNetInputRequestSend send);
// The stream's input went out up to the time: its owner's last-sent time is raised to it when later, and
// the send is reported to the data distribution. Nothing for an input that is not registered.
void qv_NetInputSync_NoteSent(qvNetInputSync* sync, const QV::IDynNetworkHumanInput* input, std::int32_t time);
// Asks a stream for the range of frames, which it decides itself where they are missing (flag 0).
void qv_NetInput_RequestRange(QV::IDynNetworkHumanInput* input, std::int32_t from, std::int32_t to);

// ---- the partial rewind --------------------------------------------------------------------------------

namespace QV {

// What the partial rewind drives: the session's re-simulation time and the world's rewind from it.
class INetPartialRewindWorld {
public:
    virtual ~INetPartialRewindWorld() = default;
    // The earliest time the world's rewind is to re-simulate from; kQvNoRollback when none is pending.
    virtual std::int32_t GetResimulationTime() = 0;
    // A frame's input changed: the re-simulation time is lowered so that the world's rewind re-runs it.
    virtual void MarkChangedFrame(std::int32_t frame) = 0;
    // Runs the pending rewind of the world; the time it re-simulated from, or now when none ran.
    virtual std::int32_t RunFullRewind(std::int32_t now) = 0;
    virtual void ClearResimulationTime() = 0;
};

}  // namespace QV

// Files the changed frame of a registered input: the input keeps its earliest one. False, and nothing
// filed, for an unregistered input and for a frame before the limit (the oldest frame a rewind can still
// reach), before the latest recovery's resume time, or before the bound figures' floor or
// resynchronisation time.
bool qv_Timers_FilePartialRewind(qvNetInputSync* sync, const QV::IDynNetworkHumanInput* input, std::int32_t t,
                                 std::int32_t limit);
// Once per network frame, with at least one input filed: every filed input whose earliest frame lies
// before the re-simulation time runs its two checks over [earliest, now], which may lower that time.
// When a world rewind is then pending, those inputs' frames are marked changed on it and it runs: the
// world's rewind re-runs them with everything else (a vehicle run alone up to the rewind's start could
// not join the world's rewind after it). When none ran, each such input re-runs alone over its range,
// ResimulateRange(earliest, now, now). The map is emptied and the re-simulation time cleared. With no
// input filed only the world's rewind runs.
void qv_Timers_PartialRewind(qvNetInputSync* sync, std::int32_t now, QV::INetPartialRewindWorld& world);

// ---- the desynchronisation check ----------------------------------------------------------------------

// One connection of the session as the check sees it.
struct qvNetDesyncConnection {
    bool marked = false;        // leaving, timed out or gone: not counted
    std::int32_t timeMs = 0;    // how long since a good bundle came from it
};

// What the check reads of the session and the clocks, and what it asks of the caller.
struct qvNetDesyncFigures {
    bool host = false;
    std::int32_t simulationMs = 0;  // the current simulation time
    std::int32_t frameMs = 0;       // the frame clock, on the simulation's time line
    std::int32_t gameMs = 0;        // the game clock, on the simulation's time line
    std::int32_t resyncMs = 0;      // the resynchronisation time; 0: unset
    int memberCount = 0;            // the session's members; 0 unless it is connected
    std::vector<qvNetDesyncConnection> connections;
    // Out: on the host, the network time to add as lost time (and broadcast); 0 for none.
    std::int32_t adjustMs = 0;
};

// The check at the time: false with no streams or before the resynchronisation time has passed. A remote
// stream the host has heard nothing of for a while has its input decided ahead (1200 ms after 1000 ms of
// silence, 700 ms after 500 ms when all it sent is confirmed); strict, 500 ms of it need a
// resynchronisation. A client needs one when a stream of its own player lags 1000 ms, or when the frame
// clock ran 500 ms ahead of the simulation while its own stream is confirmed no later than 200 ms past the
// simulation yet 500 ms behind the clock. The host needs one when the connections outnumber five times the
// members or none of them spoke within 1000 ms; a game clock over 1000 ms ahead of the simulation (not
// strict) asks for that lead less 500 ms as lost time. A scheduled rollback 1000 ms old needs one in a
// session of several members and is dropped otherwise. The answer is kept in the resync flag.
bool qv_NetInputSync_CheckDesync(qvNetInputSync* sync, std::int32_t time, bool strict, qvNetDesyncFigures& figures);
