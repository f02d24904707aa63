// Maths benchmarks: the engine's 3x4 product, batch point transform, 4x4 inverse, 4x4 products over a
// batch of 256 pairs, axis rotation build, ray-box and frustum-box over a million boxes, against glm and
// Eigen doing the same work on the same matrices, points, boxes and planes; every side checks its result
// against the engine's or a double-precision reference (within float rounding where the peers order
// their sums differently, exactly for hit and visibility counts).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/maths/geometry/qv_Frustum.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/vector/qv_Vector.h"

#if defined(QV_HAVE_GLM)
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#endif
#if defined(QV_HAVE_EIGEN)
#include <Eigen/Dense>
#include <Eigen/Geometry>
#endif

namespace {

// Times the engine's matrix, point, ray and frustum routines, and the same work in glm and Eigen
// when those are built in. Operands come from fixed seeds or constants, so each benchmark sees the
// same input whichever others run. Matrices and points are converted to a peer's types before the
// timed loop, and results are checked after it. The boxes and the matrix batch are shared statics
// built on first use; a benchmark must fetch them before its loop, or it would time their
// construction.
constexpr int kBenchPoints = 4096;
constexpr int kBenchBoxes = 1000000;

float BenchUnit(QV::Random* g) { return QV::Random::GetFloat(g, -1.0f, 1.0f); }

// The generator is seeded afresh on each call, so every caller gets the same 4,096 points, with
// coordinates within 10 of zero.
std::vector<qvV3> BenchPoints() {
    QV::Random g(7u);
    std::vector<qvV3> points(kBenchPoints);
    for (qvV3& p : points) p = {BenchUnit(&g) * 10, BenchUnit(&g) * 10, BenchUnit(&g) * 10};
    return points;
}

// Builds the million boxes once and hands out the same list afterwards, which lets the peers
// compare their counts with the engine's box for box.
const std::vector<qvBox>& BenchBoxes() {
    static const std::vector<qvBox> boxes = [] {
        QV::Random g(11u);
        std::vector<qvBox> out(kBenchBoxes);
        for (qvBox& b : out) {
            // Centres lie within 50 of the axis in x and y, and between 0 and 100 in z, ahead of
            // the ray's start and along the frustum's view.
            const qvV3 c = {BenchUnit(&g) * 50, BenchUnit(&g) * 50, BenchUnit(&g) * 50 + 50};
            // Half the edge of a cube, from 0.5 to 2.5, so no box is empty or inverted.
            const float h = 0.5f + QV::Random::GetFloat(&g, 0.0f, 2.0f);
            b = {{c.x - h, c.y - h, c.z - h}, {c.x + h, c.y + h, c.z + h}};
        }
        return out;
    }();
    return boxes;
}

// Builds a rotation and then sets the translation to (1, 2, 3). A and B differ only in their
// angles, and the non-zero translation makes a product with swapped operands or a lost translation
// show up in the checks.
qvM34 BenchMatrix(float x, float y, float z) {
    qvM34 m;
    qv_M34_SetEuler(&m, x, y, z);
    qv_M34_SetTranslation(&m, 1, 2, 3);
    return m;
}
qvM34 BenchMatrixA() { return BenchMatrix(10, 20, 30); }
qvM34 BenchMatrixB() { return BenchMatrix(-25, 40, 5); }

// A full 4x4: the placement followed by a perspective projection.
qvM44 BenchMatrix44() {
    qvM44 placement, projection, m;
    qv_M34_ToM44(&placement, BenchMatrixA());
    // Read as rows, this takes (x, y, z, 1) to (1.2x, 1.6y, 1.01z - 1.01, z). After the divide by
    // w, depth is 0 at z = 1 and 1 at z = 101. The last column is therefore not the constant one
    // of an affine matrix, and the inverse has to be a full 4x4 one.
    qv_M44_Set(&projection, 1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0);
    qv_M44_Mul(&m, placement, projection);
    return m;
}

// Operands of the batch product: 256 pairs of full 4x4 matrices (placements with projections and shears
// mixed in), and their products worked out in double precision as the reference every side checks.
constexpr int kBenchMatrixPairs = 256;

struct BenchMatrixBatch {
    std::vector<qvM44> a, b, product;
};

// Built once, on the first call. The engine, glm and Eigen all multiply these pairs and are
// measured against the stored products, so none of them serves as the reference for the others.
const BenchMatrixBatch& BenchBatch() {
    static const BenchMatrixBatch batch = [] {
        QV::Random g(13u);
        BenchMatrixBatch out;
        out.a.resize(kBenchMatrixPairs);
        out.b.resize(kBenchMatrixPairs);
        out.product.resize(kBenchMatrixPairs);
        for (int k = 0; k < kBenchMatrixPairs; ++k) {
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    // Every element is a random number between -4 and 4, the last column included,
                    // so no side can gain from assuming an affine matrix.
                    out.a[k].m[i][j] = BenchUnit(&g) * 4;
                    out.b[k].m[i][j] = BenchUnit(&g) * 4;
                }
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    double sum = 0;
                    // A product of two floats fits a double exactly, so only the additions round
                    // here, far below float precision, before the single conversion to float.
                    for (int n = 0; n < 4; ++n) sum += double(out.a[k].m[i][n]) * double(out.b[k].m[n][j]);
                    out.product[k].m[i][j] = static_cast<float>(sum);
                }
        }
        return out;
    }();
    return batch;
}

