// qv_DataDist: the data-distribution layer, the engine's message layer between the message types and a
// transport (a qvSessionProvider). Senders reserve a message of a type for a destination; the layer
// writes the header into the pending bundle for that destination and the sender writes the body behind
// it. Bundles (datagrams of at most 1264 bytes by default) leave when the game flushes; received bundles
// are checked whole and their messages handed to their types' handlers on the main thread.
//
// States: 0 stopped, 1 started (Init), 2 transport attached (AttachTransport), 3 in a session.
//
// Bundle on the wire (little-endian): u16 total length, u16 sequence (the transport's), u32 guard word,
// u32 send time, then the messages back to back. A message: u16 type word (qv_NetMessageType.h), a size
// field (u8, or u16 with bit 10) unless the type is fixed-size, the body, then the trailers the word
// announces: guarantee id (u16, bit 11), sequence word (u16, bit 9), routing byte (routing 0x1000, 0x4000,
// 0x7000). A message's size counts from the type word to the end of the body; its wire length adds the
// trailers.
//
// Received bundles are outside input: the check reads nothing before it knows it lies inside the bundle,
// and a bundle that fails is dropped whole ("Invalid bundle id=%d size=%d"), nothing of it delivered.
// Only good bundles prove a member alive.
//
// Threads: everything on the main thread, except the bundle check (qv_DataDist_CheckBundleShape), which
// the receive thread runs against the type snapshot, and the pool of bundles, which has its own lock.
#pragma once

#include "engine/network/qv_NetAddress.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetPacket.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
struct NetworkSessionDesc;
class NetworkSession;
class NetworkPlayer;
}  // namespace QV

// Error codes of the layer.
inline constexpr int kQvNetErrOutOfMemory = 14;
inline constexpr int kQvNetErrNoSuchPlayer = 34;  // a player by number that is not in the list
inline constexpr int kQvNetErrUnsupported = 69;
inline constexpr int kQvNetErrGeneric = 123;
inline constexpr int kQvNetErrInvalidService = 126;
inline constexpr int kQvNetErrInvalidAddress = 128;
inline constexpr int kQvNetErrJoinInProgress = 133;
inline constexpr int kQvNetErrHostInProgress = 134;
inline constexpr int kQvNetErrLeaveInProgress = 135;
inline constexpr int kQvNetErrMemberGone = 137;
inline constexpr int kQvNetErrWrongState = 194;
inline constexpr int kQvNetErrUnknownType = 195;

inline constexpr std::uint32_t kQvNetDefaultLargestBundle = 1264;

// Layer states.
inline constexpr int kQvNetStateStopped = 0;
inline constexpr int kQvNetStateStarted = 1;
inline constexpr int kQvNetStateAttached = 2;
inline constexpr int kQvNetStateInSession = 3;

// Delivery modes of a reservation.
inline constexpr std::uint8_t kQvNetModePlayer = 1;
inline constexpr std::uint8_t kQvNetModeBroadcast = 2;
inline constexpr std::uint8_t kQvNetModeAll = 3;
inline constexpr std::uint8_t kQvNetModeHost = 4;
inline constexpr std::uint8_t kQvNetModeAddress = 5;
inline constexpr std::uint8_t kQvNetModeLoopback = 6;
inline constexpr std::uint8_t kQvNetModeMember = 7;
inline constexpr std::uint8_t kQvNetModeMembers = 8;

// Request flags.
inline constexpr std::uint16_t kQvNetReqSize = 0x0008;
inline constexpr std::uint16_t kQvNetReqFlags = 0x0040;
inline constexpr std::uint16_t kQvNetReqPriority = 0x0100;
inline constexpr std::uint16_t kQvNetReqRoutingByte = 0x0200;

