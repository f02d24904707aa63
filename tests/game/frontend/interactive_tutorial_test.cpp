// The interactive tutorial's native side: the progress it keeps in local player 0's saved settings, the
// decision to start at the race's start, the main player's gameplay events the lesson scripts poll (from
// several threads at once), and the script methods over them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IMessageHandler.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupData.h"
#include "game/frontend/tutorial/CInteractiveTutorialManagerInterface.h"
#include "game/rules/events/GameEvent.h"
#include "engine/scripting/lua_test_support.h"

namespace {

// Takes the place of the race and writes down the requests that reach it, in order, so a test can
// compare the whole list. The timer state is a plain field that a test sets before the call under
// test.
struct RaceDouble : IInteractiveTutorialRace {
    bool IsRaceTimerRunning() const override { return timerRunning; }
    // Answers -1, no controller, so control event queries come out false. The count proves that
    // the manager asked the race for the slot.
    int GetControllerSlotOf(const CVehicle*) const override {
        ++slotQueries;
        return -1;
    }
    void HighlightLevelObject(const char* name) override { calls.push_back(std::string("highlight ") + name); }
    void RemoveHighlightedObject(const char* name) override { calls.push_back(std::string("remove ") + name); }
    void HideCheckpointsKeepingDisplay() override { calls.emplace_back("hide"); }
    void ShowMapOf(const CVehicle*) override { calls.emplace_back("map"); }
    void RestoreKeptCheckpointDisplay() override { calls.emplace_back("restore"); }
    bool timerRunning = true;
    // Mutable because the query that counts itself is const in the interface.
    mutable int slotQueries = 0;
    std::vector<std::string> calls;
};

class SetupData : public GameSetupData {};

class InteractiveTutorial : public qv_luatest::LuaTest {
protected:
    // The stores are connected before the manager is built on them. The preloaded module stands in
    // for the lesson scripts and promises four sequence lessons and three concurrency lessons,
    // numbers that the expectations below build on. Lua's require runs a preload function once and
    // then keeps its result in package.loaded.
    void SetUp() override {
        qv_Properties_SetGlobal(&menus);
        app.profiles[0].options = &settings;
        app.gameSetup = &setup;
        tutorial = std::make_unique<CInteractiveTutorialManagerInterface>(race, &app, nullptr, &state);
        ASSERT_EQ(Run("package.preload['interactive_tutorial'] = function() return {get_initialising_data = function() "
                      "return {number_of_sequence_lessons = 4, number_of_concurrency_lessons = 3} end} end"),
                  "");
    }
    void TearDown() override {
        // The manager goes first, while the menu properties and the script state it was built with
        // are still in place.
        tutorial.reset();
        qv_Properties_SetGlobal(nullptr);
    }
    // A property that does not exist reads as false, so a false answer covers both a flag that was
    // cleared and one that was never created.
    bool Menu(const char* name) const {
        const CZorvProperty* p = menus.findProperty(qv_String_Crc32OrZero(name));
        return p && p->getBool();
    }
    std::string Call(const std::string& call) { return Eval("interactive_tutorial_manager:" + call); }
    // Builds the smallest event or query: a data object with just an id. Tests add further
    // children as they need them.
    static QV::CDataObject Event(int id) {
        QV::CDataObject event;
        event.FindOrCreateChild("id")->SetInt(id);
        return event;
    }

