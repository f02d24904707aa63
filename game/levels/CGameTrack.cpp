/*
 * Carries a track through the steps around its loading: construction, naming, the level set-up
 * manager, spawn and checkpoint lists, and teardown. The placements are shared state: the set-up
 * manager is made over them and the spawn queries read them. The folder and race name must be set
 * before CreateLevelSetup, which finds the ped files with both. Checkpoints may arrive in any
 * order through AddCheckpoint, so SortCheckpoints must run before an index follows their numbers.
 * ClearRaceObjects drops what a race added and keeps the level, while Unload also deletes the
 * lumps, the route graph and the set-up manager.
 */
#include "game/levels/CGameTrack.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/setup/qv_LuaGameAudio.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/ai/route/AILevelRoutes.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/services/qv_Service.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/core/race/CLoadTimingTable.h"
#include "game/core/settings/DebugSwitch.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/levels/data/LevelDataNames.h"
#include "game/levels/data/CTriggerMessageRegistry.h"
#include "game/levels/accessories/AccessoryCulling.h"
#include "game/levels/accessories/TrackAccessorySet.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/graphics/CGraphics.h"

namespace {

// The returned reference lets SetCurrent assign through it; the pointer is borrowed, and nothing
// here deletes the track.
CGameTrack*& CurrentTrack() {
    static CGameTrack* track = nullptr;
    return track;
}

constexpr const char* kQvCopSpawnType = "_cop_spawn";
constexpr const char* kQvTrailerSpawnType = "_trailer_spawn";
constexpr const char* kQvEnvironmentsPrefix = "[environments]\\";


CGameTrack::NavMapOptions ReadNavMapOptions() {
    CGameTrack::NavMapOptions options;
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* config = application ? application->GetConfig() : nullptr;
    const QV::CDataObject* ped = config ? static_cast<const QV::CDataObject&>(config->GetConfigTree()).FindPath("debugging.ped")
                                        : nullptr;
    options.showNavmap = DebugSwitch_Read(ped, "show_navmap");
    // The bounding mesh wins when both switches are on: both give 2, coloured_mesh alone 1,
    // neither 0.
    options.meshDisplayMode = DebugSwitch_Read(ped, "bounding_mesh") ? 2 : DebugSwitch_Read(ped, "coloured_mesh") ? 1 : 0;
    return options;
}

// Appends to out without clearing it. Each entry borrows the matrix inside its placement, so a
// spawn point must not be used after the placement is gone; Unload clears the map that holds them.
void GetSpawns(const AccessoryPlacementMap& placements, const char* type, std::vector<CGameTrack::SpawnPoint>& out) {
    for (const auto& [key, placement] : placements) {
        if (placement && placement->Enabled && strcasecmp(placement->TypeName.c_str(), type) == 0) {
            out.push_back({placement->Name, &placement->Placement});
        }
    }
}

int AddForLayout(const std::string& layoutName, const char* layout, const char* name, std::vector<std::string>& list) {
    // strcasecmp gives 0 for a match, so 0 means added. A null layout counts as "", which matches
    // a track whose layout name is still empty.
    const int compared = strcasecmp(layoutName.c_str(), layout ? layout : "");
    if (compared == 0) list.emplace_back(name ? name : "");
    return compared;
}

}  // namespace

CGameTrack* CGameTrack::GetCurrent() { return CurrentTrack(); }
void CGameTrack::SetCurrent(CGameTrack* track) {
    CurrentTrack() = track;
    IAccessoryTrack::SetCurrent(track);
}

CGameTrack::CGameTrack() {
    m_trackRoot = new QV::Lump("Track");
    // Without game parameters both flag-man models stay empty and the offset stays zero.
    if (const CGameParameters* parameters = GameParameters_Current()) {
        m_flagmanModels[0] = m_flagmanModels[1] = parameters->FlagMan_DefaultModel;
        m_flagmanOffset = parameters->FlagMan_DefaultOffset;
    }
    // The null key carries the defaults. GetSplashParameters dereferences begin() and needs this
    // entry, so that the map is never empty.
    m_splashParameters[nullptr] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_navMapOptions = ReadNavMapOptions();
    m_navMap = std::make_unique<CLevelNavMap>(m_navMapOptions.showNavmap, m_navMapOptions.meshDisplayMode);
}

CGameTrack::~CGameTrack() {
    // Only the current track withdraws itself; one that has already been replaced leaves its
    // successor published. This comes before Unload so that GetCurrent never returns a
    // half-dismantled track.
    if (CurrentTrack() == this) SetCurrent(nullptr);
    Unload();
    m_levelSetup.reset();
    m_accessorySet.reset();
    m_accessoryTypes.ReleaseAll();
}

void CGameTrack::DeleteRouteGraph() {
    if (!m_routeGraph) return;
    // The drivers find no graph from now on.
    if (AI_GetLevelRoutes() == m_routeGraph.get()) AI_SetLevelRoutes(nullptr);
    AINodeGraph_Destroy(m_routeGraph.get());
    m_routeGraph.reset();
}

