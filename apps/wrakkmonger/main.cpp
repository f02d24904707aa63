// Wrakkmonger: Deep Havoc - the process entry.
//
// Rebuilds the one command-line text a player's shortcut would hand the game and runs the game's main
// with it. A fatal error is shown (the headless message box writes it to standard error) and ends the
// process with a non-zero exit code. A failure that nothing can catch (the memory manager's first start
// in a static constructor, under a small address-space limit) is shown the same way and ends the process
// with exit code 1, instead of an abort.
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "game/app/GameMain.h"
#include "game/core/GameOptions.h"
#include "game/core/IAutomatedTasks.h"
#include "game/debug/automation/ScriptedConsole.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceProgressLog.h"
#include "game/race/CRaceReplayCheck.h"
#include "platform/win32/qvWin_MessageBox.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

// The longest fixed frame step: a second.
constexpr unsigned long kMaxFixedFrameMs = 1000;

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
    qvWin_MessageBox(nullptr, text, kQvApplicationTitle, QVWIN_MB_OK | QVWIN_MB_ICONERROR);
    std::_Exit(1);
}

// Installed before any other static constructor of the program runs (and so before the memory
// manager's first start, which the first allocation makes).
struct UncaughtFailureReport {
    UncaughtFailureReport() { std::set_terminate(&ReportUncaughtFailure); }
};
__attribute__((init_priority(101))) UncaughtFailureReport g_uncaught_failure_report;

// Reads a whole number from an environment variable of the options table.
const char* Environment(const char* name) {
    QV_ASSERT_MSG(GameOptions_IsEnvironmentVariable(name), "every variable the game reads is in its options table");
    return std::getenv(name);
}

// The text of a fatal error for the terminal: the message, and where it was reported in brackets after it
// (the report's text ends with the location on a line of its own).
std::string TerminalText(const char* text) {
    std::string message = text ? text : "";
    const std::size_t last = message.rfind('\n');
    if (last == std::string::npos || qv_GetErrorFile() == nullptr) return message;
    return message.substr(0, last) + " (reported at " + message.substr(last + 1) + ")";
}

}  // namespace

