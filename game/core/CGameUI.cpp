#include "game/core/CGameUI.h"

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/ui/qv_ToolPortTest.h"
#include "engine/ui/qv_Zorv.h"
#include "engine/ui/qv_ZorvMenu.h"
#include "engine/ui/qv_ZorvPlatformEMU.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"

#include <lua.hpp>

#include <mutex>
#include <string>

namespace {

constexpr const char* kQvUiDebuggingKey = "debugging.ui_debugging.enabled";
constexpr const char* kQvUiGuidesKey = "debugging.ui_debugging.guides";
// The menu library's core starts with this many menu stacks.
constexpr std::uint32_t kQvMenuStacks = 1;
// Waiting for the menu jobs: run what is still queued here, then poll every millisecond.
constexpr std::uint32_t kQvWaitForMenuJobs = QV::TaskGroup::kWaitRunQueued | QV::TaskGroup::kWaitPoll;
constexpr int kQvLuaFailure = 20;

// One entry of an enumeration table: a number or text value under a name.
struct EnumEntry {
    const char* key;
    std::int32_t number;
    const char* text;  // a text value when not null
};
struct EnumTable {
    const char* global;
    const EnumEntry* entries;
    std::size_t count;
};

// The menus compare scores, car selection, powerups and replay cameras by these values. The "_ids" tables
// map the values, written as texts, back to their names.
constexpr EnumEntry kQvGameScoreIds[] = {
    {"wrecks", 1, nullptr}, {"kills", 2, nullptr}, {"laps", 3, nullptr}, {"checkpoints", 4, nullptr}, {"fox_time", 5, nullptr}};
constexpr EnumEntry kQvEmergencyExitDirection[] = {
    {"invalid", 0, nullptr}, {"network_lobby", 1, nullptr}, {"main_menu", 2, nullptr}};
constexpr EnumEntry kQvCarSelectionValues[] = {{"random", 0, nullptr}, {"chosen", 1, nullptr}, {"host_choice", 2, nullptr}};
constexpr EnumEntry kQvCarSelectionIds[] = {{"0", 0, "random"}, {"1", 0, "chosen"}, {"2", 0, "host_choice"}};
constexpr EnumEntry kQvPowerupValues[] = {{"off", 0, nullptr}, {"no_respawn", 1, nullptr}, {"respawn", 2, nullptr}};
constexpr EnumEntry kQvPowerupIds[] = {{"0", 0, "off"}, {"1", 0, "no_respawn"}, {"2", 0, "respawn"}};
constexpr EnumEntry kQvActionReplayCameras[] = {{"main_chase", 0, nullptr}, {"bumper", 2, nullptr},
                                                {"in_car", 3, nullptr},     {"panning", 5, nullptr},
                                                {"action_tracking", 6, nullptr}, {"placeable", 7, nullptr}};

constexpr EnumTable kQvEnumerationTables[] = {
    {"game_score_ids", kQvGameScoreIds, std::size(kQvGameScoreIds)},
    {"emergency_exit_direction", kQvEmergencyExitDirection, std::size(kQvEmergencyExitDirection)},
    {"car_selection_values", kQvCarSelectionValues, std::size(kQvCarSelectionValues)},
    {"car_selection_ids", kQvCarSelectionIds, std::size(kQvCarSelectionIds)},
    {"powerup_values", kQvPowerupValues, std::size(kQvPowerupValues)},
    {"powerup_ids", kQvPowerupIds, std::size(kQvPowerupIds)},
    {"action_replay_cameras", kQvActionReplayCameras, std::size(kQvActionReplayCameras)},
};

CZorvPropertyIndex InvalidUvColouredKey() {
    static const CZorvPropertyIndex key = qv_CrcKey_Continue(CGameUI::kInvalidUvColouredProperty, 0);
    return key;
}

// The session log's line for each menu pushed, so that a log shows the way a player went through the menus.
void LogMenuEntered(const char* name) {
    if (IGameApplication* application = IGameApplication::GetInstance())
        application->SessionLog((std::string("Menu entered: ") + (name ? name : "")).c_str(), true, false);
}

}  // namespace

CGameUI::CGameUI() = default;

// The custom part store goes after the menus, whose parts it holds; it is the application's (the HUD's
// parts sit above the menus' host), which deletes it between the menus and the host.
CGameUI::~CGameUI() { DeleteMenus(); }

void CGameUI::DeleteMenus() {
    if (m_wrapper) qv_ZorvMenu_SetEnteredHook(nullptr);
    if (m_platformEmu) {
        // Scripts lose the global before the object goes.
        qv_ZorvPlatformEMU_Register(m_core, nullptr);
        m_platformEmu.reset();
    }
    if (m_wrapper && qv_Properties_GetGlobal() == m_wrapper->GetProperties()) qv_Properties_SetGlobal(nullptr);
    m_lua = nullptr;
    m_core = nullptr;
    m_wrapper.reset();
}

void CGameUI::ReadDebugSettings(CConfig& config) {
    m_debugging = config.ReadBool(kQvUiDebuggingKey);
    m_guides = config.ReadBool(kQvUiGuidesKey);
    m_settingsRead = true;
}