// Flush flags.
inline constexpr std::uint32_t kQvNetFlushMembers = 0x01;
inline constexpr std::uint32_t kQvNetFlushAll = 0x02;       // the bundle for every member (mode 3)
inline constexpr std::uint32_t kQvNetFlushHost = 0x04;
inline constexpr std::uint32_t kQvNetFlushAddress = 0x08;   // mode 5
inline constexpr std::uint32_t kQvNetFlushBroadcast = 0x10; // mode 2
inline constexpr std::uint32_t kQvNetFlushUrgent = 0x80;    // only bundles of priority 1 and more
inline constexpr std::uint32_t kQvNetFlushEverything = 127;

// Member flags.
inline constexpr std::uint32_t kQvNetMemberLocal = 0x0001;
inline constexpr std::uint32_t kQvNetMemberLeaving = 0x0002;
inline constexpr std::uint32_t kQvNetMemberStale = 0x0004;
inline constexpr std::uint32_t kQvNetMemberTimedOut = 0x0008;
inline constexpr std::uint32_t kQvNetMemberHost = 0x0010;
inline constexpr std::uint32_t kQvNetMemberWatched = 0x0020;
inline constexpr std::uint32_t kQvNetMemberSilent = 0x0040;
inline constexpr std::uint32_t kQvNetMemberGone = 0x0100;
inline constexpr std::uint32_t kQvNetMemberNoHeartbeat = 0x8000;  // passed over by the heartbeat's round
// Local handles of players and members: the id in the low 8 bits, the record's serial above.
inline constexpr std::uint32_t kQvNetHandleSerialMask = 0x00FFFFFF;

// How a machine describes itself: the address it reports and the address others see it from.
struct qvNetMemberDesc {
    qvNetAddress reported;
    qvNetAddress seenFrom;
};

struct qvNetBundle;

// A sequenced message that arrived before its turn, kept until the gap closes.
struct qvNetPendingMessage {
    std::uint16_t number = 0;
    bool perMember = false;  // the per-member stream, else the all-members stream
    int mode = 0;
    int size = 0;
    qvNetAddress address;
    std::vector<std::uint8_t> bytes;  // the message from its type word, without trailers
};

// One machine of the session, this one included.
struct qvNetMember {
    std::uint32_t flags = 0;
    std::uint8_t id = 0;
    qvNetAddress address;              // where its datagrams go
    qvNetBundle* bundle = nullptr;     // its own pending bundle
    std::uint8_t observers[4] = {};
    std::uint32_t lastSendMs = 0;      // frame time of the last bundle sent to it
    std::uint16_t datagramCounter = 0; // stamped by the transport into each datagram to it
    std::uint16_t nextDirectIn = 0;    // the next number expected of its per-member stream
    std::uint16_t nextAllIn = 0;       // and of its all-members stream
    std::uint16_t nextDirectOut = 0;   // the number of the next sequenced message to it
    std::uint16_t nextAllOut = 0;      // this machine's own: of the next one to all members
    std::vector<qvNetPendingMessage> pending;  // early arrivals, sorted by number within each stream
    std::size_t pendingBytes = 0;      // what they cost (qv_Guarantee_PendingCost), at most a bound
    std::int32_t silenceMs = 0;        // time since its last good bundle
    std::uint32_t transportStampMs = 0;
    std::uint16_t lastSequenceIn = 0;  // the transport's sequence of its last datagram to this machine
    std::uint32_t lostBundles = 0;     // datagrams of it the transport never saw (gaps in that sequence)
    bool flushMark = false;
    qvNetMemberDesc desc;
    std::uint32_t knownMask = 0;       // bit n: this member has been told about member n
    std::uint16_t migrationState = 0;  // the host-migration state it last reported (14: unknown)
    std::uint16_t tag = 0;             // kept for the member, not interpreted here
    std::uint32_t serial = 0;          // tells this record from an earlier one of the same id (handles)
    qvNetMember* next = nullptr;       // the list runs newest first
};

// A pending or outgoing bundle.
struct qvNetBundle {
    std::uint32_t flags = 0;        // kQvNetBundleHolds: holds messages
    std::uint8_t* bytes = nullptr;  // the wire bytes (capacity: largest bundle + 100)
    std::uint32_t used = kQvNetBundleHeaderBytes;
    std::uint32_t free = 0;
    qvNetAddress destination;
    int priority = 0;
};
inline constexpr std::uint32_t kQvNetBundleHolds = 0x0002;

