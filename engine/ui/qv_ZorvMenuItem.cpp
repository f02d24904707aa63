/*
 * Implements a menu item as a tree of parts under one root part, driven by a definition table and
 * by script handlers found through a row in the script event tables. The definition is read into
 * the item and its root first, and the initialise handler runs after that. From then on the owner
 * feeds in frames, pointer, input and notices; the item passes these to its part tree and to its
 * script, and for pointer and input the parts get the first chance to take them. Position, size,
 * scale and visibility live in the root, while the item keeps flags such as enabled and selected.
 */
#include "engine/ui/qv_ZorvMenuItem.h"

#include "engine/ui/qv_ZorvInput.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/ui/parts/qv_ZorvMIPAudio.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/qv_ZorvMIPPane.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/qv_ZorvControlEvent.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/qv_ZorvMenu.h"
#include "engine/ui/qv_ZorvScriptEventTables.h"
#include "engine/ui/qv_ZorvScriptStack.h"

namespace {

// Stands in as the script name when no event row could be bound, and again in Dump when the name
// is null.
constexpr const char* kQvUndefinedScript = "undefined";
// The edit-mode text: its buffer and its wrap width as a multiple of the item's width.
constexpr std::size_t kQvEditTextSize = 64;
constexpr float kQvEditWrapFactor = 2.0f;

bool Present(const QV::CLuaTableIterator& value) { return value.Exists(); }

// A key read only when it holds a number (or a string that converts to one).
bool NumberAt(QV::CLuaTable& table, const char* key, float& out) {
    // On failure out is left untouched, so callers preset their default and may ignore the result:
    // with "w" missing, width stays at the 0 it was given.
    QV::CLuaTableIterator value = table[key];
    if (!value.Exists() || !value.IsNumber()) return false;
    out = value.GetScalar();
    return true;
}

// The name scripts see for an input source code.
const char* SourceName(std::int32_t source) { return CZorvDisplayInfo::GetInputSourceName(source); }

}  // namespace

// ---- Construction ---------------------------------------------------------------------------------------

CZorvMenuItem::CZorvMenuItem() { Init(); }

// The root part is created even when the menu, module or script context is missing; only the
// binding to a script row is skipped then.
CZorvMenuItem::CZorvMenuItem(CZorvMenu* menu, const char* module) : m_menu(menu) {
    Init();
    if (!menu || !module || !menu->GetScriptContext()) return;
    CZorvScriptStack stack(*menu->GetScriptContext());
    BindRow(stack.Get(), module);
}

// Binds through the caller's stack and sets no menu. RaiseEvent needs a menu, so until the item
// has one its state changes set their flags without calling the script.
CZorvMenuItem::CZorvMenuItem(IStack& stack, const char* module) {
    Init();
    if (module) BindRow(stack, module);
}

void CZorvMenuItem::Init() {
    m_root = std::make_unique<CZorvMIPBase>();
    m_root->SetFlags(kPartFlags_ItemRoot);
}

// A negative row means that no script is bound. CallScript and HasEvent both test for it before
// they look up a handler.
void CZorvMenuItem::BindRow(IStack& stack, const char* module) {
    m_scriptRow = CZorvScriptEventTables::GetOrAddRow(stack, module, kQvScriptEventsItemKind);
    m_scriptName = m_scriptRow < 0 ? kQvUndefinedScript : CZorvScriptEventTables::GetModuleName(stack, m_scriptRow);
}

// Defaulted here, where CZorvMIPBase is a complete type, because deleting the owned root requires
// that.
CZorvMenuItem::~CZorvMenuItem() = default;

// The menu takes precedence even when its context is null; m_ownContext serves only an item
// without a menu. Callers must therefore test the result for null.
QV::ILuaStateProvider* CZorvMenuItem::GetContext() const {
    return m_menu ? m_menu->GetScriptContext() : m_ownContext;
}

// ---- Definition ------------------------------------------------------------------------------------------

void CZorvMenuItem::Configure(QV::CLuaTable* table) {
    QV::ILuaStateProvider* context = GetContext();
    if (!context) return;
    CZorvScriptStack stack(*context);
    ReadDefinition(stack.Get(), table);
}