void CGameUI::Start() {
    if (m_wrapper) return;
    auto core = std::make_unique<CZorv>();
    core->InitialiseStacks(kQvMenuStacks);
    m_started = true;
    core->SetGuide(m_guides);
    m_lua = core->GetMenuScriptContext();
    m_core = core.get();
    m_wrapper = std::make_unique<QV::CMenuSystemWrapper>();
    m_wrapper->Attach(core.release());
    m_platformEmu = std::make_unique<CZorvPlatformEMU>();
    m_platformEmu->Attach(m_core);
    qv_ZorvPlatformEMU_Register(m_core, m_platformEmu.get());
    // Scripts may make the tool port's test widget; the draw pass steps and draws those alive.
    if (m_lua) CToolPortTest::RegisterClass(*m_lua);
    // The network players mark their changes in the game-wide container from below the menus.
    qv_Properties_SetGlobal(m_wrapper->GetProperties());
    // The menus' one screen is the back buffer: without it they lay out and draw nothing.
    // left out(graphics/render): the game's render target given as that screen's target: the engine has
    // no render-target type for a screen to carry (qvRenderTarget is only declared), so the screen gets
    // none and draws to the back buffer.
    qvRenderTarget* const screens[QV::CMenuSystemWrapper::kGameScreenCount] = {nullptr};
    m_wrapper->SetScreens(screens);
    // No pad chosen yet.
    m_wrapper->SetFallbackDevice();
    qv_ZorvMenu_SetEnteredHook(&LogMenuEntered);
}

void CGameUI::Boot() {
    if (!m_wrapper) return;
    m_wrapper->Boot();
    if (CZorvProperty* property = GetProperty(InvalidUvColouredKey())) property->setS32(0);
    PublishEnumerationTables();
}

void CGameUI::PublishEnumerationTables() {
    if (!m_lua) return;
    std::lock_guard<QV::CLuaLock> lock(*m_lua->GetLuaLock());
    lua_State* L = m_lua->GetLuaState();
    for (const EnumTable& table : kQvEnumerationTables) {
        lua_createtable(L, 0, static_cast<int>(table.count));
        for (std::size_t i = 0; i < table.count; ++i) {
            const EnumEntry& entry = table.entries[i];
            if (entry.text)
                lua_pushstring(L, entry.text);
            else
                lua_pushinteger(L, entry.number);
            lua_setfield(L, -2, entry.key);
        }
        lua_setglobal(L, table.global);
    }
}

void CGameUI::Update(bool jobMode) {
    if (!m_wrapper) return;
    if (jobMode != m_wrapper->GetJobMode() && m_wrapper->GetJobMode()) WaitForUITasks();
    m_wrapper->SetJobMode(jobMode);
    m_wrapper->Update();
}

void CGameUI::PostUpdate() {
    if (m_wrapper) m_wrapper->PostUpdate();
}

void CGameUI::Draw() {
    if (!m_wrapper) return;
    m_wrapper->Draw();
    CToolPortTest::UpdateAndDrawAll();
}

void CGameUI::LoadingFramePasses() {
    if (!m_wrapper) return;
    // The jobs' pending counts are the task groups' own: waiting for both groups leaves none pending.
    if (m_wrapper->GetJobMode()) WaitForUITasks();
    m_wrapper->Update();
    m_wrapper->PostUpdate();
    m_wrapper->Draw();
}

void CGameUI::WaitForUITasks() {
    if (QV::TaskGroup* group = QV::CMenuSystemWrapper::GetUpdateTaskGroup()) group->Wait(kQvWaitForMenuJobs);
    if (QV::TaskGroup* group = QV::CMenuSystemWrapper::GetDrawTaskGroup()) group->Wait(kQvWaitForMenuJobs);
}

void CGameUI::SetSafeBorder(float horizontal, float vertical) {
    if (m_wrapper) m_wrapper->SetSafeBorder(horizontal * 0.5f, vertical * 0.5f, horizontal * 0.5f, vertical * 0.5f);
}

void CGameUI::ClearLuaGlobal(const char* name) {
    if (!m_lua || !name) return;
    std::lock_guard<QV::CLuaLock> lock(*m_lua->GetLuaLock());
    lua_State* L = m_lua->GetLuaState();
    lua_pushnil(L);
    lua_setglobal(L, name);
}

int CGameUI::LoadPackage(const char* name) { return m_wrapper ? m_wrapper->LoadPackage(name) : kQvLuaFailure; }

void CGameUI::SetEnableFlag(bool on) {
    if (!m_wrapper || !m_core) return;
    qvRWSpinLockWriteGuard guard(m_wrapper->GetLock());
    m_core->SetEnableFlag(on);
}

void CGameUI::SetDrawingEnabled(bool on) {
    if (!m_wrapper || !m_core) return;
    qvRWSpinLockWriteGuard guard(m_wrapper->GetLock());
    m_core->SetDrawingEnabled(on);
}

