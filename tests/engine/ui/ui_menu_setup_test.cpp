// What the menu system puts in front of its scripts and keeps beside it: the vocabulary tables, the shared
// display record, the platform name and the folder macros rebuilt by screen height and pixel density.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/qv_Zorv.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/qv_ZorvFolderMacros.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "engine/ui/qv_ZorvVocabularies.h"

namespace {

// Runs "return <expression>" in the menus context and gives tostring of the result.
std::string InMenus(CZorv& zorv, const std::string& expression) {
    QV::CLua* menus = zorv.GetMenuScriptContext();
    // The lock is held until the function returns, so the load, the call and the reading of the
    // result happen as one step on the shared Lua state.
    std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
    lua_State* L = menus->GetLuaState();
    const std::string chunk = "return tostring(" + expression + ")";
    // This text stays when the chunk fails to compile or to run, which keeps a failure apart from
    // an expression whose value is nil, since that gives "nil".
    std::string result = "error";
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=setup") == 0) {
        // The chunk runs in the menus context's own environment, as a menu module would.
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        // The globals table is on top of the chunk, which is why the chunk is at -2. The call pops
        // the table and leaves the chunk where lua_pcall expects it.
        lua_setfenv(L, -2);
        // The string belongs to Lua and is only sure to last while it is on the stack, so it is
        // copied into result before the stack is cleared.
        if (lua_pcall(L, 0, 1, 0) == 0 && lua_tostring(L, -1)) result = lua_tostring(L, -1);
    }
    // This also removes the error message a failed load or call leaves behind, so the next call
    // starts from an empty stack.
    lua_settop(L, 0);
    return result;
}

TEST(MenuSetup, VocabulariesAreRootTablesThatMenuModulesSee) {
    CZorv zorv;
    zorv.Initialise();
    EXPECT_EQ(InMenus(zorv, "text_alignment.centre"), "4");
    EXPECT_EQ(InMenus(zorv, "anchor.centre"), "13");
    EXPECT_EQ(InMenus(zorv, "transition.continuous"), "16");
    EXPECT_EQ(InMenus(zorv, "blend_mode.modulate_x2"), "6");
    EXPECT_EQ(InMenus(zorv, "pixel_shader.dissolve_mask"), "42");
    // No name in transition has the value 2. A lookup by name could not show that, so the loop
    // goes through every value.
    EXPECT_EQ(InMenus(zorv,
                      "(function() for _, v in pairs(transition) do if v == 2 then return 'two' end end "
                      "return 'none' end)()"),
              "none");
    std::size_t count = 0;
    const CZorvVocabulary* tables = qv_Zorv_GetVocabularies(&count);
    // This has to be an assertion: names below has five elements and is indexed up to count, so a
    // larger count would read past its end.
    ASSERT_EQ(count, 5u);
    const std::size_t names[] = {9, 6, 7, 17, 10};
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(tables[i].global);
        EXPECT_EQ(tables[i].count, names[i]);
        // The keys are counted in Lua as well, because two entries with one name would collapse
        // into a single key and give fewer than the C++ count.
        EXPECT_EQ(InMenus(zorv, "(function() local n = 0 for _ in pairs(" + std::string(tables[i].global) +
                                    ") do n = n + 1 end return n end)()"),
                  std::to_string(names[i]));
    }
    zorv.DestroyAllMenus();
    // The table is read again after the menus are destroyed, which shows that its life is not tied
    // to any menu.
    EXPECT_EQ(InMenus(zorv, "anchor.bottom_right"), "17") << "root globals survive";
}

TEST(MenuSetup, ControlActionsAreRootNumbersUpToTheFirstUnnamedOne) {
    const char* named[] = {"ACCEPT", "BACK", "PAUSE"};
    // Three names are given, yet the call answers 16 both here and for the list with a gap.
    ASSERT_EQ(qv_Control_SetActions(named, 3), 16);
    {
        // Each menu system lives in its own block and is initialised after the names are set, so
        // the second list is seen by a new system and not by one that has already published the
        // first.
        CZorv zorv;
        zorv.Initialise();
        EXPECT_EQ(InMenus(zorv, "CONTROL_ACCEPT"), "0");
        EXPECT_EQ(InMenus(zorv, "CONTROL_PAUSE"), "2");
    }
    // The empty name at index 1 ends the publishing. PAUSE has a name at index 2 but gets no
    // global, so CONTROL_PAUSE reads nil.
    const char* gap[] = {"ACCEPT", "", "PAUSE"};
    ASSERT_EQ(qv_Control_SetActions(gap, 3), 16);
    {
        CZorv zorv;
        zorv.Initialise();
        EXPECT_EQ(InMenus(zorv, "CONTROL_ACCEPT"), "0");
        EXPECT_EQ(InMenus(zorv, "CONTROL_PAUSE"), "nil");
    }
    // The action names are held outside the menu systems, so they would outlast this test if they
    // were not shut down here.
    qv_Control_Shutdown();
}

