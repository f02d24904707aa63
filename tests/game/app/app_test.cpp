// The application object: its construction and destruction, the engine's start-up values, the start-up
// steps that bring the engine up and read the command line and configuration, the memory pool table and
// saving.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <string>

#include "support/private_documents.h"
#include "game/core/core_test_support.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/install/qv_ChunkInstaller.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_ShaderBlobProvider.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/files/zip_test_writer.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/input/qv_InputPC.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/jobs/qv_Processor.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/locale/qv_StringTableFile.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/files/sheets/qv_XmlSheetWorkbook.h"
#include "game/app/MemoryPoolTable.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/diag/qv_ErrorString.h"
#include "game/app/CRustpail.h"
#include "game/network/CNetworkGame.h"
#include "game/profile/PlayerProfileKeys.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/profile/CProfile.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "platform/win32/qvWin_ErrorMode.h"
#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/network/qv_NetOptions.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/setup/CLuaCameraSetupPreset.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

#if defined(QV_MEM_PASSTHROUGH) && QV_MEM_PASSTHROUGH
constexpr bool kHeapPassthrough = true;
#else
constexpr bool kHeapPassthrough = false;
#endif

void WriteFile(const std::string& path, const std::string& text) {
    const std::filesystem::path file(path);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A working folder of its own with the two tuning files a start-up reads.
class AppFolder : public ::testing::Test {
protected:
    AppFolder() {
        qv_File_Init();
        char previous[PATH_MAX];
        if (getcwd(previous, sizeof previous)) m_previous = previous;
        EXPECT_EQ(chdir(m_folder.Path().c_str()), 0);
        qv_PathResolver_Clear();
        WriteFile(kQvMiscMapsFile, "texture_map = { _3GB = { cars = 1 } }");
        WriteFile(kQvGraphicsProfilesFile, "settings_version = 2\nprofiles = { balanced = { shadow_quality = 2 } }");
    }
    ~AppFolder() override {
        if (!m_previous.empty()) {
            EXPECT_EQ(chdir(m_previous.c_str()), 0);
        }
        qv_PathResolver_Clear();
    }

    qv_test::TempFolder m_folder{"qv_game_app"};
    std::string m_previous;
};

TEST(Application, JobWorkersLeaveOneProcessorButAreAtLeastTwo) {
    const struct {
        int processors;
        int workers;
    } rows[] = {{1, 2}, {2, 2}, {3, 2}, {4, 3}, {8, 7}, {16, 15}};
    for (const auto& row : rows) EXPECT_EQ(CRustpail::JobWorkersFor(row.processors), row.workers) << row.processors;
}

TEST(Application, ConstructionFillsTheEngineValuesAndDestructionUndoesIt) {
    EXPECT_EQ(CRustpail::GetInstance(), nullptr);
    auto application = std::make_unique<CRustpail>(nullptr, "-use_zads 1");
    EXPECT_EQ(CRustpail::GetInstance(), application.get());
    EXPECT_EQ(IGameApplication::GetInstance(), application.get());
    EXPECT_EQ(application->GetCommandLine(), "-use_zads 1") << "the start-up step that reads the options parses it";

    const qvEngineInput& input = application->GetEngineInput();
    EXPECT_STREQ(input.title, "Wrakkmonger: Deep Havoc");
    EXPECT_EQ(input.temp_stack_size, 1572864u);
    EXPECT_EQ(input.frame_sync_mode, 4);
    EXPECT_EQ(input.audio_channels, 1000);
    EXPECT_EQ(input.audio_memory, 262144000u);
    EXPECT_EQ(input.job_workers, CRustpail::JobWorkersFor(qv_GetProcessorCount(true)));
    EXPECT_EQ(input.job_queue_capacity, 2048);
    EXPECT_EQ(input.replay_chunk_bytes, 1048576u);
    EXPECT_EQ(input.replay_frames, 1024);
    EXPECT_EQ(input.reservedValue, 1087);
    EXPECT_EQ(input.effects_size_a, 256);
    EXPECT_EQ(input.effects_size_b, 32);
    EXPECT_STREQ(input.commandLine, "-use_zads 1");
    EXPECT_STREQ(qv_Engine_GetCommandLine(), "-use_zads 1") << "published to the engine as well";
    EXPECT_EQ(input.input_needs_focus, 1);
    EXPECT_EQ(input.show_cursor, 1);
    EXPECT_EQ(input.check_os_version, 1);
    EXPECT_EQ(input.root_folder, nullptr);
    EXPECT_EQ(input.content_io_threads, 0);

    ASSERT_NE(application->GetConfig(), nullptr);
    EXPECT_EQ(application->GetConfig()->ReadString("localisation.country"), "GB");
    ASSERT_NE(application->GetChunkInstaller(), nullptr);
    EXPECT_TRUE(application->GetChunkInstaller()->IsChunkReady(1));
    ASSERT_NE(application->GetVersionDisplay(), nullptr);
    EXPECT_FALSE(application->GetVersionDisplay()->enabled || application->GetVersionDisplay()->shown);
    EXPECT_TRUE(application->IsSavingEnabled());
    EXPECT_TRUE(application->GetUseArchives());
    EXPECT_FALSE(application->GetWriteConfig());
    EXPECT_FALSE(application->IsEngineStarted());

    application.reset();
    EXPECT_EQ(CRustpail::GetInstance(), nullptr);
    EXPECT_STREQ(qv_Engine_GetCommandLine(), "");
    EXPECT_EQ(IGameApplication::GetInstance(), nullptr);
}

// The options the command-line step reads, each row on a fresh application.
TEST_F(AppFolder, TheCommandLineStepReadsTheOptions) {
    QV_RUN_IN_CHILD({
        {
            QV_CHILD_CHECK(!qv_Input_UsesSystemCursor());
            CRustpail plain(nullptr, "");
            plain.StepReadCommandLine();
            QV_CHILD_CHECK(qv_Input_UsesSystemCursor()) << "the mouse is to follow the cursor the player sees";
            QV_CHILD_CHECK(plain.GetConfigFileName() == "config");
            QV_CHILD_CHECK(plain.GetUseArchives() && plain.IsSavingEnabled() && !plain.GetModsMode());
            QV_CHILD_CHECK(plain.GetNetworkDiagnostics().empty() && !plain.GetPartialRewind()) << "off unless asked for";
            QV_CHILD_CHECK(!plain.GetDumpCarArtStats() && !plain.GetPedSubstitution());
            QV_CHILD_CHECK(plain.GetGameThreading() == (qv_GetProcessorCount(true) > 3));
            QV_CHILD_CHECK(plain.GetConfig()->GetProfileSettingsVersion() == 2) << "the tuning tables came first";
            QV_CHILD_CHECK(qvWin_GetErrorMode() == 0);
            QV_CHILD_CHECK(!plain.GetDesyncIcon());
        }
        {
            CRustpail quiet(nullptr, "-nocrashdialog -desync_icon_enabled");
            quiet.StepReadCommandLine();
            QV_CHILD_CHECK(qvWin_GetErrorMode() == (QVWIN_SEM_FAILCRITICALERRORS | QVWIN_SEM_NOGPFAULTERRORBOX |
                                                    QVWIN_SEM_NOOPENFILEERRORBOX));
            QV_CHILD_CHECK(quiet.StepCreateGameObjects());
            QV_CHILD_CHECK(quiet.GetDesyncIcon());
        }
        {
            CRustpail zads(nullptr, "-use_zads 0 -use_config mine -netdiagnostics -netpartialrewind off "
                                    "-pedsubstitution subs.lua -dump_car_art_stats -noautowheelspin "
                                    "-disable_game_threading -dont_cull_physicing_peds -force_upgrade_pups_on");
            zads.StepReadCommandLine();
            QV_CHILD_CHECK(!zads.GetUseArchives() && !zads.IsSavingEnabled());
            QV_CHILD_CHECK(zads.GetConfigFileName() == "mine");
            QV_CHILD_CHECK(zads.GetNetworkDiagnostics() == "dv");
            QV_CHILD_CHECK(zads.StepCreateGameObjects());
            QV_CHILD_CHECK(zads.GetDesyncIcon()) << "network diagnostics show the desync icon";
            QV_CHILD_CHECK(!zads.GetPartialRewind());
            QV_CHILD_CHECK(zads.GetPedSubstitution() && zads.GetPedSubstitutionScript() == "[SCRIPTS]\\subs.lua");
            QV_CHILD_CHECK(zads.GetDumpCarArtStats() && zads.GetDumpCarArtStatsName().empty());
            QV_CHILD_CHECK(zads.GetNoAutoWheelSpin() && zads.GetDontCullPhysicingPeds() && zads.GetForceUpgradePowerups());
            QV_CHILD_CHECK(!zads.GetGameThreading());
        }
        {
            CRustpail mods(nullptr, "-wrakkmods -use_zads 2 -netpartialrewind -netdiagnostics xy");
            mods.StepReadCommandLine();
            QV_CHILD_CHECK(mods.GetModsMode() && mods.GetUseArchives() && !mods.IsSavingEnabled());
            QV_CHILD_CHECK(mods.GetPartialRewind());
            QV_CHILD_CHECK(mods.GetNetworkDiagnostics() == "xy");
        }
        {
            CRustpail disabled(nullptr, "-disable_saving");
            disabled.StepReadCommandLine();
            QV_CHILD_CHECK(!disabled.IsSavingEnabled());
        }
    });
}

// Game threading needs more than three logical processors and no "disable_game_threading"; the machine's
// processors are read from a topology folder of the test's own.
TEST_F(AppFolder, GameThreadingFollowsTheLogicalProcessors) {
    const auto writeTopology = [](const std::string& root, int processors) {
        WriteFile(root + "/online", "0-" + std::to_string(processors - 1) + "\n");
        for (int cpu = 0; cpu < processors; ++cpu) {
            const std::string topology = root + "/cpu" + std::to_string(cpu) + "/topology/";
            WriteFile(topology + "physical_package_id", "0\n");
            WriteFile(topology + "core_id", std::to_string(cpu / 2) + "\n");
        }
    };
    writeTopology("three", 3);
    writeTopology("eight", 8);
    QV_RUN_IN_CHILD({
        const struct {
            const char* topology;
            const char* commandLine;
            bool threading;
        } rows[] = {{"three", "", false}, {"eight", "", true}, {"eight", "-disable_game_threading", false}};
        for (const auto& row : rows) {
            const std::string root = m_folder.Path() + "/" + row.topology;
            qv_Processor_SetTopologyRoot(root.c_str());
            CRustpail application(nullptr, row.commandLine);
            application.StepReadCommandLine();
            QV_CHILD_CHECK(application.GetGameThreading() == row.threading) << row.topology << " " << row.commandLine;
        }
        qv_Processor_SetTopologyRoot(nullptr);
    });
}

// The user file's options arrive after the real command line, without overriding it.
TEST_F(AppFolder, TheUserFileIsReadAfterTheCommandLine) {
    WriteFile("mine.lua", "config = { settings_version = 2, command_line_options = '-use_config other -wrakkmods' }");
    QV_RUN_IN_CHILD({
        CRustpail application(nullptr, "-use_config mine -dumplogs RUN");
        application.StepReadCommandLine();
        QV_CHILD_CHECK(application.GetConfigFileName() == "mine");
        QV_CHILD_CHECK(application.GetConfig()->FindOption("wrakkmods"));
        const std::string log = qv_test::ReadAll("RUN/SESSION_LOG.TXT");
        QV_CHILD_CHECK(log.find("Version info") < log.find("-> Load user config.")) << log;
    });
}

TEST_F(AppFolder, SavingWritesTheConfigurationOnlyWhenAsked) {
    QV_RUN_IN_CHILD({
        CRustpail application(nullptr, "-use_config saved");
        application.StepReadCommandLine();
        application.SetSavingEnabled(false);
        QV_CHILD_CHECK(!application.SaveSettings());
        QV_CHILD_CHECK(!std::filesystem::exists("saved.lua"));
        application.StepStartAutomation();
        QV_CHILD_CHECK(application.GetWriteConfig());
        QV_CHILD_CHECK(!application.SaveSettings());
        QV_CHILD_CHECK(qv_test::ReadAll("saved.lua").rfind("config = {\n", 0) == 0);
    });
}

// A benchmark run (which "-bench" names before any "-process_tasks") saves neither the profile nor the
// configuration.
TEST_F(AppFolder, AnAutomatedRunSavesNothing) {
    QV_RUN_IN_CHILD({
        CRustpail application(nullptr, "-use_config saved -bench aardvark:dev -process_tasks missing.lua");
        application.StepReadCommandLine();
        QV_CHILD_CHECK(application.IsSavingEnabled());
        application.StepStartAutomation();
        QV_CHILD_CHECK(application.GetAutoTaskManager() != nullptr) << "the benchmark, not the missing task file";
        QV_CHILD_CHECK(!application.IsSavingEnabled());
        QV_CHILD_CHECK(!application.GetWriteConfig());
        application.SaveSettings();
        QV_CHILD_CHECK(!std::filesystem::exists("saved.lua"));
    });
}

// The profile step fetches the two local players' profiles (without a platform persona: the ids 256 and
// 1), the game reaches them through the application, and saving the settings writes local player 0's into
// the save-game folder under the documents folder, once per change.
TEST_F(AppFolder, TheLocalPlayersProfilesAreFetchedReachedAndSaved) {
    QV_RUN_IN_CHILD({
        const std::string documents = std::filesystem::current_path().string() + "/Documents";
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        CRustpail application(nullptr, "-use_config saved -dumplogs RUN -disable_cloud");
        application.StepReadCommandLine();
        // The cloud off, as "-disable_cloud" has it.
        QV_CHILD_CHECK(application.GetStorage() && application.GetStorage()->Setup(false) == 1);
        QV_CHILD_CHECK(!application.GetStorage()->HasCloud());
        QV_CHILD_CHECK(application.StepFetchProfile());
        PlayerProfile::CPDManager* manager = application.GetPDManager();
        QV_CHILD_CHECK(manager && manager->FindActiveProfile(0) && manager->FindActiveProfile(1));
        QV_CHILD_CHECK(manager->FindActiveProfile(0)->GetKey() == "PK10B30R600");
        QV_CHILD_CHECK(manager->FindActiveProfile(1)->GetKey() == "PJ100");
        const std::string log = qv_test::ReadAll("RUN/SESSION_LOG.TXT");
        const std::size_t said = log.find("Profile not found, creating defaults.");
        QV_CHILD_CHECK(said != std::string::npos && log.find("Profile not found", said + 1) == std::string::npos) << log;

        LocalProfileTrees trees;
        QV_CHILD_CHECK(application.GetLocalProfile(0, &trees) && trees.options && trees.slot);
        QV_CHILD_CHECK(trees.options == &manager->FindActiveProfile(0)->GetPlayerNode());
        QV_CHILD_CHECK(!application.GetLocalProfile(2, &trees));

        const std::string file = documents + "/Wrakkmonger Deep Havoc/savegames/PK10B30R600.lua";
        QV_CHILD_CHECK(application.SaveSettings());
        QV_CHILD_CHECK(std::filesystem::exists(file));
        QV_CHILD_CHECK(!application.SaveSettings()) << "nothing changed";
        application.SetSavingEnabled(false);
        trees.options->FindNamed("bgm_volume", true)->SetInt(5);
        QV_CHILD_CHECK(!application.SaveSettings()) << "saving is off";
    });
}

TEST_F(AppFolder, TheMenusReachTheSaveManagerAndTheExitRequest) {
    QV_RUN_IN_CHILD({
        const std::string documents = std::filesystem::current_path().string() + "/Documents";
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        CRustpail application(nullptr, "");
        application.StepReadCommandLine();
        application.StepFetchProfile();
        QV_CHILD_CHECK(application.StepCreateGameObjects());
        QV::CLua* menus = application.GetGameUI() ? application.GetGameUI()->GetLuaContext() : nullptr;
        QV_CHILD_CHECK(menus != nullptr);
        QV_CHILD_CHECK(menus->parseStream("slots = save_manager:get_num_slots() used = save_manager:get_num_slots_used() "
                                          "call_backs = { emergency_exit = function(player, quit) "
                                          "exited = tostring(player) .. ' ' .. tostring(quit) end }") == 0);
        QV::CStack stack(*menus);
        int slots = 0;
        int used = -1;
        QV_CHILD_CHECK(stack.tryGetGlobal_qvS32("slots", &slots) && slots == 3);
        QV_CHILD_CHECK(stack.tryGetGlobal_qvS32("used", &used) && used == 0);
        stack.clear();
        // Message 7 without a network session to leave: the profile manager's exit request.
        QV_CHILD_CHECK(!application.HandleMessage(kGameMessageLeaveSession));
        std::string exited;
        stack.pushGlobal("exited");
        stack.get_textAsString(exited);
        QV_CHILD_CHECK(exited == "1 true") << exited;
        // In a lobby without a running game the network game leaves it instead.
        QV_CHILD_CHECK(menus->parseStream("exited = nil") == 0);
        CZorvProperty* inSession = application.GetGameUI()->GetProperty(qv_CrcKey_Continue("in_network_session", 0));
        QV_CHILD_CHECK(inSession != nullptr && application.GetNetworkGame() != nullptr);
        inSession->setBool(true);
        QV_CHILD_CHECK(!application.HandleMessage(kGameMessageLeaveSession));
        QV_CHILD_CHECK(!inSession->getBool()) << "the session was left";
        stack.clear();
        stack.pushGlobal("exited");
        QV_CHILD_CHECK(stack.isNil(-1)) << "no emergency exit";
        stack.clear();
        // A leave made with the leave-reset flag posts the application's reset when it completes; that
        // message follows a waiting invitation but runs no second exit, and a later message 7 is an
        // ordinary request again.
        CNetworkGame* network = application.GetNetworkGame();
        network->SetLeaveReset(true);
        network->OnLeaveCompleted(0);
        QV_CHILD_CHECK(!network->IsLeaveResetSet());
        application.RunLoopPass();
        stack.pushGlobal("exited");
        QV_CHILD_CHECK(stack.isNil(-1)) << "the completed leave's reset exits nothing";
        stack.clear();
        QV_CHILD_CHECK(!application.HandleMessage(kGameMessageLeaveSession));
        stack.pushGlobal("exited");
        stack.get_textAsString(exited);
        QV_CHILD_CHECK(exited == "1 true") << exited;
        stack.clear();
        QV_CHILD_CHECK(menus->parseStream("exited = nil") == 0);
        // A dropped connection in a session: the menus' emergency exit in network play only.
        inSession->setBool(true);
        QV_CHILD_CHECK(!application.HandleMessage(kGameMessageNetworkDrop));
        stack.pushGlobal("exited");
        QV_CHILD_CHECK(stack.isNil(-1)) << "not network play: only logged";
        stack.clear();
        QV_CHILD_CHECK(application.GetGameSetup() != nullptr);
        application.GetGameSetup()->raceOptions.menuReturn = kQvMenuReturnLan;
        QV_CHILD_CHECK(!application.HandleMessage(kGameMessageNetworkDrop));
        stack.pushGlobal("exited");
        stack.get_textAsString(exited);
        QV_CHILD_CHECK(exited == "2 true") << exited;
        stack.clear();
    });
}

// A platform whose multiplayer service may leave its lobby by itself, counting the requests.
class LobbyLeavingService : public QV::PlatformDependentServices::MultiplayerService {
public:
    using MultiplayerService::MultiplayerService;
    bool LeaveLobby(QV::NetworkSession*) override {
        ++asked;
        return leaves;
    }
    bool leaves = true;
    int asked = 0;
};

TEST_F(AppFolder, AnExitRequestLetsThePlatformLeaveItsLobbyFirst) {
    QV_RUN_IN_CHILD({
        const std::string documents = std::filesystem::current_path().string() + "/Documents";
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        CRustpail application(nullptr, "");
        application.StepReadCommandLine();
        application.StepFetchProfile();
        QV_CHILD_CHECK(application.StepCreateGameObjects());
        core_test::TestServicesProvider services(true, "");
        LobbyLeavingService* leaver = nullptr;
        services.BuildSlot<QV::PlatformDependentServices::MultiplayerService>(
            2, "multiplayer", [&leaver](QV::PlatformDependentServices::ServicesProvider* provider, const QV::CDataObject& node) {
                auto made = std::make_unique<LobbyLeavingService>(provider, node);
                leaver = made.get();
                return made;
            });
        QV_CHILD_CHECK(leaver != nullptr);
        QV::CLua* menus = application.GetGameUI()->GetLuaContext();
        QV_CHILD_CHECK(menus->parseStream("call_backs = { emergency_exit = function() exited = true end }") == 0);
        CZorvProperty* inSession = application.GetGameUI()->GetProperty(qv_CrcKey_Continue("in_network_session", 0));
        const auto exited = [menus] {
            QV::CStack stack(*menus);
            stack.pushGlobal("exited");
            const bool nil = stack.isNil(-1);
            stack.clear();
            return !nil;
        };

        // Out of a session and in a lobby: the platform left, so neither the exit nor the engine's leave.
        QV_CHILD_CHECK(!application.HandleMessage(kGameMessageLeaveSession));
        QV_CHILD_CHECK(leaver->asked == 1 && !exited());
        inSession->setBool(true);
        QV_CHILD_CHECK(!application.HandleMessage(kGameMessageLeaveSession));
        QV_CHILD_CHECK(leaver->asked == 2 && inSession->getBool()) << "the engine session stays for the platform";
        // A platform that did not leave: the engine session is left, and out of one the exit runs.
        leaver->leaves = false;
        QV_CHILD_CHECK(!application.HandleMessage(kGameMessageLeaveSession));
        QV_CHILD_CHECK(leaver->asked == 3 && !inSession->getBool() && !exited());
        QV_CHILD_CHECK(!application.HandleMessage(kGameMessageLeaveSession));
        QV_CHILD_CHECK(leaver->asked == 4 && exited());
    });
}

TEST_F(AppFolder, TheMemoryPoolTableBecomesSizeClasses) {
    WriteFile("AutoPools.xml",
              "<?xml version=\"1.0\"?>\n<Workbook><Worksheet><Table>\n"
              "<Row><Cell><Data>From</Data></Cell><Cell><Data>To</Data></Cell><Cell><Data>Per bunch</Data></Cell>"
              "<Cell><Data>Bunches</Data></Cell></Row>\n"
              "<Row><Cell><Data>0</Data></Cell><Cell><Data>24</Data></Cell><Cell><Data>64</Data></Cell>"
              "<Cell><Data>1</Data></Cell></Row>\n"
              "<Row><Cell><Data>25</Data></Cell><Cell><Data>40</Data></Cell><Cell><Data>half</Data></Cell>"
              "<Cell><Data>1</Data></Cell></Row>\n"
              "<Row><Cell><Data>41</Data></Cell><Cell><Data>48</Data></Cell></Row>\n"
              // Rows that would address sizes below 1 or make an empty pool are refused.
              "<Row><Cell><Data>-8</Data></Cell><Cell><Data>12</Data></Cell><Cell><Data>4</Data></Cell>"
              "<Cell><Data>1</Data></Cell></Row>\n"
              "<Row><Cell><Data>60</Data></Cell><Cell><Data>50</Data></Cell><Cell><Data>4</Data></Cell>"
              "<Cell><Data>1</Data></Cell></Row>\n"
              "<Row><Cell><Data>100</Data></Cell><Cell><Data>200</Data></Cell><Cell><Data>0</Data></Cell>"
              "<Cell><Data>1</Data></Cell></Row>\n"
              "<Row><Cell><Data>1500</Data></Cell><Cell><Data>4096</Data></Cell><Cell><Data> 8 </Data></Cell>"
              "<Cell><Data>1</Data></Cell></Row>\n"
              "</Table></Worksheet></Workbook>\n");
    QV_RUN_IN_CHILD({
        qv_Mem_AddDefaultSmallBlockPools();
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(25) != 0);
        {
            CRustpail application(nullptr, "");
            application.LoadMemoryPoolTable("AutoPools.xml");
            const std::vector<MemoryPoolRange>& ranges = application.GetMemoryPoolRanges();
            QV_CHILD_CHECK(ranges.size() == 2u) << ranges.size();
            application.CreateMemoryPools();
            QV_CHILD_CHECK(ranges[0].fromSize == 1 && ranges[0].toSize == 24);
            QV_CHILD_CHECK(ranges[1].fromSize == 1500 && ranges[1].toSize == 2048 && ranges[1].elementsPerBunch == 8);
            const int small = qv_Mem_GetSmallBlockPool(1);
            QV_CHILD_CHECK(small != 0 && qv_Mem_GetSmallBlockPool(24) == small);
            QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(25) == 0) << "the default set was replaced";
            QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(2048) != 0 && qv_Mem_GetSmallBlockPool(1499) == 0);
            QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(55) == 0 && qv_Mem_GetSmallBlockPool(150) == 0);
            // Sanitizer builds hand every block to the C library, past the size classes.
            if (!kHeapPassthrough) {
                void* block = qv_Mem_Alloc(20, 0);
                QV_CHILD_CHECK(qv_Mem_GetPoolIndex(block) == small);
                qv_Mem_Free(block);
            }
        }
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(24) == 0) << "destruction removes the table's pools";
        CRustpail missing(nullptr, "");
        missing.LoadMemoryPoolTable("NoSuchTable.xml");
        QV_CHILD_CHECK(missing.GetMemoryPoolRanges().empty());
    });
}

