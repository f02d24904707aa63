// Dynamic obstacles of a navigation map: the accessory boxes (owner type 17) that stand on its faces.
//
// Each face keeps a list of the obstacles standing on it (qvNavObstacle, newest first), so that a move only
// looks at the obstacles of the triangles it passes. Obstacles are registered when the level loads, and
// added and removed while the race runs through two queues that accessory types fill; the map holder
// applies the queues once per frame (removals before additions). The queues outlive maps: the discard
// mark, set at engine start-up and shut-down, when a level starts loading and after a map is loaded, drops
// what was queued while no valid map existed.
//
// Threads: obstacle lists belong to the game thread. The queues have their own lock, since accessories are
// made inside set-up jobs on workers too; obstacle nodes come from the locked engine pool.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
}
struct qvNavMap;

// The owner type of the lumps that are registered (accessories).
inline constexpr std::uint32_t kQvNavObstacleOwnerType = 17;
// How far above a triangle's mean height an obstacle's bottom may be, and how far below it its top, for the
// obstacle to stand on the triangle.
inline constexpr float kQvNavObstacleMaxLift = 2.5f;
inline constexpr float kQvNavObstacleMaxSink = 0.5f;
// How far outside an obstacle's box a point still counts as near.
inline constexpr float kQvNavObstacleNearMargin = 0.2f;

// Adds the lump's world box (its local box through the matrix) to every face it stands on, when the lump
// qualifies (the map's obstacle owner type and the pool-owned mark). Always null: it serves as the
// callback of QV::Lump::FindWithWorldMatrix, with the map as user data.
void* qv_Nav_AddObstacle(QV::Lump* lump, const qvM34& matrix, void* map);
// Stores root as the map's obstacle root (owner type 17), then adds every lump of its hierarchy.
void qv_Nav_RegisterObstacles(qvNavMap* map, QV::Lump* root);
// The walk alone, storing nothing.
void qv_Nav_RegisterObstaclesOnly(qvNavMap* map, QV::Lump* root);
// qv_Nav_AddObstacle with the lump's own local matrix.
void qv_Nav_AddObstacleNow(qvNavMap* map, QV::Lump* lump);
// Unlinks the lump's first node from every face. 0.
int qv_Nav_RemoveObstacle(qvNavMap* map, const QV::Lump* lump);
// Queue a change for the next update (only while the obstacle-node pool exists).
void qv_Nav_QueueObstacleRemoval(QV::Lump* lump);
void qv_Nav_QueueObstacleAddition(QV::Lump* lump);
// Sets the discard mark (qv_Nav_ResetObstacleQueues: the same).
void qv_Nav_DiscardObstacleQueues();
inline void qv_Nav_ResetObstacleQueues() { qv_Nav_DiscardObstacleQueues(); }
// Whether the discard mark is set (the next update drops the queues).
bool qv_Nav_AreObstacleQueuesDiscarded();
// Applies the queues (nothing without a map): dropped when the mark is set (which is cleared), else the
// removals in order, then the additions in order.
void qv_Nav_UpdateObstacles(qvNavMap* map);
// Whether a node of any face has a box that, grown by kQvNavObstacleNearMargin in X and Z, holds the
// point's X and Z.
bool qv_Nav_IsObstacleNear(const qvNavMap* map, const qvV3& point);
