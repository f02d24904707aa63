#include "engine/ui/qv_Zorv.h"

#include "engine/input/qv_ControlWrapper.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/time/qv_Time.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/ui/qv_ZorvGFXInterface.h"
#include "engine/ui/qv_ZorvFolderMacros.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/qv_ZorvFont.h"
#include "engine/ui/qv_ZorvMenu.h"
#include "engine/ui/qv_ZorvVocabularies.h"
#include "engine/ui/properties/qv_ZorvPropertyManager.h"
#include "engine/ui/qv_ZorvScriptEventTables.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The tooltip container's keys and the text it shows before any item gave one.
constexpr const char* kQvTooltipKey = "tooltip";
constexpr const char* kQvTooltipActiveKey = "active";
constexpr const char* kQvTooltipTagKey = "tag";
constexpr const char* kQvNoTooltip = "No tip";
// The prefix of the control actions' root numbers.
constexpr const char* kQvControlPrefix = "CONTROL_";
// The global scripts reach the game-wide container by.
constexpr const char* kQvPropertiesGlobal = "properties";
// The global scripts reach the menu image list by.
constexpr const char* kQvGraphicsGlobal = "graphics";

CZorvPropertyIndex ZorvKeyOf(const char* name) { return qv_CrcKey_Continue(name, 0); }

}  // namespace

CZorv::CZorv() : m_display(CZorvDisplayInfoService::Acquire()) {
    // left out(ui): the dialog stack.
    InitialiseStacks(1);
    qv_ZorvFont_Acquire();
    // left out(ui): the uses of the animation data store and the sound system.
    CZorvScriptEventTables::Acquire();
    CZorvGFXInterface::Create();
    m_root = std::make_unique<QV::CLua>();
    RegisterScriptClasses();
    m_menus = std::make_unique<QV::CLua>(m_root.get());
    m_root->GetScriptSource().setRoot(kContentRoot);
    m_menus->GetScriptSource().setRoot(kContentRoot);
}

void CZorv::RegisterScriptClasses() {
    for (std::size_t slot = 0; slot < kScriptClassSlots; ++slot) {
        const ScriptClassSlot& entry = kScriptClasses[slot];
        if (!entry.registerClass) continue;
        // Each class under the context's lock, released between classes.
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        (this->*entry.registerClass)(m_root->GetLuaState());
    }
    // left out(ui): the method id maps of the seven part classes animation data drives (the classes are
    // not built).
}

void CZorv::RegisterPropertyManager(lua_State* L) { qv_Lua_RegisterZorvProperties(L, &m_scriptProperties); }
void CZorv::RegisterGFXInterface(lua_State* L) { CZorvGFXInterface::RegisterClass(L); }

void CZorv::RegisterPartBase(lua_State* L) { CZorvMIPBase::Register(L); }

// The library's script classes in their registration order; a slot without a function waits for its class.
// left out(ui): every class but the image list's, the property container and the plain part (none of the
// others is built yet).
const CZorv::ScriptClassSlot CZorv::kScriptClasses[CZorv::kScriptClassSlots] = {
    {"QV_LuaBaseUI", nullptr},
    {"QV_ZorvInput", nullptr},
    {"__UISoundManager", nullptr},
    {"QV_CZorvGFXInterface", &CZorv::RegisterGFXInterface},
    {"QV_CZorvPropertyManager", &CZorv::RegisterPropertyManager},
    {"QV_ZorvMenuStack", nullptr},
    {"QV_ZorvMenu", nullptr},
    {"QV_ZorvMenuItem", nullptr},
    {"QV_LuaMIPBase", &CZorv::RegisterPartBase},
    {"QV_ZorvMIPText", nullptr},
    {"QV_ZorvMIPFrame", nullptr},
    {"QV_ZorvMIPGraphic", nullptr},
    {"QV_ZorvMIPTextGraphic", nullptr},
    {"QV_ZorvMIPScene", nullptr},
    {"QV_ZorvMIPAnimation", nullptr},
    {"QV_ZorvMIPDataManager", nullptr},
    {"QV_ZorvMIPAudio", nullptr},
    {"QV_ZorvMIPPositionReporter", nullptr},
    {"QV_ZorvMIPMenuContainer", nullptr},
    {"QV_ZorvMIPBar", nullptr},
    {"QV_ZorvMIPCircle", nullptr},
    {"QV_ZorvMIPPoly", nullptr},
    {"QV_ZorvMIPPolyShape", nullptr},
    {"QV_ZorvMIPLineEdit", nullptr},
    {"QV_ZorvMIPZorvAnimationPlayer", nullptr},
    {"QV_ZorvMIPZorvAnimationTweener", nullptr},
    {"QV_ZorvMIPCustomContainer", nullptr},
    {"QV_ZorvMIPTimer", nullptr},
    {"QV_ZorvMIPCountdown", nullptr},
    {"QV_ZorvMIPVideo", nullptr},
    {"QV_ZorvMIPStage", nullptr},
    {"QV_ZorvMIPStageLump", nullptr},
};

