// The race's decals: the skid marks' game rules over a pool query (blood marks, their two seconds, lost
// tyres, the surface colour, the switch), and the decal manager's oil pools on a floor (the colours, the
// grid, the pool query's reach and radius, the ring of models, the checksum, the reset and SetLump's
// misuses).
#include "tests/engine/graphics/data/decal/decal_TestSupport.h"
#include "tests/game/tuning/tuning_test_support.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/decal/qv_DecalPools.h"
#include "engine/graphics/data/decal/qv_TrailDecal.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/graphics/effects/qv_SkidMarks.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "tests/game/core/current_race_double.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/peds/ped/PedSync.h"
#include "game/view/decals/CDecalManager.h"
#include "game/view/decals/CSkidMarks.h"
#include "game/view/vfx/RaceEffectsManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace game_view_decals_test {
namespace {

// One pool at a fixed place, as the decal manager would answer.
class OnePool : public IBloodPoolManager {
public:
    qvV3 centre{0.0f, 0.0f, 0.0f};
    // A quarter of this, 1.0, is the distance on which the blood cases below turn.
    float radius = 4.0f;
    qvColour colour{0.534f, 0.0f, 0.0f, 1.0f};
    bool present = true;
    // Answers for any point and reach, which leaves the distance rule wholly to the skid marks
    // under test. The colour is optional, the position and radius are not.
    bool FindBloodPool(const qvV3&, float, qvV3* position, float* poolRadius, qvColour* out) override {
        if (!present) return false;
        *position = centre;
        *poolRadius = radius;
        if (out) *out = colour;
        return true;
    }
};

// Drives CSkidMarks with a vehicle put together by hand: no physics step runs, and each test
// places the wheels' contacts itself before it calls the rules.
class SkidMarksRules : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Substance_Init();
        vehicle.lump = &lump;
        vehicle.body = &body;
        body.worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
        rig.SetUp(&lump, nullptr);
        marks = std::make_unique<CSkidMarks>(&pools);
        ASSERT_EQ(marks->Initialise(nullptr), 0);
        marks->Attach(&vehicle, &rig);
        // The vehicle makes the switch 1; every wheel away from the pool on the default surface.
        rig.FindControl("SKIDMARKS_ENABLED")->SetInt(1);
        // Ten units is well past the 1.0 at which a pool of radius 4 counts, so each test starts
        // with no wheel in blood.
        for (int i = 0; i < 4; ++i) PlaceWheel(i, 10.0f);
    }
    void TearDown() override {
        // The marks go while the car's lump, which they may hang under, and the substances they
        // take colours from are still there.
        marks.reset();
        // The vehicle only borrows these two members of the fixture, so they are taken out of it
        // before its destructor runs.
        vehicle.lump = nullptr;
        vehicle.body = nullptr;
        SurfaceEffects_DeleteAll();
        qv_Substance_Shutdown();
    }
    // The pool's centre is the origin, so x alone is the wheel's distance from it.
    void PlaceWheel(int wheel, float x) {
        vehicle.wheels[wheel].contactPoint = {x, 0.0f, 0.0f};
        vehicle.wheels[wheel].contact.flags = 1;
        vehicle.wheels[wheel].contact.material = 0;
    }
    const qvSkidTrack& Track(int wheel) { return marks->GetMarks()->GetTrack(wheel); }
    // Counts the wheels that stand in a pool at this step, not the tyres that are still bloody.
    std::int32_t OnBlood() { return rig.FindControl("WHEELS_ON_BLOOD")->GetInt(); }

    QV::Lump lump{"car"};
    qvPhysicsObject body;
    qvDynVehicle vehicle;
    qvDynRig rig;
    OnePool pools;
    std::unique_ptr<CSkidMarks> marks;
};

// Tests mask with both bits and compare with the whole mask or with 0, so a track with just one of
// the two set fails either way.
constexpr std::uint8_t kBloodFlags = kQvSkidTrackAlwaysLay | kQvSkidTrackNoFadeIn;

// The limit is strict: radius 4.0 x 0.25 = 1.0, so 0.99 is in the blood and exactly 1.0 is not.
// The pool double answers in every case, which shows that the distance decides and not the query's
// result.
TEST_F(SkidMarksRules, AWheelWithinAQuarterOfThePoolsRadiusLaysBloodMarks) {
    struct Case {
        float distance;
        bool inBlood;
    };
    const Case cases[] = {{0.0f, true}, {0.5f, true}, {0.99f, true}, {1.0f, false}, {2.0f, false}};
    for (const Case& c : cases) {
        // New marks for each case: the two second timer of a case in the blood would otherwise
        // keep wheel 1 bloody in the later cases outside it, as steps of 0 seconds never run it
        // down.
        marks = std::make_unique<CSkidMarks>(&pools);
        ASSERT_EQ(marks->Initialise(nullptr), 0);
        marks->Attach(&vehicle, &rig);
        PlaceWheel(1, c.distance);
        // A step of zero length leaves the timer at its full value, so it can be compared with
        // exactly 2.0 below.
        EXPECT_EQ(marks->ApplyWheelRules(vehicle, 0.0f), c.inBlood ? 1 : 0) << c.distance;
        EXPECT_EQ(OnBlood(), c.inBlood ? 1 : 0) << c.distance;
        if (c.inBlood) {
            // 0.534 x 255 = 136.17, cut to 136 = 0x88 in the red byte. The top byte is 0x81
            // although the pool's alpha is 1.0, so the pool's alpha is not packed as it stands.
            EXPECT_EQ(Track(1).colour, 0x81880000u) << "0.534 x 255 truncated";
            EXPECT_EQ(Track(1).flags & kBloodFlags, kBloodFlags);
            EXPECT_EQ(marks->GetBloodTimer(1), 2.0f);
        } else {
            EXPECT_EQ(Track(1).colour, kQvSkidDefaultColour) << c.distance;
            EXPECT_EQ(Track(1).flags & kBloodFlags, 0) << c.distance;
        }
    }
}

TEST_F(SkidMarksRules, BloodLastsTwoSecondsAfterThePoolThenTheSurfaceColourComes) {
    qvSubstanceHitEffects* tarmac = qv_Substance_EditHitEffects(0);
    ASSERT_NE(tarmac, nullptr);
    // Material 0 is what PlaceWheel puts under the wheels, so this colour is the one a wheel
    // without blood must take.
    tarmac->skidColour = 0x7F102030u;
    PlaceWheel(0, 0.5f);
    // Packed by cutting, not rounding: 0.5 x 255 = 127.5 gives 0x7F and 0.25 x 255 = 63.75 gives
    // 0x3F.
    pools.colour = {1.0f, 0.5f, 0.25f, 1.0f};
    marks->ApplyWheelRules(vehicle, 0.5f);
    EXPECT_EQ(Track(0).colour, 0x81FF7F3Fu);
    EXPECT_EQ(Track(1).colour, 0x7F102030u) << "a plain wheel takes its surface's colour";
    pools.present = false;  // out of the pool: the timer, 1.5 s after the step in it, runs on
    // These steps leave 1.0 and then 0.5 seconds on the timer, so the blood colour and both flags
    // must hold.
    for (int step = 0; step < 2; ++step) {
        marks->ApplyWheelRules(vehicle, 0.5f);
        EXPECT_EQ(Track(0).colour, 0x81FF7F3Fu) << step;
        EXPECT_EQ(Track(0).flags & kBloodFlags, kBloodFlags) << step;
    }
    // The count has already dropped to 0 while the track still lays blood: it follows the pool,
    // the colour follows the timer.
    EXPECT_EQ(OnBlood(), 0);
    // The timer runs out in this very step and the surface's colour is taken at once, with no step
    // in between.
    marks->ApplyWheelRules(vehicle, 0.5f);  // two seconds since the pool
    EXPECT_EQ(marks->GetBloodTimer(0), 0.0f);
    EXPECT_EQ(Track(0).colour, 0x7F102030u);
    EXPECT_EQ(Track(0).flags & kBloodFlags, 0);
}

