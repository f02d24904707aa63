#include "engine/files/io/qv_PCSystemShortcut.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Error.h"

#include <cstring>
#include <string>

namespace {

constexpr int kErrorUnsupported = 69;  // "Function is unsupported on this platform"
constexpr std::size_t kMaxPathChars = 260;

bool IsPlainName(const char* name) { return name && name[0] && !std::strpbrk(name, "\\/"); }

}  // namespace

bool qv_System_WriteShortcut(const char* target, bool internet, const char* folder, const char* name,
                             const char* /*description*/, const char* /*working_folder*/, const char* icon_file,
                             int icon_index) {
    if (!folder || !folder[0] || !IsPlainName(name)) return false;
    if (!internet) {
        // Recorded before any string is made: the engine heap's free records success again.
        qv_Error_Set(kErrorUnsupported);
        return false;
    }
    std::string path = folder;
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    path += name;
    path += ".url";
    if (path.size() > kMaxPathChars) return false;
    qvFileHandle* file = qv_FOpen(path.c_str(), "wb");
    if (!file) return false;
    qv_FPrintf(file, "[InternetShortcut]\r\n");
    qv_FPrintf(file, "URL=%s\r\n", target ? target : "");
    if (icon_file) qv_FPrintf(file, "IconFile=%s\r\nIconIndex=%d\r\n", icon_file, icon_index);
    qv_FClose(file);
    return true;
}
