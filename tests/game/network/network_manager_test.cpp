// The game's network manager on the message layer's provider double and the hand clock: its start-up
// settings, message types, the desynchronisation watch, the recovery messages' checks, the diagnostics
// switches, the players and the session log.
#include "../../engine/network/net_layer_fixture.h"
#include "../core/current_race_double.h"
#include "../../engine/netsync/human_input_fixture.h"

#include "../core/core_test_support.h"
#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/netsync/qv_NetControls.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "engine/services/qv_PlatformService.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/network/INetworkRace.h"
#include "game/core/settings/GameSetupData.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/hud/ticker/CLuaTickerManager.h"
#include "game/network/CNetworkGame.h"
#include "game/players/CGamePlayer.h"
#include "platform/win32/qvWin_SystemInfo.h"
#include "tests/support/child_process.h"

#include <algorithm>

namespace qv_net_test {
namespace {

// Puts itself up as the application for its lifetime, so the session log lines the network manager
// writes land in `lines`. The tests read them by position, from the back or by prefix, so a new
// log line in the manager can shift what they find.
class LogApplication : public IGameApplication {
public:
    LogApplication() { IGameApplication::SetInstance(this); }
    // Clears the instance instead of restoring an earlier one. A test that puts another
    // application over this one ends with none, and has to set this one again if later code still
    // needs it.
    ~LogApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char* text, bool, bool) override { lines.emplace_back(text); }
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    std::vector<std::string> lines;
};

// Records what the manager asks of the race. Nothing here changes state by itself: `recovering` is
// raised and lowered by the test, and `recoveries` counts only the requests that were accepted.
struct RaceDouble : INetworkRace {
    void GamePeriodStarted(std::int32_t ms) override { started.push_back(ms); }
    void GamePeriodFinished(const void*, std::uint32_t) override {}
    void ReportNetworkError() override {}
    void ScheduleDroppedPlayerEvents() override {}
    bool SetPeerFlag() override { return true; }
    bool TriggerDesyncRecovery() override {
        if (recovering) return false;
        ++recoveries;
        return true;
    }
    // `dataReceived` counts these calls: the manager answers the race's own large data by having
    // the rules marked.
    void MarkRulesForResend() override { ++dataReceived; }
    void DetachNetworkPlayer(const void*) override {}
    // Keeps only the id and the size, so the record stays valid after the manager has freed its
    // copy of the state.
    void ApplyVehicleState(std::int32_t id, const void*, std::uint32_t size) override { applied.emplace_back(id, size); }
    void PlayGameEvent(std::uint8_t type, const void* data, std::uint32_t size) override {
        events.push_back(type);
        // A missing or empty body is kept as -1, which tells it from a body whose first byte is 0.
        firstBytes.push_back(data && size > 0 ? static_cast<const std::uint8_t*>(data)[0] : -1);
    }
    void AbortRace(std::int32_t) override {}
    int GetPlayerCountForLog() const override { return playerCount; }
    // With 5 the migration's log line ends in ",5"; with -1 it carries no race count.
    int playerCount = -1;
    std::vector<std::int32_t> started;
    std::vector<std::pair<std::int32_t, std::uint32_t>> applied;
    std::vector<int> events;
    std::vector<int> firstBytes;
    int recoveries = 0;
    bool recovering = false;  // a recovery runs: the race refuses another
    int dataReceived = 0;
};

CZorvPropertyIndex KeyOf(const char* name) { return qv_String_Crc32OrZero(name); }

// Each test gets its own manager, race double and global property set. The provider, the clocks
// and the input streams are shared by the process, so whatever a test puts there has to be taken
// out again before it ends.
class NetworkManagerTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        // The global set is in place before the manager is made and is withdrawn in TearDown only
        // after the manager is gone, so the manager never lives without one.
        qv_Properties_SetGlobal(&global);
        game = std::make_unique<CNetworkGame>();
        ASSERT_EQ(game->Initialise(), 0);
        // Null means no scripting host. The test of the menus hands over a real one later.
        game->RegisterScripting(nullptr);
        game->SetNetworkRace(&race);
        // The race's game clock, on which fixes and mismatches are stamped, well clear of 0.
        qv_Time_SetMechanicsMs(20000);
    }
    // The manager goes first, while the clock, the provider and the global properties it works
    // with are still there.
    void TearDown() override {
        game.reset();
        qv_Time_ResetMechanicsState();
        UninstallLocalNetworkProvider();
        qv_Properties_SetGlobal(nullptr);
        NetLayerTest::TearDown();
    }
    bool Bool(const char* name) const {
        // A property nobody has created reads as false, so a false expectation holds for an absent
        // property as well as for one that is off.
        const CZorvProperty* p = global.findProperty(KeyOf(name));
        return p && p->getBool();
    }
    // Hosting on the double with a remote member 3, inside a running game period.
    qvNetMember* HostAndRunGame() {
        qvNetMember* self = HostWithLocal();
        qvNetMember* other = AddRemote(3);
        std::uint8_t body[8] = {};
        qvNetDelivery d;
        // The start of the period is handed in as this machine's own loop-back message with an
        // 8-byte body of zeros.
        d.mode = kQvNetAddrLoopback;
        d.header = body;
        d.size = 8;
        game->OnGamePeriodStarted(&d);
        (void)self;
        return other;
    }
    // Moves the hand clock and the race's game clock by the same amount before the update, so the
    // manager sees both at the new time. The update takes seconds: Frame(100) passes 0.1.
    void Frame(int ms) {
        HandClock::Advance(ms);
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + ms);
        game->Update(static_cast<float>(ms) / 1000.0f);
    }
    // Builds a fix as it comes over the wire: the index in byte 0, the time in bytes 1 to 4 with
    // the low byte first, then zeros as the damage. A time of 20500 (0x5014) gives 14 50 00 00.
    // The default 8 bytes leave 3 for the damage; a smaller size cuts the body off, so 4 bytes end
    // inside the time.
    int Fix(qvNetMember* from, std::int32_t time, std::uint8_t index = 1, int size = 8) {
        std::vector<std::uint8_t> body(static_cast<std::size_t>(size), 0);
        if (size >= 1) body[0] = index;
        for (int i = 0; i < 4 && 1 + i < size; ++i) body[static_cast<std::size_t>(1 + i)] = static_cast<std::uint8_t>(time >> (8 * i));
        return game->OnVehicleFix(body.data(), from, size, 3);
    }

    // Made before the manager and destroyed after it, so lines written at either end of the
    // manager's life still find an application.
    LogApplication app;
    CZorvProperties global;
    RaceDouble race;
    std::unique_ptr<CNetworkGame> game;
};

