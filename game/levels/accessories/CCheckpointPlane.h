// CCheckpointPlane: a checkpoint gate, a vertical rectangle between a left and a right point on the base
// lump's X axis, from a bottom to a top height.
//
// Geometry, from the base lump's world matrix (axes X, Y, Z, translation T) at binding:
//   A = T + left X, B = T + right X (the gate's ends); width L = |B - A| in X and Z
//   unit normal n = (-(B.z - A.z), 0, B.x - A.x) / L, plane constant n . T
//   bottom height = T.y + bottom + min(left X.y, right X.y), top height = T.y + top + max(...)
//   bounding radius = sqrt(h^2 + m^2), h = max(top height - T.y, T.y - bottom height), m = max(left, right)
//   the gate rectangle in the lump's space: (left, bottom, 0) to (right, top, 0)
// A gate of no width has no normal: the checkpoint accessory refuses it before making one.
//
// The crossing test works in the X-Z plane with the gate stretched by the margin at both ends; a move that
// is parallel to the gate never crosses it.
//
// Threads: the game-update thread.
#pragma once

#include "game/levels/accessories/CCheckpoint.h"

class CCheckpointPlane : public CCheckpoint {
public:
    // The gate's offsets along the base lump's axes, placed by its world matrix; width must not be 0
    // (GateWidth answers it beforehand).
    CCheckpointPlane(QV::Lump* base, const qvM34& world, float top, float bottom, float left, float right);

    // The horizontal width of the gate the offsets make on the matrix.
    static float GateWidth(const qvM34& world, float left, float right);

    // False when both ends lie below the bottom height less the margin or both above the top height plus
    // it, when the checkpoint is hidden, or when the move has no horizontal part; otherwise whether the
    // move meets the stretched gate (its fraction from -0.001 to 1.001). On a crossing, the fraction and
    // the side: true when the move goes the way of the gate's left-to-right direction turned by the
    // positive sense of X x Z (the 2-D cross product of the gate and the move is positive).
    bool CrossesSegment(const qvV3& from, const qvV3& to, float radius, float* fraction, bool* side) const override;
    // Also needs the point within the margin (+ 0.01) of the gate's plane.
    bool IsNear(const qvV3& point, float radius) const override;
    // The box at the new placement against the gate rectangle (ORed into hit): with an overlap, or when it
    // was inside, the answer is !wasInside; otherwise whether a corner of the box crossed the gate on its
    // way from the previous placement.
    bool CrossesBody(const qvM34& previous, const qvM34& now, const qvBox& box, bool* hit, bool wasInside) const override;
    int GetKind() const override { return kShapePlane; }

    const qvV3& GetLeftPoint() const { return m_left; }
    const qvV3& GetRightPoint() const { return m_right; }
    float GetWidth() const { return m_width; }
    const qvPlane& GetPlane() const { return m_plane; }
    float GetTopY() const { return m_topY; }
    float GetBottomY() const { return m_bottomY; }
    const qvBox& GetRectangle() const { return m_rectangle; }

private:
    qvV3 m_left{};
    qvV3 m_right{};
    float m_width = 0.0f;
    qvPlane m_plane{};
    float m_topY = 0.0f;
    float m_bottomY = 0.0f;
    qvBox m_rectangle{};
};
