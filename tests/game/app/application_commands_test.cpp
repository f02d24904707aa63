// The "Application" object of the menu scripts: the class "ApplicationCommands", its questions, quitting,
// the graphics profiles and the binding's checks of calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <lua.hpp>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/scripting/lua_test_support.h"
#include "game/app/CRustpail.h"
#include "game/app/CRustpailCommand.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/CGameUI.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// Drives the startup steps of CRustpail inside a child process and then questions the global Lua
// object Application, comparing each answer as text such as "true", "nil" or "100". There are two
// routes to that object: the first test publishes the command object by hand into the fixture's
// own Lua state, while the second finds it already in the state that belongs to CGameUI. In both,
// the working folder and the two config files are set up before the application is constructed,
// and the command line is read before the game objects are created.
class ApplicationCommands : public qv_luatest::LuaTest {
protected:
    // Runs the chunk; the error text, or "" when it ran.
    std::string Error(const char* chunk) { return Run(chunk); }
};

// The order of the later checks matters. Application.Quit() passes no self, so it must raise an
// error and leave the quit flag false; that is tested before Application:Quit() sets the flag for
// good. The second StepCreateGameObjects call replaces the command object without publishing the
// new one here, so the Lua variable kept still refers to the old one and must give the null object
// error. From then on the C++ pointer command must not be used either.
TEST_F(ApplicationCommands, TheMenusAskTheApplicationAndCanQuitIt) {
    // chdir changes the whole process, which the child keeps away from other tests. It has to come
    // first because Data_Misc/config is created relative to the working folder. Each ofstream is a
    // temporary, closed at the end of its statement, so the text is on disk before the application
    // starts.
    QV_RUN_IN_CHILD({
        qv_test::TempFolder folder{"qv_app_commands"};
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
        std::filesystem::create_directories("Data_Misc/config");
        std::ofstream(kQvMiscMapsFile) << "texture_map = { _3GB = { cars = 1 } }";
        std::ofstream(kQvGraphicsProfilesFile)
            << "settings_version = 2\nprofiles = { balanced = { shadow_quality = 2, bloom = true } }";

        CRustpail application(nullptr, "-wrakkmods");
        QV_CHILD_CHECK(application.StepReadCommandLine());
        QV_CHILD_CHECK(application.StepCreateGameObjects());
        CRustpailCommand* command = application.GetCommand();
        QV_CHILD_CHECK(command != nullptr);
        CRustpailCommand::Publish(state, command);

        QV_CHILD_CHECK(Eval("Application:Is_PC_version()") == "true");
        QV_CHILD_CHECK(Eval("Application:Is_DEV_version()") == "true");
        QV_CHILD_CHECK(Eval("Application:Is_Xbone_version()") == "false");
        QV_CHILD_CHECK(Eval("Application:Is_PS4_version()") == "false");
        QV_CHILD_CHECK(Eval("Application:IsWrakkModsEnabled()") == "true");
        QV_CHILD_CHECK(Eval("Application:IsSavingEnabled()") == "false") << "mods switch saving off";
        QV_CHILD_CHECK(Eval("Application:IsZadDownloaded('LEV_BUSINESS_DISTRICT.ZAD')") == "true");
        QV_CHILD_CHECK(Eval("Application:IsZadDownloaded('lev_docks.zad')") == "true") << "the stub has it all";
        QV_CHILD_CHECK(Eval("Application:StreamingDownloadProgress()") == "100");
        QV_CHILD_CHECK(Eval("Application:get_graphics_profile('nope')") == "nil");
        QV_CHILD_CHECK(Eval("Application:get_graphics_profile('balanced').shadow_quality") == "2");
        QV_CHILD_CHECK(Eval("Application:get_graphics_profile('balanced').bloom") == "true");
        QV_CHILD_CHECK(Error("Application:ShowLogInScreen() Application:ShowLogInScreen(true) "
                             "Application:OnPressStart() Application:DisableSaving()") == "");

        const std::string dot = Error("Application.Quit()");
        QV_CHILD_CHECK(dot.find("Attempt to call null object (did you type '.' instead of ':') method Quit in "
                                "class ApplicationCommands?") != std::string::npos)
            << dot;
        QV_CHILD_CHECK(!application.IsQuitRequested());
        const std::string extra = Error("Application:Is_PC_version(1)");
        QV_CHILD_CHECK(extra.find("call parameter mismatch - too many or too few a parameter count declared, "
                                  "method Is_PC_version in class ApplicationCommands") != std::string::npos)
            << extra;
        QV_CHILD_CHECK(Error("Application:Quit()") == "");
        QV_CHILD_CHECK(application.IsQuitRequested());

        // A script that kept the object after the application let it go reaches nothing.
        QV_CHILD_CHECK(Error("kept = Application") == "");
        application.StepCreateGameObjects();  // a new command object replaces the old one
        const std::string stale = Error("kept:Is_PC_version()");
        QV_CHILD_CHECK(stale.find("Attempt to call null object") != std::string::npos) << stale;
        CRustpailCommand::Publish(state, nullptr);
        QV_CHILD_CHECK(Eval("Application") == "nil");
    });
}