TEST_F(NetworkManagerTest, StartUpSettingsTheLayerKeeps) {
    // The manager and the data distribution layer are held to the same literal, so changing the
    // word on one side alone fails here.
    EXPECT_EQ(CNetworkGame_GuardWord(), 0x511D1BC5u);
    EXPECT_EQ(qv_DataDist_GetGuardWord(), 0x511D1BC5u);
    EXPECT_EQ(qv_DataDist_GetRelayTopology(), 1);
    EXPECT_EQ(qv_Net_GetOption(22), 0);
    EXPECT_TRUE(qv_LocalNet_IsInstalled()) << "without a platform service the local network is the provider";
    // Starts with an entry, so that the empty list afterwards proves it was cleared and not merely
    // left alone.
    std::vector<std::string> filters{"stale"};
    game->PrepareEnumeration(filters);
    EXPECT_TRUE(filters.empty());
    // The frozen keys hold back loading changes once frozen.
    game->SetLoadingPropertiesFrozen(true);
    for (const char* key : {"vehicle", "paint_job", "wheel_set", "level", "race", "game_type"})
        EXPECT_TRUE(game->IsPropertyBlocked(KeyOf(key))) << key;
    // Shows that freezing works by key and does not block every property.
    EXPECT_FALSE(game->IsPropertyBlocked(KeyOf("colour")));
    // The game's classes stand in for the engine's.
    QV::NetworkSession* session = QV::CreateSessionManager()->CreateSession();
    // The factory returns the base type, so only the cast can show that the game's class was made.
    EXPECT_NE(dynamic_cast<CNetworkSession*>(session), nullptr);
    session->Release();
}

TEST_F(NetworkManagerTest, TheFourMessageTypesFollowInTheirOrder) {
    const int first = game->GetMessageNumber(0);
    ASSERT_GE(first, 0);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(game->GetMessageNumber(i), first + i);
    // Three of the four types share one name, so the name cannot tell them apart. Only the number
    // does, which is why their order and their unbroken run matter.
    const char* names[] = {"StartLoading", "DesyncRecover", "DesyncRecover", "DesyncRecover"};
    for (int i = 0; i < 4; ++i) {
        const qvNetMessageTypeDesc* t = qv_NetMessage_GetTypeByNumber(first + i);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, names[i]);
        EXPECT_EQ(t->flags & kQvNetTypeGuaranteed, kQvNetTypeGuaranteed);
    }
    EXPECT_GT(first, Number("DynSyncAddLostTime")) << "after the engine's types";
    EXPECT_GT(first, Number("NetworkProperties"));
    game->RegisterScripting(nullptr);
    EXPECT_EQ(game->GetMessageNumber(0), first) << "a second registration makes nothing new";
}

// The menus are told of the changes to the game's own networked set once they are its scripting host, and
// a host given up hears of it no more.
TEST_F(NetworkManagerTest, TheMenusFollowTheGamesOwnSet) {
    {
        // The application and the menus live in this block only. Their end leaves the test without
        // an application, so the fixture's own is set again after it.
        core_test::TestApplication application;
        CGameUI ui;
        core_test::StartMenus(ui, application);
        CZorvProperties& own = game->GetProperties()->GetProperties();
        const CZorvPropertyIndex ready = KeyOf("host_ready");

        // The writes to this property go true, false, true: from the second on, each puts the
        // opposite of the value before and so is a real change.
        own.getProperty(ready)->setBool(true);
        ui.PostUpdate();
        EXPECT_TRUE(own.anyChanged()) << "no host yet: nobody took the change";
        // Takes the change by hand, since no host did, so the next part starts from an unchanged
        // set.
        own.latchChanged();
        own.clearNotified();

        game->RegisterScripting(ui.GetWrapper());
        own.getProperty(ready)->setBool(false);
        // Checked before the pass as well, so that the unchanged set after it can only be the work
        // of the pass.
        EXPECT_TRUE(own.anyChanged());
        ui.PostUpdate();
        EXPECT_FALSE(own.anyChanged()) << "the menus' pass took the change";

        game->RegisterScripting(nullptr);
        own.getProperty(ready)->setBool(true);
        ui.PostUpdate();
        EXPECT_TRUE(own.anyChanged()) << "a host given up no longer reads the set";
    }
    IGameApplication::SetInstance(&app);  // the menus' application went with them
}

TEST_F(NetworkManagerTest, TheOutOfSyncIndicatorFollowsRecentFixesAndMismatches) {
    qvNetMember* other = HostAndRunGame();
    // A fix or a mismatch keeps the indicator up for about two seconds. At a game time of 20000 a
    // fix at 18100 shows it and one at 17900 does not. A recent mismatch is enough alone, even
    // beside a fix that is too old.
    const struct {
        int fixAgoMs;       // 0: no fix
        int mismatchAgoMs;  // 0: none
        bool shown;
    } cases[] = {{1900, 0, true}, {2100, 0, false}, {2100, 1500, true}, {0, 2100, false}, {0, 0, false}};
    game->Update(0);  // in sync now
    for (const auto& c : cases) {
        const std::int32_t now = CNetworkGame::GameTimeMs();
        // A 0 in the table means no event, not an event just now: it is stored as time 0, which
        // the manager takes as none.
        game->SetLatestVehicleFixTime(c.fixAgoMs ? now - c.fixAgoMs : 0);
        game->SetLastChecksumMismatchTime(c.mismatchAgoMs ? now - c.mismatchAgoMs : 0);
        game->Update(0);
        EXPECT_EQ(Bool("game_out_of_sync"), c.shown) << c.fixAgoMs << " " << c.mismatchAgoMs;
    }
    // The switch is static and outlives this test's manager. It is put back at the end, or the
    // tests after this one would never see the icon.
    CNetworkGame::SetDesyncIconEnabled(false);
    game->SetLatestVehicleFixTime(CNetworkGame::GameTimeMs() - 100);
    game->Update(0);
    EXPECT_FALSE(Bool("game_out_of_sync")) << "the icon switched off";
    CNetworkGame::SetDesyncIconEnabled(true);
    (void)other;
}

