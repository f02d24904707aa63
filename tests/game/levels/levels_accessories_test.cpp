// The track's accessory types and the accessory set: loading types on demand, the placement rules, tints,
// the floor, network numbers, culling and the jointing of accessories that stand on one another. The
// types come from folders written here under "[ACCESSORIES]"; dynamics start-up happens once per process,
// so each case runs in a child.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/AccessoryCulling.h"
#include "game/levels/accessories/CGameTrackAccessoryTypes.h"
#include "game/levels/accessories/CStandardAccessory.h"
#include "game/levels/accessories/TrackAccessorySet.h"
#include "levels_TestSupport.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

namespace {

using levels_test::Class;
using levels_test::Place;
using levels_test::WriteType;

// Takes accessories from description folders on disk through type loading, placement in a level
// and jointing, and checks the resulting lumps, flags and log lines. Each test first enters its
// temporary folder, because the accessory folders are written and read by relative path, then
// starts files, dynamics and the instance pool, and registers the custom classes before any type
// is loaded. Types are loaded before the set places instances of them. The types, the track and
// the set live in an inner block, so they are gone before the level is deleted and the pool and
// dynamics are shut down.
#define QV_START_ACCESSORIES(dir)                     \
    QV_CHILD_CHECK(chdir((dir).Path().c_str()) == 0); \
    qv_File_Init();                                   \
    QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);       \
    QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);     \
    RegisterClasses()

// Undoes the start in reverse: the pool root goes while dynamics is still running. Whatever holds
// types or instances must already have been destroyed.
#define QV_STOP_ACCESSORIES() \
    qv_DynPool_DestroyRoot(); \
    QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0)

// A custom type that gives its template the special group, and one that never joints.
class SpecialTemplateType : public qvDynCustomAccessoryType {
public:
    int Initialise(void*) override { return 0; }
    // Runs for a type rather than for an instance. It puts owner group 64 on the template's whole
    // subtree, from which the loader derives the special category that the gantry checks expect. A
    // type without a template is passed over and still reported as a success.
    int Initialise(qvDynAccessoryType* type, const char*) override {
        if (type && type->templateLump) QV::Lump::SetOwnerTypeRecursive(type->templateLump, 64);
        return 0;
    }
    void OnInstanceCreated(QV::Lump*, qvDynAccessoryType*, void*) override {}
    void OnInstanceReleased(QV::Lump*) override {}
    void OnNoFreeBody(QV::Lump*) override {}
    // The answer comes from a field, so a derived class can refuse jointing by changing the value
    // in its constructor.
    bool AllowsJointing(QV::Lump*) override { return jointing; }
    void Update(void*) override {}
    void Reset() override {}
    bool jointing = true;
};
class NoJointingType : public SpecialTemplateType {
public:
    NoJointingType() { jointing = false; }
    // Overridden so that the template does not get group 64, which leaves refusing to joint as the
    // one difference under test. This hides the void* overload for calls made on this class by
    // name, but a call through the base class still reaches the inherited one.
    int Initialise(qvDynAccessoryType*, const char*) override { return 0; }
};

void RegisterClasses() {
    // The strings are the names that description files give under <CustomAccessoryType>.
    // StandardAccessory is also what a type gets when its description names no class, as the crate
    // does, so it has to be registered even though no folder written here mentions it.
    qvClassFactory::Register<CStandardAccessory>("StandardAccessory");
    qvClassFactory::Register<SpecialTemplateType>("SpecialTemplate");
    qvClassFactory::Register<NoJointingType>("NoJointing");
}

// A unit box body on a lump of the template ("" the root).
std::string Body(const char* lump = "") {
    std::string text = "[DYNAMICS]\r\n";
    // Without a <lump_name> entry the block applies to the root. Blocks can be joined: Body() +
    // Body("lid") describes one body on the root and a second on the child "lid".
    if (*lump) text += std::string("<lump_name>\r\n") + lump + "\r\n";
    // The cuboid reaches half a unit each way from the lump's origin, so a crate at y = 0 has its
    // top at 0.5 and one at y = 1 rests exactly on it. The jointing test depends on these sizes.
    return text + "<mass>\r\n5\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-0.5,-0.5,-0.5\r\n0.5,0.5,0.5\r\n";
}
// The level: a ground model far below the accessories, with its octree.
QV::Lump* MakeLevel() {
    auto* level = new QV::Lump("level");
    auto* ground = new QV::Lump("ground");
    // The box spans y from -11 to -10. Its underside is the level's lowest point, so the world
    // floor, 10 below that, comes out at -21 in the placement test.
    QV::Model* model = qv_Model_CreateBox("ground", {{-100.0f, -11.0f, -100.0f}, {100.0f, -10.0f, 100.0f}}, 0, nullptr);
    ground->SetObject(model);
    // The ground lump holds its own reference after SetObject, so the one from creation is given
    // up here.
    model->Release();
    level->AppendChild(ground);
    // Built after the ground is attached, so that the octree covers it. The caller owns the
    // returned level and deletes it.
    level->BuildOctree();
    return level;
}


