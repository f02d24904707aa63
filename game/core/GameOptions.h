// GameOptions: the one table of the game's command-line options and of the environment variables the
// program reads. `wrakkmonger --help` prints it, docs/options.md shows the same rows (a test compares the
// two), the option store asserts that every option the game looks up is listed here, and the process
// entry names an option it does not know in a warning.
//
// A row's usage is its form as a player types it ("-bench LEVEL:RACE", "QV_FIXED_FRAME_MS=N"); its names
// are read from the usage (every "-name" of an option row, every upper-case NAME of an environment row).
// The texts are the documentation's: they may carry `code` marks and [links](file.md), which the help
// prints plain. Read-only data; any thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct GameOptionRow {
    const char* usage;
    const char* what;
};

// The command-line options, in the documentation's order.
const GameOptionRow* GameOptions_CommandLine(std::size_t* count);
// The environment variables the program reads, in the documentation's order.
const GameOptionRow* GameOptions_Environment(std::size_t* count);

// The names a row's usage gives: "dumplogs" of "-dumplogs [FOLDER]" (options are named without their
// minus sign), "QV_GALAXY_USER" and the others of an environment row that lists several.
std::vector<std::string> GameOptions_NamesOf(const GameOptionRow& row, bool option);
// Whether the table lists the option (named without its minus sign, exactly as typed: names are
// case-sensitive) or the environment variable.
bool GameOptions_IsOption(const char* name);
bool GameOptions_IsEnvironmentVariable(const char* name);

// A documentation text as plain text: `code` marks dropped, [text](link) shown as its text, "\|" as "|".
std::string GameOptions_PlainText(const char* markdown);

// Whether the command line asks for the help (-h, -help or --help), and the help itself: what the game
// is, where it starts, then every option and every environment variable, one row to a line.
bool GameOptions_WantsHelp(int argc, const char* const* argv);
void GameOptions_PrintHelp(std::FILE* out);
// The options of the command line the table does not list, in their order (named without the minus sign).
std::vector<std::string> GameOptions_UnknownOptions(const char* commandLine);
