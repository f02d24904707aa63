// The message layer under test: a provider double (a transport whose sends append the exact bytes to a
// list and whose receive serves queued datagrams with a chosen sender), a clock the tests move by hand,
// and a fixture that starts the layer on them and stops it afterwards.
#pragma once

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/network/qv_SessionProtocol.h"
#include "tests/engine/network/hand_clock.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace qv_net_test {

// One datagram the layer handed to the transport, after fan-out: where it went and its bytes.
struct SentDatagram {
    qvNetAddress to;
    std::vector<std::uint8_t> bytes;
};

struct ProviderDouble {
    static inline std::vector<SentDatagram> sent;
    static inline std::deque<std::pair<qvNetAddress, std::vector<std::uint8_t>>> incoming;
    static inline std::vector<std::pair<int, int>> options;
    static inline std::map<int, int> answerForMember;  // member id -> the send's answer
    static inline std::vector<std::uint8_t> current;

    static void Reset() {
        sent.clear();
        incoming.clear();
        options.clear();
        answerForMember.clear();
    }
    static int SendTo(const qvNetAddress& to, const qvNetBundle* bundle) {
        sent.push_back({to, std::vector<std::uint8_t>(bundle->bytes, bundle->bytes + bundle->used)});
        const qvNetMember* m = qv_DataDist_FindMemberByAddress(&to);
        if (m && answerForMember.count(m->id)) return answerForMember[m->id];
        return 0;
    }
    // Kinds 6 and 7 fan out to the members their mask leaves in, as a real provider does.
    static int SendBundle(qvNetBundle* bundle) {
        const qvNetAddress& d = bundle->destination;
        if (d.kind != kQvNetAddrAllBut && d.kind != kQvNetAddrListed) return SendTo(d, bundle);
        int result = 0;
        for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
            if (m->flags & kQvNetMemberLocal) continue;
            const bool in = qv_NetAddress_HasMember(d, m->id);
            if ((d.kind == kQvNetAddrAllBut) == in) continue;
            const int r = SendTo(m->address, bundle);
            if (r != 0 && result == 0) result = r;
        }
        return result;
    }
    static int ReadPacket(qvNetPacket* packet) {
        packet->length = 0;
        packet->data = nullptr;
        if (incoming.empty()) return 0;
        packet->address = incoming.front().first;
        current = incoming.front().second;
        incoming.pop_front();
        packet->data = current.data();
        packet->length = static_cast<std::uint32_t>(current.size());
        return 0;
    }
    static int SetOption(int option, int value) {
        options.emplace_back(option, value);
        return 0;
    }
    static int Host(const void*) { return 0; }
    static qvSessionProvider Record() {
        qvSessionProvider p;
        p.SendBundle = SendBundle;
        p.ReadPacket = ReadPacket;
        p.SetOption = SetOption;
        p.Host = Host;
        // Players and game periods are the session protocol's, as both transports of the game carry them.
        p.CreatePlayer = qv_NetNal_CreatePlayer;
        p.StartGamePeriod = qv_NetSession_StartGamePeriod;
        p.EndGamePeriod = qv_NetNal_EndGamePeriod;
        p.IsGamePeriodRunning = qv_NetNal_IsGamePeriodRunning;
        return p;
    }
};

