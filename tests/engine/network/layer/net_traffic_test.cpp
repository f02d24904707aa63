// Reserving, flushing and receiving through the provider double.
#include "net_layer_fixture.h"

#include "support/system/log_capture.h"

namespace qv_net_test {
namespace {

int Reserve(std::uint16_t word, std::uint8_t mode, std::uint32_t size = 0, qvNetMember* target = nullptr,
            qvNetMessageRequest* out = nullptr) {
    qvNetMessageRequest request;
    request.typeWord = word;
    request.mode = mode;
    request.target = target;
    request.address = Peer(9);
    if (size) {
        request.requestFlags |= kQvNetReqSize;
        request.size = size;
    }
    const int result = qv_NetMessage_Reserve(&request);
    if (out) *out = request;
    return result;
}

TEST_F(NetLayerTest, StatesGuardEveryEntry) {
    EXPECT_EQ(qv_DataDist_Flush(127), 194) << "before a transport";
    EXPECT_EQ(qv_DataDist_Receive(), 0);
    EXPECT_EQ(Reserve(static_cast<std::uint16_t>(TestType("early")), kQvNetModeAddress), 123) << "no bundle yet";
    EXPECT_EQ(qv_DataDist_Host(nullptr), 194);
    Attach();
    EXPECT_EQ(qv_DataDist_GetState(), 2);
    const qvSessionProvider again = ProviderDouble::Record();
    EXPECT_EQ(qv_DataDist_AttachTransport(&again), 194);
    EXPECT_EQ(qv_DataDist_Host(nullptr), 0);
    EXPECT_EQ(qv_DataDist_GetState(), 3);
    EXPECT_TRUE(qv_DataDist_IsHost());
    EXPECT_EQ(qv_DataDist_Leave(), 0);
    EXPECT_FALSE(qv_DataDist_IsHost());
    EXPECT_EQ(qv_DataDist_Close(), 0);
    EXPECT_EQ(qv_DataDist_GetState(), 1);

    static int shutdowns = 0;
    static qvSessionProvider registered;
    registered.Shutdown = [] {
        ++shutdowns;
        return 0;
    };
    qv_DataDist_RegisterProvider(&registered);
    qv_DataDist_RegisterProvider(&registered);
    EXPECT_EQ(qv_DataDist_GetProviderCount(), 1);
    qv_DataDist_Shutdown();
    EXPECT_EQ(shutdowns, 1) << "shut-down reaches every registered transport once";
    EXPECT_EQ(qv_DataDist_GetProviderCount(), 0);
}

TEST_F(NetLayerTest, ReservationsWriteTheHeaderAndRefuseWhatCannotTravel) {
    Attach();
    const auto type = static_cast<std::uint16_t>(TestType("body"));
    const auto sequenced = static_cast<std::uint16_t>(TestType("in order", kQvNetTypeSequenced));
    qv_test::LogCapture log;
    struct Case {
        const char* what;
        std::uint16_t word;
        std::uint8_t mode;
        std::uint32_t size;
        int result;
    };
    const Case cases[] = {
        {"an unknown number", 0x01FF, kQvNetModeAddress, 0, 195},
        {"a variable size of 2 has no room for its size field", type, kQvNetModeAddress, 2, 195},
        {"1252 bytes fit an empty bundle", type, kQvNetModeAddress, 1252, 0},
        {"1253 do not", type, kQvNetModeAddress, 1253, 123},
        {"sequenced without a guarantee, mode 5", sequenced, kQvNetModeAddress, 0, 123},
        {"sequenced by loop-back travels unsequenced", sequenced, kQvNetModeLoopback, 0, 0},
        {"a guaranteed message to an address is stored", static_cast<std::uint16_t>(Number("qvNmDdMemberinfo")),
         kQvNetModeAddress, 0, 0},
    };
    for (const Case& c : cases) {
        qvNetMessageRequest r;
        EXPECT_EQ(Reserve(c.word, c.mode, c.size, nullptr, &r), c.result) << c.what;
        if (c.word == sequenced && c.result == 0) {
            EXPECT_EQ(r.header[1] & 0x02, 0) << "no sequenced bit";
        }
    }
    EXPECT_EQ(log.Count("Error Message is too big for bundle!"), 1);

    qvNetMessageRequest small;
    qvNetMessageRequest large;
    ASSERT_EQ(Reserve(type, kQvNetModeAddress, 20, nullptr, &small), 0);
    EXPECT_EQ(small.header[0], type);
    EXPECT_EQ(small.header[2], 20) << "an 8-bit size";
    ASSERT_EQ(Reserve(type, kQvNetModeAddress, 300, nullptr, &large), 0);
    EXPECT_EQ(large.header[1] & 0x04, 0x04) << "bit 10: a 16-bit size";
    EXPECT_EQ(large.header[2] | (large.header[3] << 8), 300);
}

TEST_F(NetLayerTest, MessagesForTwoAddressesLeaveAsTwoBundles) {
    Attach();
    const auto type = static_cast<std::uint16_t>(TestType("addressed"));
    qvNetMessageRequest r;
    r.typeWord = type;
    r.mode = kQvNetModeAddress;
    r.address = Peer(7);
    ASSERT_EQ(qv_NetMessage_Reserve(&r), 0);
    r.address = Peer(8);
    ASSERT_EQ(qv_NetMessage_Reserve(&r), 0);
    ASSERT_EQ(qv_DataDist_Flush(kQvNetFlushAddress), 0);
    ASSERT_EQ(ProviderDouble::sent.size(), 2u);
    EXPECT_TRUE(qv_NetAddress_Equal(ProviderDouble::sent[0].to, Peer(7)));
    EXPECT_TRUE(qv_NetAddress_Equal(ProviderDouble::sent[1].to, Peer(8)));
    EXPECT_EQ(ProviderDouble::sent[0].bytes.size(), 12u + 8u);
    EXPECT_EQ(ProviderDouble::sent[0].bytes[0], 20) << "the length field counts the whole bundle";
}

int g_received = 0;
int g_delivered = 0;
int g_failing_calls = 0;

TEST_F(NetLayerTest, LoopBackDeliversAtTheNextReceiveWithoutTheTransport) {
    HostWithLocal();
    const int joined = Number("qvNmDdMemberjoined");
    qvNetMessageTypeDesc desc;
    ASSERT_EQ(qv_NetMessage_GetTypeDesc(joined, &desc), 0);
    desc.receive = [](qvNetDelivery* d) {
        ++g_received;
        EXPECT_EQ(d->size, 8);
        EXPECT_EQ(d->address.kind, kQvNetAddrLoopback);
        return 0;
    };
    desc.delivered = [](qvNetDelivery*) { ++g_delivered; };
    ASSERT_EQ(qv_NetMessage_SetTypeDesc(joined, &desc), 0);
    g_received = g_delivered = 0;
    ASSERT_EQ(Reserve(kQvNetAliasMemberJoined, kQvNetModeAddress), 0) << "an alias is always loop-back";
    EXPECT_EQ(qv_DataDist_Receive(), 0);
    EXPECT_EQ(g_received, 1);
    EXPECT_EQ(g_delivered, 1);
    EXPECT_TRUE(ProviderDouble::sent.empty()) << "the transport saw no bytes";
    desc.receive = nullptr;
    desc.delivered = nullptr;
    qv_NetMessage_SetTypeDesc(joined, &desc);
}

TEST_F(NetLayerTest, AHandlerErrorIsTracedAndTheNextMessageStillArrives) {
    HostWithLocal();
    const auto failing = static_cast<std::uint16_t>(TestType("fails"));
    qv_NetMessage_SetHandler(failing, [](qvNetDelivery*) {
        ++g_failing_calls;
        return 14;
    });
    g_failing_calls = 0;
    ASSERT_EQ(Reserve(failing, kQvNetModeLoopback), 0);
    ASSERT_EQ(Reserve(failing, kQvNetModeLoopback), 0);
    qv_DataDist_Receive();
    EXPECT_EQ(g_failing_calls, 2);
    int failures = 0;
    for (const std::string& t : traces) failures += t == "Failure within message handler fails: Out of memory for operation";
    EXPECT_EQ(failures, 2);
}

TEST_F(NetLayerTest, AFlushGivesEachMemberOneDatagramWithTheSharedTraffic) {
    HostWithLocal();
    qvNetMember* a = AddRemote(3);
    qvNetMember* b = AddRemote(4, kQvNetMemberHost);  // a remote host member for the host bundle
    const auto own = static_cast<std::uint16_t>(TestType("own"));
    const auto shared = static_cast<std::uint16_t>(TestType("shared", 0, 5));
    const auto to_host = static_cast<std::uint16_t>(TestType("to host", 0, 6));
    ASSERT_EQ(Reserve(own, kQvNetModeMember, 0, a), 0);
    ASSERT_EQ(Reserve(own, kQvNetModeMember, 0, b), 0);
    ASSERT_EQ(Reserve(shared, kQvNetModeAll), 0);
    ASSERT_EQ(Reserve(to_host, kQvNetModeHost), 0);
    ASSERT_EQ(qv_DataDist_Flush(127), 0);
    ASSERT_EQ(ProviderDouble::sent.size(), 2u) << "one datagram per member, nothing else";
    for (const SentDatagram& d : ProviderDouble::sent) {
        const bool to_b = qv_NetAddress_Equal(d.to, b->address);
        EXPECT_EQ(d.bytes.size(), 12u + 8 + 5 + (to_b ? 6 : 0)) << (to_b ? "the host's" : "the other's");
        EXPECT_EQ(d.bytes[12], own);
        EXPECT_EQ(d.bytes[12 + 8], shared);
        if (to_b) {
            EXPECT_EQ(d.bytes[12 + 13], to_host);
        }
    }

    // A silent member loses its own bundle and is skipped by the shared one; a gone answer is noted.
    ProviderDouble::sent.clear();
    a->flags |= kQvNetMemberSilent;
    ProviderDouble::answerForMember[b->id] = 137;
    ASSERT_EQ(Reserve(own, kQvNetModeMember, 0, a), 0);
    ASSERT_EQ(Reserve(own, kQvNetModeMember, 0, b), 0);
    ASSERT_EQ(Reserve(shared, kQvNetModeAll), 0);
    qv_DataDist_Flush(127);
    ASSERT_EQ(ProviderDouble::sent.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(ProviderDouble::sent[0].to, b->address));
    EXPECT_NE(b->flags & kQvNetMemberGone, 0u);
}

std::vector<std::uint8_t> ElevenBytes() {
    std::vector<std::uint8_t> b = BundleBytes().Done();
    b.pop_back();
    return b;
}

TEST_F(NetLayerTest, MalformedBundlesAreDroppedWholeAndProveNothing) {
    HostWithLocal();
    qvNetMember* peer = AddRemote(3);
    const auto variable = static_cast<std::uint16_t>(TestType("checked"));
    const auto fixed = static_cast<std::uint16_t>(Number("qvNmDdGuaranteereply"));  // fixed size 4
    static int handled;
    qv_NetMessage_SetHandler(variable, [](qvNetDelivery*) {
        ++handled;
        return 0;
    });
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* line;
    };
    const Case cases[] = {
        {"11 bytes", ElevenBytes(), "Invalid bundle id=0 size=11"},
        {"lengths past the end", BundleBytes().U16(variable).U8(8).Fill(5).U16(variable).U8(9).Fill(5).Done(), nullptr},
        {"a type word in the last byte", BundleBytes().U16(variable).U8(4).U8(0).U8(variable).Done(), nullptr},
        {"a size byte of 1", BundleBytes().U16(variable).U8(1).Fill(3).Done(), nullptr},
        {"a guaranteed bit without room for its id", BundleBytes().U16(fixed | 0x0800).Fill(2).U8(0).Done(), nullptr},
        {"an unknown type", BundleBytes().U16(0x01FF).U8(4).Fill(1).Done(), "Invalid bundle 511"},
        {"a length field that lies", BundleBytes().U16(variable).U8(4).Fill(1).Done(40), nullptr},
    };
    handled = 0;
    qv_DataDist_Receive();  // the silence counters run from here
    for (const Case& c : cases) {
        qv_test::LogCapture log;
        HandClock::Advance(1001);  // one line per second per text: each case starts a new second
        const std::int32_t silence = peer->silenceMs;
        ProviderDouble::incoming.push_back({peer->address, c.bytes});
        qv_DataDist_Receive();
        if (c.line) {
            EXPECT_EQ(log.Count(c.line), 1) << c.what << "\n" << log.Lines();
        }
        EXPECT_EQ(log.Count("Invalid bundle id="), 1) << c.what << "\n" << log.Lines();
        EXPECT_GT(peer->silenceMs, silence) << c.what << ": a bad bundle proves nothing";
    }
    EXPECT_EQ(handled, 0) << "no handler ran";

