// What the Lua stack asserts of what its callers hand it: a state to work on, rotations and concatenations
// of values the stack holds, a value to make a reference to. Each broken rule in a child of its own: a
// process reports only its first fatal error.
#include "engine/scripting/stack/qv_LuaReference.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include "lua_test_support.h"

namespace {

using qv_luatest::LuaTest;

TEST_F(LuaTest, ABrokenStackRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    lua_State* main = L();
    qv_test::ExpectEachFatalError({
        {"the size of a stack bound to no state",
         [] {
             QV::CLuaStack unbound;
             (void)unbound.size();
         },
         "a stack bound to a Lua state"},
        {"a rotation of more values than the stack holds",
         [main] {
             QV::CLuaStack stack(main);
             stack.clear();
             lua_pushinteger(main, 1);
             stack.rotateToBottom(2);
         },
         "a rotation of values the stack holds"},
        {"a reference made from an empty stack",
         [main] {
             lua_settop(main, 0);
             (void)qv_LuaCreateRef(main);
         },
         "a value on the stack to make a reference to"},
    });
}

}  // namespace
