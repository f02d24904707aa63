/*
 * Replaces a session's host through a state machine that each machine runs for itself. The
 * per-frame update first pumps the network, so message handlers may change the state, and then
 * acts on the state that results. Arbitration records the old host, the owner source names the new
 * one, and that machine becomes host while the others wait for its notice. Each machine writes its
 * state into its own member record and broadcasts it; the waits read the states reported by the
 * other members. The message types must be registered before anything can be sent.
 */
#include "engine/network/qv_Migration.h"

#include "engine/network/qv_DataBlock.h"
#include "engine/network/qv_DataDistState.h"
#include "engine/network/qv_LocalTransportSlots.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetNotify.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimeHelpers.h"

#include <cstring>

namespace {

// The same ten seconds in two units: elapsed adds up frame times in seconds, the other limits
// compare millisecond stamps.
constexpr float kLimitSeconds = 10.0f;
constexpr std::int32_t kLimitMs = 10000;
constexpr std::int32_t kUnstartedHostSilenceMs = 20000;  // a host that never began, after 10 s of migration
constexpr std::int32_t kMigrantSilenceMs = 25000;        // members the new host gives up on while waiting
constexpr std::int32_t kHeartBeatMs = 200;
// Four header bytes and the 16-bit state; the notice below is 4 + 60 = 64 bytes.
constexpr int kStateChangeSize = 6;
constexpr int kNotifySize = 4 + kQvMigrationNotifyBodyBytes;
constexpr int kLeaveTurns = 1000;  // a leave that never finishes cannot hold the frame for ever
constexpr std::uint32_t kOptionBit15 = 0x8000;

// Indexes the numbers array and the rows in qv_Migration_RegisterMessages, so the three must keep
// the same order.
enum Position { kInitiate, kFailed, kNotify, kCompleted, kStateChange, kHeartBeat, kTypes };

struct Migration {
    int state = kQvMigrationNone;
    int migratingHostId = -1;
    // One bit for each member id replaced as host, id 3 giving 0x8; the bits add up over
    // migrations until cleared.
    std::uint32_t failedHostMask = 0;
    std::uint32_t flags = 0;
    float elapsed = 0;
    // Clock stamp from which the ten-second limits of states 2 and 4 are measured.
    std::int32_t stateMs = 0;
    // Start of a client's ten-second wait for the new host, stamped on entering state 6 and again
    // on the step from 3 to 11.
    std::int32_t hostContactMs = 0;
    std::int32_t lastHeartBeatMs = 0;
    // False until something was sent, so that the first heartbeat is not measured against the zero
    // in lastHeartBeatMs.
    bool haveHeartBeat = false;
    bool registered = false;
    // Each entry needs its own -1: one left out would start at 0, which Reserve takes for a
    // registered type.
    int numbers[kTypes] = {-1, -1, -1, -1, -1, -1};
    QV::INetMigrationOwnerSource* owner = nullptr;
    qvMigrationHostAcceptHook accept = nullptr;
};

Migration& M() {
    static Migration m;
    return m;
}

std::int32_t Now() { return qv_Time_GetRealTimeMs(); }

// A member flagged as leaving can still be in the list; the searches, waits and sends here skip
// it.
bool Present(const qvNetMember* m) { return !(m->flags & kQvNetMemberLeaving); }

qvNetMember* LocalMember() {
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
        if (Present(m) && (m->flags & kQvNetMemberLocal)) return m;
    return nullptr;
}

// The session host's member, this machine's included.
qvNetMember* HostMember() {
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
        if (Present(m) && (m->flags & kQvNetMemberHost)) return m;
    return nullptr;
}

// False on the host itself, so a host does not act on its own broadcasts, and false for a sender
// without a member.
bool FromHost(const qvNetDelivery* d) {
    const qvNetMember* host = HostMember();
    return d->member && host && d->member == host && !(host->flags & kQvNetMemberLocal);
}

// Every other member present reports that state.
bool OthersReport(int state) {
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (!Present(m) || (m->flags & kQvNetMemberLocal)) continue;
        if (m->migrationState != state) return false;
    }
    // With no other member present the answer is true, so a host left alone does not wait for
    // anyone.
    return true;
}

