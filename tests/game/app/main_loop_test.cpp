// The main loop: messages moving the game between states, frame pacing on the virtual clock, the
// platform services and the life cycle, the listener operations, loading frames, and a whole run from
// start-up to saving.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/dynamics/animation/qv_HierarchyAnim.h"
#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputTable.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/services/metrics/qv_MetricsManager.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_AppLife.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/time_FakeClock.h"
#include "game/app/CRustpail.h"
#include "game/core/core_test_support.h"
#include "game/core/current_race_double.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/frontend/CGameStateGameSetup.h"
#include "game/race/CGameRace.h"
#include "support/child_process.h"

namespace main_loop_test {

// The key code of F10.
constexpr int kQvKeyF10 = 68;

using qv_clocks_test::FakeClock;
using Events = std::vector<std::string>;

// A game state that writes what happens to it into the shared event list.
class TestState : public IMessageHandler {
public:
    TestState(std::string name, Events& events) : m_name(std::move(name)), m_events(events) {
        m_events.push_back(m_name + " made");
    }
    ~TestState() override { m_events.push_back(m_name + " deleted"); }
    void Update() override {
        m_events.push_back(m_name + " update");
        if (onUpdate) onUpdate();
    }
    void HandleMessage(int id) override {
        m_events.push_back(m_name + " message " + std::to_string(id));
        if (onMessage) onMessage(id);
    }

    std::function<void()> onUpdate;
    std::function<void(int)> onMessage;

private:
    std::string m_name;
    Events& m_events;
};

// A working folder with the tuning files, the clocks on the fake clock, and an application whose two
// factory slots make TestStates.
class MainLoop : public qv_clocks_test::ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        m_folder = std::make_unique<core_test::WorkingFolder>();
        core_test::WriteTuningFiles();
    }
    void TearDown() override {
        m_folder.reset();
        ClockTest::TearDown();
    }

    // Fills the application's factory slots; the states made land in `states` as well.
    void FillFactory(CRustpail& application) {
        CRustpail::GameStateFactory factory;
        factory.makeFrontEnd = [this](bool firstRun) {
            auto state = std::make_unique<TestState>(firstRun ? "first front end" : "front end", events);
            lastState = state.get();
            if (onMade) onMade(*state);
            return std::unique_ptr<IMessageHandler>(std::move(state));
        };
        factory.makeRace = [this](bool minimal) {
            auto state = std::make_unique<TestState>(minimal ? "minimal race" : "race", events);
            lastState = state.get();
            if (onMade) onMade(*state);
            return std::unique_ptr<IMessageHandler>(std::move(state));
        };
        application.SetGameStateFactory(std::move(factory));
    }

    static std::string SessionLog() { return qv_test::ReadAll("LOGS/SESSION_LOG.TXT"); }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }

    Events events;
    TestState* lastState = nullptr;
    std::function<void(TestState&)> onMade;
    std::unique_ptr<core_test::WorkingFolder> m_folder;
};

TEST_F(MainLoop, MessagesMoveTheGameBetweenStates) {
    QV_RUN_IN_CHILD({
        CRustpail application(nullptr, "-dumplogs LOGS");
        application.StepReadCommandLine();
        FillFactory(application);

        // Message 0: a first-run front end that is told to enter; message 2 ends it, saves, makes the race;
        // message 1: a front end that is not the first run.
        application.SetWriteConfig(true);
        // The user file's display section paces frames: each pass comes a second later.
        application.PostMessage(kGameMessageFrontEndFirstRun);
        FakeClock::Advance(1000);
        application.RunLoopPass();
        QV_CHILD_CHECK(!std::filesystem::exists("config.lua")) << "nothing saved yet";
        application.PostMessage(kGameMessageStartRace);
        FakeClock::Advance(1000);
        application.RunLoopPass();
        QV_CHILD_CHECK(std::filesystem::exists("config.lua")) << "leaving the front end saves";
        application.PostMessage(kGameMessageFrontEnd);
        FakeClock::Advance(1000);
        application.RunLoopPass();
        const Events expected = {"first front end made",   "first front end message 6", "first front end update",
                                 "first front end deleted", "race made",                 "race update",
                                 "race deleted",            "front end made",            "front end message 6",
                                 "front end update"};
        QV_CHILD_CHECK(events == expected) << ::testing::PrintToString(events);
    });
}