TEST_F(SkidMarksRules, ASurfaceWithoutARecordKeepsThePlainColour) {
    pools.present = false;
    // A colour that is neither the default nor a surface's is put in first, so the default found
    // afterwards must have been written by the rules and not merely left.
    marks->SetWheelColour(2, 0x12345678u, false);
    vehicle.wheels[2].contact.material = 7;  // no record there
    marks->ApplyWheelRules(vehicle, 0.1f);
    EXPECT_EQ(Track(2).colour, kQvSkidDefaultColour);
}

TEST_F(SkidMarksRules, LostTyresLayNoMarks) {
    pools.present = false;
    // One bit for each wheel: 5 is binary 101, so wheels 0 and 2 have lost their tyres.
    rig.FindControl("TYRE_LOST_FLAGS")->SetInt(5);
    marks->ApplyWheelRules(vehicle, 0.1f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ((Track(i).flags & kQvSkidTrackDisabled) != 0, i == 0 || i == 2) << i;
    // The disabled flag is worked out anew at each step, so it has to clear again once the bits
    // do.
    rig.FindControl("TYRE_LOST_FLAGS")->SetInt(0);
    marks->ApplyWheelRules(vehicle, 0.1f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Track(i).flags & kQvSkidTrackDisabled, 0) << i;
}

TEST_F(SkidMarksRules, SwitchedOffNothingChangesNotEvenTheBloodCount) {
    PlaceWheel(0, 0.0f);
    // A count these wheels cannot give, as just one stands in the pool: if 3 is still there after
    // the update, nothing was written.
    rig.FindControl("WHEELS_ON_BLOOD")->SetInt(3);
    rig.FindControl("SKIDMARKS_ENABLED")->SetInt(0);
    // Goes through Update, not ApplyWheelRules as the other tests do, because this is the entry
    // whose answer to the switch is being tested.
    marks->Update(&vehicle, &rig);
    EXPECT_EQ(OnBlood(), 3);
    EXPECT_EQ(Track(0).colour, kQvSkidDefaultColour);
    rig.FindControl("SKIDMARKS_ENABLED")->SetInt(1);
    marks->Update(&vehicle, &rig);
    EXPECT_EQ(OnBlood(), 1);
    EXPECT_EQ(lump.firstChild, marks->GetLump()) << "the marks are the car's first child";
}

TEST(SkidMarksClass, TheRaceRegistersItWithItsPools) {
    OnePool pools;
    // The class factory outlives the test while the registration refers to this local pool
    // manager, so the name has to be unregistered before the test ends.
    SkidMarks_Register(&pools);
    qvIDynWheelsModule* module = nullptr;
    ASSERT_TRUE(qv_ClassFactory_CreateWheelsModule(module, "SkidMarks", nullptr));
    // The factory hands out a plain pointer that the caller must delete. It is taken over at once,
    // so that a failing assertion below does not leak it.
    std::unique_ptr<qvIDynWheelsModule> owned(module);
    auto* marks = dynamic_cast<CSkidMarks*>(module);
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(marks->GetPools(), &pools);
    qvClassFactory::Unregister("SkidMarks");
}

// The race makes its decals through the installed maker and registers the marks' class with their pools.
TEST(RaceEffects, TheMakersManagerRegistersTheSkidMarksWithItsPools) {
    EXPECT_EQ(Race_MakeEffects(), nullptr) << "no maker, no decals";
    Race_SetEffectsMaker(&Effects_MakeRaceManager);
    std::unique_ptr<IRaceEffects> decals = Race_MakeEffects();
    // The maker is global and is taken out as soon as it has served. What it made lives on, and
    // later tests again start without one.
    Race_SetEffectsMaker(nullptr);
    ASSERT_NE(decals, nullptr);
    EXPECT_EQ(CDecalManager::GetInstance(), decals->GetPoolQuery());
    decals->RegisterRaceClass("SkidMarks", nullptr);
    qvIDynWheelsModule* module = nullptr;
    ASSERT_TRUE(qv_ClassFactory_CreateWheelsModule(module, "SkidMarks", nullptr));
    std::unique_ptr<qvIDynWheelsModule> owned(module);
    ASSERT_NE(dynamic_cast<CSkidMarks*>(module), nullptr);
    // The module must ask the very manager that registered it, as a second one would know nothing
    // of this race's pools.
    EXPECT_EQ(static_cast<CSkidMarks*>(module)->GetPools(), decals->GetPoolQuery());
    // The module holds the manager's pool query, so it goes before the manager does.
    owned.reset();
    qvClassFactory::Unregister("SkidMarks");
    decals.reset();
    EXPECT_EQ(CDecalManager::GetInstance(), nullptr);
}

// ---- The decal manager ----------------------------------------------------------------------------------

// The game parameters register their class in the game script context.
class DecalManagerTest : public qv_tuningtest::TuningTest {
protected:
    void SetUp() override {
        TuningTest::SetUp();
        // The clock is global state. Resetting it here and in TearDown keeps one test's steps out
        // of the next one's growth and fade times.
        qv_Time_ResetState();
        manager = std::make_unique<CDecalManager>();
        // Makes the decal lump and reads the colours. A manager without this step has no lump, and
        // SetLump then gives it no grid.
        manager->LoadLevelResources(&parameters);
    }
    void TearDown() override {
        // Takes the decal lump out of the scene's tree while both are alive.
        manager->SetLump(nullptr);
        manager.reset();
        qv_Time_ResetState();
        TuningTest::TearDown();
    }
    // A flat level of side size round the origin (a lump of the level's group), the decals hung under it.
    void Level(float size) {
        // The floor has to exist and carry the level's group before SetLump, which measures the
        // level to lay out the grid.
        scene.Floor(size, 0.0f)->ownerType = kQvGroupLevel;
        manager->SetLump(scene.root.get());
    }
    // The decals' clock is the steps' (mechanics time); a negative amount goes back.
    static void AdvanceSeconds(float seconds) {
        // Whole milliseconds, cut towards zero: 0.375 seconds moves the clock by 375.
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + static_cast<std::int32_t>(seconds * 1000.0f));
    }

    // Declared first so that it is destroyed last, after the manager and the scene.
    qv_decal_test::RenderHooks hooks;
    CGameParameters parameters;
    qv_decal_test::Scene scene;
    std::unique_ptr<CDecalManager> manager;
    qvV3 scratch{};
    float scratchRadius = 0.0f;
};

TEST_F(DecalManagerTest, ColoursComeFromTheBloodTableWithDarkRedForMissingEntries) {
    parameters.Ped_BloodColour["peds"] = {0.2f, 0.4f, 0.6f, 1.0f};
    parameters.Ped_BloodColour["uproarious"] = {0.0f, 0.0f, 0.0f, 0.0f};
    parameters.OilColour = {0.1f, 0.1f, 0.1f, 1.0f};
    // Colours are read when the resources load, so the entries changed above count for nothing
    // until this second load.
    manager->LoadLevelResources(&parameters);
    EXPECT_EQ(manager->GetPackedColour(0), 0xFF336699u);
    EXPECT_EQ(manager->GetPackedColour(4), 0xFF880000u) << "no \"special4\": dark red";
    EXPECT_FLOAT_EQ(manager->GetColour(4).r, 0.534f);
    // An entry of all zeros is not a missing one: it stays 0, where a missing entry falls back to
    // dark red.
    EXPECT_EQ(manager->GetPackedColour(2), 0u);
    EXPECT_FLOAT_EQ(manager->GetColour(CDecalManager::kOilColour).r, 0.1f);
    EXPECT_STREQ(manager->GetDecalLump()->name, "Decals");
    // A car's blood mark takes the blood index's packed colour; the oil colour and strangers give none.
    const IPedBloodManager& peds = *manager;
    // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, which are 0x33, 0x66 and 0x99 under a full
    // alpha.
    EXPECT_EQ(peds.GetBloodMarkColour(0), 0xFF336699u);
    // The oil colour has a valid place in the manager's table, yet this look-up answers only for
    // blood indices and gives 0 for it, as for -1.
    EXPECT_EQ(peds.GetBloodMarkColour(CDecalManager::kOilColour), 0u);
    EXPECT_EQ(peds.GetBloodMarkColour(-1), 0u);
}

