// CZorvMenuItem: one scripted element of a menu (a button, a list entry, a panel, the pointer). It owns a
// tree of parts under one root part (a CZorvMIPBase), which carries the item's geometry, and keeps the
// item's selection, focus and input flags. It raises its script module's event functions (kEvent...,
// resolved once per module in CZorvScriptEventTables), each called with (item, menu or nil, ...).
//
// The menu decides selection, highlight, activation and input routing; the item does what happens inside
// one item. An item without a menu (the input object's pointer item, a bare item) raises nothing through
// RaiseEvent and runs no part-event dispatch.
//
// Threads: the thread that runs the menu passes; every script call takes the menu context's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "engine/ui/services/qv_IContentEventHandler.h"

class CZorvMenu;
class CZorvMIPBase;
class CZorvMenuItemPart;
class CZorvMIPAudio;
class CZorvMIPPane;
class CZorvInput;
class CZorvDrawState;
class CZorvProperties;
struct CZorvControlEvent;
struct CZorvFrameInfo;
namespace QV {
class CLuaStack;
class CLuaTable;
class ILuaStateProvider;
}  // namespace QV

class CZorvMenuItem : public QV::CLuaClass<CZorvMenuItem>, public IContentEventHandler {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMenuItem";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMenuItem> kLuaMethods[];
    // The script methods (qv_ZorvMenuItemScript.cpp) are free functions over the item; the ones that act
    // on the root part exactly as a part method does run the parts' shared method on it.
    using ScriptMethod = int (*)(CZorvMenuItem& item, IStack& stack);
    template <ScriptMethod Method>
    int CallMethod(IStack& stack) {
        return Method(*this, stack);
    }
    template <CZorvPartMethod Method>
    int CallRoot(IStack& stack);

    // The item's script events: their numbers index the module's row of the event tables.
    enum Event : std::int32_t {
        kEventInitialise = 0,
        kEventPush = 1,
        kEventPop = 2,
        kEventHighlight = 3,
        kEventDehighlight = 4,
        kEventSelect = 5,
        kEventDeselect = 6,
        kEventButtonDown = 7,
        kEventButtonUp = 8,
        kEventActivate = 9,
        kEventDeactivate = 10,
        kEventMouse = 11,
        kEventMouseOver = 12,
        kEventInput = 13,
        kEventEnable = 14,
        kEventDisable = 15,
        kEventSize = 16,
        kEventUpdate = 17,
        kEventRefresh = 18,
        kEventMessage = 19,
        kEventPart = 20,
        kEventDrag = 21,
        kEventDrop = 22,
        kEventDragAbort = 23,
        kEventDragTarget = 24,
        kEventMenuFocus = 25,
        kEventControllerChange = 26,
    };
    // The order flags the menu sets while creating items.
    static constexpr std::uint8_t kOrderFirst = 1u << 0;
    static constexpr std::uint8_t kOrderLast = 1u << 1;
    // No navigation neighbour in that direction.
    static constexpr std::int32_t kNoNavigation = -2;
    // Directions of the navigation table.
    enum Direction : int { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

    // A bare item: no menu, no script.
    CZorvMenuItem();
    // An item of the menu whose events are the functions of the module (its row in the menu's state).
    CZorvMenuItem(CZorvMenu* menu, const char* module);
    // An item without a menu whose module row lives in the stack's state (the pointer item).
    CZorvMenuItem(IStack& stack, const char* module);
    CZorvMenuItem(const CZorvMenuItem&) = delete;
    CZorvMenuItem& operator=(const CZorvMenuItem&) = delete;
    ~CZorvMenuItem() override;

    // ---- Definition ----
    // Reads the definition keys in their fixed order (a key of the wrong type raises the typed read's
    // error on the table's stack, leaving the keys read before it applied), then raises "initialise" with
    // the table. Without a table only "initialise" is raised, with nothing pushed.
    void ReadDefinition(QV::CLuaStack& stack, QV::CLuaTable* table);
    // The same on a stack opened on the menu's context.
    void Configure(QV::CLuaTable* table);

    // ---- Script events ----
    // Calls the module function of the event with (item, menu or nil, the values on the stack); the
    // results stay on the stack. Without a row or a function the stack is cleared.
    void CallScript(IStack& stack, std::int32_t event);
    // Without a menu nothing; else the event with no arguments on a fresh stack of the menu's context.
    void RaiseEvent(std::int32_t event);
    bool HasEvent(std::int32_t event);

    // ---- Frame ----
    void Update(const CZorvFrameInfo& frame);
    void Draw(const CZorvDrawState& state);
    // The edit-mode position text drawn under the item ("%3.0f,%3.0f").
    std::string FormatEditPosition() const;

