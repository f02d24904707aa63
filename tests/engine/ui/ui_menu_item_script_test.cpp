// The menu item's script methods: the table, creating parts below the root or a given part, finding,
// ordering and removing them, the timer, user index and bounding colour, and selection from scripts.
#include "tests/engine/ui/ui_menu_support.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/ui/parts/qv_ZorvMIPAnimation.h"
#include "engine/ui/parts/qv_ZorvMIPFrame.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationPlayer.h"
#include "engine/ui/services/qv_ZorvImageEntry.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/parts/qv_ZorvMIPText.h"

namespace qv_itemscript_test {
namespace {

using qv_menutest::MenuTest;

class ItemScript : public MenuTest {
protected:
    // The module is loaded before the menu is made because both items name it as their script.
    // Item and other are then published as globals, so the chunks in the tests can use them by
    // name.
    ItemScript() {
        Script("it.lua", "module('it', package.seeall)\n"
                         "function on_select(item, menu) note('select') end\n"
                         "function on_message(item, menu, a, b) return a + b, 'sum' end\n");
        EXPECT_EQ(zorv.LoadPackage("it"), 0);
        MenuModule("m");
        menu = Menu("m");
        EXPECT_TRUE(AddItems(menu, "{{script = 'it', is_selectable = true}, {script = 'it', is_selectable = true}}"));
        item = menu->GetItems().At(0);
        other = menu->GetItems().At(1);
        QV::CLua* menus = zorv.GetMenuScriptContext();
        // The menus' state is touched directly here, so its lock is held until the constructor
        // ends. Each push leaves one value on the stack and setting the global takes it off again.
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        lua_State* L = menus->GetLuaState();
        CZorvMenuItem::Push(L, item);
        lua_setglobal(L, "item");
        CZorvMenuItem::Push(L, other);
        lua_setglobal(L, "other");
    }
    // No script raised (a raising chunk reports on the output, after the contexts' banners).
    void SetUp() override { banner = Printed(); }
    // Comparing the whole output means that an error raised in any chunk fails the test, even
    // where no expectation looked at that chunk's result.
    void TearDown() override { EXPECT_EQ(Printed(), banner); }
    // Runs the code and answers the global "r" as text.
    std::string Result(const std::string& code) {
        // Clearing r first keeps an earlier answer from passing for a new one: if the code raises
        // before it assigns, the result reads "nil".
        Run("r = nil\n" + code);
        return Value("r");
    }

