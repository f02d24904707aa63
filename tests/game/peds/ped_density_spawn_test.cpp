// The race start's crowd by density: the seed from the race grid, the peds per matching area carried from
// triangle to triangle, the same crowd on a restart, materials that match nothing, the flagman at the grid,
// and the name substitution table.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/navigation/qv_NavMap.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/peds/animation/CAnimationQueue.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/pedtypes/CPedSpawnSpec.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedTypeReport.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "tests/game/ai/routes_TestSupport.h"
#include "support/system/log_capture.h"
#include "tests/game/peds/ped_world.h"
#include "tests/support/temp_folder.h"

namespace ped_density_spawn_test {

// Fixture for the density tests. The world, manager and map come from PedWorld; this class adds a
// game script context and turns on ped type reports, which some tests count in the log.
class DensitySpawning : public ped_world::PedWorld {
protected:
    // The base runs first because the rest builds on its world. The context is published only once
    // it exists, since the game is handed a raw pointer to it.
    void SetUp() override {
        PedWorld::SetUp();
        PropertyClassRegistry_Reset();
        context = std::make_unique<QV::CXMLScriptContext>(&lua);
        qv_Lua_SetGameScriptContext(context.get());
        PedType_SetReportEnabled(true);
    }
    // The world goes down while the script context is still published, so anything its teardown
    // runs can still reach it. The global pointer is cleared before the context is destroyed, so
    // it never points at a dead object.
    void TearDown() override {
        PedType_SetReportEnabled(false);
        PedWorld::TearDown();
        qv_Lua_SetGameScriptContext(nullptr);
        context.reset();
    }
    // Appends one material spec, so repeated calls add up until the list is cleared. Refresh comes
    // after the fields are filled in and before the spec is handed to the manager. An empty name
    // is allowed and is used by a test below.
    void AddMaterialSpec(const char* material, float density, const char* name = "walker") {
        CPedSpawnSpec spec;
        spec.Type = kPedSpawnMaterial;
        spec.MaterialName = material;
        spec.Density = density;
        spec.GroupOrType = name;
        spec.Refresh();
        manager->GetSpawnSpecs().Add(spec);
    }
    // Keeps the manager's own ped order, so two crowds can be compared index by index.
    std::vector<qvV3> Positions() const {
        std::vector<qvV3> out;
        for (const auto& ped : manager->GetPeds()) {
            qvV3 at;
            ped->GetPosition(&at);
            out.push_back(at);
        }
        return out;
    }
    // Names a flagman for land and for water, so a level made here also asks for a flagman. A test
    // that wants only the crowd has to clear the name.
    static PedDensityLevel Grid(float x, float y, float z) {
        PedDensityLevel level;
        level.hasGrid = true;
        level.grid = ped_world::At(x, y, z);
        level.flagmanOnLand = "walker";
        level.flagmanInWater = "swimmer";
        return level;
    }

    // Declared before the context, which is built on its address, so that it is destroyed after
    // it.
    QV::CLua lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
};

TEST_F(DensitySpawning, TheGridSeedsTheDrawsAndARestartMakesTheSameCrowd) {
    // A ped's share is 10000 / density: 10000 / 450 = 22.2. The map holds 100 / 22.2 = 4.5 shares,
    // which gives four whole peds, and the half share left at the end places nobody.
    AddMaterialSpec("ground", 450.0f);  // 22.2 square units a ped over the map's 100
    qv_test::LogCapture log;
    PedDensityLevel level = Grid(1.0f, 2.0f, 3.0f);
    level.flagmanOnLand.clear();  // no flagman: only the crowd
    manager->SpawnByDensity(map.get(), nullptr, level);
    EXPECT_EQ(manager->GetRandom().GetBase(), 0x40C00000u) << "the bits of 1 + 2 + 3 as a float";
    EXPECT_EQ(log.Count("Using grid poision 1.000000 2.000000 3.000000 to seed _SpawnByDensity"), 1) << log.Lines();
    const std::vector<qvV3> first = Positions();
    ASSERT_EQ(first.size(), 4u) << "the area is carried from triangle to triangle";
    for (const qvV3& p : first) {
        EXPECT_GT(p.x, 0.0f);
        EXPECT_LT(p.x, kMapSize);
        EXPECT_GT(p.z, 0.0f);
        EXPECT_LT(p.z, kMapSize);
        EXPECT_NEAR(p.y, 0.0f, 1e-4f);
    }
    manager->RemoveAllPeds();
    // Disturbs the generator on purpose. The second crowd can then match the first only if
    // SpawnByDensity seeds again from the grid.
    manager->GetRandom().SetSeed(999);  // whatever ran in between
    manager->SpawnByDensity(map.get(), nullptr, level);
    const std::vector<qvV3> second = Positions();
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Exact equality, not a tolerance: the same seed must give the same draws in the same
        // order, bit for bit.
        EXPECT_EQ(second[i].x, first[i].x) << i;
        EXPECT_EQ(second[i].z, first[i].z) << i;
    }
}

