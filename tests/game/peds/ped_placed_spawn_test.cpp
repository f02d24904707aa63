// Spawning the placed spawn specs: the shortfall and its warning, the spacing test against the ground
// positions, the "POINT" heading, the filler and a counter that fills, the evenly spaced line, unknown
// names and types, and the same positions on two runs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/pedtypes/CPedSpawnSpec.h"
#include "game/pedtypes/PedTypeReport.h"
#include "support/system/log_capture.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "tests/game/peds/ped_world.h"

namespace ped_placed_spawn_test {

// The points sit off the map's grid lines: the map's face search does not take a point on a shared edge.
class PlacedSpawning : public ped_world::PedWorld {
protected:
    // The spawn specs register their script class in the game's script context.
    void SetUp() override {
        // Has to run first: the manager seeded below is made by the base fixture.
        PedWorld::SetUp();
        PropertyClassRegistry_Reset();
        context = std::make_unique<QV::CXMLScriptContext>(&lua);
        qv_Lua_SetGameScriptContext(context.get());
        // Must come after the base's set-up, because constructing a manager sets this switch from
        // the configuration and would undo an earlier call.
        PedType_SetReportEnabled(true);
        manager->GetRandom().SetSeed(1234);
    }
    void TearDown() override {
        PedType_SetReportEnabled(false);
        // The base is torn down while the script context is still installed; only then is the
        // global pointer cleared, and the context is destroyed last so that the pointer never
        // dangles.
        PedWorld::TearDown();
        qv_Lua_SetGameScriptContext(nullptr);
        context.reset();
    }

    // Declared before the context, which is built on its address: members are destroyed in reverse
    // order, so the Lua state outlives the context.
    QV::CLua lua;
    std::unique_ptr<QV::CXMLScriptContext> context;

