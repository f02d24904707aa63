// The race's phases (the states of its state machine) and the events that move it between them.
//
// The life of a race: no state -> SetupOnce (list 0) -> SetupEveryTime (list 1) -> LoadingFinished (the
// loading screen waits for the player) -> NetworkSync -> InProgress. From InProgress: pause (12),
// picture-in-screen (13), cheat (14), the action replay (5, 6, 7), the network errors (10, 11), the end
// of the race (WaitingForWin -> Win -> PostWin), a restart (Restart -> list 3 -> SetupEveryTime), quit
// (Quitting -> Free -> list 2 -> Exit) and the return to the lobby (ReturnToLobby -> Free).
#pragma once

#include <cstdint>

enum RaceState : std::uint16_t {
    RaceState_SetupOnce = 0,
    RaceState_SetupEveryTime = 1,
    RaceState_LoadingFinished = 2,
    RaceState_NetworkSync = 3,
    RaceState_InProgress = 4,
    RaceState_InActionReplay = 5,
    RaceState_PausedActionReplay = 6,
    RaceState_ExitingActionReplay = 7,
    RaceState_WaitingForWin = 8,
    RaceState_Win = 9,
    RaceState_NetworkError = 10,
    RaceState_NetworkErrorHostIsAlone = 11,
    RaceState_Paused = 12,
    RaceState_PIS = 13,
    RaceState_Cheat = 14,
    RaceState_Quitting = 15,
    RaceState_Restart = 16,
    RaceState_Free = 17,
    RaceState_Exit = 18,
    RaceState_ReturnToLobby = 19,
    RaceState_PostRace = 20,
    RaceState_PostWin = 21,
    RaceState_Count = 22,
    // Before the machine's first event.
    RaceState_None = 0xFFFF,
};

// Events 12 and 13 have no transition anywhere.
enum RaceEvent : std::uint16_t {
    RaceEvent_Next = 0,  // the current phase is done
    RaceEvent_Pause = 1,
    RaceEvent_Cheat = 2,
    RaceEvent_TogglePIS = 3,
    RaceEvent_Resume = 4,
    RaceEvent_ResumeFromMenu = 5,  // the pause menu's second way back
    RaceEvent_RaceFinished = 6,
    RaceEvent_Quit = 7,
    RaceEvent_Restart = 8,
    RaceEvent_BackToRacing = 9,
    RaceEvent_NetworkError = 10,
    RaceEvent_HostAlone = 11,
    RaceEvent_EnterActionReplay = 14,
    RaceEvent_LeaveActionReplay = 15,
    RaceEvent_LeaveActionReplayAfterPeriod = 16,
    RaceEvent_PauseActionReplay = 17,
    RaceEvent_ResumeActionReplay = 18,
    RaceEvent_EnterPostRace = 19,
    RaceEvent_ReturnToLobby = 20,
    RaceEvent_PauseFromRace = 21,
};

// No phase change pending.
inline constexpr std::int16_t kRaceNoPendingChange = -1;
// RequestRestart's answer when a change was pending already.
inline constexpr std::uint16_t kRaceRequestRefused = 0xFFFF;
