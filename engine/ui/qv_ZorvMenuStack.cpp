/*
 * Runs an ordered pile of menus: list changes, focus hand-over, per-frame update and drawing,
 * input routing and the script bindings. List operations move the focus through ApplyFocus, which
 * only marks the new menu's activation as pending; the next Update on an active stack completes
 * it. A menu taken off the pile while its exit runs waits in m_popping, which Update empties as
 * transitions end. While that list holds anything, input is withheld and the focus menu is not
 * updated, unless m_focusWhilePopping is set. Input goes to the focus menu first, then from the
 * top down to menus active in the stack, until one takes it.
 */
#include "engine/ui/qv_ZorvMenuStack.h"

#include <algorithm>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "engine/ui/qv_IDialogNotify.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/qv_ZorvMenu.h"
#include "engine/ui/qv_ZorvInput.h"
#include "engine/ui/qv_ZorvMenuItem.h"

CZorvMenuStack::CZorvMenuStack() : m_root(std::make_unique<CZorvMenuItemPart>()) {}

// Defined here because the header only forward-declares CZorvMenuItemPart, and destroying the
// unique_ptr needs the complete type.
CZorvMenuStack::~CZorvMenuStack() = default;

// Sets the flag before calling the listener, so a listener that reads IsChanged already sees true.
// The flag stays set until someone calls SetChanged(false).
void CZorvMenuStack::Notify() {
    m_changed = true;
    if (m_listener) m_listener->OnDialogStackChanged();
}

// ---- Focus ---------------------------------------------------------------------------------------------

void CZorvMenuStack::ApplyFocus(CZorvMenu* menu, bool deselect) {
    // m_focus is switched before the old menu is told, so calls back into the stack from
    // ChangeFocus already see the new focus. If both are the same menu, it first loses the focus
    // (unless free focus) and regains it through the pending activation.
    CZorvMenu* previous = m_focus;
    m_focus = menu;
    if (previous && previous->IsFocused()) {
        // A free-focus menu keeps its focus (and is told so).
        previous->ChangeFocus(previous->IsFreeFocus());
    }
    // IsFocused is read again because ChangeFocus may have just altered it. A menu that kept the
    // focus reselects its current item if it is set to do so; one that lost it drops its
    // selection.
    if (deselect && previous) {
        if (previous->IsFocused()) {
            if (previous->IsAutoReselect() && previous->GetSelectedItem())
                previous->SelectItem(previous->GetSelectedItem(), true);
        } else {
            previous->DropSelection();
        }
    }
    if (!menu) return;
    // The last pointer input was taken by a menu, so the new focus menu must see the pointer even
    // if it does not move. m_keepPointer lets DispatchPointer past its idle check for that.
    if (m_pointerConsumed) m_keepPointer = true;
    // ChangeFocus(true) is not called here. Update does it once m_active is set, so a menu focused
    // on an inactive stack waits for the stack to become active.
    m_focusActivationPending = true;
    menu->Show();
}

void CZorvMenuStack::SetFocusMenu(CZorvMenu* menu, bool deselect) { ApplyFocus(menu, deselect); }

// The flag is stored even when the stack is paused or has no focus menu, because Update reads it
// later to decide whether a pending activation may run.
void CZorvMenuStack::SetActive(bool active) {
    m_active = active;
    if (!m_running || !m_focus) return;
    CZorvMenu* menu = m_focus;
    // On deactivation a free-focus menu is sent ChangeFocus(true), so it keeps the focus; another
    // menu is sent false. If the menu's focus already matches the flag, only the selection is
    // settled below.
    if (menu->IsFocused() != active) menu->ChangeFocus(active || menu->IsFreeFocus());
    if (menu->IsFocused()) {
        if (menu->IsAutoReselect() && menu->GetSelectedItem()) menu->SelectItem(menu->GetSelectedItem(), true);
    } else {
        menu->DropSelection();
    }
}

// ---- The lists -------------------------------------------------------------------------------------------

void CZorvMenuStack::Push(CZorvMenu* menu) {
    if (!menu) return;
    // The focus moves before the menu is listed, so the old focus menu hears of its loss while the
    // list still lacks the new one. The list is not searched: pushing a listed menu again adds a
    // second entry.
    ApplyFocus(menu, false);
    m_menus.push_back(menu);
    menu->Show();
    menu->PlayPush();
    Notify();
}

// The new top may lie above the focus menu. Update then still runs it when exits do not block the
// top, but input reaches it only if IsActiveInStack is true, and only after the focus menu has
// declined.
void CZorvMenuStack::PushMenu(CZorvMenu* menu) {
    if (!menu) return;
    m_menus.push_back(menu);
    menu->Show();
    menu->PlayPush();
    Notify();
}

