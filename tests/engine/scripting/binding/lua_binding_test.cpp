// Lua bindings: accessor values, automatic objects, classes, collections, global groups and properties, values.
#include "engine/scripting/binding/qv_AccessorValue.h"
#include "engine/scripting/binding/qv_LuaAutoObject.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"
#include "engine/scripting/binding/qv_LuaTypeRegistry.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "engine/scripting/binding/qv_LuaVariadicBinding.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/stack/qv_LuaTypeName.h"
#include "engine/scripting/stack/qv_LuaVariadicTable.h"
#include "engine/scripting/state/qv_LuaContentInterface.h"
#include "engine/scripting/stack/qv_LuaListing.h"
#include "engine/system/containers/qv_Buffer8.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "lua_context_support.h"
#include "lua_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Accessor values: scalars in the payload, text and vectors in a shared buffer released exactly once.
namespace accessor_value_test {

TEST(AccessorValues, TextIsSharedByCopiesAndFreedByTheLastRelease) {
    qvAccessorValue text;
    text.FromText("cloud");
    qvAccessorValue copy;
    copy.Copy(text);
    EXPECT_EQ(copy.GetData(), text.GetData());  // one buffer
    text.Release();
    EXPECT_EQ(text.tag(), qvAccessorValue::kEmpty);
    EXPECT_STREQ(copy.GetText(), "cloud");  // still held by the copy
    qv_Value_Release(&copy);
    EXPECT_EQ(copy.GetText(), nullptr);
    qv_Value_Release(&copy);  // released values hold nothing: a second release does nothing

    // Storing into a value releases what it held; copying a value onto one sharing its buffer keeps it.
    qvAccessorValue a;
    a.FromText("a");
    qvAccessorValue b(a);
    b = a;
    a.SetFloat(2.0f);
    EXPECT_STREQ(b.GetText(), "a");
    EXPECT_EQ(a.AsFloat(), 2.0f);
}

TEST(AccessorValues, TagsAndTheirReads) {
    qvAccessorValue value;
    value.SetFloat(1.5f);
    EXPECT_EQ(value.tag(), qvAccessorValue::kFloat);
    EXPECT_EQ(value.GetText(), nullptr);
    EXPECT_EQ(value.GetData(), nullptr);
    value.SetInt(-3);
    EXPECT_EQ(value.AsFloat(), -3.0f);
    value.SetBool(true);
    EXPECT_EQ(value.payload() & 0xFF, 1u);

    value.FromText("");
    ASSERT_EQ(value.GetSize(), 1u);  // the terminating zero alone
    EXPECT_EQ(value.GetText()[0], '\0');
    value.FromText(nullptr);
    EXPECT_STREQ(value.GetText(), "");

    value.SetVector3({1, 2, 3});
    EXPECT_EQ(value.tag(), qvAccessorValue::kBytes12);
    qvV3 v{};
    EXPECT_TRUE(value.CopyBytesTo(&v, qvAccessorValue::kBytes12, sizeof v));
    EXPECT_EQ(v.z, 3.0f);
    qvV2 small{};
    EXPECT_FALSE(value.CopyBytesTo(&small, qvAccessorValue::kBytes8, sizeof small));
    value.SetEmpty();
    EXPECT_EQ(value.tag(), qvAccessorValue::kEmpty);
}

TEST(AccessorValues, BuffersAreCopiesOrZeros) {
    const char bytes[4] = {1, 2, 3, 4};
    Buffer8* copy = qv_Buffer8_Create(4, bytes);
    ASSERT_EQ(copy->GetSize(), 4u);
    EXPECT_EQ(std::memcmp(copy->GetData(), bytes, 4), 0);
    copy->Release();
    Buffer8* zeros = qv_Buffer8_Create(3, nullptr);
    EXPECT_EQ(zeros->GetData()[0] + zeros->GetData()[1] + zeros->GetData()[2], 0);
    zeros->Release();
}

}  // namespace accessor_value_test

// Property tables, property values, listings and auto Lua objects: classes made scriptable from one
// registration function, their method slots, construction from Lua and who deletes what.
namespace lua_autoobject_test {

using qv_luatest::LuaTest;
using qv_luatest::RaisedInTest;

std::uint32_t Crc(const char* name) { return qv_CRC32(0, name, std::strlen(name)); }

// A base that comes before the auto-object base, so the auto base sits at an offset in the object.
struct ChangeNotifierDouble {
    virtual ~ChangeNotifierDouble() = default;
    int notified = 0;
    char padding[40] = {};
};

class CameraSetupDouble : public ChangeNotifierDouble, public QV::AutoLuaObject<CameraSetupDouble> {
public:
    static void RegisterLuaMembers() { RegisterMethod("set_camera_setup", &CameraSetupDouble::set_camera_setup); }
    void set_camera_setup(const std::string& name) {
        received.push_back(name);
        reached = this;
    }
    std::vector<std::string> received;
    const CameraSetupDouble* reached = nullptr;
};

class HazeDouble : public QV::AutoLuaObject<HazeDouble> {
public:
    static constexpr const char* kLuaTypeName = "HazeVolume";
    static inline int destroyed = 0;
    ~HazeDouble() { ++destroyed; }

    static void RegisterLuaMembers() {
        QV::AccessorTable& table = Accessors();
        table.Property("Count", &HazeDouble::GetCount, &HazeDouble::SetCount);
        table.Property("Radius", &HazeDouble::GetRadius, &HazeDouble::SetRadius);
        table.Property("WorldPos", &HazeDouble::WorldPos);
        table.Property("SizeRange", &HazeDouble::SizeRange);
        RegisterMethod("play", &HazeDouble::play);
        RegisterMethod("stop", &HazeDouble::stop);
        RegisterMethod("radius_twice", &HazeDouble::radius_twice);
        RegisterMethod("count_args", &HazeDouble::count_args);
        RegisterMethod("world_ref", &HazeDouble::world_ref);
    }
    std::uint32_t GetCount() const { return count; }
    void SetCount(std::uint32_t value) { count = value; }
    float GetRadius() const { return radius; }
    void SetRadius(float value) { radius = value; }
    qvV3& WorldPos() { return world; }
    qvV2& SizeRange() { return size_range; }
    void play(const qvV3& at) {
        played = at;
        playing = true;
    }
    void stop() { playing = false; }
    float radius_twice() const { return radius * 2; }
    int count_args(IStack& stack) {
        const int n = stack.size();
        stack.popFront(n);
        stack.push_qvS32(n);
        return 1;
    }
    int world_ref(IStack& stack) {
        stack.push_qvV3Ref(&world);
        return 1;
    }

    std::uint32_t count = 1;
    float radius = 1.0f;
    qvV3 world{};
    qvV2 size_range{};
    qvV3 played{};
    bool playing = false;
};

class VegDouble : public QV::AutoLuaObject<VegDouble> {
public:
    VegDouble() { Depth = 2; }
    static void RegisterLuaMembers() {
        Flags = QV::kQvLuaAutoObjectBraces;
        QV::AccessorTable& table = Accessors();
        table.Property("model", &VegDouble::GetModel, &VegDouble::SetModel);
        table.Property("cell_size", &VegDouble::GetCellSize, &VegDouble::SetCellSize);
        table.Property("scale_range", &VegDouble::ScaleRange);
        RegisterMethod("regenerate", &VegDouble::regenerate);
    }
    const QV::LuaString& GetModel() const { return model; }
    void SetModel(const QV::LuaString& value) { model = value; }
    float GetCellSize() const { return cell_size; }
    void SetCellSize(float value) { cell_size = value; }
    qvV2& ScaleRange() { return scale_range; }
    void regenerate() { ++regenerated; }

    QV::LuaString model = "tree";
    float cell_size = 1.0f;
    qvV2 scale_range{1, 1};
    int regenerated = 0;
};

// Two floats, braces on, no methods.
class PairDouble : public QV::AutoLuaObject<PairDouble> {
public:
    static void RegisterLuaMembers() {
        Flags = QV::kQvLuaAutoObjectBraces;
        Accessors().Property("a", &PairDouble::GetA, &PairDouble::SetA);
        Accessors().Property("b", &PairDouble::GetB, &PairDouble::SetB);
    }
    float GetA() const { return a; }
    void SetA(float v) { a = v; }
    float GetB() const { return b; }
    void SetB(float v) { b = v; }
    float a = 1.0f;
    float b = 2.5f;
};

// More methods than there are slots.
class CrowdedDouble : public QV::AutoLuaObject<CrowdedDouble> {
public:
    static void RegisterLuaMembers() {
        static std::vector<std::string> names = [] {
            std::vector<std::string> made;
            for (int i = 0; i < 201; ++i) made.push_back("m" + std::to_string(i));
            return made;
        }();
        for (const std::string& name : names) RegisterMethod(name.c_str(), &CrowdedDouble::touch);
    }
    void touch() { ++touched; }
    int touched = 0;
};

// Reference properties: a vector by constant reference and a collection by reference.
class AimDouble : public QV::AutoLuaObject<AimDouble> {
public:
    static constexpr const char* kLuaTypeName = "Aim";
    static inline int destroyed = 0;
    ~AimDouble() { ++destroyed; }
    static void RegisterLuaMembers() {
        Accessors().Property("Aim", &AimDouble::GetAim, &AimDouble::SetAim);
        Accessors().Property("Weights", &AimDouble::Weights);
        RegisterMethod("heading", &AimDouble::heading);
        RegisterMethod("weights", &AimDouble::Weights);
    }
    const qvV3& GetAim() const { return aim; }
    void SetAim(const qvV3& value) { aim = value; }
    QV::CLuaCollection<float>& Weights() { return weights; }
    float heading() const { return aim.x; }

