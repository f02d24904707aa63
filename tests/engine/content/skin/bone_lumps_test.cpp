// Bone lumps: the attachment table, finding and binding lumps by bone tag, bones driven by their lumps
// (and the subtree carried along), placing the lumps at the pose, and the replay of bind records.
#include "skin_fixtures.h"

#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/skin/qv_BoneLumps.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/replay/qv_ActionReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qv_skin_test {
// A namespace of its own: the unity build puts several test files in one translation unit.
namespace bone_lumps {
namespace {

using QV::Lump;
using QV::SkinnedModel;

// Root, Spine above it, the arms off the spine (ArmL is the spine's first child).
const std::vector<BoneRow> kFigure = {
    {"Root", -1, {0, 0, 0}}, {"Spine", 0, {0, 1, 0}}, {"ArmL", 1, {-1, 1, 0}}, {"ArmR", 1, {1, 1, 0}}};
constexpr int kSpine = 1;
constexpr int kArmL = 2;
constexpr int kArmR = 3;
constexpr int kSpineTag = 5;

void ExpectQuat(const qvQuat& q, const qvQuat& e, float tolerance = 1e-5f) {
    // q and -q are the same rotation.
    const float sign = q.x * e.x + q.y * e.y + q.z * e.z + q.w * e.w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(q.x * sign, e.x, tolerance);
    EXPECT_NEAR(q.y * sign, e.y, tolerance);
    EXPECT_NEAR(q.z * sign, e.z, tolerance);
    EXPECT_NEAR(q.w * sign, e.w, tolerance);
}

qvM34 Turn(const qvQuat& q) {
    qvM34 m{};
    qv_M34_FromQuat(&m, q, true);
    return m;
}

qvQuat Mul(const qvQuat& a, const qvQuat& b) {
    qvQuat r;
    qv_Quat_Mul(&r, a, b);
    return r;
}

// A skinned figure with one child lump per given tag (the child's ownerType carries the tag in bits 8-23).
struct Figure {
    explicit Figure(const std::vector<int>& tags = {}) : lump("figure") {
        skinned = AttachSkinned(&lump, mesh.get());
        for (int tag : tags) {
            auto* child = new Lump("part");
            child->ownerType = static_cast<std::uint32_t>(tag) << 8 | 48u;
            lump.AppendChild(child);
            parts.push_back(child);
        }
    }
    const QV::BoneAttachmentTable& Table() const { return *mesh->geometry->skeleton->attachments; }
    ModelPtr mesh = MakeMesh("figure", kFigure);
    Lump lump;
    SkinnedModel* skinned;
    std::vector<Lump*> parts;
};

TEST(BoneLumps, AttachmentsKeepOneEntryPerBoneAndHoldEight) {
    Figure figure;
    const qvM34 identity = *qv_M34_Identity();
    EXPECT_FALSE(qv_Skeleton_AddAttachment(figure.mesh->geometry->skeleton.get(), kSpine, 1, identity, identity))
        << "no table yet";
    EXPECT_TRUE(qv_Skeleton_AddAttachmentFromMatrix(figure.mesh.get(), kSpine, kSpineTag, identity));
    EXPECT_FALSE(qv_Skeleton_AddAttachmentFromMatrix(figure.mesh.get(), kSpine, 9, identity)) << "the bone has its entry";
    EXPECT_FALSE(qv_Skeleton_AddAttachmentByName(figure.mesh.get(), "Tail", 9, identity));
    EXPECT_TRUE(qv_Skeleton_AddAttachmentByName(figure.mesh.get(), "ArmR", 6, identity));
    EXPECT_EQ(figure.Table().count, 2);
    EXPECT_EQ(figure.mesh->geometry->skeleton->bones[kArmR].attachment, 1);
    EXPECT_EQ(figure.Table().tags[1], 6);

    // A chain of ten bones: eight entries, the ninth refused and the bone left without one.
    std::vector<BoneRow> chain;
    static const char* kNames[] = {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9"};
    for (int i = 0; i < 10; ++i) chain.push_back({kNames[i], i - 1, {0, static_cast<float>(i), 0}});
    ModelPtr long_mesh = MakeMesh("chain", chain);
    for (int bone = 1; bone <= 8; ++bone) EXPECT_TRUE(qv_Skeleton_AddAttachmentFromMatrix(long_mesh.get(), bone, bone, identity));
    EXPECT_FALSE(qv_Skeleton_AddAttachmentFromMatrix(long_mesh.get(), 9, 9, identity));
    EXPECT_EQ(long_mesh->geometry->skeleton->attachments->count, 8);
    EXPECT_EQ(long_mesh->geometry->skeleton->bones[9].attachment, 255);
}

TEST(BoneLumps, FindSearchesOnceUntilResetAndBindingFollowsTags) {
    Figure figure({3, kSpineTag});
    ASSERT_TRUE(qv_Skeleton_AddAttachmentFromMatrix(figure.mesh.get(), kSpine, kSpineTag, *qv_M34_Identity()));
    Lump::FindBoneLumps(&figure.lump);
    EXPECT_EQ(figure.skinned->boneLumps[0], figure.parts[1]);
    EXPECT_TRUE(figure.skinned->skinFlags.load() & kQvSkin_BoneLumpsBound);

    figure.parts[1]->ownerType = 0;  // no longer tagged: a second search would drop it
    Lump::FindBoneLumps(&figure.lump);
    EXPECT_EQ(figure.skinned->boneLumps[0], figure.parts[1]) << "bound already: no second search";
    Lump::ResetBoneLumps(&figure.lump);
    EXPECT_FALSE(figure.skinned->skinFlags.load() & kQvSkin_BoneLumpsBound);
    Lump::FindBoneLumps(&figure.lump);
    EXPECT_EQ(figure.skinned->boneLumps[0], nullptr);

    Lump::BindBoneLump(&figure.lump, figure.parts[0]);  // tag 3 matches no entry
    EXPECT_EQ(figure.skinned->boneLumps[0], nullptr);
    figure.parts[1]->ownerType = kSpineTag << 8;
    Lump::BindBoneLump(&figure.lump, figure.parts[1]);
    EXPECT_EQ(figure.skinned->boneLumps[0], figure.parts[1]);
    Lump::UnbindBoneLump(&figure.lump, figure.parts[0]);  // in no slot
    EXPECT_EQ(figure.skinned->boneLumps[0], figure.parts[1]);
    Lump::UnbindBoneLump(&figure.lump, figure.parts[1]);
    EXPECT_EQ(figure.skinned->boneLumps[0], nullptr);
}

// A clip turning the spine and both arms, played on a figure whose spine is handed to a lump.
struct DrivenSpine : Figure {
    DrivenSpine() : Figure({kSpineTag}) {
        clip = MakeClip({"Root", "Spine", "ArmL", "ArmR"}, {{Identity(), TurnZ(90), TurnZ(10), TurnZ(20)}});
        skinned->animation = clip.get();
        skinned->frame = 0;
    }
    void Evaluate() {
        skinned->skinFlags.fetch_or(kQvSkin_PosePending);
        ASSERT_TRUE(qv_Animation_ApplyPendingPose(&lump, nullptr));
    }
    ClipPtr clip;
};

TEST(BoneLumps, ABoundLumpDrivesItsBoneAndCarriesTheSubtree) {
    DrivenSpine figure;
    // Attached while the lump is turned 30 degrees: A = conj(L) x bind.
    const qvQuat attachTurn = TurnZ(30);
    ASSERT_TRUE(qv_Skeleton_AddAttachmentFromMatrix(figure.mesh.get(), kSpine, kSpineTag, Turn(attachTurn)));
    figure.parts[0]->SetMatrix(Turn(attachTurn));  // the bind placement: L x A is the bind rotation
    Lump::FindBoneLumps(&figure.lump);
    figure.Evaluate();
    const std::vector<qvBonePose>& pose = figure.skinned->pose;
    ExpectQuat(pose[kSpine].rotation, Identity());
    // The first child keeps its bind angle to the bone; the rest keeps its animated shape relative to it.
    ExpectQuat(pose[kArmL].rotation, Identity());
    ExpectQuat(pose[kArmR].rotation, TurnZ(10));
    EXPECT_NEAR(pose[kArmL].position.x, -1.0f, 1e-5f);
    EXPECT_NEAR(pose[kArmL].position.y, 1.0f, 1e-5f);

    // An inactive lump gives the bone back to the clip.
    figure.parts[0]->flags &= ~Lump::ACTIVE;
    figure.Evaluate();
    ExpectQuat(figure.skinned->pose[kSpine].rotation, TurnZ(90));
    ExpectQuat(figure.skinned->pose[kArmL].rotation, TurnZ(10));
}

TEST(BoneLumps, PlacedLumpsReproduceThePose) {
    DrivenSpine figure;
    ASSERT_TRUE(qv_Skeleton_AddAttachmentFromMatrix(figure.mesh.get(), kSpine, kSpineTag, Turn(TurnZ(-20))));
    qvM34 world = Turn(TurnZ(45));
    world.m[3][0] = 7.0f;
    figure.lump.SetMatrix(world);
    figure.Evaluate();
    const qvBonePose spine = figure.skinned->pose[kSpine];

    Lump::PlaceBoneLumps(&figure.lump);
    Lump* part = figure.parts[0];
    EXPECT_TRUE(part->flags & Lump::WORLD_ABSOLUTE);
    EXPECT_TRUE(figure.skinned->skinFlags.load() & kQvSkin_PosePending);
    qvQuat placed;
    qv_Quat_FromMatrix(&placed, part->localMatrix);
    const QV::BoneAttachmentTable& table = figure.Table();
    const qvQuat a = table.lumpRelative[0];
    ExpectQuat(placed, Mul(Mul(TurnZ(45), spine.rotation), qvQuat{-a.x, -a.y, -a.z, a.w}));

    // Driven by the placed (world-absolute) lump, the bone keeps the rotation it had.
    Lump::FindBoneLumps(&figure.lump);
    figure.Evaluate();
    ExpectQuat(figure.skinned->pose[kSpine].rotation, spine.rotation);
}

// The physics' joint placement, as the physics library answers it: the anchor in the parent body met.
bool g_jointPlaced = false;
bool MeetAtOrigin(Lump*, qvM34* matrix) {
    g_jointPlaced = true;
    matrix->m[3][0] = matrix->m[3][1] = matrix->m[3][2] = 0.0f;
    return true;
}

TEST(BoneLumps, PlacingALumpWithABodyAsksThePhysicsToMeetItsJoint) {
    DrivenSpine figure;
    ASSERT_TRUE(qv_Skeleton_AddAttachmentFromMatrix(figure.mesh.get(), kSpine, kSpineTag, *qv_M34_Identity()));
    figure.parts[0]->SetPosition({4, 5, 6});
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    const qvLumpHooks saved = hooks;
    hooks.placeOnParentJoint = MeetAtOrigin;
    Lump::PlaceBoneLumps(&figure.lump);
    EXPECT_FALSE(g_jointPlaced) << "a lump without a body keeps its place";
    EXPECT_EQ(figure.parts[0]->localMatrix.m[3][1], 5.0f);
    qvPhysicsObject* fakeBody = reinterpret_cast<qvPhysicsObject*>(&figure);  // only tested for null here
    figure.parts[0]->physicsObject = fakeBody;
    Lump::PlaceBoneLumps(&figure.lump);
    figure.parts[0]->physicsObject = nullptr;
    hooks = saved;
    EXPECT_TRUE(g_jointPlaced);
    EXPECT_EQ(figure.parts[0]->localMatrix.m[3][1], 0.0f);
}

std::vector<std::uintptr_t> Payload(std::vector<const Lump*> slots, bool bind) {
    std::vector<std::uintptr_t> words(8, 0);
    for (std::size_t i = 0; i < slots.size(); ++i) words[i] = reinterpret_cast<std::uintptr_t>(slots[i]);
    if (bind) words[0] |= 1u;
    return words;
}

TEST(BoneLumps, ReplayedBindRecordsBindForwardsAndUnbindBackwards) {
    DrivenSpine figure;
    ASSERT_TRUE(qv_Skeleton_AddAttachmentFromMatrix(figure.mesh.get(), kSpine, kSpineTag, *qv_M34_Identity()));
    Lump stranger("stranger");  // not in the figure: its slot stays empty
    const std::vector<std::uintptr_t> bind = Payload({figure.parts[0], &stranger}, true);
    qv_BoneLumps_ReplayBind(nullptr, bind.data(), nullptr, &figure.lump, 1.0f);
    EXPECT_EQ(figure.skinned->boneLumps[0], figure.parts[0]);
    EXPECT_EQ(figure.skinned->boneLumps[1], nullptr);
    EXPECT_TRUE(figure.skinned->skinFlags.load() & kQvSkin_BoneLumpsBound);

    figure.skinned->skinFlags.fetch_or(kQvSkin_PosePending);
    qv_BoneLumps_ReplayBind(nullptr, bind.data(), nullptr, &figure.lump, -1.0f);
    EXPECT_EQ(figure.skinned->boneLumps[0], nullptr);
    EXPECT_FALSE(figure.skinned->skinFlags.load() & (kQvSkin_BoneLumpsBound | kQvSkin_PosePending))
        << "the pending pose is evaluated before the lumps let go";

    const std::vector<std::uintptr_t> unbind = Payload({figure.parts[0]}, false);
    qv_BoneLumps_ReplayBind(nullptr, unbind.data(), nullptr, &figure.lump, -1.0f);
    EXPECT_EQ(figure.skinned->boneLumps[0], figure.parts[0]) << "an unbind played backwards binds";
    qv_BoneLumps_ReplayBind(nullptr, unbind.data(), nullptr, &figure.lump, 1.0f);
    EXPECT_EQ(figure.skinned->boneLumps[0], nullptr);
}

TEST(BoneLumps, TheBindRecordTypeIsRegisteredOnceWithTheRecorder) {
    qv_AR_Construct();
    qv_BoneLumps_ResetState();
    ASSERT_EQ(qv_AR_Initialise(0x10000, 0), 0);
    Figure figure;
    ASSERT_TRUE(qv_Skeleton_AddAttachmentFromMatrix(figure.mesh.get(), kSpine, kSpineTag, *qv_M34_Identity()));
    qvARSessionType* type = qv_BoneLumps_GetBindType();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, "POOL_(UN)BIND_OBJECT");
    EXPECT_EQ(type->item_size, sizeof(void*) * 8);
    EXPECT_EQ(type->reverse_mode, 1);
    EXPECT_EQ(type->apply, &qv_BoneLumps_ReplayBind);
    const int types = qv_AR_GetSessionTypeCount();
    ASSERT_TRUE(qv_Skeleton_AddAttachmentFromMatrix(figure.mesh.get(), kArmR, 6, *qv_M34_Identity()));
    EXPECT_EQ(qv_BoneLumps_GetBindType(), type);
    EXPECT_EQ(qv_AR_GetSessionTypeCount(), types);
    qv_AR_PrintMemoryDiagnostics();
    qv_BoneLumps_ResetState();
    EXPECT_EQ(qv_BoneLumps_GetBindType(), nullptr);
}

}  // namespace
}  // namespace bone_lumps
}  // namespace qv_skin_test