// The input streams' own check runs with the race's physics frame, which it holds: a host that has heard
// nobody for over a second shows the game out of step until a member speaks again.
TEST_F(NetworkManagerTest, TheInputStreamsCheckShowsAHostCutOffFromItsMembersOutOfStep) {
    qvNetMember* other = HostAndRunGame();
    qv_human_input_test::TestInput input;
    // Ties the stream to the remote member, whose silence is what the check looks at.
    QV::NetworkPlayer owner;
    owner.owner = other;
    qvNetInputSync* sync = qv_NetInputSync_Get();
    qv_NetInputSync_SetEntry(sync, &input, 1, &owner);
    // Exactly 1000 ms of silence is still in step and 1500 is not. The last row shows that the
    // state falls back as soon as the member is heard again.
    const struct {
        std::int32_t silentMs;
        bool shown;
    } cases[] = {{0, false}, {1000, false}, {1500, true}, {200, false}};
    for (const auto& c : cases) {
        other->silenceMs = c.silentMs;
        // The check is a separate call that the manager does not make for itself: its update only
        // takes over the last result. Both are looked at, first the check's own answer and then
        // what the manager and the property show.
        EXPECT_EQ(qv_NetSync_CheckDesync(qv_Time_GetMechanicsMs(), false), c.shown) << c.silentMs;
        game->Update(0);
        EXPECT_EQ(game->AreInputsOutOfStep(), c.shown) << c.silentMs;
        EXPECT_EQ(Bool("game_out_of_sync"), c.shown) << c.silentMs;
    }
    // The stream is on this test's stack while the sync object is shared, so it has to come out
    // before the test ends. With no stream left, the 1500 ms of silence below would otherwise have
    // raised the indicator.
    qv_NetInputSync_Remove(sync, &input);
    other->silenceMs = 1500;
    qv_NetSync_CheckDesync(qv_Time_GetMechanicsMs(), false);
    game->Update(0);
    EXPECT_FALSE(Bool("game_out_of_sync")) << "no streams: nothing to check";
}

TEST_F(NetworkManagerTest, ContinuousFixesMakeOnlyTheHostRecoverOnce) {
    qvNetMember* other = HostAndRunGame();
    game->Update(0);  // in sync now
    int recoveredAt = -1;
    // Each fix is 100 ms old when the update sees it, well within the two seconds, so the game
    // never counts as in sync. After 10 s of that the recovery starts, near step 100. The
    // remaining 2 s are too short for a second one, because the start of the recovery begins the
    // count again.
    for (int step = 1; step <= 120; ++step) {  // 12 s of fixes every 100 ms
        const int before = race.recoveries;
        ASSERT_EQ(Fix(other, CNetworkGame::GameTimeMs()), 0);
        Frame(100);
        if (race.recoveries != before && recoveredAt < 0) {
            recoveredAt = step;
            EXPECT_FALSE(Bool("game_out_of_sync")) << "cleared as the recovery starts";
        }
    }
    EXPECT_EQ(race.recoveries, 1);
    EXPECT_EQ(std::count_if(app.lines.begin(), app.lines.end(),
                            [](const std::string& l) { return l.rfind("Resync reason ", 0) == 0; }),
              1)
        << "the recovery's start is described in the session log";
    EXPECT_GE(recoveredAt, 100);
    // The two spare steps allow for the frame in which the limit is met.
    EXPECT_LE(recoveredAt, 102);
    // The recovery's start also counts as the last moment in sync. Were the old moment kept, the
    // limit would still be exceeded and each following frame would ask for another recovery.
    EXPECT_EQ(game->GetRecoveryStartTime(), game->GetLastInSyncTime());

    // A client never recovers.
    qv_DataDist_Leave();
    // Ends the hosted session and joins another on a fresh transport, which leaves this machine an
    // ordinary member under the same manager.
    qv_DataDist_Close();
    const qvSessionProvider provider = ProviderDouble::Record();
    ASSERT_EQ(qv_DataDist_AttachTransport(&provider), 0);
    qv_DataDist_Join(nullptr);
    ASSERT_FALSE(qv_DataDist_IsHost());
    race.recoveries = 0;
    // 15 s, longer than the 10 s after which the host recovered, so the count of 0 is not just a
    // matter of too short a run.
    for (int step = 0; step < 150; ++step) {
        Frame(100);
        // The stamp is set after the frame's own update, so a second update at the same clock lets
        // the manager see a fix of this very moment.
        game->SetLatestVehicleFixTime(CNetworkGame::GameTimeMs());
        game->Update(0);
    }
    EXPECT_EQ(race.recoveries, 0);
}

