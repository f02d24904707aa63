// The race in a network session: attaching to the installed network game (and only in a session), the
// checksum records reporting mismatches to it, and a desynchronisation recovery started once, run by the
// race's frames to its end and then forgotten.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/network/qv_DataDistState.h"
#include "engine/network/qv_Migration.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/netsync/qv_NetSyncFixes.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/instances/PowerupInstanceEvents.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CActionReplayControl.h"
#include "game/race/states/RaceStates.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/events/GameEvent.h"
#include "game/core/network_link_double.h"
#include "game/graphics/graphics_TestSupport.h"
#include "race_test_fixture.h"
#include "support/child_process.h"
#include "tests/engine/netsync/human_input_fixture.h"

namespace {

using race_test_support::FakeNetwork;

// A replay input with no action ever down.
class IdleReplayInput : public IReplayInput {
public:
    int ActionIndex(const char*) override { return 0; }
    bool IsPressed(int) override { return false; }
    bool IsDown(int) override { return false; }
    float Value(int) override { return 0.0f; }
    int InputSourceType() override { return 0; }
};

class RaceNetwork : public race_test_support::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        NetworkGameLink_Install(&network);
    }
    void TearDown() override {
        NetworkGameLink_Remove(&network);
        GameSetup_WriteBool(SettingKeys::in_network_session(), false);
        RaceFixture::TearDown();
    }
    FakeNetwork network;
};

TEST_F(RaceNetwork, OnlyARaceInASessionAttachesAndItsEndDetachesIt) {
    for (const bool session : {false, true}) {
        SCOPED_TRACE(session);
        GameSetup_WriteBool(SettingKeys::in_network_session(), session);
        {
            CGameRace race(true);
            race.RunPhaseLogic();
            ASSERT_EQ(race.GetRaceState(), RaceState_SetupOnce);
            EXPECT_EQ(network.race, session ? static_cast<INetworkRace*>(&race) : nullptr);
            EXPECT_EQ(race.IsNetworked(), session);
            EXPECT_EQ(qv_Physics_GetStepContext().poolBoundLimit, session ? 150 : 100000) << "pooled bodies woken per step";
        }
        EXPECT_EQ(network.race, nullptr) << "no network game keeps a race that is gone";
        EXPECT_EQ(qv_Physics_GetStepContext().poolBoundLimit, 100000) << "the limit is given back";
    }
    // A network game that goes first is never reached again through the race.
    const INetworkRace* attached = nullptr;
    {
        CGameRace race(true);
        attached = &race;
        race.RunPhaseLogic();
        ASSERT_TRUE(race.IsNetworked());
        NetworkGameLink_Remove(&network);
        EXPECT_FALSE(race.IsNetworked());
        EXPECT_EQ(race.GetNetworkGame(), nullptr);
    }
    EXPECT_EQ(network.race, attached) << "the race's end leaves the gone network game alone";
    NetworkGameLink_Install(&network);
}

// What the cars ask of a networked race: the session's clock once two players or more count, whether this
// machine is a client that sends its recoveries to the host, and the falling tables of the network
// difficulty. Outside a session the cars keep their own clocks and recover themselves.
TEST_F(RaceNetwork, TheCarsReadTheSessionsClockAndRoleThroughTheRace) {
    network.networkTime = 123456;
    struct Case {
        bool session;
        bool host;
        int countedPlayers;
        bool sharedClock;
        bool client;
    };
    const Case cases[] = {
        {true, true, 2, true, false}, {true, false, 3, true, true}, {true, false, 1, false, true},
        {false, false, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.session) + std::to_string(c.host) + std::to_string(c.countedPlayers));
        GameSetup_WriteBool(SettingKeys::in_network_session(), c.session);
        network.host = c.host;
        network.countedPlayers = c.countedPlayers;
        CGameRace race(true);
        race.RunPhaseLogic();
        const IVehicleRace& face = race;
        std::int32_t clock = -1;
        EXPECT_EQ(face.GetSharedClockMs(&clock), c.sharedClock);
        EXPECT_EQ(clock, c.sharedClock ? 123456 : -1) << "untouched without a shared clock";
        EXPECT_EQ(face.IsNetworkClient(), c.client);
        EXPECT_EQ(face.GetFallingTableKey(), c.session ? 2 : 0) << "a session races at the network difficulty";
    }
}

