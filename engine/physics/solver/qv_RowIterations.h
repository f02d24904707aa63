// qv_RowIterations: projected Gauss-Seidel over the rows of an island beyond the dense solve's reach.
//
// The dense complementarity solve (qv_Lcp) factorises J M^-1 J^T of at most 256 one-sided rows, at a
// cost cubic in them. An island beyond that (a pile of hundreds of boxes) is solved whole here instead:
// the rows are swept one after another, each row's impulse set so that its own target is met against the
// velocity changes that all impulses found so far make, joint rows free in sign and the others never
// below 0, until a sweep changes no impulse by much or the sweeps run out. The system is never formed:
// the velocity changes are kept per body, so a sweep costs the rows' count, not its square.
//
// Rows, targets and the one-way rule are those of the dense solve (qv_RowSystem): the impulses mean the
// same and are applied by the same operations afterwards. The rows' scaled arms are written as the
// assembly writes them; a side that the one-way rule leaves out neither moves nor is read.
//
// Sweep order: a row reads and moves only its own bodies' velocity changes, so the sweeps visit the rows in
// waves, each body's rows in their given order and the rows of one wave on different bodies. The impulses
// are those of a sweep in the given order, to the bit; the rows of one wave need not wait on each other,
// and are met four at a time in the vector unit (rows of one side apart from those of two), each lane with
// the operations of its row alone.
//
// Warm start: the impulses each contact took over a step are kept for the next step (per pair of bodies,
// matched by the contact's point and normal), and an island's first solve of a step starts its contacts
// from them: a resting pile is held by nearly what held it the step before, and the sweeps only correct
// that, where from nothing they ran out long before the pile's weight reached its bottom layer.
//
// Threads: the physics thread; the per-body scratch belongs to the calling thread, the kept impulses to
// the physics state record.
#pragma once

#include <cstdint>

struct qvPhysicsContact;
struct qvPhysicsObject;

// Sweeps at most, and the share of the largest impulse below which a sweep's largest change ends them.
inline constexpr int kQvRowIterationSweeps = 40;
inline constexpr float kQvRowIterationSettled = 1e-3f;
// A contact of this step meets one of the last step's of the same pair when their points lie this near (m)
// and their normals this close (cosine).
inline constexpr float kQvWarmStartReach = 0.02f;
inline constexpr float kQvWarmStartTurn = 0.95f;

// Solves rows[0 .. d + m) (the d rows free in sign first) for impulses[0 .. d + m) against the targets
// b (what A x - b must reach: 0 on the free rows, at least 0 on the others); returns the sweeps run. The
// contact rows among rows[d .. d + warm) start from what the same contacts took in the last step; every
// contact row's impulse is added to what its contact took in this step.
int qv_PhysForce_SolveRowsIteratively(qvPhysicsContact* const* rows, const float* b, float* impulses, int d, int m,
                                      int warm = 0);
// At the start of a step: what the contacts took in the last step becomes what the next solves start from.
void qv_PhysForce_WarmStartNextStep();
// A body is going: nothing of its contacts may reach a new body at its address. Only its own pairs go:
// which bodies a machine lets go of (a culled pedestrian, a far piece of debris) differs between the
// machines of a network game, and the other pairs' next solves must start alike on all of them.
void qv_PhysForce_ForgetWarmStart(const qvPhysicsObject* body);
// The body stays, but its pairs' next solves start cold: what its contacts took in this and the last step
// is forgotten. The impulses kept for stored times are left alone, so that a rewind to one of them, which
// meets the same forgetting again as it re-simulates, starts its solves as the first run did.
void qv_PhysForce_ForgetNextStart(const qvPhysicsObject* body);
// Keeps what the next step's solves start from as the state of the stored time (a network store).
void qv_PhysForce_KeepWarmStart(std::int32_t time);
// Puts back what was kept for the time (a network rewind to it); false when nothing was kept for it, and
// then the next solves start cold.
bool qv_PhysForce_RestoreWarmStart(std::int32_t time);
// Forgets every kept time (the stored times were reset).
void qv_PhysForce_ClearKeptWarmStart();
