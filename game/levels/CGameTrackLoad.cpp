// CGameTrack: loading the level's scene, its movies, zones and navigation map, and placing its accessories.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <string>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/graphics/data/movie/qv_Movie.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/ai/route/AILevelRoutes.h"
#include "game/core/content/CContent.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/data/CTriggerMessageRegistry.h"
#include "game/levels/data/LevelDataNames.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/levels/accessories/TrackAccessorySet.h"
#include "game/levels/video/CInGameVideoManager.h"
#include "game/graphics/CGraphics.h"

namespace {

// The texture profile the level's lumps load with.
constexpr const char* kQvLevelTextureProfile = "level";
// The collision parameter that names the level's root as the world's collision cache root.
constexpr int kQvLevelCollisionParameter = 7;
constexpr const char* kQvMoviesFolder = "[#MOVIES]\\";
// The level's AI route graph (the script reader adds ".TXT").
constexpr const char* kQvRoutesName = "routes";
// The movie open flags of level movies: by name, without sound.
constexpr std::uint32_t kQvLevelMovieOpen = QV::MovieDecoder::kMovieOpen_ByName | QV::MovieDecoder::kMovieOpen_NoSound;

void ForEachModelPart(QV::Lump* root, void (*visit)(QV::Lump* lump, QV::ModelPart& part, void* user), void* user) {
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        QV::Model* model = at->object ? at->object->GetModel() : nullptr;
        if (!model || !model->geometry) continue;
        for (QV::ModelPart& part : model->geometry->parts) visit(at, part, user);
    }
}

// The level's own parts: those whose substance has flag 2 are special, flag 1 ground.
void MarkParts(QV::Lump* root) {
    ForEachModelPart(
        root,
        [](QV::Lump*, QV::ModelPart& part, void*) {
            const int substance = part.material ? part.material->mSubstance : 0;
            if (substance == 0) return;
            const std::uint8_t flags = qv_Substance_GetFlags(substance);
            if (flags & kQvSubstanceSpecialFlag) part.flags |= kQvPartSpecial;
            if (flags & kQvSubstanceGroundFlag) part.flags |= kQvPartGround;
        },
        nullptr);
}

// Owner cleared, the level's group on every lump.
void MakeLevelHierarchy(QV::Lump* root) {
    root->owner = nullptr;
    QV::Lump::SetOwnerTypeRecursive(root, kQvGroupLevel);
}

// The face planes of every model that keeps its source faces (a model loaded for drawing only has none).
void PrepareFaces(QV::Lump* root) {
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        QV::Model* model = at->object ? at->object->GetModel() : nullptr;
        if (model && model->appData) qv_Model_ComputeFacePlanes(model);
    }
}

// A box in the lump's space as a world box: the eight corners' box, worked out per axis from the rows.
qvBox ToWorld(const qvBox& box, const qvM34& m) {
    qvBox out;
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    float outLo[3], outHi[3];
    for (int j = 0; j < 3; ++j) {
        outLo[j] = outHi[j] = m.m[3][j];
        for (int i = 0; i < 3; ++i) {
            const float a = m.m[i][j] * lo[i];
            const float b = m.m[i][j] * hi[i];
            outLo[j] += a < b ? a : b;
            outHi[j] += a < b ? b : a;
        }
    }
    out.min = {outLo[0], outLo[1], outLo[2]};
    out.max = {outHi[0], outHi[1], outHi[2]};
    return out;
}

