/*
 * Embeds one menu in a part and forwards the part's calls to it. SetMenu makes the link in both
 * directions, after Release has undone the previous one and the chain of holding panes has been
 * checked; ForgetMenu cuts the link when the menu goes or moves to another pane. The update, draw,
 * input and focus methods then pass through m_menu, which can become null during a call that
 * reaches script, so some of them test it twice. The script methods at the end read their
 * arguments before Done and push their results after it.
 */
#include "engine/ui/qv_ZorvMIPPane.h"

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/qv_IMenuSystem.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/qv_ZorvMenu.h"
#include "engine/ui/qv_ZorvMenuItem.h"

using namespace qv_zorv_args;

// Wraps a function shared by the part classes, under a script name of its own.
#define QV_PANE_SHARED(name, method) {name, &CZorvMIPPane::CallShared<method>}
// The script name is the method's own name turned into text, so renaming such a method also
// renames it for scripts.
#define QV_PANE_OWN(name) {#name, &CZorvMIPPane::name}

const QV::LuaClassMethod<CZorvMIPPane> CZorvMIPPane::kLuaMethods[] = {
    QV_PANE_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_PANE_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_PANE_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_PANE_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_PANE_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_PANE_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_PANE_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_PANE_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_PANE_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_PANE_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_PANE_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_PANE_SHARED("move", qv_ZorvPart_Move),
    QV_PANE_SHARED("move_x", qv_ZorvPart_MoveX),
    QV_PANE_SHARED("move_y", qv_ZorvPart_MoveY),
    QV_PANE_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_PANE_SHARED("set_velocity", qv_ZorvPart_SetVelocity),
    QV_PANE_SHARED("get_velocity", qv_ZorvPart_GetVelocity),
    QV_PANE_SHARED("is_moving", qv_ZorvPart_IsMoving),
    QV_PANE_SHARED("set_size", qv_ZorvPart_SetSize),
    QV_PANE_SHARED("set_width", qv_ZorvPart_SetWidth),
    QV_PANE_SHARED("set_height", qv_ZorvPart_SetHeight),
    QV_PANE_SHARED("set_scale", qv_ZorvPart_SetScale),
    QV_PANE_SHARED("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_PANE_SHARED("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_PANE_SHARED("get_scale", qv_ZorvPart_GetScale),
    QV_PANE_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_PANE_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    QV_PANE_OWN(get_screen_size),
    QV_PANE_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_PANE_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_PANE_SHARED("is_colour_changing", qv_ZorvPart_IsColourChanging),
    QV_PANE_SHARED("set_rotation", qv_ZorvPart_SetRotation),
    QV_PANE_SHARED("rotate", qv_ZorvPart_Rotate),
    QV_PANE_SHARED("is_rotating", qv_ZorvPart_IsRotating),
    QV_PANE_SHARED("get_rotation", qv_ZorvPart_GetRotation),
    QV_PANE_SHARED("set_skew", qv_ZorvPart_SetSkew),
    QV_PANE_SHARED("get_skew", qv_ZorvPart_GetSkew),
    QV_PANE_SHARED("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_PANE_SHARED("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_PANE_SHARED("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_PANE_SHARED("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_PANE_SHARED("is_skewing", qv_ZorvPart_IsSkewing),
    QV_PANE_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_PANE_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_PANE_SHARED("hide", qv_ZorvPart_Hide),
    QV_PANE_SHARED("show", qv_ZorvPart_Show),
    QV_PANE_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_PANE_OWN(set_menu),
    QV_PANE_OWN(get_menu),
    QV_PANE_OWN(show_focus),
    QV_PANE_OWN(hide_focus),
    QV_PANE_OWN(do_push),
    QV_PANE_OWN(do_pop),
    QV_PANE_OWN(set_parent_input_notify),
    QV_PANE_OWN(get_parent_input_notify),
    QV_PANE_OWN(send_message),
    QV_PANE_OWN(send_item_message),
    QV_PANE_OWN(refresh),
    QV_PANE_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_PANE_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_PANE_SHARED("set_registration", qv_ZorvPart_SetRegistration),
    QV_PANE_SHARED("set_origination", qv_ZorvPart_SetOrigination),
    QV_PANE_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_PANE_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_PANE_SHARED("lock_size", qv_ZorvPart_LockSize),
    QV_PANE_SHARED("set_global_mask", qv_ZorvPart_SetMask),
    QV_PANE_SHARED("dump", qv_ZorvPart_Dump),
    {nullptr, nullptr},
};

namespace {

// The part is the second base class, so its address may differ from the pane's. The conversion in
// this return adjusts the pointer, which a cast through void would not do.
CZorvMenuItemPart* ReadPane(QV::CLuaStack& stack) { return CZorvMIPPane::Read(stack); }

}  // namespace

// ---- Life ---------------------------------------------------------------------------------------------

CZorvMIPPane::CZorvMIPPane(CZorvMenu* owner, CZorvMenuItem* item) : m_owner(owner), m_item(item) {
    SetFlags(kPartFlag_InputToSubParts | kPartFlag_ControlToSubParts | kPartFlag_FocusToSubParts);
}

// Nothing is kept, so a menu marked to go with its pane is handed to the menu system here.
CZorvMIPPane::~CZorvMIPPane() { Release(nullptr); }

void CZorvMIPPane::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadPane);
}

void CZorvMIPPane::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// ---- The menu -----------------------------------------------------------------------------------------

bool CZorvMIPPane::WouldContainItself(const CZorvMenu* menu) const {
    // Up from the menu holding this pane, through the panes that hold each menu in turn.
    const CZorvMenu* holder = m_owner;
    // If this pane sits in menu B, and B is shown by a pane in menu A, the walk tests B and then
    // A, so both are refused. Up to kMaxNesting menus are tested; a chain that ends by then gives
    // a null holder and the menu is accepted.
    for (int depth = 0; holder && depth < kMaxNesting; ++depth) {
        if (holder == menu) return true;
        const CZorvMIPPane* pane = holder->GetContainingPane();
        holder = pane ? pane->m_owner : nullptr;
    }
    return holder != nullptr;  // a chain too long to follow is refused as well
}

void CZorvMIPPane::Release(const CZorvMenu* keep) {
    CZorvMenu* menu = m_menu;
    if (!menu) return;
    // Cleared before the calls below, so that one of them coming back to this pane finds no menu
    // and does not release it a second time.
    m_menu = nullptr;
    if (menu->GetContainingPane() == this) menu->SetContainingPane(nullptr);
    // SetMenu passes the menu it is about to hold as keep, so setting the same menu again does not
    // hand it over for deletion.
    if (menu != keep && menu->IsOwnedByPane()) {
        // Handed back rather than deleted here: this may run inside one of the menu's own handlers.
        if (IMenuSystem* system = menu->GetMenuSystem()) system->ReleasePaneMenu(menu);
    }
}

bool CZorvMIPPane::SetMenu(CZorvMenu* menu) {
    // Checked before Release, so a refused menu leaves the present one in place.
    if (menu && WouldContainItself(menu)) return false;
    Release(menu);
    // Null is a valid request: it empties the pane.
    if (!menu) return true;
    // A menu shown in another pane leaves it first.
    if (CZorvMIPPane* other = menu->GetContainingPane(); other && other != this) other->ForgetMenu(menu);
    // The previous holder was told through ForgetMenu and not Release, because Release would hand
    // a pane-owned menu over for deletion just as it moves here.
    m_menu = menu;
    menu->SetContainingPane(this);
    menu->SetParentMenu(m_owner);
    if (menu->AreTooltipsActive() && m_owner) m_owner->SetTooltipsActive(true);
    // Unless it has free focus, the menu starts here unfocused, and its old selection is kept as
    // the default item for a later ShowFocus.
    HideFocus();
    MarkActive();
    return true;
}

void CZorvMIPPane::ForgetMenu(CZorvMenu* menu) {
    // A call about a menu this pane does not hold, such as one replaced earlier, is ignored.
    if (menu != m_menu) return;
    m_menu = nullptr;
    if (menu && menu->GetContainingPane() == this) menu->SetContainingPane(nullptr);
}

// True for an input source other than mouse and touch. Without a menu, or without its menu system,
// there is no source to ask and the answer is false.
bool CZorvMIPPane::FocusesByController() const {
    IMenuSystem* system = m_menu ? m_menu->GetMenuSystem() : nullptr;
    if (!system) return false;
    const std::int32_t source = system->GetInputSourceType();
    return source != kQvZorvInputSourceMouse && source != kQvZorvInputSourceTouch;
}

void CZorvMIPPane::ShowFocus() {
    if (!m_menu || m_menu->IsFreeFocus()) return;
    if (FocusesByController()) m_menu->EnsureSelectionForController();
    // Tested again because making a selection may lead to a handler that takes the menu out of
    // this pane.
    if (m_menu && !m_menu->IsFocused()) m_menu->ChangeFocus(true);
}

void CZorvMIPPane::HideFocus() {
    if (!m_menu || m_menu->IsFreeFocus()) return;
    // While the menu waits for an item event DropSelection would do nothing, so the selection and
    // the default stay as they are; the focus is still taken away below.
    if (!m_menu->IsWaitingForItemEvent()) {
        if (CZorvMenuItem* focused = m_menu->GetSelectedItem()) {
            m_menu->SetDefaultItem(focused);
            m_menu->DropSelection();
        }
        // Needed for the case without a selection, in which DropSelection has not updated the tip.
        if (m_menu) m_menu->UpdateTooltip();
    }
    if (m_menu && m_menu->IsFocused()) m_menu->ChangeFocus(false);
}

// ---- Part operations ----------------------------------------------------------------------------------

void CZorvMIPPane::DrawDebug(std::uint32_t, bool) {
    // The colour and the switch passed in are not used; the menu draws with its own debug colours
    // and reads its own root's debug state.
    if (m_menu) m_menu->DrawDebugBounds();
}

void CZorvMIPPane::Update(const CZorvFrameInfo& frame) {
    if (!m_menu) return;
    MarkActive();
    // Repeated in each update while the hosting item is selected, so a menu that lost its
    // selection gets one again when a controller is in use.
    if (m_item && m_item->IsSelected() && FocusesByController()) m_menu->EnsureSelectionForController();
    if (!m_menu) return;
    // The menu's update writes to the frame info, for instance its changed mark, while the one
    // given here is const. The mark therefore stays in this copy.
    CZorvFrameInfo own = frame;
    m_menu->Update(own);
}

void CZorvMIPPane::Draw(const CZorvDrawState& state) {
    if (!m_menu) return;
    // The base transform took the part origin off; the menu is placed by the pane's position and origin.
    CZorvDrawState moved = state;
    moved.MoveBy(GetPartOriginX(), GetPartOriginY());
    m_menu->Draw(moved);
}

bool CZorvMIPPane::HandleInput(CZorvInput* input) {
    if (!m_menu || !IsVisible()) return false;
    // The menu stands first in the condition so that it gets the input even with parent input
    // notify off. The flag decides just whether the caller hears that the input was taken.
    return m_menu->HandleNavigationInput(input) && m_parentInputNotify;
}

bool CZorvMIPPane::HandleGlobalInput(CZorvInput* input) {
    if (!m_menu || !IsVisible()) return false;
    return m_menu->HandleItemInput(input) && m_parentInputNotify;
}

bool CZorvMIPPane::HandlePointer(float x, float y, CZorvInput* input) {
    if (!m_menu || !IsVisible()) return false;
    // The answer goes back as it is: parent input notify has no part in pointer tracking.
    return m_menu->TrackPointer(x, y, input);
}

const char* CZorvMIPPane::GetToolTip() {
    if (!m_menu) return nullptr;
    CZorvMenuItem* item = m_menu->GetPointerItem();
    // The item under the pointer comes before the selected one, the reverse of
    // CZorvMenu::UpdateTooltip. An empty text is returned as null, so callers have one case for no
    // tip.
    if (!item) item = m_menu->GetSelectedItem();
    const char* text = item ? item->GetTooltipText() : nullptr;
    return text && *text ? text : nullptr;
}

CZorvMenuItem* CZorvMIPPane::GetItemAt(float x, float y, CZorvInput* input) {
    return m_menu ? m_menu->FindItemAt(x, y, input) : nullptr;
}

void CZorvMIPPane::OnFocusChanged(bool focused) {
    // A hidden pane passes no focus change on, so its menu keeps the focus state it had.
    if (m_menu && IsVisible()) m_menu->ChangeFocus(focused);
}

void CZorvMIPPane::OnInputDeviceChanged(std::int32_t previous, std::int32_t current) {
    if (m_menu && IsVisible()) m_menu->OnInputSourceChanged(previous, current);
}

void CZorvMIPPane::ReleaseImages() {
    if (m_menu) m_menu->UnloadGraphics();
}

void CZorvMIPPane::RestoreImages() {
    if (m_menu) m_menu->ReloadGraphics();
}

void CZorvMIPPane::OnControlEvent(const CZorvControlEvent& event) {
    if (m_menu) m_menu->ForwardControlEvent(event);
}

void CZorvMIPPane::Refresh() {
    // Runs the item parts' refresh hooks at once. The script method refresh is another path: it
    // marks the menu, whose refresh events follow in its next update.
    if (m_menu) m_menu->RunPartHooks();
}

void CZorvMIPPane::SetPointerCaptured(bool captured) {
    // The base class gets the new state first, for capture and release alike. The menu is told of
    // a release only.
    CZorvMenuItemPart::SetPointerCaptured(captured);
    if (captured || !m_menu) return;
    m_menu->RequestClearPointer();
    m_menu->ClearPointer();
}

// ---- Script methods -----------------------------------------------------------------------------------

int CZorvMIPPane::set_menu(IStack& stack) {
    CZorvMenu* menu = nullptr;
    auto* lua = dynamic_cast<QV::CLuaStack*>(&stack);
    // A missing or nil argument, like a stack that is not a Lua stack, leaves the menu null, and
    // SetMenu then empties the pane.
    if (lua && stack.size() >= 1 && !stack.isNil(1)) menu = CZorvMenu::Read(*lua);
    Done(stack);
    if (!SetMenu(menu)) stack.error("set_menu: menu already contains this pane");
    return 0;
}

int CZorvMIPPane::get_menu(IStack& stack) {
    Done(stack);
    CZorvMenu::PushOrNil(stack, m_menu);
    return 1;
}

int CZorvMIPPane::show_focus(IStack& stack) {
    Done(stack);
    ShowFocus();
    return 0;
}

int CZorvMIPPane::hide_focus(IStack& stack) {
    Done(stack);
    HideFocus();
    return 0;
}

int CZorvMIPPane::do_push(IStack& stack) {
    Done(stack);
    if (m_menu) m_menu->PlayPush();
    return 0;
}

int CZorvMIPPane::do_pop(IStack& stack) {
    Done(stack);
    if (m_menu) m_menu->PlayPop();
    return 0;
}

int CZorvMIPPane::set_parent_input_notify(IStack& stack) {
    m_parentInputNotify = Bool(stack);
    return Done(stack);
}

int CZorvMIPPane::get_parent_input_notify(IStack& stack) { return PushBool(stack, m_parentInputNotify); }

int CZorvMIPPane::send_message(IStack& stack) {
    if (!m_menu) return Done(stack);
    // The caller's arguments are still on the stack and reach the handler after the menu itself.
    // What the handler leaves there is returned to the caller; without a handler RaiseEvent clears
    // the stack and the count is 0.
    m_menu->RaiseEvent(stack, CZorvMenu::kEventMessage);
    return stack.size();
}

int CZorvMIPPane::send_item_message(IStack& stack) {
    std::int32_t id = -1;
    if (stack.size() >= 1) id = S32(stack);
    // The search covers entries beyond the list's limit as well, but finds nothing while no entry
    // is in use.
    CZorvMenuItem* item = m_menu ? m_menu->GetItems().FindById(id) : nullptr;
    if (!item) return Done(stack);
    item->CallScript(stack, CZorvMenuItem::kEventMessage);
    return stack.size();
}

int CZorvMIPPane::refresh(IStack& stack) {
    Done(stack);
    // Marks the menu and runs nothing now, so several calls before the menu's next update lead to
    // one refresh.
    if (m_menu) m_menu->SetRefreshPending(true);
    return 0;
}

int CZorvMIPPane::get_screen_size(IStack& stack) {
    Done(stack);
    // Uses the scale elements of the transform the pane was last given: a width of 200 with 1.5 in
    // the first element gives 300.
    const qvM23& m = GetDrawState().screenTransform;
    stack.push_qvScalar(GetWidth() * m.m[0][0]);
    stack.push_qvScalar(GetHeight() * m.m[1][1]);
    return 2;
}