// A race in a session puts the replay into network mode (recording mode 2) and then leaves the recording to
// the session: quitting does not pause it, the run's clean-up does not suspend it, and the replay is not
// offered. The next race outside a session takes the mode away again.
TEST_F(RaceNetwork, InASessionTheReplayRecordsWhateverTheRaceDoesAndIsNotOffered) {
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(0x4000, 100000), 0);
    qv_AR_RecordSwitchOn();
    CActionReplayControl::Settings settings;
    settings.bufferMB = 1;
    std::unique_ptr<CActionReplayControl> control =
        CActionReplayControl::Create(settings, std::make_unique<IdleReplayInput>(), 8192);
    CameraServices services = qv_Cameras_GetServices();
    services.actionReplay = control.get();
    qv_Cameras_SetServices(services);
    const struct {
        bool session;
        int stateAtAttach;  // from suspended (3)
        int stateAfterQuit; // from recording (4)
    } cases[] = {{true, 2, 4}, {false, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        GameSetup_WriteBool(SettingKeys::in_network_session(), c.session);
        control->SuspendRecording();
        {
            CGameRace race(true);
            race.RunPhaseLogic();
            EXPECT_EQ(control->IsInNetworkMode(), c.session);
            EXPECT_EQ(qv_AR_GetState(), c.stateAtAttach);
            EXPECT_EQ(race.IsActionReplayAvailable(), !c.session);
            ASSERT_TRUE(RunUntil(race, c.session ? RaceState_NetworkError : RaceState_InProgress));
            control->ResumeRecording();
            network.inSession = c.session;
            race.RequestQuit();
            for (int frame = 0; frame < 5; ++frame) RaceFrame(race);
            EXPECT_EQ(qv_AR_GetState(), c.stateAfterQuit) << "phase " << race.GetRaceState();
            race.AsyncCleanupRestart();
            EXPECT_EQ(qv_AR_GetState(), c.stateAfterQuit) << "the run's clean-up";
            network.inSession = false;
            race.WaitForJobs();
        }
    }
    services.actionReplay = nullptr;
    qv_Cameras_SetServices(services);
    control->Shutdown();
    control.reset();
    qv_AR_RecordSwitchOff();
}

// While a race is attached the physics' frame brings the human streams up to the frame's time plus the
// controls lag (this machine's stream records that many steps ahead), goes back to the earliest frame
// whose input changed after its step, and a rewind forgets the event regions from the rewound time on. A
// race that is gone leaves the slots empty.
TEST_F(RaceNetwork, AnAttachedRaceBringsTheStreamsUpToTheControlsLagAndRewindsTheirEvents) {
    using namespace qv_human_input_test;
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    qvNetMember self;
    QV::NetworkPlayer local;
    local.flags = kQvPlayerLocal;
    local.owner = &self;
    TestInput input;
    input.StartHistory(1000);
    input.current = MakeRecord(4);
    input.CaptureControls(1000);
    qvNetInputSync* sync = qv_NetInputSync_Get();
    qv_NetInputSync_SetEntry(sync, &input, 1, &local);
    qv_Net_SetOption(13, 2);
    const qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    {
        CGameRace race(true);
        race.RunPhaseLogic();
        ASSERT_TRUE(race.IsNetworked());
        ASSERT_TRUE(net.bringInputsUpTo && net.controlsLag && net.dropInputTimesFrom && net.oldestChangedStep);
        EXPECT_EQ(net.controlsLag(), 2);
        // The frames whose input changed after their step: the steps back to the earliest, taken once.
        qv_Time_SetMechanicsMs(1200);
        qv_NetSync_MarkFixTime(1080);
        qv_NetSync_MarkFixTime(1120);
        EXPECT_EQ(net.oldestChangedStep(), 3);
        EXPECT_EQ(net.oldestChangedStep(), 0);
        net.bringInputsUpTo(1040 + 40 * net.controlsLag());
        EXPECT_EQ(input.GetLatestTime(), 1120) << "recorded two steps ahead, the gap filled";

        qv_NetInputSync_AddEvent(sync, 1040, qvNetEventSphere{});
        qv_NetInputSync_AddEvent(sync, 1080, qvNetEventSphere{});
        qv_NetInputSync_AddEvent(sync, 1120, qvNetEventSphere{});
        net.dropInputTimesFrom(1080);
        ASSERT_EQ(sync->events.size(), 1u);
        EXPECT_EQ(sync->events.begin()->first, 1040);
    }
    EXPECT_FALSE(net.bringInputsUpTo || net.controlsLag || net.dropInputTimesFrom || net.oldestChangedStep);
    qv_Net_SetOption(13, 0);
    qv_NetInputSync_Remove(sync, &input);
}

