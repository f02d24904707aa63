// The display flags of a display request: one constant per bit.
#pragma once

#include <cstdint>

#include "engine/system/platform/qv_Window.h"  // kQvDisplayKeepWindow (0x40), which the window reads too

inline constexpr std::uint32_t kQvDisplayFullScreen = 0x4;             // clear: windowed
inline constexpr std::uint32_t kQvDisplayNoWindow = 0x20;              // a window exists: do not create one
// 0x40 kQvDisplayKeepWindow: do not show or resize the window after opening
inline constexpr std::uint32_t kQvDisplayNoVSync = 0x80;               // present with sync interval 0
inline constexpr std::uint32_t kQvDisplayReferenceDevice = 0x2000;     // the reference rasteriser
inline constexpr std::uint32_t kQvDisplayNoRendererTargets = 0x10000;  // the renderer's targets are not set up
inline constexpr std::uint32_t kQvDisplayLightingOff = 0x40000;        // open with the renderer's lighting off

inline constexpr std::uint32_t kQvDisplayFlagBits[] = {kQvDisplayFullScreen,      kQvDisplayNoWindow,
                                                       kQvDisplayKeepWindow,      kQvDisplayNoVSync,
                                                       kQvDisplayReferenceDevice, kQvDisplayNoRendererTargets,
                                                       kQvDisplayLightingOff};
constexpr bool qv_DisplayFlags_AreDistinct() {
    std::uint32_t seen = 0;
    for (const std::uint32_t bit : kQvDisplayFlagBits) {
        if ((bit & (bit - 1)) != 0 || (seen & bit) != 0) return false;
        seen |= bit;
    }
    return true;
}
static_assert(qv_DisplayFlags_AreDistinct(), "each display flag has a bit of its own");
