// The menu's script methods ("QV_ZorvMenu"): showing, listing and querying its items, selection,
// activation and highlighting, drawing order, the items by id, groups, the menu's own geometry through its
// root part, the extent of its items, messages, drag and drop and its parent menus.
#include <algorithm>
#include <set>
#include <string>

#include "engine/input/qv_ControlWrapper.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/qv_ZorvMIPPane.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/qv_ZorvMenu.h"
#include "engine/ui/qv_ZorvMenuItem.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"

// Passes the part function's return value straight back as the script's result count. A menu
// without a root clears the arguments and returns no values, so a script reading get_position from
// such a menu receives nothing rather than zeros. The definition lives in this source file, so the
// QV_MENU_ROOT rows at the end are what instantiate it.
template <CZorvPartMethod Method>
int CZorvMenu::CallRoot(IStack& stack) {
    if (!m_root) {
        stack.clear();
        return 0;
    }
    return Method(*m_root, stack);
}

// Walks up from the proposed parent looking for this menu. If a child already has this menu as its
// parent, proposing that child here meets this menu at the second step and returns true; proposing
// the menu itself returns true at the first. The set and the link limit end the walk even when the
// existing links already loop.
bool CZorvMenu::WouldBeOwnAncestor(const CZorvMenu* parent) const {
    std::set<const CZorvMenu*> seen;
    for (int links = 0; parent && links < kMaxParentLinks && seen.insert(parent).second; ++links) {
        if (parent == this) return true;
        parent = parent->m_parent;
    }
    // The loop can stop at the link limit with a menu in hand that was not compared yet, so it
    // gets one last comparison. The other two exits give false here: a null parent cannot equal
    // this, and a repeated menu was already compared when it was first inserted.
    return parent == this;
}

// Climbs the parent links and returns the last menu reached, which is this menu itself when it has
// no parent, so the result is never null. In a loop the climb stops before the first repeat: for
// two menus that are each other's parent, it returns the other one.
CZorvMenu* CZorvMenu::GetRootMenu() {
    std::set<const CZorvMenu*> seen{this};
    CZorvMenu* menu = this;
    // The parent is inserted before stepping to it, and the set starts with this menu, so a link
    // leading back here ends the climb instead of restarting it.
    for (int links = 0; menu->m_parent && links < kMaxParentLinks && seen.insert(menu->m_parent).second; ++links)
        menu = menu->m_parent;
    return menu;
}

// Named, because the table below is read in the menu's scope, where Show and the like are members.
namespace qv_menu_script {
namespace {

using namespace qv_zorv_args;

// An optional flag: read when the stack still holds a value.
bool OptionalBool(IStack& stack, bool absent = false) {
    // An explicit nil counts as absent but still occupies a place on the stack. It has to be
    // popped, or the next reader would take that nil as its own argument.
    if (stack.size() < 1 || stack.isNil(1)) {
        if (stack.size() >= 1) stack.popFront(1);
        return absent;
    }
    return Bool(stack);
}

// Callers often write the argument read inside the call, as in PushU32(stack, ... S32(stack)).
// That works because the value is computed before this body runs Done. Moving Done out to the
// caller, ahead of the read, would break those callers.
int PushU32(IStack& stack, std::uint32_t value) {
    Done(stack);
    stack.push_qvU32(value);
    return 1;
}

int PushFloat(IStack& stack, float value) {
    Done(stack);
    stack.push_qvScalar(value);
    return 1;
}

// A null item reaches the script as nil and still counts as one result, so the item queries below
// can pass on a failed lookup without testing for it.
int PushItem(IStack& stack, CZorvMenuItem* item) {
    Done(stack);
    CZorvMenuItem::PushOrNil(stack, item);
    return 1;
}

int PushMenu(IStack& stack, CZorvMenu* menu) {
    Done(stack);
    CZorvMenu::PushOrNil(stack, menu);
    return 1;
}

// An item argument: nil (or none) is no item.
CZorvMenuItem* Item(IStack& stack) {
    // The size test must come before the nil test, since the latter looks at position 1. A nil is
    // popped, so that methods reading two items in a row, such as DragStart, find the second one
    // at the front.
    if (stack.size() < 1) return nullptr;
    if (stack.isNil(1)) {
        stack.popFront(1);
        return nullptr;
    }
    return CZorvMenuItem::Read(Lua(stack));
}

// An item named by its id (a number) or given as its object.
CZorvMenuItem* ItemByIdOrObject(CZorvMenu& menu, IStack& stack) {
    if (stack.size() < 1) return nullptr;
    // The number test comes first because a number is looked up as an id and not as a list
    // position. An id that is not found gives whatever FindById returns for a miss, which the
    // callers treat as no item.
    if (stack.isNumber(1)) return menu.GetItems().FindById(S32(stack));
    return Item(stack);
}

// Returns the list by value, so a loop over it walks a copy of the pointers and is not disturbed
// when the menu's own list is reordered during the loop.
std::vector<CZorvMenuItem*> Items(const CZorvMenu& menu) { return menu.GetItems().InUse(); }

// Script positions start at 1, so position 1 is element 0 of the list. Zero, negative and too
// large positions give null instead of reading outside the vector. The 64-bit parameter takes both
// signed and unsigned script numbers without changing their value.
CZorvMenuItem* ItemAt(const CZorvMenu& menu, std::int64_t index) {
    const std::vector<CZorvMenuItem*> items = Items(menu);
    if (index < 1 || index > static_cast<std::int64_t>(items.size())) return nullptr;
    return items[static_cast<std::size_t>(index - 1)];
}

// ---- Lifetime, visibility and listing ----

int Show(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.Show();
    return 0;
}

int Hide(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.Hide();
    return 0;
}

// A menu without a root part counts as not visible.
int IsVisible(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.GetRoot() && menu.GetRoot()->IsVisible()); }

int AddItem(CZorvMenu&, IStack& stack) {
    stack.error(" lua_add_item is Unimplemented !");
    return 0;
}

int DeleteItems(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.DeleteItems();
    return 0;
}

// Sets a flag and does no refreshing itself, so a script must not expect refreshed items when this
// call returns.
int Refresh(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.SetRefreshPending(true);
    return 0;
}

int PlayPush(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.PlayPush();
    return 0;
}

int PlayPop(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.PlayPop();
    return 0;
}

// While this is true HandlePointer returns false at once, so the menu takes no pointer input
// during the transition.
int IsInTransition(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.IsInTransition()); }

int GetName(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    stack.push_qvText(menu.GetName());
    return 1;
}

int GetType(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    stack.push_qvText(menu.GetTypeName());
    return 1;
}

// Returns two values, the file name followed by the line, so the returned count has to match the
// two pushes.
int GetSource(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    stack.push_qvText(menu.GetSourceFile().c_str());
    stack.push_qvU32(menu.GetSourceLine());
    return 2;
}

// Gives 0 for a menu without a root part.
int GetRootId(CZorvMenu& menu, IStack& stack) {
    return PushU32(stack, menu.GetRoot() ? menu.GetRoot()->GetPartId() : 0u);
}

int Dump(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.Dump(Lua(stack));
    return Done(stack);
}

