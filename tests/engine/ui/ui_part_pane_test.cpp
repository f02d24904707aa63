// The pane part: embedding a menu (the links both ways, tool tips, replacing and letting go, menus that go
// with their pane and menus that go first), refusing a menu the pane is part of, what it forwards (input
// with and without parent notify, hidden panes, drawing placed by the pane), and an empty pane.
#include "tests/engine/ui/ui_menu_support.h"

#include <memory>

#include "engine/system/hash/qv_CRC32.h"

#include "engine/ui/parts/qv_ZorvMIPAudio.h"
#include "engine/ui/parts/qv_ZorvMIPBar.h"
#include "engine/ui/parts/qv_ZorvMIPLineEdit.h"
#include "engine/ui/qv_ZorvMIPPane.h"
#include "engine/ui/parts/qv_ZorvMIPPoly.h"
#include "engine/ui/parts/qv_ZorvMIPPosition.h"
#include "engine/ui/parts/qv_ZorvMIPScene.h"
#include "engine/ui/parts/qv_ZorvMIPStage.h"
#include "engine/ui/parts/qv_ZorvMIPStageLump.h"
#include "engine/ui/parts/qv_ZorvMIPTimer.h"
#include "engine/ui/parts/qv_ZorvMIPVideo.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationTweener.h"

namespace qv_pane_test {
namespace {

using qv_menutest::MenuTest;

// Counts its deletions.
class CountedMenu : public CZorvMenu {
public:
    // The counter is borrowed and written in the destructor, so the menu has to be deleted before
    // the test's local goes out of scope. Both tests using this class therefore run a Frame() and
    // check the count before they end.
    CountedMenu(CZorv& zorv, QV::CLuaTable* table, int* deleted)
        : CZorvMenu(zorv.GetMenuScriptContext(), "inner", table, &zorv), m_deleted(deleted) {}
    ~CountedMenu() override { ++*m_deleted; }

private:
    int* m_deleted;
};

// Two menus with one selectable item each. The pane is a part of outer's item and starts out
// holding nothing; the scripts reach all four objects through the globals item, pane, inner and
// outer.
class Pane : public MenuTest {
protected:
    Pane() {
        Script("it.lua", "module('it', package.seeall)\n");
        // The package has to be loaded before AddItems names it as an item script. The checks here
        // are EXPECT ones because googletest's ASSERT macros cannot be used in a constructor.
        EXPECT_EQ(zorv.LoadPackage("it"), 0);
        MenuModule("outer");
        // The two handlers make forwarding visible: on_input leaves "input;" in the trace and
        // claims the input, and on_message returns a product, so sending 6 and 7 must bring back
        // 42.
        MenuModule("inner", "", "function on_input(menu, input) note('input') return true end\n"
                                "function on_message(menu, a, b) return a * b end\n");
        outer = Menu("outer");
        inner = Menu("inner");
        EXPECT_TRUE(AddItems(outer, "{{script = 'it', is_selectable = true}}"));
        // The id is what send_item_message(7, ...) addresses through the pane.
        EXPECT_TRUE(AddItems(inner, "{{script = 'it', is_selectable = true, id = 7}}"));
        item = outer->GetItems().At(0);
        Expose("item", item);
        Run("pane = item:create_menu_pane() inner = ui:get_menu('inner') outer = ui:get_menu('outer')");
        // The pane is the first part made on this item, hence index 0. The cast gives null if
        // creation failed, which the first test asserts on.
        pane = dynamic_cast<CZorvMIPPane*>(item->GetRoot()->GetSubPart(0));
    }
    void Expose(const char* name, CZorvMenuItem* what) {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        // Held until the function returns, so that the push and the naming of the global happen as
        // one step on the shared Lua state.
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        CZorvMenuItem::Push(menus->GetLuaState(), what);
        lua_setglobal(menus->GetLuaState(), name);
    }
    // Runs the code; the error it raised, or "".
    std::string Error(const std::string& code) {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        lua_State* L = menus->GetLuaState();
        std::string error;
        // Loading and calling both return non-zero on failure and leave the message on top of the
        // stack, so one branch serves syntax errors and run-time errors alike.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        // Empties the stack, the error message included. The message has to be copied into the
        // std::string first, because Lua owns the characters.
        lua_settop(L, 0);
        return error;
    }
    std::string Result(const std::string& code) {
        // r is cleared first, so that code which never assigns it reads as "nil" and not as the
        // result of an earlier call.
        Run("r = nil\n" + code);
        return Value("r");
    }

