// Animation: clips and their files, cross-fades, playback and root motion.
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/skin/qv_AnimationPlayback.h"
#include "engine/content/skin/qv_CrossFade.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_RootMotion.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Upright.h"
#include "engine/maths/vector/qv_Vector.h"
#include "tests/support/byte_builder.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

#include "skin_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

// Animation clips: decoding every rotation encoding and offset layout from byte images, refusing images
// whose counts do not fit, saving and loading again, clips made in code or captured from a lump, and how
// paths that do not resolve or do not read are reported.
namespace qv_skin_test {
namespace {

using qv_test::Bytes;

// The header of a clip file; the flags word only from version 257.
Bytes Header(std::int16_t version, std::uint16_t flags, std::uint16_t fps, std::uint32_t frames, std::uint32_t tracks) {
    // Parts are appended in file order, low fields first; the tests then chain the track names,
    // frames and offsets onto the returned builder.
    Bytes b;
    b.U16(static_cast<std::uint16_t>(version));
    // Writing the flags word for version 256 would shift the rate and both counts by two bytes.
    if (version >= 257) b.U16(flags);
    b.U16(fps).U32(frames).U32(tracks);
    return b;
}

// Ownership of the decoded clip passes to the ClipPtr, and a null result stays null for the
// refusal tests.
ClipPtr Decode(const Bytes& b) { return ClipPtr(qv_Animation_Decode(b.b.data(), b.b.size())); }

// There is no allowance for a flipped sign: (0, 0, 0, -1) would fail against the identity. The
// default tolerance suits values that went through one renormalisation.
void ExpectQuat(const qvQuat& q, float x, float y, float z, float w, float tolerance = 1e-6f) {
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
    EXPECT_NEAR(q.w, w, tolerance);
}

TEST(AnimationFile, OldFilesHaveFloatRotationsStoredXZYW) {
    // Version 256: no flags word. Two tracks, three frames at 10 fps.
    Bytes b = Header(256, 0, 10, 3, 2).Text("Hips", 32).Text("Spine", 32);
    // Each frame takes 12 bytes of translation and 2 * 16 bytes of rotations. Only z changes from
    // frame to frame, so it reveals a wrong stride.
    for (int f = 0; f < 3; ++f) {
        b.V3(0, 1, static_cast<float>(f));
        // The middle two values differ, 0.2 and 0.3, so that a decoder which forgot to swap them
        // would be caught by the checks on y and z.
        b.F32(0.1f).F32(0.2f).F32(0.3f).F32(0.9f);  // stored x, z, y, w
        b.F32(0).F32(0).F32(0).F32(1);
    }
    ClipPtr clip = Decode(b);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->flags, 0);
    EXPECT_EQ(clip->frameCount, 3u);
    EXPECT_EQ(clip->trackCount, 2u);
    // Three frames span two intervals, which at 10 fps is 0.2 seconds.
    EXPECT_FLOAT_EQ(clip->duration, 2.0f / 10.0f);
    EXPECT_TRUE(clip->trackOffsets.empty());
    EXPECT_FALSE(clip->HasRootMotion());
    EXPECT_EQ(clip->rootTranslations[2].z, 2.0f);
    // Held as stored, swapped and not renormalised.
    const qvQuat& q = clip->Frame(1)[0];
    EXPECT_EQ(q.x, 0.1f);
    EXPECT_EQ(q.y, 0.3f);
    EXPECT_EQ(q.z, 0.2f);
    EXPECT_EQ(q.w, 0.9f);
    EXPECT_STREQ(qv_Skeleton_GetBoneSetName(clip->boneMapSlot, 1), "Spine");
}

TEST(AnimationFile, QuantisedRotationsDecodeAndRenormalise) {
    struct Case {
        const char* what;
        std::uint16_t flags;
        std::vector<std::uint16_t> stored;  // x, z, y, w
        qvQuat expected;
    };
    // Each row sets at most one component away from the midpoint, so the expected rotation is a
    // unit axis or the identity. That isolates the order of the stored values from the scaling.
    const Case cases[] = {
        {"bytes at the midpoint and full", 0x1, {127, 127, 127, 254}, {0, 0, 0, 1}},
        {"bytes: x full", 0x1, {254, 127, 127, 127}, {1, 0, 0, 0}},
        {"bytes: the stored second value is z", 0x1, {127, 254, 127, 127}, {0, 0, 1, 0}},
        {"bytes win over shorts", 0x3, {127, 127, 254, 127}, {0, 1, 0, 0}},
        {"shorts at the midpoint and full", 0x2, {32767, 32767, 32767, 65534}, {0, 0, 0, 1}},
        {"a zero-length rotation is the identity", 0x1, {127, 127, 127, 127}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Bytes b = Header(257, c.flags, 25, 1, 1).Text("Root", 32).V3(0, 0, 0);
        for (std::uint16_t v : c.stored) {
            // The image has to be written in the width the decoder will choose. For 0x3 that is
            // bytes, so 0x1 is tested before anything else.
            if (c.flags & 0x1) {
                b.U8(static_cast<std::uint8_t>(v));
            } else {
                b.U16(v);
            }
        }
        ClipPtr clip = Decode(b);
        ASSERT_NE(clip, nullptr) << c.what;
        // Without the trace a failure inside ExpectQuat would give no hint of which row was
        // running.
        SCOPED_TRACE(c.what);
        ExpectQuat(clip->Frame(0)[0], c.expected.x, c.expected.y, c.expected.z, c.expected.w);
    }
    // The 16-bit factor maps 32767 to 0 and 65534 to 1 before renormalising: (1, 0, 0, 1) / sqrt 2.
    ClipPtr half = Decode(Header(257, 0x2, 25, 1, 1).Text("Root", 32).V3(0, 0, 0).U16(65534).U16(32767).U16(32767).U16(65534));
    ASSERT_NE(half, nullptr);
    ExpectQuat(half->Frame(0)[0], std::sqrt(0.5f), 0, 0, std::sqrt(0.5f));
}

TEST(AnimationFile, OffsetsPerTrackOrPerFrame) {
    // The number of offsets is passed separately from the flags, so a test can supply exactly what
    // one layout needs and show which layout was picked.
    auto build = [](std::uint16_t flags, int offsetCount) {
        Bytes b = Header(257, flags, 25, 2, 2).Text("A", 32).Text("B", 32);
        for (int f = 0; f < 2; ++f) b.V3(0, 0, 0).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1);
        for (int i = 0; i < offsetCount; ++i) b.V3(static_cast<float>(i), 0, 0);
        return b;
    };
    ClipPtr perTrack = Decode(build(0x4, 2));
    ASSERT_NE(perTrack, nullptr);
    EXPECT_EQ(perTrack->trackOffsets.size(), 2u);
    // The per-frame layout needs frames * tracks = 4 offsets, and the last one, with x = 3,
    // belongs to frame 1 and track 1.
    ClipPtr perFrame = Decode(build(0x8, 4));
    ASSERT_NE(perFrame, nullptr);
    EXPECT_EQ(perFrame->trackOffsets.size(), 4u);
    EXPECT_EQ(perFrame->trackOffsets[3].x, 3.0f);
    // Both bits are set but only two offsets follow, which is enough for the per-track layout and
    // too few for the per-frame one.
    ClipPtr both = Decode(build(0xC, 2));
    ASSERT_NE(both, nullptr) << "0x4 wins: one offset per track";
    EXPECT_EQ(both->trackOffsets.size(), 2u);
    // The root offset comes from the skeleton's root bone index.
    ModelPtr mesh = MakeMesh("offsets", {{"A", -1, {0, 0, 0}}, {"B", 0, {0, 1, 0}}});
    qvV3 root{};
    // Bone "A" has parent -1 and is the root, so its entry is offset 0, the one written as (0, 0,
    // 0).
    EXPECT_TRUE(qv_Animation_GetRootOffset(perTrack.get(), mesh.get(), &root));
    EXPECT_EQ(root.x, 0.0f);
    ClipPtr none = Decode(build(0, 0));
    EXPECT_FALSE(qv_Animation_GetRootOffset(none.get(), mesh.get(), &root));
}

TEST(AnimationFile, ImagesWhoseCountsDoNotFitAreRefused) {
    const Bytes good = Header(257, 0x1, 25, 2, 1).Text("Root", 32).V3(0, 0, 0).U32(0x7F7F7F7F).V3(0, 0, 0).U32(0x7F7F7F7F);
    // This is the control: the image is sound before a byte is taken off.
    ASSERT_NE(Decode(good), nullptr);
    struct Case {
        const char* what;
        Bytes image;
    };
    Bytes cut = good;
    // One byte short, 77 of 78, is the smallest cut, so the bounds check has to be exact.
    cut.b.pop_back();
    // A zero rate or zero frame count is refused even when the rest of the image fits. The
    // oversized counts must be refused by comparing them with the image size, since 0xFFFFFFFF
    // frames of 28 bytes could never be there.
    const Case cases[] = {
        {"empty", Bytes{}},
        {"track names missing", Header(257, 0, 25, 1, 1)},
        {"0 frames per second", Header(257, 0, 0, 1, 1).Text("Root", 32).V3(0, 0, 0).F32(0).F32(0).F32(0).F32(1)},
        {"0 frames", Header(257, 0, 25, 0, 1).Text("Root", 32)},
        {"last frame cut short", cut},
        {"a frame count whose arrays would not fit", Header(257, 0, 25, 0xFFFFFFFF, 1).Text("Root", 32).V3(0, 0, 0)},
        {"a track count whose names would not fit", Header(257, 0, 25, 1, 0xFFFFFFFF).Zeros(64)},
        {"offsets missing", Header(257, 0x8, 25, 1, 1).Text("Root", 32).V3(0, 0, 0).F32(0).F32(0).F32(0).F32(1)},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.image), nullptr) << c.what;
}