int SetDebug(CZorvMenu& menu, IStack& stack) {
    // The flag is read whether or not a root exists, so the argument is consumed in both cases.
    const bool on = Bool(stack);
    if (menu.GetRoot()) menu.GetRoot()->SetDebug(on);
    return Done(stack);
}

int GraphicsUnload(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.UnloadGraphics();
    return 0;
}

int GraphicsReload(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.ReloadGraphics();
    return 0;
}

// ---- Items and queries ----

int GetItemCount(CZorvMenu& menu, IStack& stack) {
    return PushU32(stack, static_cast<std::uint32_t>(menu.GetItems().CountInUse()));
}

// Builds a script array with keys from 1 in list order, the same positions that get_item_by_index
// accepts. An empty menu gives an empty table, not nil.
int GetAllItems(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    lua_State* L = Lua(stack).getState();
    lua_newtable(L);
    const std::vector<CZorvMenuItem*> items = Items(menu);
    for (std::size_t i = 0; i < items.size(); ++i) {
        QV::CLuaStack inner(L);
        CZorvMenuItem::PushOrNil(inner, items[i]);
        // With the item pushed on top, the table sits at -2. The call stores the item under i + 1
        // and pops it, which leaves the table on top for the next round and, after the last one,
        // as the single result.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// Without the second argument, or with it false, a position outside the list gives nil. With it
// true, any position lands on an item as long as the menu has one; the count test also keeps the
// remainder below from dividing by zero.
int GetItemByIndex(CZorvMenu& menu, IStack& stack) {
    std::int64_t index = S32(stack);
    const bool wrap = OptionalBool(stack);
    const std::int64_t count = static_cast<std::int64_t>(menu.GetItems().CountInUse());
    if (wrap && count > 0) {
        // A negative index counts from the end (-1 the last item); the rest wraps round the list.
        if (index < 0) index += count + 1;
        // Adding count before the second remainder is needed because C++ keeps the sign of a
        // negative dividend. With five items, 7 becomes 6 % 5 + 1 = 2, and 0 becomes (-1 + 5) % 5
        // + 1 = 5. For -1 the line above has already made it 5, which stays 5.
        index = ((index - 1) % count + count) % count + 1;
    }
    return PushItem(stack, ItemAt(menu, index));
}

int GetItemById(CZorvMenu& menu, IStack& stack) { return PushItem(stack, menu.GetItems().FindById(S32(stack))); }

int GetItemIndex(CZorvMenu& menu, IStack& stack) {
    // A missing or nil item gives -1, not nil, so a script has to test the number.
    CZorvMenuItem* item = Item(stack);
    return PushS32(stack, item ? menu.GetItems().IndexOf(item) : -1);
}

int GetGroupCount(CZorvMenu& menu, IStack& stack) {
    return PushU32(stack, static_cast<std::uint32_t>(menu.GetItems().GroupCount(S32(stack))));
}

int GetGroupItemByIndex(CZorvMenu& menu, IStack& stack) {
    // The two numbers are read in separate statements because C++ does not fix the order in which
    // the arguments of one call are evaluated. The group has to come off the stack before the
    // index.
    const std::int32_t group = S32(stack);
    const std::int32_t index = S32(stack);
    // The script's index starts at 1 and GroupItem's at 0, so index 1 asks for element 0. Zero and
    // negative indices give nil without reaching the list.
    return PushItem(stack, index >= 1 ? menu.GetItems().GroupItem(group, index - 1) : nullptr);
}

int GetGroupItemIndex(CZorvMenu& menu, IStack& stack) {
    S32(stack);  // the group: the item's own group decides
    CZorvMenuItem* item = Item(stack);
    // Position 0 within the group is reported as 1. Both a missing item and a negative position
    // from the list end up as -1.
    const std::int32_t position = item ? menu.GetItems().GroupPosition(item) : -1;
    return PushS32(stack, position < 0 ? -1 : position + 1);
}

int GetGroupStartIndex(CZorvMenu& menu, IStack& stack) {
    // The start is converted from a zero-based to a one-based position, so a start of 3 is
    // reported as 4. A group that is not found gives 0 here, unlike the -1 of
    // get_group_item_index.
    const std::int32_t start = menu.GetItems().GroupStart(S32(stack));
    return PushU32(stack, start < 0 ? 0u : static_cast<std::uint32_t>(start + 1));
}

int SetUserIndexCount(CZorvMenu& menu, IStack& stack) {
    const std::uint32_t count = U32(stack);
    // This one value leaves the drawing order and its limit untouched.
    if (count != 0xFFFFFFFFu) {
        CZorvItemList& order = menu.GetDrawOrderList();
        // The drawing order is copied from the item list before the limit is set, and the limit is
        // capped at the number of items in use. On a menu of 4 items a count of 10 therefore sets
        // a limit of 4, and a count of 2 sets 2.
        order.CopyFrom(menu.GetItems());
        order.SetLimit(static_cast<std::int32_t>(std::min<std::size_t>(count, menu.GetItems().CountInUse())));
    }
    return Done(stack);
}

int GetUserIndexCount(CZorvMenu&, IStack& stack) { return PushS32(stack, -1); }

int GetItemByUserIndex(CZorvMenu&, IStack& stack) {
    S32(stack);
    OptionalBool(stack);
    return PushItem(stack, nullptr);
}

// Three cases share this method: with no argument it returns the last item of the list, with an
// explicit nil it returns nil, and with an item it returns the one after it. The last item and an
// item of another menu have no successor here and give nil; there is no wrapping.
int GetNextItem(CZorvMenu& menu, IStack& stack) {
    // Has to be noted before Item runs, because Item pops a nil and returns null for it, after
    // which a nil argument and no argument look the same.
    const bool given = stack.size() >= 1;
    CZorvMenuItem* item = Item(stack);
    const std::vector<CZorvMenuItem*> items = Items(menu);
    if (!given || !item) return PushItem(stack, given && !item ? nullptr : (items.empty() ? nullptr : items.back()));
    const auto found = std::find(items.begin(), items.end(), item);
    return PushItem(stack, found == items.end() || found + 1 == items.end() ? nullptr : *(found + 1));
}

// Mirrors GetNextItem: no argument gives the first item of the list, an explicit nil gives nil,
// and the first item has no predecessor. Hidden or disabled items are not skipped, in contrast to
// get_previous_selectable_item.
int GetPreviousItem(CZorvMenu& menu, IStack& stack) {
    const bool given = stack.size() >= 1;
    CZorvMenuItem* item = Item(stack);
    const std::vector<CZorvMenuItem*> items = Items(menu);
    if (!given || !item) return PushItem(stack, given && !item ? nullptr : (items.empty() ? nullptr : items.front()));
    const auto found = std::find(items.begin(), items.end(), item);
    return PushItem(stack, found == items.end() || found == items.begin() ? nullptr : *(found - 1));
}

// The starting point for the selectable-item searches. It is null when the menu has neither a
// selected nor a default item, and the search methods then receive that null.
CZorvMenuItem* SelectionOrDefault(CZorvMenu& menu) {
    return menu.GetSelectedItem() ? menu.GetSelectedItem() : menu.GetDefaultItem();
}

// Looks up the item without selecting it; select_next_item is the call that moves the selection.
// The -1 stands in the place where GetPreviousGroupItem passes a group number.
int GetNextSelectableItem(CZorvMenu& menu, IStack& stack) {
    return PushItem(stack, menu.FindNextItem(true, -1, SelectionOrDefault(menu)));
}

int GetPreviousSelectableItem(CZorvMenu& menu, IStack& stack) {
    return PushItem(stack, menu.FindPreviousItem(true, -1, SelectionOrDefault(menu)));
}

int GetNextGroupItem(CZorvMenu& menu, IStack& stack) {
    const std::int32_t group = S32(stack);
    // The group is read first and the starting item second. When the item is missing or nil the
    // search starts from the current selection, without falling back to the default item as the
    // ungrouped searches do.
    CZorvMenuItem* from = Item(stack);
    return PushItem(stack, menu.FindNextGroupItem(group, from ? from : menu.GetSelectedItem()));
}

int GetPreviousGroupItem(CZorvMenu& menu, IStack& stack) {
    const std::int32_t group = S32(stack);
    CZorvMenuItem* from = Item(stack);
    return PushItem(stack, menu.FindPreviousItem(true, group, from ? from : menu.GetSelectedItem()));
}

// ---- Selection and navigation ----

int SelectItem(CZorvMenu& menu, IStack& stack) {
    // Arguments are read into locals before Done, and the menu is called after it; the methods
    // below that take arguments and then change the menu keep the same order.
    CZorvMenuItem* item = Item(stack);
    const bool force = OptionalBool(stack);
    Done(stack);
    menu.SelectItem(item, force);
    return 0;
}

// Position 1 is the first item. A position outside the list, 0 included, ends the call quietly
// with the selection unchanged, while an item that exists but is not usable is reported as an
// error naming the menu and the position.
int SelectItemByIndex(CZorvMenu& menu, IStack& stack) {
    const std::uint32_t index = U32(stack);
    const bool force = OptionalBool(stack);
    Done(stack);
    CZorvMenuItem* item = ItemAt(menu, index);
    if (!item) return 0;
    if (!item->IsUsable())
        stack.error("Attempted to select non selectable item. Menu:'%s'  Index:%d", menu.GetName(), static_cast<int>(index));
    menu.SelectItem(item, force);
    return 0;
}

// Treats its failures as select_item_by_index does: an unknown id is ignored without a message,
// and an item that is found but not usable is reported as an error.
int SelectItemById(CZorvMenu& menu, IStack& stack) {
    const std::uint32_t id = U32(stack);
    const bool force = OptionalBool(stack);
    Done(stack);
    CZorvMenuItem* item = menu.GetItems().FindById(static_cast<std::int32_t>(id));
    if (!item) return 0;
    if (!item->IsUsable())
        stack.error("Attempted to select non selectable item. Menu:'%s'  ItemID:%d", menu.GetName(), static_cast<int>(id));
    menu.SelectItem(item, force);
    return 0;
}

int SelectNextItem(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.SelectNext()); }
int SelectPreviousItem(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.SelectPrevious()); }
int SelectNextGroupItem(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.SelectNextGroupItem(S32(stack))); }
int SelectPreviousGroupItem(CZorvMenu& menu, IStack& stack) {
    return PushBool(stack, menu.SelectPreviousGroupItem(S32(stack)));
}

