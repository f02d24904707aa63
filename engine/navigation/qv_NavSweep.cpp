// Move sweeps against dynamic obstacles and moving bodies.
#include "engine/navigation/qv_NavSweep.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/physics/core/qv_BodyList.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>

namespace {

// The detailed test's boxes (see the header).
constexpr float kSideMargin = 0.1f;
// Heights are relative to the move's start, which is the origin of the mover's frame: the boxes
// reach from 0.3 below it to 2.0 above.
constexpr float kFloor = -0.3f;
constexpr float kHeadroom = 2.0f;
constexpr float kStillBack = 0.2f;   // box A reaches behind a move of length 0
constexpr float kAhead = 0.2f;       // beyond the radius
constexpr float kNearStart = 0.2f;   // box B starts this far ahead
constexpr float kCentreHalfWidth = 0.1f;

float HorizontalLength(const qvV3& d) { return std::sqrt(d.x * d.x + d.z * d.z); }

// The horizontal unit direction times (d + radius); zero for no displacement.
qvV3 TestVector(const qvV3& displacement, float radius) {
    const float d = HorizontalLength(displacement);
    if (d == 0.0f) return {0.0f, 0.0f, 0.0f};
    // Lengthens the move by the radius without turning it: displacement (2, 0, 0) with radius 0.5
    // gives f = 1.25 and a vector of (2.5, 0, 0). The zero case above keeps this division defined.
    const float f = (d + radius) / d;
    return {displacement.x * f, 0.0f, displacement.z * f};
}

// The shape that stands for the lump and where it stands; false without one. *alwaysHit for a lump
// that has neither body nor pool entry.
const qvShape* ShapeOf(const QV::Lump* lump, qvM34* placement, bool* alwaysHit) {
    *alwaysHit = false;
    // A physics body takes precedence over a pool entry. A body without a shape gives null while
    // *alwaysHit stays false, which the swept test reads as no hit.
    if (const qvPhysicsObject* body = lump->physicsObject) {
        *placement = body->worldMatrix;
        return body->shape;
    }
    if (lump->poolIndex != 0) {
        lump->GetWorldMatrix(placement);
        return qv_DynPool_GetShape(lump->poolIndex);
    }
    *alwaysHit = true;
    return nullptr;
}

bool BoxTouches(const qvBox& box, const qvShape& shape, const qvM34& frame, const qvM34& placement) {
    return qv_Box_IntersectsShape(box, shape, &frame, &placement);
}

// The body's box in the world: its shape's bounds through its matrix.
bool BodyWorldBox(const qvPhysicsObject* body, qvBox* out) {
    if (!body->shape) return false;
    qv_Box_Transform(out, body->shape->bounds, body->worldMatrix);
    return true;
}

// Holds the body list shared for a scope and releases it on every return path. Copying is deleted
// because two copies would release the same hold twice.
class SharedHold {
public:
    // Waiting always ends with the hold, so the comma expression yields true; trying may fail, and
    // callers that pass false must ask Held() before walking the list.
    explicit SharedHold(bool wait) : m_held(wait ? (qv_BodyList_WaitShared(), true) : qv_BodyList_TryShared()) {}
    ~SharedHold() {
        if (m_held) qv_BodyList_ReleaseShared();
    }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;
    bool Held() const { return m_held; }

private:
    bool m_held;
};

}  // namespace

// Builds a frame at start whose Z axis points along the horizontal move: displacement (3, 0, 4)
// gives Z = (0.6, 0, 0.8) and X = (0.8, 0, -0.6). A move of no length faces world +Z, which avoids
// dividing by zero.
void qv_Nav_MoverFrame(qvM34* out, const qvV3& start, const qvV3& displacement) {
    QV_ASSERT_MSG(out, "a frame for the answer");
    const float d = HorizontalLength(displacement);
    const qvV3 z = d == 0.0f ? qvV3{0.0f, 0.0f, 1.0f} : qvV3{displacement.x / d, 0.0f, displacement.z / d};
    // X = Y x Z with Y the world's up axis.
    const qvV3 x = {z.z, 0.0f, -z.x};
    *out = {{{x.x, x.y, x.z}, {0.0f, 1.0f, 0.0f}, {z.x, z.y, z.z}, {start.x, start.y, start.z}}};
}

