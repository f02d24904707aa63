// CInteractiveTutorialManagerInterface: the native side of the interactive tutorial, one per race, the
// global "interactive_tutorial_manager" of the menus' state. The lessons themselves are the script module
// "interactive_tutorial"; this object keeps the player's progress in local player 0's saved settings
// ("next_sequence_lesson", and "concurrency_lessons_learnt", a list from [1] whose element count is one
// more than the lessons learnt once there is any), switches the tutorial on and off through the menu
// properties "interactive_tutorial_active", "…_invalidate" and "…_force_finish", and queues the main
// player's gameplay events for the lesson scripts to poll.
//
// The queue keeps at most kMaxQueuedEvents events: when no lesson script empties it (an inactive lesson set
// in a long race) the oldest go, with one log line per race. Custom events are matched against a query to a
// depth of kMaxMatchDepth.
//
// Threads: the race's game code queues from any thread; the scripts read and empty the queue on the main
// thread; the queue's lock covers every use of it. The rest runs on the main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/core/race/IInteractiveTutorial.h"

class CInput;
class IGameApplication;
class IStack;
namespace QV {
class CDataObject;
class ILuaStateProvider;
}  // namespace QV

// The gameplay event codes ("interactive_tutorial_gamplay_event_type").
enum TutorialGameplayEvent : int {
    kTutorialDoDamage = 1,
    kTutorialGetDamaged = 2,
    kTutorialDoWaste = 3,
    kTutorialGetWasted = 4,
    kTutorialKillPed = 5,
    kTutorialPassCheckpoint = 6,
    kTutorialPickupPowerup = 7,
    kTutorialTriggerPowerup = 8,
    kTutorialWobbleRecovery = 9,
    kTutorialRecovery = 10,
    kTutorialRepair = 11,
    kTutorialGoToMarkedZone = 12,
    kTutorialWheelSpin = 13,
    kTutorialGoToActionReplay = 14,
    kTutorialCustomEvent = 15,
};

// The tutorial code of a race game event (checkpoint 1, player wasted 3, do damage 4, get damaged 5, ped
// kill 6, recover 9); 0 for the kinds the tutorial does not follow.
int InteractiveTutorial_CodeOfGameEvent(int gameEvent);

class CInteractiveTutorialManagerInterface : public QV::CLuaClass<CInteractiveTutorialManagerInterface>,
                                             public IInteractiveTutorial {
public:
    static constexpr const char* kLuaClassName = "interactive_tutorial_manager";
    static constexpr const char* kGlobalName = "interactive_tutorial_manager";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CInteractiveTutorialManagerInterface> kLuaMethods[];
    static constexpr std::size_t kMaxQueuedEvents = 512;
    static constexpr int kMaxMatchDepth = 32;

    // Published in the menus' state of the application's UI host (none: not published).
    CInteractiveTutorialManagerInterface(IInteractiveTutorialRace& race, IGameApplication* application, CInput* input);
    // The same in the given state (tests).
    CInteractiveTutorialManagerInterface(IInteractiveTutorialRace& race, IGameApplication* application, CInput* input,
                                         QV::ILuaStateProvider* lua);
    // The global becomes nil; the queue goes.
    ~CInteractiveTutorialManagerInterface() override;
    CInteractiveTutorialManagerInterface(const CInteractiveTutorialManagerInterface&) = delete;
    CInteractiveTutorialManagerInterface& operator=(const CInteractiveTutorialManagerInterface&) = delete;

    // ---- what the race reaches ----
    void AddGameplayEvent(const QV::CDataObject& event) override;
    int QueueVehicleEvent(int gameEvent, std::int32_t playerId) override;
    bool FindGameplayEvent(const QV::CDataObject& query, QV::CDataObject* found) override;
    void Initialise() override;
    bool AnyLessonLeft(int type) override;
    void Deactivate() override;
    void PublishTutorialEnums() override;
    void SetMainVehicle(CVehicle* vehicle, std::int32_t playerId) override;
    CVehicle* GetMainVehicle() const override { return m_vehicle; }
    std::int32_t GetMainPlayerId() const override { return m_mainPlayerId; }

    // ---- progress (local player 0's saved settings; defaults without them) ----
    std::int32_t GetCurrentSequenceLesson();
    std::uint32_t GetLearntConcurrencyCount();
    bool IsConcurrencyLessonLearnt(std::int32_t lesson);
    void LearnSequenceLesson(std::int32_t lesson);
    void LearnConcurrencyLesson(std::int32_t lesson);
    void ResetProgress();
    void SkipTutorial();
    void SetActive(bool on);
    bool IsActive() const;
    void SetLessonCounts(std::int32_t sequence, std::uint32_t concurrency) {
        m_sequenceLessons = sequence;
        m_concurrencyLessons = concurrency;
    }
    std::int32_t GetSequenceLessonCount() const { return m_sequenceLessons; }
    std::uint32_t GetConcurrencyLessonCount() const { return m_concurrencyLessons; }
    // Queued events, and how many the cap dropped (diagnostics).
    std::size_t GetQueuedEventCount();
    std::size_t GetDroppedEventCount();
    // Deletes every queued event; how many there were.
    std::size_t EmptyGameplayEvents();

    int get_main_player_vehicle(IStack& stack);
    int has_control_event_happened(IStack& stack);
    int has_gameplay_event_happened(IStack& stack);
    int empty_gameplay_events(IStack& stack);
    int set_timer_active(IStack& stack);
    int learn_sequence_lesson(IStack& stack);
    int learn_concurrency_lesson(IStack& stack);
    int get_number_of_learnt_concurrency_lessons(IStack& stack);
    int is_concurrency_lesson_learnt(IStack& stack);
    int get_current_sequence_lesson(IStack& stack);
    int reset(IStack& stack);
    int set_active(IStack& stack);
    int show_map_if_necessary(IStack& stack);
    int highlight_object_if_necessary(IStack& stack);
    int remove_highlighted_object(IStack& stack);
    int skip_tutorial(IStack& stack);
    int any_lesson_left(IStack& stack);
    int tutorial_complete(IStack& stack);
    int CacheCheckpointStateAndDisable(IStack& stack);
    int RestoreCheckpointStateFromCache(IStack& stack);

private:
    QV::CDataObject* Progress() const;
    void Enqueue(std::unique_ptr<QV::CDataObject> event);

    IInteractiveTutorialRace& m_race;
    IGameApplication* m_application = nullptr;
    CInput* m_input = nullptr;
    QV::ILuaStateProvider* m_lua = nullptr;
    CVehicle* m_vehicle = nullptr;
    std::int32_t m_mainPlayerId = -1;
    std::int32_t m_sequenceLessons = 0;
    std::uint32_t m_concurrencyLessons = 0;
    std::mutex m_lock;
    std::deque<std::unique_ptr<QV::CDataObject>> m_events;  // oldest first
    std::size_t m_dropped = 0;
};

// Installs the race's factory of tutorials with the application's input action table (the application's
// start-up); null removes it.
void InteractiveTutorial_Install(CInput* input);