TEST_F(DecalManagerTest, TheGridCoversTheLevelInThirtyUnitCellsAndAFlatLevelStillHasOne) {
    Level(100.0f);
    EXPECT_EQ(manager->GetGridCounts()[0], 4) << "int(100 / 30 + 0.9999)";
    // The formula gives int(0 / 30 + 0.9999) = 0 for a level of no height, so the count has to be
    // raised to 1 for the grid to have a cell.
    EXPECT_EQ(manager->GetGridCounts()[1], 1);
    EXPECT_EQ(manager->GetGridCounts()[2], 4);
    EXPECT_EQ(manager->GetDecalLump()->parent, scene.root.get());
    QV::Lump empty("empty");
    manager->SetLump(&empty);
    EXPECT_EQ(manager->GetGridCounts()[0], 1);
    EXPECT_EQ(manager->GetGridCounts()[2], 1);
    // Also lets go of the local lump before it is destroyed at the end of the test.
    manager->SetLump(nullptr);
    EXPECT_EQ(manager->GetDecalLump()->parent, nullptr) << "a null root takes the decals off";
    CDecalManager bare;  // no level resources: no decal lump
    bare.SetLump(scene.root.get());
    EXPECT_EQ(bare.GetGridCounts()[0], 0);
}

TEST_F(DecalManagerTest, APoolIsFoundWithinTheQueryRadiusPlusThreeAtItsGrownRadius) {
    Level(100.0f);
    ASSERT_NE(manager->CreateOilPool(4.0f, {10.0f, 1.0f, 10.0f}, nullptr, false), nullptr);
    // 375 of 6000 ms is 1/16, and growth follows the fourth root: (1/16) ^ 0.25 = 0.5, so a pool
    // of size 4 stands at radius 2.
    AdvanceSeconds(6.0f * 0.0625f);  // a sixteenth of the growth: fraction 0.5
    qvV3 centre{};
    float radius = 0.0f;
    qvColour colour{};
    // No Update has run since the pool was made. The radius still follows the clock, so the query
    // works it out itself, while the colour still has its full alpha.
    ASSERT_TRUE(manager->FindBloodPool({10.0f, 0.0f, 10.0f}, 3.0f, &centre, &radius, &colour));
    EXPECT_NEAR(radius, 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ(colour.a, parameters.OilColour.a);
    struct Case {
        float dx;
        bool found;
    };
    const float pool = centre.x;
    // The reach is 3 + 3 = 6 whatever the pool's own radius, and the limit is strict: 5.999 finds
    // it and 6.0 does not. The negative offset shows that distance counts and not the sign.
    for (const Case c : {Case{5.999f, true}, Case{6.0f, false}, Case{-5.99f, true}, Case{40.0f, false}}) {
        EXPECT_EQ(manager->FindBloodPool({pool + c.dx, centre.y, centre.z}, 3.0f, &centre, &radius, nullptr), c.found) << c.dx;
        // The call may write the position it finds into centre, which also serves as the base of
        // the next point, so x is put back for the next case.
        centre.x = pool;
    }
}

TEST_F(DecalManagerTest, PoolsGrowAndFadeInOverTheirDuration) {
    Level(40.0f);
    CBloodPool* pool = manager->CreateOilPool(2.0f, {0.0f, 1.0f, 0.0f}, nullptr, false);
    ASSERT_NE(pool, nullptr);
    AdvanceSeconds(1.5f);  // a quarter of 6 s
    // Update is what writes the progress and the faded alpha into the pool and its lump. The query
    // alone does not change them.
    manager->Update();
    // 1.5 of 6 seconds is 0.25, and 0.25 ^ 0.25 = 0.70711. The alpha grows by the same factor
    // towards 0.95, so it stands near 0.672.
    EXPECT_NEAR(pool->GetProgress(), 0.70711f, 1e-4f);
    EXPECT_NEAR(pool->GetLump()->GetColour()->a, 0.95f * 0.70711f, 1e-4f);
    EXPECT_TRUE(pool->GetLump()->flags & CDecalManager::kColourChangedFlag);
}

TEST_F(DecalManagerTest, TheFiftyFirstPoolTakesTheFirstModelAndDeletesItsPool) {
    Level(400.0f);
    for (int i = 0; i < CDecalManager::kPoolModels; ++i) {
        // The pools stand 6 apart, from -150 to 144. A query of reach 1 looks as far as 4, so a
        // neighbour can never answer for the first pool once that is gone.
        ASSERT_NE(manager->CreateOilPool(1.0f, {-150.0f + 6.0f * static_cast<float>(i), 1.0f, 0.0f}, nullptr, false), nullptr) << i;
    }
    // Fifty pools take the fifty models in turn, so the ring's index is back at 0 and the next
    // pool gets the first model.
    EXPECT_EQ(manager->GetPoolRingIndex(), 0);
    EXPECT_EQ(manager->GetPoolCount(), 50u);
    EXPECT_TRUE(manager->FindBloodPool({-150.0f, 0.0f, 0.0f}, 1.0f, &scratch, &scratchRadius, nullptr));
    CBloodPool* newest = manager->CreateOilPool(1.0f, {150.0f, 1.0f, 100.0f}, nullptr, false);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->GetLump(), manager->GetPoolModel(0));
    EXPECT_EQ(manager->GetPoolCount(), 50u) << "the oldest pool went";
    EXPECT_FALSE(manager->FindBloodPool({-150.0f, 0.0f, 0.0f}, 1.0f, &scratch, &scratchRadius, nullptr));
    EXPECT_EQ(manager->GetPoolRingIndex(), 1);
    // Removing the newest steps the ring back to its model.
    manager->RemoveBloodPool(newest);
    EXPECT_EQ(manager->GetPoolRingIndex(), 0);
    EXPECT_EQ(manager->GetPoolCount(), 49u);
}

TEST_F(DecalManagerTest, TheChecksumFollowsTheOilPoolsAndTwoManagersAgree) {
    Level(100.0f);
    const std::uint32_t none = manager->GetBloodPoolChecksum();
    ASSERT_NE(manager->CreateOilPool(2.0f, {5.0f, 1.0f, 5.0f}, nullptr, false), nullptr);
    const std::uint32_t one = manager->GetBloodPoolChecksum();
    EXPECT_NE(one, none);
    // Asking must not change the answer: a checksum compared between machines cannot depend on how
    // often it was read.
    EXPECT_EQ(manager->GetBloodPoolChecksum(), one) << "nothing moved";
    // The second manager hangs its decals under the same root, so the first one is taken off
    // before and put back after.
    manager->SetLump(nullptr);
    CDecalManager other;
    other.LoadLevelResources(&parameters);
    other.SetLump(scene.root.get());
    ASSERT_NE(other.CreateOilPool(2.0f, {5.0f, 1.0f, 5.0f}, nullptr, false), nullptr);
    EXPECT_EQ(other.GetBloodPoolChecksum(), one);
    // This manager is a local and the scene outlives it, so its decals come off the root before it
    // is destroyed.
    other.SetLump(nullptr);
    manager->SetLump(scene.root.get());
}

TEST_F(DecalManagerTest, ResetEmptiesThePoolsAndKeepsTheModels) {
    Level(100.0f);
    ASSERT_NE(manager->CreateOilPool(2.0f, {5.0f, 1.0f, 5.0f}, nullptr, false), nullptr);
    // A child the manager did not make. Nothing here deletes it, since the decal lump has it from
    // now on, and Reset must clear it along with the pool's lump.
    manager->GetDecalLump()->AppendChild(new QV::Lump("stray"));
    manager->Reset();
    EXPECT_EQ(manager->GetPoolCount(), 0u);
    EXPECT_EQ(manager->GetPoolRingIndex(), 0);
    EXPECT_EQ(manager->GetDecalLump()->firstChild, nullptr);
    // The models are taken off the decal lump but not destroyed, so a pool made after the reset
    // needs no new loading.
    EXPECT_NE(manager->GetPoolModel(0), nullptr);
    EXPECT_FALSE(manager->FindBloodPool({5.0f, 0.0f, 5.0f}, 3.0f, &scratch, &scratchRadius, nullptr));
    EXPECT_NE(manager->CreateOilPool(2.0f, {5.0f, 1.0f, 5.0f}, nullptr, false), nullptr) << "the models serve again";
}

