// Network time arithmetic. Network times are milliseconds on a clock that wraps at 32 bits, and the times
// and amounts other machines send are whatever they put on the wire: sums and differences of them wrap,
// they never overflow (a signed overflow would be undefined).
#pragma once

#include <cstdint>

inline std::int32_t qv_NetTime_Add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t qv_NetTime_Sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
