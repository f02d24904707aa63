// The application boots: the real start-up on a copy of the sample data, both lanes to their end, into
// the front end (the camera set-up in both Lua states), the game window showing its icon; the front end's
// frames, paced on a virtual clock; the menus' scripts move the game between states and quit it;
// everything shuts down and the configuration is written back.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/system/qv_AudioDSPMap.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/app/CRustpail.h"
#include "game/app/WindowIcon.h"
#include "game/cameras/CamerasState.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/frontend/CGameStateGameSetup.h"
#include "game/core/race/ICurrentRace.h"
#include "game/race/CActionReplayConfig.h"
#include "game/profile/IProgressionHost.h"
#include "game/race/CGameRace.h"
#include "game/race/states/RaceStates.h"
#include "game/vehicles/car/VehicleShared.h"
#include "platform/win32/qvWin_Icon.h"
#include "platform/win32/qvWin_Window.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "tests/game/app/png_test_writer.h"
#include "tests/game/app/stepping_clock.h"
#include "support/sample_copy.h"

namespace {

// The front-end frames a run lasts.
constexpr std::uint32_t kFrontEndFrames = 5;
// A bound on the main-loop passes a scripted step may take (the loop yields between paced frames).
constexpr int kMaxPasses = 50000000;
// A bound on the real time a step of a scripted run through the menus may take. It is time, not frames:
// the race's loading runs on jobs while unpaced frames go by, a few thousand of them on a fast machine and
// many more on a loaded one, where the jobs get little of the processors.
constexpr std::chrono::seconds kMaxStepTime{120};

// What start-up writes to the session log, in this order: the stamped version text, each step's line (the
// machine's three figures unstamped), the game load, and the front end entered.
const std::vector<std::string> kStartupLines = {
    "-> Version info\n",          "-> Load user config.\r\n",      "\nPhysical RAM : ",
    "\n64bit OS     : ",          "\nNum worker threads : ",       "-> ...\r\n",
    "-> Fetch player profile.\r\n", "-> Create game setup info.\r\n", "-> ...\r\n",
    "-> ...\r\n",                 "-> Load audio.\r\n",            "-> Initialise input.\r\n",
    "-> Startup UI.\r\n",         "-> Game:Load.\r\n",             "-> Game:Load left.\r\n",
    "-> Game:Startup left.\r\n"};

// The positions of the lines in the text, each searched after the previous one; npos for a missing one.
std::vector<std::size_t> FindInOrder(const std::string& text, const std::vector<std::string>& lines) {
    std::vector<std::size_t> found;
    std::size_t from = 0;
    for (const std::string& line : lines) {
        const std::size_t at = text.find(line, from);
        found.push_back(at);
        if (at != std::string::npos) from = at + line.size();
    }
    return found;
}

// Checks that the log holds the start-up lines in their order, and no message was posted before the front
// end was entered.
void CheckStartupLog(const std::string& log) {
    const std::vector<std::size_t> at = FindInOrder(log, kStartupLines);
    for (std::size_t i = 0; i < kStartupLines.size(); ++i)
        QV_CHILD_CHECK(at[i] != std::string::npos) << "missing or out of order: " << kStartupLines[i] << "\n" << log;
    const std::size_t posted = log.find("PostDeferredMessage");
    QV_CHILD_CHECK(posted == std::string::npos || posted > at.back()) << "a message before the front end\n" << log;
}

using qv_app_test::SteppingClock;

// A copy of the sample data as the working folder, the file layer looking there, and the engine's
// clocks on the virtual clock (engine start-up starts them from it).
void EnterSampleCopy(const qv_test::TempFolder& folder) {
    QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
    qv_File_Init();
    qv_PathResolver_Clear();
    qv_Timer_SetClockSource(&SteppingClock::Source());
}

bool FirstRun(CRustpail& application) {
    CZorvProperty* property = application.GetGameUI()->GetProperty(qv_CrcKey_Continue("first_run", 0));
    return property && property->getBool();
}

TEST(Boot, TheApplicationBootsIntoTheFrontEndAndShutsDownCleanly) {
    qv_test::TempFolder folder("qv_boot");
    qv_test::CopySampleData(QV_SAMPLE_DATA_DIR, folder.Path());
    // A splash picture: start-up shows it from step 4 to step 10.
    std::filesystem::create_directories(folder.path / "Data_Misc" / "splashscreen");
    qv_test::WriteBytes(folder.path / "Data_Misc" / "splashscreen" / "splash.png", qv_app_test::Png(64, 32, 0xFF204080u));
    qv_test::ChildProcess([&] {
        EnterSampleCopy(folder);
        std::uint32_t frames = 0;
        {
            // Without archives: the loose folders, and the movies from their own loose folder.
            CRustpail application(nullptr, "-dumplogs LOGS -use_zads 0");
            const std::uint32_t start = qv_System_GetFrameCount();
            qv_Window_SetCloseAfterFrames(start + kFrontEndFrames);
            application.MainLoop();
            frames = qv_System_GetFrameCount() - start;
            QV_CHILD_CHECK(qv_Window_IsClosing()) << "the run ended on the window's close";
            QV_CHILD_CHECK(dynamic_cast<CGameStateGameSetup*>(application.GetCurrentState()) != nullptr)
                << "start-up did not leave the front end current";
            QV_CHILD_CHECK(application.GetLoadingFrameMode() == 1);
            QV_CHILD_CHECK(application.GetSetupInfo() != nullptr);
            // The network game came up with start-up: signed in to the platform (the stand-in signs in at
            // once) its lobbies carry the sessions, else the local network does; the layer carries the game's
            // guard word, the game's message types follow the engine's, and the menus see it idle.
            CNetworkGame* network = application.GetNetworkGame();
            QV_CHILD_CHECK(network != nullptr && CNetworkGame::Get() == network);
            QV::PlatformDependentServices::ServicesProvider* services =
                QV::PlatformDependentServices::ServicesProvider::GetInstance();
            const bool signedIn = services && services->IsLoggedOn();
            QV_CHILD_CHECK(network->IsPlatformTransportInUse() == signedIn) << "signed in: " << signedIn;
            QV_CHILD_CHECK(qv_LocalNet_IsInstalled() != signedIn);
            QV_CHILD_CHECK(qv_DataDist_GetGuardWord() == CNetworkGame_GuardWord());
            const qvNetMessageTypeDesc* loading = qv_NetMessage_GetTypeByNumber(network->GetMessageNumber(0));
            QV_CHILD_CHECK(loading && std::string(loading->name) == "StartLoading");
            QV_CHILD_CHECK(network->GetMessageNumber(0) > qv_NetSync_TypeNumber(kQvNetSyncTypeCount - 1));
            const CZorvProperty* inSync = application.GetGameUI()->GetProperty(qv_CrcKey_Continue("network_session_is_in_sync", 0));
            QV_CHILD_CHECK(inSync && !inSync->getBool()) << "the front end's frames ran the network game";
            // The loader lane's collision-cache page reached the default world.
            QV_CHILD_CHECK(application.GetWorldCachePage() != nullptr &&
                           qv_World_GetDefaultCachePage() == application.GetWorldCachePage());
            // The menus' half of the camera set-up: the menus reach the manager and the camera types.
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(),
                                               "assert(camera_type.in_car == 3) camera_setup:set_camera_setup('bumper')") == "");
            // The game load made the replay control, its ring sized by the configuration the setup info
            // loaded and the machine's memory.
            QV_CHILD_CHECK(application.GetReplayControl() != nullptr);
            const CActionReplayConfig* config = application.GetSetupInfo()->GetActionReplayConfig();
            QV_CHILD_CHECK(config != nullptr);
            QV_CHILD_CHECK(static_cast<std::int64_t>(qv_AR_GetRingSize()) ==
                           CActionReplayControl::RingBytes(config->BufferSizeMB, application.GetPhysicalMemoryMB()))
                << qv_AR_GetRingSize();
            QV_CHILD_CHECK(qv_AR_GetState() == 3) << "recording is suspended until a race records";
            QV_CHILD_CHECK(qv_Cameras_GetServices().actionReplay == application.GetReplayControl())
                << "the action cameras look incidents up through the control";
            // The game load made the vehicles' defaults and gave them to the vehicles.
            const VehicleDefaultConfig* defaults = application.GetVehicleDefaults();
            QV_CHILD_CHECK(defaults != nullptr && Vehicles_GetDefaultConfig() == defaults);
            // The game load read the sample's TRIAD defaults in the menus' state: three levels each, the
            // sample car falling back to them.
            QV_CHILD_CHECK(application.GetTriadManager() != nullptr);
            QV_CHILD_CHECK(application.GetTriadManager()->GetNumberOfLevels() == 3);
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(),
                                               "assert(#TriadManager:get_triad_data_table('ironclad', 0) == 3) "
                                               "assert(select(2, TriadManager:get_triad_data('ironclad', 1, 2)) > 1)") == "");
            // The save slots' "bushes" total counts the hidden totems the sample's collectibles script lists.
            IProgressionHost* progression = PlayerProfile_GetProgressionHost();
            QV_CHILD_CHECK(progression && progression->CountCollectibles() == 2);
            // The game audio ran the sample's group and unit modules on the main scripting host, and the
            // menus' scripts reach it as "audio".
            CGameAudio* gameAudio = application.GetGameAudio();
            QV_CHILD_CHECK(gameAudio && gameAudio->GetMusicGroup() && gameAudio->GetRaceSoundsGroup());
            QV_CHILD_CHECK(qv_Audio_FindDSP("underwater") && qv_Audio_FindDSP("underwater_global"));
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "assert(audio ~= nil) audio:play_event('none')") == "");
        }
        QV_CHILD_CHECK(frames == kFrontEndFrames) << "front-end frames run: " << frames;
        // The frames were paced on the virtual clock: at least one frame interval of it passed per frame.
        QV_CHILD_CHECK(SteppingClock::ms.load() > 1000 + kFrontEndFrames * 16) << SteppingClock::ms.load();
        QV_CHILD_CHECK(qv_Cameras_GetServices().actionReplay == nullptr) << "the control left the cameras";
        // The splash thread made its window class, and its window is gone again.
        const qvWinWndClass splashClass = {SplashWindow::kTitle, qvWin_DefWindowProc, nullptr, 0, nullptr, nullptr};
        QV_CHILD_CHECK(!qvWin_RegisterClass(&splashClass)) << "no splash window was made";
        QV_CHILD_CHECK(qvWin_FindWindow(SplashWindow::kTitle, nullptr) == nullptr) << "the splash window stayed";
        QV_CHILD_CHECK(!qv_Engine_IsRunning());
        QV_CHILD_CHECK(std::filesystem::exists("config.lua")) << "the configuration was not written back";
        CheckStartupLog(qv_test::ReadAll("LOGS/SESSION_LOG.TXT"));
    }, 120).Finish();
}

