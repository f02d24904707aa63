// qv_PhysicsStep: one fixed step of a dynamics world.
//
// Predict, detect, resolve: every awake body is prepared and advanced freely to a proposed end pose (its
// lump's local matrix); islands of bodies are then solved, each pass turning the island's contacts and
// rows into impulses and advancing it again from its start pose (worldMatrix), until an island is clean
// or its pass limits stop it (50 runs, passes that grew the island not counted, and 9 passes since its
// budget last restarted; then the bodies of the level contacts left over are marked touched). At the end
// of the step the end pose
// becomes the start pose, resting bodies are found and resting islands frozen, bodies below the kill
// height are parked out of the world and queued lumps are detached.
//
// The active list is kept sorted by start-pose X, then Z, then the lump's number, so that candidate
// searches walk only as far as the step's X extents allow.
//
// The island pass itself (contact gathering and the solve) is given to the step as a qvPhysicsIslandPass;
// until one is installed an island has no contacts and one pass finishes it.
//
// Threads: the thread that runs the fixed tick. The step is not re-entrant: its context is module state,
// and a step started while one runs is refused with a log.
#pragma once

#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_StepRecords.h"

#include <cstdint>

struct qvPhysicsContact;


inline constexpr int kQvIslandRunLimit = 50;
inline constexpr int kQvIslandPassLimit = 8;
inline constexpr float kQvCollisionMargin = 0.015f;

void qv_World_Step(qvPhysicsWorld* world);
// Steps one body alone against the bodies of the default world (it never collides with them: a swept
// sphere meeting one ends its passes).
void qv_Physics_StepBody(qvPhysicsObject* body);

void qv_Physics_PrepareBody(qvPhysicsObject* body, qvPhysicsObject* owner);
// A sibling list with one owner, and a list whose bodies own themselves.
void qv_Physics_PrepareList(qvPhysicsObject* first, qvPhysicsObject* owner);
void qv_Physics_PrepareListSelf(qvPhysicsObject* first);
void qv_Physics_PrepareAddedBody(qvPhysicsObject* body, qvPhysicsObject** list);
void qv_Physics_ReprepareBody(qvPhysicsObject* body);

bool qv_Physics_IsInCurrentIsland(const qvPhysicsObject* body);
void qv_Physics_MarkGhostHierarchy(qvPhysicsObject* body);
void qv_Physics_QueueResolve(qvPhysicsObject* body);
qvPhysicsObject* qv_Physics_TakeResolve();

// Sorting of the active list (the head is updated when the front changes).
bool qv_Physics_SortsBefore(const qvPhysicsObject* a, const qvPhysicsObject* b);
void qv_World_SortBodies(qvPhysicsObject** list);
void qv_Physics_ResortBody(qvPhysicsObject* body, qvPhysicsObject** list);

// Runs the island whose root is current: passes until it is clean or a limit stops it (then the stuck
// pairs are marked). Returns the number of passes run.
int qv_Physics_SolveIslandPasses(qvPhysicsObject* root, const qvPhysicsIslandPass& pass);
void qv_Physics_MarkStuckPairs(qvPhysicsObject* root, const qvPhysicsIslandPass& pass);

// Finishes a body and its active children; true when all of them are at rest.
bool qv_Physics_EndBodyStep(qvPhysicsObject* body);
// Parks a root that fell below the kill height (once).
void qv_Physics_ParkOutOfWorld(qvPhysicsObject* root);
void qv_Physics_SetKillHeight(float height);
float qv_Physics_GetKillHeight();

void qv_Physics_QueueDetach(QV::Lump* lump);
void qv_Physics_ProcessDetachQueue();

// Hook table, copied whole.
void qv_Physics_GetStepHooks(qvPhysicsStepHooks* out);
void qv_Physics_SetStepHooks(const qvPhysicsStepHooks* hooks);

float qv_Physics_GetMaxSpeedSquared();
void qv_Physics_ResetMaxSpeedSquared();
// 0 means 100000.
void qv_Physics_SetPoolBodyLimit(std::int32_t count);
std::int32_t qv_Physics_GetPreparedBodyCount();
// Whether another pool-bound body may be woken in this step (and counts it when it may).
bool qv_Physics_CountAwake(const qvPhysicsObject* body);