// A joint on the template body of the type's lump (the root without a name), its point at anchor.
void GiveJoint(CGameTrackAccessoryType* type, const qvV3& anchor, const char* lump = nullptr) {
    QV::Lump* at = lump ? QV::Lump::FindByName(type->templateLump, lump) : type->templateLump;
    // A failed ASSERT leaves this helper but not the test that called it, so the test carries on
    // without the joint.
    ASSERT_NE(at, nullptr);
    ASSERT_NE(at->physicsObject, nullptr);
    // A joint the body already has is reused and just its type and anchor are overwritten. The
    // joint sits on the template, so this is called after the type is loaded and before instances
    // are placed.
    if (!at->physicsObject->joint) at->physicsObject->joint = qv_PhysicsJoint_New();
    at->physicsObject->joint->type = 1;
    // The anchor is relative to the body: {0, -0.5, 0} on a crate placed at y = 1 lies at y = 0.5
    // in the world.
    at->physicsObject->joint->anchorA = anchor;
}

qvV3 WorldOf(const QV::Lump* lump) {
    // The translation is in row 3 of the matrix, the same row in which Place stores a placement's
    // position.
    qvM34 world;
    lump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// The load count tells folder reads from answers out of memory. The crate's first load makes it 1
// and the repeat leaves it there; the forced reload makes it 2 and moves the old type to the
// retired list, where it stays until ReleaseAll. The missing type makes it 3 and is stored as
// null, so asking again reads nothing. The empty name and the one that climbs out of the folder
// are refused before any read, and the empty one leaves no entry.
TEST(TrackAccessoryTypes, TypesLoadOnceAndAFailedOneIsRemembered) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_ACCESSORIES(dir);
        WriteType("crate", Body());
        WriteType("barrier", "");
        WriteType("gantry", Class("SpecialTemplate"), "beam");
        {
            CGameTrackAccessoryTypes types;
            CGameTrackAccessoryType* crate = types.Load("crate", false);
            QV_CHILD_CHECK(crate != nullptr) << "the fixture loads";
            EXPECT_EQ(types.Load("crate", false), crate);
            EXPECT_EQ(types.GetLoadCount(), 1);
            CGameTrackAccessoryType* again = types.Load("crate", true);
            ASSERT_NE(again, nullptr);
            EXPECT_NE(again, crate) << "a reload makes a new type";
            EXPECT_EQ(types.GetRetiredTypes(), (std::vector<CGameTrackAccessoryType*>{crate}));
            EXPECT_EQ(types.GetLoadCount(), 2);

            // The standard behaviour, the recorded insertions and the track as activation of every type.
            EXPECT_NE(dynamic_cast<CStandardAccessory*>(again->customType), nullptr);
            ASSERT_FALSE(again->poolIndices.empty());
            EXPECT_TRUE(qv_DynPool_GetEntryFlags(again->poolIndices[0]) & kQvAccessoryEntryRecorded);
            EXPECT_EQ(again->activation, &types);

            {
                qv_test::LogCapture log;
                EXPECT_EQ(types.Load("missing", false), nullptr);
                EXPECT_EQ(qv_test::LogCapture::Count("Could not load accessory missing"), 1);
                EXPECT_EQ(types.Load("missing", false), nullptr);
                EXPECT_EQ(qv_test::LogCapture::Count("Could not load accessory missing"), 1) << "remembered as null";
                EXPECT_EQ(types.GetLoadCount(), 3) << "the folder is not read again";
                ASSERT_EQ(types.GetTypes().count("missing"), 1u);

                EXPECT_EQ(types.Load("", false), nullptr);
                EXPECT_EQ(types.Load("..\\..\\etc", false), nullptr);
                EXPECT_EQ(types.GetLoadCount(), 3) << "refused names open nothing";
                EXPECT_EQ(types.GetTypes().count(""), 0u);
                EXPECT_EQ(qv_test::LogCapture::Count("Accessory type name '..\\..\\etc' refused"), 1);
            }

            // Marker types load as lumps of their own; their templates and other static ones are marked.
            CGameTrackAccessoryType* marker = types.Load("_cop_spawn", false);
            ASSERT_NE(marker, nullptr);
            EXPECT_STREQ(marker->templateLump->GetName(), "_cop_spawn");
            CGameTrackAccessoryType* barrier = types.Load("barrier", false);
            ASSERT_NE(barrier, nullptr);
            EXPECT_TRUE(barrier->templateLump->flags & kQvTemplateMark) << "a root without a body";
            EXPECT_FALSE(again->templateLump->flags & kQvTemplateMark);
            EXPECT_EQ(again->templateLump->category, kQvTemplateCategoryNormal);
            CGameTrackAccessoryType* gantry = types.Load("gantry", false);
            ASSERT_NE(gantry, nullptr);
            for (QV::Lump* at = gantry->templateLump; at; at = at->NextInSubtree(gantry->templateLump)) {
                // The walk takes in the root and its child "beam", since the group was set on the
                // whole subtree. The crate, which has no such class, stays in the normal category.
                EXPECT_EQ(at->category, kQvTemplateCategorySpecial) << "root group 64";
                // The gantry's description has no [DYNAMICS] block, so like the barrier it has no
                // body and is marked as static.
                EXPECT_TRUE(at->flags & kQvTemplateMark);
            }
            types.ReleaseAll();
            EXPECT_TRUE(types.GetTypes().empty());
            EXPECT_TRUE(types.GetRetiredTypes().empty());
        }
        QV_STOP_ACCESSORIES();
    });
}