CZorv::~CZorv() {
    Shutdown();
    m_propertyListeners.clear();
    m_extraProperties = nullptr;
    // The tooltip container is a member: the game-wide container must not refer to it once it goes. The
    // containers scripts made go last, once no property can lead to them.
    m_properties.deleteAll();
    m_scriptProperties.clear();
    m_display = nullptr;
    CZorvDisplayInfoService::Release();
}

void CZorv::Initialise() {
    m_frameData = std::make_unique<CZorvFrameData>();
    // left out(ui): the "ui" command object and the "input" object (their classes are not built).
    qv_Zorv_DefineVocabularies(*this);
    // left out(ui): "sound", "dlg" and "animation_data" (their classes are not built).
    if (m_root) {
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        lua_State* L = m_root->GetLuaState();
        if (CZorvGFXInterface* graphics = CZorvGFXInterface::GetScriptObject())
            CZorvGFXInterface::Push(L, graphics);
        else
            lua_pushnil(L);
        lua_setglobal(L, kQvGraphicsGlobal);
    }
    if (m_root) {
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        lua_State* L = m_root->GetLuaState();
        qv_Lua_PushZorvProperties(L, &m_properties);
        lua_setglobal(L, kQvPropertiesGlobal);
    }
    m_properties.getProperty(ZorvKeyOf(kQvTooltipKey))->setContainer(&m_tooltipProperties);
    m_tooltipProperties.getProperty(ZorvKeyOf(kQvTooltipActiveKey))->setBool(false);
    m_tooltipProperties.getProperty(ZorvKeyOf(kQvTooltipTagKey))->setString(kQvNoTooltip);
    m_tooltipProperties.SetReadOnly(true);
    // One root number per control action, "CONTROL_<name>" = its index, up to the first unnamed action.
    qv_Control_EnsureCreated();
    for (int action = 0; action < qv_Control_GetActionCount(); ++action) {
        const char* name = qv_Control_GetActionName(action);
        if (!name || !*name) break;
        DefineScriptNumber((std::string(kQvControlPrefix) + name).c_str(), action);
    }
}

void CZorv::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    // Purge: every menu first, while the contexts their modules live in still exist.
    m_menuRegistry.deleteAll();
    qv_ZorvFont_Clear();
    // left out(ui): the pointer item, the animation data store and the sound system emptied; the
    // stacks and the dialog stack deleted; their service uses given back.
    qv_ZorvFont_Release();
    // left out(debugging): the mini console registration given back (none is taken yet).
    m_floatingParts.clear();
    m_screenTargets.clear();
    qv_ZorvLayouts_Clear();
    m_screenOrigins.clear();
    m_screenCount = 0;
    // The event rows' references belong to this state: released and forgotten before it goes.
    if (m_root) {
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        QV::CLuaStack stack(m_root->GetLuaState());
        CZorvScriptEventTables::ForgetState(stack);
    }
    CZorvScriptEventTables::Release();
    CZorvGFXInterface::Destroy();
    m_menus.reset();
    m_root.reset();
    m_frameData.reset();
}