// Products of the batch against the double-precision reference: every element within float rounding of
// four terms, relative to the size of the terms (a sum that cancels keeps only their rounding).
bool BenchBatchNear(const float* got, int stride) {
    // The stride is the number of floats from one matrix to the next, 16 when they are packed. The
    // elements are read in the engine's row order, which also suits glm and Eigen here, because
    // their columns hold the engine's rows.
    const BenchMatrixBatch& batch = BenchBatch();
    for (int k = 0; k < kBenchMatrixPairs; ++k)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                float scale = 0;
                // Adds the sizes of the four terms, not their sum. With elements up to 4 it
                // reaches at most 4 * 16 = 64, which allows an error of about 0.000065 even where
                // the terms cancel to nearly zero.
                for (int n = 0; n < 4; ++n) scale += std::fabs(batch.a[k].m[i][n] * batch.b[k].m[n][j]);
                const float value = got[k * stride + i * 4 + j];
                if (std::fabs(value - batch.product[k].m[i][j]) > 1e-6f * (1.0f + scale)) return false;
            }
    return true;
}

// The tolerance is relative for large values and absolute near zero: 0.0001 around an expected 0,
// about 0.0101 around an expected 100. It is scaled by the second argument, so pass the expected
// value there. A NaN on either side fails the comparison.
bool BenchNear(float a, float b) { return std::fabs(a - b) <= 1e-4f * (1.0f + std::fabs(b)); }

template <class M>
bool BenchMatrixNear(const M& a, const M& b) {
    // The count comes from the type's size, 16 for a 4x4, and the elements are walked as one flat
    // run. M must therefore hold nothing but the floats of its array m, since padding or another
    // field would be compared as well.
    constexpr int n = sizeof(M) / sizeof(float);
    const float* x = &a.m[0][0];
    const float* y = &b.m[0][0];
    for (int i = 0; i < n; ++i)
        if (!BenchNear(x[i], y[i])) return false;
    return true;
}

// Reference for the 3x4 products: row vectors go through A first and then B. Each peer has to
// reproduce this order in its own convention.
qvM34 EngineProduct() {
    qvM34 dst;
    qv_M34_Mul(&dst, BenchMatrixA(), BenchMatrixB());
    return dst;
}

