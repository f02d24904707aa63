// The game's lobby object over the local platform client, and the multiplayer service's join flow. Each
// lobby case runs in a child process of its own (the platform session lives to the end of its process),
// which hosts the broker on an ephemeral loopback port; a second player is a raw platform client driven by
// the test. Every wait is a bounded pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/maths/random/qv_Random.h"
#include "engine/services/qv_GogLobby.h"
#include "engine/services/qv_GogSession.h"
#include "engine/services/qv_PlatformService.h"
#include "engine/services/qv_ServiceListeners.h"
#include "engine/system/time/qv_DateTime.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace gog_lobby_test {

using namespace QV::PlatformDependentServices;
using galaxy::api::GalaxyID;

// These two values go to bob's Init call only; the session under test is started by
// qv_Gog_StartSession, which takes no arguments here.
constexpr const char* kId = "10000000000000001";
constexpr const char* kSecret = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";

// Turns lobby events into short strings kept in arrival order, so a test can wait for one event
// with Saw or compare the whole sequence at once. The strings carry the outcome, so a failed
// creation reads "created failed" and a wait for "created ok" runs out instead of passing.
struct Recorder final : IGogLobbyCallbacks {
    std::vector<std::string> calls;
    std::uint64_t lobby = 0;
    std::vector<std::uint64_t> listed;
    // Overwrites lobby with the ID of the latest event that comes through here. Listings, data
    // updates, invitations and join requests add their text without touching it, so after
    // "migrated ok" a test can read the new lobby's ID from the field.
    void Note(const std::string& text, std::uint64_t id) {
        calls.push_back(text);
        lobby = id;
    }
    void OnCreated(std::uint64_t l, bool ok) override { Note(std::string("created ") + (ok ? "ok" : "failed"), l); }
    void OnEntered(std::uint64_t l, bool ok) override { Note(std::string("entered ") + (ok ? "ok" : "failed"), l); }
    void OnLeft(std::uint64_t l, bool) override { Note("left", l); }
    void OnMigrated(std::uint64_t l, bool ok) override { Note(std::string("migrated ") + (ok ? "ok" : "failed"), l); }
    void OnRejoined(std::uint64_t l, bool ok) override { Note(std::string("rejoined ") + (ok ? "ok" : "failed"), l); }
    void OnOwnerChanged(std::uint64_t l, std::uint64_t) override { Note("owner", l); }
    // The number is the change code, not the platform's bit: an entering member is logged as
    // "member 0", in line with the mapping test further down, where bit 1 gives code 0.
    void OnMemberChangedState(std::uint64_t l, std::uint64_t, int change) override { Note("member " + std::to_string(change), l); }
    // Whether the pointer was null is part of the text, because an empty message has to arrive as
    // a null pointer with size 0. Two bytes read "message data 2" and an empty message reads
    // "message null 0".
    void OnMessageReceived(std::uint64_t l, std::uint64_t, std::uint32_t, const void* data, std::uint32_t size) override {
        Note(std::string("message ") + (data ? "data " : "null ") + std::to_string(size), l);
    }
    // The text holds the number of lobbies and listed holds their IDs. The second argument is not
    // recorded, so a test that waits on "listing 1" learns nothing about it.
    void OnListing(std::vector<std::uint64_t> lobbies, bool) override {
        listed = lobbies;
        calls.push_back("listing " + std::to_string(lobbies.size()));
    }
    void OnDataUpdated(std::uint64_t, std::uint64_t) override { calls.push_back("data"); }
    void OnGameInvitationReceived(std::uint64_t, const char*) override { calls.push_back("invitation"); }
    void OnGameJoinRequested(std::uint64_t, const char* text) override { calls.push_back(std::string("join ") + text); }
    // Matches the complete text, not a part of it. The record is a history, so a test has to clear
    // calls before it starts an action; otherwise an earlier event of the same name would satisfy
    // the wait at once.
    bool Saw(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
};

// The raw second player's list answers and entries.
struct RawEvents final : galaxy::api::ILobbyListListener, galaxy::api::ILobbyEnteredListener, galaxy::api::ILobbyCreatedListener {
    int lists = 0;
    std::uint32_t count = 0;
    // Zero means that nothing has arrived yet. Whoever waits on one of these sets it back to 0
    // before the request, so that the ID of an earlier lobby is not taken for the new answer.
    GalaxyID created = 0, entered = 0;
    void OnLobbyList(std::uint32_t n, bool) override {
        // Counts answers, not lobbies. A caller notes the value before its request and waits for a
        // larger one, which also works when the answer lists no lobby at all.
        ++lists;
        count = n;
    }
    void OnLobbyEntered(GalaxyID lobby, int result) override {
        // A result other than 0 leaves the ID unchanged, so a refused entry shows up as a wait
        // that runs out.
        if (result == 0) entered = lobby;
    }
    void OnLobbyCreated(GalaxyID lobby, int result) override {
        if (result == 0) created = lobby;
    }
};

// Gives the creation test a lobby key it can spell out. The fields 12, 15, 13, 45, 30 and 7 become
// the leading digits 1215134530007, with the milliseconds padded to three places; the year does
// not appear in the key.
bool FixedClock(QV::DateTime& now) {
    now.Set(2026, 12, 15, 13, 45, 30, 7);
    return true;
}

// One child's world: the broker, the signed-in session with its lobby object, and bob.
struct World {
    std::unique_ptr<galaxy::api::IGalaxy> bob;
    RawEvents bobEvents;
    Recorder recorder;
    // Points at the object returned by GogLobby::Get, which World does not own.
    GogLobby* lobby = nullptr;