void CZorv::DestroyAllMenus() {
    m_menuRegistry.deleteAll();
    // left out(ui): the menu stacks emptied and the layout data reset.
    if (m_menus) m_menus->resetEnvironment();
}

void CZorv::CollectGarbage() {
    if (m_menus) m_menus->collectGarbage();
    if (m_root) m_root->collectGarbage();
}

int CZorv::SetAssetFolders(const char* script) {
    // left out(graphics/render): the screen's pixel density given to the display record when it is known.
    RefreshLayout();
    RefreshFolderMacros(*m_display);
    if (!script || !m_menus) return 20;
    return m_menus->dofile(script);
}

void CZorv::DefineScriptEnum(const char* name, const CZorvScriptEnumEntry* entries) {
    if (!name || !entries || !m_root) return;
    std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
    lua_State* L = m_root->GetLuaState();
    lua_newtable(L);
    for (const CZorvScriptEnumEntry* entry = entries; entry->name; ++entry) {
        lua_pushinteger(L, entry->value);
        lua_setfield(L, -2, entry->name);
    }
    qv_LuaSetGlobalPath(L, name);
}

void CZorv::DefineScriptNumber(const char* path, std::int32_t value) {
    if (!path || !m_root) return;
    std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
    lua_State* L = m_root->GetLuaState();
    lua_pushinteger(L, value);
    qv_LuaSetGlobalPath(L, path);
}

void CZorv::SetAuthoredResolution(std::int32_t width, std::int32_t height) {
    m_display->SetAuthoredResolution(static_cast<float>(width), static_cast<float>(height));
}

void CZorv::InitialiseStacks(std::uint32_t n) {
    // left out(ui): the stacks themselves (the menu stacks are not built).
    m_stackCount = n == 0 ? 1 : n;
    m_focusStack = 0;
}

// ---- Screens ----------------------------------------------------------------------------------------

void CZorv::SetScreenOrigin(std::uint32_t screen, std::uint32_t x, std::uint32_t y) {
    if (screen >= m_screenCount) return;
    m_screenOrigins[screen] = {static_cast<float>(x), static_cast<float>(y)};
}

void CZorv::SetScreens(qvRenderTarget* const* targets, std::uint32_t count) {
    if (!targets || count == 0) return;
    m_screenCount = count;
    m_screenTargets.assign(targets, targets + count);
    m_screenOrigins.assign(count, {0.0f, 0.0f});
    qv_ZorvLayouts_Create(count);
    if (m_safeBorderSet) {
        qv_ZorvLayouts_Get(0)->SetSafeBorder(m_safeBorder[0], m_safeBorder[1], m_safeBorder[2], m_safeBorder[3]);
    }
}

void CZorv::SetFitHeight(bool on) {
    m_fitHeight = on;
    if (on) m_fitWidth = false;
}

void CZorv::SetFitWidth(bool on) {
    m_fitWidth = on;
    if (on) m_fitHeight = false;
}

qvRenderTarget* CZorv::GetScreenTarget(std::uint32_t screen) const {
    return screen < m_screenCount ? m_screenTargets[screen] : nullptr;
}

std::array<float, 2> CZorv::GetScreenOrigin(std::uint32_t screen) const {
    return screen < m_screenCount ? m_screenOrigins[screen] : std::array<float, 2>{0.0f, 0.0f};
}

void CZorv::SetSafeBorder(float left, float top, float right, float bottom) {
    m_safeBorder[0] = left;
    m_safeBorder[1] = top;
    m_safeBorder[2] = right;
    m_safeBorder[3] = bottom;
    m_safeBorderSet = true;
    if (CZorvScreenLayout* layout = qv_ZorvLayouts_Get(0)) layout->SetSafeBorder(left, top, right, bottom);
}

