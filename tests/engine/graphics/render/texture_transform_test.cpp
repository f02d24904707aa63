// Texture-slot transforms: which kind wins, the rotation about its centre, atlas frames fixed and from the
// clock, scrolling and waving, and a slot without any.
#include "engine/graphics/render/qv_TextureTransform.h"

#include "engine/graphics/device/qv_TexCoordSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv_texture_transform_test {

// The output starts as the identity, so a call that writes nothing hands back the identity and is
// told apart only by the result stored in filled.
std::vector<float> Evaluate(const QV::TexCoordSource& source, float t, bool* filled, const float* matrix = nullptr) {
    float out[6] = {1, 0, 0, 1, 0, 0};
    *filled = qv_Material_EvaluateTextureTransform(source, matrix, t, out);
    return std::vector<float>(out, out + 6);
}

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << "m" << i;
}

TEST(TextureTransform, EachKindGivesItsMatrixAndTheFirstInOrderWins) {
    QV::TexCoordSource rotating;
    rotating.modes = QV::kTexCoordMode_Rotating;
    rotating.rotationSpeed = 90.0f;
    rotating.rotateOffsetU = 0.25f;
    rotating.rotateOffsetV = 0.75f;
    bool filled = false;
    // One second at 90 degrees a second is a quarter turn. The centre maps to itself: u = 1.0 -
    // 0.75 = 0.25 and v = 0.25 + 0.5 = 0.75.
    ExpectNear(Evaluate(rotating, 1.0f, &filled), {0, 1, -1, 0, 1.0f, 0.5f});
    EXPECT_TRUE(filled);

    QV::TexCoordSource scrolling = rotating;
    scrolling.modes = QV::kTexCoordMode_Rotating | QV::kTexCoordMode_Scrolling;
    scrolling.scrollX = 0.5f;
    scrolling.scrollY = -1.0f;
    // Scrolling wins over the rotation bit still set: the offsets are 2 s x 0.5 = 1 and 2 s x -1 =
    // -2, with no turn left in the matrix.
    ExpectNear(Evaluate(scrolling, 2.0f, &filled), {1, 0, 0, 1, 1.0f, -2.0f});

    QV::TexCoordSource waving;
    waving.modes = QV::kTexCoordMode_Waving;
    waving.waveFrequencyU = 2.0f;
    waving.waveFrequencyV = 3.0f;
    waving.waveAmplitudeU = 0.1f;
    waving.waveAmplitudeV = 0.2f;
    ExpectNear(Evaluate(waving, 0.5f, &filled), {1, 0, 0, 1, std::sin(1.0f) * 0.1f, std::cos(1.5f) * 0.2f});

    QV::TexCoordSource animated;
    animated.modes = QV::kTexCoordMode_FlipBook | QV::kTexCoordMode_Scrolling;
    animated.framesX = 4;
    animated.framesY = 2;
    animated.frameRate = 10.0f;
    // Frame 5 is current at 0.55 s x 10; in a 4 x 2 atlas that is column 1, row 1, hence the
    // offsets 0.25 and 0.5.
    ExpectNear(Evaluate(animated, 0.55f, &filled), {0.25f, 0, 0, 0.5f, 0.25f, 0.5f});

    QV::TexCoordSource fixed = animated;
    fixed.modes |= QV::kTexCoordMode_FlipBookSelect;
    fixed.framesY = 1;
    fixed.flipBookSelectFrame = 3;
    ExpectNear(Evaluate(fixed, 0.55f, &filled), {0.25f, 0, 0, 1, 0.75f, 3.0f});

    const float explicitMatrix[6] = {2, 0, 0, 2, 0.5f, 0.5f};
    // A matrix passed in beats the mode bits, even with three of them set.
    ExpectNear(Evaluate(fixed, 0.55f, &filled, explicitMatrix), {2, 0, 0, 2, 0.5f, 0.5f});
}

TEST(TextureTransform, NoKindLeavesTheCallersMatrixAndAnEmptyAtlasIsOneFrame) {
    QV::TexCoordSource none;
    bool filled = true;
    // The flag starts true, so finding it false proves that the call reported it.
    ExpectNear(Evaluate(none, 3.0f, &filled), {1, 0, 0, 1, 0, 0});
    EXPECT_FALSE(filled);

    QV::TexCoordSource empty;
    empty.modes = QV::kTexCoordMode_FlipBook;
    empty.framesX = 0;
    empty.framesY = 0;
    empty.frameRate = 2.0f;
    const std::vector<float> m = Evaluate(empty, 1.0f, &filled);
    EXPECT_TRUE(filled);
    // Dividing by the zero frame counts would give infinite scales here.
    for (float v : m) EXPECT_TRUE(std::isfinite(v));
    ExpectNear(m, {1, 0, 0, 1, 0, 2});
}

}  // namespace qv_texture_transform_test
