#include "engine/netsync/qv_NetSync.h"

#include "engine/netsync/qv_NetConsoleLink.h"
#include "engine/netsync/qv_NetPositionCheck.h"

#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/netsync/qv_DynNetworkHumanInput.h"
#include "engine/netsync/qv_NetControls.h"
#include "engine/netsync/qv_NetHostEvents.h"
#include "engine/netsync/qv_NetSyncFixes.h"
#include "engine/netsync/qv_NetTime.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::int32_t kPeriodSlackMs = 5;
constexpr float kFramePeriodMs = 1000.0f / 60.0f;
constexpr float kLagLimitMs = 250.0f;
constexpr std::int32_t kAnnounceEveryMs = 2000;
constexpr std::int32_t kBehindLimitMs = 1;  // a member further behind than this gets a new adjustment
// A member whose announced time trails the adjustment it was sent by more than this has not adopted it.
constexpr std::int32_t kTrailLimitMs = 5;
// A member's datagrams whose send time moved this far from the one remembered mark a new stretch of its
// clock: the host lowers the member's adjustment floor by a millisecond and remembers the new time.
constexpr std::int32_t kPacketTimeJumpMs = 5000;
// A member's clock that moved further than this between two of its announcements disturbs its round
// trips (its frame timing restarts): the smoothed delay starts weighing samples afresh.
constexpr std::int32_t kClockMoveLimitMs = 99;
// A member corrects its own clock only once the host's figure has settled: more than this many samples in
// a row without a jump.
constexpr int kStableSamplesNeeded = 30;
constexpr float kCorrectionDeadbandMs = 2.0f;  // half the disagreement must exceed this
constexpr std::int32_t kCorrectionMinMs = 1;   // and the whole milliseconds it gives this

struct Slot {
    float smoothed = 0;
    int weight = 1;
    // The host's time-sync to this member that awaits its answer. One at a time, so an answer always
    // belongs to the send it measures, however long the round trip.
    bool outstanding = false;
    std::int32_t sentMs = 0;
    bool adjustmentSent = false;
    std::int32_t adjustment = 0;  // the highest network time the host has told this member to adopt
    std::int32_t remoteTime = 0;  // the member's announced time value
    bool haveRemote = false;
    std::int32_t remoteArrivalMs = 0;  // the host's network time when remoteTime arrived
    bool resentForRemote = false;      // the adjustment went out again for the present remoteTime
    bool havePacketTime = false;
    std::uint32_t packetTimeMs = 0;  // the send time of the member's datagrams, remembered at each jump
    bool haveDue = false;
    std::int32_t lastDueMs = 0;
    bool due = false;
    bool startSynchronised = false;  // on the host: the member echoed the pending game start
};

struct Service {
    bool made = false;
    std::array<int, kQvNetSyncTypeCount> numbers{};
    std::array<Slot, kQvNetSyncSlots> slots{};
    std::int32_t offset = 0;
    std::int32_t previousOffset = 0;
    std::int32_t timeBase = 0;
    std::int32_t lostTotal = 0;
    std::int32_t frameOffsetMs = 0;
    float mean = 0;
    bool haveLastHostSend = false;
    std::int32_t lastHostSendMs = 0;
    // The last period check (real time): the checks send the time-syncs of a running game.
    bool havePeriodCheck = false;
    std::int32_t lastPeriodCheckMs = 0;
    int nextMember = 0;
    bool answerPending = false;
    // A member announces its network time to the host after it adopted an adjustment, and every
    // kAnnounceEveryMs besides, so that the host sees a member that fell behind.
    bool announcePending = false;
    bool haveAnnounce = false;
    std::int32_t lastAnnounceMs = 0;
    int restarts = 0;
    bool syncEnabled = true;  // the game's switch: a new session keeps it
    // A member's own correction. Its clock was set to the host's time plus the delay the host reckoned
    // then (clockDelay, read from the host's first time-sync after the adjustment it adopted, which carries
    // the figure the adjustment was made with); once the host's figure has been stable for a while, the
    // clock moves by half of what the figure has moved since, so a lag that the first adjustments
    // overestimated is taken back too (the host's adjustments only move a member forward).
    // The game start: on the host the pending start's network time, which its time-syncs carry until each
    // member has echoed it; on a member the start time it last heard.
    bool startPending = false;
    std::int32_t startMs = 0;
    bool haveKnownStart = false;
    std::int32_t knownStartMs = 0;
    int stableSamples = 0;
    bool awaitingClockDelay = false;
    bool haveClockDelay = false;
    float clockDelay = 0;
    int corrections = 0;
};

