// Volumes, and their script.
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/volumes/qv_StaticVolume.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/physics/volumes/qv_StaticVolumeScript.h"
#include "engine/scripting/binding/qv_LuaRandom.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/time_FakeClock.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Script side of the physics library: the "random" function and static volume definition files.
namespace physics_volume_script_test {

using qv_luatest::LuaTest;

class ScriptRandomTest : public LuaTest {
protected:
    // Registering in the constructor means that the function is in place before a test body runs
    // its first script.
    ScriptRandomTest() { lua_register(state.GetOwnedState(), "random", qv_Random_LuaRandomFunction); }
};

TEST_F(ScriptRandomTest, DrawsLikeTheGeneratorAndReturnsOneResult) {
    // This is the generator that the script function draws from. Seeding it here and reading its
    // seed after a call lets the test see both the value and the number of steps taken.
    QV::Random* generator = qv_ScriptRandom_Get();
    struct Case {
        const char* call;
        int lo;
        int hi;
        bool steps;
    };
    // Both the order of the bounds and the cost of a draw are covered. For example, random(-2) is
    // ordered to -2 to 1 and moves the seed, while random(3, 3) can only give 3 and leaves it at
    // 12345.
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
        // A second generator with the same seed works out the expected number, so the test depends
        // on no fixed values from the random sequence.
        QV::Random expected(12345);
        const int want = expected.GetInt(c.lo, c.hi);
        ASSERT_EQ(Eval(std::string("select('#', ") + c.call + ")"), "1");
        // Needed because the select call has already used a draw. Both generators must start from
        // 12345 for the values to match.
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
        // Three integers are not cut down to the first two. The call behaves like one with no
        // arguments and gives a value between 0 and 1.
        ASSERT_EQ(Run(std::string("u = ") + call), "");
        lua_getglobal(L(), "u");
        EXPECT_FLOAT_EQ(static_cast<float>(lua_tonumber(L(), -1)), want);
        lua_pop(L(), 1);
        EXPECT_EQ(generator->GetSeed(), expected.GetSeed());
    }
    EXPECT_NE(Run("random('six')").find("parameter mismatch"), std::string::npos);
}

// The constructor registers static_volumes in this test's Lua state, and definitions then pass
// from the script into the manager that the C++ checks query. The manager outlives the state,
// which is why it is emptied at both ends.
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
        // The locals are read on the same line, before module switches the chunk to its own
        // environment. After that call a plain qvV3 would be looked up in the module and read as
        // nil.
        return Run("local qvV3, qvM34 = qvV3, qvM34 module('" + name + "', static_volumes)\n" + body);
    }

    static std::vector<std::string> VolumeNames(const std::string& group) {
        std::vector<std::string> names;
        // With false as the second argument, a name that is not there gives null, so asking for
        // the names does not add a group.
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
    EXPECT_NE(qv_StaticVolumes_FindGroup("12", false), nullptr);
    // The assignment copy = DOCKS reads nil because the table went to the manager and was not kept
    // in the module. It therefore assigns nil, and no second group appears.
    EXPECT_EQ(VolumeNames("DOCKS"), std::vector<std::string>{"gate"});
    EXPECT_EQ(qv_StaticVolumes_FindGroup("copy", false), nullptr);  // DOCKS read nil

    EXPECT_EQ(Eval("package.loaded['zones.first'].DOCKS"), "nil");
    EXPECT_EQ(Eval("package.loaded['zones.first']"), "<Placeholder>");

    // A second definition of a name changes nothing, from this file or another.
    ASSERT_EQ(Define("zones.second", "DOCKS = { other = { type = 'meta', userdata = '', children = {} } }"), "");
    // The second file runs without an error, yet gate is still the only volume. Definitions of the
    // same group are neither merged nor replaced.
    EXPECT_EQ(VolumeNames("DOCKS"), std::vector<std::string>{"gate"});

    QV::CStaticVolume* gate = qv_StaticVolumes_FindFirstVolume(qvV3{2.5f, 0.0f, 0.0f}, "DOCKS");
    ASSERT_NE(gate, nullptr);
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
    std::sort(names.begin(), names.end());
    // Of the eight entries only three are complete. A cube needs both corners and a transform, a
    // sphere needs its radius, and the type must be present and known.
    EXPECT_EQ(names, (std::vector<std::string>{"7", "box", "pill"}));

    QV::CStaticVolume* box = qv_StaticVolumes_FindFirstVolume(qvV3{1.0f, 1.0f, 1.0f}, "Z");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetName(), "box");
    QV::CStaticVolume* pill = qv_StaticVolumes_FindFirstVolume(qvV3{10.9f, 2.0f, 0.0f}, "Z");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->GetName(), "pill");
    EXPECT_FLOAT_EQ(pill->GetPosition().y, 2.0f);  // the midpoint of the ends
}