    // The order matters: the broker has to be listening and its port published before the session
    // starts, and the session has to be signed in before the lobby object registers its listeners.
    // Bob connects last, to the same broker. Any failed step ends in a child check, so a test body
    // can rely on a signed-in session.
    World() {
        // Asking for port 0 lets the system choose a free one, which keeps test processes running
        // side by side from colliding. The return value is the real port, and 0 there means that
        // the broker did not start.
        const std::uint16_t port = qvGalaxy_HostBroker(0);
        QV_CHILD_CHECK(port != 0);
        setenv("QV_GALAXY_BROKER", std::to_string(port).c_str(), 1);
        QV_CHILD_CHECK(qv_Gog_StartSession() == 0);
        // Two rounds of processing are expected to complete the sign-in, and the check below stops
        // the child if they do not.
        qv_Gog_ProcessData();
        qv_Gog_ProcessData();
        QV_CHILD_CHECK(qv_Gog_IsSignedIn());
        lobby = &GogLobby::Get();
        lobby->RegisterListeners();
        lobby->AddCallbacks(&recorder);
        bob = qvGalaxy_MakeClient("bob");
        bob->Init(kId, kSecret, false);
        auto* r = bob->ListenerRegistrar();
        // RawEvents has three listener bases, each a separate subobject. The cast selects the one
        // that belongs to the event type being registered, so the call lands on the matching
        // virtual function.
        r->Register(galaxy::api::LOBBY_LIST, static_cast<galaxy::api::ILobbyListListener*>(&bobEvents));
        r->Register(galaxy::api::LOBBY_ENTERED, static_cast<galaxy::api::ILobbyEnteredListener*>(&bobEvents));
        r->Register(galaxy::api::LOBBY_CREATED, static_cast<galaxy::api::ILobbyCreatedListener*>(&bobEvents));
        bob->User()->SignIn(nullptr);
        bob->ProcessData();
    }