    // A bundle with no message is valid, and a good one clears the sender's silence.
    qv_test::LogCapture log;
    ProviderDouble::incoming.push_back({peer->address, BundleBytes().Done()});
    ProviderDouble::incoming.push_back({peer->address, BundleBytes().U16(variable).U8(4).Fill(1).Done()});
    qvNetStats before;
    qv_DataDist_GetStats(&before);
    qv_DataDist_Receive();
    qvNetStats after;
    qv_DataDist_GetStats(&after);
    EXPECT_EQ(after.bundlesReceived, before.bundlesReceived + 2);
    EXPECT_EQ(log.Count("Invalid bundle"), 0);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(peer->silenceMs, 0);
}

// A member's answers to guaranteed messages go first in the next bundle it sends, so a bundle ends the
// sender's silence when anything else rides with them; answers alone prove only that its transport acks.
TEST_F(NetLayerTest, TheBundleListingTracesEachMessageOfAWellFormedBundleOnly) {
    HostWithLocal();
    const auto variable = static_cast<std::uint16_t>(TestType("listed"));
    const auto fixed = static_cast<std::uint16_t>(Number("qvNmDdGuaranteereply"));  // fixed size 4
    const std::vector<std::uint8_t> good = BundleBytes().U16(variable).U8(5).Fill(2).U16(fixed).Fill(2).Done();
    const std::string time = std::to_string(qv_Time_GetGameTimeMs());
    traces.clear();
    EXPECT_EQ(qv_DataDist_ListBundle(good.data(), static_cast<std::uint32_t>(good.size()), true), 2);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0], "<DB>\"listed\":" + time + "ms - L");
    EXPECT_EQ(traces[1], "<DB>\"qvNmDdGuaranteereply\":" + time + "ms - L");
    traces.clear();
    const std::vector<std::uint8_t> past = BundleBytes().U16(variable).U8(9).Fill(2).Done();
    EXPECT_EQ(qv_DataDist_ListBundle(past.data(), static_cast<std::uint32_t>(past.size()), false), -1);
    EXPECT_TRUE(traces.empty()) << "a bundle whose message runs past its end lists nothing";
}

