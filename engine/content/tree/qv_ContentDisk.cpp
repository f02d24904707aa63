// Disk listings, times and content path normalisation for the content index.
#include "engine/content/tree/qv_ContentDisk.h"

#include "engine/files/qv_PathResolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

namespace qv_contentdisk_detail {

constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;

std::uint64_t StatTime(const struct stat& st) {
    const std::int64_t seconds = st.st_mtim.tv_sec;
    if (seconds < -11644473600LL) return 0;
    return kUnixEpochFileTime + static_cast<std::uint64_t>(seconds * 10000000LL) +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 100);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace qv_contentdisk_detail

using namespace qv_contentdisk_detail;

bool qv_ContentDisk_ListFolder(const char* folder, std::vector<qvContentDiskEntry>& out) {
    QV::ResolvedPath resolved;
    if (!folder || !qv_PathResolver_Resolve(*folder ? folder : ".", QV::PathLeaf::Existing, resolved)) return false;
    DIR* dir = ::opendir(resolved.native.c_str());
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string full = resolved.native + "/" + entry->d_name;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0) continue;
        out.push_back({entry->d_name, S_ISDIR(st.st_mode), StatTime(st)});
    }
    ::closedir(dir);
    return true;
}

std::uint64_t qv_ContentDisk_WriteTime(const char* path) {
    QV::ResolvedPath resolved;
    if (!path || !qv_PathResolver_Resolve(path, QV::PathLeaf::Existing, resolved)) return 0;
    struct stat st {};
    if (::stat(resolved.native.c_str(), &st) != 0) return 0;
    return StatTime(st);
}

std::uint64_t qv_ContentDisk_DosToFileTime(std::uint16_t dosDate, std::uint16_t dosTime) {
    const int day = dosDate & 0x1F;
    const int month = (dosDate >> 5) & 0x0F;
    const int year = 1980 + (dosDate >> 9);
    const int seconds = (dosTime & 0x1F) * 2;
    const int minutes = (dosTime >> 5) & 0x3F;
    const int hours = dosTime >> 11;
    static const int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || hours > 23 || minutes > 59 || seconds > 59) return 0;
    const int monthDays = kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > monthDays) return 0;
    std::int64_t days = 0;
    for (int y = 1601; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
    for (int m = 1; m < month; ++m) days += kDaysInMonth[m - 1] + (m == 2 && IsLeapYear(year) ? 1 : 0);
    days += day - 1;
    const std::int64_t total = ((days * 24 + hours) * 60 + minutes) * 60 + seconds;
    return static_cast<std::uint64_t>(total) * 10000000ull;
}

bool qv_ContentDisk_ReadFile(const char* path, std::vector<unsigned char>& out) {
    QV::ResolvedPath resolved;
    if (!path || !qv_PathResolver_Resolve(path, QV::PathLeaf::Existing, resolved)) return false;
    std::FILE* file = std::fopen(resolved.native.c_str(), "rb");
    if (!file) return false;
    out.clear();
    unsigned char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) out.insert(out.end(), chunk, chunk + got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

void qv_ContentPath_Normalise(std::string& path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    std::vector<std::string> parts;
    std::string part;
    const bool rooted = !path.empty() && path[0] == '\\';
    auto flush = [&](bool last) {
        if (part == ".") {
            // dropped
        } else if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (!part.empty() || last) {
            parts.push_back(part);
        }
        part.clear();
    };
    for (std::size_t i = rooted ? 1 : 0; i < path.size(); ++i) {
        if (path[i] == '\\') {
            flush(false);
        } else {
            part += path[i];
        }
    }
    flush(true);
    std::string result = rooted ? "\\" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) result += '\\';
        result += parts[i];
    }
    path = result;
}

void qv_ContentPath_NormaliseStripExtension(std::string& path) {
    qv_ContentPath_Normalise(path);
    const std::size_t slash = path.find_last_of('\\');
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
}
