/*
 * Turns pedal and axis values into bytes and back, and codes a block of records as bits. The
 * header comes first: its flags, gathered over the whole block, decide which groups the records
 * carry, so the writer and the reader must hand those same flags to each record of the block.
 * Encode and Decode must go through the fields in the same order, because nothing in the stream
 * marks where a field begins.
 */
#include "game/vehicles/vehicle/network/VehicleControls.h"

#include <algorithm>
#include <cmath>

#include "engine/dynamics/substate/qv_BitStreamCodecs.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr float kQvPedalLevels = 6.0f;
constexpr float kQvAxisLevels = 254.0f;

// The byte-0 flags that travel in the header's groups (everything but the steering bits).
constexpr std::uint8_t kQvSpecials = kControls_Repair | kControls_JumpStart | kControls_WheelSpin;

bool Bit(qvBitStream* stream) { return qv_BitStream_ReadBit(stream); }
void PutBit(qvBitStream* stream, bool bit) { qv_BitStream_WriteBit(stream, bit); }

// The pedal and steering bytes go through the engine's byte change codec, whose common value is the full
// pedal.
static_assert(kControls_PedalFull == 6, "the byte change codec's common value");
void EncodeByte(qvBitStream* stream, std::uint8_t value, std::uint8_t previous) {
    qv_BitStream_WriteByteChange(stream, value, previous);
}
std::uint8_t DecodeByte(qvBitStream* stream, std::uint8_t previous) { return qv_BitStream_ReadByteChange(stream, previous); }

// The flag of byte 0 written or read when its group is present; cleared when it is not.
void EncodeFlag(qvBitStream* stream, std::uint8_t byte0, std::uint8_t flag) { PutBit(stream, (byte0 & flag) != 0); }
// When the group is absent the && stops before Bit, so no bit is consumed and the reader stays in
// step with the writer.
void DecodeFlag(qvBitStream* stream, std::uint8_t* byte0, std::uint8_t flag, bool present) {
    const bool on = present && Bit(stream);
    *byte0 = static_cast<std::uint8_t>(on ? (*byte0 | flag) : (*byte0 & ~flag));
}

}  // namespace

std::uint8_t VehicleControls_PackPedal(float value) {
    // Infinities are caught here too: plus infinity packs as 0, not as the full pedal. A NaN would
    // pass through the clamp, and converting it to an integer is undefined.
    if (!std::isfinite(value)) return 0;
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * kQvPedalLevels + 0.5f);
}

std::uint8_t VehicleControls_PackAxis(float value) {
    if (!std::isfinite(value)) return 0;
    // The centre survives the round trip: 0 gives (254 + 1) x 0.5 = 127.5, stored as 127, which
    // ApplyAxis turns back into exactly 0.
    return static_cast<std::uint8_t>(((std::clamp(value, -1.0f, 1.0f) + 1.0f) * kQvAxisLevels + 1.0f) * 0.5f);
}

float VehicleControls_ApplyPedal(std::uint8_t value) {
    // A brake byte needs its hand brake bit masked off first: 0x80 alone would be clamped to 6 and
    // applied as a full pedal.
    return static_cast<float>(std::min(value, kControls_PedalFull)) / kQvPedalLevels;
}

float VehicleControls_ApplyAxis(std::uint8_t value) {
    return static_cast<float>(std::min(value, kControls_AxisFull)) * 2.0f / kQvAxisLevels - 1.0f;
}

VehicleControls VehicleControls_Default() {
    VehicleControls record;
    // Bytes 3 and 4 left at 0 mean released only while the recover flag is clear; applied as axes
    // they would give -1.
    record.bytes[2] = kControls_HandBrake;
    return record;
}

std::uint32_t VehicleControls_BlockFlags(const VehicleControls* records, int count) {
    std::uint32_t flags = 0;
    if (!records || count <= 0) return flags;
    const std::uint8_t steering = records[0].bytes[0] & kControls_SteeringMask;
    for (int i = 0; i < count; ++i) {
        const auto& b = records[i].bytes;
        if (b[2] != 0) flags |= kControlsBlock_Brakes;
        if (b[0] & kQvSpecials) flags |= kControlsBlock_Specials;
        // Comparing with the first record is enough: if no record differs from it, no two
        // neighbours differ either.
        if ((b[0] & kControls_SteeringMask) != steering) flags |= kControlsBlock_Steering;
        if (b[0] & kControls_Horn) flags |= kControlsBlock_Horn;
        if (b[0] & kControls_Activate) flags |= kControlsBlock_Activate;
        if (b[0] & kControls_Recover) flags |= kControlsBlock_Recover;
    }
    return flags;
}

