// The race's step lists and their runner: the lists' shape and flags, the barrier between groups, list
// replacement, minimal races, and the class registrations that the once and free lists make and undo.
#include "game/graphics/ScreenFX.h"
#include "game/core/race/CLoadTimingTable.h"
#include "game/race/CGameRace.h"
#include "game/race/CScrapeSoundManager.h"
#include "game/race/RaceSessionLog.h"
#include "game/race/RaceSetupStep.h"

#include <gtest/gtest.h>

#include "game/race/RaceCheats.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/core/content/CContent.h"
#include "game/core/core_test_support.h"
#include "game/input/CInput.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CBreakable.h"
#include "game/peds/ped/CPedManager.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/vehicles/attachments/CollisionShapeAdjustatron.h"
#include "game/vehicles/attachments/VehicleLights.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "game/vehicles/car/VehicleShared.h"
#include "race_TestSupport.h"
#include "support/system/log_capture.h"
#include "tests/game/pooled_effects_scene.h"
#include "engine/dynamics/failures/qv_InstanceLibrary.h"
#include "engine/graphics/effects/qv_VfxImp.h"

namespace {

// Holds the steps that wait on it until the test opens it.
class StepGate {
public:
    // The wait re-checks the flag under the lock, so a spurious wake does not let a step through,
    // and a step that arrives after the gate was opened goes straight on. The gate has no way to
    // close again.
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    void Open() {
        {
            // The flag changes under the same mutex the waiters test it with. Without that, a
            // waiter could read false, miss the notification sent before it went to sleep, and
            // block its job for good.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        // Notified after the inner block has given the mutex back, so a woken step does not at
        // once block on a lock still held here.
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// The names of the steps run, in order of running.
class StepLog {
public:
    // Steps of one group may run side by side on job threads, so the append is locked. For such
    // steps the order is that in which they got here, not their order in the list.
    void Add(const char* name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names.emplace_back(name);
    }
    // Hands out a copy made under the lock, so a test can look at the names while jobs still
    // append to the log.
    std::vector<std::string> Names() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_names;
};

// Builds a step that needs nothing of the race: it waits on the gate if there is one, logs its
// name and succeeds. The step keeps the raw pointers, so the name's text, the log and the gate
// must outlive its last run.
std::unique_ptr<RaceSetupStep> MakeStep(const char* name, std::uint32_t flags, StepLog* log,
                                        StepGate* gate = nullptr) {
    auto step = std::make_unique<RaceSetupStep>();
    step->name = name;
    step->flags = flags;
    step->body = [name, log, gate] {
        // The wait comes before the logging, so an empty log proves that a gated step has not got
        // past its gate.
        if (gate) gate->Wait();
        log->Add(name);
        return true;
    };
    return step;
}

// A list of one-step groups named by `names`; the first step waits on `gate` when one is given.
RaceStepList MakeList(std::initializer_list<const char*> names, StepLog* log, StepGate* gate = nullptr) {
    RaceStepList list;
    for (const char* name : names) {
        list.emplace_back();
        // The size is read after the new group was added, so it is 1 for the first name and larger
        // for the rest. For first, second, third the sizes are 1, 2, 3, and the gate goes to first
        // alone.
        list.back().push_back(MakeStep(name, 0, log, list.size() == 1 ? gate : nullptr));
    }
    return list;
}

// A copy of one of the race's lists whose steps only log their names.
RaceStepList CopyWithLoggingBodies(const RaceStepList& source, StepLog* log) {
    RaceStepList list;
    for (const RaceStepGroup& group : source) {
        list.emplace_back();
        // The flags are copied with the names, so the runner takes the same decisions about
        // skipping and the main thread as it would for the race's own list. The name's text still
        // belongs to the source list, which must outlive the copy.
        for (const auto& step : group) list.back().push_back(MakeStep(step->name, step->flags, log));
    }
    return list;
}

// Drives a started list to its end, waiting before every tick so that the tick finds no pending
// job and can move on. A list of three groups takes four ticks: one for each group and one that
// notices the end. A gate in the list must be open by now, or the wait would not return.
void RunToEnd(RaceStepRunner& runner) {
    while (!runner.IsDone()) {
        runner.WaitForJobs();
        runner.Tick();
    }
}

// Flattens the groups in list order, and within a group in the order its steps are stored, so the
// result can be compared with a log of what ran.
std::vector<std::string> StepNames(const RaceStepList& list) {
    std::vector<std::string> names;
    for (const RaceStepGroup& group : list)
        for (const auto& step : group) names.emplace_back(step->name);
    return names;
}

// A class whose name the race owns, registered beforehand by someone else.
struct EarlierClass final : qvIClassFactoryBase {
    // Does nothing: the tests need the class for its registration under a name, not for its
    // behaviour.
    int Initialise(void*) override { return 0; }
};

}  // namespace

namespace race_steps_test {

using RaceApplication = race_test_support::RaceApplication;

class RaceSteps : public ::testing::Test {
protected:
    // The runner hands its steps to the job system, so that is brought up before every test and
    // reset after it. No job state carries over from one test to the next.
    void SetUp() override { qv_Jobs_Init(2, 0); }
    void TearDown() override {
        qv_Jobs_ResetState();
        // The race's dynamics manager sets the dynamics' gravity; put back the dynamics' own default.
        qv_DynMedium_SetGravity(9.80665f);
    }
};

TEST_F(RaceSteps, TheFourListsHaveTheirGroupsFlagsAndNames) {
    CGameRace race(false);
    struct Case {
        std::uint32_t kind;
        std::size_t groups;
        const char* first;
        const char* last;
    };
    // The order of the cases matters beyond this table: the flagged names are collected across all
    // four lists, so the names expected below follow the same order.
    const Case cases[] = {
        {CGameRace::kStepListOnce, 20, "SetupOnceFirst", "SetupOnceMainThread"},
        {CGameRace::kStepListEveryTime, 19, "SetupETCollectiblesManager", "SetupETMainThread"},
        {CGameRace::kStepListFree, 3, "AsyncDTOR1", "AsyncCleanupOnce"},
        {CGameRace::kStepListRestart, 1, "AsyncCleanupRestart", "AsyncCleanupRestart"},
    };
    std::vector<std::string> skipped, mainThread;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const RaceStepList& list = race.GetStepList(c.kind);
        // Fatal on a mismatch, because the front and back checks below have no meaning for an
        // empty list.
        ASSERT_EQ(list.size(), c.groups);
        const std::vector<std::string> names = StepNames(list);
        EXPECT_EQ(names.front(), c.first);
        EXPECT_EQ(names.back(), c.last);
        for (std::size_t g = 0; g < list.size(); ++g) {
            // Only the first group of the once list holds two steps, run side by side.
            const std::size_t expected = (c.kind == CGameRace::kStepListOnce && g == 0) ? 2 : 1;
            EXPECT_EQ(list[g].size(), expected) << "group " << g;
            for (const auto& step : list[g]) {
                if (step->flags & StepSkipWhenMinimal) skipped.emplace_back(step->name);
                if (step->flags & StepOnMainThread) mainThread.emplace_back(step->name);
            }
        }
    }
    // The first and last name checks do not reach the second step of the opening group, so it is
    // checked here by its position.
    EXPECT_EQ(race.GetStepList(CGameRace::kStepListOnce)[0][1]->name, std::string("PreLoadZadCarEngineAudio"));
    EXPECT_EQ(skipped, (std::vector<std::string>{"SetupOncePopulateCopsAndTrailers", "SetupOncePlayers",
                                                 "SetupOnceScrapeManager", "SetupOnceLoadHUD"}));
    EXPECT_EQ(mainThread, (std::vector<std::string>{"SetupOnceMainThread", "SetupETMainThread"}));
}

// Runs logging copies of the once and every-time lists through a runner in both modes and compares
// what ran with the lists' own names. The full pass shows that the four steps are absent because
// of the mode and not for another reason.
TEST_F(RaceSteps, AMinimalRaceSkipsExactlyTheFourFlaggedStepsAndStillCompletes) {
    CGameRace race(false);
    for (bool minimal : {false, true}) {
        SCOPED_TRACE(minimal);
        StepLog log;
        // The copies carry the real names and flags but do no set-up work, so the whole sequence
        // runs without a game around it.
        const RaceStepList once = CopyWithLoggingBodies(race.GetStepList(CGameRace::kStepListOnce), &log);
        const RaceStepList everyTime = CopyWithLoggingBodies(race.GetStepList(CGameRace::kStepListEveryTime), &log);
        RaceStepRunner runner(minimal);
        runner.Start(&once);
        // The first list has to finish before the second is started, since starting a list
        // replaces the one in progress.
        RunToEnd(runner);
        runner.Start(&everyTime);
        RunToEnd(runner);

        std::vector<std::string> expected = StepNames(once);
        const std::vector<std::string> every = StepNames(everyTime);
        if (minimal) {
            for (const char* name : {"SetupOncePopulateCopsAndTrailers", "SetupOncePlayers", "SetupOnceScrapeManager",
                                     "SetupOnceLoadHUD"}) {
                // Removes the flagged step from the expectation. It relies on the name being in
                // the once list, because the iterator find returns for an absent name must not be
                // erased. Nothing is taken from the every-time list, which has no skipped step.
                expected.erase(std::find(expected.begin(), expected.end(), name));
            }
        }
        expected.insert(expected.end(), every.begin(), every.end());
        std::vector<std::string> ran = log.Names();
        // The two steps of the first group may finish in either order.
        ASSERT_GE(ran.size(), 2u);
        // Only the first two names are sorted, on both sides. From the third on, the barrier
        // between groups fixes the order, so a difference there is a real one. Neither step of the
        // first group is skipped in a minimal race, so the pair heads the list in both passes.
        std::sort(ran.begin(), ran.begin() + 2);
        std::sort(expected.begin(), expected.begin() + 2);
        EXPECT_EQ(ran, expected);
    }
}

// The gate keeps the first step's job pending for as long as the test likes, which makes the
// barrier visible without relying on timing.
TEST_F(RaceSteps, NoGroupStartsWhileAJobOfThePreviousOneIsPendingAndTheListEndsOneTickAfterItsLastGroup) {
    StepLog log;
    StepGate gate;
    const RaceStepList list = MakeList({"first", "second", "third"}, &log, &gate);
    RaceStepRunner runner(false);
    runner.Start(&list);
    // Starts the first group, whose job now blocks on the gate.
    runner.Tick();
    // These ticks deliberately do not wait for jobs. A runner that ignored the pending job would
    // start second and third here, and as those have no gate their names would turn up in the log.
    for (int tick = 0; tick < 1000; ++tick) runner.Tick();
    EXPECT_EQ(runner.GetPendingJobs(), 1);
    EXPECT_TRUE(log.Names().empty());
    gate.Open();

    // From here every tick follows a wait, so the number of ticks is exact: one for second, one
    // for third, one to end the list.
    runner.WaitForJobs();
    runner.Tick();  // second
    runner.WaitForJobs();
    runner.Tick();  // third, the last group
    runner.WaitForJobs();
    // The last group's job has finished, but the list counts as done only once a further tick has
    // seen that. Code that polls for the end must therefore keep ticking.
    EXPECT_FALSE(runner.IsDone());
    runner.Tick();
    EXPECT_TRUE(runner.IsDone());
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"first", "second", "third"}));
}

