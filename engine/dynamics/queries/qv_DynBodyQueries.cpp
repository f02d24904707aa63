/*
 * Answers where the default world's bodies and the scene's lumps lie relative to a box, sphere or
 * downward ray, and makes small changes to shapes, joints, collision masks and octree filing. The
 * body queries share one walk: along the world's roots, then depth first through each tree, with a
 * box test before anything finer. Those that measure bodies refresh the active bounds first, while
 * the two that read gathered collision caches do not. List results are linked through the lumps'
 * single listNext field, so a later list query that meets the same lump overwrites the earlier
 * list's link.
 */
#include "engine/dynamics/queries/qv_DynBodyQueries.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_FaceTests.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"

#include <cfloat>

namespace {

// A lump's body, or null.
qvPhysicsObject* BodyOf(const QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; }

// The first root of the default world (null when there is no world).
qvPhysicsObject* FirstRoot() {
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    return world ? BodyOf(world->bodies) : nullptr;
}
qvPhysicsObject* NextRoot(const qvPhysicsObject* root) { return BodyOf(root->nextLump); }

// The body's shape box placed by its world matrix meets the box placed by the placement.
bool ShapeBoxMeets(const qvPhysicsObject* body, const qvBox& box, const qvM34* placement) {
    // A body without a shape never meets a box. Callers rely on this check before they dereference
    // the shape.
    return body->shape && qv_Box_Overlap(body->shape->bounds, box, &body->worldMatrix, placement) != 0;
}

// Appends the lump to a result list kept in walk order.
void Chain(QV::Lump* lump, QV::Lump** head, QV::Lump** tail) {
    // The link is cleared first because the lump may still carry one from an earlier query. Adding
    // A, then B, leaves head at A, A linked to B, and B ending the list.
    lump->listNext = nullptr;
    if (*tail) (*tail)->listNext = lump;
    else *head = lump;
    *tail = lump;
}

// The calling thread's query box and item filter, put back when the query ends, so that a filter may
// query in its turn.
class ScopedSceneQuery {
public:
    // The old box is copied while the members are initialised, before the body installs the new
    // one. In the other order the destructor would put back this query's own box.
    ScopedSceneQuery(const qvBox& box, const qvM34* placement, qvPoolLumpTest test, void* user)
        : m_saved(qv_CollisionQuery_GetBox()) {
        qv_CollisionQuery_GetLumpTest(&m_savedTest, &m_savedUser);
        qv_CollisionQuery_SetBox(&box, placement);
        qv_CollisionQuery_SetLumpTest(test, user);
    }
    ~ScopedSceneQuery() {
        // An outer query that had no box or no placement gets null back, not the leftover contents
        // of the saved fields.
        qv_CollisionQuery_SetBox(m_saved.bounded ? &m_saved.box : nullptr, m_saved.placed ? &m_saved.placement : nullptr);
        qv_CollisionQuery_SetLumpTest(m_savedTest, m_savedUser);
    }
    // A copy would restore the thread's settings a second time, possibly in the middle of another
    // query.
    ScopedSceneQuery(const ScopedSceneQuery&) = delete;
    ScopedSceneQuery& operator=(const ScopedSceneQuery&) = delete;

private:
    qvCollisionQueryBox m_saved;
    qvPoolLumpTest m_savedTest = nullptr;
    void* m_savedUser = nullptr;
};

// The scene part of box occupancy: a face list with no room, so the first triangle met ends the query
// (211); pool lumps the filter accepts end it too (212).
bool SceneOccupied(QV::Lump* root, const qvBox& box, const qvM34* placement, qvOccupiedCallBack callBack, void* user) {
    if (!root) return false;
    // When no list can be made, the scene part answers that the box is free.
    qvFaceList* list = qv_FaceList_CreateFixed(nullptr, 0);
    if (!list) return false;
    int result = 0;
    {
        // The inner scope puts the caller's box and filter back as soon as the query returns,
        // before the list is freed. The occupancy call-back serves here as the pool lump filter,
        // with the same user pointer.
        ScopedSceneQuery query(box, placement, callBack, user);
        result = qv_Lump_QueryBox(root, list, nullptr, 0, 0, 0, 0, qv_CollisionQuery_AnyPoolLump(), false);
    }
    qv_FaceList_Free(list);
    return result == kQvFaceError_ListFull || result == 212;
}

bool BodyHits(const qvPhysicsObject* body, const qvBox& box, const qvM34* placement, std::uint32_t flags) {
    // The box test comes first because it also proves that the shape exists for the dereference
    // below. Without kQvOccupiedShapes, meeting the shape's box is already a hit.
    if (!ShapeBoxMeets(body, box, placement)) return false;
    return !(flags & kQvOccupiedShapes) || qv_Box_IntersectsShape(box, *body->shape, placement, &body->worldMatrix);
}

bool BodiesOccupied(const qvBox& box, const qvM34* placement, qvOccupiedCallBack callBack, void* user,
                    std::uint32_t flags, QV::Lump* ignore) {
    // Every body of a tree is tested by its own box: a root's world box does not hold its jointed
    // children, so it cannot stand for the tree.
    for (qvPhysicsObject* root = FirstRoot(); root; root = NextRoot(root)) {
        // Ignoring a root leaves out its whole tree. Ignoring a jointed child, in the inner loop,
        // leaves out that body alone, and its own children are still tested.
        if (root->lump == ignore) continue;
        for (qvPhysicsObject* body = root; body; body = qv_Physics_NextInTree(body)) {
            if (body->lump == ignore || !BodyHits(body, box, placement, flags)) continue;
            // Without a call-back the first hit decides. With one, a hit it declines lets the walk
            // go on to the next body.
            if (!callBack || callBack(body->lump, user)) return true;
        }
    }
    return false;
}

// Reports a body before its children. The child links are read after the call-back has run, so the
// call-back must not unlink bodies from the tree being walked.
void ForEachInBox(qvPhysicsObject* body, const qvBox& box, qvBodyInBoxCallBack callBack, void* user) {
    QV::Lump* lump = body->lump;
    // HAS_OCTREE decides which pointer is consulted: a lump with the flag counts as filed through
    // its own octree, any other through its octree item. The return below ends the descent as
    // well, so the children of an unfiled or missed body are not visited.
    const bool filed = (lump->flags & QV::Lump::HAS_OCTREE) ? lump->octree != nullptr : lump->octreeItem != nullptr;
    if (!filed || !qv_Box_OverlapsBox(body->worldBounds, box)) return;
    if (ShapeBoxMeets(body, box, nullptr)) callBack(lump, user);
    for (QV::Lump* child = body->firstChildLump; child; child = BodyOf(child)->nextLump) {
        ForEachInBox(BodyOf(child), box, callBack, user);
    }
}

// ---- Lumps in a sphere ---------------------------------------------------------------------------------

struct SphereSearch {
    qvV3 centre;
    // Kept squared so that distances can be compared without a square root.
    float radiusSquared;
    qvBox box;  // centre +- radius
    // Lumps are added at the front, so the finished list runs in the reverse of the order they
    // were found.
    QV::Lump* head = nullptr;
    int count = 0;
};

// Declared ahead because the two functions call each other: a lump with an octree queries it, and
// each item found comes back as a lump to visit.
void VisitSphereLump(QV::Lump* lump, SphereSearch& search);

void* SphereOctreeItem(qvOctreeItem* item, void* user) {
    if (item->lump) VisitSphereLump(item->lump, *static_cast<SphereSearch*>(user));
    return nullptr;
}

// The lump's box in its own frame, when it has one to be measured by: a pool lump's template shape,
// else its model's.
bool LocalBoxOf(QV::Lump* lump, qvBox* box) {
    if (lump->poolIndex != 0) {
        // A pool lump whose template has no shape is not measured at all; it does not fall back to
        // its object's model.
        if (qvShape* shape = qv_DynPool_GetShape(lump->poolIndex)) {
            *box = shape->bounds;
            return true;
        }
        return false;
    }
    if (QV::Model* model = lump->object ? lump->object->GetModel() : nullptr) {
        *box = {model->boundMin, model->boundMax};
        return true;
    }
    return false;
}

// The box clamped point nearest the centre, measured in world space (a scaled matrix keeps distances).
bool WithinSphere(QV::Lump* lump, const qvBox& local, const SphereSearch& search) {
    // The clamp needs the box's own axes, but the distance must be in world units. With a matrix
    // that only scales by 2, a box of +-1 and a centre at x = 5, the local centre is 2.5, the
    // clamped point 1, and back in the world 2. The distance is then 3, not the local 1.5, and a
    // radius of 3 just accepts it.
    qvM34 world;
    lump->GetWorldMatrix(&world);
    qvM34 inverse;
    qv_M34_Invert(&inverse, world);
    qvV3 centre;
    qv_V3_MulM34To(&centre, search.centre, inverse);
    qvV3 nearest;
    qv_Box_ClampPoint(&nearest, local, centre);
    qv_V3_MulM34(&nearest, world);
    const qvV3 d = {nearest.x - search.centre.x, nearest.y - search.centre.y, nearest.z - search.centre.z};
    return d.x * d.x + d.y * d.y + d.z * d.z <= search.radiusSquared;
}

void VisitSphereLump(QV::Lump* lump, SphereSearch& search) {
    // A lump with an octree is searched through that octree alone: it is not measured itself and
    // its child list is not walked. If the octree pointer is null, nothing below it is found.
    if (lump->flags & QV::Lump::HAS_OCTREE) {
        if (lump->octree) {
            qv_Octree_QueryBox(lump->octree, search.box, nullptr, nullptr, nullptr, nullptr, nullptr, SphereOctreeItem,
                               &search, 0, 0);
        }
        return;
    }
    // A lump with a body ends this branch, children included; bodies are covered by
    // qv_Physics_ListBodiesInSphere.
    if (lump->physicsObject) return;
    qvBox local;
    if (LocalBoxOf(lump, &local) && WithinSphere(lump, local, search)) {
        lump->listNext = search.head;
        search.head = lump;
        ++search.count;
    }
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) VisitSphereLump(child, search);
}

