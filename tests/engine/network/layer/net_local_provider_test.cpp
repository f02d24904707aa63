// The local-network transport over real loop-back sockets: this process's provider on 127.0.0.2 and a plain
// socket on 127.0.0.3 as the other machine, on the hand clock with the socket read directly.
#include "net_layer_fixture.h"

#include "engine/network/qv_LocalTransportSlots.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/network/udp/qv_Udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qv_net_test {
namespace {

// The port comes from the process id, so test runs going on side by side normally get ports of
// their own: id 12345 gives 3345 * 4 + 21002 = 34382. The highest result is 56998, so the cast to
// 16 bits loses nothing. The value is the same throughout one process, and the provider, the plain
// socket and the member addresses all rely on that.
std::uint16_t TestPort() { return static_cast<std::uint16_t>(21000 + (getpid() % 9000) * 4 + 2); }

// Owns its descriptor and closes it on destruction, so a copy would close the same descriptor
// twice. Both ends use the same port number and differ only in their loop-back address.
struct RawSocket {
    int fd = -1;
    explicit RawSocket(std::uint16_t port) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(0x7F000003u);
        // A failed bind leaves fd at -1. The constructor can't report it, so tests that need the
        // socket check peer.fd first.
        if (bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~RawSocket() {
        if (fd >= 0) close(fd);
    }
    // Never blocks: an empty vector means nothing was waiting or the read failed. A datagram
    // longer than 8192 bytes would arrive cut short.
    std::vector<std::uint8_t> Take() {
        std::vector<std::uint8_t> b(8192);
        const ssize_t n = recv(fd, b.data(), b.size(), MSG_DONTWAIT);
        b.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return b;
    }
    // Counting consumes the datagrams, so each call reports only what arrived since the last Count
    // or Take. A test that needs the bytes has to call Take instead.
    int Count() {
        int n = 0;
        while (!Take().empty()) ++n;
        return n;
    }
    void SendToProvider(const std::vector<std::uint8_t>& bytes, std::uint16_t port) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(0x7F000002u);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&in), sizeof in);
    }
};

class LocalProviderTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        setenv("QV_NET_ADAPTERS", "127.0.0.2/127.255.255.255", 1);
        qv_Udp_ResetState();
        SetPort(TestPort());
        // Without a receive thread, a datagram waits in the socket until the test itself calls
        // Read, Enumerate or qv_DataDist_Receive, which keeps the order of steps fixed.
        qv_LocalNet_SetReceiveThread(false);
        ASSERT_EQ(RegisterSessionMessages(), 0);
        ASSERT_EQ(qv_DataDist_AttachTransport(qv_LocalNet_GetProvider()), 0);
        // This is the plain socket's endpoint, not the provider's own 127.0.0.2.
        const std::string bind = "127.0.0.3:" + std::to_string(TestPort());
        ASSERT_TRUE(SetBindAddress(bind.c_str()));
    }
    // The layer closes before the socket state under it is reset, and the base fixture goes last.
    // The environment variable belongs to the whole process, so it has to be removed for the tests
    // that follow.
    void TearDown() override {
        qv_Net_SetOption(6, 1000);
        qv_DataDist_Close();
        qv_Udp_ResetState();
        unsetenv("QV_NET_ADAPTERS");
        NetLayerTest::TearDown();
    }
    // The member's address is the plain socket's endpoint, which ties datagrams from that socket
    // to this record. The result stays null if no member was made, so callers check it.
    qvNetMember* Remote() {
        qvNetMemberDesc desc;
        desc.reported = qv_NetAddress_MakeIPv4(127, 0, 0, 3, TestPort());
        qvNetMember* m = nullptr;
        qv_DataDist_AddMember(&desc, 0, -1, &m);
        return m;
    }
    // An empty bundle is just its 12-byte header. The sequence number sits in bytes 2 and 3, low
    // byte first: 5 becomes 05 00.
    static std::vector<std::uint8_t> Datagram(std::uint16_t sequence) {
        std::vector<std::uint8_t> b = BundleBytes().Done();
        b[2] = static_cast<std::uint8_t>(sequence);
        b[3] = static_cast<std::uint8_t>(sequence >> 8);
        return b;
    }
    // ReadPacket returns 0 whether or not a datagram was delivered, so the length tells the two
    // apart: 0 means nothing came through.
    static int Read() {
        qvNetPacket packet;
        EXPECT_EQ(qv_LocalNet_GetProvider()->ReadPacket(&packet), 0);
        return static_cast<int>(packet.length);
    }
    // Sends a bare 12-byte header out of a zeroed buffer, so any non-zero guard word or stamp the
    // peer sees was written by the transport. The bundle points into this stack frame, which is
    // enough for the length of the call.
    static int Send(const qvNetAddress& to) {
        qvNetBundle bundle;
        std::uint8_t bytes[64] = {};
        bundle.bytes = bytes;
        bundle.used = 12;
        bundle.destination = to;
        return qv_LocalNet_GetProvider()->SendBundle(&bundle);
    }
    // Bound when the fixture object is constructed, before SetUp, and closed after TearDown, so
    // the peer is listening for the whole life of the provider.
    RawSocket peer{TestPort()};
};

