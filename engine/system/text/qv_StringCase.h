#pragma once
// Case mapping and case-insensitive comparison of narrow (std::string) and wide (std::u16string) text.
//
// Each function maps one byte or one 16-bit unit at a time with the C library (toupper/tolower for
// bytes, towupper/towlower for wide units), under the process locale. The byte functions of the C
// library are only defined for byte values, so where a wide unit goes through them (the functions
// that say toupper/tolower of a wide unit) units of 256 and above pass unchanged.
#include <string>

void qv_String_ToUpper(std::string& text);
void qv_String_ToLower(std::string& text);
// dst becomes src with each byte mapped.
void qv_String_CopyToUpper(std::string& dst, const std::string& src);
void qv_String_CopyToLower(std::string& dst, const std::string& src);

void qv_WString_ToUpper(std::u16string& text);
void qv_WString_ToLower(std::u16string& text);
// towupper of one unit.
char16_t qv_WToUpper(char16_t c);
void qv_WString_CopyToUpper(std::u16string& dst, const std::u16string& src);
void qv_WString_CopyToLower(std::u16string& dst, const std::u16string& src);
// dst (wide) from bytes: each widened, then mapped with towupper/towlower.
void qv_WString_SetUpperFromString(std::u16string& dst, const std::string& src);
void qv_WString_SetLowerFromString(std::u16string& dst, const std::string& src);
// dst (bytes) from wide units: each mapped with toupper/tolower and stored as its low byte.
void qv_String_SetUpperFromWString(std::string& dst, const std::u16string& src);
void qv_String_SetLowerFromWString(std::string& dst, const std::u16string& src);

// True when every character is an upper-case letter (isupper; wide units through iswupper); true for
// an empty string.
bool qv_WString_IsAllUpper(const std::u16string& text);
bool qv_String_IsAllUpper(const std::string& text);

// Mode 1 compares exactly; any other mode compares upper-cased copies. Negative, zero or positive.
int qv_WString_Compare(const std::u16string& a, const std::u16string& b, int mode);
// The same with b a narrow C text, widened first (null as empty).
int qv_WString_Compare(const std::u16string& a, const char* b, int mode);
bool qv_WString_Equals(const std::u16string& a, const std::u16string& b, int mode);
bool qv_WString_Equals(const std::u16string& a, const char* b, int mode);

// Unit by unit after tolower, the terminators taking part; returns (a's unit) - (b's unit) at the
// first difference, else 0.
int qv_WString_ICompare(const std::u16string& a, const std::u16string& b);
int qv_WString_ICompareCStr(const std::u16string& a, const char16_t* text);

// 0 when equal, 1 when x is below y, -1 otherwise (note the reversed sign); with exact false both
// go through toupper first.
int qv_CharCompare(char x, char y, bool exact);

// True for "true" and "1" in any letter case; every other text is false.
bool qv_WString_ToBool(const std::u16string& text);
