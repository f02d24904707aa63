// CZorvMenu: one screen of the menu library, an ordered list of items under a root part, driven by its
// script module. A script makes it from a definition table (the "ui" object's create_menu); the menu
// system's registry (CZorvMenus) keeps it, stacks (CZorvMenuStack) push and pop it, and every frame its
// stack updates, draws and offers input to it.
//
// The menu keeps the selection (selected, default, highlighted and active items), moves it in four
// directions (explicit navigation ids first, then a three-slot geometric search) and through the list
// (with wrapping and groups), raises its module's events (kEvent...: "on_push", "on_focus", ...) with the
// menu first, runs its entrance and exit ("on_push", "on_pop") as coroutines, watches one property of the
// game-wide container and hides its floating parts while it is hidden.
//
// Ownership: the menu owns its items (the navigation list) and its root part; the drawing order is a
// copy of the same pointers. Menus are deleted through the virtual destructor, which unhooks the menu
// from its registry entry and from the menu system's floating parts.
//
// Threads: the thread that runs the menu passes; every script call takes the menus context's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/qv_IMenuSystem.h"
#include "engine/ui/qv_ZorvControlEvent.h"
#include "engine/ui/qv_ZorvItemList.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

class CZorvMenus;
class CZorvMenuItem;
class CZorvMenuItemPart;
class CZorvInput;
class CZorvDrawState;
class CZorvProperties;
struct CZorvFrameInfo;
namespace QV {
class CLuaCoroutine;
class CLuaStack;
class CLuaTable;
class ILuaStateProvider;
}  // namespace QV

class CZorvMIPPane;

class CZorvMenu : public QV::CLuaClass<CZorvMenu>, public IMenu, public IContentEventHandler {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMenu";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMenu> kLuaMethods[];

    // What an unnamed menu is called wherever a name is compared or shown.
    static constexpr const char* kAnonymousName = "<Anonymous Menu>";
    // The longest item module name "add_items" takes.
    static constexpr std::size_t kMaxItemScriptName = 259;
    // The most links a walk up the chain of parent menus follows (the chain may loop).
    static constexpr int kMaxParentLinks = 64;
    // Outline colours of the debug bounds: the items, and the selected item.
    static constexpr std::uint32_t kDebugItemColour = 0xFF00FF00u;
    static constexpr std::uint32_t kDebugSelectedColour = 0xFFFF00FFu;

    enum Event : std::int32_t {
        kEventInitialise = 0,
        kEventDialog = 1,
        kEventPush = 2,
        kEventPop = 3,
        kEventFocus = 4,
        kEventMouseOverItem = 5,
        kEventMouse = 6,
        kEventInput = 7,
        kEventUpdate = 8,
        kEventRefresh = 9,
        kEventMessage = 10,
        kEventItemEvent = 11,
        kEventItemEventInternal = 12,
        kEventControllerChange = 13,
    };
    enum Direction : int { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

    // Made in the script context from the module name and the definition (null: none is read); the menu
    // system receives the floating parts. A definition error raises on the table's stack (the caller's
    // script call), after the keys read before it were applied.
    CZorvMenu(QV::ILuaStateProvider* context, const char* module, QV::CLuaTable* table, IMenuSystem* system);
    CZorvMenu(const CZorvMenu&) = delete;
    CZorvMenu& operator=(const CZorvMenu&) = delete;
    ~CZorvMenu() override;

    // ---- Life ----
    // Every field back to its initial value (the root part is gone).
    void Reset();
    // Drops the items, the root part and the name, then resets (before a new definition is read).
    void Unload();
    // Reads the definition (the 22 keys, then "initialise" with (menu, table)).
    void ReadDefinition(const char* module, QV::CLuaTable* table);
    // Adds items in two passes (creation with running positions, then their definitions) and resolves
    // their anchors. A script name longer than kMaxItemScriptName raises before any item is made.
    void AddItems(QV::CLuaStack& stack, QV::CLuaTable* list);
    // Script "add_items"(list table): AddItems on the calling stack; anything but a table adds nothing.
    int add_items(IStack& stack);
    // The other script methods (qv_ZorvMenuScript.cpp) are free functions over the menu; those that act on
    // the root part exactly as a part method does run the parts' shared method on it.
    using ScriptMethod = int (*)(CZorvMenu& menu, IStack& stack);
    template <ScriptMethod Method>
    int CallMethod(IStack& stack) {
        return Method(*this, stack);
    }
    template <CZorvPartMethod Method>
    int CallRoot(IStack& stack);
    void DeleteItems();