TEST_F(NetworkManagerTest, RecoveryMessagesAreTakenOnlyFromTheHost) {
    // A member of a session whose host is at peer 4.
    qvNetMember* host = JoinAsMember(4);
    qvNetMember* other = AddRemote(3);
    // Bytes 0 to 3 are the command, 0 to begin and 1 to resume. Bytes 4 to 7 are the time with the
    // low byte first: 10 27 is 0x2710, which is 10000.
    std::uint8_t control[8] = {0, 0, 0, 0, 0x10, 0x27, 0, 0};  // begin at 10000
    EXPECT_EQ(game->OnRecoverControl(control, other, 8, 1), 0);
    EXPECT_EQ(race.recoveries, 0) << "not from the host";
    game->OnRecoverControl(control, host, 8, 1);
    EXPECT_EQ(race.recoveries, 1);
    EXPECT_EQ(game->GetRecoveryStartTime(), 10000);
    game->OnRecoverControl(control, host, 7, 1);
    EXPECT_EQ(race.recoveries, 1) << "a short body is not read";
    // The double does not raise this itself when a recovery begins, so the running recovery is set
    // by hand.
    race.recovering = true;
    std::uint8_t again[8] = {0, 0, 0, 0, 0x20, 0x4E, 0, 0};  // begin at 20000
    game->OnRecoverControl(again, host, 8, 1);
    EXPECT_EQ(game->GetRecoveryStartTime(), 10000) << "a begin during a recovery leaves the running one alone";
    race.recovering = false;
    control[0] = 1;  // resume
    // The fix time and the early resimulation request below give the resume something to wipe out;
    // untouched values would prove nothing.
    game->SetLatestVehicleFixTime(5);
    qv_DynNetStates_ResetSync();
    qv_DynNetStates_LowerResimTime(400);
    // A stream of the recovering game, waiting for a reply, is bridged to the resume and asks afresh.
    qv_human_input_test::TestInput stream;
    stream.StartHistory(9000);
    stream.CaptureControls(9000);
    qvNetInputSync* sync = qv_NetInputSync_Get();
    qv_NetInputSync_SetEntry(sync, &stream, 9, nullptr);
    // Marks the stream as having sent and not yet heard back. After the resume the mark must be
    // gone, or the stream would go on waiting for a reply that belongs to the time before the
    // recovery.
    sync->entries[9].sent = true;
    game->OnRecoverControl(control, host, 8, 1);
    // The stream's history ended at 9000, so a latest time of at least 9960 means the gap up to
    // the resume was filled.
    EXPECT_GE(stream.GetLatestTime(), 10000 - 40);
    EXPECT_FALSE(sync->entries[9].sent);
    qv_NetInputSync_Remove(sync, &stream);
    EXPECT_EQ(game->GetResumeTime(), 10000);
    EXPECT_EQ(game->GetLatestVehicleFixTime(), 0);
    EXPECT_EQ(qv_DynNetStates_PeerMismatchMask(), 0u);
    // Asks for 400 once more after the resume. The request is held at the resume time, so old
    // steps cannot come back through a late call.
    qv_DynNetStates_LowerResimTime(400);
    EXPECT_GE(qv_DynNetStates_EarliestResimTime(), 10000) << "nothing before the resume is simulated again";
    qv_DynNetStates_ResetSync();

    // The first four bytes are the vehicle's id, low byte first, and the rest is its state. These
    // five bytes are vehicle 7 with one byte of state; at a size of 4 no state would be left.
    const std::uint8_t state[5] = {7, 0, 0, 0, 0xAB};
    game->OnRecoverVehicleState(state, other, 5, 2);
    EXPECT_EQ(game->GetReceivedVehicleStateCount(), 0u) << "not from the host";
    game->OnRecoverVehicleState(state, host, 4, 2);
    EXPECT_EQ(game->GetReceivedVehicleStateCount(), 0u) << "4 bytes: corrupt";
    game->OnRecoverVehicleState(state, host, 5, 2);
    ASSERT_EQ(game->GetReceivedVehicleStateCount(), 1u);
    game->ApplyReceivedVehicleStates();
    // Received states wait in the manager until they are applied in one go, which also empties the
    // list.
    ASSERT_EQ(race.applied.size(), 1u);
    EXPECT_EQ(race.applied[0], (std::pair<std::int32_t, std::uint32_t>(7, 1u)));
    EXPECT_EQ(game->GetReceivedVehicleStateCount(), 0u);

    // The host keeps what it sends.
    const std::uint8_t block[3] = {1, 2, 3};
    // A sent state goes into the same list as a received one, so the sender applies it in the same
    // step as everybody else. The size counts the state alone, without the id.
    game->SendVehicleState(9, block, 3);
    ASSERT_EQ(game->GetReceivedVehicleStateCount(), 1u);
    game->ApplyReceivedVehicleStates();
    EXPECT_EQ(race.applied.back(), (std::pair<std::int32_t, std::uint32_t>(9, 3u)));

    // A state above 1100 bytes is refused on both sides: never kept, never applied.
    std::vector<std::uint8_t> big(4 + CNetworkGame::kVehicleStateLimit + 1, 0x5A);
    EXPECT_NE(game->SendVehicleState(9, big.data() + 4, CNetworkGame::kVehicleStateLimit + 1), 0);
    game->OnRecoverVehicleState(big.data(), host, static_cast<int>(big.size()), 2);
    EXPECT_EQ(game->GetReceivedVehicleStateCount(), 0u);
    game->OnRecoverVehicleState(big.data(), host, static_cast<int>(big.size()) - 1, 2);
    EXPECT_EQ(game->GetReceivedVehicleStateCount(), 1u) << "exactly 1100 bytes is taken";
}

// The controls messages the layer sent since the last call (flushed first).
int SentControls() {
    // Messages are gathered before they go out, so without the flush those still waiting would be
    // missed.
    qv_DataDist_Flush(kQvNetFlushEverything);
    int count = 0;
    for (const SentDatagram& d : ProviderDouble::sent) {
        // The messages lie one behind the other from byte 12 of the datagram, and each one's wire
        // length leads to the next. The loop needs two readable bytes, because the type word is
        // read from them.
        for (std::size_t at = 12; at + 2 <= d.bytes.size();) {
            const int wire = qv_NetMessage_GetWireLength(d.bytes.data() + at);
            // A length of 0 would keep the walk in place forever and one past the end would read
            // outside the datagram, so either ends the walk through this datagram.
            if (wire <= 0 || at + static_cast<std::size_t>(wire) > d.bytes.size()) break;
            const int type = qv_NetMessage_NumberOf(static_cast<std::uint16_t>(d.bytes[at] | d.bytes[at + 1] << 8));
            if (type == qv_NetSync_TypeNumber(5)) ++count;
            at += static_cast<std::size_t>(wire);
        }
    }
    // Emptied on each call, so the count covers only what was sent since the call before.
    ProviderDouble::sent.clear();
    return count;
}