CZorvScreenRegion CZorv::GetScreenRegion(std::uint32_t screen, std::uint32_t region) {
    const CZorvScreenLayout* layout = qv_ZorvLayouts_Get(screen);
    if (!layout || region >= CZorvScreenLayout::kTransformCount) return {};
    const qvM23& transform = layout->GetTransform(region);
    return {{transform.m[0][0], transform.m[0][1], transform.m[1][0], transform.m[1][1], transform.m[2][0],
             transform.m[2][1]}};
}

CZorvViewport CZorv::GetScreenViewport(std::uint32_t) const {
    // left out(graphics/render): each screen's own render target's viewport; until render targets carry
    // one, every screen is the back buffer.
    CZorvViewport viewport;
    viewport.width = qv_Display_GetBackBufferWidth();
    viewport.height = qv_Display_GetBackBufferHeight();
    viewport.aspect = qv_Display_GetScreenMetrics().aspectRatio;
    return viewport;
}

bool CZorv::RefreshLayout() {
    CZorvScreenLayout* first = qv_ZorvLayouts_Get(0);
    if (!first || !first->NeedsRefresh(m_screenOrigins[0], GetScreenViewport(0))) return false;
    for (std::uint32_t screen = 0; screen < m_screenCount; ++screen) {
        if (CZorvScreenLayout* layout = qv_ZorvLayouts_Get(screen)) {
            layout->Refresh(m_screenOrigins[screen], GetScreenViewport(screen), m_fitWidth, m_fitHeight);
        }
    }
    return true;
}

// ---- Locale and platform ----------------------------------------------------------------------------

const char* CZorv::GetLocale() { return qv_Locale_GetLocaleText(); }

std::int32_t CZorv::GetLanguage() { return qv_Locale_GetLanguage(); }

std::int32_t CZorv::SetPlatformName(const char* name) { return qv_Zorv_SetPlatformName(name); }

const char* CZorv::GetPlatformName() { return qv_Zorv_GetPlatformName(); }

// ---- Input (the input object is not built) ----------------------------------------------------------

// left out(ui): the input object's fallback device, controller index and active controllers.
void CZorv::SetFallbackDevice(std::int32_t) {}
void CZorv::SetControllerIndex(std::int32_t) {}
void CZorv::ClearActiveControllers() {}
void CZorv::AddActiveController(std::int32_t) {}
std::int32_t CZorv::GetFallbackDevice() { return 0; }
// left out(ui): the pointer state and the pointer item of the input object.
bool CZorv::IsPointerActive() { return false; }
void CZorv::ShowPointer() {}
void CZorv::HidePointer() {}

// ---- Passes -------------------------------------------------------------------------------------------

bool CZorv::Update() {
    // Parts mark the images they draw from here on; the end of the draw unloads the rest when asked.
    CZorvGFXInterface::ClearUsedFlags();
    // left out(ui): the input pass (menu input is not built).
    return false;
}

void CZorv::PostUpdate() {
    if (RefreshLayout()) RefreshFolderMacros(*m_display);
    // left out(ui): the focus, selection and tooltip steps and the stacks' updates.
    DispatchPropertyChanges();
    // left out(ui): marked menus dropped from the stacks' lists before they are deleted.
    m_menuRegistry.deleteMarkedMenus(m_menus.get());
}

void CZorv::Draw() {
    // left out(graphics/render): the 2D drawing state saved and set for the pass; the stacks, the dialog
    // stack and the pointer drawn on their screens.
    DrawFloatingParts();
    // left out(ui): the 2D drawing state restored.
    CZorvGFXInterface::EndOfDraw();
}

void CZorv::DrawFloatingParts() {
    const CZorvScreenLayout* layout = qv_ZorvLayouts_Get(0);
    if (!layout || m_floatingParts.empty()) return;
    const CZorvViewport viewport = GetScreenViewport(0);
    const CZorvDrawTarget target{viewport.width, viewport.height};
    CZorvDrawState state;
    state.Initialise(layout);
    state.target = &target;
    state.screenTransform = layout->GetTransform(CZorvScreenLayout::kIsomorphic);
    state.colour = kFloatingPartTint;
    for (const auto& [key, part] : m_floatingParts) part->Render(state, false);
}