TEST(MenuSetup, MenuSystemsShareOneDisplayRecordWhileAnyLives) {
    // The counts below are absolute, so the test needs every earlier menu system in the process to
    // be gone.
    EXPECT_EQ(CZorvDisplayInfoService::UseCount(), 0);
    {
        CZorv first;
        CZorvDisplayInfo* display = first.GetDisplayInfo();
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->GetInputSource(), 0);
        EXPECT_TRUE(display->GetAutoscale());
        EXPECT_EQ(display->GetPpi(), 72);
        EXPECT_EQ(display->GetPpiThreshold(), 280u);
        // 279 and 280 lie on either side of the threshold of 280, and the threshold itself already
        // counts as high density.
        display->SetPpi(279);
        EXPECT_STREQ(display->GetDensityClass(), "ppi_low");
        display->SetPpi(280);
        EXPECT_STREQ(display->GetDensityClass(), "ppi_high");
        // The centre is half of the authored size: 1280 / 2 = 640 and 720 / 2 = 360.
        first.SetAuthoredResolution(1280, 720);
        EXPECT_EQ(display->GetAuthoredCentreX(), 640.0f);
        EXPECT_EQ(display->GetAuthoredCentreY(), 360.0f);
        // Edit mode is switched on before the second system exists, so its constructor is shown to
        // join the record as it stands and not to reset it.
        first.EnableEditMode();
        {
            CZorv second;
            EXPECT_EQ(second.GetDisplayInfo(), display);
            EXPECT_TRUE(second.IsEditMode());
            // The write goes through the second system and is read through the first, which would
            // fail if each kept a value of its own.
            second.SetInputSourceType(3);
            EXPECT_EQ(first.GetInputSourceType(), 3);
            EXPECT_EQ(CZorvDisplayInfoService::UseCount(), 2);
        }
        // The second system gave up its use when its block ended, but the record stays because the
        // first still holds one.
        EXPECT_EQ(CZorvDisplayInfoService::UseCount(), 1);
    }
    EXPECT_EQ(CZorvDisplayInfoService::UseCount(), 0);
    EXPECT_EQ(CZorvDisplayInfoService::Get(), nullptr);
    // The old record was left at 280 ppi, in edit mode and with input source 3. None of that may
    // show here.
    CZorv third;
    EXPECT_EQ(third.GetDisplayInfo()->GetPpi(), 72) << "a fresh record after the last one went";
    EXPECT_FALSE(third.IsEditMode());
    EXPECT_EQ(third.GetInputSourceType(), 0);
}

TEST(MenuSetup, InputSourceNames) {
    const char* names[] = {"unknown", "controller", "keyboard", "mouse", "touch", "unknown"};
    // Codes 1 to 4 have names. Code 0, code 5 just past the end and a negative code all answer
    // "unknown".
    for (int code = 0; code < 6; ++code) EXPECT_STREQ(CZorvDisplayInfo::GetInputSourceName(code), names[code]);
    EXPECT_STREQ(CZorvDisplayInfo::GetInputSourceName(-1), "unknown");
}

TEST(MenuSetup, PlatformNamesAreCopiedAndCoded) {
    CZorv zorv;
    EXPECT_STREQ(zorv.GetPlatformName(), "PC");
    char name[] = "xbox_one";
    EXPECT_EQ(zorv.SetPlatformName(name), 5);
    // Both texts have eight characters, so the overwrite exactly fits the array with its
    // terminating zero. Had only the pointer been kept, the next check would read the new text.
    std::strcpy(name, "overwrit");
    EXPECT_STREQ(zorv.GetPlatformName(), "xbox_one") << "a copy is kept";
    // A name without a code is still stored. Only the code says that it was not recognised.
    EXPECT_EQ(zorv.SetPlatformName("Wii"), -1);
    EXPECT_STREQ(zorv.GetPlatformName(), "Wii");
    EXPECT_EQ(qv_Zorv_GetPlatformCode(), -1);
    EXPECT_EQ(zorv.SetPlatformName("iPhone"), 7);
    // The platform is not a member of zorv: this free function changes what zorv answers.
    // Resetting it also keeps the name from reaching later tests.
    qv_Zorv_ResetPlatform();
    EXPECT_STREQ(zorv.GetPlatformName(), "PC");
    EXPECT_EQ(qv_Zorv_GetPlatformCode(), 0);
}