// The direction is a template argument because a table row holds a plain method pointer with no
// room for extra data. Each of the four direction rows therefore instantiates its own function.
template <int Direction>
int SelectDirection(CZorvMenu& menu, IStack& stack) {
    return PushBool(stack, menu.SelectDirection(Direction));
}

int GetSelectedItem(CZorvMenu& menu, IStack& stack) { return PushItem(stack, menu.GetSelectedItem()); }

int GetSelectedItemIndex(CZorvMenu& menu, IStack& stack) {
    // The selection is tested first, so a menu with nothing selected gives -1 without asking the
    // list for the position of null.
    return PushS32(stack, menu.GetSelectedItem() ? menu.GetItems().IndexOf(menu.GetSelectedItem()) : -1);
}

int SetDefaultItem(CZorvMenu& menu, IStack& stack) {
    // Accepts an id or an item object. With nil or no argument the menu receives a null default
    // item.
    CZorvMenuItem* item = ItemByIdOrObject(menu, stack);
    Done(stack);
    menu.SetDefaultItem(item);
    return 0;
}

int SetDefaultItemByIndex(CZorvMenu& menu, IStack& stack) {
    const std::uint32_t index = U32(stack);
    Done(stack);
    // The position here starts at 0, unlike in select_item_by_index: 0 names the first item and 2
    // the third. It is widened before the addition so that the largest 32-bit value does not wrap
    // round to 0. A position past the end hands the menu a null default item.
    menu.SetDefaultItem(ItemAt(menu, static_cast<std::int64_t>(index) + 1));
    return 0;
}

int CheckFocus(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.EnsureSelection();
    return 0;
}

int SetSelectionWrapping(CZorvMenu& menu, IStack& stack) {
    menu.SetSelectionWrapping(Bool(stack));
    return Done(stack);
}

int GetSelectionWrapping(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.IsSelectionWrapping()); }

int SetItemSelectable(CZorvMenu& menu, IStack& stack) {
    // The flag is read even when the id is unknown; the call then changes nothing.
    CZorvMenuItem* item = menu.GetItems().FindById(S32(stack));
    const bool on = Bool(stack);
    if (item) item->SetSelectable(on);
    return Done(stack);
}

int IsFocused(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.IsFocused()); }

// ---- Activation ----

void Activate(CZorvMenu& menu, CZorvMenuItem* item) {
    // Selection comes first, and then whatever the menu has selected is activated, not necessarily
    // the item passed in. If SelectItem leaves another item selected, that other item is the one
    // activated.
    menu.SelectItem(item, false);
    menu.ActivateItem(menu.GetSelectedItem());
}

int ActivateItem(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = Item(stack);
    Done(stack);
    Activate(menu, item);
    return 0;
}

// Returns whether the id was found, not whether the activation succeeded. An unknown id leaves
// both the selection and the active item alone.
int ActivateItemById(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = menu.GetItems().FindById(S32(stack));
    Done(stack);
    if (item) Activate(menu, item);
    return PushBool(stack, item != nullptr);
}

// Activates the item directly, without going through SelectItem as activate_item does, so this
// path does not itself ask for a new selection.
int StealthActivateItem(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = Item(stack);
    Done(stack);
    menu.ActivateItem(item);
    return 0;
}

int StealthActivateItemById(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = menu.GetItems().FindById(S32(stack));
    Done(stack);
    if (item) menu.ActivateItem(item);
    return PushBool(stack, item != nullptr);
}

// Here the result is the menu's own answer to the activation, unlike in activate_item_by_id, where
// it tells whether the item exists.
int ActivateSelectedItem(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.ActivateItem(menu.GetSelectedItem())); }
// Calls the same menu method as the group form, with -1 in place of the script's group number.
int ActivateNextItem(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.ActivateNextItem(-1)); }
int ActivatePreviousItem(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.ActivatePreviousItem(-1)); }
int ActivateNextGroupItem(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.ActivateNextItem(S32(stack))); }
int ActivatePreviousGroupItem(CZorvMenu& menu, IStack& stack) {
    return PushBool(stack, menu.ActivatePreviousItem(S32(stack)));
}
int GetActiveItem(CZorvMenu& menu, IStack& stack) { return PushItem(stack, menu.GetActiveItem()); }

