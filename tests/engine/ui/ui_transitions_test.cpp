// Transitions of float fields: every built-in curve stepped through time, the at-once forms, cancelling
// ranges, the activity marks up the manager chain, and custom curves without their data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/maths/curves/qv_Bezier.h"
#include "engine/ui/services/qv_TransitionManager.h"

namespace {

using Type = CTransitionManager::Type;

// What the field must hold after the given total time has been stepped.
struct Sample {
    // Total time handed in, not a count of steps. The loop stops at the first step that reaches
    // it, so it has to be a multiple of the row's stepMs: a 1000 ms run in 16 ms steps is sampled
    // at 1008.
    std::uint32_t atMs;
    float value;
};

// What delta means depends on the type: the whole change for linear and the eased curves, the
// height of the swing for waves and arcs, a rate per millisecond for velocity.
struct CurveCase {
    const char* what;
    std::uint32_t type;
    float start, delta;
    std::uint32_t durationMs, stepMs;
    std::vector<Sample> samples;  // increasing times
    bool stillRunningAfterLast;
};

TEST(Transitions, EveryCurveWritesItsValuesThroughTimeAndEndsWhereItShould) {
    // The curve overshoots: at 900 ms the field is 1.2101 of the change above its start of 90, so
    // it holds 102.101 and then comes back to 100 at 1000 ms.
    const float kBounceTop = 100.0f - 10.0f + 1.2101f * 10.0f;
    // Halfway, ease_in is at 100 * sin(60 degrees) = 86.60 and ease_out at 100 * (1 - cos(30
    // degrees)) = 13.40. The two-part curves run these shapes at half size, so at a quarter of the
    // time ease_out_in holds 6.70 and ease_in_out 43.30. The waves swing between start and start +
    // delta, here 5 and 15.
    const CurveCase cases[] = {
        {"linear", Type::kLinear, 0.0f, 100.0f, 1000, 16, {{16, 1.6f}, {32, 3.2f}, {992, 99.2f}, {1008, 100.0f}},
         false},
        {"ease_in", Type::kEaseIn, 0.0f, 100.0f, 1000, 250, {{500, 86.60254f}, {1000, 100.0f}}, false},
        {"ease_out", Type::kEaseOut, 0.0f, 100.0f, 1000, 250, {{500, 13.397461f}, {1000, 100.0f}}, false},
        {"ease_out_in: slow, fast, slow", Type::kEaseOutIn, 0.0f, 100.0f, 1000, 250,
         {{250, 6.6987298f}, {500, 50.0f}, {750, 93.30127f}, {1000, 100.0f}}, false},
        {"ease_in_out: fast, slow, fast", Type::kEaseInOut, 0.0f, 100.0f, 1000, 250,
         {{250, 43.30127f}, {500, 50.0f}, {750, 56.69873f}, {1000, 100.0f}}, false},
        {"bounce", Type::kBounce, 90.0f, 10.0f, 1000, 100, {{900, kBounceTop}, {1000, 100.0f}}, false},
        {"audio_envelope", Type::kAudioEnvelope, 0.0f, 10.0f, 1000, 100,
         {{100, 5.0f}, {200, 10.0f}, {400, 10.0f}, {800, 5.0f}, {1000, 0.0f}}, false},
        {"sine_wave repeats", Type::kSineWave, 5.0f, 10.0f, 1000, 250,
         {{250, 10.0f}, {500, 15.0f}, {1000, 5.0f}, {1250, 10.0f}, {1500, 15.0f}}, true},
        {"sine90_wave starts half way up", Type::kSine90Wave, 5.0f, 10.0f, 1000, 250,
         {{250, 15.0f}, {500, 10.0f}, {750, 5.0f}}, true},
        {"square_wave", Type::kSquareWave, 5.0f, 10.0f, 1000, 100, {{400, 5.0f}, {500, 15.0f}, {900, 15.0f}}, true},
        {"ease_arc out and back", Type::kEaseArc, 0.0f, 10.0f, 1000, 250, {{500, 10.0f}, {1000, 0.0f}}, false},
        {"ease_lob ends below its base", Type::kEaseLob, 0.0f, 10.0f, 1000, 250, {{500, 10.0f}, {1000, -10.0f}},
         false},
        {"ease_sine", Type::kEaseSine, 0.0f, 10.0f, 1000, 250, {{500, 5.0f}, {1000, 10.0f}}, false},
        {"delay", Type::kDelay, 0.0f, 20.0f, 500, 100, {{400, 0.0f}, {500, 20.0f}}, false},
        {"a type past the built-in ones waits like a delay", 20, 0.0f, 20.0f, 500, 100, {{400, 0.0f}, {500, 20.0f}},
         false},
        {"continuous", Type::kContinuous, 0.0f, 10.0f, 1000, 100, {{1000, 10.0f}, {3000, 30.0f}}, true},
        {"velocity: a rate per ms", Type::kVelocity, 0.0f, 0.5f, 0, 100, {{100, 50.0f}, {1000, 500.0f}}, true},
        {"a 1 ms eased run is complete at once", Type::kEaseInOut, 0.0f, 10.0f, 1, 1, {{1, 10.0f}}, false},
        {"a 1 ms arc", Type::kEaseArc, 0.0f, 10.0f, 1, 1, {{1, 0.0f}}, false},
        {"impact returns to its base", Type::kImpact, 7.0f, 3.0f, 300, 100, {{300, 7.0f}}, false},
        {"a custom curve without its data jumps to the end", 0x00030041u, 1.0f, 4.0f, 1000, 16, {{16, 5.0f}},
         false},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.what);
        CTransitionManager manager;
        float field = c.start;
        manager.StartTransition(&field, c.delta, c.type, c.durationMs);
        // The velocity row passes a duration of 0 and still has to get a record here, whereas a
        // linear or eased start with 0 is applied at once.
        ASSERT_TRUE(manager.IsAnimating(&field));
        std::uint32_t now = 0;
        for (const Sample& sample : c.samples) {
            while (now < sample.atMs) {
                manager.UpdateAll(c.stepMs);
                now += c.stepMs;
            }
            EXPECT_NEAR(field, sample.value, 1e-3f) << "at " << sample.atMs << " ms";
        }
        // Asked after the last sample, so the rows that end also prove that their record is gone;
        // the waves, continuous and velocity keep theirs.
        EXPECT_EQ(manager.IsAnimating(&field), c.stillRunningAfterLast);
    }
}

