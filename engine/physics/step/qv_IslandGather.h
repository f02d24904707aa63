// qv_IslandGather: the rows of an island before each pass of its solve: contacts with the level (through
// each body's collision cache), contacts with other bodies found on the sorted active list, contacts
// inside one jointed hierarchy, and proximity rows. Gathering grows the island: touching a body of
// another island merges the two (hook entry 2 hears of it); touching a frozen body wakes it.
//
// A pair is looked at only where something changed since the last gathering: A's pass stamp not below
// B's contact stamp and B's not below A's. In the step's fixed buffer a body's gathering starts only while
// at most 252 of the 256 rows are used, so one pair's four contacts always fit; a growing store takes an
// island's every contact.
//
// The collision cache (the level's faces around each body) is reached through qvCollisionCacheHooks;
// a body without a cache gathers no level contacts.
//
// Threads: the physics thread, inside a step.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/physics/collision/qv_DynCollisions.h"

#include <cstdint>
#include <utility>
#include <vector>

struct qvPhysicsContact;

qvCollisionCacheHooks& qv_Physics_GetCacheHooks();

// The rows of the island whose root is given; first is the world list's first body. Into the step's fixed
// buffer of kQvPhysContactRows rows, or into a store that grows so that no contact is left out; beyond
// tells whether the fixed buffer would have left some out (the island is beyond the dense solve's rows).
int qv_Physics_GatherIslandRows(qvPhysicsObject* first, qvPhysicsObject* root, qvPhysicsContact* rows);
int qv_Physics_GatherIslandRowsInto(qvPhysicsObject* first, qvPhysicsObject* root, std::vector<qvPhysicsContact>& store,
                                    bool* beyond);
int qv_Physics_GatherBodyContacts(qvPhysicsObject* first, qvPhysicsObject* body, qvPhysicsContact* rows, int count);
int qv_Physics_GatherLevelContacts(qvPhysicsObject* body, qvPhysicsContact* rows, int count);
int qv_Physics_GatherBodyLevelContacts(qvPhysicsObject* body, qvPhysicsContact* rows, int count);
// The limit rows of the island ring (the solver's rows of each body, qv_PhysForce_AddBodyLimitRows) from first_body (and of each member's descendants); the new count.
int qv_PhysForce_AddLimitRows(qvPhysicsObject* first_body, qvPhysicsContact* rows, int count);
// The same into a buffer of the given capacity (the island's store for islands beyond 256 rows).
int qv_PhysForce_AddLimitRowsUpTo(qvPhysicsObject* first_body, qvPhysicsContact* rows, int count, int capacity);

// The world's active list in order, for the candidate walks of the step in progress: a walk reads the
// neighbours it passes from this index (each body's start X and hierarchy box, side by side) instead of
// through their links (in a large pile a walk passes hundreds of bodies for the few it keeps). Any change
// to the list (a body joining, leaving or moving in it) makes the index stale, and the walks follow the
// links again; the step drops it before its bodies' start poses move at the step's end.
void qv_Physics_IndexActiveList(qvPhysicsObject* first);
// Forms the step's islands before any is solved: the awake bodies whose boxes (their start and end poses,
// with the collision margin) meet are joined into one island (union-find over the index's pairs, the lower
// place in the list the root), numbered from *counter on and ringed in list order; a body that meets none
// stays alone (island number 0). Without a holding index nothing is formed. Linear in the pairs.
struct qvIslandFormation {
    int islands = 0;  // of two or more bodies
    int pairs = 0;    // pairs of awake bodies whose boxes meet
};
qvIslandFormation qv_Physics_FormIslands(std::uint32_t* counter);
void qv_Physics_DropActiveIndex();
// Whether every entry of a holding index equals its body (true for a stale index); the step checks it
// under the engine's asserts.
bool qv_Physics_ActiveIndexHolds();

// The candidate chain of a body (through candidateNext); returns its head.
qvPhysicsObject* qv_Physics_CollectCandidates(qvPhysicsObject* body, qvPhysicsObject* list);
// Reorders the chain so that the candidates meeting the child's hierarchy box come last; returns that tail.
qvPhysicsObject* qv_Physics_FilterCandidates(qvPhysicsObject* child, qvPhysicsObject** chain);
void qv_Physics_AppendChildrenToChain(qvPhysicsObject* body);
// Two bodies may be looked at in this pass (stamps).
bool qv_Physics_StampsAllow(const qvPhysicsObject* a, const qvPhysicsObject* b);

void qv_Physics_MergeIslands(qvPhysicsObject* a, qvPhysicsObject* b);
void qv_Physics_NumberIsland(qvPhysicsObject* body, std::uint32_t number);
// The contact protocol of a body in placement state 2 (other may be null): 10 goes on, 11 ignores the
// pair, 12 looks again.
int qv_Physics_KinematicContact(qvPhysicsObject* body, qvPhysicsObject* other);
void qv_Physics_SetPlacementState(qvPhysicsObject* tree, std::int32_t state);

// Whether the body (bounds refreshed) has contacts with a translation-locked body of the list, or with
// any body of the list, the others held at their start poses; the body's poses are left as they were.
bool qv_Physics_TouchesFixedBody(qvPhysicsObject* body, qvPhysicsObject* list);
bool qv_Physics_TouchesAnyBody(qvPhysicsObject* body, qvPhysicsObject* list);

// The single-body step's pair test: the body (with its jointed children) has contacts with the candidate
// (with those of its jointed children whose boxes meet the body's), pairs of immovable bodies skipped.
bool qv_Physics_SingleBodyPairMeets(qvPhysicsObject* body, qvPhysicsObject* candidate);
// Gives the step's island pass its gathering (the stuck-pair rows) and the single-body pair test; the
// solve is left as it is.
void qv_Physics_InstallIslandGathering();