// ---- Small walks -------------------------------------------------------------------------------------

template <class Visit>
void ForSubtree(QV::Lump* lump, const Visit& visit) {
    visit(lump);
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) ForSubtree(child, visit);
}

// A walk that does not go below a lump with a body.
template <class Visit>
void ForSubtreeToBodies(QV::Lump* lump, const Visit& visit) {
    // Lumps without a body are passed through but not visited, so a visitor may use the lump's
    // body without a null check.
    if (lump->physicsObject) {
        visit(lump);
        return;
    }
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) ForSubtreeToBodies(child, visit);
}

}  // namespace

// ---- Bodies ---------------------------------------------------------------------------------------------

qvPhysicsObject* qv_Physics_NextInTree(const qvPhysicsObject* body) {
    // Depth first: down to the first child, else on to the next sibling, else up until an ancestor
    // has one. If R has children A and B, and A has child C, the order is R, A, C, B, null. The
    // climb stops at a body without a parent because a root's nextLump leads to the next root,
    // which belongs to another tree. Started from a child, the walk runs on to the end of the
    // whole tree, not just that child's part.
    if (!body) return nullptr;
    if (body->firstChildLump) return BodyOf(body->firstChildLump);
    for (const qvPhysicsObject* at = body; at && at->parentLump; at = BodyOf(at->parentLump)) {
        if (at->nextLump) return BodyOf(at->nextLump);
    }
    return nullptr;
}