// Reference for the inverse benchmarks, worked out from the same matrix that every side inverts.
qvM44 EngineInverse() {
    qvM44 inverse;
    qv_M44_Invert(&inverse, BenchMatrix44());
    return inverse;
}

// The ray starts in front of the boxes and runs close to the z axis: at t = 60 it is at (0.6, 1.2,
// 50). No component of the direction is zero, so the slab test can divide by each of them.
const qvRay kBenchRay = {{0, 0, -10}, {0.01f, 0.02f, 1}, true};

qvFrustum BenchFrustum() {
    qvM44 projection;
    // Read as rows, this sets w to z and leaves x and y unscaled, so the side planes open at 45
    // degrees and a point is between them when |x| and |y| are at most z. Boxes far out in x or y
    // at small z are the ones that drop out.
    qv_M44_Set(&projection, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0);
    qvFrustum f = {};
    qv_Frustum_FromMatrix(&f, projection);
    return f;
}

// Counts the hits in one pass over the boxes with the engine's test; the slab benchmark must
// arrive at exactly this number.
int EngineRayHits() {
    int hits = 0;
    for (const qvBox& b : BenchBoxes()) hits += qv_Ray_IntersectBox(b, kBenchRay, nullptr, nullptr, nullptr) != 0;
    return hits;
}

// Counts the boxes the engine's frustum test accepts, as the exact number the glm benchmark has to
// match.
int EngineVisible() {
    const qvFrustum f = BenchFrustum();
    int visible = 0;
    for (const qvBox& b : BenchBoxes()) visible += qv_Frustum_TestBox(f, 0.0f, b) != 0;
    return visible;
}

// ---- Engine ----

void BM_M34Mul_Engine(benchmark::State& state) {
    qvM34 a = BenchMatrixA(), b = BenchMatrixB(), dst;
    for (auto _ : state) {
        // The operands are deliberately not const: passing them here makes the compiler assume
        // they may have changed, so it can neither compute the product beforehand nor move it out
        // of the loop.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        qv_M34_Mul(&dst, a, b);
        benchmark::DoNotOptimize(dst);
    }
    QV_BENCH_CHECK(BenchMatrixNear(dst, EngineProduct()), "the product");
}
BENCHMARK(BM_M34Mul_Engine);

void BM_TransformPoints_Engine(benchmark::State& state) {
    const std::vector<qvV3> points = BenchPoints();
    std::vector<qvV3> out(points.size());
    const qvM34 m = BenchMatrixA();
    for (auto _ : state) {
        for (size_t i = 0; i < points.size(); ++i) qv_V3_MulM34To(&out[i], points[i], m);
        benchmark::DoNotOptimize(out.data());
    }
    qvV3 last;
    qv_V3_MulM34To(&last, points.back(), m);
    // Compared exactly, since the expected point comes from the same routine and matrix. The peers
    // order their sums differently and get a tolerance instead.
    QV_BENCH_CHECK(out.back().x == last.x && out.back().y == last.y && out.back().z == last.z, "the last point");
    state.SetItemsProcessed(state.iterations() * kBenchPoints);
}
BENCHMARK(BM_TransformPoints_Engine);

void BM_M44Invert_Engine(benchmark::State& state) {
    qvM44 m = BenchMatrix44(), inverse;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        qv_M44_Invert(&inverse, m);
        benchmark::DoNotOptimize(inverse);
    }
    QV_BENCH_CHECK(BenchMatrixNear(inverse, EngineInverse()), "the inverse");
}
BENCHMARK(BM_M44Invert_Engine);

void BM_M44MulBatch_Engine(benchmark::State& state) {
    const BenchMatrixBatch& batch = BenchBatch();
    std::vector<qvM44> out(kBenchMatrixPairs);
    for (auto _ : state) {
        for (int k = 0; k < kBenchMatrixPairs; ++k) qv_M44_Mul(&out[k], batch.a[k], batch.b[k]);
        benchmark::DoNotOptimize(out.data());
        // The pointer has been handed out just above, so this makes the compiler treat the output
        // as read and complete its writes in every iteration.
        benchmark::ClobberMemory();
    }
    QV_BENCH_CHECK(BenchBatchNear(&out[0].m[0][0], 16), "the products");
    state.SetItemsProcessed(state.iterations() * kBenchMatrixPairs);
}
BENCHMARK(BM_M44MulBatch_Engine);

