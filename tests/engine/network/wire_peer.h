// Another machine at the far end of a loop-back socket, written from the wire formats alone: it builds
// bundles field by field, reads every datagram the host sends it and answers each guaranteed message with
// a guarantee reply, as a member would. The host runs in this process: the local-network transport on
// 127.0.0.2, the socket read directly on the hand clock (WireHostTest), so a test is one thread and each
// step is explicit: the peer sends, the host takes a turn, the peer reads.
//
// Ports: every test names its own (WirePort), so that no test meets the datagrams of another, in this
// process or in another run on the machine.
#pragma once

#include "net_layer_fixture.h"

#include "engine/network/qv_Guarantee.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/network/udp/qv_Udp.h"
#include "platform/net/qvNet_Sockets.h"
#include "support/byte_builder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv_net_test {

// The port of one test: its own slot (0..63) in a block of this process's own, below the ranges the
// other network tests draw from (20000 and up).
inline std::uint16_t WirePort(int slot) {
    return static_cast<std::uint16_t>(10000 + (getpid() % 150) * 64 + slot);
}

inline constexpr std::uint8_t kWireHostOctet = 2;  // the host listens on 127.0.0.2

// One message as the wire carries it.
struct WireMessage {
    int type = 0;                     // the type number
    std::uint16_t routing = 0;        // kQvNetRoute...
    std::vector<std::uint8_t> bytes;  // from the type word to the end of the body
    int id = -1;                      // the guarantee id, -1 when not guaranteed
    int sequence = -1;                // the sequence word, -1 when not sequenced
    int routingByte = -1;
};

// A message to send: the body is given from offset 4 for a variable-size type (offset 3 is `at3`), from
// offset 2 for a fixed-size one.
struct WireSpec {
    int type = 0;
    std::vector<std::uint8_t> body;
    bool fixed = false;
    std::uint8_t at3 = 0;
    int id = -1;        // guaranteed with this id
    int sequence = -1;  // sequenced with this word
    std::uint16_t routing = 0;
    std::uint8_t routingByte = 0;
};