    // Runs both players' event processing in turn, since either side may be waiting for something
    // the other causes. The condition is tested after the processing, so at least one round runs
    // even if it already holds. With 3000 rounds and a sleep of 1 ms in each, a condition that
    // stays false gives up after three seconds or a little more. The result has to be checked by
    // the caller.
    bool PumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 3000; ++i) {
            qv_Gog_ProcessData();
            bob->ProcessData();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Creates a lobby for four and returns its ID once the creation event has come in. It clears
    // the recorder first, so afterwards calls holds what happened since the request. It also
    // checks two rules of the lobby object: a second request is refused while one is pending, and
    // the action is back to none after the event.
    GalaxyID Create() {
        recorder.calls.clear();
        QV_CHILD_CHECK(lobby->Create(4));
        QV_CHILD_CHECK(!lobby->Create(4)) << "a second create while one is in flight";
        QV_CHILD_CHECK(PumpUntil([&] { return recorder.Saw("created ok"); }));
        QV_CHILD_CHECK(lobby->GetAction() == GogLobby::kNone);
        return lobby->GetLobbyID();
    }

    // Bob lists with the given filters and enters the first lobby found.
    GalaxyID BobFindsAndEnters(const std::vector<std::pair<const char*, std::string>>& filters) {
        // The filters are added before the list is requested so that they apply to it. With an
        // empty set nothing narrows the search, and the check for exactly one result then holds
        // only while the broker lists a single lobby.
        for (const auto& [k, v] : filters) bob->Matchmaking()->AddRequestLobbyListStringFilter(k, v.c_str(), 0);
        const int before = bobEvents.lists;
        bob->Matchmaking()->RequestLobbyList(false);
        QV_CHILD_CHECK(PumpUntil([&] { return bobEvents.lists > before; }));
        QV_CHILD_CHECK(bobEvents.count == 1) << bobEvents.count;
        const GalaxyID found = bob->Matchmaking()->GetLobbyByIndex(0);
        // Cleared right before joining, so the wait below ends on the entry caused by this call.
        bobEvents.entered = 0;
        bob->Matchmaking()->JoinLobby(found);
        QV_CHILD_CHECK(PumpUntil([&] { return bobEvents.entered == found; }));
        return found;
    }
};

class GogLobbyTest : public ::testing::Test {
protected:
    // The environment is prepared before the test body starts its child process, so the child's
    // session finds it in place. The user name ann is what tells the first player from bob, and
    // the sign-in variable is removed so that a value from the surrounding shell does not reach
    // the session.
    void SetUp() override {
        setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
        setenv("QV_GALAXY_USER", "ann", 1);
        unsetenv("QV_GALAXY_SIGNIN");
    }
    // A member, so the folder exists before SetUp reads its path and lasts until the test is over.
    qv_test::TempFolder home{"qv_gog_lobby"};
};

// Follows one lobby from creation through entry, listing and messages. The clock and the random
// state are set before World is built, because the lobby key depends on them. Leave, Migrate and
// Rejoin are tried first, while there is no lobby, and must refuse. In the calls on the lobby
// object, an ID of 0 stands for the current lobby.
TEST_F(GogLobbyTest, CreateWritesTheReservedKeysAndAMemberEnters) {
    // The extra parentheses around some comparisons keep a braced list with commas together as one
    // macro argument, since the preprocessor does not treat braces as grouping.
    QV_RUN_IN_CHILD({
        qv_DateTime_SetLocalClock(FixedClock);
        qv_Random_Current->state = 0;
        World w;
        QV_CHILD_CHECK(!w.lobby->Leave() && !w.lobby->Migrate(4) && !w.lobby->Rejoin()) << "no lobby yet";
        const GalaxyID lobby = w.Create();
        QV_CHILD_CHECK(w.recorder.calls == std::vector<std::string>{"created ok"});
        QV_CHILD_CHECK(w.lobby->GetLobbyData("__LOBBY_KEY", 0) == "1215134530007AGQBHJG") << w.lobby->GetLobbyData("__LOBBY_KEY", 0);
        std::string key;
        QV_CHILD_CHECK(w.lobby->GetLobbyDataByIndex(0, 0, &key) == "FALSE" && key == "__GAME");
        QV_CHILD_CHECK(w.lobby->GetLobbyData("__MIGRATING", 0) == "FALSE");
        QV_CHILD_CHECK(w.lobby->IsLobbyJoinable(0) && w.lobby->GetNumLobbyMembers(0) == 1);
        QV_CHILD_CHECK(qv_Gog_IsLobbyOwner(qv_Gog_GetUserId()));

        QV_CHILD_CHECK(w.BobFindsAndEnters({{"__GAME", "FALSE"}}) == lobby);
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.recorder.Saw("member 0"); }));

        // A listing gives one data update per listed lobby, then the list.
        w.recorder.calls.clear();
        QV_CHILD_CHECK(w.lobby->List(true));
        QV_CHILD_CHECK(w.lobby->GetAction() == GogLobby::kList);
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.recorder.Saw("listing 1"); }));
        QV_CHILD_CHECK((w.recorder.calls == std::vector<std::string>{"data", "listing 1"}));
        QV_CHILD_CHECK(w.recorder.listed == std::vector<std::uint64_t>{lobby});
        QV_CHILD_CHECK(w.lobby->GetAction() == GogLobby::kNone);

        // Messages: an empty one reaches the callbacks as (null, 0).
        w.recorder.calls.clear();
        QV_CHILD_CHECK(w.bob->Matchmaking()->SendLobbyMessage(lobby, "hi", 2));
        QV_CHILD_CHECK(w.bob->Matchmaking()->SendLobbyMessage(lobby, nullptr, 0));
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.recorder.Saw("message null 0"); }));
        QV_CHILD_CHECK((w.recorder.calls == std::vector<std::string>{"message data 2", "message null 0"}));
        QV_CHILD_CHECK(!w.lobby->DoMessage(nullptr, 0, 0) && w.lobby->DoMessage("x", 1, 0));
    });
}

