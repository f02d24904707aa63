/*
 * Splits a file name at both separators and tests each component, so a name is judged by its text
 * alone and the disk is not consulted.
 */
#include "game/levels/data/LevelDataNames.h"

#include "engine/system/diag/qv_Log.h"

bool Level_IsConfinedDataName(const std::string& name) {
    if (name.empty()) return true;
    if (name[0] == '\\' || name[0] == '/') return false;
    if (name.find(':') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        // Only a component of exactly two dots fails: "a/../b" is refused at start 2, while "a..b"
        // passes.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

bool Level_CheckDataName(const char* what, const std::string& name) {
    if (Level_IsConfinedDataName(name)) return true;
    qv_Log("%s name '%s' refused (it leaves its folder)", what ? what : "Level data", name.c_str());
    return false;
}
