// The two process-wide limits on texture sizes that TDX uploads apply when they drop top mip levels.
//
// The device maximum is the largest side the device takes at its feature level; it is 0 until the
// device is set up (so an upload before that keeps only the last level of a mip-mapped image) and is set
// again whenever the device or swap chain is. The size cap (0: none) comes from the developer setting
// "debugging.tdxcache.maxtexres" at start-up. Both live in one record, reset by qv_TextureLimits_Reset
// (graphics start-up and shut-down); they are atomics, read by the upload threads.
#pragma once

#include <cstdint>

void qv_SetMaxTextureDimension(std::uint32_t side);
std::uint32_t qv_GetMaxTextureDimension();
void qv_SetTextureSizeCap(std::uint32_t side);
std::uint32_t qv_GetTextureSizeCap();
// Both back to 0.
void qv_TextureLimits_Reset();

// The device maximum for a feature level: 4096 for 9_3, 8192 for 10_0 and 10_1, 16384 for 11_0 and
// 11_1, 2048 for anything else.
std::uint32_t qv_MaxTextureDimensionForLevel(std::uint32_t featureLevel);
