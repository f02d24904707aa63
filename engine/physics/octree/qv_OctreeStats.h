// Tuning aids over a level octree: which leaf holds the most items and which is the smallest, and
// whether an object's item is filed where a point lies.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
}
struct qvOctree;

// Written only by qv_Octree_GatherStats; nothing else in the engine reads it.
struct qvOctreeStats {
    std::int32_t largestItemCount;
    qvBox largestLeafBox;        // left as it was when no leaf holds an item
    float smallestLeafVolume;
    qvBox smallestLeafBox;
};

// The process-wide statistics of the last walk.
const qvOctreeStats& qv_Octree_GetStats();
// Walks every leaf from the root with the tree bounds; ties keep the leaf found first (lower child
// index, earlier subtree).
void qv_Octree_GatherStats(const qvOctree* tree);
// True when a box query over the point alone, on the tree that holds the lump's item and filtered on the
// lump's whole tag word, meets an item the lump owns: one filed in a leaf whose cell holds the point (or
// on the outside list, for a point beyond the bounds) whose placed box holds the point too. False for a
// lump without an item in a tree.
bool qv_Octree_ContainsObjectAt(QV::Lump* lump, const qvV3& point);
