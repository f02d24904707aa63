// CZorv: the menu library's system object (IMenuSystem), which the game creates once and reaches through
// the thread-safe wrapper (QV::CMenuSystemWrapper).
//
// It owns what exists once per menu system: the two Lua contexts menu scripts run in (a root context
// with its own state, where the set-up globals are defined, and the menus context on a thread of the same
// state, sharing its lock, whose globals fall back to the root's; both find their modules under "#ZORV"),
// the registry of named menus (CZorvMenus), the game-wide property container with its change listeners
// and the tooltip container, the screens and their layouts, the floating parts drawn above all menus and
// the frame data handed down the menu tree.
// It also holds a use of the display record every menu system shares (CZorvDisplayInfo), of the script
// event tables and of the menu image list ("graphics"), whose drawn marks its update clears and whose
// end-of-draw maintenance its draw runs.
// It holds a use of the menus' font list, and sizes the process-wide screen layouts (one per screen),
// which it refreshes in the post-update pass whenever screen 0's viewport, origin or the autoscale flag
// changed.
// It owns the menu stacks and the dialog stack (whose changes it hears as their IDialogNotify), the "ui"
// command object (CZorvCmd) and the anonymous menus scripts make (deleted with the other menus unless a
// pane owns them).
// It owns the input object "input" (CZorvInput), which its input pass updates and its draw pass draws the
// pointer of.
// It holds a use of the animation data store ("animation_data"), emptied when it purges or destroys every
// menu.
// It holds a use of the menu sound system ("sound"), whose sounds it unloads when it purges and at
// shut-down.
//
// Input pass (Update): the input object's update while pointer input is available, the input source's
// detection (announced once per change to every menu and to the input object), and the routing of the
// frame's input: to the dialog stack alone while it shows a running menu, else to the stacks' items, then
// their navigation and pointer input (the last stack first). In the layout edit mode the pointer drags items
// instead. Desktop systems are given a zero mouse move after consumed controller input and on a pointer
// refresh, so their cursor is drawn again.
//
// Menus: a menu is made by its script module and registered; it is found by name (or by module name);
// deletion is always deferred: a marked menu is no longer found and is deleted at the end of the next
// post-update, with its module unloaded so that the next lookup loads it afresh.
//
// Focus: one focus stack (or none) takes the pushes and pops by default; the active stack, which takes
// the focus and input, is the dialog stack while it shows a running menu and the focus stack otherwise,
// settled at the start of every post-update. The post-update then makes sure a controller has a
// selection, publishes the tooltip, reports property changes, updates the stacks (the dialog stack first,
// then the stacks from the last), drops marked menus off every list before the registry deletes them,
// reloads every menu when a reload was asked for and the layout changed, and clears the stacks' changes.
//
// Property changes: DispatchPropertyChanges latches the changed properties of the game-wide container,
// tells each listener of each of them (key order), and clears them, as long as anything is changed, at
// most kMaxDispatchPasses passes a frame; a listener's writes to other properties are reported in the
// next pass. A property written again while its own change is being reported is not reported again.
// The pass works on a snapshot of the container taken under its lock, and properties removed meanwhile
// are kept alive until the pass ends (CZorvProperties::BeginDispatch).
//
// Threads: no lock of its own. Game code calls it through the wrapper, whose lock serialises the passes
// and everything that runs scripts; the property container and properties guard themselves. The two Lua
// contexts share one lock, which every script call takes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/scripting/debug/qv_IDebugSourceListener.h"
#include "engine/ui/qv_IDialogNotify.h"
#include "engine/ui/qv_IMenuSystem.h"
#include "engine/ui/qv_ZorvDebug.h"
#include "engine/ui/properties/qv_PropertyChangeListener.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/qv_ZorvMenus.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"

namespace QV {
class CLua;
class CLuaStack;
}
struct lua_State;
class CZorvCmd;
class CZorvInput;
class CZorvMenuItem;
class CZorvMenuStack;


