/*
 * Picks points on an axis-aligned box from a direction, a pair of axes or a fraction, and settles
 * a pair of range limits. Axes are numbered 0, 1 and 2 for x, y and z.
 */
#include "game/vehicles/vehicle/scripting/VehicleDamageCommands.h"

#include <cmath>

#include "engine/maths/vector/qv_Vector.h"

qvV3 VehicleDamage_ConcertinaOrigin(const qvBox& box, const qvV3& direction) {
    const float ax = std::fabs(direction.x);
    const float ay = std::fabs(direction.y);
    const float az = std::fabs(direction.z);
    // Ties go to the later axis: (1, 1, 0) gives y, and a zero direction gives z.
    const int m = (ax > ay && ax > az) ? 0 : ((ay >= ax && ay > az) ? 1 : 2);
    qvV3 origin = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    // The origin sits on the face the direction leads away from, so (0, 0, -1) starts at max z.
    qv_V3_ComponentRef(origin, m) =
        qv_V3_Component(direction, m) < 0.0f ? qv_V3_Component(box.max, m) : qv_V3_Component(box.min, m);
    return origin;
}

int VehicleDamage_BananaOtherAxis(int along, int bend) {
    // Along 0 and bend 1 give 2; the two must differ for all three axes to be covered.
    const int next = (along + 1) % 3;
    return next == bend ? (along + 2) % 3 : next;
}

qvV3 VehicleDamage_BananaOrigin(const qvBox& box, const qvV3& direction, int along, int bend, float fraction) {
    const int other = VehicleDamage_BananaOtherAxis(along, bend);
    qvV3 origin{};
    qv_V3_ComponentRef(origin, other) = qv_V3_Component(direction, other) < 0.0f ? qv_V3_Component(box.max, other)
                                                                                 : qv_V3_Component(box.min, other);
    qv_V3_ComponentRef(origin, along) = (qv_V3_Component(box.min, along) + qv_V3_Component(box.max, along)) * 0.5f;
    qv_V3_ComponentRef(origin, bend) = (qv_V3_Component(box.min, bend) + qv_V3_Component(box.max, bend)) * fraction;
    return origin;
}

qvV3 VehicleDamage_BoxPoint(const qvBox& box, float fraction) {
    // Maps -1..1 to 0..1: for a side from 2 to 6, fraction 0.5 gives 5.
    const float t = (fraction + 1.0f) * 0.5f;
    return {box.min.x + (box.max.x - box.min.x) * t, box.min.y + (box.max.y - box.min.y) * t,
            box.min.z + (box.max.z - box.min.z) * t};
}

void VehicleDamage_SmashRange(float* low, float* high) {
    // Only low is tested; a negative one replaces both limits.
    if (*low < 0.0f) {
        *low = kVehicleSmashEverything;
        *high = kVehicleSmashEverything;
    }
}
