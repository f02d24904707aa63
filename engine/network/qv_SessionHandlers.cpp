// The session protocol's traffic after the handshake: members learning about each other, leaving and
// being lost, players created, refused and destroyed, game periods, and the host's side of a prejoin.
//
// Every handler checks who sent it by the source address, never by a member id the message names: a
// message only the session host may send is taken only from the host's address, and a member's request
// only from that member's address. Ids from the wire are bounded before they index or shift anything.
#include "engine/network/qv_SessionHandlers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_DataDistState.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_NetNotify.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/properties/qv_NetworkProperties.h"

namespace {

// Positions in the protocol's registration order.
constexpr int kLeavePosition = 2;
constexpr int kCreatePlayerPosition = 5;
constexpr int kDestroyPlayerPosition = 6;
constexpr int kRequestPlayerPosition = 7;
constexpr int kRequestDestroyPosition = 8;
constexpr int kSessionLostPosition = 9;
constexpr int kMemberJoinedPosition = 12;
constexpr int kMemberLeftPosition = 13;
constexpr int kSessionRequestPosition = 3;
constexpr int kHeartbeatRequestPosition = 14;
constexpr int kStartGamePeriodPosition = 17;
constexpr int kEndGamePeriodPosition = 18;

// These sizes count from the start of the header, like the offsets the handlers read at. A minimum
// reaches past the last byte its handler needs: a destroy request is read up to byte 4, so 5 bytes
// will do, while the host's destroy also carries bits in byte 5 and needs 6.
constexpr int kDestroyMinBytes = 5;
constexpr int kDestroyWithBitsMinBytes = 6;
constexpr int kSessionLostMinBytes = 5;
constexpr int kMemberInfoMinBytes = 34;
// An address takes 30 bytes on the wire and a member description two of them, 60. Joined is 8
// bytes ahead of the description, 8 + 60 = 68; left is 4 + 60 = 64; member info carries a single
// address, 4 + 30 = 34.
constexpr int kMemberJoinedMinBytes = 68;
constexpr int kMemberLeftMinBytes = 64;
constexpr int kStartGamePeriodMinBytes = 8;
constexpr int kPrejoinMinBytes = 6;

constexpr std::uint8_t kDestroyTimedOut = 0x01;
constexpr std::uint8_t kDestroyKicked = 0x04;
constexpr std::uint8_t kLeftTimedOut = 0x01;
constexpr std::uint8_t kLeftReason = 0x02;
constexpr int kGameEndStop = 132;

// Join requests answered per source address and window: a legitimate joiner sends one per attempt (its
// resends are duplicates the guarantee layer drops), so a few per window never hinder it while a flood
// from one address cannot keep the host building replies.
constexpr int kJoinAttemptsPerWindow = 5;
constexpr std::int32_t kJoinAttemptWindowMs = 10000;
constexpr std::size_t kJoinAttemptAddresses = 64;

// One address's count in a fixed window. The window opens with the first attempt and does not
// slide with later ones.
struct JoinAttempts {
    qvNetAddress address;
    std::int32_t windowStartMs = 0;
    int count = 0;
};

// The protocol's own session marks (main thread).
struct NalSession {
    // Set on the host and on members when a period starts, and cleared through
    // qv_NetSession_ClearGamePeriod. qv_NalClearSessionMarks leaves it alone.
    bool gamePeriodRunning = false;
    std::vector<JoinAttempts> attempts;
    qvNetAddress pingTarget;
    bool leaving = false;  // this machine has marked itself leaving (its leave sequence pings so)
    bool sessionLost = false;       // the host said the session is over
    bool migrationPending = false;  // the host said a migration follows
};
NalSession& Nal() {
    static NalSession state;
    return state;
}

// Builds the value byte by byte, lowest first, so neither alignment nor the machine's byte order
// matters: 10 27 00 00 gives 0x2710, 10000. The bytes are widened before the shift because p[3] <<
// 24 as a plain int could run into the sign bit.
std::uint32_t ReadWord32(const std::uint8_t* p) {
    return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t ReadWord16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Keeps only the low 16 bits of v, lowest byte first: 0x1234 is written as 34 12.
void WriteWord16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void WriteWord32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Addresses and member descriptions travel field by field: kind, length, 28 address bytes.
void WriteAddress(std::uint8_t* p, const qvNetAddress& a) {
    p[0] = a.kind;
    p[1] = a.length;
    std::memcpy(p + 2, a.data, sizeof a.data);
}
qvNetAddress ReadAddress(const std::uint8_t* p) {
    qvNetAddress a;
    a.kind = p[0];
    a.length = p[1];
    std::memcpy(a.data, p + 2, sizeof a.data);
    return a;
}
// The reported address goes at offset 0 and the seen one at 30. ReadDesc must use the same two
// offsets, and so must whoever stores the 60 bytes of a player's ownerDesc.
void WriteDesc(std::uint8_t* p, const qvNetMemberDesc& d) {
    WriteAddress(p, d.reported);
    WriteAddress(p + 30, d.seenFrom);
}
qvNetMemberDesc ReadDesc(const std::uint8_t* p) {
    qvNetMemberDesc d;
    d.reported = ReadAddress(p);
    d.seenFrom = ReadAddress(p + 30);
    return d;
}
// Compares the wire form instead of the structs, so padding bytes cannot make equal descriptions
// differ. All 28 address bytes count, even those beyond the stated length, so both sides have to
// carry the same bytes there.
bool SameDesc(const qvNetMemberDesc& a, const qvNetMemberDesc& b) {
    std::uint8_t x[60];
    std::uint8_t y[60];
    WriteDesc(x, a);
    WriteDesc(y, b);
    return std::memcmp(x, y, sizeof x) == 0;
}

bool IsManager() { return qv_DataDist_IsHost(); }
bool IsRemoteMember(const qvNetMember* m) { return m && !(m->flags & kQvNetMemberLocal); }
// An id outside 0 to 31 gives 0, which avoids an undefined shift and makes setting it a no-op and
// testing it false. Bit(5) is 0x20, Bit(32) is 0. Callers also use the 0 as their range check.
std::uint32_t Bit(int id) { return id >= 0 && id < 32 ? 1u << id : 0u; }
// The host sets a member's own bit when that member's info message arrives, so this tells whether
// its description is complete enough to pass on to others.
bool KnowsItself(const qvNetMember* m) { return (m->knownMask & Bit(m->id)) != 0; }

// The member whose address sent the message (leaving members excluded), or null.
qvNetMember* Sender(const qvNetDelivery* d) { return qv_DataDist_FindMemberByAddress(&d->address); }

// The session host's record on this machine (this machine's own when it hosts).
qvNetMember* HostRecord() {
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
        if (m->flags & kQvNetMemberHost) return m;
    return nullptr;
}

// Only the session host's address may send the messages that steer a member.
bool FromHost(const qvNetDelivery* d) {
    const qvNetMember* host = HostRecord();
    // On the host the record found is its own, which is not remote, so a host refuses every
    // message that is checked this way.
    if (host) return IsRemoteMember(host) && qv_DataDist_SameAddress(&host->address, &d->address);
    // A joiner learns of the host's own record from the host: until then the session it joined names
    // the host's address.
    const QV::NetworkSession* session = qv_DataDist_GetSession();
    // Kind 0 means no address has been filled in yet, and such a session matches no sender.
    return session && session->address.kind != 0 && qv_DataDist_SameAddress(&session->address, &d->address);
}

// A member takes the host's announcements only while its session stands.
bool AcceptsAnnouncements(const qvNetDelivery* d) {
    const NalSession& n = Nal();
    // The marks last until qv_NalClearSessionMarks or a full reset, so after a migration notice
    // the host's member and player announcements are dropped. Session-lost and game period
    // messages test only FromHost and still get through.
    return !IsManager() && FromHost(d) && !n.sessionLost && !n.migrationPending && !n.leaving;
}

// Finds a member by its description, since the left and create messages name machines that way.
// Leaving records are skipped, so a machine that comes back is not taken for its old record.
qvNetMember* FindByDesc(const qvNetMemberDesc& desc) {
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
        if (!(m->flags & kQvNetMemberLeaving) && SameDesc(m->desc, desc)) return m;
    return nullptr;
}

// Reserves one message and returns its header for the caller to fill in. Null means the type has
// no number or the reservation failed, and there is then nothing to write to. A negative size
// leaves the size flag unset; 0 is a real size.
std::uint8_t* Reserve(int position, std::uint8_t mode, qvNetMember* target = nullptr,
                      const qvNetAddress* address = nullptr, int size = -1) {
    const int number = qv_NetNal_TypeNumber(position);
    if (number < 0) return nullptr;
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(number);
    request.mode = mode;
    request.target = target;
    if (address) request.address = *address;
    if (size >= 0) {
        request.requestFlags = kQvNetReqSize;
        request.size = static_cast<std::uint32_t>(size);
    }
    if (qv_NetMessage_Reserve(&request) != 0) return nullptr;
    return request.header;
}

// Leaves flags and cookie to the caller, because they differ from one receiver to the next. The
// owner description is written only when the player has an owner.
qvNalPlayerRecord RecordOf(const QV::NetworkPlayer& p) {
    qvNalPlayerRecord r;
    std::memcpy(r.name, p.name, sizeof r.name);
    r.id = p.id;
    r.userByte1 = p.userByte1;
    r.userValue1 = p.userValue1;
    r.userValue2 = p.userValue2;
    r.userByte2 = p.userByte2;
    std::memcpy(r.userData, p.userData, sizeof r.userData);
    if (p.owner) WriteDesc(r.ownerDesc, p.owner->desc);
    return r;
}

// Name, id and flags are missing here because qv_DataDist_CreatePlayer has already been given
// them. The second user byte is stored twice, once as the current value and once as the value
// received.
void FillPlayer(QV::NetworkPlayer& p, const qvNalPlayerRecord& r) {
    p.userByte1 = r.userByte1;
    p.userValue1 = r.userValue1;
    p.userValue2 = r.userValue2;
    p.requestCookie = r.cookie;
    std::memcpy(p.userData, r.userData, sizeof p.userData);
    p.userByte2 = r.userByte2;
    p.userByte2Received = r.userByte2;
}

// The flags describe the player as the receiver sees it, not as the host does. One player goes out
// as local to the member that owns it, as host-owned when the host owns it, and with neither bit
// to everyone else, who then look up the owner by its description.
void SendCreate(qvNetMember* to, const QV::NetworkPlayer& p, std::uint8_t flags, std::uint32_t cookie) {
    qvNalPlayerRecord r = RecordOf(p);
    r.flags = flags;
    r.cookie = cookie;
    if (std::uint8_t* m = Reserve(kCreatePlayerPosition, kQvNetModeMember, to)) qv_NetNal_WriteCreatePlayer(m, r);
}

// Counts by scanning all ids at the moment of the call. A leaving player no longer holds its slot,
// so a new one can be admitted before the old record is gone.
int PublicPlayers() {
    int n = 0;
    for (int id = 0; id < kQvNetMaxPlayers; ++id) {
        const QV::NetworkPlayer* p = qv_DataDist_FindPlayer(id);
        if (p && !p->IsPrivate() && !p->IsLeaving()) ++n;
    }
    return n;
}

void SendMemberJoined(qvNetMember* to, const qvNetMember& described) {
    std::uint8_t* m = Reserve(kMemberJoinedPosition, kQvNetModeMember, to);
    if (!m) return;
    // Clears everything behind the first three bytes, which belong to the reserved header, so no
    // stale bytes are sent. Then come the id at 3, the tag at 4, the flags at 6 and the
    // description at 8.
    std::memset(m + 3, 0, kMemberJoinedMinBytes - 3);
    m[3] = described.id;
    WriteWord16(m + 4, described.tag);
    // Of the member's flags only the host bit is sent; the others, such as local or leaving, are
    // true only on this machine.
    WriteWord16(m + 6, (described.flags & kQvNetMemberHost) ? kQvNetMemberHost : 0);
    WriteDesc(m + 8, described.desc);
}

}  // namespace

// ---- members ----

void qv_NetNal_PlayerOrphaned(QV::NetworkPlayer* player, std::uint32_t transferred) {
    if (!player) return;
    // Marked before the notification goes out, so whoever handles it already sees the player as an
    // orphan.
    player->flags |= kQvPlayerOrphan;
    if (transferred) {
        qv_NetNotify_PlayerTransferred(player);
    } else {
        qv_NetNotify_PlayerDestroyed(player);
    }
}

// Marks the member gone, tells the other machines if asked, then notifies this machine, first of
// each player it owned and last of the member itself. The host announces; a member acting on the
// host's word passes false, as the others hear it from the host too. The record is not freed here.
int qv_NetNal_RemoveMember(qvNetMember* member, bool announce) {
    if (!member) return kQvNetErrUnknownMember;
    member->flags |= kQvNetMemberGone;
    const qvDataDistState& s = qv_DataDist_State();
    const std::uint8_t bits = static_cast<std::uint8_t>(((member->flags & kQvNetMemberTimedOut) ? kLeftTimedOut : 0) |
                                                        (s.option22 ? kLeftReason : 0));
    if (announce) {
        for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
            if (m == member || !IsRemoteMember(m)) continue;
            // The receiver is about to forget this member. If the bit stayed, a later member given
            // the same id would count as already known there, and its players would be sent before
            // its description.
            m->knownMask &= ~Bit(member->id);
            if (std::uint8_t* out = Reserve(kMemberLeftPosition, kQvNetModeMember, m)) {
                std::memset(out + 3, 0, kMemberLeftMinBytes - 3);
                out[3] = bits;
                WriteDesc(out + 4, member->desc);
            }
        }
    }
    const std::uint8_t reason = s.option22 ? 1 : 0;
    for (int id = 0; id < kQvNetMaxPlayers; ++id) {
        const QV::NetworkPlayer* p = qv_DataDist_FindPlayer(id);
        // Players already leaving are passed over, so they are not reported as leaving a second
        // time.
        if (p && p->owner == member && !p->IsLeaving()) qv_NetNotify_PlayerLeaving(p, reason);
    }
    qv_NetNotify_MemberLeft(member);
    return 0;
}

