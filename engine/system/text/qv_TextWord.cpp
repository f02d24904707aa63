/*
 * Cuts one word at a time out of a text. Line breaks stop it without being passed, so callers must
 * step over them themselves.
 */
#include "engine/system/text/qv_TextWord.h"

bool qv_Text_NextWord(const std::string& text, size_t& cursor, std::string& word) {
    const size_t n = text.size();
    while (cursor < n && (text[cursor] == ' ' || text[cursor] == '\t')) ++cursor;
    const size_t start = cursor;
    while (cursor < n) {
        const char c = text[cursor];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
        ++cursor;
    }
    if (cursor == start) return false;
    word.assign(text, start, cursor - start);
    return true;
}
