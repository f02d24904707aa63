/*
 * Packs values into a byte buffer at bit granularity and unpacks them again. Two loops, one
 * storing and one loading up to 32 bits, do the bit work; single bits, byte blocks, floats and
 * 64-bit values are broken down into calls to them. The stream's reads and writes first check the
 * room and then pass cursor and offset to a primitive, which updates the offset in place and
 * returns the new cursor. A reader must ask for the same widths in the same order as the writer,
 * since nothing in the buffer marks where a value ends.
 */
#include "engine/network/bits/qv_BitStream.h"

#include "engine/system/diag/qv_Assert.h"

#include <cstring>

namespace {

constexpr std::uint32_t kQvBitsPerByte = 8;

// Shifting a 32-bit value by 32 is undefined, so a full-width count returns the value unmasked.
// For a count of 5 the mask is 31.
std::uint32_t LowBits(std::uint32_t value, std::uint32_t count) {
    return count >= 32 ? value : value & ((1u << count) - 1u);
}

}  // namespace

// ---- packing primitives ----------------------------------------------------------------------------

std::uint8_t* qv_BitPack_WriteU32(std::uint8_t* p, std::int32_t& offset, std::uint32_t value, std::uint32_t count) {
    QV_ASSERT_MSG(count <= 32 && offset >= 0 && offset < 8, "a packed value is at most 32 bits, from a bit offset 0-7 in its byte");
    // Returns before *p is touched, so a zero-bit write may be given a pointer just past the
    // buffer.
    if (count == 0) return p;
    auto k = static_cast<std::uint32_t>(offset);
    value = LowBits(value, count);
    *p = static_cast<std::uint8_t>(*p & ((1u << k) - 1u));  // clear the bits at and above the offset
    // Each pass completes the current byte and opens the next. With offset 6 and 10 bits, bits 0-1
    // fill the first byte, bits 2-7 open the second and bits 8-9 are left for the store after the
    // loop. The comparison is strict so that a value ending exactly on a byte boundary leaves the
    // following byte alone, which may lie outside the buffer.
    while (k + count > kQvBitsPerByte) {
        *p = static_cast<std::uint8_t>(*p | (value << k));
        ++p;
        // The value's next k bits land in the low bits of the next byte; the rest of that byte is zero.
        *p = static_cast<std::uint8_t>((value >> (kQvBitsPerByte - k)) & ((1u << k) - 1u));
        // Eight bits are gone, 8-k into the old byte and k into the new one, so the same k holds
        // for the next pass.
        value >>= kQvBitsPerByte;
        count -= kQvBitsPerByte;
    }
    *p = static_cast<std::uint8_t>(*p | (value << k));
    const std::uint32_t next = k + count;
    if (next < kQvBitsPerByte) {
        *p = static_cast<std::uint8_t>(*p & ((1u << next) - 1u));
        offset = static_cast<std::int32_t>(next);
        return p;
    }
    // The byte is full, so the position rests on bit 0 of the next one. After a buffer's last byte
    // that pointer equals its end and must not be dereferenced.
    offset = 0;
    return p + 1;
}

const std::uint8_t* qv_BitPack_ReadU32(const std::uint8_t* p, std::int32_t& offset, std::uint32_t& result,
                                       std::uint32_t count) {
    QV_ASSERT_MSG(count <= 32 && offset >= 0 && offset < 8, "a packed value is at most 32 bits, from a bit offset 0-7 in its byte");
    auto k = static_cast<std::uint32_t>(offset);
    std::uint64_t gathered = 0;
    std::uint32_t shift = 0;
    std::uint32_t left = count;
    // Only bytes that hold requested bits are read.
    while (left > 0) {
        const std::uint32_t available = kQvBitsPerByte - k;
        // Ten bits from offset 6 are taken as 2 and then 8, placed in the result at shifts 0 and
        // 2.
        const std::uint32_t take = left < available ? left : available;
        gathered |= static_cast<std::uint64_t>((*p >> k) & ((1u << take) - 1u)) << shift;
        shift += take;
        left -= take;
        k += take;
        if (k == kQvBitsPerByte) {
            k = 0;
            ++p;
        }
    }
    result = static_cast<std::uint32_t>(gathered);
    offset = static_cast<std::int32_t>(k);
    return p;
}

