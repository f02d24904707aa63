// Engine start-up and shut-down happen once per process: every scenario runs in a child process, which
// reports each failed check.
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/startup/qv_Startup.h"
#include "engine/system/jobs/qv_Mutex.h"

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/debugging/qv_CrashDump.h"
#include "engine/debugging/qv_LogManager.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "tests/support/child_process.h"
#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_ShortNames.h"
#include "engine/files/sheets/qv_XmlSheetLayout.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/effects/qv_ParticleCurves.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/diag/qv_ServicesLog.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/platform/qv_DiagnosticDisplay.h"
#include "platform/win32/qvWin_Cursor.h"
#include "platform/win32/qvWin_Language.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <source_location>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The checks of a child scenario: each failed one is reported at its own line, with what it checked.
class Checks {
public:
    template <typename A, typename B>
    void Equal(const A& actual, const B& expected, const char* what,
               std::source_location where = std::source_location::current()) {
        if (!(actual == expected)) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << what << ": got " << actual << ", expected " << expected;
        }
    }
    void True(bool value, const char* what, std::source_location where = std::source_location::current()) {
        if (!value) ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << what << ": not true";
    }
};

// Each scenario runs in a fresh working folder of its own: start-up makes its log folder there.
void RunScenario(const std::function<void(Checks&)>& scenario,
                 std::source_location where = std::source_location::current()) {
    qv_test::RunInChild(
        [&] {
            Checks checks;
            char folder[] = "/tmp/qv_startup_XXXXXX";
            checks.True(mkdtemp(folder) != nullptr && chdir(folder) == 0, "fresh working folder");
            scenario(checks);
            std::filesystem::remove_all(folder);
        },
        where);
}

// What a call writes to standard error.
std::string StderrOf(const std::function<void()>& call) {
    const std::string path = ::testing::TempDir() + "qv_startup_err_" + std::to_string(getpid()) + ".txt";
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* file = std::fopen(path.c_str(), "w+");
    dup2(fileno(file), 2);
    call();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(file);
    for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(file);
    std::remove(path.c_str());
    return text;
}

std::string LogFolder() {
    LogManager* manager = LogManager::GetInstance();
    return manager ? manager->GetLogFolder() : std::string("<no log manager>");
}

TEST(EngineStartup, NullBlockReturns30AndStartsNothing) {
    RunScenario([](Checks& c) {
        c.Equal(qv_Engine_Startup(nullptr), 30, "result");
        c.True(!qv_Engine_IsRunning(), "running flag clear");
        c.True(LogManager::GetInstance() == nullptr, "no log manager");
        c.Equal(std::string(qv_Engine_GetDataRoot()), std::string(), "data root");
        c.Equal(std::string(qv_Engine_GetWindowName()), std::string(), "window name");
        c.True(qv_Engine_GetMainThreadId() == std::thread::id(), "no main thread recorded");
        c.True(qv_Mem_GetState() != QV_MEM_STATE_ENGINE, "memory manager not started by start-up");
        c.True(!qv_Graphics_LockIsOwned(), "graphics lock free");
        c.Equal(qvWin_GetCursorCount(), 0, "cursor count");
    });
}

TEST(EngineStartup, AllZeroBlockTakesTheDefaults) {
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        qv_SetContinueAfterError(true);
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.True(!qv_GetContinueAfterError(), "continue-after-error flag cleared");
        c.True(qv_Time_AreClocksRunning(), "clocks running");
        c.Equal(qv_Time_GetFrameSyncMode(), 1, "frame-sync mode 0 taken as 1");
        c.Equal(std::string(qv_Engine_GetDataRoot()), std::string("DATA"), "data root");
        c.Equal(LogFolder(), std::string("LOGS"), "log folder");
        c.Equal(std::string(qv_Engine_GetWindowName()), std::string("Ferrowood Games Application"), "window name");
        c.Equal(qv_MemStack_GetTempSize(), std::size_t{0x40000}, "temporary stack size");
        c.Equal(qv_Mem_GetHeapLimit(), std::uint64_t{0}, "heap limit");
        c.Equal(qv_Mem_GetState(), static_cast<int>(QV_MEM_STATE_ENGINE), "memory manager state");
        c.True(qv_Engine_IsRunning(), "running flag set");
        c.True(qv_Engine_IsMainThread(), "main thread recorded");
        c.True(!qv_Graphics_LockIsOwned(), "graphics lock released at the end");
        c.Equal(qvWin_GetCursorCount(), -1, "cursor lowered once");
        c.True(qv_Engine_GetShutdownCallback() == nullptr, "no shut-down callback");
        // The shared script state was made after the dynamics objects' methods were filled in.
        auto* lua = static_cast<QV::CLua*>(qv_Service_CreateActiveData()->GetScriptState());
        c.True(lua && lua->parseStream("assert(qvDynObject():GetMass() == 0)") == 0, "dynamics object methods installed");
    });
}