TEST(AnimationFile, SavedClipsLoadBackAsVersion257WithFloatRotations) {
    // The file layer is started before the first save; the tests here that write or read clips by
    // path all begin this way.
    qv_File_Init();
    qv_test::TempFolder folder("qv_anim");
    Bytes b = Header(257, 0x1, 30, 2, 2).Text("Hips", 32).Text("Spine", 32);
    b.V3(1, 2, 3).U8(254).U8(127).U8(127).U8(127).U8(127).U8(127).U8(127).U8(254);
    // The stored order is x, z, y, w, so the 254 in second place makes Hips (0, 0, 1, 0) and the
    // one in third place makes Spine (0, 1, 0, 0).
    b.V3(4, 5, 6).U8(127).U8(254).U8(127).U8(127).U8(127).U8(127).U8(254).U8(127);
    ClipPtr original = Decode(b);
    ASSERT_NE(original, nullptr);
    const std::string path = folder / "walk.anm";
    ASSERT_EQ(qv_Animation_Save(original.get(), path.c_str()), 1);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(written[0] | written[1] << 8, 257);
    // The source image had bit 0x1 set. The saver does not carry it over, because the rotations in
    // memory are floats by then.
    EXPECT_EQ(written[2] | written[3] << 8, 0) << "flags 0: float rotations, no offsets";
    ClipPtr again = Decode(Bytes{{written}});
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->framesPerSecond, 30);
    EXPECT_EQ(again->boneMapSlot, original->boneMapSlot);
    for (std::uint32_t f = 0; f < 2; ++f) {
        EXPECT_EQ(again->rootTranslations[f].z, original->rootTranslations[f].z);
        for (std::uint32_t k = 0; k < 2; ++k) {
            const qvQuat& a = again->Frame(f)[k];
            const qvQuat& o = original->Frame(f)[k];
            // The comparison is exact on purpose: a second quantising step would lose bits.
            EXPECT_EQ(a.x, o.x);
            EXPECT_EQ(a.y, o.y);
            EXPECT_EQ(a.z, o.z);
            EXPECT_EQ(a.w, o.w);
        }
    }
    // Root motion is folded back in on the way out.
    original->rootMotionPositions.assign(2, qvV3{10, 0, 0});
    // The motion arrays hold one entry per frame, so both are filled with 2 to match the clip.
    original->rootMotionRotations.assign(2, TurnZ(90));
    ASSERT_EQ(qv_Animation_Save(original.get(), path.c_str()), 1);
    std::ifstream in2(path, std::ios::binary);
    const std::vector<std::uint8_t> folded((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    ClipPtr withMotion = Decode(Bytes{{folded}});
    ASSERT_NE(withMotion, nullptr);
    // (1, 2, 3) turned a quarter about Z is (-2, 1, 3), then moved by (10, 0, 0).
    EXPECT_NEAR(withMotion->rootTranslations[0].x, 8.0f, 1e-5f);
    EXPECT_NEAR(withMotion->rootTranslations[0].y, 1.0f, 1e-5f);
    // Spine was the identity in frame 0, so the saved rotation is the root motion's turn by
    // itself.
    ExpectQuat(withMotion->Frame(0)[1], TurnZ(90).x, TurnZ(90).y, TurnZ(90).z, TurnZ(90).w);

    // A track the bone map cannot name is written as 32 zero bytes; an unopenable path writes nothing.
    ClipPtr made(qv_Animation_Create(1));
    // The slot is replaced after creation so that the name lookup during the save comes back
    // without a name.
    made->boneMapSlot = 99;
    ASSERT_EQ(qv_Animation_Save(made.get(), path.c_str()), 1);
    std::ifstream in3(path, std::ios::binary);
    const std::vector<std::uint8_t> unnamed((std::istreambuf_iterator<char>(in3)), std::istreambuf_iterator<char>());
    ASSERT_GE(unnamed.size(), 14u + 32u);
    for (std::size_t i = 14; i < 46; ++i) EXPECT_EQ(unnamed[i], 0) << i;
    // Neither folder on the path exists, so the file cannot be opened and the save answers 0.
    EXPECT_EQ(qv_Animation_Save(made.get(), (folder / "missing/folder/x.anm").c_str()), 0);
}

TEST(AnimationFile, ClipsMadeInCodeAndCapturedFromALump) {
    ClipPtr made(qv_Animation_Create(3));
    EXPECT_EQ(made->framesPerSecond, 25);
    EXPECT_EQ(made->frameCount, 1u);
    EXPECT_EQ(made->duration, 0.0f);
    EXPECT_EQ(made->boneMapSlot, 0);
    // Rotations are stored as frameCount * trackCount entries, here 1 * 3.
    EXPECT_EQ(made->rotations.size(), 3u);

    ModelPtr mesh = MakeMesh("captured", {{"Root", -1, {0, 1, 0}}, {"Arm", 0, {1, 1, 0}}});
    QV::Lump lump("figure");
    QV::SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    skinned->pose[1].rotation = TurnZ(30);
    // The bind height is 1 and the posed height 5, which lets the last check tell the two apart.
    skinned->pose[0].position = {0, 5, 0};
    ClipPtr captured(qv_Animation_CaptureFromLump(&lump));
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->boneMapSlot, mesh->geometry->skeleton->boneMapSlot);
    EXPECT_EQ(captured->Frame(0)[1].z, TurnZ(30).z);
    EXPECT_EQ(captured->rootTranslations[0].y, 5.0f);
    QV::Lump bare("bare");
    // A lump without a skinned model has no pose to capture, so the answer is null.
    EXPECT_EQ(qv_Animation_CaptureFromLump(&bare), nullptr);

    qvAnimation record;
    record.frameCount = 9;
    record.name = "x";
    // The record was already in use; constructing it again has to leave it as empty as a new one.
    qv_Animation_Construct(&record);
    EXPECT_TRUE(record.name.empty());
    EXPECT_EQ(record.frameCount, 0u);
}

