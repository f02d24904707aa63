// The complicated wheels: created by class name on the vehicle's rig, their folder names and the set-up's
// folder choice, the wheel records the structure's roles make (within the cap), the wheel sources of
// ganged wheels, the steering lock, the tyre-lost flags, the effective wheel count and the grip written
// to the dynamics vehicle.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "wheels_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_wheels_test::ComplicatedWheels;
using qv_wheels_test::GangedWheels;
using qv_wheels_test::PayingOwner;
using qv_wheels_test::WheelDamage;
using qv_wheels_test::WheelRepairs;


// A rig attachment is reached in two ways here: through the vehicle, which learns of the wheels
// when the rig creates them, and through the class factory by the second class name. Both must
// lead to the same class.
TEST_F(ComplicatedWheels, AreRegisteredUnderBothNamesAndKnownToTheVehicle) {
    CComplicatedWheels* wheels = Create("wheel_folder_name std");
    ASSERT_NE(wheels, nullptr);
    EXPECT_EQ(vehicle->GetComplicatedWheels(), wheels);
    qvIClassFactoryBase* other = nullptr;
    // The factory is given no arguments here, and the object it returns belongs to the caller. It
    // was not created through the rig, so DeleteAttachments would not free it, and the test
    // deletes it itself.
    ASSERT_TRUE(QV::ClassFactory::Create(CComplicatedWheels::kAlternativeClassName, nullptr, other));
    EXPECT_NE(dynamic_cast<CComplicatedWheels*>(other), nullptr);
    delete other;
    // The wheels pointer dangles from here on, so the test asks the vehicle again instead of using
    // it.
    vehicle->GetRig().DeleteAttachments();
    EXPECT_EQ(vehicle->GetComplicatedWheels(), nullptr) << "the vehicle forgets wheels that went";
}

// The names are kept in a list by wheel number. Slots 0 to 3 are there even when no name was
// taken, and the list grows when a name for an extra wheel is given.
TEST_F(ComplicatedWheels, FolderNamesFromTheDefinitionText) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // The rl_ name lands in slot 2 and the fl_ name in slot 0, while the general name fills the
    // four main slots and leaves the extra ones alone. D6 writes slot 6, so the list grows to
    // seven entries with slots 4 and 5 empty. The dummy name takes slot 4.
    const Case cases[] = {
        {"wheel_folder_name std", {"std", "std", "std", "std"}},
        {"wheel_folder_name std\nrl_wheel_folder_name big", {"std", "std", "big", "std"}},
        {"wheel_folder_name a b", {"", "", "", ""}},  // two values: not taken
        {"fl_wheel_folder_name f\ndummy_wheels_folder_name dummy", {"f", "", "", "", "dummy"}},
        {"wheel_folder_name w\nD6_wheel_folder_name six", {"w", "w", "w", "w", "", "", "six"}},
    };
    for (const Case& c : cases) {
        CComplicatedWheels* wheels = Create(c.text);
        EXPECT_EQ(wheels->GetFolderNames(), c.names) << c.text;
        // Each case needs wheels of its own, since names left from the case before would show up
        // in the list.
        vehicle->GetRig().DeleteAttachments();
    }
}

// Wheels past the first four look for an extra name first and otherwise borrow the folder of
// another wheel, with a line in the log. The cases fix both the folder chosen and how often the
// log speaks.
TEST_F(ComplicatedWheels, TheSetUpPicksAFolderForEveryWheel) {
    struct Case {
        const char* text;
        int wheels;
        std::vector<std::string> folders;
        // Text to look for in the log, which may be just a piece of the line. The count that
        // follows is the number of times it must turn up, and 0 means that it must not appear.
        const char* message;
        int messages;
    };
    // With the single dummy name, wheels 4 and 5 share it and nothing is logged. With D4 to D6,
    // wheels 4 to 6 have names of their own and wheel 7 is one too many, so it takes wheel 5's
    // folder d5. The two cases without text are the same set-up counted twice: once for wheel 1's
    // own line, once for the lines of both wheels.
    const Case cases[] = {
        {"wheel_folder_name std\nrl_wheel_folder_name big", 6, {"std", "std", "big", "std", "std", "std"},
         "Racer: Wheel number 4 is having to use the model for wheel 0 as nothing was specified for extra wheels", 1},
        {"wheel_folder_name std", 6, {"std", "std", "std", "std", "std", "std"}, "nothing was specified for extra wheels",
         2},
        {"wheel_folder_name std\ndummy_wheels_folder_name dummy", 6, {"std", "std", "std", "std", "dummy", "dummy"},
         "Wheel number", 0},
        {"wheel_folder_name std\nD4_wheel_folder_name d4\nD5_wheel_folder_name d5\nD6_wheel_folder_name d6", 8,
         {"std", "std", "std", "std", "d4", "d5", "d6", "d5"},
         "Racer: Wheel number 7 is having to use the model for wheel 5 as not enough extra wheel names were specified",
         1},
        // No names at all: every wheel is reported and gets no folder rather than a name past the list.
        {nullptr, 2, {"", ""}, "Racer: Wheel number 1 is having to use the model for wheel 5 as not enough extra wheel",
         1},
        {nullptr, 2, {"", ""}, "not enough extra wheel names were specified", 2},
    };
    for (const Case& c : cases) {
        // A new capture for each case starts the count afresh. The second and third cases would
        // otherwise also count lines logged by the cases before them.
        qv_test::LogCapture capture;
        CComplicatedWheels* wheels = Create(c.text);
        SetUpWith(wheels, c.wheels);
        const std::string text = c.text ? c.text : "(no text)";
        EXPECT_EQ(Folders(wheels), c.folders) << text;
        EXPECT_EQ(qv_test::LogCapture::Count(c.message), c.messages) << text << "\n" << qv_test::LogCapture::Lines();
        vehicle->GetRig().DeleteAttachments();
    }
}