// Queues one message and returns its header for the caller to fill, or null with the reason in
// error. A negative size leaves the size out of the request, as is done for types registered with
// size 4; types registered with size 0 are sent with an explicit one.
std::uint8_t* Reserve(Position p, std::uint8_t mode, const qvNetAddress* to, int size, int* error = nullptr) {
    QV_ASSERT_MSG(p >= 0 && p < kTypes, "one of the migration message types");
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(M().numbers[p]);
    request.mode = mode;
    if (to) request.address = *to;
    if (size >= 0) {
        request.requestFlags = kQvNetReqSize;
        request.size = static_cast<std::uint32_t>(size);
    }
    // Tested before the call because an unregistered -1 has become type 65535 in the cast above.
    const int r = M().numbers[p] < 0 ? kQvNetErrUnknownType : qv_NetMessage_Reserve(&request);
    if (error) *error = r;
    return r == 0 ? request.header : nullptr;
}

}  // namespace

void qv_Migration_SendHeartBeat() {
    Migration& s = M();
    const std::int32_t now = Now();
    if (s.haveHeartBeat && now - s.lastHeartBeatMs < kHeartBeatMs) return;
    // The stamp is set only after a successful reservation, so a failed one is tried again on the
    // next call. With the last heartbeat at 5000, a call at 5150 returns early and one at 5200
    // sends.
    if (Reserve(kHeartBeat, kQvNetModeAll, nullptr, -1)) {
        s.lastHeartBeatMs = now;
        s.haveHeartBeat = true;
    }
}

namespace {

// Sends before it receives. The receive pass can run the handlers below, so callers must expect a
// different state afterwards.
void Pump() {
    qv_DataDist_Flush(kQvNetFlushEverything);
    qv_DataDist_Receive();
}

void PostStarted() {
    M().elapsed = 0;
    if (qv_NetNotify_MigrationStarted() == 0) qv_DataDist_Flush(kQvNetFlushEverything);
}

void PostEnded() {
    if (qv_NetNotify_MigrationEnded() == 0) Pump();
}

}  // namespace

void qv_Migration_Arbitrate() {
    Migration& s = M();
    const qvNetMember* host = HostMember();
    // Set before the candidates are counted, because during an active migration the count leaves
    // out the member with this id.
    s.migratingHostId = host ? host->id : -1;
    if (!qv_Migration_IsAllowed(qv_Migration_CountCandidates(false))) {
        qv_Migration_SetState(kQvMigrationError);
        return;
    }
    // Starts the ten seconds that ChooseNewHost allows for an owner change.
    s.stateMs = Now();
    qv_Migration_SetState(kQvMigrationStartMigrating);
}

namespace {

// Players of the host member become host-owned; players without a member get the host member.
void HostChangeForPlayers(qvNetMember* host) {
    void* it = nullptr;
    for (qv_NetPlayerIterator_First(&it); it; qv_NetPlayerIterator_Next(&it)) {
        auto* player = static_cast<QV::NetworkPlayer*>(it);
        if (!player->owner) {
            player->owner = host;
            player->ownerMemberId = host ? host->id : 0;
        } else if (player->owner == host && !player->IsOrphan()) {
            player->flags |= kQvPlayerHostOwned;
        }
    }
}

void CopyHostDescription(const qvNetMember* host) {
    QV::NetworkSession* session = qv_DataDist_GetSession();
    if (!session || !host) return;
    // Keeps the copy in bounds: the build stops if the two sizes ever differ.
    static_assert(sizeof host->desc == QV::NetworkSession::kHostDescriptionBytes);
    std::memcpy(session->hostDescription, &host->desc, sizeof host->desc);
}

// Turns this machine into the host after ChooseNewHost has flagged its member. State 3 is reported
// first, and the next update moves on from there to 4.
void BecomeHost() {
    Migration& s = M();
    qv_Migration_SetState(kQvMigrationMigrating);
    qvNetMember* self = LocalMember();
    if (!self) {
        qv_Migration_SetState(kQvMigrationError);
        return;
    }
    qv_DataDist_State().options |= kQvNetOptionHost;
    qv_LocalTransport_SetHost(true);
    // The old host can still be in the list, since ChooseNewHost removes it afterwards, so its id
    // is left out here. Ids 0, 1 and 3 with 0 migrating give binary 1010, and each present member
    // gets that same mask.
    std::uint32_t mask = 0;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
        if (Present(m) && m->id < 32 && m->id != s.migratingHostId) mask |= 1u << m->id;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (!Present(m)) continue;
        m->silenceMs = 0;
        m->knownMask = mask;
    }
    // The hook runs last, with the host option and the masks already set. A refusal replaces state
    // 3 with 8, and a successful leave in Fail clears the option again.
    if (s.accept && !s.accept(self, nullptr)) qv_Migration_SetState(kQvMigrationError);
}

