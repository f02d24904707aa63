#include "engine/services/qv_GogTransport.h"

#include <cstring>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/network/qv_NetPacket.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/services/qv_GogLobby.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"

namespace QV::PlatformDependentServices {

namespace {

std::uint64_t CurrentLobby() { return GogLobby::Get().GetLobbyID(); }

const GogPacketPort kPlatformPort{qv_Gog_SendP2PPacket, qv_Gog_IsP2PPacketAvailable, qv_Gog_ReadP2PPacket, CurrentLobby};

struct Transport {
    const GogPacketPort* port = &kPlatformPort;
    std::uint64_t localUser = 0;
    std::uint8_t* voiceBuffer = nullptr;
    std::uint32_t voiceLength = 0;
    float voiceRate = -1.0f;
    void* voiceSlots = nullptr;
    bool holdOff = false;
    std::int32_t holdOffUntilMs = 0;
    // The platform reads whole packets of at most its largest size; a little more room costs nothing.
    std::uint8_t buffer[kQvNetDefaultLargestBundle] = {};
    GogTransportCounts counts;
};

Transport& T() {
    static Transport t;
    return t;
}

void PutU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool HeldOff(std::int32_t nowMs) {
    const Transport& t = T();
    return t.holdOff && nowMs - t.holdOffUntilMs <= 0;
}

bool IsPeerAddress(const qvNetAddress& a) { return a.kind == kQvNetAddrSocket || a.kind == kQvNetAddrBroadcast; }

// A packet that names the current lobby as its sender comes from the machine that speaks for the lobby:
// the session's host. It is taken as the host's, address and all, so that the message layer hands its
// messages on as the host's too. None outside a lobby or without a host member.
qvNetMember* LobbyPeer(qvNetPacket& packet) {
    const std::uint64_t sender = qv_Gog_PeerIdOf(packet.address);
    if (sender == 0 || !T().port->lobby || sender != T().port->lobby()) return nullptr;
    qvNetMember* host = qv_DataDist_GetHostMember();  // another machine's, never this one
    if (!host) return nullptr;
    packet.address = host->address;
    return host;
}

}  // namespace

void qv_GogTransport_SetPort(const GogPacketPort* port) { T().port = port ? port : &kPlatformPort; }

void qv_GogTransport_SetLocalUser(std::uint64_t user) { T().localUser = user; }
std::uint64_t qv_GogTransport_GetLocalUser() { return T().localUser; }

void qv_GogTransport_SetVoice(std::uint8_t* buffer, std::uint32_t length, float rate, void* playbackSlots) {
    Transport& t = T();
    t.voiceBuffer = buffer;
    t.voiceLength = length;
    t.voiceRate = rate;
    t.voiceSlots = playbackSlots;
}

// The voice chat service publishes its staging buffer, length, rate and playback slots here when it
// starts (qv_GogTransport_SetVoice); until it does the transport is not ready.
bool IsTransportReady() {
    const Transport& t = T();
    return t.localUser != 0 && t.voiceBuffer && t.voiceLength != 0 && t.voiceRate != -1.0f && t.voiceSlots;
}

void qv_GogTransport_Reset() {
    Transport& t = T();
    const GogPacketPort* port = t.port;
    t.localUser = 0;
    t.voiceBuffer = nullptr;
    t.voiceLength = 0;
    t.voiceRate = -1.0f;
    t.voiceSlots = nullptr;
    t.holdOff = false;
    t.holdOffUntilMs = 0;
    t.counts = {};
    t.port = port;
}

void qv_GogTransport_HoldOff(std::int32_t durationMs) {
    T().holdOff = true;
    T().holdOffUntilMs = qv_Time_GetRealTimeMs() + durationMs;
}

bool qv_GogTransport_IsHoldingOff() { return HeldOff(qv_Time_GetRealTimeMs()); }

GogTransportCounts qv_GogTransport_GetCounts() { return T().counts; }

void qv_Gog_MakePeerAddress(qvNetAddress& address, std::uint64_t id) {
    address = qvNetAddress{};
    address.kind = kQvNetAddrSocket;
    address.length = 8;
    for (int b = 0; b < 8; ++b) address.data[b] = static_cast<std::uint8_t>(id >> (8 * b));
}

std::uint64_t qv_Gog_PeerIdOf(const qvNetAddress& address) {
    if (!IsPeerAddress(address) || address.length != 8) return 0;
    std::uint64_t id = 0;
    for (int b = 0; b < 8; ++b) id |= static_cast<std::uint64_t>(address.data[b]) << (8 * b);
    return id;
}

// ---- sending ----

int SendMessage(qvNetBundle* bundle) {
    if (!IsTransportReady()) return kGogTransportNotReady;
    if (!bundle || !bundle->bytes || bundle->used < kGogPacketHeaderBytes) return kQvNetErrGeneric;
    const qvNetAddress& d = bundle->destination;
    std::vector<qvNetAddress> recipients;
    switch (d.kind) {
        case kQvNetAddrSocket:
        case kQvNetAddrBroadcast: recipients.push_back(d); break;
        case kQvNetAddrLoopback: return 0;  // the message layer queues this machine's own bundles itself
        case kQvNetAddrAllBut:
        case kQvNetAddrListed:
            if (d.kind == kQvNetAddrAllBut && qv_DataDist_GetMemberCount() < 2) return 0;
            for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
                const bool inMask = qv_NetAddress_HasMember(d, m->id);
                if (d.kind == kQvNetAddrAllBut ? ((m->flags & kQvNetMemberLocal) || inMask) : !inMask) continue;
                recipients.push_back(m->address);
            }
            break;
        default: return kQvNetErrInvalidAddress;
    }
    if (HeldOff(qv_Time_GetRealTimeMs())) return 0;
    PutU32(bundle->bytes + 8, qv_DataDist_GetClockMs());
    PutU32(bundle->bytes + 4, kGogPacketTag);
    return SendToRecipients(bundle->bytes, bundle->used, recipients.data(), static_cast<int>(recipients.size()));
}

