// qv_Bezier: the 2D cubic Bezier curve that serves as a custom transition curve (menu transitions,
// intro cameras), and the interface such curves implement.
//
// The control points form cubic segments that share their end points: points 0-3, 3-6, 6-9, ... (3k + 1
// points for k segments). The x of the segment end points increases along the curve and divides the
// time among the segments; Evaluate maps time to the segment's parameter linearly in x (the cubic x(t)
// is not inverted) and returns the curve's y there.
#pragma once

#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

// A custom transition curve: progress (0 at the start, 1 at the end of a well-formed curve) for the
// elapsed fraction t. It lives here, below the menu library, because the curve maths implements it.
class IZorvTransition {
public:
    virtual float Evaluate(float t) = 0;
    virtual ~IZorvTransition() = default;
};

class Bezier : public IZorvTransition {
public:
    // Appends a control point.
    void AddPoint(float x, float y);
    // The curve's y for the given time, on the last segment whose first point's x lies below it (the
    // first segment at or before the first point, the last segment past the last one). The time itself
    // for a curve of fewer than four points.
    float Evaluate(float time) override;

    const std::vector<qvV2>& Points() const { return m_points; }

private:
    std::vector<qvV2> m_points;
};
