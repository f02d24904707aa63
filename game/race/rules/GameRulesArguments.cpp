// The rules' argument takes (GameRulesArguments.h).
#include "game/race/rules/GameRulesArguments.h"

#include <limits>

#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/rules/properties/GameRulesPlayerRef.h"

// Arguments are taken from the front of the stack, so a caller must ask for them in the order the
// script passed them. The optional takes go through RulesArg_Has, which consumes a nil placeholder
// but leaves a real value for the typed getter. The player id and saturated takes read slot 1
// through the raw Lua state and pop it themselves.
lua_State* RulesArg_State(IStack& stack) { return static_cast<QV::CLuaStack&>(stack).getState(); }

bool RulesArg_Has(IStack& stack) {
    if (stack.size() == 0) return false;
    if (stack.isNil(1)) {
        stack.popFront(1);
        return false;
    }
    return true;
}

std::int32_t RulesArg_S32(IStack& stack) {
    qvS32 value = 0;
    stack.get_qvS32(value);
    return value;
}

std::int32_t RulesArg_OptionalS32(IStack& stack, std::int32_t fallback) {
    return RulesArg_Has(stack) ? RulesArg_S32(stack) : fallback;
}

bool RulesArg_OptionalBool(IStack& stack, bool fallback) {
    bool value = fallback;
    if (RulesArg_Has(stack)) stack.get_qvBool(value);
    return value;
}

float RulesArg_OptionalScalar(IStack& stack, float fallback) {
    float value = fallback;
    if (RulesArg_Has(stack)) stack.get_qvScalar(value);
    return value;
}

std::string RulesArg_Text(IStack& stack) {
    std::string text;
    stack.get_textAsString(text);
    return text;
}

std::int32_t RulesArg_SaturatedS32(IStack& stack) {
    double value = 0.0;
    if (stack.size() == 0 || !qv_LuaReadNumber(RulesArg_State(stack), 1, &value)) {
        stack.error(" parameter mismatch or too few parameters [expected qvS32]");
    }
    stack.popFront(1);
    return qv_LuaNumberToS32Saturated(value);
}

std::int32_t RulesArg_PlayerId(IStack& stack) {
    if (stack.size() == 0) return kGameRulesNoPlayer;
    std::int32_t id = kGameRulesNoPlayer;
    if (!GameRulesPlayer_ReadId(RulesArg_State(stack), 1, &id)) id = kGameRulesNoPlayer;
    // Popped even when it is no player reference, so that the next take finds its own argument in
    // front.
    stack.popFront(1);
    return id;
}

// Number 1 gives 0 and 0 gives -1; subtracting from the lowest value would overflow, which is
// undefined for signed integers.
std::int32_t RulesArg_IndexFromNumber(std::int32_t number) {
    return number == std::numeric_limits<std::int32_t>::min() ? number : number - 1;
}