TEST_F(NetLayerTest, ABundleOfGuaranteeRepliesAloneLeavesTheSendersSilenceRunning) {
    HostWithLocal();
    qvNetMember* peer = AddRemote(3);
    const auto traffic = static_cast<std::uint16_t>(TestType("traffic"));
    const auto reply = static_cast<std::uint16_t>(Number("qvNmDdGuaranteereply"));  // fixed size 4
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool heard;
    };
    const Case cases[] = {
        {"one reply", BundleBytes().U16(reply).U16(0x1234).Done(), false},
        {"two replies", BundleBytes().U16(reply).U16(0x1234).U16(reply).U16(0x1235).Done(), false},
        {"replies, then the frame's traffic", BundleBytes().U16(reply).U16(0x1234).U16(traffic).U8(4).Fill(1).Done(), true},
        {"traffic, then a reply", BundleBytes().U16(traffic).U8(4).Fill(1).U16(reply).U16(0x1234).Done(), true},
    };
    qv_DataDist_Receive();  // the silence counters run from here
    for (const Case& c : cases) {
        HandClock::Advance(500);
        qv_DataDist_Receive();
        ASSERT_GE(peer->silenceMs, 500) << c.what;
        ProviderDouble::incoming.push_back({peer->address, c.bytes});
        qv_DataDist_Receive();
        EXPECT_EQ(peer->silenceMs == 0, c.heard) << c.what << ": silence " << peer->silenceMs;
    }
}

