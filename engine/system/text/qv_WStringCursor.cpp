/*
 * Walks UTF-16 text either by character, counting surrogates as two-unit steps, or by single unit
 * through a raw pointer. Such a cursor carries no bounds, so the string travels with it, and it
 * stays usable only until that string's buffer is reallocated or freed.
 */
#include "engine/system/text/qv_WStringCursor.h"

#include <cstddef>

namespace {

constexpr bool qvWCursorStartsPair(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

uint32_t qv_WString_CountChars(const std::u16string& text, uint32_t units) {
    const size_t limit = units < text.size() ? units : text.size();
    uint32_t count = 0;
    // For the units 0041 D83D DE00 and a limit of 2, i goes 0, 1, 3 and the result is 2.
    for (size_t i = 0; i < limit; i += qvWCursorStartsPair(text[i]) ? 2 : 1) ++count;
    return count;
}

uint32_t qv_WString_CharOffset(const std::u16string& text, uint32_t chars) {
    size_t i = 0;
    for (uint32_t c = 0; c < chars && i < text.size(); ++c) i += qvWCursorStartsPair(text[i]) ? 2 : 1;
    // A surrogate as the last unit steps i one past the end, so the result is clamped.
    return static_cast<uint32_t>(i < text.size() ? i : text.size());
}

char16_t qv_WString_NextChar(const std::u16string& text, const char16_t*& cursor) {
    if (cursor >= text.data() + text.size()) return 0;
    return *cursor++;
}

char16_t qv_WString_CharAt(const std::u16string& text, const char16_t* cursor, int offset) {
    const std::ptrdiff_t pos = (cursor - text.data()) + offset;
    if (cursor >= text.data() + text.size() || pos < 0 || pos >= static_cast<std::ptrdiff_t>(text.size())) return 0;
    return text[static_cast<size_t>(pos)];
}

char16_t qv_WString_GetAt(const std::u16string& text, uint32_t index) { return index < text.size() ? text[index] : 0; }

bool qv_WString_MatchCStr(const std::u16string& text, const char* match, const char16_t*& cursor) {
    const char16_t* end = text.data() + text.size();
    for (; *match; ++match) {
        const char16_t unit = cursor < end ? *cursor : 0;
        // The unsigned cast keeps byte 0xE9 equal to unit 0x00E9 instead of sign-extending it. At
        // the end the unit 0 differs from any remaining byte, so the cursor cannot pass the end.
        if (unit != static_cast<unsigned char>(*match)) return false;
        ++cursor;
    }
    return true;
}

bool qv_WString_MatchAt(const std::u16string& text, const std::u16string& pattern, const char16_t* cursor) {
    const size_t pos = static_cast<size_t>(cursor - text.data());
    // The position test comes first because compare throws beyond the end.
    return pos <= text.size() && text.compare(pos, pattern.size(), pattern) == 0;
}

void qv_WString_MoveCursor(const std::u16string& text, const char16_t*& cursor, int delta) {
    const std::ptrdiff_t pos = (cursor - text.data()) + delta;
    if (pos >= 0 && pos <= static_cast<std::ptrdiff_t>(text.size())) cursor += delta;
}

const char16_t* qv_WString_IndexToCursor(const std::u16string& text, uint32_t index) {
    return text.data() + (index < text.size() ? index : text.size());
}

uint32_t qv_WString_CursorToIndex(const std::u16string& text, const char16_t* cursor) {
    return static_cast<uint32_t>(cursor - text.data());
}
