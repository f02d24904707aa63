// Playback on a skinned lump: time to frame and fraction (bias, snapping, wrapping both ways), clamped
// spherical playback, root motion banked across loops, the attach variants and upright rotations.
#include "skin_fixtures.h"

#include "engine/content/skin/qv_AnimationPlayback.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_RootMotion.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Upright.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv_skin_test {
namespace {

using QV::Lump;
using QV::SkinnedModel;

// Checks how playing a clip moves a skinned lump, using a very small model: one root bone at the
// origin. The playback tests build a clip, sometimes give it root motion along Z, attach it to a
// lump and then set times or frames. Results are read from the SkinnedModel's frame, fraction and
// flags, and from the lump's localMatrix, whose row 3 holds the position. Attaching comes first,
// because a time for a clip of several frames is refused unless that clip is the current one. The
// time used comes back from the call, so a looping caller can feed it in again.
const std::vector<BoneRow> kOne = {{"Root", -1, {0, 0, 0}}};

// A one-track clip of the frames at 25 fps.
ClipPtr Frames(int count) { return MakeClip({"Root"}, std::vector<std::vector<qvQuat>>(static_cast<std::size_t>(count), {Identity()})); }

// Root motion walking `stride` along +Z over the clip (frame f at f * stride / (count - 1)), no turning.
void Walk(qvAnimation* clip, float stride) {
    // The stride is split over the gaps between frames, one fewer than the frames, so the last
    // frame carries all of it: 2.0 over 26 frames gives 0.08 a frame and 2.0 at frame 25. The clip
    // needs two frames or more, as one would divide by zero.
    const float step = stride / static_cast<float>(clip->frameCount - 1);
    clip->rootMotionPositions.clear();
    for (std::uint32_t f = 0; f < clip->frameCount; ++f) clip->rootMotionPositions.push_back({0, 0, step * static_cast<float>(f)});
    // Root motion is a pair of arrays indexed by frame, so the rotations are filled to the same
    // length as the positions.
    clip->rootMotionRotations.assign(clip->frameCount, Identity());
}

// The mesh is declared before the lump, so it is destroyed after it and the lump never outlives
// the model attached to it. The plain pointer skinned is set in the constructor's body, once both
// exist.
struct Figure {
    Figure() : lump("walker") { skinned = AttachSkinned(&lump, mesh.get()); }
    ModelPtr mesh = MakeMesh("walker", kOne);
    Lump lump;
    SkinnedModel* skinned;
};

// At 25 fps the frame position is time * 25, split into a whole frame and a fraction. 0.5 s gives
// 12.5, so frame 12 and 0.5. 1.02 s gives 25.5, past the last frame, so one duration comes off and
// 0.02 s shows frame 0 and 0.5. -0.1 s gains a duration, and 0.9 s gives 22.5.
TEST(Playback, TimesGiveFramesAndFractions) {
    ClipPtr clip = Frames(26);
    // Twenty-six frames have 25 gaps, one second at 25 fps; the wrapped times in the table rest on
    // this.
    ASSERT_FLOAT_EQ(clip->duration, 1.0f);
    struct Case {
        float time;
        float used;
        int frame;
        float fraction;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 12, 0.5f},
        {1.02f, 0.02f, 0, 0.5f},
        {0.519968f, 0.519968f, 13, 0.0f},  // 12.9997 after the bias: snaps to the next frame
        {1.0f, 1.0f, 25, 0.0f},            // 25 is not above 25.0001: no wrap, the last frame
        {-0.1f, 0.9f, 22, 0.5f},
    };
    for (const Case& c : cases) {
        Figure figure;
        qv_Animation_Attach(&figure.lump, clip.get(), false, false);
        const float used = qv_Animation_SetTime(&figure.lump, clip.get(), c.time, false);
        EXPECT_NEAR(used, c.used, 1e-5f) << c.time;
        EXPECT_EQ(figure.skinned->frame, c.frame) << c.time;
        EXPECT_NEAR(figure.skinned->frameFraction, c.fraction, 1e-3f) << c.time;
        EXPECT_TRUE(figure.skinned->skinFlags.load() & kQvSkin_PosePending);
        // The flag follows the fraction: on a whole frame there is no second frame to blend with,
        // so it must be off.
        EXPECT_EQ((figure.skinned->skinFlags.load() & kQvSkin_LinearBlend) != 0, c.fraction > 0.0f) << c.time;
    }
}

