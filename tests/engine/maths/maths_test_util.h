// Shared helpers of the maths tests: vector and matrix comparisons with readable failure output.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/maths/vector/qv_MathsTypes.h"

// Compares vectors and matrices by tolerance, by value or by bits, and the macros wrap the
// comparisons that return a message in EXPECT_TRUE, so a mismatch prints its values and the test
// carries on. Tolerances are absolute, inclusive and applied to each component, and a NaN
// component fails.
inline ::testing::AssertionResult QvV3Near(const qvV3& actual, const qvV3& expected, float tolerance) {
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Compares by value, so 0.0 equals -0.0 and a NaN differs even from itself.
inline ::testing::AssertionResult QvV3Exact(const qvV3& actual, const qvV3& expected) {
    if (actual.x == expected.x && actual.y == expected.y && actual.z == expected.z) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

template <class M>
::testing::AssertionResult QvMatrixNear(const M& actual, const M& expected, float tolerance) {
    // M must hold nothing but floats, starting at m[0][0]: a 4x4 matrix gives 64 / 4 = 16
    // elements.
    constexpr int n = sizeof(M) / sizeof(float);
    const float* a = &actual.m[0][0];
    const float* e = &expected.m[0][0];
    for (int i = 0; i < n; ++i) {
        // The negated test makes a NaN fail; a plain "> tolerance" would let it pass.
        if (!(std::fabs(a[i] - e[i]) <= tolerance)) {
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << e[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// Stricter than ==: 0.0 and -0.0 differ here, while NaNs with the same bits match.
template <class M>
bool QvMatrixBitEqual(const M& a, const M& b) {
    return std::memcmp(&a, &b, sizeof(M)) == 0;
}

#define EXPECT_V3_NEAR(actual, expected, tol) EXPECT_TRUE(QvV3Near((actual), (expected), (tol)))
#define EXPECT_V3_EXACT(actual, expected) EXPECT_TRUE(QvV3Exact((actual), (expected)))
#define EXPECT_MATRIX_NEAR(actual, expected, tol) EXPECT_TRUE(QvMatrixNear((actual), (expected), (tol)))
