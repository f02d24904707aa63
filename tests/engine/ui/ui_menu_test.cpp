// Menus: the definition keys, items added in two passes, selection with wrapping and groups, navigation
// by id and by geometry, item events that a menu waits for, the entrance and exit coroutines, the
// property watch and the deletion of anonymous menus.
#include "tests/engine/ui/ui_menu_support.h"

#include <vector>

#include "engine/system/hash/qv_CRC32.h"
#include "engine/ui/properties/qv_ZorvProperties.h"

namespace {

using qv_menutest::MenuTest;

// Each test starts with the four item modules loaded, so an item list can name ia to id at once.
// Their functions write to the trace, and a test that is interested in later calls alone clears
// the trace first.
class MenuDefinitionTest : public MenuTest {
protected:
    // The base fixture is fully built before this body runs, so zorv and Script can be used here.
    MenuDefinitionTest() {
        // Item modules that note their selection events.
        for (const char* name : {"ia", "ib", "ic", "id"}) {
            const std::string n = name;
            // package.seeall lets the module's functions reach globals; without it, module() would
            // leave them an environment that has none. For "ia" the notes read ia:select,
            // ia:deselect and ia:activate.
            Script(n + ".lua", "module('" + n + "', package.seeall)\n"
                               "function on_select(item, menu) note('" + n + ":select') end\n"
                               "function on_deselect(item, menu) note('" + n + ":deselect') end\n"
                               "function on_activate(item, menu) note('" + n + ":activate') end\n");
            // Item modules are loaded before their items are made: a row binds the functions it finds.
            EXPECT_EQ(zorv.LoadPackage(name), 0);
        }
    }
    // The index counts the items the menu made, from 0, not the entries of the script's list.
    // Where add_items skips the third entry of a list, the fourth entry is Item(menu, 2).
    CZorvMenuItem* Item(CZorvMenu* menu, std::size_t i) { return menu->GetItems().At(i); }
};

TEST_F(MenuDefinitionTest, KeysAndTheirDefaults) {
    MenuModule("plain");
    MenuModule("keys", "is_double_tap = true, property_watch = 'score', is_free_focus = true, "
                       "vertical_spacing = 7, is_auto_focus = false",
               "function initialise(menu, t) note('init:' .. tostring(t.vertical_spacing) .. ':' .. "
               "tostring(menu == ui:get_menu('keys'))) end\n");
    CZorvMenu* plain = Menu("plain");
    CZorvMenu* keys = Menu("keys");
    ASSERT_TRUE(plain && keys);
    EXPECT_TRUE(plain->IsAutoFocus()) << "no is_auto_focus: auto focus stays on";
    EXPECT_FALSE(keys->IsAutoFocus());
    EXPECT_FALSE(keys->IsDoubleTap()) << "read, but never on";
    EXPECT_TRUE(keys->WatchesProperty());
    // The watch is kept as the CRC of the property's name, started from 0. The 5 is the length of
    // "score" without its terminator.
    EXPECT_EQ(keys->GetWatchKey(), qv_CRC32(0, "score", 5));
    EXPECT_TRUE(keys->IsFreeFocus());
    EXPECT_EQ(keys->GetVerticalSpacing(), 7);
    EXPECT_TRUE(keys->IsRefreshPending());
    // "initialise" ran with (menu, table); the menu was not registered yet at that point.
    EXPECT_EQ(Trace(), "init:7:false;");
}

// The bad definition is tried twice. The script route leaves no registered menu to look at, so the
// second half builds one natively and keeps the pointer, to see which keys had been applied when
// the read raised.
TEST_F(MenuDefinitionTest, AKeyOfTheWrongTypeRaisesAndKeepsTheKeysReadBeforeIt) {
    // pcall catches the error inside the module, so the file itself still loads with status 0. Its
    // two results stay behind as the module's ok and err, where the test reads them.
    Script("bad.lua", "module('bad', package.seeall)\n"
                      "ok, err = pcall(function() ui:create_menu('bad', {name = 'bad', is_visible_in_stack = true, "
                      "is_free_focus = 'yes'}) end)\n");
    ASSERT_EQ(zorv.LoadMenu("bad").status, 0);
    EXPECT_EQ(Value("bad.ok"), "false");
    EXPECT_NE(Value("bad.err").find("parameter mismatch"), std::string::npos) << Value("bad.err");
    EXPECT_EQ(zorv.GetMenus().size(), 0u) << "the menu that failed is not registered";
    // Native creation reads the same way: the keys before the bad one stay applied.
    QV::CLua* menus = zorv.GetMenuScriptContext();
    // The state is used directly from here on, so its lock is held to the end of the test, which
    // also covers the deletion of the menu.
    std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
    lua_State* L = menus->GetLuaState();
    // Declared outside the protected call and set before ReadDefinition raises, so the
    // half-defined menu can still be checked and deleted afterwards.
    CZorvMenu* made = nullptr;
    // The error has to end inside a protected call. It leaves the lambda at ReadDefinition, so
    // return 0 is not reached and the status is not zero.
    const int status = qv_LuaProtected(L, 0, 0, [this, &made](lua_State* state) {
        QV::CLuaStack stack(state);
        QV::CLuaTable table(stack);
        table["is_visible_in_stack"].SetBool(true);
        table["is_free_focus"].SetText("yes");
        made = new CZorvMenu(zorv.GetMenuScriptContext(), "bad2", nullptr, &zorv);
        made->ReadDefinition("bad2", &table);
        return 0;
    });
    // Drops whatever the failed call left on the stack, such as its error value.
    lua_settop(L, 0);
    EXPECT_NE(status, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsVisibleInStack());
    EXPECT_FALSE(made->IsFreeFocus());
    // This menu was made with new and not through create_menu, so the test deletes it itself.
    delete made;
}

TEST_F(MenuDefinitionTest, AddItemsPlacesItemsWithRunningPositionsAndWritesThemBack) {
    MenuModule("m", "horizontal_spacing = 5, vertical_spacing = 7");
    CZorvMenu* m = Menu("m");
    // A position runs on from the entry before by the menu's spacing, unless the entry gives its
    // own. ia sets (10, 20); ib gets 10 + 5 = 15 and 20 + 7 = 27. The entry without a script moves
    // nothing on, and ic's dy of 4 takes the place of the spacing 7, so its y is 27 + 4 = 31.
    RootRun("list = {{script = 'ia', x = 10, y = 20}, {script = 'ib'}, {nothing = 1}, "
            "{script = 'ic', dy = 4, is_default = true}, {script = 'id', is_default = true, is_selectable = true}}");
    ASSERT_TRUE(AddItems(m, "list"));
    ASSERT_EQ(m->GetItems().Size(), 4u) << "the entry without a script is skipped";
    EXPECT_EQ(Item(m, 1)->GetRoot()->GetX(), 15.0f);
    EXPECT_EQ(Item(m, 1)->GetRoot()->GetY(), 27.0f);
    RootRun("x2, y2, x3 = list[2].x, list[2].y, list[3].x");
    EXPECT_EQ(Value("x2"), "15") << "the running values are written into the entry";
    EXPECT_EQ(Value("y2"), "27");
    EXPECT_EQ(Item(m, 2)->GetRoot()->GetY(), 31.0f) << "dy after y = 27";
    EXPECT_EQ(Value("x3"), "nil") << "the skipped entry is left alone";
    EXPECT_EQ(m->GetDefaultItem(), Item(m, 2)) << "the first is_default entry";
    EXPECT_EQ(m->GetDrawOrder().Size(), 4u);

    MenuModule("n");
    CZorvMenu* n = Menu("n");
    // A fresh menu whose entries carry no is_default. ia is not selectable, so the choice passes
    // over it to index 1.
    ASSERT_TRUE(AddItems(n, "{{script = 'ia'}, {script = 'ib', is_selectable = true}}"));
    EXPECT_EQ(n->GetDefaultItem(), Item(n, 1)) << "otherwise the first selectable one";

    std::string error;
    // The name is 260 characters long, one past the limit. The bad entry stands second, so an item
    // made from the valid first entry would show in the count below.
    EXPECT_FALSE(AddItems(n, "{{script = 'ia'}, {script = string.rep('x', 260)}}", &error));
    EXPECT_NE(error.find("add_items: script name longer than 259 characters"), std::string::npos) << error;
    EXPECT_EQ(n->GetItems().Size(), 2u) << "refused before any item of the call was made";
}

// SelectItem takes its argument as the place where a search starts: when that item cannot be
// selected, the search goes on down the list.
TEST_F(MenuDefinitionTest, SelectionSkipsUnusableItemsAndForcedReselectionRaisesSelectAgain) {
    MenuModule("m");
    CZorvMenu* m = Menu("m");
    ASSERT_TRUE(AddItems(m, "{{script = 'ia', is_selectable = true}, {script = 'ib', is_selectable = true, enabled = false}, "
                            "{script = 'ic', is_selectable = true}}"));
    ClearTrace();
    m->SelectItem(Item(m, 1), false);
    EXPECT_EQ(m->GetSelectedItem(), Item(m, 2)) << "the next selectable item after the disabled one";
    m->SelectItem(Item(m, 2), true);
    EXPECT_EQ(Trace(), "ic:select;ic:select;") << "forced: on_select again, no on_deselect";

    // Nothing selectable after it: the first one with wrapping, nothing without.
    m->SelectItem(Item(m, 0), false);
    // ib is disabled already, so with ic disabled as well ia is the one item left. The search from
    // index 2 runs off the end and wraps to index 0.
    m->DisableItem(Item(m, 2));
    m->SelectItem(Item(m, 2), false);
    EXPECT_EQ(m->GetSelectedItem(), Item(m, 0));
    m->SetSelectionWrapping(false);
    // The same search with wrapping off ends at the end of the list, and the selection is given
    // up, not kept.
    m->SelectItem(Item(m, 2), false);
    EXPECT_EQ(m->GetSelectedItem(), nullptr);
    EXPECT_EQ(m->GetDefaultItem(), Item(m, 0)) << "a cleared selection becomes the default";
}

TEST_F(MenuDefinitionTest, GroupSearchesStayInTheirGroupWithoutWrapping) {
    MenuModule("m");
    CZorvMenu* m = Menu("m");
    // Group 3 holds ic alone, which is not selectable, so a search for that group finds nothing
    // inside it.
    ASSERT_TRUE(AddItems(m, "{{script = 'ia', is_selectable = true, group = 1}, {script = 'ib', is_selectable = true, "
                            "group = 2}, {script = 'ic', group = 3}}"));
    m->SelectItem(Item(m, 0), false);
    EXPECT_TRUE(m->SelectNextGroupItem(3)) << "wrapping falls on another group";
    m->SetSelectionWrapping(false);
    CZorvMenuItem* before = m->GetSelectedItem();
    // A group search that fails returns false and keeps the present selection, unlike SelectItem,
    // which clears it when its search fails.
    EXPECT_FALSE(m->SelectNextGroupItem(3));
    EXPECT_EQ(m->GetSelectedItem(), before);
}

TEST_F(MenuDefinitionTest, NavigationPrefersExplicitIdsThenTheNearestInTheDirection) {
    MenuModule("m");
    CZorvMenu* m = Menu("m");
    // y grows downwards. ia is at the origin, ic 100 to its right, ib 200 to the right and 5 down,
    // and id 300 straight below.
    ASSERT_TRUE(AddItems(m, "{{script = 'ia', is_selectable = true, x = 0, y = 0, id = 1}, "
                            "{script = 'ib', is_selectable = true, x = 200, y = 5, id = 2}, "
                            "{script = 'ic', is_selectable = true, x = 100, y = 0, id = 3}, "
                            "{script = 'id', is_selectable = true, x = 0, y = 300, id = 4}}"));
    m->Draw(DrawState());  // the screen points navigation measures between
    m->SelectItem(Item(m, 0), false);
    EXPECT_TRUE(m->SelectDirection(CZorvMenu::kRight));
    EXPECT_EQ(m->GetSelectedItem(), Item(m, 2)) << "(100, 0) is nearer than (200, 5)";
    m->SelectItem(Item(m, 3), false);
    EXPECT_TRUE(m->SelectDirection(CZorvMenu::kUp));
    // Seen from id in a straight line, ia is 300 away, ic about 316 and ib about 356.
    EXPECT_EQ(m->GetSelectedItem(), Item(m, 0));
    // Straight below is never left or right.
    MenuModule("column");
    CZorvMenu* column = Menu("column");
    ASSERT_TRUE(AddItems(column, "{{script = 'ia', is_selectable = true, x = 0, y = 0}, "
                                 "{script = 'ib', is_selectable = true, x = 0, y = 50}}"));
    column->Draw(DrawState());
    column->SelectItem(Item(column, 0), false);
    // Wrapping is on unless it is switched off, but it does not help here: with no item on that
    // side the call returns false and the selection stays.
    EXPECT_FALSE(column->SelectDirection(CZorvMenu::kLeft));
    EXPECT_FALSE(column->SelectDirection(CZorvMenu::kRight));
    EXPECT_EQ(column->GetSelectedItem(), Item(column, 0));
    // An explicit id wins over geometry.
    Item(m, 0)->SetNavigation(CZorvMenuItem::kRight, 2);
    m->SelectItem(Item(m, 0), false);
    EXPECT_TRUE(m->SelectDirection(CZorvMenu::kRight));
    // The 2 given to SetNavigation is the id of ib, not an index. Geometry chose ic for the same
    // move further up.
    EXPECT_EQ(m->GetSelectedItem(), Item(m, 1));
}

TEST_F(MenuDefinitionTest, AnAwaitedItemEventBlocksOtherEventsAndSelection) {
    MenuModule("m", "", "function on_item_event(menu, item, n) note('event:' .. tostring(n)) end\n");
    CZorvMenu* m = Menu("m");
    ASSERT_TRUE(AddItems(m, "{{script = 'ia', is_selectable = true}, {script = 'ib', is_selectable = true}}"));
    CZorvMenuItem* a = Item(m, 0);
    CZorvMenuItem* b = Item(m, 1);
    // Both the item and the number must match to end the wait: b with 5 and a with 4 are dropped
    // without reaching on_item_event.
    m->WaitForItemEvent(a, 5);
    ClearTrace();
    m->OnItemEvent(b, 5);
    m->OnItemEvent(a, 4);
    // The trace reads "nil" when nothing has been noted since ClearTrace.
    EXPECT_EQ(Trace(), "nil");
    m->SelectItem(b, false);
    EXPECT_EQ(m->GetSelectedItem(), nullptr) << "selection is refused while waiting";
    // The matching event does two things: it is passed on to on_item_event and it ends the wait.
    m->OnItemEvent(a, 5);
    EXPECT_EQ(Trace(), "event:5;");
    EXPECT_FALSE(m->IsWaitingForItemEvent());
}

TEST_F(MenuDefinitionTest, TheParentChainWalkStopsOnACycle) {
    MenuModule("p");
    MenuModule("q");
    CZorvMenu* p = Menu("p");
    CZorvMenu* q = Menu("q");
    p->SetParentMenu(q);
    q->SetParentMenu(p);
    // The wait is set on p and on its parent q. As q's parent is p again, the walk has to notice
    // that it is back where it began.
    p->WaitForItemEvent(nullptr, 3);
    EXPECT_EQ(q->GetAwaitedEvent(), 3);
    p->ClearItemEventWait();
    EXPECT_FALSE(q->IsWaitingForItemEvent());
    // The cycle is taken apart so that the fixture ends with two menus that do not refer to each
    // other.
    p->SetParentMenu(nullptr);
    q->SetParentMenu(nullptr);
}

TEST_F(MenuDefinitionTest, EntranceCoroutinesKeepTheMenuInTransitionUntilTheyEnd) {
    MenuModule("slow", "", "function on_push(menu) note('push') coroutine.yield() note('pushed') end\n");
    MenuModule("broken", "", "function on_push(menu) error('entrance failed') end\n");
    CZorvMenu* slow = Menu("slow");
    CZorvFrameInfo frame;
    // The push runs the coroutine up to its yield, which notes "push". The next frame resumes it,
    // and it ends with "pushed".
    zorv.PushMenu("slow");
    EXPECT_TRUE(slow->IsInTransition());
    Run("in_transition = ui:get_menu('slow') ~= nil");
    Frame();
    EXPECT_FALSE(slow->IsInTransition());
    EXPECT_EQ(Trace(), "push;pushed;");
    EXPECT_FALSE(slow->HasCoroutine());

    // Pushing again while the entrance is suspended replaces the coroutine: only the second goes on.
    zorv.GetStack(0)->Clear();
    ClearTrace();
    // With the stack cleared, the test drives the menu itself through PlayPush and Update. Each
    // PlayPush runs to the yield, so "push" is noted twice, but one update notes "pushed" once, as
    // the first coroutine was replaced.
    slow->PlayPush();
    slow->PlayPush();
    EXPECT_TRUE(slow->IsInTransition());
    slow->Update(frame);
    EXPECT_EQ(Trace(), "push;push;pushed;");
    EXPECT_FALSE(slow->IsInTransition());

    CZorvMenu* broken = Menu("broken");
    // The length printed so far, so that substr keeps just what this push adds.
    const std::size_t before = Printed().size();
    zorv.PushMenu("broken");
    const std::string printed = Printed().substr(before);
    EXPECT_NE(printed.find("entrance failed"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("entrance failed"), printed.rfind("entrance failed")) << "reported once";
    // HasCoroutine stays true for a coroutine that failed, so it does not mean that the entrance
    // is still running.
    EXPECT_TRUE(broken->HasCoroutine());
    Frame();
    EXPECT_FALSE(broken->HasCoroutine()) << "deleted at the next update";
}

TEST_F(MenuDefinitionTest, AWatchedPropertyRefreshesOnlyForTheGameWideContainer) {
    MenuModule("w", "property_watch = 'score'", "function on_refresh(menu) note('refresh') end\n");
    CZorvMenu* w = Menu("w");
    zorv.PushMenu("w");
    // A new menu starts with a refresh pending. This frame uses it up and ClearTrace drops its
    // note, so the refresh checked below comes from the property.
    Frame();
    ClearTrace();
    const CZorvPropertyIndex score = qv_CRC32(0, "score", 5);
    zorv.GetProperties()->getProperty(score)->setS32(3);
    Frame();  // dispatch sets refresh pending; the stack's update raises it
    EXPECT_EQ(Trace(), "refresh;");
    ClearTrace();
    CZorvProperties network;
    network.SetKind(QV_PROPERTY_WATCH_NETWORK);
    network.getProperty(score)->setS32(4);
    zorv.SetExtraProperties(&network);
    // The game-wide change above needed one frame; two are run here so that a refresh coming a
    // frame later would show as well.
    Frame();
    Frame();
    EXPECT_EQ(Trace(), "nil") << "a networked set does not refresh a menu watch";
    // network is a local and goes before the fixture does, so the pointer to it must be taken back
    // first.
    zorv.SetExtraProperties(nullptr);
    EXPECT_FALSE(w->IsRefreshPending());
}

TEST_F(MenuDefinitionTest, AnonymousMenusAreNeverFoundAndGoWithTheOtherMenus) {
    // The module looks the name up while the menu exists and is held in made, so a nil in found
    // comes from the look-up and not from a menu that is gone.
    Script("anon.lua", "module('anon', package.seeall)\n"
                       "made = ui:create_anonymous_menu('anon', {name = 'anon'})\n"
                       "found = ui:get_menu('anon')\n");
    ASSERT_EQ(zorv.LoadMenu("anon").status, 0);
    EXPECT_EQ(Value("anon.found"), "nil");
    EXPECT_EQ(zorv.GetAnonymousMenuCount(), 1u);
    EXPECT_EQ(zorv.GetMenus().size(), 0u);
    zorv.DeleteAllMenus();
    EXPECT_EQ(zorv.GetAnonymousMenuCount(), 0u) << "deleted: no pane owns it";
}

TEST_F(MenuDefinitionTest, CreateMenuTwiceRedefinesTheSameMenu) {
    Script("twice.lua", "module('twice', package.seeall)\n"
                        "first = ui:create_menu('twice', {name = 'twice', is_passive = true})\n"
                        "second = ui:create_menu('twice', {name = 'twice'})\n"
                        "same = first == second\n");
    ASSERT_EQ(zorv.LoadMenu("twice").status, 0);
    EXPECT_EQ(Value("twice.same"), "true");
    EXPECT_EQ(zorv.GetMenus().size(), 1u);
    // A redefinition does not merge with the old one: is_passive is missing from the second table
    // and falls back to false, while the menu object stays the same.
    EXPECT_FALSE(Menu("twice")->IsPassive()) << "the second definition replaced the first";
}

}  // namespace

namespace {

TEST(MenuItemList, MovesStayInTheGroupAndTheLimitBoundsEveryWalkButTheIdLookUp) {
    CZorvMenuItem a, b, c, d, loner;
    a.SetGroup(1);
    b.SetGroup(2);
    c.SetGroup(1);
    d.SetGroup(2);
    loner.SetGroup(7);
    c.SetId(40);
    CZorvItemList list;
    // The list holds pointers to the test's local items. The order to begin with is a, b, loner,
    // c, d, with groups 1, 2, 7, 1, 2.
    for (CZorvMenuItem* item : {&a, &b, &loner, &c, &d}) list.Append(item);
    // The last member of group 1 is c, so a lands right behind it and before d, not at the end of
    // the list.
    list.MoveToGroupEnd(&a);
    EXPECT_EQ(list.InUse(), (std::vector<CZorvMenuItem*>{&b, &loner, &c, &a, &d}));
    // The first member of group 2 is b, which by now heads the list, so d goes in front of it.
    list.MoveToGroupStart(&d);
    EXPECT_EQ(list.InUse(), (std::vector<CZorvMenuItem*>{&d, &b, &loner, &c, &a}));
    list.MoveToGroupEnd(&loner);
    list.MoveToGroupStart(&loner);
    EXPECT_EQ(list.IndexOf(&loner), 3) << "alone in its group it keeps its place";
    // Group 1 now reads c, a. Positions in a group count from 0, so a has position 1.
    EXPECT_EQ(list.GroupPosition(&a), 1);
    EXPECT_EQ(list.GroupStart(1), 3);

    // With a limit of 2 the walks see d and b. Both members of group 1 lie behind them, so its
    // count falls to 0.
    list.SetLimit(2);
    EXPECT_EQ(list.CountInUse(), 2u);
    EXPECT_EQ(list.IndexOf(&c), -1) << "past the limit";
    EXPECT_EQ(list.GroupCount(1), 0);
    EXPECT_EQ(list.FindById(40), &c) << "the id look-up sees every entry";
    // A limit of -1 lifts the bound, and c and a are counted again.
    list.SetLimit(-1);
    EXPECT_EQ(list.GroupCount(1), 2);
    list.Clear();
}

}  // namespace