// The list must not be empty, since back() and pop_back() are undefined on an empty vector; the
// callers check first. It does not notify, so a caller that takes several menus can report once at
// the end.
CZorvMenu* CZorvMenuStack::TakeTop(bool playExit) {
    CZorvMenu* top = m_menus.back();
    m_menus.pop_back();
    if (top && playExit) {
        top->PlayPop();
        // Asked after PlayPop, which may start the transition. A menu with no exit running leaves
        // both lists at once.
        if (top->IsInTransition()) m_popping.push_back(top);
    }
    return top;
}

CZorvMenu* CZorvMenuStack::Pop() {
    // Clearing the focus first is what lets the top leave: PopMenu refuses to remove the focus
    // menu of a running stack. The focus is then handed to the new top, or stays null if the stack
    // is now empty.
    ApplyFocus(nullptr, false);
    CZorvMenu* popped = PopMenu();
    if (!m_menus.empty()) ApplyFocus(m_menus.back(), false);
    return popped;
}

CZorvMenu* CZorvMenuStack::PopMenu() {
    if (m_menus.empty()) return nullptr;
    // The focus menu of a running stack stays: the caller hears of the change and gets it back.
    if (m_running && m_menus.back() == m_focus && m_focus) {
        Notify();
        return m_menus.back();
    }
    CZorvMenu* popped = TakeTop(true);
    if (!m_menus.empty() && m_menus.back()) m_menus.back()->Show();
    Notify();
    return popped;
}

CZorvMenu* CZorvMenuStack::PopAndHide() {
    CZorvMenu* popped = Pop();
    // Pop has already started the exit, so the hidden menu can still be in m_popping until its
    // transition ends.
    if (popped) popped->Hide();
    return popped;
}

CZorvMenu* CZorvMenuStack::PrePop() {
    if (m_menus.empty()) return nullptr;
    CZorvMenu* top = m_menus.back();
    if (!top) return nullptr;
    // The mark keeps the menu in m_popping: Update drops entries there that are not in transition.
    // As no exit is played here, whoever ends the transition decides when the menu leaves.
    top->SetInTransition(true);
    m_menus.pop_back();
    m_popping.push_back(top);
    // Runs after the move between lists, so back() is the menu that was underneath the old top.
    ApplyFocus(m_menus.empty() ? nullptr : m_menus.back(), false);
    return top;
}

// With [A, B, C] and A as target, C and then B are taken and A remains as the focus. A null target
// clears the focus and takes every menu, and the listener is told once, whatever the number taken.
void CZorvMenuStack::PopTo(CZorvMenu* menu) {
    if (m_menus.empty()) return;
    ApplyFocus(menu, true);
    while (!m_menus.empty() && m_menus.back() && m_menus.back() != menu) TakeTop(true);
    Notify();
}

void CZorvMenuStack::PopAll() {
    ApplyFocus(nullptr, true);
    while (!m_menus.empty()) TakeTop(true);
    Notify();
}

// The focus is released by hand, not through ApplyFocus. The difference shows when the focus menu
// is not actually focused: its selection is left alone here, while ApplyFocus with deselect would
// drop it.
void CZorvMenuStack::PopAllReleasingFocus() {
    m_running = true;
    CZorvMenu* focus = m_focus;
    m_focus = nullptr;
    if (focus && focus->IsFocused()) {
        focus->ChangeFocus(focus->IsFreeFocus());
        if (focus->IsFocused()) {
            if (focus->IsAutoReselect() && focus->GetSelectedItem()) focus->SelectItem(focus->GetSelectedItem(), true);
        } else {
            focus->DropSelection();
        }
    }
    while (!m_menus.empty()) TakeTop(true);
    Notify();
}

// A pending activation flag is not reset, but the next Update on an active stack consumes it
// without acting if there is still no focus menu.
void CZorvMenuStack::Clear() {
    m_menus.clear();
    m_popping.clear();
    m_focus = nullptr;
}

// Searches both lists, as a menu may be open or leaving, and erases every occurrence, so
// duplicates go too. The order of the rest is kept.
void CZorvMenuStack::RemoveFromLists(CZorvMenu* menu) {
    m_menus.erase(std::remove(m_menus.begin(), m_menus.end(), menu), m_menus.end());
    m_popping.erase(std::remove(m_popping.begin(), m_popping.end(), menu), m_popping.end());
}

// Removing the menu first makes this a move, not a second entry: [A, B, C] with A becomes [B, C,
// A]. It also takes a leaving menu back out of m_popping.
void CZorvMenuStack::BringMenuToTop(CZorvMenu* menu) {
    if (!m_menus.empty() || !m_popping.empty()) {
        RemoveFromLists(menu);
        Notify();
    }
    if (menu) m_menus.push_back(menu);
    ApplyFocus(menu, false);
}

void CZorvMenuStack::SendMenuToBottom(CZorvMenu* menu) {
    if (!m_menus.empty() || !m_popping.empty()) {
        RemoveFromLists(menu);
        Notify();
    }
    if (menu) m_menus.insert(m_menus.begin(), menu);
    // The focus goes to whichever menu is now on top, not to the one that was moved. [A, B, C]
    // with C becomes [C, A, B] and focuses B.
    ApplyFocus(m_menus.empty() ? nullptr : m_menus.back(), false);
}

