// Helpers shared by the tests of the Win32 layer and of the engine code over it: scoped environment
// variables, a private temporary folder, and a helper program that reports the arguments it was given.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvwin_test {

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

// A fresh folder (mode 0700) under /tmp, removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const char* prefix = "qvwin") {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempFolder() {
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

}  // namespace qvwin_test
