// The PC toolbox: single instance, web addresses and processes.
#include "engine/system/platform/qv_PCSystem.h"

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_PlatformState.h"
#include "engine/system/platform/qv_Registry.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/win32/qvWin_Mutex.h"
#include "platform/win32/qvWin_Process.h"
#include "platform/win32/qvWin_Shell.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kSource = "SOURCE\\COMMON\\SYSTEM\\qvPC_System";

// Built by appending: g++ 12 misreads the inlined copy of a temporary concatenation as out of bounds
// (-Warray-bounds) once the standard headers come precompiled.
std::string MutexName() {
    // qv_System_IsInstanceRunning and qv_System_ClaimSingleInstance both take the name from here;
    // they meet on the same mutex only while it is built in one place.
    std::string name = "Global\\";
    name += kQvApplicationTitle;
    return name;
}

// Takes ownership of the handle. A null handle is stored too, so a failed open or create also
// closes the one held before.
void KeepMutex(qvWinHANDLE handle) {
    qvPcSystemState& system = qv_Platform_State().pcSystem;
    if (system.instanceMutex) qvWin_CloseHandle(system.instanceMutex);
    system.instanceMutex = handle;
}

// The default value of a key under HKEY_CLASSES_ROOT, into the registry's result buffer.
bool ReadClassDefault(const std::string& path) {
    qvWinHKEY key = nullptr;
    // A key that cannot be opened returns before the result buffer is touched.
    if (qvWin_RegOpenKeyEx(QVWIN_HKEY_CLASSES_ROOT, path.c_str(), 0, QVWIN_KEY_READ, &key) != 0) return false;
    return qv_Reg_ReadOpenValue(key, nullptr);
}

// The open command of a class: "<class>\shell\<default verb>\command", else "<class>\shell\open\command".
const char* ShellCommandOf(const std::string& class_name) {
    const std::string shell = class_name + "\\shell";
    // The verb comes back in the shared result buffer, so it is copied into command_key before the
    // second ReadClassDefault overwrites that buffer. With class "http" and default verb "play"
    // the key is "http\shell\play\command"; with no default value it is "http\shell\open\command".
    const std::string command_key =
        ReadClassDefault(shell) ? shell + "\\" + qv_Reg_GetResultBuffer() + "\\command" : shell + "\\open\\command";
    return ReadClassDefault(command_key) ? qv_Reg_GetResultBuffer() : nullptr;
}