// While a race is attached the physics' frame asks the input streams' check whether to wait this frame
// (the physics then runs no step). A client waits while a stream its player decides lags more than a
// second and goes on once the stream's frames arrive; a host decides a member's input 500 ms behind, but
// waits for it while a host migration runs. The answer is kept for the out-of-step display; a race that
// is gone leaves the slots empty.
TEST_F(RaceNetwork, AnAttachedRaceHoldsTheFrameForInputsTooFarBehind) {
    using namespace qv_human_input_test;
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    qvNetMember self;
    QV::NetworkPlayer local;
    local.flags = kQvPlayerLocal;
    local.owner = &self;
    qvNetMember other;
    other.id = 1;
    QV::NetworkPlayer member;
    member.owner = &other;
    TestInput input;
    input.StartHistory(1000);
    input.ExtendTo(1040);
    ASSERT_EQ(input.GetLatestTime(), 1000);
    qvNetInputSync* sync = qv_NetInputSync_Get();
    qv_NetInputSync_SetEntry(sync, &input, 1, &member);
    const qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    {
        CGameRace race(true);
        race.RunPhaseLogic();
        ASSERT_TRUE(race.IsNetworked());
        ASSERT_TRUE(net.migrating && net.inputsHeld);

        // A client: the member left before the session, so this machine's player decides its stream.
        ASSERT_FALSE(qv_DataDist_IsHost());
        qv_NetInputSync_OnPlayerLeft(sync, &member, false, &local);
        EXPECT_FALSE(net.inputsHeld(2000, false)) << "a second behind is not too far";
        EXPECT_TRUE(net.inputsHeld(2040, false));
        EXPECT_TRUE(sync->resync) << "kept for the out-of-step display";
        input.ExtendTo(1120);
        ASSERT_EQ(input.GetLatestTime(), 1080);
        EXPECT_FALSE(net.inputsHeld(2040, false)) << "its frames arrived";

        // A host, the member's stream 600 ms behind.
        qv_NetInputSync_SetEntry(sync, &input, 1, &member);
        qv_DataDist_State().options |= kQvNetOptionHost;
        EXPECT_FALSE(net.migrating());
        const struct {
            int migrationState;
            std::int32_t now;
            bool held;
        } cases[] = {{kQvMigrationNone, 1680, false},
                     {kQvMigrationMigrating, 1480, false},
                     {kQvMigrationMigrating, 1680, true},
                     {kQvMigrationSuccessful, 1680, false}};
        for (const auto& c : cases) {
            qv_Migration_SetState(c.migrationState);
            EXPECT_EQ(net.inputsHeld(c.now, net.migrating()), c.held) << c.migrationState << " at " << c.now;
        }
        qv_Migration_SetState(kQvMigrationNone);
        qv_DataDist_State().options &= ~kQvNetOptionHost;
    }
    EXPECT_FALSE(net.migrating || net.inputsHeld);
    qv_NetInputSync_Remove(sync, &input);
}