// The axis rotations' angles (degrees): half a degree on per iteration, once round and again, so that any
// number of iterations builds rotations of angles a float holds exactly; each side checks the last one.
constexpr float kAxisAngleStart = 1.0f;
// Starting at 1.0, the angle climbs by 0.5 to 360.5; the next step would reach 361, so 359.5 is
// taken off and it is back at 1.0. That gives 720 angles, all multiples of a half and so free of
// accumulated rounding.
float NextAxisAngle(float angle) { return angle + 0.5f >= 361.0f ? angle - 359.5f : angle + 0.5f; }

void BM_AxisRotation_Engine(benchmark::State& state) {
    qvM34 m;
    const qvV3 axis = {1, 2, 3};
    float angle = kAxisAngleStart, last = angle;
    for (auto _ : state) {
        qv_M34_SetRotateAxis(&m, axis, angle);
        // Kept before the angle advances, because the check has to rebuild the rotation that m
        // actually holds.
        last = angle;
        angle = NextAxisAngle(angle);
        benchmark::DoNotOptimize(m);
    }
    qvM34 expected;
    qv_M34_SetRotateAxis(&expected, axis, last);
    QV_BENCH_CHECK(BenchMatrixNear(m, expected), "the rotation");
}
BENCHMARK(BM_AxisRotation_Engine);

void BM_RayBox_Engine(benchmark::State& state) {
    const std::vector<qvBox>& boxes = BenchBoxes();
    int hits = 0;
    for (auto _ : state) {
        // Reset in every pass, so the count checked after the loop is that of one pass and does
        // not grow with the number of iterations.
        hits = 0;
        for (const qvBox& b : boxes) hits += qv_Ray_IntersectBox(b, kBenchRay, nullptr, nullptr, nullptr) != 0;
        benchmark::DoNotOptimize(hits);
    }
    QV_BENCH_CHECK(hits > 0 && hits < kBenchBoxes, "some boxes hit, some missed");
    state.SetItemsProcessed(state.iterations() * kBenchBoxes);
}
BENCHMARK(BM_RayBox_Engine)->Unit(benchmark::kMillisecond);

void BM_FrustumBox_Engine(benchmark::State& state) {
    const std::vector<qvBox>& boxes = BenchBoxes();
    const qvFrustum f = BenchFrustum();
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const qvBox& b : boxes) visible += qv_Frustum_TestBox(f, 0.0f, b) != 0;
        benchmark::DoNotOptimize(visible);
    }
    // Guards against a test that accepts or rejects everything; the exact count is compared in the
    // glm version.
    QV_BENCH_CHECK(visible > 0 && visible < kBenchBoxes, "some boxes visible, some not");
    state.SetItemsProcessed(state.iterations() * kBenchBoxes);
}
BENCHMARK(BM_FrustumBox_Engine)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_GLM)
// The engine's row-vector matrices (rows X, Y, Z, T) are the transposes of glm's column-vector ones, and
// glm keeps columns, so the storage is the same: column i of the glm matrix is row i of the engine's.
glm::mat4 ToGlm(const qvM34& m) {
    glm::mat4 g(1.0f);
    // The engine's fourth column is not stored, so it is filled in: 1 for the translation row and
    // 0 for the others. The translation (1, 2, 3) becomes glm column 3 as (1, 2, 3, 1).
    for (int i = 0; i < 4; ++i) g[i] = glm::vec4(m.m[i][0], m.m[i][1], m.m[i][2], i == 3 ? 1.0f : 0.0f);
    return g;
}
glm::mat4 ToGlm(const qvM44& m) {
    glm::mat4 g;
    for (int i = 0; i < 4; ++i) g[i] = glm::vec4(m.m[i][0], m.m[i][1], m.m[i][2], m.m[i][3]);
    return g;
}
// Indexes both sides alike, as glm's first index is the column and that column holds the engine's
// row. Transposing either side here would break the match.
bool GlmNear(const glm::mat4& g, const qvM44& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!BenchNear(g[i][j], m.m[i][j])) return false;
    return true;
}
bool GlmNear(const glm::mat4& g, const qvM34& m) {
    // Widening first means the implied last column is compared too, so a peer result with a wrong
    // fourth component also fails.
    qvM44 wide;
    qv_M34_ToM44(&wide, m);
    return GlmNear(g, wide);
}

