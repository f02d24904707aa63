// Skinned models: binding to a mesh, the palette block, the lump-object answers (light reach, world box,
// culling, casts, copies) and the "SKIN" chunk they write.
#include "skin_fixtures.h"

#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qv_skin_test {
namespace {

using QV::Lump;
using QV::SkinnedModel;

// Checks a skinned model on its own and as the object of a lump. Binding a mesh takes a reference
// and sets up the pose, palette and flags, and the later answers build on that state. Light reach,
// the world box and culling are measured around the root bone, carried by the lump's world matrix
// where one is set. The light tests go through the global lump hooks, which their fixture replaces
// and puts back. The remaining tests follow references through copying and wrapping, and compare
// the chunk bytes with the mesh's own.
const std::vector<BoneRow> kChain = {{"Root", -1, {0, 0, 0}}, {"Spine", 0, {0, 1, 0}}, {"Head", 1, {0, 2, 0}}};

TEST(SkinnedModel, BindingSizesPoseAndPaletteAndMarksThePosePending) {
    ModelPtr plain(qv_Model_Create(0, 0, nullptr, "plain", 0));
    SkinnedPtr instance(new SkinnedModel());
    // Any value other than -1 will do; it makes the reset by SetMesh visible.
    instance->frame = 4;
    qv_SkinnedModel_SetMesh(instance.get(), plain.get());
    // Nothing to pose: only the frame changes.
    EXPECT_TRUE(instance->pose.empty());
    EXPECT_EQ(instance->palette, nullptr);
    EXPECT_EQ(instance->paletteCount, 0);
    EXPECT_EQ(instance->skinFlags.load(), 0u);
    EXPECT_EQ(instance->frame, -1);

    ModelPtr three = MakeMesh("three", kChain);
    // Two meshes with equal bone counts and one with fewer separate the case that keeps the
    // palette block from the one that resizes it.
    ModelPtr otherThree = MakeMesh("three too", kChain);
    ModelPtr two = MakeMesh("two", {{"Root", -1, {0, 0, 0}}, {"Tail", 0, {1, 0, 0}}});
    qv_SkinnedModel_SetMesh(instance.get(), three.get());
    ASSERT_EQ(instance->pose.size(), 3u);
    // Pose positions are in model space: Head is at 2, not at its offset of 1 from Spine.
    EXPECT_EQ(instance->pose[2].position.y, 2.0f);
    EXPECT_EQ(instance->skinFlags.load(), kQvSkin_PosePending | kQvSkin_PaletteDirty);
    // A bare pointer kept only to compare addresses. It owns nothing and must not be used after
    // the bone count changes.
    const float* block = instance->palette.get();
    ASSERT_NE(block, nullptr);
    // One reference is the test's ModelPtr, the other the instance's.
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
    // This model gets no skeleton, so the bone count and the starting pose come from the skin
    // records' matrices.
    model->appData->skin = new QV::ModelSkinData();
    model->appData->skin->bones.resize(2);
    // A quarter turn about Z, placed at (1, 2, 3).
    model->appData->skin->bones[1].matrix = qvM34{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}}};
    model->appData->skin->bones[0].matrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    SkinnedPtr instance(new SkinnedModel());
    qv_SkinnedModel_SetMesh(instance.get(), model.get());
    ASSERT_EQ(instance->pose.size(), 2u);
    qvQuat expected;
    // The same conversion supplies the expected value, so the test does not depend on the sign
    // convention. The magnitude is checked separately below: the sine of half of 90 degrees is
    // sqrt(0.5).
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
    // The result serves only as a handle: the hooks installed below cast it back to TestLight
    // before reading anything. Code that read it as a real Light would find a different layout.
    QV::Light* AsLight() override { return reinterpret_cast<QV::Light*>(this); }
    int kind;
    float range;
};

