// The wheels' surface lookups over the substances' tyre surface blocks.
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"

#include <cmath>

#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Material.h"

namespace {

// 2 frac(u), folded to 2 - 2 frac(u) above 1.
float QvTriangleWave(float u) {
    // Floor, not truncation, keeps the wave unbroken below zero: u = -0.25 gives frac 0.75, t =
    // 1.5 and a result of 0.5, the same as u = 0.25.
    const float frac = u - std::floor(u);
    const float t = 2.0f * frac;
    return t > 1.0f ? 2.0f - t : t;
}

}  // namespace

void qv_SurfaceBumps_Set(std::int32_t material, float amplitude, float wavelength, float slip, float grip_factor) {
    qvSubstanceSurface* block = qv_Substance_NewSurface(material);
    if (!block) return;
    block->values[kQvSurfaceBumpMagnitude] = amplitude;
    block->values[kQvSurfaceBumpWavelength] = wavelength;
    block->values[kQvSurfaceSlip] = slip;
    block->values[kQvSurfaceFriction] = grip_factor;
}

void qv_SurfaceBumps_SetRecord(std::int32_t material, const qvSubstanceSurface& record) {
    qv_Substance_SetSurface(material, record);
}

const qvSubstanceSurface* qv_SurfaceBumps_Get(std::int32_t material) {
    const qvSubstanceSurface* block = qv_Substance_GetSurface(material);
    return block ? block : qv_SurfaceBumps_Default();
}

const qvSubstanceSurface* qv_SurfaceBumps_ForName(const char* name) {
    if (!name || !*name) return qv_SurfaceBumps_Default();
    QV::Material* material = qv_Material_FindAndAddRef(name);
    if (!material) return qv_SurfaceBumps_Default();
    // The slot is copied out before the reference is given back, because the material may not
    // outlive its release.
    const std::int32_t slot = material->mSubstance;
    qv_Material_Release(material);
    return qv_SurfaceBumps_Get(slot);
}

const qvSubstanceSurface* qv_SurfaceBumps_Default() { return &qv_Substance_DefaultSurface(); }

float qv_SurfaceBumps_Height(const qvSubstanceSurface& record, float x, float z) {
    const float amplitude = record.BumpMagnitude(), wavelength = record.BumpWavelength();
    // This also keeps a zero wavelength out of the divisions below.
    if (amplitude == 0.0f || wavelength == 0.0f) return 0.0f;
    // The product makes a grid of bumps that is flat along whole wavelengths of either axis. With
    // amplitude 0.02 and wavelength 2, the point x = 1, z = 0.5 gives 0.02 x 1 x 0.5 = 0.01.
    return amplitude * QvTriangleWave(x / wavelength) * QvTriangleWave(z / wavelength);
}
