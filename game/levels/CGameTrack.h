// CGameTrack: the race's track, the level a race is run on.
//
// One per race: the race creates it with itself and drives it through its set-up steps. The track names
// the level's folder ("[LEVELS]\<level>\"; every file of the level is named relative to it), loads the
// level's scene under its root lump "Track" (the level lump with its collision octree, the environment and
// the respawn hierarchy), plays the level's movies, loads its zones (and, when their libraries exist, the
// navigation map and the AI routes), places the accessories the level's set-up picked, sorts the
// checkpoints, hands the race its cop and trailer spawn positions, and tears it all down between races and
// at the end:
//
//   constructed -> named (CreateLevelSetup) -> loaded (Load: LevelLump present) -> routes and zones
//   (LoadRoutes, LoadZones) -> accessories placed (PlaceAccessories) -> racing (Update per frame)
//   -> ClearRaceObjects after each race -> Unload -> destroyed
//
// The level's text file and modules are read by the level set-up manager (ILevelSetup, the front end's),
// which the track creates over its placements and which calls back into LoadEnvironment, LoadLevelLump,
// Level_PlayMovie and the accessory types. ReloadAccessories and ResetAccessories may run while racing.
//
// Ownership: the track owns its lumps, the accessory set, the placements, the checkpoints and the set-up
// manager; the accessory types are held by value. The accessories reach the race's track through its face
// IAccessoryTrack, which SetCurrent publishes with it for the race's life.
//
// Threads: the race's set-up steps (one at a time) and the race frame on the game-update thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/ai/navigation/CLevelNavMap.h"
#include "game/ai/route/AINodeGraph.h"
#include "game/levels/data/CAccessoryPlacement.h"
#include "game/levels/ILevelSetup.h"
#include "game/levels/accessories/CGameTrackAccessoryTypes.h"
#include "game/levels/accessories/IAccessoryTrack.h"

namespace QV {
class Lump;
class Material;
}  // namespace QV
class CCheckpoint;
class CTriggerMessageRegistry;
class TrackAccessorySet;

class CGameTrack : public IAccessoryTrack {
public:
    // The set-up script a level without a custom one runs, and the intro a layout without its own plays.
    static constexpr const char* kDefaultSetupName = "setup";
    static constexpr const char* kDefaultIntro = "default_intro.rba";
    // The longest navigation-map path (a longer one is refused, never cut short).
    static constexpr std::size_t kMaxNavMapPath = 1023;

    using SplashParameters = std::array<float, 4>;
    // A spawn position: the placement's name and its matrix (kept by the placement).
    struct SpawnPoint {
        std::string name;
        const qvM34* placement;
    };
    struct RecoveryExclusion {
        QV::Lump* lump;
        float radius;
    };
    // What the navigation map's debug display shows, from "debugging.ped".
    struct NavMapOptions {
        bool showNavmap = false;
        std::int32_t meshDisplayMode = 0;  // 0 none, 1 coloured mesh, 2 bounding mesh
    };

    CGameTrack();
    // Unload, then every member in reverse order.
    ~CGameTrack() override;
    CGameTrack(const CGameTrack&) = delete;
    CGameTrack& operator=(const CGameTrack&) = delete;

    // The race's track, set by the race for its life (null outside a race); it is the accessories' current
    // track too.
    static CGameTrack* GetCurrent();
    static void SetCurrent(CGameTrack* track);

    // ---- Names ----
    // Keeps the level's folder ("[LEVELS]\<level>\"), then writes "CGameTrack SetLevelPath " and the path
    // to the session log (time-stamped, without the memory figure).
    void SetLevelPath(const char* path);
    const std::string& GetLevelPath() const { return m_folder; }
    void SetLevelName(const char* name) { m_name = name ? name : ""; }
    const std::string& GetLevelName() const { return m_name; }
    // The race layout within the level (the setting "race").
    void SetRaceName(const char* name) { m_layoutName = name ? name : ""; }
    const std::string& GetRaceName() const { return m_layoutName; }
    void SetLumpName(const std::string& name) { m_lumpName = name; }
    const std::string& GetLumpName() const { return m_lumpName; }
    void SetSetupName(const std::string& name) { m_setupName = name; }
    const std::string& GetSetupName() const { return m_setupName; }