    // ---- Pointer and input ----
    // The point in the root part's frame lies in its box, edges included; a collapsed item is never hit.
    bool HitTest(float x, float y) const;
    bool HandleMouse(float x, float y, CZorvInput* input);
    // Puts the item's origin under the point (unless its position is locked); a running move stops.
    void DragTo(float x, float y);
    bool HandleListenerInput(CZorvInput* input);
    bool HandleFocusInput(CZorvInput* input);
    // Raises "on_input" with the input object (nil for null); its first result, read as a boolean.
    bool RaiseInput(CZorvInput* input);

    // ---- State operations (each raises its event; a disabled item changes and raises nothing) ----
    void Select();
    void Deselect();
    void Highlight();
    void Dehighlight();
    void Activate();
    void Deactivate();
    void Enable();
    void Disable();
    void RaisePush() { RaiseEvent(kEventPush); }
    void RaisePop() { RaiseEvent(kEventPop); }
    void RaiseDrag() { RaiseEvent(kEventDrag); }
    void RaiseDrop() { RaiseEvent(kEventDrop); }
    void RaiseDragAbort() { RaiseEvent(kEventDragAbort); }
    // Clears refresh pending, then "on_refresh".
    void RaiseRefresh();
    void RequestRefresh() { m_refreshPending = true; }

    // ---- Notifications ----
    void OnMouseOver(bool inside, bool buttonHeld);
    void OnDragTarget(CZorvMenuItem* target);
    void OnMenuFocus(bool focused);
    void OnControllerChange(std::int32_t previous, std::int32_t current);
    void OnPropertiesChanged(const CZorvControlEvent& notice);
    void OnDialog(bool showing);
    void OnContentEvent(CZorvMenuItemPart* part, const char* name, const char* detail) override;

    // ---- Geometry (the root part's, with an optional duration and curve) ----
    void SetPositionX(float x, std::uint32_t durationMs = 0, std::uint32_t transition = 0);
    void SetPositionY(float y, std::uint32_t durationMs = 0, std::uint32_t transition = 0);
    // Moves by the delta, at once or by a transition; nothing while the position is locked.
    void MoveX(float dx, std::uint32_t durationMs = 0, std::uint32_t transition = 0);
    void MoveY(float dy, std::uint32_t durationMs = 0, std::uint32_t transition = 0);
    void SetOrigin(float x, float y, std::uint32_t durationMs = 0, std::uint32_t transition = 0);
    void SetScale(float scale, std::uint32_t durationMs = 0, std::uint32_t transition = 0);
    void SetAlpha(float alpha, std::uint32_t durationMs = 0, std::uint32_t transition = 0);
    // The size forms raise "on_size" when the size changed.
    bool SetWidth(float width, std::uint32_t durationMs = 0, std::uint32_t transition = 0);
    bool SetHeight(float height, std::uint32_t durationMs = 0, std::uint32_t transition = 0);
    bool SetSize(float width, float height, std::uint32_t durationMs = 0, std::uint32_t transition = 0);

    // ---- Helpers of the menu and the script methods ----
    // An empty name (or null) or a name whose key is 0 clears the watch (kind 0); "*" watches everything.
    void SetPropertyWatch(const char* name, std::int32_t kind);
    void ResolveItemAnchor(CZorvMenu* menu);
    const char* GetTooltipText() const;
    void AddPart(CZorvMenuItemPart* parent, CZorvMenuItemPart* part);
    // Game code's create operations, as the script's create methods: a new part of the class below the
    // parent (the root part when null). A pane knows this item and its menu; an audio part always hangs
    // below the root part.
    template <class Part>
    Part* CreatePart(CZorvMenuItemPart* parent = nullptr) {
        auto* part = new Part();
        AddPart(parent, part);
        return part;
    }
    CZorvMIPPane* CreatePane(CZorvMenuItemPart* parent = nullptr);
    CZorvMIPAudio* CreateAudio();
    bool IsMoving() const;
    bool IsFading() const;
    CZorvMenuItem* GetItemAt(float x, float y, CZorvInput* input);
    void DrawRootDebug(std::uint32_t colour, bool force);
    void MakeSoleDebugItem();
    void ReleaseImages();
    void RestoreImages();
    void RefreshParts();
    // Prints the item's listing through the script "print" of the stack's state.
    void Dump(QV::CLuaStack& stack);

    // Selectable, enabled and its root part visible.
    bool IsUsable() const;