// A scene hit answers before the bodies are looked at, so the bounds are refreshed only when the
// body part runs. The ignored lump matters to the body part alone; the scene part is not given it.
// With neither flag set the answer is false.
bool qv_Dynamics_BoxOccupied(QV::Lump* root, const qvBox& box, const qvM34* placement, qvOccupiedCallBack callBack,
                             void* user, std::uint32_t flags, QV::Lump* ignore) {
    if ((flags & kQvOccupiedScene) && SceneOccupied(root, box, placement, callBack, user)) return true;
    if (flags & kQvOccupiedBodies) {
        qv_Physics_RefreshActiveBounds();
        return BodiesOccupied(box, placement, callBack, user, flags, ignore);
    }
    return false;
}

void qv_Physics_ForEachBodyInBox(const qvBox& box, qvBodyInBoxCallBack callBack, void* user) {
    if (!callBack) return;
    qv_Physics_RefreshActiveBounds();
    for (qvPhysicsObject* root = FirstRoot(); root; root = NextRoot(root)) ForEachInBox(root, box, callBack, user);
}

// Tests each body by its own shape box and does not cut off a subtree when a parent misses. With
// no match the head is null and the count 0.
int qv_Physics_ListBodiesInBox(const qvBox& box, QV::Lump** head) {
    qv_Physics_RefreshActiveBounds();
    QV::Lump* tail = nullptr;
    *head = nullptr;
    int count = 0;
    for (qvPhysicsObject* root = FirstRoot(); root; root = NextRoot(root)) {
        for (qvPhysicsObject* body = root; body; body = qv_Physics_NextInTree(body)) {
            if (!ShapeBoxMeets(body, box, nullptr)) continue;
            Chain(body->lump, head, &tail);
            ++count;
        }
    }
    return count;
}

