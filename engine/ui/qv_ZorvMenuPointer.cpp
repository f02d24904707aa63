// The menu's pointer: which item the pointer is over, the items' mouse events, the menu's "on_mouse" and
// "on_mouse_over_item", latching a pressed item and dragging an item to a drop target across nested menus.
#include "engine/ui/qv_ZorvMenu.h"

#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/qv_ZorvMIPPane.h"
#include "engine/ui/services/qv_TransitionManager.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/qv_ZorvInput.h"
#include "engine/ui/qv_ZorvMenuItem.h"
#include "engine/ui/qv_ZorvScriptStack.h"

#include <set>

namespace {

// How an aborted drag takes the item back.
constexpr std::uint32_t kQvDragAbortMs = 150;

bool Contains(const CZorvMenuItem* item, float x, float y) { return item && item->HitTest(x, y); }

bool HasDrag(const CZorvMenu* menu) { return menu && (menu->GetDraggedItem() || menu->GetDragHostItem()); }

}  // namespace

bool CZorvMenu::HandlePointer(CZorvInput* input) {
    if (!input || IsWaitingForItemEvent() || IsInTransition()) return false;
    if (m_multitouch) return HandleMultitouch(input);
    float x = 0.0f;
    float y = 0.0f;
    input->GetPointerPosition(x, y);
    return TrackPointer(x, y, input);
}

bool CZorvMenu::HandleMultitouch(CZorvInput*) {
    // Each touch point would be made the active pointer for a moment and given back at once: nothing is
    // dispatched, so the visit leaves nothing behind and a multitouch menu never takes the pointer.
    return false;
}

void CZorvMenu::SetPointerItem(CZorvMenuItem* item, CZorvInput* input) {
    if (item == m_pointerItem) return;
    const bool held = input && input->IsMouseDown();
    if (m_pointerItem) m_pointerItem->OnMouseOver(false, held);
    m_pointerItem = item;
    UpdateTooltip();
    if (m_pointerItem) m_pointerItem->OnMouseOver(true, held);
}

void CZorvMenu::SetHoverItem(CZorvMenuItem* item) {
    if (item == m_hoverItem) return;
    if (m_hoverItem) m_hoverItem->GetRoot()->SetPointerCaptured(false);
    m_hoverItem = item;
    if (!m_context) return;
    CZorvScriptStack scope(*m_context);
    CZorvMenuItem::PushOrNil(scope.Get(), m_hoverItem);
    RaiseEvent(scope.Get(), kEventMouseOverItem);
    scope.Get().clear();
}

void CZorvMenu::RaiseMouseEvent(float localX, float localY, CZorvInput* input) {
    const CZorvPointerState* pointer = input ? input->GetActivePointer() : nullptr;
    if (!pointer || !pointer->HasActivity() || !m_context) return;
    CZorvScriptStack scope(*m_context);
    CZorvInput::PushOrNil(scope.Get(), input);
    scope.Get().push_qvScalar(localX);
    scope.Get().push_qvScalar(localY);
    RaiseEvent(scope.Get(), kEventMouse);
    scope.Get().clear();
}

void CZorvMenu::ClearPointer() {
    if (!m_clearPointerRequest) return;
    m_clearPointerRequest = false;
    m_hitItem = nullptr;
    if (m_pointerItem) {
        m_pointerItem->OnMouseOver(false, false);
        m_pointerItem = nullptr;
        UpdateTooltip();
    }
    if (m_hoverItem) SetHoverItem(nullptr);
}

CZorvMenuItem* CZorvMenu::FindItemAt(float x, float y, CZorvInput* input) {
    m_hitItem = nullptr;
    const std::vector<CZorvMenuItem*> items = m_drawOrder.InUse();
    for (auto it = items.rbegin(); it != items.rend() && !m_hitItem; ++it) {
        CZorvMenuItem* item = *it;
        if (item && item->GetRoot()->IsVisible() && item->HitTest(x, y)) m_hitItem = item;
    }
    if (!m_hitItem) return nullptr;
    const CZorvDisplayInfo* display = CZorvDisplayInfoService::Get();
    if (display && display->GetNestedHitTest()) {
        if (CZorvMenuItem* inner = m_hitItem->GetItemAt(x, y, input)) return inner;
    }
    return m_hitItem;
}