// Replacing a list drops its groups that have not started, but not a job already running: that one
// finishes first, and the new list then begins at its first group.
TEST_F(RaceSteps, StartingAListWhileAnotherRunsReplacesItOnceItsPendingJobsFinish) {
    StepLog log;
    StepGate gate;
    const RaceStepList replaced = MakeList({"old first", "old second"}, &log, &gate);
    const RaceStepList replacing = MakeList({"new first", "new second"}, &log);
    RaceStepRunner runner(false);
    runner.Start(&replaced);
    runner.Tick();
    // The job of old first is still blocked at this point, so the new list is accepted but has to
    // wait.
    runner.Start(&replacing);
    // The steps of the new list have no gate. If the runner started it before the old job ended,
    // new first would be logged during these ticks.
    for (int tick = 0; tick < 100; ++tick) runner.Tick();
    EXPECT_TRUE(log.Names().empty());
    gate.Open();
    RunToEnd(runner);
    // old first appears because its job was already out when the list was replaced, while old
    // second never started.
    EXPECT_EQ(log.Names(), (std::vector<std::string>{"old first", "new first", "new second"}));
}

TEST_F(RaceSteps, MainThreadStepsRunInsideTheTick) {
    StepLog log;
    RaceStepList list;
    std::thread::id ranOn;
    list.emplace_back();
    // Used for the name and the flags; the body is replaced just below, so this log stays empty.
    auto step = MakeStep("main", StepOnMainThread, &log);
    // Writes to a local without a lock, which is sound because the step runs inside the tick on
    // the thread that reads the value afterwards.
    step->body = [&ranOn] {
        ranOn = std::this_thread::get_id();
        return false;  // the result is not looked at
    };
    list.back().push_back(std::move(step));
    RaceStepRunner runner(false);
    runner.Start(&list);
    runner.Tick();
    // A default thread id stands for no thread, so equality proves both that the step ran and that
    // it ran on the calling thread.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // A main-thread step leaves no job behind. The list still needs one more tick to end, like a
    // list made of jobs.
    EXPECT_EQ(runner.GetPendingJobs(), 0);
    runner.Tick();
    EXPECT_TRUE(runner.IsDone());
}

// Runs the real every-time list of a minimal race, checks its log line by line, then does the same
// for the free list.
TEST_F(RaceSteps, TheEveryTimeListLogsItsStepsInOrderAndClearsTheShownScores) {
    RaceApplication application;
    // The number passed with a setting's name is the name's length: scoring_done has 12
    // characters.
    const SettingKey scoringDone = SettingKey_Compute("scoring_done", 12);
    // Set to true beforehand, so the false read after the list must have been written by one of
    // its steps.
    GameSetup_WriteBool(scoringDone, true);
    CGameRace race(true);
    application.lines.clear();  // the race's opening line
    race.StartStepList(CGameRace::kStepListEveryTime);
    while (!race.IsStepListDone()) race.RunStepTick();
    // One entry holding true: the race reported the loading state to the application a single time
    // during this list.
    EXPECT_EQ(application.loading, std::vector<bool>{true});
    EXPECT_FALSE(GameSetup_ReadBool(scoringDone));
    // The load's timing report, then the loading time's line (their figures are the clock's), come just
    // before the last.
    ASSERT_GE(application.lines.size(), 3u);
    // A reverse search limited to position 0 tests whether the line starts with the text; the rest
    // of the line holds figures that change from run to run.
    EXPECT_EQ(application.lines[application.lines.size() - 3].rfind("AudioEngine: ", 0), 0u);
    EXPECT_EQ(application.lines[application.lines.size() - 2].rfind("Loading time: ", 0), 0u);
    // Drops the two timing lines and keeps the closing one. Of 22 lines, those at positions 19 and
    // 20 go and the one at 21 moves up, which leaves the 20 fixed lines expected below.
    application.lines.erase(application.lines.end() - 3, application.lines.end() - 1);
    const std::vector<std::string> expected = {
        "Entering SetupEverytime",
        "SetupEverytime: CacheGameBalancingValues",
        "SetupEverytime: SetupDynamicVisualOptions",
        "SetupEverytime: PedManager",
        "SetupEverytime: Crush Test",
        "SetupEverytime: Audio",
        "SetupEverytime: Dynamics manager",
        "SetupEverytime: Misc 1",
        "SetupEverytime: Collision Callbacks",
        "SetupEverytime: Debris manager",
        "SetupEverytime: Shrapnel manager",
        "SetupEverytime: Powerup manager",
        "SetupEverytime: Weapons manager",
        "SetupEverytime: Crash sounds manager",
        "SetupEverytime: Register track lights",
        "SetupEverytime: Register track capture filters",
        "SetupEverytime: Reset cheat manager (if available)",
        "Exiting SetupEverytime",
        "Entering SetupETMainThread",
        "Exiting SetupETMainThread",
    };
    EXPECT_EQ(application.lines, expected);

    application.lines.clear();
    race.StartStepList(CGameRace::kStepListFree);
    while (!race.IsStepListDone()) race.RunStepTick();
    // The race's memory line comes first, while its resources are still held.
    ASSERT_EQ(application.lines.size(), 3u);
    EXPECT_EQ(application.lines[0].rfind("Memory: ", 0), 0u) << application.lines[0];
    EXPECT_NE(application.lines[0].find(" MB resident (peak "), std::string::npos) << application.lines[0];
    EXPECT_EQ(application.lines[1], "Destruct Race");
    EXPECT_EQ(application.lines[2], "CleanupEverytime");
}

