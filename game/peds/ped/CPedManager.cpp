#include "game/peds/ped/CPedManager.h"

#include "game/peds/ped/CImpaledPed.h"
#include "game/peds/blood/PedBloodDecals.h"
#include "game/peds/animation/PedCycleRoute.h"

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/content/model/qv_Model.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/DebugSwitch.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/levels/accessories/CGameTrackAccessoryTypes.h"
#include "game/levels/accessories/CGibletAccessoryType.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedProps.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/animation/PedAnimReplayRecords.h"
#include "game/peds/ped/PedDamageRecords.h"
#include "game/peds/ped/PedSpawnFile.h"
#include "game/peds/ped/PedTypeScripts.h"
#include "game/pedtypes/PedTypeRegistration.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr const char* kCycleRouteFile = "cycleroute";
constexpr const char* kSpawnFile = "pedfile.xml";
constexpr const char* kDefaultsModule = "peds.defaults";
constexpr const char* kGroupModules = "peds.groups.*";
constexpr const char* kHighlighterModel = "pup_deploy";
constexpr const char* kHighlighterLump = "ped_highlighter";
constexpr const char* kHighlighterTextureProfile = "acc";
constexpr const char* kCrossSectionFolder = "Data_core\\content\\";
constexpr const char* kCrossSectionMaterial = "PedsDamageCrossSection";
constexpr const char* kPedTextureProfile = "peds";  // the graphics profile entry of ped textures
// The balancing table that prices a ped's death.
constexpr const char* kPedKilledBalancing = "ped_killed";

// The manager whose culling jobs the animated-accessory pass waits for: the culling reads the bodies and
// lumps that pass moves. One manager lives at a time (the race's).
std::atomic<CPedManager*> g_cullingManager{nullptr};

void WaitForCullingBeforeAccessoryPass() {
    if (CPedManager* manager = g_cullingManager.load(std::memory_order_acquire)) manager->WaitForCulling();
}

}  // namespace

CPedManager::CPedManager(IPedBloodManager* bloodManager, const std::string& levelFolder)
    : m_bloodManager(bloodManager) {
    g_cullingManager.store(this, std::memory_order_release);
    CPedDynamicsInstance_InstallDeferredActivations(true, &WaitForCullingBeforeAccessoryPass);
    RemoveAllConditions();
    Conditions_Init();
    InstallRulesHooks();
    LoadSubstitutionOption();
    LoadCycleRoute(levelFolder);
    CPed::ResetSharedStamps();
    m_pedRoot = new QV::Lump("Ped Root");
    m_danglingGuard = std::make_unique<CBodgeToRemoveLumpFromDanglingList>();
    // The giblets' accessory type is made by name while the manager lives (it takes nothing from it).
    qvClassFactory::Register<CGibletAccessoryType, CPedManager*>(CGibletAccessoryType::kClassName, this);
    // The low-level animation's replay records (once per recorder set-up).
    PedAnimReplay_Register();
    CPed::RegisterSoundRecords();
    BloodBombs_Register(m_bloodManager);
    CPedProps::RegisterReplaySessionTypes();
    ReadDebugSettings();
    PedReplay_RegisterDamageTypes();
    CPed::RegisterCullingSessionType();
    LoadMaterials();
    // A kill is worth the balancing's "credits" of "ped_killed" to every type whose file says no other.
    if (const IVehicleRace* race = Vehicles_GetRace())
        m_defaults.CreditsForKill = race->GetBalancingField(kPedKilledBalancing, "credits");
}

QV::Material* CPedManager::LoadPedMaterial(const char* name) {
    QV::MaterialContext context;
    context.imageTag = Config_GetVramProfileInt(kPedTextureProfile);
    return qv_Material_Load(name, nullptr, 0, &context);
}

void CPedManager::LoadMaterials() {
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return;
    m_bodyMaterial = LoadPedMaterial(parameters->Ped_MaterialBody.c_str());
    m_skinMaterial = LoadPedMaterial(parameters->Ped_MaterialSkin.c_str());
}

void CPedManager::ReleaseMaterials() {
    if (m_bodyMaterial) qv_Material_Release(m_bodyMaterial);
    if (m_skinMaterial) qv_Material_Release(m_skinMaterial);
}

