// The game's lobby object in two game processes: the test hosts the lobby broker on an ephemeral loopback
// port in a process of its own and starts two children, each signed in as its own platform user. The first
// creates a lobby; the second lists and enters it; each sends the other a lobby message and a peer packet;
// when the owner leaves, the member becomes the owner. Every wait is a bounded pump.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/qv_GogLobby.h"
#include "engine/services/qv_GogSession.h"
#include "gog_broker_process.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace gog_lobby_processes_test {

using namespace QV::PlatformDependentServices;

// What one process heard from its lobby.
struct Heard final : IGogLobbyCallbacks {
    bool created = false;
    bool entered = false;
    bool memberEntered = false;
    bool ownerChanged = false;
    std::vector<std::uint64_t> listed;
    // Counts the answers, because an empty list would otherwise look the same as no answer yet.
    int listings = 0;
    std::vector<std::string> messages;
    void OnCreated(std::uint64_t, bool ok) override { created = ok; }
    void OnEntered(std::uint64_t, bool ok) override { entered = ok; }
    void OnLeft(std::uint64_t, bool) override {}
    void OnMigrated(std::uint64_t, bool) override {}
    void OnRejoined(std::uint64_t, bool) override {}
    void OnOwnerChanged(std::uint64_t, std::uint64_t) override { ownerChanged = true; }
    // A change of 0 is taken as an entry. The value is only ever added to, so a later change of
    // another kind does not undo what was heard.
    void OnMemberChangedState(std::uint64_t, std::uint64_t, int change) override { memberEntered |= change == 0; }
    void OnMessageReceived(std::uint64_t, std::uint64_t, std::uint32_t, const void* data, std::uint32_t size) override {
        // The message comes with a size and is copied by it, not up to a terminator. Null data
        // counts as an empty message.
        messages.emplace_back(data ? std::string(static_cast<const char*>(data), size) : std::string());
    }
    void OnListing(std::vector<std::uint64_t> lobbies, bool) override {
        listed = std::move(lobbies);
        ++listings;
    }
    void OnDataUpdated(std::uint64_t, std::uint64_t) override {}
    void OnGameInvitationReceived(std::uint64_t, const char*) override {}
    void OnGameJoinRequested(std::uint64_t, const char*) override {}
    bool HeardMessage(const std::string& text) const {
        for (const std::string& m : messages)
            if (m == text) return true;
        return false;
    }
};