// Bundles written byte for byte, as a scripted peer would send them.
struct BundleBytes {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(12, 0);
    BundleBytes& U8(std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    BundleBytes& U16(std::uint32_t v) { return U8(v).U8(v >> 8); }
    // The datagram's send time (bytes 8..11).
    BundleBytes& SentAt(std::uint32_t ms) {
        for (std::size_t i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(ms >> (8 * i));
        return *this;
    }
    BundleBytes& Fill(std::size_t n, std::uint8_t v = 0xEE) {
        bytes.insert(bytes.end(), n, v);
        return *this;
    }
    // The header's length field says the real length (or the given one).
    std::vector<std::uint8_t> Done(int length = -1) {
        std::vector<std::uint8_t> b = bytes;
        const auto n = static_cast<std::uint32_t>(length < 0 ? b.size() : static_cast<std::size_t>(length));
        b[0] = static_cast<std::uint8_t>(n);
        b[1] = static_cast<std::uint8_t>(n >> 8);
        b[4] = 0x41, b[5] = 0x52, b[6] = 0x53, b[7] = 0x45;
        return b;
    }
};

// One message the layer sent, read back from the datagrams: its type number, its bytes from the type word
// (without the guarantee id), the guarantee id (-1 when it has none) and where its datagram went.
struct SentMessage {
    int type;
    std::vector<std::uint8_t> bytes;
    int id;
    qvNetAddress to{};
};

// Every message sent since the last call (flushed first).
inline std::vector<SentMessage> TakeMessages() {
    qv_DataDist_Flush(kQvNetFlushEverything);
    std::vector<SentMessage> out;
    for (const SentDatagram& d : ProviderDouble::sent) {
        std::size_t at = 12;
        while (at + 3 <= d.bytes.size()) {
            const int word = d.bytes[at] | (d.bytes[at + 1] << 8);
            const std::size_t size = (word & kQvNetWordSize16) ? static_cast<std::size_t>(d.bytes[at + 2] | (d.bytes[at + 3] << 8))
                                                     : d.bytes[at + 2];
            const bool guaranteed = (word & kQvNetWordGuaranteed) != 0;
            const std::size_t trailers = (guaranteed ? 2 : 0) + ((word & kQvNetWordSequenced) ? 2 : 0);  // id, sequence word
            if (size == 0 || at + size + trailers > d.bytes.size()) break;
            SentMessage s{word & kQvNetWordNumberMask,
                          std::vector<std::uint8_t>(d.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                    d.bytes.begin() + static_cast<std::ptrdiff_t>(at + size)),
                          guaranteed ? d.bytes[at + size] | (d.bytes[at + size + 1] << 8) : -1, d.to};
            out.push_back(s);
            at += size + trailers;
        }
    }
    ProviderDouble::sent.clear();
    return out;
}

inline qvNetAddress Peer(int n) { return qv_NetAddress_MakeIPv4(127, 0, 0, static_cast<std::uint8_t>(n), 5000); }

class NetLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        HandClock::ms = 500000;
        qv_Timer_SetClockSource(&HandClock::Source());
        qv_Timer_Init();
        qv_Time_SetReplayClock(nullptr);
        qv_Time_SetClocksRunning(true);
        qv_Time_ResetClocks();
        HandClock::Advance(10);
        ProviderDouble::Reset();
        traces.clear();
        qv_NetTrace_SetSink([](const char* line) { traces.emplace_back(line); });
        ASSERT_EQ(qv_DataDist_Init(), 0);
    }
    void TearDown() override {
        qv_DataDist_Shutdown();
        qv_NetTrace_SetSink(nullptr);
        qv_Time_ResetState();
        qv_Timer_ResetState();
    }
    void Attach() {
        const qvSessionProvider provider = ProviderDouble::Record();
        ASSERT_EQ(qv_DataDist_AttachTransport(&provider), 0);
    }
    // Attached and hosting, with this machine as member 0.
    qvNetMember* HostWithLocal() {
        Attach();
        EXPECT_EQ(qv_DataDist_Host(nullptr), 0);
        qvNetMemberDesc self;
        self.reported = Peer(2);
        qvNetMember* local = nullptr;
        qv_DataDist_AddMember(&self, kQvNetMemberLocal | kQvNetMemberHost, 0, &local);
        return local;
    }
    // Attached and joined as member `self` (at peer 2) of a session whose host is member 0 at peer `host`.
    qvNetMember* JoinAsMember(int host = 3, int self = 1) {
        Attach();
        EXPECT_EQ(qv_DataDist_Join(nullptr), 0);
        qvNetMemberDesc own;
        own.reported = Peer(2);
        qv_DataDist_AddMember(&own, kQvNetMemberLocal, self);
        qvNetMemberDesc desc;
        desc.reported = Peer(host);
        qvNetMember* m = nullptr;
        qv_DataDist_AddMember(&desc, kQvNetMemberHost, 0, &m);
        return m;
    }
    qvNetMember* AddRemote(int n, std::uint32_t flags = 0) {
        qvNetMemberDesc desc;
        desc.reported = Peer(n);
        qvNetMember* m = nullptr;
        qv_DataDist_AddMember(&desc, flags, -1, &m);
        return m;
    }
    static int Number(const char* name) {
        for (int i = 0; i < qv_NetMessage_GetTypeCount(); ++i) {
            const qvNetMessageTypeDesc* t = qv_NetMessage_GetTypeByNumber(i);
            if (t->name && std::strcmp(t->name, name) == 0) return i;
        }
        return -1;
    }
    // A variable-size type of the tests (registered once per process; numbers stay).
    static int TestType(const char* name, std::uint16_t flags = 0, std::uint16_t size = 8, int priority = 0) {
        const int existing = Number(name);
        if (existing >= 0) return existing;
        qvNetMessageTypeDesc desc;
        desc.name = name;
        desc.flags = flags;
        desc.size = size;
        desc.priority = priority;
        EXPECT_EQ(qv_NetMessage_RegisterType(&desc), 0);
        return desc.id;
    }
    static inline std::vector<std::string> traces;
};

}  // namespace qv_net_test