// Runs "return tostring(<expression>)" in the menus' Lua state of the application's UI host.
std::string MenusEval(CGameUI& ui, const std::string& expression) {
    // Null when the UI host has no Lua context.
    QV::CLua* lua = ui.GetLuaContext();
    // This text equals none of the expected answers, so the caller's check fails instead of a null
    // pointer being used.
    if (!lua) return "no menus";
    // Held until the function returns, so it covers both the evaluation and the building of the
    // result string.
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    // The text goes inside tostring(...), so it must be an expression that yields a value. A call
    // that returns nothing needs its own parentheses: (Application:Quit()) becomes one nil and
    // gives "nil", where the bare call would make tostring raise an error.
    return qv_luatest::EvalIn(lua->GetLuaState(), expression);
}

// Checks the state between steps: GetSettings is null after construction and equals the UI host's
// properties once StepCreateGameObjects has run. Properties are looked up by a key computed from
// their name with a start value of 0.
TEST(ApplicationMenus, StartUpStartsAndBootsTheMenusWithTheApplicationObject) {
    QV_RUN_IN_CHILD({
        qv_test::TempFolder folder{"qv_app_menus"};
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
        std::filesystem::create_directories("Data_Misc/config");
        std::ofstream(kQvMiscMapsFile) << "texture_map = { _3GB = { cars = 1 } }";
        std::ofstream(kQvGraphicsProfilesFile) << "settings_version = 2\nprofiles = { balanced = { bloom = true } }";

        CRustpail application(nullptr, "");
        CGameUI* ui = application.GetGameUI();
        QV_CHILD_CHECK(ui != nullptr);
        QV_CHILD_CHECK(application.GetSettings() == nullptr) << "no store before the menus start";
        QV_CHILD_CHECK(application.StepReadCommandLine());
        QV_CHILD_CHECK(application.StepCreateGameObjects());
        QV_CHILD_CHECK(ui->AreSettingsRead());
        QV_CHILD_CHECK(ui->GetCore() != nullptr);
        QV_CHILD_CHECK(application.GetSettings() == ui->GetProperties());
        QV_CHILD_CHECK(MenusEval(*ui, "Application:Is_PC_version()") == "true");
        QV_CHILD_CHECK(MenusEval(*ui, "Application:Is_Xbone_version()") == "false");

        QV_CHILD_CHECK(application.StepStartMenus());
        QV_CHILD_CHECK(MenusEval(*ui, "game_score_ids.laps") == "3");
        CZorvProperty* disclaimer = ui->GetProperty(qv_CrcKey_Continue("political_disclaimer", 0));
        QV_CHILD_CHECK(disclaimer->getType() == kQvPropertyType_Bool && !disclaimer->getBool());

        application.MarkStreamingComplete();
        QV_CHILD_CHECK(ui->GetProperty(qv_CrcKey_Continue("stream_download_in_progress", 0))->getS32() == 100);

        QV_CHILD_CHECK(MenusEval(*ui, "(Application:Quit())") == "nil");
        QV_CHILD_CHECK(application.IsQuitRequested());
    });
}

}  // namespace
