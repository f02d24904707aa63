// Timelines and the small value types of effect components: baking, curve and linear evaluation,
// constancy, the callbacks that mark a timeline dirty, copies, the key text and the clamped forms that
// keep bad key data inside the tables.
#include "engine/graphics/effects/qv_TimelineProperty.h"
#include "engine/graphics/effects/qv_TimelineRecorder.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Replaces every key of a timeline, then fires its listener once by hand, so the change arrives as
// a single event after the last key is in place. The tables are not rebuilt here, so a test that
// reads them calls Bake afterwards. An empty list is valid and leaves a timeline without keys.
template <class T>
void SetKeys(TimelineProperty<T>& timeline, const std::vector<VFXKeyframe<T>>& keys) {
    timeline.Clear();
    for (const auto& key : keys) timeline.Append(key);
    timeline.listener->InvokeNone();  // what a whole replacement from a script runs
}

// Builds one cubic segment: anchor, two controls, anchor, with the values 0, 0, 10, 10. At the
// fraction u its value is 10 x (3u² - 2u³), which the tests below rely on. The variations of the
// anchors and of the controls are separate parameters, so a test can show which of them count.
std::vector<VFXKeyframe<float>> Curve(float control1 = 0.2f, float control2 = 0.8f, float endVariation = 0.0f,
                                      float controlVariation = 0.0f) {
    return {{0.0f, 0.0f, endVariation},
            {control1, 0.0f, controlVariation},
            {control2, 10.0f, controlVariation},
            {1.0f, 10.0f, endVariation}};
}

TEST(Timeline, BakeSamplesAtSinglePrecisionSums) {
    TimelineProperty<float> timeline(2.0f);
    float expected = 0.0f;
    // The expected time is accumulated the way the table is. Computing k x 0.025f instead would
    // round differently, and the exact comparisons would fail; the rounding errors add up to the
    // 0.99999958 checked below.
    for (int k = 0; k < 41; ++k, expected += 0.025f) EXPECT_EQ(timeline.sampleTimes[k], expected) << k;
    EXPECT_EQ(timeline.sampleTimes[40], 0.99999958f);
    EXPECT_EQ(timeline.sampleTimes[41], 1.0f);
    // Because the sums stop just short of 1, the table adds an exact 1.0 and a guard sample at
    // 1.1. The guard repeats the value at 1.0, so interpolating past the end stays flat, and the
    // stored inverse span has a gap other than zero to work with.
    EXPECT_EQ(timeline.sampleTimes[42], 1.1f);
    EXPECT_EQ(timeline.sampleInvSpans[41], 1.0f / (1.1f - 1.0f));
    EXPECT_EQ(timeline.sampleValues[42], timeline.sampleValues[41]);

    // The default keys have no variation, so the random factor must not change the result. These
    // reads come before the explicit Bake, so a newly built timeline has to be usable already.
    for (float t : {0.0f, 0.5f, 1.0f})
        for (float r : {-1.0f, 0.0f, 1.0f}) EXPECT_FLOAT_EQ(timeline.Evaluate(t, r), 2.0f) << t << " " << r;
    timeline.Bake();
    EXPECT_TRUE(timeline.isConstant);
    EXPECT_FALSE(timeline.dirty);
    EXPECT_FALSE(timeline.IsAlwaysZero());
    EXPECT_TRUE(TimelineProperty<float>().IsAlwaysZero());
}