    // ---- Accessors ----
    CZorvMIPBase* GetRoot() const { return m_root.get(); }
    // The context a menu-less item (the pointer item) runs its scripts in; not owned.
    void SetOwnContext(QV::ILuaStateProvider* context) { m_ownContext = context; }
    CZorvMenu* GetMenu() const { return m_menu; }
    std::int32_t GetScriptRow() const { return m_scriptRow; }
    const char* GetScriptName() const { return m_scriptName; }
    std::int32_t GetGroup() const { return m_group; }
    void SetGroup(std::int32_t group) { m_group = group; }
    std::int32_t GetId() const { return m_id; }
    void SetId(std::int32_t id) { m_id = id; }
    std::int32_t GetUserIndex() const { return m_userIndex; }
    void SetUserIndex(std::int32_t index) { m_userIndex = index; }
    const std::string& GetTooltip() const { return m_tooltip; }
    void SetTooltip(const char* text) { m_tooltip = text ? text : ""; }
    std::uint32_t GetWatchKey() const { return m_watchKey; }
    const std::string& GetWatchName() const { return m_watchName; }
    std::int32_t GetWatchKind() const { return m_watchKind; }
    bool HasPropertyWatch() const { return m_watchKind != 0; }
    std::int32_t GetItemAnchorId() const { return m_itemAnchorId; }
    std::uint32_t GetTimer() const { return m_timerMs; }
    void ResetTimer() { m_timerMs = 0; }
    void SetTimer(std::uint32_t ms) { m_timerMs = ms; }
    std::int32_t GetNavigation(int direction) const { return m_navigation[direction]; }
    void SetNavigation(int direction, std::int32_t id) { m_navigation[direction] = id; }
    bool IsHighlighted() const { return m_highlighted; }
    bool IsSelected() const { return m_selected; }
    bool IsSelectable() const { return m_selectable; }
    void SetSelectable(bool on) { m_selectable = on; }
    bool IsEnabled() const { return m_enabled; }
    bool IsFixedOrder() const { return m_fixedOrder; }
    void SetFixedOrder(bool on) { m_fixedOrder = on; }
    bool IsDragTarget() const { return m_dragTarget; }
    void SetDragTarget(bool on) { m_dragTarget = on; }
    bool IsRefreshPending() const { return m_refreshPending; }
    bool IsInputListener() const { return m_inputListener; }
    void SetInputListener(bool on) { m_inputListener = on; }
    bool IsMouseListener() const { return m_mouseListener; }
    bool IsMousePassive() const { return m_mousePassive; }
    bool IsNonFocus() const { return m_nonFocus; }
    bool IsHideOnDialog() const { return m_hideOnDialog; }
    bool IsHiddenByDialog() const { return m_hiddenByDialog; }
    std::uint32_t GetBoundingColour() const { return m_boundingColour; }
    void SetBoundingColour(std::uint32_t colour) { m_boundingColour = colour; }
    std::uint8_t GetOrderFlags() const { return m_orderFlags; }
    void AddOrderFlags(std::uint8_t flags) { m_orderFlags = static_cast<std::uint8_t>(m_orderFlags | flags); }
    // All bits of the mask set.
    bool HasOrderFlags(std::uint8_t mask) const { return (m_orderFlags & mask) == mask; }
    std::uint32_t GetSourceLine() const { return m_sourceLine; }
    const std::string& GetSourceFile() const { return m_sourceFile; }
    float GetOriginX() const;
    float GetOriginY() const;

private:
    void Init();
    void BindRow(IStack& stack, const char* module);
    // The context every script call of the item runs on: the menu's, else the one it was made in.
    QV::ILuaStateProvider* GetContext() const;
    void DispatchPartEvents();

    std::int32_t m_group = -1;
    std::int32_t m_id = -1;
    std::int32_t m_userIndex = 0;
    CZorvMenu* m_menu = nullptr;             // not owned
    QV::ILuaStateProvider* m_ownContext = nullptr;  // the pointer item's context (not owned)
    std::int32_t m_scriptRow = -1;
    const char* m_scriptName = nullptr;      // the event tables' copy of the module name
    std::string m_tooltip;
    std::uint32_t m_watchKey = 0;
    std::string m_watchName;
    std::int32_t m_watchKind = 0;
    std::unique_ptr<CZorvMIPBase> m_root;
    std::int32_t m_itemAnchorId = -1;
    std::uint32_t m_timerMs = 0;
    std::int32_t m_navigation[4] = {kNoNavigation, kNoNavigation, kNoNavigation, kNoNavigation};
    bool m_highlighted = false;
    bool m_selected = false;
    bool m_selectable = false;
    bool m_enabled = true;
    bool m_fixedOrder = false;
    bool m_dragTarget = false;
    bool m_refreshPending = false;
    bool m_inputListener = false;
    bool m_mouseListener = false;
    bool m_mousePassive = false;
    bool m_nonFocus = false;
    bool m_hideOnDialog = false;
    bool m_hiddenByDialog = false;
    std::uint32_t m_boundingColour = 0;
    std::uint8_t m_orderFlags = 0;
    std::uint32_t m_sourceLine = 0;
    std::string m_sourceFile;
};
