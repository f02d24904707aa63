// Menu items: the definition keys, the update's events and timer, hit tests through the root part's
// transform, mouse handling and its result, dragging, the two input passes, property watches, part
// events and the listing.
#include "tests/engine/ui/ui_menu_support.h"

#include <cmath>
#include <functional>

#include "engine/system/hash/qv_CRC32.h"
#include "engine/ui/parts/qv_ZorvMIPAudio.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/qv_ZorvMIPPane.h"
#include "engine/ui/parts/qv_ZorvMIPText.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/qv_ZorvControlEvent.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/qv_ZorvScriptStack.h"

namespace {

using qv_menutest::MenuTest;

// Items in these tests share one script module, whose callbacks note their name and arguments in
// the trace. A test clears the trace, does one thing and compares the text: entries end in ";",
// and an empty trace reads "nil". Comparing the whole string therefore also shows that no further
// callback ran.
class MenuItemTest : public MenuTest {
protected:
    MenuItemTest() {
        // on_mouse and on_input return the globals mouse_result and input_result. A test sets them
        // through RootRun to choose the handler's answer; until then they are nil, which stands
        // for a handler that returns nothing.
        Script("it.lua", "module('it', package.seeall)\n"
                         "function initialise(item, menu, t) note('init:' .. tostring(menu ~= nil) .. ':' .. "
                         "tostring(t ~= nil)) end\n"
                         "function on_refresh(item, menu) note('refresh') end\n"
                         "function on_size(item, menu) note('size') end\n"
                         "function on_mouse(item, menu, input, x, y) note('mouse:' .. x .. ',' .. y) "
                         "return mouse_result end\n"
                         "function on_input(item, menu, input) note('input:' .. tostring(input)) return input_result end\n"
                         "function on_event(item, menu, part, name, detail) note('event:' .. name .. ':' .. detail) end\n");
        EXPECT_EQ(zorv.LoadPackage("it"), 0);
        // The menu's own module notes with the prefix "internal:", so a trace tells events that
        // went to the menu from those that went to the item's module.
        MenuModule("m", "", "function on_item_event_internal(menu, item, name, d) note('internal:' .. name) end\n");
        menu = Menu("m");
    }
    // One item of the module "it" with the definition's keys.
    CZorvMenuItem* Make(const std::string& keys, std::string* error = nullptr) {
        // New items are appended, so the count taken before the call is the index of the new one.
        // Null means that the definition failed or added nothing. A failed definition can still
        // leave a partly set up item at the end of the list, as DefinitionKeys shows.
        const std::size_t before = menu->GetItems().Size();
        if (!AddItems(menu, "{{script = 'it'" + (keys.empty() ? "" : ", " + keys) + "}}", error)) return nullptr;
        return menu->GetItems().Size() > before ? menu->GetItems().At(before) : nullptr;
    }
    CZorvFrameInfo FrameOf(std::uint32_t ms) {
        CZorvFrameInfo frame;
        frame.elapsedMs = ms;
        return frame;
    }

