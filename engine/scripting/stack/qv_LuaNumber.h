// qv_LuaNumber: how numbers, booleans and texts are read from Lua values and how engine integers
// become Lua numbers. Every typed read of the layer (stack takes, try-readers, table elements) goes
// through these, so one set of rules holds everywhere.
//
// Lua numbers are doubles. Integers are formed by truncation toward zero to a signed 32-bit value;
// the conversion of a NaN or of a value outside the 32-bit range is defined here as the x86 one is
// ("integer indefinite", INT32_MIN) rather than left to the compiler. Narrower targets keep the low bits
// of that value (300 read as an unsigned byte is 44); 64-bit targets receive it sign-extended. Engine
// integers of 32 bits and more are pushed through their low 32 bits read as signed (4294967295 arrives
// as -1): scripts compare such values with negative literals, so the funnel is kept for every width.
#pragma once

#include <cstdint>

#include "engine/scripting/stack/qv_LuaTypes.h"

// The x86 truncation of a double to a signed 32-bit integer: INT32_MIN for a NaN or out of range.
std::int32_t qv_LuaNumberToS32(double value);
// Truncation toward zero that stays in range: a value beyond the 32-bit range gives the nearest bound, a
// NaN gives 0. For script numbers that native arithmetic then works on (random bounds, times), where the
// x86 value would turn a huge positive number into the most negative one.
std::int32_t qv_LuaNumberToS32Saturated(double value);
// The double narrowed to a float; values beyond the float range become an infinity of their sign.
float qv_LuaNumberToFloatBeyondRange(double value);
inline float qv_LuaNumberToFloat(double value) {
    // Inline for the numbers within the float range (every number a script passes for a float, nearly),
    // which need no more than the conversion.
    constexpr double kFloatMax = 3.4028234663852886e38;
    if (value >= -kFloatMax && value <= kFloatMax) return static_cast<float>(value);
    return qv_LuaNumberToFloatBeyondRange(value);
}
// The Lua number of an engine integer: its low 32 bits read as signed.
inline double qv_LuaNumberFromBits32(std::uint64_t bits) {
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
}

// A number, or a string that converts to one (decimal, or hexadecimal after "0x", blanks around it
// allowed). False, out untouched, for anything else.
inline bool qv_LuaReadNumber(lua_State* L, int index, double* out) {
    // lua_tonumber gives 0 for anything that is no number and no numeric text, so only a zero needs the
    // second call that tells a real zero from a refusal: most reads cost one call into the library.
    const double value = lua_tonumber(L, index);
    if (value == 0.0 && !lua_isnumber(L, index)) return false;
    *out = value;
    return true;
}
// qv_LuaReadNumber truncated to a signed 32-bit integer.
bool qv_LuaReadS32(lua_State* L, int index, std::int32_t* out);
// A boolean gives its truth; a number or numeric string is true when its integer is not 0; any other
// string is true unless it reads "false" in any letter case. Nothing else can be read.
bool qv_LuaReadBool(lua_State* L, int index, bool* out);
// A string's characters, or a number's text (the slot is converted in place to "%.14g"); else null.
const char* qv_LuaReadText(lua_State* L, int index, std::size_t* length = nullptr);
// qv_LuaReadText for a value that is about to be removed from the stack: a number's text is also
// anchored in the registry (one slot per state, replaced by the next such read), so the pointer stays
// valid after the slot is gone. A string stays owned by whatever holds it.
const char* qv_LuaReadTextKept(lua_State* L, int index);
