// qvFaceTree: a bounding-volume tree over the triangles of one octree part, in the part's model space,
// which the level octree's ray casts and box queries walk for triangles (the octree cells keep the items).
//
// The octree's cells are cubes halved about their centres; over a level's thin ground a cell spans its whole
// height, so a ray crossing it in the air met every triangle of the ground below, and a cell's list named
// triangles far outside a small query box. The tree's boxes are tight: a ray or a box meets a few leaves.
//
// Layout: the nodes in depth-first order, each a box and two words. An inner node's first child follows it;
// its second child's index is `first`. A leaf (count > 0) holds the triangles first .. first + count - 1 of
// the tree's own triangle array, which is in the tree's order (each keeps its face number in the model).
//
//     node i: box | first | count        inner: count 0, children i + 1 and first
//                                         leaf:  count 1..kQvFaceTreeLeaf, triangles[first .. first + count)
//
// Built by splitting at the median of the triangle centres along the longest axis of their box, down to
// kQvFaceTreeLeaf triangles a leaf; linear in memory (two nodes a leaf), n log n to build.
//
// Threads: built once with its part; walks only read it (any thread, any number at a time).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>
#include <vector>

namespace QV {
class Material;
class Model;
}  // namespace QV

inline constexpr int kQvFaceTreeLeaf = 4;

// A triangle as the queries test it: its corners in the model's space, its material and its face number.
struct qvFaceTreeTriangle {
    qvV3 a, b, c;
    const QV::Material* material;
    std::int32_t face;
};

struct qvFaceTreeNode {
    qvBox box;
    std::int32_t first;
    std::int32_t count;
};

struct qvFaceTree {
    std::vector<qvFaceTreeNode> nodes;
    std::vector<qvFaceTreeTriangle> triangles;
};

// The tree over every face of the model (empty for a model without faces).
void qv_FaceTree_Build(qvFaceTree* tree, const QV::Model* model);

// Calls hit(triangle) for the triangles of every leaf whose box the segment from origin along direction meets
// between 0 and *limit, nearer leaves first; hit may lower *limit (a nearer hit found) and answers true to
// stop the walk. Returns true when a call stopped it.
template <typename Hit>
bool qv_FaceTree_Ray(const qvFaceTree& tree, const qvV3& origin, const qvV3& direction, const float* limit, Hit&& hit);

// Calls visit(triangle) for the triangles of every leaf whose box meets the box; visit answers true to stop.
template <typename Visit>
bool qv_FaceTree_Box(const qvFaceTree& tree, const qvBox& box, Visit&& visit);

// ---- The walks ------------------------------------------------------------------------------------------

namespace qv_facetree_internal {

inline constexpr int kStack = 64;

inline bool BoxesMeet(const qvBox& a, const qvBox& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y && a.min.z <= b.max.z &&
           b.min.z <= a.max.z;
}

// Where the ray enters the box (its slab distances with the inverse direction), or a value above limit when
// it misses it before limit.
inline float Enter(const qvBox& box, const qvV3& origin, const qvV3& inverse, float limit) {
    float t0 = 0.0f, t1 = limit;
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    const float o[3] = {origin.x, origin.y, origin.z};
    const float r[3] = {inverse.x, inverse.y, inverse.z};
    for (int k = 0; k < 3; ++k) {
        float near = (lo[k] - o[k]) * r[k];
        float far = (hi[k] - o[k]) * r[k];
        if (near > far) {
            const float s = near;
            near = far;
            far = s;
        }
        // A direction of 0 along the axis gives infinities (or NaN on the slab's face, kept by the
        // comparisons below as a meeting, so that a ray along a face still meets the box).
        if (near > t0) t0 = near;
        if (far < t1) t1 = far;
        if (t0 > t1) return 3.4028235e38f;
    }
    return t0;
}

}  // namespace qv_facetree_internal

template <typename Hit>
bool qv_FaceTree_Ray(const qvFaceTree& tree, const qvV3& origin, const qvV3& direction, const float* limit, Hit&& hit) {
    using namespace qv_facetree_internal;
    if (tree.nodes.empty()) return false;
    const qvV3 inverse{1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z};
    const qvFaceTreeNode* nodes = tree.nodes.data();
    // Pending nodes with the distance at which the ray enters them.
    int stack[kStack];
    float entry[kStack];
    int depth = 0;
    int at = 0;
    if (Enter(nodes[0].box, origin, inverse, *limit) > *limit) return false;
    for (;;) {
        const qvFaceTreeNode& node = nodes[at];
        if (node.count > 0) {
            for (int k = 0; k < node.count; ++k) {
                if (hit(tree.triangles[static_cast<std::size_t>(node.first + k)])) return true;
            }
        } else {
            const int a = at + 1, b = node.first;
            const float ta = Enter(nodes[a].box, origin, inverse, *limit);
            const float tb = Enter(nodes[b].box, origin, inverse, *limit);
            const bool meet_a = ta <= *limit, meet_b = tb <= *limit;
            if (meet_a && meet_b) {
                // The nearer first; the farther waits (the walk gives up at the stack's depth, which a tree
                // of median splits over 65,281 triangles never reaches).
                const bool a_first = ta <= tb;
                if (depth < kStack) {
                    stack[depth] = a_first ? b : a;
                    entry[depth] = a_first ? tb : ta;
                    ++depth;
                }
                at = a_first ? a : b;
                continue;
            }
            if (meet_a || meet_b) {
                at = meet_a ? a : b;
                continue;
            }
        }
        // The next pending node the ray still reaches before its limit (which hits may have lowered).
        for (;;) {
            if (depth == 0) return false;
            --depth;
            if (entry[depth] <= *limit) break;
        }
        at = stack[depth];
    }
}

template <typename Visit>
bool qv_FaceTree_Box(const qvFaceTree& tree, const qvBox& box, Visit&& visit) {
    using namespace qv_facetree_internal;
    if (tree.nodes.empty() || !BoxesMeet(tree.nodes[0].box, box)) return false;
    const qvFaceTreeNode* nodes = tree.nodes.data();
    int stack[kStack];
    int depth = 0;
    int at = 0;
    for (;;) {
        const qvFaceTreeNode& node = nodes[at];
        if (node.count > 0) {
            for (int k = 0; k < node.count; ++k) {
                if (visit(tree.triangles[static_cast<std::size_t>(node.first + k)])) return true;
            }
        } else {
            const int a = at + 1, b = node.first;
            const bool meet_a = BoxesMeet(nodes[a].box, box), meet_b = BoxesMeet(nodes[b].box, box);
            if (meet_a && meet_b && depth < kStack) stack[depth++] = b;
            if (meet_a || meet_b) {
                at = meet_a ? a : b;
                continue;
            }
        }
        if (depth == 0) return false;
        at = stack[--depth];
    }
}
