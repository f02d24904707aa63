#pragma once
// Counting characters of UTF-16 text and stepping through a std::u16string with a cursor (a pointer
// into its units).
//
// The counting functions treat any unit from 0xD800 to 0xDFFF as the start of a two-unit character;
// the cursor functions work on single units.
#include <cstdint>
#include <string>

// The number of characters in the first `units` code units (at most the string's length); a pair
// that straddles the limit counts as one character and ends the count.
uint32_t qv_WString_CountChars(const std::u16string& text, uint32_t units);
// The code-unit offset at which character number `chars` starts (at most the string's length).
uint32_t qv_WString_CharOffset(const std::u16string& text, uint32_t chars);

// The unit at the cursor, advancing it; 0 at the end (the cursor stays).
char16_t qv_WString_NextChar(const std::u16string& text, const char16_t*& cursor);
// The unit at cursor + offset; 0 when the cursor is at the end or cursor + offset is outside the text.
char16_t qv_WString_CharAt(const std::u16string& text, const char16_t* cursor, int offset);
// The unit at index, 0 at or beyond the end.
char16_t qv_WString_GetAt(const std::u16string& text, uint32_t index);
// Compares the narrow C text, each byte widened, with the units from the cursor on, advancing the
// cursor past each matching unit; true when every byte matched. The end of the string reads as 0.
bool qv_WString_MatchCStr(const std::u16string& text, const char* match, const char16_t*& cursor);
// True when pattern occurs at the cursor.
bool qv_WString_MatchAt(const std::u16string& text, const std::u16string& pattern, const char16_t* cursor);
// Moves the cursor by delta unless that would leave the string (its end position is allowed).
void qv_WString_MoveCursor(const std::u16string& text, const char16_t*& cursor, int delta);

const char16_t* qv_WString_IndexToCursor(const std::u16string& text, uint32_t index);
uint32_t qv_WString_CursorToIndex(const std::u16string& text, const char16_t* cursor);