// A migration replaces the lobby by one with a new ID but the same __LOBBY_KEY. The key alone
// therefore does not tell the two apart, and __MIGRATING is the second filter. The last step also
// shows that bob can enter the new lobby although its __GAME value is "TRUE".
TEST_F(GogLobbyTest, MigrationKeepsTheKeyAndMembersRejoinIt) {
    QV_RUN_IN_CHILD({
        World w;
        const GalaxyID first = w.Create();
        const std::string key = w.lobby->GetLobbyData("__LOBBY_KEY", 0);
        QV_CHILD_CHECK(w.BobFindsAndEnters({}) == first);
        // A running game: the lobby no longer takes players.
        QV_CHILD_CHECK(w.lobby->SetLobbyJoinable(false, 0));
        w.recorder.calls.clear();
        QV_CHILD_CHECK(w.lobby->Migrate(4));
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.recorder.Saw("migrated ok"); }));
        const GalaxyID second = w.lobby->GetLobbyID();
        QV_CHILD_CHECK(second != first && w.recorder.lobby == second);
        QV_CHILD_CHECK(w.lobby->GetLobbyData("__LOBBY_KEY", 0) == key);
        QV_CHILD_CHECK(w.lobby->GetLobbyData("__MIGRATING", 0) == "TRUE");
        QV_CHILD_CHECK(w.lobby->GetLobbyData("__GAME", 0) == "TRUE");
        // The member finds the migrated lobby by the two filters a rejoin uses.
        QV_CHILD_CHECK(w.BobFindsAndEnters({{"__MIGRATING", "TRUE"}, {"__LOBBY_KEY", key}}) == second);
    });
}

// A member's write to the current lobby comes back as a data update, which may arrive after another action
// has started: the action still ends with its own event, and no listing is reported. (The broker answers one
// connection in order, so a write just before the action's request always arrives while it runs.)
TEST_F(GogLobbyTest, AnUpdateOfTheCurrentLobbyLeavesARunningActionToItsOwnEvent) {
    // Migrate comes before leave in the table because both need a current lobby: a migration ends
    // in a new one, while leaving ends without any.
    QV_RUN_IN_CHILD({
        World w;
        w.Create();
        struct Case {
            const char* action;
            std::function<bool()> start;
            const char* event;
        };
        const Case cases[] = {
            {"migrate", [&] { return w.lobby->Migrate(4); }, "migrated ok"},
            {"leave", [&] { return w.lobby->Leave(); }, "left"},
        };
        for (const Case& c : cases) {
            w.recorder.calls.clear();
            // The && fixes the order of the two requests: the write goes out first, and the action
            // starts right behind it without any processing in between. That puts the write's
            // update in the middle of the running action.
            QV_CHILD_CHECK(w.lobby->SetLobbyData("race", c.action, 0) && c.start()) << c.action;
            QV_CHILD_CHECK(w.PumpUntil([&] { return w.recorder.Saw(c.event); })) << c.action << " never reported";
            // Searching backwards from position 0 is a test for a prefix, so a listing of any
            // length counts, "listing 0" included.
            const bool listed = std::any_of(w.recorder.calls.begin(), w.recorder.calls.end(),
                                            [](const std::string& call) { return call.rfind("listing", 0) == 0; });
            // The "data" entry proves that the update did arrive during this round. Without it the
            // case would pass even if the two events had not met.
            QV_CHILD_CHECK(w.recorder.Saw("data") && !listed) << c.action;
            QV_CHILD_CHECK(w.lobby->GetAction() == GogLobby::kNone) << c.action;
        }
    });
}