// A 3x4 (affine) transform as glm holds one: a 3x3 linear part and a translation. The product of two is
// what the engine's 3x4 product computes (nine dot products of three and a rotated translation), not the
// full 4x4 product with its constant last row.
struct GlmAffine {
    glm::mat3 linear;
    glm::vec3 translation;
};
GlmAffine ToGlmAffine(const qvM34& m) {
    const glm::mat4 full = ToGlm(m);
    // The mat3 conversion keeps the upper-left 3x3 part, and column 3 supplies the translation.
    return {glm::mat3(full), glm::vec3(full[3])};
}

void BM_M34Mul_Glm(benchmark::State& state) {
    // Row vectors: a then b is a·b; column vectors: b·a.
    GlmAffine a = ToGlmAffine(BenchMatrixA()), b = ToGlmAffine(BenchMatrixB()), dst;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        dst.linear = b.linear * a.linear;
        // Putting a's result through b gives b.linear * (a.linear * p + a.translation) +
        // b.translation. Multiplied out, a's translation is rotated by b and b's own is added
        // unrotated.
        dst.translation = b.linear * a.translation + b.translation;
        benchmark::DoNotOptimize(dst);
    }
    // Widening to a mat4 leaves the identity's last column, so the translation has to be written
    // in before the comparison.
    glm::mat4 full(dst.linear);
    full[3] = glm::vec4(dst.translation, 1.0f);
    QV_BENCH_CHECK(GlmNear(full, EngineProduct()), "the product");
}
BENCHMARK(BM_M34Mul_Glm);

void BM_TransformPoints_Glm(benchmark::State& state) {
    const std::vector<qvV3> points = BenchPoints();
    std::vector<glm::vec3> in(points.size()), out(points.size());
    for (size_t i = 0; i < points.size(); ++i) in[i] = {points[i].x, points[i].y, points[i].z};
    const glm::mat4 m = ToGlm(BenchMatrixA());
    for (auto _ : state) {
        // The fourth component must be 1, or the translation column would contribute nothing.
        for (size_t i = 0; i < in.size(); ++i) out[i] = glm::vec3(m * glm::vec4(in[i], 1.0f));
        benchmark::DoNotOptimize(out.data());
    }
    qvV3 last;
    qv_V3_MulM34To(&last, points.back(), BenchMatrixA());
    QV_BENCH_CHECK(BenchNear(out.back().x, last.x) && BenchNear(out.back().y, last.y) && BenchNear(out.back().z, last.z),
                   "the last point");
    state.SetItemsProcessed(state.iterations() * kBenchPoints);
}
BENCHMARK(BM_TransformPoints_Glm);

void BM_M44Invert_Glm(benchmark::State& state) {
    // glm holds the transpose of the engine's matrix. The inverse of a transpose is the transpose
    // of the inverse, so the result compares directly with the engine's inverse.
    glm::mat4 m = ToGlm(BenchMatrix44()), inverse;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        inverse = glm::inverse(m);
        benchmark::DoNotOptimize(inverse);
    }
    QV_BENCH_CHECK(GlmNear(inverse, EngineInverse()), "the inverse");
}
BENCHMARK(BM_M44Invert_Glm);