TEST_F(DensitySpawning, OnlyALoadedMaterialWithADensityPlacesPeds) {
    struct Case {
        const char* material;
        float density;
        std::size_t peds;
    };
    // A zero density, an unknown material and an empty name each place nobody. The last row shows
    // that material names match without regard to case: 10000 / 1050 = 9.52 units a ped, so 100
    // units hold 10.5 shares and ten peds.
    for (const Case& c : {Case{"ground", 0.0f, 0}, Case{"no_such_material", 1000.0f, 0}, Case{"", 1000.0f, 0},
                          Case{"GROUND", 1050.0f, 10}}) {
        manager->RemoveAllPeds();
        // Specs pile up in the manager, so without this the earlier rows would still be there when
        // the next one is counted.
        manager->GetSpawnSpecs().Clear();
        AddMaterialSpec(c.material, c.density);
        // A default level has no grid, so no flagman joins the crowd and upsets the count.
        manager->SpawnByDensity(map.get(), nullptr, PedDensityLevel{});
        EXPECT_EQ(manager->GetPeds().size(), c.peds) << "'" << c.material << "' at " << c.density;
    }
}

TEST_F(DensitySpawning, ASpecWithoutANameSpawnsNothingAndSaysSo) {
    AddMaterialSpec("ground", 450.0f, "");  // four shares
    qv_test::LogCapture log;
    manager->SpawnByDensity(map.get(), nullptr, PedDensityLevel{});
    EXPECT_TRUE(manager->GetPeds().empty());
    // The two spaces after "called" are where the empty name is printed. The report comes once for
    // each share that falls due, not once for the spec.
    EXPECT_EQ(log.Count("Couldn't find ped type/group called  - nothing could be spawned"), 4) << log.Lines();
}

TEST_F(DensitySpawning, TextureFacingPedsFaceTheHeadingOfTheGroundUnderThem) {
    // Every triangle gets the same heading, so the result doesn't depend on where the random draws
    // put the peds.
    for (qvNavRegion& region : map->regions)
        for (qvNavFace& face : region.faces)
            for (qvNavTriangle& triangle : face.triangles) triangle.direction = 90.0f;
    CPedSpawnSpec spec;
    spec.Type = kPedSpawnMaterial;
    spec.MaterialName = "ground";
    spec.Density = 450.0f;
    spec.GroupOrType = "walker";
    spec.TextureFacing = true;
    spec.Refresh();
    manager->GetSpawnSpecs().Add(spec);
    manager->SpawnByDensity(map.get(), nullptr, PedDensityLevel{});
    ASSERT_EQ(manager->GetPeds().size(), 4u);
    for (const auto& ped : manager->GetPeds()) {
        qvV3 facing;
        ped->GetFacing(&facing);
        // A heading of 90 degrees is the +x direction, so the facing must be (1, 0, 0).
        EXPECT_NEAR(facing.x, 1.0f, 1e-4f);
        EXPECT_NEAR(facing.z, 0.0f, 1e-4f);
    }
}

TEST_F(DensitySpawning, AFullCounterStopsThePass) {
    // 10000 / 5000 is 2 units a ped, so the map alone would take 50. Only the counter's limit of 3
    // can end the pass this early.
    AddMaterialSpec("ground", 5000.0f);
    manager->GetCounter().SetLimit(3);
    manager->SpawnByDensity(map.get(), nullptr, PedDensityLevel{});
    EXPECT_EQ(manager->GetPeds().size(), 3u);
}