TEST(Playback, SetTimeNeedsTheCurrentClipAndOneFrameClipsShowFrameZero) {
    Figure figure;
    ClipPtr clip = Frames(26);
    ClipPtr other = Frames(26);
    qv_Animation_Attach(&figure.lump, other.get(), false, false);
    // Flags and frame get known values, 0 and 3, so that a refused call can be seen to have
    // written neither.
    figure.skinned->skinFlags.store(0);
    figure.skinned->frame = 3;
    EXPECT_EQ(qv_Animation_SetTime(&figure.lump, clip.get(), 0.5f, false), 0.0f);
    EXPECT_EQ(figure.skinned->frame, 3);
    EXPECT_EQ(figure.skinned->skinFlags.load(), 0u);

    ClipPtr single = Frames(1);
    // The one-frame clip is not the attached one, yet its call is accepted: the time comes back as
    // given instead of wrapped, and the frame goes from 3 to 0.
    EXPECT_EQ(qv_Animation_SetTime(&figure.lump, single.get(), 7.5f, false), 7.5f);
    EXPECT_EQ(figure.skinned->frame, 0);

    // Clamped spherical playback: the time comes back unchanged, the last frame shows.
    qv_Animation_Attach(&figure.lump, clip.get(), false, false);
    // The flag is raised by hand so that the last check can tell clearing it from never having set
    // it.
    figure.skinned->skinFlags.fetch_or(kQvSkin_LinearBlend);
    EXPECT_EQ(qv_Animation_SetTimeSlerp(&figure.lump, clip.get(), 3.0f, false, false), 3.0f);
    EXPECT_EQ(figure.skinned->frame, 25);
    EXPECT_EQ(figure.skinned->frameFraction, 0.0f);
    qv_Animation_SetTimeSlerp(&figure.lump, clip.get(), 0.5f, false, false);
    EXPECT_NEAR(figure.skinned->frameFraction, 0.5f, 1e-3f);
    EXPECT_FALSE(figure.skinned->skinFlags.load() & kQvSkin_LinearBlend) << "the pose uses the spherical blend";
}

// Three seconds at half a frame a step make 150 steps of 0.04 along Z. If the finished stride were
// not kept when the time wraps, the lump would fall back by about 2, far beyond the limit of one
// frame's travel, 0.08.
TEST(Playback, LoopingBanksEachStrideWithoutAJump) {
    Figure figure;
    ClipPtr clip = Frames(26);
    Walk(clip.get(), 2.0f);
    qv_Animation_Attach(&figure.lump, clip.get(), true, true);
    float previous = figure.lump.localMatrix.m[3][2];
    float clock = 0.0f;
    const float step = 1.0f / 50.0f;  // half a frame
    const float oneFrame = 2.0f / 25.0f;
    float time = 0.0f;
    // The clock counts the total time, while time is wrapped by the call. The margin keeps
    // rounding in the summed steps from adding a 151st step.
    while (clock < 3.0f - 1e-4f) {
        clock += step;
        time = qv_Animation_SetTime(&figure.lump, clip.get(), time + step, true);
        const float z = figure.lump.localMatrix.m[3][2];
        EXPECT_LE(std::fabs(z - previous), oneFrame + 1e-4f) << "at " << clock;
        previous = z;
    }
    EXPECT_NEAR(figure.lump.localMatrix.m[3][2], 6.0f, 1e-3f) << "three strides further";

    // With root motion off and none asked for, the lump never moves.
    Figure still;
    // Root motion is switched off before attaching. The 200 steps of 0.02 s run four times the
    // clip's length, so wrapping is covered too, and the comparison is exact because a matrix left
    // alone picks up no rounding.
    qv_Animation_DisableRootMotion(&still.lump);
    qv_Animation_Attach(&still.lump, clip.get(), true, true);
    const qvM34 before = still.lump.localMatrix;
    float t = 0.0f;
    for (int i = 0; i < 200; ++i) t = qv_Animation_SetTime(&still.lump, clip.get(), t + step, false);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(still.lump.localMatrix.m[r][c], before.m[r][c]);
    }
}

