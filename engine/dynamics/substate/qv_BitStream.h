// qvBitStream: a cursor over a byte buffer that packs and unpacks values bit by bit, least-significant
// bit first, for the network transfer of recorded states.
//
// The networking layer owns the format; the cursor sits here because the sub-states of the dynamics,
// below networking, write themselves into it. It never reports overflow by return code alone: a write
// or read that does not fit sets the overflow flag, and the caller checks the flag once after a whole
// message. The stream does not own its buffer.
//
// Threads: one stream is used by one thread at a time.
#pragma once

#include <cstdint>

struct qvBitStream {
    std::uint8_t* current = nullptr;  // the byte the next bit goes into or comes from
    std::uint8_t* end = nullptr;      // one past the buffer
    std::uint32_t bitOffset = 0;      // 0 to 7 within *current
    bool overflow = false;
};

// A stream over size bytes at data, positioned at the first bit.
void qv_BitStream_Init(qvBitStream* stream, std::uint8_t* data, std::uint32_t size);
// Bits left between the position and the end of the buffer.
std::uint64_t qv_BitStream_BitsLeft(const qvBitStream* stream);
// Writes the low bit_count bits of the bytes at data when they fit and returns true; otherwise sets the
// overflow flag, writes nothing and returns false.
bool qv_BitStream_TryWriteBits(qvBitStream* stream, const void* data, std::uint32_t bit_count);
// Reads bit_count bits into data (whole bytes first, the rest in the low bits of the last byte) when
// they are there and returns true; otherwise sets the overflow flag, moves to the end of the buffer and
// returns false, data untouched.
bool qv_BitStream_TryReadBits(qvBitStream* stream, void* data, std::uint32_t bit_count);
// The low bit_count (at most 32) bits of value, as qv_BitStream_TryWriteBits.
bool qv_BitStream_WriteBits(qvBitStream* stream, std::uint32_t value, std::uint32_t bit_count);
// bit_count (at most 32) bits as an unsigned value; 0 when they are not there (the overflow flag set and
// the stream at its end, as qv_BitStream_TryReadBits).
std::uint32_t qv_BitStream_ReadBits(qvBitStream* stream, std::uint32_t bit_count);
// Moves the position to the end of the buffer (bit offset 0).
void qv_BitStream_MoveToEnd(qvBitStream* stream);

// One bit, for codes that spend single bits (inline: they run per bit). Writing past the end sets the
// overflow flag and writes nothing (false); reading past it sets the flag, moves to the end and gives 0.
inline bool qv_BitStream_WriteBit(qvBitStream* stream, bool bit) {
    if (!stream->current || stream->current >= stream->end) {
        stream->overflow = true;
        return false;
    }
    const auto mask = static_cast<std::uint8_t>(1u << stream->bitOffset);
    *stream->current = static_cast<std::uint8_t>(bit ? (*stream->current | mask) : (*stream->current & ~mask));
    if (++stream->bitOffset == 8) {
        stream->bitOffset = 0;
        ++stream->current;
    }
    return true;
}
inline bool qv_BitStream_ReadBit(qvBitStream* stream) {
    if (!stream->current || stream->current >= stream->end) {
        stream->overflow = true;
        qv_BitStream_MoveToEnd(stream);
        return false;
    }
    const bool bit = ((*stream->current >> stream->bitOffset) & 1u) != 0;
    if (++stream->bitOffset == 8) {
        stream->bitOffset = 0;
        ++stream->current;
    }
    return bit;
}