TEST_F(MainLoop, RepeatedPostsAreDeliveredOnce) {
    const struct {
        std::vector<int> posts;
        Events made;
        std::size_t logged2;
    } rows[] = {
        {{2, 2}, {"race made"}, 2},
        {{2, 1, 2}, {"race made", "front end made", "race made"}, 2},
    };
    for (const auto& row : rows) {
        std::filesystem::remove_all("LOGS");
        QV_RUN_IN_CHILD({
            CRustpail application(nullptr, "");
            application.SetUpSessionLog(true, "LOGS");
            FillFactory(application);
            for (const int id : row.posts) application.PostMessage(id);
            application.RunLoopPass();
            Events made;
            for (const auto& event : events)
                if (event.size() > 5 && event.compare(event.size() - 5, 5, " made") == 0) made.push_back(event);
            QV_CHILD_CHECK(made == row.made) << ::testing::PrintToString(events);
            QV_CHILD_CHECK(Count(SessionLog(), "-> PostDeferredMessage 2\r\n") == row.logged2) << SessionLog();
        });
    }
}

// 7, 8, 9 and ids the application does not know reach the state after the application; a message posted
// while the queue is delivered arrives in the same pass.
TEST_F(MainLoop, UnconsumedMessagesReachTheState) {
    QV_RUN_IN_CHILD({
        CRustpail application(nullptr, "");
        application.SetUpSessionLog(true, "LOGS");
        FillFactory(application);
        onMade = [&](TestState& state) {
            state.onMessage = [&](int id) {
                if (id == kGameMessageLeaveSession) application.PostMessage(42);
            };
        };
        application.PostMessage(kGameMessageStartRace);
        application.RunLoopPass();
        events.clear();
        for (const int id : std::initializer_list<int>{kGameMessageLeaveSession, kGameMessageNetworkDrop, kGameMessagePartyChanged, 3, 10})
            application.PostMessage(id);
        application.RunLoopPass();
        const Events expected = {"race message 7", "race message 8", "race message 9", "race message 3",
                                 "race message 10", "race message 42", "race update"};
        QV_CHILD_CHECK(events == expected) << ::testing::PrintToString(events);
        // Outside a network session the drop is only logged, without a stamp.
        const std::string log = SessionLog();
        QV_CHILD_CHECK(log.find("\r\nGameMessage_OnNetworkDrop\r\n") != std::string::npos) << log;
        QV_CHILD_CHECK(log.find("-> PostDeferredMessage 42\r\n") != std::string::npos) << log;
    });
}

TEST_F(MainLoop, TheApplicationMakesTheFrontEndAndTheRaceItself) {
    CRustpail application(nullptr, "");
    EXPECT_TRUE(application.HandleMessage(kGameMessageFrontEndFirstRun));
    EXPECT_NE(dynamic_cast<CGameStateGameSetup*>(application.GetCurrentState()), nullptr);
    // Message 2 makes the race, minimal as the menus' "minimal_level" says, and it is the current race until
    // the next state replaces it.
    for (const bool minimal : {false, true}) {
        SCOPED_TRACE(minimal);
        application.GetGameUI()->Start();
        GameSetup_WriteBool(SettingKeys::minimal_level(), minimal);
        EXPECT_TRUE(application.HandleMessage(kGameMessageStartRace));
        auto* race = dynamic_cast<CGameRace*>(application.GetCurrentState());
        ASSERT_NE(race, nullptr);
        EXPECT_EQ(race->IsMinimal(), minimal);
        EXPECT_EQ(ICurrentRace::Get(), race);
    }
    EXPECT_TRUE(application.HandleMessage(kGameMessageFrontEnd));
    EXPECT_EQ(ICurrentRace::Get(), nullptr);
}

TEST_F(MainLoop, WithoutFactoriesMessagesLeaveNoState) {
    CRustpail application(nullptr, "");
    application.SetGameStateFactory({});
    for (const int id : {kGameMessageFrontEndFirstRun, kGameMessageStartRace, kGameMessageFrontEnd}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(application.HandleMessage(id));
        EXPECT_EQ(application.GetCurrentState(), nullptr);
    }
    for (const int id : std::initializer_list<int>{kGameMessageLeaveSession, kGameMessageNetworkDrop, kGameMessagePartyChanged, 3, 4, 5, 10, 11, -1})
        EXPECT_FALSE(application.HandleMessage(id)) << id;
}