Service& Sync() {
    static Service service;
    return service;
}

Slot* SlotOf(int id) { return id >= 0 && id < kQvNetSyncSlots ? &Sync().slots[static_cast<std::size_t>(id)] : nullptr; }

void PutU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutS32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::int32_t GetS32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

bool InSession() { return qv_DataDist_GetState() == kQvNetStateInSession; }
bool FromHost(const qvNetDelivery* d) { return d->member && d->member == qv_DataDist_GetHostMember(); }
bool FromRemoteMember(const qvNetDelivery* d) { return d->member && !(d->member->flags & kQvNetMemberLocal); }

std::uint8_t* Reserve(int position, std::uint8_t mode, qvNetMember* target) {
    QV_ASSERT_MSG(position >= 0 && position < kQvNetSyncTypeCount, "one of the timing message types");
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(Sync().numbers[static_cast<std::size_t>(position)]);
    request.mode = mode;
    request.target = target;
    if (qv_NetMessage_Reserve(&request) != 0) return nullptr;
    return request.header;
}

std::uint16_t DelayWord(float ms) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(ms), 0L, 65534L));
}

std::int32_t Lag(const Slot& slot) { return static_cast<std::int32_t>(std::lround(slot.smoothed)); }

// The adjustment to send a member: the candidate, but never below what the member was told before (on the
// wrapping clock).
std::int32_t RaisedAdjustment(const Slot& slot, std::int32_t candidate) {
    return slot.adjustmentSent && qv_NetTime_Sub(candidate, slot.adjustment) < 0 ? slot.adjustment : candidate;
}

int SendAdjustment(qvNetMember* member, std::int32_t time) {
    QV_ASSERT_MSG(member, "a member to send the adjustment to");
    std::uint8_t* m = Reserve(3, kQvNetModeMember, member);
    if (!m) return kQvNetErrGeneric;
    PutS32(m + 4, time);
    if (Slot* slot = SlotOf(member->id)) {
        slot->adjustment = RaisedAdjustment(*slot, time);
        slot->adjustmentSent = true;
    }
    return 0;
}

// A member's correction after each time-sync from the host with the host's figure for its delay.
void CorrectOwnClock(float figure) {
    Service& s = Sync();
    if (s.awaitingClockDelay) {
        s.awaitingClockDelay = false;
        s.haveClockDelay = true;
        s.clockDelay = figure;
        s.stableSamples = 0;
        return;
    }
    if (!s.haveClockDelay || s.stableSamples <= kStableSamplesNeeded) return;
    const float half = (figure - s.clockDelay) / 2.0f;
    if (std::fabs(half) <= kCorrectionDeadbandMs) return;
    const auto correction = static_cast<std::int32_t>(std::lround(half));
    if (std::abs(correction) <= kCorrectionMinMs) return;
    s.previousOffset = s.offset;
    s.offset = qv_NetTime_Add(s.offset, correction);
    s.clockDelay += static_cast<float>(correction);
    s.stableSamples = 0;
    ++s.corrections;
    s.announcePending = true;  // the host hears the corrected time
}

// A time-sync from the other end: the host measures the round trip, a member takes the host's figure.
int TimesyncReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    if (d->size < 4 || !InSession()) return 0;
    Service& s = Sync();
    const std::int32_t now = qv_Time_GetRealTimeMs();
    if (qv_DataDist_IsHost()) {
        if (!FromRemoteMember(d)) return 0;
        Slot* slot = SlotOf(d->member->id);
        if (!slot || !slot->outstanding) return 0;
        slot->outstanding = false;
        qv_NetSync_ApplySample(d->member->id, static_cast<float>(now - slot->sentMs) / 2.0f);
        qv_NetSync_HostReviewMember(d->member->id, d->sendTimeMs);
        const bool unadopted = slot->haveRemote && !slot->resentForRemote &&
                               qv_NetTime_Sub(slot->adjustment, slot->remoteTime) > kTrailLimitMs;
        if (!slot->adjustmentSent || unadopted) {
            // Once per announcement: the member's next one shows whether the repeat arrived.
            if (unadopted) slot->resentForRemote = true;
            SendAdjustment(d->member, RaisedAdjustment(*slot, qv_NetTime_Add(qv_NetSync_GetNetworkTime(), Lag(*slot))));
        }
        return 0;
    }
    if (!FromHost(d)) return 0;
    const auto figure = static_cast<float>(GetU16(d->header + 2));
    const bool stable = std::fabs(figure - qv_NetSync_GetSmoothedDelay(d->member->id)) <= kQvNetSyncJumpMs;
    qv_NetSync_ApplySample(d->member->id, figure);
    s.stableSamples = stable ? s.stableSamples + 1 : 0;
    CorrectOwnClock(figure);
    s.answerPending = true;
    return 0;
}