void BM_M44MulBatch_Glm(benchmark::State& state) {
    // glm's columns hold the engine's rows, so the engine's a·b is glm's b·a.
    const BenchMatrixBatch& batch = BenchBatch();
    std::vector<glm::mat4> a(kBenchMatrixPairs), b(kBenchMatrixPairs), out(kBenchMatrixPairs);
    for (int k = 0; k < kBenchMatrixPairs; ++k) {
        a[k] = ToGlm(batch.a[k]);
        b[k] = ToGlm(batch.b[k]);
    }
    for (auto _ : state) {
        for (int k = 0; k < kBenchMatrixPairs; ++k) out[k] = b[k] * a[k];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    QV_BENCH_CHECK(BenchBatchNear(&out[0][0][0], 16), "the products");
    state.SetItemsProcessed(state.iterations() * kBenchMatrixPairs);
}
BENCHMARK(BM_M44MulBatch_Glm);

void BM_AxisRotation_Glm(benchmark::State& state) {
    // Brought to unit length once, outside the timed loop, whereas the engine's routine is handed
    // (1, 2, 3) as it is.
    const glm::vec3 axis = glm::normalize(glm::vec3(1, 2, 3));
    float angle = kAxisAngleStart, last = angle;
    glm::mat4 m;
    for (auto _ : state) {
        m = glm::rotate(glm::mat4(1.0f), glm::radians(angle), axis);
        last = angle;
        angle = NextAxisAngle(angle);
        benchmark::DoNotOptimize(m);
    }
    qvM34 expected;
    qv_M34_SetRotateAxis(&expected, {1, 2, 3}, last);
    QV_BENCH_CHECK(GlmNear(m, expected), "the rotation");
}
BENCHMARK(BM_AxisRotation_Glm);

// The standard slab test, the usual peer of a ray-box hit test.
void BM_RayBox_Slab(benchmark::State& state) {
    const std::vector<qvBox>& boxes = BenchBoxes();
    const glm::vec3 origin(kBenchRay.start.x, kBenchRay.start.y, kBenchRay.start.z);
    // Worked out once for all boxes, about (100, 50, 1) for this ray, so each box costs
    // multiplications and no divisions.
    const glm::vec3 inv_dir = 1.0f / glm::vec3(kBenchRay.delta.x, kBenchRay.delta.y, kBenchRay.delta.z);
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const qvBox& b : boxes) {
            const glm::vec3 t0 = (glm::vec3(b.min.x, b.min.y, b.min.z) - origin) * inv_dir;
            const glm::vec3 t1 = (glm::vec3(b.max.x, b.max.y, b.max.z) - origin) * inv_dir;
            // Sorting the two distances on each axis makes the test independent of the direction's
            // signs.
            const glm::vec3 lo = glm::min(t0, t1), hi = glm::max(t0, t1);
            // The ray is inside the box from the last entry to the first exit over the three axes.
            // Raising the entry to at least 0 rejects boxes behind the start; there is no upper
            // limit on the distance.
            const float enter = glm::max(glm::max(lo.x, lo.y), glm::max(lo.z, 0.0f));
            const float leave = glm::min(glm::min(hi.x, hi.y), hi.z);
            // A box from (-1, -1, 20) to (1, 1, 22) gives about -100 to 100 in x, -50 to 50 in y
            // and 30 to 32 in z, so it is entered at 30, left at 32 and hit. Shifted by 5 in x, it
            // is entered at 400, after leaving at 32, and missed.
            hits += enter <= leave;
        }
        benchmark::DoNotOptimize(hits);
    }
    QV_BENCH_CHECK_EQ(hits, EngineRayHits(), "boxes hit");
    state.SetItemsProcessed(state.iterations() * kBenchBoxes);
}
BENCHMARK(BM_RayBox_Slab)->Unit(benchmark::kMillisecond);