// GetWheel makes the records up to the number asked for, whereas FindWheel just looks one up. A
// number outside 0 to 11 must give null from GetWheel and leave the count as it was, since role
// numbers come from script data.
TEST_F(ComplicatedWheels, WheelRecordsStayWithinTheTwelveWheels) {
    qv_test::LogCapture capture;
    CComplicatedWheels* wheels = Create("wheel_folder_name std");
    // Asking for wheel 11 first makes the records 0 to 11 in one go, hence the count of 12 on the
    // next line.
    EXPECT_NE(wheels->GetWheel(11), nullptr);
    EXPECT_EQ(wheels->GetWheelCount(), 12);
    EXPECT_EQ(wheels->GetWheel(12), nullptr);
    EXPECT_EQ(wheels->GetWheel(100000), nullptr);
    EXPECT_EQ(wheels->GetWheel(-1), nullptr);
    EXPECT_EQ(wheels->GetWheelCount(), 12);
    // The full text names wheel 12, so lines about 100000 or -1 do not disturb the count.
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel number 12 is not a wheel a vehicle can have (0 to 11)"), 1);
    EXPECT_EQ(wheels->FindWheel(12), nullptr);
    // Reading the state of a wheel that has no record gives 0 and does not make the record.
    EXPECT_EQ(wheels->GetTyreState(40), 0);
}

// The path from the damage script to the wheels: a role in the script puts the part's lump into
// the structure's table and makes the wheel record, and the later set-up turns the ganged wheel
// roles into source numbers.
TEST_F(ComplicatedWheels, TheStructuresWheelRolesMakeTheWheelsAndRefuseBadNumbers) {
    CComplicatedWheels* wheels = Create("wheel_folder_name std");
    for (const char* name : {"wfl", "w5", "w12", "wx"}) AddLump(name);
    qv_test::LogCapture capture;
    // Load gives 0 when the script ran. The bad wheel number 12 is therefore reported in the log
    // and skipped, and does not make the whole script fail.
    ASSERT_EQ(Load("<ROOT name='car'>"
                   "<PART name='wfl'>CDamageParameters:Add_PhysicsProperty('FRONT_LEFT_WHEEL')</PART>"
                   "<PART name='w5'>CDamageParameters:Add_IndexedPhysicsProperty('WHEEL', 5)\n"
                   "CDamageParameters:Set_GangedWheelRotation('FRONT_RIGHT_WHEEL')\n"
                   "CDamageParameters:Set_GangedWheelSuspension('FRONT_LEFT_POINT_OF_ROTATION')</PART>"
                   "<PART name='w12'>CDamageParameters:Add_IndexedPhysicsProperty('WHEEL', 12)</PART>"
                   "</ROOT>"),
              0);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel number 12 of part w12 is not a wheel a vehicle can have (0 to 11)"), 1)
        << qv_test::LogCapture::Lines();
    EXPECT_EQ(Structure().wheelLumps.size(), 6u) << "the table never grew for wheel 12";
    // Wheels 0 and 5 are the ones given parts, but the records run without gaps, so number 5
    // brings the count to six and wheels 1 to 4 exist as well.
    ASSERT_EQ(wheels->GetWheelCount(), 6);
    EXPECT_EQ(wheels->FindWheel(0)->part, Part("wfl"));
    EXPECT_EQ(Part("w5")->wheelIndex, 5);
    // The sources are checked after the set-up, because that is where a bad source is noticed and
    // the default put in its place.
    SetUpWith(wheels, 6);
    const CComplicatedWheel* w5 = wheels->FindWheel(5);
    EXPECT_EQ(w5->rotationSource, 1) << "ganged to the front right wheel";
    EXPECT_EQ(w5->suspensionSource, 1) << "a source that is no dynamics wheel keeps the default";
    // Minus one stands for no steering source: this wheel was given none and does not follow the
    // steering.
    EXPECT_EQ(w5->steeringSource, -1);
    // The two fives mean different things. The first is the wheel's number, the second the source
    // number that FRONT_LEFT_POINT_OF_ROTATION stands for, which lies outside the dynamics wheels
    // 0 to 3.
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel number 5 names wheel source 5, which is not one of the four "
                                         "dynamics wheels"),
              1);
    // A front wheel without ganging roles is its own steering source and takes the full angle.
    EXPECT_EQ(wheels->FindWheel(0)->steeringSource, 0);
    EXPECT_EQ(wheels->FindWheel(0)->steeringProportion, 1.0f);
}

// The smoothed steering angle is held between minus and plus the lock before the wheels are posed
// with it. A lock of 0 means no limit, not wheels that cannot turn: -45 stays -45 there, but
// becomes -30 under a lock of 30.
TEST_F(ComplicatedWheels, TheSteeringLockBoundsThePoseAngle) {
    struct Case {
        float lock, smoothed, posed;
    };
    for (const Case& c : {Case{30.0f, -45.0f, -30.0f}, Case{0.0f, -45.0f, -45.0f}, Case{30.0f, 20.0f, 20.0f},
                          Case{30.0f, 45.0f, 30.0f}}) {
        CComplicatedWheels* wheels = Create("wheel_folder_name std");
        SetUpWith(wheels, 4, c.lock);
        vehicle->GetRig().GetControl("STEER_ANGLE_SMOOTHED")->SetFloat(c.smoothed);
        EXPECT_EQ(wheels->GetPoseSteeringAngle(), c.posed) << c.lock << " " << c.smoothed;
        vehicle->GetRig().DeleteAttachments();
    }
}

