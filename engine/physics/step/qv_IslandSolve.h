// qv_IslandSolve: one pass of the island solver and the passes around it.
//
// A pass turns the rows of one island (contacts, limit rows, spin-limit rows and grip rows) into impulse
// magnitudes with the complementarity solver, lets game hooks and breakable objects limit them, applies
// them (filling the step's friction list), and advances the island's bodies again from their start poses.
// The step repeats passes while one reports a change.
//
// The system is J M^-1 J^T, packed lower triangle, in step buffer C (a buffer of the thread outside a
// tick). Equality rows come first; only the one-sided rows' matrix rows are assembled.
//
// Every contact of the island is gathered (into a store of the island solve that grows as needed). An
// island whose rows fit the dense solve (256 one-sided rows, 512 in all) runs on the step's row buffers
// exactly as it always did; a larger one keeps its rows in the store and is solved whole by projected
// Gauss-Seidel (qv_RowIterations), its impulses then limited and applied as the dense solve's are.
//
// Threads: the physics thread, inside a step (the impulse-limit state is process-wide).
#pragma once

#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"

#include <cstdint>

struct qvPhysicsContact;

inline constexpr std::int32_t kQvContactSpin = 96;  // the spin-limit row kind (angular, one body)
inline constexpr int kQvIslandMaxRows = 512;
inline constexpr int kQvAnswerAccept = 10;
// A pass whose contact impulses change no body's speed by more than this (m/s) settles its island.
inline constexpr float kQvIslandSettled = 0.01f;

// One pass over the island of root (first: the world list's first body). 0: no rows (done); m: rows solved
// and nothing changed; -m: the island changed. A negative previous result ignores the previous rows.
int qv_Physics_SolveIsland(qvPhysicsObject* first, qvPhysicsObject* root, qvPhysicsContact* rows,
                           qvPhysicsContact* previous, int previous_result);
// The step's island pass (the previous result and row count are kept per island).
int qv_Physics_SolveIslandPass(qvPhysicsObject* root, qvPhysicsContact* rows, qvPhysicsContact* previous);
// Installs the solve and the spin-limit pre-pass into the step.
void qv_Physics_InstallIslandSolve();

// The spin-limit pre-pass over a list (activeNext order) from first.
void qv_Physics_LimitSpins(qvPhysicsObject* first, qvPhysicsContact* rows);
// Spin-limit rows of the island ring (and descendants) from row 0; targets[i] for row i. previous_count,
// when given, is set to 0 when a body's spin is scaled instead.
int qv_Physics_GatherSpinRows(qvPhysicsObject* root, qvPhysicsContact* rows, float* targets, int* previous_count);
int qv_Physics_GatherBodySpinRows(qvPhysicsObject* body, qvPhysicsContact* rows, int used, float* targets,
                                  int* previous_count);

float qv_Physics_IslandEnergy(qvPhysicsObject* root);
void qv_Physics_ScaleIslandVelocities(qvPhysicsObject* root, float factor);

struct qvLcpMask;
bool qv_Physics_ResolveUnsolvable(qvPhysicsContact* const* rows, int d, int m, qvLcpMask* mask, const float* targets);
bool qv_Physics_CheckOverload(qvPhysicsObject* root, const float* impulses, qvPhysicsContact* const* rows, int m);
void qv_Physics_CheckBreakables(qvPhysicsObject* root, qvPhysicsContact* const* rows, int m, const float* targets);

// Grip rows from the previous pass's rows, behind rows[used]; returns the new count.
int qv_Physics_GatherGripRows(qvPhysicsObject* root, qvPhysicsContact* rows, int used, float* targets,
                              const qvPhysicsContact* previous, int previous_count);
int qv_Physics_AddPairGripRow(const qvPhysicsContact& previous, qvPhysicsContact* rows, int used, float* targets,
                              const qvPhysicsContact* earlier, int earlier_count);
void qv_Physics_ClampGripBudgets(qvPhysicsContact* const* rows, float* impulses, int d, int m);

// Rows in the form hook entry 0 sees (bodies replaced by their lumps, points from the body origins, normalB
// negated) and back.
void qv_Physics_RowsToPublic(qvPhysicsContact* const* rows, int m);
void qv_Physics_RowsFromPublic(qvPhysicsContact* const* rows, int m);

// The impulse limits of the pass in progress (the contact reports set the scale and ask for another solve
// through the step's records, qv_StepRecords.h).
bool qv_Physics_CapRowImpulses(const int* row_indices, int count, float maximum);
float qv_Physics_GetImpulseScale();
// While a solve pass breaks a body (its breakable's Break runs): for that body, the other body of the
// pass's rows that involve it (null for the world); null for any other body and outside a break.
qvPhysicsObject* qv_Physics_GetBreakingPartner(const qvPhysicsObject* body);

// Re-places and advances the island after a pass; non-zero asks for another pass.
int qv_Physics_AdvanceIsland(qvPhysicsObject* root);
