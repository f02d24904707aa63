/*
 * Registers the session layer's message types and runs both ends of the join handshake, plus the
 * byte layouts of the player messages. A joiner calls qv_NetNal_PollJoin repeatedly: it sends a
 * prejoin, then a join request, then its own address once the reply accepts it. The receive and
 * notify handlers only record what arrived in the shared JoinMachine, and the next poll acts on
 * it. On a host the handlers answer join and session requests directly. Type numbers live in a
 * shared registry, so registration has to succeed before a join can start.
 */
#include "engine/network/qv_SessionProtocol.h"

#include <array>
#include <cstring>
#include <string>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_DataDistState.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_LocalTransportSlots.h"
#include "engine/network/qv_Migration.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionHandlers.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"
#include "engine/network/qv_NetMessageType.h"

namespace {

// One line of the registration table, copied field by field into a type description by
// qv_NetNal_RegisterMessages. A null receive registers the type without a handler here, and rows
// that leave out the last two fields get no delivery or failure notice.
struct NalTypeRow {
    const char* name;
    std::uint16_t size;
    std::uint16_t flags;
    qvNetReceiveHandler receive;
    qvNetNotifyHandler delivered = nullptr;
    qvNetNotifyHandler failed = nullptr;
};

int HeartbeatReplyReceived(qvNetDelivery* delivery);
int JoinRequestReceived(qvNetDelivery* delivery);
int SessionRequestReceived(qvNetDelivery* delivery);
int JoinReplyReceived(qvNetDelivery* delivery);
void PrejoinDelivered(qvNetDelivery* delivery);
void PrejoinFailed(qvNetDelivery* delivery);
int ArbitrationReceived(qvNetDelivery*) { return 123; }  // not supported on this platform

// In this order: the order fixes the type numbers, which every machine must share.
// The enumerator's session-info handler is set by the local-network transport, which keeps the list.
const NalTypeRow kNalTypes[] = {
    {"qvNmNalJoin", 8, 0x01, JoinRequestReceived},
    {"qvNmNalJoinrep", 28, 0x21, JoinReplyReceived},
    {"qvNmNalLeave", 4, 0x01, qv_NalLeaveReceived},
    {"qvNmNalSessionrequest", 4, 0x01, SessionRequestReceived},
    {"qvNmNalSessioninfo", 4, 0x21, nullptr},
    {"qvNmNalCreateplayer", 240, 0x01, qv_NalCreatePlayerReceived, qv_NalCreatePlayerDelivered},
    {"qvNmNalDestroyplayer", 6, 0x01, qv_NalDestroyPlayerReceived},
    {"qvNmNalReqcreateplayer", 184, 0x01, qv_NalRequestPlayerReceived},
    {"qvNmNalReqdestroyplayer", 6, 0x01, qv_NalRequestDestroyReceived},
    {"qvNmNalSessionlost", 6, 0x01, qv_NalSessionLostReceived},
    {"qvNmNalPrejoin", 6, 0x41, qv_NalPrejoinReceived, PrejoinDelivered, PrejoinFailed},
    {"qvNmNalReqMemberInfo", 34, 0x01, qv_NalMemberInfoReceived},
    {"qvNmNalMemberjoined", 68, 0x01, qv_NalMemberJoinedReceived, qv_NalMemberJoinedDelivered},
    {"qvNmNalMemberleft", 64, 0x01, qv_NalMemberLeftReceived},
    {"qvNmNalHeartbeatrequest", 4, 0x00, nullptr},
    {"qvNmNalHeartbeatreply", 8, 0x00, HeartbeatReplyReceived},
    {"qvNmNalHeartbeatresponse", 16, 0x00, nullptr},
    {"qvNmNalStartGamePeriod", 8, 0x09, qv_NalStartGamePeriodReceived},
    {"qvNmNalEndGamePeriod", 4, 0x01, qv_NalEndGamePeriodReceived},
    {"PDNalXLiveArbitration", 4, 0x09, ArbitrationReceived},
    {"PD_Message", 4, 0x01, nullptr},
};
constexpr int kNalTypeCount = static_cast<int>(sizeof kNalTypes / sizeof kNalTypes[0]);
// Code below addresses rows by fixed positions (0, 1, 4, 10 and 11), so a row inserted in the
// middle would send the wrong types. The assertion stops a changed count, but two swapped rows
// still pass it.
static_assert(kNalTypeCount == 21);

// Main thread only, like every registration.
struct NalRegistry {
    // Set only after the whole table went through; until then joins answer 136 and
    // qv_NetNal_TypeNumber answers -1.
    bool registered = false;
    // Indexed by row position in kNalTypes; the value is the number the message layer gave that
    // type.
    std::array<int, kNalTypeCount> numbers{};
    // What a host compares a join request's version with. The joiner sends the version passed to
    // qv_NetNal_PollJoin instead, not this one.
    std::uint32_t dataVersion = 0;
    std::uint8_t joinedId = 0;  // the member id the host gave in its last accepted join reply
    // Copied into offset 24 of the replies this machine sends when it answers joins itself, so the
    // value passes on from host to joiner.
    std::uint8_t joinByte = 0;  // offset 24 of the reply this machine got when it joined
};
NalRegistry& NalRegistryOf() {
    static NalRegistry registry;
    return registry;
}

// Low byte first whatever the machine's own byte order: 0x01020304 is written as 04 03 02 01.
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Echoes the reply's value to its sender with this machine's own address.
int HeartbeatReplyReceived(qvNetDelivery* delivery) {
    if (delivery->size < 8) return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{delivery->header[4 + i]} << (8 * i);
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(NalRegistryOf().numbers[kQvNalHeartbeatResponse]);
    request.mode = 5;
    request.address = delivery->address;
    if (qv_NetMessage_Reserve(&request) != 0 || !request.header) return 0;
    std::uint8_t* m = request.header;
    // Address and port stay zero when there is no local member or its reported address is not
    // IPv4.
    std::memset(m + 4, 0, 12);
    PutU32(m + 4, value);
    // Layout after the echoed value in bytes 4 to 7: byte 8 is the leaving mark, 9 to 12 the
    // address, 13 and 14 the port with its low byte first.
    m[8] = qv_NalIsMarkedLeaving() ? 0xFF : 0;
    const qvNetMember* local = qv_DataDist_GetLocalMember();
    if (local && qv_NetAddress_GetFamily(local->desc.reported) == kQvNetFamilyIPv4) {
        std::memcpy(m + 9, local->desc.reported.data + 4, 4);
        const std::uint16_t port = qv_NetAddress_GetPort(local->desc.reported);
        m[13] = static_cast<std::uint8_t>(port);
        m[14] = static_cast<std::uint8_t>(port >> 8);
    }
    return 0;
}

// The joiner's handshake (main thread).
struct JoinMachine {
    // 0 is idle, 2 waits for the outcome of the prejoin, 3 waits for the join reply. Any other
    // value makes the next poll reset to 0 and answer 136.
    int state = 0;
    // Shared by both waits: the prejoin's outcome in state 2, the join reply in state 3. It has to
    // be cleared on entering each wait, or the first outcome would be taken for the reply.
    bool replyArrived = false;
    bool prejoinAccepted = false;
    std::int32_t deadlineMs = 0;
    // Copied from the target when the join starts, so later sends and the check of the reply's
    // sender do not depend on the target passed to later polls.
    qvNetAddress host{};
    // The whole message with its header: result at 4, member id at 6, four opaque words from 8,
    // the join byte at 24.
    std::uint8_t reply[kQvJoinReplyBytes] = {};
};
JoinMachine& Joining() {
    static JoinMachine machine;
    return machine;
}

constexpr int kPrejoinPosition = 10;
constexpr int kJoinPosition = 0;
constexpr int kMemberInfoPosition = 11;
constexpr int kJoinUnderWay = kQvNetErrJoinInProgress;
// Also the answer when the types are not registered, no target is given, or the prejoin failed,
// not only when time ran out.
constexpr int kJoinTimedOut = 136;

// Delivery of the prejoin itself counts as the host's consent; no separate answer message is
// awaited. The state check drops a notice that comes after the join timed out or was reset.
void PrejoinDelivered(qvNetDelivery*) {
    JoinMachine& j = Joining();
    if (j.state != 2) return;
    j.replyArrived = true;
    j.prejoinAccepted = true;
}

// Ends nothing here: the next poll sees an outcome without acceptance and gives up at once instead
// of waiting for the deadline.
void PrejoinFailed(qvNetDelivery*) {
    JoinMachine& j = Joining();
    if (j.state != 2) return;
    j.replyArrived = true;
    j.prejoinAccepted = false;
}

int JoinReplyReceived(qvNetDelivery* delivery) {
    JoinMachine& j = Joining();
    // Only the host being joined may answer, and only while the join waits for it.
    if (delivery->size != kQvJoinReplyBytes || j.state != 3 || !qv_NetAddress_Equal(delivery->address, j.host)) return 0;
    // Kept for the next poll, which reads it after this handler has returned. A second reply
    // before that poll replaces the first.
    std::memcpy(j.reply, delivery->header, kQvJoinReplyBytes);
    j.replyArrived = true;
    return 0;
}

// Returns the reserved message for the caller to fill in place, or null when the reservation
// fails. Zero messageFlags means no override, so a message that must carry explicit zero flags,
// like the session info, builds its own request.
std::uint8_t* ReserveTo(int position, const qvNetAddress& address, std::uint32_t messageFlags = 0) {
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(NalRegistryOf().numbers[static_cast<std::size_t>(position)]);
    request.mode = 5;
    request.address = address;
    if (messageFlags) {
        request.requestFlags |= kQvNetReqFlags;
        request.messageFlags = messageFlags;
    }
    if (qv_NetMessage_Reserve(&request) != 0) return nullptr;
    return request.header;
}

int JoinRequestReceived(qvNetDelivery* d) {
    qvDataDistState& s = qv_DataDist_State();
    QV::NetworkSession* session = qv_DataDist_GetSession();
    // Only a host with a session answers, and only a request of the exact size.
    if (d->size != kQvJoinMessageBytes || !(s.options & kQvNetOptionHost) || !session) return 0;
    // Tested after the size and host checks, so only requests this host would otherwise answer
    // count towards the limit.
    if (!qv_NalAdmitJoinAttempt(d->address)) {
        char from[64];
        qv_NetAddress_ToText(from, sizeof from, &d->address);
        qv_NetTrace("Join request from %s over the attempt limit: ignored", from);
        return 0;
    }
    NalRegistry& r = NalRegistryOf();
    // Walks the whole id range because players are looked up by id and an id may have no player.
    int publicPlayers = 0;
    for (int id = 0; id < kQvNetMaxPlayers; ++id) {
        const QV::NetworkPlayer* p = qv_DataDist_FindPlayer(id);
        if (p && !p->IsPrivate()) ++publicPlayers;
    }
    qvJoinRequestFacts facts;
    const std::uint8_t* v = d->header + 4;
    const std::uint32_t version = v[0] | std::uint32_t{v[1]} << 8 | std::uint32_t{v[2]} << 16 | std::uint32_t{v[3]} << 24;
    facts.versionMatches = version == r.dataVersion;
    // Needs room for both a machine and a player: with maxMembers 4 and 4 members the request is
    // refused even if player slots are free.
    facts.machineSlot = s.memberCount < session->maxMembers && session->players < session->currentMaxPlayers;
    facts.migrating = qv_Migration_IsActive();
    facts.joinable = !(s.options & kQvNetOptionNotJoinable) && qv_LocalTransport_IsJoinable();
    facts.leaving = qv_NalIsMarkedLeaving();
    facts.wantsPrivateSlot = d->header[3] != 0;
    facts.publicSlot = session->HasPublicPlayerSlot(publicPlayers);
    facts.alreadyMember = qv_DataDist_FindMemberByAddress(&d->address) != nullptr;
    std::uint8_t result = qv_SessionProtocol_JoinResult(facts);
    qvNetMember* joined = nullptr;
    // The member is added before the reply is built, because the reply carries its id. If adding
    // fails, the answer turns into "full" and no id is sent.
    if (result == kQvJoinAccepted) {
        qvNetMemberDesc desc;
        desc.seenFrom = d->address;
        if (qv_DataDist_AddMember(&desc, 0, -1, &joined) != 0 || !joined) result = kQvJoinFull;
        else joined->address = d->address;
    }
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(r.numbers[1]);
    request.mode = 5;
    request.address = d->address;
    request.requestFlags = kQvNetReqFlags;
    request.messageFlags = 0x01;
    if (qv_NetMessage_Reserve(&request) == 0 && request.header) {
        std::uint8_t* m = request.header;
        // Clears everything after the first three bytes, so a refusal carries zeros where an
        // accepted reply has the member id and the opaque words.
        std::memset(m + 3, 0, kQvJoinReplyBytes - 3);
        m[4] = result;
        if (joined) {
            m[6] = joined->id;
            // The words land at offsets 8, 12, 16 and 20, where the joiner's poll reads them back.
            for (int i = 0; i < 4; ++i) PutU32(m + 8 + 4 * i, session->opaque[i]);
        }
        m[24] = r.joinByte;
    }
    qv_DataDist_Flush(kQvNetFlushAddress);
    return 0;
}

// The host tells whoever asks what its session is: the session-info text, not guaranteed.
int SessionRequestReceived(qvNetDelivery* d) {
    qvDataDistState& s = qv_DataDist_State();
    QV::NetworkSession* session = qv_DataDist_GetSession();
    if (!(s.options & kQvNetOptionHost) || !session) return 0;
    std::string text = qv_SessionInfo_Build(*session, qv_Guarantee_NextIdFrom(&d->address));
    if (s.provider.SessionInfoHook) {
        // The hook edits the text in place, so a copy is needed to fall back on.
        const std::string before = text;
        s.provider.SessionInfoHook(&text);
        // A hook that wrote past the text's limit instead of adding pairs loses its additions.
        if (text.size() + 1 > kQvSessionInfoMaxBytes) text = before;
    }
    const std::string block = session->BuildPropertyBlock();
    // Four header bytes, the text with its terminator, then the property block: a text of 100
    // bytes and a block of 50 make 155.
    const std::size_t size = 4 + text.size() + 1 + block.size();
    const std::size_t most = s.largestBundle - kQvNetBundleHeaderBytes;
    if (size > most) {
        qv_Log("Session info of %zu bytes not sent: one message carries at most %zu", size, most);
        return 0;
    }
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(NalRegistryOf().numbers[4]);
    request.mode = 5;
    request.address = d->address;
    // Both overrides are needed: the table registers this type with 4 bytes and flags 0x21, while
    // this message varies in length and goes out with flags 0.
    request.requestFlags = kQvNetReqSize | kQvNetReqFlags;
    request.messageFlags = 0;
    request.size = static_cast<std::uint32_t>(size);
    if (qv_NetMessage_Reserve(&request) != 0 || !request.header) return 0;
    request.header[3] = 0;
    // The terminator is copied too; it marks where the text ends and the property block begins.
    std::memcpy(request.header + 4, text.c_str(), text.size() + 1);
    std::memcpy(request.header + 4 + text.size() + 1, block.data(), block.size());
    return 0;
}

}  // namespace

