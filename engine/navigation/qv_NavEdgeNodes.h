// The edge nodes that a triangle's three edge codes stand for, made one at a time: a refreshed position
// links them into its edge list (qv_NavQuery.cpp), and a move's trace tests them in turn as they are made,
// without keeping them (qv_NavMove.cpp). Both so see the same nodes in the same order.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavNodes.h"

#include <cstddef>
#include <cstdint>

namespace qv_navedges {

inline qvV3 Along(const qvV3& a, const qvV3& edge, float f) { return {a.x + edge.x * f, a.y + edge.y * f, a.z + edge.z * f}; }

// The node of join joinIndex of the region on the edge a-b; false when the region has no such join.
inline bool JoinNode(const qvNavRegion& region, int regionIndex, std::size_t joinIndex, const qvV3& a, const qvV3& b,
                     qvNavEdge* node) {
    if (joinIndex >= region.joins.size()) return false;
    const qvNavJoin& join = region.joins[joinIndex];
    *node = {};
    const qvV3 edge = {b.x - a.x, b.y - a.y, b.z - a.z};
    node->type = join.type;
    node->start = Along(a, edge, static_cast<float>(join.start) / 255.0f);
    node->end = Along(a, edge, static_cast<float>(join.end) / 255.0f);
    switch (join.type) {
    case QV_NAV_JOIN_SAME_REGION:
        node->targetRegion = regionIndex;
        node->targetFace = join.targetFace;
        node->targetTriangle = static_cast<std::int32_t>(join.targetTriangle);
        break;
    case QV_NAV_JOIN_NEW_REGION:
    case QV_NAV_JOIN_PRECIPICE:
        node->targetRegion = join.targetRegion;
        node->targetFace = join.targetFace;
        node->targetTriangle = static_cast<std::int32_t>(join.targetTriangle);
        if (join.type == QV_NAV_JOIN_PRECIPICE) node->drop = join.targetRegion;
        break;
    default:
        break;
    }
    return true;
}

}  // namespace qv_navedges

// Hands emit(const qvNavEdge&) the nodes of one edge a-b of a triangle by its code (their next links null):
// a shared edge, a precipice or a bar is one node of the whole edge, a join one node of its covered part, a
// pool one node per join in the pool's order (codes naming joins or pools the region does not have give
// none). emit answers false to stop; the result is false when it did.
template <typename Emit>
bool qv_Nav_EmitEdgeNodesOf(const qvNavRegion& region, int regionIndex, int face, std::uint32_t code, const qvV3& a,
                            const qvV3& b, Emit&& emit) {
    qvNavEdge node{};
    if (code < kQvNavEdge_PrecipiceBase) {
        node.type = QV_NAV_JOIN_SAME_REGION;
        node.start = a;
        node.end = b;
        node.targetRegion = regionIndex;
        node.targetFace = face;
        node.targetTriangle = static_cast<std::int32_t>(code);
        node.implicit = kQvNavEdgeNode_Implicit;
        return emit(node);
    }
    if (code < kQvNavEdge_JoinBase) {
        node.start = a;
        node.end = b;
        node.implicit = kQvNavEdgeNode_Implicit;
        if (code == kQvNavEdge_Bar) {
            node.type = QV_NAV_JOIN_BAR;
        } else {
            node.type = QV_NAV_JOIN_PRECIPICE;
            node.drop = 1;
        }
        return emit(node);
    }
    if (code < kQvNavEdge_PoolBase) {
        return !qv_navedges::JoinNode(region, regionIndex, code & kQvNavEdge_IndexMask, a, b, &node) || emit(node);
    }
    const std::size_t pool = code & kQvNavEdge_IndexMask;
    if (pool >= region.pools.size()) return true;
    for (std::uint16_t j : region.pools[pool].joins) {
        if (qv_navedges::JoinNode(region, regionIndex, j, a, b, &node) && !emit(node)) return false;
    }
    return true;
}

// The nodes of the triangle's three edges, (v0 to v1), (v1 to v2), (v2 to v0), in that order: its edge list.
template <typename Emit>
bool qv_Nav_EmitEdgeNodes(const qvNavRegion& region, int regionIndex, int face, const qvNavTriangle& triangle,
                          const qvV3 v[3], Emit&& emit) {
    for (int i = 0; i < 3; ++i) {
        if (!qv_Nav_EmitEdgeNodesOf(region, regionIndex, face, triangle.edges[i], v[i], v[i == 2 ? 0 : i + 1], emit)) return false;
    }
    return true;
}
