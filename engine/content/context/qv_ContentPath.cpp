// Building and expanding content paths.
#include "engine/content/context/qv_ContentPath.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/context/qv_PathMacroTable.h"
#include "engine/system/locale/qv_Locale.h"

#include <cstring>

// A key "#MODEL" with the name "car/body" gives "[#MODEL]\car\body"; a null key gives empty
// brackets, "[]".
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

// text starts at name and moves to buffer at the first replacement. From then on each step reads
// and writes the same buffer, which qv_Path_ReplaceFirst allows because it builds its result in a
// scratch array.
const char* qv_Path_ExpandMacros(const QV::PathMacroTable* sourceTable, char* buffer, const char* name,
                                 const QV::ContentContext* context) {
    if (!name) return nullptr;
    // The unexpanded name obeys the same limit, 259 characters passing and 260 refused, so a
    // caller can copy a non-null result into an array of kQvContentPathChars even when it is name
    // itself.
    if (std::strlen(name) >= kQvContentPathChars) return nullptr;
    const char* text = name;
    // The locale tokens first, each at its first occurrence.
    const char* const locale[][2] = {{"$LOCALE$", qv_Locale_GetLocaleText()},
                                     {"$LANGUAGE$", qv_Locale_GetLanguageCode()},
                                     {"$COUNTRY$", qv_Locale_GetCountryCode()}};
    for (const auto& token : locale) {
        const int replaced = QV::qv_Path_ReplaceFirst(buffer, text, token[0], token[1]);
        // Earlier tokens may already have written to buffer, so after a null its content must not
        // be used.
        if (replaced < 0) return nullptr;
        if (replaced > 0) text = buffer;
    }
    const QV::PathMacroTable* tables[] = {context ? &context->GetMacroTable() : nullptr, &qv_Content_GetDefaultMacroTable(),
                                          sourceTable};
    for (const QV::PathMacroTable* table : tables) {
        if (!table) continue;
        text = QV::qv_Path_ApplyMacroTable(buffer, text, *table);
        if (!text) return nullptr;
    }
    return text;
}