// The game-start form: a time-sync that also carries the pending start. A member takes it as a time-sync,
// remembers the start and echoes its low 16 bits; it echoes every one it gets, so that a lost echo is made
// good by the next form rather than leaving the host waiting.
int GameStartTimesyncReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    if (d->size < 8 || !InSession()) return 0;
    if (qv_DataDist_IsHost()) return TimesyncReceived(d);
    if (!FromHost(d)) return 0;
    TimesyncReceived(d);
    Service& s = Sync();
    const std::int32_t start = GetS32(d->header + 4);
    if (!s.haveKnownStart || s.knownStartMs != start) {
        s.haveKnownStart = true;
        s.knownStartMs = start;
    }
    if (std::uint8_t* m = Reserve(2, kQvNetModeMember, d->member)) PutU16(m + 2, static_cast<std::uint32_t>(start));
    return 0;
}

// On the host: a member that echoes the pending start knows it; once every member does, the start is no
// longer pending and the plain form goes out again.
int GameStartReplyReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    Service& s = Sync();
    if (d->size < 4 || !InSession() || !qv_DataDist_IsHost() || !FromRemoteMember(d) || !s.startPending) return 0;
    Slot* slot = SlotOf(d->member->id);
    if (!slot || GetU16(d->header + 2) != static_cast<std::uint16_t>(s.startMs)) return 0;
    slot->startSynchronised = true;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (m->flags & (kQvNetMemberLocal | kQvNetMemberLeaving)) continue;
        const Slot* other = SlotOf(m->id);
        if (other && !other->startSynchronised) return 0;
    }
    s.startPending = false;
    return 0;
}

int AdjustmentReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    if (d->size < 8 || !FromHost(d)) return 0;
    if (qv_NetSync_Adjust(GetS32(d->header + 4)) == 0) {
        Service& s = Sync();
        s.announcePending = true;
        // The host's next time-sync carries the delay this adjustment was reckoned with.
        s.awaitingClockDelay = true;
        s.haveClockDelay = false;
    }
    return 0;
}

// A member's network time as it sent it. Arrived a lag later, it should read the host's time now; a
// member further behind than that gets the host's time plus its lag to adopt, never less than it was told
// before. A member ahead is left alone: it only ever moves forward.
int RemoteAdjustmentReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    if (d->size < 8 || !FromRemoteMember(d) || !qv_DataDist_IsHost()) return 0;
    Slot* slot = SlotOf(d->member->id);
    if (!slot) return 0;
    const std::int32_t now = qv_NetSync_GetNetworkTime();
    qv_NetSync_HostNoteRemoteTime(d->member->id, GetS32(d->header + 4), now);
    const std::int32_t behind = qv_NetTime_Sub(now, qv_NetTime_Add(slot->remoteTime, Lag(*slot)));
    if (behind <= kBehindLimitMs) return 0;
    SendAdjustment(d->member, RaisedAdjustment(*slot, qv_NetTime_Add(now, Lag(*slot))));
    return 0;
}

int AnnounceTime() {
    qvNetMember* host = qv_DataDist_GetHostMember();
    if (!host) return kQvNetErrWrongState;
    std::uint8_t* m = Reserve(4, kQvNetModeMember, host);
    if (!m) return kQvNetErrGeneric;
    PutS32(m + 4, qv_NetSync_GetNetworkTime());
    return 0;
}

int LostTimeReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    if (d->size < 12 || !FromHost(d)) return 0;
    Service& s = Sync();
    const std::int32_t amount = GetS32(d->header + 4);
    s.timeBase = qv_NetTime_Add(s.timeBase, amount);
    s.lostTotal = GetS32(d->header + 8);
    if (amount > 0) {
        s.previousOffset = s.offset;
        s.offset = qv_NetTime_Sub(s.offset, amount);
    }
    return 0;
}