TEST_F(DensitySpawning, TheFlagmanStandsAtTheGridOffsetFacingTheGrid) {
    qv_test::LogCapture log;
    PedDensityLevel level = Grid(5.3f, 0.0f, 5.3f);
    // The offset is added to the grid position: 5.3 + 2 = 7.3 in x. Looking back at the grid from
    // there is the -x direction.
    level.flagmanOffset = {2.0f, 0.0f, 0.0f};
    manager->SpawnByDensity(map.get(), nullptr, level);
    CPed* flagman = manager->GetFlagman();
    ASSERT_NE(flagman, nullptr) << log.Lines();
    qvV3 at, facing;
    flagman->GetPosition(&at);
    flagman->GetFacing(&facing);
    EXPECT_NEAR(at.x, 7.3f, 1e-4f);
    EXPECT_NEAR(at.z, 5.3f, 1e-4f);
    EXPECT_NEAR(facing.x, -1.0f, 1e-4f) << "towards the grid";
    EXPECT_NEAR(facing.z, 0.0f, 1e-4f);
    // The race's rules make him act through his modes; an unknown mode changes nothing.
    PedAnimType_RegisterBuiltIns();
    // Kept so that the unknown mode can be compared with whatever state the brain had already
    // requested.
    const int before = flagman->GetBrain()->GetRequestedState();
    manager->FlagManSetMode("no such mode");
    EXPECT_EQ(flagman->GetBrain()->GetRequestedState(), before);
    manager->FlagManSetMode("run");
    // A mode name is looked up among the ped animation types, and that type's number becomes the
    // requested state. This is why the built-in types are registered first.
    EXPECT_EQ(flagman->GetBrain()->GetRequestedState(), static_cast<int>(PedAnimType_Find("run")->number));
    // The local flagman pointer must not be used after this, as the ped belongs to the manager and
    // goes with the rest.
    manager->RemoveAllPeds();
    EXPECT_EQ(manager->GetFlagman(), nullptr) << "forgotten with the peds";

    struct Case {
        PedDensityLevel level;
        const char* report;
    };
    PedDensityLevel offMap = Grid(5.3f, 0.0f, 5.3f);
    // 5.3 + 50 puts the flagman at z = 55.3, far outside a map of 100 square units, so there is no
    // ground to stand him on.
    offMap.flagmanOffset = {0.0f, 0.0f, 50.0f};
    PedDensityLevel unknownType = Grid(5.3f, 0.0f, 5.3f);
    unknownType.flagmanOnLand = "nobody";
    for (const Case& c : {Case{PedDensityLevel{}, "No Race Grid so cannot create a Flagman"},
                          Case{offMap, "There is Race Grid but cannot create a Flagman"},
                          Case{unknownType, "There is Race Grid but cannot create a Flagman"}}) {
        manager->RemoveAllPeds();
        // Two of the cases expect the same report and share one log, so each checks for one more
        // than before, not for a total.
        const int before = log.Count(c.report);
        manager->SpawnByDensity(map.get(), nullptr, c.level);
        EXPECT_EQ(manager->GetFlagman(), nullptr) << c.report;
        EXPECT_EQ(log.Count(c.report), before + 1) << c.report;
    }
}

