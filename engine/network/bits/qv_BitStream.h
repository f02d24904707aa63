// engine/network/bits: the engine's one bit format, for every compact record that is not byte-aligned
// (network message bodies, the packed states of dynamics objects, menu property values, recorded rules).
// It sits below the dynamics and the network so that both write through it.
//
// Bit order: least significant bit first. The first bit written goes to bit 0 of the first byte, the
// ninth to bit 0 of the second; a value of n bits takes the next n positions, its bit 0 first, so a value
// written at bit offset 0 has the byte layout of a little-endian integer.
//
// Two layers:
//   qv_BitPack_*    free functions over a byte pointer and a bit offset (0..7, never resting at 8). They
//                   check nothing: the caller guarantees room.
//   qvBitStream     a five-field value over a caller's buffer that checks room before every operation.
//                   A write that does not fit changes no byte and no position; a read that does not fit
//                   moves the stream to its end, so every later read of the same record fails too and
//                   yields 0. The overflow flag is sticky: run a whole record, test the flag once.
//
// Writing never keeps bits at or above the write position: the cursor byte's bits from the offset up
// are cleared first, later bytes are overwritten whole, and the bits above the last written bit are
// zero. Bits below the offset in the first byte are kept.
//
// Threads: a stream is used by one thread at a time. No allocation anywhere.
#pragma once

#include <cstdint>

// ---- packing primitives ----------------------------------------------------------------------------

// Stores the low count (0..32) bits of value at p/offset; returns the pointer of the byte that holds the
// next free bit and updates offset.
std::uint8_t* qv_BitPack_WriteU32(std::uint8_t* p, std::int32_t& offset, std::uint32_t value, std::uint32_t count);
// Loads count (0..32) bits into the low bits of result (the bits above zero); returns the new pointer.
const std::uint8_t* qv_BitPack_ReadU32(const std::uint8_t* p, std::int32_t& offset, std::uint32_t& result,
                                       std::uint32_t count);
// Stores bit 0 of bit.
std::uint8_t* qv_BitPack_WriteBit(std::uint8_t* p, std::int32_t& offset, std::uint32_t bit);
// The next bit (0 or 1); advances p and offset.
std::uint32_t qv_BitPack_ReadBit(const std::uint8_t*& p, std::int32_t& offset);
// Stores count bits taken from source in order, each byte's low bit first (a final partial byte gives
// its low bits).
std::uint8_t* qv_BitPack_WriteBytes(std::uint8_t* p, std::int32_t& offset, const void* source, std::uint32_t count);
// Fills destination bytes in order, eight bits each; a final partial byte gets the remaining bits in its
// low bits, its high bits zero.
const std::uint8_t* qv_BitPack_ReadBytes(const std::uint8_t* p, std::int32_t& offset, void* destination,
                                         std::uint32_t count);

// ---- the bit stream ---------------------------------------------------------------------------------

struct qvBitStream {
    std::uint8_t* base = nullptr;    // first byte of the buffer
    std::uint8_t* cursor = nullptr;  // the byte that holds the next bit
    std::int32_t offset = 0;         // 0..7 within *cursor
    std::uint8_t* end = nullptr;     // one past the buffer
    bool overflow = false;           // set by the first operation that did not fit; cleared only by Init
};

// A stream over size bytes at data, positioned at the first bit, overflow clear.
void qv_BitStream_Init(qvBitStream* stream, std::uint8_t* data, std::uint32_t size);
// Bits left between the position and the end: (end - cursor) x 8 - offset.
std::uint64_t qv_BitStream_BitsLeft(const qvBitStream* stream);
// Bytes from the base up to the position, counting a partly written byte.
std::uint32_t qv_BitStream_BytesUsed(const qvBitStream* stream);

// The low bit_count (0..32) bits of value; false (overflow set, nothing written) when they do not fit.
bool qv_BitStream_WriteBits(qvBitStream* stream, std::uint32_t value, std::uint32_t bit_count);
// bit_count (0..32) bits as an unsigned value; 0 when they are not there (overflow set, at the end).
std::uint32_t qv_BitStream_ReadBits(qvBitStream* stream, std::uint32_t bit_count);
// One bit, as WriteBits/ReadBits with a count of 1.
bool qv_BitStream_WriteBit(qvBitStream* stream, bool bit);
bool qv_BitStream_ReadBit(qvBitStream* stream);
// bit_count bits of the bytes at data (see qv_BitPack_WriteBytes); false when they do not fit (overflow set,
// nothing written). This is the checked write of a whole block, named qv_BitStream_TryWriteBits by the sub-states.
bool qv_BitStream_WriteBuffer(qvBitStream* stream, const void* data, std::uint32_t bit_count);
// bit_count bits into data (see qv_BitPack_ReadBytes); false when they are not there (data untouched,
// overflow set, the stream at its end).
bool qv_BitStream_ReadBuffer(qvBitStream* stream, void* data, std::uint32_t bit_count);
// A float as its IEEE-754 single bit pattern in 32 bits; the read gives 0.0 on a shortage.
bool qv_BitStream_WriteFloat(qvBitStream* stream, float value);
float qv_BitStream_ReadFloat(qvBitStream* stream);
// 64 bits, the low half first; needs room for all 64 before writing any. Read back as two 32-bit reads.
bool qv_BitStream_WriteU64(qvBitStream* stream, std::uint64_t value);
// Moves the position back by eight bits (same offset); with fewer than eight bits behind it, sets the
// overflow flag and returns to the start.
void qv_BitStream_StepBack(qvBitStream* stream);
// Moves the position to the end of the buffer (bit offset 0).
void qv_BitStream_MoveToEnd(qvBitStream* stream);