    CZorvMenu* menu = nullptr;
};

TEST_F(MenuItemTest, DefinitionKeys) {
    // The full_screen case below depends on this size: 1920 x 1200 divided by 1.5 gives the 1280 x
    // 800 it expects.
    CZorvDisplayInfoService::Get()->SetVisibleSize(1920.0f, 1200.0f);
    struct Case {
        const char* keys;
        std::function<void(CZorvMenuItem&)> check;
    };
    // The cases run in order on one menu, so their items pile up in it. A check looks at its own
    // item, apart from the tool tip case, which captures the fixture to look at the menu too.
    const Case cases[] = {
        {"", [](CZorvMenuItem& i) {
             EXPECT_EQ(i.GetRoot()->GetWidth(), 0.0f);
             EXPECT_EQ(i.GetRoot()->GetHeight(), 0.0f);
         }},
        {"full_screen = true", [](CZorvMenuItem& i) {
             EXPECT_FLOAT_EQ(i.GetRoot()->GetWidth(), 1280.0f);
             EXPECT_FLOAT_EQ(i.GetRoot()->GetHeight(), 800.0f);
         }},
        {"rotation = 30", [](CZorvMenuItem& i) {
             // The rotation key is written to both skews and leaves the root's rotation at 0, so a
             // caller that reads GetRotation does not see the 30.
             EXPECT_EQ(i.GetRoot()->GetSkewX(), 30.0f);
             EXPECT_EQ(i.GetRoot()->GetSkewY(), 30.0f);
             EXPECT_EQ(i.GetRoot()->GetRotation(), 0.0f);
         }},
        {"scale = 2, scale_x = 3", [](CZorvMenuItem& i) {
             // The common scale wins over the single axis: with scale = 2 and scale_x = 3 both
             // axes end at 2.
             EXPECT_EQ(i.GetRoot()->GetScaleX(), 2.0f);
             EXPECT_EQ(i.GetRoot()->GetScaleY(), 2.0f);
         }},
        {"screen_anchor = 11, anchor = 17", [](CZorvMenuItem& i) { EXPECT_EQ(i.GetRoot()->GetAnchor(), 17u); }},
        {"is_input_listener = true", [](CZorvMenuItem& i) {
             // Listening to input takes the item out of the focus order by itself;
             // is_listener_selectable in the next case brings it back. Switching the mouse off, in
             // the case after that, leaves the focus alone.
             EXPECT_TRUE(i.IsInputListener());
             EXPECT_TRUE(i.IsNonFocus());
         }},
        {"is_input_listener = true, is_listener_selectable = true", [](CZorvMenuItem& i) { EXPECT_FALSE(i.IsNonFocus()); }},
        {"is_mouse_listener = false", [](CZorvMenuItem& i) {
             EXPECT_FALSE(i.IsMouseListener());
             EXPECT_FALSE(i.IsNonFocus());
         }},
        {"property_watch = 'a', network_property_watch = 'b'", [](CZorvMenuItem& i) {
             // An item reports a single watch. With both keys given, the network one is kept and
             // "a" is lost.
             EXPECT_EQ(i.GetWatchKind(), QV_PROPERTY_WATCH_NETWORK);
             EXPECT_EQ(i.GetWatchName(), "b");
         }},
        {"navigation = {up = 3, left = 'x'}", [](CZorvMenuItem& i) {
             // A number is kept as the target's id, while a value that is not a number gives -2.
             EXPECT_EQ(i.GetNavigation(CZorvMenuItem::kUp), 3);
             EXPECT_EQ(i.GetNavigation(CZorvMenuItem::kLeft), -2);
         }},
        {"id = 4, group = 2, tool_tip = 'tip'", [this](CZorvMenuItem& i) {
             EXPECT_EQ(i.GetId(), 4);
             EXPECT_EQ(i.GetGroup(), 2);
             EXPECT_STREQ(i.GetTooltipText(), "tip");
             // A tool tip on one item also switches tooltips on for the whole menu.
             EXPECT_TRUE(menu->AreTooltipsActive());
         }},
        {"id = 'x', group = true", [](CZorvMenuItem& i) {
             // Values that cannot be read as numbers give -1 for both keys and do not fail the
             // definition. A string of digits does convert, as the next case shows with '7'.
             EXPECT_EQ(i.GetId(), -1);
             EXPECT_EQ(i.GetGroup(), -1);
         }},
        {"id = '7'", [](CZorvMenuItem& i) { EXPECT_EQ(i.GetId(), 7); }},
    };
    for (const Case& c : cases) {
        // Clearing per case makes the comparison below exact: one initialise call for each item
        // made, with both the menu and the definition table passed to it.
        ClearTrace();
        CZorvMenuItem* item = Make(c.keys);
        ASSERT_NE(item, nullptr) << c.keys;
        c.check(*item);
        EXPECT_EQ(Trace(), "init:true:true;") << c.keys;
    }
    // The service is reached through a static Get() and does not belong to the fixture, so
    // autoscale is switched back on once the item has been made.
    CZorvDisplayInfoService::Get()->SetAutoscale(false);
    CZorvMenuItem* unscaled = Make("full_screen = true");
    EXPECT_FALSE(unscaled->GetRoot()->GetAutoScale());
    CZorvDisplayInfoService::Get()->SetAutoscale(true);

    std::string error;
    EXPECT_EQ(Make("w = 5, item_anchor_id = 'x'", &error), nullptr);
    EXPECT_NE(error.find("parameter mismatch"), std::string::npos) << error;
    // Make answered null, so the item is fetched from the end of the menu's list: the error
    // stopped the reading of keys but did not take the item out again.
    CZorvMenuItem* partial = menu->GetItems().At(menu->GetItems().Size() - 1);
    EXPECT_EQ(partial->GetRoot()->GetWidth(), 5.0f) << "the keys read before the bad one stay applied";
}

TEST_F(MenuItemTest, UpdatesRaiseOneRefreshSizeWhileSizingAndCountTime) {
    CZorvMenuItem* item = Make("w = 10, h = 10");
    ClearTrace();
    // Requests set a pending state and do not queue up. The first update raises the one refresh
    // and clears it, so the second update raises nothing, while the timer adds up both frames: 16
    // + 16 = 32.
    item->RequestRefresh();
    item->RequestRefresh();
    item->Update(FrameOf(16));
    item->Update(FrameOf(16));
    EXPECT_EQ(Trace(), "refresh;");
    EXPECT_EQ(item->GetTimer(), 32u);

    ClearTrace();
    item->GetRoot()->SetWidth(100.0f, 500, 1);
    for (int i = 0; i < 4; ++i) item->Update(FrameOf(200));
    // Every update while it runs (200, 400, and 600 ms, where it ends), none afterwards; the root's own
    // resize goes to the menu meanwhile.
    std::string sizes = ";" + Trace();
    // The ";" put in front lets the first entry match like the others, and the delimiters keep
    // "internal:resize;" from counting as a size. Each search starts one character on, so the ";"
    // that closes one match can open the next: ";size;size;" counts as 2.
    std::size_t count = 0;
    for (std::size_t at = sizes.find(";size;"); at != std::string::npos; at = sizes.find(";size;", at + 1)) ++count;
    EXPECT_EQ(count, 3u) << Trace();
}

TEST_F(MenuItemTest, NativeSizeFormsRaiseSizeOnlyOnAChange) {
    CZorvMenuItem* item = Make("w = 10, h = 10");
    ClearTrace();
    // The return value says whether anything changed. Setting the width it already has answers
    // false and raises nothing, while SetSize changes both sides and raises a single event at
    // once, without an update.
    EXPECT_FALSE(item->SetWidth(10.0f));
    EXPECT_EQ(Trace(), "nil");
    EXPECT_TRUE(item->SetSize(20.0f, 30.0f));
    EXPECT_EQ(Trace(), "size;");
    item->GetRoot()->LockSize(true);
    EXPECT_FALSE(item->SetHeight(50.0f)) << "a locked size refuses";
    // The trace was not cleared after SetSize, so this is still that call's entry: the refused
    // height added none.
    EXPECT_EQ(Trace(), "size;");
    EXPECT_EQ(item->GetRoot()->GetHeight(), 30.0f);
}

// Game code's moves and create operations do what the script methods of the same meaning do.
TEST_F(MenuItemTest, NativeMovesAndCreateOperations) {
    CZorvMenuItem* item = Make("x = 10, y = 20");
    // Moves are relative: 10 + 5 = 15, reached at once because no time is given. The 1000 ms on
    // MoveY start a transition, which is what IsMoving reports.
    item->MoveX(5.0f);
    item->MoveY(-4.0f, 1000, CTransitionManager::kLinear);
    EXPECT_FLOAT_EQ(item->GetRoot()->GetX(), 15.0f);
    EXPECT_TRUE(item->IsMoving());
    item->GetRoot()->LockPosition(true);
    item->MoveX(100.0f);
    EXPECT_FLOAT_EQ(item->GetRoot()->GetX(), 15.0f) << "a locked position refuses";

    // A part made without a parent hangs below the root, one made with a parent below that part,
    // in the order of creation. So text and pane are sub-parts 0 and 1 of the graphic, and audio
    // follows the graphic as sub-part 1 of the root.
    CZorvMIPGraphic* graphic = item->CreatePart<CZorvMIPGraphic>();
    CZorvMIPText* text = item->CreatePart<CZorvMIPText>(graphic);
    CZorvMIPPane* pane = item->CreatePane(graphic);
    CZorvMIPAudio* audio = item->CreateAudio();
    EXPECT_EQ(item->GetRoot()->GetSubPart(0), graphic);
    EXPECT_EQ(graphic->GetSubPart(0), text);
    EXPECT_EQ(graphic->GetSubPart(1), pane);
    EXPECT_EQ(item->GetRoot()->GetSubPart(1), audio) << "audio parts hang below the root part";
    PartDescription d;
    pane->GetDescription(d);
    EXPECT_EQ(d.kind, "Part Pane");
}

TEST_F(MenuItemTest, HitTestsGoThroughTheRootTransform) {
    struct Case {
        const char* keys;
        float x, y;
        bool hit;
    };
    // The first rectangle spans 10 to 30 across and 10 to 20 down, and (30, 20) is its far corner,
    // so the edges count as inside. With scale_x = -1 the width of 20 reaches from 0 to the left,
    // so -10 hits and 10 misses.
    const Case cases[] = {
        {"x = 10, y = 10, w = 20, h = 10", 30.0f, 20.0f, true},  // the right and bottom edges
        {"x = 10, y = 10, w = 20, h = 10", 30.5f, 20.0f, false},
        {"x = 10, y = 10, w = 20, h = 10", 9.5f, 15.0f, false},
        {"x = 0, y = 0, w = 20, h = 20, scale_x = -1, scale_y = 1", -10.0f, 10.0f, true},  // mirrored
        {"x = 0, y = 0, w = 20, h = 20, scale_x = -1, scale_y = 1", 10.0f, 10.0f, false},
    };
    for (const Case& c : cases) {
        CZorvMenuItem* item = Make(c.keys);
        // The hit test works with the transform that drawing stores in the root part, so the item
        // has to be drawn after it is placed and before it is tested.
        item->Draw(DrawState());
        EXPECT_EQ(item->HitTest(c.x, c.y), c.hit) << c.keys << " at " << c.x << "," << c.y;
    }
    // Turned by 45 degrees: the point is taken back through the inverse.
    CZorvMenuItem* turned = Make("w = 20, h = 20");
    turned->GetRoot()->SetRotation(45.0f, 0, 0, 0);
    turned->Draw(DrawState());
    // Screen points are made from local ones with the matrix of the draw itself, so the test
    // assumes nothing about which way the item turns. Row 2 holds the translation. Local (10, 2)
    // lies inside the 20 x 20 item and local (-10, 0) lies left of it.
    const qvM23& m = turned->GetRoot()->GetDrawState().screenTransform;
    const float lx = 10.0f;
    const float ly = 2.0f;
    EXPECT_TRUE(turned->HitTest(lx * m.m[0][0] + ly * m.m[1][0] + m.m[2][0], lx * m.m[0][1] + ly * m.m[1][1] + m.m[2][1]));
    EXPECT_FALSE(turned->HitTest(-lx * m.m[0][0] + m.m[2][0], -lx * m.m[0][1] + m.m[2][1]));
}

TEST_F(MenuItemTest, TheMouseHandlerDecidesWhetherTheMouseIsTaken) {
    CZorvMenuItem* item = Make("x = 10, y = 0, w = 50, h = 50");
    // The draw gives the item its transform, through which the mouse point is taken into the
    // item's frame: 15 - 10 = 5 across, 5 - 0 = 5 down.
    item->Draw(DrawState());
    ClearTrace();
    EXPECT_FALSE(item->HandleMouse(15.0f, 5.0f, nullptr)) << "a handler that returns nothing";
    EXPECT_EQ(Trace(), "mouse:5,5;") << "the point in the item's own frame";
    RootRun("mouse_result = true");
    EXPECT_TRUE(item->HandleMouse(15.0f, 5.0f, nullptr));
    RootRun("mouse_result = 1");
    // Remembering the length limits the search to what this one call prints. The wrong result type
    // is reported as text, and the call still returns normally with false.
    const std::size_t before = Printed().size();
    EXPECT_FALSE(item->HandleMouse(15.0f, 5.0f, nullptr)) << "not a boolean: not taken";
    EXPECT_NE(Printed().substr(before).find("parameter mismatch"), std::string::npos) << Printed().substr(before);
    menu->DisableItem(item);
    ClearTrace();
    EXPECT_FALSE(item->HandleMouse(15.0f, 5.0f, nullptr));
    EXPECT_EQ(Trace(), "nil") << "a disabled item raises nothing";
}

TEST_F(MenuItemTest, DragPutsTheOriginUnderThePointAndStopsARunningMove) {
    CZorvMenuItem* item = Make("x = 10, y = 10, w = 20, h = 20, ox = 5, oy = 5");
    // A move towards 500 is running when the drag begins. Were it still active, the update by 100
    // ms would pull x away from 40.
    item->GetRoot()->SetPositionX(500.0f, 1000, 1);
    item->Draw(DrawState());
    // The dragged point becomes the item's position as it is: x is 40 and not 35, because the
    // origin of (5, 5) is the spot that lies under the point.
    item->DragTo(40.0f, 30.0f);
    EXPECT_FALSE(item->IsMoving()) << "the running move no longer pulls";
    item->Update(FrameOf(100));
    EXPECT_FLOAT_EQ(item->GetRoot()->GetX(), 40.0f);
    EXPECT_FLOAT_EQ(item->GetRoot()->GetY(), 30.0f);
    item->GetRoot()->LockPosition(true);
    item->Draw(DrawState());
    item->DragTo(90.0f, 90.0f);
    EXPECT_FLOAT_EQ(item->GetRoot()->GetX(), 40.0f) << "a position-locked item stays";
}

TEST_F(MenuItemTest, InputPassesSkipWhatTheyMustAndTakeTheHandlersWord) {
    CZorvMenuItem* listener = Make("is_input_listener = true");
    CZorvMenuItem* plain = Make("");
    // The handler now claims any input it gets, so a false below means that the pass skipped the
    // item before calling it.
    RootRun("input_result = true");
    ClearTrace();
    EXPECT_TRUE(listener->HandleListenerInput(nullptr));
    EXPECT_EQ(Trace(), "input:nil;") << "a null input is pushed as nil";
    EXPECT_FALSE(plain->HandleListenerInput(nullptr)) << "only listeners hear the listener pass";
    EXPECT_FALSE(listener->HandleFocusInput(nullptr)) << "the focus pass skips listeners";
    EXPECT_TRUE(plain->HandleFocusInput(nullptr));
    plain->Disable();
    EXPECT_FALSE(plain->HandleFocusInput(nullptr));
}

TEST_F(MenuItemTest, PropertyWatchesMatchTheirKindAndKey) {
    CZorvMenuItem* item = Make("");
    CZorvProperties wide;
    CZorvProperties network;
    network.SetKind(QV_PROPERTY_WATCH_NETWORK);
    // Properties are keyed by the CRC32 of their name, and the watch names in the table have to
    // lead to the same key to match.
    const CZorvPropertyIndex score = qv_CRC32(0, "score", 5);
    struct Case {
        const char* watch;
        std::int32_t kind;
        CZorvProperties* changed;
        bool refresh;
    };
    const Case cases[] = {
        {"score", QV_PROPERTY_WATCH_NORMAL, &wide, true},
        {"score", QV_PROPERTY_WATCH_NORMAL, &network, false},
        {"other", QV_PROPERTY_WATCH_NORMAL, &wide, false},
        {"*", QV_PROPERTY_WATCH_NORMAL, &wide, true},
    };
    for (const Case& c : cases) {
        // One item serves all rows, so the watch is replaced and a pending refresh cleared before
        // the change is made; otherwise a refresh from the row before could pass for this one's.
        item->SetPropertyWatch(c.watch, c.kind);
        item->Update(FrameOf(0));  // clears a pending refresh
        c.changed->getProperty(score)->setS32(1);
        c.changed->latchChanged();
        // This row also changes the property keyed by the hash of "*" itself, so the watch has a
        // change under its own key to match.
        if (std::string(c.watch) == "*") c.changed->getProperty(qv_CRC32(0, "*", 1))->setS32(1), c.changed->latchChanged();
        // The notice carries the kind of the changed set, and kind and key must both fit: in the
        // second row "score" has changed, but in the network set, so the normal watch stays quiet.
        CZorvControlEvent notice{c.changed->GetKind(), c.changed};
        item->OnPropertiesChanged(notice);
        EXPECT_EQ(item->IsRefreshPending(), c.refresh) << c.watch;
        // The set is used again by later rows, so its reported changes are cleared here and do not
        // count for the next watch.
        c.changed->clearNotified();
    }
    item->SetPropertyWatch("", QV_PROPERTY_WATCH_NORMAL);
    EXPECT_EQ(item->GetWatchKind(), QV_PROPERTY_WATCH_NONE);
}

// A sub-part whose next update reports a resize.
class ResizingPart : public CZorvMenuItemPart {};

TEST_F(MenuItemTest, PartEventsReachTheItemModuleAndTheRootsResizeTheMenu) {
    CZorvMenuItem* item = Make("w = 10, h = 10");
    auto* part = new ResizingPart;
    item->AddPart(nullptr, part);
    // The width is set before the trace is cleared, so the event found below was raised by the
    // update. A sub-part's resize goes to the item module's on_event.
    part->SetWidth(40.0f, 0, 0);
    ClearTrace();
    item->Update(FrameOf(16));
    EXPECT_NE(Trace().find("event:resize:"), std::string::npos) << Trace();
    ClearTrace();
    // The root's own resize takes another way: it reaches the menu module's
    // on_item_event_internal.
    item->GetRoot()->SetWidth(30.0f, 0, 0);
    item->Update(FrameOf(16));
    EXPECT_NE(Trace().find("internal:resize"), std::string::npos) << Trace();
    // A bare item raises nothing and dispatches nothing.
    CZorvMenuItem bare;
    bare.RaiseEvent(CZorvMenuItem::kEventSelect);
    bare.Update(FrameOf(16));
    EXPECT_EQ(bare.GetTimer(), 16u);
}

TEST_F(MenuItemTest, TheLayoutEditModeLabelsItemsWithTheirPosition) {
    // Each coordinate takes three places, so 10 gets a leading space and 205 fills its field.
    CZorvMenuItem* item = Make("x = 10, y = 205, w = 30, h = 10");
    EXPECT_EQ(item->FormatEditPosition(), " 10,205");
    zorv.EnableEditMode();
    item->SetBoundingColour(0xFFFF0000u);
    const CZorvDrawTarget target{1280, 720};
    CZorvDrawState state = DrawState();
    // The state refers to the target by pointer, so the target is a local that lives until after
    // the draw. Nothing is compared afterwards; the draw just has to run through.
    state.target = &target;
    item->Draw(state);  // the outline and the label go to the 2D queue
    zorv.DisableEditMode();
}

TEST_F(MenuItemTest, TheListingPrintsItsLinesAndTheLegend) {
    CZorvMenuItem* item = Make("x = 3, y = 4, w = 10, h = 10");
    auto* part = new CZorvMenuItemPart;
    item->AddPart(nullptr, part);
    const std::size_t before = Printed().size();
    {
        // The dump takes a script stack of the menus context. The inner block ends that scope
        // before the printed text is read.
        QV::CLua* menus = zorv.GetMenuScriptContext();
        CZorvScriptStack scope(*menus);
        item->Dump(scope.Get());
    }
    const std::string printed = Printed().substr(before);
    // The fragments are searched for one by one from the start of the output, so their order is
    // not checked.
    for (const char* line : {"Item : ", "  type : ", "it", "  origin   : ", "  position : ", "Blendmode :", "IDX:",
                             "ID:", "RECT:", "Item Flags : \n", " v - visible\n"}) {
        EXPECT_NE(printed.find(line), std::string::npos) << line << " in " << printed;
    }
}

}  // namespace