// Runs in each update of state 2 until the owner source reports a change or ten seconds pass. The
// limit is tested first, so a change that comes later is left untaken.
void ChooseNewHost() {
    Migration& s = M();
    if (Now() - s.stateMs > kLimitMs) {
        qv_Migration_SetState(kQvMigrationError);
        return;
    }
    // Asking takes the change, so the steps below run once per change and not in each frame.
    if (!s.owner || !s.owner->TakeOwnerChange()) return;
    // Ids beyond the mask's 32 bits (or none at all) have no bit to set.
    if (s.migratingHostId >= 0 && s.migratingHostId < 32) s.failedHostMask |= 1u << s.migratingHostId;
    const std::uint64_t ownerId = s.owner->CurrentOwnerId();
    qvNetMember* chosen = nullptr;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m && !chosen; m = qv_DataDist_NextMember(m))
        if (Present(m) && qv_Migration_MemberUserId(*m) == ownerId) chosen = m;
    // An owner who is not a present member of the session cannot become host, which ends the
    // attempt.
    if (!chosen) {
        qv_Migration_SetState(kQvMigrationError);
        return;
    }
    // Remembered before the flags are cleared, since HostMember finds the old host by its flag.
    qvNetMember* previous = HostMember();
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) m->flags &= ~kQvNetMemberHost;
    chosen->flags |= kQvNetMemberHost;
    if (QV::NetworkSession* session = qv_DataDist_GetSession()) session->address = chosen->address;
    if (chosen->flags & kQvNetMemberLocal) {
        BecomeHost();
    } else {
        qv_Migration_SetState(kQvMigrationWaitingForHost);
        s.hostContactMs = Now();
    }
    // Only a host announces a departure; a client settles the old host's players and record locally.
    if (previous && previous != chosen && !(previous->flags & kQvNetMemberLocal))
        qv_NetNal_RemoveMember(previous, qv_DataDist_IsHost());
}

// Sends each client a notice with a zeroed 60-byte body, which is what that client's accept hook
// gets to see. The first failed reservation ends the round and the migration goes to state 8.
void NotifyClients() {
    qv_NetTrace("Host migration _NotifyClient\n");
    bool failed = false;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (!Present(m) || (m->flags & kQvNetMemberLocal)) continue;
        std::uint8_t* message = Reserve(kNotify, kQvNetModeAddress, &m->address, kNotifySize);
        if (!message) {
            failed = true;
            break;
        }
        std::memset(message + 4, 0, kQvMigrationNotifyBodyBytes);
        qv_NetTrace("Host migration _NotifyClient message sent\n");
    }
    if (!failed) qv_DataDist_Flush(kQvNetFlushEverything);
    qv_Migration_SetState(failed ? kQvMigrationError : kQvMigrationWaitingForMigrants);
    M().stateMs = Now();
}

// Watches the new host from a client, in state 6 until its notice arrives and in state 11 until
// the completion message does.
void WaitOnHost() {
    Migration& s = M();
    const qvNetMember* host = HostMember();
    if (!host) {
        qv_Migration_SetState(kQvMigrationError);
        return;
    }
    // This heartbeat goes out even in a frame that gives the host up below. Once it is sent, the
    // later call returns early because 200 ms have not passed.
    if (s.state == kQvMigrationWaitingForHost && host->migrationState == kQvMigrationHostNotifying &&
        host->silenceMs < kLimitMs) {
        qv_Migration_SendHeartBeat();
    }
    // One of three is enough: more than ten seconds since the contact stamp, a host marked gone,
    // or a host still in state 0 and silent for over 20 s once the migration has run over 10 s. In
    // that last case a silence of 15 s is not yet enough.
    const bool unresponsive =
        Now() - s.hostContactMs > kLimitMs || (host->flags & kQvNetMemberGone) ||
        (s.elapsed > kLimitSeconds && host->migrationState == kQvMigrationNone && host->silenceMs > kUnstartedHostSilenceMs);
    if (unresponsive) {
        qv_Migration_SetState(kQvMigrationHostUnresponsive);
        s.stateMs = Now();
        return;
    }
    qv_Migration_SendHeartBeat();
}

