// The pedestrian record binding, on test-only record classes: registration, the index handler, the method
// closures and their checks, pushes and reads, and who owns what.
#include <gtest/gtest.h>

#include <string>

#include "engine/scripting/state/qv_LuaState.h"
#include "game/pedtypes/CLuaTypeBinding.h"
#include "game/tuning/tuning_test_support.h"

namespace ped_type_binding_test {

constexpr const char* kNullObject = "Attempt to call null object (did you type '.' instead of ':') ?";
constexpr const char* kCountMismatch =
    "call parameter mismatch - too many or too few a parameter count declared in call back";
constexpr const char* kInvalidReference = "Invalid object reference passed to C++";

// A member record that scripts can see on its own (a view into its owner).
struct TestInner {
    static constexpr const char* LuaClassName = "TestInner";
    static const LuaMethodEntry<TestInner> LuaMethods[];
    float x = 7.0f;
    int Index(IStack& stack) {
        stack.popFront(1);
        stack.push_qvScalar(x);
        return 1;
    }
    int NewIndex(IStack& stack) {
        stack.popFront(1);
        stack.get_qvScalar(x);
        return 0;
    }
    int Gc(IStack&) { return 0; }
    int ToString(IStack& stack) {
        stack.push_qvText("inner");
        return 1;
    }
};
const LuaMethodEntry<TestInner> TestInner::LuaMethods[] = {
    {"__index", &TestInner::Index},
    {"__newindex", &TestInner::NewIndex},
    {"__gc", &TestInner::Gc},
    {"__tostring", &TestInner::ToString},
    {nullptr, nullptr},
};

// The test class: fields "Value" and "Inner", and probes that record the frame a method receives.
struct T {
    static constexpr const char* LuaClassName = "T";
    static const LuaMethodEntry<T> LuaMethods[];
    static inline int live = 0;
    static inline std::string frame;  // the Lua types of the frame the last probe received
    static inline T* last = nullptr;  // the object the last probe ran on

    T() { ++live; }
    T(const T&) = delete;
    ~T() { --live; }

    float Value = 0.0f;
    TestInner Inner;

    static void RecordFrame(IStack& stack, T* self) {
        lua_State* L = qv_PedType_State(stack);
        frame.clear();
        for (int i = 1; i <= lua_gettop(L); ++i) frame += std::string(i > 1 ? "," : "") + lua_typename(L, lua_type(L, i));
        last = self;
    }
    int Index(IStack& stack) {
        RecordFrame(stack, this);
        std::string key;
        stack.get_textAsString(key);
        if (key == "Value") {
            stack.push_qvScalar(Value);
        } else if (key == "Inner") {
            CLuaTypeBinding<TestInner>::Push(stack, &Inner);
        } else {
            stack.return_nil();
        }
        return 1;
    }
    int NewIndex(IStack& stack) {
        std::string key;
        stack.get_textAsString(key);
        if (key == "Value") {
            stack.get_qvScalar(Value);
        } else if (key == "Leaky") {
            // Does its work, then declares no result although the value is still there.
            Value = 42.0f;
            return 0;
        } else {
            stack.popFront(1);
        }
        return 0;
    }
    int Gc(IStack&) { return 0; }
    int ToString(IStack& stack) {
        stack.push_qvText("T");
        return 1;
    }
    int Probe(IStack& stack) {
        RecordFrame(stack, this);
        stack.clear();
        return 0;
    }
};
const LuaMethodEntry<T> T::LuaMethods[] = {
    {"__index", &T::Index}, {"__newindex", &T::NewIndex}, {"__gc", &T::Gc},
    {"__tostring", &T::ToString}, {"probe", &T::Probe}, {nullptr, nullptr},
};

// A class without a "__gc" method.
struct U {
    static constexpr const char* LuaClassName = "U";
    static const LuaMethodEntry<U> LuaMethods[];
    static inline int live = 0;
    U() { ++live; }
    ~U() { --live; }
    int Index(IStack& stack) {
        stack.popFront(1);
        stack.return_nil();
        return 1;
    }
};
const LuaMethodEntry<U> U::LuaMethods[] = {{"__index", &U::Index}, {nullptr, nullptr}};

// A record with plain fields (PedFieldTable.h) beside a key only its method answers, and a read-only text
// whose assignment the method does with a side effect.
struct F {
    static constexpr const char* LuaClassName = "F";
    static const LuaMethodEntry<F> LuaMethods[];
    static const PedField<F> LuaFields[];
    static inline int methodReads = 0;  // reads that reached the "__index" method

