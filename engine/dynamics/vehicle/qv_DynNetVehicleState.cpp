/*
 * Packs a vehicle's drivetrain into a fixed 60-byte block and unpacks it, the two functions
 * mirroring each other field by field, so a change to one needs the same change to the other.
 * Ranged values go through 16-bit steps and lose a little, the timers and slip ratios keep their
 * exact float bits, and small counters and signs share bytes. Writing leaves some bytes as they
 * were, so a caller that compares blocks must start from a buffer with known contents.
 */
#include "engine/dynamics/vehicle/qv_DynNetVehicleState.h"

#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_LittleEndian.h"

#include <algorithm>
#include <bit>

namespace {

namespace LE = QV::LittleEndian;

// An even number of steps gives a symmetric range an exact middle: a wheel speed of 0 in -600 to
// 600 becomes 32767.5, is cut to 32767 and reads back as 0. One step there is about 0.018 rad/s.
constexpr float kQvDrivetrainSteps = 65534.0f;
constexpr std::uint32_t kQvLowFlagBits = 0xF;

struct QvRange {
    float low;
    float high;
};
constexpr QvRange kQvEngineSpeed{0.0f, 2000.0f};
constexpr QvRange kQvSpinSpeed{-600.0f, 600.0f};
constexpr QvRange kQvSuspensionLength{0.0f, 2.0f};
constexpr QvRange kQvSuspensionTop{0.0f, 3.0f};
constexpr QvRange kQvSteering{-0.75f, 0.75f};
constexpr QvRange kQvLean{-3.0f, 3.0f};
constexpr QvRange kQvWheelSpeedFactor{0.0f, 1.0f};

// The clamp comes first because converting a float outside the 16-bit range to that integer type
// is undefined; a steering angle of 1 is therefore stored as 0.75.
void qvPut16(std::uint8_t* at, float v, QvRange r) {
    v = std::clamp(v, r.low, r.high);
    LE::WriteU16(at, static_cast<std::uint16_t>((v - r.low) / (r.high - r.low) * kQvDrivetrainSteps + 0.5f));
}

float qvGet16(const std::uint8_t* at, QvRange r) {
    return static_cast<float>(LE::ReadU16(at)) * (1.0f / kQvDrivetrainSteps) * (r.high - r.low) + r.low;
}

void qvPutFloat(std::uint8_t* at, float v) { LE::WriteU32(at, std::bit_cast<std::uint32_t>(v)); }
float qvGetFloat(const std::uint8_t* at) { return std::bit_cast<float>(LE::ReadU32(at)); }

std::uint32_t qvSigned2(int v) { return static_cast<std::uint32_t>(v) & 0x3u; }
// Undoes the masking of a signed field: gear -1 is stored as 15 in four bits and comes back as -1.
int qvDrivetrainSignExtend(std::uint32_t bits, int width) {
    const int shift = 32 - width;
    return static_cast<std::int32_t>(bits << shift) >> shift;
}

// Sign codes: 0 zero, 1 positive, 3 negative.
std::uint32_t qvSignCode(float v) { return v > 0.0f ? 1u : (v < 0.0f ? 3u : 0u); }
// The size of the value is lost on the way: a skid of 0.4 is read back as 1.
float qvFromSignCode(std::uint32_t code) { return code == 1 ? 1.0f : (code == 3 ? -1.0f : 0.0f); }

// The front lock byte doubles as the simple-tyre model's power-slide byte.
bool qvSimpleTyres(const qvDynVehicle* v) { return (v->flags & kQvVehSimpleTyres) != 0; }

}  // namespace

