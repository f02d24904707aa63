// The navigation's process-wide state: the node pools that every map's queries and obstacles draw from,
// the two substance bits the builder reads, the display's palette index and whole-map model, and the lock
// that lets one build run at a time.
//
// Engine start-up calls qv_Nav_StartUp and shut-down qv_Nav_ShutDown; qv_NavState_Reset puts the record
// back as it was before start-up (tests).
//
// Threads: the pools are engine pools with their own locks, so nodes may be taken and given back on any
// thread. Start-up, shut-down and pool renewal run on the game thread while no query is running. The
// substance bits are set by the loading thread before a build; builds hold the build lock.
#pragma once

#include "engine/navigation/qv_NavNodes.h"
#include "engine/system/locks/qv_Mutex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV {
class Lump;
class Material;
}  // namespace QV

// The node pools: obstacle nodes, edge nodes and obstacle references, with their blocks per bunch and
// initial bunches.
inline constexpr std::size_t kQvNavObstacleNodeBytes = sizeof(qvNavObstacle);
inline constexpr int kQvNavObstacleNodesPerBunch = 256;
inline constexpr int kQvNavObstacleNodeBunches = 6;
inline constexpr std::size_t kQvNavEdgeNodeBytes = sizeof(qvNavEdge);
inline constexpr int kQvNavEdgeNodesPerBunch = 1024;
inline constexpr int kQvNavEdgeNodeBunches = 3;
inline constexpr std::size_t kQvNavObstacleRefBytes = sizeof(qvNavObstacleRef);
inline constexpr int kQvNavObstacleRefsPerBunch = 32;
inline constexpr int kQvNavObstacleRefBunches = 4;
// The bunches the obstacle and edge pools start with again when a map is destroyed.
inline constexpr int kQvNavRenewedBunches = 2;

// The substance-word bits the builder reads: level geometry that covers ground, and geometry that agents
// pass through (it neither removes ground below it nor takes headroom).
inline constexpr std::uint32_t kQvNavCoverBit = 0x40000000u;
inline constexpr std::uint32_t kQvNavPassThroughBit = 0x80000000u;

// The palette index every new map's display starts at.
inline constexpr int kQvNavFirstPaletteIndex = 2;
// The display's timing slots (qv_NavDisplay.h).
inline constexpr int kQvNavTimingSlots = 8;

// The debug display's show modes (4 and 5 are accepted by some operations as they stand).
inline constexpr int kQvNavShow_None = 0;
inline constexpr int kQvNavShow_Pool = 1;
inline constexpr int kQvNavShow_Region = 2;
inline constexpr int kQvNavShow_RegionDetailed = 3;
// The join type filter: none, or every type.
inline constexpr int kQvNavJoinFilter_None = -1;
inline constexpr int kQvNavJoinFilter_All = 4;

// Obstacle changes that accessory code queues for the next qv_Nav_UpdateObstacles. Accessories are made
// inside set-up jobs on workers as well as on the game thread, so the queues have their own lock.
struct qvNavObstacleQueues {
    qvMutex lock;
    std::vector<QV::Lump*> removals QV_GUARDED_BY(lock);
    std::vector<QV::Lump*> additions QV_GUARDED_BY(lock);
    // Set at start-up and shut-down, by the level loader and after a map is loaded: what was queued
    // before is dropped at the next update.
    bool discard QV_GUARDED_BY(lock) = false;
};

struct qvNavState {
    int obstaclePool = 0;  // pool indices, 0 while not made
    int edgePool = 0;
    int obstacleRefPool = 0;
    std::uint32_t coverBit = kQvNavCoverBit;
    std::uint32_t passThroughBit = kQvNavPassThroughBit;
    int paletteIndex = kQvNavFirstPaletteIndex;
    QV::Lump* poolModel = nullptr;  // the display's whole-map model, not owned
    // The debug display (qv_NavDisplay.h): it outlives maps.
    int showMode = kQvNavShow_None;
    int selectedRegion = 0;
    int joinType = kQvNavJoinFilter_None;
    QV::Material* highlightMaterial = nullptr;  // "Mr Hilite", one reference, made at start-up
    double timingStart[kQvNavTimingSlots] = {};
    double timingTotal[kQvNavTimingSlots] = {};
    qvNavObstacleQueues obstacleQueues;
    // The largest obstacle reference count seen, and where (-1: nowhere).
    int largestObstacleRefs = 0;
    int largestObstacleRegion = -1;
    int largestObstacleFace = -1;
    // Serialises builds: they use the state above and the source lumps' user words.
    qvMutex buildLock;
    // The build running (the builder's own record): set and cleared by the building thread while it holds
    // the build lock, and read only by that thread (through the build's callbacks); null between builds.
    void* activeBuild = nullptr;
};

// The navigation's record (qv_ProcessState_Static).
qvNavState& qv_NavState_Get();
// Everything as before start-up (the pools are not destroyed: call qv_Nav_ShutDown first; no build runs).
void qv_NavState_Reset();

// Creates the three node pools, clears the obstacle statistics and marks the obstacle queues for discarding.
// 0, or 101 when a pool cannot be made (the pools made are kept for shut-down).
int qv_Nav_StartUp();
// Destroys the three pools and marks the obstacle queues for discarding.
void qv_Nav_ShutDown();
// Destroys and makes again the obstacle-node and edge-node pools (with kQvNavRenewedBunches), when they
// exist. A pool that still has nodes out is kept as it is, with a log line: its nodes would be freed under
// their holders.
void qv_Nav_RenewNodePools();

// The builder's substance bits (settings of the whole engine).
void qv_Nav_SetSubstanceBits(std::uint32_t coverBit, std::uint32_t passThroughBit);
// Sets the pass-through bit back to kQvNavPassThroughBit.
void qv_Nav_ResetPassThroughBit();
