#pragma once
// The engine's wildcard patterns, used to select file and content names.
//
// A pattern is a byte text of alternatives separated by ";". An alternative starting with "~" sets
// the pattern's negation flag, which (once an alternative that carries it has been tried) inverts
// the final answer: "~*.tmp" matches every name but .tmp ones; "*.txt;~*.doc" matches a.txt and a.bin
// (the second alternative is tried and fails, and the answer is inverted) but not a.doc.
//
//   *            any run of characters, also none (a run of "*" counts as one)
//   ?            any one character
//   [abc] [a-z]  one character among the members (ranges compare signed bytes); "[~...]" none of them
//   /x           x itself, for x one of  * - / ; ? [ ] ~
//   /n /r /t     line feed, carriage return, tab
//   /w /d /a     white space (/n /r /t or blank), a digit, a letter
//   /other       never matches
//   /3 /?        before a class or escape: exactly 3 of it, or as many as there are (also none)
//   other        itself
// Escapes work inside classes too; a class ends at the first "]" not preceded by "/" (or at the end).
//
// "*" backtracks fully: when what follows it fails, it takes one more character and tries again, so
// "*aab" matches "aaab" (a "*" that resumed its search at the character that failed would skip
// the start of a match and reject names the pattern describes). While the process-wide case-insensitive switch is on, characters compare
// after toupper (escape letters keep their meaning), with no limit on the lengths.
#include <cstdint>

// True when text matches pattern; false when either is null. An empty pattern matches only "".
bool qv_WildcardMatch(const char* pattern, const char* text);
// The older matcher without backtracking: after a "*" it takes the first character that matches the
// next element; when a plain character fails after a plain character has matched (with no failure
// handled since) and the text goes on, matching restarts from the start of the whole pattern at the
// failing character; any other failure fails the alternative. Patterns are cut to 255 characters.
bool qv_WildcardMatchSimple(const char* pattern, const char* text);

// True when text contains "*", "?" or "[".
bool qv_Wildcard_HasWildcards(const char* text);
// The length in pattern characters of the element at `element` when it matches c (1 for a plain
// character or "?", 2 for an escape, the whole bracket for a class), else 0. Exact case.
// The archive searches call this the character-class matcher (qv_Wildcard_MatchClass).
int qv_Wildcard_MatchElement(const char* element, char c);
// The character an escape letter stands for: itself for * - / ; ? [ ] ~, line feed for n, carriage
// return for r, tab for t, 0 for anything else.
char qv_Wildcard_Unescape(char c);

// Turns the case-insensitive switch on (nothing turns it off); true when it was off.
// The switch the archive searches read as qv_Wildcard_IgnoreCase.
bool qv_Wildcard_SetCaseInsensitive();
// True while the switch is off.
bool qv_Wildcard_IsCaseSensitive();
// The switch off again (a new start-up sets it anew).
void qv_Wildcard_ResetState();