TEST_F(MainLoop, TheRefreshRateLimiterSetsTheFrameInterval) {
    CRustpail application(nullptr, "");
    CConfig& config = *application.GetConfig();
    EXPECT_EQ(application.GetFrameInterval(), 0);  // no pacing until set
    const struct {
        std::function<void()> set;
        std::int32_t interval;
    } rows[] = {
        {[&] { config.WriteFloat("display.refresh_rate.limiter", 60.0f); }, 16},
        {[&] { config.WriteFloat("display.refresh_rate.limiter", 144.0f); }, 6},
        {[&] { config.WriteFloat("display.refresh_rate.limiter", 0.0f); }, 6},  // keeps the previous one
        {[&] { config.WriteInt("display.refresh_rate.limiter", -5); }, 6},
        {[&] { config.WriteBool("display.refresh_rate.limiter", true); }, 1000},
        {[&] { config.WriteInt("display.refresh_rate.limiter", 30); }, 33},
    };
    for (const auto& row : rows) {
        row.set();
        application.SetFrameInterval();
        EXPECT_EQ(application.GetFrameInterval(), row.interval);
    }
    application.SetLoadingMode(true);
    EXPECT_EQ(application.GetFrameInterval(), CRustpail::kLoadingFrameIntervalMs);
    application.SetLoadingMode(false);
    EXPECT_EQ(application.GetFrameInterval(), 33);
}

TEST_F(MainLoop, FramesRunOnlyWhenTheIntervalHasPassed) {
    CRustpail application(nullptr, "");
    application.GetConfig()->WriteFloat("display.refresh_rate.limiter", 60.0f);
    application.SetFrameInterval();

    // With no current state the last frame time still moves on.
    FakeClock::Advance(100);
    application.RunLoopPass();
    const std::int32_t start = application.GetLastFrameTime();
    EXPECT_EQ(start, qv_Time_GetRealTimeMs());
    EXPECT_GT(start, 0);

    FillFactory(application);
    application.HandleMessage(kGameMessageStartRace);
    events.clear();
    FakeClock::Advance(10);
    application.RunLoopPass();
    EXPECT_TRUE(events.empty()) << "T+10 only yields";
    EXPECT_EQ(application.GetLastFrameTime(), start);
    FakeClock::Advance(7);
    application.RunLoopPass();
    EXPECT_EQ(events, (Events{"race update"}));
    EXPECT_EQ(application.GetLastFrameTime(), start + 17);
    EXPECT_TRUE(application.IsMultiplayerAllowedNow()) << "a state update marks streaming complete";
}

// A platform service of one kind that counts its updates.
template <class Kind>
class CountingService : public Kind {
public:
    CountingService(QV::PlatformDependentServices::ServicesProvider* provider, const QV::CDataObject& node, int* updates)
        : Kind(provider, node), m_updates(updates) {}
    void Update() override { ++*m_updates; }

private:
    int* m_updates;
};

// The application's life-cycle manager, counting its updates.
class CountingLife : public qvAppLifeManager {
public:
    void Update() override { ++updates; }
    void RecordFirstEvent() override {}
    void RecordSecondEvent() override {}
    void NotifyThirdEvent() override {}
    void NotifyFourthEvent() override {}
    void NotifyFifthEvent() override {}
    int updates = 0;
};

// Every pass, also one whose frame waits, updates the platform services once they run: all of them, but
// voice chat only outside races or in a race of a network session; the life cycle follows, except while
// a race is in its set-up phases.
TEST_F(MainLoop, PassesUpdateTheRunningPlatformServicesAndTheLifeCycleOutsideARacesSetUp) {
    QV_RUN_IN_CHILD({
        using namespace QV::PlatformDependentServices;
        CRustpail application(nullptr, "");
        application.GetConfig()->WriteFloat("display.refresh_rate.limiter", 60.0f);
        application.SetFrameInterval();
        FakeClock::Advance(100);
        application.RunLoopPass();
        const std::int32_t lastFrame = application.GetLastFrameTime();

        core_test::TestServicesProvider services(true, "");
        int statistics = 0, voice = 0;
        services.BuildSlot<StatisticsService>(1, "statistics", [&](ServicesProvider* provider, const QV::CDataObject& node) {
            return std::make_unique<CountingService<StatisticsService>>(provider, node, &statistics);
        });
        services.BuildSlot<VoiceChatService>(5, "voice", [&](ServicesProvider* provider, const QV::CDataObject& node) {
            return std::make_unique<CountingService<VoiceChatService>>(provider, node, &voice);
        });
        CountingLife life;

        enum RaceKind { kNoRace, kLocalRace, kSessionRace };
        const struct {
            bool running;
            RaceKind race;
            int phase;
            int statistics, voice, life;
        } rows[] = {
            {false, kNoRace, 0, 0, 0, 0},     // not started yet
            {true, kNoRace, 0, 1, 1, 1},
            {true, kLocalRace, 4, 1, 0, 1},   // racing offline: no voice chat
            {true, kSessionRace, 4, 1, 1, 1},
            {true, kLocalRace, 0, 1, 0, 0},   // setting up once: the life cycle waits
            {true, kSessionRace, 1, 1, 1, 0}, // setting up for this run
            {true, kLocalRace, 0xFFFF, 1, 0, 1},  // before the race's first phase
        };
        for (const auto& row : rows) {
            std::unique_ptr<core_test::CurrentRaceDouble> race;
            if (row.race != kNoRace) race = std::make_unique<core_test::CurrentRaceDouble>(row.phase, row.race == kSessionRace);
            application.SetPlatformServicesRunning(row.running);
            statistics = voice = life.updates = 0;
            application.RunLoopPass();
            race.reset();
            QV_CHILD_CHECK(statistics == row.statistics && voice == row.voice && life.updates == row.life)
                << "race " << row.race << " phase " << row.phase << ": " << statistics << " " << voice << " "
                << life.updates;
        }
        QV_CHILD_CHECK(application.GetLastFrameTime() == lastFrame) << "every one of those passes only waited";
    });
}

