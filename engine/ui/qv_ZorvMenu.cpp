/*
 * Runs one scripted menu, from its definition table to its destruction. ReadDefinition and
 * AddItems fill it from Lua tables, Update and Draw drive it each frame, and the input methods
 * offer input to the items and then to the script. Script handlers are found through m_scriptRow
 * and called by RaiseEvent. Handlers may delete the items in the middle of a walk, so DeleteItems
 * raises m_itemsGeneration and walks that call script compare it before going on. Selection
 * changes mostly pass through SelectItem, which is held still while an item event is awaited.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/qv_ZorvMenu.h"

#include "engine/ui/qv_ZorvInput.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/state/qv_LuaCoroutine.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/qv_ZorvMIPPane.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/qv_ZorvControlEvent.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/qv_ZorvMenuItem.h"
#include "engine/ui/qv_ZorvMenus.h"
#include "engine/ui/qv_ZorvScriptEventTables.h"
#include "engine/ui/qv_ZorvScriptStack.h"

namespace {

constexpr const char* kQvUndefinedType = "undefined";
constexpr const char* kQvUnknownType = "*UNKNOWN*";
constexpr std::size_t kQvStackLineSize = 512;

// Cosine thresholds of the three navigation slots, from the narrowest cone to the widest.
constexpr float kQvNavigationSlots[3] = {0.924f, 0.71f, 0.017f};

// A boolean key through the Lua layer's type test: a value of another type (even one a lenient read
// would take, such as "yes") raises the parameter-mismatch error.
bool BoolKey(QV::CLuaTable& table, const char* key, bool absent) {
    QV::CLuaTableIterator value = table[key];
    if (!value.Exists()) return absent;
    if (!value.IsBool()) QV::CLuaStack(table.GetState()).error(" parameter mismatch or too few parameters [expected %s]", "qvBool");
    return value.GetBool();
}

// Atomic, so the hook can be set on one thread while PlayPush reads it on another. The release
// store pairs with the acquire load there, which makes what the setter wrote beforehand visible to
// the hook.
std::atomic<qvZorvMenuEnteredHook> g_enteredHook{nullptr};

}  // namespace

void qv_ZorvMenu_SetEnteredHook(qvZorvMenuEnteredHook hook) { g_enteredHook.store(hook, std::memory_order_release); }

// ---- Life ----------------------------------------------------------------------------------------------

CZorvMenu::CZorvMenu(QV::ILuaStateProvider* context, const char* module, QV::CLuaTable* table, IMenuSystem* system)
    : m_context(context), m_system(system) {
    // Must come first: ReadDefinition uses some of the values set here as the defaults for absent
    // keys, such as auto focus being on.
    Reset();
    ReadDefinition(module, table);
}

CZorvMenu::~CZorvMenu() {
    if (m_registry) m_registry->forgetMenu(this);
    // The pane showing the menu forgets it.
    if (m_pane) m_pane->ForgetMenu(this);
    DeleteItems();
    m_withdrawn.clear();
    // The key is the root part's id, so this has to run while m_root exists; without it
    // FloatingKey gives 0. The vector merely receives the removed parts and is emptied again.
    if (m_system && m_root) m_system->RemoveFloatingParts(FloatingKey(), m_withdrawn);
    m_withdrawn.clear();
    m_coroutine.reset();
    m_root.reset();
}

void CZorvMenu::Reset() {
    // The registry entry, the contexts and the deletion mark belong to the menu's identity and stay.
    m_items.Clear();
    // Clearing the lists drops the pointers without deleting the items. Unload therefore calls
    // DeleteItems first; in the constructor there are none yet.
    m_drawOrder.Clear();
    m_default = m_active = m_pointerItem = m_hoverItem = m_selected = m_highlighted = m_hitItem = nullptr;
    m_awaitedItem = nullptr;
    m_awaitedEvent = 0;
    m_scriptRow = -1;
    m_root.reset();
    m_visibleInStack = m_activeInStack = m_freeFocus = false;
    m_autoFocus = true;
    m_mouseCapture = m_watchesProperty = m_inputListener = m_stackTransparent = m_stackCapture = false;
    m_fixedOrder = m_autoReselect = m_multitouch = m_passive = m_doubleTap = false;
    m_watchKey = 0;
    // The name goes with a key of 0, which OnPropertiesChanged treats as no property to watch.
    m_watchName = "*";
    m_refreshPending = m_focused = m_latched = false;
    m_wrapping = true;
    m_tooltips = m_ownedByPane = m_clearPointerRequest = false;
    m_verticalSpacing = m_horizontalSpacing = 0;
    m_name.clear();
    m_withdrawn.clear();
    m_hiddenByStack = m_inTransition = false;
    m_coroutine.reset();
    m_dragged = m_dragHost = nullptr;
    m_parent = nullptr;
    m_inputConsumed = false;
    m_sourceLine = m_logicLine = 0;
    m_sourceFile.clear();
    m_logicFile.clear();
    m_layoutChanged = false;
}

void CZorvMenu::Unload() {
    // The items go before the root and before Reset, which would otherwise lose the last pointers
    // to them.
    DeleteItems();
    if (m_system && m_root) {
        std::vector<CZorvMenuItemPart*> parts;
        m_system->RemoveFloatingParts(FloatingKey(), parts);
    }
    m_root.reset();
    Reset();
}

void CZorvMenu::ReadDefinition(const char* module, QV::CLuaTable* table) {
    m_moduleName = module ? module : "";
    // Without a Lua state there is nothing to read. A bare root part is still made, so the methods
    // that use m_root have one.
    if (!m_context) {
        m_root = std::make_unique<CZorvMenuItemPart>();
        return;
    }
    // On the table's own stack (the script call that made the menu), so that a definition error is
    // raised to that script.
    std::unique_ptr<CZorvScriptStack> own;
    QV::CLuaStack tableStack;
    QV::CLuaStack* stack = nullptr;
    if (table && table->GetState()) {
        tableStack = QV::CLuaStack(table->GetState());
        stack = &tableStack;
    } else {
        own = std::make_unique<CZorvScriptStack>(*m_context);
        stack = &own->Get();
    }
    // The row must exist before the initialise event below, because RaiseEvent finds the handler
    // through it. While it is -1 no handler is called.
    if (module) m_scriptRow = CZorvScriptEventTables::GetOrAddRow(*stack, module, kQvScriptEventsMenuKind);
    m_root = std::make_unique<CZorvMenuItemPart>();
    if (!table) {
        m_refreshPending = true;
        return;
    }
    QV::CLuaTable& t = *table;
    float x = 0.0f;
    float y = 0.0f;
    if (t["x"].Exists()) x = t["x"].GetScalar();
    if (t["y"].Exists()) y = t["y"].GetScalar();
    if (!m_root->IsPositionLocked()) {
        m_root->Cancel(m_root->XField());
        m_root->Cancel(m_root->YField());
        *m_root->XField() = x;
        *m_root->YField() = y;
    }
    if (t["name"].Exists()) {
        const char* name = t["name"].GetText();
        m_name = name ? name : "";
    }
    m_root->SetVisible(true);
    m_root->SetDebug(BoolKey(t, "debug_view", false));
    m_visibleInStack = BoolKey(t, "is_visible_in_stack", false);
    m_stackTransparent = BoolKey(t, "is_stack_transparent", false);
    m_activeInStack = BoolKey(t, "is_active_in_stack", false);
    m_verticalSpacing = t["vertical_spacing"].Exists() ? t["vertical_spacing"].GetS32() : 0;
    m_horizontalSpacing = t["horizontal_spacing"].Exists() ? t["horizontal_spacing"].GetS32() : 0;
    m_freeFocus = BoolKey(t, "is_free_focus", false);
    // An absent key keeps the value from Reset, which is true, where most of the other switches
    // fall back to false.
    m_autoFocus = BoolKey(t, "is_auto_focus", m_autoFocus);
    m_mouseCapture = BoolKey(t, "is_mouse_capture", false);
    if (t["property_watch"].Exists()) {
        const char* watch = t["property_watch"].GetText();
        m_watchesProperty = true;
        m_watchName = watch ? watch : "";
        // The name is hashed once here, so a property change is tested by key. An empty name gives
        // 0, which turns the watch off.
        m_watchKey = m_watchName.empty() ? 0 : qv_CRC32(0, m_watchName.data(), m_watchName.size());
    }
    if (BoolKey(t, "is_input_listener", false)) m_inputListener = true;
    m_stackCapture = BoolKey(t, "is_stack_capture", false);
    m_fixedOrder = BoolKey(t, "is_fixed_order", false);
    if (t["source_file"].Exists()) {
        const char* file = t["source_file"].GetText();
        m_sourceFile = file ? file : "";
        // The line number is read only together with its file.
        if (t["source_line"].Exists()) m_sourceLine = t["source_line"].GetU32();
    }
    if (t["logic_file"].Exists()) {
        const char* file = t["logic_file"].GetText();
        m_logicFile = file ? file : "";
        if (t["logic_line"].Exists()) m_logicLine = t["logic_line"].GetU32();
    }
    if (t["auto_scale"].Exists()) m_root->SetAutoScale(BoolKey(t, "auto_scale", true));
    if (t["alpha"].Exists()) {
        m_root->Cancel(m_root->AlphaField());
        *m_root->AlphaField() = t["alpha"].GetScalar();
        m_root->RepackColour();
    }
    m_autoReselect = BoolKey(t, "is_auto_reselect", false);
    m_multitouch = BoolKey(t, "is_multitouch", m_multitouch);
    m_passive = BoolKey(t, "is_passive", m_passive);
    // Read for its type only: the double tap stays off.
    BoolKey(t, "is_double_tap", false);
    m_doubleTap = false;
    m_childAnchorsRelative = BoolKey(t, "set_child_anchors_relative", m_childAnchorsRelative);
    m_coroutine.reset();
    // The definition table becomes the handler's argument: RaiseEvent puts the menu below it, so
    // the handler receives the menu and then the table.
    stack->push_CLuaTable(table);
    RaiseEvent(*stack, kEventInitialise);
    // The handler's results are still on the stack, which may be that of the calling script, so
    // they are removed.
    stack->clear();
    // Makes the first update raise the refresh events for the new definition.
    m_refreshPending = true;
}

int CZorvMenu::add_items(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    if (lua.size() >= 1 && lua.isTable(1)) {
        QV::CLuaTable list(lua);
        lua.get_CLuaTable(list);
        AddItems(lua, &list);
    }
    // An argument that is not a table is ignored without an error.
    lua.clear();
    return 0;
}

void CZorvMenu::AddItems(QV::CLuaStack& stack, QV::CLuaTable* list) {
    if (!list) return;
    // Every script name is checked before any item is made: a longer name would not fit the name the
    // item keeps, and a cut one could name another module.
    for (QV::CLuaTableIterator it = list->Begin(); it != list->End(); it.Next()) {
        QV::CLuaTable entry(it);
        if (!entry.HoldsTable() || !entry["script"].Exists()) continue;
        const char* script = entry["script"].GetText();
        if (script && std::strlen(script) > kMaxItemScriptName)
            stack.error("add_items: script name longer than %u characters", static_cast<unsigned>(kMaxItemScriptName));
    }
    // The new items start at this index. The loop that reads the definitions uses it to pair
    // entries with items, since the menu may hold items from an earlier call.
    const std::size_t before = m_items.Size();
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t previousX = 0;
    std::int32_t previousY = 0;
    CZorvMenuItem* chosenDefault = nullptr;
    bool first = false;
    bool last = false;
    for (QV::CLuaTableIterator it = list->Begin(); it != list->End(); it.Next()) {
        QV::CLuaTable entry(it);
        if (!entry.HoldsTable() || !entry["script"].Exists()) continue;
        // An offset counts from the previous entry's place and replaces the spacing; it also wins
        // over an absolute value. With a vertical spacing of 40, a first entry at y 100 is
        // followed by one without y at 140, and a third with dy 10 lands at 150. The result is
        // written back into the entry, where the item's ReadDefinition can find it. The x values
        // work the same way.
        if (entry["dy"].Exists()) {
            y = entry["dy"].GetS32() + previousY;
            entry["y"].SetS32(y);
        } else if (entry["y"].Exists()) {
            y = entry["y"].GetS32();
        } else {
            entry["y"].SetS32(y);
        }
        if (entry["dx"].Exists()) {
            x = entry["dx"].GetS32() + previousX;
            entry["x"].SetS32(x);
        } else if (entry["x"].Exists()) {
            x = entry["x"].GetS32();
        } else {
            entry["x"].SetS32(x);
        }
        auto* item = new CZorvMenuItem(this, entry["script"].GetText());
        m_items.Append(item);
        // The first entry marked as default wins and later marks are ignored; the first and last
        // marks follow the same rule.
        if (!chosenDefault && entry["is_default"].Exists() && entry["is_default"].GetBool()) chosenDefault = item;
        if (!first && entry["is_first"].Exists() && entry["is_first"].GetBool()) {
            item->AddOrderFlags(CZorvMenuItem::kOrderFirst);
            first = true;
        }
        if (!last && entry["is_last"].Exists() && entry["is_last"].GetBool()) {
            item->AddOrderFlags(CZorvMenuItem::kOrderLast);
            last = true;
        }
        previousX = x;
        previousY = y;
        x += m_horizontalSpacing;
        y += m_verticalSpacing;
    }
    CZorvMenuItem* firstUsable = nullptr;
    std::size_t next = before;
    // A second pass, so the new items are all in the list before one of them reads its definition.
    // The bound on next stops the loop if the list becomes shorter meanwhile.
    for (QV::CLuaTableIterator it = list->Begin(); it != list->End() && next < m_items.Size(); it.Next()) {
        QV::CLuaTable entry(it);
        // This test must stay the same as the one in the creating loop. Entries and items are
        // matched by counting, so a difference would give an item its neighbour's definition.
        if (!entry.HoldsTable() || !entry["script"].Exists()) continue;
        CZorvMenuItem* item = m_items.At(next++);
        item->ReadDefinition(stack, &entry);
        if (m_fixedOrder) item->SetFixedOrder(true);
        if (!firstUsable && item->IsUsable()) firstUsable = item;
    }
    // Done after the definitions are read, when an entry further down the table has its data as
    // well.
    for (CZorvMenuItem* item : m_items.InUse()) item->ResolveItemAnchor(this);
    // An entry marked as default is taken even if it is not usable now; SelectItem moves on from
    // such an item when it is selected. Otherwise the first usable new item is used. An earlier
    // call's default is replaced.
    m_default = chosenDefault ? chosenDefault : firstUsable;
    if (m_freeFocus) m_selected = m_default;
    // The drawing order is copied afresh, so a reordering made before this call is lost.
    m_drawOrder.CopyFrom(m_items);
    m_layoutChanged = true;
}

void CZorvMenu::DeleteItems() {
    // The wait is also recorded in the parent menus. Ending it first keeps them from holding a
    // pointer to an item deleted below.
    if (IsWaitingForItemEvent()) ClearItemEventWait();
    DragStop();
    if (m_selected && m_selected->IsEnabled()) m_selected->Deselect();
    m_latched = false;
    if (m_selected) m_default = m_selected;
    m_selected = nullptr;
    m_pointerItem = nullptr;
    // With selection and pointer item both null, this sets a null tip if the menu's tool tips are
    // active.
    UpdateTooltip();
    // The display record refers to the tip it shows: one of these items' must not outlive them.
    if (CZorvDisplayInfo* display = CZorvDisplayInfoService::Get()) {
        for (CZorvMenuItem* item : m_items.InUse())
            if (display->GetTooltipText() == item->GetTooltipText()) display->SetTooltipText(nullptr);
    }
    // Holds the same pointers without owning them, so it is emptied before the items are deleted.
    m_drawOrder.Clear();
    m_items.DeleteAll();
    // Cleared again after the deletion, since m_default was set to the old selection above and
    // would now point to a deleted item.
    m_highlighted = m_default = m_pointerItem = m_hoverItem = m_active = m_hitItem = nullptr;
    m_dragged = m_dragHost = nullptr;
    // Tells a walk that is still running further up the call stack that its item pointers are no
    // longer valid.
    ++m_itemsGeneration;
    m_layoutChanged = true;
}

// ---- Visibility and floating parts ---------------------------------------------------------------------

std::int32_t CZorvMenu::FloatingKey() const { return m_root ? static_cast<std::int32_t>(m_root->GetPartId()) : 0; }

bool CZorvMenu::IsShown() const { return m_root && m_root->IsVisible(); }

void CZorvMenu::GiveBackFloatingParts() {
    if (!m_system) return;
    for (CZorvMenuItemPart* part : m_withdrawn) m_system->AddFloatingPart(FloatingKey(), part);
}

void CZorvMenu::WithdrawFloatingParts() {
    m_withdrawn.clear();
    if (m_system) m_system->RemoveFloatingParts(FloatingKey(), m_withdrawn);
}

void CZorvMenu::Show() {
    // A menu already visible is left alone, so a repeated call does not add its floating parts
    // again.
    if (!m_root || m_root->IsVisible()) return;
    m_root->SetVisible(true);
    GiveBackFloatingParts();
}

void CZorvMenu::Hide() {
    if (!m_root || !m_root->IsVisible()) return;
    // The parts taken out are kept in m_withdrawn, from which Show puts them back.
    m_root->SetVisible(false);
    WithdrawFloatingParts();
}

void CZorvMenu::HideForStack() {
    if (m_hiddenByStack) return;
    // The root stays visible, so IsShown does not change. The next Draw ends this state and gives
    // the floating parts back.
    m_hiddenByStack = true;
    WithdrawFloatingParts();
}

// ---- Frame -------------------------------------------------------------------------------------------------

void CZorvMenu::Refresh() {
    if (!m_refreshPending) return;
    // Cleared before the handlers run, so a refresh that one of them asks for is kept for the next
    // update.
    m_refreshPending = false;
    if (IsShown()) {
        const std::uint32_t generation = m_itemsGeneration;
        for (CZorvMenuItem* item : m_items.InUse()) {
            item->RaiseRefresh();
            // The loop walks a copied list, whose pointers are dead once the items have been
            // deleted. The test must follow the handler directly, before the next item is touched.
            if (generation != m_itemsGeneration) break;
        }
    }
    // Raised for a hidden menu too, although its items are passed over.
    RaiseEvent(kEventRefresh);
}

void CZorvMenu::ValidateSelection() {
    // If no other usable item is found, SelectNext changes nothing and the selection stays where
    // it is.
    if (m_selected && !m_selected->IsUsable()) SelectNext();
}

void CZorvMenu::StepCoroutine() {
    if (!m_coroutine) return;
    // Status 1 is a suspended coroutine, which can be continued. It is read again below because
    // the step may have finished it.
    if (m_coroutine->GetStatus() == 1) m_coroutine->Continue();
    if (m_coroutine->GetStatus() != 1) m_coroutine.reset();
}

void CZorvMenu::Update(CZorvFrameInfo& frame) {
    // Pending refreshes and the selection are settled before the coroutine and the update event,
    // so those handlers see a current menu. Parts and items follow and take up what the handlers
    // changed.
    Refresh();
    ValidateSelection();
    StepCoroutine();
    RaiseEvent(kEventUpdate);
    if (m_root) {
        m_root->UpdateTree(frame);
        // By index, and only while the items stay the same list: a script may delete or redefine them.
        const std::uint32_t generation = m_itemsGeneration;
        for (std::size_t i = 0; i < m_items.CountInUse(); ++i) {
            if (!m_root || generation != m_itemsGeneration) break;
            if (CZorvMenuItem* item = m_items.At(i)) item->Update(frame);
        }
    }
    // The mark is passed to the caller's frame info once and then cleared, so a single layout
    // change is reported in one update.
    if (m_layoutChanged) {
        frame.changed = true;
        m_layoutChanged = false;
    }
}

void CZorvMenu::Draw(const CZorvDrawState& state) {
    if (!IsShown()) return;
    // Being drawn means the menu is back in view after HideForStack, so its floating parts return
    // now.
    if (m_hiddenByStack) {
        m_hiddenByStack = false;
        GiveBackFloatingParts();
    }
    CZorvDrawState& own = m_root->GetDrawState();
    m_root->ComposeState(own, state);
    own.screenRelative = m_childAnchorsRelative;
    // A copy, because own refers to the root's live state: the items get the same state even if
    // the root's changes while they draw.
    const CZorvDrawState menuState = own;
    const auto onTop = [this](const CZorvMenuItem* item) {
        return item && (item == m_selected || item == m_highlighted) && !item->IsFixedOrder();
    };
    // Draws from back to front: ordinary items, then the selected one, the highlighted one, the
    // drag host and the dragged item. A selected or highlighted item with fixed order keeps its
    // place in this loop unless it takes part in a drag.
    for (CZorvMenuItem* item : m_drawOrder.InUse()) {
        if (!item || onTop(item) || item == m_dragHost || item == m_dragged) continue;
        item->Draw(menuState);
    }
    if (m_selected && !m_selected->IsFixedOrder()) m_selected->Draw(menuState);
    if (m_highlighted && m_highlighted != m_selected && !m_highlighted->IsFixedOrder()) m_highlighted->Draw(menuState);
    const auto lifted = [this](const CZorvMenuItem* item) {
        // A selected item without fixed order was drawn above and is not drawn again for being
        // dragged.
        return item && !(item == m_selected && !m_selected->IsFixedOrder());
    };
    if (lifted(m_dragHost)) m_dragHost->Draw(menuState);
    if (lifted(m_dragged) && m_dragged != m_dragHost) m_dragged->Draw(menuState);
}

void CZorvMenu::DrawDebugBounds() {
    if (!IsShown()) return;
    const bool all = m_root->IsDebug();
    for (CZorvMenuItem* item : m_drawOrder.InUse()) {
        if (!item || item == m_selected) continue;
        item->DrawRootDebug(kDebugItemColour, all);
    }
    // Drawn last so that the boxes of neighbouring items do not cover it.
    if (m_selected) m_selected->DrawRootDebug(kDebugSelectedColour, all);
}

void CZorvMenu::StartScriptCoroutine(std::int32_t event) {
    if (!m_context || m_scriptRow < 0) return;
    std::int32_t ref = 0;
    {
        CZorvScriptStack stack(*m_context);
        // The handler is looked up on a short-lived stack, which is released before the coroutine
        // is made.
        ref = CZorvScriptEventTables::GetEventRef(stack.Get(), m_scriptRow, event);
    }
    // Without a handler for this event a coroutine already running is left to go on; otherwise the
    // new one replaces it.
    if (ref == 0) return;
    m_coroutine = std::make_unique<QV::CLuaCoroutine>(m_context);
    {
        QV::CStack on(*m_coroutine);
        // The menu is pushed onto the coroutine's own stack, so it becomes the handler's argument.
        PushOrNil(on, this);
    }
    m_coroutine->StartRef(ref);
    // A coroutine that did not suspend has finished (or failed, reported by the Lua layer); the next
    // update's step deletes it.
}

void CZorvMenu::PlayPush() {
    m_inTransition = false;
    if (const qvZorvMenuEnteredHook hook = g_enteredHook.load(std::memory_order_acquire)) hook(GetName());
    const std::uint32_t generation = m_itemsGeneration;
    for (CZorvMenuItem* item : m_items.InUse()) {
        if (item->GetMenu()) item->RaisePush();
        // A push handler may have deleted the items, so the copied list is abandoned before its
        // next pointer is used.
        if (generation != m_itemsGeneration) break;
    }
    StartScriptCoroutine(kEventPush);
    GiveBackFloatingParts();
}

void CZorvMenu::PlayPop() {
    m_inTransition = false;
    // The selection is dropped before the items hear of the pop. A free-focus menu keeps it, and
    // during a wait it cannot change.
    if (!m_freeFocus && !IsWaitingForItemEvent()) DropSelection();
    const std::uint32_t generation = m_itemsGeneration;
    for (CZorvMenuItem* item : m_items.InUse()) {
        if (item->GetMenu()) item->RaisePop();
        if (generation != m_itemsGeneration) break;
    }
    StartScriptCoroutine(kEventPop);
    // Unlike in Hide, the removed parts are thrown away and the withdrawn list is emptied, so a
    // later Show does not bring them back.
    std::vector<CZorvMenuItemPart*> discarded;
    if (m_system) m_system->RemoveFloatingParts(FloatingKey(), discarded);
    m_withdrawn.clear();
}

// A push or pop handler that has suspended keeps the menu in transition, and both input methods
// refuse input until it has finished.
bool CZorvMenu::IsInTransition() const { return m_inTransition || (m_coroutine && m_coroutine->GetStatus() == 1); }

// ---- Focus and selection ------------------------------------------------------------------------------

void CZorvMenu::OnFocusChanged(bool focused) {
    if (m_context) {
        CZorvScriptStack stack(*m_context);
        stack.Get().push_qvBool(focused);
        RaiseEvent(stack.Get(), kEventFocus);
        stack.Get().clear();
    }
    for (CZorvMenuItem* item : m_items.InUse()) item->OnMenuFocus(focused);
}

void CZorvMenu::SetFocused(bool focused, bool refresh) {
    if (focused != m_focused) {
        // A free-focus menu cannot lose focus here: SetFocused(false) leaves it true, and the
        // handlers are told true.
        m_focused = focused || m_freeFocus;
        OnFocusChanged(m_focused);
    }
    if (!refresh) return;
    if (m_focused) {
        // Forced, because the item is already selected and SelectItem would otherwise return
        // before running its Select again.
        if (m_autoReselect && m_selected) SelectItem(m_selected, true);
    } else {
        DropSelection();
    }
}

void CZorvMenu::ChangeFocus(bool focused) {
    // Sets the state directly: handlers are told even when nothing changed, the selection is not
    // touched, and the free-focus rule is left to callers such as the pane's ShowFocus.
    m_focused = focused;
    OnFocusChanged(focused);
}

void CZorvMenu::SelectItem(CZorvMenuItem* item, bool force) {
    // The selection stands still during a wait, also for DropSelection, which comes through here.
    if (IsWaitingForItemEvent()) return;
    if (!force && item == m_selected) return;
    // An item that takes no focus leaves the present selection in place, where null would drop it.
    if (item && item->IsNonFocus()) return;
    // An unusable item is replaced by the next usable one: in A, B, C with B unusable, asking for
    // B selects C. If none is found the item becomes null and the selection is dropped.
    if (item && !item->IsUsable()) item = FindNextItem(true, -1, item);
    CZorvMenuItem* old = m_selected;
    // A forced call for the item already selected skips the Deselect but still runs Select below.
    if (old && old != item) {
        old->Deselect();
        m_latched = false;
    }
    // Remembers the item that lost the selection, so EnsureSelection can return to it.
    if (!item && old) m_default = old;
    m_selected = item;
    UpdateTooltip();
    if (item && item->IsEnabled()) item->Select();
}

void CZorvMenu::DropSelection() {
    if (IsWaitingForItemEvent()) return;
    SelectItem(nullptr, true);
}

void CZorvMenu::EnsureSelection() {
    // Respects an existing selection and the auto-focus switch; SelectDefault goes past both.
    if (!m_autoFocus || m_selected) return;
    if (!m_default) m_default = FindFirstItem(true, -1);
    SelectItem(m_default, true);
}

void CZorvMenu::EnsureSelectionForController() {
    // A menu without an input handler gets no automatic selection for controllers.
    if (HasEvent(kEventInput)) EnsureSelection();
}

void CZorvMenu::SelectDefault() {
    if (!m_default) m_default = FindFirstItem(true, -1);
    SelectItem(m_default, true);
}

bool CZorvMenu::Matches(const CZorvMenuItem* item, bool selectableOnly, std::int32_t group) const {
    // Group -1 accepts items of any group. Items that take no focus or are not selectable are
    // refused even when selectableOnly is false; that switch adds the test for being usable now.
    if (!item || (group != -1 && item->GetGroup() != group) || item->IsNonFocus() || !item->IsSelectable()) return false;
    return !selectableOnly || item->IsUsable();
}

CZorvMenuItem* CZorvMenu::FindFirstItem(bool selectableOnly, std::int32_t group) {
    for (CZorvMenuItem* item : m_items.InUse())
        if (Matches(item, selectableOnly, group)) return item;
    return nullptr;
}

CZorvMenuItem* CZorvMenu::FindLastItem(bool selectableOnly, std::int32_t group) {
    const std::vector<CZorvMenuItem*> items = m_items.InUse();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (Matches(*it, selectableOnly, group)) return *it;
    return nullptr;
}

CZorvMenuItem* CZorvMenu::FindNextItem(bool selectableOnly, std::int32_t group, CZorvMenuItem* from) {
    if (!from) from = m_selected ? m_selected : m_default;
    const std::vector<CZorvMenuItem*> items = m_items.InUse();
    if (items.empty()) return nullptr;
    CZorvMenuItem* found = nullptr;
    if (from) {
        // Walks from the end back to the starting item and overwrites each match, which leaves the
        // nearest one after it: from B in A, B, C, D it sees D, then C, and keeps C. If the start
        // is not in the list, the first match of the whole list results.
        for (auto it = items.rbegin(); it != items.rend() && *it != from; ++it)
            if (Matches(*it, selectableOnly, group)) found = *it;
    }
    if (found) return found;
    // Wrapping looks at items of any group, so the result can lie outside the group asked for;
    // FindNextGroupItem deals with that.
    return m_wrapping ? FindFirstItem(selectableOnly, -1) : nullptr;
}

CZorvMenuItem* CZorvMenu::FindPreviousItem(bool selectableOnly, std::int32_t group, CZorvMenuItem* from) {
    if (!from) from = m_selected ? m_selected : m_default;
    const std::vector<CZorvMenuItem*> items = m_items.InUse();
    if (items.empty()) return nullptr;
    CZorvMenuItem* found = nullptr;
    if (from) {
        // The mirror of FindNextItem: from C in A, B, C, D it passes A, then B, and keeps B.
        // Wrapping here stays within the group.
        for (auto it = items.begin(); it != items.end() && *it != from; ++it)
            if (Matches(*it, selectableOnly, group)) found = *it;
    }
    if (found) return found;
    return m_wrapping ? FindLastItem(selectableOnly, group) : nullptr;
}

bool CZorvMenu::SelectNext() {
    if (m_items.Empty()) return false;
    CZorvMenuItem* next = FindNextItem(true, -1, nullptr);
    // If the search wraps round to the selected item there is nowhere to go, and the caller is
    // told that nothing moved.
    if (!next || next == m_selected) return false;
    SelectItem(next, false);
    return true;
}

bool CZorvMenu::SelectPrevious() {
    if (m_items.Empty()) return false;
    CZorvMenuItem* previous = FindPreviousItem(true, -1, nullptr);
    if (!previous || previous == m_selected) return false;
    SelectItem(previous, false);
    return true;
}

CZorvMenuItem* CZorvMenu::FindNextGroupItem(std::int32_t group, CZorvMenuItem* from) {
    CZorvMenuItem* found = FindNextItem(true, group, from);
    // A wrapped search may return the menu's first item from another group. With A in group 1 and
    // B, C in group 2, the next after C is first A; searching on from A gives B.
    if (found && found->GetGroup() != group) found = FindNextItem(true, group, found);
    return found;
}

CZorvMenuItem* CZorvMenu::FindPreviousGroupItem(std::int32_t group, CZorvMenuItem* from) {
    CZorvMenuItem* found = FindPreviousItem(true, group, from);
    if (found && found->GetGroup() != group) found = FindPreviousItem(true, group, found);
    return found;
}

bool CZorvMenu::SelectNextGroupItem(std::int32_t group) {
    CZorvMenuItem* found = FindNextGroupItem(group, nullptr);
    // Finding the item already selected counts as success here, unlike in SelectNext.
    if (!found) return false;
    SelectItem(found, false);
    return true;
}

bool CZorvMenu::SelectPreviousGroupItem(std::int32_t group) {
    CZorvMenuItem* found = FindPreviousGroupItem(group, nullptr);
    if (!found) return false;
    SelectItem(found, false);
    return true;
}

void CZorvMenu::ReferencePoint(const CZorvMenuItem* item, float& x, float& y) {
    QV_ASSERT_MSG(item, "ReferencePoint needs its item");
    // The translation row of the transform in the item's draw state, so navigation goes by where
    // items were placed when that state was last composed.
    const qvM23& transform = item->GetRoot()->GetDrawState().screenTransform;
    x = transform.m[2][0];
    y = transform.m[2][1];
}

bool CZorvMenu::SelectDirection(int direction) {
    if (!m_selected) return SelectNext();
    if (direction < kUp || direction > kRight) return false;
    // A neighbour named by the item comes before the geometric search. If it is missing or
    // unusable the search below runs; if it names the selected item itself, the direction is
    // blocked.
    const std::int32_t neighbour = m_selected->GetNavigation(direction);
    if (neighbour != CZorvMenuItem::kNoNavigation) {
        CZorvMenuItem* named = m_items.FindById(neighbour);
        if (named && named->IsUsable() && !named->IsNonFocus()) {
            if (named == m_selected) return false;
            SelectItem(named, false);
            return true;
        }
    }
    // Indexed by direction, so the rows must keep the order from kUp to kRight. The y axis points
    // down: up is -1.
    static const float kDirections[4][2] = {{0.0f, -1.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}};
    float rx = 0.0f;
    float ry = 0.0f;
    ReferencePoint(m_selected, rx, ry);
    CZorvMenuItem* slot[3] = {nullptr, nullptr, nullptr};
    float slotDistance[3] = {0.0f, 0.0f, 0.0f};
    for (CZorvMenuItem* item : m_items.InUse()) {
        if (!item || item == m_selected || item->IsNonFocus() || !item->IsUsable()) continue;
        float px = 0.0f;
        float py = 0.0f;
        ReferencePoint(item, px, py);
        const float dx = px - rx;
        const float dy = py - ry;
        const float distance2 = dx * dx + dy * dy;
        // An item at the reference point has no direction and is never taken.
        if (distance2 == 0.0f) continue;
        // The cosine of the angle between the wanted direction and the line to the item: 1
        // straight ahead, 0 at a right angle, negative behind.
        const float dot = (kDirections[direction][0] * dx + kDirections[direction][1] * dy) / std::sqrt(distance2);
        for (int s = 0; s < 3; ++s) {
            if (!(dot > kQvNavigationSlots[s])) continue;
            // A slot keeps its nearest item, and one that loses here is tried in the next wider
            // slot. Going right, items 100 and 200 units straight ahead, met in that order, take
            // the first and second slots.
            if (slot[s] && !(slotDistance[s] > distance2)) continue;
            slot[s] = item;
            slotDistance[s] = distance2;
            break;
        }
    }
    CZorvMenuItem* winner = slot[0];
    float score = slot[0] ? slotDistance[0] / kQvNavigationSlots[0] : 0.0f;
    for (int s = 1; s < 3; ++s) {
        if (!slot[s]) continue;
        // Dividing by the threshold makes wide cones dearer. Going right, an item at (100, 0)
        // scores 10000 / 0.924, about 10823. One at (64, 48) has cosine 0.8 and scores 6400 /
        // 0.71, about 9014, so it wins. One at (30, 40) has cosine 0.6 and scores 2500 / 0.017,
        // about 147059, so it loses although it is nearest.
        const float candidate = slotDistance[s] / kQvNavigationSlots[s];
        if (!winner || score > candidate) {
            winner = slot[s];
            score = candidate;
        }
    }
    if (!winner) return false;
    SelectItem(winner, false);
    return true;
}

void CZorvMenu::SetHighlightedItem(CZorvMenuItem* item) {
    if (item == m_highlighted) return;
    // An unusable item leaves the present highlight as it is, while null removes it.
    if (item && !item->IsUsable()) return;
    if (m_highlighted) m_highlighted->Dehighlight();
    m_highlighted = item;
    if (item) item->Highlight();
}

bool CZorvMenu::ActivateItem(CZorvMenuItem* item) {
    if (!item || !item->IsEnabled()) return false;
    // Recorded before Activate runs, so a handler that asks for the active item gets this one. The
    // selection does not follow.
    m_active = item;
    item->Activate();
    return true;
}

bool CZorvMenu::ActivateNextItem(std::int32_t group) {
    if (!m_active) m_active = FindFirstItem(true, group);
    CZorvMenuItem* next = FindNextItem(true, group, m_active);
    // The selection moves along with the activation. If the search finds nothing, as at the end
    // without wrapping, null drops the selection and the method returns false.
    SelectItem(next, false);
    if (!next || !next->IsEnabled()) return false;
    m_active = next;
    next->Activate();
    return true;
}

bool CZorvMenu::ActivatePreviousItem(std::int32_t group) {
    if (!m_active) m_active = FindLastItem(true, group);
    CZorvMenuItem* previous = FindPreviousItem(true, group, m_active);
    SelectItem(previous, false);
    if (!previous || !previous->IsEnabled()) return false;
    m_active = previous;
    previous->Activate();
    return true;
}

void CZorvMenu::DeactivateGroup(std::int32_t group) {
    for (CZorvMenuItem* item : m_items.InUse())
        if (item->GetGroup() == group) item->Deactivate();
}

void CZorvMenu::DisableItem(CZorvMenuItem* item) {
    if (!item) return;
    // A selected item is let go before it is disabled and stays the default. During a wait it
    // remains selected, and a later ValidateSelection moves on if it is not usable.
    if (item == m_selected && !IsWaitingForItemEvent()) {
        item->Deselect();
        m_default = item;
        m_selected = nullptr;
        UpdateTooltip();
    }
    item->Disable();
}

void CZorvMenu::EnableItem(CZorvMenuItem* item) {
    if (item) item->Enable();
}

void CZorvMenu::EnableGroup(std::int32_t group) {
    for (CZorvMenuItem* item : m_items.InUse())
        if (item->GetGroup() == group) item->Enable();
}

void CZorvMenu::DisableGroup(std::int32_t group) {
    for (CZorvMenuItem* item : m_items.InUse())
        if (item->GetGroup() == group) item->Disable();
}

// ---- Input ----------------------------------------------------------------------------------------------

bool CZorvMenu::HandleItemInput(CZorvInput* input) {
    if (IsInTransition() || IsWaitingForItemEvent()) return false;
    bool consumed = false;
    const std::uint32_t generation = m_itemsGeneration;
    for (std::size_t i = 0; i < m_items.CountInUse() && !consumed; ++i) {
        // Checked before the item is fetched, because the previous item's handler may have
        // replaced the whole list.
        if (generation != m_itemsGeneration) break;
        CZorvMenuItem* item = m_items.At(i);
        if (item && item->IsEnabled()) consumed = item->HandleListenerInput(input);
    }
    // A passive menu lets its items act on the input but reports it as not taken, so the caller
    // can offer it elsewhere.
    m_inputConsumed = !m_passive && consumed;
    return m_inputConsumed;
}

bool CZorvMenu::HandleNavigationInput(CZorvInput* input) {
    if (IsInTransition() || IsWaitingForItemEvent()) return false;
    // The selected item comes first; the menu's own handler hears the input only if that item did
    // not take it.
    bool consumed = m_selected && m_selected->HandleFocusInput(input);
    if (!consumed && m_context) {
        CZorvScriptStack scope(*m_context);
        CZorvInput::PushOrNil(scope.Get(), input);
        RaiseEvent(scope.Get(), kEventInput);
        // RaiseEvent leaves the handler's result on the stack, so it has to be read before the
        // stack is cleared.
        consumed = qv_ZorvScript_ReadBoolResult(scope.Get());
        scope.Get().clear();
    }
    m_inputConsumed = !m_passive && consumed;
    return m_inputConsumed;
}

// ---- Notifications ----------------------------------------------------------------------------------------

void CZorvMenu::OnInputSourceChanged(std::int32_t previous, std::int32_t current) {
    if (HasEvent(kEventControllerChange) && m_context) {
        CZorvScriptStack scope(*m_context);
        scope.Get().push_qvText(CZorvDisplayInfo::GetInputSourceName(previous));
        scope.Get().push_qvText(CZorvDisplayInfo::GetInputSourceName(current));
        RaiseEvent(scope.Get(), kEventControllerChange);
        scope.Get().clear();
    } else {
        // Without a handler for the change, a refresh lets the menu adapt to the new device
        // instead.
        m_refreshPending = true;
    }
    for (CZorvMenuItem* item : m_items.InUse()) item->OnControllerChange(previous, current);
    if (current == kQvZorvInputSourceMouse && m_context) {
        CZorvScriptStack scope(*m_context);
        // On a change to the mouse the script is told which item is hovered; with none it receives
        // nil.
        CZorvMenuItem::PushOrNil(scope.Get(), m_hoverItem);
        RaiseEvent(scope.Get(), kEventMouseOverItem);
        scope.Get().clear();
    }
}

void CZorvMenu::OnPropertiesChanged(CZorvProperties* container) {
    if (!container) return;
    CZorvControlEvent notice;
    notice.kind = container->GetKind();
    notice.properties = container;
    ForwardControlEvent(notice);
    // The items have been told by now, whatever the menu watches. The menu's own refresh needs an
    // active watch, the normal kind of container, and a change to the watched key.
    if (m_watchesProperty && notice.kind == QV_PROPERTY_WATCH_NORMAL && m_watchKey != 0 &&
        container->hasChanged(m_watchKey)) {
        m_refreshPending = true;
    }
}

void CZorvMenu::ForwardControlEvent(const CZorvControlEvent& notice) {
    for (CZorvMenuItem* item : m_items.InUse()) item->OnPropertiesChanged(notice);
}

void CZorvMenu::OnContentEvent(CZorvMenuItemPart* part, const char* name, const char* detail) {
    if (!part || !m_context) return;
    for (CZorvMenuItem* item : m_items.InUse()) {
        // Matches an item's root part only, so an event from a part deeper inside an item raises
        // nothing.
        if (item->GetRoot() != part) continue;
        CZorvScriptStack scope(*m_context);
        CZorvMenuItem::PushOrNil(scope.Get(), item);
        scope.Get().push_qvText(name ? name : "");
        scope.Get().push_qvText(detail ? detail : "");
        RaiseEvent(scope.Get(), kEventItemEventInternal);
        scope.Get().clear();
        return;
    }
}

void CZorvMenu::HideItemsOnDialog(bool showing) {
    for (CZorvMenuItem* item : m_items.InUse()) item->OnDialog(showing);
}

void CZorvMenu::ClearItemDebugViews() {
    for (CZorvMenuItem* item : m_items.InUse()) item->GetRoot()->SetDebug(false);
}

void CZorvMenu::RunPartHooks() {
    for (CZorvMenuItem* item : m_items.InUse()) {
        CZorvMenuItemPart* root = item->GetRoot();
        // Refreshes the root itself, then its direct sub-parts with their trees. A pane among them
        // passes the refresh to its own menu's items.
        root->Refresh();
        for (CZorvMenuItemPart* part : root->GetSubParts()) part->RefreshTree();
    }
}

void CZorvMenu::UnloadGraphics() {
    for (CZorvMenuItem* item : m_items.InUse()) item->ReleaseImages();
}

void CZorvMenu::ReloadGraphics() {
    for (CZorvMenuItem* item : m_items.InUse()) item->RestoreImages();
}

void CZorvMenu::UpdateTooltip() {
    if (!m_tooltips) return;
    const char* text = nullptr;
    if (m_pointerItem) text = m_pointerItem->GetTooltipText();
    // A selected item decides the tip even if it has none, in which case the pointer item's text
    // is replaced by null.
    if (m_selected) text = m_selected->GetTooltipText();
    if (CZorvDisplayInfo* display = CZorvDisplayInfoService::Get()) display->SetTooltipText(text);
}

// ---- Item events ---------------------------------------------------------------------------------------

template <class Visit>
void CZorvMenu::ForEachUpPaneChain(Visit&& visit) {
    // Parent links may form a cycle: the walk stops at a menu it has seen and after kMaxParentLinks.
    std::set<const CZorvMenu*> seen{this};
    CZorvMenu* menu = m_parent;
    // This menu is in the set from the start, so if A and B are each other's parent, a walk from A
    // visits B and stops. The calling menu itself is not visited.
    for (int links = 0; menu && links < kMaxParentLinks && seen.insert(menu).second; ++links) {
        visit(*menu);
        menu = menu->m_parent;
    }
}

void CZorvMenu::WaitForItemEvent(CZorvMenuItem* item, std::int32_t event) {
    m_awaitedItem = item;
    m_awaitedEvent = event;
    // The parents are marked too, which blocks their input and selection while the embedded item
    // is awaited.
    ForEachUpPaneChain([item, event](CZorvMenu& menu) {
        menu.m_awaitedItem = item;
        menu.m_awaitedEvent = event;
    });
}

void CZorvMenu::ClearItemEventWait() {
    m_awaitedItem = nullptr;
    m_awaitedEvent = 0;
    ForEachUpPaneChain([](CZorvMenu& menu) {
        menu.m_awaitedItem = nullptr;
        menu.m_awaitedEvent = 0;
    });
}

void CZorvMenu::OnItemEvent(CZorvMenuItem* item, std::int32_t event) {
    if (IsWaitingForItemEvent()) {
        // During a wait, events other than the awaited one from the awaited item are dropped
        // without reaching the script.
        if (event != m_awaitedEvent || item != m_awaitedItem) return;
        // Ended before the handler runs, so the handler can change the selection or start a new
        // wait.
        ClearItemEventWait();
    }
    if (!m_context) return;
    CZorvScriptStack scope(*m_context);
    CZorvMenuItem::PushOrNil(scope.Get(), item);
    scope.Get().push_qvS32(event);
    RaiseEvent(scope.Get(), kEventItemEvent);
    scope.Get().clear();
}

// ---- Script events ---------------------------------------------------------------------------------------

void CZorvMenu::RaiseEvent(IStack& stack, std::int32_t event) {
    const std::int32_t ref = m_scriptRow < 0 ? 0 : CZorvScriptEventTables::GetEventRef(stack, m_scriptRow, event);
    if (ref == 0) {
        // The arguments are dropped when no handler exists, so a caller reading a result
        // afterwards does not take its own argument for one.
        stack.clear();
        return;
    }
    PushOrNil(stack, this);
    // Moves the menu below the arguments already pushed: a, b becomes menu, a, b. The handler's
    // results stay on the stack for the caller to read or clear.
    stack.rotateToBottom(1);
    stack.callRef(ref);
}

void CZorvMenu::RaiseEvent(std::int32_t event) {
    if (!m_context) return;
    CZorvScriptStack scope(*m_context);
    RaiseEvent(scope.Get(), event);
    scope.Get().clear();
}

bool CZorvMenu::HasEvent(std::int32_t event) const {
    if (!m_context || m_scriptRow < 0) return false;
    CZorvScriptStack scope(*m_context);
    return CZorvScriptEventTables::GetEventRef(scope.Get(), m_scriptRow, event) != 0;
}

// ---- Listing ----------------------------------------------------------------------------------------------

const char* CZorvMenu::GetTypeName() const { return m_scriptRow < 0 ? kQvUndefinedType : m_moduleName.c_str(); }

std::string CZorvMenu::FormatStackLine(bool isFocus) const {
    // Fixed columns, so a missing mark leaves a space: a focused, visible menu active in the stack
    // starts with ">* a".
    char flags[8] = "       ";
    if (isFocus) flags[0] = '>';
    if (IsShown()) flags[1] = '*';
    if (m_visibleInStack) flags[2] = 'v';
    if (m_activeInStack) flags[3] = 'a';
    const char* type = GetTypeName();
    char line[kQvStackLineSize];
    // A line longer than the buffer is cut at 511 characters and still ends properly.
    std::snprintf(line, sizeof line, "%s\t%s\t%s", flags, GetName(), type ? type : kQvUnknownType);
    return line;
}

void CZorvMenu::Dump(QV::CLuaStack& stack) {
    const auto print = [&stack] {
        // Passes everything pushed since the last call to Lua's print as one line, then empties
        // the stack for the next.
        stack.callGlobal("print");
        stack.clear();
    };
    stack.push_qvText("Menu : ");
    stack.push_qvText(GetName());
    print();
    stack.push_qvText("  type : ");
    stack.push_qvText(GetTypeName());
    stack.push_qvText("  origin   : ");
    stack.push_qvScalar(m_root ? m_root->GetOriginX() : 0.0f);
    stack.push_qvScalar(m_root ? m_root->GetOriginY() : 0.0f);
    stack.push_qvText("  position : ");
    stack.push_qvScalar(m_root ? m_root->GetX() : 0.0f);
    stack.push_qvScalar(m_root ? m_root->GetY() : 0.0f);
    print();
    std::int32_t index = 0;
    for (CZorvMenuItem* item : m_items.InUse()) {
        // Counts from 1, as IndexOf does.
        ++index;
        char flags[8] = "     \t";
        const CZorvMenuItemPart* root = item->GetRoot();
        if (root->IsVisible()) flags[0] = 'v';
        if (item->IsEnabled()) flags[1] = 'e';
        if (item->IsSelectable()) flags[2] = 's';
        if (item->IsFixedOrder()) flags[3] = 'f';
        if (item == m_selected) flags[4] = '*';
        // The box starts at the position less the origin: x 100, origin 20 and width 50 give 80 to
        // 130.
        const float left = root->GetX() - root->GetOriginX();
        const float top = root->GetY() - root->GetOriginY();
        stack.push_qvText(" ");
        stack.push_qvText(flags);
        stack.push_qvText("IDX:");
        stack.push_qvS32(index);
        stack.push_qvText("ID:");
        stack.push_qvS32(item->GetId());
        stack.push_qvText(item->GetScriptName() ? item->GetScriptName() : kQvUndefinedType);
        stack.push_qvText("RECT:");
        stack.push_qvScalar(left);
        stack.push_qvScalar(top);
        stack.push_qvScalar(left + root->GetWidth());
        stack.push_qvScalar(top + root->GetHeight());
        print();
    }
    stack.push_qvText("Item Flags : \n");
    stack.push_qvText(" v - visible\n");
    stack.push_qvText(" e - enabled\n");
    stack.push_qvText(" s - selectable\n");
    stack.push_qvText(" f - fixed order\n");
    stack.push_qvText(" * - selected item\n");
    print();
}

CZorvMenuItem* CZorvMenu::FindItemBySourceLine(std::uint32_t line) const {
    for (CZorvMenuItem* item : m_items.InUse())
        if (item->GetSourceLine() == line) return item;
    return nullptr;
}