CZorvFrameInfo CZorv::MakeFrameInfo() const {
    CZorvFrameInfo info;
    info.elapsedMs = static_cast<std::uint32_t>(std::max<std::int32_t>(qv_Time_GetRealFrameDeltaMs(), 0));
    info.data = m_frameData.get();
    return info;
}

void CZorv::DispatchPropertyChanges() {
    int passes = 0;
    while (m_properties.anyChanged()) {
        if (passes++ == kMaxDispatchPasses) {
            qv_Log("property dispatch did not settle after %d passes", kMaxDispatchPasses);
            break;
        }
        // Game threads may remove properties while listeners run: the pass walks a snapshot, and what is
        // removed meanwhile stays alive until the pass has cleared its flags.
        m_properties.BeginDispatch();
        m_properties.latchChanged();
        if (m_propertyNotification) {
            // The properties to report are taken before any listener runs (listeners may make more).
            std::vector<CZorvProperty*> reported = m_properties.snapshot();
            reported.erase(std::remove_if(reported.begin(), reported.end(),
                                          [](const CZorvProperty* property) {
                                              return !(property->isNotifying() && property->isChanged());
                                          }),
                           reported.end());
            const std::vector<IPropertyChangeListener*> listeners = m_propertyListeners;
            for (CZorvProperty* property : reported)
                for (IPropertyChangeListener* listener : listeners) listener->OnPropertyChanged(property);
        }
        // left out(ui): the menus on the stacks told that the container changed.
        m_properties.clearNotified();
        m_properties.EndDispatch();
    }
    if (m_extraProperties && m_extraProperties->anyChanged()) {
        m_extraProperties->latchChanged();
        // left out(ui): the menus on the stacks told that the extra container changed.
        m_extraProperties->clearNotified();
    }
}

// ---- Stacks and focus (the menu stacks are not built) ---------------------------------------------------

// left out(ui): every operation below reaches the menu stacks, the dialog stack or the focus stack; until
// they exist there is no focus stack, so the queries answer false or null and the pushes and pops do
// nothing once the menu is found.
bool CZorv::IsFocusStackShowing() { return false; }
bool CZorv::HasFocusMenu() { return false; }
bool CZorv::IsDialogShowing() { return false; }
bool CZorv::IsPopInProgress() { return false; }

void CZorv::SetFocusStackIndex(std::uint32_t index) {
    if (index < m_stackCount) m_focusStack = index;
}

std::int32_t CZorv::GetFocusStackIndex() { return static_cast<std::int32_t>(m_focusStack); }

bool CZorv::IsMenuOnTop(const char* name) {
    // Without a running focus stack: on top only when there is no such menu.
    return FindMenu(name) == nullptr;
}

const char* CZorv::GetFocusMenuName() { return nullptr; }
const char* CZorv::GetLastFocusMenuName() { return nullptr; }

void CZorv::PushMenuOnStack(const char* name, std::uint32_t stack) {
    if (stack >= m_stackCount) return;
    FindMenu(name);
}

void CZorv::PushMenu(const char* name) { FindMenu(name); }

void CZorv::ShowDialog(const char* name) { FindMenu(name); }

void CZorv::PopAllMenuStacks() {}
void CZorv::PopAllDialogs() {}
void CZorv::PopAllMenusOfStack(std::uint32_t) {}
void CZorv::RefreshAllMenus() {}
void CZorv::PopAllMenus() {}
CZorvMenu* CZorv::PopMenu() { return nullptr; }

// ---- Menus and their modules -------------------------------------------------------------------------

IMenu* CZorv::FindMenu(const char* name) {
    if (!name) return nullptr;
    if (CZorvMenu* menu = m_menuRegistry.findMenu(name)) return menu;
    if (!m_menus || m_menus->require(name) != 0) return nullptr;
    return m_menuRegistry.findMenu(name);
}

