// The placement frames of the race's start grid and of its spawn placements on the route graph: a
// forward direction made into an upright orthonormal frame. Internal to game/race.
#pragma once

#include <cmath>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/ai/route/RouteMaths.h"

namespace race_frames {

// A vector this short has no direction: its normalisation gives (1, 0, 0).
inline constexpr float kDegenerateSquared = 1.4210855e-14f;

inline qvV3 NormalisedOrX(const qvV3& v) {
    const float squared = ai_maths::Dot(v, v);
    if (!(squared > kDegenerateSquared)) return {1.0f, 0.0f, 0.0f};
    return ai_maths::Scale(v, 1.0f / std::sqrt(squared));
}

// The matrix's axes from the forward direction with up (0, 1, 0): Z the forward made unit, X = up x Z
// (that is (Z.z, 0, -Z.x)) made unit, Y = Z x X. The translation is left alone.
inline void SetUprightAxes(qvM34* m, const qvV3& forward) {
    const qvV3 z = NormalisedOrX(forward);
    const qvV3 x = NormalisedOrX({z.z, 0.0f, -z.x});
    ai_maths::SetRow(m, 0, x);
    ai_maths::SetRow(m, 1, NormalisedOrX(ai_maths::Cross(z, x)));
    ai_maths::SetRow(m, 2, z);
}

}  // namespace race_frames