// The message has no content to read: the source address alone decides who leaves, so one member
// cannot sign off another.
int qv_NalLeaveReceived(qvNetDelivery* d) {
    if (!IsManager()) return 0;
    qvNetMember* member = Sender(d);
    if (!member || !IsRemoteMember(member)) return kQvNetErrUnknownMember;
    const int result = qv_NetNal_RemoveMember(member, true);
    qv_DataDist_Flush(kQvNetFlushEverything);
    return result;
}

int qv_NalMemberLeftReceived(qvNetDelivery* d) {
    if (d->size < kMemberLeftMinBytes || !AcceptsAnnouncements(d)) return 0;
    qvNetMember* member = FindByDesc(ReadDesc(d->header + 4));
    if (!member) return kQvNetErrUnknownMember;
    // Copied to the local record before the removal, so the notifications it triggers can tell a
    // timeout from an ordinary leave.
    if (d->header[3] & kLeftTimedOut) member->flags |= kQvNetMemberTimedOut;
    const int result = qv_NetNal_RemoveMember(member, false);
    qv_DataDist_Flush(kQvNetFlushEverything);
    return result;
}

int qv_NetNal_ReserveLeaveMessage() {
    const qvNetMember* host = HostRecord();
    // A machine that hosts, or that has no host record yet, has nobody to tell and gets an error.
    // IsRemoteMember accepts null, so this one test covers both.
    if (!IsRemoteMember(host)) return kQvNetErrUnknownMember;
    if (!Reserve(kLeavePosition, kQvNetModeAddress, nullptr, &host->address)) return kQvNetErrOutOfMemory;
    qv_DataDist_Flush(kQvNetFlushAddress);
    return 0;
}