// Each placement stands for one rule. The checkpoint and the collectible keep their key as the
// lump's name, while the mine, the barrel and the crate are named after their type; the nitro
// pickup and the disabled crate get no instance. A height of -60000 brings a warning but the
// instance is still made. The culling list is shared by the whole process, so it is cleared before
// the set is filled and again at the end.
TEST(TrackAccessorySetTest, PlacementRulesTintsTheFloorAndCulling) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_ACCESSORIES(dir);
        for (const char* type : {"checkpoint", "pup_Mine_Free", "pup_Nitro", "COLLECTIBLE_3", "barrel", "crate"}) {
            // The empty description means no bodies. The child "part" gives each type a second
            // lump, so the tint check can show that the colour goes below the root.
            WriteType(type, "", "part");
        }
        std::filesystem::create_directories("Quarry");
        std::ofstream("Quarry/CullingExclusionList.txt") << "crate\r\n";
        QV::Lump* level = MakeLevel();
        {
            CGameTrack track;
            track.SetLevelPath("Quarry/");
            track.ReadCullingExclusions();
            EXPECT_EQ(track.GetCullingExclusions(), (std::set<std::string>{"crate"}));
            AccessoryPlacementMap placements;
            Place(placements, "chk", "checkpoint", 0, 0, 0);
            Place(placements, "mine", "pup_Mine_Free", 5, 0, 0);
            Place(placements, "nitro", "pup_Nitro", 6, 0, 0);
            Place(placements, "c3", "COLLECTIBLE_3", 1, -60000, 2);
            Place(placements, "b1", "barrel", 3, -60000, 4)->Colour = 0x80FF4000u;
            Place(placements, "k1", "crate", 7, 0, 0);
            Place(placements, "off", "crate", 8, 0, 0)->Enabled = false;
            for (const auto& [key, placement] : placements) track.GetAccessoryTypes().Load(placement->TypeName, false);

            AccessoryCulling_Clear();
            qv_test::LogCapture log;
            TrackAccessorySet set(level, track.GetAccessoryTypes());
            set.CreatePlacedInstances(placements, track);
            EXPECT_EQ(level->firstChild, qv_DynPool_GetRoot()) << "the instance root hangs first under the level";
            EXPECT_NEAR(qv_DynPool_WorldFloor(), -21.0f, 0.01f) << "10 below the level's lowest point";

            struct Row {
                // The placement's key, by which the set files the instance. It can differ from the
                // lump's own name: "mine" finds a lump called pup_Mine_Free.
                const char* key;
                const char* name;  // null: no instance
            };
            const Row rows[] = {{"chk", "chk"}, {"mine", "pup_Mine_Free"}, {"nitro", nullptr}, {"c3", "c3"},
                                {"b1", "barrel"}, {"k1", "crate"}, {"off", nullptr}};
            for (const Row& row : rows) {
                SCOPED_TRACE(row.key);
                QV::Lump* instance = set.FindByName(row.key);
                // Checks both directions, so an instance that appears for "nitro" or "off" fails
                // just as a missing one does.
                ASSERT_EQ(instance != nullptr, row.name != nullptr);
                if (instance) {
                    EXPECT_STREQ(instance->GetName(), row.name);
                }
            }
            EXPECT_EQ(qv_test::LogCapture::Count("Pup 'c3' 'COLLECTIBLE_3' @ 1.000,-60000.000,2.000 - Probably out of bounds!"), 1);
            EXPECT_EQ(qv_test::LogCapture::Count("Accessory 'b1' 'barrel' @ 3.000,-60000.000,4.000 - Probably out of bounds!"), 1);
            for (QV::Lump* at = set.FindByName("b1"); at; at = at->NextInSubtree(set.FindByName("b1"))) {
                // The placement colour 0x80FF4000 is read as alpha, red, green, blue and divided
                // by 255: red FF gives 1, green 40 gives 64 / 255 = 0.25098, blue 00 gives 0 and
                // alpha 80 gives 128 / 255 = 0.50196.
                EXPECT_FLOAT_EQ(at->colour.r, 1.0f);
                EXPECT_NEAR(at->colour.g, 0.25098f, 1e-5f);
                EXPECT_FLOAT_EQ(at->colour.b, 0.0f);
                EXPECT_NEAR(at->colour.a, 0.50196f, 1e-5f);
                // A tinted lump carries the MATRIX_CHANGED bit, so here the flag tells of the
                // colour and not of a moved matrix.
                EXPECT_TRUE(at->flags & QV::Lump::MATRIX_CHANGED) << "the tint flag";
            }
            EXPECT_EQ(AccessoryCulling_GetCount(), 1u) << "the barrel; the crate's type is excluded";
            const std::string* name = set.NameOf(set.FindByName("mine"));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(*name, "mine");
            std::vector<QV::Lump*> unplaced;
            EXPECT_TRUE(set.CollectUnplacedModels(unplaced, placements));
            EXPECT_EQ(unplaced, (std::vector<QV::Lump*>{level->firstChild->nextSibling})) << "the ground is no placement";
        }
        AccessoryCulling_Clear();
        delete level;
        QV_STOP_ACCESSORIES();
    });
}

