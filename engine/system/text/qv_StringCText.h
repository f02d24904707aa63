#pragma once
// Helpers for zero-terminated C texts, narrow and wide (char16_t): duplication into engine memory,
// case-insensitive search, in-place case and character changes, and the wide C library functions the
// engine needs under its own names (char16_t has no C library of its own).
#include <cstddef>
#include <cstdint>

// A copy of text in engine memory: with a parent, a child block of the parent (freed with it);
// without, an ordinary engine block (free it with qv_Mem_Free). Null text gives null.
char* qv_StrDup(const char* text, void* parent = nullptr);
// qv_StrDup without parent, then every byte through toupper.
char* qv_StrDupUpper(const char* text);
// First position in text where pattern matches byte by byte after toupper; null when either is null
// or empty, the pattern is longer, or nothing matches.
const char* qv_StrStrNoCase(const char* text, const char* pattern);
// Every byte equal to from becomes to, in place; returns text.
char* qv_StrReplaceChar(char* text, char from, char to);
// Upper-cases the text in place, byte by byte through toupper; returns it (null stays null).
char* qv_StrUpper(char* text);
// A decimal integer at the start of text, read as "%d" reads it (blanks skipped, an optional sign, the
// digits up to the first other byte), except that a value beyond the 32-bit range gives the nearest
// bound instead of what the C library leaves undefined. False, and out unchanged, when no digit
// follows (or text is null).
bool qv_StrToS32Saturated(const char* text, int32_t* out);

// Wide copies in engine memory (parent as qv_StrDup); null text gives null.
char16_t* qv_WStrDup(const char16_t* text, void* parent = nullptr);
// One byte per unit: units below 256 keep their byte, others become a blank.
char* qv_WStrDupToNarrow(const char16_t* text, void* parent = nullptr);
// Upper-cases the text in place (towupper per unit); returns it.
char16_t* qv_WStrUpper(char16_t* text);

// Length of a wide C text, 0 for null.
uint32_t qv_WStrLen(const char16_t* text);
// The same, at most 256.
uint32_t qv_WStrLen256(const char16_t* text);
// First occurrence of pattern in text, or null (an empty pattern gives text).
const char16_t* qv_WStrStr(const char16_t* text, const char16_t* pattern);
// First occurrence of c in text (the terminator included), or null.
const char16_t* qv_WStrChr(const char16_t* text, char16_t c);
// Copies at most count units of src, padding with zeros up to count; like the C library's bounded
// copy, dst is not terminated when src has count units or more. Returns dst.
char16_t* qv_WStrNCpy(char16_t* dst, const char16_t* src, size_t count);
