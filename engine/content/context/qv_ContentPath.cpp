// Building and expanding content paths.
#include "engine/content/context/qv_ContentPath.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/context/qv_PathMacroTable.h"

#include <cstring>

void qv_Content_BuildPath(const char* key, const char* name, std::string& out) {
    if (!name) name = "";
    if (name[0] == '[') {
        out = name;
    } else {
        out = "[";
        out += key ? key : "";
        out += "]";
        if (name[0] != '/' && name[0] != '\\') out += "\\";
        out += name;
    }
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
}

const char* qv_Path_ExpandMacros(const QV::PathMacroTable* sourceTable, char* buffer, const char* name,
                                 const QV::ContentContext* context) {
    if (!name) return nullptr;
    if (std::strlen(name) >= kQvContentPathChars) return nullptr;
    const char* text = name;
    const QV::PathMacroTable* tables[] = {context ? &context->GetMacroTable() : nullptr, &qv_Content_GetDefaultMacroTable(),
                                          sourceTable};
    for (const QV::PathMacroTable* table : tables) {
        if (!table) continue;
        text = QV::qv_Path_ApplyMacroTable(buffer, text, *table);
        if (!text) return nullptr;
    }
    return text;
}