void CZorvMenuItem::ReadDefinition(QV::CLuaStack& stack, QV::CLuaTable* table) {
    if (!table) {
        // Without a table the members and the root keep their current values, and the initialise
        // handler is called with no definition argument.
        CallScript(stack, kEventInitialise);
        stack.clear();
        return;
    }
    QV::CLuaTable& t = *table;
    CZorvMIPBase& root = *m_root;
    CZorvDisplayInfo* display = CZorvDisplayInfoService::Get();
    // Size: 0 by 0 unless given (never the part's own default).
    float width = 0.0f;
    float height = 0.0f;
    NumberAt(t, "w", width);
    NumberAt(t, "h", height);
    // Replaces any "w" and "h" read above. Without a display service the key has no effect and
    // those values stand.
    if (Present(t["full_screen"]) && t["full_screen"].GetBool() && display) {
        width = display->GetVisibleWidth();
        height = display->GetVisibleHeight();
        if (display->GetAutoscale()) {
            // The larger ratio is used so that the result covers the authored area on both axes
            // while keeping the visible shape. With 1000 by 500 visible and 1280 by 720 authored,
            // the ratios are 1.28 and 1.44, so the size becomes 1440 by 720.
            const float factor = std::max(display->GetAuthoredWidth() / width, display->GetAuthoredHeight() / height);
            width *= factor;
            height *= factor;
        } else {
            root.SetAutoScale(false);
        }
    }
    // A locked size ignores the definition, including the full-screen result. The same lock guards
    // the scale further down.
    if (!root.IsSizeLocked()) {
        const bool w = root.SetWidth(width, 0, 0);
        const bool h = root.SetHeight(height, 0, 0);
        root.SetSizeSet(w || h);
    }
    float x = 0.0f;
    float y = 0.0f;
    NumberAt(t, "x", x);
    NumberAt(t, "y", y);
    // The coordinates are written straight into their fields, so a running transition is cancelled
    // first; otherwise it would go on changing the value just set.
    if (!root.IsPositionLocked()) {
        root.Cancel(root.XField());
        root.Cancel(root.YField());
        *root.XField() = x;
        *root.YField() = y;
    }
    float skewX = 0.0f;
    float skewY = 0.0f;
    float rotation = 0.0f;
    NumberAt(t, "skew_x", skewX);
    NumberAt(t, "skew_y", skewY);
    // "rotation" overrides both skews, since turning is expressed as equal skew on the two axes:
    // skew_x 10 with rotation 30 gives 30 and 30.
    if (NumberAt(t, "rotation", rotation)) skewX = skewY = rotation;
    root.Cancel(root.SkewXField());
    root.Cancel(root.SkewYField());
    *root.SkewXField() = skewX;
    *root.SkewYField() = skewY;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float scale = 1.0f;
    NumberAt(t, "scale_x", scaleX);
    NumberAt(t, "scale_y", scaleY);
    // "scale" overrides the separate axes in the same way. With none of the three keys given, the
    // scale goes back to 1.
    if (NumberAt(t, "scale", scale)) scaleX = scaleY = scale;
    if (!root.IsSizeLocked()) {
        // A NaN compares unequal, so it is written too.
        if (!(root.GetScaleX() == scaleX)) root.SetScaleX(scaleX, 0, 0);
        if (!(root.GetScaleY() == scaleY)) root.SetScaleY(scaleY, 0, 0);
    }
    if (Present(t["screen_anchor"])) root.SetAnchor(t["screen_anchor"].GetU32());
    // Read after "screen_anchor" and written through the same setter, so "anchor" wins when both
    // are present.
    if (Present(t["anchor"])) root.SetAnchor(t["anchor"].GetU32());
    if (Present(t["is_screen_anchor_relative"])) root.SetScreenAnchorRelative(t["is_screen_anchor_relative"].GetBool());
    // Only the id is stored here; ResolveItemAnchor looks the item up later, when the menu can
    // supply it. A value with the top bit set turns negative in the cast and then counts as no
    // anchor.
    if (Present(t["item_anchor_id"])) m_itemAnchorId = static_cast<std::int32_t>(t["item_anchor_id"].GetU32());
    float pox = 0.0f;
    float poy = 0.0f;
    if (Present(t["pox"])) pox = t["pox"].GetScalar();
    if (Present(t["poy"])) poy = t["poy"].GetScalar();
    root.SetPartOrigin(pox, poy);
    float ox = 0.0f;
    float oy = 0.0f;
    if (Present(t["ox"])) ox = t["ox"].GetScalar();
    if (Present(t["oy"])) oy = t["oy"].GetScalar();
    root.SetOrigin(ox, oy, 0, 0);
    if (Present(t["registration"])) {
        root.SetRegistration(t["registration"].GetU32());
        root.ApplyRegistration();
    }
    if (Present(t["origination"])) {
        root.SetOrigination(t["origination"].GetU32());
        root.ApplyRegistration();
    }
    // Comes after the full-screen step so that an explicit "auto_scale" overrides the false set
    // there.
    if (Present(t["auto_scale"])) root.SetAutoScale(t["auto_scale"].GetBool());
    // Read only when they hold numbers: an item whose id or group is some other value has none.
    m_id = -1;
    if (t["id"].Exists() && t["id"].IsNumber()) m_id = t["id"].GetS32();
    m_group = -1;
    if (t["group"].Exists() && t["group"].IsNumber()) m_group = t["group"].GetS32();
    if (Present(t["tool_tip"])) {
        // One item with a tip is enough to switch tooltips on for the whole menu; nothing here
        // switches them off again.
        if (m_menu) m_menu->SetTooltipsActive(true);
        const char* tip = t["tool_tip"].GetText();
        m_tooltip = tip ? tip : "";
    }
    if (t["navigation"].Exists()) {
        QV::CLuaTable navigation(t["navigation"]);
        // The order fixes the index into m_navigation: 0 up, 1 down, 2 left, 3 right. A direction
        // that is missing or not a number keeps its earlier value.
        static const char* const kDirections[] = {"up", "down", "left", "right"};
        for (int direction = 0; direction < 4; ++direction) {
            QV::CLuaTableIterator entry = navigation[kDirections[direction]];
            if (entry.Exists() && entry.IsNumber()) m_navigation[direction] = entry.GetS32();
        }
    }
    // These two fall back to false when absent, so an item must ask to be selectable. "enabled"
    // and "is_visible" below instead leave the current state alone when absent.
    m_fixedOrder = t["fixed_order"].Exists() ? t["fixed_order"].GetBool() : false;
    m_selectable = t["is_selectable"].Exists() ? t["is_selectable"].GetBool() : false;
    if (Present(t["enabled"])) m_enabled = t["enabled"].GetBool();
    if (Present(t["is_visible"])) root.SetVisible(t["is_visible"].GetBool());
    if (Present(t["is_non_focus"]) && t["is_non_focus"].GetBool()) m_nonFocus = true;
    // Either kind of listener is also taken out of focus. A false value here does not undo an
    // earlier true.
    if (Present(t["is_input_listener"]) && t["is_input_listener"].GetBool()) m_inputListener = m_nonFocus = true;
    if (Present(t["is_mouse_listener"]) && t["is_mouse_listener"].GetBool()) m_mouseListener = m_nonFocus = true;
    // Must follow the listener keys, because it overrides the focus flag they set:
    // is_input_listener with is_listener_selectable both true gives a listener that can still take
    // focus.
    if (Present(t["is_listener_selectable"])) m_nonFocus = !t["is_listener_selectable"].GetBool();
    if (Present(t["is_mouse_passive"])) m_mousePassive = t["is_mouse_passive"].GetBool();
    // An item has a single watch. The network key is read second and replaces this one when both
    // are present, and an empty network name clears it.
    if (Present(t["property_watch"])) SetPropertyWatch(t["property_watch"].GetText(), QV_PROPERTY_WATCH_NORMAL);
    if (Present(t["network_property_watch"]))
        SetPropertyWatch(t["network_property_watch"].GetText(), QV_PROPERTY_WATCH_NETWORK);
    root.SetDebug(t["debug_view"].Exists() ? t["debug_view"].GetBool() : false);
    // A source line is read only along with a source file; on its own it is ignored.
    if (Present(t["source_file"])) {
        const char* file = t["source_file"].GetText();
        m_sourceFile = file ? file : "";
        if (t["source_line"].Exists()) m_sourceLine = t["source_line"].GetU32();
    }
    if (Present(t["is_drag_target"])) m_dragTarget = t["is_drag_target"].GetBool();
    if (Present(t["is_hide_on_dialog"])) m_hideOnDialog = t["is_hide_on_dialog"].GetBool();
    if (Present(t["global_mask"])) root.SetMask(t["global_mask"].GetText());
    // The handler runs last, so it sees the definition already applied and its own changes are not
    // overwritten. The table is passed to it as an argument.
    stack.push_CLuaTable(table);
    CallScript(stack, kEventInitialise);
    stack.clear();
}

