// Roots of quadratics, cubics and quartics on [0, 1].
#include "engine/physics/collision/qv_UnitRoots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Checks the solvers that list a polynomial's roots within [0, 1], first on hand-picked cases with
// known answers, then on random polynomials compared with a slow bisection search. SolveInUnit
// picks the solver from the number of coefficients, so both tests share one path for all three
// degrees. A separate test calls the refinement routines directly with input on which plain
// iteration would not settle.
struct UnitRootCase {
    const char* what;
    std::vector<float> coefficients;  // highest power first: 3 quadratic, 4 cubic, 5 quartic
    std::vector<float> roots;
};

// Any size other than 3 or 4 is read as a quartic, so the vector must then hold five coefficients.
// The roots array needs room for as many roots as the degree.
int SolveInUnit(const std::vector<float>& c, float* roots) {
    if (c.size() == 3) return qv_Quadratic_RootsInUnit(roots, c[0], c[1], c[2]);
    if (c.size() == 4) return qv_Cubic_RootsInUnit(roots, c[0], c[1], c[2], c[3]);
    return qv_Quartic_RootsInUnit(roots, c[0], c[1], c[2], c[3], c[4]);
}

TEST(UnitRootsTest, KnownPolynomials) {
    // The second case is positive at both ends, 0.75, and -0.25 at t = 0.5, so a sign check on the
    // ends alone would miss its two roots. The zero cases fix conventions that differ by degree:
    // an all-zero cubic reports 0, an all-zero quartic nothing.
    const UnitRootCase cases[] = {
        {"t^2 - 1: only the root 1 lies inside", {1.0f, 0.0f, -1.0f}, {1.0f}},
        {"ends on one side, dips through zero", {4.0f, -4.0f, 0.75f}, {0.25f, 0.75f}},
        {"linear: -c/b", {0.0f, 2.0f, -1.0f}, {0.5f}},
        {"linear root outside", {0.0f, 2.0f, -3.0f}, {}},
        {"constant", {0.0f, 0.0f, 1.0f}, {}},
        {"a t^2 alone has none", {3.0f, 0.0f, 0.0f}, {}},
        {"a t^2 + b t gives 0 first", {1.0f, -0.5f, 0.0f}, {0.0f, 0.5f}},
        {"vertex outside with both ends positive", {1.0f, 1.0f, 1.0f}, {}},
        {"three simple cubic roots", {1.0f, -1.6f, 0.73f, -0.09f}, {0.2f, 0.5f, 0.9f}},
        {"cubic with root 0", {1.0f, -1.2f, 0.35f, 0.0f}, {0.0f, 0.5f, 0.7f}},
        {"all-zero cubic gives 0", {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f}},
        {"t^4 gives 0", {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.0f}},
        {"all-zero quartic gives none", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {}},
        {"four quartic roots", {1.0f, -1.85f, 1.12f, -0.2475f, 0.0153f}, {0.1f, 0.3f, 0.6f, 0.85f}},
    };
    for (const UnitRootCase& c : cases) {
        // The filler lies outside [0, 1], so a slot that is counted but not written fails the
        // comparison.
        float roots[4] = {-9.0f, -9.0f, -9.0f, -9.0f};
        const int n = SolveInUnit(c.coefficients, roots);
        ASSERT_EQ(n, static_cast<int>(c.roots.size())) << c.what;
        // Comparing by index also demands ascending order.
        for (int i = 0; i < n; ++i) EXPECT_NEAR(roots[i], c.roots[i], 1e-4f) << c.what << " root " << i;
    }
}

TEST(UnitRootsTest, RefinementThatOscillatesReturns) {
    // Newton on t^3 - 2t + 2 cycles between 0 and 1; the bracket values given are only of opposite sign.
    const float r = qv_Cubic_RefineRoot(1.0f, 0.0f, -2.0f, 2.0f, 0.0f, 1.0f, 2.0f, -1.0f);
    // The true value at 1 is 1, not the -1 passed in, so there is no root here to find; the result
    // only has to stay inside the bracket.
    EXPECT_GE(r, 0.0f);
    EXPECT_LE(r, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float q = qv_Quartic_RefineRoot(nan, 1.0f, 0.0f, 0.0f, -0.5f, 0.0f, 1.0f, -0.5f, 0.5f);
    (void)q;  // not a number in, whatever out: the point is that it returns
}

// Sign changes of p on a fine grid, each narrowed by bisection in double precision.
std::vector<double> BisectionRoots(const std::vector<double>& c) {
    auto value = [&c](double x) {
        double v = 0.0;
        for (double k : c) v = v * x + k;
        return v;
    };
    std::vector<double> out;
    // Each cell is 0.00025 wide, far below the 0.08 spacing of the random roots, so two of them
    // can't hide in one cell.
    const int steps = 4000;
    for (int i = 0; i < steps; ++i) {
        double lo = static_cast<double>(i) / steps, hi = static_cast<double>(i + 1) / steps;
        if (value(lo) * value(hi) > 0.0) continue;
        for (int k = 0; k < 60; ++k) {
            const double mid = 0.5 * (lo + hi);
            (value(lo) * value(mid) <= 0.0 ? hi : lo) = mid;
        }
        out.push_back(0.5 * (lo + hi));
    }
    return out;
}

TEST(UnitRootsTest, RandomPolynomialsAgreeWithBisection) {
    std::mt19937 rng(1234);
    // Staying 0.05 from the ends keeps float rounding from pushing a root across 0 or 1 and
    // changing the count.
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    std::uniform_real_distribution<double> outside(1.3, 3.0);
    for (int degree = 2; degree <= 4; ++degree) {
        for (int trial = 0; trial < 300; ++trial) {
            // Some roots inside (kept apart), the rest outside [0, 1].
            const int inside = 1 + static_cast<int>(rng() % degree);
            std::vector<double> roots;
            while (static_cast<int>(roots.size()) < inside) {
                const double r = unit(rng);
                bool apart = true;
                for (double q : roots) apart = apart && std::fabs(q - r) > 0.08;
                if (apart) roots.push_back(r);
            }
            while (static_cast<int>(roots.size()) < degree) roots.push_back((rng() & 1) ? outside(rng) : -outside(rng));
            std::vector<double> c{1.0};
            for (double r : roots) {
                c.push_back(0.0);
                // Multiplies the polynomial by (t - r) in place. Going from the last coefficient
                // down keeps c[k - 1] unchanged until it is used: roots 0.2 and 0.5 turn {1, -0.2}
                // into {1, -0.7, 0.1}.
                for (std::size_t k = c.size() - 1; k > 0; --k) c[k] -= r * c[k - 1];
            }
            std::vector<float> cf(c.begin(), c.end());
            // The search gets the coefficients after rounding to float, so both sides solve the
            // same polynomial; the roots drawn above may differ slightly from its roots.
            std::vector<double> oracle = BisectionRoots(std::vector<double>(cf.begin(), cf.end()));
            float found[4];
            const int n = SolveInUnit(cf, found);
            ASSERT_EQ(n, static_cast<int>(oracle.size())) << "degree " << degree << " trial " << trial;
            for (int i = 0; i < n; ++i) {
                double nearest = 1e9;
                for (double o : oracle) nearest = std::fmin(nearest, std::fabs(o - found[i]));
                EXPECT_LT(nearest, 1e-3) << "degree " << degree << " trial " << trial << " root " << found[i];
            }
        }
    }
}

}  // namespace
