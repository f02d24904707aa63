// How the rules' native functions and player methods take their arguments from the Lua stack: optional
// arguments (absent, or nil in their place), integers, texts and numbers from 1.
//
// Every take removes what it read. A missing or mistyped required argument raises the stack's parameter
// error (" parameter mismatch or too few parameters [expected qvS32]", "[expected qvText&]", ...).
//
// Threads: under the rules' Lua context lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scripting/stack/qv_IStack.h"

// The state under the stack (the rules' stacks are Lua stacks).
lua_State* RulesArg_State(IStack& stack);
// Whether an optional argument is there; a nil in its place counts as none and is removed.
bool RulesArg_Has(IStack& stack);
std::int32_t RulesArg_S32(IStack& stack);
std::int32_t RulesArg_OptionalS32(IStack& stack, std::int32_t fallback);
bool RulesArg_OptionalBool(IStack& stack, bool fallback);
float RulesArg_OptionalScalar(IStack& stack, float fallback);
std::string RulesArg_Text(IStack& stack);
// A number truncated to 32 bits with the nearest bound for what does not fit (a NaN is 0), so that an
// extreme script number cannot wrap round in the arithmetic that follows; raises the qvS32 mismatch.
std::int32_t RulesArg_SaturatedS32(IStack& stack);
// A "game_rules_player" argument's id, removed; kGameRulesNoPlayer for anything else or no argument.
std::int32_t RulesArg_PlayerId(IStack& stack);
// A number counted from 1 as an index from 0 (the lowest number stays the lowest index).
std::int32_t RulesArg_IndexFromNumber(std::int32_t number);