// A row's pool is made at start-up before anything else: one that would take more than its share of the
// memory at once is skipped, however its counts multiply, and so is every row past the table's total.
TEST(MemoryPoolTable, RowsThatWouldTakeTooMuchMemoryAtStartAreSkipped) {
    const auto row = [](const char* from, const char* to, const char* perBunch, const char* bunches) {
        return std::string("<Row><Cell><Data>") + from + "</Data></Cell><Cell><Data>" + to + "</Data></Cell><Cell><Data>" +
               perBunch + "</Data></Cell><Cell><Data>" + bunches + "</Data></Cell></Row>\n";
    };
    std::string table = "<?xml version=\"1.0\"?>\n<Workbook><Worksheet><Table>\n" + row("From", "To", "Per bunch", "Bunches") +
                        row("1", "16", "1024", "1") +                   // 32 KB: made
                        row("17", "32", "1024", "100000") +             // 4.8 GB in its bunches
                        row("33", "48", "2147483647", "2147483647") +   // counts that multiply past 64 bits
                        row("49", "2048", "9000", "1");                 // 18.6 MB in one bunch
    // Seventeen rows of 4 MB: the table's 64 MB end within them.
    for (int i = 0; i < 17; ++i) table += row("65", "2032", "2048", "1");
    table += "</Table></Worksheet></Workbook>\n";
    QV::XMLSSWorkbook workbook;
    ASSERT_EQ(workbook.LoadMemory(table.data(), table.size()), 0);
    const std::vector<MemoryPoolRange> ranges = MemoryPoolTable_Read(workbook, "AutoPools.xml");
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].toSize, 16);
    EXPECT_EQ(ranges[1].toSize, 2032) << "every row of more than 16 MB is skipped";
    std::uint64_t total = 0;
    for (const MemoryPoolRange& range : ranges) total += MemoryPoolTable_StartBytes(range);
    EXPECT_LE(total, kQvMemoryPoolTableMostBytes);
    EXPECT_EQ(ranges.size(), 1u + static_cast<std::size_t>((kQvMemoryPoolTableMostBytes - 32768) / (2048 * 2048)));
}

