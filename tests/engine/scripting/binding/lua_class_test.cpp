// Native classes in scripts: registration layout, one wrapper per object, checked calls, release of
// destroyed objects (also from another thread), objects made by scripts, thunktors and the content
// interface.
#include <cstring>
#include <map>
#include <new>
#include <thread>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/state/qv_LuaContentInterface.h"
#include "engine/scripting/state/qv_LuaListing.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/stack/qv_LuaTypeName.h"
#include "lua_test_support.h"

namespace lua_class_test {

using qv_luatest::LuaTest;

class CThing : public QV::CLuaClass<CThing> {
public:
    static constexpr const char* kLuaClassName = "Test";
    static const QV::LuaClassMethod<CThing> kLuaMethods[];
    static inline int s_destroyed = 0;

    ~CThing() override { ++s_destroyed; }

    int test(IStack& stack) {
        stack.push_qvS32(value);
        return 1;
    }
    int twice(IStack& stack) {
        qvS32 v = 0;
        stack.get_qvS32(v);
        stack.push_qvS32(2 * v);
        return 1;
    }
    int declaresOneLeavesTwo(IStack& stack) {
        stack.push_qvS32(1).push_qvS32(2);
        return 1;
    }

    int value = 7;
};

const QV::LuaClassMethod<CThing> CThing::kLuaMethods[] = {
    {"test", &CThing::test},
    {"twice", &CThing::twice},
    {"wrong", &CThing::declaresOneLeavesTwo},
    {nullptr, nullptr},
};

// A class with its own field reader at row 3 and its own "__gc".
class CFields : public QV::CLuaClass<CFields> {
public:
    static constexpr const char* kLuaClassName = "Fields";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CFields> kLuaMethods[];