// Two summaries are drawn from the wheel states: a bit mask written to a rig control by
// ProcessDynamics, and a count in which a damaged wheel weighs less than a whole one.
TEST_F(ComplicatedWheels, TyreLostFlagsAndTheEffectiveWheelCount) {
    CComplicatedWheels* wheels = Create("wheel_folder_name std");
    SetUpWith(wheels, 5);
    EXPECT_FALSE(wheels->AnyWheelDamaged());
    // Five wheels were set up but the count stops at four, since the extra wheel has no share in
    // it.
    EXPECT_EQ(wheels->EffectiveWheelCount(), 4.0f);
    // The states are written straight into the records, past SetTyreState, so that nothing but the
    // reading of them is tested.
    wheels->GetWheel(1)->tyreState = kTyre_Off;
    wheels->GetWheel(3)->tyreState = kTyre_Off;
    wheels->ProcessDynamics();
    // Wheel n has bit n, so wheels 1 and 3 give 2 + 8 = 10.
    EXPECT_EQ(vehicle->GetRig().FindControl("TYRE_LOST_FLAGS")->GetInt(), 10);

    wheels->GetWheel(0)->tyreState = kTyre_Intact;
    wheels->GetWheel(1)->tyreState = kTyre_Punctured;
    wheels->GetWheel(2)->tyreState = kTyre_Off;
    wheels->GetWheel(3)->tyreState = kTyre_Intact;
    wheels->GetWheel(3)->axleState = kAxle_WheelOff;
    wheels->GetWheel(4)->tyreState = kTyre_Off;  // an extra wheel does not count
    // Wheel 0 counts 1 and wheel 3, being off, counts 0. The punctured wheel and the one without a
    // tyre add 1.25 between them.
    EXPECT_EQ(wheels->EffectiveWheelCount(), 2.25f);
    EXPECT_TRUE(wheels->AnyWheelDamaged());
    EXPECT_EQ(wheels->GetAxleState(3), kAxle_WheelOff);

    wheels->Reset();
    EXPECT_FALSE(wheels->AnyWheelDamaged());
    // The control holds what the last ProcessDynamics wrote, so it is run again before the flags
    // are read.
    wheels->ProcessDynamics();
    EXPECT_EQ(vehicle->GetRig().FindControl("TYRE_LOST_FLAGS")->GetInt(), 0);
}

// The grip given to ApplyGrip is multiplied by the factor of the tyre's state and stored in the
// dynamics wheel of the same number. Rolling resistance is written along with it.
TEST_F(ComplicatedWheels, GripIsWrittenToTheDynamicsWheelWithTheTyresFactor) {
    // The rig creates attachments by class name, so the class must be registered before
    // CreateAttachment asks for it.
    QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
    QV::Lump* body = AddLump("body");
    vehicle->GetRig().SetUp(body, nullptr);
    qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
    auto* dynamics = dynamic_cast<qvDynWheelsAttachment*>(vehicle->GetRig().CreateAttachment("DynamicsWheels", &args));
    ASSERT_NE(dynamics, nullptr);
    ASSERT_NE(dynamics->GetVehicle(), nullptr);
    CComplicatedWheels* wheels = Create("wheel_folder_name std");
    // The records have to exist before SetUp, which works on the wheels it finds.
    for (int n = 0; n < 4; ++n) wheels->GetWheel(n);
    wheels->SetUp(0.0f, 0.3f, dynamics, 0.25f, 4.0f, 2.0f);
    qvDynVehicle* dyn = dynamics->GetVehicle();
    // An intact tyre has the factor 1, so the 0.1 arrives unchanged.
    wheels->GetWheel(0)->ApplyGrip(0.1f);
    EXPECT_FLOAT_EQ(dyn->wheels[0].baseGrip, 0.1f);
    // The set-up has to be marked as changed for the dynamics to take notice of the new grip.
    EXPECT_TRUE(dyn->setup->IsChanged());
    wheels->GetWheel(1)->tyreState = kTyre_Punctured;
    wheels->GetWheel(1)->ApplyGrip(1.0f);
    EXPECT_FLOAT_EQ(dyn->wheels[1].baseGrip, game->Punctured_FrictionFactor);
    EXPECT_FLOAT_EQ(dyn->wheels[1].baseRollingResistance, game->Punctured_RollingResistance);
    // Reset reaches past the wheel records: it also writes full grip and no extra rolling
    // resistance back to the dynamics wheels.
    wheels->Reset();
    EXPECT_EQ(dyn->wheels[0].baseGrip, 1.0f);
    EXPECT_EQ(dyn->wheels[1].baseRollingResistance, 0.0f);
    vehicle->GetRig().DeleteAttachments();
}