bool UsesArchives() {
    IGameApplication* application = IGameApplication::GetInstance();
    const CContent* content = application ? application->GetContent() : nullptr;
    // The game uses its archives unless told otherwise.
    return content ? content->GetUseArchives() : true;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool CGameTrack::Load(const LevelSetupRequest& request, bool minimal) {
    ClearMovies();
    if (m_levelSetup) m_levelSetup->LoadLevel(*this, request, minimal);
    LoadNavigationMap();
    return m_levelLump != nullptr;
}

void CGameTrack::ClearMovies() {
    {
        qvServiceUseGuard<CInGameVideoManager> videos(CInGameVideoManager::Instance());
        if (videos) videos->Clear();
    }
    // The movie system lets go of the movies nobody holds any more. Only its refresh: the level loads on a
    // set-up job, and a whole graphics frame (the views' rendering) belongs to the main thread.
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Graphics::RenderDevice* device = use ? use->GetRenderDevice() : nullptr;
    qvGraphicsLockScope lock;
    qv_Movie_UpdateAll(device ? device->GetImmediateContext() : nullptr);
}

void CGameTrack::UpdateMovies() {
    qvServiceUseGuard<CInGameVideoManager> videos(CInGameVideoManager::Instance());
    if (!videos) return;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Graphics::RenderDevice* device = use ? use->GetRenderDevice() : nullptr;
    // The movies write their frame textures through the immediate context, which the render step shares.
    qvGraphicsLockScope lock;
    videos->Update(device ? device->GetImmediateContext() : nullptr);
}

void CGameTrack::Level_PlayMovie(const std::string& name) {
    if (name.empty() || !Level_CheckDataName("Level movie", name)) return;
    const std::string path = kQvMoviesFolder + name;
    QV::ContentFileInfo info;
    if (!qv_Content_FindEntry(path.c_str(), &info, nullptr)) return;
    std::shared_ptr<QV::MovieDecoder::IMovie> movie = qv_Movie_Load(kQvLevelMovieOpen, path);
    if (!movie) return;
    movie->Play(QV::MovieDecoder::kMoviePlay_Loop);
    qvServiceUseGuard<CInGameVideoManager> videos(CInGameVideoManager::Instance());
    if (videos) videos->Add(movie);
}

void CGameTrack::LoadNavigationMap() {
    m_navMapPath.clear();
    if (!m_navMap) m_navMap = std::make_unique<CLevelNavMap>(m_navMapOptions.showNavmap, m_navMapOptions.meshDisplayMode);
    if (!UsesArchives()) return;
    const std::string path = m_folder + "navmap.qvn";
    if (path.size() > kMaxNavMapPath) {
        // Cut short it would name another file.
        qv_Log("CGameTrack: navigation map path refused, %zu characters (at most %zu): %.64s...", path.size(),
               kMaxNavMapPath, path.c_str());
        return;
    }
    m_navMapPath = path;
    m_navMap->ReadFile(path.c_str());
}

void CGameTrack::LoadEnvironment() {
    delete m_environmentLump;
    m_environmentLump = nullptr;
    const QV::LumpContext context;
    QV::Lump* environment = QV::Lump::LoadFromFile((m_folder + "environment").c_str(), context);
    if (!environment) return;
    MakeLevelHierarchy(environment);
    MarkParts(environment);
    m_environmentLump = environment;
    if (m_trackRoot) m_trackRoot->AttachChild(environment);
}

bool CGameTrack::LoadLevelLump() {
    delete m_levelLump;
    m_levelLump = nullptr;
    delete m_respawnLump;
    m_respawnLump = nullptr;
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt(kQvLevelTextureProfile);
    const std::string path = m_folder + m_lumpName;
    QV::Lump* level = m_lumpName.empty() || !Level_IsConfinedDataName(m_lumpName) ? nullptr
                                                                                 : QV::Lump::LoadFromFile(path.c_str(), context);
    if (!level) {
        // Nothing goes under the root: the race goes on without a level, and the clean-up has nothing to undo.
        qv_Log("Could not load level lump %s", path.c_str());
        return false;
    }
    MakeLevelHierarchy(level);
    MarkParts(level);
    if (!(level->flags & QV::Lump::HAS_OCTREE)) {
        qv_Log("The level %s does not contain an octree.", path.c_str());
        level->BuildOctree();
    }
    m_levelLump = level;
    if (m_trackRoot) m_trackRoot->AttachChild(level);
    // The level is set up: effects fired without a parent hang under the track from now on, and the
    // effects run their frames.
    if (m_trackRoot) {
        qv_VFX_SetRoot(m_trackRoot);
        m_effectsRoot = true;
    }
    qv_World_SetCollisionParameter(kQvLevelCollisionParameter, qv_Physics_GetDefaultWorld(), reinterpret_cast<qvCollisionValue>(level));
    for (QV::Lump* at = level; at; at = at->NextInSubtree(level)) at->flags |= kQvLumpLevelMark;
    PrepareFaces(level);

    const QV::LumpContext respawnContext;
    if (QV::Lump* respawn = QV::Lump::LoadFromFile((m_folder + "respawn").c_str(), respawnContext)) {
        PrepareFaces(respawn);
        m_respawnLump = respawn;
    }
    if (m_respawnLump) m_respawnLump->BuildOctree();

    qvBox bounds{};
    if (QV::Lump::GetHierarchyBounds(m_respawnLump ? m_respawnLump : level, &bounds, nullptr) == 0) {
        m_playArea = (bounds.max.x - bounds.min.x) * (bounds.max.z - bounds.min.z);
    } else {
        m_playArea = 0.0f;
    }
    // The graphics keep a copy of these bounds: the big shadow map is captured over them.
    if (IGameApplication* application = IGameApplication::GetInstance())
        if (CGraphics* graphics = application->GetGraphics()) graphics->SetRecoveryPlaneBounds(bounds);
    CollectGroundBoxes();
    return true;
}

void CGameTrack::CollectGroundBoxes() {
    m_groundMin = {FLT_MAX, FLT_MAX, FLT_MAX};
    m_groundMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    m_groundBoxes.clear();
    CollectGroundBoxesOf(m_levelLump);
}

void CGameTrack::CollectGroundBoxesOf(QV::Lump* lump) {
    if (!lump) return;
    ForEachModelPart(
        lump,
        [](QV::Lump* lump, QV::ModelPart& part, void* user) {
            if (!(part.flags & kQvPartGround)) return;
            auto* track = static_cast<CGameTrack*>(user);
            qvM34 world;
            lump->GetWorldMatrix(&world);
            const qvBox box = ToWorld(part.box, world);
            track->m_groundBoxes.push_back(box);
            qvV3& lo = track->m_groundMin;
            qvV3& hi = track->m_groundMax;
            lo = {std::min(lo.x, box.min.x), std::min(lo.y, box.min.y), std::min(lo.z, box.min.z)};
            hi = {std::max(hi.x, box.max.x), std::max(hi.y, box.max.y), std::max(hi.z, box.max.z)};
        },
        this);
}

void CGameTrack::LoadRoutes() {
    DeleteRouteGraph();
    m_routeGraph = std::make_unique<AINodeGraph>();
    AINodeGraph_Init(m_routeGraph.get());
    // A missing or refused file leaves the graph empty (the reader logs a refusal): its queries find nothing.
    AINodeGraph_Load(m_routeGraph.get(), (m_folder + kQvRoutesName).c_str());
    AI_SetLevelRoutes(m_routeGraph.get());
}

void CGameTrack::SetUpRoutes() {
    if (!m_routeGraph) return;
    AINodeGraph* graph = m_routeGraph.get();
    AINodeGraph_SelectRace(graph, m_layoutName.c_str());
    // The lap runs from the starting grid along its forward axis.
    qvV3 gridPosition{};
    qvV3 gridAxis{};
    const bool grid = m_startingGridLump != nullptr;
    if (grid) {
        const qvM34& local = m_startingGridLump->localMatrix;
        gridPosition = {local.m[3][0], local.m[3][1], local.m[3][2]};
        gridAxis = {local.m[2][0], local.m[2][1], local.m[2][2]};
    }
    AINodeGraph_ComputeLapDistances(graph, grid ? &gridPosition : nullptr, grid ? &gridAxis : nullptr);
    AINodeGraph_BuildGroundProfiles(graph, m_levelLump);
    // Links under a covering ground surface (a tunnel, a bridge's underside) are kept off the race: the
    // cover's height is the one the ground query finds straight above the node.
    AINodeGraph_MarkExcluded(graph, [this](const qvV3& point, float* height) { return GetGroundHeight(point, height, nullptr); });
}

void CGameTrack::LoadZones() {
    const std::string folder = m_folder + "zones";
    qvFindData search{};
    // "[LEVELS]\..." folders are the content system's; others are searched as they stand.
    const bool contentOnly = !folder.empty() && folder[0] == '[';
    std::vector<std::string> files;
    if (qv_FindFirst(folder.c_str(), "*", &search, contentOnly) == 0) {
        while (const char* name = qv_FindNextFile(&search)) files.emplace_back(name);
        qv_FindClose(folder.c_str(), &search);
    }
    // Every machine creates the level's volumes in the same order.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    for (const std::string& file : files) {
        qv_StaticVolumes_Get();
        // A script with an error is the script host's to report; the others still run.
        qv_StaticVolumes_LoadFile((folder + "\\" + file).c_str());
    }
}