TEST(Application, TheNetworkDelayFactorAndTheWindowNameCut) {
    const struct {
        bool given;
        const char* value;
        int factor;
    } rows[] = {{false, "", 1}, {true, "0", 0},   {true, "10", 10}, {true, "11", 1}, {true, "-3", 1},
                {true, "abc", 0}, {true, "", 0}, {true, "+4x", 4},  {true, "7.9", 7}, {true, "4294967296", 1}};
    for (const auto& row : rows) EXPECT_EQ(Startup_NetOptFactor(row.given, row.value), row.factor) << row.value;

    EXPECT_EQ(Startup_CutUtf8("Short", 31), "Short");
    EXPECT_EQ(Startup_CutUtf8(std::string(40, 'a'), 31), std::string(31, 'a'));
    // 30 ASCII bytes and a two-byte character: the character does not fit and is dropped whole.
    EXPECT_EQ(Startup_CutUtf8(std::string(30, 'a') + "\xC3\xA9", 31), std::string(30, 'a'));
    // 29 bytes and a three-byte character, then more.
    EXPECT_EQ(Startup_CutUtf8(std::string(29, 'a') + "\xE2\x82\xAC" + "bc", 31), std::string(29, 'a'));
    EXPECT_EQ(Startup_CutUtf8(std::string(28, 'a') + "\xE2\x82\xAC" + "bc", 31),
              std::string(28, 'a') + "\xE2\x82\xAC");
}