    // ---- IMenu ----
    void Show() override;
    void Hide() override;
    // Withdraws the floating parts while the stack does not draw the menu; the next draw gives them back.
    void HideForStack();

    // ---- Frame ----
    void Update(CZorvFrameInfo& frame);
    void Draw(const CZorvDrawState& state);
    void DrawDebugBounds();
    void PlayPush();
    void PlayPop();
    void Refresh();
    // Still leaving: marked in transition, or its entrance or exit coroutine is suspended.
    bool IsInTransition() const;

    // ---- Focus and selection ----
    void OnFocusChanged(bool focused);
    void SetFocused(bool focused, bool refresh);
    // The focused flag becomes the value and the menu is told ("on_focus", its items), whatever it was.
    void ChangeFocus(bool focused);
    void SelectItem(CZorvMenuItem* item, bool force);
    void DropSelection();
    void EnsureSelection();
    void EnsureSelectionForController();
    void ValidateSelection();
    void SelectDefault();
    bool SelectDirection(int direction);
    bool SelectNext();
    bool SelectPrevious();
    CZorvMenuItem* FindNextItem(bool selectableOnly, std::int32_t group, CZorvMenuItem* from);
    CZorvMenuItem* FindPreviousItem(bool selectableOnly, std::int32_t group, CZorvMenuItem* from);
    CZorvMenuItem* FindFirstItem(bool selectableOnly, std::int32_t group);
    CZorvMenuItem* FindLastItem(bool selectableOnly, std::int32_t group);
    // The group searches of "select_next_group_item" / "select_previous_group_item": a wrap that fell
    // on another group searches once more from there; null when nothing matches.
    CZorvMenuItem* FindNextGroupItem(std::int32_t group, CZorvMenuItem* from);
    CZorvMenuItem* FindPreviousGroupItem(std::int32_t group, CZorvMenuItem* from);
    bool SelectNextGroupItem(std::int32_t group);
    bool SelectPreviousGroupItem(std::int32_t group);
    void SetHighlightedItem(CZorvMenuItem* item);
    bool ActivateItem(CZorvMenuItem* item);
    bool ActivateNextItem(std::int32_t group);
    bool ActivatePreviousItem(std::int32_t group);
    void DeactivateGroup(std::int32_t group);
    void EnableItem(CZorvMenuItem* item);
    void DisableItem(CZorvMenuItem* item);
    void EnableGroup(std::int32_t group);
    void DisableGroup(std::int32_t group);

    // ---- Input ----
    bool HandleItemInput(CZorvInput* input);
    bool HandleNavigationInput(CZorvInput* input);
    // The stack's pointer offer: nothing while an item event is awaited, the menu is in transition or its
    // script is suspended; a multitouch menu visits the touch points and takes nothing.
    bool HandlePointer(CZorvInput* input);
    // One pointer pass over the items: mouse listeners, the hover search, latching, the drag step. True
    // when something took the pointer (or the menu captures the mouse).
    bool TrackPointer(float x, float y, CZorvInput* input);
    bool HandleMultitouch(CZorvInput* input);
    void SetPointerItem(CZorvMenuItem* item, CZorvInput* input);
    void SetHoverItem(CZorvMenuItem* item);
    void RaiseMouseEvent(float localX, float localY, CZorvInput* input);
    // Serves a clear-pointer request: the pointer and hover items let go.
    void ClearPointer();
    void RequestClearPointer() { m_clearPointerRequest = true; }
    CZorvMenuItem* FindItemAt(float x, float y, CZorvInput* input);
    CZorvMenuItem* GetPointerItem() const { return m_pointerItem; }
    CZorvMenuItem* GetHoverItem() const { return m_hoverItem; }

