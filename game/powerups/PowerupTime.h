// PowerupTime: the powerups' conversions of seconds (what the definitions say) into the whole
// milliseconds of the mechanics clock, and their sums of times.
//
// A definition is data: its Duration may read 1e10 and its Cap 1e9. Every conversion and every "now +
// duration" goes through here and saturates at the 32-bit range instead of overflowing; a value that is
// not a number converts to 0, with one log line.
#pragma once

#include <cstdint>

// seconds x 1000 + 0.0001, truncated to whole milliseconds, within the 32-bit range; 0 (logged) for a
// value that is not finite.
std::int32_t Powerup_SecondsToMs(float seconds);
// a + b within the 32-bit range.
std::int32_t Powerup_AddMs(std::int32_t a, std::int32_t b);