int DeactivateGroup(CZorvMenu& menu, IStack& stack) {
    menu.DeactivateGroup(S32(stack));
    return Done(stack);
}

// ---- Highlighting ----

int HighlightItem(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = Item(stack);
    Done(stack);
    menu.SetHighlightedItem(item);
    return 0;
}

int HighlightItemByIndex(CZorvMenu& menu, IStack& stack) {
    // The position starts at 1. One outside the list hands the menu a null item to highlight, so
    // it is not ignored the way select_item_by_index ignores it.
    menu.SetHighlightedItem(ItemAt(menu, U32(stack)));
    return Done(stack);
}

int HighlightItemById(CZorvMenu& menu, IStack& stack) {
    menu.SetHighlightedItem(menu.GetItems().FindById(static_cast<std::int32_t>(U32(stack))));
    return Done(stack);
}

int GetHighlightedItem(CZorvMenu& menu, IStack& stack) { return PushItem(stack, menu.GetHighlightedItem()); }

int GetHighlightedItemIndex(CZorvMenu& menu, IStack& stack) {
    return PushS32(stack, menu.GetHighlightedItem() ? menu.GetItems().IndexOf(menu.GetHighlightedItem()) : -1);
}

int ActivateHighlightedItem(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.ActivateItem(menu.GetHighlightedItem());
    return 0;
}

int SelectHighlightedItem(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    // Without a highlighted item the selection stays as it is. Leaving out this test would pass
    // null to SelectItem.
    if (menu.GetHighlightedItem()) menu.SelectItem(menu.GetHighlightedItem(), false);
    return 0;
}

// ---- Drawing order ----

int BringItemToFront(CZorvMenu& menu, IStack& stack) {
    // The end of the drawing order is the front. FindItemAt and the hover search in TrackPointer
    // both walk that order from the end, so the item moved here is also the first one they try
    // under the pointer. The item list behind get_item_by_index is not touched.
    CZorvMenuItem* item = ItemByIdOrObject(menu, stack);
    if (item) menu.GetDrawOrderList().MoveToEnd(item);
    return Done(stack);
}

int SendItemToBack(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = ItemByIdOrObject(menu, stack);
    if (item) menu.GetDrawOrderList().MoveToStart(item);
    return Done(stack);
}

// Uses the group form of the move on the drawing order, while bring_item_to_front uses the form
// for the whole list.
int BringItemToGroupFront(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = ItemByIdOrObject(menu, stack);
    if (item) menu.GetDrawOrderList().MoveToGroupEnd(item);
    return Done(stack);
}

int SendItemToGroupBack(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = ItemByIdOrObject(menu, stack);
    if (item) menu.GetDrawOrderList().MoveToGroupStart(item);
    return Done(stack);
}

// Reads the last entry of the drawing order, the end that bring_item_to_front moves items to. A
// menu without items gives null, which reaches the script as nil.
CZorvMenuItem* Frontmost(CZorvMenu& menu) {
    const std::vector<CZorvMenuItem*> order = menu.GetDrawOrder().InUse();
    return order.empty() ? nullptr : order.back();
}

CZorvMenuItem* Backmost(CZorvMenu& menu) {
    const std::vector<CZorvMenuItem*> order = menu.GetDrawOrder().InUse();
    return order.empty() ? nullptr : order.front();
}

int GetFrontmostItem(CZorvMenu& menu, IStack& stack) { return PushItem(stack, Frontmost(menu)); }
int GetBackmostItem(CZorvMenu& menu, IStack& stack) { return PushItem(stack, Backmost(menu)); }

// The index returned is the item's position in the item list, not in the drawing order, so it does
// not change when items are brought to the front. An empty menu gives nil, whereas the other index
// queries give -1.
int PushIndexOrNil(CZorvMenu& menu, IStack& stack, CZorvMenuItem* item) {
    Done(stack);
    if (!item) {
        stack.return_nil();
        return 1;
    }
    stack.push_qvS32(menu.GetItems().IndexOf(item));
    return 1;
}

int GetFrontmostItemIndex(CZorvMenu& menu, IStack& stack) { return PushIndexOrNil(menu, stack, Frontmost(menu)); }
int GetBackmostItemIndex(CZorvMenu& menu, IStack& stack) { return PushIndexOrNil(menu, stack, Backmost(menu)); }

// ---- Items by id ----

// The item's own script method of the name, run on the arguments after the id.
template <CZorvPartMethod Method>
int ItemRoot(CZorvMenu& menu, IStack& stack) {
    // Reading the id takes it off the front, so the part function sees its own arguments starting
    // at position 1, just as when it is called on a menu's root. An unknown id clears the
    // arguments and does nothing.
    CZorvMenuItem* item = menu.GetItems().FindById(S32(stack));
    if (!item) {
        stack.clear();
        return 0;
    }
    // The part function's result count is dropped and Done's value returned instead, so values it
    // leaves for the script are not passed on by the set_item_ rows.
    Method(*item->GetRoot(), stack);
    return Done(stack);
}

// Looks the method up in the item class's script table by comparing text, and relies on that table
// ending with a row whose name is null. A name that is not in the table does nothing and returns
// 0, so renaming an item method there would silently disable the menu rows that use it.
int RunItemMethod(CZorvMenuItem& item, const char* name, IStack& stack) {
    for (const QV::LuaClassMethod<CZorvMenuItem>* row = CZorvMenuItem::kLuaMethods; row->name; ++row)
        if (std::string(row->name) == name) return (item.*(row->method))(stack);
    return 0;
}

// Used where the item's own script method has to run rather than the part function on its root:
// width, height, size, scale and colour. The id is consumed first, so the item method receives
// just the arguments that follow it.
template <const char* Name>
int ItemOwn(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = menu.GetItems().FindById(S32(stack));
    if (!item) {
        stack.clear();
        return 0;
    }
    RunItemMethod(*item, Name, stack);
    return Done(stack);
}

// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can. The texts have to match the names in the item's script table exactly.
constexpr char kSetWidth[] = "set_width";
constexpr char kSetHeight[] = "set_height";
constexpr char kSetSize[] = "set_size";
constexpr char kSetScale[] = "set_scale";
constexpr char kSetColour[] = "set_colour";

// ---- Visibility and enabling ----

void SetShown(CZorvMenuItem* item, bool shown) {
    // Takes null so that callers can pass the result of an id lookup directly. Visibility belongs
    // to the item's root part; TrackPointer skips mouse listeners whose root is hidden, so hiding
    // an item also keeps their mouse events from it.
    if (item) item->GetRoot()->SetVisible(shown);
}

int ShowItem(CZorvMenu& menu, IStack& stack) {
    SetShown(menu.GetItems().FindById(S32(stack)), true);
    return Done(stack);
}

int HideItem(CZorvMenu& menu, IStack& stack) {
    SetShown(menu.GetItems().FindById(S32(stack)), false);
    return Done(stack);
}

