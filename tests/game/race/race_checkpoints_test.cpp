// The race's checkpoints and spawn points: the checkpoint and marker classes its once list registers (with
// its own slot and lists), the game rules' checkpoint queries and switches over the track's checkpoints,
// and the spawn point queries over the global spawn point list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/levels/accessories/CCheckpointAccessory.h"
#include "game/levels/accessories/CCheckpointCylinder.h"
#include "game/levels/accessories/CCheckpointPlane.h"
#include "game/levels/accessories/CConveyorAccessory.h"
#include "game/levels/accessories/SpawnPoint.h"
#include "game/levels/accessories/SpawnPointAccessories.h"
#include "game/race/CGameRace.h"
#include "race_TestSupport.h"

namespace {

// The translation sits in row 3 of the matrix, which is why the tests read positions from m[3][0]
// to m[3][2].
qvM34 At(float x, float y, float z) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Races are locals of the test bodies, so they are gone by TearDown, while `application` is a
// member and outlives both.
class RaceCheckpoints : public ::testing::Test {
protected:
    void SetUp() override { qv_Jobs_Init(2, 0); }
    void TearDown() override {
        qv_Jobs_ResetState();
        // Gravity is global to the dynamics medium. Setting it here keeps a value changed by one
        // test's race from reaching the next test.
        qv_DynMedium_SetGravity(9.80665f);
    }
    // Ticks until the list is done, so a test sees the finished result of the once, every-time or
    // free list.
    static void RunList(CGameRace& race, std::uint32_t kind) {
        race.StartStepList(kind);
        while (!race.IsStepListDone()) race.RunStepTick();
    }
    // A marker type made by the class name the race registered.
    template <class T>
    static std::unique_ptr<T> Make(const char* name) {
        // Stays null when no class is registered under the name. The caller owns what is made.
        T* object = nullptr;
        return std::unique_ptr<T>(qv_ClassFactory_Create(object, name) ? object : nullptr);
    }

