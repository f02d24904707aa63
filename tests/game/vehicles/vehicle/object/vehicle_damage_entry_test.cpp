// The vehicle's damage entry: intake and output factors, suppression, the direction of basic damage, the
// wheel-damage requests and the register of wrecks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/tuning/VehicleParameterNames.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestOwner;
using qv_vehicle_test::TestRace;

class VehicleDamageEntryTest : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        Vehicles_SetRace(&race);
    }
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        StructureTest::TearDown();
    }
    // The vehicle's damage values and the four attack factors (all 1 unless given).
    void SetDamageValues(CVehicle* v, float armour, float defence, float offence, float mass) {
        v->structure.characteristics = std::make_unique<CVehicleCharacteristics>();
        v->structure.characteristics->DefenceAgainstCars = armour;
        v->structure.characteristics->DefenceGeneral = defence;
        v->structure.characteristics->Offence = offence;
        v->structure.vehicleMass = mass;
        for (int index : {kVehicleParam_SpecialDefenceFactor, kVehicleParam_SpecialOffenceFactor,
                          kVehicleParam_ArmourFactor, kVehicleParam_OffensiveFactor}) {
            v->OverrideParameter(1.0f, index, nullptr);
        }
    }
    CVehicle* VehicleAt(const char* name, IVehicleOwner* owner, float x) {
        CVehicle* v = NewVehicle(name, owner);
        v->GetRig().SetUp(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}), nullptr);
        v->PlaceAt(x, 0.0f, 0.0f, 0.0f);
        return v;
    }
    static void HitBy(CVehicle* target, CVehicle* attacker) {
        CImpactDetails* record = target->GetImpactDetails();
        record->attackerVehicle = attacker;
        record->time = qv_Time_GetMechanicsMs();
        record->window = 5000;
        record->blame = ImpactDetails_EncodeBlame(0.0f);
    }
    TestRace race;
};

TEST_F(VehicleDamageEntryTest, IntakeAndOutputFactors) {
    SetDamageValues(vehicle, 2.0f, 1.0f, 3.0f, 1300.0f);
    // Armour form: 1 / armour / special defence / armour factor.
    EXPECT_FLOAT_EQ(vehicle->GetDamageIntakeFactor(true), 0.5f);
    // Defence form with a 1300 kg car: d = the defence value.
    EXPECT_FLOAT_EQ(vehicle->GetDamageIntakeFactor(false), 1.0f);
    vehicle->structure.vehicleMass = 2600.0f;
    EXPECT_FLOAT_EQ(vehicle->GetDamageIntakeFactor(false), 0.5f);
    vehicle->structure.vehicleMass = 1300.0f;
    // Output: offence / (mass / 1300) x special offence x offence factor.
    EXPECT_FLOAT_EQ(vehicle->GetDamageOutputFactor(), 3.0f);
    vehicle->OverrideParameter(2.0f, kVehicleParam_SpecialOffenceFactor, nullptr);
    vehicle->OverrideParameter(0.5f, kVehicleParam_OffensiveFactor, nullptr);
    EXPECT_FLOAT_EQ(vehicle->GetDamageOutputFactor(), 3.0f);

    // A towed vehicle's special defence divides the tower's intake.
    CVehicle* trailer = NewVehicle("trailer");
    SetDamageValues(trailer, 1.0f, 1.0f, 1.0f, 1300.0f);
    trailer->OverrideParameter(2.0f, kVehicleParam_SpecialDefenceFactor, nullptr);
    ASSERT_TRUE(vehicle->LinkTowedVehicle(trailer));
    EXPECT_FLOAT_EQ(vehicle->GetDamageIntakeFactor(true), 0.25f);

    // The first half of a split pair answers with its partner's factors. A pair names each other (a
    // vehicle going away clears its partner's link).
    CVehicle* half = NewVehicle("half");
    half->partner = trailer;
    trailer->partner = half;
    half->firstOfPair = true;
    EXPECT_FLOAT_EQ(half->GetDamageIntakeFactor(true), trailer->GetDamageIntakeFactor(true));
}