class CZorv : public IMenuSystem, public IDebugSourceListener, public IDialogNotify {
public:
    // The folder macro both contexts find menu modules under.
    static constexpr const char* kContentRoot = "#ZORV";
    // The most property passes one post-update runs; what is still changed waits for the next frame.
    static constexpr int kMaxDispatchPasses = 64;
    // The tint floating parts are drawn with.
    static constexpr std::uint32_t kFloatingPartTint = 0xFF0000FFu;

    // Takes its uses of the shared records, makes both contexts and registers the library's script
    // classes in the root context (kScriptClasses).
    CZorv();
    CZorv(const CZorv&) = delete;
    CZorv& operator=(const CZorv&) = delete;
    ~CZorv() override;

    // ---- Set-up and tear-down ----
    // Makes the frame data and the root globals: the vocabulary tables (qv_ZorvVocabularies.h),
    // "properties" (the game-wide container) and the tooltip container, stored as its read-only property
    // "tooltip" with "active" false and "tag" "No tip".
    void Initialise() override;
    // Deletes the menus, the screens and both contexts, in that order; the object is inert afterwards.
    void Shutdown() override;
    // Deletes every menu and gives the menus context a fresh global environment (root globals stay).
    void DestroyAllMenus() override;
    // A full collection in the menus context, then in the root context.
    void CollectGarbage() override;
    // Rebuilds the folder macros, then runs the boot script in the menus context; 0, or 20 when it failed.
    int SetAssetFolders(const char* script) override;
    // A root-context global table name -> value from the entries (ended by a null name); nothing when the
    // name or the entries are null.
    void DefineScriptEnum(const char* name, const CZorvScriptEnumEntry* entries) override;
    // The root-context global at the dotted path becomes the number; nothing for a null path.
    void DefineScriptNumber(const char* path, std::int32_t value) override;
    void SetAuthoredResolution(std::int32_t width, std::int32_t height) override;
    // Makes n new menu stacks (n = 0 is taken as 1; the old ones go) and focuses stack 0.
    void InitialiseStacks(std::uint32_t n);
    std::uint32_t GetStackCount() const { return m_stackCount; }
    CZorvMenuStack* GetStack(std::uint32_t index) const;
    CZorvMenuStack* GetDialogStack() const { return m_dialogStack.get(); }
    CZorvMenuStack* GetFocusStack() const { return m_focusStackPtr; }
    CZorvMenuStack* GetActiveStack() const { return m_activeStack; }
    // The focus stack (null: none); the old one goes inactive, the new one active with its focus menu's
    // focus refreshed.
    void SetFocusStack(CZorvMenuStack* stack);
    // The dialog stack while it shows a running menu, else the focus stack, becomes the active stack.
    void ResolveFocus();

    // ---- Screens ----
    // Ignored for a screen at or above the count.
    void SetScreenOrigin(std::uint32_t screen, std::uint32_t x, std::uint32_t y) override;
    void SetScreenOriginF(std::uint32_t screen, float x, float y);
    // Nothing for null targets or a zero count; else takes the screens, zeroes their origins and makes one
    // layout per screen.
    void SetScreens(qvRenderTarget* const* targets, std::uint32_t count) override;
    // The two fit modes exclude each other: turning one on turns the other off.
    void SetFitHeight(bool on) override;
    void SetFitWidth(bool on) override;
    bool GetFitWidth() const { return m_fitWidth; }
    bool GetFitHeight() const { return m_fitHeight; }
    std::uint32_t GetScreenCount() const { return m_screenCount; }
    qvRenderTarget* GetScreenTarget(std::uint32_t screen) const;
    // The origin of a screen (0, 0 for one at or above the count).
    std::array<float, 2> GetScreenOrigin(std::uint32_t screen) const;
    std::size_t GetLayoutCount() const { return qv_ZorvLayouts_Count(); }
    // Refreshes every screen's layout when screen 0's viewport, origin or the autoscale flag changed
    // since the last check (always on the first); true when it did.
    bool RefreshLayout();
    // The viewport of a screen's render target.
    CZorvViewport GetScreenViewport(std::uint32_t screen) const;
    // How many containers scripts have made.
    std::size_t GetScriptPropertiesCount() const { return m_scriptProperties.size(); }
    // Screen 0's safe border, as fractions of its size: left, top, right, bottom; its layout's anchors
    // follow at once.
    void SetSafeBorder(float left, float top, float right, float bottom) override;
    const float* GetSafeBorder() const { return m_safeBorder; }
    // A copy of a named transform of a screen's layout (a, b, c, d, tx, ty); the identity for an unknown
    // screen or region.
    CZorvScreenRegion GetScreenRegion(std::uint32_t screen, std::uint32_t region) override;