// The set-up reads each wheel's x and z from its lump and moves the dynamics wheel there, so that
// the physics stands on the wheels the player sees.
TEST_F(ComplicatedWheels, TheSetUpPutsTheDynamicsWheelsWhereTheWheelModelsAre) {
    QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
    QV::Lump* body = AddLump("body");
    vehicle->GetRig().SetUp(body, nullptr);
    qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
    auto* dynamics = dynamic_cast<qvDynWheelsAttachment*>(vehicle->GetRig().CreateAttachment("DynamicsWheels", &args));
    ASSERT_NE(dynamics, nullptr);
    // The four x values all differ, with the rear pair set slightly wider, so two wheels swapped
    // by mistake would show.
    const qvV3 at[4] = {{-0.7f, 0.3f, 1.4f}, {0.7f, 0.3f, 1.4f}, {-0.75f, 0.3f, -1.3f}, {0.75f, 0.3f, -1.3f}};
    // Wheel n is looked up as entry n of this table, so it is emptied first and then filled in
    // wheel order.
    vehicle->structure.wheelLumps.clear();
    for (int n = 0; n < 4; ++n) {
        QV::Lump* lump = AddLump(("wheel" + std::to_string(n)).c_str(), body);
        // Row 3 of the matrix holds the translation. The lump hangs under the body, so this is its
        // place relative to the body.
        lump->localMatrix.m[3][0] = at[n].x;
        lump->localMatrix.m[3][1] = at[n].y;
        lump->localMatrix.m[3][2] = at[n].z;
        vehicle->structure.wheelLumps.push_back(lump);
    }
    CComplicatedWheels* wheels = Create("wheel_folder_name std");
    for (int n = 0; n < 4; ++n) wheels->GetWheel(n);
    wheels->SetUp(0.0f, 0.3f, dynamics, 0.25f, 4.0f, 2.0f);
    const qvDynVehicle* dyn = dynamics->GetVehicle();
    for (int n = 0; n < 4; ++n) {
        EXPECT_FLOAT_EQ(dyn->wheels[n].position.x, at[n].x) << n;
        EXPECT_FLOAT_EQ(dyn->wheels[n].position.z, at[n].z) << n;
        // The lumps sit at 0.3, but that value must not reach the dynamics wheel.
        EXPECT_EQ(dyn->wheels[n].position.y, dyn->height) << "the height stays the vehicle's";
    }
    vehicle->GetRig().DeleteAttachments();
}

// ---- Wheel and tyre damage ----


TEST_F(WheelDamage, TheWheelsRandomNumberIsFixedPerWheelAndSalt) {
    // The number is worked out from the wheel and the salt and draws on no running generator, so
    // asking twice gives the same answer and a repeated impact meets the same threshold.
    EXPECT_EQ(wheel->RandomNumber(1), wheel->RandomNumber(1));
    EXPECT_NE(wheel->RandomNumber(1), wheel->RandomNumber(2));
    EXPECT_NE(wheel->RandomNumber(1), wheels->GetWheel(1)->RandomNumber(1));
    for (int salt = 0; salt < 8; ++salt) {
        EXPECT_GE(wheel->RandomNumber(salt), 0.0f);
        EXPECT_LE(wheel->RandomNumber(salt), 1.0f);
    }
}

// The impact is first turned into d = (impact - threshold) / 0.25. Below 0.1 nothing happens, up
// to 1 the axle bends by d times its largest angle, and above 1 the wheel comes off. The return
// value tells whether this impact took the wheel off.
TEST_F(WheelDamage, ImpactsBendTheAxleOrTakeTheWheelOff) {
    wheel->parameters->TyreDamageWeldThreshold = 2.0f;  // the tyre out of reach
    const float t = WheelThreshold();
    EXPECT_FALSE(wheel->DamageWheel(t + 0.25f * 0.05f)) << "d = 0.05: below a tenth, nothing";
    EXPECT_EQ(wheel->axleState, kAxle_Intact);
    EXPECT_FALSE(wheel->DamageWheel(t + 0.25f * 0.5f));
    EXPECT_EQ(wheel->axleState, kAxle_Bent);
    // d = 0.5 of the largest angle 10 gives 5.
    EXPECT_NEAR(wheel->bend, 5.0f, 1e-3f);
    EXPECT_TRUE(wheel->DamageWheel(t + 0.25f * 1.5f)) << "d > 1 takes the wheel off";
    EXPECT_EQ(wheel->axleState, kAxle_WheelOff);
    EXPECT_TRUE(wheel->IsWheelOut());
    EXPECT_FALSE(wheel->DamageWheel(100.0f)) << "a wheel that is off takes no more damage";
}

TEST_F(WheelDamage, ImpactsDamageTheTyreBySteps) {
    wheel->parameters->WheelDamageWeldThreshold = 1.0f;  // no axle damage, and no division by zero
    const float t = TyreThreshold();
    struct Case {
        float steps;
        std::int32_t tyre;
    };
    for (const Case& c : {Case{0.5f, kTyre_Intact}, Case{1.2f, kTyre_Punctured}, Case{2.5f, kTyre_Derimmed},
                          Case{40.0f, kTyre_Off}}) {
        // Tyre damage builds on the state the tyre already has, so each case starts from an intact
        // one.
        wheels->Reset();
        EXPECT_FALSE(wheel->DamageWheel(t + 0.1f * c.steps));
        EXPECT_EQ(wheel->tyreState, c.tyre) << c.steps;
        EXPECT_EQ(wheel->axleState, kAxle_Intact);
    }
    // A tyre without a damage range (maximum = threshold) ignores impacts.
    wheels->Reset();
    wheel->parameters->TyreDamageWeldMax = 0.5f;
    wheel->DamageWheel(1e30f);
    EXPECT_EQ(wheel->tyreState, kTyre_Intact);
    // An impact that is not a number must not count as a hit. Comparisons with it are false, so it
    // could slip past a check written the other way round.
    EXPECT_FALSE(wheel->DamageWheel(std::nanf("")));
}

// SetTyreState is the way in for both damage and repair. It returns false when nothing was to be
// done or the change is refused, and a real change also writes the new grip to the dynamics wheel.
TEST_F(WheelDamage, TyreStatesAndTheirGrip) {
    EXPECT_FALSE(wheel->SetTyreState(kTyre_Intact, 0, false, false)) << "the same state";
    EXPECT_TRUE(wheel->SetTyreState(7, 0, false, false)) << "not a state: accepted, nothing changes";
    EXPECT_EQ(wheel->tyreState, kTyre_Intact);
    EXPECT_TRUE(wheel->SetTyreState(kTyre_Derimmed, 2, false, false));
    // The second argument is kept as the side the tyre has slipped to.
    EXPECT_EQ(wheel->derimSide, 2);
    EXPECT_FLOAT_EQ(dynamics->GetVehicle()->wheels[0].baseGrip, game->Derimmed_FrictionFactor);
    // Five steps from derimmed would run past the last state, so the result is held at a tyre that
    // is off.
    wheel->AddTyreDamage(5.0f);
    EXPECT_EQ(wheel->tyreState, kTyre_Off);
    EXPECT_TRUE(wheel->SetTyreState(kTyre_Intact, 0, false, false));
    EXPECT_EQ(dynamics->GetVehicle()->wheels[0].baseGrip, 1.0f);
    wheel->trackRoadWheel = 1;
    EXPECT_FALSE(wheel->SetTyreState(kTyre_Punctured, 0, true, false)) << "a road wheel's tyre is not damaged";
}

