// Operating-system helpers for tests: scoped environment variables, a helper program that reports its
// arguments, and waiting for a process that the code under test collects itself.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace qv_test