    qvV3 aim{1, 2, 3};
    QV::CLuaCollection<float> weights;
};

int RowCount(const QV::LuaMethodEntry* table) {
    int rows = 0;
    while (table[rows].name) ++rows;
    return rows + 1;
}

class AutoObjects : public LuaTest {
protected:
    AutoObjects() {
        CameraSetupDouble::LuaRegister(L());
        HazeDouble::LuaRegister(L());
        VegDouble::LuaRegister(L());
        PairDouble::LuaRegister(L());
        AimDouble::LuaRegister(L());
        QV::CLuaCollection<float>::LuaRegister(L());
    }
    template <class T>
    void Expose(const char* name, T* object) {
        T::Push(state, object);
        lua_setglobal(L(), name);
    }
    void Collect() { ASSERT_EQ(Run("collectgarbage(); collectgarbage()"), ""); }
};

TEST_F(AutoObjects, MethodTablesHaveTheHandlersOneRowPerMethodAndAreBuiltOnce) {
    const QV::LuaMethodEntry* camera = CameraSetupDouble::GetMethodTable();
    ASSERT_EQ(RowCount(camera), 6);
    const char* handlers[] = {"__index", "__newindex", "__tostring", "__gc"};
    for (int row = 0; row < 4; ++row) EXPECT_STREQ(camera[row].name, handlers[row]);
    EXPECT_STREQ(camera[4].name, "set_camera_setup");
    EXPECT_EQ(camera[5].method, nullptr);

    EXPECT_EQ(RowCount(PairDouble::GetMethodTable()), 5);
    EXPECT_EQ(PairDouble::InvokerCount(), 0);

    // Once built, the same table; a later method gets no row.
    EXPECT_FALSE(CameraSetupDouble::RegisterMethod("late", &CameraSetupDouble::set_camera_setup));
    EXPECT_EQ(CameraSetupDouble::GetMethodTable(), camera);
    EXPECT_EQ(CameraSetupDouble::InvokerCount(), 1);

    // A 201st method is refused; the bank holds 200.
    EXPECT_EQ(RowCount(CrowdedDouble::GetMethodTable()), 205);
    EXPECT_EQ(CrowdedDouble::InvokerCount(), 200);
}

TEST_F(AutoObjects, MethodsReadTheirArgumentsAndReachTheCompleteObject) {
    CameraSetupDouble camera;
    HazeDouble haze;
    Expose("camera", &camera);
    Expose("haze", &haze);

    ASSERT_EQ(Run("camera:set_camera_setup() camera:set_camera_setup('chase')"), "");
    EXPECT_EQ(camera.received, (std::vector<std::string>{"", "chase"}));
    EXPECT_EQ(camera.reached, &camera);  // not the address of the auto-object base inside it
    EXPECT_EQ(Run("camera:set_camera_setup('a', 'b')"),
              RaisedInTest("call parameter mismatch - too many or too few a parameter count declared in call back"));

    ASSERT_EQ(Run("haze:play(qvV3(1, 2, 3))"), "");
    EXPECT_TRUE(haze.playing);
    EXPECT_EQ(haze.played.z, 3.0f);
    ASSERT_EQ(Run("haze:play() haze:stop()"), "");
    EXPECT_EQ(haze.played.x, 0.0f);  // no argument: a zero vector
    EXPECT_FALSE(haze.playing);
    haze.radius = 1.25f;
    EXPECT_EQ(Eval("haze:radius_twice()"), "2.5");
    EXPECT_EQ(Eval("haze:count_args(1, 'x', {})"), "3");

    // A method row applied to an object of another auto type, through the metatable.
    EXPECT_EQ(Run("debug.getmetatable(haze).stop(camera)"), RaisedInTest("Invalid object reference passed to C++"));
    EXPECT_EQ(Run("haze.stop()"), RaisedInTest("Attempt to call null object (did you type '.' instead of ':') ?"));
}

TEST_F(AutoObjects, ScriptsConstructFromATableOrACopyAndTheCollectorDeletesOnlyTheirs) {
    HazeDouble::destroyed = 0;
    ASSERT_EQ(Run("h = HazeVolume{Count = 3, Radius = 2.5, WorldPos = qvV3(1, 2, 3), SizeRange = qvV2(1, 2), bogus = 1}"),
              "");
    EXPECT_EQ(Eval("h.Count"), "3");
    EXPECT_EQ(Eval("h.Radius"), "2.5");
    EXPECT_EQ(Eval("h.WorldPos.y"), "2");
    EXPECT_EQ(Eval("h.SizeRange.y"), "2");
    EXPECT_EQ(Eval("h.bogus"), "nil");
    EXPECT_EQ(Eval("h"),
              "\nCount = 3,\nRadius = 2.5000,\nWorldPos = { 1.0000, 2.0000, 3.0000 },\nSizeRange = { 1.0000, 2.0000 },");
    HazeDouble* made = nullptr;
    ASSERT_EQ(CallProbe("h", [&](QV::CLuaStack& stack) {
                  made = HazeDouble::ToObject(L(), 1);
                  stack.clear();
                  return 0;
              }),
              "");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(HazeDouble::IsLuaOwned(made));
    EXPECT_NE(made->Cookie, 0);

    // A copy made by a script belongs to the script too; a native copy of a Lua-owned object does not.
    ASSERT_EQ(Run("c = HazeVolume(h)"), "");
    EXPECT_EQ(Eval("c.Radius + c.WorldPos.z"), "5.5");
    HazeDouble native_copy(*made);
    EXPECT_EQ(native_copy.Cookie, 0);
    EXPECT_FALSE(HazeDouble::IsLuaOwned(&native_copy));

    // A userdata of another class, or a number, leaves the defaults.
    EXPECT_EQ(Eval("HazeVolume(qvV3(5, 5, 5)).Radius"), "1");
    EXPECT_EQ(Eval("HazeVolume(7).Count"), "1");

    // A natively made object handed to Lua is never collected.
    auto* native = new HazeDouble();
    Expose("n", native);
    ASSERT_EQ(Run("h = nil c = nil n = nil"), "");
    Collect();
    EXPECT_EQ(HazeDouble::destroyed, 4);  // h, c and the two temporaries
    EXPECT_EQ(native->count, 1u);
    delete native;
}

TEST_F(AutoObjects, AWronglyTypedPropertyRaisesAndKeepsTheMember) {
    HazeDouble haze;
    Expose("haze", &haze);
    EXPECT_EQ(Run("haze.Radius = 'wide'"),
              RaisedInTest(" parameter mismatch or too few parameters [expected qvScalar]"));
    EXPECT_EQ(haze.radius, 1.0f);
    ASSERT_EQ(Run("haze.Radius = 4 haze.WorldPos = qvV3(7, 8, 9) haze.unknown = 1"), "");
    EXPECT_EQ(haze.radius, 4.0f);
    EXPECT_EQ(haze.world.x, 7.0f);
    // A vector read from a by-reference property is a copy for getter kind 1.
    ASSERT_EQ(Run("local w = haze.WorldPos w.x = 1"), "");
    EXPECT_EQ(haze.world.x, 7.0f);
}

TEST_F(AutoObjects, KeysAreNamesOrTheirCrc) {
    VegDouble veg;
    veg.cell_size = 3.0f;
    Expose("veg", &veg);
    EXPECT_EQ(Eval("veg[" + std::to_string(Crc("cell_size")) + "]"), "3");
    ASSERT_EQ(Run("veg[" + std::to_string(Crc("cell_size")) + "] = 5"), "");
    EXPECT_EQ(veg.cell_size, 5.0f);
    ASSERT_EQ(Run("veg.model = 'bush'"), "");
    EXPECT_EQ(veg.model, "bush");
    ASSERT_EQ(Run("veg:regenerate()"), "");
    EXPECT_EQ(veg.regenerated, 1);

    // The empty name and the number 0 are the same key.
    std::vector<std::uint32_t> keys;
    for (const char* argument : {"''", "0", "'cell_size'"}) {
        ASSERT_EQ(CallProbe(argument, [&](QV::CLuaStack& stack) {
                      keys.push_back(QV::qv_Lua_GetIdOrNameCrc(stack));
                      return 0;
                  }),
                  "");
    }
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{0u, 0u, Crc("cell_size")}));

    ASSERT_EQ(Run("v = " + std::string(VegDouble::GetTypeName()) + "{cell_size = 2, bogus = 1}"), "");
    EXPECT_EQ(Eval("v.cell_size"), "2");
}

TEST_F(AutoObjects, Listings) {
    // Listed as the first object of its type would be: the table starts empty, as after the last object died.
    PairDouble::Accessors().Clear();
    PairDouble pair;
    std::string text;
    QV::qv_LuaAccessor_List(PairDouble::Accessors(), &pair, 0, true, text);
    EXPECT_EQ(text, "\n{\na = 1.0000,\nb = 2.5000,\n},");

    // Depth 2 with braces: one tab around, two before each property; a copy keeps the depth and stays
    // native.
    ASSERT_EQ(Run("veg = " + std::string(VegDouble::GetTypeName()) + "()"), "");
    EXPECT_EQ(Eval("veg"),
              "\n\t{\n\t\tmodel = 'tree',\n\t\tcell_size = 1.0000,\n\t\tscale_range = { 1.0000, 1.0000 },\n\t},");
    VegDouble* made = nullptr;
    ASSERT_EQ(CallProbe("veg", [&](QV::CLuaStack& stack) {
                  made = VegDouble::ToObject(L(), 1);
                  stack.clear();
                  return 0;
              }),
              "");
    ASSERT_NE(made, nullptr);
    VegDouble copy(*made);
    EXPECT_EQ(copy.Depth, 2);
    EXPECT_FALSE(VegDouble::IsLuaOwned(&copy));

    // Text with quotes or control characters is escaped, so the listing cannot end its literal.
    made->model = "a'b\\\n";
    EXPECT_EQ(Eval("veg"),
              "\n\t{\n\t\tmodel = 'a\\'b\\\\\\n',\n\t\tcell_size = 1.0000,\n\t\tscale_range = { 1.0000, 1.0000 },\n\t},");
}

TEST_F(AutoObjects, TheLastObjectEmptiesThePropertyMapAndTheNextConstructionRefillsIt) {
    const QV::LuaMethodEntry* table = PairDouble::GetMethodTable();
    {
        PairDouble one;
        PairDouble::Accessors().EnsureRegistered();
        EXPECT_FALSE(PairDouble::Accessors().Empty());
    }
    EXPECT_EQ(PairDouble::LiveCount.load(), 0);
    EXPECT_TRUE(PairDouble::Accessors().Empty());

    ASSERT_EQ(Run("p = " + std::string(PairDouble::GetTypeName()) + "{b = 4}"), "");
    EXPECT_FALSE(PairDouble::Accessors().Empty());
    EXPECT_EQ(Eval("p.b"), "4");
    EXPECT_EQ(PairDouble::GetMethodTable(), table);
    ASSERT_EQ(PairDouble::Accessors().Sorted().size(), 2u);
    EXPECT_STREQ(PairDouble::Accessors().Sorted()[0]->GetName(), "a");  // the same order as before

    // A native object's properties read after the map was emptied (the read registers again).
    ASSERT_EQ(Run("p = nil"), "");
    Collect();
    EXPECT_TRUE(PairDouble::Accessors().Empty());
    PairDouble native;
    Expose("q", &native);
    EXPECT_EQ(Eval("q.a"), "1");
}

