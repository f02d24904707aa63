// Hierarchy animations: loading (and refusing) files, timing and wrapping, the keys' interpolation, event
// keys, parent switches, the global pause and speed, the bounds over time and camera animations.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/animation/qv_CameraAnim.h"
#include "engine/dynamics/animation/qv_HierarchyAnim.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "support/byte_builder.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

#include <fstream>

namespace {

using qv_test::Bytes;

// A track writer: type, entry, then (time, key words) per key.
struct Track {
    // The type says what a track drives and the entry says how its keys are laid out. The pairs
    // used below are 1/2 position, 2/3 rotation, 3/4 parent switch, 4/1 Hermite scalar, 5/5 linear
    // scalar, and 6/6 or 6/7 events. The loader refuses an entry whose key size does not match the
    // type.
    std::uint16_t type;
    std::uint16_t entry;
    // The number of words in a key decides its size in the image; nothing here checks it against
    // the entry, so the key helpers below must return the right count.
    std::vector<std::pair<float, std::vector<float>>> keys;
};

// The image of an animation: version, length, the groups of tracks and the lump names.
std::vector<std::uint8_t> AnimImage(float length, const std::vector<std::vector<Track>>& groups,
                                    const std::vector<std::string>& names, std::uint16_t version = 0x0300) {
    // Header offsets matter to the tests that patch bytes: version at 0, a zero word at 2, length
    // at 4, group count at 8. The first track follows at 12 with its type, then its entry at 14
    // and its key count at 16.
    Bytes b;
    b.U16(version).U16(0).F32(length).U32(static_cast<std::uint32_t>(groups.size()));
    for (const auto& group : groups) {
        for (const Track& track : group) {
            b.U16(track.type).U16(track.entry).U16(static_cast<std::uint16_t>(track.keys.size()));
            for (const auto& [time, words] : track.keys) {
                b.F32(time);
                for (float w : words) b.F32(w);
            }
        }
        // A zero in place of a track type ends the group, so an empty group is just this word.
        b.U16(0);
    }
    b.U32(static_cast<std::uint32_t>(names.size()));
    // Names are fixed 32-byte fields. Group i animates the lump called names[i], so the two lists
    // must stay in the same order.
    for (const std::string& name : names) b.Text(name, 32);
    return b.b;
}

// Position keys (36 bytes): value, in-tangent, out-tangent.
std::vector<float> PositionKey(float x, float y, float z, float out_x = 0.0f) {
    // The tangents are zero except for the out-tangent's x, which the hold test sets to the
    // largest float.
    return {x, y, z, 0, 0, 0, out_x, 0, 0};
}
// Rotation keys (60 bytes): a word, q, tangents a and b, ease in, ease out.
std::vector<float> RotationKey(float qx, float qy, float qz, float qw) {
    // Both tangents repeat the key's own quaternion. Squad between two such keys reduces to a
    // plain slerp, so the expected angles can be worked out by hand.
    return {0, qx, qy, qz, qw, qx, qy, qz, qw, qx, qy, qz, qw, 0, 0};
}

// A parent-switch key (52 bytes): the parent index (an integer), then a matrix: the identity moved along X.
std::vector<float> ParentKey(std::uint32_t index, float x) {
    std::vector<float> key(13, 0.0f);
    // Copies the bits of the integer; assigning it would convert it to a float, and index 1 would
    // be stored as the pattern of 1.0f.
    std::memcpy(&key[0], &index, 4);
    // Words 1 to 9 are the three rotation rows, with the ones on their diagonal, and words 10 to
    // 12 are the translation, so the offset along X goes into word 10.
    key[1] = key[5] = key[9] = 1.0f;
    key[10] = x;
    return key;
}

// Destroying an animation also takes its instances off the playing list, so an instance pointer
// must not be used after its AnimPtr is gone.
struct AnimDeleter {
    void operator()(qvHierarchyAnim* a) const { qv_HierarchyAnim_Destroy(a); }
};
using AnimPtr = std::unique_ptr<qvHierarchyAnim, AnimDeleter>;

// With a callback, scalar and event tracks are handed over during the decode, and the callback's
// side then owns them. The callers below put them in unique_ptrs.
AnimPtr Decode(const std::vector<std::uint8_t>& image, qvHierarchyAnimTrackCallback callback = nullptr,
               void* user = nullptr) {
    return AnimPtr(qv_HierarchyAnim_Decode(image.data(), image.size(), callback, user));
}

// A one-second slide of "door" along X from 0 to 4 (linear: zero tangents give the smooth Hermite).
std::vector<std::uint8_t> SlideImage(float length = 1.0f) {
    // With zero tangents x is 4 * (3t^2 - 2t^3), which gives 2 at t = 0.5. The length changes only
    // the duration: the keys stay at 0 and 1 second.
    return AnimImage(length, {{{1, 2, {{0.0f, PositionKey(0, 0, 0)}, {1.0f, PositionKey(4, 0, 0)}}}}}, {"door"});
}

class HierarchyAnimTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.AppendChild(door);
        // Pause and speed are global to all animations, so a value left by an earlier test would
        // change the times checked in the next one.
        qv_HierarchyAnims_SetPaused(false);
        qv_HierarchyAnims_SetSpeed(1.0f);
    }
    void TearDown() override { qv_HierarchyAnims_SetPaused(false); }
    float DoorX() const { return door->localMatrix.m[3][0]; }

    QV::Lump root{"root"};
    QV::Lump* door = new QV::Lump("Door");  // found without regard to case
};