// The sleep makes 8000 frames last at least eight seconds. The condition runs once per frame and
// may have effects of its own, such as reading a packet, so it must be written to stand being
// asked again. It is asked once more after the last sleep.
bool PumpUntil(const std::function<bool()>& done, int frames = 8000) {
    for (int i = 0; i < frames; ++i) {
        qv_Gog_ProcessData();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// The user name is set in the child itself, so the two players do not share it, and before the
// session starts, which is when it has to be there. The lobby keeps a pointer to heard, so the
// caller must remove it before its own copy goes out of scope.
GogLobby& SignIn(const char* user, Heard& heard) {
    setenv("QV_GALAXY_USER", user, 1);
    QV_CHILD_CHECK(qv_Gog_StartSession() == 0);
    QV_CHILD_CHECK(PumpUntil([] { return qv_Gog_IsSignedIn(); }, 100));
    GogLobby& lobby = GogLobby::Get();
    lobby.RegisterListeners();
    lobby.AddCallbacks(&heard);
    return lobby;
}

// The next peer packet, as text, and its sender (false when none arrived).
bool ReadPacket(std::string& text, std::uint64_t& sender) {
    std::uint32_t size = 0;
    if (!qv_Gog_IsP2PPacketAvailable(&size)) return false;
    std::vector<char> buffer(1200);
    // The size goes in as the room in the buffer and comes back as the packet's length, so the
    // size reported as available is replaced here.
    size = static_cast<std::uint32_t>(buffer.size());
    if (!qv_Gog_ReadP2PPacket(buffer.data(), &size, &sender)) return false;
    text.assign(buffer.data(), size);
    return true;
}

// Each step waits for the other process to have done its part, as nothing else orders the two. The
// owner learns the member's id from the packet's sender and answers to that id.
void Owner() {
    Heard heard;
    GogLobby& lobby = SignIn("ann", heard);
    QV_CHILD_CHECK(lobby.Create(4));
    QV_CHILD_CHECK(PumpUntil([&] { return heard.created; })) << "the lobby was not created";
    const std::uint64_t id = lobby.GetLobbyID();
    QV_CHILD_CHECK(id != 0 && qv_Gog_IsLobbyOwner(qv_Gog_GetUserId()));

    QV_CHILD_CHECK(PumpUntil([&] { return heard.memberEntered; })) << "nobody entered";
    std::string packet;
    std::uint64_t sender = 0;
    // The packet is looked for once the message has been heard, so either may arrive first. A
    // packet that has been read is kept, and the check for an empty text stops a second read from
    // replacing it.
    QV_CHILD_CHECK(PumpUntil([&] { return heard.HeardMessage("hello owner") && (!packet.empty() || ReadPacket(packet, sender)); }))
        << "the member's message or packet did not arrive";
    QV_CHILD_CHECK(packet == "packet to owner") << packet;
    QV_CHILD_CHECK(sender != 0 && sender != qv_Gog_GetUserId()) << "a packet carries its sender";

    const char reply[] = "hello member";
    QV_CHILD_CHECK(lobby.DoMessage(reply, static_cast<int>(std::strlen(reply)), id));
    QV_CHILD_CHECK(qv_Gog_SendP2PPacket("packet to member", 16, sender));
    // Leaving before this answer could end the exchange while the member is still waiting for its
    // message or packet.
    QV_CHILD_CHECK(PumpUntil([&] { return heard.HeardMessage("got both"); })) << "the member did not answer";
    QV_CHILD_CHECK(lobby.Leave());
    // The result is not checked: the pump gives the leave time to go out before the process ends,
    // and the member's wait for the owner change is the actual test of it.
    PumpUntil([&] { return lobby.GetLobbyID() == 0; }, 2000);
    lobby.RemoveCallbacks(&heard);
}

void Member() {
    Heard heard;
    GogLobby& lobby = SignIn("bob", heard);
    std::uint64_t id = 0;
    // Both children start together, so the lobby may not exist at the first listing. An empty
    // answer leads to another request, and the count taken before each request tells a new answer
    // from an old one.
    QV_CHILD_CHECK(PumpUntil([&] {
        if (!heard.listed.empty()) {
            id = heard.listed.front();
            return true;
        }
        const int before = heard.listings;
        if (lobby.List(false)) PumpUntil([&] { return heard.listings > before; }, 2000);
        return false;
    })) << "no lobby listed";
    QV_CHILD_CHECK(lobby.Enter(id));
    QV_CHILD_CHECK(PumpUntil([&] { return heard.entered; })) << "could not enter";
    const std::uint64_t owner = lobby.GetLobbyOwner(id);
    QV_CHILD_CHECK(owner != 0 && owner != qv_Gog_GetUserId());

    const char hello[] = "hello owner";
    QV_CHILD_CHECK(lobby.DoMessage(hello, static_cast<int>(std::strlen(hello)), id));
    QV_CHILD_CHECK(qv_Gog_SendP2PPacket("packet to owner", 15, owner));
    std::string packet;
    std::uint64_t sender = 0;
    QV_CHILD_CHECK(PumpUntil([&] { return heard.HeardMessage("hello member") && (!packet.empty() || ReadPacket(packet, sender)); }))
        << "the owner's message or packet did not arrive";
    QV_CHILD_CHECK(packet == "packet to member" && sender == owner) << packet;

    const char done[] = "got both";
    QV_CHILD_CHECK(lobby.DoMessage(done, static_cast<int>(std::strlen(done)), id));
    QV_CHILD_CHECK(PumpUntil([&] { return heard.ownerChanged; })) << "the owner's leave was not heard";
    QV_CHILD_CHECK(lobby.GetLobbyOwner(id) == qv_Gog_GetUserId() && qv_Gog_IsLobbyOwner(qv_Gog_GetUserId()))
        << "the member owns the lobby now";
    // The change is handed out once: the first call reports it and the second finds nothing.
    QV_CHILD_CHECK(lobby.TakeOwnerChange() && !lobby.TakeOwnerChange());
    lobby.Leave();
    lobby.RemoveCallbacks(&heard);
}

class GogLobbyProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
        unsetenv("QV_GALAXY_SIGNIN");
    }
    void TearDown() override { qvGalaxy_StopBroker(); }
    qv_test::TempFolder home{"qv_gog_lobbies"};
};

TEST_F(GogLobbyProcesses, TwoProcessesMeetTradeMessagesAndPacketsAndTheMemberInheritsTheLobby) {
    qv_gog_test::BrokerProcess broker;
    ASSERT_NE(broker.Port(), 0);
    // Must come before the children are started, since each copies the environment at its fork.
    broker.Publish();
    qv_test::ChildProcess owner(Owner, 60);
    qv_test::ChildProcess member(Member, 60);
    // The players are finished before the broker because they inherited the write end of its stop
    // pipe. The broker sees the pipe close only when they have ended too.
    member.Finish();
    owner.Finish();
    broker.Finish();
}

}  // namespace gog_lobby_processes_test
