// The records that queries and obstacles draw from the engine-wide node pools (qv_NavState.h), and the
// agent's place on a map.
//
//   qvNavObstacle     one per (obstacle, face): the face's list of the accessory boxes standing on it
//   qvNavEdge         one per covered piece of a triangle edge: what a move meets when it crosses there
//   qvNavObstacleRef  one per obstacle overlapping a position's triangle
//
// Ownership: every node belongs to the list that holds it and goes back to its pool when the list is
// released (qv_Nav_ReleasePosition, qv_Nav_RemoveObstacle). Destroying a map renews the obstacle and edge
// pools, so obstacle nodes are never freed one by one then. Positions belong to their callers.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
}

// The engine error recorded when a pool cannot supply a node (the list is then shorter).
inline constexpr int kQvNavPoolError = 101;
// The Y range an obstacle's or body's box must reach into to count (boxes sent out of the world do not).
inline constexpr float kQvNavWorldHeight = 1000000.0f;

struct qvNavObstacle {
    qvV3 boundsMin;  // the obstacle's world box
    qvV3 boundsMax;
    qvNavObstacle* next;  // the face's next obstacle
    QV::Lump* lump;
    QV::Lump* highlight;  // the display's box over it, null when none
    std::int32_t highlightCount;
};

// Edge node types are the join types (QV_NAV_JOIN_*).
inline constexpr std::uint32_t kQvNavEdgeNode_Implicit = 0x1;  // from an edge code, not a join record

struct qvNavEdge {
    std::uint32_t type;
    qvV3 start;  // the covered segment, world space
    qvV3 end;
    std::int32_t targetRegion;
    std::int32_t targetFace;
    std::int32_t targetTriangle;
    std::uint32_t implicit;  // kQvNavEdgeNode_Implicit
    std::uint32_t drop;      // precipices: the join's target region, 1 for an open edge; else 0
    qvNavEdge* next;
};

struct qvNavObstacleRef {
    qvNavObstacle* obstacle;
    qvNavObstacleRef* next;
};

// An agent's place on a map (qv_Nav_InitPosition before first use; qv_Nav_ReleasePosition when done).
struct qvNavPosition {
    std::uint8_t valid;
    std::uint32_t avoidMask;  // region flags the agent should not enter
    std::int32_t region;      // -1 when unknown
    std::int32_t face;
    std::int32_t triangle;
    QV::Lump* sourceLump;  // of the face's source model
    qvV3 normal;           // of the current triangle
    float meanHeight;      // the mean Y of its vertices
    qvV3 vertices[3];      // the current triangle, world space
    qvV3 edge1;            // vertex 1 - vertex 0
    qvV3 edge2;            // vertex 2 - vertex 0
    qvNavEdge* edges;      // the triangle's three edges
    qvNavObstacleRef* obstacles;  // the dynamic obstacles overlapping the triangle
    float direction;       // the triangle's direction, -1 when none
};

// Where a move ended up.
struct qvNavMoveResult {
    std::int32_t region;
    std::int32_t face;
    std::int32_t triangle;
    QV::Lump* sourceLump;  // of the face reached
};

// What a move met (optional).
struct qvNavMoveInfo {
    qvV3 direction;  // unit direction of the last edge crossed, or the contact normal of a hit
    qvV3 velocity;   // of the body hit
    QV::Lump* body;  // the body hit, null when none
};