bool CGameUI::IsDrawingEnabled() const { return !m_core || m_core->IsDrawingEnabled(); }

void CGameUI::CallScriptFunction(const char* module, const char* function) {
    if (m_wrapper) m_wrapper->CallScriptFunction(module, function);
}

void CGameUI::PushMenu(const char* name) {
    if (m_wrapper) m_wrapper->PushMenu(name);
}

CZorvMenu* CGameUI::PopMenu() { return m_wrapper ? m_wrapper->PopMenu() : nullptr; }

void CGameUI::PopAllMenus() {
    if (m_wrapper) m_wrapper->PopAllMenus();
}

void CGameUI::PopAllMenuStacks() {
    m_stacksEmptied = true;
    if (m_wrapper) m_wrapper->PopAllMenuStacks();
}

void CGameUI::PopAllMenusOfStack(std::uint32_t stack) {
    if (m_wrapper) m_wrapper->PopAllMenusOfStack(stack);
}

void CGameUI::DeleteHudMenu() {
    if (m_wrapper) m_wrapper->DeleteHudMenu();
}

void CGameUI::ShowPointer() {
    if (m_wrapper) m_wrapper->ShowPointer();
}

void CGameUI::HidePointer() {
    if (m_wrapper) m_wrapper->HidePointer();
}

std::int32_t CGameUI::GetInputSourceType() { return m_wrapper ? m_wrapper->GetInputSourceType() : 0; }

void CGameUI::AddPropertyChangeListener(IPropertyChangeListener* listener) {
    if (m_wrapper) m_wrapper->AddPropertyChangeListener(listener);
}

void CGameUI::RemovePropertyChangeListener(IPropertyChangeListener* listener) {
    if (m_wrapper) m_wrapper->RemovePropertyChangeListener(listener);
}

CZorvProperties* CGameUI::GetProperties() { return m_wrapper ? m_wrapper->GetProperties() : nullptr; }

CZorvProperty* CGameUI::GetProperty(CZorvPropertyIndex key) {
    return m_wrapper ? m_wrapper->GetProperty(key) : nullptr;
}

CZorv* CGameUI::GetCore() const { return m_wrapper ? m_core : nullptr; }

std::uint8_t CGameUI::GetModeFlag() const {
    const CZorv* core = GetCore();
    return core ? core->GetModeFlag() : 0;
}

void CGameUI::SetModeFlag(std::uint8_t mode) {
    if (CZorv* core = GetCore()) core->SetModeFlag(mode);
}

int CGameUI::Require(const char* module) { return m_lua && module ? m_lua->require(module) : kQvLuaFailure; }

int CGameUI::RequireOptional(const char* module) {
    return m_lua && module ? m_lua->requireOptional(module) : kQvLuaFailure;
}

int CGameUI::DoFile(const char* file) { return m_lua && file ? m_lua->dofile(file) : kQvLuaFailure; }

void CGameUI::Unload(const char* module) {
    if (m_lua && module) m_lua->unloadModule(module);
}

int CGameUI::RequireAfresh(const char* module) {
    if (!m_lua || !module) return kQvLuaFailure;
    // Unloading a module that is not loaded changes nothing, and a module that returned no table still
    // counts as loaded for require: so it is always unloaded first.
    m_lua->unloadModule(module);
    return m_lua->require(module);
}

int CGameUI::ValidateEvents() { return DoFile(kValidateEventsFile); }

CGameUI* GameUI_Get() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetGameUI() : nullptr;
}

void GameUI_ClearLuaGlobal(const char* name) {
    if (CGameUI* ui = GameUI_Get()) ui->ClearLuaGlobal(name);
}

void GameUI_SetPropertyBool(const char* name, bool value) {
    CGameUI* ui = GameUI_Get();
    CZorvProperty* property = ui && name ? ui->GetProperty(qv_CrcKey_Continue(name, 0)) : nullptr;
    if (property) property->setBool(value);
}

void GameUI_SetDrawingEnabled(bool on) {
    if (CGameUI* ui = GameUI_Get()) ui->SetDrawingEnabled(on);
}

void GameUI_SetSafeBorder(float horizontal, float vertical) {
    if (CGameUI* ui = GameUI_Get()) ui->SetSafeBorder(horizontal, vertical);
}

std::int32_t GameUI_GetInputSourceType() {
    CGameUI* ui = GameUI_Get();
    return ui ? ui->GetInputSourceType() : 0;
}

GameUIPropertyListener::GameUIPropertyListener(Handler handler) : m_handler(std::move(handler)) {
    CGameUI* ui = GameUI_Get();
    if (!ui || !ui->GetWrapper()) return;
    ui->AddPropertyChangeListener(this);
    m_host = ui;
}

GameUIPropertyListener::~GameUIPropertyListener() {
    // A host that is no longer the application's may be gone: it is not touched.
    if (m_host && m_host == GameUI_Get()) m_host->RemovePropertyChangeListener(this);
}

void GameUIPropertyListener::OnPropertyChanged(CZorvProperty* property) {
    if (property && m_handler) m_handler(*property);
}
