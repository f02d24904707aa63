// IInteractiveTutorial: what the race and the code below the front end reach of the interactive tutorial,
// which the front end builds. The race makes one per race through the factory the front end installs
// (none installed: no tutorial, and every caller's "no tutorial" branch applies); the current race hands it
// out (ICurrentRace::GetInteractiveTutorial).
//
// Gameplay events are data trees whose integer child "id" is the event's code; the race's game code may
// queue them from a job worker, the lesson scripts read them on the main thread.
#pragma once

#include <cstdint>
#include <memory>

class CVehicle;
struct lua_State;
namespace QV {
class CDataObject;
}

// The race as the tutorial asks it.
class IInteractiveTutorialRace {
public:
    virtual ~IInteractiveTutorialRace() = default;
    // Whether the race timer runs (the tutorial freezes it through the race's message 3).
    virtual bool IsRaceTimerRunning() const = 0;
    // The input device slot of the local human who drives the vehicle; -1 when no such player is listed.
    virtual int GetControllerSlotOf(const CVehicle* vehicle) const {
        (void)vehicle;
        return -1;
    }
    // Unless the rules' HUD highlights hold an object of exactly this name, the level's lump of the name
    // (depth first, any case) joins them with highlight kind 4.
    virtual void HighlightLevelObject(const char* name) { (void)name; }
    // The first HUD highlight whose object has exactly this name goes.
    virtual void RemoveHighlightedObject(const char* name) { (void)name; }
    // Every checkpoint keeps its display state and is hidden; then each goes back to the kept one.
    virtual void HideCheckpointsKeepingDisplay() {}
    // The map of the player who drives the vehicle opens, unless it is open already.
    virtual void ShowMapOf(const CVehicle* vehicle) { (void)vehicle; }
    virtual void RestoreKeptCheckpointDisplay() {}
};

class IInteractiveTutorial {
public:
    // The lesson kinds of AnyLessonLeft.
    static constexpr int kSequence = 1;
    static constexpr int kConcurrency = 2;
    static constexpr int kAnyLesson = 3;

    virtual ~IInteractiveTutorial() = default;
    // A copy of the event is queued while the tutorial runs; callers make sure it concerns the main player.
    virtual void AddGameplayEvent(const QV::CDataObject& event) = 0;
    // A race game event (its number) of the player with that id: queued with its tutorial code when the
    // player owns the main vehicle and the tutorial runs; kinds without a code are dropped. 0.
    virtual int QueueVehicleEvent(int gameEvent, std::int32_t playerId) = 0;
    // The first queued event that matches the query (its "id"; a custom event also holds every child of
    // the query with an equal value), copied into found; false when none.
    virtual bool FindGameplayEvent(const QV::CDataObject& query, QV::CDataObject* found) = 0;
    // Reads the lesson counts and decides whether the tutorial runs (the race's start).
    virtual void Initialise() = 0;
    virtual bool AnyLessonLeft(int type) = 0;
    // The tutorial stops (the race's HUD preload).
    virtual void Deactivate() = 0;
    // The tutorial's own script tables in the menus' state (the race's main HUD load).
    virtual void PublishTutorialEnums() = 0;
    // The main player's vehicle and the id of the player who owns it (the race's set-up).
    virtual void SetMainVehicle(CVehicle* vehicle, std::int32_t playerId) = 0;
    virtual CVehicle* GetMainVehicle() const = 0;
    // The id of the player who owns the main vehicle; -1 without one.
    virtual std::int32_t GetMainPlayerId() const = 0;
};

using InteractiveTutorialFactory = std::unique_ptr<IInteractiveTutorial> (*)(IInteractiveTutorialRace& race);

// The current race's tutorial when it follows that vehicle; null otherwise (callers build their event only
// then).
IInteractiveTutorial* InteractiveTutorial_Following(const CVehicle* vehicle);
// A gameplay event with that code (and, when given, a powerup's "name" and "nature") for the tutorial that
// follows the vehicle; nothing when none does.
void InteractiveTutorial_Report(const CVehicle* vehicle, int code, const char* name = nullptr, int nature = 0);

// The tutorial's four script tables ("interactive_tutorial_gamplay_event_type",
// "interactive_tutorial_control_event_type", "powerup_type", "lesson_type") set as fields of the table at
// the index, or as globals when the index is 0.
void InteractiveTutorial_SetEnumTables(lua_State* L, int index);

// The front end's factory (null: none).
void InteractiveTutorial_SetFactory(InteractiveTutorialFactory factory);
// A tutorial for the race; null without a factory.
std::unique_ptr<IInteractiveTutorial> InteractiveTutorial_Create(IInteractiveTutorialRace& race);