int main(int argc, char** argv) {
    // The help needs no data, no engine and no lock.
    if (GameOptions_WantsHelp(argc, argv)) {
        GameOptions_PrintHelp(stdout);
        return 0;
    }
    // Started where the data is not, the game says what it looked for and where, in one line.
    if (const std::string missing = Game_FindMissingData(); !missing.empty()) {
        char folder[4096];
        std::fprintf(stderr,
                     "wrakkmonger: no game data here: %s is not in %s (the working folder); the game starts in its "
                     "data folder (data/sample in the source tree; --help lists the options)\n",
                     missing.c_str(), ::getcwd(folder, sizeof folder) ? folder : ".");
        return 2;
    }
    // The diagnostics log goes into the run's logs folder, which the command line names: what is logged
    // before start-up has read it waits for it, rather than making a file in the working folder.
    qv_Log_HoldUntilNamed();
    try {
        // A scripted headless run (scripts/run.sh, CI) has no player to close the window: it says after
        // how many frames the window closes.
        // Ctrl+C in a terminal or a session's log-out closes the game as closing its window does.
        qv_Window_CloseOnTerminationSignals();
        if (const char* frames = Environment("QV_CLOSE_AFTER_FRAMES"))
            qv_Window_SetCloseAfterFrames(static_cast<std::uint32_t>(std::strtoul(frames, nullptr, 10)));
        // A run that must repeat itself exactly (the race tests) runs on a virtual clock: every pass of the
        // main loop is this many milliseconds later, however long it took.
        if (const char* step = Environment("QV_FIXED_FRAME_MS")) {
            const unsigned long ms = std::strtoul(step, nullptr, 10);
            if (ms == 0 || ms > kMaxFixedFrameMs) {
                const std::string text = std::string("QV_FIXED_FRAME_MS is not a frame step of 1 to 1000 ms: ") + step;
                qvWin_MessageBox(nullptr, text.c_str(), kQvApplicationTitle, QVWIN_MB_OK | QVWIN_MB_ICONERROR);
                return 1;
            }
            qv_VirtualClock_Install(static_cast<std::uint32_t>(ms));
        }
        // A run compared with another frame pace: every frame this many milliseconds after the one before,
        // and a state hash every so many steps.
        if (const char* interval = Environment("QV_FRAME_INTERVAL_MS"))
            Game_ForceFrameInterval(static_cast<std::int32_t>(std::strtol(interval, nullptr, 10)));
        if (const char* steps = Environment("QV_STATE_HASH_STEPS"))
            RaceProgressLog_SetStateHashSteps(static_cast<std::int32_t>(std::strtol(steps, nullptr, 10)));
        // A network race's copy that parts from the others at a racing step (a test of the repair).
        if (const char* step = Environment("QV_PART_AT_STEP")) {
            const char* steps = Environment("QV_PART_STEPS");
            Race_SetPartingStep(static_cast<std::int32_t>(std::strtol(step, nullptr, 10)),
                                steps ? static_cast<std::int32_t>(std::strtol(steps, nullptr, 10)) : 1);
        }
        // A benchmark's replay check shown to fail: its recording doctored at a racing step.
        if (const char* step = Environment("QV_DOCTOR_REPLAY_STEP"))
            RaceReplayCheck_SetDoctoredStep(static_cast<std::int32_t>(std::strtol(step, nullptr, 10)));
        // Or after so many racing updates of its race, however long the start-up and the loading took.
        if (const char* updates = Environment("QV_CLOSE_AFTER_RACE_FRAMES"))
            RaceProgressLog_CloseAfterRacingUpdates(static_cast<std::uint32_t>(std::strtoul(updates, nullptr, 10)));
        // Or so many frames after the race's results, the results screen showing meanwhile.
        if (const char* frames = Environment("QV_CLOSE_AFTER_RESULTS_FRAMES"))
            RaceProgressLog_CloseAfterResults(static_cast<std::uint32_t>(std::strtoul(frames, nullptr, 10)));
        // Nor a driver at the wheel: the local humans' cars are driven by computer drivers (a network
        // race of programs nobody plays, as a benchmark drives its human's car).
        if (const char* drivers = Environment("QV_COMPUTER_DRIVERS"); drivers && std::strcmp(drivers, "0") != 0)
            AutomatedTasks_SetComputerDrivers(true);
        // Nor a player at the keyboard: the keys it presses, and at which frames (qv_Window.h).
        if (const char* keys = Environment("QV_SCRIPTED_KEYS"); keys && !qv_Window_SetScriptedKeys(keys)) {
            const std::string text = std::string("QV_SCRIPTED_KEYS does not read as KEY@FRAME items: ") + keys;
            qvWin_MessageBox(nullptr, text.c_str(), kQvApplicationTitle, QVWIN_MB_OK | QVWIN_MB_ICONERROR);
            return 1;
        }
        // And the developer commands it gives, at which frames.
        if (const char* commands = Environment("QV_SCRIPTED_CONSOLE"); commands && !ScriptedConsole_Set(commands)) {
            const std::string text = std::string("QV_SCRIPTED_CONSOLE does not read as TEXT@FRAME items: ") + commands;
            qvWin_MessageBox(nullptr, text.c_str(), kQvApplicationTitle, QVWIN_MB_OK | QVWIN_MB_ICONERROR);
            return 1;
        }
        // The text outlives the engine, whose heap ignores every free once the game has shut it down: it
        // is kept in the C library's heap.
        const std::unique_ptr<char, void (*)(void*)> commandLine(strdup(Game_BuildCommandLine(argc, argv).c_str()),
                                                                 std::free);
        // An option the game does not know does nothing: say so, since it is most often a typing error.
        for (const std::string& name : GameOptions_UnknownOptions(commandLine.get()))
            std::fprintf(stderr, "wrakkmonger: unknown option -%s: nothing reads it (--help lists the options)\n",
                         name.c_str());
        // The main program's own handle stands for the application's module instance.
        return Game_Main(dlopen(nullptr, RTLD_LAZY), commandLine ? commandLine.get() : "");
    } catch (const QV::FatalErrorException& error) {
        qvWin_MessageBox(nullptr, TerminalText(error.what()).c_str(), kQvApplicationTitle, QVWIN_MB_OK | QVWIN_MB_ICONERROR);
    } catch (const std::exception& error) {
        qvWin_MessageBox(nullptr, error.what(), kQvApplicationTitle, QVWIN_MB_OK | QVWIN_MB_ICONERROR);
    }
    return 1;
}