TEST(AnimationFile, PathsThatDoNotResolveOrDoNotRead) {
    qv_File_Init();
    qv_test::TempFolder folder("qv_anim_load");
    {
        // The content system on, with nothing mounted: nothing resolves, and that is not worth a line.
        qv_test::LogCapture log;
        qv_Content_SetEnabled(true);
        EXPECT_EQ(qv_Animation_Load("walk"), nullptr);
        // Left on, the switch would make the plain paths below go through the content system too.
        qv_Content_SetEnabled(false);
        EXPECT_EQ(qv_test::LogCapture::Count("Couldn't load"), 0);
    }
    {
        qv_test::LogCapture log;
        const std::string missing = folder / "absent.anm";
        EXPECT_EQ(qv_Animation_Load(missing.c_str()), nullptr);
        // The path is part of the text searched for, so exactly one line must name this very file.
        EXPECT_EQ(qv_test::LogCapture::Count("Couldn't load " + missing), 1);
        const std::string junk = folder / "junk.anm";
        // The stream is a temporary and is closed by the end of this statement, so the load sees
        // the whole 7 bytes. They are too few for a header.
        std::ofstream(junk, std::ios::binary) << "no clip";
        EXPECT_EQ(qv_Animation_Load(junk.c_str()), nullptr);
        EXPECT_EQ(qv_test::LogCapture::Count("Couldn't load " + junk), 1);
    }
    const std::string good = folder / "good.anm";
    ClipPtr made(qv_Animation_Create(1));
    ASSERT_EQ(qv_Animation_Save(made.get(), good.c_str()), 1);
    ClipPtr loaded(qv_Animation_Load(good.c_str()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->name, good);
    std::string resolved;
    EXPECT_EQ(qv_Animation_FindFile(good.c_str(), &resolved), 1);
}

}  // namespace
}  // namespace qv_skin_test

