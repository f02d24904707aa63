/*
 * Detects entry into a cylinder, for moving points by their distance to its axis and for boxes by
 * overlap with a capsule. The constructor works out the geometry in world space once, so the tests
 * do not follow a base lump that moves later. Both tests first drop moves that stay below the
 * bottom plane.
 */
#include "game/levels/accessories/CCheckpointCylinder.h"

#include <cmath>

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/geometry/qv_Distance.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"

namespace {

// Rows 0 to 2 hold the axes and row 3 the translation.
qvV3 MatrixRow(const qvM34& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

}  // namespace

CCheckpointCylinder::CCheckpointCylinder(QV::Lump* base, const qvM34& world, float radius, float top, float bottom)
    : CCheckpoint(base, world), m_radius(radius) {
    const qvV3 origin = MatrixRow(world, 3);
    const qvV3 up = MatrixRow(world, 1);
    qv_V3_AddScaledTo(&m_bottom, origin, up, bottom);
    qv_V3_AddScaledTo(&m_top, origin, up, top);
    qv_V3_SubTo(&m_axis, m_top, m_bottom);
    m_axisLength = qv_V3_Length(m_axis);
    if (m_axisLength > 0.0f) {
        qv_V3_ScaleTo(&m_up, m_axis, 1.0f / m_axisLength);
    } else {
        // A cylinder of no height still stands on the lump's Y axis.
        m_up = up;
        m_up.Normalise();
    }
    m_bottomPlane = qv_V3_Dot(up, origin) + bottom;
    // With top 3, bottom -1 and radius 4 this is 8.
    BoundingRadius = top - bottom + radius;
    m_capsule = qv_Form_New(QV_FORM_TICTAC);
    if (m_capsule) {
        m_capsule->tictac.end0 = m_bottom;
        m_capsule->tictac.end1 = m_top;
        m_capsule->tictac.radius = radius;
        qv_Form_UpdateDerived(m_capsule);
    }
}

CCheckpointCylinder::~CCheckpointCylinder() {
    if (m_capsule) m_capsule->Release();
}

// One end on or above the plane is enough, so a move rising through the bottom still counts.
bool CCheckpointCylinder::IsAboveBottom(const qvV3& from, const qvV3& to) const {
    const qvV3 up = MatrixRow(World, 1);
    return !(qv_V3_Dot(up, from) < m_bottomPlane && qv_V3_Dot(up, to) < m_bottomPlane);
}

bool CCheckpointCylinder::CrossesSegment(const qvV3& from, const qvV3& to, float radius, float*, bool*) const {
    if (!IsAboveBottom(from, to)) return false;
    qvV3 low, high;
    qv_V3_AddScaledTo(&low, m_bottom, m_up, -radius);
    qv_V3_AddScaledTo(&high, m_top, m_up, radius);
    const float start = qv_Segment_PointDistance(low, high, from, nullptr);
    const float closest = qv_Segment_SegmentDistance(from, to, low, high);
    // With radius 4, a move starting 6 from the axis and passing at 3 crosses; one starting at 4
    // or nearer does not. The margin lengthens the axis but does not widen the radius.
    return closest <= m_radius && m_radius < start;
}

bool CCheckpointCylinder::BoxTouches(const qvBox& box, const qvM34& placement) const {
    if (!m_capsule) return false;
    // The capsule lives in world space: it goes into the box's frame.
    qvM34 capsuleInBox, boxInCapsule;
    qv_M34_RelativeTo(nullptr, &placement, &capsuleInBox, &boxInCapsule);
    return qv_Box_IntersectsForm(box, *m_capsule, capsuleInBox);
}

bool CCheckpointCylinder::CrossesBody(const qvM34& previous, const qvM34& now, const qvBox& box, bool* hit,
                                      bool wasInside) const {
    // Only the placements' origins are compared with the plane, and hit keeps its value on this
    // return.
    if (!IsAboveBottom(MatrixRow(previous, 3), MatrixRow(now, 3))) return false;
    const bool before = wasInside && BoxTouches(box, previous);
    const bool after = BoxTouches(box, now);
    // A box that stays inside still sets hit, although the result is false because it did not
    // enter during this move.
    if (hit) *hit = *hit || after;
    return after && !before;
}
