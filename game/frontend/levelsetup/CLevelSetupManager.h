// game/frontend/levelsetup: the level's set-up: the manager that runs a level's load steps for the track
// and keeps the level's placement lists, and the rule that decides which placements a race loads.
//
// CLevelSetupManager: one per track, made by the track (through the maker installed by
// LevelSetup_InstallManager at the application's start-up) over the track's placements. LoadLevel runs the
// level's load in a fixed order: the substances tuned, the accessory exclusion tables read, the substance
// module, the environment, the level's "level", "powerups" and "audio" modules (each unloaded first when it
// is loaded), the sections of the level text file ("VIDEO", "LUMP", "INTROS", "CUSTOM_SETUP",
// "FLAGMAN_OFFSET"), the accessory types of the placements the exclusions let through (unless the race is
// minimal), and the culling exclusion list. UnloadLevel unloads the modules again.
//
// Level text file: the track's folder + "level" (the reader also tries "level.TXT"); a section is its name
// in square brackets, a race's entry inside it the race name in angle brackets, and their value lines run
// to the next line that begins with "<", "[" or "}".
//
// Threads: the race's set-up steps; every Lua use holds its state's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/levels/ILevelSetup.h"

class CGameTrack;
struct lua_State;
struct qvScript;

class CLevelSetupManager : public ILevelSetup {
public:
    static constexpr const char* kSubstanceModule = "substance_global";
    static constexpr const char* kExclusionsModule = "scripts.accessory_exclusions";

    explicit CLevelSetupManager(AccessoryPlacementMap& placements);
    // Unloads first.
    ~CLevelSetupManager() override;
    CLevelSetupManager(const CLevelSetupManager&) = delete;
    CLevelSetupManager& operator=(const CLevelSetupManager&) = delete;

    void LoadLevel(CGameTrack& track, const LevelSetupRequest& request, bool minimal) override;
    void UnloadLevel() override;
    std::vector<AccessorySetupEntry>* GetSetupList(int selector) override;

    const std::string& GetGlobalSubstanceFile() const override { return m_substanceModule; }
    const std::string& GetLevelModule() const { return m_levelModule; }
    const std::string& GetPowerupModule() const { return m_powerupModule; }
    const std::string& GetAudioModule() const { return m_audioModule; }
    // The accessory names the exclusion tables of the last load excluded (lower case).
    const std::set<std::string>& GetExcludedAccessories() const { return m_excludedAccessories; }
    CGameTrack* GetTrack() const { return m_track; }

    // The sections of the level text file, on their own (the load's step 9).
    static void ReadLevelText(CGameTrack& track, qvScript* script);

    // A set-up module declares itself (LevelSetupScripts): the set-up list of the kind starts afresh; the
    // number that tells this set-up from later ones of the same kind.
    std::uint32_t BeginSetup(int kind);
    bool IsCurrentSetup(int kind, std::uint32_t generation) const;
    // The module's "accessories" table at index read into the set-up list of the kind: one placement per
    // pair; each text-keyed one also enters the level's placement map under its key, keeping the deployed
    // and type-loaded flags of the placement it replaces.
    void ReadSetup(int kind, lua_State* L, int index);

private:
    void ReadExclusionLists(const std::set<std::string>& lists);
    void LoadAccessoryTypes(CGameTrack& track, const LevelSetupRequest& request);

    CGameTrack* m_track = nullptr;
    AccessoryPlacementMap& m_placements;
    std::string m_levelModule;
    std::string m_powerupModule;
    std::string m_audioModule;
    std::string m_substanceModule = kSubstanceModule;
    std::set<std::string> m_excludedAccessories;
    std::vector<AccessorySetupEntry> m_lists[2];
    std::uint32_t m_generations[2] = {0, 0};
};

// Installs the manager's maker for the tracks (the application's start-up); Uninstall removes it.
void LevelSetup_InstallManager();
void LevelSetup_UninstallManager();
