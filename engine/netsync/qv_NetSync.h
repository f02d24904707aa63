// qv_NetSync: the synchronisation service. Every machine of a session runs the game on one network clock:
// the local game clock plus an offset, less the lost time the host announces.
//
// The host sends a time-sync to the next member in turn every 30 ms; a member answers each with one to
// the host. On the host a sample is half the round trip (the answer's arrival less the time the host sent
// that member its last time-sync); on a member it is the delay the host reports for it. Each slot (one per
// member id) smooths its samples: the smoothed delay moves towards the sample by at most 30 / w ms and
// never past it, the weight w counting up from 1 to 100 per sample and dropping by 2 (not below 1) when a
// sample lies more than 50 ms away. Samples between 0 and 2000 ms also feed a running mean (0.9 old, 0.1
// new). The host sends each member its network time plus the member's delay ("qvNmTimeadjustment") after
// its first answer; a member adopts a time only when it is ahead of its own. A member announces its
// network time ("qvNmRemoteTimeadjustment") after each adjustment it adopted and every 2 s after the
// first; the host sends a member whose time, a lag later, trails its own by more than 1 ms a new
// adjustment, never lower than the last one. A member also corrects itself, either way: its clock stands
// for the delay the host reckoned when it adopted the last adjustment (the figure in the host's next
// time-sync), and after more than 30 samples in a row within 50 ms of its smoothed value, when half the
// difference between the host's figure and that delay exceeds 2 ms, the clock moves by that half (rounded,
// when over 1 ms), the delay it stands for moves with it, the count starts again and the host hears the
// new time.
//
// When the host starts a game period its time-syncs take the game-start form, which also carries the
// start's network time, until the member has echoed the start's low 16 bits ("qvNmTimesyncGameStartReply");
// a member remembers the start and echoes every such form it gets.
//
// Messages are taken only from the machines that may send them: a member's time-syncs and lost time
// from the host, the host's from members.
//
// Threads: main thread, as the message layer.
#pragma once

#include <cstdint>

#include "engine/network/qv_NetOptions.h"

struct qvNetMember;
struct qvNetDesyncFigures;

inline constexpr int kQvNetSyncTypeCount = 14;
inline constexpr std::int32_t kQvNetSyncHostPeriodMs = 30;
inline constexpr std::int32_t kQvNetSyncSampleLimitMs = 2000;
inline constexpr int kQvNetSyncMaxWeight = 100;
inline constexpr float kQvNetSyncJumpMs = 50.0f;
inline constexpr std::int32_t kQvNetSyncRestartJumpMs = 400;
inline constexpr std::int32_t kQvNetSyncClearJumpMs = 10000;
// The per-frame exchange sends nothing this long after the last period check.
inline constexpr std::int32_t kQvNetSyncQuietAfterCheckMs = 100;
inline constexpr std::int32_t kQvNetSyncDefaultPeriodMs = 80;
inline constexpr int kQvNetSyncSlots = 32;

// Creates the service and registers its fourteen types in their fixed order (once per process): the time
// types with their handlers, the rest with none (their owners set them with qv_NetMessage_SetHandler).
// 0, or the registry's error.
int qv_NetSync_Init();
// The number of the service's type by position (0 = "qvNmTimesync" ... 13 = "DynSyncAddLostTime"), -1
// before the service is made.
int qv_NetSync_TypeNumber(int position);
// Reserves a message of the service's type at position to one member, with a variable-size body of
// bodySize bytes after the type word and the size field; the body, or null (no such type, no member, or
// no room).
std::uint8_t* qv_NetSync_ReserveMemberBody(int position, qvNetMember* to, int bodySize);
// Forgets every slot, the offsets and the lost time (a new session).
void qv_NetSync_Reset();

// The sync switch, on from the start and kept across sessions (the game turns it on for a networked race
// and off after it): while it is off the controls stream, its requests, the position checks and the fixes
// that arrive are dropped unread. Off also empties the global fixes still being put together and the
// dynamics' two lists of pending events, which belong to the game that ended.
void qv_NetSync_SetSyncEnabled(bool on);
bool qv_NetSync_IsSyncEnabled();

