// Sweeps of an agent's horizontal move against what the navigation mesh does not hold: the accessories
// registered as dynamic obstacles on the faces (qv_NavObstacles.h) and the moving bodies of the physics
// world.
//
// A cheap horizontal ray test against each box comes first; only a box that the ray meets gets the
// detailed test, an overlap test of its collision shape against boxes laid along the move in the mover's
// frame (origin at the start, Z along the horizontal direction, Y up):
//
//   box A  X +-(r + 0.1)   Y -0.3 .. 2.0   Z 0 (-0.2 for a move of length 0) .. d + r + 0.2   no overlap: clear
//   box B  as A with Z from 0.2                                                              overlap: blocked
//   box C  X +-0.1         Y -0.3 .. 2.0   Z 0 .. d + r + 0.2                                overlap: blocked
//
// Cost: bodies farther than 10 units from the start are skipped before any geometry; the obstacle sweep
// looks only at the obstacles that one position references.
//
// Threads: the body sweeps hold the physics body list shared for their walk (qv_BodyList.h): the move
// sweep gives up with a hit rather than wait while another thread writes the list; qv_Nav_IsBodyNear waits.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/navigation/qv_NavNodes.h"

#include <cstddef>

namespace QV {
class Lump;
}

// Bodies farther than this from the start of a move are not tested.
inline constexpr float kQvNavBodySweepRange = 10.0f;

// The first obstacle of the position that the horizontal ray meets gets the detailed test (only with a
// detail mode other than 0), whose answer is the sweep's. The contact normal goes to info.
bool qv_Nav_SweepObstacles(const qvV3& start, const qvV3& displacement, const qvNavPosition* position, float radius,
                           qvNavMoveInfo* info, int detailMode);
// The same over the obstacles of an array, in its order (a move's own place keeps its references so).
bool qv_Nav_SweepObstacleArray(const qvV3& start, const qvV3& displacement, const qvNavObstacle* const* obstacles,
                               std::size_t count, float radius, qvNavMoveInfo* info, int detailMode);
// The first body (other than the excluded one, with a non-zero physics flag word, within range) whose box
// the ray meets and that passes the detailed test: true, its velocity and lump written to info. True at
// once when another thread holds the body list for writing.
bool qv_Nav_SweepBodies(const qvV3& start, const qvV3& displacement, float radius, const QV::Lump* excludeBody,
                        qvNavMoveInfo* info);
// The detailed test of one obstacle or body against the move (table above). A lump with neither a body
// nor a dynamics pool entry counts as a hit; a body without a shape never does.
bool qv_Nav_TestSweptShape(const QV::Lump* lump, const qvM34& frame, float length, float radius);
// The horizontal ray from (start.x, the box's middle height, start.z) along the test vector meets the box.
// The normal out is (1, 0, 0) for the box's X faces, (0, 0, 1) for the others, untouched when the start
// lies inside; the face out is the ray-box face code.
bool qv_Nav_RayHitsBox(const qvV3& start, const qvV3& testVector, const qvBox& box, qvV3* normalOut, int* faceOut);
// A body other than the excluded one, with kQvPhysDynamic set, whose world box overlaps the square of
// half size radius about the point in X and Z.
bool qv_Nav_IsBodyNear(const qvV3& point, float radius, const QV::Lump* excludeBody);
// The mover's frame: rows X, Y, Z, origin (Z along the horizontal direction of the displacement, +Z for
// none).
void qv_Nav_MoverFrame(qvM34* out, const qvV3& start, const qvV3& displacement);
