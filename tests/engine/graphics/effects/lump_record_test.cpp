// The lump list's records: reading script tables into copies of the template, and the list text.
#include "engine/graphics/effects/qv_VFXLumpRecord.h"
#include "tests/engine/scripting/lua_test_support.h"

#include <gtest/gtest.h>

namespace {

class LumpRecords : public qv_luatest::LuaTest {
protected:
    LumpRecords() { list.defaultValue = qv_VFX_LumpTemplate(); }
    std::string ReadList(const std::string& table) {
        return CallProbe(table, [&](QV::CLuaStack& stack) {
            stack.get_CLuaCollection(list);
            stack.clear();
            return 0;
        });
    }
    std::string Text() const {
        std::string text;
        qv_VFX_AppendLumpListText(text, list);
        return text;
    }
    QV::CLuaCollection<VFXLumpRecord> list;
};

TEST_F(LumpRecords, TablesFillTheTemplateAndPrintNamed) {
    struct Case {
        const char* table;
        const char* text;
    };
    const Case cases[] = {
        {"{{'rock', 2}, {'tree', 1}}", "{ name = 'rock', weight = 2 },{ name = 'tree', weight = 1 },"},
        {"{{weight = 3, name = 'rock'}}", "{ name = 'rock', weight = 3 },"},
        {"{{name = 'bush'}}", "{ name = 'bush', weight = 0 },"},
        {"{}", ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ReadList(c.table), "") << c.table;
        EXPECT_EQ(Text(), c.text) << c.table;
    }

    // Anything but a table leaves the list (records, callbacks) as it was and calls nothing.
    ASSERT_EQ(ReadList("{{'rock', 2}}"), "");
    int replaced = 0;
    struct Counter {
        int* calls;
        void Hit() { ++*calls; }
    } counter{&replaced};
    list.SetListener(new QV::TDelegate0<Counter, void>(&counter, &Counter::Hit));
    for (const char* value : {"'tree'", "3", "nil"}) {
        ASSERT_EQ(ReadList(value), "") << value;
        EXPECT_EQ(Text(), "{ name = 'rock', weight = 2 },") << value;
    }
    EXPECT_EQ(replaced, 0);
}

TEST(LumpRecordText, BareRecordsPrintUnnamedAndCopiesKeepEverything) {
    std::string text;
    qv_VFX_AppendLumpText(text, qv_VFX_MakeLumpRecord("rock", 0));
    EXPECT_EQ(text, "{ 'rock', 0 },");
    text.clear();
    qv_VFX_AppendLumpText(text, qv_VFX_LumpTemplate());
    EXPECT_EQ(text, "{ name = 'default', weight = 0 },");
    // Only the name field named: the unkeyed form. The weight prints signed; a long name comes whole.
    VFXLumpRecord oneName = qv_VFX_MakeLumpRecord("rock", 4294967295u);
    oneName.slotNames.emplace("n", 0);
    text.clear();
    qv_VFX_AppendLumpText(text, oneName);
    EXPECT_EQ(text, "{ 'rock', -1 },");
    VFXLumpRecord named = qv_VFX_MakeLumpRecord(std::string(300, 'a').c_str(), 7);
    named.slotNames.emplace("k", 1);
    named.slotNames.emplace("n", 0);
    text.clear();
    qv_VFX_AppendLumpText(text, named);
    EXPECT_EQ(text, "{ n = '" + std::string(300, 'a') + "', k = 7 },");
    // A quote or a backslash in a name is escaped, so the text still reads back as the same name.
    text.clear();
    qv_VFX_AppendLumpText(text, qv_VFX_MakeLumpRecord("it's\\", 1));
    EXPECT_EQ(text, "{ 'it\\'s\\\\', 1 },");

    struct Counter {
        int calls = 0;
        void Hit() { ++calls; }
    } counter;
    VFXLumpRecord source = qv_VFX_LumpTemplate();
    source.SetListener(new QV::TDelegate0<Counter, void>(&counter, &Counter::Hit));
    const VFXLumpRecord copy(source);
    ASSERT_NE(copy.listener, nullptr);
    EXPECT_NE(copy.listener, source.listener);  // a clone, owned by the copy
    copy.listener->InvokeNone();
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(copy.SlotOfName("weight"), 1);
    EXPECT_EQ(*copy.Find<0>(), "default");
}

} // namespace
