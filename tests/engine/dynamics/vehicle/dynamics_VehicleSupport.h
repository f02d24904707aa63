// Shared by the dynamics vehicle tests: the dynamics fixture with a car (a lump holding a box model, given
// its body by the vehicle itself) that the fixture destroys before the lumps go, and small setters for the
// per-step state the passes read.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dynamics_TestSupport.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_PhysicsObject.h"

namespace qv_vehicle_test {

// The box of the test car's model: 2.2 m wide, 1.4 m high from 0.2 m, 4.8 m long.
inline constexpr qvBox kCarBox{{-1.1f, 0.2f, -2.4f}, {1.1f, 1.6f, 2.4f}};

class VehicleTest : public qv_dynamics_test::DynamicsTest {
protected:
    void TearDown() override {
        for (qvDynVehicle* vehicle : vehicles) qv_DynVehicle_Destroy(vehicle);
        vehicles.clear();
        DynamicsTest::TearDown();
    }

    // A car whose lump holds the box model; its body and set-up are the vehicle's defaults (not applied).
    qvDynVehicle* Car(const qvBox& box = kCarBox) {
        QV::Lump* lump = ModelLump(box);
        qvDynVehicle* vehicle = qv_DynVehicle_Create(lump);
        vehicle->body->centreOfMass.x = 0.0f;
        vehicles.push_back(vehicle);
        return vehicle;
    }
    // A car with its set-up applied, its centre of mass on the centre line (the fitted body's bounds may
    // be off it by the hull build's tolerance).
    qvDynVehicle* AppliedCar() {
        qvDynVehicle* vehicle = Car();
        qv_DynVehicle_ApplySetup(vehicle, vehicle->setup.get());
        return vehicle;
    }
    // Forgets a vehicle the test destroyed itself.
    void Forget(qvDynVehicle* vehicle) { std::erase(vehicles, vehicle); }

    std::vector<qvDynVehicle*> vehicles;
};

// Every wheel standing on level ground (normal up) at the given suspension length.
inline void StandOnGround(qvDynVehicle* vehicle, float length) {
    for (qvDynVehicleWheel& w : vehicle->wheels) {
        w.length = length;
        w.previousLength = length;
        w.contact.flags = 1;
        w.contact.normal = {0.0f, 1.0f, 0.0f};
    }
}

inline bool Finite(const qvV3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace qv_vehicle_test