// When something has made the metrics manager, every pass services it, except while a race loads: here a
// manager shutting down with nothing left reaches its finished state on the first pass outside set-up.
TEST_F(MainLoop, PassesServiceTheMetricsManagerOutsideARacesSetUp) {
    QV_RUN_IN_CHILD({
        CRustpail application(nullptr, "");
        application.RunLoopPass();  // no manager: nothing to do
        QV::Metrics::Manager metrics(1 << 16);
        metrics.StartShutdown();
        {
            core_test::CurrentRaceDouble loading(0, false);
            application.RunLoopPass();
            QV_CHILD_CHECK(metrics.GetState() == QV::Metrics::kManagerShuttingDown) << "it waits while the race loads";
        }
        application.RunLoopPass();
        QV_CHILD_CHECK(metrics.GetState() == QV::Metrics::kManagerFinished);
    });
}

TEST_F(MainLoop, ListenerOperationsPostTheirMessages) {
    CRustpail application(nullptr, "");
    FillFactory(application);
    application.HandleMessage(kGameMessageStartRace);
    events.clear();
    EXPECT_FALSE(application.IsMultiplayerAllowed(nullptr));
    EXPECT_TRUE(application.CanProcessJoin(nullptr));
    application.OnJoinProcessed(nullptr);
    application.OnConnectionLost(0);
    application.OnMultiplayerStateChanged(nullptr);
    application.OnDataChanged(0);
    application.OnDataChanged(3);
    application.RunLoopPass();
    EXPECT_EQ(events, (Events{"race message 7", "race message 8", "race message 9", "race update"}));
    application.MarkStreamingComplete();
    EXPECT_TRUE(application.IsMultiplayerAllowed(nullptr));
}

// A network game error reaches the menus as their error code; an online status change refreshes the
// menus' online setting (no services: offline).
TEST_F(MainLoop, ServiceErrorsAndStatusChangesReachTheMenus) {
    CRustpail application(nullptr, "");
    FillFactory(application);
    application.GetGameUI()->Start();
    application.OnNetworkGameError(nullptr, 7);
    EXPECT_EQ(GameSetup_ReadS32(SettingKey_Compute("network_game_error_code", 23)), 7);
    application.OnNetworkGameError(nullptr, -2);
    EXPECT_EQ(GameSetup_ReadS32(SettingKey_Compute("network_game_error_code", 23)), -2);
    application.OnConnectivityChanged(1);  // without the setup info nothing is refreshed, and nothing fails
}

// Counts the real-clock updates (each runs the interval timers of the real clock).
int g_realClockUpdates = 0;
void CountRealClockUpdate(std::int32_t, std::int32_t, bool) { ++g_realClockUpdates; }

// A loading frame runs the engine's frame services; mode 1 advances the real clock once more than mode 2.
TEST_F(MainLoop, LoadingFramesAdvanceTheRealClockByMode) {
    QV_RUN_IN_CHILD({
        CRustpail application(nullptr, "");
        QV_CHILD_CHECK(application.StepStartEngine());
        qvIntervalTimer* timer = qv_IntervalTimer_Register(1000);
        QV_CHILD_CHECK(timer != nullptr);
        timer->notify = CountRealClockUpdate;
        timer->state = kQvIntervalTimerRealClock;
        const struct {
            int mode;
            int updates;
        } rows[] = {{2, 2}, {1, 3}};
        for (const auto& row : rows) {
            application.SetLoadingFrameMode(row.mode);
            g_realClockUpdates = 0;
            application.DrawLoadingFrame();
            QV_CHILD_CHECK(g_realClockUpdates == row.updates) << row.mode << ": " << g_realClockUpdates;
        }
        timer->state = kQvIntervalTimerFree;
    });
}

