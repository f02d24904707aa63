// Loading a level from its files: the level lump (octree, group, marks, collision parameter, ground boxes),
// the respawn hierarchy and the play area, a level lump that is missing, the zones scripts and the
// navigation map's path. Engine start-up happens once per process, so each case runs in a child.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "tests/game/ai/routes_TestSupport.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

namespace {

// Model files name their materials; the materials of these tests are made in memory, found by name.
QV::Material* FindMaterial(const char* name, const QV::ModelContext*) {
    // The caller receives a reference of its own, on top of the one already held by whoever made
    // the material. A name that was never registered comes back as null and skips the AddRef.
    QV::Material* material = qv_Material_Find(name);
    if (material) material->AddRef();
    return material;
}

// Use this first in a child, before any file is written: the chdir makes relative paths such as
// "Quarry/ground" land in the temporary folder. The material loader is set before a level is read,
// since the loaded models get their materials through it. The change of folder belongs to the
// child process, so the other cases do not notice it.
#define QV_START_LEVELS(dir)                          \
    QV_CHILD_CHECK(chdir((dir).Path().c_str()) == 0); \
    qv_File_Init();                                   \
    qv_GraphicsData_Startup();                        \
    qv_ModelFile_SetMaterialLoader(FindMaterial);     \
    QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);       \
    QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0)

// The level's files are found through the content system, with the test's folder as its loose root (the
// object files find their models beside them so); the folder is indexed when it is mounted.
#define QV_MOUNT_LEVELS(dir)        \
    qv_Content_Init(0);             \
    qv_Content_SetEnabled(true);    \
    QV_CHILD_CHECK(qv_Content_AddLooseFolder((dir).Path().c_str(), "", true, 1) == 0)

// Goes after the inner block that holds the CGameTrack, so that the track is destroyed while
// dynamics and content still run. The steps undo the start in reverse: the pool root that was
// created last goes first, then dynamics, then the content system.
#define QV_STOP_LEVELS()                        \
    qv_DynPool_DestroyRoot();                   \
    QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0); \
    qv_Content_SetEnabled(false);               \
    qv_Content_Shutdown()

// A substance of its own with the flag bits (1 ground, 2 special).
int SubstanceWithFlags(std::int32_t flags) {
    // The braces zero every field that is not set below, so a substance differs from the other one
    // only in its flags and name.
    qvSubstanceDesc description{};
    description.density = 1000.0f;
    description.flags = flags;
    // Any value but 1 gets the second name, so the helper yields two distinct names for the two
    // calls in WriteQuarry, which pass 1 and 2.
    description.name = flags == 1 ? "TEST_GROUND" : "TEST_SPECIAL";
    return qv_Substance_Add(description);
}

// Returns a new lump that holds one box model and stands at the given matrix. The callers hand it
// straight to AppendChild. The material may be null, as it is for the respawn floor.
QV::Lump* BoxLump(const char* name, const qvBox& box, QV::Material* material, const qvM34& matrix) {
    auto* lump = new QV::Lump(name);
    QV::Model* model = qv_Model_CreateBox(name, box, 0, material);
    lump->SetObject(model);
    // Gives up the reference that came with creating the model, which leaves the lump as its
    // holder. It has to follow SetObject, or the model could be gone before the lump takes it.
    model->Release();
    lump->SetMatrix(matrix);
    return lump;
}

// The first three rows are where the axes go and the fourth is the position, so a point (x, y, z)
// maps to (z, y, -x) plus the offset. The ground's corner (-30, -1, -50) becomes (-50, -1, 30) and
// (30, 0, 50) becomes (50, 0, -30), which gives the world range x -50..50 and z -30..30 that the
// tests expect.
qvM34 QuarterTurnAt(float x, float y, float z) {
    // X becomes -Z: a quarter turn about Y.
    qvM34 m{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {x, y, z}}};
    return m;
}