// The main loop's passes as MainLoop runs them, with the menus' scripts acting between them: the front
// end restarts (a new front end, not a first run), then asks for a race, which loads the sample level through
// its set-up lists and waits for the loading screen, then the menus quit the game.
TEST(Boot, TheMenusMoveTheGameBetweenStatesAndQuitIt) {
    qv_test::TempFolder folder("qv_boot_states");
    qv_test::CopySampleData(QV_SAMPLE_DATA_DIR, folder.Path());
    qv_test::ChildProcess([&] {
        EnterSampleCopy(folder);
        {
            CRustpail application(nullptr, "-dumplogs LOGS");
            application.StartupStepTable();
            IMessageHandler* first = application.GetCurrentState();
            QV_CHILD_CHECK(dynamic_cast<CGameStateGameSetup*>(first) != nullptr);
            QV_CHILD_CHECK(FirstRun(application));
            CheckStartupLog(qv_test::ReadAll("LOGS/SESSION_LOG.TXT"));
            // The game window shows the sample's icon, read whole at its big size.
            const WindowIcon* icon = application.GetWindowIcon();
            QV_CHILD_CHECK(icon && icon->GetHandle()) << "no window icon was read";
            QV_CHILD_CHECK(qv_Window_GetHandle() && qvWin_GetWindowIcon(qv_Window_GetHandle()) == icon->GetHandle());
            const std::vector<std::uint8_t> file = qv_test::ReadBytes("Data_Misc/resources/icon_101.ico");
            qvWinIconImage expected, shown;
            QV_CHILD_CHECK(qvWin_ReadIconFile(file.data(), file.size(), 32, 32, &expected, nullptr));
            QV_CHILD_CHECK(qvWin_GetIconImage(icon->GetHandle(), &shown) && shown.pixels == expected.pixels);
            qv_System_RecordFrame();

            // Runs passes until the condition holds or the loop ends; whether it held.
            const auto passUntil = [&](const auto& condition) {
                for (int pass = 0; pass < kMaxPasses; ++pass) {
                    if (condition()) return true;
                    if (!application.NextMainLoopPass()) return condition();
                }
                return false;
            };
            const std::uint32_t start = qv_System_GetFrameCount();
            QV_CHILD_CHECK(passUntil([&] { return qv_System_GetFrameCount() - start >= 2; })) << "no front-end frames";

            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "setup:end_setup(false)") == "");
            // The new front end may take the old one's address: the settings tell them apart.
            QV_CHILD_CHECK(passUntil([&] { return !FirstRun(application); }));
            QV_CHILD_CHECK(dynamic_cast<CGameStateGameSetup*>(application.GetCurrentState()) != nullptr);

            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "setup:end_setup()") == "");
            const auto race = [&] { return dynamic_cast<CGameRace*>(application.GetCurrentState()); };
            QV_CHILD_CHECK(passUntil([&] { return race() != nullptr; })) << "the front end was not left for the race";
            QV_CHILD_CHECK(ICurrentRace::Get() == race());
            // The race loads its level through both set-up lists and waits for the loading screen.
            QV_CHILD_CHECK(passUntil([&] { return race()->GetRaceState() == RaceState_LoadingFinished; }))
                << "the race did not load: phase " << race()->GetRaceState();

            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            QV_CHILD_CHECK(!application.NextMainLoopPass()) << "the loop ends on the menus' quit";
            qv_System_ClearRecording();
            application.SaveSettings();

            const std::string log = qv_test::ReadAll("LOGS/SESSION_LOG.TXT");
            const std::vector<std::string> states = {"-> Game:Startup left.\r\n", "PostDeferredMessage 1",
                                                     "-> AdvanceToGame\r\n", "PostDeferredMessage 2",
                                                     "Starting Race Session ---", "RaceState_SetupOnce",
                                                     "Entering SetupEverytime", "Exiting SetupETMainThread"};
            const std::vector<std::size_t> at = FindInOrder(log, states);
            for (std::size_t i = 0; i < states.size(); ++i)
                QV_CHILD_CHECK(at[i] != std::string::npos) << "missing or out of order: " << states[i] << "\n" << log;
        }
        QV_CHILD_CHECK(!qv_Engine_IsRunning());
        QV_CHILD_CHECK(std::filesystem::exists("config.lua")) << "the configuration was not written back";
    }, 120).Finish();
}

