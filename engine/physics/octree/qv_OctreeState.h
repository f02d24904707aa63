// The octrees' part of the physics library's record (qvPhysicsState::own.octree), reached through
// qv_Octree_State so that the octree's sources need not include the record, which includes them. Only
// the sources of engine/physics/octree use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/octree/qv_OctreeStats.h"

// The octrees' shared pools (made with the first live tree or item, freed with the last), their live
// counts and the octree lock (which guards the link lists of the trees and their items).
struct qvOctreeState {
    std::mutex liveMutex;              // guards liveCount
    int liveCount = 0;
    int liveItems = 0;
    std::recursive_mutex lock;
    std::atomic<std::uint32_t> visitStamp{0};
    int itemPool = 0;
    int leafLinkPool = 0;
    int itemLinkPool = 0;
    int boxPool = 0;
    qvOctreeItem* itemChain = nullptr;  // every item made and not yet freed (under the lock)
    qvOctreeStats stats = {};
};

qvOctreeState& qv_Octree_State();