    CZorvProperties menus;
    QV::CDataObject settings;
    SetupData setup;
    core_test::TestApplication app;
    RaceDouble race;
    std::unique_ptr<CInteractiveTutorialManagerInterface> tutorial;
};

TEST_F(InteractiveTutorial, ConcurrencyLessonsAreListedFromOneAndCountedAsStored) {
    tutorial->Initialise();
    // No list is stored before the first lesson is learnt, so the count is 0 here. After a reset
    // it is 1, because the empty element 0 stays.
    EXPECT_EQ(Call("get_number_of_learnt_concurrency_lessons()"), "0");
    // Lesson 5 is past the three lessons of the module and is still stored. The list becomes
    // empty, 2, 5.
    ASSERT_EQ(Run("interactive_tutorial_manager:learn_concurrency_lesson(2) interactive_tutorial_manager:learn_concurrency_lesson(5) "
                  "interactive_tutorial_manager:learn_concurrency_lesson(2)"),
              "");
    EXPECT_EQ(Call("get_number_of_learnt_concurrency_lessons()"), "3") << "element 0 stays empty; twice is once";
    const QV::CDataObject* learnt = settings.FindChild("concurrency_lessons_learnt");
    ASSERT_NE(learnt, nullptr);
    EXPECT_EQ(const_cast<QV::CDataObject*>(learnt)->GetChildByIndex(1)->GetInt(), 2);
    EXPECT_EQ(const_cast<QV::CDataObject*>(learnt)->GetChildByIndex(2)->GetInt(), 5);
    EXPECT_EQ(Call("is_concurrency_lesson_learnt(5)"), "true");
    EXPECT_EQ(Call("is_concurrency_lesson_learnt(3)"), "false");
    // Three lessons in the module, two learnt: the stored count (3) says none is left.
    EXPECT_EQ(Call("any_lesson_left(2)"), "false");
    EXPECT_EQ(Call("any_lesson_left(7)"), "false") << "an unknown kind";
}

TEST_F(InteractiveTutorial, SequenceLessonsMoveOnlyForwardResetAndSkip) {
    tutorial->Initialise();
    // The number passed to learn_sequence_lesson becomes the next lesson, if it is ahead of the
    // stored one: with 2 stored, passing 3 gives 3, not 4. Passing 5 with 4 lessons goes past the
    // end and stores -1. A stored 5 stays as it is when 3 is passed, since nothing is written
    // then.
    const struct {
        int next;
        int learn;
        int after;
    } cases[] = {
        {5, 3, 5},   // an earlier lesson changes nothing
        {4, 5, -1},  // past the last of 4: all done
        {2, 3, 3},
        {-1, 3, -1},  // done stays done
    };
    for (const auto& c : cases) {
        // The start value is written straight into the settings, so no row depends on the one
        // before it.
        settings.FindOrCreateChild("next_sequence_lesson")->SetInt(c.next);
        ASSERT_EQ(Run("interactive_tutorial_manager:learn_sequence_lesson(" + std::to_string(c.learn) + ")"), "");
        EXPECT_EQ(Call("get_current_sequence_lesson()"), std::to_string(c.after)) << c.next << " " << c.learn;
    }

    // Something must be learnt for the reset to clear. The sequence progress is already -1 from
    // the last row, so the reset has to bring both kinds back.
    tutorial->LearnConcurrencyLesson(1);
    ASSERT_EQ(Run("interactive_tutorial_manager:reset()"), "");
    EXPECT_EQ(Call("get_current_sequence_lesson()"), "1");
    EXPECT_EQ(Call("get_number_of_learnt_concurrency_lessons()"), "1") << "only the empty element 0 is left";
    EXPECT_EQ(Call("any_lesson_left(2)"), "true");

    tutorial->LearnConcurrencyLesson(2);
    ASSERT_EQ(Run("interactive_tutorial_manager:skip_tutorial()"), "");
    EXPECT_EQ(Call("get_current_sequence_lesson()"), "-1");
    for (int lesson = 1; lesson <= 3; ++lesson) EXPECT_TRUE(tutorial->IsConcurrencyLessonLearnt(lesson)) << lesson;
    EXPECT_EQ(Call("get_number_of_learnt_concurrency_lessons()"), "4") << "1 and 3 appended after 2, once each";
    // Without a kind the call looks at both: the sequence is at -1, and the stored count of 4 is
    // not below the module's 3.
    EXPECT_EQ(Call("any_lesson_left()"), "false");
    EXPECT_FALSE(Menu("interactive_tutorial_active"));
    EXPECT_TRUE(Menu("interactive_tutorial_force_finish"));
    EXPECT_TRUE(Menu("interactive_tutorial_invalidate"));
}

TEST_F(InteractiveTutorial, WithoutSavedSettingsTheDefaultsAnswerAndNothingChanges) {
    // With no options object in profile 0 the manager has nowhere to keep progress. Reads then
    // answer with the defaults, lesson 1 and a count of 0, and writes do nothing.
    app.profiles[0].options = nullptr;
    tutorial->Initialise();
    tutorial->LearnConcurrencyLesson(1);
    tutorial->LearnSequenceLesson(2);
    tutorial->ResetProgress();
    tutorial->SkipTutorial();
    EXPECT_EQ(Call("get_current_sequence_lesson()"), "1");
    EXPECT_EQ(Call("get_number_of_learnt_concurrency_lessons()"), "0");
    EXPECT_EQ(Call("any_lesson_left(3)"), "false");
    // The settings object still exists but is no longer attached, so an empty one shows that no
    // call wrote to it by another way.
    EXPECT_TRUE(settings.GetNamedChildren().empty());
    EXPECT_FALSE(Menu("interactive_tutorial_active"));
    // SkipTutorial raises this flag when there are settings, so it gives up here before it touches
    // the menu flags.
    EXPECT_FALSE(Menu("interactive_tutorial_force_finish"));
}

TEST_F(InteractiveTutorial, TheRaceStartStartsItForTheTutorialModeOrACareerWithLessonsLeft) {
    // The tutorial mode starts it whatever the stored progress. The career starts it only outside
    // a network game and with a lesson of either kind left. The row without counts must stay last,
    // because the module it puts in place is not restored.
    const struct {
        std::int32_t mode;
        int next;  // the next sequence lesson stored
        bool counts;
        bool active;
        bool network = false;  // a network session's game runs
    } cases[] = {
        {kQvMenuReturnTutorial, -1, true, true},  // the tutorial mode always
        {kQvMenuReturnCareer, 2, true, true},     // a sequence lesson left
        {kQvMenuReturnCareer, -1, true, true},    // no sequence lesson, concurrency ones left
        {kQvMenuReturnArcade, 2, true, false},
        {kQvMenuReturnCareer, 2, true, false, true},  // a network race its menus left in the career's return
        {kQvMenuReturnCareer, 2, false, false},   // a module without counts: no lessons at all
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that a true left by an earlier row cannot pass for this row's
        // answer.
        menus.createProperty(qv_String_Crc32OrZero("interactive_tutorial_active"))->setBool(false);
        menus.createProperty(qv_String_Crc32OrZero("in_network_game"))->setBool(c.network);
        setup.raceOptions.menuReturn = c.mode;
        settings.FindOrCreateChild("next_sequence_lesson")->SetInt(c.next);
        if (!c.counts) {
            // The module is replaced in package.loaded, not in package.preload: once it has been
            // required, the kept result is what require returns.
            ASSERT_EQ(Run("package.loaded['interactive_tutorial'] = {get_initialising_data = function() return {} end}"), "");
        }
        tutorial->Initialise();
        EXPECT_EQ(Menu("interactive_tutorial_active"), c.active) << c.mode << " " << c.next << " " << c.counts << " " << c.network;
        if (!c.counts) {
            EXPECT_EQ(tutorial->GetSequenceLessonCount(), 0);
        }
    }
}

TEST_F(InteractiveTutorial, OnlyTheMainPlayersEventsQueueAndScriptsFindThem) {
    // The main player is known here by the id 7 alone, with no vehicle. Queued vehicle events are
    // compared with this id.
    tutorial->SetMainVehicle(nullptr, 7);
    tutorial->QueueVehicleEvent(kGameEvent_GetDamaged, 7);
    EXPECT_EQ(tutorial->GetQueuedEventCount(), 0u) << "nothing while the tutorial is not running";
    tutorial->SetActive(true);
    tutorial->QueueVehicleEvent(kGameEvent_GetDamaged, 3);    // another player's damage
    tutorial->QueueVehicleEvent(kGameEvent_JumpStart, 7);     // a kind the tutorial does not follow
    EXPECT_EQ(tutorial->GetQueuedEventCount(), 0u);
    // The game's event kind is turned into the tutorial's own code on the way in, so the scripts
    // find this one as 6.
    tutorial->QueueVehicleEvent(kGameEvent_Checkpoint, 7);
    QV::CDataObject waste = Event(3);
    waste.FindOrCreateChild("victim_id")->SetInt(4);
    // Events added this way arrive complete, with the tutorial's code already in their id, and are
    // not checked against the main player.
    tutorial->AddGameplayEvent(waste);
    QV::CDataObject custom = Event(15);
    custom.FindOrCreateChild("step")->SetInt(1);
    custom.FindOrCreateChild("where")->FindOrCreateChild("lap")->SetInt(2);
    tutorial->AddGameplayEvent(custom);
    // The queue keeps its own copy: changing the object after it was added leaves the first event
    // at step 1, which the lap query below finds.
    custom.FindOrCreateChild("step")->SetInt(2);
    tutorial->AddGameplayEvent(custom);

    EXPECT_EQ(Call("has_gameplay_event_happened(3).victim_id"), "4");
    EXPECT_EQ(Call("has_gameplay_event_happened(6).id"), "6") << "the checkpoint, by its mapped code";
    EXPECT_EQ(Call("has_gameplay_event_happened(1)"), "false");
    // A table query matches when its children are all found in the event with equal values, nested
    // ones too. Children the query does not name are ignored: this one says nothing of "where" and
    // still matches.
    EXPECT_EQ(Call("has_gameplay_event_happened({id = 15, step = 2}).step"), "2") << "custom events match every child";
    EXPECT_EQ(Call("has_gameplay_event_happened({id = 15, where = {lap = 2}}).step"), "1") << "the oldest first";
    EXPECT_EQ(Call("has_gameplay_event_happened({id = 15, step = 3})"), "false");
    EXPECT_EQ(Call("has_gameplay_event_happened({step = 2})"), "false") << "a query without an id finds nothing";
    ASSERT_EQ(Run("interactive_tutorial_manager:empty_gameplay_events()"), "");
    EXPECT_EQ(tutorial->GetQueuedEventCount(), 0u);
}

TEST_F(InteractiveTutorial, AQueueNobodyEmptiesKeepsTheNewestEvents) {
    tutorial->SetActive(true);
    // Ten more than the queue holds, numbered from 0. Events 0 to 9 are pushed out and counted as
    // dropped, so the oldest one left is number 10.
    const int total = static_cast<int>(CInteractiveTutorialManagerInterface::kMaxQueuedEvents) + 10;
    for (int i = 0; i < total; ++i) {
        QV::CDataObject event = Event(15);
        event.FindOrCreateChild("n")->SetInt(i);
        tutorial->AddGameplayEvent(event);
    }
    EXPECT_EQ(tutorial->GetQueuedEventCount(), CInteractiveTutorialManagerInterface::kMaxQueuedEvents);
    EXPECT_EQ(tutorial->GetDroppedEventCount(), 10u);
    QV::CDataObject found;
    ASSERT_TRUE(tutorial->FindGameplayEvent(Event(15), &found));
    EXPECT_EQ(found.FindChild("n")->GetInt(), 10) << "the ten oldest went";
}

// The message is a toggle, so sending it when the timer is already as wanted would turn it the
// wrong way. The manager therefore asks the race first and posts only on a difference.
TEST_F(InteractiveTutorial, TheTimerMessageGoesOnlyWhenTheTimerMustChange) {
    race.timerRunning = true;
    ASSERT_EQ(Run("interactive_tutorial_manager:set_timer_active(true)"), "");
    EXPECT_TRUE(app.posted.empty());
    ASSERT_EQ(Run("interactive_tutorial_manager:set_timer_active(false)"), "");
    EXPECT_EQ(app.posted, std::vector<int>{kGameMessageToggleRaceTimer});
}

TEST_F(InteractiveTutorial, TheLessonsRaceServicesReachTheRace) {
    // One chunk makes all the calls, so the recorded list also proves their order, and that the
    // names arrive unchanged.
    ASSERT_EQ(Run("local m = interactive_tutorial_manager "
                  "m:highlight_object_if_necessary('Barrel') m:remove_highlighted_object('Barrel') "
                  "m:CacheCheckpointStateAndDisable() m:RestoreCheckpointStateFromCache() m:show_map_if_necessary()"),
              "");
    EXPECT_EQ(race.calls, (std::vector<std::string>{"highlight Barrel", "remove Barrel", "hide", "restore", "map"}));
    // The race double reports no controller for the main player, so no control event can be found.
    EXPECT_EQ(Call("has_control_event_happened(2, 'Accelerate')"), "false");
    EXPECT_EQ(race.slotQueries, 1) << "the main player's slot comes from the race";
}

TEST_F(InteractiveTutorial, TheScriptTablesArePublishedAndTheGlobalGoesWithTheObject) {
    // The enum tables need this call of their own. The manager's global is there from
    // construction, as the other tests use it without publishing the enums.
    tutorial->PublishTutorialEnums();
    EXPECT_EQ(Eval("interactive_tutorial_gamplay_event_type.custom_event"), "15");
    EXPECT_EQ(Eval("interactive_tutorial_control_event_type.triggered"), "2");
    EXPECT_EQ(Eval("powerup_type.activated_fused"), "5");
    EXPECT_EQ(Eval("lesson_type.concurrency"), "2");
    // SetMainVehicle was not called in this test, so there is no vehicle to hand out.
    EXPECT_EQ(Call("get_main_player_vehicle()"), "nil");
    tutorial.reset();
    EXPECT_EQ(Eval("interactive_tutorial_manager"), "nil");
}

// Race code queues from workers while the scripts' thread looks and empties: every event is either
// emptied, still queued or counted as dropped by the cap.
TEST_F(InteractiveTutorial, EventsQueuedFromFourThreadsAreNeitherLostNorRaced) {
    tutorial->SetActive(true);
    constexpr int kThreads = 4;
    constexpr int kEach = 10000;
    // Starts at the full number of threads, not at 0, so the loop below cannot end before the
    // workers have begun. A worker counts itself off after its last event.
    std::atomic<int> running{kThreads};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while the workers
        // run; the rest is shared by reference.
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                QV::CDataObject event = Event(15);
                event.FindOrCreateChild("thread")->SetInt(t);
                tutorial->AddGameplayEvent(event);
            }
            running.fetch_sub(1);
        });
    }
    std::size_t emptied = 0;
    int finds = 0;
    while (running.load() > 0) {
        QV::CDataObject found;
        // Looking does not take the event out of the queue, so finds play no part in the sum at
        // the end. The thread number is read to show that a found event is whole while others are
        // being queued.
        if (tutorial->FindGameplayEvent(Event(15), &found)) {
            ++finds;
            EXPECT_LT(found.FindChild("thread")->GetInt(), kThreads);
        }
        emptied += tutorial->EmptyGameplayEvents();
    }
    // The join comes before the last count, and a std::thread destroyed while still joinable would
    // end the program.
    for (std::thread& worker : workers) worker.join();
    // The three numbers must add up to 4 times 10000, that is 40000, however the emptying and the
    // cap share them out.
    EXPECT_EQ(emptied + tutorial->GetQueuedEventCount() + tutorial->GetDroppedEventCount(),
              static_cast<std::size_t>(kThreads * kEach));
    (void)finds;
}

