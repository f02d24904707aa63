// The UDP transport over real loop-back sockets (nothing beyond the loop-back interface), with test
// adapters 127.0.0.N from QV_NET_ADAPTERS.
#include "net_layer_fixture.h"

#include "engine/network/udp/qv_Udp.h"
#include "platform/net/qvNet_Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace qv_net_test {
namespace {

// A port of this process's own, so that parallel test runs on one machine do not meet.
std::uint16_t TestPort(int offset = 0) { return static_cast<std::uint16_t>(20000 + (getpid() % 9000) * 4 + offset); }

// A plain socket on 127.0.0.k:port, the other end of the wire.
struct RawPeer {
    int fd = -1;
    RawPeer(int k, std::uint16_t port) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(0x7F000000u | static_cast<std::uint32_t>(k));
        // A port already taken leaves fd at -1, which tests assert against and the destructor
        // skips.
        if (bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~RawPeer() {
        if (fd >= 0) close(fd);
    }
    // A datagram waiting at once (the loop-back interface delivers before sendto returns), or empty.
    std::vector<std::uint8_t> Take() {
        std::vector<std::uint8_t> b(8192);
        const ssize_t n = recv(fd, b.data(), b.size(), MSG_DONTWAIT);
        // A failed read, as with nothing waiting, and a datagram of no bytes both come back empty.
        b.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return b;
    }
    void SendTo(const char* address, std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        inet_pton(AF_INET, address, &in.sin_addr);
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&in), sizeof in);
    }
};

class NetUdpTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        setenv("QV_NET_ADAPTERS", "127.0.0.2/127.255.255.255", 1);
        qv_Udp_ResetState();
        // Each process draws on four ports, offsets 0 to 3: pid 12345 gives 20000 + 3345 * 4 =
        // 33380 to 33383, and the highest possible, 55999, fits 16 bits.
        qv_Udp_SetPort(TestPort());
    }
    void TearDown() override {
        qv_Udp_ResetState();
        unsetenv("QV_NET_ADAPTERS");
        NetLayerTest::TearDown();
    }
    static std::unique_ptr<qvNetAdapterDesc> Adapters() {
        std::unique_ptr<qvNetAdapterDesc> head;
        // Points at the empty head, so the first adapter found lands there and the others hang
        // from its next; the caller owns the whole chain through head.
        std::unique_ptr<qvNetAdapterDesc>* tail = &head;
        EXPECT_EQ(qv_Udp_EnumerateAdapters(&tail, nullptr), 0);
        return head;
    }
};

TEST(NetAddressText, ParsesAndFormatsTheTransportsForms) {
    qvNetAddress a;
    ASSERT_EQ(qv_NetAddress_FromText(&a, "192.168.1.20:5000"), 0);
    EXPECT_EQ(a.kind, 3);
    EXPECT_EQ(a.length, 16);
    EXPECT_EQ(qv_NetAddress_GetFamily(a), 2);
    EXPECT_EQ(a.data[4], 192);
    EXPECT_EQ(a.data[5], 168);
    EXPECT_EQ(a.data[6], 1);
    EXPECT_EQ(a.data[7], 20);
    // data is laid out as a sockaddr_in: family at 0, port at 2, address at 4. 5000 is 0x1388, so
    // data[2] is 0x13 and data[3] is 0x88.
    EXPECT_EQ(a.data[2], 5000 >> 8) << "the port in network order";
    EXPECT_EQ(a.data[3], 5000 & 0xFF);
    char text[64];
    qv_NetAddress_ToText(text, sizeof text, &a);
    EXPECT_STREQ(text, "192.168.1.20:5000");
    qv_NetAddress_FromText(&a, "300.1.2.3:7");
    // Only the low byte of 300 is kept: 300 - 256 = 44.
    EXPECT_EQ(a.data[4], 44);

    struct Case {
        std::uint8_t kind;
        std::uint16_t family;
        const char* text;
    };
    // The first two keep a good family and vary the kind; the last has the good kind 3 and fails
    // on the family alone.
    const Case cases[] = {{5, 2, "Loop Back!"}, {4, 2, "Address Format Error!"}, {3, 7, "Address Family Error!"}};
    for (const Case& c : cases) {
        qvNetAddress b = qv_NetAddress_MakeIPv4(1, 2, 3, 4, 5);
        b.kind = c.kind;
        b.data[0] = static_cast<std::uint8_t>(c.family);
        qv_NetAddress_ToText(text, sizeof text, &b);
        EXPECT_STREQ(text, c.text);
    }
    qv_NetAddress_ToText(text, 6, &a);
    EXPECT_STREQ(text, "44.1.") << "cut to the buffer with its terminator";
}