// Every remote member is told, leaving ones included. Byte 4 says which case it is: 1 for a
// migration to follow, 0 for the end of the session.
int qv_NetNal_SendSessionLost(bool migration) {
    if (!IsManager()) return kQvNetErrNeedsManager;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (!IsRemoteMember(m)) continue;
        if (std::uint8_t* out = Reserve(kSessionLostPosition, kQvNetModeAddress, nullptr, &m->address)) {
            out[3] = 0;
            out[4] = migration ? 1 : 0;
            out[5] = 0;
        }
    }
    qv_DataDist_Flush(kQvNetFlushEverything);
    return 0;
}

int qv_NalSessionLostReceived(qvNetDelivery* d) {
    // Uses FromHost instead of AcceptsAnnouncements, so a host that announced a migration can
    // still end the session afterwards. With the stricter test the pending mark would block that
    // second message.
    if (d->size < kSessionLostMinBytes || IsManager() || !FromHost(d)) return 0;
    if (d->header[4] == 1) {
        // The network game stays in the session while the migration runs.
        Nal().migrationPending = true;
        return 0;
    }
    // The closed notice is sent and flushed while the session still stands. Only then is the mark
    // set, which makes later announcements from the host be dropped, and the session left.
    qv_NetSession_SendSessionClosed();
    qv_DataDist_Flush(kQvNetFlushEverything);
    Nal().sessionLost = true;
    qv_DataDist_Leave();
    return 0;
}