int SendToRecipients(std::uint8_t* data, std::uint32_t length, const qvNetAddress* recipients, int count) {
    QV_ASSERT_MSG(count >= 0 && (count == 0 || recipients), "a datagram goes to a list of recipients with its count");
    // The header's first field is the length past itself in 16 bits: a longer datagram would lie about it.
    QV_ASSERT_MSG(length <= 0xFFFFu + 2u, "a datagram's length fits its 16-bit header");
    if (!data || length < kGogPacketHeaderBytes) return kQvNetErrGeneric;
    PutU16(data, length - 2);
    for (int i = 0; i < count; ++i) {
        const qvNetAddress& to = recipients[i];
        if (!IsPeerAddress(to)) return kQvNetErrInvalidAddress;
        std::uint16_t sequence = 0;
        if (qvNetMember* m = qv_DataDist_FindMemberByAddress(&to)) sequence = m->datagramCounter++;
        PutU16(data + 2, sequence);
        char text[64];
        qv_Net_AddressToText(&to, text, sizeof text);
        qv_NetTrace("Sending %d to: %s (%.3f) size %d", sequence, text, qv_DataDist_GetClockMs() / 1000.0, static_cast<int>(length));
        if (const std::uint64_t id = qv_Gog_PeerIdOf(to); id != 0) T().port->send(data, length, id);
    }
    return 0;
}

// ---- receiving ----

bool IsOwnPacket(const qvNetPacket& packet) {
    const std::uint64_t sender = qv_Gog_PeerIdOf(packet.address);
    return sender != 0 && sender == T().localUser;
}

void HandleVoicePacket(const std::uint8_t* /*data*/, std::uint32_t /*length*/, const qvNetPacket& packet) {
    if (!IsTransportReady()) return;
    if (!qv_DataDist_FindMemberByAddress(&packet.address)) return;
    // The voice data itself is the voice chat's to play; here a voice packet only proves its sender.
    ++T().counts.voice;
}

int ReadPacket(qvNetPacket* packet) {
    QV_ASSERT_MSG(packet, "ReadPacket needs the packet it fills");
    Transport& t = T();
    QV_ASSERT_MSG(t.port, "packets are read through the port the transport was installed with");
    for (;;) {
        *packet = qvNetPacket{};
        std::uint32_t size = 0;
        if (!t.port->available(&size)) return 0;
        std::uint64_t sender = 0;
        size = 0;
        // A packet larger than the buffer is dropped by the read itself (false); the rest wait for the
        // next frame, so that a read that keeps failing cannot hold the frame.
        if (!t.port->read(t.buffer, &size, &sender)) return 0;
        if (size > sizeof t.buffer) size = 0;
        qv_Gog_MakePeerAddress(packet->address, sender);
        if (size < 8 || GetU32(t.buffer + 4) != kGogPacketTag) {
            ++(size < 8 && size != 0 ? t.counts.tooShort : t.counts.untagged);
            continue;
        }
        if (GetU16(t.buffer) == 0) {
            // Out of band: consumed here, never handed to the message layer.
            if (size < kGogOutOfBandHeaderBytes) {
                ++t.counts.tooShort;
                continue;
            }
            if (t.buffer[8] == 0) HandleVoicePacket(t.buffer + kGogOutOfBandHeaderBytes, size - kGogOutOfBandHeaderBytes, *packet);
            continue;
        }
        if (size < kGogPacketHeaderBytes) {
            ++t.counts.tooShort;
            continue;
        }
        // The message layer checks its bundles against their whole length: a length field that tells the
        // truth on the wire (length - 2) becomes that again; one that does not is left for the layer to
        // refuse.
        if (GetU16(t.buffer) == size - 2) PutU16(t.buffer, size);
        packet->data = t.buffer;
        packet->length = size;
        return 0;
    }
}

int ReceiveMessage(qvNetPacket* packet) {
    if (!packet) return kQvNetErrGeneric;
    *packet = qvNetPacket{};
    if (!IsTransportReady()) return kGogTransportNotReady;
    for (;;) {
        if (const int r = ReadPacket(packet); r != 0) return r;
        if (!packet->data) return 0;
        packet->gameTimeMs = static_cast<std::uint32_t>(qv_Time_GetGameTimeMs());
        packet->localTimeMs = static_cast<std::uint32_t>(qv_Time_GetRealTimeMs());
        if (HeldOff(static_cast<std::int32_t>(packet->localTimeMs))) {
            ++T().counts.heldOff;
            continue;
        }
        if (IsOwnPacket(*packet)) {
            ++T().counts.own;
            continue;
        }
        packet->sendTimeMs = GetU32(packet->data + 8);
        qvNetMember* from = qv_DataDist_FindMemberByAddress(&packet->address);
        if (!from) from = LobbyPeer(*packet);
        const std::uint16_t sequence = GetU16(packet->data + 2);
        if (sequence != 0 && from) {
            const std::uint32_t lost = qv_LocalNet_LostBetween(from->lastSequenceIn, sequence);
            const auto gap = static_cast<std::uint16_t>(sequence - from->lastSequenceIn);
            if (gap != 0 && gap < 0x8000) {
                from->lostBundles += lost;
                from->lastSequenceIn = sequence;
            }
        }
        if (from) {
            from->transportStampMs = packet->localTimeMs;
            from->flags &= ~kQvNetMemberStale;
        }
        return 0;
    }
}

}  // namespace QV::PlatformDependentServices