// The usual centre-and-extent test, on the engine frustum's own planes (n·p − d ≥ 0 inside).
void BM_FrustumBox_Glm(benchmark::State& state) {
    const std::vector<qvBox>& boxes = BenchBoxes();
    const qvFrustum f = BenchFrustum();
    glm::vec4 planes[6];
    // Stores -d as the fourth component, so that adding p.w subtracts the plane's distance.
    for (int i = 0; i < 6; ++i) planes[i] = {f.planes[i].n.x, f.planes[i].n.y, f.planes[i].n.z, -f.planes[i].d};
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const qvBox& b : boxes) {
            const glm::vec3 c = (glm::vec3(b.min.x, b.min.y, b.min.z) + glm::vec3(b.max.x, b.max.y, b.max.z)) * 0.5f;
            const glm::vec3 e = (glm::vec3(b.max.x, b.max.y, b.max.z) - glm::vec3(b.min.x, b.min.y, b.min.z)) * 0.5f;
            bool inside = true;
            for (const glm::vec4& p : planes) {
                const glm::vec3 n(p);
                // The last term is the box's reach along the normal, so the sum is the signed
                // distance of its furthest corner. For normal (0, 0, 1) and d = 1, a box from z =
                // -2 to 0 gives -1 - 1 + 1 = -1 and is rejected, while one from -1 to 2 gives 0.5
                // - 1 + 1.5 = 1 and stays.
                if (glm::dot(n, c) + p.w + glm::dot(e, glm::abs(n)) < 0.0f) {
                    inside = false;
                    break;
                }
            }
            // A box counts unless it lies wholly outside a single plane, so one beyond a corner of
            // the frustum may still count. The engine's total has to agree exactly, which makes
            // this rule part of the check.
            visible += inside;
        }
        benchmark::DoNotOptimize(visible);
    }
    QV_BENCH_CHECK_EQ(visible, EngineVisible(), "boxes visible");
    state.SetItemsProcessed(state.iterations() * kBenchBoxes);
}
BENCHMARK(BM_FrustumBox_Glm)->Unit(benchmark::kMillisecond);
#endif

#if defined(QV_HAVE_EIGEN)
// Eigen's affine transforms are column-vector matrices: entry (r, c) is the engine's m[c][r].
Eigen::Affine3f ToEigen(const qvM34& m) {
    Eigen::Affine3f e = Eigen::Affine3f::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) e.matrix()(r, c) = m.m[c][r];
    return e;
}
// Swaps the indices because Eigen is addressed by row and column, and its matrix is the transpose
// of the engine's.
bool EigenNear(const Eigen::Matrix4f& e, const qvM44& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!BenchNear(e(r, c), m.m[c][r])) return false;
    return true;
}

void BM_M34Mul_Eigen(benchmark::State& state) {
    Eigen::Affine3f a = ToEigen(BenchMatrixA()), b = ToEigen(BenchMatrixB()), dst;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        // With column vectors the right-hand factor acts first, so this is the engine's A followed
        // by B.
        dst = b * a;
        benchmark::DoNotOptimize(dst);
    }
    qvM44 expected;
    qv_M34_ToM44(&expected, EngineProduct());
    QV_BENCH_CHECK(EigenNear(dst.matrix(), expected), "the product");
}
BENCHMARK(BM_M34Mul_Eigen);