    float Speed = 1.5f;
    std::int32_t Count = 3;
    bool On = false;
    std::string Label = "label";
    std::string Id = "id";
    int IdWrites = 0;

    int Index(IStack& stack) {
        ++methodReads;
        std::string key;
        stack.get_textAsString(key);
        if (PedFields_Read(*this, stack, key)) return 1;
        if (key == "special") {
            stack.push_qvText("from the method");
        } else {
            stack.return_nil();
        }
        return 1;
    }
    int NewIndex(IStack& stack) {
        std::string key;
        stack.get_textAsString(key);
        if (key == "Id") {
            stack.get_textAsString(Id);
            ++IdWrites;
        } else if (!PedFields_Write(*this, stack, key)) {
            stack.popFront(1);
        }
        return 0;
    }
    int Gc(IStack&) { return 0; }
    int ToString(IStack& stack) {
        stack.push_qvText("F");
        return 1;
    }
};
const LuaMethodEntry<F> F::LuaMethods[] = {
    {"__index", &F::Index}, {"__newindex", &F::NewIndex}, {"__gc", &F::Gc}, {"__tostring", &F::ToString}, {nullptr, nullptr},
};
const PedField<F> F::LuaFields[] = {
    PedScalar("Speed", &F::Speed), PedS32("Count", &F::Count), PedBool("On", &F::On),
    PedText("Label", &F::Label),   PedText("Id", &F::Id, false), {},
};

// Reads its arguments as T, one after another, and answers how many were objects.
int ReadTs(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        QV::CLuaStack stack(L);
        int objects = 0;
        while (lua_gettop(L) > 0) {
            T* object = nullptr;
            CLuaTypeBinding<T>::Read(stack, object);
            if (object) ++objects;
        }
        stack.push_qvS32(objects);
        return 1;
    });
}

class PedTypeBinding : public qv_tuningtest::TuningTest {
protected:
    PedTypeBinding() {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        CLuaTypeBinding<T>::Register(L);
        CLuaTypeBinding<TestInner>::Register(L);
        CLuaTypeBinding<U>::Register(L);
        CLuaTypeBinding<F>::Register(L);
        lua_register(L, "readTs", &ReadTs);
        T::live = 0;
        U::live = 0;
    }
    ~PedTypeBinding() override { Collect(); }

    void Collect() { Do("collectgarbage() collectgarbage()"); }
    // Pushes the native object to the global name.
    template <class C>
    void PushGlobal(const char* name, C* object) {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        CLuaTypeBinding<C>::Push(L, object);
        lua_setglobal(L, name);
    }
};

TEST_F(PedTypeBinding, RegistrationMakesTheConstructorAndTheClassMetatable) {
    EXPECT_EQ(Eval("type(T), type(T()), getmetatable(T()).___typename, getmetatable(T()).__0"), "function,userdata,T,0");
    QV::CStack stack(Lua());
    lua_State* L = stack.getState();
    const int top = lua_gettop(L);
    qv_LuaPushClassMetatable(L, "T");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "__index");
    EXPECT_EQ(lua_tocfunction(L, -1), &CLuaTypeBinding<T>::Index);
    EXPECT_EQ(lua_getupvalue(L, -1, 1), nullptr);
    lua_pop(L, 1);
    for (const char* closure : {"__newindex", "__gc", "__tostring", "probe"}) {
        lua_getfield(L, -1, closure);
        EXPECT_EQ(lua_tocfunction(L, -1), &CLuaTypeBinding<T>::CallMethod) << closure;
        EXPECT_NE(lua_getupvalue(L, -1, 1), nullptr) << closure;
        lua_settop(L, top + 1);
    }
    // Exactly the fields of a class metatable.
    int fields = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        ++fields;
    }
    EXPECT_EQ(fields, 7);  // ___typename, __0, __index and the four closures of T
    lua_settop(L, top);
    // A class without "__gc" gets the default collector.
    qv_LuaPushClassMetatable(L, "U");
    lua_getfield(L, -1, "__gc");
    EXPECT_EQ(lua_tocfunction(L, -1), &CLuaTypeBinding<U>::DefaultGc);
    lua_settop(L, top);
}