int qv_NalPrejoinReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d, "qv_NalPrejoinReceived needs its net delivery");
    if (d->size < kPrejoinMinBytes || !IsManager()) return 0;
    // The joiner starts its guarantee ids afresh for this host: only the prejoin itself stays remembered,
    // and the host's own counter moves past the ids the joiner has seen from this address before.
    qv_Guarantee_Restart(&d->address);
    // Bytes 4 and 5 hold the joiner's id, low byte first, which is why 6 bytes are the least
    // accepted.
    qv_Guarantee_AdoptCounter(ReadWord16(d->header + 4));
    return 0;
}

int qv_NalMemberInfoReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d, "qv_NalMemberInfoReceived needs its net delivery");
    if (d->size < kMemberInfoMinBytes || !IsManager()) return 0;
    qvNetMember* joined = Sender(d);
    // An id of 32 or more has no bit in the masks, so the host could never record who knows this
    // member.
    if (!joined || !IsRemoteMember(joined) || !Bit(joined->id)) return kQvNetErrUnknownMember;
    joined->knownMask |= Bit(joined->id);
    joined->desc.reported = ReadAddress(d->header + 4);
    // Taken from the delivery and not from the message, so the member only supplies the address it
    // believes it has. Both together form the description the other machines know it by.
    joined->desc.seenFrom = d->address;
    joined->address = d->address;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (m == joined || (m->flags & kQvNetMemberLeaving)) continue;
        // Members whose own info is still due are skipped in both directions and caught up later.
        // Say A is complete and B is not when C's info arrives: C hears of the host and A, and A
        // hears of C. When B's info comes, B hears of C and C of B.
        if (KnowsItself(m) || (m->flags & kQvNetMemberHost)) SendMemberJoined(joined, *m);
        if (IsRemoteMember(m) && KnowsItself(m)) SendMemberJoined(m, *joined);
    }
    qv_NetNotify_MemberJoined(joined);
    qv_DataDist_Flush(kQvNetFlushEverything);
    return 0;
}

int qv_NalMemberJoinedReceived(qvNetDelivery* d) {
    if (d->size < kMemberJoinedMinBytes || !AcceptsAnnouncements(d)) return 0;
    const std::uint8_t id = d->header[3];
    // Member masks are 32 bits: a larger id could never be told apart.
    if (!Bit(id)) return 0;
    const qvNetMemberDesc desc = ReadDesc(d->header + 8);
    const bool isHost = (ReadWord16(d->header + 6) & kQvNetMemberHost) != 0;
    qvNetMember* member = FindByDesc(desc);
    // One id names one member: an announcement that would give a second machine an id in use is refused.
    const qvNetMember* holder = qv_DataDist_FindMemberById(id);
    // An announcement repeated for the same member passes, since the holder is then the member
    // itself, and just refreshes its tag and address.
    if (holder && holder != member) return 0;
    if (!member) {
        if (qv_DataDist_AddMember(&desc, isHost ? kQvNetMemberHost : 0, id, &member) != 0 || !member) return 0;
    }
    member->tag = ReadWord16(d->header + 4);
    // The host's address is the one this message came from. Any other member is reached at the
    // address the host saw it use.
    if (member->flags & kQvNetMemberHost) member->address = d->address;
    else member->address = desc.seenFrom;
    qv_NetNotify_MemberJoined(member);
    qv_DataDist_Flush(kQvNetFlushEverything);
    return 0;
}

