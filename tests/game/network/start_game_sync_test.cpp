// The race's synchronisation step on the provider double: the values every machine publishes, the
// settling frames, the host's start rules, the mismatch actions and the restart after a migration.
#include "../../engine/network/net_layer_fixture.h"
#include "../core/current_race_double.h"

#include "engine/network/qv_SessionProtocol.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "game/core/IGameApplication.h"
#include "game/core/network/CNetworkDataCheck.h"
#include "game/core/network/INetworkRace.h"
#include "game/network/CGameSessionStateSyncStartGame.h"
#include "game/network/CNetworkGame.h"

namespace qv_net_test {
namespace {

// Records what the step asks of the race: the argument of each game period start and of each
// abort, in call order. The other calls do nothing, and the two that return a bool answer true, so
// a test reads the host's decisions from the two vectors.
struct SyncRace : INetworkRace {
    void GamePeriodStarted(std::int32_t ms) override { started.push_back(ms); }
    void GamePeriodFinished(const void*, std::uint32_t) override {}
    void ReportNetworkError() override {}
    void ScheduleDroppedPlayerEvents() override {}
    bool SetPeerFlag() override { return true; }
    bool TriggerDesyncRecovery() override { return true; }
    void MarkRulesForResend() override {}
    void DetachNetworkPlayer(const void*) override {}
    void ApplyVehicleState(std::int32_t, const void*, std::uint32_t) override {}
    void PlayGameEvent(std::uint8_t, const void*, std::uint32_t) override {}
    void AbortRace(std::int32_t reason) override { aborts.push_back(reason); }
    std::vector<std::int32_t> started;
    std::vector<std::int32_t> aborts;
};

// Installs itself as the application instance for as long as it lives. As a fixture member it
// outlasts the TearDown and SetUp calls some tests make themselves, so a rebuilt network game
// still finds it in place.
class QuietApplication : public IGameApplication {
public:
    QuietApplication() { IGameApplication::SetInstance(this); }
    ~QuietApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
};

CZorvPropertyIndex Key(const char* name) { return qv_String_Crc32OrZero(name); }

constexpr std::int32_t kValue = 0x1234;
constexpr std::int32_t kOtherValue = 0x5678;

class StartGameSyncTest : public NetLayerTest {
protected:
    // Some tests call this again to run another session on the same fixture object, so the
    // recorded calls and the mismatch flag have to be cleared here. The global properties are not
    // emptied: a matchmaking state set earlier stays until a test writes another.
    void SetUp() override {
        NetLayerTest::SetUp();
        race = SyncRace{};
        check.SetMismatchHandled(false);
        qv_Properties_SetGlobal(&global);
        game = std::make_unique<CNetworkGame>();
        ASSERT_EQ(game->Initialise(), 0);
        game->RegisterScripting(nullptr);
        game->SetNetworkRace(&race);
    }
    // Takes things down from the inside out: the step, then the players, which were constructed
    // with a pointer to the game, then the game. Null pointers and an empty list are fine, so a
    // test may already have released them itself.
    void TearDown() override {
        sync.reset();
        for (CNetworkPlayer* p : made) {
            p->OnDestroying();
            p->Release();
        }
        made.clear();
        game.reset();
        qv_Properties_SetGlobal(nullptr);
        NetLayerTest::TearDown();
    }
    // Attached to the double, whose removal of a member is the session protocol's, as the local network's.
    void AttachRemoving() {
        // A copy of the recording provider with one entry replaced: removing a member goes through
        // to the session protocol, so the member really departs and Gone can see it.
        qvSessionProvider provider = ProviderDouble::Record();
        provider.RemoveMember = [](qvNetMember* m) { return qv_NetNal_RemoveMember(m, true); };
        ASSERT_EQ(qv_DataDist_AttachTransport(&provider), 0);
    }
    // The local player is number 0 and has to be made[0], where the tests look for it, so this
    // runs before any other call to Player.
    qvNetMember* Host() {
        AttachRemoving();
        EXPECT_EQ(qv_DataDist_Host(nullptr), 0);
        qvNetMemberDesc self;
        self.reported = Peer(2);
        qvNetMember* local = nullptr;
        qv_DataDist_AddMember(&self, kQvNetMemberLocal | kQvNetMemberHost, 0, &local);
        Player(0, local, kQvPlayerLocal);
        return local;
    }
    // The result is the host's member, not the local one that Host returns. The local player is
    // number 1 here but is still made[0], and the host gets no player.
    qvNetMember* Join() {
        AttachRemoving();
        EXPECT_EQ(qv_DataDist_Join(nullptr), 0);
        qvNetMemberDesc own;
        own.reported = Peer(2);
        qvNetMember* local = nullptr;
        qv_DataDist_AddMember(&own, kQvNetMemberLocal, 1, &local);
        qvNetMemberDesc desc;
        desc.reported = Peer(3);
        qvNetMember* host = nullptr;
        qv_DataDist_AddMember(&desc, kQvNetMemberHost, 0, &host);
        Player(1, local, kQvPlayerLocal);
        return host;
    }
    // The record belongs to the session layer and does not survive a delivered departure, so a
    // test that expects a removal copies the id first and asks Gone about that.
    qvNetMember* Remote(int n) {
        qvNetMemberDesc desc;
        desc.reported = Peer(n);
        qvNetMember* m = nullptr;
        qv_DataDist_AddMember(&desc, 0, -1, &m);
        return m;
    }
    CNetworkPlayer* Player(int id, qvNetMember* owner, std::uint16_t flags = 0) {
        auto* p = new CNetworkPlayer(game.get());
        p->id = static_cast<std::uint8_t>(id);
        p->flags = flags;
        p->owner = owner;
        p->CreatePropertySet();
        p->OnCreated();
        made.push_back(p);
        return p;
    }
    // A value as it arrives from the player's machine.
    static void Arrive(CNetworkPlayer* p, const char* name, std::int32_t value) {
        p->GetPropertySet()->GetProperties().getProperty(Key(name))->setS32(value);
    }
    static void ArriveBool(CNetworkPlayer* p, const char* name, bool value) {
        p->GetPropertySet()->GetProperties().getProperty(Key(name))->setBool(value);
    }
    // The host's value sits in the game's own property set, not in a player's, so a client can
    // compare against it although Join makes no player for the host.
    void HostValueArrives(std::int32_t value) { game->GetProperties()->GetProperties().getProperty(Key("host_data_check"))->setS32(value); }
    void Matchmaking(std::int32_t state) { global.getProperty(Key("matchmaking_state"))->setS32(state); }
    void Start(std::int32_t value = kValue) {
        sync = std::make_unique<CGameSessionStateSyncStartGame>(value);
        game->Update(0);  // the relayed values come back
    }
    // One frame of the race's step: the step, then the network game's frame that carries its messages.
    void Frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // The step comes first so that the Update of the same frame carries what it publishes,
            // and a test can check a property as soon as Frame returns. In the other order changes
            // would show a frame late.
            sync->Update(check);
            game->Update(0);
        }
    }
    // The member has left the session, or is on its way out.
    static bool Gone(int id) {
        const qvNetMember* m = qv_DataDist_FindMemberById(id);
        return !m || (m->flags & kQvNetMemberGone) != 0;
    }
    // Looks the property up without adding it, so null tells a value that is not published from
    // one that is zero.
    const CZorvProperty* Value(CNetworkPlayer* p, const char* name) { return p->GetPropertySet()->GetProperties().findProperty(Key(name)); }
    const CZorvProperty* HostValue() { return game->GetProperties()->GetProperties().findProperty(Key("host_data_check")); }