bool CZorvMenu::TrackPointer(float x, float y, CZorvInput* input) {
    bool consumed = false;
    bool hitFound = false;
    bool hoverConfirmed = false;
    bool candidateHandled = false;
    CZorvPointerState* pointer = input ? input->GetActivePointer() : nullptr;
    const bool dragging = pointer && pointer->dragging;
    const bool click = input && input->IsMouseClick();
    const bool release = input && input->IsMouseRelease();
    CZorvMenuItem* const draggedAtEntry = m_dragged;

    // 1. The first pass after a drag starts samples where the pointer is.
    if (m_dragSamplePending) {
        m_dragSamplePending = false;
        m_lastPointer[0] = x;
        m_lastPointer[1] = y;
    }
    // 2. The candidate: the hover item, kept while latched even when the pointer left it.
    CZorvMenuItem* latchedHover = m_latched ? m_hoverItem : nullptr;
    CZorvMenuItem* candidate = m_hoverItem;
    if (!m_latched) {
        if (!Contains(candidate, x, y)) candidate = nullptr;
        if (m_pointerItem && !Contains(m_pointerItem, x, y)) SetPointerItem(nullptr, input);
    }
    // 3. Mouse listeners, from the last item to the first.
    {
        const std::vector<CZorvMenuItem*> items = m_items.InUse();
        for (auto it = items.rbegin(); it != items.rend() && !consumed; ++it) {
            CZorvMenuItem* item = *it;
            if (!item || !item->IsMouseListener() || !item->IsEnabled() || !item->GetRoot()->IsVisible() ||
                !item->HitTest(x, y))
                continue;
            SetPointerItem(item, input);
            consumed = item->HandleMouse(x, y, input);
        }
    }
    CZorvMenuItem* candidateAfterSearch = candidate;
    // 4. The hover search.
    if (!consumed) {
        const bool dragActive = HasDrag(this) || HasDrag(m_parent);
        if (!(dragging && !dragActive)) {
            bool search = true;
            bool handleHost = true;
            if (candidate && (!candidate->IsFixedOrder() || m_latched)) {
                if (candidate->IsUsable() && candidate->HitTest(x, y)) {
                    hoverConfirmed = true;
                    if (!candidate->IsMousePassive() && !dragActive) search = false;
                } else if (latchedHover && m_latched && release) {
                    candidate = m_dragHost;
                    if (!dragActive) search = false;
                }
            }
            if (search) {
                bool hostSeen = false;
                const std::vector<CZorvMenuItem*> order = m_drawOrder.InUse();
                for (auto it = order.rbegin(); it != order.rend(); ++it) {
                    CZorvMenuItem* item = *it;
                    if (!item) continue;
                    if (item == m_dragged) {
                        item->DragTo(x, y);
                        m_lastPointer[0] = x;
                        m_lastPointer[1] = y;
                        continue;
                    }
                    if (!item->HitTest(x, y) || !item->IsUsable()) continue;
                    hitFound = true;
                    if (item == m_dragHost) hostSeen = true;
                    SetPointerItem(item, input);
                    // While a drag is active, a menu shown in a pane whose host item is no drop target
                    // lets only its drop targets take the hover.
                    const CZorvMenuItem* host = m_pane ? m_pane->GetItem() : nullptr;
                    const bool mayHover = !dragActive || item->IsDragTarget() || !m_pane || (host && host->IsDragTarget());
                    if (mayHover && (item != candidate || (candidate && candidate->IsFixedOrder()))) {
                        hoverConfirmed = true;
                        candidate = item;
                        break;
                    }
                }
                candidateAfterSearch = candidate;
                handleHost = !hostSeen;
            }
            if (search && handleHost) {
                // 3. The drag host keeps hearing the mouse while the pointer is elsewhere.
                if (m_dragHost && m_dragHost != candidate) m_dragHost->HandleMouse(x, y, input);
            }
            // 4. A candidate that was not confirmed still hears the mouse, and hosts the drag.
            if (candidate && !hoverConfirmed) {
                candidateHandled = true;
                candidate->HandleMouse(x, y, input);
                m_dragHost = candidate;
            }
        }
    }
    // 5.
    if (candidate != m_hoverItem) SetHoverItem(candidate);
    // 6. The point in the menu's own frame; a menu whose transform has no inverse reports no point.
    qvV2 local{x, y};
    const bool haveLocal = !m_root || m_root->ScreenToLocal(&local, qvV2{x, y});
    // 7.
    if (candidate && (hoverConfirmed || dragging)) {
        if (dragging) SetPointerItem(candidate->HitTest(x, y) ? candidate : nullptr, input);
        const bool taken = !candidateHandled && candidate->HandleMouse(x, y, input);
        if (!taken) {
            if (candidate->IsMousePassive()) hitFound = hoverConfirmed = false;
            if (!m_dragged) {
                if (!(m_latched && candidate == latchedHover) && m_dragHost == candidate && !candidate->HitTest(x, y))
                    m_clearPointerRequest = true;
                if (haveLocal) RaiseMouseEvent(local.x, local.y, input);
            }
        }
    } else if ((hitFound || m_mouseCapture) && haveLocal) {
        RaiseMouseEvent(local.x, local.y, input);
    }
    // 8. The drag step.
    if (m_dragged) {
        if (click) {
            m_dragged->DragTo(x, y);
            m_lastPointer[0] = x;
            m_lastPointer[1] = y;
        }
        if (candidate != candidateAfterSearch && m_context) {
            CZorvScriptStack scope(*m_context);
            CZorvMenuItem::PushOrNil(scope.Get(), candidate);
            m_dragged->CallScript(scope.Get(), CZorvMenuItem::kEventDragTarget);
            scope.Get().clear();
        }
        if (m_dragged != draggedAtEntry && m_dragged == candidate) DropSelection();
        if (release) {
            if (m_dragHost) m_dragHost->HandleMouse(x, y, input);
            DragEnd();
        }
    }
    // 9. The latch.
    m_latched = m_latched && pointer && pointer->dragging;
    if ((hitFound || hoverConfirmed) && input && (click || input->IsMouseMClick() || input->IsMouseRClick()))
        m_latched = true;
    // 10. A lifted finger lets go of everything.
    const CZorvDisplayInfo* display = CZorvDisplayInfoService::Get();
    if (display && display->GetInputSource() == kQvZorvInputSourceTouch && release && !m_doubleTap)
        m_clearPointerRequest = true;
    // 11.
    ClearPointer();
    return consumed || hitFound || hoverConfirmed || m_latched || m_mouseCapture;
}