// A reservation request, filled by the sender.
struct qvNetMessageRequest {
    std::uint16_t requestFlags = 0;
    std::uint16_t typeWord = 0;
    std::uint8_t mode = 0;
    std::uint32_t size = 0;
    std::uint8_t* header = nullptr;  // out: where the header was written; the body follows
    qvNetAddress address;            // mode 5
    std::int32_t priority = 0;
    std::uint32_t messageFlags = 0;
    qvNetMember* target = nullptr;          // mode 7
    qvNetMember* const* targets = nullptr;  // mode 8
    int player = 0;                         // mode 1
    std::uint8_t targetCount = 0;           // mode 8
    std::uint8_t routingByte = 0;
};

struct qvNetAdapterDesc;
struct qvNalPlayerRecord;
struct qvUdpBufferQuery;

// Adapter list masks: the transports an adapter listing asks for.
inline constexpr std::uint32_t kQvNetAdapterMaskUdp = 0x0004;
// Information queries of a transport (GetInfo): 14 the transport's own address book (none here), 18 and
// 19 the platform's relay figures; 11 and 12 the send and receive buffer sizes.
inline constexpr int kQvNetInfoAddressBook = 14;
inline constexpr int kQvNetInfoRelayFirst = 18;
inline constexpr int kQvNetInfoRelaySecond = 19;

// A transport. Operations left null are treated as absent (the thin wrappers answer 0). The network game
// reaches every session operation through the record, so that a transport decides how its players are
// made and its game periods run.
struct qvSessionProvider {
    bool disabled = false;
    int (*Initialise)() = nullptr;
    int (*Open)() = nullptr;
    int (*Close)() = nullptr;
    int (*Shutdown)() = nullptr;
    int (*Host)(const void* session) = nullptr;
    int (*Join)(const void* session) = nullptr;
    int (*Leave)() = nullptr;
    // Sends a bundle to its destination (kinds 2-4 a socket address, 6 and 7 fanned out to members).
    int (*SendBundle)(qvNetBundle* bundle) = nullptr;
    // One received datagram, or a length of 0 when nothing is waiting.
    int (*ReadPacket)(qvNetPacket* packet) = nullptr;
    void (*Idle)() = nullptr;
    int (*SetOption)(int option, int value) = nullptr;
    bool (*CompareAddress)(const qvNetAddress* a, const qvNetAddress* b) = nullptr;
    int (*AddressText)(char* text, std::size_t size, const qvNetAddress* address) = nullptr;
    // A member the host has given up on (qv_DataDist_CheckTimeouts).
    void (*MemberLost)(qvNetMember* member) = nullptr;
    // The transport's time stamp for a member (the last datagram from it), 0 when it keeps none.
    std::uint32_t (*MemberStamp)(const qvNetMember* member) = nullptr;
    // Session hooks. A player has joined the layer's list.
    void (*PlayerCreatedHook)(QV::NetworkPlayer* player) = nullptr;
    // Destroys a player for the session (the session protocol's destroy); used by a kick.
    int (*DestroyPlayer)(QV::NetworkPlayer* player) = nullptr;
    // Removes a member that timed out; a transport with it also hears of orphaned players.
    int (*RemoveMember)(qvNetMember* member) = nullptr;
    // A leaving player's owner went (the reason is the leave-reason flag).
    void (*PlayerOrphaned)(QV::NetworkPlayer* player, std::uint32_t reason) = nullptr;
    // Appends the transport's own pairs to a session-info text (qv_SessionInfo_AddPair).
    void (*SessionInfoHook)(std::string* text) = nullptr;
    // A game period started at the session's network time startMs.
    void (*GameStartHook)(std::uint32_t startMs) = nullptr;
    // A game period ended with the end-of-game data; non-zero stops the ending.
    int (*GameEndHook)(const std::uint8_t* data, int size) = nullptr;
    // Finding sessions: called every frame while enumerating; 130 while running, 0 with the list handed
    // out in *list (null when there is none), or an error. The entries stay valid until the next hand-over.
    int (*Enumerate)(QV::NetworkSession** list, int flags) = nullptr;
    int (*RefreshEnumeration)(QV::NetworkSession** list) = nullptr;
    // 3 while the transport's socket exists, else 0.
    int (*GetStatus)() = nullptr;
    // The adapters this transport can open, appended to *list (the caller frees them with FreeAdapters);
    // the mask says which transports are asked for. On an error the partial list is freed.
    int (*FindAdapters)(std::unique_ptr<qvNetAdapterDesc>* list, std::uint32_t mask) = nullptr;
    void (*FreeAdapters)(std::unique_ptr<qvNetAdapterDesc>* list) = nullptr;
    // A player for this machine (made here on the session manager, asked of it elsewhere).
    int (*CreatePlayer)(const qvNalPlayerRecord& description, QV::NetworkPlayer** out) = nullptr;
    // An information query: the query's value filled, 0; kQvNetErrUnsupported for what it cannot tell.
    int (*GetInfo)(qvUdpBufferQuery* query) = nullptr;
    // The inverse of AddressText.
    int (*TextToAddress)(qvNetAddress* address, const char* text) = nullptr;
    // Game periods: the session manager starts one at the session's network time for the members the
    // filter accepts (every member without one) and ends it with the end-of-game data.
    int (*StartGamePeriod)(std::uint32_t startMs, bool (*accept)(const qvNetMember* member)) = nullptr;
    int (*EndGamePeriod)(const std::uint8_t* data, int size) = nullptr;
    bool (*IsGamePeriodRunning)() = nullptr;
    // The transport's own game-period state (0 when it keeps none).
    int (*ReadGamePeriodState)() = nullptr;
    // What the developer console lists the transport as (null: by its position).
    const char* name = nullptr;
};

