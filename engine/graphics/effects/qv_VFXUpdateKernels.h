// The choice of a behaviour's kernels from its flags: the update kernel that moves its particles (sixteen
// members, one per combination of space, secondary effect, drag and force, so that no per-particle loop
// tests a switch) and the render-data kernel that writes their vertices (thirty-six: three vertex-format
// groups x two spaces x six orientation kinds), and the statistics timer around an update job.
//
//   update member = 1 + 8 x (emitter space) + 4 x (no secondary effect) + 2 x (no drag) + (no force)
//   render kernel = 6 x (group - 1) + kind, group 1..6 by format and space, kind 1..6:
//                   spark, unrotated, camera and direction, camera, direction, free
//
// Threads: the choices read the behaviour only; the timer keeps its stamps per thread.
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

// On a frame whose statistics are sampled: stamps this thread's start (Begin); adds the job's time to the
// update total once, and the job's slots, spawns and particles to the frame's counters (End).
void qv_VFX_ProfileBegin();
void qv_VFX_ProfileEnd(const QV::VFXParticleRuntime& runtime, const QV::VFXBehaviour& behaviour);
void qv_VFX_RecordJobStats(const QV::VFXParticleRuntime& runtime, const QV::VFXBehaviour& behaviour,
                           std::uint32_t microseconds);