// ---- Script events ---------------------------------------------------------------------------------------

void CZorvMenuItem::CallScript(IStack& stack, std::int32_t event) {
    // Event arguments must already be on the stack. A ref of 0 means there is no handler, and the
    // stack is then cleared so that a caller reading a result does not find its own arguments
    // there.
    const std::int32_t ref = m_scriptRow < 0 ? 0 : CZorvScriptEventTables::GetEventRef(stack, m_scriptRow, event);
    if (ref == 0) {
        stack.clear();
        return;
    }
    // The menu and then the item are moved below the arguments, so the handler receives item,
    // menu, arguments. For the mouse event that is item, menu, input, x, y.
    CZorvMenu::PushOrNil(stack, m_menu);
    stack.rotateToBottom(1);
    PushOrNil(stack, this);
    stack.rotateToBottom(1);
    stack.callRef(ref);
}

bool CZorvMenuItem::HasEvent(std::int32_t event) {
    QV::ILuaStateProvider* context = GetContext();
    if (m_scriptRow < 0 || !context) return false;
    CZorvScriptStack stack(*context);
    return CZorvScriptEventTables::GetEventRef(stack.Get(), m_scriptRow, event) != 0;
}

// Raises an event that has no arguments and discards whatever the handler returns. It uses the
// menu's context only, not m_ownContext.
void CZorvMenuItem::RaiseEvent(std::int32_t event) {
    if (!m_menu || !m_menu->GetScriptContext()) return;
    CZorvScriptStack stack(*m_menu->GetScriptContext());
    CallScript(stack.Get(), event);
    stack.Get().clear();
}

