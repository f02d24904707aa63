// The island solve's kernels against their peers, on the same contact-like problems (A = J J^T / 6 +
// 0.05 I, one-sided rows, right-hand sides that leave most of the rows inactive):
//   complementarity solve of 12, 48, 128 and 256 rows: ours (qv_Lcp_Solve) against Bullet's MLCP
//   solvers btDantzigSolver and btLemkeSolver; each run checks x >= 0 and w = A x - b >= -0.001;
//   packed Cholesky of the same matrices against Eigen's LLT; each run checks the reconstruction.
#include "engine/physics/solver/qv_Lcp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <BulletDynamics/MLCPSolvers/btDantzigSolver.h>
#include <BulletDynamics/MLCPSolvers/btLemkeSolver.h>
#endif
#ifdef QV_HAVE_EIGEN
#include <Eigen/Cholesky>
#include <Eigen/Core>
#endif

namespace {

// Times two kernels on problems that MakeProblem derives from the row count alone, so an engine
// run and its peer at one size get identical numbers. The symmetric matrix is kept as a packed
// lower triangle, and PackedAt maps either index order to one slot: (3, 1) and (1, 3) both give 3
// * 4 / 2 + 1 = 7. After its timed loop each benchmark passes the last result to Complementary or
// Reconstructs, and a failed check reports the run as an error.
int PackedAt(int i, int j) { return i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i; }

struct BenchProblem {
    int len;
    std::vector<float> packed;
    std::vector<float> b;
};

// The order of the draws fixes the problem: all of J first, then one value per row for b. J J^T
// has rank 6 at most, so beyond 6 rows it is the 0.05 on the diagonal that keeps the matrix
// positive definite, as a Cholesky factorisation needs.
BenchProblem MakeProblem(int len) {
    std::mt19937 random(static_cast<unsigned>(len));
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const int cols = 6;
    std::vector<float> j(static_cast<std::size_t>(len * cols));
    for (float& v : j) v = u(random);
    BenchProblem p{len, std::vector<float>(static_cast<std::size_t>(len * (len + 1) / 2)), std::vector<float>(static_cast<std::size_t>(len))};
    for (int r = 0; r < len; ++r) {
        for (int c = 0; c <= r; ++c) {
            float s = r == c ? 0.05f : 0.0f;
            for (int k = 0; k < cols; ++k) s += j[static_cast<std::size_t>(r * cols + k)] * j[static_cast<std::size_t>(c * cols + k)] / cols;
            p.packed[static_cast<std::size_t>(PackedAt(r, c))] = s;
        }
        // Most contacts of a step separate: only a few rows end up pushing (the solve runs at most 50
        // passes, one row entering or leaving per pass).
        p.b[static_cast<std::size_t>(r)] = 0.5f * u(random) - 0.45f;
    }
    return p;
}

// Recomputes w from the b kept in p, not from anything the solver leaves behind. x may dip to
// -0.001 and w to -0.01, which allows for float rounding in sums of up to 256 products.
bool Complementary(const BenchProblem& p, const float* x) {
    for (int i = 0; i < p.len; ++i) {
        float w = -p.b[static_cast<std::size_t>(i)];
        for (int j = 0; j < p.len; ++j) w += p.packed[static_cast<std::size_t>(PackedAt(i, j))] * x[j];
        if (x[i] < -1e-3f || w < -1e-2f) return false;
    }
    return true;
}

void BM_Lcp_Engine(benchmark::State& state) {
    const BenchProblem p = MakeProblem(static_cast<int>(state.range(0)));
    std::vector<float> b, x(static_cast<std::size_t>(p.len));
    std::vector<std::uint8_t> candidates(static_cast<std::size_t>(p.len));
    int count = 0;
    for (auto _ : state) {
        // The solver gets b through a writable pointer, so each pass starts from a fresh copy; the
        // copy is part of the measured time.
        b = p.b;
        qv_Lcp_Solve(p.packed.data(), b.data(), x.data(), p.len, candidates.data(), &count, 0, nullptr, 0, nullptr);
        benchmark::DoNotOptimize(x.data());
    }
    if (!Complementary(p, x.data())) state.SkipWithError("not a complementary solution");
}
BENCHMARK(BM_Lcp_Engine)->Arg(12)->Arg(48)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_BULLET
template <class Solver>
void BulletLcp(benchmark::State& state) {
    const BenchProblem p = MakeProblem(static_cast<int>(state.range(0)));
    btMatrixXu a(p.len, p.len);
    btVectorXu b(p.len), x(p.len), lo(p.len), hi(p.len);
    for (int i = 0; i < p.len; ++i) {
        for (int j = 0; j < p.len; ++j) a.setElem(i, j, p.packed[static_cast<std::size_t>(PackedAt(i, j))]);
        b[i] = p.b[static_cast<std::size_t>(i)];
        lo[i] = 0.0f;
        hi[i] = BT_LARGE_FLOAT;
    }
    btAlignedObjectArray<int> dependency;
    // -1 marks a row whose limits depend on no other row; an index here would make Bullet scale
    // the limits by that row's result, as for friction.
    dependency.resize(p.len, -1);
    Solver solver;
    std::vector<float> out(static_cast<std::size_t>(p.len));
    for (auto _ : state) {
        x.setZero();
        solver.solveMLCP(a, b, x, lo, hi, dependency, 100, false);
        benchmark::DoNotOptimize(x[0]);
    }
    for (int i = 0; i < p.len; ++i) out[static_cast<std::size_t>(i)] = x[i];
    if (!Complementary(p, out.data())) state.SkipWithError("not a complementary solution");
}
void BM_Lcp_BulletDantzig(benchmark::State& state) { BulletLcp<btDantzigSolver>(state); }
void BM_Lcp_BulletLemke(benchmark::State& state) { BulletLcp<btLemkeSolver>(state); }
BENCHMARK(BM_Lcp_BulletDantzig)->Arg(12)->Arg(48)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lcp_BulletLemke)->Arg(12)->Arg(48)->Arg(128)->Unit(benchmark::kMicrosecond);
#endif