// Once per frame, in a session: the host's time-sync to the next member in turn every 30 ms, a member's
// answer to each one it got; neither within 100 ms of the last period check.
void qv_NetSync_Update();
// A time-sync to that member (null: to the host).
int qv_NetSync_SendTimesync(qvNetMember* member);
// Host only: adds lost time, moves the clock back by it and tells every member. 194 elsewhere.
int qv_NetSync_AddLostTime(std::int32_t ms);
// Host only: the current total to one member, with nothing added.
int qv_NetSync_SendLostTime(qvNetMember* member);
// Sets the controls lag to that many network frames (0..kQvNetControlsLagMax) and moves the network clock
// back by any growth (40 ms a frame), so that the controls recorded ahead go on from the frame after the
// last one recorded rather than jumping ahead. 0, or 123 for a count outside the range (nothing changes).
int qv_Net_SetControlsLag(int frames);
// The frame offset in frames of the fixed game step.
void qv_NetSync_SetFrameOffset(std::int32_t frames);
std::int32_t qv_NetSync_GetLostTime();
// The network clock: the game clock plus the offset.
std::int32_t qv_NetSync_GetNetworkTime();
std::int32_t qv_NetSync_GetClockOffset();
// The period check of each new game frame: marks the members whose control period came round and sends
// time-syncs where the host is one end.
void qv_NetSync_CheckPeriods();
bool qv_NetSync_IsDue(int memberId);

// A slot's readings.
float qv_NetSync_GetSmoothedDelay(int memberId);
int qv_NetSync_GetWeight(int memberId);
float qv_NetSync_GetMeanDelay();
// The delay arithmetic of one sample on a slot (smoothed value and weight move as described above).
void qv_NetSync_ApplySample(int memberId, float sampleMs);
// On the host, for a member's time-sync that arrived in a datagram sent at packetTimeMs (its message-layer
// clock; 0 when unstamped): a send time more than 5000 ms from the one remembered lowers the member's
// adjustment floor by 1 and is remembered.
void qv_NetSync_HostReviewMember(int memberId, std::uint32_t packetTimeMs);
// On the host: a member announced remoteTimeMs, arriving at the host's network time arrivalMs. A clock that
// moved more than 99 ms beside the time passed since its last announcement restarts the slot's weight.
void qv_NetSync_HostNoteRemoteTime(int memberId, std::int32_t remoteTimeMs, std::int32_t arrivalMs);
// On the host: the highest network time told to the member (its adjustment floor).
std::int32_t qv_NetSync_GetAdjustment(int memberId);
// An adjustment to adopt: moves the clock when ahead of it (0), else ignores it (1).
int qv_NetSync_Adjust(std::int32_t networkTimeMs);
// How many times the frame timing had to restart after a large jump (diagnostics).
int qv_NetSync_GetRestartCount();
// How many times this member corrected its own clock (diagnostics).
int qv_NetSync_GetCorrectionCount();
// Host only: a game period starts at the network time; every member is to echo it (nothing elsewhere).
void qv_NetSync_SetGameStart(std::int32_t startMs);
// On the host: whether a member has yet to echo the start, and whether the member has.
bool qv_NetSync_IsGameStartPending();
bool qv_NetSync_IsStartSynchronised(int memberId);
// On a member: the start the host's time-syncs last carried; false before any.
bool qv_NetSync_GetKnownGameStart(std::int32_t* startMs);
// The input streams' desynchronisation check at the time (usually the simulation time) with this
// session's connections and clocks; on the host a simulation lagging the network clock by more than a
// second (not strict) gives up all but 500 ms of the lag as lost time. True when a resynchronisation is
// needed.
bool qv_NetSync_CheckDesync(std::int32_t time, bool strict);
// The figures the check reads.
qvNetDesyncFigures qv_NetSync_GatherDesyncFigures();
// True while the estimate lags (the HUD's lag flag): a smoothed delay to the host above 250 ms.
bool qv_NetSync_IsLagging();