// ---- State operations ----------------------------------------------------------------------------------

void CZorvMenuItem::Select() {
    if (!m_enabled) return;
    // The flag changes before the event, so the handler already sees the new state; the other
    // state operations keep this order. A disabled item changes neither flag nor script.
    m_selected = true;
    RaiseEvent(kEventSelect);
}

void CZorvMenuItem::Deselect() {
    if (!m_enabled) return;
    m_selected = false;
    RaiseEvent(kEventDeselect);
}

void CZorvMenuItem::Highlight() {
    if (!m_enabled) return;
    m_highlighted = true;
    RaiseEvent(kEventHighlight);
}

void CZorvMenuItem::Dehighlight() {
    if (!m_enabled) return;
    m_highlighted = false;
    RaiseEvent(kEventDehighlight);
}

void CZorvMenuItem::Activate() {
    if (m_enabled) RaiseEvent(kEventActivate);
}

void CZorvMenuItem::Deactivate() {
    if (m_enabled) RaiseEvent(kEventDeactivate);
}

// Raises its event only on a real change, so repeated calls are silent.
void CZorvMenuItem::Enable() {
    if (m_enabled) return;
    m_enabled = true;
    RaiseEvent(kEventEnable);
}

void CZorvMenuItem::Disable() {
    if (!m_enabled) return;
    // The disable event still reaches the script because RaiseEvent does not look at m_enabled.
    // The selected and highlighted flags stay as they were, and Deselect and Dehighlight do
    // nothing until the item is enabled again.
    m_enabled = false;
    RaiseEvent(kEventDisable);
}

void CZorvMenuItem::RaiseRefresh() {
    // Cleared before the call, so that a watched change noticed while the handler runs is kept for
    // the next Update instead of being lost.
    m_refreshPending = false;
    RaiseEvent(kEventRefresh);
}

bool CZorvMenuItem::IsUsable() const { return m_selectable && m_enabled && m_root->IsVisible(); }

// ---- Frame -------------------------------------------------------------------------------------------------

void CZorvMenuItem::Update(const CZorvFrameInfo& frame) {
    if (m_refreshPending) RaiseRefresh();
    CZorvMIPBase& root = *m_root;
    // Sampled before the tree advances. A size transition that ends during this frame then still
    // raises its last size event, which a test made afterwards would miss.
    const bool sizing = root.IsAnimating(root.WidthField()) || root.IsAnimating(root.HeightField());
    root.UpdateTree(frame);
    if (sizing) RaiseEvent(kEventSize);
    m_timerMs += frame.elapsedMs;
    if (m_menu) DispatchPartEvents();
    RaiseEvent(kEventUpdate);
}

void CZorvMenuItem::DispatchPartEvents() {
    // The walk over the sub-parts is skipped when the script has no part handler. The root's own
    // events go to the menu either way.
    if (HasEvent(kEventPart)) {
        for (CZorvMenuItemPart* part : m_root->GetSubParts()) part->DispatchEventsTree(this, false);
    }
    m_root->DispatchEvents(m_menu);
}