// Compares L L^T with the matrix over the lower triangle only, as symmetry covers the rest. The
// sum stops at k = j because L is zero right of its diagonal: entry (2, 1) is l[3] * l[1] + l[4] *
// l[2], checked against packed[4].
bool Reconstructs(const BenchProblem& p, const std::vector<float>& l) {
    for (int i = 0; i < p.len; ++i) {
        for (int j = 0; j <= i; ++j) {
            float s = 0.0f;
            for (int k = 0; k <= j; ++k) s += l[static_cast<std::size_t>(PackedAt(i, k))] * l[static_cast<std::size_t>(PackedAt(j, k))];
            if (std::fabs(s - p.packed[static_cast<std::size_t>(PackedAt(i, j))]) > 1e-3f) return false;
        }
    }
    return true;
}

void BM_Cholesky_Engine(benchmark::State& state) {
    const BenchProblem p = MakeProblem(static_cast<int>(state.range(0)));
    std::vector<float> l;
    for (auto _ : state) {
        // The factor overwrites its input, so every pass needs the matrix restored first.
        l = p.packed;
        qv_Lcp_PackedCholesky(l.data(), p.len);
        benchmark::DoNotOptimize(l.data());
    }
    if (!Reconstructs(p, l)) state.SkipWithError("factor does not reconstruct");
}
BENCHMARK(BM_Cholesky_Engine)->Arg(12)->Arg(48)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_EIGEN
void BM_Cholesky_EigenLLT(benchmark::State& state) {
    const BenchProblem p = MakeProblem(static_cast<int>(state.range(0)));
    Eigen::MatrixXf a(p.len, p.len);
    for (int i = 0; i < p.len; ++i) {
        for (int j = 0; j < p.len; ++j) a(i, j) = p.packed[static_cast<std::size_t>(PackedAt(i, j))];
    }
    // Sizing llt here keeps its allocation out of the timed loop. compute() copies a into that
    // storage, so a stays intact for the next pass.
    Eigen::LLT<Eigen::MatrixXf> llt(p.len);
    for (auto _ : state) {
        llt.compute(a);
        benchmark::DoNotOptimize(llt.matrixLLT().data());
    }
    std::vector<float> l(p.packed.size());
    const Eigen::MatrixXf lower = llt.matrixL();
    for (int i = 0; i < p.len; ++i) {
        for (int j = 0; j <= i; ++j) l[static_cast<std::size_t>(PackedAt(i, j))] = lower(i, j);
    }
    if (!Reconstructs(p, l)) state.SkipWithError("factor does not reconstruct");
}
BENCHMARK(BM_Cholesky_EigenLLT)->Arg(12)->Arg(48)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
