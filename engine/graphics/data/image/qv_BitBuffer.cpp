/*
 * Stores bits most significant first in a byte block, and reads them back from the same block.
 * Writing goes through PutBit, which makes room, sets one bit and raises limit_bits; reading goes
 * through ReadBit, which stops at that limit. The write position (write_bytes, write_mask) and the
 * read position (read_byte, read_bit) are independent, so written bits can be read at once. A
 * buffer owns its block or borrows the caller's, and owns_data decides whether the block is freed.
 * The count of live buffers sits in the shared images state.
 */
#include "engine/graphics/data/image/qv_BitBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/graphics/data/image/qv_ImagesState.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

std::size_t RoundUp32(std::size_t bytes) { return (bytes + 31) & ~static_cast<std::size_t>(31); }

// read_bit counts down from 7, so read_byte 2 with read_bit 5 means 16 + 2 = 18 bits consumed.
std::size_t ReadPosition(const qvBitBuffer* b) { return b->read_byte * 8 + static_cast<std::size_t>(7 - b->read_bit); }

// Room for one more byte than the bits written need: a buffer short of it grows by the smallest multiple
// of its growth step above the bytes asked for.
bool Reserve(qvBitBuffer* b, std::size_t bytes) {
    if (bytes + 1 <= b->capacity) return true;
    // The growth step is 0 in a buffer made by CreateRead, hence the fallback to 32.
    const std::size_t step = b->growth ? b->growth : 32;
    // With capacity 32 and 32 bytes asked for, needed is 1 and one step of 32 is added; a needed
    // of exactly 32 would add 64.
    const std::size_t needed = bytes + 1 - b->capacity;
    return qv_DataBitBuffer_Grow(b, (needed / step + 1) * step);
}

bool PutBit(qvBitBuffer* b, bool bit) {
    if (!Reserve(b, b->write_bytes + 1)) return false;
    // Ones are only ORed in, so a byte must be cleared before its first bit or stale bits would
    // show through as data.
    if (b->write_mask == 0x80) b->data[b->write_bytes] = 0;
    if (bit) b->data[b->write_bytes] |= b->write_mask;
    b->write_mask >>= 1;
    if (b->write_mask == 0) {
        b->write_mask = 0x80;
        ++b->write_bytes;
    }
    b->limit_bits = qv_BitBuffer_BitsWritten(b);
    return true;
}

}  // namespace

bool qv_DataBitBuffer_Grow(qvBitBuffer* buffer, std::size_t extra) {
    if (!buffer) return false;
    const std::size_t capacity = buffer->capacity + extra;
    auto* grown = static_cast<std::uint8_t*>(qv_Mem_Alloc(capacity, QV_MEM_ZERO));
    if (!grown) return false;
    // The copy must come before the old block is freed, and it takes the whole capacity, not just
    // the written bytes.
    if (buffer->data && buffer->capacity) std::memcpy(grown, buffer->data, buffer->capacity);
    // Borrowed bytes stay the lender's: the grown copy is the buffer's own from now on.
    if (buffer->owns_data) qv_Mem_Free(buffer->data);
    buffer->data = grown;
    buffer->capacity = capacity;
    buffer->owns_data = true;
    return true;
}

void qv_DataBitBuffer_Reset(qvBitBuffer* buffer) {
    if (!buffer || !buffer->data) return;
    // The completed bytes and the partly written one.
    const std::size_t end = std::min(buffer->write_bytes + 1, buffer->capacity);
    // The cap matters when the bits end on the last byte: 16 borrowed bits give write_bytes 2 and
    // capacity 2, and a third byte would lie outside the block.
    std::memset(buffer->data, 0, end);
    buffer->write_bytes = 0;
    buffer->write_mask = 0x80;
    // The read position stays, so after 10 bits were read, reads fail until an 11th new bit is
    // written or ResetRead is called.
    buffer->limit_bits = 0;
}

qvBitBuffer* qv_BitBuffer_CreateWrite(std::size_t capacity, const void* bits, std::size_t bit_count) {
    auto* b = static_cast<qvBitBuffer*>(qv_Mem_Alloc(sizeof(qvBitBuffer), QV_MEM_ZERO));
    if (!b) return nullptr;
    b->growth = RoundUp32(capacity ? capacity : 32);
    b->capacity = b->growth;
    b->data = static_cast<std::uint8_t*>(qv_Mem_Alloc(b->capacity, QV_MEM_ZERO));
    if (!b->data) {
        qv_Mem_Free(b);
        return nullptr;
    }
    b->owns_data = true;
    b->write_mask = 0x80;
    b->read_bit = 7;
    // Counted before the initial bits are written, because a failure there goes through Destroy,
    // which counts down.
    ++qv_GraphicsData_ImagesState().liveBitBuffers;
    if (bits && bit_count && !qv_BitBuffer_WriteBits(b, bits, bit_count)) {
        qv_BitBuffer_Destroy(b);
        return nullptr;
    }
    return b;
}