// Cross-fades held at one moment (plain, with root motion, pinned to a point) and turning a figure
// towards a point.
namespace qv_skin_test {
// A namespace of its own: the unity build puts several test files in one translation unit.
namespace cross_fade {
namespace {

using QV::Lump;
using QV::SkinnedModel;

// Each row is a name, a parent index and a bind position. Parents come before their children, and
// -1 marks the root.
const std::vector<BoneRow> kFigure = {{"Root", -1, {0, 0, 0}}, {"Spine", 0, {0, 1, 0}}, {"Head", 1, {0, 2, 0}}};
constexpr int kSpine = 1;
constexpr int kHead = 2;

void ExpectNear(const qvV3& got, const qvV3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Matrices have four rows of three: rows 0 to 2 are the axes and row 3 is the position.
qvV3 At(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// A three-bone figure with two clips that differ only in the spine, so that the spine's rotation
// tells which clip and frame a pose came from.
struct Figure {
    // Members are set up in the order they are declared, so the mesh exists before the lump is
    // given a skinned model made from it.
    Figure() : lump("figure") {
        skinned = AttachSkinned(&lump, mesh.get());
        // Clip A bends the spine 30 degrees in frame 1; clip B bends it -50 in frame 2.
        a = MakeClip({"Root", "Spine", "Head"}, {{Identity(), Identity(), Identity()}, {Identity(), TurnZ(30), Identity()}});
        // Clip B has three frames and clip A two, and the bent frames sit at different indices.
        // Mixing up the two frame arguments would therefore show.
        b = MakeClip({"Root", "Spine", "Head"},
                     {{Identity(), Identity(), Identity()}, {Identity(), Identity(), Identity()}, {Identity(), TurnZ(-50), Identity()}});
    }
    ModelPtr mesh = MakeMesh("figure", kFigure);
    Lump lump;
    SkinnedModel* skinned;
    ClipPtr a;
    ClipPtr b;
};

TEST(CrossFade, HeldBlendsShowEitherEndAndPlaybackReplacesThem) {
    Figure figure;
    // The weight runs from the first clip to the second: 0 gives A's frame 1 with the spine at 30
    // degrees, 1 gives B's frame 2 at -50.
    struct Case {
        float t;
        qvQuat spine;
    } cases[] = {{0.0f, TurnZ(30)}, {1.0f, TurnZ(-50)}};
    for (const Case& c : cases) {
        qv_Animation_SetBlendPose(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, c.t);
        // Frame -1 marks a pose that was set by hand and has no frame to sample.
        EXPECT_EQ(figure.skinned->frame, -1);
        // The pose is still marked pending, so evaluation runs on it; the -1 is what keeps that
        // run from overwriting it.
        EXPECT_TRUE(figure.skinned->skinFlags.load() & kQvSkin_PosePending);
        EXPECT_NEAR(figure.skinned->pose[kSpine].rotation.z, c.spine.z, 1e-6f) << c.t;
        // Evaluation samples nothing: the held pose stays.
        qv_Animation_ApplyPendingPose(&figure.lump, nullptr);
        EXPECT_NEAR(figure.skinned->pose[kSpine].rotation.z, c.spine.z, 1e-6f) << c.t;
    }
    // SetTime acts on the current clip, so A has to be attached before its time is set.
    qv_Animation_Attach(&figure.lump, figure.a.get(), false, false);
    qv_Animation_SetTime(&figure.lump, figure.a.get(), 0.0f, false);
    // SetTime picks the frame, and this call writes the bones. Frame 0 of A is all identity, so
    // the spine goes back to 0.
    qv_Animation_ApplyPendingPose(&figure.lump, nullptr);
    EXPECT_NEAR(figure.skinned->pose[kSpine].rotation.z, 0.0f, 1e-6f) << "playback replaced the held pose";
}

TEST(CrossFade, AnOverlayLiesOverAPoseSetWithoutACurrentClip) {
    Figure figure;
    // No clip is current, yet the frame is 1 and not -1. The bones then keep what was set by hand,
    // and the overlay is laid over that.
    figure.skinned->animation = nullptr;
    figure.skinned->frame = 1;
    figure.skinned->frameFraction = 0.0f;
    figure.skinned->overlayAnimation = figure.a.get();
    figure.skinned->overlayFrame = 1;
    // At weight 1 nothing of the identity below remains, so the spine must equal the overlay's 30
    // degrees.
    figure.skinned->overlayWeight = 1.0f;
    figure.skinned->pose[kSpine].rotation = Identity();
    // The store replaces all flags and leaves just the pending one. The palette flag checked below
    // can therefore only have been raised by the evaluation.
    figure.skinned->skinFlags.store(kQvSkin_PosePending);
    ASSERT_TRUE(qv_Animation_ApplyPendingPose(&figure.lump, nullptr));
    EXPECT_NEAR(figure.skinned->pose[kSpine].rotation.z, TurnZ(30).z, 1e-6f) << "the overlay's frame at full weight";
    EXPECT_TRUE(figure.skinned->skinFlags.load() & kQvSkin_PaletteDirty);
    // Members are destroyed in reverse order, so the clip goes before the lump. The pointer set by
    // hand above is taken back first.
    figure.skinned->overlayAnimation = nullptr;
}

TEST(CrossFade, RootMotionBlendsPlaceTheLump) {
    Figure figure;
    // Root motion needs one entry per frame in both arrays. The clips have 2 and 3 frames, so the
    // sizes come from each clip.
    for (qvAnimation* clip : {figure.a.get(), figure.b.get()}) {
        clip->rootMotionRotations.assign(clip->frameCount, Identity());
        clip->rootMotionPositions.assign(clip->frameCount, qvV3{0, 0, 0});
    }
    figure.a->rootMotionPositions[1] = {0, 0, 1};
    figure.b->rootMotionPositions[2] = {0, 0, 3};
    // Halfway between z = 1 in A's frame 1 and z = 3 in B's frame 2 is z = 2, and that position
    // goes to the lump rather than to the bones.
    qv_Animation_SetBlendPoseWithRootMotion(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, 0.5f);
    ExpectNear(At(figure.lump.localMatrix), {0, 0, 2});
    EXPECT_EQ(figure.skinned->frame, -1);
}

TEST(CrossFade, PinningPutsTheBoneOrTheOriginOnTheTarget) {
    Figure figure;
    qvM34 m = *qv_M34_Identity();
    // The lump starts away from the origin, at x = 2, so that a pin which ignored its matrix would
    // give a different place.
    m.m[3][0] = 2.0f;
    figure.lump.SetMatrix(m);
    // Where the head is with the spine bent 30 degrees, through the lump's matrix.
    qv_Animation_SetBlendPose(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, 0.0f);
    qvV3 head;
    // Bone positions are in the figure's own space, so the head has to go through the lump's
    // matrix to become a point in the world.
    qv_V3_MulM34To(&head, figure.skinned->pose[kHead].position, figure.lump.localMatrix);
    const qvV3 hat{0, 0.5f, 0};  // a point above the head, in the head's frame
    qvV3 hatAt;
    // The offset is given in the head's frame and is turned by the head's rotation first. The
    // lump's matrix only moves, so adding the result to the head's world position is enough.
    qv_Quat_Rotate(&hatAt, hat, figure.skinned->pose[kHead].rotation);
    const qvV3 hatWorld{head.x + hatAt.x, head.y + hatAt.y, head.z + hatAt.z};

    // The target is where the head already stands, so solving for the lump's position must give
    // back the one it has.
    qv_Animation_SetBlendPosePinned(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, 0.0f, head, true, nullptr, kHead);
    ExpectNear(At(figure.lump.localMatrix), {2, 0, 0});  // already on the target
    // Here the pinned point is the hat and not the bone itself. Its target lies 1 further along X,
    // so the lump moves from 2 to 3.
    qv_Animation_SetBlendPosePinnedSlerp(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, 0.0f, {hatWorld.x + 1, hatWorld.y, hatWorld.z},
                                         true, &hat, kHead);
    ExpectNear(At(figure.lump.localMatrix), {3, 0, 0});
    EXPECT_EQ(figure.skinned->frame, -1);
    // With the flag false the lump's origin goes on the target. The bone index is still passed but
    // plays no part, and neither does the blend weight of 0.5.
    qv_Animation_SetBlendPosePinned(&figure.lump, figure.a.get(), figure.b.get(), 1, 2, 0.5f, {5, 6, 7}, false, nullptr, kHead);
    ExpectNear(At(figure.lump.localMatrix), {5, 6, 7});
}

TEST(CrossFade, TurningTowardsAPointHeadsTheChosenAxisAtIt) {
    // The angles follow from the point minus the figure's place. For the side case (4, 0, 1) - (1,
    // 0, 1) = (3, 0, 0), so the Z axis has to swing onto +X, which is 90 degrees.
    struct Case {
        const char* name;
        int axis;
        qvV3 point;  // from the figure at (1, 0, 1)
        float degrees;
    } cases[] = {{"ahead along Z", 2, {1, 0, 5}, 0.0f},
                 {"behind", 2, {1, 0, -3}, 180.0f},
                 {"to the side", 2, {4, 0, 1}, 90.0f},
                 {"to the other side", 2, {-2, 0, 1}, -90.0f},
                 {"ahead along X", 0, {6, 0, 1}, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Figure figure;
        qvM34 m = *qv_M34_Identity();
        m.m[3][0] = 1.0f, m.m[3][2] = 1.0f;
        // The base and the lump's matrix start out equal. That is what lets the last check ask
        // whether both received the same turn.
        qv_Animation_SetBaseTransform(&figure.lump, m);
        figure.lump.SetMatrix(m);
        figure.skinned->animation = figure.a.get();  // a clip is current: the base turns too
        qv_Animation_TurnTowards(&figure.lump, c.point, c.axis);
        const float r = c.degrees * 0.017453292f;
        // Row 2 is the figure's Z axis, and a turn of r about Y takes it from (0, 0, 1) to (sin r,
        // 0, cos r). The signs tell 90 degrees from -90.
        EXPECT_NEAR(figure.lump.localMatrix.m[2][0], std::sin(r), 1e-5f);
        EXPECT_NEAR(figure.lump.localMatrix.m[2][2], std::cos(r), 1e-5f);
        // The chosen axis now heads for the point, and the figure turned on the spot.
        qvV3 heading{figure.lump.localMatrix.m[c.axis][0], 0, figure.lump.localMatrix.m[c.axis][2]};
        // The height is left out and the rest is normalised, because the figure turns about Y and
        // its axis has length 1.
        qvV3 towards{c.point.x - 1, 0, c.point.z - 1};
        qv_V3_NormaliseTo(&towards, towards);
        ExpectNear(heading, towards);
        // The turn must not swing the figure around the world's origin, which would carry it away
        // from (1, 0, 1).
        ExpectNear(At(figure.lump.localMatrix), {1, 0, 1});
        EXPECT_TRUE(qv_M34_Equal(figure.skinned->baseTransform, figure.lump.localMatrix));
    }
}

}  // namespace
}  // namespace cross_fade
}  // namespace qv_skin_test

// Playback on a skinned lump: time to frame and fraction (bias, snapping, wrapping both ways), clamped
// spherical playback, root motion banked across loops, the attach variants and upright rotations.
namespace qv_skin_test {
namespace {

using QV::Lump;
using QV::SkinnedModel;

const std::vector<BoneRow> kOne = {{"Root", -1, {0, 0, 0}}};

// A one-track clip of the frames at 25 fps.
ClipPtr Frames(int count) { return MakeClip({"Root"}, std::vector<std::vector<qvQuat>>(static_cast<std::size_t>(count), {Identity()})); }

// Root motion walking `stride` along +Z over the clip (frame f at f * stride / (count - 1)), no turning.
void Walk(qvAnimation* clip, float stride) {
    // The clip needs at least two frames, since the stride is divided by the steps between them.
    // With 26 frames and a stride of 2 the step is 0.08, and the last frame lands on the full
    // stride.
    const float step = stride / static_cast<float>(clip->frameCount - 1);
    // Clearing first means a second call replaces the walk and does not lengthen it.
    clip->rootMotionPositions.clear();
    for (std::uint32_t f = 0; f < clip->frameCount; ++f) clip->rootMotionPositions.push_back({0, 0, step * static_cast<float>(f)});
    // The rotations are given the same length as the positions, as both are indexed by frame.
    clip->rootMotionRotations.assign(clip->frameCount, Identity());
}

// One bone is enough here: these tests look at frames, fractions and the lump's matrix. The mesh
// is declared first because the constructor attaches a model made from it.
struct Figure {
    Figure() : lump("walker") { skinned = AttachSkinned(&lump, mesh.get()); }
    ModelPtr mesh = MakeMesh("walker", kOne);
    Lump lump;
    SkinnedModel* skinned;
};

TEST(Playback, TimesGiveFramesAndFractions) {
    ClipPtr clip = Frames(26);
    ASSERT_FLOAT_EQ(clip->duration, 1.0f);
    // `used` is the time that SetTime returns, which is the given time after wrapping.
    struct Case {
        float time;
        float used;
        int frame;
        float fraction;
    };
    // Time * 25 gives the frame position. 0.5 becomes 12.5, so frame 12 and half. 1.02 becomes
    // 25.5, which is past the end and wraps to 0.02 seconds. -0.1 wraps the other way to 0.9,
    // which is 22.5.
    const Case cases[] = {
        {0.5f, 0.5f, 12, 0.5f},
        {1.02f, 0.02f, 0, 0.5f},
        {0.519968f, 0.519968f, 13, 0.0f},  // 12.9997 after the bias: snaps to the next frame
        {1.0f, 1.0f, 25, 0.0f},            // 25 is not above 25.0001: no wrap, the last frame
        {-0.1f, 0.9f, 22, 0.5f},
    };
    for (const Case& c : cases) {
        Figure figure;
        // Each case starts from a new figure with the clip attached, so no frame or flag is
        // carried over from the case before.
        qv_Animation_Attach(&figure.lump, clip.get(), false, false);
        const float used = qv_Animation_SetTime(&figure.lump, clip.get(), c.time, false);
        EXPECT_NEAR(used, c.used, 1e-5f) << c.time;
        EXPECT_EQ(figure.skinned->frame, c.frame) << c.time;
        // The tolerance is wider than for the time because of the small bias: 0.519968 * 25 is
        // 12.9992, and the bias lifts it to 12.9997.
        EXPECT_NEAR(figure.skinned->frameFraction, c.fraction, 1e-3f) << c.time;
        EXPECT_TRUE(figure.skinned->skinFlags.load() & kQvSkin_PosePending);
        // The linear blend is asked for only when the time falls between two frames. On a whole
        // frame there is nothing to mix.
        EXPECT_EQ((figure.skinned->skinFlags.load() & kQvSkin_LinearBlend) != 0, c.fraction > 0.0f) << c.time;
    }
}

TEST(Playback, SetTimeNeedsTheCurrentClipAndOneFrameClipsShowFrameZero) {
    Figure figure;
    ClipPtr clip = Frames(26);
    ClipPtr other = Frames(26);
    // Another clip of the same length is current, so the refusal below can only come from which
    // clip it is.
    qv_Animation_Attach(&figure.lump, other.get(), false, false);
    figure.skinned->skinFlags.store(0);
    // Frame 3 and cleared flags are planted values. If the refused call touched either, the next
    // checks would show it.
    figure.skinned->frame = 3;
    // For a clip that is not current the answer is 0 and the skinned model is left alone.
    EXPECT_EQ(qv_Animation_SetTime(&figure.lump, clip.get(), 0.5f, false), 0.0f);
    EXPECT_EQ(figure.skinned->frame, 3);
    EXPECT_EQ(figure.skinned->skinFlags.load(), 0u);

    ClipPtr single = Frames(1);
    // This clip was not attached either, yet frame 0 is set and the time comes back as given.
    // One-frame clips are thus dealt with before the question of which clip is current.
    EXPECT_EQ(qv_Animation_SetTime(&figure.lump, single.get(), 7.5f, false), 7.5f);
    EXPECT_EQ(figure.skinned->frame, 0);

    // Clamped spherical playback: the time comes back unchanged, the last frame shows.
    qv_Animation_Attach(&figure.lump, clip.get(), false, false);
    // The flag is raised by hand so that its absence at the end shows that the spherical variant
    // cleared it.
    figure.skinned->skinFlags.fetch_or(kQvSkin_LinearBlend);
    // The clip lasts 1 second, so 3.0 is past its end. Without looping the frame is held at 25
    // with no fraction, while the returned time stays 3.0.
    EXPECT_EQ(qv_Animation_SetTimeSlerp(&figure.lump, clip.get(), 3.0f, false, false), 3.0f);
    EXPECT_EQ(figure.skinned->frame, 25);
    EXPECT_EQ(figure.skinned->frameFraction, 0.0f);
    // Within the clip the frame position is 12.5 as in ordinary playback; what differs is the kind
    // of blend chosen.
    qv_Animation_SetTimeSlerp(&figure.lump, clip.get(), 0.5f, false, false);
    EXPECT_NEAR(figure.skinned->frameFraction, 0.5f, 1e-3f);
    EXPECT_FALSE(figure.skinned->skinFlags.load() & kQvSkin_LinearBlend) << "the pose uses the spherical blend";
}

TEST(Playback, LoopingBanksEachStrideWithoutAJump) {
    Figure figure;
    ClipPtr clip = Frames(26);
    Walk(clip.get(), 2.0f);
    qv_Animation_Attach(&figure.lump, clip.get(), true, true);
    // The first comparison is against where the attach left the lump, so a jump on the first step
    // would count too.
    float previous = figure.lump.localMatrix.m[3][2];
    float clock = 0.0f;
    const float step = 1.0f / 50.0f;  // half a frame
    // A stride of 2 over 25 steps is 0.08 per frame.
    const float oneFrame = 2.0f / 25.0f;
    float time = 0.0f;
    // The small margin keeps rounding in the summed clock from adding a step beyond the 150 that
    // make 3 seconds.
    while (clock < 3.0f - 1e-4f) {
        clock += step;
        // The returned time is fed back in. It has already been wrapped, so each pass over the end
        // is seen as one loop and its stride is banked once.
        time = qv_Animation_SetTime(&figure.lump, clip.get(), time + step, true);
        const float z = figure.lump.localMatrix.m[3][2];
        // Half a frame should move the lump by 0.04. A stride that was lost or banked twice at the
        // wrap would show as a jump of about 2, far over the limit.
        EXPECT_LE(std::fabs(z - previous), oneFrame + 1e-4f) << "at " << clock;
        previous = z;
    }
    EXPECT_NEAR(figure.lump.localMatrix.m[3][2], 6.0f, 1e-3f) << "three strides further";

    // With root motion off and none asked for, the lump never moves.
    Figure still;
    // Root motion is turned off before the attach, so the attach cannot place the lump by it
    // either.
    qv_Animation_DisableRootMotion(&still.lump);
    qv_Animation_Attach(&still.lump, clip.get(), true, true);
    const qvM34 before = still.lump.localMatrix;
    float t = 0.0f;
    // 200 steps of 0.02 seconds are 4 seconds, so the clip passes its end several times, where
    // banking would have moved the lump.
    for (int i = 0; i < 200; ++i) t = qv_Animation_SetTime(&still.lump, clip.get(), t + step, false);
    for (int r = 0; r < 4; ++r) {
        // The comparison is exact because a matrix that is not written has no rounding.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(still.lump.localMatrix.m[r][c], before.m[r][c]);
    }
}

TEST(Playback, AttachVariantsPlaceTheRootMotionOnTheLump) {
    ClipPtr clip = Frames(5);
    Walk(clip.get(), 4.0f);
    // Frame 0 gets a place and a tilt of its own. With an identity there, attaching at the start
    // would have nothing to cancel.
    clip->rootMotionPositions[0] = {1, 0, 2};
    clip->rootMotionRotations[0] = TurnZ(30);
    // The rows are the axes of a quarter turn about Y, X to -Z and Z to +X, followed by the
    // position (5, 0, 7).
    const qvM34 placed{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {5, 0, 7}}};

