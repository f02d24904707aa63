#include "platform/win32/qvWin_Process.h"

#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Window.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Suspend counts of the children started suspended (by process id).
std::mutex g_suspend_mutex;
std::map<std::int32_t, int> g_suspend_counts;

bool IsExecutableFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The child's side: only async-signal-safe calls from here on.
[[noreturn]] void RunChild(const char* path, char* const* argv, int report_fd, bool suspended) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    if (suspended) raise(SIGSTOP);
    execv(path, argv);
    if (report_fd >= 0) {
        const int error = errno;
        // A parent that has ended since the fork leaves the report no reader: this child then ends with
        // its own code rather than by the signal.
        signal(SIGPIPE, SIG_IGN);
        [[maybe_unused]] const ssize_t n = write(report_fd, &error, sizeof error);
    }
    _exit(127);
}

// Waits for the exec report: true when the program started (the pipe closed on exec).
bool ExecSucceeded(int read_fd) {
    int error = 0;
    ssize_t n;
    do {
        n = read(read_fd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

pid_t WaitPid(pid_t pid, int* status, int options) {
    pid_t r;
    do {
        r = waitpid(pid, status, options);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

bool qvWin_FindProgram(const char* name, std::string* path) {
    if (!name || !name[0]) return false;
    if (std::strchr(name, '/')) {
        if (!IsExecutableFile(name)) return false;
        if (path) *path = name;
        return true;
    }
    const char* env = std::getenv("PATH");
    const std::string list = env && env[0] ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string folder = end > start ? list.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        if (IsExecutableFile(candidate)) {
            if (path) *path = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool qvWin_CreateProcess(const char* const* argv, bool suspended, bool /*minimised*/, qvWinProcessInfo* info) {
    if (!argv || !argv[0] || (suspended && !info)) {
        qvWin_SetLastError(QVWIN_ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string path;
    if (!qvWin_FindProgram(argv[0], &path)) {
        qvWin_SetLastError(QVWIN_ERROR_FILE_NOT_FOUND);
        return false;
    }
    // Everything the child needs is made before fork.
    std::vector<std::string> copies;
    for (const char* const* a = argv; *a; ++a) copies.emplace_back(*a);
    std::vector<char*> args;
    for (std::string& copy : copies) args.push_back(copy.data());
    args.push_back(nullptr);

    int report[2] = {-1, -1};
    if (!suspended && pipe2(report, O_CLOEXEC) != 0) {
        qvWin_SetLastError(QVWIN_ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        if (report[0] >= 0) {
            close(report[0]);
            close(report[1]);
        }
        qvWin_SetLastError(QVWIN_ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (pid == 0) {
        if (report[0] >= 0) close(report[0]);
        if (!info) {
            // Detached: the intermediate process ends at once, its child goes to init.
            const pid_t grandchild = fork();
            if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        }
        RunChild(path.c_str(), args.data(), report[1], suspended);
    }

    if (suspended) {
        int status = 0;
        if (WaitPid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) {
            qvWin_SetLastError(QVWIN_ERROR_ACCESS_DENIED);
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(g_suspend_mutex);
            g_suspend_counts[pid] = 1;
        }
        info->process = pid;
        info->thread = pid;
        return true;
    }

    close(report[1]);
    bool started = ExecSucceeded(report[0]);
    close(report[0]);
    int status = 0;
    if (!info) {
        // The intermediate process: a failure there means there was no grandchild to start.
        if (WaitPid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) started = false;
    } else if (!started) {
        WaitPid(pid, &status, 0);
    }
    if (!started) {
        qvWin_SetLastError(QVWIN_ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (info) {
        info->process = pid;
        info->thread = pid;
    }
    return true;
}

int qvWin_ResumeThread(std::int32_t thread) {
    if (thread <= 0) return -1;
    std::lock_guard<std::mutex> lock(g_suspend_mutex);
    auto it = g_suspend_counts.find(thread);
    if (it == g_suspend_counts.end()) return kill(thread, 0) == 0 ? 0 : -1;
    const int previous = it->second;
    if (previous > 0 && --it->second == 0) {
        if (kill(thread, SIGCONT) != 0) return -1;
        g_suspend_counts.erase(it);
    }
    return previous;
}

bool qvWin_IsProcessRunning(std::int32_t process) {
    if (process <= 0) return false;
    int status = 0;
    const pid_t r = WaitPid(process, &status, WNOHANG);
    if (r == 0) return true;
    std::lock_guard<std::mutex> lock(g_suspend_mutex);
    g_suspend_counts.erase(process);
    return false;
}
