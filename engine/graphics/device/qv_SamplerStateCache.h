// The sixteen plain sampler states that screen passes, 2D drawing and materials without sampler
// settings share, by a 4-bit index:
//   bit 0: point mips over the full LOD range (clear: no mips, top level only)
//   bit 1: clamp on U (clear: wrap)      bit 2: clamp on V (clear: wrap)
//   bit 3: linear min and mag (clear: point)
// Everything else is the engine's sampler default (wrap on W, bias 0, anisotropy 4, no comparison).
//
// The table is built whole on first use from the graphics system's render device and kept until
// qv_SamplerStateCache_Reset (graphics shut-down). Its lock makes a racing first use build it once.
#pragma once

#include <cstdint>

class qvD3D11SamplerState;

inline constexpr int kQvCachedSamplerStateCount = 16;

// The state of index 0..15 (null while the device cannot make them). The caller holds no reference.
qvD3D11SamplerState* qv_GetCachedSamplerState(int index);
// Releases the table; the next use builds it again.
void qv_SamplerStateCache_Reset();
