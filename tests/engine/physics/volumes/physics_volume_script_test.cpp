// Script side of the physics library: the "random" function and static volume definition files.
#include "engine/scripting/binding/qv_LuaRandom.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/physics/volumes/qv_StaticVolumeScript.h"

#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace physics_volume_script_test {

using qv_luatest::LuaTest;

// Each test gets its own Lua state with random registered in the constructor. The generator behind
// the function is not part of that state, so a test has to seed it before it can expect particular
// numbers.
class ScriptRandomTest : public LuaTest {
protected:
    ScriptRandomTest() { lua_register(state.GetOwnedState(), "random", qv_Random_LuaRandomFunction); }
};

TEST_F(ScriptRandomTest, DrawsLikeTheGeneratorAndReturnsOneResult) {
    QV::Random* generator = qv_ScriptRandom_Get();
    struct Case {
        const char* call;
        int lo;
        int hi;
        // True when the call has to move the generator's seed. A range that holds a single value,
        // as for random(1) or random(3, 3), is answered without a draw and leaves the seed alone.
        bool steps;
    };
    // The lo and hi columns are the range after the arguments are put in order. A single argument
    // is paired with 1, so random(6) covers 1 to 6 and random(-2) covers -2 to 1. Two arguments
    // may come in either order, so random(7, 3) and random(3, 7) share a range and, from the same
    // seed, a result.
    const Case cases[] = {
        {"random(1)", 1, 1, false},
        {"random(6)", 1, 6, true},
        {"random(-2)", -2, 1, true},
        {"random(3, 3)", 3, 3, false},
        {"random(7, 3)", 3, 7, true},
        {"random(3, 7)", 3, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        generator->SetSeed(12345);
        QV::Random expected(12345);
        const int want = expected.GetInt(c.lo, c.hi);
        // A call in last position passes on all its results, so select('#', ...) counts what the
        // function really returned. Anything extra left on the Lua stack as a result would make
        // this more than 1.
        ASSERT_EQ(Eval(std::string("select('#', ") + c.call + ")"), "1");
        // The counting call above has already run random once and may have moved the seed. Without
        // seeding again, the next call would give the second number of the sequence and not the
        // one in want.
        generator->SetSeed(12345);
        EXPECT_EQ(Eval(c.call), std::to_string(want));
        EXPECT_EQ(generator->GetSeed() != 12345u, c.steps);
    }

    // No integer arguments (or three): a unit value from one step.
    for (const char* call : {"random()", "random(1, 2, 3)"}) {
        SCOPED_TRACE(call);
        generator->SetSeed(99);
        QV::Random expected(99);
        const float want = QV::Random::GetFloat(&expected, 0.0f, 1.0f);
        // Run returns the error text, and an empty string means the script succeeded. The result
        // goes through a global so that it can be read as a number, with no rounding from a
        // conversion to text.
        ASSERT_EQ(Run(std::string("u = ") + call), "");
        lua_getglobal(L(), "u");
        EXPECT_FLOAT_EQ(static_cast<float>(lua_tonumber(L(), -1)), want);
        lua_pop(L(), 1);
        // Equal seeds show that the script call advanced the generator exactly as far as the one
        // GetFloat on the reference did.
        EXPECT_EQ(generator->GetSeed(), expected.GetSeed());
    }
    EXPECT_NE(Run("random('six')").find("parameter mismatch"), std::string::npos);
}

// Runs definition modules in a fresh Lua state. The groups they build live in the volume manager,
// outside that state, so the fixture clears the manager before and after each test. Otherwise a
// group left over from one test would block a definition of the same name in the next.
class DefinitionFileTest : public LuaTest {
protected:
    DefinitionFileTest() {
        qv_StaticVolumes_Clear();
        qv_StaticVolumes_RegisterScriptFunction(state.GetOwnedState());
    }
    ~DefinitionFileTest() override { qv_StaticVolumes_Clear(); }

    // Runs the body as the definition module name. The module sees no globals, so the file keeps the
    // value constructors it needs in locals first.
    std::string Define(const std::string& name, const std::string& body) {
        // The name is pasted between single quotes, so it must not contain one. The body starts on
        // the second line of the chunk, which puts line numbers in script errors one higher than
        // in the body.
        return Run("local qvV3, qvM34 = qvV3, qvM34 module('" + name + "', static_volumes)\n" + body);
    }

    static std::vector<std::string> VolumeNames(const std::string& group) {
        std::vector<std::string> names;
        // An unknown group and a group with no volumes both give an empty list. Where the
        // difference matters, call qv_StaticVolumes_FindGroup directly, as the check for group 12
        // does.
        if (QV::CStaticVolumeGroupImpl* found = qv_StaticVolumes_FindGroup(group, false)) {
            for (QV::CStaticVolume* volume : found->Volumes()) names.push_back(volume->GetName());
        }
        return names;
    }
};

TEST_F(DefinitionFileTest, GlobalsBecomeGroupsAndTheModuleHidesThem) {
    ASSERT_EQ(Define("zones.first",
                     "NUMBER = 5\n"
                     "_M[12] = {}\n"
                     "DOCKS = { gate = { type = 'SPHERE', position = qvV3(1, 0, 0), radius = 2, userdata = 'g' } }\n"
                     "copy = DOCKS\n"),
              "");
    EXPECT_EQ(qv_StaticVolumes_FindGroup("NUMBER", false), nullptr);  // not a table: no group
    // The numeric key 12 becomes the group name "12", and an empty table is enough to create a
    // group.
    EXPECT_NE(qv_StaticVolumes_FindGroup("12", false), nullptr);
    EXPECT_EQ(VolumeNames("DOCKS"), std::vector<std::string>{"gate"});
    EXPECT_EQ(qv_StaticVolumes_FindGroup("copy", false), nullptr);  // DOCKS read nil

    EXPECT_EQ(Eval("package.loaded['zones.first'].DOCKS"), "nil");
    EXPECT_EQ(Eval("package.loaded['zones.first']"), "<Placeholder>");

    // A second definition of a name changes nothing, from this file or another.
    ASSERT_EQ(Define("zones.second", "DOCKS = { other = { type = 'meta', userdata = '', children = {} } }"), "");
    EXPECT_EQ(VolumeNames("DOCKS"), std::vector<std::string>{"gate"});

    // The sphere is centred on x = 1 with radius 2, so it ends at x = 3. The point at 2.5 is 1.5
    // from the centre and is found, while the one at 3.0 is exactly one radius away and is not.
    QV::CStaticVolume* gate = qv_StaticVolumes_FindFirstVolume(qvV3{2.5f, 0.0f, 0.0f}, "DOCKS");
    ASSERT_NE(gate, nullptr);
    // The file spells the type 'SPHERE' and other tests use 'sphere', so the type name is matched
    // without regard to case.
    EXPECT_EQ(gate->GetKind(), QV::CStaticVolume::kSphere);
    EXPECT_EQ(gate->GetUserData(), "g");
    EXPECT_EQ(qv_StaticVolumes_FindFirstVolume(qvV3{3.0f, 0.0f, 0.0f}, "DOCKS"), nullptr);
}

TEST_F(DefinitionFileTest, EachKindAndItsRequiredFields) {
    ASSERT_EQ(Define("zones.kinds",
                     "Z = {\n"
                     "  box = { type = 'Cube', corners = { min = qvV3(0, 0, 0), max = qvV3(2, 2, 2) },\n"
                     "          transform = qvM34(), userdata = 'b' },\n"
                     "  no_max = { type = 'cube', corners = { min = qvV3(0, 0, 0) }, transform = qvM34(),\n"
                     "             userdata = 'x' },\n"
                     "  no_transform = { type = 'cube', corners = { min = qvV3(), max = qvV3(1, 1, 1) },\n"
                     "                   userdata = 'x' },\n"
                     "  pill = { type = 'tictac', ends = { qvV3(10, 0, 0), qvV3(10, 4, 0) }, radius = 1,\n"
                     "           userdata = 't' },\n"
                     "  no_radius = { type = 'sphere', position = qvV3(), userdata = 'x' },\n"
                     "  no_type = { position = qvV3(), radius = 1, userdata = 'x' },\n"
                     "  odd = { type = 'cylinder', userdata = 'x' },\n"
                     "  [7] = { type = 'sphere', position = qvV3(-20, 0, 0), radius = 1, userdata = 'n' },\n"
                     "}\n"),
              "");
    std::vector<std::string> names = VolumeNames("Z");
    // Lua gives no fixed order for walking a table with string keys, so the names are sorted
    // before they are compared.
    std::sort(names.begin(), names.end());
    // The entries with a missing field or an unknown type are dropped one by one without a script
    // error, and their neighbours are still built. The numeric key 7 turns into the name "7".
    EXPECT_EQ(names, (std::vector<std::string>{"7", "box", "pill"}));

    QV::CStaticVolume* box = qv_StaticVolumes_FindFirstVolume(qvV3{1.0f, 1.0f, 1.0f}, "Z");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetName(), "box");
    // The axis of the pill runs along x = 10 from y = 0 to y = 4. The point is 0.9 from it, just
    // within the radius of 1.
    QV::CStaticVolume* pill = qv_StaticVolumes_FindFirstVolume(qvV3{10.9f, 2.0f, 0.0f}, "Z");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->GetName(), "pill");
    EXPECT_FLOAT_EQ(pill->GetPosition().y, 2.0f);  // the midpoint of the ends
}