// The times of the control keys must not matter: all three pairs give the same results, because u
// runs linearly between the anchors. At t = 0.25 the value is 10 x (3 x 0.0625 - 2 x 0.015625) =
// 1.5625. The tested times lie on multiples of the 0.025 sample step; midway between samples near
// 0.25, straight interpolation would be about 0.002 off and miss the 1e-5 tolerance.
TEST(Timeline, FloatCurveFollowsTheBezierOfTheValues) {
    struct Case {
        float control1, control2;
    };
    for (const Case& c : {Case{0.2f, 0.8f}, Case{0.5f, 0.6f}, Case{0.05f, 0.95f}}) {
        TimelineProperty<float> timeline;
        SetKeys(timeline, Curve(c.control1, c.control2));
        timeline.Bake();
        EXPECT_FALSE(timeline.isConstant);
        EXPECT_NEAR(timeline.Evaluate(0.5f, 0.0f), 5.0f, 1e-5f);
        EXPECT_NEAR(timeline.Evaluate(0.25f, 0.0f), 1.5625f, 1e-5f);
        EXPECT_NEAR(timeline.Evaluate(1.0f, 0.0f), 10.0f, 1e-5f);
        // EvaluateKeys works from the keys instead of the baked samples, so this checks that both
        // routes agree.
        EXPECT_NEAR(timeline.EvaluateKeys(0.25f).value, 1.5625f, 1e-5f);
    }
}

// A result is the value plus the variation times the random factor, so a factor of -1 gives the
// lower edge of the range and 0 the plain value.
TEST(Timeline, VariationScalesWithTheRandomFactor) {
    TimelineProperty<float> curve;
    SetKeys(curve, Curve(0.2f, 0.8f, 4.0f, 0.0f));
    curve.Bake();
    TimelineProperty<float> controls;  // the control keys' variations play no part
    SetKeys(controls, Curve(0.2f, 0.8f, 0.0f, 4.0f));
    controls.Bake();
    TimelineProperty<int> counts(0);
    SetKeys(counts, {{0.0f, 0, 4}, {1.0f, 10, 4}});
    counts.Bake();
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        const float plain = curve.EvaluateParts(t).value;
        EXPECT_NEAR(curve.Evaluate(t, -1.0f), plain - 4.0f, 1e-5f) << t;
        EXPECT_NEAR(curve.Evaluate(t, 0.0f), plain, 1e-5f) << t;
        EXPECT_NEAR(controls.EvaluateParts(t).variation, 0.0f, 1e-6f) << t;
        // At t = 0.25 the sample is already truncated to 2, so the result is 2 - 4 = -2. If the
        // sample kept its fraction, 2.5 - 4 = -1.5 would truncate to -1.
        EXPECT_EQ(counts.Evaluate(t, -1.0f), static_cast<int>(10.0f * t) - 4) << t;  // the baked samples are whole
    }
}

TEST(Timeline, IntTimelineInterpolatesAndTruncates) {
    TimelineProperty<int> timeline(0);
    SetKeys(timeline, {{0.0f, 0, 0}, {1.0f, 10, 0}});
    timeline.Bake();
    EXPECT_EQ(timeline.Evaluate(0.5f, 0.0f), 5);
    // The exact value is 2.5, and an int timeline drops the fraction instead of rounding.
    EXPECT_EQ(timeline.Evaluate(0.25f, 0.0f), 2);
    EXPECT_EQ(timeline.Evaluate(1.0f, 0.0f), 10);
    EXPECT_EQ(timeline.value, 10);
}

// The listener's quick check compares only the key values, while Bake also takes the variations
// into account. Three plus or minus one is not constant, so isConstant is final only once dirty
// has been cleared.
TEST(Timeline, EqualValuesWithVariationAreConstantOnlyUntilTheBake) {
    TimelineProperty<float> floats(3.0f);
    for (auto& key : floats) key.variation = 1.0f;
    floats.listener->InvokeNone();
    EXPECT_TRUE(floats.isConstant);
    EXPECT_TRUE(floats.dirty);
    floats.Bake();
    EXPECT_FALSE(floats.isConstant);

    TimelineProperty<int> ints(3);
    SetKeys(ints, {{0.0f, 3, 1}, {1.0f, 3, 1}});
    EXPECT_TRUE(ints.isConstant);
    ints.Bake();
    EXPECT_FALSE(ints.isConstant);
}

