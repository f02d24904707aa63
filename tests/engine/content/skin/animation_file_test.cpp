// Animation clips: decoding every rotation encoding and offset layout from byte images, refusing images
// whose counts do not fit, saving and loading again, clips made in code or captured from a lump, and how
// paths that do not resolve or do not read are reported.
#include "skin_fixtures.h"

#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/files/io/qv_FileIO.h"
#include "tests/support/byte_builder.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace qv_skin_test {
namespace {

using qv_test::Bytes;

// The header of a clip file; the flags word only from version 257.
Bytes Header(std::int16_t version, std::uint16_t flags, std::uint16_t fps, std::uint32_t frames, std::uint32_t tracks) {
    Bytes b;
    b.U16(static_cast<std::uint16_t>(version));
    // A version 257 header takes 2 + 2 + 2 + 4 + 4 = 14 bytes and an older one 12. Below 257 the
    // flags argument is dropped, because a word written there would be read as the frame rate.
    if (version >= 257) b.U16(flags);
    b.U16(fps).U32(frames).U32(tracks);
    return b;
}

// The raw result goes straight into a ClipPtr, so a refused image reaches the tests as a null
// ClipPtr.
ClipPtr Decode(const Bytes& b) { return ClipPtr(qv_Animation_Decode(b.b.data(), b.b.size())); }

// Compares component by component, so a quaternion and its negation count as different although
// both stand for the same rotation. Expected values need the sign that the decoder gives.
void ExpectQuat(const qvQuat& q, float x, float y, float z, float w, float tolerance = 1e-6f) {
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
    EXPECT_NEAR(q.w, w, tolerance);
}

TEST(AnimationFile, OldFilesHaveFloatRotationsStoredXZYW) {
    // Version 256: no flags word. Two tracks, three frames at 10 fps.
    Bytes b = Header(256, 0, 10, 3, 2).Text("Hips", 32).Text("Spine", 32);
    // A frame is the root translation followed by one rotation per track. The frame number goes
    // into z, so reading 2 back from frame 2 shows that the decoder stepped over both rotations of
    // the earlier frames.
    for (int f = 0; f < 3; ++f) {
        b.V3(0, 1, static_cast<float>(f));
        // The squares add up to 0.95, so this is not a unit quaternion. Renormalising would change
        // the values, and the exact comparisons below would notice.
        b.F32(0.1f).F32(0.2f).F32(0.3f).F32(0.9f);  // stored x, z, y, w
        b.F32(0).F32(0).F32(0).F32(1);
    }
    ClipPtr clip = Decode(b);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->flags, 0);
    EXPECT_EQ(clip->frameCount, 3u);
    EXPECT_EQ(clip->trackCount, 2u);
    // The duration counts the steps between frames, not the frames: (3 - 1) / 10 = 0.2 seconds.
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
    // The clip keeps a bone map slot; a track's name is looked up through that slot and the track
    // index.
    EXPECT_STREQ(qv_Skeleton_GetBoneMapName(clip->boneMapSlot, 1), "Spine");
}

TEST(AnimationFile, QuantisedRotationsDecodeAndRenormalise) {
    struct Case {
        const char* what;
        std::uint16_t flags;
        std::vector<std::uint16_t> stored;  // x, z, y, w
        qvQuat expected;
    };
    // A stored byte of 127 decodes to 0, and 254 to a positive value that renormalising brings to
    // 1 when it stands alone. With all four at 127 there is no length to divide by, so the
    // identity is expected.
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
            // Bit 0x1 is tested first to match the decoder. For flags 0x3 the image must hold four
            // single bytes, not four 16-bit words.
            if (c.flags & 0x1) {
                b.U8(static_cast<std::uint8_t>(v));
            } else {
                b.U16(v);
            }
        }
        ClipPtr clip = Decode(b);
        ASSERT_NE(clip, nullptr) << c.what;
        // ExpectQuat reports failures from inside the helper, so the trace is what ties them to a
        // case.
        SCOPED_TRACE(c.what);
        ExpectQuat(clip->Frame(0)[0], c.expected.x, c.expected.y, c.expected.z, c.expected.w);
    }
    // The 16-bit factor maps 32767 to 0 and 65534 to 1 before renormalising: (1, 0, 0, 1) / sqrt 2.
    ClipPtr half = Decode(Header(257, 0x2, 25, 1, 1).Text("Root", 32).V3(0, 0, 0).U16(65534).U16(32767).U16(32767).U16(65534));
    ASSERT_NE(half, nullptr);
    ExpectQuat(half->Frame(0)[0], std::sqrt(0.5f), 0, 0, std::sqrt(0.5f));
}