// A non-empty stack notifies even when the menu was in neither list.
void CZorvMenuStack::RemoveMenu(CZorvMenu* menu) {
    if (m_menus.empty() && m_popping.empty()) return;
    RemoveFromLists(menu);
    Notify();
}

bool CZorvMenuStack::ContainsMenu(const CZorvMenu* menu) const {
    if (!menu) return false;
    return ContainsInMenuList(menu) || std::find(m_popping.begin(), m_popping.end(), menu) != m_popping.end();
}

bool CZorvMenuStack::ContainsInMenuList(const CZorvMenu* menu) const {
    return menu && std::find(m_menus.begin(), m_menus.end(), menu) != m_menus.end();
}

CZorvMenu* CZorvMenuStack::GetMenuAt(std::int32_t index) const {
    const auto count = static_cast<std::int32_t>(m_menus.size());
    // With three menus, -1 becomes 2 (the top) and -3 becomes 0 (the bottom); -4 becomes -1 and
    // gives null.
    if (index < 0) index += count;
    if (index < 0 || index >= count) return nullptr;
    return m_menus[static_cast<std::size_t>(index)];
}

// Must run while the marked menus still exist, since each pointer is dereferenced to read its
// mark. Afterwards neither list nor m_focus refers to a marked menu.
void CZorvMenuStack::RemoveMarkedMenus() {
    if (m_focus && m_focus->IsMarkedForDeletion()) m_focus = nullptr;
    const auto marked = [](const CZorvMenu* menu) { return menu && menu->IsMarkedForDeletion(); };
    m_menus.erase(std::remove_if(m_menus.begin(), m_menus.end(), marked), m_menus.end());
    m_popping.erase(std::remove_if(m_popping.begin(), m_popping.end(), marked), m_popping.end());
}

bool CZorvMenuStack::CapturesInput() const {
    // Only a menu that could receive input counts: the focus menu or one active in the stack.
    // m_focus is read directly, so a paused stack can still capture, and leaving menus are not
    // considered.
    for (auto it = m_menus.rbegin(); it != m_menus.rend(); ++it) {
        const CZorvMenu* menu = *it;
        if (menu && (menu == m_focus || menu->IsActiveInStack()) && menu->IsStackCapture()) return true;
    }
    return false;
}

// ---- Frame -------------------------------------------------------------------------------------------------

