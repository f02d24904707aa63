// The peer-packet transport under the message layer: the layer runs with the transport's two operations as
// its provider, the platform's packet calls are a scripted port (what was sent, what arrives), and the
// clock moves by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/services/qv_GogTransport.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "tests/engine/network/hand_clock.h"

namespace gog_transport_test {

using namespace QV::PlatformDependentServices;

using Clock = qv_net_test::HandClock;

struct Sent {
    std::uint64_t to;
    std::vector<std::uint8_t> bytes;
};
struct Arriving {
    std::uint64_t from;
    std::vector<std::uint8_t> bytes;
};

struct Port {
    static inline std::vector<Sent> sent;
    static inline std::deque<Arriving> incoming;
    // The bytes are copied, not referenced: the bundles the tests send are often destroyed before
    // Port::sent is checked. Sending succeeds whatever the destination.
    static bool Send(const void* data, std::uint32_t size, std::uint64_t to) {
        const auto* b = static_cast<const std::uint8_t*>(data);
        sent.push_back({to, std::vector<std::uint8_t>(b, b + size)});
        return true;
    }
    // Only peeks: the front packet stays queued until Read takes it, and *size is left alone when
    // nothing waits.
    static bool Available(std::uint32_t* size) {
        if (incoming.empty()) return false;
        *size = static_cast<std::uint32_t>(incoming.front().bytes.size());
        return true;
    }
    static bool Read(void* buffer, std::uint32_t* size, std::uint64_t* sender) {
        if (incoming.empty()) return false;
        // A copy, since pop_front destroys the queued element before its bytes are handed over.
        const Arriving a = incoming.front();
        incoming.pop_front();
        std::memcpy(buffer, a.bytes.data(), a.bytes.size());
        *size = static_cast<std::uint32_t>(a.bytes.size());
        *sender = a.from;
        return true;
    }
    // Differs from kSelf and both peers, so a packet from this ID can only be matched by asking
    // the port for the lobby.
    static std::uint64_t Lobby() { return 0x0200000100000001ull; }
};
const GogPacketPort kPort{Port::Send, Port::Available, Port::Read, Port::Lobby};

constexpr std::uint64_t kSelf = 0x0100000000000001ull;
constexpr std::uint64_t kPeerA = 0x01000000000000AAull;
constexpr std::uint64_t kPeerB = 0x01000000000000BBull;

std::uint8_t voiceBuffer[kGogVoiceBufferBytes];
int voiceSlots = 0;

// Reads the low byte first, as the header stores it: 0x1E, 0x00 gives 30.
std::uint16_t U16(const std::vector<std::uint8_t>& b, int at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t U32(const std::vector<std::uint8_t>& b, int at) {
    // The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

// A packet as another machine sends it: the header, then `body` bytes.
std::vector<std::uint8_t> Packet(std::uint16_t sequence, std::size_t body = 8, bool outOfBand = false, std::uint8_t kind = 0) {
    // Filling everything with 0x11 also leaves that pattern in the send time at bytes 8 to 11,
    // which ReceivedPacketKeepsItsSendTime overwrites with its own value.
    std::vector<std::uint8_t> b(12 + body, 0x11);
    // The length leaves out its own two bytes: the default body of 8 makes 20 bytes and a length
    // of 18. A length of 0 marks the packet as out of band.
    const auto length = static_cast<std::uint16_t>(outOfBand ? 0 : b.size() - 2);
    b[0] = static_cast<std::uint8_t>(length);
    b[1] = static_cast<std::uint8_t>(length >> 8);
    b[2] = static_cast<std::uint8_t>(sequence);
    b[3] = static_cast<std::uint8_t>(sequence >> 8);
    std::memcpy(b.data() + 4, "ARSE", 4);
    // Out-of-band packets carry their kind where a game packet has the lowest byte of its send
    // time.
    if (outOfBand) b[8] = kind;
    return b;
}

// Every test starts in a hosted session with one member, ourselves as member 0, and a transport
// that is ready. Tests add the peers they need with Add.
class GogTransportTest : public ::testing::Test {
protected:
    qvNetMember* a = nullptr;
    qvNetMember* b = nullptr;

    void SetUp() override {
        // A start far from zero keeps the process's time and the layer's time apart. The layer
        // starts at 500010, so a packet sent 250 ms later is stamped 250 and not 500260.
        Clock::ms = 500000;
        qv_Timer_SetClockSource(&Clock::Source());
        qv_Timer_Init();
        qv_Time_SetReplayClock(nullptr);
        qv_Time_SetClocksRunning(true);
        qv_Time_ResetClocks();
        Clock::Advance(10);
        Port::sent.clear();
        Port::incoming.clear();
        // The port is set before the reset and is still in use afterwards: Reset drops the user
        // and the voice values, which is why Ready has to follow it, but not the port.
        qv_GogTransport_SetPort(&kPort);
        qv_GogTransport_Reset();
        ASSERT_EQ(qv_DataDist_Init(), 0);
        qvSessionProvider provider;
        provider.SendBundle = SendMessage;
        provider.ReadPacket = ReceiveMessage;
        ASSERT_EQ(qv_DataDist_AttachTransport(&provider), 0);
        ASSERT_EQ(qv_DataDist_Host(nullptr), 0);
        a = Add(kSelf, kQvNetMemberLocal | kQvNetMemberHost, 0);
        Ready();
    }
    // The layer, transport, port and clocks are all process-wide, so each is put back here;
    // otherwise the hand-moved clock and the scripted port would leak into the next test.
    void TearDown() override {
        qv_DataDist_Shutdown();
        qv_GogTransport_Reset();
        qv_GogTransport_SetPort(nullptr);
        qv_Time_ResetState();
        qv_Timer_ResetState();
    }
    // Gives the transport all it needs to become ready: the local user, then the voice buffer, its
    // size, the level and the slot counter. NotReadyAnswers80AndTouchesNothing takes some of them
    // away again.
    static void Ready() {
        qv_GogTransport_SetLocalUser(kSelf);
        qv_GogTransport_SetVoice(voiceBuffer, kGogVoiceBufferBytes, 0.1f, &voiceSlots);
    }
    static qvNetMember* Add(std::uint64_t id, std::uint32_t flags, int memberId) {
        qvNetMemberDesc desc;
        qv_Gog_MakePeerAddress(desc.reported, id);
        qvNetMember* m = nullptr;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so work
        // only in void functions. If adding fails, the caller gets whatever is in m, null at the
        // start.
        EXPECT_EQ(qv_DataDist_AddMember(&desc, flags, memberId, &m), 0);
        return m;
    }
    // A bundle of `body` bytes for the destination, as the layer hands it to the transport.
    struct OwnBundle {
        std::vector<std::uint8_t> bytes;
        qvNetBundle bundle;
        // The bundle points into `bytes`, so an OwnBundle must outlive the send and must not be
        // copied: the copy's bundle would still point at the first vector. The 12 header bytes
        // count as used, so a body of 20 gives 32. They start as 0x22, which shows whether the
        // transport has written them.
        OwnBundle(const qvNetAddress& to, std::size_t body) : bytes(12 + body, 0x22) {
            bundle.bytes = bytes.data();
            bundle.used = static_cast<std::uint32_t>(bytes.size());
            bundle.destination = to;
        }
    };
    // Builds a member-mask destination, one bit per member ID. The kind decides whether the marked
    // members are the ones reached or the ones left out, so an empty mask means everybody for one
    // kind and nobody for the other.
    static qvNetAddress Mask(std::uint8_t kind, std::initializer_list<int> members) {
        qvNetAddress d;
        d.kind = kind;
        d.length = kQvNetMaskBytes;
        for (int m : members) qv_NetAddress_SetMember(d, m, true);
        return d;
    }
};

TEST_F(GogTransportTest, HeaderCarriesLengthSequenceTagAndTime) {
    Add(kPeerA, 0, 1);
    qvNetAddress to;
    qv_Gog_MakePeerAddress(to, kPeerA);
    Clock::Advance(250);  // the send time counts from the layer's start, not from the process's
    for (int i = 0; i < 3; ++i) {
        OwnBundle out(to, 20);
        ASSERT_EQ(SendMessage(&out.bundle), 0);
    }
    ASSERT_EQ(Port::sent.size(), 3u);
    const auto& first = Port::sent[0].bytes;
    EXPECT_EQ(Port::sent[0].to, kPeerA);
    EXPECT_EQ(first.size(), 32u);
    // 12 bytes of header and 20 of body make 32, less the two bytes of the length itself.
    EXPECT_EQ(U16(first, 0), 30);
    EXPECT_EQ(std::string(first.begin() + 4, first.begin() + 8), "ARSE");
    EXPECT_EQ(U32(first, 8), 250u);
    EXPECT_EQ(U32(first, 8), qv_DataDist_GetClockMs());
    // The counter belongs to the recipient's member record and starts at 0, so three sends to peer
    // A carry 0, 1 and 2.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(U16(Port::sent[static_cast<std::size_t>(i)].bytes, 2), i) << "per-recipient sequence";

    // A recipient without a member record gets sequence 0.
    qvNetAddress stranger;
    qv_Gog_MakePeerAddress(stranger, 0x0100000000000F00ull);
    OwnBundle out(stranger, 4);
    SendMessage(&out.bundle);
    EXPECT_EQ(U16(Port::sent.back().bytes, 2), 0);
}

TEST_F(GogTransportTest, RecipientsByDestinationKind) {
    struct Case {
        const char* what;
        qvNetAddress to;
        int result;
        std::vector<std::uint64_t> reached;
    };
    // Alone in the session first: a broadcast reaches nobody.
    {
        // Only our own local member exists here, and a broadcast does not come back to us.
        OwnBundle alone(Mask(kQvNetAddrAllBut, {}), 4);
        EXPECT_EQ(SendMessage(&alone.bundle), 0);
        EXPECT_TRUE(Port::sent.empty());
    }
    Add(kPeerA, 0, 1);
    Add(kPeerB, 0, 2);
    qvNetAddress loop;
    loop.kind = kQvNetAddrLoopback;
    qvNetAddress bad;
    // A kind the transport does not handle. It is the one case below that answers an error; a
    // destination that merely reaches nobody answers 0.
    bad.kind = 8;
    qvNetAddress ipv4 = qv_NetAddress_MakeIPv4(127, 0, 0, 1, 5000);
    // The recipients are compared in order. Peer B was added after peer A and is reached first, so
    // a change in how the members are walked fails here too.
    const Case cases[] = {
        {"all but none", Mask(kQvNetAddrAllBut, {}), 0, {kPeerB, kPeerA}},
        {"all but 1", Mask(kQvNetAddrAllBut, {1}), 0, {kPeerB}},
        {"listed 1", Mask(kQvNetAddrListed, {1}), 0, {kPeerA}},
        {"listed none", Mask(kQvNetAddrListed, {}), 0, {}},
        {"loopback", loop, 0, {}},
        {"kind 8", bad, 128, {}},
        {"a socket address is no peer", ipv4, 0, {}},
    };
    for (const Case& c : cases) {
        // Without this, packets of the case before would count as reached in this one.
        Port::sent.clear();
        OwnBundle out(c.to, 4);
        EXPECT_EQ(SendMessage(&out.bundle), c.result) << c.what;
        std::vector<std::uint64_t> reached;
        for (const Sent& s : Port::sent) reached.push_back(s.to);
        EXPECT_EQ(reached, c.reached) << c.what;
    }
}

TEST_F(GogTransportTest, NotReadyAnswers80AndTouchesNothing) {
    // Undoes the Ready call of SetUp, while the session and the port stay in place.
    qv_GogTransport_Reset();
    Add(kPeerA, 0, 1);
    Port::incoming.push_back({kPeerA, Packet(1)});
    OwnBundle out(Mask(kQvNetAddrAllBut, {}), 4);
    // Kept to show that a refused send leaves even the header bytes of the bundle as they were.
    const auto untouched = out.bytes;
    EXPECT_FALSE(IsTransportReady());
    EXPECT_EQ(SendMessage(&out.bundle), 80);
    EXPECT_EQ(out.bytes, untouched);
    qvNetPacket packet;
    EXPECT_EQ(ReceiveMessage(&packet), 80);
    // The waiting packet was not taken from the platform, so it is still there once the transport
    // is ready.
    EXPECT_EQ(Port::incoming.size(), 1u);
    // Each of the five values is needed.
    qv_GogTransport_SetLocalUser(kSelf);
    // A negative level counts as not set, although the other three voice values are given.
    qv_GogTransport_SetVoice(voiceBuffer, kGogVoiceBufferBytes, -1.0f, &voiceSlots);
    EXPECT_FALSE(IsTransportReady());
    qv_GogTransport_SetVoice(voiceBuffer, kGogVoiceBufferBytes, 0.1f, nullptr);
    EXPECT_FALSE(IsTransportReady());
    Ready();
    EXPECT_TRUE(IsTransportReady());
}

TEST_F(GogTransportTest, ReceiveFiltersAndAttributesPackets) {
    // The member starts out stale so that the delivered packet can be seen to clear the flag.
    qvNetMember* peer = Add(kPeerA, kQvNetMemberStale, 1);
    auto untagged = Packet(1);
    untagged[4] = 'X';
    // Six packets to be dropped are queued ahead of one good packet. A single ReceiveMessage call
    // has to work through them all and return the seventh, not stop at the first one it refuses.
    Port::incoming.push_back({kPeerA, untagged});
    Port::incoming.push_back({kPeerA, Packet(0, 4, true, 0)});   // voice
    Port::incoming.push_back({kPeerA, Packet(0, 4, true, 3)});   // another out-of-band kind
    // Eight bytes end just before byte 8, so there is no kind to read.
    Port::incoming.push_back({kPeerA, {0, 0, 0, 0, 'A', 'R', 'S', 'E'}});  // out of band, too short
    Port::incoming.push_back({kPeerA, {9, 0, 1, 0, 'A', 'R', 'S', 'E', 0, 0}});  // game packet under 12 bytes
    Port::incoming.push_back({kSelf, Packet(3)});                // our own
    Port::incoming.push_back({kPeerA, Packet(1, 30)});
    qvNetPacket packet;
    ASSERT_EQ(ReceiveMessage(&packet), 0);
    ASSERT_NE(packet.data, nullptr);
    // The length handed up includes the header: 12 + 30.
    EXPECT_EQ(packet.length, 42u);
    EXPECT_EQ(qv_Gog_PeerIdOf(packet.address), kPeerA);
    EXPECT_EQ(packet.localTimeMs, static_cast<std::uint32_t>(qv_Time_GetRealTimeMs()));
    EXPECT_EQ(peer->flags & kQvNetMemberStale, 0u) << "the sender is no longer waited for";
    EXPECT_TRUE(Port::incoming.empty());
    const GogTransportCounts counts = qv_GogTransport_GetCounts();
    EXPECT_EQ(counts.untagged, 1u);
    EXPECT_EQ(counts.voice, 1u);
    EXPECT_EQ(counts.tooShort, 2u);
    EXPECT_EQ(counts.own, 1u);
    // An empty queue is no error: the result is still 0, and only the null data tells the caller
    // to stop.
    ASSERT_EQ(ReceiveMessage(&packet), 0);
    EXPECT_EQ(packet.data, nullptr);
    EXPECT_EQ(packet.length, 0u);
}

// Each step sends one sequence number and gives the running total of lost packets. A step forward
// adds the numbers skipped: 5 after 2 adds 5 - 2 - 1 = 2, and 30000 after 6 adds 29993.
// Differences are taken in 16 bits, so 1 after 65535 is 2 ahead and adds 1, while 40000 after 1 is
// 39999 ahead, over 32768, and counts as older.
TEST_F(GogTransportTest, LostPacketsCountForwardGapsOnly) {
    qvNetMember* peer = Add(kPeerA, 0, 1);
    struct Step {
        std::uint16_t sequence;
        std::uint32_t lostAfter;
    } steps[] = {
        {1, 0}, {2, 0}, {5, 2},     // 3 and 4 missing
        {4, 2},                      // reordered: nothing, and the last stays 5
        {6, 2},                      // so 6 follows 5
        {0, 2},                      // unsequenced
        {30000, 2 + 29993},          // long gaps count while they are below half the range
        {60000, 2 + 29993 + 29999},
        {65535, 2 + 29993 + 29999 + 5534},
        {1, 2 + 29993 + 29999 + 5534 + 1},  // the wrap past 0: one packet (0 is never sequenced)
        {40000, 2 + 29993 + 29999 + 5534 + 1},  // half the range or more behind: older, nothing
    };
    qvNetPacket packet;
    for (const Step& s : steps) {
        Port::incoming.push_back({kPeerA, Packet(s.sequence)});
        ASSERT_EQ(ReceiveMessage(&packet), 0);
        // Reordered, unsequenced and older packets are delivered all the same; the sequence only
        // feeds the loss count.
        ASSERT_NE(packet.data, nullptr);
        EXPECT_EQ(peer->lostBundles, s.lostAfter) << s.sequence;
    }
    // An unknown sender's sequenced packet is left unattributed but still delivered.
    Port::incoming.push_back({kPeerB, Packet(9)});
    ASSERT_EQ(ReceiveMessage(&packet), 0);
    EXPECT_NE(packet.data, nullptr);
}

TEST_F(GogTransportTest, ReceivedPacketKeepsItsSendTime) {
    Add(kPeerA, 0, 1);
    auto stamped = Packet(1);
    const std::uint32_t sent = 0x01020304;
    // Lowest byte first: byte 8 gets 0x04 and byte 11 gets 0x01. Four different bytes make a wrong
    // byte order show.
    for (int i = 0; i < 4; ++i) stamped[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(sent >> (8 * i));
    Port::incoming.push_back({kPeerA, stamped});
    qvNetPacket packet;
    ASSERT_EQ(ReceiveMessage(&packet), 0);
    ASSERT_NE(packet.data, nullptr);
    EXPECT_EQ(packet.sendTimeMs, sent);
}

// The lobby's own ID as a sender stands for the lobby's host: its packets count as the host member's and
// reach the message layer under the host's address. Without a host member they stay unattributed.
TEST_F(GogTransportTest, PacketsFromTheLobbyAreTheHosts) {
    qvNetPacket packet;
    // Our own member already has the host flag from SetUp, yet the address stays the lobby's: a
    // local host does not stand for it.
    Port::incoming.push_back({Port::Lobby(), Packet(1)});
    ASSERT_EQ(ReceiveMessage(&packet), 0);
    ASSERT_NE(packet.data, nullptr);
    EXPECT_EQ(qv_Gog_PeerIdOf(packet.address), Port::Lobby()) << "no host to stand for the lobby";

    qvNetMember* host = Add(kPeerA, kQvNetMemberHost | kQvNetMemberStale, 1);  // as a member sees its host
    // The step from 1 to 4 skips 2 and 3, which gives the two lost bundles expected below on the
    // host's record.
    for (std::uint16_t sequence : {1, 4}) {
        Port::incoming.push_back({Port::Lobby(), Packet(sequence)});
        ASSERT_EQ(ReceiveMessage(&packet), 0);
        ASSERT_NE(packet.data, nullptr);
        EXPECT_EQ(qv_Gog_PeerIdOf(packet.address), kPeerA);
    }
    EXPECT_EQ(host->lostBundles, 2u) << "the lobby's sequence is the host's";
    EXPECT_EQ(host->flags & kQvNetMemberStale, 0u);

    // Another unknown sender is not the lobby.
    Port::incoming.push_back({kPeerB, Packet(9)});
    ASSERT_EQ(ReceiveMessage(&packet), 0);
    EXPECT_EQ(qv_Gog_PeerIdOf(packet.address), kPeerB);
    EXPECT_EQ(host->lostBundles, 2u);
}

TEST_F(GogTransportTest, HoldOffKeepsPacketsOutBothWays) {
    Add(kPeerA, 0, 1);
    qv_GogTransport_HoldOff(1000);
    OwnBundle out(Mask(kQvNetAddrAllBut, {}), 4);
    // A send during the hold-off answers 0 like a normal one, so the layer sees no failure, but
    // the packet is dropped and not kept for later.
    EXPECT_EQ(SendMessage(&out.bundle), 0);
    EXPECT_TRUE(Port::sent.empty());
    Port::incoming.push_back({kPeerA, Packet(1)});
    qvNetPacket packet;
    ASSERT_EQ(ReceiveMessage(&packet), 0);
    EXPECT_EQ(packet.data, nullptr);
    // The packet was read and thrown away, not left waiting, so it does not turn up when the
    // hold-off ends.
    EXPECT_EQ(qv_GogTransport_GetCounts().heldOff, 1u);
    Clock::Advance(1001);
    EXPECT_FALSE(qv_GogTransport_IsHoldingOff());
    EXPECT_EQ(SendMessage(&out.bundle), 0);
    // Just the bundle sent after the hold-off; the earlier one has not been queued behind it.
    EXPECT_EQ(Port::sent.size(), 1u);
    Port::incoming.push_back({kPeerA, Packet(2)});
    ASSERT_EQ(ReceiveMessage(&packet), 0);
    EXPECT_NE(packet.data, nullptr);
}

// The whole way: a message reserved for every member leaves through the transport as one packet per peer,
// and a peer's packet is delivered to the message's handler.
TEST_F(GogTransportTest, MessagesTravelThroughTheLayer) {
    Add(kPeerA, 0, 1);
    Add(kPeerB, 0, 2);
    // Static because the handler is a lambda without captures and can reach only static variables.
    // The count is cleared below since it would otherwise carry over when the test runs again in
    // the same process.
    static int handled = 0;
    static std::uint64_t handledFrom = 0;
    handled = 0;
    static int number = -1;  // types stay registered for the rest of the process
    if (number < 0) {
        qvNetMessageTypeDesc type;
        type.name = "gog_transport_test";
        type.size = 8;
        ASSERT_EQ(qv_NetMessage_RegisterType(&type), 0);
        number = type.id;
    }
    qv_NetMessage_SetHandler(static_cast<std::uint16_t>(number), [](qvNetDelivery* d) -> int {
        ++handled;
        handledFrom = d->member ? qv_Gog_PeerIdOf(d->member->address) : 0;
        return 0;
    });
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(number);
    request.mode = kQvNetModeAll;
    request.requestFlags = kQvNetReqSize;
    // The size counts the whole message: two bytes of type word, one size byte and three of body.
    request.size = 6;
    ASSERT_EQ(qv_NetMessage_Reserve(&request), 0);
    std::memset(request.header + 3, 0x5A, 3);  // the body behind the type word and the size byte
    ASSERT_EQ(qv_DataDist_Flush(kQvNetFlushEverything), 0);
    // One packet for each of the two peers and none for our own member, although the mode is
    // everyone.
    ASSERT_EQ(Port::sent.size(), 2u);
    for (const Sent& s : Port::sent) {
        EXPECT_EQ(std::string(s.bytes.begin() + 4, s.bytes.begin() + 8), "ARSE");
        EXPECT_EQ(U16(s.bytes, 0), s.bytes.size() - 2);
    }

    // Peer A sends the same bundle back.
    std::vector<std::uint8_t> back = Port::sent[0].bytes;
    // The copied bundle was the first to its recipient and carries sequence 0, which counts as
    // unsequenced. It is given 1, as a peer's first sequenced packet would have.
    back[2] = 1;
    back[3] = 0;
    Port::incoming.push_back({kPeerA, back});
    ASSERT_EQ(qv_DataDist_Receive(), 0);
    qvNetStats stats;
    qv_DataDist_GetStats(&stats);
    // The counters narrow down a failure: whether the bundle was refused, its message type not
    // known, or no handler found.
    EXPECT_EQ(stats.invalidBundles, 0u);
    EXPECT_EQ(stats.bundlesReceived, 1u);
    EXPECT_EQ(stats.unknownMessages, 0u);
    EXPECT_EQ(stats.unhandledMessages, 0u);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(handledFrom, kPeerA);
}

TEST(GogPeerAddress, RoundTripAndOtherKinds) {
    qvNetAddress address;
    qv_Gog_MakePeerAddress(address, 0x0123456789ABCDEFull);
    EXPECT_EQ(address.kind, 3);
    EXPECT_EQ(address.length, 8);
    // The ID is stored lowest byte first, so 0xEF, the last byte as written, comes first.
    EXPECT_EQ(address.data[0], 0xEF);
    EXPECT_EQ(qv_Gog_PeerIdOf(address), 0x0123456789ABCDEFull);
    EXPECT_EQ(qv_Gog_PeerIdOf(qv_NetAddress_MakeIPv4(127, 0, 0, 1, 5)), 0u);
    qvNetAddress loop;
    loop.kind = kQvNetAddrLoopback;
    loop.length = 8;
    // The length of 8 is right for a peer, so the kind alone must make this answer 0, the value
    // for no peer.
    EXPECT_EQ(qv_Gog_PeerIdOf(loop), 0u);
}

}  // namespace gog_transport_test