    CZorvMenu* menu = nullptr;
    CZorvMenuItem* item = nullptr;
    CZorvMenuItem* other = nullptr;
    std::string banner;
};

TEST_F(ItemScript, TheTableHoldsEveryNameOnceWithTheAliasesBoundTogether) {
    int count = 0;
    const QV::LuaClassMethod<CZorvMenuItem>* rows = CZorvMenuItem::kLuaMethods;
    while (rows[count].name) ++count;
    // The table ends at a row without a name. The fixed number makes any added or removed script
    // method show up here, so it has to change along with the table.
    EXPECT_EQ(count, 148);
    const auto row = [rows](const char* name) {
        for (int i = 0; rows[i].name; ++i)
            if (std::strcmp(rows[i].name, name) == 0) return rows[i].method;
        // The cast gives this return the same type as the one above, which the lambda needs to
        // deduce a single return type.
        return static_cast<int (CZorvMenuItem::*)(IStack&)>(nullptr);
    };
    const char* const pairs[][2] = {{"set_origin", "set_menu_origin"}, {"get_origin", "get_menu_origin"},
                                    {"is_selected", "is_focus"},       {"get_itemID", "get_item_id"},
                                    {"setInputListener", "set_input_listener"}, {"set_bounding_colour", "set_border"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[0]);
        // Two names that are both missing would compare equal as null, so the first must be found
        // before the pair is compared.
        ASSERT_NE(row(pair[0]), nullptr);
        EXPECT_EQ(row(pair[0]), row(pair[1]));
    }
}

TEST_F(ItemScript, CreatedPartsHangBelowTheGivenPartOrTheRoot) {
    // The parent argument decides the place: f goes below g, while g, created without one, and f2,
    // created with nil, go below the root. The root therefore has two sub-parts, the graphic at 0
    // and f2 at 1.
    Run("g = item:create_graphic() f = item:create_frame(g) f2 = item:create_frame(nil)");
    CZorvMIPBase* root = item->GetRoot();
    ASSERT_EQ(root->GetSubPartCount(), 2u);
    auto* graphic = dynamic_cast<CZorvMIPGraphic*>(root->GetSubPart(0));
    ASSERT_NE(graphic, nullptr);
    ASSERT_EQ(graphic->GetSubPartCount(), 1u);
    EXPECT_NE(dynamic_cast<CZorvMIPFrame*>(graphic->GetSubPart(0)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPFrame*>(root->GetSubPart(1)), nullptr);
    // The objects are the parts' own classes: their methods answer.
    EXPECT_EQ(Result("g:set_size(20, 30) r = table.concat({g:get_size()}, ',')"), "20,30");
    EXPECT_EQ(Result("r = f:get_kill_glow()"), "false");
    EXPECT_EQ(Result("a = item:create_animation(g) r = a:get_current_frame()"), "1");
    ASSERT_EQ(graphic->GetSubPartCount(), 2u);
    EXPECT_NE(dynamic_cast<CZorvMIPAnimation*>(graphic->GetSubPart(1)), nullptr);
    EXPECT_EQ(Result("t = item:create_text_graphic(g) r = t:get_text()"), "nil");
    EXPECT_EQ(Result("p = item:create_zorv_animation_player(g) r = p:get_animation()"), "none");
    EXPECT_EQ(graphic->GetSubPartCount(), 4u);

    // A scene starts without a model; models and video chat graphics answer nothing at all.
    EXPECT_EQ(Result("r = item:create_scene():get_lump()"), "nil");
    // Counting the returned values tells "nothing" from nil, which would count as 1. A caller of
    // these two methods gets no part to work with.
    EXPECT_EQ(Result("r = select('#', item:create_model())"), "0");
    EXPECT_EQ(Result("r = select('#', item:create_video_chat_graphic(g))"), "0");
    // An audio part always hangs below the root part, whatever part is given.
    EXPECT_EQ(Result("au = item:create_audio(g) r = au:get_volume()"), "1");
    // The model added nothing, or there would be five. The audio part is counted here although g
    // was given as its parent.
    EXPECT_EQ(root->GetSubPartCount(), 4u) << "the graphic, the frame, the scene and the audio part";
}

TEST_F(ItemScript, FindingOrderingAndRemovingParts) {
    // Sub-parts are kept in order of creation, so the root holds a and b, while c sits one level
    // down below a. The ids are what the calls by number look for.
    Run("a = item:create_graphic() b = item:create_graphic() c = item:create_graphic(a)\n"
        "a:set_part_id(1) b:set_part_id(2) c:set_part_id(3)");
    CZorvMIPBase* root = item->GetRoot();
    CZorvMenuItemPart* a = root->GetSubPart(0);
    CZorvMenuItemPart* b = root->GetSubPart(1);
    EXPECT_EQ(Result("r = item:get_part_by_id(2) == b"), "true");
    EXPECT_EQ(Result("r = item:get_part_by_id(item:get_root_id()) == item:get_root_part()"), "true");
    EXPECT_EQ(Result("r = item:get_part_by_id(3)"), "nil");  // a grandchild is not found

    // Front is the end of the list and back its start: [a, b] becomes [b, a], and sending a to the
    // back restores [a, b]. Either an id or the part itself may be given.
    Run("item:bring_part_to_front(1)");
    EXPECT_EQ(root->GetSubPart(1), a);
    Run("item:send_part_to_back(a)");
    EXPECT_EQ(root->GetSubPart(0), a);
    // An id that no part has and a nil are both ignored; the order stays as it was and no error is
    // raised.
    Run("item:bring_part_to_front(77) item:bring_part_to_front(nil)");
    EXPECT_EQ(root->GetSubPart(0), a);
    EXPECT_EQ(root->GetSubPart(1), b);
    // A part of another item's tree stays where it is.
    Run("x = other:create_graphic() item:bring_part_to_front(x) item:remove_part(x)");
    EXPECT_EQ(other->GetRoot()->GetSubPartCount(), 1u);
    EXPECT_EQ(root->GetSubPartCount(), 2u);

    // The bounds start at the position less the origin, 30 - 10 = 20 and 40 - 5 = 35, followed by
    // the size unchanged.
    EXPECT_EQ(Result("b:set_position(30, 40) b:set_origin(10, 5) b:set_size(7, 8)\n"
                     "r = table.concat({item:get_part_bounds(2)}, ',')"),
              "20,35,7,8");
    for (const char* call : {"item:get_part_bounds(77)", "item:get_part_bounds(nil)", "item:get_part_bounds()"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Result(std::string("r = select('#', ") + call + ")"), "0");
    }

    Run("item:hide_part(2)");
    EXPECT_FALSE(b->IsVisible());
    Run("item:remove_part_by_id(2)");
    ASSERT_EQ(root->GetSubPartCount(), 1u);
    // The root can be found by its id, so removal has to refuse it explicitly; without it the item
    // would have nothing to hang parts on.
    Run("item:remove_part_by_id(item:get_root_id()) item:remove_part(nil)");  // the root part itself is never removed
    EXPECT_EQ(root->GetSubPartCount(), 1u);
    Run("item:remove_all_parts()");
    EXPECT_EQ(root->GetSubPartCount(), 0u);
}

TEST_F(ItemScript, TimerUserIndexBoundingColourAndWatches) {
    EXPECT_EQ(Result("r = item:get_user_index()"), "1");
    EXPECT_EQ(Result("item:set_user_index(5) r = item:get_user_index()"), "5");
    // The argument is in milliseconds and the answer in seconds, so 250 reads back as 0.25.
    // Without an argument the timer goes to 0, and so it does with two, where the numbers are
    // ignored.
    EXPECT_EQ(Result("item:reset_timer(250) r = item:get_timer_seconds()"), "0.25");
    EXPECT_EQ(Result("item:reset_timer(250) item:reset_timer() r = item:get_timer_seconds()"), "0");
    EXPECT_EQ(Result("item:reset_timer(1, 2) r = item:get_timer_seconds()"), "0");

    struct Case {
        const char* arguments;
        std::uint32_t colour;
    };
    // Arguments come as red, green, blue, alpha and are packed with alpha in the top byte. Each is
    // limited to 0 to 1, multiplied by 255 and cut off: 0.5 gives 127.5 and so 7F, 0.25 gives
    // 63.75 and so 3F, 1.5 gives FF.
    const Case cases[] = {
        {"1.5, 0.5, 0, 1", 0xFFFF7F00u},
        {"0, 0, 0, 0", 0u},
        {"-2, 0.25, -0.5, 0.5", 0x7F003F00u},  // negative components clamp to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Run(std::string("item:set_bounding_colour(") + c.arguments + ")");
        EXPECT_EQ(item->GetBoundingColour(), c.colour);
    }
    Run("item:set_border(0, 1, 0, 1)");
    EXPECT_EQ(item->GetBoundingColour(), 0xFF00FF00u);

    EXPECT_EQ(Result("item:set_property_watch('speed') r = item:get_property_watch()"), "speed");
    // Calling without a name removes the watch, which scripts see as nil and the engine as having
    // none.
    EXPECT_EQ(Result("item:set_property_watch() r = item:get_property_watch()"), "nil");
    EXPECT_FALSE(item->HasPropertyWatch());
    EXPECT_EQ(Result("item:set_size(30, 12) r = table.concat({item:get_centre()}, ',')"), "15,6");
}

TEST_F(ItemScript, ScreenSizePointsAndNavigationGoThroughTheRootPart) {
    Run("item:set_size(30, 12)");
    // The transform is set by hand: scale 2 across and 3 down, moved 10 to the right. The size
    // only scales, 30 * 2 = 60 and 12 * 3 = 36, while a point is taken back from the screen: (30 -
    // 10) / 2 = 10 and 6 / 3 = 2.
    qvM23& screen = item->GetRoot()->GetDrawState().screenTransform;
    screen.m[0][0] = 2.0f;
    screen.m[1][1] = 3.0f;
    screen.m[2][0] = 10.0f;
    EXPECT_EQ(Result("r = table.concat({item:get_screen_size()}, ',')"), "60,36");
    EXPECT_EQ(Result("r = table.concat({item:transform_point(30, 6)}, ',')"), "10,2");
    // Only numbers are taken as targets; the string given for left leaves that direction without
    // one and raises no error.
    Run("item:set_navigation({up = 3, left = 'x', right = 7})");
    EXPECT_EQ(item->GetNavigation(CZorvMenuItem::kUp), 3);
    EXPECT_EQ(item->GetNavigation(CZorvMenuItem::kLeft), CZorvMenuItem::kNoNavigation);
    EXPECT_EQ(item->GetNavigation(CZorvMenuItem::kRight), 7);
}

TEST_F(ItemScript, SelectionEnablingAndMessages) {
    ClearTrace();
    // Disabling twice is undone by the single enable further down, so this is a plain state and
    // not a count.
    Run("item:enable() item:disable() item:disable()");
    EXPECT_FALSE(item->IsEnabled());
    Run("item:select()");
    EXPECT_FALSE(item->IsSelected());
    // A disabled item refuses selection before its script hears of it: on_select would have left
    // "select;" in the trace.
    EXPECT_EQ(Trace(), "nil");
    Run("item:enable() item:select()");
    EXPECT_TRUE(item->IsSelected());
    EXPECT_EQ(Result("r = item:is_focus()"), "true");
    EXPECT_EQ(Trace(), "select;");
    Run("other:deselect()");  // the menu's selection, whichever item holds it
    EXPECT_FALSE(item->IsSelected());
    EXPECT_EQ(menu->GetSelectedItem(), nullptr);
    // Scripts count items from 1, so the item at position 1 here answers 2.
    EXPECT_EQ(Result("r = other:get_index()"), "2");
    EXPECT_EQ(Result("r = item:get_menu() ~= nil and other:get_menu() == item:get_menu()"), "true");
    // The handler receives the item and the menu ahead of the two numbers, and all its results
    // come back to the sender: 2 + 3 = 5 and then the word.
    EXPECT_EQ(Result("r = table.concat({item:send_message(2, 3)}, ',')"), "5,sum");
}

}  // namespace
}  // namespace qv_itemscript_test

namespace qv_itemscript_test {
namespace {

// The front end's own button module, as the sample data has it: a menu's "add_items" makes the item and
// the module's initialise hangs a frame with a graphic inside, its label and an animation player below its
// root.
class SampleButton : public qv_menutest::MenuTest {};

TEST_F(SampleButton, AMenusItemsBuildTheirFrameAndGraphic) {
    std::ifstream file(std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/SCRIPTS/frontend/button.lua");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    Script("frontend/button.lua", text.str());
    // The names the front end's modules share, as far as the button uses them.
    Script("types.lua", "module('types', package.seeall)\nfonts = {frontend = 'frontend', label_scale = 2}\n");
    // The shared names are loaded first because the button module uses them.
    EXPECT_EQ(zorv.LoadPackage("types"), 0);
    EXPECT_EQ(zorv.LoadPackage("frontend.button"), 0);
    MenuModule("front", "",
               "function initialise(menu, d) menu:add_items({{script = 'frontend.button', is_selectable = true}, "
               "{script = 'frontend.button', is_selectable = true, y = 60}}) end\n");
    CZorvMenu* menu = Menu("front");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->GetItems().Size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CZorvMenuItem* item = menu->GetItems().At(i);
        // The frame, the label, then the glow's animation player (its file is the content system's to
        // find, and this test has none).
        ASSERT_EQ(item->GetRoot()->GetSubPartCount(), 3u) << Printed();
        auto* label = dynamic_cast<CZorvMIPText*>(item->GetRoot()->GetSubPart(1));
        ASSERT_NE(label, nullptr);
        // Ids and positions are separate things: the label is second in the list but has id 3, and
        // the glow comes third with id 2. Code that looks for a part by id must not rely on its
        // place.
        EXPECT_EQ(label->GetPartId(), 3u);
        auto* glow = dynamic_cast<CZorvMIPZorvAnimationPlayer*>(item->GetRoot()->GetSubPart(2));
        ASSERT_NE(glow, nullptr);
        EXPECT_EQ(glow->GetPartId(), 2u);
        auto* frame = dynamic_cast<CZorvMIPFrame*>(item->GetRoot()->GetSubPart(0));
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->GetFill(), nullptr);
        // The image is checked by its entry's name, which is upper-cased and has no extension,
        // however the script wrote it.
        EXPECT_EQ(frame->GetFill()->name, "TEXTURES\\SAMPLE_CHECKER");
        EXPECT_FLOAT_EQ(frame->GetLeftBorder(), 16.0f);
        EXPECT_FLOAT_EQ(frame->GetWidth(), 288.0f);
        ASSERT_EQ(frame->GetSubPartCount(), 1u);
        auto* mark = dynamic_cast<CZorvMIPGraphic*>(frame->GetSubPart(0));
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->GetImage()->name, "TEXTURES\\SAMPLE_GRID");
    }
    // Selecting one lights up that item's own frame.
    menu->SelectItem(menu->GetItems().At(1), true);
    CZorvMenuItemPart* second = menu->GetItems().At(1)->GetRoot()->GetSubPart(0);
    CZorvMenuItemPart* first = menu->GetItems().At(0)->GetRoot()->GetSubPart(0);
    EXPECT_TRUE(second->IsAnimating(second->AlphaField()));
    EXPECT_FALSE(first->IsAnimating(first->AlphaField()));
}

}  // namespace
}  // namespace qv_itemscript_test