    static CPedSpawnSpec Spec(std::int32_t type, std::int32_t count, const char* name = "walker") {
        CPedSpawnSpec spec;
        spec.Type = type;
        spec.Count = count;
        spec.GroupOrType = name;
        // A direction of -1 asks for a random heading, which costs a draw from the manager's
        // generator.
        spec.Direction = -1.0f;
        spec.Refresh();
        return spec;
    }
    static CPedSpawnSpec Line(const qvV3& from, const qvV3& to, std::int32_t count, bool evenly) {
        CPedSpawnSpec spec = Spec(kPedSpawnLine, count);
        spec.Location_0 = from;
        spec.Location_1 = to;
        spec.EvenlySpaced = evenly;
        return spec;
    }
    // Returns how many peds could not be placed, not how many were: 5 asked for and 1 placed gives
    // 4. The count is passed apart from the spec's own Count.
    std::int32_t Spawn(const CPedSpawnSpec& spec, std::int32_t count) {
        return manager->SpawnSpec(spec, manager->GetPedRoot(), map.get(), nullptr, manager->GetCounter(), count);
    }
    // Lists the places in the order in which the manager holds its peds, so two runs can be
    // compared entry by entry.
    std::vector<qvV3> Positions() const {
        std::vector<qvV3> out;
        for (const auto& ped : manager->GetPeds()) {
            qvV3 at;
            ped->GetPosition(&at);
            out.push_back(at);
        }
        return out;
    }
};

TEST_F(PlacedSpawning, ARadiusOfZeroPlacesOnePedAndWarnsOfTheRest) {
    qv_test::LogCapture log;
    CPedSpawnSpec spec = Spec(kPedSpawnRadius, 5);
    spec.Location = {3.3f, 0.0f, 4.3f};
    // With a radius of 0 every try lands on the same spot. The first ped takes it, the spacing
    // test turns down the other four, and those four are returned.
    EXPECT_EQ(Spawn(spec, 5), 4);
    EXPECT_EQ(manager->GetPeds().size(), 1u);
    EXPECT_EQ(qv_test::LogCapture::Count(
                  "Warning! Only spawned 1 of 5 for 'PED_SPAWN_SPEC_RADIUS' Ped (WALKER) (3.300, 0.000, 4.300)"),
              1)
        << qv_test::LogCapture::Lines();
}

TEST_F(PlacedSpawning, TheSpacingTestSeesTheRaisedCandidateNotTheGround) {
    CPedSpawnSpec spec = Spec(kPedSpawnRadius, 5);
    // The spot lies 2 m above the ground. Each candidate is compared at y = 2 with peds already
    // standing at y = 0, so the 2 m of height alone keeps them far enough apart, and all five end
    // up on the same ground point.
    spec.Location = {3.3f, 2.0f, 4.3f};
    EXPECT_EQ(Spawn(spec, 5), 0);
    const std::vector<qvV3> at = Positions();
    ASSERT_EQ(at.size(), 5u);
    for (const qvV3& p : at) {
        EXPECT_NEAR(p.x, 3.3f, 1e-4f);
        EXPECT_NEAR(p.y, 0.0f, 1e-4f);
        EXPECT_NEAR(p.z, 4.3f, 1e-4f);
    }
}

TEST_F(PlacedSpawning, APointFacesItsDirectionOrDrawsOneHeading) {
    CPedSpawnSpec point = Spec(kPedSpawnPoint, 0);
    point.Location = {5.3f, 0.0f, 5.3f};
    point.Direction = 90.0f;
    point.InitialMode = "idle";  // named: the brain starts there without a draw
    PedAnimType_RegisterBuiltIns();
    const std::uint32_t seedBefore = manager->GetRandom().GetSeed();
    EXPECT_EQ(Spawn(point, 0), 0) << "a point makes one ped whatever the count";
    // Follows the generator by stepping a copy of its seed, so the test counts draws without
    // depending on what they are used for. One draw too many or too few would shift every later
    // random choice.
    std::uint32_t expected = seedBefore;
    qv_Random_Step(&expected);  // the new ped's brain draws its turn side
    EXPECT_EQ(manager->GetRandom().GetSeed(), expected) << "a given direction draws no heading";
    ASSERT_EQ(manager->GetPeds().size(), 1u);
    qvV3 facing;
    manager->GetPeds()[0]->GetFacing(&facing);
    // A direction of 90 degrees faces along +X.
    EXPECT_NEAR(facing.x, 1.0f, 1e-5f);
    EXPECT_NEAR(facing.z, 0.0f, 1e-5f);

    point.Direction = -1.0f;
    point.Location = {7.3f, 0.0f, 7.3f};
    // Two steps this time: the heading for the direction of -1, then the new ped's brain.
    qv_Random_Step(&expected);
    qv_Random_Step(&expected);
    EXPECT_EQ(Spawn(point, 1), 0);
    EXPECT_EQ(manager->GetRandom().GetSeed(), expected) << "a random heading is one draw, then the brain's";
}

TEST_F(PlacedSpawning, AnEvenlySpacedLineOfThreeGoesToTheStartTheMiddleAndTheEnd) {
    // The spacing is the length divided by the count less one: (9.3 - 1.3) / 2 = 4, which gives x
    // = 1.3, 5.3 and 9.3 and puts a ped on both ends.
    EXPECT_EQ(Spawn(Line({1.3f, 0.0f, 2.3f}, {9.3f, 0.0f, 2.3f}, 3, true), 3), 0);
    const std::vector<qvV3> at = Positions();
    ASSERT_EQ(at.size(), 3u);
    const float xs[3] = {1.3f, 5.3f, 9.3f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(at[static_cast<std::size_t>(i)].x, xs[i], 1e-4f);
        EXPECT_NEAR(at[static_cast<std::size_t>(i)].z, 2.3f, 1e-4f);
    }
}

TEST_F(PlacedSpawning, TheFillerTakesTheShortfallAndTheFreeRoom) {
    struct Case {
        float lineStart;  // an evenly spaced line of 10 one metre apart; points below x = 0 are off the map
        int lineMade;
        int fillerCount;
    };
    // In the first case the line places all 10, leaving 700 - 10 = 690. In the second, the points
    // at x = -1.7 and -0.7 are off the map, so 8 are placed; the filler gets the free 692 plus the
    // shortfall of 2, which is 694.
    const Case cases[] = {{0.3f, 10, 690}, {-1.7f, 8, 694}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineStart);
        // Brings the counts back to 0 but keeps the limit, so each case starts with the full 700
        // free.
        manager->RemoveAllPeds();
        manager->GetSpawnSpecs().Clear();
        manager->GetSpawnSpecs().Add(Line({c.lineStart, 0.0f, 1.3f}, {c.lineStart + 9.0f, 0.0f, 1.3f}, 10, true));
        // A count of 0 on a radius spec is what makes it the filler.
        CPedSpawnSpec filler = Spec(kPedSpawnRadius, 0);
        filler.Location = {5.3f, 0.0f, 5.3f};
        manager->GetSpawnSpecs().Add(filler);
        qv_test::LogCapture log;
        manager->SpawnPlacedSpecs(manager->GetPedRoot(), map.get(), nullptr, manager->GetCounter());
        // The number given to the filler is read from its warning: a radius of 0 places just one
        // ped, so the warning always appears and names the full count. Matching on the radius
        // spec's name keeps a warning about the line out of the tally.
        const std::string radius = "Warning! Only spawned 1 of " + std::to_string(c.fillerCount) +
                                   " for 'PED_SPAWN_SPEC_RADIUS' Ped (WALKER)";
        EXPECT_EQ(qv_test::LogCapture::Count(radius), 1) << qv_test::LogCapture::Lines();
        // The line's and the filler's one ped (its radius is 0).
        EXPECT_EQ(static_cast<int>(manager->GetPeds().size()), c.lineMade + 1);
    }
    // A point with a count of 0 is never the filler: it makes its one ped and nothing more runs.
    manager->RemoveAllPeds();
    manager->GetSpawnSpecs().Clear();
    CPedSpawnSpec point = Spec(kPedSpawnPoint, 0);
    point.Location = {8.3f, 0.0f, 8.3f};
    manager->GetSpawnSpecs().Add(point);
    manager->SpawnPlacedSpecs(manager->GetPedRoot(), map.get(), nullptr, manager->GetCounter());
    EXPECT_EQ(manager->GetPeds().size(), 1u);
}