    // ---- Locale and platform ----
    const char* GetLocale() override;
    std::int32_t GetLanguage() override;
    std::int32_t SetPlatformName(const char* name) override;
    const char* GetPlatformName() override;

    // ---- Input ----
    void SetFallbackDevice(std::int32_t device) override;
    void SetControllerIndex(std::int32_t index) override;
    void ClearActiveControllers() override;
    void AddActiveController(std::int32_t slot) override;
    std::int32_t GetFallbackDevice() override;
    // The current input source: 0 until the input pass has detected one, then 1 controller, 2 keyboard,
    // 3 mouse, 4 touch. The detection sets it.
    std::int32_t GetInputSourceType() override { return m_display->GetInputSource(); }
    void SetInputSourceType(std::int32_t source) { m_display->SetInputSource(source); }
    bool IsInputEnabled() override { return m_inputEnabled; }
    void EnableInput(bool on) override { m_inputEnabled = on; }
    bool IsPointerActive() override;
    void ShowPointer() override;
    void HidePointer() override;

    // ---- Per-frame passes ----
    // The input pass; true when the menus consumed the frame's input.
    bool Update() override;
    bool RouteInput();
    bool RouteItemInput();
    bool RouteNavigationInput();
    bool RouteDialogInput(CZorvMenuStack* stack);
    // True when the input source changed.
    bool DetectInputSource();
    void HighlightItemUnderPointer();
    // Always true: in the edit mode the pointer's input belongs to the dragging.
    bool DragItemUnderPointer();
    void ClearDebugHighlights();
    CZorvInput* GetInput() const { return m_input.get(); }
    // Property reports, then the deletion of marked menus.
    void PostUpdate() override;
    void Draw() override;
    void DispatchPropertyChanges();
    // The record handed down the menu tree for a pass: the frame's real elapsed time and the frame data.
    CZorvFrameInfo MakeFrameInfo() const;
    CZorvFrameData* GetFrameData() const { return m_frameData.get(); }

    // ---- Stacks and focus ----
    bool IsFocusStackShowing() override;
    bool HasFocusMenu() override;
    bool IsDialogShowing() override;
    bool IsPopInProgress() override;
    void SetFocusStackIndex(std::uint32_t index) override;
    std::int32_t GetFocusStackIndex() override;
    bool IsMenuOnTop(const char* name) override;
    const char* GetFocusMenuName() override;
    const char* GetLastFocusMenuName() override;
    void PushMenuOnStack(const char* name, std::uint32_t stack) override;
    void PushMenu(const char* name) override;
    void ShowDialog(const char* name) override;
    void PopAllMenuStacks() override;
    void PopAllDialogs() override;
    void PopAllMenusOfStack(std::uint32_t stack) override;
    void RefreshAllMenus() override;
    void PopAllMenus() override;
    CZorvMenu* PopMenu() override;

