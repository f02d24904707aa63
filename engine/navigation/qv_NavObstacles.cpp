// Dynamic obstacles: per-face obstacle lists, their registration and the change queues.
#include "engine/navigation/qv_NavObstacles.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

#include <vector>

namespace {

// A box no thicker than this along an axis is flat and stands on nothing.
constexpr float kFlatExtent = 1.1920929e-7f;

// The lump's local box: its model's, else its dynamics pool entry's shape bounds.
bool LocalBox(const QV::Lump* lump, qvBox* out) {
    // The model's bounds win when the lump's object is a model, and the dynamics shape is asked
    // only otherwise. With neither, the answer is false, out stays unwritten and
    // qv_Nav_AddObstacle adds nothing.
    if (const QV::Model* model = lump->object ? lump->object->AsModel() : nullptr) {
        *out = {model->boundMin, model->boundMax};
        return true;
    }
    if (lump->poolIndex != 0) {
        if (const qvShape* shape = qv_DynPool_GetShape(lump->poolIndex)) {
            *out = shape->bounds;
            return true;
        }
    }
    return false;
}

// One thin axis is enough: a box of 2 by 0 by 3 is flat. The caller tests the world box, so an
// axis squashed by the matrix counts too.
bool Flat(const qvBox& box) {
    return box.max.x - box.min.x <= kFlatExtent || box.max.y - box.min.y <= kFlatExtent || box.max.z - box.min.z <= kFlatExtent;
}

// Carries the arguments of qv_Nav_AddObstacle through the void pointer of the region callback. box
// points at a local of that call, so an Addition must not be kept beyond it.
struct Addition {
    qvNavMap* map;
    const qvBox* box;
    QV::Lump* lump;
};

// The face's first triangle the box stands on.
bool StandsOn(const qvNavMap* map, int region, int face, const qvBox& box) {
    const int count = static_cast<int>(map->regions[static_cast<std::size_t>(region)].faces[static_cast<std::size_t>(face)].triangles.size());
    for (int t = 0; t < count; ++t) {
        qvV3 v[3];
        if (!qv_Nav_GetTriangle(map, region, face, t, &v[0], &v[1], &v[2])) continue;
        const float h = (v[0].y + v[1].y + v[2].y) / 3.0f;
        // Heights are measured from h, the mean of the corners. With h = 10 the box's bottom may
        // lie no higher than 12.5 and its top no lower than 9.5.
        if (box.min.y - h > kQvNavObstacleMaxLift || h - box.max.y > kQvNavObstacleMaxSink) continue;
        if (qv_Nav_BoxTouchesTriangleXZ(box, v[0], v[1], v[2])) return true;
    }
    return false;
}

void AddToRegion(qvNavRegion* region, void* user) {
    const auto& a = *static_cast<const Addition*>(user);
    // The index comes from the region's place in the array, so region must be an element of
    // map->regions, not a copy.
    const int regionIndex = static_cast<int>(region - a.map->regions.data());
    const int pool = qv_NavState_Get().obstaclePool;
    const int faces = static_cast<int>(region->faces.size());
    for (int f = 0; f < faces; ++f) {
        qvNavFace& face = region->faces[static_cast<std::size_t>(f)];
        // Compares two boxes before StandsOn fetches and tests the face's triangles one by one.
        if (!qv_Nav_BoxesOverlapXZ({face.boundsMin, face.boundsMax}, *a.box)) continue;
        if (!StandsOn(a.map, regionIndex, f, *a.box)) continue;
        void* block = pool ? qv_MemPool_Alloc(pool, 0) : nullptr;
        // Without a node this face is passed over but the later ones are still tried, so a lump
        // can end up listed on only some of its faces.
        if (!block) {
            qv_Error_Set(kQvNavPoolError);
            continue;
        }
        auto* node = static_cast<qvNavObstacle*>(block);
        *node = {a.box->min, a.box->max, face.obstacles, a.lump, nullptr, 0};
        // Pushing at the head keeps the list newest first. The count must change together with the
        // list, since qv_Nav_RemoveObstacle asserts on it.
        face.obstacles = node;
        ++face.obstacleCount;
    }
}

// Takes the queues' contents (or drops them at the discard mark).
bool TakeQueues(std::vector<QV::Lump*>* removals, std::vector<QV::Lump*>* additions) {
    qvNavObstacleQueues& q = qv_NavState_Get().obstacleQueues;
    qvLockGuard hold(q.lock);
    // The mark works once: it empties both queues and clears itself, so what is queued afterwards
    // is applied by the next update.
    if (q.discard) {
        q.removals.clear();
        q.additions.clear();
        q.discard = false;
        return false;
    }
    // The caller passes empty vectors, so the swap also empties the queues. The lock is held for
    // the exchange alone, and the lumps are worked on after it is released.
    removals->swap(q.removals);
    additions->swap(q.additions);
    return true;
}

void Queue(QV::Lump* lump, bool addition) {
    qvNavState& state = qv_NavState_Get();
    if (!state.obstaclePool || !lump) return;
    qvLockGuard hold(state.obstacleQueues.lock);
    (addition ? state.obstacleQueues.additions : state.obstacleQueues.removals).push_back(lump);
}

}  // namespace

