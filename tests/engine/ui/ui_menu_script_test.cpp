// The menu's script methods: selection by index and id, item queries, the items' extent, items by id,
// messages to every item, forced controllers and the parent links.
#include "ui_menu_support.h"

#include <set>
#include <string>

#include "engine/input/qv_ControlWrapper.h"

namespace {

using qv_menutest::MenuTest;

// Each test builds the same menu with Make, drives it from Lua through the global m, and reads the
// outcome back either as text with Value or from the C++ menu. A failure can therefore lie in the
// script binding or in the menu behind it.
class MenuScript : public MenuTest {
protected:
    // Menu "m" with three selectable items (ids 5, 6, 7; the second hidden) whose messages are noted.
    CZorvMenu* Make() {
        // A note reads id:message:first,second, so message 3 with 'a' and 1 sent to item 5 gives
        // 5:3:a,1. Joining a nil with .. raises an error in Lua, so a message that reaches an item
        // here needs two values.
        Script("it.lua", "module('it', package.seeall)\n"
                         "function on_message(item, menu, message, values)\n"
                         "  note(item:get_item_id() .. ':' .. message .. ':' .. values[1] .. ',' .. values[2])\n"
                         "end\n");
        MenuModule("m");
        CZorvMenu* menu = Menu("m");
        EXPECT_NE(menu, nullptr);
        // EXPECT_NE does not leave the function, and the ASSERT forms cannot be used in one that
        // returns a value, so this return keeps a null menu from being used. Callers assert on the
        // result for the same reason.
        if (!menu) return nullptr;
        RootRun("require('it')");
        EXPECT_TRUE(AddItems(menu, "{{script = 'it', id = 5, is_selectable = true, x = 50, y = 10, w = 20, h = 20},"
                                   " {script = 'it', id = 6, is_selectable = true, x = 80, y = 10, w = 20, h = 20},"
                                   " {script = 'it', id = 7, is_selectable = true, x = 110, y = 10, w = 20, h = 20}}"));
        // The item is hidden after it was added, so it keeps index 2 and id 6 in the list while it
        // can no longer be selected.
        menu->GetItems().FindById(6)->GetRoot()->SetVisible(false);
        Run("m = ui:get_menu('m')");
        return menu;
    }
    // Runs the code protected; the error's text, or "" when it ran.
    std::string Error(const std::string& code) {
        // The code becomes the body of a Lua function, so several statements may be passed with
        // semicolons between them. The outcome goes into the globals ok and err, which the next
        // call overwrites.
        Run("ok, err = pcall(function() " + code + " end)");
        return Value("ok") == "true" ? "" : Value("err");
    }
};

TEST_F(MenuScript, SelectionByIndexAndIdAndTheItemQueries) {
    CZorvMenu* menu = Make();
    ASSERT_NE(menu, nullptr);
    // Out of range does nothing; a hidden item is refused with its index or id.
    EXPECT_EQ(Error("m:select_item_by_index(0); m:select_item_by_index(4)"), "");
    // Indexes 0 and 4 lie just outside the range 1 to 3, so neither call may select anything.
    EXPECT_EQ(menu->GetSelectedItem(), nullptr);
    EXPECT_NE(Error("m:select_item_by_index(2)").find("Attempted to select non selectable item. Menu:'m'  Index:2"),
              std::string::npos);
    EXPECT_NE(Error("m:select_item_by_id(6)").find("Attempted to select non selectable item. Menu:'m'  ItemID:6"),
              std::string::npos);
    // Index 3 is item 7. The rows below that ask for the next, the previous or the selected item
    // depend on this selection.
    Run("m:select_item_by_index(3, true)");
    EXPECT_EQ(menu->GetSelectedItem(), menu->GetItems().FindById(7));

    struct Case {
        const char* expression;
        const char* expected;
    };
    // With true as the second argument an index wraps: -1 gives the last item, 7, and 4 gives the
    // first, 5, while a plain 4 gives nil. Without an argument the neighbours are those of the
    // selected item 7: the previous one passes over hidden 6 to 5, and the next is 7 itself. From
    // a given item the hidden one counts, so 5 leads to 6. The right edge is 110 + 20 = 130.
    const Case cases[] = {
        {"m:get_item_by_index(1):get_item_id()", "5"},
        {"m:get_item_by_index(-1, true):get_item_id()", "7"},
        {"m:get_item_by_index(4, true):get_item_id()", "5"},
        {"m:get_item_by_index(4) == nil", "true"},
        {"m:get_next_item():get_item_id()", "7"},
        {"m:get_previous_item():get_item_id()", "5"},
        {"m:get_next_item(m:get_item_by_id(5)):get_item_id()", "6"},
        {"m:get_next_item(m:get_item_by_id(7)) == nil", "true"},
        {"m:get_item_by_user_index(1) == nil", "true"},
        {"m:get_item_count()", "3"},
        {"m:get_selected_item_index()", "3"},
        {"m:get_item_index(nil)", "-1"},
        {"#m:get_all_items()", "3"},
        {"m:group_is_visible(9)", "true"},
        {"m:get_left()", "0"},
        {"m:get_right()", "130"},
        {"m:get_alpha()", "255"},
        {"m:get_name()", "m"},
    };
    for (const Case& c : cases) {
        // The result goes through the global v and is compared as text, which is why numbers and
        // booleans are written as strings in the table.
        Run(std::string("v = ") + c.expression);
        EXPECT_EQ(Value("v"), c.expected) << c.expression;
    }
    // The default by a 0-based index.
    Run("m:set_default_item_by_index(0)");
    // This index starts at 0, unlike the ones select_item_by_index takes, so 0 names item 5.
    EXPECT_EQ(menu->GetDefaultItem(), menu->GetItems().FindById(5));
}

TEST_F(MenuScript, ItemsByIdMessagesAndForcedControllers) {
    CZorvMenu* menu = Make();
    ASSERT_NE(menu, nullptr);
    Run("m:set_item_position_y(7, 40)");
    // Only y was given, so x must still be the 110 the item was made with.
    EXPECT_EQ(menu->GetItems().FindById(7)->GetRoot()->GetX(), 110.0f);
    EXPECT_EQ(menu->GetItems().FindById(7)->GetRoot()->GetY(), 40.0f);
    Run("m:set_item_width(5, 33); m:set_item_position(99, 1, 1)");  // an unknown id changes nothing
    EXPECT_EQ(menu->GetItems().FindById(5)->GetRoot()->GetWidth(), 33.0f);

    ClearTrace();
    Run("m:send_all_items_message(3, 'a', 1)");
    // The hidden item 6 gets the message too, and the items are served in list order.
    EXPECT_EQ(Trace(), "5:3:a,1;6:3:a,1;7:3:a,1;");
    ClearTrace();
    Run("m:send_item_message(42, 'x')");
    // An empty trace reads as "nil": no item has id 42, so no handler ran and no error was raised.
    EXPECT_EQ(Trace(), "nil");
    EXPECT_NE(Error("m:add_item()").find(" lua_add_item is Unimplemented !"), std::string::npos);

    static const char* const kNames[] = {"ACCEPT", "BACK"};
    qv_Control_SetActions(kNames, 2);
    // The trigger of action 1 is set by hand so that the check after the reset can tell a cleared
    // trigger from one that was never set.
    qv_Control_SetActionTrigger(1, true);
    Run("m:reset_forced_controllers()");
    EXPECT_FALSE(qv_Control_GetActionTrigger(1));
    qv_Control_Shutdown();
}

TEST_F(MenuScript, ParentLinksNeverLoop) {
    CZorvMenu* menu = Make();
    ASSERT_NE(menu, nullptr);
    MenuModule("p");
    MenuModule("q");
    ASSERT_NE(Menu("p"), nullptr);
    ASSERT_NE(Menu("q"), nullptr);
    // The links form the chain m to p to q, so the root found from m is q, two steps up.
    Run("p = ui:get_menu('p'); q = ui:get_menu('q'); m:set_parent(p); p:set_parent(q)");
    Run("r = m:get_root_menu():get_name()");
    EXPECT_EQ(Value("r"), "q");
    // This link would close the ring m, p, q, m, and a walk to the root would never end. It is
    // refused with an error, and q must be left without a parent.
    EXPECT_NE(Error("q:set_parent(m)").find("set_parent: menu 'q' would become its own ancestor"), std::string::npos);
    EXPECT_EQ(Menu("q")->GetParentMenu(), nullptr);
    // A menu as its own parent is the shortest such ring.
    EXPECT_NE(Error("m:set_parent(m)"), "");
    Run("m:set_parent(nil)");
    EXPECT_EQ(menu->GetParentMenu(), nullptr);
}

TEST(MenuScriptTable, HasTheMenusWholeVocabulary) {
    std::set<std::string> names;
    int rows = 0;
    // The table ends at a row whose name is null, so the loop needs no length.
    for (const auto* row = CZorvMenu::kLuaMethods; row->name; ++row, ++rows) names.insert(row->name);
    EXPECT_EQ(rows, 179);
    // The set drops repeated names, so a size equal to the row count shows that no method is
    // listed twice. A method added to the table changes both numbers.
    EXPECT_EQ(names.size(), 179u);
    EXPECT_TRUE(names.count("set_debug") && names.count("debug"));
}

}  // namespace