// The front end on its menus, driven by key presses as a player would: the select key takes the legal
// notice to the start screen, that to the race set-up, and its button starts the race; the race's loading
// screen lets it go on; the race's end brings the front end back with the start screen. The session log
// names each menu entered, in that order.
TEST(Boot, KeyPressesLeadThroughTheMenusToARaceAndTheFrontEndComesBack) {
    qv_test::TempFolder folder("qv_boot_menus");
    qv_test::CopySampleData(QV_SAMPLE_DATA_DIR, folder.Path());
    qv_test::ChildProcess([&] {
        EnterSampleCopy(folder);
        {
            CRustpail application(nullptr, "-dumplogs LOGS");
            application.StartupStepTable();
            QV_CHILD_CHECK(FirstRun(application));
            qv_System_RecordFrame();
            CGameUI& ui = *application.GetGameUI();
            // Runs passes until the condition holds, the loop ends or a few hundred frames went by.
            const auto passUntil = [&](const auto& condition) {
                const auto until = std::chrono::steady_clock::now() + kMaxStepTime;
                for (int pass = 0; pass < kMaxPasses && std::chrono::steady_clock::now() < until; ++pass) {
                    if (condition()) return true;
                    if (!application.NextMainLoopPass()) return condition();
                }
                return condition();
            };
            const auto focusIs = [&](const char* name) {
                const char* focus = ui.GetWrapper()->GetFocusMenuName();
                return focus && std::string(focus) == name;
            };
            const auto race = [&] { return dynamic_cast<CGameRace*>(application.GetCurrentState()); };
            // One select press per menu, a few frames apart.
            const std::uint32_t now = qv_System_GetFrameCount();
            const std::string keys = "RETURN@" + std::to_string(now + 5) + " return@" + std::to_string(now + 15) +
                                     ",RETURN@" + std::to_string(now + 25);
            QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str()));
            QV_CHILD_CHECK(passUntil([&] { return focusIs("frontend.start_screen"); })) << "the legal notice stayed";
            QV_CHILD_CHECK(passUntil([&] { return focusIs("frontend.race_setup"); })) << "the start screen stayed";
            QV_CHILD_CHECK(passUntil([&] { return race() != nullptr; })) << "the race set-up did not start the race";
            // The loading screen says the player may go on: the race gets past its loading.
            QV_CHILD_CHECK(passUntil([&] { return race()->GetRaceState() > RaceState_LoadingFinished; }))
                << "the race stayed in phase " << race()->GetRaceState();
            // The race's HUD elements publish for the local player: the status pane's wrecked-opponents text
            // is written every frame of a running race.
            const auto hudWrote = [] {
                const CZorvProperty* wasted = GameSetup_GetProperty(SettingKey_Compute("number_of_wasted_complete[1]", 28));
                return wasted && wasted->getType() == kQvPropertyType_WideText;
            };
            QV_CHILD_CHECK(passUntil(hudWrote)) << "the HUD elements did not run in the race";
            QV_CHILD_CHECK(core_test::MenusRun(ui, "assert(tostring(ticker_manager) == 'Ticker')") == "")
                << "the menus have no ticker";
            // The power-up lists and the player tags are among them, with their menu objects.
            QV_CHILD_CHECK(core_test::MenusRun(ui, "assert(type(power_up_lua_hud:get_powerup_tokens(true, 1)) == 'table') "
                                                   "assert(next(player_identifier_lua_hud:get_player_identifier_tokens()))") == "")
                << "the menus have no power-up lists or player tags";
            // The minimap and the full map show the sample level's player and its nineteen checkpoints, on
            // the level's map area (400 units across).
            std::string gates;
            for (int token = 101; token <= 119; ++token) gates += std::to_string(token) + (token < 119 ? "," : " ");
            QV_CHILD_CHECK(core_test::MenusResult(ui, "result = table.concat(mini_map_lua_hud:get_map_tokens(), ',') .. ' ' .. "
                                                      "table.concat(map_lua_hud:get_map_tokens(), ',')")
                               .find(gates) != std::string::npos)
                << core_test::MenusResult(ui, "result = table.concat(mini_map_lua_hud:get_map_tokens(), ',')");
            const CZorvProperty* area = GameSetup_GetProperty(SettingKey_Compute("level_area_in_map_image_width", 29));
            QV_CHILD_CHECK(area && area->getFloat() == 400.0f) << (area ? area->getFloat() : -1.0f);
            // The level's route, cut at the nineteen checkpoints, gives both maps nineteen route sectors.
            QV_CHILD_CHECK(core_test::MenusResult(ui, "result = tostring(#mini_map_lua_hud:get_sector_nodes_positions(518) >= 2 "
                                                      "and #map_lua_hud:get_sector_nodes_positions(500) >= 2 "
                                                      "and map_lua_hud:get_sector_nodes_positions(519) == nil)") == "true");
            // Their custom parts for the pedestrian dots wait in the store.
            QV_CHILD_CHECK(core_test::MenusRun(ui, "assert(custom_ui:get_mini_map(1) and custom_ui:get_hud_map(1)) "
                                                   "custom_ui:get_hud_map(1):setup(1, 0, 0)") == "");
            // The race has its interactive tutorial, which the menus' scripts reach, with its tables.
            QV_CHILD_CHECK(race()->GetInteractiveTutorial() != nullptr);
            QV_CHILD_CHECK(core_test::MenusResult(ui, "result = tostring(interactive_tutorial_manager ~= nil and "
                                                      "interactive_tutorial_gamplay_event_type.repair)") == "11");
            // As the race's pause menu would.
            QV_CHILD_CHECK(core_test::MenusRun(ui, "Race:End()") == "");
            QV_CHILD_CHECK(passUntil([&] { return dynamic_cast<CGameStateGameSetup*>(application.GetCurrentState()) != nullptr; }))
                << "the race was not left";
            QV_CHILD_CHECK(passUntil([&] { return focusIs("frontend.start_screen"); })) << "the start screen did not come back";
            QV_CHILD_CHECK(core_test::MenusResult(ui, "result = tostring(interactive_tutorial_manager)") == "nil")
                << "the tutorial goes with its race";
            QV_CHILD_CHECK(!FirstRun(application));

            QV_CHILD_CHECK(core_test::MenusRun(ui, "Application:Quit()") == "");
            QV_CHILD_CHECK(!application.NextMainLoopPass());
            qv_System_ClearRecording();
            application.SaveSettings();

            const std::string log = qv_test::ReadAll("LOGS/SESSION_LOG.TXT");
            const std::vector<std::string> lines = {
                "Menu entered: frontend.boot\r\n",         "Menu entered: frontend.legal\r\n",
                "Menu entered: frontend.start_screen\r\n", "Menu entered: frontend.race_setup\r\n",
                "-> AdvanceToGame\r\n",                     "Starting Race Session ---",
                "Menu entered: frontend.loading\r\n",       "Menu entered: frontend.loading_menus\r\n",
                "Destruct Race(exit)",                       "Menu entered: frontend.start_screen\r\n"};
            const std::vector<std::size_t> at = FindInOrder(log, lines);
            for (std::size_t i = 0; i < lines.size(); ++i)
                QV_CHILD_CHECK(at[i] != std::string::npos) << "missing or out of order: " << lines[i] << "\n" << log;
        }
        QV_CHILD_CHECK(!qv_Engine_IsRunning());
    }, 120).Finish();
}