TEST_F(DefinitionFileTest, MetaVolumesKeepEightChildrenAndReportTheOneHit) {
    std::string children;
    for (int i = 0; i < 10; ++i) {
        children += "c" + std::to_string(i) + " = { type = 'sphere', position = qvV3(" + std::to_string(i * 10) +
                    ", 0, 0), radius = 1, userdata = 'c' },\n";
    }
    ASSERT_EQ(Define("zones.meta", "M = { all = { type = 'meta', userdata = 'm', children = {\n" + children + "} } }"),
              "");
    QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_FindGroup("M", false);
    ASSERT_NE(group, nullptr);
    // The children belong to the meta volume and are not listed in the group, so the group holds
    // one volume however many children there are.
    ASSERT_EQ(group->Volumes().size(), 1u);
    auto* meta = static_cast<QV::CMetaVolume*>(group->Volumes().front());
    // The kind is confirmed here, before any member that only a meta volume has is used.
    ASSERT_EQ(meta->GetKind(), QV::CStaticVolume::kMeta);
    EXPECT_EQ(meta->GetChildCount(), QV::CMetaVolume::kMaxChildren);

    // The kept children vary with Lua's table order, so the lookup below uses the centre of
    // whichever child comes first.
    QV::CStaticVolume* child = meta->FirstChild();
    const qvV3 centre = child->GetPosition();
    EXPECT_EQ(qv_StaticVolumes_FindFirstVolume(centre, "M"), child);  // the child, not the meta volume
}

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
        const std::string group = "B" + std::to_string(file);
        const std::string error =
            Define("zones.bad" + std::to_string(file++), group + " = { s = " + c.definition + " }");
        // The search includes the expected type name, so an error about some other field would not
        // pass for this one.
        EXPECT_NE(error.find(std::string(" parameter mismatch or too few parameters [expected ") + c.expected + "]"),
                  std::string::npos)
            << error;
        EXPECT_TRUE(VolumeNames(group).empty());
    }
}

// The manager registers "static_volumes" on the shared script host and loads definition files through it.
// The host is once per process, so this runs in a child.
std::string g_definitionPath;