IMenuSystem::LoadResult CZorv::LoadMenu(const char* name) {
    LoadResult result;
    if (!name || !m_menus) {
        result.status = 20;
        return result;
    }
    if (CZorvMenu* menu = m_menuRegistry.findMenu(name)) {
        result.menu = menu;
        return result;
    }
    result.status = m_menus->require(name);
    return result;
}

int CZorv::LoadPackage(const char* name) { return LoadMenu(name).status; }

CZorvMenu* CZorv::MarkMenuForDeletion(const char* name) {
    CZorvMenu* menu = m_menuRegistry.findMenu(name);
    if (menu) menu->MarkForDeletion();
    return menu;
}

void CZorv::RunPartHooks() {
    // left out(ui): the part-tree hook of every item of every menu (menu items are not built).
}

// ---- Script calls -------------------------------------------------------------------------------------

void CZorv::CallScriptFunction(const char* module, const char* function) {
    if (!m_menus) return;
    std::lock_guard<QV::CLuaLock> lock(*m_menus->GetLuaLock());
    QV::CLuaStack stack(m_menus->GetLuaState());
    if (module && function) stack.callModuleFunction(module, function);
    stack.clear();
}

void CZorv::CallScriptPath(const char* path) {
    if (!m_menus) return;
    std::lock_guard<QV::CLuaLock> lock(*m_menus->GetLuaLock());
    QV::CLuaStack stack(m_menus->GetLuaState());
    if (path) {
        const char* dot = std::strrchr(path, '.');
        if (dot) {
            const std::string module(path, dot);
            stack.callModuleFunction(module.c_str(), dot + 1);
        } else {
            stack.callGlobal(path);
        }
    }
    stack.clear();
}

// ---- Properties ---------------------------------------------------------------------------------------

void CZorv::AddPropertyChangeListener(IPropertyChangeListener* listener) {
    if (!listener) return;
    if (std::find(m_propertyListeners.begin(), m_propertyListeners.end(), listener) == m_propertyListeners.end())
        m_propertyListeners.push_back(listener);
}

void CZorv::RemovePropertyChangeListener(IPropertyChangeListener* listener) {
    m_propertyListeners.erase(std::remove(m_propertyListeners.begin(), m_propertyListeners.end(), listener),
                              m_propertyListeners.end());
}

void CZorv::EnablePropertyNotification(bool on) {
    if (!m_propertyNotification && on) m_properties.clearNotified();
    m_propertyNotification = on;
}

// ---- Switches -------------------------------------------------------------------------------------------

void CZorv::EnableEditMode() { m_display->SetEditMode(true); }
void CZorv::DisableEditMode() { m_display->SetEditMode(false); }
bool CZorv::IsEditMode() { return m_display->GetEditMode(); }

void CZorv::RequestImageUnload() { CZorvGFXInterface::RequestUnload(); }
// Every end of draw deletes the entries nothing refers to, so a purge has nothing more to ask for.
void CZorv::RequestImagePurge() {}
void CZorv::RequestImageReload() { CZorvGFXInterface::RequestReload(); }
void CZorv::SetImageAutoReload(bool on) { CZorvGFXInterface::SetAutoReload(on); }

// ---- Floating parts -------------------------------------------------------------------------------------

void CZorv::AddFloatingPart(std::int32_t key, CZorvMenuItemPart* part) {
    if (!part) return;
    const auto range = m_floatingParts.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == part) return;
    m_floatingParts.emplace_hint(range.second, key, part);
}

void CZorv::RemoveFloatingParts(std::int32_t key, std::vector<CZorvMenuItemPart*>& out) {
    const auto range = m_floatingParts.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    m_floatingParts.erase(range.first, range.second);
}

std::vector<CZorvMenuItemPart*> CZorv::GetFloatingParts() const {
    std::vector<CZorvMenuItemPart*> parts;
    for (const auto& entry : m_floatingParts) parts.push_back(entry.second);
    return parts;
}
