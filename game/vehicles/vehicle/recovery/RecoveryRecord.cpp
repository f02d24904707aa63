/*
 * Takes a vehicle's pose from its body's world matrix and carries a recovery as a fixed run of
 * bytes. Points keep headings as float degrees while records keep them as 16-bit steps, so the
 * encode and decode functions stand between the two. Writer and reader must visit the fields in
 * the same order, because nothing in the bytes names them.
 */
#include "game/vehicles/vehicle/recovery/RecoveryRecord.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The quantised heading's full scale: -180 is 0 and 180 is 65534.
constexpr float kQvHeadingScale = 65534.0f;
// The reader's step per unit (1 / 65534, as the value is written on the wire's side).
constexpr float kQvHeadingUnit = 1.5259255e-05f;

// The body's position and heading.
void TakePose(const CVehicle& vehicle, qvV3* position, float* heading) {
    const qvDynSimpleObject* body = vehicle.GetBody();
    if (!body) {
        *position = {};
        *heading = 0.0f;
        return;
    }
    // Row 3 is the translation and row 2 the forward axis.
    const qvM34& m = body->worldMatrix;
    *position = {m.m[3][0], m.m[3][1], m.m[3][2]};
    *heading = RecoveryPoint_HeadingOf({m.m[2][0], m.m[2][1], m.m[2][2]});
}

}  // namespace

float RecoveryPoint_HeadingOf(const qvV3& forward) {
    if (forward.x == 0.0f && forward.z == 0.0f) return 0.0f;
    return qv_ATan2(forward.z, forward.x) * kQvRadToDeg;
}

void RecoveryPoint::TakeFrom(const CVehicle& vehicle) {
    TakePose(vehicle, &position, &heading);
    const CVehicle* trailer = vehicle.GetTowedVehicle();
    hasTrailer = trailer ? 1 : 0;
    // Without a trailer the trailer pose keeps its earlier values, so hasTrailer must be tested
    // before it is used.
    if (trailer) TakePose(*trailer, &trailerPosition, &trailerHeading);
}

std::uint16_t RecoveryRecord_EncodeHeading(float degrees) {
    const float h = std::isfinite(degrees) ? std::clamp(degrees, -180.0f, 180.0f) : 0.0f;
    // Adding 0.5 rounds to the nearest step: 0 degrees gives 32767.5, stored as 32767, and 200 is
    // clamped to 180 and stored as 65534.
    return static_cast<std::uint16_t>((h + 180.0f) * (1.0f / 360.0f) * kQvHeadingScale + 0.5f);
}

float RecoveryRecord_DecodeHeading(std::uint16_t value) {
    // The encoder never yields 65535, which would decode to slightly more than 180.
    return static_cast<float>(value) * kQvHeadingUnit * 360.0f - 180.0f;
}

void RecoveryRecord_Write(const RecoveryRecord& record, std::uint8_t out[kRecoveryRecordSize]) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kRecoveryRecordSize);
    QV::ByteWriter<std::vector<std::uint8_t>> w(bytes);
    // The delay must stay first, since a cancellation sends just these two bytes.
    w.U16(record.delay);
    w.U8(record.hasTrailer);
    w.U8(0);
    w.U16(record.heading);
    w.U16(record.trailerHeading);
    for (const qvV3* v : {&record.position, &record.trailerPosition}) {
        w.F32(v->x);
        w.F32(v->y);
        w.F32(v->z);
    }
    w.U8(record.suicide);
    w.U8(record.automatic);
    w.U16(0);
    std::copy(bytes.begin(), bytes.end(), out);
}

bool RecoveryRecord_Read(const std::uint8_t* data, int size, RecoveryRecord* out) {
    if (!data || size != kRecoveryRecordSize) {
        qv_Log("Recovery record of %d bytes refused (%d expected)", size, kRecoveryRecordSize);
        return false;
    }
    QV::ByteCursor in(data, static_cast<std::size_t>(size));
    RecoveryRecord record;
    record.delay = in.U16();
    // Any non-zero byte becomes 1 here, whereas suicide and automatic keep the byte as received.
    record.hasTrailer = in.U8() != 0 ? 1 : 0;
    in.Skip(1);
    record.heading = in.U16();
    record.trailerHeading = in.U16();
    for (qvV3* v : {&record.position, &record.trailerPosition}) {
        in.ReadF32(&v->x);
        in.ReadF32(&v->y);
        in.ReadF32(&v->z);
    }
    record.suicide = in.U8();
    record.automatic = in.U8();
    const auto finite = [](const qvV3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    // Headings need no such test, because every 16-bit value decodes to a finite angle.
    if (!in.Ok() || !finite(record.position) || !finite(record.trailerPosition)) {
        qv_Log("Recovery record with a position that is not a number refused");
        return false;
    }
    *out = record;
    return true;
}
