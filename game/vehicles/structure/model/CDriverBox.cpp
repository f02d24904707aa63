/*
 * Collects points on car parts, turns a full set of eight into a sorted box that follows those
 * parts, and tests points against it. AddPoint stores a bare part and position in each anchor;
 * Setup reads both back, binds a fresh anchor for each and appends the centre of the top face.
 * Update then re-reads the finished set. The anchor count is the only record of progress, so Setup
 * on a finished box finds nine anchors, logs and leaves them alone.
 */
#include "game/vehicles/structure/model/CDriverBox.h"

#include <algorithm>
#include <utility>

#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Log.h"
#include "game/vehicles/structure/model/CCarStructure.h"

namespace {

// Compared with a squared length, which saves the square root; it stands for a distance of about
// 0.0032.
constexpr float kSamePointSquared = 1e-5f;

}  // namespace

void CDriverBox::AddPoint(CVehiclePart* part, const qvM34& part_matrix, const qvV3& local) {
    qvV3 point{};
    qv_V3_MulM34To(&point, local, part_matrix);
    // Only points on the same part are merged. Two parts that meet at one spot each keep their own
    // anchor there, and both count towards the eight.
    for (const PartAnchor& anchor : anchors) {
        if (anchor.primaryPart != part) continue;
        const qvV3 d{anchor.primaryCurrent.x - point.x, anchor.primaryCurrent.y - point.y,
                     anchor.primaryCurrent.z - point.z};
        if (d.x * d.x + d.y * d.y + d.z * d.z <= kSamePointSquared) return;
    }
    PartAnchor anchor{};
    anchor.primaryPart = part;
    anchor.primaryCurrent = point;
    anchors.push_back(anchor);
}

void CDriverBox::Setup(CCarStructure* structure) {
    if (anchors.empty()) return;
    if (anchors.size() != kDriverBoxCorners) {
        qv_Log("%s: There are not exactly eight driver box points (there are %d)",
               structure ? structure->name.c_str() : "", static_cast<int>(anchors.size()));
        return;
    }
    // Each point keeps the position it was added at as its sort key; binding may move what it rides on.
    std::vector<std::pair<qvV3, PartAnchor>> corners;
    for (PartAnchor& anchor : anchors) {
        const qvV3 at = anchor.primaryCurrent;
        CVehiclePart* part = anchor.primaryPart;
        PartAnchor bound{};
        PartAnchor_Init(&bound, structure, part, nullptr, at, nullptr);
        corners.emplace_back(at, bound);
    }
    // Sorts highest first. The strict comparison with a stable sort leaves equal coordinates in
    // the order the points were added.
    auto by = [](float qvV3::*axis) {
        return [axis](const auto& a, const auto& b) { return a.first.*axis > b.first.*axis; };
    };
    // Each sort works inside the groups the previous one made, so the order y, z, x matters.
    // Afterwards 0 to 3 are the top face, 0 and 1 its higher z pair, and 0 the higher x of that
    // pair; corner 7 ends the bottom face's lower z pair.
    std::stable_sort(corners.begin(), corners.end(), by(&qvV3::y));
    std::stable_sort(corners.begin(), corners.begin() + 4, by(&qvV3::z));
    std::stable_sort(corners.begin() + 4, corners.end(), by(&qvV3::z));
    for (std::size_t pair = 0; pair < corners.size(); pair += 2) {
        std::stable_sort(corners.begin() + static_cast<std::ptrdiff_t>(pair),
                         corners.begin() + static_cast<std::ptrdiff_t>(pair + 2), by(&qvV3::x));
    }
    qvV3 top{};
    for (std::size_t i = 0; i < 4; ++i) {
        top.x += corners[i].first.x;
        top.y += corners[i].first.y;
        top.z += corners[i].first.z;
    }
    top = {top.x * 0.25f, top.y * 0.25f, top.z * 0.25f};
    // The stored order is the sorted one, so indexes 0 to 7 are the corners and 8 is the centre.
    anchors.clear();
    for (auto& corner : corners) anchors.push_back(corner.second);
    PartAnchor centre{};
    PartAnchor_Bind(&centre, structure, top, nullptr);
    // A centre no part took still sits where it was made.
    if (!centre.primaryPart && !centre.secondaryPart) centre.primaryCurrent = top;
    anchors.push_back(centre);
}

std::uint32_t CDriverBox::Update(qvV3* out) {
    if (!IsComplete()) return 0;
    std::uint32_t changed = 0;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        if (PartAnchor_Update(&anchors[i], nullptr)) changed |= 1u;
        // Every anchor is updated even after one reports a change, and out needs room for nine
        // positions.
        if (out) out[i] = PartAnchor_GetPosition(&anchors[i]);
    }
    return changed;
}

bool DriverBox_Contains(const CDriverBox& box, const qvV3& point) {
    if (box.anchors.empty()) return false;
    // Starting from a real anchor keeps the bounds tight without sentinel values. An unfinished
    // box with some points is tested too.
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