TEST_F(DecalManagerTest, NoGroundUnderThePointMakesNoPool) {
    Level(20.0f);
    // The floor reaches 10 units each way, so 500 is far off it. A failed projection must use up
    // neither a pool nor a model, which the count and the ring's index below show.
    EXPECT_EQ(manager->CreateOilPool(2.0f, {500.0f, 1.0f, 500.0f}, nullptr, false), nullptr);
    EXPECT_EQ(manager->GetPoolCount(), 0u);
    EXPECT_EQ(manager->GetPoolRingIndex(), 0);
}

// ---- The peds' blood ------------------------------------------------------------------------------------

// The peds' blood colour reaches the effects as their colour "blood_red", in the shared script state's
// colour group (its module loaded by the look-up); a race without the group gets nothing.
class BloodRedTest : public DecalManagerTest {
protected:
    // Done in the constructor because DecalManagerTest::SetUp already loads the level's resources,
    // and that load hands the colour on. The script services have to be up before any SetUp runs,
    // and the destructor takes them down after TearDown.
    BloodRedTest() {
        qv_Lua_InstallActiveDataHooks();
        qv_Service_CreateActiveData();
        qv_LuaGlobalProperties_Init();
        qv_VFX_RegisterGlobalPropertyCreators();
    }
    ~BloodRedTest() override {
        // In the reverse order of the constructor, with the hooks taken out last.
        qv_LuaGlobalProperties_Shutdown();
        qv_Service_DeleteActiveData();
        qv_ActiveData_SetScriptHooks(nullptr);
    }
    // Looked up anew at each call and null as long as the group or the colour is missing, so a
    // caller checks it before reading through it.
    static const vfxColour* BloodRed() {
        return QV::qv_LuaGlobalPropertyResolve<vfxColour>("effects.globals.colour", "blood_red");
    }
};

TEST_F(BloodRedTest, ThePedsColourIsStoredAsBytesAndFollowsANewLevelsParameters) {
    // The fixture's own load ran before this script existed and found no group. The load below
    // must look again, so a failed look-up may not be remembered. The script's {1, 2, 3} differs
    // from each expected value, which proves that the colour was overwritten.
    Script("effects\\globals\\colour.lua",
           "local t = {_NAME = 'effects.globals.colour'} strict_type('int3')(t) vfx_global(t) t.blood_red = {1, 2, 3}");
    parameters.Ped_BloodColour["peds"] = {0.2f, 0.4f, 0.6f, 0.5f};
    parameters.Ped_BloodColour["puffed_up"] = {1.0f, 1.0f, 1.0f, 1.0f};  // only colour 0 is handed on
    manager->LoadLevelResources(&parameters);
    const vfxColour* red = BloodRed();
    ASSERT_NE(red, nullptr) << "the colour module was not loaded";
    // Three bytes, 0.2 x 255 = 51 and so on: the alpha of 0.5 has no place in this colour.
    EXPECT_EQ(*red, vfxColour(51, 102, 153));
    // Channels past 1 are clamped as the packed colour's are.
    parameters.Ped_BloodColour["peds"] = {2.0f, 0.0f, 0.999f, 1.0f};
    manager->LoadLevelResources(&parameters);
    // 2.0 is held at 1 and gives 255, and 0.999 x 255 = 254.7 is cut to 254.
    EXPECT_EQ(*BloodRed(), vfxColour(255, 0, 254));
}

TEST_F(BloodRedTest, WithoutTheColourGroupNothingIsDeclared) {
    parameters.Ped_BloodColour["peds"] = {0.2f, 0.4f, 0.6f, 1.0f};
    manager->LoadLevelResources(&parameters);
    // The look-up must not create the group it fails to find.
    EXPECT_EQ(QV::qv_LuaGlobalProperties_Find("effects.globals.colour"), nullptr);
    EXPECT_EQ(manager->GetPackedColour(0), 0xFF336699u) << "the decals keep their colour";
}

// The blood materials in the library while a test runs (the decal manager clones them).
class BloodTest : public DecalManagerTest {
protected:
    void SetUp() override {
        // The materials come before the base SetUp, because its load finds them in the library by
        // name and clones them. Made later, they would leave the manager without blood materials.
        for (const char* name : {"blood_splat", "blood_single_splat", "blood_smear", "Expanding_pool", "blood_splat_anim"}) {
            materials.push_back(new QV::Material(name));
        }
        // The sample's atlases: cards for the object splats come from the splat atlas.
        parameters.Ped_BloodSplatTiling = {4.0f, 2.0f};
        parameters.Ped_BloodSplatTileCount = 8;
        parameters.Ped_BloodSplatterTiling = {4.0f, 4.0f};
        DecalManagerTest::SetUp();
    }
    void TearDown() override {
        DecalManagerTest::TearDown();
        // The manager and its clones are gone by now. These releases drop the references the test
        // has held since it made the materials.
        for (QV::Material* material : materials) material->Release();
    }
    IPedBloodManager& Blood() { return *manager; }
    static bool Under(const QV::Lump* lump, const QV::Lump* parent) { return lump && lump->parent == parent; }

    std::vector<QV::Material*> materials;
};

TEST_F(BloodTest, EveryIndexWithAColourHasItsSixClonesAndAZeroColourHasNone) {
    // Index 3 reads the entry "special3". With all zeros it is blood that leaves no mark, so a
    // clone for it in any of the sets would be a mistake.
    parameters.Ped_BloodColour["special3"] = {0.0f, 0.0f, 0.0f, 0.0f};
    manager->LoadLevelResources(&parameters);
    for (int set = 0; set < CDecalManager::kMaterialSets; ++set) {
        for (int i = 0; i < CDecalManager::kBloodIndices; ++i) {
            QV::Material* material = manager->GetMaterial(set, i);
            EXPECT_EQ(material == nullptr, i == 3) << set << " " << i;
        }
    }
    EXPECT_EQ(manager->GetMaterial(CDecalManager::kSplatSet, 0)->GetEffectName(), "blood_splat");
    EXPECT_EQ(manager->GetMaterial(CDecalManager::kSmearSet, 0)->GetEffectName(), "blood_smear");
    EXPECT_EQ(manager->GetMaterial(CDecalManager::kSplatterSet, 1)->GetEffectName(), "blood_splat")
        << "the splatter's effect is its loaded material's name";
    // Each index has its own clone, so one blood's colour is not shared with another's.
    EXPECT_NE(manager->GetMaterial(CDecalManager::kSplatSet, 0), manager->GetMaterial(CDecalManager::kSplatSet, 1));
}

TEST_F(BloodTest, ABloodPoolGrowsOverFourSecondsIsFoundByTheWheelsAndLeavesTheChecksumAlone) {
    Level(100.0f);
    parameters.Ped_BloodColour["peds"] = {0.5f, 0.25f, 0.0f, 1.0f};
    manager->LoadLevelResources(&parameters);
    const std::uint32_t before = manager->GetBloodPoolChecksum();
    // Counted before the pool is made: the pool must take exactly one geometry, and the reset at
    // the end must bring the count back to this.
    const std::size_t freeGeometry = manager->GetDecalPools()->trianglePool.size();
    ASSERT_TRUE(Blood().StartPool({10.0f, 1.0f, 10.0f}, 2.0f, 0));
    EXPECT_EQ(manager->GetDecalPools()->trianglePool.size(), freeGeometry - 1);
    EXPECT_EQ(manager->GetBloodPoolChecksum(), before) << "cosmetic pools are not digested";
    // One of four seconds is 0.25, whose fourth root is 0.70711: radius 2 x 0.70711 = 1.414 and
    // alpha 0.95 x 0.70711 = 0.672.
    AdvanceSeconds(1.0f);
    manager->Update();
    qvV3 centre{};
    float radius = 0.0f;
    qvColour colour{};
    ASSERT_TRUE(manager->FindBloodPool({10.5f, 0.0f, 10.0f}, 1.0f, &centre, &radius, &colour));
    EXPECT_NEAR(radius, 2.0f * 0.70711f, 1e-4f) << "(1 / 4) ^ 0.25 of its size";
    EXPECT_FLOAT_EQ(colour.r, 0.5f);
    EXPECT_NEAR(colour.a, 0.95f * 0.70711f, 1e-4f);
    EXPECT_FALSE(Blood().StartPool({500.0f, 1.0f, 500.0f}, 2.0f, 0)) << "no ground";
    EXPECT_FALSE(Blood().StartPool({10.0f, 1.0f, 10.0f}, 2.0f, 7)) << "no such blood";
    manager->Reset();
    // The two refused pools above are covered as well: had either kept a geometry, the count would
    // now be short.
    EXPECT_EQ(manager->GetDecalPools()->trianglePool.size(), freeGeometry) << "the geometry went back";
}

