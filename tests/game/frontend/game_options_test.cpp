// The options menus' face: the display modes listed from the graphics object's list, the pair reader the
// display settings share, the two messages that apply changed settings, and the binding's checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/core/IMessageHandler.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/frontend/CLuaGameOptions.h"
#include "game/graphics/CGraphics.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"
#include "support/child_process.h"

namespace {

// Both halves are judged apart: in ".720" the first half is empty, so the first output stays at 7
// while the second becomes 720.
TEST(GameOptionsPairs, SplitAndParsePairReadsBothHalves) {
    const struct {
        const char* text;
        const char* separators;
        std::uint32_t first;
        std::uint32_t second;
    } cases[] = {
        {"1920.1080", ".", 1920, 1080},
        {"1920", ".", 1920, 1920},        // no separator: both halves are the whole text
        {"16:9", ":", 16, 9},
        {" 59940.1000", ".", 59940, 1000},  // leading blanks skipped
        {"60x.1y", ".", 60, 1},           // digits up to the first other character
        {"N/A", ".", 7, 7},               // no number: the outputs keep their values
        {".720", ".", 7, 720},
        {"4-3", ":-", 4, 3},              // any character of the set splits
    };
    for (const auto& c : cases) {
        // The outputs start at 7 so that a half the reader leaves alone can be told from one it
        // parsed as zero. The "N/A" and ".720" rows expect this 7 back.
        std::uint32_t first = 7;
        std::uint32_t second = 7;
        SplitAndParsePair(c.text, c.separators, &first, &second);
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
}

qvDisplayMode Mode(std::uint32_t w, std::uint32_t h, std::uint32_t n, std::uint32_t d) { return {w, h, n, d, 0, 0}; }

// The two lists treat repeats differently. Three of the four modes are 1920 by 1080:
// DistinctResolutions folds them into one entry at the place of the first, while ModesOf returns
// all three in list order, with rates 60, 50 and 60.
TEST(GameOptionsModes, DistinctResolutionsInFirstOrderAndEveryRateOfOne) {
    const std::vector<qvDisplayMode> modes = {Mode(1920, 1080, 60, 1), Mode(1280, 720, 60, 1), Mode(1920, 1080, 50, 1),
                                              Mode(1920, 1080, 60, 1)};
    const std::vector<qvDisplayMode> distinct = CLuaGameOptions::DistinctResolutions(modes);
    ASSERT_EQ(distinct.size(), 2u);
    EXPECT_EQ(distinct[0].width, 1920u);
    EXPECT_EQ(distinct[1].width, 1280u);
    const std::vector<qvDisplayMode> rates = CLuaGameOptions::ModesOf(modes, 1920, 1080);
    ASSERT_EQ(rates.size(), 3u) << "a repeated mode is listed twice";
    EXPECT_EQ(rates[1].refreshNumerator, 50u);
    // Width and height must both match. 1920 by 1920 is also what the text "1920" parses to when
    // it has no separator, so such a text finds no modes.
    EXPECT_TRUE(CLuaGameOptions::ModesOf(modes, 1920, 1920).empty());
    EXPECT_TRUE(CLuaGameOptions::DistinctResolutions({}).empty());
}

class GameOptions : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is attached before the menus start and the binding registers, so neither of
        // them meets an application without settings.
        application.settings = &store;
        core_test::StartMenus(ui, application);
        options.Register(&application);
    }
    std::string Run(const std::string& chunk) { return core_test::MenusRun(ui, chunk); }
    std::string Result(const std::string& chunk) { return core_test::MenusResult(ui, chunk); }

    CConfig config;
    core_test::TestApplication application{&config};
    CZorvProperties store;
    CGameUI ui;
    // Declared last, so it is destroyed first: its destructor clears the script global, and the
    // menus in ui must still exist then.
    CLuaGameOptions options;
};

// The hardware profile, the device state and the window state are set through free functions and
// are not put back here, so the test runs in a child process to keep them from the other tests.
TEST_F(GameOptions, TheScriptsListTheGraphicsModes) {
    qv_test::RunInChild([this] {
        qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
        // The made-up modes borrow the format of the default profile's first mode. The check for
        // an empty list comes first because front() on an empty vector is undefined.
        const std::uint32_t format = profile.modes.empty() ? 0 : profile.modes.front().format;
        profile.modes = {{1920, 1080, 60, 1, format, 0, 0}, {1920, 1080, 50, 1, format, 0, 0}, {1280, 720, 60, 1, format, 0, 0}};
        qvDXGI_SetProfile(profile);
        qv_GraphicsDevice_ResetState();
        qv_Window_ResetState();
        CGraphics graphics(&config);
        graphics.RefreshDisplayModes();
        application.graphics = &graphics;
        // This stored text is what get_refresh_rates() falls back on when the script passes no
        // resolution. It names the size with a single rate, so the part after the bar is one
        // "60/1".
        GameSetup_WriteText(SettingKeys::resolution(), "1280.720");
        const std::string listed = Result(R"(
            local parts = {}
            for _, r in ipairs(options:get_resolutions()) do parts[#parts + 1] = r.width .. 'x' .. r.height end
            for _, r in ipairs(options:get_refresh_rates('1920.1080')) do parts[#parts + 1] = r.numerator .. '/' .. r.denominator end
            parts[#parts + 1] = '|'
            for _, r in ipairs(options:get_refresh_rates()) do parts[#parts + 1] = r.numerator .. '/' .. r.denominator end
            parts[#parts + 1] = #options:get_refresh_rates('1920') .. ''
            result = table.concat(parts, ' ')
        )");
        QV_CHILD_CHECK(listed == "1920x1080 1280x720 60/1 50/1 | 60/1 0") << listed;
        // The graphics object is a local of this lambda, so the application must drop its pointer
        // before the object goes.
        application.graphics = nullptr;
    });
}

TEST_F(GameOptions, ChangesArePostedAsMessagesAndTheBorderIsFixed) {
    EXPECT_EQ(Result("local a = #options:get_resolutions() options:apply_changes() options:visual_changes_made() "
                     "options:unblock_music() local x, y = options:get_safe_border_default() "
                     "result = a .. ' ' .. x .. ' ' .. y"),
              "0 0.1 0.1")
        << "without a graphics object the lists are empty";
    // The whole list is compared, so it also shows that unblock_music and the two getters post
    // nothing, and that the messages go out in call order.
    EXPECT_EQ(application.posted, (std::vector<int>{kGameMessageApplyDisplay, kGameMessageVisualChanges}));
    EXPECT_NE(Run("options:apply_changes(1)").find("call parameter mismatch"), std::string::npos)
        << "one argument too many";
    // Called with a dot, the method gets no object as its first argument, and the binding answers
    // with a script error.
    EXPECT_NE(Run("options.get_safe_border_default()").find("Attempt to call null object"), std::string::npos);
}

// The second object takes over the global name that the fixture's object registered. When it goes,
// the name becomes nil and does not fall back to the first object, which is still alive.
TEST_F(GameOptions, TheGlobalGoesWithTheObject) {
    {
        CLuaGameOptions second;
        second.Register(&application);
        EXPECT_EQ(Result("result = tostring(options ~= nil)"), "true");
    }
    EXPECT_EQ(Result("result = tostring(options == nil)"), "true");
}

}  // namespace
