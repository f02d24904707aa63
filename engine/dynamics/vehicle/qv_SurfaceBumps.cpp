// The surface bump table.
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"

#include <cmath>

#include "engine/dynamics/vehicle/qv_DynVehicleState.h"

namespace {


// 2 frac(u), folded to 2 - 2 frac(u) above 1.
float QvTriangleWave(float u) {
    const float frac = u - std::floor(u);
    const float t = 2.0f * frac;
    return t > 1.0f ? 2.0f - t : t;
}

}  // namespace

void qv_SurfaceBumps_Set(std::int32_t material, float amplitude, float wavelength, std::uint32_t value, float slip,
                         float grip_factor) {
    qvDynVehicleState& m = qv_Dynamics_VehicleState();
    qvLockGuard<qvRecursiveMutex> hold(m.lock);
    qvSurfaceBumps& record = m.bumps[material];
    record.amplitude = amplitude;
    record.wavelength = wavelength;
    record.value = value;
    record.slip = slip;
    record.gripFactor = grip_factor;
}

void qv_SurfaceBumps_SetRecord(std::int32_t material, const qvSurfaceBumps& record) {
    qvDynVehicleState& m = qv_Dynamics_VehicleState();
    qvLockGuard<qvRecursiveMutex> hold(m.lock);
    m.bumps[material] = record;
}

const qvSurfaceBumps* qv_SurfaceBumps_Get(std::int32_t material) {
    qvDynVehicleState& m = qv_Dynamics_VehicleState();
    qvLockGuard<qvRecursiveMutex> hold(m.lock);
    const auto it = m.bumps.find(material);
    return it != m.bumps.end() ? &it->second : &m.defaultBumps;
}

const qvSurfaceBumps* qv_SurfaceBumps_ForName(const char* name) {
    (void)name;
    return &qv_Dynamics_VehicleState().defaultBumps;
}

const qvSurfaceBumps* qv_SurfaceBumps_Default() { return &qv_Dynamics_VehicleState().defaultBumps; }

float qv_SurfaceBumps_Height(const qvSurfaceBumps& record, float x, float z) {
    if (record.amplitude == 0.0f || record.wavelength == 0.0f) return 0.0f;
    return record.amplitude * QvTriangleWave(x / record.wavelength) * QvTriangleWave(z / record.wavelength);
}
