// The user configuration file: reading it into the store, the display section and video memory, and
// writing it back so that it reads again as it was.
#include "core_test_support.h"

#include "engine/system/diag/qv_Log.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"
#include "platform/win32/qvWin_Window.h"
#include "support/child_process.h"

namespace {

using core_test::ReadFile;
using core_test::WriteFile;
using QV::CDataObject;

// A machine with one adapter of the given video memory and the given modes, on a 1920 x 1080 desktop.
class UserConfig : public ::testing::Test {
protected:
    // The tables must exist before LoadTuningTables, which treats a missing file as a fatal error.
    // The 3 becomes the profiles' version, against which the tests' settings_version values are
    // judged. No user file is read here; each test does that after preparing its own file and
    // machine.
    UserConfig() {
        core_test::WriteTuningFiles(3);
        config.LoadTuningTables();
        SetMachine(4096, {{1920, 1080}});
    }
    // The adapter profile and the display are set through free functions and outlive the fixture,
    // so both go back to their defaults even after a failed assertion.
    ~UserConfig() override {
        qvDXGI_SetProfile(qvDXGI_DefaultProfile());
        qvWin_SetDisplay(qvWin_DefaultDisplay());
    }

    // Replaces the whole hardware profile, so a test may call it again after the constructor did.
    // The size is 64 bits wide because 4096 MB shifted to bytes is 4294967296, one more than 32
    // bits can hold. Modes keep the order given, which matters to the tests that expect the first
    // suitable one.
    static void SetMachine(std::uint64_t megabytes, const std::vector<std::pair<int, int>>& modes) {
        qvDXGIHardwareProfile profile;
        qvDXGIAdapterDesc adapter = {};
        qvDXGI_SetDescription(&adapter, "Test Adapter");
        adapter.dedicatedVideoMemory = megabytes << 20;
        profile.adapters.push_back(adapter);
        for (const auto& [width, height] : modes)
            profile.modes.push_back({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 60, 1,
                                     QVDXGI_FORMAT_R8G8B8A8_UNORM, 0, 0});
        qvDXGI_SetProfile(profile);
    }