TEST_F(BloodTest, SplattersAreRecycledOldestFirstAndShownAgainWhenTimeGoesBack) {
    Level(200.0f);
    const std::size_t free = manager->GetDecalPools()->quadPool.size();
    ASSERT_GT(free, 1u);
    // Uses up the whole pool of quads without moving the clock, so that each splatter has the same
    // start time.
    for (std::size_t i = 0; i < free; ++i) {
        ASSERT_TRUE(Blood().AddSplatter({-90.0f + 3.0f * static_cast<float>(i), 0.5f, 0.0f}, 6.0f, 1.2f, 1.0f, 0, false)) << i;
    }
    EXPECT_TRUE(manager->GetDecalPools()->quadPool.empty());
    // Recycling needs an oldest splatter that was made before now. At the same millisecond there
    // is none, so the call is refused and the list keeps its length.
    EXPECT_FALSE(Blood().AddSplatter({0.0f, 0.5f, 50.0f}, 6.0f, 1.2f, 1.0f, 0, false))
        << "the oldest was made this millisecond";
    EXPECT_EQ(manager->GetSplatters().size(), free);
    AdvanceSeconds(1.0f);
    ASSERT_TRUE(Blood().AddSplatter({0.0f, 0.5f, 50.0f}, 6.0f, 1.2f, 1.0f, 0, false));
    // The oldest keeps its record after losing its lump: it ends when the newest starts, and the
    // newest points back to it. This pair is what lets time run backwards, and because of the
    // pointer the records must keep their addresses.
    const CDecalManager::Splatter& oldest = manager->GetSplatters().front();
    const CDecalManager::Splatter& newest = manager->GetSplatters().back();
    EXPECT_EQ(oldest.lump, nullptr);
    EXPECT_EQ(oldest.endMs, newest.startMs);
    EXPECT_EQ(newest.replaced, &oldest);
    EXPECT_TRUE(Under(newest.lump, manager->GetDecalLump()));
    // Back before the recycling: the oldest is shown again (its geometry is the newest's, which is hidden).
    AdvanceSeconds(-0.5f);
    manager->Update();
    EXPECT_NE(manager->GetSplatters().front().lump, nullptr);
    EXPECT_EQ(manager->GetSplatters().back().lump, nullptr);
    manager->Reset();
    // The two splatters share one geometry, so it must go back once and not twice for the count to
    // match.
    EXPECT_EQ(manager->GetDecalPools()->quadPool.size(), free);
}

TEST_F(BloodTest, AnimatedSplattersGrowWithTheirOwnMaterialAndObjectSplatsFollowTime) {
    Level(100.0f);
    ASSERT_TRUE(Blood().AddSplatter({0.0f, 0.5f, 0.0f}, 6.0f, 1.2f, 1.0f, 1, true));
    EXPECT_EQ(manager->GetAnimatedSplatCount(), 1u);
    EXPECT_TRUE(manager->GetSplatters().empty()) << "an animated splatter keeps no record";
    // The level reaches 50 units each way, so 900 has no ground and the animated kind fails as the
    // static one does.
    EXPECT_FALSE(Blood().AddSplatter({900.0f, 0.5f, 0.0f}, 6.0f, 1.2f, 1.0f, 1, true));

    QV::Lump ped("ped");
    // The splat is filed with the ped it came from, but its lump hangs under the manager's decal
    // lump, not under the ped.
    Blood().SplatGround({5.0f, 0.0f, 5.0f}, {0.0f, 1.0f, 0.0f}, 1.5f, &ped, 2);
    ASSERT_EQ(manager->GetObjectSplats().size(), 1u);
    QV::Lump* splat = manager->GetObjectSplats().front().lump;
    ASSERT_NE(splat, nullptr);
    EXPECT_EQ(splat->GetMaterial(), manager->GetMaterial(CDecalManager::kSplatSet, 2));
    EXPECT_TRUE(Under(splat, manager->GetDecalLump()));
    AdvanceSeconds(-1.0f);  // before it was made
    manager->Update();
    // Only taken off its parent, not destroyed: the same lump is hung back once the clock has
    // passed the splat's time again.
    EXPECT_EQ(splat->parent, nullptr);
    // Two seconds on from one second before is one second after the splat was made.
    AdvanceSeconds(2.0f);
    manager->Update();
    EXPECT_TRUE(Under(splat, manager->GetDecalLump()));
    Blood().SplatGround({900.0f, 0.0f, 5.0f}, {0.0f, 1.0f, 0.0f}, 1.5f, &ped, 2);
    EXPECT_EQ(manager->GetObjectSplats().size(), 1u) << "no ground there";
}

// ---- The blood's undo records ----

class BloodRecords : public BloodTest {
protected:
    void SetUp() override {
        BloodTest::SetUp();
        // The history is global, so records left by an earlier test would spoil the counts.
        qv_DynHistory_Clear();
        // Starting at 1000 leaves room for a rollback to a time before the blood, such as 900.
        qv_Time_SetMechanicsMs(1000);
    }
    void TearDown() override {
        // Records hold the manager they act on, so they are dropped before the base TearDown
        // destroys it.
        qv_DynHistory_Clear();
        qv_Time_SetMechanicsMs(0);
        BloodTest::TearDown();
    }
    // A splat, a pool and a static splatter, the ways the peds bleed.
    void Bleed() {
        // The ped dies when Bleed returns while its splat stays, so the tests that follow also
        // undo a splat whose ped is gone.
        QV::Lump ped("ped");
        Blood().SplatGround({5.0f, 0.0f, 5.0f}, {0.0f, 1.0f, 0.0f}, 1.5f, &ped, 0);
        ASSERT_TRUE(Blood().StartPool({10.0f, 1.0f, 10.0f}, 2.0f, 0));
        ASSERT_TRUE(Blood().AddSplatter({-10.0f, 0.5f, 0.0f}, 6.0f, 1.2f, 1.0f, 0, false));
        ASSERT_EQ(manager->GetObjectSplats().size(), 1u);
        ASSERT_EQ(manager->GetPoolCount(), 1u);
        ASSERT_EQ(manager->GetSplatters().size(), 1u);
    }
};

// In a network race each splat, pool and splatter files a record, and a rollback past them takes them back;
// a rollback to after them leaves them.
TEST_F(BloodRecords, ARollbackTakesBackTheSplatsPoolsAndSplattersMadeAfterIt) {
    Level(100.0f);
    core_test::CurrentRaceDouble race(3, true);
    Bleed();
    EXPECT_EQ(qv_DynHistory_Count(), 3u);
    // Only records newer than the given time are undone. Those made at exactly 1000 stay, so a
    // rollback to the step that made them is harmless to them.
    qv_DynHistory_UndoTo(1000);
    EXPECT_EQ(qv_DynHistory_Count(), 3u) << "made at 1000: nothing newer";
    EXPECT_EQ(manager->GetPoolCount(), 1u);
    qv_DynHistory_UndoTo(900);
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    EXPECT_TRUE(manager->GetObjectSplats().empty());
    EXPECT_EQ(manager->GetPoolCount(), 0u);
    EXPECT_TRUE(manager->GetSplatters().empty());
    EXPECT_FALSE(manager->FindBloodPool({10.0f, 0.0f, 10.0f}, 1.0f, &scratch, &scratchRadius, nullptr));
}

