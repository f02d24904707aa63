// The complicated wheels: created by class name on the vehicle's rig, their folder names and the set-up's
// folder choice, the wheel records the structure's roles make (within the cap), the wheel sources of
// ganged wheels, the steering lock, the tyre-lost flags, the effective wheel count and the grip written
// to the dynamics vehicle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::StructureTest;

class ComplicatedWheels : public StructureTest {
protected:
    // The wheels made by class name from a definition text and added to the vehicle's rig.
    CComplicatedWheels* Create(const char* text) {
        vehicle->GetRig().SetDelegate(vehicle);
        qvDynRigAttachmentArgs args{text, nullptr};
        qvDynRigAttachment* attachment = vehicle->GetRig().CreateAttachment(CComplicatedWheels::kClassName, &args);
        return dynamic_cast<CComplicatedWheels*>(attachment);
    }
    static std::vector<std::string> Folders(const CComplicatedWheels* wheels) {
        std::vector<std::string> out;
        for (int n = 0; n < wheels->GetWheelCount(); ++n) out.push_back(wheels->GetWheelFolder(n));
        return out;
    }
    void SetUpWith(CComplicatedWheels* wheels, int count, float lock = 0.0f) {
        for (int n = 0; n < count; ++n) wheels->GetWheel(n);
        wheels->SetUp(lock, 0.3f, nullptr, 0.25f, 4.0f, 2.0f);
    }
};

TEST_F(ComplicatedWheels, AreRegisteredUnderBothNamesAndKnownToTheVehicle) {
    CComplicatedWheels* wheels = Create("wheel_folder_name std");
    ASSERT_NE(wheels, nullptr);
    EXPECT_EQ(vehicle->GetComplicatedWheels(), wheels);
    qvIClassFactoryBase* other = nullptr;
    ASSERT_TRUE(QV::ClassFactory::Create(CComplicatedWheels::kAlternativeClassName, nullptr, other));
    EXPECT_NE(dynamic_cast<CComplicatedWheels*>(other), nullptr);
    delete other;
    vehicle->GetRig().DeleteAttachments();
    EXPECT_EQ(vehicle->GetComplicatedWheels(), nullptr) << "the vehicle forgets wheels that went";
}

TEST_F(ComplicatedWheels, FolderNamesFromTheDefinitionText) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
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
        vehicle->GetRig().DeleteAttachments();
    }
}

TEST_F(ComplicatedWheels, TheSetUpPicksAFolderForEveryWheel) {
    struct Case {
        const char* text;
        int wheels;
        std::vector<std::string> folders;
        const char* message;
        int messages;
    };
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
        qv_test::LogCapture capture;
        CComplicatedWheels* wheels = Create(c.text);
        SetUpWith(wheels, c.wheels);
        const std::string text = c.text ? c.text : "(no text)";
        EXPECT_EQ(Folders(wheels), c.folders) << text;
        EXPECT_EQ(qv_test::LogCapture::Count(c.message), c.messages) << text << "\n" << qv_test::LogCapture::Lines();
        vehicle->GetRig().DeleteAttachments();
    }
}

TEST_F(ComplicatedWheels, WheelRecordsStayWithinTheTwelveWheels) {
    qv_test::LogCapture capture;
    CComplicatedWheels* wheels = Create("wheel_folder_name std");
    EXPECT_NE(wheels->GetWheel(11), nullptr);
    EXPECT_EQ(wheels->GetWheelCount(), 12);
    EXPECT_EQ(wheels->GetWheel(12), nullptr);
    EXPECT_EQ(wheels->GetWheel(100000), nullptr);
    EXPECT_EQ(wheels->GetWheel(-1), nullptr);
    EXPECT_EQ(wheels->GetWheelCount(), 12);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel number 12 is not a wheel a vehicle can have (0 to 11)"), 1);
    EXPECT_EQ(wheels->FindWheel(12), nullptr);
    EXPECT_EQ(wheels->GetTyreState(40), 0);
}

TEST_F(ComplicatedWheels, TheStructuresWheelRolesMakeTheWheelsAndRefuseBadNumbers) {
    CComplicatedWheels* wheels = Create("wheel_folder_name std");
    for (const char* name : {"wfl", "w5", "w12", "wx"}) AddLump(name);
    qv_test::LogCapture capture;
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
    ASSERT_EQ(wheels->GetWheelCount(), 6);
    EXPECT_EQ(wheels->FindWheel(0)->part, Part("wfl"));
    EXPECT_EQ(Part("w5")->wheelIndex, 5);
    SetUpWith(wheels, 6);
    const CComplicatedWheel* w5 = wheels->FindWheel(5);
    EXPECT_EQ(w5->rotationSource, 1) << "ganged to the front right wheel";
    EXPECT_EQ(w5->suspensionSource, 1) << "a source that is no dynamics wheel keeps the default";
    EXPECT_EQ(w5->steeringSource, -1);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel number 5 names wheel source 5, which is not one of the four "
                                         "dynamics wheels"),
              1);
    EXPECT_EQ(wheels->FindWheel(0)->steeringSource, 0);
    EXPECT_EQ(wheels->FindWheel(0)->steeringProportion, 1.0f);
}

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

