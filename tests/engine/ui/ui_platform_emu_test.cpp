// The menus' platform emulation (the device map, following an emulated display through the installed
// requester, "platform_emu" and its two do-nothing methods) and the tool port's test widget (the marker's
// walk round the frame, its quads and its script methods).
#include "tests/engine/ui/ui_menu_support.h"

#include <vector>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/ui/qv_ToolPortTest.h"
#include "engine/ui/qv_ZorvPlatformEMU.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

namespace qv_platform_emu_test {
namespace {

using qv_menutest::MenuTest;

// The list is a function-local static because RecordRequest is installed as a plain function
// pointer and carries no object to write to. It outlives a single test, so the fixture clears it
// on construction and a test that counts requests case by case clears it again.
std::vector<qvEmulatedDisplayMode>& Requests() {
    static std::vector<qvEmulatedDisplayMode> requests;
    return requests;
}
void RecordRequest(const qvEmulatedDisplayMode& mode) { Requests().push_back(mode); }

// A 1280 x 720 display with the recording requester installed.
class PlatformEmu : public MenuTest {
protected:
    // The size is set before a test body runs because following compares a device with the back
    // buffer: an emulated 1280 x 720 device then counts as unchanged and causes no request.
    PlatformEmu() {
        Requests().clear();
        qv_Display_SetBackBufferSize(1280, 720);
        qv_Display_SetEmulatedModeRequester(&RecordRequest);
    }
    ~PlatformEmu() override {
        // The requester and the back buffer size belong to the display module rather than to this
        // fixture, so both are put back, or later tests in the process would still be recording
        // into the list.
        qv_Display_SetEmulatedModeRequester(nullptr);
        qv_Display_SetBackBufferSize(0, 0);
    }
    // Runs a chunk in the menus context; its error text, or "" when it ran.
    std::string RunChecked(const std::string& code) {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        // The lock is held until the stack is cleared, since loading, calling and reading the
        // error all use the one stack of the menus state.
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        lua_State* L = menus->GetLuaState();
        std::string error;
        // The or stops at a failed load, so lua_pcall runs only on a compiled chunk. Either
        // failure leaves its error value on top of the stack. That value need not be a string: for
        // a raised table lua_tostring gives null, which is reported as "?" so that the failure
        // isn't mistaken for "".
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return error;
    }