    Figure start;
    start.lump.SetMatrix(placed);
    // The attach works the clip's frame 0 out of the base, so that the lump stays where it stood
    // when playback begins.
    qv_Animation_AttachAtStart(&start.lump, clip.get(), false);
    qvM34 first;
    // Asking for frame 0 must therefore give the placed matrix back, although the clip's own frame
    // 0 is moved and tilted.
    ASSERT_TRUE(qv_Animation_GetRootMotionTransform(&start.lump, &first, clip.get(), 0));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(first.m[r][c], placed.m[r][c], 1e-5f) << r << c;
    }
    // Frames past the end wrap: frameCount + 2 is frame 2.
    qvM34 wrapped, two;
    // The clip has 5 frames, so 7 wraps to 2.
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
    // Frame 4 is the last of the 5 and the first to show when the clip runs backwards.
    qv_Animation_GetRootMotionTransform(&back.lump, &atLast, clip.get(), 4);
    qvM34 expected;
    qvM34 rm0;
    qv_Animation_GetRootMotionMatrix(clip.get(), 0, &rm0);
    // Vectors are rows, so the left matrix applies first: frame 0's root motion, then the lump's
    // matrix as the reversed attach left it. The last frame has to land there.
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
    // Afterwards no clip is current and the frame is back at 0, so a further SetTime on a clip of
    // several frames needs a new attach.
    EXPECT_EQ(finish.skinned->animation, nullptr);
    EXPECT_EQ(finish.skinned->frame, 0);
}

TEST(Playback, UprightKeepsTheHeading) {
    // Heading a quarter turn about Y, then leaning forward.
    qvM34 m{{{0, 0.6f, -0.8f}, {0, 0.8f, 0.6f}, {1, 0, 0}, {3, 4, 5}}};
    // The Z row has no height and stays. The Y row becomes straight up, and the flat part of X,
    // (0, 0, -0.8), is brought to length 1 as (0, 0, -1). The position is kept.
    qv_M33_MakeUpright(&m);
    const float expected[4][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {3, 4, 5}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-6f) << r << c;
    }
}

TEST(Playback, ApplyFramePosesAtOnceAndOverlaysBlendTheLump) {
    Figure figure;
    ClipPtr clip = MakeClip({"Root"}, {{Identity()}, {TurnZ(40)}});
    // Two frames have a single step between them, so frame 1 stands at the full stride, z = 1.
    Walk(clip.get(), 1.0f);
    qv_Animation_Attach(&figure.lump, clip.get(), true, false);
    // With the flags cleared, the pending flag checked below must come from ApplyFrame itself.
    figure.skinned->skinFlags.store(0);
    // The bones are written during this call: the rotation is checked next with no evaluation in
    // between. The pose is marked pending all the same.
    qv_Animation_ApplyFrame(&figure.lump, clip.get(), 1, true);
    EXPECT_NEAR(figure.skinned->pose[0].rotation.z, TurnZ(40).z, 1e-6f);
    EXPECT_EQ(figure.skinned->frame, 1);
    EXPECT_NEAR(figure.lump.localMatrix.m[3][2], 1.0f, 1e-6f);
    EXPECT_TRUE(figure.skinned->skinFlags.load() & kQvSkin_PosePending);

    const qvM34 target{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 10, 10}}};
    ClipPtr overlay = Frames(3);
    // At time 0 the walk is at the origin, so weight 0.5 towards the target's height of 10 gives
    // 5. The target's x of 10 must leave no trace.
    qv_Animation_SetTimeWithOverlayHeight(&figure.lump, clip.get(), 0.0f, true, overlay.get(), 2, 0.5f, &target);
    EXPECT_EQ(figure.skinned->overlayAnimation, overlay.get());
    EXPECT_EQ(figure.skinned->overlayFrame, 2);
    EXPECT_NEAR(figure.lump.localMatrix.m[3][1], 5.0f, 1e-5f);
    EXPECT_NEAR(figure.lump.localMatrix.m[3][0], 0.0f, 1e-5f) << "only the height is blended";
    // The variant without the height restriction blends the whole place, so x now becomes halfway
    // between 0 and 10 as well.
    qv_Animation_SetTimeWithOverlay(&figure.lump, clip.get(), 0.0f, true, overlay.get(), 2, 0.5f, &target);
    EXPECT_NEAR(figure.lump.localMatrix.m[3][0], 5.0f, 1e-5f);
}

}  // namespace
}  // namespace qv_skin_test

