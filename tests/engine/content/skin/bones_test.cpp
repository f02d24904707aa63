// Bones and skins: bone editing, bone lumps, pose evaluation, skeleton queries, the skinning palette and
// skinned models.
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/skin/qv_BoneEditing.h"
#include "engine/content/skin/qv_BoneLumps.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkeletonQueries.h"
#include "engine/content/skin/qv_SkinPalette.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/replay/qv_ActionReplay.h"
#include "tests/support/system/log_capture.h"

#include "engine/content/qv_ContentState.h"
#include "skin_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Bones read and edited directly: pose queries, bone matrices with their palette entries, subtree edits on
// the pose and on bone-matrix arrays, the blend towards the bind orientation and the two-bone solver.
namespace qv_skin_test {
// A namespace of its own: the unity build puts several test files in one translation unit.
namespace bone_editing {
namespace {

using QV::Lump;
using QV::SkinnedModel;

// Root, Spine above it, the arms off the spine, a hand below the left arm.
const std::vector<BoneRow> kFigure = {{"Root", -1, {0, 0, 0}},
                                      {"Spine", 0, {0, 1, 0}},
                                      {"ArmL", 1, {-1, 1, 0}},
                                      {"ArmR", 1, {1, 1, 0}},
                                      {"HandL", 2, {-2, 1, 0}}};
constexpr int kRoot = 0;
constexpr int kSpine = 1;
constexpr int kArmL = 2;
constexpr int kArmR = 3;
constexpr int kHandL = 4;

void ExpectNear(const qvV3& got, const qvV3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

qvV3 At(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

qvM34 Placed(const qvQuat& q, const qvV3& at) {
    qvM34 m{};
    qv_M34_FromQuat(&m, q, false);
    m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
    return m;
}

struct Figure {
    Figure() : lump("figure") {
        skinned = AttachSkinned(&lump, mesh.get());
        // Binding leaves the bind pose pending with no frame; evaluating takes it as the current pose.
        qv_Animation_ApplyPendingPose(&lump, nullptr);
    }
    const float* Entry(int bone) const { return skinned->palette.get() + bone * QV::kSkinPaletteEntryFloats; }
    ModelPtr mesh = MakeMesh("figure", kFigure);
    Lump lump;
    SkinnedModel* skinned;
};

TEST(BoneEditing, SettingABoneWritesItsPaletteEntryUnlessADirectPoseIsPending) {
    Figure figure;
    qvM34 bind;
    ASSERT_TRUE(qv_Skeleton_GetBindMatrix(figure.mesh.get(), kArmR, &bind));
    qv_Skeleton_SetBoneMatrix(&figure.lump, figure.mesh.get(), kArmR, bind);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(figure.Entry(kArmR)[i], identity[i], 1e-6f) << i;

    // A directly set pose still waiting: only the pose entry changes.
    figure.skinned->frame = -1;
    figure.skinned->skinFlags.fetch_or(kQvSkin_PosePending);
    const qvM34 moved = Placed(TurnZ(90), {3, 4, 5});
    qv_Skeleton_SetBoneMatrix(&figure.lump, figure.mesh.get(), kArmR, moved);
    EXPECT_EQ(figure.Entry(kArmR)[3], 0.0f);
    ExpectNear(figure.skinned->pose[kArmR].position, {3, 4, 5});
    qvM34 read;
    ASSERT_TRUE(Lump::GetBoneMatrix(&figure.lump, kArmR, &read));
    EXPECT_TRUE(qv_M34_Equal(read, Placed(figure.skinned->pose[kArmR].rotation, {3, 4, 5})));

    // Bones the skeleton lacks change and answer nothing.
    qvM34 untouched = *qv_M34_Identity();
    qv_Skeleton_SetBoneMatrix(&figure.lump, figure.mesh.get(), 9, moved);
    EXPECT_FALSE(Lump::GetBoneMatrix(&figure.lump, 9, &untouched));
    EXPECT_FALSE(Lump::GetBoneMatrix(&figure.lump, -1, &untouched));
    EXPECT_TRUE(qv_M34_IsIdentity(untouched));
}

TEST(BoneEditing, EvaluatedQueriesEvaluateAPendingClipPose) {
    Figure figure;
    ClipPtr clip = MakeClip({"Root", "Spine", "ArmL", "ArmR", "HandL"}, {{Identity(), TurnZ(90), Identity(), Identity(), Identity()}});
    figure.skinned->animation = clip.get();
    figure.skinned->frame = 0;
    figure.skinned->skinFlags.fetch_or(kQvSkin_PosePending);
    qvQuat rotation;
    ASSERT_TRUE(Lump::GetBoneRotation(&figure.lump, kSpine, &rotation));
    EXPECT_EQ(rotation.z, 0.0f) << "the plain query reads the pose as it stands";
    qvM34 m;
    ASSERT_TRUE(Lump::GetBoneMatrixEvaluated(&figure.lump, nullptr, kSpine, &m));
    qvBonePose pose;
    ASSERT_TRUE(Lump::GetBonePose(&figure.lump, kSpine, &pose));
    EXPECT_NEAR(pose.rotation.z, TurnZ(90).z, 1e-6f);
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-6f) << "a quarter turn about Z takes X onto Y";
}

TEST(BoneEditing, BindRelativeTransformsAreTakenBackThroughTheBind) {
    Figure figure;
    qvM34 bind;
    ASSERT_TRUE(qv_Skeleton_GetBindMatrix(figure.mesh.get(), kArmR, &bind));
    qv_Skeleton_SetBoneFromBindRelative(&figure.lump, figure.mesh.get(), kArmR, bind);
    ExpectNear(figure.skinned->pose[kArmR].position, {0, 0, 0});
    EXPECT_NEAR(figure.skinned->pose[kArmR].rotation.w, 1.0f, 1e-6f);

    figure.skinned->frame = -1;
    figure.skinned->skinFlags.fetch_or(kQvSkin_PosePending);
    qv_Skeleton_SetBoneFromBindRelative(&figure.lump, figure.mesh.get(), kArmR, bind);
    ExpectNear(figure.skinned->pose[kArmR].position, {1, 1, 0});  // stored as given
}

TEST(BoneEditing, SubtreeEditsMoveTheBoneAndWhatHangsBelowIt) {
    Figure figure;
    qvM34 shift = *qv_M34_Identity();
    shift.m[3][2] = 2.0f;
    Lump::TransformBoneSubtree(&figure.lump, figure.mesh.get(), kArmL, shift);
    ExpectNear(figure.skinned->pose[kArmL].position, {-1, 1, 2});
    ExpectNear(figure.skinned->pose[kHandL].position, {-2, 1, 2});
    ExpectNear(figure.skinned->pose[kArmR].position, {1, 1, 0});

    std::vector<qvM34> matrices(kFigure.size());
    for (std::size_t b = 0; b < kFigure.size(); ++b) matrices[b] = Placed(Identity(), kFigure[b].position);
    qv_BoneMatrices_TranslateSubtree(figure.mesh.get(), kHandL, matrices.data(), {0, 5, 0});
    ExpectNear(At(matrices[kHandL]), {-2, 6, 0});
    ExpectNear(At(matrices[kArmL]), {-1, 1, 0});
    qv_BoneMatrices_TranslateSubtree(figure.mesh.get(), 99, matrices.data(), {0, 5, 0});  // no such bone

    // A quarter turn about Z around the spine: the right arm swings up above it, the root stays.
    qv_BoneMatrices_TransformSubtree(figure.mesh.get(), kSpine, matrices.data(), Placed(TurnZ(90), {0, 0, 0}));
    ExpectNear(At(matrices[kSpine]), {0, 1, 0});
    ExpectNear(At(matrices[kArmR]), {0, 2, 0});
    ExpectNear(At(matrices[kRoot]), {0, 0, 0});
    EXPECT_NEAR(matrices[kArmR].m[0][1], 1.0f, 1e-6f);
    EXPECT_TRUE(qv_M34_IsIdentity(matrices[kRoot]));
}

TEST(BoneEditing, BlendingTowardsTheBindKeepsRotationsAtZeroAndReplacesTheBonesBelow) {
    Figure figure;
    figure.skinned->pose[kArmL].rotation = TurnZ(30);
    figure.skinned->pose[kHandL].position = {7, 7, 7};  // knocked off its arm
    qv_Skeleton_BlendSubtreeToBind(&figure.lump, figure.mesh.get(), kArmL, 0.0f);
    const qvQuat arm = figure.skinned->pose[kArmL].rotation;
    EXPECT_NEAR(arm.z, TurnZ(30).z, 1e-6f);
    EXPECT_NEAR(arm.w, TurnZ(30).w, 1e-6f);
    ExpectNear(figure.skinned->pose[kArmL].position, {-1, 1, 0});
    // The hand is back at its bind offset (-1, 0, 0), turned by the arm's 30 degrees.
    ExpectNear(figure.skinned->pose[kHandL].position, {-1.0f - std::cos(0.5235988f), 1.0f - std::sin(0.5235988f), 0});
}

TEST(BoneEditing, TwoBoneSolverReachesBendsAndStretches) {
    // An arm of two unit bones along +Y: upper at the origin, lower at (0, 1, 0), the end at (0, 2, 0).
    const qvV3 endInLower{0, 1, 0};
    struct Case {
        const char* name;
        qvV3 target;
        bool reachable;
        qvV3 finalTarget;
    } cases[] = {{"out of reach", {2.5f, 0, 0}, false, {2, 0, 0}},
                 {"bent", {1, 0, 0}, true, {1, 0, 0}},
                 {"in line with the straight arm", {0, 1, 0}, true, {0, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvM34 upper = *qv_M34_Identity();
        qvM34 lower = Placed(Identity(), {0, 1, 0});
        qvV3 target = c.target;
        EXPECT_EQ(qv_Skeleton_SolveTwoBoneIK(&upper, &lower, 1.0f, 1.0f, {0, 2, 0}, &target), c.reachable);
        ExpectNear(target, c.finalTarget);
        qvV3 end;
        qv_V3_MulM34To(&end, endInLower, lower);
        ExpectNear(end, target);
        const qvV3 elbow = At(lower);
        EXPECT_NEAR(qv_V3_Length(elbow), 1.0f, 1e-5f) << "the upper bone keeps its length";
        qvV3 elbowByUpper;
        qv_V3_MulM34To(&elbowByUpper, {0, 1, 0}, upper);
        ExpectNear(elbowByUpper, elbow);
        if (c.target.y == 0.0f && c.reachable) {
            // Distance 1: the elbow 0.5 along the line and 0.866 off it.
            EXPECT_NEAR(elbow.x, 0.5f, 1e-5f);
            EXPECT_NEAR(std::fabs(elbow.y), 0.8660254f, 1e-5f);
        }
        if (c.target.x == 0.0f) {
            EXPECT_NEAR(elbow.x, 0.0f, 1e-5f) << "no bend plane: it is the one across (1, 0, 0)";
            EXPECT_NEAR(std::fabs(elbow.z), 0.8660254f, 1e-5f);
        }
    }
    qvM34 upper = *qv_M34_Identity();
    qvM34 lower = Placed(Identity(), {0, 1, 0});
    qvV3 onRoot{0, 0, 0};
    EXPECT_FALSE(qv_Skeleton_SolveTwoBoneIK(&upper, &lower, 1.0f, 1.0f, {0, 2, 0}, &onRoot));
    EXPECT_TRUE(qv_M34_IsIdentity(upper));
}

}  // namespace
}  // namespace bone_editing
}  // namespace qv_skin_test

// Bone lumps: the attachment table, finding and binding lumps by bone tag, bones driven by their lumps
// (and the subtree carried along), placing the lumps at the pose, and the replay of bind records.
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
    qv_Content_ResetState();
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

// Pose evaluation: sampling through shared and remapped bone maps, frame wrapping, positions following
// parents, the rotation blends, overlays, the bone-rotation offset, and the lazy evaluation that exactly
// one of several threads performs.
namespace qv_skin_test {
namespace {

using QV::Lump;
using QV::SkinnedModel;

// Root at the origin, Spine above it, two arms off the spine.
const std::vector<BoneRow> kFigure = {
    {"Root", -1, {0, 0, 0}}, {"Spine", 0, {0, 1, 0}}, {"ArmL", 1, {-1, 1, 0}}, {"ArmR", 1, {1, 1, 0}}};

void ExpectQuat(const qvQuat& q, const qvQuat& e, float tolerance = 1e-6f) {
    EXPECT_NEAR(q.x, e.x, tolerance);
    EXPECT_NEAR(q.y, e.y, tolerance);
    EXPECT_NEAR(q.z, e.z, tolerance);
    EXPECT_NEAR(q.w, e.w, tolerance);
}

std::vector<qvBonePose> BindPose(const QV::Model* mesh) {
    std::vector<qvBonePose> pose(mesh->geometry->skeleton->bones.size());
    qv_Skeleton_GetBindPose(mesh, pose.data());
    return pose;
}

TEST(Pose, SamplingWithTheSkeletonsBoneMapCopiesTracksAndPlacesChildren) {
    ModelPtr mesh = MakeMesh("figure", kFigure);
    // Five frames; the spine turns 90 degrees about Z in frame 2.
    std::vector<std::vector<qvQuat>> frames(5, {Identity(), Identity(), Identity(), Identity()});
    frames[2] = {Identity(), TurnZ(90), TurnZ(10), TurnZ(20)};
    ClipPtr clip = MakeClip({"Root", "Spine", "ArmL", "ArmR"}, frames);
    ASSERT_EQ(clip->boneMapSlot, mesh->geometry->skeleton->boneMapSlot);
    clip->rootTranslations[2] = {0, 3, 0};

    std::vector<qvBonePose> pose = BindPose(mesh.get());
    qv_Animation_SampleFrame(clip.get(), nullptr, mesh.get(), 7, pose.data());  // wraps to frame 2
    for (int b = 0; b < 4; ++b) ExpectQuat(pose[static_cast<std::size_t>(b)].rotation, frames[2][static_cast<std::size_t>(b)]);
    EXPECT_EQ(pose[0].position.y, 3.0f);
    EXPECT_NEAR(pose[1].position.y, 4.0f, 1e-6f) << "the spine sits its offset above the root";
    // The left arm's offset (-1, 0, 0) turned by the spine's quarter turn about Z is (0, -1, 0).
    EXPECT_NEAR(pose[2].position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(pose[2].position.y, 3.0f, 1e-6f);

    const std::vector<qvBonePose> before = pose;
    qv_Animation_SampleFrame(clip.get(), nullptr, mesh.get(), -1, pose.data());
    EXPECT_EQ(pose[2].position.y, before[2].position.y) << "a negative frame changes nothing";
}

TEST(Pose, BonesMissingFromTheClipTakeTheirNearestAncestorsTrack) {
    ModelPtr mesh = MakeMesh("remapped", kFigure);
    // The clip names Spine and Root in another order and lacks both arms.
    ClipPtr clip = MakeClip({"Spine", "Root"}, {{TurnZ(45), TurnZ(5)}});
    ASSERT_NE(clip->boneMapSlot, mesh->geometry->skeleton->boneMapSlot);
    std::vector<qvBonePose> pose = BindPose(mesh.get());
    qv_Animation_SampleFrame(clip.get(), nullptr, mesh.get(), 0, pose.data());
    ExpectQuat(pose[0].rotation, TurnZ(5));
    ExpectQuat(pose[1].rotation, TurnZ(45));
    ExpectQuat(pose[2].rotation, TurnZ(45));  // ArmL takes Spine's track
    ExpectQuat(pose[3].rotation, TurnZ(45));
}

TEST(Pose, RotationBlends) {
    ModelPtr mesh = MakeMesh("blended", {{"Root", -1, {0, 0, 0}}});
    const qvQuat negated{0, 0, 0, -1};
    ClipPtr clip = MakeClip({"Root"}, {{Identity()}, {negated}});
    clip->rootTranslations[1] = {2, 0, 0};
    std::vector<qvBonePose> pose = BindPose(mesh.get());
    qv_Animation_SampleLerp(clip.get(), nullptr, mesh.get(), 0, 0.5f, pose.data());
    ExpectQuat(pose[0].rotation, Identity());
    EXPECT_EQ(pose[0].position.x, 1.0f);

    ClipPtr same = MakeClip({"Root"}, {{TurnZ(30)}, {TurnZ(30)}});
    qv_Animation_SampleSlerp(same.get(), nullptr, mesh.get(), 0, 0.3f, pose.data());
    ExpectQuat(pose[0].rotation, TurnZ(30));

    // Interpolation past the last frame is skipped; the last frame itself only with t = 0.
    pose[0].rotation = {1, 0, 0, 0};
    qv_Animation_SampleLerp(same.get(), nullptr, mesh.get(), 1, 0.5f, pose.data());
    ExpectQuat(pose[0].rotation, {1, 0, 0, 0});
    qv_Animation_SampleLerp(same.get(), nullptr, mesh.get(), 1, 0.0f, pose.data());
    ExpectQuat(pose[0].rotation, TurnZ(30));

    // Two clips on the skeleton's map: the spherical blend is the quaternion slerp.
    ClipPtr a = MakeClip({"Root"}, {{TurnZ(0)}});
    ClipPtr b = MakeClip({"Root"}, {{TurnZ(90)}});
    qv_Animation_BlendSlerp(a.get(), nullptr, mesh.get(), b.get(), 0, 0, 0.5f, pose.data());
    qvQuat expected;
    qv_Quat_Slerp(&expected, TurnZ(0), TurnZ(90), 0.5f, 0);
    ExpectQuat(pose[0].rotation, expected);
    ExpectQuat(pose[0].rotation, TurnZ(45), 1e-5f);
    qv_Animation_BlendLerp(a.get(), nullptr, mesh.get(), b.get(), 0, 0, 1.0f, pose.data());
    ExpectQuat(pose[0].rotation, TurnZ(90), 1e-6f);
}

TEST(Pose, TheBoneRotationOffsetAppliesToMaskedBonesAndNotUnderAnOverlay) {
    // 37 bones in a chain, so that bone 35 shares bit 3 with bone 3.
    std::vector<BoneRow> rows;
    std::vector<const char*> names;
    static char text[37][16];
    for (int i = 0; i < 37; ++i) {
        std::snprintf(text[i], sizeof text[i], "b%d", i);
        rows.push_back({text[i], i - 1, {0, static_cast<float>(i), 0}});
        names.push_back(text[i]);
    }
    ModelPtr mesh = MakeMesh("chain", rows);
    ClipPtr clip = MakeClip(names, {std::vector<qvQuat>(37, Identity())});
    Lump lump("chain");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    skinned->modifiedBoneMask = 1u << 3;
    skinned->boneRotationOffset = TurnZ(90);
    qv_Animation_SampleFrame(clip.get(), &lump, mesh.get(), 0, skinned->pose.data());
    ExpectQuat(skinned->pose[3].rotation, TurnZ(90));
    ExpectQuat(skinned->pose[35].rotation, TurnZ(90));
    ExpectQuat(skinned->pose[4].rotation, Identity());

    // An overlay blends towards its own frame and places bones without the offset, then restores the mask.
    ClipPtr overlay = MakeClip(names, {std::vector<qvQuat>(37, TurnZ(20))});
    qv_Animation_ApplyOverlay(overlay.get(), &lump, mesh.get(), skinned->pose.data(), 0, 1.0f);
    ExpectQuat(skinned->pose[4].rotation, TurnZ(20));
    ExpectQuat(skinned->pose[3].rotation, TurnZ(20));  // the overlay's frame is sampled without the offset
    EXPECT_EQ(skinned->modifiedBoneMask, 1u << 3);
}

TEST(Pose, APendingPoseIsEvaluatedOnceWhoeverAsks) {
    ModelPtr mesh = MakeMesh("lazy", kFigure);
    ClipPtr clip = MakeClip({"Root", "Spine", "ArmL", "ArmR"}, {{Identity(), TurnZ(60), Identity(), Identity()}});
    Lump lump("lazy");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    skinned->animation = clip.get();
    skinned->frame = 0;
    skinned->skinFlags.store(kQvSkin_PosePending);

    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> evaluated{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            if (qv_Animation_ApplyPendingPose(&lump, mesh.get())) evaluated.fetch_add(1);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(evaluated.load(), 1);
    EXPECT_EQ(skinned->skinFlags.load(), kQvSkin_PaletteDirty);
    ExpectQuat(skinned->pose[1].rotation, TurnZ(60));
    EXPECT_FALSE(qv_Animation_ApplyPendingPose(&lump, mesh.get())) << "nothing is pending any more";

    // Without a frame the pose stays as set, but the palette is still due.
    skinned->frame = -1;
    skinned->pose[1].rotation = TurnZ(7);
    skinned->skinFlags.store(kQvSkin_PosePending);
    EXPECT_TRUE(qv_Animation_ApplyPendingPose(&lump, nullptr));
    ExpectQuat(skinned->pose[1].rotation, TurnZ(7));
    EXPECT_EQ(skinned->skinFlags.load(), kQvSkin_PaletteDirty);
}

TEST(Pose, SkeletonsBeyondTheEvaluationLimitAreRefusedOnce) {
    std::vector<BoneRow> rows;
    static char text[101][16];
    for (int i = 0; i < 101; ++i) {
        std::snprintf(text[i], sizeof text[i], "n%d", i);
        rows.push_back({text[i], i - 1, {0, static_cast<float>(i), 0}});
    }
    ModelPtr mesh = MakeMesh("too many", rows);
    Lump lump("big");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    skinned->pose[5].rotation = TurnZ(1);
    qv_test::LogCapture log;
    for (int i = 0; i < 2; ++i) {
        skinned->skinFlags.store(kQvSkin_PosePending);
        EXPECT_FALSE(qv_Animation_ApplyPendingPose(&lump, mesh.get()));
    }
    ExpectQuat(skinned->pose[5].rotation, TurnZ(1));
    EXPECT_EQ(qv_test::LogCapture::Count("too many"), 1);
}

}  // namespace
}  // namespace qv_skin_test

// Skeleton queries: body-part boxes by weight threshold or bone boxes, skinned bounds, picking bones by
// ray and by face, and the debug skeleton lumps.
namespace qv_skin_test {
namespace {

using QV::Lump;

const std::vector<BoneRow> kThreeBones = {{"Root", -1, {0, 0, 0}}, {"A", 0, {0, 1, 0}}, {"B", 1, {0, 2, 0}}};

void ExpectEmpty(const qvBox& box) {
    EXPECT_EQ(box.min.x, FLT_MAX);
    EXPECT_EQ(box.min.z, FLT_MAX);
    EXPECT_EQ(box.max.y, -FLT_MAX);
}

TEST(SkeletonQueries, BonesBoxesByWeightOrByBoneBoxes) {
    ModelPtr mesh = MakeMesh("parts", kThreeBones,
                             {{{5, 0, 0}, {{1, 179.0f / 255.0f}, {2, 76.0f / 255.0f}}}, {{-5, 0, 0}, {{1, 178.0f / 255.0f}, {0, 77.0f / 255.0f}}}});
    const int listed[] = {1, 75};  // a bone past the marking table is ignored
    qvBox box;
    qv_Skeleton_GetBonesBox(&box, mesh.get(), 2, listed, 0.7f);
    EXPECT_EQ(box.max.x, 5.0f) << "179/255 reaches 0.7";
    EXPECT_EQ(box.min.x, 0.0f) << "178/255 does not";
    EXPECT_EQ(box.max.y, 1.0f) << "the bone's own bind position";

    const int none[] = {99};
    qv_Skeleton_GetBonesBox(&box, mesh.get(), 1, none, 0.7f);
    ExpectEmpty(box);

    const int one[] = {1};
    qv_Skeleton_GetBonesBox(&box, mesh.get(), 1, one, 0.0f);
    EXPECT_NEAR(box.min.y, 0.9f, 1e-6f);
    EXPECT_NEAR(box.max.y, 1.1f, 1e-6f);
    EXPECT_NEAR(box.max.x, 0.1f, 1e-6f);

    Lump lump("bare");
    ModelPtr empty = MakeMesh("empty", kThreeBones);
    AttachSkinned(&lump, empty.get());
    Lump::GetSkinnedBounds(&lump, &box, empty.get());
    ExpectEmpty(box);
}

TEST(SkeletonQueries, RaysMissingTheFigureLeaveThePosePending) {
    ModelPtr mesh = MakeMesh("picked", kThreeBones, {}, 1.0f);
    Lump lump("picked");
    QV::SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    ASSERT_TRUE(skinned->skinFlags.load() & kQvSkin_PosePending);
    float distance = -1.0f;
    EXPECT_EQ(qv_Skeleton_RayCastBones(&lump, mesh.get(), {{10, -5, 0}, {0, 10, 0}, false}, &distance), -1);
    EXPECT_TRUE(skinned->skinFlags.load() & kQvSkin_PosePending) << "missed the root sphere: nothing evaluated";
    // Through bone A's box (0.9 .. 1.1 high) from the side.
    EXPECT_EQ(qv_Skeleton_RayCastBones(&lump, mesh.get(), {{-1, 1, 0}, {2, 0, 0}, false}, &distance), 1);
    EXPECT_NEAR(distance, 0.45f, 1e-5f);
    EXPECT_FALSE(skinned->skinFlags.load() & kQvSkin_PosePending);
}

TEST(SkeletonQueries, FacesBelongToTheirHeaviestBonesAndBonesBehindCountHalf) {
    // One face at height 1 facing +z; bone A's box lies behind it, bone B's (moved forward) in front.
    std::vector<BoneRow> rows = kThreeBones;
    ModelPtr mesh = MakeMesh("faced", rows,
                             {{{0, 1, 0}, {{1, 0.5f}, {2, 0.5f}}}, {{1, 1, 0}, {{1, 0.5f}, {2, 0.5f}}}, {{0, 2, 0}, {{1, 0.6f}, {2, 0.4f}}}});
    QV::ModelSkeleton& skeleton = *mesh->geometry->skeleton;
    skeleton.bones[1].boxMin = {0, 0, -2};
    skeleton.bones[1].boxMax = {0, 0, -1};
    skeleton.bones[2].boxMin = {0, -1, 1};
    skeleton.bones[2].boxMax = {0, -1, 2};
    mesh->geometry->faces.push_back({{0, 1, 2}, 0, 0});
    Lump lump("faced");
    AttachSkinned(&lump, mesh.get());
    // A: 1.6, B: 1.4; B lies in front and counts half (0.7).
    int bones[kQvFaceBonesMax];
    ASSERT_EQ(qv_Skeleton_GetFaceBones(&lump, mesh.get(), 0, nullptr, bones), 2);
    EXPECT_EQ(bones[0], 1);
    EXPECT_EQ(bones[1], 2);
    EXPECT_EQ(qv_Skeleton_GetFaceBone(&lump, mesh.get(), 0, nullptr), 1);
    EXPECT_EQ(qv_Skeleton_GetFaceBone(&lump, mesh.get(), 5, nullptr), -1) << "a face the mesh lacks";

    // With a point, the nearest corner's influences decide.
    qv_Animation_ApplyPendingPose(&lump, mesh.get());
    qv_Skeleton_PoseToSkinning(&lump, mesh.get(), std::vector<qvBonePose>(lump.object->AsSkinnedModel()->pose).data());
    const qvV3 nearTop{0, 2.1f, 0};
    ASSERT_EQ(qv_Skeleton_GetFaceBones(&lump, mesh.get(), 0, &nearTop, bones), 2);
    EXPECT_EQ(bones[0], 1);
}

TEST(SkeletonQueries, SkeletonLumpsShowBonesWithTwoOrMorePoints) {
    ModelPtr two = MakeMesh("two", {{"Root", -1, {0, 0, 0}}, {"A", 0, {0, 1, 0}}});
    std::unique_ptr<Lump> none(Lump::CreateSkeletonLumps(two.get()));
    EXPECT_STREQ(none->name, "Skeleton");
    EXPECT_EQ(Lump::GetChildCount(none.get()), 0);

    ModelPtr three = MakeMesh("three", kThreeBones);
    std::unique_ptr<Lump> one(Lump::CreateSkeletonLumps(three.get()));
    ASSERT_EQ(Lump::GetChildCount(one.get()), 1) << "only A has two points: B's offset and its own origin";
    EXPECT_EQ(one->GetChild(0)->localMatrix.m[3][1], 1.0f) << "placed at A's bind position";

    // A bone with two children and a parent gets a rounded hull.
    ModelPtr forked = MakeMesh("forked", {{"Root", -1, {0, 0, 0}}, {"A", 0, {0, 1, 0}}, {"L", 1, {-1, 2, 0}}, {"R", 1, {1, 2, 0}}});
    std::unique_ptr<Lump> hull(Lump::CreateSkeletonLumps(forked.get()));
    EXPECT_EQ(Lump::GetChildCount(hull.get()), 1);
}

}  // namespace
}  // namespace qv_skin_test

// The skinning palette and CPU skinning: the identity at the bind pose, weighted influences, the copied
// second half, modifiers' inverse binds, the palette hook, skinned vertices and the ray casts that use them.
namespace qv_skin_test {
namespace {

using QV::Lump;
using QV::SkinnedModel;

// Two bones side by side; vertex 0 follows bone 1 alone, vertex 1 both halves, vertex 2 nothing.
const std::vector<BoneRow> kPair = {{"Root", -1, {0, 0, 0}}, {"Left", 0, {-1, 0, 0}}, {"Right", 0, {1, 0, 0}}};
const std::vector<VertexRow> kVertices = {
    {{-1, 1, 0}, {{1, 1.0f}}}, {{0, 1, 0}, {{1, 0.5f}, {2, 0.5f}}}, {{5, 5, 5}, {}}};

class PaletteHookCounter : public QV::SkinnedModelPaletteHook {
public:
    void OnBoneMatrices(Lump*, qvM34* matrices, int count) override {
        ++calls;
        lastCount = count;
        if (count > 0) firstY = matrices[0].m[1][1];
    }
    int calls = 0;
    int lastCount = 0;
    float firstY = 0.0f;
};

TEST(SkinPalette, TheBindPoseGivesIdentityEntriesAndStoredPositions) {
    ModelPtr mesh = MakeMesh("bound", kPair, kVertices);
    Lump lump("bound");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    PaletteHookCounter hook;
    skinned->paletteHook = &hook;
    ASSERT_TRUE(qv_Animation_ApplyPendingPose(&lump, mesh.get()));
    qv_SkinnedModel_UpdatePalette(skinned, &lump);
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(hook.lastCount, 3);
    EXPECT_TRUE(lump.flags & Lump::MATRIX_CHANGED);
    EXPECT_FALSE(skinned->skinFlags.load() & kQvSkin_PaletteDirty);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int bone = 0; bone < 6; ++bone) {  // both halves
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(skinned->palette[static_cast<std::size_t>(bone * 12 + i)], identity[i], 1e-6f) << bone;
    }
    std::vector<qvV3> out(3);
    qv_Skeleton_SkinVertices(&lump, mesh.get(), out.data(), mesh->geometry->positions.data());
    EXPECT_NEAR(out[0].x, -1.0f, 1e-6f);
    EXPECT_NEAR(out[1].y, 1.0f, 1e-6f);
    EXPECT_EQ(out[2].x, 0.0f) << "a vertex without influences lands on the origin";