// The session state is supplied through a service hook that answers 3; it must be in place before
// the instances are created, as the numbers are given then. Every lump of an instance takes a
// number, children before the next instance: crate "a" gets 8192, its lid 8193 and crate "b" 8194.
// The hook is set back to null before the shutdown.
TEST(TrackAccessorySetTest, InANetworkSessionThePooledLumpsAreNumberedFrom8192) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_ACCESSORIES(dir);
        WriteType("crate", Body() + Body("lid"), "lid");
        qv_Physics_GetNetworkServices().sessionState = [] { return 3; };
        QV::Lump* level = MakeLevel();
        {
            CGameTrack track;
            AccessoryPlacementMap placements;
            Place(placements, "a", "crate", 0, 0, 0);
            Place(placements, "b", "crate", 20, 0, 0);
            track.GetAccessoryTypes().Load("crate", false);
            TrackAccessorySet set(level, track.GetAccessoryTypes());
            set.CreatePlacedInstances(placements, track);
            QV::Lump* a = set.FindByName("a");
            QV::Lump* b = set.FindByName("b");
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(a->uid, 8192u);
            EXPECT_EQ(QV::Lump::FindByName(a, "lid")->uid, 8193u) << "depth first";
            EXPECT_EQ(b->uid, 8194u);
        }
        qv_Physics_GetNetworkServices().sessionState = nullptr;
        delete level;
        QV_STOP_ACCESSORIES();
    });
}