TEST_F(DensitySpawning, TheSubstitutionTableReplacesNames) {
    qv_test::TempFolder folder;
    // The stream is a temporary that ends with its statement, so the file is flushed and closed
    // before the path is returned. Binary mode keeps the line ends as written.
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder.Path() + "/" + name;
    };
    const std::string onlyDefault = write("default.txt", "[default]\nwalker\n");
    ASSERT_TRUE(manager->LoadSubstitutionTable(onlyDefault));
    // With only a default, every name becomes that default, and even "WALKER" comes back in the
    // table's spelling.
    for (const char* name : {"cabbie", "WALKER", "anything"}) {
        std::string substituted = name;
        manager->SubstituteName(substituted);
        EXPECT_EQ(substituted, "walker") << name;
    }
    const qvM34 at = ped_world::At(3.3f, 0.0f, 3.3f);
    EXPECT_NE(manager->CreatePed("cabbie", at, manager->GetPedRoot(), map.get(), nullptr, nullptr, 0, nullptr), nullptr)
        << "a spawn of any name makes the default";

    // Loading replaces the earlier table, so the default is now "nobody". One pair has a space
    // after the comma and the other has none; both must be read.
    const std::string specifics = write("specifics.txt", "[default]\nnobody\n[specifics]\ncabbie, walker\nold_man,bus_man\n");
    ASSERT_TRUE(manager->LoadSubstitutionTable(specifics));
    // Names on the left of a pair are matched without regard to case. Names on the right, such as
    // "BUS_MAN" and "WALKER", are left as they are, with the caller's spelling, and don't fall to
    // the default. "tourist" is on neither side, so it does.
    const std::pair<const char*, const char*> cases[] = {
        {"Cabbie", "walker"}, {"OLD_MAN", "bus_man"}, {"bus_man", "BUS_MAN"}, {"WALKER", "WALKER"}, {"tourist", "nobody"}};
    for (const auto& [name, want] : cases) {
        std::string substituted = name;
        manager->SubstituteName(substituted);
        EXPECT_EQ(substituted, want) << name;
    }

    qv_test::LogCapture log;
    // The table from the step above is still loaded here, so this also shows that a failed load
    // drops the old one.
    EXPECT_FALSE(manager->LoadSubstitutionTable(write("none.txt", "[specifics]\na, b\n")));
    EXPECT_FALSE(manager->HasSubstitutionTable()) << "a file without a default keeps no table";
    EXPECT_FALSE(manager->LoadSubstitutionTable(folder.Path() + "/missing.txt"));
    EXPECT_EQ(log.Count("pedsubstitution: "), 2) << log.Lines();
    std::string kept = "cabbie";
    manager->SubstituteName(kept);
    // With no table, a name passes through unchanged.
    EXPECT_EQ(kept, "cabbie");
}

TEST_F(DensitySpawning, WhatsNextDropsTheQueuedAnimationsOfPedsOnTheMove) {
    CPed* ped = manager->CreatePed("walker", ped_world::At(3.3f, 0.0f, 3.3f), manager->GetPedRoot(), map.get(), nullptr,
                                   nullptr, 0, nullptr);
    ASSERT_NE(ped, nullptr);
    ped->GetBrain()->SetState(kPedStateWalk);
    IAnimationQueue* queue = ped->GetAnimationQueue();
    // Emptied first, so that the one request pushed next is all that Peek can find.
    queue->Clear();
    queue->Push(AnimationRequest{});
    manager->SendMessage("ForceWhatNext");  // not the message
    EXPECT_NE(queue->Peek(), nullptr);
    // The message name is matched without regard to case, but the whole word has to be right: the
    // one above lacks an "s".
    manager->SendMessage("forcewhatsnext");
    EXPECT_EQ(queue->Peek(), nullptr) << "the brain chooses again at once";
    ped->SetRagDoll(true);
    // Pushed again because the message before emptied the queue.
    queue->Push(AnimationRequest{});
    manager->SendMessage("ForceWhatsNext");
    EXPECT_NE(queue->Peek(), nullptr) << "a ped that is down keeps its animations";
}

// Adds to the density fixture a one-segment route, published race parameters and a fixed mechanics
// step, which RandomTeleport works with.
class Relocation : public DensitySpawning {
protected:
    void SetUp() override {
        DensitySpawning::SetUp();
        AINodeGraph_Init(&route);
        qv_ai_test::RoutesText routes({"laps"});
        // One segment runs from (2.5, 2.5) to (7.5, 7.5), both on the map, so its two ends are far
        // enough apart to tell which one a ped was sent to.
        routes.Node(0, 2.5f, 0, 2.5f).Node(1, 7.5f, 0, 7.5f).Link(0, 1, "<type>\r\n1\r\n");
        ASSERT_TRUE(qv_ai_test::LoadRoutes(&route, routes));
        AINodeGraph_SelectRace(&route, "laps");
        parameters = std::make_unique<CGameParameters>();
        // In seconds, so relocations fall due every 5000 ms.
        parameters->Ped_RandomTeleportPeriod = 5.0f;
        GameParameters_PublishForRace(parameters.get());
        // The step is global to the process, so the old value is kept for TearDown to put back.
        step = qv_Time_GetMechanicsStep();
        qv_Time_SetMechanicsStep(0.016f);
    }
    void TearDown() override {
        qv_Time_SetMechanicsStep(step);
        // Unpublished before the object is freed, since the game holds only a raw pointer to it.
        GameParameters_PublishForRace(nullptr);
        parameters.reset();
        AINodeGraph_Destroy(&route);
        DensitySpawning::TearDown();
    }
    // count peds in a row along x = 1.3 .. and the first `dead` of them killed.
    void Crowd(int count, int dead) {
        for (int i = 0; i < count; ++i) {
            // At 0.8 apart, ten peds end at x = 1.3 + 7.2 = 8.5, still on the map.
            CPed* ped = manager->CreatePed("walker", ped_world::At(1.3f + 0.8f * i, 0.0f, 1.3f), manager->GetPedRoot(),
                                           map.get(), nullptr, &manager->GetCounter(), 0, nullptr);
            ASSERT_NE(ped, nullptr);
            if (i < dead) ped->Kill(nullptr, false, false, true);
        }
    }
    int Teleported() const {
        int n = 0;
        for (const auto& ped : manager->GetPeds()) n += ped->WasTeleported() ? 1 : 0;
        return n;
    }