TEST_F(PlacedSpawning, ACounterThatFillsStopsTheSpecWithoutAWarningAndRunsNothingLater) {
    // Room for 3 of the line's 10 peds. The counter fills in the middle of the first spec, so
    // neither the later point nor the filler may add a ped.
    manager->GetCounter().SetLimit(3);
    manager->GetSpawnSpecs().Add(Line({0.3f, 0.0f, 1.3f}, {9.3f, 0.0f, 1.3f}, 10, true));
    CPedSpawnSpec later = Spec(kPedSpawnPoint, 1);
    later.Location = {5.3f, 0.0f, 5.3f};
    manager->GetSpawnSpecs().Add(later);
    manager->GetSpawnSpecs().Add(Spec(kPedSpawnRadius, 0));
    qv_test::LogCapture log;
    manager->SpawnPlacedSpecs(manager->GetPedRoot(), map.get(), nullptr, manager->GetCounter());
    EXPECT_EQ(manager->GetPeds().size(), 3u);
    // Seven of the line's peds are not made, yet a full counter is an expected stop and is not
    // reported as a shortfall.
    EXPECT_EQ(qv_test::LogCapture::Count("Warning! Only spawned"), 0) << qv_test::LogCapture::Lines();
    // The line runs at z = 1.3 and the later point lies at z = 5.3, so z alone tells whose peds
    // these are.
    for (const qvV3& p : Positions()) EXPECT_NEAR(p.z, 1.3f, 1e-4f) << "only the line's peds";
}

TEST_F(PlacedSpawning, UnknownNamesAndTypesPlaceNobody) {
    qv_test::LogCapture log;
    CPedSpawnSpec nobody = Spec(kPedSpawnRadius, 2, "ghost");
    nobody.Location = {5.3f, 0.0f, 5.3f};
    nobody.Radius = 3.0f;
    // Nobody is placed, so the whole count comes back. The 20 reports for 2 peds work out at ten
    // tries each.
    EXPECT_EQ(Spawn(nobody, 2), 2);
    EXPECT_EQ(qv_test::LogCapture::Count("Couldn't find ped type/group called ghost - nothing could be spawned"), 20)
        << "reported per try";
    // The ped name is a known one here, so the spec type alone stops the spawn. It is rejected
    // once for the whole spec, not once for each of the 4 peds.
    CPedSpawnSpec odd = Spec(9, 4);
    EXPECT_EQ(Spawn(odd, 4), 4);
    EXPECT_EQ(qv_test::LogCapture::Count("has an unknown type 9"), 1);
    EXPECT_TRUE(manager->GetPeds().empty());
}

TEST_F(PlacedSpawning, TheSameSeedPlacesTheSamePedsOnTwoManagers) {
    // Both runs use the fixture's one manager, so whatever a run leaves behind is reset first: the
    // peds, which would block spots, the specs, which would be spawned twice, and the seed, which
    // the draws have moved on.
    const auto run = [&]() {
        manager->RemoveAllPeds();
        manager->GetSpawnSpecs().Clear();
        manager->GetRandom().SetSeed(777);
        CPedSpawnSpec disc = Spec(kPedSpawnRadius, 12);
        disc.Location = {5.3f, 0.0f, 5.3f};
        disc.Radius = 4.0f;
        manager->GetSpawnSpecs().Add(disc);
        // Not evenly spaced, so this line takes its places from the generator too.
        manager->GetSpawnSpecs().Add(Line({1.3f, 0.0f, 9.3f}, {9.3f, 0.0f, 9.3f}, 6, false));
        manager->SpawnPlacedSpecs(manager->GetPedRoot(), map.get(), nullptr, manager->GetCounter());
        return Positions();
    };
    const std::vector<qvV3> first = run();
    const std::vector<qvV3> second = run();
    ASSERT_EQ(first.size(), second.size());
    // The specs ask for 12 + 6 = 18 peds, but random spots can be turned down, so only a lower
    // bound is set. Without it, two empty runs would count as equal.
    ASSERT_GE(first.size(), 12u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Compared exactly, without a tolerance: the same draws through the same arithmetic must
        // give identical floats.
        EXPECT_EQ(first[i].x, second[i].x) << i;
        EXPECT_EQ(first[i].z, second[i].z) << i;
    }
}

}  // namespace ped_placed_spawn_test
