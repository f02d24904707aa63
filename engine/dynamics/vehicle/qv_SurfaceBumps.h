// qvSurfaceBumps: what a ground material does to a wheel: bumps (a triangle wave of an amplitude and a
// wavelength over the ground's x and z), extra slip, a grip factor and a rolling drag factor. One record
// per material index, made on first use; materials without one share the default record (no bumps,
// grip factor 1).
//
// Threads: the table sits in the dynamics state record under the vehicles lock, which the ground
// pre-pass holds while it reads; a record's address never changes once made.
#pragma once

#include <cstdint>

struct qvSurfaceBumps {
    float amplitude = 0.0f;    // metres
    float wavelength = 1.0f;   // metres
    std::uint32_t value = 0;   // the caller's word
    float slip = 0.0f;         // added to the peak slip ratio and the critical-angle tangent
    float gripFactor = 1.0f;
    float rollingDrag = 0.0f;
};

// Writes material's record (made on first use): amplitude, wavelength, the caller's word, extra slip and
// grip factor; the rolling drag is kept.
void qv_SurfaceBumps_Set(std::int32_t material, float amplitude, float wavelength, std::uint32_t value, float slip,
                         float grip_factor);
// Replaces material's whole record.
void qv_SurfaceBumps_SetRecord(std::int32_t material, const qvSurfaceBumps& record);
// The material's record, or the default record when it has none.
const qvSurfaceBumps* qv_SurfaceBumps_Get(std::int32_t material);
// The record of a material by name.
// left out(content): material names reach surface entries through the material library; until they do,
// every name answers the default record.
const qvSurfaceBumps* qv_SurfaceBumps_ForName(const char* name);
const qvSurfaceBumps* qv_SurfaceBumps_Default();
// The bump height at a world (x, z): amplitude x tri(x / wavelength) x tri(z / wavelength), tri the
// triangle wave 0 at whole wavelengths and 1 half-way. 0 for a wavelength of 0.
float qv_SurfaceBumps_Height(const qvSurfaceBumps& record, float x, float z);
