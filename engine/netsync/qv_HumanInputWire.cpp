#include "engine/netsync/qv_HumanInputWire.h"

#include "engine/system/diag/qv_Assert.h"

namespace {

// n: 0 below 4, else the number of binary digits of value >> 2.
std::uint32_t PrefixLength(std::uint32_t value) {
    std::uint32_t n = 0;
    for (std::uint32_t rest = value >> 2; rest != 0; rest >>= 1) ++n;
    return n;
}

// The largest prefix a 32-bit value can have (value bits n + 2 = 32).
constexpr std::uint32_t kMaxPrefix = 30;

}  // namespace

int qv_HumanInput_VarUIntBits(std::uint32_t value) { return static_cast<int>(2 * PrefixLength(value) + 3); }

bool qv_HumanInput_WriteVarUInt(qvBitStream* stream, std::uint32_t value) {
    QV_ASSERT_MSG(stream, "a stream to write to");
    const std::uint32_t n = PrefixLength(value);
    if (qv_BitStream_BitsLeft(stream) < static_cast<std::uint64_t>(2 * n + 3)) {
        stream->overflow = true;
        return false;
    }
    // n one-bits and the closing zero-bit fit one write (n is at most 30).
    qv_BitStream_WriteBits(stream, (1u << n) - 1u, n + 1);
    return qv_BitStream_WriteBits(stream, value, n + 2);
}

std::uint32_t qv_HumanInput_ReadVarUInt(qvBitStream* stream) {
    QV_ASSERT_MSG(stream, "a stream to read from");
    std::uint32_t n = 0;
    while (!stream->overflow && qv_BitStream_ReadBit(stream)) {
        if (++n > kMaxPrefix) {
            qv_BitStream_MoveToEnd(stream);
            stream->overflow = true;
        }
    }
    if (stream->overflow) return 0;
    return qv_BitStream_ReadBits(stream, n + 2);
}
