// CGameRaceCommand: the race as its scripts steer it (the in-game menus, the HUD, the race-mode scripts),
// the Lua class "RaceCommands" published as the menus' global "Race". Every operation a menu offers during
// a race (pause, resume, restart, quit, the lobby, the action replay, the wrecks gallery, the mouse camera,
// announcements) is one method here. The object keeps no state of its own: each method reads its
// arguments, acts on the race it was made for and pushes its results.
//
// Players are named by a 1-based index into the player manager's list of all players; an index of 0 or
// past the list names no player. Views are named by a 1-based index into the race's camera grips; one that
// names no grip raises "RaceCommands: no camera view %d".
//
// Threads: the thread that runs the menus' scripts, under their state's lock.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

class CGamePlayer;
class CGameRace;
class CGameCameraGrip;
class IStack;

class CGameRaceCommand : public QV::CLuaClass<CGameRaceCommand> {
public:
    static constexpr const char* kLuaClassName = "RaceCommands";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CGameRaceCommand> kLuaMethods[];
    static constexpr int kMethodCount = 37;
    // The HUD status pane layout when the rules name none.
    static constexpr const char* kDefaultStatusPaneLayout = "classic_wrakk";

    explicit CGameRaceCommand(CGameRace& race) : m_race(race) {}
    CGameRaceCommand(const CGameRaceCommand&) = delete;
    CGameRaceCommand& operator=(const CGameRaceCommand&) = delete;

    CGameRace& GetRace() const { return m_race; }

    // ---- The methods, in table order ----
    int Pause(IStack& stack);
    int Cheat(IStack& stack);
    int Resume(IStack& stack);
    int Recover(IStack& stack);
    int Restart(IStack& stack);
    int End(IStack& stack);
    int ReturnToLobby(IStack& stack);
    int CollectResults(IStack& stack);
    int GetGraphTotup(IStack& stack);
    int EnterPostRace(IStack& stack);
    int EnterActionReplay(IStack& stack);
    int Test(IStack& stack);
    int GetStatusPaneLayoutName(IStack& stack);
    int GetIsHudElementHidden(IStack& stack);
    int ToggleActionReplay(IStack& stack);
    int RepairUntilNotWasted(IStack& stack);
    int IsWasted(IStack& stack);
    int EligibleForRecovery(IStack& stack);
    int StartPis(IStack& stack);
    int EndPis(IStack& stack);
    int AnnouncerSay(IStack& stack);
    int AnnouncerQueue(IStack& stack);
    int SetupCarsForWrecksGallery(IStack& stack);
    int GetVehicleForPlayerHudHandler(IStack& stack);
    int GetTypeOfObjectUnderScreenPosition(IStack& stack);
    int SetCameraPositionOnHoveredLump(IStack& stack);
    int SetCameraLookAtOnHoveredLump(IStack& stack);
    int ToggleMouseCameraUnlocked(IStack& stack);
    int IsMouseCameraUnlocked(IStack& stack);
    int SetPauseActionReplay(IStack& stack);
    int GetTimer(IStack& stack);
    int EmergencyExit(IStack& stack);
    int SetPickerVisibility(IStack& stack);
    int NextCameraTarget(IStack& stack);
    int SetOriginalCameraTarget(IStack& stack);
    int IsActionReplayAvailable(IStack& stack);
    int EnableTestCheckpointsDynamics(IStack& stack);

private:
    // The player of a 1-based index, or null.
    CGamePlayer* PlayerAt(std::uint32_t index) const;
    // The optional player index (1 when the call passes no argument).
    static std::uint32_t OptionalIndex(IStack& stack);
    // The grip of the optional 1-based view index; raises the Lua error for one that names no grip.
    CGameCameraGrip& ViewGrip(IStack& stack) const;
    int Announce(IStack& stack, bool interrupt);

    CGameRace& m_race;
};