// Here bob hosts and the lobby object is the member, the reverse of the migration test. Bob builds
// the new lobby by hand with the same key and the migrating mark, then leaves the old one, which
// makes the lobby object its owner. Rejoin has to find the second lobby by those two values.
// Afterwards the key is changed to one that no lobby carries, so that the next rejoin uses up its
// attempts and ends with lobby ID 0.
TEST_F(GogLobbyTest, RejoinFindsTheMigratedLobbyOrGivesUpAfterFiftyLists) {
    QV_RUN_IN_CHILD({
        World w;
        auto* bob = w.bob->Matchmaking();
        // Bob hosts; the lobby object enters as a member.
        bob->CreateLobby(2, 4, true, 4);
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.bobEvents.created != 0; }));
        const GalaxyID first = w.bobEvents.created;
        QV_CHILD_CHECK(bob->SetLobbyData(first, "__LOBBY_KEY", "KEY1"));
        QV_CHILD_CHECK(w.lobby->Enter(first));
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.recorder.Saw("entered ok"); }));
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.lobby->GetLobbyData("__LOBBY_KEY", 0) == "KEY1"; }));

        // Bob migrates by hand: a new lobby with the same key, marked migrating.
        w.bobEvents.created = 0;
        bob->CreateLobby(2, 4, true, 4);
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.bobEvents.created != 0; }));
        const GalaxyID second = w.bobEvents.created;
        QV_CHILD_CHECK(bob->SetLobbyData(second, "__LOBBY_KEY", "KEY1") && bob->SetLobbyData(second, "__MIGRATING", "TRUE"));
        bob->LeaveLobby(first);
        w.recorder.calls.clear();
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.recorder.Saw("owner"); }));
        // The owner change is taken once; entering a lobby clears it.
        QV_CHILD_CHECK(w.lobby->HasOwnerChanged() && w.lobby->TakeOwnerChange() && !w.lobby->TakeOwnerChange());
        // Now owning the lobby, a packet to the lobby (or its old owner) reaches nobody and succeeds.
        QV_CHILD_CHECK(qv_Gog_SendP2PPacket("x", 1, first));

        QV_CHILD_CHECK(w.lobby->Rejoin());
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.recorder.Saw("rejoined ok"); }));
        QV_CHILD_CHECK(w.lobby->GetLobbyID() == second && w.recorder.lobby == second);
        QV_CHILD_CHECK(!w.lobby->HasOwnerChanged());

        // Bob's lobby goes away for good: a rejoin lists exactly fifty times, then gives up.
        struct Counter final : galaxy::api::ILobbyListListener {
            // Registered after the successful rejoin, so the lists of that one are not counted and
            // the total belongs to the failing rejoin alone. It is a local object, which is why it
            // is unregistered before the block ends.
            int lists = 0;
            void OnLobbyList(std::uint32_t, bool) override { ++lists; }
        } counter;
        qv_Gog_RegisterListener(galaxy::api::LOBBY_LIST, &counter);
        QV_CHILD_CHECK(w.lobby->SetLobbyData("__LOBBY_KEY", "GONE", 0));
        bob->LeaveLobby(second);
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.lobby->GetNumLobbyMembers(0) == 1; }));
        w.recorder.calls.clear();
        QV_CHILD_CHECK(w.lobby->Rejoin());
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.recorder.Saw("rejoined failed"); }));
        QV_CHILD_CHECK(counter.lists == GogLobby::kRejoinAttempts) << counter.lists;
        QV_CHILD_CHECK(w.recorder.lobby == 0 && w.lobby->GetLobbyID() == 0);
        qv_Gog_UnregisterListener(galaxy::api::LOBBY_LIST, &counter);
        // Without a lobby the packet calls answer false.
        std::uint32_t size = 0;
        QV_CHILD_CHECK(!qv_Gog_SendP2PPacket("x", 1, 5) && !qv_Gog_IsP2PPacketAvailable(&size) &&
                       !qv_Gog_ReadP2PPacket(nullptr, &size, nullptr));
    });
}

// Bob addresses the lobby and its owner receives the packet, with bob's user ID as the sender and
// not the lobby's. The size found by the availability call is handed on to the read, which leaves
// it at 1200. The reply goes straight to bob's user ID.
TEST_F(GogLobbyTest, PacketsArriveWithTheirSender) {
    QV_RUN_IN_CHILD({
        World w;
        const GalaxyID lobby = w.Create();
        QV_CHILD_CHECK(w.BobFindsAndEnters({}) == lobby);
        const GalaxyID bobId = w.bob->User()->GetGalaxyID();
        std::vector<char> packet(1200, 'p');
        QV_CHILD_CHECK(w.bob->Networking()->SendP2PPacket(lobby, packet.data(), 1200, 2, 0));
        std::uint32_t size = 0;
        QV_CHILD_CHECK(w.PumpUntil([&] { return qv_Gog_IsP2PPacketAvailable(&size); }));
        std::vector<char> got(1200);
        std::uint64_t sender = 0;
        QV_CHILD_CHECK(qv_Gog_ReadP2PPacket(got.data(), &size, &sender));
        QV_CHILD_CHECK(size == 1200 && sender == bobId && got == packet);
        QV_CHILD_CHECK(qv_Gog_SendP2PPacket("back", 4, bobId));
        QV_CHILD_CHECK(w.PumpUntil([&] { return w.bob->Networking()->IsP2PPacketAvailable(&size, 0); }));
        QV_CHILD_CHECK(size == 4);
    });
}