struct TypeRow {
    const char* name;
    std::uint16_t flags;
    std::uint16_t size;
    std::int32_t priority;
    std::uint32_t period;
    qvNetReceiveHandler receive;
};

// In this order: the order fixes the type numbers, which every machine must share.
const TypeRow kTypes[kQvNetSyncTypeCount] = {
    {"qvNmTimesync", 0x0018, 4, 100, 0, TimesyncReceived},
    {"qvNmTimesyncWithGameStart", 0x0018, 8, 100, 0, GameStartTimesyncReceived},
    {"qvNmTimesyncGameStartReply", 0x0018, 4, 0, 0, GameStartReplyReceived},
    {"qvNmTimeadjustment", 0x0010, 8, 0, 0, AdjustmentReceived},
    {"qvNmRemoteTimeadjustment", 0x0013, 8, 0, 0, RemoteAdjustmentReceived},
    {"LBControlsMessage", 0x0010, 4, 100, 0, nullptr},
    {"HostEventsMessage", 0x0010, 4, 100, 0, nullptr},
    {"LBPositionCheck", 0x0010, 4, 0, 0, nullptr},
    {"qvNmDynfix", 0x0010, 8, 0, 80, nullptr},
    {"qvNmGlobalObjectfix", 0x0010, 0, 0, 0, nullptr},
    {"RequestHumanInput", 0x0019, 8, 100, 0, nullptr},
    {"HumanInputControlPatch", 0x0011, 0, 100, 0, nullptr},
    {"OverrideControls", 0x0211, 0, 100, 0, nullptr},
    {"DynSyncAddLostTime", 0x0211, 12, 100, 0, LostTimeReceived},
};

int FindType(const char* name) {
    for (int i = 0; i < qv_NetMessage_GetTypeCount(); ++i) {
        const qvNetMessageTypeDesc* t = qv_NetMessage_GetTypeByNumber(i);
        if (t && t->name && std::strcmp(t->name, name) == 0) return i;
    }
    return -1;
}

}  // namespace

int qv_NetSync_Init() {
    Service& s = Sync();
    // The developer console's network commands answer from this layer (the dynamics state that holds
    // their hooks may have been reset since the last start). A full command table only costs the commands.
    qv_NetConsoleLink_Install();
    if (s.made) return 0;
    for (int i = 0; i < kQvNetSyncTypeCount; ++i) {
        const TypeRow& row = kTypes[i];
        // A layer restarted in the same process keeps its types; so do the numbers found again here.
        int number = FindType(row.name);
        if (number < 0) {
            qvNetMessageTypeDesc desc;
            desc.name = row.name;
            desc.flags = row.flags;
            desc.size = row.size;
            desc.priority = row.priority;
            desc.period = row.period;
            desc.receive = row.receive;
            if (const int r = qv_NetMessage_RegisterType(&desc); r != 0) return r;
            number = desc.id;
        }
        s.numbers[static_cast<std::size_t>(i)] = number;
    }
    s.made = true;
    qv_NetControls_Install();
    qv_NetSyncFixes_Install();
    qv_NetPositionCheck_Install();
    qv_NetHostEvents_Install();
    return 0;
}

int qv_NetSync_TypeNumber(int position) {
    const Service& s = Sync();
    if (!s.made || position < 0 || position >= kQvNetSyncTypeCount) return -1;
    return s.numbers[static_cast<std::size_t>(position)];
}

std::uint8_t* qv_NetSync_ReserveMemberBody(int position, qvNetMember* to, int bodySize) {
    constexpr int kBodyAt = 4;  // variable-size bodies follow the type word and size field
    QV_ASSERT_MSG(bodySize >= 0, "a body size, none negative");
    const int number = qv_NetSync_TypeNumber(position);
    if (number < 0 || !to) return nullptr;
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(number);
    request.mode = kQvNetModeMember;
    request.target = to;
    request.requestFlags |= kQvNetReqSize;
    request.size = static_cast<std::uint32_t>(kBodyAt + bodySize);
    if (qv_NetMessage_Reserve(&request) != 0 || !request.header) return nullptr;
    return request.header + kBodyAt;
}

void qv_NetSync_Reset() {
    Service& s = Sync();
    const bool made = s.made;
    const auto numbers = s.numbers;
    const bool enabled = s.syncEnabled;
    s = Service{};
    s.made = made;
    s.numbers = numbers;
    s.syncEnabled = enabled;
    qv_NetControls_Reset();
    qv_NetSyncFixes_Reset();
    qv_NetHostEvents_Reset();
}

