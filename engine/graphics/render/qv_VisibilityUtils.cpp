/*
 * Answers the renderer's small geometric questions and orders lumps for drawing. The box, matrix
 * and snapping helpers are pure arithmetic on their arguments. The ancestor search and the sort
 * both climb parent links while the follows-parent flag is set, but the search begins at the
 * parent and the sort at the lump itself. The sort computes its keys once up front, so the
 * comparison reads no lump while it runs.
 */
#include "engine/graphics/render/qv_VisibilityUtils.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/content/lump/qv_Lump.h"

namespace {

float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The lump's bounding radius: half its world box's diagonal (0 for an empty box).
float RadiusOf(const QV::Lump& lump) {
    const qvBox& box = lump.worldBounds;
    const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y, dz = box.max.z - box.min.z;
    // An inverted box counts as empty, so its lump is ordered by its position alone.
    if (dx < 0 || dy < 0 || dz < 0) return 0.0f;
    return 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Absolute values pick the corner farthest along n whatever its signs. A 2 x 4 x 6 box along (0,
// -1, 0) gives 2. The result scales with the length of n.
float qv_Box_ExtentAlong(const qvV3& n, const qvBox& box) {
    return (std::fabs(n.x) * (box.max.x - box.min.x) + std::fabs(n.y) * (box.max.y - box.min.y) +
            std::fabs(n.z) * (box.max.z - box.min.z)) *
           0.5f;
}

int qv_M44_RegionCode(const qvM44& m) {
    // A component of exactly 0 sets neither of its two bits, so (1, 0, -2) gives 0x20 | 0x02 =
    // 0x22.
    const float x = m.m[0][2], y = m.m[1][2], z = m.m[2][2];
    return (x > 0.0f ? 0x20 : 0) | (x < 0.0f ? 0x10 : 0) | (y < 0.0f ? 0x08 : 0) | (y > 0.0f ? 0x04 : 0) |
           (z < 0.0f ? 0x02 : 0) | (z > 0.0f ? 0x01 : 0);
}

qvV3 qv_M44_ProjectPoint(const qvM44& m, const qvV3& p) {
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    // A w of 0 is replaced by 1, which returns the undivided coordinates instead of infinities.
    const float w = out[3] != 0.0f ? out[3] : 1.0f;
    return {out[0] / w, out[1] / w, out[2] / w};
}

qvV3 qv_LightGrid_Snap(const qvV3 axes[3], const qvV3& point, float gridA, float gridB) {
    // Floor rounds towards minus infinity, so cells keep one size across zero: -3 on a grid of 2
    // becomes -4, not -2.
    const auto snap = [](float value, float grid) { return grid > 0.0f ? std::floor(value / grid) * grid : value; };
    const float a = snap(Dot(point, axes[0]), gridA);
    const float b = snap(Dot(point, axes[1]), gridB);
    const float c = Dot(point, axes[2]);
    // This sum restores the point only when the axes are orthonormal.
    return {a * axes[0].x + b * axes[1].x + c * axes[2].x, a * axes[0].y + b * axes[1].y + c * axes[2].y,
            a * axes[0].z + b * axes[1].z + c * axes[2].z};
}

QV::Lump* qv_Lump_FirstSolidAncestor(QV::Lump* lump) {
    QV::Lump* ancestor = lump ? lump->parent : nullptr;
    while (ancestor && (ancestor->flags & kQvLumpFlagFollowsParent) && ancestor->parent) ancestor = ancestor->parent;
    return ancestor;
}

void qv_Lumps_SortByDistance(std::vector<QV::Lump*>& lumps, const qvV3& point) {
    struct Keyed {
        float distance;
        const QV::Lump* head;
        int depth;
        QV::Lump* lump;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(lumps.size());
    for (QV::Lump* lump : lumps) {
        QV::Lump* head = lump;
        int depth = 0;
        while (head && (head->flags & kQvLumpFlagFollowsParent) && head->parent) {
            head = head->parent;
            ++depth;
        }
        // The list must hold no null lump, since the head is read here without a test.
        const qvV3 at{head->worldMatrix.m[3][0], head->worldMatrix.m[3][1], head->worldMatrix.m[3][2]};
        const qvV3 d{at.x - point.x, at.y - point.y, at.z - point.z};
        keyed.push_back({Dot(d, d) - RadiusOf(*head), head, depth, lump});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // The head's address keeps two groups at equal distance from mixing, and depth then puts a
        // parent (0) before its child (1) and grandchild (2).
        return std::tie(a.distance, a.head, a.depth, a.lump) < std::tie(b.distance, b.head, b.depth, b.lump);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) lumps[i] = keyed[i].lump;
}

qvCurrentTime qv_Time_Current() {
    qvCurrentTime now;
    const std::time_t seconds = std::time(nullptr);
    now.seconds = static_cast<std::int64_t>(seconds);
    localtime_r(&seconds, &now.local);
    return now;
}
