// Wheel and tyre damage beyond the states themselves: the tyre's steps measured from its current state, the
// random thresholds every machine shares, the intact tyre leaving with the wheel and coming back, the derim
// side and the ganged tyres drawn from the vehicle's damage generator, the sounds of the changes and of a
// damaged wheel rolling, the loose wheel's body, damage copied from another vehicle, and the data that
// would divide by zero.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/VehicleDamageRandom.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartBodyShape.h"
#include "support/system/log_capture.h"
#include "vehicle_TestSupport.h"
#include "wheels_TestSupport.h"

namespace {

using qv_wheels_test::WheelRepairs;

using Sound = std::tuple<int, int>;

// The wheels of an owned vehicle in a running race, each dynamics wheel on a part of the structure, its
// requests heard.
class WheelSounds : public WheelRepairs {
protected:
    void SetUp() override {
        WheelRepairs::SetUp();
        for (int n = 0; n < 4; ++n) {
            parts.push_back(std::make_unique<CVehiclePart>("wheel" + std::to_string(n), nullptr, &Structure()));
            parts.back()->detachable = 1;
            wheels->GetWheel(n)->SetWheelPart(parts.back().get());
        }
        vehicle->structure.crashSounds.definition = &sounds;
        CrashSounds_SwitchOn();
    }
    void TearDown() override {
        CrashSounds_SwitchOffAll();
        vehicle->structure.crashSounds.definition = nullptr;
        for (int n = 0; n < 4; ++n) wheels->GetWheel(n)->part = nullptr;
        WheelRepairs::TearDown();
    }
    // The requests of the frame so far, and a fresh frame.
    std::vector<Sound> Heard() const {
        std::vector<Sound> out;
        const CrashSounds& requests = vehicle->structure.crashSounds;
        for (int i = 0; i < requests.pending; ++i) {
            const CrashSoundEvent& event = requests.events[static_cast<std::size_t>(i)];
            out.emplace_back(event.category, event.subType);
        }
        return out;
    }
    const CrashSoundEvent& Last() const {
        const CrashSounds& requests = vehicle->structure.crashSounds;
        return requests.events[static_cast<std::size_t>(requests.pending - 1)];
    }
    void Clear() { vehicle->structure.crashSounds.pending = 0; }
    // The wheel on the ground, turning so that its tyre (radius 0.3) runs at the speed (mph).
    void Roll(CComplicatedWheel* on, float mph) {
        if (!on->tyreShape) {
            on->tyreShape = new qvShape();
            on->tyreShape->bounds = {{-0.1f, -0.3f, -0.3f}, {0.1f, 0.3f, 0.3f}};
        }
        qvDynVehicleWheel& w = dynamics->GetVehicle()->wheels[on->number];
        w.spin = mph / (0.3f * 6.25e-4f * 3600.0f);
        w.contact.flags = 1;
        w.top = 0.5f;
        w.travel = 0.4f;
    }

