// The solver: contact groups, the LCP and row iterations.
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/solver/qv_ContactGroups.h"
#include "engine/physics/solver/qv_Lcp.h"
#include "engine/physics/solver/qv_RowIterations.h"
#include "engine/physics/solver/qv_RowSystem.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

// Contact groups: joining, absorbing, opening groups and the running mean normal.
namespace {

int Groups(const qvContactGroupList& list) {
    int n = 0;
    for (const qvContactGroup* g = list.first; g; g = g->next) ++n;
    return n;
}

qvGroupContact At(float degrees, float x, const void* partner, std::uint32_t feature = 1) {
    const float r = degrees * 0.017453292f;
    return {{x, 0, 0}, {std::sin(r), std::cos(r), 0}, nullptr, 1.0f, partner, feature, feature, 0};
}

TEST(ContactGroups, JoinOpenAndAbsorb) {
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    static const char kPartner[] = "crate";
    static const char kOther[] = "wall";
    struct Case {
        float second_degrees;
        float second_x;
        const void* partner;
        std::uint32_t feature;
        int groups;
        int points_in_first;
        float first_point_impulse;
    };
    const Case cases[] = {
        {40.0f, 1.0f, kPartner, 2, 1, 2, 1.0f},  // 40 degrees apart: one group, a second point
        {50.0f, 1.0f, kPartner, 2, 2, 1, 1.0f},  // 50 degrees apart: two groups
        {0.0f, 0.04f, kPartner, 1, 1, 1, 2.0f},  // same features 0.04 away: absorbed
        {0.0f, 0.06f, kPartner, 1, 1, 2, 1.0f},  // 0.06 away: a new point
        {0.0f, 0.0f, kOther, 1, 2, 1, 1.0f},     // another partner never shares a group
    };
    for (const Case& c : cases) {
        qvContactGroupList list{};
        ASSERT_TRUE(qv_ContactGroups_Add(&list, At(0.0f, 0.0f, kPartner)));
        ASSERT_TRUE(qv_ContactGroups_Add(&list, At(c.second_degrees, c.second_x, c.partner, c.feature)));
        EXPECT_EQ(Groups(list), c.groups) << c.second_degrees;
        const qvContactGroup* oldest = list.last;
        EXPECT_EQ(oldest->count, c.points_in_first) << c.second_x;
        EXPECT_EQ(oldest->first->impulse, c.first_point_impulse);
        qv_ContactGroups_Clear(&list);
    }
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
}

TEST(ContactGroups, MeanNormalIsARunningMean) {
    qvContactGroup group{};
    qvContactPoint a{}, b{}, c{};
    a.normal = {1, 0, 0};
    b.normal = {0, 1, 0};
    c.normal = {0, 0, 1};
    a.impulse = 1.0f;
    b.impulse = 2.0f;
    c.impulse = 3.0f;
    qv_ContactGroup_Append(&group, &a);
    qv_ContactGroup_Append(&group, &b);
    qv_ContactGroup_Prepend(&group, &c);
    EXPECT_NEAR(group.meanNormal.x, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(group.meanNormal.z, 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(group.count, 3);
    EXPECT_EQ(group.totalImpulse, 6.0f);
    EXPECT_EQ(group.first, &c);
    EXPECT_EQ(group.last, &b);
}

}  // namespace

// The packed Cholesky kernels and the complementarity solver, against a projected Gauss-Seidel
// reference on random symmetric positive-definite problems.
namespace {

int Packed(int i, int j) { return i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i; }

struct Problem {
    int len, n;
    std::vector<float> a;  // packed
    std::vector<float> b;
};

// A = M M^T + 0.5 I and b in [-1, 1]: symmetric positive definite, so the solution is unique.
Problem RandomProblem(int len, int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<double> m(static_cast<std::size_t>(len * len));
    for (double& v : m) v = u(random);
    Problem p{len, n, std::vector<float>(static_cast<std::size_t>(len * (len + 1) / 2)), std::vector<float>(len)};
    for (int i = 0; i < len; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = i == j ? 0.5 : 0.0;
            for (int k = 0; k < len; ++k) s += m[i * len + k] * m[j * len + k];
            p.a[static_cast<std::size_t>(Packed(i, j))] = static_cast<float>(s / len);
        }
        p.b[static_cast<std::size_t>(i)] = u(random);
    }
    return p;
}

// Projected Gauss-Seidel in double precision: free equality rows, clamped one-sided rows.
std::vector<double> Reference(const Problem& p) {
    std::vector<double> x(static_cast<std::size_t>(p.len), 0.0);
    for (int iteration = 0; iteration < 200000; ++iteration) {
        double change = 0.0;
        for (int i = 0; i < p.len; ++i) {
            double s = p.b[static_cast<std::size_t>(i)];
            for (int j = 0; j < p.len; ++j) {
                if (j != i) s -= p.a[static_cast<std::size_t>(Packed(i, j))] * x[static_cast<std::size_t>(j)];
            }
            double v = s / p.a[static_cast<std::size_t>(Packed(i, i))];
            if (i >= p.n && v < 0.0) v = 0.0;
            change = std::max(change, std::fabs(v - x[static_cast<std::size_t>(i)]));
            x[static_cast<std::size_t>(i)] = v;
        }
        if (change < 1e-12) break;
    }
    return x;
}

int Solve(Problem& p, std::vector<float>* x, std::vector<float>* factor = nullptr) {
    x->assign(static_cast<std::size_t>(p.len), 0.0f);
    std::vector<std::uint8_t> candidates(static_cast<std::size_t>(p.len));
    int count = 0;
    std::vector<float> eq(static_cast<std::size_t>(p.n * (p.n + 1) / 2));
    for (int i = 0; i < p.n; ++i) {
        for (int j = 0; j <= i; ++j) eq[static_cast<std::size_t>(Packed(i, j))] = p.a[static_cast<std::size_t>(Packed(i, j))];
    }
    qv_Lcp_PackedCholesky(eq.data(), p.n);
    if (factor) *factor = eq;
    const qvLcpBlock block{p.n, eq.data()};
    return qv_Lcp_Solve(p.a.data(), p.b.data(), x->data(), p.len, candidates.data(), &count, p.n, &block,
                        p.n > 0 ? 1 : 0, nullptr);
}

TEST(Lcp, SingleRow) {
    struct Case {
        float a, b, x;
    };
    for (const Case c : {Case{2.0f, 4.0f, 2.0f}, Case{1e-13f, 4.0f, 0.0f}}) {
        float a = c.a, b = c.b, x = -1.0f;
        std::uint8_t candidates[1];
        int count = -1;
        EXPECT_EQ(qv_Lcp_Solve(&a, &b, &x, 1, candidates, &count, 0, nullptr, 0, nullptr), 0);
        EXPECT_EQ(x, c.x);
    }
}

TEST(Lcp, ToleranceOfViolatedRows) {
    // Identity matrix: the second row stays out while its w = -b is at least -0.001.
    for (const float b1 : {0.0005f, 0.002f}) {
        Problem p{2, 0, {1.0f, 0.0f, 1.0f}, {1.0f, b1}};
        std::vector<float> x;
        EXPECT_EQ(Solve(p, &x), 0);
        EXPECT_EQ(x[0], 1.0f);
        EXPECT_FLOAT_EQ(x[1], b1 > 0.001f ? b1 : 0.0f);
    }
}

TEST(Lcp, DependentRowsStillGiveAComplementarySolution) {
    Problem p{2, 0, {1.0f, 1.0f, 1.0f}, {0.5f, 1.0f}};
    std::vector<float> x;
    Solve(p, &x);
    const float w0 = x[0] + x[1] - 0.5f, w1 = x[0] + x[1] - 1.0f;
    EXPECT_GE(x[0], 0.0f);
    EXPECT_GE(x[1], 0.0f);
    EXPECT_GE(w0, -0.001f);
    EXPECT_GE(w1, -0.001f);
    EXPECT_NEAR(x[0] * w0 + x[1] * w1, 0.0f, 1e-4f);
}

TEST(Lcp, TooManyRowsAreRefusedUntouched) {
    const struct {
        int len, n;
        const char* why;
    } cases[] = {
        {600, 520, "more equality rows than the solve takes"},
        {600, 300, "more one-sided rows than the solve takes"},
        {513, 300, "more rows in all than a factor row holds columns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<float> a(1), b(600, 7.0f), x(600, 3.0f);
        std::vector<std::uint8_t> candidates(600);
        int count = 0;
        EXPECT_EQ(qv_Lcp_Solve(a.data(), b.data(), x.data(), c.len, candidates.data(), &count, c.n, nullptr, 0, nullptr),
                  kQvLcpTooLarge);
        EXPECT_EQ(x[0], 3.0f);
        EXPECT_EQ(b[c.len - 1], 7.0f);
    }
}

TEST(Lcp, RandomProblemsMatchTheReference) {
    struct Case {
        int len, n;
        unsigned seed;
    };
    // The larger problems need more active rows than a fixed budget of 50 passes could ever enter.
    const Case cases[] = {{4, 0, 1},  {8, 0, 2},  {12, 3, 3},   {24, 6, 4},
                          {48, 0, 5}, {64, 10, 6}, {64, 0, 7}, {180, 0, 8}, {200, 24, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "len " << c.len << " equality rows " << c.n);
        Problem p = RandomProblem(c.len, c.n, c.seed);
        const Problem original = p;
        const std::vector<double> expected = Reference(original);
        std::vector<float> x;
        ASSERT_EQ(Solve(p, &x), 0);
        for (int i = 0; i < c.len; ++i) {
            double w = -original.b[static_cast<std::size_t>(i)];
            for (int j = 0; j < c.len; ++j) w += original.a[static_cast<std::size_t>(Packed(i, j))] * x[static_cast<std::size_t>(j)];
            if (i >= c.n) {
                EXPECT_GE(x[static_cast<std::size_t>(i)], -1e-4f) << i;
                EXPECT_GE(w, -0.001) << i;
            }
            EXPECT_NEAR(x[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-3) << i;
        }
    }
}

// A box resting on its face (four coplanar corner contacts) in an arbitrary orientation, each contact
// given twice (gathered again, a hair from where the last pass's carried row has it): every row after the
// third depends on the others up to a rounding-sized difference. The impulses must hold the box, not
// launch it.
TEST(Lcp, DependentContactRowsStayBounded) {
    const float c = std::cos(0.37f), sn = std::sin(0.37f);
    const qvV3 n{sn * 0.6f, c, sn * 0.8f};  // a unit normal, not along an axis
    const float inverse_moment = 6.0f;        // a unit cube of mass 1
    std::vector<qvV3> arms;
    for (int twice = 0; twice < 2; ++twice) {
        for (const float x : {-0.5f, 0.5f}) {
            for (const float z : {-0.5f, 0.5f}) {
                // Corners of the face below the centre, turned with the normal.
                const float hair = twice * 2e-5f * (x + 2.0f * z);
                const qvV3 r{x * c - 0.5f * n.x + hair, -0.5f * n.y - x * sn * 0.6f - z * sn * 0.8f, z * c - 0.5f * n.z};
                arms.push_back({r.y * n.z - r.z * n.y, r.z * n.x - r.x * n.z, r.x * n.y - r.y * n.x});
            }
        }
    }
    const int len = static_cast<int>(arms.size());
    Problem p{len, 0, std::vector<float>(static_cast<std::size_t>(len * (len + 1) / 2)), std::vector<float>(len, 0.4f)};
    for (int i = 0; i < len; ++i) {
        for (int j = 0; j <= i; ++j) {
            const qvV3& a = arms[static_cast<std::size_t>(i)];
            const qvV3& b = arms[static_cast<std::size_t>(j)];
            p.a[static_cast<std::size_t>(Packed(i, j))] = 1.0f + inverse_moment * (a.x * b.x + a.y * b.y + a.z * b.z);
        }
    }
    const Problem original = p;
    std::vector<float> x;
    Solve(p, &x);
    float total = 0.0f;
    for (int i = 0; i < len; ++i) {
        EXPECT_GE(x[static_cast<std::size_t>(i)], -1e-4f) << i;
        EXPECT_LT(x[static_cast<std::size_t>(i)], 1.0f) << i;
        total += x[static_cast<std::size_t>(i)];
        double w = -original.b[static_cast<std::size_t>(i)];
        for (int j = 0; j < len; ++j) w += original.a[static_cast<std::size_t>(Packed(i, j))] * x[static_cast<std::size_t>(j)];
        EXPECT_GE(w, -0.002) << i;
    }
    EXPECT_NEAR(total, 0.4f, 0.01f);  // the box's momentum change along the normal
}

// More contact rows than the bodies have freedoms (A = M M^T with M of fewer columns than rows, as the rows
// of a few bodies' contacts give): many active sets are dependent, so that the ratio test weighs the leaving
// rows and the degenerate path runs. A solve that reports success leaves no active contact
// pulling and no inactive one violated (against the right-hand side as the solve left it: a row it set
// aside for good has its own); one that gives up leaves finite values.
TEST(Lcp, SemiDefiniteProblemsThatSettleLeaveNoRowViolated) {
    int settled = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        const int len = 3 + static_cast<int>(seed % 10);
        const int freedoms = 1 + static_cast<int>(seed % static_cast<unsigned>(len - 1));
        const int n = seed % 3 == 0 ? 1 : 0;
        std::vector<float> m(static_cast<std::size_t>(len * freedoms));
        for (float& v : m) v = u(random);
        Problem p{len, n, std::vector<float>(static_cast<std::size_t>(len * (len + 1) / 2)), std::vector<float>(len)};
        for (int i = 0; i < len; ++i) {
            for (int j = 0; j <= i; ++j) {
                float sum = i == j && i < n ? 0.5f : 0.0f;  // a joint row of its own
                for (int k = 0; k < freedoms; ++k) sum += m[static_cast<std::size_t>(i * freedoms + k)] * m[static_cast<std::size_t>(j * freedoms + k)];
                p.a[static_cast<std::size_t>(Packed(i, j))] = sum;
            }
            p.b[static_cast<std::size_t>(i)] = u(random);
        }
        std::vector<float> x(static_cast<std::size_t>(len));
        std::vector<std::uint8_t> candidates(static_cast<std::size_t>(len));
        int count = 0;
        std::vector<float> joint(1, p.a[0]);
        qv_Lcp_PackedCholesky(joint.data(), n);
        const qvLcpBlock block{n, joint.data()};
        const int result = qv_Lcp_Solve(p.a.data(), p.b.data(), x.data(), len, candidates.data(), &count, n, &block, n, nullptr);
        for (const float v : x) ASSERT_TRUE(std::isfinite(v));
        if (result != 0) continue;
        ++settled;
        for (int i = n; i < len; ++i) EXPECT_GE(x[static_cast<std::size_t>(i)], -1e-4f) << i;
        for (int c = 0; c < count; ++c) {
            const int i = n + candidates[static_cast<std::size_t>(c)];
            EXPECT_EQ(x[static_cast<std::size_t>(i)], 0.0f) << i;
            double w = -p.b[static_cast<std::size_t>(i)];
            for (int j = 0; j < len; ++j) w += p.a[static_cast<std::size_t>(Packed(i, j))] * x[static_cast<std::size_t>(j)];
            EXPECT_GE(w, -0.0011) << i;
        }
    }
    EXPECT_GT(settled, 150) << "most of them settle";
}

// A contact row that repeats a joint row: the degenerate path finds the contact depending on the joint, tells
// the caller the joint's row (1-based) and marks both rows in its record, so that the caller can let go of
// the joint; the contact never enters again, and the joint and the other contact are met.
TEST(Lcp, AContactThatRepeatsAJointRowNamesTheJointInTheRecord) {
    // Rows: 0 a joint, 1 a contact of its own, 2 the joint's row again as a contact.
    const float a[6] = {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    float b[3] = {0.0f, 1.0f, 0.5f};
    float joint[1] = {a[0]};
    qv_Lcp_PackedCholesky(joint, 1);
    const qvLcpBlock block{1, joint};
    float x[3] = {};
    std::uint8_t candidates[3];
    int count = 0;
    qvLcpMask record{};
    EXPECT_EQ(qv_Lcp_Solve(a, b, x, 3, candidates, &count, 1, &block, 1, &record), 1) << "the joint's row";
    EXPECT_EQ(record.bits[0], 0x7u) << "the joint, the contact that repeats it, and the contact that carries";
    EXPECT_EQ(b[2], -FLT_MAX) << "the repeating contact never enters again";
    EXPECT_EQ(count, 1);
    EXPECT_EQ(candidates[0], 1) << "row 2, relative to the first contact row";
    EXPECT_FLOAT_EQ(x[0], 0.0f);
    EXPECT_FLOAT_EQ(x[1], 1.0f);
    EXPECT_EQ(x[2], 0.0f);
}

TEST(LcpCholesky, FactorsReconstructAndKeepZeros) {
    Problem p = RandomProblem(12, 12, 9);
    // A skyline row: row 7 starts at column 4.
    for (int j = 0; j < 4; ++j) p.a[static_cast<std::size_t>(Packed(7, j))] = 0.0f;
    std::vector<float> l = p.a;
    qv_Lcp_PackedCholesky(l.data(), 12);
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j <= i; ++j) {
            float s = 0.0f;
            for (int k = 0; k <= j; ++k) s += l[static_cast<std::size_t>(Packed(i, k))] * l[static_cast<std::size_t>(Packed(j, k))];
            EXPECT_NEAR(s, p.a[static_cast<std::size_t>(Packed(i, j))], 1e-5f) << i << "," << j;
        }
    }
    for (int j = 0; j < 4; ++j) EXPECT_EQ(l[static_cast<std::size_t>(Packed(7, j))], 0.0f);

    // An off-diagonal whose remainder is exactly 0 stays 0: [[1,0,0],[0,1,0],[0,0,1]] with a 1 at (2,1)
    // against a 0 at (1,0) and (2,0).
    float m[6] = {4.0f, 0.0f, 9.0f, 0.0f, 0.0f, 16.0f};
    qv_Lcp_PackedCholesky(m, 3);
    EXPECT_EQ(m[1], 0.0f);
    EXPECT_EQ(m[4], 0.0f);
    EXPECT_EQ(m[5], 4.0f);

    // Solving with the factor gives A x = b.
    std::vector<float> x(12);
    qv_Lcp_PackedSolve(l.data(), 12, p.b.data(), x.data());
    for (int i = 0; i < 12; ++i) {
        float s = 0.0f;
        for (int j = 0; j < 12; ++j) s += p.a[static_cast<std::size_t>(Packed(i, j))] * x[static_cast<std::size_t>(j)];
        EXPECT_NEAR(s, p.b[static_cast<std::size_t>(i)], 1e-3f);
    }
}

}  // namespace

// Projected Gauss-Seidel over an island's rows: it meets what the dense complementarity solve meets (every
// one-sided row pushes or parts, never pulls; free rows are met exactly), honours the one-way rule, and
// writes the rows' scaled arms as the assembly does.
namespace {

void Ready(qvPhysicsObject& body, float mass) {
    qv_M34_SetIdentity(&body.worldMatrix);
    body.mass = mass;
    body.inverseMass = 1.0f / mass;
    const float moment = mass / 6.0f;  // a unit cube
    body.inverseInertia = {1.0f / moment, 1.0f / moment, 1.0f / moment};
}

// A contact of a on b (b below a, or the world when b is null) at a corner of a's bottom face.
qvPhysicsContact Corner(qvPhysicsObject* a, qvPhysicsObject* b, float x, float z) {
    qvPhysicsContact row{};
    row.kind = kQvContactVertexFace;
    row.bodyA = a;
    row.bodyB = b;
    row.pointA = {x, -0.5f, z};
    row.normalA = {0.0f, 1.0f, 0.0f};
    if (b) {
        row.pointB = {x, 0.5f, z};
        row.normalB = {0.0f, 1.0f, 0.0f};
    }
    return row;
}

// w = A x - b of every row, through the dense system the assembly forms.
std::vector<float> Residuals(std::vector<qvPhysicsContact>& rows, const std::vector<float>& b, const std::vector<float>& x) {
    const int n = static_cast<int>(rows.size());
    std::vector<qvPhysicsContact*> pointers;
    for (qvPhysicsContact& row : rows) pointers.push_back(&row);
    std::vector<float> packed(static_cast<std::size_t>(n * (n + 1) / 2));
    qv_PhysForce_AssembleAll(packed.data(), pointers.data(), n);
    std::vector<float> w(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float sum = -b[static_cast<std::size_t>(i)];
        for (int j = 0; j < n; ++j) {
            const int at = i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i;
            sum += packed[static_cast<std::size_t>(at)] * x[static_cast<std::size_t>(j)];
        }
        w[static_cast<std::size_t>(i)] = sum;
    }
    return w;
}

// A stack of three unit boxes on the world, four corner contacts a pair (dependent rows, as a resting
// stack gives), the whole stack to be lifted off its fall.
TEST(RowIterations, AStackMeetsEveryTargetAndPullsNowhere) {
    qvPhysicsObject boxes[3];
    for (qvPhysicsObject& box : boxes) Ready(box, 1.0f);
    std::vector<qvPhysicsContact> rows;
    for (int level = 0; level < 3; ++level) {
        for (const float x : {-0.5f, 0.5f}) {
            for (const float z : {-0.5f, 0.5f}) rows.push_back(Corner(&boxes[level], level ? &boxes[level - 1] : nullptr, x, z));
        }
    }
    const int n = static_cast<int>(rows.size());
    std::vector<float> b(static_cast<std::size_t>(n), 0.4f);
    std::vector<qvPhysicsContact*> pointers;
    for (qvPhysicsContact& row : rows) pointers.push_back(&row);
    std::vector<float> x(static_cast<std::size_t>(n));
    const int sweeps = qv_PhysForce_SolveRowsIteratively(pointers.data(), b.data(), x.data(), 0, n);
    EXPECT_LE(sweeps, kQvRowIterationSweeps);
    const std::vector<float> w = Residuals(rows, b, x);
    float ground = 0.0f;
    for (int i = 0; i < n; ++i) {
        EXPECT_GE(x[static_cast<std::size_t>(i)], 0.0f) << i;
        EXPECT_GT(w[static_cast<std::size_t>(i)], -0.02f) << i;  // met, within the sweeps' tolerance
        if (i < 4) ground += x[static_cast<std::size_t>(i)];
    }
    // The ground lifts all three boxes by 0.4 (and the upper pairs part at 0.4 more each): 0.4 + 0.8 + 1.2.
    EXPECT_NEAR(ground, 2.4f, 0.1f);
    // The scaled arms are the assembly's: invI (p x n) for the first corner.
    EXPECT_FLOAT_EQ(rows[0].scaledArmA.x, 6.0f * 0.5f);
    EXPECT_FLOAT_EQ(rows[0].scaledArmA.z, 6.0f * -0.5f);
}

// What a step's solves start from is what the contacts took in the step before. A network rewind to a
// stored time puts back what was kept for it, so the re-run solve is the first run's to the bit; a body
// that goes takes only its own pairs with it (which bodies go differs between the machines of a network
// game: a culled pedestrian must not change how the cars' contacts start).
TEST(RowIterations, KeptImpulsesComeBackWithTheirTimeAndAGoneBodyTakesOnlyItsOwn) {
    qvPhysicsObject boxes[3];
    for (qvPhysicsObject& box : boxes) Ready(box, 1.0f);
    std::vector<qvPhysicsContact> rows = {Corner(&boxes[0], &boxes[1], -0.5f, 0.0f), Corner(&boxes[0], &boxes[1], 0.5f, 0.0f),
                                          Corner(&boxes[2], nullptr, 0.0f, 0.0f)};
    std::vector<qvPhysicsContact*> pointers;
    for (qvPhysicsContact& row : rows) pointers.push_back(&row);
    const int n = static_cast<int>(rows.size());
    const auto solve = [&](float target, int* sweeps = nullptr) {
        const std::vector<float> b(static_cast<std::size_t>(n), target);
        std::vector<float> x(static_cast<std::size_t>(n));
        qv_PhysForce_WarmStartNextStep();  // as each step's set-up does
        const int run = qv_PhysForce_SolveRowsIteratively(pointers.data(), b.data(), x.data(), 0, n, n);
        if (sweeps) *sweeps = run;
        return x;
    };
    qv_PhysForce_ClearKeptWarmStart();
    qv_PhysForce_WarmStartNextStep();
    const std::vector<float> cold = solve(0.4f);
    qv_PhysForce_RestoreWarmStart(0);  // nothing kept: a cold start
    EXPECT_EQ(solve(0.4f), cold);

    solve(0.3f);
    // The state after the step of time 40: what the next step's solves start from.
    qv_PhysForce_KeepWarmStart(40);
    int firstSweeps = 0;
    const std::vector<float> first = solve(0.4f, &firstSweeps);
    solve(0.9f);
    solve(0.1f);
    ASSERT_TRUE(qv_PhysForce_RestoreWarmStart(40));
    int againSweeps = 0;
    EXPECT_EQ(solve(0.4f, &againSweeps), first);
    EXPECT_EQ(againSweeps, firstSweeps);
    EXPECT_NE(first, cold) << "warm-started from the step before";
    EXPECT_FALSE(qv_PhysForce_RestoreWarmStart(80)) << "never kept";

    solve(0.3f);
    qv_PhysForce_KeepWarmStart(120);
    const qvWarmStartTable& table = qv_Physics_State().session.solver.warmStart;
    ASSERT_EQ(table.current.size(), 2u);
    qv_PhysForce_ForgetWarmStart(&boxes[2]);
    EXPECT_EQ(table.current.size(), 1u);
    EXPECT_EQ(table.current.count({&boxes[0], &boxes[1]}), 1u) << "the other pair keeps its impulses";
    ASSERT_TRUE(qv_PhysForce_RestoreWarmStart(120));
    EXPECT_EQ(table.current.size(), 1u) << "the kept time forgot the body too";
    qv_PhysForce_ClearKeptWarmStart();
    qv_PhysForce_WarmStartNextStep();
    qv_PhysForce_WarmStartNextStep();
}

// The sweeps may visit rows that share no body in any order: each row reads and moves only its own bodies.
// The same rows given in another order that keeps each body's rows in theirs (a pile gathers its pairs in
// whatever order its bodies come) are solved to the same impulses, to the bit, call after call.
TEST(RowIterations, RowsOfOtherBodiesInAnotherOrderGiveTheSameImpulsesToTheBit) {
    qvPhysicsObject boxes[6];
    for (int i = 0; i < 6; ++i) Ready(boxes[i], 1.0f + 0.25f * static_cast<float>(i));
    // Two stacks of three (0-1-2 and 3-4-5) on the world, and a joint row tying the two middle boxes.
    std::vector<qvPhysicsContact> rows;
    for (const int base : {0, 3}) {
        for (int level = 0; level < 3; ++level) {
            qvPhysicsObject* below = level ? &boxes[base + level - 1] : nullptr;
            for (const float x : {-0.5f, 0.5f}) rows.push_back(Corner(&boxes[base + level], below, x, 0.3f * x));
        }
    }
    qvPhysicsContact joint = Corner(&boxes[1], &boxes[4], 0.0f, 0.0f);
    joint.kind = kQvContactLinearRow;
    rows.insert(rows.begin(), joint);
    const int n = static_cast<int>(rows.size());
    std::vector<float> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = 0.1f + 0.07f * static_cast<float>(i % 5);
    b[0] = -0.2f;
    // The second order: the stacks' rows interleaved, each stack's in its own order (the joint row first).
    std::vector<int> order = {0};
    for (int k = 0; k < 6; ++k) {
        order.push_back(7 + k);
        order.push_back(1 + k);
    }
    const auto solve = [&](const std::vector<int>& sequence) {
        std::vector<qvPhysicsContact*> pointers;
        std::vector<float> targets;
        for (const int i : sequence) {
            pointers.push_back(&rows[static_cast<std::size_t>(i)]);
            targets.push_back(b[static_cast<std::size_t>(i)]);
        }
        std::vector<float> x(static_cast<std::size_t>(n));
        qv_PhysForce_SolveRowsIteratively(pointers.data(), targets.data(), x.data(), 1, n - 1);
        std::vector<float> by_row(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) by_row[static_cast<std::size_t>(sequence[static_cast<std::size_t>(k)])] = x[static_cast<std::size_t>(k)];
        return by_row;
    };
    std::vector<int> own(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) own[static_cast<std::size_t>(i)] = i;
    const std::vector<float> first = solve(own);
    EXPECT_NE(first[0], 0.0f) << "the joint row takes part";
    const std::vector<float> interleaved = solve(order);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(interleaved[static_cast<std::size_t>(i)]),
                  std::bit_cast<std::uint32_t>(first[static_cast<std::size_t>(i)])) << "row " << i;
    }
    EXPECT_EQ(solve(own), first) << "again";
}

