// Wrakkmonger: Deep Havoc - the process entry.
//
// Until the application object exists, the main job is the engine's own: start it with the game's
// parameters, report what is running, and shut it down again. A start-up failure is reported as a fatal
// error titled "ERROR"; the text of any fatal error is shown (the headless message box writes it to
// standard error) and the process ends with a non-zero exit code. A failure that nothing can catch (the
// memory manager's first start in a static constructor, under a small address-space limit) is shown
// the same way and ends the process with exit code 1, instead of an abort.
#include "engine/system/diag/qv_Debug.h"
#include "engine/debugging/qv_LogManager.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/startup/qv_Startup.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Time.h"
#include "platform/win32/qvWin_MessageBox.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace {

constexpr const char* kGameTitle = "Wrakkmonger: Deep Havoc";

// Shows the text of an exception that nothing caught, as main shows a caught one, and ends the process
// with exit code 1. Static destructors are not run: the process may be only half constructed.
[[noreturn]] void ReportUncaughtFailure() {
    const char* text = "The program ended on an error it could not handle";
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            text = error.what();
        } catch (...) {
        }
    }
    qvWin_MessageBox(nullptr, text, kGameTitle, QVWIN_MB_OK | QVWIN_MB_ICONERROR);
    std::_Exit(1);
}

// Installed before any other static constructor of the program runs (and so before the memory
// manager's first start, which the first allocation makes).
struct UncaughtFailureReport {
    UncaughtFailureReport() { std::set_terminate(&ReportUncaughtFailure); }
};
__attribute__((init_priority(101))) UncaughtFailureReport g_uncaught_failure_report;

// The game's start-up parameters; everything not set here is zero (the engine's default).
qvEngineInput GameEngineInput() {
    qvEngineInput input{};
    input.title = kGameTitle;
    input.heap_limit = 0;
    input.temp_stack_size = 0x180000;
    input.memory_corruption_size = 0;
    input.frame_sync_mode = 4;
    input.frame_interval = 0;
    input.content_io_threads = 0;
    input.show_cursor = 1;
    input.no_dynamics = 0;
    input.check_os_version = 1;
    // The main program's own handle stands for the application's module instance.
    input.instance = dlopen(nullptr, RTLD_LAZY);
    input.pointer_input = 0;
    input.no_audio = 0;
    const unsigned processors = std::thread::hardware_concurrency();
    input.job_workers = processors > 3 ? static_cast<std::int32_t>(processors - 1) : 2;
    input.job_queue_capacity = 2048;
    input.audio_channels = 1000;
    input.audio_memory = 0xFA00000;
    input.replay_frames = 1024;
    input.replay_chunk_bytes = 0x100000;
    input.effects_size_a = 256;
    input.effects_size_b = 32;
    input.input_needs_focus = 0;
    return input;
}

void ReportRunningEngine() {
    std::printf("%s: engine started\n", kGameTitle);
    std::printf("  window name        \"%s\"\n", qv_Engine_GetWindowName());
    std::printf("  data root          \"%s\"\n", qv_Engine_GetDataRoot());
    if (LogManager* logs = LogManager::GetInstance())
        std::printf("  log manager        folder \"%s\"\n", logs->GetLogFolder().c_str());
    std::printf("  memory manager     state %d, base alignment %u, temporary stack 0x%zx bytes, %llu heap blocks\n",
                qv_Mem_GetState(), qv_Mem_GetBaseAlignment(), qv_MemStack_GetTempSize(),
                static_cast<unsigned long long>(qv_Mem_BlocksInUse()));
    std::printf("  graphics lock      %s\n", qv_Graphics_LockIsOwned() ? "held" : "free");
    std::printf("  running            %s\n", qv_Engine_IsRunning() ? "yes" : "no");
}

// Runs a few engine frames: each ends with the end-of-frame service and then the frame tick.
void RunEngineFrames(int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        qv_System_ServiceFrame(false);
        qv_System_FrameTick();
    }
    std::printf("  frames run         %u (real clock %d ms, frame-sync mode %d)\n", qv_System_GetFrameCount(),
                qv_Time_GetRealTimeMs(), qv_Time_GetFrameSyncMode());
}

int RunMainJob() {
    // The game ships its archives unsigned: the signature check is off before anything opens one.
    qv_WAD_SetSignatureCheck(false);
    qvEngineInput input = GameEngineInput();
    if (const int code = qv_Engine_Startup(&input)) {
        // Engine error texts are not available yet: the code itself is the report.
        qv_FatalError("ERROR", "Engine start-up failed with error %d", code);
        return 1;  // only reached when errors are configured to continue
    }
    ReportRunningEngine();
    RunEngineFrames(3);
    qv_Engine_Shutdown();
    std::printf("%s: engine shut down\n", kGameTitle);
    return 0;
}

}  // namespace

int main() {
    try {
        return RunMainJob();
    } catch (const QV::FatalErrorException& error) {
        qvWin_MessageBox(nullptr, error.what(), kGameTitle, QVWIN_MB_OK | QVWIN_MB_ICONERROR);
    } catch (const std::exception& error) {
        qvWin_MessageBox(nullptr, error.what(), kGameTitle, QVWIN_MB_OK | QVWIN_MB_ICONERROR);
    }
    return 1;
}