TEST_F(NetUdpTest, TestAdaptersAreListedAndOthersAreNeverGuessed) {
    std::uint8_t has = 9;
    qv_Udp_HasDatagramProtocol(&has);
    EXPECT_EQ(has, 1);
    setenv("QV_NET_ADAPTERS", "127.0.0.2/127.255.255.255,127.0.0.3/127.255.255.255,junk", 1);
    const std::unique_ptr<qvNetAdapterDesc> list = Adapters();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->next, nullptr) << "the malformed entry is not an adapter";
    EXPECT_STREQ(list->name, "WinSock: UDP/IP: Local Area Network");
    EXPECT_EQ(list->address.data[7], 2);
    EXPECT_EQ(list->next->address.data[7], 3);
    EXPECT_EQ(qv_NetAddress_GetPort(list->address), 0);

    unsetenv("QV_NET_ADAPTERS");
    const std::unique_ptr<qvNetAdapterDesc> system = Adapters();
    // The list may be empty on a machine with no other interface, and then nothing is checked.
    for (const qvNetAdapterDesc* a = system.get(); a; a = a->next.get()) {
        EXPECT_NE(a->address.data[4], 127) << "the system's loop-back interface is skipped";
    }
}

TEST_F(NetUdpTest, OpenBindsTheAdapterAndKeepsTheBroadcastAddressAcrossReopens) {
    const std::unique_ptr<qvNetAdapterDesc> adapter = Adapters();
    ASSERT_NE(adapter, nullptr);
    qvNetAdapterDesc other = qvNetAdapterDesc{};
    other.transportKind = 7;
    EXPECT_EQ(qv_Udp_Open(&other), 126);
    ASSERT_EQ(qv_Udp_Open(adapter.get()), 0);
    char text[64];
    qv_NetAddress_ToText(text, sizeof text, &qv_Udp_GetBroadcastAddress());
    EXPECT_EQ(std::string(text), "127.255.255.255:" + std::to_string(TestPort())) << "a loop-back socket broadcasts on its network";
    qv_NetAddress_ToText(text, sizeof text, &qv_Udp_GetLocalAddress());
    EXPECT_EQ(std::string(text), "127.0.0.2:" + std::to_string(TestPort()));
    qvUdpBufferQuery q;
    for (const int id : {11, 12}) {
        q.id = id;
        EXPECT_EQ(qv_Udp_GetBufferSize(&q), 0);
        EXPECT_GT(q.value, 0);
    }
    // An id it does not know returns 69 and leaves value as it was; 77 is there to show that.
    q.id = 13;
    q.value = 77;
    EXPECT_EQ(qv_Udp_GetBufferSize(&q), 69);
    EXPECT_EQ(q.value, 77);
    qvNetPacket nothing;
    // An open socket with nothing waiting is no error: 0 comes back, and the zero length and null
    // data say so.
    EXPECT_EQ(qv_Udp_Receive(&nothing), 0);
    EXPECT_EQ(nothing.length, 0u);
    EXPECT_EQ(nothing.data, nullptr);

    qv_Udp_Close();
    // The reopen takes another port, so the text below shows the broadcast address kept and the
    // port renewed.
    qv_Udp_SetPort(TestPort(1));
    ASSERT_EQ(qv_Udp_Open(adapter.get()), 0);
    qv_NetAddress_ToText(text, sizeof text, &qv_Udp_GetBroadcastAddress());
    EXPECT_EQ(std::string(text), "127.255.255.255:" + std::to_string(TestPort(1)));
    qv_Udp_Close();

    RawPeer squatter(2, TestPort(2));
    ASSERT_GE(squatter.fd, 0);
    qv_Udp_SetPort(TestPort(2));
    EXPECT_EQ(qv_Udp_Open(adapter.get()), 123) << "the address and port are taken";
    EXPECT_EQ(qv_Udp_GetLastSocketError(), kQvWsaAddressInUse);
    EXPECT_FALSE(qv_Udp_IsOpen()) << "nothing half-open is left";
}

