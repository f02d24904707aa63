// ImpactZone: where on a vehicle a hit landed, as one byte of flags (a side, alone or with front or rear;
// front, rear, top, bottom), and the zone number the attribution and bonus logic switch on.
//
//   bit  value  meaning
//   0    0x01   a side (always with bit 1 or bit 2)
//   1    0x02   the low-x side
//   2    0x04   the high-x side
//   3    0x08   front (high z)
//   4    0x10   rear (low z)
//   5    0x20   top (high y)
//   6    0x40   bottom (low y)
//   7    0x80   marked: the zone number is 0 whatever the other bits
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/containers/qv_FlagBits.h"

class CVehicle;

using ImpactZone = std::uint8_t;

inline constexpr ImpactZone kImpactZone_Side = 0x01;
inline constexpr ImpactZone kImpactZone_LowX = 0x02;
inline constexpr ImpactZone kImpactZone_HighX = 0x04;
inline constexpr ImpactZone kImpactZone_Front = 0x08;
inline constexpr ImpactZone kImpactZone_Rear = 0x10;
inline constexpr ImpactZone kImpactZone_Top = 0x20;
inline constexpr ImpactZone kImpactZone_Bottom = 0x40;
inline constexpr ImpactZone kImpactZone_Marked = 0x80;
static_assert(qv_FlagBits_Distinct({kImpactZone_Side, kImpactZone_LowX, kImpactZone_HighX, kImpactZone_Front,
                                    kImpactZone_Rear, kImpactZone_Top, kImpactZone_Bottom, kImpactZone_Marked}),
              "each zone bit has one constant");
// The two sides as the classification sets them.
inline constexpr ImpactZone kImpactZone_LowXSide = kImpactZone_Side | kImpactZone_LowX;
inline constexpr ImpactZone kImpactZone_HighXSide = kImpactZone_Side | kImpactZone_HighX;

inline void ImpactZone_SetFlag(ImpactZone* zone, ImpactZone bit) { *zone = static_cast<ImpactZone>(*zone | bit); }
inline void ImpactZone_Clear(ImpactZone* zone) { *zone = 0; }

// Classifies a point given in the box's frame against the box: the outer bands first (z, x, y), else the
// axis along which the point lies furthest from the centre. A degenerate box gives non-finite fractions,
// whose comparisons fail, so the zone comes out of the later branches.
ImpactZone ImpactZone_ClassifyInBox(const qvV3& minimum, const qvV3& maximum, const qvV3& point);
// The same against the vehicle's model bounding box; no point leaves the zone 0.
void ImpactZone_Classify(ImpactZone* zone, CVehicle* vehicle, const qvV3* point);
// The zone number: 0 marked, 1 front, 2 rear, 3 bottom, 4 top, 5-7 high-x side (front, middle, rear),
// 8-10 low-x side, -1 nothing.
int ImpactZone_GetNumber(ImpactZone zone);