int qv_Physics_ListBodiesInSphere(const qvV3& centre, float radius, QV::Lump** head) {
    qv_Physics_RefreshActiveBounds();
    QV::Lump* tail = nullptr;
    *head = nullptr;
    int count = 0;
    const float r2 = radius * radius;
    for (qvPhysicsObject* root = FirstRoot(); root; root = NextRoot(root)) {
        for (qvPhysicsObject* body = root; body; body = qv_Physics_NextInTree(body)) {
            // The world box test is cheap and needs no inverse, so it goes first. A cube of +-1
            // turned 45 degrees about y has a world box reaching about 1.41 on x and z. A centre
            // at (1.3, 0, 1.3) lies inside that box, yet in the cube's frame it is about 0.84 from
            // a face, so a radius of 0.5 passes here and fails below.
            if (!body->shape || qv_Box_PointDistanceSquared(body->worldBounds, centre) > r2) continue;
            // The shape's own box is the finer test: the world box of a turned body is larger.
            qvM34 inverse;
            qv_M34_Invert(&inverse, body->worldMatrix);
            qvV3 local;
            qv_V3_MulM34To(&local, centre, inverse);
            // This distance is measured in the body's frame but compared with a world radius, so
            // it relies on the body's matrix having no scale.
            if (qv_Box_PointDistanceSquared(body->shape->bounds, local) > r2) continue;
            Chain(body->lump, head, &tail);
            ++count;
        }
    }
    return count;
}

namespace {
// The body's cache when it is valid and current, and its gathered region meets the placed box.
qvDynCache* CurrentCacheMeeting(qvPhysicsObject* body, const qvBox& box, const qvM34* placement) {
    auto* cache = static_cast<qvDynCache*>(body->collisionCache);
    if (!cache || !cache->valid || !qv_DynCache_IsCurrent(cache)) return nullptr;
    // A placed box is replaced by an axis-aligned one around it, so a turned box may meet a region
    // that its exact form would miss. The cache's region is placed by the matrix stored when it
    // was gathered, not by where the body stands now.
    qvBox placed = box;
    if (placement) qv_Box_Transform(&placed, box, *placement);
    return qv_Box_Overlap(cache->gatherBox, placed, &cache->gatherPlacement, nullptr) ? cache : nullptr;
}
}  // namespace

QV::Lump* qv_Physics_FindBodyInBox(const qvBox& box, const qvM34* placement) {
    for (qvPhysicsObject* root = FirstRoot(); root; root = NextRoot(root)) {
        for (qvPhysicsObject* body = root; body; body = qv_Physics_NextInTree(body)) {
            // The match is on the region the cache was gathered for, which need not be the body's
            // own box. A body with no cache, or a stale one, is not found.
            if (CurrentCacheMeeting(body, box, placement)) return body->lump;
        }
    }
    return nullptr;
}

void qv_Physics_WakeBodiesInBounds(const qvBox& box, const qvM34* placement) {
    for (qvPhysicsObject* root = FirstRoot(); root; root = NextRoot(root)) {
        for (qvPhysicsObject* body = root; body; body = qv_Physics_NextInTree(body)) {
            // Works on the caches alone. One that is already invalid or out of date is passed
            // over, as there is nothing current left to drop.
            if (qvDynCache* cache = CurrentCacheMeeting(body, box, placement)) qv_DynCache_Invalidate(cache);
        }
    }
}

// ---- Scene lumps ------------------------------------------------------------------------------------------

int qv_Lump_FindInSphere(QV::Lump* root, const qvV3& centre, float radius, QV::Lump** head) {
    // The box around the sphere is what octrees are queried with: centre x 10 and radius 2 give 8
    // to 12 on x. A null root yields an empty list and 0.
    SphereSearch search;
    search.centre = centre;
    search.radiusSquared = radius * radius;
    search.box = {{centre.x - radius, centre.y - radius, centre.z - radius},
                  {centre.x + radius, centre.y + radius, centre.z + radius}};
    if (root) VisitSphereLump(root, search);
    *head = search.head;
    return search.count;
}