class WirePeer {
public:
    WirePeer(std::uint8_t octet, std::uint16_t port) : m_octet(octet), m_port(port) {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(0x7F000000u | octet);
        const int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~WirePeer() {
        if (m_fd >= 0) close(m_fd);
    }
    WirePeer(const WirePeer&) = delete;
    WirePeer& operator=(const WirePeer&) = delete;

    bool Bound() const { return m_fd >= 0; }
    qvNetAddress Address() const { return qv_NetAddress_MakeIPv4(127, 0, 0, m_octet, m_port); }

    // The next guarantee id of this machine.
    int NextId() { return m_nextId++; }

    static std::vector<std::uint8_t> Message(const WireSpec& m) {
        qv_test::Bytes b;
        const bool byte = m.routing == kQvNetRouteRelayOne || m.routing == kQvNetRouteByteOnly || m.routing == kQvNetRouteRelayed;
        std::uint16_t word = static_cast<std::uint16_t>(m.type) | m.routing;
        if (m.id >= 0) word |= kQvNetWordGuaranteed;
        if (m.sequence >= 0) word |= kQvNetWordSequenced;
        if (m.fixed) {
            b.U16(word);
            b.b.insert(b.b.end(), m.body.begin(), m.body.end());
        } else {
            const std::size_t size = 4 + m.body.size();
            if (size >= 256) {
                b.U16(word | kQvNetWordSize16).U16(static_cast<std::uint16_t>(size));
            } else {
                b.U16(word).U8(static_cast<std::uint8_t>(size)).U8(m.at3);
            }
            b.b.insert(b.b.end(), m.body.begin(), m.body.end());
        }
        if (m.id >= 0) b.U16(static_cast<std::uint16_t>(m.id));
        if (m.sequence >= 0) b.U16(static_cast<std::uint16_t>(m.sequence));
        if (byte) b.U8(m.routingByte);
        return b.b;
    }
    // A bundle of the messages, its header filled as a transport would.
    static std::vector<std::uint8_t> Bundle(const std::vector<std::vector<std::uint8_t>>& messages) {
        qv_test::Bytes b;
        b.U16(0).U16(0).U32(qv_DataDist_GetGuardWord()).U32(static_cast<std::uint32_t>(qv_Time_GetRealTimeMs()));
        for (const std::vector<std::uint8_t>& m : messages) b.b.insert(b.b.end(), m.begin(), m.end());
        b.b[0] = static_cast<std::uint8_t>(b.b.size());
        b.b[1] = static_cast<std::uint8_t>(b.b.size() >> 8);
        return b.b;
    }
    // To the host's port at an IPv4 address (host byte order): the host's, by default.
    void SendRaw(const std::vector<std::uint8_t>& datagram, std::uint32_t to = 0x7F000000u | kWireHostOctet) const {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(m_port);
        in.sin_addr.s_addr = htonl(to);
        sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&in), sizeof in);
    }
    void SendAll(const std::vector<WireSpec>& messages) const {
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const WireSpec& m : messages) bytes.push_back(Message(m));
        SendRaw(Bundle(bytes));
    }
    void Send(const WireSpec& message) const { SendAll({message}); }

    // Reads every datagram waiting (the loop-back interface has them before the host's send returns),
    // answers each guaranteed message at once and keeps the messages.
    void Read() {
        for (;;) {
            std::vector<std::uint8_t> d(8192);
            const ssize_t n = recv(m_fd, d.data(), d.size(), MSG_DONTWAIT);
            if (n < 0) return;
            d.resize(static_cast<std::size_t>(n));
            std::vector<std::vector<std::uint8_t>> replies;
            const std::vector<WireMessage> messages = Parse(d);
            if (messages.empty()) ++unreadable;
            for (const WireMessage& m : messages) {
                if (m.id >= 0 && m_answer) {
                    replies.push_back(Message({kGuaranteeReply, Le16(m.id), true}));
                }
                received.push_back(m);
            }
            if (!replies.empty()) SendRaw(Bundle(replies));
        }
    }
    // The messages of one datagram; empty when it does not walk.
    static std::vector<WireMessage> Parse(const std::vector<std::uint8_t>& d) {
        std::vector<WireMessage> out;
        std::size_t at = 12;
        while (at + 2 <= d.size()) {
            const std::uint16_t word = static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
            const qvNetMessageTypeDesc* type = qv_NetMessage_GetTypeByNumber(word & kQvNetWordNumberMask);
            if (!type) return {};
            std::size_t size = type->size;
            if (!(type->flags & kQvNetTypeFixedSize)) {
                size = (word & kQvNetWordSize16) ? static_cast<std::size_t>(d[at + 2] | d[at + 3] << 8) : d[at + 2];
            }
            const std::size_t trailers = static_cast<std::size_t>(qv_NetMessage_TrailerBytes(word));
            if (size < 2 || at + size + trailers > d.size()) return {};
            WireMessage m;
            m.type = word & kQvNetWordNumberMask;
            m.routing = word & kQvNetWordRoutingMask;
            m.bytes.assign(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + size));
            std::size_t t = at + size;
            if (word & kQvNetWordGuaranteed) {
                m.id = d[t] | d[t + 1] << 8;
                t += 2;
            }
            if (word & kQvNetWordSequenced) {
                m.sequence = d[t] | d[t + 1] << 8;
                t += 2;
            }
            if (t < at + size + trailers) m.routingByte = d[t];
            out.push_back(m);
            at += size + trailers;
        }
        return out;
    }
    // The messages of a type received since the last Take, which forgets them all.
    std::vector<WireMessage> Take(int type) {
        Read();
        std::vector<WireMessage> out;
        for (const WireMessage& m : received)
            if (m.type == type) out.push_back(m);
        received.clear();
        return out;
    }
    // Whether guaranteed messages are answered (a machine that never answers keeps them coming).
    void SetAnswering(bool on) { m_answer = on; }

    static std::vector<std::uint8_t> Le16(int v) {
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    }
    static std::vector<std::uint8_t> Le32(std::uint32_t v) {
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 24)};
    }
    static std::vector<std::uint8_t> Address30(const qvNetAddress& a) {
        std::vector<std::uint8_t> out{a.kind, a.length};
        out.insert(out.end(), a.data, a.data + sizeof a.data);
        return out;
    }

    std::vector<WireMessage> received;
    int unreadable = 0;  // datagrams whose messages did not walk

    static constexpr int kGuaranteeReply = 8;  // "qvNmDdGuaranteereply": the layer's ninth type