// The dynamics wheel takes the shown tyre's width, and its marks the wheel's skid mark width when the
// parameters give one (the tyre's own width otherwise).
TEST_F(WheelDamage, TheMarksTakeTheSkidMarkWidthAndTheTyreItsOwnWidth) {
    const float tyre = wheel->GetLumpSet(kWheelSet_Tyre).GetWidth();
    qvDynVehicleWheel& dyn = dynamics->GetVehicle()->wheels[0];
    struct Case {
        float skidMarkWidth;
        float marks;
    };
    // Zero and negative widths count as not given and fall back on the tyre's width. A width above
    // the tyre's is used as it is, without an upper limit.
    const Case cases[] = {{0.0f, tyre}, {0.18f, 0.18f}, {0.6f, 0.6f}, {-1.0f, tyre}};
    for (const Case& c : cases) {
        // The 9 is a value no case expects, so a width that ShowTyreSet failed to write would be
        // noticed.
        dyn.width[kQvWheelTyreWidth] = dyn.width[kQvWheelMarkWidth] = 9.0f;
        wheel->parameters->SkidMarkWidth = c.skidMarkWidth;
        wheel->ShowTyreSet(kWheelSet_Tyre, false);
        EXPECT_EQ(dyn.width[kQvWheelTyreWidth], tyre) << c.skidMarkWidth;
        EXPECT_EQ(dyn.width[kQvWheelMarkWidth], c.marks) << c.skidMarkWidth;
    }
    // The loop changed wheel 0's parameters. Wheel 1 has its own and still shows the result of the
    // set-up.
    EXPECT_EQ(dynamics->GetVehicle()->wheels[1].width[kQvWheelMarkWidth],
              dynamics->GetVehicle()->wheels[1].width[kQvWheelTyreWidth])
        << "a wheel whose parameters give no width marks as wide as its tyre";
}

// DetachWheel acts at once, while SetAxleState first asks whether the part may detach. Both routes
// must leave tyre, axle and dynamics wheel in agreement.
TEST_F(WheelDamage, AWheelComingOffTakesADamagedTyreWithItAndSwitchesTheDynamicsWheelOff) {
    wheel->SetTyreState(kTyre_Punctured, 0, false, false);
    wheel->DetachWheel();
    EXPECT_EQ(wheel->tyreState, kTyre_Intact) << "a punctured tyre is repaired and leaves with the wheel";
    wheels->Reset();
    wheel->SetTyreState(kTyre_Derimmed, 1, false, false);
    wheel->DetachWheel();
    EXPECT_EQ(wheel->tyreState, kTyre_Off) << "a derimmed tyre comes off on its own";

    // Through the axle state: refused for a part that may not detach.
    wheels->Reset();
    CVehiclePart part("wheel", nullptr, &Structure());
    // Both directions of the link are needed: the wheel asks its part whether it may detach, and
    // the structure finds the wheel by the part's number.
    wheel->part = &part;
    part.wheelIndex = wheel->number;  // the structure reaches the wheel through its part
    // The part is not detachable yet, so the change is refused and reported as false.
    EXPECT_FALSE(wheel->SetAxleState(0.0f, kAxle_WheelOff, false));
    part.detachable = 1;
    EXPECT_TRUE(wheel->SetAxleState(0.0f, kAxle_WheelOff, false));
    EXPECT_EQ(wheel->axleState, kAxle_WheelOff);
    EXPECT_TRUE(qv_DynVehicle_IsTyreLost(dynamics->GetVehicle(), 0)) << "switched off in the dynamics";
    EXPECT_EQ(wheels->EffectiveWheelCount(), 3.0f);
    // Setting the axle intact also puts the wheel back: the dynamics wheel is switched on again
    // and the wheel no longer counts as out.
    EXPECT_TRUE(wheel->SetAxleState(0.0f, kAxle_Intact, false));
    EXPECT_FALSE(qv_DynVehicle_IsTyreLost(dynamics->GetVehicle(), 0));
    EXPECT_FALSE(wheel->IsWheelOut());
    // The wheel was just made whole, so 1.5 - 0 - 1 leaves 0.5, and half of the largest angle 10
    // is 5.
    wheel->AddAxleDamage(1.5f);
    EXPECT_EQ(wheel->axleState, kAxle_Bent);
    EXPECT_NEAR(wheel->bend, 5.0f, 1e-4f) << "max x min(k - b - 1, 1)";
    // The part lives on this test's stack and the wheel does not, so the link is cut before the
    // part goes.
    wheel->part = nullptr;
}

// ---- Repairs, health, ganged wheels and the wheel step ----


