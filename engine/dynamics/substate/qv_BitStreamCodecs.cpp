/*
 * Packs small signed integers and rarely changing bytes into few bits by sending a short choice
 * first and the full value only when the choice calls for it. Nothing in the stream records the
 * widths, the previous byte or the alternative, so writer and reader must pass the same ones, or
 * everything read afterwards is out of step.
 */
#include "engine/dynamics/substate/qv_BitStreamCodecs.h"

#include "engine/network/bits/qv_BitStream.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr std::uint32_t kQvVarIntSelectorBits = 2;
// The value most vehicle input bytes change to besides 0.
constexpr std::uint8_t kQvByteChangeCommon = 6;

// Complementing a negative value makes both ends of the range equal in size: in 4 bits, -8 becomes
// 7 and fits, while 8 stays 8 and does not.
bool qvFitsSigned(std::int32_t value, int width) {
    const std::uint32_t magnitude = static_cast<std::uint32_t>(value < 0 ? ~value : value);
    return width >= 32 || magnitude < (1u << (width - 1));
}

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
std::uint32_t qvLowBits(std::int32_t value, int width) {
    const auto bits = static_cast<std::uint32_t>(value);
    return width >= 32 ? bits : bits & ((1u << width) - 1u);
}

// The field's top bit is moved up to bit 31 and the arithmetic shift copies it back down: 1101 in
// 4 bits gives -3.
std::int32_t qvSignExtend(std::uint32_t bits, int width) {
    if (width >= 32) return static_cast<std::int32_t>(bits);
    const int shift = 32 - width;
    return static_cast<std::int32_t>(bits << shift) >> shift;
}

}  // namespace

void qv_BitStream_WriteVarInt(qvBitStream* stream, std::int32_t value, int b, int c, int d) {
    QV_ASSERT(b >= 1 && b <= 32 && c >= 1 && c <= 32 && d >= 1 && d <= 32);
    if (value == 0) {
        qv_BitStream_WriteBits(stream, 0, kQvVarIntSelectorBits);
        return;
    }
    // With widths 4, 8 and 16, the value 100 fails the first, fits the second and costs 2 + 8
    // bits. Width d is not tested, so it must hold the largest value sent; higher bits are
    // dropped.
    const int selector = qvFitsSigned(value, b) ? 1 : (qvFitsSigned(value, c) ? 2 : 3);
    const int width = selector == 1 ? b : (selector == 2 ? c : d);
    qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(selector), kQvVarIntSelectorBits);
    qv_BitStream_WriteBits(stream, qvLowBits(value, width), static_cast<std::uint32_t>(width));
}

std::int32_t qv_BitStream_ReadVarInt(qvBitStream* stream, int b, int c, int d) {
    QV_ASSERT(b >= 1 && b <= 32 && c >= 1 && c <= 32 && d >= 1 && d <= 32);
    const std::uint32_t selector = qv_BitStream_ReadBits(stream, kQvVarIntSelectorBits);
    if (selector == 0) return 0;
    const int width = selector == 1 ? b : (selector == 2 ? c : d);
    return qvSignExtend(qv_BitStream_ReadBits(stream, static_cast<std::uint32_t>(width)), width);
}

void qv_BitStream_WriteByteChangeAlt(qvBitStream* stream, std::uint8_t value, std::uint8_t previous,
                                     std::uint8_t alternative) {
    if (value == previous) {
        qv_BitStream_WriteBits(stream, 1, 1);
        return;
    }
    qv_BitStream_WriteBits(stream, 0, 1);
    if (previous != 0) {
        qv_BitStream_WriteBits(stream, value == 0 ? 1 : 0, 1);
        if (value == 0) return;
    }
    if (previous != alternative) {
        qv_BitStream_WriteBits(stream, value == alternative ? 1 : 0, 1);
        if (value == alternative) return;
    }
    qv_BitStream_WriteBits(stream, value, 8);
}

std::uint8_t qv_BitStream_ReadByteChangeAlt(qvBitStream* stream, std::uint8_t previous, std::uint8_t alternative) {
    // An exhausted stream gives 0 here and in the reads below, so the result is then 0 and not
    // previous.
    if (qv_BitStream_ReadBits(stream, 1) != 0) return previous;
    // The value differs from previous: previous 0 means the value is not 0, previous equal to the
    // alternative means it is not the alternative, so those bits were left out.
    if (previous != 0 && qv_BitStream_ReadBits(stream, 1) != 0) return 0;
    if (previous != alternative && qv_BitStream_ReadBits(stream, 1) != 0) return alternative;
    return static_cast<std::uint8_t>(qv_BitStream_ReadBits(stream, 8));
}

void qv_BitStream_WriteByteChange(qvBitStream* stream, std::uint8_t value, std::uint8_t previous) {
    qv_BitStream_WriteByteChangeAlt(stream, value, previous, kQvByteChangeCommon);
}

std::uint8_t qv_BitStream_ReadByteChange(qvBitStream* stream, std::uint8_t previous) {
    return qv_BitStream_ReadByteChangeAlt(stream, previous, kQvByteChangeCommon);
}
