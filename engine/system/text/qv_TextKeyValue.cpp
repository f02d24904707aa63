/*
 * Finds a key at the start of a line and hands back the rest of that line, raw or parsed. Every
 * lookup goes through qv_Text_GetValue, which scans from the top each time, so the first of
 * several equal keys wins. The typed readers copy the value out and then scan it.
 */
#include "engine/system/text/qv_TextKeyValue.h"

#include "engine/system/text/qv_StringUtil.h"
#include "engine/system/text/qv_TextWord.h"

#include <cstdio>

namespace {

constexpr bool qvKeyValueIsBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

bool qv_Text_GetValue(std::string* value, const std::string& key, const std::string& text) {
    const size_t n = text.size();
    size_t cursor = 0;
    std::string word;
    while (cursor < n) {
        // A word is never empty, so an empty key matches nothing. On a blank line the reader fails
        // with the cursor at the break, and the skipping below moves on.
        if (qv_Text_NextWord(text, cursor, word) && word == key) {
            while (cursor < n && text[cursor] == ' ') ++cursor;
            size_t end = cursor;
            while (end < n && !qvKeyValueIsBreak(text[end])) ++end;
            if (value) value->assign(text, cursor, end - cursor);
            return true;
        }
        // On to the next line: over its break and one more break character right after it.
        while (cursor < n && !qvKeyValueIsBreak(text[cursor])) ++cursor;
        if (cursor < n) ++cursor;
        if (cursor < n && qvKeyValueIsBreak(text[cursor])) ++cursor;
    }
    return false;
}

bool qv_Text_HasKey(const std::string& text, const std::string& key) { return qv_Text_GetValue(nullptr, key, text); }

bool qv_Text_GetInt(const std::string& text, const std::string& key, int* out) {
    std::string value;
    if (!qv_Text_GetValue(&value, key, text)) return false;
    // A value that is no number leaves *out as the caller set it, so a default put there
    // beforehand survives.
    if (out) std::sscanf(value.c_str(), "%d", out);
    return true;
}

bool qv_Text_GetUnsigned(const std::string& text, const std::string& key, unsigned* out) {
    std::string value;
    if (!qv_Text_GetValue(&value, key, text)) return false;
    if (out) std::sscanf(value.c_str(), "%u", out);
    return true;
}

bool qv_Text_GetFloat(const std::string& text, const std::string& key, float* out) {
    // Cleared before the lookup, so a missing key also gives 0, unlike the integer readers.
    if (out) *out = 0.0f;
    std::string value;
    if (!qv_Text_GetValue(&value, key, text)) return false;
    if (out) std::sscanf(value.c_str(), "%f", out);
    return true;
}

bool qv_Text_GetVector3(const std::string& text, const std::string& key, float* out) {
    std::string value;
    if (!qv_Text_GetValue(&value, key, text)) return false;
    std::vector<std::string> pieces;
    qv_String_Split(value, " \t,", pieces);
    if (pieces.size() < 3) return false;
    // Nothing is written unless three pieces exist; a piece that does not parse leaves its own
    // element unchanged.
    if (out)
        for (int i = 0; i < 3; ++i) std::sscanf(pieces[static_cast<size_t>(i)].c_str(), "%f", &out[i]);
    return true;
}

bool qv_Text_GetValueList(const std::string& text, const std::string& key, std::vector<std::string>& list) {
    list.clear();
    std::string value;
    if (!qv_Text_GetValue(&value, key, text)) return false;
    const size_t n = value.size();
    size_t pos = 0;
    // The body runs once even for an empty value. A comma at the very end adds no empty piece:
    // "a," gives just "a".
    do {
        while (pos < n && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
        size_t end = pos;
        while (end < n && value[end] != ' ' && value[end] != '\t' && value[end] != ',') ++end;
        list.push_back(value.substr(pos, end - pos));
        pos = end;
        if (pos < n) ++pos;
    } while (pos < n);
    return true;
}
