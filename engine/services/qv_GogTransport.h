// The packet layer of the network game over the platform's peer packets: the send and read operations of
// the platform's session provider record.
//
// Every packet starts with a 12-byte header (little-endian):
//   0  u16  game packet: its length - 2; out-of-band packet: 0
//   2  u16  game packet: the recipient's running sequence number (from 0, one counter per member)
//   4  u32  the tag "ARSE"
//   8  u32  game packet: the send time, the message layer's network clock in ms (0 while the layer is
//           stopped); out-of-band packet: byte 8 is its kind (0 voice), the payload follows from byte 9
// then the bundle of the message layer.
//
// Sending fans a bundle out to the members its destination names and sends one packet to each. Reading
// takes the platform's packets, drops those without the tag, consumes out-of-band packets (voice), drops
// the local user's own packets and everything that arrives inside the hold-off time, and counts the gaps
// in a member's sequence as lost packets: the forward distance modulo 2^16, only when it is below 32,768,
// so a wrap or a reordered packet never adds a huge or negative count (and a reordered one does not move
// the member's last sequence back). A received packet keeps its send time. A packet whose sender is the
// current lobby itself, rather than a member, is the host's: the host speaks for its lobby.
//
// The message layer's bundles carry their whole length at 0; a game packet read with a true wire length
// (its length - 2) is handed on with the whole length there again.
//
// Packets are another machine's bytes: sizes are checked before any header field is read; a game packet
// shorter than 12 bytes and an out-of-band packet shorter than 9 are dropped.
//
// The transport is ready only once the local user's ID and the voice chat's four values (its staging
// buffer, the buffer's length, its rate and its playback slots) are set; until then both operations
// answer 80 and do nothing.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

struct qvNetBundle;
struct qvNetPacket;
struct qvNetAddress;

namespace QV::PlatformDependentServices {

inline constexpr int kGogTransportNotReady = 80;
inline constexpr std::uint32_t kGogPacketHeaderBytes = 12;
inline constexpr std::uint32_t kGogOutOfBandHeaderBytes = 9;
inline constexpr std::uint32_t kGogPacketTag = 0x45535241;  // "ARSE" read little-endian
inline constexpr std::uint32_t kGogVoiceBufferBytes = 0x5800;
// The largest packet the platform carries, and so the largest bundle over it.
inline constexpr std::uint32_t kGogLargestPacket = 1200;

// The platform calls the transport makes (the lobby object's peer-packet functions by default).
struct GogPacketPort {
    bool (*send)(const void* data, std::uint32_t size, std::uint64_t destination) = nullptr;
    bool (*available)(std::uint32_t* size) = nullptr;
    bool (*read)(void* buffer, std::uint32_t* size, std::uint64_t* sender) = nullptr;
    std::uint64_t (*lobby)() = nullptr;  // the current lobby's ID
};
// Replaces the port (null: the platform's). Set it while no session runs.
void qv_GogTransport_SetPort(const GogPacketPort* port);

// ---- readiness ----
void qv_GogTransport_SetLocalUser(std::uint64_t user);
std::uint64_t qv_GogTransport_GetLocalUser();
// The voice chat's four values; rate -1 means unset.
void qv_GogTransport_SetVoice(std::uint8_t* buffer, std::uint32_t length, float rate, void* playbackSlots);
bool IsTransportReady();
// Forgets every readiness value, the hold-off time and the counts (a new driver).
void qv_GogTransport_Reset();

// ---- the hold-off time ----
// From now, packets are neither sent nor taken in for `durationMs` ms.
void qv_GogTransport_HoldOff(std::int32_t durationMs);
bool qv_GogTransport_IsHoldingOff();

// ---- the operations ----
// The provider record's send: recipients by the destination's kind (3, 4 the address; 5 nothing: the
// message layer keeps this machine's own bundles; 6 every other member not in the mask, nothing when
// the session has fewer than 2 members; 7 the members in the mask), then the header and one packet each.
// 0; 128 for another kind or a recipient that is no peer address; 80 when not ready.
int SendMessage(qvNetBundle* bundle);
// The header's length, per-recipient sequence and one packet per recipient; 128 for a recipient of
// another kind.
int SendToRecipients(std::uint8_t* data, std::uint32_t length, const qvNetAddress* recipients, int count);
// The provider record's read: the next packet for the message layer in packet (length 0 when none).
int ReceiveMessage(qvNetPacket* packet);
// Reads and filters the platform's packets: the next tagged game packet, or length 0.
int ReadPacket(qvNetPacket* packet);
bool IsOwnPacket(const qvNetPacket& packet);
// An out-of-band voice packet: matched to its sender's player; the voice data is not passed on.
void HandleVoicePacket(const std::uint8_t* data, std::uint32_t length, const qvNetPacket& packet);

// A peer's 64-bit ID as an address (kind 3, length 8) and back (0 for another kind).
void qv_Gog_MakePeerAddress(qvNetAddress& address, std::uint64_t id);
std::uint64_t qv_Gog_PeerIdOf(const qvNetAddress& address);

// Counts for diagnostics: packets dropped for a missing tag, too short, own or held off; voice packets.
struct GogTransportCounts {
    std::uint32_t untagged = 0;
    std::uint32_t tooShort = 0;
    std::uint32_t own = 0;
    std::uint32_t heldOff = 0;
    std::uint32_t voice = 0;
};
GogTransportCounts qv_GogTransport_GetCounts();

}  // namespace QV::PlatformDependentServices