void CZorvMenuStack::Update(CZorvFrameInfo& frame) {
    if (!m_root) return;
    // Completes what ApplyFocus started. It comes before the m_running test, so a paused stack
    // still gives its menu the focus. The flag is cleared first, so an activation requested during
    // these calls survives for the next frame.
    if (m_active && m_focusActivationPending) {
        m_focusActivationPending = false;
        if (CZorvMenu* menu = m_focus) {
            if (!menu->IsFocused()) menu->ChangeFocus(true);
            if (menu->IsFocused()) {
                if (menu->IsAutoReselect() && menu->GetSelectedItem()) menu->SelectItem(menu->GetSelectedItem(), true);
            } else {
                menu->DropSelection();
            }
        }
    }
    if (!m_running) return;
    // Decided once, before any menu updates, so a pop begun during the walk does not change which
    // menus run this frame.
    const bool allowTop = m_popping.empty() || m_focusWhilePopping;
    m_root->UpdateTree(frame);
    CZorvMenu* focus = GetFocusMenu();
    // True while the walk down from the top has not passed the focus menu. With no focus menu, or
    // a paused one, it starts false and each menu needs its own stack flags or a transparent menu
    // above.
    bool aboveFocus = focus != nullptr;
    bool belowTransparent = false;
    for (std::int32_t i = static_cast<std::int32_t>(m_menus.size()) - 1; i >= 0; --i) {
        // Menus may leave the list while the walk runs.
        if (static_cast<std::size_t>(i) >= m_menus.size()) continue;
        CZorvMenu* menu = m_menus[static_cast<std::size_t>(i)];
        if (!menu) continue;
        // Taken before the flag is cleared, so the focus menu itself counts as part of the upper
        // group. If exits block the top, it and those above it are skipped.
        const bool wasAbove = aboveFocus;
        if (menu == focus) aboveFocus = false;
        if (wasAbove && !allowTop) continue;
        // With [A, B, C], B in focus and no exits, C and B update unconditionally. A updates only
        // if B is transparent or A is itself visible or active in the stack.
        if (!belowTransparent && !wasAbove && !(menu->IsVisibleInStack() || menu->IsActiveInStack())) continue;
        menu->Update(frame);
        // Read after the update, so a change of transparency made there already counts for the
        // next menu down.
        belowTransparent = menu->IsStackTransparent();
    }
    // Copied: an update may change the list.
    const std::vector<CZorvMenu*> popping = m_popping;
    for (CZorvMenu* menu : popping)
        if (menu && std::find(m_popping.begin(), m_popping.end(), menu) != m_popping.end()) menu->Update(frame);
    // Walks backwards because erasing shifts only the later entries, which have been checked
    // already.
    for (std::size_t i = m_popping.size(); i-- > 0;) {
        if (!m_popping[i] || !m_popping[i]->IsInTransition()) m_popping.erase(m_popping.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void CZorvMenuStack::DrawMenus(const CZorvDrawState& state, bool debugBounds) {
    // While exits run, the focus menu is normally held back; being visible in the stack overrides
    // that below.
    bool drawFocusLast = m_popping.empty() || m_focusWhilePopping;
    CZorvMenu* focus = nullptr;
    if (!m_menus.empty()) {
        focus = GetFocusMenu();
        if (focus && focus->IsVisibleInStack()) drawFocusLast = true;
        bool aboveFocus = false;
        for (std::size_t i = 0; i < m_menus.size(); ++i) {
            CZorvMenu* menu = m_menus[i];
            if (!menu) continue;
            // The focus menu is left out of this pass and drawn after it, so it covers even the
            // menus listed above it.
            if (menu == focus) {
                aboveFocus = true;
                continue;
            }
            // Whether the menus above, up to and including the focus menu (or the top), let it show.
            bool allTransparent = true;
            if (debugBounds) {
                const CZorvMenu* above = i + 1 < m_menus.size() ? m_menus[i + 1] : nullptr;
                allTransparent = !above || above->IsStackTransparent();
            } else {
                // The opacity test comes before the stop at the focus menu, so an opaque focus
                // menu counts as covering. With [A, B, C, D] and C in focus, A is tested against B
                // and C but not D.
                for (std::size_t j = i + 1; j < m_menus.size(); ++j) {
                    const CZorvMenu* above = m_menus[j];
                    if (above && !above->IsStackTransparent()) {
                        allTransparent = false;
                        break;
                    }
                    if (above == focus) break;
                }
            }
            if (aboveFocus || menu->IsVisibleInStack() || allTransparent) {
                if (debugBounds) {
                    menu->DrawDebugBounds();
                } else {
                    menu->Draw(state);
                }
            } else if (!debugBounds) {
                // Only a real draw tells a covered menu to hide; the debug pass leaves that state
                // alone.
                menu->HideForStack();
            }
        }
    }
    if (focus && (drawFocusLast || debugBounds)) {
        if (debugBounds) {
            focus->DrawDebugBounds();
        } else {
            focus->Draw(state);
        }
    }
    // Drawn last to first, over everything else, and entry 0 is drawn even if not visible in the
    // stack. Popping all of [A, B], with both exits running, gives the list [B, A]; A is drawn
    // first and B ends on top, as in the pile.
    for (std::size_t i = m_popping.size(); i-- > 0;) {
        CZorvMenu* menu = m_popping[i];
        if (!menu || !(menu->IsVisibleInStack() || i == 0)) continue;
        if (debugBounds) {
            menu->DrawDebugBounds();
        } else {
            menu->Draw(state);
        }
    }
}

void CZorvMenuStack::Draw(const CZorvDrawState& record) {
    if (!m_root || !m_root->IsVisible()) return;
    CZorvDrawState& state = m_root->GetDrawState();
    m_root->ComposeState(state, record);
    // The menus get a copy, so later writes to the root's own state cannot change what the
    // remaining menus draw with.
    const CZorvDrawState composed = state;
    DrawMenus(composed, false);
}

// Uses the root state as it stands, without composing it again, so the bounds follow the most
// recent Draw. Unlike Draw, it does not test the root's visibility.
void CZorvMenuStack::DrawDebugBounds() {
    if (!m_root) return;
    DrawMenus(m_root->GetDrawState(), true);
}

bool CZorvMenuStack::OfferItemInput(CZorvInput* input) {
    // No input is taken while paused, switched off, empty, or during exits without
    // m_focusWhilePopping. Root visibility is not tested here, though the navigation and pointer
    // offers do require it.
    if (!m_running || !m_acceptsInput || !(m_popping.empty() || m_focusWhilePopping) || m_menus.empty()) return false;
    CZorvMenu* focus = m_focus;
    bool consumed = focus && focus->HandleItemInput(input);
    for (std::size_t i = m_menus.size(); !consumed && i-- > 0;) {
        // A handler may shorten the list. If it drops to 2 entries while i is 3, i is set to 2 and
        // the loop condition lowers it to 1, the new top.
        if (i >= m_menus.size()) {
            i = m_menus.size();
            continue;
        }
        CZorvMenu* menu = m_menus[i];
        if (menu && menu != focus && menu->IsActiveInStack()) consumed = menu->HandleItemInput(input);
    }
    // Once item input is taken, the pointer no longer counts as consumed, so a following focus
    // change does not ask to keep it.
    if (consumed) m_pointerConsumed = false;
    return consumed;
}

bool CZorvMenuStack::OfferNavigationInput(CZorvInput* input) {
    if (!m_root || !m_root->IsVisible()) return false;
    if (!m_running || !m_acceptsInput || !(m_popping.empty() || m_focusWhilePopping) || m_menus.empty()) return false;
    CZorvMenu* focus = m_focus;
    bool consumed = focus && focus->HandleNavigationInput(input);
    for (std::size_t i = m_menus.size(); !consumed && i-- > 0;) {
        if (i >= m_menus.size()) {
            i = m_menus.size();
            continue;
        }
        CZorvMenu* menu = m_menus[i];
        if (menu && menu != focus && menu->IsActiveInStack()) consumed = menu->HandleNavigationInput(input);
    }
    if (consumed) m_pointerConsumed = false;
    return consumed;
}

// ---- Notifications ----------------------------------------------------------------------------------------

bool CZorvMenuStack::OfferPointerInput(CZorvInput* input) {
    bool handled = false;
    bool consumed = false;
    // While pointer over is set the menus are not asked, so handled and consumed both stay false.
    if (!m_pointerOver) handled = DispatchPointer(input, consumed);
    const bool wasOver = m_pointerOver;
    CZorvPointerState* pointer = input ? input->GetActivePointer() : nullptr;
    m_pointerOver = m_pointerOver && pointer && pointer->dragging;
    // Tests consumed, not handled: a passive focus menu makes the dispatch report false although a
    // menu took the click, and such a click must not block the pointer.
    if (!consumed && input && (input->IsMouseClick() || input->IsMouseMClick() || input->IsMouseRClick()))
        m_pointerOver = true;
    if (wasOver && !m_pointerOver && pointer) pointer->forceRefresh = true;
    return handled;
}

bool CZorvMenuStack::DispatchPointer(CZorvInput* input, bool& consumed) {
    if (!m_root || !m_root->IsVisible() || m_menus.empty() || !m_running || !m_acceptsInput ||
        !(m_popping.empty() || m_focusWhilePopping))
        return false;
    const CZorvPointerState* pointer = input ? input->GetActivePointer() : nullptr;
    // An idle pointer is not offered again; the previous answer is repeated. m_keepPointer
    // bypasses this so that a newly focused menu is offered the pointer.
    if ((!pointer || !pointer->HasActivity()) && !m_keepPointer) return m_pointerConsumed;
    // Remembered before the handlers run. If it was false and a handler changes the focus, the
    // flag set by ApplyFocus is left in place for the next dispatch.
    const bool keptAtEntry = m_keepPointer;
    CZorvMenu* focus = m_focus;
    bool handled = focus && focus->HandlePointer(input);
    // Copied after the focus menu had its turn, so the copy includes its changes, while later
    // handlers can alter m_menus without disturbing the walk.
    const std::vector<CZorvMenu*> menus = m_menus;
    for (std::size_t i = menus.size(); !handled && i-- > 0;) {
        CZorvMenu* menu = menus[i];
        if (menu && menu != focus && menu->IsActiveInStack()) handled = menu->HandlePointer(input);
    }
    if (keptAtEntry) {
        // If the focus menu began leaving while it handled the pointer, the request is kept, so
        // its successor still gets the offer.
        const bool leaving = focus && std::find(m_popping.begin(), m_popping.end(), focus) != m_popping.end();
        if (!leaving) m_keepPointer = false;
    }
    m_pointerConsumed = handled;
    consumed = handled;
    // m_pointerConsumed and consumed are already set, so the stack treats the input as taken even
    // though the caller is told it was not.
    if (handled && focus && focus->IsPassive()) return false;
    return handled;
}

bool CZorvMenuStack::OfferListenerInput(CZorvInput* input) {
    if (!m_root || !m_root->IsVisible()) return false;
    if (!m_running || !m_acceptsInput || !(m_popping.empty() || m_focusWhilePopping) || m_menus.empty()) return false;
    bool handled = false;
    bool dragging = false;
    const std::vector<CZorvMenu*> menus = m_menus;
    for (std::size_t i = menus.size(); !handled && i-- > 0;) {
        CZorvMenu* menu = menus[i];
        // The focus menu is skipped, because this offer is for the other menus. Pointer over is
        // not tested, so a drag continues while ordinary pointer input is blocked.
        if (!menu || menu == m_focus) continue;
        const bool drag = menu->GetDraggedItem() || menu->GetDragHostItem();
        if (!menu->IsInputListener() && !drag) continue;
        dragging = dragging || drag;
        handled = menu->HandlePointer(input);
    }
    // A drag in progress claims the input even if the menu's handler returned false.
    return dragging || handled;
}

CZorvMenuItem* CZorvMenuStack::FindItemAt(CZorvInput* input) {
    if (!input || !input->GetActivePointer()) return nullptr;
    const CZorvPointerState& pointer = *input->GetActivePointer();
    const CZorvDisplayInfo* display = CZorvDisplayInfoService::Get();
    const bool searchThrough = display && display->GetSearchThrough() && !display->GetEditMode();
    const std::vector<CZorvMenu*> menus = m_menus;
    for (std::size_t i = menus.size(); i-- > 0;) {
        CZorvMenu* menu = menus[i];
        const bool top = i + 1 == menus.size();
        if (menu && menu->GetRoot() && menu->GetRoot()->IsVisible() && (top || menu->IsVisibleInStack())) {
            if (CZorvMenuItem* item = menu->FindItemAt(pointer.x, pointer.y, input)) return item;
            // The first eligible menu ends the search even without a hit, unless searching through
            // is on. With no display info, searching through is off.
            if (!searchThrough) return nullptr;
        }
    }
    return nullptr;
}

void CZorvMenuStack::BroadcastInputSourceChange(std::int32_t previous, std::int32_t current) {
    const std::vector<CZorvMenu*> menus = m_menus;
    for (CZorvMenu* menu : menus)
        if (menu) menu->OnInputSourceChanged(previous, current);
    // A switch to a known source other than the mouse forgets that a menu took the pointer. Values
    // outside the range leave the flag as it was.
    if (current != kQvZorvInputSourceMouse && current >= 0 && current <= kQvZorvInputSourceTouch)
        m_pointerConsumed = false;
}

void CZorvMenuStack::NotifyPropertyChanges(CZorvProperties* properties) {
    const std::vector<CZorvMenu*> menus = m_menus;
    for (CZorvMenu* menu : menus)
        if (menu) menu->OnPropertiesChanged(properties);
}

void CZorvMenuStack::RefreshAll() {
    for (CZorvMenu* menu : m_menus)
        if (menu) menu->SetRefreshPending(true);
}

void CZorvMenuStack::ClearItemDebugViews() {
    for (CZorvMenu* menu : m_menus)
        if (menu) menu->ClearItemDebugViews();
}

void CZorvMenuStack::RunPartHooks() {
    for (CZorvMenu* menu : m_menus)
        if (menu) menu->RunPartHooks();
}

// Menus are listed bottom first, between the Base and Top lines. The stack is cleared after each
// print so that old values do not become arguments of the next call; the legend is pushed whole
// and printed in one call.
void CZorvMenuStack::Dump(QV::CLuaStack& stack, bool detailed) {
    stack.push_qvText("\n--- Base");
    stack.callGlobal("print");
    stack.clear();
    const std::vector<CZorvMenu*> menus = m_menus;
    for (CZorvMenu* menu : menus) {
        if (!menu) continue;
        // The focus is marked only while the stack runs, matching what GetFocusMenu reports.
        stack.push_qvString(menu->FormatStackLine(m_running && menu == m_focus));
        stack.callGlobal("print");
        stack.clear();
        if (detailed) menu->Dump(stack);
    }
    stack.push_qvText("--- Top\n");
    stack.push_qvText("> = focus\n");
    stack.push_qvText("* = visible\n");
    stack.push_qvText("v = visible in stack\n");
    stack.push_qvText("a = active in stack (receives input)\n");
    stack.callGlobal("print");
    stack.clear();
}

// ---- Script methods ---------------------------------------------------------------------------------------

const QV::LuaClassMethod<CZorvMenuStack> CZorvMenuStack::kLuaMethods[] = {
    {"push", &CZorvMenuStack::push},
    {"pop", &CZorvMenuStack::pop},
    {"push_menu", &CZorvMenuStack::push_menu},
    {"pop_menu", &CZorvMenuStack::pop_menu},
    {"pop_to", &CZorvMenuStack::pop_to},
    {"pop_all", &CZorvMenuStack::pop_all},
    {"clear", &CZorvMenuStack::clear},
    {"get_focus_menu", &CZorvMenuStack::get_focus_menu},
    {"get_menu_at", &CZorvMenuStack::get_menu_at},
    {"get_stack_size", &CZorvMenuStack::get_stack_size},
    {"contains_menu", &CZorvMenuStack::contains_menu},
    {"remove_menu_from_stack", &CZorvMenuStack::remove_menu_from_stack},
    {"bring_menu_to_top", &CZorvMenuStack::bring_menu_to_top},
    {"bring_menu_to_front", &CZorvMenuStack::bring_menu_to_top},
    {"send_menu_to_bottom", &CZorvMenuStack::send_menu_to_bottom},
    {"send_menu_to_back", &CZorvMenuStack::send_menu_to_bottom},
    {"pause", &CZorvMenuStack::pause},
    {"resume", &CZorvMenuStack::resume},
    {"enable_input_processing", &CZorvMenuStack::enable_input_processing},
    {"enable_focus_while_popping", &CZorvMenuStack::enable_focus_while_popping},
    {"is_focus_while_popping", &CZorvMenuStack::is_focus_while_popping},
    {"refresh", &CZorvMenuStack::refresh},
    {"dump", &CZorvMenuStack::dump},
    {"set_screen", &CZorvMenuStack::set_screen},
    {"get_position", &CZorvMenuStack::get_position},
    {"get_position_x", &CZorvMenuStack::get_position_x},
    {"get_position_y", &CZorvMenuStack::get_position_y},
    {"set_position", &CZorvMenuStack::set_position},
    {"set_position_x", &CZorvMenuStack::set_position_x},
    {"set_position_y", &CZorvMenuStack::set_position_y},
    {"move", &CZorvMenuStack::move},
    {"is_moving", &CZorvMenuStack::is_moving},
    {"set_scale", &CZorvMenuStack::set_scale},
    {"set_scale_x", &CZorvMenuStack::set_scale_x},
    {"set_scale_y", &CZorvMenuStack::set_scale_y},
    {"get_scale", &CZorvMenuStack::get_scale},
    {"set_rotation", &CZorvMenuStack::set_rotation},
    {"rotate", &CZorvMenuStack::rotate},
    {"is_rotating", &CZorvMenuStack::is_rotating},
    {"get_rotation", &CZorvMenuStack::get_rotation},
    {"set_rot_velocity", &CZorvMenuStack::set_rot_velocity},
    {"get_rot_velocity", &CZorvMenuStack::get_rot_velocity},
    {"set_skew", &CZorvMenuStack::set_skew},
    {"get_skew", &CZorvMenuStack::get_skew},
    {"set_skew_x", &CZorvMenuStack::set_skew_x},
    {"get_skew_x", &CZorvMenuStack::get_skew_x},
    {"set_skew_y", &CZorvMenuStack::set_skew_y},
    {"get_skew_y", &CZorvMenuStack::get_skew_y},
    {"is_skewing", &CZorvMenuStack::is_skewing},
    {"set_alpha", &CZorvMenuStack::set_alpha},
    // The name table lists these three a second time; both rows are one method.
    {"set_position", &CZorvMenuStack::set_position},
    {"get_position", &CZorvMenuStack::get_position},
    {"move", &CZorvMenuStack::move},
    {nullptr, nullptr},
};

CZorvMenu* CZorvMenuStack::ReadMenu(IStack& stack) {
    // A menu argument may be nil.
    if (stack.size() > 0 && stack.isNil(1)) {
        // The nil is consumed like a real argument would be, so a later read does not meet it
        // again. The cast below relies on the IStack being a CLuaStack.
        stack.popFront(1);
        return nullptr;
    }
    return CZorvMenu::Read(static_cast<QV::CLuaStack&>(stack));
}

int CZorvMenuStack::push(IStack& stack) {
    Push(ReadMenu(stack));
    return 0;
}

// Gives the script nil when the stack was empty. As in the other script methods, the returned int
// is the number of results.
int CZorvMenuStack::pop(IStack& stack) {
    CZorvMenu::PushOrNil(stack, Pop());
    return 1;
}

int CZorvMenuStack::push_menu(IStack& stack) {
    PushMenu(ReadMenu(stack));
    return 0;
}

// Getting a menu back does not prove it was removed: PopMenu also returns the focus menu it left
// in place.
int CZorvMenuStack::pop_menu(IStack& stack) {
    CZorvMenu::PushOrNil(stack, PopMenu());
    return 1;
}

// A nil argument reaches PopTo as null and so takes every menu off.
int CZorvMenuStack::pop_to(IStack& stack) {
    PopTo(ReadMenu(stack));
    return 0;
}

int CZorvMenuStack::pop_all(IStack&) {
    PopAll();
    return 0;
}

int CZorvMenuStack::clear(IStack&) {
    Clear();
    return 0;
}

int CZorvMenuStack::get_focus_menu(IStack& stack) {
    CZorvMenu::PushOrNil(stack, GetFocusMenu());
    return 1;
}

int CZorvMenuStack::get_menu_at(IStack& stack) {
    qvS32 index = 0;
    stack.get_qvS32(index);
    if (index == 0) stack.error("bad index [0] passed to get_menu_at");
    // Scripts count from 1 at the bottom, so 1 becomes 0 and 3 becomes 2. Negative indexes pass
    // unchanged, with -1 the top.
    CZorvMenu::PushOrNil(stack, GetMenuAt(index > 0 ? index - 1 : index));
    return 1;
}

// Leaving menus are counted too. With two open and one leaving the size is 3, yet get_menu_at(3)
// gives nil.
int CZorvMenuStack::get_stack_size(IStack& stack) {
    stack.return_qvU32(static_cast<qvU32>(GetSize()));
    return 1;
}

// Looks only at the open menus, so a menu whose exit is still running answers false.
int CZorvMenuStack::contains_menu(IStack& stack) {
    stack.return_qvBool(ContainsInMenuList(ReadMenu(stack)));
    return 1;
}

int CZorvMenuStack::remove_menu_from_stack(IStack& stack) {
    RemoveMenu(ReadMenu(stack));
    return 0;
}

int CZorvMenuStack::bring_menu_to_top(IStack& stack) {
    BringMenuToTop(ReadMenu(stack));
    return 0;
}

int CZorvMenuStack::send_menu_to_bottom(IStack& stack) {
    SendMenuToBottom(ReadMenu(stack));
    return 0;
}

// Stops menu updates and input, and makes GetFocusMenu return null. m_focus itself is kept, so
// resume brings the same focus menu back; drawing goes on meanwhile.
int CZorvMenuStack::pause(IStack&) {
    m_running = false;
    return 0;
}

int CZorvMenuStack::resume(IStack&) {
    m_running = true;
    return 0;
}

int CZorvMenuStack::enable_input_processing(IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    m_acceptsInput = on;
    return 0;
}

// When on, running exits no longer hold back the focus menu's updates, drawing and input.
int CZorvMenuStack::enable_focus_while_popping(IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    m_focusWhilePopping = on;
    return 0;
}

int CZorvMenuStack::is_focus_while_popping(IStack& stack) {
    stack.return_qvBool(m_focusWhilePopping);
    return 1;
}

int CZorvMenuStack::refresh(IStack&) {
    RefreshAll();
    return 0;
}

int CZorvMenuStack::dump(IStack& stack) {
    Dump(static_cast<QV::CLuaStack&>(stack), false);
    return 0;
}

int CZorvMenuStack::set_screen(IStack& stack) {
    qvU32 screen = 1;
    stack.get_qvU32(screen);
    // Scripts number screens from 1, the field from 0: screen 2 is stored as 1.
    m_screen = static_cast<std::int32_t>(screen) - 1;
    return 0;
}

// The stack's geometry is its root part's: the part methods of the same names.
int CZorvMenuStack::get_position(IStack& stack) { return qv_ZorvPart_GetPosition(*m_root, stack); }
// m_root is created in the constructor and not replaced here, so these methods use it without a
// null test. Draw composes its state for all the menus, so a change here affects the whole stack.
int CZorvMenuStack::get_position_x(IStack& stack) { return qv_ZorvPart_GetPositionX(*m_root, stack); }
int CZorvMenuStack::get_position_y(IStack& stack) { return qv_ZorvPart_GetPositionY(*m_root, stack); }
int CZorvMenuStack::set_position(IStack& stack) { return qv_ZorvPart_SetPosition(*m_root, stack); }
int CZorvMenuStack::set_position_x(IStack& stack) { return qv_ZorvPart_SetPositionX(*m_root, stack); }
int CZorvMenuStack::set_position_y(IStack& stack) { return qv_ZorvPart_SetPositionY(*m_root, stack); }
// The root part is updated by Update only after its m_running test, so a paused stack does not
// update it.
int CZorvMenuStack::move(IStack& stack) { return qv_ZorvPart_Move(*m_root, stack); }
int CZorvMenuStack::is_moving(IStack& stack) { return qv_ZorvPart_IsMoving(*m_root, stack); }
int CZorvMenuStack::set_scale(IStack& stack) { return qv_ZorvPart_SetScale(*m_root, stack); }
int CZorvMenuStack::set_scale_x(IStack& stack) { return qv_ZorvPart_SetScaleX(*m_root, stack); }
int CZorvMenuStack::set_scale_y(IStack& stack) { return qv_ZorvPart_SetScaleY(*m_root, stack); }
int CZorvMenuStack::get_scale(IStack& stack) { return qv_ZorvPart_GetScale(*m_root, stack); }
int CZorvMenuStack::set_rotation(IStack& stack) { return qv_ZorvPart_SetRotation(*m_root, stack); }
int CZorvMenuStack::rotate(IStack& stack) { return qv_ZorvPart_Rotate(*m_root, stack); }
int CZorvMenuStack::is_rotating(IStack& stack) { return qv_ZorvPart_IsRotating(*m_root, stack); }
int CZorvMenuStack::get_rotation(IStack& stack) { return qv_ZorvPart_GetRotation(*m_root, stack); }
int CZorvMenuStack::set_rot_velocity(IStack& stack) { return qv_ZorvPart_SetRotVelocity(*m_root, stack); }
int CZorvMenuStack::get_rot_velocity(IStack& stack) { return qv_ZorvPart_GetRotVelocity(*m_root, stack); }
int CZorvMenuStack::set_skew(IStack& stack) { return qv_ZorvPart_SetSkew(*m_root, stack); }
int CZorvMenuStack::get_skew(IStack& stack) { return qv_ZorvPart_GetSkew(*m_root, stack); }
int CZorvMenuStack::set_skew_x(IStack& stack) { return qv_ZorvPart_SetSkewX(*m_root, stack); }
int CZorvMenuStack::get_skew_x(IStack& stack) { return qv_ZorvPart_GetSkewX(*m_root, stack); }
int CZorvMenuStack::set_skew_y(IStack& stack) { return qv_ZorvPart_SetSkewY(*m_root, stack); }
int CZorvMenuStack::get_skew_y(IStack& stack) { return qv_ZorvPart_GetSkewY(*m_root, stack); }
int CZorvMenuStack::is_skewing(IStack& stack) { return qv_ZorvPart_IsSkewing(*m_root, stack); }
int CZorvMenuStack::set_alpha(IStack& stack) { return qv_ZorvPart_SetAlpha(*m_root, stack); }
