// RaceCheats: the race's hold on its cheat manager, the registry of named debug and cheat commands with
// their keyboard shortcuts.
//
// The manager is the debug layer's (it reaches the front end's scripts and the whole game), which sits
// above the race; so the race holds it through this face and makes it through a maker that the
// application installs at its start-up. While no maker is installed a race has no cheat manager and every
// hook below is skipped.
//
// The race makes its manager in its last every-time set-up step (resetting the one it has), polls the
// shortcuts each racing frame before the crush test, replay and camera input, runs the report step after
// the frame, and deletes it in its once clean-up.
//
// Threads: the maker is installed and cleared on the main thread while no race exists; the calls come from
// the race's game update.
#pragma once

#include <memory>

class IRaceCheats {
public:
    virtual ~IRaceCheats() = default;
    // Polls every shortcut once: true when a command fired this frame (its key is the cheat's alone).
    virtual bool Update() = 0;
    // The per-frame report step.
    virtual void PostUpdate() = 0;
    // A new run: the automatic win is off.
    virtual void ResetAutoWin() = 0;
};

using RaceCheatsMaker = std::unique_ptr<IRaceCheats> (*)();

// Installs the maker (null: races make no cheat manager).
void Race_SetCheatsMaker(RaceCheatsMaker maker);
// A new cheat manager from the installed maker, or null.
std::unique_ptr<IRaceCheats> Race_MakeCheats();