TEST_F(HierarchyAnimTest, BadFilesAreRefusedWithNothingKept) {
    const std::vector<std::uint8_t> good = SlideImage();
    // The unmodified image has to load first; otherwise the refusals below could come from a
    // mistake in the image writer.
    ASSERT_TRUE(Decode(good));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
    };
    // Five bytes less cuts into the last 32-byte name, so everything up to the name table is still
    // complete.
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size()) - 5);
    std::vector<std::uint8_t> many_groups = good;
    // Three of the four bytes of the group count at offset 8, which makes it far larger than the
    // file could hold.
    many_groups[8] = 0xFF, many_groups[9] = 0xFF, many_groups[10] = 0xFF;
    std::vector<std::uint8_t> many_keys = good;
    many_keys[16] = 0xFF, many_keys[17] = 0xFF;  // the first track's key count
    // Apart from the header cases, each image breaks one rule: entry 3 has 60-byte keys where a
    // position track needs 36, and with a single name the only valid parent index is 0.
    const Case cases[] = {
        {"version 0x0301", AnimImage(1.0f, {}, {"door"}, 0x0301)},
        {"truncated", truncated},
        {"group count past the file", many_groups},
        {"key count past the file", many_keys},
        {"track type 7", AnimImage(1.0f, {{{7, 2, {{0.0f, PositionKey(0, 0, 0)}}}}}, {"door"})},
        {"entry 8", AnimImage(1.0f, {{{1, 8, {{0.0f, PositionKey(0, 0, 0)}}}}}, {"door"})},
        {"entry of another size", AnimImage(1.0f, {{{1, 3, {{0.0f, PositionKey(0, 0, 0)}}}}}, {"door"})},
        {"parent index of L", AnimImage(1.0f, {{{3, 4, {{0.0f, ParentKey(1, 0.0f)}}}}}, {"door"})},
        {"length 0", SlideImage(0.0f)},
        {"negative length", SlideImage(-1.0f)},
    };
    for (const Case& c : cases) EXPECT_FALSE(Decode(c.image)) << c.what;
    EXPECT_TRUE(Decode(AnimImage(1.0f, {{{3, 4, {{0.0f, ParentKey(0, 0.0f)}}}}}, {"door"}))) << "index 0 of one name";
    // A described event entry of the same key size as the type's own.
    EXPECT_TRUE(Decode(AnimImage(1.0f, {{{6, 6, {{0.0f, {0}}}}}}, {"door"})));
}