// The tests fill a source section of the content system, rebuild the target section from it and
// compare the target's paths in order. The display record is the fixture's own, so height and
// density can be set without a menu system.
class FolderMacros : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        display.SetVisibleSize(1920.0f, 1080.0f);
    }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    void Source(const std::vector<std::pair<const char*, const char*>>& entries) {
        // The old section is removed so that entries of an earlier case do not stay, then made
        // again even when there are no entries. An empty source and a missing one behave
        // differently: the first empties the target, the second leaves it alone.
        qv_Content_RemoveSection(kQvZorvAssetSource);
        qv_Content_GetOrAddSection(kQvZorvAssetSource);
        for (const auto& [path, tag] : entries) qv_Content_AddSectionEntry(kQvZorvAssetSource, path, tag);
    }
    std::vector<std::string> Target() {
        QV::SectionList::Section section;
        std::vector<std::string> paths;
        // The marker keeps a missing target apart from one that exists with no entries, which
        // gives an empty list.
        if (!qv_Content_FindSection(kQvZorvAssetFolders, &section)) return {"(no section)"};
        for (std::uint32_t i = 0; i < section.count; ++i) paths.emplace_back(section.entries[i].path);
        return paths;
    }
    CZorvDisplayInfo display;
};

TEST_F(FolderMacros, TheTargetFollowsTheScreenHeightAndDensity) {
    // The tags are written in mixed case because they must match whatever their case. The
    // resolution folders come first here although the target puts the density folder before them.
    const std::vector<std::pair<const char*, const char*>> standard = {
        {"ui\\h720", "resolution"}, {"ui\\h1080", "Resolution"}, {"ui\\ppi_low", "ppi"},
        {"ui\\ppi_high", "PPI"},    {"ui\\common", "default"},
    };
    struct Case {
        const char* what;
        float height;
        std::vector<std::pair<const char*, const char*>> source;
        std::vector<std::string> target;
    };
    // The largest height that does not exceed the visible one wins, so 1080 takes h1080 and 900
    // takes h720. 600 is below both and falls back to the smallest, h720. Every entry of the
    // chosen height is kept, and the target's order is density, resolution, default. The density
    // keeps its initial value, which selects ppi_low.
    const Case cases[] = {
        {"visible height 1080", 1080.0f, standard, {"ui\\ppi_low", "ui\\h1080", "ui\\common"}},
        {"visible height 900", 900.0f, standard, {"ui\\ppi_low", "ui\\h720", "ui\\common"}},
        {"visible height 600: the smallest", 600.0f, standard, {"ui\\ppi_low", "ui\\h720", "ui\\common"}},
        {"two h720 entries, in source order",
         720.0f,
         {{"a\\h720", "resolution"}, {"b\\h720", "resolution"}, {"c\\h1080", "resolution"}},
         {"a\\h720", "b\\h720"}},
        {"a capital H is not a height", 1080.0f, {{"ui\\H720", "resolution"}, {"ui\\x", "default"}}, {"ui\\x"}},
        {"other tags are ignored", 1080.0f, {{"ui\\h720", "font"}, {"ui\\x", "default"}}, {"ui\\x"}},
        {"an empty source empties the target", 1080.0f, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This entry must be gone after the rebuild. It is what makes the empty source a real
        // test, since the target then has something to lose.
        qv_Content_AddSectionEntry(kQvZorvAssetFolders, "stale", "old");
        Source(c.source);
        display.SetVisibleSize(1920.0f, c.height);
        RefreshFolderMacro(kQvZorvAssetFolders, kQvZorvAssetSource, display);
        EXPECT_EQ(Target(), c.target);
    }
    // 300 is above the threshold of 280, so the same source and height now give ppi_high and
    // nothing else changes.
    display.SetPpi(300);
    Source(standard);
    display.SetVisibleSize(1920.0f, 1080.0f);
    RefreshFolderMacro(kQvZorvAssetFolders, kQvZorvAssetSource, display);
    EXPECT_EQ(Target(), (std::vector<std::string>{"ui\\ppi_high", "ui\\h1080", "ui\\common"}));
}

TEST_F(FolderMacros, AMissingSourceLeavesTheTargetAndDefaultsAreStampedAfresh) {
    qv_Content_RemoveSection(kQvZorvAssetSource);
    qv_Content_AddSectionEntry(kQvZorvAssetFolders, "kept", "old");
    RefreshFolderMacro(kQvZorvAssetFolders, kQvZorvAssetSource, display);
    // Without a source section the rebuild returns with the old target intact.
    EXPECT_EQ(Target(), std::vector<std::string>{"kept"});

    Source({{"ui\\common", "default"}});
    QV::SectionList::Section source;
    ASSERT_TRUE(qv_Content_FindSection(kQvZorvAssetSource, &source));
    RefreshFolderMacro(kQvZorvAssetFolders, kQvZorvAssetSource, display);
    QV::SectionList::Section target;
    ASSERT_TRUE(qv_Content_FindSection(kQvZorvAssetFolders, &target));
    ASSERT_EQ(target.count, 1u);
    // The target's entry was added after the source's, so its sequence number must be higher. An
    // equal number would mean that the source's stamp was copied along with the path.
    EXPECT_GT(target.entries[0].sequence, source.entries[0].sequence);

    // The menu system rebuilds both macros before its boot script runs.
    qv_Content_RemoveSection(kQvZorvAssetFolders);
    {
        CZorv zorv;
        // The size is set before the folders because SetAssetFolders does the rebuild, which reads
        // the visible height.
        zorv.GetDisplayInfo()->SetVisibleSize(1920.0f, 1080.0f);
        zorv.SetAssetFolders("no_boot_here");
    }
    // The source still holds its single default entry from above, so that is the whole target.
    EXPECT_EQ(Target(), std::vector<std::string>{"ui\\common"});
}

}  // namespace

