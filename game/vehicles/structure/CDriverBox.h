// CDriverBox: the space a driver sits in, as a set of part anchors round it, so that it follows the body as
// the body crumples. The box is the axis-aligned box of the anchors' current positions.
//
// Owned by the car structure record (its driver box list, grown by CCarStructure::GetDriverBox). The
// vehicle set-up adds the anchors.
//
// Threads: the game-update thread.
#pragma once

#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/structure/PartAnchor.h"

struct CDriverBox {
    std::vector<PartAnchor> anchors;
};

// The point lies within the box of the anchors' positions, bounds included; never for a box without anchors.
bool DriverBox_Contains(const CDriverBox& box, const qvV3& point);