    // Nothing changed: the next update rebuilds nothing.
    qv_SkinnedModel_UpdatePalette(skinned, &lump);
    EXPECT_EQ(hook.calls, 1);
}

TEST(SkinPalette, WeightedInfluencesAndTheCopiedSecondHalf) {
    ModelPtr mesh = MakeMesh("moved", kPair, kVertices);
    Lump lump("moved");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    qv_Animation_ApplyPendingPose(&lump, mesh.get());
    // The left bone moves +1 along x, the right one -1, and the left one also turns about Z.
    skinned->pose[1].position.x += 1.0f;
    skinned->pose[2].position.x -= 1.0f;
    skinned->skinFlags.fetch_or(kQvSkin_PaletteDirty);
    qv_SkinnedModel_UpdatePalette(skinned, &lump);
    std::vector<qvV3> out(3);
    qv_Skeleton_SkinVertices(&lump, mesh.get(), out.data(), mesh->geometry->positions.data());
    EXPECT_NEAR(out[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(out[1].x, 0.0f, 1e-6f) << "+1 and -1 at half weight each keep x";
    for (int i = 0; i < 36; ++i) EXPECT_EQ(skinned->palette[static_cast<std::size_t>(i)], skinned->palette[static_cast<std::size_t>(36 + i)]) << i;

    // A modifier's inverse binds replace the skeleton's.
    auto* modifier = new QV::SkinnedModelModifier(mesh.get());
    modifier->inverseBinds[1].m[3][1] = -10.0f;
    qv_SkinnedModel_SetModifier(skinned, modifier);
    modifier->Release();
    skinned->skinFlags.fetch_or(kQvSkin_PaletteDirty);
    qv_SkinnedModel_UpdatePalette(skinned, &lump);
    qv_Skeleton_SkinVertices(&lump, mesh.get(), out.data(), mesh->geometry->positions.data());
    EXPECT_NEAR(out[0].y, -9.0f, 1e-6f);
}

TEST(SkinPalette, PoseToSkinningAndSingleVertices) {
    ModelPtr mesh = MakeMesh("single", kPair, kVertices);
    Lump lump("single");
    SkinnedModel* skinned = AttachSkinned(&lump, mesh.get());
    qv_Animation_ApplyPendingPose(&lump, mesh.get());
    std::vector<qvBonePose> pose(3);
    qv_Skeleton_GetBindPose(mesh.get(), pose.data());
    // The left bone turns a quarter about Z where it stands.
    pose[1].rotation = TurnZ(90);
    qv_Skeleton_PoseToSkinning(&lump, mesh.get(), pose.data());
    qvV3 p{};
    qv_Skeleton_SkinVertex(&lump, mesh.get(), 0, &p);
    // Vertex (-1, 1, 0) is (0, 1, 0) from the bone; turned it is (-1, 0, 0) from it: (-2, 0, 0).
    EXPECT_NEAR(p.x, -2.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);
    qv_Skeleton_SkinVertex(&lump, mesh.get(), 2, &p);
    EXPECT_EQ(p.x, 0.0f);
    qv_Skeleton_SkinVertex(&lump, mesh.get(), 99, &p);
    EXPECT_EQ(p.x, 0.0f) << "a vertex the mesh lacks";
    (void)skinned;
}

// A face's plane on a posed lump is where the skeleton holds the face now; without a lump (or on a lump
// that carries no skinned model) it is the bound mesh's.
TEST(SkinPalette, AFacePlaneFollowsThePose) {
    const std::vector<VertexRow> triangle = {
        {{-2, -1, 0}, {{1, 1.0f}}}, {{0, -1, 0}, {{1, 1.0f}}}, {{-1, 1, 0}, {{1, 1.0f}}}};
    ModelPtr mesh = MakeMesh("plane", kPair, triangle);
    mesh->geometry->faces.push_back({{0, 1, 2}, 0, 0});
    Lump lump("plane");
    AttachSkinned(&lump, mesh.get());
    qv_Animation_ApplyPendingPose(&lump, mesh.get());
    std::vector<qvBonePose> pose(3);
    qv_Skeleton_GetBindPose(mesh.get(), pose.data());
    pose[1].position.z += 5.0f;  // the left bone, which holds the whole face, steps 5 along z
    qv_Skeleton_PoseToSkinning(&lump, mesh.get(), pose.data());

    qvPlane bound{}, posed{}, bare{};
    qv_Model_GetFacePlane(mesh.get(), 0, &bound, nullptr);
    qv_Model_GetFacePlane(mesh.get(), 0, &posed, &lump);
    Lump plain("plain");
    qv_Model_GetFacePlane(mesh.get(), 0, &bare, &plain);
    EXPECT_NEAR(std::fabs(bound.n.z), 1.0f, 1e-6f);
    EXPECT_NEAR(bound.d, 0.0f, 1e-6f);
    EXPECT_NEAR(posed.n.z, bound.n.z, 1e-6f) << "the face only moved";
    EXPECT_NEAR(posed.d, 5.0f * posed.n.z, 1e-5f);
    EXPECT_NEAR(bare.d, 0.0f, 1e-6f) << "no skinned model: the bound face";
}

TEST(SkinPalette, RayCastsSeeTheFigureInItsPoseAndLeaveTheBindPositions) {
    // One triangle in the plane z = 0 around the left bone, which then moves 5 along z.
    const std::vector<VertexRow> triangle = {
        {{-2, -1, 0}, {{1, 1.0f}}}, {{0, -1, 0}, {{1, 1.0f}}}, {{-1, 1, 0}, {{1, 1.0f}}}};
    ModelPtr mesh = MakeMesh("target", kPair, triangle, 10.0f);
    mesh->boundMin = {-10, -10, -10};
    mesh->boundMax = {10, 10, 10};
    QV::ModelGeometry* g = mesh->geometry;
    g->faces.push_back({{0, 1, 2}, 0, 0});
    Lump* root = new Lump("root");
    root->flags |= Lump::ACTIVE;
    SkinnedModel* skinned = AttachSkinned(root, mesh.get());
    qv_Animation_ApplyPendingPose(root, mesh.get());
    skinned->pose[1].position.z += 5.0f;
    skinned->skinFlags.fetch_or(kQvSkin_PaletteDirty);
    root->UpdateWorldMatrix();

    QV::LumpRay ray{};
    ray.origin = {-1, 0, 20};
    ray.direction = {0, 0, -40};
    ray.infinite = 0;
    float distance = -1.0f;
    ASSERT_TRUE(Lump::RayIntersect(root, ray, nullptr, &distance, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_NEAR(distance * 40.0f, 15.0f, 1e-3f) << "hit where the posed triangle is, z = 5";
    EXPECT_EQ(g->positions[0].z, 0.0f) << "the bind positions are back";

    // Begin refills when the stream is already the skinned one; End puts the bind positions back.
    Lump::BeginSkinnedVertices(root, mesh.get());
    EXPECT_EQ(g->positions[0].z, 5.0f);
    Lump::BeginSkinnedVertices(root, mesh.get());
    EXPECT_EQ(g->positions[0].z, 5.0f);
    Lump::EndSkinnedVertices(mesh.get());
    EXPECT_EQ(g->positions[0].z, 0.0f);
    EXPECT_EQ(g->positions.size(), 3u);

    // A turned bone: a quarter turn about x takes the triangle into the plane y = 0, facing -y. The face is
    // tested as posed once (a second posing would turn it edge-on to this ray).
    skinned->pose[1].position = {0, 0, 0};
    skinned->pose[1].rotation = {std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)};
    skinned->skinFlags.fetch_or(kQvSkin_PaletteDirty);
    ray.origin = {0, -20, 0};
    ray.direction = {0, 40, 0};
    distance = -1.0f;
    ASSERT_TRUE(Lump::RayIntersect(root, ray, nullptr, &distance, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_NEAR(distance, 0.5f, 1e-4f);
    EXPECT_EQ(g->positions[0].z, 0.0f) << "the bind positions are back";
    delete root;
}

}  // namespace
}  // namespace qv_skin_test

// Skinned models: binding to a mesh, the palette block, the lump-object answers (light reach, world box,
// culling, casts, copies) and the "SKIN" chunk they write.
namespace qv_skin_test {
namespace {

using QV::Lump;
using QV::SkinnedModel;

const std::vector<BoneRow> kChain = {{"Root", -1, {0, 0, 0}}, {"Spine", 0, {0, 1, 0}}, {"Head", 1, {0, 2, 0}}};

TEST(SkinnedModel, BindingSizesPoseAndPaletteAndMarksThePosePending) {
    ModelPtr plain(qv_Model_Create(0, 0, nullptr, "plain", 0));
    SkinnedPtr instance(new SkinnedModel());
    instance->frame = 4;
    qv_SkinnedModel_SetMesh(instance.get(), plain.get());
    // Nothing to pose: only the frame changes.
    EXPECT_TRUE(instance->pose.empty());
    EXPECT_EQ(instance->palette, nullptr);
    EXPECT_EQ(instance->paletteCount, 0);
    EXPECT_EQ(instance->skinFlags.load(), 0u);
    EXPECT_EQ(instance->frame, -1);

    ModelPtr three = MakeMesh("three", kChain);
    ModelPtr otherThree = MakeMesh("three too", kChain);
    ModelPtr two = MakeMesh("two", {{"Root", -1, {0, 0, 0}}, {"Tail", 0, {1, 0, 0}}});
    qv_SkinnedModel_SetMesh(instance.get(), three.get());
    ASSERT_EQ(instance->pose.size(), 3u);
    EXPECT_EQ(instance->pose[2].position.y, 2.0f);
    EXPECT_EQ(instance->skinFlags.load(), kQvSkin_PosePending | kQvSkin_PaletteDirty);
    const float* block = instance->palette.get();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(three->GetRefCount(), 2);

    qv_SkinnedModel_SetMesh(instance.get(), otherThree.get());
    EXPECT_EQ(instance->palette.get(), block) << "the same bone count keeps the palette block";
    EXPECT_EQ(three->GetRefCount(), 1) << "the previous mesh loses its reference";
    qv_SkinnedModel_SetMesh(instance.get(), two.get());
    EXPECT_EQ(instance->paletteCount, 2);
    EXPECT_EQ(instance->pose.size(), 2u);
}

TEST(SkinnedModel, BindingToSourceGeometryTakesThePoseFromTheSkinRecords) {
    ModelPtr model(qv_Model_Create(1, 0, nullptr, "source", 0));
    model->appData->skin = new QV::ModelSkinData();
    model->appData->skin->bones.resize(2);
    // A quarter turn about Z, placed at (1, 2, 3).
    model->appData->skin->bones[1].matrix = qvM34{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}}};
    model->appData->skin->bones[0].matrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    SkinnedPtr instance(new SkinnedModel());
    qv_SkinnedModel_SetMesh(instance.get(), model.get());
    ASSERT_EQ(instance->pose.size(), 2u);
    qvQuat expected;
    qv_Quat_FromMatrix(&expected, model->appData->skin->bones[1].matrix);
    EXPECT_FLOAT_EQ(instance->pose[1].rotation.z, expected.z);
    EXPECT_FLOAT_EQ(instance->pose[1].rotation.w, expected.w);
    EXPECT_NEAR(std::fabs(expected.z), std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(instance->pose[1].position.z, 3.0f);
    EXPECT_EQ(instance->paletteCount, 2);
}

// A light answered through the lump hooks.
class TestLight : public QV::LumpObject {
public:
    TestLight(int kind, float range) : LumpObject(0), kind(kind), range(range) {}
    void Serialise(Lump*, QV::LumpWriter&) override {}
    QV::Light* AsLight() override { return reinterpret_cast<QV::Light*>(this); }
    int kind;
    float range;
};

class SkinnedAnswers : public testing::Test {
protected:
    void SetUp() override {
        saved = qv_Lump_GetHooks();
        qvLumpHooks& hooks = qv_Lump_GetHooks();
        hooks.lightKind = [](const QV::Light* light) { return reinterpret_cast<const TestLight*>(light)->kind; };
        hooks.lightReach = [](const QV::Light* light, float* range, float* sine, float* cosine) {
            *range = reinterpret_cast<const TestLight*>(light)->range;
            *sine = 0.5f;
            *cosine = 0.8660254f;
        };
    }
    void TearDown() override { qv_Lump_GetHooks() = saved; }
    qvLumpHooks saved{};
};

TEST_F(SkinnedAnswers, LightsReachTheRootBoneSphere) {
    // The root bone sits at (5, 0, 0) in the figure's pose; the mesh's radius is 4.
    ModelPtr mesh = MakeMesh("lit", {{"Root", -1, {5, 0, 0}}}, {}, 4.0f);
    Lump figure("figure");
    AttachSkinned(&figure, mesh.get());
    struct Case {
        const char* what;
        int kind;
        float range;
        qvV3 at;
        bool lit;
    };
    const Case cases[] = {
        {"directional", 0, 0.0f, {100, 0, 0}, true},
        {"point: 9 + 16 >= 25", 1, 3.0f, {0, 0, 0}, true},
        {"point: 9 + 16 < 36", 1, 3.0f, {-1, 0, 0}, false},
        {"spot too far", 2, 1.0f, {5, 0, -10}, false},
        {"unknown kind", 9, 100.0f, {5, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Lump light("light");
        auto* object = new TestLight(c.kind, c.range);
        light.SetObject(object);
        object->Release();
        light.worldMatrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {c.at.x, c.at.y, c.at.z}}};
        EXPECT_EQ(figure.object->IsLitBy(&light, &figure), c.lit) << c.what;
    }
}

TEST_F(SkinnedAnswers, WorldBoxCullingAndCasts) {
    ModelPtr mesh = MakeMesh("boxed", kChain, {}, 1.0f);
    Lump figure("figure");
    SkinnedModel* skinned = AttachSkinned(&figure, mesh.get());
    figure.worldMatrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}};
    const float* box = nullptr;
    skinned->UpdateTransform(0, &figure, &box);
    ASSERT_EQ(box, &skinned->worldMin.x);
    const float expected[6] = {9.8f, -0.2f, -0.2f, 10.2f, 0.2f, 0.2f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], expected[i], 1e-6f) << i;

    // Six planes facing +x at x = d: the root bone (at x = 10) with radius 1 is outside from d = 11.01.
    auto planes = [](float d) {
        std::vector<qvPlane> p(6, qvPlane{{1, 0, 0}, -100.0f});
        p[0].d = d;
        return p;
    };
    EXPECT_EQ(skinned->TestVisibility(planes(10.9f).data(), &figure, 0), 2);
    EXPECT_EQ(skinned->TestVisibility(planes(11.1f).data(), &figure, 0), 0);

    EXPECT_EQ(skinned->AsModel(), nullptr) << "a skinned model is not a plain model";
    EXPECT_EQ(skinned->AsSkinnedModel(), skinned);
    EXPECT_EQ(skinned->GetModel(), mesh.get());
    EXPECT_EQ(qv_Lump_GetSkinnedModel(&figure), skinned);
}

// A modifier that reports its own deletion.
class WatchedModifier : public QV::SkinnedModelModifier {
public:
    WatchedModifier(const QV::Model* mesh, bool* gone) : SkinnedModelModifier(mesh), gone(gone) {}
    ~WatchedModifier() override { *gone = true; }
    bool* gone;
};

class CountingHook : public QV::SkinnedModelPaletteHook {
public:
    void OnBoneMatrices(Lump*, qvM34*, int) override {}
};

TEST(SkinnedModel, CopiedLumpsGetTheirOwnInstanceSharingTheModifier) {
    ModelPtr mesh = MakeMesh("shared", kChain);
    bool gone = false;
    auto* modifier = new WatchedModifier(mesh.get(), &gone);
    ASSERT_EQ(modifier->boneOffsets.size(), 3u);
    EXPECT_EQ(modifier->boneOffsets[2].y, 1.0f);
    EXPECT_EQ(modifier->inverseBinds[2].m[3][1], -2.0f);

    CountingHook hook;
    Lump* original = new Lump("original");
    SkinnedModel* skinned = AttachSkinned(original, mesh.get());
    qv_SkinnedModel_SetModifier(skinned, modifier);
    modifier->Release();  // the creator's hold
    skinned->paletteHook = &hook;
    skinned->pose[1].position = {7, 7, 7};

    Lump* copy = Lump::CloneConstruct(*original);
    SkinnedModel* copied = qv_Lump_GetSkinnedModel(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, skinned);
    EXPECT_EQ(copied->mesh, mesh.get());
    EXPECT_EQ(copied->modifier, modifier);
    EXPECT_EQ(copied->paletteHook, nullptr) << "the hook is not copied";
    EXPECT_EQ(copied->pose[1].position.y, 1.0f) << "the copy starts from the bind pose";

    delete original;
    EXPECT_FALSE(gone) << "the copy still holds the modifier";
    delete copy;
    EXPECT_TRUE(gone);
}

// The bytes an object writes for its chunk.
struct Sink : QV::LumpWriter {
    bool Write(const void* data, std::size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;
};

TEST(SkinnedModel, ChunkNamesTheMeshAsTheModelChunkDoes) {
    ModelPtr mesh = MakeMesh("Peds\\walker", kChain);
    SkinnedPtr bound(new SkinnedModel());
    qv_SkinnedModel_SetMesh(bound.get(), mesh.get());
    Sink skin;
    bound->Serialise(nullptr, skin);
    Sink modl;
    mesh->Serialise(nullptr, modl);
    EXPECT_EQ(skin.bytes.substr(0, 4), "SKIN");
    EXPECT_EQ(skin.bytes.substr(4), modl.bytes.substr(4));
    EXPECT_EQ(skin.bytes.size() % 4, 0u);

    SkinnedPtr unbound(new SkinnedModel());
    Sink empty;
    unbound->Serialise(nullptr, empty);
    EXPECT_EQ(empty.bytes, std::string("SKIN\0\0\0\0", 8));
}

TEST(SkinnedModel, MakingALumpSkinnedWrapsItsModelOnce) {
    ModelPtr mesh = MakeMesh("old", kChain);
    Lump lump("old");
    lump.SetObject(mesh.get());
    Lump::MakeSkinned(&lump);
    Lump::MakeSkinned(&lump);  // already skinned: stays
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(&lump);
    ASSERT_NE(skinned, nullptr);
    EXPECT_EQ(skinned->mesh, mesh.get());
    EXPECT_EQ(mesh->GetRefCount(), 2) << "ours and the instance's; the lump's own went with the swap";
}

TEST(SkinnedModel, TheFactoriesBindANewSkinnedModelToTheModel) {
    ModelPtr mesh = MakeMesh("body", kChain);
    std::unique_ptr<Lump> made(Lump::CreateSkinned("figure", mesh.get()));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name, "figure");
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(made.get());
    ASSERT_NE(skinned, nullptr);
    EXPECT_EQ(skinned->mesh, mesh.get());
    EXPECT_EQ(skinned->GetRefCount(), 1) << "the lump holds the only reference";
    EXPECT_EQ(mesh->GetRefCount(), 2) << "ours and the skinned model's";
    made.reset();
    EXPECT_EQ(mesh->GetRefCount(), 1);

    Lump plain("plain");
    Lump::AttachSkinnedModel(&plain, mesh.get());
    ASSERT_NE(qv_Lump_GetSkinnedModel(&plain), nullptr);
    EXPECT_EQ(qv_Lump_GetSkinnedModel(&plain)->mesh, mesh.get());
}

}  // namespace
}  // namespace qv_skin_test