TEST_F(RaceNetwork, ChecksumMismatchesReachTheNetworkGame) {
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    CGameRace race(true);
    // Without a session the synchronisation step ends in the network error: the set-up is done.
    ASSERT_TRUE(RunUntil(race, RaceState_NetworkError));
    ASSERT_NE(race.GetAccessoryChecksum(), nullptr);
    ASSERT_NE(race.GetPowerupChecksum(), nullptr);
    Frame(1000);
    // Stamped on the race's game clock, the mechanics clock that fixes and host events also use.
    qv_Physics_SetMechanicsTime(5000);
    race.GetPowerupChecksum()->ReportMismatch(1, 40);
    EXPECT_EQ(network.mismatchMs, 5000);
}

TEST_F(RaceNetwork, ARecoveryStartsOnceRunsInTheFramesAndIsForgottenWhenDone) {
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_NetworkError));
    const int before = CNetworkDesyncRecovery::GetRecoveryCount();
    EXPECT_TRUE(race.TriggerDesyncRecovery());
    EXPECT_FALSE(race.TriggerDesyncRecovery()) << "one recovery at a time";
    EXPECT_TRUE(Logged("TriggerDesyncRecovery"));
    EXPECT_TRUE(race.IsDesyncRecoveryInProgress() || race.GetDesyncRecovery());
    network.begin = qv_Time_GetMechanicsMs();
    qv_DynEvents_ClearBuffers();
    for (int frame = 0; frame < 200 && race.GetDesyncRecovery(); ++frame) {
        // Something of the recovering world keeps asking for a rewind: the end of the recovery drops it.
        qv_DynNetStates_LowerResimTime(qv_Time_GetMechanicsMs() - 40);
        RaceFrame(race);
    }
    EXPECT_EQ(race.GetDesyncRecovery(), nullptr) << "the recovery finished";
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), kQvNoResimTime);
    // The restarted world hands the permanent powerups out again through one local event.
    const int awards = qv_DynEvents_LocalBuffer().RemoveRange(INT32_MIN, INT32_MAX, [](const qvTimedEvent& event) {
        return event.type == 0 && dynamic_cast<CAwardPermanentPowerupsToAllPlayer*>(event.player) != nullptr;
    });
    EXPECT_EQ(awards, 1);
    EXPECT_TRUE(Logged("Done Resync"));
    EXPECT_EQ(CNetworkDesyncRecovery::GetRecoveryCount(), before + 1);
    EXPECT_FALSE(race.IsDesyncRecoveryInProgress());
    EXPECT_EQ(network.resumeSent.size(), 1u) << "the host resumed the session";
    EXPECT_TRUE(race.TriggerDesyncRecovery()) << "a later recovery may start again";
}

// The rules' events that the script has not read yet were raised by the world the recovery rebuilds: the
// recovery's first step drops them, before any step of the rebuilt world.
TEST_F(RaceNetwork, ARecoveryDropsTheRulesUnreadEvents) {
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_NetworkError));
    CGameRules* rules = race.GetRules();
    ASSERT_NE(rules, nullptr);
    ASSERT_TRUE(race.TriggerDesyncRecovery());
    network.begin = qv_Time_GetMechanicsMs();
    ASSERT_NE(GameEvents_Push(kGameEvent_PlayerWasted), nullptr);
    ASSERT_NE(GameEvents_Push(kGameEvent_Checkpoint), nullptr);
    EXPECT_EQ(rules->GetPendingEventCount(), 2u);
    race.PollDesyncRecovery();
    EXPECT_EQ(rules->GetPendingEventCount(), 0u);
    EXPECT_EQ(rules->NextEvent(), nullptr);
}

