// Peer packets and lobby messages of the local platform client, over loop-back.
//   PeerPacketRoundTrip: a 1200-byte packet from one player to another, who sends it straight back; the
//     first takes it in through the lobby transport's read (its tag and size checks, the sender's
//     attribution). Two clients of the local platform client in one lobby of a broker hosted here,
//     against ENet's unreliable channel between a host and a peer on 127.0.0.1 (when libenet-dev is
//     present). Both sides check every packet came back whole.
//   LobbyMessageRoundTrip: a lobby message through the broker to the other member and back (no peer: a
//     lobby has no counterpart in ENet).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/network/qv_NetPacket.h"
#include "engine/services/qv_GogTransport.h"
#include "platform/galaxy/qvGalaxy_Api.h"
#include "platform/galaxy/qvGalaxy_Control.h"

#if QV_HAVE_LIBENET
#include <enet/enet.h>
#endif

namespace {

using galaxy::api::GalaxyID;
using namespace QV::PlatformDependentServices;

// Both clients sign in with this same id and secret; what tells them apart is the name given to
// qvGalaxy_MakeClient.
constexpr const char* kId = "10000000000000001";
constexpr const char* kSecret = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";
// One size serves three places: the packet built, the echo buffer, and the capacity that PortRead
// reports.
constexpr std::uint32_t kPacketBytes = 1200;

// Callbacks only record what happened; the waiting code polls these fields through Pump or
// compares them with an earlier count. A failed create or enter leaves its id at 0, so the wait
// for it runs out instead of passing.
struct Events final : galaxy::api::ILobbyCreatedListener, galaxy::api::ILobbyEnteredListener, galaxy::api::ILobbyListListener,
                      galaxy::api::ILobbyMessageListener {
    GalaxyID created = 0, entered = 0;
    int lists = 0, messages = 0;
    std::uint32_t lastMessage = 0;
    void OnLobbyCreated(GalaxyID lobby, int result) override {
        if (result == 0) created = lobby;
    }
    void OnLobbyEntered(GalaxyID lobby, int result) override {
        if (result == 0) entered = lobby;
    }
    void OnLobbyList(std::uint32_t, bool) override { ++lists; }
    void OnLobbyMessageReceived(GalaxyID, GalaxyID, std::uint32_t id, std::uint32_t) override {
        ++messages;
        lastMessage = id;
    }
};

// Two signed-in players in one lobby of a broker hosted in this process.
struct Pair {
    std::unique_ptr<galaxy::api::IGalaxy> a, b;
    Events ea, eb;
    GalaxyID lobby = 0;
    // Turns true only as the constructor's last step. An early return leaves it false, so each
    // benchmark checks it before using the pair.
    bool ok = false;