    // ---- Menus and their modules ----
    // The registered menu of the name; else requires the module of that name and looks again (null when
    // the module failed or made no such menu; the module stays loaded).
    IMenu* FindMenu(const char* name) override;
    // The registered menu, else the status of requiring its module (0 or 20).
    LoadResult LoadMenu(const char* name) override;
    // Loads a menu package unless it is registered or loaded: 0, or 20 when its module failed.
    int LoadPackage(const char* name);
    // Marks the menu found by name for deletion at the end of the next post-update; null when none.
    CZorvMenu* MarkMenuForDeletion(const char* name) override;
    void ReleasePaneMenu(CZorvMenu* menu) override;
    CZorvMenus& GetMenus() { return m_menuRegistry; }
    void RunPartHooks() override;
    // Every registered and anonymous menu deleted (pane-owned ones excepted), and the stacks emptied
    // without telling their menus.
    void DeleteAllMenus();
    // DeleteAllMenus, then the fonts emptied and the menus context given a fresh environment.
    void Purge();
    // The module of every registered menu unloaded, "types" too, then "types" and every menu's module
    // required again in registry order.
    void ReloadAllMenus();
    // A menu scripts made with create_anonymous_menu: owned here, never registered.
    void AddAnonymousMenu(CZorvMenu* menu);
    std::size_t GetAnonymousMenuCount() const { return m_anonymousMenus.size(); }
    void RequestReload() { m_reloadRequested = true; }
    bool IsReloadRequested() const { return m_reloadRequested; }
    bool IsMenuReloaded() const { return m_menuReloaded; }
    // "Stacks : <n>\n".
    std::string GetInfoText() const;
    // "num stacks : " and the count, then each running stack's number and focus menu line.
    void PrintStacks();
    void UpdateTooltip();
    std::int32_t GetPointerScreen() const { return m_pointerScreen; }
    void SetPointerScreen(std::int32_t screen) { m_pointerScreen = screen; }
    std::int32_t GetPrimaryScreen() const { return m_primaryScreen; }
    void SetPrimaryScreen(std::int32_t screen) { m_primaryScreen = screen; }
    void RequestPointerRefresh() { m_pointerRefresh = true; }
    bool IsPointerRefreshRequested() const { return m_pointerRefresh; }
    // The menus' root visibility: while off, the draw pass draws nothing (the HUD's menus included).
    void SetDrawingEnabled(bool on) { m_drawingEnabled = on; }
    bool IsDrawingEnabled() const { return m_drawingEnabled; }
    CZorvCmd* GetCommandObject() const { return m_cmd.get(); }
    CZorvDebug& GetDebugCallback() { return m_debug; }

    // ---- Listeners ----
    void OnDialogStackChanged() override;
    void OnSourceLinesChanged(const char* module, int firstLine, int lastLine) override;
    bool OnSourceReloaded(QV::ILuaStateProvider* provider, const char* module, const char* detail) override;

    // ---- Script calls ----
    QV::CLua* GetRootScriptContext() const { return m_root.get(); }
    QV::CLua* GetMenuScriptContext() override { return m_menus.get(); }
    // Calls module.function in the menus context with the values the caller left on its stack, then
    // clears the stack (a missing module or function does nothing; a script error is reported by the Lua
    // layer).
    void CallScriptFunction(const char* module, const char* function) override;
    // "a.b.c" calls function "c" of module "a.b"; a path without a dot calls that global function; the
    // stack is cleared afterwards.
    void CallScriptPath(const char* path) override;
    void SetScriptOwnerThread(std::thread::id owner) override { m_scriptOwner = owner; }
    std::thread::id GetScriptOwnerThread() override { return m_scriptOwner; }

    // ---- Properties ----
    CZorvProperties* GetProperties() override { return &m_properties; }
    CZorvProperty* GetProperty(CZorvPropertyIndex key) override { return m_properties.getProperty(key); }
    CZorvProperty* CreateProperty(CZorvPropertyIndex key) override { return m_properties.createProperty(key); }
    void RemoveProperty(CZorvPropertyIndex key) override { m_properties.removeProperty(key); }
    // Adds the listener once (a second add changes nothing); null is ignored.
    void AddPropertyChangeListener(IPropertyChangeListener* listener) override;
    void RemovePropertyChangeListener(IPropertyChangeListener* listener) override;
    // Turning notification back on first forgets the changes that were being reported.
    void EnablePropertyNotification(bool on) override;
    bool IsPropertyNotificationEnabled() const { return m_propertyNotification; }
    // A second container whose changes are latched and cleared once per frame; listeners are not told.
    void SetExtraProperties(CZorvProperties* extra) override { m_extraProperties = extra; }

