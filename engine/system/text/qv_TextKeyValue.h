#pragma once
// Lookups in texts of key-and-value lines (simple settings texts).
//
// A line ends at a carriage return or a line feed; a run of two line-break characters in any order ends
// one line, so an empty line right after a break is skipped with it. The first token of a line
// (blanks and tabs separate tokens) is its key; the value is the rest of the line after the key with
// leading blanks (not tabs) removed; trailing blanks and tabs stay. Keys compare exactly, and only the
// first token of a line can be a key. Each lookup returns true when the key was found; a found key
// whose value does not parse still returns true, the output holding what the scan left.
#include <string>
#include <vector>

// Finds the key; when value is not null it receives the value.
bool qv_Text_GetValue(std::string* value, const std::string& key, const std::string& text);
bool qv_Text_HasKey(const std::string& text, const std::string& key);
// The value read with "%d" / "%u".
bool qv_Text_GetInt(const std::string& text, const std::string& key, int* out);
bool qv_Text_GetUnsigned(const std::string& text, const std::string& key, unsigned* out);
// Sets *out to 0 first, then reads the value with "%f".
bool qv_Text_GetFloat(const std::string& text, const std::string& key, float* out);
// Splits the value at blanks, tabs and commas (no empty pieces); with at least three pieces reads the
// first three with "%f" into out[0..2] and returns true, otherwise returns false.
bool qv_Text_GetVector3(const std::string& text, const std::string& key, float* out);
// Clears list; when the key is found, splits the value into pieces: blanks and tabs before a piece are
// skipped, a piece runs to the next blank, tab or comma and is kept also when empty, one delimiter is
// stepped over. An empty value gives one empty piece; "a , b" gives a, "", b.
bool qv_Text_GetValueList(const std::string& text, const std::string& key, std::vector<std::string>& list);
