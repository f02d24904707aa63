// The surface lookups of the wheels: what a ground material does to a wheel, read from the tyre surface
// block of the material's substance (qvSubstanceSurface): bumps (a triangle wave of an amplitude and a
// wavelength over the ground's x and z), extra slip, a grip factor and a rolling drag factor. A contact's
// material index is the substance slot of the face it hit, so the values the level tunes per substance are
// the ones the tyres feel; substances without a block of their own share the default block (no bumps,
// grip factor 1).
//
// Threads: the writers (the level's tuning, the handling console) run on the game-update thread between
// steps, like every write to the substance table; the ground pre-pass only reads, from whichever step job
// runs the rig. A block's address never changes while its substance lives, so a wheel keeps the pointer
// from its pre-pass to the tyre step that reads it.
#pragma once

#include <cstdint>

#include "engine/physics/substances/qv_Substances.h"

// Writes the material's block (made on first use): amplitude, wavelength, extra slip and grip factor; the
// rolling drag is kept. Nothing for an index that names no substance.
void qv_SurfaceBumps_Set(std::int32_t material, float amplitude, float wavelength, float slip, float grip_factor);
// Replaces the material's whole block (nothing for an index that names no substance).
void qv_SurfaceBumps_SetRecord(std::int32_t material, const qvSubstanceSurface& record);
// The material's block, or the default block when its substance has none (or the index names none).
const qvSubstanceSurface* qv_SurfaceBumps_Get(std::int32_t material);
// The block of a loaded material by name (the material library's lookup): the default block for a null or
// empty name or a material that is not loaded.
const qvSubstanceSurface* qv_SurfaceBumps_ForName(const char* name);
const qvSubstanceSurface* qv_SurfaceBumps_Default();
// The bump height at a world (x, z): amplitude x tri(x / wavelength) x tri(z / wavelength), tri the
// triangle wave 0 at whole wavelengths and 1 half-way. 0 for a wavelength of 0.
float qv_SurfaceBumps_Height(const qvSubstanceSurface& record, float x, float z);