// The groups stand 20 apart in x, so one can't joint with another. Crate a2 at y = 1 has its joint
// point at 0.5, the top of a1, and becomes its child. The rack's joint is on its hook, so the hook
// goes under b1 and the rack's root follows without moving in the world. The stack's joint point
// at y = 2 falls inside its own "top" body, which is reported as unclear and changes nothing. The
// last pair repeats the first with a class that refuses jointing, so it stays under the instance
// root.
TEST(TrackAccessorySetTest, AccessoriesThatStandOnOneAnotherAreJointed) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_ACCESSORIES(dir);
        WriteType("crate", Body());
        WriteType("rack", Body("hook"), "hook", {0.0f, 0.0f, 0.0f});
        WriteType("stack", Body() + Body("top"), "top");
        WriteType("fixed", Body() + Class("NoJointing"));
        QV::Lump* level = MakeLevel();
        {
            CGameTrack track;
            CGameTrackAccessoryTypes& types = track.GetAccessoryTypes();
            for (const char* type : {"crate", "rack", "stack", "fixed"}) QV_CHILD_CHECK(types.Load(type, false)) << type;
            // Each hangs from the point half a unit below its body's middle; the stack's root from its top.
            GiveJoint(types.Find("crate"), {0.0f, -0.5f, 0.0f});
            GiveJoint(types.Find("rack"), {0.0f, -0.5f, 0.0f}, "hook");
            GiveJoint(types.Find("stack"), {0.0f, 2.0f, 0.0f});
            GiveJoint(types.Find("fixed"), {0.0f, -0.5f, 0.0f});
            AccessoryPlacementMap placements;
            Place(placements, "a1", "crate", 0, 0, 0);
            Place(placements, "a2", "crate", 0, 1, 0);     // on a1
            Place(placements, "b1", "crate", 20, 0, 0);
            Place(placements, "b2", "rack", 20, 1, 0);     // its hook on b1
            Place(placements, "c1", "stack", 40, 0, 0);    // its own top in its joint box
            Place(placements, "d1", "crate", 60, 0, 0);
            Place(placements, "d2", "fixed", 60, 1, 0);    // a kind that never joints
            qv_test::LogCapture log;
            TrackAccessorySet set(level, types);
            set.CreatePlacedInstances(placements, track);
            QV::Lump* root = set.GetInstanceRoot();

            QV::Lump* a1 = set.FindByName("a1");
            QV::Lump* a2 = set.FindByName("a2");
            EXPECT_EQ(a2->parent, a1);
            EXPECT_EQ(a1->firstChild, a2) << "the jointed crate is the first child";
            EXPECT_EQ(a2->localMatrix.m[3][1], 1.0f) << "its local matrix unchanged";
            EXPECT_TRUE(a1->poolFlags & 0x40);
            EXPECT_TRUE(a2->poolFlags & 0x800);

            QV::Lump* b1 = set.FindByName("b1");
            QV::Lump* b2 = set.FindByName("b2");
            EXPECT_EQ(b2->parent, b1) << "the rack follows its hook under the crate";
            EXPECT_FALSE(b2->flags & QV::Lump::WORLD_ABSOLUTE);
            const qvV3 rackAt = WorldOf(b2);
            EXPECT_FLOAT_EQ(rackAt.x, 20.0f) << "and keeps its world placement";
            EXPECT_FLOAT_EQ(rackAt.y, 1.0f);
            EXPECT_EQ(QV::Lump::FindByName(b1, "hook")->parent, b1);

            QV::Lump* c1 = set.FindByName("c1");
            EXPECT_EQ(c1->parent, root) << "nothing moves";
            EXPECT_EQ(qv_test::LogCapture::Count("Unclear accessory jointing (possibly a duplicate accessory) between"), 1);
            EXPECT_EQ(qv_test::LogCapture::Count("\t[ACCESSORIES]\\stack at 40.000000,0.000000,0.000000 and"), 1);
            EXPECT_EQ(qv_test::LogCapture::Count("\tstack at 40.000000,0.000000,0.000000 and"), 1);
            EXPECT_EQ(qv_test::LogCapture::Count("\ttop at 40.000000,2.000000,0.000000\n"), 1);

            EXPECT_EQ(set.FindByName("d2")->parent, root) << "a kind that answers no is never jointed";
        }
        delete level;
        QV_STOP_ACCESSORIES();
    });
}

}  // namespace