    QuietApplication app;
    CZorvProperties global;
    SyncRace race;
    core_test::CurrentRaceDouble current{3, true};
    std::unique_ptr<CNetworkGame> game;
    CNetworkDataCheck check{7};
    std::unique_ptr<CGameSessionStateSyncStartGame> sync;
    std::vector<CNetworkPlayer*> made;
};

TEST_F(StartGameSyncTest, ValuesArePublishedAndReadinessComesOnTheFifteenthFrame) {
    Host();
    CNetworkPlayer* local = made[0];
    Start();
    ASSERT_NE(Value(local, "data_check"), nullptr);
    EXPECT_EQ(Value(local, "data_check")->getS32(), kValue);
    ASSERT_NE(HostValue(), nullptr);
    EXPECT_EQ(HostValue()->getS32(), kValue);
    // Covers frames 1 to kSettlingFrames - 1, with readiness still false after each. The single
    // Frame after the loop is number kSettlingFrames and must announce it.
    for (int frame = 1; frame < CGameSessionStateSyncStartGame::kSettlingFrames; ++frame) {
        Frame();
        EXPECT_FALSE(local->GetBoolProperty(Key("sync_ready"))) << "frame " << frame;
    }
    Frame();
    EXPECT_TRUE(local->GetBoolProperty(Key("sync_ready")));
    EXPECT_TRUE(race.started.empty()) << "the settling frames do nothing else";
}

