// The game rules' random numbers: the rules script's "random", drawn from the race's one random state (the
// state the rules re-seed at the start of every step from the base seed and the step's mechanics time, so
// that a replayed step, or a peer's, draws the same numbers).
//
// A draw: s = s * 214013 + 2531011 (modulo 2^32), r = (s >> 16) & 0x7FFF.
// "random"(n): 1 for n = 1 without a draw; otherwise lo = 1, hi = n (n > 0) or lo = n, hi = 1 (n <= 0), and
//              lo + (((hi - lo + 1) * r) >> 15);
// "random"(a, b): a for a = b without a draw; otherwise the same between the smaller and the larger;
// "random"(), or with more than two arguments: r / 32767 as a number from 0 to 1.
// Script numbers become integers by truncation that stays in the 32-bit range, and the span is worked out
// in 64 bits: the bounds of the widest range still give a value between them.
//
// Threads: the race update, under the rules' Lua state lock.
#pragma once

#include <cstdint>

#include "engine/scripting/stack/qv_LuaTypes.h"

// One draw: the state advanced and its 15-bit output.
std::uint32_t GameRules_RandomDraw(std::uint32_t& state);
// An integer from lo to hi inclusive (lo <= hi), from one draw.
std::int32_t GameRules_RandomBetween(std::uint32_t& state, std::int32_t lo, std::int32_t hi);
// The script's "random" on the state with the arguments on L's stack; pushes its one result. An argument
// that is no number raises " parameter mismatch or too few parameters [expected qvS32]".
int GameRules_LuaRandom(lua_State* L, std::uint32_t& state);