void qv_NetSync_SetSyncEnabled(bool on) {
    Sync().syncEnabled = on;
    if (on) return;
    qv_NetSyncFixes_DropPendingGlobalFixes();
    qv_DynEvents_ClearBuffers();
}

bool qv_NetSync_IsSyncEnabled() { return Sync().syncEnabled; }

void qv_NetSync_ApplySample(int memberId, float sampleMs) {
    Service& s = Sync();
    Slot* slot = SlotOf(memberId);
    if (!slot) return;
    if (sampleMs > 0 && sampleMs < static_cast<float>(kQvNetSyncSampleLimitMs)) s.mean = 0.9f * s.mean + 0.1f * sampleMs;
    const float gap = sampleMs - slot->smoothed;
    if (std::fabs(gap) > kQvNetSyncJumpMs) {
        slot->weight = std::max(1, slot->weight - 2);
    } else {
        slot->weight = std::min(kQvNetSyncMaxWeight, slot->weight + 1);
    }
    const float step = 30.0f / static_cast<float>(slot->weight);
    slot->smoothed += std::clamp(gap, -step, step);
}

void qv_NetSync_HostReviewMember(int memberId, std::uint32_t packetTimeMs) {
    Slot* slot = SlotOf(memberId);
    if (!slot || packetTimeMs == 0) return;  // 0: a datagram its transport did not stamp
    if (slot->havePacketTime) {
        const auto moved = static_cast<std::int32_t>(packetTimeMs - slot->packetTimeMs);
        if (moved <= kPacketTimeJumpMs && moved >= -kPacketTimeJumpMs) return;
        if (slot->adjustmentSent) slot->adjustment = qv_NetTime_Sub(slot->adjustment, 1);
    }
    slot->havePacketTime = true;
    slot->packetTimeMs = packetTimeMs;
}

void qv_NetSync_HostNoteRemoteTime(int memberId, std::int32_t remoteTimeMs, std::int32_t arrivalMs) {
    Slot* slot = SlotOf(memberId);
    if (!slot) return;
    if (slot->haveRemote) {
        // What the member's clock did beside the time that passed between its two announcements. The
        // smoothed delay is a round trip on this machine's clock, which a member's move does not enter,
        // so a small move leaves it be: shifting it would hand the member its own correction back.
        const std::int32_t expected =
            qv_NetTime_Add(slot->remoteTime, qv_NetTime_Sub(arrivalMs, slot->remoteArrivalMs));
        const std::int32_t moved = qv_NetTime_Sub(remoteTimeMs, expected);
        if (moved > kClockMoveLimitMs || moved < -kClockMoveLimitMs) slot->weight = 1;
    }
    slot->haveRemote = true;
    slot->remoteTime = remoteTimeMs;
    slot->remoteArrivalMs = arrivalMs;
    slot->resentForRemote = false;
}

std::int32_t qv_NetSync_GetAdjustment(int memberId) {
    const Slot* slot = SlotOf(memberId);
    return slot ? slot->adjustment : 0;
}

int qv_NetSync_SendTimesync(qvNetMember* member) {
    if (!Sync().made || !InSession()) return kQvNetErrWrongState;
    qvNetMember* to = member ? member : qv_DataDist_GetHostMember();
    if (!to) return kQvNetErrWrongState;
    Slot* slot = SlotOf(to->id);
    Service& s = Sync();
    const bool withStart = s.startPending && qv_DataDist_IsHost() && slot && !slot->startSynchronised;
    std::uint8_t* m = Reserve(withStart ? 1 : 0, kQvNetModeMember, to);
    if (!m) return kQvNetErrGeneric;
    PutU16(m + 2, DelayWord(slot ? slot->smoothed : 0));
    if (withStart) PutS32(m + 4, s.startMs);
    if (slot && qv_DataDist_IsHost()) {
        slot->outstanding = true;
        slot->sentMs = qv_Time_GetRealTimeMs();
    }
    return 0;
}