TEST(EngineStartup, TitleAndRootFolderFillTheEngineState) {
    struct Case {
        const char* title;
        const char* root;
        std::uint32_t temp_stack;
        const char* window;
        const char* data_root;
        const char* log_folder;
        std::size_t temp_size;
        int sync_mode;
        std::uint64_t interval;
    };
    const Case cases[] = {
        {"0123456789012345678901234567890123456789", nullptr, 0, "0123456789012345678901234567890", "DATA", "LOGS",
         0x40000, 0, 0},
        {"Wrakkmonger: Deep Havoc", nullptr, 0x180000, "Wrakkmonger: Deep Havoc", "DATA", "LOGS", 0x180000, 4, 0},
        {"", "GameRoot", 0, "Ferrowood Games Application", "GameRoot", "GameRoot", 0x40000, 2, 16667},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.window);
        RunScenario([&](Checks& c) {
            qvEngineInput input{};
            input.title = k.title;
            input.root_folder = k.root;
            input.temp_stack_size = k.temp_stack;
            input.frame_sync_mode = k.sync_mode;
            input.frame_interval = k.interval;
            c.Equal(qv_Engine_Startup(&input), 0, "result");
            c.Equal(std::string(qv_Engine_GetWindowName()), std::string(k.window), "window name");
            c.Equal(std::string(qv_Engine_GetDataRoot()), std::string(k.data_root), "data root");
            c.Equal(LogFolder(), std::string(k.log_folder), "log folder");
            c.Equal(qv_MemStack_GetTempSize(), k.temp_size, "temporary stack size");
            c.Equal(qv_Time_GetFrameSyncMode(), k.sync_mode == 0 ? 1 : k.sync_mode, "frame-sync mode");
            c.Equal(qv_Time_GetFrameInterval(), k.interval, "frame interval");
        });
    }
}

TEST(EngineStartup, MakesTheLogFolderSoThatTheSystemLogIsWritten) {
    struct Case {
        const char* root;
        const char* log_file;
    } cases[] = {{nullptr, "LOGS/SystemLog.txt"}, {"first/run", "first/run/SystemLog.txt"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.log_file);
        RunScenario([&](Checks& c) {
            qvEngineInput input{};
            input.root_folder = k.root;
            c.Equal(qv_Engine_Startup(&input), 0, "result");
            qv_Engine_Shutdown();
            std::ifstream log(k.log_file);
            std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            c.True(text.find("Logging system initialised") != std::string::npos, "system log written");
        });
    }
}

TEST(EngineStartup, CopiesCallbacksInstanceAndShowsTheCursor) {
    RunScenario([](Checks& c) {
        static int instance_marker;
        qvEngineInput input{};
        input.show_cursor = 1;
        input.instance = &instance_marker;
        input.shutdown_callback = [] {};
        input.window_prehook = [](void*, std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 0; };
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.Equal(qvWin_GetCursorCount(), 1, "cursor raised once");
        c.True(qv_Engine_GetInstance() == &instance_marker, "instance recorded");
        c.True(qv_Engine_GetShutdownCallback() == input.shutdown_callback, "shut-down callback copied");
        c.True(qv_Engine_GetWindowPrehook() == input.window_prehook, "window pre-hook copied");
    });
}

TEST(EngineStartup, TakesTheLocaleFromTheUserLanguage) {
    RunScenario([](Checks& c) {
        qvWin_SetUserDefaultLangIDOverride(3081);  // English (Australia)
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.Equal(qv_Locale_GetCountry(), 13, "country");
        c.Equal(qv_Locale_GetLanguage(), 1, "language");
        c.Equal(std::string(qv_Locale_GetLocaleText()), std::string("en-AU"), "locale text");
    });
}

