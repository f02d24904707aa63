// A followed object that answers nothing: the camera tests and benchmarks derive their targets from it and
// override what they need.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/maths/vector/qv_Vector.h"
#include "game/core/targets/ICameraTarget.h"

namespace camera_target_test {

// Answers as a followed object at rest at the origin, so a derived test target overrides just the
// calls its case varies. No member holds state: each call answers from constants, in any order,
// and the setters drop their arguments. Pointer results are null except the name, so code under
// test meets a target without anchor, lump, water plane or camera details.
class TargetBase : public ICameraTarget {
public:
    void GetMatrix(qvM34* out) override { *out = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}; }
    // An array parameter is really a pointer, so sizeof(out) would give the pointer's size; the
    // six floats are counted explicitly.
    void GetBounds(float out[6]) override { std::memset(out, 0, 6 * sizeof(float)); }
    void GetPosition(qvV3* out) override { *out = qvV3{}; }
    void GetVelocity(qvV3* out) override { *out = qvV3{}; }
    void GetAngularVelocity(qvV3* out) override { *out = qvV3{}; }
    bool IsExternallyMoved() override { return false; }
    bool IsBraking() override { return false; }
    bool IsAccelerating() override { return false; }
    int TakeWasPlaced() override { return 0; }
    bool GetWaterFlag() override { return false; }
    qvPhysicsObject* GetWaterPlane() override { return nullptr; }
    const std::uint32_t* GetCameraAnchor() override { return nullptr; }
    void GetLookPivot(qvV3* out) override { *out = qvV3{}; }
    bool IsRocking() override { return false; }
    bool UsesOwnUp() override { return false; }
    // False comes with the output left unwritten, so a caller must test the result before reading
    // the vector.
    bool GetGroundNormal(qvV3*) override { return false; }
    bool GetCameraOffsets(float*, float*) override { return false; }
    void SetBodyVisible(bool) override {}
    const char* GetName() override { return "target"; }
    const ITargetSpecificCameraDetails* GetCameraDetails() override { return nullptr; }
    int GetOwnerNumber() override { return 0; }
    QV::Lump* GetLump() override { return nullptr; }
    float GetWaterValue() override { return 0.0f; }
    bool GetInCarPosition(qvV3*) override { return false; }
    void SetDriverAnimation(int) override {}
    void AttachToDriver(QV::Lump*) override {}
    void ResetDriverAnimation() override {}
    int GetWheelsOnGround() override { return 4; }
};

}  // namespace camera_target_test
