// The whole-vehicle part operations: the distance falloff and smash strengths, flaps opened within the
// jointed-part limit and the frame's budget, toggled shut once settled, repairs during recovery, torn-off
// parts passed over with their subtrees, and the resets.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/JointSetUp.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

TEST(StructureFalloff, WeightsByDistanceBetweenTheRadii) {
    const struct {
        const char* what;
        float distance, inner, outer;
        bool kept;
        float weight;
    } cases[] = {
        {"no outer radius: no falloff", 50.0f, 1.0f, 0.0f, true, 1.0f},
        {"exactly at the outer radius: skipped", 3.0f, 1.0f, 3.0f, false, 1.0f},
        {"beyond the outer radius: skipped", 4.0f, 1.0f, 3.0f, false, 1.0f},
        {"inside the inner radius: weight 1", 0.5f, 1.0f, 3.0f, true, 1.0f},
        {"half way between", 2.0f, 1.0f, 3.0f, true, 0.5f},
        {"equal radii: whole inside", 1.0f, 2.0f, 2.0f, true, 1.0f},
    };
    for (const auto& k : cases) {
        float weight = -1.0f;
        EXPECT_EQ(CarStructure_PartFalloff(k.distance, k.inner, k.outer, &weight), k.kept) << k.what;
        if (k.kept) {
            EXPECT_FLOAT_EQ(weight, k.weight) << k.what;
        }
    }
}

TEST(StructureFalloff, SmashStrengthRunsFromTheLowEndToTheHighByTheWeight) {
    const struct {
        const char* what;
        float min, max, weight, strength, low;
    } cases[] = {
        {"full weight: the high end", 10.0f, 50.0f, 1.0f, 50.0f, 10.0f},
        {"half weight: half way up", 10.0f, 50.0f, 0.5f, 30.0f, 10.0f},
        {"a negative low end counts from 0", -4.0f, 50.0f, 0.5f, 25.0f, 0.0f},
        {"a negative high end: by the weight alone", 10.0f, -1.0f, 0.5f, 2.5f, 0.0f},
    };
    for (const auto& k : cases) {
        float low = -1.0f;
        EXPECT_FLOAT_EQ(CarStructure_SmashStrength(k.min, k.max, k.weight, &low), k.strength) << k.what;
        EXPECT_FLOAT_EQ(low, k.low) << k.what;
    }
}

// A body welded to the car, with three lids hanging on hinges of their welds (each welded at level 20)
// and a bolt (a plain weld, no joint) on the body.
class StructureOperations : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        // A repair starts at the mechanics time, and a time of 0 would read as no repair at all.
        savedTime = qv_Time_GetMechanicsMs();
        qv_Time_SetMechanicsMs(savedTime + 5000);
        PutCarInWorld();
        const qvBox box{{0, 0, 0}, {1, 1, 1}};
        AddLump("body", nullptr, &box);
        std::string lids;
        for (const char* name : {"lid1", "lid2", "lid3"}) {
            AddLump(name, Lump("body"), &box);
            lids += std::string("<PART name='") + name + "'><WELD PARTNER='body'>CWeldParameters:Set_Break(20)"
                    "<JOINT NAME='hinge'>CWeldJointParameters:Set_Hinge(true)</JOINT></WELD></PART>";
        }
        AddLump("bolt", Lump("body"), &box);
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/>" + lids +
                       "<PART name='bolt'><WELD PARTNER='body'>CWeldParameters:Set_Break(20)</WELD></PART>"
                       "</PART></ROOT>"),
                  0);
        Structure().PostLoadSetup();
        Structure().jointedPartLimit = 6;
        game->Damage_Flapping_MaxPartsInOneFrame = 3.0f;
        game->Damage_StandardJointLevelFlapsPowerup = 20;
    }
    void TearDown() override {
        StructureTest::TearDown();
        qv_Time_SetMechanicsMs(savedTime);
    }
    bool Swinging(const char* name) { return PartWelds_HasActiveJoint(Part(name)); }
    int SwingingCount() { return Swinging("lid1") + Swinging("lid2") + Swinging("lid3"); }

    std::int32_t savedTime = 0;
};

