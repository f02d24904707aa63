// The generator record, the current-generator pointer and the draws the maths library makes.
#include "engine/maths/random/qv_Random.h"

#include <atomic>
#include <cstdint>

#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/diag/qv_Assert.h"

namespace {
// 1/32767 as a float: scales an output to [0, 1] with both ends reachable.
constexpr float kQvRandomUnitScale = 3.0518509e-5f;

qvRandomState g_qvRandomDefault = {0u, 0u, 0u, nullptr};
std::atomic<qvRandomNetworkClock> g_qvRandomNetworkClock{nullptr};
}  // namespace

void qv_Random_SetNetworkClock(qvRandomNetworkClock clock) {
    g_qvRandomNetworkClock.store(clock, std::memory_order_relaxed);
}
qvRandomNetworkClock qv_Random_GetNetworkClock() { return g_qvRandomNetworkClock.load(std::memory_order_relaxed); }

qvRandomState* qv_Random_Current = &g_qvRandomDefault;

qvRandomState* qv_Random_Default() { return &g_qvRandomDefault; }

int qv_RandomIndexNoRepeat(std::uint32_t* mask, int count) {
    QV_ASSERT_MSG(mask && count >= 1 && count <= 32, "a mask of one bit per choice, 1 to 32 choices");
    // A mask with every choice taken is cleared as it fills up; one handed in full would never find a free bit.
    QV_ASSERT_MSG(count == 1 || count >= 32 || (*mask & ((1u << count) - 1u)) != (1u << count) - 1u,
                  "the mask has a choice left");
    int index = 0;
    if (count - 1 != 0) {
        do {
            const std::uint32_t output = qv_RandomRaw();
            index = static_cast<int>((static_cast<std::uint32_t>(count) * output) >> 15);
        } while ((*mask & (1u << index)) != 0);
    }
    *mask |= 1u << index;
    const std::uint32_t all = count >= 32 ? 0xFFFFFFFFu : ((1u << count) - 1u);
    if ((*mask & all) == all) {
        *mask = 0;
    }
    return index;
}

namespace QV {

Random::Random() {
    // left out(system): between the network game's clock and the frame count, the game's secondary tick
    // counter while it is in use (the difference of its two counts): nothing but this seed describes
    // such a counter (what counts it or when it is in use), so the engine keeps none.
    std::uint32_t address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
    if ((address & 0x80000000u) != 0) {
        address += 1;
    }
    std::uint32_t time = 0;
    const qvRandomNetworkClock clock = qv_Random_GetNetworkClock();
    if (!clock || !clock(&time)) time = qv_System_GetFrameCount();
    m_seed = address ^ time;
}

std::int32_t Random::GetInt(std::int32_t a, std::int32_t b) {
    if (a == b) {
        return a;
    }
    const std::uint64_t output = Next();
    const std::int64_t lo = a < b ? a : b;
    const std::int64_t hi = a < b ? b : a;
    const std::uint64_t span = static_cast<std::uint64_t>(hi - lo + 1);
    return static_cast<std::int32_t>(lo + static_cast<std::int64_t>((span * output) >> 15));
}

float Random::GetFloat(Random* generator, float min, float max) {
    QV_ASSERT_MSG(generator, "GetFloat needs its generator");
    const std::uint32_t output = generator->Next();
    return min + (static_cast<float>(output) * kQvRandomUnitScale) * (max - min);
}

}  // namespace QV