// Each frame of a running game with a race attached, the frame's controls go to the members whose period
// came round; without a race (no networked race runs) nothing is sent.
TEST_F(NetworkManagerTest, TheFrameSendsTheLocalControlsOnlyWithARaceAttached) {
    qvNetMember* other = HostAndRunGame();
    qvNetMember* self = qv_DataDist_GetLocalMember();
    ASSERT_NE(self, nullptr);
    // Sets the bits of both members' ids, so the remote one counts as knowing itself and this
    // machine.
    other->knownMask = 1u << other->id | 1u << self->id;
    QV::NetworkPlayer driver;
    driver.flags = kQvPlayerLocal;
    driver.owner = self;
    qv_human_input_test::TestInput input;
    input.BindSession(nullptr, qv_NetControls_GetLink());
    const std::int32_t start = 4000;
    input.StartHistory(start);
    qv_NetInputSync_SetEntry(qv_NetInputSync_Get(), &input, 2, &driver);
    // Fills 21 frames, both ends included. The record number runs through 0 to 6 in turn, so no
    // two neighbouring frames hold the same controls.
    for (std::int32_t t = start; t <= start + 20 * kQvHumanInputFrameMs; t += kQvHumanInputFrameMs) {
        input.current = qv_human_input_test::MakeRecord(t / kQvHumanInputFrameMs % 7);
        input.CaptureControls(t);
    }
    qv_Time_SetMechanicsMs(start + 20 * kQvHumanInputFrameMs);
    // Throws away what the setup sent, so that only the frames below are counted.
    SentControls();
    int sent = 0;
    // Ten frames of 16 ms make 160 ms, twice the member's sending period.
    for (int frame = 0; frame < 10; ++frame) {
        Frame(16);
        sent += SentControls();
    }
    EXPECT_GT(sent, 0) << "the member's 80 ms period came round within 160 ms";

    game->SetNetworkRace(nullptr);
    sent = 0;
    // The same 160 ms as before, so silence here can only come from the missing race.
    for (int frame = 0; frame < 10; ++frame) {
        Frame(16);
        sent += SentControls();
    }
    EXPECT_EQ(sent, 0);
    // The shared sync object still points at this test's input, which is about to go, so it is set
    // up anew.
    qv_NetInputSync_Construct(qv_NetInputSync_Get());
    qv_Time_ResetMechanicsState();
}

TEST_F(NetworkManagerTest, VehicleFixesAreBoundedAndRaiseTheLatestFixTime) {
    qvNetMember* other = HostAndRunGame();
    const std::int32_t now = CNetworkGame::GameTimeMs();
    // Four bytes hold the index and only three bytes of the time, so nothing can be read from it.
    Fix(other, now, 1, 4);
    EXPECT_EQ(game->GetLatestVehicleFixTime(), 0) << "shorter than index and time";
    Fix(other, now + 61000);
    EXPECT_EQ(game->GetLatestVehicleFixTime(), 0) << "too far ahead";
    // The top bit marks the state form of vehicle 1. It raises the latest fix time just as the
    // damage form does.
    Fix(other, now + 500, 0x81);
    EXPECT_EQ(game->GetLatestVehicleFixTime(), now + 500);
    Fix(other, now + 100);
    EXPECT_EQ(game->GetLatestVehicleFixTime(), now + 500) << "the later of the two";
    // The fix for now + 100 is queued although it did not move the latest fix time: each accepted
    // fix is due at its own time.
    EXPECT_GE(qv_DynEvents_LocalBuffer().Size(), 2u);
    // A fix for a step already run asks for that step to be simulated again; a coming one does not.
    qv_DynNetStates_ResetSync();
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), kQvNoResimTime) << "now and later need nothing";
    Fix(other, now - 80);
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), now - 80);
    // The same for one this machine sends.
    qv_DynNetStates_ResetSync();
    const std::uint8_t damage[3] = {1, 2, 3};
    game->SendDamageFix(2, damage, 3, now - 40, nullptr);
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), now - 40);
    qv_DynNetStates_ResetSync();
}

// A fix goes out in both forms: the damage form, then the state the vehicle's recorded object holds for the
// fix's time, each sent to all and queued here for that time. A peer queues the state form by its top bit.
TEST_F(NetworkManagerTest, AVehicleFixCarriesTheRecordedStateOfItsTime) {
    qvNetMember* other = HostAndRunGame();
    const std::int32_t now = CNetworkGame::GameTimeMs();
    std::uint8_t record[6] = {9, 8, 7, 6, 5, 4};
    QV::DynStandardRecordedDynamicObject recorded;
    qvBitStream in;
    qv_BitStream_Init(&in, record, sizeof record);
    // Stores the six bytes as the object's state for exactly this time. The later calls for other
    // times find none.
    ASSERT_TRUE(recorded.ReadRecord(now, &in));
    // Drops the messages of the setup, as the next line does with the queued events, so the counts
    // below belong to the one fix.
    TakeMessages();
    qv_DynEvents_LocalBuffer().Clear();

    const std::uint8_t damage[3] = {1, 2, 3};
    game->SendDamageFix(2, damage, 3, now, &recorded);
    // Builds the five bytes both forms begin with: the index, then the time with the low byte
    // first. With 3 bytes of damage the first form has 8 bytes, with 6 of state the second has 11.
    const auto stamp = [&](std::uint8_t first) {
        std::vector<std::uint8_t> bytes{first};
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(now >> (8 * i)));
        return bytes;
    };
    std::vector<std::uint8_t> damageForm = stamp(2);
    damageForm.insert(damageForm.end(), damage, damage + 3);
    // 0x82 is vehicle 2 with the top bit set.
    std::vector<std::uint8_t> stateForm = stamp(0x82);
    stateForm.insert(stateForm.end(), record, record + 6);
    const std::vector<qvTimedEvent*> queued = qv_DynEvents_LocalBuffer().EventsAt(now);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0]->type, CNetworkGame::kEventDamageFix);
    EXPECT_EQ(queued[0]->data, damageForm);
    EXPECT_EQ(queued[1]->type, CNetworkGame::kEventStateFix);
    EXPECT_EQ(queued[1]->data, stateForm);
    int bodies = 0;
    for (const SentMessage& m : TakeMessages()) {
        // Only the end of each message is compared, because its own header comes before the body.
        const auto ends_with = [&](const std::vector<std::uint8_t>& body) {
            return m.bytes.size() >= body.size() && std::equal(body.rbegin(), body.rend(), m.bytes.rbegin());
        };
        bodies += ends_with(damageForm) + ends_with(stateForm);
    }
    EXPECT_EQ(bodies, 2) << "both forms are sent";

    // Received, the state form is queued as one.
    qv_DynEvents_LocalBuffer().Clear();
    game->OnVehicleFix(stateForm.data(), other, static_cast<int>(stateForm.size()), 3);
    const std::vector<qvTimedEvent*> received = qv_DynEvents_LocalBuffer().EventsAt(now);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]->type, CNetworkGame::kEventStateFix);

    // Without a state for the time only the damage form goes.
    qv_DynEvents_LocalBuffer().Clear();
    game->SendDamageFix(2, damage, 3, now + 40, &recorded);
    // The two calls reach the same outcome in different ways: the first has a recorded object that
    // holds nothing for the time, the second has no object at all.
    game->SendDamageFix(2, damage, 3, now + 80, nullptr);
    for (std::int32_t t : {now + 40, now + 80}) {
        const std::vector<qvTimedEvent*> only = qv_DynEvents_LocalBuffer().EventsAt(t);
        ASSERT_EQ(only.size(), 1u) << t;
        EXPECT_EQ(only[0]->type, CNetworkGame::kEventDamageFix);
    }
    qv_DynEvents_LocalBuffer().Clear();
    qv_DynNetStates_ResetSync();
}

