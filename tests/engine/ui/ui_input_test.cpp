// The menus' input object and the menu system's input pass: button edges, idle ticks, the parked and touch
// pointers, control questions, the system cursor, the pointer item, source detection and routing.
#include "ui_menu_support.h"

#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_Mouse.h"
#include "engine/input/qv_TouchPoints.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/qv_ZorvMIPPane.h"
#include "engine/ui/qv_ZorvInput.h"
#include "engine/ui/qv_ZorvScriptStack.h"
#include "platform/win32/qvWin_Cursor.h"

namespace {

using qv_menutest::MenuTest;

class MenuInput : public MenuTest {
protected:
    MenuInput() {
        qv_Time_ResetClocks();  // still updates add 30 ms each
        qv_Control_ResetState();
        qv_Input_ResetState();
        qv_Input_EnableSystemCursor();
        qv_Input_Init();
        qv_TouchPoints_Clear();
    }
    ~MenuInput() override {
        qv_TouchInputEnabled = false;
        qv_TouchPoints_Clear();
        qv_Input_ResetState();
        qv_Control_ResetState();
    }
    CZorvInput& Input() { return *zorv.GetInput(); }
    // One update of the input object alone, on a stack of the menus context.
    void Step() {
        CZorvScriptStack stack(*zorv.GetMenuScriptContext());
        Input().Update(stack.Get(), zorv.MakeFrameInfo());
    }
    static void Key(int code, bool down) {
        QV::KeyRecord& key = qv_Input_GetKeyboardRecord()->keyRecords[code];
        if (down) key.keyFlags |= kQvKeyDown;
        else key.keyFlags &= ~kQvKeyDown;
    }
    // A pointer item of a module that notes its source changes; touch mode ends.
    void MakePointer() {
        Script("pointer.lua", "module('pointer', package.seeall)\n"
                              "function on_controller_change(item, menu, old, new) note(old .. '>' .. new) end\n"
                              "function on_update(item, menu) updates = (updates or 0) + 1 end\n");
        // The game's scripts load an item module before they make an item of it.
        Run("require('pointer'); ui:create_pointer('pointer')");
        ASSERT_NE(Input().GetPointerItem(), nullptr);
    }
};

struct Edges {
    bool click, down, release, up;
};

TEST(PointerState, LeftButtonEdgesAndIdleTicks) {
    qv_Time_ResetClocks();
    CZorvPointerState state;
    // Held over three updates: click only in the first; letting go: one release.
    const bool left[] = {true, true, true, false, false};
    const Edges expected[] = {{true, true, false, false}, {false, true, false, false}, {false, true, false, false},
                              {false, false, true, true}, {false, false, false, true}};
    for (int i = 0; i < 5; ++i) {
        state.Update(10, 10, left[i]);
        SCOPED_TRACE(i);
        EXPECT_EQ(state.LeftClick(), expected[i].click);
        EXPECT_EQ(state.leftDown, expected[i].down);
        EXPECT_EQ(state.LeftRelease(), expected[i].release);
        EXPECT_EQ(!state.leftDown, expected[i].up);
    }

    // Still updates add the 30 ms frame step: the tick comes in the update that passes 100 ms, then counting
    // starts again; a move never ticks and does not reset the count.
    CZorvPointerState still;
    EXPECT_TRUE(still.Update(5, 5, false));  // the first update moves it from (0, 0)
    EXPECT_FALSE(still.idleTick);
    const bool ticks[] = {false, false, false, true, false};
    for (bool tick : ticks) {
        EXPECT_FALSE(still.Update(5, 5, false));
        EXPECT_EQ(still.idleTick, tick);
    }
    EXPECT_EQ(still.idleTime, 30);
    EXPECT_TRUE(still.Update(6, 5, false));
    EXPECT_FALSE(still.idleTick);
    EXPECT_EQ(still.idleTime, 30);
    still.forceRefresh = true;
    EXPECT_TRUE(still.Update(6, 5, false));
    EXPECT_FALSE(still.forceRefresh);

    // The status line: moved, then click and release of each button, then the wheel.
    CZorvPointerState moved;
    moved.Update(3, 4, false);
    EXPECT_EQ(moved.FormatStatus(), "CZorvInput Mouse Status 100000000");
}

TEST_F(MenuInput, TheParkedPointerAndTouchPointers) {
    // Touch mode, no touches: parked far off screen, no edges, and the script sees the same place.
    Step();
    CZorvPointerState* pointer = Input().GetActivePointer();
    ASSERT_EQ(pointer, &Input().GetMousePointer());
    EXPECT_EQ(pointer->x, kQvZorvParkedPointer);
    EXPECT_FALSE(pointer->HasActivity());
    Run("px, py = input:get_pointer_coords()");
    EXPECT_EQ(Value("px"), "1000000");
    EXPECT_EQ(Value("py"), "1000000");

    // Two touches: the first drives the pointer. When it lifts while the second stays, there is no
    // primary until every touch has lifted and a new one begins.
    qvTouchPoint* first = qv_TouchPoints_Insert(1);
    first->x = 100.7f;
    first->y = 50.0f;
    Step();
    ASSERT_NE(Input().GetTouchPointers().GetPrimary(), nullptr);
    EXPECT_EQ(Input().GetActivePointer()->x, 100.0f);  // truncated
    EXPECT_TRUE(Input().IsMouseClick());
    qv_TouchPoints_Insert(2)->x = 300.0f;
    Step();
    qv_TouchPoints_Remove(1);
    Step();
    // The lifted touch gives its one release frame, then it is dropped and the pointer parks although the
    // second touch is still down.
    EXPECT_TRUE(Input().IsMouseRelease());
    Step();
    EXPECT_EQ(Input().GetActivePointer(), &Input().GetMousePointer());
    EXPECT_EQ(Input().GetTouchPointers().GetStates().count(1), 0u);
    EXPECT_EQ(Input().GetTouchPointers().GetPrimary(), nullptr);
    qv_TouchPoints_Remove(2);
    Step();
    Step();
    qv_TouchPoints_Insert(3)->x = 20.0f;
    Step();
    ASSERT_NE(Input().GetTouchPointers().GetPrimary(), nullptr);
    EXPECT_EQ(Input().GetActivePointer()->x, 20.0f);
}

TEST_F(MenuInput, ControlQuestionsAndInjectedActions) {
    static const char* const kNames[] = {"ACCEPT", "BACK"};
    ASSERT_EQ(qv_Control_SetActions(kNames, 2), kQvControlLoaded);
    Run("a = input:control_triggered(0); b = input:control_pressed(1, true)");
    EXPECT_EQ(Value("a"), "false");
    EXPECT_EQ(Value("b"), "false");
    // An injected action counts as triggered, held and repeating, on any selection.
    qv_Control_SetActionTrigger(1, true);
    Input().AddActiveController(2);
    Input().AddActiveController(5);
    Run("a = input:control_triggered(1); b = input:control_repeating(1, true); c = input:control_triggered(0)");
    EXPECT_EQ(Value("a"), "true");
    EXPECT_EQ(Value("b"), "true");
    EXPECT_EQ(Value("c"), "false");
    EXPECT_TRUE(Input().IsControlPressed(1));
    // A missing action argument is the stack's parameter error.
    Run("ok = pcall(function() return input:control_value() end)");
    EXPECT_EQ(Value("ok"), "false");
    Run("v = input:control_value(0, true)");
    EXPECT_EQ(Value("v"), "0");
    // The rumble switch starts on; turning it off is seen by the question.
    Run("r1 = input:is_rumble_enabled(); input:rumble_enable(false); r2 = input:is_rumble_enabled()");
    EXPECT_EQ(Value("r1"), "true");
    EXPECT_EQ(Value("r2"), "false");
    Run("input:rumble_enable(true)");
}

TEST_F(MenuInput, TheMouseDrivesThePointerItemAndTheWheelIsSeenWhileItsKeyIsDown) {
    MakePointer();
    EXPECT_FALSE(Input().IsTouchMode());
    Run("p = ui:get_pointer()");
    EXPECT_NE(Value("p"), "nil");
    qv_Mouse_SetPosition(200, 120, 0);
    Step();
    CZorvMIPBase* root = Input().GetPointerItem()->GetRoot();
    EXPECT_EQ(root->GetX(), 200.0f);
    EXPECT_EQ(root->GetY(), 120.0f);
    EXPECT_EQ(Value("pointer.updates"), "1");
    Run("px, py = input:get_pointer_coords()");
    EXPECT_EQ(Value("px"), "200");

    const bool wheel[] = {true, false, true};
    for (bool down : wheel) {
        Key(kQvKeyWheelUp, down);
        Step();
        EXPECT_EQ(Input().IsMouseWheelUp(), down);
    }
    // A position-locked pointer stays where it is while the mouse moves.
    root->LockPosition(true);
    qv_Mouse_SetPosition(400, 300, 0);
    Step();
    EXPECT_EQ(root->GetX(), 200.0f);
    EXPECT_TRUE(Input().IsMouseMoved());
}

TEST_F(MenuInput, AKilledSystemPointerGivesWayToThePointerItem) {
    MakePointer();
    Run("ui:kill_os_pointer()");
    EXPECT_TRUE(Input().IsOSPointerKilled());
    // The next update hides the system cursor while the pointer is over the window.
    Step();
    EXPECT_NE(qvWin_GetCursorShape(), QVWIN_IDC_ARROW);
    // Leaving the window shows the arrow; coming back hides it, and the item jumps to the pointer.
    qv_Window_GetHooks().cursorHandler(false);
    EXPECT_EQ(qvWin_GetCursorShape(), QVWIN_IDC_ARROW);
    EXPECT_FALSE(Input().IsPointerOverClient());
    qv_Window_GetHooks().cursorHandler(true);
    EXPECT_NE(qvWin_GetCursorShape(), QVWIN_IDC_ARROW);
    Step();
    EXPECT_TRUE(Input().IsMouseMoved());  // forced: the position did not change
    // Gone with the menu system: the window no longer reaches it.
    zorv.Shutdown();
    EXPECT_EQ(qv_Window_GetHooks().cursorHandler, nullptr);
}

TEST_F(MenuInput, ThePassDetectsTheSourceAndAnnouncesEachChangeOnce) {
    MakePointer();
    // No pointer activity, no device activity: the source stays unknown.
    EXPECT_FALSE(zorv.Update());
    EXPECT_EQ(zorv.GetInputSourceType(), 0);
    // A click: the mouse, announced to the pointer item once.
    Key(kQvKeyMousePrimary, true);
    zorv.Update();
    EXPECT_EQ(zorv.GetInputSourceType(), kQvZorvInputSourceMouse);
    EXPECT_TRUE(Input().GetActivePointer()->dragging);  // a button went down this frame
    EXPECT_EQ(Trace(), "unknown>mouse;");
    zorv.Update();
    EXPECT_EQ(Trace(), "unknown>mouse;");
    Key(kQvKeyMousePrimary, false);
    zorv.Update();
    zorv.Update();
    EXPECT_FALSE(Input().GetActivePointer()->dragging);  // no button held
    // The touch flag makes it touch.
    qv_TouchInputEnabled = true;
    zorv.Update();
    EXPECT_EQ(zorv.GetInputSourceType(), kQvZorvInputSourceTouch);
    EXPECT_EQ(Trace(), "unknown>mouse;mouse>touch;");
}

TEST_F(MenuInput, DisabledInputAndPointerRefreshes) {
    MakePointer();
    zorv.SetInputSourceType(kQvZorvInputSourceMouse);
    const int moves = qvWin_GetZeroMouseMoveCount();
    // Disabled: nothing is detected or routed, and the refresh request waits.
    zorv.EnableInput(false);
    Run("ui:refresh_mouse()");
    Key(kQvKeyMousePrimary, true);
    EXPECT_FALSE(zorv.Update());
    EXPECT_EQ(Value("pointer.updates"), "nil");
    EXPECT_TRUE(zorv.IsPointerRefreshRequested());
    // Enabled: the mouse source's refresh forces movement and gives the system one zero move.
    zorv.EnableInput(true);
    Key(kQvKeyMousePrimary, false);
    zorv.Update();
    EXPECT_FALSE(zorv.IsPointerRefreshRequested());
    EXPECT_EQ(qvWin_GetZeroMouseMoveCount(), moves + 1);
    EXPECT_TRUE(Input().IsMouseMoved());
    // A pointer screen at or beyond the screen count keeps the input object from updating.
    zorv.SetPointerScreen(1);
    zorv.Update();
    EXPECT_EQ(Value("pointer.updates"), "1");
}

TEST_F(MenuInput, EditModeDragsTheItemUnderThePointerUnlessItsPositionIsLocked) {
    Script("btn.lua", "module('btn', package.seeall)\n");
    MenuModule("drag");
    CZorvMenu* menu = Menu("drag");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(AddItems(menu, "{{script = 'btn', x = 100, y = 100, w = 50, h = 50}}"));
    zorv.PushMenu("drag");
    qv_Display_SetBackBufferSize(1280, 720);  // the layout maps authored pixels one to one
    Frame();
    zorv.Draw();  // the items' screen transforms, which the hit test reads
    MakePointer();
    CZorvMenuItem* item = menu->GetItems().InUse().front();
    zorv.EnableEditMode();
    qv_Mouse_SetPosition(110, 110, 0);
    EXPECT_TRUE(zorv.Update());
    Key(kQvKeyMousePrimary, true);
    EXPECT_TRUE(zorv.Update());
    EXPECT_TRUE(item->GetRoot()->IsDebug());  // highlighted
    qv_Mouse_SetPosition(130, 105, 0);
    EXPECT_TRUE(zorv.Update());
    EXPECT_EQ(item->GetRoot()->GetX(), 120.0f);
    EXPECT_EQ(item->GetRoot()->GetY(), 95.0f);
    // Locked: highlighted, not moved.
    item->GetRoot()->LockPosition(true);
    qv_Mouse_SetPosition(150, 105, 0);
    zorv.Update();
    EXPECT_EQ(item->GetRoot()->GetX(), 120.0f);
    EXPECT_TRUE(item->GetRoot()->IsDebug());
    zorv.DisableEditMode();
    qv_Display_SetBackBufferSize(0, 0);
}

}  // namespace