TEST_F(AutoObjects, ReferencesIntoAScriptObjectKeepItAlive) {
    AimDouble::destroyed = 0;
    ASSERT_EQ(Run("local a = Aim() aim = a.Aim weights = a.Weights a = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(AimDouble::destroyed, 0);
    ASSERT_EQ(Run("aim.x = 5"), "");
    EXPECT_EQ(Eval("aim.x"), "5");
    EXPECT_EQ(Eval("weights[1]"), "nil");
    ASSERT_EQ(Run("aim = nil weights = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(AimDouble::destroyed, 1);
}

TEST_F(AutoObjects, NoKeptValueReachesADestroyedObject) {
    // Storage that stays readable, so a stale use would read it instead of crashing.
    alignas(AimDouble) unsigned char storage[sizeof(AimDouble)];
    auto* aim = new (storage) AimDouble();
    aim->weights.Append(0.5f);
    QV::CLuaState other;
    luaL_openlibs(other.GetOwnedState());
    qv_LuaRegisterValueClasses(other.GetOwnedState());
    AimDouble::LuaRegister(other.getState());
    AimDouble::Push(other, aim);  // a second state: its values must stop too
    lua_setglobal(other.getState(), "elsewhere");
    Expose("a", aim);
    ASSERT_EQ(Run("v = a.Aim w = a.Weights m = a:weights()"), "");
    EXPECT_EQ(Eval("v.y + w[1] + m[1]"), "3");
    aim->~AimDouble();

    for (const char* use : {"return a.Aim", "return a:heading()", "return tostring(a)", "a.Aim = qvV3()", "return v.x",
                            "v.x = 1", "return w[1]", "return m[1]", "return tostring(v)"}) {
        EXPECT_NE(Run(use).find("Invalid object reference passed to C++"), std::string::npos) << use;
    }
    ASSERT_EQ(luaL_loadstring(other.getState(), "return elsewhere.Aim"), 0);
    ASSERT_NE(lua_pcall(other.getState(), 0, 1, 0), 0);
    EXPECT_NE(std::string(lua_tostring(other.getState(), -1)).find("Invalid object reference"), std::string::npos);
    lua_settop(other.getState(), 0);
}

// A method that hands out a reference into its object: the reference stops with a native object and keeps
// a script's object alive.
TEST_F(AutoObjects, ReferencesAMethodHandsOutStopWithTheObject) {
    HazeDouble::destroyed = 0;
    alignas(HazeDouble) unsigned char storage[sizeof(HazeDouble)];
    auto* haze = new (storage) HazeDouble();
    Expose("h", haze);
    ASSERT_EQ(Run("w = h:world_ref() w.y = 4 h = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(haze->world.y, 4.0f);
    haze->~HazeDouble();
    for (const char* use : {"return w.y", "w.x = 1"})
        EXPECT_EQ(Run(use), RaisedInTest("Invalid object reference passed to C++")) << use;

    ASSERT_EQ(Run("local made = HazeVolume() kept = made:world_ref() made = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(HazeDouble::destroyed, 1) << "only the native object";
    ASSERT_EQ(Run("kept.z = 5"), "");
    EXPECT_EQ(Eval("kept.z"), "5");
    ASSERT_EQ(Run("kept = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(HazeDouble::destroyed, 2);
}

// Objects of a class kept in a growable array whose content can be replaced, handed out as elements.
struct HazeShelf {
    std::vector<HazeDouble> hazes;
    std::uint32_t replacements = 0;
    static void* At(void* owner, std::uint32_t position) {
        auto& shelf = *static_cast<HazeShelf*>(owner);
        return position < shelf.hazes.size() ? &shelf.hazes[position] : nullptr;
    }
    static std::uint32_t Replacements(void* owner) { return static_cast<HazeShelf*>(owner)->replacements; }
};

// A reference a method of an element hands out is found through the element: once the content is
// replaced it designates nothing, however the array moved meanwhile.
TEST_F(AutoObjects, ReferencesIntoAnElementStopWhenTheContentIsReplaced) {
    HazeShelf shelf;
    shelf.hazes.resize(1);
    lua_pushnil(L());
    qv_LuaPushObjectElement(L(), &HazeShelf::At, &shelf, 0, HazeDouble::Class().Name(), &HazeShelf::Replacements);
    static_cast<qvLuaObjectBox*>(qv_LuaToCell(L(), -1)->box)->binding = &HazeDouble::Class();
    lua_setglobal(L(), "element");
    ASSERT_EQ(Run("w = element:world_ref() w.x = 6"), "");
    EXPECT_EQ(shelf.hazes[0].world.x, 6.0f);
    shelf.hazes.resize(64);  // the elements move
    EXPECT_EQ(Eval("w.x"), "6") << "found afresh through the element";
    shelf.hazes.clear();
    shelf.hazes.resize(1);
    ++shelf.replacements;
    EXPECT_EQ(Run("return w.x"), RaisedInTest("Invalid object reference passed to C++"));
}

TEST_F(AutoObjects, TheGeneratedNameIsThePrefixAndHexadecimal) {
    const std::string name = VegDouble::GetTypeName();
    ASSERT_GT(name.size(), std::strlen("AutoLuaObject_"));
    EXPECT_EQ(name.rfind("AutoLuaObject_", 0), 0u);
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", std::strlen("AutoLuaObject_")), std::string::npos);
    EXPECT_EQ(name, VegDouble::GeneratedName::Name());
    EXPECT_NE(name, PairDouble::GetTypeName());
    EXPECT_STREQ(HazeDouble::LuaTypeName(), "HazeVolume");
}

// ---- Property values and wrappers without a Lua object ----------------------------------------------------

struct Aim {
    const qvV3& GetAim() const { return aim; }
    void SetAim(const qvV3& value) { aim = value; }
    qvV3& Pos() { return pos; }
    float GetWeight() const { return weight; }
    void SetWeight(float value) { weight = value; }
    qvV3 aim{1, 1, 1};
    qvV3 pos{1, 1, 1};
    float weight = 0;

    static QV::AccessorTable& Table() {
        static QV::AccessorTable table([] {
            Table().Property("aim", &Aim::GetAim, &Aim::SetAim);
            Table().Property("pos", &Aim::Pos);
            Table().Property("weight", &Aim::GetWeight, &Aim::SetWeight);
        });
        return table;
    }
};

TEST(PropertyValues, ConvertOnTheWayIn) {
    Aim aim;
    QV::AccessorTable& table = Aim::Table();
    table.EnsureRegistered();
    QV::PropertyValue value;

    value.SetInt(3);
    table.Find(Crc("weight"))->SetFromValue(&aim, value);
    EXPECT_EQ(aim.weight, 3.0f);

    // A vector of another size: setter kind 3 gets zeros, kind 5 keeps the member.
    value.SetVector2({4, 5});
    table.Find(Crc("aim"))->SetFromValue(&aim, value);
    table.Find(Crc("pos"))->SetFromValue(&aim, value);
    EXPECT_EQ(aim.aim.x + aim.aim.y + aim.aim.z, 0.0f);
    EXPECT_EQ(aim.pos.x, 1.0f);

    // Copying every property from one object to another.
    Aim source;
    source.aim = {7, 8, 9};
    source.pos = {3, 3, 3};
    source.weight = 0.5f;
    QV::qv_LuaAccessor_Copy(table, &source, &aim);
    EXPECT_EQ(aim.aim.z, 9.0f);
    EXPECT_EQ(aim.pos.y, 3.0f);
    EXPECT_EQ(aim.weight, 0.5f);
}

TEST(PropertyValues, TextBuffersAreSharedByCopiesAndReleasedOnce) {
    QV::PropertyValue text;
    text.SetString("cloud");
    QV::PropertyValue copy(text);
    QV::PropertyValue assigned;
    assigned = text;
    text.SetInt(2);  // releases this value's reference only
    EXPECT_EQ(copy.GetString(), "cloud");
    EXPECT_EQ(assigned.GetString(), "cloud");
    assigned = copy;  // the same buffer: kept alive across the assignment
    EXPECT_EQ(assigned.GetString(), "cloud");
    copy.Clear();
    EXPECT_EQ(copy.tag(), QV::PropertyValue::kEmpty);
    EXPECT_EQ(assigned.GetString(), "cloud");
    EXPECT_EQ(text.AsFloat(), 2.0f);
}

TEST(Stringifiers, WriteValuesAsTableFields) {
    auto text = [](auto value, const char* name) {
        std::string out;
        QV::GenericStringifier<decltype(value)>::Instance()->Append(out, name, &value, nullptr);
        return out;
    };
    EXPECT_EQ(text(true, "visible"), "visible = true,");
    EXPECT_EQ(text(std::uint32_t{3000000000u}, nullptr), "3000000000,");
    EXPECT_EQ(text(qvColour{0.999f, 1.0f, 0.0f, 0.5f}, nullptr), "{ 254, 255, 0, 127 },");
    EXPECT_EQ(text(QV::LuaString("abc"), nullptr), "'abc',");
    EXPECT_EQ(text(1.5f, "odd name"), "['odd name'] = 1.5000,");
}

}  // namespace lua_autoobject_test

namespace lua_autoobject_test {

// A type object that scripts define through a table (a shrubbery, say): the table's own fields stay in
// the table, every other field is a property of the one native object.
struct ShrubType {
    bool GetEnabled() const { return enabled; }
    void SetEnabled(bool value) { enabled = value; }
    std::uint32_t GetPartitions() const { return partitions; }
    void SetPartitions(std::uint32_t value) { partitions = value; }
    bool enabled = true;
    std::uint32_t partitions = 5;

    static QV::AccessorTable& Table() {
        static QV::AccessorTable table([] {
            Table().Property("enabled", &ShrubType::GetEnabled, &ShrubType::SetEnabled);
            Table().Property("partitions", &ShrubType::GetPartitions, &ShrubType::SetPartitions);
        });
        return table;
    }
};

TEST_F(AutoObjects, DefinitionTablesAreViewsOfTheirTypeObject) {
    ShrubType shrub;
    ASSERT_EQ(Run("bush = {_NAME = 'bush'} shrub_meta = {}"), "");
    lua_getglobal(L(), "shrub_meta");
    QV::qv_LuaAccessor_BindTypeMetatable(L(), ShrubType::Table(), &shrub);
    lua_pop(L(), 1);
    ASSERT_EQ(Run("setmetatable(bush, shrub_meta)"), "");

    EXPECT_EQ(Eval("bush.partitions"), "5");
    EXPECT_EQ(Eval("bush._NAME"), "bush");  // the table's own field
    ASSERT_EQ(Run("bush.partitions = 7 bush.enabled = false bush.cell_size = 3"), "");
    EXPECT_EQ(shrub.partitions, 7u);
    EXPECT_FALSE(shrub.enabled);
    EXPECT_EQ(Eval("rawget(bush, 'cell_size')"), "nil");  // not a property: dropped
    EXPECT_EQ(Eval("bush"), "\nenabled = false,\npartitions = 7,");
}

}  // namespace lua_autoobject_test

// Native classes in scripts: registration layout, one wrapper per object, checked calls, release of
// destroyed objects (also from another thread), objects made by scripts, thunktors and the content
// interface.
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
    // A reference into the object: writing through it changes the object.
    int position(IStack& stack) {
        stack.push_qvV3Ref(&pos);
        return 1;
    }

    int value = 7;
    qvV3 pos{1, 2, 3};
};

const QV::LuaClassMethod<CThing> CThing::kLuaMethods[] = {
    {"test", &CThing::test},
    {"twice", &CThing::twice},
    {"wrong", &CThing::declaresOneLeavesTwo},
    {"position", &CThing::position},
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

TEST_F(LuaClass, ACellPushedByItselfIsTheWrappersCellAndReachesUserdataMetamethods) {
    alignas(CThing) unsigned char storage[sizeof(CThing)];
    auto* thing = new (storage) CThing();
    CThing::PushCell(L(), thing);
    state.setGlobalFromTop("cell");
    CThing::PushCell(L(), thing);
    state.pushGlobal("cell");
    EXPECT_TRUE(lua_rawequal(L(), -1, -2)) << "one cell per object and state";
    state.clear();
    EXPECT_EQ(Eval("type(cell)"), "userdata");
    EXPECT_EQ(Eval("cell:test()"), "7");
    Publish("t", thing);
    EXPECT_EQ(Eval("rawequal(rawget(t, 0), cell)"), "true") << "the wrapper made later holds the same cell";
    thing->~CThing();
    ExpectRaised("cell:test()", "Attempt to call null object");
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

// The collector finishing the wrapper of a destroyed object calls nothing and raises nothing (an error there
// would fail the script call the collection happened to run in); the object's other methods still refuse.
TEST_F(LuaClass, CollectingTheWrapperOfADestroyedObjectIsNoError) {
    alignas(CFields) unsigned char storage[sizeof(CFields)];
    auto* fields = new (storage) CFields();
    CFields::Push(L(), fields);
    state.setGlobalFromTop("gone");
    state.clear();
    fields->~CFields();
    ExpectRaised("gone:name()", "method name in class Fields?");
    EXPECT_EQ(Run("local mt = debug.getmetatable(gone) mt.__gc(gone)"), "");
    EXPECT_EQ(Run("gone = nil collectgarbage('collect') collectgarbage('collect')"), "");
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

// A reference a method hands out into its object stops with the object: through the wrapper or the cell,
// a script that keeps it past the object gets an invalid reference instead of reading freed memory; one
// into an object a script made keeps that object alive.
TEST_F(LuaClass, ReferencesIntoAnObjectStopWithIt) {
    alignas(CThing) unsigned char storage[sizeof(CThing)];
    auto* thing = new (storage) CThing();
    Publish("t", thing);
    CThing::PushCell(L(), thing);
    state.setGlobalFromTop("cell");
    ASSERT_EQ(Run("pos = t:position() again = cell:position() pos.x = 10 again.z = 30"), "");
    EXPECT_EQ(thing->pos.x, 10.0f);
    EXPECT_EQ(thing->pos.z, 30.0f);
    ASSERT_EQ(Run("t = nil cell = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(Eval("pos.y"), "2") << "the reference keeps the object's value, not the object";
    thing->~CThing();
    // The storage stays readable: a stale read would give the old numbers instead of failing.
    for (const char* use : {"local x = pos.x", "pos.y = 1", "local z = again.z", "local s = tostring(again)"})
        ExpectRaised(use, "Invalid object reference passed to C++");

    ASSERT_EQ(Run("local made = Test() kept = made:position() made = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(CThing::s_destroyed, 1) << "only the native object";
    EXPECT_EQ(Eval("kept.z"), "3");
    ASSERT_EQ(Run("kept = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(CThing::s_destroyed, 2);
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

// Native code that sees an object a script made: pushes it back (its cell, or its wrapper), or deletes it.
int PushCellBack(lua_State* L) {
    QV::CLuaStack stack(L);
    CThing* thing = CThing::Read(stack);
    CThing::PushCell(L, thing);
    return 1;
}
int PushWrapperBack(lua_State* L) {
    QV::CLuaStack stack(L);
    CThing* thing = CThing::Read(stack);
    CThing::Push(L, thing);
    return 1;
}
int DeleteIt(lua_State* L) {
    QV::CLuaStack stack(L);
    delete CThing::Read(stack);
    return 0;
}

// A script-made object enters the state's table of cells only once native code has seen it, and is the
// same value whenever native code pushes it from then on; deleted by native code or by an explicit
// collector call, every value of it reports a null object and the collector deletes nothing again.
TEST_F(LuaClass, ScriptMadeObjectsAreTheSameValueOnceNativeCodeHasSeenThem) {
    lua_register(L(), "pushCellBack", &PushCellBack);
    lua_register(L(), "pushWrapperBack", &PushWrapperBack);
    lua_register(L(), "deleteIt", &DeleteIt);
    EXPECT_EQ(Eval("(function() local o = Test() return rawequal(pushCellBack(o), o) end)()"), "true");
    ASSERT_EQ(Run("local o = Test() local w = pushWrapperBack(o) "
                  "same = {rawequal(w[0], o), rawequal(pushWrapperBack(o), w), rawequal(pushCellBack(o), o)}"),
              "");
    EXPECT_EQ(Eval("same[1] and same[2] and same[3]"), "true");
    EXPECT_EQ(Eval("(function() local o = Test() o:test() return rawequal(pushCellBack(o), o) end)()"), "true");
    ASSERT_EQ(Run("collectgarbage() collectgarbage()"), "");
    CThing::s_destroyed = 0;
    ASSERT_EQ(Run("made = Test() deleteIt(made)"), "");
    EXPECT_EQ(CThing::s_destroyed, 1);
    ExpectRaised("made:test()", "method test in class Test?");
    ASSERT_EQ(Run("gc = made.__gc seen = Test() seen:test() gc(seen) unseen = Test() gc(unseen)"), "");
    EXPECT_EQ(CThing::s_destroyed, 3);
    ExpectRaised("seen:test()", "method test in class Test?");
    ExpectRaised("unseen:test()", "method test in class Test?");
    ASSERT_EQ(Run("made = nil seen = nil unseen = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(CThing::s_destroyed, 3);
    // Objects made and dropped unseen are each deleted once.
    ASSERT_EQ(Run("for i = 1, 1000 do local o = Test() end collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(CThing::s_destroyed, 1003);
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

// Collections in scripts: keys, table replacement and fills, the owner's callbacks, texts, element
// references that follow the items, and collections that scripts make.
namespace lua_collection_test {

using QV::CLuaCollection;
using qv_luatest::LuaTest;
using qv_luatest::RaisedInTest;

// Records what a collection reports.
struct Recorder {
    int replaced = 0;
    std::vector<std::pair<int, std::string>> changed;  // (position, previous value as text)

    void OnReplaced() { ++replaced; }
    void OnIntChanged(int* position, void* previous) {
        changed.emplace_back(*position, std::to_string(*static_cast<int*>(previous)));
    }
    void OnFloatChanged(int* position, void* previous) {
        changed.emplace_back(*position, std::to_string(*static_cast<float*>(previous)));
    }
};

template <class T>
void Watch(CLuaCollection<T>& c, Recorder& r, void (Recorder::*element)(int*, void*)) {
    c.SetListener(new QV::TDelegate0<Recorder, void>(&r, &Recorder::OnReplaced));
    c.SetNotifier(new QV::TDelegate2<Recorder, void, int*, void*>(&r, element));
}

class LuaCollections : public LuaTest {
protected:
    LuaCollections() {
        CLuaCollection<int>::LuaRegister(L());
        CLuaCollection<float>::LuaRegister(L());
        CLuaCollection<qvV3>::LuaRegister(L());
        CLuaCollection<QV::LuaString>::LuaRegister(L());
        CLuaCollection<CLuaCollection<int>>::LuaRegister(L());
    }
    template <class T>
    void Expose(const char* name, CLuaCollection<T>& c) {
        QV::qv_Lua_PushCollection(state, &c);
        lua_setglobal(L(), name);
    }
    // Takes the global's value into the collection as a native owner would.
    template <class T>
    std::string Take(CLuaCollection<T>& c, const std::string& expression) {
        return CallProbe(expression, [&](QV::CLuaStack& stack) {
            stack.get_CLuaCollection(c);
            stack.clear();
            return 0;
        });
    }
};

TEST_F(LuaCollections, KeysOutsideTheItemsReadNilAndAssignNothing) {
    CLuaCollection<int> c;
    for (int v : {1, 2, 3}) c.Append(v);
    c.SetName("two", 1);
    Recorder r;
    Watch(c, r, &Recorder::OnIntChanged);
    Expose("c", c);

    for (const char* key : {"0", "-1", "4", "'unknown'", "'0'", "1e10"}) {
        EXPECT_EQ(Eval(std::string("c[") + key + "]"), "nil") << key;
        EXPECT_EQ(Run(std::string("c[") + key + "] = 9"), "") << key;
    }
    EXPECT_EQ(Eval("c[1] + c['2'] + c.two + c[3]"), "8");
    EXPECT_EQ(c.count(), 3u);
    EXPECT_EQ(c[0] + c[1] + c[2], 6);
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(r.replaced, 0);
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(LuaCollections, ATableReplacesItemsAndNames) {
    CLuaCollection<float> c;
    Recorder r;
    Watch(c, r, &Recorder::OnFloatChanged);
    Expose("c", c);

    ASSERT_EQ(Take(c, "{1.5, 2.5, x = 3.5}"), "");
    ASSERT_EQ(c.count(), 3u);
    EXPECT_EQ(c[0], 1.5f);
    EXPECT_EQ(c[1], 2.5f);
    EXPECT_EQ(c[2], 3.5f);
    EXPECT_EQ(c.IndexOf("x"), 2);
    EXPECT_EQ(Eval("c.x == c[3] and c.x == 3.5"), "true");
    EXPECT_EQ(r.replaced, 1);

    // Numeric keys only order the items.
    ASSERT_EQ(Take(c, "{[5] = 8}"), "");
    EXPECT_EQ(c.count(), 1u);
    EXPECT_EQ(Eval("c[1]"), "8");
    EXPECT_EQ(Eval("c[5]"), "nil");
    EXPECT_EQ(Eval("c.x"), "nil");

    // An empty table empties items and names; the listener runs once per replacement, the notifier never.
    ASSERT_EQ(Take(c, "{}"), "");
    EXPECT_EQ(c.count(), 0u);
    EXPECT_TRUE(c.nameIndex.empty());
    EXPECT_EQ(r.replaced, 3);
    EXPECT_TRUE(r.changed.empty());
}

TEST_F(LuaCollections, ACollectionOfCollectionsTakesEachInnerTable) {
    CLuaCollection<CLuaCollection<int>> outer;
    outer.defaultValue.Append(7);
    Expose("o", outer);
    ASSERT_EQ(Take(outer, "{{1, 2}, {}, named = {3}}"), "");
    ASSERT_EQ(outer.count(), 3u);
    EXPECT_EQ(outer.IndexOf("named"), 2);
    EXPECT_EQ(outer[1].count(), 0u);  // an inner table replaces the default's items too
    EXPECT_EQ(Eval("o[1][2] + o.named[1]"), "5");
    EXPECT_EQ(Eval("o"), "{ 1, 2, 3, }");
}

TEST_F(LuaCollections, ANonTableFillsEveryItemWithoutCallbacks) {
    CLuaCollection<float> c;
    c.Resize(3);
    Recorder r;
    Watch(c, r, &Recorder::OnFloatChanged);
    ASSERT_EQ(Take(c, "7"), "");
    for (float v : c) EXPECT_EQ(v, 7.0f);
    EXPECT_EQ(r.replaced, 0);
    EXPECT_TRUE(r.changed.empty());

    // An empty collection reads nothing: the argument stays.
    CLuaCollection<float> empty;
    int left = -1;
    ASSERT_EQ(CallProbe("7", [&](QV::CLuaStack& stack) {
                  stack.get_CLuaCollection(empty);
                  left = stack.size();
                  stack.clear();
                  return 0;
              }),
              "");
    EXPECT_EQ(left, 1);
    EXPECT_EQ(empty.count(), 0u);
}

TEST_F(LuaCollections, AnAssignedItemNotifiesWithItsPreviousValue) {
    CLuaCollection<int> c;
    for (int v : {1, 2, 3}) c.Append(v);
    Recorder r;
    Watch(c, r, &Recorder::OnIntChanged);
    Expose("c", c);
    ASSERT_EQ(Run("c[2] = 9"), "");
    EXPECT_EQ(c[1], 9);
    ASSERT_EQ(r.changed.size(), 1u);
    EXPECT_EQ(r.changed[0], std::make_pair(1, std::string("2")));
}

TEST_F(LuaCollections, AWronglyTypedValueRaisesAndChangesNothing) {
    CLuaCollection<float> c;
    c.Resize(2, 4.0f);
    Recorder r;
    Watch(c, r, &Recorder::OnFloatChanged);
    Expose("c", c);
    EXPECT_EQ(Run("c[1] = {}"), RaisedInTest(" parameter mismatch or too few parameters [expected qvScalar]"));
    EXPECT_EQ(c[0], 4.0f);
    EXPECT_TRUE(r.changed.empty());

    // Inside a table walk: the items read so far stay, the listener does not run.
    EXPECT_NE(Take(c, "{1, 'x', 3}"), "");
    ASSERT_EQ(c.count(), 1u);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(r.replaced, 0);
}

TEST_F(LuaCollections, Texts) {
    CLuaCollection<int> ints;
    CLuaCollection<int> none;
    CLuaCollection<float> floats;
    CLuaCollection<qvV3> vectors;
    CLuaCollection<QV::LuaString> texts;
    for (int v : {1, 2, 3}) ints.Append(v);
    for (float v : {1.0f, 2.0f, 3.0f}) floats.Append(v);
    floats.SetName("b", 1);
    vectors.Append({1, 2, 3});
    texts.Append("it's");
    Expose("ints", ints);
    Expose("none", none);
    Expose("floats", floats);
    Expose("vectors", vectors);
    Expose("texts", texts);
    EXPECT_EQ(Eval("ints"), "{ 1, 2, 3, }");
    EXPECT_EQ(Eval("none"), "{ }");
    EXPECT_EQ(Eval("floats"), "{ b = 2.0000, }");  // only the named items once any is named
    EXPECT_EQ(Eval("vectors"), "{ {1.0000, 2.0000, 3.0000}, }");
    EXPECT_EQ(Eval("texts"), "{ \n\t'it\\'s',\n}");
    EXPECT_EQ(Eval("texts[1]"), "it's");

    // As a property value: the stringifier of a collection.
    floats.multiline = true;
    floats.Clear();
    floats.Append(1.0f);
    floats.SetName("a", 0);
    std::string text;
    QV::GenericStringifier<CLuaCollection<float>>::Instance()->Append(text, "weights", &floats, nullptr);
    EXPECT_EQ(text, "weights = \n{\na = 1.0000, \n}");
}

TEST_F(LuaCollections, AVectorItemIsAReferenceThatFollowsTheItem) {
    CLuaCollection<qvV3> c;
    c.Append({1, 2, 3});
    Expose("c", c);
    ASSERT_EQ(Run("v = c[1]; v.x = 5"), "");
    EXPECT_EQ(c[0].x, 5.0f);

    // Growth moves the items; the reference still designates item 1.
    for (int i = 0; i < 100; ++i) c.Append({0, 0, 0});
    ASSERT_EQ(Run("v.y = 6"), "");
    EXPECT_EQ(c[0].y, 6.0f);

    // Once the item is gone the reference is an invalid reference, not a read of freed memory.
    c.Clear();
    EXPECT_EQ(Run("v.z = 1"), RaisedInTest("Invalid object reference passed to C++"));
    EXPECT_EQ(Run("local x = v.x"), RaisedInTest("Invalid object reference passed to C++"));
}

// A script that kept an item across a wholesale replacement would otherwise edit whatever item now sits
// at that position; it gets an invalid reference instead, while references taken afterwards work.
TEST_F(LuaCollections, ItemReferencesGoStaleWhenTheContentIsReplaced) {
    CLuaCollection<qvV3> vectors;
    vectors.Append({1, 2, 3});
    CLuaCollection<CLuaCollection<int>> outer;
    outer.Append(CLuaCollection<int>());
    outer[0].Append(4);
    Expose("vectors", vectors);
    Expose("outer", outer);
    ASSERT_EQ(Run("v = vectors[1]; inner = outer[1]"), "");

    ASSERT_EQ(Take(vectors, "{qvV3(7, 8, 9)}"), "");
    ASSERT_EQ(Take(outer, "{{5}}"), "");
    const std::string invalid = RaisedInTest("Invalid object reference passed to C++");
    EXPECT_EQ(Run("v.x = 1"), invalid);
    EXPECT_EQ(Run("local x = inner[1]"), invalid);
    EXPECT_EQ(vectors[0].x, 7.0f);

    // Copying another collection over this one replaces its content too.
    ASSERT_EQ(Run("v = vectors[1]; v.x = 2"), "");
    EXPECT_EQ(vectors[0].x, 2.0f);
    CLuaCollection<qvV3> other;
    other.Append({0, 0, 0});
    vectors = other;
    EXPECT_EQ(Run("v.x = 1"), invalid);
    EXPECT_EQ(Eval("vectors[1].x + outer[1][1]"), "5");
}

TEST_F(LuaCollections, ScriptsMakeCollectionsTheyOwn) {
    const std::string name = CLuaCollection<float>::TypeName();
    EXPECT_EQ(name.rfind("CluaCollection_", 0), 0u);
    EXPECT_NE(name, CLuaCollection<int>::TypeName());
    EXPECT_EQ(Eval(name + "(1, 2)"), "{ }");

    // Filled through a native reader, read back, then collected with a vector reference outliving the
    // script's own name for it.
    CLuaCollection<qvV3>* made = nullptr;
    ASSERT_EQ(Run("mine = " + std::string(CLuaCollection<qvV3>::TypeName()) + "()"), "");
    ASSERT_EQ(CallProbe("mine", [&](QV::CLuaStack& stack) {
                  made = static_cast<CLuaCollection<qvV3>*>(
                      qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(qv_LuaToCell(L(), 1)->box)));
                  stack.clear();
                  return 0;
              }),
              "");
    ASSERT_NE(made, nullptr);
    made->Append({1, 1, 1});
    ASSERT_EQ(Run("ref = mine[1]; mine = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(Eval("ref.x"), "1");
    ASSERT_EQ(Run("ref = nil; collectgarbage(); collectgarbage()"), "");
}

}  // namespace lua_collection_test

// Global property groups (values shared by scripts and native code, dotted look-ups) and variadic tables
// (nine-slot records read from Lua tables, with names and global-property values).
namespace lua_global_groups_test {

using qv_luacontext::ContextTest;
using QV::CLuaGlobalProperties;

// The shared script state of the active data, with "vfx_global" and the "v3" creator, and a colour group
// module on disk.
class GlobalGroups : public ContextTest {
protected:
    GlobalGroups() {
        Script("effects\\globals\\colour.lua",
               "local t = {_NAME = 'effects.globals.colour'} strict_type('v3')(t) vfx_global(t) colour = t "
               "t.blood_red = qvV3(0.5, 0, 0)");
        qv_Lua_InstallActiveDataHooks();
        qv_Service_CreateActiveData();
        qv_LuaGlobalProperties_Init();
        QV::CGlobalPropertyCreator<qvV3>::Register("v3");
    }
    // Loads the colour module (the first look-up of the group does).
    void LoadColour() { ASSERT_NE(qv_LoadLuaGlobalProperty("effects.globals.colour"), nullptr); }
    ~GlobalGroups() override {
        qv_LuaGlobalProperties_Shutdown();
        qv_Service_DeleteActiveData();
        qv_ActiveData_SetScriptHooks(nullptr);
    }
    // Runs text in the shared state; its print output.
    std::string Shared(const std::string& text) {
        qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
        auto* shared = static_cast<QV::CLua*>(guard->GetScriptState());
        shared->setOutput(&channels, 0);
        ClearPrinted();
        shared->parseStream(text.c_str());
        return Printed();
    }
};

TEST_F(GlobalGroups, ScriptsAndNativeHoldersShareTheValues) {
    qvV3* red = QV::qv_GlobalProperty_FindValueOf<qvV3>("effects.globals.colour.blood_red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->x, 0.5f);
    // The bare group name is completed; the same value.
    EXPECT_EQ(QV::qv_GlobalProperty_FindValueOf<qvV3>("colour.blood_red"), red);

    // A later assignment in Lua reaches the holder of the pointer; so does a component write.
    EXPECT_EQ(Shared("colour.blood_red = qvV3(0.75, 0.25, 0) print(colour.blood_red.y)"), "0.25\n");
    EXPECT_EQ(red->x, 0.75f);
    ASSERT_EQ(Shared("colour.blood_red.z = 1"), "");
    EXPECT_EQ(red->z, 1.0f);

    // Native stores, found from Lua.
    auto* group = dynamic_cast<CLuaGlobalProperties<qvV3>*>(qv_LoadLuaGlobalProperty("effects.globals.colour"));
    ASSERT_NE(group, nullptr);
    group->StoreValue("sky", {0, 0, 1});
    EXPECT_EQ(Shared("print(colour.sky.z, tostring(colour))"), "1\t\neffects.globals.colour\n");
}

TEST_F(GlobalGroups, UnknownNamesGiveTheDefaultAndSayWhy) {
    LoadColour();
    qv_files_test::LogCapture log;
    // Never assigned: the last value Set in the group, logged.
    EXPECT_EQ(Shared("print(colour.nothing.x)"), "0.5\n");
    EXPECT_EQ(qv_files_test::LogCapture::Count("Invalid Global Property Name 'nothing'. Returning Default"), 1);
    qvV3* fallback = QV::qv_GlobalProperty_FindValueOf<qvV3>("colour.nothing");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->x, 0.5f);

    // No dot: null, nothing logged. A missing group: null and the loader's message.
    const int before = qv_files_test::LogCapture::Count("Invalid Global Property");
    EXPECT_EQ(QV::qv_GlobalProperty_FindValueOf<qvV3>("nodot"), nullptr);
    EXPECT_EQ(qv_files_test::LogCapture::Count("Invalid Global Property"), before);
    EXPECT_EQ(QV::qv_GlobalProperty_FindValueOf<qvV3>("absent.value"), nullptr);
    EXPECT_EQ(qv_files_test::LogCapture::Count("Error loading global property: absent"), 1);
    // A look-up of another value type finds nothing in a vector group.
    EXPECT_EQ(qv_GlobalProperty_FindValue("effects.globals.colour.blood_red"), nullptr);

    // A wrongly typed assignment raises in the script.
    const std::string raised = Shared("local ok, e = pcall(function() colour.bad = true end) print(e)");
    EXPECT_NE(raised.find("parameter mismatch"), std::string::npos) << raised;
}

TEST_F(GlobalGroups, ReferencesCutAtTheFirstDotAndFieldsMayHoldDots) {
    LoadColour();
    auto* group = dynamic_cast<CLuaGlobalProperties<qvV3>*>(qv_LoadLuaGlobalProperty("effects.globals.colour"));
    ASSERT_NE(group, nullptr);
    group->StoreValue("dark.red", {0.25f, 0, 0});
    qvV3* red = qv_GlobalProperty_FindValue<qvV3>("colour.blood_red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red, qv_GlobalProperty_FindField<qvV3>("colour", "blood_red"));
    EXPECT_EQ(red, QV::qv_GlobalProperty_FindValueOf<qvV3>("colour.blood_red"));
    qvV3* dark = qv_GlobalProperty_FindValue<qvV3>("colour.dark.red");
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(dark->x, 0.25f);
    // The held pointer sees a later script assignment.
    ASSERT_EQ(Shared("colour.blood_red = qvV3(0.125, 0, 0)"), "");
    EXPECT_EQ(red->x, 0.125f);

    qv_files_test::LogCapture log;
    qvV3* fallback = qv_GlobalProperty_FindValue<qvV3>("colour.nope");
    EXPECT_EQ(fallback, &group->Scratch());
    EXPECT_EQ(qv_files_test::LogCapture::Count("Invalid Global Property Name 'nope'. Returning Default"), 1);

    // Both reference forms go through one look-up: the cut at the first '.', and where no group has that
    // name, the cut at the last one (the full module name of the group).
    struct Case {
        const char* reference;
        qvV3* expected;
        const char* logged;  // a line the look-up adds, or null for none
    };
    const Case cases[] = {
        {"colour.blood_red", red, nullptr},
        {"colour.dark.red", dark, nullptr},
        {"effects.globals.colour.blood_red", red, nullptr},
        {"effects.globals.colour.nope", &group->Scratch(), "Invalid Global Property Name 'nope'. Returning Default"},
        {"colour.", &group->Scratch(), "Invalid Global Property Name ''. Returning Default"},
        {"nodot", nullptr, nullptr},
        {"absent.value", nullptr, "Error loading global property: absent"},
        {"absent.x.y", nullptr, "Error loading global property: absent"},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const char* shown = c.reference ? c.reference : "(null)";
        const int before = c.logged ? qv_files_test::LogCapture::Count(c.logged) : 0;
        const int errors = qv_files_test::LogCapture::Count("Error loading global property");
        EXPECT_EQ(qv_GlobalProperty_FindValue<qvV3>(c.reference), c.expected) << shown;
        EXPECT_EQ(QV::qv_GlobalProperty_FindValueOf<qvV3>(c.reference), c.expected) << shown;
        if (c.logged) {
            EXPECT_EQ(qv_files_test::LogCapture::Count(c.logged), before + 2) << shown;
        }
        // A first cut that names no group, when a later one does, leaves no error behind.
        if (c.expected) {
            EXPECT_EQ(qv_files_test::LogCapture::Count("Error loading global property"), errors) << shown;
        }
    }
    // A look-up of another value type finds nothing in a vector group (rather than reading a vector as
    // something else), by reference or by group and field, for every value type the readers use.
    using Records = QV::CLuaCollection<QV::CLuaTableVariadic<std::string, qvV3, int, int, int, int, int, int, int>>;
    const auto none = [](auto* found) { return found == nullptr; };
    EXPECT_TRUE(none(qv_GlobalProperty_FindValue<std::int32_t>("colour.blood_red")));
    EXPECT_TRUE(none(qv_GlobalProperty_FindValue<unsigned int>("colour.blood_red")));
    EXPECT_TRUE(none(qv_GlobalProperty_FindValue<float>("colour.blood_red")));
    EXPECT_TRUE(none(qv_GlobalProperty_FindValue<bool>("colour.blood_red")));
    EXPECT_TRUE(none(qv_GlobalProperty_FindValue<std::string>("colour.blood_red")));
    EXPECT_TRUE(none(qv_GlobalProperty_FindValue<Records>("colour.blood_red")));
    EXPECT_TRUE(none(qv_GlobalProperty_FindField<float>("colour", "blood_red")));
    EXPECT_TRUE(none(qv_GlobalProperty_FindField<std::string>("colour", "blood_red")));
}

TEST_F(GlobalGroups, AValueReadBeforeTheGroupsAreClearedBecomesAnInvalidReference) {
    LoadColour();
    ASSERT_EQ(Shared("kept = colour.blood_red print(kept.x)"), "0.5\n");
    qv_LuaGlobalProperties_Clear();
    EXPECT_NE(Shared("local ok, e = pcall(function() kept.x = 2 end) print(e)").find("Invalid object reference"),
              std::string::npos);
}

TEST(GlobalPropertyCreators, TheFirstCreatorOfATypeNameStays) {
    class Other : public QV::IGlobalPropertyCreator {
    public:
        QV::ILuaGlobalProperty* Create(const char* name) override { return new CLuaGlobalProperties<qvV3>(name); }
    } other;
    EXPECT_TRUE(qv_LuaGlobalProperties_RegisterCreator("v3", &other));
    EXPECT_FALSE(QV::CGlobalPropertyCreator<qvV3>::Register("v3"));
    qv_LuaGlobalProperties_Shutdown();
    EXPECT_TRUE(QV::CGlobalPropertyCreator<qvV3>::Register("v3"));
    std::unique_ptr<QV::ILuaGlobalProperty> made(qv_LuaGlobalProperties_Create("v3", "g"));
    EXPECT_NE(dynamic_cast<CLuaGlobalProperties<qvV3>*>(made.get()), nullptr);
    qv_LuaGlobalProperties_Shutdown();
}

// ---- Variadic tables --------------------------------------------------------------------------------------

using Named = QV::LuaNamedVector;
using Flagged = QV::CLuaTableVariadic<QV::LuaString, bool, qvV3, qvV3, QV::CLuaCollection<Named>, QV::LuaString,
                                      std::int32_t, std::int32_t, std::int32_t>;

struct Counter {
    int calls = 0;
    void Hit() { ++calls; }
};

class VariadicTables : public qv_luatest::LuaTest {
protected:
    template <class V>
    std::string Read(V& record, const std::string& table) {
        return CallProbe(table, [&](QV::CLuaStack& stack) {
            stack.get_CLuaTableVariadic(record);
            stack.clear();
            return 0;
        });
    }
};

TEST_F(VariadicTables, PositionsFillSlotsAndLaterTablesMerge) {
    Named record;
    Counter counter;
    record.SetListener(new QV::TDelegate0<Counter, void>(&counter, &Counter::Hit));
    ASSERT_EQ(Read(record, "{'a', qvV3(1, 2, 3), 5}"), "");
    EXPECT_EQ(*record.Find<0>(), "a");
    EXPECT_EQ(record.Find<1>()->y, 2.0f);
    EXPECT_EQ(*record.Find<2>(), 5);
    EXPECT_EQ(record.Count(), 3);
    ASSERT_EQ(Read(record, "{[3] = 7}"), "");
    EXPECT_EQ(*record.Find<0>(), "a");
    EXPECT_EQ(*record.Find<2>(), 7);
    EXPECT_EQ(counter.calls, 2);

    // Keys outside 1..9 are skipped; a non-table reads nothing and calls no listener.
    ASSERT_EQ(Read(record, "{[0] = 1, [-1] = 2, [10] = 3, [9] = 4}"), "");
    EXPECT_EQ(*record.Find<8>(), 4);
    EXPECT_EQ(record.Count(), 4);
    ASSERT_EQ(Read(record, "12"), "");
    EXPECT_EQ(counter.calls, 3);

    // A value the slot's reader cannot take raises; the listener is not called.
    EXPECT_NE(Read(record, "{[2] = true}"), "");
    EXPECT_EQ(counter.calls, 3);
}

TEST_F(VariadicTables, NamesBindByKindAndKeepTheirSlot) {
    Flagged record;
    ASSERT_EQ(Read(record, "{label = 'x', on = true, speed = 3, at = qvV3(1, 1, 1)}"), "");
    EXPECT_EQ(record.SlotOfName("label"), 0);
    EXPECT_EQ(record.SlotOfName("on"), 1);
    EXPECT_EQ(record.SlotOfName("at"), 2);
    EXPECT_EQ(record.SlotOfName("speed"), 6);  // the first number slot
    EXPECT_EQ(*record.Find<6>(), 3);
    // Kept: a later text for "speed" goes to its slot (as a global-property name, which does not resolve).
    ASSERT_EQ(Read(record, "{speed = 'no.such'}"), "");
    EXPECT_EQ(record.SlotOfName("speed"), 6);
    EXPECT_EQ(*record.Find<6>(), 3);

    // A table matches no kind: the slot numbered by the count of slots holding values.
    Flagged effect;
    ASSERT_EQ(Read(effect, "{'x', true, qvV3(1, 1, 1), qvV3(2, 2, 2)}"), "");
    ASSERT_EQ(Read(effect, "{parts = {{'a', qvV3(1, 2, 3)}, {'b'}}}"), "");
    EXPECT_EQ(effect.SlotOfName("parts"), 4);
    ASSERT_NE(effect.Find<4>(), nullptr);
    EXPECT_EQ(effect.Find<4>()->count(), 2u);
    Named named;
    ASSERT_EQ(Read(named, "{'n', qvV3(0, 0, 0)}"), "");
    EXPECT_NE(Read(named, "{shape = {1}}"), "");  // bound to slot 2, a number: the table is a mismatch
    EXPECT_EQ(named.SlotOfName("shape"), 2);

    // Names bound past slot 8 are skipped.
    Named full;
    ASSERT_EQ(Read(full, "{'a', qvV3(1, 1, 1), 1, 2, 3, 4, 5, 6, 7}"), "");
    ASSERT_EQ(Read(full, "{extra = {}}"), "");
    EXPECT_EQ(full.SlotOfName("extra"), 9);
    EXPECT_EQ(full.Count(), 9);
}

TEST_F(VariadicTables, AssignmentMergesSlotsNamesAndCallbacks) {
    Named source;
    Named target;
    Counter from_source;
    Counter from_target;
    ASSERT_EQ(Read(source, "{'s', count = 1}"), "");
    ASSERT_EQ(Read(target, "{[9] = 9, size = 2}"), "");
    target.SetListener(new QV::TDelegate0<Counter, void>(&from_target, &Counter::Hit));
    target = source;  // the source has no listener: the target keeps its own
    EXPECT_EQ(*target.Find<0>(), "s");
    EXPECT_EQ(*target.Find<8>(), 9);
    EXPECT_EQ(target.SlotOfName("count"), 2);
    EXPECT_EQ(target.SlotOfName("size"), 2);
    ASSERT_EQ(Read(target, "{}"), "");
    EXPECT_EQ(from_target.calls, 1);

    source.SetListener(new QV::TDelegate0<Counter, void>(&from_source, &Counter::Hit));
    target = source;  // replaced by a clone
    ASSERT_EQ(Read(target, "{}"), "");
    EXPECT_EQ(from_target.calls, 1);
    EXPECT_EQ(from_source.calls, 1);
    Named copy(source);
    ASSERT_EQ(Read(copy, "{}"), "");
    EXPECT_EQ(from_source.calls, 2);
}

TEST_F(VariadicTables, CollectionsOfNamedVectorsReadAndPrint) {
    QV::CLuaCollection<Named> list;
    QV::CLuaCollection<Named>::LuaRegister(L());
    ASSERT_EQ(CallProbe("{{'up', qvV3(0, 0, 1)}, {'it\\'s', qvV3(1, 2, 3)}}", [&](QV::CLuaStack& stack) {
                  stack.get_CLuaCollection(list);
                  stack.clear();
                  return 0;
              }),
              "");
    ASSERT_EQ(list.count(), 2u);
    QV::qv_Lua_PushCollection(state, &list);
    lua_setglobal(L(), "list");
    EXPECT_EQ(Eval("list"),
              "{ {'up', { 0.0000, 0.0000, 1.0000} },{'it\\'s', { 1.0000, 2.0000, 3.0000} },}");
}

// A record's script class: made empty by its global, fields by position or by the names the record has,
// a vector field in place, the notifier after each field written, refusals that leave the record as it was.
struct FieldRecorder {
    std::vector<std::pair<std::int32_t, void*>> calls;
    void Hit(std::int32_t* slot, void* record) { calls.emplace_back(*slot, record); }
};

TEST_F(VariadicTables, ScriptsReadAndWriteRecordsThroughTheirClass) {
    Named::LuaRegister(L());
    const std::string make = std::string("r = ") + Named::TypeName() + "()";
    ASSERT_EQ(Run(make), "");
    EXPECT_EQ(Eval("r[1] == nil and r[2] == nil and r[9] == nil and r.name == nil"), "true");
    ASSERT_EQ(Run("r[1] = 'fire' r[2] = {1, 2, 3} r[3] = 7 v = r[2] v.z = 9"), "");
    EXPECT_EQ(Eval("r[1] .. ' ' .. r[2].y .. ' ' .. r[3]"), "fire 2 7");
    EXPECT_EQ(Eval("r"), "{'fire', { 1.0000, 2.0000, 9.0000} },");
    ASSERT_EQ(Run("r[1] = 5 r[3] = 'no.such'"), "") << "a number as text; an unknown property changes nothing";
    EXPECT_EQ(Eval("r[1] .. r[3]"), "57");

    struct Refusal {
        const char* chunk;
        const char* error;
    } const refusals[] = {
        {"r.size = 1", "call parameter mismatch"},
        {"r[10] = 1", "call parameter mismatch"},
        {"r[0] = 1", "call parameter mismatch"},
        {"r[3] = {}", "parameter mismatch"},
        {"r[2] = true", "parameter mismatch"},
        {"r[1] = true", "parameter mismatch"},
    };
    for (const Refusal& refusal : refusals) {
        EXPECT_NE(Run(refusal.chunk).find(refusal.error), std::string::npos) << refusal.chunk;
    }
    EXPECT_EQ(Eval("r[1] .. r[3] .. r[2].z .. tostring(r[0]) .. tostring(r.size)"), "579nilnil");
    ASSERT_EQ(Run("r = nil v = nil collectgarbage()"), "");  // the script's record is freed with its value

    // A native record: names from its table, each field written reported once with its slot.
    Named record;
    FieldRecorder recorder;
    ASSERT_EQ(Read(record, "{name = 'spark', id = 7}"), "");
    record.SetNotifier(new QV::TDelegate2<FieldRecorder, void, std::int32_t*, void*>(&recorder, &FieldRecorder::Hit));
    QV::qv_Lua_PushVariadic(state, &record);
    lua_setglobal(L(), "n");
    EXPECT_EQ(Eval("n.name .. n.id .. n[1]"), "spark7spark");
    ASSERT_EQ(Run("n.id = 8 n[4] = 1"), "");
    EXPECT_EQ(*record.Find<2>(), 8);
    EXPECT_EQ(*record.Find<3>(), 1);
    const std::vector<std::pair<std::int32_t, void*>> expected = {{2, &record}, {3, &record}};
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_NE(Run("n.other = 1"), "");
    EXPECT_EQ(recorder.calls.size(), 2u) << "a refused key reports nothing";
}

}  // namespace lua_global_groups_test

// Global property declarations ("vfx_global"), their look-up by name, and the type registry.
namespace lua_global_property_test {

using qv_luacontext::ContextTest;

// A group of numbers, enough to see the binding at work.
class NumberGroup : public QV::ILuaGlobalProperty {
public:
    explicit NumberGroup(const char* name) : m_name(name) {}
    int ToString(IStack& stack) override {
        stack.push_qvText(("\n" + m_name).c_str());
        return 1;
    }
    int Set(IStack& stack) override {
        std::string field;
        float value = 0.0f;
        stack.get_textAsString(field).get_qvScalar(value);
        values[field] = value;
        return 0;
    }
    int Get(IStack& stack) override {
        std::string field;
        stack.get_textAsString(field);
        stack.push_qvScalar(values[field]);
        return 1;
    }
    std::map<std::string, float> values;

private:
    std::string m_name;
};

class NumberCreator : public QV::IGlobalPropertyCreator {
public:
    QV::ILuaGlobalProperty* Create(const char* name) override { return new NumberGroup(name); }
};

class GlobalProperties : public ContextTest {
protected:
    GlobalProperties() {
        qv_LuaGlobalProperties_RegisterCreator("num", &creator);
        lua_register(lua.GetLuaState(), "vfx_global", qv_LuaGlobalProperties_Declare);
    }
    ~GlobalProperties() override { qv_LuaGlobalProperties_Shutdown(); }
    NumberCreator creator;
};

TEST_F(GlobalProperties, DeclarationsBindTablesToOneGroup) {
    EXPECT_FALSE(qv_LuaGlobalProperties_RegisterCreator("num", &creator)) << "the first creator stays";
    ASSERT_EQ(Run("first = {_NAME = 'effects.globals.fog'} strict_type('num')(first) vfx_global(first) "
                  "first.density = 0.5 second = {_NAME = 'effects.globals.fog'} strict_type('other')(second) "
                  "vfx_global(second)"),
              "");
    EXPECT_EQ(Run("print(second.density, tostring(second))"), "0.5\t\neffects.globals.fog\n");
    // A first declaration with an unknown type binds nothing, and later ones of that name stay unbound.
    ASSERT_EQ(Run("a = {_NAME = 'effects.globals.odd', _USERTYPE = 'nothing'} vfx_global(a) "
                  "b = {_NAME = 'effects.globals.odd', _USERTYPE = 'num'} vfx_global(b) b.x = 1"),
              "");
    EXPECT_EQ(Run("print(rawget(b, 'x'), getmetatable(b))"), "1\tnil\n");
    const std::string bad = Run("vfx_global(5)");
    EXPECT_NE(bad.find("expected table"), std::string::npos) << bad;
    const std::string bad_name = Run("vfx_global({_NAME = {}, _USERTYPE = 'num'})");
    EXPECT_NE(bad_name.find("[expected qvText&]"), std::string::npos) << bad_name;
}

TEST(GlobalPropertyNames, BecomeModuleNames) {
    struct Case {
        const char* name;
        const char* module;
    };
    const Case cases[] = {
        {"[FX]\\Fog.lua", "effects.globals.fog"},
        {"fx1\\abc.lua", "fx1\\abc.lua"},  // its eighth character is '.': kept
        {"effects.globals.colour", "effects.globals.colour"},
        {"abcdefg.", "effects.globals.abcdefg"},  // eight characters: normalised
        {"Colour", "effects.globals.colour"},
    };
    for (const Case& c : cases) {
        char module[300];
        qv_LuaGlobalPropertyModuleName(c.name, module, sizeof module);
        EXPECT_STREQ(module, c.module) << c.name;
    }
}

TEST_F(GlobalProperties, LookUpLoadsTheDeclaringModule) {
    Script("effects\\globals\\fog.lua",
           "local t = {_NAME = 'effects.globals.fog'} strict_type('num')(t) vfx_global(t) loads = (loads or 0) + 1");
    qv_Lua_InstallActiveDataHooks();
    qv_Service_CreateActiveData();
    qv_LuaGlobalProperties_Init();
    QV::ILuaGlobalProperty* fog = qv_LoadLuaGlobalProperty("[FX]\\Fog.lua");
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(qv_LoadLuaGlobalProperty("effects.globals.fog"), fog) << "found again without loading";
    qv_files_test::LogCapture log;
    EXPECT_EQ(qv_LoadLuaGlobalProperty("Missing.lua"), nullptr);
    EXPECT_EQ(qv_files_test::LogCapture::Count("Error loading global property: Missing.lua"), 1);
    qv_Service_DeleteActiveData();
    qv_ActiveData_SetScriptHooks(nullptr);
}

struct NumberedEntry : QV::ILuaTypeEntry {
    explicit NumberedEntry(int n) : number(n) {}
    void Register(QV::ILuaStateProvider&) override {}
    int number;
};

TEST(LuaTypeRegistry, KeepsEntriesInOrderAsItGrows) {
    const std::size_t before = qv_LuaTypeEntryCount();
    for (int i = 0; i < 16; ++i) qv_RegisterLuaTypeEntry(new NumberedEntry(i));
    ASSERT_EQ(qv_LuaTypeEntryCount(), before + 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(static_cast<NumberedEntry*>(qv_LuaTypeEntryAt(before + static_cast<std::size_t>(i)))->number, i);
    }
    qv_RegisterLuaTypeEntry(nullptr);
    EXPECT_EQ(qv_LuaTypeEntryCount(), before + 16);
}

struct CountingEntry : QV::ILuaTypeEntry {
    void Register(QV::ILuaStateProvider& host) override {
        ++calls;
        last = &host;
    }
    int calls = 0;
    QV::ILuaStateProvider* last = nullptr;
};

TEST(LuaTypeRegistry, BindingHooksRunOnTheActiveDataStateOnlyWhenItExists) {
    qv_Script_CreateLuaTypeEntryList();
    auto* entry = new CountingEntry;
    qv_RegisterLuaTypeEntry(entry);
    qv_Script_RunBindingHooksOnActiveData();  // no active data yet
    EXPECT_EQ(entry->calls, 0);

    qv_Lua_InstallActiveDataHooks();
    qv_Service_CreateActiveData();
    qv_Script_RunBindingHooksOnActiveData();
    EXPECT_EQ(entry->calls, 1);
    {
        qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
        EXPECT_EQ(entry->last, static_cast<QV::CLua*>(guard->GetScriptState()));
    }
    qv_Service_DeleteActiveData();
    qv_ActiveData_SetScriptHooks(nullptr);
}

}  // namespace lua_global_property_test

// The engine value types in scripts: constructors, fields, operators, methods, text forms, references
// into matrices, handles, and the call checks every value method goes through.
namespace lua_values_test {

using qv_luatest::LuaTest;

struct Case {
    const char* expression;
    const char* expected;
};

class LuaValues : public LuaTest {
protected:
    void ExpectAll(std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    }
    // The chunk fails with a raised message containing text.
    void ExpectRaised(const char* chunk, const std::string& text) {
        const std::string error = Run(chunk);
        EXPECT_NE(error.find(text), std::string::npos) << chunk << " gave '" << error << "'";
    }
};

TEST_F(LuaValues, ConstructorsAndDefaults) {
    ExpectAll({
        {"qvV3()", "0.00000000,0.00000000,0.00000000"},
        {"qvV4()", "0.00000000,0.00000000,0.00000000,1.00000000"},
        {"qvV2(3, 4)", "3.00000000,4.00000000"},
        {"qvV3({1, 2, 3})", "1.00000000,2.00000000,3.00000000"},
        {"qvV3(qvV3(7, 8, 9))", "7.00000000,8.00000000,9.00000000"},
        {"qvColour()", "  0,  0,  0,255"},
        {"qvM22()", "1.00000000,0.00000000\n0.00000000,1.00000000\n"},
        {"qvM34()", "1.00000000,0.00000000,0.00000000\n0.00000000,1.00000000,0.00000000\n"
                    "0.00000000,0.00000000,1.00000000\n0.00000000,0.00000000,0.00000000\n"},
        {"qvLump().___typename", "qvLump"},
        {"rawequal(T, widestr)", "true"},
        {"qvV3().___typename", "qvV3"},
        {"type(qvV3().__add)", "function"},
        {"type(qvV3().Length)", "function"},
    });
}

TEST_F(LuaValues, VectorFieldsAndOperators) {
    ASSERT_EQ(Run("v = qvV3(1, 2, 3)"), "");
    ExpectAll({
        {"v.x == v.X and v.x == v[1]", "true"},
        {"v['2']", "2"},
        {"(2 * v)", "2.00000000,4.00000000,6.00000000"},
        {"(v * 2) == nil", "false"},
        {"tostring(2 * v) == tostring(v * 2)", "true"},
        {"v / 2", "0.50000000,1.00000000,1.50000000"},
        {"v + qvV3(1, 1, 1)", "2.00000000,3.00000000,4.00000000"},
        {"{1, 1, 1} - v", "0.00000000,-1.00000000,-2.00000000"},
        {"v - {1, 1, 1}", "0.00000000,1.00000000,2.00000000"},
        {"-v", "-1.00000000,-2.00000000,-3.00000000"},
        {"qvV3(3, 4, 0):Length()", "5"},
        {"qvV3(3, 4, 0):LengthSq()", "25"},
        {"qvV3(1, 0, 0):Cross(qvV3(0, 1, 0))", "0.00000000,0.00000000,1.00000000"},
        {"qvV3(1, 2, 3):Dot({1, 1, 1})", "6"},
        {"qvV2(1, 2) * 3", "3.00000000,6.00000000"},
        {"qvV4(1, 2, 3, 4) - qvV4()", "1.00000000,2.00000000,3.00000000,3.00000000"},
    });
    ASSERT_EQ(Run("w = qvV3(2, 0, 0) w:NormInto() w:ScaleInto(3) w.y = 5 w:InvScaleInto(2)"), "");
    EXPECT_EQ(Eval("w"), "1.50000000,2.50000000,0.00000000");
}

TEST_F(LuaValues, BadKeysAndOperandsRaiseTheirTexts) {
    ASSERT_EQ(Run("v = qvV3() m = qvM34() c = qvColour() q = qvV4()"), "");
    ExpectRaised("local r = v.xy", "\nInvalid index\n\n");
    ExpectRaised("local r = v[0]", "\nInvalid index\n\n");
    ExpectRaised("local r = v[true]", "\nInvalid index\n\n");
    ExpectRaised("v.q = 1", "\nInvalid index\n\n");
    ExpectRaised("v.x = 'a'", "[expected qvScalar]");
    ExpectRaised("local r = 2 / v", "\nInvalid operation, qvV3 cannot be divisor\n\n");
    ExpectRaised("local r = 2 / q", "\nInvalid operation qvV4 cannot be divisor\n\n");
    ExpectRaised("local r = v * v", "[expected qvScalar]");
    ExpectRaised("local r = m.R5", "\nInvalid index for qvM34\n\n");
    ExpectRaised("local r = m[{}]", "[expected qvText&]");
    ExpectRaised("local r = c.q", "\nInvalid index\n\n");
    ExpectRaised("local r = qvM22().R3", "\nInvalid index for qvM22\n\n");
    // Method call checks of the value types.
    ExpectRaised("local r = v.Length()", "\nAttempt to call null object (did you type '.' instead of ':') ?\n\n");
    ExpectRaised("local r = v:Length(1)",
                 "\ncall parameter mismatch - too many or too few a parameter count declared in call back\n\n");
    // A value of another class in the object's place.
    ExpectRaised("local len = debug.getmetatable(v).Length return len(qvV2())", "Invalid object reference passed to C++");
}

TEST_F(LuaValues, AFailedConstructorGivesItsMessageAndNoValue) {
    for (const std::string call : {"qvV2('x')", "qvV3('x')", "qvV4(1, 'x')", "qvColour('x')", "qvM22('x')", "qvM34('x')"}) {
        ASSERT_EQ(Run("results = {pcall(function() return " + call + " end)}"), "") << call;
        EXPECT_EQ(Eval("#results"), "2") << call;
        EXPECT_EQ(Eval("results[1]"), "false") << call;
        EXPECT_NE(Eval("results[2]").find("parameter mismatch"), std::string::npos) << call;
        EXPECT_NE(Run(call).find("parameter mismatch"), std::string::npos) << call;
    }
}

TEST_F(LuaValues, ColourChannels) {
    ASSERT_EQ(Run("c = qvColour() c.r = 128 c.g = 1 c.A = 0.5"), "");
    qvColour* colour = nullptr;
    state.pushGlobal("c");
    colour = static_cast<qvLuaValueBox<qvColour>*>(qv_LuaToCell(L(), -1)->box)->value;
    state.clear();
    EXPECT_FLOAT_EQ(colour->r, 0.50196081f);
    EXPECT_EQ(colour->g, 1.0f);
    EXPECT_EQ(colour->a, 0.5f);
    EXPECT_EQ(Eval("math.floor(c.r + 0.5)"), "128");
    EXPECT_EQ(Eval("c[4]"), "127.5");
}

TEST_F(LuaValues, MatrixRowsAreReferences) {
    ASSERT_EQ(Run("m = qvM34() r = m[4] r.x = 5 m.r2 = {0, 2, 0}"), "");
    ExpectAll({
        {"m[4].x", "5"},
        {"m.R4.x", "5"},
        {"m['r4'].x", "5"},
        {"m.R2.y", "2"},
    });
    // The row keeps its matrix alive after the script let go of the matrix.
    ASSERT_EQ(Run("row = qvM34()[4] collectgarbage() collectgarbage() row.z = 9"), "");
    EXPECT_EQ(Eval("row.z"), "9");
}

TEST_F(LuaValues, MatrixProducts) {
    // a: a quarter turn about y and a translation; b: a translation.
    ASSERT_EQ(Run("a = qvM34() a[1] = {0, 0, -1} a[3] = {1, 0, 0} a[4] = {4, 5, 6} "
                  "b = qvM34() b[4] = {1, 2, 3} p = qvV3(1, 2, 3)"),
              "");
    ExpectAll({
        {"tostring(a * b) == tostring(a:Multiply(b))", "true"},
        {"tostring((a * b):ApplyV3(p)) == tostring(a:ApplyV3(b:ApplyV3(p)))", "true"},
        {"a:InvApplyV3(a:ApplyV3(p))", "1.00000000,2.00000000,3.00000000"},
        {"a:InvVApplyV3(a:VApplyV3(p))", "1.00000000,2.00000000,3.00000000"},
        {"a:VApplyV3(qvV3(1, 0, 0))", "0.00000000,0.00000000,-1.00000000"},
        {"qvM22({{0, 1}, {-1, 0}}):ApplyV2({1, 0})", "0.00000000,1.00000000"},
        {"qvM22({{0, 1}, {-1, 0}}):InvApplyV2({0, 1})", "1.00000000,0.00000000"},
    });
    ASSERT_EQ(Run("q = qvV3(1, 2, 3) a:ApplyV3Into(q) a:ApplyV3Into(nil) m = qvM34() m:PostMultiply(b) "
                  "n = qvM34() n:PreMultiply(a)"),
              "");
    EXPECT_EQ(Eval("tostring(q) == tostring(a:ApplyV3(p))"), "true");
    EXPECT_EQ(Eval("m[4]"), "1.00000000,2.00000000,3.00000000");
    EXPECT_EQ(Eval("tostring(n) == tostring(a)"), "true");
}

TEST_F(LuaValues, HandlesAndTheirMethods) {
    ExpectAll({
        {"qvLump().anything", "nil"},
        {"qvImage().GetPos", "nil"},
        {"type(qvDynObject().GetPos)", "function"},
    });
    ExpectRaised("qvDynObject():GetMass()", "\nGetMass not available\n\n");
    // A null lump read strictly is an invalid reference; a vector is never read as a lump.
    qv_luatest::ProbeBody() = [](QV::CLuaStack& s) {
        QV::Lump* lump = nullptr;
        s.get_qvLump(lump);
        return 0;
    };
    ExpectRaised("probe(qvLump())", "Invalid object reference passed to C++");
    ExpectRaised("probe(qvV3())", "[expected qvLump*]");
    // A subsystem installs a row; calls reach it from then on.
    ASSERT_TRUE(qv_LuaSetValueMethod("qvDynObject", "GetMass", [](void*, IStack& s) {
        s.push_qvScalar(12.5f);
        return 1;
    }));
    EXPECT_FALSE(qv_LuaSetValueMethod("qvDynObject", "NoSuchMethod", nullptr));
    EXPECT_EQ(Eval("qvDynObject():GetMass()"), "12.5");
    qv_LuaSetValueMethod("qvDynObject", "GetMass", nullptr);
}

}  // namespace lua_values_test