    static void Listen(galaxy::api::IGalaxy& g, Events& e) {
        auto* r = g.ListenerRegistrar();
        // Events has a separate base subobject for each kind of event; the cast picks the one that
        // belongs to the type being registered.
        r->Register(galaxy::api::LOBBY_CREATED, static_cast<galaxy::api::ILobbyCreatedListener*>(&e));
        r->Register(galaxy::api::LOBBY_ENTERED, static_cast<galaxy::api::ILobbyEnteredListener*>(&e));
        r->Register(galaxy::api::LOBBY_LIST, static_cast<galaxy::api::ILobbyListListener*>(&e));
        r->Register(galaxy::api::LOBBY_MESSAGE, static_cast<galaxy::api::ILobbyMessageListener*>(&e));
    }
    // Both clients are processed in every round, because one player's step may depend on the
    // other. The condition is tested before the sleep, so one that already holds costs no delay.
    // With 5000 rounds of at least 200 microseconds, giving up takes a second or more.
    bool Pump(const std::function<bool()>& done) {
        for (int i = 0; i < 5000; ++i) {
            a->ProcessData();
            b->ProcessData();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    Pair() {
        const std::uint16_t port = qvGalaxy_HostBroker(0);
        if (port == 0) return;
        // Set before either client is made. The final 1 overwrites an existing value, so a later
        // Pair puts its own broker's port in place of an earlier one's.
        setenv("QV_GALAXY_BROKER", std::to_string(port).c_str(), 1);
        a = qvGalaxy_MakeClient("bench_a");
        b = qvGalaxy_MakeClient("bench_b");
        for (auto* g : {a.get(), b.get()}) {
            g->Init(kId, kSecret, false);
            g->User()->SignIn(nullptr);
        }
        // Listeners are in place before the lobby is created or joined, so those events are not
        // missed. Sign-in needs none: it is polled with SignedIn.
        Listen(*a, ea);
        Listen(*b, eb);
        if (!Pump([&] { return a->User()->SignedIn() && b->User()->SignedIn(); })) return;
        a->Matchmaking()->CreateLobby(2, 2, true, 4);
        if (!Pump([&] { return ea.created != 0; })) return;
        lobby = ea.created;
        // The wait is only for the list to be answered. Its contents are not looked at, since the
        // lobby id is already known from player a's event.
        b->Matchmaking()->RequestLobbyList(false);
        if (!Pump([&] { return eb.lists > 0; })) return;
        b->Matchmaking()->JoinLobby(lobby);
        ok = Pump([&] { return eb.entered == lobby; });
    }
    ~Pair() {
        // The clients hold pointers to ea and eb, which are declared after them and would
        // otherwise be destroyed first. Resetting here ends both clients while their listeners and
        // the broker still exist.
        a.reset();
        b.reset();
        qvGalaxy_StopBroker();
    }
};

// The lobby transport's port onto player a's side of the pair.
galaxy::api::INetworking* g_readerNet = nullptr;
// These port functions are plain functions with no context argument, so they reach player a
// through g_readerNet, which must be set before the transport uses the port.
bool PortSend(const void* data, std::uint32_t size, std::uint64_t to) { return g_readerNet->SendP2PPacket(to, data, size, 0, 0); }
bool PortAvailable(std::uint32_t* size) { return g_readerNet->IsP2PPacketAvailable(size, 0); }
// The read is bounded by kPacketBytes and not by the incoming value of size, so buffer must have
// room for 1200 bytes.
bool PortRead(void* buffer, std::uint32_t* size, std::uint64_t* sender) {
    GalaxyID from = 0;
    const bool ok = g_readerNet->ReadP2PPacket(buffer, kPacketBytes, size, from, 0);
    *sender = from;
    return ok;
}
std::uint64_t PortLobby() { return 0; }
const GogPacketPort kReaderPort{PortSend, PortAvailable, PortRead, PortLobby};

// Static storage keeps the voice buffer and slot count valid for as long as the transport holds
// the pointers, even after the benchmark function returns.
std::uint8_t g_voice[kGogVoiceBufferBytes];
int g_slots = 0;

// A game packet as the transport writes it: length - 2, a sequence, the tag, a time, then the body.
std::vector<std::uint8_t> GamePacket() {
    // The filler value doubles as the check: the receiving side looks for 0x5A at byte 100, well
    // past the header.
    std::vector<std::uint8_t> p(kPacketBytes, 0x5A);
    // Low byte first: 1200 - 2 = 1198 = 0x04AE, so p[0] is 0xAE and p[1] is 0x04.
    p[0] = static_cast<std::uint8_t>((kPacketBytes - 2) & 0xFF);
    p[1] = static_cast<std::uint8_t>((kPacketBytes - 2) >> 8);
    p[2] = 1;
    p[3] = 0;
    // Copies four characters without the terminator, filling bytes 4 to 7. The time that follows
    // keeps the filler value.
    std::memcpy(p.data() + 4, "ARSE", 4);
    return p;
}

void BM_PeerPacketRoundTrip_Engine(benchmark::State& state) {
    Pair pair;
    QV_BENCH_CHECK(pair.ok, "two players meet in a lobby");
    const GalaxyID idA = qvGalaxy_IdForName("bench_a");
    const GalaxyID idB = qvGalaxy_IdForName("bench_b");
    // Must come before the port is handed over, as each port function dereferences this pointer.
    g_readerNet = pair.a->Networking();
    qv_GogTransport_SetPort(&kReaderPort);
    qv_GogTransport_Reset();
    qv_GogTransport_SetLocalUser(idA);
    qv_GogTransport_SetVoice(g_voice, kGogVoiceBufferBytes, 0.1f, &g_slots);
    const std::vector<std::uint8_t> packet = GamePacket();
    std::vector<std::uint8_t> echo(kPacketBytes);
    long back = 0;
    for (auto _ : state) {
        pair.a->Networking()->SendP2PPacket(idB, packet.data(), kPacketBytes, 0, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        bool echoed = false;
        while (std::chrono::steady_clock::now() < deadline) {
            // Player b answers through the raw networking interface, once per iteration, to
            // whichever sender the read reported. Until that has happened the continue skips
            // player a's side, as there is nothing for it to receive yet.
            if (!echoed) {
                std::uint32_t size = 0;
                GalaxyID from = 0;
                if (pair.b->Networking()->IsP2PPacketAvailable(&size, 0) &&
                    pair.b->Networking()->ReadP2PPacket(echo.data(), kPacketBytes, &size, from, 0)) {
                    pair.b->Networking()->SendP2PPacket(from, echo.data(), size, 0, 0);
                    echoed = true;
                }
                continue;
            }
            qvNetPacket in;
            ReceiveMessage(&in);
            // Null data means nothing has arrived yet, and the loop polls again without sleeping,
            // so no wait is added to the measured time.
            if (in.data) {
                // A packet of the wrong length or content still ends the iteration but is not
                // counted, so it shows up in the comparison with the iteration count at the end.
                back += in.length == kPacketBytes && in.data[100] == 0x5A ? 1 : 0;
                break;
            }
        }
        // A round trip that did not come back within its second stops the program now, rather than after
        // a second for each of the iterations left.
        QV_BENCH_CHECK(std::chrono::steady_clock::now() < deadline, "a packet came back within a second");
    }
    // Done while pair is still alive: the port leads to player a's networking, which goes away
    // with pair when the function returns.
    qv_GogTransport_Reset();
    qv_GogTransport_SetPort(nullptr);
    QV_BENCH_CHECK_EQ(back, static_cast<long>(state.iterations()), "every packet came back whole");
    state.SetItemsProcessed(state.iterations());
}

#if QV_HAVE_LIBENET
void BM_PeerPacketRoundTrip_ENet(benchmark::State& state) {
    QV_BENCH_CHECK(enet_initialize() == 0, "ENet starts");
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 2, 1, 0, 0);
    QV_BENCH_CHECK(server != nullptr, "the ENet host binds");
    ENetAddress serverAddress;
    enet_socket_get_address(server->socket, &serverAddress);  // the port the host was given
    // A null address makes a host that takes no incoming connections; it only connects out.
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetPeer* toServer = enet_host_connect(client, &serverAddress, 1, 0);
    ENetPeer* toClient = nullptr;
    ENetEvent event;
    // Both hosts run on this one thread, so the handshake advances only by servicing them in turn.
    // The server side is ready when its connect event gives toClient, the client side when its
    // peer state says connected. The client's wait of up to 1 ms a round bounds the whole at
    // roughly two seconds.
    for (int i = 0; i < 2000 && (!toClient || toServer->state != ENET_PEER_STATE_CONNECTED); ++i) {
        while (enet_host_service(server, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_CONNECT) toClient = event.peer;
        enet_host_service(client, &event, 1);
    }
    QV_BENCH_CHECK(toClient && toServer->state == ENET_PEER_STATE_CONNECTED, "the ENet peers connect");
    const std::vector<std::uint8_t> packet = GamePacket();
    long back = 0;
    for (auto _ : state) {
        enet_peer_send(toServer, 0, enet_packet_create(packet.data(), kPacketBytes, 0 /* unreliable */));
        // enet_peer_send only queues the packet; the flush puts it on the wire now instead of at
        // the next service call.
        enet_host_flush(client);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            while (enet_host_service(server, &event, 0) > 0) {
                if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
                // The echo is a new packet with its own copy of the data, so the received one can
                // be destroyed right after.
                enet_peer_send(toClient, 0,
                               enet_packet_create(event.packet->data, event.packet->dataLength, 0 /* unreliable */));
                enet_packet_destroy(event.packet);
                enet_host_flush(server);
            }
            while (enet_host_service(client, &event, 0) > 0) {
                if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
                back += event.packet->dataLength == kPacketBytes && event.packet->data[100] == 0x5A ? 1 : 0;
                enet_packet_destroy(event.packet);
                done = true;
            }
        }
    }
    // Notifies the other side at once and raises no local event, so no further servicing is needed
    // before the hosts are destroyed.
    enet_peer_disconnect_now(toServer, 0);
    enet_host_destroy(client);
    enet_host_destroy(server);
    enet_deinitialize();
    QV_BENCH_CHECK_EQ(back, static_cast<long>(state.iterations()), "every packet came back whole");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeerPacketRoundTrip_ENet)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);
#endif

void BM_LobbyMessageRoundTrip_Engine(benchmark::State& state) {
    Pair pair;
    QV_BENCH_CHECK(pair.ok, "two players meet in a lobby");
    char text[64];
    std::memset(text, 'm', sizeof text);
    long back = 0;
    for (auto _ : state) {
        // The counters run on across iterations, so each round trip is recognised by a rise above
        // the values taken just before sending.
        const int before = pair.ea.messages;
        const int beforeB = pair.eb.messages;
        pair.a->Matchmaking()->SendLobbyMessage(pair.lobby, text, sizeof text);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        bool answered = false;
        while (std::chrono::steady_clock::now() < deadline) {
            pair.a->ProcessData();
            pair.b->ProcessData();
            // The answered flag limits player b to one reply per iteration, even though its count
            // stays above beforeB for the rest of the loop.
            if (!answered && pair.eb.messages > beforeB) {
                pair.b->Matchmaking()->SendLobbyMessage(pair.lobby, text, sizeof text);
                answered = true;
            }
            if (pair.ea.messages > before) {
                ++back;
                break;
            }
        }
        // Stops at the first lost message, so a broken broker does not cost a second for each of
        // the 500 iterations.
        QV_BENCH_CHECK(std::chrono::steady_clock::now() < deadline, "a message came back within a second");
    }
    QV_BENCH_CHECK_EQ(back, static_cast<long>(state.iterations()), "every message came back");
    state.SetItemsProcessed(state.iterations());
}

// Real time counts the waiting as well as the main thread's CPU time. The iteration count is fixed
// at 2000, the same as on the ENet side, so both send equally many packets.
BENCHMARK(BM_PeerPacketRoundTrip_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_LobbyMessageRoundTrip_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