void CZorvMenuItem::Draw(const CZorvDrawState& state) {
    CZorvMIPBase& root = *m_root;
    root.Render(state, true);
    // A bounding colour of 0 means no outline.
    if (m_boundingColour != 0 && root.IsVisible()) {
        CZorvMenuItemPart::DrawOutline(root.GetDrawState().screenTransform, m_boundingColour, root.GetWidth(),
                                       root.GetHeight());
    }
    const CZorvDisplayInfo* display = CZorvDisplayInfoService::Get();
    if (display && display->GetEditMode()) {
        const std::string text = FormatEditPosition();
        const std::u16string wide = qv_UTF8ToWString(text.c_str());
        const qvM23& m = root.GetDrawState().screenTransform;
        // Flattens the 3 by 3 matrix to the first two columns of its three rows, which is the
        // six-value layout passed to the text call.
        const float transform[6] = {m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1], m.m[2][0], m.m[2][1]};
        qvGraphicsLockScope lock;
        qv_Font_LayoutText(qv_Font_GetDefault(), wide.c_str(), 0, transform, -1, root.GetWidth() * kQvEditWrapFactor, 0,
                           nullptr, nullptr, 0, nullptr);
    }
}

// Rounds to whole units and pads each number to three places: x 5.4 and y 120 give "  5,120".
std::string CZorvMenuItem::FormatEditPosition() const {
    // Very large floats can need up to 39 digits each; snprintf then cuts the text to 63
    // characters and still terminates it.
    char text[kQvEditTextSize];
    std::snprintf(text, sizeof text, "%3.0f,%3.0f", static_cast<double>(m_root->GetX()),
                  static_cast<double>(m_root->GetY()));
    return text;
}

// ---- Pointer and input ----------------------------------------------------------------------------------

bool CZorvMenuItem::HitTest(float x, float y) const {
    qvV2 local;
    // Fails when the root's transform cannot be inverted, and the item then counts as missed. The
    // edges belong to the item: at width 100, local x 0 and 100 both hit and 100.5 does not.
    // Visibility and the enabled flag are not considered.
    if (!m_root->ScreenToLocal(&local, qvV2{x, y})) return false;
    return 0.0f <= local.x && local.x <= m_root->GetWidth() && 0.0f <= local.y && local.y <= m_root->GetHeight();
}

bool CZorvMenuItem::HandleMouse(float x, float y, CZorvInput* input) {
    if (!m_enabled) return false;
    QV::ILuaStateProvider* context = GetContext();
    if (!context) return false;
    CZorvScriptStack scope(*context);
    QV::CLuaStack& stack = scope.Get();
    const bool click = input && input->IsMouseClick();
    const bool release = input && input->IsMouseRelease();
    // Button handlers run wherever the pointer is, and their results are dropped by the clear that
    // follows. That clear also keeps leftovers out of the next call's arguments.
    if (click) CallScript(stack, kEventButtonDown);
    stack.clear();
    if (release) CallScript(stack, kEventButtonUp);
    stack.clear();
    // Both flags are true only with a non-null input, so the pointer is not followed when there is
    // none.
    if (click || release) OnMouseOver(HitTest(x, y), input->IsMouseDown());
    // Parts come before the item's own mouse handler; once a part takes the pointer, that handler
    // is not called.
    if (m_root->PointerTree(x, y, input)) return true;
    // A root whose transform has no inverse is never hit, and reports no local point.
    qvV2 local{0.0f, 0.0f};
    if (!m_root->ScreenToLocal(&local, qvV2{x, y})) return false;
    CZorvInput::PushOrNil(stack, input);
    stack.push_qvScalar(local.x);
    stack.push_qvScalar(local.y);
    CallScript(stack, kEventMouse);
    const bool taken = qv_ZorvScript_ReadBoolResult(stack);
    stack.clear();
    return taken;
}

void CZorvMenuItem::DragTo(float x, float y) {
    qvV2 local;
    if (!m_root->ScreenToLocal(&local, qvV2{x, y})) return;
    if (m_root->IsPositionLocked()) return;
    // The item moves by the distance from its origin to the pointer, both in local units: origin
    // 50 and pointer 70 add 20 to x. An axis with no difference is left alone, including any
    // transition on it.
    const float dx = local.x - m_root->GetOriginX();
    const float dy = local.y - m_root->GetOriginY();
    // The move is written at once and any running transition on the coordinate is cancelled, so a
    // running move no longer pulls the item away.
    if (dx != 0.0f) {
        m_root->Cancel(m_root->XField());
        *m_root->XField() += dx;
    }
    if (dy != 0.0f) {
        m_root->Cancel(m_root->YField());
        *m_root->YField() += dy;
    }
}