int ToggleItemVisibility(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = menu.GetItems().FindById(S32(stack));
    // The item is tested before its root is read for the current state; an unknown id changes
    // nothing.
    if (item) SetShown(item, !item->GetRoot()->IsVisible());
    return Done(stack);
}

int ShowAllItems(CZorvMenu& menu, IStack& stack) {
    for (CZorvMenuItem* item : Items(menu)) SetShown(item, true);
    return Done(stack);
}

int HideAllItems(CZorvMenu& menu, IStack& stack) {
    // Hides the items one by one and leaves the menu's own root alone, so is_visible on the menu
    // does not change through this call.
    for (CZorvMenuItem* item : Items(menu)) SetShown(item, false);
    return Done(stack);
}

int ShowGroup(CZorvMenu& menu, IStack& stack) {
    const std::int32_t group = S32(stack);
    for (CZorvMenuItem* item : Items(menu))
        if (item->GetGroup() == group) SetShown(item, true);
    return Done(stack);
}

int HideGroup(CZorvMenu& menu, IStack& stack) {
    const std::int32_t group = S32(stack);
    for (CZorvMenuItem* item : Items(menu))
        if (item->GetGroup() == group) SetShown(item, false);
    return Done(stack);
}

// Starts from whether the menu has any items and then looks for a hidden member of the group. One
// hidden member is enough for false. A group number without members gives true as long as the menu
// holds some item, and an empty menu gives false.
int GroupIsVisible(CZorvMenu& menu, IStack& stack) {
    const std::int32_t group = S32(stack);
    const std::vector<CZorvMenuItem*> items = Items(menu);
    bool visible = !items.empty();
    for (CZorvMenuItem* item : items)
        if (item->GetGroup() == group && !item->GetRoot()->IsVisible()) visible = false;
    return PushBool(stack, visible);
}

int EnableItem(CZorvMenu& menu, IStack& stack) {
    menu.EnableItem(menu.GetItems().FindById(S32(stack)));
    return Done(stack);
}

int DisableItem(CZorvMenu& menu, IStack& stack) {
    menu.DisableItem(menu.GetItems().FindById(S32(stack)));
    return Done(stack);
}

int EnableGroup(CZorvMenu& menu, IStack& stack) {
    menu.EnableGroup(S32(stack));
    return Done(stack);
}

int DisableGroup(CZorvMenu& menu, IStack& stack) {
    menu.DisableGroup(S32(stack));
    return Done(stack);
}

int RefreshItem(CZorvMenu& menu, IStack& stack) {
    if (CZorvMenuItem* item = menu.GetItems().FindById(S32(stack))) item->RequestRefresh();
    return Done(stack);
}

// An item counts as moving while its root's horizontal or vertical position field is being
// animated. Size, rotation and fading do not count.
int IsAnyItemMoving(CZorvMenu& menu, IStack& stack) {
    bool moving = false;
    for (CZorvMenuItem* item : Items(menu)) {
        CZorvMenuItemPart* root = item->GetRoot();
        moving = moving || root->IsAnimating(root->XField()) || root->IsAnimating(root->YField());
    }
    return PushBool(stack, moving);
}

// Asks the menu and not the items, because TrackPointer keeps one latch for the whole menu: a
// click on an item sets it, and it lasts while the pointer is dragging.
int IsAnyItemLatched(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.IsLatched()); }

// ---- Extent of the items ----

struct Extent {
    // The zeros are part of the result, since ItemExtent grows the box outwards from the menu's
    // origin.
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// The counted items: shown, and visible or fading; the extent always takes in the menu's origin.
Extent ItemExtent(const CZorvMenu& menu) {
    Extent extent;
    for (CZorvMenuItem* item : Items(menu)) {
        CZorvMenuItemPart* root = item->GetRoot();
        if (!root->IsVisible()) continue;
        // An item at zero alpha is skipped unless its alpha is being animated, so one that is just
        // starting to fade in is already measured and the extent does not jump once it becomes
        // visible.
        if (root->GetAlpha() == 0.0f && !root->IsAnimating(root->AlphaField())) continue;
        // Measured against a start of 0, so the left edge is never positive and the right edge
        // never negative. One item from 20 to 120 gives left 0, right 120 and a width of 120, not
        // 100; one from -10 to 50 gives -10, 50 and a width of 60.
        extent.left = std::min(extent.left, root->BoxLeft());
        extent.top = std::min(extent.top, root->BoxTop());
        extent.right = std::max(extent.right, root->BoxRight());
        extent.bottom = std::max(extent.bottom, root->BoxBottom());
    }
    return extent;
}

int GetLeft(CZorvMenu& menu, IStack& stack) { return PushFloat(stack, ItemExtent(menu).left); }
int GetTop(CZorvMenu& menu, IStack& stack) { return PushFloat(stack, ItemExtent(menu).top); }
int GetRight(CZorvMenu& menu, IStack& stack) { return PushFloat(stack, ItemExtent(menu).right); }
int GetBottom(CZorvMenu& menu, IStack& stack) { return PushFloat(stack, ItemExtent(menu).bottom); }

// The distance between the outermost edges, origin included, so gaps between items count and
// overlaps count once. A menu with no measured items gives 0.
int GetWidth(CZorvMenu& menu, IStack& stack) {
    const Extent extent = ItemExtent(menu);
    return PushFloat(stack, extent.right - extent.left);
}

int GetHeight(CZorvMenu& menu, IStack& stack) {
    const Extent extent = ItemExtent(menu);
    return PushFloat(stack, extent.bottom - extent.top);
}

// Returns left, top, right and bottom in that order from a single pass over the items, while each
// of the single getters walks the items again.
int GetBounds(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    const Extent extent = ItemExtent(menu);
    stack.push_qvScalar(extent.left).push_qvScalar(extent.top).push_qvScalar(extent.right).push_qvScalar(extent.bottom);
    return 4;
}

// Adds up the root widths of the items in use, hidden and fully faded ones included, so the result
// can be larger than get_width even without overlaps. Two items 100 wide at the same place give
// 200 here.
int SumItemWidth(CZorvMenu& menu, IStack& stack) {
    float sum = 0.0f;
    for (CZorvMenuItem* item : Items(menu)) sum += item->GetRoot()->GetWidth();
    return PushFloat(stack, sum);
}

int SumItemHeight(CZorvMenu& menu, IStack& stack) {
    float sum = 0.0f;
    for (CZorvMenuItem* item : Items(menu)) sum += item->GetRoot()->GetHeight();
    return PushFloat(stack, sum);
}

int SetChildAnchorsRelative(CZorvMenu& menu, IStack& stack) {
    menu.SetChildAnchorsRelative(Bool(stack));
    return Done(stack);
}

// ---- Behaviour in the stack ----

int SetActiveInStack(CZorvMenu& menu, IStack& stack) {
    const bool on = Bool(stack);
    Done(stack);
    menu.SetActiveInStackFlag(on);
    menu.SetInputConsumed(false);
    // Selects the item that is already selected, with force set, after the new stack flag and the
    // cleared input state are in place. A menu without a selection skips this step.
    if (menu.GetSelectedItem()) menu.SelectItem(menu.GetSelectedItem(), true);
    return 0;
}

int IsActiveInStack(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.IsActiveInStack()); }