// Counters of qv_DataDist_GetStats.
struct qvNetStats {
    int state = 0;
    std::uint32_t options = 0;
    bool inSession = false;
    std::uint32_t messagesReserved = 0;
    std::uint32_t bundlesSent = 0;
    std::uint32_t messagesReceived = 0;
    std::uint32_t bundlesReceived = 0;
    std::uint32_t unknownMessages = 0;
    std::uint32_t unhandledMessages = 0;
    std::uint32_t invalidBundles = 0;  // dropped by the check
    std::uint32_t heldBackMessages = 0;  // early sequenced arrivals dropped unanswered: the store was full
    std::uint32_t inputsSent = 0;        // input streams reported sent (qv_DataDist_ReportInputSent)
    std::int32_t latestInputSentMs = 0;  // the latest time one was reported sent up to
};

// ---- life ----
// Transports register themselves once; shut-down calls the shut-down operation of each. Registering a
// record twice keeps one entry. The records must outlive the registration.
void qv_DataDist_RegisterProvider(const qvSessionProvider* provider);
// The same, placed before every other transport (the network game takes the first that is enabled); a
// record already registered moves to the front.
void qv_DataDist_RegisterProviderFirst(const qvSessionProvider* provider);
// Forgets the record (it is not shut down).
void qv_DataDist_UnregisterProvider(const qvSessionProvider* provider);
int qv_DataDist_GetProviderCount();
// The registered transport at that position (registration order), null past the end.
const qvSessionProvider* qv_DataDist_GetProvider(int index);
int qv_DataDist_Init();
int qv_DataDist_AttachTransport(const qvSessionProvider* provider);
// Host or join the session described (null: no description; the layer then keeps no session object).
// The layer keeps its own copy from the session manager while in the session; joining continues the
// guarantee counter from the description's "gcnt" value when it is ahead.
int qv_DataDist_Host(const QV::NetworkSessionDesc* session);
int qv_DataDist_Join(const QV::NetworkSessionDesc* session);
// The layer's current session, or null.
QV::NetworkSession* qv_DataDist_GetSession();
int qv_DataDist_Leave();
// The steps the network game polls once per frame. One more turn of the transport's host operation after
// qv_DataDist_Host answered 134 (an error takes the layer back to state 2 without the session); of its
// join after qv_DataDist_Join answered 133 (0 puts the layer in the session); one call of its leave (0
// takes the layer back to state 2 without the session; 135 while it is still under way). 194 in a state
// where the step has no meaning.
int qv_DataDist_ContinueHost();
int qv_DataDist_ContinueJoin();
int qv_DataDist_LeaveStep();
// The transport's search for sessions (130 while under way, 0 with the list in *list); 194 without an
// attached transport, 0 with no list when it cannot search.
int qv_DataDist_Enumerate(QV::NetworkSession** list, int flags);
int qv_DataDist_Close();
int qv_DataDist_Shutdown();
int qv_DataDist_GetState();
bool qv_DataDist_IsHost();
// The network clock: milliseconds since the layer started (wrapping at 32 bits), 0 while it is stopped.
// Transports stamp their packets with it.
std::uint32_t qv_DataDist_GetClockMs();

