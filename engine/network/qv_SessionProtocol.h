#pragma once
// The session protocol: the messages with which machines find sessions, join and leave them, learn about
// each other and create, destroy and hand over players. This file holds its decisions that need no
// traffic: the host's answer to a join request and the joiner's reading of that answer.
//
// Threads: main thread only.

#include <cstdint>

struct qvNetMember;
namespace QV {
class NetworkPlayer;
struct NetworkSessionDesc;
}

// The operation needs the session manager (or a join reply carried an unknown result).
inline constexpr int kQvNetErrNeedsManager = 193;

// Join reply results (the byte at offset 4 of the reply).
inline constexpr std::uint8_t kQvJoinAccepted = 32;
inline constexpr std::uint8_t kQvJoinFull = 1;
inline constexpr std::uint8_t kQvJoinNotJoinable = 3;
inline constexpr std::uint8_t kQvJoinAlreadyMember = 4;
inline constexpr std::uint8_t kQvJoinHostLeaving = 5;
inline constexpr std::uint8_t kQvJoinMigrating = 6;
inline constexpr std::uint8_t kQvJoinWrongVersion = 7;
inline constexpr std::uint8_t kQvJoinNoPublicSlot = 8;

// Sizes of the join messages; any other length is ignored.
inline constexpr int kQvJoinMessageBytes = 8;
inline constexpr int kQvJoinReplyBytes = 28;

// What the host knows when a join request arrives.
struct qvJoinRequestFacts {
    bool versionMatches = true;      // the joiner's data version is the host's
    bool machineSlot = true;         // members below their maximum and players below the current maximum
    bool joinable = true;            // option 21 on and the provider's joinable flag on
    bool leaving = false;            // a leave sequence is running
    bool migrating = false;          // a host migration is running
    bool wantsPrivateSlot = false;   // the request's private-slot flag
    bool publicSlot = true;          // a public player slot is free
    bool alreadyMember = false;      // the requester's address belongs to a member
};

// The result the host replies with: the tests in their fixed order, and "already a member" over all of
// them (a machine that is in the session is told so even when the session is full).
std::uint8_t qv_SessionProtocol_JoinResult(const qvJoinRequestFacts& facts);

// The joiner's answer for a refused join result: 1 → 197, 2 → 198, 3 → 199, 4 → 203, 7 → 204, 8 → 205,
// anything else 193. 0 for an accepted join.
int qv_SessionProtocol_JoinAnswer(std::uint8_t result);

// ---- the protocol's message types ----

// The protocol's 21 types, registered once per process after the layer's own types; 195 when any
// registration fails (a later call tries again), 0 once they are all registered.
int qv_NetNal_RegisterMessages();
// The number of the protocol's type by its position (0 = "qvNmNalJoin" ... 20 = "PD_Message"), -1 before
// registration.
int qv_NetNal_TypeNumber(int position);
inline constexpr int kQvNalHeartbeatReply = 15;
inline constexpr int kQvNalHeartbeatResponse = 16;
inline constexpr int kQvNalArbitration = 19;

// ---- player messages ----

// The player fields that "qvNmNalCreateplayer" and "qvNmNalReqcreateplayer" carry.
struct qvNalPlayerRecord {
    std::uint8_t flags = 0;          // create: at the receiver (0x01 its own, 0x04 the host's, 0x20 private);
                                     // request: 0x20 asks for a private slot
    char name[128] = {};             // always terminated after reading, at most 127 characters
    std::uint8_t ownerDesc[60] = {}; // create only: the owning member's description
    std::uint8_t id = 0;             // create only: 255 when the request was refused
    std::uint8_t userByte1 = 0;
    std::uint64_t userValue1 = 0;
    std::uint64_t userValue2 = 0;
    std::uint32_t cookie = 0;
    std::uint8_t userData[16] = {};
    std::uint8_t userByte2 = 0;
};

// The player record's flag that asks for (in a request) or marks (at the receiver) a private slot.
inline constexpr std::uint8_t kQvNalPlayerPrivateSlot = 0x20;

inline constexpr int kQvNalCreatePlayerBytes = 240;
inline constexpr int kQvNalCreatePlayerMinBytes = 237;  // through the second user byte
inline constexpr int kQvNalRequestPlayerBytes = 184;
inline constexpr int kQvNalRequestPlayerMinBytes = 177;

// Write the fields from offset 4 of a message of the full size (the header stays the caller's); the
// rest of the body is zeroed.
void qv_NetNal_WriteCreatePlayer(std::uint8_t* message, const qvNalPlayerRecord& record);
void qv_NetNal_WriteRequestPlayer(std::uint8_t* message, const qvNalPlayerRecord& record);
// Read them back; false, with record untouched, when the message is shorter than the fields it needs.
bool qv_NetNal_ReadCreatePlayer(const std::uint8_t* message, int size, qvNalPlayerRecord& record);
bool qv_NetNal_ReadRequestPlayer(const std::uint8_t* message, int size, qvNalPlayerRecord& record);

// ---- the joiner's handshake ----