CPedManager::~CPedManager() {
    CPedDynamicsInstance_InstallDeferredActivations(false);
    CPedManager* self = this;
    g_cullingManager.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    RemoveRulesHooks();
    RemoveAllPeds();
    // The event store's and the chase's records go with them.
    qv_DynHistory_RemoveEventsOf(&m_events);
    qv_DynHistory_RemoveEventsOf(this);
    m_danglingGuard.reset();
    qvClassFactory::Unregister(CGibletAccessoryType::kClassName);
    BloodBombs_Unregister();
    if (m_lumpPoolMade) {
        if (qv_LumpPool_GetShared() == &m_lumpPool) qv_LumpPool_SetShared(nullptr);
        qv_LumpPool_Destroy(&m_lumpPool);
        m_lumpPoolMade = false;
    }
    m_substitution.reset();
    // The props of the peds went with them: their types may go now.
    m_pendingPropChanges.clear();
    for (auto& [name, type] : m_accessoryTypes)
        if (type) type->Release();
    m_accessoryTypes.clear();
    UnloadTypeModules();
    m_debugTextShown = false;
    m_debugTextLine = 8;
    m_debugTextSecond = 0;
    delete m_pedRoot;
    m_pedRoot = nullptr;
    delete m_highlighter;
    m_highlighter = nullptr;
    // No report may land in a definition that goes now.
    if (PedType_GetReportTarget()) PedType_SetReportTarget(nullptr);
    // The types give their body forms back; a body form still used by something else goes all the same.
    m_typeCache.reset();
    m_bodyForms.clear();
    if (m_crossSection) qv_Material_Release(m_crossSection);
    m_crossSection = nullptr;
    ReleaseMaterials();
    m_cycleRiders.reset();
    if (m_cycleRoute) AINodeGraph_Destroy(m_cycleRoute.get());
    Conditions_UnregisterConditionChanged();
}

void CPedManager::SetFocusPoint(const qvV3* point) {
    if (point == m_focusPoint) return;
    m_focusPoint = point;
    if (!point) return;
    for (const std::unique_ptr<CPed>& ped : m_peds) {
        if (CPedFreeze* freeze = ped->GetFreeze()) freeze->WakeIfNear();
    }
}

void CPedManager::LoadCycleRoute(const std::string& levelFolder) {
    if (levelFolder.empty()) return;
    auto graph = std::make_unique<AINodeGraph>();
    AINodeGraph_Init(graph.get());
    const std::string path = levelFolder + kCycleRouteFile;
    if (!AINodeGraph_Load(graph.get(), path.c_str())) {
        AINodeGraph_Destroy(graph.get());
        return;
    }
    m_cycleRoute = std::move(graph);
    // One rider list per segment of the route.
    m_cycleRiders = std::make_unique<CPedCycleRoute>(m_cycleRoute.get());
}

void CPedManager::LoadSubstitutionOption() {
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* config = application ? application->GetConfig() : nullptr;
    std::string script;
    if (config && config->GetOption("pedsubstitution", script)) LoadSubstitutionTable("[SCRIPTS]\\" + script);
}

void CPedManager::ReadDebugSettings() {
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* config = application ? application->GetConfig() : nullptr;
    // Peds that are down stay on, whatever the culling budget.
    std::string unused;
    m_keepDownPedsOn = config && config->GetOption("dont_cull_physicing_peds", unused);
    const QV::CDataObject* ped =
        config ? static_cast<const QV::CDataObject&>(config->GetConfigTree()).FindPath("debugging.ped") : nullptr;
    m_debugEnabled = DebugSwitch_Read(ped, "debug_enabled");
    m_impEnabled = DebugSwitch_Read(ped, "imp_enabled");
    // The ped types' reports follow the debugging switch.
    PedType_SetReportEnabled(m_debugEnabled);
    // With "imp_enabled" the race's every-time ped step makes the ped tool's script object for the level
    // (IsImpEnabled), which is the tool switched on for the race's player.
}

