// ParsedPath's one operation that touches the disk: making its folders. It sits with the file layer it
// calls, so that the path parsing below stays free of it.
#include "engine/files/paths/qv_ParsedPath.h"

#include "engine/files/io/qv_FileIO.h"

#include <string>

namespace QV {

void ParsedPath::CreateFolders() const {
    std::string at = !m_root.empty() ? m_root : (m_fromFileSystemRoot ? std::string() : std::string("."));
    for (const std::string& folder : m_folders) {
        at += '\\';  // the separator the parsed path keeps
        at += folder;
        // An existing folder answers -1 as any other failure; both are left to the write that follows.
        (void)qv_MakeFolder(at.c_str());
    }
}

}  // namespace QV
