#include "engine/netsync/qv_NetControls.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetworkHumanInput.h"
#include "engine/netsync/qv_DynNetworkHumanInput.h"
#include "engine/netsync/qv_NetPositionCheck.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/netsync/qv_NetSyncFixes.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// The service's type positions.
constexpr int kControlsType = 5;
constexpr int kRequestType = 10;
constexpr int kPatchType = 11;
constexpr int kOverrideType = 12;

constexpr int kBodyAt = 4;             // variable-size bodies follow the type word and size field
constexpr int kControlsHeader = 3;     // time and frame count
constexpr int kRequestSize = 8;
constexpr int kMembers = 32;

struct MemberTimes {
    std::int32_t lastSent = 0;        // the frame time last sent to it
    std::int32_t lastControls = 0;    // the latest controls time it sent
    std::int32_t earliestPending = 0; // the first frame of its latest controls
    int outstandingOverrides = 0;
};

struct Controls {
    std::array<MemberTimes, kMembers> members{};
};

Controls& State() {
    static Controls controls;
    return controls;
}

MemberTimes* TimesOf(int id) { return id >= 0 && id < kMembers ? &State().members[static_cast<std::size_t>(id)] : nullptr; }

void PutWordS32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
std::int32_t GetWordS32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

bool SentByHost(const qvNetDelivery* d) { return d->member && d->member == qv_DataDist_GetHostMember(); }
bool SentByRemote(const qvNetDelivery* d) { return d->member && !(d->member->flags & kQvNetMemberLocal); }

int ControlsReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    if (!qv_NetSync_IsSyncEnabled()) return 0;
    if (!SentByRemote(d) || d->size < kBodyAt + kControlsHeader) return 0;
    MemberTimes* times = TimesOf(d->member->id);
    if (!times) return 0;
    const std::uint8_t* body = d->header + kBodyAt;
    const std::int32_t time =
        qv_NetControls_WidenTime(static_cast<std::uint16_t>(body[0] | body[1] << 8), qv_NetSync_GetNetworkTime());
    times->lastControls = std::max(times->lastControls, time);
    // Raised only: controls that arrive late never move it back.
    times->earliestPending = std::max(times->earliestPending, time - body[2] * kQvHumanInputFrameMs);
    const int streamBytes = d->size - kBodyAt - kControlsHeader;
    if (streamBytes <= 0) return 0;
    qvBitStream reader;
    qv_BitStream_Init(&reader, d->header + kBodyAt + kControlsHeader, static_cast<std::uint32_t>(streamBytes));
    qv_NetInputSync_ReadStates(qv_NetInputSync_Get(), &reader, time, d->member->id, SentByHost(d));
    return 0;
}

// The host answers with up to 32 frames from the time (just the slot byte when nothing is recorded).
int RequestReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    if (!qv_NetSync_IsSyncEnabled()) return 0;
    if (!SentByRemote(d) || d->size < kRequestSize || !qv_DataDist_IsHost()) return 0;
    const std::uint8_t slot = d->header[3];
    const std::int32_t from = GetWordS32(d->header + 4);
    std::array<std::uint8_t, kQvNetControlsPatchBytes> bytes{};
    qvBitStream writer;
    qv_BitStream_Init(&writer, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    qv_NetInputSync_WriteRequested(qv_NetInputSync_Get(), slot, from, kQvNetControlsPatchFrames, &writer, false);
    std::uint32_t used = writer.overflow ? 0 : qv_BitStream_BytesUsed(&writer);
    if (used == 0) {
        bytes[0] = slot;
        used = 1;
    }
    std::uint8_t* body = qv_NetSync_ReserveMemberBody(kPatchType, d->member, static_cast<int>(used));
    if (body) std::memcpy(body, bytes.data(), used);
    return 0;
}

int PatchReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    if (!qv_NetSync_IsSyncEnabled()) return 0;
    if (!SentByHost(d) || d->size <= kBodyAt) return 0;
    qvBitStream reader;
    qv_BitStream_Init(&reader, d->header + kBodyAt, static_cast<std::uint32_t>(d->size - kBodyAt));
    qv_NetInputSync_ReadSingle(qv_NetInputSync_Get(), &reader);
    return 0;
}

int OverrideReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    if (!qv_NetSync_IsSyncEnabled()) return 0;
    if (!SentByHost(d) || d->size <= kBodyAt) return 0;
    qvBitStream reader;
    qv_BitStream_Init(&reader, d->header + kBodyAt, static_cast<std::uint32_t>(d->size - kBodyAt));
    qv_NetInputSync_ReadSingleFlagged(qv_NetInputSync_Get(), &reader);
    return 0;
}

// The link of every human input: requests to the host, overrides (host only) to the members.
class SessionLink : public QV::IDynHumanInputLink {
public:
    bool IsHost() const override { return qv_DataDist_IsHost(); }
    void RequestFrames(QV::IDynNetworkHumanInput* input, std::int32_t from) override {
        // One request per stream until the host's patch answers it.
        qv_NetInputSync_SendOnce(qv_NetInputSync_Get(), input, from, qv_NetSync_RequestInput);
    }
    void ReportOverride(QV::IDynNetworkHumanInput* input, std::int32_t from, std::int32_t to) override {
        const std::int32_t slot = qv_NetInputSync_FindId(qv_NetInputSync_Get(), input);
        if (slot >= 0 && qv_DataDist_IsHost()) qv_NetSync_SendOverride(slot, from, to);
    }
    // A frame's input drives the step of the frame's own time, so the world goes back to the step before
    // it and runs that frame's step again with the input it now has.
    void MarkChangedFrame(std::int32_t t) override { qv_NetSync_MarkFixTime(t - kQvHumanInputFrameMs); }
};

bool SessionRunning() { return qv_DataDist_GetState() == kQvNetStateInSession; }

}  // namespace

void qv_NetControls_Install() {
    const struct {
        int position;
        qvNetReceiveHandler handler;
    } rows[] = {{kControlsType, ControlsReceived},
                {kRequestType, RequestReceived},
                {kPatchType, PatchReceived},
                {kOverrideType, OverrideReceived}};
    for (const auto& row : rows) {
        const int number = qv_NetSync_TypeNumber(row.position);
        if (number >= 0) qv_NetMessage_SetHandler(static_cast<std::uint16_t>(number), row.handler);
    }
}

void qv_NetControls_Reset() { State() = Controls{}; }

QV::IDynHumanInputLink* qv_NetControls_GetLink() {
    static SessionLink link;
    return &link;
}

std::int32_t qv_NetControls_WidenTime(std::uint16_t field, std::int32_t estimate) {
    return qv_DynEvents_SenderTime(static_cast<std::int16_t>(field), estimate);
}

int qv_NetSync_SendControls(std::int32_t frameTime) {
    if (!SessionRunning()) return 0;
    int sent = 0;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        // A member that timed out is lost to the session: nothing more goes to it.
        if (m->flags & (kQvNetMemberLocal | kQvNetMemberLeaving | kQvNetMemberTimedOut)) continue;
        if (!qv_NetSync_IsDue(m->id)) continue;
        MemberTimes* times = TimesOf(m->id);
        if (!times) continue;
        std::array<std::uint8_t, kQvNetControlsStreamBytes> bytes{};
        qvBitStream writer;
        qv_BitStream_Init(&writer, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        std::vector<std::int32_t> written;
        const std::uint32_t used = qv_NetInputSync_WriteStates(qv_NetInputSync_Get(), m->id, &writer, frameTime, &written);
        if (used == 0 || writer.overflow) continue;
        std::uint8_t* body = qv_NetSync_ReserveMemberBody(kControlsType, m, static_cast<int>(kControlsHeader + used));
        if (!body) continue;
        const std::int32_t frames = times->lastSent != 0 ? (frameTime - times->lastSent) / kQvHumanInputFrameMs : 0;
        body[0] = static_cast<std::uint8_t>(frameTime);
        body[1] = static_cast<std::uint8_t>(frameTime >> 8);
        body[2] = static_cast<std::uint8_t>(std::clamp(frames, 0, 255));
        std::memcpy(body + kControlsHeader, bytes.data(), used);
        times->lastSent = frameTime;
        for (const std::int32_t id : written) {
            qv_NetInputSync_NoteSent(qv_NetInputSync_Get(), qv_NetInputSync_FindInput(qv_NetInputSync_Get(), id), frameTime);
        }
        ++sent;
        // A client's check of its settled step goes with its controls to the host.
        if (m == qv_DataDist_GetHostMember() && !qv_DataDist_IsHost()) qv_NetSync_SendPositionCheck();
    }
    // The host then answers the members' requests for objects' states.
    // left out(netsync): the pending global-object fix sent to the first member that needs one; no game
    // object is made a global one, so none is registered and none is pending.
    if (qv_DataDist_IsHost()) qv_NetSync_ProcessFixQueue();
    return sent;
}