// The network delay from "netopt", and the language the localisation step chooses from the configuration.
TEST_F(AppFolder, TheNetworkDelayAndTheLanguageComeFromTheOptionsAndTheConfiguration) {
    QV_RUN_IN_CHILD({
        const struct {
            const char* commandLine;
            int delayMs;
        } rows[] = {{"", 40}, {"-netopt 3", 120}, {"-netopt 11", 40}, {"-netopt abc", 0}};
        for (const auto& row : rows) {
            CRustpail application(nullptr, row.commandLine);
            application.StepReadCommandLine();
            QV_CHILD_CHECK(application.GetNetworkDelayMs() == row.delayMs) << row.commandLine;
            // The delay is the controls lag in network frames: this machine's controls go out that far ahead.
            QV_CHILD_CHECK(qv_Net_GetControlsLag() * 40 == row.delayMs) << row.commandLine;
        }
        const struct {
            const char* language;
            const char* country;
            const char* code;
        } languages[] = {{"fr", "FR", "fr"}, {"xx", "FR", "en"}, {"nl", "DE", "en"}, {"pt-BR", "BR", "pt"}};
        for (const auto& row : languages) {
            CRustpail application(nullptr, "");
            application.GetConfig()->WriteString("localisation.language", row.language);
            application.GetConfig()->WriteString("localisation.country", row.country);
            application.SetUpLocalisation();
            QV_CHILD_CHECK(std::string(qv_Locale_GetLanguageCode()) == row.code) << row.language;
            QV_CHILD_CHECK(std::string(qv_Locale_GetCountryCode()) == row.country) << row.language;
            QV_CHILD_CHECK(application.GetStringTable() != nullptr);
            QV_CHILD_CHECK(application.GetStringTable()->GetLanguage() == qv_Locale_GetLanguage());
        }
        QV_CHILD_CHECK(QV::StringTable::GetInstance() == nullptr) << "the application deletes its table";
    });
}

