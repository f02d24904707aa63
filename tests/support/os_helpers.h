// Operating-system helpers for tests: scoped environment variables, a helper program that reports its
// arguments, waiting for a process that the code under test collects itself, and writing to a pipe whose
// reader may have gone.
#pragma once

#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qv_test {

// Sets (or, with null, removes) an environment variable for the object's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
        else unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name, m_old;
    bool m_had = false;
};

// Writes, into the folder, a program that writes its argument count and each argument in brackets to
// the file named by its first argument. Returns its path.
inline std::string WriteArgvEcho(const std::string& folder) {
    const std::string path = folder + "/echo-args";
    std::ofstream(path) << "#!/bin/sh\nout=\"$1\"; shift\nprintf '%s\\n' \"$#\" > \"$out\"\n"
                           "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n";
    chmod(path.c_str(), 0755);
    return path;
}

// Waits for a child to end without collecting it, so the code under test sees the end itself.
inline bool WaitForExitKeepingIt(std::int32_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
}

// One write to a pipe or socket whose reader may have ended: it fails with EPIPE (errno) instead of
// raising SIGPIPE, whose default ends the whole test process. The signal is held back for this thread
// while it writes, and the one a failed write raised is taken off again before it is let through; one
// that was pending already stays for its owner.
inline ssize_t WriteWithoutSigpipe(int fd, const void* data, std::size_t size) {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t old;
    if (pthread_sigmask(SIG_BLOCK, &pipe_only, &old) != 0) return -1;
    sigset_t pending;
    sigemptyset(&pending);
    const bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    if (n < 0 && error == EPIPE && !was_pending) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return n;
}

}  // namespace qv_test