// Ends a failed migration by leaving the session. A host first queues the failure message, on
// which its clients arbitrate again. The final state is assigned directly, so it is not broadcast
// after the leave. If the leave does not end with 0, the state is not put back to 0 and the error
// goes to the caller of the update.
int Fail() {
    Migration& s = M();
    const bool host = qv_DataDist_IsHost();
    if (host) Reserve(kFailed, kQvNetModeAll, nullptr, 4);
    qv_Migration_SetState(kQvMigrationFailed);
    s.migratingHostId = -1;
    PostEnded();
    if (host) {
        // The leave below tells every member the session is lost (a failed migration starts no other).
        qv_DataDist_Flush(kQvNetFlushEverything);
    }
    int result = 0;
    for (int turn = 0; turn < kLeaveTurns; ++turn) {
        result = qv_DataDist_LeaveStep();
        // Only a leave still in progress keeps the loop turning; success and other errors both end
        // it.
        if (result != kQvNetErrLeaveInProgress) break;
        Pump();
    }
    if (result == 0) {
        qv_DataDist_State().options &= ~kQvNetOptionHost;
        // Cleared a second time because a handler run by the pumps above may have arbitrated and
        // set it again.
        s.migratingHostId = -1;
        s.state = kQvMigrationNone;
    }
    return result;
}

// Traces the first member not yet in state 9 and, once ten seconds have passed since the stamp,
// each present member but the host. It then goes to state 10 whatever they report, so the next
// update arbitrates anew.
void TraceWaits() {
    Migration& s = M();
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (!Present(m) || m->migrationState == kQvMigrationHostUnresponsive || (m->flags & kQvNetMemberHost)) continue;
        qv_NetTrace("UH Waiting for member %d (s=%s) %.2f\n", m->id, qv_Migration_StateName(m->migrationState),
                    static_cast<double>(Now()) * 0.001);
        break;
    }
    if (Now() - s.stateMs > kLimitMs) {
        for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
            if (Present(m) && !(m->flags & kQvNetMemberHost))
                qv_NetTrace("Waiting for member %d (s=%s)\n", m->id, qv_Migration_StateName(m->migrationState));
    }
    qv_Migration_SetState(kQvMigrationThrowHost);
}

// Runs before PostEnded on the host and on clients, so the players and the session description are
// settled when the end is announced.
void Complete(qvNetMember* host) {
    HostChangeForPlayers(host);
    CopyHostDescription(host);
    M().migratingHostId = -1;
}

// ---- handlers ----

int InitiateReceived(qvNetDelivery* d) {
    if (!FromHost(d)) return 0;
    qv_NetTrace("_InitiateHostMigrationHandler gt=%.2f, llt=%.2f\n", static_cast<double>(qv_Time_GetGameTime()),
                static_cast<double>(qv_Time_GetRealTime()));
    // The same two steps as qv_Migration_Begin, taken here on the host's word.
    PostStarted();
    qv_Migration_SetState(kQvMigrationInitiated);
    return 0;
}

// The host that gave up is still the host member, so arbitration records it as the one to replace
// and this client looks for another owner.
int FailedReceived(qvNetDelivery* d) {
    if (!FromHost(d)) return 0;
    qv_Migration_Arbitrate();
    return 0;
}

int NotifyReceived(qvNetDelivery* d) {
    qv_NetTrace("Host migration _NotifyClientHandler\n");
    // The hook is handed the 60 bytes after the header, so a shorter message must not get that
    // far.
    if (d->size < kNotifySize) return 0;
    const qvNetMember* host = HostMember();
    if (host) {
        if (d->member != host || (host->flags & kQvNetMemberLocal)) return 0;
        // Without a hook each host is accepted. A client stays in state 3 only until the switch in
        // the update takes it to 11.
        const bool accepted = !M().accept || M().accept(host, d->header + 4);
        qv_Migration_SetState(accepted ? kQvMigrationMigrating : kQvMigrationError);
        return 0;
    }
    // Reached only when no host member is known; a message without a sender member then counts as
    // a lost host.
    if (!d->member) qv_Migration_SetState(kQvMigrationHostUnresponsive);
    return 0;
}

