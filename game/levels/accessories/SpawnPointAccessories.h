// The marker accessory types: accessories that are not things to hit but places the race looks up. Each
// is a custom accessory type the race registers under a class name; binding an instance hides the marker
// lump (it stays in the scene for its position) and records it:
//   "MultiplayerSpawn"  CMultiplayerSpawnPointAccessory  a SpawnPoint in the global spawn point list
//   "StartingGrid"      CStartingGridAccessory           the current track's starting grid lump
//   "CopSpawn"          CCopSpawnPointAccessory          the lump appended to the race's police spawns
//   "TrailerSpawn"      CTrailerSpawnPointAccessory      the lump appended to the race's trailer spawns
// A cop or trailer marker type made without the race's list only hides its lumps. Markers never take
// part in jointing.
//
// The multiplayer type keeps the address of the race's slot: it puts itself there when made and clears
// it when it goes (when the slot still names it), emptying the global spawn point list as well. The race
// registers the classes with its own slot and lists and removes them before those go.
//
// Threads: the thread that loads the level and the game-update thread, one at a time.
#pragma once

#include <vector>

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"

// The race's lists of police and trailer spawn lumps.
using SpawnLumpList = std::vector<QV::Lump*>;

// What every marker type does: nothing but its binding.
class CMarkerAccessory : public qvDynCustomAccessoryType {
public:
    using qvDynCustomAccessoryType::Initialise;
    int Initialise(void* argument) override {
        (void)argument;
        return 0;
    }
    int Initialise(qvDynAccessoryType* type, const char* parameters) override {
        (void)type, (void)parameters;
        return 0;
    }
    void OnInstanceReleased(QV::Lump* instance) override { (void)instance; }
    void OnNoFreeBody(QV::Lump* lump) override { (void)lump; }
    bool AllowsJointing(QV::Lump* lump) override {
        (void)lump;
        return false;
    }
    void Update(void* argument) override { (void)argument; }
    void Reset() override {}
};

class CMultiplayerSpawnPointAccessory : public CMarkerAccessory {
public:
    static constexpr const char* kClassName = "MultiplayerSpawn";

    // Puts itself in the race's slot (none: no slot).
    explicit CMultiplayerSpawnPointAccessory(CMultiplayerSpawnPointAccessory** holder = nullptr);
    // Clears the slot when it names this type, and empties the spawn point list.
    ~CMultiplayerSpawnPointAccessory() override;
    CMultiplayerSpawnPointAccessory(const CMultiplayerSpawnPointAccessory&) = delete;
    CMultiplayerSpawnPointAccessory& operator=(const CMultiplayerSpawnPointAccessory&) = delete;

    // The lump hidden and made a spawn point at its world matrix, appended to the list.
    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override;

    CMultiplayerSpawnPointAccessory** Holder = nullptr;
};

class CStartingGridAccessory : public CMarkerAccessory {
public:
    static constexpr const char* kClassName = "StartingGrid";

    // The lump hidden and made the current track's starting grid lump.
    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override;
};

// The cop and trailer markers: the lump hidden and appended to the list they were made with.
class CSpawnListAccessory : public CMarkerAccessory {
public:
    explicit CSpawnListAccessory(SpawnLumpList* lumps) : Lumps(lumps) {}
    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override;

    SpawnLumpList* Lumps = nullptr;
};

class CCopSpawnPointAccessory : public CSpawnListAccessory {
public:
    static constexpr const char* kClassName = "CopSpawn";
    explicit CCopSpawnPointAccessory(SpawnLumpList* lumps = nullptr) : CSpawnListAccessory(lumps) {}
};

class CTrailerSpawnPointAccessory : public CSpawnListAccessory {
public:
    static constexpr const char* kClassName = "TrailerSpawn";
    explicit CTrailerSpawnPointAccessory(SpawnLumpList* lumps = nullptr) : CSpawnListAccessory(lumps) {}
};