    // ---- Drag and drop ----
    // The item starts to be dragged (deselected without changing the selection, "on_drag"); a host names
    // the parent menu's drag host.
    void DragStart(CZorvMenuItem* item, CZorvMenuItem* host);
    // Dropped on a selected drag target ("on_drop"), else aborted.
    void DragEnd();
    // The item glides back to where the drag started ("ease_in", 150 ms) and gets "on_drag_abort".
    void DragAbort();
    // Forgets the drag, the parents' first; no item events.
    void DragStop();

    // ---- Notifications ----
    void OnInputSourceChanged(std::int32_t previous, std::int32_t current);
    void OnPropertiesChanged(CZorvProperties* container);
    // A container's change notice handed to every item (its property watch, then its part tree); the pane
    // that holds this menu passes its own notices on here.
    void ForwardControlEvent(const CZorvControlEvent& notice);
    void OnContentEvent(CZorvMenuItemPart* part, const char* name, const char* detail) override;
    void HideItemsOnDialog(bool showing);
    void ClearItemDebugViews();
    void RunPartHooks();
    void UnloadGraphics();
    void ReloadGraphics();
    void UpdateTooltip();

    // ---- Item events and messages ----
    void WaitForItemEvent(CZorvMenuItem* item, std::int32_t event);
    void ClearItemEventWait();
    void OnItemEvent(CZorvMenuItem* item, std::int32_t event);
    bool IsWaitingForItemEvent() const { return m_awaitedItem != nullptr || m_awaitedEvent != 0; }

    // ---- Script events ----
    // Calls the module function of the event with the menu first and the values on the stack after it;
    // the results stay on the stack. Without a row or a function the stack is cleared.
    void RaiseEvent(IStack& stack, std::int32_t event);
    // The same with no arguments on a stack of its own.
    void RaiseEvent(std::int32_t event);
    bool HasEvent(std::int32_t event) const;

    // ---- Listing ----
    const char* GetTypeName() const;
    std::string FormatStackLine(bool isFocus) const;
    void Dump(QV::CLuaStack& stack);
    CZorvMenuItem* FindItemBySourceLine(std::uint32_t line) const;

