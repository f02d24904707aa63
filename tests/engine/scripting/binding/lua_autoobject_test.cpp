// Property tables, property values, listings and auto Lua objects: classes made scriptable from one
// registration function, their method slots, construction from Lua and who deletes what.
#include <cstring>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaAutoObject.h"
#include "engine/system/hash/qv_CRC32.h"
#include "lua_test_support.h"

namespace lua_autoobject_test {

using qv_luatest::LuaTest;
using qv_luatest::RaisedInTest;

std::uint32_t Crc(const char* name) { return qv_CRC32(0, name, std::strlen(name)); }

// A base that comes before the auto-object base, so the auto base sits at an offset in the object.
struct ChangeNotifierDouble {
    virtual ~ChangeNotifierDouble() = default;
    int notified = 0;
    // Together with the virtual table pointer and the counter, this moves the auto-object base
    // away from the start of the object. A method called with an unadjusted address would then
    // store a wrong pointer in reached, which the test compares with the real one.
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

    // Properties are listed in the order they are registered here, so reordering these calls
    // changes the text that tostring is expected to give. WorldPos and SizeRange have no setter:
    // the reference returned by the getter serves for writing too.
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
        // This method works on the raw stack, so it must remove its arguments itself before it
        // pushes the count. The return value is the number of results left for Lua.
        const int n = stack.size();
        stack.popFront(n);
        stack.push_qvS32(n);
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
    // The depth sets the indentation of a listing: with braces on, 2 puts one tab before the
    // braces and two before each property.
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
        // The vector is static so that the pointers passed to RegisterMethod stay valid after
        // registration returns, whether or not the names are copied. It holds 201 names, one more
        // than the 200 slots.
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
        // Unlike the vector in HazeDouble, this one is read through a constant reference, and
        // scripts then get a reference into the object instead of a copy. Weights is registered
        // both as a property and as a method so that both routes can be tested.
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

// Counts the rows up to the first null name and adds one for that closing row. The camera class
// has four handlers, one method and the end row, which makes 6.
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
        // Push gives Lua access but not ownership. The caller keeps the object and must delete it
        // or let it go out of scope.
        T::Push(state, object);
        lua_setglobal(L(), name);
    }
    // Two full collections are run because Lua calls finalizers in one cycle and can free what
    // they held only in a later one.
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
    // The table for this class has four handlers, 200 methods and the end row, 205 in all, so the
    // refused method leaves no trace in the table or the bank.
    EXPECT_EQ(CrowdedDouble::InvokerCount(), 200);
}

TEST_F(AutoObjects, MethodsReadTheirArgumentsAndReachTheCompleteObject) {
    CameraSetupDouble camera;
    HazeDouble haze;
    Expose("camera", &camera);
    Expose("haze", &haze);

    // A missing argument is filled in with a default, here an empty string, and the method still
    // runs. A surplus argument, as in the third call below, raises an error instead.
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
    // The object itself is not counted: with it the result would be 4.
    EXPECT_EQ(Eval("haze:count_args(1, 'x', {})"), "3");

    // A method row applied to an object of another auto type, through the metatable.
    EXPECT_EQ(Run("debug.getmetatable(haze).stop(camera)"), RaisedInTest("Invalid object reference passed to C++"));
    // With a dot no object arrives at all, which gives a different message from the call above,
    // where an object is present but of the wrong class.
    EXPECT_EQ(Run("haze.stop()"), RaisedInTest("Attempt to call null object (did you type '.' instead of ':') ?"));
}

TEST_F(AutoObjects, ScriptsConstructFromATableOrACopyAndTheCollectorDeletesOnlyTheirs) {
    HazeDouble::destroyed = 0;
    // Fields of the table are applied as properties to a freshly constructed object. The field
    // bogus matches none, so it is ignored without an error and reads as nil afterwards.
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
    // A nonzero cookie goes with ownership by Lua. The copy constructor must not carry it over, or
    // the collector could treat the native copy on the C++ stack below as its own to delete.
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
    // Neither native_copy nor the object behind n is in this count, as both are still alive. The
    // counter is shared by all tests that use the class, which is why it is set to 0 at the start.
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
    // Changing one component therefore needs the whole vector to be assigned back, as the script
    // did with qvV3(7, 8, 9) above.
    EXPECT_EQ(haze.world.x, 7.0f);
}

TEST_F(AutoObjects, KeysAreNamesOrTheirCrc) {
    VegDouble veg;
    veg.cell_size = 3.0f;
    Expose("veg", &veg);
    EXPECT_EQ(Eval("veg[" + std::to_string(Crc("cell_size")) + "]"), "3");
    // A CRC can exceed the range of a signed 32-bit integer, so it is written into the script as
    // an unsigned number. Writing by number must reach the same member as writing by name.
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
    // The text is a, a quote, b, a backslash and a line break. In the listing the quote and the
    // backslash each gain a backslash, and the line break turns into a backslash followed by n.
    EXPECT_EQ(Eval("veg"),
              "\n\t{\n\t\tmodel = 'a\\'b\\\\\\n',\n\t\tcell_size = 1.0000,\n\t\tscale_range = { 1.0000, 1.0000 },\n\t},");
}

