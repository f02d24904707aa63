// CCheckpointCylinder: a checkpoint cylinder standing on the base lump's Y axis, from bottom to top, of a
// radius; the race counts a move or a body entering it from outside.
//
// Geometry, from the base lump's world matrix (axes X, Y, Z, translation T) at binding: the bottom point
// T + bottom Y and the top point T + top Y, the axis between them, the bottom plane Y . P = Y . T + bottom,
// the bounding radius top - bottom + radius, and a capsule form from bottom to top of the radius (one
// counted reference, released with the checkpoint).
//
// Threads: the game-update thread.
#pragma once

#include "game/levels/accessories/CCheckpoint.h"

struct qvForm;

class CCheckpointCylinder : public CCheckpoint {
public:
    CCheckpointCylinder(QV::Lump* base, const qvM34& world, float radius, float top, float bottom);
    ~CCheckpointCylinder() override;

    // False when both points lie below the bottom plane. Otherwise, with the axis stretched by the margin
    // at both ends, whether the move comes within the radius of it while its start lies farther: a move
    // that starts inside never crosses.
    bool CrossesSegment(const qvV3& from, const qvV3& to, float radius, float* fraction, bool* side) const override;
    // False when both placements lie below the bottom plane; otherwise whether the box overlaps the capsule
    // at the new placement (ORed into hit) and did not at the previous one (tested only when wasInside).
    bool CrossesBody(const qvM34& previous, const qvM34& now, const qvBox& box, bool* hit, bool wasInside) const override;
    int GetKind() const override { return kShapeCylinder; }

    // False when both points lie below the bottom plane, else true.
    bool IsAboveBottom(const qvV3& from, const qvV3& to) const;

    const qvV3& GetBottomPoint() const { return m_bottom; }
    const qvV3& GetTopPoint() const { return m_top; }
    float GetRadius() const { return m_radius; }
    float GetBottomPlane() const { return m_bottomPlane; }
    const qvForm* GetCapsule() const { return m_capsule; }

private:
    bool BoxTouches(const qvBox& box, const qvM34& placement) const;

    qvV3 m_bottom{};
    qvV3 m_top{};
    qvV3 m_axis{};        // top - bottom
    float m_axisLength = 0.0f;
    qvV3 m_up{};          // the unit axis (the lump's Y axis for a cylinder of no height)
    float m_bottomPlane = 0.0f;
    float m_radius = 0.0f;
    qvForm* m_capsule = nullptr;
};
