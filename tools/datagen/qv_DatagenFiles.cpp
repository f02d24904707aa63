/*
 * Turns a sample's name into a path below the data root and writes a byte buffer there, leaving an
 * existing file untouched when the buffer is empty.
 */
#include "tools/datagen/qv_DatagenFiles.h"

#include <algorithm>
#include <fstream>
#include <system_error>

bool qv_Datagen_WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return false;
    // A folder that cannot be made shows up as a failed open below, so this error is not looked
    // at.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::filesystem::path qv_Datagen_FileOf(const std::string& root, const char* name, const char* extension) {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return std::filesystem::path(root) / (relative + extension);
}
