// The "ui" command object: its row table, menus made and destroyed by scripts, stacks and screens,
// random numbers on the shared generator, colours and the safe border, platform and localisation
// answers, floating parts and the small methods; and the device display emulator.
#include "tests/engine/ui/ui_menu_support.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/qv_ZorvCmd.h"
#include "engine/ui/qv_ZorvDeviceDisplayEMU.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"

namespace {

using qv_menutest::MenuTest;

// Adds only a teardown to MenuTest. GoogleTest builds a new fixture for each TEST_F and destroys
// it even after a failed ASSERT, so a platform name set by one test, as
// PlatformAndLocalisationAnswers does, is reset before the next one starts.
class MenuCommandTest : public MenuTest {
protected:
    ~MenuCommandTest() override { qv_Zorv_ResetPlatform(); }
};

TEST(MenuCommandRows, TheTableHasItsRowsInOrderWithTheAliasesSharingOneMethod) {
    int rows = 0;
    // The table ends with a row whose name is null. The loop stops there without counting that
    // row, so rows - 1 is the last real method.
    const auto* methods = CZorvCmd::kLuaMethods;
    while (methods[rows].name) ++rows;
    EXPECT_EQ(rows, CZorvCmd::kRowCount);
    EXPECT_STREQ(methods[0].name, "create_menu");
    EXPECT_STREQ(methods[rows - 1].name, "is_input_enabled");
    // Linear search by name that gives the first match. The cast on the fallback makes both
    // returns the same member pointer type, which the lambda's deduced return type requires.
    const auto row = [&](const char* name) {
        for (int i = 0; i < rows; ++i)
            if (std::strcmp(methods[i].name, name) == 0) return methods[i].method;
        return static_cast<int (CZorvCmd::*)(IStack&)>(nullptr);
    };
    EXPECT_EQ(row("stack"), row("get_stack"));
    EXPECT_EQ(row("get_authored_size"), row("get_screen_size"));
    EXPECT_EQ(row("get_authored_centre_x"), row("get_screen_centre_x"));
}

TEST_F(MenuCommandTest, MenusAreMadeFoundAndDestroyedByScripts) {
    MenuModule("frontend.a");
    MenuModule("frontend.b");
    MenuModule("other");
    // Menu() has not been called for this name yet, so a get_menu that loaded modules on demand
    // would answer with a menu here instead of nil.
    Run("found_before = ui:get_menu('frontend.a')");
    EXPECT_EQ(Value("found_before"), "nil") << "get_menu never loads a module";
    ASSERT_TRUE(Menu("frontend.a") && Menu("frontend.b") && Menu("other"));
    // Destruction takes two steps. The call at once hides the matching menus from findMenu and
    // unloads their module, but the objects still count: size() stays 3 until Frame() runs, then
    // drops to 1 because 'other' does not match the pattern.
    Run("ui:destroy_menu_wild('frontend.*')");
    EXPECT_EQ(zorv.GetMenus().findMenu("frontend.a"), nullptr) << "marked: no longer found";
    EXPECT_FALSE(zorv.GetMenuScriptContext()->isModuleLoaded("frontend.b")) << "its module is unloaded";
    EXPECT_EQ(zorv.GetMenus().size(), 3u);
    Frame();
    EXPECT_EQ(zorv.GetMenus().size(), 1u) << "deleted at the end of the post-update";
    Run("ui:destroy_menu('other')");
    Frame();
    EXPECT_EQ(zorv.GetMenus().size(), 0u);
}

TEST_F(MenuCommandTest, StacksAndScreens) {
    // Scripts number stacks and screens from 1: stack 1 is the focus stack, while 0 and 2 give
    // nil. The C++ side counts from 0, so set_pointer_screen(2) reads back as 1. Setting the
    // origin of screen 5 must leave screen 0 at (0, 0).
    Run("s0 = ui:get_stack(0) == nil\ns1 = ui:get_stack(1) == ui:get_focus_stack()\ns2 = ui:stack(2) == nil\n"
        "ui:set_pointer_screen(2)\nui:set_screen_origin(5, 1, 1)\nd = ui:get_dialog_stack() == dlg\n"
        "ox, oy = ui:get_screen_origin(9)\n");
    EXPECT_EQ(Value("s0"), "true");
    EXPECT_EQ(Value("s1"), "true");
    EXPECT_EQ(Value("s2"), "true");
    EXPECT_EQ(Value("d"), "true") << "the dialog stack is the global dlg";
    EXPECT_EQ(zorv.GetPointerScreen(), 1);
    EXPECT_EQ(zorv.GetPrimaryScreen(), 1);
    EXPECT_EQ(zorv.GetScreenOrigin(0), (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(Value("ox"), "0") << "outside the screens: (0, 0)";
    Run("ui:set_verticle_scale_clamp(true)");
    EXPECT_TRUE(zorv.GetFitHeight());
    // Clearing the focus stack has to come after the script above, whose s1 comparison expects
    // stack 1 to be the focus stack.
    Run("ui:set_focus_stack(nil)\nnone = ui:get_focus_stack() == nil\nw = ui:get_di_visible_width()\n");
    EXPECT_EQ(Value("none"), "true");
    EXPECT_NE(Value("w"), "nil") << "without a focus stack screen 0 answers";
}

TEST_F(MenuCommandTest, VisibleSizesAndTheSafeMarginFollowTheScreen) {
    // A diWidth of 0 means that the visible size is not checked for that case, only the margin.
    struct Case {
        std::uint32_t width, height;
        float diWidth, diHeight, margin;
    };
    // The wide case can be checked by hand: 2560/1080 is 4/3 times as wide as 16:9, and (1 - 4/3)
    // / 2 = -0.16667. At 1920 by 1080 the ratio is exactly 16:9, which gives 0.
    const Case cases[] = {
        {1920, 1080, 1280.0f, 720.0f, 0.0f},
        {2560, 1080, 0.0f, 0.0f, -0.16667f},
    };
    for (const Case& c : cases) {
        // Size and aspect ratio are separate settings, so both are changed before the frame that
        // lays the screen out again. Reading the script values before Frame() would still show the
        // previous layout.
        qv_Display_SetBackBufferSize(c.width, c.height);
        qv_Display_SetAspectRatio(static_cast<float>(c.width) / static_cast<float>(c.height));
        Frame();  // the layout follows the new back buffer
        Run("w, h = ui:get_di_visible_size()\nmargin = ui:get_min_safe_horizontal_border()\n");
        if (c.diWidth > 0.0f) {
            EXPECT_FLOAT_EQ(std::stof(Value("w")), c.diWidth) << c.width;
            EXPECT_FLOAT_EQ(std::stof(Value("h")), c.diHeight) << c.width;
        }
        // The tolerance covers the expected margin being written with only five decimals.
        EXPECT_NEAR(std::stof(Value("margin")), c.margin, 1e-4) << c.width;
    }
    // The display settings are reached through free functions and not through the fixture, so the
    // test sets them back itself.
    qv_Display_SetBackBufferSize(0, 0);
    qv_Display_SetAspectRatio(1.0f);
}

TEST_F(MenuCommandTest, RandomNumbersStepTheSharedGenerator) {
    // The expected values depend on both the seed and the order of the draws. With seed 1 the
    // first draw is 41 of 32767, so r0 is about 0.00125, and r1 = 6 comes from the second draw.
    qv_Random_SetSeed(1);
    Run("r0 = ui:random()\nr1 = ui:random(10)\n");
    EXPECT_FLOAT_EQ(std::stof(Value("r0")), 41.0f / 32767.0f);
    EXPECT_EQ(Value("r1"), "6");
    const std::uint32_t state = qv_Random_GetState();
    Run("r2 = ui:random(5, 5)");
    EXPECT_EQ(Value("r2"), "5");
    EXPECT_EQ(qv_Random_GetState(), state) << "equal bounds do not step";
    // The bounds are passed with the larger one first and must still give a value from 3 to 9,
    // both included. One draw could land in range by chance, so the test repeats it.
    for (int i = 0; i < 20; ++i) {
        Run("r3 = ui:random(9, 3)");
        const int value = std::stoi(Value("r3"));
        EXPECT_GE(value, 3);
        EXPECT_LE(value, 9);
    }
    // pcall turns the Lua error into ok = false and a message in err, which lets the script finish
    // and the test read both.
    Run("ok, err = pcall(function() return ui:random(1, 2, 3) end)");
    EXPECT_EQ(Value("ok"), "false");
    EXPECT_NE(Value("err").find("Invalid number of parameters"), std::string::npos);
}

TEST_F(MenuCommandTest, ColourSubstitutionsAndTheSafeBorder) {
    // The two from-colours differ only in alpha, so the second call replaces the first entry
    // instead of adding one. The key is stored with full alpha: red becomes 0xFFFF0000 whether 0.5
    // or 1 was passed.
    Run("ui:set_substitute_colour({1, 0, 0, 0.5}, {0, 1, 0, 1})\n"
        "ui:set_substitute_colour({1, 0, 0, 1}, {0, 1, 0, 0.5})\n");
    const auto& map = qv_ZorvLayouts_Get(0)->GetSubstitutions();
    ASSERT_EQ(map.size(), 1u) << "the from-colour's alpha is not part of the key";
    EXPECT_EQ(map.begin()->first, 0xFFFF0000u);
    Run("c = ui:get_substitute_colour({1, 0, 0, 0.5})\nu = ui:get_substitute_colour({0, 0, 1, 1})\n");
    // Reads a colour global straight from the Lua state. The lock is declared before the stack, so
    // it is still held when the stack object is destroyed, and the colour is copied into out
    // before the stack is cleared.
    const auto colour = [this](const char* name) {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        QV::CLuaStack stack(menus->GetLuaState());
        stack.getGlobal(name);
        qvColour out{};
        stack.get_qvColour(out);
        stack.clear();
        return out;
    };
    const qvColour c = colour("c");
    EXPECT_FLOAT_EQ(c.r, 0.0f);
    EXPECT_FLOAT_EQ(c.g, 1.0f);
    // Colours pass through 8 bits per channel: 0.5 * 255 = 127.5 is cut to 127, which comes back
    // as about 0.498. The tolerance is tight enough to tell that from 0.5.
    EXPECT_NEAR(c.a, 127.0f / 255.0f, 1e-6) << "the asked colour's alpha is kept";
    const qvColour u = colour("u");
    EXPECT_FLOAT_EQ(u.b, 1.0f) << "an unmapped colour comes back unchanged";

    // A single number applies to the sides alike, whereas the four-number form below sets each
    // one, with the fourth argument landing at index 3.
    Run("ui:set_safe_border(0.1)");
    const CZorvSafeBorder all = qv_ZorvLayouts_Get(0)->GetSafeBorder();
    EXPECT_FLOAT_EQ(all.left, 0.1f);
    EXPECT_FLOAT_EQ(all.bottom, 0.1f);
    Run("ui:set_safe_border(0.1, 0.2, 0.3, 0.4)");
    EXPECT_FLOAT_EQ(zorv.GetSafeBorder()[3], 0.4f) << "four values go through the menu system";
    Run("ok, err = pcall(function() ui:set_fontcontrol_colour(32, {1,1,1,1}, {1,1,1,1}, {1,1,1,1}, {1,1,1,1}, 0) end)");
    EXPECT_EQ(Value("ok"), "false");
    EXPECT_NE(Value("err").find("set_fontcontrol_colour: index 32 outside 0..31"), std::string::npos) << Value("err");
    // A record in range becomes the colour set that the text's colour code 5 selects.
    const qvFontColourSet kept = qv_Font_GetColourSet(5);
    Run("ui:set_fontcontrol_colour(5, {1,0,0,1}, {0,1,0,1}, {0,0,1,1}, {1,1,1,0}, 3)");
    const qvFontColourSet& set = qv_Font_GetColourSet(5);
    // Each packed word has alpha in the top byte, then red, green and blue. So {1,0,0,1} gives
    // 0xFFFF0000, and {1,1,1,0} gives 0x00FFFFFF with a zero alpha byte.
    EXPECT_EQ(std::vector<std::uint32_t>(set.colours, set.colours + 4),
              (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00FFFFFFu}));
    EXPECT_EQ(set.blendMode, 3u);
    // Puts back the set copied into kept before the script changed it, so later text using code 5
    // is unaffected.
    qv_Font_SetColourSet(5, kept.colours[0], kept.colours[1], kept.colours[2], kept.colours[3], kept.blendMode);
    // Shows clamping and truncation together: red 1.0 gives FF, green 0.5 gives 7F, blue 2.0 is
    // held to FF and alpha 0.5 gives 7F, packed as 7F FF 7F FF.
    EXPECT_EQ(CZorvCmd::PackColour(std::array<float, 4>{1.0f, 0.5f, 2.0f, 0.5f}.data()), 0x7FFF7FFFu);
}

TEST_F(MenuCommandTest, PlatformAndLocalisationAnswers) {
    // The name set here drives virtual_platform_string and the is_..._version answers, while
    // platform_string goes on answering PC.
    zorv.SetPlatformName("X360");
    Run("p = ui:platform_string()\nv = ui:virtual_platform_string()\nx = ui:is_X360_version()\n"
        "n = ui:is_NDS_version()\ndbg = ui:is_debug()\nt = ui:get_control_specific_string('T', true)\n"
        "e = ui:does_tag_exist('T')\nr = ui:replace_controls_in_string('abc', 2)\ndm = ui:dummy()\n");
    EXPECT_EQ(Value("p"), "PC");
    EXPECT_EQ(Value("v"), "X360");
    EXPECT_EQ(Value("x"), "true");
    EXPECT_EQ(Value("n"), "false");
    EXPECT_EQ(Value("dbg"), "false");
    EXPECT_EQ(Value("t"), "T") << "without the localisation service the tag itself";
    EXPECT_EQ(Value("e"), "false");
    EXPECT_EQ(Value("r"), "abc");
    EXPECT_EQ(Value("dm"), "true");
}

TEST_F(MenuCommandTest, ControlSpecificStringsFollowTheInputSource) {
    QV::StringTable table;
    // SetString takes the text first and the tag second. The tags are stored in upper case and the
    // scripts below ask in lower case, so the look-up must not depend on case.
    table.SetString(u"pad", u"T_CONTROLLER");
    table.SetString(u"touch", u"T_TOUCHSCREEN");
    table.SetString(u"keys", u"T_KEYBMOUSE");
    struct Case {
        std::int32_t source;
        const char* force;
        const char* text;
    };
    // The input source picks the suffix added to the tag. Passing true as the second argument
    // overrides it: a touch source then gets the controller text "pad" instead of "touch".
    const Case cases[] = {
        {kQvZorvInputSourceTouch, "true", "pad"},
        {kQvZorvInputSourceTouch, "false", "touch"},
        {kQvZorvInputSourceKeyboard, "false", "keys"},
        {kQvZorvInputSourceController, "false", "pad"},
    };
    for (const Case& c : cases) {
        zorv.SetInputSourceType(c.source);
        Run(std::string("t = tostring(ui:get_control_specific_string('t', ") + c.force + "))\n");
        EXPECT_EQ(Value("t"), c.text) << c.source << " " << c.force;
    }
    Run("e = ui:does_tag_exist('t_keybmouse')");
    EXPECT_EQ(Value("e"), "true");
    zorv.SetInputSourceType(0);
}

// Records the calling thread's 2D settings at each draw.
class SettingsPart : public CZorvMIPBase {
public:
    // Runs inside zorv.Draw() on the test's own thread, so it sees the settings that the pass has
    // put in place at that moment. Each draw adds one entry, which lets the test also check that
    // the part was drawn exactly once.
    void Draw(const CZorvDrawState&) override {
        const qv2DThreadState& drawing = qv_2D_GetThreadState();
        seen.push_back({drawing.addressModeU, drawing.addressModeV, drawing.filterMode});
    }
    std::vector<std::vector<std::int32_t>> seen;
};

// The menus draw with both address modes at 3 and the filter at 1; the thread's own settings and target
// come back after the pass.
TEST_F(MenuCommandTest, TheDrawPassSetsTheMenusTwoDSettingsAndGivesTheThreadsBack) {
    SettingsPart part;
    zorv.AddFloatingPart(1, &part);
    qv2DThreadState& drawing = qv_2D_GetThreadState();
    // A full copy, written back at the end, because drawing is a reference to the live thread
    // state that the test is about to change.
    const qv2DThreadState before = drawing;
    QV::Viewport* target = reinterpret_cast<QV::Viewport*>(&part);  // only compared
    drawing.target = target;
    // These values all differ from the 3, 3, 1 of the menu pass, and the two address modes differ
    // from each other, so a setting that was not restored, or a swapped pair, would show.
    drawing.addressModeU = 1;
    drawing.addressModeV = 2;
    drawing.filterMode = 0;
    zorv.Draw();
    EXPECT_EQ(part.seen, (std::vector<std::vector<std::int32_t>>{{3, 3, 1}}));
    EXPECT_EQ(drawing.target, target);
    EXPECT_EQ(drawing.addressModeU, 1);
    EXPECT_EQ(drawing.addressModeV, 2);
    EXPECT_EQ(drawing.filterMode, 0);
    // The floating list holds plain pointers, so a part that lives on the test's stack must be
    // taken out before the function returns.
    zorv.RemoveFloatingPart(&part);
    drawing = before;
}

TEST_F(MenuCommandTest, FloatingPartsMoveWithinTheirKey) {
    CZorvMIPBase p;
    CZorvMIPBase q;
    CZorvMIPBase r;
    zorv.AddFloatingPart(5, &p);
    zorv.AddFloatingPart(5, &q);
    zorv.AddFloatingPart(7, &r);
    {
        QV::CLua* menus = zorv.GetMenuScriptContext();
        std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
        lua_State* L = menus->GetLuaState();
        // Push leaves the part on top of the Lua stack, and lua_setglobal pops it while naming it,
        // so the stack ends level.
        CZorvMIPBase::Push(L, &p);
        lua_setglobal(L, "p");
        CZorvMIPBase::Push(L, &r);
        lua_setglobal(L, "r");
    }
    // The list is ordered by key, and the front is the end of a key's run: under key 5, p, q
    // becomes q, p, while r under key 7 keeps its place.
    Run("ui:bring_floating_part_to_front(5, p)");
    EXPECT_EQ(zorv.GetFloatingParts(), (std::vector<CZorvMenuItemPart*>{&q, &p, &r}));
    Run("ui:bring_floating_part_to_front(5, r)");
    EXPECT_EQ(zorv.GetFloatingParts(), (std::vector<CZorvMenuItemPart*>{&q, &p, &r})) << "r is under another key";
    // Puts p under a second key, so that the single removal below has two entries to clear.
    zorv.AddFloatingPart(7, &p);
    Run("ui:remove_floating_part(p)");
    EXPECT_EQ(zorv.GetFloatingParts(), (std::vector<CZorvMenuItemPart*>{&q, &r})) << "under every key";
    zorv.RemoveFloatingPart(&q);
    zorv.RemoveFloatingPart(&r);
}

TEST_F(MenuCommandTest, SmallMethods) {
    Run("ok, err = pcall(function() ui:refresh_input() end)\n");
    EXPECT_TRUE(zorv.IsPointerRefreshRequested()) << "the request is made before the error";
    EXPECT_NE(Value("err").find("refresh_input method deprecated, use refresh_mouse"), std::string::npos);
    // The helper function gives get_source_line a script caller to report. Level 40 is deeper than
    // this call chain, which gives the fallback pair 'not_found' and 1.
    Run("function where() return ui:get_source_line() end\nsrc, line = where()\nnf, nl = ui:get_source_line(40)\n");
    EXPECT_NE(Value("line"), "nil");
    EXPECT_EQ(Value("nf"), "not_found");
    EXPECT_EQ(Value("nl"), "1");
    Run("ok2, err2 = pcall(function() ui:root_load('../secret') end)");
    EXPECT_EQ(Value("ok2"), "false") << "root_load only takes script names";
}

// Keeps the last mode it was given and counts the calls, so the test can tell a mode that was not
// applied from one applied twice with the same numbers.
class RecordingListener : public IZorvDisplayModeListener {
public:
    void OnDisplayMode(std::int32_t w, std::int32_t h, std::int32_t p) override {
        width = w;
        height = h;
        ppi = p;
        ++calls;
    }
    std::int32_t width = 0, height = 0, ppi = 0;
    int calls = 0;
};

TEST_F(MenuCommandTest, TheDeviceDisplayEmulatorAppliesModesThroughItsListener) {
    CZorvDeviceDisplayEMU emulator;
    emulator.SetSystem(&zorv);
    const std::int32_t phone = emulator.AddMode("phone", "Phone", 1080, 1920, 460);
    EXPECT_EQ(phone, 0);
    ASSERT_NE(emulator.FindMode("phone"), nullptr);
    EXPECT_EQ(emulator.FindMode("phone")->Describe(), "Phone w1080h1920p460");
    const std::int32_t before = zorv.GetDisplayInfo()->GetPpi();
    // The value is the mode's index as text, so "0" means the phone mode. With no listener set,
    // even the pixel density and the reload request stay as they were, though the index is valid.
    emulator.SetValue("k", "0");
    EXPECT_EQ(zorv.GetDisplayInfo()->GetPpi(), before) << "without a listener nothing changes";
    EXPECT_FALSE(zorv.IsReloadRequested());

    RecordingListener listener;
    emulator.SetListener(&listener);
    // The same call as before, now with a listener: it changes the density to 460, requests a
    // reload and passes 1080 by 1920 on once.
    emulator.SetValue("k", "0");
    EXPECT_EQ(zorv.GetDisplayInfo()->GetPpi(), 460);
    EXPECT_TRUE(zorv.IsReloadRequested());
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.width, 1080);
    EXPECT_EQ(listener.height, 1920);
    emulator.SetValue("k", "9");
    EXPECT_EQ(listener.calls, 1) << "an unknown index does nothing";
    // Removing the modes also restarts the numbering, so the next mode added would get index 0
    // again.
    emulator.RemoveAll();
    EXPECT_EQ(emulator.GetNextIndex(), 0);
    EXPECT_EQ(emulator.GetModeCount(), 0u);
    zorv.GetDisplayInfo()->SetPpi(before);
}

}  // namespace
