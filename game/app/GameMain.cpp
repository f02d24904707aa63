#include "game/app/GameMain.h"

#include <atomic>

#include "engine/files/wad/qv_WADFile.h"
#include "engine/graphics/device/qv_FrameCapture.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "game/app/CRustpail.h"
#include "game/core/CConfig.h"
#include "game/core/IAutomatedTasks.h"
#include "platform/sdl/qvSDL_Desktop.h"
#include "platform/win32/qvWin_MessageBox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {
std::atomic<std::int32_t> g_forcedFrameIntervalMs{0};
}  // namespace

void Game_ForceFrameInterval(std::int32_t ms) { g_forcedFrameIntervalMs.store(ms > 0 ? ms : 0, std::memory_order_relaxed); }
std::int32_t Game_GetForcedFrameInterval() { return g_forcedFrameIntervalMs.load(std::memory_order_relaxed); }

std::string Game_BuildCommandLine(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i] ? argv[i] : "";
        if (!text.empty()) text += ' ';
        const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
        text += quote ? "\"" + argument + "\"" : argument;
    }
    return text;
}

namespace {

// The files start-up reads first, before the engine can report anything: the tuning tables of the game's
// configuration folder.
constexpr const char* kQvFirstDataFiles[] = {"Data_Misc/config/misc_maps.lua"};

// The path below folder, each component matched without regard to case; empty when one is missing.
std::filesystem::path FindIgnoringCase(const std::filesystem::path& folder, const std::string& relative) {
    std::filesystem::path at = folder;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        std::error_code error;
        std::filesystem::path found;
        for (std::filesystem::directory_iterator it(at, error), last; !error && it != last; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.size() == part.size() &&
                std::equal(name.begin(), name.end(), part.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                })) {
                found = it->path();
                break;
            }
        }
        if (found.empty()) return {};
        at = found;
    }
    return at;
}

// The desktop's lines wait until start-up has named the diagnostics log (a line before then would open a
// file of its own in the working folder).
struct DesktopLog {
    qvMutex lock;
    std::vector<std::string> waiting QV_GUARDED_BY(lock);
    bool open QV_GUARDED_BY(lock) = false;
};

DesktopLog& TheDesktopLog() {
    static DesktopLog* log = new DesktopLog();  // lives to process exit: a late device notice may come
    return *log;
}

void LogDesktopLine(const char* line) {
    DesktopLog& log = TheDesktopLog();
    qvLockGuard<qvMutex> guard(log.lock);
    if (log.open) qv_Log("%s", line);
    else log.waiting.emplace_back(line);
}

// The machine's window, input devices and audio device for the length of the run: opened before the engine
// starts (its audio and display open early), closed after the application has shut it down. Headless
// ("-headless", QV_HEADLESS, no display) nothing changes. "-audio_capture FILE.wav" writes the run's sound.
class DesktopSession {
public:
    explicit DesktopSession(const char* commandLine) {
        CConfig options;
        options.ParseCommandLine(commandLine, true);
        qvDesktopOptions desktop;
        desktop.headlessAsked = options.FindOption("headless");
        std::string capture;
        if (options.GetOption("audio_capture", capture)) desktop.audioCapturePath = capture;
        qvDesktop_Start(desktop, LogDesktopLine);
    }
    ~DesktopSession() { qvDesktop_Stop(); }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
};

}  // namespace

std::string Game_FindMissingData() {
    for (const char* file : kQvFirstDataFiles)
        if (FindIgnoringCase(".", file).empty()) return file;
    return {};
}

void Game_LogDesktopStart() {
    DesktopLog& log = TheDesktopLog();
    qvLockGuard<qvMutex> guard(log.lock);
    log.open = true;
    for (const std::string& line : log.waiting) qv_Log("%s", line.c_str());
    log.waiting.clear();
}

int Game_Main(void* instance, const char* commandLine) {
    // The game's archives carry no signature block: the check is off before anything opens one.
    qv_WAD_SetSignatureCheck(false);
    if (qv_System_IsInstanceRunning()) {
        const std::string text = std::string(kQvApplicationTitle) + " is currently running. Please terminate it.";
        qv_Log("%s: %s", kQvApplicationTitle, text.c_str());
        qvWin_MessageBox(nullptr, text.c_str(), kQvApplicationTitle, QVWIN_MB_OK | QVWIN_MB_ICONWARNING);
        qv_System_ActivateRunningInstance();
        return 0;
    }
    qv_System_ClaimSingleInstance();
    const DesktopSession desktop(commandLine);
    const std::unique_ptr<CRustpail> application = std::make_unique<CRustpail>(instance, commandLine);
#if defined(__SANITIZE_ADDRESS__)
    // The application shuts the engine down in its destructor, after which the engine heap ignores every
    // free: its own block (and what its members still held) goes with the process. Not a leak to report.
    __lsan_ignore_object(application.get());
#endif
    application->MainLoop();
    // "-screenshot FILE.png": the last frame the run presented becomes the file now that no more will come.
    qv_Graphics_WriteHeldFrameCapture();
    // For the developer who runs the main job: how long start-up took, so that a slower one shows.
    if (application->GetStartupWallTimeMs() >= 0)
        std::printf("Start-up: %lld ms to the first front-end frame\n",
                    static_cast<long long>(application->GetStartupWallTimeMs()));
    // A run whose own check failed (the log says why) ends as a failed run.
    return AutomatedTasks_HasRunFailed() ? 1 : 0;
}