// Outside a network session the blood files nothing, but a live pool deleted for its ring model is filed in
// every race; a record of a decal the manager no longer holds changes nothing.
TEST_F(BloodRecords, OutsideANetworkRaceOnlyAPoolDeletedForItsModelIsFiled) {
    Level(400.0f);
    core_test::CurrentRaceDouble race(3, false);
    Bleed();
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    // Bleed's pool stands outside the ring: all fifty models can still be taken without deleting a
    // live pool, as the count of 0 after the loop shows.
    for (int i = 0; i < CDecalManager::kPoolModels; ++i) {
        ASSERT_NE(manager->CreateOilPool(1.0f, {-150.0f + 6.0f * static_cast<float>(i), 1.0f, 0.0f}, nullptr, false), nullptr) << i;
    }
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    // The ring has come round, so this pool takes the first model and the live pool in it is
    // deleted. That deletion is the one record, and making the pool files none.
    ASSERT_NE(manager->CreateOilPool(1.0f, {150.0f, 1.0f, 100.0f}, nullptr, false), nullptr);
    EXPECT_EQ(qv_DynHistory_Count(), 1u);

    // Records of decals the manager no longer holds (a reset took them) change nothing; a pool record finds
    // only a pool at its place.
    CPedSync::BloodSplat splat(manager.get(), &manager->GetObjectSplats().front());
    CPedSync::CreateBloodSplatter splatter(manager.get(), &manager->GetSplatters().front());
    manager->Reset();
    // Something a wrong undo could take: the count must stay at 1 through the next three records.
    ASSERT_NE(manager->CreateOilPool(1.0f, {20.0f, 1.0f, 20.0f}, nullptr, false), nullptr);
    splat.Apply();
    splatter.Apply();
    // One unit off is another pool here. This match goes by the place of making and not by the
    // wide reach of FindBloodPool, which would have found the pool from there.
    CPedSync::CreateBloodPool elsewhere(manager.get(), nullptr, {21.0f, 1.0f, 20.0f});
    elsewhere.Apply();
    EXPECT_EQ(manager->GetPoolCount(), 1u);
    CPedSync::CreateBloodPool there(manager.get(), nullptr, {20.0f, 1.0f, 20.0f});
    there.Apply();
    EXPECT_EQ(manager->GetPoolCount(), 0u);
}

// The network rollback over a ring that came round: the newest pool goes first (the ring steps back to its
// model) and the pool it deleted comes back in that model, at its place with its times and its growth; a
// rollback to before it was first made takes the pool made again too.
TEST_F(BloodRecords, ARollbackOverTheRingGivesTheDeletedPoolBackWithItsTimesAndGrowth) {
    Level(400.0f);
    core_test::CurrentRaceDouble race(3, true);
    ASSERT_NE(manager->CreateOilPool(1.0f, {-150.0f, 1.0f, 0.0f}, nullptr, false), nullptr);
    for (int i = 1; i < CDecalManager::kPoolModels; ++i) {
        ASSERT_NE(manager->CreateOilPool(1.0f, {-150.0f + 6.0f * static_cast<float>(i), 1.0f, 0.0f}, nullptr, false), nullptr) << i;
    }
    // The first pool grows on as the steps go by.
    qv_Time_SetMechanicsMs(1200);
    manager->Update();
    float grown = 0.0f;
    // 0.2 of 6 seconds is 0.0333, whose fourth root is 0.427, so the pool of size 1 has grown to
    // about 0.43.
    ASSERT_TRUE(manager->FindBloodPool({-150.0f, 0.0f, 0.0f}, 1.0f, &scratch, &grown, nullptr));
    ASSERT_GT(grown, 0.0f);
    ASSERT_NE(manager->CreateOilPool(1.0f, {150.0f, 1.0f, 100.0f}, nullptr, false), nullptr);
    EXPECT_EQ(qv_DynHistory_Count(), 52u) << "51 pools made and one deleted";
    EXPECT_FALSE(manager->FindBloodPool({-150.0f, 0.0f, 0.0f}, 1.0f, &scratch, &scratchRadius, nullptr));

    // Undoes both records of 1200, the newest first: taking the 51st pool away steps the ring from
    // 1 to 0, which frees the first model, and giving the deleted pool back uses that model and
    // steps the ring to 1 again.
    qv_DynHistory_UndoTo(1100);
    EXPECT_EQ(manager->GetPoolCount(), 50u);
    EXPECT_FALSE(manager->FindBloodPool({150.0f, 0.0f, 100.0f}, 1.0f, &scratch, &scratchRadius, nullptr)) << "the newest went";
    ASSERT_TRUE(manager->FindBloodPool({-150.0f, 0.0f, 0.0f}, 1.0f, &scratch, &scratchRadius, nullptr));
    // The clock still stands at 1200. A pool that had started over would have a smaller radius, so
    // equality shows that its old start time came back with it.
    EXPECT_FLOAT_EQ(scratchRadius, grown) << "grown as far as it had, from its own start";
    EXPECT_EQ(manager->GetPoolRingIndex(), 1) << "in the first model again, the ring where it stood";
    EXPECT_EQ(qv_DynHistory_Count(), 50u) << "the rollback's own changes file nothing";

    // The 50 records of 1000 are undone now. The first pool is a new object since it was given
    // back, so its record has to find it by its place.
    qv_DynHistory_UndoTo(900);
    EXPECT_EQ(manager->GetPoolCount(), 0u);
    EXPECT_EQ(manager->GetPoolRingIndex(), 0);
}

// Remembers the last strip taken from it. It does not own the strip, which belongs to the
// manager's ring.
class Released : public ISmearOwner {
public:
    void OnSmearReleased(qvDecal* trail) override { last = trail; }
    qvDecal* last = nullptr;
};

TEST_F(BloodTest, TheEightyFirstSmearOfARowIsItsFirstStripAgain) {
    Level(100.0f);
    Released first, later;
    qvDecal* strip = Blood().CreateSmear(&first, 1);
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(Under(strip->lump, manager->GetDecalLump()));
    EXPECT_EQ(strip->lump->GetMaterial(), manager->GetMaterial(CDecalManager::kSmearSet, 1));
    EXPECT_NE(Blood().CreateSmear(&later, 0), strip) << "rows are apart";
    // Together with the first strip these fill the row: all its strips differ from the first, and
    // the ring's index comes back to 0.
    for (int i = 1; i < CDecalManager::kSmearStrips; ++i) EXPECT_NE(Blood().CreateSmear(&later, 1), strip) << i;
    EXPECT_EQ(manager->GetSmearRing(1), 0);
    // The row is used up, so the first strip changes hands although its old owner had not let it
    // go. The old owner must hear of it, or it would go on writing into another's smear.
    EXPECT_EQ(Blood().CreateSmear(&later, 1), strip);
    EXPECT_EQ(first.last, strip) << "its old owner heard it go";
    EXPECT_EQ(strip->owner, &later);
    // The owners are locals that die before TearDown, so the strips must let go of them here.
    manager->Reset();
    EXPECT_EQ(strip->owner, nullptr);
    EXPECT_EQ(Blood().GetBloodRoot(), manager->GetDecalLump());
}