    // ---- Switches ----
    bool IsGuideOn() const { return m_guide; }
    void SetGuide(bool on) { m_guide = on; }
    // Inverts the guide switch; the new value.
    bool ToggleGuide() override { return m_guide = !m_guide; }
    void EnableEditMode() override;
    void DisableEditMode() override;
    bool IsEditMode() override;
    void RequestImageUnload() override;
    void RequestImagePurge() override;
    void RequestImageReload() override;
    void SetImageAutoReload(bool on) override;
    // A switch of the library that starts on; the game turns it off while an emergency exit is pending.
    bool GetEnableFlag() const { return m_enableFlag; }
    void SetEnableFlag(bool on) { m_enableFlag = on; }
    // A byte the game keeps with the library for its own mode.
    std::uint8_t GetModeFlag() const { return m_modeFlag; }
    void SetModeFlag(std::uint8_t mode) { m_modeFlag = mode; }

    // ---- Floating parts ----
    // Stores the part after the parts of its key; nothing for null or a part already under that key.
    void AddFloatingPart(std::int32_t key, CZorvMenuItemPart* part) override;
    // Appends the parts of the key to out, in order, and forgets them.
    void RemoveFloatingParts(std::int32_t key, std::vector<CZorvMenuItemPart*>& out) override;
    // Removes every entry that holds the part, whatever its key.
    void RemoveFloatingPart(CZorvMenuItemPart* part);
    // Within the key's entries the part moves to the last place (front) or the first (back); nothing
    // when it is not among them.
    void MoveFloatingPart(std::int32_t key, CZorvMenuItemPart* part, bool toFront);
    // Every floating part in drawing order: by key, then in insertion order.
    std::vector<CZorvMenuItemPart*> GetFloatingParts() const;

    // The display record this object holds a use of.
    CZorvDisplayInfo* GetDisplayInfo() const { return m_display; }

    // The library's script classes, in the order the constructor registers them in the root context.
    static constexpr std::size_t kScriptClassSlots = 32;
    struct ScriptClassSlot {
        const char* luaName;
        void (CZorv::*registerClass)(lua_State* L);  // null until the class is built
    };
    static const ScriptClassSlot kScriptClasses[kScriptClassSlots];

private:
    void RegisterScriptClasses();
    // Every floating part, by key and then insertion order, drawn on screen 0 through its layout.
    void DrawFloatingParts();
    void RegisterPropertyManager(lua_State* L);
    void RegisterGFXInterface(lua_State* L);
    void RegisterPartBase(lua_State* L);
    void RegisterGraphic(lua_State* L);
    void RegisterFrame(lua_State* L);
    void RegisterText(lua_State* L);
    void RegisterAnimation(lua_State* L);
    void RegisterSoundManager(lua_State* L);
    void RegisterCustomContainer(lua_State* L);
    void RegisterTextGraphic(lua_State* L);
    void RegisterAnimationPlayer(lua_State* L);
    void RegisterCommandObject(lua_State* L);
    void RegisterMenuStack(lua_State* L);
    void RegisterMenu(lua_State* L);
    void RegisterMenuItem(lua_State* L);
    void RegisterInput(lua_State* L);
    void RegisterDataManager(lua_State* L);
    void RegisterPositionReporter(lua_State* L);
    void RegisterPane(lua_State* L);
    void RegisterAudio(lua_State* L);
    void RegisterVideo(lua_State* L);
    void RegisterLineEdit(lua_State* L);
    void RegisterAnimationTweener(lua_State* L);
    void RegisterScene(lua_State* L);
    void RegisterStage(lua_State* L);
    void RegisterStageLump(lua_State* L);
    void RegisterBar(lua_State* L);
    void RegisterCircle(lua_State* L);
    void RegisterPoly(lua_State* L);
    void RegisterPolyShape(lua_State* L);
    void RegisterTimer(lua_State* L);
    void RegisterCountdown(lua_State* L);
    // Whether the input object may update its pointer this frame.
    bool IsPointerInputAvailable() const;
    void UpdateStacks(CZorvFrameInfo& frame);
    void ClearStackChanges(const CZorvFrameInfo& frame);
    void DrawStack(CZorvMenuStack* stack, std::uint32_t screen);
    void DrawPointer();
    // The registered menus, the stacks' and the dialog stack's menus, each once.
    std::vector<CZorvMenu*> MenusOnStacks() const;
    void ReloadModule(const char* name);