void qv_DynNetStates_WriteVehicleState(const qvDynVehicle* v, std::uint8_t s[kQvVehicleStateSize]) {
    QV_ASSERT_MSG(v, "qv_DynNetStates_WriteVehicleState needs its dyn vehicle");
    const qvDynVehicleEngine* e = v->engine.get();
    qvPut16(s + 0, e ? e->speed : 0.0f, kQvEngineSpeed);
    qvPut16(s + 2, v->driveSpeed, kQvSpinSpeed);
    std::uint32_t tops = 0;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const qvDynVehicleWheel& w = v->wheels[i];
        qvPut16(s + 4 + 2 * i, w.spin, kQvSpinSpeed);
        qvPut16(s + 12 + 2 * i, w.length, kQvSuspensionLength);
        // A zero top writes no bytes and leaves its bit clear; the reader then sets 0 without
        // looking at the stale bytes.
        if (w.top != 0.0f) {
            qvPut16(s + 20 + 2 * i, w.top, kQvSuspensionTop);
            tops |= 1u << i;
        }
    }
    qvPut16(s + 28, v->steeringAngle, kQvSteering);
    // The reader chooses the field by its own vehicle's simple-tyre flag, so both ends must have
    // it alike.
    const int front = qvSimpleTyres(v) ? (v->powerSlide ? 1 : 0) : v->diffLock[0];
    // Direction 1, gear 3 and front lock -1 pack as 1 + 12 + 192 = 205.
    s[30] = static_cast<std::uint8_t>(qvSigned2(v->direction) | (static_cast<std::uint32_t>(e ? e->gear : 0) & 0xFu) << 2 |
                                      qvSigned2(front) << 6);
    s[31] = static_cast<std::uint8_t>(qvSigned2(v->diffLock[1]) | qvSigned2(v->diffLock[2]) << 2 |
                                      qvSignCode(v->skid[0]) << 4 | qvSignCode(v->skid[1]) << 6);
    // The low flag bits go too, so that reading a written state changes no flag.
    s[32] = static_cast<std::uint8_t>(qvSigned2(v->counterSteer) | (v->flags & kQvLowFlagBits) << 2 | (s[32] & 0xC0u));
    // With all four tops written, the clutch up and a rest counter of 5, the byte is 15 + 160 =
    // 175.
    s[33] = static_cast<std::uint8_t>(tops | (v->clutchDown ? 0x10u : 0u) | (static_cast<std::uint32_t>(v->restCounter) & 0x7u) << 5);
    s[35] = v->airSteps;
    s[36] = static_cast<std::uint8_t>((s[36] & 0xF0u) | (static_cast<std::uint32_t>(v->wheelsOnGround) & 0xFu));
    qvPutFloat(s + 40, e ? e->brakeTimer : 0.0f);
    qvPutFloat(s + 44, e ? e->engineBrakeTimer : 0.0f);
    qvPutFloat(s + 48, v->wheels[0].slipAngleRatio);
    qvPutFloat(s + 52, v->wheels[1].slipAngleRatio);
    qvPut16(s + 56, v->lean, kQvLean);
    qvPut16(s + 58, v->wheelSpeedFactor, kQvWheelSpeedFactor);
}

void qv_DynNetStates_ReadVehicleState(qvDynVehicle* v, const std::uint8_t s[kQvVehicleStateSize]) {
    QV_ASSERT_MSG(v, "qv_DynNetStates_ReadVehicleState needs its dyn vehicle");
    qvDynVehicleEngine* e = v->engine.get();
    // Without an engine the recorded engine values are skipped and the rest of the block is still
    // applied.
    if (e) e->speed = qvGet16(s + 0, kQvEngineSpeed);
    v->driveSpeed = qvGet16(s + 2, kQvSpinSpeed);
    const std::uint32_t tops = s[33] & 0xFu;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        w.spin = qvGet16(s + 4 + 2 * i, kQvSpinSpeed);
        w.length = qvGet16(s + 12 + 2 * i, kQvSuspensionLength);
        w.top = (tops >> i) & 1u ? qvGet16(s + 20 + 2 * i, kQvSuspensionTop) : 0.0f;
    }
    v->steeringAngle = qvGet16(s + 28, kQvSteering);
    v->direction = s[30] & 0x3;
    if (e) e->gear = qvDrivetrainSignExtend((s[30] >> 2) & 0xFu, 4);
    const int front = qvDrivetrainSignExtend((s[30] >> 6) & 0x3u, 2);
    if (qvSimpleTyres(v)) v->powerSlide = front != 0;
    else v->diffLock[0] = static_cast<std::int8_t>(front);
    v->diffLock[1] = static_cast<std::int8_t>(qvDrivetrainSignExtend(s[31] & 0x3u, 2));
    v->diffLock[2] = static_cast<std::int8_t>(qvDrivetrainSignExtend((s[31] >> 2) & 0x3u, 2));
    v->skid[0] = qvFromSignCode((s[31] >> 4) & 0x3u);
    v->skid[1] = qvFromSignCode((s[31] >> 6) & 0x3u);
    v->counterSteer = static_cast<std::int8_t>(qvDrivetrainSignExtend(s[32] & 0x3u, 2));
    // Flags above the low four are this vehicle's own and stay as they are.
    v->flags = (v->flags & ~kQvLowFlagBits) | ((s[32] >> 2) & kQvLowFlagBits);
    v->clutchDown = (s[33] & 0x10u) != 0;
    v->restCounter = (s[33] >> 5) & 0x7;
    v->airSteps = s[35];
    v->wheelsOnGround = s[36] & 0xF;
    if (e) {
        e->brakeTimer = qvGetFloat(s + 40);
        e->engineBrakeTimer = qvGetFloat(s + 44);
    }
    v->wheels[0].slipAngleRatio = qvGetFloat(s + 48);
    v->wheels[1].slipAngleRatio = qvGetFloat(s + 52);
    v->lean = qvGet16(s + 56, kQvLean);
    v->wheelSpeedFactor = qvGet16(s + 58, kQvWheelSpeedFactor);
    v->preStepDone = false;
}
