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
// Threads: the physics thread; the per-body scratch belongs to the calling thread.
#pragma once

struct qvPhysicsContact;

// Sweeps at most, and the share of the largest impulse below which a sweep's largest change ends them.
inline constexpr int kQvRowIterationSweeps = 40;
inline constexpr float kQvRowIterationSettled = 1e-3f;

// Solves rows[0 .. d + m) (the d rows free in sign first) for impulses[0 .. d + m) against the targets
// b (what A x - b must reach: 0 on the free rows, at least 0 on the others); returns the sweeps run.
int qv_PhysForce_SolveRowsIteratively(qvPhysicsContact* const* rows, const float* b, float* impulses, int d, int m);
