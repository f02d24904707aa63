// The packed Cholesky kernels and the active-set complementarity solver.
#include "engine/physics/solver/qv_Lcp.h"

#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Assert.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kStride = 512;
constexpr float kLeaveBelow = -1e-4f;
constexpr float kEnterBelow = -0.001f;
constexpr float kDependency = 1e-5f;
constexpr float kConditioning = 100000.0f;
// The share of a row's diagonal below which its remainder counts as rounding (float keeps about 7 digits,
// and the remainder loses some of them to the sum it is taken from).
constexpr float kDependentRemainder = 1e-5f;
constexpr int kMaskWords = 9;

inline int PackedIndex(int i, int j) { return i * (i + 1) / 2 + j; }

// The sum of a[p] b[p] over p < n in one fixed order: eight running sums side by side (lane k takes p = k
// mod 8), added pairwise, then the tail in turn. The order is the same on every machine and in every build
// (the compiler keeps it, since no two lanes are reassociated), and the lanes run in the vector unit: the
// factorisations' inner products, summed one term after the other, could not.
inline float Dot(const float* a, const float* b, int n) {
    float lane[8] = {};
    int p = 0;
    for (; p + 8 <= n; p += 8) {
        for (int k = 0; k < 8; ++k) lane[k] += a[p + k] * b[p + k];
    }
    float sum = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    for (; p < n; ++p) sum += a[p] * b[p];
    return sum;
}

struct Mask {
    std::uint32_t w[kMaskWords] = {};
    void Set(int i) { w[i >> 5] |= 1u << (i & 31); }
    void Clear(int i) { w[i >> 5] &= ~(1u << (i & 31)); }
    bool Has(int i) const { return (w[i >> 5] >> (i & 31)) & 1u; }
    bool operator==(const Mask& o) const { return std::memcmp(w, o.w, sizeof w) == 0; }
    int Count() const {
        int c = 0;
        for (std::uint32_t word : w) c += std::popcount(word);
        return c;
    }
};

thread_local std::vector<float> t_workspace;
thread_local bool t_solving = false;
thread_local std::vector<Mask> t_history;
thread_local std::vector<int> t_historyCount;

struct Solver {
    const float* a = nullptr;
    float* b = nullptr;
    int len = 0, n = 0, ones = 0;
    const qvLcpBlock* blocks = nullptr;
    int blockCount = 0;
    float* work = nullptr;  // factor rows of the active one-sided rows
    int k = 0;              // active one-sided rows
    std::uint8_t act[kQvLcpMaxOneSidedRows];
    float y[kStride + kQvLcpMaxOneSidedRows];
    float xa[kStride + kQvLcpMaxOneSidedRows];
    std::uint8_t* cand = nullptr;
    int count = 0;
    Mask mask;
    Mask* history = nullptr;       // one mask per pass (t_history)
    int* historyCount = nullptr;   // the rows set in each history mask: only equal counts can match
    int passes = 0;

    float A(int i, int j) const { return i >= j ? a[PackedIndex(i, j)] : a[PackedIndex(j, i)]; }
    float* Row(int r) {
        QV_ASSERT_MSG(r >= 0 && r < kQvLcpMaxOneSidedRows, "a factor row is one of the workspace's rows");
        return work + static_cast<std::size_t>(r) * kStride;
    }
    int Abs(int rel) const { return n + rel; }

    // Forward substitution through the equality blocks, in place on v[0..n).
    void EqForward(float* v) const {
        int start = 0;
        for (int bi = 0; bi < blockCount; ++bi) {
            qv_Lcp_PackedForward(blocks[bi].factor, blocks[bi].size, v + start, v + start);
            start += blocks[bi].size;
        }
    }

    // Back substitution (L^T) through the equality blocks, in place on v[0..n).
    void EqBackward(float* v) const {
        int start = 0;
        for (int bi = 0; bi < blockCount; ++bi) {
            const int s = blocks[bi].size;
            const float* l = blocks[bi].factor;
            float* z = v + start;
            for (int i = s - 1; i >= 0; --i) {
                float sum = z[i];
                for (int p = i + 1; p < s; ++p) sum -= l[PackedIndex(p, i)] * z[p];
                const float d = l[PackedIndex(i, i)];
                z[i] = d != 0.0f ? sum / d : 0.0f;
            }
            start += s;
        }
    }

