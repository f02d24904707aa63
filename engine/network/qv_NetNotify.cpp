/*
 * Session events become small loop-back messages here, and the changes they call for are made when
 * those messages are delivered. The posting functions reserve a message through Post or PostHandle
 * and write its body straight into the reserved bytes. On delivery a handler turns the 32-bit
 * handle back into a record, drops the message if the record has gone, and otherwise passes it to
 * the data-distribution layer. The close of a session uses the same path, posting departures
 * rather than removing records itself. The layer's types must be registered before the handlers
 * are installed.
 */
#include "engine/network/qv_NetNotify.h"

#include <cstring>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_DataDistState.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionProtocol.h"

namespace {

// The layer's notification types by their registration positions (qv_DataDist.cpp).
constexpr int kPlayerCreatedType = 0;
// These numbers must follow the registration order exactly: a type inserted earlier in that order
// shifts the later ones, and the handlers would then sit on the wrong messages.
constexpr int kPlayerCreateFailedType = 1;
constexpr int kPlayerDestroyedType = 2;
constexpr int kPlayerTransferredType = 3;
constexpr int kSessionClosedType = 4;
constexpr int kMemberJoinedType = 5;
constexpr int kMemberLeftType = 6;
constexpr int kGamePeriodStartedType = 11;
constexpr int kGamePeriodEndedType = 12;
constexpr int kArbitrationEndedType = 14;
constexpr int kMigrationStartedType = 15;
constexpr int kMigrationEndedType = 16;
constexpr int kPlayerLeavingType = 17;

// Four bytes up to offset 4, then the four of the handle.
constexpr int kHandleBodyBytes = 8;
// Offset 8 plus 16 bytes of user data.
constexpr int kCreateFailedBytes = 24;

// Low byte first, whatever the machine's own order. The upper bytes are widened before the shift,
// so a top byte of 0x80 or more never reaches the sign bit of an int.
std::uint32_t NotifyGetU32(const std::uint8_t* p) {
    return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
void NotifyPutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Returns the reserved header for the caller to fill, or null when the reservation fails. A
// negative size leaves the length to the type; any other size counts from the type word, so it
// includes the bytes before the body.
std::uint8_t* Post(int type, int size = -1) {
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(type);
    request.mode = kQvNetModeLoopback;
    if (size >= 0) {
        request.requestFlags = kQvNetReqSize;
        request.size = static_cast<std::uint32_t>(size);
    }
    if (qv_NetMessage_Reserve(&request) != 0) return nullptr;
    return request.header;
}

// A failed reservation is reported as kQvNetErrGeneric, whatever code it gave. Byte 3 is written
// even for types that have no use for it, so it holds 0 there.
int PostHandle(int type, std::uint32_t handle, std::uint8_t byte3 = 0) {
    std::uint8_t* m = Post(type);
    if (!m) return kQvNetErrGeneric;
    m[3] = byte3;
    NotifyPutU32(m + 4, handle);
    return 0;
}

// The player or member a notification names, or null (too short, or the record has gone).
QV::NetworkPlayer* PlayerOf(const qvNetDelivery* d) {
    // The handle occupies offsets 4 to 7; a shorter message would be read past its end.
    if (d->size < kHandleBodyBytes) return nullptr;
    return qv_NetNotify_FindPlayer(NotifyGetU32(d->header + 4));
}

void PlayerCreatedDelivered(qvNetDelivery* d) {
    if (QV::NetworkPlayer* player = PlayerOf(d)) player->OnCreated();
}

void PlayerDestroyedDelivered(qvNetDelivery* d) {
    QV::NetworkPlayer* player = PlayerOf(d);
    if (!player) {
        qv_NetTrace("Player destroyed notification for a player that has gone");
        return;
    }
    // The flag is set before the removal, so code run by the removal already sees the player as
    // leaving.
    player->flags |= kQvPlayerLeaving;
    qv_DataDist_RemovePlayer(player);
}

void PlayerTransferredDelivered(qvNetDelivery* d) {
    QV::NetworkPlayer* player = PlayerOf(d);
    if (!player) return;
    // Takes the first member flagged as host; the pointer stays null when no member has the flag,
    // and is passed on like that.
    qvNetMember* host = nullptr;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m && !host; m = qv_DataDist_NextMember(m))
        if (m->flags & kQvNetMemberHost) host = m;
    qv_DataDist_PlayerTransferred(player, host);
}

void PlayerLeavingDelivered(qvNetDelivery* d) {
    if (QV::NetworkPlayer* player = PlayerOf(d)) qv_DataDist_PlayerLeaving(player, d->header[3]);
}

void MemberLeftDelivered(qvNetDelivery* d) {
    if (d->size < kHandleBodyBytes) return;
    qvNetMember* member = qv_NetNotify_FindMember(NotifyGetU32(d->header + 4));
    if (!member) return;
    // Copied first, because the removal works on the very record that holds the address.
    const qvNetAddress address = member->address;
    qv_DataDist_RemoveMember(&address, true);
}

// Every member and player departs through its own notification, handled at the next receive.
void SessionClosedDelivered(qvNetDelivery*) {
    qvDataDistState& s = qv_DataDist_State();
    // Posting leaves the records in place, so both loops walk them undisturbed; the removals
    // follow when the messages are delivered.
    for (qvNetMember* m = s.members; m; m = m->next) qv_NetNotify_MemberLeft(m);
    for (int id = 0; id < kQvNetMaxPlayers; ++id)
        if (const QV::NetworkPlayer* player = qv_DataDist_FindPlayer(id)) qv_NetNotify_PlayerDestroyed(player);
    qv_DataDist_Flush(kQvNetFlushEverything);
    if (QV::NetworkSession* session = s.session) {
        session->members = 0;
        session->players = 0;
    }
    // Only a running session falls back to attached; another state is left as it is.
    if (s.state == kQvNetStateInSession) s.state = kQvNetStateAttached;
    // This also clears the not-joinable bit that option 21 sets.
    s.options = 0;
    // A period the session was running ends with it: a later session starts with none, and a host's leave
    // there has none to end.
    qv_NetSession_ClearGamePeriod();
}

// The network game hears of a refused creation through the type's receive handler; nothing to settle here.
void PlayerCreateFailedDelivered(qvNetDelivery*) {}

}  // namespace