// Accessories standing on the level: each carries its own floor piece.
TEST_F(BloodTest, AccessorySplatsShareTheirLumpAndTheOldestUndrawnMakesRoom) {
    Level(400.0f);
    std::vector<std::unique_ptr<QV::Lump>> accessories;
    // Twenty-one are splatted to fill the list, one more forces a replacement, and the last serves
    // for the splat that misses.
    for (int i = 0; i < 23; ++i) {
        auto accessory = std::make_unique<QV::Lump>("crate");
        accessory->ownerType = kQvGroupAccessory;
        accessory->SetObject(qv_Model_CreateQuad("top", 0, 1.0f, 4.0f, 4.0f, nullptr));
        // SetObject holds its own reference, so the one from making the quad is dropped and the
        // lump alone keeps it.
        accessory->GetObject()->Release();
        accessory->SetMatrix(qv_decal_test::Scene::Translation({10.0f * static_cast<float>(i), 2.0f, 0.0f}));
        accessories.push_back(std::move(accessory));
    }
    const qvV3 up{0.0f, 1.0f, 0.0f};
    Blood().SplatAccessory(accessories[0].get(), {0.0f, 2.0f, 0.0f}, up, 1.0f, nullptr, 0);
    ASSERT_EQ(manager->GetAccessorySplats().size(), 1u);
    const CDecalManager::AccessorySplatNode& node = manager->GetAccessorySplats().front();
    ASSERT_TRUE(Under(node.lump, accessories[0].get()));
    // The tag is in the low byte, so the other bits of the owner type are masked off first.
    EXPECT_EQ(node.lump->ownerType & 0xFFu, CDecalManager::kSplatLumpTag);
    EXPECT_NE(node.id, 0);
    // The count before a splat was added is where to cut when it is taken back. This one began its
    // lump, so its count is 0.
    EXPECT_EQ(node.indexCount, 0);
    // A second splat goes into the same lump, noting the lump's count before it.
    const auto* model = node.lump->GetObject()->GetModel();
    const std::uint32_t count = qv_ArrayModel_GetIndexCount(model);
    Blood().SplatAccessory(accessories[0].get(), {1.0f, 2.0f, 1.0f}, up, 1.0f, nullptr, 0);
    // The list counts lumps and not splats: the second one is filed among the first one's
    // subSplats and uses no further place.
    ASSERT_EQ(manager->GetAccessorySplats().size(), 1u);
    ASSERT_EQ(node.subSplats.size(), 1u);
    EXPECT_EQ(node.subSplats[0].indexCount, count);
    EXPECT_GT(qv_ArrayModel_GetIndexCount(model), count);

    for (int i = 1; i <= 20; ++i) {
        Blood().SplatAccessory(accessories[static_cast<std::size_t>(i)].get(), {10.0f * static_cast<float>(i), 2.0f, 0.0f}, up,
                               1.0f, nullptr, 0);
    }
    ASSERT_EQ(manager->GetAccessorySplats().size(), 21u);
    // All drawn this frame but the second: it is the one that makes room for the 22nd.
    for (const auto& splat : manager->GetAccessorySplats()) splat.lump->visitFrame = qv_System_GetFrameCount();
    QV::Lump* stale = std::next(manager->GetAccessorySplats().begin())->lump;
    // Eleven frames behind is long enough to be taken. The splat chosen is the second, so the test
    // would notice if the manager simply dropped the front of its list.
    stale->visitFrame = qv_System_GetFrameCount() - 11;
    Blood().SplatAccessory(accessories[21].get(), {210.0f, 2.0f, 0.0f}, up, 1.0f, nullptr, 0);
    EXPECT_EQ(manager->GetAccessorySplats().size(), 21u);
    EXPECT_EQ(accessories[1]->firstChild, nullptr) << "its splat went";
    EXPECT_NE(accessories[0]->firstChild, nullptr);
    // The point lies 48 units above the accessory's quad, so nothing is projected. That has to be
    // known before a place is freed, or a miss would cost another accessory its splat.
    Blood().SplatAccessory(accessories[22].get(), {0.0f, 50.0f, 0.0f}, up, 1.0f, nullptr, 0);
    EXPECT_EQ(manager->GetAccessorySplats().size(), 21u) << "nothing projected there: nothing made, nothing taken";
    // The accessories are destroyed at the end of the test body, before TearDown, so their splat
    // lumps are taken off them first.
    manager->Reset();
    EXPECT_TRUE(manager->GetAccessorySplats().empty());
    EXPECT_EQ(accessories[0]->firstChild, nullptr);
}

// The replay's accessory splats: each made splat is recorded; taken back, a splat that shared a lump is cut
// out of it and one with its own lump goes; made again it comes back once with its id. An accessory that
// goes takes its splats' nodes with it (its splat lumps go back to the decal service first), and records
// naming it are passed over.
TEST_F(BloodTest, AccessorySplatsAreRecordedTakenBackAndMadeAgainWhileTheirAccessoryLives) {
    Level(100.0f);
    // A recorder of its own for the test, back to no ring after it.
    struct Recorder {
        Recorder() {
            qv_AR_Construct();
            qv_AR_Initialise(0x4000, 100000);
            qv_AR_RecordSwitchOn();
            qv_AR_SetStateRecording();
        }
        ~Recorder() {
            qv_AR_RecordSwitchOff();
            qv_AR_ReleaseRing();
        }
    } recorder;
    ASSERT_TRUE(qv_AR_IsRecording());
    auto accessory = std::make_unique<QV::Lump>("crate");
    accessory->ownerType = kQvGroupAccessory;
    accessory->SetObject(qv_Model_CreateQuad("top", 0, 1.0f, 4.0f, 4.0f, nullptr));
    accessory->GetObject()->Release();
    accessory->SetMatrix(qv_decal_test::Scene::Translation({0.0f, 2.0f, 0.0f}));
    const qvV3 up{0.0f, 1.0f, 0.0f};
    Blood().SplatAccessory(accessory.get(), {0.0f, 2.0f, 0.0f}, up, 1.0f, nullptr, 0);
    Blood().SplatAccessory(accessory.get(), {1.0f, 2.0f, 1.0f}, up, 1.0f, nullptr, 0);
    qvARSessionType* type = CDecalManager::GetAccessorySplatType();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, "AccessorySplat");
    EXPECT_EQ(type->items_recorded, 2u) << "both splats, the one in the shared lump too";
    ASSERT_EQ(manager->GetAccessorySplats().size(), 1u);
    const CDecalManager::AccessorySplatNode& node = manager->GetAccessorySplats().front();
    ASSERT_EQ(node.subSplats.size(), 1u);
    // Copies the fields the replay needs out of a node, so the record stays usable after the node
    // has been destroyed.
    const auto record = [](const CDecalManager::AccessorySplatNode& splat) {
        CDecalManager::AccessorySplatRecord r;
        r.accessory = splat.accessory;
        r.normal = splat.normal;
        r.position = splat.position;
        r.size = splat.size;
        r.id = splat.id;
        r.indexCount = splat.indexCount;
        r.bloodIndex = splat.bloodIndex;
        return r;
    };
    // Both are copied now, because the replay calls below remove the nodes they are taken from.
    const CDecalManager::AccessorySplatRecord own = record(node), shared = record(node.subSplats[0]);
    const auto* model = node.lump->GetObject()->GetModel();
    const std::uint32_t full = qv_ArrayModel_GetIndexCount(model);

    // False plays the splat backwards. It shared its lump, so only its indices are cut off the
    // end, and the first splat stays.
    manager->ReplayAccessorySplat(shared, false);
    EXPECT_TRUE(node.subSplats.empty());
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(model), shared.indexCount) << "cut back to the count before it";
    manager->ReplayAccessorySplat(shared, true);
    // Called twice on purpose: the id already in the list makes the second call do nothing, where
    // a plain append would double the splat.
    manager->ReplayAccessorySplat(shared, true);
    ASSERT_EQ(node.subSplats.size(), 1u) << "made again once";
    EXPECT_EQ(node.subSplats[0].id, shared.id);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(model), full);

    // The last splat of the lump, so the lump goes with it. From here on node and model refer to
    // destroyed things and must not be used.
    manager->ReplayAccessorySplat(own, false);
    EXPECT_TRUE(manager->GetAccessorySplats().empty());
    EXPECT_EQ(accessory->firstChild, nullptr);
    manager->ReplayAccessorySplat(own, true);
    ASSERT_EQ(manager->GetAccessorySplats().size(), 1u);
    // The id has to survive the round trip, since it is how later records find this splat again.
    EXPECT_EQ(manager->GetAccessorySplats().front().id, own.id);
    EXPECT_NE(accessory->firstChild, nullptr);
    qv_AR_RecordSwitchOff();
    const std::uint32_t recorded = type->items_recorded;
    manager->ReplayAccessorySplat(own, false);
    manager->ReplayAccessorySplat(own, true);
    EXPECT_EQ(type->items_recorded, recorded) << "not recording: nothing more";

    QV::Lump stranger("stranger");
    CDecalManager::AccessorySplatRecord foreign = own;
    // A real lump, but one the manager never splatted, so its record must be refused by the
    // accessory it names.
    foreign.accessory = &stranger;
    manager->ReplayAccessorySplat(foreign, true);
    EXPECT_EQ(stranger.firstChild, nullptr) << "never splatted: not one to replay";

    // From here own.accessory points to a destroyed lump. It may be compared with the accessories
    // the manager knows, but not read through.
    accessory.reset();
    EXPECT_TRUE(manager->GetAccessorySplats().empty()) << "its splats went with it";
    EXPECT_FALSE(manager->IsSplattedAccessory(own.accessory));
    manager->ReplayAccessorySplat(own, true);
    EXPECT_TRUE(manager->GetAccessorySplats().empty()) << "its records are passed over";
    manager->Reset();
}