// A string-table spreadsheet in memory: a header row, then rows of tag (column 1) and English text
// (column 3).
class TitleSheet : public QV::IStringSheet {
public:
    explicit TitleSheet(std::vector<std::pair<std::u16string, std::u16string>> rows) : m_rows(std::move(rows)) {}
    std::size_t GetRowCount() const override { return m_rows.size() + 1; }
    bool RowHasCells(std::size_t) const override { return true; }
    std::u16string GetFirstCellText(std::size_t row) const override { return row ? m_rows[row - 1].first : u"TAG"; }
    bool GetCellText(std::size_t row, std::uint32_t column, std::u16string& text) const override {
        if (row == 0 || column != 3) return false;
        text = m_rows[row - 1].second;
        return true;
    }

private:
    std::vector<std::pair<std::u16string, std::u16string>> m_rows;
};

// The localisation step names the window after the string table's title, cut to 31 bytes at a whole
// character; without the title the window keeps its name.
TEST_F(AppFolder, TheLocalisationStepNamesTheWindowAfterTheTitle) {
    QV_RUN_IN_CHILD({
        const struct {
            std::u16string title;  // empty: the table has no title
            const char* name;
        } rows[] = {
            {u"", "before"},
            {u"Deep Havoc", "Deep Havoc"},
            // 30 ASCII characters and an e-acute (two bytes in UTF-8): the character does not fit.
            {std::u16string(30, u'a') + u"\u00E9z", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
            // 28 characters and a euro sign (three bytes) fit exactly.
            {std::u16string(28, u'b') + u"\u20ACz", "bbbbbbbbbbbbbbbbbbbbbbbbbbbb\xE2\x82\xAC"},
        };
        for (const auto& row : rows) {
            CRustpail application(nullptr, "");
            qv_Window_SetName("before");
            application.SetUpLocalisation();
            if (!row.title.empty()) application.GetStringTable()->AddSheetRows(TitleSheet({{u"APPLICATION_TITLE", row.title}}));
            QV_CHILD_CHECK(application.StepLoadLocalisation());
            QV_CHILD_CHECK(std::string(qv_Window_GetName()) == row.name) << qv_Window_GetName();
        }
    });
}

// The spreadsheets the string table asks for while a test's file operations are installed: the game's
// text file holds the title; every path asked for is kept.
std::vector<std::string> g_sheetsAsked;
std::unique_ptr<QV::IStringSheet> LoadTextSheet(const char* path) {
    g_sheetsAsked.emplace_back(path ? path : "");
    if (g_sheetsAsked.back() != "[TEXT_PATH]\\_TEXT.XML") return nullptr;
    return std::make_unique<TitleSheet>(std::vector<std::pair<std::u16string, std::u16string>>{
        {u"APPLICATION_TITLE", u"Deep Havoc"}});
}

// The localisation step reads the game's text file "[TEXT_PATH]\_text" (no binary string file here, so
// its spreadsheet) into the string table, and its title names the window.
TEST_F(AppFolder, TheLocalisationStepReadsTheGamesTextFile) {
    QV_RUN_IN_CHILD({
        qvStringTableFileIO io = qv_StringTable_GetDiskFileIO();
        io.loadSheet = LoadTextSheet;
        qv_StringTable_SetFileIO(&io);
        {
            CRustpail application(nullptr, "");
            QV_CHILD_CHECK(application.StepLoadLocalisation());
            QV_CHILD_CHECK(!g_sheetsAsked.empty() && g_sheetsAsked.front() == "[TEXT_PATH]\\_TEXT.XML");
            const std::u16string* title = nullptr;
            QV_CHILD_CHECK(application.GetStringTable()->FindString("APPLICATION_TITLE", &title) && title &&
                           *title == u"Deep Havoc");
            QV_CHILD_CHECK(std::string(qv_Window_GetName()) == "Deep Havoc") << qv_Window_GetName();
        }
        qv_StringTable_SetFileIO(nullptr);
    });
}

QV::Graphics::RenderDevice* ShaderDevice() {
    QV::GraphicSystem* system = QV::GraphicSystem::Instance();
    return system ? system->GetRenderDevice() : nullptr;
}

// Without archives the splash movies come from their loose folder; the shader archive is read whole (a
// missing one leaves the block empty) and its hash list gives the shader blob provider its digests.
TEST_F(AppFolder, LooseMoviesAndTheShaderArchive) {
    WriteFile("Data_Core/Content/Movies/splash.bik", "movie");
    QV_RUN_IN_CHILD({
        {
            CRustpail application(nullptr, "-use_zads 0");
            QV_CHILD_CHECK(application.StepStartEngine());
            QV_CHILD_CHECK(application.StepReadCommandLine());
            QV_CHILD_CHECK(application.StepPlaySplashMovie());
            QV_CHILD_CHECK(qv_Content_Exists("Data_Core\\Content\\Movies\\splash.bik", nullptr));
            QV_CHILD_CHECK(application.StepLoadShaders());
            QV_CHILD_CHECK(application.GetShaderArchive().empty());
        }
        WriteFile("DATA_MISC/PC/Shader_000.ZAD", std::string("ZAD\0blob", 8));
        {
            // Bytes that are no archive are kept and mount nothing; the provider then knows no shader.
            CRustpail application(nullptr, "");
            QV_CHILD_CHECK(application.StepStartEngine());
            QV::GraphicSystem::Get();  // the graphics system of a display that never opened
            QV_CHILD_CHECK(application.StepLoadShaders());
            QV_CHILD_CHECK(application.GetShaderArchive().size() == 8u) << application.GetShaderArchive().size();
            QV::Graphics::RenderDevice* device = ShaderDevice();
            QV_CHILD_CHECK(device && device->GetShaderBlobProviderCount() == 1u);
            QV::Graphics::ShaderDigest digest{};
            QV_CHILD_CHECK(device && device->GetBlobKey("sky", "ps_4_1", &digest) == 57);
        }
        // A real archive: its hash list gives each shader its digest, its blobs are read from the mounted
        // archive, and the effect scripts are followed by the default materials.
        qv_zip_test::TestArchive shaders;
        shaders.entries = {qv_zip_test::Entry(".METADATA/Hash_csv.txt",
                                              "ps_4_1/sky,00112233445566778899AABBCCDDEEFF\r\n"),
                           qv_zip_test::Entry("ps_4_1/sky", "bytes")};
        WriteFile("DATA_MISC/PC/Shader_000.ZAD", qv_zip_test::WriteZip(shaders));
        CRustpail application(nullptr, "");
        QV_CHILD_CHECK(application.StepStartEngine());
        QV::GraphicSystem::Get();
        QV_CHILD_CHECK(application.StepLoadShaders());
        QV::Graphics::ShaderDigest digest{};
        QV::Graphics::RenderDevice* device = ShaderDevice();
        QV_CHILD_CHECK(device && device->GetBlobKey("sky", "ps_4_1", &digest) == 0);
        QV_CHILD_CHECK(digest[0] == 0x00 && digest[1] == 0x11 && digest[15] == 0xFF);
        void* blob = nullptr;
        std::size_t size = 0;
        QV_CHILD_CHECK(device && device->GetBlob("sky", "ps_4_1", &blob, &size) == 0);
        QV_CHILD_CHECK(blob && std::string(static_cast<const char*>(blob), size) == "bytes");
        qv_Mem_FreeIfSet(blob);
        QV_CHILD_CHECK(qv_Material_GetDefault() != nullptr && qv_Material_GetInvalidUV() != nullptr);
    });
}

// The models loaded when the game objects are made stay; any other still loaded when a race is made is
// reported (names compared without regard to case).
TEST_F(AppFolder, ModelsLoadedAfterTheGameObjectsAreReportedAsPersistent) {
    QV_RUN_IN_CHILD({
        qv_Log_CloseFile();
        qv_Log_SetFileName("models.log");
        QV::Model* kept = qv_Model_Create(0, 0, nullptr, "Sky", 0);
        CRustpail application(nullptr, "");
        QV_CHILD_CHECK(application.StepCreateGameObjects());
        QV_CHILD_CHECK(application.GetPersistentModels() == std::vector<std::string>{"Sky"});
        application.CheckPersistentModels();
        QV::Model* again = qv_Model_Create(0, 0, nullptr, "SKY", 0);
        QV::Model* extra = qv_Model_Create(0, 0, nullptr, "crate", 0);
        application.CheckPersistentModels();
        qv_Log_CloseFile();
        const std::string log = qv_test::ReadAll("models.log");
        QV_CHILD_CHECK(log.find("ERROR: Models still persistent") != std::string::npos) << log;
        QV_CHILD_CHECK(log.find("-> crate") != std::string::npos) << log;
        QV_CHILD_CHECK(log.find("-> SKY") == std::string::npos && log.find("-> Sky") == std::string::npos) << log;
        QV_CHILD_CHECK(log.find("ERROR: Models still persistent") == log.rfind("ERROR: Models still persistent"))
            << "nothing to report before the crate";
        for (QV::Model* model : {kept, again, extra}) qv_Model_Release(model);
    });
}

// An application whose engine start-up reports the given code after the engine's own start-up ran (so
// that destruction takes down what started); with errors set to continue, as the engine's settings may set
// them, the report returns.
class FailingEngineApplication : public CRustpail {
public:
    FailingEngineApplication(int code, bool continueAfterError)
        : CRustpail(nullptr, ""), m_code(code), m_continue(continueAfterError) {}

protected:
    int StartEngine(qvEngineInput* input) override {
        CRustpail::StartEngine(input);
        if (m_continue) qv_SetContinueAfterError(true);
        return m_code;
    }

private:
    int m_code;
    bool m_continue;
};

// A failing engine start-up is the fatal error "ERROR" with the engine's text for the code and the game's
// location; when errors continue, start-up goes on with the game's script context.
TEST_F(AppFolder, AFailingEngineStartUpIsAFatalErrorUnlessErrorsContinue) {
    const std::string text = qv_GetErrorString(30);
    ASSERT_FALSE(text.empty());
    QV_RUN_IN_CHILD({
        FailingEngineApplication application(30, false);
        const std::string raised = qv_test::RaisedText([&] { application.StepStartEngine(); });
        QV_CHILD_CHECK(raised.rfind(text + "\nCommon\\Basic_Structure\\Game ", 0) == 0) << raised;
    });
    QV_RUN_IN_CHILD({
        FailingEngineApplication application(30, true);
        QV_CHILD_CHECK(application.StepStartEngine());
        QV_CHILD_CHECK(application.GetScriptContext() != nullptr) << "start-up went on";
        QV_CHILD_CHECK(qv_Lua_GetGameScriptContext() == application.GetScriptContext());
    });
}

// With the platform client signed in, the first local player is the platform's user: its profile's id is
// the low 32 bits of the user's platform id; the second player keeps its own.
TEST_F(AppFolder, TheFirstLocalPlayerIsThePlatformUser) {
    QV_RUN_IN_CHILD({
        const std::string documents = std::filesystem::current_path().string() + "/Documents";
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        setenv("QV_GALAXY_HOME", (std::filesystem::current_path().string() + "/galaxy").c_str(), 1);
        setenv("QV_GALAXY_USER", "ann", 1);
        CRustpail application(nullptr, "-use_config saved -dumplogs RUN -disable_cloud");
        application.StepReadCommandLine();
        QV_CHILD_CHECK(application.StepStartPlatform());
        QV::PlatformDependentServices::ServicesProvider* services =
            QV::PlatformDependentServices::ServicesProvider::GetInstance();
        QV_CHILD_CHECK(services && services->IsInitialised());
        application.PumpPlatformCallbacks();  // the sign-in completes
        QV_CHILD_CHECK(application.StepFetchProfile());
        PlayerProfile::CPDManager* manager = application.GetPDManager();
        const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(qvGalaxy_IdForName("ann")));
        QV_CHILD_CHECK(manager && manager->FindActiveProfile(0) && manager->FindActiveProfile(1));
        QV_CHILD_CHECK(manager->FindActiveProfile(0)->GetKey() == PlayerProfile_ProfileKey(id));
        QV_CHILD_CHECK(manager->FindActiveProfile(1)->GetKey() == "PJ100");
    });
}

