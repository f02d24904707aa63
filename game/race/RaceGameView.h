// RaceGameView: the race's hold on its game view, the object through which the race's scripts change
// how the race looks (fog, ambient, clipping, lighting, the level's look content, the chase dollies).
//
// The game view sits above the race, so the race holds it through this face and makes it through a maker
// that the application installs at its start-up; while no maker is installed a race has no game view.
// The race makes it right after its level environment record, with a pointer to that record, and deletes
// it once in its teardown, after its script globals are gone and before the record is unloaded.
//
// Scripts reach the view through two globals the race sets and clears: "View" in the menus' script
// state (from the race's construction to its clean-up) and "view" in the game's (from the script
// services step to the first teardown step).
//
// Threads: the maker is installed and cleared on the main thread while no race exists.
#pragma once

#include <memory>

class CGameTrackView;
namespace QV {
class ILuaStateProvider;
}  // namespace QV

class IRaceGameView {
public:
    virtual ~IRaceGameView() = default;
    // The race has detached its script interfaces: the view reports itself unsupported from now on.
    virtual void DetachScriptInterfaces() = 0;
    // Registers the view's script class on the host and sets the global to the view, under the host's lock.
    virtual void PublishScriptGlobal(QV::ILuaStateProvider& host, const char* global) = 0;
    // The race's virtual-texture step: the level's archives mounted and the manager started (once per race;
    // undone when the view goes).
    virtual void SetupVirtualTexturing(const char* levelName) = 0;
};

using RaceGameViewMaker = std::unique_ptr<IRaceGameView> (*)(CGameTrackView* environment);

// Installs the maker (null: races make no game view).
void Race_SetGameViewMaker(RaceGameViewMaker maker);
// A new game view over the record from the installed maker, or null.
std::unique_ptr<IRaceGameView> Race_MakeGameView(CGameTrackView* environment);