TEST_F(NetworkManagerTest, DiagnosticsSwitchesFollowTheirProperties) {
    QV::NetworkProperties* own = game->GetProperties();
    ASSERT_NE(own, nullptr);
    auto set = [&](const char* name, auto fill) {
        CZorvProperty p(KeyOf(name));
        fill(p);
        own->SetProperty(p.getIndex(), p);  // offline: applied at once, and the callback reads them
    };
    set("net_diag", [](CZorvProperty& p) { p.setString("dv"); });
    // A reference to the shared switches, not a copy, so the changes made further down show
    // through it.
    NetworkDiagnosticSwitches& s = CNetworkGame_Diagnostics();
    EXPECT_TRUE(s.d);
    EXPECT_TRUE(s.v);
    EXPECT_FALSE(s.p);
    EXPECT_FALSE(s.none);
    set("net_pr", [](CZorvProperty& p) { p.setBool(false); });
    EXPECT_FALSE(s.partialRewind);
    own->GetProperties().removeProperty(KeyOf("net_diag"));
    // The removal is followed by a reading by hand, which finds no property and turns to the
    // setting for no diagnostics.
    game->ReadNetworkDiagnostics();
    EXPECT_TRUE(s.none) << "absent: no diagnostics";
}

TEST_F(NetworkManagerTest, HostedDescriptionsCarryTheGamesSettings) {
    // One property decides the members, the players and the current player limit alike.
    global.createProperty(KeyOf("number_network_players"))->setS32(4);
    game->SetApplicationSettings("dv", false);
    QV::NetworkSessionDesc desc;
    game->FillSessionDefaults(desc);
    EXPECT_EQ(desc.maxMembers, 4);
    EXPECT_EQ(desc.maxPlayers, 4);
    EXPECT_EQ(desc.currentMaxPlayers, 4);
    EXPECT_EQ(desc.privateSlots, 0);
    // The computer's name is cut at 127 characters to fit the description's name field.
    EXPECT_EQ(std::string(desc.name), qvWin_GetComputerName().substr(0, 127));
    const CZorvProperty* diag = game->GetProperties()->GetProperties().findProperty(KeyOf("net_diag"));
    ASSERT_NE(diag, nullptr);
    EXPECT_STREQ(diag->getString(), "dv");
    EXPECT_NE(game->GetProperties()->GetProperties().findProperty(KeyOf("data_version")), nullptr);
    global.createProperty(KeyOf("number_network_players"))->setS32(0);
    // Fills the same description again, so the 6 also shows that the 4 from before does not
    // survive.
    game->FillSessionDefaults(desc);
    EXPECT_EQ(desc.maxMembers, 6) << "0 players: the default";
}

TEST_F(NetworkManagerTest, HostingCarriesTheDataVersionAndMakesTheLocalPlayer) {
    Attach();
    CZorvProperty stale(KeyOf("data_version"));
    stale.setS32(99);
    game->GetProperties()->SetProperty(stale.getIndex(), stale);  // from an earlier session
    ASSERT_EQ(game->StartNetworkGame(), 0);
    QV::NetworkSession* hosted = qv_DataDist_GetSession();
    ASSERT_NE(hosted, nullptr);
    ASSERT_NE(hosted->FindProperty("data_version"), nullptr) << "the value the defaults set, mirrored";
    // The property holds a signed number and the fingerprint is unsigned, so they are compared
    // through a cast that keeps the bits.
    EXPECT_EQ(hosted->FindProperty("data_version")->getS32(), static_cast<std::int32_t>(game->GetHostFingerprint()))
        << "this run's fingerprint, not the value from before";
    EXPECT_EQ(std::count(app.lines.begin(), app.lines.end(), "Created Network Session"), 1);
    // Hosting alone makes no player. The creation is reported in the next update, and the local
    // player is made there.
    game->Update(0);  // the creation's notification
    ASSERT_EQ(game->GetPlayers().size(), 1u);
    EXPECT_TRUE(game->GetPlayers()[0]->IsLocal());
    EXPECT_FALSE(game->GetPlayers()[0]->IsPrivate()) << "no platform asked for a private slot";
    EXPECT_EQ(app.lines.back().rfind("Player Created: ", 0), 0u) << app.lines.back();
}

TEST_F(NetworkManagerTest, APrivateJoinAsksForAPrivateSlotForTheLocalPlayer) {
    using QV::PlatformDependentServices::MultiplayerService;
    core_test::TestServicesProvider services(true, "");
    MultiplayerService* service = nullptr;
    services.BuildSlot<MultiplayerService>(
        2, "multiplayer", [&service](QV::PlatformDependentServices::ServicesProvider* provider, const QV::CDataObject& node) {
            auto made = std::make_unique<MultiplayerService>(provider, node);
            // The provider owns the service; this pointer is borrowed and good only while
            // `services` lives.
            service = made.get();
            return made;
        });
    ASSERT_NE(service, nullptr);
    // Has to be set before the game starts, because the player receives its private mark when it
    // is made.
    service->SetPrivateJoin(true);
    Attach();
    ASSERT_EQ(game->StartNetworkGame(), 0);
    game->Update(0);
    ASSERT_EQ(game->GetPlayers().size(), 1u);
    EXPECT_TRUE(game->GetPlayers()[0]->IsPrivate());
}

TEST_F(NetworkManagerTest, TheMigrationsLogLineCountsTheRacePlayersOnlyWhileTheRaceLives) {
    HostWithLocal();
    const auto migrationLine = [this] {
        // Searches from the newest line back, so the second migration finds its own line and not
        // the first one's.
        for (auto it = app.lines.rbegin(); it != app.lines.rend(); ++it)
            if (it->rfind("Finished host migration", 0) == 0) return *it;
        return std::string();
    };
    const int members = qv_DataDist_GetMemberCount();
    race.playerCount = 5;
    game->OnMigrationFinished(0);
    // With two members and five race players the line would end in "num members=2,5".
    EXPECT_EQ(migrationLine(), "Finished host migration num members=" + std::to_string(members) + ",5");
    race.playerCount = -1;  // the race is being freed
    game->OnMigrationFinished(0);
    EXPECT_EQ(migrationLine(), "Finished host migration num members=" + std::to_string(members));
}

