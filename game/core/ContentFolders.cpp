/*
 * Works on path text and leaves the disk and the mounts to the engine's file calls. Folder
 * creation and archive paths share one policy: a path that is too long is logged and refused, not
 * cut. Both listing functions run find-first, find-next and find-close over one search record, and
 * close it only when the start succeeded.
 */
#include "game/core/ContentFolders.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/system/diag/qv_Log.h"

#include <strings.h>

#include <cstring>

namespace {

constexpr const char* kQvAllNames = "*.*";

}  // namespace

bool Content_MakeFolders(const char* path, bool lastIsFile) {
    if (!path) return false;
    std::string text(path);
    if (text.size() > static_cast<std::size_t>(kQvMakeFoldersMaxPath)) {
        qv_Log("Content_MakeFolders: path of %zu characters refused (at most %d): %.64s...", text.size(),
               kQvMakeFoldersMaxPath, path);
        return false;
    }
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    // Every prefix that ends before a separator is a folder; a leading separator (an absolute path)
    // names the root, which exists.
    for (std::size_t i = 1; i < text.size(); ++i) {
        // A separator after another one, or after a drive's colon, ends no new folder name:
        // "C:\a\\b\c" makes "C:\a" and "C:\a\\b" in this loop.
        if (text[i] != '\\' || text[i - 1] == '\\' || text[i - 1] == ':') continue;
        qv_MakeFolder(text.substr(0, i).c_str());
    }
    const bool trailing = !text.empty() && text.back() == '\\';
    // With a trailing separator the loop has already made the last folder; "a\b" has only "a" made
    // there and needs this call.
    if (!lastIsFile && !text.empty() && !trailing) qv_MakeFolder(text.c_str());
    return true;
}

std::string Content_ArchivePath(const char* name) {
    if (!name) {
        qv_Log("Content_ArchivePath: no archive name");
        return std::string();
    }
    std::string path = std::strchr(name, '\\') ? std::string(name) : "ZAD\\" + std::string(name);
    path += ".zad";
    // Measured with the additions: "ZAD\" and ".zad" take 8 characters, so a bare name may have
    // 1015.
    if (path.size() > kQvArchivePathMax) {
        qv_Log("Content_ArchivePath: path of %zu characters refused (at most %zu): %.64s...", path.size(),
               kQvArchivePathMax, name);
        return std::string();
    }
    return path;
}

bool Content_FolderHasEntry(const char* folder, const char* name, bool contentOnly) {
    if (!folder || !name) return false;
    qvFindData search{};
    if (qv_FindFirst(folder, kQvAllNames, &search, contentOnly) != 0) return false;
    bool found = false;
    while (const char* entry = qv_FindNextFile(&search)) {
        if (strcasecmp(entry, name) == 0) {
            found = true;
            break;
        }
    }
    qv_FindClose(folder, &search);
    return found;
}

std::vector<std::string> Content_ListFolder(const char* folder, bool contentOnly) {
    std::vector<std::string> names;
    if (!folder) return names;
    qvFindData search{};
    if (qv_FindFirst(folder, kQvAllNames, &search, contentOnly) != 0) return names;
    while (const char* entry = qv_FindNextFolder(&search)) names.emplace_back(entry);
    qv_FindClose(folder, &search);
    return names;
}