void* qv_Nav_AddObstacle(QV::Lump* lump, const qvM34& matrix, void* user) {
    auto* map = static_cast<qvNavMap*>(user);
    if (!map || !lump) return nullptr;
    // Only the low byte of ownerType is compared: 0x111 gives 0x11, which is 17, and matches the
    // accessory type.
    if ((lump->ownerType & 0xFFu) != map->obstacleOwnerType || !(lump->flags & QV::Lump::POOL_OWNED)) return nullptr;
    qvBox local;
    if (!LocalBox(lump, &local)) return nullptr;
    qvBox box;
    qv_Box_Transform(&box, local, matrix);
    if (Flat(box)) return nullptr;
    Addition addition{map, &box, lump};
    // The grid narrows the regions visited; without one every region is tried. AddToRegion makes
    // the same face tests on both ways.
    if (map->grid) {
        qv_NavGrid_QueryBox(map->grid.get(), box, AddToRegion, &addition);
    } else {
        for (qvNavRegion& region : map->regions) AddToRegion(&region, &addition);
    }
    return nullptr;
}

void qv_Nav_RegisterObstacles(qvNavMap* map, QV::Lump* root) {
    if (!map) return;
    map->obstacleRoot = root;
    // qv_Nav_AddObstacle compares each lump with this type, so it has to be stored before the walk
    // starts.
    map->obstacleOwnerType = kQvNavObstacleOwnerType;
    qv_Nav_RegisterObstaclesOnly(map, root);
}

void qv_Nav_RegisterObstaclesOnly(qvNavMap* map, QV::Lump* root) {
    if (!map || !root) return;
    QV::Lump::FindWithWorldMatrix(root, qv_Nav_AddObstacle, *qv_M34_Identity(), map);
}

void qv_Nav_AddObstacleNow(qvNavMap* map, QV::Lump* lump) {
    if (lump) qv_Nav_AddObstacle(lump, lump->localMatrix, map);
}

int qv_Nav_RemoveObstacle(qvNavMap* map, const QV::Lump* lump) {
    if (!map) return 0;
    const int pool = qv_NavState_Get().obstaclePool;
    for (qvNavRegion& region : map->regions) {
        for (qvNavFace& face : region.faces) {
            // link is the address of the pointer that leads to the current node, so the head and a
            // later node are unlinked in the same way. The lump is compared by address and never
            // read.
            for (qvNavObstacle** link = &face.obstacles; *link; link = &(*link)->next) {
                if ((*link)->lump != lump) continue;
                qvNavObstacle* node = *link;
                *link = node->next;
                qv_MemPool_Free(pool, node);
                QV_ASSERT_MSG(face.obstacleCount > 0, "a face counts each obstacle listed on it");
                --face.obstacleCount;
                // After the unlinking *link may be null, and the loop's step would follow it.
                // Leaving here also limits a call to one node per face.
                break;
            }
        }
    }
    return 0;
}

void qv_Nav_QueueObstacleRemoval(QV::Lump* lump) { Queue(lump, false); }

void qv_Nav_QueueObstacleAddition(QV::Lump* lump) { Queue(lump, true); }

void qv_Nav_DiscardObstacleQueues() {
    qvNavObstacleQueues& q = qv_NavState_Get().obstacleQueues;
    qvLockGuard hold(q.lock);
    q.discard = true;
}

bool qv_Nav_AreObstacleQueuesDiscarded() {
    qvNavObstacleQueues& q = qv_NavState_Get().obstacleQueues;
    qvLockGuard hold(q.lock);
    return q.discard;
}

void qv_Nav_UpdateObstacles(qvNavMap* map) {
    if (!map) return;
    std::vector<QV::Lump*> removals, additions;
    if (!TakeQueues(&removals, &additions)) return;
    // A lump queued in both lists first loses its old node and then gains one with its present
    // box, whichever request came first.
    for (QV::Lump* lump : removals) qv_Nav_RemoveObstacle(map, lump);
    for (QV::Lump* lump : additions) qv_Nav_AddObstacleNow(map, lump);
}

bool qv_Nav_IsObstacleNear(const qvNavMap* map, const qvV3& point) {
    if (!map) return false;
    for (const qvNavRegion& region : map->regions) {
        for (const qvNavFace& face : region.faces) {
            for (const qvNavObstacle* o = face.obstacles; o; o = o->next) {
                // The point's own height plays no part. An obstacle spanning X 10 to 12 accepts
                // points from 9.8 to 12.2, and Z works alike.
                if (point.x < o->boundsMin.x - kQvNavObstacleNearMargin || point.x > o->boundsMax.x + kQvNavObstacleNearMargin ||
                    point.z < o->boundsMin.z - kQvNavObstacleNearMargin || point.z > o->boundsMax.z + kQvNavObstacleNearMargin) {
                    continue;
                }
                if (o->boundsMax.y >= -kQvNavWorldHeight && o->boundsMin.y <= kQvNavWorldHeight) return true;
            }
        }
    }
    return false;
}
