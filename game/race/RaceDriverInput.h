// The drivers' part of the race's pre-simulation step: which drivers of the player manager's two input
// lists read their player's input this frame, which are reset, and which are left alone, by phase.
//
//   Paused, PIS                                              Reset on the drivers of the first list
//   SetupOnce, SetupEveryTime, NetworkSync, WaitingForWin,   nothing
//   Win, PostRace
//   Free, Exit, a network recovery                           nothing (the whole step does nothing)
//   any other phase                                          each driver of both lists: Reset when its
//                                                            player's "race_completed" is true, else
//                                                            UpdateControls
//
// So a player whose race is complete reads as all inputs at 0 from then on.
//
// Threads: the main thread (the race frame's input steps).
#pragma once

#include <cstdint>
#include <vector>

class CGameRulesPlayerState;
class IVehicleDriver;

// One entry of an input list: a player's driver (null: the player has none yet) and its rules' state.
struct RaceInputEntry {
    IVehicleDriver* driver = nullptr;
    const CGameRulesPlayerState* rules = nullptr;
};

// Serves the drivers of both lists for the race phase.
void Race_ServeDriverInput(std::uint16_t state, bool recovering, const std::vector<RaceInputEntry>& first,
                           const std::vector<RaceInputEntry>& second);