// The level "Quarry": a ground of 60 x 100 turned a quarter about Y (its world extent 100 x 60), a pit
// of special ground; the respawn hierarchy (when asked for) a 20 x 10 floor.
void WriteQuarry(bool respawn) {
    // The path is relative, so QV_START_LEVELS must have changed the folder already. Call this
    // before QV_MOUNT_LEVELS, because the index is made at mounting and has to find these files.
    std::filesystem::create_directories("Quarry");
    QV::Material* grass = QV::Material::MaterialWithColour("quarry_grass", 0xFF00FF00u);
    // The flag sits on the material in memory. The loaded model gets that same material back by
    // its name through FindMaterial, and this is how the ground and special marks reach the level
    // read from the file.
    grass->mSubstance = SubstanceWithFlags(1);
    QV::Material* pit = QV::Material::MaterialWithColour("quarry_pit", 0xFF202020u);
    pit->mSubstance = SubstanceWithFlags(2);
    // No octree is built here before the save, so the file lacks one and the load has to build it.
    // The first test counts the log line for that.
    QV::Lump level("quarry");
    // The slab is one unit thick with its top at y = 0. Points with y between -1 and 0 are inside
    // it, which the ground height cases and the route nodes depend on.
    level.AppendChild(BoxLump("ground", {{-30, -1, -50}, {30, 0, 50}}, grass, QuarterTurnAt(0, 0, 0)));
    qvM34 at;
    qv_M34_SetIdentity(&at);
    at.m[3][0] = 10.0f;
    // With the offset of 10 the pit covers x 8..12 and z -2..2, within the ground's extent. It
    // therefore adds nothing to the level's width or depth, and the play area stays 100 x 60.
    level.AppendChild(BoxLump("pit", {{-2, -3, -2}, {2, 0, 2}}, pit, at));
    // A failed ASSERT leaves only this helper, which must return void for it. The caller carries
    // on and then stops at its own check of the load.
    ASSERT_EQ(level.SaveFile("Quarry/ground", 2, 0), 0);
    // Without this file the track has no respawn hierarchy, and the tests that pass false check
    // what happens then.
    if (respawn) {
        QV::Lump floor("respawn");
        // The matrix still holds the pit's offset of 10. Without the reset the floor would span x
        // 10..30, and the query at x = 5 would no longer be above it.
        qv_M34_SetIdentity(&at);
        floor.AppendChild(BoxLump("floor", {{0, -1, 0}, {20, 0, 10}}, nullptr, at));
        ASSERT_EQ(floor.SaveFile("Quarry/respawn", 2, 0), 0);
    }
}

// The lump must hold an object with a model. The at() throws for a model without parts instead of
// reading past the end. A box from BoxLump has one material, so its first part is enough to see
// the flags.
const QV::ModelPart& FirstPart(const QV::Lump* lump) { return lump->object->GetModel()->geometry->parts.at(0); }

