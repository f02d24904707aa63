/*
 * Converts between byte strings, 16-bit strings and caller-sized buffers, one element to one
 * element. Functions returning a string wrap the form that fills an out parameter. C texts end at
 * their first zero, whereas the conversions between two standard strings go by size and keep zeros
 * inside the text.
 */
#include "engine/system/text/qv_StringConvert.h"

#include <cwctype>

namespace {

constexpr char qvNarrowOrA4(char16_t c) { return c < 256 ? static_cast<char>(c) : static_cast<char>(0xA4); }

}  // namespace

char qv_WString_NarrowCharAt(const std::u16string& s, uint32_t index) {
    // A result of 0 can mean either an index past the end or a zero unit in the text.
    return index < s.size() ? qv_Char_WideToNarrow(s[index]) : 0;
}

void qv_CStrToWString(std::u16string& out, const char* text) {
    out.clear();
    if (!text) return;
    // Without the unsigned cast, a byte such as 0xE9 would widen to 0xFFE9 instead of 0x00E9 where
    // char is signed.
    for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
}

std::u16string qv_CStrToWString(const char* text) {
    std::u16string out;
    qv_CStrToWString(out, text);
    return out;
}

void qv_StringToWString(std::u16string& out, const std::string& text) {
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
}

std::u16string qv_StringToWString(const std::string& text) {
    std::u16string out;
    qv_StringToWString(out, text);
    return out;
}

// out needs room for strlen(text) + 1 units, as nothing here checks it. "abc" returns 4, and null
// text writes only the terminator and returns 1.
uint32_t qv_CStrToWideBuffer(char16_t* out, const char* text) {
    uint32_t n = 0;
    if (text)
        for (; text[n]; ++n) out[n] = static_cast<unsigned char>(text[n]);
    out[n] = 0;
    return n + 1;
}

uint32_t qv_CStrToWideBufferUpper(char16_t* out, const char* text) {
    const uint32_t n = qv_CStrToWideBuffer(out, text);
    for (uint32_t i = 0; i + 1 < n; ++i) out[i] = static_cast<char16_t>(std::towupper(out[i]));
    return n;
}

void qv_WString_SetFromWide(std::u16string& out, const char16_t* text) {
    if (text) out.assign(text);
    else out.clear();
}

void qv_WString_SetFromUTF32(std::u16string& out, const uint32_t* values) {
    out.clear();
    if (!values) return;
    // The zero test looks at all 32 bits, so 0x10000 does not end the loop but appends a zero
    // unit. 0x1F600 becomes 0xF600, not a surrogate pair.
    for (; *values; ++values) out.push_back(static_cast<char16_t>(*values));
}

void qv_WideToString(std::string& out, const char16_t* text) {
    out.clear();
    if (!text) return;
    for (; *text; ++text) out.push_back(qvNarrowOrA4(*text));
}

std::string qv_WideToString(const char16_t* text) {
    std::string out;
    qv_WideToString(out, text);
    return out;
}

void qv_WStringToString(std::string& out, const std::u16string& text) {
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) out[i] = qvNarrowOrA4(text[i]);
}

std::string qv_WStringToString(const std::u16string& text) {
    std::string out;
    qv_WStringToString(out, text);
    return out;
}

char* qv_WStringToBuffer(const std::u16string& text, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return buffer;
    uint32_t n = 0;
    // The bound is written n + 1 < size to keep one byte for the terminator: size 4 turns "abcdef"
    // into "abc".
    for (; n + 1 < size && n < text.size() && text[n]; ++n) buffer[n] = qv_Char_WideToNarrow(text[n]);
    buffer[n] = 0;
    return buffer;
}

char* qv_WideToBuffer(char* out, const char16_t* text) {
    size_t n = 0;
    if (text)
        for (; text[n]; ++n) out[n] = text[n] < 256 ? static_cast<char>(text[n]) : ' ';
    out[n] = 0;
    return out;
}
