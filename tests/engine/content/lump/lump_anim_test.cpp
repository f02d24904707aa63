// Lump keyframe animations: the file's checks, the curves, the posing and the instances on the player list.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpAnim.h"
#include "engine/content/lump/qv_LumpAnimation.h"
#include "tests/support/byte_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qv_lumpanim_test {

using Bytes = qv_test::Bytes;

struct Key {
    float time;
    float value;
    std::uint8_t kind;
};

// One track: kind, key count, keys (no cubic keys here).
void PutTrack(Bytes& out, std::uint16_t kind, const std::vector<Key>& keys) {
    out.U16(kind).U16(static_cast<std::uint16_t>(keys.size()));
    for (const Key& k : keys) out.F32(k.time).F32(k.value).U8(k.kind);
}

// Node 0 ("mover"): translation X 0 -> 10 linear over 1 s, translation Y held at 3 then 7, rotation Z
// 0 -> 90 over 1 s. Node 1 ("spare"): a dropped track of kind 12 only. Names as given.
std::vector<std::uint8_t> SampleFile(float length, std::uint16_t version = kQvLumpAnimVersion,
                                     std::vector<std::string> names = {"mover", "spare"}) {
    Bytes out;
    out.U16(version).F32(length).U32(2);
    PutTrack(out, 1, {{0.0f, 0.0f, 0}, {1.0f, 10.0f, 0}});
    PutTrack(out, 2, {{0.0f, 3.0f, 1}, {1.0f, 7.0f, 1}});
    PutTrack(out, 6, {{0.0f, 0.0f, 0}, {1.0f, 90.0f, 0}});
    out.U16(0);
    PutTrack(out, 12, {{0.0f, 1.0f, 0}});
    out.U16(0);
    out.U32(static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names) out.Text(name, kQvLumpAnimNameBytes);
    return out.b;
}

qvLumpAnim* Decode(const std::vector<std::uint8_t>& bytes) {
    return qv_LumpAnim_Decode(bytes.data(), bytes.size(), "test.anim");
}

TEST(LumpKeyframeAnimations, TheFileIsCheckedWholeBeforeAnythingIsKept) {
    qvLumpAnim* good = Decode(SampleFile(2.0f));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(qv_LumpAnim_GetNodeCount(good), 2);
    EXPECT_EQ(qv_LumpAnim_GetLength(good), 2.0f);
    float value = 0.0f;
    EXPECT_FALSE(qv_LumpAnim_EvaluateTrack(good, 1, 1, 0.0f, &value)) << "an unknown kind is dropped";
    qv_Animation_Release(good);

    std::vector<std::uint8_t> huge_nodes = SampleFile(2.0f);
    huge_nodes[6] = 0xFF, huge_nodes[7] = 0xFF, huge_nodes[8] = 0xFF;  // node count far past the bytes
    std::vector<std::uint8_t> huge_names = SampleFile(2.0f);
    huge_names[huge_names.size() - 2 * kQvLumpAnimNameBytes - 4] = 3;  // three names, two present
    const std::vector<std::uint8_t> full = SampleFile(2.0f);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } refused[] = {
        {"version 0x0101", SampleFile(2.0f, 0x0101)},
        {"node count past the file", huge_nodes},
        {"name count past the file", huge_names},
        {"cut inside a key", std::vector<std::uint8_t>(full.begin(), full.begin() + 20)},
        {"empty", {}},
    };
    for (const auto& c : refused) EXPECT_EQ(Decode(c.bytes), nullptr) << c.what;
    EXPECT_EQ(qv_LumpAnim_Load("no/such/file.anim"), nullptr);
}

TEST(LumpKeyframeAnimations, CurvesInterpolateHoldAndClampAtTheirEnds) {
    qvLumpAnim* anim = Decode(SampleFile(2.0f));
    ASSERT_NE(anim, nullptr);
    const struct {
        int kind;
        float time;
        float expected;
    } cases[] = {
        {1, 0.5f, 5.0f},  {1, -1.0f, 0.0f}, {1, 3.0f, 10.0f},  // linear, before and after the keys
        {2, 0.0f, 3.0f},  {2, 0.99f, 3.0f}, {2, 1.0f, 7.0f},   // held until the later key
        {6, 0.25f, 22.5f},
    };
    for (const auto& c : cases) {
        float value = -99.0f;
        ASSERT_TRUE(qv_LumpAnim_EvaluateTrack(anim, 0, c.kind, c.time, &value));
        EXPECT_FLOAT_EQ(value, c.expected) << "kind " << c.kind << " at " << c.time;
    }
    qv_Animation_Release(anim);
}