TEST_F(NetworkManagerTest, PlayersStaySortedAndTheSessionLogCountsThem) {
    HostWithLocal();
    auto make = [&](int id, const char* name) {
        auto* p = new CNetworkPlayer(game.get());
        p->id = static_cast<std::uint8_t>(id);
        p->SetName(name);
        return p;
    };
    CNetworkPlayer* b = make(2, "bee");
    CNetworkPlayer* a = make(0, "ay");
    // The player with id 2 comes in first and the one with id 0 second, so finding the latter at
    // the front proves the order is by id and not by arrival.
    b->OnCreated();
    a->OnCreated();
    ASSERT_EQ(game->GetPlayers().size(), 2u);
    EXPECT_EQ(game->GetPlayers()[0], a);
    EXPECT_EQ(app.lines[0], "Player Created: bee id 2 num players 1");
    EXPECT_EQ(app.lines[1], "Player Created: ay id 0 num players 2");
    b->flags |= kQvPlayerOrphan;
    // The orphan is still in the list of two; only this count leaves it out.
    EXPECT_EQ(game->GetPlayerCountWithoutOrphans(), 1);
    // A player goes in two steps: this call takes it out of the list, and the log line already
    // shows the lower count. The release then ends the player itself and writes the last line.
    b->OnDestroying();
    EXPECT_EQ(app.lines.back(), "Player will be destroyed: bee num players 1");
    EXPECT_EQ(game->GetPlayers().size(), 1u);
    b->Release();
    EXPECT_EQ(app.lines.back(), "Player destroyed: bee");
    a->OnDestroying();
    a->Release();
}

// The platform's voice chat as the network game's players reach it: what it was told.
class VoiceChatDouble : public QV::PlatformDependentServices::VoiceChatService {
public:
    using VoiceChatService::VoiceChatService;
    // Calls are kept in order, so a test can tell that the capture stopped after the player had
    // joined.
    void OnPlayerJoined(QV::NetworkPlayer*) override { calls.push_back("joined"); }
    void StopCapture() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

class VoiceProvider : public QV::PlatformDependentServices::ServicesProvider {
public:
    explicit VoiceProvider(const QV::CDataObject& configuration) : ServicesProvider(configuration) {
        BuildSlot<VoiceChatDouble>(5, "voice_chat_service",
                                   [this](ServicesProvider* provider, const QV::CDataObject& config) {
                                       auto made = std::make_unique<VoiceChatDouble>(provider, config);
                                       voice = made.get();
                                       return made;
                                   });
    }
    int GetLocalUserId() override { return 0; }
    void GetGameLanguage(std::string& out) override { out.clear(); }
    bool IsLoggedOn() override { return false; }
    void GetLocalUserName(std::u16string& out) override { out.clear(); }
    bool IsInitialised() override { return true; }
    // Filled in when the slot is built during construction. The provider owns the service, so the
    // pointer ends with it.
    VoiceChatDouble* voice = nullptr;
};

class ProfileApplication : public LogApplication {
public:
    bool GetLocalProfile(int player, LocalProfileTrees* out) override {
        // Only the first local player can have a profile, and only while the test says so. On
        // failure `out` is left untouched.
        if (player != 0 || !hasProfile) return false;
        out->options = &options;
        return true;
    }
    bool hasProfile = false;
    QV::CDataObject options;
};

// A joining player is registered with the voice chat; when the first local profile switched the microphone
// off, the capture stops again (no profile: on).
TEST_F(NetworkManagerTest, AJoiningPlayerMeetsTheVoiceChatAndTheMicrophoneSetting) {
    ProfileApplication profiles;
    VoiceProvider provider{QV::CDataObject()};
    ASSERT_NE(provider.voice, nullptr);
    const struct {
        bool hasProfile;
        bool microphone;
        std::vector<std::string> calls;
    } cases[] = {{false, false, {"joined"}}, {true, true, {"joined"}}, {true, false, {"joined", "stop"}}};
    std::uint32_t id = 10;
    for (const auto& c : cases) {
        profiles.hasProfile = c.hasProfile;
        // The setting is written even in the case without a profile. There it says off and the
        // capture still goes on, so the tree is not read when no profile is reported.
        PlayerProfile_SetMicrophoneEnabled(profiles.options, c.microphone);
        provider.voice->calls.clear();
        auto* p = new CNetworkPlayer(game.get());
        p->id = id++;
        game->AddPlayer(p);
        EXPECT_EQ(provider.voice->calls, c.calls) << c.hasProfile << c.microphone;
        // Takes the player out before it is released, so the list never holds a freed player and
        // each case starts with it empty.
        game->RemovePlayer(p);
        p->Release();
    }
}

TEST_F(NetworkManagerTest, ARemotePlayerIsAnnouncedOnceAndTheHostQueuesItsDeparture) {
    HostAndRunGame();
    core_test::CurrentRaceDouble current(5, true);
    auto* p = new CNetworkPlayer(game.get());
    p->id = 3;
    p->SetName("far");
    const std::size_t queued = qv_DynEvents_HostBuffer().Size();
    p->OnLeaving(1);
    // The mark set by the first notice makes the second do nothing, whichever of leaving and
    // dropping comes first.
    EXPECT_TRUE(p->IsAnnounced());
    p->OnDropped(1);
    EXPECT_EQ(std::count_if(app.lines.begin(), app.lines.end(),
                            [](const std::string& l) { return l.rfind("Player ", 0) == 0 && l.find("far") != std::string::npos; }),
              1)
        << "left and dropped: one line";
    EXPECT_EQ(app.lines.back(), "Player left: far 1 0");
    EXPECT_EQ(qv_DynEvents_HostBuffer().Size(), queued + 1) << "the host queues the player-gone event";
    p->Release();

    // Between races nothing is queued: the race marks the player at once, on every machine.
    qv_DynEvents_HostBuffer().Clear();
    race.events.clear();
    race.firstBytes.clear();
    // With the period over there is no running step for an event to be queued into, so the race is
    // told directly.
    game->OnGamePeriodEnded(nullptr);
    auto* between = new CNetworkPlayer(game.get());
    between->id = 4;
    between->SetName("near");
    between->OnLeaving(1);
    EXPECT_EQ(race.events, std::vector<int>{CNetworkGame::kEventPlayerGone});
    // Race players are numbered from 1 and network ids from 0: id 4 becomes 5.
    EXPECT_EQ(race.firstBytes, std::vector<int>{5}) << "the race player numbered id + 1";
    EXPECT_EQ(qv_DynEvents_HostBuffer().Size(), 0u);
    between->Release();

    // The text puts the name in place of "%0", or in front.
    EXPECT_EQ(NetworkPlayer_AnnouncementText(u"%0 LEFT", u"far"), u"far LEFT");
    EXPECT_EQ(NetworkPlayer_AnnouncementText(u" HAS GONE", u"far"), u"far HAS GONE");
}

// A current race with a HUD and a first player.
class RaceWithHud : public core_test::CurrentRaceDouble {
public:
    // `first` is declared before `hud`, so it exists when the announcers are made for it and is
    // still there when the HUD goes.
    RaceWithHud() : CurrentRaceDouble(5, true), first(LocalSlot()), hud(nullptr) { hud.CreateAnnouncers({&first}); }
    IInGameHud* GetHud() const override { return const_cast<CInGameHud*>(&hud); }
    CGamePlayer* GetFirstPlayer() const override { return const_cast<CGamePlayer*>(&first); }
    static GameSetupSlot LocalSlot() {
        GameSetupSlot slot;
        slot.type = kQvHudLocalPlayerKind;
        slot.localOrder = 0;
        return slot;
    }
    std::size_t Announced() const {
        // Looks up the queue through the kind's table entry, so the count follows if the kind is
        // moved to another queue.
        return hud.GetAnnouncer(&first)->GetQueue(Hud_GetKindInfo(kPlayerGoneKind).queue).Size();
    }
    static constexpr std::int32_t kPlayerGoneKind = 28;
    CGamePlayer first;
    CInGameHud hud;
};

// A remote player who leaves or drops out is announced (kind 28) on the first player's HUD while a game
// period runs, and posted once to the ticker's priority list for 20 s (a drop only while the period runs).
TEST_F(NetworkManagerTest, ALeavingPlayerIsAnnouncedOnTheHudAndPostedToTheTicker) {
    // The HUD line needs a running period. The ticker takes a leaving player at any time but a
    // dropped one only during the period, so a drop between periods shows nowhere.
    const struct {
        bool running;
        bool dropped;
        std::size_t announced;
        std::size_t posted;
    } cases[] = {{false, false, 0, 1}, {false, true, 0, 0}, {true, false, 1, 1}, {true, true, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.running) + " " + std::to_string(c.dropped));
        // Once started, the period stays on for the remaining cases, so the cases without one have
        // to come first.
        if (c.running && !game->IsGameRunning()) HostAndRunGame();
        RaceWithHud current;
        CLuaTickerManager ticker;
        ITickerMessages::Set(&ticker);
        auto* p = new CNetworkPlayer(game.get());
        p->id = 3;
        p->SetName("far");
        if (c.dropped) {
            p->OnDropped(1);
        } else {
            p->OnLeaving(1);
        }
        // A second notice for the same player. The expected counts of at most 1 show that it adds
        // nothing.
        p->OnDropped(1);  // already announced: nothing more
        EXPECT_EQ(current.Announced(), c.announced);
        const std::vector<CLuaTickerManager::Message> messages = ticker.GetActiveMessages();
        // Stops here on a wrong count, so that the first message is there to be read below.
        ASSERT_EQ(messages.size(), c.posted);
        if (c.posted) {
            EXPECT_TRUE(ticker.HasOverride()) << "the priority list";
            EXPECT_EQ(messages[0]->kind, 4);
            EXPECT_EQ(messages[0]->duration, 20);
        }
        // The ticker is local to this round and must not stay registered once it is gone.
        ITickerMessages::Set(nullptr);
        p->Release();
    }
}

