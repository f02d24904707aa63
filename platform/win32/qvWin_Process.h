// Starting child processes for the headless layer: an argument vector, never a shell.
//
// The program (argv[0]) is looked up on PATH when it holds no '/', before anything is started, so a
// missing program fails the start at once. The child is made with fork and runs the program with
// execv; its text never passes through a command interpreter, so every argument arrives exactly as
// given, blanks, quotes and ';' included.
//
// A suspended start stops the child (SIGSTOP, sent by itself) before it runs the program; the start
// returns once the child has stopped, with a suspend count of 1. Resuming sends SIGCONT.
// A start without a process record is detached (the child is handed to the system's init through an
// intermediate process), so nothing is left behind to be waited for.
// Windows have no meaning here: the minimised flag is accepted and not used.
//
// Threads: any thread. Between fork and exec the child calls only async-signal-safe functions.
#pragma once

#include <cstdint>
#include <string>

struct qvWinProcessInfo {
    std::int32_t process;  // process id (0: none)
    std::int32_t thread;   // the main thread's id, the same number
};

// Starts argv[0] with argv (null-terminated). With info null the child is detached (and cannot be
// suspended). False, with a last error, when the program cannot be found or started.
bool qvWin_CreateProcess(const char* const* argv, bool suspended, bool minimised, qvWinProcessInfo* info);
// Lowers the thread's suspend count and lets it run at 0. Returns the previous count (0 for a running
// thread), or -1 for a thread that is not ours.
int qvWin_ResumeThread(std::int32_t thread);
// Whether the process has not ended yet; an ended child is collected (and forgotten) here.
bool qvWin_IsProcessRunning(std::int32_t process);
// The full path of a program on PATH ("/usr/local/bin:/usr/bin:/bin" when PATH is unset); a name with
// a '/' is taken as it is. False when it is not an executable file.
bool qvWin_FindProgram(const char* name, std::string* path);