// Projected Gauss-Seidel over the rows in their own order, one row after another, with the solve's own
// sides (no body here yields), targets, stopping test and cap: what the sweeps must come to, to the bit,
// however they group the rows.
std::vector<float> SweptOneByOne(std::vector<qvPhysicsContact>& rows, const std::vector<float>& b, int d) {
    struct Side {
        qvPhysicsObject* body;
        qvV3 jLinear, jAngular, moveLinear, moveAngular;
    };
    struct Row {
        Side sides[2];
        int count;
        float inverse, least;
    };
    const int n = static_cast<int>(rows.size());
    std::vector<Row> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const qvPhysicsContact& c = rows[static_cast<std::size_t>(i)];
        Row& row = order[static_cast<std::size_t>(i)];
        const bool angular = (c.kind & kQvContactAngularBit) != 0;
        row.count = c.bodyB && c.kind != kQvContactOneSided ? 2 : 1;
        row.least = i < d ? -INFINITY : 0.0f;
        float diagonal = 0.0f;
        for (int s = 0; s < row.count; ++s) {
            qvPhysicsObject* body = s ? c.bodyB : c.bodyA;
            const qvV3& dir = s ? c.normalB : c.normalA;
            const float sign = s ? -1.0f : 1.0f;
            qvV3 linear{}, arm{}, cross{};
            if (angular) {
                qv_PhysForce_AngularTerms(&linear, &arm, dir, body);
            } else {
                qv_PhysForce_LinearTerms(&linear, &arm, s ? c.pointB : c.pointA, dir, body);
                qv_V3_CrossTo(&cross, s ? c.pointB : c.pointA, dir);
            }
            Side& side = row.sides[s];
            side.body = body;
            side.jLinear = angular ? qvV3{} : dir;
            side.jAngular = angular ? dir : cross;
            qv_V3_Scale(&side.jLinear, sign);
            qv_V3_Scale(&side.jAngular, sign);
            qv_V3_ScaleTo(&side.moveLinear, linear, sign);
            qv_V3_ScaleTo(&side.moveAngular, arm, sign);
            diagonal += qv_V3_Dot(side.jLinear, side.moveLinear) + qv_V3_Dot(side.jAngular, side.moveAngular);
        }
        row.inverse = diagonal > 1e-9f ? 1.0f / diagonal : 0.0f;
    }
    struct Moved {
        qvV3 linear{}, angular{};
    };
    std::vector<std::pair<const qvPhysicsObject*, Moved>> moved;
    const auto of = [&moved](const qvPhysicsObject* body) -> Moved& {
        for (auto& [who, m] : moved) {
            if (who == body) return m;
        }
        return moved.emplace_back(body, Moved{}).second;
    };
    std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
    for (int sweep = 0; sweep < kQvRowIterationSweeps; ++sweep) {
        float largest = 0.0f, change = 0.0f;
        for (int i = 0; i < n; ++i) {
            const Row& row = order[static_cast<std::size_t>(i)];
            float& impulse = x[static_cast<std::size_t>(i)];
            largest = std::max(largest, std::fabs(impulse));
            if (row.inverse == 0.0f) continue;
            float w = -b[static_cast<std::size_t>(i)];
            for (int s = 0; s < row.count; ++s) {
                const Moved& m = of(row.sides[s].body);
                w += qv_V3_Dot(row.sides[s].jLinear, m.linear) + qv_V3_Dot(row.sides[s].jAngular, m.angular);
            }
            float next = impulse - w * row.inverse;
            next = next < row.least ? row.least : next;
            const float delta = next - impulse;
            impulse = next;
            for (int s = 0; s < row.count; ++s) {
                Moved& m = of(row.sides[s].body);
                qv_V3_AddScaled(&m.linear, row.sides[s].moveLinear, delta);
                qv_V3_AddScaled(&m.angular, row.sides[s].moveAngular, delta);
            }
            change = std::max(change, std::fabs(delta));
        }
        if (change <= kQvRowIterationSettled * largest) break;
    }
    return x;
}