    CZorvDisplayInfo* m_display;  // a use taken at construction, given back by the destructor
    // The root context first: the menus context runs on its state and goes first.
    std::unique_ptr<QV::CLua> m_root;
    std::unique_ptr<QV::CLua> m_menus;
    CZorvMenus m_menuRegistry;
    std::vector<qvRenderTarget*> m_screenTargets;
    std::vector<std::array<float, 2>> m_screenOrigins;
    std::uint32_t m_screenCount = 0;
    bool m_fitWidth = false;
    bool m_fitHeight = false;
    std::uint32_t m_stackCount = 0;
    std::vector<std::unique_ptr<CZorvMenuStack>> m_stacks;
    // Stacks replaced by InitialiseStacks, freed at the next post-update: a script may replace the stacks
    // from inside one of their own walks.
    std::vector<std::unique_ptr<CZorvMenuStack>> m_retiredStacks;
    std::unique_ptr<CZorvMenuStack> m_dialogStack;
    bool m_dialogShowing = false;
    CZorvMenuStack* m_focusStackPtr = nullptr;  // one of m_stacks, the dialog stack or null
    CZorvMenuStack* m_activeStack = nullptr;
    std::unique_ptr<CZorvCmd> m_cmd;
    std::unique_ptr<CZorvInput> m_input;
    // The layout edit mode's drag: the pointer at the last step, and the item being moved.
    float m_dragStart[2] = {0.0f, 0.0f};
    CZorvMenuItem* m_draggedItem = nullptr;
    std::vector<std::unique_ptr<CZorvMenu>> m_anonymousMenus;
    // While the stacks update (and their marked menus are deleted), menus are script-reachable from the
    // walks in progress: a deletion of every menu then marks them, and they go at the end of the pass.
    bool m_updatingStacks = false;
    std::vector<std::unique_ptr<CZorvMenu>> m_dyingAnonymousMenus;
    // Set while menus are being deleted: a pane that lets go of its menu then only marks it.
    bool m_deletingMenus = false;
    std::int32_t m_pointerScreen = 0;
    std::int32_t m_primaryScreen = 0;
    bool m_pointerRefresh = false;
    bool m_drawingEnabled = true;
    bool m_reloadRequested = false;
    bool m_menuReloaded = false;
    CZorvMenu* m_reloadMenu = nullptr;
    CZorvDebug m_debug;
    bool m_guide = false;
    CZorvProperties m_properties;
    CZorvProperties m_tooltipProperties;
    bool m_propertyNotification = true;
    std::vector<IPropertyChangeListener*> m_propertyListeners;  // registration order, no duplicates
    CZorvProperties* m_extraProperties = nullptr;
    // Containers scripts made ("QV_CZorvPropertyManager()"), freed by the destructor once the scripts and
    // the game-wide container's properties are gone.
    std::vector<std::unique_ptr<CZorvProperties>> m_scriptProperties;
    std::multimap<std::int32_t, CZorvMenuItemPart*> m_floatingParts;  // key order, then insertion order
    std::unique_ptr<CZorvFrameData> m_frameData;
    float m_safeBorder[4] = {};
    bool m_safeBorderSet = false;  // screens made later take the border instead of their platform default
    bool m_inputEnabled = true;
    bool m_enableFlag = true;
    std::uint8_t m_modeFlag = 0;
    std::thread::id m_scriptOwner;
    bool m_shutDown = false;
};