int SetStackTransparency(CZorvMenu& menu, IStack& stack) {
    menu.SetStackTransparent(Bool(stack));
    return Done(stack);
}

int IsStackTransparent(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.IsStackTransparent()); }

int SetPassive(CZorvMenu& menu, IStack& stack) {
    menu.SetPassive(Bool(stack));
    return Done(stack);
}

// ---- Events and messages ----

int SendMessage(CZorvMenu& menu, IStack& stack) {
    // The arguments go to the menu's handler untouched, and whatever is on the stack afterwards is
    // returned to the script. Clearing the stack here would lose the handler's answer.
    menu.RaiseEvent(stack, CZorvMenu::kEventMessage);
    return stack.size();
}

// Takes the id off the front and passes the remaining values to the item's handler as separate
// arguments, not packed in a table as the group form does. What the handler leaves on the stack
// goes back to the caller.
int SendItemMessage(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = menu.GetItems().FindById(S32(stack));
    if (!item) {
        stack.clear();
        return 0;
    }
    item->CallScript(stack, CZorvMenuItem::kEventMessage);
    return stack.size();
}

// Every item the filter takes gets "on_message" with the message and one table of the values after it.
template <class Filter>
int SendToItems(CZorvMenu& menu, IStack& stack, std::uint32_t message, Filter&& filter) {
    lua_State* L = Lua(stack).getState();
    // Counted after the caller has read the message, and the group where there is one, so just the
    // extra values remain. For send_all_items_message(7, 2, 3) the count is 2 and the handlers
    // receive 7 and the table {2, 3}.
    const int values = stack.size();
    lua_createtable(L, values, 0);
    for (int i = 1; i <= values; ++i) {
        // The values keep their absolute positions from 1 because the table lies above them. The
        // copy is pushed on top, so the table is at -2 when the value is stored and popped.
        lua_pushvalue(L, i);
        lua_rawseti(L, -2, i);
    }
    // Takes the table off the stack and keeps it alive in the registry, which is needed because
    // the stack is cleared before each handler call.
    const int table = luaL_ref(L, LUA_REGISTRYINDEX);
    for (CZorvMenuItem* item : Items(menu)) {
        if (!filter(*item)) continue;
        // Removes what the previous handler left behind, so the message is again the first
        // argument and the table the second. The table is shared by the receivers: if one handler
        // changes it, the next one sees the change.
        stack.clear();
        stack.push_qvU32(message);
        lua_rawgeti(L, LUA_REGISTRYINDEX, table);
        item->CallScript(stack, CZorvMenuItem::kEventMessage);
    }
    // Gives up the registry's hold once the loop is over; without it the table would stay in the
    // registry after the call. The handlers' results are then cleared, so these two senders return
    // nothing to the script.
    luaL_unref(L, LUA_REGISTRYINDEX, table);
    stack.clear();
    return 0;
}

int SendAllItemsMessage(CZorvMenu& menu, IStack& stack) {
    const std::uint32_t message = U32(stack);
    return SendToItems(menu, stack, message, [](CZorvMenuItem&) { return true; });
}

int SendGroupMessage(CZorvMenu& menu, IStack& stack) {
    // The group comes before the message, and both must be taken off the stack before SendToItems
    // packs the rest into the table.
    const std::int32_t group = S32(stack);
    const std::uint32_t message = U32(stack);
    return SendToItems(menu, stack, message, [group](CZorvMenuItem& item) { return item.GetGroup() == group; });
}

int ItemEvent(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = Item(stack);
    const std::int32_t event = S32(stack);
    Done(stack);
    menu.OnItemEvent(item, event);
    return 0;
}

// From here on the menu can be in a waiting state, in which HandlePointer rejects pointer input. A
// script can query that state with is_waiting_for_item_event.
int WaitForItemEvent(CZorvMenu& menu, IStack& stack) {
    CZorvMenuItem* item = Item(stack);
    const std::int32_t event = S32(stack);
    Done(stack);
    menu.WaitForItemEvent(item, event);
    return 0;
}

int IsWaitingForItemEvent(CZorvMenu& menu, IStack& stack) { return PushBool(stack, menu.IsWaitingForItemEvent()); }

// ---- Pointer, drag and tooltips ----

int DragStart(CZorvMenu& menu, IStack& stack) {
    // The first item is the one to drag and the second the host. The menu stores the host with its
    // parent menu, so the host has no effect on a menu without a parent. A nil first item leaves
    // the current drag unchanged but still passes on the host, and repeating the item already
    // being dragged keeps its recorded start position.
    CZorvMenuItem* item = Item(stack);
    CZorvMenuItem* host = Item(stack);
    Done(stack);
    menu.DragStart(item, host);
    return 0;
}

// Ends in a drop when the selected item of this menu or of its parent is a drag target, and turns
// into an abort otherwise. With nothing being dragged it just forgets the drag host.
int DragEnd(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.DragEnd();
    return 0;
}

// Unless its position is locked, the item moves back to where the drag started over 150 ms and
// then hears that the drag was aborted. The menu forgets the drag at once, so the item may still
// be moving after is_drag_active has turned false.
int DragAbort(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.DragAbort();
    return 0;
}

// Forgets the drag without a drop or abort event and without moving the item back. It also clears
// the parents, going up until it has included the first menu that has no dragged item.
int DragStop(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.DragStop();
    return 0;
}

int GetDragItem(CZorvMenu& menu, IStack& stack) { return PushItem(stack, menu.GetDraggedItem()); }

int IsDragActive(CZorvMenu& menu, IStack& stack) {
    // A host alone is enough: in a nested menu's drag the parent holds the host but no dragged
    // item, and it still reports an active drag.
    return PushBool(stack, menu.GetDraggedItem() || menu.GetDragHostItem());
}

// Leaves a request that TrackPointer acts on at its end, through ClearPointer. The pointer items
// therefore stay set until the menu next tracks the pointer, which is put off while it waits for
// an item event or is in transition.
int ClearMouse(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.RequestClearPointer();
    return 0;
}

int ClearMouseImmediate(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    // The request has to come first, because ClearPointer returns at once when none is pending.
    // Clearing then takes the mouse-over state from the pointer item and drops the hover item
    // within this call.
    menu.RequestClearPointer();
    menu.ClearPointer();
    return 0;
}

int SetTooltipsActive(CZorvMenu& menu, IStack& stack) {
    menu.SetTooltipsActive(Bool(stack));
    return Done(stack);
}

int CheckTooltips(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    menu.UpdateTooltip();
    return 0;
}

// Acts on the shared control wrapper and not on the menu it is called on, hence the unnamed
// parameter. The wrapper is created if need be before its triggers are cleared.
int ResetForcedControllers(CZorvMenu&, IStack& stack) {
    Done(stack);
    // The wrapper's action triggers are the actions game code forced on the player's behalf.
    qv_Control_EnsureCreated();
    qv_Control_ClearActionTriggers();
    return 0;
}

// ---- Parents ----