    // ---- Loading ----
    // Publishes the game audio to the level's scripts and makes the level set-up manager over the
    // placements (none while the front end has installed no maker).
    void CreateLevelSetup();
    // The level's load: the movie list cleared, the set-up manager's load, then the navigation map. True
    // when the level lump is in; a level whose lump is missing or unreadable reports false (logged).
    bool Load(const LevelSetupRequest& request, bool minimal);
    // The environment hierarchy (silent when absent), marked and attached first under the root.
    void LoadEnvironment();
    // The level lump LumpName with its octree, marks, collision parameter and ground boxes, and the respawn
    // hierarchy; the play area from their bounds. False, nothing attached, when it cannot be loaded.
    bool LoadLevelLump();
    // The level's AI route graph from Folder + "routes" (empty when the file is missing or refused), made the
    // route graph the AI drivers find.
    void LoadRoutes();
    // The route graph, or null before LoadRoutes and after Unload.
    AINodeGraph* GetRouteGraph() const { return m_routeGraph.get(); }
    // Runs every file of the level's "zones" folder (in name order) as a static-volume script.
    void LoadZones();
    // Creates the accessory set and the instances of every enabled placement, hands the static volumes
    // that no one has bound yet to the race's trigger messages, then sorts the checkpoints; the number of
    // checkpoints.
    int PlaceAccessories();
    // Numbers the checkpoints from their names and sorts them by number; the number of checkpoints.
    int SortCheckpoints();
    void Update();
    // The clean-up after each race.
    void ClearRaceObjects();
    // The full clean-up; safe after a partial load and when repeated. The trigger messages let go of the
    // static volumes before the volumes are cleared.
    void Unload();
    // The level's set-up script ("[LEVELS]\<level>\" + SetupName), or empty when the name would leave the
    // folder (logged).
    std::string GetSetupScriptPath() const;

    // ---- Spawns ----
    void GetCopSpawns(std::vector<SpawnPoint>& out) const;
    // Empty in a network session.
    void GetTrailerSpawns(std::vector<SpawnPoint>& out) const;

    // ---- Queries of the loaded level (CGameTrackQueries.cpp) ----
    // Height output of a ground query that found nothing.
    static constexpr float kNoGroundHeight = -3.4028235e38f;
    // Within (r + 1) of a recovery exclusion's lump, or outside the respawn region.
    bool IsRecoveryBlocked(const qvV3& point) const;
    // Without a respawn hierarchy nothing is outside; else the vertical line through the point must meet an
    // upward-facing respawn surface.
    bool IsOutsideRespawnRegion(const qvV3& point) const;
    // Inside the ground boxes, the ray up from the point meets a ground part of the level: its height
    // (point's Y + the hit distance) and its upward normal. height starts at kNoGroundHeight; both outputs
    // are optional.
    bool GetGroundHeight(const qvV3& point, float* height, qvV3* normal) const;
    // Every ground part of the hierarchy adds its world box to the ground boxes and grows their bounds.
    void CollectGroundBoxesOf(QV::Lump* lump) override;
    // From the point to checkpoint index's lump; 0 outside the list.
    float DistanceToCheckpoint(const qvV3& point, int index) const;
    // Appends the world position of every checkpoint's lump, in list order (the origin for one without a
    // lump, so that the positions keep the checkpoints' numbers).
    void GetCheckpointPositions(std::vector<qvV3>* out) const;
    // The checkpoint list operations; an index outside the list does nothing.
    void RestoreCheckpointDisplay();
    void ResetCheckpointDisplay();
    void SetCheckpointDisplayState(int index, std::int32_t state);
    void HideCheckpoint(int index, bool hide);
    void EnableCheckpoint(int index, bool enable);
    void HideAllCheckpointMarkers();
    void DisableAllCheckpoints();