int CompletedReceived(qvNetDelivery* d) {
    if (!FromHost(d)) return 0;
    Migration& s = M();
    // A client must have accepted the notice before it can finish; a completion that arrives in
    // state 6, for example, is an error.
    if (s.state != kQvMigrationFinished && s.state != kQvMigrationSuccessful) {
        qv_Migration_SetState(kQvMigrationError);
        return 0;
    }
    qv_Migration_SetState(kQvMigrationSuccessful);
    Complete(HostMember());
    PostEnded();
    s.elapsed = 0;
    return 0;
}

int StateChangeReceived(qvNetDelivery* d) {
    if (!d->member || d->size < kStateChangeSize) return 0;
    // Low byte first, as qv_Migration_SetState writes it: 0B 00 is 11. Values from 14 up are
    // stored as 14, which none of the waits accept and which still has a name for the traces.
    const int reported = d->header[4] | (d->header[5] << 8);
    d->member->migrationState = static_cast<std::uint16_t>(reported < kQvMigrationStateCount ? reported : kQvMigrationStateCount);
    qv_NetTrace("State Change message Recieved member %d is %s\n", d->member->id,
                qv_Migration_StateName(d->member->migrationState));
    return 0;
}

int HeartBeatReceived(qvNetDelivery*) { return 0; }

}  // namespace

int qv_Migration_RegisterMessages() {
    Migration& s = M();
    if (s.registered) return 0;
    struct Row {
        const char* name;
        std::uint16_t flags;
        std::uint16_t size;
        qvNetReceiveHandler receive;
    };
    static constexpr Row kRows[kTypes] = {
        {"InitiateHostArbitration", 0x0009, 4, InitiateReceived},
        {"MigrationFailed", 0x0001, 0, FailedReceived},
        {"NotifyClient", 0x0001, 0, NotifyReceived},
        {"Migration Completed", 0x0009, 4, CompletedReceived},
        {"Migration State Change Message", 0x0201, 0, StateChangeReceived},
        {"Migration HeartBeat Message", 0x0008, 4, HeartBeatReceived},
    };
    for (int i = 0; i < kTypes; ++i) {
        qvNetMessageTypeDesc desc;
        desc.name = kRows[i].name;
        desc.flags = kRows[i].flags;
        desc.size = kRows[i].size;
        desc.receive = kRows[i].receive;
        if (qv_NetMessage_RegisterType(&desc) != 0) return kQvNetErrUnknownType;
        s.numbers[i] = desc.id;
    }
    // Set only after all six types have their numbers; a failure above returns with it still
    // false.
    s.registered = true;
    return 0;
}

bool qv_Migration_IsRegistered() { return M().registered; }

int qv_Migration_TypeNumber(int position) {
    return position >= 0 && position < kTypes ? M().numbers[position] : -1;
}

int qv_Migration_SendInitiate() {
    int first = 0;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (!Present(m) || (m->flags & kQvNetMemberLocal)) continue;
        int error = 0;
        // The loop goes on after a failure so that the remaining members still get the message;
        // only the first error is kept.
        if (!Reserve(kInitiate, kQvNetModeAddress, &m->address, -1, &error) && first == 0) first = error;
    }
    return first;
}

void qv_Migration_Begin() {
    PostStarted();
    qv_Migration_SetState(kQvMigrationInitiated);
}

// State changes go through here, except for the two resets and the end of Fail. The state is
// stored first, so it holds outside a session too, where nothing is sent. In a session without a
// local member the requested state is replaced with 8. A failed send returns its error but the new
// state stays.
int qv_Migration_SetState(int state) {
    Migration& s = M();
    if (state == kQvMigrationError) qv_NetTrace("Error in migration occured - SetMigrationState triggered\n");
    s.state = state;
    qv_NetTrace("Migration state %s %s\n", qv_Time_LocalDateTimeText(), qv_Migration_StateName(state));
    if (qv_DataDist_GetState() != kQvNetStateInSession) return 0;
    qvNetMember* self = LocalMember();
    if (self) self->migrationState = static_cast<std::uint16_t>(state);
    else s.state = kQvMigrationError;
    if (!self) {
        qv_NetTrace("_SendStateChangeMessage - FAILED (MEMBER)\n");
        return 0;
    }
    int error = 0;
    std::uint8_t* message = Reserve(kStateChange, kQvNetModeAll, nullptr, kStateChangeSize, &error);
    if (!message) {
        qv_NetTrace("_SendStateChangeMessage - FAILED (CREATION)\n");
        return error;
    }
    message[4] = static_cast<std::uint8_t>(self->migrationState);
    message[5] = static_cast<std::uint8_t>(self->migrationState >> 8);
    // The state message counts as a heartbeat, so the next one is due 200 ms from now.
    s.lastHeartBeatMs = Now();
    s.haveHeartBeat = true;
    qv_NetTrace("_SendStateChangeMessage - SUCCEDED (%s)\n", qv_Migration_StateName(state));
    return 0;
}