// The start-up steps so far, with the engine, run in order: the engine comes up, the game's script
// context is published with "random", the machine's figures are logged; destruction takes it down.
TEST_F(AppFolder, TheStartUpStepsBringTheEngineUpAndDestructionTakesItDown) {
    QV_RUN_IN_CHILD({
        {
            CRustpail application(nullptr, "-dumplogs RUN");
            QV_CHILD_CHECK(application.StepAllowDeactivation());
            QV_CHILD_CHECK(application.StepStartEngine());
            QV_CHILD_CHECK(qv_Engine_IsRunning());
            QV_CHILD_CHECK(qv_Lua_GetGameScriptContext() == application.GetScriptContext());
            QV_CHILD_CHECK(application.StepReadCommandLine());
            QV_CHILD_CHECK(application.StepStartPlatform());
            QV_CHILD_CHECK(application.GetPhysicalMemoryMB() > 0);
            // The loader lane's page for the default world's collision caches reaches the world with the
            // next loading frame, on this (the physics) thread.
            const qvFaceList* startPage = qv_World_GetDefaultCachePage();
            QV_CHILD_CHECK(application.StepInitPlatformServices());
            QV_CHILD_CHECK(qv_World_GetDefaultCachePage() == startPage && application.GetWorldCachePage() == nullptr);
            application.DrawLoadingFrame();
            const qvFaceList* page = qv_World_GetDefaultCachePage();
            QV_CHILD_CHECK(page != nullptr && page != startPage && page == application.GetWorldCachePage());
            QV_CHILD_CHECK(page && page->capacity == 10000 && page->limit == 4000 && page->count == 0);
            QV_CHILD_CHECK(application.StepConfigureEngine());
            QV_CHILD_CHECK(application.StepCreateGameObjects());
            QV_CHILD_CHECK(application.GetRandomSource() != nullptr);
            QV::CLua* lua = application.GetScriptContext()->GetLua();
            QV_CHILD_CHECK(lua != nullptr);
            QV_CHILD_CHECK(lua->parseStream("assert(random(3, 3) == 3) assert(random(1) == 1)") == 0);
            // "random" draws from the application's source, one step per call that has a choice to make.
            QV::Random* source = application.GetRandomSource();
            source->SetSeed(4242);
            QV::Random expected(4242);
            const int six = expected.GetInt(1, 6);
            const int three = expected.GetInt(1, 3);
            const std::string golden = "assert(random(6) == " + std::to_string(six) +
                                       ") assert(random(1) == 1) assert(random(5, 5) == 5) assert(random(3, 1) == " +
                                       std::to_string(three) + ") local u = random() assert(u >= 0 and u <= 1)";
            QV_CHILD_CHECK(lua->parseStream(golden.c_str()) == 0) << golden;
            QV::Random::GetFloat(&expected, 0.0f, 1.0f);
            QV_CHILD_CHECK(source->GetSeed() == expected.GetSeed());
            {
                // While a race points the draws at its state, they step that state and leave the source alone.
                std::uint32_t raceState = 77;
                application.SetRandomStateRef(&raceState);
                QV::Random race(77);
                const std::string drawn = "assert(random(1, 100) == " + std::to_string(race.GetInt(1, 100)) + ")";
                QV_CHILD_CHECK(lua->parseStream(drawn.c_str()) == 0) << drawn;
                QV_CHILD_CHECK(raceState == race.GetSeed());
                QV_CHILD_CHECK(source->GetSeed() == expected.GetSeed());
                application.SetRandomStateRef(nullptr);
            }
            {
                // The vehicle's script class is registered from the start, with its first and last methods.
                QV::CStack stack(*lua);
                lua_State* L = stack.getState();
                qv_LuaPushClassMetatable(L, "__LUA_Vehicle_interface");
                QV_CHILD_CHECK(lua_istable(L, -1));
                for (const char* field : {"GetPowerMultiplier", "SyncRecoveryPosition"}) {
                    lua_getfield(L, -1, field);
                    QV_CHILD_CHECK(lua_isfunction(L, -1)) << field;
                    lua_pop(L, 1);
                }
                lua_pop(L, 1);
            }
            const std::string log = qv_test::ReadAll("RUN/SESSION_LOG.TXT");
            QV_CHILD_CHECK(log.find("Physical RAM : ") != std::string::npos) << log;
            QV_CHILD_CHECK(log.find("\nNum worker threads : " +
                                    std::to_string(application.GetEngineInput().job_workers) + "\r\n") !=
                           std::string::npos)
                << log;
        }
        QV_CHILD_CHECK(!qv_Engine_IsRunning());
        QV_CHILD_CHECK(qv_Lua_GetGameScriptContext() == nullptr);
    });
}

