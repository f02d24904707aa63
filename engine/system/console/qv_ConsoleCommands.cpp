// The console's built-in commands.
#include "engine/system/console/qv_ConsoleCommands.h"

#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleInternal.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/console/qv_ConsoleExpr.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/console/qv_ConsoleSalad.h"
#include "engine/system/console/qv_ConsoleVars.h"
#include "engine/system/diag/qv_BuildStamp.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/console/qv_ConsoleState.h"
#include "engine/system/platform/qv_DiagnosticDisplay.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/time/qv_TimeHelpers.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr const char* kRule = "============================\n";
// LIST and EXEC cut a file name to this length before opening it.
constexpr std::size_t kFileNameChars = 383;

// Applies only to the pattern DIR builds from a folder argument; a wildcard typed by the user is
// passed on as it is.
constexpr std::size_t kDirPatternChars = 511;

// The colours are looked up at every call, so a changed palette shows from the next message on.
int ErrorColour() { return qv_Console_GetColours().error; }
int EchoColour() { return qv_Console_GetColours().echo; }

// "Help" lays its names out in columns this many console characters wide.
constexpr float kHelpColumnChars = 17.0f;

// Returns a copy taken under the lock. Callers can then test and call the hooks without holding
// the lock, and a concurrent qv_Console_SetDisplayHooks cannot swap a hook between the test and
// the call.
qvConsoleDisplayHooks DisplayHooks() {
    qvConsoleCommandsState& commands = qv_Console_State().commands;
    qvLockGuard guard(commands.displayLock);
    return commands.display;
}


std::string UpperText(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for the negative values a
    // plain char can hold.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Reads a whole file through the core's file operations; false when it cannot be opened.
bool ReadWholeFile(const std::string& name, std::string* bytes) {
    // Without a read operation the result is the same as for a file that cannot be opened, so the
    // commands report the file as missing.
    const qvLogFileIO& io = qv_Log_GetFileIO();
    if (!io.read) return false;
    void* file = io.open(name.c_str(), "rb");
    if (!file) return false;
    char piece[4096];
    // Pieces are appended by length, so zero bytes in the file survive. The loop ends at the first
    // read that yields nothing; an empty file therefore gives true with no bytes.
    for (std::size_t got; (got = io.read(piece, sizeof piece, file)) > 0;) bytes->append(piece, got);
    io.close(file);
    return true;
}

// ---- Console housekeeping -------------------------------------------------------------------------

int Close(int, char**) {
    qv_Console_Close();
    return 0;
}

}  // namespace

// Lays the names out row by row, in the order given, and leaves the printing to the caller. The
// text-width hook is called only with more than one column, which is possible only after that hook
// was found present below.
std::vector<std::string> qv_Console_HelpRows(const std::vector<std::string>& names, const qvConsoleDisplayHooks& hooks) {
    // As many columns as 17 characters of the console font fit across the panel; without a font to
    // measure, one name a row.
    float panelWidth = 0.0f;
    float charWidth = 0.0f;
    int columns = 1;
    // Both hooks must be there, the panel must report its size, and both sizes must be above zero;
    // this also keeps the division below away from zero.
    if (hooks.consolePanel && hooks.consoleTextWidth && hooks.consolePanel(&panelWidth, &charWidth) && charWidth > 0.0f &&
        panelWidth > 0.0f) {
        // A panel 1000 wide with characters 8 wide gives 1000 / (17 * 8) = 7.35, so 7 columns. A
        // panel narrower than one column would give 0, which is raised to 1.
        columns = std::max(1, static_cast<int>(panelWidth / (kHelpColumnChars * charWidth)));
    }
    const float columnWidth = columns > 1 ? panelWidth / static_cast<float>(columns) : 0.0f;
    const int echo = EchoColour();
    std::vector<std::string> rows;
    // Each cell is formatted into this buffer with its size given, so an overlong name is cut
    // instead of overrunning it.
    char cell[kQvConsoleLineChars];
    // Names run across, not down: with 7 columns the first row takes names 0 to 6 and the second
    // starts at name 7. The last row may be shorter.
    for (std::size_t first = 0; first < names.size(); first += static_cast<std::size_t>(columns)) {
        std::string row;
        for (int c = 0; c < columns && first + static_cast<std::size_t>(c) < names.size(); ++c) {
            // A copy, because the trimming below must not alter the caller's list.
            std::string name = names[first + static_cast<std::size_t>(c)];
            // A name wider than its column loses one character at a time until it fits.
            if (columns > 1)
                while (name.size() > 1 && hooks.consoleTextWidth(name.c_str()) > columnWidth) name.pop_back();
            // Cells after the first also carry their column's left offset, cut to a whole number:
            // with 1000 / 7 = 142.86 per column, column 2 gets @J(285).
            if (c == 0)
                std::snprintf(cell, sizeof cell, "@C(%i)%s", echo, name.c_str());
            else
                std::snprintf(cell, sizeof cell, "@C(%i)@J(%03i)%s", echo, static_cast<int>(columnWidth * static_cast<float>(c)),
                              name.c_str());
            row += cell;
        }
        rows.push_back(row + "\n");
    }
    return rows;
}

