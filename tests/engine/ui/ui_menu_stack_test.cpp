// Menu stacks: pushes and pops with the focus rules and the popping list, which menus below the top are
// updated and drawn, the dialog stack and the active stack, deferred deletion off every list, reloads,
// the script face of a stack and the listings.
#include "tests/engine/ui/ui_menu_support.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"

namespace {

using qv_menutest::MenuTest;

// A module whose "on_pop" yields once per update until the global "release_<name>" is set.
std::string YieldingPop(const std::string& name) {
    // The trace gets name:pop when the exit begins and name:popped when it ends, so a test can
    // tell the two apart. For "b" the loop reads release_b. An unset global is nil, so the exit
    // stays open until a test sets it.
    return "function on_pop(menu) note('" + name + ":pop') while not release_" + name +
           " do coroutine.yield() end note('" + name + ":popped') end\n";
}
// Notes every update of the menu.
std::string NotedUpdate(const std::string& name) { return "function on_update(menu) note('" + name + ":u') end\n"; }

class MenuStackTest : public MenuTest {
protected:
    // The stack is looked up on each call and not kept, because initialising the stacks replaces
    // the objects and a stored reference would dangle.
    CZorvMenuStack& Stack() { return *zorv.GetStack(0); }
};

TEST_F(MenuStackTest, PushAndPopFollowTheFocusAndThePoppingList) {
    MenuModule("a", "", NotedUpdate("a"));
    MenuModule("b", "", YieldingPop("b") + "function on_focus(menu, on) note('b:focus=' .. tostring(on)) end\n");
    CZorvMenu* a = Menu("a");
    CZorvMenu* b = Menu("b");
    ASSERT_TRUE(a && b);
    zorv.PushMenu("a");
    zorv.PushMenu("b");
    // The stack's focus pointer moves at the push itself, while the menu's own focused state
    // follows only in the next update. The two can differ between a push and a frame.
    EXPECT_EQ(Stack().GetFocusMenu(), b);
    Frame();  // the focus activation runs in the stack's update
    EXPECT_TRUE(b->IsFocused());
    ClearTrace();

    // The pop gives the focus to a at once, although b has not finished leaving. Its coroutine has
    // yielded, so b is held on the popping list until it ends.
    EXPECT_EQ(zorv.PopMenu(), b);
    EXPECT_EQ(Stack().GetFocusMenu(), a);
    EXPECT_EQ(Stack().GetPopping(), (std::vector<CZorvMenu*>{b})) << "its exit yielded";
    // ContainsMenu looks at the popping list too, while ContainsInMenuList looks only at the menus
    // still stacked. A leaving menu therefore answers differently to each.
    EXPECT_TRUE(Stack().ContainsMenu(b));
    EXPECT_FALSE(Stack().ContainsInMenuList(b));
    // The menu hears that it lost the focus before its exit starts.
    EXPECT_NE(Trace().find("b:focus=false;b:pop;"), std::string::npos) << Trace();
    ClearTrace();
    Frame();
    EXPECT_EQ(Stack().GetPopping().size(), 1u) << "still yielding";
    // Setting the flag resumes nothing by itself. The coroutine sees it when the next frame runs
    // it again.
    RootRun("release_b = true");
    Frame();
    EXPECT_NE(Trace().find("b:popped"), std::string::npos) << Trace();
    EXPECT_TRUE(Stack().GetPopping().empty()) << "dropped in the update its coroutine ended in";

    // A pop on a one-menu stack leaves no focus and reports the change.
    Stack().SetChanged(false);
    EXPECT_EQ(Stack().Pop(), a);
    EXPECT_EQ(Stack().GetFocusMenu(), nullptr);
    EXPECT_TRUE(Stack().IsChanged());
}

TEST_F(MenuStackTest, PopMenuLeavesTheRunningFocusMenuAndScriptIndexesAreOneBased) {
    MenuModule("a");
    MenuModule("b");
    zorv.PushMenu("a");
    zorv.PushMenu("b");
    Stack().SetChanged(false);
    // This call answers with the focus menu but leaves it on the stack, unlike Pop, which takes it
    // off. It still reports a change.
    EXPECT_EQ(Stack().PopMenu(), Menu("b"));
    EXPECT_EQ(Stack().GetMenus().size(), 2u) << "the focus menu stays";
    EXPECT_TRUE(Stack().IsChanged());
    EXPECT_TRUE(zorv.IsMenuOnTop("b"));
    EXPECT_FALSE(zorv.IsMenuOnTop("a"));
    EXPECT_STREQ(zorv.GetFocusMenuName(), "b");
    // With the stack stopped there is no focus name, and the answers of IsMenuOnTop turn round: b
    // is no longer on top, while a name without a menu is.
    Stack().SetRunning(false);
    EXPECT_FALSE(zorv.IsMenuOnTop("b")) << "without a running focus stack only a missing menu is on top";
    EXPECT_TRUE(zorv.IsMenuOnTop("missing"));
    EXPECT_EQ(zorv.GetFocusMenuName(), nullptr);
    Stack().SetRunning(true);

    // Script index 1 is C++ index 0, both for the stack and for its menus. Counting from the end,
    // -1 is the top menu. Index 3 is past the two menus and gives nil, whereas 0 is an error.
    Run("s = ui:get_stack(1)\n"
        "top = s:get_menu_at(-1) == ui:get_menu('b')\n"
        "bottom = s:get_menu_at(1) == ui:get_menu('a')\n"
        "beyond = s:get_menu_at(3) == nil\n"
        "size = s:get_stack_size()\n"
        "ok, err = pcall(function() return s:get_menu_at(0) end)\n");
    EXPECT_EQ(Value("top"), "true");
    EXPECT_EQ(Value("bottom"), "true");
    EXPECT_EQ(Value("beyond"), "true");
    EXPECT_EQ(Value("size"), "2");
    EXPECT_EQ(Value("ok"), "false");
    EXPECT_NE(Value("err").find("bad index [0] passed to get_menu_at"), std::string::npos) << Value("err");
}

TEST_F(MenuStackTest, PrePopLeavesTheExitToTheScript) {
    MenuModule("a");
    MenuModule("b", "", "function on_pop(menu) note('b:pop') end\n");
    zorv.PushMenu("a");
    zorv.PushMenu("b");
    Stack().SetChanged(false);
    ClearTrace();
    // The focus moves to a at once and b goes to the popping list in transition, but its on_pop
    // has not been called. The script that asked for this has to start the exit later.
    EXPECT_EQ(Stack().PrePop(), Menu("b"));
    EXPECT_EQ(Trace(), "nil") << "no exit played";
    EXPECT_FALSE(Stack().IsChanged()) << "and nothing notified";
    EXPECT_EQ(Stack().GetFocusMenu(), Menu("a"));
    EXPECT_TRUE(Menu("b")->IsInTransition());
    Frame();
    EXPECT_EQ(Stack().GetPopping().size(), 1u) << "it waits for the script's exit";
    // on_pop does not yield here, so it is over within this call, and the next frame drops the
    // menu from the popping list.
    Menu("b")->PlayPop();
    Frame();
    EXPECT_TRUE(Stack().GetPopping().empty());
    EXPECT_EQ(Trace(), "b:pop;");
}

TEST_F(MenuStackTest, ContainsMenuOfTheScriptsMissesAPoppingMenu) {
    MenuModule("a");
    MenuModule("b", "", YieldingPop("b"));
    zorv.PushMenu("a");
    zorv.PushMenu("b");
    // PopMenu does not remove the running focus menu, so the focus is moved down to a first. Only
    // then can b, still on top, be popped.
    Stack().SetFocusMenu(Menu("a"), false);
    Stack().PopMenu();  // b leaves, its exit yields
    ASSERT_EQ(Stack().GetPopping().size(), 1u);
    Run("s = ui:get_stack(1)\nfound = s:contains_menu(ui:get_menu('b'))\n");
    // The script call looks only at the stacked menus, so it must miss b while the C++ check still
    // finds it.
    EXPECT_EQ(Value("found"), "false");
    EXPECT_TRUE(Stack().ContainsMenu(Menu("b")));
}

TEST_F(MenuStackTest, MenusBelowTheFocusUpdateOnlyWhenShownThrough) {
    // The definitions are listed from the top menu down, the reverse of the order in which they
    // are pushed.
    struct Case {
        const char* c;  // the top menu's definition (in focus)
        const char* b;
        const char* a;
        const char* updated;
    };
    // The notes run from the top down. A transparent c lets b update, but b alone does not let a
    // through. In the fourth row b is both active and transparent, so a follows. In the last row a
    // updates by its own flag although b between them is skipped.
    const Case cases[] = {
        {"", "", "", "c:u;"},
        {"is_stack_transparent = true", "", "", "c:u;b:u;"},
        {"", "is_visible_in_stack = true", "", "c:u;b:u;"},
        {"", "is_active_in_stack = true, is_stack_transparent = true", "", "c:u;b:u;a:u;"},
        {"is_stack_transparent = true", "", "is_visible_in_stack = true", "c:u;b:u;a:u;"},
        {"", "", "is_active_in_stack = true", "c:u;a:u;"},
    };
    for (const Case& c : cases) {
        zorv.DeleteAllMenus();
        MenuModule("a", c.a, NotedUpdate("a"));
        MenuModule("b", c.b, NotedUpdate("b"));
        MenuModule("c", c.c, NotedUpdate("c"));
        // The three modules are unloaded so that the pushes below load the definitions just
        // written and not those of the row before.
        zorv.GetMenuScriptContext()->unloadModule("a");
        zorv.GetMenuScriptContext()->unloadModule("b");
        zorv.GetMenuScriptContext()->unloadModule("c");
        zorv.PushMenu("a");
        zorv.PushMenu("b");
        zorv.PushMenu("c");
        ClearTrace();
        Frame();
        EXPECT_EQ(Trace(), c.updated) << c.c << " | " << c.b << " | " << c.a;
    }
}

TEST_F(MenuStackTest, WhileAMenuPopsTheFocusAndAboveWaitUnlessFocusWhilePopping) {
    MenuModule("a", "", NotedUpdate("a"));
    MenuModule("b", "", YieldingPop("b"));
    zorv.PushMenu("a");
    zorv.PushMenu("b");
    zorv.PopMenu();
    ASSERT_EQ(Stack().GetPopping().size(), 1u);
    // The pop has already left b:pop in the trace, so it is cleared to leave only the notes of the
    // next frame.
    ClearTrace();
    Frame();
    EXPECT_EQ(Trace(), "nil") << "a is the focus: it waits";
    EXPECT_FALSE(Stack().OfferItemInput(nullptr));
    // b is still leaving, since release_b is never set. The update of a that follows is thus due
    // to this flag and not to the end of the exit.
    Stack().SetFocusWhilePopping(true);
    Frame();
    EXPECT_EQ(Trace(), "a:u;");
}

// Records the order menus draw in through their module's name.
class DrawOrderTest : public MenuStackTest {
protected:
    std::vector<CZorvMenu*> DrawnBy(CZorvMenuStack& stack) {
        // A menu draws when its hidden-by-stack flag stays clear; those the walk skipped are set.
        stack.Draw(DrawState());
        // The result holds the menus this draw left out, not the ones it drew, so an empty list
        // means that every menu on the stack was drawn.
        std::vector<CZorvMenu*> hidden;
        for (CZorvMenu* menu : stack.GetMenus())
            if (menu->IsHiddenByStack()) hidden.push_back(menu);
        return hidden;
    }
};

TEST_F(DrawOrderTest, SkippedMenusWithdrawTheirFloatingPartsUntilTheirNextDraw) {
    MenuModule("a");
    MenuModule("b");
    zorv.PushMenu("a");
    zorv.PushMenu("b");
    CZorvMenu* a = Menu("a");
    CZorvMenuItemPart floating;
    // The part is registered under the id of a's root, which is what ties it to a when that menu
    // is skipped.
    zorv.AddFloatingPart(static_cast<std::int32_t>(a->GetRoot()->GetPartId()), &floating);
    EXPECT_EQ(DrawnBy(Stack()), (std::vector<CZorvMenu*>{a})) << "b covers a";
    EXPECT_TRUE(zorv.GetFloatingParts().empty()) << "a's floating part left with it";
    // The withdrawn part is handed to its menu to keep, so the next draw of that menu can put it
    // back.
    EXPECT_EQ(a->GetWithdrawnParts(), (std::vector<CZorvMenuItemPart*>{&floating}));
    Menu("b")->SetStackTransparent(true);
    EXPECT_TRUE(DrawnBy(Stack()).empty());
    EXPECT_EQ(zorv.GetFloatingParts(), (std::vector<CZorvMenuItemPart*>{&floating})) << "given back at its draw";
    // The part is a local of this test and ends before the menu system does, so it must be taken
    // off the list or the system would keep a pointer to a dead object.
    zorv.RemoveFloatingPart(&floating);
}

// A part that notes its module's tag each time it draws.
class NotingPart : public CZorvMenuItemPart {
public:
    // The part keeps only a pointer to the test's list, so the list must still exist whenever the
    // part draws.
    NotingPart(std::vector<std::string>* drawn, std::string tag) : m_drawn(drawn), m_tag(std::move(tag)) {}
    void Draw(const CZorvDrawState&) override { m_drawn->push_back(m_tag); }

private:
    std::vector<std::string>* m_drawn;
    std::string m_tag;
};

TEST_F(DrawOrderTest, TheFocusMenuDrawsAfterEveryOtherMenuEvenBelowTheTop) {
    Script("btn.lua", "module('btn', package.seeall)\n");
    ASSERT_EQ(zorv.LoadPackage("btn"), 0);
    std::vector<std::string> drawn;
    for (const char* name : {"a", "b", "c"}) {
        // All three menus are visible in the stack, so none is skipped and the order is the only
        // thing that can differ.
        MenuModule(name, "is_visible_in_stack = true");
        CZorvMenu* menu = Menu(name);
        ASSERT_TRUE(AddItems(menu, "{{script = 'btn', w = 10, h = 10}}"));
        menu->GetItems().At(0)->AddPart(nullptr, new NotingPart(&drawn, name));
        zorv.PushMenu(name);
    }
    // The focus goes to the middle menu, so that being drawn last cannot be explained by being on
    // top.
    Stack().SetFocusMenu(Menu("b"), false);
    const CZorvDrawTarget target{1280, 720};
    CZorvDrawState state = DrawState();
    // The state holds only the address of the target, so the target must outlive the call to Draw.
    state.target = &target;
    Stack().Draw(state);
    // The menus without focus draw from the bottom up, a then c, and b comes last.
    EXPECT_EQ(drawn, (std::vector<std::string>{"a", "c", "b"}));
}

TEST_F(MenuStackTest, TheDialogStackBecomesActiveWhileItShowsAndHidesItemsMarkedForIt) {
    Script("btn.lua", "module('btn', package.seeall)\n");
    MenuModule("page");
    MenuModule("dialog", "", "function on_dialog(menu, n, s) note('dialog:' .. tostring(n) .. ',' .. tostring(s)) end\n");
    CZorvMenu* page = Menu("page");
    ASSERT_TRUE(Menu("dialog"));
    // Both items are marked for hiding, but the second is invisible from the start. It shows
    // whether closing the dialog restores the earlier state or simply shows every marked item.
    ASSERT_TRUE(AddItems(page, "{{script = 'btn', is_hide_on_dialog = true}, "
                               "{script = 'btn', is_hide_on_dialog = true, is_visible = false}}"));
    CZorvMenuItem* shown = page->GetItems().At(0);
    CZorvMenuItem* hidden = page->GetItems().At(1);
    zorv.PushMenu("page");
    Frame();
    EXPECT_EQ(zorv.GetActiveStack(), zorv.GetStack(0));

    // The call with nil must do nothing, which is why the trace holds one dialog note and not two.
    Run("ui:show_dialog(ui:get_menu('dialog'), 1, 'x')\nui:show_dialog(nil)\n");
    EXPECT_EQ(Trace(), "dialog:1,x;") << Printed();
    EXPECT_TRUE(zorv.IsDialogShowing());
    // The items are hidden as soon as the dialog is shown, while the active stack changes only in
    // the frame that follows.
    EXPECT_FALSE(shown->GetRoot()->IsVisible()) << "hidden while the dialog shows";
    EXPECT_FALSE(hidden->GetRoot()->IsVisible());
    Frame();
    EXPECT_EQ(zorv.GetActiveStack(), zorv.GetDialogStack());

    zorv.PopAllDialogs();
    EXPECT_TRUE(shown->GetRoot()->IsVisible()) << "restored";
    EXPECT_FALSE(hidden->GetRoot()->IsVisible()) << "it was hidden before: it stays hidden";
    EXPECT_EQ(zorv.GetActiveStack(), zorv.GetDialogStack());
    Frame();
    EXPECT_EQ(zorv.GetActiveStack(), zorv.GetStack(0)) << "back to the focus stack at the next post-update";
    // The dialog stack is not one of the numbered stacks, so as the focus stack it has the index
    // -1.
    zorv.SetFocusStack(zorv.GetDialogStack());
    EXPECT_EQ(zorv.GetFocusStackIndex(), -1);
}

TEST_F(MenuStackTest, PopAllMenuStacksKeepsAFreeFocusMenuFocusedWithItsSelection) {
    Script("btn.lua", "module('btn', package.seeall)\n");
    MenuModule("free", "is_free_focus = true");
    CZorvMenu* free = Menu("free");
    ASSERT_TRUE(AddItems(free, "{{script = 'btn', is_selectable = true}}"));
    zorv.PushMenu("free");
    // The focus is given in the stack's update, so the frame is needed before the menu counts as
    // focused.
    Frame();
    ASSERT_TRUE(free->IsFocused());
    free->SelectItem(free->GetItems().At(0), false);
    zorv.PopAllMenuStacks();
    EXPECT_TRUE(free->IsFocused());
    EXPECT_EQ(free->GetSelectedItem(), free->GetItems().At(0));
    // The menu has left the stack like any other. Only its focus and its selection are spared by
    // is_free_focus.
    EXPECT_TRUE(Stack().GetMenus().empty());
}

TEST_F(MenuStackTest, AMarkedMenuLeavesEveryListBeforeItIsDeleted) {
    MenuModule("m");
    CZorvMenu* m = Menu("m");
    // m was fetched before the stacks were replaced and is used afterwards, which works because
    // menus belong to the menu system and not to a stack. It is then put on three lists at once,
    // so each has to let go of it.
    zorv.InitialiseStacks(2);
    zorv.GetStack(0)->Push(m);
    zorv.GetStack(1)->Push(m);
    zorv.GetDialogStack()->Push(m);
    ASSERT_TRUE(zorv.GetMenuScriptContext()->isModuleLoaded("m"));
    // The menu is only marked here. The deletion takes place inside the frame.
    zorv.MarkMenuForDeletion("m");
    Frame();  // AddressSanitizer catches a list that still refers to it
    EXPECT_TRUE(zorv.GetStack(0)->GetMenus().empty());
    EXPECT_TRUE(zorv.GetStack(1)->GetMenus().empty());
    EXPECT_TRUE(zorv.GetDialogStack()->GetMenus().empty());
    EXPECT_EQ(zorv.GetStack(0)->GetFocusMenu(), nullptr);
    EXPECT_EQ(zorv.GetMenus().size(), 0u);
    EXPECT_FALSE(zorv.GetMenuScriptContext()->isModuleLoaded("m")) << "its module is unloaded";
}

TEST_F(MenuStackTest, AMenuMayReplaceTheStacksFromItsOwnUpdate) {
    // The flag replaced lets the script swap the stacks on its first update only.
    MenuModule("m", "", "function on_update(menu) if not replaced then replaced = true ui:initialise_stacks(3) end end\n");
    zorv.PushMenu("m");
    Frame();  // AddressSanitizer: the stack that was updating lives until the next post-update
    EXPECT_EQ(zorv.GetStackCount(), 3u);
    EXPECT_TRUE(zorv.GetStack(0)->GetMenus().empty());
    // By this frame the old stack has been freed, so anything that still points to it would be
    // caught here.
    Frame();
}

TEST_F(MenuStackTest, AMenuMayDeleteEveryMenuFromItsOwnUpdate) {
    // This menu and the transparent one above it are both due for an update, so the walk still has
    // a menu ahead of it when the upper one resets everything.
    MenuModule("below", "is_visible_in_stack = true");
    MenuModule("m", "is_stack_transparent = true", "function on_update(menu) ui:reset() end\n");
    zorv.PushMenu("below");
    zorv.PushMenu("m");
    Frame();  // AddressSanitizer: the menus being walked are deleted at the end of the pass
    EXPECT_EQ(zorv.GetMenus().size(), 0u);
    EXPECT_TRUE(Stack().GetMenus().empty());
    // A further frame shows that the system goes on running with no menus left.
    Frame();
}

TEST_F(MenuStackTest, NullMenusAndBadIndexesAreIgnored) {
    Stack().Push(nullptr);
    Stack().PushMenu(nullptr);
    Stack().BringMenuToTop(nullptr);
    Stack().RemoveMenu(nullptr);
    Stack().PopTo(nullptr);
    EXPECT_EQ(Stack().Pop(), nullptr);
    EXPECT_EQ(Stack().PrePop(), nullptr);
    EXPECT_EQ(Stack().GetMenuAt(5), nullptr);
    EXPECT_EQ(Stack().GetSize(), 0);
    // There is one stack, so 7 is out of range. The three calls must change nothing, and the focus
    // index stays 0.
    zorv.PushMenuOnStack("none", 7);
    zorv.PopAllMenusOfStack(7);
    zorv.SetFocusStackIndex(7);
    EXPECT_EQ(zorv.GetFocusStackIndex(), 0);
}

TEST_F(MenuStackTest, SourceReloadsAndLayoutReloadsRunTheModulesAgain) {
    Script("types.lua", "types_loads = (types_loads or 0) + 1\n");
    // count lives in the root state and each module calls it at its top level, so counts tells how
    // often the module's code has run, not how often its menu was used.
    RootRun("function count(key) counts = counts or {} counts[key] = (counts[key] or 0) + 1 end");
    MenuModule("first", "", "count('first')\n");
    MenuModule("second", "", "count('second')\n");
    ASSERT_TRUE(Menu("first") && Menu("second"));
    zorv.PushMenu("second");
    Frame();
    QV::CLua* menus = zorv.GetMenuScriptContext();
    // The reload of a menu's own module has already run its code elsewhere, so the call accepts it
    // without running anything: the count stays at 1.
    EXPECT_TRUE(zorv.OnSourceReloaded(menus, "first", nullptr)) << "its own module: nothing more";
    EXPECT_EQ(Value("counts.first"), "1");
    // This name is accepted as well, but it sets no reload mark.
    EXPECT_TRUE(zorv.OnSourceReloaded(menus, "COLOUR", nullptr));
    EXPECT_FALSE(zorv.IsMenuReloaded());
    // Another module: types, then the focus menu's module again.
    EXPECT_TRUE(zorv.OnSourceReloaded(menus, "helpers", nullptr));
    EXPECT_EQ(Value("types_loads"), "1");
    // second is the focus menu, so its module is the one that runs again, bringing its count from
    // 1 to 2. types runs before it.
    EXPECT_EQ(Value("counts.second"), "2");
    EXPECT_EQ(zorv.GetMenus().size(), 2u) << "the reloaded module redefined its menu in place";
    EXPECT_TRUE(zorv.IsMenuReloaded());
    Frame();
    EXPECT_TRUE(zorv.IsMenuReloaded()) << "kept until the stacks change";
    zorv.PushMenu("first");
    Frame();
    EXPECT_FALSE(zorv.IsMenuReloaded()) << "cleared with the stack changes";

    // A layout change with a reload request reloads every registered menu's module.
    zorv.RequestReload();
    // The request alone reloads nothing. The border and the origin set here change the layout, and
    // the next frame then carries the request out.
    qv_ZorvLayouts_Get(0)->SetSafeBorder(0.0f, 0.0f, 0.0f, 0.0f);
    zorv.SetScreenOriginF(0, 3.0f, 0.0f);
    Frame();
    EXPECT_FALSE(zorv.IsReloadRequested());
    // Both registered menus run once more, whether stacked in focus or not: first goes from 1 to
    // 2, second from 2 to 3 and types from 1 to 2.
    EXPECT_EQ(Value("counts.first"), "2");
    EXPECT_EQ(Value("counts.second"), "3");
    EXPECT_EQ(Value("types_loads"), "2");
}

TEST_F(MenuStackTest, ThePostUpdateSelectsForControllersAndPublishesTheTooltip) {
    Script("btn.lua", "module('btn', package.seeall)\n");
    ASSERT_EQ(zorv.LoadPackage("btn"), 0);
    MenuModule("m", "", "function on_input(menu, input) return false end\n");
    CZorvMenu* m = Menu("m");
    ASSERT_TRUE(AddItems(m, "{{script = 'btn', is_selectable = true, tool_tip = 'hint', source_line = 12, "
                            "source_file = 'm.lua'}}"));
    zorv.PushMenu("m");
    struct Case {
        std::int32_t source;
        bool selects;
    };
    for (const Case& c : {Case{kQvZorvInputSourceMouse, false}, Case{kQvZorvInputSourceTouch, false},
                          Case{kQvZorvInputSourceKeyboard, true}}) {
        // The selection is dropped for each row, so an item selected afterwards was chosen by this
        // frame for this input source. Mouse and touch leave the menu without a selection, the
        // keyboard gets one.
        m->DropSelection();
        zorv.SetInputSourceType(c.source);
        Frame();
        EXPECT_EQ(m->GetSelectedItem() != nullptr, c.selects) << c.source;
    }
    // The selected item's tip is the tooltip the game-wide container shows.
    Frame();
    // Properties are found by the key computed from their name, starting from 0. The tooltip is a
    // container that holds its own active and tag values.
    CZorvProperties* tooltip = zorv.GetProperty(qv_CrcKey_Continue("tooltip", 0))->getContainer();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->getProperty(qv_CrcKey_Continue("active", 0))->getBool());
    EXPECT_STREQ(tooltip->getProperty(qv_CrcKey_Continue("tag", 0))->getString(), "hint");

