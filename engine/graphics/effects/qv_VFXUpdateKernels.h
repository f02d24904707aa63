// The choice of a behaviour's kernels from its flags: the update kernel that moves its particles (sixteen
// members, one per combination of space, secondary effect, drag and force, so that no per-particle loop
// tests a switch) and the render-data kernel that writes their vertices (thirty-six: three vertex-format
// groups x two spaces x six orientation kinds), and the statistics timer around an update job.
//
//   update member = 1 + 8 x (emitter space) + 4 x (no secondary effect) + 2 x (no drag) + (no force)
//   render kernel = 6 x (group - 1) + kind, group 1..6 by format and space, kind 1..6:
//                   spark, unrotated, camera and direction, camera, direction, free
//
// The update kernels move every live particle of every slot of one behaviour by one step (its stepTime):
// the slot's attractors (at most 10; black holes capture), the acceleration and the force (the force the
// particle was spawned with in world space, the behaviour's force turned into the emitter in emitter
// space), a fifth-order series for the drag's exponential, half kick, drift, half kick; then the slot's
// bounds. World-space particles live in the frame of their spawn (spawnTransform maps them to the
// world), emitter-space ones in their emitter's. A slot without live particles or without an emitter
// transform is skipped and keeps its bounds.
//
// Threads: the choices read the behaviour only; the timer keeps its stamps per thread. A kernel runs in
// the behaviour's update job and writes only that behaviour's particle sets and bounds records.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class VFXBehaviour;
class VFXParticleRuntime;
}  // namespace QV

// Whether a force vector counts as absent: the sum of its squares is exactly 0 (squares that underflow
// count as 0; a NaN component does not).
bool qv_VFX_SelectUpdateKernelByForce(const qvV3& force);
// The update member (1..16) for the behaviour's flags, its drag timeline and its force vector.
int qv_VFX_SelectUpdateKernel(const QV::VFXBehaviour& behaviour);
// The render-data kernel (1..36) for the flags and the material's vertex-format word; 0 for a behaviour
// whose particles carry lumps (they draw as lumps, not as vertices).
int qv_VFX_SelectRenderKernel(std::uint32_t flags, std::uint32_t vertexFormat);

// Runs update member 1..16 (qv_VFX_SelectUpdateKernel) over the runtime's slots; another number runs
// nothing.
void qv_VFX_RunUpdateKernel(int member, const QV::VFXBehaviour& behaviour, QV::VFXParticleRuntime& runtime);

// On a frame whose statistics are sampled: stamps this thread's start (Begin); adds the job's time to the
// update total once, and the job's slots, spawns and particles to the frame's counters (End).
void qv_VFX_ProfileBegin();
void qv_VFX_ProfileEnd(const QV::VFXParticleRuntime& runtime, const QV::VFXBehaviour& behaviour);
void qv_VFX_RecordJobStats(const QV::VFXParticleRuntime& runtime, const QV::VFXBehaviour& behaviour,
                           std::uint32_t microseconds);
