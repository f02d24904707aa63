// qv_OctreeValidate: a walk that checks an octree whole, for tests and for checking builds.
//
// What holds between queries (qv_Octree.h describes the tree):
//   parts      at most 32,767; none chained into a visit (visitChain 0) and no visited bit set;
//   nodes      split axes among x, y and z; children only where the split makes cells (index bits within
//              the split axes), the leaf mask only on present children; at most 64 levels deep;
//   leaves     a code list that names parts of the tree and triangles of their models and ends in 0xFFFF;
//              each item filed in a leaf belongs to this tree and lists that leaf among its own;
//   outside    the items on the outside list belong to this tree.
//
// Cost: one visit of every cell, code and item link, about the cost of building the leaves' lists once.
// Checking builds run it on each tree that a build or a read returns; queries and filing rely on it.
//
// Threads: whoever owns the tree at the time (the loading thread after a build, else a querying thread).
#pragma once

#include <string>

struct qvOctree;

// The first broken rule, described; empty when the tree holds (or is null).
std::string qv_Octree_FindFault(const qvOctree* tree);
// Asserts that the tree holds (a checking build stops with the description; otherwise nothing runs).
void qv_Octree_Validate(const qvOctree* tree);