TEST(AnimationFile, OffsetsPerTrackOrPerFrame) {
    // Two tracks and two frames of float rotations, with the offsets after the last frame. Offset
    // i has x = i, so a value read back tells which entry it came from.
    auto build = [](std::uint16_t flags, int offsetCount) {
        Bytes b = Header(257, flags, 25, 2, 2).Text("A", 32).Text("B", 32);
        for (int f = 0; f < 2; ++f) b.V3(0, 0, 0).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1);
        for (int i = 0; i < offsetCount; ++i) b.V3(static_cast<float>(i), 0, 0);
        return b;
    };
    ClipPtr perTrack = Decode(build(0x4, 2));
    ASSERT_NE(perTrack, nullptr);
    EXPECT_EQ(perTrack->trackOffsets.size(), 2u);
    // With 0x8 there is one offset for each track in each frame, 2 * 2 = 4. Index 3 is track 1 of
    // frame 1.
    ClipPtr perFrame = Decode(build(0x8, 4));
    ASSERT_NE(perFrame, nullptr);
    EXPECT_EQ(perFrame->trackOffsets.size(), 4u);
    EXPECT_EQ(perFrame->trackOffsets[3].x, 3.0f);
    // The image holds just two offsets. Reading it as the per-frame layout would need four and run
    // past the end.
    ClipPtr both = Decode(build(0xC, 2));
    ASSERT_NE(both, nullptr) << "0x4 wins: one offset per track";
    EXPECT_EQ(both->trackOffsets.size(), 2u);
    // The root offset comes from the skeleton's root bone index.
    ModelPtr mesh = MakeMesh("offsets", {{"A", -1, {0, 0, 0}}, {"B", 0, {0, 1, 0}}});
    qvV3 root{};
    EXPECT_TRUE(qv_Animation_GetRootOffset(perTrack.get(), mesh.get(), &root));
    EXPECT_EQ(root.x, 0.0f);
    // With neither offset bit set the clip has no offsets, and the lookup answers false.
    ClipPtr none = Decode(build(0, 0));
    EXPECT_FALSE(qv_Animation_GetRootOffset(none.get(), mesh.get(), &root));
}

