// Lobbies and peer packets of the local platform client: two clients of this process meet through a broker
// the test hosts on an ephemeral loopback port. Every wait is a bounded pump of both clients.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/galaxy/qvGalaxy_Api.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "platform/galaxy/qvGalaxy_Wire.h"
#include "support/temp_folder.h"

namespace galaxy_lobbies_test {

using namespace galaxy::api;

constexpr const char* kId = "10000000000000001";
constexpr const char* kSecret = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";

// Every lobby event, in order, as text.
struct Events final : ILobbyListListener,
                      ILobbyCreatedListener,
                      ILobbyEnteredListener,
                      ILobbyLeftListener,
                      ILobbyDataListener,
                      ILobbyMemberStateListener,
                      ILobbyOwnerChangeListener,
                      ILobbyMessageListener,
                      IGameJoinRequestedListener,
                      IGameInvitationReceivedListener {
    std::vector<std::string> calls;
    GalaxyID lastLobby = 0;
    std::uint32_t lastCount = 0, lastMessage = 0, lastLength = 0;
    GalaxyID lastMember = 0;
    int lastValue = -1;
    void OnLobbyList(std::uint32_t count, bool failure) override {
        lastCount = count;
        calls.push_back("list " + std::to_string(count) + (failure ? " failed" : ""));
    }
    void OnLobbyCreated(GalaxyID lobby, int result) override {
        lastLobby = lobby;
        calls.push_back("created " + std::to_string(result));
    }
    void OnLobbyEntered(GalaxyID lobby, int result) override {
        lastLobby = lobby;
        calls.push_back("entered " + std::to_string(result));
    }
    void OnLobbyLeft(GalaxyID, bool failure) override { calls.push_back(std::string("left") + (failure ? " failed" : "")); }
    void OnLobbyDataUpdated(GalaxyID lobby, GalaxyID) override {
        lastLobby = lobby;
        calls.push_back("data");
    }
    void OnLobbyMemberStateChanged(GalaxyID, GalaxyID member, int change) override {
        lastMember = member;
        calls.push_back("member " + std::to_string(change));
    }
    void OnLobbyOwnerChanged(GalaxyID, GalaxyID owner) override {
        lastMember = owner;
        calls.push_back("owner");
    }
    void OnLobbyMessageReceived(GalaxyID, GalaxyID sender, std::uint32_t id, std::uint32_t length) override {
        lastMember = sender;
        lastMessage = id;
        lastLength = length;
        calls.push_back("message " + std::to_string(length));
    }
    void OnGameJoinRequested(GalaxyID user, const char* text) override {
        calls.push_back("join request " + std::to_string(user & 0xFF) + " " + text);
    }
    void OnGameInvitationReceived(GalaxyID user, const char* text) override {
        calls.push_back("invitation " + std::to_string(user & 0xFF) + " " + text);
    }
    bool Saw(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
};

void RegisterAll(IGalaxy* g, Events& e) {
    IListenerRegistrar* r = g->ListenerRegistrar();
    r->Register(LOBBY_LIST, static_cast<ILobbyListListener*>(&e));
    r->Register(LOBBY_CREATED, static_cast<ILobbyCreatedListener*>(&e));
    r->Register(LOBBY_ENTERED, static_cast<ILobbyEnteredListener*>(&e));
    r->Register(LOBBY_LEFT, static_cast<ILobbyLeftListener*>(&e));
    r->Register(LOBBY_DATA, static_cast<ILobbyDataListener*>(&e));
    r->Register(LOBBY_MEMBER_STATE, static_cast<ILobbyMemberStateListener*>(&e));
    r->Register(LOBBY_OWNER_CHANGE, static_cast<ILobbyOwnerChangeListener*>(&e));
    r->Register(LOBBY_MESSAGE, static_cast<ILobbyMessageListener*>(&e));
    r->Register(GAME_JOIN_REQUESTED_LISTENER, static_cast<IGameJoinRequestedListener*>(&e));
    r->Register(GAME_INVITATION_RECEIVED_LISTENER, static_cast<IGameInvitationReceivedListener*>(&e));
}

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A raw connection to the broker, its reads bounded by two seconds.
int RawConnect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

void SendRaw(int fd, const std::string& bytes) {
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// One whole frame, length included (empty on a timeout or close).
std::string ReadRaw(int fd) {
    std::string bytes;
    char buffer[256];
    for (;;) {
        std::size_t at = 0, size = 0;
        if (qvgalaxy::SplitFrame(bytes, at, size) == qvgalaxy::Split::kFrame) return bytes.substr(0, at + size);
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return std::string();
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

struct Player {
    std::unique_ptr<IGalaxy> galaxy;
    Events events;
    GalaxyID id = 0;
    IMatchmaking* lobbies() { return galaxy->Matchmaking(); }
};

class GalaxyLobbies : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
        qvGalaxy_StopBroker();
        port = qvGalaxy_HostBroker(0);
        ASSERT_NE(port, 0);
        setenv("QV_GALAXY_BROKER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
        Join(alice, "alice");
        Join(bob, "bob");
    }
    void TearDown() override {
        alice.galaxy.reset();
        bob.galaxy.reset();
        qvGalaxy_StopBroker();
        unsetenv("QV_GALAXY_BROKER");
    }

    static void Join(Player& p, const char* name) {
        p.galaxy = qvGalaxy_MakeClient(name);
        p.galaxy->Init(kId, kSecret, false);
        RegisterAll(p.galaxy.get(), p.events);
        p.galaxy->User()->SignIn(nullptr);
        p.galaxy->ProcessData();
        p.id = p.galaxy->User()->GetGalaxyID();
    }

    // Pumps both clients until done() holds, for at most two seconds.
    bool PumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            if (alice.galaxy) alice.galaxy->ProcessData();
            if (bob.galaxy) bob.galaxy->ProcessData();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Alice's new lobby (limit 4) with the given data.
    GalaxyID AliceCreates(std::vector<std::pair<std::string, std::string>> data = {}) {
        alice.events.calls.clear();
        alice.lobbies()->CreateLobby(2, 4, true, 4);
        EXPECT_TRUE(PumpUntil([&] { return alice.events.Saw("created 0"); }));
        const GalaxyID lobby = alice.events.lastLobby;
        for (const auto& [k, v] : data) EXPECT_TRUE(alice.lobbies()->SetLobbyData(lobby, k.c_str(), v.c_str()));
        return lobby;
    }

    // Bob's list answer (after the filters the caller added).
    std::vector<GalaxyID> BobLists(bool allowFull = false) {
        bob.events.calls.clear();
        bob.lobbies()->RequestLobbyList(allowFull);
        EXPECT_TRUE(PumpUntil([&] { return !bob.events.calls.empty(); }));
        std::vector<GalaxyID> ids;
        for (std::uint32_t i = 0; i < bob.events.lastCount; ++i) ids.push_back(bob.lobbies()->GetLobbyByIndex(i));
        return ids;
    }

    void BobEnters(GalaxyID lobby) {
        bob.events.calls.clear();
        bob.lobbies()->JoinLobby(lobby);
        ASSERT_TRUE(PumpUntil([&] { return bob.events.Saw("entered 0"); }));
    }

    qv_test::TempFolder home{"qv_galaxy_lobbies"};
    std::uint16_t port = 0;
    Player alice, bob;
};

TEST_F(GalaxyLobbies, CreateListEnterMessageAndOwnerHandOver) {
    const GalaxyID lobby = AliceCreates({{"__GAME", "FALSE"}, {"name", "alice's race"}});
    EXPECT_EQ(lobby >> 56, 0x02u);
    // The creator counts as entered and hears only the created event.
    EXPECT_EQ(alice.events.calls, std::vector<std::string>{"created 0"});
    EXPECT_EQ(alice.lobbies()->GetLobbyOwner(lobby), alice.id);
    EXPECT_EQ(alice.lobbies()->GetNumLobbyMembers(lobby), 1u);
    EXPECT_TRUE(alice.lobbies()->IsLobbyJoinable(lobby));

    bob.lobbies()->AddRequestLobbyListStringFilter("__GAME", "FALSE", LOBBY_COMPARISON_TYPE_EQUAL);
    ASSERT_EQ(BobLists(), std::vector<GalaxyID>{lobby});
    // A non-member reads the data once it asked for it.
    EXPECT_STREQ(bob.lobbies()->GetLobbyData(lobby, "name"), "");
    bob.lobbies()->RequestLobbyData(lobby);
    ASSERT_TRUE(PumpUntil([&] { return bob.events.Saw("data"); }));
    EXPECT_STREQ(bob.lobbies()->GetLobbyData(lobby, "name"), "alice's race");
    char key[8], value[4];
    ASSERT_TRUE(bob.lobbies()->GetLobbyDataByIndex(lobby, 0, key, sizeof key, value, sizeof value));
    EXPECT_STREQ(key, "__GAME");
    EXPECT_STREQ(value, "FAL");  // cut to the buffer, terminated

    BobEnters(lobby);
    ASSERT_TRUE(PumpUntil([&] { return alice.events.Saw("member 1"); }));
    EXPECT_EQ(alice.events.lastMember, bob.id);
    EXPECT_EQ(alice.lobbies()->GetNumLobbyMembers(lobby), 2u);

    // A message reaches every member but its sender, an empty one too.
    alice.events.calls.clear();
    ASSERT_TRUE(bob.lobbies()->SendLobbyMessage(lobby, "hello", 5));
    ASSERT_TRUE(bob.lobbies()->SendLobbyMessage(lobby, nullptr, 0));
    ASSERT_TRUE(PumpUntil([&] { return alice.events.Saw("message 0"); }));
    EXPECT_EQ(alice.events.calls, (std::vector<std::string>{"message 5", "message 0"}));
    EXPECT_FALSE(bob.events.Saw("message 5"));
    char text[16] = {};
    GalaxyID sender = 0;
    EXPECT_EQ(alice.lobbies()->GetLobbyMessage(lobby, alice.events.lastMessage - 1, sender, text, sizeof text), 5u);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(sender, bob.id);

    // The owner leaves: the earliest remaining member becomes owner and hears of both.
    bob.events.calls.clear();
    alice.lobbies()->LeaveLobby(lobby);
    ASSERT_TRUE(PumpUntil([&] { return bob.events.Saw("owner") && alice.events.Saw("left"); }));
    EXPECT_EQ(bob.events.calls, (std::vector<std::string>{"member 2", "owner"}));
    EXPECT_EQ(bob.lobbies()->GetLobbyOwner(lobby), bob.id);
    EXPECT_EQ(alice.lobbies()->GetLobbyOwner(lobby), 0u);  // no longer heard of

    // The last member leaves: the lobby is gone.
    bob.lobbies()->LeaveLobby(lobby);
    ASSERT_TRUE(PumpUntil([&] { return bob.events.Saw("left"); }));
    alice.events.calls.clear();
    alice.lobbies()->JoinLobby(lobby);
    ASSERT_TRUE(PumpUntil([&] { return !alice.events.calls.empty(); }));
    EXPECT_EQ(alice.events.calls[0], "entered " + std::to_string(LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST));
}

TEST_F(GalaxyLobbies, ListFiltersApplyToTheNextRequestOnly) {
    const GalaxyID seven = AliceCreates({{"SIZE", "7"}, {"MODE", "race"}});
    alice.events.calls.clear();
    alice.lobbies()->CreateLobby(2, 4, true, 4);
    ASSERT_TRUE(PumpUntil([&] { return alice.events.Saw("created 0"); }));
    const GalaxyID three = alice.events.lastLobby;
    ASSERT_TRUE(alice.lobbies()->SetLobbyData(three, "SIZE", "3"));
    ASSERT_TRUE(PumpUntil([&] { return true; }));

    struct Case {
        const char* what;
        std::function<void(IMatchmaking*)> filter;
        std::vector<GalaxyID> expected;
    };
    const std::vector<Case> cases = {
        {"no filter", [](IMatchmaking*) {}, {seven, three}},
        {"string equal", [](IMatchmaking* m) { m->AddRequestLobbyListStringFilter("MODE", "race", LOBBY_COMPARISON_TYPE_EQUAL); }, {seven}},
        {"string not equal", [](IMatchmaking* m) { m->AddRequestLobbyListStringFilter("MODE", "race", LOBBY_COMPARISON_TYPE_NOT_EQUAL); }, {three}},
        {"greater", [](IMatchmaking* m) { m->AddRequestLobbyListNumericalFilter("SIZE", 3, LOBBY_COMPARISON_TYPE_GREATER); }, {seven}},
        {"greater or equal", [](IMatchmaking* m) { m->AddRequestLobbyListNumericalFilter("SIZE", 3, LOBBY_COMPARISON_TYPE_GREATER_OR_EQUAL); }, {seven, three}},
        {"lower", [](IMatchmaking* m) { m->AddRequestLobbyListNumericalFilter("SIZE", 7, LOBBY_COMPARISON_TYPE_LOWER); }, {three}},
        {"lower or equal", [](IMatchmaking* m) { m->AddRequestLobbyListNumericalFilter("SIZE", 3, LOBBY_COMPARISON_TYPE_LOWER_OR_EQUAL); }, {three}},
        {"numbers equal", [](IMatchmaking* m) { m->AddRequestLobbyListNumericalFilter("SIZE", 7, LOBBY_COMPARISON_TYPE_EQUAL); }, {seven}},
        {"near 2 orders by distance", [](IMatchmaking* m) { m->AddRequestLobbyListNearValueFilter("SIZE", 2); }, {three, seven}},
        {"near 9 orders by distance", [](IMatchmaking* m) { m->AddRequestLobbyListNearValueFilter("SIZE", 9); }, {seven, three}},
    };
    for (const Case& c : cases) {
        c.filter(bob.lobbies());
        EXPECT_EQ(BobLists(), c.expected) << c.what;
    }

    // Not joinable: never listed. Full: only when full ones are allowed.
    ASSERT_TRUE(alice.lobbies()->SetLobbyJoinable(three, false));
    EXPECT_FALSE(bob.lobbies()->SetLobbyJoinable(seven, false));  // only the owner may
    BobEnters(seven);
    std::vector<std::unique_ptr<Player>> extras;
    for (const char* name : {"carol", "dave"}) {
        Player& extra = *extras.emplace_back(std::make_unique<Player>());
        Join(extra, name);
        extra.lobbies()->JoinLobby(seven);
        ASSERT_TRUE(PumpUntil([&] {
            extra.galaxy->ProcessData();
            return extra.events.Saw("entered 0");
        }));
    }
    EXPECT_EQ(BobLists(false), std::vector<GalaxyID>{});
    EXPECT_EQ(BobLists(true), std::vector<GalaxyID>{seven});
}

TEST_F(GalaxyLobbies, LobbyTextsLongerThan255AreRefused) {
    const GalaxyID lobby = AliceCreates();
    const std::string longest(255, 'k'), tooLong(256, 'k');
    EXPECT_TRUE(alice.lobbies()->SetLobbyData(lobby, longest.c_str(), longest.c_str()));
    EXPECT_FALSE(alice.lobbies()->SetLobbyData(lobby, tooLong.c_str(), "v"));
    EXPECT_FALSE(alice.lobbies()->SetLobbyData(lobby, "k", tooLong.c_str()));
    EXPECT_FALSE(bob.lobbies()->SetLobbyData(lobby, "k", "v"));  // not a member
    BobEnters(lobby);
    EXPECT_STREQ(bob.lobbies()->GetLobbyData(lobby, longest.c_str()), longest.c_str());
    EXPECT_EQ(bob.lobbies()->GetLobbyDataCount(lobby), 1u);
    // An empty value removes the key, for every member.
    ASSERT_TRUE(alice.lobbies()->SetLobbyData(lobby, longest.c_str(), ""));
    ASSERT_TRUE(PumpUntil([&] { return bob.lobbies()->GetLobbyDataCount(lobby) == 0; }));
}

TEST_F(GalaxyLobbies, PeerPacketsCarryTheirSenderAndStayInBounds) {
    const GalaxyID lobby = AliceCreates();
    BobEnters(lobby);
    ASSERT_TRUE(PumpUntil([&] { return alice.events.Saw("member 1"); }));

    std::vector<char> big(1200);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    // A lobby ID as the destination means its owner.
    ASSERT_TRUE(bob.galaxy->Networking()->SendP2PPacket(lobby, big.data(), 1200, P2P_SEND_UNRELIABLE_IMMEDIATE, 0));
    EXPECT_FALSE(bob.galaxy->Networking()->SendP2PPacket(lobby, big.data(), 1201, P2P_SEND_UNRELIABLE_IMMEDIATE, 0));
    std::uint32_t size = 0;
    ASSERT_TRUE(PumpUntil([&] { return alice.galaxy->ServerNetworking()->IsP2PPacketAvailable(&size, 0); }));
    EXPECT_EQ(size, 1200u);
    std::vector<char> got(1200);
    GalaxyID sender = 0;
    ASSERT_TRUE(alice.galaxy->ServerNetworking()->ReadP2PPacket(got.data(), 1200, &size, sender, 0));
    EXPECT_EQ(sender, bob.id);
    EXPECT_EQ(got, big);

    // A packet larger than the reader's buffer is dropped; nothing is written past the buffer.
    ASSERT_TRUE(alice.galaxy->ServerNetworking()->SendP2PPacket(bob.id, big.data(), 100, P2P_SEND_UNRELIABLE_IMMEDIATE, 0));
    ASSERT_TRUE(PumpUntil([&] { return bob.galaxy->Networking()->IsP2PPacketAvailable(&size, 0); }));
    char small[64 + 8];
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(bob.galaxy->Networking()->ReadP2PPacket(small, 64, &size, sender, 0));
    EXPECT_EQ(std::string(small, sizeof small), std::string(sizeof small, 'x'));
    EXPECT_FALSE(bob.galaxy->Networking()->IsP2PPacketAvailable(&size, 0));

    // Datagrams that are too short, that claim another user's id, or come from a user nobody registered
    // are dropped. A raw client registers with the broker to learn bob's packet port.
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self = LoopbackAddress(0);
    ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    socklen_t length = sizeof self;
    ::getsockname(udp, reinterpret_cast<sockaddr*>(&self), &length);
    const int tcp = RawConnect(port);
    const std::uint64_t fake = 0x0100000000000099ull;
    SendRaw(tcp, qvgalaxy::Writer(qvgalaxy::Frame::kHello).U64(fake).U16(ntohs(self.sin_port)).Done());
    SendRaw(tcp, qvgalaxy::Writer(qvgalaxy::Frame::kResolve).U64(bob.id).Done());
    const std::string answer = ReadRaw(tcp);
    ASSERT_EQ(answer.size(), 4u + 1 + 8 + 2);
    const std::uint16_t bobPort = static_cast<std::uint16_t>(static_cast<unsigned char>(answer[13]) | (static_cast<unsigned char>(answer[14]) << 8));
    ASSERT_NE(bobPort, 0);
    auto datagram = [&](std::uint64_t claimed, const std::string& payload) {
        std::string bytes;
        for (int i = 0; i < 8; ++i) bytes += static_cast<char>((claimed >> (8 * i)) & 0xFF);
        bytes += std::string(2, '\0') + payload;
        return bytes;
    };
    sockaddr_in to = LoopbackAddress(bobPort);
    for (const std::string& d : {std::string("short"), datagram(alice.id, "spoof"), datagram(fake, "stranger")})
        ASSERT_EQ(::sendto(udp, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), static_cast<ssize_t>(d.size()));
    ASSERT_TRUE(alice.galaxy->ServerNetworking()->SendP2PPacket(bob.id, "ok", 2, P2P_SEND_UNRELIABLE_IMMEDIATE, 0));
    ASSERT_TRUE(PumpUntil([&] { return bob.galaxy->Networking()->IsP2PPacketAvailable(&size, 0); }));
    char two[2];
    ASSERT_TRUE(bob.galaxy->Networking()->ReadP2PPacket(two, 2, &size, sender, 0));
    EXPECT_EQ(std::string(two, 2), "ok");
    EXPECT_EQ(sender, alice.id);
    EXPECT_FALSE(bob.galaxy->Networking()->IsP2PPacketAvailable(&size, 0));
    ::close(tcp);
    ::close(udp);

    // The fault injection drops packets.
    qvGalaxy_DropPackets(bob.galaxy.get(), 1);
    alice.galaxy->ServerNetworking()->SendP2PPacket(bob.id, "a", 1, P2P_SEND_UNRELIABLE_IMMEDIATE, 0);
    alice.galaxy->ServerNetworking()->SendP2PPacket(bob.id, "b", 1, P2P_SEND_UNRELIABLE_IMMEDIATE, 0);
    ASSERT_TRUE(PumpUntil([&] { return bob.galaxy->Networking()->IsP2PPacketAvailable(&size, 0); }));
    ASSERT_TRUE(bob.galaxy->Networking()->ReadP2PPacket(two, 2, &size, sender, 0));
    EXPECT_EQ(two[0], 'b');
}

// A member's first packet may be read before the state that tells its port (it entered just now): it waits
// for that state and arrives with its sender, while a packet from the same user's id off another socket is
// dropped, and nothing of a user that shares no lobby is delivered.
TEST_F(GalaxyLobbies, APacketReadBeforeItsSendersPortIsKnownArrivesOnceItIs) {
    const GalaxyID lobby = AliceCreates();
    // A raw player: its own packet socket, registered with the broker, which tells it alice's port.
    auto bound = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in self = LoopbackAddress(0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
        return fd;
    };
    const int udp = bound();
    const int other = bound();
    sockaddr_in self{};
    socklen_t length = sizeof self;
    ::getsockname(udp, reinterpret_cast<sockaddr*>(&self), &length);
    const int tcp = RawConnect(port);
    const std::uint64_t carl = 0x0100000000000077ull;
    SendRaw(tcp, qvgalaxy::Writer(qvgalaxy::Frame::kHello).U64(carl).U16(ntohs(self.sin_port)).Done());
    SendRaw(tcp, qvgalaxy::Writer(qvgalaxy::Frame::kResolve).U64(alice.id).Done());
    const std::string answer = ReadRaw(tcp);
    ASSERT_EQ(answer.size(), 4u + 1 + 8 + 2);
    const std::uint16_t alicePort =
        static_cast<std::uint16_t>(static_cast<unsigned char>(answer[13]) | (static_cast<unsigned char>(answer[14]) << 8));
    sockaddr_in to = LoopbackAddress(alicePort);
    auto send = [&](int fd, const std::string& payload) {
        std::string bytes;
        for (int i = 0; i < 8; ++i) bytes += static_cast<char>((carl >> (8 * i)) & 0xFF);
        bytes += std::string(2, '\0') + payload;
        ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    };
    send(udp, "first");
    send(other, "forged");
    std::uint32_t size = 0;
    // Read, but not delivered: carl shares no lobby with alice yet.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(alice.galaxy->ServerNetworking()->IsP2PPacketAvailable(&size, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Carl enters: the lobby's state tells alice his port, and his packet arrives.
    SendRaw(tcp, qvgalaxy::Writer(qvgalaxy::Frame::kJoin).U64(lobby).Done());
    ASSERT_TRUE(PumpUntil([&] { return alice.galaxy->ServerNetworking()->IsP2PPacketAvailable(&size, 0); }));
    char got[16] = {};
    GalaxyID sender = 0;
    ASSERT_TRUE(alice.galaxy->ServerNetworking()->ReadP2PPacket(got, sizeof got, &size, sender, 0));
    EXPECT_EQ(std::string(got, size), "first");
    EXPECT_EQ(sender, carl);
    EXPECT_FALSE(alice.galaxy->ServerNetworking()->IsP2PPacketAvailable(&size, 0)) << "the forged one is dropped";
    ::close(tcp);
    ::close(udp);
    ::close(other);
}

TEST_F(GalaxyLobbies, DisconnectedMemberIsReportedAndBadFramesCloseOnlyTheirConnection) {
    const GalaxyID lobby = AliceCreates();
    BobEnters(lobby);
    ASSERT_TRUE(PumpUntil([&] { return alice.events.Saw("member 1"); }));

    // Raw connections that send a frame too long, an empty one, and one whose fields run past its end.
    const std::vector<std::string> bad = {
        std::string("\x01\x00\x01\x00", 4) + std::string(16, 'x'),  // 65537 bytes announced
        std::string("\x00\x00\x00\x00", 4),
        std::string("\x03\x00\x00\x00\x01\x02\x03", 7),  // hello cut short
    };
    for (const std::string& frame : bad) {
        const int fd = RawConnect(port);
        SendRaw(fd, frame);
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the broker closes a connection that sent a bad frame";
        ::close(fd);
    }
    // The lobby is untouched.
    EXPECT_EQ(BobLists(true), std::vector<GalaxyID>{lobby});
    EXPECT_EQ(alice.lobbies()->GetNumLobbyMembers(lobby), 2u);

    // A member whose connection closes is reported disconnected.
    alice.events.calls.clear();
    bob.galaxy.reset();
    ASSERT_TRUE(PumpUntil([&] { return alice.events.Saw("member 4"); }));
    EXPECT_EQ(alice.lobbies()->GetNumLobbyMembers(lobby), 1u);

    // A broker that goes away takes the lobbies with it.
    qvGalaxy_StopBroker();
    ASSERT_TRUE(PumpUntil([&] { return alice.events.Saw("left failed"); }));
    EXPECT_EQ(alice.lobbies()->GetLobbyOwner(lobby), 0u);
}

TEST_F(GalaxyLobbies, FrameSplitterAndStateReaderRefuseMalformedInput) {
    std::size_t at = 0, size = 0;
    EXPECT_EQ(qvgalaxy::SplitFrame(std::string("\x02\x00\x00", 3), at, size), qvgalaxy::Split::kNeedMore);
    EXPECT_EQ(qvgalaxy::SplitFrame(std::string("\x02\x00\x00\x00\x01", 5), at, size), qvgalaxy::Split::kNeedMore);
    EXPECT_EQ(qvgalaxy::SplitFrame(std::string("\x02\x00\x00\x00\x01\x02", 6), at, size), qvgalaxy::Split::kFrame);
    EXPECT_EQ(size, 2u);
    // Exactly 64 KiB is allowed (and waits for its bytes); one more byte is refused.
    EXPECT_EQ(qvgalaxy::SplitFrame(std::string("\x00\x00\x01\x00", 4), at, size), qvgalaxy::Split::kNeedMore);
    EXPECT_EQ(qvgalaxy::SplitFrame(std::string("\x01\x00\x01\x00", 4), at, size), qvgalaxy::Split::kBad);

    qvgalaxy::LobbyState state;
    state.id = 0x0200000000000005ull;
    state.limit = 4;
    state.owner = 9;
    state.members = {9, 10};
    state.data = {{"a", "1"}, {"b", "2"}};
    const std::string frame = qvgalaxy::WriteLobbyState(state);
    for (std::size_t cut = 5; cut < frame.size(); ++cut) {
        qvgalaxy::Reader r(frame.data() + 5, cut - 5);
        EXPECT_FALSE(qvgalaxy::ReadLobbyState(r).has_value()) << cut;
    }
    qvgalaxy::Reader whole(frame.data() + 5, frame.size() - 5);
    const auto read = qvgalaxy::ReadLobbyState(whole);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->members, state.members);
    EXPECT_EQ(read->data, state.data);
}

TEST(GalaxyBrokerElection, TheFirstClientHostsTheBrokerWhenNoneAnswers) {
    qv_test::TempFolder home{"qv_galaxy_election"};
    setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
    qvGalaxy_StopBroker();
    // A free loopback port: bound, read, released.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t port = ntohs(address.sin_port);
    ::close(probe);
    setenv("QV_GALAXY_BROKER", std::to_string(port).c_str(), 1);

    Player first, second;
    for (auto [p, name] : {std::pair{&first, "erin"}, std::pair{&second, "fred"}}) {
        p->galaxy = qvGalaxy_MakeClient(name);
        p->galaxy->Init(kId, kSecret, false);
        RegisterAll(p->galaxy.get(), p->events);
        p->galaxy->User()->SignIn(nullptr);
        p->galaxy->ProcessData();
    }
    // Before sign-in completes nothing connects; afterwards the first lobby call hosts the broker.
    first.lobbies()->CreateLobby(2, 2, true, 4);
    second.lobbies()->RequestLobbyList(false);
    // The list may answer before the lobby exists (the broker serves whichever request it reads first):
    // an empty list asks again until the created lobby shows.
    for (int i = 0; i < 2000 && !(first.events.Saw("created 0") && second.events.Saw("list 1")); ++i) {
        first.galaxy->ProcessData();
        second.galaxy->ProcessData();
        if (second.events.Saw("list 0")) {
            second.events.calls.clear();
            second.lobbies()->RequestLobbyList(false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(first.events.Saw("created 0"));
    EXPECT_TRUE(second.events.Saw("list 1"));
    first.galaxy.reset();
    second.galaxy.reset();
    qvGalaxy_StopBroker();
    unsetenv("QV_GALAXY_BROKER");
}

TEST(GalaxyInvitations, InjectedRequestsReachTheProcessInstanceOnly) {
    qv_test::TempFolder home{"qv_galaxy_invites"};
    setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
    GalaxyFactory::ResetInstance();
    IGalaxy* galaxy = GalaxyFactory::CreateInstance();
    galaxy->Init(kId, kSecret, false);
    Events events, other;
    RegisterAll(galaxy, events);
    auto extra = qvGalaxy_MakeClient("gina");
    extra->Init(kId, kSecret, false);
    RegisterAll(extra.get(), other);

    qvGalaxy_InjectGameJoinRequest(0x0100000000000007ull, "+connect_lobby 123");
    qvGalaxy_InjectGameInvitation(0x0100000000000008ull, "+connect_lobby 456");
    extra->ProcessData();
    galaxy->ProcessData();
    EXPECT_EQ(events.calls, (std::vector<std::string>{"join request 7 +connect_lobby 123", "invitation 8 +connect_lobby 456"}));
    EXPECT_TRUE(other.calls.empty());
    galaxy->ProcessData();
    EXPECT_EQ(events.calls.size(), 2u);
    GalaxyFactory::ResetInstance();
}

}  // namespace galaxy_lobbies_test