// The race's memory line accounts for what the process holds: its named parts come near the resident set
// (this small process's thread stacks and the C library's own weigh more than they do in the game's run,
// which scripts/bench-race-frame.sh checks to a tenth), and a large zero-filled block the engine never
// wrote counts as in use, not as held.
TEST(RaceMemoryLine, ItsPartsAddUpToTheResidentSet) {
    // Taken before the allocation, so the checks below measure the growth the block causes and do
    // not depend on what the process already held.
    const RaceMemoryAccount before = RaceMemoryAccount_Take();
    // 64 MiB, enough to stand out from the process's other memory. The held-memory check further
    // down allows an eighth of it, 8 MiB, for unrelated growth, so counting the untouched block as
    // held would clearly fail.
    constexpr std::uint64_t kBlock = 64u << 20;
    void* block = qv_Mem_Alloc(kBlock, QV_MEM_ZERO);
    ASSERT_NE(block, nullptr);
    // Taken while the block is still allocated. The block is freed right after, and the checks
    // work on the stored figures.
    const RaceMemoryAccount with = RaceMemoryAccount_Take();
    qv_Mem_Free(block);
    EXPECT_GT(with.resident, 0u);
    EXPECT_GE(with.peak, with.resident);
    EXPECT_GE(with.heapInUse, before.heapInUse + kBlock);
    // ThreadSanitizer's allocator clears a zero-filled block by writing it, so the pages are held there.
#if !defined(QV_MEM_PASSTHROUGH) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(with.heapHeld, before.heapHeld + kBlock / 8) << "the block's untouched pages were counted as held";
    // Both errors are added, so memory counted twice cannot hide memory not counted at all. With
    // 40 MB resident, for instance, the two together may come to 10 MB.
    EXPECT_LE(with.unaccounted + with.overcounted, with.resident / 4) << "the parts do not add up to the resident set";
#endif
}

// Follows the timing table through one run: the every-time steps mark their modules done, a module
// of the once list stays untouched, and the restart list clears the mark again.
TEST_F(RaceSteps, TheStepsTimeTheirModulesAndARestartClearsTheEveryTimeOnes) {
    RaceApplication application;
    CGameRace race(true);
    // Building the race is enough to make it the current one, which is how the timing code finds
    // this race's table.
    ASSERT_EQ(ICurrentRace::Get(), &race);
    CLoadTimingTable* table = race.GetLoadTimingTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(LoadTiming_Current(), table) << "the current race's table";
    race.StartStepList(CGameRace::kStepListEveryTime);
    while (!race.IsStepListDone()) race.RunStepTick();
    for (int module : {kLoadCollectiblesET, kLoadTrackET, kLoadPedManagerET, kLoadAudioET, kLoadDynamicsManagerET,
                       kLoadPowerUpManagerET, kLoadWeaponsManagerET, kLoadCrashSoundsET, kLoadEveryTimeMT})
        EXPECT_TRUE(table->GetModule(module)->done) << table->GetModule(module)->name;
    // The once list was not run here, so its HUD module must not be marked. This shows that the
    // marks come from the steps themselves.
    EXPECT_FALSE(table->GetModule(kLoadHud)->done) << "a step of the other list";
    race.StartStepList(CGameRace::kStepListRestart);
    while (!race.IsStepListDone()) race.RunStepTick();
    EXPECT_FALSE(table->GetModule(kLoadTrackET)->done) << "cleared for the next run";
}

