/*
 * Measures how a tree's leaves are filled and tests whether an object's item is met at a point.
 * The gathering walk descends from the root, overwriting one shared record that the getter exposes
 * by reference, so a held reference shows the next walk's values. The point test leaves that
 * record alone and runs a box query with a callback instead.
 */
#include "engine/physics/octree/qv_OctreeStats.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/octree/qv_OctreeState.h"
#include "engine/physics/octree/qv_Octree.h"

#include <cfloat>

namespace {

void WalkCell(const qvOctreeNode* node, const qvBox& cell) {
    qvOctreeStats& stats = qv_Octree_State().stats;
    for (int i = 0; i < 8; ++i) {
        qvBox child;
        if (!qv_OctreeCell_ChildBox(node, i, cell, &child)) continue;
        // The mask bit tells which type the untyped child pointer has: with leafMask 5, children 0
        // and 2 are leaves and the others are nodes to descend into.
        if (!(node->leafMask & (1u << i))) {
            WalkCell(static_cast<const qvOctreeNode*>(node->children[i]), child);
            continue;
        }
        const auto* leaf = static_cast<const qvOctreeLeaf*>(node->children[i]);
        std::int32_t count = 0;
        for (const qvOctreeLink* link = leaf->items; link; link = link->next) ++count;
        if (count > stats.largestItemCount) {
            stats.largestItemCount = count;
            stats.largestLeafBox = child;
        }
        const float volume = (child.max.y - child.min.y) * (child.max.x - child.min.x) * (child.max.z - child.min.z);
        if (volume < stats.smallestLeafVolume) {
            stats.smallestLeafVolume = volume;
            stats.smallestLeafBox = child;
        }
    }
}

// Ends the query on the item owned by the object in *user, clearing it to say so.
void* FindOwner(qvOctreeItem* item, void* user) {
    auto** wanted = static_cast<QV::Lump**>(user);
    if (item->lump != *wanted) return nullptr;
    *wanted = nullptr;
    // A non-null marker, not an address to dereference; the caller reads its cleared variable
    // instead.
    return reinterpret_cast<void*>(~std::uintptr_t{0});
}

}  // namespace

const qvOctreeStats& qv_Octree_GetStats() { return qv_Octree_State().stats; }

void qv_Octree_GatherStats(const qvOctree* tree) {
    qvOctreeStats& stats = qv_Octree_State().stats;
    stats.largestItemCount = 0;
    // Starts at the largest float so that a real leaf replaces it; without a tree or root it
    // stays, with a count of 0.
    stats.smallestLeafVolume = FLT_MAX;
    if (tree && tree->root) WalkCell(tree->root, tree->bounds);
}

bool qv_Octree_ContainsObjectAt(QV::Lump* lump, const qvV3& point) {
    if (!lump || (lump->flags & QV::Lump::HAS_OCTREE) || !lump->octreeItem || !lump->octreeItem->tree) return false;
    QV::Lump* wanted = lump;
    const qvBox at{point, point};
    qv_Octree_QueryBox(lump->octreeItem->tree, at, nullptr, nullptr, nullptr, nullptr, nullptr,
                       FindOwner, &wanted, 0xFFFFFFFFu, lump->ownerType);
    // The guard above ruled out a null lump, so null here can only come from FindOwner's match.
    return wanted == nullptr;
}