std::uint8_t* qv_BitPack_WriteBit(std::uint8_t* p, std::int32_t& offset, std::uint32_t bit) {
    return qv_BitPack_WriteU32(p, offset, bit & 1u, 1);
}

std::uint32_t qv_BitPack_ReadBit(const std::uint8_t*& p, std::int32_t& offset) {
    std::uint32_t bit = 0;
    p = qv_BitPack_ReadU32(p, offset, bit, 1);
    return bit;
}

std::uint8_t* qv_BitPack_WriteBytes(std::uint8_t* p, std::int32_t& offset, const void* source, std::uint32_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    for (; count >= kQvBitsPerByte; count -= kQvBitsPerByte) p = qv_BitPack_WriteU32(p, offset, *bytes++, kQvBitsPerByte);
    if (count > 0) p = qv_BitPack_WriteU32(p, offset, *bytes, count);
    return p;
}

// The destination needs count rounded up to whole bytes: 12 bits store two bytes, the second as a
// whole, so whatever its upper four bits held is lost.
const std::uint8_t* qv_BitPack_ReadBytes(const std::uint8_t* p, std::int32_t& offset, void* destination,
                                         std::uint32_t count) {
    auto* bytes = static_cast<std::uint8_t*>(destination);
    std::uint32_t value = 0;
    for (; count >= kQvBitsPerByte; count -= kQvBitsPerByte) {
        p = qv_BitPack_ReadU32(p, offset, value, kQvBitsPerByte);
        *bytes++ = static_cast<std::uint8_t>(value);
    }
    if (count > 0) {
        p = qv_BitPack_ReadU32(p, offset, value, count);
        *bytes = static_cast<std::uint8_t>(value);
    }
    return p;
}

// ---- the bit stream ---------------------------------------------------------------------------------

void qv_BitStream_Init(qvBitStream* stream, std::uint8_t* data, std::uint32_t size) {
    QV_ASSERT_MSG(stream, "qv_BitStream_Init needs its stream");
    stream->base = data;
    stream->cursor = data;
    // Null data gives an empty stream whatever the size, so a request for one bit or more fails
    // and sets the overflow flag.
    stream->end = data ? data + size : data;
    stream->offset = 0;
    stream->overflow = false;
}

std::uint64_t qv_BitStream_BitsLeft(const qvBitStream* stream) {
    if (!stream->cursor || stream->cursor >= stream->end) return 0;
    QV_ASSERT_MSG(stream->offset >= 0 && stream->offset < 8, "a stream's bit offset stays inside its byte (0-7)");
    const auto bytes = static_cast<std::uint64_t>(stream->end - stream->cursor);
    // Computed in 64 bits because a buffer of 512 MiB already holds 2^32 bits. Seven bytes left at
    // offset 5 give 56 - 5 = 51.
    return bytes * kQvBitsPerByte - static_cast<std::uint64_t>(stream->offset);
}

// After 12 bits the cursor is on byte 1 at offset 4, which gives 1 + 1 = 2. After a read that ran
// short the position is at the end, so the result is the whole buffer size, not the size of the
// record.
std::uint32_t qv_BitStream_BytesUsed(const qvBitStream* stream) {
    QV_ASSERT_MSG(stream, "qv_BitStream_BytesUsed needs its stream");
    return static_cast<std::uint32_t>(stream->cursor - stream->base) + (stream->offset != 0 ? 1u : 0u);
}

void qv_BitStream_MoveToEnd(qvBitStream* stream) {
    QV_ASSERT_MSG(stream, "qv_BitStream_MoveToEnd needs its stream");
    stream->cursor = stream->end;
    stream->offset = 0;
}