bool CZorvMenuItem::HandleListenerInput(CZorvInput* input) {
    if (!m_enabled) return false;
    // Parts are offered the input whether or not the item is a listener; only the item's own
    // script depends on m_inputListener.
    if (m_root->GlobalInputTree(input)) return true;
    return m_inputListener && RaiseInput(input);
}

bool CZorvMenuItem::HandleFocusInput(CZorvInput* input) {
    // Listeners are turned away here because HandleListenerInput already serves them, which keeps
    // their script from getting the same input by both routes.
    if (m_inputListener || !m_enabled) return false;
    if (m_root->FocusedInputTree(input)) return true;
    return RaiseInput(input);
}

// Does not test m_enabled itself; both callers do so first. The result tells them whether the
// script took the input.
bool CZorvMenuItem::RaiseInput(CZorvInput* input) {
    QV::ILuaStateProvider* context = GetContext();
    if (!context) return false;
    CZorvScriptStack scope(*context);
    QV::CLuaStack& stack = scope.Get();
    CZorvInput::PushOrNil(stack, input);
    CallScript(stack, kEventInput);
    const bool taken = qv_ZorvScript_ReadBoolResult(stack);
    stack.clear();
    return taken;
}

// ---- Notifications ---------------------------------------------------------------------------------------

void CZorvMenuItem::OnMouseOver(bool inside, bool buttonHeld) {
    if (!m_enabled) return;
    QV::ILuaStateProvider* context = GetContext();
    if (!context) return;
    CZorvScriptStack scope(*context);
    scope.Get().push_qvBool(inside);
    scope.Get().push_qvBool(buttonHeld);
    CallScript(scope.Get(), kEventMouseOver);
    scope.Get().clear();
}

void CZorvMenuItem::OnDragTarget(CZorvMenuItem* target) {
    QV::ILuaStateProvider* context = GetContext();
    if (!context) return;
    CZorvScriptStack scope(*context);
    PushOrNil(scope.Get(), target);
    CallScript(scope.Get(), kEventDragTarget);
    scope.Get().clear();
}

void CZorvMenuItem::OnMenuFocus(bool focused) {
    // Parts gain focus only if this item is also the selected one, while the script is told the
    // menu's focus as it is.
    m_root->FocusTree(focused && m_selected);
    QV::ILuaStateProvider* context = GetContext();
    if (!context) return;
    CZorvScriptStack scope(*context);
    scope.Get().push_qvBool(focused);
    CallScript(scope.Get(), kEventMenuFocus);
    scope.Get().clear();
}

void CZorvMenuItem::OnControllerChange(std::int32_t previous, std::int32_t current) {
    // The script gets source names, while the parts get the raw codes. The parts are informed even
    // when there is no script context.
    if (QV::ILuaStateProvider* context = GetContext()) {
        CZorvScriptStack scope(*context);
        scope.Get().push_qvText(SourceName(previous));
        scope.Get().push_qvText(SourceName(current));
        CallScript(scope.Get(), kEventControllerChange);
        scope.Get().clear();
    }
    m_root->InputDeviceTree(previous, current);
}

void CZorvMenuItem::OnPropertiesChanged(const CZorvControlEvent& notice) {
    // A kind or key of zero means nothing is watched, and a change of the other kind is ignored.
    // The match only marks the item, so several changes before the next Update lead to one refresh
    // event. The parts receive the notice in every case.
    if (m_watchKind != 0 && m_watchKind == notice.kind && m_watchKey != 0 && notice.properties &&
        notice.properties->hasChanged(m_watchKey)) {
        m_refreshPending = true;
    }
    m_root->ControlEventTree(notice);
}

void CZorvMenuItem::OnDialog(bool showing) {
    if (!m_hideOnDialog) return;
    if (showing) {
        // Remembers whether the dialog was what hid the item, so one that was already hidden stays
        // hidden when the dialog closes.
        m_hiddenByDialog = m_root->IsVisible();
        if (m_hiddenByDialog) m_root->SetVisible(false);
        return;
    }
    if (m_hiddenByDialog && !m_root->IsVisible()) m_root->SetVisible(true);
    m_hiddenByDialog = false;
}