// Root motion: extraction from the root or named bones (with and without height), the round trip through
// a saved file, the editing operations, blending two clips' root motion and bind frames.
namespace qv_skin_test {
namespace {

// Bind positions are measured from the model's origin, not from the parent: the chest stands at
// height 2, not 3.
const std::vector<BoneRow> kBody = {{"Root", -1, {0, 1, 0}}, {"Chest", 0, {0, 2, 0}}};

// A clip walking along +Z (0.1 per frame) at height 1, optionally turning about Y as it goes.
ClipPtr Walking(int frames, float turnPerFrame = 0.0f) {
    std::vector<std::vector<qvQuat>> rotations;
    for (int f = 0; f < frames; ++f) {
        // A quaternion holds half the angle. At 15 degrees per frame, frame 5 has turned 75
        // degrees, so `half` is 37.5 degrees in radians.
        const float half = turnPerFrame * static_cast<float>(f) * 0.5f * 3.14159265f / 180.0f;
        const qvQuat heading{0, std::sin(half), 0, std::cos(half)};
        // Both tracks get the same heading because a track holds the bone's whole rotation, not
        // its turn relative to the parent.
        rotations.push_back({heading, heading});
    }
    ClipPtr clip = MakeClip({"Root", "Chest"}, rotations);
    // The root translations are set after the clip is made, one per frame: frame 4 stands at (0,
    // 1, 0.4).
    for (int f = 0; f < frames; ++f) clip->rootTranslations[static_cast<std::size_t>(f)] = {0, 1, 0.1f * static_cast<float>(f)};
    return clip;
}

TEST(RootMotion, ExtractionFromTheRootLeavesTheHeightInTheClip) {
    ModelPtr mesh = MakeMesh("walker", kBody);
    ClipPtr clip = Walking(5);
    ASSERT_TRUE(qv_Animation_ExtractRootMotionFromRoot(clip.get(), mesh.get()));
    ASSERT_TRUE(clip->HasRootMotion());
    for (std::uint32_t f = 0; f < 5; ++f) {
        // The travel along Z moves from the root's translation to the root motion, so the two
        // together still give the old place: 0.4 + 0 in frame 4.
        EXPECT_NEAR(clip->rootMotionPositions[f].z, 0.1f * static_cast<float>(f), 1e-6f);
        // The height stays with the bones, so the root motion runs along the ground.
        EXPECT_EQ(clip->rootMotionPositions[f].y, 0.0f);
        EXPECT_NEAR(clip->rootMotionRotations[f].w, 1.0f, 1e-6f);
        EXPECT_NEAR(clip->rootTranslations[f].z, 0.0f, 1e-6f);
        EXPECT_NEAR(clip->rootTranslations[f].y, 1.0f, 1e-6f) << "only the height stays";
    }
    qvV3 travel{};
    // Travel is the last position minus the first: four steps of 0.1.
    ASSERT_TRUE(qv_Animation_GetRootMotionTravel(clip.get(), &travel));
    EXPECT_NEAR(travel.z, 0.4f, 1e-6f);

    // Kept height: the vertical travel goes into the root motion; without directions no rotation is made.
    ClipPtr climbing = Walking(3);
    // Only the last frame climbs, from height 1 to 3, so a height left behind in the clip would be
    // noticed there.
    climbing->rootTranslations[2].y = 3.0f;
    const int root = 0;
    const float weight = 1.0f;
    // The description points at the two locals above and does not hold their values, so they have
    // to live until the extraction has run. Its direction pointers are left unset, which means no
    // heading is worked out.
    qvRootMotionBones bones;
    bones.count = 1;
    bones.bones = &root;
    bones.weights = &weight;
    ASSERT_TRUE(qv_Animation_ExtractRootMotion(climbing.get(), mesh.get(), true, bones));
    // With the height kept, the root motion takes the root's full height of 3, not just the rise
    // of 2.
    EXPECT_EQ(climbing->rootMotionPositions[2].y, 3.0f);
    EXPECT_EQ(climbing->rootMotionRotations[2].w, 1.0f);
    // Extracting again replaces the arrays.
    ASSERT_TRUE(qv_Animation_ExtractRootMotion(climbing.get(), mesh.get(), true, bones));
    // Still one entry for each of the 3 frames; appending would have made 6.
    EXPECT_EQ(climbing->rootMotionPositions.size(), 3u);

    const int outside = 9;
    // The mesh has bones 0 and 1, so index 9 is refused before anything could be read through it.
    bones.bones = &outside;
    EXPECT_FALSE(qv_Animation_ExtractRootMotion(climbing.get(), mesh.get(), true, bones)) << "a bone the model lacks";
}

TEST(RootMotion, ASavedExtractedClipReproducesTheClipBeforeExtraction) {
    qv_File_Init();
    qv_test::TempFolder folder("qv_rootmotion");
    ModelPtr mesh = MakeMesh("turner", kBody);
    // Two equal clips are made because extraction changes its clip in place. This one stays as the
    // reference.
    ClipPtr before = Walking(6, 15.0f);
    ClipPtr clip = Walking(6, 15.0f);
    ASSERT_TRUE(qv_Animation_ExtractRootMotionFromRoot(clip.get(), mesh.get()));
    // The clip has turned 75 degrees by frame 5, so y is about sin 37.5 = 0.61 in size, well over
    // the limit.
    EXPECT_GT(std::fabs(clip->rootMotionRotations[5].y), 0.1f) << "the heading went into the root motion";
    EXPECT_NEAR(clip->Frame(5)[0].w, 1.0f, 1e-5f) << "and out of the tracks";
    const std::string path = folder / "turner.anm";
    // The save folds the root motion back into the translations and tracks, so loading must give
    // the clip as it was before the extraction.
    ASSERT_EQ(qv_Animation_Save(clip.get(), path.c_str()), 1);
    ClipPtr loaded(qv_Animation_Load(path.c_str()));
    ASSERT_NE(loaded, nullptr);
    for (std::uint32_t f = 0; f < 6; ++f) {
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR((&loaded->rootTranslations[f].x)[axis], (&before->rootTranslations[f].x)[axis], 1e-5f) << f;
        }
        for (std::uint32_t k = 0; k < 2; ++k) {
            const qvQuat& a = loaded->Frame(f)[k];
            const qvQuat& b = before->Frame(f)[k];
            // A rotation may come back with all four signs flipped and still be the same. The size
            // of the dot product is 1 in both cases, which a comparison by component would miss.
            const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
            EXPECT_NEAR(dot, 1.0f, 1e-5f) << f << " " << k;
        }
    }
}

TEST(RootMotion, Editing) {
    ModelPtr mesh = MakeMesh("edited", kBody);
    // 26 frames at 25 fps last exactly one second, so a velocity in units per second equals the
    // distance added at the last frame.
    ClipPtr clip = Walking(26);
    ASSERT_TRUE(qv_Animation_ExtractRootMotionFromRoot(clip.get(), mesh.get()));
    const qvV3 p{3.3f, 0.7f, -1.9f};
    qv_Animation_MoveRootMotionStart(clip.get(), p);
    // The start is expected to be exactly the given point, without the rounding that adding a
    // difference could leave.
    EXPECT_EQ(clip->rootMotionPositions[0].x, p.x);
    EXPECT_EQ(clip->rootMotionPositions[0].y, p.y);
    EXPECT_EQ(clip->rootMotionPositions[0].z, p.z);
    // The 9 is there to be ignored: the flat variant moves X and Z and keeps the height of 0.7.
    qv_Animation_MoveRootMotionStartFlat(clip.get(), {0, 9, 0});
    EXPECT_EQ(clip->rootMotionPositions[0].y, p.y) << "heights unchanged";
    EXPECT_EQ(clip->rootMotionPositions[0].x, 0.0f);

    // Both values are copied after the moves above, so what follows measures the velocity alone.
    const qvV3 before0 = clip->rootMotionPositions[0];
    const qvV3 before25 = clip->rootMotionPositions[25];
    // Each frame moves by velocity times its own time. Frame 0 stays, and frame 25 at 1 second
    // moves by 1.
    qv_Animation_AddRootVelocity(clip.get(), {1, 0, 0});
    EXPECT_EQ(clip->rootMotionPositions[0].x, before0.x);
    EXPECT_EQ(clip->rootMotionPositions[25].x, before25.x + 1.0f) << "exactly one second's travel";
    // The clip also keeps the added velocity, apart from the positions it changed.
    EXPECT_EQ(clip->rootVelocity.x, 1.0f);

    // Facing the travel along +X turns the walk (now along +Z and +X) onto +X.
    qv_Animation_FaceRootMotionTravel(clip.get(), {1, 0, 0});
    qvV3 travel{};
    qv_Animation_GetRootMotionTravel(clip.get(), &travel);
    // The walk covers 2.5 along Z and the velocity added 1 along X. Turned onto +X, the travel has
    // no Z left and is about 2.69 long.
    EXPECT_NEAR(travel.z, 0.0f, 1e-5f);
    EXPECT_GT(travel.x, 0.0f);

    ClipPtr still = Walking(3);
    // All three positions are the same, so the travel has no length and no direction to turn from.
    still->rootMotionPositions.assign(3, qvV3{1, 2, 3});
    still->rootMotionRotations.assign(3, Identity());
    qv_Animation_FaceRootMotionTravel(still.get(), {1, 0, 0});
    EXPECT_EQ(still->rootMotionRotations[2].w, 1.0f) << "no travel: nothing to face";
    EXPECT_EQ(still->rootMotionPositions[2].x, 1.0f);

    qv_Animation_SetRootMotionStartRotation(still.get(), qvM34{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}}});
    // A quarter turn has sin 45 degrees as its y. The sign is ignored because both signs stand for
    // the same rotation.
    EXPECT_NEAR(std::fabs(still->rootMotionRotations[0].y), std::sqrt(0.5f), 1e-6f);
    qv_Animation_ScaleTranslations(still.get(), 2.0f);
    // Scaling reaches the root motion positions too: 3 * 2 = 6.
    EXPECT_EQ(still->rootMotionPositions[0].z, 6.0f);

    // A clip without root motion: every edit does nothing.
    ClipPtr plain = Walking(3);
    qv_Animation_TranslateRootMotion(plain.get(), {1, 1, 1});
    qv_Animation_AddRootVelocity(plain.get(), {1, 1, 1});
    qv_Animation_RotateRootMotion(plain.get(), TurnZ(10));
    // The answer false tells a clip without root motion apart from one whose travel is zero.
    EXPECT_FALSE(qv_Animation_GetRootMotionTravel(plain.get(), &travel));
    EXPECT_FALSE(plain->HasRootMotion());
    // An edit that did nothing must not leave the velocity on record either.
    EXPECT_EQ(plain->rootVelocity.x, 0.0f);
}

