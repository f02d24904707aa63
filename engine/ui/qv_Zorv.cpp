/*
 * Runs the menu system: it owns the root and menu Lua contexts, the menu stacks, the dialog stack
 * and the anonymous menus, and carries every frame through them. Update routes input to the
 * stacks; PostUpdate then settles layout and focus, dispatches property changes, updates the
 * stacks and deletes marked menus; Draw renders the result. The constructor builds the contexts
 * and one stack, and Initialise publishes the script globals. Menus that scripts want gone during
 * a stack update are marked first and deleted once the walk has ended.
 */
#include "engine/ui/qv_Zorv.h"

#include "engine/input/qv_ControlWrapper.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/time/qv_Time.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "engine/ui/qv_ZorvFolderMacros.h"
#include "engine/ui/parts/qv_ZorvMIPAnimation.h"
#include "engine/ui/parts/qv_ZorvMIPAudio.h"
#include "engine/ui/parts/qv_ZorvMIPBar.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/parts/qv_ZorvMIPCustomContainer.h"
#include "engine/ui/parts/qv_ZorvMIPFrame.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/parts/qv_ZorvMIPLineEdit.h"
#include "engine/ui/qv_ZorvMIPPane.h"
#include "engine/ui/parts/qv_ZorvMIPPoly.h"
#include "engine/ui/parts/qv_ZorvMIPPosition.h"
#include "engine/ui/parts/qv_ZorvMIPScene.h"
#include "engine/ui/parts/qv_ZorvMIPStage.h"
#include "engine/ui/parts/qv_ZorvMIPStageLump.h"
#include "engine/ui/parts/qv_ZorvMIPText.h"
#include "engine/ui/parts/qv_ZorvMIPTextGraphic.h"
#include "engine/ui/parts/qv_ZorvMIPTimer.h"
#include "engine/ui/parts/qv_ZorvMIPVideo.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationPlayer.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationTweener.h"
#include "engine/ui/services/qv_ZorvFont.h"
#include "engine/ui/qv_ZorvCmd.h"
#include "engine/ui/services/qv_ZorvAnimationData.h"
#include "engine/ui/services/qv_ZorvSound.h"
#include "engine/ui/qv_ZorvInput.h"
#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_TouchPoints.h"
#include "platform/win32/qvWin_Cursor.h"
#include "engine/ui/qv_ZorvMenu.h"
#include "engine/ui/qv_ZorvMenuItem.h"
#include "engine/ui/qv_ZorvMenuStack.h"
#include "engine/ui/qv_ZorvScriptStack.h"
#include "engine/ui/qv_ZorvVocabularies.h"
#include "engine/ui/properties/qv_ZorvPropertyManager.h"
#include "engine/ui/qv_ZorvScriptEventTables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <strings.h>
#include <mutex>
#include <string>

namespace {

// The 2D settings of the menus' draw pass: the alternative address mode on both axes, the alternative filter.
constexpr std::int32_t kQvMenuAddressMode = 3;
constexpr std::int32_t kQvMenuFilterMode = 1;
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
constexpr const char* kQvCommandGlobal = "ui";
constexpr const char* kQvDialogGlobal = "dlg";
constexpr const char* kQvInputGlobal = "input";
constexpr const char* kQvAnimationDataGlobal = "animation_data";
constexpr const char* kQvSoundGlobal = "sound";
// The module every menu module shares its types with, reloaded before a menu's own.
constexpr const char* kQvTypesModule = "types";

// Properties are found by this hash of their name, so UpdateTooltip reaches the properties that
// Initialise made only because both build their keys here.
CZorvPropertyIndex ZorvKeyOf(const char* name) { return qv_CrcKey_Continue(name, 0); }

// Whether two threads belong to one Lua state (they share the registry).
bool SameLuaState(lua_State* a, lua_State* b) {
    if (!a || !b) return false;
    // Two coroutines of one state have different lua_State pointers but the same registry table,
    // so the table's address is compared. Both pushed values are popped again, which leaves the
    // two Lua stacks as they were.
    lua_pushvalue(a, LUA_REGISTRYINDEX);
    const void* registryA = lua_topointer(a, -1);
    lua_pop(a, 1);
    lua_pushvalue(b, LUA_REGISTRYINDEX);
    const void* registryB = lua_topointer(b, -1);
    lua_pop(b, 1);
    return registryA == registryB;
}

}  // namespace

// One menu stack exists from here on, so the focus and active pointers are set before Initialise
// runs. The services acquired here are given back in Shutdown, except the display record, which
// the destructor releases.
CZorv::CZorv() : m_display(CZorvDisplayInfoService::Acquire()) {
    m_dialogStack = std::make_unique<CZorvMenuStack>();
    m_dialogStack->SetListener(this);
    InitialiseStacks(1);
    qv_ZorvFont_Acquire();
    qv_ZorvAnimData_Acquire();
    qv_ZorvSound_Acquire();
    CZorvScriptEventTables::Acquire();
    CZorvGFXInterface::Create();
    // The root context comes first because the menu context is built from it; Shutdown drops them
    // in the opposite order.
    m_root = std::make_unique<QV::CLua>();
    RegisterScriptClasses();
    m_menus = std::make_unique<QV::CLua>(m_root.get());
    m_root->GetScriptSource().setRoot(kContentRoot);
    m_menus->GetScriptSource().setRoot(kContentRoot);
}

void CZorv::RegisterScriptClasses() {
    for (std::size_t slot = 0; slot < kScriptClassSlots; ++slot) {
        const ScriptClassSlot& entry = kScriptClasses[slot];
        // The language fills array slots that have no initialiser with null, so the table may hold
        // fewer classes than kScriptClassSlots. Calling through such a null member pointer would
        // be undefined.
        if (!entry.registerClass) continue;
        // Each class under the context's lock, released between classes.
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        (this->*entry.registerClass)(m_root->GetLuaState());
    }
    // The method id maps of the part classes animation data drives are built as their classes register.
}

// The registration receives the address of a member, which outlives the root context: Shutdown
// drops the context before the destructor clears this container list.
void CZorv::RegisterPropertyManager(lua_State* L) { qv_Lua_RegisterZorvProperties(L, &m_scriptProperties); }
void CZorv::RegisterGFXInterface(lua_State* L) { CZorvGFXInterface::RegisterClass(L); }

void CZorv::RegisterPartBase(lua_State* L) { CZorvMIPBase::Register(L); }
void CZorv::RegisterGraphic(lua_State* L) { CZorvMIPGraphic::Register(L); }
void CZorv::RegisterFrame(lua_State* L) { CZorvMIPFrame::Register(L); }
void CZorv::RegisterText(lua_State* L) { CZorvMIPText::Register(L); }
void CZorv::RegisterAnimation(lua_State* L) { CZorvMIPAnimation::Register(L); }
void CZorv::RegisterSoundManager(lua_State* L) { CZorvSoundInterface::RegisterClass(L); }
void CZorv::RegisterCustomContainer(lua_State* L) { CZorvMIPCustomContainer::Register(L); }
void CZorv::RegisterTextGraphic(lua_State* L) { CZorvMIPTextGraphic::Register(L); }
void CZorv::RegisterAnimationPlayer(lua_State* L) { CZorvMIPZorvAnimationPlayer::Register(L); }
void CZorv::RegisterCommandObject(lua_State* L) { CZorvCmd::RegisterClass(L); }
void CZorv::RegisterMenuStack(lua_State* L) { CZorvMenuStack::RegisterClass(L); }
void CZorv::RegisterMenu(lua_State* L) { CZorvMenu::RegisterClass(L); }
void CZorv::RegisterMenuItem(lua_State* L) { CZorvMenuItem::RegisterClass(L); }
void CZorv::RegisterInput(lua_State* L) { CZorvInput::RegisterClass(L); }
void CZorv::RegisterDataManager(lua_State* L) { CZorvMIPDataManager::RegisterClass(L); }
void CZorv::RegisterPositionReporter(lua_State* L) { CZorvMIPPosition::Register(L); }
void CZorv::RegisterPane(lua_State* L) { CZorvMIPPane::Register(L); }
void CZorv::RegisterAudio(lua_State* L) { CZorvMIPAudio::Register(L); }
void CZorv::RegisterVideo(lua_State* L) { CZorvMIPVideo::Register(L); }
void CZorv::RegisterLineEdit(lua_State* L) { CZorvMIPLineEdit::Register(L); }
void CZorv::RegisterAnimationTweener(lua_State* L) { CZorvMIPZorvAnimationTweener::Register(L); }
void CZorv::RegisterScene(lua_State* L) { CZorvMIPScene::Register(L); }
void CZorv::RegisterStage(lua_State* L) { CZorvMIPStage::Register(L); }
void CZorv::RegisterStageLump(lua_State* L) { CZorvMIPStageLump::Register(L); }
void CZorv::RegisterBar(lua_State* L) { CZorvMIPBar::Register(L); }
void CZorv::RegisterCircle(lua_State* L) { CZorvMIPCircle::Register(L); }
void CZorv::RegisterPoly(lua_State* L) { CZorvMIPPoly::Register(L); }
void CZorv::RegisterPolyShape(lua_State* L) { CZorvMIPPolyShape::Register(L); }
void CZorv::RegisterTimer(lua_State* L) { CZorvMIPTimer::Register(L); }
void CZorv::RegisterCountdown(lua_State* L) { CZorvMIPCountdown::Register(L); }