TEST_F(VehicleDamageEntryTest, ADivisorOfZeroFromDataGivesTheNeutralFactorLoggedOnce) {
    qv_test::LogCapture log;
    SetDamageValues(vehicle, 0.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(vehicle->GetDamageIntakeFactor(true), 1.0f);
    EXPECT_EQ(vehicle->GetDamageIntakeFactor(false), 1.0f);
    EXPECT_EQ(vehicle->GetDamageOutputFactor(), 1.0f);
    EXPECT_EQ(log.Count("divisor is not positive"), 1);
}

// A car's set-up script sets its mass before the first structure update makes the one-time physical
// set-up, and the computer drivers ask the cars' damage factors from the race's first step: the factors
// divide by the mass the script set, never by nothing.
TEST_F(VehicleDamageEntryTest, TheMassASetUpScriptGivesIsTheFactorsMassBeforeTheStructureIsSetUp) {
    qv_test::LogCapture log;
    CVehicle* car = LoadSampleCar();
    ASSERT_NE(car->GetBody(), nullptr);
    ASSERT_EQ(car->structure.vehicleMass, 0.0f) << "not set up yet";
    car->structure.SetMass(1300.0f);
    EXPECT_EQ(car->structure.vehicleMass, 1300.0f);
    const float reference = car->GetDamageOutputFactor();
    EXPECT_GT(reference, 0.0f);
    car->structure.SetMass(2600.0f);
    EXPECT_FLOAT_EQ(car->GetDamageOutputFactor(), reference / 2.0f) << "twice the mass, half the factor";
    EXPECT_EQ(log.Count("divisor is not positive"), 0);
}

TEST_F(VehicleDamageEntryTest, ComputerDriversFarFromTheFirstPlayerIgnoreEachOther) {
    TestOwner human(kVehiclePlayer_LocalHuman, 0);
    TestOwner ai(kVehiclePlayer_Computer, 1);
    TestOwner other_ai(kVehiclePlayer_Computer, 2);
    CVehicle* player = VehicleAt("player", &human, 0.0f);
    CVehicle* target = VehicleAt("target", &ai, 50.0f);
    CVehicle* ai_attacker = VehicleAt("ai", &other_ai, 52.0f);
    race.raceVehicles = {player, target, ai_attacker};
    struct Case {
        float distance;
        bool byHuman;
        bool flag1;
        bool suppressed;
    };
    const Case cases[] = {
        {20.0f, false, false, true},   // AI on AI, 50 m away, beyond 20
        {20.0f, true, false, false},   // hit by the human player
        {0.0f, false, false, true},    // the default 0: every AI-on-AI hit away from the player
        {80.0f, false, false, false},  // within the distance
        {80.0f, true, true, true},     // bit 1 always suppresses
    };
    for (const Case& c : cases) {
        game->Collision_DistanceForAIInvulnerability = c.distance;
        HitBy(target, c.byHuman ? player : ai_attacker);
        target->SetFlag(kVehicleFlag_Invulnerable, c.flag1);
        EXPECT_EQ(target->IsDamageSuppressed(), c.suppressed) << c.distance << " " << c.byHuman << " " << c.flag1;
    }
    // The human player's own vehicle is never spared this way.
    game->Collision_DistanceForAIInvulnerability = 0.0f;
    EXPECT_FALSE(player->IsDamageSuppressed());
}

TEST_F(VehicleDamageEntryTest, AHitWithoutDirectionIsAimedAtRandomButRepeatably) {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    std::vector<qvV3> first;
    for (int run = 0; run < 2; ++run) {
        vehicle->structure.seed = 12345u;
        vehicle->structure.seedTime = now;
        for (int i = 0; i < 20; ++i) {
            const qvV3 d = vehicle->BasicDamageDirection({0, 0, 0});
            EXPECT_NEAR(qv_V3_Length(d), 1.0f, 1e-5f);
            if (run == 0) {
                first.push_back(d);
            } else {
                EXPECT_TRUE(qv_V3_EqualFloat(d, first[static_cast<std::size_t>(i)]));
            }
        }
    }
    const qvV3 given = {0, 0, 3};
    EXPECT_TRUE(qv_V3_EqualFloat(vehicle->BasicDamageDirection(given), given));
    // A car without parts cannot split and keeps the box it had.
    const qvBox pending = vehicle->structure.adjuster.pendingBox;
    vehicle->ApplyBasicDamage({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(vehicle->split, 0);
    EXPECT_EQ(vehicle->structure.adjuster.pendingBox.min.x, pending.min.x);
    EXPECT_EQ(vehicle->structure.adjuster.pendingBox.max.x, pending.max.x);
}

TEST_F(VehicleDamageEntryTest, TheWreckRegisterKeepsTheAttackerOfTheHigherPlayerNumber) {
    TestOwner victim_owner(kVehiclePlayer_Computer, 1);
    TestOwner owner2(kVehiclePlayer_Computer, 2);
    TestOwner owner5(kVehiclePlayer_Computer, 5);
    CVehicle* victim = NewVehicle("victim", &victim_owner);
    CVehicle* two = NewVehicle("two", &owner2);
    CVehicle* five = NewVehicle("five", &owner5);
    for (const auto& order : {std::vector<CVehicle*>{two, five}, std::vector<CVehicle*>{five, two}}) {
        for (CVehicle* attacker : order) victim->RecordWreck(attacker);
        VehicleSharedState& shared = Vehicles_GetShared();
        {
            qvLockGuard<qvMutex> hold(shared.wreckRegisterLock);
            ASSERT_EQ(shared.wrecks.size(), 1u);
            EXPECT_EQ(shared.wrecks.at(1).vehicle, victim);
            EXPECT_EQ(shared.wrecks.at(1).attacker, five);
        }
        CVehicle::ProcessWrecks();
        qvLockGuard<qvMutex> hold(shared.wreckRegisterLock);
        EXPECT_TRUE(shared.wrecks.empty());
    }
    // A vehicle that goes leaves the register: as the wreck it is removed, as the attacker cleared.
    victim->RecordWreck(five);
    two->RecordWreck(nullptr);
    vehicles.erase(vehicles.begin() + 3);  // five
    {
        VehicleSharedState& shared = Vehicles_GetShared();
        qvLockGuard<qvMutex> hold(shared.wreckRegisterLock);
        EXPECT_EQ(shared.wrecks.at(1).attacker, nullptr);
    }
    vehicles.erase(vehicles.begin() + 1);  // victim
    VehicleSharedState& shared = Vehicles_GetShared();
    qvLockGuard<qvMutex> hold(shared.wreckRegisterLock);
    EXPECT_EQ(shared.wrecks.count(1), 0u);
    EXPECT_EQ(shared.wrecks.count(2), 1u);
}

TEST_F(VehicleDamageEntryTest, WheelDamageRequestsGoDownTheChainAndBadWheelsDoNothing) {
    CVehicle* trailer = NewVehicle("trailer");
    ASSERT_TRUE(vehicle->LinkTowedVehicle(trailer));
    VehicleWheelDamageRequest request;
    request.wheel = 4;
    request.tyreLow = 1.0f;
    request.tyreHigh = 2.0f;
    vehicle->QueueWheelDamage(request);
    EXPECT_EQ(vehicle->GetWheelDamageRequests().size(), 1u);
    EXPECT_EQ(trailer->GetWheelDamageRequests().size(), 1u);
    // Wheel 4 and up, or a vehicle without complicated wheels: nothing happens and nothing is drawn.
    const std::uint32_t seed = vehicle->structure.seed;
    vehicle->ProcessWheelDamageRequests();
    request.wheel = 0;
    vehicle->ApplyWheelDamage(request);
    request.wheel = -1;
    vehicle->ApplyWheelDamage(request);
    EXPECT_TRUE(vehicle->GetWheelDamageRequests().empty());
    EXPECT_EQ(vehicle->structure.seed, seed);
    EXPECT_EQ(vehicle->CountWorkingWheels(), 4);  // no dynamics vehicle has switched a wheel off
}

// Four complicated wheels on the vehicle's rig (over its dynamics wheels); the test deletes the attachments.
CComplicatedWheels* FitWheels(CVehicle* vehicle, QV::Lump* body) {
    QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
    vehicle->GetRig().SetUp(body, nullptr);
    vehicle->GetRig().SetDelegate(vehicle);
    qvDynRigAttachmentArgs dyn_args{"wheel_names a b c d", nullptr};
    auto* dynamics = dynamic_cast<qvDynWheelsAttachment*>(vehicle->GetRig().CreateAttachment("DynamicsWheels", &dyn_args));
    vehicle->AdoptAttachment(dynamics);
    qvDynRigAttachmentArgs args{"wheel_folder_name std", nullptr};
    auto* wheels = dynamic_cast<CComplicatedWheels*>(vehicle->GetRig().CreateAttachment(CComplicatedWheels::kClassName, &args));
    if (!wheels) return nullptr;
    for (int n = 0; n < 4; ++n) wheels->GetWheel(n);
    wheels->SetUp(0.0f, 0.3f, dynamics, 0.25f, 4.0f, 2.0f);
    return wheels;
}

TEST_F(VehicleDamageEntryTest, WheelDamageFallsOffWithDistanceFromTheWheel) {
    CComplicatedWheels* wheels = FitWheels(vehicle, AddLump("body"));
    ASSERT_NE(wheels, nullptr);
    ASSERT_EQ(vehicle->GetComplicatedWheels(), wheels);

    // Wheels without parts sit at the origin; a tyre amount of 2 scaled by the falloff.
    struct Case {
        qvV3 position;
        float inner;
        float outer;
        int tyreState;
    };
    const Case cases[] = {
        {{3, 0, 0}, 1.0f, 2.0f, kTyre_Intact},     // beyond the outer radius: nothing
        {{2, 0, 0}, 1.0f, 3.0f, kTyre_Punctured},  // half strength: one step
        {{0.5f, 0, 0}, 1.0f, 3.0f, kTyre_Derimmed},  // inside the inner radius: full strength
        {{1, 0, 0}, 2.0f, 2.0f, kTyre_Derimmed},   // equal radii: full strength inside, no division by zero
    };
    for (const Case& c : cases) {
        wheels->GetWheel(0)->RepairTyre();
        VehicleWheelDamageRequest request;
        request.wheel = 0;
        request.tyreLow = 2.0f;
        request.tyreHigh = 2.0f;
        request.hasPosition = true;
        request.position = c.position;
        request.innerRadius = c.inner;
        request.outerRadius = c.outer;
        vehicle->ApplyWheelDamage(request);
        EXPECT_EQ(wheels->GetWheel(0)->tyreState, c.tyreState) << c.position.x << " " << c.inner << " " << c.outer;
    }
    EXPECT_EQ(vehicle->CountWorkingWheels(), 4);
    wheels->GetWheel(2)->axleState = kAxle_WheelOff;
    EXPECT_EQ(vehicle->CountWorkingWheels(), 3);
    vehicle->GetRig().DeleteAttachments();
}

// The attacker's player earns the tyre and rim damage done at the award of each at the race's difficulty;
// damage a vehicle does to its own wheels earns nothing.
TEST_F(VehicleDamageEntryTest, WheelDamageCreditsTheAttackersPlayer) {
    CComplicatedWheels* wheels = FitWheels(vehicle, AddLump("body"));
    ASSERT_NE(wheels, nullptr);
    TestOwner player(kVehiclePlayer_LocalHuman);
    CVehicle* attacker = NewVehicle("Rammer", &player);
    race.difficulty = 1;
    game->Award_EquivalentForce_TyreDamage[1] = 10.0f;
    game->Award_EquivalentForce_WheelDamage[1] = 100.0f;
    game->Award_EquivalentForce_TyreDamage[0] = 1000.0f;  // another difficulty's

    VehicleWheelDamageRequest request;
    request.wheel = 0;
    request.tyreLow = request.tyreHigh = 0.5f;
    request.rimLow = request.rimHigh = 0.25f;
    request.attacker = vehicle;
    vehicle->ApplyWheelDamage(request);
    EXPECT_TRUE(player.dealt.empty());

    wheels->GetWheel(0)->RepairTyre();
    request.attacker = attacker;
    vehicle->ApplyWheelDamage(request);
    ASSERT_EQ(player.dealt.size(), 2u);
    EXPECT_FLOAT_EQ(player.dealt[0], 0.5f * 10.0f) << "the tyre";
    EXPECT_FLOAT_EQ(player.dealt[1], 0.25f * 100.0f) << "the rim";
    vehicle->GetRig().DeleteAttachments();
}

}  // namespace