// Runs on the sending side once a member-joined message has reached its target. Only now are the
// described member's players sent there, because the receiver finds a player's owner by
// description and would come up empty before.
void qv_NalMemberJoinedDelivered(qvNetDelivery* d) {
    QV_ASSERT_MSG(d, "qv_NalMemberJoinedDelivered needs its net delivery");
    qvNetMember* to = d->member;
    if (!to || d->size < kMemberJoinedMinBytes) return;
    const std::uint8_t id = d->header[3];
    // From here on qv_NalRequestPlayerReceived includes this target for the described member's new
    // players; those made earlier are sent by the loop below.
    to->knownMask |= Bit(id);
    const qvNetMember* described = qv_DataDist_FindMemberById(id);
    if (!described) return;
    for (int pid = 0; pid < kQvNetMaxPlayers; ++pid) {
        if (qv_DataDist_GetState() != kQvNetStateInSession) return;  // the session ended meanwhile
        const QV::NetworkPlayer* p = qv_DataDist_FindPlayer(pid);
        if (!p || p->owner != described || p->IsLeaving()) continue;
        // A player of the host's own goes out as host-owned, so the receiver takes its host record
        // as the owner and needs no match by description.
        const bool hostOwn = (described->flags & kQvNetMemberLocal) != 0;
        SendCreate(to, *p, static_cast<std::uint8_t>((hostOwn ? kQvPlayerHostOwned : 0) | (p->flags & kQvPlayerPrivate)), 0);
        qv_NetTrace("Sending player %s for member %d to member %d", p->name, described->id, to->id);
    }
}

// ---- players ----

int qv_NetNal_CreatePlayer(const qvNalPlayerRecord& request, QV::NetworkPlayer** out) {
    // On a member this only sends a request: 0 means it was sent, and out stays null. The player
    // itself, or the refusal, comes later through qv_NalCreatePlayerReceived. On the host the
    // player exists on return.
    if (out) *out = nullptr;
    if (!IsManager()) {
        const qvNetMember* host = HostRecord();
        std::uint8_t* m = IsRemoteMember(host) ? Reserve(kRequestPlayerPosition, kQvNetModeHost) : nullptr;
        if (!m) return kQvNetErrOutOfMemory;
        qv_NetNal_WriteRequestPlayer(m, request);
        qv_DataDist_Flush(kQvNetFlushHost);
        return 0;
    }
    qvNetMember* local = qv_DataDist_GetLocalMember();
    // Only the private bit is taken from the request; that the player is local follows from being
    // made here.
    const std::uint16_t flags = static_cast<std::uint16_t>(kQvPlayerLocal | (request.flags & kQvPlayerPrivate));
    QV::NetworkPlayer* p = nullptr;
    if (const int made = qv_DataDist_CreatePlayer(-1, request.name, flags, local, &p); made != 0) return made;
    FillPlayer(*p, request);
    p->CreatePropertySet();
    qv_NetNotify_PlayerCreated(p);
    const auto atReceiver = static_cast<std::uint8_t>(kQvPlayerHostOwned | (flags & kQvPlayerPrivate));
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
        if (IsRemoteMember(m) && !(m->flags & kQvNetMemberLeaving)) SendCreate(m, *p, atReceiver, 0);
    qv_DataDist_Flush(kQvNetFlushEverything);
    if (out) *out = p;
    return 0;
}

