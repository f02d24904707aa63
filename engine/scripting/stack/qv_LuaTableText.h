// qv_LuaTableText: Lua tables as Lua constructor text, written so that it reads back as the same data,
// and read back so that it can never run code.
//
// Writing (saved tables, profiles): one entry per line, indented by two blanks per level, ", " after every
// entry but the last. The sequence 1..n is written positionally, in order; every other key is written as
// `name = ` when it is an identifier and as `[key] = ` otherwise (strings quoted and escaped); numbers keep
// all 17 significant digits (non-finite ones as 1/0, -1/0, 0/0); strings are escaped so that no text can
// end the literal; wide strings are written as WIDE_STRING_FROM_B32( "<base32 of the UTF-16LE units>" ).
// Entries that cannot be written as data (functions, threads, tables met again on the way down) are left
// out; a positional one becomes nil so the positions after it stay right. Other userdata are written as
// the quoted text of their "__tostring", else as their address.
//
// Reading: saved text may have come from anywhere (cloud storage, a mod). It is compiled as text only
// (a precompiled chunk is refused) and run in an environment of its own that holds nothing but
// WIDE_STRING_FROM_B32, with a bound on the instructions it may execute; what it assigns are the results.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "engine/scripting/stack/qv_LuaTypes.h"

// Whether the text (length bytes, no zero byte among them) is a Lua name: a letter or "_", then letters,
// digits or "_", and not one of Lua 5.1's reserved words.
bool qv_LuaIsIdentifier(const char* text, std::size_t length);
// Writes a quoted Lua string literal that reads back as exactly these bytes: '"' and '\' escaped, line
// ends and tabs as \n, \r, \t, other control bytes as \ddd.
void qv_LuaWriteQuoted(std::ostream& out, const char* text, std::size_t length);

// Writes the entries of the table on the top as constructor text at nesting level (the caller writes the
// braces around level 0); nothing for a non-table. The stack is unchanged.
void qv_LuaWriteTable(lua_State* L, std::ostream& out, int level);

// Appends the bytes escaped for a Lua string literal between the quote characters given: that quote,
// backslashes and control characters become escapes, so the text cannot end the literal; other bytes are
// unchanged.
void qv_LuaAppendEscaped(std::string& out, const char* text, std::size_t length, char quote);

// Appends a field name as written before " = " in a table constructor: the name itself when it is a Lua
// name, else ['<escaped text>'].
void qv_LuaAppendFieldName(std::string& out, const char* name, std::size_t length);

// Runs saved table text in an environment of its own; on success pushes that environment (the globals the
// text assigned) and returns 0. On failure pushes nothing, fills error and returns 20.
int qv_LuaReadTableText(lua_State* L, const char* text, std::size_t size, const char* chunk_name, std::string& error);
// The instructions saved text may execute before it is stopped.
inline constexpr int kQvLuaTableTextInstructionLimit = 50000000;