void qv_NetNal_SetDataVersion(std::uint32_t version) { NalRegistryOf().dataVersion = version; }
std::uint32_t qv_NetNal_GetDataVersion() { return NalRegistryOf().dataVersion; }
// 0 until a join is accepted. Resetting the join does not clear it, since it lives in the
// registry.
int qv_NetNal_GetJoinedMemberId() { return NalRegistryOf().joinedId; }

// Called again and again until it answers something other than kJoinUnderWay; 0 means accepted.
// Each call does at most one step and does not block. The target is required to start and again
// when the prejoin's outcome is handled; at the last step a null target only means the opaque
// words are not stored.
int qv_NetNal_PollJoin(QV::NetworkSessionDesc* target, std::uint32_t dataVersion, const qvNetJoinWaits& waits) {
    JoinMachine& j = Joining();
    const std::int32_t now = qv_Time_GetRealTimeMs();
    if (!NalRegistryOf().registered) return kJoinTimedOut;
    switch (j.state) {
        case 0: {
            if (!target) return kJoinTimedOut;
            qv_NalClearSessionMarks();
            j.host = target->address;
            // The next guarantee id for this host goes out low byte first: 300 is sent as 44, 1.
            const std::uint16_t next = qv_Guarantee_NextIdFrom(&j.host);
            // A failed reservation is not reported here: the join still enters state 2 and ends at
            // its deadline unless an outcome arrives.
            if (std::uint8_t* m = ReserveTo(kPrejoinPosition, j.host, 0x85)) {
                m[4] = static_cast<std::uint8_t>(next);
                m[5] = static_cast<std::uint8_t>(next >> 8);
            }
            j.deadlineMs = now + waits.firstMs;
            j.replyArrived = false;
            j.prejoinAccepted = false;
            j.state = 2;
            return kJoinUnderWay;
        }
        case 2:
            if (j.replyArrived) {
                if (!j.prejoinAccepted || !target) {
                    j.state = 0;
                    return kJoinTimedOut;
                }
                if (std::uint8_t* m = ReserveTo(kJoinPosition, j.host)) {
                    m[3] = target->joinIntoPrivateSlot;
                    PutU32(m + 4, dataVersion);
                }
                qv_DataDist_Flush(kQvNetFlushAddress);
                j.deadlineMs = now + waits.secondMs;
                j.state = 3;
                j.replyArrived = false;
                return kJoinUnderWay;
            }
            break;
        case 3:
            if (j.replyArrived) {
                // Back to idle before the result is looked at, so a refusal also leaves the
                // machine ready for a new join.
                j.state = 0;
                const std::uint8_t result = j.reply[4];
                if (result != kQvJoinAccepted) return qv_SessionProtocol_JoinAnswer(result);
                NalRegistryOf().joinByte = j.reply[24];
                NalRegistryOf().joinedId = j.reply[6];
                // Tells the host this machine's own reported address, or an empty one when there
                // is no local member.
                if (std::uint8_t* m = ReserveTo(kMemberInfoPosition, j.host)) {
                    const qvNetMember* local = qv_DataDist_GetLocalMember();
                    const qvNetAddress own = local ? local->desc.reported : qvNetAddress{};
                    std::memcpy(m + 4, &own, sizeof own);
                }
                if (target) {
                    // Reads the low byte first, matching PutU32 on the host: word 1 comes from
                    // bytes 12 to 15.
                    for (int i = 0; i < 4; ++i)
                        target->opaque[i] = static_cast<std::uint32_t>(j.reply[8 + 4 * i]) |
                                            static_cast<std::uint32_t>(j.reply[9 + 4 * i]) << 8 |
                                            static_cast<std::uint32_t>(j.reply[10 + 4 * i]) << 16 |
                                            static_cast<std::uint32_t>(j.reply[11 + 4 * i]) << 24;
                }
                return 0;
            }
            break;
        default:
            j.state = 0;
            return kJoinTimedOut;
    }
    // Reached only when nothing has arrived, so a reply that is already in wins even if the poll
    // comes late. With a start at 10000 and a wait of 3000, the poll at 13000 is the first to time
    // out.
    if (now - j.deadlineMs >= 0) {
        // Saved before the reset because it decides which of the two timeout answers is returned.
        const int waited = j.state;
        j.state = 0;
        return waited == 3 ? waits.secondTimeout : waits.firstTimeout;
    }
    return kJoinUnderWay;
}