TEST_F(WheelRepairs, TheTyreThenTheAxleAreChargedAndARefusedChargeStopsTheRepair) {
    struct Case {
        const char* what;
        int playerCredit;
        int ownerCredit;
        bool free;
        std::vector<int> playerCharges;
        std::vector<int> ownerCharges;
        std::int32_t tyre;
        std::int32_t axle;
    };
    // With 299 the first charge of 300 is refused; it is still listed, since the lists hold the
    // charges asked for. With 399 the tyre is paid and 99 is left, which does not cover the 100
    // for the axle, so the tyre stays repaired and the axle bent. A free repair asks for nothing,
    // so credit 0 is enough.
    const Case cases[] = {
        // The tyre's price, then the share of the axle's by the bend: one charge for the axle, none to the
        // vehicle's owner on top.
        {"paid", 1000, 1000, false, {300, 100}, {}, kTyre_Intact, kAxle_Intact},
        {"the player cannot pay the tyre", 299, 1000, false, {300}, {}, kTyre_Off, kAxle_Bent},
        {"the player cannot pay the axle", 399, 1000, false, {300, 100}, {}, kTyre_Intact, kAxle_Bent},
        {"the owner has no money", 1000, 0, false, {300, 100}, {}, kTyre_Intact, kAxle_Intact},
        {"free", 0, 0, true, {}, {}, kTyre_Intact, kAxle_Intact},
    };
    for (const Case& c : cases) {
        // The case before may have repaired the wheel, so the damage is made anew each time.
        Damage();
        PayingOwner player(1);
        player.credit = c.playerCredit;
        owner.credit = c.ownerCredit;
        // The player is new in each case, but the owner belongs to the fixture and would carry its
        // charges over.
        owner.charges.clear();
        wheels->RepairWheels(0, &player, c.free);
        EXPECT_EQ(player.charges, c.playerCharges) << c.what;
        EXPECT_EQ(owner.charges, c.ownerCharges) << c.what;
        EXPECT_EQ(wheel->tyreState, c.tyre) << c.what;
        EXPECT_EQ(wheel->axleState, c.axle) << c.what;
        // A refused axle keeps its whole bend; there is no partial repair for the money that is
        // left.
        if (c.axle == kAxle_Bent) {
            EXPECT_EQ(wheel->bend, 5.0f) << c.what;
        }
    }
    // A wheel that is off is not repaired here, and a number past the four dynamics wheels repairs none.
    wheels->Reset();
    CVehiclePart part("wheel", nullptr, &Structure());
    part.detachable = 1;
    wheel->part = &part;
    part.wheelIndex = wheel->number;
    ASSERT_TRUE(wheel->SetAxleState(0.0f, kAxle_WheelOff, false));
    // Minus one means all wheels, and free rules out money as the reason why the wheel stays off.
    wheels->RepairWheels(-1, nullptr, true);
    EXPECT_EQ(wheel->axleState, kAxle_WheelOff);
    wheel->part = nullptr;
    wheels->GetWheel(1)->SetTyreState(kTyre_Punctured, 0, true, true);
    wheels->RepairWheels(7, nullptr, true);
    EXPECT_EQ(wheels->GetWheel(1)->tyreState, kTyre_Punctured);
    wheels->RepairWheels(1, nullptr, false);
    EXPECT_EQ(wheels->GetWheel(1)->tyreState, kTyre_Intact) << "nobody to charge: not held up";
}

// Health starts at 1 and is multiplied by one factor for each kind of damage, so damages add up
// without taking it below 0.
TEST_F(WheelDamage, HealthFromTheAxleTheTyreAndTheSteering) {
    wheel->parameters->Health_BentAxleFactor = 0.5f;
    wheel->parameters->Health_PuncturedTyreFactor = 0.6f;
    wheel->parameters->Health_MissingTyreFactor = 0.2f;
    wheel->parameters->Health_SteeringBrokenFactor = 0.5f;
    struct Case {
        float bend;  // a bent axle when not 0
        std::int32_t tyre;
        bool steeringBroken;
        float health;
    };
    // The bent axle gives 0.75, and with the puncture 0.75 x 0.6 = 0.45. A missing tyre with
    // broken steering gives 0.2 x 0.5 = 0.1. A bend of 40 would give 1 - 4 x 0.5 = -1, which is
    // held at 0.
    const Case cases[] = {
        {0.0f, kTyre_Intact, false, 1.0f},
        {5.0f, kTyre_Intact, false, 0.75f},  // 1 - 5 / 10 x 0.5
        {5.0f, kTyre_Punctured, false, 0.45f},
        {0.0f, kTyre_Off, true, 0.1f},
        {40.0f, kTyre_Intact, false, 0.0f},  // bent past the maximum: never below 0
    };
    for (const Case& c : cases) {
        wheels->Reset();
        wheel->steeringBroken = c.steeringBroken ? 1 : 0;
        if (c.bend != 0.0f) wheel->SetAxleState(c.bend, kAxle_Bent, true);
        wheel->SetTyreState(c.tyre, 1, true, true);
        EXPECT_NEAR(wheel->Health(), c.health, 1e-6f) << c.bend << " " << c.tyre << " " << c.steeringBroken;
    }
    wheel->steeringBroken = 0;
    // The wheel's own state is not touched here: a dynamics wheel that is switched off gives 0
    // whatever the record says.
    qv_DynVehicle_SetTyreLost(dynamics->GetVehicle(), 0, true);
    EXPECT_EQ(wheel->Health(), 0.0f) << "switched off in the dynamics";
    qv_DynVehicle_SetTyreLost(dynamics->GetVehicle(), 0, false);

    // A systems-damage unit weighs its wheel parts by their wheels' health; a part without a wheel
    // number counts as intact.
    wheels->Reset();
    wheel->SetTyreState(kTyre_Punctured, 0, true, true);
    CVehiclePart wheelPart("wheel", nullptr, &Structure());
    wheelPart.wheelIndex = 0;
    CVehiclePart plainPart("hub", nullptr, &Structure());
    CDamageUnit unit(vehicle->GetSystemsDamage(), "steering");
    // Both parts weigh 1, so the divisor is 2. The punctured wheel gives 0.6 and the hub, which
    // has no wheel number, gives 1, which makes 0.8 for the unit.
    unit.wheels = {{&wheelPart, 1.0f}, {&plainPart, 1.0f}};
    unit.wheelCount = 2.0f;
    EXPECT_NEAR(DamageUnit_ComputeHealth(&unit), (0.6f + 1.0f) / 2.0f, 1e-6f);
}

