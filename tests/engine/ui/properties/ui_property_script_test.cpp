// A menu property's equality, and its script faces: Lua values in and out by type, and data-object nodes.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"
#include "engine/ui/properties/qv_ZorvPropertyManager.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/system/hash/qv_CrcKey.h"

namespace {

using qv_luatest::LuaTest;
using qv_luatest::ProbeBody;

// A property is handed back by value, so the copy has to keep type and value; the other builders
// rely on the same.
CZorvProperty S32(std::int32_t v) {
    CZorvProperty p;
    p.setS32(v);
    return p;
}
CZorvProperty U32(std::uint32_t v) {
    CZorvProperty p;
    p.setU32(v);
    return p;
}
CZorvProperty Float(float v) {
    CZorvProperty p;
    p.setFloat(v);
    return p;
}
CZorvProperty Text(const char* v) {
    CZorvProperty p;
    p.setString(v);
    return p;
}
CZorvProperty Wide(const char16_t* v) {
    CZorvProperty p;
    p.setWideString(v);
    return p;
}
CZorvProperty Bool(bool v) {
    CZorvProperty p;
    p.setBool(v);
    return p;
}

// Equality asks for the type first and the value second: 3 held as S32 differs from 3 held as U32
// or float, although each would convert to the same number.
TEST(PropertyEquality, SameTypeAndValueOnly) {
    struct Case {
        const char* what;
        CZorvProperty a, b;
        bool equal;
    };
    // The container is empty on purpose: even two properties that both hold a null set compare
    // unequal, so the result comes from the type and not from what the set contains.
    CZorvProperty container;
    container.setContainer(nullptr);
    CZorvProperty pointer;
    pointer.setPointer(&container);
    // Each row stores its own copies, so the container row compares two separate copies of one
    // property. The pointer check after the loop is the one that compares an object with itself.
    const Case cases[] = {
        {"two nones", CZorvProperty(), CZorvProperty(), true},
        {"S32 3 and S32 3", S32(3), S32(3), true},
        {"S32 3 and S32 4", S32(3), S32(4), false},
        {"S32 3 and U32 3: the type counts", S32(3), U32(3), false},
        {"S32 3 and float 3", S32(3), Float(3.0f), false},
        {"float 0.5 twice", Float(0.5f), Float(0.5f), true},
        {"a NaN equals nothing", Float(std::numeric_limits<float>::quiet_NaN()),
         Float(std::numeric_limits<float>::quiet_NaN()), false},
        {"texts by content", Text("abc"), Text("abc"), true},
        {"texts are case-sensitive", Text("abc"), Text("ABC"), false},
        {"wide texts by content", Wide(u"x\u00e9"), Wide(u"x\u00e9"), true},
        {"wide text against a shorter one", Wide(u"ab"), Wide(u"a"), false},
        {"bools", Bool(true), Bool(true), true},
        {"bools differ", Bool(true), Bool(false), false},
        {"containers never", container, container, false},
    };
    // Each pair is asked in both directions, because equality that depended on which side was
    // called would let one order report a change and the other not.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.equals(c.b), c.equal) << c.what;
        EXPECT_EQ(c.b.equals(c.a), c.equal) << c.what;
    }
    EXPECT_FALSE(pointer.equals(pointer)) << "a pointer is never equal (not even to itself)";
}

class PropertyScript : public LuaTest {};