// Passes the part, the name and the detail to the same handler that DispatchPartEvents tests for.
// Null texts become empty strings, so the script gets a string in both places.
void CZorvMenuItem::OnContentEvent(CZorvMenuItemPart* part, const char* name, const char* detail) {
    if (!part || !m_menu || !m_menu->GetScriptContext()) return;
    CZorvScriptStack scope(*m_menu->GetScriptContext());
    QV::CLuaStack& stack = scope.Get();
    part->PushToLua(stack);
    stack.push_qvText(name ? name : "");
    stack.push_qvText(detail ? detail : "");
    CallScript(stack, kEventPart);
    stack.clear();
}

// ---- Geometry ---------------------------------------------------------------------------------------------

void CZorvMenuItem::SetPositionX(float x, std::uint32_t durationMs, std::uint32_t transition) {
    m_root->SetPositionX(x, durationMs, transition);
}

void CZorvMenuItem::SetPositionY(float y, std::uint32_t durationMs, std::uint32_t transition) {
    m_root->SetPositionY(y, durationMs, transition);
}

void CZorvMenuItem::MoveX(float dx, std::uint32_t durationMs, std::uint32_t transition) {
    m_root->MoveX(dx, durationMs, transition);
}

void CZorvMenuItem::MoveY(float dy, std::uint32_t durationMs, std::uint32_t transition) {
    m_root->MoveY(dy, durationMs, transition);
}

// A pane is built with its menu and item, then attached under the given parent, or under the root
// when parent is null.
CZorvMIPPane* CZorvMenuItem::CreatePane(CZorvMenuItemPart* parent) {
    auto* pane = new CZorvMIPPane(m_menu, this);
    AddPart(parent, pane);
    return pane;
}

CZorvMIPAudio* CZorvMenuItem::CreateAudio() { return CreatePart<CZorvMIPAudio>(nullptr); }

void CZorvMenuItem::SetOrigin(float x, float y, std::uint32_t durationMs, std::uint32_t transition) {
    m_root->SetOrigin(x, y, durationMs, transition);
}

void CZorvMenuItem::SetScale(float scale, std::uint32_t durationMs, std::uint32_t transition) {
    m_root->SetScale(scale, durationMs, transition);
}

void CZorvMenuItem::SetAlpha(float alpha, std::uint32_t durationMs, std::uint32_t transition) {
    m_root->SetAlpha(alpha, durationMs, transition);
}

bool CZorvMenuItem::SetWidth(float width, std::uint32_t durationMs, std::uint32_t transition) {
    const bool changed = m_root->SetWidth(width, durationMs, transition);
    // Raised at once when the root reports a change. If the size is animated, Update goes on
    // raising the event for each frame of the transition.
    if (changed) RaiseEvent(kEventSize);
    return changed;
}

bool CZorvMenuItem::SetHeight(float height, std::uint32_t durationMs, std::uint32_t transition) {
    const bool changed = m_root->SetHeight(height, durationMs, transition);
    if (changed) RaiseEvent(kEventSize);
    return changed;
}

// Changes both sides and raises one size event, where SetWidth followed by SetHeight could raise
// two.
bool CZorvMenuItem::SetSize(float width, float height, std::uint32_t durationMs, std::uint32_t transition) {
    const bool changed = m_root->SetSize(width, height, durationMs, transition);
    if (changed) RaiseEvent(kEventSize);
    return changed;
}

// ---- Helpers ----------------------------------------------------------------------------------------------

void CZorvMenuItem::SetPropertyWatch(const char* name, std::int32_t kind) {
    // A null or empty name gives key 0, which clears the watch. Key 0 is reserved for "no watch",
    // so a name whose checksum happened to be 0 would be treated the same way.
    const std::uint32_t key = name && *name ? qv_CRC32(0, name, std::strlen(name)) : 0;
    if (key == 0) {
        m_watchKind = QV_PROPERTY_WATCH_NONE;
        m_watchKey = 0;
        m_watchName.clear();
        return;
    }
    m_watchName = name;
    m_watchKey = key;
    m_watchKind = kind;
}

void CZorvMenuItem::ResolveItemAnchor(CZorvMenu* menu) {
    // Ids of 0 and below mean no anchor. If the id is not found in the menu, the root's anchor
    // part is left as it was.
    if (!menu || m_itemAnchorId <= 0) return;
    if (CZorvMenuItem* anchor = menu->GetItems().FindById(m_itemAnchorId)) m_root->SetAnchorPart(anchor->GetRoot());
}

const char* CZorvMenuItem::GetTooltipText() const {
    // A tip on the root wins over the one from the definition, even if it is an empty string. The
    // fallback pointer belongs to m_tooltip and is valid only until that string changes.
    if (const char* tip = m_root->GetToolTip()) return tip;
    return m_tooltip.c_str();
}