TEST(Transitions, LinearStepsClampToTheTimeLeftAndLandExactly) {
    CTransitionManager manager;
    float field = 0.0f;
    manager.StartTransition(&field, 100.0f, Type::kLinear, 1000);
    EXPECT_FLOAT_EQ(manager.GetRate(&field), 0.1f);
    for (int step = 0; step < 62; ++step) manager.UpdateAll(16);
    EXPECT_NEAR(field, 99.2f, 1e-3f);
    manager.UpdateAll(16);  // only 8 ms were left
    // Compared exactly: an unclamped step would add 1.6 and end at 100.8, and a bare sum of steps
    // could miss 100 by a rounding error.
    EXPECT_EQ(field, 100.0f);
    EXPECT_FALSE(manager.IsAnimating(&field));
    EXPECT_FALSE(manager.UpdateAll(16)) << "an empty list";
}

TEST(Transitions, ImpactShakesAboutItsBaseAndDiesAway) {
    CTransitionManager manager;
    float field = 50.0f;
    manager.StartTransition(&field, 4.0f, Type::kImpact, 400);
    // The envelope shrinks in a straight line, 4 * (1 - t / 400): 3 at 100 ms, 2 at 200 and 1 at
    // 300. The value inside it is left open, so the test bounds the distance from 50.
    const float limits[] = {3.0f, 2.0f, 1.0f};
    for (float limit : limits) {
        manager.UpdateAll(100);
        EXPECT_LE(std::fabs(field - 50.0f), limit + 1e-4f);
    }
}

TEST(Transitions, TheAtOnceFormsWriteAndLeaveNoRecord) {
    CTransitionManager manager;
    float field = 1.0f;
    struct Case {
        const char* what;
        std::uint32_t type, durationMs;
    };
    const Case atOnce[] = {{"no duration", Type::kLinear, 0}, {"type none", Type::kNone, 500},
                           {"the velocity type", Type::kVelocity, 500}};
    for (const Case& c : atOnce) {
        SCOPED_TRACE(c.what);
        // A running record is put in place so that the at-once form has something to remove. From
        // the second row on the field already holds 9, yet the call still has to return true: the
        // result tells the form, not that the value changed.
        manager.StartTransition(&field, 5.0f, Type::kLinear, 1000);
        EXPECT_TRUE(manager.TransitionTo(&field, 9.0f, c.type, c.durationMs));
        EXPECT_EQ(field, 9.0f);
        EXPECT_FALSE(manager.IsAnimating(&field));
    }

    // Already at the target: the running record goes and nothing starts.
    manager.StartTransition(&field, 5.0f, Type::kLinear, 1000);
    EXPECT_FALSE(manager.TransitionTo(&field, 9.0f, Type::kLinear, 500));
    EXPECT_FALSE(manager.IsAnimating(&field));

    // With a duration it animates to the target.
    EXPECT_FALSE(manager.TransitionTo(&field, 19.0f, Type::kLinear, 100));
    manager.UpdateAll(100);
    EXPECT_EQ(field, 19.0f);

    // A vector form: each component on its own.
    float v[2] = {0.0f, 3.0f};
    // The second component already equals its target, so just the first gets a record; records are
    // found by the address of the float.
    const float target[2] = {2.0f, 3.0f};
    EXPECT_FALSE(manager.TransitionTo2(v, target, Type::kLinear, 100));
    EXPECT_TRUE(manager.IsAnimating(&v[0]));
    EXPECT_FALSE(manager.IsAnimating(&v[1]));
}

