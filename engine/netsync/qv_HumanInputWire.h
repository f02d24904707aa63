// The wire pieces of a human driver's control timeline that stand apart from the timeline itself: its frame
// and block sizes and limits, the variable-length integer of the frame offsets, and the interface that packs
// a block of records into bytes and back.
//
//   variable-length integer: n one-bits, a zero-bit, then v in n + 2 bits, where n is 0 for v < 4 and
//                  otherwise the number of binary digits of v >> 2 (0-3: 3 bits, 4-7: 5, 8-15: 7)
#pragma once

#include <cstdint>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"

inline constexpr std::int32_t kQvHumanInputFrameMs = 40;
inline constexpr int kQvHumanInputBlockRecords = 32;
inline constexpr int kQvHumanInputShortRecords = 8;
inline constexpr int kQvHumanInputLongRecords = 16;
inline constexpr int kQvHumanInputFullBlockMax = 255;
// The compression scratch stream allows this many bytes per record.
inline constexpr int kQvHumanInputBytesPerRecord = 10;
// A received update that starts more than this many frames after the latest record is never filled.
inline constexpr std::int32_t kQvHumanInputGapLimitFrames = 1500;
// The host overrides a missing frame with the latest record once the mechanics are this far past it.
inline constexpr std::int32_t kQvHumanInputOverrideLagMs = 200;
// A full block with truncation deletes the queued events up to this long after its last frame.
inline constexpr std::int32_t kQvHumanInputEventDropMs = 60000;

// The variable-length unsigned integer of the frame offsets. The writer gives false when it did not fit;
// the reader gives 0 with the overflow flag set when the stream ends first (or the prefix asks for more
// than 32 value bits).
bool qv_HumanInput_WriteVarUInt(qvBitStream* stream, std::uint32_t value);
std::uint32_t qv_HumanInput_ReadVarUInt(qvBitStream* stream);
// The bits the integer takes.
int qv_HumanInput_VarUIntBits(std::uint32_t value);

namespace QV {

// Compresses blocks of records into byte blocks and back.
template <class T>
class IDynBlockCompressor {
public:
    virtual ~IDynBlockCompressor() = default;
    virtual std::vector<std::uint8_t> CompressBlock(const T* records, int count) = 0;
    virtual void DecompressBlock(T* out, int count, const std::vector<std::uint8_t>& bytes) = 0;
};

}  // namespace QV
