// qv_WorldValidate: a walk that checks a dynamics world's links whole, for tests and for checking builds.
//
// The step and the body code keep several intrusive lists in step with each other (qv_PhysicsObject.h):
// the world's body list and each body's jointed children (through nextLump, with linkToThis pointing at
// the link that holds the body), the active tree (roots doubly linked from world->active, children in
// their active parent's activeFirstChild list) and, after a world step, the island rings of the roots.
// A fault in any of them shows up much later as a body that is skipped, stepped twice or walked for ever;
// this walk names the first broken link instead.
//
// What holds:
//   body list      every lump has a body that points back at it, sits in this world, has linkToThis on
//                  the link that holds it and parentLump on the body whose child list holds it;
//   active tree    exactly the bodies with the dynamic flag (0x800) are in it; a free body as a root
//                  (activePrev of the first root null, next and previous links agreeing), a jointed one
//                  as an active child of its parent's body (activePrev null);
//   island rings   (after a world step, whose preparation restarts every root's ring) each root's
//                  islandNext is a root of the same world and no root is pointed at twice, so every ring
//                  closes; two roots of one ring share a non-zero island number.
//
// Cost: one pass over the bodies and one sort of the roots for the rings, O(n log n) for n bodies,
// a few microseconds for the test scenes. Checking builds run it after every world and body step
// (qv_World_Step, qv_Physics_StepBody); the Release main job never does.
//
// Threads: the physics thread, between steps.
#pragma once

#include <string>

struct qvPhysicsWorld;

// What to check beyond the lists.
enum class qvWorldValidation {
    kLinks,        // body list and active tree
    kLinksAndRings,  // and the island rings, which only a world step leaves whole
};

// The first broken rule, described with the body's lump name; empty when the world holds (or is null).
std::string qv_Physics_FindWorldFault(const qvPhysicsWorld* world, qvWorldValidation what);
// Asserts that the world holds (a checking build stops with the description; otherwise nothing runs).
void qv_Physics_ValidateWorld(const qvPhysicsWorld* world, qvWorldValidation what);