void CPedManager::Setup(const std::string& pedScriptPath, QV::Lump* levelRoot) {
    CPed::ResetUidCounter();
    RemoveAllConditions();
    // The recorder may have been set up (again) since the manager was made.
    CPed::RegisterSoundRecords();
    PedReplay_RegisterDamageTypes();
    // The marker hangs under the level first, so the ped root becomes the level's first child.
    if (levelRoot && m_highlighter && m_highlighter->parent != levelRoot) levelRoot->AttachChild(m_highlighter);
    if (levelRoot && m_pedRoot) levelRoot->AttachChild(m_pedRoot);
    if (!m_lumpPoolMade) {
        // The engine keeps one world, so the pool serves whatever level root the race gives.
        qv_LumpPool_Init(&m_lumpPool, nullptr);
        m_lumpPoolMade = true;
    }
    qv_LumpPool_SetShared(&m_lumpPool);
    // The race makes the crowd right after this (SpawnByDensity), with its navigation map and level.
    // left out(game/levels): the pass only when pedScriptPath, the level's ped script, opens: no description
    // says where a track's ped script name comes from (its level text names ped files only), so the race
    // passes none and the pass runs without that test.
    (void)pedScriptPath;
    SetHighlightTarget(false, nullptr);
}

void CPedManager::ReleasePooledLumps() {
    if (m_lumpPoolMade) qv_LumpPool_ReleaseDeferred(&m_lumpPool);
}

void CPedManager::ResumePeds() {
    for (const std::unique_ptr<CPed>& ped : m_peds) ped->ResumeAfterPause();
}

void CPedManager::RefreshPedLumps() {
    for (const std::unique_ptr<CPed>& ped : m_peds) {
        if (ped->IsAttachedToParent()) qv_SkinnedModel_RefreshTree(ped->GetLump());
    }
}

void CPedManager::BeginStep() {
    for (auto it = m_peds.rbegin(); it != m_peds.rend(); ++it) (*it)->BeginStep();
    m_random.RecordSeed();
    SlideImpaledPeds();
}

void CPedManager::EndStep() {
    RefreshPedsAtStart();
    m_random.Reseed(0);
    // RandomTeleport follows, from the race, while its rules ask for the peds' teleport step.
}

void CPedManager::Step() {
    ApplyPendingPropChanges();
    // left out(graphics/render): the debug pick of a ped under the pointer with key 83 (its only outcome is
    // the picked ped lump's highlight flag, which no description gives a bit and nothing reads).
    ExpireEvents();
    // left out(game/debug): the selected ped's model copied while the navigation debugging is on (the copy
    // would hang nowhere: nothing shows or reads it).
    if (m_highlighter && m_highlightTarget) {
        const qvM34& at = m_highlightTarget->worldMatrix;
        m_highlighter->localMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {at.m[3][0], at.m[3][1], at.m[3][2]}}};
        m_highlighter->MarkMatrixDirty();
    }
}

// The events' times are the steps' (mechanics time), so that the brains, which look at them in the steps,
// see the same events whatever the frame rate.
void CPedManager::ExpireEvents() { PedEvents_Expire(m_events, qv_Time_GetMechanicsSeconds()); }


void CPedManager::RemoveAllPeds() {
    WaitForCulling();
    m_pendingPropChanges.clear();
    ReleaseImpaledPeds();
    // Last to first; each leaves the list before it goes, so its shutdown finds nothing to forget.
    while (!m_peds.empty()) {
        std::unique_ptr<CPed> ped = std::move(m_peds.back());
        m_peds.pop_back();
        ped.reset();
    }
    m_selectedPedIndex = -1;
    m_flagman = nullptr;
    SetHighlightTarget(false, nullptr);
    m_counter.Reset();
}

// ---- Impaled peds --------------------------------------------------------------------------------------

CImpaledPed* CPedManager::GetImpaledPedRecord(CPed* ped) {
    QV_ASSERT_MSG(ped != nullptr, "an impaled-ped record belongs to a ped");
    if (CImpaledPed* record = FindImpaledPedRecord(ped)) return record;
    m_impaledPeds.push_back(std::make_unique<CImpaledPed>(ped));
    return m_impaledPeds.back().get();
}

CImpaledPed* CPedManager::FindImpaledPedRecord(const CPed* ped) const {
    for (const std::unique_ptr<CImpaledPed>& record : m_impaledPeds)
        if (record->GetPed() == ped) return record.get();
    return nullptr;
}

