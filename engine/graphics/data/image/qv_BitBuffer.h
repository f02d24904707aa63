// qvBitBuffer: bits written and read most significant first, with unary codes.
//
// A buffer for writing grows its bytes in steps (the requested capacity rounded up to 32 bytes); a
// buffer for reading borrows the caller's bytes. Reading past the written (or given) bits fails rather
// than reading beyond the bytes. A count of live buffers is kept for diagnostics.
//
// A unary value v is v one-bits and then one zero-bit.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvBitBuffer {
    std::uint8_t* data;
    bool owns_data;
    std::size_t write_bytes;  // whole bytes written
    std::uint8_t write_mask;  // the next bit of the current byte: 128 down to 1
    std::size_t read_byte;
    int read_bit;             // 7 down to 0
    std::size_t capacity;     // bytes
    std::size_t growth;       // bytes added when the data must grow
    std::size_t limit_bits;   // bits that may be read
};

// A buffer for writing with room for capacity bytes, filled with bit_count bits of bits when given.
qvBitBuffer* qv_BitBuffer_CreateWrite(std::size_t capacity, const void* bits = nullptr, std::size_t bit_count = 0);
// A buffer reading bit_count bits of the caller's bytes (which must outlive it).
qvBitBuffer* qv_BitBuffer_CreateRead(const void* data, std::size_t bit_count);
void qv_BitBuffer_Destroy(qvBitBuffer* buffer);
int qv_BitBuffer_LiveCount();

// n bits of bits, most significant first within each byte. False when the data cannot grow.
bool qv_BitBuffer_WriteBits(qvBitBuffer* buffer, const void* bits, std::size_t n);
// The low n (at most 8) bits of value, the highest of them first.
bool qv_BitBuffer_WriteValue(qvBitBuffer* buffer, std::uint32_t value, int n);
bool qv_BitBuffer_WriteUnary(qvBitBuffer* buffer, std::uint32_t value);
// n bits: n up to 8 come back left-aligned in out[0]; more fill consecutive bytes the same way. False
// (nothing read) when fewer than n bits are left.
bool qv_BitBuffer_ReadBits(qvBitBuffer* buffer, void* out, std::size_t n);
// One bit (0 or 1), or -1 when none is left.
int qv_BitBuffer_ReadBit(qvBitBuffer* buffer);
// n (at most 32) bits as a number, the first bit highest; false when fewer are left.
bool qv_BitBuffer_ReadValue(qvBitBuffer* buffer, int n, std::uint32_t& value);
bool qv_BitBuffer_ReadUnary(qvBitBuffer* buffer, std::uint32_t& value);
void qv_BitBuffer_ResetRead(qvBitBuffer* buffer);
// The data streams' growth and write reset (the data bit buffer's, qvDataBitBuffer's, operations).
// Grow: the capacity grows by extra bytes into a new zero-filled block holding the old bytes (a borrowed
// block is copied, never freed, and the buffer owns the copy); false, nothing changed, when the heap has
// no block. Reset: the written bytes (and the partly written one) are zeroed and writing starts again at
// the first bit; reading, the capacity and the growth step stay; nothing for a null buffer or one without
// bytes.
bool qv_DataBitBuffer_Grow(qvBitBuffer* buffer, std::size_t extra);
void qv_DataBitBuffer_Reset(qvBitBuffer* buffer);
// Whole bytes written, and one more when a byte is partly written.
std::size_t qv_BitBuffer_BytesUsed(const qvBitBuffer* buffer);
// Bits written.
std::size_t qv_BitBuffer_BitsWritten(const qvBitBuffer* buffer);