TEST_F(StructureOperations, TheWeldedAndJointedListsHoldTheLidsAndTheBolt) {
    std::string names;
    for (const CVehiclePart* part : Structure().partLists[1].parts) names += part->name + " ";
    EXPECT_EQ(names, "body lid1 lid2 lid3 bolt ");
    names.clear();
    for (const CVehiclePart* part : Structure().partLists[2].parts) names += part->name + " ";
    EXPECT_EQ(names, "lid1 lid2 lid3 ");
}

TEST_F(StructureOperations, FlapsOpenWithinTheJointedPartLimitAndTheFramesBudget) {
    // A kind the welds do not reach opens nothing.
    EXPECT_EQ(Structure().OpenFlaps(100.0f, 1, 21, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(SwingingCount(), 0);

    // Certain: every lid that the limit allows; the bolt has no joint to swing on.
    Structure().jointedPartLimit = 2;
    EXPECT_EQ(Structure().OpenFlaps(100.0f, 1, 20, nullptr, 0, 0, nullptr), 2);
    EXPECT_EQ(SwingingCount(), 2);
    EXPECT_EQ(Structure().CountOpenFlaps(), 2);
    EXPECT_EQ(Structure().lastFlapRequestTime, qv_Time_GetMechanicsMs()) << "the flaps powerup's kind is stamped";
    EXPECT_FALSE(Part("bolt")->welds[0]->broken);

    // The budget of a frame counts the parts tried; at a chance below 100 it is the game's.
    Structure().jointedPartLimit = 6;
    game->Damage_Flapping_MaxPartsInOneFrame = 0.0f;
    EXPECT_EQ(Structure().OpenFlaps(99.99f, 1, 20, nullptr, 0, 0, nullptr), 0);
    game->Damage_Flapping_MaxPartsInOneFrame = 3.0f;
    EXPECT_EQ(Structure().OpenFlaps(100.0f, 1, 20, nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(SwingingCount(), 3);
}

TEST_F(StructureOperations, OnlyPartsWithinTheOuterRadiusOpen) {
    // Every lid sits at the body's origin: a point 5 away with an outer radius of 5 reaches none.
    const qvV3 far{5, 0, 0};
    EXPECT_EQ(Structure().OpenFlaps(100.0f, 1, 20, &far, 1.0f, 5.0f, nullptr), 0);
    const qvV3 near{0.5f, 0, 0};
    EXPECT_EQ(Structure().OpenFlaps(100.0f, 1, 20, &near, 1.0f, 5.0f, nullptr), 3);
}

TEST_F(StructureOperations, ToggleOpensUnsettledFlapsAndStartsRepairsOfOpenOnes) {
    EXPECT_FALSE(Structure().AllFlapsSettled(20)) << "shut lids have not settled open";
    EXPECT_TRUE(Structure().AllFlapsSettled(21)) << "no weld admits that kind";
    qv_vehicle_test::TestRace race;
    Vehicles_SetRace(&race);
    Structure().ToggleFlaps(100.0f, 1, 20);
    EXPECT_EQ(SwingingCount(), 3);
    EXPECT_TRUE(Structure().AllFlapsSettled(20));
    // The pedestrians around hear the flaps open, for a moment.
    ASSERT_EQ(race.pedEvents.size(), 1u);
    EXPECT_EQ(race.pedEvents[0].type, 2);
    EXPECT_FLOAT_EQ(race.pedEvents[0].seconds, 0.3f);
    EXPECT_EQ(race.pedEvents[0].source, vehicle);

    // Shutting starts each lid's repair (free: the vehicle has no owner to charge), and is not heard.
    Structure().ToggleFlaps(100.0f, 1, 20);
    EXPECT_EQ(race.pedEvents.size(), 1u);
    Vehicles_SetRace(nullptr);
    for (const char* name : {"lid1", "lid2", "lid3"}) EXPECT_NE(Part(name)->repairTime, 0) << name;
    // Recovery finishes them at once.
    EXPECT_TRUE(Structure().RepairParts());
    for (const char* name : {"lid1", "lid2", "lid3"}) EXPECT_EQ(Part(name)->repairTime, 0) << name;
    EXPECT_FALSE(Structure().RepairParts()) << "nothing left to repair";
}

// The attacker's player earns each opened lid's mass x the flap award at the race's difficulty x what the car
// is worth; a difficulty the table does not price earns nothing.
TEST_F(StructureOperations, OpenedFlapsCreditTheAttackersPlayerAtTheRacesDifficulty) {
    qv_vehicle_test::TestOwner player(kVehiclePlayer_LocalHuman);
    CVehicle* attacker = NewVehicle("Rammer", &player);
    qv_vehicle_test::TestRace race;
    Vehicles_SetRace(&race);
    game->Award_EquivalentForce_FlapPart[1] = 100.0f;
    game->Award_EquivalentForce_FlapPart[2] = 4.0f;
    ASSERT_TRUE(Structure().characteristics);
    Structure().characteristics->ValueFactor = 0.5f;

    race.difficulty = 3;
    Structure().jointedPartLimit = 1;
    ASSERT_EQ(Structure().OpenFlaps(100.0f, 1, 20, nullptr, 0, 0, attacker), 1);
    EXPECT_TRUE(player.dealt.empty()) << "no award at a difficulty the table does not price";
    EXPECT_EQ(game->Award_EquivalentForce_FlapPart.count(3), 0u) << "the table is read, not grown";

    race.difficulty = 2;
    Structure().jointedPartLimit = 6;
    ASSERT_EQ(Structure().OpenFlaps(100.0f, 1, 20, nullptr, 0, 0, attacker), 2);
    ASSERT_EQ(player.dealt.size(), 2u) << "the lid already hanging open earns nothing again";
    const char* lids[] = {"lid2", "lid3"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_GT(Part(lids[i])->bodyMass, 0.0f) << lids[i];
        EXPECT_FLOAT_EQ(player.dealt[static_cast<std::size_t>(i)], Part(lids[i])->bodyMass * 4.0f * 0.5f) << lids[i];
    }
    Vehicles_SetRace(nullptr);
}

TEST_F(StructureOperations, AChanceOfZeroTouchesNothing) {
    EXPECT_EQ(Structure().OpenFlaps(0.0f, 1, 20, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(Structure().DetachParts(0.0f, 0.0f, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(SwingingCount(), 0);
    EXPECT_FALSE(Structure().AnyPartLoose(false));
}

TEST_F(StructureOperations, TornOffPartsArePassedOverAndCountAsLoose) {
    Part("lid2")->detached = 1;
    EXPECT_EQ(Structure().OpenFlaps(100.0f, 1, 20, nullptr, 0, 0, nullptr), 2);
    EXPECT_FALSE(Swinging("lid2"));
    EXPECT_TRUE(Structure().AnyPartLoose(false));
    EXPECT_FALSE(Structure().AnyPartLoose(true)) << "the quick test asks only for damage";
    Part("body")->crushAmount = 0.2f;
    EXPECT_TRUE(Structure().AnyPartLoose(true));

    // Recovery puts the torn-off and the swinging parts under repair; free here, as asked.
    EXPECT_TRUE(Structure().ReattachParts(false, true));
    EXPECT_EQ(Part("lid2")->repairTime, kPartImmediateRepairTime);
    EXPECT_EQ(Part("lid1")->repairTime, kPartImmediateRepairTime);
    EXPECT_EQ(Part("bolt")->repairTime, 0);
    EXPECT_EQ(vehicle->GetLastResetTime(), qv_Time_GetMechanicsMs());
    EXPECT_FALSE(Structure().ReattachParts(true, true)) << "no wheel groups on this car";
}

TEST_F(StructureOperations, AWreckPutsOnlyItsWheelGroupsBackOn) {
    Part("lid1")->detached = 1;
    EXPECT_TRUE(vehicle->Wreck());
    EXPECT_EQ(Part("lid1")->repairTime, 0) << "the car carries no wheel";
    // The lids and the body are one solid welded group: a wheel on one makes each a wheel group.
    Part("lid2")->wheelIndex = 0;
    EXPECT_TRUE(vehicle->Wreck());
    EXPECT_EQ(Part("lid1")->repairTime, qv_Time_GetMechanicsMs()) << "its repair starts now";
}

TEST_F(StructureOperations, LumpsGoBackToRestAndTheBudgetHidesTheModel) {
    QV::Lump* lid = Part("lid1")->lump;
    lid->localMatrix.m[3][1] = 7.0f;
    Part("lid2")->detached = 1;
    Part("lid2")->lump->localMatrix.m[3][1] = 9.0f;
    Structure().ResetPartLumps();
    EXPECT_EQ(lid->localMatrix.m[3][1], Part("lid1")->restLocalMatrix.m[3][1]);
    EXPECT_EQ(Part("lid2")->lump->localMatrix.m[3][1], 9.0f) << "a torn-off part keeps its place";
    EXPECT_EQ(Part("lid1")->carMatrixDirty, 1);
    Structure().UpdateMovedParts();
    EXPECT_EQ(Part("lid1")->carMatrixDirty, 0);

    Structure().ApplyCollisionBudget(0);
    EXPECT_EQ(model->flags & 0x30000001u, 0x30000000u);
    Structure().ApplyCollisionBudget(4);
    EXPECT_EQ(model->flags & 0x30000001u, 0x1u);
}

TEST_F(StructureOperations, ResetSeedsMakeEveryPartDrawAfresh) {
    CVehiclePart* lid = Part("lid1");
    Structure().ResetPartSeeds();
    EXPECT_EQ(lid->seedTime, 0);
    EXPECT_EQ(Structure().seedTime, 0);
    const std::uint32_t first = VehiclePart_Draw(lid);
    const std::uint32_t second = VehiclePart_Draw(lid);
    Structure().ResetPartSeeds();
    EXPECT_EQ(VehiclePart_Draw(lid), first) << "the same seed at the same time";
    EXPECT_EQ(VehiclePart_Draw(lid), second);
}

TEST_F(StructureOperations, SwingingLumpsAreMadeParentRelativeAndPendingWeldsSettle) {
    ASSERT_EQ(Structure().OpenFlaps(100.0f, 1, 20, nullptr, 0, 0, nullptr), 3);
    Structure().ReattachSwingingLumps();  // the lids' lumps stay under the body: nothing to undo
    EXPECT_EQ(Part("lid1")->lump->parent, Lump("body"));

    CWeld* bolt = Part("bolt")->welds[0].get();
    bolt->failurePending = true;
    bolt->pendingSeverity = 1.0f;
    Structure().SettleWelds();
    EXPECT_TRUE(bolt->broken);
    EXPECT_FALSE(bolt->failurePending);
}

// A crushable car body in the world with two solid doors hanging on hinges (each door a welded group of
// its own) and a handle on the first; the second door carries a wheel. The detach pass tears off what its
// chances pick and passes over the subtrees of torn-off parts.
class StructureDetach : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        const qvBox bodyBox{{-2, 0, -1}, {2, 1, 1}};
        const qvBox doorBox{{0, 0, 0}, {2, 1, 0.5f}};
        const qvBox handleBox{{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
        AddLump("body", nullptr, &bodyBox);
        AddLump("door", Lump("body"), &doorBox);
        AddLump("wheeldoor", Lump("body"), &doorBox);
        AddLump("handle", Lump("door"), &handleBox);
        const std::string hinged = "<WELD PARTNER='body'>CWeldParameters:Set_Weakness(1)"
                                   "<JOINT NAME='hinge'>CWeldJointParameters:Set_Hinge(true)</JOINT></WELD>";
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'>CDamageParameters:Set_Crushability(1)"
                       "<WELD PARTNER='car'/><PART name='door'>" + hinged +
                       "<PART name='handle'><WELD PARTNER='door'>CWeldParameters:Set_Weakness(1)"
                       "<JOINT NAME='hinge'>CWeldJointParameters:Set_Hinge(true)</JOINT></WELD></PART></PART>"
                       "<PART name='wheeldoor'>" + hinged + "</PART></PART></ROOT>"),
                  0);
        Structure().PostLoadSetup();
        Part("wheeldoor")->wheelIndex = 1;
        qvShape* carShape = qv_Shape_Create(QV_FORM_NULL);
        qv_Lump_CreatePhysics(model.get(), carShape, nullptr);
        carShape->Release();
        ASSERT_EQ(qv_Physics_AddToWorld(world, model.get(), nullptr, nullptr, 0), 0);
    }
    void TearDown() override {
        // The bodies go before the physics does.
        for (const char* name : {"door", "wheeldoor", "handle"}) {
            QV::Lump* lump = Part(name)->lump;
            if (!lump || !lump->physicsObject) continue;
            if (lump->physicsObject->world) qv_Physics_RemoveFromWorld(lump, ~0u);
            qv_Lump_DestroyPhysics(lump, true);
        }
        if (model->physicsObject) {
            qv_Physics_RemoveFromWorld(model.get(), ~0u);
            qv_Lump_DestroyPhysics(model.get(), true);
        }
        StructureTest::TearDown();
    }
};

TEST_F(StructureDetach, TheDetachPassTearsOffWhatItsChancesPickAndSkipsTheirSubtrees) {
    std::string jointed;
    for (const CVehiclePart* part : Structure().partLists[2].parts) jointed += part->name + " ";
    ASSERT_EQ(jointed, "door handle wheeldoor ");

    // The wheel's chance is 0: only the door goes, and its handle goes with it rather than on its own.
    EXPECT_EQ(Structure().DetachParts(100.0f, 0.0f, nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(Part("door")->detached, 1);
    EXPECT_EQ(Part("handle")->detached, 0);
    EXPECT_EQ(Part("wheeldoor")->detached, 0);
    EXPECT_TRUE(Structure().AnyPartLoose(false));

    // Beyond the outer radius nothing goes; then the wheel's own chance takes it.
    const qvV3 far{50, 0, 0};
    EXPECT_EQ(Structure().DetachParts(100.0f, 100.0f, &far, 1.0f, 5.0f, nullptr), 0);
    EXPECT_EQ(Structure().DetachParts(0.0f, 100.0f, nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(Part("wheeldoor")->detached, 1);
}

TEST_F(StructureDetach, ATornOffPartCreditsTheAttackersPlayerWithItsMass) {
    qv_vehicle_test::TestOwner player(kVehiclePlayer_LocalHuman);
    CVehicle* attacker = NewVehicle("Rammer", &player);
    game->Award_EquivalentForce_DetachPart[0] = 2.0f;
    game->Award_EquivalentForce_FlapPart[0] = 1000.0f;  // not the award of a detach
    ASSERT_TRUE(Structure().characteristics);
    Structure().characteristics->ValueFactor = 1.5f;
    ASSERT_EQ(Structure().DetachParts(100.0f, 0.0f, nullptr, 0, 0, attacker), 1);
    ASSERT_EQ(player.dealt.size(), 1u) << "the handle goes with the door and earns nothing of its own";
    EXPECT_FLOAT_EQ(player.dealt[0], Part("door")->bodyMass * 2.0f * 1.5f);
    // What the car does to itself earns nobody anything.
    ASSERT_EQ(Structure().DetachParts(0.0f, 100.0f, nullptr, 0, 0, vehicle), 1);
    EXPECT_EQ(player.dealt.size(), 1u);
}

}  // namespace