void CGameTrack::ReadCullingExclusions() {
    m_cullingExclusions.clear();
    qvScript* script = qv_Scripting_Open((m_folder + "CullingExclusionList.txt").c_str());
    if (!script) return;
    while (const char* line = qv_Scripting_ReadLine(script)) {
        std::string name = line;
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (!name.empty()) m_cullingExclusions.insert(name);
    }
    qv_Scripting_Close(script);
}

int CGameTrack::PlaceAccessories() {
    // With virtual texturing on, the level's prefetch data: a grid over the respawn (or level) bounds, the
    // level's models placed into it, then the placed accessories.
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* config = application ? application->GetConfig() : nullptr;
    QV::CVtManager* prefetch = config && config->GetVirtualTexturing() && m_levelLump ? qv_Vt_GetManager() : nullptr;
    if (prefetch) {
        qvBox bounds{};
        QV::Lump::GetHierarchyBounds(m_respawnLump ? m_respawnLump : m_levelLump, &bounds, nullptr);
        const float box[6] = {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z};
        prefetch->BeginPrefetch(box, m_folder);
        prefetch->AddPrefetchRoot(m_levelLump);
    }
    if (m_navMap) m_navMap->Load(m_levelLump, (m_folder + m_lumpName).c_str());
    m_accessorySet.reset();
    m_accessorySet = std::make_unique<TrackAccessorySet>(m_levelLump, m_accessoryTypes);
    m_accessorySet->CreatePlacedInstances(m_placements, *this);
    RegisterAccessoryLights();
    if (prefetch) {
        // left out(graphics/render): each placed breakable's replacement types handed to the prefetch with the
        // accessories folder (the prefetch builder takes placed hierarchies only, and has no entry for
        // accessory types that are not placed yet), so the pieces a breakable turns into are not prefetched.
        if (QV::Lump* placed = m_accessorySet->GetInstanceRoot()) prefetch->AddPrefetchHierarchy({placed});
        prefetch->EndPrefetch();
    }
    if (m_navMap) m_navMap->RegisterObstacles(m_accessorySet->GetInstanceRoot());
    if (m_messages) m_messages->BindStaticVolumes();
    SetUpRoutes();
    return SortCheckpoints();
}