// Forgets the whole handshake, including host and stored reply; qv_NetSession_ClearJoinState only
// returns the state to idle. Neither touches the registry.
void qv_NetNal_ResetJoin() { Joining() = JoinMachine{}; }
void qv_NetSession_ClearJoinState() { Joining().state = 0; }
int qv_NetSession_GetJoinState() { return Joining().state; }

// Does nothing once it has succeeded. On a failure the types registered so far stay registered and
// the registered mark stays false, so the call can be repeated.
int qv_NetNal_RegisterMessages() {
    NalRegistry& r = NalRegistryOf();
    if (r.registered) return 0;
    for (int i = 0; i < kNalTypeCount; ++i) {
        const NalTypeRow& row = kNalTypes[i];
        // A retry after a failure finds the types registered before it by name.
        int number = -1;
        for (int t = 0; t < qv_NetMessage_GetTypeCount(); ++t) {
            const qvNetMessageTypeDesc* d = qv_NetMessage_GetTypeByNumber(t);
            if (d && d->name && std::strcmp(d->name, row.name) == 0) number = t;
        }
        if (number < 0) {
            qvNetMessageTypeDesc desc;
            desc.name = row.name;
            desc.size = row.size;
            desc.flags = row.flags;
            desc.receive = row.receive;
            desc.delivered = row.delivered;
            desc.failed = row.failed;
            // Any registration failure is reported as this one error; the layer's own code is
            // dropped.
            if (qv_NetMessage_RegisterType(&desc) != 0) return kQvNetErrUnknownType;
            number = desc.id;
        }
        r.numbers[static_cast<std::size_t>(i)] = number;
    }
    r.registered = true;
    return 0;
}