// A loading frame moves the animated accessories on; setting the pace lifts the animations' freeze.
class CountingMotion : public qvIDynAnimatedAccessoryDelegate {
public:
    int Initialise(void*) override { return 0; }
    void Initialise(qvDynAnimatedAccessoryInstance*) override {}
    bool Animate(qvDynAnimatedAccessoryInstance*, qvM34* out, std::int32_t) override {
        ++calls;
        qv_M34_SetIdentity(out);
        return true;
    }
    void GetBoundsAndMatrix(qvDynAnimatedAccessoryInstance*, qvBox* bounds, qvM34* placement) override {
        *bounds = {};
        qv_M34_SetIdentity(placement);
    }
    int calls = 0;
};

TEST_F(MainLoop, LoadingFramesMoveTheAnimatedAccessoriesAndThePaceLiftsTheAnimationFreeze) {
    QV_RUN_IN_CHILD({
        CRustpail application(nullptr, "");
        QV_CHILD_CHECK(application.StepStartEngine());
        CountingMotion motion;
        QV::Lump sign("sign");
        auto instance = std::make_unique<qvDynAnimatedAccessoryInstance>(nullptr, &sign, &motion);
        application.DrawLoadingFrame();
        QV_CHILD_CHECK(motion.calls == 1) << motion.calls;
        instance.reset();
        qv_HierarchyAnims_SetPaused(true);
        application.SetFrameInterval();
        QV_CHILD_CHECK(!qv_HierarchyAnims_IsPaused());
    });
}

// A whole run: start-up through both lanes (the engine comes up, the loader lane enters the front end),
// the front end asks for a race, the race quits, the configuration is written and the engine goes down.
TEST_F(MainLoop, ARunGoesFromStartUpThroughTheStatesToSaving) {
    // A start-up that hangs fails after a minute.
    qv_test::ChildProcess([&] {
        qv_Timer_SetClockSource(nullptr);  // the engine's own clock: frames are paced on it
        {
            CRustpail application(nullptr, "-dumplogs LOGS");
            FillFactory(application);
            int updates = 0;
            onMade = [&](TestState& state) {
                state.onUpdate = [&] {
                    if (++updates == 3) application.PostMessage(kGameMessageStartRace);
                    if (updates == 5) application.RequestQuit();
                };
            };
            application.MainLoop();
            QV_CHILD_CHECK(application.GetLoadingFrameMode() == 1) << "start-up left loading frames on";
            const Events expected = {"first front end made", "first front end update", "first front end update",
                                     "first front end update", "first front end deleted", "race made",
                                     "race update", "race update"};
            QV_CHILD_CHECK(events == expected) << ::testing::PrintToString(events);
            const std::string log = SessionLog();
            QV_CHILD_CHECK(log.find("-> Game:Startup left.\r\n") != std::string::npos) << log;
            QV_CHILD_CHECK(std::filesystem::exists("config.lua"));
        }
        QV_CHILD_CHECK(!qv_Engine_IsRunning());
    }, 60).Finish();
}

// The player's "QUIT" (here F10 in the default keyboard mapping that start-up loads) ends the loop on the
// pass after it was pressed, before the state runs again.
TEST_F(MainLoop, PressingQuitLeavesTheLoop) {
    core_test::WriteFile("Data_Misc/default_controls/Controls_PC_Keyboard_Default.txt", "[QUIT]\nPC_F10\n");
    qv_test::ChildProcess([&] {
        qv_Timer_SetClockSource(nullptr);
        {
            CRustpail application(nullptr, "-dumplogs LOGS");
            FillFactory(application);
            int updates = 0;
            onMade = [&](TestState& state) {
                state.onUpdate = [&] {
                    if (++updates > 1) {
                        application.RequestQuit();
                        return;
                    }
                    // No display opens in a test, so the input devices are made here, and the mapping
                    // loaded again now that the keyboard exists.
                    qv_Input_SetProcessWhileInactive(true);
                    qv_Input_Init();
                    QV_CHILD_CHECK(application.GetInput()->InitialiseInput() == 0);
                    qv_Input_GetKeyboardRecord()->keyRecords[kQvKeyF10].keyFlags |= kQvKeyDown;
                    application.GetInput()->Update();
                };
            };
            application.MainLoop();
            QV_CHILD_CHECK(updates == 1) << updates;
            QV_CHILD_CHECK(application.IsQuitRequested());
            QV_CHILD_CHECK(SessionLog().find("Initialise input.") != std::string::npos) << SessionLog();
        }
    }, 60).Finish();
}

}  // namespace main_loop_test
