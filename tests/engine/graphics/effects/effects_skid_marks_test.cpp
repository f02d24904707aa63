// The skid-marks object's rings of points: starts that were never continued are moved rather than
// repeated, a full ring drops its oldest point and keeps segments whole, and fading drops the points that
// vanish and empties an idle track.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/graphics/effects/qv_SkidMarks.h"

namespace effects_skid_marks_test {

std::uint32_t Alpha(std::uint32_t colour) { return colour >> 24; }

TEST(SkidMarksRing, AFullRingDropsItsOldestPointAndKeepsSegmentsWhole) {
    QV::SkidMarks* marks = QV::SkidMarks::Create();
    qvSkidTrack& track = marks->GetTrack(1);
    marks->AddPoint(1, {0, 0, 0}, {0.1f, 0, 0}, true);
    // Two starts in a row: the second reuses the first (a mark of one point is only moved).
    marks->AddPoint(1, {0, 0, 1}, {0.1f, 0, 0}, true);
    EXPECT_EQ(track.Count(), 1);
    EXPECT_FLOAT_EQ(track.points[0].left.z, 1.0f);
    for (int i = 0; i < kQvSkidTrackCapacity + 5; ++i) marks->AddPoint(1, {0, 0, 2.0f + i}, {0.1f, 0, 0}, false);
    EXPECT_EQ(track.Count(), kQvSkidTrackCapacity - 1);
    EXPECT_EQ(track.points[static_cast<std::size_t>(track.tail)].state, kQvSkidPointStart);
    EXPECT_EQ(marks->GetTrack(0).Count(), 0);
    marks->Release();
}

TEST(SkidMarksRing, FadingDropsVanishedPointsAndEmptiesAnIdleTrack) {
    QV::SkidMarks* marks = QV::SkidMarks::Create();
    qvSkidTrack& track = marks->GetTrack(0);
    track.flags |= kQvSkidTrackNoFadeIn;
    const std::uint32_t alphas[] = {10, 40, 200};
    for (int i = 0; i < 3; ++i) {
        marks->AddPoint(0, {0, 0, static_cast<float>(i)}, {0.1f, 0, 0}, i == 0);
        track.points[static_cast<std::size_t>(track.last)].colour = alphas[i] << 24;
    }
    marks->FadeTrack(0, 20);
    ASSERT_EQ(track.Count(), 2);
    EXPECT_EQ(track.points[static_cast<std::size_t>(track.tail)].state, kQvSkidPointStart);
    EXPECT_EQ(Alpha(track.points[1].colour), 20u);
    EXPECT_EQ(Alpha(track.points[2].colour), 180u);
    marks->FadeTrack(0, 200);
    EXPECT_TRUE(track.IsEmpty());
    EXPECT_EQ(track.head, 0);
    marks->Release();
}

}  // namespace effects_skid_marks_test