// Translates a table position into the registered number. Positions run from 0 to 20; anything
// else, or a call before registration, gives -1.
int qv_NetNal_TypeNumber(int position) {
    const NalRegistry& r = NalRegistryOf();
    if (!r.registered || position < 0 || position >= kNalTypeCount) return -1;
    return r.numbers[static_cast<std::size_t>(position)];
}

// The first failing test decides, so a request with the wrong version to a full session hears
// "wrong version".
std::uint8_t qv_SessionProtocol_JoinResult(const qvJoinRequestFacts& facts) {
    std::uint8_t result = kQvJoinAccepted;
    if (!facts.versionMatches) result = kQvJoinWrongVersion;
    else if (!facts.machineSlot) result = kQvJoinFull;
    else if (!facts.joinable) result = kQvJoinNotJoinable;
    else if (facts.leaving) result = kQvJoinHostLeaving;
    else if (facts.migrating) result = kQvJoinMigrating;
    else if (!facts.wantsPrivateSlot && !facts.publicSlot) result = kQvJoinNoPublicSlot;
    // Overrides every other result, acceptance included. A member that asks again is therefore not
    // added a second time, and hears this even when the session is full.
    if (facts.alreadyMember) result = kQvJoinAlreadyMember;
    return result;
}

// Turns the reply's result byte into the error qv_NetNal_PollJoin returns. A value without its own
// case, including an unknown one from another machine, becomes 193.
int qv_SessionProtocol_JoinAnswer(std::uint8_t result) {
    switch (result) {
        case kQvJoinAccepted: return 0;
        case kQvJoinFull: return 197;
        case 2: return 198;
        case kQvJoinNotJoinable: return 199;
        case kQvJoinAlreadyMember: return 203;
        case kQvJoinWrongVersion: return 204;
        case kQvJoinNoPublicSlot: return 205;
        default: return 193;
    }
}