// Hooks are set before the active data is created and removed after it is deleted, and the volumes
// are cleared while the script host still exists. The status is checked straight after the good
// file, since the load of the absent one also returns 0.
TEST(StaticVolumeFiles, LoadThroughTheSharedScriptHost) {
    QV_RUN_IN_CHILD({
        qv_test::TempFolder folder;
        g_definitionPath = folder / "test.lua";
        std::ofstream(g_definitionPath) << "module('zones.test', static_volumes)\n"
                                           "HARBOUR = { pier = { type = 'SPHERE', position = {0, 0, 0}, radius = 3,"
                                           " userdata = 'p' } }\n";
        static const qvLuaScriptFileHooks hooks = {
            [](const char*, const char* const*, const std::string& name, std::string& out) {
                // Only this exact name resolves to the temporary file. The comparison is with one
                // backslash, written twice in C++, and any other name is reported as not found.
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

// Static volumes: containment of each kind at its boundaries, derived values, and meta volumes.
namespace {

// Stands in for a real group and notes which volumes ask to be removed. It neither owns nor
// deletes them, and the stored pointers may refer to volumes that are being destroyed, so they are
// fit only for comparing addresses.
struct RecordingGroup : QV::CStaticVolumeGroup {
    std::vector<QV::CStaticVolume*> removed;
    void RemoveVolume(QV::CStaticVolume* volume) override { removed.push_back(volume); }
};

TEST(StaticVolume, SphereAndTicTacBoundaries) {
    QV::CSphereVolume sphere;
    sphere.SetPosition({1, 0, 0});
    sphere.SetRadius(2.0f);
    // The centre is at x = 1, so this point is 1.9 away, just short of the radius of 2.
    EXPECT_TRUE(sphere.IsPointInside(2.9f, 0, 0));
    EXPECT_FALSE(sphere.IsPointInside(3.0f, 0, 0));  // exactly the radius: outside

    QV::CTicTacVolume tictac;
    tictac.SetEnd(0, {0, 0, 0});
    tictac.SetEnd(1, {0, 4, 0});
    tictac.SetRadius(1.0f);
    // The side and the caps treat their boundary differently. A point exactly one radius from the
    // axis between the ends is inside, while a point exactly one radius beyond an end is outside,
    // as it is for a sphere.
    EXPECT_TRUE(tictac.IsPointInside({1.0f, 2.0f, 0.0f}));   // on the cylinder surface: inside
    EXPECT_TRUE(tictac.IsPointInside({0.0f, -0.5f, 0.0f}));  // in the cap
    EXPECT_FALSE(tictac.IsPointInside({0.0f, -1.0f, 0.0f}));  // exactly the radius beyond the end
    EXPECT_FLOAT_EQ(tictac.GetPosition().y, 2.0f);
    // Without caps the volume stops at the planes through its ends. The end point itself, at y =
    // 0, still counts as inside, but y = -0.01 does not, although it was well within the cap
    // before.
    tictac.SetNoCaps(true);
    EXPECT_FALSE(tictac.IsPointInside({0.0f, -0.01f, 0.0f}));  // no caps: flat ends
    EXPECT_TRUE(tictac.IsPointInside({0.0f, 0.0f, 0.0f}));
}

TEST(StaticVolume, CuboidFaceAndAxisTestsAgree) {
    QV::CCuboidVolume box;
    box.SetBox({-1, -2, -3}, {1, 2, 3});
    EXPECT_TRUE(box.IsAxisAligned());
    EXPECT_FLOAT_EQ(box.GetNormal(0).z, 1.0f);  // the z-minimum face's normal points in

    // Turned 180 degrees about Y and moved: still on axis planes, still the axis test.
    qvM34 half;
    // A sine of 180 degrees worked out in floats is not quite zero, which would leave the corners
    // slightly off the axis planes. This test needs them on those planes, so it does not use the
    // plain rotation that the 30 degree case does.
    qv_M34_SetRotateYExact(&half, 180.0f);
    // Row 3 of the matrix holds the translation. The half turn maps x from -1 to 1 onto itself,
    // and the move then makes it 9 to 11, which gives the centre at 10 and the corner at 11
    // checked below.
    half.m[3][0] = 10.0f;
    box.TransformCorners(half);
    EXPECT_TRUE(box.IsAxisAligned());
    EXPECT_FLOAT_EQ(box.GetPosition().x, 10.0f);
    EXPECT_TRUE(box.IsPointInside({11.0f, 2.0f, 3.0f}));  // a corner: inside
    EXPECT_FALSE(box.IsPointInside({11.01f, 0.0f, 0.0f}));

    // Turned 30 degrees: the face test, with points on a face inside.
    QV::CCuboidVolume turned;
    qvM34 thirty;
    qv_M34_SetRotateY(&thirty, 30.0f);
    // SetBox is not called, so this turns the corners a new cuboid starts with. The points below
    // rely on those lying 1 from the centre along each axis.
    turned.TransformCorners(thirty);
    EXPECT_FALSE(turned.IsAxisAligned());
    // Vectors are rows multiplied on the left, so (1, 0, 0) turned is simply row 0 of the matrix.
    // A turn about Y leaves its y at 0. Scaling the point by 1.01 then moves it just outside the
    // face.
    const qvV3 on_face{1.0f * thirty.m[0][0], 0.0f, 1.0f * thirty.m[0][2]};  // (1,0,0) turned
    EXPECT_TRUE(turned.IsPointInside(on_face));
    EXPECT_FALSE(turned.IsPointInside({on_face.x * 1.01f, 0.0f, on_face.z * 1.01f}));
    EXPECT_TRUE(turned.IsPointInside({0, 0.99f, 0}));

    // Far from the origin the centre is still the middle of the corners.
    QV::CCuboidVolume far;
    // Each axis has its own size and offset, so mixing up axes would show. The middles are (20000
    // + 20002) / 2 = 20001, 30002 and -39995.
    far.SetBox({20000, 30000, -40000}, {20002, 30004, -39990});
    EXPECT_FLOAT_EQ(far.GetPosition().x, 20001.0f);
    EXPECT_FLOAT_EQ(far.GetPosition().y, 30002.0f);
    EXPECT_FLOAT_EQ(far.GetPosition().z, -39995.0f);
}

// Follows ownership through a meta volume's life: children are handed over with AddChild, one is
// deleted early, and the rest go with their parent.
TEST(StaticVolume, MetaVolumesReportTheChildAndOwnTheirChildren) {
    RecordingGroup group;
    auto meta = std::make_unique<QV::CMetaVolume>();
    meta->SetGroup(&group);
    auto* sphere = new QV::CSphereVolume();
    sphere->SetGroup(&group);
    sphere->SetPosition({5, 0, 0});
    sphere->SetRadius(1.0f);
    auto* box = new QV::CCuboidVolume();
    // AddChild returns the number of children after the call and takes ownership of the pointer.
    EXPECT_EQ(meta->AddChild(sphere), 1);
    EXPECT_EQ(meta->AddChild(box), 2);
    // Joining a meta volume clears the child's own group. GetOwningGroup still finds the group,
    // because it is reached through the parent.
    EXPECT_EQ(sphere->GetGroup(), nullptr);
    EXPECT_EQ(sphere->GetOwningGroup(), &group);
    // The sphere at x = 5 with radius 1 reaches 6, and the default cuboid starts at -1. The bounds
    // enclose both.
    EXPECT_FLOAT_EQ(meta->GetBoundsMax().x, 6.0f);
    EXPECT_FLOAT_EQ(meta->GetBoundsMin().x, -1.0f);

    EXPECT_TRUE(meta->IsPointInside({5.5f, 0, 0}));
    EXPECT_EQ(meta->GetLastHitChild(), sphere);
    // The cuboid ends at x = 1 and the sphere begins at x = 4, so 3 falls in the gap. A miss also
    // clears the last hit child, so the sphere from the test before is not reported again.
    EXPECT_FALSE(meta->IsPointInside({3.0f, 0, 0}));  // inside the bounds, in no child
    EXPECT_EQ(meta->GetLastHitChild(), nullptr);

    // A full meta volume adds nothing; a child that goes takes itself out.
    std::vector<QV::CSphereVolume*> extra;
    // The meta volume already has two children. Calls 0 to 5 return 3 to 8, matching 3 + i, and
    // call 6 still returns 8 where 9 would mean success. That ends the loop with i at 6.
    for (int i = 0; i < 8; ++i) {
        extra.push_back(new QV::CSphereVolume());
        if (meta->AddChild(extra.back()) < 3 + i) {
            EXPECT_EQ(i, 6);
            break;
        }
    }
    EXPECT_EQ(meta->GetChildCount(), QV::CMetaVolume::kMaxChildren);
    // A refused child stays with the caller, so the test has to delete it. The other pointers in
    // extra belong to the meta volume and must not be deleted here.
    delete extra.back();  // the one that did not fit
    extra.pop_back();
    // Deleting a child directly is allowed: it leaves its parent's list first, so the parent does
    // not delete it a second time.
    delete box;
    EXPECT_EQ(meta->GetChildCount(), QV::CMetaVolume::kMaxChildren - 1);
    EXPECT_LE(meta->GetBoundsMin().x, 0.0f);

    // Kept only to compare addresses, since the object no longer exists when it is used.
    const QV::CStaticVolume* gone = meta.get();
    meta.reset();  // deletes its children, then leaves its group
    // One removal in total means that only the meta volume reported to the group. The children
    // deleted along the way did not, because their own group was cleared when they were added.
    ASSERT_EQ(group.removed.size(), 1u);
    EXPECT_EQ(group.removed[0], gone);

    // The bounds are the children's wherever they lie.
    QV::CMetaVolume distant;
    auto* remote = new QV::CSphereVolume();
    remote->SetPosition({200000, 0, 0});
    remote->SetRadius(1.0f);
    distant.AddChild(remote);
    // A minimum of 199999 shows that the bounds come from the child alone and do not stretch back
    // to include the origin. The child is deleted with distant at the end of the test.
    EXPECT_FLOAT_EQ(distant.GetBoundsMin().x, 199999.0f);
    EXPECT_FLOAT_EQ(distant.GetBoundsMax().x, 200001.0f);
}

}  // namespace


namespace {

// A listener whose position the test can move between updates. GetPosition hands out the address
// of the member, so an assignment to position is seen at the next update. Names are copied into
// events, so the record stays valid after the volumes are gone.
struct Walker : QV::CStaticVolumeListener {
    qvV3 position{0, 0, 0};
    std::vector<std::pair<int, std::string>> events;
    void OnVolumeEvent(const QV::SStaticVolumeEvent* e) override { events.emplace_back(e->kind, e->volume->GetName()); }
    const qvV3* GetPosition() override { return &position; }
};

class VolumeManagerTest : public qv_clocks_test::ClockTest {
protected:
    void TearDown() override {
        // Volumes and groups are cleared before the base class undoes its clock set-up, the
        // reverse of the order in which they came.
        qv_StaticVolumes_Clear();
        ClockTest::TearDown();
    }
    static void Tick() {
        // The clock has to move before the update, because an update with no elapsed time skips
        // the listeners.
        qv_clocks_test::FakeClock::Advance(20);
        qv_StaticVolumes_Update();
    }
};

TEST_F(VolumeManagerTest, ListenersHearEnteredInsideAndLeft) {
    qv_StaticVolumes_Clear();
    QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_CreateGroup("TUTORIAL_GROUP");
    ASSERT_NE(group, nullptr);
    // A group name can be created once. The second attempt returns null and leaves the first group
    // in place.
    EXPECT_EQ(qv_StaticVolumes_CreateGroup("TUTORIAL_GROUP"), nullptr);
    QV::CSphereVolume* sphere = qv_StaticVolumes_NewSphere();
    // The name is set before AddVolume, which uses it to refuse duplicates.
    sphere->SetName("pit");
    sphere->SetRadius(2.0f);
    ASSERT_TRUE(group->AddVolume(sphere));
    QV::CSphereVolume* twin = qv_StaticVolumes_NewSphere();
    twin->SetName("pit");
    EXPECT_FALSE(group->AddVolume(twin));  // names are unique within a group
    // The group did not take the refused volume, so the test still owns it. The accepted sphere
    // belongs to the group and must not be deleted here.
    delete twin;

    Walker walker;
    EXPECT_FALSE(qv_StaticVolumes_AddListener(&walker, "tutorial_group", nullptr));  // names match exactly
    ASSERT_TRUE(qv_StaticVolumes_AddListener(&walker, "TUTORIAL_GROUP", nullptr));
    Tick();
    Tick();
    walker.position = {5, 0, 0};
    Tick();
    Tick();
    // Kind 0 is entering, 1 is being inside and 2 is leaving. The first two ticks find the walker
    // at the centre, the third finds it 5 away from a sphere of radius 2, and the fourth adds
    // nothing because it was already outside.
    const std::vector<std::pair<int, std::string>> expected = {{0, "pit"}, {1, "pit"}, {2, "pit"}};
    EXPECT_EQ(walker.events, expected);

    // An update with no elapsed time tests nothing.
    walker.position = {0, 0, 0};
    walker.events.clear();
    // Called directly and not through Tick, so the clock stands where the last update left it. The
    // walker is back at the centre, so an update that did test would record an entry.
    qv_StaticVolumes_Update();
    EXPECT_TRUE(walker.events.empty());

    // A direct query looks at the volumes at once and does not depend on the clock or on
    // listeners.
    EXPECT_EQ(qv_StaticVolumes_FindFirstVolume({0, 0, 0}, "TUTORIAL_GROUP"), sphere);
    std::vector<QV::CStaticVolume*> found;
    // A group name that does not exist gives a count of 0, not an error.
    EXPECT_EQ(qv_StaticVolumes_FindVolumes({0, 0, 0}, "NONE", &found), 0u);

    // A group that goes takes its volumes out of its listeners' lists.
    Tick();
    // The tick above lets the walker enter again, so its list holds the sphere when the group is
    // destroyed. Without that entry, the zero below would prove nothing.
    ASSERT_EQ(walker.GetCurrentCount(), 1);
    qv_StaticVolumes_DestroyGroup("TUTORIAL_GROUP");
    // The sphere goes with its group, so an entry left in the walker's list would point to a
    // deleted volume.
    EXPECT_EQ(walker.GetCurrentCount(), 0);
}

}  // namespace
