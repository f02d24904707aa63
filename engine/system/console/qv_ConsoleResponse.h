// qv_ConsoleResponse: canned replies to a word that names no command.
//
// Three groups, each with up to 32 keywords (15 characters kept) and up to 32 reply templates (63
// characters kept). A typed word matching a keyword of a group (case-blind; groups searched in order)
// is answered with one of that group's templates chosen at random, in which "$" stands for the typed
// word and "*" for a random live keyword of the same group. Nothing registers replies in the game, so
// unknown words stay unhandled unless a tool adds some.
//
// Threads: replies are added and looked up under one lock.
#pragma once

inline constexpr int kQvConsoleResponseGroups = 3;
inline constexpr int kQvConsoleResponseEntries = 32;

// Adds a keyword to a group; live keywords may stand in for "*". False when the group is unknown or
// full, or the keyword is null.
bool qv_Console_AddResponseKeyword(int group, const char* keyword, bool live);
// Adds a reply template to a group; false as above.
bool qv_Console_AddResponse(int group, const char* response);
// Prints the reply to a word (followed by a line feed) and returns true, or false when no keyword of
// any group matches or the matching group has no template.
bool qv_Console_Respond(const char* word);
// Forgets every keyword and template.
void qv_Console_ClearResponses();
// No keyword or template, and the picking generator back at its seed.
void qv_Console_ResetResponseState();