TEST_F(HierarchyAnimTest, LoopingWrapsAndPlayOnceClampsAndEndsAtTheLength) {
    AnimPtr anim = Decode(SlideImage());
    ASSERT_TRUE(anim);
    qvHierarchyAnimInstance* looping = qv_HierarchyAnim_CreateInstance(anim.get(), &root);
    // The file says "door" and the lump is called "Door". The instance resolves names to lumps
    // under the given root when it is created.
    ASSERT_EQ(looping->lumps[0], door);
    EXPECT_TRUE(qv_HierarchyAnimInstance_SetTime(looping, 2.5f));
    EXPECT_FLOAT_EQ(looping->time, 0.5f);
    EXPECT_FLOAT_EQ(DoorX(), 2.0f) << "half way along the smooth slide";

    // The same time of 2.5 that wrapped to 0.5 is now clamped to the length, 1.0, and the false
    // result reports the end.
    looping->flags |= kQvHierarchyAnimPlayOnce;
    EXPECT_FALSE(qv_HierarchyAnimInstance_SetTime(looping, 2.5f)) << "a play-once instance at its end";
    EXPECT_FLOAT_EQ(looping->time, 1.0f);
    EXPECT_FLOAT_EQ(DoorX(), 4.0f);
    EXPECT_FALSE(qv_HierarchyAnimInstance_SetTime(nullptr, 0.5f));

    // Played backwards once, it stops (paused) when it reaches 0.
    qv_HierarchyAnimInstance_SetRate(looping, -1.0f);
    qv_HierarchyAnims_Advance(0.6f);
    EXPECT_FALSE(looping->flags & kQvHierarchyAnimPaused);
    qv_HierarchyAnims_Advance(0.6f);
    EXPECT_FLOAT_EQ(looping->time, 0.0f);
    EXPECT_TRUE(looping->flags & kQvHierarchyAnimPaused);
    EXPECT_FLOAT_EQ(DoorX(), 0.0f);
}

TEST_F(HierarchyAnimTest, TheGlobalPauseFreezesEveryInstanceAndTheSpeedScalesThem) {
    // Four seconds long, so that none of the times below wraps and hides a wrong factor.
    AnimPtr anim = Decode(SlideImage(4.0f));
    qvHierarchyAnimInstance* fast = qv_HierarchyAnim_CreateInstance(anim.get(), &root);
    qvHierarchyAnimInstance* slow = qv_HierarchyAnim_CreateInstance(anim.get(), &root);
    EXPECT_EQ(qv_HierarchyAnims_First(), slow) << "newest first";
    qv_HierarchyAnimInstance_SetRate(fast, 3.0f);
    qv_HierarchyAnimInstance_SetRate(slow, 0.5f);
    qv_HierarchyAnims_SetPaused(true);
    qv_HierarchyAnims_Advance(0.5f);
    EXPECT_EQ(fast->time, 0.0f);
    EXPECT_EQ(slow->time, 0.0f);
    qv_HierarchyAnims_SetPaused(false);
    qv_HierarchyAnims_SetSpeed(2.0f);
    // Time moves by step * global speed * own rate: 0.25 * 2 * 3 = 1.5 for the fast one and 0.25 *
    // 2 * 0.5 = 0.25 for the slow one.
    qv_HierarchyAnims_Advance(0.25f);
    EXPECT_FLOAT_EQ(fast->time, 1.5f);
    EXPECT_FLOAT_EQ(slow->time, 0.25f);
    qv_HierarchyAnimInstance_Pause(slow);
    qv_HierarchyAnims_Advance(0.25f);
    EXPECT_FLOAT_EQ(slow->time, 0.25f) << "a paused instance stays";
    // Stopping differs from pausing: it clears the rate and puts the time back to 0, while a
    // paused instance keeps its place.
    qv_HierarchyAnimInstance_Stop(fast);
    EXPECT_EQ(fast->rate, 0.0f);
    EXPECT_EQ(fast->time, 0.0f);
    // Destroying the animation takes its instances off the playing list.
    anim.reset();
    EXPECT_EQ(qv_HierarchyAnims_First(), nullptr);
}