TEST_F(ComplicatedWheels, TyreLostFlagsAndTheEffectiveWheelCount) {
    CComplicatedWheels* wheels = Create("wheel_folder_name std");
    SetUpWith(wheels, 5);
    EXPECT_FALSE(wheels->AnyWheelDamaged());
    EXPECT_EQ(wheels->EffectiveWheelCount(), 4.0f);
    wheels->GetWheel(1)->tyreState = kTyre_Off;
    wheels->GetWheel(3)->tyreState = kTyre_Off;
    wheels->ProcessDynamics();
    EXPECT_EQ(vehicle->GetRig().FindControl("TYRE_LOST_FLAGS")->GetInt(), 10);

    wheels->GetWheel(0)->tyreState = kTyre_Intact;
    wheels->GetWheel(1)->tyreState = kTyre_Punctured;
    wheels->GetWheel(2)->tyreState = kTyre_Off;
    wheels->GetWheel(3)->tyreState = kTyre_Intact;
    wheels->GetWheel(3)->axleState = kAxle_WheelOff;
    wheels->GetWheel(4)->tyreState = kTyre_Off;  // an extra wheel does not count
    EXPECT_EQ(wheels->EffectiveWheelCount(), 2.25f);
    EXPECT_TRUE(wheels->AnyWheelDamaged());
    EXPECT_EQ(wheels->GetAxleState(3), kAxle_WheelOff);

    wheels->Reset();
    EXPECT_FALSE(wheels->AnyWheelDamaged());
    wheels->ProcessDynamics();
    EXPECT_EQ(vehicle->GetRig().FindControl("TYRE_LOST_FLAGS")->GetInt(), 0);
}

TEST_F(ComplicatedWheels, GripIsWrittenToTheDynamicsWheelWithTheTyresFactor) {
    QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
    QV::Lump* body = AddLump("body");
    vehicle->GetRig().SetUp(body, nullptr);
    qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
    auto* dynamics = dynamic_cast<qvDynWheelsAttachment*>(vehicle->GetRig().CreateAttachment("DynamicsWheels", &args));
    ASSERT_NE(dynamics, nullptr);
    ASSERT_NE(dynamics->GetVehicle(), nullptr);
    CComplicatedWheels* wheels = Create("wheel_folder_name std");
    for (int n = 0; n < 4; ++n) wheels->GetWheel(n);
    wheels->SetUp(0.0f, 0.3f, dynamics, 0.25f, 4.0f, 2.0f);
    qvDynVehicle* dyn = dynamics->GetVehicle();
    wheels->GetWheel(0)->ApplyGrip(0.1f);
    EXPECT_FLOAT_EQ(dyn->wheels[0].baseGrip, 0.1f);
    EXPECT_TRUE(dyn->setup->IsChanged());
    wheels->GetWheel(1)->tyreState = kTyre_Punctured;
    wheels->GetWheel(1)->ApplyGrip(1.0f);
    EXPECT_FLOAT_EQ(dyn->wheels[1].baseGrip, game->Punctured_FrictionFactor);
    EXPECT_FLOAT_EQ(dyn->wheels[1].baseRollingResistance, game->Punctured_RollingResistance);
    wheels->Reset();
    EXPECT_EQ(dyn->wheels[0].baseGrip, 1.0f);
    EXPECT_EQ(dyn->wheels[1].baseRollingResistance, 0.0f);
    vehicle->GetRig().DeleteAttachments();
}

// ---- Wheel and tyre damage ----

