// Every script class the menu system registers against the golden lists of method names: the metatable
// holds exactly the listed names, each closure's row is the name's place in the class's own table, and
// the counts hold. A class that has not been built yet is skipped with its reason.
#include "tests/engine/ui/ui_menu_support.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClassCore.h"

namespace qv_method_tables_test {
namespace {

using qv_menutest::MenuTest;

struct GoldenTable {
    const char* name;
    std::vector<const char*> rows;
};

const std::vector<GoldenTable>& Golden() {
    static const std::vector<GoldenTable> tables = {
#include "tests/engine/ui/ui_method_tables_golden.inc"
    };
    return tables;
}

// The classes the menu system does not register, and why.
const std::map<std::string, std::string>& NotHere() {
    static const std::map<std::string, std::string> reasons = {
        {"CGameStats", "registered by the game's statistics, not by the menu system"},
    };
    return reasons;
}

class MethodTables : public MenuTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(MethodTables, TheMetatableHoldsTheGoldenNamesInRowOrder) {
    const GoldenTable& golden = Golden()[GetParam()];
    SCOPED_TRACE(golden.name);
    const auto reason = NotHere().find(golden.name);
    QV::CLua* root = zorv.GetRootScriptContext();
    std::lock_guard<QV::CLuaLock> lock(*root->GetLuaLock());
    lua_State* L = root->GetLuaState();
    qv_LuaPushClassMetatable(L, golden.name);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        if (reason != NotHere().end()) GTEST_SKIP() << reason->second;
        FAIL() << "not registered";
    }
    ASSERT_EQ(reason, NotHere().end()) << "registered now: drop its reason";
    // The method closures: every string key but the metatable's own fields, by its row.
    std::vector<std::pair<double, std::string>> methods;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            const std::string key = lua_tostring(L, -2);
            if (key.rfind("__", 0) != 0 && lua_iscfunction(L, -1) && lua_getupvalue(L, -1, 1)) {
                methods.emplace_back(lua_tonumber(L, -1), key);
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    std::sort(methods.begin(), methods.end());
    std::vector<std::string> names;
    for (const auto& method : methods) names.push_back(method.second);
    const std::vector<std::string> expected(golden.rows.begin(), golden.rows.end());
    EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(EveryClass, MethodTables, ::testing::Range<std::size_t>(0, 26),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Golden()[info.param].name);
                         });

TEST(MethodTableList, TwentySixTablesWithTheirCounts) {
    const std::map<std::string, std::size_t> counts = {
        {"QV_ZorvInput", 21}, {"QV_ZorvMenu", 179}, {"QV_ZorvMenuItem", 148}, {"QV_ZorvMIPAnimation", 82},
        {"QV_ZorvMIPGraphic", 89}, {"QV_ZorvMIPTextGraphic", 84}, {"QV_ZorvMIPZorvAnimationPlayer", 83},
        {"QV_ZorvMIPFrame", 76}, {"QV_ZorvMIPCustomContainer", 64}, {"QV_ZorvMIPText", 107}, {"QV_ZorvMIPScene", 100},
        {"QV_ZorvMIPStage", 56}, {"QV_ZorvMIPStageLump", 57}, {"QV_ZorvMIPVideo", 83}, {"QV_ZorvMIPAudio", 19},
        {"QV_ZorvMIPPositionReporter", 1}, {"QV_ZorvMIPMenuContainer", 67}, {"QV_ZorvMIPBar", 77},
        {"QV_ZorvMIPCircle", 73}, {"QV_ZorvMIPPoly", 66}, {"QV_ZorvMIPPolyShape", 71}, {"QV_ZorvMIPLineEdit", 29},
        {"QV_ZorvMIPZorvAnimationTweener", 72}, {"QV_ZorvMIPTimer", 2}, {"QV_ZorvMIPCountdown", 6}, {"CGameStats", 12},
    };
    ASSERT_EQ(Golden().size(), counts.size());
    for (const GoldenTable& table : Golden()) {
        SCOPED_TRACE(table.name);
        ASSERT_EQ(counts.count(table.name), 1u);
        EXPECT_EQ(table.rows.size(), counts.at(table.name));
    }
}

}  // namespace
}  // namespace qv_method_tables_test
