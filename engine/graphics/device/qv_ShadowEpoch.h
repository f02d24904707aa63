// The shadow-map sets' update epoch. A set updates at most once per epoch. The renderer advances it at
// every frame start, and deleting a set advances it again, so that every set updates once more in that
// frame. It is a counter of its own: the renderer's frame counter also stamps per-frame buffers, whose
// entries used this frame must not become recyclable mid-frame.
//
// Threads: any (atomic).
#pragma once

#include <cstdint>

// The new epoch.
std::uint32_t qv_ShadowEpoch_Advance();
std::uint32_t qv_ShadowEpoch_Get();