TEST_F(HierarchyAnimTest, KeysInterpolateAsHermiteSplinesHoldOnTheLargestTangentAndRotateBySquad) {
    // Held: the out-tangent x of the largest float keeps key 0's value up to key 1.
    AnimPtr held = Decode(AnimImage(
        2.0f, {{{1, 2, {{0.0f, PositionKey(1, 2, 3, FLT_MAX)}, {1.0f, PositionKey(9, 9, 9)}}}}}, {"door"}));
    qvHierarchyAnimInstance* instance = qv_HierarchyAnim_CreateInstance(held.get(), &root);
    // Just before key 1 at 1.0, where an ordinary spline would almost have reached 9. The
    // tangent's x holds the whole key, as the z check shows.
    qv_HierarchyAnimInstance_SetTime(instance, 0.99f);
    EXPECT_FLOAT_EQ(DoorX(), 1.0f);
    EXPECT_FLOAT_EQ(door->localMatrix.m[3][2], 3.0f);
    // After the last key but before the length of 2, so the last value is held and nothing wraps.
    qv_HierarchyAnimInstance_SetTime(instance, 1.5f);
    EXPECT_FLOAT_EQ(DoorX(), 9.0f) << "past the last key";
    // The next animation drives the same door, so this instance has to go first.
    qv_HierarchyAnimInstance_Destroy(instance);

    // A quarter turn about Y over one second, no easing: half way is an eighth of a turn.
    const float s = std::sqrt(0.5f);
    AnimPtr turn = Decode(AnimImage(
        1.0f, {{{2, 3, {{0.0f, RotationKey(0, 0, 0, 1)}, {1.0f, RotationKey(0, s, 0, s)}}}}}, {"door"}));
    instance = qv_HierarchyAnim_CreateInstance(turn.get(), &root);
    qv_HierarchyAnimInstance_SetTime(instance, 0.5f);
    // Reads the turn back from the matrix's first row. Only its size is compared, so the check
    // does not depend on which way a positive turn goes.
    const float angle = std::atan2(-door->localMatrix.m[0][2], door->localMatrix.m[0][0]);
    EXPECT_NEAR(std::fabs(angle), 0.25f * 3.14159265f, 1e-4f);
    qv_HierarchyAnimInstance_Destroy(instance);

    // Easing: with ease-out 0.5 of key 0 and ease-in 0.5 of key 1 the weight starts and ends slowly.
    EXPECT_FLOAT_EQ(qv_HierarchyAnim_EaseWeight(0.5f, 0.0f, 0.0f), 0.5f);
    // With both eases at 0.5 the weight follows 2t^2 in the first half, 2 * 0.0625 = 0.125, and
    // mirrors it in the second, 1 - 0.125 = 0.875.
    EXPECT_FLOAT_EQ(qv_HierarchyAnim_EaseWeight(0.25f, 0.5f, 0.5f), 0.125f);
    EXPECT_FLOAT_EQ(qv_HierarchyAnim_EaseWeight(0.75f, 0.5f, 0.5f), 0.875f);
    EXPECT_FLOAT_EQ(qv_HierarchyAnim_EaseWeight(0.5f, 1.0f, 1.0f), 0.5f) << "a sum above 1 is scaled back";

    // Scalar tracks go to the callback; scalar Hermite and linear scalars.
    std::vector<std::unique_ptr<qvHierarchyAnimTrack>> kept;
    AnimPtr scalars = Decode(AnimImage(1.0f, {{{4, 1, {{0.0f, {10, 0, 0}}, {1.0f, {20, 0, 0}}}},
                                                {5, 5, {{0.0f, {10}}, {1.0f, {20}}}}}},
                                       {"door"}),
                             [](qvHierarchyAnimTrack* track, void* user) {
                                 static_cast<std::vector<std::unique_ptr<qvHierarchyAnimTrack>>*>(user)->emplace_back(track);
                             },
                             &kept);
    ASSERT_EQ(kept.size(), 2u);
    float value = 0.0f;
    ASSERT_TRUE(qv_HierarchyAnimTrack_EvaluateScalar(*kept[0], 0.25f, &value));
    // The smooth weight at t = 0.25 is 3t^2 - 2t^3 = 0.15625, so the value is 11.5625. The linear
    // track below gives 10 + 10 * 0.25 = 12.5 at the same time.
    EXPECT_FLOAT_EQ(value, 10.0f + 10.0f * (-2 * 0.015625f + 3 * 0.0625f));
    ASSERT_TRUE(qv_HierarchyAnimTrack_EvaluateScalar(*kept[1], 0.25f, &value));
    EXPECT_FLOAT_EQ(value, 12.5f);
}

