/*
 * Maps letter case and compares text one byte or unit at a time, so lengths and positions never
 * change. Small helpers wrap the C library calls, and the string functions apply them in place, to
 * a copy, or while changing between narrow and wide. Comparison follows two separate paths:
 * qv_WString_Compare orders upper-cased copies, or the texts as they are in mode 1, while the
 * ICompare functions walk both texts in lower case without copying. The two can order the same
 * pair differently.
 */
#include "engine/system/text/qv_StringCase.h"

#include "engine/system/text/qv_StringConvert.h"

#include <cctype>
#include <cwctype>

namespace {

inline char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
inline char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
inline char16_t WUpper(char16_t c) { return static_cast<char16_t>(std::towupper(c)); }
inline char16_t WLower(char16_t c) { return static_cast<char16_t>(std::towlower(c)); }
// The byte mapping applied to a wide unit: defined for byte values only.
inline int ByteUpperOfUnit(char16_t c) { return c < 256 ? std::toupper(c) : c; }
// Units of 256 and above must not reach tolower, which takes only unsigned char values and EOF.
// They therefore compare exactly in ICompareUnits, even where towlower would know a lower-case
// form.
inline int ByteLowerOfUnit(char16_t c) { return c < 256 ? std::tolower(c) : c; }

// Unit-by-unit comparison after tolower over a's length plus its terminator; b's positions beyond its
// own length read as its terminator.
inline int ICompareUnits(const char16_t* a, size_t na, const char16_t* b, size_t nb) {
    // i runs to na inclusive so that a's terminator is compared too. "a" against "ab" gives 0 -
    // 'b' = -98 at i = 1, and "ab" against "a" gives 98.
    for (size_t i = 0; i <= na; ++i) {
        const int ca = i < na ? ByteLowerOfUnit(a[i]) : 0;
        const int cb = i < nb ? ByteLowerOfUnit(b[i]) : 0;
        if (ca != cb) return ca - cb;
        if (i >= nb) break;  // both at a terminator
    }
    return 0;
}

}  // namespace

void qv_String_ToUpper(std::string& text) {
    for (char& c : text) c = Upper(c);
}
void qv_String_ToLower(std::string& text) {
    for (char& c : text) c = Lower(c);
}

// Passing the same string as dst and src works: the resize changes nothing and each byte is read
// before it is overwritten.
void qv_String_CopyToUpper(std::string& dst, const std::string& src) {
    dst.resize(src.size());
    for (size_t i = 0; i < src.size(); ++i) dst[i] = Upper(src[i]);
}

void qv_String_CopyToLower(std::string& dst, const std::string& src) {
    dst.resize(src.size());
    for (size_t i = 0; i < src.size(); ++i) dst[i] = Lower(src[i]);
}

void qv_WString_ToUpper(std::u16string& text) {
    for (char16_t& c : text) c = WUpper(c);
}
void qv_WString_ToLower(std::u16string& text) {
    for (char16_t& c : text) c = WLower(c);
}
char16_t qv_WToUpper(char16_t c) { return WUpper(c); }

void qv_WString_CopyToUpper(std::u16string& dst, const std::u16string& src) {
    dst.resize(src.size());
    for (size_t i = 0; i < src.size(); ++i) dst[i] = WUpper(src[i]);
}

void qv_WString_CopyToLower(std::u16string& dst, const std::u16string& src) {
    dst.resize(src.size());
    for (size_t i = 0; i < src.size(); ++i) dst[i] = WLower(src[i]);
}

void qv_WString_SetUpperFromString(std::u16string& dst, const std::string& src) {
    dst.resize(src.size());
    for (size_t i = 0; i < src.size(); ++i) dst[i] = WUpper(static_cast<unsigned char>(src[i]));
}

void qv_WString_SetLowerFromString(std::u16string& dst, const std::string& src) {
    dst.resize(src.size());
    for (size_t i = 0; i < src.size(); ++i) dst[i] = WLower(static_cast<unsigned char>(src[i]));
}

// The cast to char drops the high byte of units that the mapping passed through, so 0x0141 is
// stored as 0x41, the letter "A".
void qv_String_SetUpperFromWString(std::string& dst, const std::u16string& src) {
    dst.resize(src.size());
    for (size_t i = 0; i < src.size(); ++i) dst[i] = static_cast<char>(ByteUpperOfUnit(src[i]));
}

void qv_String_SetLowerFromWString(std::string& dst, const std::u16string& src) {
    dst.resize(src.size());
    for (size_t i = 0; i < src.size(); ++i) dst[i] = static_cast<char>(ByteLowerOfUnit(src[i]));
}

// Digits, blanks and punctuation are not upper-case letters, so one of them is enough to make the
// result false.
bool qv_WString_IsAllUpper(const std::u16string& text) {
    for (char16_t c : text)
        if (!std::iswupper(c)) return false;
    return true;
}

bool qv_String_IsAllUpper(const std::string& text) {
    for (char c : text)
        if (!std::isupper(static_cast<unsigned char>(c))) return false;
    return true;
}

// Both copies are built in full on each call unless mode is 1. Upper-casing also decides the
// order: '_' (0x5F) sorts after "a" here, as that becomes 0x41, but before it in
// qv_WString_ICompare, where "a" stays 0x61.
int qv_WString_Compare(const std::u16string& a, const std::u16string& b, int mode) {
    if (mode == 1) return a.compare(b);
    std::u16string ua, ub;
    qv_WString_CopyToUpper(ua, a);
    qv_WString_CopyToUpper(ub, b);
    return ua.compare(ub);
}

int qv_WString_Compare(const std::u16string& a, const char* b, int mode) {
    return qv_WString_Compare(a, qv_CStrToWString(b), mode);
}

bool qv_WString_Equals(const std::u16string& a, const std::u16string& b, int mode) {
    return qv_WString_Compare(a, b, mode) == 0;
}

bool qv_WString_Equals(const std::u16string& a, const char* b, int mode) { return qv_WString_Compare(a, b, mode) == 0; }

int qv_WString_ICompare(const std::u16string& a, const std::u16string& b) {
    return ICompareUnits(a.data(), a.size(), b.data(), b.size());
}

int qv_WString_ICompareCStr(const std::u16string& a, const char16_t* text) {
    // Null text is treated as empty, so it equals an empty a and sorts below a text that starts
    // with a nonzero unit.
    const size_t n = text ? std::char_traits<char16_t>::length(text) : 0;
    return ICompareUnits(a.data(), a.size(), text ? text : u"", n);
}

// For 'a' and 'b' this returns 1, the opposite of the strcmp convention, so it can't stand in for
// the other comparisons here.
int qv_CharCompare(char x, char y, bool exact) {
    if (!exact) {
        x = Upper(x);
        y = Upper(y);
    }
    if (x == y) return 0;
    return x < y ? 1 : -1;
}

bool qv_WString_ToBool(const std::u16string& text) { return qv_WString_ICompare(text, u"true") == 0 || text == u"1"; }