    // Appends one-sided row rel to the factor at position k; true when it is dependent.
    bool Extend(int rel) {
        const int r = Abs(rel);
        // The row's last column, n + k, stays inside the row (the solve refuses more rows than the stride).
        QV_ASSERT_MSG(n + k < kStride, "a factor row's columns stay within the workspace stride");
        float* row = Row(k);
        for (int j = 0; j < n; ++j) row[j] = A(r, j);
        EqForward(row);
        float rem = A(r, r) - Dot(row, row, n);
        float ry = b[r] - Dot(row, y, n);
        for (int p = 0; p < k; ++p) {
            const float* prow = Row(p);
            const float v = A(r, Abs(act[p])) - Dot(prow, row, n + p);
            const float d = prow[n + p];
            row[n + p] = d != 0.0f ? v / d : 0.0f;
            rem -= row[n + p] * row[n + p];
            ry -= row[n + p] * y[n + p];
        }
        // A remainder within float rounding of the row's own diagonal is what a dependent row leaves (four
        // coplanar contacts of one face, a contact gathered twice): its square root is noise, and dividing
        // by it would turn a resting contact's impulse into an explosion. Such a row counts as dependent.
        const float diag = rem > kDependentRemainder * A(r, r) ? std::sqrt(rem) : 0.0f;
        row[n + k] = diag;
        y[n + k] = diag != 0.0f ? ry / diag : 0.0f;
        act[k++] = static_cast<std::uint8_t>(rel);
        return diag == 0.0f;
    }

    // Removes the active row at position pos; the rows after it are refactored, and one that becomes
    // dependent (except among the last two) goes as well.
    void Remove(int pos) {
        const int rel = act[pos];
        mask.Clear(rel);
        cand[count++] = static_cast<std::uint8_t>(rel);
        std::uint8_t later[kQvLcpMaxOneSidedRows];
        const int later_count = k - pos - 1;
        std::memcpy(later, act + pos + 1, static_cast<std::size_t>(later_count));
        k = pos;
        for (int i = 0; i < later_count; ++i) {
            const bool dependent = Extend(later[i]);
            if (dependent && i < later_count - 2) {
                --k;
                mask.Clear(later[i]);
                cand[count++] = later[i];
            }
        }
    }

    // The active values by back substitution: xa[0..n) equality, xa[n..n+k) one-sided in factor order.
    void SolveActive() {
        for (int i = k - 1; i >= 0; --i) {
            float sum = y[n + i];
            for (int p = i + 1; p < k; ++p) sum -= Row(p)[n + i] * xa[n + p];
            const float d = Row(i)[n + i];
            xa[n + i] = d != 0.0f ? sum / d : 0.0f;
        }
        for (int j = 0; j < n; ++j) {
            float sum = y[j];
            for (int p = 0; p < k; ++p) sum -= Row(p)[j] * xa[n + p];
            xa[j] = sum;
        }
        EqBackward(xa);
    }

    void Assemble(float* x) const {
        for (int i = 0; i < len; ++i) x[i] = 0.0f;
        for (int j = 0; j < n; ++j) x[j] = xa[j];
        for (int p = 0; p < k; ++p) x[Abs(act[p])] = xa[n + p];
    }

    // w of a row: A x - b, summed in column order over the columns where x is not 0 (the others add
    // nothing), given in ascending order in nonzero[0..nonzero_count).
    float Price(int rel, const float* x, const int* nonzero, int nonzero_count) const {
        const int r = Abs(rel);
        float w = -b[r];
        for (int q = 0; q < nonzero_count; ++q) {
            const int j = nonzero[q];
            w += A(r, j) * x[j];
        }
        return w;
    }

    // count: the rows set in m.
    bool InHistory(const Mask& m, int count) const {
        for (int i = 0; i < passes; ++i) {
            if (historyCount[i] == count && history[i] == m) return true;
        }
        return false;
    }

    // The dependency of the last factor row on the earlier active rows, by back substitution.
    void Dependency(float* v) {
        v[k - 1] = 1.0f;
        for (int i = k - 2; i >= 0; --i) {
            float sum = 0.0f;
            for (int p = i + 1; p < k; ++p) sum += Row(p)[n + i] * v[p];
            const float d = Row(i)[n + i];
            v[i] = d != 0.0f ? -sum / d : 0.0f;
        }
    }

