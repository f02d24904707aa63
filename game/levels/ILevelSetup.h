// ILevelSetup: the level set-up manager as the track sees it. The manager belongs to the front end (it also
// shows the level's accessories to set-up scripts); the track, which sits below the front end, creates one
// through the maker that the front end installs at start-up and drives it through this interface.
//
// While no maker is installed the track has no set-up manager: its level load then loads nothing of the
// level's own files (the navigation map is the track's own step).
//
// Threads: the race's set-up steps (one at a time).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/levels/data/CAccessoryPlacement.h"

class CGameTrack;

// What the race's rules ask of a level load: the names of the accessory exclusion tables to apply (tables of
// the module "scripts.accessory_exclusions") and the layers to leave out, both lower-cased.
struct LevelSetupRequest {
    std::set<std::string> exclusionLists;
    std::set<std::string> excludedLayers;
};

class ILevelSetup {
public:
    // The two placement lists: the accessories and the power-ups the set-up scripts declared.
    static constexpr int kAccessoryList = 0;
    static constexpr int kPowerupList = 1;

    virtual ~ILevelSetup() = default;
    // Runs the level load's steps for the track: substances, exclusions, the level's modules, the
    // environment, the level text file (movies, the level lump, intros, custom set-up, flag man) and,
    // unless minimal, the accessory types of the placements the exclusions let through; then the culling
    // exclusion list.
    virtual void LoadLevel(CGameTrack& track, const LevelSetupRequest& request, bool minimal) = 0;
    // Undoes what the load left loaded (nothing when no level was loaded).
    virtual void UnloadLevel() = 0;
    // Placement list 0 or 1, null for any other selector.
    virtual std::vector<AccessorySetupEntry>* GetSetupList(int selector) = 0;
    // The entry at the index of list selector; null without the list or for an index outside it.
    AccessorySetupEntry* GetSetupEntry(int index, int selector) {
        std::vector<AccessorySetupEntry>* list = GetSetupList(selector);
        if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size()) return nullptr;
        return &(*list)[static_cast<std::size_t>(index)];
    }
    // The entry of list selector whose key is the key (entries without a key are never found); null when
    // there is none.
    AccessorySetupEntry* FindSetupEntry(const std::string& key, int selector) {
        std::vector<AccessorySetupEntry>* list = GetSetupList(selector);
        if (!list || key.empty()) return nullptr;
        for (AccessorySetupEntry& entry : *list)
            if (entry.name == key) return &entry;
        return nullptr;
    }
    // The module the level's substances come from (empty when the set-up names none).
    virtual const std::string& GetGlobalSubstanceFile() const {
        static const std::string none;
        return none;
    }
};

// Makes the set-up manager of a track over the track's placements (which it fills and the track keeps).
using LevelSetupMaker = std::unique_ptr<ILevelSetup> (*)(AccessoryPlacementMap& placements);
// Installs the maker (null removes it); the front end's start-up installs its manager's.
void LevelSetup_SetMaker(LevelSetupMaker maker);
LevelSetupMaker LevelSetup_GetMaker();