// Each value makes two trips: a first probe takes the Lua argument into a property, a second
// pushes that property back and compares what Lua shows. The type check between them tells a wrong
// take from a wrong push.
TEST_F(PropertyScript, ScriptValuesAreTakenByTheirLuaType) {
    struct Case {
        const char* value;
        std::int32_t type;
        const char* readBack;  // the value pushed back, as Lua's tostring shows it
    };
    // Lua types without a property kind do not fail: a table or a function ends like nil, as type
    // none, and the old 77 is gone as well. The script number 3 is held as a float and still reads
    // back as "3".
    const Case cases[] = {
        {"true", kQvPropertyType_Bool, "true"},
        {"3", kQvPropertyType_Float, "3"},  // script numbers become floats
        {"2.5", kQvPropertyType_Float, "2.5"},
        {"'laps'", kQvPropertyType_Text, "laps"},
        {"nil", kQvPropertyType_None, "nil"},
        {"{}", kQvPropertyType_None, "nil"},
        {"print", kQvPropertyType_None, "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CZorvProperty property;
        property.setS32(77);  // a value of another kind that the take replaces
        // CallProbe answers with the error text, so an empty string means the call went through.
        // The body returns the number of Lua results it leaves, here 0, because taking a value
        // also removes it from the stack.
        ASSERT_EQ(CallProbe(c.value, [&](QV::CLuaStack& stack) {
                      qv_Lua_GetZorvProperty(stack, property);
                      EXPECT_EQ(stack.size(), 0) << "the argument is removed";
                      return 0;
                  }),
                  "");
        EXPECT_EQ(property.getType(), c.type);
        // The body holds the property by reference, so it has to be evaluated while this round's
        // property is alive; the next round installs its own body.
        ProbeBody() = [&](QV::CLuaStack& stack) { return qv_Lua_PushZorvProperty(stack, property); };
        EXPECT_EQ(Eval("probe()"), c.readBack);
    }
}

TEST_F(PropertyScript, WideTextCrossesAsAWideStringAndPushesByKind) {
    CZorvProperty wide = Wide(u"Zorv");
    CZorvProperty back;
    // One body plays both roles, told apart by the arguments: with an empty stack it pushes the
    // wide text, with one argument it takes that into the second property.
    ProbeBody() = [&](QV::CLuaStack& stack) {
        if (stack.size() == 0) return qv_Lua_PushZorvProperty(stack, wide);
        qv_Lua_GetZorvProperty(stack, back);
        return 0;
    };
    // Lua runs the inner call first. Its result becomes the argument of the outer call, so the
    // text goes through Lua once as a value that must keep its wide kind.
    ASSERT_EQ(Run("probe(probe())"), "");
    EXPECT_EQ(back.getType(), kQvPropertyType_WideText);
    EXPECT_EQ(std::u16string(back.getWideString()), u"Zorv");
    // Integers push as numbers, a pointer pushes nothing.
    CZorvProperty number = U32(4000000000u);
    // 4000000000 is above the largest signed 32-bit number, so it comes out as 4000000000 -
    // 4294967296 = -294967296. Scripts that compare large unsigned properties see negative
    // numbers.
    ProbeBody() = [&](QV::CLuaStack& stack) { return qv_Lua_PushZorvProperty(stack, number); };
    EXPECT_EQ(Eval("probe()"), "-294967296") << "the low 32 bits, read as signed";
    CZorvProperty pointer;
    pointer.setPointer(&number);
    ProbeBody() = [&](QV::CLuaStack& stack) { return qv_Lua_PushZorvProperty(stack, pointer); };
    // select('#', ...) counts results, which tells a push of nothing from a push of nil; a plain
    // read would show nil for both.
    EXPECT_EQ(Eval("select('#', probe())"), "0");
}

// One node is rewritten step by step, so each write also has to replace the type left by the one
// before, starting from a text.
TEST(PropertyNode, ValuesGoIntoANodeByKindAndOtherKindsLeaveItAlone) {
    QV::CDataObject node;
    node.SetText("before");
    qv_DataObject_SetFromProperty(node, S32(-7));
    EXPECT_EQ(node.GetType(), QV::CDataObject::kInt);
    EXPECT_EQ(node.GetInt(), -7);
    qv_DataObject_SetFromProperty(node, Float(1.5f));
    EXPECT_EQ(node.GetType(), QV::CDataObject::kDouble);
    // 1.5 has an exact binary form, so widening the float to a double loses nothing and the
    // comparison can be strict.
    EXPECT_DOUBLE_EQ(node.GetDouble(), 1.5);
    qv_DataObject_SetFromProperty(node, Wide(u"caf\u00e9"));
    EXPECT_EQ(node.GetType(), QV::CDataObject::kString);
    // The 16-bit unit 00E9 becomes the two UTF-8 bytes C3 A9: nodes hold narrow text, and wide
    // properties are converted on the way in.
    EXPECT_EQ(node.GetString(), "caf\xc3\xa9");
    qv_DataObject_SetFromProperty(node, Bool(true));
    EXPECT_EQ(node.GetType(), QV::CDataObject::kBool);
    CZorvProperty none;
    qv_DataObject_SetFromProperty(node, none);
    EXPECT_EQ(node.GetType(), QV::CDataObject::kBool) << "a property without value leaves the node as it was";
}

}  // namespace

