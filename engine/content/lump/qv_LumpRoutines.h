// Small lump routines for cameras: a follower that moves a lump along one spline while it looks at a
// point moving along another, a probe along a lump's forward axis into a hierarchy, and a writer of a
// lump matrix turned half a turn.
//
// Threads: the thread that owns the scene graph.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/memory/qv_ClearMemory.h"

namespace QV {

class Lump;
class Material;
class Spline;

// Moves its lump along the position spline at its speed, looking at the point at the same parameter of
// the target spline (world up (0, 1, 0)). The splines and the lump are the caller's and must outlive it.
struct LumpPathFollower : public ClearMemory {
    Lump* lump = nullptr;
    const Spline* position = nullptr;
    const Spline* target = nullptr;
    float distance = 0.0f;
    float speed = 0.0f;

    // Advances by speed x dt along the position spline (past its end: held at the end when its closed
    // byte is set, else wrapped round) and rewrites the lump's local matrix.
    void Update(float dt);
};

}  // namespace QV

QV::LumpPathFollower* qv_LumpPathFollower_Create(QV::Lump* lump, const QV::Spline* position, const QV::Spline* target,
                                                 float speed);

// Casts a ray from the source lump's local translation along its local Z axis into the root's hierarchy.
// On a hit: the point, the hit face's unit normal in its model's space ((0, 1, 0) when the hit has no
// model) and the face's material (null without a model). The material is set to null first; on a miss the
// point and normal are left alone. Every out pointer may be null.
bool qv_Lump_ProbeForward(QV::Lump* root, const QV::Lump* source, qvV3* point, qvV3* normal, QV::Material** material);

// Gives the target the source's local rotation turned half a turn about its Y axis (X and Z rows negated)
// at the given position.
void qv_Lump_SetHalfTurnMatrix(const qvV3& position, QV::Lump* target, const QV::Lump* source);