TEST(EngineStartup, TheConsoleHasItsBuiltinsAndListsTheStartupFolder) {
    RunScenario([](Checks& c) {
        char folder[] = "/tmp/qv_startup_dir_XXXXXX";
        c.True(mkdtemp(folder) != nullptr, "folder made");
        c.Equal(chdir(folder), 0, "folder entered");
        c.Equal(mkdir("Sub", 0700), 0, "sub-folder made");
        std::fclose(std::fopen("Top.cfg", "w"));
        std::fclose(std::fopen("Sub/Inner.cfg", "w"));
        c.Equal(mkdir("GameRoot", 0700), 0, "data folder made");
        std::fclose(std::fopen("GameRoot/long_file_name.txt", "w"));
        qvEngineInput input{};
        input.root_folder = "GameRoot";
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.True(qv_Console_FindCommand("qv_SafeArea") != nullptr, "built-ins registered");
        qv_Console_ExecuteLine("DEBUG");
        qv_Console_ExecuteLine("qv_Dir");
        qv_Console_ExecuteLine("qv_Dir sub");  // without a folder query installed an argument names a folder
        std::string text;
        {
            qvLockGuard hold(qv_Console_TextLock());
            text.assign(qv_Console_Text().data, qv_Console_Text().length);
        }
        c.True(text.find("Top.cfg\n") != std::string::npos, "start-up folder listed");
        c.True(text.find("Inner.cfg\n") != std::string::npos, "sub-folder listed");
        c.True(text.find("Sub\n") == std::string::npos, "folders not listed");
        // The short-name walk runs on the data folder.
        qv_Console_ExecuteLine("qv_MungeFiles");
        c.True(std::filesystem::exists("GameRoot/LNGFLNME.TXT"), "data folder names shortened");
        c.True(std::filesystem::exists("GameRoot/SUMMRY83.TXT"), "summary written");
        c.True(std::filesystem::exists("Top.cfg"), "nothing outside the data folder changed");
        c.Equal(chdir("/"), 0, "left the folder");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);  // with the log folder start-up made
    });
}

TEST(EngineStartup, RunsWithoutTheGraphicsLockWhenAnotherThreadOwnsIt) {
    RunScenario([](Checks& c) {
        std::promise<void> locked, release;
        std::thread holder([&] {
            qv_Graphics_Lock();
            locked.set_value();
            release.get_future().wait();
            qv_Graphics_Unlock();
        });
        locked.get_future().wait();
        const std::thread::id holder_id = holder.get_id();

        qvEngineInput input{};
        // Start-up must not wait for the lock: if it did, this call would never return.
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.True(qv_Graphics_LockOwner() == holder_id, "lock still the other thread's");
        c.Equal(qv_Graphics_LockDepth(), 1, "depth untouched");
        release.set_value();
        holder.join();
    });
}

TEST(EngineStartup, LeavesTheCallersOwnHoldOnTheGraphicsLock) {
    RunScenario([](Checks& c) {
        qv_Graphics_Lock();
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.True(qv_Graphics_LockOwner() == std::this_thread::get_id(), "still held by the caller");
        c.Equal(qv_Graphics_LockDepth(), 1, "depth untouched");
        qv_Graphics_Unlock();
    });
}

TEST(EngineStartup, SetsUpTheReplayRecorderAndItsFrameTick) {
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        input.replay_frames = 1024;
        input.replay_chunk_bytes = 0x1000;
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.Equal(qv_AR_GetState(), 4, "recorder recording");
        c.Equal(qv_AR_GetRingSize(), 1024u, "start-up ring");
        c.True(qv_AR_GetFrameBoundaryType() != nullptr, "frame boundary type registered");
        c.True(qv_VfxRec_GetAutoLumpType() && qv_VfxRec_GetEffectType() && qv_VfxRec_GetParticleType(),
               "the effects' replay records registered");
        c.True(qv_Random_GetCurrent() == qv_Random_Default(), "default generator current");
        c.True(qv_Random_GetBaseSeed() != 0, "default generator seeded from the clocks");
        c.True(qv_ScriptRandom_Get() != nullptr, "script generator made");
        // A recorded frame runs the mechanics tick, which writes the frame's boundary.
        qv_System_RecordFrame();
        qv_System_FrameTick();
        c.Equal(qv_AR_GetFrameBoundaryType()->items_recorded, 2u, "one boundary per frame");
        qv_Engine_Shutdown();
        c.Equal(qv_AR_GetState(), 0, "recorder off after shut-down");
        c.True(!qv_VfxRec_GetAutoLumpType(), "the effects forgot their replay records");
    });
    // Without a ring size nothing is set up.
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.Equal(qv_AR_GetState(), 0, "recorder off");
        c.True(!qv_VfxRec_GetAutoLumpType(), "no recorder: no effects' replay records");
        qv_Engine_Shutdown();
    });
}