    race_test_support::RaceApplication application;
};

TEST_F(RaceCheckpoints, TheOnceListRegistersTheCheckpointAndMarkerClassesWithTheRacesOwnSlotAndLists) {
    CGameRace race(false);
    // The registrations are made by this list; constructing the race is not enough.
    RunList(race, CGameRace::kStepListOnce);
    EXPECT_NE(Make<CCheckpointAccessory>("Checkpoint"), nullptr);
    EXPECT_NE(Make<CStartingGridAccessory>("StartingGrid"), nullptr);
    EXPECT_NE(Make<CConveyorAccessory>("ConveyorAccessory"), nullptr);

    // "MultiplayerSpawn" made twice leaves the race's slot on the second.
    std::unique_ptr<CMultiplayerSpawnPointAccessory> first = Make<CMultiplayerSpawnPointAccessory>("MultiplayerSpawn");
    std::unique_ptr<CMultiplayerSpawnPointAccessory> second = Make<CMultiplayerSpawnPointAccessory>("MultiplayerSpawn");
    ASSERT_NE(second, nullptr);
    // The slot holds the marker made last.
    EXPECT_EQ(*race.GetMultiplayerSpawnSlot(), second.get());
    // Deleting the older marker must leave the slot alone, since it points to the second one.
    // Deleting the marker that the slot does hold clears it, as the last check shows.
    first.reset();
    EXPECT_EQ(*race.GetMultiplayerSpawnSlot(), second.get());
    second.reset();
    EXPECT_EQ(*race.GetMultiplayerSpawnSlot(), nullptr);

    // The police and trailer markers fill the race's lists.
    QV::Lump cop("cop"), trailer("trailer");
    std::unique_ptr<CCopSpawnPointAccessory> cops = Make<CCopSpawnPointAccessory>("CopSpawn");
    std::unique_ptr<CTrailerSpawnPointAccessory> trailers = Make<CTrailerSpawnPointAccessory>("TrailerSpawn");
    ASSERT_NE(cops, nullptr);
    ASSERT_NE(trailers, nullptr);
    // Creating an instance from a lump is what puts that lump into the race's list; making the
    // marker object adds nothing.
    cops->OnInstanceCreated(&cop, nullptr, nullptr);
    trailers->OnInstanceCreated(&trailer, nullptr, nullptr);
    EXPECT_EQ(*race.GetCopSpawns(), SpawnLumpList{&cop});
    EXPECT_EQ(*race.GetTrailerSpawns(), SpawnLumpList{&trailer});

    // The free list undoes the once list: all six names must be gone from the factory.
    RunList(race, CGameRace::kStepListFree);
    for (const char* name : {"Checkpoint", "StartingGrid", "MultiplayerSpawn", "CopSpawn", "TrailerSpawn",
                             "ConveyorAccessory"}) {
        EXPECT_EQ(QV::ClassFactory::FindSubFactory(name), nullptr) << name;
    }
}

TEST_F(RaceCheckpoints, ARaceThatGoesTakesTheRegistrationsThatPointIntoIt) {
    {
        CGameRace race(false);
        // The free list is not run here, so what is checked after the block is the work of the
        // race's destructor.
        RunList(race, CGameRace::kStepListOnce);
        EXPECT_NE(QV::ClassFactory::FindSubFactory("CopSpawn"), nullptr);
    }
    // These three were registered with the address of the race's slot or lists. Left in place,
    // they would write into a destroyed race.
    for (const char* name : {"MultiplayerSpawn", "CopSpawn", "TrailerSpawn"}) {
        EXPECT_EQ(QV::ClassFactory::FindSubFactory(name), nullptr) << name;
    }
    // A registration of someone else's under the name stays.
    SpawnLumpList elsewhere;
    // This registration points to a list outside the race. The race below comes and goes without
    // running its once list, and must not remove it by name alone.
    qvClassFactory::Register<CCopSpawnPointAccessory>("CopSpawn", &elsewhere);
    { CGameRace race(false); }
    EXPECT_NE(QV::ClassFactory::FindSubFactory("CopSpawn"), nullptr);
    // Taken out by hand, because it points to a local list that ends with this test.
    QV::ClassFactory::Unregister("CopSpawn");
}

TEST_F(RaceCheckpoints, TheGameRulesReachTheTracksCheckpoints) {
    CGameRace race(false);
    CGameTrack& track = *race.GetTrack();
    QV::Lump* root = track.GetTrackRoot();
    QV::Lump* gateLump = new QV::Lump("0");
    gateLump->SetMatrix(At(4, 0, 10));
    root->AppendChild(gateLump);
    QV::Lump* ringLump = new QV::Lump("1");
    ringLump->SetMatrix(At(-3, 2, 0));
    root->AppendChild(ringLump);
    // The order of the two calls gives the numbers used below: the plane is checkpoint 0, the
    // cylinder 1.
    track.AddCheckpoint(std::make_unique<CCheckpointPlane>(gateLump, At(4, 0, 10), 3.0f, 0.0f, -5.0f, 5.0f));
    track.AddCheckpoint(std::make_unique<CCheckpointCylinder>(ringLump, At(-3, 2, 0), 2.0f, 3.0f, 0.0f));
    CCheckpoint& gate = *track.GetCheckpoints()[0];
    CCheckpoint& ring = *track.GetCheckpoints()[1];

    EXPECT_EQ(race.GetCheckpointCount(), 2);
    const qvM34 position = race.GetCheckpointPosition(1);
    EXPECT_EQ(position.m[3][0], -3.0f);
    EXPECT_EQ(position.m[3][1], 2.0f);
    EXPECT_EQ(race.GetCheckpointPosition(5).m[3][0], 0.0f) << "outside the list: the identity";
    // The rules' distances measure to the checkpoints' world positions, numbered as the list.
    std::vector<qvV3> positions{{9.0f, 9.0f, 9.0f}};
    // The vector already holds one entry, so checkpoint i lands at index i + 1 and the size
    // becomes 1 + 2 = 3.
    race.GetCheckpointPositions(&positions);
    ASSERT_EQ(positions.size(), 3u) << "appended after what the vector held";
    EXPECT_EQ(positions[1].x, 4.0f);
    EXPECT_EQ(positions[1].z, 10.0f);
    EXPECT_EQ(positions[2].x, -3.0f);
    EXPECT_EQ(positions[2].y, 2.0f);

    race.SetCheckpointActive(0, false);
    EXPECT_EQ(gate.DisplayState, kCheckpointDeactivated);
    race.SetCheckpointActive(0, true);
    EXPECT_EQ(gate.DisplayState, kCheckpointShown);
    // No checkpoint has this number; the call has to do nothing, as do the calls with -1 and 2
    // further down.
    race.SetCheckpointActive(7, false);
    // Hiding works on the checkpoint's Shown field and on the ACTIVE flag of its lump, apart from
    // the DisplayState that SetCheckpointActive changes.
    race.SetCheckpointHidden(1, true);
    EXPECT_FALSE(ring.Shown);
    EXPECT_FALSE(ringLump->flags & QV::Lump::ACTIVE);
    race.SetCheckpointHidden(1, false);
    EXPECT_TRUE(ring.Shown);
    race.SetCheckpointHidden(-1, true);

    // Despite the word hide, the result is read from DisplayState, the same state that
    // SetCheckpointActive(i, false) gives.
    race.HideAllCheckpoints();
    EXPECT_EQ(gate.DisplayState, kCheckpointDeactivated);
    EXPECT_EQ(ring.DisplayState, kCheckpointDeactivated);
    race.SetCheckpointEventsEnabled(1, false);
    EXPECT_FALSE(ring.Enabled);
    EXPECT_TRUE(gate.Enabled);
    // One past the last checkpoint, the nearest index that is out of range.
    race.SetCheckpointEventsEnabled(2, false);
    race.SetCheckpointEventsEnabled(-1, false);
    // The ring is disabled already, so the gate is what shows the effect.
    race.DisableAllCheckpointEvents();
    EXPECT_FALSE(gate.Enabled);
}

TEST_F(RaceCheckpoints, TheSpawnPointsComeFromTheSpawnPointList) {
    CGameRace race(false);
    EXPECT_EQ(race.GetSpawnPointCount(), 0);
    QV::Lump a("a"), b("b");
    a.SetMatrix(At(1, 0, 0));
    b.SetMatrix(At(2, 0, 0));
    CMultiplayerSpawnPointAccessory markers;
    // Creating an instance adds a spawn point to the global list, in call order: a is 0 and b is
    // 1.
    markers.OnInstanceCreated(&a, nullptr, nullptr);
    markers.OnInstanceCreated(&b, nullptr, nullptr);
    EXPECT_EQ(race.GetSpawnPointCount(), 2);
    ASSERT_NE(race.GetSpawnPoint(1), nullptr);
    EXPECT_EQ(race.GetSpawnPoint(1)->m[3][0], 2.0f);
    // Indices past the end or below 0 give null instead of a matrix.
    EXPECT_EQ(race.GetSpawnPoint(2), nullptr);
    EXPECT_EQ(race.GetSpawnPoint(-1), nullptr);
    // The list is global, so the points are deleted here or they would show up in later tests. The
    // lump's pointer is cleared first, so that it does not keep the address of a deleted instance.
    for (QV::Lump* lump : {&a, &b}) {
        auto* point = static_cast<qvIDynInstance*>(lump->dynamicsInstance);
        lump->dynamicsInstance = nullptr;
        point->DeleteSelf();
    }
    EXPECT_EQ(race.GetSpawnPointCount(), 0);
}

}  // namespace