std::int32_t CPedManager::CountImpaledPeds(const CVehicle* vehicle) const {
    std::int32_t count = 0;
    for (const std::unique_ptr<CImpaledPed>& record : m_impaledPeds) count += record->GetVehicle() == vehicle;
    return count;
}

std::int32_t CPedManager::CountKilledPeds() const {
    std::int32_t count = 0;
    for (const std::unique_ptr<CPed>& ped : m_peds) count += ped && ped->IsKilledByLocalHuman();
    return count;
}

std::int32_t CPedManager::CountImpaledPedsOnPart(const CVehiclePart* part) const {
    std::int32_t count = 0;
    for (const std::unique_ptr<CImpaledPed>& record : m_impaledPeds) count += record->GetPart() == part;
    return count;
}

void CPedManager::RemoveImpaledPed(const CPed* ped) {
    for (auto it = m_impaledPeds.begin(); it != m_impaledPeds.end(); ++it) {
        if ((*it)->GetPed() != ped) continue;
        // Out of the list before it is deleted: its destructor may not find itself in it.
        std::unique_ptr<CImpaledPed> record = std::move(*it);
        m_impaledPeds.erase(it);
        return;
    }
}

void CPedManager::ReleaseImpaledPed(const CPed* ped) {
    // A record already on its way off (this is reached from inside its release) finishes on its own.
    CImpaledPed* record = FindImpaledPedRecord(ped);
    if (record && !record->IsReleased()) record->Release();
}

void CPedManager::ReleaseImpaledPeds() {
    while (!m_impaledPeds.empty()) {
        CImpaledPed* record = m_impaledPeds.back().get();
        if (record->IsReleased()) break;
        // The release removes the record; one whose ped has no manager is removed here.
        record->Release();
        if (!m_impaledPeds.empty() && m_impaledPeds.back().get() == record) m_impaledPeds.pop_back();
    }
}

void CPedManager::SlideImpaledPeds() {
    for (const std::unique_ptr<CImpaledPed>& record : m_impaledPeds) record->Slide();
}

CPed* CPedManager::GetToolPed() const {
    if (!m_toolPed) return nullptr;
    for (const auto& ped : m_peds)
        if (ped.get() == m_toolPed) return m_toolPed;
    return nullptr;
}

void CPedManager::SetMaxDistanceFont(float value) {
    if (value < 0.0f) return;
    m_maxDistanceFont = value;
    for (auto& ped : m_peds) ped->SetDistances(Distances());
}

void CPedManager::SetMaxDistanceBehind(float value) {
    if (value < 0.0f) return;
    m_maxDistanceBehind = value;
    for (auto& ped : m_peds) ped->SetDistances(Distances());
}

void CPedManager::SetMaxDistanceShapeCheck(float value) {
    if (value < 0.0f) return;
    m_maxDistanceShapeCheck = value;
    for (auto& ped : m_peds) ped->SetDistances(Distances());
}

// ---- Types and body forms ----------------------------------------------------------------------------------

CPedBodyForm* CPedManager::GetBodyForm(const CLuaPedTypeParameters& parameters) {
    const std::string& name = parameters.BodyformName;
    for (BodyFormEntry& entry : m_bodyForms) {
        if (strcasecmp(entry.name.c_str(), name.c_str()) != 0) continue;
        ++entry.uses;
        return entry.bodyForm.get();
    }
    // Made even when it cannot be loaded: the types that use it then fail their validation.
    BodyFormEntry entry;
    entry.bodyForm = std::make_unique<CPedBodyForm>(parameters, GetCrossSectionMaterial());
    entry.uses = 1;
    entry.name = name;
    m_bodyForms.push_back(std::move(entry));
    return m_bodyForms.back().bodyForm.get();
}

void CPedManager::ReleaseBodyForm(CPedBodyForm* bodyForm) {
    for (auto at = m_bodyForms.begin(); at != m_bodyForms.end(); ++at) {
        if (at->bodyForm.get() != bodyForm) continue;
        if (--at->uses <= 0) m_bodyForms.erase(at);
        return;
    }
}

int CPedManager::GetBodyFormUses(const CPedBodyForm* bodyForm) const {
    for (const BodyFormEntry& entry : m_bodyForms)
        if (entry.bodyForm.get() == bodyForm) return entry.uses;
    return 0;
}