// A heap of boxes of every mass and turn, rows between pairs and on the world, joint and angular rows among
// them, and a row on a body that nothing moves: the sweeps, which take the rows of a wave four at a time and
// those of one side apart from those of two, come to the impulses of the rows met one by one, to the bit.
TEST(RowIterations, RowsSweptInGroupsTakeTheImpulsesOfRowsMetOneByOneToTheBit) {
    std::mt19937 random(291);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    constexpr int kBoxes = 40;
    std::vector<qvPhysicsObject> boxes(kBoxes + 1);
    for (int i = 0; i < kBoxes; ++i) {
        Ready(boxes[static_cast<std::size_t>(i)], 1.0f + 4.0f * std::fabs(unit(random)));
        boxes[static_cast<std::size_t>(i)].inverseInertia.y *= 1.0f + std::fabs(unit(random));
    }
    qvPhysicsObject& fixed = boxes[kBoxes];  // nothing moves it: its rows' diagonals are 0
    Ready(fixed, 1.0f);
    fixed.inverseMass = 0.0f;
    fixed.inverseInertia = {0.0f, 0.0f, 0.0f};
    const auto direction = [&] {
        qvV3 v{unit(random), unit(random) + 1.5f, unit(random)};
        return v.Normalise();
    };
    const auto point = [&] { return qvV3{0.5f * unit(random), 0.5f * unit(random), 0.5f * unit(random)}; };
    std::vector<qvPhysicsContact> rows;
    constexpr int kJoints = 6;
    for (int r = 0; r < 260; ++r) {
        qvPhysicsContact row{};
        const int a = static_cast<int>(random() % kBoxes);
        const int b = static_cast<int>(random() % (kBoxes + 4));  // now and then the world (or a box alone)
        row.kind = r < kJoints ? kQvContactLinearRow : r % 17 == 0 ? kQvContactAngularRow : kQvContactVertexFace;
        row.bodyA = &boxes[static_cast<std::size_t>(a)];
        row.bodyB = b < kBoxes && b != a ? &boxes[static_cast<std::size_t>(b)] : nullptr;
        if (r % 29 == 0) row.kind = kQvContactOneSided;
        row.pointA = point();
        row.normalA = direction();
        row.pointB = point();
        row.normalB = direction();
        rows.push_back(row);
    }
    qvPhysicsContact still = Corner(&fixed, nullptr, 0.5f, 0.5f);
    rows.push_back(still);
    const int n = static_cast<int>(rows.size());
    std::vector<float> b(static_cast<std::size_t>(n));
    for (float& target : b) target = 0.5f * unit(random) + 0.2f;

    std::vector<qvPhysicsContact*> pointers;
    for (qvPhysicsContact& row : rows) pointers.push_back(&row);
    std::vector<float> x(static_cast<std::size_t>(n));
    qv_PhysForce_SolveRowsIteratively(pointers.data(), b.data(), x.data(), kJoints, n - kJoints);
    const std::vector<float> expected = SweptOneByOne(rows, b, kJoints);
    int carrying = 0;
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        carrying += x[at] > 0.0f ? 1 : 0;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(x[at]), std::bit_cast<std::uint32_t>(expected[at])) << "row " << i;
    }
    EXPECT_GT(carrying, n / 4) << "the rows take part";
    EXPECT_EQ(x[static_cast<std::size_t>(n - 1)], 0.0f) << "a row that moves nothing";
    qv_PhysForce_WarmStartNextStep();
    qv_PhysForce_WarmStartNextStep();
}