// The sample's lesson module on this manager, as the race's HUD drives it: its first step waits for the
// main player's checkpoint, then the lesson is learnt and the tutorial switched off; only the tutorial's
// own race ends there (a career race goes on), and a player who asks for the tutorial again after learning
// it is taught it from the start. Each step's start and end, and the lesson learnt, reach the session log;
// while the step is taught the HUD is given its lesson's name and instruction, and nothing before or after.
TEST_F(InteractiveTutorial, TheSampleLessonTeachesItsStepOnTheCheckpointAndEndsOnlyTheTutorialsRace) {
    const std::string module = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/SCRIPTS/interactive_tutorial.lua";
    ASSERT_EQ(Run("package.preload['interactive_tutorial'] = nil; package.loaded['interactive_tutorial'] = nil; "
                  "dofile('" + module + "')"),
              "");
    ASSERT_EQ(Run("logged = {}; interface = {write_session_log = function(self, text) logged[#logged + 1] = text end}; "
                  "ended = 0; Race = {End = function(self) ended = ended + 1 end}; properties = {}"),
              "");
    const struct {
        std::int32_t mode;
        const char* menuReturn;
        int next;  // the next sequence lesson stored before the race
        const char* ended;
    } cases[] = {
        {kQvMenuReturnTutorial, "interactive_tutorial", 1, "1"},
        {kQvMenuReturnCareer, "career", 0, "0"},  // a profile that never stored its progress
        {kQvMenuReturnTutorial, "interactive_tutorial", -1, "1"},  // learnt before: taught again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menuReturn + std::string(" ") + std::to_string(c.next));
        // The return mode is set twice, here for the script, which decides by it whether to end
        // the race, and below in the setup for the manager's decision to start. The two must
        // agree. The log and the count start afresh for each case.
        ASSERT_EQ(Run(std::string("logged = {}; ended = 0; properties.menu_return = '") + c.menuReturn + "'"), "");
        app.lines.clear();
        setup.raceOptions.menuReturn = c.mode;
        settings.FindOrCreateChild("next_sequence_lesson")->SetInt(c.next);
        tutorial->SetMainVehicle(nullptr, 7);
        tutorial->Initialise();
        ASSERT_TRUE(Menu("interactive_tutorial_active"));
        // With a single sequence lesson, learning it goes straight past the end, which is why the
        // progress below becomes -1.
        EXPECT_EQ(tutorial->GetSequenceLessonCount(), 1);
        ASSERT_EQ(Run("interactive_tutorial.begin()"), "");
        const std::string shown = "table.concat({interactive_tutorial.shown_text()}, ' ')";
        EXPECT_EQ(Eval(shown), "") << "nothing is taught before the first update";
        // A checkpoint before the step starts does not count.
        tutorial->QueueVehicleEvent(kGameEvent_Checkpoint, 7);
        // Several updates pass to show that the step waits: its start is logged once and the
        // checkpoint queued before it does not finish it.
        for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(Run("interactive_tutorial.update(interactive_tutorial_manager)"), "");
        EXPECT_EQ(Eval("logged[1]"), "Tutorial: lesson 1 step 1: TUTORIAL_DRIVE_THROUGH_CHECKPOINT");
        EXPECT_EQ(Eval("#logged"), "1") << "nothing done yet";
        EXPECT_EQ(Eval(shown), "TUTORIAL_DRIVING TUTORIAL_DRIVE_THROUGH_CHECKPOINT");
        tutorial->QueueVehicleEvent(kGameEvent_Checkpoint, 3);  // another player's
        ASSERT_EQ(Run("interactive_tutorial.update(interactive_tutorial_manager)"), "");
        EXPECT_EQ(Eval("#logged"), "1");
        tutorial->QueueVehicleEvent(kGameEvent_Checkpoint, 7);
        // This one update sees the checkpoint, finishes the step, learns the lesson and switches
        // the tutorial off.
        ASSERT_EQ(Run("interactive_tutorial.update(interactive_tutorial_manager)"), "");
        EXPECT_EQ(Eval("logged[2]"), "Tutorial: lesson 1 step 1 done");
        EXPECT_EQ(Eval("logged[3]"), "Tutorial: every lesson taught");
        EXPECT_EQ(Eval(shown), "") << "the learnt lesson is still shown";
        EXPECT_EQ(Call("get_current_sequence_lesson()"), "-1");
        EXPECT_FALSE(Menu("interactive_tutorial_active"));
        EXPECT_EQ(Eval("ended"), c.ended);
        ASSERT_GE(app.lines.size(), 2u);
        // rfind with position 0 tests whether the line starts with this text.
        EXPECT_EQ(app.lines.front().rfind("Interactive tutorial: on at the race start", 0), 0u) << app.lines.front();
        // A lesson learnt before (-1) was set back to 1 when the tutorial's own race started, so
        // the line says "was 1" in the third case. The career case keeps its stored 0 and says
        // "was 0".
        EXPECT_EQ(app.lines.back(), "Interactive tutorial: next sequence lesson -1 (was " +
                                        std::to_string(c.next < 0 ? 1 : c.next) + ")");
    }
}

}  // namespace