int SetParent(CZorvMenu& menu, IStack& stack) {
    // Stays null for nil or for no argument, which detaches the menu from its parent.
    CZorvMenu* parent = nullptr;
    if (stack.size() >= 1 && !stack.isNil(1)) parent = CZorvMenu::Read(Lua(stack));
    else if (stack.size() >= 1) stack.popFront(1);
    Done(stack);
    // A loop of parent links would make every walk up the chain endless.
    if (parent && menu.WouldBeOwnAncestor(parent))
        stack.error("set_parent: menu '%s' would become its own ancestor", menu.GetName());
    // The link set here is the one followed by get_root_menu and by the drag methods, which look
    // at the parent's selection and clear its drag state.
    menu.SetParentMenu(parent);
    return 0;
}

int GetParent(CZorvMenu& menu, IStack& stack) { return PushMenu(stack, menu.GetParentMenu()); }
int GetRootMenu(CZorvMenu& menu, IStack& stack) { return PushMenu(stack, menu.GetRootMenu()); }

// Gives nil for a menu that is not shown in a pane, so the script gets one value either way.
int GetParentPane(CZorvMenu& menu, IStack& stack) {
    Done(stack);
    if (CZorvMIPPane* pane = menu.GetContainingPane()) {
        pane->PushToLua(stack);
    } else {
        stack.return_nil();
    }
    return 1;
}

}  // namespace
}  // namespace qv_menu_script

// The namespace is added here because the table's initialiser is looked up inside CZorvMenu, where
// a bare Show or DragStart would find the member of that name and not the script function.
#define QV_MENU(name, method) {name, &CZorvMenu::CallMethod<qv_menu_script::method>}
// The name is used as written, without the script namespace, because these are the part functions
// declared outside it. The call acts on the menu's own root.
#define QV_MENU_ROOT(name, method) {name, &CZorvMenu::CallRoot<method>}
// Takes the same part functions as the row above, but runs them on the root of the item whose id
// is the first script argument.
#define QV_MENU_ITEM_ROOT(name, method) {name, &CZorvMenu::CallMethod<qv_menu_script::ItemRoot<method>>}
// Here the second argument is one of the name arrays defined above, not a function.
#define QV_MENU_ITEM_OWN(name, method) {name, &CZorvMenu::CallMethod<qv_menu_script::ItemOwn<qv_menu_script::method>>}

