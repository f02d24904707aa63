// The maths library's invariants: the preconditions its contracts state (a non-zero vector, direction or
// axis, a non-zero quaternion to normalise), the default generator that is never destroyed, and a
// spline's ring of knots linked both ways. A broken rule stops a checking build (each scenario in a
// child: a process reports only its first fatal error).
#include <gtest/gtest.h>

#include "engine/maths/curves/qv_Spline.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

namespace {

// Runs each broken precondition as a row of label, lambda and expected error text, then exercises
// two of the same rules from the permitted side: a created generator may be destroyed, and a
// no-repeat draw empties its own mask. The generator tests work on the library's current
// generator, which outlives a single test, so they call qv_Random_InitDefault before anything
// else.
TEST(MathsInvariants, ABrokenRuleStopsACheckingBuild) {
    // With asserts off the calls below would run on with bad input and report nothing to match, so
    // the test is skipped, not failed.
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    const qvV3 zero = {0.0f, 0.0f, 0.0f};
    const qvV3 x = {1.0f, 0.0f, 0.0f};
    qv_test::ExpectEachFatalError({
        {"the perpendicular of a zero vector",
         [&] {
             qvV3 out;
             qv_V3_Perpendicular(&out, zero);
         },
         "a zero vector has no perpendicular"},
        {"a rotation about a zero axis",
         [&] {
             qvV3 out;
             qv_V3_RotateAxisTo(&out, x, zero, 90.0f);
         },
         "rotating about a zero axis"},
        {"the distance to a line without a direction",
         [&] { (void)qv_V3_LineDistanceSquared(x, zero, zero); }, "a line needs a direction"},
        {"a zero quaternion normalised",
         [] {
             qvQuat q = {0.0f, 0.0f, 0.0f, 0.0f};
             qv_Quat_NormaliseInPlace(&q);
         },
         "normalising a zero-length quaternion"},
        {"the default generator destroyed",
         [] {
             qv_Random_InitDefault();
             qv_Random_Destroy(qv_Random_GetCurrent());
         },
         "only a created generator is destroyed"},
        {"a knot removed from a broken ring",
         [] {
             QV::Spline* spline = qv_Spline_Create();
             for (float z : {0.0f, 1.0f, 2.0f}) qv_Spline_AddKnot(spline, {0.0f, 0.0f, z});
             qvSplineKnot* middle = qv_Spline_GetKnot(spline, 1);
             // Only one of the four links is changed: the first knot still points forward to the
             // middle one, so the check has to look at the next neighbour's back link too.
             middle->next->previous = middle->previous;  // the last knot no longer links back
             qv_Spline_RemoveKnot(spline, 1);
         },
         "a knot's neighbours link back to it"},
        {"a no-repeat draw from a mask with every choice taken",
         [] {
             // Bits 0 to 2 stand for the three choices, so 0x7 leaves none to draw.
             std::uint32_t mask = 0x7u;
             (void)qv_RandomIndexNoRepeat(&mask, 3);
         },
         "the mask has a choice left"},
        {"a box made from no points",
         [&] {
             qvBox box;
             // The pointer is valid and only the count of 0 breaks the rule.
             qv_Box_FromPoints(&box, &x, 0);
         },
         "a box is made from at least one point"},
        {"a knot asked of no spline", [] { (void)qv_Spline_GetKnot(nullptr, 0); }, "a spline to work on"},
    });
}

TEST(MathsInvariants, ACreatedGeneratorIsDestroyedAndTheDefaultTakesOver) {
    qv_Random_InitDefault();
    qvRandomState* created = qv_Random_Create();
    qv_Random_Select(created);
    // The generator is destroyed while still selected, so the call must also move the selection
    // off it.
    qv_Random_Destroy(created);
    EXPECT_NE(qv_Random_GetCurrent(), nullptr);
    // Compares the old address only; created is not dereferenced after its destruction.
    EXPECT_NE(qv_Random_GetCurrent(), created);
}

TEST(MathsInvariants, ANoRepeatDrawClearsItsMaskOnceEveryChoiceIsTaken) {
    qv_Random_InitDefault();
    std::uint32_t mask = 0;
    std::uint32_t seen = 0;
    // Draws of 2, 0 and 1 build seen as 4, 5, 7; a repeated choice would leave one bit clear.
    for (int draw = 0; draw < 3; ++draw) seen |= 1u << qv_RandomIndexNoRepeat(&mask, 3);
    EXPECT_EQ(seen, 0x7u) << "a choice came twice before every choice was taken";
    // The third draw itself empties the mask, so a fourth could follow at once.
    EXPECT_EQ(mask, 0u);
}

}  // namespace
