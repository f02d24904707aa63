// RaceEffects: the race's hold on the game view's effects of a race: the decal manager (the peds' blood and
// the oil pools) and the classes of the effect modules that vehicle set-ups name ("SkidMarks", made with the pools,
// "TyreParticles" and "ExhaustParticles").
//
// The game view sits above the race, so the race holds them through this face and makes them through a
// maker that the application installs at its start-up; without a maker a race has no decals and those
// class names have no class.
//
// The race makes it with itself; its once set-up resets the decals, loads their level resources and hangs
// them under the track's root; it updates them once a frame and ends their frame with the dynamics', resets
// them and takes them off the track's root before the track is unloaded, and deletes them before the track.
//
// Threads: the maker is installed and cleared on the main thread while no race exists.
#pragma once

#include <memory>
#include <string_view>

#include "engine/maths/vector/qv_MathsTypes.h"

class IBloodPoolManager;
class IPedBloodManager;
class IVfxAnchorsManagerUserInterface;
namespace QV {
class Lump;
class Material;
}

class IRaceEffects {
public:
    virtual ~IRaceEffects() = default;
    // The colours and reusable geometry of a level, then the decals hung under the level's root (null:
    // taken off it).
    virtual void LoadLevelResources() = 0;
    virtual void SetLump(QV::Lump* root) = 0;
    // Once a frame, in the simulation pass: every pool ages.
    virtual void Update() = 0;
    // At each dynamics frame's end: pools whose owner moved away stop growing.
    virtual void EndFrame() = 0;
    // Every decal of the race gone.
    virtual void Reset() = 0;
    // The pools as the wheels ask for them.
    virtual IBloodPoolManager* GetPoolQuery() = 0;
    // A mark of the material on the level (a vehicle's hard hit): at the world position, facing along the
    // normal, of the size, from the texture cell; false when none was left.
    virtual bool AddLevelDecal(QV::Material* material, const qvV3& position, const qvV3& normal, float size,
                               const qvV2& cell) = 0;
    // A vehicle's oil pool of the size at the world position, under the source lump (following it when
    // asked); false when the ground took none.
    virtual bool AddOilPool(float size, const qvV3& position, QV::Lump* source, bool followsSource) = 0;
    // The blood the peds leave (splats, splatters, pools and smears).
    virtual IPedBloodManager* GetPedBlood() = 0;
    // The view's classes of the race's class rows ("SkidMarks" with the pools, "TyreParticles",
    // "ExhaustParticles" with the race's anchors manager, when it has one) registered under the name; the
    // rows remove them by name.
    virtual void RegisterRaceClass(std::string_view name, IVfxAnchorsManagerUserInterface* anchors) = 0;
};

using RaceEffectsMaker = std::unique_ptr<IRaceEffects> (*)();

// Installs the maker (null: races make no effects).
void Race_SetEffectsMaker(RaceEffectsMaker maker);
// New race effects from the installed maker, or null.
std::unique_ptr<IRaceEffects> Race_MakeEffects();
