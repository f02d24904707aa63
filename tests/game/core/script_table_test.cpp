// Script data tables: what a script assigns after handing its table over is captured and read back by
// name; fields it held before stay raw in Lua.
#include <string>
#include <vector>

#include "engine/scripting/lua_test_support.h"
#include "game/core/network/ScriptTable.h"
#include "support/system/log_capture.h"

namespace script_table_test {

using qv_luatest::RaisedInTest;

class ScriptTables : public qv_luatest::LuaTest {
protected:
    // Runs the chunk with the global "capture" taking a table into a new script table.
    void Capture(const std::string& chunk) {
        ProbeBody() = [this](QV::CLuaStack& stack) {
            table.reset(ScriptTable_CreateFromStack(stack));
            return 0;
        };
        ASSERT_EQ(Run("capture = probe\n" + chunk), "");
        ASSERT_NE(table, nullptr);
    }
    static std::function<int(QV::CLuaStack&)>& ProbeBody() { return qv_luatest::ProbeBody(); }

    std::unique_ptr<CLuaSimpleScript> table;
};

TEST_F(ScriptTables, AssignmentsAfterCreationAreCapturedByKind) {
    Capture("cfg = {_NAME = 'cfg', a = 1}\ncapture(cfg)\n"
            "cfg.b = 2; cfg.c = 2.5; cfg.d = 'text'; cfg.e = true; cfg['x.y'] = true; cfg.t = {1, k = 'v'}; "
            "cfg.n = nil");
    EXPECT_EQ(table->GetName(), "cfg");
    bool found = true;
    table->FindField("a", &found);
    EXPECT_FALSE(found);  // a raw field at creation
    const struct {
        const char* field;
        QV::CDataObject::Type type;
    } cases[] = {{"b", QV::CDataObject::kInt},    {"c", QV::CDataObject::kDouble}, {"d", QV::CDataObject::kString},
                 {"e", QV::CDataObject::kBool},   {"x.y", QV::CDataObject::kBool}, {"t", QV::CDataObject::kTable},
                 {"t.k", QV::CDataObject::kString}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QV::CDataObject* node = table->FindField(c.field, &found);
        ASSERT_TRUE(found);
        EXPECT_EQ(node->GetType(), c.type);
    }
    EXPECT_EQ(ScriptTable_GetField(table.get(), "b")->GetInt(), 2);
    EXPECT_EQ(table->FindField("x", &found)->GetType(), QV::CDataObject::kTable);
    table->FindField("n", &found);
    EXPECT_FALSE(found);

    // In Lua: a captured non-table reads nil, a table a copy, an unknown key 0, a raw field itself.
    EXPECT_EQ(Eval("cfg.b"), "nil");
    EXPECT_EQ(Eval("cfg.t[1] .. cfg.t.k"), "1v");
    EXPECT_EQ(Eval("cfg.unknown"), "0");
    EXPECT_EQ(Eval("cfg.a"), "1");
    EXPECT_EQ(Eval("cfg"), table->GetData()->ToString());
    EXPECT_NE(Eval("cfg").find("b = 2"), std::string::npos);
}

TEST_F(ScriptTables, UnknownFieldsGiveAnEmptyNodeLoggedOnlyWhenStrict) {
    Capture("cfg = {_NAME = 'cfg'}\ncapture(cfg)\ncfg.list = {'one', 'two', z = 'named'}");
    qv_test::LogCapture log;
    QV::CDataObject* missing = ScriptTable_GetField(table.get(), "nothing");
    EXPECT_TRUE(missing->IsTable());
    EXPECT_EQ(qv_test::LogCapture::Count("Invalid field"), 0);
    table->SetStrict();
    ScriptTable_GetField(table.get(), "nothing");
    EXPECT_EQ(qv_test::LogCapture::Count("Script access error 'cfg' Invalid field 'nothing'"), 1);

    std::vector<std::string> strings;
    table->GetStringList("list", strings);
    EXPECT_EQ(strings, (std::vector<std::string>{"one", "two", "named"}));
    EXPECT_EQ(table->GetOrCreateField("made.here")->GetType(), QV::CDataObject::kTable);
}

TEST_F(ScriptTables, ANonTableIsRefusedAndADeletedTableStopsItsHandlers) {
    ProbeBody() = [](QV::CLuaStack& stack) {
        delete ScriptTable_CreateFromStack(stack);
        return 0;
    };
    EXPECT_EQ(Run("probe(5)"), RaisedInTest("expected table"));
    Capture("cfg = {}\ncapture(cfg)");
    table.reset();
    EXPECT_EQ(Run("cfg.x = 1"), RaisedInTest("Invalid object reference passed to C++"));
}

}  // namespace script_table_test