// The play area follows from the turned ground: 100 along x times 60 along z is 6000, with a
// tolerance of 1. Only the ground's part yields a ground box; the pit has the special flag alone,
// so the list holds one entry and not two.
TEST(LevelLump, TheLevelGetsItsOctreeGroupMarksCollisionRootAndGroundBoxes) {
    qv_test::TempFolder dir;
    // The log capture is created before the load so that it sees the message about the octree. The
    // lookups by name come after the load and use the lumps read from the file, not those that
    // WriteQuarry built.
    QV_RUN_IN_CHILD({
        QV_START_LEVELS(dir);
        WriteQuarry(false);
        QV_MOUNT_LEVELS(dir);
        {
            CGameTrack track;
            track.SetLevelPath("Quarry/");
            track.SetLumpName("ground");
            qv_test::LogCapture log;
            QV_CHILD_CHECK(track.LoadLevelLump()) << "the fixture loads";
            EXPECT_EQ(qv_test::LogCapture::Count("The level Quarry/ground does not contain an octree."), 1);
            QV::Lump* level = track.GetLevelLump();
            EXPECT_TRUE(level->flags & QV::Lump::HAS_OCTREE) << "built at load time";
            EXPECT_EQ(track.GetTrackRoot()->firstChild, level);
            for (QV::Lump* at = level; at; at = at->NextInSubtree(level)) {
                // Only the low byte of ownerType is compared with the group, so the upper bits may
                // hold anything. The walk starts at the level's root and covers its whole subtree,
                // so the root must carry the group too.
                EXPECT_EQ(at->ownerType & 0xFFu, kQvGroupLevel) << at->GetName();
                // Tests a single bit, because a lump can have other flags as well; the root, for
                // one, also has HAS_OCTREE.
                EXPECT_TRUE(at->flags & kQvLumpLevelMark) << at->GetName();
                EXPECT_EQ(at->owner, nullptr);
            }
            qvCollisionValue root = 0;
            qv_World_GetCollisionParameter(qv_Physics_GetDefaultWorld(), 7, &root);
            EXPECT_EQ(root, reinterpret_cast<qvCollisionValue>(level)) << "the level is the world's cache root";

            const QV::Lump* ground = QV::Lump::FindByName(level, "ground");
            const QV::Lump* pit = QV::Lump::FindByName(level, "pit");
            ASSERT_NE(ground->object, nullptr);
            EXPECT_TRUE(FirstPart(ground).flags & kQvPartGround);
            EXPECT_FALSE(FirstPart(ground).flags & kQvPartSpecial);
            EXPECT_TRUE(FirstPart(pit).flags & kQvPartSpecial);
            // The ground's box, turned by its lump, is the one ground box.
            ASSERT_EQ(track.GetGroundBoxes().size(), 1u);
            const qvBox& box = track.GetGroundBoxes()[0];
            EXPECT_FLOAT_EQ(box.min.x, -50.0f);
            EXPECT_FLOAT_EQ(box.max.x, 50.0f);
            EXPECT_FLOAT_EQ(box.min.z, -30.0f);
            EXPECT_FLOAT_EQ(box.max.z, 30.0f);
            EXPECT_EQ(track.GetGroundMin().x, box.min.x);
            EXPECT_EQ(track.GetGroundMax().z, box.max.z);
            // Without a respawn hierarchy the level's bounds give the play area: 100 x 60.
            EXPECT_EQ(track.GetRespawnLump(), nullptr);
            EXPECT_NEAR(track.GetPlayArea(), 6000.0f, 1.0f);
            track.Unload();
            EXPECT_EQ(track.GetLevelLump(), nullptr);
        }
        QV_STOP_LEVELS();
    });
}

// The loaded level's queries: ground heights inside the ground boxes, the respawn region and the recovery
// exclusions, distances to checkpoints outside the list.
TEST(LevelQueries, GroundHeightsTheRespawnRegionAndRecoveryExclusions) {
    qv_test::TempFolder dir;
    // The exclusion's numbers are distances from the sign at (5, 3, 5). A point at x = 7.5 is 2.5
    // away, past the radius of 2 but within 3, so it is blocked; x = 8.5 is 3.5 away and free. The
    // point at x = 30 is far from the sign and is blocked by the respawn region alone. Checkpoint
    // 0 and checkpoint -1 both give a distance of 0 as the level has no checkpoints.
    QV_RUN_IN_CHILD({
        QV_START_LEVELS(dir);
        WriteQuarry(true);
        QV_MOUNT_LEVELS(dir);
        {
            CGameTrack track;
            track.SetLevelPath("Quarry/");
            track.SetLumpName("ground");
            QV_CHILD_CHECK(track.LoadLevelLump());
            struct GroundCase {
                // To be found, a point must lie inside a ground box in height as well as in x and
                // z. The case at x = -40 shows that the boxes are kept in world space: before the
                // quarter turn the ground reaches only to x = -30.
                qvV3 point;
                bool found;
                // A query that finds nothing still writes a height, kNoGroundHeight, so the
                // expected value is given for the misses too.
                float height;
            };
            const GroundCase ground[] = {
                {{5.0f, -0.25f, 5.0f}, true, 0.0f},        // inside the ground's box: its top
                {{-40.0f, -0.75f, 20.0f}, true, 0.0f},
                {{5.0f, 5.0f, 5.0f}, false, CGameTrack::kNoGroundHeight},    // above every ground box
                {{200.0f, -0.5f, 0.0f}, false, CGameTrack::kNoGroundHeight}, // beside the level
            };
            for (const GroundCase& c : ground) {
                // Starts at 1, which differs from the 0 expected of a hit, so a query that
                // returned true without writing the height would fail.
                float height = 1.0f;
                qvV3 normal{};
                EXPECT_EQ(track.GetGroundHeight(c.point, &height, &normal), c.found) << c.point.x << "," << c.point.y;
                EXPECT_FLOAT_EQ(height, c.height) << c.point.x << "," << c.point.y;
                // The normal is checked for hits only; the test does not fix what a miss leaves in
                // it.
                if (c.found) {
                    EXPECT_FLOAT_EQ(normal.y, 1.0f);
                }
            }
            // The respawn floor spans x 0..20, z 0..10 and faces up.
            EXPECT_FALSE(track.IsOutsideRespawnRegion({5.0f, 3.0f, 5.0f})) << "above the floor";
            EXPECT_TRUE(track.IsOutsideRespawnRegion({30.0f, 3.0f, 5.0f})) << "over the gap beside it";
            // An exclusion of radius 2 blocks to 3 units.
            QV::Lump sign("sign");
            sign.localMatrix.m[3][0] = 5.0f;
            sign.localMatrix.m[3][1] = 3.0f;
            sign.localMatrix.m[3][2] = 5.0f;
            track.AddRecoveryExclusion(&sign, 2.0f);
            EXPECT_TRUE(track.IsRecoveryBlocked({7.5f, 3.0f, 5.0f})) << "0.5 outside the radius is still blocked";
            EXPECT_FALSE(track.IsRecoveryBlocked({8.5f, 3.0f, 5.0f}));
            EXPECT_TRUE(track.IsRecoveryBlocked({30.0f, 3.0f, 5.0f})) << "outside the respawn region";
            EXPECT_EQ(track.DistanceToCheckpoint({0.0f, 0.0f, 0.0f}, 0), 0.0f) << "no checkpoints";
            EXPECT_EQ(track.DistanceToCheckpoint({0.0f, 0.0f, 0.0f}, -1), 0.0f);
            track.Unload();
        }
        QV_STOP_LEVELS();
    });
}

