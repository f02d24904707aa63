// VersionDisplay: whether the build number is shown on screen. The application creates it with every
// flag clear; the game load enables it, and the front end toggles "shown" when the player presses the
// version-display action.
#pragma once

#include <cstdint>

struct VersionDisplay {
    bool enabled = false;
    std::int32_t actionIndex = 0;  // the input action "VERSION_DISPLAY", once enabled
    bool shown = false;
};