TEST(Timeline, KeyEditMarksDirtyAndOldTablesStayUntilTheBake) {
    TimelineProperty<float> timeline(1.0f);
    timeline.Bake();
    ASSERT_FALSE(timeline.dirty);
    // One field of the last key edited from a script: the key's own callback reports it.
    auto& key = timeline[3];
    // A plain write to the field tells the timeline nothing. The notifier call below passes the
    // change on, and a script edit has to make the same call.
    key.value = 9.0f;
    unsigned int field = 1;
    ASSERT_NE(key.notifier, nullptr);
    key.notifier->InvokeTwo(&field, &key);
    EXPECT_TRUE(timeline.dirty);
    // Constancy is updated in the callback itself, since the values are now 1, 1, 1, 9, but the
    // samples still hold the old curve. Evaluation therefore returns 1 until the Bake below.
    EXPECT_FALSE(timeline.isConstant);
    EXPECT_FLOAT_EQ(timeline.Evaluate(1.0f, 0.0f), 1.0f);
    timeline.Bake();
    EXPECT_FLOAT_EQ(timeline.Evaluate(1.0f, 0.0f), 9.0f);

    // A whole key replaced: the timeline's element callback rebinds the new key.
    timeline.Bake();
    timeline[0] = VFXKeyframe<float>(0.0f, 9.0f, 0.0f);
    std::int32_t position = 0;
    timeline.notifier->InvokeTwo(&position, &timeline.scratch);
    EXPECT_TRUE(timeline.dirty);
    ASSERT_NE(timeline[0].listener, nullptr);
    // Baking clears the mark left by the element callback, so the dirty flag checked at the end
    // can only come from the new key's own listener. That proves the key was bound again to this
    // timeline.
    timeline.Bake();
    timeline[0].listener->InvokeNone();
    EXPECT_TRUE(timeline.dirty);
}

TEST(Timeline, CopyKeepsKeysAndNamesAndEndsDirty) {
    TimelineProperty<float> source;
    SetKeys(source, Curve());
    source.SetName("start", 0);
    source.Bake();
    TimelineProperty<float> copy(source);
    // The source was baked and not dirty, yet its copy has to be baked before use. The keys'
    // callbacks are bound in the copy as well, so later edits reach the right timeline.
    EXPECT_TRUE(copy.dirty);
    ASSERT_EQ(copy.count(), 4u);
    EXPECT_EQ(copy.IndexOf("start"), 0);
    EXPECT_NE(copy[3].listener, nullptr);
    copy.Bake();
    EXPECT_NEAR(copy.Evaluate(0.5f, 0.0f), 5.0f, 1e-5f);
    // The copy's keys read their own values.
    EXPECT_TRUE(copy[3].RefersToOwnValue());
}

TEST(Timeline, TableEvaluationClampsTheTime) {
    TimelineProperty<float> timeline;
    SetKeys(timeline, Curve());
    timeline.Bake();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float t, expected;
    };
    // NaN fails every ordered comparison, so the clamp has to send it to the start on purpose or
    // it could become a table index. 1.06 falls between the samples at 1.0 and 1.1, which are
    // equal, and 50 is clamped to the end. The single, split and batch evaluations must all agree.
    for (const Case& c : {Case{-0.5f, 0.0f}, Case{nan, 0.0f}, Case{1.06f, 10.0f}, Case{50.0f, 10.0f}}) {
        EXPECT_NEAR(timeline.Evaluate(c.t, 0.0f), c.expected, 1e-5f) << c.t;
        EXPECT_NEAR(timeline.EvaluateParts(c.t).value, c.expected, 1e-5f) << c.t;
        // Starting out at -1, which is none of the expected values, exposes a batch call that
        // writes nothing.
        float out = -1.0f, zero = 0.0f;
        timeline.EvaluateMany(&out, &c.t, 1, &zero, nullptr);
        EXPECT_NEAR(out, c.expected, 1e-5f) << c.t;
    }
    TimelineProperty<int> ints(0);
    SetKeys(ints, {{0.0f, 0, 0}, {1.0f, 10, 0}});
    ints.Bake();
    EXPECT_EQ(ints.Evaluate(7.0f, 0.0f), 10);
    EXPECT_EQ(ints.Evaluate(-7.0f, 0.0f), 0);
}