class SkinnedAnswers : public testing::Test {
protected:
    void SetUp() override {
        // The hooks are global and returned by reference, so they must be copied before the
        // assignments below; otherwise TearDown would restore the test's own lambdas and leak them
        // into later tests.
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
    // Point lights compare the squared distance with range squared plus radius squared, equality
    // included. At distance 5 that is 25 against 25, lit; at distance 6 it is 36 against 25,
    // unlit, although 3 + 4 exceeds 6. The directional light has range 0 and still reaches. The
    // unknown kind sits right on the bone with a long range, so only its kind can rule it out.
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
        // SetObject took its own reference, so dropping the creator's leaves the lump as the sole
        // owner and the light dies with it on each pass.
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
    // The box is handed out as a pointer into the instance, not a copy: six floats, min then max.
    // It is valid only as long as the instance lives.
    ASSERT_EQ(box, &skinned->worldMin.x);
    // The box surrounds the root bone alone: y stops at 0.2 although Head stands at y = 2.
    const float expected[6] = {9.8f, -0.2f, -0.2f, 10.2f, 0.2f, 0.2f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], expected[i], 1e-6f) << i;

    // Six planes facing +x at x = d: the root bone (at x = 10) with radius 1 is outside from d = 11.01.
    auto planes = [](float d) {
        // The other five planes lie far behind the figure at x = -100, so only the first can cull
        // it.
        std::vector<qvPlane> p(6, qvPlane{{1, 0, 0}, -100.0f});
        p[0].d = d;
        return p;
    };
    // The root is 0.9 behind the first plane, less than the radius of 1, so the figure stays
    // visible; at 11.1 it is 1.1 behind and is culled.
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
    // The flag is written during destruction, so the bool must outlive the last reference to the
    // modifier.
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
    // Offsets are relative to the parent, 2 - 1 = 1 for Head, while the inverse bind undoes the
    // whole model-space position, hence -2.
    EXPECT_EQ(modifier->boneOffsets[2].y, 1.0f);
    EXPECT_EQ(modifier->inverseBinds[2].m[3][1], -2.0f);

    CountingHook hook;
    Lump* original = new Lump("original");
    SkinnedModel* skinned = AttachSkinned(original, mesh.get());
    qv_SkinnedModel_SetModifier(skinned, modifier);
    modifier->Release();  // the creator's hold
    skinned->paletteHook = &hook;
    // A position unlike the bind pose, so a copy that took over the current pose would show 7
    // instead of 1.
    skinned->pose[1].position = {7, 7, 7};

    Lump* copy = Lump::CloneConstruct(*original);
    SkinnedModel* copied = qv_Lump_GetSkinnedModel(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, skinned);
    EXPECT_EQ(copied->mesh, mesh.get());
    EXPECT_EQ(copied->modifier, modifier);
    EXPECT_EQ(copied->paletteHook, nullptr) << "the hook is not copied";
    EXPECT_EQ(copied->pose[1].position.y, 1.0f) << "the copy starts from the bind pose";

    // Deleting the original first leaves the copy's reference as the last one, which shows that
    // the copy holds its own.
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
    // Only the four-byte tags differ. Comparing with the model's own output avoids spelling out
    // here how a name with a folder is stored.
    EXPECT_EQ(skin.bytes.substr(4), modl.bytes.substr(4));
    EXPECT_EQ(skin.bytes.size() % 4, 0u);

    SkinnedPtr unbound(new SkinnedModel());
    Sink empty;
    unbound->Serialise(nullptr, empty);
    // The explicit length of 8 is needed: built from the literal alone, the string would end at
    // the first zero byte and hold only the tag.
    EXPECT_EQ(empty.bytes, std::string("SKIN\0\0\0\0", 8));
}

TEST(SkinnedModel, MakingALumpSkinnedWrapsItsModelOnce) {
    ModelPtr mesh = MakeMesh("old", kChain);
    Lump lump("old");
    lump.SetObject(mesh.get());
    // The mesh already has two references here, the test's and the lump's. Wrapping adds the
    // instance's and drops the lump's, so the count comes out at 2 again.
    Lump::MakeSkinned(&lump);
    Lump::MakeSkinned(&lump);  // already skinned: stays
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(&lump);
    ASSERT_NE(skinned, nullptr);
    EXPECT_EQ(skinned->mesh, mesh.get());
    EXPECT_EQ(mesh->GetRefCount(), 2) << "ours and the instance's; the lump's own went with the swap";
}

}  // namespace
}  // namespace qv_skin_test