int qv_NalRequestPlayerReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d, "qv_NalRequestPlayerReceived needs its net delivery");
    qvNalPlayerRecord request;
    if (!qv_NetNal_ReadRequestPlayer(d->header, d->size, request)) return 0;
    if (!IsManager()) return kQvNetErrNeedsManager;
    if (Nal().leaving) return 0;  // a host on its way out admits nobody
    qvNetMember* requester = Sender(d);
    if (!requester || !IsRemoteMember(requester)) return 0;
    const QV::NetworkSession* session = qv_DataDist_GetSession();
    const bool wantsPrivate = (request.flags & kQvPlayerPrivate) != 0;
    // The room is measured before the record exists; the record is made in any case, for the hook.
    const bool room = session && (wantsPrivate ? session->HasPrivatePlayerSlot() : session->HasPublicPlayerSlot(PublicPlayers()));
    QV::NetworkPlayer* p = nullptr;
    // On the host this player is neither local nor host-owned, so those bits are not accepted from
    // the request.
    const auto flags = static_cast<std::uint16_t>(request.flags & kQvPlayerPrivate);
    if (qv_DataDist_CreatePlayer(-1, request.name, flags, requester, &p) != 0) p = nullptr;
    if (p) FillPlayer(*p, request);
    const qvNetPlayerAcceptHook accept = qv_DataDist_SetPlayerAcceptHook(nullptr);
    // An accept hook decides alone, even against the slot count; the room counts only when there
    // is no hook. Without a session there is no room.
    if (p && !(accept ? accept(p, requester) : room)) {
        qv_DataDist_DiscardPlayer(p);
        p = nullptr;
    }
    if (!p) {
        // Starts as a copy of the request so that the cookie and user data go back with it, which
        // lets the requester tell which of its requests failed. The missing player id marks it as
        // a refusal.
        qvNalPlayerRecord refusal = request;
        refusal.flags = kQvPlayerLocal;
        refusal.id = kQvNetNoPlayer;
        std::memset(refusal.ownerDesc, 0, sizeof refusal.ownerDesc);
        if (std::uint8_t* m = Reserve(kCreatePlayerPosition, kQvNetModeMember, requester)) qv_NetNal_WriteCreatePlayer(m, refusal);
        qv_DataDist_Flush(kQvNetFlushEverything);
        return 0;
    }
    p->CreatePropertySet();
    const qvNetPlayerSendHook beforeSend = qv_DataDist_SetPlayerSendHook(nullptr);
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        // A member that has not yet confirmed the requester's description is left out, as it could
        // not find the owner. It gets the player from qv_NalMemberJoinedDelivered instead.
        if (!IsRemoteMember(m) || (m->flags & kQvNetMemberLeaving) || !(m->knownMask & Bit(requester->id))) continue;
        const bool own = m == requester;
        if (beforeSend) beforeSend(p);
        // The cookie pairs an answer with a request on the machine that asked, so the others get
        // 0. The local bit likewise goes only to the requester.
        SendCreate(m, *p, static_cast<std::uint8_t>((own ? kQvPlayerLocal : 0) | (p->flags & kQvPlayerPrivate)),
                   own ? request.cookie : 0);
        qv_NetTrace("sending player %s %d to member %d", p->name, p->id, m->id);
    }
    qv_NetNotify_PlayerCreated(p);
    qv_DataDist_Flush(kQvNetFlushEverything);
    return 0;
}

int qv_NalCreatePlayerReceived(qvNetDelivery* d) {
    qvNalPlayerRecord r;
    if (!qv_NetNal_ReadCreatePlayer(d->header, d->size, r) || !AcceptsAnnouncements(d)) return 0;
    // Tested ahead of the range check, so a refusal is reported to the game and not treated as a
    // player id.
    if (r.id == kQvNetNoPlayer) {
        qv_NetNotify_PlayerCreateFailed(r.cookie, r.userData);
        return 0;
    }
    if (r.id >= kQvNetMaxPlayers) return 0;
    qv_NetTrace("creating Player %d %s", r.flags, r.name);
    qvNetMember* owner = nullptr;
    // The local bit is looked at first, then host-owned, and only without either does the
    // description decide. That search can find nobody; the player is then still created, but
    // without the created notification.
    if (r.flags & kQvPlayerLocal) owner = qv_DataDist_GetLocalMember();
    else if (r.flags & kQvPlayerHostOwned) owner = HostRecord();
    else owner = FindByDesc(ReadDesc(r.ownerDesc));
    // Only the ownership and slot bits travel: leaving, orphan and kicked are this machine's own marks.
    const auto flags = static_cast<std::uint16_t>(r.flags & (kQvPlayerLocal | kQvPlayerHostOwned | kQvPlayerPrivate));
    QV::NetworkPlayer* p = nullptr;
    if (const int made = qv_DataDist_CreatePlayer(r.id, r.name, flags, owner, &p); made != 0) return made;
    FillPlayer(*p, r);
    p->CreatePropertySet();
    if (owner) qv_NetNotify_PlayerCreated(p);
    qv_DataDist_Flush(kQvNetFlushEverything);
    return 0;
}

// The host's copy of a player reached a member: that member now gets the player's values.
void qv_NalCreatePlayerDelivered(qvNetDelivery* d) {
    // Byte 193 of the create message is the player's id. Waiting for delivery means the record
    // exists on the receiver before its property values arrive.
    if (!d->member || d->size < kQvNalCreatePlayerMinBytes || d->header[193] >= kQvNetMaxPlayers) return;
    const QV::NetworkPlayer* p = qv_DataDist_FindPlayer(d->header[193]);
    if (p && p->GetPropertySet()) p->GetPropertySet()->SendAll(d->member->id);
}

int qv_NetNal_DestroyPlayer(QV::NetworkPlayer* p) {
    // The pointer must be the very record the table holds under its id, so a stale one whose id
    // has been given to another player is turned away.
    if (!p || !qv_DataDist_FindPlayer(p->id) || qv_DataDist_FindPlayer(p->id) != p) return kQvNetErrUnknownPlayer;
    if (!IsManager()) {
        // A member may only ask for its own players to go. Nothing is removed here until the
        // host's destroy message comes back.
        if (!p->IsLocal()) return kQvNetErrUnknownPlayer;
        std::uint8_t* m = Reserve(kRequestDestroyPosition, kQvNetModeHost);
        if (!m) return kQvNetErrOutOfMemory;
        m[3] = 0;
        m[4] = p->id;
        m[5] = 0;
        qv_DataDist_Flush(kQvNetFlushHost);
        return 0;
    }
    // The code below still reads the player's owner, flags and id, so the record has to outlive
    // this notification.
    qv_NetNotify_PlayerDestroyed(p);
    // Tells the members why the player goes: a kicked player whose owner timed out gives 0x04 |
    // 0x01 = 0x05.
    const auto bits = static_cast<std::uint8_t>(((p->owner && (p->owner->flags & kQvNetMemberTimedOut)) ? kDestroyTimedOut : 0) |
                                                ((p->flags & kQvPlayerKicked) ? kDestroyKicked : 0));
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (!IsRemoteMember(m) || (m->flags & kQvNetMemberLeaving)) continue;
        if (std::uint8_t* out = Reserve(kDestroyPlayerPosition, kQvNetModeMember, m)) {
            out[3] = 0;
            out[4] = p->id;
            out[5] = bits;
        }
    }
    qv_DataDist_Flush(kQvNetFlushEverything);
    return 0;
}