// ---- Shared ped assets --------------------------------------------------------------------------------

namespace {
constexpr const char* kPropsFolder = "[#PEDS]\\props\\";
constexpr std::uint32_t kRecordedEntryFlag = 0x40000u;

// An accessory type loaded from the folder with the ped texture budget; null (nothing kept) on failure.
qvDynAccessoryType* LoadPedAccessory(const std::string& folder) {
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt(kPedTextureProfile);
    auto* type = new qvDynAccessoryType();
    if (type->LoadDescription(folder.c_str(), nullptr, false, context) != 0) {
        type->Release();
        return nullptr;
    }
    return type;
}
}  // namespace

qvDynAccessoryType* CPedManager::GetPedPropType(const std::string& name) {
    if (const auto found = m_accessoryTypes.find(name); found != m_accessoryTypes.end()) return found->second;
    const std::string path = kPropsFolder + name;
    // A prop name is a file name inside the props folder, never a way out of it.
    const bool safe = !name.empty() && name.find("..") == std::string::npos && name.find(':') == std::string::npos;
    qvDynAccessoryType* type = safe ? LoadPedAccessory(path) : nullptr;
    if (!type) {
        PedType_Report("Cannot load Ped Prop %s", path.c_str());
        m_accessoryTypes[name] = nullptr;
        return nullptr;
    }
    if (!type->customType) type->SetCustomType(kQvStandardAccessoryClass);
    type->CollapseTemplateRoot();
    if (type->templateLump) type->templateLump->flags &= ~static_cast<std::uint32_t>(QV::Lump::WORLD_ABSOLUTE);
    type->AddPoolFlags(kRecordedEntryFlag);
    m_accessoryTypes[name] = type;
    return type;
}

qvDynAccessoryType* CPedManager::GetPedAccessoryType(const std::string& path) {
    if (const auto found = m_accessoryTypes.find(path); found != m_accessoryTypes.end()) return found->second;
    qvDynAccessoryType* type = path.empty() ? nullptr : LoadPedAccessory(path);
    if (!type) {
        PedType_Report("Cannot load Ped Accessory %s", path.c_str());
        m_accessoryTypes[path] = nullptr;
        return nullptr;
    }
    for (QV::Lump* at = type->templateLump; at; at = at->NextInSubtree(type->templateLump))
        at->flags |= QV::Lump::WORLD_ABSOLUTE;
    type->AddPoolFlags(kRecordedEntryFlag);
    m_accessoryTypes[path] = type;
    return type;
}

void CPedManager::ResetPedNavigation() {
    for (auto ped = m_peds.rbegin(); ped != m_peds.rend(); ++ped) {
        if (INavigationData* navigation = (*ped)->GetNavigationData()) navigation->Reset();
    }
}

void CPedManager::QueuePropChange(PedAppData* record, std::uint64_t mask, QV::Lump* limb) {
    if (record) m_pendingPropChanges.push_back({record, mask, limb});
}

void CPedManager::ApplyPendingPropChanges() {
    std::vector<PendingPropChange> pending;
    pending.swap(m_pendingPropChanges);
    for (const PendingPropChange& change : pending) {
        if (!PedAppData_IsLive(change.record) || !change.record->ped) continue;
        CPedDynamicsInstance* dynamics = change.record->ped->GetDynamics();
        CPedProps* props = dynamics ? dynamics->GetPropsRecord() : nullptr;
        if (!props) continue;
        const auto& lost = dynamics->GetLostLimbs();
        // A limb given back or gone since it came off takes no props.
        if (change.limb && std::find(lost.begin(), lost.end(), change.limb) == lost.end()) continue;
        props->ChangeLump(change.mask, change.limb);
    }
}

QV::Material* CPedManager::GetCrossSectionMaterial() {
    if (m_crossSectionTried) return m_crossSection;
    m_crossSectionTried = true;
    if (m_defaults.DamageCrossSection.empty()) return nullptr;
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt(kPedTextureProfile);
    const std::string path = kCrossSectionFolder + m_defaults.DamageCrossSection;
    // A missing texture leaves the cut faces with their model's own material.
    qvImage* image = qv_Image_Load(path.c_str(), &context);
    if (!image) return nullptr;
    m_crossSection = qv_Material_CreateDefault(kCrossSectionMaterial, image);
    qv_Image_Release(image);  // the material holds its own
    return m_crossSection;
}