TEST(LumpKeyframeAnimations, InstancesPoseBoundLumpsAndPlayOnTheList) {
    qvLumpAnim* anim = Decode(SampleFile(2.0f, kQvLumpAnimVersion, {"mover", "missing", "extra"}));
    ASSERT_NE(anim, nullptr);
    QV::Lump root("root");
    auto* mover = new QV::Lump("mover");
    root.AppendChild(mover);
    mover->localMatrix.m[3][2] = 4.0f;  // no Z translation track: kept

    qvLumpAnimInstance* wraps = qv_LumpAnim_CreateInstance(anim, &root);
    EXPECT_TRUE(qv_LumpAnimInstance_SetTime(wraps, 0.5f));
    EXPECT_FLOAT_EQ(mover->localMatrix.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(mover->localMatrix.m[3][1], 3.0f);
    EXPECT_FLOAT_EQ(mover->localMatrix.m[3][2], 4.0f);
    // 45 degrees about Z, scale 1: the X row is (cos, sin, 0) or its mirror, of length 1.
    const float* x_row = mover->localMatrix.m[0];
    EXPECT_NEAR(std::hypot(x_row[0], x_row[1]), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(x_row[0]), std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(mover->localMatrix.m[2][2], 1.0f, 1e-5f);

    EXPECT_TRUE(qv_LumpAnimInstance_SetTime(wraps, 5.0f));  // wraps to 1 s
    EXPECT_FLOAT_EQ(qv_LumpAnimInstance_GetPlayer(wraps)->time, 1.0f);
    EXPECT_FLOAT_EQ(mover->localMatrix.m[3][0], 10.0f);

    qvLumpAnimInstance* clamps = qv_LumpAnim_CreateInstance(anim, &root);
    qv_LumpAnimInstance_GetPlayer(clamps)->flags |= kLumpAnimation_PlayOnce;
    EXPECT_FALSE(qv_LumpAnimInstance_SetTime(clamps, 5.0f));
    EXPECT_FLOAT_EQ(qv_LumpAnimInstance_GetPlayer(clamps)->time, 2.0f);

    // The list's per-frame advance drives an instance with a speed.
    qv_LumpAnimInstance_GetPlayer(clamps)->flags = 0;
    qv_LumpAnimInstance_SetTime(clamps, 0.0f);
    qv_LumpAnimInstance_GetPlayer(clamps)->speed = 0.5f;
    qv_LumpAnimInstance_GetPlayer(wraps)->flags |= kLumpAnimation_Stopped;
    qv_LumpAnimations_Advance(1.0f);
    EXPECT_FLOAT_EQ(qv_LumpAnimInstance_GetPlayer(clamps)->time, 0.5f);
    EXPECT_FLOAT_EQ(mover->localMatrix.m[3][0], 5.0f);
    EXPECT_TRUE(qv_LumpAnimInstance_Advance(clamps, 1.0f));
    EXPECT_FLOAT_EQ(qv_LumpAnimInstance_GetPlayer(clamps)->time, 1.0f);

    qv_Animation_Release(anim);  // takes both instances off the list
    const float before = mover->localMatrix.m[3][0];
    qv_LumpAnimations_Advance(1.0f);
    EXPECT_EQ(mover->localMatrix.m[3][0], before);
}

// A new instance goes to the head of the list, so where two instances drive one lump the one made first is
// posed last and its pose is the one the lump keeps; destroying the animation takes both instances along.
TEST(LumpKeyframeAnimations, ANewInstanceIsPosedBeforeOlderOnes) {
    qvLumpAnim* anim = Decode(SampleFile(2.0f));
    ASSERT_NE(anim, nullptr);
    QV::Lump root("root");
    auto* mover = new QV::Lump("mover");
    root.AppendChild(mover);

    qvLumpAnimInstance* older = qv_LumpAnim_CreateInstance(anim, &root);
    qvLumpAnimInstance* newer = qv_LumpAnim_CreateInstance(anim, &root);
    qv_LumpAnimInstance_GetPlayer(older)->speed = 0.25f;  // X at 2.5 after one second
    qv_LumpAnimInstance_GetPlayer(newer)->speed = 0.75f;  // X at 7.5
    qv_LumpAnimations_Advance(1.0f);
    EXPECT_FLOAT_EQ(mover->localMatrix.m[3][0], 2.5f);

    qv_LumpAnimInstance_Destroy(older);
    qv_LumpAnimations_Advance(1.0f);
    EXPECT_FLOAT_EQ(mover->localMatrix.m[3][0], 10.0f);  // newer alone, at 1.5 s: past the last key

    qv_LumpAnim_Destroy(anim);
    mover->localMatrix.m[3][0] = -1.0f;
    qv_LumpAnimations_Advance(1.0f);
    EXPECT_FLOAT_EQ(mover->localMatrix.m[3][0], -1.0f);
}

TEST(LumpKeyframeAnimations, ReleasesTakeTracksWithoutKeysAndTracksReadTwice) {
    Bytes out;
    out.U16(kQvLumpAnimVersion).F32(1.0f).U32(1);
    PutTrack(out, 1, {});                               // no keys at all
    PutTrack(out, 1, {{0.0f, 4.0f, 1}});                // the same kind again: this one is kept
    PutTrack(out, 5, {});
    out.U16(0);
    out.U32(1);
    out.Text("mover", kQvLumpAnimNameBytes);
    qvLumpAnim* anim = Decode(out.b);
    ASSERT_NE(anim, nullptr);
    float value = 0.0f;
    ASSERT_TRUE(qv_LumpAnim_EvaluateTrack(anim, 0, 1, 0.5f, &value));
    EXPECT_EQ(value, 4.0f);

    QV::Lump root("root");
    qvLumpAnimInstance* only = qv_LumpAnim_CreateInstance(anim, &root);
    qv_AnimInstance_Release(only);
    // With its only instance released, the animation's release has none left to take.
    qv_Animation_Release(anim);
    qv_AnimTrack_Release(nullptr);
    qv_Animation_Release(nullptr);
    qv_AnimInstance_Release(nullptr);
}

TEST(LumpKeyframeAnimations, AZeroLengthNeverDividesAndCountsAsEnded) {
    qvLumpAnim* anim = Decode(SampleFile(0.0f));
    ASSERT_NE(anim, nullptr);
    QV::Lump root("root");
    qvLumpAnimInstance* instance = qv_LumpAnim_CreateInstance(anim, &root);
    EXPECT_FALSE(qv_LumpAnimInstance_SetTime(instance, 3.0f));
    EXPECT_EQ(qv_LumpAnimInstance_GetPlayer(instance)->time, 0.0f);
    qv_AnimInstance_Release(instance);
    qv_Animation_Release(anim);
}

}  // namespace qv_lumpanim_test