TEST_F(PedTypeBinding, TheIndexHandlerAnswersFromTheMetatableFirst) {
    Do("o = T() mt = getmetatable(o)");
    EXPECT_EQ(Eval("o.__tostring == mt.__tostring, o.__newindex == mt.__newindex, o.__gc == mt.__gc, o.__0, "
                   "o.___typename"),
              "true,true,true,0,T");
    T::frame.clear();
    EXPECT_EQ(Eval("o.Value"), "0");
    EXPECT_EQ(T::frame, "string");  // the key alone
    EXPECT_EQ(Eval("o[3]"), "nil");
    EXPECT_EQ(T::frame, "number");
    Do("mt.__0 = 99");
    ExpectOutcome("return o.Value", "method index 99 out of range in class T");
    Do("mt.__0 = nil");
    T::frame.clear();
    EXPECT_EQ(Eval("o.Value"), "nil");
    EXPECT_EQ(T::frame, "");
    // Called directly with a value that has no metatable, or no object, it raises.
    ExpectOutcome("mt.__index(5, 'Value')", kNullObject);
    ExpectOutcome("mt.__index({}, 'Value')", kNullObject);
}

TEST_F(PedTypeBinding, MethodClosuresCheckTheirObjectAndTheirResultCount) {
    Do("o = T() mt = getmetatable(o)");
    ExpectOutcome("mt.__tostring(5)", kNullObject);
    ExpectOutcome("mt.__tostring()", kNullObject);
    EXPECT_EQ(Eval("tostring(o)"), "T");
    ExpectOutcome("o.Leaky = 1", kCountMismatch);
    EXPECT_EQ(Eval("o.Value"), "42");  // the work was done before the check
    // The object second: the frame holds a marker of it, then the first argument.
    T::last = nullptr;
    Do("mt.probe(5, o)");
    EXPECT_EQ(T::frame, "userdata,number");
    EXPECT_NE(T::last, nullptr);
    // Another class's object is not a T.
    Do("inner = o.Inner");
    ExpectOutcome("mt.probe(inner)", kNullObject);
    ExpectOutcome("mt.__tostring(U())", kNullObject);
}