TEST_F(StartGameSyncTest, TheHostStartsOnlyInTheMatchmakingStatesThatAllowIt) {
    const struct {
        std::int32_t state;
        bool starts;
    } cases[] = {{0, true}, {12, true}, {13, true}, {5, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // The test runner has already called SetUp, so each case first takes that session down and
        // then builds its own; otherwise the starts recorded for one case would count in the next.
        TearDown();
        SetUp();
        Host();
        CNetworkPlayer* remote = Player(1, Remote(3));
        // With a matching value and no in_game flag, the remote player holds nothing back, so the
        // matchmaking state alone decides.
        Arrive(remote, "data_check", kValue);
        Matchmaking(c.state);
        Start();
        // Frame kSettlingFrames only announces readiness. The one after it is the first on which
        // the host can start, hence the + 1.
        Frame(CGameSessionStateSyncStartGame::kSettlingFrames + 1);
        EXPECT_EQ(race.started.size(), c.starts ? 1u : 0u);
        EXPECT_EQ(sync->IsDone(), c.starts);
        Frame(3);
        EXPECT_EQ(race.started.size(), c.starts ? 1u : 0u) << "one game period at most";
    }
}

TEST_F(StartGameSyncTest, TheHostWaitsForInGamePlayersAndForTheirValues) {
    Host();
    CNetworkPlayer* remote = Player(1, Remote(3));
    CNetworkPlayer* orphan = Player(2, nullptr, kQvPlayerOrphan);
    ArriveBool(remote, "in_game", true);
    ArriveBool(orphan, "in_game", true);  // an orphan never holds the start back
    Start();
    Frame(CGameSessionStateSyncStartGame::kSettlingFrames + 2);
    EXPECT_TRUE(race.started.empty()) << "the remote player is in the game and not ready";
    ArriveBool(remote, "sync_ready", true);
    // Readiness and the value are separate conditions: the first now holds, the second does not,
    // and two more frames must not start the period.
    Frame(2);
    EXPECT_TRUE(race.started.empty()) << "ready, but its value has not arrived";
    Arrive(remote, "data_check", kValue);
    Frame();
    EXPECT_EQ(race.started.size(), 1u);
    EXPECT_FALSE(check.IsMismatchHandled());
}

TEST_F(StartGameSyncTest, TheHostRemovesAMemberWithOtherDataAndAbortsWhenAlone) {
    Host();
    qvNetMember* bad = Remote(3);
    const int badId = bad->id;  // the record is freed once its departure is delivered
    CNetworkPlayer* stranger = Player(1, bad);
    Arrive(stranger, "data_check", kOtherValue);
    Start();
    Frame(CGameSessionStateSyncStartGame::kSettlingFrames + 1);
    EXPECT_TRUE(check.IsMismatchHandled());
    EXPECT_TRUE(Gone(badId)) << "the host removed the member";
    EXPECT_TRUE(race.started.empty()) << "its player does not count towards a start";
    // The abort comes on the first frame after settling. As the step is not done, the extra Frame
    // at the end aborts once more, which makes 2.
    ASSERT_EQ(race.aborts.size(), 1u);
    EXPECT_EQ(race.aborts[0], 1);
    EXPECT_FALSE(sync->IsDone()) << "a lone host keeps checking";
    // The layer marks a removed member's players leaving and forgets their owner; this test's player is
    // not in its list.
    stranger->owner = nullptr;
    // Set together with the null owner before the next frame, so that the step does not meet a
    // player whose member record may be freed.
    stranger->flags |= kQvPlayerLeaving;
    Frame();
    EXPECT_EQ(race.aborts.size(), 2u);
}

TEST_F(StartGameSyncTest, TheOthersStartWhenOneMemberIsRemoved) {
    Host();
    qvNetMember* bad = Remote(3);
    const int badId = bad->id;  // the record is freed once its departure is delivered
    CNetworkPlayer* stranger = Player(1, bad);
    Arrive(stranger, "data_check", kOtherValue);
    qvNetMember* good = Remote(4);
    const int goodId = good->id;
    Arrive(Player(2, good), "data_check", kValue);
    Start();
    // The settling frames check nothing, so the removal of one member and the start with the other
    // both fall on the last frame: a mismatch costs only its own member the race.
    Frame(CGameSessionStateSyncStartGame::kSettlingFrames + 1);
    EXPECT_TRUE(Gone(badId));
    EXPECT_FALSE(Gone(goodId));
    stranger->owner = nullptr;  // as the layer does for the players in its list
    stranger->flags |= kQvPlayerLeaving;
    EXPECT_EQ(race.started.size(), 1u);
    EXPECT_TRUE(race.aborts.empty());
}

TEST_F(StartGameSyncTest, AClientWaitsForTheHostsValueAndLeavesOnAMismatch) {
    Join();
    Start();
    EXPECT_EQ(HostValue(), nullptr) << "a client never publishes the host's value";
    // Three frames past settling without a host value: its absence is not a mismatch, so the
    // client neither finishes nor leaves.
    Frame(CGameSessionStateSyncStartGame::kSettlingFrames + 3);
    EXPECT_FALSE(sync->IsDone()) << "no host value yet: waiting";
    EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateInSession);
    HostValueArrives(kValue);
    Frame(3);
    EXPECT_TRUE(race.started.empty()) << "a client never starts the game period";
    EXPECT_FALSE(check.IsMismatchHandled());

    TearDown();
    SetUp();
    Join();
    Start();
    HostValueArrives(kOtherValue);
    Frame(CGameSessionStateSyncStartGame::kSettlingFrames + 1);
    EXPECT_TRUE(check.IsMismatchHandled());
    EXPECT_TRUE(sync->IsDone());
    EXPECT_NE(qv_DataDist_GetState(), kQvNetStateInSession) << "the client leaves the session";
}

