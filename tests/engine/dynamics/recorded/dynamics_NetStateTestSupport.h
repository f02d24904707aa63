// Shared by the recorded-state tests: the physics fixture at a 40 ms mechanics step, the network
// states' services up and the dynamics state's network part reset around each test, and a sub-state
// that packs a counter.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/dynamics/substate/qv_DynSubState.h"
#include "engine/physics/physics_TestSupport.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace qv_netstate_test {

class NetStateTest : public qv_physics_test::PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        stepBefore = qv_Time_GetMechanicsStep();
        qv_Time_SetMechanicsStep(0.04f);
        qv_Dynamics_State().net.~qvDynNetState();
        new (&qv_Dynamics_State().net) qvDynNetState();
        qv_DynNetStates_Startup();
    }
    void TearDown() override {
        qv_DynNetStates_Shutdown();
        PhysicsTest::TearDown();
        qv_Dynamics_State().net.~qvDynNetState();
        new (&qv_Dynamics_State().net) qvDynNetState();
        qv_Time_SetMechanicsStep(stepBefore);
    }
    float stepBefore = 0.0f;
};

// A sub-state of size bytes, each the counter plus its index.
class CounterState : public QV::DynSubStateBase {
public:
    explicit CounterState(int size) : m_size(size) {}
    int GetStateSize() override { return m_size; }
    void WriteState(std::uint8_t* destination) override {
        for (int i = 0; i < m_size; ++i) destination[i] = static_cast<std::uint8_t>(counter + i);
    }
    void ReadState(const std::uint8_t* source) override {
        counter = source[0];
        ++reads;
    }
    std::uint8_t counter = 0;
    int reads = 0;

private:
    int m_size;
};

}  // namespace qv_netstate_test
