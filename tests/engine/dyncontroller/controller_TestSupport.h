// Shared by the dynamics controller tests: the controller set up and torn down around each test, a
// holder that reaches a body through a pointer (the physics layer's two-offset layout), and a call log.
#pragma once

#include "engine/dyncontroller/qv_DynController.h"
#include "engine/dyncontroller/qv_DynDependency.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qv_controller_test {

struct FakeBody {
    float matrix[12] = {};
    float velocity[3] = {};
    float omega[3] = {};
    float mass = 0.0f;
    float centre[3] = {};
    float inertia[3] = {};
    float density = 0.0f;
    void* shape = nullptr;
    void* substance = nullptr;
    float start_velocity[3] = {};
    float local[12] = {};
};

// The controller's word first, then the body pointer.
struct TestHolder {
    qvDynElement* element = nullptr;
    FakeBody* body = nullptr;
    std::int32_t values[8] = {};
};

inline std::vector<std::string>& CallLog() {
    static std::vector<std::string> log;
    return log;
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(qv_DynController_Setup(), 0);
        CallLog().clear();
    }
    void TearDown() override { qv_DynController_Shutdown(); }

    // A root class with n plain int attributes at values[0..n-1].
    static qvDynControllerClass* IntClass(int n, qvDynChangeCallback change = nullptr) {
        qvDynControllerClass* cls = qv_DynController_CreateClass(qv_DynController_GetElementClass(1));
        for (int i = 0; i < n; ++i) {
            qv_DynController_AddInt32Attribute(cls, kQvDynTypeSigned, change, "value",
                                               static_cast<int>(offsetof(TestHolder, values) + 4 * i));
        }
        return cls;
    }

    // Holders outlive the controller's shut-down in TearDown, which detaches what is still attached.
    TestHolder holder, other, a, b;
};

}  // namespace qv_controller_test
