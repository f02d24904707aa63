// qv_AssertDialog: what a failed engine assertion shows while the engine runs, and the crash listing.
//
// The dialog ("Qovelmire Assert") shows the source file in upper case, the line, the message and a
// listing of the call stack, and offers Ignore (150), Ignore Always (170) and Copy Info (180, also the
// Enter key); Escape or closing it quits (200). Copy Info puts "File : ...\r\nLine : ...\r\n\r\n<listing>"
// on the clipboard and quits too. Quitting runs the engine's shut-down when the assertion was made on
// the main thread, then ends the process with exit code 0.
//
// On this system nobody clicks the dialog: the template's policy answers for the user, chosen by
// QV_ASSERT_POLICY = ignore (the default) | ignore-always | copy | quit; the dialog's texts go to
// standard error as a message box's do.
//
// Listing: "Assert: <message>\r\n\r\nStack:", then "\r\n  Using <executable>\r\n\r\n" and one line per frame
// with a source line, "<address>: <function>() : <file>(<line>)\r\n", from the caller of the assertion
// outwards. An executable without line information gives "  Unavailable.\r\nCan't find program
// database\r\n   '<executable>'" instead of the frames.
//
// Threads: any thread may assert. One dialog runs at a time (the others wait); each runs on a thread of
// its own while the asserting thread waits for it.
#pragma once

#include <string>

inline constexpr int kQvAssertIgnore = 150;
inline constexpr int kQvAssertIgnoreAlways = 170;
inline constexpr int kQvAssertCopyInfo = 180;
inline constexpr int kQvAssertMessageField = 190;
inline constexpr int kQvAssertQuit = 200;

// The dialog for a failed assertion: false when the run goes on (Ignore, Ignore Always, or the site's
// ignore-always flag was already set); true when no dialog could be shown (before engine start-up the
// engine's fatal assertion is made instead). Does not return when the user quits.
bool qv_Assert_ShowDialog(const char* message, bool ignore_always, bool* ignore_always_flag, const char* file,
                          int line);
// Runs the dialog with a listing: true unless Ignore or Ignore Always was chosen. Sets *quit when the
// user quits (with or without copying) and *ignore_always_flag for Ignore Always.
bool qv_Assert_RunDialog(const std::string& listing, bool* ignore_always_flag, bool* quit, const char* file, int line);
// The assertion's listing of the calling thread's stack.
std::string qv_Assert_StackText(const char* message);
// Writes the crash listing of the calling thread's stack ("Crash: r\n\r\nStack:" and every frame) to the
// diagnostics log.
void qv_Crash_StackText();
// True when the file opens for reading.
bool qv_FileReadable(const char* name);

// What quitting does before the process ends: engine start-up installs its shut-down (which runs only
// on the main thread and only once).
using qvAssertQuitHook = void (*)();
void qv_Assert_SetQuitHook(qvAssertQuitHook hook);
// No quit hook.
void qv_Assert_ResetState();