TEST_F(NetUdpTest, SendWalksTheDestinationsAndStampsEachMembersSequence) {
    RawPeer b(3, TestPort());
    ASSERT_GE(b.fd, 0);
    std::vector<std::uint8_t> bytes = BundleBytes().Fill(8).Done();
    qvNetDestination second;
    // No destination of kind 9 can be sent to; it stands second, so Send fails only after the
    // first has gone out.
    second.address.kind = 9;
    qvNetDestination first;
    first.address = qv_NetAddress_MakeIPv4(127, 0, 0, 3, TestPort());
    first.next = &second;
    qvNetPacket packet;
    packet.data = bytes.data();
    packet.length = static_cast<std::uint32_t>(bytes.size());
    packet.destinations = &first;
    EXPECT_EQ(qv_Udp_Send(&packet), 0) << "no socket: nothing sent";
    EXPECT_TRUE(b.Take().empty());

    const std::unique_ptr<qvNetAdapterDesc> adapter = Adapters();
    ASSERT_EQ(qv_Udp_Open(adapter.get()), 0);
    EXPECT_EQ(qv_Udp_Send(&packet), 128);
    EXPECT_EQ(b.Take().size(), bytes.size()) << "the first destination was sent";
    EXPECT_TRUE(b.Take().empty());

    // An unset destination is skipped; members get their own running numbers, others 0.
    Attach();
    qvNetMemberDesc desc;
    // Send finds the member by the destination address, so this has to be the address it sends to.
    desc.reported = first.address;
    qvNetMember* member = nullptr;
    qv_DataDist_AddMember(&desc, 0, 4, &member);
    // The next datagram carries this value and the count then goes up, so two sends show 41 and
    // 42.
    member->datagramCounter = 41;
    qvNetDestination unset;
    // Kind 3 with the rest left at its defaults counts as unset and is passed over without an
    // error, unlike kind 9.
    unset.address.kind = 3;
    unset.next = &first;
    // Takes the bad second destination off the chain, or Send would return 128 again.
    first.next = nullptr;
    packet.destinations = &unset;
    ASSERT_EQ(qv_Udp_Send(&packet), 0);
    ASSERT_EQ(qv_Udp_Send(&packet), 0);
    const std::vector<std::uint8_t> n1 = b.Take();
    const std::vector<std::uint8_t> n2 = b.Take();
    ASSERT_EQ(n1.size(), bytes.size());
    ASSERT_EQ(n2.size(), bytes.size());
    EXPECT_EQ(n1[2] | (n1[3] << 8), 41);
    EXPECT_EQ(n2[2] | (n2[3] << 8), 42);
    // A leaving member no longer matches its address; the datagram still goes out, with 0 in bytes
    // 2 and 3.
    member->flags |= kQvNetMemberLeaving;
    ASSERT_EQ(qv_Udp_Send(&packet), 0);
    const std::vector<std::uint8_t> n3 = b.Take();
    ASSERT_EQ(n3.size(), bytes.size());
    EXPECT_EQ(n3[2] | (n3[3] << 8), 0) << "no member matches";
}

TEST_F(NetUdpTest, TheAdapterReceivesUnicastAndItsSubnetsBroadcasts) {
    const std::unique_ptr<qvNetAdapterDesc> adapter = Adapters();
    ASSERT_EQ(qv_Udp_Open(adapter.get()), 0);
    RawPeer sender(5, TestPort(3));
    ASSERT_GE(sender.fd, 0);
    // Three and four bytes, no bundles at all: the transport hands on what arrives, and the
    // lengths tell unicast from broadcast.
    sender.SendTo("127.0.0.2", TestPort(), {1, 2, 3});
    sender.SendTo("127.255.255.255", TestPort(), {4, 5, 6, 7});
    std::vector<std::size_t> lengths;
    // More turns than datagrams, so a third delivery, such as a broadcast received twice, would
    // show up in lengths.
    for (int i = 0; i < 10; ++i) {
        qvNetPacket p;
        ASSERT_EQ(qv_Udp_Receive(&p), 0);
        if (p.length == 0) continue;
        lengths.push_back(p.length);
        char text[64];
        qv_NetAddress_ToText(text, sizeof text, &p.address);
        EXPECT_EQ(std::string(text), "127.0.0.5:" + std::to_string(TestPort(3)));
    }
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, (std::vector<std::size_t>{3, 4}));
}

TEST_F(NetUdpTest, ADatagramLongerThanTheBufferIsDiscardedNeverCut) {
    const qvNetSocket socket = qvNet_Socket();
    ASSERT_NE(socket, kQvNetNoSocket);
    const qvNetAddress at = qv_NetAddress_MakeIPv4(127, 0, 0, 4, TestPort());
    ASSERT_EQ(qvNet_Bind(socket, at.data), 0);
    RawPeer sender(5, TestPort(3));
    // Over the 8-byte buffer and first in line, so a single RecvFrom has to drop it and go on to
    // the 3 bytes behind it.
    sender.SendTo("127.0.0.4", TestPort(), std::vector<std::uint8_t>(20, 1));
    sender.SendTo("127.0.0.4", TestPort(), {7, 8, 9});
    std::uint8_t buffer[8];
    std::uint8_t from[16];
    std::size_t received = 0;
    int from_length = 0;
    ASSERT_EQ(qvNet_RecvFrom(socket, buffer, sizeof buffer, &received, from, &from_length), 0);
    EXPECT_EQ(received, 3u);
    EXPECT_EQ(buffer[0], 7);
    // Would-block shows the long datagram is gone, not kept for the next call, and that the socket
    // does not wait.
    EXPECT_EQ(qvNet_RecvFrom(socket, buffer, sizeof buffer, &received, from, &from_length), -1);
    EXPECT_EQ(qvNet_WSAGetLastError(), kQvWsaWouldBlock);
    EXPECT_EQ(qvNet_CloseSocket(socket), 0);
}

}  // namespace
}  // namespace qv_net_test