// ---- Bodies and shapes --------------------------------------------------------------------------------------

void qv_Physics_ComputeShapeBounds(qvPhysicsObject* body) {
    if (!body) return;
    // A body without a shape keeps the bounds it had, but the recursion still reaches its
    // children.
    if (body->shape) qv_Box_Transform(&body->worldBounds, body->shape->bounds, body->worldMatrix);
    for (QV::Lump* child = body->firstChildLump; child; child = BodyOf(child)->nextLump) {
        qv_Physics_ComputeShapeBounds(BodyOf(child));
    }
}

// The form leaves the shape and the bounds are rebuilt before the reference is dropped, since the
// release may destroy the form. A caller without a reference of its own must not use the form
// afterwards.
void qv_Physics_RemoveForm(qvForm* form, QV::Lump* lump) {
    qvPhysicsObject* body = BodyOf(lump);
    if (!body || !body->shape || !form) return;
    if (body->shape->RemoveForm(form) != 0) return;  // not in this shape: nothing changed
    body->shape->UpdateBounds(true);
    form->Release();  // the shape's reference
}

// Adds the form first, tests the whole grown shape against the scene, and takes the form out again
// if it touches. False therefore has two cases: a missing body, shape, cache or form leaves
// everything as it was, while a touch has added the form, removed it and released the shape's
// reference.
bool qv_Physics_TryAddForm(QV::Lump* lump, qvForm* form) {
    qvPhysicsObject* body = BodyOf(lump);
    if (!body || !body->shape || !form) return false;
    auto* cache = static_cast<qvDynCache*>(body->collisionCache);
    if (!cache) return false;
    body->shape->AppendForm(form);
    body->shape->UpdateBounds(true);
    if (!cache->valid || !qv_DynCache_IsCurrent(cache)) qv_DynCache_Gather(cache, body, false);
    // A cache without a root offers nothing to test against, so the form stays.
    if (cache->root && qv_Lump_ShapeTouchesHierarchy(cache->root, body->shape, body->worldMatrix, 0.0f)) {
        qv_Physics_RemoveForm(form, lump);
        return false;
    }
    body->stateFlags |= kQvStateGhost;
    return true;
}

// Casts from the centre of mass straight down the world's y axis, over the given distance. The
// cached faces are tried first and the hierarchy under the cache's root only if they give no hit.
// Both hit and point may be null.
bool qv_Physics_ProbeBelow(QV::LumpRayHit* hit, QV::Lump* lump, float distance, qvV3* point) {
    qvPhysicsObject* body = BodyOf(lump);
    auto* cache = body ? static_cast<qvDynCache*>(body->collisionCache) : nullptr;
    if (!cache) return false;
    qvV3 origin;
    qv_V3_MulM34To(&origin, body->centreOfMass, body->worldMatrix);
    const qvV3 direction = {0.0f, -distance, 0.0f};
    if (qvFaceList* faces = qv_DynCache_GetFaces(cache)) {
        const qvFaceRay ray = {origin, direction, 0};
        qvFace* face = nullptr;
        // A fraction of the ray's length, so starting at 1 confines the search to the given
        // distance. With a distance of 4 and a hit at 0.25, the point lies 1 below the origin.
        float limit = 1.0f;
        qvV3 at;
        if (qv_FaceList_RayIntersect(faces, ray, nullptr, &face, &limit, &at) && face) {
            if (hit) {
                *hit = {};
                hit->lump = face->owner;
                hit->face = face->triangle;
                hit->material = face->material;
                hit->normal = face->normal;
                hit->planeDistance = face->planeDistance;
                for (int i = 0; i < 3; ++i) hit->points[i] = face->vertices[i];
            }
            if (point) *point = {origin.x, origin.y - distance * limit, origin.z};
            return true;
        }
    }
    QV::Lump* root = cache->root;
    if (!root) return false;
    const QV::LumpRay ray = {origin, direction, 0};
    // Front faces first, then faces from either side.
    const QV::LumpRayFilter eitherSide = {QV::kRayFilter_CullByFilter | QV::kRayFilter_BothSides, 0, 0, 0, 0, 0, 0};
    float t = 0.0f;
    QV::LumpRayHit local{};
    // The ray test is always handed a record to fill, even when the caller wants none.
    QV::LumpRayHit* out = hit ? hit : &local;
    // The second cast runs only if the first finds nothing, so a back face nearer than a front
    // face does not win.
    if (!QV::Lump::RayIntersectDetailed(root, ray, nullptr, out, &t) &&
        !QV::Lump::RayIntersectDetailed(root, ray, &eitherSide, out, &t)) {
        return false;
    }
    if (point) *point = {origin.x, origin.y - distance * t, origin.z};
    return true;
}

