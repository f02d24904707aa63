// The registry of network message types: one growable table of type records, a type's number being its
// position in registration order. Every machine of a session registers the same types in the same order
// (the layer's own twenty first, then the synchronisation service's, then the game's), so the numbers in
// message headers mean the same everywhere.
//
// The type word of a message header:
//   bits 0-8    the type number (0..511). Every peer reads exactly these nine bits; an alias word has
//               bit 15 set instead and names an engine notification whatever its registered number
//   bit 9       sequenced          bit 10   the size field is 16 bits
//   bit 11      guaranteed         bits 12-14 routing
// Aliases 0x8003-0x8012 are resolved to registered numbers and used only for loop-back delivery.
//
// The table grows by 64 records when full; records are copied, so callers keep numbers, never pointers.
// Names are owned by the registry. The receive thread never reads the table: it reads an immutable
// snapshot of (count, fixed-size flag, size) that the main thread publishes after each registration.
//
// Threads: registration, lookups and handlers on the main thread; the snapshot from any thread.
#pragma once

#include "engine/network/qv_NetAddress.h"

#include <cstdint>
#include <vector>

// Type flags.
inline constexpr std::uint16_t kQvNetTypeGuaranteed = 0x0001;     // kept and resent until confirmed
inline constexpr std::uint16_t kQvNetTypeRouted = 0x0002;         // goes through the relay route
inline constexpr std::uint16_t kQvNetTypeNewBundle = 0x0004;      // starts a new bundle
inline constexpr std::uint16_t kQvNetTypeFixedSize = 0x0008;      // no size field: the type's size
inline constexpr std::uint16_t kQvNetTypeCarried = 0x0010;        // carried, not interpreted by the layer
inline constexpr std::uint16_t kQvNetTypeNoSession = 0x0020;      // delivered even with no session active
inline constexpr std::uint16_t kQvNetTypeAfterSilence = 0x0040;   // a repeat is taken again after silence
inline constexpr std::uint16_t kQvNetTypeSequenced = 0x0200;      // in sending order per sender

// Type word bits.
inline constexpr std::uint16_t kQvNetWordNumberMask = 0x01FF;
inline constexpr std::uint16_t kQvNetWordSequenced = 0x0200;
inline constexpr std::uint16_t kQvNetWordSize16 = 0x0400;
inline constexpr std::uint16_t kQvNetWordGuaranteed = 0x0800;
inline constexpr std::uint16_t kQvNetWordRoutingMask = 0x7000;
inline constexpr std::uint16_t kQvNetWordAlias = 0x8000;
// Routing values.
inline constexpr std::uint16_t kQvNetRouteDirect = 0x0000;
inline constexpr std::uint16_t kQvNetRouteRelayOne = 0x1000;   // relay to the member in the routing byte
inline constexpr std::uint16_t kQvNetRouteRelayAll = 0x3000;   // relay to the members this machine serves
inline constexpr std::uint16_t kQvNetRouteByteOnly = 0x4000;   // a routing byte, no relay
inline constexpr std::uint16_t kQvNetRouteDirectRouted = 0x5000;
inline constexpr std::uint16_t kQvNetRouteRelayed = 0x7000;    // the routing byte names the first sender
static_assert((kQvNetWordNumberMask & (kQvNetWordSequenced | kQvNetWordSize16 | kQvNetWordGuaranteed |
                                       kQvNetWordRoutingMask | kQvNetWordAlias)) == 0);

// Engine aliases.
inline constexpr std::uint16_t kQvNetAliasSessionClosed = 0x8003;
inline constexpr std::uint16_t kQvNetAliasPlayerCreated = 0x8005;
inline constexpr std::uint16_t kQvNetAliasPlayerDestroyed = 0x8006;
inline constexpr std::uint16_t kQvNetAliasMemberJoined = 0x8007;
inline constexpr std::uint16_t kQvNetAliasMemberLeft = 0x8008;
inline constexpr std::uint16_t kQvNetAliasMemberInfo = 0x8009;
inline constexpr std::uint16_t kQvNetAliasGamePeriodStarted = 0x800A;
inline constexpr std::uint16_t kQvNetAliasGamePeriodEnded = 0x800B;
inline constexpr std::uint16_t kQvNetAliasArbitrationStarted = 0x800C;
inline constexpr std::uint16_t kQvNetAliasArbitrationEnded = 0x800D;
inline constexpr std::uint16_t kQvNetAliasPlayerTransferred = 0x800E;
inline constexpr std::uint16_t kQvNetAliasMigrationStarted = 0x800F;
inline constexpr std::uint16_t kQvNetAliasMigrationEnded = 0x8010;
inline constexpr std::uint16_t kQvNetAliasPlayerLeaving = 0x8011;
inline constexpr std::uint16_t kQvNetAliasPlayerCreateFailed = 0x8012;