// The library's script classes in their registration order.
const CZorv::ScriptClassSlot CZorv::kScriptClasses[CZorv::kScriptClassSlots] = {
    {"QV_LuaBaseUI", &CZorv::RegisterCommandObject},
    {"QV_ZorvInput", &CZorv::RegisterInput},
    {"__UISoundManager", &CZorv::RegisterSoundManager},
    {"QV_CZorvGFXInterface", &CZorv::RegisterGFXInterface},
    {"QV_CZorvPropertyManager", &CZorv::RegisterPropertyManager},
    {"QV_ZorvMenuStack", &CZorv::RegisterMenuStack},
    {"QV_ZorvMenu", &CZorv::RegisterMenu},
    {"QV_ZorvMenuItem", &CZorv::RegisterMenuItem},
    {"QV_LuaMIPBase", &CZorv::RegisterPartBase},
    {"QV_ZorvMIPText", &CZorv::RegisterText},
    {"QV_ZorvMIPFrame", &CZorv::RegisterFrame},
    {"QV_ZorvMIPGraphic", &CZorv::RegisterGraphic},
    {"QV_ZorvMIPTextGraphic", &CZorv::RegisterTextGraphic},
    {"QV_ZorvMIPScene", &CZorv::RegisterScene},
    {"QV_ZorvMIPAnimation", &CZorv::RegisterAnimation},
    {"QV_ZorvMIPDataManager", &CZorv::RegisterDataManager},
    {"QV_ZorvMIPAudio", &CZorv::RegisterAudio},
    {"QV_ZorvMIPPositionReporter", &CZorv::RegisterPositionReporter},
    {"QV_ZorvMIPMenuContainer", &CZorv::RegisterPane},
    {"QV_ZorvMIPBar", &CZorv::RegisterBar},
    {"QV_ZorvMIPCircle", &CZorv::RegisterCircle},
    {"QV_ZorvMIPPoly", &CZorv::RegisterPoly},
    {"QV_ZorvMIPPolyShape", &CZorv::RegisterPolyShape},
    {"QV_ZorvMIPLineEdit", &CZorv::RegisterLineEdit},
    {"QV_ZorvMIPZorvAnimationPlayer", &CZorv::RegisterAnimationPlayer},
    {"QV_ZorvMIPZorvAnimationTweener", &CZorv::RegisterAnimationTweener},
    {"QV_ZorvMIPCustomContainer", &CZorv::RegisterCustomContainer},
    {"QV_ZorvMIPTimer", &CZorv::RegisterTimer},
    {"QV_ZorvMIPCountdown", &CZorv::RegisterCountdown},
    {"QV_ZorvMIPVideo", &CZorv::RegisterVideo},
    {"QV_ZorvMIPStage", &CZorv::RegisterStage},
    {"QV_ZorvMIPStageLump", &CZorv::RegisterStageLump},
};