TEST(EngineStartup, StartsTheEffectsFromNothing) {
    RunScenario([](Checks& c) {
        static const qvParticleCurveHooks left_over = {};
        qv_ParticleCurves_SetHooks(&left_over);
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.True(qv_ParticleCurves_GetHooks() == nullptr, "effects' scripting services cleared");
    });
}

TEST(EngineShutdown, StopsEverythingAndIgnoresLaterFrees) {
    RunScenario([](Checks& c) {
        static bool callback_saw_log_manager = false;
        static int callback_calls = 0;
        qvEngineInput input{};
        input.shutdown_callback = [] {
            ++callback_calls;
            // The application's callback runs early: the log manager and the heap are still there.
            callback_saw_log_manager = LogManager::GetInstance() != nullptr && qv_Mem_GetState() == QV_MEM_STATE_ENGINE;
        };
        char start_folder[4096];
        c.True(getcwd(start_folder, sizeof start_folder) != nullptr, "working folder read");
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.Equal(std::string(qv_File_GetSavedWorkingFolder()), std::string(start_folder), "file layer remembers the folder");
        c.Equal(chdir("/"), 0, "moved away from the working folder");
        qv_FrameStats_Show();
        void* block = qv_Mem_Alloc(100, 0);
        c.True(block != nullptr, "allocation while running");
        qv_Console_Printf("console text");
        c.True(qv_Console_Text().data != nullptr, "console text kept while running");
        qv_Engine_Shutdown();
        // Read the manager before anything else allocates: an allocation made after shut-down starts
        // it again on demand (state 1), and the checks below allocate their texts.
        const int state_after_shutdown = qv_Mem_GetState();
        const std::uint64_t blocks_before = qv_Mem_BlocksInUse();
        qv_Mem_Free(block);
        const std::uint64_t blocks_after = qv_Mem_BlocksInUse();
        c.Equal(callback_calls, 1, "shut-down callback calls");
        c.True(callback_saw_log_manager, "callback ran before the log manager and the heap went");
        c.True(!qv_Engine_IsRunning(), "running flag clear");
        c.True(!qv_FrameStats_IsShown(), "frame-statistics display hidden");
        char end_folder[4096];
        c.True(getcwd(end_folder, sizeof end_folder) != nullptr, "working folder read again");
        c.Equal(std::string(end_folder), std::string(start_folder), "working folder restored");
        c.True(LogManager::GetInstance() == nullptr, "log manager deleted");
        c.True(qv_Console_Text().data == nullptr, "console text freed");
        c.Equal(state_after_shutdown, static_cast<int>(QV_MEM_STATE_SHUT_DOWN), "memory manager state");
        c.Equal(blocks_after, blocks_before, "free after shut-down is ignored");
    });
}

// The default materials made while the engine runs are released by its shut-down, once.
TEST(EngineShutdown, ReleasesTheDefaultMaterials) {
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        qv_Material_CreateDefaults();
        QV::Material* fallback = qv_Material_GetDefault();
        c.True(fallback != nullptr, "default material made");
        c.True(qv_Material_Find("Default") == fallback, "listed in the material library");
        qv_Engine_Shutdown();
        c.True(qv_Material_GetDefault() == nullptr && qv_Material_GetInvalidUV() == nullptr, "defaults released");
        c.True(qv_Material_Find("Default") == nullptr && qv_Material_Find("InvalidUV") == nullptr,
               "gone from the library");
    });
}

