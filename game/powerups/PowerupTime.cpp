#include "game/powerups/PowerupTime.h"

#include <cmath>
#include <limits>

#include "engine/system/diag/qv_Log.h"

namespace {

// What keeps a value like 2.0 from truncating to 1999 after its float product.
constexpr float kQvMsRounding = 0.0001f;
constexpr float kQvMsPerSecond = 1000.0f;

std::int32_t Saturate(double value) {
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t Powerup_SecondsToMs(float seconds) {
    if (!std::isfinite(seconds)) {
        qv_Log("Powerups: a time of %f seconds is not a number; 0 is used", static_cast<double>(seconds));
        return 0;
    }
    // In single precision, as the definitions' times always were; only the truncation saturates.
    return Saturate(static_cast<double>(seconds * kQvMsPerSecond + kQvMsRounding));
}

std::int32_t Powerup_AddMs(std::int32_t a, std::int32_t b) {
    return Saturate(static_cast<double>(a) + static_cast<double>(b));
}
