// game/powerups/targets: what a powerup effect acts on. The subspace shape (CSubspaceShape) decides
// whether a target lies in an effect's reach and how strongly; the effect targets (CPowerupEffectTargets)
// gather, keep and refresh the targets; CAccessoryTargetInstance wraps an accessory's lump as a target.
//
// CSubspaceShape: the region fixed to an effect's owner in which the effect works: no bound at all, a
// sphere or a cone, chosen by the subspace block's SubspaceType, shaped by the sphere and cone blocks of
// the effect definition (which the shape reads, never writes). Each test reports whether the target is
// inside, its offset (from the shape's reference point, in world axes) and the factor of the effect there,
// and on request checks the line of sight from the owner to the target.
//
// The frame is the owner's world matrix (its body's, when its lump has one), refreshed by every test; the
// identity without an owner. With a frame lump name the named lump of the owner's hierarchy (found once
// and kept in the caller's lump cache) gives the frame relative to the owner.
//
// Divisions the shapes would make by zero are closed: a point at a cone's apex counts as on its axis; a
// sphere whose near and far radii are equal, and a cone whose far distance is not above its near one,
// give the near effect; a cone whose inner and outer angles meet gives the inner effect inside it. A cone
// with FarDistance 0 has no depth limit, in the object test as in the point test.
//
// Cost: a few dot products per test; squared distances are compared before any square root.
//
// Threads: the game update.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

class CConeParameters;
class CSphereParameters;
class CSubspaceParameters;
class CVehicle;
namespace QV {
class Lump;
}

// A line-of-sight request: the start (an offset added to the owner's world position, not turned by its
// rotation), the end (set by the test to the target point) and the kind of what may block it
// (PowerupRayTarget).
struct SubspaceRayRequest {
    qvV3 start{};
    qvV3 end{};
    std::int32_t targetFlag = 0;
};

class CSubspaceShape {
public:
    CSubspaceShape(const CSubspaceParameters* subspace, const CSphereParameters* sphere, const CConeParameters* cone);

    // ---- Tests (owner may be null; offset, factor and ray may be null; the factor is written only when
    // the shape computes one) ----
    // A target lump's box and point (its local point carried to the world, or its position for a null or
    // zero point).
    bool TestObject(QV::Lump* owner, QV::Lump** lumpCache, QV::Lump* target, const qvV3* localPoint, qvV3* offset,
                    float* factor, bool lineOfSight, SubspaceRayRequest* ray, float speed);
    bool TestPoint(QV::Lump* owner, QV::Lump** lumpCache, const qvV3& point, qvV3* offset, float* factor,
                   bool lineOfSight, SubspaceRayRequest* ray, float speed);
    // The vehicle's powerup target point.
    bool TestVehicle(QV::Lump* owner, QV::Lump** lumpCache, CVehicle* vehicle, qvV3* offset, float* factor,
                     bool lineOfSight, SubspaceRayRequest* ray, float speed);
    // The accessory lump's world position.
    bool TestAccessory(QV::Lump* owner, QV::Lump** lumpCache, QV::Lump* accessory, qvV3* offset, float* factor,
                       bool lineOfSight, SubspaceRayRequest* ray, float speed);
    // The local point carried through the matrix (its origin for a null or zero point).
    bool TestTargetMatrix(QV::Lump* owner, QV::Lump** lumpCache, const qvM34& matrix, const qvV3* localPoint,
                          qvV3* offset, float* factor, bool lineOfSight, SubspaceRayRequest* ray, float speed);
    // The shape's world box: zeros for none; false for an unknown shape type.
    bool GetBounds(QV::Lump* owner, qvBox* out);

    // ---- Frame operations ----
    void FrameVectorToWorld(QV::Lump* owner, const qvV3& v, qvV3* out);
    void FramePointToWorld(QV::Lump* owner, const qvV3& point, const qvV3& offset, qvV3* out);
    void CachedFrameVectorToWorld(const qvV3& v, qvV3* out) const;
    void WorldPointToFrame(QV::Lump* owner, QV::Lump** lumpCache, const qvV3& point, const qvV3* offset, qvV3* out);

    void SetFrameLumpName(const char* name) { m_frameLump = name ? name : ""; }
    const qvM34& GetFrame() const { return m_frame; }
    std::int32_t GetType() const;

    // The line-of-sight check alone: a segment from the owner (request start + its position) to the end
    // against the race world, filtered by the request's kind; true when nothing blocks it.
    static bool CheckLineOfSight(QV::Lump* owner, const qvV3& end, SubspaceRayRequest* ray);

private:
    void RefreshFrame(QV::Lump* owner, QV::Lump** lumpCache);
    qvV3 SpeedOffset(float speed) const;
    bool SpherePoint(QV::Lump* owner, QV::Lump** lumpCache, const qvV3& point, qvV3* offset, float* factor,
                     bool lineOfSight, SubspaceRayRequest* ray, float speed);
    bool ConePoint(QV::Lump* owner, QV::Lump** lumpCache, const qvV3& point, qvV3* offset, float* factor,
                   bool lineOfSight, SubspaceRayRequest* ray);
    bool SphereObject(QV::Lump* owner, QV::Lump** lumpCache, QV::Lump* target, const qvV3* localPoint, qvV3* offset,
                      float* factor, bool lineOfSight, SubspaceRayRequest* ray, float speed);
    bool ConeObject(QV::Lump* owner, QV::Lump** lumpCache, QV::Lump* target, const qvV3* localPoint, qvV3* offset,
                    float* factor, bool lineOfSight, SubspaceRayRequest* ray);

    const CSubspaceParameters* m_subspace;
    const CSphereParameters* m_sphere;
    const CConeParameters* m_cone;
    std::string m_frameLump;
    qvM34 m_frame{};
};

// The owner's world matrix as the shapes use it: its body's when the lump has one, else the lump's own.
void Subspace_OwnerMatrix(QV::Lump* owner, qvM34* out);