TEST_F(DefinitionFileTest, MetaVolumesKeepEightChildrenAndReportTheOneHit) {
    std::string children;
    // Ten children are offered, two more than a meta volume keeps. Their centres are 10 apart and
    // their radius is 1, so none overlap and a child's centre lies in that child alone.
    for (int i = 0; i < 10; ++i) {
        children += "c" + std::to_string(i) + " = { type = 'sphere', position = qvV3(" + std::to_string(i * 10) +
                    ", 0, 0), radius = 1, userdata = 'c' },\n";
    }
    ASSERT_EQ(Define("zones.meta", "M = { all = { type = 'meta', userdata = 'm', children = {\n" + children + "} } }"),
              "");
    QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_FindGroup("M", false);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Volumes().size(), 1u);
    auto* meta = static_cast<QV::CMetaVolume*>(group->Volumes().front());
    ASSERT_EQ(meta->GetKind(), QV::CStaticVolume::kMeta);
    EXPECT_EQ(meta->GetChildCount(), QV::CMetaVolume::kMaxChildren);

    // Which of the ten children were kept depends on the order in which Lua walks the table. The
    // test therefore takes the position from a child that is present and does not assume that c0
    // is.
    QV::CStaticVolume* child = meta->FirstChild();
    const qvV3 centre = child->GetPosition();
    EXPECT_EQ(qv_StaticVolumes_FindFirstVolume(centre, "M"), child);  // the child, not the meta volume
}