int qv_Migration_Update() {
    Migration& s = M();
    s.elapsed += qv_Time_GetFrameDelta();
    Pump();
    // Read before the switch, so a machine that ChooseNewHost makes host in this step takes the
    // host branches from the next update on.
    const bool host = qv_DataDist_IsHost();
    switch (s.state) {
        case kQvMigrationInitiated:
        case kQvMigrationThrowHost: qv_Migration_Arbitrate(); break;
        case kQvMigrationStartMigrating: ChooseNewHost(); break;
        // The new host gets here from BecomeHost and goes to 4; a client gets here from an
        // accepted notice and goes to 11. Each stamps the clock that its next wait is measured
        // from.
        case kQvMigrationMigrating: {
            const int target = host ? kQvMigrationHostNotifying : kQvMigrationFinished;
            if (s.state != target) {
                qv_Migration_SetState(target);
                if (host) s.stateMs = Now();
                else s.hostContactMs = Now();
            }
            break;
        }
        case kQvMigrationHostNotifying:
            // A member that never reaches state 6 delays the notice by about ten seconds: one
            // still reporting 2 after 10001 ms no longer holds it back.
            if (OthersReport(kQvMigrationWaitingForHost) || Now() - s.stateMs > kLimitMs) NotifyClients();
            else qv_Migration_SendHeartBeat();
            break;
        case kQvMigrationWaitingForHost: WaitOnHost(); break;
        case kQvMigrationWaitingForMigrants:
            // OthersReport skips members marked as leaving, so one on its way out does not hold
            // the host in state 7.
            if (!qv_DataDist_CheckTimeouts(kMigrantSilenceMs) && OthersReport(kQvMigrationFinished)) {
                qv_NetTrace("Host Migration Synced up\n");
                qv_Migration_SetState(kQvMigrationFinished);
            }
            break;
        case kQvMigrationError: return Fail();
        case kQvMigrationHostUnresponsive: TraceWaits(); break;
        case kQvMigrationFinished:
            if (!host) {
                WaitOnHost();
                break;
            }
            // The host finishes first: it takes 12, settles the players, then queues the
            // completion that moves the clients from 11 to 12.
            qv_Migration_SetState(kQvMigrationSuccessful);
            Complete(LocalMember());
            Reserve(kCompleted, kQvNetModeAll, nullptr, -1);
            PostEnded();
            break;
        // States 0, 5, 12 and 13 only pump and add to the elapsed time.
        default: break;
    }
    return 0;
}

int qv_Migration_GetState() { return M().state; }

// States 8, 9 and 10 count as active, so a migration in trouble still answers with the id of the
// host being replaced.
bool qv_Migration_IsActive() {
    const int s = M().state;
    return s != kQvMigrationNone && s != kQvMigrationSuccessful && s != kQvMigrationFailed;
}

// Flags 0x06 refuse one candidate and allow two; 0x02 alone allows even none. The block test
// matters only on a host that is sending data blocks at that moment.
bool qv_Migration_IsAllowed(int candidates) {
    const std::uint32_t flags = M().flags;
    if (!(flags & kQvMigrationFlagAllowed)) return false;
    if ((flags & kQvMigrationFlagNeedOption15) && !(qv_DataDist_State().options & kOptionBit15)) return false;
    bool allowed = (flags & kQvMigrationFlagNeedTwoCandidates) ? candidates > 1 : true;
    if (allowed && qv_DataDist_IsHost() && (flags & kQvMigrationFlagNoBlocksOnHost) && qv_DataBlock_IsSending())
        allowed = false;
    return allowed;
}

