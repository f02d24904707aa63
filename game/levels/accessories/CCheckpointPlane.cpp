#include "game/levels/accessories/CCheckpointPlane.h"

#include <algorithm>
#include <cmath>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Vector.h"

namespace {

// The fractions of a move that still count as crossing: a point exactly on the gate at either end of a
// step is caught by one of the two steps it ends or starts.
constexpr float kQvFractionBelow = -0.001f;
constexpr float kQvFractionAbove = 1.001f;
// The slack of IsNear's distance from the gate's plane.
constexpr float kQvPlaneSlack = 0.01f;

qvV3 AlongX(const qvM34& world, float offset) {
    return {world.m[3][0] + world.m[0][0] * offset, world.m[3][1] + world.m[0][1] * offset,
            world.m[3][2] + world.m[0][2] * offset};
}

// The component of a vector in the X-Z plane: axis 0 is x, axis 1 is z.
float Horizontal(const qvV3& v, int axis) { return axis == 0 ? v.x : v.z; }

// Both ends beyond the same end of the gate's span along the axis (relative to its start).
bool BothBeyond(float start, float end, float span) {
    const bool above = start > 0.0f && start > span && end > 0.0f && end > span;
    const bool below = start <= 0.0f && start < span && end <= 0.0f && end < span;
    return above || below;
}

}  // namespace

float CCheckpointPlane::GateWidth(const qvM34& world, float left, float right) {
    const qvV3 a = AlongX(world, left);
    const qvV3 b = AlongX(world, right);
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

CCheckpointPlane::CCheckpointPlane(QV::Lump* base, const qvM34& world, float top, float bottom, float left, float right)
    : CCheckpoint(base, world) {
    m_left = AlongX(world, left);
    m_right = AlongX(world, right);
    const float dx = m_right.x - m_left.x;
    const float dz = m_right.z - m_left.z;
    m_width = std::sqrt(dx * dx + dz * dz);
    m_plane.n = {-dz / m_width, 0.0f, dx / m_width};
    const qvV3 origin{world.m[3][0], world.m[3][1], world.m[3][2]};
    m_plane.d = qv_V3_Dot(m_plane.n, origin);
    // A tilted X axis lifts one end of the gate: the top follows the higher end, the bottom the lower.
    const float leftRise = left * world.m[0][1];
    const float rightRise = right * world.m[0][1];
    m_topY = origin.y + top + std::max(leftRise, rightRise);
    m_bottomY = origin.y + bottom + std::min(leftRise, rightRise);
    const float h = std::max(m_topY - origin.y, origin.y - m_bottomY);
    const float m = std::max(left, right);
    BoundingRadius = std::sqrt(h * h + m * m);
    m_rectangle = {{left, bottom, 0.0f}, {right, top, 0.0f}};
}

bool CCheckpointPlane::CrossesSegment(const qvV3& from, const qvV3& to, float radius, float* fraction, bool* side) const {
    if (from.y < m_bottomY - radius && to.y < m_bottomY - radius) return false;
    if (from.y > m_topY + radius && to.y > m_topY + radius) return false;
    if (!Shown) return false;
    const qvV3 move{to.x - from.x, 0.0f, to.z - from.z};
    if (move.x == 0.0f && move.z == 0.0f) return false;

    // The gate stretched by the margin at both ends: start S, direction G.
    const float k = radius / m_width;
    const qvV3 gate{m_right.x - m_left.x, 0.0f, m_right.z - m_left.z};
    const qvV3 start{m_left.x - k * gate.x, 0.0f, m_left.z - k * gate.z};
    const qvV3 span{(1.0f + 2.0f * k) * gate.x, 0.0f, (1.0f + 2.0f * k) * gate.z};

    // The gate's larger horizontal component is the divisor of the solution.
    const int p = std::fabs(span.x) >= std::fabs(span.z) ? 0 : 1;
    const int q = 1 - p;
    const float denominator = Horizontal(span, p) * Horizontal(move, q) - Horizontal(span, q) * Horizontal(move, p);
    // A move parallel to the gate never crosses it.
    if (denominator == 0.0f) return false;
    for (int axis = 0; axis < 2; ++axis) {
        const float s0 = Horizontal(from, axis) - Horizontal(start, axis);
        const float s1 = Horizontal(to, axis) - Horizontal(start, axis);
        if (BothBeyond(s0, s1, Horizontal(span, axis))) return false;
    }
    const qvV3 d{from.x - start.x, 0.0f, from.z - start.z};
    const float t = (Horizontal(d, p) * Horizontal(span, q) - Horizontal(d, q) * Horizontal(span, p)) / denominator;
    const float s = (Horizontal(d, p) + t * Horizontal(move, p)) / Horizontal(span, p);
    if (!(s >= 0.0f && s <= 1.0f && t >= kQvFractionBelow && t <= kQvFractionAbove)) return false;
    if (fraction) *fraction = t;
    if (side) *side = span.x * move.z - span.z * move.x > 0.0f;
    return true;
}

bool CCheckpointPlane::IsNear(const qvV3& point, float radius) const {
    if (std::fabs(qv_V3_Dot(m_plane.n, point) - m_plane.d) > radius + kQvPlaneSlack) return false;
    return CCheckpoint::IsNear(point, radius);
}

bool CCheckpointPlane::CrossesBody(const qvM34& previous, const qvM34& now, const qvBox& box, bool* hit,
                                   bool wasInside) const {
    const bool overlaps = qv_Box_Overlap(box, m_rectangle, &now, &World) != 0;
    if (hit) *hit = *hit || overlaps;
    if (overlaps || wasInside) return !wasInside;
    // Corner bits: 1 max x, 2 max y, 4 max z.
    for (int corner = 0; corner < 8; ++corner) {
        const qvV3 local{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                         (corner & 4) ? box.max.z : box.min.z};
        qvV3 before, after;
        qv_V3_MulM34To(&before, local, previous);
        qv_V3_MulM34To(&after, local, now);
        if (CrossesSegment(before, after, 0.0f, nullptr, nullptr)) return true;
    }
    return false;
}