// ---- Level damage ----------------------------------------------------------------------------------------

int TrianglesIn(const QV::Lump* lump) {
    const auto* triangles = lump ? dynamic_cast<const qvTriArrayModel*>(lump->GetObject()) : nullptr;
    return triangles ? triangles->GetTriangleCount() : -1;
}

class LevelDamage : public DecalManagerTest {
protected:
    void SetUp() override {
        DecalManagerTest::SetUp();
        Level(400.0f);
        rubble = new QV::Material("rubble");
        glass = new QV::Material("glass");
    }
    void TearDown() override {
        // The decals' lumps show these two materials, so the manager goes first and the test's
        // references are dropped afterwards.
        DecalManagerTest::TearDown();
        rubble->Release();
        glass->Release();
    }
    bool Add(QV::Material* material, const qvV3& at) { return manager->AddLevelDecal(material, at, up, 2.0f, {0.25f, 0.5f}); }
    // Decals at the point until its lump holds at least that many triangles; the lump.
    QV::Lump* FillTo(QV::Material* material, const qvV3& at, int triangles) {
        QV::Lump* lump = nullptr;
        // Looks before it adds, so it stops at the first count that is high enough and does not
        // start a successor lump. With no lump yet the count is -1 and the first decal is added.
        // The bound ends the loop if the count stops growing.
        for (int i = 0; i < 400; ++i) {
            lump = manager->FindLevelDecalLump(material, at);
            if (TrianglesIn(lump) >= triangles) break;
            EXPECT_TRUE(Add(material, at)) << i;
        }
        return lump;
    }
    const qvV3 up{0.0f, 1.0f, 0.0f};
    QV::Material* rubble = nullptr;
    QV::Material* glass = nullptr;
};

TEST_F(LevelDamage, DecalsShareALumpPerMaterialAndCellAndANearlyFullOneMakesWay) {
    ASSERT_TRUE(Add(rubble, {10.0f, 0.5f, 10.0f}));
    QV::Lump* first = manager->FindLevelDecalLump(rubble, {10.0f, 0.5f, 10.0f});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parent, manager->GetDecalLump());
    EXPECT_EQ(first->GetMaterial(), rubble);
    // 10 and 90 divided by 100 both give cell 0, as do 10 and 60 along z, while 150 below falls
    // into cell 1.
    EXPECT_EQ(manager->FindLevelDecalLump(rubble, {90.0f, 0.5f, 60.0f}), first) << "the same 100-unit cell";
    ASSERT_TRUE(Add(glass, {11.0f, 0.5f, 10.0f}));
    EXPECT_NE(manager->FindLevelDecalLump(glass, {11.0f, 0.5f, 10.0f}), first) << "another material";
    ASSERT_TRUE(Add(rubble, {150.0f, 0.5f, 10.0f}));
    EXPECT_NE(manager->FindLevelDecalLump(rubble, {150.0f, 0.5f, 10.0f}), first) << "another cell";
    EXPECT_EQ(manager->GetFreeLevelDamageLumps(), static_cast<std::size_t>(CDecalManager::kLevelDamageLumps - 3));

    // At 281 triangles a lump counts as nearly full, so the next decal for the same material and
    // cell must go into a new one.
    ASSERT_EQ(FillTo(rubble, {10.0f, 0.5f, 10.0f}, 281), first);
    const int full = TrianglesIn(first);
    ASSERT_GE(full, 281);
    ASSERT_TRUE(Add(rubble, {12.0f, 0.5f, 12.0f}));
    QV::Lump* fresh = manager->FindLevelDecalLump(rubble, {10.0f, 0.5f, 10.0f});
    EXPECT_NE(fresh, first);
    EXPECT_EQ(first->parent, fresh) << "the full lump goes on showing under its successor";
    EXPECT_EQ(TrianglesIn(first), full);
    EXPECT_GT(TrianglesIn(fresh), 0);

    manager->Reset();
    EXPECT_EQ(manager->FindLevelDecalLump(rubble, {10.0f, 0.5f, 10.0f}), nullptr) << "the map is emptied";
    // Four lumps were in use, the full one under its successor among them, so that one has to be
    // found and returned too.
    EXPECT_EQ(manager->GetFreeLevelDamageLumps(), static_cast<std::size_t>(CDecalManager::kLevelDamageLumps));
    // Emptied but not destroyed, which is why the pointer from before the reset can still be read.
    EXPECT_EQ(TrianglesIn(first), 0);
    EXPECT_TRUE(Add(rubble, {10.0f, 0.5f, 10.0f})) << "the lumps serve again";
}

TEST_F(LevelDamage, WithTheFreeListEmptyTheOldLumpKeepsFilling) {
    Level(1000.0f);
    // Twenty cells apart (cells are int(x / 100), so the two either side of 0 are one).
    const float xs[5] = {-350.0f, -150.0f, 50.0f, 150.0f, 350.0f};
    const float zs[4] = {-350.0f, -150.0f, 150.0f, 350.0f};
    for (int i = 0; i < CDecalManager::kLevelDamageLumps; ++i) {
        // i % 5 walks along x and i / 5 along z, so each pair comes up exactly once.
        ASSERT_TRUE(Add(rubble, {xs[i % 5], 0.5f, zs[i / 5]})) << i;
    }
    EXPECT_EQ(manager->GetFreeLevelDamageLumps(), 0u);
    EXPECT_FALSE(Add(glass, {10.0f, 0.5f, 10.0f})) << "no lump for a new key";
    const qvV3 at{-350.0f, 0.5f, -350.0f};
    QV::Lump* lump = FillTo(rubble, at, 281);
    const int before = TrianglesIn(lump);
    // The result is not checked, because a lump this full may take the decal or turn it away. What
    // must hold is that the lump stays the one in use and loses nothing.
    Add(rubble, at);
    EXPECT_EQ(manager->FindLevelDecalLump(rubble, at), lump);
    EXPECT_GE(TrianglesIn(lump), before);
}

TEST_F(LevelDamage, ReplayCutsBackAndProjectsAgainOnlyTheManagersLumps) {
    ASSERT_TRUE(Add(rubble, {10.0f, 0.5f, 10.0f}));
    QV::Lump* lump = manager->FindLevelDecalLump(rubble, {10.0f, 0.5f, 10.0f});
    const int one = TrianglesIn(lump);
    ASSERT_TRUE(Add(rubble, {14.0f, 0.5f, 10.0f}));
    const int two = TrianglesIn(lump);
    ASSERT_GT(two, one);
    CDecalManager::LevelDecalRecord record;
    record.lump = lump;
    record.position = {14.0f, 0.5f, 10.0f};
    record.normal = up;
    record.size = 2.0f;
    // The count before the second decal, which is where a backward replay cuts.
    record.triangles = one;
    manager->ReplayLevelDecal(record, false);
    EXPECT_EQ(TrianglesIn(lump), one) << "backwards: cut back to the count before";
    // Going forwards the triangles are projected again from the position, normal and size, so the
    // level must still be there to receive them.
    manager->ReplayLevelDecal(record, true);
    EXPECT_EQ(TrianglesIn(lump), two) << "forwards: the same decal again";
    QV::Lump stranger("stranger");
    record.lump = &stranger;
    // The record names a lump the manager does not own. It is passed over, and the manager's own
    // lump keeps its triangles.
    manager->ReplayLevelDecal(record, false);  // not the manager's: left alone
    EXPECT_EQ(TrianglesIn(lump), two);
}

}  // namespace
}  // namespace game_view_decals_test