void qv_NetSync_Update() {
    Service& s = Sync();
    if (!s.made || !InSession()) return;
    const std::int32_t now = qv_Time_GetRealTimeMs();
    // While the game frames' period checks run they send the time-syncs; this exchange only fills the
    // time before them (and a pause in them).
    const bool checksRunning = s.havePeriodCheck && now - s.lastPeriodCheckMs < kQvNetSyncQuietAfterCheckMs;
    if (qv_DataDist_IsHost()) {
        if (checksRunning) return;
        if (s.haveLastHostSend && now - s.lastHostSendMs < kQvNetSyncHostPeriodMs) return;
        // The next member in turn after the last one served, by id.
        for (int tries = 0; tries < kQvNetSyncSlots; ++tries) {
            const int id = (s.nextMember + tries) % kQvNetSyncSlots;
            qvNetMember* m = qv_DataDist_FindMemberById(id);
            if (!m || (m->flags & (kQvNetMemberLocal | kQvNetMemberLeaving))) continue;
            // Only members whose join is complete (they know themselves) can answer.
            if (!(m->knownMask & (1u << id))) continue;
            // A member still owing an answer waits its turn, unless the answer is older than any sample.
            const Slot* slot = SlotOf(id);
            if (slot && slot->outstanding && now - slot->sentMs < kQvNetSyncSampleLimitMs) continue;
            s.nextMember = (id + 1) % kQvNetSyncSlots;
            s.haveLastHostSend = true;
            s.lastHostSendMs = now;
            qv_NetSync_SendTimesync(m);
            return;
        }
        return;
    }
    if (s.answerPending && !checksRunning) {
        s.answerPending = false;
        qv_NetSync_SendTimesync(nullptr);
    }
    if (s.announcePending || (s.haveAnnounce && now - s.lastAnnounceMs >= kAnnounceEveryMs)) {
        if (AnnounceTime() == 0) {
            s.announcePending = false;
            s.haveAnnounce = true;
            s.lastAnnounceMs = now;
        }
    }
}

int qv_NetSync_Adjust(std::int32_t networkTimeMs) {
    Service& s = Sync();
    const std::int32_t jump = qv_NetTime_Sub(networkTimeMs, qv_NetSync_GetNetworkTime());
    if (jump <= 0) return 1;
    s.previousOffset = s.offset;
    s.offset = qv_NetTime_Add(s.offset, jump);
    if (jump > kQvNetSyncRestartJumpMs) {
        ++s.restarts;
        // left out(dynamics): the fixed-step driver's frame period and step value reset to whole frames; the
        // mechanics keep no frame period beside their fixed step, so there is nothing to round.
        for (Slot& slot : s.slots) slot.weight = 1;
    }
    if (jump > kQvNetSyncClearJumpMs) {
        for (Slot& slot : s.slots) slot = Slot{};
    }
    return 0;
}

int qv_NetSync_AddLostTime(std::int32_t ms) {
    Service& s = Sync();
    if (!s.made || !InSession() || !qv_DataDist_IsHost()) return kQvNetErrWrongState;
    s.lostTotal += ms;
    s.timeBase += ms;
    s.previousOffset = s.offset;
    s.offset -= ms;
    // Every member takes the same time out of its clock: what the host told a member to adopt, and what a
    // member last announced, lie that much later than the session's time now. A floor left where it was
    // would hand the next member that falls behind (a starved one, at once) the old, later time, which it
    // adopts and keeps (a member ahead is never pulled back): after a full recovery its clock led the
    // host's by about the recovery's length, and once the lead passed half the controls' 16-bit time
    // range every controls message of the host widened to the wrong period there and was refused, so its
    // stream stopped, and with it that member's checks and the host's fixes.
    for (Slot& slot : s.slots) {
        if (slot.adjustmentSent) slot.adjustment = qv_NetTime_Sub(slot.adjustment, ms);
        if (slot.haveRemote) slot.remoteTime = qv_NetTime_Sub(slot.remoteTime, ms);
    }
    std::uint8_t* m = Reserve(13, kQvNetModeAll, nullptr);
    if (!m) return kQvNetErrGeneric;
    PutS32(m + 4, ms);
    PutS32(m + 8, s.lostTotal);
    return 0;
}

int qv_NetSync_SendLostTime(qvNetMember* member) {
    Service& s = Sync();
    if (!s.made || !InSession() || !qv_DataDist_IsHost() || !member) return kQvNetErrWrongState;
    std::uint8_t* m = Reserve(13, kQvNetModeMember, member);
    if (!m) return kQvNetErrGeneric;
    PutS32(m + 4, 0);
    PutS32(m + 8, s.lostTotal);
    return 0;
}

