// qv_IslandDiagnostics: debugging operations on islands (rings of bodies through islandNext, each with
// its active hierarchy below it) and on sibling chains of bodies: flattening them into one chain,
// overlap checks at the start and end poses, restoring start-of-step velocities, ring and float
// checks, and a text dump of an island to "..\CollisionGroup.txt". Nothing in the step calls them.
//
// Flattened chain: the bodies linked through candidateNext in depth-first order (a body, then its
// active children's subtrees in sibling order), ended by null.
//
// Dump, per body in that order (at most 102400 bytes; a longer dump is cut at a whole body block and
// ends with a "(truncated)\n" line):
//   "[object]\n<shape>\n", the shape's text ("\r\n" lines; "(no_shape)\r\n" without a shape),
//   "<start_pos>\n" and the world matrix's four rows as "%g,%g,%g\n",
//   "<end_pos>\n" and the end-pose matrix's four rows the same way.
// The shape text comes from the dynamics layer's shape writer (qvDynamicsServices::writeShapeText);
// while that slot is empty a shape writes no text.
//
// Threads: the physics thread, between steps.
#pragma once

#include <cstddef>
#include <string>

struct qvPhysicsObject;

inline constexpr std::size_t kQvIslandDumpLimit = 102400;

qvPhysicsObject* qv_Island_Flatten(qvPhysicsObject* body);
qvPhysicsObject* qv_Siblings_Flatten(qvPhysicsObject* body);
// Appends the body's active descendants depth first after it; returns the link to fill next.
qvPhysicsObject** qv_Body_AppendActiveChildren(qvPhysicsObject* body);

// Pairs of the flattened sibling chain that touch at their start poses (filtered: parent and child,
// excluded groups, collisions off; siblings under a parent with stateFlags 0x8 do not count).
bool qv_Siblings_FindStartOverlap(qvPhysicsObject* body);
// The same filters; pairs that touch at their end poses but not at their start poses.
bool qv_Siblings_FindNewOverlap(qvPhysicsObject* body);
// Any pair of the flattened island touching at their end poses (no filters).
bool qv_Island_FindEndOverlap(qvPhysicsObject* body);
// A and B, or any active child of either against the other, touching at their end poses.
bool qv_Hierarchies_EndOverlap(qvPhysicsObject* a, qvPhysicsObject* b);

// How many bodies of the sibling chain from the body (through activeNext; the last one only as a partner)
// touch something at their current poses: the level (the world pass, after their world boxes and
// collision caches are refreshed), or a later sibling or one of its active children. 0 without a next
// sibling.
int qv_Siblings_CountTouching(qvPhysicsObject* body);

// velocity := start-of-frame velocity, omega := omega at preparation, hierarchy record := null, for
// the body, its next siblings and all their active descendants.
void qv_Siblings_RestoreStartVelocities(qvPhysicsObject* body);

// Physics error 10 "Corrupt group" when the ring does not close within 100 steps.
void qv_Island_CheckRing(qvPhysicsObject* body);
// Physics error 10 "Nan in physics" when the sum of the values is not finite.
void qv_Physics_CheckFloats(const float* values, std::size_t count);
// The same when omega · (velocity in body axes + velocity) is not finite (nothing for null).
void qv_Body_CheckMotionFinite(const qvPhysicsObject* body);

// The dump text of the island (bounded as above).
std::string qv_Island_DumpText(qvPhysicsObject* body);
// Writes it to "..\CollisionGroup.txt" (mode "wb"); false when the file cannot be written.
bool qv_Island_DumpToFile(qvPhysicsObject* body);