bool qv_Physics_HasFixedFlags(const QV::Lump* lump) {
    const qvPhysicsObject* body = BodyOf(lump);
    // Compared with the whole mask, not with zero: if the mask holds several bits, having just
    // some of them set is not enough.
    return body && (body->stateFlags & kQvStateFixed) == kQvStateFixed;
}

void qv_Physics_DisableSelfCollisionInTree(QV::Lump* root) {
    if (!root) return;
    ForSubtree(root, [](QV::Lump* lump) {
        qvPhysicsObject* body = BodyOf(lump);
        if (!body) return;
        // The bit is set before the call below because that call passes the complement of the
        // updated mask. A mask of 0 becomes 2, and the value handed on has every bit but that one.
        body->groupMasks[0] |= 2u;
        body->stateFlags |= kQvStateNoCollide;
        SetCollisionParameter(2, lump, static_cast<qvCollisionValue>(~body->groupMasks[0]));
    });
}

void qv_Joint_FailWorldJointsInTree(QV::Lump* root) {
    if (!root) return;
    // The walk stops at the first body on each branch, so bodies jointed beneath another body in
    // the lump tree are not reached.
    ForSubtreeToBodies(root, [](QV::Lump* lump) {
        qvPhysicsObject* body = BodyOf(lump);
        qvPhysicsJoint* joint = body->storedJoint;
        if (!joint || joint->type == 0 || !joint->weakness) return;
        auto* handler = static_cast<qvIDynWeaknessConstraints*>(joint->weakness->linear.weaknessObject);
        if (!handler) return;
        const qvHierarchyRowDescription none = {nullptr, 0, 0};
        // The handler is given the joint's own linear limit as the value reached, with an empty
        // row description because no solver row stands behind the call.
        handler->OnLimit(body, nullptr, false, joint->weakness->linear.limit, &none);
    });
}

void qv_Lump_RefileOctree(QV::Lump* lump) {
    if (lump && !(lump->flags & QV::Lump::HAS_OCTREE) && lump->octreeItem) qv_OctreeItem_Insert(lump->octreeItem);
}

// Takes the item out of the octree but leaves the lump's pointer to it alone, which is what
// qv_Lump_RefileOctree uses to file it again. Both do nothing for a lump that has its own octree.
void qv_Lump_UnfileOctree(QV::Lump* lump) {
    if (lump && !(lump->flags & QV::Lump::HAS_OCTREE) && lump->octreeItem) qv_OctreeItem_Remove(lump->octreeItem);
}

// Factors of 0 and 1 give the minimum and maximum corners. They are not clamped, so others fall
// outside the box. From -2 to 6, a factor of 0.25 gives 0.
qvV3 qv_Box_PointAt(const qvBox& box, float tx, float ty, float tz) {
    return {box.min.x + tx * (box.max.x - box.min.x), box.min.y + ty * (box.max.y - box.min.y),
            box.min.z + tz * (box.max.z - box.min.z)};
}

bool qv_Lump_IsSolid(const QV::Lump* lump) {
    if (!lump) return false;
    // The lump's own body is preferred, and the pool template's answers for a lump that has none
    // at present. With neither, the lump counts as solid.
    const qvPhysicsObject* body = lump->physicsObject ? lump->physicsObject : qv_DynPool_TemplateBodyOf(lump);
    if (!body) return true;
    constexpr std::uint32_t kHeldBothWays = kQvPhysPlaceBetweenSteps | kQvPhysRecordState;
    // Both flags must be set; one alone falls through to not solid.
    if ((body->flags & kHeldBothWays) == kHeldBothWays) return true;
    // left out(dynamics): a body's breakable object of kind 771 answers (solid while its record is missing
    // or its first and tenth values are zero); no breakable behaviour has a kind or such a record, so a body
    // without both flags is not solid.
    return false;
}