TEST(LevelRoutes, NodesUnderTheGroundsCoverAndThoseBelowItAreKeptOffTheRace) {
    qv_test::TempFolder dir;
    // The calls go in order: the level lump, then the routes, then PlaceAccessories, and the
    // exclusions are read after the last of them. The routes file is written before the mount so
    // that it is indexed. The nodes keep to z = 5, clear of the pit, which ends at z = 2.
    QV_RUN_IN_CHILD({
        QV_START_LEVELS(dir);
        WriteQuarry(false);
        // A node inside the ground's slab (its top 0 above it), one further on that lies lower still, and one
        // in the open above the ground.
        qv_ai_test::RoutesText routes({"laps"});
        routes.Node(0, 5, -0.5f, 5).Node(1, 15, -0.8f, 5).Node(2, 25, 0.5f, 5);
        routes.Link(0, 1).Link(1, 2);
        std::ofstream("Quarry/routes", std::ios::binary) << routes.Text();
        QV_MOUNT_LEVELS(dir);
        {
            CGameTrack track;
            track.SetLevelPath("Quarry/");
            track.SetLumpName("ground");
            QV_CHILD_CHECK(track.LoadLevelLump());
            track.LoadRoutes();
            const AINodeGraph* graph = track.GetRouteGraph();
            QV_CHILD_CHECK(graph && graph->nodes.size() == 3u && graph->links.size() == 2u);
            track.PlaceAccessories();
            EXPECT_EQ(graph->nodes[0].excluded, 1) << "under the ground's surface";
            EXPECT_EQ(graph->nodes[1].excluded, 1) << "reached below the cover";
            EXPECT_EQ(graph->nodes[2].excluded, 0) << "in the open";
            EXPECT_TRUE(graph->links[0].flags & kAILinkFlag_Excluded);
            EXPECT_TRUE(graph->links[1].flags & kAILinkFlag_Excluded) << "a link touching a covered node";
            track.Unload();
        }
        QV_STOP_LEVELS();
    });
}

// A point at x = 500 is far beyond the level, yet it is not outside the respawn region, because
// with no hierarchy there is no region to leave. The sign is not moved from the origin, so a point
// 1.5 away is past its radius of 1 but within the extra unit, and blocked.
TEST(LevelQueries, WithoutARespawnHierarchyOnlyExclusionsBlockRecovery) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_LEVELS(dir);
        WriteQuarry(false);
        QV_MOUNT_LEVELS(dir);
        {
            CGameTrack track;
            track.SetLevelPath("Quarry/");
            track.SetLumpName("ground");
            QV_CHILD_CHECK(track.LoadLevelLump());
            EXPECT_FALSE(track.IsOutsideRespawnRegion({500.0f, 3.0f, 5.0f}));
            EXPECT_FALSE(track.IsRecoveryBlocked({500.0f, 3.0f, 5.0f}));
            QV::Lump sign("sign");
            track.AddRecoveryExclusion(&sign, 1.0f);
            EXPECT_TRUE(track.IsRecoveryBlocked({1.5f, 0.0f, 0.0f}));
            track.Unload();
        }
        QV_STOP_LEVELS();
    });
}