// ---- traffic ----
int qv_NetMessage_Reserve(qvNetMessageRequest* request);
int qv_DataDist_Flush(std::uint32_t flags);
int qv_DataDist_Receive();

// ---- members ----
// Finds the member with that description or creates it (id -1: the lowest id below 100 no member uses).
int qv_DataDist_AddMember(const qvNetMemberDesc* desc, std::uint32_t flags, int id, qvNetMember** out = nullptr);
qvNetMember* qv_DataDist_FirstMember();
qvNetMember* qv_DataDist_NextMember(qvNetMember* member);
qvNetMember* qv_DataDist_FindMemberById(int id);
qvNetMember* qv_DataDist_FindMemberByAddress(const qvNetAddress* address);
qvNetMember* qv_DataDist_GetLocalMember();
qvNetMember* qv_DataDist_GetHostMember();
int qv_DataDist_GetMemberCount();
// Settles a member that went: sends its pending bundle, settles the guarantee records waiting for it,
// forgets it in the remote-address records and drops its waiting sequenced messages. With remove false
// it is only marked leaving; with remove true it is unlinked and freed. 0, or 193 for an unknown address.
int qv_DataDist_RemoveMember(const qvNetAddress* address, bool remove);
// Unlinks and frees every remote member marked leaving (a session that ends keeps no one who went); the
// number removed.
int qv_Net_RemoveLeftMembers();
// The attached transport removes the member from the session (the host drops a machine). 194 without an
// attached transport that can, 202 for no member.
int qv_DataDist_DropMember(qvNetMember* member);
// The attached transport's session operations (0, false or an empty list when it lacks one; 194 without
// an attached transport, where a call means something).
int qv_DataDist_FindAdapters(std::unique_ptr<qvNetAdapterDesc>* list, std::uint32_t mask);
void qv_DataDist_FreeAdapters(std::unique_ptr<qvNetAdapterDesc>* list);
int qv_DataDist_RequestPlayer(const qvNalPlayerRecord& description, QV::NetworkPlayer** out = nullptr);
// The transport's destroy (the host destroys the player for everybody; elsewhere only a local player).
int qv_DataDist_DestroyPlayer(QV::NetworkPlayer* player);
// kQvNetErrUnsupported when the transport has no information entry.
int qv_DataDist_GetInfo(qvUdpBufferQuery* query);
int qv_DataDist_TextToAddress(qvNetAddress* address, const char* text);
int qv_DataDist_StartGamePeriod(std::uint32_t start_ms, bool (*accept)(const qvNetMember* member) = nullptr);
int qv_DataDist_EndGamePeriod(const std::uint8_t* data, int size);
bool qv_DataDist_IsGamePeriodRunning();
int qv_DataDist_ReadGamePeriodState();
// On the host: flags timed out (0x0008) every other member silent for more than limit_ms, or gone, and
// tells the transport; true when any was. A client never flags.
bool qv_DataDist_CheckTimeouts(std::int32_t limit_ms);
// The players of the session are kept by the session layer; outside a session the walk answers 194.
int qv_NetPlayerIterator_First(void** player);
int qv_NetPlayerIterator_Next(void** player);

