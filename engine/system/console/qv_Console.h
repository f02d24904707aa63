// engine/system/console: the developer console's core. Any library registers named commands and
// variables here and prints here, so it sits in the lowest engine library; the console's display
// (the on-screen panel) and the mini consoles draw, so they live in engine/graphics/data/console.
//
//   qv_Console.h          the command registry and running commands (this file)
//   qv_ConsoleVars.h      console variables: bool, integer, float and string values behind names
//   qv_ConsolePrint.h     the print family and the console's text buffer
//   qv_ConsoleEditor.h    the input line: keys, history, completion, running lines, the pipe file
//   qv_ConsoleCommands.h  the built-in commands
//   qv_ConsoleResponse.h  canned replies to words that name no command
//   qv_ConsoleExpr.h      the calculator that evaluates lines naming no command
//   qv_ConsoleSalad.h     salads printed on the console and the "salad" command
//
// qv_Console: the registry of console commands and how a command runs.
//
// A command is a name (matched case-blind; the first registered entry of a name wins), a help text
// whose first line is its usage, flags and a handler that receives the argument text split into at
// most 16 arguments. Flags:
//   0x1 listed by "HELP"; 0x2 a debug command, hidden and refused until debug mode is on; 0x4 never
//   listed; 0x8 run on the console command thread instead of the caller's;
//   0x1000000 bool, 0x2000000 integer, 0x4000000 float, 0x8000000 string variable (qv_ConsoleVars.h);
//   any bit of 0xF0000000 locks a variable against the console's own set paths.
// The table holds 511 entries, filled while the engine and its subsystems start; entries are never
// removed. Names and help texts are copied.
//
// Threads: registration and lookup take the registry lock, so subsystems may register from any
// start-up thread. An entry handed out stays valid until qv_Console_Init clears the table. Commands run
// on the caller's thread, except flag 0x8 commands, which run in order on the console command thread
// (started by the first of them, stopped by qv_Console_Shutdown).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

inline constexpr int kQvConsoleMaxCommands = 511;
inline constexpr int kQvConsoleMaxArgs = 16;
inline constexpr std::size_t kQvConsoleLineChars = 1024;  // argument and print texts keep 1023

inline constexpr std::uint32_t kQvConsoleListed = 0x1;
inline constexpr std::uint32_t kQvConsoleDebugOnly = 0x2;
inline constexpr std::uint32_t kQvConsoleNeverListed = 0x4;
inline constexpr std::uint32_t kQvConsoleAsync = 0x8;
inline constexpr std::uint32_t kQvConsoleBoolVar = 0x1000000;
inline constexpr std::uint32_t kQvConsoleIntVar = 0x2000000;
inline constexpr std::uint32_t kQvConsoleFloatVar = 0x4000000;
inline constexpr std::uint32_t kQvConsoleStringVar = 0x8000000;
inline constexpr std::uint32_t kQvConsoleVariableKinds = 0xF000000;
inline constexpr std::uint32_t kQvConsoleLocked = 0xF0000000;

// Error codes.
inline constexpr int kQvConsoleErrorFull = 14;
inline constexpr int kQvConsoleErrorNotFound = 30;

using qvConsoleHandler = int (*)(int argc, char** argv);
using qvConsoleContextHandler = int (*)(int argc, char** argv, void* context);

// One registered command or variable.
struct qvConsoleCommand {
    std::string name;
    std::string help;
    std::uint32_t flags = 0;
    // The command; for a variable, its change notification, called as handler(0, nullptr).
    qvConsoleHandler handler = nullptr;
    // Used when there is no handler.
    qvConsoleContextHandler context_handler = nullptr;
    void* context = nullptr;
    // Set by qv_Console_SetCommandWord for its owner; the console never reads it.
    std::atomic<std::int32_t> spare_word{0};
    // Most arguments a line is split into (0, or above 16: 16).
    std::atomic<std::int32_t> max_args{0};
    // A bool (0 or 1), integer or float (its bits) variable's value.
    std::atomic<std::uint32_t> value{0};
    // A string variable's value (a pooled wide string of 128 characters).
    std::u16string* text = nullptr;

    bool IsVariable() const { return (flags & kQvConsoleVariableKinds) != 0; }
    bool IsLocked() const { return (flags & kQvConsoleLocked) != 0; }
};

// Appends a command: 0, or 14 when 511 are registered (nothing changes then). A string variable gets
// its wide string here; when there is none to be had "Out of memory" is printed and 0 still returned.
int qv_Console_AddCommand(const char* name, const char* help, std::uint32_t flags, qvConsoleHandler handler);
// Appends a listed command (flags 0x1) run by a handler that also receives the context.
int qv_Console_AddCommandWithContext(const char* name, const char* help, qvConsoleContextHandler handler,
                                     void* context);
// The first entry of the name (case-blind), or null.
qvConsoleCommand* qv_Console_FindCommand(const char* name);
// Stores a word in a command's spare word: 0, or 30 when the name is unknown or names a variable.
int qv_Console_SetCommandWord(const char* name, std::int32_t value);
// Sets the most arguments a command's line is split into: 0, or 30 when the name is unknown.
int qv_Console_SetMaxArgs(const char* name, std::int32_t max_args);
// The registered entries, in registration order (the count, then each by index).
int qv_Console_GetCommandCount();
qvConsoleCommand* qv_Console_GetCommand(int index);

// Splits text in place at commas, blanks and tabs (consecutive ones count as one) into at most max
// arguments (0, or above 16: 16): the first max - 1 are cut at delimiters, the rest of the text is the
// last one, delimiters included. argv has 16 slots. Returns the argument count.
int qv_Console_SplitArgs(char* text, int max, char** argv);
// Runs an entry now with the argument text (cut at 1023 characters): a variable shows or sets its
// value; a command returns its handler's result (0 without one).
int qv_Console_RunCommand(qvConsoleCommand* entry, const char* arguments);
// Runs the command of a name: false when the name is null, empty, unknown (and has no canned reply) or
// a debug command outside debug mode. A flag 0x8 command is queued for the command thread.
bool qv_Console_ExecuteCommand(const char* name, const char* arguments);
// True while a queued command has not finished running.
bool qv_Console_IsCommandPending();
// The same as 1 or 0.
inline int qv_Console_HasPendingCommand() { return qv_Console_IsCommandPending() ? 1 : 0; }

// Whether "HELP" lists an entry: flag 0x1, or 0x2 in debug mode; never flag 0x4.
bool qv_Console_IsListed(const qvConsoleCommand& entry);
// Whether "HELP <name>" describes an entry: never flag 0x4, flag 0x2 only in debug mode.
bool qv_Console_MayDescribe(const qvConsoleCommand& entry);

// Debug mode: off at start, switched on by "DEBUG".
void qv_Console_SetDebugMode(bool on);
bool qv_Console_IsDebugMode();

// Clears the console (registry, text, debug mode), then registers the engine's built-in commands.
void qv_Console_Init();
// Stops the command thread (a queued command not yet started is dropped), frees the text and the
// string variables' values.
void qv_Console_Shutdown();
// Shuts the console down and returns all of it to its state before start-up: an empty registry, no
// text, no print hook, the default colours, a closed editor, no responses, no expression variables,
// no hooks installed.
void qv_Console_ResetState();

// The field separator of the dynamics text files (";" at start).
void qv_SetTextFieldSeparator(char separator);
char qv_GetTextFieldSeparator();