    // Deleting the items leaves the display record with no tip of theirs.
    m->SetTooltipsActive(false);
    m->SelectItem(m->GetItems().At(0), true);
    m->SetTooltipsActive(true);
    m->UpdateTooltip();
    ASSERT_NE(zorv.GetDisplayInfo()->GetTooltipText(), nullptr);

    // The debugger's changed lines highlight the item defined there, while the highlight is on.
    zorv.OnSourceLinesChanged("m", 10, 14);
    EXPECT_FALSE(m->GetItems().At(0)->GetRoot()->IsDebug());
    zorv.GetDisplayInfo()->SetDebugHighlight(true);
    zorv.OnSourceLinesChanged("m", 10, 14);
    EXPECT_TRUE(m->GetItems().At(0)->GetRoot()->IsDebug());
    zorv.OnSourceLinesChanged("m", 1, 2);
    EXPECT_FALSE(m->GetItems().At(0)->GetRoot()->IsDebug()) << "the old highlights are cleared first";
    zorv.GetDisplayInfo()->SetDebugHighlight(false);
    m->SetTooltipsActive(false);
    m->DeleteItems();
    EXPECT_EQ(zorv.GetDisplayInfo()->GetTooltipText(), nullptr);
}

// A part that counts its refreshes.
class RefreshCountingPart : public CZorvMenuItemPart {
public:
    // The count is written through a pointer to the test's own variable, so it can be read without
    // reaching into the part.
    explicit RefreshCountingPart(int* count) : m_count(count) {}
    void Refresh() override { ++*m_count; }

private:
    int* m_count;
};

