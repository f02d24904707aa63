// Disk listings, times and content path normalisation for the content index.
#include "engine/content/tree/qv_ContentDisk.h"

#include "engine/files/io/qv_FileTime.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/files/paths/qv_PathResolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

namespace {

std::uint64_t StatTime(const struct stat& st) { return qv_File_UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

}  // namespace

bool qv_ContentDisk_ListFolder(const char* folder, std::vector<qvContentDiskEntry>& out) {
    QV::ResolvedPath resolved;
    // An empty folder name lists the current directory, while a null one fails before the resolver
    // is asked.
    if (!folder || !qv_PathResolver_Resolve(*folder ? folder : ".", QV::PathLeaf::Existing, resolved)) return false;
    DIR* dir = ::opendir(resolved.native.c_str());
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
        // This test also drops "." and "..", so a caller that descends into the listed folders
        // cannot loop back.
        if (entry->d_name[0] == '.') continue;
        const std::string full = resolved.native + "/" + entry->d_name;
        struct stat st {};
        // An entry that cannot be examined, such as a dangling link, is left out and the listing
        // still succeeds.
        if (::stat(full.c_str(), &st) != 0) continue;
        out.push_back({entry->d_name, S_ISDIR(st.st_mode), StatTime(st)});
    }
    ::closedir(dir);
    return true;
}

bool qv_ContentDisk_ReadFile(const char* path, std::vector<unsigned char>& out) {
    QV::ResolvedPath resolved;
    if (!path || !qv_PathResolver_Resolve(path, QV::PathLeaf::Existing, resolved)) return false;
    std::FILE* file = std::fopen(resolved.native.c_str(), "rb");
    if (!file) return false;
    // Cleared only once the file is open, so a failed open leaves the caller's bytes alone;
    // ListFolder, by contrast, appends.
    out.clear();
    unsigned char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) out.insert(out.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error, so the stream is asked before it is closed.
    // On false, out may hold the part already read.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

void qv_ContentPath_Normalise(std::string& path) {
    qv_Path_Normalise(path);
    qv_Path_CollapseDots(path);
}

void qv_ContentPath_NormaliseStripExtension(std::string& path) {
    qv_ContentPath_Normalise(path);
    const std::size_t slash = path.find_last_of('\\');
    const std::size_t dot = path.find_last_of('.');
    // "a\b.txt" becomes "a\b", but "a.b\c" stays whole because its dot belongs to a folder.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
}
