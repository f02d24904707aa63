/*
 * Tests a point against bounds rebuilt from the anchors on every call, so no cached box can go
 * stale.
 */
#include "game/vehicles/structure/CDriverBox.h"

#include <algorithm>

bool DriverBox_Contains(const CDriverBox& box, const qvV3& point) {
    if (box.anchors.empty()) return false;
    // Starting both corners at a real anchor keeps the origin from stretching the box.
    qvV3 lo = PartAnchor_GetPosition(&box.anchors.front());
    qvV3 hi = lo;
    for (const PartAnchor& anchor : box.anchors) {
        const qvV3 p = PartAnchor_GetPosition(&anchor);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return point.x >= lo.x && point.x <= hi.x && point.y >= lo.y && point.y <= hi.y && point.z >= lo.z &&
           point.z <= hi.z;
}
