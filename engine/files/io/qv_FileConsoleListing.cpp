/*
 * Lets the developer console list files through the file layer: a constant table of functions
 * wraps the layer's search and working-folder calls, and its listing entry passes each name found
 * to a callback.
 */
#include "engine/files/io/qv_FileConsoleListing.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"

#include <string>

namespace {

const char* StartupFolder() { return qv_File_GetSavedWorkingFolder(); }

bool RestoreStartupFolder() { return qv_File_RestoreWorkingFolder(); }

void ListFiles(const char* folder, const char* pattern, void (*found)(const char* name, void* user), void* user) {
    if (!folder || !pattern || !found) return;
    // Folders leading the pattern join the folder searched; the last component is the name pattern.
    std::string where(folder);
    std::string names(pattern);
    // Folder "base" with pattern "maps\*.wad" searches "base\maps" for "*.wad"; either slash
    // counts as a separator.
    const std::size_t cut = names.find_last_of("\\/");
    if (cut != std::string::npos) {
        where += "\\" + names.substr(0, cut);
        names.erase(0, cut + 1);
    }
    qvFindData search{};
    // Non-zero means no search began, so this exit skips qv_FindClose.
    if (qv_FindFirst(where.c_str(), names.c_str(), &search, false) != 0) return;
    while (const char* name = qv_FindNextFile(&search)) found(name, user);
    qv_FindClose(where.c_str(), &search);
}

constexpr qvConsoleFolderListing kListing = {qv_FolderQuery, StartupFolder, RestoreStartupFolder, ListFiles};

}  // namespace

const qvConsoleFolderListing* qv_File_GetConsoleListing() { return &kListing; }
