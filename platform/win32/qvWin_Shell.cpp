/*
 * Finds per-user folders, the running executable and a command for opening web addresses from the
 * environment, the password database, /proc and PATH. Folder lookups share one helper that prefers
 * an absolute path in a variable and otherwise appends a fixed suffix to the home folder. Nothing
 * is cached, and no folder is created or checked for existence.
 */
#include "platform/win32/qvWin_Shell.h"

#include "platform/win32/qvWin_Process.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An empty or relative HOME is passed over, and the effective user's password entry decides
    // instead.
    if (home && home[0] == '/') return home;
    const passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

// The variable's value when it is an absolute path, else home + fallback.
bool FromEnvironment(const char* variable, const char* fallback, std::string* path) {
    const char* value = std::getenv(variable);
    // With HOME=/home/u, XDG_MUSIC_DIR=Music is not absolute, so the answer is /home/u/Music.
    if (value && value[0] == '/') {
        *path = value;
        return true;
    }
    const std::string home = HomeFolder();
    if (home.empty()) return false;
    *path = home + fallback;
    return true;
}

}  // namespace

bool qvWin_GetSpecialFolderPath(int folder_id, std::string* path) {
    if (!path) return false;
    switch (folder_id) {
        case QVWIN_CSIDL_PERSONAL: return FromEnvironment("XDG_DOCUMENTS_DIR", "/Documents", path);
        case QVWIN_CSIDL_DESKTOPDIRECTORY: return FromEnvironment("XDG_DESKTOP_DIR", "/Desktop", path);
        case QVWIN_CSIDL_MYMUSIC: return FromEnvironment("XDG_MUSIC_DIR", "/Music", path);
        case QVWIN_CSIDL_MYVIDEO: return FromEnvironment("XDG_VIDEOS_DIR", "/Videos", path);
        case QVWIN_CSIDL_MYPICTURES: return FromEnvironment("XDG_PICTURES_DIR", "/Pictures", path);
        case QVWIN_CSIDL_APPDATA: return FromEnvironment("XDG_CONFIG_HOME", "/.config", path);
        case QVWIN_CSIDL_LOCAL_APPDATA: return FromEnvironment("XDG_DATA_HOME", "/.local/share", path);
        case QVWIN_CSIDL_PROFILE: {
            *path = HomeFolder();
            return !path->empty();
        }
        default: return false;
    }
}

bool qvWin_GetModuleFileName(std::string* path) {
    if (!path) return false;
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminating zero and cuts long paths silently, so a result that fills the
    // buffer counts as a failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return false;
    path->assign(buffer, static_cast<std::size_t>(n));
    return true;
}

bool qvWin_GetHttpOpenCommand(std::string* command) {
    std::string program;
    if (!command || !qvWin_FindProgram("xdg-open", &program)) return false;
    // Without quotes a path such as /opt/my tools/xdg-open would split at its blank; %1 stays
    // outside them.
    if (program.find_first_of(" \t\"") != std::string::npos) program = "\"" + program + "\"";
    *command = program + " %1";
    return true;
}
