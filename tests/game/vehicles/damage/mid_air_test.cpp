// The mid-air bit of a vehicle body's motion code: set only while no wheel touches the ground, none is
// nearer to it than the mid-air height and the level has nothing that close below the car.
#include <gtest/gtest.h>

#include "../attachments/wheels_TestSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/damage/MotionCode.h"

namespace mid_air_test {

constexpr std::uint32_t kVehicleBodyOwnerType = kLumpOwner_Vehicle | (kLumpSubKind_VehicleBody << 8);
constexpr std::uint32_t kWorldOwnerType = 16;

class MidAir : public qv_wheels_test::WheelDamage {
protected:
    void SetUp() override {
        WheelDamage::SetUp();
        if (HasFatalFailure()) return;
        vehicle->AdoptAttachment(dynamics);
        game->Bonus_MidAirHeight = 2.0f;
        QV::Lump* body = vehicle->GetVehicleLump();
        body->ownerType = kVehicleBodyOwnerType;
        body->owner = vehicle;
        race.level = new QV::Lump("level");
        lumps.push_back(race.level);
        ground = ModelLump({{-50, -2, -50}, {50, 0, 50}}, race.level);  // its top at y = 0
        ground->ownerType = kWorldOwnerType;
        Vehicles_SetRace(&race);
    }
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        WheelDamage::TearDown();
    }
    bool MidAirBit() {
        MotionCode code = 0;
        MotionCode_FromVehicle(&code, vehicle, nullptr);
        return (MotionCode_Byte(code, 2) & kMotion_MidAir) != 0;
    }

    qv_vehicle_test::LevelRace race;
    QV::Lump* ground = nullptr;
};

TEST_F(MidAir, TheBitNeedsNoWheelOnOrNearTheGroundAndNoLevelBelow) {
    qvDynVehicle* dyn = vehicle->GetDynamicsVehicle();
    ASSERT_NE(dyn, nullptr);
    qvDynRigControl* on_ground = vehicle->GetControlSlot(kVehicleControl_NumWheelsOnGround);
    ASSERT_NE(on_ground, nullptr);
    const struct Case {
        const char* what;
        float height;          // of the car's body above the level's top
        int wheelsOnGround;
        float nearestWheel;    // wheel 2's distance to the ground
        std::uint32_t groundOwner;
        unsigned outWheels;    // a bit per wheel that came off
        bool midAir;
    } cases[] = {
        {"high up, every wheel free", 10.0f, 0, kQvWheelNoGround, kWorldOwnerType, 0u, true},
        {"a wheel on the ground", 10.0f, 1, kQvWheelNoGround, kWorldOwnerType, 0u, false},
        {"a wheel nearer than the height", 10.0f, 0, 1.5f, kWorldOwnerType, 0u, false},
        {"that wheel came off", 10.0f, 0, 1.5f, kWorldOwnerType, 1u << 2, true},
        {"every wheel came off", 10.0f, 0, kQvWheelNoGround, kWorldOwnerType, 0xFu, false},
        {"the level within the height below", 1.0f, 0, kQvWheelNoGround, kWorldOwnerType, 0u, false},
        {"only a vehicle's lump below", 1.0f, 0, kQvWheelNoGround, kVehicleBodyOwnerType, 0u, true},
    };
    for (const Case& c : cases) {
        vehicle->GetVehicleLump()->localMatrix.m[3][1] = c.height;
        on_ground->SetInt(c.wheelsOnGround);
        for (qvDynVehicleWheel& w : dyn->wheels) w.length = kQvWheelNoGround;
        dyn->wheels[2].length = c.nearestWheel;
        ground->ownerType = c.groundOwner;
        for (int n = 0; n < 4; ++n) wheels->GetWheel(n)->axleState = (c.outWheels >> n) & 1u ? kAxle_WheelOff : 0;
        EXPECT_EQ(MidAirBit(), c.midAir) << c.what;
    }
    // In a networked race the bit is never set.
    vehicle->GetVehicleLump()->localMatrix.m[3][1] = 10.0f;
    on_ground->SetInt(0);
    dyn->wheels[2].length = kQvWheelNoGround;
    ground->ownerType = kWorldOwnerType;
    for (int n = 0; n < 4; ++n) wheels->GetWheel(n)->axleState = 0;
    ASSERT_TRUE(MidAirBit());
    race.networked = true;
    EXPECT_FALSE(MidAirBit());
}

}  // namespace mid_air_test