int qv_NalRequestDestroyReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d, "qv_NalRequestDestroyReceived needs its net delivery");
    if (d->size < kDestroyMinBytes) return 0;
    if (!IsManager()) return kQvNetErrNeedsManager;
    const qvNetMember* sender = Sender(d);
    if (!sender) return kQvNetErrUnknownMember;
    QV::NetworkPlayer* p = d->header[4] < kQvNetMaxPlayers ? qv_DataDist_FindPlayer(d->header[4]) : nullptr;
    // Only the owner's machine may have a player destroyed, so an id naming someone else's player
    // is answered as unknown.
    if (!p || p->owner != sender) return kQvNetErrUnknownPlayer;
    return qv_NetNal_DestroyPlayer(p);
}

int qv_NalDestroyPlayerReceived(qvNetDelivery* d) {
    if (d->size < kDestroyWithBitsMinBytes || !AcceptsAnnouncements(d)) return 0;
    QV::NetworkPlayer* p = d->header[4] < kQvNetMaxPlayers ? qv_DataDist_FindPlayer(d->header[4]) : nullptr;
    if (!p) return kQvNetErrUnknownPlayer;
    // Both marks go onto the local records before the notification, which can then show the
    // reason.
    if ((d->header[5] & kDestroyTimedOut) && p->owner) p->owner->flags |= kQvNetMemberTimedOut;
    if (d->header[5] & kDestroyKicked) p->flags |= kQvPlayerKicked;
    qv_NetNotify_PlayerDestroyed(p);
    qv_DataDist_Flush(kQvNetFlushEverything);
    return 0;
}

// ---- game periods ----

int qv_NetSession_StartGamePeriod(std::uint32_t startMs, bool (*accept)(const qvNetMember* member)) {
    if (!IsManager()) return kQvNetErrNeedsManager;
    std::vector<qvNetMember*> chosen;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
        if (IsRemoteMember(m) && !(m->flags & kQvNetMemberLeaving) && (!accept || accept(m))) chosen.push_back(m);
    // One message serves the whole list. The request points into chosen, so the vector must stay
    // unchanged until the reservation is done. With nobody chosen the host still starts its own
    // period.
    if (!chosen.empty()) {
        const int number = qv_NetNal_TypeNumber(kStartGamePeriodPosition);
        qvNetMessageRequest request;
        request.typeWord = static_cast<std::uint16_t>(number);
        request.mode = kQvNetModeMembers;
        request.targets = chosen.data();
        // The count is 8 bits wide and is capped, because 256 would wrap to 0 targets.
        request.targetCount = static_cast<std::uint8_t>(std::min<std::size_t>(chosen.size(), 255));
        if (number >= 0 && qv_NetMessage_Reserve(&request) == 0 && request.header) {
            request.header[2] = 0;
            request.header[3] = 0;
            WriteWord32(request.header + 4, startMs);
        }
    }
    Nal().gamePeriodRunning = true;
    qv_NetNotify_GamePeriodStarted(startMs);
    return 0;
}

int qv_NalStartGamePeriodReceived(qvNetDelivery* d) {
    if (d->size < kStartGamePeriodMinBytes || IsManager() || !FromHost(d)) return 0;
    const std::uint32_t startMs = ReadWord32(d->header + 4);
    Nal().gamePeriodRunning = true;
    qv_NetNotify_GamePeriodStarted(startMs);
    if (const qvSessionProvider& provider = qv_DataDist_State().provider; provider.GameStartHook)
        provider.GameStartHook(startMs);
    return 0;
}

int qv_NetNal_EndGamePeriod(const std::uint8_t* data, int size) {
    if (size < 0) size = 0;
    qv_NetNotify_GamePeriodEnded(data, size);
    // Four header bytes and then the game's data: 20 bytes of data make a message of 24, and the
    // receiver gets its 20 back by subtracting 4.
    if (std::uint8_t* m = Reserve(kEndGamePeriodPosition, kQvNetModeAll, nullptr, nullptr, 4 + size)) {
        if (size > 0 && data) std::memcpy(m + 4, data, static_cast<std::size_t>(size));
    }
    if (const qvSessionProvider& provider = qv_DataDist_State().provider; provider.GameEndHook) {
        // A nonzero result ends the call before arbitration is reported, so the period stays
        // marked as running until qv_NetSession_SendArbitrationEnded is called.
        if (const int result = provider.GameEndHook(data, size); result != 0) return result;
    }
    qv_NetSession_SendArbitrationEnded();
    return 0;
}

