// The property sets' rules: a dispatch pass ends only after it began, and a set is read from a real slot of a
// Lua stack; a broken rule stops a checking build (each in a child of its own).
#include <gtest/gtest.h>

#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvPropertyManager.h"
#include "tests/support/child_process.h"

#include "engine/scripting/lua_test_support.h"

namespace {

class PropertyContracts : public qv_luatest::LuaTest {};

TEST_F(PropertyContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a pass ended that never began", [] { CZorvProperties().EndDispatch(); }, "ends only after it began"},
        {"a set read from slot 0", [this] { (void)qv_Lua_ToZorvProperties(L(), 0); }, "0 names none"},
    });
    CZorvProperties set;
    set.BeginDispatch();
    set.EndDispatch();
    EXPECT_EQ(set.count(), 0u) << "a balanced pass is the rule kept";
}

}  // namespace