TEST(Timeline, EvaluateManyMatchesEvaluate) {
    TimelineProperty<float> timeline;
    SetKeys(timeline, Curve(0.2f, 0.8f, 2.0f));
    timeline.Bake();
    const std::vector<float> ages = {0.0f, 0.1f, 0.33f, 0.5f, 0.77f, 1.0f};
    const std::vector<float> randoms = {1.0f, -1.0f, 0.5f, 0.0f, -0.25f, 1.0f};
    const std::vector<float> scales = {1.0f, 2.0f, 0.5f, 3.0f, 1.0f, 0.0f};
    std::vector<float> plain(ages.size()), scaled(ages.size());
    timeline.EvaluateMany(plain.data(), ages.data(), 6, randoms.data(), nullptr);
    timeline.EvaluateMany(scaled.data(), ages.data(), 6, randoms.data(), scales.data());
    for (std::size_t i = 0; i < ages.size(); ++i) {
        const float expected = timeline.Evaluate(ages[i], randoms[i]);
        EXPECT_FLOAT_EQ(plain[i], expected) << i;
        EXPECT_FLOAT_EQ(scaled[i], expected * scales[i]) << i;
    }
    // A constant timeline must still apply each particle's scale, including the 0 of the last
    // entry.
    TimelineProperty<float> constant(3.0f);
    constant.Bake();
    timeline.EvaluateMany(plain.data(), ages.data(), 6, randoms.data(), nullptr);
    constant.EvaluateMany(scaled.data(), ages.data(), 6, randoms.data(), scales.data());
    for (std::size_t i = 0; i < ages.size(); ++i) EXPECT_FLOAT_EQ(scaled[i], 3.0f * scales[i]) << i;
}

TEST(Timeline, IncompleteKeysNeverReadPastThem) {
    TimelineProperty<int> ints(4);
    // Without keys, the default given at construction is the answer; with a single key, that key
    // answers at any time.
    SetKeys(ints, {});
    EXPECT_EQ(ints.EvaluateKeys(0.5f).value, 4);
    SetKeys(ints, {{0.3f, 7, 0}});
    EXPECT_EQ(ints.EvaluateKeys(0.9f).value, 7);
    SetKeys(ints, {{0.0f, 1, 0}, {0.5f, 3, 0}, {0.5f, 8, 0}, {0.8f, 8, 0}});  // equal times take the later key
    // At exactly 0.5 the segment ending there still answers with 3. Just after it, the segment
    // from the second key at 0.5 takes over, and both of its ends are 8.
    EXPECT_EQ(ints.EvaluateKeys(0.5f).value, 3);
    EXPECT_EQ(ints.EvaluateKeys(0.6f).value, 8);
    EXPECT_EQ(ints.EvaluateKeys(0.95f).value, 8);  // past the last key
    SetKeys(ints, {{0.0f, 0, 0}, {0.5f, 5, 0}, {0.2f, 9, 0}});  // unordered
    // Unordered keys have no defined curve, so only the range of the key values is checked.
    for (float t : {0.1f, 0.4f, 0.6f, 1.0f}) {
        const int v = ints.EvaluateKeys(t).value;
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 9);
    }

    TimelineProperty<float> floats(2.5f);
    // A float segment needs four keys. With two, neither key is used, and the default fills both
    // the value and the variation.
    SetKeys(floats, {{0.0f, 1.0f, 3.0f}, {1.0f, 7.0f, 3.0f}});  // no complete segment
    const auto& key = floats.EvaluateKeys(0.5f);
    EXPECT_FLOAT_EQ(key.value, 2.5f);
    EXPECT_FLOAT_EQ(key.variation, 2.5f);
    floats.Bake();
    EXPECT_FALSE(floats.isConstant) << "the default stands as variation too, which is not 0";
    SetKeys(floats, {{0.0f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}, {0.2f, 6.0f, 0.0f}, {0.5f, 6.0f, 1.0f}});
    EXPECT_FLOAT_EQ(floats.EvaluateKeys(0.5f).value, 6.0f);  // the end anchor closes its segment
    EXPECT_FLOAT_EQ(floats.EvaluateKeys(0.9f).value, 2.5f);  // past the last end key: the default
    EXPECT_FLOAT_EQ(floats.EvaluateKeys(0.9f).variation, 2.5f);
    // Before the first anchor the first segment is extrapolated, not clamped.
    SetKeys(floats, {{0.5f, 0.0f, 0.0f}, {0.6f, 1.0f, 0.0f}, {0.9f, 2.0f, 0.0f}, {1.0f, 3.0f, 0.0f}});
    // Here u = (0 - 0.5) / (1.0 - 0.5) = -1, and the evenly spaced values 0, 1, 2, 3 make the
    // curve 3u. Times before the first anchor thus behave differently from times after the last,
    // which give the default.
    EXPECT_FLOAT_EQ(floats.EvaluateKeys(0.0f).value, -3.0f);  // u = -1 on a straight line 0..3
}