class WheelDamage : public ComplicatedWheels {
protected:
    void SetUp() override {
        ComplicatedWheels::SetUp();
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
        vehicle->GetRig().SetUp(AddLump("body"), nullptr);
        qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
        dynamics = dynamic_cast<qvDynWheelsAttachment*>(vehicle->GetRig().CreateAttachment("DynamicsWheels", &args));
        wheels = Create("wheel_folder_name std");
        for (int n = 0; n < 4; ++n) wheels->GetWheel(n);
        wheels->SetUp(0.0f, 0.3f, dynamics, 0.25f, 4.0f, 2.0f);
        wheel = wheels->GetWheel(0);
        ASSERT_NE(wheel->parameters, nullptr) << "the game's scripts run: the wheel has its parameters";
        wheel->parameters->WheelDamageWeldThreshold = 0.75f;
        wheel->parameters->TyreDamageWeldThreshold = 0.5f;
        wheel->parameters->TyreDamageWeldMax = 0.6f;
        wheel->parameters->BentAxle_MaxAngle = 10.0f;
    }
    void TearDown() override {
        vehicle->GetRig().DeleteAttachments();
        ComplicatedWheels::TearDown();
    }
    float WheelThreshold() const { return 0.75f + 0.25f * wheel->RandomNumber(1); }
    float TyreThreshold() const { return 0.5f + 0.5f * wheel->RandomNumber(2); }

    qvDynWheelsAttachment* dynamics = nullptr;
    CComplicatedWheels* wheels = nullptr;
    CComplicatedWheel* wheel = nullptr;
};

TEST_F(WheelDamage, TheWheelsRandomNumberIsFixedPerWheelAndSalt) {
    EXPECT_EQ(wheel->RandomNumber(1), wheel->RandomNumber(1));
    EXPECT_NE(wheel->RandomNumber(1), wheel->RandomNumber(2));
    EXPECT_NE(wheel->RandomNumber(1), wheels->GetWheel(1)->RandomNumber(1));
    for (int salt = 0; salt < 8; ++salt) {
        EXPECT_GE(wheel->RandomNumber(salt), 0.0f);
        EXPECT_LE(wheel->RandomNumber(salt), 1.0f);
    }
}

TEST_F(WheelDamage, ImpactsBendTheAxleOrTakeTheWheelOff) {
    wheel->parameters->TyreDamageWeldThreshold = 2.0f;  // the tyre out of reach
    const float t = WheelThreshold();
    EXPECT_FALSE(wheel->DamageWheel(t + 0.25f * 0.05f)) << "d = 0.05: below a tenth, nothing";
    EXPECT_EQ(wheel->axleState, kAxle_Intact);
    EXPECT_FALSE(wheel->DamageWheel(t + 0.25f * 0.5f));
    EXPECT_EQ(wheel->axleState, kAxle_Bent);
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
    EXPECT_FALSE(wheel->DamageWheel(std::nanf("")));
}

TEST_F(WheelDamage, TyreStatesAndTheirGrip) {
    EXPECT_FALSE(wheel->SetTyreState(kTyre_Intact, 0, false, false)) << "the same state";
    EXPECT_TRUE(wheel->SetTyreState(7, 0, false, false)) << "not a state: accepted, nothing changes";
    EXPECT_EQ(wheel->tyreState, kTyre_Intact);
    EXPECT_TRUE(wheel->SetTyreState(kTyre_Derimmed, 2, false, false));
    EXPECT_EQ(wheel->derimSide, 2);
    EXPECT_FLOAT_EQ(dynamics->GetVehicle()->wheels[0].baseGrip, game->Derimmed_FrictionFactor);
    wheel->AddTyreDamage(5.0f);
    EXPECT_EQ(wheel->tyreState, kTyre_Off);
    EXPECT_TRUE(wheel->SetTyreState(kTyre_Intact, 0, false, false));
    EXPECT_EQ(dynamics->GetVehicle()->wheels[0].baseGrip, 1.0f);
    wheel->trackRoadWheel = 1;
    EXPECT_FALSE(wheel->SetTyreState(kTyre_Punctured, 0, true, false)) << "a road wheel's tyre is not damaged";
}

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
    wheel->part = &part;
    EXPECT_FALSE(wheel->SetAxleState(0.0f, kAxle_WheelOff, false));
    part.detachable = 1;
    EXPECT_TRUE(wheel->SetAxleState(0.0f, kAxle_WheelOff, false));
    EXPECT_EQ(wheel->axleState, kAxle_WheelOff);
    EXPECT_TRUE(qv_DynVehicle_IsTyreLost(dynamics->GetVehicle(), 0)) << "switched off in the dynamics";
    EXPECT_EQ(wheels->EffectiveWheelCount(), 3.0f);
    EXPECT_TRUE(wheel->SetAxleState(0.0f, kAxle_Intact, false));
    EXPECT_FALSE(qv_DynVehicle_IsTyreLost(dynamics->GetVehicle(), 0));
    EXPECT_FALSE(wheel->IsWheelOut());
    wheel->AddAxleDamage(1.5f);
    EXPECT_EQ(wheel->axleState, kAxle_Bent);
    EXPECT_NEAR(wheel->bend, 5.0f, 1e-4f) << "max x min(k - b - 1, 1)";
    wheel->part = nullptr;
}

}  // namespace