// ---- The menus' pointer ------------------------------------------------------------------------------------

namespace {

class MenuPointer : public MenuInput {
protected:
    // Items note their mouse events as "<tag>:<event>"; the menu notes "over:<tag or nil>" and its mouse
    // event's local point.
    void ItemModule() {
        Script("it.lua", "module('it', package.seeall)\n"
                         "names = {[1] = 'a', [2] = 'b', [3] = 't', [4] = 'back', [5] = 'front'}\n"
                         "local function tag(item) return names[item:get_item_id()] end\n"
                         "function on_button_down(item) note(tag(item) .. ':down') end\n"
                         "function on_button_up(item) note(tag(item) .. ':up') end\n"
                         "function on_mouse_over(item, menu, inside, held) note(tag(item) .. ':over:' .. tostring(inside)) end\n"
                         "function on_drag(item) note(tag(item) .. ':drag') end\n"
                         "function on_drop(item) note(tag(item) .. ':drop') end\n"
                         "function on_drag_abort(item) note(tag(item) .. ':abort') end\n"
                         "function on_deselect(item) note(tag(item) .. ':deselect') end\n");
    }
    CZorvMenu* MakeMenu(const std::string& definition, const std::string& items) {
        ItemModule();
        MenuModule("pm", definition,
                   "function on_mouse_over_item(menu, item) note('over:' .. (item and it.names[item:get_item_id()] or 'nil')) end\n"
                   "function on_mouse(menu, input, x, y) note(string.format('mouse:%d,%d', x, y)) end\n");
        CZorvMenu* menu = Menu("pm");
        EXPECT_NE(menu, nullptr);
        if (!menu) return nullptr;
        Run("require('it')");
        EXPECT_TRUE(AddItems(menu, items));
        zorv.PushMenu("pm");
        qv_Display_SetBackBufferSize(1280, 720);
        Frame();
        zorv.Draw();
        MakePointer();
        zorv.SetInputSourceType(kQvZorvInputSourceMouse);
        ClearTrace();
        return menu;
    }
    ~MenuPointer() override { qv_Display_SetBackBufferSize(0, 0); }
    void MoveTo(int x, int y) {
        qv_Mouse_SetPosition(x, y, 0);
        zorv.Update();
    }
};

bool HasItemTag(CZorvMenuItem* item, const char* tag) {
    static const char* const kNames[] = {"", "a", "b", "t", "back", "front"};
    return item && item->GetId() >= 1 && item->GetId() <= 5 && std::string(kNames[item->GetId()]) == tag;
}

TEST_F(MenuPointer, HoverClickLatchAndRelease) {
    CZorvMenu* menu = MakeMenu("", "{{script = 'it', id = 1, is_selectable = true, x = 100, y = 100, w = 50, h = 50},"
                                   " {script = 'it', id = 2, is_selectable = true, x = 300, y = 100, w = 50, h = 50}}");
    ASSERT_NE(menu, nullptr);
    MoveTo(110, 110);
    EXPECT_TRUE(HasItemTag(menu->GetHoverItem(), "a"));
    // The hovered item hears the mouse first, then the menu's own mouse event has the point.
    EXPECT_EQ(Trace(), "a:over:true;over:a;mouse:110,110;");
    ClearTrace();
    Key(kQvKeyMousePrimary, true);
    zorv.Update();
    EXPECT_EQ(Trace(), "a:down;a:over:true;mouse:110,110;");
    EXPECT_TRUE(menu->IsLatched());
    // Latched: the hover stays while the held pointer leaves the item, which hears that it is left.
    ClearTrace();
    MoveTo(200, 110);
    EXPECT_TRUE(HasItemTag(menu->GetHoverItem(), "a"));
    EXPECT_EQ(Trace(), "a:over:false;mouse:200,110;");
    // Released over nothing: the hover goes back to the drag host (none) and the latch ends.
    ClearTrace();
    Key(kQvKeyMousePrimary, false);
    zorv.Update();
    EXPECT_EQ(Trace(), "over:nil;");
    EXPECT_FALSE(menu->IsLatched());
    // Released over the item: it hears the button going up.
    MoveTo(120, 120);
    Key(kQvKeyMousePrimary, true);
    zorv.Update();
    ClearTrace();
    Key(kQvKeyMousePrimary, false);
    zorv.Update();
    EXPECT_EQ(Trace().find("a:up;"), 0u) << Trace();
}

TEST_F(MenuPointer, LiftingTheFingerLetsGoOfThePointerAndHoverItemsInOnePass) {
    CZorvMenu* menu = MakeMenu("", "{{script = 'it', id = 1, is_selectable = true, x = 100, y = 100, w = 50, h = 50}}");
    ASSERT_NE(menu, nullptr);
    qv_TouchInputEnabled = true;
    qvTouchPoint* finger = qv_TouchPoints_Insert(7);
    finger->x = 110.0f;
    finger->y = 110.0f;
    zorv.Update();
    EXPECT_EQ(zorv.GetInputSourceType(), kQvZorvInputSourceTouch);
    EXPECT_TRUE(HasItemTag(menu->GetHoverItem(), "a"));
    qv_TouchPoints_Remove(7);
    ClearTrace();
    zorv.Update();
    EXPECT_EQ(menu->GetHoverItem(), nullptr);
    EXPECT_EQ(menu->GetPointerItem(), nullptr);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("a:over:false;"), std::string::npos) << trace;
    EXPECT_NE(trace.find("over:nil;"), std::string::npos) << trace;
}