TEST(Timeline, ColourTimelineEvaluatesFromItsKeys) {
    TimelineProperty<vfxColour> colours(vfxColour(10, 20, 30));
    EXPECT_EQ(colours.count(), 2u);
    EXPECT_EQ(colours.Evaluate(0.5f, 1.0f), vfxColour(10, 20, 30));
    EXPECT_TRUE(colours.isConstant);
    VFXKeyframe<vfxColour> a(0.0f, vfxColour(0, 100, 200), vfxColour(2, 2, 2));
    VFXKeyframe<vfxColour> b(1.0f, vfxColour(100, 0, 200), vfxColour(4, 4, 4));
    SetKeys(colours, {a, b});
    EXPECT_FALSE(colours.isConstant);
    EXPECT_EQ(colours.Evaluate(0.5f, 0.0f), vfxColour(50, 50, 200));
    // The variation is interpolated too: halfway between 2 and 4 it is 3, so a random of -1 lowers
    // each channel by 3. No Bake is called in this test.
    EXPECT_EQ(colours.Evaluate(0.5f, -1.0f), vfxColour(47, 47, 197));
    EXPECT_EQ(colours.Evaluate(2.0f, 0.0f), vfxColour(100, 0, 200));
    // Colour timelines start with two keys; passing true asks for the four-key layout instead.
    colours.InitDefaultKeys(true);
    EXPECT_EQ(colours.count(), 4u);
}

TEST(Timeline, KeysTextPerType) {
    TimelineProperty<float> floats(1.5f);
    std::string text;
    floats.AppendKeysText(text);
    // Every key ends with a comma and a space, the last one included, so code that reads or joins
    // this text has to expect the trailing separator.
    EXPECT_EQ(text,
              "{0.0000, 1.5000, 0.0000}, {0.2000, 1.5000, 0.0000}, {0.8000, 1.5000, 0.0000}, "
              "{1.0000, 1.5000, 0.0000}, ");
    TimelineProperty<int> ints(3);
    text.clear();
    ints.AppendKeysText(text);
    EXPECT_EQ(text, "{0.0000, 3, 0}, {1.0000, 3, 0}, ");
    TimelineProperty<vfxColour> colours(vfxColour(1, 2, 3));
    colours[1].variation = vfxColour(4, 5, 6);
    text.clear();
    colours.AppendKeysText(text);
    EXPECT_EQ(text, "{ 0.0000, { 1, 2, 3}, { 0, 0, 0} }, { 1.0000, { 1, 2, 3}, { 4, 5, 6} }, ");
}

// ---- Recording ---------------------------------------------------------------------------------------

