// The driver inputs the vehicles simulated here keep across the world's rewind, and the block pool the
// mechanics tick's handler-list nodes come from.
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/vehicle/dynamics_VehicleSupport.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_StageHandlers.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <gtest/gtest.h>

namespace {

using qv_vehicle_test::VehicleTest;

class VehicleValuesTest : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        qv_DynNetStates_Startup();
    }
    void TearDown() override {
        qv_DynNetStates_SetAllVehicles(false);
        qv_DynNetStates_Shutdown();
        VehicleTest::TearDown();
    }
    static void SetInputs(qvDynVehicle* v, float base) {
        v->throttle = base;
        v->steerLeft = base + 0.1f;
        v->steerRight = base + 0.2f;
        v->brake = base + 0.3f;
        v->handBrakeInput = base + 0.4f;
    }
    static void ExpectInputs(const qvDynVehicle* v, float base) {
        float values[kQvKeptVehicleValues];
        qv_DynNetStates_GetVehicleValues(v, values);
        for (int i = 0; i < kQvKeptVehicleValues; ++i) EXPECT_FLOAT_EQ(values[i], base + 0.1f * static_cast<float>(i)) << i;
    }
};

// Only the vehicles simulated here keep their inputs, unless the all-vehicles switch is on; a vehicle
// destroyed between the save and the restore is skipped.
TEST_F(VehicleValuesTest, TheVehiclesSimulatedHereGetTheirFiveInputsBack) {
    qvDynVehicle* local = Car();
    qvDynVehicle* remote = Car();
    remote->body->stateFlags &= ~kQvStateNew;
    SetInputs(local, 0.1f);
    SetInputs(remote, 0.1f);
    EXPECT_EQ(qv_DynNetStates_SaveVehicleValues(), 1);
    SetInputs(local, 0.5f);
    SetInputs(remote, 0.5f);
    EXPECT_EQ(qv_DynNetStates_RestoreVehicleValues(), 1);
    ExpectInputs(local, 0.1f);
    ExpectInputs(remote, 0.5f);
    EXPECT_EQ(qv_DynNetStates_RestoreVehicleValues(), 0) << "the records went back to the stack";

    qv_DynNetStates_SetAllVehicles(true);
    EXPECT_EQ(qv_DynNetStates_SaveVehicleValues(), 2);
    SetInputs(local, 0.3f);
    SetInputs(remote, 0.3f);
    qv_DynVehicle_Destroy(local);
    Forget(local);
    EXPECT_EQ(qv_DynNetStates_RestoreVehicleValues(), 1);
    ExpectInputs(remote, 0.5f);
}

// A body outside the default world is not simulated in this frame's rewind.
TEST_F(VehicleValuesTest, AVehicleOutOfTheWorldIsNotKept) {
    qvDynVehicle* car = Car();
    qvPhysicsWorld* home = car->body->world;
    car->body->world = nullptr;
    EXPECT_EQ(qv_DynNetStates_SaveVehicleValues(), 0);
    car->body->world = home;
}

// The frame's rewind runs old steps again, which copy old inputs into the vehicles: a vehicle simulated
// here leaves the frame's start with the inputs it came in with, a followed one with the re-run's.
TEST_F(VehicleValuesTest, TheFramesRewindPutsTheLocalInputsBack) {
    qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    const qvPhysicsNetworkServices saved = net;
    static qvDynVehicle* cars[2];
    cars[0] = Car();
    cars[1] = Car();
    cars[1]->body->stateFlags &= ~kQvStateNew;
    SetInputs(cars[0], 0.1f);
    SetInputs(cars[1], 0.1f);
    net.sessionState = [] { return 3; };
    net.partialRewind = [](std::int32_t, std::int32_t) {
        for (qvDynVehicle* v : cars) SetInputs(v, 0.6f);
    };
    qv_Physics_BeginFrame(40, qv_Time_GetMechanicsMs());
    net = saved;
    ExpectInputs(cars[0], 0.1f);
    ExpectInputs(cars[1], 0.6f);
}

class CountingHandler : public qvIDynStageHandler {
public:
    bool Run(void*, int) override { return ++runs >= 2; }
    int runs = 0;
};

// The handler lists take their nodes from the 40-byte block pool and give them back when done.
TEST_F(VehicleValuesTest, HandlerListNodesComeFromTheBlockPool) {
    const int pool = qv_DynNetStates_BlockPool();
    ASSERT_NE(pool, 0);
    qv_DynNetStates_Init();
    EXPECT_EQ(qv_DynNetStates_BlockPool(), pool) << "made once";
    EXPECT_GE(qv_MemPool_GetCapacity(pool), 50);
    const int before = qv_MemPool_GetInUse(pool);
    CountingHandler handler;
    qvDynStageNode* node = qv_DynCallbackList_Add(&handler, nullptr, 3);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->pooled);
    EXPECT_EQ(qv_MemPool_GetInUse(pool), before + 1);
    qv_DynCallbackList_ProcessStage(3);
    EXPECT_EQ(qv_MemPool_GetInUse(pool), before + 1) << "not done yet";
    qv_DynCallbackList_ProcessStage(3);
    EXPECT_EQ(handler.runs, 2);
    EXPECT_EQ(qv_MemPool_GetInUse(pool), before);
}

}  // namespace