// ---- A container seen from a script ------------------------------------------------------------------

namespace {

// Lua gets the address of the member set, not a copy. That is why the tests can write from a
// script and look at the same property from C++, and why the set must stay in place while scripts
// use it.
class ContainerScript : public LuaTest {
protected:
    ContainerScript() {
        qv_Lua_PushZorvProperties(L(), &properties);
        lua_setglobal(L(), "properties");
        tips.getProperty(qv_CrcKey_Continue("tag", 0))->setString("No tip");
        tips.SetReadOnly(true);
        // The tooltip property refers to the second set, so a script reaches it as
        // properties.tooltip, with its own read-only flag; the outer set stays writable.
        properties.getProperty(qv_CrcKey_Continue("tooltip", 0))->setContainer(&tips);
    }
    // Field names in scripts and keys in code meet through this hash, started at 0. The lookup
    // does not create, so the result is null for a name nobody has used yet.
    CZorvProperty* Get(const char* name) { return properties.findProperty(qv_CrcKey_Continue(name, 0)); }
    CZorvProperties properties;
    CZorvProperties tips;
};

// Assigning to an unknown field creates the property, while asking about an unknown one does not.
TEST_F(ContainerScript, FieldsReadAndWriteProperties) {
    ASSERT_EQ(Run("properties.score = 5"), "");
    EXPECT_EQ(Get("score")->getType(), kQvPropertyType_Float);
    EXPECT_EQ(Eval("properties.score"), "5");
    ASSERT_EQ(Run("properties.name = 'x'"), "");
    EXPECT_STREQ(Get("name")->getString(), "x");
    EXPECT_EQ(Eval("properties:is_changed('name')"), "true");
    EXPECT_EQ(Eval("properties:is_changed('absent')"), "false");
    // Without a name the question is about the set as a whole, and the two assignments above are
    // enough for a yes.
    EXPECT_EQ(Eval("properties:is_changed()"), "true");
    // The three are tooltip from the fixture plus score and name. The question about 'absent' came
    // earlier and added nothing.
    EXPECT_EQ(Eval("#properties"), "3");
    EXPECT_EQ(Eval("properties.___typename"), "QV_CZorvPropertyManager");
    EXPECT_EQ(Eval("type(properties.is_changed)"), "function");
    EXPECT_EQ(Eval("properties.tooltip.tag"), "No tip");
    EXPECT_EQ(Eval("properties.absent"), "nil");

    // nil forgets the value without a change to report; a table clears it and is a change.
    properties.latchChanged();
    // Clearing works only on changes that were latched first, so both calls are needed, in this
    // order, for the flags checked below to come from the next script writes alone.
    properties.clearNotified();
    ASSERT_EQ(Run("properties.score = nil"), "");
    EXPECT_EQ(Get("score")->getType(), kQvPropertyType_None);
    EXPECT_FALSE(Get("score")->isChanged());
    EXPECT_EQ(Eval("properties.score"), "nil");
    ASSERT_EQ(Run("properties.name = {}"), "");
    EXPECT_EQ(Get("name")->getType(), kQvPropertyType_None);
    EXPECT_TRUE(Get("name")->isChanged());

    // A pointer property reads as nil.
    Get("score")->setPointer(&tips);
    EXPECT_EQ(Eval("properties.score"), "nil");
}

TEST_F(ContainerScript, ReadOnlyContainersRefuseScriptWritesOnly) {
    // A refused write arrives as a script error. The message is searched for and not compared
    // whole, since Lua may put the position in front of it.
    EXPECT_NE(Run("properties.tooltip.tag = 'x'").find("Attempt to write to read only property table"),
              std::string::npos);
    EXPECT_EQ(Eval("properties.tooltip.tag"), "No tip");
    tips.findProperty(qv_CrcKey_Continue("tag", 0))->setString("code may");
    // The script sees the new text at once, so the nested set is read live at each access and not
    // copied when it was attached.
    EXPECT_EQ(Eval("properties.tooltip.tag"), "code may");
}

}  // namespace