// The same level gives 6000 from its own bounds, so 20 x 10 = 200 shows that the respawn floor
// takes precedence. There is no call to Unload here: the track goes at the end of the inner block,
// before the engine is stopped.
TEST(LevelLump, WithARespawnHierarchyItsBoundsGiveThePlayArea) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_LEVELS(dir);
        WriteQuarry(true);
        QV_MOUNT_LEVELS(dir);
        {
            CGameTrack track;
            track.SetLevelPath("Quarry/");
            track.SetLumpName("ground");
            QV_CHILD_CHECK(track.LoadLevelLump());
            QV::Lump* respawn = track.GetRespawnLump();
            QV_CHILD_CHECK(respawn != nullptr) << "the respawn hierarchy loads";
            EXPECT_TRUE(respawn->flags & QV::Lump::HAS_OCTREE) << "its root gets an octree";
            EXPECT_EQ(respawn->parent, nullptr) << "it stays apart from the scene";
            EXPECT_NEAR(track.GetPlayArea(), 200.0f, 0.1f);
        }
        QV_STOP_LEVELS();
    });
}

TEST(LevelLump, AMissingLevelLumpIsLoggedAndLeavesNothingToUndo) {
    qv_test::TempFolder dir;
    // The message is counted right after the first attempt, since the capture stays active during
    // the later ones. The empty track root shows that the failed load attached nothing. Unload is
    // called twice to show that it copes with a track that holds no level, and with being
    // repeated.
    QV_RUN_IN_CHILD({
        QV_START_LEVELS(dir);
        QV_MOUNT_LEVELS(dir);
        {
            CGameTrack track;
            track.SetLevelPath("Nowhere/");
            track.SetLumpName("level");
            qv_test::LogCapture log;
            EXPECT_FALSE(track.LoadLevelLump());
            EXPECT_EQ(qv_test::LogCapture::Count("Could not load level lump Nowhere/level"), 1);
            EXPECT_EQ(track.GetTrackRoot()->firstChild, nullptr);
            EXPECT_FALSE(track.Load(LevelSetupRequest{}, false)) << "the race's step hears of it";
            track.SetLumpName("..\\..\\outside.CNT");
            EXPECT_FALSE(track.LoadLevelLump()) << "a lump name that leaves the folder opens nothing";
            track.Unload();
            track.Unload();
        }
        QV_STOP_LEVELS();
    });
}

TEST(LevelZones, EveryZonesScriptRunsOnceAndABrokenOneStopsNoOther) {
    qv_test::TempFolder dir;
    // The broken script's name sorts before the others, so a loader that went by name and stopped
    // at an error would reach neither group. The level path ends in a backslash while the files
    // are written with slashes, so both separators must work. The script hooks and the active data
    // have to be in place before LoadZones and are removed after the track is gone. After Unload
    // the groups are looked up again by name, because the earlier pointers must not be used any
    // more.
    QV_RUN_IN_CHILD({
        QV_START_LEVELS(dir);
        std::filesystem::create_directories("Quarry/zones");
        std::ofstream("Quarry/zones/b_gates.lua") << "module('zones.b', static_volumes)\n"
                                                     "GATES = { g = { type = 'SPHERE', position = {0, 0, 0}, radius = 3, userdata = 'g' } }\n";
        std::ofstream("Quarry/zones/a_broken.lua") << "this is not lua (\n";
        std::ofstream("Quarry/zones/c_pits.lua") << "module('zones.c', static_volumes)\n"
                                                    "PITS = { p = { type = 'SPHERE', position = {9, 0, 0}, radius = 2, userdata = 'p' } }\n";
        QV_MOUNT_LEVELS(dir);
        qv_luacontext::ScriptRoot() = dir.Path();
        qv_LuaScript_SetFileHooks(&qv_luacontext::kHooks);
        qv_Lua_InstallActiveDataHooks();
        QV_CHILD_CHECK(qv_Service_CreateActiveData() != nullptr);
        {
            CGameTrack track;
            track.SetLevelPath("Quarry\\");
            track.LoadZones();
            const QV::CStaticVolumeGroupImpl* gates = qv_StaticVolumes_FindGroup("GATES", false);
            const QV::CStaticVolumeGroupImpl* pits = qv_StaticVolumes_FindGroup("PITS", false);
            ASSERT_NE(gates, nullptr);
            ASSERT_NE(pits, nullptr);
            EXPECT_EQ(gates->Volumes().size(), 1u) << "run once";
            EXPECT_EQ(pits->Volumes().size(), 1u);
            track.Unload();
            EXPECT_EQ(qv_StaticVolumes_FindGroup("GATES", false), nullptr) << "the level's volumes go with it";
        }
        qv_Service_DeleteActiveData();
        qv_LuaScript_SetFileHooks(nullptr);
        QV_STOP_LEVELS();
    });
}

