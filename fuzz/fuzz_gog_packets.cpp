// Fuzzes the lobby transport's read with arbitrary packets from another machine: the input is a row of
// packets (each a 16-bit little-endian length, then that many bytes, the last one cut where the input
// ends), served as the platform's peer packets from one sender.
// Properties checked: a packet handed on is at least a header long, no longer than the platform carries,
// and carries the tag; every call takes at least one waiting packet, so reading always ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/network/qv_NetPacket.h"
#include "engine/services/qv_GogTransport.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

using namespace QV::PlatformDependentServices;

std::deque<std::vector<std::uint8_t>> g_packets;

bool Send(const void*, std::uint32_t, std::uint64_t) { return true; }
bool Available(std::uint32_t* size) {
    if (g_packets.empty()) return false;
    *size = static_cast<std::uint32_t>(g_packets.front().size());
    return true;
}
bool Read(void* buffer, std::uint32_t* size, std::uint64_t* sender) {
    if (g_packets.empty()) return false;
    std::vector<std::uint8_t> p = std::move(g_packets.front());
    g_packets.pop_front();
    // The platform drops what does not fit the reader's 1200 bytes.
    if (p.size() > kGogLargestPacket) return false;
    // An empty packet has no bytes to copy (and its data pointer may be null, which memcpy must not get).
    if (!p.empty()) std::memcpy(buffer, p.data(), p.size());
    *size = static_cast<std::uint32_t>(p.size());
    *sender = 0x0100000000000002ull;
    return true;
}
std::uint64_t Lobby() { return 0x0200000000000001ull; }
const GogPacketPort kPort{Send, Available, Read, Lobby};

std::uint8_t g_voice[kGogVoiceBufferBytes];
int g_slots = 0;

std::string Row(std::initializer_list<std::string> packets) {
    std::string out;
    for (const std::string& p : packets) {
        out += static_cast<char>(p.size() & 0xFF);
        out += static_cast<char>(p.size() >> 8);
        out += p;
    }
    return out;
}

std::string Game(std::size_t body) {
    std::string p(12 + body, '\x11');
    const std::size_t n = p.size() - 2;
    p[0] = static_cast<char>(n & 0xFF);
    p[1] = static_cast<char>(n >> 8);
    p[2] = 1;
    p[3] = 0;
    std::memcpy(&p[4], "ARSE", 4);
    return p;
}

std::vector<std::string> QvFuzzGogPacketSeeds() {
    std::string voice = Game(4);
    voice[0] = voice[1] = 0;
    voice[8] = 0;
    return {Row({Game(8)}), Row({voice, voice, Game(30)}), Row({std::string("ARSE"), Game(0)}), Row({Game(1188)})};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzGogPacketSeeds());
    qv_GogTransport_SetPort(&kPort);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_packets.clear();
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::size_t n = data[at] | (data[at + 1] << 8);
        at += 2;
        const std::size_t take = n < size - at ? n : size - at;
        g_packets.emplace_back(data + at, data + at + take);
        at += take;
    }
    qv_GogTransport_Reset();
    qv_GogTransport_SetLocalUser(0x0100000000000001ull);
    qv_GogTransport_SetVoice(g_voice, kGogVoiceBufferBytes, 0.1f, &g_slots);
    // Every call takes at least one waiting packet (handed on, dropped, or refused by the read), so the
    // row is used up within its own count of calls.
    const std::size_t total = g_packets.size();
    for (std::size_t turn = 0; turn < total; ++turn) {
        qvNetPacket packet;
        if (ReceiveMessage(&packet) != 0) qv_fuzz::Fail("the read failed");
        if (!packet.data) continue;
        if (packet.length < kGogPacketHeaderBytes || packet.length > kGogLargestPacket) qv_fuzz::Fail("a packet of a bad size");
        if (std::memcmp(packet.data + 4, "ARSE", 4) != 0) qv_fuzz::Fail("a packet without the tag");
    }
    if (!g_packets.empty()) qv_fuzz::Fail("packets left after every call took one");
    g_packets.clear();
    return 0;
}