    // ---- Accessors ----
    // The name, or "<Anonymous Menu>" when it has none.
    const char* GetName() const { return m_name.empty() ? kAnonymousName : m_name.c_str(); }
    bool HasName() const { return !m_name.empty(); }
    const std::string& GetModuleName() const { return m_moduleName; }
    bool IsMarkedForDeletion() const { return m_marked; }
    void MarkForDeletion() { m_marked = true; }
    CZorvMenus* GetRegistry() const { return m_registry; }
    void SetRegistry(CZorvMenus* registry) { m_registry = registry; }
    QV::ILuaStateProvider* GetScriptContext() const { return m_context; }
    IMenuSystem* GetMenuSystem() const { return m_system; }
    CZorvMenuItemPart* GetRoot() const { return m_root.get(); }
    bool IsShown() const;
    const CZorvItemList& GetItems() const { return m_items; }
    const CZorvItemList& GetDrawOrder() const { return m_drawOrder; }
    CZorvMenuItem* GetSelectedItem() const { return m_selected; }
    CZorvMenuItem* GetDefaultItem() const { return m_default; }
    void SetDefaultItem(CZorvMenuItem* item) { m_default = item; }
    CZorvMenuItem* GetHighlightedItem() const { return m_highlighted; }
    CZorvMenuItem* GetActiveItem() const { return m_active; }
    CZorvMenuItem* GetDraggedItem() const { return m_dragged; }
    CZorvMenuItem* GetDragHostItem() const { return m_dragHost; }
    bool IsVisibleInStack() const { return m_visibleInStack; }
    void SetVisibleInStack(bool on) { m_visibleInStack = on; }
    bool IsActiveInStack() const { return m_activeInStack; }
    void SetActiveInStack(bool on) { m_activeInStack = on; }
    bool IsStackTransparent() const { return m_stackTransparent; }
    void SetStackTransparent(bool on) { m_stackTransparent = on; }
    bool IsStackCapture() const { return m_stackCapture; }
    bool IsFreeFocus() const { return m_freeFocus; }
    void SetFreeFocus(bool on) { m_freeFocus = on; }
    bool IsAutoFocus() const { return m_autoFocus; }
    bool IsAutoReselect() const { return m_autoReselect; }
    void SetAutoReselect(bool on) { m_autoReselect = on; }
    bool IsPassive() const { return m_passive; }
    void SetPassive(bool on) { m_passive = on; }
    bool IsInputListener() const { return m_inputListener; }
    bool IsMouseCapture() const { return m_mouseCapture; }
    bool IsFixedOrder() const { return m_fixedOrder; }
    bool IsMultitouch() const { return m_multitouch; }
    bool IsDoubleTap() const { return m_doubleTap; }
    bool WatchesProperty() const { return m_watchesProperty; }
    std::uint32_t GetWatchKey() const { return m_watchKey; }
    const std::string& GetWatchName() const { return m_watchName; }
    bool IsRefreshPending() const { return m_refreshPending; }
    void SetRefreshPending(bool on) { m_refreshPending = on; }
    bool IsFocused() const { return m_focused; }
    bool IsSelectionWrapping() const { return m_wrapping; }
    void SetSelectionWrapping(bool on) { m_wrapping = on; }
    bool AreTooltipsActive() const { return m_tooltips; }
    void SetTooltipsActive(bool on) { m_tooltips = on; }
    bool IsOwnedByPane() const { return m_ownedByPane; }
    void SetOwnedByPane(bool on) { m_ownedByPane = on; }
    // The pane part showing the menu, or null; the pane keeps it up to date.
    CZorvMIPPane* GetContainingPane() const { return m_pane; }
    void SetContainingPane(CZorvMIPPane* pane) { m_pane = pane; }
    bool IsHiddenByStack() const { return m_hiddenByStack; }
    void SetInTransition(bool on) { m_inTransition = on; }
    bool IsLatched() const { return m_latched; }
    std::int32_t GetVerticalSpacing() const { return m_verticalSpacing; }
    std::int32_t GetHorizontalSpacing() const { return m_horizontalSpacing; }
    CZorvMenu* GetParentMenu() const { return m_parent; }
    void SetParentMenu(CZorvMenu* parent) { m_parent = parent; }
    // Whether making the menu the parent would close a loop of parent links.
    bool WouldBeOwnAncestor(const CZorvMenu* parent) const;
    // The last menu up the parent links (the menu itself without a parent); the walk stops after the
    // longest chain.
    CZorvMenu* GetRootMenu();
    CZorvItemList& GetDrawOrderList() { return m_drawOrder; }
    void SetInputConsumed(bool on) { m_inputConsumed = on; }
    void SetActiveInStackFlag(bool on) { m_activeInStack = on; }
    void SetChildAnchorsRelative(bool on) { m_childAnchorsRelative = on; }
    void SetMouseCapture(bool on) { m_mouseCapture = on; }
    bool IsInputConsumed() const { return m_inputConsumed; }
    std::uint32_t GetSourceLine() const { return m_sourceLine; }
    const std::string& GetSourceFile() const { return m_sourceFile; }
    const std::string& GetLogicFile() const { return m_logicFile; }
    std::uint32_t GetLogicLine() const { return m_logicLine; }
    bool IsLayoutChanged() const { return m_layoutChanged; }
    CZorvMenuItem* GetAwaitedItem() const { return m_awaitedItem; }
    std::int32_t GetAwaitedEvent() const { return m_awaitedEvent; }
    std::int32_t GetScriptRow() const { return m_scriptRow; }
    const std::vector<CZorvMenuItemPart*>& GetWithdrawnParts() const { return m_withdrawn; }
    bool HasCoroutine() const { return m_coroutine != nullptr; }

private:
    void StartScriptCoroutine(std::int32_t event);
    void StepCoroutine();
    void GiveBackFloatingParts();
    void WithdrawFloatingParts();
    std::int32_t FloatingKey() const;
    bool Matches(const CZorvMenuItem* item, bool selectableOnly, std::int32_t group) const;
    void ClearSelection();
    // The screen point navigation measures from: the translation of the item root's screen transform.
    static void ReferencePoint(const CZorvMenuItem* item, float& x, float& y);
    template <class Visit>
    void ForEachUpPaneChain(Visit&& visit);