TEST_F(NetLayerTest, ABurstOfBadDatagramsLogsOneLinePerSecond) {
    HostWithLocal();
    qv_test::LogCapture log;
    for (int i = 0; i < 50; ++i) ProviderDouble::incoming.push_back({Peer(5), std::vector<std::uint8_t>(5, 0)});
    qv_DataDist_Receive();
    EXPECT_EQ(log.Count("Invalid bundle id=0 size=5"), 1);
    HandClock::Advance(1001);
    ProviderDouble::incoming.push_back({Peer(5), std::vector<std::uint8_t>(5, 0)});
    qv_DataDist_Receive();
    EXPECT_EQ(log.Count("49 more"), 1) << log.Lines();
}

}  // namespace
}  // namespace qv_net_test

#include "engine/network/qv_NetworkMessage.h"

namespace qv_net_test {
namespace {

// A game message class: its owner gets the body, the sender, the body size and the instance's value.
struct Owner {
    std::vector<std::string> got;
    int OnMessage(const void* body, qvNetMember* from, int size, int value) {
        got.push_back(std::string(static_cast<const char*>(body), static_cast<std::size_t>(size)) + "/" +
                      std::to_string(value) + (from ? "/member" : "/none"));
        return 0;
    }
};

TEST_F(NetLayerTest, AMessageClassRegistersItsTypeAndHandsBodiesToItsOwner) {
    qvNetMember* local = HostWithLocal();
    qvNetMember* peer = AddRemote(3);
    Owner owner;
    QV::NetworkMessageType<Owner, int> message(&owner, &Owner::OnMessage, 7, "OwnerMessage", 0, 8);
    ASSERT_EQ(message.RegistrationResult(), 0);
    EXPECT_EQ(message.Number(), Number("OwnerMessage"));
    ASSERT_EQ(message.SendTo(local, "abcd", 4), 0) << "to this machine: loop-back";
    ASSERT_EQ(message.SendToHost("host!", 5), 0) << "on the host itself: loop-back";
    qv_DataDist_Receive();
    EXPECT_EQ(owner.got, (std::vector<std::string>{"abcd/7/member", "host!/7/member"}));
    EXPECT_TRUE(ProviderDouble::sent.empty());

    ASSERT_EQ(message.SendTo(peer, "xy", 2), 0);
    ASSERT_EQ(message.Send("to all", 6), 0);
    qv_DataDist_Flush(127);
    ASSERT_EQ(ProviderDouble::sent.size(), 1u) << "the member's datagram carries both";
    const std::vector<std::uint8_t>& b = ProviderDouble::sent[0].bytes;
    ASSERT_EQ(b.size(), 12u + 6 + 10);
    EXPECT_EQ(b[14], 6) << "the size given explicitly: body + 4";
    EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 18), "xy");
}

TEST(NetGuardWord, IsFnv1aOfTheNameWithItsCaseKept) {
    EXPECT_EQ(qv_Net_GuardWordFromName(""), 2166136261u);
    EXPECT_EQ(qv_Net_GuardWordFromName("a"), 0xE40C292Cu);
    EXPECT_NE(qv_Net_GuardWordFromName("Game"), qv_Net_GuardWordFromName("game"));
}

}  // namespace
}  // namespace qv_net_test