int qv_NetSync_RequestInput(int slot, std::int32_t time) {
    qvNetMember* host = qv_DataDist_GetHostMember();
    const int number = qv_NetSync_TypeNumber(kRequestType);
    if (!host || number < 0 || slot < 0 || slot > 255) return kQvNetErrWrongState;
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(number);
    request.mode = kQvNetModeMember;
    request.target = host;
    if (const int r = qv_NetMessage_Reserve(&request); r != 0) return r;
    request.header[2] = 0;
    request.header[3] = static_cast<std::uint8_t>(slot);
    PutWordS32(request.header + 4, time);
    return 0;
}

// left out(netsync): a member's unasked patch of its own frames to the host. Nothing would send one: the
// host decides every gap in a member's stream itself (filled and confirmed at once, then sent to all as an
// override), so the host never waits for frames a member could patch; patches go out only as the host's
// answers to requests.
int qv_NetSync_SendOverride(int slot, std::int32_t from, std::int32_t to) {
    if (!qv_DataDist_IsHost() || to < from) return kQvNetErrWrongState;
    std::array<std::uint8_t, kQvNetControlsPatchBytes> bytes{};
    qvBitStream writer;
    qv_BitStream_Init(&writer, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const std::int64_t frames = (static_cast<std::int64_t>(to) - from) / kQvHumanInputFrameMs + 1;
    const int count = static_cast<int>(std::min<std::int64_t>(frames, kQvHumanInputFullBlockMax));
    if (qv_NetInputSync_WriteRequested(qv_NetInputSync_Get(), slot, from, count, &writer, true) != kQvNetInputNotFound ||
        writer.overflow) {
        return kQvNetErrGeneric;
    }
    const std::uint32_t used = qv_BitStream_BytesUsed(&writer);
    int sent = 0;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (m->flags & (kQvNetMemberLocal | kQvNetMemberHost | kQvNetMemberLeaving)) continue;
        std::uint8_t* body = qv_NetSync_ReserveMemberBody(kOverrideType, m, static_cast<int>(used));
        if (!body) continue;
        std::memcpy(body, bytes.data(), used);
        if (MemberTimes* times = TimesOf(m->id)) ++times->outstandingOverrides;
        ++sent;
    }
    return sent > 0 ? 0 : kQvNetErrGeneric;
}

std::int32_t qv_NetControls_GetLastControlsTime(int memberId) {
    const MemberTimes* t = TimesOf(memberId);
    return t ? t->lastControls : 0;
}

std::int32_t qv_NetControls_GetEarliestPendingTime(int memberId) {
    const MemberTimes* t = TimesOf(memberId);
    return t ? t->earliestPending : 0;
}

int qv_NetControls_GetOutstandingOverrides(int memberId) {
    const MemberTimes* t = TimesOf(memberId);
    return t ? t->outstandingOverrides : 0;
}
