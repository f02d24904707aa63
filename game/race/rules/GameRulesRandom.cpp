// The game rules' random numbers (GameRulesRandom.h).
#include "game/race/rules/GameRulesRandom.h"

#include <lua.hpp>

#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"

namespace {

constexpr std::uint32_t kQvRandomMultiplier = 214013u;
constexpr std::uint32_t kQvRandomIncrement = 2531011u;
constexpr std::uint32_t kQvRandomMask = 0x7FFFu;
// The divisor equals the mask, the largest draw, so the scaled number can reach both 0 and 1.
constexpr double kQvRandomScale = 1.0 / 32767.0;

// A bound of "random": a number argument, saturated into the 32-bit range.
std::int32_t RulesRandomBound(lua_State* L, int index) {
    double value = 0.0;
    if (!qv_LuaReadNumber(L, index, &value))
        QV::CLuaStack(L).error(" parameter mismatch or too few parameters [expected qvS32]");
    return qv_LuaNumberToS32Saturated(value);
}

}  // namespace

std::uint32_t GameRules_RandomDraw(std::uint32_t& state) {
    state = state * kQvRandomMultiplier + kQvRandomIncrement;
    // The low bits of a generator of this kind repeat after short periods, so the output comes
    // from bits 16 to 30.
    return (state >> 16) & kQvRandomMask;
}

std::int32_t GameRules_RandomBetween(std::uint32_t& state, std::int32_t lo, std::int32_t hi) {
    const std::int64_t span = static_cast<std::int64_t>(hi) - lo + 1;
    const std::int64_t r = GameRules_RandomDraw(state);
    // A draw is at most 32767, below 2^15, so the offset stays below span and hi is never passed:
    // for 1 to 6, a draw of 32767 gives 196602 >> 15 = 5, hence 6.
    return static_cast<std::int32_t>(lo + ((span * r) >> 15));
}

int GameRules_LuaRandom(lua_State* L, std::uint32_t& state) {
    const int count = lua_gettop(L);
    if (count == 1) {
        const std::int32_t n = RulesRandomBound(L, 1);
        lua_settop(L, 0);
        // No draw here leaves the state alone, so the numbers that follow are the same as without
        // this call.
        if (n == 1) {
            lua_pushinteger(L, 1);
        } else {
            // Zero takes the second branch and gives 0 or 1; -3 gives -3 to 1.
            lua_pushinteger(L, n > 0 ? GameRules_RandomBetween(state, 1, n) : GameRules_RandomBetween(state, n, 1));
        }
        return 1;
    }
    if (count == 2) {
        const std::int32_t a = RulesRandomBound(L, 1);
        // Both bounds must be read before the stack is cleared.
        const std::int32_t b = RulesRandomBound(L, 2);
        lua_settop(L, 0);
        if (a == b) {
            lua_pushinteger(L, a);
        } else {
            lua_pushinteger(L, a < b ? GameRules_RandomBetween(state, a, b) : GameRules_RandomBetween(state, b, a));
        }
        return 1;
    }
    lua_settop(L, 0);
    lua_pushnumber(L, static_cast<float>(GameRules_RandomDraw(state) * kQvRandomScale));
    return 1;
}