// ---- settings and readings ----
void qv_DataDist_GetStats(qvNetStats* stats);
// The input synchroniser sent the stream id of owner (null: none) up to the time: counted, and the latest
// time kept, for the layer's readings.
void qv_DataDist_ReportInputSent(const QV::NetworkPlayer* owner, std::int32_t time, std::int32_t id);
// The guard word every datagram carries at offset 4 keeps products apart on a shared port: the game makes
// it from its name with qv_Net_GuardWordFromName (FNV-1a over the name's bytes, case kept, unlike the
// engine's case-folding name hash) and sets it at start; the receive side drops datagrams without it.
std::uint32_t qv_Net_GuardWordFromName(const char* name);
void qv_DataDist_SetGuardWord(std::uint32_t guard);
std::uint32_t qv_DataDist_GetGuardWord();
void qv_DataDist_SetRelayTopology(int topology);
int qv_DataDist_GetRelayTopology();
// Relay topology 2 orders the members by id from a machine's own (wrapping round after 127) and reaches
// each position through the one its member count's row names (itself when direct): a ring in which a
// machine talks to its near neighbours, and every other member is one hop away through one of them.
// Member counts beyond the table, and every other topology, route directly.
inline constexpr int kQvNetRouteRowBytes = 20;
inline constexpr int kQvNetRouteRows = 12;  // member counts 0 to 11
using qvNetRouteRow = std::array<std::uint8_t, kQvNetRouteRowBytes>;
const std::array<qvNetRouteRow, kQvNetRouteRows>& qv_DataDist_GetRouteTable();
// The member through which `from` reaches `to` under the layer's topology: `to` itself when the route
// is direct (or either is null).
qvNetMember* qv_DataDist_RouteVia(const qvNetMember* from, qvNetMember* to);
// The largest bundle, header included; takes effect when the bundle pool is made (AttachTransport).
void qv_DataDist_SetLargestBundle(std::uint32_t bytes);
std::uint32_t qv_DataDist_GetLargestBundle();
// The layer's random generator (loss draws and diagnostics codes): seed x 214013 + 2531011.
void qv_DataDist_SetRandomSeed(std::uint32_t seed);
std::uint32_t qv_DataDist_NextRandom();  // (seed >> 16) & 0x7FFF after a step
// The layer's text of a destination: "" for kind 0, the transport's text for 2 and 3 ("Unknown" without
// one), "Broadcast", "Loopback", "Session", else "Unknown".
int qv_Net_AddressToText(const qvNetAddress* address, char* text, std::size_t size);
// Compares two addresses through the transport (byte-wise without one).
bool qv_DataDist_SameAddress(const qvNetAddress* a, const qvNetAddress* b);

// ---- the receive side's checks ----
// The structural walk of a bundle against a type snapshot, as the receive thread runs it: true when every
// message lies inside and the lengths add up. Logs nothing.
bool qv_DataDist_CheckBundleShape(const std::uint8_t* data, std::uint32_t length, const qvNetTypeSnapshot* types);
// The bundle listing of the diagnostics: each message of a well-formed bundle passed to the trace routine as
// "<DB>\"name\":<ms>ms" (" - L" added for a loop-back bundle); the number of messages listed, or -1 for a
// bundle that fails the walk (nothing is listed then, so no byte outside it is read).
int qv_DataDist_ListBundle(const std::uint8_t* data, std::uint32_t length, bool loopback);
// Raised by the receive thread when a datagram failed the walk; the next receive reports and clears it.
void qv_DataDist_FlagThreadInvalidBundle();
// Datagrams the receive side dropped before the layer saw them (diagnostics only).
void qv_DataDist_CountDroppedDatagram();
std::uint32_t qv_DataDist_GetDroppedDatagrams();
