#include "game/core/ContentFolders.h"

#include "engine/files/io/qv_FileIO.h"

#include <cstring>
#include <string>

bool Content_MakeFolders(const char* path, bool lastIsFile) {
    if (!path) return false;
    std::string text(path);
    if (text.size() > static_cast<std::size_t>(kQvMakeFoldersMaxPath)) return false;
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    // Every prefix that ends before a separator is a folder; a leading separator (an absolute path)
    // names the root, which exists.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '\\' || text[i - 1] == '\\' || text[i - 1] == ':') continue;
        qv_MakeFolder(text.substr(0, i).c_str());
    }
    const bool trailing = !text.empty() && text.back() == '\\';
    if (!lastIsFile && !text.empty() && !trailing) qv_MakeFolder(text.c_str());
    return true;
}