// File names are appended to the folder with no separator, so it must end in a backslash:
// "[LEVELS]\town\" and "setup" give "[LEVELS]\town\setup".
void CGameTrack::SetLevelPath(const char* path) {
    const char* text = path ? path : "";
    m_folder = text;
    if (IGameApplication* application = IGameApplication::GetInstance()) {
        application->SessionLog((std::string("CGameTrack SetLevelPath ") + text).c_str(), true, false);
    }
}

std::string CGameTrack::GetSetupScriptPath() const {
    if (m_setupName.empty() || !Level_CheckDataName("Level set-up script", m_setupName)) return std::string();
    return m_folder + m_setupName;
}

void CGameTrack::CreateLevelSetup() {
    // The level's modules (its ".audio" one above all) reach the game audio as "audio".
    if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) {
        qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
        if (host) audio->GetScriptObject().Publish(static_cast<QV::CLua*>(host->GetScriptState()));
    }
    // The old manager is destroyed before its successor is made, so two never work on m_placements
    // together; without a maker the holder stays empty.
    m_levelSetup.reset();
    if (LevelSetupMaker maker = LevelSetup_GetMaker()) m_levelSetup = maker(m_placements);
    LoadPedFiles();
}

void CGameTrack::LoadPedFiles() {
    LoadTimingScope timing(kLoadTrackPedFiles);
    qvScript* script = qv_Scripting_Open((m_folder + "level").c_str());
    if (!script) return;
    // The entry is looked up after its section, then its lines are read until null. A missing
    // section or entry skips straight to the close, so an opened script is closed either way.
    if (qv_Scripting_FindSection(script, "PED_FILES") && qv_Scripting_FindEntry(script, GetRaceName().c_str())) {
        while (const char* line = qv_Scripting_ReadValueLine(script)) m_pedFiles.emplace_back(line);
    }
    qv_Scripting_Close(script);
}

// ---- Spawns --------------------------------------------------------------------------------------------

void CGameTrack::GetCopSpawns(std::vector<SpawnPoint>& out) const { GetSpawns(m_placements, kQvCopSpawnType, out); }

void CGameTrack::GetTrailerSpawns(std::vector<SpawnPoint>& out) const {
    // Trailers are not sent over the network: a network session has none.
    const IVehicleRace* race = Vehicles_GetRace();
    if (race && race->IsInNetworkSession()) return;
    GetSpawns(m_placements, kQvTrailerSpawnType, out);
}

// ---- Small operations -----------------------------------------------------------------------------------------

const qvM34* CGameTrack::GetCheckpointMatrix(int index) const {
    if (index < 0 || index >= static_cast<int>(m_checkpoints.size()) || !m_checkpoints[index]->BaseLump) {
        qv_Log("CGameTrack: no checkpoint %d (the level has %d)", index, static_cast<int>(m_checkpoints.size()));
        return nullptr;
    }
    // Points into the lump itself, so the caller must not keep it beyond the lump's life.
    return &m_checkpoints[index]->BaseLump->localMatrix;
}

void CGameTrack::SetSplashMaterial(const char* name, float p0, float p1, float p2, float p3) {
    const char* text = name ? name : "";
    const QV::Material* material = nullptr;
    // An empty name skips the lookup and leaves the key null, which replaces the defaults set by
    // the constructor.
    if (*text) {
        material = qv_Material_Find(text);
        if (!material) {
            qv_Log("Could not find splash material %s", text);
            return;
        }
    }
    m_splashParameters[material] = {p0, p1, p2, p3};
}

const CGameTrack::SplashParameters& CGameTrack::GetSplashParameters(const QV::Material* material) const {
    const auto found = m_splashParameters.find(material);
    // The fallback takes the first entry, counting on the null key sorting ahead of real material
    // addresses.
    return found != m_splashParameters.end() ? found->second : m_splashParameters.begin()->second;
}

const std::string& CGameTrack::GetFlagmanModel(int index) const { return m_flagmanModels[index == 1 ? 1 : 0]; }

void CGameTrack::SetFlagmanModel(int index, const std::string& model) {
    // The getter turns a bad index into model 0, but here it is ignored, so that it cannot
    // overwrite that model.
    if (index == 0 || index == 1) m_flagmanModels[static_cast<std::size_t>(index)] = model;
}

int CGameTrack::AddIntroForLayout(const char* layout, const char* intro) {
    return AddForLayout(m_layoutName, layout, intro, m_intros);
}

int CGameTrack::AddToSecondListForLayout(const char* layout, const char* name) {
    return AddForLayout(m_layoutName, layout, name, m_secondList);
}

void CGameTrack::AddCheckpoint(std::unique_ptr<CCheckpoint> checkpoint) {
    if (!checkpoint) return;
    // A checkpoint the list already owns would be deleted twice.
    QV_ASSERT_MSG(std::none_of(m_checkpoints.begin(), m_checkpoints.end(),
                               [&checkpoint](const std::unique_ptr<CCheckpoint>& held) { return held == checkpoint; }),
                  "a checkpoint is listed once");
    m_checkpoints.push_back(std::move(checkpoint));
}

