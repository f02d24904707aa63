// engine/physics/solver: the numerical kernels of the island solve and the contact groups.
//
// qv_Lcp: the packed Cholesky factorisation and solves of the equality (joint) rows, and the
// active-set solver that adds the one-sided (contact) rows.
//
// Packed symmetric matrix of size len: row i holds columns 0..i, rows one after another, so entry (i, j)
// with j <= i is at i(i+1)/2 + j. Rows 0..n-1 are equality rows, n..len-1 one-sided rows.
//
// The problem: find x with w = A x - b, w_i = 0 on the equality rows, and on every one-sided row
// x_i >= 0, w_i >= 0, x_i w_i = 0 (w_i >= -0.001 counts as satisfied, an active value below -1e-4 leaves;
// when no active one-sided value is positive, a ratio test over the newest row's change may pick another).
//
// The dense factor rows of the active one-sided rows live in a workspace of 256 rows of 512 floats:
// the step's solver buffer while a tick runs, else a buffer of the calling thread. One solve at a time
// per thread.
#pragma once

#include <cstdint>

// Factors a packed symmetric matrix in place into its packed lower-triangular factor (A = L L^T).
// Leading zeros of a row are skipped; a diagonal gets the square root of what remains (0 when nothing
// positive remains); an off-diagonal entry whose remainder is exactly 0 stays 0.
void qv_Lcp_PackedCholesky(float* packed, int size);
// Forward substitution with L, then back substitution with L^T.
void qv_Lcp_PackedSolve(const float* factor, int size, const float* rhs, float* solution);
void qv_Lcp_PackedSolveIfGiven(const float* rhs, const float* factor, float* solution, int size);
void qv_Lcp_PackedForward(const float* factor, int size, const float* rhs, float* out);

struct qvLcpBlock {
    int size;
    const float* factor;   // packed Cholesky factor of the block's rows
};

// The caller's record of rows that ended with a non-negligible value: 512 bits and one word.
struct qvLcpMask {
    std::uint32_t bits[16];
    std::uint32_t word;
};

inline constexpr int kQvLcpMaxEqualityRows = 511;
inline constexpr int kQvLcpMaxOneSidedRows = 256;
// The solve's pass budget: 50, and three more for every one-sided row (each row that carries an impulse
// needs a pass to enter the active set, and a pass to leave and enter again now and then).
inline constexpr int kQvLcpMaxPasses = 50;
inline constexpr int kQvLcpPassesPerRow = 3;
inline constexpr int kQvLcpNotSettled = -1;
inline constexpr int kQvLcpDegenerate = -2;
inline constexpr int kQvLcpTooLarge = -3;

// The pass budget of a problem with the given number of one-sided rows.
int qv_Lcp_PassLimit(int one_sided_rows);

// Solves the problem (the island solve's complementarity solver, qv_Solver_Complementarity); b may be
// changed (a row that must never enter again gets the lowest float, a dependent pair's row -10000).
// candidates (at least len - n bytes) receives the inactive one-sided rows (relative to n) and
// candidate_count their number. Returns 0; -1 when the pass budget did not settle it;
// after a degenerate fall-back the 1-based equality row that dominates the last factor row (-2 without
// equality rows), with every row of the dependency, equality rows among them, marked in mask; -3 for more
// than 511 equality rows or 256 one-sided rows (nothing touched). mask also gets the rows that end with a
// value above 1e-5.
int qv_Lcp_Solve(const float* packed, float* b, float* x, int len, std::uint8_t* candidates, int* candidate_count, int n,
                 const qvLcpBlock* blocks, int block_count, qvLcpMask* mask);
