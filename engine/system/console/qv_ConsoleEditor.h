// qv_ConsoleEditor: the console's input line. Key codes become an edited line; Enter (or ";") echoes
// it, keeps it in the history and runs it: as a command when its first word names one, else as an
// expression whose value is printed ("=3", "=0.500000"). The panel that shows the text and this line
// is drawn above the renderer; this is what a host calls to drive it.
//
// Keys: 9 Tab completes; 10, 13 and ";" run the line; 8 deletes before the cursor and 127 at it;
// 11 and 12 move to the start and the end, 29 and 28 one character left and right; any other
// printable character is inserted at the cursor (the line keeps at most 254 characters).
//
// Lines fed while another key is being handled (the lines of a command file run by "EXEC") are echoed
// and run but not kept in the history. Executed lines are also recorded in the pipe file while one is
// open ("PIPE"), except lines that mention PIPE.
//
// The open flag tells game input code to leave keys to the console; the game never opens the console
// by itself.
//
// Threads: the main thread drives the editor. Scrolling moves the display's first visible offset under
// the console lock, since other threads may print meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/system/diag/qv_Debug.h"

inline constexpr std::size_t kQvConsoleInputChars = 256;  // the line keeps 254 characters
inline constexpr int kQvConsoleHistoryLines = 31;
inline constexpr int kQvConsoleExecDepthLimit = 16;
// The commands one EXEC typed at the console may run, counting those of the files it runs in turn: a
// file that runs itself twice would otherwise run 2^16 times within the depth limit.
inline constexpr int kQvConsoleExecCommandLimit = 10000;

// Flags of qv_Console_Execf.
inline constexpr std::uint32_t kQvConsoleExecSilent = 0x4;

// Feeds one key code to the line editor.
void qv_Console_KeyInput(int key);
// Runs a line: true when a command ran or an expression was evaluated without error.
bool qv_Console_ExecuteLine(const char* text);
// Formats a line (at most 255 characters) and runs it: silently with kQvConsoleExecSilent, otherwise
// typed key by key with a line feed, so it is echoed, recorded and run like a typed line. With a print
// hook installed the hook receives the format instead and nothing runs.
void qv_Console_Execf(std::uint32_t flags, const char* format, ...) QV_PRINTF_FORMAT(2, 3);

// Prints an evaluation error: "Bad Syntax", "Unknown function", "Unknown variable/constant" or
// "Generic", as errors.
void qv_Console_PrintEvaluationError(int error);

// The input line and its cursor.
const char* qv_Console_GetInputLine();
int qv_Console_GetCursor();
void qv_Console_ClearInputLine();
// History slot 1 (newest) .. 31; "" past the lines kept.
const char* qv_Console_GetHistoryLine(int slot);
void qv_Console_HistoryPrevious();
void qv_Console_HistoryNext();
// Completes the word before the cursor with the names "HELP" lists; repeated Tabs cycle through them.
void qv_Console_Complete();
// Clears the input line, history, completion and key state (console start-up).
void qv_Console_ResetEditor();

// The open flag.
void qv_Console_SetOpen(bool open);
bool qv_Console_IsOpen();
// Closes the pipe file and clears the open flag.
void qv_Console_Close();

// Moves the display's first visible offset one line up or down in the text.
void qv_Console_ScrollUp();
void qv_Console_ScrollDown();

// The pipe file: the name is cut at its first ".", given ".CFG" and upper-cased. False when it cannot
// be created (piping stays off).
bool qv_Console_OpenPipe(const char* name);
void qv_Console_ClosePipe();
bool qv_Console_IsPiping();
// The name of the pipe file opened last ("" before the first).
const char* qv_Console_GetPipeName();