// A loaded level makes the track's root the effects' root and sets the effects going; unloading the track
// stops them and leaves no root behind (the track root goes with the unload). A level that does not load
// leaves the effects idle.
TEST(LevelLump, TheLoadedLevelRootsTheEffectsAndTheUnloadLeavesThemIdle) {
    qv_test::TempFolder dir;
    // The track that fails comes first, while no root has been set, so a null root there shows
    // that a failed load sets none. Scripts and active data are set up before the effects and
    // taken down after them. The manager reference is used only inside the block, before
    // qv_VFX_Shutdown.
    QV_RUN_IN_CHILD({
        QV_START_LEVELS(dir);
        WriteQuarry(false);
        QV_MOUNT_LEVELS(dir);
        qv_luacontext::ScriptRoot() = dir.Path();
        qv_LuaScript_SetFileHooks(&qv_luacontext::kHooks);
        qv_Lua_InstallActiveDataHooks();
        QV_CHILD_CHECK(qv_Service_CreateActiveData() != nullptr);
        qv_VFX_Init(qvVFXStartParameters{});
        QV::VFXManager& manager = QV::VFXManagerServer::Instance()->GetManager();
        {
            CGameTrack missing;
            missing.SetLevelPath("Quarry/");
            missing.SetLumpName("nothing_here");
            EXPECT_FALSE(missing.LoadLevelLump());
            EXPECT_FALSE(qv_VFX_IsActive());
            EXPECT_EQ(manager.GetRoot(), nullptr);

            CGameTrack track;
            track.SetLevelPath("Quarry/");
            track.SetLumpName("ground");
            QV_CHILD_CHECK(track.LoadLevelLump());
            EXPECT_TRUE(qv_VFX_IsActive());
            EXPECT_EQ(manager.GetRoot(), track.GetTrackRoot());
            track.Unload();
            EXPECT_FALSE(qv_VFX_IsActive());
            EXPECT_EQ(manager.GetRoot(), nullptr) << "the destroyed track root is no root any more";
            missing.Unload();
        }
        qv_VFX_Shutdown();
        qv_Service_DeleteActiveData();
        qv_LuaScript_SetFileHooks(nullptr);
        QV_STOP_LEVELS();
    });
}

// Runs without a child or engine start-up, because only the path is looked at. What Load returns
// is not checked: no lump name has been set.
TEST(LevelNavigationMap, APathTooLongForItsRoomIsRefusedNotCut) {
    CGameTrack track;
    track.SetLevelPath("Quarry\\");
    track.Load(LevelSetupRequest{}, false);
    EXPECT_EQ(track.GetNavMapPath(), "Quarry\\navmap.qvn");
    // The level path is 1021 characters long, and with the 10 of "navmap.qvn" the whole comes to
    // 1031. A path cut to fit would name some other file.
    const std::string deep = std::string(1020, 'd') + "\\";
    track.SetLevelPath(deep.c_str());
    // Created after the first Load, so that the count covers only the path that is refused.
    qv_test::LogCapture log;
    track.Load(LevelSetupRequest{}, false);
    // The same track held a good path from the first Load. A refusal must clear it, or the map of
    // the previous level would still be named.
    EXPECT_EQ(track.GetNavMapPath(), "");
    EXPECT_EQ(qv_test::LogCapture::Count("navigation map path refused"), 1);
}

}  // namespace