TEST_F(WheelRepairs, ABrokenSteeringCostsGripOutsideANetworkRace) {
    qvDynVehicle* dyn = dynamics->GetVehicle();
    // In a network race BreakSteering returns without touching the wheel, so both the flag and the
    // grip stay as they were. The same call after the switch below does take effect.
    race.networked = true;
    wheel->BreakSteering();
    EXPECT_EQ(wheel->steeringBroken, 0);
    EXPECT_EQ(dyn->wheels[0].baseGrip, 1.0f);
    race.networked = false;
    wheel->BreakSteering();
    EXPECT_FLOAT_EQ(dyn->wheels[0].baseGrip, game->SteeringBroken_FrictionFactor);
    EXPECT_FLOAT_EQ(dyn->wheels[0].baseRollingResistance, game->SteeringBroken_RollingResistance);
    // The grip factor multiplies in; setting the one the wheel has writes nothing new.
    wheel->SetGripFactor(0.5f);
    // The wheel's own factor and the one for broken steering are both kept and multiplied, so
    // setting one does not wipe out the other.
    EXPECT_FLOAT_EQ(dyn->wheels[0].baseGrip, 0.5f * game->SteeringBroken_FrictionFactor);
}


// Followers copy what happens to their leader's axle. The link is held on both sides, a leader
// pointer in the follower and a list in the leader, and the two have to agree.
TEST_F(GangedWheels, ALeadersAxleChangePassesToItsFollowers) {
    CComplicatedWheel* follower = wheels->GetWheel(4);
    ASSERT_EQ(follower->gangedLeader, wheel);
    ASSERT_EQ(wheel->gangedFollowers, std::vector<CComplicatedWheel*>{follower});
    wheel->Bend(5.0f);
    EXPECT_EQ(follower->axleState, kAxle_Bent) << "a bend bends the follower";
    EXPECT_EQ(wheels->GetWheel(5)->axleState, kAxle_Intact);

    // Taking the leader off takes the follower off (its part may detach).
    CVehiclePart part("extra", nullptr, &Structure());
    // The follower goes through the check for a detachable part, so without this it would stay on
    // when its leader leaves.
    part.detachable = 1;
    follower->part = &part;
    part.wheelIndex = follower->number;
    wheel->DetachWheel();
    EXPECT_EQ(wheel->axleState, kAxle_WheelOff);
    EXPECT_EQ(follower->axleState, kAxle_WheelOff);
    // A bend of a wheel that is off under a leader that is off is refused.
    follower->Bend(3.0f);
    EXPECT_EQ(follower->axleState, kAxle_WheelOff);
    follower->part = nullptr;

    // Two wheels ganged to each other: a bend passes round the ring once and ends.
    wheels->Reset();
    CComplicatedWheel* other = wheels->GetWheel(1);
    // The ring is tied by hand, each wheel being both leader and follower of the other. Passing a
    // change on without a stop would never return here.
    wheel->gangedLeader = other;
    other->gangedFollowers.push_back(wheel);
    other->gangedLeader = wheel;
    wheel->gangedFollowers.push_back(other);
    wheel->Bend(5.0f);
    EXPECT_EQ(wheel->axleState, kAxle_Bent);
    // Still 5, so the bend that came back round the ring was not added a second time.
    EXPECT_EQ(wheel->bend, 5.0f);
    EXPECT_EQ(other->axleState, kAxle_Bent);
}

TEST_F(WheelDamage, TheStepCountsRevolutionsAndTakesOffAWheelTheDynamicsLost) {
    qvDynVehicle* dyn = dynamics->GetVehicle();
    const float dt = qv_Time_GetMechanicsStep();
    // With a step of 0 the expected count would be 0 as well, and the check on revolutions would
    // prove nothing.
    ASSERT_GT(dt, 0.0f);
    dyn->wheels[0].spin = -4.0f * 3.14159265f;  // two turns a second, backwards
    wheels->Step();
    EXPECT_NEAR(wheel->revolutions, 2.0f * dt * 0.5f * 2.0f, 1e-5f) << "half a count per turn, always up";
    EXPECT_EQ(wheels->GetWheel(1)->revolutions, 0.0f);
    // Here the news travels from the dynamics to the wheel: the dynamics wheel is marked lost
    // first, and the next Step brings the record into line.
    qv_DynVehicle_SetTyreLost(dyn, 0, true);
    wheels->Step();
    EXPECT_EQ(wheel->axleState, kAxle_WheelOff);
}

