#pragma once
// The word reader that the key-value lookups and other small text parsers step with.
#include <cstddef>
#include <string>

// Skips blanks and tabs from cursor, then takes the characters up to the next blank, tab, line feed,
// carriage return or the end, leaving cursor after them. Answers false when that word is empty (word
// is then left as it was); otherwise stores it in word.
bool qv_Text_NextWord(const std::string& text, size_t& cursor, std::string& word);