bool IsWebAddress(const char* url) {
    if (!url) return false;
    auto starts = [url](const char* scheme) {
        const std::size_t n = std::strlen(scheme);
        for (std::size_t i = 0; i < n; ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

}  // namespace

// ---- Single instance ---------------------------------------------------------------------------------------

bool qv_System_IsInstanceRunning() {
    qvWinHANDLE handle = qvWin_OpenMutex(MutexName().c_str());
    KeepMutex(handle);
    return handle != nullptr;
}

void qv_System_ActivateRunningInstance() {
    qvWinHWND window = qvWin_FindWindow(kQvWindowClassName, kQvApplicationTitle);
    if (!window) {
        qv_Log("The running instance's window cannot be reached from here; it is not brought forward");
        return;
    }
    qvWin_SetForegroundWindow(window);
}

bool qv_System_ClaimSingleInstance() {
    qvWinHANDLE handle = qvWin_CreateMutex(MutexName().c_str(), true);
    if (!handle)
        qv_Log("No single-instance guard can be had (neither a lock file nor a lock socket): another copy of "
               "the game would not be noticed");
    // The error code is read before KeepMutex, whose close of an older handle could replace it.
    // Without a handle the answer is false, so a failed guard looks the same as being the first
    // instance.
    const bool existed = handle && qvWin_GetLastError() == QVWIN_ERROR_ALREADY_EXISTS;
    KeepMutex(handle);
    return existed;
}

// ---- Web addresses and processes ----------------------------------------------------------------------------

const char* qv_System_GetBrowserCommand() {
    if (const char* command = ShellCommandOf("http")) return command;
    if (ReadClassDefault(".htm")) {
        // Copied out of the result buffer because ShellCommandOf reads further keys into the same
        // buffer.
        const std::string class_name = qv_Reg_GetResultBuffer();
        if (!class_name.empty()) {
            if (const char* command = ShellCommandOf(class_name)) return command;
        }
    }
    std::string opener;
    // The opener must leave room for its terminator, hence >= and the size + 1 copied below. All
    // successful paths answer in the registry's result buffer, so the text lasts only until the
    // next registry read.
    if (!qvWin_GetHttpOpenCommand(&opener) || opener.size() >= kQvRegResultChars) return nullptr;
    std::memcpy(qv_Reg_GetResultBuffer(), opener.c_str(), opener.size() + 1);
    return qv_Reg_GetResultBuffer();
}

std::vector<std::string> qv_System_SplitCommandLine(const char* command) {
    std::vector<std::string> args;
    if (!command) return args;
    std::string current;
    // Tells an empty argument from no argument: a pair of quotes with nothing between them sets it
    // and yields an empty string, while a run of blanks yields nothing.
    bool in_argument = false;
    bool quoted = false;
    for (const char* p = command; *p; ++p) {
        const char c = *p;
        // Tested before the plain quote so that an escaped quote becomes text and does not toggle
        // quoting. A backslash before any other character is kept, so C:\dir\app stays whole.
        if (c == '\\' && p[1] == '"') {
            current.push_back('"');
            in_argument = true;
            ++p;
        } else if (c == '"') {
            quoted = !quoted;
            in_argument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // For example, "C:\My Apps\b.exe" -new "%1" gives three arguments: C:\My Apps\b.exe,
            // -new and %1.
            if (in_argument) args.push_back(current);
            current.clear();
            in_argument = false;
        } else {
            current.push_back(c);
            in_argument = true;
        }
    }
    // The last argument has no blank after it to end it. An unclosed quote also ends here, with
    // the rest of the text as one argument.
    if (in_argument) args.push_back(current);
    return args;
}

bool qv_System_OpenUrl(const char* url, bool minimised, bool suspended, qvProcess* record) {
    if (!IsWebAddress(url)) return false;
    // The command is split before the address goes in, so blanks or quotes in the address cannot
    // make further arguments. With no browser command the split gets null and returns an empty
    // list.
    std::vector<std::string> args = qv_System_SplitCommandLine(qv_System_GetBrowserCommand());
    if (args.empty()) return false;
    bool placed = false;
    for (std::string& arg : args) {
        const std::size_t at = arg.find("%1");
        if (at == std::string::npos) continue;
        arg.replace(at, 2, url);
        placed = true;
        break;
    }
    if (!placed) args.emplace_back(url);
    std::vector<const char*> argv;
    // argv borrows the strings' characters, so args must not change or go away until
    // qv_System_RunCommand returns.
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return qv_System_RunCommand(argv.data(), minimised, suspended, record) == 1;
}

int qv_System_RunCommand(const char* const* argv, bool minimised, bool suspended, qvProcess* record) {
    if (!argv || !argv[0]) return 0;
    // Refused before anything starts: without a record nobody would hold the thread id that
    // qv_Process_Resume needs.
    if (suspended && !record) {
        qv_SetErrorLocation(kSource, __LINE__);
        qv_FatalError("Error", "You shouldnt ask to suspend a process without providing a qvProcess structure");
        return -1;
    }
    qvWinProcessInfo info = {};
    const bool started = qvWin_CreateProcess(argv, suspended, minimised, record ? &info : nullptr);
    // On failure the record keeps its old contents, so the return value must be checked before the
    // ids are used.
    if (started && record) {
        record->process = info.process;
        record->thread = info.thread;
    }
    // Asks for the focus to go back to the game window, whether or not the start succeeded.
    if (qvWinHWND window = qv_Window_GetHandle()) qvWin_SetFocus(window);
    return started ? 1 : 0;
}

bool qv_Process_IsRunning(qvProcess* record) {
    if (!record || !record->process) return false;
    if (qvWin_IsProcessRunning(record->process)) return true;
    // Clearing both ids makes later calls answer false at once, and makes qv_Process_Resume return
    // -1 instead of using the id of an ended thread.
    record->process = 0;
    record->thread = 0;
    return false;
}

int qv_Process_Resume(qvProcess* record) {
    if (!record || !record->thread) return -1;
    return qvWin_ResumeThread(record->thread);
}