// A field of the wrong type stops the script with an error, unlike a cube with no max corner,
// which is skipped quietly. The tictac case shows that a missing second end counts as a wrong
// type.
TEST_F(DefinitionFileTest, AFieldOfTheWrongTypeRaisesAScriptErrorAndBuildsNothing) {
    struct Case {
        const char* definition;
        const char* expected;
    };
    const Case cases[] = {
        {"{ type = 'sphere', position = 5, radius = 1, userdata = 'x' }", "qvV3"},
        {"{ type = 'cube', corners = { min = qvV3(), max = qvV3(1, 1, 1) }, transform = 'x', userdata = 'x' }",
         "qvM34"},
        {"{ type = 'tictac', ends = { qvV3() }, radius = 1, userdata = 'x' }", "qvV3"},
    };
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        // Each case has its own group and module name, B0 with zones.bad0 and so on, because a
        // name that is already defined ignores later definitions. The group name is built before
        // file is incremented in the call below.
        const std::string group = "B" + std::to_string(file);
        const std::string error =
            Define("zones.bad" + std::to_string(file++), group + " = { s = " + c.definition + " }");
        EXPECT_NE(error.find(std::string(" parameter mismatch or too few parameters [expected ") + c.expected + "]"),
                  std::string::npos)
            << error;
        EXPECT_TRUE(VolumeNames(group).empty());
    }
}

// The manager registers "static_volumes" on the shared script host and loads definition files through it.
// The host is once per process, so this runs in a child.
std::string g_definitionPath;

// LoadFile returns 0 for the good file and for the absent one, so its result alone proves nothing.
// The evidence is the host's last status, read before the absent file is tried, and the lookup of
// a point 1 from the centre of pier, whose radius is 3. The position there is a plain table of
// three numbers, which the loader also accepts.
TEST(StaticVolumeFiles, LoadThroughTheSharedScriptHost) {
    QV_RUN_IN_CHILD({
        qv_test::TempFolder folder;
        g_definitionPath = folder / "test.lua";
        std::ofstream(g_definitionPath) << "module('zones.test', static_volumes)\n"
                                           "HARBOUR = { pier = { type = 'SPHERE', position = {0, 0, 0}, radius = 3,"
                                           " userdata = 'p' } }\n";
        static const qvLuaScriptFileHooks hooks = {
            [](const char*, const char* const*, const std::string& name, std::string& out) {
                // The hooks are plain function pointers, so this lambda cannot capture the path
                // and reads it from g_definitionPath. The name arrives with the backslash given to
                // LoadFile, not with the dot used in the module call. Returning false is how
                // zones\absent comes to be missing.
                if (name != "zones\\test") return false;
                out = g_definitionPath;
                return true;
            },
            [](const char*, std::vector<qvLuaFolderEntry>&) {},
            nullptr,
        };
        qv_File_Init();
        qv_LuaScript_SetFileHooks(&hooks);
        qv_Lua_InstallActiveDataHooks();
        QV_CHILD_CHECK(qv_Service_CreateActiveData() != nullptr);
        auto* lua = static_cast<QV::CLua*>(QV::ActiveDataService::Instance()->GetScriptState());
        QV_CHILD_CHECK(lua != nullptr);
        // The manager may have been built before the host was (in this process, by other tests): the
        // host still gets the module function before the first file runs.
        EXPECT_EQ(qv_StaticVolumes_LoadFile("zones\\test"), 0);
        EXPECT_EQ(lua->getLastStatus(), 0);
        lua_getglobal(lua->GetLuaState(), "static_volumes");
        EXPECT_TRUE(lua_isfunction(lua->GetLuaState(), -1));
        lua_pop(lua->GetLuaState(), 1);
        EXPECT_NE(qv_StaticVolumes_FindFirstVolume(qvV3{1.0f, 0.0f, 0.0f}, "HARBOUR"), nullptr);
        // A file that is missing or broken is the host's to report; the manager goes on.
        EXPECT_EQ(qv_StaticVolumes_LoadFile("zones\\absent"), 0);
        qv_StaticVolumes_Clear();
        qv_Service_DeleteActiveData();
        qv_LuaScript_SetFileHooks(nullptr);
    });
}

}  // namespace physics_volume_script_test
