/*
 * Decides whether an archive entry's name may become a content path, and logs the names it
 * refuses. Both qv_Zip_CheckEntryName forms end in qv_Zip_IsSafeEntryName, which walks the name by
 * its length, so an embedded NUL is met as a character and does not end the scan. Nothing is kept
 * between calls.
 */
#include "engine/files/zip/qv_ZipEntryName.h"

#include <cstdio>
#include <string>

#include "engine/system/diag/qv_Log.h"

namespace {

bool IsNameSeparator(char c) { return c == '\\' || c == '/'; }

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The name with every control byte (NUL included) written as \xNN, for the log.
std::string PrintableName(const std::string& name) {
    std::string out;
    char escaped[8];
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsControl(byte)) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// An empty name passes, so a caller that needs a name must test for that itself.
bool qv_Zip_IsSafeEntryName(const char* name, std::size_t length) {
    if (!name) return false;
    if (length >= 1 && IsNameSeparator(name[0])) return false;
    if (length >= 2 && IsLetter(name[0]) && name[1] == ':') return false;
    std::size_t component_start = 0;
    // The pass at i == length closes the last component: "a\.." is refused at i = 4, where 4 - 2
    // == 2 and both characters are dots.
    for (std::size_t i = 0; i <= length; ++i) {
        if (i == length || IsNameSeparator(name[i])) {
            if (i - component_start == 2 && name[component_start] == '.' && name[component_start + 1] == '.') return false;
            component_start = i + 1;
            continue;
        }
        if (IsControl(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

bool qv_Zip_CheckEntryName(const QV::CZIP_File& archive, const qvZipEntryInfo& info) {
    return qv_Zip_CheckEntryName(archive.GetPath(), info.name.data(), info.name.size());
}

bool qv_Zip_CheckEntryName(const char* archive_path, const char* name, std::size_t length) {
    if (qv_Zip_IsSafeEntryName(name, length)) return true;
    // A null name is logged as an empty string, since std::string cannot be built from null.
    qv_Log("unsafe entry name \"%s\" in archive \"%s\" skipped", PrintableName(std::string(name ? name : "", name ? length : 0)).c_str(),
           archive_path ? archive_path : "");
    return false;
}