    CZorvItemList m_items;      // owned
    CZorvItemList m_drawOrder;  // the same items, front last
    CZorvMenuItem* m_default = nullptr;
    CZorvMenuItem* m_active = nullptr;
    CZorvMenuItem* m_pointerItem = nullptr;
    CZorvMenuItem* m_hoverItem = nullptr;
    CZorvMenuItem* m_selected = nullptr;
    CZorvMenuItem* m_highlighted = nullptr;
    CZorvMenuItem* m_hitItem = nullptr;
    CZorvMenuItem* m_awaitedItem = nullptr;
    std::int32_t m_awaitedEvent = 0;
    QV::ILuaStateProvider* m_context = nullptr;  // not owned
    std::int32_t m_scriptRow = -1;
    std::unique_ptr<CZorvMenuItemPart> m_root;
    bool m_visibleInStack = false;
    bool m_activeInStack = false;
    bool m_freeFocus = false;
    bool m_autoFocus = true;
    bool m_mouseCapture = false;
    bool m_watchesProperty = false;
    bool m_inputListener = false;
    bool m_stackTransparent = false;
    bool m_stackCapture = false;
    bool m_fixedOrder = false;
    bool m_autoReselect = false;
    bool m_multitouch = false;
    bool m_passive = false;
    bool m_doubleTap = false;
    std::uint32_t m_watchKey = 0;
    std::string m_watchName = "*";
    bool m_refreshPending = false;
    bool m_focused = false;
    bool m_marked = false;
    bool m_latched = false;
    bool m_wrapping = true;
    bool m_tooltips = false;
    bool m_ownedByPane = false;
    CZorvMIPPane* m_pane = nullptr;  // not owned
    bool m_clearPointerRequest = false;
    std::int32_t m_verticalSpacing = 0;
    std::int32_t m_horizontalSpacing = 0;
    std::string m_name;
    std::string m_moduleName;
    std::vector<CZorvMenuItemPart*> m_withdrawn;  // floating parts held back while hidden (not owned)
    IMenuSystem* m_system = nullptr;              // not owned
    bool m_hiddenByStack = false;
    bool m_inTransition = false;
    std::unique_ptr<QV::CLuaCoroutine> m_coroutine;
    CZorvMenuItem* m_dragged = nullptr;
    CZorvMenuItem* m_dragHost = nullptr;
    float m_dragStart[2] = {0.0f, 0.0f};
    float m_lastPointer[2] = {0.0f, 0.0f};
    bool m_dragSamplePending = false;
    CZorvMenu* m_parent = nullptr;  // not owned
    bool m_inputConsumed = false;
    std::uint32_t m_sourceLine = 0;
    std::string m_sourceFile;
    std::string m_logicFile;
    std::uint32_t m_logicLine = 0;
    CZorvMenus* m_registry = nullptr;  // the registry that holds it, null while in none
    bool m_layoutChanged = false;
    bool m_childAnchorsRelative = false;  // "set_child_anchors_relative": items anchor to the screen
    // Counts the times the item list was emptied, so that walks over it stop when a script empties it.
    std::uint32_t m_itemsGeneration = 0;
};

// Told the name of each menu a stack pushes, as its entrance starts (null: nobody is told). The game's
// session log records the menus a player passes through with it. Any thread that runs the menu passes.
using qvZorvMenuEnteredHook = void (*)(const char* name);
void qv_ZorvMenu_SetEnteredHook(qvZorvMenuEnteredHook hook);