TEST_F(RaceSteps, EveryRunPutsTheGameInPlayWarnsOfOldStyleMaterialsAndOnlyTheFirstTakesTheLoadingTime) {
    RaceApplication application;
    qv_test::LogCapture log;
    const SettingKey ignoreControllers = SettingKey_Compute("ignore_controller_changes", 25);
    // Starts as false, so that the true read after the first run has to come from that run.
    GameSetup_WriteBool(ignoreControllers, false);
    const SettingKey vfxTestbed = SettingKey_Compute("enable_vfx_testbed", 18);
    // Asked for once, before both runs. The setting must read false after the first run, and must
    // still do so after the second.
    GameSetup_WriteBool(vfxTestbed, true);
    // Two materials with layers of the old format (made in the reverse of name order) and one without.
    QV::Material* zinc = new QV::Material("Levels\\yard\\zinc");
    zinc->SetLayerCount(1);
    QV::Material* brick = new QV::Material("Levels\\yard\\brick");
    brick->SetLayerCount(2);
    QV::Material* modern = new QV::Material("Levels\\yard\\modern");
    // A new-format material whose texture scrolls: its only layer is a transform, no old pass entry.
    QV::Material* scrolled = new QV::Material("Levels\\yard\\scrolled");
    const float scroll[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.25f, 0.0f};
    qv_SetMaterialTransformPtr(scrolled, 0, scroll);
    {
        CGameRace race(true);
        // Two runs of one race with the restart list between them, as when a player restarts. What
        // belongs to a run must happen twice and what belongs to the load once.
        for (int run = 0; run < 2; ++run) {
            race.StartStepList(CGameRace::kStepListEveryTime);
            while (!race.IsStepListDone()) race.RunStepTick();
            EXPECT_TRUE(application.inGame) << run;
            EXPECT_TRUE(GameSetup_ReadBool(ignoreControllers)) << run;
            EXPECT_FALSE(GameSetup_ReadBool(vfxTestbed)) << "the first run takes the request";
            race.StartStepList(CGameRace::kStepListRestart);
            while (!race.IsStepListDone()) race.RunStepTick();
        }
        // Counts the application's lines that begin with a text, over everything logged since the
        // application was made.
        const auto count = [&application](const std::string& prefix) {
            return std::count_if(application.lines.begin(), application.lines.end(),
                                 [&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        };
        EXPECT_EQ(count("Loading time: "), 1) << "a restart does not log it again";
        EXPECT_EQ(count("Exiting SetupETMainThread"), 2);
        const std::string lines = qv_test::LogCapture::Lines();
        const std::size_t first = lines.find("Warning: Old Style Material: Levels\\yard\\brick");
        const std::size_t second = lines.find("Warning: Old Style Material: Levels\\yard\\zinc");
        // Both finds must succeed before the positions are compared: not found is the largest
        // possible position, so an absent zinc warning would otherwise pass as coming after brick.
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(second, std::string::npos);
        EXPECT_LT(first, second) << "in name order";
        EXPECT_EQ(qv_test::LogCapture::Count("Old Style Material: Levels\\yard\\brick"), 2) << "once a run";
        EXPECT_EQ(qv_test::LogCapture::Count("Old Style Material: Levels\\yard\\zinc"), 2) << "once a run";
        EXPECT_EQ(qv_test::LogCapture::Count("modern"), 0);
        EXPECT_EQ(qv_test::LogCapture::Count("scrolled"), 0);

        race.StartStepList(CGameRace::kStepListFree);
        while (!race.IsStepListDone()) race.RunStepTick();
        EXPECT_FALSE(application.inGame) << "the race's end takes the application out of game";
    }
    // Released after the race has gone, since its runs go over the materials to find the old-style
    // ones.
    qv_Material_Release(scrolled);
    qv_Material_Release(zinc);
    qv_Material_Release(brick);
    qv_Material_Release(modern);
}

// The menus' request for the effects test bed: the run hands the level's "VFXInstance" effect to the
// scripts' VFX object and starts it; a run without the request, or a level without the lump, does nothing.
TEST_F(RaceSteps, TheEffectsTestBedHandsTheLevelsEffectToTheScriptsAndStartsIt) {
    RaceApplication application;
    qv_test::PooledEffectsScene effects({"testbed"});
    auto* scripts = new CVfxImp();
    qv_InstanceLibrary_Register(CVfxImp::kLuaTypeName, scripts);  // the library owns it
    const SettingKey vfxTestbed = SettingKey_Compute("enable_vfx_testbed", 18);
    CGameRace race(false);
    QV::Lump* trackRoot = race.GetTrack()->GetTrackRoot();
    ASSERT_NE(trackRoot, nullptr);
    GameSetup_WriteBool(vfxTestbed, true);
    // The request is set, but the track has no such lump yet. The step still succeeds, so a level
    // without the effect does not stop the load.
    EXPECT_TRUE(race.SetupETMainThread()) << "a level without the lump";
    EXPECT_EQ(scripts->GetCurrentInstance(), nullptr);

    auto* holder = new QV::Lump("VFXInstance");
    // The lump is hung one level below the root's child, not directly under the root, so the
    // look-up has to descend the tree to find it.
    trackRoot->AppendChild(new QV::Lump("level"));
    trackRoot->GetChild(0)->AppendChild(holder);
    auto* instance = new QV::VFXInstance();
    ASSERT_TRUE(instance->SetEffect("effects.testbed"));
    holder->SetObject(instance);
    instance->Release();  // the lump holds it
    // The run without the request comes first. The other way round, the instance would already be
    // pending from the earlier pass and the idle check would mean nothing.
    for (const bool requested : {false, true}) {
        SCOPED_TRACE(requested);
        GameSetup_WriteBool(vfxTestbed, requested);
        EXPECT_TRUE(race.SetupETMainThread());
        EXPECT_EQ(scripts->GetCurrentInstance(), requested ? instance : nullptr);
        EXPECT_EQ(instance->state.load(), requested ? QV::VFXInstance::kStartPending : QV::VFXInstance::kIdle);
        const auto starts = effects.server->GetManager().GetPendingStarts();
        // Counts the queued starts of this very instance, which catches a start queued twice as
        // well as one that was not queued.
        EXPECT_EQ(std::count(starts.begin(), starts.end(), std::make_pair(instance, 0u)), requested ? 1 : 0);
        EXPECT_FALSE(GameSetup_ReadBool(vfxTestbed)) << "the run takes the request";
    }
    // The scripts' object belongs to the library and not to the race, so the instance is taken
    // back out of it while the track that holds the instance still exists.
    scripts->SetCurrentInstance(nullptr);
}

TEST_F(RaceSteps, TheMainThreadStepHandsTheMenusRaceTimerToTheRulesParametersOutsideAMinimalRace) {
    RaceApplication application;
    GameSetup_WriteBool(SettingKeys::race_timer(), true);
    // The minimal race goes first, while the rules are still empty. After a full race the entry
    // would be there whichever mode followed.
    for (const bool minimal : {true, false}) {
        SCOPED_TRACE(minimal);
        CGameRace race(minimal);
        EXPECT_TRUE(race.SetupETMainThread());
        const auto entry = application.setup.rules.find("race_timer");
        ASSERT_EQ(entry != application.setup.rules.end(), !minimal);
        if (!minimal) {
            EXPECT_TRUE(entry->second->getBool());
        }
    }
    // A second run copies the value again into the same entry.
    GameSetup_WriteBool(SettingKeys::race_timer(), false);
    // Remembered so that the check below can tell an entry that was updated from one that was
    // replaced; code holding the property would lose track of a replaced one.
    CZorvProperty* kept = application.setup.rules.at("race_timer").get();
    CGameRace race(false);
    EXPECT_TRUE(race.SetupETMainThread());
    EXPECT_EQ(application.setup.rules.at("race_timer").get(), kept);
    EXPECT_FALSE(kept->getBool());
}

// The scrape sounds exist outside a minimal race: its once-per-race step fills the pool, every run's end
// lets the borrowers go, and the race's end deletes it.
TEST_F(RaceSteps, AFullRaceKeepsAScrapeSoundPoolForItsLife) {
    RaceApplication application;
    for (const bool minimal : {true, false}) {
        SCOPED_TRACE(minimal);
        CGameRace race(minimal);
        EXPECT_TRUE(race.SetupOnceScrapeManager());
        CScrapeSoundManager* pool = race.GetScrapeSounds();
        // The step reports success in both modes, but makes the pool only when the race is not
        // minimal.
        ASSERT_EQ(pool != nullptr, !minimal);
        if (minimal) continue;
        ASSERT_EQ(pool->GetSlotCount(), 20u);
        // Its address serves as the borrower's identity; the value does not matter.
        int owner = 0;
        ASSERT_NE(ScrapeSoundPool_Claim(pool, &owner), nullptr);
        race.CleanupEverytime(0);
        // The end of a run takes the borrower off the slot but leaves all 20 slots in place for
        // the next run. Only the clean-up at the race's end, below, removes the pool itself.
        EXPECT_EQ(pool->GetOwner(0), nullptr);
        EXPECT_EQ(pool->GetSlotCount(), 20u);
        race.CleanupOnce();
        EXPECT_EQ(race.GetScrapeSounds(), nullptr);
    }
}

// The names on the application's preloaded archives, oldest first.
std::vector<std::string> PreloadNames(const CContent& content) {
    std::vector<std::string> names;
    for (const auto& entry : content.GetPreloadedArchives()->GetEntries()) names.push_back(entry->name);
    return names;
}

// The stack of preloaded archives is shared, so the race has to keep count of its own pushes. The
// archive already at the bottom must survive two whole races, one full and one minimal.
TEST_F(RaceSteps, TheRacePopsOnlyThePreloadedArchivesItPushedAndReleasesTheRestAtItsEnd) {
    core_test::WorkingFolder folder;
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    // "pickups" is missing: its push puts nothing on the stack, so its pop must take nothing off.
    for (const char* name : {"front", "audio_engines", "textures_final", "models", "lev_Quarry", "accessories"}) {
        core_test::WriteFile(std::string("ZAD/") + name + ".zad", std::string(100, 'z'));
    }
    {
        RaceApplication application;
        CContent content(nullptr);
        content.SetPreloadMode(true);
        // Ample room: the six files written above come to 600 bytes, so a push does not fail here
        // for lack of space.
        content.SetPreloadCapacity(65536);
        content.RegisterContent();
        application.content = &content;
        // Pushed before any race exists. If a race popped once too often, as it might for the
        // pickups archive that has no file, this is the entry that would vanish.
        content.PushPreloadedArchive("front", 5);  // someone else's, below the race's
        GameSetup_SetLevel("Quarry");
        const std::vector<std::string> front = {"front"};
        for (const bool minimal : {false, true}) {
            SCOPED_TRACE(minimal);
            CGameRace race(minimal);
            race.StartStepList(CGameRace::kStepListOnce);
            while (!race.IsStepListDone()) race.RunStepTick();
            const std::vector<std::string> kept = {"front", "textures_final", "models"};
            // A full race has taken its own archives off again by the end of the once list. A
            // minimal one still holds textures_final and models, which leaves them for the free
            // list to pop.
            EXPECT_EQ(PreloadNames(content), minimal ? kept : front);
            race.StartStepList(CGameRace::kStepListFree);
            while (!race.IsStepListDone()) race.RunStepTick();
            EXPECT_EQ(PreloadNames(content), front);
        }
        // The test's own push is undone here, after both races have left it alone.
        content.PopPreloadedArchive();
    }
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

// The platform's services as the race keeps them running: the masks it updates them with.
class CountingServices : public QV::PlatformDependentServices::ServicesProvider {
public:
    CountingServices() : ServicesProvider(QV::CDataObject()) {}
    int GetLocalUserId() override { return 0; }
    void GetGameLanguage(std::string& out) override { out.clear(); }
    bool IsLoggedOn() override { return false; }
    void GetLocalUserName(std::u16string& out) override { out.clear(); }
    bool IsInitialised() override { return true; }
    // Keeps every mask in order of arrival, so a test can check how often the race updated the
    // services as well as what it let through.
    void UpdateServices(int mask) override { masks.push_back(mask); }
    std::vector<int> masks;
};

// A race being built hands the menus' scripts the game audio as "audio" again.
TEST_F(RaceSteps, AFreshRaceHandsTheMenusTheGameAudio) {
    RaceApplication application;
    CGameUI ui;
    ui.Start();
    ui.GetWrapper()->MarkStarted();
    application.gameUI = &ui;
    qvGameAudioSetup audio(nullptr);
    // The name is cleared first, so the table found after the race is built can only have been put
    // there by the race.
    ASSERT_EQ(core_test::MenusRun(ui, "audio = nil"), "");
    CGameRace race(true);
    // The assertion runs inside the menus' script, and the test relies on an empty answer meaning
    // that the script ran without an error.
    EXPECT_EQ(core_test::MenusRun(ui, "assert(type(audio) == 'table' and type(audio.play_event) == 'function')"), "");
}

// Goes through one race per case, step by step, and checks what each step asks of the menus'
// scripts and how it updates the platform's services meanwhile.
TEST_F(RaceSteps, TheMenusReadTheHudInForEachRunOfAFullRaceAndLoseTheRaceAndItsHudWithIt) {
    RaceApplication application;
    CGameUI ui;
    ui.Start();
    ui.GetWrapper()->MarkStarted();
    application.gameUI = &ui;
    // Replaces the script functions the race calls with ones that note their names in a table. No
    // real HUD script is loaded, and the order of the calls can be read back.
    ASSERT_EQ(core_test::MenusRun(ui,
                                  "calls = {}\n"
                                  "local function note(what) calls[#calls + 1] = what end\n"
                                  "require = function(name) note('require ' .. name) end\n"
                                  "call_backs = { unload_hud = function() note('unload') end }\n"
                                  "for i = 1, 6 do call_backs['preload_hud' .. i] = function() note(i) end end\n"),
              "");
    // Returns the calls noted since the last time, joined by blanks, and empties the table. Every
    // check therefore sees just what happened since the one before it.
    const auto calls = [&ui] {
        std::string text;
        EXPECT_EQ(core_test::MenusRun(ui, "text = table.concat(calls, ' '); calls = {}"), "");
        QV::CLua* lua = ui.GetLuaContext();
        // Taken after the script above has finished, and held while the Lua stack is used
        // directly, so nothing else touches the stack between the push and the pop.
        std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
        lua_getglobal(lua->GetLuaState(), "text");
        // The text belongs to Lua and is sure to stay valid only while the value is on the stack,
        // so it is copied before the pop. A value that is no text gives null and leaves the result
        // empty.
        if (const char* value = lua_tostring(lua->GetLuaState(), -1)) text = value;
        lua_pop(lua->GetLuaState(), 1);
        return text;
    };
    CountingServices services;
    struct Case {
        const char* what;
        bool minimal;
        bool session;
        std::int32_t cars;
        const char* once;      // the menus' calls of the once list's main-thread step
        const char* run;       // of the every-time list's
        std::vector<int> masks;
    };
    // All bits set except bit 5, which is -33 as a signed number. The network case expects -1, all
    // bits set, so it leaves nothing out.
    const int butType5 = ~(1 << 5);
    // The six masks match the six HUD parts read in: the services are updated once for each.
    // Without a local car the main HUD script is not asked for, yet the parts are still read. A
    // minimal race asks for the script but reads no parts and updates nothing.
    const Case cases[] = {
        {"one car", false, false, 1, "require hud.main", "1 2 3 4 5 6", std::vector<int>(6, butType5)},
        {"no local car", false, false, 0, "", "1 2 3 4 5 6", std::vector<int>(6, butType5)},
        {"network session", false, true, 2, "require hud.main", "1 2 3 4 5 6", std::vector<int>(6, -1)},
        {"minimal", true, false, 1, "require hud.main", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameSetup_WriteBool(SettingKeys::in_network_session(), c.session);
        GameSetup_WriteS32(SettingKeys::number_player_cars(), c.cars);
        // One services object serves all the cases, so the masks of the case before must go.
        services.masks.clear();
        CGameRace race(c.minimal);
        EXPECT_TRUE(race.SetupOnceMainThread());
        EXPECT_EQ(calls(), c.once);
        EXPECT_TRUE(race.SetupETMainThread());
        EXPECT_EQ(calls(), c.run);
        EXPECT_EQ(services.masks, c.masks);
        // The free list's first step takes the menus' name for the race away.
        EXPECT_EQ(core_test::MenusRun(ui, "Race = {}"), "");
        EXPECT_TRUE(race.AsyncDTOR1());
        // Notes what the menus now see under the race's name; nil shows that the table set just
        // before was removed.
        EXPECT_EQ(core_test::MenusRun(ui, "calls[#calls + 1] = tostring(Race)"), "");
        EXPECT_EQ(calls(), "nil");
        EXPECT_TRUE(race.CleanupOnce());
        EXPECT_EQ(calls(), "unload");
    }
    // The setting outlives this test, so it is put back for the ones that follow.
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
}

TEST_F(RaceSteps, TheLevelsLoadHoldsTheMenusMapImageUntilTheLastCleanUp) {
    RaceApplication application;
    {
        // Without the menus there is no image list, and no image to hold.
        CGameRace race(true);
        EXPECT_TRUE(race.SetupOnceLoadTrack());
        EXPECT_EQ(race.GetMapImage(), nullptr);
        EXPECT_TRUE(race.CleanupOnce());
    }
    CGameUI ui;
    ui.Start();
    // Another holder of the map image (a map part) keeps its own reference through the race.
    CZorvImageEntry* other = CZorvGFXInterface::AcquireImage(kQvMapImageName);
    ASSERT_NE(other, nullptr);
    CGameRace race(true);
    EXPECT_TRUE(race.SetupOnceLoadTrack());
    CZorvImageEntry* held = race.GetMapImage();
    ASSERT_EQ(held, other) << "one entry for the name";
    // One reference is the test's own and the other the race's. The clean-up must give back
    // exactly one, which leaves the count at 1.
    EXPECT_EQ(held->referenceCount.load(), 2);
    EXPECT_TRUE(held->keep.load()) << "the unload passes spare it";
    EXPECT_TRUE(race.CleanupOnce());
    EXPECT_EQ(race.GetMapImage(), nullptr);
    EXPECT_EQ(other->referenceCount.load(), 1);
    // The first clean-up cleared the race's pointer, so the second finds nothing to release.
    // Otherwise the count would drop to 0 while the test still holds the entry.
    EXPECT_TRUE(race.CleanupOnce()) << "a second clean-up releases nothing more";
    EXPECT_EQ(other->referenceCount.load(), 1);
    // Gives back the test's own reference, which was taken by name at the start.
    CZorvGFXInterface::ReleaseImage(kQvMapImageName);
}

TEST_F(RaceSteps, TheLastJobOfTheEveryTimeListLooksUpTheRacesInputActions) {
    RaceApplication application;
    CInput input;
    input.Initialise();
    CGameRace race(false);
    EXPECT_EQ(race.GetInputActions().pause, 0) << "no action before the look-up";
    // Without the action table the race has no actions.
    EXPECT_TRUE(race.SetupETFinal());
    // The step succeeds without an input object and leaves the actions at 0, the value that means
    // no action.
    EXPECT_EQ(race.GetInputActions().cheat, 0);
    CameraServices services;
    services.input = &input;
    qv_Cameras_SetServices(services);
    EXPECT_TRUE(race.SetupETFinal());
    const CGameRace::InputActions& actions = race.GetInputActions();
    EXPECT_EQ(actions.pause, input.GetActionIndex("PAUSE"));
    EXPECT_EQ(actions.cheat, input.GetActionIndex("CHEAT"));
    EXPECT_EQ(actions.toggleRenderer, input.GetActionIndex("TOGGLE_RENDERER"));
    EXPECT_EQ(actions.toggleSunShadows, input.GetActionIndex("TOGGLE_SUN_SHADOWS"));
    // Two unknown names would compare equal above if both gave 0. A pause index that is not 0 and
    // differs from cheat shows that the names were really found.
    EXPECT_NE(actions.pause, 0);
    EXPECT_NE(actions.pause, actions.cheat);
    // The services point at the local input object, so they are cleared before it goes out of
    // scope.
    qv_Cameras_SetServices(CameraServices());
}

// A cheat manager that counts what the race asks of it.
struct CountingCheats : IRaceCheats {
    // Static, because the race makes and destroys the managers itself and the counts are read
    // after the manager has gone.
    static inline int made = 0, resets = 0, gone = 0;
    ~CountingCheats() override { ++gone; }
    bool Update() override { return false; }
    void PostUpdate() override {}
    void ResetAutoWin() override { ++resets; }
};

TEST_F(RaceSteps, TheMainThreadStepMakesTheCheatManagerOnceAndResetsItEachRun) {
    RaceApplication application;
    // Static counts would keep their values if the test were repeated in one process, so they
    // start from zero here.
    CountingCheats::made = CountingCheats::resets = CountingCheats::gone = 0;
    {
        CGameRace without(false);
        EXPECT_TRUE(without.SetupETMainThread());
        EXPECT_EQ(without.GetCheats(), nullptr) << "no maker installed: no cheats";
    }
    Race_SetCheatsMaker([]() -> std::unique_ptr<IRaceCheats> {
        ++CountingCheats::made;
        return std::make_unique<CountingCheats>();
    });
    {
        CGameRace race(false);
        EXPECT_TRUE(race.SetupETMainThread());
        IRaceCheats* first = race.GetCheats();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(race.SetupETMainThread());
        EXPECT_EQ(race.GetCheats(), first) << "a restart keeps the manager";
        EXPECT_EQ(CountingCheats::made, 1);
        // One reset for each of the two runs, including the run that made the manager.
        EXPECT_EQ(CountingCheats::resets, 2);
        EXPECT_TRUE(race.CleanupOnce());
        EXPECT_EQ(race.GetCheats(), nullptr);
        EXPECT_EQ(CountingCheats::gone, 1);
    }
    // The maker is shared by all races, so it is removed to leave later tests without cheats.
    Race_SetCheatsMaker(nullptr);
}

TEST_F(RaceSteps, TheRaceHoldsACrushTestResetAtEveryStartAndSwitchedOffByTheCleanUp) {
    RaceApplication application;
    CGameRace race(true);
    CrushTestController* crush = race.GetCrushTest();
    ASSERT_NE(crush, nullptr);
    // The controller is switched on and given values unlike its defaults, so that the step has
    // something to undo in every field checked.
    CrushTest_Activate(crush);
    crush->selected = 3;
    crush->throwSpeed = 1.0f;
    EXPECT_TRUE(race.SetupETCrushTest());
    EXPECT_FALSE(CrushTest_IsOn(crush));
    EXPECT_EQ(crush->selected, -1);
    // 60 miles an hour at 0.44704 metres a second each is 26.8224 metres a second.
    EXPECT_FLOAT_EQ(crush->throwSpeed, 26.8224f) << "60 mph";
    // Switched on again because the step has just switched it off; the clean-up would otherwise
    // have nothing to do.
    CrushTest_Activate(crush);
    EXPECT_TRUE(race.AsyncCleanupRestart());
    EXPECT_FALSE(CrushTest_IsOn(crush));
}

TEST_F(RaceSteps, ThePedManagerComesWithTheLevelHangsItsRootUnderTheTrackAtEveryStartAndGoesBeforeTheLevel) {
    RaceApplication application;
    // Peds follow the game set-up's race options outside a network session.
    for (const bool peds : {false, true}) {
        application.setup.raceOptions.peds = peds;
        CGameRace race(true);
        // Building the race does not make the manager. It comes with a call of its own, so code
        // that runs before that has to expect null.
        EXPECT_EQ(race.GetPedManager(), nullptr);
        race.MakePedManager();
        ASSERT_NE(race.GetPedManager(), nullptr);
        EXPECT_EQ(race.GetPedManager()->ArePedsEnabled(), peds);
    }
    CGameRace race(true);
    race.MakePedManager();
    CPedManager* peds = race.GetPedManager();
    ASSERT_NE(peds, nullptr);
    QV::Lump* trackRoot = race.GetTrack()->GetTrackRoot();
    ASSERT_NE(trackRoot, nullptr);
    // The track gets a child first, so that finding the peds' root at position 0 proves it was put
    // in front and not merely added to an empty list.
    trackRoot->AppendChild(new QV::Lump("level"));
    application.lines.clear();
    EXPECT_TRUE(race.SetupETPedManager());
    EXPECT_EQ(application.lines, std::vector<std::string>{"SetupEverytime: PedManager"});
    EXPECT_EQ(trackRoot->GetChild(0), peds->GetPedRoot()) << "the first child";
    // Counted after the first start, as the figure the second start must not exceed.
    const int children = QV::Lump::GetChildCount(trackRoot);
    // The race answers the peds left from the manager's counter; the run's clean-up empties it.
    for (int i = 0; i < 3; ++i) peds->GetCounter().AddPresent();
    EXPECT_EQ(race.GetPedsRemaining(), 3);
    EXPECT_TRUE(race.AsyncCleanupRestart());
    EXPECT_EQ(race.GetPedsRemaining(), 0);
    // A restart hangs the same root again, once.
    EXPECT_TRUE(race.SetupETPedManager());
    // An unchanged count shows that the second start did not hang the root a second time.
    EXPECT_EQ(QV::Lump::GetChildCount(trackRoot), children);
    EXPECT_EQ(trackRoot->GetChild(0), peds->GetPedRoot());
    // Every step draws from a seed made from the generator's base and the step's mechanics time.
    peds->GetRandom().SetSeed(77);
    race.OnDynamicsPreStep();
    // The expected seed is computed from the base of 77 and the current mechanics time. It holds
    // only if the clock does not move between the two calls, and nothing here advances it.
    EXPECT_EQ(peds->GetRandom().GetSeed(), PM_Random::SeedFor(77, 0, qv_Time_GetMechanicsMs()));
    // The manager goes with the race's last clean-up, taking its root out from under the track first.
    EXPECT_TRUE(race.CleanupOnce());
    EXPECT_EQ(race.GetPedManager(), nullptr);
}

// A hit a script raises between two steps waits for the next step's start, which applies it (the attacker
// becomes the vehicle's last hitter) and opens the step: a hit raised in the step applies at once, until the
// vehicle's reset after it closes the step.
TEST_F(RaceSteps, TheStepsStartAppliesTheHitsRaisedSinceTheLastStepAndOpensTheStep) {
    CGameRace race(true);
    VehicleCreateInfo info;
    info.name = "car";
    CVehicle target(info), attacker(info), other(info);
    VehicleSharedState& shared = Vehicles_GetShared();
    // The shared state outlives single tests, so the test puts itself between two steps
    // explicitly.
    shared.inStep = false;
    target.ApplyPendingHit(&attacker);
    EXPECT_EQ(target.GetImpactDetails()->attackerVehicle, nullptr) << "between steps the hit waits";
    race.OnDynamicsPreStep();
    EXPECT_EQ(target.GetImpactDetails()->attackerVehicle, &attacker);
    // The queue must be empty once the step has opened, or the same hit would be applied again at
    // the next start.
    EXPECT_TRUE(shared.pendingHits.empty());
    ASSERT_TRUE(shared.inStep);
    // A different attacker is used, so a change of the last hitter can come only from this second
    // hit.
    target.ApplyPendingHit(&other);
    EXPECT_EQ(target.GetImpactDetails()->attackerVehicle, &other) << "in the step the hit applies at once";
    target.AfterStepReset();
    EXPECT_FALSE(shared.inStep);
}

TEST_F(RaceSteps, TheFirstStepNamesTheLevelInContentPathsUnlessTheNameClimbsOutAndKeepsTheVsyncSetting) {
    RaceApplication application;
    CConfig config;
    application.config = &config;
    qv_File_Init();
    qv_Content_Init(0);
    struct Case {
        const char* level;
        const char* macro;
        const char* path;  // the track's level folder ("" when the name is refused)
    };
    // The refused name stands between two accepted ones on purpose. Its case expects the macro
    // still to read Quarry from the case before, so a refusal leaves the earlier value alone and
    // does not clear it.
    const Case cases[] = {{"Quarry", "Quarry", "[LEVELS]\\Quarry\\"},
                          {"..\\..\\etc", "Quarry", ""},
                          {"Dunes", "Dunes", "[LEVELS]\\Dunes\\"}};
    GameSetup_SetRace("Figure8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        GameSetup_SetLevel(c.level);
        // True for the first two levels and false for Dunes, so both values of the setting are
        // seen to reach the race.
        const bool vsync = c.level[0] != 'D';
        config.SetVsync(vsync);
        CGameRace race(false);
        application.lines.clear();  // the race's opening line
        EXPECT_FALSE(race.IsSetupBegun());
        EXPECT_TRUE(race.SetupOnceFirst());
        EXPECT_TRUE(race.IsSetupBegun());
        EXPECT_EQ(race.IsVsyncOn(), vsync);
        EXPECT_EQ(qv_Content_GetMacro("$LEVEL$"), c.macro);
        // The track gets the level's folder only for a name it may use.
        const CGameTrack& track = *race.GetTrack();
        EXPECT_EQ(track.GetLevelPath(), c.path);
        const bool used = *c.path != '\0';
        EXPECT_EQ(track.GetLevelName(), used ? c.level : "");
        EXPECT_EQ(track.GetRaceName(), used ? "Figure8" : "");
        // The track logs a line when it is given a path. For the refused name no line may appear,
        // which shows that the path was not set at all, not even to an empty one.
        const std::vector<std::string> logged = {std::string("CGameTrack SetLevelPath ") + c.path};
        EXPECT_EQ(application.lines, used ? logged : std::vector<std::string>{});
    }
    qv_Content_Shutdown();
}

TEST_F(RaceSteps, TheVirtualTexturingStepNotesARaceNotBegunAndTheAccessorySlotsFollowTheSession) {
    RaceApplication application;
    qv_Content_Init(0);
    {
        CGameRace race(false);
        qv_test::LogCapture capture;
        EXPECT_TRUE(race.SetupOnceVT()) << "the step goes on";
        // The capture counts from its creation, so the same figure of 1 after the second call
        // below means that this call added nothing.
        EXPECT_EQ(qv_test::LogCapture::Count("CGameRace::SetupOnceVT called too early"), 1);
        race.SetupOnceFirst();
        EXPECT_TRUE(race.SetupOnceVT());
        EXPECT_EQ(qv_test::LogCapture::Count("CGameRace::SetupOnceVT called too early"), 1) << "not again once begun";
    }
    for (const bool session : {true, false}) {
        SCOPED_TRACE(session);
        GameSetup_WriteBool(SettingKeys::in_network_session(), session);
        CGameRace race(false);
        EXPECT_TRUE(race.SetupOnceScriptServices());
        // One bucket in a network session and three outside it. The session setting is written
        // before the race is built, so the step finds it in place.
        EXPECT_EQ(qv_AnimatedAccessories_GetBucketCount(), session ? 1 : 3);
    }
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
    qv_Content_Shutdown();
}

TEST_F(RaceSteps, AnUnknownListKindIsDoneAtOnce) {
    CGameRace race(false);
    race.StartStepList(4);
    // Asked without a tick in between, so a loop that ticks until the list is done does not run
    // even once for a kind that has no list.
    EXPECT_TRUE(race.IsStepListDone());
}

TEST_F(RaceSteps, TheOnceListRegistersTheRaceClassesAndTheFreeListRemovesEveryRaceName) {
    // Names registered before the race (an engine default of the same name) are gone after it.
    qvClassFactory::Register<EarlierClass>("SkidNoise");
    qvClassFactory::Register<EarlierClass>("Horn");
    // The full race comes first and the minimal one second. The second pass also shows that the
    // classes can be registered again after the free list has removed them.
    for (int race_number = 0; race_number < 2; ++race_number) {
        SCOPED_TRACE(race_number);
        CGameRace race(race_number == 1);
        race.StartStepList(CGameRace::kStepListOnce);
        while (!race.IsStepListDone()) race.RunStepTick();
        EXPECT_TRUE(race.IsSetupBegun());

        for (const char* name : {"VehicleLights", "CollisionShapeAdjustatron", "VehiclePreWheelsRenderAttachment",
                                 "VehiclePostWheelsRenderAttachment"}) {
            // The pointer's type tells the factory which kind of object is wanted. The same names
            // are asked for below through their own classes, which checks that the object made is
            // really of that class.
            qvDynRigAttachment* attachment = nullptr;
            EXPECT_TRUE(qv_ClassFactory_Create(attachment, name)) << name;
            delete attachment;
        }
        for (const char* name :
             {"RigidBodyAnimation", "RotatingAccessory", "AngularDampedAccessory", "TestAnimatedAccessoryType", "Bicycle"}) {
            qvDynCustomAccessoryType* kind = nullptr;
            EXPECT_TRUE(qv_ClassFactory_Create(kind, name)) << name;
            delete kind;
        }
        VehicleLightsAttachment* lights = nullptr;
        EXPECT_TRUE(qv_ClassFactory_Create(lights, "VehicleLights"));
        delete lights;
        VehicleCollisionShapeAdjustatronAttachment* adjustatron = nullptr;
        ASSERT_TRUE(qv_ClassFactory_Create(adjustatron, "CollisionShapeAdjustatron"));
        EXPECT_EQ(adjustatron->modeSet, 0);
        delete adjustatron;
        // Both breakable names make game breakables that hand the track's accessory activation on.
        for (const char* name : {CBreakable::kClassName, CBreakable::kParticleClassName}) {
            CBreakable* breakable = nullptr;
            ASSERT_TRUE(qv_ClassFactory_Create(breakable, name)) << name;
            // Compared by address: the breakable must refer to this race's own track and not to
            // one of an earlier race.
            EXPECT_EQ(breakable->GetActivation(), &race.GetTrack()->GetAccessoryTypes()) << name;
            // Given back through its release, unlike the attachments and accessory types above,
            // which are deleted outright.
            breakable->Release();
        }

        race.StartStepList(CGameRace::kStepListFree);
        while (!race.IsStepListDone()) race.RunStepTick();
        // Goes over the race's full table of names, so a class added to it is covered here without
        // a change to the test.
        for (std::string_view name : CGameRace::kRaceClassNames) {
            EXPECT_EQ(QV::ClassFactory::FindSubFactory(name), nullptr) << name;
        }
        // The class registered before the race does not come back once the race's own is removed:
        // the name yields nothing at all.
        qvIClassFactoryBase* object = QV::ClassFactory::CreateOfKind<qvIClassFactoryBase>("SkidNoise");
        EXPECT_EQ(object, nullptr);
    }
}

// A configuration event that counts how it ends.
class CountedEvent : public qvIDynConfigEvent {
public:
    // The event keeps pointers to the test's counts, so those must outlive every event filed in
    // the history.
    CountedEvent(int* applied, int* released) : m_applied(applied), m_released(released) {}
    void Apply() override { ++*m_applied; }
    // The event deletes itself, so it has to be made with new and must not be touched after its
    // release.
    void Release() override {
        ++*m_released;
        delete this;
    }

private:
    int* m_applied;
    int* m_released;
};

TEST_F(RaceSteps, TheCollisionCallbacksStepPointsExactlyFiveTickHookWordsAtTheRaceUnlessMinimal) {
    RaceApplication application;
    // Words the race does not own keep what they held.
    qvPhysicsTickHooks before{};
    // The words that must survive get values the test can recognise: two functions of its own, and
    // further down the address of a local. Left empty, they could not be told from words the step
    // had cleared.
    before.rowsSolved = [](qvPhysicsContact**, int) { return 7; };
    before.contactItems = [](int, void*) {};
    int marker = 0;
    before.unused = &marker;
    // The full race comes second because the calls after the loop need the hooks it leaves
    // installed.
    for (const bool minimal : {true, false}) {
        SCOPED_TRACE(minimal ? "minimal" : "full");
        CGameRace race(minimal);
        // Set after the race is made: its dynamics manager takes the contact-items word for itself.
        qv_Physics_SetTickHooks(&before);
        application.lines.clear();
        EXPECT_TRUE(race.SetupETCollisionCallbacks());
        EXPECT_EQ(application.lines, std::vector<std::string>{"SetupEverytime: Collision Callbacks"});
        qvPhysicsTickHooks after{};
        qv_Physics_GetTickHooks(&after);
        EXPECT_EQ(after.rowsSolved, before.rowsSolved);
        EXPECT_EQ(after.contactItems, before.contactItems);
        EXPECT_EQ(after.unused, before.unused);
        const bool set = !minimal;
        // The hooks were reset to the test's set before the step, and these five words were empty
        // in it. A value found here was put there by the step.
        EXPECT_EQ(after.afterHandlers != nullptr, set);
        EXPECT_EQ(after.beforeWorldSteps != nullptr, set);
        EXPECT_EQ(after.afterContacts != nullptr, set);
        EXPECT_EQ(after.afterRewind != nullptr, set);
        EXPECT_EQ(after.rewoundStep != nullptr, set);
    }
    // Between races the hooks reach no race.
    qvPhysicsTickHooks installed{};
    qv_Physics_GetTickHooks(&installed);
    ASSERT_NE(installed.afterContacts, nullptr);
    // Both races have been destroyed, yet the installed functions are still there. They have to
    // find that there is no current race and return without doing anything.
    installed.afterHandlers();
    installed.afterContacts();
    installed.afterRewind(0, 40, -1);
    // Takes the hooks out again, since they are shared and one of them holds the address of a
    // local of this test.
    const qvPhysicsTickHooks none{};
    qv_Physics_SetTickHooks(&none);
}

// Files events and an undone replacement in the history and passes them through the different
// clean-ups. The flag for a recovery decides whether a run's clean-up may let them go.
TEST_F(RaceSteps, TheRunsCleanUpReleasesTheDynamicsHistoryUnappliedExceptDuringARecovery) {
    RaceApplication application;
    int applied = 0, released = 0;
    CGameRace race(true);
    qv_DynConfigEvent_Add(new CountedEvent(&applied, &released), 1000);
    race.SetDesyncRecoveryInProgress(true);
    EXPECT_TRUE(race.CleanupEverytime(0));
    EXPECT_EQ(released, 0) << "a recovery rolls back into the run";
    race.SetDesyncRecoveryInProgress(false);
    EXPECT_TRUE(race.CleanupEverytime(0));
    EXPECT_EQ(released, 1);
    // Released without being applied: the clean-up drops the event and does not carry out the
    // change it describes.
    EXPECT_EQ(applied, 0);
    // The race's end releases what the last run filed.
    qv_DynConfigEvent_Add(new CountedEvent(&applied, &released), 2000);
    EXPECT_TRUE(race.AsyncDTOR1());
    EXPECT_TRUE(race.CleanupEverytime(1000000));
    // The instances a roll-back took back out of the level are the run's lumps too: the clean-up between
    // runs deletes them (a recovery keeps them, as it keeps the history).
    QV::Lump replaced("replaced");
    replaced.uid = 0x10001;
    qv_DynHistory_AddInstanceReplacement(&replaced, new QV::Lump("pieces"), 2500, 0.0f);
    // One unit before the replacement's own time of 2500, so the roll-back undoes it and its
    // pieces become the single pending entry.
    qv_DynHistory_UndoTo(2499);
    // Reads the number of pending instances under the history's own lock and returns a plain
    // count, so no reference into the shared list outlives the lock.
    const auto pending = [] {
        qvDynHistoryState& h = qv_Dynamics_HistoryState();
        qvLockGuard<qvMutex> hold(h.lock);
        return h.pending.size();
    };
    ASSERT_EQ(pending(), 1u);
    race.SetDesyncRecoveryInProgress(true);
    EXPECT_TRUE(race.CleanupEverytime(0));
    EXPECT_EQ(pending(), 1u);
    race.SetDesyncRecoveryInProgress(false);
    EXPECT_TRUE(race.CleanupEverytime(0));
    EXPECT_EQ(pending(), 0u);
    qv_DynConfigEvent_Add(new CountedEvent(&applied, &released), 3000);
    EXPECT_TRUE(race.CleanupOnce());
    // Three events were filed, at 1000, 2000 and 3000. Each is released exactly once, and the
    // clean-ups that follow must not release an earlier one again.
    EXPECT_EQ(released, 3);
    EXPECT_EQ(applied, 0);
    // Nothing is left for a later rewind to apply.
    qv_DynHistory_UndoTo(0);
    // An event still in the history would be applied by the roll-back to 0 just before, and the
    // count would rise.
    EXPECT_EQ(applied, 0);
}

// A lump that counts its deletion.
struct CountedLump : QV::Lump {
    explicit CountedLump(int* deleted) : QV::Lump("pieces"), m_deleted(deleted) {}
    // Counting in the destructor shows that the lump was really deleted and not just dropped from
    // the pending list.
    ~CountedLump() override { ++*m_deleted; }
    int* m_deleted;
};

// The instances a roll-back took out of the level name their accessory types' instances, which go with the
// level: a recovery's clean-up keeps them, and the race's last clean-up deletes them; a race the application
// quits mid-run goes without its clean-ups and deletes them, and releases what its run filed, as it goes
// (left to the engine's shut-down, their deletion read the freed types).
TEST_F(RaceSteps, TheInstancesARollBackTookOutOfTheLevelGoWithTheRaceWithOrWithoutItsCleanUp) {
    RaceApplication application;
    const auto pending = [] {
        qvDynHistoryState& h = qv_Dynamics_HistoryState();
        qvLockGuard<qvMutex> hold(h.lock);
        return h.pending.size();
    };
    QV::Lump replaced("replaced");
    replaced.uid = 0x10002;
    int deleted = 0, applied = 0, released = 0;
    {
        CGameRace race(true);
        qv_DynHistory_AddInstanceReplacement(&replaced, new CountedLump(&deleted), 2500, 0.0f);
        qv_DynHistory_UndoTo(2499);
        ASSERT_EQ(pending(), 1u);
        race.SetDesyncRecoveryInProgress(true);
        EXPECT_TRUE(race.CleanupEverytime(0));
        EXPECT_EQ(pending(), 1u) << "a recovery rolls back into the run";
        // The recovery flag is still set here. Unlike the clean-up between runs, the race's last
        // one does not spare the pending instances, because the level they refer to goes with it.
        EXPECT_TRUE(race.CleanupOnce());
        EXPECT_EQ(pending(), 0u);
        EXPECT_EQ(deleted, 1);
        race.SetDesyncRecoveryInProgress(false);

        // A second replacement, at a later time than the first. Together with the event filed at
        // 3600 it is left in place for the race's own destruction.
        qv_DynHistory_AddInstanceReplacement(&replaced, new CountedLump(&deleted), 3500, 0.0f);
        qv_DynHistory_UndoTo(3499);
        qv_DynConfigEvent_Add(new CountedEvent(&applied, &released), 3600);
        ASSERT_EQ(pending(), 1u);
        // Still 1: the second lump is pending and alive until the block ends.
        EXPECT_EQ(deleted, 1);
    }
    // No clean-up was called for the second round, so the empty list and the second deletion are
    // the work of the race's destructor.
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(applied, 0);
    // The history itself is empty too, so a race made later does not inherit entries from this
    // one.
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
}

TEST_F(RaceSteps, TheRunsCleanUpEmptiesTheScreenEffectsAndTheFrameStepNeedsACamera) {
    RaceApplication application;
    ScreenFX* fx = ScreenFX::Create();
    HazeRecord record;
    record.count = 2;
    record.radius = 1.0f;
    record.position = {0, 0, 10};
    // The handle is kept across the clean-up, to check later that it no longer leads to a record.
    HazeHandle handle = fx->AddHaze(0.0f, record);
    CGameRace race(true);
    // Without a camera the update returns early, and the haze added above yields no particles.
    race.UpdateScreenEffects();  // no camera grip: nothing to look from
    EXPECT_TRUE(fx->GetCurrentParticles().empty());
    EXPECT_TRUE(race.CleanupEverytime(0));
    EXPECT_EQ(fx->GetSlotCount(), 0u);
    EXPECT_EQ(fx->GetHazeRecord(handle), nullptr) << "handles kept across the clean-up are stale";
    // Pairs with the creation at the start, so the effects do not stay behind for other tests.
    ScreenFX::Shutdown();
}

}  // namespace race_steps_test
