// Bezier transition curves.
#include "engine/maths/curves/qv_Bezier.h"

void Bezier::AddPoint(float x, float y) { m_points.push_back({x, y}); }

float Bezier::Evaluate(float time) {
    const std::size_t count = m_points.size();
    // Without one whole segment there is no curve: time passes straight through, as with no curve.
    if (count < 4) return time;
    // The last segment with all four points: a curve whose point count is not 3k + 1 ignores the rest,
    // and a time past the last segment's start stays on that segment instead of reading past the end.
    const std::size_t last_start = (count - 4) / 3 * 3;
    std::size_t i = 0;
    for (std::size_t k = 0; k <= last_start && m_points[k].x < time; k += 3) i = k;
    const qvV2* p = &m_points[i];
    const float u = (time - p[0].x) / (p[3].x - p[0].x);
    const float v = 1.0f - u;
    return v * v * v * p[0].y + 3.0f * u * v * v * p[1].y + 3.0f * u * u * v * p[2].y + u * u * u * p[3].y;
}
