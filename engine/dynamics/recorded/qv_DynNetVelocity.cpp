/*
 * Turns velocity components into 16-bit codes and back by scaling a clamped range onto 0..65534.
 * The V3 functions run the scalar ones on x, y and z, and both packers end in qvPackIn. An angular
 * code means nothing without its reach, so packing and unpacking need the same reach, hence the
 * same step length.
 */
#include "engine/dynamics/recorded/qv_DynNetVelocity.h"

#include <algorithm>

namespace {

constexpr float kQvUsualStep = 0.04f;
constexpr float kQvSteps16 = 65534.0f;
constexpr float kQvInverseSteps16 = 1.5259255e-5f;  // 1 / 65534, as every machine takes it

std::uint16_t qvPackIn(float v, float reach) {
    v = std::clamp(v, -reach, reach);
    // Adding 0.5 before the truncating cast rounds to the nearest code; the top end, 65534.5,
    // becomes 0xFFFE. The reach divides, so it must be above 0.
    return static_cast<std::uint16_t>((v + reach) / (2.0f * reach) * kQvSteps16 + 0.5f);
}

}  // namespace

float qv_DynNetStates_AngularReach(float step_seconds) {
    return kQvPi / (4.0f * (step_seconds > 0.0f ? step_seconds : kQvUsualStep));
}

std::uint16_t qv_DynNetStates_PackLinear(float v) { return qvPackIn(v, kQvNetLinearReach); }

float qv_DynNetStates_UnpackLinear(std::uint16_t q) {
    // One code is 700 / 65534, about 0.0107 m/s, so a round trip inside the range is off by about
    // half that at most.
    return static_cast<float>(q) * kQvInverseSteps16 * (2.0f * kQvNetLinearReach) - kQvNetLinearReach;
}

std::uint16_t qv_DynNetStates_PackAngular(float w, float reach) { return qvPackIn(w, reach); }

float qv_DynNetStates_UnpackAngular(std::uint16_t q, float reach) {
    return static_cast<float>(q) * kQvInverseSteps16 * (2.0f * reach) - reach;
}

void qv_DynNetStates_PackLinearV3(std::uint16_t out[3], const qvV3& v) {
    out[0] = qv_DynNetStates_PackLinear(v.x);
    out[1] = qv_DynNetStates_PackLinear(v.y);
    out[2] = qv_DynNetStates_PackLinear(v.z);
}

qvV3 qv_DynNetStates_UnpackLinearV3(const std::uint16_t q[3]) {
    return {qv_DynNetStates_UnpackLinear(q[0]), qv_DynNetStates_UnpackLinear(q[1]), qv_DynNetStates_UnpackLinear(q[2])};
}

void qv_DynNetStates_PackAngularV3(std::uint16_t out[3], const qvV3& w, float reach) {
    out[0] = qv_DynNetStates_PackAngular(w.x, reach);
    out[1] = qv_DynNetStates_PackAngular(w.y, reach);
    out[2] = qv_DynNetStates_PackAngular(w.z, reach);
}

qvV3 qv_DynNetStates_UnpackAngularV3(const std::uint16_t q[3], float reach) {
    return {qv_DynNetStates_UnpackAngular(q[0], reach), qv_DynNetStates_UnpackAngular(q[1], reach),
            qv_DynNetStates_UnpackAngular(q[2], reach)};
}