// The engine settings of the configuration, the game load and the car-lot feed waiting while another thread
// holds the menus' Lua state, the menu packages in their order, and what the game load leaves behind.
TEST_F(AppFolder, TheEngineSettingsTheMenusLockAndThePackages) {
    QV_RUN_IN_CHILD({
        CRustpail application(nullptr, "");
        QV_CHILD_CHECK(application.StepStartEngine());
        QV_CHILD_CHECK(application.StepReadCommandLine());
        CConfig& config = *application.GetConfig();
        config.WriteBool("debugging.tdxcache.enabled", true);
        config.WriteString("debugging.tdxcache.path", "Cache");
        config.WriteString("debugging.tdxcache.workingpath", "Work");
        config.WriteInt("debugging.tdxcache.maxtexres", 512);
        config.WriteBool("debugging.fastload.enabled", true);
        config.WriteBool("debugging.fastload.ignore_normal", false);
        QV_CHILD_CHECK(application.StepConfigureEngine());
        bool ignoreNormal = true, ignoreSpecular = false;
        QV_CHILD_CHECK(qv_GetFastLoadFlags(&ignoreNormal, &ignoreSpecular)) << "fast loading is on";
        QV_CHILD_CHECK(!ignoreNormal && ignoreSpecular) << "specular maps are ignored by default, normal maps not here";
        QV_CHILD_CHECK(std::string(qv_Content_GetTdxCacheFolder()) == "Cache\\") << qv_Content_GetTdxCacheFolder();
        QV_CHILD_CHECK(std::filesystem::is_directory("Cache")) << "the cache folder is made";
        QV_CHILD_CHECK(std::string(qv_Content_GetWorkingTextureFolder()) == "Work");
        QV_CHILD_CHECK(qv_GetTextureSizeCap() == 512);

        QV_CHILD_CHECK(application.StepCreateGameObjects());
        QV::CLua* menus = application.GetGameUI()->GetLuaContext();
        QV_CHILD_CHECK(menus != nullptr);
        {
            // Another thread boots the menus meanwhile: both steps wait for a later pass.
            std::promise<void> held;
            std::promise<void> release;
            std::thread loader([&] {
                std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
                held.set_value();
                release.get_future().wait();
            });
            held.get_future().wait();
            QV_CHILD_CHECK(!application.StepLoadGame());
            QV_CHILD_CHECK(application.GetSetupInfo()->GetGameParameters() == nullptr) << "nothing was loaded";
            QV_CHILD_CHECK(!application.StepFeedCarLot());
            release.set_value();
            loader.join();
        }
        QV_CHILD_CHECK(qv_DynMedium_GetDragScale() == 0.0005f) << "the dynamics' own default";
        QV_CHILD_CHECK(application.StepLoadGame());
        QV_CHILD_CHECK(application.GetSetupInfo()->GetGameParameters() != nullptr);
        QV_CHILD_CHECK(qv_DynPool_GetRoot() != nullptr) << "the game load makes the dynamics pool";
        QV_CHILD_CHECK(qv_DynMedium_GetDragScale() == 0.5f) << "the game's damping of attached objects";
        QV_CHILD_CHECK(application.GetVersionDisplay()->enabled);
        // The game load starts the TRIAD manager in the menus' state, and the vehicles reach it.
        QV_CHILD_CHECK(application.GetTriadManager() != nullptr);
        QV_CHILD_CHECK(Vehicles_GetTriadManager() != nullptr);
        {
            QV::CStack stack(*menus);
            for (const char* global : {"TriadManager", "triad_car_definition", "__CLuaTriadValues", "options"}) {
                lua_getglobal(stack.getState(), global);
                QV_CHILD_CHECK(!lua_isnil(stack.getState(), -1)) << global;
                lua_pop(stack.getState(), 1);
            }
        }
        QV_CHILD_CHECK(application.StepFeedCarLot());

        const char* packages[] = {"frontend.legal",          "frontend.start_screen", "frontend.background_tiled",
                                  "frontend.loop_background", "frontend.background",   "frontend.ticker",
                                  "frontend.button_bar",      "frontend.party_members", "frontend.auto_save",
                                  "frontend.timer",           "frontend.settings_timer", "frontend.watermark"};
        for (const char* package : packages) {
            const std::string chunk = std::string("loaded = (loaded or '') .. '") + package + ",'";
            menus->cacheSet(package, QV::CLuaChunk(chunk.c_str()));
        }
        QV_CHILD_CHECK(application.StepLoadLegal());
        QV_CHILD_CHECK(application.StepLoadFrontEnd());
        std::string expected;
        for (const char* package : packages) expected += std::string(package) + ",";
        QV::CStack stack(*menus);
        lua_getglobal(stack.getState(), "loaded");
        const char* loaded = lua_tostring(stack.getState(), -1);
        QV_CHILD_CHECK(loaded && expected == loaded) << (loaded ? loaded : "nothing loaded");
        lua_pop(stack.getState(), 1);
    });
}

