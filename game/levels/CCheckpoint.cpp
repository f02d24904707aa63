/*
 * Gives a checkpoint its name from its base lump and turns such a name into the number the track
 * sorts by; missing data yields "" and 0 instead of a failure.
 */
#include "game/levels/CCheckpoint.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "engine/content/lump/qv_Lump.h"

const char* CCheckpoint::GetName() const {
    const char* name = BaseLump ? BaseLump->GetName() : nullptr;
    return name ? name : "";
}

std::int32_t Checkpoint_NumberFromName(const char* name) {
    if (!name) return 0;
    const char* at = name;
    while (*at && std::isspace(static_cast<unsigned char>(*at))) ++at;
    bool negative = false;
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    // A name of many digits stops growing at the 32-bit limits instead of overflowing.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // Widened before the sign change because 2147483648 has no 32-bit form: "-9999999999" ends at
    // -2147483648, " 12b" at 12.
    constexpr std::int64_t kMinMagnitude = -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min());
    const std::int64_t limit = negative ? kMinMagnitude : kMax;
    std::int64_t value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + (*at - '0');
        if (value > limit) value = limit;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}