TEST(GogLobbyMappings, MemberChangesComparisonsAndActions) {
    // The code is the position of the bit: 1 gives 0, 4 gives 2 and 16 gives 4. The value 32 has
    // no name, so it reads "?" with code 5.
    const struct {
        int bit;
        const char* name;
        int code;
    } changes[] = {{1, "ENTERED", 0}, {2, "LEFT", 1}, {4, "DISCONNECTED", 2}, {8, "KICKED", 3}, {16, "BANNED", 4}, {32, "?", 5}};
    for (const auto& c : changes) {
        EXPECT_STREQ(qv_Gog_MemberChangeName(c.bit), c.name);
        EXPECT_EQ(qv_Gog_MemberChangeCode(c.bit), c.code) << c.bit;
    }
    // Pairs of input and expected result. The negative inputs are valid and have results of their
    // own, while the unknown value 7 falls back to 0, the same as input 0.
    const int codes[][2] = {{0, 0}, {3, 1}, {1, 2}, {2, 3}, {-1, 4}, {-2, 5}, {7, 0}};
    for (const auto& c : codes) EXPECT_EQ(qv_Gog_ComparisonType(c[0]), c[1]) << c[0];
    EXPECT_EQ(qv_Gog_ActionName(0), "ACTION_NONE");
    EXPECT_EQ(qv_Gog_ActionName(5), "ACTION_REJOIN");
    // A number without a name yields the bare prefix.
    EXPECT_EQ(qv_Gog_ActionName(9), "ACTION_");
}

// The join flow of the multiplayer service's update, with a platform part that answers as told.
struct JoinPlatform final : MultiplayerService {
    JoinPlatform() : MultiplayerService(nullptr, QV::CDataObject()) {}
    bool canProcess = true;
    bool process = true;
    int tries = 0;
    bool CanProcessJoinRequest() override { return canProcess; }
    bool ProcessJoinRequest() override {
        // Counted before the answer is given, so refused attempts show up as well and a retry can
        // be told from a success.
        ++tries;
        return process;
    }
};

// The application's side of the join. The tests vary allowed, which decides whether a request
// survives its first update, and read processed to see how often completion was reported.
// QueryProfile answers false throughout, and the second case still completes, so that answer does
// not hold up a join.
struct App final : MultiplayerServiceEventsListener {
    bool allowed = true;
    int processed = 0;
    void OnJoinProcessed(MultiplayerService*) override { ++processed; }
    bool IsMultiplayerAllowed(MultiplayerService*) override { return allowed; }
    bool QueryProfile(MultiplayerService*) override { return false; }
    void OnNetworkGameError(MultiplayerService*, int) override {}
    bool CanProcessJoin(MultiplayerService*) override { return true; }
    void OnMultiplayerStateChanged(MultiplayerService*) override {}
};

TEST(MultiplayerJoinFlow, DroppedRetriedAndProcessed) {
    {
        JoinPlatform service;
        App app;
        app.allowed = false;
        service.SetListener(&app);
        service.RequestJoin();
        service.Update();
        // One check for three flags: the expression is false only if none of them is set. A
        // dropped request therefore does not count as done either, and the zero tries below show
        // that the platform part was not asked.
        EXPECT_FALSE(service.IsJoinActive() || service.IsJoinDone() || service.IsJoinRequested()) << "dropped at once";
        EXPECT_EQ(service.tries, 0);
    }
    {
        JoinPlatform service;
        App app;
        service.SetListener(&app);
        service.process = false;
        service.RequestJoin();
        // Three updates with a refusing platform part make three attempts, one per update, and the
        // request stays active. The fourth update, after process is switched on, completes it and
        // notifies the application once.
        for (int frame = 0; frame < 3; ++frame) service.Update();
        EXPECT_EQ(service.tries, 3) << "retried every frame";
        EXPECT_TRUE(service.IsJoinActive() && !service.IsJoinDone());
        service.process = true;
        service.Update();
        EXPECT_EQ(app.processed, 1);
        EXPECT_TRUE(!service.IsJoinActive() && service.IsJoinDone());
    }
    {
        JoinPlatform service;
        service.RequestJoin();
        service.Update();
        EXPECT_TRUE(service.IsJoinDone()) << "no listener: nothing fired, still done";
    }
}

}  // namespace gog_lobby_test
