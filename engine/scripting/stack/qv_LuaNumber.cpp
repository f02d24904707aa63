/*
 * Turns Lua values into C++ integers, floats, booleans and texts. The three conversions at the top
 * work on a plain double and touch no Lua state. The readers below them fetch a stack value and,
 * where an integer is needed, pass it through qv_LuaNumberToS32. A reader that returns false
 * leaves its output unwritten.
 */
#include "engine/scripting/stack/qv_LuaNumber.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {
// The registry key (a light userdata of this address) of the last number text that had to outlive its
// stack slot.
char g_qvLuaKeptTextKey;
}  // namespace

std::int32_t qv_LuaNumberToS32(double value) {
    // cvttsd2si: anything that does not truncate into the range gives 0x80000000.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    // The cast drops the fraction, so 2147483647.9 still gives 2147483647 and -2147483648.9 gives
    // -2147483648; that is why the limits above lie one beyond the integer bounds and are
    // exclusive.
    return static_cast<std::int32_t>(value);
}

std::int32_t qv_LuaNumberToS32Saturated(double value) {
    // Only a NaN differs from itself. It would pass both bounds below and reach a cast that C++
    // leaves undefined.
    if (value != value) return 0;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

float qv_LuaNumberToFloatBeyondRange(double value) {
    if (value > static_cast<double>(FLT_MAX)) {
        // Above the largest float but rounding down to it stays finite, as the hardware rounds.
        return value >= 3.4028235677973366e38 ? HUGE_VALF : FLT_MAX;
    }
    if (value < -static_cast<double>(FLT_MAX)) return value <= -3.4028235677973366e38 ? -HUGE_VALF : -FLT_MAX;
    // A NaN fails both comparisons above and stays a NaN here.
    return static_cast<float>(value);
}

bool qv_LuaReadS32(lua_State* L, int index, std::int32_t* out) {
    double value = 0.0;
    if (!qv_LuaReadNumber(L, index, &value)) return false;
    *out = qv_LuaNumberToS32(value);
    return true;
}

bool qv_LuaReadBool(lua_State* L, int index, bool* out) {
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
        *out = lua_toboolean(L, index) != 0;
        return true;
    case LUA_TNUMBER:
        *out = qv_LuaNumberToS32(lua_tonumber(L, index)) != 0;
        return true;
    case LUA_TSTRING: {
        double number = 0.0;
        // "0" and "0.5" both truncate to 0 and read as false, while "abc" is no number and reads
        // as true.
        if (qv_LuaReadNumber(L, index, &number)) {
            *out = qv_LuaNumberToS32(number) != 0;
        } else {
            *out = strcasecmp(lua_tostring(L, index), "false") != 0;
        }
        return true;
    }
    default:
        return false;
    }
}

const char* qv_LuaReadText(lua_State* L, int index, std::size_t* length) {
    const int kind = lua_type(L, index);
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER) return nullptr;
    return lua_tolstring(L, index, length);
}

const char* qv_LuaReadTextKept(lua_State* L, int index) {
    const int kind = lua_type(L, index);
    if (kind == LUA_TSTRING) return lua_tostring(L, index);
    if (kind != LUA_TNUMBER) return nullptr;
    // The pushes below move the top, so a relative index is fixed first: with three values, -1
    // becomes 3.
    const int at = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    const char* text = lua_tostring(L, at);
    lua_pushlightuserdata(L, &g_qvLuaKeptTextKey);
    lua_pushvalue(L, at);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return text;
}