void BM_TransformPoints_Eigen(benchmark::State& state) {
    const std::vector<qvV3> points = BenchPoints();
    // One point per column, which lets Eigen transform the whole set in a single expression
    // instead of a loop over points.
    Eigen::Matrix3Xf in(3, kBenchPoints), out(3, kBenchPoints);
    for (int i = 0; i < kBenchPoints; ++i) in.col(i) = Eigen::Vector3f(points[i].x, points[i].y, points[i].z);
    const Eigen::Affine3f m = ToEigen(BenchMatrixA());
    for (auto _ : state) {
        // noalias tells Eigen that the output shares no storage with the operands. That holds
        // because in and out are separate matrices, and must stay so if this is changed to work in
        // place.
        out.noalias() = m * in;
        benchmark::DoNotOptimize(out.data());
    }
    qvV3 last;
    qv_V3_MulM34To(&last, points.back(), BenchMatrixA());
    const Eigen::Vector3f got = out.col(kBenchPoints - 1);
    QV_BENCH_CHECK(BenchNear(got.x(), last.x) && BenchNear(got.y(), last.y) && BenchNear(got.z(), last.z), "the last point");
    state.SetItemsProcessed(state.iterations() * kBenchPoints);
}
BENCHMARK(BM_TransformPoints_Eigen);

void BM_M44Invert_Eigen(benchmark::State& state) {
    const qvM44 source = BenchMatrix44();
    Eigen::Matrix4f m, inverse;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m(r, c) = source.m[c][r];
    for (auto _ : state) {
        benchmark::DoNotOptimize(m);
        inverse = m.inverse();
        benchmark::DoNotOptimize(inverse);
    }
    QV_BENCH_CHECK(EigenNear(inverse, EngineInverse()), "the inverse");
}
BENCHMARK(BM_M44Invert_Eigen);

void BM_M44MulBatch_Eigen(benchmark::State& state) {
    // A column-major Eigen matrix over the engine's storage is the engine matrix transposed, so the
    // engine's a·b is Eigen's b·a on the same floats.
    const BenchMatrixBatch& batch = BenchBatch();
    std::vector<Eigen::Matrix4f> a(kBenchMatrixPairs), b(kBenchMatrixPairs), out(kBenchMatrixPairs);
    for (int k = 0; k < kBenchMatrixPairs; ++k) {
        // The map views the engine's 16 floats without reordering them, and the assignment copies
        // them into Eigen's own matrix before timing starts.
        a[k] = Eigen::Map<const Eigen::Matrix4f>(&batch.a[k].m[0][0]);
        b[k] = Eigen::Map<const Eigen::Matrix4f>(&batch.b[k].m[0][0]);
    }
    for (auto _ : state) {
        for (int k = 0; k < kBenchMatrixPairs; ++k) out[k].noalias() = b[k] * a[k];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    QV_BENCH_CHECK(BenchBatchNear(out[0].data(), 16), "the products");
    state.SetItemsProcessed(state.iterations() * kBenchMatrixPairs);
}
BENCHMARK(BM_M44MulBatch_Eigen);

void BM_AxisRotation_Eigen(benchmark::State& state) {
    const Eigen::Vector3f axis = Eigen::Vector3f(1, 2, 3).normalized();
    float angle = kAxisAngleStart, last = angle;
    Eigen::Matrix3f m;
    for (auto _ : state) {
        // AngleAxisf takes radians and an axis of unit length, hence the factor on the angle and
        // the normalised axis above. The conversion is timed, as it is in the glm version.
        m = Eigen::AngleAxisf(angle * 0.017453292f, axis).toRotationMatrix();
        last = angle;
        angle = NextAxisAngle(angle);
        benchmark::DoNotOptimize(m);
    }
    qvM34 expected34;
    qv_M34_SetRotateAxis(&expected34, {1, 2, 3}, last);
    qvM44 expected;
    qv_M34_ToM44(&expected, expected34);
    // The 3x3 rotation is set into an identity so that it can be compared as a 4x4; the check then
    // also requires the engine's rotation to have no translation.
    Eigen::Matrix4f wide = Eigen::Matrix4f::Identity();
    wide.topLeftCorner<3, 3>() = m;
    QV_BENCH_CHECK(EigenNear(wide, expected), "the rotation");
}
BENCHMARK(BM_AxisRotation_Eigen);
#endif

}  // namespace

BENCHMARK_MAIN();