private:
    int m_fd = -1;
    std::uint8_t m_octet;
    std::uint16_t m_port;
    int m_nextId = 1000;
    bool m_answer = true;
};

// This process hosts a session on 127.0.0.2 through the local-network transport: at most 4 members and
// 4 players, data version kWireDataVersion. Each test gives the port it uses to StartHost.
class WireHostTest : public NetLayerTest {
protected:
    static constexpr std::uint32_t kWireDataVersion = 0x5EED0001;

    void TearDown() override {
        if (m_started) {
            qv_Net_SetOption(6, 1000);
            qv_DataDist_Close();
            qv_Udp_ResetState();
            qv_NetNal_ResetSessionState();
            qv_Guarantee_Reset();
            qv_LocalNet_SetLocalAreaNetwork(false);
            qv_LocalNet_SetReceiveThread(true);  // the transport's own default
            unsetenv("QV_NET_ADAPTERS");
        }
        NetLayerTest::TearDown();
    }
    // Hosts at the port; with adapters false the transport finds its address itself (no QV_NET_ADAPTERS).
    void StartHost(std::uint16_t port, bool adapters = true) {
        StartHostEnvironment(port, adapters);
        ASSERT_EQ(RegisterSessionMessages(), 0);
        ASSERT_EQ(qv_DataDist_AttachTransport(qv_LocalNet_GetProvider()), 0);
        qv_NetNal_SetDataVersion(kWireDataVersion);
        QV::NetworkSessionDesc d;
        d.SetName("wire");
        d.maxMembers = 4;
        d.maxPlayers = 4;
        d.currentMaxPlayers = 4;
        ASSERT_EQ(qv_DataDist_Host(&d), 0);
    }
    // The transport's settings for a host at the port (the socket read on this thread), nothing opened.
    void StartHostEnvironment(std::uint16_t port, bool adapters = true) {
        m_started = true;
        m_port = port;
        if (adapters) {
            setenv("QV_NET_ADAPTERS", "127.0.0.2/127.255.255.255", 1);
        } else {
            unsetenv("QV_NET_ADAPTERS");
        }
        qv_Udp_ResetState();
        qv_Guarantee_Reset();
        SetPort(port);
        qv_LocalNet_SetReceiveThread(false);
    }
    // One turn of the host: it takes in what arrived and sends what it has.
    static void HostTurn() {
        qv_DataDist_Receive();
        qv_DataDist_Flush(kQvNetFlushEverything);
    }
    static int Nal(int position) { return qv_NetNal_TypeNumber(position); }

    // The join handshake from the peer with a data version; the join reply's result (or -1 when none came).
    int Join(WirePeer& peer, std::uint32_t version = kWireDataVersion) {
        peer.Send({Nal(kPrejoin), WirePeer::Le16(0), false, 0, peer.NextId()});
        HostTurn();
        peer.Read();
        std::vector<std::uint8_t> join = WirePeer::Le32(version);
        peer.Send({Nal(kJoin), join, false, 0, peer.NextId()});
        HostTurn();
        const std::vector<WireMessage> replies = peer.Take(Nal(kJoinReply));
        if (replies.empty() || replies[0].bytes.size() < 7) return -1;
        m_joinedId = replies[0].bytes[6];
        if (replies[0].bytes[4] != kQvJoinAccepted) return replies[0].bytes[4];
        peer.Send({Nal(kMemberInfo), WirePeer::Address30(peer.Address()), false, 0, peer.NextId()});
        HostTurn();
        peer.Read();
        return replies[0].bytes[4];
    }

    // Positions of the session protocol's types.
    static constexpr int kJoin = 0, kJoinReply = 1, kSessionRequest = 3, kSessionInfo = 4, kSessionLost = 9,
                         kPrejoin = 10, kMemberInfo = 11, kMemberJoined = 12;

    std::uint16_t m_port = 0;
    int m_joinedId = -1;

private:
    bool m_started = false;
};

}  // namespace qv_net_test
