// What the game core's tests share: an application double that records its session-log lines, a
// platform-services double with a chosen language, a working folder of their own, and file helpers.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include <mutex>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "support/temp_folder.h"

namespace core_test {

// Installs itself as the application for its life; records SessionLog lines and saves; hands out the
// settings store, the UI host and the local profiles a test gives it.
class TestApplication : public IGameApplication {
public:
    explicit TestApplication(CConfig* config = nullptr) : m_config(config) { IGameApplication::SetInstance(this); }
    ~TestApplication() override { IGameApplication::SetInstance(nullptr); }

    void SessionLog(const char* text, bool, bool) override { lines.push_back(text ? text : ""); }
    CConfig* GetConfig() override { return m_config; }
    bool IsBenchmarking() const override { return benchmarking; }
    bool GetForceUpgradePowerups() const override { return forceUpgradePowerups; }
    bool SaveSettings() override {
        ++saves;
        return false;
    }
    void PostMessage(int id) override { posted.push_back(id); }
    CZorvProperties* GetSettings() override { return settings; }
    CGameUI* GetGameUI() override { return gameUI; }
    VersionDisplay* GetVersionDisplay() override { return versionDisplay; }
    CGraphics* GetGraphics() const override { return graphics; }
    PlayerProfile::CManager* GetProfileManager() override { return profileManager; }
    CGameStats* GetGameStats() override { return gameStats; }
    GameSetupData* GetGameSetup() override { return gameSetup; }
    bool GetLocalProfile(int player, LocalProfileTrees* out) override {
        if (player < 0 || player > 1 || !profiles[player].options) return false;
        *out = profiles[player];
        return true;
    }

    std::vector<std::string> lines;
    CZorvProperties* settings = nullptr;
    CGameUI* gameUI = nullptr;
    VersionDisplay* versionDisplay = nullptr;
    CGraphics* graphics = nullptr;
    PlayerProfile::CManager* profileManager = nullptr;
    CGameStats* gameStats = nullptr;
    GameSetupData* gameSetup = nullptr;
    LocalProfileTrees profiles[2];
    int saves = 0;
    std::vector<int> posted;
    bool benchmarking = false;
    bool forceUpgradePowerups = false;

private:
    CConfig* m_config;
};

// A platform-services provider that is ready or not and answers one game language.
class TestServicesProvider : public QV::PlatformDependentServices::ServicesProvider {
public:
    TestServicesProvider(bool ready, std::string language)
        : ServicesProvider(QV::CDataObject()), m_ready(ready), m_language(std::move(language)) {}
    int GetLocalUserId() override { return 0; }
    void GetGameLanguage(std::string& out) override { out = m_language; }
    bool IsLoggedOn() override { return false; }
    void GetLocalUserName(std::u16string& out) override { out.clear(); }
    bool IsInitialised() override { return m_ready; }

private:
    bool m_ready;
    std::string m_language;
};

// A fresh folder made the working folder for the object's life (the file layer started).
class WorkingFolder {
public:
    WorkingFolder() {
        qv_File_Init();
        char previous[PATH_MAX];
        if (getcwd(previous, sizeof previous)) m_previous = previous;
        EXPECT_EQ(chdir(m_folder.Path().c_str()), 0);
        qv_PathResolver_Clear();
    }
    ~WorkingFolder() {
        if (!m_previous.empty()) {
            EXPECT_EQ(chdir(m_previous.c_str()), 0);
        }
        qv_PathResolver_Clear();
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    const std::string& Path() const { return m_folder.Path(); }

private:
    qv_test::TempFolder m_folder{"qv_game_core"};
    std::string m_previous;
};

// Writes text to a file relative to the working folder, making its folders.
// Starts the UI host with its menu passes running (as once the first menu is up) and makes it the
// application's.
inline void StartMenus(CGameUI& ui, TestApplication& application) {
    ui.Start();
    ui.GetWrapper()->MarkStarted();
    application.gameUI = &ui;
}

// Runs the chunk in the menus' Lua state of the UI host, as a menu script would, under the state's lock;
// "" when it ran, else the error text ("no menus" before the host started).
inline std::string MenusRun(CGameUI& ui, const std::string& chunk) {
    QV::CLua* lua = ui.GetLuaContext();
    if (!lua) return "no menus";
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    return qv_luatest::RunIn(lua->GetLuaState(), chunk);
}

// Runs the chunk in the menus' Lua state and gives back the text of the global "result" ("" when it is not
// a string or a number); "error: " and the error when the chunk failed.
inline std::string MenusResult(CGameUI& ui, const std::string& chunk) {
    const std::string error = MenusRun(ui, chunk);
    if (!error.empty()) return "error: " + error;
    QV::CLua* lua = ui.GetLuaContext();
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    lua_getglobal(lua->GetLuaState(), "result");
    const char* text = lua_tostring(lua->GetLuaState(), -1);
    std::string result = text ? text : "";
    lua_pop(lua->GetLuaState(), 1);
    return result;
}

inline void WriteFile(const std::string& path, const std::string& text) {
    const std::filesystem::path file(path);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadFile(const std::string& path) { return qv_test::ReadAll(path); }

// Sends the diagnostics log to a file of the test's (closing one an earlier test may have opened).
inline void LogTo(const std::string& path) {
    qv_Log_CloseFile();
    qv_Log_SetFileName(path.c_str());
}

// Small tuning files: the two files a store loads at start-up, with the given settings version.
inline void WriteTuningFiles(int settingsVersion = 3) {
    WriteFile(kQvMiscMapsFile,
              "texture_map = { _0GB = { cars = 10 }, _1GB = { cars = 11 }, _2GB = { cars = 12, peds = 22 },"
              " _3GB = { cars = 13 } }\n"
              "detail_culling_map = { high = { default = 1, hair = 6 }, medium = { default = 2, ped = 3.7 },"
              " low = { default = 3, accessory = 4, ped = 5, vehicle = 6, powerup = 7, hair = 8 } }\n"
              "distance_culling_map = { near = { static = true, accessory = 10 }, mid = { accessory = 20 },"
              " far = { static = false, accessory = 30 } }\n"
              "car_culling_map = { near = { far_distance = 100, mid_proportion = 0.25 }, far = { far_distance = 400 } }\n"
              "ped_culling_map = { mid = { distance = 55.5, count = 33 } }\n"
              "car_damage_detail_map = { low = { max_detaching_parts = 4 }, medium = { max_detaching_parts = 8 },"
              " high = { high_resolution_damage = true, max_detaching_parts = 32, max_detaching_parts_pinball = 16,"
              " mesh_rationalisation_count = 1, smooth_repairing = true } }\n");
    WriteFile(kQvGraphicsProfilesFile,
              "settings_version = " + std::to_string(settingsVersion) +
                  "\nprofiles = { balanced = { shadow_quality = 2, bloom = true, world_detail = 3 },"
                  " high = { shadow_quality = 4 } }\n");
}

}  // namespace core_test