void CPedManager::LoadSpawnFiles(const std::string& levelFolder, QV::CLua& lua, bool networkRace,
                                 const std::vector<std::string>& pedFiles) {
    // A network race's peers would spawn other peds: the substitution is for single races only.
    if (networkRace) m_substitution.reset();
    if (!m_pedsEnabled && !networkRace) return;
    m_spawnSpecs.Clear();
    if (!pedFiles.empty()) {
        for (const std::string& file : pedFiles) LoadSpawnFile(levelFolder + file);
    } else if (!levelFolder.empty()) {
        LoadSpawnFile(levelFolder + kSpawnFile);
    }
    LoadTypeDefinitions(lua);
    LinkGroups();
}

void CPedManager::UnloadTypeModules() {
    if (!m_lua) return;
    // Their tables lead to the definitions, which go with the manager.
    m_lua->unloadModulesMatching("Peds.Groups.*");
    for (const std::string& pattern : m_modulePatterns) m_lua->unloadModulesMatching(pattern.c_str());
    m_lua->unloadModulesMatching(kDefaultsModule);
    m_lua->unloadModulesMatching("Peds.Includes.*");
    m_lua = nullptr;
}

void CPedManager::LoadTypeDefinitions(QV::CLua& lua) {
    UnloadTypeModules();
    m_lua = &lua;
    // The records below go: the module tables bound to them stop.
    m_scriptToken.Renew();
    // The group modules are loaded again below, and their tables were bound to these groups.
    m_groups.Clear();
    // The runtime types borrow their definitions: both go.
    for (auto& [name, type] : m_typeCache->types) delete type;
    m_typeCache->types.clear();
    PedTypeCache_ClearDefinitions(*m_typeCache);
    // The registration takes the state's lock for each class itself.
    RegisterPedTypeClasses(lua.GetLuaState(), *lua.GetLuaLock());
    {
        QV::CStack stack(lua);
        CPed::RegisterClass(stack.getState());
        PedTypes_RegisterScriptFunctions(stack.getState(), *this);
    }
    lua.require(kDefaultsModule);
    lua.require(kGroupModules);
    m_modulePatterns = PedTypes_ModulePatterns(PedTypes_ListTypeFolders());
    for (const std::string& pattern : m_modulePatterns) lua.require(pattern.c_str());
    // The last module's definition would otherwise collect every later report, and outlive it.
    PedType_SetReportTarget(nullptr);
}

void CPedManager::BuildHighlighter() {
    if (m_highlighter) return;
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt(kHighlighterTextureProfile);
    QV::Model* model = qv_Model_Load(kHighlighterModel, &context);
    if (!model) return;
    m_highlighter = new QV::Lump(kHighlighterLump);
    m_highlighter->SetObject(model);
    model->Release();  // the lump holds its own
    m_highlighter->flags |= QV::Lump::NO_RAY_CAST;
    m_highlighter->flags &= ~QV::Lump::ACTIVE;
}

void CPedManager::SetHighlightTarget(bool show, QV::Lump* target) {
    m_highlightTarget = show ? target : nullptr;
    if (!m_highlighter) return;
    if (m_highlightTarget) m_highlighter->flags |= QV::Lump::ACTIVE;
    else m_highlighter->flags &= ~QV::Lump::ACTIVE;
}

void CPedManager::LinkGroups() {
    m_groups.CommitPending();
    m_groups.LinkTypes(m_typeCache->definitions);
}

bool CPedManager::LoadSpawnFile(const std::string& path) {
    _PedofileXMLHandler handler(*this, path);
    if (XML2_Load(QV::XMLPath(path.c_str()), handler, false) != 0) {
        qv_Log("pedfile: cannot read '%s'", path.c_str());
        return false;
    }
    return !handler.Failed();
}

void CPedManager::AddSpawnSpec(const std::u16string& text) {
    CPedSpawnSpec spec;
    if (!text.empty()) {
        PedSpawnSpecScript script;
        script.Run(text, &spec);
    }
    m_spawnSpecs.Add(spec);
}