// Sets the recorder capacity for one test and puts the previous one back.
struct RecorderCapacity {
    // The old capacity is read in the initialiser, before the body sets the new one; in the
    // reverse order the destructor would restore the test's own value. Tests declare this object
    // first, so it is destroyed after their properties, even when an ASSERT returns early.
    explicit RecorderCapacity(std::uint32_t capacity) : previous(qv_Timeline_GetRecorderCapacity()) {
        qv_Timeline_SetRecorderCapacity(capacity);
    }
    ~RecorderCapacity() { qv_Timeline_SetRecorderCapacity(previous); }
    std::uint32_t previous;
};

TEST(TimelineRecording, CopiesTakeConsecutiveIdsAndOnlyThoseNotStaticAreLive) {
    RecorderCapacity off(0);
    TimelineProperty<float> made(1.0f);
    EXPECT_EQ(made.id, 0u) << "a property made, not copied, has no id";
    EXPECT_FALSE(made.IsLive());
    // The count covers the whole process, so the test compares against this baseline instead of
    // assuming zero.
    const std::uint32_t live = qv_Timeline_GetLiveProperties();
    TimelineProperty<float> first(made);
    TimelineProperty<float> second(made);
    EXPECT_GE(first.id, 1u);
    EXPECT_EQ(second.id, first.id + 1);
    EXPECT_EQ(qv_Timeline_GetLiveProperties(), live + 2);
    // Set only after the first two copies, so they stay live. The copy made below inherits the
    // flag and is left out of the count.
    made.isStatic = true;
    {
        TimelineProperty<float> still(made);
        EXPECT_TRUE(still.isStatic);
        EXPECT_FALSE(still.IsLive());
        EXPECT_EQ(qv_Timeline_GetLiveProperties(), live + 2);
    }
    // Assignment keeps the target's own id; the copy reads its own value, not the source's.
    first.value = 3.0f;
    second = first;
    EXPECT_EQ(second.id, first.id + 1);
    EXPECT_EQ(second.valueSource, &second.value);
    EXPECT_FALSE(qv_Timeline_HasRecorder()) << "no capacity: never a recorder";
    // Marking and taking a change work without a recorder; only the value is lost, which is why 0
    // comes back below and not 3.
    second.MarkChanged();
    EXPECT_TRUE(second.TakeChange(false));
    EXPECT_EQ(second.GetRecordedValue(0), 0.0f) << "nothing recorded, and the property is not static";
    made.value = 7.0f;
    EXPECT_EQ(made.GetRecordedValue(0), 7.0f) << "a static property reads its value without a recorder";
}

TEST(TimelineRecording, AChangeIsRecordedOnceForTheOwnerAndKeyAndTheLastLivePropertyDeletesTheRecorder) {
    RecorderCapacity on(8);
    const std::uint32_t liveBefore = qv_Timeline_GetLiveProperties();
    // The owner is identified by its address, so the value of this int plays no part.
    const int owner = 0;
    TimelineProperty<float> source(0.0f);
    source.owner = &owner;
    source.key = 5;
    {
        TimelineProperty<float> property(source);
        ASSERT_TRUE(qv_Timeline_HasRecorder()) << "made by the first live copy";
        EXPECT_EQ(property.owner, &owner);
        property.value = 2.5f;
        property.MarkChanged();
        property.MarkChanged();
        EXPECT_TRUE(property.TakeChange(false));
        EXPECT_FALSE(property.TakeChange(false)) << "set twice, taken once";
        EXPECT_EQ(property.GetRecordedValue(5), 2.5f);
        EXPECT_EQ(property.GetRecordedValue(6), 0.0f) << "another key of the owner has nothing";

        // Suppressed, or a kind that is not recorded: the mark is taken, nothing recorded.
        property.value = 4.0f;
        property.MarkChanged();
        EXPECT_TRUE(property.TakeChange(true));
        property.kind = 0;
        property.MarkChanged();
        EXPECT_TRUE(property.TakeChange(false));
        EXPECT_EQ(property.GetRecordedValue(5), 2.5f);
        property.kind = TimelineProperty<float>::kRecordableFloat;
        property.MarkChanged();
        property.TakeChange(false);
        EXPECT_EQ(property.GetRecordedValue(5), 4.0f) << "the latest entry wins";
    }
    // The recorder is shared by the process, so its deletion can be expected only if no other
    // property was live when the test began.
    if (liveBefore == 0) {
        EXPECT_FALSE(qv_Timeline_HasRecorder()) << "gone with the last live property";
    }
}

