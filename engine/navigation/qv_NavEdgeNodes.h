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

// Every field of a node, written in place: a node put together on the stack and then copied would be read
// back in wider loads than its stores, which stalls on every crossing.
inline void Set(qvNavEdge* node, std::uint32_t type, const qvV3& start, const qvV3& end, std::int32_t targetRegion,
                std::int32_t targetFace, std::int32_t targetTriangle, std::uint32_t implicit, std::uint32_t drop) {
    node->type = type;
    node->start = start;
    node->end = end;
    node->targetRegion = targetRegion;
    node->targetFace = targetFace;
    node->targetTriangle = targetTriangle;
    node->implicit = implicit;
    node->drop = drop;
    node->next = nullptr;
}

// Writes the node of join joinIndex of the region on the edge a-b (the join exists).
inline void JoinNode(const qvNavRegion& region, int regionIndex, std::size_t joinIndex, const qvV3& a, const qvV3& b,
                     qvNavEdge* node) {
    const qvNavJoin& join = region.joins[joinIndex];
    const qvV3 edge = {b.x - a.x, b.y - a.y, b.z - a.z};
    const qvV3 start = Along(a, edge, static_cast<float>(join.start) / 255.0f);
    const qvV3 end = Along(a, edge, static_cast<float>(join.end) / 255.0f);
    switch (join.type) {
    case QV_NAV_JOIN_SAME_REGION:
        Set(node, join.type, start, end, regionIndex, join.targetFace, static_cast<std::int32_t>(join.targetTriangle), 0, 0);
        break;
    case QV_NAV_JOIN_NEW_REGION:
    case QV_NAV_JOIN_PRECIPICE:
        Set(node, join.type, start, end, join.targetRegion, join.targetFace, static_cast<std::int32_t>(join.targetTriangle), 0,
            join.type == QV_NAV_JOIN_PRECIPICE ? join.targetRegion : 0u);
        break;
    default:
        Set(node, join.type, start, end, 0, 0, 0, 0, 0);
        break;
    }
}

}  // namespace qv_navedges

// Makes the nodes of one edge a-b of a triangle by its code (their next links null): a shared edge, a
// precipice or a bar is one node of the whole edge, a join one node of its covered part, a pool one node per
// join in the pool's order (codes naming joins or pools the region does not have give none). Each node is
// written where slot() says (null: that node is skipped) and then handed to emit(qvNavEdge&), which answers
// false to stop; the result is false when it did.
template <typename Slot, typename Emit>
bool qv_Nav_EmitEdgeNodesOf(const qvNavRegion& region, int regionIndex, int face, std::uint32_t code, const qvV3& a,
                            const qvV3& b, Slot&& slot, Emit&& emit) {
    if (code < kQvNavEdge_PrecipiceBase) {
        qvNavEdge* node = slot();
        if (!node) return true;
        qv_navedges::Set(node, QV_NAV_JOIN_SAME_REGION, a, b, regionIndex, face, static_cast<std::int32_t>(code),
                         kQvNavEdgeNode_Implicit, 0);
        return emit(*node);
    }
    if (code < kQvNavEdge_JoinBase) {
        qvNavEdge* node = slot();
        if (!node) return true;
        if (code == kQvNavEdge_Bar) {
            qv_navedges::Set(node, QV_NAV_JOIN_BAR, a, b, 0, 0, 0, kQvNavEdgeNode_Implicit, 0);
        } else {
            qv_navedges::Set(node, QV_NAV_JOIN_PRECIPICE, a, b, 0, 0, 0, kQvNavEdgeNode_Implicit, 1);
        }
        return emit(*node);
    }
    const auto join = [&](std::size_t j) {
        if (j >= region.joins.size()) return true;
        qvNavEdge* node = slot();
        if (!node) return true;
        qv_navedges::JoinNode(region, regionIndex, j, a, b, node);
        return emit(*node);
    };
    if (code < kQvNavEdge_PoolBase) return join(code & kQvNavEdge_IndexMask);
    const std::size_t pool = code & kQvNavEdge_IndexMask;
    if (pool >= region.pools.size()) return true;
    for (std::uint16_t j : region.pools[pool].joins) {
        if (!join(j)) return false;
    }
    return true;
}

// The nodes of the triangle's three edges, (v0 to v1), (v1 to v2), (v2 to v0), in that order: its edge list.
template <typename Slot, typename Emit>
bool qv_Nav_EmitEdgeNodes(const qvNavRegion& region, int regionIndex, int face, const qvNavTriangle& triangle,
                          const qvV3 v[3], Slot&& slot, Emit&& emit) {
    for (int i = 0; i < 3; ++i) {
        if (!qv_Nav_EmitEdgeNodesOf(region, regionIndex, face, triangle.edges[i], v[i], v[i == 2 ? 0 : i + 1], slot, emit)) {
            return false;
        }
    }
    return true;
}