TEST(LocalProviderArithmetic, LostBundlesCountOnlyForwardGaps) {
    struct Case {
        std::uint16_t last, sequence;
        std::uint32_t lost;
    };
    // From 2 to 5 the numbers 3 and 4 are missing, so 2 are lost. From 65535 to 1 the count wraps
    // and only 0 is missing. From 0 to 0x8001 is 32769 steps forward, more than half the 16-bit
    // range, so it counts as a step back and adds nothing.
    const Case cases[] = {{2, 5, 2}, {65535, 1, 1}, {5, 4, 0}, {7, 7, 0}, {7, 8, 0}, {100, 99, 0}, {0, 0x8001, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(qv_LocalNet_LostBetween(c.last, c.sequence), c.lost) << c.last << " then " << c.sequence;
    }
}

TEST_F(LocalProviderTest, ReceivingCountsLossStampsMembersAndHonoursTheIgnoreTime) {
    ASSERT_GE(peer.fd, 0);
    ASSERT_EQ(qv_DataDist_Host(nullptr), 0);
    qvNetMember* m = Remote();
    ASSERT_NE(m, nullptr);
    // Set by hand so that the later check shows receiving clears it.
    m->flags |= kQvNetMemberStale;
    peer.SendToProvider(Datagram(2), TestPort());
    peer.SendToProvider(Datagram(5), TestPort());
    EXPECT_GT(Read(), 0);
    EXPECT_GT(Read(), 0);
    // The total is the gap between 2 and 5 alone; the first datagram adds nothing although its
    // number is 2.
    EXPECT_EQ(m->lostBundles, 2u);
    EXPECT_EQ(m->lastSequenceIn, 5);
    EXPECT_EQ(m->flags & kQvNetMemberStale, 0u);
    EXPECT_NE(m->transportStampMs, 0u);
    peer.SendToProvider(Datagram(4), TestPort());
    EXPECT_GT(Read(), 0);
    EXPECT_EQ(m->lostBundles, 2u) << "a reordered datagram adds nothing";

    // The option counts in seconds and the clock in milliseconds: reads give nothing at 0 and 999
    // ms, and a datagram again at 1001 ms.
    qv_Net_SetOption(15, 1);
    peer.SendToProvider(Datagram(6), TestPort());
    EXPECT_EQ(Read(), 0) << "within the ignore time";
    HandClock::Advance(999);
    peer.SendToProvider(Datagram(7), TestPort());
    EXPECT_EQ(Read(), 0);
    HandClock::Advance(2);
    peer.SendToProvider(Datagram(8), TestPort());
    EXPECT_GT(Read(), 0);
}

TEST_F(LocalProviderTest, AReceivedDatagramKeepsItsSendTime) {
    ASSERT_GE(peer.fd, 0);
    std::vector<std::uint8_t> b = Datagram(0);
    const std::uint32_t sent = 0x89ABCDEFu;
    // The send time occupies bytes 8 to 11, low byte first: EF CD AB 89. Four different bytes with
    // the top bit set would expose a wrong byte order or a sign extension.
    for (int i = 0; i < 4; ++i) b[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sent >> (8 * i));
    peer.SendToProvider(b, TestPort());
    qvNetPacket packet;
    ASSERT_EQ(qv_LocalNet_GetProvider()->ReadPacket(&packet), 0);
    ASSERT_EQ(packet.length, 12u);
    EXPECT_EQ(packet.sendTimeMs, sent);
}

TEST_F(LocalProviderTest, OwnDatagramsNeverArrive) {
    // Loop-back hands a datagram sent to the transport's own address straight back to it, so the
    // empty read shows that it was filtered out.
    Send(qv_Udp_GetLocalAddress());
    EXPECT_EQ(Read(), 0);
}

TEST_F(LocalProviderTest, SendingFansOutByKindAndStampsTheHeader) {
    ASSERT_EQ(qv_DataDist_Host(nullptr), 0);
    qvNetAddress others;
    others.kind = kQvNetAddrAllBut;
    // The mask is left empty, which here excludes nobody, while an empty mask on the listed kind
    // below selects nobody. The host is still alone, so the send succeeds without a datagram.
    others.length = kQvNetMaskBytes;
    EXPECT_EQ(Send(others), 0);
    EXPECT_EQ(peer.Count(), 0) << "one member: nobody to send to";

    qvNetMember* m = Remote();
    ASSERT_NE(m, nullptr);
    qvNetAddress listed;
    listed.kind = kQvNetAddrListed;
    listed.length = kQvNetMaskBytes;
    EXPECT_EQ(Send(listed), 0);
    EXPECT_EQ(peer.Count(), 0) << "not in the mask";
    qv_NetAddress_SetMember(listed, m->id, true);
    EXPECT_EQ(Send(listed), 0);
    const std::vector<std::uint8_t> got = peer.Take();
    ASSERT_EQ(got.size(), 12u);
    // The guard word is in bytes 4 to 7, low byte first. The top byte is widened before the shift,
    // since shifting it by 24 as an int could reach the sign bit.
    EXPECT_EQ(got[4] | got[5] << 8 | got[6] << 16 | static_cast<std::uint32_t>(got[7]) << 24, qv_DataDist_GetGuardWord());
    const std::uint32_t stamp = got[8] | got[9] << 8 | got[10] << 16 | static_cast<std::uint32_t>(got[11]) << 24;
    // The two clocks must differ at this point, or the next check could not tell which of them
    // made the stamp.
    ASSERT_NE(qv_DataDist_GetClockMs(), static_cast<std::uint32_t>(qv_Time_GetRealTimeMs()));
    EXPECT_EQ(stamp, qv_DataDist_GetClockMs()) << "the layer's network clock, as the peer transport stamps it";

    EXPECT_EQ(Send(others), 0);
    EXPECT_EQ(peer.Count(), 1);
    m->flags |= kQvNetMemberLeaving;
    EXPECT_EQ(Send(others), 0);
    EXPECT_EQ(peer.Count(), 0) << "leaving members are skipped";
    m->flags &= ~kQvNetMemberLeaving;

    // An unknown address kind is reported as an error, unlike a known kind that merely selects
    // nobody, which returns 0.
    qvNetAddress odd;
    odd.kind = 9;
    EXPECT_EQ(Send(odd), kQvNetErrInvalidAddress);

    // Set only now because the ignore time silences sending too, and the sends above must get
    // through. A suppressed send still returns 0.
    qv_Net_SetOption(15, 1);
    EXPECT_EQ(Send(others), 0);
    EXPECT_EQ(peer.Count(), 0) << "nothing leaves before the ignore time";
}

TEST_F(LocalProviderTest, EnumerationAsksTwiceAndEndsAfterOneSecond) {
    const qvSessionProvider* p = qv_LocalNet_GetProvider();
    // A deliberately bogus non-null pointer, never dereferenced: the null at the end then proves
    // that Enumerate wrote the result.
    QV::NetworkSession* list = reinterpret_cast<QV::NetworkSession*>(1);
    EXPECT_EQ(p->Enumerate(&list, 0), kQvNetErrStillRunning);
    EXPECT_EQ(peer.Count(), 1);
    // The clock stands at 300, 340, 940 and 1000 ms at the polls that follow. The second request
    // leaves after 300 and by 340 ms, and the search ends at 1000. The last Count covers the polls
    // at 940 and 1000 together and finds no third request.
    HandClock::Advance(300);
    EXPECT_EQ(p->Enumerate(&list, 0), kQvNetErrStillRunning);
    EXPECT_EQ(peer.Count(), 0);
    HandClock::Advance(40);
    EXPECT_EQ(p->Enumerate(&list, 0), kQvNetErrStillRunning);
    EXPECT_EQ(peer.Count(), 1);
    HandClock::Advance(600);
    EXPECT_EQ(p->Enumerate(&list, 0), kQvNetErrStillRunning);
    HandClock::Advance(60);
    EXPECT_EQ(p->Enumerate(&list, 0), 0);
    EXPECT_EQ(list, nullptr) << "nobody answered";
    EXPECT_EQ(peer.Count(), 0);

    EXPECT_EQ(p->Enumerate(&list, kQvEnumerateForget), 0);
    EXPECT_EQ(p->Enumerate(&list, kQvEnumerateStop), kQvNetErrGeneric);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(p->RefreshEnumeration(&list), kQvNetErrGeneric) << "after a stop";
}

TEST_F(LocalProviderTest, AnswersMakeEntriesAndARefreshDropsTheSilentOnes) {
    const qvSessionProvider* p = qv_LocalNet_GetProvider();
    const std::string text = "\\name\\abc";
    BundleBytes answer;
    // The size byte covers the whole message: 2 bytes of type, the size byte, one zero byte, 9
    // characters of text and the terminator, 14 in all.
    answer.U16(static_cast<std::uint32_t>(qv_NetNal_TypeNumber(4))).U8(static_cast<std::uint32_t>(4 + text.size() + 1)).U8(0);
    for (char c : text) answer.U8(static_cast<std::uint8_t>(c));
    answer.U8(0);
    QV::NetworkSession* list = nullptr;
    peer.SendToProvider(answer.Done(), TestPort());
    qv_DataDist_Receive();
    EXPECT_EQ(qv_LocalNet_GetEnumerationCount(), 0) << "answers count only while a search runs";

    EXPECT_EQ(p->Enumerate(&list, 0), kQvNetErrStillRunning);
    peer.SendToProvider(answer.Done(), TestPort());
    peer.SendToProvider(answer.Done(), TestPort());
    HandClock::Advance(10);
    // Nothing calls qv_DataDist_Receive here, so this poll itself takes in the two answers waiting
    // in the socket.
    EXPECT_EQ(p->Enumerate(&list, 0), kQvNetErrStillRunning);
    EXPECT_EQ(qv_LocalNet_GetEnumerationCount(), 1) << "one entry per sender";
    HandClock::Advance(1000);
    ASSERT_EQ(p->Enumerate(&list, 0), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "abc");
    EXPECT_EQ(list->next, nullptr);

    // Each refresh runs for 1000 ms. The entry survives the first because its answer is then 1000
    // ms old; no answer comes during the second, so at its end the entry is 2000 ms old and is
    // dropped.
    EXPECT_EQ(p->RefreshEnumeration(&list), kQvNetErrStillRunning);
    peer.SendToProvider(answer.Done(), TestPort());
    qv_DataDist_Receive();  // the caller receives while a refresh runs
    HandClock::Advance(1000);
    ASSERT_EQ(p->RefreshEnumeration(&list), 0);
    EXPECT_NE(list, nullptr) << "answered again";
    EXPECT_EQ(p->RefreshEnumeration(&list), kQvNetErrStillRunning);
    HandClock::Advance(1000);
    ASSERT_EQ(p->RefreshEnumeration(&list), 0);
    EXPECT_EQ(list, nullptr) << "silent for 2000 ms";
}

// Every operation of the record is the local network's own: adapters, players, information, addresses
// as text and game periods.
TEST_F(LocalProviderTest, TheRecordAnswersInformationAdaptersAndAddressesItself) {
    const qvSessionProvider* p = qv_LocalNet_GetProvider();
    for (const bool filled : {p->FindAdapters != nullptr, p->FreeAdapters != nullptr, p->CreatePlayer != nullptr,
                              p->GetInfo != nullptr, p->TextToAddress != nullptr, p->StartGamePeriod != nullptr,
                              p->EndGamePeriod != nullptr, p->IsGamePeriodRunning != nullptr,
                              p->ReadGamePeriodState != nullptr}) {
        EXPECT_TRUE(filled);
    }
    struct Case {
        int id;
        int result;
    } cases[] = {{kQvNetInfoAddressBook, 0}, {kQvNetInfoRelayFirst, kQvNetErrUnsupported},
                 {kQvNetInfoRelaySecond, kQvNetErrUnsupported}, {kQvUdpQueryReceiveBuffer, 0}};
    for (const Case& c : cases) {
        // The value starts at -1, so the 0 expected for the address book must have been written by
        // the call.
        qvUdpBufferQuery query{c.id, -1};
        EXPECT_EQ(qv_DataDist_GetInfo(&query), c.result) << c.id;
        if (c.id == kQvNetInfoAddressBook) {
            EXPECT_EQ(query.value, 0);
        }
        if (c.id == kQvUdpQueryReceiveBuffer) {
            EXPECT_GT(query.value, 0) << "the open socket's buffer";
        }
    }

    // The test adapter, and nothing when the mask asks for another transport.
    std::unique_ptr<qvNetAdapterDesc> adapters;
    ASSERT_EQ(qv_DataDist_FindAdapters(&adapters, kQvNetAdapterMaskUdp), 0);
    ASSERT_TRUE(adapters);
    EXPECT_EQ(adapters->address.data[4], 127);
    qv_DataDist_FreeAdapters(&adapters);
    EXPECT_FALSE(adapters);
    ASSERT_EQ(qv_DataDist_FindAdapters(&adapters, 0), 0);
    EXPECT_FALSE(adapters);

    qvNetAddress parsed;
    // Parsing and printing again checks address and port together without relying on how the
    // address is stored.
    ASSERT_EQ(qv_DataDist_TextToAddress(&parsed, "127.0.0.9:5123"), 0);
    char text[64] = {};
    qv_NetAddress_ToText(text, sizeof text, &parsed);
    EXPECT_STREQ(text, "127.0.0.9:5123");
    EXPECT_FALSE(qv_DataDist_IsGamePeriodRunning());
    EXPECT_EQ(qv_DataDist_ReadGamePeriodState(), 0);
}

// The host migration and the session protocol sit below the transport and reach its flags through the
// slots that installing it fills.
TEST_F(LocalProviderTest, InstallingLetsTheLayerBelowReachTheTransportsFlags) {
    ASSERT_EQ(InstallLocalNetworkProvider(), 0);
    // Both values are tried, so neither result can pass merely by being the default.
    qv_Net_SetOption(21, 0);
    EXPECT_FALSE(qv_LocalTransport_IsJoinable()) << "option 21 as the transport keeps it";
    qv_Net_SetOption(21, 1);
    EXPECT_TRUE(qv_LocalTransport_IsJoinable());
    qv_LocalTransport_SetHost(true);
    EXPECT_TRUE(qv_LocalNet_IsHost()) << "a migration that makes this machine the host tells the transport";
    qv_LocalTransport_SetHost(false);
    EXPECT_FALSE(qv_LocalNet_IsHost());
    UninstallLocalNetworkProvider();
}

TEST_F(LocalProviderTest, ClosingAbandonsAJoinUnderWay) {
    qv_NetNal_ResetJoin();
    QV::NetworkSessionDesc target;
    target.address = qv_NetAddress_MakeIPv4(127, 0, 0, 3, TestPort());
    // The first poll only starts the join: it returns 133 and leaves the join state at 2. The 0
    // seen after Close therefore comes from closing, not from a join that never began.
    ASSERT_EQ(qv_NetNal_PollJoin(&target, 1), 133);
    EXPECT_EQ(qv_NetSession_GetJoinState(), 2);
    EXPECT_EQ(qv_LocalNet_GetProvider()->Close(), 0);
    EXPECT_EQ(qv_NetSession_GetJoinState(), 0);
    EXPECT_EQ(qv_LocalNet_GetProvider()->ReadGamePeriodState(), 0);
}

TEST(LocalProviderSettings, BindAddressTakesOnlyWellFormedText) {
    qv_Udp_ResetState();
    ASSERT_TRUE(SetBindAddress("10.1.2.255:5001"));
    char text[64];
    GetBindAddress(text, sizeof text);
    EXPECT_STREQ(text, "10.1.2.255:5001");
    // Among the refused texts are a number above 255, three numbers instead of four, a missing
    // port, a port above 65535 and trailing characters. After each refusal the earlier address
    // must still be in place, so a half-parsed text may not overwrite it.
    for (const char* bad : {"300.1.2.3:5000", "1.2.3:5000", "1.2.3.4", "1.2.3.4:70000", "1.2.3.4:5000x", "", "-1.2.3.4:5"}) {
        EXPECT_FALSE(SetBindAddress(bad)) << bad;
        GetBindAddress(text, sizeof text);
        EXPECT_STREQ(text, "10.1.2.255:5001") << bad;
    }
    EXPECT_FALSE(SetBindAddress(nullptr));
    EXPECT_FALSE(SetSessionInfoHook(nullptr));
    qv_Udp_ResetState();
}

}  // namespace
}  // namespace qv_net_test
