#include "game/peds/CPedManager.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/DebugSwitch.h"
#include "game/pedtypes/PedTypeReport.h"

namespace {

constexpr const char* kCycleRouteFile = "cycleroute";


}  // namespace

CPedManager::CPedManager(void* bloodOwner, const std::string& levelFolder) : m_bloodOwner(bloodOwner) {
    // left out(game/peds): the manager's Lua class binding (no script object yet).
    RemoveAllConditions();
    Conditions_Init();
    // left out(dynamics): WaitForCulling installed as the pre-hook of the animated-accessory pass.
    // left out(game/peds): the substitution table of the "pedsubstitution" command-line option.
    LoadCycleRoute(levelFolder);
    m_pedRoot = new QV::Lump("Ped Root");
    m_danglingGuard = std::make_unique<CBodgeToRemoveLumpFromDanglingList>();
    // left out(game/peds): the sub-factories "BloodBomb", "BloodBomb1" to "BloodBomb4" and
    // "GibletAccessoryType", and the replay session types of the animation, the sounds and the props.
    ReadDebugSettings();
    // left out(game/peds): the session types "sTextureSwapAR", "sDamageAR", "sDamageAmountAR",
    // "sDamageAmInterpolOverAR" and "PedCullingSession".
    // left out(graphics/data): the two shared materials ("Ped_MaterialBody", "Ped_MaterialSkin").
}

CPedManager::~CPedManager() {
    WaitForCulling();
    m_danglingGuard.reset();
    // left out(game/peds): the six sub-factories removed, the lump pool, the substitution table, the
    // accessory types and the Lua modules of the ped types unloaded.
    m_debugTextShown = false;
    m_debugTextLine = 8;
    m_debugTextSecond = 0;
    delete m_pedRoot;
    m_pedRoot = nullptr;
    if (m_cycleRoute) AINodeGraph_Destroy(m_cycleRoute.get());
    Conditions_UnregisterConditionChanged();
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
    // left out(game/peds): one rider list per segment of the route.
    m_cycleRoute = std::move(graph);
}

void CPedManager::ReadDebugSettings() {
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* config = application ? application->GetConfig() : nullptr;
    const QV::CDataObject* ped =
        config ? static_cast<const QV::CDataObject&>(config->GetConfigTree()).FindPath("debugging.ped") : nullptr;
    m_debugEnabled = DebugSwitch_Read(ped, "debug_enabled");
    m_impEnabled = DebugSwitch_Read(ped, "imp_enabled");
    // The ped types' reports follow the debugging switch.
    PedType_SetReportEnabled(m_debugEnabled);
    // left out(game/debug): the ped tool interface switched on for the first player when "imp_enabled" is set.
}

void CPedManager::Setup(const std::string& pedScriptPath, QV::Lump* levelRoot) {
    // left out(game/peds): the global ped id counter reset (no ped is made yet).
    RemoveAllConditions();
    if (levelRoot && m_pedRoot) levelRoot->AttachChild(m_pedRoot);
    // left out(game/peds): the lump pool made at the first set-up for the first ancestor of levelRoot with
    // a world (its pooled pieces come with the peds).
    // left out(game/peds): the density spawning when peds are enabled, pedScriptPath opens as a text data
    // script and a navigation map exists, in the content context "<level>_Peds".
    (void)pedScriptPath;
    // left out(game/peds): the highlighter's target cleared.
}

void CPedManager::BeginStep() {
    // left out(game/peds): every ped's transform taken from its body lump and its settle handshake cleared.
    m_random.RecordSeed();
    // left out(game/peds): every impalement record updated.
}

void CPedManager::EndStep() {
    RefreshPedsAtStart();
    m_random.Reseed(0);
    // left out(game/peds): the random teleport while the race's switch is on.
}

void CPedManager::Step() {
    // left out(game/peds): the pending prop changes applied.
    // left out(graphics/render): the debug pick of a ped under the pointer with key 83.
    ExpireEvents();
    // left out(game/peds): the selected ped's model copied and the highlighter moved to its target.
}

void CPedManager::ExpireEvents() { PedEvents_Expire(m_events, qv_Time_GetGameTime()); }

void CPedManager::WaitForCulling() { m_cullingGroup.Wait(QV::TaskGroup::kWaitPlain); }

void CPedManager::RemoveAllPeds() {
    WaitForCulling();
    // left out(game/peds): the impaled peds released and every ped deleted, last to first.
    m_counter.Reset();
}

void CPedManager::SetMaxDistanceFont(float value) {
    if (value < 0.0f) return;
    m_maxDistanceFont = value;
    // left out(game/peds): the three distances copied into every live ped.
}

void CPedManager::SetMaxDistanceBehind(float value) {
    if (value < 0.0f) return;
    m_maxDistanceBehind = value;
}

void CPedManager::SetMaxDistanceShapeCheck(float value) {
    if (value < 0.0f) return;
    m_maxDistanceShapeCheck = value;
}