namespace {

void PutU64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The counterpart of PutU32 and PutU64. More than eight bytes would shift past the width of the
// result, hence the limit; zero bytes give 0.
std::uint64_t GetLE(const std::uint8_t* p, int bytes) {
    QV_ASSERT_MSG(bytes >= 0 && bytes <= 8, "at most the eight bytes of a 64-bit field");
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}
// Fills a fixed field of 128 bytes. A longer name is cut to 127 bytes, and clearing the field
// first guarantees the terminator and leaves no old bytes behind it.
void PutName(std::uint8_t* p, const char* name) {
    const std::size_t length = strnlen(name, 127);
    std::memset(p, 0, 128);
    std::memcpy(p, name, length);
}
// The destination needs 128 bytes, as the last one is set here.
void GetName(char* name, const std::uint8_t* p) {
    std::memcpy(name, p, 127);  // a name from another machine may lack its terminator
    name[127] = 0;
}

}  // namespace

// The fields follow one another: the name takes 5 to 132, the owner description 133 to 192, the id
// 193. Bytes 195 to 199 are left zero, so the 64-bit values start at 200. Any change has to be
// made in qv_NetNal_ReadCreatePlayer as well.
void qv_NetNal_WriteCreatePlayer(std::uint8_t* m, const qvNalPlayerRecord& r) {
    QV_ASSERT_MSG(m, "qv_NetNal_WriteCreatePlayer needs its bytes");
    std::memset(m + 3, 0, kQvNalCreatePlayerBytes - 3);
    m[4] = r.flags;
    PutName(m + 5, r.name);
    std::memcpy(m + 133, r.ownerDesc, 60);
    m[193] = r.id;
    m[194] = r.userByte1;
    PutU64(m + 200, r.userValue1);
    PutU64(m + 208, r.userValue2);
    PutU32(m + 216, r.cookie);
    std::memcpy(m + 220, r.userData, 16);
    m[236] = r.userByte2;
}

