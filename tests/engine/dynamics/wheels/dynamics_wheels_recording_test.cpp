// The wheels attachment while its rig records: the vehicle's 80-byte recorded sub-state rides on the rig
// body's recorded object and leaves it when recording stops.
#include <gtest/gtest.h>

#include <cstdint>

#include "dynamics_WheelsSupport.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/vehicle/qv_DynRecordedVehicle.h"

namespace {

class WheelsRecordingTest : public qv_wheels_test::WheelsTest {};

TEST_F(WheelsRecordingTest, TheVehiclesStateIsRecordedWithTheBodyWhileTheRigRecords) {
    qvDynWheelsAttachment* wheels = MakeRig("");
    ASSERT_NE(wheels->GetVehicle(), nullptr);
    rig->StartRecording(3, nullptr);
    QV::IDynRecordedDynamicObject* recorded = qv_Physics_GetRecordedDynamicObject(rig->GetBody());
    ASSERT_NE(recorded, nullptr);
    wheels->GetVehicle()->driveSpeed = 120.0f;
    ASSERT_TRUE(recorded->Record(400));
    int size = 0;
    recorded->GetRecord(400, &size);
    EXPECT_EQ(size, kQvRecordedVehicleSize + 1 + 36) << "the vehicle state, the mode byte, a single body";

    wheels->GetVehicle()->driveSpeed = 0.0f;
    EXPECT_TRUE(recorded->Restore(400));
    EXPECT_NEAR(wheels->GetVehicle()->driveSpeed, 120.0f, 0.02f);

    // Stopped and started again: the new recorded object carries the sub-state once more.
    rig->StopRecording();
    rig->StartRecording(3, nullptr);
    recorded = qv_Physics_GetRecordedDynamicObject(rig->GetBody());
    ASSERT_NE(recorded, nullptr);
    ASSERT_TRUE(recorded->Record(440));
    recorded->GetRecord(440, &size);
    EXPECT_EQ(size, kQvRecordedVehicleSize + 1 + 36);
    rig->StopRecording();
}

}  // namespace
