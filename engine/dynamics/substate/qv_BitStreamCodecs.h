// Variable-width codecs over qvBitStream for the values that network states send often and that rarely
// change or are usually small: a signed integer in one of three widths, and a byte that is mostly
// unchanged, 0 or one common value.
//
//   VarInt: 2-bit selector; 0 = the value 0 (nothing follows), 1/2/3 = the value's low bits in width
//     b, c or d, sign-extended on reading. The writer takes the first of b and c whose signed range
//     holds the value, else d.
//   ByteChange(value, previous, alternative): 1 when value == previous; else 0, then (previous != 0)
//     one bit "value is 0", then (value != 0 and previous != alternative) one bit "value is the
//     alternative", then (neither) the value in 8 bits. The plain form uses 6 as the alternative.
//
// Readers treat an exhausted stream's bits as 0 (the overflow flag tells the caller).
#pragma once

#include <cstdint>

struct qvBitStream;

// Widths from 1 to 32 bits.
void qv_BitStream_WriteVarInt(qvBitStream* stream, std::int32_t value, int b, int c, int d);
std::int32_t qv_BitStream_ReadVarInt(qvBitStream* stream, int b, int c, int d);

void qv_BitStream_WriteByteChangeAlt(qvBitStream* stream, std::uint8_t value, std::uint8_t previous,
                                     std::uint8_t alternative);
std::uint8_t qv_BitStream_ReadByteChangeAlt(qvBitStream* stream, std::uint8_t previous, std::uint8_t alternative);
void qv_BitStream_WriteByteChange(qvBitStream* stream, std::uint8_t value, std::uint8_t previous);
std::uint8_t qv_BitStream_ReadByteChange(qvBitStream* stream, std::uint8_t previous);