// On false the record is untouched. The minimum size has to cover offset 236, the last byte read.
bool qv_NetNal_ReadCreatePlayer(const std::uint8_t* m, int size, qvNalPlayerRecord& r) {
    if (!m || size < kQvNalCreatePlayerMinBytes) return false;
    r.flags = m[4];
    GetName(r.name, m + 5);
    std::memcpy(r.ownerDesc, m + 133, 60);
    r.id = m[193];
    r.userByte1 = m[194];
    r.userValue1 = GetLE(m + 200, 8);
    r.userValue2 = GetLE(m + 208, 8);
    r.cookie = static_cast<std::uint32_t>(GetLE(m + 216, 4));
    std::memcpy(r.userData, m + 220, 16);
    r.userByte2 = m[236];
    return true;
}

// Carries neither a player id nor an owner description, and orders its fields differently from the
// create message. The name takes 26 to 153, and 154 and 155 stay zero before the cookie at 156.
void qv_NetNal_WriteRequestPlayer(std::uint8_t* m, const qvNalPlayerRecord& r) {
    QV_ASSERT_MSG(m, "qv_NetNal_WriteRequestPlayer needs its bytes");
    std::memset(m + 3, 0, kQvNalRequestPlayerBytes - 3);
    PutU64(m + 8, r.userValue1);
    PutU64(m + 16, r.userValue2);
    m[24] = r.userByte1;
    m[25] = r.flags;
    PutName(m + 26, r.name);
    PutU32(m + 156, r.cookie);
    std::memcpy(m + 160, r.userData, 16);
    m[176] = r.userByte2;
}

// Leaves the record's id and ownerDesc as the caller had them, since this message does not contain
// them. The minimum size has to cover offset 176.
bool qv_NetNal_ReadRequestPlayer(const std::uint8_t* m, int size, qvNalPlayerRecord& r) {
    if (!m || size < kQvNalRequestPlayerMinBytes) return false;
    r.userValue1 = GetLE(m + 8, 8);
    r.userValue2 = GetLE(m + 16, 8);
    r.userByte1 = m[24];
    r.flags = m[25];
    GetName(r.name, m + 26);
    r.cookie = static_cast<std::uint32_t>(GetLE(m + 156, 4));
    std::memcpy(r.userData, m + 160, 16);
    r.userByte2 = m[176];
    return true;
}