struct qvNetMember;

// What a handler is given for one message.
struct qvNetDelivery {
    int mode = 0;                    // the delivery mode; for receipts the kind of the source address
    qvNetMember* member = nullptr;   // the sending member, null when the source is no member
    int size = 0;                    // the message size without trailers
    std::uint8_t* header = nullptr;  // the message header; the body follows it
    qvNetAddress address;            // the source (receipts) or destination
    // Receipts: the send time of the datagram that carried it (the sender's message-layer clock, ms);
    // for this machine's own messages the local one.
    std::uint32_t sendTimeMs = 0;
};

using qvNetReceiveHandler = int (*)(qvNetDelivery* delivery);
using qvNetNotifyHandler = void (*)(qvNetDelivery* delivery);

// One registered type.
struct qvNetMessageTypeDesc {
    std::uint16_t id = 0;        // written by registration
    std::uint16_t reserved = 0;
    std::uint16_t flags = 0;
    std::uint16_t size = 0;      // from the type word to the end of the body; the only size when fixed
    std::int32_t priority = 0;   // 0 may wait for a full flush, 100 game traffic, 255 debug break
    std::uint32_t period = 0;    // ms between uses (qv_NetMessage_IsDue)
    std::uint32_t lastUse = 0;   // game time of the last reservation
    qvNetReceiveHandler receive = nullptr;
    qvNetNotifyHandler delivered = nullptr;
    qvNetNotifyHandler failed = nullptr;
    const char* name = nullptr;  // in the table: the registry's copy
    std::int32_t sent = 0;
    std::int32_t received = 0;
    std::int32_t sentBytes = 0;
    std::int32_t receivedBytes = 0;
    std::int32_t statistic = 0;
    void* owner = nullptr;       // the QV::NetworkMessage that registered the type, if one did
};

// What the receive thread may read of the table.
struct qvNetTypeSnapshot {
    struct Entry {
        bool fixed;
        std::uint16_t size;
    };
    std::vector<Entry> types;
};

inline constexpr std::uint32_t kQvNetTypeTableGrowth = 64;

// Registers a type: writes its number into desc->id and copies it (statistics zeroed, the name copied).
// 0; 195 for a fixed-size type of size below 2; 14 when memory runs out (the table unchanged).
int qv_NetMessage_RegisterType(qvNetMessageTypeDesc* desc);
// The registered number of an alias word, or -1.
int qv_NetMessage_ResolveAlias(std::uint16_t word);
// The number a type word names (alias resolved), or -1 when none is registered.
int qv_NetMessage_NumberOf(std::uint16_t word);
// The type record of a message header (alias resolved), or null.
qvNetMessageTypeDesc* qv_NetMessage_GetType(const std::uint8_t* header);
qvNetMessageTypeDesc* qv_NetMessage_GetTypeByNumber(int number);
// The message size of a header: the type's for a fixed-size type, else the size field; -1 when unknown.
int qv_NetMessage_GetSize(const std::uint8_t* header);
// The trailer bytes a type word announces (guarantee id, sequence word, routing byte).
int qv_NetMessage_TrailerBytes(std::uint16_t word);
// The size plus the announced trailers; -1 when unknown.
int qv_NetMessage_GetWireLength(const std::uint8_t* header);
// Replaces the receive handler of a type (number or alias): 0, or 195 for an unknown type.
int qv_NetMessage_SetHandler(std::uint16_t word, qvNetReceiveHandler handler);
// True when the type's last use plus its period lies before the current game time.
bool qv_NetMessage_IsDue(int number);
// Copies a record out of or into the table (the number and the name stay the table's): 0 or 195.
int qv_NetMessage_GetTypeDesc(int number, qvNetMessageTypeDesc* out);
int qv_NetMessage_SetTypeDesc(int number, const qvNetMessageTypeDesc* desc);
int qv_NetMessage_GetTypeCount();
std::uint32_t qv_NetMessage_GetTypeCapacity();
void qv_NetMessage_ClearStats();
// The latest snapshot for the receive thread (never null).
const qvNetTypeSnapshot* qv_NetMessage_GetSnapshot();
// Forgets every type (the next layer start registers its own again). For a process that starts over.
void qv_NetMessage_ResetTypes();
