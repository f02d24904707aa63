// qv_PhysObjectTree: operations on a body's jointed tree as the step sees it (the active tree of
// qv_PhysicsObject.h: activeParent, activeFirstChild and the children's activeNext, in list order).
//
//   visiting       a callback on every body of a subtree, depth first in list order; the first non-zero
//                  answer stops the walk and is returned
//   linking        one body or a chain of siblings put at the head of a parent's child list; one body taken
//                  out of its parent's list (a body not found there is left as it is)
//   carrying       a tree's descendants moved rigidly with the move of the root's lump since its world
//                  matrix was last stored
//   images         the whole body records of a tree saved into and restored from an array, depth first
//   box radius     the body's bounding radius from its shape's box
//
// The images copy every field of the body record by the body's own assignment (links included); of a
// derived body only its qvPhysicsObject part is copied. A restore follows the links it has just restored,
// so it is meant for the tree the images were saved from, unchanged in shape.
//
// Threads: no locks; the caller serialises access to the tree (the game-update thread).
#pragma once

#include "engine/physics/core/qv_PhysicsObject.h"

#include <cstdint>

// A visit: non-zero stops the walk.
using qvPhysObjectVisit = std::int32_t (*)(qvPhysicsObject* body, void* user);

// Every descendant of body (not body itself), each child before its own children: the first non-zero
// answer, or 0.
std::int32_t qv_PhysObject_VisitDescendants(qvPhysicsObject* body, qvPhysObjectVisit visit, void* user);
// body first, then its descendants as above.
std::int32_t qv_PhysObject_VisitTree(qvPhysicsObject* body, qvPhysObjectVisit visit, void* user);

// Takes body out of its parent's child list and clears its sibling and parent links; false, and nothing
// changed, for a body without a parent or not in its parent's list.
bool qv_PhysObject_Unlink(qvPhysicsObject* body);
// Puts the chain of siblings that starts at first at the head of parent's child list (each body's parent
// set) and answers the chain's last body; null for an empty chain.
qvPhysicsObject* qv_PhysObject_LinkChain(qvPhysicsObject* parent, qvPhysicsObject* first);
// Puts one body at the head of parent's child list.
void qv_PhysObject_LinkChild(qvPhysicsObject* parent, qvPhysicsObject* body);

// Carries body's descendants along with the move of body's lump: without a transform (the root call) the
// move is the inverse of body's world matrix (taken as a rigid transform) followed by its lump matrix; each
// descendant's lump matrix becomes its world matrix followed by that move, and every body of the tree then
// takes its lump matrix as its world matrix. The root's lump matrix is not written; bodies without a lump
// are passed over (their own subtrees are still carried).
void qv_PhysObject_CarryTree(qvPhysicsObject* body, const qvM34* transform);

// Saves the forest that starts at body (body, its descendants, then each following sibling with its own)
// into consecutive images, depth first, while count lasts: the count left.
std::int32_t qv_PhysObject_SaveTreeStates(qvPhysicsObject* body, qvPhysicsObject* images, std::int32_t count);
// Copies the images back into the same walk: the count left.
std::int32_t qv_PhysObject_RestoreTreeStates(qvPhysicsObject* body, const qvPhysicsObject* images, std::int32_t count);

// The distance from the body's origin to the farthest corner of its shape's box, and its square, into the
// body's two radius fields; nothing without a shape.
void qv_PhysObject_SetBoxRadius(qvPhysicsObject* body);