namespace {

TEST(MenuSetup, ScriptsMakeContainersThatTheMenuSystemOwns) {
    CZorv zorv;
    zorv.Initialise();
    EXPECT_EQ(InMenus(zorv, "QV_CZorvPropertyManager().___typename"), "QV_CZorvPropertyManager");
    EXPECT_EQ(InMenus(zorv, "(function() local c = QV_CZorvPropertyManager() c.lap = 3 return c.lap end)()"), "3");
    EXPECT_EQ(InMenus(zorv, "(function() properties.mine = QV_CZorvPropertyManager() return properties.mine end)()"),
              "nil")
        << "a script cannot store a container as a value: the field is cleared";
    // Each of the three evaluations above made one container. The one whose storing was refused is
    // counted as well, since the menu system owns it from its creation.
    EXPECT_EQ(zorv.GetScriptPropertiesCount(), 3u);

    // The class is registered by the constructor, in its fixed slot among the library's classes.
    CZorv fresh;
    // Initialise has not been called on this system, so the function can only come from the
    // constructor.
    EXPECT_EQ(InMenus(fresh, "type(QV_CZorvPropertyManager)"), "function");
    EXPECT_STREQ(CZorv::kScriptClasses[4].luaName, "QV_CZorvPropertyManager");
    EXPECT_STREQ(CZorv::kScriptClasses[CZorv::kScriptClassSlots - 1].luaName, "QV_ZorvMIPStageLump");
    // ASan: the three are freed with the menu system.
}

TEST(MenuSetup, ScriptsReachTheImageListAsGraphics) {
    CZorv zorv;
    zorv.Initialise();
    EXPECT_EQ(InMenus(zorv, "graphics.___typename"), "QV_CZorvGFXInterface");
    EXPECT_EQ(InMenus(zorv, "graphics:require('ui_menu_x')"), "true");
    // The image was required in lower case and is found in upper case, so names match without
    // regard to case.
    EXPECT_NE(CZorvGFXInterface::FindEntry("UI_MENU_X"), nullptr);
    EXPECT_EQ(InMenus(zorv, "graphics:require('hud_icons_*')"), "false") << "a pattern answers false";
    EXPECT_EQ(InMenus(zorv, "graphics:require_always('ui_menu_kept')"), "true");
    EXPECT_TRUE(CZorvGFXInterface::FindEntry("ui_menu_kept")->keep.load());
    // Only the type is checked, because whether loading is under way depends on timing.
    EXPECT_EQ(InMenus(zorv, "type(graphics:is_async_busy())"), "boolean");
    EXPECT_EQ(InMenus(zorv, "(function() graphics:release('ui_menu_x') graphics:unload() "
                            "graphics:set_auto_reload(false) return 'ok' end)()"),
              "ok");
    // The entry can still be found after the release and the unload, with the single require
    // balanced by the single release.
    EXPECT_EQ(CZorvGFXInterface::FindEntry("ui_menu_x")->referenceCount.load(), 0);
}

}  // namespace
