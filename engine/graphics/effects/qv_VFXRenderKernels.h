// The frame's particle attributes and the render-data kernels that turn a slot's live particles into
// vertices for one view.
//
// Attribute pass: sizes and aspects from their timelines at each particle's life fraction (with the
// particle's size random and factor), spin rates and rotations (use_rotation, not while a replay is
// paused), alpha and colour (with the per-particle random recomputed from its seed, times the factors,
// clamped to 0 (below 1) and 255 (above 254)) packed as alpha 24-31, red 16-23, green 8-15, blue 0-7, and
// the flip-book frames (uniform, or per particle from its age and start frame).
//
// Kernels (36: three vertex layouts x world or local space x six orientation kinds, numbered as
// qv_VFX_SelectRenderKernel numbers them): particles of alpha 2 or less are dropped, so are those more
// than about 45 degrees off the viewing direction (dot of the unit offset with the unit view axis below
// 0.707); the rest are written in ascending index order with soft_particles and descending without,
// each as six vertices of the layout (qv_VFXParticleGeometry.h). World-space kernels place a particle by
// its spawn transform, local-space ones by the emitter's (identity without one).
//
// Threads: the render-data ops of several slots of one behaviour run at once. The pass writes only the
// slot's set and evaluates every timeline into locals; the kernels only read.
#pragma once

#include <cstdint>

#include "engine/graphics/effects/qv_VFXParticleStorage.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class VFXBehaviour;
}  // namespace QV

// The set's first count particles (at most its live count): the frame's attributes. frameStartSeconds
// is the frame's start on the game clock (the uniform flip book); paused: a replay plays back halted or
// at speed 0.
void qv_VFX_EvaluateParticleAttributes(const QV::VFXBehaviour& behaviour, QV::VFXParticleSet& set,
                                       double frameStartSeconds, bool paused);

// Runs render kernel 1..36 over particles 0 .. count - 1 (count capped at 1024) into the block at out
// (room for six vertices of the kernel's layout per particle); the particles written. Another kernel
// number writes nothing.
std::uint32_t qv_VFX_RunRenderKernel(int kernel, const QV::VFXBehaviour& behaviour, const QV::VFXParticleSet& set,
                                     const qvM34& camera, std::uint32_t count, const QV::VFXTransform* emitter,
                                     void* out);

// The orientation of the rotated kinds: basis, unit normal and size triple of particle i. The degree
// sine of the maths library turns the angles (rotation z, then y, then x, in degrees).
struct qvVFXOrientation {
    qvV3 x, y, z;
    qvV3 normal;
    float sizeX, sizeY, size;
};
// Free: the reference rotation (the particle's transform) x Rz x Ry x Rx; normal the basis Z.
void qv_VFX_OrientFree(qvVFXOrientation* out, const QV::VFXParticleSet& set, std::uint32_t i, const qvQuat& reference);
// Facing camera and direction: X along the velocity projected onto the view plane, Y across it, turned
// about Z by rotation z (negated when the camera's X axis opposes the velocity); normal towards the camera.
void qv_VFX_OrientFaceCameraAndDirection(qvVFXOrientation* out, const QV::VFXParticleSet& set, std::uint32_t i,
                                         const qvM34& camera, const qvV3& position);
// Facing camera: the camera's axes turned about Z by rotation z; normal towards the camera.
void qv_VFX_OrientFaceCamera(qvVFXOrientation* out, const QV::VFXParticleSet& set, std::uint32_t i,
                             const qvM34& camera, const qvV3& position);
// Facing direction: Rz x Ry x Rx; normal along the velocity ((1, 0, 0) without one).
void qv_VFX_OrientFaceDirection(qvVFXOrientation* out, const QV::VFXParticleSet& set, std::uint32_t i);

// Places the lumps of the set's live particles (lump-carrying behaviours draw those instead of quads):
// at the particle's world position (the emitter's frame for emitter-space behaviours with one, else the
// spawn transform), turned (use_rotation: Rz x Ry x Rx, after facing the velocity with face_direction)
// and scaled by the size, as world-absolute matrices; the lump and its subtree take the particle's
// colour. It writes the scene, so it runs on the thread that walks it (never in a job).
void qv_VFX_PlaceParticleLumps(const QV::VFXBehaviour& behaviour, const QV::VFXParticleSet& set,
                               const QV::VFXTransform* emitter);