// The race order asks by the record its race player carries whether that player has left.
TEST_F(NetworkManagerTest, ALeftPlayerIsKnownByTheRecordItsRacePlayerCarries) {
    HostAndRunGame();
    core_test::CurrentRaceDouble current(5, true);
    auto* p = new CNetworkPlayer(game.get());
    p->id = 3;
    p->SetName("far");
    p->OnCreated();
    // The race keeps the player as its base type, so the manager has to recognise it by address.
    const QV::NetworkPlayer* record = p;
    EXPECT_FALSE(game->HasPlayerLeft(record));
    p->OnLeaving(1);
    EXPECT_TRUE(game->HasPlayerLeft(record));
    QV::NetworkPlayer stranger;
    EXPECT_FALSE(game->HasPlayerLeft(&stranger)) << "not a player of this game";
    p->OnDestroying();
    // The answer comes from the list, so it turns false again once the player is taken out,
    // although it did leave. It has to be asked for before that.
    EXPECT_FALSE(game->HasPlayerLeft(record)) << "gone from the list";
    p->Release();
}

TEST_F(NetworkManagerTest, LargeDataReachesTheRaceOnlyForItsOwnTransfer) {
    const std::uint8_t data[2] = {1, 2};
    // Another transfer's number: its data is not the race's and must not touch the rules.
    game->OnLargeData(998, data, 2);
    EXPECT_EQ(race.dataReceived, 0);
    game->OnLargeData(CNetworkGame::kRaceDataTransfer, data, 2);
    EXPECT_EQ(race.dataReceived, 1);
}

TEST_F(NetworkManagerTest, ABrokenRuleStopsACheckingBuild) {
    // Where asserts are off the broken rule goes unnoticed, so there would be no error to wait
    // for.
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    // The null body comes with a count of 4. The assert's own text is expected, so that a crash
    // for some other reason does not pass.
    qv_test::ExpectEachFatalError({
        {"a game end that counts bytes it does not carry", [this] { game->OnGameEnded(nullptr, 4); },
         "a game's end carries the bytes it counts"},
    });
}

}  // namespace
}  // namespace qv_net_test
