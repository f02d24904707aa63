// The level's checkpoints and marker accessories as the track places them: checkpoint types and their
// variant lumps loaded from their folders, the checkpoints sorted by their names' numbers, multiplayer
// spawn points in binding order, the starting grid and the race's police and trailer spawn lists, and all
// of it through a single instance's destruction, a reload and the race's clean-up. Dynamics start-up
// happens once per process, so the case runs in a child.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/levels/accessories/CCheckpointAccessory.h"
#include "game/levels/accessories/CStandardAccessory.h"
#include "game/levels/accessories/SpawnPoint.h"
#include "game/levels/accessories/SpawnPointAccessories.h"
#include "game/levels/accessories/TrackAccessorySet.h"
#include "levels_TestSupport.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

namespace {

using levels_test::Class;
using levels_test::Place;
using levels_test::WriteType;

using levels_test::LumpEnabled;

// Reads a spawn point's x from row 3 of its matrix, the translation row. The markers are placed at
// x 1, 2 and 3, so -1 for a missing matrix cannot be mistaken for one of them.
float XOfSpawnPoint(int index) {
    // An index outside the list gives null rather than failing: with three points the test asks
    // for 3 and for -1 and expects null both times.
    const qvM34* matrix = SpawnPoint_Get(index);
    return matrix ? matrix->m[3][0] : -1.0f;
}

// Checkpoint "10" is placed before "2", and plain text order would put it first as well, so
// finding "2" ahead of "10" shows that the numbers are compared. Of the ten placements three are
// checkpoints, which is also what PlaceAccessories returns. The spawn lists are cleared by hand
// before the reload, so the single cop counted afterwards is one that the reload itself added.
TEST(LevelMarkers, TheTrackBindsCheckpointsAndMarkersFromTheLevelsAccessories) {
    // Made before the child starts, so the child can take its path. The child makes it its working
    // directory, which leaves the directory of the parent process alone.
    qv_test::TempFolder dir;
    // The order inside matters. The slot and the two spawn lists are declared ahead of the
    // registrations that keep their addresses. The track lives in an inner block, so it and its
    // types go while the classes are still registered; only then can the slot be checked for null.
    // The factory entries, the pool root and the dynamics follow, in the reverse order of their
    // start.
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        CMultiplayerSpawnPointAccessory* slot = nullptr;
        SpawnLumpList cops, trailers;
        qvClassFactory::Register<CStandardAccessory>("StandardAccessory");
        qvClassFactory::Register<CCheckpointAccessory>(CCheckpointAccessory::kClassName);
        qvClassFactory::Register<CMultiplayerSpawnPointAccessory>(CMultiplayerSpawnPointAccessory::kClassName, &slot);
        qvClassFactory::Register<CStartingGridAccessory>(CStartingGridAccessory::kClassName);
        qvClassFactory::Register<CCopSpawnPointAccessory>(CCopSpawnPointAccessory::kClassName, &cops);
        qvClassFactory::Register<CTrailerSpawnPointAccessory>(CTrailerSpawnPointAccessory::kClassName, &trailers);
        qvClassFactory::Register<CCopSpawnPointAccessory>("UnlistedSpawn");

        WriteType("checkpoint",
                  Class("Checkpoint", "left -5\r\nright 5\r\ntop 3\r\nnext gate_next\r\ndeactivated gate_off\r\n"));
        WriteType("gate_next", "");
        WriteType("gate_off", "");
        WriteType("ring", Class("Checkpoint", "radius 2\r\ntop 3\r\nnext missing_type\r\n"));
        WriteType("_mp", Class("MultiplayerSpawn"));
        WriteType("_grid", Class("StartingGrid"));
        WriteType("_cops", Class("CopSpawn"));
        WriteType("_trailers", Class("TrailerSpawn"));
        WriteType("_unlisted", Class("UnlistedSpawn"));
        qv_test::LogCapture log;
        {
            CGameTrack track;
            CGameTrack::SetCurrent(&track);
            AccessoryPlacementMap& placements = track.GetPlacements();
            Place(placements, "10", "checkpoint", 0, 0, 0);
            const auto second = Place(placements, "2", "checkpoint", 0, 0, 20);
            Place(placements, "loop", "ring", 30, 0, 0);
            Place(placements, "mp1", "_mp", 1, 0, 0);
            const auto middle = Place(placements, "mp2", "_mp", 2, 0, 0);
            Place(placements, "mp3", "_mp", 3, 0, 0);
            Place(placements, "grid", "_grid", 0, 0, -10);
            Place(placements, "cop", "_cops", 50, 0, 0);
            Place(placements, "trailer", "_trailers", 60, 0, 0);
            Place(placements, "odd", "_unlisted", 70, 0, 0);
            for (const auto& [key, placement] : placements) QV_CHILD_CHECK(track.IsTypeLoaded(*placement) != nullptr) << key;

            EXPECT_EQ(track.PlaceAccessories(), 3);
            const auto& checkpoints = track.GetCheckpoints();
            ASSERT_EQ(checkpoints.size(), 3u);
            // The ring's instance keeps its template's name, which has no number.
            EXPECT_EQ(checkpoints[0]->GetKind(), CCheckpoint::kShapeCylinder);
            EXPECT_STREQ(Checkpoint_GetName(*checkpoints[1]), "2");
            EXPECT_STREQ(Checkpoint_GetName(*checkpoints[2]), "10");
            CCheckpoint& gate = *checkpoints[2];
            EXPECT_EQ(gate.GetKind(), CCheckpoint::kShapePlane);
            ASSERT_NE(gate.NextLump, nullptr);
            ASSERT_NE(gate.DeactivatedLump, nullptr);
            EXPECT_EQ(gate.NextLump->parent, gate.BaseLump->parent) << "the variants hang under the instance's parent";
            EXPECT_EQ(gate.DeactivatedLump->parent, gate.BaseLump->parent);
            EXPECT_EQ(gate.NextLump->localMatrix.m[3][2], gate.BaseLump->localMatrix.m[3][2]) << "at its place";
            EXPECT_TRUE(LumpEnabled(gate.BaseLump));
            EXPECT_FALSE(LumpEnabled(gate.NextLump));
            EXPECT_FALSE(LumpEnabled(gate.DeactivatedLump));
            Checkpoint_SetDisplayState(gate, kCheckpointNext);
            EXPECT_TRUE(LumpEnabled(gate.NextLump));
            EXPECT_FALSE(LumpEnabled(gate.BaseLump));
            EXPECT_EQ(checkpoints[0]->NextLump, nullptr) << "a variant type that cannot be loaded stays missing";
            EXPECT_EQ(log.Count("could not load the next accessory missing_type"), 1);
            EXPECT_TRUE(gate.CrossesSegment({0, 1, -1}, {0, 1, 1}, 0.0f, nullptr, nullptr));

            // The markers: hidden, each recorded where the race looks.
            EXPECT_NE(slot, nullptr) << "the multiplayer type holds the race's slot";
            ASSERT_EQ(SpawnPoint_GetCount(), 3);
            EXPECT_EQ(XOfSpawnPoint(0), 1.0f);
            EXPECT_EQ(XOfSpawnPoint(1), 2.0f);
            EXPECT_EQ(XOfSpawnPoint(2), 3.0f);
            EXPECT_EQ(SpawnPoint_Get(3), nullptr);
            EXPECT_EQ(SpawnPoint_Get(-1), nullptr);
            ASSERT_NE(track.GetStartingGridLump(), nullptr);
            EXPECT_EQ(track.GetStartingGridLump()->localMatrix.m[3][2], -10.0f);
            ASSERT_EQ(cops.size(), 1u);
            ASSERT_EQ(trailers.size(), 1u);
            EXPECT_EQ(trailers[0]->localMatrix.m[3][0], 60.0f);
            for (QV::Lump* marker : {track.GetStartingGridLump(), cops[0], trailers[0]}) EXPECT_FALSE(LumpEnabled(marker));
            EXPECT_FALSE(LumpEnabled(track.GetAccessorySet()->FindByName("mp1")));
            EXPECT_NE(track.GetAccessorySet()->FindByName("odd"), nullptr) << "a marker without a list only hides";

            // A single instance that goes takes its spawn point or its checkpoint with it.
            track.DestroyInstance({middle, "mp2"});
            ASSERT_EQ(SpawnPoint_GetCount(), 2);
            EXPECT_EQ(XOfSpawnPoint(0), 1.0f);
            EXPECT_EQ(XOfSpawnPoint(1), 3.0f);
            track.DestroyInstance({second, "2"});
            EXPECT_EQ(track.GetCheckpoints().size(), 2u);

            // A reload binds everything afresh, once.
            cops.clear();
            trailers.clear();
            track.ReloadAccessories();
            EXPECT_EQ(track.GetCheckpoints().size(), 3u);
            EXPECT_STREQ(Checkpoint_GetName(*track.GetCheckpoints()[1]), "2") << "sorted again";
            EXPECT_EQ(SpawnPoint_GetCount(), 3);
            EXPECT_NE(track.GetStartingGridLump(), nullptr);
            EXPECT_EQ(cops.size(), 1u);

            // The race's clean-up takes the checkpoints and, with their lumps, the spawn points.
            track.ClearRaceObjects();
            EXPECT_TRUE(track.GetCheckpoints().empty());
            EXPECT_EQ(SpawnPoint_GetCount(), 0);
            CGameTrack::SetCurrent(nullptr);
        }
        EXPECT_EQ(slot, nullptr) << "the multiplayer type cleared the slot when it went";
        for (const char* name : {"StandardAccessory", "Checkpoint", "MultiplayerSpawn", "StartingGrid", "CopSpawn",
                                 "TrailerSpawn", "UnlistedSpawn"}) {
            // The names are spelled out here although most registrations take theirs from a
            // kClassName constant, so a class added or renamed above needs its entry changed here
            // too. Three of the registrations hold the addresses of locals of this block and must
            // not outlast it.
            QV::ClassFactory::Unregister(name);
        }
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

// Construction writes the type into the slot whoever held it before, and destruction clears the
// slot only if it still points at the type going away. Traced here: null, first, second, still
// second once first is gone, null once second is gone.
TEST(LevelMarkers, TheMultiplayerTypeKeepsTheSlotOnlyWhileItHoldsIt) {
    // Declared ahead of both types, so the lump outlives them even if an assertion ends the test
    // early.
    QV::Lump a("a");
    CMultiplayerSpawnPointAccessory* slot = nullptr;
    auto first = std::make_unique<CMultiplayerSpawnPointAccessory>(&slot);
    EXPECT_EQ(slot, first.get());
    // Only the lump is given: recording a spawn point needs neither the accessory type nor the
    // third argument.
    first->OnInstanceCreated(&a, nullptr, nullptr);
    // The spawn list is shared by the whole process, so a count of exactly 1 relies on it being
    // empty at the start. The track test above cannot leave points behind here, because it fills
    // the list in its child process.
    EXPECT_EQ(SpawnPoint_GetCount(), 1);
    EXPECT_FALSE(first->AllowsJointing(&a));
    // The second type takes the slot over while the first is still alive, which sets up the case
    // where a type is destroyed without holding the slot.
    auto second = std::make_unique<CMultiplayerSpawnPointAccessory>(&slot);
    EXPECT_EQ(slot, second.get());
    // Destroying the first type has two separate effects: the slot stays with the second, but the
    // shared spawn list is emptied even though another multiplayer type is still alive.
    first.reset();
    EXPECT_EQ(slot, second.get()) << "a type that no longer holds the slot leaves it";
    EXPECT_EQ(SpawnPoint_GetCount(), 0) << "the list is emptied";
    // The spawn point still belongs to its lump, which deletes it when it goes.
    auto* point = static_cast<qvIDynInstance*>(a.dynamicsInstance);
    // An assertion rather than an expectation, since the lines below call through the pointer.
    ASSERT_NE(point, nullptr);
    // The point outlives the type that made it, but once the list is emptied it answers null
    // instead of a matrix, so whoever still reaches it through the lump has to check.
    EXPECT_EQ(point->GetMatrix(&a), nullptr);
    // The lump's pointer is cleared before the point deletes itself. Otherwise the lump would find
    // the same instance again when it goes out of scope and delete it a second time.
    a.dynamicsInstance = nullptr;
    point->DeleteSelf();
    // This type still holds the slot, so here destruction does clear it, the opposite of what
    // happened with the first.
    second.reset();
    EXPECT_EQ(slot, nullptr);
}

}  // namespace