// The script log at shut-down: closed in every case; its path is announced only when the application
// asked for it and something was written. No program is ever started.
TEST(EngineShutdown, ClosesTheScriptLogAndAnnouncesItOnlyWhenAskedAndWritten) {
    struct Case {
        bool ask;
        bool write;
        bool announced;
    };
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.ask) + std::to_string(k.write));
        RunScenario([&](Checks& c) {
            const std::string log = ::testing::TempDir() + "qv_startup_log_" + std::to_string(getpid()) + ".txt";
            qvEngineInput input{};
            c.Equal(qv_Engine_Startup(&input), 0, "result");
            qv_Log_SetFileName(log.c_str());
            qv_Log_OpenFile();
            if (k.write) qv_Log("a line");
            if (k.ask) qv_Startup_SetLogOnExit();

            const std::string err = StderrOf([] { qv_Engine_Shutdown(); });
            std::remove(log.c_str());

            c.True(qv_Log_GetFile() == nullptr, "log closed");
            c.Equal(err.find("Script log written to " + log + "\n") != std::string::npos, k.announced, "announced");
        });
    }
}

// A second start-up in the same process must not find the first one's settings, and the script key must
// not outlive the engine.
TEST(EngineShutdown, ReturnsTheFileLibraryToItsStateBeforeStartUp) {
    RunScenario([](Checks& c) {
        const std::uint32_t default_wait = qv_DiskFile_GetPoolWaitLimit();
        std::int32_t default_profile[9] = {};
        qv_ShortNames_GetProfile(0, default_profile);

        const std::uint8_t key[] = {1, 2, 3, 4};
        qv_RC4_SetKey(key, 4);
        qv_Sheet_SetCellBudget(7);
        qv_DiskFile_SetPoolWaitLimit(default_wait + 1);
        const std::int32_t changed_profile[9] = {1, 6, 2, 6, -1, -1, -1, -1, 6};
        qv_ShortNames_SetProfile(0, changed_profile);

        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        qv_Engine_Shutdown();

        const std::uint8_t* kept = nullptr;
        std::int32_t kept_length = -1;
        qv_RC4_GetKey(&kept, &kept_length);
        c.Equal(kept_length, 0, "script key forgotten");
        c.True(kept != nullptr && std::memcmp(kept, key, 4) != 0, "script key bytes cleared");
        c.True(qv_Sheet_GetCellBudget() == kQvSheetCellBudget, "default cell budget");
        c.True(qv_DiskFile_GetPoolWaitLimit() == default_wait, "default handle wait");
        std::int32_t profile[9] = {};
        qv_ShortNames_GetProfile(0, profile);
        c.True(std::memcmp(profile, default_profile, sizeof profile) == 0, "default short-name profile");
    });
}

// The same for the core and the debugging tools: what the game set while the engine ran is gone after
// shut-down, and the engine starts a second time in the process from those values.
TEST(EngineShutdown, ReturnsTheCoreAndDebuggingToolsToTheirStateBeforeStartUp) {
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "first start-up");
        qv_Locale_SetLocaleTextOverride("xx-YY");
        qv_SafeArea_SetPercent(20);
        qv_Services_SetVerbosity(3);
        qv_Progress_SetBeginCallback([](std::uint32_t) {});
        qv_SetContinueAfterError(true);
        qv_CrashDump_SetSymbolSearchPath("/symbols");
        qv_Console_Printf("console text");
        qv_Engine_Shutdown();

        c.Equal(std::string(qv_Locale_GetLocaleTextOverride()), std::string(), "no locale override");
        c.Equal(qv_SafeArea_GetPercent(), 0, "no safe area");
        c.Equal(qv_Services_GetVerbosity(), 0, "services log quiet");
        c.True(qv_Progress_SetBeginCallback(nullptr) == nullptr, "no progress call-back");
        c.True(!qv_GetContinueAfterError(), "errors raise");
        c.Equal(qv_CrashDump_GetSymbolSearchPath(), std::string(), "no symbol search path");

        c.Equal(qv_Engine_Startup(&input), 0, "second start-up");
        c.True(qv_Engine_IsRunning(), "running again");
        qv_Console_Printf("console text");
        c.True(qv_Console_Text().data != nullptr, "console works again");
        qv_Engine_Shutdown();
    });
}

TEST(EngineStartup, ClearLogOnExitClearsTheFlag) {
    qv_Startup_SetLogOnExit();
    EXPECT_TRUE(qv_Startup_GetLogOnExit());
    qv_Startup_ClearLogOnExit();
    EXPECT_FALSE(qv_Startup_GetLogOnExit());
}

}  // namespace