TEST(RowIterations, FreeRowsAreMetBothWaysAndTheOneWayRuleHolds) {
    qvPhysicsObject a, b;
    Ready(a, 1.0f);
    Ready(b, 1.0f);
    std::vector<qvPhysicsContact> rows = {Corner(&a, &b, 0.0f, 0.0f), Corner(&b, nullptr, 0.0f, 0.0f)};
    rows[0].kind = kQvContactLinearRow;  // a free row first
    rows[0].pointA = rows[0].pointB = {0.0f, 0.0f, 0.0f};
    std::vector<float> targets = {-0.3f, 0.2f};  // the free row pulls them together
    std::vector<qvPhysicsContact*> pointers = {&rows[0], &rows[1]};
    std::vector<float> x(2);
    qv_PhysForce_SolveRowsIteratively(pointers.data(), targets.data(), x.data(), 1, 1);
    EXPECT_LT(x[0], 0.0f);
    const std::vector<float> w = Residuals(rows, targets, x);
    EXPECT_NEAR(w[0], 0.0f, 1e-3f);
    EXPECT_NEAR(w[1], 0.0f, 1e-3f);

    // Between a yielding body and one that does not yield, a contact moves only the yielding one.
    b.stateFlags2 |= kQvState2Yields;
    std::vector<qvPhysicsContact> contact = {Corner(&a, &b, 0.0f, 0.0f)};
    qvPhysicsContact* one = &contact[0];
    const float target = 0.5f;
    float impulse = 0.0f;
    qv_PhysForce_SolveRowsIteratively(&one, &target, &impulse, 0, 1);
    EXPECT_NEAR(impulse, 0.5f, 1e-4f);  // b alone: inverse mass 1
    EXPECT_EQ(contact[0].scaledArmA.x, 0.0f);
    EXPECT_EQ(contact[0].scaledArmA.z, 0.0f);
}

}  // namespace