// The rows in their fixed order: closures carry the row index.
const QV::LuaClassMethod<CZorvMenu> CZorvMenu::kLuaMethods[] = {
    QV_MENU("show", Show),
    QV_MENU("hide", Hide),
    QV_MENU("is_visible", IsVisible),
    QV_MENU("add_item", AddItem),
    {"add_items", &CZorvMenu::add_items},
    QV_MENU("delete_items", DeleteItems),
    QV_MENU("get_item_count", GetItemCount),
    QV_MENU("get_group_count", GetGroupCount),
    QV_MENU("set_user_index_count", SetUserIndexCount),
    QV_MENU("get_user_index_count", GetUserIndexCount),
    QV_MENU("get_item_by_index", GetItemByIndex),
    QV_MENU("get_item_by_user_index", GetItemByUserIndex),
    QV_MENU("get_item_by_id", GetItemById),
    QV_MENU("get_all_items", GetAllItems),
    QV_MENU("get_group_item_by_index", GetGroupItemByIndex),
    QV_MENU("get_selected_item", GetSelectedItem),
    QV_MENU("get_selected_item_index", GetSelectedItemIndex),
    QV_MENU("get_item_index", GetItemIndex),
    QV_MENU("get_group_item_index", GetGroupItemIndex),
    QV_MENU("get_group_start_index", GetGroupStartIndex),
    QV_MENU("bring_item_to_front", BringItemToFront),
    QV_MENU("send_item_to_back", SendItemToBack),
    QV_MENU("bring_item_to_group_front", BringItemToGroupFront),
    QV_MENU("send_item_to_group_back", SendItemToGroupBack),
    QV_MENU("get_frontmost_item", GetFrontmostItem),
    QV_MENU("get_backmost_item", GetBackmostItem),
    QV_MENU("get_frontmost_item_index", GetFrontmostItemIndex),
    QV_MENU("get_backmost_item_index", GetBackmostItemIndex),
    QV_MENU("activate_selected_item", ActivateSelectedItem),
    QV_MENU("activate_item", ActivateItem),
    QV_MENU("activate_item_by_id", ActivateItemById),
    QV_MENU("stealth_activate_item_by_id", StealthActivateItemById),
    QV_MENU("stealth_activate_item", StealthActivateItem),
    QV_MENU("activate_next_item", ActivateNextItem),
    QV_MENU("activate_previous_item", ActivatePreviousItem),
    QV_MENU("activate_next_group_item", ActivateNextGroupItem),
    QV_MENU("activate_previous_group_item", ActivatePreviousGroupItem),
    QV_MENU("activate_highlighted_item", ActivateHighlightedItem),
    QV_MENU("get_highlighted_item", GetHighlightedItem),
    QV_MENU("get_highlighted_item_index", GetHighlightedItemIndex),
    QV_MENU("get_active_item", GetActiveItem),
    QV_MENU("select_highlighted_item", SelectHighlightedItem),
    QV_MENU("select_item", SelectItem),
    QV_MENU("select_item_by_id", SelectItemById),
    QV_MENU("select_item_by_index", SelectItemByIndex),
    QV_MENU("set_default_item", SetDefaultItem),
    QV_MENU("set_default_item_by_index", SetDefaultItemByIndex),
    QV_MENU("highlight_item", HighlightItem),
    QV_MENU("highlight_item_by_id", HighlightItemById),
    QV_MENU("highlight_item_by_index", HighlightItemByIndex),
    QV_MENU("select_previous_item", SelectPreviousItem),
    QV_MENU("select_next_item", SelectNextItem),
    QV_MENU("set_selection_wrapping", SetSelectionWrapping),
    QV_MENU("get_selection_wrapping", GetSelectionWrapping),
    QV_MENU("get_previous_selectable_item", GetPreviousSelectableItem),
    QV_MENU("get_next_selectable_item", GetNextSelectableItem),
    QV_MENU("get_previous_item", GetPreviousItem),
    QV_MENU("get_next_item", GetNextItem),
    QV_MENU("select_previous_group_item", SelectPreviousGroupItem),
    QV_MENU("select_next_group_item", SelectNextGroupItem),
    QV_MENU("get_previous_group_item", GetPreviousGroupItem),
    QV_MENU("get_next_group_item", GetNextGroupItem),
    QV_MENU("select_left_item", SelectDirection<CZorvMenuItem::kLeft>),
    QV_MENU("select_right_item", SelectDirection<CZorvMenuItem::kRight>),
    QV_MENU("select_up_item", SelectDirection<CZorvMenuItem::kUp>),
    QV_MENU("select_down_item", SelectDirection<CZorvMenuItem::kDown>),
    QV_MENU("show_item", ShowItem),
    QV_MENU("hide_item", HideItem),
    QV_MENU("show_all_items", ShowAllItems),
    QV_MENU("hide_all_items", HideAllItems),
    QV_MENU("toggle_item_visibility", ToggleItemVisibility),
    QV_MENU("refresh_item", RefreshItem),
    QV_MENU("enable_item", EnableItem),
    QV_MENU("disable_item", DisableItem),
    QV_MENU("send_message", SendMessage),
    QV_MENU("send_item_message", SendItemMessage),
    QV_MENU("send_group_message", SendGroupMessage),
    QV_MENU("send_all_items_message", SendAllItemsMessage),
    QV_MENU("item_event", ItemEvent),
    QV_MENU("wait_for_item_event", WaitForItemEvent),
    QV_MENU("is_waiting_for_item_event", IsWaitingForItemEvent),
    QV_MENU_ROOT("get_position_x", qv_ZorvPart_GetPositionX),
    QV_MENU_ROOT("set_position_x", qv_ZorvPart_SetPositionX),
    QV_MENU_ROOT("get_position_y", qv_ZorvPart_GetPositionY),
    QV_MENU_ROOT("set_position_y", qv_ZorvPart_SetPositionY),
    QV_MENU_ROOT("get_position", qv_ZorvPart_GetPosition),
    QV_MENU_ROOT("set_position", qv_ZorvPart_SetPosition),
    QV_MENU_ROOT("move", qv_ZorvPart_Move),
    QV_MENU_ROOT("is_moving", qv_ZorvPart_IsMoving),
    QV_MENU_ROOT("set_velocity", qv_ZorvPart_SetVelocity),
    QV_MENU("get_bounds", GetBounds),
    QV_MENU("get_left", GetLeft),
    QV_MENU("get_right", GetRight),
    QV_MENU("get_top", GetTop),
    QV_MENU("get_bottom", GetBottom),
    QV_MENU("get_width", GetWidth),
    QV_MENU("get_height", GetHeight),
    QV_MENU("sum_item_width", SumItemWidth),
    QV_MENU("sum_item_height", SumItemHeight),
    QV_MENU_ROOT("set_scale", qv_ZorvPart_SetScale),
    QV_MENU_ROOT("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_MENU_ROOT("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_MENU_ROOT("get_scale", qv_ZorvPart_GetScale),
    QV_MENU_ROOT("set_rotation", qv_ZorvPart_SetRotation),
    QV_MENU_ROOT("rotate", qv_ZorvPart_Rotate),
    QV_MENU_ROOT("is_rotating", qv_ZorvPart_IsRotating),
    QV_MENU_ROOT("get_rotation", qv_ZorvPart_GetRotation),
    QV_MENU_ROOT("set_rot_velocity", qv_ZorvPart_SetRotVelocity),
    QV_MENU_ROOT("get_rot_velocity", qv_ZorvPart_GetRotVelocity),
    QV_MENU_ROOT("set_skew", qv_ZorvPart_SetSkew),
    QV_MENU_ROOT("get_skew", qv_ZorvPart_GetSkew),
    QV_MENU_ROOT("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_MENU_ROOT("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_MENU_ROOT("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_MENU_ROOT("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_MENU_ROOT("is_skewing", qv_ZorvPart_IsSkewing),
    QV_MENU_ROOT("get_origin", qv_ZorvPart_GetOrigin),
    QV_MENU_ROOT("set_origin", qv_ZorvPart_SetOrigin),
    QV_MENU("deactivate_group", DeactivateGroup),
    QV_MENU("enable_group", EnableGroup),
    QV_MENU("disable_group", DisableGroup),
    QV_MENU("hide_group", HideGroup),
    QV_MENU("show_group", ShowGroup),
    QV_MENU("group_is_visible", GroupIsVisible),
    QV_MENU("refresh", Refresh),
    QV_MENU("drag_start", DragStart),
    QV_MENU("drag_end", DragEnd),
    QV_MENU("drag_stop", DragStop),
    QV_MENU("drag_abort", DragAbort),
    QV_MENU("is_drag_active", IsDragActive),
    QV_MENU("get_drag_item", GetDragItem),
    QV_MENU("set_parent", SetParent),
    QV_MENU("get_parent", GetParent),
    QV_MENU("get_root_menu", GetRootMenu),
    QV_MENU("get_parent_pane", GetParentPane),
    QV_MENU("is_in_transition", IsInTransition),
    QV_MENU("set_active_in_stack", SetActiveInStack),
    QV_MENU("is_active_in_stack", IsActiveInStack),
    QV_MENU("set_stack_transparency", SetStackTransparency),
    QV_MENU("is_stack_transparent", IsStackTransparent),
    QV_MENU_ROOT("set_alpha", qv_ZorvPart_SetAlpha),
    QV_MENU_ROOT("get_alpha", qv_ZorvPart_GetAlpha),
    QV_MENU_ROOT("set_brightness", qv_ZorvPart_SetBrightness),
    QV_MENU("play_push", PlayPush),
    QV_MENU("play_pop", PlayPop),
    QV_MENU("get_name", GetName),
    QV_MENU("get_type", GetType),
    QV_MENU("get_root_id", GetRootId),
    QV_MENU("set_debug", SetDebug),
    QV_MENU("debug", SetDebug),
    QV_MENU("dump", Dump),
    QV_MENU_ITEM_ROOT("set_item_alpha", qv_ZorvPart_SetAlpha),
    QV_MENU_ITEM_OWN("set_item_colour", kSetColour),
    QV_MENU_ITEM_ROOT("set_item_brightness", qv_ZorvPart_SetBrightness),
    QV_MENU_ITEM_OWN("set_item_size", kSetSize),
    QV_MENU_ITEM_OWN("set_item_scale", kSetScale),
    QV_MENU_ITEM_ROOT("set_item_skew", qv_ZorvPart_SetSkew),
    QV_MENU_ITEM_ROOT("set_item_rotation", qv_ZorvPart_SetRotation),
    QV_MENU_ITEM_ROOT("set_item_origin", qv_ZorvPart_SetOrigin),
    QV_MENU_ITEM_OWN("set_item_width", kSetWidth),
    QV_MENU_ITEM_OWN("set_item_height", kSetHeight),
    QV_MENU_ITEM_ROOT("set_item_position", qv_ZorvPart_SetPosition),
    QV_MENU_ITEM_ROOT("set_item_position_x", qv_ZorvPart_SetPositionX),
    QV_MENU_ITEM_ROOT("set_item_position_y", qv_ZorvPart_SetPositionY),
    QV_MENU("set_item_selectable", SetItemSelectable),
    QV_MENU("is_any_item_moving", IsAnyItemMoving),
    QV_MENU("is_any_item_latched", IsAnyItemLatched),
    QV_MENU("set_tooltips_active", SetTooltipsActive),
    QV_MENU("check_tooltips", CheckTooltips),
    QV_MENU("reset_forced_controllers", ResetForcedControllers),
    QV_MENU("set_passive", SetPassive),
    QV_MENU("get_source", GetSource),
    QV_MENU("clear_mouse", ClearMouse),
    QV_MENU("clear_mouse_immediate", ClearMouseImmediate),
    QV_MENU("check_focus", CheckFocus),
    QV_MENU("graphics_unload", GraphicsUnload),
    QV_MENU("graphics_reload", GraphicsReload),
    QV_MENU("is_focused", IsFocused),
    QV_MENU("set_child_anchors_relative", SetChildAnchorsRelative),
    {nullptr, nullptr},
};

#undef QV_MENU
#undef QV_MENU_ROOT
#undef QV_MENU_ITEM_ROOT
#undef QV_MENU_ITEM_OWN