    // Declared before config, so the folder is there first and is destroyed last.
    core_test::WorkingFolder folder;
    CConfig config;
};

// An empty table still counts as read, but it has no settings_version and is therefore treated as
// an old file: the upgrade flag is set, the balanced profile supplies shadow quality 2, and the
// store takes the profiles' version 3.
TEST_F(UserConfig, AnEmptyConfigIsReadAndTakesTheBalancedProfile) {
    WriteFile("config.lua", "config = {}");
    EXPECT_TRUE(config.ReadUserConfig("config"));
    EXPECT_TRUE(config.GetUpgradeFlag());
    EXPECT_EQ(config.GetShadowQuality(), 2);
    EXPECT_TRUE(config.GetBloom());
    EXPECT_EQ(config.ReadInt("display.gamma"), 220);
    EXPECT_EQ(config.ReadInt("settings_version"), 3);
    EXPECT_EQ(config.GetFullscreenWidth(), 1920);  // the desktop: a new user
}

TEST_F(UserConfig, OnlyACurrentFileKeepsItsGraphics) {
    // A version equal to or above the profiles' 3 keeps the file's graphics. An older one, or none
    // (a nil value leaves no key in a Lua table), takes the profile's shadow quality of 2.
    const struct {
        const char* version;
        int shadows;
        bool upgraded;
    } rows[] = {{"3", 4, false}, {"7", 4, false}, {"2", 2, true}, {"nil", 2, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        WriteFile("config.lua", std::string("config = { settings_version = ") + row.version +
                                    ", graphics = { shadow_quality = 4, custom = 1 },"
                                    " display = { gamma = 300 } }");
        CConfig fresh;
        fresh.LoadTuningTables();
        EXPECT_TRUE(fresh.ReadUserConfig("config"));
        EXPECT_EQ(fresh.GetShadowQuality(), row.shadows);
        EXPECT_EQ(fresh.GetUpgradeFlag(), row.upgraded);
        // An upgrade drops the file's display values as well: gamma 300 survives only in a current
        // file, otherwise the default 220 applies. The stored version ends as 3 in either case,
        // even when the file said 7.
        EXPECT_EQ(fresh.ReadInt("display.gamma"), row.upgraded ? 220 : 300);
        EXPECT_EQ(fresh.ReadInt("settings_version"), 3);
    }
}

TEST_F(UserConfig, TheFilesDebuggingIsCarriedButNeverApplied) {
    WriteFile("config.lua", "config = { settings_version = 3, debugging = { lua_debugger = true, mine = 'x' } }");
    ASSERT_TRUE(config.ReadUserConfig("config"));
    EXPECT_FALSE(config.GetLuaDebugger());
    // The file's section is held apart from the live tree and is reached through
    // GetSavedDebugging, so a key of its own such as mine must not show up under debugging.
    EXPECT_EQ(config.GetConfigTree().FindPath("debugging.mine"), nullptr);
    config.WriteUserConfig("config");

    const std::string written = ReadFile("config.lua");
    EXPECT_NE(written.find("lua_debugger = true"), std::string::npos) << written;
    EXPECT_NE(written.find("mine = \"x\""), std::string::npos) << written;
    // The writer puts the saved section in place of the live one. toolport_socket is true in the
    // running store but was not in the file, so it must not be written.
    EXPECT_EQ(written.find("toolport_socket"), std::string::npos) << "the running defaults stay out";
    // The store itself is as before the write.
    EXPECT_FALSE(config.GetLuaDebugger());
    EXPECT_TRUE(config.GetToolportSocket());
    ASSERT_NE(config.GetSavedDebugging(), nullptr);
    EXPECT_TRUE(config.GetSavedDebugging()->FindPath("lua_debugger")->GetBool());
}

// The version is current, so no upgrade interferes and the old keys under graphics are carried
// into display. The file's 1600 x 900 also wins over the 1920 x 1080 desktop, which is only for
// users without a stored size.
TEST_F(UserConfig, AnOlderFilesDisplayKeysComeFromGraphics) {
    WriteFile("config.lua",
              "config = { settings_version = 3, graphics = { vsync = false, gamma = 250,"
              " resolution = { fullscreen = { width = 1600, height = 900 } }, refresh_rate = { limiter = 60 } } }");
    ASSERT_TRUE(config.ReadUserConfig("config"));
    EXPECT_FALSE(config.GetVsync());
    EXPECT_EQ(config.ReadInt("display.gamma"), 250);
    EXPECT_EQ(config.GetFullscreenWidth(), 1600);
    EXPECT_EQ(config.GetFullscreenHeight(), 900);
    EXPECT_FLOAT_EQ(config.GetRefreshRateLimiter(), 60.0f);
    EXPECT_EQ(config.GetWindowedWidth(), 1280);  // a default: the file has no such old key
}

TEST_F(UserConfig, TheFileNameTakesLuaUnlessItHasAnExtension) {
    WriteFile("my.lua", "config = { settings_version = 3, localisation = { language = 'de' } }");
    ASSERT_TRUE(config.ReadUserConfig("my.lua"));
    EXPECT_EQ(config.ReadString("localisation.language"), "de");
    // Reading opens a name that has an extension as it stands, while writing adds .lua even then,
    // so the same argument leads to my.lua.lua here.
    config.WriteUserConfig("my.lua");
    EXPECT_TRUE(std::filesystem::exists("my.lua.lua"));

    // The extension does not decide how the text is read: a .bat file is still run as Lua. It has
    // no settings_version either, and its language is kept all the same, so an upgrade leaves
    // localisation alone.
    WriteFile("start.bat", "config = { localisation = { language = 'fr' } }");
    CConfig other;
    other.LoadTuningTables();
    ASSERT_TRUE(other.ReadUserConfig("start.bat"));
    EXPECT_EQ(other.ReadString("localisation.language"), "fr");
    EXPECT_FALSE(CConfig().ReadUserConfig("absent"));
}

TEST_F(UserConfig, CommandLineOptionsOfTheFileArriveAndAreKept) {
    // Parsed before the file is read, as the file's options may only add to what is already there:
    // use_zads stays 1, and dumplogs, given by the file alone, arrives.
    config.ParseCommandLine("-use_zads 1", true);
    WriteFile("config.lua", "config = { settings_version = 3, command_line_options = '-use_zads 0 -dumplogs x' }");
    ASSERT_TRUE(config.ReadUserConfig("config"));
    std::string value;
    EXPECT_TRUE(config.GetOption("use_zads", value));
    EXPECT_EQ(value, "1") << "the real command line wins";
    EXPECT_TRUE(config.GetOption("dumplogs", value));
    EXPECT_EQ(value, "x");
    // The file's own option text is written back, not the merged result, so the 0 for use_zads
    // stays in the file although 1 was in force.
    config.WriteUserConfig("config");
    EXPECT_NE(ReadFile("config.lua").find("command_line_options = \"-use_zads 0 -dumplogs x\""), std::string::npos);
}

// A broken file counts as not read: defaults, "balanced", the current version and the desktop; the file
// itself is kept, moved aside, so the write at exit cannot replace the player's settings.
TEST_F(UserConfig, ABrokenFileIsNotReadAndIsKeptAside) {
    // The table is complete before the error is raised, so 4 and 99 did exist in the script;
    // neither may reach the store.
    const std::string broken = "config = { graphics = { shadow_quality = 4 }, display = { gamma = 99 } }\nerror('no')";
    WriteFile("config.lua", broken);
    SetMachine(1024, {{1280, 720}, {1366, 768}});
    EXPECT_FALSE(config.ReadUserConfig("config"));
    // The balanced profile applies here too, but a file that could not be read is not an upgrade,
    // so the flag stays false.
    EXPECT_FALSE(config.GetUpgradeFlag());
    EXPECT_EQ(config.GetShadowQuality(), 2);
    EXPECT_EQ(config.ReadInt("display.gamma"), 220);
    EXPECT_EQ(config.ReadInt("settings_version"), 3);
    // The choice of screen size runs after a failed read as well: with 1024 MB the 1920 x 1080
    // desktop gives way to the 16:9 mode 1280 x 720.
    EXPECT_EQ(config.GetFullscreenWidth(), 1280);
    EXPECT_FALSE(config.GetLuaDebugger());
    EXPECT_EQ(ReadFile("config.lua.bad"), broken);
    config.WriteUserConfig("config");
    EXPECT_EQ(ReadFile("config.lua.bad"), broken) << "the write at exit leaves the damaged file alone";
    // rfind with position 0 can match only at the start, so this asks whether the new file begins
    // with the table.
    EXPECT_EQ(ReadFile("config.lua").rfind("config = {\n", 0), 0u);
}

// Whatever the damage, the file is kept byte for byte beside the name it had, and one log line names
// both; the store starts from the defaults. A sound file and a missing one leave nothing aside.
TEST_F(UserConfig, ADamagedFileIsKeptAsBadAndNamedInTheLog) {
    // The truncated row keeps half of these 68 characters, which ends inside the open table, just
    // after "settings_version = 3, g", and so cannot be parsed.
    const std::string sound = "config = { settings_version = 3, graphics = { shadow_quality = 4 } }";
    const struct {
        const char* name;
        std::string text;  // the file's contents; "-" for no file at all
        // Independent of reason: a chunk that runs but leaves a wrong kind of value answers true
        // and is still set aside, while a missing file answers false and leaves nothing.
        bool read;         // what the reader answers
        const char* reason;  // in the log line; null: no line, nothing kept
    } rows[] = {
        {"truncated", sound.substr(0, sound.size() / 2), false, "config.lua:1:"},
        {"garbage", "\x89PNG\r\n\x1a\n\xff\xfe junk }}}", false, "config.lua:1:"},
        {"empty", "", true, "it does not set the table \"config\""},
        {"not a table", "config = 5", true, "it does not set the table \"config\""},
        {"raises", "error('settings are cursed')", false, "settings are cursed"},
        {"a section of the wrong kind", "config = { settings_version = 3, graphics = { shadow_quality = 4 }, display = 5 }",
         true, "its section \"display\" is a number, not a table"},
        {"a version that is text", "config = { settings_version = '3', graphics = { shadow_quality = 4 } }", true,
         "its section \"settings_version\" is a string, not a number"},
        {"options that are a table", "config = { command_line_options = { '-x' } }", true,
         "its section \"command_line_options\" is a table, not a string"},
        {"a boolean section", "config = { localisation = true }", true, "its section \"localisation\" is a boolean, not a table"},
        {"runs forever", "while true do end", false, "ran too long"},
        {"sound", sound, true, nullptr},
        {"missing", "-", false, nullptr},
    };
    const std::string log = folder.Path() + "/diagnostics.txt";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // What the row before left would spoil the existence checks. Removing a file that is not
        // there is no error for std::filesystem::remove.
        std::filesystem::remove("config.lua");
        std::filesystem::remove("config.lua.bad");
        std::filesystem::remove(log);
        if (row.text != "-") WriteFile("config.lua", row.text);
        // Shadow quality 4 is expected of the sound row alone. The missing row has no reason but
        // was not read, so it gets the profile's 2 like the damaged ones.
        QV_RUN_IN_CHILD({
            core_test::LogTo(log);
            CConfig fresh;
            fresh.LoadTuningTables();
            QV_CHILD_CHECK(fresh.ReadUserConfig("config") == row.read);
            QV_CHILD_CHECK(fresh.GetShadowQuality() == (row.reason || !row.read ? 2 : 4)) << fresh.GetShadowQuality();
            qv_Log_CloseFile();
            const std::string written = ReadFile(log);
            if (row.reason) {
                // The damaged file is moved, not copied: the old name must be gone and the new one
                // must hold the same text.
                QV_CHILD_CHECK(!std::filesystem::exists("config.lua"));
                QV_CHILD_CHECK(ReadFile("config.lua.bad") == row.text);
                const std::string line = "Configuration file config.lua is damaged (";
                const std::size_t at = written.find(line);
                QV_CHILD_CHECK(at != std::string::npos) << written;
                const std::string rest = written.substr(at);
                // The reason must stand before the end of that line. If it is absent, find gives
                // npos, the largest value, and the comparison fails as it should.
                QV_CHILD_CHECK(rest.find(row.reason) < rest.find('\n')) << written;
                QV_CHILD_CHECK(rest.find("): kept as config.lua.bad, the default settings apply\n") != std::string::npos)
                    << written;
                // Searching from one past the first match finds a second report, if there is one.
                QV_CHILD_CHECK(written.find(line, at + 1) == std::string::npos) << "one line\n" << written;
            } else {
                QV_CHILD_CHECK(!std::filesystem::exists("config.lua.bad"));
                QV_CHILD_CHECK(written.find("Configuration file") == std::string::npos) << written;
            }
        });
    }
}

// The rows pin the rule: with too little memory (1024 MB is, 1400 MB is not), the first listed
// mode of the desktop's shape with a height from 700 to 800 is taken. For a 1280 x 1024 desktop,
// 5:4, 1250 x 1000 has the shape but is too tall, so 1000 x 800 wins. Without a match, or on a
// desktop lower than 800, the desktop size stays.
TEST_F(UserConfig, ADesktopBelowTheMemoryBoundTakesASmallerModeOfItsShape) {
    const struct {
        const char* name;
        int desktopWidth, desktopHeight;
        std::uint64_t megabytes;
        std::vector<std::pair<int, int>> modes;
        int width, height;
    } rows[] = {
        {"first 16:9 in the band", 1920, 1080, 1024, {{1024, 768}, {1408, 792}, {1280, 720}}, 1408, 792},
        {"upper bound inclusive", 1280, 1024, 1024, {{1250, 1000}, {1000, 800}, {875, 700}}, 1000, 800},
        {"lower bound inclusive", 1280, 1024, 1024, {{1280, 1024}, {875, 700}}, 875, 700},
        {"no mode of the shape", 1920, 1080, 1024, {{1024, 768}, {1280, 800}}, 1920, 1080},
        {"enough memory", 1920, 1080, 1400, {{1280, 720}}, 1920, 1080},
        {"a desktop lower than 800", 1280, 768, 512, {{1280, 720}, {1200, 720}}, 1280, 768},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        qvWinDisplay display = qvWin_DefaultDisplay();
        display.width = row.desktopWidth;
        display.height = row.desktopHeight;
        qvWin_SetDisplay(display);
        SetMachine(row.megabytes, row.modes);
        CConfig fresh;
        fresh.LoadTuningTables();
        // No such file exists, so the reader takes the path of a new user, the one that looks at
        // the desktop. Display and machine must be set before this call.
        fresh.ReadUserConfig("none");
        EXPECT_EQ(fresh.GetFullscreenWidth(), row.width);
        EXPECT_EQ(fresh.GetFullscreenHeight(), row.height);
    }
}

// 3972 MB counts as 4 GB although it is 124 MB short, and one megabyte less gives 3, so this is
// not rounding to the nearest. An override replaces the adapter's size, and one that is not a
// number gives 0 instead of falling back to the adapter.
TEST_F(UserConfig, VideoMemoryBecomesGigabytes) {
    const struct {
        std::uint64_t megabytes;
        const char* options;
        int gigabytes;
    } rows[] = {{3972, "", 4}, {3971, "", 3}, {4096, "-override_vram 2048", 2}, {4096, "-override_vram lots", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.megabytes);
        SetMachine(row.megabytes, {{1920, 1080}});
        CConfig fresh;
        // The override must be parsed before the read, which works out the video memory.
        fresh.ParseCommandLine(row.options, true);
        fresh.ReadUserConfig("none");
        EXPECT_EQ(fresh.GetVram(), row.gigabytes);
    }
}

TEST_F(UserConfig, TheAdaptersGoToTheStartUpLog) {
    qvDXGIHardwareProfile profile;
    qvDXGIAdapterDesc adapter = {};
    qvDXGI_SetDescription(&adapter, "Primary Card");
    profile.adapters.push_back(adapter);  // no dedicated memory: the largest of the others counts
    qvDXGI_SetDescription(&adapter, "Second Card");
    // The first adapter was copied into the list, so changing this variable does not touch it. The
    // ull suffix matters: 2048 shifted by 20 is 2147483648, too large for a 32-bit int.
    adapter.dedicatedVideoMemory = 2048ull << 20;
    profile.adapters.push_back(adapter);
    qvDXGI_SetProfile(profile);

    // Must exist before the read, since it collects the log lines checked below.
    core_test::TestApplication application(&config);
    config.ReadUserConfig("none");
    ASSERT_EQ(application.lines.size(), 2u);
    EXPECT_EQ(application.lines[0], "GPU\t\t\t : Primary Card\nDedicated    : 0MB\nPrimary      : true");
    EXPECT_EQ(application.lines[1], "GPU\t\t\t : Second Card\nDedicated    : 2048MB\nPrimary      : false");
    EXPECT_EQ(config.GetVram(), 2);
}

TEST(UserConfigWriter, WritesTheDocumentedForm) {
    CConfig config;
    CDataObject& tree = config.GetConfigTree();
    // Emptied so that the defaults do not appear in the expected text.
    tree = CDataObject();
    // The second argument makes FindPath create the missing nodes. vsync is added before gamma but
    // comes after it in the text, so the order written is not the order of insertion.
    tree.FindPath("display.vsync", true)->SetBool(true);
    tree.FindPath("display.gamma", true)->SetInt(220);
    tree.FindPath("settings_version", true)->SetInt(3);
    EXPECT_EQ(config.BuildUserConfigText(),
              "config = {\n"
              "display = \n"
              "{\n"
              "  gamma = 220, \n"
              "  vsync = true\n"
              "}, \n"
              "settings_version = 3\n"
              "}");
}

// Whatever a string or a name holds, the written file reads back as the same store.
TEST_F(UserConfig, WhatIsWrittenReadsBackUnchanged) {
    // Holds a backslash, quotes, line breaks, a tab and a control character, which would break or
    // change a Lua string if written unescaped.
    const std::string path = "C:\\Games\\Wrakk \"Deep\" Havoc\nline two\r\t\x01";
    config.WriteString("controller.path", path);
    // A name with a space, and end below, which is a Lua keyword, cannot stand as bare table keys,
    // so the writer has to quote them.
    config.WriteString("controller.odd name", "x");
    config.WriteString("controller.end", "y");
    config.WriteFloat("controller.scale", 0.125f);
    config.WriteString("command_line_options", "-use_config \"my file\"");
    config.WriteUserConfig("config");
    // The text goes to a temporary file first; none may be left once the write has succeeded.
    EXPECT_FALSE(std::filesystem::exists("config.lua.tmp"));

    // A second store, so that the values can come only from the file.
    CConfig reread;
    reread.LoadTuningTables();
    ASSERT_TRUE(reread.ReadUserConfig("config")) << ReadFile("config.lua");
    EXPECT_EQ(reread.ReadString("controller.path"), path);
    EXPECT_EQ(reread.ReadString("controller.odd name"), "x");
    EXPECT_EQ(reread.ReadString("controller.end"), "y");
    EXPECT_FLOAT_EQ(reread.ReadFloat("controller.scale"), 0.125f);
    std::string value;
    EXPECT_TRUE(reread.GetOption("use_config", value));
    EXPECT_EQ(value, "my file");
}

TEST_F(UserConfig, AWriteThatCannotOpenKeepsThePreviousFile) {
    WriteFile("config.lua", "config = { settings_version = 3 }");
    // A directory under the temporary name makes opening it fail before config.lua is touched, so
    // the old text must still be there in full.
    std::filesystem::create_directory("config.lua.tmp");  // the temporary file cannot be made
    const std::string log = folder.Path() + "/diagnostics.txt";
    QV_RUN_IN_CHILD({
        core_test::LogTo(log);
        config.WriteUserConfig("config");
        qv_Log_CloseFile();
        QV_CHILD_CHECK(ReadFile("config.lua") == "config = { settings_version = 3 }");
        QV_CHILD_CHECK(ReadFile(log).find("Could not write config.lua") != std::string::npos) << ReadFile(log);
    });
}

}  // namespace
