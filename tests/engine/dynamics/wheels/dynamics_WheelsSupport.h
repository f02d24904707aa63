// Shared by the wheels attachment tests: a rig on a lump holding the test car's box model, with the
// driver's controls made first (as a rig's owner makes them) and a wheels attachment created from a
// definition text; and a wheels module that logs its calls.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dynamics_TestSupport.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace qv_wheels_test {

// The box of the test car: 1.6 m wide, 1 m high from 0.2 m, 4.2 m long.
inline constexpr qvBox kWheelsCarBox{{-0.8f, 0.2f, -2.1f}, {0.8f, 1.2f, 2.1f}};

class WheelsTest : public qv_dynamics_test::DynamicsTest {
protected:
    // A rig on a new car lump with THROTTLE, LEFT, RIGHT, BRAKE made, and a wheels attachment made from
    // the definition (null: no creation parameters) and added to it.
    qvDynWheelsAttachment* MakeRig(const char* definition, QV::Lump* lump = nullptr) {
        if (!lump) lump = ModelLump(kWheelsCarBox);
        rigs.push_back(std::make_unique<qvDynRig>());
        rig = rigs.back().get();
        rig->SetUp(lump, nullptr);
        for (const char* name : {"THROTTLE", "LEFT", "RIGHT", "BRAKE"}) rig->AddControl(name, 0);
        auto* wheels = new qvDynWheelsAttachment();
        qvDynRigAttachmentArgs args{definition, nullptr};
        wheels->Initialise(definition ? &args : nullptr);
        rig->AddAttachment(wheels);
        return wheels;
    }
    float Control(const char* name) { return rig->FindControl(name)->GetFloat(); }
    int IntControl(const char* name) { return rig->FindControl(name)->GetInt(); }
    void SetControl(const char* name, float value) { rig->GetControl(name)->SetFloat(value); }

    qvDynRig* rig = nullptr;
};

// The vehicle's step is skipped (its set-up applied, its body frozen and not kept awake), so that
// ProcessDynamics only copies the inputs in and publishes what the test put into the vehicle.
inline void HoldStill(qvDynVehicle* vehicle) {
    qv_DynVehicle_ApplySetup(vehicle, vehicle->setup.get());
    vehicle->keepAwake = false;
    vehicle->body->frozen = 1;
}

// Logs its calls ("<name> <call>") into a shared log.
class LogModule : public qvIDynWheelsModule {
public:
    LogModule(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    ~LogModule() override { Log("deleted"); }
    int Initialise(void*) override { return 0; }
    void Update(qvDynVehicle* vehicle, qvDynRig* rig) override {
        (void)rig;
        Log(vehicle ? "update" : "update without vehicle");
    }
    void Attach(qvDynVehicle* vehicle, qvDynRig* rig) override { Log(vehicle && rig ? "attach" : "attach to nothing"); }
    void Reset() override { Log("reset"); }
    void HandleCommand(const char* command) override {
        Log(command);
        if (onCommand) onCommand();
    }

    std::function<void()> onCommand;

private:
    void Log(const std::string& what) { m_log->push_back(m_name + " " + what); }
    std::string m_name;
    std::vector<std::string>* m_log;
};

}  // namespace qv_wheels_test
