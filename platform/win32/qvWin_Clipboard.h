// The clipboard of the headless layer: one text kept in this process. A program that puts text on it
// can read it back (and so can tests); nothing outside the process sees it.
//
// As on the desktop system, the clipboard is opened by one owner at a time; data set while it is open
// replaces what was there in that format (only plain text, format 1, is kept).
//
// Threads: every call may come from any thread (one lock).
#pragma once

#include <string>

inline constexpr unsigned QVWIN_CF_TEXT = 1;

// Opens the clipboard for the owner (null is an owner too); false while another owner holds it or
// while a test has made it unavailable.
bool qvWin_OpenClipboard(void* owner);
// Closes it; false when it was not open.
bool qvWin_CloseClipboard();
// Empties it (it must be open).
bool qvWin_EmptyClipboard();
// Stores text in a format (it must be open); false for other formats or when it is not open.
bool qvWin_SetClipboardData(unsigned format, const char* text);
// The plain text on the clipboard ("" when none).
std::string qvWin_GetClipboardText();

// Puts plain text on the clipboard in one step (open, empty, set, close); false when it cannot be
// opened.
bool qvWin_SetClipboardText(const char* text);

// Tests: makes every open fail while unavailable.
void qvWin_SetClipboardAvailable(bool available);