    AINodeGraph route;
    std::unique_ptr<CGameParameters> parameters;
    float step = 0.0f;
};

TEST_F(Relocation, OnePedAPeriodGoesToTheEndOfTheNearestSegment) {
    // Five of ten alive is exactly 50 per cent, which is already low enough for relocation to
    // start.
    Crowd(10, 5);
    std::vector<std::int32_t> moved;
    // Steps of 16 ms, the same as the mechanics step of 0.016 s set by the fixture.
    for (std::int32_t now = 0; now < 15000; now += 16) {
        qv_Time_SetMechanicsMs(now);
        const int before = Teleported();
        manager->RandomTeleport(&route);
        if (Teleported() != before) moved.push_back(now);
    }
    // 5008 is the first multiple of 16 past 5000. The next is due at 10000, not at 5008 + 5000, so
    // a late frame doesn't push the later ones back; counting from 5008 would have given 10016.
    // The loop's last time is 14992, so there is no fourth.
    EXPECT_EQ(moved, (std::vector<std::int32_t>{0, 5008, 10000})) << "once in every 5000 ms";
    for (const auto& ped : manager->GetPeds()) {
        if (!ped->WasTeleported()) continue;
        qvV3 at;
        ped->GetPosition(&at);
        // Close to the segment's second node at (7.5, 7.5), with room for some spread around it;
        // the first node at 2.5 would fail.
        EXPECT_NEAR(at.x, 7.5f, 2.0f);
        EXPECT_NEAR(at.z, 7.5f, 2.0f);
    }
}

TEST_F(Relocation, NothingMovesWhileEnoughPedsLiveOrThePeriodIsTooShort) {
    Crowd(10, 4);  // 60 per cent alive, above the 50 per cent start
    qv_Time_SetMechanicsMs(0);
    manager->RandomTeleport(&route);
    EXPECT_EQ(Teleported(), 0);

    manager->RemoveAllPeds();
    // One of four alive is 25 per cent, low enough to relocate, so only the period can hold it
    // back now.
    Crowd(4, 3);
    // 0.0005 s is half a millisecond, below the shortest period accepted.
    parameters->Ped_RandomTeleportPeriod = 0.0005f;
    qv_test::LogCapture log;
    manager->RandomTeleport(&route);
    // The second call shows that the report isn't repeated on every frame.
    manager->RandomTeleport(&route);
    EXPECT_EQ(Teleported(), 0);
    EXPECT_EQ(log.Count("is below 1 ms: no relocation"), 1) << "reported once";
}

TEST_F(Relocation, APedNoSegmentTakesIsKilledWhereItStands) {
    Crowd(2, 1);
    // Crowd kills from the front, so index 1 is the living ped. One of two alive is 50 per cent,
    // enough for relocation to start.
    CPed* survivor = manager->GetPeds()[1].get();
    qv_Time_SetMechanicsMs(0);
    manager->RandomTeleport(nullptr);  // no route: no segment at all
    EXPECT_FALSE(survivor->WasTeleported());
    EXPECT_FALSE(survivor->IsAliveState());
}

}  // namespace ped_density_spawn_test
