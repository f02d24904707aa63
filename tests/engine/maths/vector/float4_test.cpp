// qvF4: every lane gives bit for bit what the scalar expression gives, for the values where the
// instructions and the C++ operators could part ways (signed zeros, NaN, infinities, ties, denormals).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/maths/vector/qv_Float4.h"

namespace {

// Runs each four-lane operation beside its scalar counterpart and compares the results as raw
// bits. Values supplies the awkward inputs, ExpectLanewise feeds every ordered pair of them
// through both versions, and Mask builds the scalar form of a comparison result. Bits are compared
// because float equality would fail on matching NaNs and would accept 0 for -0. The last test
// checks mask and lane order directly with constants.
std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

const std::vector<float>& Values() {
    static const std::vector<float> values = {0.0f,
                                              -0.0f,
                                              1.0f,
                                              -1.0f,
                                              0.5f,
                                              3.0f,
                                              -7.25f,
                                              1e-30f,
                                              std::numeric_limits<float>::denorm_min(),
                                              std::numeric_limits<float>::max(),
                                              std::numeric_limits<float>::infinity(),
                                              -std::numeric_limits<float>::infinity(),
                                              std::numeric_limits<float>::quiet_NaN()};
    return values;
}

// Every pair (a, b) of the values, four pairs to a call: each lane of op's result against scalar's.
template <class Lanes, class Scalar>
void ExpectLanewise(const char* what, Lanes op, Scalar scalar) {
    const std::vector<float>& v = Values();
    std::vector<float> as, bs;
    for (float a : v)
        for (float b : v) {
            as.push_back(a);
            bs.push_back(b);
        }
    // 13 values give 169 pairs, so three fillers bring the count to 172. Without them the last
    // load of four would read past the end of the vectors.
    while (as.size() % 4) {
        as.push_back(1.0f);
        bs.push_back(2.0f);
    }
    for (std::size_t i = 0; i < as.size(); i += 4) {
        float out[4];
        // Neighbouring lanes hold different pairs, so a result that lands in the wrong lane is
        // noticed.
        qv_F4_Store(out, op(qv_F4_Load(&as[i]), qv_F4_Load(&bs[i])));
        for (int k = 0; k < 4; ++k) {
            const float expected = scalar(as[i + k], bs[i + k]);
            EXPECT_EQ(Bits(out[k]), Bits(expected)) << what << "(" << as[i + k] << ", " << bs[i + k] << ")";
        }
    }
}

float Mask(bool on) {
    // A true lane is all ones, which read as a float is a NaN. It has to be copied as bits and
    // can't be checked with ==.
    const std::uint32_t bits = on ? 0xFFFFFFFFu : 0u;
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

TEST(Float4, ArithmeticRoundsAsScalarFloat) {
    ExpectLanewise("+", [](qvF4 a, qvF4 b) { return a + b; }, [](float a, float b) { return a + b; });
    ExpectLanewise("-", [](qvF4 a, qvF4 b) { return a - b; }, [](float a, float b) { return a - b; });
    ExpectLanewise("*", [](qvF4 a, qvF4 b) { return a * b; }, [](float a, float b) { return a * b; });
    ExpectLanewise("/", [](qvF4 a, qvF4 b) { return a / b; }, [](float a, float b) { return a / b; });
    // a * b + c stays two roundings: no fused multiply-add.
    ExpectLanewise("a*b+a", [](qvF4 a, qvF4 b) { return a * b + a; }, [](float a, float b) { return a * b + a; });
    // Negation must flip the sign bit: -(0.0f) is -0.0f, whereas 0 - a would give +0. One-operand
    // functions ignore b and simply see each value several times.
    ExpectLanewise("neg", [](qvF4 a, qvF4) { return -a; }, [](float a, float) { return -a; });
    ExpectLanewise("abs", [](qvF4 a, qvF4) { return qv_F4_Abs(a); }, [](float a, float) { return std::fabs(a); });
    ExpectLanewise("sqrt", [](qvF4 a, qvF4) { return qv_F4_Sqrt(a); }, [](float a, float) { return std::sqrt(a); });
}

TEST(Float4, MinMaxAndClampPickTheOperandTheStandardOnesPick) {
    // On a tie of signed zeros and with a NaN on either side the standard functions pick a fixed operand.
    ExpectLanewise("min", [](qvF4 a, qvF4 b) { return qv_F4_Min(a, b); }, [](float a, float b) { return std::min(a, b); });
    ExpectLanewise("max", [](qvF4 a, qvF4 b) { return qv_F4_Max(a, b); }, [](float a, float b) { return std::max(a, b); });
    // Bounds of -|b| and |b| keep lo <= hi for every b except NaN. With a NaN bound both
    // comparisons are false and a comes back unchanged.
    ExpectLanewise("clamp", [](qvF4 a, qvF4 b) { return qv_F4_Clamp(a, -qv_F4_Abs(b), qv_F4_Abs(b)); },
                   [](float a, float b) {
                       const float lo = -std::fabs(b), hi = std::fabs(b);
                       return (a < lo) ? lo : (hi < a) ? hi : a;  // std::clamp, without its lo <= hi precondition
                   });
}

TEST(Float4, ComparisonsAnswerAsTheOperatorsDoForNaN) {
    ExpectLanewise("<", [](qvF4 a, qvF4 b) { return qv_F4_Less(a, b); }, [](float a, float b) { return Mask(a < b); });
    ExpectLanewise(">", [](qvF4 a, qvF4 b) { return qv_F4_Greater(a, b); }, [](float a, float b) { return Mask(a > b); });
    // Not the same as inverting "less": with a NaN operand both are false.
    ExpectLanewise(">=", [](qvF4 a, qvF4 b) { return qv_F4_GreaterEqual(a, b); }, [](float a, float b) { return Mask(a >= b); });
    // The one comparison here that is true for NaN, even against itself.
    ExpectLanewise("!=", [](qvF4 a, qvF4 b) { return qv_F4_NotEqual(a, b); }, [](float a, float b) { return Mask(a != b); });
    // The second choice wins whenever the comparison is false, so a tie of 0 and -0 or a NaN on
    // either side gives b.
    ExpectLanewise("select", [](qvF4 a, qvF4 b) { return qv_F4_Select(qv_F4_Less(a, b), a, b); },
                   [](float a, float b) { return a < b ? a : b; });
}

TEST(Float4, MasksLanesAndBits) {
    // Argument i becomes lane i and bit i, so true in the first and last places reads 0b1001.
    const qvF4 mask = qv_F4_Mask(true, false, false, true);
    EXPECT_EQ(qv_F4_MaskBits(mask), 0b1001);
    EXPECT_EQ(qv_F4_MaskBits(qv_F4_And(mask, qv_F4_Mask(true, true, false, false))), 0b0001);
    EXPECT_EQ(qv_F4_MaskBits(qv_F4_Or(mask, qv_F4_Mask(false, true, false, false))), 0b1011);
    // The first operand is the one inverted: ~1001 & 0111 is 0110. Inverting the second instead
    // would give 1000.
    EXPECT_EQ(qv_F4_MaskBits(qv_F4_AndNot(mask, qv_F4_Mask(true, true, true, false))), 0b0110);
    const qvF4 v = qv_F4_Set(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(qv_F4_Lane<0>(v), 1.0f);
    EXPECT_EQ(qv_F4_Lane<3>(v), 4.0f);
    float out[4];
    qv_F4_Store(out, qv_F4_SplatLane<2>(v));
    for (float each : out) EXPECT_EQ(each, 3.0f);
}

}  // namespace