TEST_F(AutoObjects, TheLastObjectEmptiesThePropertyMapAndTheNextConstructionRefillsIt) {
    const QV::LuaMethodEntry* table = PairDouble::GetMethodTable();
    {
        // This must be the only live PairDouble. The map is emptied when the live count falls to
        // 0, so another object elsewhere would keep it filled and the checks after the block would
        // fail.
        PairDouble one;
        PairDouble::Accessors().EnsureRegistered();
        EXPECT_FALSE(PairDouble::Accessors().Empty());
    }
    EXPECT_EQ(PairDouble::LiveCount.load(), 0);
    EXPECT_TRUE(PairDouble::Accessors().Empty());

    ASSERT_EQ(Run("p = " + std::string(PairDouble::GetTypeName()) + "{b = 4}"), "");
    EXPECT_FALSE(PairDouble::Accessors().Empty());
    // The map was empty when the constructor was called, so it has to be refilled before the table
    // is applied; otherwise b would still be 2.5.
    EXPECT_EQ(Eval("p.b"), "4");
    // Emptying the property map leaves the method table alone, so pointers to the table remain
    // good between objects.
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
    // The local is cleared before collecting because it would otherwise hold the object until the
    // chunk ends. From then on only the vector and the collection refer into it, and they must
    // keep the whole object from being destroyed.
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
    // The object is built in the local storage, so calling its destructor by hand later ends its
    // life without giving the memory back.
    auto* aim = new (storage) AimDouble();
    aim->weights.Append(0.5f);
    QV::CLuaState other;
    luaL_openlibs(other.GetOwnedState());
    qv_LuaRegisterValueClasses(other.GetOwnedState());
    // Class registration belongs to one Lua state, so the second state needs its own before the
    // same object can be pushed there.
    AimDouble::LuaRegister(other.getState());
    AimDouble::Push(other, aim);  // a second state: its values must stop too
    lua_setglobal(other.getState(), "elsewhere");
    Expose("a", aim);
    ASSERT_EQ(Run("v = a.Aim w = a.Weights m = a:weights()"), "");
    // The sum is 2 + 0.5 + 0.5: the y of the vector, and the one weight read through the property
    // and again through the method.
    EXPECT_EQ(Eval("v.y + w[1] + m[1]"), "3");
    aim->~AimDouble();

    // The uses cover the object itself by property, method, tostring and assignment, and also the
    // vector and the two collections taken from it earlier. Each must notice that the object is
    // gone before it touches the storage.
    for (const char* use : {"return a.Aim", "return a:heading()", "return tostring(a)", "a.Aim = qvV3()", "return v.x",
                            "v.x = 1", "return w[1]", "return m[1]", "return tostring(v)"}) {
        EXPECT_NE(Run(use).find("Invalid object reference passed to C++"), std::string::npos) << use;
    }
    ASSERT_EQ(luaL_loadstring(other.getState(), "return elsewhere.Aim"), 0);
    ASSERT_NE(lua_pcall(other.getState(), 0, 1, 0), 0);
    EXPECT_NE(std::string(lua_tostring(other.getState(), -1)).find("Invalid object reference"), std::string::npos);
    lua_settop(other.getState(), 0);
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
        // The registration function calls Table() itself, so it must not run while this static is
        // being constructed: entering the initialisation of a local static again is undefined
        // behaviour. The table only takes the function here, and EnsureRegistered or a later use
        // runs it.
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
    // The value holds two components where both properties need three. The one with a separate
    // setter is handed a zero vector, while the one written through its reference is skipped and
    // stays at 1.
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
    // After this, assigned is the last holder of the buffer. If the assignment above had released
    // one reference too many, for example by dropping its old buffer without first taking the new
    // one, the text would already be gone here.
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
    // The number is above 2147483647, so it would come out negative if it were formatted as
    // signed. A null name leaves just the value and the comma.
    EXPECT_EQ(text(std::uint32_t{3000000000u}, nullptr), "3000000000,");
    // Channels are scaled by 255 and cut, not rounded: 0.999 gives 254.7 and prints 254, and 0.5
    // gives 127.5 and prints 127.
    EXPECT_EQ(text(qvColour{0.999f, 1.0f, 0.0f, 0.5f}, nullptr), "{ 254, 255, 0, 127 },");
    EXPECT_EQ(text(QV::LuaString("abc"), nullptr), "'abc',");
    // A name with a space cannot be a bare field name in Lua, so it is written as a quoted key in
    // brackets.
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
    // The metatable must be on top of the Lua stack for this call, and it is still there
    // afterwards, hence the pop. The binding refers to this one object, which has to live for as
    // long as scripts use the table.
    QV::qv_LuaAccessor_BindTypeMetatable(L(), ShrubType::Table(), &shrub);
    lua_pop(L(), 1);
    ASSERT_EQ(Run("setmetatable(bush, shrub_meta)"), "");

    EXPECT_EQ(Eval("bush.partitions"), "5");
    EXPECT_EQ(Eval("bush._NAME"), "bush");  // the table's own field
    // Lua consults the metatable only for keys the table does not hold itself. That is why _NAME
    // above came from the table, and why these three writes reach the binding, which sets two
    // members of the object and drops the unknown name.
    ASSERT_EQ(Run("bush.partitions = 7 bush.enabled = false bush.cell_size = 3"), "");
    EXPECT_EQ(shrub.partitions, 7u);
    EXPECT_FALSE(shrub.enabled);
    EXPECT_EQ(Eval("rawget(bush, 'cell_size')"), "nil");  // not a property: dropped
    EXPECT_EQ(Eval("bush"), "\nenabled = false,\npartitions = 7,");
}

}  // namespace lua_autoobject_test
