// CDriverBox: the space a driver sits in, as a set of part anchors round it, so that it follows the body as
// the body crumples. The box is the axis-aligned box of the anchors' current positions.
//
// The crumple build adds the points: the vertices of a part's model coloured with one of the part's
// driver-box colours. The structure's post-load set-up then checks there are exactly eight, binds each to
// its part, sorts them (top face first) and adds a ninth at the top face's centre; only such a finished box
// (nine anchors) updates.
//
// Owned by the car structure record (its driver box list, grown by CCarStructure::GetDriverBox).
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/structure/shape/PartAnchor.h"

class CCarStructure;
class CVehiclePart;

inline constexpr int kDriverBoxCorners = 8;

struct CDriverBox {
    std::vector<PartAnchor> anchors;

    // The point (part matrix × local point) on the part, unless the box already holds a point on the same
    // part within a squared distance of 1e-5.
    void AddPoint(CVehiclePart* part, const qvM34& part_matrix, const qvV3& local);
    // Nothing without points; other than eight is logged with the structure's name and left incomplete.
    // Otherwise binds, sorts (by y, then z within each face, then x within each pair, each highest first)
    // and appends the top face's centre bound to the structure.
    void Setup(CCarStructure* structure);
    // A finished box: every anchor re-read (its position into out[i] when out is given); the OR of their
    // changes. 0 for an unfinished box.
    std::uint32_t Update(qvV3* out);
    bool IsComplete() const { return anchors.size() == kDriverBoxCorners + 1; }
};

// The point lies within the box of the anchors' positions, bounds included; never for a box without anchors.
bool DriverBox_Contains(const CDriverBox& box, const qvV3& point);
