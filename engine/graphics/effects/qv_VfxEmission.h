// qv_VfxEmission: where a new particle starts and where it heads: a point drawn inside the emitter's shape
// and a start direction turned from a base direction by random deviations. The same routines re-create a
// particle when the action replay undoes its removal, so every random value comes from the particle's own
// generator (stored with the particle) but for the deviations' two signs, which come from the engine's
// current generator.
//
//   code  shape             size values (qvEmitterShape::params)
//   0     point             -
//   1     box               width, height, depth
//   2     box shell         outer width, height, depth; inner width, height, depth
//   3     spherical shell   inner radius, outer radius
//   4     ring (XY plane)   inner radius, outer radius
//   5     mesh surface      the mesh (its triangles, chosen by area)
//
// A box shell is cut into six slabs, +Y, -Y (full outer width and depth), -Z, +Z (outer width, inner
// height), -X, +X (inner height and depth); one draw weighted by the slabs' volumes picks the slab.
//
// Angles in degrees go through the engine's polynomial sine (qv_SinDeg), as the recordings were made with
// it: a replayed particle lands where the live one did.
//
// Threads: none of its own; an emitter is updated by one effects job at a time.
#pragma once

#include <cstdint>

#include "engine/graphics/effects/qv_EmitterMeasure.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_MathsTypes.h"

inline constexpr int kQvEmitPoint = 0;
inline constexpr int kQvEmitBox = 1;
inline constexpr int kQvEmitBoxShell = 2;
inline constexpr int kQvEmitSphereShell = 3;
inline constexpr int kQvEmitRing = 4;
inline constexpr int kQvEmitMesh = 5;

// Direction flags.
inline constexpr std::uint32_t kQvEmitRoll = 0x1;         // spun about the base direction by a random roll
inline constexpr std::uint32_t kQvEmitInwards = 0x2;      // from the emission point towards the centre
inline constexpr std::uint32_t kQvEmitOutwards = 0x4;     // away from the centre
inline constexpr std::uint32_t kQvEmitAlongNormals = 0x8; // (mesh) along the triangle's normals

// Particle block options and their sizes.
inline constexpr std::uint32_t kQvEmitBlockWithSpin = 0x20;
inline constexpr std::uint32_t kQvEmitBlockWithTrails = 0x40;

// The deviations of a start direction: two angle ranges (base, minimum, maximum), used with random signs.
struct qvVfxEmitDirection {
    std::uint32_t flags = 0;
    float base1 = 0.0f, min1 = 0.0f, max1 = 0.0f;
    float base2 = 0.0f, min2 = 0.0f, max2 = 0.0f;
    const qvV3* fixed = nullptr;  // a fixed base direction of the emission (world space, normalised)
};

// The six slab weights of a box shell (+Y, -Y, -Z, +Z, -X, +X) from its outer and inner extents; the total.
float qv_VfxEmit_BoxShellWeights(const float outer[3], const float inner[3], float weights[6]);
// The first slab whose running total of weights reaches the draw.
int qv_VfxEmit_PickSlab(const float weights[6], float draw);
// A point in the shape (drawn from the particle's generator); *triangle receives the mesh triangle (0
// for the other shapes).
qvV3 qv_VfxEmit_Position(const qvEmitterShape& shape, QV::Random& particle, std::uint32_t* triangle);
// The start direction of a particle emitted at the point. normal_sum: the sum of the mesh triangle's
// vertex normals (null without). global_state: the generator the two signs are drawn from.
qvV3 qv_VfxEmit_StartDirection(const qvVfxEmitDirection& direction, int shape_code, const qvV3& point,
                               const qvV3* normal_sum, QV::Random& particle, std::uint32_t* global_state);
// A particle's first step: k/7 of the step (k a draw from 1 to 7), k/7 itself when the step is 0.
float qv_VfxEmit_FirstStepTime(QV::Random& particle, float step);
// The smallest byte value the first count slots do not use (256 when they use all).
int qv_VfxEmit_LowestFreeSortSlot(const std::uint8_t* slots, int count);
// The memory of one particle block for the emitter type's options.
int qv_VfxEmit_BlockSize(std::uint32_t options);