int qv_Migration_CurrentHostId() {
    // The newly flagged host is not given out until the migration ends: going from host 0 to host
    // 2, the answer is 0 up to state 11 and 2 from state 12.
    if (qv_Migration_IsActive()) return M().migratingHostId;
    const qvNetMember* host = HostMember();
    return host ? host->id : -1;
}

// With host 0, this machine as 1, member 2 and a member 3 marked gone, the count is 2, or 1 with
// excludeSelf.
int qv_Migration_CountCandidates(bool excludeSelf) {
    const int hostId = qv_Migration_CurrentHostId();
    int n = 0;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (!Present(m) || (m->flags & kQvNetMemberGone)) continue;
        if (excludeSelf && (m->flags & kQvNetMemberLocal)) continue;
        if (m->id == hostId) continue;
        ++n;
    }
    return n;
}

// Forgets the host being replaced but keeps the failed-host mask; qv_Migration_ResetAll does the
// reverse. Both assign the state directly, so the other members are not told.
void qv_Migration_Reset() {
    M().migratingHostId = -1;
    M().state = kQvMigrationNone;
}

void qv_Migration_ResetAll() {
    M().state = kQvMigrationNone;
    M().failedHostMask = 0;
}

// The table is indexed by the state number, so its order must follow the constants. 14 is let
// through because it has an entry of its own.
const char* qv_Migration_StateName(int state) {
    static constexpr const char* kNames[] = {
        "QV_MSTATE_NONE", "QV_MSTATE_MIGRATION_INITIATED", "QV_MSTATE_START_MIGRATING", "QV_MSTATE_MIGRATING",
        "QV_MSTATE_HOST_NOTIFYING", "QV_MSTATE_CLIENT_NOTIFYING", "QV_MSTATE_WAITING_FOR_HOST",
        "QV_MSTATE_WATING_FOR_MIGRANTS", "QV_MSTATE_ERROR_IN_MIGRATION", "QV_MSTATE_HOST_UNRESPONSIVE",
        "QV_MSTATE_THROW_HOST", "QV_MSTATE_FINISHED", "QV_MSTATE_MIGRATION_SUCCESSFUL", "QV_MSTATE_MIGRATION_FAILED",
        "QV_MSTATE_COUNT",
    };
    if (state < 0 || state > kQvMigrationStateCount) return "MSTATE unknown";
    return kNames[state];
}

std::uint32_t qv_Migration_GetFlags() { return M().flags; }
// Adds to the bits already set: 0x02 and then 0x04 leaves 0x06. Bits go away only through
// qv_Migration_ClearFlags.
void qv_Migration_SetFlags(std::uint32_t bits) { M().flags |= bits; }
void qv_Migration_ClearFlags(std::uint32_t bits) { M().flags &= ~bits; }
std::uint32_t qv_Migration_GetFailedHostMask() { return M().failedHostMask; }
void qv_Migration_ClearFailedHostMask() { M().failedHostMask = 0; }
int qv_Migration_GetMigratingHostId() { return M().migratingHostId; }
void qv_Migration_ForgetMigratingHost() { M().migratingHostId = -1; }
void qv_Migration_StampStateTime() { M().stateMs = Now(); }
void qv_Migration_StampHostContact() { M().hostContactMs = Now(); }

// The source is borrowed, not owned: it must outlive the migrations that ask it or be replaced
// with null first.
void qv_Migration_SetOwnerSource(QV::INetMigrationOwnerSource* source) { M().owner = source; }

qvMigrationHostAcceptHook qv_Migration_GetHostAcceptHook() { return M().accept; }

// The earlier hook is returned so that a caller can put it back; null accepts each new host.
qvMigrationHostAcceptHook qv_Migration_SetHostAcceptHook(qvMigrationHostAcceptHook hook) {
    const qvMigrationHostAcceptHook previous = M().accept;
    M().accept = hook;
    return previous;
}

std::uint64_t qv_Migration_MemberUserId(const qvNetMember& member) {
    std::uint64_t id = 0;
    // Goes from byte 7 down so that byte 0 ends up lowest: 01 02 and six zeros give 0x0201, or
    // 513. ChooseNewHost compares the result with the owner's id.
    for (int i = 7; i >= 0; --i) id = (id << 8) | member.address.data[i];
    return id;
}
