// Shared by the complicated wheels' tests: the wheels made by class name on the fixture's vehicle, the
// dynamics wheels under them with a wheel folder that has a rim and a tyre model, owners that pay for
// repairs, a race with wheel prices, and ganged extra wheels.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "structure_TestSupport.h"

namespace qv_wheels_test {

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

class WheelDamage : public ComplicatedWheels {
protected:
    void SetUp() override {
        ComplicatedWheels::SetUp();
        Build();
    }
    // A wheel folder "std" under the working folder (the fixture's temporary folder) with a rim and a tyre
    // model, so that every tyre set has a lump (a tyre can come off).
    void WriteWheelFolder() {
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(temp.Path());
        const std::filesystem::path dir = std::filesystem::path(temp.Path()) / "[Vehicles]" / "WHEELS" / "std";
        std::filesystem::create_directories(dir);
        std::vector<std::string> names{"RIM", "TYRE"};
        names.insert(names.end(), extraModels.begin(), extraModels.end());
        for (const std::string& name : names) {
            QV::Lump root(name.c_str());
            ASSERT_EQ(root.SaveFile((dir / name).string().c_str(), 0, 0), 0);
        }
        if (!wheelScript.empty()) std::ofstream(dir / "CComplicatedWheelParameters.lua", std::ios::binary) << wheelScript;
    }
    // The dynamics wheels and four complicated wheels on the fixture's vehicle.
    void Build() {
        WriteWheelFolder();
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
        vehicle->GetRig().SetUp(AddLump("body"), nullptr);
        qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
        dynamics = dynamic_cast<qvDynWheelsAttachment*>(vehicle->GetRig().CreateAttachment("DynamicsWheels", &args));
        wheels = Create("wheel_folder_name std");
        for (int n = 0; n < wheelCount; ++n) wheels->GetWheel(n);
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
        if (!previousFolder.empty()) std::filesystem::current_path(previousFolder);
        ComplicatedWheels::TearDown();
    }
    float WheelThreshold() const { return 0.75f + 0.25f * wheel->RandomNumber(1); }
    float TyreThreshold() const { return 0.5f + 0.5f * wheel->RandomNumber(2); }

    int wheelCount = 4;
    // More models of the wheel folder and its parameter script (set before the fixture's set-up builds).
    std::vector<std::string> extraModels;
    std::string wheelScript;
    std::filesystem::path previousFolder;
    qvDynWheelsAttachment* dynamics = nullptr;
    CComplicatedWheels* wheels = nullptr;
    CComplicatedWheel* wheel = nullptr;
};

// Records the charges; pays while it has credit left (prices as charged).
class PayingOwner : public qv_vehicle_test::TestOwner {
public:
    using TestOwner::TestOwner;
    bool ChargeForRepair(int price, int reason) override {
        EXPECT_EQ(reason, 1);
        charges.push_back(price);
        if (price > credit) return false;
        credit -= price;
        return true;
    }
    int credit = 1000000;
    std::vector<int> charges;
};

class WheelPrices : public qv_vehicle_test::TestRace {
public:
    float GetTyreRepairPrice(int tyre_state) const override { return tyre_state == kTyre_Off ? 300.0f : 50.0f * tyre_state; }
    float GetAxleRepairPrice() const override { return 200.0f; }
};

// The wheels of a vehicle its owner pays for, in a race with wheel prices.
class WheelRepairs : public WheelDamage {
protected:
    void SetUp() override {
        ComplicatedWheels::SetUp();
        vehicle = NewVehicle("Owned", &owner);
        Vehicles_SetRace(&race);
        Build();
    }
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        WheelDamage::TearDown();
    }
    // A lost tyre and an axle bent half way (5 of 10 degrees).
    void Damage() {
        wheels->Reset();
        wheel->SetTyreState(kTyre_Off, 0, true, true);
        wheel->SetAxleState(5.0f, kAxle_Bent, true);
        ASSERT_EQ(wheel->tyreState, kTyre_Off);
        ASSERT_EQ(wheel->axleState, kAxle_Bent);
    }

    PayingOwner owner{1};
    WheelPrices race;
};

class GangedWheels : public WheelDamage {
protected:
    void SetUp() override {
        wheelCount = 6;  // wheels 4 and 5 follow wheels 0 and 1 (their suspension sources)
        WheelDamage::SetUp();
    }
};

}  // namespace qv_wheels_test