    CZorvMenu* outer = nullptr;
    CZorvMenu* inner = nullptr;
    CZorvMenuItem* item = nullptr;
    CZorvMIPPane* pane = nullptr;
};

TEST_F(Pane, AnEmptyPaneForwardsNothing) {
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(Result("r = pane:get_menu()"), "nil");
    // select('#') counts the returned values: an empty pane returns none at all, which a plain
    // assignment could not tell from a returned nil.
    EXPECT_EQ(Result("r = select('#', pane:send_message(1, 2))"), "0");
    EXPECT_EQ(Result("r = select('#', pane:send_item_message(7, 1))"), "0");
    EXPECT_EQ(Error("pane:set_size(40, 30) local w, h = pane:get_screen_size() r = w .. 'x' .. h"), "");
    EXPECT_EQ(Value("r"), "40x30")
        << "never drawn: the identity screen transform";
    EXPECT_FALSE(pane->HandleInput(nullptr));
    EXPECT_FALSE(pane->HandleGlobalInput(nullptr));
    EXPECT_FALSE(pane->HandlePointer(1, 1, nullptr));
    EXPECT_EQ(pane->GetToolTip(), nullptr);
    EXPECT_EQ(pane->GetItemAt(1, 1, nullptr), nullptr);
    Run("pane:show_focus() pane:hide_focus() pane:do_push() pane:do_pop() pane:refresh()");
    // Trace() reads "nil" as long as no handler has noted anything.
    EXPECT_EQ(Trace(), "nil");
    PartDescription d;
    pane->GetDescription(d);
    EXPECT_EQ(d.kind, "Part Pane");
    EXPECT_EQ(pane->GetFlags(), 14u);
}

TEST_F(Pane, HoldingAMenuLinksBothWays) {
    // Switched on before the pane takes the menu, so the check on outer below shows that an
    // already active state is passed up when the link is made.
    inner->SetTooltipsActive(true);
    Run("pane:set_menu(inner)");
    ASSERT_EQ(pane->GetMenu(), inner);
    EXPECT_EQ(inner->GetContainingPane(), pane);
    // The parent is the menu whose item has the pane as a part, found by way of the pane.
    EXPECT_EQ(inner->GetParentMenu(), outer);
    EXPECT_TRUE(outer->AreTooltipsActive()) << "tool tips reach the owning menu";
    EXPECT_EQ(Result("r = inner:get_parent_pane() == pane"), "true");
    EXPECT_EQ(Result("r = pane:get_menu() == inner"), "true");
    EXPECT_EQ(Result("r = pane:send_message(6, 7)"), "42");
    // The same menu again keeps it.
    Run("pane:set_menu(inner)");
    EXPECT_EQ(pane->GetMenu(), inner);
    EXPECT_EQ(inner->GetContainingPane(), pane);
    Run("pane:set_menu(nil)");
    EXPECT_EQ(pane->GetMenu(), nullptr);
    EXPECT_EQ(inner->GetContainingPane(), nullptr);
    EXPECT_EQ(Result("r = inner:get_parent_pane()"), "nil");
    EXPECT_NE(Error("pane:set_menu(item)"), "") << "an item is no menu";
}

// Counts the part-tree refreshes it is given.
class RefreshCounter : public CZorvMenuItemPart {
public:
    // Only Refresh() writes through the borrowed counter, never the destructor, so the part tree
    // may delete this part after the test's local is gone.
    explicit RefreshCounter(int* count) : m_count(count) {}
    void Refresh() override { ++*m_count; }

private:
    int* m_count;
};

// The held menu's items hear of what the pane hears: a property container's change (their watches) and
// the part-tree refresh.
TEST_F(Pane, PropertyChangesAndPartRefreshesReachTheHeldMenusItems) {
    Run("pane:set_menu(inner)");
    ASSERT_EQ(pane->GetMenu(), inner);
    CZorvMenuItem* held = inner->GetItems().At(0);
    held->SetPropertyWatch("score", QV_PROPERTY_WATCH_NORMAL);
    CZorvFrameInfo frame;
    // The update settles the refresh left pending by the new watch. Without this clean start the
    // later check would pass even if the notice never arrived.
    held->Update(frame);
    ASSERT_FALSE(held->IsRefreshPending());
    CZorvProperties container;
    // Properties are keyed by the CRC32 of their name, with 5 being the length of "score". The
    // name has to match the one watched above.
    container.getProperty(qv_CRC32(0, "score", 5))->setS32(3);
    container.latchChanged();
    // Only outer is told. Inner's item can hear of it by one route alone: outer's item, the pane,
    // then the held menu.
    outer->OnPropertiesChanged(&container);
    EXPECT_TRUE(held->IsRefreshPending()) << "the notice passed through the pane";

    int refreshes = 0;
    held->GetRoot()->AddSubPart(new RefreshCounter(&refreshes));
    // Again run on outer alone, while the counter hangs below inner's item. One run must give
    // exactly one refresh.
    outer->RunPartHooks();
    EXPECT_EQ(refreshes, 1);
    Run("pane:set_menu(nil)");
    outer->RunPartHooks();
    EXPECT_EQ(refreshes, 1) << "a pane without a menu passes nothing on";
}

TEST_F(Pane, AMenuThePaneIsPartOfIsRefused) {
    // Searched for as a part of the error, since Lua may put the chunk name and position in front
    // of the message.
    EXPECT_NE(Error("pane:set_menu(outer)").find("set_menu: menu already contains this pane"), std::string::npos);
    EXPECT_EQ(pane->GetMenu(), nullptr);
    // Further down: outer shows inner, whose item holds a second pane; that pane may not show outer.
    Run("pane:set_menu(inner)");
    CZorvMenuItem* innerItem = inner->GetItems().At(0);
    Expose("inner_item", innerItem);
    Run("pane2 = inner_item:create_menu_pane()");
    // Showing outer here would close a loop: outer, its item, pane, inner, inner's item, pane2 and
    // outer again. The check therefore has to climb through the containing panes and not stop at
    // the nearest menu.
    EXPECT_NE(Error("pane2:set_menu(outer)").find("set_menu: menu already contains this pane"), std::string::npos);
    EXPECT_NE(Error("pane2:set_menu(inner)"), "");
    auto* second = dynamic_cast<CZorvMIPPane*>(innerItem->GetRoot()->GetSubPart(0));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetMenu(), nullptr);
    EXPECT_EQ(outer->GetContainingPane(), nullptr) << "nothing changed";
}

TEST_F(Pane, MenusThatGoWithThePaneAndMenusThatGoFirst) {
    int deleted = 0;
    // Declared outside the block so that the table outlives the lock, which is held only while the
    // table is made.
    std::unique_ptr<QV::CLuaTable> table;
    {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        QV::CLuaStack stack(menus->GetLuaState());
        table = std::make_unique<QV::CLuaTable>(stack);
    }
    auto* owned = new CountedMenu(zorv, table.get(), &deleted);
    owned->SetOwnedByPane(true);
    zorv.AddAnonymousMenu(owned);
    // Counted with the new menu already included, so handing it back must bring the number down by
    // one.
    const std::size_t anonymous = zorv.GetAnonymousMenuCount();
    ASSERT_TRUE(pane->SetMenu(owned));
    // Taking the held menu again must not run the replacing path, which would give up a menu that
    // goes with its pane.
    ASSERT_TRUE(pane->SetMenu(owned)) << "held again: kept";
    EXPECT_EQ(zorv.GetAnonymousMenuCount(), anonymous);
    // Replaced: handed back and deleted once the menus' update is over, not during the call.
    ASSERT_TRUE(pane->SetMenu(inner));
    // The two checks show the two steps: the menu has left the anonymous list at once, but its
    // destructor runs only in the following Frame().
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(zorv.GetAnonymousMenuCount(), anonymous - 1);
    Frame();
    EXPECT_EQ(deleted, 1);

    // A menu deleted while the pane holds it: the pane forgets it.
    zorv.MarkMenuForDeletion("inner");
    // Marking by name deletes nothing yet; the frame carries it out.
    Frame();
    EXPECT_EQ(pane->GetMenu(), nullptr);
    // With the menu gone this would reach a dead object if the pane had kept its pointer.
    Run("pane:do_push()");
    EXPECT_EQ(pane->GetToolTip(), nullptr);
}

TEST_F(Pane, AMenuOwnedByAPaneGoesWithIt) {
    int deleted = 0;
    std::unique_ptr<QV::CLuaTable> table;
    {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        QV::CLuaStack stack(menus->GetLuaState());
        table = std::make_unique<QV::CLuaTable>(stack);
    }
    auto* owned = new CountedMenu(zorv, table.get(), &deleted);
    owned->SetOwnedByPane(true);
    zorv.AddAnonymousMenu(owned);
    ASSERT_TRUE(pane->SetMenu(owned));
    // Taken out by the script, as a menu would do it. The fixture's pane pointer must not be used
    // after this.
    Run("item:remove_part(pane)");
    Frame();
    EXPECT_EQ(deleted, 1);
}

TEST_F(Pane, InputIsForwardedWhileVisibleAndReportedOnlyWithParentNotify) {
    Run("pane:set_menu(inner)");
    // Parent notify has not been touched yet, so this also pins that it is on by default: the true
    // from on_input comes through.
    EXPECT_TRUE(pane->HandleInput(nullptr));
    EXPECT_EQ(Trace(), "input;");
    Run("pane:set_parent_input_notify(false)");
    EXPECT_EQ(Result("r = pane:get_parent_input_notify()"), "false");
    EXPECT_FALSE(pane->HandleInput(nullptr)) << "consumed by the menu, yet reported unhandled";
    EXPECT_EQ(Trace(), "input;input;");
    Run("pane:hide()");
    // Cleared so that the "nil" below can only mean that neither call reached the menu.
    ClearTrace();
    EXPECT_FALSE(pane->HandleInput(nullptr));
    EXPECT_FALSE(pane->HandlePointer(5, 5, nullptr));
    EXPECT_EQ(Trace(), "nil") << "a hidden pane forwards no input";
    // Id 7 does exist in inner, but on_message belongs to the menu's module; the item's own module
    // "it" is empty.
    EXPECT_EQ(Result("r = pane:send_item_message(7, 1)"), "nil") << "the item has no handler";
    // Still asked while hidden: the tool tip of the menu's focused item.
    inner->SelectItem(inner->GetItems().At(0), true);
    inner->GetItems().At(0)->SetTooltip("tip");
    ASSERT_NE(pane->GetToolTip(), nullptr);
    EXPECT_STREQ(pane->GetToolTip(), "tip");
}

TEST_F(Pane, TheMenuIsDrawnWhereThePaneIsAndNotWhenThePaneIsOffScreen) {
    Run("pane:set_menu(inner) pane:set_size(100, 100)");
    CZorvDrawTarget screen{1280, 720};
    CZorvDrawState root;
    // The pane is judged against this target: at (2000, 2000) it lies wholly outside 1280 x 720.
    root.target = &screen;
    pane->SetPosition(2000, 2000, 0, CTransitionManager::kNone);
    pane->Render(root, false);
    // Row 2 of the matrix holds the translation. It is still 0, so the menu's root was never given
    // the pane's place.
    EXPECT_FLOAT_EQ(inner->GetRoot()->GetDrawState().screenTransform.m[2][0], 0.0f) << "off screen: not drawn";

    pane->SetPosition(30, 40, 0, CTransitionManager::kNone);
    // An origin of (-5, -5) would shift the result to (25, 35) or (35, 45) if it leaked into the
    // menu's transform; the place must stay (30, 40).
    pane->SetPartOrigin(-5, -5);
    pane->Render(root, false);
    const qvM23& drawn = inner->GetRoot()->GetDrawState().screenTransform;
    EXPECT_FLOAT_EQ(drawn.m[2][0], 30.0f) << "the part origin's translation cancels";
    EXPECT_FLOAT_EQ(drawn.m[2][1], 40.0f);
}

TEST_F(Pane, TheItemCreatesEveryNewKindBelowTheGivenPart) {
    Run("g = item:create_bar()\n"
        "item:create_circle(g) item:create_poly(g) item:create_poly_shape(g) item:create_position_reporter(g)\n"
        "item:create_timer(g) item:create_countdown(g) item:create_video(g) item:create_line_edit(g)\n"
        "item:create_audio(g) item:create_zorv_animation_tweener(g) item:create_scene(g) item:create_stage(g)\n"
        "item:create_stage_lump(g)");
    CZorvMenuItemPart* root = item->GetRoot();
    ASSERT_EQ(root->GetSubPartCount(), 3u) << "the pane, the bar and the audio part (always below the root)";
    EXPECT_NE(dynamic_cast<CZorvMIPAudio*>(root->GetSubPart(2)), nullptr);
    CZorvMenuItemPart* bar = root->GetSubPart(1);
    ASSERT_NE(dynamic_cast<CZorvMIPBar*>(bar), nullptr);
    // Thirteen create calls are given g, and the audio part goes below the root instead, which
    // leaves 12.
    ASSERT_EQ(bar->GetSubPartCount(), 12u);
    EXPECT_NE(dynamic_cast<CZorvMIPCircle*>(bar->GetSubPart(0)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPPoly*>(bar->GetSubPart(1)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPPolyShape*>(bar->GetSubPart(2)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPPosition*>(bar->GetSubPart(3)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPTimer*>(bar->GetSubPart(4)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPCountdown*>(bar->GetSubPart(5)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPVideo*>(bar->GetSubPart(6)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPLineEdit*>(bar->GetSubPart(7)), nullptr);
    // Indices follow the order of creation. The audio part takes no place here, so the tweener
    // comes straight after the line edit.
    EXPECT_NE(dynamic_cast<CZorvMIPZorvAnimationTweener*>(bar->GetSubPart(8)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPScene*>(bar->GetSubPart(9)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPStage*>(bar->GetSubPart(10)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPStageLump*>(bar->GetSubPart(11)), nullptr);
    // The reporter stays when the item removes all its parts.
    Run("item:remove_all_parts()");
    EXPECT_EQ(root->GetSubPartCount(), 0u) << "the reporter hangs below the bar, which goes";
    Run("r = item:create_position_reporter() item:remove_all_parts()");
    // Hung directly below the root this time, the reporter is the one part that survives.
    EXPECT_EQ(root->GetSubPartCount(), 1u);
}

}  // namespace
}  // namespace qv_pane_test
