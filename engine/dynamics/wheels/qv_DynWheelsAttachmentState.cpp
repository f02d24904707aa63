// The wheels attachment's byte forms: the replay record, the after-play state and the packed vehicle
// state (layouts in qv_DynWheelsAttachment.h). Every value is clamped before it is scaled, so no input
// can leave its field's range.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/platform/qv_LittleEndian.h"

namespace {

// The top of the 16-bit scales; 0xFFFF is kept free to mark a lost tyre.
constexpr float kQvWheelsScale16 = 65534.0f;
constexpr std::uint16_t kQvWheelsLostMarker = 0xFFFF;
// The replay record's engine speed: 0..10000 rpm in 126 steps.
constexpr float kQvWheelsRecordMaxRpm = 10000.0f;
constexpr float kQvWheelsRecordRpmSteps = 126.0f;
// Ray offsets kept by the after-play state: -2..2 m; above this a tyre counts as lost.
constexpr float kQvWheelsOffsetRange = 2.0f;
constexpr float kQvWheelsLostAbove = 750.0f;
// The packed drive speed: -600..600 rad/s.
constexpr float kQvWheelsDriveSpeedRange = 600.0f;

// A fraction 0..1 on the 16-bit scale, rounded; a value that is not a number packs as 0.
std::uint16_t QvScale16(float fraction) {
    if (!(fraction >= 0.0f)) return 0;
    return static_cast<std::uint16_t>(std::lround(std::min(fraction, 1.0f) * kQvWheelsScale16));
}

// The height a wheel's packed position is a fraction of: its give, its attach height and a metre of drop.
float QvPositionRange(const qvDynVehicleWheel& w) { return w.give + w.position.y + 1.0f; }

}  // namespace

std::uint8_t qv_DynWheels_PackRpm(float rpm) {
    const float clamped = std::clamp(rpm, 0.0f, kQvWheelsRecordMaxRpm);  // NaN stays NaN: caught below
    if (!(clamped >= 0.0f)) return 0;
    return static_cast<std::uint8_t>(std::lround(clamped * kQvWheelsRecordRpmSteps / kQvWheelsRecordMaxRpm));
}

float qv_DynWheels_UnpackRpm(std::uint8_t value) { return value * kQvWheelsRecordMaxRpm / kQvWheelsRecordRpmSteps; }

// ---- Replay record -----------------------------------------------------------------------------------------------

void qvDynWheelsAttachment::WriteRecord(std::uint8_t* bytes) {
    if (!m_vehicle) return;
    bytes[0] = static_cast<std::uint8_t>(m_vehicle->engine->gear);
    bytes[1] = qv_DynWheels_PackRpm(m_vehicle->engine->rpm);
    bytes[3] = static_cast<std::uint8_t>(m_vehicle->wheelsOnGround);
}

void qvDynWheelsAttachment::ReadRecord(const std::uint8_t* bytes) {
    if (!m_vehicle) return;
    // A record names a gear of the ratio table only: whatever the byte holds, the gear stays an index of it.
    m_vehicle->engine->gear = std::clamp<int>(static_cast<std::int8_t>(bytes[0]), -1, kQvMaxGears);
    m_vehicle->wheelsOnGround = bytes[3];
    m_vehicle->engine->rpm = qv_DynWheels_UnpackRpm(bytes[1]);
}

// ---- After-play state --------------------------------------------------------------------------------------------

void qvDynWheelsAttachment::Save(std::uint8_t* bytes) {
    if (!m_vehicle) return;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const float angle = m_wheelRotation[i] ? m_wheelRotation[i]->GetFloat() : 0.0f;
        QV::LittleEndian::WriteU16(bytes + 2 * i, QvScale16(angle / 360.0f));
    }
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const float offset = m_vehicle->wheels[i].rayOffset;
        const std::uint16_t value =
            offset > kQvWheelsLostAbove
                ? kQvWheelsLostMarker
                : QvScale16((std::clamp(offset, -kQvWheelsOffsetRange, kQvWheelsOffsetRange) + kQvWheelsOffsetRange) /
                            (2.0f * kQvWheelsOffsetRange));
        QV::LittleEndian::WriteU16(bytes + 8 + 2 * i, value);
    }
}

void qvDynWheelsAttachment::Restore(const std::uint8_t* bytes) {
    if (!m_vehicle) return;
    RewriteWheelsOnGround();
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const std::uint16_t u = QV::LittleEndian::ReadU16(bytes + 2 * i);
        if (m_wheelRotation[i]) m_wheelRotation[i]->SetFloat(u * 360.0f / kQvWheelsScale16);
    }
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const std::uint16_t u = QV::LittleEndian::ReadU16(bytes + 8 + 2 * i);
        if (u == kQvWheelsLostMarker) {
            m_vehicle->wheels[i].rayOffset = 0.0f;
            qv_DynVehicle_SetTyreLost(m_vehicle, i, true);  // marks the set-up block changed
        } else {
            m_vehicle->wheels[i].rayOffset = u * (2.0f * kQvWheelsOffsetRange) / kQvWheelsScale16 - kQvWheelsOffsetRange;
        }
    }
}

// ---- Packed vehicle state ----------------------------------------------------------------------------------------

void qvDynWheelsAttachment::PackVehicleState(std::uint8_t* out) const {
    if (!m_vehicle) return;
    const qvDynVehicle* v = m_vehicle;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const qvDynVehicleWheel& w = v->wheels[i];
        const float range = QvPositionRange(w);
        const float fraction = range > 0.0f ? std::max(std::min(w.length, range), 0.0f) / range : 0.0f;
        QV::LittleEndian::WriteU16(out + 2 * i, QvScale16(fraction));
    }
    out[10] = static_cast<std::uint8_t>((v->restCounter & 7) | (v->direction & 3) << 3 | (v->wheelsOnGround & 7) << 5);
    out[11] = v->body ? v->body->frozen : 0;
}

void qvDynWheelsAttachment::UnpackVehicleState(const std::uint8_t* in) {
    if (!m_vehicle) return;
    qvDynVehicle* v = m_vehicle;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        w.length = QV::LittleEndian::ReadU16(in + 2 * i) * QvPositionRange(w) / kQvWheelsScale16;
    }
    v->driveSpeed = QV::LittleEndian::ReadU16(in + 8) * (2.0f * kQvWheelsDriveSpeedRange) / kQvWheelsScale16 -
                    kQvWheelsDriveSpeedRange;
    v->restCounter = in[10] & 7;
    v->direction = in[10] >> 3 & 3;
    v->wheelsOnGround = in[10] >> 5 & 7;
    if (v->body) v->body->frozen = in[11];
    v->steeringAngle = 0.0f;
    RewriteWheelsOnGround();
}

void qvDynWheelsAttachment::RewriteWheelsOnGround() {
    if (m_wheelsOnGround && m_vehicle) m_wheelsOnGround->SetInt(m_vehicle->wheelsOnGround);
}