    int name(IStack& stack) {
        stack.push_qvText("fields");
        return 1;
    }
    int field(IStack& stack) {
        const char* key = nullptr;
        stack.get_qvText(key);
        stack.push_qvText(key);  // every unknown field reads as its own name
        return 1;
    }
    int collect(IStack& stack) {
        stack.clear();
        return 0;
    }
};

const QV::LuaClassMethod<CFields> CFields::kLuaMethods[] = {
    {"name", &CFields::name},
    {"a", &CFields::name},
    {"b", &CFields::name},
    {"__index", &CFields::field},
    {"__gc", &CFields::collect},
    {nullptr, nullptr},
};

class LuaClass : public LuaTest {
protected:
    LuaClass() {
        CThing::RegisterClass(L());
        CFields::RegisterClass(L());
        CThing::s_destroyed = 0;
    }
    void Publish(const char* name, CThing* thing) {
        CThing::Push(L(), thing);
        state.setGlobalFromTop(name);
    }
    void ExpectRaised(const char* chunk, const std::string& text) {
        const std::string error = Run(chunk);
        EXPECT_NE(error.find(text), std::string::npos) << chunk << " gave '" << error << "'";
    }
};

TEST_F(LuaClass, RegistrationLayout) {
    CFields fields;
    CFields::Push(L(), &fields);
    state.setGlobalFromTop("f");
    CThing thing;
    Publish("t", &thing);
    const std::string mt = "debug.getmetatable(f)";
    EXPECT_EQ(Eval(mt + ".___typename"), "Fields");
    EXPECT_EQ(Eval(mt + ".__0"), "3");
    EXPECT_EQ(Eval("rawget(" + mt + ", '__index') ~= nil and type(" + mt + ".__index)"), "function");
    EXPECT_EQ(Eval("f.name ~= nil"), "true");
    EXPECT_EQ(Eval("f.unknown"), "unknown");  // the class's own reader
    EXPECT_EQ(Eval("debug.getmetatable(t).__gc ~= nil and debug.getmetatable(t).__gc ~= " + mt + ".__gc"), "true");
    EXPECT_EQ(Eval("t:test()"), "7");
    EXPECT_EQ(Eval("t.missing"), "nil");  // no reader of its own: nil
    // Scripts neither read the shared metatable nor give a wrapper another one.
    EXPECT_EQ(Eval("getmetatable(t)"), "false");
    EXPECT_NE(Run("setmetatable(t, {})").find("cannot change a protected metatable"), std::string::npos);
    qv_LuaPushClassMetatable(L(), "NeverRegistered");
    EXPECT_TRUE(state.isNil(-1));
    state.clear();
    // The wrapper and the object read as the class.
    state.pushGlobal("t");
    EXPECT_TRUE(state.isClass("Test", 1));
    qv_LuaPushInstanceTypeName(L());
    EXPECT_STREQ(state.toText(-1), "Test");
    state.clear();
}

TEST_F(LuaClass, OneWrapperPerObject) {
    CThing thing;
    CThing::Push(L(), &thing);
    CThing::Push(L(), &thing);
    EXPECT_TRUE(lua_rawequal(L(), -1, -2));
    state.clear();
    EXPECT_EQ(thing.GetWrappingState(), state.GetOwnedState());
    CThing::Push(L(), &thing);
    qv_Lua_ClearObjectEntry(L(), static_cast<QV::CLuaSimpleClass<CThing>*>(&thing));
    CThing::Push(L(), &thing);
    EXPECT_FALSE(lua_rawequal(L(), -1, -2));
    state.clear();
}

TEST_F(LuaClass, CheckedCalls) {
    CThing thing;
    Publish("t", &thing);
    EXPECT_EQ(Eval("t:twice(21)"), "42");
    ExpectRaised("t.test({})",
                 "\nAttempt to call null object (did you type '.' instead of ':') method test in class Test?\n\n");
    ExpectRaised("t.test()", "method test in class Test?");
    ExpectRaised("t:twice(1, 2)",
                 "\ncall parameter mismatch - too many or too few a parameter count declared, method twice in class Test\n\n");
    ExpectRaised("t:wrong()", "method wrong in class Test");
    ExpectRaised("t:twice()", "[expected qvS32]");
    // A wrapper whose field 0 holds another class's value is refused.
    ExpectRaised("local fake = setmetatable({[0] = qvV3()}, debug.getmetatable(t)) fake:test()",
                 "Invalid object reference passed to C++");
    EXPECT_EQ(Eval("t:test()"), "7");
}

TEST_F(LuaClass, DestroyedObjectsLeaveTheirWrappers) {
    alignas(CThing) unsigned char storage[sizeof(CThing)];
    auto* first = new (storage) CThing();
    Publish("stale", first);
    state.pushGlobal("stale");
    const void* old_wrapper = lua_topointer(L(), -1);
    state.clear();
    first->~CThing();
    ExpectRaised("stale:test()", "method test in class Test?");
    // The instance reader sees the emptied wrapper as an invalid reference.
    qv_luatest::ProbeBody() = [](QV::CLuaStack& s) {
        CThing::Read(s);
        return 0;
    };
    ExpectRaised("probe(stale)", "Invalid object reference passed to C++");
    auto* second = new (storage) CThing();
    CThing::Push(L(), second);
    EXPECT_NE(lua_topointer(L(), -1), old_wrapper);
    state.clear();
    second->~CThing();
}

TEST_F(LuaClass, NoKeptValueReachesADestroyedObject) {
    // The object lives in storage that stays readable, so a stale call would run instead of crashing.
    alignas(CThing) unsigned char storage[sizeof(CThing)];
    auto* thing = new (storage) CThing();
    QV::CLuaState other;
    luaL_openlibs(other.GetOwnedState());
    CThing::RegisterClass(other.getState());
    CThing::Push(other.getState(), thing);  // a second state: its wrapper must be released too
    lua_setglobal(other.getState(), "elsewhere");
    Publish("t", thing);
    // A script takes the cell out of the wrapper, hides it in a table and empties the field.
    ASSERT_EQ(Run("hidden = {rawget(t, 0)} rawset(t, 0, nil) copy = setmetatable({[0] = hidden[1]}, "
                  "debug.getmetatable(t))"),
              "");
    thing->~CThing();

    for (const char* use : {"t:test()", "t.test(hidden[1])", "copy:test()"}) {
        ExpectRaised(use, "Attempt to call null object");
    }
    ASSERT_EQ(luaL_loadstring(other.getState(), "return elsewhere:test()"), 0);
    ASSERT_NE(lua_pcall(other.getState(), 0, 1, 0), 0);
    EXPECT_NE(std::string(lua_tostring(other.getState(), -1)).find("Attempt to call null object"), std::string::npos);
    lua_settop(other.getState(), 0);
}

TEST_F(LuaClass, ObjectsReleasedOnAnotherThread) {
    auto* thing = new CThing();
    Publish("t", thing);
    std::thread([thing] { delete thing; }).join();
    ExpectRaised("t:test()", "method test in class Test?");
    EXPECT_EQ(CThing::s_destroyed, 1);
}

TEST_F(LuaClass, ScriptMadeObjectsDieWithTheirValue) {
    ASSERT_EQ(Run("local made = Test() assert(made:test() == 7) made = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(CThing::s_destroyed, 1);
    {
        CThing native;
        Publish("native", &native);
        ASSERT_EQ(Run("native = nil collectgarbage() collectgarbage()"), "");
        EXPECT_EQ(CThing::s_destroyed, 1);  // a natively made object is never deleted by the collector
    }
    EXPECT_EQ(Eval("Fields"), "nil");  // not constructible from scripts
}

// A thunktor that counts its deletion.
struct CountingThunktor : QV::ILuaThunktor {
    static inline int deleted = 0;
    int results = 1;
    ~CountingThunktor() override { ++deleted; }
    int Call(QV::CLuaStack& stack) override {
        stack.clear();
        stack.push_qvS32(1).push_qvS32(2);
        return results;
    }
};

TEST_F(LuaClass, ThunktorsAreOwnedByTheirClosures) {
    CountingThunktor::deleted = 0;
    auto* counting = new CountingThunktor();
    qv_LuaPushThunktorClosure(L(), counting);
    state.setGlobalFromTop("cb");
    ExpectRaised("cb()", "\ncall parameter mismatch - too many or too few a parameter count declared in call back\n\n");
    counting->results = 2;
    EXPECT_EQ(Eval("select('#', cb())"), "2");
    ASSERT_EQ(Run("cb = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(CountingThunktor::deleted, 1);

    // A member function stored in a table element.
    CThing thing;
    QV::CLuaTable table(state);
    table["double"].SetFunction(&thing, &CThing::twice);
    state.push_CLuaTable(table);
    state.setGlobalFromTop("funcs");
    EXPECT_EQ(Eval("funcs.double(21)"), "42");
    // The thunktor "__gc" ignores any other userdata.
    lua_pushcfunction(L(), qv_LuaThunktorGc);
    state.setGlobalFromTop("thunk_gc");
    ASSERT_EQ(Run("thunk_gc(qvV3()) thunk_gc(newproxy())"), "");
    EXPECT_EQ(Eval("funcs.double(2)"), "4");
}

// Code that keeps a value with Lua's own references in the registry (luaL_ref) gets a key of its own,
// never the slot the thunktors' metatable is made in later: a thunktor of that state is still owned by
// its closure, and the referenced value stays what it was.
TEST_F(LuaClass, ARegistryReferenceLeavesTheThunktorsTheirMetatable) {
    CountingThunktor::deleted = 0;
    lua_newtable(L());
    lua_pushvalue(L(), -1);
    const int reference = luaL_ref(L(), LUA_REGISTRYINDEX);
    EXPECT_GT(reference, QV::kLuaRegLastSlot);
    auto* counting = new CountingThunktor();
    counting->results = 2;
    qv_LuaPushThunktorClosure(L(), counting);
    state.setGlobalFromTop("cb");
    EXPECT_EQ(Eval("select('#', cb())"), "2");
    ASSERT_EQ(Run("cb = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(CountingThunktor::deleted, 1);
    lua_rawgeti(L(), LUA_REGISTRYINDEX, reference);
    EXPECT_TRUE(lua_rawequal(L(), -1, -2));
    lua_pop(L(), 2);
    luaL_unref(L(), LUA_REGISTRYINDEX, reference);
}

TEST_F(LuaClass, ObjectsStoredInTables) {
    CThing thing;
    QV::CLuaTable table(state);
    table["thing"].SetObject(&thing);
    table["none"].SetObject(static_cast<CThing*>(nullptr));
    state.push_CLuaTable(table);
    state.setGlobalFromTop("holder");
    CThing::Push(L(), &thing);
    state.setGlobalFromTop("direct");
    EXPECT_EQ(Eval("rawequal(holder.thing, direct) and holder.none == nil and holder.thing:test()"), "7");
}

struct GeneratedA {};
struct GeneratedB {};

TEST(LuaTypeName, GeneratedNamesArePrefixedAndDistinct) {
    using A = QV::LuaGeneratedTypeName<GeneratedA, QV::kQvLuaPrefixCollection>;
    using B = QV::LuaGeneratedTypeName<GeneratedB, QV::kQvLuaPrefixCollection>;
    const std::string a = A::Name();
    EXPECT_EQ(a.rfind("CluaCollection_", 0), 0u);
    const std::string digits = a.substr(std::strlen("CluaCollection_"));
    EXPECT_GE(digits.size(), 1u);
    EXPECT_LE(digits.size(), 8u);
    EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(a, std::string(B::Name()));
    EXPECT_EQ(a, std::string(A::TypeName()));
}

TEST_F(LuaClass, ContentInterface) {
    qv_LuaPublishContentInterface(L());
    EXPECT_EQ(Eval("content"), "nil");
    static std::map<std::string, std::string> tokens;
    tokens.clear();
    static const qvLuaContentHooks hooks = {[](const char* token, const char* replacement) { tokens[token] = replacement; }};
    qv_LuaContent_SetHooks(&hooks);
    CLuaContentInterface::Create();
    qv_LuaPublishContentInterface(L());
    ASSERT_EQ(Run("content:set_token_replacement('$LEVEL$', 'L1') content:set_token_replacement('$LEVEL$', 'L2')"), "");
    EXPECT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens["$LEVEL$"], "L2");
    ExpectRaised("content:set_token_replacement('a', 'b', 'c')",
                 "method set_token_replacement in class CLuaContentInterface");
    CLuaContentInterface::Destroy();
    ExpectRaised("content:set_token_replacement('a', 'b')", "method set_token_replacement in class CLuaContentInterface?");
    qv_LuaContent_SetHooks(nullptr);
}

}  // namespace lua_class_test