namespace {

// The room check every operation starts with: a write that does not fit keeps everything, a read moves
// to the end so the rest of the record fails as well.
bool HasRoom(qvBitStream* stream, std::uint64_t bits, bool reading) {
    // A request for zero bits passes even on a null or exhausted stream, which is why the callers
    // touch the cursor only when the count is above 0.
    if (qv_BitStream_BitsLeft(stream) >= bits) return true;
    stream->overflow = true;
    if (reading) qv_BitStream_MoveToEnd(stream);
    return false;
}

}  // namespace

bool qv_BitStream_WriteBits(qvBitStream* stream, std::uint32_t value, std::uint32_t bit_count) {
    QV_ASSERT_MSG(bit_count <= 32, "a stream moves at most 32 bits at a time");
    if (!HasRoom(stream, bit_count, false)) return false;
    if (bit_count > 0) stream->cursor = qv_BitPack_WriteU32(stream->cursor, stream->offset, value, bit_count);
    return true;
}

std::uint32_t qv_BitStream_ReadBits(qvBitStream* stream, std::uint32_t bit_count) {
    QV_ASSERT_MSG(bit_count <= 32, "a stream moves at most 32 bits at a time");
    if (!HasRoom(stream, bit_count, true)) return 0;
    std::uint32_t value = 0;
    if (bit_count > 0) {
        // The cast only takes off the const that the read primitive adds; the pointer still refers
        // to the stream's own buffer.
        stream->cursor = const_cast<std::uint8_t*>(qv_BitPack_ReadU32(stream->cursor, stream->offset, value, bit_count));
    }
    return value;
}

bool qv_BitStream_WriteBit(qvBitStream* stream, bool bit) { return qv_BitStream_WriteBits(stream, bit ? 1u : 0u, 1); }

// A shortage reads as false, just like a stored 0; the overflow flag tells them apart.
bool qv_BitStream_ReadBit(qvBitStream* stream) { return qv_BitStream_ReadBits(stream, 1) != 0; }

bool qv_BitStream_WriteBuffer(qvBitStream* stream, const void* data, std::uint32_t bit_count) {
    if (!HasRoom(stream, bit_count, false)) return false;
    if (bit_count > 0) stream->cursor = qv_BitPack_WriteBytes(stream->cursor, stream->offset, data, bit_count);
    return true;
}

bool qv_BitStream_ReadBuffer(qvBitStream* stream, void* data, std::uint32_t bit_count) {
    if (!HasRoom(stream, bit_count, true)) return false;
    if (bit_count > 0) {
        stream->cursor = const_cast<std::uint8_t*>(qv_BitPack_ReadBytes(stream->cursor, stream->offset, data, bit_count));
    }
    return true;
}

bool qv_BitStream_WriteFloat(qvBitStream* stream, float value) {
    std::uint32_t bits = 0;
    // Copying the bytes keeps the exact pattern, -0.0 and NaN included, without breaking the
    // aliasing rules as a pointer cast would.
    std::memcpy(&bits, &value, sizeof bits);
    return qv_BitStream_WriteBits(stream, bits, 32);
}

float qv_BitStream_ReadFloat(qvBitStream* stream) {
    const std::uint32_t bits = qv_BitStream_ReadBits(stream, 32);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool qv_BitStream_WriteU64(qvBitStream* stream, std::uint64_t value) {
    // With 40 bits left, checking half by half would store the low half and then fail. Checking
    // for 64 first means neither write below can run short, so their results are not looked at.
    if (!HasRoom(stream, 64, false)) return false;
    qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(value), 32);
    qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(value >> 32), 32);
    return true;
}

// From 20 bits in (byte 2, offset 4) this goes to 12 bits in (byte 1, offset 4). No buffer byte
// changes, and an overflow flag already set stays set.
void qv_BitStream_StepBack(qvBitStream* stream) {
    if (!stream->cursor || stream->cursor - stream->base < 1) {
        stream->overflow = true;
        stream->cursor = stream->base;
        stream->offset = 0;
        return;
    }
    --stream->cursor;
}