// ---- Drag and drop ----------------------------------------------------------------------------------------

void CZorvMenu::DragStart(CZorvMenuItem* item, CZorvMenuItem* host) {
    if (item && item != m_dragged) {
        m_dragged = item;
        m_dragStart[0] = item->GetRoot()->GetX();
        m_dragStart[1] = item->GetRoot()->GetY();
        // The item lets go of its selected look; the menu's selection stays as it was.
        if (item->IsEnabled()) item->Deselect();
        item->RaiseDrag();
        m_dragSamplePending = true;
    }
    if (host && m_parent) m_parent->m_dragHost = host;
}

void CZorvMenu::DragEnd() {
    if (m_dragged) {
        const bool target = (m_selected && m_selected->IsDragTarget()) ||
                            (m_parent && m_parent->m_selected && m_parent->m_selected->IsDragTarget());
        if (!target) {
            DragAbort();
            return;
        }
        m_dragged->RaiseDrop();
        if (m_parent) m_parent->DragStop();
    }
    m_dragged = nullptr;
    m_dragHost = nullptr;
}

void CZorvMenu::DragAbort() {
    if (m_dragged) {
        CZorvMIPBase* root = m_dragged->GetRoot();
        if (!root->IsPositionLocked()) {
            const float dx = m_dragStart[0] - root->GetX();
            const float dy = m_dragStart[1] - root->GetY();
            if (dx != 0.0f) root->StartTransition(root->XField(), dx, CTransitionManager::kEaseIn, kQvDragAbortMs);
            if (dy != 0.0f) root->StartTransition(root->YField(), dy, CTransitionManager::kEaseIn, kQvDragAbortMs);
        }
        m_dragged->RaiseDragAbort();
        if (m_parent) m_parent->DragStop();
    }
    m_dragged = nullptr;
    m_dragHost = nullptr;
}

void CZorvMenu::DragStop() {
    // Parent links may loop: each menu is stopped once, and the walk ends after the longest chain.
    std::set<CZorvMenu*> seen;
    CZorvMenu* menu = this;
    std::vector<CZorvMenu*> chain;
    for (int links = 0; menu && links < kMaxParentLinks && seen.insert(menu).second; ++links) {
        chain.push_back(menu);
        if (!menu->m_dragged) break;
        menu = menu->m_parent;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->m_dragged = nullptr;
        (*it)->m_dragHost = nullptr;
    }
}