// Nothing is drawn while a recovery puts the world back; the restarted world draws through the first view.
// (A fresh run of the program: the display opens once per process, and the frames need the job workers.)
TEST_F(RaceNetwork, ARecoveryStopsBothViewsAndTheRestartedWorldDrawsTheFirst) {
    qv_test::RunInFreshProcess([this] {
        CConfig config;
        const std::unique_ptr<CGraphics> graphics = graphics_test::OpenHeadlessGraphics(config, 640, 360);
        application.graphics = graphics.get();
        GameSetup_WriteBool(SettingKeys::in_network_session(), true);
        {
            CGameRace race(true);
            QV_CHILD_CHECK(RunUntil(race, RaceState_NetworkError));
            graphics->StartViewRendering(0);
            graphics->StartViewRendering(1);
            QV_CHILD_CHECK(race.TriggerDesyncRecovery());
            network.begin = qv_Time_GetMechanicsMs();
            RaceFrame(race);
            QV_CHILD_CHECK(!graphics->GetView(0)->IsRenderedEachFrame() && !graphics->GetView(1)->IsRenderedEachFrame());
            for (int frame = 0; frame < 200 && race.GetDesyncRecovery(); ++frame) RaceFrame(race);
            QV_CHILD_CHECK(race.GetDesyncRecovery() == nullptr) << "the recovery finished";
            QV_CHILD_CHECK(graphics->GetView(0)->IsRenderedEachFrame());
            QV_CHILD_CHECK(!graphics->GetView(1)->IsRenderedEachFrame());
        }
        GameSetup_WriteBool(SettingKeys::in_network_session(), false);
        application.graphics = nullptr;
    });
}

TEST_F(RaceNetwork, QuittingLeavesTheSessionAndWaitsForItToGo) {
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_NetworkError));
    network.inSession = true;
    race.RequestQuit();
    ASSERT_TRUE(RunUntil(race, RaceState_Quitting));
    for (int frame = 0; frame < 20; ++frame) RaceFrame(race);
    EXPECT_EQ(race.GetRaceState(), RaceState_Quitting) << "held while the session is there";
    EXPECT_EQ(network.leaves, 1);
    network.inSession = false;
    RaceFrame(race);
    EXPECT_NE(race.GetRaceState(), RaceState_Quitting) << "the session is gone: the race goes on leaving";
}

TEST_F(RaceNetwork, TooFewPlayersInARunningGameLeaveTheSession) {
    const struct {
        bool inGame;
        int members;
        bool leaves;
    } cases[] = {{true, 1, true}, {true, 0, true}, {true, 2, false}, {false, 1, false}};
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    CGameRace race(true);
    race.RunPhaseLogic();
    ASSERT_TRUE(race.IsNetworked());
    for (const auto& c : cases) {
        network.leaves = 0;
        network.inGame = c.inGame;
        network.activeMembers = c.members;
        race.AbortIfTooFewPlayers();
        EXPECT_EQ(network.leaves, c.leaves ? 1 : 0) << c.inGame << " " << c.members;
    }
    EXPECT_TRUE(Logged("Too few players - abort"));
}

TEST_F(RaceNetwork, ANetworkRacesEndIsTheSessionHostsPeriodEnd) {
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_NetworkError));
    race.EndRace();
    EXPECT_EQ(network.periodEnds, 1);
    EXPECT_EQ(race.GetRaceState(), RaceState_NetworkError) << "the race follows the period's end, not its own call";
    EXPECT_TRUE(Logged("EndRace"));
}

// A network player that leaves takes its record away: every race player that pointed at it forgets it, the
// others keep theirs.
TEST_F(RaceNetwork, ALeavingNetworkPlayerIsForgottenByItsRacePlayer) {
    int records[2] = {};
    for (std::uint32_t id = 0; id < 2; ++id) {
        NetworkRacePlayer entry;
        entry.record = &records[id];
        entry.id = id;
        entry.local = id == 0;
        entry.name = id == 0 ? "Ann" : "Bo";
        entry.vehicle = "van";
        network.racePlayers.push_back(entry);
    }
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    CGameRace race(true);
    race.RunPhaseLogic();
    race.GetPlayerManager()->CreatePlayers();
    const auto& players = race.GetPlayerManager()->GetAllPlayers();
    ASSERT_EQ(players.size(), 2u);
    const auto holds = [&](const void* record) {
        return std::count_if(players.begin(), players.end(), [&](CGamePlayer* p) { return p->GetNetworkPlayer() == record; });
    };
    ASSERT_EQ(holds(&records[1]), 1);
    race.DetachNetworkPlayer(&records[1]);
    EXPECT_EQ(holds(&records[1]), 0);
    EXPECT_EQ(holds(&records[0]), 1) << "the staying player keeps its record";
    race.DetachNetworkPlayer(nullptr);
    EXPECT_EQ(holds(&records[0]), 1);
}

}  // namespace