TEST_F(StartGameSyncTest, RestartWithdrawsReadinessAndAnnouncesItAgain) {
    Host();
    CNetworkPlayer* local = made[0];
    CNetworkPlayer* remote = Player(1, Remote(3));
    ArriveBool(remote, "in_game", true);  // not ready: nothing starts
    Arrive(remote, "data_check", kValue);
    Start();
    Frame(CGameSessionStateSyncStartGame::kSettlingFrames);
    ASSERT_TRUE(local->GetBoolProperty(Key("sync_ready")));
    sync->Restart();
    // Only the game is updated, without a step, so the withdrawal seen next is the work of Restart
    // itself.
    game->Update(0);
    EXPECT_FALSE(local->GetBoolProperty(Key("sync_ready"))) << "withdrawn at once";
    // The settling count begins again: kSettlingFrames - 1 frames are not enough, and the next one
    // is.
    Frame(CGameSessionStateSyncStartGame::kSettlingFrames - 1);
    EXPECT_FALSE(local->GetBoolProperty(Key("sync_ready")));
    Frame();
    EXPECT_TRUE(local->GetBoolProperty(Key("sync_ready"))) << "announced again after the settling frames";
    ArriveBool(remote, "sync_ready", true);
    Frame();
    EXPECT_EQ(race.started.size(), 1u);
}

TEST_F(StartGameSyncTest, TheNetworkManagerInstallsTheFactoryForItsLife) {
    Host();
    // This local hides the fixture's player list of the same name, which is why that list is
    // written this->made below.
    std::unique_ptr<IStartGameSync> made = StartGameSync_Create(kValue);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CGameSessionStateSyncStartGame*>(made.get()), nullptr);
    Arrive(this->made[0], "data_check", kOtherValue);
    StartGameSync_ClearPlayerValues();
    EXPECT_EQ(Value(this->made[0], "data_check"), nullptr) << "a new set-up forgets the published values";
    made.reset();
    sync.reset();
    // The game has to go before the test ends, so its players are released here first, as in
    // TearDown. Clearing the list afterwards keeps TearDown from releasing them a second time.
    for (CNetworkPlayer* p : this->made) {
        p->OnDestroying();
        p->Release();
    }
    this->made.clear();
    game.reset();
    EXPECT_EQ(StartGameSync_Create(kValue), nullptr);
}

}  // namespace
}  // namespace qv_net_test
