/*
 * Moves values bit by bit between caller memory and a byte buffer, lowest bit first, through one
 * cursor made of a byte pointer and a bit offset. The block calls check the room for the whole
 * count before touching a bit, and the 32-bit calls go through them by way of a four-byte array.
 * Running out sets a flag that nothing here but qv_BitStream_Init clears, so one check after a
 * whole message is enough.
 */
#include "engine/dynamics/substate/qv_BitStream.h"

#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr std::uint32_t kQvBitsPerByte = 8;

void AdvanceBit(qvBitStream* stream) {
    if (++stream->bitOffset == kQvBitsPerByte) {
        stream->bitOffset = 0;
        ++stream->current;
    }
}

}  // namespace

void qv_BitStream_Init(qvBitStream* stream, std::uint8_t* data, std::uint32_t size) {
    stream->current = data;
    stream->end = data ? data + size : data;
    stream->bitOffset = 0;
    stream->overflow = false;
}

std::uint64_t qv_BitStream_BitsLeft(const qvBitStream* stream) {
    if (!stream->current || stream->current >= stream->end) return 0;
    QV_ASSERT(stream->bitOffset < kQvBitsPerByte);
    const auto bytes = static_cast<std::uint64_t>(stream->end - stream->current);
    // Bits already used in the current byte are taken off: 3 bytes left at offset 5 give 24 - 5 =
    // 19. The 64-bit product cannot wrap for a 32-bit byte count.
    return bytes * kQvBitsPerByte - stream->bitOffset;
}

bool qv_BitStream_TryWriteBits(qvBitStream* stream, const void* data, std::uint32_t bit_count) {
    if (qv_BitStream_BitsLeft(stream) < bit_count) {
        stream->overflow = true;
        return false;
    }
    const auto* source = static_cast<const std::uint8_t*>(data);
    for (std::uint32_t i = 0; i < bit_count; ++i) {
        const std::uint8_t bit = (source[i / kQvBitsPerByte] >> (i % kQvBitsPerByte)) & 1u;
        const auto mask = static_cast<std::uint8_t>(1u << stream->bitOffset);
        *stream->current = static_cast<std::uint8_t>(bit ? (*stream->current | mask) : (*stream->current & ~mask));
        AdvanceBit(stream);
    }
    return true;
}

bool qv_BitStream_TryReadBits(qvBitStream* stream, void* data, std::uint32_t bit_count) {
    if (qv_BitStream_BitsLeft(stream) < bit_count) {
        stream->overflow = true;
        // With the position at the end, later reads of one bit or more fail as well, instead of
        // decoding from the middle of a value. A failed write keeps its position.
        qv_BitStream_MoveToEnd(stream);
        return false;
    }
    auto* target = static_cast<std::uint8_t*>(data);
    for (std::uint32_t i = 0; i < bit_count; ++i) {
        const std::uint8_t bit = (*stream->current >> stream->bitOffset) & 1u;
        const auto mask = static_cast<std::uint8_t>(1u << (i % kQvBitsPerByte));
        std::uint8_t& byte = target[i / kQvBitsPerByte];
        byte = static_cast<std::uint8_t>(bit ? (byte | mask) : (byte & ~mask));
        AdvanceBit(stream);
    }
    return true;
}

bool qv_BitStream_WriteBits(qvBitStream* stream, std::uint32_t value, std::uint32_t bit_count) {
    QV_ASSERT(bit_count <= 32);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return qv_BitStream_TryWriteBits(stream, bytes, bit_count);
}

std::uint32_t qv_BitStream_ReadBits(qvBitStream* stream, std::uint32_t bit_count) {
    QV_ASSERT(bit_count <= 32);
    // A read of fewer than 32 bits leaves the remaining target bits as they were, so they must
    // start at zero.
    std::uint8_t bytes[4] = {};
    if (!qv_BitStream_TryReadBits(stream, bytes, bit_count)) return 0;
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void qv_BitStream_MoveToEnd(qvBitStream* stream) {
    stream->current = stream->end;
    stream->bitOffset = 0;
}