namespace {

int Help(int argc, char** argv) {
    if (argc > 1) {
        qv_Console_Printf("@C(%i)Supply one command as an argument", ErrorColour());
        return 0;
    }
    const int count = qv_Console_GetCommandCount();
    if (argc == 1) {
        // Goes through the whole registry instead of using qv_Console_FindCommand, so every entry
        // sharing the name is described. A name that is unknown, or that may not be described at
        // present, prints nothing.
        for (int i = 0; i < count; ++i) {
            const qvConsoleCommand* entry = qv_Console_GetCommand(i);
            if (!entry || strcasecmp(entry->name.c_str(), argv[0]) != 0 || !qv_Console_MayDescribe(*entry)) continue;
            qv_Console_Printf("%s", kRule);
            qv_Console_Printf("@C(%i)%s\n", EchoColour(), entry->help.c_str());
            qv_Console_Printf("%s", kRule);
        }
        return 0;
    }
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        if (const qvConsoleCommand* entry = qv_Console_GetCommand(i))
            if (qv_Console_IsListed(*entry)) names.push_back(entry->name);
    // Sorted without regard to case, as names are matched; the stable sort keeps names that differ
    // only in case in registration order.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    qv_Console_Printf("%s", kRule);
    // Each row is passed as an argument to "%s", so a percent sign in a command name is never read
    // as a format.
    for (const std::string& row : qv_Console_HelpRows(names, DisplayHooks())) qv_Console_Printf("%s", row.c_str());
    qv_Console_Printf("%s", kRule);
    return 0;
}

int Debug(int, char**) {
    // Debug mode is only ever switched on here; this command has no argument to switch it off
    // again.
    qv_Console_SetDebugMode(true);
    qv_Console_Printf("%s", kRule);
    qv_Console_Printf("DEBUG COMMANDS AVAILABLE\n");
    qv_Console_Printf("%s", kRule);
    return 0;
}

// Shared by PIPE without an argument and by PIPE with a new name while a file is open. The name is
// read after the pipe is closed, so it has to remain available until then.
void EndPipe() {
    if (qv_Console_IsPiping()) {
        qv_Console_ClosePipe();
        qv_Console_Printf("Piping to '%s' complete.\n", qv_Console_GetPipeName());
    } else {
        qv_Console_Printf("@C(%i)I wasn't piping.\n", ErrorColour());
    }
}

int Pipe(int argc, char** argv) {
    if (argc == 0) {
        EndPipe();
    } else if (argc == 1) {
        // A pipe already open is finished, with its own message, before the new file is opened. If
        // opening the new one then fails, no pipe is left from before.
        if (qv_Console_IsPiping()) EndPipe();
        if (qv_Console_OpenPipe(argv[0]))
            qv_Console_Printf("Subsequent commands piping to '%s'.\n", qv_Console_GetPipeName());
        else
            qv_Console_Printf("@C(%i)Unable to create '%s'.\n", ErrorColour(), qv_Console_GetPipeName());
    } else {
        qv_Console_Printf("@C(%i)Supply nothing, or one command as a filename.\n", ErrorColour());
    }
    return 0;
}

int List(int argc, char** argv) {
    if (argc != 1) {
        qv_Console_Printf("@C(%i)Supply one filename argument only.\n", ErrorColour());
        return 0;
    }
    // The name is cut and upper-cased before the file is opened, so the error message shows the
    // name that was really tried.
    const std::string name = UpperText(std::string(argv[0]).substr(0, kFileNameChars));
    std::string bytes;
    if (!ReadWholeFile(name, &bytes)) {
        qv_Console_Printf("@C(%i)file '%s' does not exist.\n", ErrorColour(), name.c_str());
        return 0;
    }
    // An empty file prints nothing at all, not even the two rules.
    if (bytes.empty()) return 0;
    // Held across the three pieces, so that nothing printed meanwhile lands inside the listing.
    qvLockGuard hold(qv_Console_TextLock());
    qv_Console_Printf("%s", kRule);
    // The bytes go to the text buffer directly: a formatted print would keep only 1023 characters,
    // and the file's length is not limited here.
    qv_Console_AppendText(bytes.data(), bytes.size());
    qv_Console_Printf("%s", kRule);
    return 0;
}

// Runs a command file by feeding its bytes to the input line as key presses, so its lines run just
// as typed ones do. An EXEC line inside the file enters this function again, which is why the
// depth, the command count and the stop flag are kept in the shared console state.
int Exec(int argc, char** argv) {
    qvConsoleCommandsState& exec = qv_Console_State().commands;
    if (argc != 1) {
        qv_Console_Printf("@C(%i)Supply one filename argument only.\n", ErrorColour());
        return 0;
    }
    std::string name(argv[0]);
    // Everything from the first dot on is replaced by the extension: "setup", "setup.txt" and
    // "setup.old.txt" all become "SETUP.CFG".
    name = UpperText(name.substr(0, name.find('.')) + ".CFG").substr(0, kFileNameChars);
    std::string bytes;
    if (!ReadWholeFile(name, &bytes)) {
        qv_Console_Printf("@C(%i)file '%s' does not exist.\n", ErrorColour(), name.c_str());
        return 0;
    }
    if (bytes.empty()) return 0;
    // A command file that runs itself (or a ring of files) stops here instead of exhausting the stack.
    if (exec.execDepth >= kQvConsoleExecDepthLimit) {
        qv_Console_Printf("@C(%i)EXEC nested more than %d deep: '%s' not run.\n", ErrorColour(),
                          kQvConsoleExecDepthLimit, name.c_str());
        return 0;
    }
    // Only the outermost file resets the count and the stop flag. Nested files draw on the same
    // budget, so a file cannot gain more commands by running others.
    const bool outermost = exec.execDepth == 0;
    if (outermost) {
        exec.execCommands = 0;
        exec.execStopped = false;
    } else if (exec.execStopped) {
        return 0;
    }
    ++exec.execDepth;
    qv_Console_Printf("Executing '%s'\n", name.c_str());
    // Text half typed on the input line would otherwise become the start of the file's first
    // command.
    qv_Console_ClearInputLine();
    // The stop flag is tested at every byte because a key press may have run a nested file that
    // used up the budget.
    for (std::size_t i = 0; i < bytes.size() && !exec.execStopped; ++i) {
        const unsigned char key = static_cast<unsigned char>(bytes[i]);
        // The '\r' of a "\r\n" pair has already run the line, so its '\n' is skipped and not
        // counted a second time. A '\n' on its own still ends a line.
        if (key == '\n' && i > 0 && bytes[i - 1] == '\r') continue;
        // A semicolon ends a command too: "a;b\r\n" counts as two commands. Blank lines count as
        // well, since it is the line ends that are counted.
        const bool runs_line = key == '\n' || key == '\r' || key == ';';
        // The count is raised before the key is delivered, so the command that goes over the limit
        // is not run. Leaving by break rather than return makes sure the depth is lowered again
        // below.
        if (runs_line && ++exec.execCommands > kQvConsoleExecCommandLimit) {
            exec.execStopped = true;
            break;
        }
        qv_Console_KeyInput(key);
    }
    --exec.execDepth;
    if (exec.execStopped) qv_Console_ClearInputLine();  // the command cut short does not run later
    // Nested files end silently when stopped, so a stop is reported once, with the name of the
    // file the user started.
    if (outermost && exec.execStopped) {
        qv_Console_Printf("@C(%i)EXEC stopped after %d commands: '%s' and the files it runs\n", ErrorColour(),
                          kQvConsoleExecCommandLimit, name.c_str());
    }
    return 0;
}

int Dir(int argc, char** argv) {
    qv_Console_Printf("%s", kRule);
    // The acquire load pairs with the release store in qv_Console_SetFolderListing, so the
    // listing's fields are seen filled in. With no listing installed, only the two rules are
    // printed.
    if (const qvConsoleFolderListing* listing =
            qv_Console_State().commands.folderListing.load(std::memory_order_acquire)) {
        std::string pattern = argc > 0 ? argv[0] : "*.*";
        // An argument that names a folder lists that folder's files.
        if (argc > 0 && listing->folder_query(argv[0]) == 0) {
            // The start-up folder is restored after the query and before anything is listed,
            // because the listing below is made relative to that folder.
            listing->restore_startup_folder();
            // An argument of "LOGS" that names a folder becomes the pattern "LOGS\*.*".
            pattern = (pattern + "\\*.*").substr(0, kDirPatternChars);
        }
        listing->list_files(listing->startup_folder(), pattern.c_str(),
                            [](const char* name, void*) { qv_Console_Printf("%s\n", name); }, nullptr);
    }
    qv_Console_Printf("%s", kRule);
    return 0;
}

// ---- Build, version and diagnostics ---------------------------------------------------------------

int Build(int argc, char**) {
    if (argc == 0)
        qv_Console_Printf("%s\n", qv_BuildStampText());
    else
        qv_Console_Printf("@C(%i)No arguments please.\n", ErrorColour());
    return 0;
}

int ClampFps(int argc, char** argv) {
    if (argc < 1) return 0;
    // Text that is no number reads as 0 and so removes the clamp.
    const int value = std::atoi(argv[0]);
    if (value == -1) {
        qv_Time_SetFrameSync(kQvFrameSyncVSync, 0);
        qv_Console_Printf("FPS Clamped to v-sync\n");
    } else if (value == 0) {
        qv_Time_SetFrameSync(kQvFrameSyncNone, 0);
        qv_Console_Printf("FPS Clamp removed\n");
    } else {
        // The value is passed on as a frame period, not as a rate: a larger number means fewer
        // frames per second.
        qv_Time_SetFrameSync(kQvFrameSyncInterval, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
        qv_Console_Printf("FPS Clamped to frame period of %i\n", value);
    }
    return 0;
}

// The viewport commands evaluate their arguments; no camera changes here.
enum class ViewSetting { kFov, kYon, kHither };

// With one argument the value is worked out, limited and printed; with two, both are only checked.
// Three or more arguments, or none, print nothing. As the line is split at blanks, an expression
// must be written without them.
int SetView(ViewSetting which, int argc, char** argv) {
    if (argc == 1) {
        int error = 0;
        double value = qv_ConsoleExpr_Evaluate(argv[0], &error);
        if (error) {
            qv_Console_PrintEvaluationError(error);
            return 0;
        }
        switch (which) {
            case ViewSetting::kFov: qv_Console_Printf("Setting all viewport fov's to:%3.3f\n", value); break;
            case ViewSetting::kYon:
                // The far distance is capped: 20000 is reported as 10000.000.
                qv_Console_Printf("Setting all viewport YON's to:%3.3f\n", std::min(value, 10000.0));
                break;
            case ViewSetting::kHither:
                // The near distance has a floor above zero: 0 is reported as 0.010.
                qv_Console_Printf("Setting all viewport HITHER's to:%3.3f\n", std::max(value, 0.01));
                break;
        }
    } else if (argc == 2) {
        int error_viewport = 0;
        int error_value = 0;
        // Both arguments are evaluated before anything is decided, so a line with two mistakes
        // shows both errors. The values themselves are not used: any viewport number that
        // evaluates is answered as too big.
        qv_ConsoleExpr_Evaluate(argv[0], &error_viewport);
        if (error_viewport) qv_Console_PrintEvaluationError(error_viewport);
        qv_ConsoleExpr_Evaluate(argv[1], &error_value);
        if (error_value) qv_Console_PrintEvaluationError(error_value);
        if (!error_viewport && !error_value) qv_Console_Printf("@C(%i)viewport Too Big\n", ErrorColour());
    }
    return 0;
}
int SetFov(int argc, char** argv) { return SetView(ViewSetting::kFov, argc, argv); }
int SetYon(int argc, char** argv) { return SetView(ViewSetting::kYon, argc, argv); }
int SetHither(int argc, char** argv) { return SetView(ViewSetting::kHither, argc, argv); }

int Video(int, char**) {
    const qvConsoleDisplayHooks hooks = DisplayHooks();
    qvConsoleVideoInfo info;
    // If the hook is absent or reports failure, the block is reset, so that fields it may have
    // half filled are not printed.
    if (!hooks.videoInfo || !hooks.videoInfo(&info)) info = qvConsoleVideoInfo{};
    qv_Console_Printf("============VIDEO============\n");
    qv_Console_Printf("VIDEO HARDWARE:\n\t%s\n", info.adapter.c_str());
    qv_Console_Printf("DRIVER:\n\t%s\n", info.driver.c_str());
    qv_Console_Printf("\n");
    qv_Console_Printf("Window Size:%ix%ix\n", info.width, info.height);
    qv_Console_Printf("Window format:%s\n", info.format.c_str());
    qv_Console_Printf("\n");
    qv_Console_Printf("%s", kRule);
    return 0;
}

// The monitor is 32 characters of the debug font wide and four of its lines (plus 2 pixels) high.
constexpr int kFpsMonitorColumns = 32;
constexpr int kFpsMonitorLines = 4;
constexpr int kFpsMonitorMargin = 2;

int ShowFps(int, char**) {
    // Starts from the current settings, so fields not touched here keep their values, including
    // the size when no font can be measured.
    qvFrameRateMonitor monitor = qv_FrameRateMonitor_Get();
    monitor.on = true;
    const qvConsoleDisplayHooks hooks = DisplayHooks();
    float charWidth = 0.0f, lineHeight = 0.0f;
    if (hooks.debugFontCell && hooks.debugFontCell(&charWidth, &lineHeight)) {
        // With a font cell of 8 by 16 the monitor becomes 32 * 8 = 256 wide and 4 * 16 + 2 = 66
        // high.
        monitor.width = static_cast<std::int32_t>(kFpsMonitorColumns * charWidth);
        monitor.height = static_cast<std::int32_t>(kFpsMonitorLines * lineHeight) + kFpsMonitorMargin;
    }
    qv_FrameRateMonitor_Set(monitor);
    // The monitor's overlay: the frame-statistics display with the job timeline it draws.
    qv_FrameStats_Show();
    qv_JobTimeline_SetEnabled(true);
    qv_Console_Printf("FPS Monitor Activated\n");
    return 0;
}

// Undoes the three parts of qv_ShowFPS: the monitor flag, the statistics display and the job
// timeline. The monitor's size is left as it was.
int HideFps(int, char**) {
    qvFrameRateMonitor monitor = qv_FrameRateMonitor_Get();
    monitor.on = false;
    qv_FrameRateMonitor_Set(monitor);
    qv_FrameStats_Hide();
    qv_JobTimeline_SetEnabled(false);
    qv_Console_Printf("FPS Monitor Deactivated\n");
    return 0;
}

int ShowAr(int, char**) {
    const qvConsoleDisplayHooks hooks = DisplayHooks();
    // The hook is optional; the message below is printed with or without it.
    if (hooks.showReplayDiagnostics) hooks.showReplayDiagnostics();
    qv_Console_Printf("Action replay & timing diagnostics activated\n");
    return 0;
}

int HideAr(int, char**) {
    const qvConsoleDisplayHooks hooks = DisplayHooks();
    if (hooks.hideReplayDiagnostics) hooks.hideReplayDiagnostics();
    qv_Console_Printf("Action replay & timing diagnostics deactivated\n");
    return 0;
}

// ---- Rendering switches ---------------------------------------------------------------------------

int DrawPoint(int, char**) {
    qv_Console_Printf("@C(%i)Deprecated! DRAWPOINT < on / off >\n", ErrorColour());
    return 0;
}

int NoAlpha(int, char**) {
    qv_Console_Printf("@C(%i)Deprecated! DRAWNOALPHA < on / off >\n", ErrorColour());
    return 0;
}

// Serves both triangle switches. Only a single "on" or "off", in any case, changes the flag;
// anything else prints the usage and leaves it alone. Relaxed order is enough because no other
// data is published through the flag.
int TriangleSwitch(std::atomic<bool>& on, const char* usage, int argc, char** argv) {
    if (argc == 1 && strcasecmp(argv[0], "ON") == 0) {
        on.store(true, std::memory_order_relaxed);
    } else if (argc == 1 && strcasecmp(argv[0], "OFF") == 0) {
        on.store(false, std::memory_order_relaxed);
    } else {
        qv_Console_Printf("@C(%i)%s", ErrorColour(), usage);
    }
    return 0;
}
int NoTriStrip(int argc, char** argv) {
    return TriangleSwitch(qv_Console_State().commands.noTriStrip,
                          "Invalid usage,NOTRISTRIP < on / off >\nIf on tri strips in models are not rendered.", argc,
                          argv);
}
int NoTriList(int argc, char** argv) {
    return TriangleSwitch(qv_Console_State().commands.noTriList,
                          "Invalid usage,NOTRILIST < on / off >\nIf on tri lists in models are not rendered.", argc,
                          argv);
}

int ModelDebug(int argc, char**) {
    // Only the missing argument is answered; with arguments the command accepts the line and
    // changes nothing.
    if (argc == 0)
        qv_Console_Printf("@C(%i)Invalid usage, modeldebug [fnorms][vnorms][centres][boxes][ticks][all][none][shadshape]",
                          ErrorColour());
    return 0;
}

int MungeFiles(int argc, char**) {
    if (argc > 0) {
        qv_Console_Printf("@C(%i)No arguments please !\n", ErrorColour());
        return 0;
    }
    // The hook is loaded once into a local, so clearing it from another thread cannot make it null
    // between the test and the call. Its result becomes the command's result.
    qvConsoleMungeFiles munge = qv_Console_State().commands.mungeFiles.load(std::memory_order_acquire);
    return munge ? munge() : 0;
}

int TexDump(int argc, char** argv) {
    qvConsoleTexDump dump = qv_Console_State().commands.texDump.load(std::memory_order_acquire);
    // A null name tells the hook that the user gave none.
    return dump ? dump(argc > 0 ? argv[0] : nullptr) : 0;
}

int SetAmbient(int argc, char** argv) {
    // The three accepted counts match the three usages below: viewport alone, viewport with one
    // brightness, viewport with red, green and blue.
    if (argc == 1 || argc == 2 || argc == 4) {
        (void)std::atoi(argv[0]);  // the viewport; no lighting changes here
        return 0;
    }
    qv_Console_Printf("USAGE1: qv_SetAmbient <ViewPort> <X> where X is brightness (0 to 255, R=X, G=X, B=X)\n");
    qv_Console_Printf("USAGE2: qv_SetAmbient <ViewPort> <R> <G> <B>  (0 to 255)\n");
    qv_Console_Printf("USAGE3: qv_SetAmbient <ViewPort> (Display current settings for viewport)\n");
    return 0;
}

int Version(int, char**) {
    // The figures in this command are literals and change only when edited here; BUILD prints its
    // text from the build stamp instead.
    qv_Console_Printf("Last full rebuild date %s %s\n", "Jan 17 2018", "12:57:35");
    qv_Console_Printf("material version %d.%d\n", 5, 1);
    qv_Console_Printf("model version %d.%d\n", 6, 3);
    qv_Console_Printf("lump version %d.%d\n", 4, 0);
    return 0;
}

int DeactivateWindow(int argc, char** argv) {
    if (argc == 0)
        qv_Console_Printf("Deactivate Window = %d\n", qv_Window_GetRunInBackground() ? 0 : 1);
    else if (argc == 1)
        qv_Window_SetRunInBackground(std::atoi(argv[0]) == 0);
    else
        qv_Console_Printf("@C(%i)Incorrect Parameters", ErrorColour());
    return 0;
}

int FogColour(int argc, char**) {
    // No fog is kept by this engine: the values shown are those of no fog.
    if (argc == 0)
        qv_Console_Printf("alpha %f\nred %f\ngreen %f\nblue %f\n", 0.0, 0.0, 0.0, 0.0);
    else if (argc != 3 && argc != 4)
        qv_Console_Printf("Incorrect parameters\n");
    return 0;
}

int Sleep(int argc, char** argv) {
    if (argc != 1) return 0;
    const int ms = std::atoi(argv[0]);
    // Accepts 1 to 59999 milliseconds and silently ignores the rest, so a mistyped number cannot
    // block for a minute or more. The command lacks flag 0x8, so it is the calling thread that
    // sleeps.
    if (ms > 0 && ms <= 59999) qv_SleepMs(ms);
    return 0;
}

int GpuMonitor(int argc, char** argv) {
    // The argument count is checked first, so wrong usage is reported even when no monitor hook is
    // installed.
    if (argc != 1) {
        qv_Console_Printf("@C(%i)Incorrect Parameters", ErrorColour());
        return 0;
    }
    if (qvConsoleGpuMonitor monitor = qv_Console_State().commands.gpuMonitor.load(std::memory_order_acquire))
        monitor(std::atoi(argv[0]) != 0);
    return 0;
}

// The change notification of the qv_SafeArea variable, called with no arguments and a null argv,
// so it reads the new value from the variable itself.
int SafeAreaChanged(int, char**) {
    const std::int32_t kept = qv_SafeArea_SetPercent(qv_Console_GetIntVar("qv_SafeArea"));
    // The safe area may keep a different percentage from the one asked for; writing it back makes
    // the variable show the value in force.
    qv_Console_SetIntVar("qv_SafeArea", kept, false);
    return 0;
}

struct Builtin {
    const char* name;
    std::uint32_t flags;
    qvConsoleHandler handler;
    const char* help;
};

// In registration order, which decides the winner should a name occur twice. The size is a
// constant declared elsewhere and must change with the rows: a surplus row does not compile, and a
// missing one leaves an entry with a null name. Rows with a null handler are registered but do
// nothing when run. The flags 0x2000001 of qv_SafeArea combine an integer variable (0x2000000)
// with listed (0x1).
const Builtin kBuiltins[kQvConsoleBuiltinCount] = {
    {"Close", 0x1, Close, "CLOSE\nRemove this console display"},
    {"Help", 0x1, Help, "HELP\nLists all commands"},
    {"Debug", 0x4, Debug, "DEBUG\nActivates hidden debug commands"},
    {"Pipe", 0x1, Pipe,
     "PIPE <filename>\nSubsequent commands saved to filename.CFG\nPIPE <nothing> will close the file.\n"},
    {"List", 0x1, List, "LIST <filename>\nDisplay the contents of the given file (in ASCII)\n"},
    {"Exec", 0x1, Exec, "EXEC <filename>\nInterpret the supplied filename.CFG\n"},
    {"Build", 0x1, Build, "BUILD\nDisplay current build number\n"},
    {"TexDump", 0x1, TexDump,
     "TEXDUMP <filename>\nWrites a .csv file to disk containing information about all of the current Images.\n"
     "If no file name is specified then an automatically generated one will be used."},
    {"qv_Dir", 0x2, Dir, "qv_DIR [wildcard]\nPerform relative directory listing"},
    {"qv_ClampFPS", 0x2, ClampFps, "qv_CLAMPFPS <val>\nClamp frame-rate to given value (0=Reset)"},
    {"qv_Video", 0x2, Video, "qv_VIDEO\nPrint info on current mode etc..."},
    {"qv_SetFOV", 0x2, SetFov, "qv_SETFOV <vp> <angle>\nSet the camera fov for a viewport"},
    {"qv_SetYON", 0x2, SetYon, "qv_SETYON <vp> <dist>\nSet the Far-Clip for a viewport"},
    {"qv_SetHither", 0x2, SetHither, "qv_SETHITHER <vp> <dist>\nSet the Near-Clip for a viewport"},
    {"qv_ShowFPS", 0x1, ShowFps, "qv_SHOWFPS\nTurns on the internal FPS monitor"},
    {"qv_HideFPS", 0x1, HideFps, "qv_HIDEFPS\nTurns off the internal FPS monitor"},
    {"qv_ShowAR", 0x2, ShowAr, "qv_SHOWAR\nTurns on action replay & timing diagnostics"},
    {"qv_HideAR", 0x2, HideAr, "qv_HIDEAR\nTurns off action replay & timing diagnostics"},
    {"qv_Wireframe", 0x2, nullptr, "qv_WIREFRAME < on / off >\nRender everything wireframe or not."},
    {"qv_DrawPoint", 0x2, DrawPoint, "qv_DRAWPOINT < on / off >\nRender everything as points or not."},
    {"qv_NoTriStrip", 0x1, NoTriStrip, "qv_NOTRISTRIP < on / off >\nIf on, tri strips in models are not rendered."},
    {"qv_NoTriList", 0x1, NoTriList, "qv_NOTRILIST < on / off >\nIf on tri lists in models are not rendered."},
    {"qv_ModelDebug", 0x2, ModelDebug,
     "qv_MODELDEBUG < one or more of [fnorms][vnorms][centres][boxes][ticks][all][none][shadshape] >\n"
     "Select various visual aids for models."},
    {"qv_NoAlpha", 0x2, NoAlpha, "qv_NOALPHA < on / off >\n"},
    {"qv_MungeFiles", 0x2, MungeFiles, "qv_MUNGEFILES <Help to come...>\n"},
    {"qv_SetAmbient", 0x2, SetAmbient, "qv_SETAMBIENT <vp> <r> <g> <b>\n"},
    {"Version", 0x1, Version, "VERSION \n"},
    {"qv_DeactivateWindow", 0x1, DeactivateWindow,
     "qv_DeactivateWindow <0/1>\nDeactivate app when window is in background\n"},
    {"qv_FogColour", 0x2, FogColour, "qv_FogColour <r> <g> <b> {<a>}\nqv_FogColour <rgba as hex>\n"},
    {"qv_Sleep", 0x2, Sleep, "qv_Sleep <time_ms>\n Sleep for specified time in milliseconds\n"},
    {"PP_Enable", 0x2, nullptr, "Post processing <on / off >\n"},
    {"qv_GPUMon", 0x1, GpuMonitor, "Monitor GPU <on/off>\n"},
    {"qv_TexDensity", 0x2, nullptr,
     "qv_MIPDENSITY < on / off >\nRender everything showing the density of texture: red = high detail, blue = low "
     "detail"},
    {"qv_SafeArea", 0x2000001, SafeAreaChanged, "the %%age to display the safe area at. 0 = wont display"},
    {"salad", 0x1, qv_Salad_Command, "salad [<salad_path [= <value>]]"},
};

}  // namespace

// One reset covers the hooks, the triangle switches and the EXEC counters, because they all live
// in this one state block.
void qv_console_internal::ResetCommandsState() { qv_ProcessState_Reset(qv_Console_State().commands); }

void qv_Console_RegisterBuiltins() {
    for (const Builtin& builtin : kBuiltins) qv_Console_AddCommand(builtin.name, builtin.help, builtin.flags, builtin.handler);
    // Must follow the loop, since the limit can be set only on a registered name. With 3
    // arguments, "salad a/b = 1 2" is split into "a/b", "=" and "1 2", so a value may contain
    // blanks.
    qv_Console_SetMaxArgs("salad", 3);
}

void qv_Console_SetMungeFilesHook(qvConsoleMungeFiles hook) {
    // The release store pairs with the acquire load in MungeFiles; null removes the hook.
    qv_Console_State().commands.mungeFiles.store(hook, std::memory_order_release);
}

void qv_Console_SetDisplayHooks(const qvConsoleDisplayHooks* hooks) {
    qvConsoleCommandsState& commands = qv_Console_State().commands;
    qvLockGuard guard(commands.displayLock);
    // The hooks are copied, so the caller's block need not outlive the call. Null puts back an
    // empty set, which the commands handle by testing each hook before use.
    commands.display = hooks ? *hooks : qvConsoleDisplayHooks{};
}

void qv_Console_SetTexDumpHook(qvConsoleTexDump hook) {
    qv_Console_State().commands.texDump.store(hook, std::memory_order_release);
}

void qv_Console_SetGpuMonitorHook(qvConsoleGpuMonitor hook) {
    qv_Console_State().commands.gpuMonitor.store(hook, std::memory_order_release);
}

void qv_Console_SetFolderListing(const qvConsoleFolderListing* listing) {
    // Unlike the display hooks, only the pointer is kept: the listing must stay alive and
    // unchanged for as long as it is installed. Null removes it.
    qv_Console_State().commands.folderListing.store(listing, std::memory_order_release);
}

bool qv_Console_GetNoTriStrip() {
    // A relaxed read: a thread that polls the switch may see a change slightly late, but never a
    // torn value.
    return qv_Console_State().commands.noTriStrip.load(std::memory_order_relaxed);
}
bool qv_Console_GetNoTriList() { return qv_Console_State().commands.noTriList.load(std::memory_order_relaxed); }
