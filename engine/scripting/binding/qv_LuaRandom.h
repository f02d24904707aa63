// The script function "random", drawn from a given generator (the game registers it over the script
// generator, qv_ScriptRandom_Get):
//   random(n)     an integer from min(1, n) to max(1, n); random(1) is 1 without a step;
//   random(a, b)  an integer between a and b inclusive, in either order; a when they are equal, no step;
//   random()      (or any other number of arguments) a number in [0, 1].
// It always returns one result. Integers draw as QV::Random::GetInt does (64-bit product, then >> 15).
#pragma once

#include "engine/scripting/stack/qv_LuaTypes.h"

class IStack;
namespace QV {
class Random;
}

int qv_Random_LuaRandom(QV::Random* generator, IStack& stack);
// A lua_CFunction over the script generator, behind the native-exception barrier.
int qv_Random_LuaRandomFunction(lua_State* L);