// The id fills the low byte and the serial the 24 bits above it: serial 5 and id 3 give 0x503. A
// serial must stay below 2^24 to survive the round trip.
std::uint32_t qv_NetNotify_PlayerHandle(const QV::NetworkPlayer* player) {
    return player ? (player->handleSerial << 8) | player->id : 0;
}

// The serial tells a reused id from the old player: 0x503 finds player 3 only while its serial is
// 5, and gives null once another record with serial 6 has that id.
QV::NetworkPlayer* qv_NetNotify_FindPlayer(std::uint32_t handle) {
    QV::NetworkPlayer* player = qv_DataDist_FindPlayer(static_cast<int>(handle & 0xFF));
    return player && player->handleSerial == (handle >> 8) ? player : nullptr;
}

std::uint32_t qv_NetNotify_MemberHandle(const qvNetMember* member) {
    return member ? (member->serial << 8) | member->id : 0;
}

qvNetMember* qv_NetNotify_FindMember(std::uint32_t handle) {
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
        if (m->id == (handle & 0xFF) && m->serial == (handle >> 8)) return m;
    return nullptr;
}

int qv_NetNotify_PlayerCreated(const QV::NetworkPlayer* player) {
    return PostHandle(kPlayerCreatedType, qv_NetNotify_PlayerHandle(player));
}

int qv_NetNotify_PlayerCreateFailed(std::uint32_t cookie, const std::uint8_t userData[16]) {
    std::uint8_t* m = Post(kPlayerCreateFailedType);
    if (!m) return kQvNetErrGeneric;
    // Clears offsets 3 to 23 and leaves the type word and offset 2 as reserved, so null user data
    // arrives as 16 zero bytes.
    std::memset(m + 3, 0, kCreateFailedBytes - 3);
    NotifyPutU32(m + 4, cookie);
    if (userData) std::memcpy(m + 8, userData, 16);
    return 0;
}

int qv_NetNotify_PlayerDestroyed(const QV::NetworkPlayer* player) {
    return PostHandle(kPlayerDestroyedType, qv_NetNotify_PlayerHandle(player));
}

int qv_NetNotify_PlayerTransferred(const QV::NetworkPlayer* player) {
    return PostHandle(kPlayerTransferredType, qv_NetNotify_PlayerHandle(player));
}

int qv_NetNotify_PlayerLeaving(const QV::NetworkPlayer* player, std::uint8_t reason) {
    return PostHandle(kPlayerLeavingType, qv_NetNotify_PlayerHandle(player), reason);
}

int qv_NetNotify_MemberLeft(const qvNetMember* member) {
    return PostHandle(kMemberLeftType, qv_NetNotify_MemberHandle(member));
}

int qv_NetSession_SendSessionClosed() { return Post(kSessionClosedType) ? 0 : kQvNetErrGeneric; }

int qv_NetNotify_MemberJoined(const qvNetMember* member) {
    return PostHandle(kMemberJoinedType, qv_NetNotify_MemberHandle(member));
}

// The time travels in the slot where other types carry a handle; PostHandle only stores 32 bits.
int qv_NetNotify_GamePeriodStarted(std::uint32_t startMs) {
    return PostHandle(kGamePeriodStartedType, startMs);
}

int qv_NetNotify_GamePeriodEnded(const std::uint8_t* data, int size) {
    if (size < 0) size = 0;
    // The size counts from the type word, so 10 bytes of data make a message of 14.
    std::uint8_t* m = Post(kGamePeriodEndedType, 4 + size);
    if (!m) return kQvNetErrGeneric;
    if (size > 0 && data) std::memcpy(m + 4, data, static_cast<std::size_t>(size));
    return 0;
}

int qv_NetNotify_ArbitrationEnded() { return Post(kArbitrationEndedType) ? 0 : kQvNetErrGeneric; }
int qv_NetNotify_MigrationStarted() { return Post(kMigrationStartedType) ? 0 : kQvNetErrGeneric; }
int qv_NetNotify_MigrationEnded() { return Post(kMigrationEndedType) ? 0 : kQvNetErrGeneric; }

// Types without a row, such as member joined, keep the delivered handler they have.
void qv_NetNotify_InstallHandlers() {
    struct Row {
        int type;
        qvNetNotifyHandler delivered;
    };
    static constexpr Row kRows[] = {
        {kPlayerCreatedType, PlayerCreatedDelivered},
        {kPlayerCreateFailedType, PlayerCreateFailedDelivered},
        {kPlayerDestroyedType, PlayerDestroyedDelivered},
        {kPlayerTransferredType, PlayerTransferredDelivered},
        {kSessionClosedType, SessionClosedDelivered},
        {kMemberLeftType, MemberLeftDelivered},
        {kPlayerLeavingType, PlayerLeavingDelivered},
    };
    for (const Row& row : kRows) {
        qvNetMessageTypeDesc desc;
        // The record is read, changed in one field and written back, so its flags, size and other
        // handlers survive. A type not yet registered is skipped without an error.
        if (qv_NetMessage_GetTypeDesc(row.type, &desc) != 0) continue;
        desc.delivered = row.delivered;
        qv_NetMessage_SetTypeDesc(row.type, &desc);
    }
}