    // ---- Small operations ----
    void AddRecoveryExclusion(QV::Lump* lump, float radius) override { m_recoveryExclusions.push_back({lump, radius}); }
    const std::vector<RecoveryExclusion>& GetRecoveryExclusions() const { return m_recoveryExclusions; }
    // The local matrix of checkpoint index's lump; null (logged) outside the list.
    const qvM34* GetCheckpointMatrix(int index) const;
    // Stores the four values under the material of the name (the empty name: the defaults, key null);
    // an unknown material logs "Could not find splash material <name>" and stores nothing.
    void SetSplashMaterial(const char* name, float p0, float p1, float p2, float p3);
    // The values of the material, or the defaults (1, 1, 1, 1 until set) when it has none.
    const SplashParameters& GetSplashParameters(const QV::Material* material) const;
    std::size_t GetSplashParameterCount() const { return m_splashParameters.size(); }
    // Flag-man model 0 or 1; any other index gives model 0.
    const std::string& GetFlagmanModel(int index) const;
    void SetFlagmanModel(int index, const std::string& model);
    const qvV3& GetFlagmanOffset() const { return m_flagmanOffset; }
    void SetFlagmanOffset(const qvV3& offset) { m_flagmanOffset = offset; }
    float GetPlayArea() const { return m_playArea; }
    // Appends the intro when the layout is this track's (letter case aside): 0; else the comparison's
    // non-zero result.
    int AddIntroForLayout(const char* layout, const char* intro);
    int AddToSecondListForLayout(const char* layout, const char* name);
    const std::vector<std::string>& GetIntros() const { return m_intros; }
    // The level text file's "PED_FILES" entry of this track's race, appended to the ped file list (nothing
    // when the file or the entry is missing).
    void LoadPedFiles();
    const std::vector<std::string>& GetPedFiles() const { return m_pedFiles; }
    const std::vector<std::string>& GetSecondList() const { return m_secondList; }
    // Looks "[#MOVIES]\<name>" up; when found, opens it, sets it looping and adds it to the in-game video
    // table (nothing for a name that would leave the folder, or without the table).
    void Level_PlayMovie(const std::string& name);

    // ---- Accessories while racing ----
    // Rebuilds every accessory from the enabled placements, the types loaded again; the checkpoints are
    // bound afresh and sorted. The walkers' hold on the old instances goes first (the reload listener).
    void ReloadAccessories();
    // Told at the start of every ReloadAccessories, before an instance goes: whoever keeps places on the
    // navigation map that name the instances (the race's pedestrians) lets them go. Empty: nobody is told.
    void SetAccessoryReloadListener(std::function<void()> listener) { m_accessoryReloadListener = std::move(listener); }
    // Destroys the entry's instance and creates it again; with allOfType every entry of list selector (0
    // or 1) of the same type, after the type was loaded again. Another selector does nothing.
    void ResetAccessories(const AccessorySetupEntry& entry, bool allOfType, int selector) override;
    // Placements[name] = placement, and its instance created (its type must be loaded); the instance.
    QV::Lump* CreatePlacementInstance(const std::string& name, const std::shared_ptr<CAccessoryPlacement>& placement);
    // CreatePlacementInstance for the entry, and the instance frozen unless the placement is Active.
    QV::Lump* RecreatePlacement(const AccessorySetupEntry& entry);
    // The same for entries a script created: without the freeze.
    QV::Lump* RecreateScriptPlacement(const AccessorySetupEntry& entry);
    // Adds the entry to list selector (0 or 1; another adds nothing) and creates it.
    QV::Lump* CreateInstanceByName(const std::string& name, const std::shared_ptr<CAccessoryPlacement>& placement,
                                   int selector);
    // The placement's type (loaded when it is not known yet); a type marks the placement Enabled.
    CGameTrackAccessoryType* IsTypeLoaded(CAccessoryPlacement& placement);
    // The entry's instance out of the octree and deleted.
    void DestroyInstance(const AccessorySetupEntry& entry);
    // Every light under the instances joins the default world's light list once.
    void RegisterAccessoryLights();

