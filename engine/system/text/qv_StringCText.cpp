/*
 * Copies, searches, converts and edits zero-terminated narrow and wide texts. The duplicating
 * functions take their block from AllocText, which makes it a child of the parent or a plain
 * block, and they pass a failed allocation on as null. Narrow case handling goes byte by byte
 * through toupper, wide case handling unit by unit through towupper. The in-place functions return
 * the pointer they were given, so calls can be nested.
 */
#include "engine/system/text/qv_StringCText.h"

#include "engine/system/memory/qv_Memory.h"

#include <cctype>
#include <cstring>
#include <cwctype>
#include <string>

namespace {

// Engine memory for size bytes, a child of parent when one is given.
void* AllocText(size_t size, void* parent) {
    // Tag 11 marks string copies among a parent's children.
    return parent ? qv_Mem_Alloc(size, QV_MEM_CATEGORY | QV_MEM_PARENT, 11, parent) : qv_Mem_Alloc(size, 0);
}

// toupper is undefined for negative values other than EOF, and a byte of 0x80 or above is negative
// where char is signed, hence the cast.
inline int UpperByte(char c) { return std::toupper(static_cast<unsigned char>(c)); }

}  // namespace

char* qv_StrDup(const char* text, void* parent) {
    if (!text) return nullptr;
    // The terminator is counted here, so the memcpy below carries it over with the text.
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(AllocText(n, parent));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

char* qv_StrDupUpper(const char* text) {
    char* copy = qv_StrDup(text);
    if (copy)
        for (char* p = copy; *p; ++p) *p = static_cast<char>(UpperByte(*p));
    return copy;
}

const char* qv_StrStrNoCase(const char* text, const char* pattern) {
    if (!text || !pattern || !*text || !*pattern) return nullptr;
    const size_t n = std::strlen(text), m = std::strlen(pattern);
    if (m > n) return nullptr;
    // Text "Level.PAK" (n = 9) with pattern ".pak" (m = 4) tries i from 0 to 5 and matches at 5,
    // the last start where the pattern still fits.
    for (size_t i = 0; i + m <= n; ++i) {
        size_t k = 0;
        while (k < m && UpperByte(text[i + k]) == UpperByte(pattern[k])) ++k;
        if (k == m) return text + i;
    }
    return nullptr;
}

// With to as 0 the loop still runs to the old terminator, because p moves on before the next test:
// "a,b" with ',' to 0 becomes the two texts "a" and "b".
char* qv_StrReplaceChar(char* text, char from, char to) {
    if (text)
        for (char* p = text; *p; ++p)
            if (*p == from) *p = to;
    return text;
}

bool qv_StrToS32Saturated(const char* text, int32_t* out) {
    if (!text) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    // Past the bound the value stays there: at most one more digit's worth, so 64 bits never overflow.
    const int64_t bound = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    // Digits add up as a positive number and the sign comes last. "-2147483648" may reach
    // 2147483648 and negates to INT32_MIN, while "2147483648" is held at 2147483647.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > bound) value = bound;
    }
    if (out) *out = static_cast<int32_t>(negative ? -value : value);
    return true;
}

char16_t* qv_WStrDup(const char16_t* text, void* parent) {
    if (!text) return nullptr;
    // The size is in bytes: a text of two units needs (2 + 1) * 2 = 6.
    const size_t n = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(AllocText(n, parent));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

char* qv_WStrDupToNarrow(const char16_t* text, void* parent) {
    if (!text) return nullptr;
    const size_t n = std::char_traits<char16_t>::length(text);
    char* copy = static_cast<char*>(AllocText(n + 1, parent));
    if (!copy) return nullptr;
    for (size_t i = 0; i < n; ++i) copy[i] = text[i] < 256 ? static_cast<char>(text[i]) : ' ';
    copy[n] = 0;
    return copy;
}

char* qv_StrUpper(char* text) {
    if (text)
        for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

char16_t* qv_WStrUpper(char16_t* text) {
    if (text)
        for (char16_t* p = text; *p; ++p) *p = static_cast<char16_t>(std::towupper(*p));
    return text;
}

uint32_t qv_WStrLen(const char16_t* text) {
    return text ? static_cast<uint32_t>(std::char_traits<char16_t>::length(text)) : 0;
}

uint32_t qv_WStrLen256(const char16_t* text) {
    uint32_t n = 0;
    // The count is tested before the unit is read, so an array of 256 units needs no terminator.
    if (text)
        while (n < 256 && text[n]) ++n;
    return n;
}

const char16_t* qv_WStrStr(const char16_t* text, const char16_t* pattern) {
    if (!text || !pattern) return nullptr;
    const size_t m = std::char_traits<char16_t>::length(pattern);
    for (const char16_t* p = text;; ++p) {
        // A mismatch at the text's terminator stops the comparison, so nothing past it is read.
        size_t k = 0;
        while (k < m && p[k] == pattern[k]) ++k;
        // Testing for a match before the terminator lets an empty pattern match even an empty
        // text.
        if (k == m) return p;
        if (!*p) return nullptr;
    }
}

const char16_t* qv_WStrChr(const char16_t* text, char16_t c) {
    if (!text) return nullptr;
    for (const char16_t* p = text;; ++p) {
        // Comparing before the end test is what makes a search for 0 return the terminator's
        // position.
        if (*p == c) return p;
        if (!*p) return nullptr;
    }
}

char16_t* qv_WStrNCpy(char16_t* dst, const char16_t* src, size_t count) {
    size_t i = 0;
    if (src)
        for (; i < count && src[i]; ++i) dst[i] = src[i];
    // A null src leaves i at 0, so all of dst is zeroed. "abc" with count 5 gives a, b, c, 0, 0.
    for (; i < count; ++i) dst[i] = 0;
    return dst;
}
