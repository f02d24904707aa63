/*
 * Turns a hit point into zone flags and the flags into a zone number. The point is first expressed
 * as fractions of the box; outer bands on the three axes may combine, and a point in none of them
 * gets the zone of its dominant axis. The number keeps less than the flags, since sides outrank
 * front and rear, and those outrank top and bottom.
 */
#include "game/vehicles/damage/ImpactZone.h"

#include <cmath>

#include "engine/system/diag/qv_Assert.h"

#include "game/vehicles/car/IVehicleCar.h"

namespace {

// The outer bands, as fractions of the box along each axis.
constexpr float kQvZoneRearBand = 0.25f;
constexpr float kQvZoneFrontBand = 0.75f;
constexpr float kQvZoneLowSideBand = 0.15f;
constexpr float kQvZoneHighSideBand = 0.85f;
constexpr float kQvZoneBottomBand = 0.1f;
constexpr float kQvZoneTopBand = 0.9f;

}  // namespace

ImpactZone ImpactZone_ClassifyInBox(const qvV3& minimum, const qvV3& maximum, const qvV3& point) {
    // Points outside the box give fractions below 0 or above 1 and still fall in the outer bands.
    const float fx = (point.x - minimum.x) / (maximum.x - minimum.x);
    const float fy = (point.y - minimum.y) / (maximum.y - minimum.y);
    const float fz = (point.z - minimum.z) / (maximum.z - minimum.z);
    ImpactZone zone = 0;
    if (fz < kQvZoneRearBand) {
        zone |= kImpactZone_Rear;
    } else if (fz > kQvZoneFrontBand) {
        zone |= kImpactZone_Front;
    }
    if (fx < kQvZoneLowSideBand) {
        zone |= kImpactZone_LowXSide;
    } else if (fx > kQvZoneHighSideBand) {
        zone |= kImpactZone_HighXSide;
    }
    if (fy < kQvZoneBottomBand) {
        zone |= kImpactZone_Bottom;
    } else if (fy > kQvZoneTopBand) {
        zone |= kImpactZone_Top;
    }
    // Fractions x 0.1, y 0.5, z 0.8 give low-x side plus front, 0x0B, which is number 8.
    if (zone != 0) return zone;
    // The inner box: the axis of the strictly largest distance from the centre wins; ties fall through.
    const float dx = std::fabs(fx - 0.5f);
    const float dy = std::fabs(fy - 0.5f);
    const float dz = std::fabs(fz - 0.5f);
    if (dz > dy && dz > dx) return fz > 0.5f ? kImpactZone_Front : kImpactZone_Rear;
    if (dx > dy && dx > dz) return fx > 0.5f ? kImpactZone_HighXSide : kImpactZone_LowXSide;
    // The exact centre ends here as bottom, as does a tie between x and z at height 0.5.
    return fy > 0.5f ? kImpactZone_Top : kImpactZone_Bottom;
}

void ImpactZone_Classify(ImpactZone* zone, CVehicle* vehicle, const qvV3* point) {
    QV_ASSERT_MSG(zone, "ImpactZone_Classify needs its zone");
    *zone = 0;
    // The zone stays 0 without a vehicle too, and its number is then -1.
    if (!point || !vehicle) return;
    float box[6];
    Vehicle_Car(vehicle)->GetBounds(box);
    *zone = ImpactZone_ClassifyInBox({box[0], box[1], box[2]}, {box[3], box[4], box[5]}, *point);
}

int ImpactZone_GetNumber(ImpactZone zone) {
    if (zone & kImpactZone_Marked) return 0;
    if ((zone & kImpactZone_Side) && (zone & kImpactZone_LowX)) {
        if (zone & kImpactZone_Front) return 8;
        if (zone & kImpactZone_Rear) return 10;
        return 9;
    }
    // Low x has been handled above, so any remaining side counts as high x.
    if (zone & kImpactZone_Side) {
        if (zone & kImpactZone_Front) return 5;
        if (zone & kImpactZone_Rear) return 7;
        return 6;
    }
    if (zone & kImpactZone_Front) return 1;
    if (zone & kImpactZone_Rear) return 2;
    if (zone & kImpactZone_Top) return 4;
    if (zone & kImpactZone_Bottom) return 3;
    return -1;
}