TEST_F(HierarchyAnimTest, EventsFireInKeyOrderWithTheirDirectionAndNotAtTheNewTime) {
    std::vector<std::unique_ptr<qvHierarchyAnimTrack>> kept;
    AnimPtr anim = Decode(AnimImage(1.0f, {{{6, 7, {{0.1f, {0}}, {0.2f, {0}}}}}}, {"door"}),
                          [](qvHierarchyAnimTrack* track, void* user) {
                              static_cast<std::vector<std::unique_ptr<qvHierarchyAnimTrack>>*>(user)->emplace_back(track);
                          },
                          &kept);
    ASSERT_EQ(kept.size(), 1u);
    // The keys' integers: 11 and 22.
    kept[0]->words = {11, 22};
    std::vector<std::pair<int, int>> fired;
    // Captures nothing, so that it converts to the plain function pointer the call takes; the list
    // travels through the user pointer.
    auto record = [](std::int32_t v, int forwards, void* user) {
        static_cast<std::vector<std::pair<int, int>>*>(user)->emplace_back(v, forwards);
    };
    qv_HierarchyAnimTrack_FireEvents(*kept[0], 0.05f, 0.25f, record, &fired);
    EXPECT_EQ(fired, (std::vector<std::pair<int, int>>{{11, 1}, {22, 1}}));
    fired.clear();
    // Going backwards passes 0.2 before 0.1, yet the events still come in key order, 11 then 22.
    // Only the direction argument changes to 0.
    qv_HierarchyAnimTrack_FireEvents(*kept[0], 0.25f, 0.05f, record, &fired);
    EXPECT_EQ(fired, (std::vector<std::pair<int, int>>{{11, 0}, {22, 0}}));
    fired.clear();
    qv_HierarchyAnimTrack_FireEvents(*kept[0], 0.05f, 0.2f, record, &fired);
    EXPECT_EQ(fired, (std::vector<std::pair<int, int>>{{11, 1}})) << "a key exactly at the new time";
}

TEST_F(HierarchyAnimTest, AParentSwitchMovesTheLumpUnderTheNamedLump) {
    auto* hook = new QV::Lump("hook");
    root.AppendChild(hook);
    // Index 1 refers to "hook" in the name list. The empty second group keeps one group for each
    // name although the hook itself is not animated.
    AnimPtr anim = Decode(AnimImage(1.0f, {{{3, 4, {{0.0f, ParentKey(1, 2.0f)}}}}, {}}, {"door", "hook"}));
    ASSERT_TRUE(anim);
    qvHierarchyAnimInstance* instance = qv_HierarchyAnim_CreateInstance(anim.get(), &root);
    qv_HierarchyAnimInstance_SetTime(instance, 0.5f);
    EXPECT_EQ(door->parent, hook);
    // The key's matrix becomes the lump's local matrix under its new parent, hence the offset of
    // 2.
    EXPECT_FLOAT_EQ(DoorX(), 2.0f);
    qv_HierarchyAnimInstance_Destroy(instance);
}