// One step of joining target (polled every frame while joining): state 0 sends the prejoin and starts a
// countdown (5 s by default); once the prejoin is delivered the join follows with a second (10 s by
// default); the host's reply ends it. 133 while under way, 0 when joined (the member info request is sent
// and the four opaque values copied into target), 136 when the prejoin is refused or there is no target,
// the waits' time-out answer when a countdown runs out (136 by default), and
// the answer of qv_SessionProtocol_JoinAnswer for a refused join. Only replies of exactly 28 bytes from
// target's address count. target must live until the poll answers something other than 133.
// How long each wait of the handshake lasts and what its running out answers. The local network's are the
// defaults; a transport whose packets take longer (the platform lobby's peer packets) gives its own.
struct qvNetJoinWaits {
    std::int32_t firstMs = 5000;   // the first message's delivery
    std::int32_t secondMs = 10000; // the join's answer
    int firstTimeout = 136;
    int secondTimeout = 136;
};
int qv_NetNal_PollJoin(QV::NetworkSessionDesc* target, std::uint32_t dataVersion, const qvNetJoinWaits& waits = {});
// Back to state 0 (the provider stops joining).
void qv_NetNal_ResetJoin();
// The join state word alone back to idle (0): the next poll starts a fresh handshake with a new prejoin
// instead of waiting on the reply of one that was abandoned. The provider's close clears it.
void qv_NetSession_ClearJoinState();
// The handshake's state word: 0 idle, 2 the prejoin sent, 3 the join sent.
int qv_NetSession_GetJoinState();

// ---- the host's side of a join ----

// The data version this machine joins with and accepts from joiners (the data check sets it).
void qv_NetNal_SetDataVersion(std::uint32_t version);
std::uint32_t qv_NetNal_GetDataVersion();
// The member id the host gave this machine in its last accepted join reply.
int qv_NetNal_GetJoinedMemberId();

// ---- members, players and game periods (qv_SessionHandlers.cpp) ----

// Member removal: marks the member gone; announcing (the host) clears its bit in every remote member's
// mask and tells each "qvNmNalMemberleft"; then every player it owned is posted leaving and the member
// posted gone. 202 for no member.
int qv_NetNal_RemoveMember(qvNetMember* member, bool announce);
// A leaving player's machine went: the player is marked orphaned and posted transferred when the
// leave-reason flag is set (its ownership passes to the host), else destroyed. The notice carries the
// player's handle, never its address. Transports that remove members install it for the layer.
void qv_NetNal_PlayerOrphaned(QV::NetworkPlayer* player, std::uint32_t transferred);
// A member tells the host it leaves; 202 without a host.
int qv_NetNal_ReserveLeaveMessage();
// The session manager tells every member the session is over (or that a migration follows); 193 elsewhere.
int qv_NetNal_SendSessionLost(bool migration);
// A player for this machine: on the session manager it is made here (lowest free id, owned by this
// machine), posted created and announced to every member; elsewhere the host is asked. 0, or the list's
// error (193 when no id is free).
int qv_NetNal_CreatePlayer(const qvNalPlayerRecord& request, QV::NetworkPlayer** out = nullptr);
// On the session manager: posted destroyed, then every member told (with the timed-out and kicked bits);
// elsewhere only a local player, through a request to the host. 201 for a player that is not in the list
// or not this machine's.
int qv_NetNal_DestroyPlayer(QV::NetworkPlayer* player);
// The session manager starts a game period at the session's network time for the members accept takes
// (every member without one), and posts it here; 193 elsewhere.
int qv_NetSession_StartGamePeriod(std::uint32_t startMs, bool (*accept)(const qvNetMember* member) = nullptr);
// Ends it: posted here with the data, sent to every member, the transport's end hook (its error stops
// the ending), then the period is over and arbitration posted ended.
int qv_NetNal_EndGamePeriod(const std::uint8_t* data, int size);
bool qv_NetNal_IsGamePeriodRunning();
// No game period runs any longer: a closed or left session ends its period with it.
void qv_NetSession_ClearGamePeriod();
// The transport callback table's game-period entry: it reads the state and answers 0 whether or not a
// period runs (the session layer keeps nothing more for the data distribution to read).
int qv_NetSession_GamePeriodHook();
// The period is over and its arbitration with it: cleared, then posted here as ended (0, or the post's
// error).
int qv_NetSession_SendArbitrationEnded();
// The host's word on the session: over, or a migration to follow (cleared when a new join starts).
bool qv_NetNal_IsSessionLost();
bool qv_NetNal_IsMigrationPending();
// Asks every machine on the local network for its session (a broadcast, not guaranteed).
int qv_NetNal_SendSessionRequest();
// Sends a heartbeat request to the address given as text ("a.b.c.d:port"), remembering the target and
// whether this machine is leaving (its heartbeat responses then say so); 128 without a text.
int qv_NetNal_Ping(const char* addressText, bool leaving);
// Forgets the protocol's session marks and the join attempts counted (a new session is hosted).
void qv_NetNal_ResetSessionState();