TEST_F(MenuPointer, AMousePassiveHoverLetsTheItemBehindItTakeTheHover) {
    CZorvMenu* menu = MakeMenu("", "{{script = 'it', id = 4, is_selectable = true, x = 100, y = 100, w = 50, h = 50},"
                                   " {script = 'it', id = 5, is_selectable = true, is_mouse_passive = true,"
                                   " x = 100, y = 100, w = 50, h = 50}}");
    ASSERT_NE(menu, nullptr);
    MoveTo(110, 110);
    EXPECT_TRUE(HasItemTag(menu->GetHoverItem(), "front"));
    MoveTo(111, 110);
    EXPECT_TRUE(HasItemTag(menu->GetHoverItem(), "back"));
}

// An item that kept the hover while it could no longer take it hosts the pointer: it goes on hearing the
// mouse in every pass after another item has the hover (a host makes every pass search, as a drag does).
TEST_F(MenuPointer, TheItemHostingThePointerHearsItWhileAnotherHasTheHover) {
    Script("host.lua", "module('host', package.seeall)\n"
                       "function on_mouse(item, input, x, y) note('host:mouse') end\n");
    Run("require('host')");
    CZorvMenu* menu = MakeMenu("", "{{script = 'host', id = 1, is_selectable = true, x = 100, y = 100, w = 50, h = 50},"
                                   " {script = 'it', id = 2, is_selectable = true, x = 300, y = 100, w = 50, h = 50}}");
    ASSERT_NE(menu, nullptr);
    MoveTo(110, 110);
    CZorvMenuItem* host = menu->GetHoverItem();
    ASSERT_TRUE(HasItemTag(host, "a"));
    host->SetSelectable(false);
    MoveTo(111, 110);
    EXPECT_EQ(menu->GetDragHostItem(), host);
    // The search finds the other item, and the host hears the pointer that left it.
    ClearTrace();
    MoveTo(310, 110);
    EXPECT_TRUE(HasItemTag(menu->GetHoverItem(), "b"));
    EXPECT_NE(Trace().find("host:mouse;"), std::string::npos) << Trace();
    // The next pass over the same item: the host still hears it.
    ClearTrace();
    MoveTo(311, 110);
    EXPECT_TRUE(HasItemTag(menu->GetHoverItem(), "b"));
    EXPECT_NE(Trace().find("host:mouse;"), std::string::npos) << Trace();
}