// The launch starts at the part's place in the world and adds an outward and an upward thrust to
// the car's own velocity. Outward is decided by the wheel's number, even to -x and odd to +x, and
// the sign of the spin goes with it.
TEST(WheelTyreLaunch, TheTyreLeavesFromTheWheelOutwardsAndSpinning) {
    qvM34 body;
    qv_M34_SetIdentity(&body);
    body.m[3][0] = 10.0f;  // the car at x = 10
    qvM34 part;
    qv_M34_SetIdentity(&part);
    part.m[3][0] = -0.8f;  // the wheel on the car's left
    struct Case {
        std::int32_t number;
        float outX;   // the out thrust's direction along x
        float spinX;
    };
    // The part stays on the left for all four cases, yet wheels 1 and 5 still leave to the right,
    // which shows that the number decides and not the position.
    for (const Case& c : {Case{0, -1.0f, -6.0f}, Case{1, 1.0f, 6.0f}, Case{2, -1.0f, -6.0f}, Case{5, 1.0f, 6.0f}}) {
        const WheelTyreLaunch launch = Wheel_TyreLaunch(part, body, {0.0f, 0.0f, 20.0f}, 6.0f, c.number, 0.3f, 4.0f, 2.0f);
        // The part's -0.8 is taken into the world by the body's matrix: 10 - 0.8 = 9.2.
        EXPECT_FLOAT_EQ(launch.matrix.m[3][0], 9.2f) << c.number;
        EXPECT_FLOAT_EQ(launch.matrix.m[3][1], 0.3f) << "raised by the up offset";
        EXPECT_FLOAT_EQ(launch.velocity.x, 4.0f * c.outX) << c.number;
        EXPECT_FLOAT_EQ(launch.velocity.y, 2.0f);
        // The 20 is the car's own speed, which the tyre keeps.
        EXPECT_FLOAT_EQ(launch.velocity.z, 20.0f);
        EXPECT_EQ(launch.spin.x, c.spinX) << c.number;
    }
    // A skewed (crumpled) part matrix leaves as a rotation: X kept in direction, Y and Z square to it.
    part.m[0][0] = 2.0f;
    part.m[1][0] = 0.5f;
    const WheelTyreLaunch skewed = Wheel_TyreLaunch(part, body, {}, 0.0f, 1, 0.0f, 0.0f, 0.0f);
    const qvM34& m = skewed.matrix;
    // The axes are the rows of the matrix, not its columns.
    const qvV3 x{m.m[0][0], m.m[0][1], m.m[0][2]};
    const qvV3 y{m.m[1][0], m.m[1][1], m.m[1][2]};
    const qvV3 z{m.m[2][0], m.m[2][1], m.m[2][2]};
    EXPECT_NEAR(x.x, 1.0f, 1e-6f);
    EXPECT_NEAR(y.x * y.x + y.y * y.y + y.z * y.z, 1.0f, 1e-6f);
    EXPECT_NEAR(x.x * y.x + x.y * y.y + x.z * y.z, 0.0f, 1e-6f);
    EXPECT_NEAR(y.x * z.x + y.y * z.y + y.z * z.z, 0.0f, 1e-6f);
    EXPECT_NEAR(z.z, 1.0f, 1e-6f);
}

// The script's wheel repair reaches the wheels: one wheel by number, or all of them for -1 (free for a
// vehicle nobody owns).
TEST_F(WheelDamage, TheScriptsWheelRepairRepairsTheWheels) {
    QV::CLuaState state;
    lua_State* L = state.getState();
    luaL_openlibs(state.GetOwnedState());
    // The class has to be known to this Lua state before a vehicle can be pushed with its methods.
    CVehicle::RegisterClass(L);
    CVehicle::Push(L, vehicle);
    lua_setglobal(L, "v");
    // On an error Lua leaves its message on the stack, so it is popped to keep the stack level for
    // the next chunk.
    const auto run = [L](const char* chunk) {
        const bool ran = luaL_dostring(L, chunk) == 0;
        if (!ran) lua_pop(L, 1);
        return ran;
    };
    for (int n = 0; n < 4; ++n) wheels->GetWheel(n)->SetTyreState(kTyre_Punctured, 0, true, true);
    ASSERT_TRUE(run("v:RepairWheelDamage(1)"));
    EXPECT_EQ(wheels->GetWheel(1)->tyreState, kTyre_Intact);
    // Repairing by number must leave the other wheels alone, so a neighbour is checked before all
    // of them are repaired.
    EXPECT_EQ(wheels->GetWheel(0)->tyreState, kTyre_Punctured);
    ASSERT_TRUE(run("v:RepairWheelDamage(-1)"));
    for (int n = 0; n < 4; ++n) EXPECT_EQ(wheels->GetWheel(n)->tyreState, kTyre_Intact) << n;
}

// The crush test's wheel key steps the first player's wheel on and makes its parameters the script global of
// their class's name, so that the scripts run next tune that wheel.
TEST_F(WheelDamage, TheCrushTestsWheelKeyHandsTheScriptsThatWheelsParameters) {
    qv_vehicle_test::TestRace race;
    race.raceVehicles.push_back(vehicle);
    // The crush test finds the first player's vehicle through the current race, so the race must
    // be set before the key is used.
    Vehicles_SetRace(&race);
    CComplicatedWheel* second = wheels->GetWheel(1);
    ASSERT_NE(second->parameters, nullptr);
    CrushTest_StepWheel(nullptr, 1, false);
    EXPECT_EQ(second->axleState, kAxle_Bent) << "the key steps the wheel's axle on";
    {
        // The chunk runs in the game's own Lua state, because that is where the key has put the
        // parameters. The inner block closes this stack as soon as the script has run.
        QV::CStack stack(*context->GetLua());
        lua_State* L = stack.getState();
        // The script names the class, not a wheel. The call reaches wheel 1 because the global of
        // that name now holds wheel 1's parameters.
        ASSERT_EQ(luaL_dostring(L, "CComplicatedWheelParameters:Set_BentAxle_MaxAngle(33)"), 0) << lua_tostring(L, -1);
    }
    EXPECT_FLOAT_EQ(second->parameters->BentAxle_MaxAngle, 33.0f);
    EXPECT_FLOAT_EQ(wheel->parameters->BentAxle_MaxAngle, 10.0f) << "only the stepped wheel's parameters";
    // The race is a local object, so the pointer to it is taken back before it goes out of scope.
    Vehicles_SetRace(nullptr);
}

}  // namespace
