#pragma once
// Searching, replacing, trimming and splitting of std::string (bytes) and std::u16string (wide text).
// Positions are code-unit indices; -1 means not found. Every function works on the strings it is
// given and keeps no state.
#include <string>
#include <vector>

// ---- Searching ---------------------------------------------------------------------------------------

// First position of pattern in text, comparing upper-cased copies of both.
int qv_WString_IFind(const std::u16string& text, const std::u16string& pattern);
// Position of occurrence number count (from 1); mode 1 compares exactly, any other mode as
// qv_WString_IFind. Each search after a hit starts one unit further, so overlapping occurrences count.
// -1 when count is 0 or below or there are fewer occurrences.
int qv_WString_FindNth(const std::u16string& text, const std::u16string& pattern, int count, int mode);
int qv_WString_FindNthCStr(const std::u16string& text, const char* pattern, int count, int mode);
int qv_WString_FindNthChar(const std::u16string& text, char16_t c, int count);
// Position of an XML declaration ("<?xml" in any case), or -1; 0 marks a text that starts with one.
int qv_WString_FindXMLHeader(const std::u16string& text);
// True when text ends with suffix; false for a null suffix.
bool qv_String_EndsWith(const std::string& text, const char* suffix);

// ---- Replacing ---------------------------------------------------------------------------------------
// The replacement is inserted where the pattern was, and the next search starts at the start of the
// inserted replacement (so text that the replacement completes is replaced in turn). A replacement that
// contains its own pattern would be found again for ever: the search then resumes after it. A null
// C text or an empty pattern makes the function do nothing.

// Up to count occurrences (count 0 or below: none).
void qv_WString_Replace(std::u16string& text, const char16_t* pattern, const std::u16string& replacement, int count);
void qv_WString_ReplaceCStr(std::u16string& text, const char16_t* pattern, const char16_t* replacement, int count);
// The first occurrence of a narrow pattern (widened).
void qv_WString_ReplaceFirst(std::u16string& text, const char* pattern, const std::u16string& replacement);
// Every "{}".
void qv_WString_ReplaceBraces(std::u16string& text, const std::u16string& replacement);
// Every occurrence.
void qv_String_ReplaceAll(std::string& text, const char* pattern, const std::string& replacement);
void qv_String_ReplaceAllCStr(std::string& text, const char* pattern, const char* replacement);
// Every byte equal to from becomes to.
void qv_String_ReplaceChar(std::string& text, char from, char to);

// ---- Editing -----------------------------------------------------------------------------------------

// Removes units first to end - 1 (first below 0 counts as 0; both limited to the text).
void qv_WString_EraseRange(std::u16string& text, int first, int end);
// Removes the visible characters first to end - 1 of a marked-up text. "@(" starts a markup group
// that runs to the next ")" and is not visible (when there is such a ")"); "@@(" is a visible "@"
// (two units) followed by a visible "(". Markup directly before visible character first goes with
// the range; markup directly before visible character end stays.
void qv_WString_EraseVisible(std::u16string& text, int first, int end);
// Inserts other at pos (limited to the text's length).
void qv_WString_Insert(std::u16string& text, int pos, const std::u16string& other);
void qv_WString_Assign(std::u16string& text, const std::u16string& other);
// Empties text and releases its buffer.
void qv_WString_Release(std::u16string& text);
// Remove blanks (0x20 only) from both ends.
void qv_WString_TrimSpaces(std::u16string& text);
void qv_String_TrimSpaces(std::string& text);
// Removes white space from both ends: 0x09-0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x180E, 0x2000-0x200A,
// 0x200E, 0x200F, 0x2028, 0x2029, 0x202F, 0x205F and 0x3000.
void qv_WString_TrimWhitespace(std::u16string& text);
// Clears pieces, then appends each maximal run of characters not in delimiters (no empty pieces).
void qv_String_Split(const std::string& text, const char* delimiters, std::vector<std::string>& pieces);