// With room for two entries, the third write replaces the oldest, which is a's. Both ints hold 0,
// so a lookup that compared values instead of addresses would mix up the owners. The write count
// is a running total and reaches 3 although only two entries are kept.
TEST(TimelineRecording, TheRingKeepsTheLatestEntriesOfItsCapacity) {
    qvTimelineRecorder recorder(2);
    const int a = 0;
    const int b = 0;
    recorder.Record(&a, 1, 1.0f);
    recorder.Record(&b, 1, 2.0f);
    ASSERT_NE(recorder.Find(&a, 1), nullptr);
    EXPECT_EQ(recorder.Find(&a, 1)->value, 1.0f);
    recorder.Record(&b, 1, 3.0f);
    EXPECT_EQ(recorder.Find(&a, 1), nullptr) << "overwritten by the third";
    EXPECT_EQ(recorder.Find(&b, 1)->value, 3.0f);
    EXPECT_EQ(recorder.GetWriteCount(), 3u);
    EXPECT_EQ(qvTimelineRecorder(0).Find(&a, 1), nullptr);
}

// A key whose pointer refers to its own value is pointed at the copy's value when copied, while a
// pointer to an outside variable is kept. Assignment follows the same rule, so the assigned key
// reads 42 instead of its stored 3 and later follows the variable to 7.
TEST(VfxValueTypes, KeyframeCopyRuleAndVectors) {
    VFXKeyframe<int> own(0.5f, 3, 1);
    int global = 42;
    VFXKeyframe<int> external(0.5f, 3, 1);
    external.valueRef = &global;
    const VFXKeyframe<int> ownCopy(own);
    const VFXKeyframe<int> externalCopy(external);
    EXPECT_TRUE(ownCopy.RefersToOwnValue());
    EXPECT_EQ(externalCopy.valueRef, &global);
    VFXKeyframe<int> assigned;
    assigned = external;
    EXPECT_EQ(assigned.Value(), 42);
    global = 7;
    EXPECT_EQ(assigned.Value(), 7);

    const VFXKeyframe<float> fresh;
    EXPECT_EQ(fresh.time, 0.0f);
    EXPECT_EQ(fresh.value, 0.0f);
    EXPECT_EQ(fresh.variation, 0.0f);
    EXPECT_EQ(vfxColour(), vfxColour(0, 0, 0));
    EXPECT_NE(vfxColour(1, 2, 3), vfxColour(1, 2, 4));
    const vfxVec<unsigned int, 2> layer;
    EXPECT_EQ(layer[0], 0u);
    // The default of this unsigned pair is 0 and 128, not all zeros.
    EXPECT_EQ(layer[1], 128u);
    const vfxVec<vfxColour, 2> pair;
    EXPECT_EQ(pair[1], vfxColour());

    RangedProperty<float> rotation;
    rotation.Append(5.0f);
    rotation.variations.Resize(5, 1.0f);
    // Reset brings both lists to three entries: the single value is padded with zeros and the five
    // variations are cut down. Existing entries survive, so Draw gives 5 + 1 x -1 = 4.
    rotation.Reset();
    ASSERT_EQ(rotation.count(), 3u);
    ASSERT_EQ(rotation.variations.count(), 3u);
    EXPECT_EQ(rotation[0], 5.0f);
    EXPECT_EQ(rotation[2], 0.0f);
    EXPECT_FLOAT_EQ(rotation.Draw(0, -1.0f), 4.0f);
}

} // namespace