    qv_vehicle_test::AnyCrashSound sounds;
    std::vector<std::unique_ptr<CVehiclePart>> parts;
};

TEST_F(WheelRepairs, TheTyresStepsAreMeasuredFromItsCurrentState) {
    // TyreDamageWeldThreshold 0.5 and TyreDamageWeldMax 1.0: the amounts below are those a wheel whose
    // random number is 0 would need (the wheel's own number is added on).
    wheel->parameters->TyreDamageWeldThreshold = 0.5f;
    wheel->parameters->TyreDamageWeldMax = 1.0f;
    wheel->parameters->WheelDamageWeldThreshold = 1.0f;  // the axle out of reach
    const float shift = 0.5f * wheel->RandomNumber(2);
    struct Case {
        float amount;
        std::int32_t before;
        std::int32_t after;
    };
    for (const Case& c : {Case{0.8f, kTyre_Intact, kTyre_Intact}, Case{1.2f, kTyre_Intact, kTyre_Punctured},
                          Case{1.2f, kTyre_Punctured, kTyre_Punctured}, Case{1.6f, kTyre_Punctured, kTyre_Derimmed}}) {
        wheels->Reset();
        if (c.before != kTyre_Intact) wheel->SetTyreState(c.before, 0, true, true);
        wheel->DamageWheel(c.amount + shift);
        EXPECT_EQ(wheel->tyreState, c.after) << c.amount << " from " << c.before;
    }
}

TEST_F(WheelRepairs, TheRandomThresholdsAreTheSameOnEveryMachineOfARace) {
    race.seed = 0x12345678u;
    // The same wheel number on another vehicle (another machine's copy of this car).
    CComplicatedWheel other(wheels, 0);
    for (int salt : {1, 2}) EXPECT_EQ(wheel->RandomNumber(salt), other.RandomNumber(salt)) << salt;
    const float before = wheel->RandomNumber(1);
    race.seed = 0x12345679u;
    EXPECT_NE(wheel->RandomNumber(1), before) << "a new race seed, new thresholds";
    EXPECT_EQ(wheel->RandomNumber(1), other.RandomNumber(1));
}

TEST_F(WheelRepairs, AnIntactTyreLeavesWithTheWheelAndComesBackWithIt) {
    CVehiclePart part("wheel", nullptr, &Structure());
    part.lump = AddLump("wheel part");
    part.detachable = 1;
    wheel->part = &part;
    QV::Lump* tyre = wheel->GetLumpSet(kWheelSet_Tyre).GetFirstLump();
    ASSERT_NE(tyre, nullptr);
    QV::Lump* home = tyre->parent;
    ASSERT_NE(home, nullptr);
    wheel->DetachWheel();
    EXPECT_EQ(wheel->savedTyreParent, home);
    EXPECT_EQ(tyre->parent, part.lump) << "the tyre rides on the wheel part that came off";
    EXPECT_TRUE(wheel->Straighten(true, true));
    EXPECT_EQ(tyre->parent, home) << "straightened: the tyre is back where it hung";
    EXPECT_EQ(wheel->savedTyreParent, nullptr);
    wheel->part = nullptr;
    part.lump = nullptr;
}

TEST_F(WheelSounds, StraighteningAnExtraWheelSwitchesNoDynamicsWheelOn) {
    CComplicatedWheel* extra = wheels->GetWheel(4);
    qvDynVehicle* dyn = dynamics->GetVehicle();
    qv_DynVehicle_SetTyreLost(dyn, 0, true);
    extra->axleState = kAxle_Bent;
    extra->bend = 3.0f;
    EXPECT_TRUE(extra->Straighten(true, false));
    EXPECT_EQ(extra->axleState, kAxle_Intact);
    EXPECT_TRUE(qv_DynVehicle_IsTyreLost(dyn, 0)) << "wheel 0 stays switched off";
}

TEST_F(WheelSounds, TheDerimSideAndTheGangedTyresComeFromTheVehiclesGenerator) {
    race.seed = 77u;
    VehicleDamageRandom expected = vehicle->damageRandom;
    wheel->Derim(0, true);
    EXPECT_EQ(wheel->derimSide, expected.DrawBit30(race.seed) ? 2 : 1);
    EXPECT_EQ(vehicle->damageRandom.GetState(), expected.GetState());
    // The generator starts again from a new race seed.
    race.seed = 78u;
    VehicleDamageRandom restarted;
    vehicle->damageRandom.Step(race.seed);
    EXPECT_EQ(vehicle->damageRandom.GetState(), restarted.Step(78u));
}

class GangedSounds : public WheelSounds {
protected:
    void SetUp() override {
        wheelCount = 5;  // wheel 4 follows wheel 0
        WheelSounds::SetUp();
    }
};

TEST_F(GangedSounds, ALeadersTyreDamagePassesToItsFollower) {
    CComplicatedWheel* follower = wheels->GetWheel(4);
    ASSERT_EQ(follower->gangedLeader, wheel);
    race.seed = 5u;
    VehicleDamageRandom expected = vehicle->damageRandom;
    wheel->Puncture(true);
    // The follower is punctured when bit 30 of the draw is clear, else derimmed with a further draw.
    const bool derim = expected.DrawBit30(race.seed);
    if (derim) {
        EXPECT_EQ(follower->tyreState, kTyre_Derimmed);
        EXPECT_EQ(follower->derimSide, expected.DrawBit30(race.seed) ? 2 : 1);
    } else {
        EXPECT_EQ(follower->tyreState, kTyre_Punctured);
    }
    // Repairing the follower repairs its leader (the repair's flag goes up the gang).
    follower->RepairTyre();
    EXPECT_EQ(wheel->tyreState, kTyre_Intact);
    // A leader that loses its tyre takes the follower's too.
    wheel->SetTyreState(kTyre_Off, 0, true, true);
    EXPECT_EQ(follower->tyreState, kTyre_Off);
}

TEST_F(WheelSounds, EveryChangePostsItsSound) {
    const std::vector<Sound> none;
    wheel->Puncture(false);
    EXPECT_EQ(Heard(), std::vector<Sound>{Sound(7, 3)});
    Clear();
    wheel->Derim(1, false);
    EXPECT_EQ(Heard(), std::vector<Sound>{Sound(7, 1)});
    Clear();
    wheel->RemoveTyre(false, false);
    EXPECT_EQ(Heard(), std::vector<Sound>{Sound(7, 0)});
    Clear();
    wheel->RemoveTyre(false, false);
    EXPECT_EQ(Heard(), none) << "into the state it has: nothing";
    wheel->Bend(4.0f);
    wheel->Bend(3.0f);
    EXPECT_EQ(Heard(), std::vector<Sound>{Sound(8, 1)}) << "only a larger bend sounds";
    Clear();
    // The garage repair: the lost tyre (kind 0), then the axle straightened, its sound once.
    wheel->RepairWheel(&owner, false);
    EXPECT_EQ(Heard(), (std::vector<Sound>{Sound(16, 0), Sound(17, 1)}));
    Clear();
    wheel->Puncture(false);
    Clear();
    wheel->RepairWheel(&owner, false);
    EXPECT_EQ(Heard(), std::vector<Sound>{Sound(16, 2)});
    Clear();
    wheel->DetachWheel();
    EXPECT_EQ(Heard(), std::vector<Sound>{Sound(8, 0)});
    Clear();
    wheel->Straighten(true, true);
    EXPECT_EQ(Heard(), std::vector<Sound>{Sound(17, 0)});
}

TEST(WheelSoundCurve, VolumeAndPitchFromTheSpeed) {
    WheelSoundCurve c;
    c.volMinSpeed = 10.0f;
    c.volEvenOutSpeed = 40.0f;
    c.volMaxSpeed = 80.0f;
    c.volMin = -20.0f;
    c.volEvenOut = -6.0f;
    c.volMax = 0.0f;
    c.pitchMinSpeed = 0.0f;
    c.pitchMaxSpeed = 100.0f;
    c.pitchMin = 0.0f;
    c.pitchMax = 20.0f;
    float gain = 0.0f;
    float pitch = 0.0f;
    ASSERT_TRUE(WheelSound_Shape(c, 30.0f, &gain, &pitch));
    EXPECT_NEAR(gain, std::pow(10.0f, -10.666667f * 0.05f), 1e-5f);
    EXPECT_NEAR(gain, 0.2929f, 1e-4f);
    ASSERT_TRUE(WheelSound_Shape(c, 100.0f, &gain, &pitch));
    EXPECT_EQ(gain, 1.0f) << "0 dB and above is full volume";
    EXPECT_NEAR(pitch, 2.0f, 1e-5f) << "20 semitones are held at 12";
    EXPECT_FALSE(WheelSound_Shape(c, 10.0f, &gain, &pitch)) << "no faster than the lowest speed: silent";
    // Equal speeds take the upper value rather than dividing by zero.
    WheelSoundCurve flat = c;
    flat.volMaxSpeed = flat.volEvenOutSpeed;
    flat.pitchMaxSpeed = flat.pitchMinSpeed;
    flat.pitchMax = -30.0f;
    ASSERT_TRUE(WheelSound_Shape(flat, 50.0f, &gain, &pitch));
    EXPECT_EQ(gain, 1.0f);
    EXPECT_NEAR(pitch, std::pow(2.0f, -0.5f), 1e-6f) << "the upper pitch, held at -6";
    flat.volEvenOutSpeed = flat.volMinSpeed;
    EXPECT_FALSE(WheelSound_Shape(flat, flat.volMinSpeed, &gain, &pitch));
}

TEST_F(WheelSounds, TheDefaultCurvesOfTheGame) {
    float gain = 0.0f;
    float pitch = 0.0f;
    // The punctured loop plays at -3 dB at 40 mph, its pitch from -6 semitones at 0 to +6 at 120.
    ASSERT_TRUE(WheelSound_Shape(WheelSound_Curve(game.get(), kWheelSound_PuncturedLoop), 40.0f, &gain, &pitch));
    EXPECT_NEAR(gain, 0.7079f, 1e-4f);
    EXPECT_NEAR(pitch, std::pow(2.0f, -2.0f / 12.0f), 1e-5f);
    EXPECT_FALSE(WheelSound_Shape(WheelSound_Curve(game.get(), kWheelSound_PuncturedLoop), 10.0f, &gain, &pitch));
    EXPECT_EQ(WheelSound_Curve(game.get(), kWheelSound_DerimmedThump).rate, 1.0f);
    EXPECT_EQ(WheelSound_Curve(game.get(), kWheelSound_TyreOffLoop).rate, 0.0f) << "loops have no rate";
}

TEST_F(WheelSounds, ADamagedWheelRollingOnTheGroundLoopsAndThumps) {
    game->CrashSounds_WheelDamage_PuncturedOngoing_Vol_MinSpeed = 10.0f;
    game->CrashSounds_WheelDamage_PuncturedOngoing_Vol_EvenOutSpeed = 40.0f;
    game->CrashSounds_WheelDamage_PuncturedOngoing_Vol_MaxSpeed = 80.0f;
    game->CrashSounds_WheelDamage_PuncturedOngoing_Vol_Min = -20.0f;
    game->CrashSounds_WheelDamage_PuncturedOngoing_Vol_EvenOut = -6.0f;
    game->CrashSounds_WheelDamage_PuncturedOngoing_Vol_Max = 0.0f;
    wheel->Puncture(false);
    Clear();
    Roll(wheel, 30.0f);
    wheel->revolutions = 0.0f;
    wheel->WheelStep(0.0f);
    ASSERT_FALSE(Heard().empty());
    EXPECT_EQ(Heard().front(), Sound(7, 4));
    EXPECT_NEAR(vehicle->structure.crashSounds.events[0].volume, 0.2929f, 1e-3f);
    // Thumps once a revolution (the rate 1), counted from the first step's revolutions.
    EXPECT_EQ(wheel->thumpStarted, 1);
    const float start = wheel->lastThump;
    int thumps = 0;
    for (int step = 0; step < 200; ++step) {
        Clear();
        wheel->WheelStep(0.0f);
        for (const Sound& s : Heard()) thumps += s == Sound(7, 5) ? 1 : 0;
    }
    ASSERT_GT(wheel->revolutions - start, 2.0f);
    EXPECT_EQ(thumps, static_cast<int>(std::floor(wheel->revolutions - start)));
    EXPECT_EQ(wheel->lastThump, start + static_cast<float>(thumps));
    // A thump rate of 0 plays no thump.
    game->CrashSounds_WheelDamage_PuncturedOneshot_Rate = 0.0f;
    for (int step = 0; step < 50; ++step) {
        Clear();
        wheel->WheelStep(0.0f);
        for (const Sound& s : Heard()) EXPECT_NE(s, Sound(7, 5));
    }
    // In the air: nothing.
    dynamics->GetVehicle()->wheels[0].contact.flags = 0;
    Clear();
    wheel->WheelStep(0.0f);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(WheelSounds, ABentAxleBobsTheWheelThroughTheRideOffset) {
    wheel->parameters->BentAxle_XOffset = 0.05f;
    wheel->SetAxleState(10.0f, kAxle_Bent, true);
    Clear();
    qvDynVehicle* dyn = dynamics->GetVehicle();
    wheel->WheelStep(0.0f);
    EXPECT_EQ(dyn->wheels[0].rayOffset, wheel->AxleBob(0.0f) + wheel->tyreDrop);
    EXPECT_LT(wheel->axleBob, 0.0f) << "a bent axle lifts the wheel";
    // The bent-axle loop is scaled by the share of the largest bend.
    Roll(wheel, 60.0f);
    wheel->WheelStep(0.0f);
    ASSERT_FALSE(Heard().empty());
    EXPECT_EQ(std::get<0>(Heard().back()), 8);
    EXPECT_EQ(std::get<1>(Heard().back()), 2);
    float gain = 0.0f, pitch = 0.0f;
    ASSERT_TRUE(WheelSound_Shape(WheelSound_Curve(game.get(), kWheelSound_BentAxleLoop), 60.0f, &gain, &pitch));
    EXPECT_NEAR(Last().volume, gain * 10.0f / wheel->parameters->BentAxle_MaxAngle, 1e-5f);
}

TEST_F(WheelSounds, DataThatWouldDivideByZero) {
    // A largest bend of 0: bends of no size, full health, a free straightening.
    wheel->parameters->BentAxle_MaxAngle = 0.0f;
    wheel->parameters->Health_BentAxleFactor = 0.5f;
    wheel->AddAxleDamage(1.5f);
    EXPECT_EQ(wheel->bend, 0.0f);
    wheel->SetAxleState(0.0f, kAxle_Bent, true);
    EXPECT_EQ(wheel->Health(), 1.0f);
    // Thresholds that leave no range: that damage path does nothing, and says so once.
    wheels->Reset();
    qv_test::LogCapture capture;
    wheel->parameters->WheelDamageWeldThreshold = 1.0f;
    wheel->parameters->TyreDamageWeldThreshold = 0.5f;
    wheel->parameters->TyreDamageWeldMax = 0.5f;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(wheel->DamageWheel(50.0f));
    EXPECT_EQ(wheel->axleState, kAxle_Intact);
    EXPECT_EQ(wheel->tyreState, kTyre_Intact);
    EXPECT_EQ(qv_test::LogCapture::Count("Owned: Wheel #0: WheelDamageWeldThreshold"), 1) << qv_test::LogCapture::Lines();
    EXPECT_EQ(qv_test::LogCapture::Count("Owned: Wheel #0: TyreDamageWeldMax equals TyreDamageWeldThreshold"), 1);
}

TEST_F(WheelSounds, AWheelPartsBodyCarriesTheWheelsRimAndTyre) {
    // Each shape holds its box; the creator's references on the boxes are given up.
    for (auto [slot, half] : {std::pair{&wheel->combinedShape, 0.3f}, std::pair{&wheel->rimShape, 0.2f}}) {
        qvForm* box = qv_Form_CreateBoxFromBounds({{-half, -half, -0.1f}, {half, half, 0.1f}});
        *slot = qv_Shape_CreateFromForm(box);
        box->Release();
    }
    wheel->parameters->Physics_RimMass = 15.0f;
    wheel->parameters->Physics_TyreMass = 5.0f;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/></PART></ROOT>"), 0);
    CVehiclePart* hub = Part("body");
    hub->wheelIndex = 0;
    const float own = hub->bodyMass;
    float mass = 0.0f;
    qvShape* built = Part_BuildBodyShape(hub, &mass, nullptr, nullptr);
    ASSERT_NE(built, nullptr) << "the wheel's forms give the body a shape";
    EXPECT_FLOAT_EQ(mass, own + 20.0f) << "the rim and the tyre";
    built->Release();
    wheel->Derim(1, true);
    built = Part_BuildBodyShape(hub, &mass, nullptr, nullptr);
    ASSERT_NE(built, nullptr);
    EXPECT_FLOAT_EQ(mass, own + 15.0f) << "a derimmed wheel's body is its rim alone";
    built->Release();
}

TEST_F(WheelSounds, ALooseWheelsBodyAndDamageCopiedFromAnotherVehicle) {
    qvShape* shape = nullptr;
    qvV3 centre{1.0f, 1.0f, 1.0f};
    float mass = 5.0f;
    EXPECT_FALSE(wheel->GetLooseWheelPhysics(&shape, &centre, &mass)) << "no combined shape";
    EXPECT_EQ(shape, nullptr);
    EXPECT_EQ(mass, 0.0f);
    // With shapes: the rim and the tyre, or the rim alone once the tyre is off it.
    wheel->combinedShape = new qvShape();
    wheel->rimShape = new qvShape();
    wheel->parameters->Physics_RimMass = 15.0f;
    wheel->parameters->Physics_TyreMass = 5.0f;
    wheel->parameters->Physics_COM = {0.0f, 0.1f, 0.0f};
    ASSERT_TRUE(wheel->GetLooseWheelPhysics(&shape, &centre, &mass));
    EXPECT_NE(shape, wheel->combinedShape) << "a copy";
    EXPECT_EQ(mass, 20.0f);
    EXPECT_EQ(centre.y, 0.1f);
    shape->Release();
    wheel->Derim(1, true);
    ASSERT_TRUE(wheel->GetLooseWheelPhysics(&shape, &centre, &mass));
    EXPECT_EQ(mass, 15.0f);
    shape->Release();

    // The other vehicle's wheel 0 is derimmed on a bent axle; the part in state 3 passes it on.
    wheels->Reset();
    CComplicatedWheels other;
    CComplicatedWheel* source = other.GetWheel(0);
    source->tyreState = kTyre_Derimmed;
    source->derimSide = 2;
    source->axleState = kAxle_Bent;
    source->bend = 4.0f;
    CVehiclePart sourcePart("other wheel", nullptr, &Structure());
    source->part = &sourcePart;
    wheels->CopyDamageFrom(&other, true);
    EXPECT_EQ(wheel->tyreState, kTyre_Intact) << "the deciding part is not in state 3";
    sourcePart.split.state = 3;
    Clear();
    wheels->CopyDamageFrom(&other, true);
    EXPECT_EQ(wheel->tyreState, kTyre_Derimmed);
    EXPECT_EQ(wheel->derimSide, 2);
    EXPECT_EQ(wheel->axleState, kAxle_Bent);
    EXPECT_EQ(wheel->bend, 4.0f);
    EXPECT_EQ(owner.charges, std::vector<int>{}) << "copied free of charge";
    source->part = nullptr;
}

}  // namespace