void VehicleControls_WriteHeader(const VehicleControls* records, int count, qvBitStream* stream, std::uint32_t* flags) {
    const std::uint32_t computed = VehicleControls_BlockFlags(records, count);
    qv_BitStream_WriteBits(stream, computed, kControlsBlock_HeaderBits);
    // The bit is written even for an empty block, as 0, because the reader takes one whenever the
    // steering flag is clear.
    if (!(computed & kControlsBlock_Steering)) PutBit(stream, records && count > 0 && (records[0].bytes[0] & 1));
    if (flags) *flags = computed;
}

void VehicleControls_ReadHeader(qvBitStream* stream, std::uint32_t* flags, VehicleControls* previous) {
    const std::uint32_t read = qv_BitStream_ReadBits(stream, kControlsBlock_HeaderBits);
    if (!(read & kControlsBlock_Steering)) {
        const std::uint8_t bit = Bit(stream) ? 1 : 0;
        // Decode copies these bits from record to record, so setting them in the record before the
        // first one carries them through the block.
        if (previous) previous->bytes[0] = static_cast<std::uint8_t>((previous->bytes[0] & ~kControls_SteeringMask) | bit);
    }
    if (flags) *flags = read;
}

void VehicleControls_Encode(const VehicleControls& record, const VehicleControls& previous, qvBitStream* stream,
                            std::uint32_t flags) {
    const auto& b = record.bytes;
    const auto& p = previous.bytes;
    PutBit(stream, record == previous);
    if (record == previous) return;
    if (flags & kControlsBlock_Steering) PutBit(stream, (b[0] & 1) != 0);
    // With no flags, a zeroed previous record and only the throttle at 6, the record takes 5 bits:
    // 0 for not the same, 0 and 1 for the throttle, then 1 and 1 for the unchanged bytes 3 and 4.
    EncodeByte(stream, b[1], p[1]);
    if (flags & kControlsBlock_Brakes) EncodeByte(stream, b[2], p[2]);
    EncodeByte(stream, b[3], p[3]);
    EncodeByte(stream, b[4], p[4]);
    if (flags & kControlsBlock_Specials) {
        // Flags go out as they are, not as changes against the previous record.
        EncodeFlag(stream, b[0], kControls_Repair);
        EncodeFlag(stream, b[0], kControls_JumpStart);
        EncodeFlag(stream, b[0], kControls_WheelSpin);
    }
    if (flags & kControlsBlock_Horn) EncodeFlag(stream, b[0], kControls_Horn);
    if (flags & kControlsBlock_Activate) EncodeFlag(stream, b[0], kControls_Activate);
    if (flags & kControlsBlock_Recover) EncodeFlag(stream, b[0], kControls_Recover);
}

void VehicleControls_Decode(VehicleControls* out, const VehicleControls& previous, qvBitStream* stream,
                            std::uint32_t flags) {
    QV_ASSERT_MSG(out, "VehicleControls_Decode needs its vehicle controls");
    if (Bit(stream)) {
        *out = previous;
        return;
    }
    // Built apart from the output, so out may be the same object as previous, whose bytes are
    // still being read below.
    VehicleControls record;
    auto& b = record.bytes;
    const auto& p = previous.bytes;
    b[0] = (flags & kControlsBlock_Steering) ? (Bit(stream) ? 1 : 0) : (p[0] & kControls_SteeringMask);
    b[1] = DecodeByte(stream, p[1]);
    // A clear flag means byte 2 is 0 in every record of the block, so 0 is exact and the previous
    // value is not needed.
    b[2] = (flags & kControlsBlock_Brakes) ? DecodeByte(stream, p[2]) : 0;
    b[3] = DecodeByte(stream, p[3]);
    b[4] = DecodeByte(stream, p[4]);
    const bool specials = (flags & kControlsBlock_Specials) != 0;
    DecodeFlag(stream, &b[0], kControls_Repair, specials);
    DecodeFlag(stream, &b[0], kControls_JumpStart, specials);
    DecodeFlag(stream, &b[0], kControls_WheelSpin, specials);
    DecodeFlag(stream, &b[0], kControls_Horn, (flags & kControlsBlock_Horn) != 0);
    DecodeFlag(stream, &b[0], kControls_Activate, (flags & kControlsBlock_Activate) != 0);
    DecodeFlag(stream, &b[0], kControls_Recover, (flags & kControlsBlock_Recover) != 0);
    *out = record;
}
