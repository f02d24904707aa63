#include "engine/dynamics/substate/qv_DynSubState.h"

#include "engine/network/bits/qv_BitStream.h"
#include "engine/system/diag/qv_Assert.h"

namespace QV {

namespace {
constexpr std::uint32_t kQvBitsPerByte = 8;
}

void DynSubStateBase::WriteBytes(const std::uint8_t* data, int count, qvBitStream* stream) {
    QV_ASSERT(count >= 0);
    if (count < 0) return;
    // The check of the whole block first: a partial write would leave half a state in the message.
    qv_BitStream_WriteBuffer(stream, data, static_cast<std::uint32_t>(count) * kQvBitsPerByte);
}

void DynSubStateBase::ReadBytes(std::uint8_t* destination, int count, qvBitStream* stream,
                                const std::uint8_t* previous) {
    (void)previous;
    QV_ASSERT(count >= 0);
    if (count < 0) return;
    qv_BitStream_ReadBuffer(stream, destination, static_cast<std::uint32_t>(count) * kQvBitsPerByte);
}

}  // namespace QV