// The start screen's second button opens the network race menu: down selects it, select presses it. There
// the first button is selected and hosts; down and select press the second, which joins (the menu's own
// flow, which would go on to the network, stands aside here).
TEST(Boot, TheStartScreensSecondButtonLeadsToTheNetworkRaceMenu) {
    qv_test::TempFolder folder("qv_boot_network_menu");
    qv_test::CopySampleData(QV_SAMPLE_DATA_DIR, folder.Path());
    qv_test::ChildProcess([&] {
        EnterSampleCopy(folder);
        {
            CRustpail application(nullptr, "-dumplogs LOGS");
            application.StartupStepTable();
            QV_CHILD_CHECK(FirstRun(application));
            qv_System_RecordFrame();
            CGameUI& ui = *application.GetGameUI();
            const auto passUntil = [&](const auto& condition) {
                const auto until = std::chrono::steady_clock::now() + kMaxStepTime;
                for (int pass = 0; pass < kMaxPasses && std::chrono::steady_clock::now() < until; ++pass) {
                    if (condition()) return true;
                    if (!application.NextMainLoopPass()) return condition();
                }
                return condition();
            };
            const auto focusIs = [&](const char* name) {
                const char* focus = ui.GetWrapper()->GetFocusMenuName();
                return focus && std::string(focus) == name;
            };
            const auto selected = [&] {
                return core_test::MenusResult(ui, "local m = ui:get_focus_menu() local i = m and m:get_selected_item() "
                                                  "result = i and i:get_item_id() or -1");
            };
            const std::uint32_t now = qv_System_GetFrameCount();
            const auto at = [&](int frames) { return std::to_string(now + frames); };
            // Through the legal notice and the start screen's second button, then the network menu's two.
            const std::string keys = "RETURN@" + at(5) + ",DOWN@" + at(25) + ",RETURN@" + at(45) + ",RETURN@" + at(105) +
                                     ",DOWN@" + at(125) + ",RETURN@" + at(145);
            QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str()));
            QV_CHILD_CHECK(passUntil([&] { return focusIs("frontend.start_screen"); })) << "the legal notice stayed";
            QV_CHILD_CHECK(passUntil([&] { return focusIs("frontend.network_race"); })) << "the start screen stayed";
            QV_CHILD_CHECK(selected() == "1") << "the host button is selected first, not " << selected();
            // The menu's own steps stand aside: only which of them the buttons call is watched.
            QV_CHILD_CHECK(core_test::MenusRun(ui, "frontend.network_race.join = function() picked = 'join' end "
                                                   "frontend.network_race.host = function() picked = 'host' end") == "");
            const auto picked = [&] { return core_test::MenusResult(ui, "result = picked"); };
            QV_CHILD_CHECK(passUntil([&] { return picked() == "host"; })) << "the first button did not host: " << picked();
            QV_CHILD_CHECK(passUntil([&] { return picked() == "join"; })) << "the second button did not join: " << picked();
            QV_CHILD_CHECK(selected() == "2");

            QV_CHILD_CHECK(core_test::MenusRun(ui, "Application:Quit()") == "");
            QV_CHILD_CHECK(!application.NextMainLoopPass());
            qv_System_ClearRecording();
            const std::string log = qv_test::ReadAll("LOGS/SESSION_LOG.TXT");
            const std::vector<std::size_t> found =
                FindInOrder(log, {"Menu entered: frontend.start_screen\r\n", "Menu entered: frontend.network_race\r\n"});
            QV_CHILD_CHECK(found[0] != std::string::npos && found[1] != std::string::npos) << log;
        }
    }, 120).Finish();
}

}  // namespace
