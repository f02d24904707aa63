// A copy of the sample data as the repository holds it: what runs of the game leave in the sample folder
// (a developer's scripts/run.sh: the user configuration, the logs, the diagnostics, the navigation map a
// race builds) is not sample data, and a test that started from it would depend on which runs came before.
// The list matches the sample's entries in the repository's .gitignore.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qv_test {

// Whether the path, relative to the sample folder, is something a run of the game wrote there.
inline bool IsLeftByARun(const std::filesystem::path& relative) {
    const std::string first = relative.begin() == relative.end() ? std::string() : relative.begin()->string();
    const std::string name = relative.filename().string();
    if (first == "LOGS" || first == "RUNLOGS" || first == "DIAGNOSTICS") return true;
    if (relative == relative.filename() &&
        (name == "config.lua" || name == "config.lua.tmp" || name == "config.lua.bad" ||
         name.rfind("DIAGNOSTICS_", 0) == 0 || name.rfind("headless_run.lua", 0) == 0))
        return true;
    return name == "NAVMAP.QVN";
}

// Copies the sample folder `from` into `to` (made when missing), leaving out what runs left there.
inline std::error_code CopySampleData(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code failed;
    fs::create_directories(to, failed);
    for (auto it = fs::recursive_directory_iterator(from, failed); !failed && it != fs::recursive_directory_iterator();
         it.increment(failed)) {
        const fs::path relative = fs::relative(it->path(), from, failed);
        if (failed) break;
        if (IsLeftByARun(relative)) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        const fs::path target = fs::path(to) / relative;
        if (it->is_directory()) fs::create_directories(target, failed);
        else fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, failed);
    }
    return failed;
}

}  // namespace qv_test