void CGameTrack::ForgetInstance(const QV::Lump* instance) {
    if (!instance) return;
    // The checkpoints and the starting grid of an instance that goes must not outlive its lumps.
    std::erase_if(m_checkpoints, [instance](const std::unique_ptr<CCheckpoint>& checkpoint) {
        // A checkpoint without a base lump belongs to no instance and stays. The others keep their
        // order but their indices close up: with index 1 gone, the old index 2 becomes 1.
        return checkpoint->BaseLump && QV::Lump::IsDescendantOf(checkpoint->BaseLump, instance);
    });
    if (m_startingGridLump && QV::Lump::IsDescendantOf(m_startingGridLump, instance)) m_startingGridLump = nullptr;
}

int CGameTrack::SortCheckpoints() {
    if (m_checkpoints.empty()) return 0;
    // Numbers are read before the sort because the comparison uses them. Names "10", "2" and "5"
    // end at indices 2, 0 and 1 and keep their numbers, so a number is not an index. A name
    // without digits gives 0 and sorts ahead of positive numbers; equal numbers land in no fixed
    // order, since std::sort is not stable.
    for (const auto& checkpoint : m_checkpoints) checkpoint->Number = Checkpoint_NumberFromName(Checkpoint_GetName(*checkpoint));
    std::sort(m_checkpoints.begin(), m_checkpoints.end(),
              [](const std::unique_ptr<CCheckpoint>& a, const std::unique_ptr<CCheckpoint>& b) { return a->Number < b->Number; });
    return static_cast<int>(m_checkpoints.size());
}

// "[Environments]\City\Night\" gives "city.night.", and without the final backslash only "city.";
// the bare prefix gives an empty key and still true. On false, out is left untouched.
bool Environment_FolderToKey(const std::string& folder, std::string* out) {
    std::string lower = folder;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string prefix = kQvEnvironmentsPrefix;
    if (lower.compare(0, prefix.size(), prefix) != 0) return false;
    std::string key;
    std::size_t start = prefix.size();
    // Each "\"-terminated component becomes "component."; text after the last "\" is dropped.
    for (std::size_t end; (end = lower.find('\\', start)) != std::string::npos; start = end + 1) {
        key += lower.substr(start, end - start);
        key += '.';
    }
    if (out) *out = key;
    return true;
}

// ---- Frames and clean-up -----------------------------------------------------------------------------------

void CGameTrack::Update() {
    UpdateNavigationMap();
    qv_StaticVolumes_Update();
}

void CGameTrack::UpdateNavigationMap() {
    if (m_navMap) m_navMap->Update();
}

void CGameTrack::ClearRaceObjects() {
    // These entries hold bare lump pointers, so they are dropped before the race's accessories go.
    m_recoveryExclusions.clear();
    m_accessorySet.reset();
    // Every listed accessory type resets its behaviour and its template's breakables, the ped props' types
    // with the track's.
    qv_DynAccessoryTypes_ResetAll();
    m_checkpoints.clear();
    AccessoryCulling_Clear();
    // The map and its display go with the race's objects; the holder stays for the next load.
    if (m_navMap) m_navMap->Clear();
}

void CGameTrack::DeleteLumps() {
    // The instance root belongs to the dynamics: it must never go with the level.
    if (QV::Lump* pool = qv_DynPool_GetRoot(); pool && m_levelLump && QV::Lump::IsDescendantOf(pool, m_levelLump)) {
        pool->Detach();
    }
    // Deleting null does nothing and each pointer is cleared at once, so a partly loaded or
    // already unloaded track can pass through here again.
    delete m_levelLump;
    m_levelLump = nullptr;
    delete m_environmentLump;
    m_environmentLump = nullptr;
    delete m_trackRoot;
    m_trackRoot = nullptr;
    delete m_respawnLump;
    m_respawnLump = nullptr;
    // Borrowed from an accessory instance, so it is cleared and not deleted.
    m_startingGridLump = nullptr;
}

void CGameTrack::Unload() {
    // The messages' records name the volumes that the clear deletes.
    if (m_messages) m_messages->ClearVolumes();
    qv_StaticVolumes_Clear();
    // The manager unloads while the placements it was made over and the level's lumps still exist,
    // so this stays ahead of the clears below.
    if (m_levelSetup) m_levelSetup->UnloadLevel();
    m_levelSetup.reset();
    m_accessorySet.reset();
    m_placements.clear();
    m_checkpoints.clear();
    m_navMap.reset();
    DeleteRouteGraph();
    // The effects stop and go idle before the track their pooled lumps hang under goes (the lumps come
    // off it as it is destroyed, and the manager forgets it as its root).
    if (m_effectsRoot) qv_VFX_Reset();
    m_effectsRoot = false;
    // Comes after the checkpoints are cleared, since they hold bare pointers to lumps.
    DeleteLumps();
    if (IGameApplication* application = IGameApplication::GetInstance())
        if (CGraphics* graphics = application->GetGraphics()) graphics->ClearRecoveryPlaneBounds();
}