TEST_F(MenuPointer, MouseCaptureTakesThePointerOverEmptySpaceAndMultitouchNever) {
    CZorvMenu* menu = MakeMenu("is_mouse_capture = true", "{}");
    ASSERT_NE(menu, nullptr);
    qv_Mouse_SetPosition(40, 30, 0);
    EXPECT_TRUE(zorv.Update());
    EXPECT_EQ(Trace(), "mouse:40,30;");

    CZorvInput& input = Input();
    MenuModule("mt", "is_multitouch = true");
    CZorvMenu* touch = Menu("mt");
    ASSERT_NE(touch, nullptr);
    EXPECT_FALSE(touch->HandlePointer(&input));
}

TEST_F(MenuPointer, ADragEndsInADropOrGlidesBack) {
    CZorvMenu* menu = MakeMenu("", "{{script = 'it', id = 1, is_selectable = true, x = 100, y = 100, w = 50, h = 50},"
                                   " {script = 'it', id = 3, is_selectable = true, is_drag_target = true,"
                                   " x = 400, y = 100, w = 50, h = 50}}");
    ASSERT_NE(menu, nullptr);
    CZorvMenuItem* a = menu->GetItems().InUse()[0];
    CZorvMenuItem* target = menu->GetItems().InUse()[1];
    // Released elsewhere: the item glides back from 200 to 100 over 150 ms and hears the abort.
    menu->DragStart(a, nullptr);
    EXPECT_EQ(Trace(), "a:deselect;a:drag;");  // the menu's selection is left as it was
    EXPECT_EQ(menu->GetDraggedItem(), a);
    a->GetRoot()->SetPositionX(200.0f, 0, 0);
    ClearTrace();
    menu->DragEnd();
    EXPECT_EQ(Trace(), "a:abort;");
    EXPECT_EQ(menu->GetDraggedItem(), nullptr);
    a->GetRoot()->UpdateAll(75);
    EXPECT_NEAR(a->GetRoot()->GetX(), 113.40f, 0.01f);
    a->GetRoot()->UpdateAll(80);
    EXPECT_EQ(a->GetRoot()->GetX(), 100.0f);

    // Over a selected drop target: dropped.
    menu->SelectItem(target, true);
    menu->DragStart(a, nullptr);
    ClearTrace();
    menu->DragEnd();
    EXPECT_EQ(Trace(), "a:drop;");
    // A locked item aborts without moving and is still told.
    menu->SelectItem(a, true);
    a->GetRoot()->LockPosition(true);
    menu->DragStart(a, nullptr);
    ClearTrace();
    menu->DragAbort();
    EXPECT_EQ(Trace(), "a:abort;");
    EXPECT_EQ(a->GetRoot()->GetX(), 100.0f);
}