    // ---- Members ----
    // The race's trigger messages (borrowed; the race sets them for the track's life, null: none).
    void SetMessageRegistry(CTriggerMessageRegistry* registry) { m_messages = registry; }
    CTriggerMessageRegistry* GetMessageRegistry() const override { return m_messages; }
    const std::set<std::string>& GetCullingExclusions() const override { return m_cullingExclusions; }
    // Reads the culling exclusion list (Folder + "CullingExclusionList.txt", one type name a line).
    void ReadCullingExclusions();
    QV::Lump* GetTrackRoot() const { return m_trackRoot; }
    QV::Lump* GetLevelLump() const override { return m_levelLump; }
    QV::Lump* GetEnvironmentLump() const { return m_environmentLump; }
    QV::Lump* GetRespawnLump() const { return m_respawnLump; }
    QV::Lump* GetStartingGridLump() const { return m_startingGridLump; }
    void SetStartingGridLump(QV::Lump* lump) override { m_startingGridLump = lump; }
    CGameTrackAccessoryTypes& GetAccessoryTypes() { return m_accessoryTypes; }
    TrackAccessorySet* GetAccessorySet() const override { return m_accessorySet.get(); }
    ILevelSetup* GetLevelSetup() const { return m_levelSetup.get(); }
    AccessoryPlacementMap& GetPlacements() { return m_placements; }
    const AccessoryPlacementMap& GetPlacements() const { return m_placements; }
    // The checkpoints, owned by the track (bound by the checkpoint accessory's instances).
    void AddCheckpoint(std::unique_ptr<CCheckpoint> checkpoint) override;
    // An instance is about to be destroyed: its checkpoints are deleted and the starting grid forgotten
    // when it is one of its lumps.
    void ForgetInstance(const QV::Lump* instance);
    const std::vector<std::unique_ptr<CCheckpoint>>& GetCheckpoints() const override { return m_checkpoints; }
    const NavMapOptions& GetNavMapOptions() const { return m_navMapOptions; }
    const qvV3& GetGroundMin() const { return m_groundMin; }
    const qvV3& GetGroundMax() const { return m_groundMax; }
    const std::vector<qvBox>& GetGroundBoxes() const { return m_groundBoxes; }
    // The navigation map file the last load read, or empty (refused or not read).
    const std::string& GetNavMapPath() const { return m_navMapPath; }
    // The level's navigation map holder (null after Unload until the next load).
    CLevelNavMap* GetNavMap() const { return m_navMap.get(); }
    // The navigation map's per-step work: its debug requests and obstacle queues.
    void UpdateNavigationMap();
    // Once per race frame, on the main thread: the level's in-world movies advance one frame with the
    // renderer's context (and take the replay's shader override when the replay starts or stops playing).
    static void UpdateMovies();

private:
    // The route graph taken out of the AI's reach and deleted.
    void DeleteRouteGraph();
    // The current race's route selected, its lap distances from the starting grid and its ground profiles
    // on the level.
    void SetUpRoutes();
    void ClearMovies();
    void LoadNavigationMap();
    // The loaded navigation map, or null.
    qvNavMap* NavigationMap() const;
    // Calls visit for every top-level lump of the instance root.
    template <typename Visit>
    void ForEachInstance(Visit visit) const;
    void CollectGroundBoxes();
    // The instance of the entry's name removed from the navigation grid and destroyed.
    void DestroyNamedInstance(const std::string& name);
    // The instance made again from the placement, with or without the grid and freeze steps.
    QV::Lump* MakePlacementInstance(const AccessorySetupEntry& entry, bool gridAndFreeze);
    void DeleteLumps();

    // In declaration order, as the Part's record has them.
    std::set<std::string> m_cullingExclusions;
    std::string m_name;
    std::string m_folder;
    std::string m_lumpName;
    std::string m_layoutName;
    std::string m_setupName = kDefaultSetupName;
    NavMapOptions m_navMapOptions;
    std::string m_navMapPath;
    std::unique_ptr<CLevelNavMap> m_navMap;
    QV::Lump* m_trackRoot = nullptr;
    QV::Lump* m_environmentLump = nullptr;
    QV::Lump* m_levelLump = nullptr;
    QV::Lump* m_respawnLump = nullptr;
    CGameTrackAccessoryTypes m_accessoryTypes;
    std::unique_ptr<TrackAccessorySet> m_accessorySet;
    std::unique_ptr<ILevelSetup> m_levelSetup;
    std::unique_ptr<AINodeGraph> m_routeGraph;
    QV::Lump* m_startingGridLump = nullptr;
    std::vector<std::unique_ptr<CCheckpoint>> m_checkpoints;
    AccessoryPlacementMap m_placements;
    std::vector<std::string> m_intros;
    std::vector<std::string> m_pedFiles;
    std::vector<std::string> m_secondList;
    std::array<std::string, 2> m_flagmanModels;
    qvV3 m_flagmanOffset{};
    std::map<const QV::Material*, SplashParameters> m_splashParameters;
    float m_playArea = 0.0f;
    bool m_effectsRoot = false;  // the effects' root is this track's root (set when its level loaded)
    qvV3 m_groundMin{};
    qvV3 m_groundMax{};
    std::vector<qvBox> m_groundBoxes;
    std::vector<RecoveryExclusion> m_recoveryExclusions;
    CTriggerMessageRegistry* m_messages = nullptr;
    std::function<void()> m_accessoryReloadListener;
};

// An environment folder "[Environments]\a\b\" as a key "a.b." (lower case); false for a folder elsewhere.
bool Environment_FolderToKey(const std::string& folder, std::string* out);