    // The equality rows the dependency v[0..k) of the last factor row runs through: the same back
    // substitution carried on through the equality columns of the dense rows and then the equality blocks.
    // Their number; each is marked in record when one is given.
    [[gnu::noinline]] int EqualityDependency(const float* v, qvLcpMask* record) {
        float eq[kQvLcpMaxEqualityRows];
        for (int j = 0; j < n; ++j) {
            float sum = 0.0f;
            for (int p = 0; p < k; ++p) sum += Row(p)[j] * v[p];
            eq[j] = -sum;
        }
        EqBackward(eq);
        int count = 0;
        for (int j = 0; j < n; ++j) {
            if (std::fabs(eq[j]) <= kDependency) continue;
            ++count;
            if (record) record->bits[j >> 5] |= 1u << (j & 31);
        }
        return count;
    }

    // The ratio test, once the most negative active value, at factor position leave, is to go: when no active
    // one-sided row carries a positive value (so that the leaving row lies beyond every positive one), the
    // active rows are weighed by how a change of the last row moves them, and of those whose value and
    // change have opposite signs the one moved most goes instead. While some row carries a positive value the
    // most negative one goes: weighed then, a row that carries the load could be taken out for the newest row,
    // and in a heap of boxes that let two of them sink into each other.
    int RatioTest(int leave) {
        int negative = 0;
        for (int p = 0; p < k; ++p) {
            if (xa[n + p] > 0.0f) return leave;
            if (xa[n + p] < 0.0f) ++negative;
        }
        // Only a negative row can be chosen: with the leaving row alone negative there is nothing to weigh.
        if (negative < 2) return leave;
        // The change of the active values for a unit change of the last row's right-hand side (L L^T c =
        // e_last) is the last row's dependency over the square of its diagonal; the test needs only its signs
        // and the order of its magnitudes, so the dependency serves. It is taken by rows, each row's share
        // added to the rows before it once its own is known: the factor's rows are read along their length,
        // where the column walk of Dependency strides through the workspace a row at a time.
        float change[kQvLcpMaxOneSidedRows];
        float later[kQvLcpMaxOneSidedRows];
        for (int p = 0; p < k; ++p) later[p] = 0.0f;
        for (int p = k - 1; p >= 0; --p) {
            const float* row = Row(p) + n;
            const float d = row[p];
            const float moved = p == k - 1 ? 1.0f : (d != 0.0f ? -later[p] / d : 0.0f);
            change[p] = moved;
            if (moved == 0.0f) continue;
            for (int i = 0; i < p; ++i) later[i] += row[i] * moved;
        }
        // No value is positive here: a value and its change of opposite signs are a negative value rising.
        int chosen = leave;
        float largest = 0.0f;
        for (int p = 0; p < k; ++p) {
            if (xa[n + p] < 0.0f && change[p] > largest) {
                largest = change[p];
                chosen = p;
            }
        }
        return chosen;
    }
};

}  // namespace

// ---- Packed kernels -------------------------------------------------------------------------------------

void qv_Lcp_PackedCholesky(float* l, int size) {
    for (int i = 0; i < size; ++i) {
        int first = 0;
        while (first < i && l[PackedIndex(i, first)] == 0.0f) ++first;  // skyline: leading zeros stay
        float* const row = l + PackedIndex(i, 0);
        for (int j = first; j < i; ++j) {
            const float* const other = l + PackedIndex(j, 0);
            const float v = row[j] - Dot(row + first, other + first, j - first);
            const float d = other[j];
            row[j] = (v == 0.0f || d == 0.0f) ? 0.0f : v / d;
        }
        const float rem = row[i] - Dot(row + first, row + first, i - first);
        l[PackedIndex(i, i)] = rem > 0.0f ? std::sqrt(rem) : 0.0f;
    }
}

void qv_Lcp_PackedForward(const float* l, int size, const float* rhs, float* out) {
    for (int i = 0; i < size; ++i) {
        const float sum = rhs[i] - Dot(l + PackedIndex(i, 0), out, i);
        const float d = l[PackedIndex(i, i)];
        out[i] = d != 0.0f ? sum / d : 0.0f;
    }
}

void qv_Lcp_PackedSolve(const float* l, int size, const float* rhs, float* solution) {
    qv_Lcp_PackedForward(l, size, rhs, solution);
    for (int i = size - 1; i >= 0; --i) {
        float sum = solution[i];
        for (int p = i + 1; p < size; ++p) sum -= l[PackedIndex(p, i)] * solution[p];
        const float d = l[PackedIndex(i, i)];
        solution[i] = d != 0.0f ? sum / d : 0.0f;
    }
}