TEST(Playback, AttachVariantsPlaceTheRootMotionOnTheLump) {
    ClipPtr clip = Frames(5);
    Walk(clip.get(), 4.0f);
    // Frame 0 gets a position and a turn of its own, so that the attach has something to cancel;
    // with an identity first frame, simply leaving the lump where it stands would pass as well.
    clip->rootMotionPositions[0] = {1, 0, 2};
    clip->rootMotionRotations[0] = TurnZ(30);
    // Rows 0 to 2 are the axes and row 3 the position: a quarter turn about Y with the Z axis
    // along +X, standing at (5, 0, 7).
    const qvM34 placed{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {5, 0, 7}}};

    Figure start;
    start.lump.SetMatrix(placed);
    qv_Animation_AttachAtStart(&start.lump, clip.get(), false);
    qvM34 first;
    ASSERT_TRUE(qv_Animation_GetRootMotionTransform(&start.lump, &first, clip.get(), 0));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(first.m[r][c], placed.m[r][c], 1e-5f) << r << c;
    }
    // Frames past the end wrap: frameCount + 2 is frame 2.
    qvM34 wrapped, two;
    qv_Animation_GetRootMotionTransform(&start.lump, &wrapped, clip.get(), 7);
    qv_Animation_GetRootMotionTransform(&start.lump, &two, clip.get(), 2);
    EXPECT_EQ(wrapped.m[3][2], two.m[3][2]);

    // Played backwards, the last frame continues where frame 0 was.
    Figure back;
    back.lump.SetMatrix(placed);
    qvM34 atZero;
    qv_Animation_AttachAtStart(&back.lump, clip.get(), false);
    qv_Animation_GetRootMotionTransform(&back.lump, &atZero, clip.get(), 0);
    qv_Animation_AttachReversed(&back.lump, clip.get(), true, false);
    qvM34 atLast;
    qv_Animation_GetRootMotionTransform(&back.lump, &atLast, clip.get(), 4);
    qvM34 expected;
    qvM34 rm0;
    qv_Animation_GetRootMotionMatrix(clip.get(), 0, &rm0);
    // The expected place is frame 0's own root motion taken through the lump's matrix as the
    // reversed attach left it, so the matrix has to be read after that call.
    qv_M34_Mul(&expected, rm0, back.lump.localMatrix);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(atLast.m[r][c], expected.m[r][c], 1e-5f) << r << c;
    }

    // FinishAtEnd banks the last frame and lets the clip go.
    Figure finish;
    qv_Animation_Attach(&finish.lump, clip.get(), true, false);
    qvM34 last;
    qv_Animation_GetRootMotionTransform(&finish.lump, &last, clip.get(), 4);
    qv_Animation_FinishAtEnd(&finish.lump, clip.get(), true);
    EXPECT_EQ(finish.skinned->animation, nullptr);
    EXPECT_EQ(finish.skinned->frame, 0);
}

TEST(Playback, UprightKeepsTheHeading) {
    // Heading a quarter turn about Y, then leaning forward.
    qvM34 m{{{0, 0.6f, -0.8f}, {0, 0.8f, 0.6f}, {1, 0, 0}, {3, 4, 5}}};
    qv_M33_MakeUpright(&m);
    const float expected[4][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {3, 4, 5}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-6f) << r << c;
    }
}

TEST(Playback, ApplyFramePosesAtOnceAndOverlaysBlendTheLump) {
    Figure figure;
    ClipPtr clip = MakeClip({"Root"}, {{Identity()}, {TurnZ(40)}});
    Walk(clip.get(), 1.0f);
    qv_Animation_Attach(&figure.lump, clip.get(), true, false);
    // The flags left by Attach are wiped, so the pending flag checked below has to come from
    // ApplyFrame.
    figure.skinned->skinFlags.store(0);
    qv_Animation_ApplyFrame(&figure.lump, clip.get(), 1, true);
    // The pose is read with no ApplyPendingPose in between, so ApplyFrame must have sampled it
    // itself; it marks the pose pending all the same.
    EXPECT_NEAR(figure.skinned->pose[0].rotation.z, TurnZ(40).z, 1e-6f);
    EXPECT_EQ(figure.skinned->frame, 1);
    EXPECT_NEAR(figure.lump.localMatrix.m[3][2], 1.0f, 1e-6f);
    EXPECT_TRUE(figure.skinned->skinFlags.load() & kQvSkin_PosePending);

    const qvM34 target{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 10, 10}}};
    ClipPtr overlay = Frames(3);
    // Time 0 puts the lump at the origin, so a weight of 0.5 towards (10, 10, 10) gives 0 + 0.5 *
    // 10 = 5. This variant does so for Y and leaves X at 0; the full overlay below moves X to 5 as
    // well.
    qv_Animation_SetTimeWithOverlayHeight(&figure.lump, clip.get(), 0.0f, true, overlay.get(), 2, 0.5f, &target);
    EXPECT_EQ(figure.skinned->overlayAnimation, overlay.get());
    EXPECT_EQ(figure.skinned->overlayFrame, 2);
    EXPECT_NEAR(figure.lump.localMatrix.m[3][1], 5.0f, 1e-5f);
    EXPECT_NEAR(figure.lump.localMatrix.m[3][0], 0.0f, 1e-5f) << "only the height is blended";
    qv_Animation_SetTimeWithOverlay(&figure.lump, clip.get(), 0.0f, true, overlay.get(), 2, 0.5f, &target);
    EXPECT_NEAR(figure.lump.localMatrix.m[3][0], 5.0f, 1e-5f);
}

}  // namespace
}  // namespace qv_skin_test