bool qv_Nav_RayHitsBox(const qvV3& start, const qvV3& testVector, const qvBox& box, qvV3* normalOut, int* faceOut) {
    // The ray runs at the box's own middle height, so with a horizontal test vector the height of
    // start never decides the answer.
    const qvRay ray = {{start.x, (box.min.y + box.max.y) * 0.5f, start.z}, testVector, false};
    const int face = qv_Ray_IntersectBox(box, ray, nullptr, nullptr, nullptr);
    QV_ASSERT_MSG(face >= 0 && face <= 7, "a box face, none, or the inside");
    if (faceOut) *faceOut = face;
    if (face == 0) return false;
    // The normal is a bare axis without a sign, so it does not tell which side was hit. When the
    // start is inside the box (7) the result is true but normalOut is left untouched, so callers
    // set it beforehand.
    if (normalOut && face != 7) *normalOut = (face == 1 || face == 4) ? qvV3{1.0f, 0.0f, 0.0f} : qvV3{0.0f, 0.0f, 1.0f};
    return true;
}

bool qv_Nav_TestSweptShape(const QV::Lump* lump, const qvM34& frame, float length, float radius) {
    if (!lump) return false;
    qvM34 placement;
    bool alwaysHit = false;
    const qvShape* shape = ShapeOf(lump, &placement, &alwaysHit);
    if (alwaysHit) return true;
    if (!shape) return false;
    const float side = radius + kSideMargin;
    const float ahead = length + radius + kAhead;
    // Box A covers the whole way, and for a moving agent B and C lie within it, so missing A
    // settles the answer with one test.
    const qvBox a = {{-side, kFloor, length == 0.0f ? -kStillBack : 0.0f}, {side, kHeadroom, ahead}};
    if (!BoxTouches(a, *shape, frame, placement)) return false;
    if (length == 0.0f) return false;
    // B leaves out the first 0.2 ahead and C is a narrow strip from the start, so something merely
    // beside the agent does not block it. With radius 0.3 and length 1, A spans x ±0.4 and z 0 to
    // 1.5: a small shape at x 0.3, z 0.1 touches only A and is passed, while one at x 0.05 touches
    // C and blocks.
    const qvBox b = {{-side, kFloor, kNearStart}, {side, kHeadroom, ahead}};
    if (BoxTouches(b, *shape, frame, placement)) return true;
    const qvBox c = {{-kCentreHalfWidth, kFloor, 0.0f}, {kCentreHalfWidth, kHeadroom, ahead}};
    return BoxTouches(c, *shape, frame, placement);
}

namespace {

// The sweep over obstacles handed out by next() until it gives null.
template <typename Next>
bool SweepObstacles(const qvV3& start, const qvV3& displacement, float radius, qvNavMoveInfo* info, int detailMode,
                    Next&& next) {
    const qvV3 test = TestVector(displacement, radius);
    while (const qvNavObstacle* o = next()) {
        // The ray test writes info->direction before the detailed test runs, so the direction has
        // a meaning only when the sweep returns true.
        if (!qv_Nav_RayHitsBox(start, test, {o->boundsMin, o->boundsMax}, info ? &info->direction : nullptr, nullptr)) {
            continue;
        }
        if (detailMode == 0) return false;
        qvM34 frame;
        qv_Nav_MoverFrame(&frame, start, displacement);
        return qv_Nav_TestSweptShape(o->lump, frame, HorizontalLength(displacement), radius);
    }
    return false;
}

}  // namespace

bool qv_Nav_SweepObstacles(const qvV3& start, const qvV3& displacement, const qvNavPosition* position, float radius,
                           qvNavMoveInfo* info, int detailMode) {
    if (!position || !position->obstacles) return false;
    const qvNavObstacleRef* ref = position->obstacles;
    return SweepObstacles(start, displacement, radius, info, detailMode, [&]() -> const qvNavObstacle* {
        if (!ref) return nullptr;
        const qvNavObstacle* o = ref->obstacle;
        // Steps on before returning, so the next call hands out the following reference.
        ref = ref->next;
        return o;
    });
}