CZorv::~CZorv() {
    // Runs first so that menus, contexts and scripts are gone before the property containers below
    // are emptied. If the game has already shut the system down, the call returns at once.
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

// Must follow the constructor, which makes the contexts and the dialog stack published here. Each
// block takes the root context's lock for one global and releases it before the next object is
// made, so the lock is not held across the whole set-up.
void CZorv::Initialise() {
    // Frame records and the stack and pointer draw states carry this object as a raw pointer, so
    // it has to outlive every pass that uses them.
    m_frameData = std::make_unique<CZorvFrameData>();
    m_cmd = std::make_unique<CZorvCmd>(this);
    if (m_root) {
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        lua_State* L = m_root->GetLuaState();
        QV::CLuaStack stack(L);
        // The script global refers to an object this class owns through m_cmd, so the object is
        // created before it is pushed.
        CZorvCmd::PushOrNil(stack, m_cmd.get());
        lua_setglobal(L, kQvCommandGlobal);
    }
    m_input = std::make_unique<CZorvInput>();
    if (m_root) {
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        lua_State* L = m_root->GetLuaState();
        QV::CLuaStack stack(L);
        CZorvInput::PushOrNil(stack, m_input.get());
        lua_setglobal(L, kQvInputGlobal);
    }
    qv_Zorv_DefineVocabularies(*this);
    if (m_root) {
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        lua_State* L = m_root->GetLuaState();
        QV::CLuaStack stack(L);
        CZorvMIPDataManager::PushOrNil(stack, qv_ZorvAnimData_GetScript());
        lua_setglobal(L, kQvAnimationDataGlobal);
    }
    if (m_root) {
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        lua_State* L = m_root->GetLuaState();
        QV::CLuaStack stack(L);
        CZorvSoundInterface::PushOrNil(stack, qv_ZorvSound_GetInterface());
        lua_setglobal(L, kQvSoundGlobal);
    }
    if (m_root) {
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        lua_State* L = m_root->GetLuaState();
        QV::CLuaStack stack(L);
        CZorvMenuStack::PushOrNil(stack, m_dialogStack.get());
        lua_setglobal(L, kQvDialogGlobal);
    }
    if (m_root) {
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        lua_State* L = m_root->GetLuaState();
        if (CZorvGFXInterface* graphics = CZorvGFXInterface::GetScriptObject())
            CZorvGFXInterface::Push(L, graphics);
        else
            lua_pushnil(L);
        // lua_setglobal takes one value off the stack, so the branch above pushes nil when there
        // is no object. Scripts then read nil and the stack stays balanced.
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
    // Both tooltip properties have been fetched and given their first values before the container
    // is marked read-only. UpdateTooltip later asks for the same two keys.
    m_tooltipProperties.SetReadOnly(true);
    // One root number per control action, "CONTROL_<name>" = its index, up to the first unnamed action.
    qv_Control_EnsureCreated();
    for (int action = 0; action < qv_Control_GetActionCount(); ++action) {
        const char* name = qv_Control_GetActionName(action);
        if (!name || !*name) break;
        // An action named JUMP at index 5 becomes CONTROL_JUMP with the value 5. The joined string
        // is a temporary that lives until the call returns, so its text must not be kept as a
        // pointer beyond that.
        DefineScriptNumber((std::string(kQvControlPrefix) + name).c_str(), action);
    }
}

void CZorv::Shutdown() {
    if (m_shutDown) return;
    // Set before anything is destroyed, so a pane that lets go of its menu during the teardown
    // takes the marking path in ReleasePaneMenu, and a second call does nothing.
    m_shutDown = true;
    // Purge: every menu first, while the contexts their modules live in still exist.
    DeleteAllMenus();
    // Anonymous menus a pane owned go with the menu system all the same.
    m_deletingMenus = true;
    std::vector<std::unique_ptr<CZorvMenu>> remaining;
    // The list is swapped into a local before its menus are destroyed. Code that runs from their
    // destructors then meets an empty member list instead of a vector that is halfway through
    // being cleared.
    remaining.swap(m_anonymousMenus);
    remaining.clear();
    std::vector<std::unique_ptr<CZorvMenu>> dying;
    dying.swap(m_dyingAnonymousMenus);
    dying.clear();
    qv_ZorvFont_Clear();
    // The input object goes with its pointer item while the contexts its scripts run in still exist.
    m_draggedItem = nullptr;
    m_input.reset();
    qv_ZorvAnimData_Clear();
    qv_ZorvAnimData_Release();
    qv_ZorvSound_UnloadAll();
    qv_ZorvSound_Release();
    m_stacks.clear();
    m_retiredStacks.clear();
    m_stackCount = 0;
    // The stacks these two pointed to were destroyed just above. With both null, the focus queries
    // answer false, null or -1.
    m_focusStackPtr = m_activeStack = nullptr;
    m_dialogStack.reset();
    qv_ZorvFont_Release();
    // left out(debugging): the mini console registration given back: nothing describes when the menu system
    // would take one, so there is never one to give back.
    m_floatingParts.clear();
    m_screenTargets.clear();
    qv_ZorvLayouts_Clear();
    m_screenOrigins.clear();
    // With no screens left, the range tests in DrawStack, DrawPointer and the origin and target
    // getters all turn back before they index the emptied vectors.
    m_screenCount = 0;
    // The event rows' references belong to this state: released and forgotten before it goes.
    if (m_root) {
        std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
        QV::CLuaStack stack(m_root->GetLuaState());
        CZorvScriptEventTables::ForgetState(stack);
    }
    CZorvScriptEventTables::Release();
    CZorvGFXInterface::Destroy();
    m_cmd.reset();
    // The menu context was built from the root context, so it has to go first.
    m_menus.reset();
    m_root.reset();
    m_frameData.reset();
}

// A lighter form of Purge: the pointer item, the loaded sounds and the fonts stay.
void CZorv::DestroyAllMenus() {
    DeleteAllMenus();
    qv_ZorvAnimData_Clear();
    if (m_menus) m_menus->resetEnvironment();
}

// Works in one of two ways. During UpdateStacks it marks the menus and empties the stacks, and
// UpdateStacks does the deleting at its end; at other times it deletes at once.
void CZorv::DeleteAllMenus() {
    if (m_updatingStacks) {
        // A script of a menu being updated asked for it: the menus are marked and the stacks emptied
        // now, and the menus deleted once no walk holds them.
        for (CZorvMenu* menu : m_menuRegistry.menus())
            if (menu) menu->MarkForDeletion();
        // Takes the unowned menus out of the list and leaves those a pane owns. From A, B and C
        // with B owned by a pane, A and C move to the dying list and B stays.
        for (auto& menu : m_anonymousMenus) {
            if (!menu->IsOwnedByPane()) m_dyingAnonymousMenus.push_back(std::move(menu));
        }
        // Moving a unique_ptr leaves null behind, so removing the nulls closes exactly the gaps
        // made by the loop above.
        m_anonymousMenus.erase(std::remove(m_anonymousMenus.begin(), m_anonymousMenus.end(), nullptr),
                               m_anonymousMenus.end());
        for (auto& stack : m_stacks) stack->Clear();
        if (m_dialogStack) m_dialogStack->Clear();
        return;
    }
    // The earlier value is put back at the end instead of a plain false, so a nested call made
    // while menus are being destroyed does not end the outer call's deletion state.
    const bool wasDeleting = m_deletingMenus;
    m_deletingMenus = true;
    // The registered menus go first because their panes may own anonymous ones. As such a pane
    // goes, ReleasePaneMenu marks its menu, and the later test for the mark depends on that having
    // happened.
    m_menuRegistry.deleteAll();
    // Anonymous menus nobody else owns go too; a pane that owns one lets go of it itself, and those whose
    // pane went with the others (marked as it let go) follow them.
    std::vector<std::unique_ptr<CZorvMenu>> kept;
    std::vector<std::unique_ptr<CZorvMenu>> anonymous;
    anonymous.swap(m_anonymousMenus);
    for (auto& menu : anonymous) {
        if (menu->IsOwnedByPane()) kept.push_back(std::move(menu));
    }
    // Entries moved into the kept list are null by now, so this destroys only the unowned menus.
    // Their panes may in turn mark menus in the kept list, which is why that list is examined
    // afterwards.
    for (auto& menu : anonymous) menu.reset();
    for (auto& menu : kept) {
        if (menu && menu->IsMarkedForDeletion()) menu.reset();
    }
    kept.erase(std::remove(kept.begin(), kept.end(), nullptr), kept.end());
    m_anonymousMenus = std::move(kept);
    m_deletingMenus = wasDeleting;
    for (auto& stack : m_stacks) stack->Clear();
    if (m_dialogStack) m_dialogStack->Clear();
}

void CZorv::Purge() {
    DeleteAllMenus();
    // The dragged item may have belonged to a menu that was just deleted, so DragItemUnderPointer
    // must not find the old pointer again.
    m_draggedItem = nullptr;
    if (m_input) m_input->DeletePointer();
    qv_ZorvAnimData_Clear();
    qv_ZorvSound_UnloadAll();
    qv_ZorvFont_Clear();
    if (m_menus) m_menus->resetEnvironment();
}

// Called for a menu that its pane no longer wants. Nothing is destroyed here, because the menu may
// still be in use by the walk that led to this call; UpdateStacks does the deleting.
void CZorv::ReleasePaneMenu(CZorvMenu* menu) {
    if (!menu) return;
    if (!m_deletingMenus && !m_shutDown) {
        for (auto it = m_anonymousMenus.begin(); it != m_anonymousMenus.end(); ++it) {
            if (it->get() != menu) continue;
            // Ownership moves to the dying list before the slot is erased, so the erase removes an
            // empty pointer and the menu lives on until the dying list is emptied.
            m_dyingAnonymousMenus.push_back(std::move(*it));
            m_anonymousMenus.erase(it);
            return;
        }
    }
    // A registered menu (or one met while menus are being deleted) goes the way of every marked menu.
    menu->MarkForDeletion();
}

void CZorv::AddAnonymousMenu(CZorvMenu* menu) {
    // Takes ownership of the raw pointer. A menu must be handed over once only, since a second
    // unique_ptr to it would delete it twice.
    if (menu) m_anonymousMenus.emplace_back(menu);
}

void CZorv::CollectGarbage() {
    if (m_menus) m_menus->collectGarbage();
    if (m_root) m_root->collectGarbage();
}

int CZorv::SetAssetFolders(const char* script) {
    // left out(graphics/render): the screen's pixel density given to the display record when it is known:
    // nothing in the engine measures one (the display settings' value would stay 0), so the record keeps its own.
    RefreshLayout();
    // The layout is refreshed before the folder macros because they are worked out from the
    // display record, and both are brought up to date before the script runs. This happens even
    // when the call then returns 20 for a missing script or context.
    RefreshFolderMacros(*m_display);
    if (!script || !m_menus) return 20;
    return m_menus->dofile(script);
}

// The entries must end with a row whose name is null, as that is what stops the loop. Rows A = 0
// and B = 1 under the name "mode" give scripts mode.A and mode.B.
void CZorv::DefineScriptEnum(const char* name, const CZorvScriptEnumEntry* entries) {
    if (!name || !entries || !m_root) return;
    std::lock_guard<QV::CLuaLock> lock(*m_root->GetLuaLock());
    lua_State* L = m_root->GetLuaState();
    lua_newtable(L);
    for (const CZorvScriptEnumEntry* entry = entries; entry->name; ++entry) {
        lua_pushinteger(L, entry->value);
        // The integer is on top and the table just below it, hence index -2. lua_setfield pops the
        // integer, so the table is back on top for the next row and for the final store.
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
    // Cleared first so that SetFocusStackIndex below starts from no focus. Otherwise SetFocusStack
    // would deactivate the old stack, which by then has been retired.
    m_focusStackPtr = m_activeStack = nullptr;
    for (auto& stack : m_stacks) {
        // Nothing reaches a retired stack's menus any more; the stack itself lives until the next
        // post-update.
        stack->Clear();
        // The stack is kept alive because the call may come from a script that this same stack is
        // running; destroying it here would pull it away from under its own method.
        m_retiredStacks.push_back(std::move(stack));
    }
    m_stacks.clear();
    // A request for 0 stacks gives 1, so stack 0 exists whenever the focus is set below.
    m_stackCount = n == 0 ? 1 : n;
    for (std::uint32_t i = 0; i < m_stackCount; ++i) m_stacks.push_back(std::make_unique<CZorvMenuStack>());
    SetFocusStackIndex(0);
    // Making both pointers equal keeps ResolveFocus from treating the new stack as a change of
    // focus and activating it again. An open dialog still takes over at the next post-update.
    m_activeStack = m_focusStackPtr;
}

CZorvMenuStack* CZorv::GetStack(std::uint32_t index) const {
    // Gives null for an index outside the present stacks.
    return index < m_stacks.size() ? m_stacks[index].get() : nullptr;
}

// ---- Screens ----------------------------------------------------------------------------------------

void CZorv::SetScreenOrigin(std::uint32_t screen, std::uint32_t x, std::uint32_t y) {
    // Origins can be set only after SetScreens, which fixes the count and puts every origin back
    // to (0, 0). A call for an unknown screen is dropped.
    if (screen >= m_screenCount) return;
    m_screenOrigins[screen] = {static_cast<float>(x), static_cast<float>(y)};
}

void CZorv::SetScreenOriginF(std::uint32_t screen, float x, float y) {
    if (screen >= m_screenCount) return;
    m_screenOrigins[screen] = {x, y};
}

void CZorv::SetScreens(qvRenderTarget* const* targets, std::uint32_t count) {
    // An empty list leaves the present screens, targets and layouts as they are.
    if (!targets || count == 0) return;
    m_screenCount = count;
    m_screenTargets.assign(targets, targets + count);
    m_screenOrigins.assign(count, {0.0f, 0.0f});
    qv_ZorvLayouts_Create(count);
    // The border may have been set before any layout existed, so the stored copy is given to
    // screen 0 again once the layouts are created. The other screens do not receive it.
    if (m_safeBorderSet) {
        qv_ZorvLayouts_Get(0)->SetSafeBorder(m_safeBorder[0], m_safeBorder[1], m_safeBorder[2], m_safeBorder[3]);
    }
}

// Fitting to height and fitting to width exclude each other: turning one on turns the other off.
// Turning one off does not bring the other back, so both may be off.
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
    // The values are stored even when there is no layout yet, and the flag tells SetScreens that
    // there is a border to apply.
    m_safeBorderSet = true;
    if (CZorvScreenLayout* layout = qv_ZorvLayouts_Get(0)) layout->SetSafeBorder(left, top, right, bottom);
}

CZorvScreenRegion CZorv::GetScreenRegion(std::uint32_t screen, std::uint32_t region) {
    const CZorvScreenLayout* layout = qv_ZorvLayouts_Get(screen);
    // An unknown screen or region gives a default region instead of an error. Otherwise the 3 by 2
    // matrix is flattened row by row, with the translation in the last two numbers.
    if (!layout || region >= CZorvScreenLayout::kTransformCount) return {};
    const qvM23& transform = layout->GetTransform(region);
    return {{transform.m[0][0], transform.m[0][1], transform.m[1][0], transform.m[1][1], transform.m[2][0],
             transform.m[2][1]}};
}

CZorvViewport CZorv::GetScreenViewport(std::uint32_t) const {
    // left out(graphics/render): each screen's own render target's viewport: the engine has no render-target
    // type for a screen to carry (the game hands its one screen none, and the menus draw into the back
    // buffer), so every screen's viewport is the back buffer's.
    CZorvViewport viewport;
    viewport.width = qv_Display_GetBackBufferWidth();
    viewport.height = qv_Display_GetBackBufferHeight();
    viewport.aspect = qv_Display_GetScreenMetrics().aspectRatio;
    return viewport;
}

bool CZorv::RefreshLayout() {
    CZorvScreenLayout* first = qv_ZorvLayouts_Get(0);
    // The null test has to come before the read of m_screenOrigins[0], since that vector is empty
    // until SetScreens has run. Screen 0 alone decides whether a refresh is due, but the refresh
    // then covers all the screens.
    if (!first || !first->NeedsRefresh(m_screenOrigins[0], GetScreenViewport(0))) return false;
    for (std::uint32_t screen = 0; screen < m_screenCount; ++screen) {
        if (CZorvScreenLayout* layout = qv_ZorvLayouts_Get(screen)) {
            layout->Refresh(m_screenOrigins[screen], GetScreenViewport(screen), m_fitWidth, m_fitHeight);
        }
    }
    // PostUpdate takes true as the sign to renew the folder macros and to carry out a requested
    // reload.
    return true;
}

// ---- Locale and platform ----------------------------------------------------------------------------

const char* CZorv::GetLocale() { return qv_Locale_GetLocaleText(); }

std::int32_t CZorv::GetLanguage() { return qv_Locale_GetLanguage(); }

std::int32_t CZorv::SetPlatformName(const char* name) { return qv_Zorv_SetPlatformName(name); }

const char* CZorv::GetPlatformName() { return qv_Zorv_GetPlatformName(); }

// ---- Input ------------------------------------------------------------------------------------------------

void CZorv::SetFallbackDevice(std::int32_t device) {
    if (m_input) m_input->SetFallbackDevice(device);
}
void CZorv::SetControllerIndex(std::int32_t index) {
    if (m_input) m_input->SetControllerIndex(index);
}
void CZorv::ClearActiveControllers() {
    if (m_input) m_input->ClearActiveControllers();
}
void CZorv::AddActiveController(std::int32_t slot) {
    if (m_input) m_input->AddActiveController(slot);
}
// Answers 0 while there is no input object, that is, before Initialise and after Shutdown.
std::int32_t CZorv::GetFallbackDevice() { return m_input ? m_input->GetFallbackDevice() : 0; }

bool CZorv::IsPointerActive() {
    // No input object and no active pointer both count as an inactive pointer.
    const CZorvPointerState* pointer = m_input ? m_input->GetActivePointer() : nullptr;
    return pointer && pointer->HasActivityOrHeld();
}

void CZorv::ShowPointer() {
    if (m_input && m_input->GetPointerItem()) m_input->GetPointerItem()->GetRoot()->SetVisible(true);
}

void CZorv::HidePointer() {
    if (m_input && m_input->GetPointerItem()) m_input->GetPointerItem()->GetRoot()->SetVisible(false);
}

bool CZorv::IsPointerInputAvailable() const { return m_input && m_input->IsPointerInputAvailable(); }

// ---- Passes -------------------------------------------------------------------------------------------

bool CZorv::Update() {
    // Parts mark the images they draw from here on; the end of the draw unloads the rest when asked.
    CZorvGFXInterface::ClearUsedFlags();
    // Turning input off skips the routing but not the clearing of the image flags above, because
    // drawing has a switch of its own and may go on.
    if (!m_inputEnabled || !m_input) return false;
    // The request lasts for one update whatever the input source is. Only with the mouse does it
    // force a refresh and send the empty mouse move.
    if (m_pointerRefresh) {
        if (GetInputSourceType() == kQvZorvInputSourceMouse) {
            m_input->GetMousePointer().forceRefresh = true;
            qvWin_SendZeroMouseMove();
        }
        m_pointerRefresh = false;
    }
    // A negative pointer screen means that none is set. It is tested before the cast because -1 as
    // an unsigned number would be a huge index.
    if (IsPointerInputAvailable() && m_pointerScreen >= 0 && static_cast<std::uint32_t>(m_pointerScreen) < m_screenCount &&
        m_menus) {
        CZorvScriptStack stack(*m_menus);
        CZorvFrameInfo frame = MakeFrameInfo();
        m_input->Update(stack.Get(), frame);
    }
    // Dragging lasts while at least one button stays down. RouteInput sets it after a click; this
    // line ends it on the first update that finds all three buttons up.
    if (CZorvPointerState* pointer = m_input->GetActivePointer())
        pointer->dragging = pointer->dragging && (pointer->leftDown || pointer->rightDown || pointer->middleDown);
    // Edit mode replaces the routing altogether, so no stack is offered the frame's input.
    // DragItemUnderPointer returns true on every path, so Update then reports the input as used.
    const bool result = m_display->GetEditMode() ? DragItemUnderPointer() : RouteInput();
    if (result && GetInputSourceType() == kQvZorvInputSourceController) qvWin_SendZeroMouseMove();
    return result;
}

bool CZorv::RouteInput() {
    // Runs before any input is offered, so the menus hear of a switch from mouse to keyboard, for
    // instance, before they get the key press that caused it.
    DetectInputSource();
    bool result = false;
    if (m_dialogStack && m_dialogStack->HasMenus()) {
        // A dialog takes every input of the frame, consumed or not.
        if (!m_dialogStack->OfferItemInput(m_input.get())) RouteDialogInput(m_dialogStack.get());
        result = true;
    } else {
        // Navigation is tried only if no item took the input, so one press cannot act on both.
        result = RouteItemInput() || RouteNavigationInput();
    }
    if (result) qv_Control_ConsumeFrameInput();
    // Passed on when the result is false as well, so that a true from an earlier frame does not
    // remain.
    qv_Control_SetInterfaceConsumed(result);
    HighlightItemUnderPointer();
    // Starts a drag after the click has been routed, so the menus handle the click itself before
    // the pointer counts as dragging.
    if (m_input->IsMouseClick() || m_input->IsMouseMClick() || m_input->IsMouseRClick()) {
        if (CZorvPointerState* pointer = m_input->GetActivePointer()) pointer->dragging = true;
    }
    return result;
}

bool CZorv::RouteItemInput() {
    // By index from the last, checked each time: a script may replace the stacks while they take input.
    for (std::size_t i = m_stacks.size(); i-- > 0;) {
        // If a handler cuts three stacks down to one after index 2 was asked, index 1 is skipped
        // here and index 0 is still asked.
        if (i >= m_stacks.size()) continue;
        // The first taker ends the walk. Draw goes through the stacks in rising order, so this
        // walk from the last one offers input first to what is drawn on top.
        if (m_stacks[i]->OfferItemInput(m_input.get())) return true;
    }
    return false;
}

// Two full passes, not one: every stack is offered navigation before any is offered pointer input.
// A navigation press that a lower stack accepts therefore comes before a pointer action on the
// upper one.
bool CZorv::RouteNavigationInput() {
    for (std::size_t i = m_stacks.size(); i-- > 0;) {
        if (i >= m_stacks.size()) continue;
        if (m_stacks[i]->OfferNavigationInput(m_input.get())) return true;
    }
    if (!IsPointerInputAvailable()) return false;
    for (std::size_t i = m_stacks.size(); i-- > 0;) {
        if (i >= m_stacks.size()) continue;
        if (m_stacks[i]->OfferPointerInput(m_input.get())) return true;
    }
    return false;
}

bool CZorv::RouteDialogInput(CZorvMenuStack* stack) {
    if (!stack) return false;
    // The pointer is offered only when navigation was not taken. A stack that captures input makes
    // the result true even when neither was used.
    bool consumed = stack->OfferNavigationInput(m_input.get());
    if (!consumed && IsPointerInputAvailable()) consumed = stack->OfferPointerInput(m_input.get());
    return consumed || stack->CapturesInput();
}

bool CZorv::DetectInputSource() {
    const CZorvPointerState* pointer = m_input->GetActivePointer();
    const bool busy = pointer && pointer->HasActivityOrHeld();
    // A frame without any activity keeps the present source. Without this return, an idle frame
    // would fall through to the controller default below.
    if (!busy && qv_Control_GetActiveSlots() == 0 && !qv_TouchInputEnabled) return false;
    // The controller is what remains when there is input but no sign of touch, mouse or keyboard.
    std::int32_t source = kQvZorvInputSourceController;
    if (m_input->IsTouchMode() || qv_TouchInputEnabled) {
        source = kQvZorvInputSourceTouch;
    } else {
        // A pointer resting over a stack counts as mouse use. A key press with the pointer over a
        // menu therefore gives the mouse; with the pointer off every menu and the mouse idle it
        // gives the keyboard.
        bool over = m_dialogStack && m_dialogStack->HasMenus() && m_dialogStack->IsPointerOver();
        for (const auto& stack : m_stacks) over = over || stack->IsPointerOver();
        bool mouseSeen = false;
        bool keyboardSeen = false;
        const qvInputState& devices = qv_Input_State();
        for (const QV::InputDeviceRecord& record : devices.records) {
            if (!(record.flags & kQvInputFlagActivity)) continue;
            mouseSeen = mouseSeen || record.kind == IDT_MOUSE;
            keyboardSeen = keyboardSeen || record.kind == IDT_KEYBOARD;
        }
        if (over || busy || mouseSeen) source = kQvZorvInputSourceMouse;
        else if (keyboardSeen) source = kQvZorvInputSourceKeyboard;
    }
    const std::int32_t previous = GetInputSourceType();
    if (source == previous) return false;
    // The stacks are told before the new source is stored, so a handler that asks for the current
    // source still gets the previous one. The input object's own notice follows the store.
    for (const auto& stack : m_stacks) stack->BroadcastInputSourceChange(previous, source);
    if (m_dialogStack) m_dialogStack->BroadcastInputSourceChange(previous, source);
    SetInputSourceType(source);
    if (m_menus) {
        CZorvScriptStack stack(*m_menus);
        m_input->NotifyInputSourceChange(stack.Get(), previous, source);
    }
    return true;
}

void CZorv::ClearDebugHighlights() {
    if (m_dialogStack) m_dialogStack->ClearItemDebugViews();
    for (const auto& stack : m_stacks) stack->ClearItemDebugViews();
}

void CZorv::HighlightItemUnderPointer() {
    if (!m_display->GetDebugHighlight()) return;
    CZorvMenuItem* item = nullptr;
    // While a dialog is open only its stack is searched, so items behind it are not highlighted.
    // Otherwise the stacks are searched from the last one down, and the first hit ends the search.
    if (m_dialogStack && m_dialogStack->HasMenus()) {
        item = m_dialogStack->FindItemAt(m_input.get());
    } else {
        for (std::size_t i = m_stacks.size(); !item && i-- > 0;) item = m_stacks[i]->FindItemAt(m_input.get());
    }
    // The old highlights are cleared before the test for an item, so moving the pointer off every
    // item leaves none lit.
    ClearDebugHighlights();
    if (!item) return;
    if (CZorvMenu* menu = item->GetMenu()) menu->ClearItemDebugViews();
    item->GetRoot()->SetDebug(true);
}

// In edit mode a click picks the item under the pointer and holding the left button moves it.
// Every path returns true, so the game does not act on the same input.
bool CZorv::DragItemUnderPointer() {
    CZorvPointerState* pointer = m_input->GetActivePointer();
    if (!pointer || !pointer->HasActivity()) return true;
    if (pointer->LeftRelease()) m_draggedItem = nullptr;
    // The picked item is kept while the button is held, even when the pointer runs ahead of it.
    // The searches below are for the case where nothing is held.
    CZorvMenuItem* item = m_draggedItem;
    if (!item && m_dialogStack) item = m_dialogStack->FindItemAt(m_input.get());
    for (std::size_t i = 0; !item && i < m_stacks.size(); ++i) item = m_stacks[i]->FindItemAt(m_input.get());
    ClearDebugHighlights();
    if (!item) return true;
    item->GetRoot()->SetDebug(true);
    if (pointer->LeftClick()) {
        m_dragStart[0] = pointer->x;
        m_dragStart[1] = pointer->y;
        m_draggedItem = item;
    }
    if (pointer->leftDown && (pointer->x != m_dragStart[0] || pointer->y != m_dragStart[1])) {
        // A position-locked part refuses the layout edit: it is highlighted, never moved.
        CZorvMIPBase* part = item->GetRoot();
        if (!part->IsPositionLocked()) {
            // The distance is measured from the last position handled, not from the click. A
            // pointer going from 100 to 110 to 115 moves the part by 10 and then by 5.
            const float dx = pointer->x - m_dragStart[0];
            const float dy = pointer->y - m_dragStart[1];
            // An axis that did not move is not written, so a purely sideways drag leaves the y
            // position as it was set.
            if (dx != 0.0f) part->SetPositionX(part->GetX() + dx, 0, 0);
            if (dy != 0.0f) part->SetPositionY(part->GetY() + dy, 0, 0);
        }
        m_dragStart[0] = pointer->x;
        m_dragStart[1] = pointer->y;
    }
    return true;
}

void CZorv::PostUpdate() {
    // Stacks replaced since the last call are destroyed here, before any stack is updated, when
    // none of their methods is still running within this pass.
    m_retiredStacks.clear();
    const bool changed = RefreshLayout();
    if (changed) RefreshFolderMacros(*m_display);
    // The active stack is settled before it is asked for a selection, so a dialog opened since the
    // last frame is the one that gets it.
    ResolveFocus();
    const std::int32_t source = m_display->GetInputSource();
    // Mouse and touch point at items directly, so the remaining sources, controller and keyboard,
    // are the ones that need an item selected in advance.
    if (source != kQvZorvInputSourceMouse && source != kQvZorvInputSourceTouch && m_focusStackPtr &&
        m_focusStackPtr->IsShowing() && m_activeStack && m_activeStack->IsActive() && m_activeStack->IsRunning()) {
        if (CZorvMenu* focus = m_activeStack->GetFocusMenu()) focus->EnsureSelectionForController();
    }
    // The tooltip values are written before the dispatch and the stack update, so both work with
    // this frame's text.
    UpdateTooltip();
    DispatchPropertyChanges();
    CZorvFrameInfo frame = MakeFrameInfo();
    UpdateStacks(frame);
    // A requested reload waits until the layout has changed. It comes after UpdateStacks so that
    // no stack is being walked while the modules are unloaded and run again.
    if (changed && m_reloadRequested) {
        m_reloadRequested = false;
        m_reloadMenu = nullptr;
        ReloadAllMenus();
    }
    ClearStackChanges(frame);
}

void CZorv::UpdateStacks(CZorvFrameInfo& frame) {
    // While this is set, DeleteAllMenus marks menus and does not destroy them, since one of their
    // scripts may be the caller.
    m_updatingStacks = true;
    if (m_dialogStack && m_dialogStack->IsShowing()) m_dialogStack->Update(frame);
    // By index, checked each time: a menu's script may replace the stacks while they update.
    for (std::size_t i = m_stacks.size(); i-- > 0;)
        if (i < m_stacks.size()) m_stacks[i]->Update(frame);
    // Marked menus leave every list before the registry deletes them.
    for (std::size_t i = m_stacks.size(); i-- > 0;) m_stacks[i]->RemoveMarkedMenus();
    if (m_dialogStack) m_dialogStack->RemoveMarkedMenus();
    m_menuRegistry.deleteMarkedMenus(m_menus.get());
    // Taken first: a pane in one of them may hand over its own menu, which then waits for the next frame.
    std::vector<std::unique_ptr<CZorvMenu>> dying;
    dying.swap(m_dyingAnonymousMenus);
    dying.clear();
    // Lowered only after the dying menus are gone, so a call to DeleteAllMenus that their
    // destruction sets off is still deferred.
    m_updatingStacks = false;
}

void CZorv::ClearStackChanges(const CZorvFrameInfo& frame) {
    // The frame record is passed to every stack's update by reference, so its flag can already be
    // set by something that happened there.
    bool changed = frame.changed;
    for (auto& stack : m_stacks) {
        changed = changed || stack->IsChanged();
        // Cleared for every stack, even when an earlier one has already settled the answer; a flag
        // left set would count as a new change in the next frame.
        stack->SetChanged(false);
    }
    if (m_dialogStack) {
        changed = changed || m_dialogStack->IsChanged();
        m_dialogStack->SetChanged(false);
    }
    // Nothing registers stack-change listeners; a change only ends the reload's report.
    if (changed) m_menuReloaded = false;
}

void CZorv::ResolveFocus() {
    // A dialog takes the active place without touching m_focusStackPtr. When the last dialog
    // closes, the target is the focus stack again, and the stack that was active before gets its
    // place back.
    CZorvMenuStack* target = m_dialogStack && m_dialogStack->HasMenus() ? m_dialogStack.get() : m_focusStackPtr;
    if (!target || target == m_activeStack) return;
    // The old stack is deactivated before the new one is activated, so the two are not active
    // together during the exchange.
    if (m_activeStack) m_activeStack->SetActive(false);
    m_activeStack = target;
    m_activeStack->SetActive(true);
}

// Changes the focus stack but not m_activeStack, which ResolveFocus brings into line at the next
// post-update. Null is accepted and leaves no stack in focus.
void CZorv::SetFocusStack(CZorvMenuStack* stack) {
    if (stack == m_focusStackPtr) return;
    if (m_focusStackPtr) m_focusStackPtr->SetActive(false);
    m_focusStackPtr = stack;
    if (!stack) return;
    stack->SetActive(true);
}

void CZorv::UpdateTooltip() {
    CZorvMenu* focus = m_focusStackPtr ? m_focusStackPtr->GetFocusMenu() : nullptr;
    if (focus && focus->AreTooltipsActive()) {
        m_tooltipProperties.getProperty(ZorvKeyOf(kQvTooltipActiveKey))->setBool(true);
        const char* text = m_display->GetTooltipText();
        // A display record without a text gives an empty string, so the property does not keep the
        // last item's text while tooltips are active.
        m_tooltipProperties.getProperty(ZorvKeyOf(kQvTooltipTagKey))->setString(text ? text : "");
    } else {
        // Only the flag changes here; the text keeps its last value, so scripts should look at the
        // flag before they show it.
        m_tooltipProperties.getProperty(ZorvKeyOf(kQvTooltipActiveKey))->setBool(false);
    }
}

void CZorv::Draw() {
    if (!m_drawingEnabled) return;
    // The menus draw with the alternative U and V address modes and the alternative filter; whatever the
    // calling thread had set (its target among them) comes back after the pass.
    qv2DThreadState& drawing = qv_2D_GetThreadState();
    // A full copy is taken by value, because the reference above goes on changing with the pass.
    const qv2DThreadState saved = drawing;
    drawing.addressModeU = kQvMenuAddressMode;
    drawing.addressModeV = kQvMenuAddressMode;
    drawing.filterMode = kQvMenuFilterMode;
    // The order sets what covers what: the stacks from first to last, then the dialogs, the
    // pointer and the floating parts. Input is offered in the opposite direction, from the last
    // stack down.
    for (std::size_t i = 0; i < m_stacks.size(); ++i)
        DrawStack(m_stacks[i].get(), static_cast<std::uint32_t>(m_stacks[i]->GetScreen()));
    if (m_dialogStack && m_dialogStack->IsShowing())
        DrawStack(m_dialogStack.get(), static_cast<std::uint32_t>(m_dialogStack->GetScreen()));
    DrawPointer();
    DrawFloatingParts();
    // These four fields are put back one by one; other fields of the thread's state keep whatever
    // the drawing left in them.
    drawing.target = saved.target;
    drawing.addressModeU = saved.addressModeU;
    drawing.addressModeV = saved.addressModeV;
    drawing.filterMode = saved.filterMode;
    // Closes the cycle that Update began by clearing the used flags. When drawing is off the
    // function returns before this, so no unload happens in such a frame.
    CZorvGFXInterface::EndOfDraw();
}

void CZorv::DrawStack(CZorvMenuStack* stack, std::uint32_t screen) {
    // A negative screen number arrives here as a very large unsigned one, so this single test
    // refuses it too.
    if (!stack || screen >= m_screenCount) return;
    const CZorvScreenLayout* layout = qv_ZorvLayouts_Get(screen);
    if (!layout) return;
    // left out(graphics/render): the screen's render target made the drawing target: screens carry none
    // (see GetScreenViewport), so the 2D drawing keeps the back buffer as its target.
    const CZorvViewport viewport = GetScreenViewport(screen);
    const CZorvDrawTarget target{viewport.width, viewport.height};
    CZorvDrawState state;
    state.Initialise(layout);
    // The draw state points to a local variable, so nothing may keep the state once the draw call
    // has returned.
    state.target = &target;
    state.targetWord = m_frameData.get();
    state.screenTransform = layout->GetTransform(CZorvScreenLayout::kIsomorphic);
    stack->Draw(state);
    stack->DrawDebugBounds();
}

void CZorv::DrawPointer() {
    // Without a pointer screen nothing is drawn; the test for a negative number comes before the
    // cast, as in Update.
    if (!m_input || m_pointerScreen < 0 || static_cast<std::uint32_t>(m_pointerScreen) >= m_screenCount) return;
    const CZorvScreenLayout* layout = qv_ZorvLayouts_Get(static_cast<std::uint32_t>(m_pointerScreen));
    if (!layout) return;
    // left out(graphics/render): the pointer screen's render target made the drawing target: screens
    // carry none (see GetScreenViewport), so the pointer draws into the back buffer.
    const CZorvViewport viewport = GetScreenViewport(static_cast<std::uint32_t>(m_pointerScreen));
    const CZorvDrawTarget target{viewport.width, viewport.height};
    CZorvDrawState state;
    state.Initialise(layout);
    state.target = &target;
    state.targetWord = m_frameData.get();
    state.screenTransform = layout->GetTransform(CZorvScreenLayout::kIsomorphic);
    m_input->DrawPointer(state);
}

void CZorv::DrawFloatingParts() {
    const CZorvScreenLayout* layout = qv_ZorvLayouts_Get(0);
    // Floating parts are drawn on screen 0 whichever screen their menu uses, and with a tint of
    // their own.
    if (!layout || m_floatingParts.empty()) return;
    const CZorvViewport viewport = GetScreenViewport(0);
    const CZorvDrawTarget target{viewport.width, viewport.height};
    CZorvDrawState state;
    state.Initialise(layout);
    state.target = &target;
    state.screenTransform = layout->GetTransform(CZorvScreenLayout::kIsomorphic);
    state.colour = kFloatingPartTint;
    // The map goes by rising key and, within one key, by insertion order. The last part under the
    // highest key is drawn over the others, and MoveFloatingPart relies on this.
    for (const auto& [key, part] : m_floatingParts) part->Render(state, false);
}

CZorvFrameInfo CZorv::MakeFrameInfo() const {
    CZorvFrameInfo info;
    // A negative delta is raised to 0 before the cast; -5 would otherwise become 4294967291
    // milliseconds.
    info.elapsedMs = static_cast<std::uint32_t>(std::max<std::int32_t>(qv_Time_GetRealFrameDeltaMs(), 0));
    info.data = m_frameData.get();
    return info;
}

// Repeats while properties keep changing, because a listener or a menu may set further properties
// in answer to a change. A round latches the changes, reports them to the listeners and then the
// stacks, and clears the marks.
void CZorv::DispatchPropertyChanges() {
    int passes = 0;
    while (m_properties.anyChanged()) {
        // The counter is compared before it is raised, so exactly kMaxDispatchPasses rounds run
        // before the loop gives up. This keeps two handlers that go on changing each other's
        // property from hanging the frame.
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
            // Keeps the properties that are both marked for notice and changed, so listeners are
            // not called for the rest of the container.
            reported.erase(std::remove_if(reported.begin(), reported.end(),
                                          [](const CZorvProperty* property) {
                                              return !(property->isNotifying() && property->isChanged());
                                          }),
                           reported.end());
            // Walking a copy lets a listener add or remove listeners without upsetting the loop.
            // One that is removed during the pass may still be called until it ends, so it has to
            // stay alive that long.
            const std::vector<IPropertyChangeListener*> listeners = m_propertyListeners;
            for (CZorvProperty* property : reported)
                for (IPropertyChangeListener* listener : listeners) listener->OnPropertyChanged(property);
        }
        // The stacks are told even when listener notification is off, since that switch covers
        // only the registered listeners.
        if (m_dialogStack && m_dialogStack->HasMenus()) m_dialogStack->NotifyPropertyChanges(&m_properties);
        for (auto& stack : m_stacks) stack->NotifyPropertyChanges(&m_properties);
        m_properties.clearNotified();
        m_properties.EndDispatch();
    }
    // The extra container gets a single pass and goes to the stacks alone. Anything its handlers
    // change in it afterwards waits for the next frame.
    if (m_extraProperties && m_extraProperties->anyChanged()) {
        m_extraProperties->latchChanged();
        if (m_dialogStack && m_dialogStack->HasMenus()) m_dialogStack->NotifyPropertyChanges(m_extraProperties);
        for (auto& stack : m_stacks) stack->NotifyPropertyChanges(m_extraProperties);
        m_extraProperties->clearNotified();
    }
}

// ---- Stacks and focus -------------------------------------------------------------------------------------

bool CZorv::IsFocusStackShowing() { return m_focusStackPtr && m_focusStackPtr->IsShowing(); }
bool CZorv::HasFocusMenu() { return m_focusStackPtr && m_focusStackPtr->GetFocusMenu(); }
bool CZorv::IsDialogShowing() { return m_dialogStack && m_dialogStack->HasMenus(); }

bool CZorv::IsPopInProgress() {
    if (m_dialogStack && m_dialogStack->IsPopping()) return true;
    // Only the dialog stack and stack 0 are asked. The test for an empty vector guards the index
    // after Shutdown has removed the stacks.
    return !m_stacks.empty() && m_stacks[0]->IsPopping();
}

void CZorv::SetFocusStackIndex(std::uint32_t index) {
    // An index out of range leaves the focus where it is.
    if (index < m_stackCount) SetFocusStack(m_stacks[index].get());
}

std::int32_t CZorv::GetFocusStackIndex() {
    for (std::size_t i = 0; i < m_stacks.size(); ++i)
        if (m_stacks[i].get() == m_focusStackPtr) return static_cast<std::int32_t>(i);
    // Reached when there is no focus stack or when it is not one of the numbered stacks.
    return -1;
}

// The lookup goes through FindMenu, so asking about a menu that is not loaded yet runs its module.
// When the focus stack is not running, the answer is true only if no such menu was found.
bool CZorv::IsMenuOnTop(const char* name) {
    IMenu* found = FindMenu(name);
    if (m_focusStackPtr && m_focusStackPtr->IsRunning())
        return found && static_cast<CZorvMenu*>(found) == m_focusStackPtr->GetFocusMenu();
    return found == nullptr;
}

const char* CZorv::GetFocusMenuName() {
    CZorvMenu* focus = m_focusStackPtr ? m_focusStackPtr->GetFocusMenu() : nullptr;
    return focus ? focus->GetName() : nullptr;
}

const char* CZorv::GetLastFocusMenuName() {
    // Reads the active stack, where GetFocusMenuName reads the focus stack. Once ResolveFocus has
    // seen an open dialog, this gives the dialog's name and the other gives the menu beneath it.
    CZorvMenu* focus = m_activeStack ? m_activeStack->GetFocusMenu() : nullptr;
    return focus ? focus->GetName() : nullptr;
}

void CZorv::PushMenuOnStack(const char* name, std::uint32_t stack) {
    IMenu* menu = FindMenu(name);
    // The menu is looked up before the index is tested, so its module may be loaded even when the
    // push does not take place.
    if (menu && stack < m_stackCount) m_stacks[stack]->Push(static_cast<CZorvMenu*>(menu));
}

void CZorv::PushMenu(const char* name) {
    IMenu* menu = FindMenu(name);
    if (menu && m_focusStackPtr) m_focusStackPtr->Push(static_cast<CZorvMenu*>(menu));
}

void CZorv::ShowDialog(const char* name) {
    auto* menu = static_cast<CZorvMenu*>(FindMenu(name));
    if (!menu || !m_menus) return;
    {
        CZorvScriptStack scope(*m_menus);
        // One value for the menu's handler: nil when the game passes none.
        scope.Get().return_nil();
        // The event is raised before the menu is on the dialog stack, so its handler can prepare
        // the dialog before it is pushed.
        menu->RaiseEvent(scope.Get(), CZorvMenu::kEventDialog);
        scope.Get().clear();
        scope.Get().clear();
    }
    m_dialogStack->Push(menu);
}

void CZorv::PopAllMenuStacks() {
    for (auto& stack : m_stacks) stack->PopAllReleasingFocus();
}

void CZorv::PopAllDialogs() {
    if (!m_dialogStack) return;
    m_dialogStack->SetRunning(true);
    m_dialogStack->PopAll();
}

void CZorv::PopAllMenusOfStack(std::uint32_t stack) {
    if (stack >= m_stackCount) return;
    m_stacks[stack]->SetRunning(true);
    m_stacks[stack]->PopAll();
}

void CZorv::RefreshAllMenus() {
    if (m_dialogStack) m_dialogStack->RefreshAll();
    for (auto& stack : m_stacks) stack->RefreshAll();
}

void CZorv::PopAllMenus() {
    // Acts on the focus stack only and, unlike the dialog and numbered forms, does not set the
    // stack running first.
    if (m_focusStackPtr) m_focusStackPtr->PopAll();
}

CZorvMenu* CZorv::PopMenu() { return m_focusStackPtr ? m_focusStackPtr->Pop() : nullptr; }

void CZorv::OnDialogStackChanged() {
    const bool showing = m_dialogStack && m_dialogStack->HasMenus();
    // Only a change between no dialogs and some dialogs is passed on. Opening the first hides the
    // items, opening a second does nothing, and closing both shows them again.
    if (showing == m_dialogShowing) return;
    m_dialogShowing = showing;
    for (CZorvMenu* menu : m_menuRegistry.menus())
        if (menu) menu->HideItemsOnDialog(showing);
}

// ---- Menus and their modules -------------------------------------------------------------------------

IMenu* CZorv::FindMenu(const char* name) {
    if (!name) return nullptr;
    if (CZorvMenu* menu = m_menuRegistry.findMenu(name)) return menu;
    // A menu's module bears the menu's name and is expected to register the menu as it runs, hence
    // the second lookup. The result is null if the load fails or if the module registered no menu
    // by that name.
    if (!m_menus || m_menus->require(name) != 0) return nullptr;
    return m_menuRegistry.findMenu(name);
}

// Reports how the load went and does not search again afterwards: the menu is filled in only when
// it was registered beforehand. After a fresh load the caller gets just the status.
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

// The menu is only marked, so the returned pointer stays usable until the registry deletes marked
// menus at the end of a stack update. An unknown name gives null.
CZorvMenu* CZorv::MarkMenuForDeletion(const char* name) {
    CZorvMenu* menu = m_menuRegistry.findMenu(name);
    if (menu) menu->MarkForDeletion();
    return menu;
}

// Lists the dialogs first, then the stacks from the last down, then the registered menus that are
// on no stack. A menu that is both registered and on a stack appears once, in its stack's place.
std::vector<CZorvMenu*> CZorv::MenusOnStacks() const {
    std::vector<CZorvMenu*> menus;
    std::set<const CZorvMenu*> seen;
    const auto add = [&](CZorvMenu* menu) {
        // The insert reports whether the pointer is new, which drops duplicates while the vector
        // keeps the order that the set would lose.
        if (menu && seen.insert(menu).second) menus.push_back(menu);
    };
    if (m_dialogStack)
        for (CZorvMenu* menu : m_dialogStack->GetMenus()) add(menu);
    for (std::size_t i = m_stacks.size(); i-- > 0;)
        for (CZorvMenu* menu : m_stacks[i]->GetMenus()) add(menu);
    for (CZorvMenu* menu : m_menuRegistry.menus()) add(menu);
    return menus;
}

void CZorv::RunPartHooks() {
    for (CZorvMenu* menu : MenusOnStacks()) menu->RunPartHooks();
}

void CZorv::ReloadModule(const char* name) {
    if (!m_menus || !name) return;
    // Unloading a module that is not loaded is harmless (its package entry stays nil).
    m_menus->unloadModule(name);
    // Lua's require does not run a module again while it counts as loaded, so without the unload
    // above the changed source would not be read.
    m_menus->require(name);
}

void CZorv::ReloadAllMenus() {
    RefreshFolderMacros(*m_display);
    if (!m_menus) return;
    // The names are copied as strings because running the modules again may replace the menus, and
    // with them the text they own.
    std::vector<std::string> names;
    for (CZorvMenu* menu : m_menuRegistry.menus())
        if (menu) names.emplace_back(menu->GetName());
    // All modules are unloaded before any is loaded again. If they were handled one by one, a menu
    // that requires another could pick up that one's old code.
    for (const std::string& name : names) m_menus->unloadModule(name.c_str());
    m_menus->unloadModule(kQvTypesModule);
    m_menus->require(kQvTypesModule);
    for (const std::string& name : names) m_menus->require(name.c_str());
}

void CZorv::OnSourceLinesChanged(const char* module, int firstLine, int lastLine) {
    if (!m_display->GetDebugHighlight() || !module) return;
    // Old highlights go before the lookup, so a change in a module that is not a menu still clears
    // them.
    for (CZorvMenu* menu : MenusOnStacks()) menu->ClearItemDebugViews();
    CZorvMenu* menu = m_menuRegistry.findMenu(module);
    if (!menu) return;
    for (int line = firstLine; line <= lastLine; ++line) {
        if (CZorvMenuItem* item = menu->FindItemBySourceLine(static_cast<std::uint32_t>(line)))
            item->GetRoot()->SetDebug(true);
    }
}

bool CZorv::OnSourceReloaded(QV::ILuaStateProvider* provider, const char* module, const char*) {
    if (!provider || !module || !m_root || !m_menus) return true;
    // A reload in a Lua state other than the menus' own is left alone, as it cannot have changed
    // any menu here.
    if (!SameLuaState(provider->GetLuaState(), m_root->GetLuaState())) return true;
    if (strcasecmp(module, "colour") == 0) return true;
    m_reloadMenu = m_menuRegistry.findMenu(module);
    // Re-running the menu's own module re-initialises it by itself.
    if (m_reloadMenu && strcasecmp(module, m_reloadMenu->GetName()) == 0) return true;
    // The changed module is not itself a menu, so it may be one that menus share. The focused menu
    // stands in as the one to rebuild; with none in focus there is nothing to reload.
    if (!m_reloadMenu) {
        m_reloadMenu = m_focusStackPtr ? m_focusStackPtr->GetFocusMenu() : nullptr;
        if (!m_reloadMenu) return true;
    }
    {
        CZorvScriptStack scope(*m_menus);
        // The module's event rows are rebound before the focused menu's module runs again and
        // makes use of them.
        CZorvScriptEventTables::RebindModule(scope.Get(), module);
    }
    // If the changed module is the shared types module itself, it has just been reloaded, so a
    // second run is skipped.
    if (strcasecmp(module, kQvTypesModule) != 0) ReloadModule(kQvTypesModule);
    // Copied because the reload may replace the menu object that holds the name.
    const std::string name = m_reloadMenu->GetName();
    ReloadModule(name.c_str());
    m_menuReloaded = true;
    m_reloadMenu = nullptr;
    return true;
}

std::string CZorv::GetInfoText() const {
    char text[64];
    // With one stack the text is "Stacks : 1" and a line break. The longest int takes 11
    // characters, so 64 bytes are enough.
    std::snprintf(text, sizeof text, "Stacks : %d\n", static_cast<int>(m_stackCount));
    return text;
}

void CZorv::PrintStacks() {
    if (!m_menus) return;
    CZorvScriptStack scope(*m_menus);
    QV::CLuaStack& stack = scope.Get();
    stack.push_qvText("num stacks : ");
    stack.push_qvU32(m_stackCount);
    stack.callGlobal("print");
    stack.clear();
    for (std::size_t i = 0; i < m_stacks.size(); ++i) {
        CZorvMenu* focus = m_stacks[i]->GetFocusMenu();
        // Stacks without a focus menu are left out and the numbers start at 1, so menus on stacks
        // 0 and 2 are printed under 1 and 3.
        if (!focus) continue;
        stack.push_qvU32(static_cast<qvU32>(i + 1));
        stack.push_qvString(focus->FormatStackLine(false));
        stack.callGlobal("print");
        stack.clear();
    }
}

// ---- Script calls -------------------------------------------------------------------------------------

void CZorv::CallScriptFunction(const char* module, const char* function) {
    if (!m_menus) return;
    std::lock_guard<QV::CLuaLock> lock(*m_menus->GetLuaLock());
    QV::CLuaStack stack(m_menus->GetLuaState());
    if (module && function) stack.callModuleFunction(module, function);
    // Drops whatever the script function returned, so results do not pile up on the shared Lua
    // stack.
    stack.clear();
}

void CZorv::CallScriptPath(const char* path) {
    if (!m_menus) return;
    std::lock_guard<QV::CLuaLock> lock(*m_menus->GetLuaLock());
    QV::CLuaStack stack(m_menus->GetLuaState());
    if (path) {
        // The split is at the last dot, because module names may contain dots themselves:
        // "shop.main.open" calls open in the module "shop.main". A path without a dot is called as
        // a global function.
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
    // A listener that is already in the list is not added again, so it hears of each change once.
    // The list does not own its listeners, so they must remove themselves before they go.
    if (std::find(m_propertyListeners.begin(), m_propertyListeners.end(), listener) == m_propertyListeners.end())
        m_propertyListeners.push_back(listener);
}

void CZorv::RemovePropertyChangeListener(IPropertyChangeListener* listener) {
    m_propertyListeners.erase(std::remove(m_propertyListeners.begin(), m_propertyListeners.end(), listener),
                              m_propertyListeners.end());
}

void CZorv::EnablePropertyNotification(bool on) {
    // Only the switch from off to on clears the marks, so listeners do not get notices left over
    // from the time when notification was off.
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
    // A part is listed at most once under a key but may stand under several keys. The equal range
    // limits the search to this key.
    const auto range = m_floatingParts.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == part) return;
    // The hint is the end of the key's range, so the new part comes last in its group and is drawn
    // over the earlier ones.
    m_floatingParts.emplace_hint(range.second, key, part);
}

void CZorv::RemoveFloatingParts(std::int32_t key, std::vector<CZorvMenuItemPart*>& out) {
    const auto range = m_floatingParts.equal_range(key);
    // The parts are added to the caller's vector, which is not emptied first. The map holds plain
    // pointers, so the parts themselves are not destroyed.
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    m_floatingParts.erase(range.first, range.second);
}

void CZorv::RemoveFloatingPart(CZorvMenuItemPart* part) {
    if (!part) return;
    for (auto it = m_floatingParts.begin(); it != m_floatingParts.end();) {
        // Erasing makes the iterator invalid, so the walk goes on from the one that erase returns.
        // It covers the whole map because the part may stand under more than one key.
        it = it->second == part ? m_floatingParts.erase(it) : std::next(it);
    }
}

void CZorv::MoveFloatingPart(std::int32_t key, CZorvMenuItemPart* part, bool toFront) {
    if (!part) return;
    const auto range = m_floatingParts.equal_range(key);
    std::vector<CZorvMenuItemPart*> parts;
    for (auto it = range.first; it != range.second; ++it) parts.push_back(it->second);
    const auto found = std::find(parts.begin(), parts.end(), part);
    // A part that is not listed under this key changes nothing, since the map has not been touched
    // yet.
    if (found == parts.end()) return;
    parts.erase(found);
    if (toFront) {
        // Front means drawn last. With A, B and C under one key, bringing A to the front gives B,
        // C, A, while sending C to the back gives C, A, B.
        parts.push_back(part);
    } else {
        parts.insert(parts.begin(), part);
    }
    // The order within a key cannot be changed in place, so the group is erased and inserted
    // again. The hint points just past the old group, so each part goes in right before it and the
    // new order is kept.
    const auto hint = m_floatingParts.erase(range.first, range.second);
    for (CZorvMenuItemPart* entry : parts) m_floatingParts.emplace_hint(hint, key, entry);
}

// Returns the parts in the order they are drawn, as a copy that stays valid when the map changes.
std::vector<CZorvMenuItemPart*> CZorv::GetFloatingParts() const {
    std::vector<CZorvMenuItemPart*> parts;
    for (const auto& entry : m_floatingParts) parts.push_back(entry.second);
    return parts;
}
