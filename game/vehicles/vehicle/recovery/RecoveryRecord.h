// RecoveryRecord and RecoveryPoint: where a recovery puts a vehicle back, as the recovery controller keeps
// it and as it travels to the host in vehicle input event 1.
//
// A RecoveryPoint is a remembered safe pose: a position and a heading (degrees about y: atan2 of the body's
// forward axis' z and x) and, for a vehicle that tows, the trailer's. A RecoveryRecord is one recovery
// asked for: the delay, the point with its headings quantised to 16 bits, and two flags.
//
// The record's 36 bytes, little-endian, written field by field:
//
//   offset  size  field
//   0       2     delay in milliseconds (unsigned)
//   2       1     has trailer (0 or 1)
//   3       1     padding (0)
//   4       2     heading, quantised
//   6       2     trailer heading, quantised
//   8       12    position x, y, z (floats)
//   20      12    trailer position x, y, z (floats)
//   32      1     suicide: the vehicle's charging rule says this is not a normal recovery
//   33      1     automatic
//   34      2     padding (0)
//
// A heading h is clamped to -180..180 and stored as the integer part of (h + 180) / 360 x 65534 + 0.5; the
// reader gives back value / 65534 x 360 - 180.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;

inline constexpr int kRecoveryRecordSize = 36;
// The payload of a cancellation (event 3): the record's first two bytes.
inline constexpr int kRecoveryCancelSize = 2;

struct RecoveryPoint {
    std::uint8_t hasTrailer = 0;
    qvV3 position{};
    qvV3 trailerPosition{};
    float heading = 0.0f;         // degrees
    float trailerHeading = 0.0f;  // degrees

    // From the vehicle's body pose and, when a vehicle is attached at its hitch, that vehicle's.
    void TakeFrom(const CVehicle& vehicle);
};

struct RecoveryRecord {
    std::uint16_t delay = 0;  // ms
    std::uint8_t hasTrailer = 0;
    std::uint16_t heading = 0;
    std::uint16_t trailerHeading = 0;
    qvV3 position{};
    qvV3 trailerPosition{};
    std::uint8_t suicide = 0;
    std::uint8_t automatic = 0;
};

// The heading in degrees of a forward axis: atan2(z, x), 0 when both are 0.
float RecoveryPoint_HeadingOf(const qvV3& forward);
// A heading quantised for the record; a heading that is not a number is taken as 0.
std::uint16_t RecoveryRecord_EncodeHeading(float degrees);
float RecoveryRecord_DecodeHeading(std::uint16_t value);
// The 36 bytes of the record.
void RecoveryRecord_Write(const RecoveryRecord& record, std::uint8_t out[kRecoveryRecordSize]);
// Reads a record of exactly 36 bytes. False (logged, *out untouched) for another size or a position that
// is not a number: a peer's record must not move a vehicle to nowhere.
bool RecoveryRecord_Read(const std::uint8_t* data, int size, RecoveryRecord* out);