TEST(RootMotion, NamedBonesAndBindFrames) {
    ModelPtr mesh = MakeMesh("named", kBody);
    ClipPtr clip = Walking(3);
    // None of the named bones exists, so the answer is 30 and the clip is left without root
    // motion.
    EXPECT_EQ(qv_Animation_ExtractRootMotionFromBones(clip.get(), mesh.get(), {0, 0, 1}, "Tail", "Wing", nullptr, nullptr), 30);
    EXPECT_FALSE(clip->HasRootMotion());
    // A missing third name does no harm while others are found; 0 means success.
    EXPECT_EQ(qv_Animation_ExtractRootMotionFromBones(clip.get(), mesh.get(), {0, 0, 1}, "Root", "Chest", "Tail", nullptr), 0);
    ASSERT_TRUE(clip->HasRootMotion());
    // Height kept: halfway between the root (height 1) and the chest (height 2).
    EXPECT_NEAR(clip->rootMotionPositions[0].y, 1.5f, 1e-6f);

    const int bones[2] = {0, 1};
    // The weights add up to 1 and act as shares: 0.5 * 1 + 0.5 * 2 puts the frame at height 1.5.
    const float weights[2] = {0.5f, 0.5f};
    const qvV3 forward[2] = {{0, 0, 1}, {0, 0, 1}};
    const qvV3 up[2] = {{0, 1, 0}, {0, 1, 0}};
    qvM34 frame;
    // Every bone points forward along Z and up along Y, so the axes are those of the world and
    // only the position depends on the weights. No offsets are passed.
    qv_Skeleton_BuildBindFrame(&frame, mesh.get(), 2, bones, weights, nullptr, forward, up);
    const float expected[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1.5f, 0}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame.m[r][c], expected[r][c], 1e-6f) << r << c;
    }
}