bool qv_Nav_SweepObstacleArray(const qvV3& start, const qvV3& displacement, const qvNavObstacle* const* obstacles,
                               std::size_t count, float radius, qvNavMoveInfo* info, int detailMode) {
    if (count == 0) return false;
    std::size_t i = 0;
    // Running past the count gives null, which ends the sweep just as the end of the linked list
    // does.
    return SweepObstacles(start, displacement, radius, info, detailMode,
                          [&]() -> const qvNavObstacle* { return i < count ? obstacles[i++] : nullptr; });
}

bool qv_Nav_SweepBodies(const qvV3& start, const qvV3& displacement, float radius, const QV::Lump* excludeBody,
                        qvNavMoveInfo* info) {
    const SharedHold hold(false);
    // Nothing is written to info on this path, so a true result does not guarantee that info->body
    // was set by this call.
    if (!hold.Held()) return true;  // the bodies are moving: count the way as blocked
    const qvV3 test = TestVector(displacement, radius);
    const float length = HorizontalLength(displacement);
    qvM34 frame;
    qv_Nav_MoverFrame(&frame, start, displacement);
    // The links are kept in the physics objects, so a lump without one ends the walk.
    for (QV::Lump* lump = qv_BodyList_First(); lump && lump->physicsObject; lump = lump->physicsObject->nextLump) {
        const qvPhysicsObject* body = lump->physicsObject;
        if (lump == excludeBody || body->flags == 0) continue;
        const qvV3 at = {body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
        const float dx = at.x - start.x, dy = at.y - start.y, dz = at.z - start.z;
        // Compares squares to spare a root. The distance is to the body's origin and includes
        // height; it is not measured to its box.
        if (dx * dx + dy * dy + dz * dz > kQvNavBodySweepRange * kQvNavBodySweepRange) continue;
        qvBox box;
        if (!BodyWorldBox(body, &box)) continue;
        // Stays zero when the start is inside the body's box, and is then reported as the
        // direction.
        qvV3 normal = {0.0f, 0.0f, 0.0f};
        if (!qv_Nav_RayHitsBox(start, test, box, &normal, nullptr)) continue;
        // The box test along the centre line is the cheap filter; a body that passes it but misses
        // the detailed shape is skipped and the walk goes on.
        if (!qv_Nav_TestSweptShape(lump, frame, length, radius)) continue;
        if (info) {
            info->direction = normal;
            info->velocity = body->velocity;
            info->body = lump;
        }
        // The first blocking body in list order is reported, which need not be the nearest.
        return true;
    }
    return false;
}

bool qv_Nav_IsBodyNear(const qvV3& point, float radius, const QV::Lump* excludeBody) {
    // Waits for the list, unlike the sweep, so the answer comes from the bodies themselves and not
    // from a failed try.
    const SharedHold hold(true);
    for (QV::Lump* lump = qv_BodyList_First(); lump && lump->physicsObject; lump = lump->physicsObject->nextLump) {
        const qvPhysicsObject* body = lump->physicsObject;
        if (lump == excludeBody || !(body->flags & kQvPhysDynamic)) continue;
        qvBox box;
        if (!BodyWorldBox(body, &box)) continue;
        // The area is a square of half-width radius, not a circle, and touching counts: with
        // radius 1, a box corner at offset (0.9, 0.9) is near although it is about 1.27 away.
        if (box.max.x < point.x - radius || box.min.x > point.x + radius || box.max.z < point.z - radius ||
            box.min.z > point.z + radius) {
            continue;
        }
        // The point's own height is not used; the box only has to reach into the band of
        // kQvNavWorldHeight either side of zero.
        if (box.max.y >= -kQvNavWorldHeight && box.min.y <= kQvNavWorldHeight) return true;
    }
    return false;
}