// A scripts archive that is there but does not mount leaves the game nothing to start its menus with:
// the step raises a fatal error naming the archive (main shows it on standard error and exits non-zero).
// Without the archive, or when scripts come from the loose folders, the step goes on.
TEST_F(AppFolder, AScriptsArchiveThatDoesNotMountIsAFatalErrorNamingIt) {
    const struct {
        const char* name;
        const char* archive;  // the file's bytes; null for no file
        const char* options;
        bool fatal;
    } cases[] = {
        {"garbage", "this is no archive at all, only some text", "", true},
        {"empty", "", "", true},
        {"garbage with the loose folders", "this is no archive at all, only some text", "-use_zads 0", false},
        {"no archive", nullptr, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("ZAD/scripts.zad");
        if (c.archive) WriteFile("ZAD/scripts.zad", c.archive);
        QV_RUN_IN_CHILD({
            CRustpail application(nullptr, c.options);
            QV_CHILD_CHECK(application.StepStartEngine());
            QV_CHILD_CHECK(application.StepReadCommandLine());
            const std::string raised = qv_test::RaisedText([&] { application.StepMountScripts(); });
            if (c.fatal) {
                QV_CHILD_CHECK(raised.find("The game's scripts archive ZAD\\scripts.zad could not be mounted (error ") == 0)
                    << raised;
            } else {
                QV_CHILD_CHECK(raised == "<nothing raised>") << raised;
            }
        });
    }
}

// The content steps: the archives of "ZAD" mounted and checked against the release table (these are not
// the release's archives, so the installation counts as modified and saves nothing), look-ups through the
// content from then on, the preload mode's "startup" set from the scripts step to the first front end, and
// the setup info's car-lot steps.
TEST_F(AppFolder, TheContentStepsMountAndCheckTheArchives) {
    qv_zip_test::TestArchive scripts;
    scripts.entries = {qv_zip_test::Entry("Scripts/boot.lua", "x = 1")};
    WriteFile("ZAD/scripts.zad", qv_zip_test::WriteZip(scripts));
    qv_zip_test::TestArchive models;
    models.entries = {qv_zip_test::Entry("models/box.txt", "box")};
    WriteFile("ZAD/models.zad", qv_zip_test::WriteZip(models));
    QV_RUN_IN_CHILD({
        {
            CRustpail application(nullptr, "-dumplogs RUN");
            QV_CHILD_CHECK(application.StepStartEngine());
            QV_CHILD_CHECK(application.StepReadCommandLine());
            QV_CHILD_CHECK(application.IsSavingEnabled());
            CContent* content = application.GetContent();
            QV_CHILD_CHECK(content != nullptr && content == IGameApplication::GetInstance()->GetContent());
            QV_CHILD_CHECK(!qv_Content_IsEnabled()) << "the command line's files are read before any content";
            QV_CHILD_CHECK(application.StepMountScripts());
            QV_CHILD_CHECK(qv_Content_IsEnabled()) << "names are looked up in the registered content";
            QV_CHILD_CHECK(content->GetFoundHashes().size() == 2);
            QV_CHILD_CHECK(content->IsModified());
            QV_CHILD_CHECK(!application.IsSavingEnabled()) << "a modified installation saves nothing";
            QV_CHILD_CHECK(qv_Content_Exists("Data_Core\\Content\\Scripts\\boot.lua", nullptr));
            QV_CHILD_CHECK(qv_Content_Exists("Data_Core\\Content\\models\\box.txt", nullptr));
            QV_CHILD_CHECK(content->GetPreloadSetCount() == 0) << "no sets outside preload mode";

            QV_CHILD_CHECK(application.GetSetupInfo() == nullptr);
            QV_CHILD_CHECK(application.StepCreateGameObjects());
            QV_CHILD_CHECK(application.GetSetupInfo() != nullptr);
            QV_CHILD_CHECK(IGameApplication::GetInstance()->GetGameSetup() == application.GetSetupInfo());
            QV_CHILD_CHECK(application.GetCameraSetupManager() != nullptr);
            QV_CHILD_CHECK(application.GetCameraSetupManager()->GetSetup() == nullptr);
            QV_CHILD_CHECK(application.StepLoadGame());
            QV_CHILD_CHECK(application.GetSetupInfo()->GetGameParameters() != nullptr);
            {
                // Loading the game gave the game's scripts the camera set-up's function and classes; the
                // set-up module is absent here, so there is no preset (and no zero field of view).
                QV::CStack stack(*application.GetScriptContext()->GetLua());
                lua_State* L = stack.getState();
                for (const char* global : {"camera_setup", "__CLuaCameraSetupPreset", "__CLuaCameraPlaneSetup"}) {
                    lua_getglobal(L, global);
                    QV_CHILD_CHECK(lua_isfunction(L, -1)) << global;
                    lua_pop(L, 1);
                }
                CLuaCameraSetupPreset preset;
                QV_CHILD_CHECK(!application.GetCameraSetupManager()->GetPresetForAspect(1.5f, &preset));
                QV_CHILD_CHECK(qv_Cameras_GetServices().input == application.GetInput());
                QV_CHILD_CHECK(qv_Cameras_GetServices().scriptingHost == application.GetScriptContext()->GetLua());
            }
            QV_CHILD_CHECK(application.GetSetupInfo()->GetRecoveryParameters() != nullptr);
            QV_CHILD_CHECK(application.GetSetupInfo()->GetRulesParameters() != nullptr);
            QV_CHILD_CHECK(application.StepStartCarLotFeed());
            QV_CHILD_CHECK(application.StepFeedCarLot()) << "no cars: the feed is done at once";
            QV_CHILD_CHECK(application.StepRecordCarStats());
            const std::string log = qv_test::ReadAll("RUN/SESSION_LOG.TXT");
            QV_CHILD_CHECK(log.find("-> Create game setup info.") != std::string::npos) << log;
        }
        {
            CRustpail preload(nullptr, "-use_zads 2");
            QV_CHILD_CHECK(preload.StepStartEngine());
            QV_CHILD_CHECK(preload.StepReadCommandLine());
            CContent* content = preload.GetContent();
            QV_CHILD_CHECK(content->IsPreloadMode() && content->GetUseArchives());
            QV_CHILD_CHECK(preload.StepMountScripts());
            QV_CHILD_CHECK(content->GetPreloadSetCount() == 1);
            QV_CHILD_CHECK(content->GetPreloadedArchives() != nullptr);
            QV_CHILD_CHECK(content->GetFoundHashes().empty()) << "preload mode hashes nothing";
            QV_CHILD_CHECK(qv_Content_Exists("Data_Core\\Content\\Scripts\\boot.lua", nullptr));
            QV_CHILD_CHECK(preload.StepEnterFrontEnd());
            QV_CHILD_CHECK(content->GetPreloadSetCount() == 0) << "the first front end ends the start-up set";
        }
        {
            CRustpail loose(nullptr, "-use_zads 0");
            QV_CHILD_CHECK(loose.StepStartEngine());
            QV_CHILD_CHECK(loose.StepReadCommandLine());
            QV_CHILD_CHECK(!loose.GetContent()->GetUseArchives() && !loose.GetContent()->IsPreloadMode());
            QV_CHILD_CHECK(loose.StepMountScripts());
            QV_CHILD_CHECK(loose.GetContent()->GetFoundHashes().empty());
            QV_CHILD_CHECK(qv_Content_Exists("ZAD\\models.zad", nullptr)) << "the working folder is mounted";
        }
    });
}

}  // namespace