int qv_Net_SetControlsLag(int frames) {
    if (frames < 0 || frames > kQvNetControlsLagMax) return kQvNetErrGeneric;
    Service& s = Sync();
    const std::int32_t growth = (frames - qv_Net_StoreControlsLag(frames)) * kQvHumanInputFrameMs;
    s.timeBase = qv_NetTime_Add(s.timeBase, growth);
    if (growth > 0) {
        s.previousOffset = s.offset;
        s.offset = qv_NetTime_Sub(s.offset, growth);
    }
    return 0;
}

void qv_NetSync_SetFrameOffset(std::int32_t frames) {
    Service& s = Sync();
    const auto ms = static_cast<std::int32_t>(std::lround(static_cast<float>(frames) * kFramePeriodMs));
    const std::int32_t change = ms - s.frameOffsetMs;
    s.frameOffsetMs = ms;
    s.timeBase += change;
    if (change > 0) {
        s.previousOffset = s.offset;
        s.offset -= change;
    }
}

std::int32_t qv_NetSync_GetLostTime() { return Sync().lostTotal; }
std::int32_t qv_NetSync_GetClockOffset() { return Sync().offset; }
std::int32_t qv_NetSync_GetNetworkTime() { return qv_NetTime_Add(qv_Time_GetGameTimeMs(), Sync().offset); }

void qv_NetSync_CheckPeriods() {
    Service& s = Sync();
    if (!s.made || !InSession()) return;
    s.havePeriodCheck = true;
    s.lastPeriodCheckMs = qv_Time_GetRealTimeMs();
    const std::int32_t now = qv_NetSync_GetNetworkTime();
    const bool host = qv_DataDist_IsHost();
    const bool everyMember = qv_DataDist_GetRelayTopology() == 1;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        Slot* slot = SlotOf(m->id);
        if (!slot || (m->flags & kQvNetMemberLocal)) continue;
        slot->due = false;
        const bool isHost = (m->flags & kQvNetMemberHost) != 0;
        if (!everyMember && !host && !isHost) continue;
        const std::int32_t period = kQvNetSyncDefaultPeriodMs;
        const std::int32_t phase = (m->id % 2 == 0) ? kQvNetSyncDefaultPeriodMs / 2 : 0;
        const std::int32_t since = now - slot->lastDueMs;
        if (slot->haveDue && since < period - kPeriodSlackMs && since >= -period) continue;
        const std::int32_t whole = (now - phase) >= 0 ? (now - phase) / period : -((phase - now + period - 1) / period);
        slot->lastDueMs = phase + period * whole;
        slot->haveDue = true;
        slot->due = true;
        if (host || isHost) qv_NetSync_SendTimesync(m);
    }
}

bool qv_NetSync_IsDue(int memberId) {
    const Slot* slot = SlotOf(memberId);
    return slot && slot->due;
}

float qv_NetSync_GetSmoothedDelay(int memberId) {
    const Slot* slot = SlotOf(memberId);
    return slot ? slot->smoothed : 0.0f;
}

int qv_NetSync_GetWeight(int memberId) {
    const Slot* slot = SlotOf(memberId);
    return slot ? slot->weight : 0;
}

float qv_NetSync_GetMeanDelay() { return Sync().mean; }
int qv_NetSync_GetRestartCount() { return Sync().restarts; }
int qv_NetSync_GetCorrectionCount() { return Sync().corrections; }

void qv_NetSync_SetGameStart(std::int32_t startMs) {
    Service& s = Sync();
    if (!qv_DataDist_IsHost()) return;
    s.startPending = true;
    s.startMs = startMs;
    for (Slot& slot : s.slots) slot.startSynchronised = false;
}

bool qv_NetSync_IsGameStartPending() { return Sync().startPending; }

bool qv_NetSync_IsStartSynchronised(int memberId) {
    const Slot* slot = SlotOf(memberId);
    return slot && slot->startSynchronised;
}

bool qv_NetSync_GetKnownGameStart(std::int32_t* startMs) {
    const Service& s = Sync();
    if (!s.haveKnownStart) return false;
    if (startMs) *startMs = s.knownStartMs;
    return true;
}

bool qv_NetSync_IsLagging() {
    const qvNetMember* host = qv_DataDist_GetHostMember();
    return host && qv_NetSync_GetSmoothedDelay(host->id) > kLagLimitMs;
}