TEST(Transitions, AnAtOnceChangeKeepsAReplacedRecordsTimeAndAZeroChangeLeavesItAlone) {
    CTransitionManager manager;
    float field = 0.0f;
    manager.StartTransition(&field, 10.0f, Type::kLinear, 100);
    // Half of the 100 ms is used: the field is at 5 and the record has 50 ms left.
    manager.UpdateAll(50);
    manager.StartTransition(&field, 0.0f, Type::kEaseIn, 0);  // nothing happens
    EXPECT_NEAR(field, 5.0f, 1e-4f);
    EXPECT_EQ(manager.GetRecordCount(), 1u);

    manager.StartTransition(&field, 1.0f, Type::kEaseIn, 0);  // at once, but the record keeps its 50 ms
    EXPECT_NEAR(field, 6.0f, 1e-4f);
    manager.UpdateAll(40);
    EXPECT_TRUE(manager.IsAnimating(&field));
    manager.UpdateAll(10);
    EXPECT_FALSE(manager.IsAnimating(&field));
    // The record ran out its time without moving the field: the unfinished 5 of the first
    // transition is not added later.
    EXPECT_NEAR(field, 6.0f, 1e-4f);
}

TEST(Transitions, RangesCoverWholeFloatsOnly) {
    CTransitionManager manager;
    float fields[3] = {0.0f, 0.0f, 0.0f};
    for (float& field : fields) manager.StartTransition(&field, 1.0f, Type::kLinear, 100);
    // Sizes are in bytes and rounded down to whole floats: 4 bytes cover one float, 3 cover none.
    EXPECT_TRUE(manager.IsAnimatingRange(&fields[2], 4));
    EXPECT_FALSE(manager.IsAnimatingRange(&fields[2], 3));
    // 10 bytes hold two floats with 2 bytes over, so the third field keeps its record.
    manager.CancelRange(fields, 10);
    EXPECT_FALSE(manager.IsAnimating(&fields[0]));
    EXPECT_FALSE(manager.IsAnimating(&fields[1]));
    EXPECT_TRUE(manager.IsAnimating(&fields[2]));
    EXPECT_TRUE(manager.Cancel(&fields[2]));
    EXPECT_FALSE(manager.Cancel(&fields[2]));
    EXPECT_EQ(manager.GetRate(&fields[2]), 0.0f);
}

TEST(Transitions, StartingWithADurationMarksThePathUpToTheFirstMarkedAncestor) {
    CTransitionManager root, middle, leaf;
    middle.SetParentManager(&root);
    leaf.SetParentManager(&middle);
    for (CTransitionManager* manager : {&root, &middle, &leaf}) manager->SetActive(false);

    float field = 0.0f;
    leaf.StartTransition(&field, 1.0f, Type::kLinear, 0);  // at once: no mark
    EXPECT_FALSE(leaf.IsActive());
    leaf.StartTransition(&field, 1.0f, Type::kLinear, 100);
    EXPECT_TRUE(leaf.IsActive());
    EXPECT_TRUE(middle.IsActive());
    EXPECT_TRUE(root.IsActive());

    // The walk stops at a marked ancestor: the root above it is not touched.
    root.SetActive(false);
    leaf.SetActive(false);
    // The middle manager still carries its mark from the start above, so the walk from the leaf
    // ends there. It relies on the managers above a marked one being marked too.
    leaf.MarkActive();
    EXPECT_TRUE(leaf.IsActive());
    EXPECT_FALSE(root.IsActive());
}

TEST(Transitions, ABezierCurveIsEvaluatedOnItsSegments) {
    Bezier curve;
    const float points[][2] = {{0, 0}, {0.25f, 0}, {0.75f, 1}, {1, 1}};
    // As one cubic segment the points weigh 1/8, 3/8, 3/8 and 1/8 in the middle, which gives (3 *
    // 1 + 1) / 8 = 0.5.
    for (const auto& p : points) curve.AddPoint(p[0], p[1]);
    EXPECT_FLOAT_EQ(curve.Evaluate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(curve.Evaluate(1.0f), 1.0f);
}

}  // namespace