TEST_F(MenuPointer, InAPaneWhoseHostIsNoDropTargetOnlyDropTargetsTakeTheHoverWhileDragging) {
    CZorvMenu* menu = MakeMenu("", "{{script = 'it', id = 1, is_selectable = true, x = 100, y = 100, w = 50, h = 50},"
                                   " {script = 'it', id = 2, is_selectable = true, x = 300, y = 100, w = 50, h = 50}}");
    ASSERT_NE(menu, nullptr);
    MenuModule("host");
    CZorvMenu* host = Menu("host");
    ASSERT_TRUE(AddItems(host, "{{script = 'it', id = 3}}"));
    CZorvMenuItem* hostItem = host->GetItems().At(0);
    auto* pane = new CZorvMIPPane(host, hostItem);
    hostItem->GetRoot()->AddSubPart(pane);
    ASSERT_TRUE(pane->SetMenu(menu));
    CZorvMenuItem* a = menu->GetItems().InUse()[0];
    for (bool hostTakesDrops : {false, true}) {
        SCOPED_TRACE(hostTakesDrops);
        hostItem->SetDragTarget(hostTakesDrops);
        MoveTo(20, 20);
        menu->DragStart(a, nullptr);
        MoveTo(310, 110);
        EXPECT_EQ(HasItemTag(menu->GetHoverItem(), "b"), hostTakesDrops);
        menu->DragStop();
    }
    pane->SetMenu(nullptr);
}

TEST_F(MenuPointer, AParentChainThatLoopsStopsDragsOnce) {
    CZorvMenu* menu = MakeMenu("", "{{script = 'it', id = 1, is_selectable = true, x = 100, y = 100, w = 50, h = 50}}");
    ASSERT_NE(menu, nullptr);
    MenuModule("other");
    CZorvMenu* other = Menu("other");
    ASSERT_NE(other, nullptr);
    menu->SetParentMenu(other);
    other->SetParentMenu(menu);
    menu->DragStart(menu->GetItems().InUse()[0], nullptr);
    menu->DragStop();
    EXPECT_EQ(menu->GetDraggedItem(), nullptr);
    menu->SetParentMenu(nullptr);
    other->SetParentMenu(nullptr);
}

}  // namespace
