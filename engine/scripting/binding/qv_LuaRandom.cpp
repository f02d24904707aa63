/*
 * Chooses the kind of draw from the argument count and pushes one result, with the guarded entry
 * point supplying the script generator.
 */
#include "engine/scripting/binding/qv_LuaRandom.h"

#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/stack/qv_LuaStack.h"

int qv_Random_LuaRandom(QV::Random* generator, IStack& stack) {
    const int count = stack.size();
    if (count == 1 || count == 2) {
        // With one argument a keeps its 1, so random(6) calls GetInt(1, 6).
        qvS32 a = 1;
        qvS32 b = 0;
        if (count == 1) {
            stack.get_qvS32(b);
        } else {
            stack.get_qvS32(a).get_qvS32(b);
        }
        stack.push_qvS32(generator->GetInt(a, b));
        return 1;
    }
    // Three or more arguments are dropped unread here.
    stack.clear();
    stack.push_qvScalar(QV::Random::GetFloat(generator, 0.0f, 1.0f));
    return 1;
}

int qv_Random_LuaRandomFunction(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        QV::CLuaStack stack(L);
        return qv_Random_LuaRandom(qv_ScriptRandom_Get(), stack);
    });
}