TEST_F(MenuStackTest, PartHooksAndRefreshesReachEveryMenuOnceWhereverItSits) {
    Script("btn.lua", "module('btn', package.seeall)\n");
    ASSERT_EQ(zorv.LoadPackage("btn"), 0);
    MenuModule("m");
    CZorvMenu* m = Menu("m");
    ASSERT_TRUE(AddItems(m, "{{script = 'btn'}}"));
    int refreshed = 0;
    m->GetItems().At(0)->AddPart(nullptr, new RefreshCountingPart(&refreshed));
    zorv.PushMenu("m");
    // The menu is now on the base stack, on the dialog stack and in the registry, three ways to
    // reach it in one pass. A walk that did not remember it would refresh the part more than once.
    zorv.GetDialogStack()->Push(m);
    zorv.RunPartHooks();
    EXPECT_EQ(refreshed, 1) << "on two stacks and in the registry, hooked once";
    Frame();
    // The mark is cleared by hand after the frame, so that it can only have been set again by
    // RefreshAllMenus.
    m->SetRefreshPending(false);
    zorv.RefreshAllMenus();
    EXPECT_TRUE(m->IsRefreshPending());
    zorv.PopAllDialogs();
}

TEST_F(MenuStackTest, ListingsPrintEachMenuLineAndTheLegend) {
    MenuModule("a", "is_visible_in_stack = true");
    MenuModule("b", "is_active_in_stack = true");
    zorv.PushMenu("a");
    zorv.PushMenu("b");
    // The printed text keeps growing, so its length is noted and only what the dump adds is
    // searched.
    const std::size_t before = Printed().size();
    Run("ui:get_stack(1):dump()");
    const std::string printed = Printed().substr(before);
    EXPECT_NE(printed.find("\n--- Base"), std::string::npos) << printed;
    // The first column marks the focus menu, so it is blank for a and holds > for b. The letters v
    // and a stand for visible and active in the stack, followed by the names after a tab.
    EXPECT_NE(printed.find(" *v    \ta\ta"), std::string::npos) << printed;
    EXPECT_NE(printed.find(">* a   \tb\tb"), std::string::npos) << printed;
    EXPECT_NE(printed.find("--- Top\n"), std::string::npos);
    EXPECT_NE(printed.find("a = active in stack (receives input)\n"), std::string::npos);
    EXPECT_EQ(Menu("a")->FormatStackLine(false), " *v    \ta\ta");
    zorv.PrintStacks();
    EXPECT_NE(Printed().find("num stacks : "), std::string::npos);
    Run("info = ui:info()");
    // The dialog stack is not counted, so the single numbered stack gives 1.
    EXPECT_EQ(Value("info"), "Stacks : 1\n");
}

}  // namespace