TEST_F(HierarchyAnimTest, ACameraAnimationMakesItsCameraAimsItAndAnimatesTheFieldOfView) {
    // Holds the one lump pointer that the camera animation swaps: it starts as "previous", becomes
    // the animated camera on start and must be "previous" again at the end.
    struct Object : qvICameraAnimObject {
        QV::Lump* lump = nullptr;
        QV::Lump* GetCameraLump() override { return lump; }
        void SetCameraLump(QV::Lump* l) override { lump = l; }
    } object;
    QV::Lump previous("previous");
    object.lump = &previous;
    auto* target = new QV::Lump("CameraTarget");
    root.AppendChild(target);
    qvM34 there;
    qv_M34_SetIdentity(&there);
    there.m[3][2] = 10.0f;
    target->SetMatrix(there);

    std::unique_ptr<qvHierarchyAnimTrack> fov;
    // The field of view is a scalar track, so it reaches the callback and not a lump. Both keys
    // are 60 with zero tangents, which makes the expected value the same at any time.
    AnimPtr anim = Decode(AnimImage(1.0f, {{{1, 2, {{0.0f, PositionKey(0, 0, 0)}, {1.0f, PositionKey(0, 0, 2)}}}},
                                            {{4, 1, {{0.0f, {60, 0, 0}}, {1.0f, {60, 0, 0}}}}}},
                                    {"Camera", "CameraTarget"}),
                          [](qvHierarchyAnimTrack* track, void* user) {
                              static_cast<std::unique_ptr<qvHierarchyAnimTrack>*>(user)->reset(track);
                          },
                          &fov);
    // Hands over both the animation and the track, so neither may be used or freed here
    // afterwards; destroying the camera animation at the end also empties the playing list.
    qvCameraAnim* camera = qv_CameraAnim_CreateFrom(anim.release(), std::move(fov), &root);
    ASSERT_TRUE(camera->madeCamera) << "the scene has no camera: one is made";
    EXPECT_EQ(camera->target, target) << "the scene's target is used";
    EXPECT_FALSE(camera->madeTarget);

    qv_CameraAnim_Start(camera, &object);
    EXPECT_EQ(object.lump, camera->camera);
    EXPECT_EQ(qv_CameraAnim_GetActive(), camera);
    // Half way through, the camera has moved from z = 0 to z = 1 and the target stands at z = 10,
    // so the view points straight along +Z and the third matrix row is (0, 0, 1).
    qv_HierarchyAnims_Advance(0.5f);
    QV::Camera* lens = camera->camera->object->AsCamera();
    EXPECT_FLOAT_EQ(lens->GetFov(), 60.0f);
    EXPECT_NEAR(camera->camera->localMatrix.m[2][2], 1.0f, 1e-5f) << "looking along +Z at the target";

    qv_CameraAnim_Pause(camera);
    qv_HierarchyAnims_Advance(0.25f);
    EXPECT_FLOAT_EQ(camera->time, 0.5f);
    qv_CameraAnim_Resume(camera);
    // 0.5 + 0.75 = 1.25 passes the length of 1. Reaching the end does the same clean-up as a stop,
    // with no call from the test.
    qv_HierarchyAnims_Advance(0.75f);  // past the end: it stops and gives the object its lump back
    EXPECT_EQ(object.lump, &previous);
    EXPECT_EQ(qv_CameraAnim_GetActive(), nullptr);
    EXPECT_FALSE(camera->playing);
    qv_CameraAnim_Destroy(camera);
    EXPECT_EQ(qv_HierarchyAnims_First(), nullptr);
}

TEST(HierarchyAnimFiles, AFileIsLoadedWholeAndTheFramesAdvanceItOnceDynamicsIsUp) {
    qv_test::TempFolder dir;
    const std::vector<std::uint8_t> image = SlideImage();
    {
        // The inner block closes the stream, so the bytes are on disk before the child process
        // opens the file.
        std::ofstream out(dir / "slide.anim", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    // Runs in a child process because starting dynamics installs process-wide hooks that would
    // otherwise affect other tests. The child checks that the frame hook is set by the start-up
    // and cleared by the shutdown.
    QV_RUN_IN_CHILD({
        qv_File_Init();
        qvHierarchyAnim* anim = qv_HierarchyAnim_Load((dir / "slide.anim").c_str(), nullptr, nullptr);
        QV_CHILD_CHECK(anim && anim->names.size() == 1 && anim->length == 1.0f);
        QV_CHILD_CHECK(!qv_HierarchyAnim_Load((dir / "missing.anim").c_str(), nullptr, nullptr));
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_System_GetFrameHooks().hierarchyAnimsUpdate == qv_HierarchyAnims_FrameHook)
            << "the clocks step does not advance the animations";
        qv_HierarchyAnim_Destroy(anim);
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(!qv_System_GetFrameHooks().hierarchyAnimsUpdate);
    });
}

}  // namespace