int qv_NalEndGamePeriodReceived(qvNetDelivery* d) {
    if (d->size < 4 || IsManager() || !FromHost(d)) return 0;
    const std::uint8_t* data = d->header + 4;
    const int size = d->size - 4;
    qv_NetNotify_GamePeriodEnded(data, size);
    if (const qvSessionProvider& provider = qv_DataDist_State().provider; provider.GameEndHook) {
        const int result = provider.GameEndHook(data, size);
        // Whatever nonzero value the hook returns, this member does not report the end of
        // arbitration here and its period stays marked as running.
        if (result == kGameEndStop || result != 0) return 0;
    }
    qv_NetSession_SendArbitrationEnded();
    return 0;
}

int qv_NetSession_SendArbitrationEnded() {
    // Cleared first, so a listener that asks qv_NetNal_IsGamePeriodRunning during the notification
    // is told no.
    qv_NetSession_ClearGamePeriod();
    return qv_NetNotify_ArbitrationEnded();
}

bool qv_NetNal_IsGamePeriodRunning() { return Nal().gamePeriodRunning; }
void qv_NetSession_ClearGamePeriod() { Nal().gamePeriodRunning = false; }
int qv_NetSession_GamePeriodHook() {
    [[maybe_unused]] const bool running = Nal().gamePeriodRunning;
    return 0;
}

// ---- finding sessions and machines ----

int qv_NetNal_SendSessionRequest() {
    const int number = qv_NetNal_TypeNumber(kSessionRequestPosition);
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(number);
    request.mode = kQvNetModeBroadcast;
    // Its type is guaranteed, but a broadcast never is: the message goes with plain flags.
    request.requestFlags = kQvNetReqFlags;
    request.messageFlags = 0;
    // The number is tested before the reservation, so a type word cast from a negative number is
    // never used.
    if (number < 0 || qv_NetMessage_Reserve(&request) != 0) return kQvNetErrOutOfMemory;
    qv_DataDist_Flush(kQvNetFlushBroadcast);
    return 0;
}

int qv_NetNal_Ping(const char* addressText, bool leaving) {
    qvNetAddress target;
    // Bad text returns before anything is stored, so the earlier target and leaving mark survive.
    if (!addressText || qv_NetAddress_FromText(&target, addressText) != 0) return kQvNetErrInvalidAddress;
    NalSession& n = Nal();
    n.pingTarget = target;
    // Each ping sets this anew, so one with false takes the mark back. While it is set, a host
    // admits no players and a member ignores announcements.
    n.leaving = leaving;
    if (!Reserve(kHeartbeatRequestPosition, kQvNetModeAddress, nullptr, &n.pingTarget)) return kQvNetErrOutOfMemory;
    qv_DataDist_Flush(kQvNetFlushAddress);
    return 0;
}

bool qv_NalIsMarkedLeaving() { return Nal().leaving; }

// Clears what would keep a next session's announcements out. The join attempts stay, so starting
// over does not give an address a fresh allowance.
void qv_NalClearSessionMarks() {
    NalSession& n = Nal();
    n.sessionLost = false;
    n.migrationPending = false;
    n.leaving = false;
}

bool qv_NetNal_IsSessionLost() { return Nal().sessionLost; }
bool qv_NetNal_IsMigrationPending() { return Nal().migrationPending; }

// ---- the join attempt limit ----

bool qv_NalAdmitJoinAttempt(const qvNetAddress& address) {
    std::vector<JoinAttempts>& table = Nal().attempts;
    const std::int32_t now = qv_Time_GetRealTimeMs();
    auto found = std::find_if(table.begin(), table.end(),
                              [&](const JoinAttempts& a) { return qv_DataDist_SameAddress(&a.address, &address); });
    if (found == table.end()) {
        if (table.size() >= kJoinAttemptAddresses) {
            // The address heard from longest ago makes room.
            found = std::min_element(table.begin(), table.end(), [](const JoinAttempts& a, const JoinAttempts& b) {
                // Orders by the start of the window, not by the last attempt; a refused attempt
                // does not renew an address's place.
                return a.windowStartMs - b.windowStartMs < 0;
            });
            *found = JoinAttempts{};
        } else {
            // The iterator is taken from insert because growing the vector invalidates the old
            // one.
            found = table.insert(table.end(), JoinAttempts{});
        }
        found->address = address;
        found->windowStartMs = now;
    }
    // For a new entry the difference is 0, so it goes on with its count of 0.
    if (now - found->windowStartMs >= kJoinAttemptWindowMs) {
        found->windowStartMs = now;
        found->count = 0;
    }
    // Refused attempts are not counted and do not prolong the window. With attempts at 0, 1, 2, 3
    // and 4 seconds, one at 9 seconds is refused, and one at 10 seconds opens a new window and
    // passes.
    if (found->count >= kJoinAttemptsPerWindow) return false;
    ++found->count;
    return true;
}

// Unlike qv_NalClearSessionMarks this drops everything, the running period, the ping target and
// the join attempt table included.
void qv_NetNal_ResetSessionState() { Nal() = NalSession{}; }