void qv_Lcp_PackedSolveIfGiven(const float* rhs, const float* factor, float* solution, int size) {
    if (solution) qv_Lcp_PackedSolve(factor, size, rhs, solution);
}

// ---- The complementarity solve ----------------------------------------------------------------------------

int qv_Lcp_PassLimit(int one_sided_rows) { return kQvLcpMaxPasses + kQvLcpPassesPerRow * one_sided_rows; }

int qv_Lcp_Solve(const float* packed, float* b, float* x, int len, std::uint8_t* candidates, int* candidate_count, int n,
                 const qvLcpBlock* blocks, int block_count, qvLcpMask* record) {
    const int ones = len - n;
    // A factor row holds every column of the rows before it and its own: n + ones columns in a row of
    // kStride, so a larger system would run each row into the next and the last past the workspace.
    if (n > kQvLcpMaxEqualityRows || ones > kQvLcpMaxOneSidedRows || len > kStride) return kQvLcpTooLarge;
    if (len == 1) {
        x[0] = packed[0] > 1e-12f ? b[0] / packed[0] : 0.0f;
        *candidate_count = 0;
        return 0;
    }
    // The shared workspace: the step's solver buffer while a tick runs, else this thread's own.
    QV_ASSERT_MSG(!t_solving, "one complementarity solve at a time per thread");
    t_solving = true;
    static_assert(sizeof(float) * kQvLcpMaxOneSidedRows * kStride <= kQvPhysStepBufferB,
                  "the factor rows fit the step's solver buffer");
    float* work = reinterpret_cast<float*>(qv_Physics_State().own.scratch.bufferB);
    if (!work) {
        t_workspace.resize(static_cast<std::size_t>(kQvLcpMaxOneSidedRows) * kStride);
        work = t_workspace.data();
    }

    // The solver's state is about 10 KB: one per thread, set afresh for each solve.
    thread_local Solver t_solver;
    Solver* s = &t_solver;
    *s = Solver{};
    s->a = packed;
    s->b = b;
    s->len = len;
    s->n = n;
    s->ones = ones;
    s->blocks = blocks;
    s->blockCount = block_count;
    s->work = work;
    s->cand = candidates;
    for (int j = 0; j < n; ++j) s->y[j] = b[j];
    s->EqForward(s->y);
    // Every one-sided row that must carry an impulse enters the active set in a pass of its own, so the
    // budget grows with the rows: a fixed budget would leave the contacts of a large island unsolved.
    const int pass_limit = qv_Lcp_PassLimit(ones);
    if (static_cast<int>(t_history.size()) < pass_limit) {
        t_history.resize(static_cast<std::size_t>(pass_limit));
        t_historyCount.resize(static_cast<std::size_t>(pass_limit));
    }
    s->history = t_history.data();
    s->historyCount = t_historyCount.data();

    int result = 0;
    int degenerate_row = -1;  // removed by the degenerate path in the previous pass
    if (ones > 0) {
        const int first = b[n] != 0.0f ? 0 : ones - 1;
        for (int rel = 0; rel < ones; ++rel) {
            if (rel != first) s->cand[s->count++] = static_cast<std::uint8_t>(rel);
        }
        s->Extend(first);
        s->mask.Set(first);
    }

    bool settled = false;
    for (s->passes = 0; s->passes < pass_limit;) {
        s->historyCount[s->passes] = s->mask.Count();
        s->history[s->passes++] = s->mask;
        if (s->k > 0) {
            const float* last = s->Row(s->k - 1);
            const float diag = last[n + s->k - 1];
            bool ill = diag == 0.0f;
            for (int j = 0; j < n + s->k - 1 && !ill; ++j) ill = std::fabs(last[j]) > kConditioning * diag;
            if (ill) {
                // Degenerate path: which earlier active rows the last one depends on.
                float v[kQvLcpMaxOneSidedRows];
                s->Dependency(v);
                int leave = -1;
                float best = kDependency;
                const int active_count = s->mask.Count();
                for (int p = 0; p < s->k; ++p) {
                    if (std::fabs(v[p]) <= best) continue;
                    Mask without = s->mask;
                    without.Clear(s->act[p]);
                    if (s->InHistory(without, active_count - (s->mask.Has(s->act[p]) ? 1 : 0))) continue;
                    best = std::fabs(v[p]);
                    leave = p;
                }
                if (leave < 0) {
                    // The rows the dependency runs through: the one-sided ones by factor position, the
                    // equality ones by row.
                    int involved[kQvLcpMaxOneSidedRows];
                    int m = 0;
                    for (int p = 0; p < s->k; ++p) {
                        if (std::fabs(v[p]) > kDependency) involved[m++] = p;
                    }
                    // The pair rule takes two contact rows alone; with an equality row among them the
                    // caller hears of it below.
                    qvLcpMask equality{};
                    const int m_eq = s->EqualityDependency(v, &equality);
                    if (m == 2 && m_eq == 0 &&
                        s->A(s->Abs(s->act[involved[0]]), s->Abs(s->act[involved[1]])) > 0.0f) {
                        const int r0 = s->Abs(s->act[involved[0]]), r1 = s->Abs(s->act[involved[1]]);
                        leave = b[r0] <= b[r1] ? involved[0] : involved[1];
                        b[s->Abs(s->act[leave])] = -10000.0f;
                    } else {
                        // The caller learns every row of the dependency, so that it can let go of a joint
                        // whose rows fight the contacts.
                        if (record) {
                            for (int w = 0; w < 16; ++w) record->bits[w] |= equality.bits[w];
                            for (int q = 0; q < m; ++q) {
                                const int r = s->Abs(s->act[involved[q]]);
                                if (r < 512) record->bits[r >> 5] |= 1u << (r & 31);
                            }
                        }
                        int dominant = -1;
                        float largest = 0.0f;
                        for (int j = 0; j < n; ++j) {
                            if (std::fabs(last[j]) > largest) {
                                largest = std::fabs(last[j]);
                                dominant = j;
                            }
                        }
                        result = dominant >= 0 ? dominant + 1 : kQvLcpDegenerate;
                        leave = s->k - 1;
                        b[s->Abs(s->act[leave])] = -FLT_MAX;
                    }
                }
                degenerate_row = s->act[leave];
                s->Remove(leave);
                continue;
            }
            s->SolveActive();
            if (degenerate_row >= 0) {
                if (b[s->Abs(degenerate_row)] == 0.0f) b[s->Abs(degenerate_row)] = -10000.0f;
                degenerate_row = -1;
            }
            int leave = -1;
            float most = kLeaveBelow;
            for (int p = 0; p < s->k; ++p) {
                if (s->xa[n + p] < most) {
                    most = s->xa[n + p];
                    leave = p;
                }
            }
            if (leave >= 0) {
                s->Remove(s->RatioTest(leave));
                continue;
            }
        } else {
            s->SolveActive();
        }

        // Acceptance: price the candidates; the most violated enters, preferring a new active set.
        s->Assemble(x);
        int nonzero[kStride + kQvLcpMaxOneSidedRows];
        int nonzero_count = 0;
        for (int j = 0; j < len; ++j) {
            if (x[j] != 0.0f) nonzero[nonzero_count++] = j;
        }
        int enter = -1, repeat = -1;
        float most = kEnterBelow, most_repeat = kEnterBelow;
        const int active_count = s->mask.Count();
        for (int c = 0; c < s->count; ++c) {
            const float w = s->Price(s->cand[c], x, nonzero, nonzero_count);
            Mask with = s->mask;
            with.Set(s->cand[c]);
            if (s->InHistory(with, active_count + (s->mask.Has(s->cand[c]) ? 0 : 1))) {
                if (w < most_repeat) {
                    most_repeat = w;
                    repeat = c;
                }
            } else if (w < most) {
                most = w;
                enter = c;
            }
        }
        if (enter < 0) enter = repeat;
        if (enter < 0) {
            settled = true;
            break;
        }
        const std::uint8_t rel = s->cand[enter];
        for (int c = enter; c + 1 < s->count; ++c) s->cand[c] = s->cand[c + 1];
        s->cand[--s->count] = rel;
        s->mask.Set(rel);
        s->Extend(rel);
    }
    if (!settled) {
        s->SolveActive();
        s->Assemble(x);
        if (result == 0) result = kQvLcpNotSettled;
    }
    if (record) {
        for (int i = 0; i < len && i < 512; ++i) {
            if (std::fabs(x[i]) > kDependency) record->bits[i >> 5] |= 1u << (i & 31);
        }
    }
    *candidate_count = s->count;
    t_solving = false;
    return result;
}
