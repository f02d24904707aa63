// A Lua module loads from a ZIP-format archive through the content system, with the hooks start-up
// installs: the archive and its scripts are made by the test.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/front/qv_Content.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip_test_writer.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/startup/qv_StartupScripting.h"
#include "engine/system/services/qv_ServiceActiveData.h"

namespace startup_script_archive_test {

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

TEST(StartupScripts, AModuleLoadsFromAnArchiveThroughTheContentSystem) {
    qv_File_Init();
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    qv_Startup_InstallScriptHooks();

    TempFolder folder;
    qv_zip_test::TestArchive archive;
    archive.entries = {
        qv_zip_test::Entry("Lua/Game/Rules.lua", "rules = {laps = 3} return rules"),
        qv_zip_test::Entry("Lua/Game/Helper.lua", "helper_loaded = true"),
    };
    const std::string path = folder / "scripts.zad";
    WriteBytes(path, qv_zip_test::WriteZip(archive));
    ASSERT_EQ(qv_Content_AddArchiveSimple(path.c_str(), 1), 0);
    // The scripts' own section entry (an application's content paths name it); results found through
    // the default entries alone are skipped by folder loads.
    qv_Content_AddSectionEntry("#LUASCRIPT", "Lua", "Scripts");

    {
        QV::CLua lua;
        EXPECT_EQ(lua.require("game.rules"), 0);
        EXPECT_TRUE(lua.isModuleLoaded("game.rules"));
        QV::CStack stack(lua);
        qvS32 laps = 0;
        EXPECT_TRUE(stack.tryGetGlobal_qvS32("rules.laps", &laps));
        EXPECT_EQ(laps, 3);
        // Every script of a folder; a missing module; a name that would leave the content tree.
        EXPECT_EQ(lua.requireOptional("game*"), 0);
        bool helper = false;
        EXPECT_TRUE(stack.tryGetGlobal_qvBool("helper_loaded", &helper));
        EXPECT_EQ(lua.require("game.absent"), 20);
        EXPECT_EQ(lua.require("..\\scripts.zad"), 20);
    }

    qv_Startup_RemoveScriptHooks();
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

// The shared script state that start-up makes (after the content system) publishes "content": a script run
// in it reaches the content system's path tokens.
TEST(StartupScripts, TheSharedScriptStateSeesTheContentInterface) {
    qv_File_Init();
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    qv_Startup_InstallScriptHooks();
    QV::ActiveDataService* data = qv_Service_CreateActiveData();
    ASSERT_NE(data, nullptr);
    auto* lua = static_cast<QV::CLua*>(data->GetScriptState());
    ASSERT_NE(lua, nullptr);

    EXPECT_EQ(lua->parseStream("content:set_token_replacement('$TRACK$', 'Dunes')"), 0);
    EXPECT_EQ(qv_Content_GetMacro("$TRACK$"), "Dunes");
    // A child context of that state sees it too (it lives on the shared globals).
    {
        QV::CLua child(lua);
        EXPECT_EQ(child.parseStream("content:set_token_replacement('$TRACK$', 'Quarry')"), 0);
    }
    EXPECT_EQ(qv_Content_GetMacro("$TRACK$"), "Quarry");

    qv_Service_DeleteActiveData();
    qv_Startup_RemoveScriptHooks();
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

}  // namespace startup_script_archive_test
