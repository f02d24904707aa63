// RaceDecals: the race's hold on its decal manager (the blood and oil pools and the skid marks that read
// them).
//
// The decal manager is the game view's, which sits above the race, so the race holds it through this face
// and makes it through a maker that the application installs at its start-up; without a maker a race has
// no decals (and its vehicles' "SkidMarks" modules have no class).
//
// The race makes it with itself, loads its level resources and hangs it under the track's root when the
// track has loaded, updates it once a frame, resets it and takes it off the track's root before the track
// is unloaded, and deletes it before the track.
//
// Threads: the maker is installed and cleared on the main thread while no race exists.
#pragma once

#include <memory>
#include <string_view>

class IBloodPoolManager;
namespace QV {
class Lump;
}

class IRaceDecals {
public:
    virtual ~IRaceDecals() = default;
    // The colours and reusable geometry of a level, then the decals hung under the level's root (null:
    // taken off it).
    virtual void LoadLevelResources() = 0;
    virtual void SetLump(QV::Lump* root) = 0;
    // Once a frame: pools whose owner moved away stop growing, then every pool ages.
    virtual void Update() = 0;
    // Every decal of the race gone.
    virtual void Reset() = 0;
    // The pools as the wheels ask for them.
    virtual IBloodPoolManager* GetPoolQuery() = 0;
    // The view's classes of the race's class rows ("SkidMarks") registered under the name, with the
    // pools; the rows remove them by name.
    virtual void RegisterRaceClass(std::string_view name) = 0;
};

using RaceDecalsMaker = std::unique_ptr<IRaceDecals> (*)();

// Installs the maker (null: races make no decal manager).
void Race_SetDecalsMaker(RaceDecalsMaker maker);
// A new decal manager from the installed maker, or null.
std::unique_ptr<IRaceDecals> Race_MakeDecals();
