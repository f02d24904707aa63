// Whole-text matches against a POSIX extended regular expression (the C library's), for tests that check
// the shape of generated text: time stamps, log lines. The C library's matcher keeps test sources free of
// <regex>, whose templates cost seconds in every file that includes it.
//
// Pattern syntax is POSIX ERE: classes are written out ("[0-9]", not "\d"), and a control character is
// the character itself ("\t" in a normal string literal), not an escape inside the pattern.
#pragma once

#include <string>
#include <vector>

namespace qv_test {

// True when the pattern matches the whole text. groups, when given, receives the text of each
// parenthesised group (empty for a group that took no part). A pattern that does not compile fails the
// calling test and answers false.
bool MatchesPattern(const std::string& text, const std::string& pattern, std::vector<std::string>* groups = nullptr);

// The literal text with every character that ERE gives a meaning escaped, so that it matches itself.
std::string EscapePattern(const std::string& literal);

}  // namespace qv_test