TEST(AnimationFile, ImagesWhoseCountsDoNotFitAreRefused) {
    // The image is 14 + 32 + 2 * (12 + 4) = 78 bytes. Each 0x7F7F7F7F is four bytes of 127, a
    // whole quantised rotation.
    const Bytes good = Header(257, 0x1, 25, 2, 1).Text("Root", 32).V3(0, 0, 0).U32(0x7F7F7F7F).V3(0, 0, 0).U32(0x7F7F7F7F);
    // The full image has to decode first; otherwise the refusal of the shortened copy would prove
    // nothing.
    ASSERT_NE(Decode(good), nullptr);
    struct Case {
        const char* what;
        Bytes image;
    };
    Bytes cut = good;
    cut.b.pop_back();
    // The two huge counts also test the size arithmetic. 0xFFFFFFFF names of 32 bytes come to
    // about 137 GB, a product that wraps in 32 bits, so the check has to hold without wrapping.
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
    qv_File_Init();
    qv_test::TempFolder folder("qv_anim");
    Bytes b = Header(257, 0x1, 30, 2, 2).Text("Hips", 32).Text("Spine", 32);
    // Frame 0 decodes to (1, 0, 0, 0) and the identity. In frame 1 the second stored value is full
    // for Hips, giving z, and the third for Spine, giving y.
    b.V3(1, 2, 3).U8(254).U8(127).U8(127).U8(127).U8(127).U8(127).U8(127).U8(254);
    b.V3(4, 5, 6).U8(127).U8(254).U8(127).U8(127).U8(127).U8(127).U8(254).U8(127);
    ClipPtr original = Decode(b);
    ASSERT_NE(original, nullptr);
    const std::string path = folder / "walk.anm";
    ASSERT_EQ(qv_Animation_Save(original.get(), path.c_str()), 1);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(written.size(), 4u);
    // The version is put together low byte first, which pins the byte order of the file.
    EXPECT_EQ(written[0] | written[1] << 8, 257);
    EXPECT_EQ(written[2] | written[3] << 8, 0) << "flags 0: float rotations, no offsets";
    ClipPtr again = Decode(Bytes{{written}});
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->framesPerSecond, 30);
    // The same track names in the same order lead back to the same bone map slot.
    EXPECT_EQ(again->boneMapSlot, original->boneMapSlot);
    for (std::uint32_t f = 0; f < 2; ++f) {
        EXPECT_EQ(again->rootTranslations[f].z, original->rootTranslations[f].z);
        for (std::uint32_t k = 0; k < 2; ++k) {
            const qvQuat& a = again->Frame(f)[k];
            const qvQuat& o = original->Frame(f)[k];
            // Exact equality is possible because the decoded floats are written as floats and not
            // quantised a second time.
            EXPECT_EQ(a.x, o.x);
            EXPECT_EQ(a.y, o.y);
            EXPECT_EQ(a.z, o.z);
            EXPECT_EQ(a.w, o.w);
        }
    }
    // Root motion is folded back in on the way out.
    original->rootMotionPositions.assign(2, qvV3{10, 0, 0});
    original->rootMotionRotations.assign(2, TurnZ(90));
    ASSERT_EQ(qv_Animation_Save(original.get(), path.c_str()), 1);
    std::ifstream in2(path, std::ios::binary);
    const std::vector<std::uint8_t> folded((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    ClipPtr withMotion = Decode(Bytes{{folded}});
    ASSERT_NE(withMotion, nullptr);
    // (1, 2, 3) turned a quarter about Z is (-2, 1, 3), then moved by (10, 0, 0).
    EXPECT_NEAR(withMotion->rootTranslations[0].x, 8.0f, 1e-5f);
    EXPECT_NEAR(withMotion->rootTranslations[0].y, 1.0f, 1e-5f);
    // The second track was the identity, so it comes out as the turn alone: folding turns child
    // tracks as well as the root.
    ExpectQuat(withMotion->Frame(0)[1], TurnZ(90).x, TurnZ(90).y, TurnZ(90).z, TurnZ(90).w);

    // A track the bone map cannot name is written as 32 zero bytes; an unopenable path writes nothing.
    ClipPtr made(qv_Animation_Create(1));
    // No bone map is expected in slot 99, so the track has no name to write.
    made->boneMapSlot = 99;
    ASSERT_EQ(qv_Animation_Save(made.get(), path.c_str()), 1);
    std::ifstream in3(path, std::ios::binary);
    const std::vector<std::uint8_t> unnamed((std::istreambuf_iterator<char>(in3)), std::istreambuf_iterator<char>());
    // The name block starts right after the 14-byte header, so it covers bytes 14 to 45.
    ASSERT_GE(unnamed.size(), 14u + 32u);
    for (std::size_t i = 14; i < 46; ++i) EXPECT_EQ(unnamed[i], 0) << i;
    EXPECT_EQ(qv_Animation_Save(made.get(), (folder / "missing/folder/x.anm").c_str()), 0);
}

TEST(AnimationFile, ClipsMadeInCodeAndCapturedFromALump) {
    // A clip made in code has one frame, so its duration is (1 - 1) / 25 = 0, and it holds one
    // rotation per track.
    ClipPtr made(qv_Animation_Create(3));
    EXPECT_EQ(made->framesPerSecond, 25);
    EXPECT_EQ(made->frameCount, 1u);
    EXPECT_EQ(made->duration, 0.0f);
    EXPECT_EQ(made->boneMapSlot, 0);
    EXPECT_EQ(made->rotations.size(), 3u);

    ModelPtr mesh = MakeMesh("captured", {{"Root", -1, {0, 1, 0}}, {"Arm", 0, {1, 1, 0}}});
    QV::Lump lump("figure");
    QV::SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    // The pose is moved away from the bind pose: the root goes from height 1 to 5. The capture can
    // then be seen to read the current pose and not the skeleton.
    skinned->pose[1].rotation = TurnZ(30);
    skinned->pose[0].position = {0, 5, 0};
    ClipPtr captured(qv_Animation_CaptureFromLump(&lump));
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->boneMapSlot, mesh->geometry->skeleton->boneMapSlot);
    EXPECT_EQ(captured->Frame(0)[1].z, TurnZ(30).z);
    EXPECT_EQ(captured->rootTranslations[0].y, 5.0f);
    QV::Lump bare("bare");
    EXPECT_EQ(qv_Animation_CaptureFromLump(&bare), nullptr);

    qvAnimation record;
    record.frameCount = 9;
    record.name = "x";
    // Constructing over a used record must clear what it held, here both the name and the frame
    // count.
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
        // The switch is global, so it is turned off again before the blocks below load by plain
        // file path.
        qv_Content_SetEnabled(false);
        EXPECT_EQ(qv_test::LogCapture::Count("Couldn't load"), 0);
    }
    {
        qv_test::LogCapture log;
        const std::string missing = folder / "absent.anm";
        EXPECT_EQ(qv_Animation_Load(missing.c_str()), nullptr);
        EXPECT_EQ(qv_test::LogCapture::Count("Couldn't load " + missing), 1);
        const std::string junk = folder / "junk.anm";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the load. Its 7 bytes are shorter than a header.
        std::ofstream(junk, std::ios::binary) << "no clip";
        EXPECT_EQ(qv_Animation_Load(junk.c_str()), nullptr);
        // The search text includes the path, so this failure is counted apart from the missing
        // file's.
        EXPECT_EQ(qv_test::LogCapture::Count("Couldn't load " + junk), 1);
    }
    const std::string good = folder / "good.anm";
    ClipPtr made(qv_Animation_Create(1));
    ASSERT_EQ(qv_Animation_Save(made.get(), good.c_str()), 1);
    ClipPtr loaded(qv_Animation_Load(good.c_str()));
    ASSERT_NE(loaded, nullptr);
    // A loaded clip takes the path it was asked for as its name.
    EXPECT_EQ(loaded->name, good);
    std::string resolved;
    EXPECT_EQ(qv_Animation_FindFile(good.c_str(), &resolved), 1);
}

}  // namespace
}  // namespace qv_skin_test
