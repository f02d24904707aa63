// The skid-marks object's rings of points: starts that were never continued are moved rather than
// repeated, a full ring drops its oldest point and keeps segments whole, and fading drops the points that
// vanish and empties an idle track; the marks draw with their own material, holding the mark image.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_ShaderParams.h"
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

namespace skid_material_test {

// The marks draw with their own material: "Skid material" on "decal_over", holding the mark image.
TEST(SkidMarksMaterial, TheMarksMaterialHoldsTheImageOnTheDecalEffect) {
    qvImage* image = qv_Image_CreateEmpty(16, 16, QV_IMAGE_8888, "skid");
    ASSERT_NE(image, nullptr);
    image->AddRef();  // the test's own, beside the one handed to the marks
    QV::SkidMarks* marks = QV::SkidMarks::Create(image);
    QV::Material* material = marks->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "Skid material");
    EXPECT_EQ(material->GetEffectName(), "decal_over");
    EXPECT_EQ(material->GetTexture(QV::Graphics::kQvTexId_DiffuseColour), image);
    EXPECT_EQ(image->GetRefCount(), 2) << "the marks handed their reference to the material";
    marks->Release();
    EXPECT_EQ(image->GetRefCount(), 1) << "the material let go of the image";
    qv_Image_Release(image);

    // Without an image: the default texture (none without a graphics device).
    QV::SkidMarks* plain = QV::SkidMarks::Create();
    ASSERT_NE(plain->GetMaterial(), nullptr);
    EXPECT_EQ(plain->GetMaterial()->GetEffectName(), "decal_over");
    plain->Release();
}

}  // namespace skid_material_test