qvBitBuffer* qv_BitBuffer_CreateRead(const void* data, std::size_t bit_count) {
    auto* b = static_cast<qvBitBuffer*>(qv_Mem_Alloc(sizeof(qvBitBuffer), QV_MEM_ZERO));
    if (!b) return nullptr;
    b->data = static_cast<std::uint8_t*>(const_cast<void*>(data));
    b->owns_data = false;
    b->write_bytes = bit_count / 8;
    // 12 bits give write_bytes 1, mask 0x08 (four bits of the second byte taken) and capacity 2.
    b->write_mask = static_cast<std::uint8_t>(0x80 >> (bit_count % 8));
    b->capacity = (bit_count + 7) / 8;
    b->read_bit = 7;
    // With null data the limit is 0, so reads fail before they touch the pointer.
    b->limit_bits = data ? bit_count : 0;
    ++qv_GraphicsData_ImagesState().liveBitBuffers;
    return b;
}

void qv_BitBuffer_Destroy(qvBitBuffer* buffer) {
    if (!buffer) return;
    if (buffer->owns_data) qv_Mem_Free(buffer->data);
    qv_Mem_Free(buffer);
    --qv_GraphicsData_ImagesState().liveBitBuffers;
}

int qv_BitBuffer_LiveCount() { return qv_GraphicsData_ImagesState().liveBitBuffers.load(); }

bool qv_BitBuffer_WriteBits(qvBitBuffer* buffer, const void* bits, std::size_t n) {
    if (!buffer || (!bits && n)) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(bits);
    for (std::size_t i = 0; i < n; ++i) {
        // A failure partway leaves the earlier bits in the buffer.
        if (!PutBit(buffer, (bytes[i / 8] >> (7 - i % 8)) & 1)) return false;
    }
    return true;
}

bool qv_BitBuffer_WriteValue(qvBitBuffer* buffer, std::uint32_t value, int n) {
    if (!buffer || n < 0 || n > 8) return false;
    for (int i = n - 1; i >= 0; --i) {
        if (!PutBit(buffer, (value >> i) & 1)) return false;
    }
    return true;
}

bool qv_BitBuffer_WriteUnary(qvBitBuffer* buffer, std::uint32_t value) {
    if (!buffer) return false;
    for (; value >= 8; value -= 8) {
        if (!qv_BitBuffer_WriteValue(buffer, 0xFF, 8)) return false;
    }
    // At most 7 ones remain, so with the closing zero the code fits in 8 bits. For 10, the loop
    // writes eight ones, then 0x1FE & 7 = 6 is written in 3 bits as 110.
    return qv_BitBuffer_WriteValue(buffer, (0xFFu << 1) & ((1u << (value + 1)) - 1), static_cast<int>(value) + 1);
}

int qv_BitBuffer_ReadBit(qvBitBuffer* buffer) {
    if (!buffer || ReadPosition(buffer) >= buffer->limit_bits) return -1;
    const int bit = (buffer->data[buffer->read_byte] >> buffer->read_bit) & 1;
    if (--buffer->read_bit < 0) {
        buffer->read_bit = 7;
        ++buffer->read_byte;
    }
    return bit;
}

bool qv_BitBuffer_ReadBits(qvBitBuffer* buffer, void* out, std::size_t n) {
    // Checking the whole length first keeps ReadBit from returning -1 in the loop, which would be
    // taken for a one.
    if (!buffer || !out || ReadPosition(buffer) + n > buffer->limit_bits) return false;
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::memset(bytes, 0, (n + 7) / 8);
    for (std::size_t i = 0; i < n; ++i) {
        if (qv_BitBuffer_ReadBit(buffer)) bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return true;
}

bool qv_BitBuffer_ReadValue(qvBitBuffer* buffer, int n, std::uint32_t& value) {
    if (!buffer || n < 0 || n > 32 || ReadPosition(buffer) + static_cast<std::size_t>(n) > buffer->limit_bits) return false;
    value = 0;
    for (int i = 0; i < n; ++i) value = (value << 1) | static_cast<std::uint32_t>(qv_BitBuffer_ReadBit(buffer));
    return true;
}

bool qv_BitBuffer_ReadUnary(qvBitBuffer* buffer, std::uint32_t& value) {
    value = 0;
    for (;;) {
        const int bit = qv_BitBuffer_ReadBit(buffer);
        // The bits ran out before a closing zero: the ones are consumed and value holds their
        // count.
        if (bit < 0) return false;
        if (bit == 0) return true;
        ++value;
    }
}

void qv_BitBuffer_ResetRead(qvBitBuffer* buffer) {
    if (!buffer) return;
    buffer->read_byte = 0;
    buffer->read_bit = 7;
}

std::size_t qv_BitBuffer_BitsWritten(const qvBitBuffer* buffer) {
    if (!buffer) return 0;
    std::size_t partial = 0;
    // Counts the mask positions already passed: a mask of 0x10 gives 3.
    for (std::uint8_t mask = 0x80; mask > buffer->write_mask; mask >>= 1) ++partial;
    return buffer->write_bytes * 8 + partial;
}

std::size_t qv_BitBuffer_BytesUsed(const qvBitBuffer* buffer) {
    if (!buffer) return 0;
    return buffer->write_bytes + (buffer->write_mask != 0x80 ? 1 : 0);
}