TEST(RootMotion, BoneFramesFindTheBonesByNameAndReachTheirRegions) {
    // The chest moves two vertices fully (their box centre 0.5 in front of it) and one only at 178/255.
    ModelPtr mesh = MakeMesh("framed", kBody,
                             {{{-1, 2, 1}, {{1, 1.0f}}}, {{1, 2, 0}, {{1, 1.0f}}}, {{0, 9, 9}, {{1, 178.0f / 255.0f}}}});
    qvM34 frame;
    // A missing name and a null one are treated alike here: with no bone found at all, the answer
    // is 30.
    EXPECT_EQ(qv_Skeleton_GetBoneFrame(&frame, mesh.get(), {0, 0, 1}, "Tail", nullptr, "Wing", nullptr), 30);
    qvV3 offsets[3];
    // "Chest" is given second but is the only bone found, so its offset is written to slot 0. The
    // array has room for one offset per name.
    ASSERT_EQ(qv_Skeleton_GetBoneFrame(&frame, mesh.get(), {0, 0, 1}, "Tail", "Chest", nullptr, offsets), 0);
    EXPECT_NEAR(offsets[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(offsets[0].y, 0.0f, 1e-6f);
    // The box around the two fully weighted vertices is centred at (0, 2, 0.5), which is 0.5 in
    // front of the bone at (0, 2, 0). Counting the third vertex would have stretched the box up to
    // 9.
    EXPECT_NEAR(offsets[0].z, 0.5f, 1e-6f);
    // The frame stands at the bone plus its offset, (0, 2, 0) + (0, 0, 0.5).
    const float expected[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2, 0.5f}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame.m[r][c], expected[r][c], 1e-6f) << r << c;
    }
    ASSERT_EQ(qv_Skeleton_GetBoneFrame(&frame, mesh.get(), {0, 0, 1}, "Chest", nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(frame.m[3][2], 0.0f, 1e-6f) << "without offsets the frame sits on the bone";
}

TEST(RootMotion, BlendingTwoClipsContinuesTheFirstsTravel) {
    ModelPtr mesh = MakeMesh("blender", kBody);
    ClipPtr a = Walking(5);
    ClipPtr b = Walking(5);
    ASSERT_TRUE(qv_Animation_ExtractRootMotionFromRoot(a.get(), mesh.get()));
    ASSERT_TRUE(qv_Animation_ExtractRootMotionFromRoot(b.get(), mesh.get()));
    // The clips are otherwise equal. Moving B's start to x = 5 lets x tell which clip the result
    // leans on, while z shows the travel.
    qv_Animation_MoveRootMotionStart(b.get(), {5, 0, 0});
    QV::Lump lump("blended");
    // Blending root motion needs a skinned model on the lump, but the test reads only the lump's
    // matrix, so the returned pointer is not kept.
    AttachSkinned(&lump, mesh.get());
    // At weight 1 the lump stands where clip A's frame 4 travel continues into clip B: B's start + 0.4.
    qv_Animation_BlendRootMotionLerp(&lump, a.get(), b.get(), 4, 1.0f);
    EXPECT_NEAR(lump.localMatrix.m[3][0], 5.0f, 1e-6f);
    EXPECT_NEAR(lump.localMatrix.m[3][2], 0.4f, 1e-6f);
    // Weight 0 is the other end: clip A's own frame 4, at x = 0 and z = 0.4. The spherical variant
    // has to agree with the linear one on which end is which.
    qv_Animation_BlendRootMotionSlerp(&lump, a.get(), b.get(), 4, 0.0f);
    EXPECT_NEAR(lump.localMatrix.m[3][0], 0.0f, 1e-6f);
    EXPECT_NEAR(lump.localMatrix.m[3][2], 0.4f, 1e-6f);
}

}  // namespace
}  // namespace qv_skin_test