// Every row of the table dispatches through a closure whose index is rewritten (as native code or a
// debugging tool may), and an index outside the table is refused before anything runs.
TEST_F(PedTypeBinding, AClosureDispatchesTheRowItsIndexNamesAndRefusesAnyOther) {
    Do("o = T() mt = getmetatable(o) o.Value = 4");
    struct Case {
        const char* index;   // the Lua value written as the probe closure's index
        const char* call;    // the call made through the probe closure
        const char* result;  // what the call gives (as text), or null when it fails
        const char* error;
    };
    const Case cases[] = {
        {"0", "mt.probe(o, 'Value')", "4", nullptr},  // "__index": the key is the first argument
        {"3", "mt.probe(o)", "T", nullptr},           // "__tostring"
        {"'3'", "mt.probe(o)", "T", nullptr},         // a numeric string reads as its number
        {"3.9", "mt.probe(o)", "T", nullptr},         // truncated toward zero
        {"4", "mt.probe(o)", "nil", nullptr},         // the probe itself, which leaves nothing
        {"{}", "mt.probe(o, 'Value')", "4", nullptr}, // not a number: row 0
        {"5", "mt.probe(o)", nullptr, "method index 5 out of range in class T"},
        {"-1", "mt.probe(o)", nullptr, "method index -1 out of range in class T"},
        {"1e14", "mt.probe(o)", nullptr, "method index 100000000000000 out of range in class T"},
        {"1e300", "mt.probe(o)", nullptr, "method index -1 out of range in class T"},
        {"0/0", "mt.probe(o)", nullptr, "method index -1 out of range in class T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Do(std::string("__index_value = ") + c.index);
        {
            QV::CStack stack(Lua());
            lua_State* L = stack.getState();
            const int top = lua_gettop(L);
            qv_LuaPushClassMetatable(L, "T");
            lua_getfield(L, -1, "probe");
            lua_getglobal(L, "__index_value");
            ASSERT_NE(lua_setupvalue(L, -2, 1), nullptr);
            lua_settop(L, top);
        }
        T::last = nullptr;
        if (c.result) {
            Do("__probe_result = 'unset'");
            Do(std::string("__probe_result = tostring((") + c.call + "))");
            EXPECT_EQ(Eval("__probe_result"), c.result);
        } else {
            ExpectOutcome((std::string("return ") + c.call).c_str(), c.error);
            EXPECT_EQ(T::last, nullptr);  // nothing ran
        }
    }
    // Every real closure of the class still calls its own row.
    EXPECT_EQ(Eval("tostring(o), o.Value"), "T,4");
    Do("o.Value = 6");
    EXPECT_EQ(Eval("o.Value"), "6");
}

TEST_F(PedTypeBinding, EveryPushIsANewValueAndNullPushesAsNil) {
    T native;
    native.Value = 3.0f;
    PushGlobal("a", &native);
    PushGlobal("b", &native);
    EXPECT_EQ(Eval("a == b, rawequal(a, b), a.Value, b.Value"), "false,false,3,3");
    QV::CStack stack(Lua());
    lua_State* L = stack.getState();
    lua_settop(L, 0);
    CLuaTypeBinding<T>::PushOrNil(stack, nullptr);
    EXPECT_TRUE(lua_isnil(L, 1));
    T* read = &native;
    CLuaTypeBinding<T>::ReadOrNull(stack, read);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(lua_gettop(L), 0);
    CLuaTypeBinding<T>::PushOrNil(stack, &native);
    CLuaTypeBinding<T>::ReadOrNull(stack, read);
    EXPECT_EQ(read, &native);
}

TEST_F(PedTypeBinding, ReadTakesOnlyLiveObjectsOfItsClass) {
    T native;
    PushGlobal("t", &native);
    PushGlobal<T>("null", nullptr);
    // A value that is not a userdata is consumed (the call stack goes to the debug output); the next read
    // takes the next one.
    EXPECT_EQ(Eval("readTs(5, t, 'x', {}, T())"), "2");
    const char* refused[] = {"readTs(T().Inner)", "readTs(U())", "readTs(null)", "readTs(qvV3(1, 2, 3))"};
    for (const char* script : refused) ExpectOutcome(script, kInvalidReference);
}

TEST_F(PedTypeBinding, NativeObjectsOutliveTheirValuesAndMadeOnesAreFreedWithTheLast) {
    {
        T native;
        native.Value = 5.0f;
        PushGlobal("n", &native);
        Do("n = nil");
        Collect();
        EXPECT_EQ(T::live, 1);
        PushGlobal("n2", &native);
        EXPECT_EQ(Eval("n2.Value"), "5");
        Do("n2 = nil");
        Collect();
    }
    EXPECT_EQ(T::live, 0);
    Do("local o = T() o.Value = 1");
    Collect();
    EXPECT_EQ(T::live, 0);
    // A view of a member keeps its owner until the view goes.
    Do("local o = T() view = o.Inner");
    Collect();
    EXPECT_EQ(T::live, 1);
    Do("view.x = 9");
    EXPECT_EQ(Eval("view.x"), "9");
    Do("view = nil");
    Collect();
    EXPECT_EQ(T::live, 0);
    // An explicit "__gc" call drops only that value's hold: it reads as no object afterwards.
    Do("o = T() keep = o.Inner getmetatable(o).__gc(o)");
    ExpectOutcome("return o.Value", kNullObject);
    EXPECT_EQ(Eval("keep.x"), "7");
    Do("o = nil keep = nil");
    Collect();
    EXPECT_EQ(T::live, 0);
    // The default collector frees what the constructor made too.
    Do("local u = U()");
    Collect();
    EXPECT_EQ(U::live, 0);
    Do("for i = 1, 10000 do local o = T() o.Value = i end");
    Collect();
    EXPECT_EQ(T::live, 0);
}

// Plain fields are read and assigned without the record's methods, with the answers the methods give:
// names without regard to case, the typed stack's conversions and errors, the metatable's entries first,
// "__0" naming the method, and only live records of the class.
TEST_F(PedTypeBinding, PlainFieldsAnswerAsTheRecordsMethodsDo) {
    Do("f = F()");
    F::methodReads = 0;
    Do("r = {f.Speed, f.speed, f.SPEED, f.Count, f.On, f.Label, f.ID, f.special, f.Missing, f[1]}");
    EXPECT_EQ(F::methodReads, 3) << "only the keys that name no plain field reach the method";
    EXPECT_EQ(Eval("r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10]"),
              "1.5,1.5,1.5,3,false,label,id,from the method,nil,nil");
    struct Assignment {
        const char* script;
        const char* expression;
        const char* values;
    };
    const Assignment assignments[] = {
        {"f.Speed = 2.25", "f.Speed", "2.25"},
        {"f.speed = '0x10'", "f.Speed", "16"},
        {"f.Count = -7.9", "f.Count", "-7"},
        {"f.Count = ' 12 '", "f.Count", "12"},
        {"f.On = 1", "f.On", "true"},
        {"f.On = 'FALSE'", "f.On", "false"},
        {"f.On = 'yes'", "f.On", "true"},
        {"f.Label = 12", "f.Label", "12"},
        {"f.label = 'a\\0b'", "f.Label", "a"},  // a text pushes up to its first zero byte
        {"f.Id = 'new'", "f.Id", "new"},
        {"f.Missing = 5", "f.Missing", "nil"},
    };
    for (const Assignment& a : assignments) {
        Do(a.script);
        EXPECT_EQ(Eval(a.expression), a.values) << a.script;
    }
    F* native = nullptr;
    {
        QV::CStack stack(Lua());
        lua_getglobal(stack.getState(), "f");
        CLuaTypeBinding<F>::Read(stack, native);
    }
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->IdWrites, 1) << "a read-only field's assignment goes to the method";
    // A refused value raises the typed stack's error and leaves the field as its read does: a number or a
    // switch at zero, a text as it was.
    for (const char* wrong : {"f.Speed = {}", "f.Speed = 'fast'", "f.Count = true", "f.On = {}", "f.Label = {}"})
        ExpectOutcome(wrong, "parameter mismatch or too few parameters");
    EXPECT_EQ(Eval("f.Speed, f.Count, f.On, f.Label"), "0,0,false,a");
    // The metatable's entries come first, and "__0" names the method.
    Do("f.Speed = 2.25 mt = getmetatable(f) mt.Speed = 'from the metatable'");
    EXPECT_EQ(Eval("f.Speed, f.speed"), "from the metatable,2.25");
    Do("mt.Speed = nil mt.__0 = nil");
    EXPECT_EQ(Eval("f.speed, f.special"), "nil,nil");
    Do("mt.__0 = 0.5");
    EXPECT_EQ(Eval("f.speed"), "2.25");
    Do("mt.__0 = 3");  // "__tostring", which leaves the key behind its text
    ExpectOutcome("return f.speed", kCountMismatch);
    Do("mt.__0 = 0");
    // Not a live record of the class.
    ExpectOutcome("return mt.__index(T(), 'Speed')", kNullObject);
    ExpectOutcome("return mt.__index(5, 'Speed')", kNullObject);
    ExpectOutcome("mt.__newindex(T(), 'Speed', 1)", kNullObject);
    PushGlobal<F>("null", nullptr);
    ExpectOutcome("return null.Speed", kNullObject);
    ExpectOutcome("null.Speed = 1", kNullObject);
    F element;
    CPedListToken token;
    {
        QV::CStack stack(Lua());
        CLuaTypeBinding<F>::PushElement(stack, &element, token);
        lua_setglobal(stack.getState(), "element");
    }
    EXPECT_EQ(Eval("element.Speed"), "1.5");
    token.Renew();
    ExpectOutcome("return element.Speed", kInvalidReference);
    ExpectOutcome("element.Speed = 1", kInvalidReference);
    EXPECT_EQ(element.Speed, 1.5f);
    // Values made before the class was registered again keep reading their fields.
    {
        QV::CStack stack(Lua());
        CLuaTypeBinding<F>::Register(stack.getState());
    }
    Do("f.Count = 8 g = F() g.Count = 9");
    EXPECT_EQ(Eval("f.Count, g.Count"), "8,9");
}

}  // namespace ped_type_binding_test