void CPedManager::ShowSpawnAreas(QV::Lump* parentLump) {
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* config = application ? application->GetConfig() : nullptr;
    const QV::CDataObject* ped =
        config ? static_cast<const QV::CDataObject&>(config->GetConfigTree()).FindPath("debugging.ped") : nullptr;
    if (DebugSwitch_Read(ped, "spawn_areas")) AddSpawnAreaMarkers(parentLump);
}

void CPedManager::AddSpawnAreaMarkers(QV::Lump* parentLump) {
    QV::Lump* root = m_spawnSpecs.GetDebugLump();
    QV::Material* material = m_spawnSpecs.GetDebugMaterial();
    if (!root) {
        root = new QV::Lump("CPedSpawnSpecs_Spawn");
        material = new QV::Material("CPedSpawnSpecs_Material");
        material->mFlags |= 0x100001u;
        material->SetEffect("Debug_Highlight");
        material->mDiffuseColour[0] = 1.0f;
        material->mDiffuseColour[1] = 0.0f;
        material->mDiffuseColour[2] = 1.0f;
        m_spawnSpecs.SetDebugDisplay(root, material);
    }
    while (QV::Lump* old = root->GetChild(0)) delete old;
    const float range = GetSpawnHeightMargin();
    for (const CPedSpawnSpec& spec : m_spawnSpecs.ShapeSpecs()) {
        QV::Lump* marker = nullptr;
        if (spec.Type == kPedSpawnPoint) {
            marker = QV::Lump::CreateDiamond("PED_SPAWN_SPEC_POINT", material, 1.0f, 1.0f, 1.0f);
            marker->SetPosition(spec.Location);
        } else if (spec.Type == kPedSpawnRadius && spec.Radius != 0.0f) {
            marker = QV::Lump::CreateCylinder("PED_SPAWN_SPEC_RADIUS", 10, spec.Radius, 2.0f * range + spec.Depth,
                                              material);
            marker->SetPosition({spec.Location.x, spec.Location.y + spec.Depth * 0.5f, spec.Location.z});
        } else if (spec.Type == kPedSpawnRectangle) {
            const qvV3& a = spec.Location_0;
            const qvV3& b = spec.Location_1;
            const qvBox box{{std::fmin(a.x, b.x), std::fmin(a.y, b.y) - (spec.Depth + range), std::fmin(a.z, b.z)},
                            {std::fmax(a.x, b.x), std::fmax(a.y, b.y) + range, std::fmax(a.z, b.z)}};
            marker = QV::Lump::CreateBox("PED_SPAWN_SPEC_RECTANGLE", box, 1, material);
        }
        if (marker) root->AttachChild(marker);
    }
    if (parentLump) parentLump->AttachChild(root);
}

PedDistances CPedManager::Distances() const {
    PedDistances distances;
    distances.font = m_maxDistanceFont;
    distances.behind = m_maxDistanceBehind;
    distances.shapeCheck = m_maxDistanceShapeCheck;
    return distances;
}

std::unique_ptr<CPed> CPedManager::RemovePed(CPed* ped) {
    if (!ped) return nullptr;
    // A culling pass still to be applied switches nothing of a ped that goes.
    if (!m_cullingWork.empty()) {
        m_cullingGroup.Wait(QV::TaskGroup::kWaitRunQueued);
        for (CullingEntry& entry : m_cullingWork)
            if (entry.ped == ped) entry.ped = nullptr;
    }
    for (std::size_t i = 0; i < m_peds.size(); ++i) {
        if (m_peds[i].get() != ped) continue;
        if (m_flagman == ped) m_flagman = nullptr;
        if (m_highlightTarget && m_highlightTarget == ped->GetLump()) SetHighlightTarget(false, nullptr);
        if (m_selectedPedIndex == static_cast<std::int32_t>(i)) m_selectedPedIndex = -1;
        else if (m_selectedPedIndex > static_cast<std::int32_t>(i)) --m_selectedPedIndex;
        std::unique_ptr<CPed> removed = std::move(m_peds[i]);
        m_peds.erase(m_peds.begin() + static_cast<std::ptrdiff_t>(i));
        return removed;
    }
    return nullptr;
}