    CZorvPlatformEMU emulation;
};

TEST_F(PlatformEmu, SetValueFollowsOnlyAHeldDisplayOfAnotherSize) {
    // Only the height differs from the 1280 x 720 back buffer, which is enough to ask for a new
    // mode.
    qvEmulatedDevice tall;
    tall.display = qvEmulatedDisplay{1280, 800};
    qvEmulatedDevice same;
    same.display = qvEmulatedDisplay{1280, 720};
    emulation.SetDevice(7, tall);
    emulation.SetDevice(8, same);
    emulation.SetDevice(9, qvEmulatedDevice{});  // no display
    // This id is above the largest signed 32-bit number but below 4294967296, so it is found only
    // if the text is read as an unsigned number.
    emulation.SetDevice(4000000000u, tall);

    // Id 8 has the size already shown, 9 holds no display and 3 was never set. The text must be a
    // whole decimal number: "x7", "7x" and "-7" must not be taken for device 7, and 99999999999 is
    // beyond 32 bits and must be refused, not wrapped to another id.
    const struct {
        const char* value;
        bool requests;
    } cases[] = {
        {"7", true},  {"8", false},  {"9", false},  {"3", false},          {"", false},
        {"x7", false}, {"7x", false}, {"-7", false}, {"4000000000", true}, {"99999999999", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Requests().clear();
        emulation.SetValue("ignored", c.value);
        // This has to be an ASSERT, since the code below reads Requests()[0], which doesn't exist
        // when the list is empty.
        ASSERT_EQ(Requests().size(), c.requests ? 1u : 0u);
        if (!c.requests) continue;
        const qvEmulatedDisplayMode& mode = Requests()[0];
        // Only the size comes from the device. The window mode, aspect, vsync and 60/1 refresh
        // rate are the same for both devices that cause a request.
        EXPECT_EQ(mode.width, 1280);
        EXPECT_EQ(mode.height, 800);
        EXPECT_FALSE(mode.fullScreen);
        EXPECT_STREQ(mode.aspect, "auto");
        EXPECT_FALSE(mode.vsync);
        EXPECT_EQ(mode.refreshNumerator, 60u);
        EXPECT_EQ(mode.refreshDenominator, 1u);
    }
    Requests().clear();
    // A null value is treated like the empty string: nothing is looked up and nothing is
    // requested.
    emulation.SetValue("ignored", nullptr);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(PlatformEmu, FollowingComparesWholeSizesAndNeedsARequester) {
    // The back buffer still has the 1280 x 720 of the constructor, so there is nothing to follow
    // and the call returns false.
    EXPECT_FALSE(qv_Display_FollowEmulatedDevice({1280, 720}));
    EXPECT_TRUE(qv_Display_FollowEmulatedDevice({1920, 720})) << "one dimension differing is enough";
    qv_Display_SetBackBufferSize(0, 0);
    EXPECT_TRUE(qv_Display_FollowEmulatedDevice({1280, 720})) << "a display of no size differs from every device";
    // The two calls that returned true recorded one request each, and the refused first call
    // recorded none.
    EXPECT_EQ(Requests().size(), 2u);
    qv_Display_SetEmulatedModeRequester(nullptr);
    // The size differs from the 0 x 0 back buffer, so the false result can only come from the
    // missing requester.
    EXPECT_FALSE(qv_Display_FollowEmulatedDevice({640, 480}));
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(PlatformEmu, ScriptsSeeTheObjectAndItsMethodsDoNothing) {
    emulation.Attach(&zorv);
    qv_ZorvPlatformEMU_Register(&zorv, &emulation);
    // The first wrapper is kept in a second global so that it can be compared after the object is
    // registered again. rawequal ignores any __eq metamethod, so the comparison holds only for the
    // very same Lua value.
    Run("first_emu = platform_emu");
    qv_ZorvPlatformEMU_Register(&zorv, &emulation);
    EXPECT_EQ(RunChecked("assert(rawequal(first_emu, platform_emu))"), "") << "one wrapper for the object";

    // select('#', ...) counts the returned values, so 0 means that the method returns nothing at
    // all, which differs from returning nil.
    EXPECT_EQ(RunChecked("assert(select('#', platform_emu:add_device('phone', 'Phone', 1, 2, 3)) == 0)"), "");
    EXPECT_EQ(RunChecked("assert(select('#', platform_emu:remove_all()) == 0)"), "");
    EXPECT_EQ(emulation.GetDeviceCount(), 0u) << "a script adds no device";

    // With '.' the string 'phone' arrives where the object is expected, which gives the null
    // object message. One argument too many gives the count message instead. The texts are
    // searched for inside the error, so a position put in front of them doesn't matter, and the
    // last one can stop before the class name.
    const struct {
        const char* code;
        const char* error;
    } failures[] = {
        {"platform_emu.add_device('phone', 'Phone', 1, 2, 3)",
         "Attempt to call null object (did you type '.' instead of ':') method add_device in class ZORVPlatformEMU?"},
        {"platform_emu:remove_all(1)", "call parameter mismatch - too many or too few a parameter count declared, "
                                       "method remove_all in class ZORVPlatformEMU"},
        {"platform_emu:add_device('phone', 'Phone', 1, 2, 3, 4)",
         "call parameter mismatch - too many or too few a parameter count declared, method add_device"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.code);
        EXPECT_NE(RunChecked(f.code).find(f.error), std::string::npos) << RunChecked(f.code);
    }
    EXPECT_NE(RunChecked("platform_emu:add_device('phone', 'Phone', 1)"), "") << "missing integers are refused";

    // Registering null takes the global away again, so scripts then read platform_emu as nil.
    qv_ZorvPlatformEMU_Register(&zorv, nullptr);
    EXPECT_EQ(Value("platform_emu"), "nil");
}

TEST_F(PlatformEmu, AWrapperKeptByAScriptOutlivesTheObjectSafely) {
    // This local hides the fixture's member of the same name, because the test has to destroy the
    // object while the Lua state lives on.
    auto emulation = std::make_unique<CZorvPlatformEMU>();
    qv_ZorvPlatformEMU_Register(&zorv, emulation.get());
    Run("kept = platform_emu");
    // The object is unregistered before it is destroyed. That cuts the link from the wrapper that
    // the script still holds in "kept", so a later call ends in a Lua error instead of reaching
    // freed memory.
    qv_ZorvPlatformEMU_Register(&zorv, nullptr);
    emulation.reset();
    EXPECT_NE(RunChecked("kept:remove_all()").find("Attempt to call null object"), std::string::npos);
}

// The marker's walk, stepped with explicit clock times.
TEST(ToolPortWidget, TheMarkerRunsRoundTheSquareOneStepPerClockChange) {
    CToolPortTest widget;
    EXPECT_FLOAT_EQ(widget.GetX(), 0.1f);
    EXPECT_FLOAT_EQ(widget.GetY(), 0.1f);
    EXPECT_FALSE(widget.IsVisible());
    EXPECT_EQ(widget.GetScale(), 1.0f);

    std::int32_t now = 1000000;
    widget.Step(now);  // the creation time lies before this
    // Neither an equal nor an earlier time moves the marker. Of the three calls only the first
    // counts, which takes x from 0.1 to 0.15.
    widget.Step(now);
    widget.Step(now - 5);
    EXPECT_NEAR(widget.GetX(), 0.15f, 1e-6f) << "a clock that does not advance leaves the marker";

    // Right along the bottom edge until the step that passes 0.9, which lands on it exactly and turns.
    int steps = 1;
    // The way from 0.15 to 0.9 is about 15 steps of 0.05. The limit of 40 only keeps a marker that
    // never turns from looping for ever.
    while (widget.GetDx() > 0.0f) {
        const float before = widget.GetX();
        widget.Step(++now);
        ++steps;
        // The step that turns is left out of the length check, because it is cut off at 0.9 and
        // may be of another length.
        if (widget.GetDx() > 0.0f) {
            EXPECT_NEAR(widget.GetX() - before, 0.05f, 1e-5f);
        }
        ASSERT_LT(steps, 40);
    }
    EXPECT_EQ(widget.GetX(), 0.9f);
    EXPECT_EQ(widget.GetDy(), 0.05f);
    EXPECT_NEAR(widget.GetY(), 0.1f, 1e-6f);

    // Then up, left and down: each corner turns the marker by a quarter, and it comes back to the start.
    const struct {
        float dx, dy;
    } corners[] = {{-0.05f, 0.0f}, {0.0f, -0.05f}, {0.05f, 0.0f}};
    for (const auto& corner : corners) {
        // A side is 0.8 long, or about 16 steps, so 40 are plenty. If a turn never comes the loop
        // just ends and the two checks below report the wrong direction.
        for (int guard = 0; guard < 40 && !(widget.GetDx() == corner.dx && widget.GetDy() == corner.dy); ++guard)
            widget.Step(++now);
        EXPECT_EQ(widget.GetDx(), corner.dx);
        EXPECT_EQ(widget.GetDy(), corner.dy);
    }
    // y is compared exactly because the turn that ends the walk puts it on the corner value, while
    // x is allowed a small rounding error.
    EXPECT_EQ(widget.GetY(), 0.1f);
    EXPECT_NEAR(widget.GetX(), 0.1f, 1e-5f);
}

TEST(ToolPortWidget, QuadsSitAroundTheScreenPointScaled) {
    CToolPortTest widget;
    qvV2 frame[4];
    qvV2 marker[4];
    // The corners run left to right along one edge and then left to right along the other, not
    // round the outline. For the marker, 0.1 of the 100 wide frame is 10, and a 20 wide square
    // about it spans 0 to 20, which lands at 600 to 620 once the frame's centre is added.
    widget.GetQuads(frame, marker);
    // Frame: 100 x 100 about (600, 360), in the 2D quad's corner order.
    const qvV2 frameWanted[4] = {{550, 310}, {650, 310}, {550, 410}, {650, 410}};
    // Marker at (0.1, 0.1): 20 x 20 from (0, 0) of the local frame.
    const qvV2 markerWanted[4] = {{600, 360}, {620, 360}, {600, 380}, {620, 380}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(frame[i].x, frameWanted[i].x, 1e-3f);
        EXPECT_NEAR(frame[i].y, frameWanted[i].y, 1e-3f);
        EXPECT_NEAR(marker[i].x, markerWanted[i].x, 1e-3f);
        EXPECT_NEAR(marker[i].y, markerWanted[i].y, 1e-3f);
    }
}

// The 2D queue open on a 1280 x 720 screen and the widget class in the menus context.
class ToolPortDrawing : public PlatformEmu {
protected:
    ToolPortDrawing() {
        qv_ImageMaps_Open();
        qv_2D_Reset();
        qv_GraphicsDevice_ResetState();
        // The size and the open flag are set after the device reset, so the drawing sees an open
        // 1280 x 720 display whatever the reset changed.
        qv_Display_SetBackBufferSize(1280, 720);
        qv_Display_SetOpen(true);
        // The queue is given the address of a member, which is already constructed when this body
        // runs.
        qv_DynamicVertices_SetPools(&pools);
        qv_2D_GetThreadState() = qv2DThreadState{};
        CToolPortTest::RegisterClass(*zorv.GetMenuScriptContext());
    }
    ~ToolPortDrawing() override {
        qv_2D_Reset();
        qv_GraphicsDevice_ResetState();
        qv_2D_GetThreadState() = qv2DThreadState{};
    }
    // Counting also empties the queue, so each call sees only what was queued since the one
    // before.
    static std::size_t Queued() {
        std::size_t count = 0;
        for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists()) count += list.commands.size();
        return count;
    }

    qv_2d_test::KeepingPools pools;
};

TEST_F(ToolPortDrawing, OnlyAShownWidgetQueuesItsFrameAndMarker) {
    CToolPortTest widget;
    // The call takes no widget: constructing one is enough to have it visited, and its hidden
    // state alone keeps the queue empty here.
    CToolPortTest::UpdateAndDrawAll();
    EXPECT_EQ(Queued(), 0u) << "hidden at creation";

    {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        // The block ends the lock before RunChecked, which locks the same state itself. Push
        // leaves the wrapper on the stack, and lua_setglobal pops it into the global.
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        CToolPortTest::Push(menus->GetLuaState(), &widget);
        lua_setglobal(menus->GetLuaState(), "widget");
    }
    EXPECT_EQ(RunChecked("widget:show() widget:set_scale(2) widget:set_rotation()"), "");
    EXPECT_TRUE(widget.IsVisible());
    EXPECT_EQ(widget.GetScale(), 2.0f);
    CToolPortTest::UpdateAndDrawAll();
    EXPECT_EQ(Queued(), 2u) << "the frame and the marker";

    EXPECT_EQ(RunChecked("widget:hide()"), "");
    CToolPortTest::UpdateAndDrawAll();
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(ToolPortDrawing, AScriptMadeWidgetIsDrawnUntilItIsCollected) {
    // The global "made" is the only reference to this widget, so the script alone decides how long
    // it lives.
    EXPECT_EQ(RunChecked("made = toolPortTestWidget() made:show()"), "");
    CToolPortTest::UpdateAndDrawAll();
    EXPECT_EQ(Queued(), 2u);
    // Lua runs an object's finaliser in one collection and frees its memory in a later one, so two
    // full collections see it through both.
    EXPECT_EQ(RunChecked("made = nil collectgarbage() collectgarbage()"), "");
    CToolPortTest::UpdateAndDrawAll();
    EXPECT_EQ(Queued(), 0u) << "the collected widget left the list";
}

}  // namespace
}  // namespace qv_platform_emu_test
