// A debugging display of an octree's node structure: every inner node becomes a lump whose model draws
// the node's split planes as translucent quads (x splits red, z splits blue; y splits draw nothing), the
// lumps nesting as the nodes do. Leaves draw nothing. The display shares one double-sided, unlit white
// material at a quarter opacity, held by every lump of it as its material.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
class Material;
}  // namespace QV
struct qvOctree;
struct qvOctreeNode;

inline constexpr const char* kQvOctreeDebugName = "OctreeSplits";
inline constexpr const char* kQvOctreeDebugEmptyName = "OctreeNode";

// The root lump of the display (the caller owns it), or null when the tree has no root node or the root's
// model cannot be made.
QV::Lump* qv_Octree_CreateDebugLumps(const qvOctree* tree);
// The lump of one node (cell its box) with the lumps of its inner children attached; null when its model
// cannot be made.
QV::Lump* qv_OctreeNode_CreateDebugLump(const qvOctreeNode* node, const qvBox& cell, QV::Material* material);