void CZorvMenuItem::AddPart(CZorvMenuItemPart* parent, CZorvMenuItemPart* part) {
    if (!part) return;
    // A null parent means the root. The holder is marked active only after the part has been
    // appended to it.
    CZorvMenuItemPart* holder = parent ? parent : m_root.get();
    holder->AppendSubPart(part);
    holder->MarkActive();
}

bool CZorvMenuItem::IsMoving() const { return m_root->IsAnimating(m_root->XField()) || m_root->IsAnimating(m_root->YField()); }

bool CZorvMenuItem::IsFading() const { return m_root->IsAnimating(m_root->AlphaField()); }

CZorvMenuItem* CZorvMenuItem::GetItemAt(float x, float y, CZorvInput* input) { return m_root->ItemAtTree(x, y, input); }

void CZorvMenuItem::DrawRootDebug(std::uint32_t colour, bool force) {
    if (m_root->IsDebug() || force) m_root->DrawDebug(colour, force);
}

void CZorvMenuItem::MakeSoleDebugItem() {
    if (m_menu) {
        // This item is normally among those cleared, so its own flag must be set after the loop.
        // Without a menu only this item's flag changes.
        for (CZorvMenuItem* item : m_menu->GetItems().InUse()) item->GetRoot()->SetDebug(false);
    }
    m_root->SetDebug(true);
}

void CZorvMenuItem::ReleaseImages() { m_root->ReleaseImagesInTree(); }
void CZorvMenuItem::RestoreImages() { m_root->RestoreImagesInTree(); }
void CZorvMenuItem::RefreshParts() { m_root->RefreshTree(); }

float CZorvMenuItem::GetOriginX() const { return m_root->GetOriginX(); }
float CZorvMenuItem::GetOriginY() const { return m_root->GetOriginY(); }

// ---- Listing ----------------------------------------------------------------------------------------------

void CZorvMenuItem::Dump(QV::CLuaStack& stack) {
    const CZorvMIPBase& root = *m_root;
    // Hands everything on the stack to the script's print as one line, then clears the stack so
    // the next line starts empty.
    const auto print = [&stack] { stack.callGlobal("print"); stack.clear(); };
    stack.push_qvText("Item : ");
    stack.push_qvText("  type : ");
    stack.push_qvText(m_scriptName ? m_scriptName : kQvUndefinedScript);
    print();
    stack.push_qvText("  origin   : ");
    stack.push_qvScalar(root.GetOriginX());
    stack.push_qvText(",");
    stack.push_qvScalar(root.GetOriginY());
    print();
    stack.push_qvText("  position : ");
    stack.push_qvScalar(root.GetX());
    stack.push_qvText(",");
    stack.push_qvScalar(root.GetY());
    print();
    stack.push_qvText("Blendmode :");
    stack.push_qvText(root.GetBlendModeName());
    print();
    std::string geometry = root.FormatGeometry();
    // Keeps the geometry line to 511 characters at most.
    if (geometry.size() > 511) geometry.resize(511);
    stack.push_qvString(geometry);
    print();
    int index = 0;
    for (CZorvMenuItemPart* part : root.GetSubParts()) {
        // Counted before the null test, so IDX is the part's place in the list, starting at 1,
        // even when empty entries come before it.
        ++index;
        if (!part) continue;
        PartDescription description;
        part->GetDescription(description);
        // Six flag places and a terminator. Only the first is filled, with v for a visible part;
        // the blanks keep the width constant.
        char flags[7] = "      ";
        if (part->IsVisible()) flags[0] = 'v';
        stack.push_qvText(" ");
        stack.push_qvText(flags);
        stack.push_qvString(description.kind);
        stack.push_qvString(description.detail);
        stack.push_qvText("IDX:");
        stack.push_qvS32(index);
        stack.push_qvText("ID:");
        stack.push_qvU32(part->GetPartId());
        stack.push_qvText("RECT:");
        // The rectangle starts at the position minus the origin: x 100, origin 30 and width 50
        // print 70 as left and 120 as right. Scale and skew are not applied.
        const float left = part->GetX() - part->GetOriginX();
        const float top = part->GetY() - part->GetOriginY();
        stack.push_qvScalar(left);
        stack.push_qvScalar(top);
        stack.push_qvScalar(left + part->GetWidth());
        stack.push_qvScalar(top + part->GetHeight());
        print();
    }
    stack.push_qvText("Item Flags : \n");
    stack.push_qvText(" v - visible\n");
    print();
}
