// Skinned figures per frame: 200 figures of 60 bones each set to a time between two frames of a clip,
// their poses evaluated (spherical blend per bone, positions down the hierarchy) and their palettes rebuilt
// (inverse bind times bone matrix). The engine's path (qv_Animation_SetTimeSlerp, then
// qv_Animation_ApplyPendingPose and qv_SkinnedModel_UpdatePalette) against the same maths written with glm
// (glm::slerp, glm::mat3_cast, matrix products) where it is installed; both sides' palettes are checked
// against each other.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_AnimationPlayback.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Quat.h"

#if defined(QV_HAVE_GLM)
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#endif

namespace {

constexpr int kSkinBenchFigures = 200;
constexpr int kSkinBenchBones = 60;
constexpr int kSkinBenchFrames = 26;
constexpr float kSkinBenchTime = 0.41f;  // between frames 10 and 11 at 25 fps

// One mesh (a binary tree of 60 bones, bone i under (i - 1) / 2) and one clip of random rotations, shared by
// every figure.
struct SkinBenchScene {
    QV::Model* mesh = nullptr;
    qvAnimation* clip = nullptr;
    std::vector<std::unique_ptr<QV::Lump>> figures;

    SkinBenchScene() {
        QV::Random g(17u);
        mesh = qv_Model_Create(0, 0, nullptr, "bench figure", 0);
        auto skeleton = std::make_unique<QV::ModelSkeleton>();
        skeleton->bones.resize(kSkinBenchBones);
        for (int i = 0; i < kSkinBenchBones; ++i) {
            QV::ModelSkeletonBone& bone = skeleton->bones[static_cast<std::size_t>(i)];
            bone = QV::ModelSkeletonBone{};
            std::snprintf(bone.name, sizeof bone.name, "bone%d", i);
            bone.parent = static_cast<std::int8_t>(i == 0 ? -1 : (i - 1) / 2);
            bone.firstChild = static_cast<std::int8_t>(2 * i + 1 < kSkinBenchBones ? 2 * i + 1 : -1);
            bone.nextSibling = static_cast<std::int8_t>(i > 0 && i % 2 == 1 && i + 1 < kSkinBenchBones ? i + 1 : -1);
            bone.rotation[3] = 1.0f;
            bone.offset = {QV::Random::GetFloat(&g, -1.0f, 1.0f), 1.0f, 0.0f};
            bone.inverseBind = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -static_cast<float>(i), 0}}};
        }
        qv_Skeleton_InternBones(skeleton.get());
        qv_Model_NewGeometry(mesh)->skeleton = std::move(skeleton);

        clip = qv_Animation_Create(kSkinBenchBones);
        clip->frameCount = kSkinBenchFrames;
        clip->duration = static_cast<float>(kSkinBenchFrames - 1) / 25.0f;
        clip->boneMapSlot = static_cast<std::uint16_t>(mesh->geometry->skeleton->boneMapSlot);
        clip->rootTranslations.assign(kSkinBenchFrames, qvV3{0, 1, 0});
        clip->rotations.resize(static_cast<std::size_t>(kSkinBenchFrames) * kSkinBenchBones);
        for (qvQuat& q : clip->rotations) {
            q = {QV::Random::GetFloat(&g, -1.0f, 1.0f), QV::Random::GetFloat(&g, -1.0f, 1.0f), QV::Random::GetFloat(&g, -1.0f, 1.0f), 2.0f};
            qv_Quat_NormaliseInPlace(&q);
        }
        for (int f = 0; f < kSkinBenchFigures; ++f) {
            auto lump = std::make_unique<QV::Lump>("figure");
            auto* skinned = new QV::SkinnedModel();
            qv_SkinnedModel_SetMesh(skinned, mesh);
            lump->SetObject(skinned);
            skinned->Release();
            qv_Animation_Attach(lump.get(), clip, false, false);
            figures.push_back(std::move(lump));
        }
    }
    ~SkinBenchScene() {
        figures.clear();
        qv_Animation_Destroy(clip);
        mesh->Release();
    }
};

SkinBenchScene& Scene() {
    static SkinBenchScene scene;
    return scene;
}

void EngineFrame(SkinBenchScene& scene) {
    for (auto& lump : scene.figures) {
        qv_Animation_SetTimeSlerp(lump.get(), scene.clip, kSkinBenchTime, false, true);
        qv_Animation_ApplyPendingPose(lump.get(), scene.mesh);
        qv_SkinnedModel_UpdatePalette(lump->object->AsSkinnedModel(), lump.get());
    }
}

const float* FirstPalette(SkinBenchScene& scene) { return scene.figures[0]->object->AsSkinnedModel()->palette.get(); }

void BM_SkinFigures_Engine(benchmark::State& state) {
    SkinBenchScene& scene = Scene();
    for (auto _ : state) {
        EngineFrame(scene);
        benchmark::DoNotOptimize(FirstPalette(scene));
    }
    state.SetItemsProcessed(state.iterations() * kSkinBenchFigures);
}
BENCHMARK(BM_SkinFigures_Engine);

#if defined(QV_HAVE_GLM)
// The same evaluation with glm: per bone the slerp of the two frames' rotations, positions down the tree,
// then inverse bind x bone matrix per bone, stored as rows holding columns.
void GlmFigure(const SkinBenchScene& scene, float* palette) {
    const qvAnimation& clip = *scene.clip;
    const QV::ModelSkeleton& skeleton = *scene.mesh->geometry->skeleton;
    const float s = 25.0f * kSkinBenchTime + 0.0005f;
    const int frame = static_cast<int>(std::floor(s));
    const float t = s - static_cast<float>(frame) - 0.0005f;
    glm::quat rotations[kSkinBenchBones];
    glm::vec3 positions[kSkinBenchBones];
    const qvQuat* a = clip.Frame(static_cast<std::uint32_t>(frame));
    const qvQuat* b = clip.Frame(static_cast<std::uint32_t>(frame + 1));
    for (int i = 0; i < kSkinBenchBones; ++i) {
        rotations[i] = glm::slerp(glm::quat(a[i].w, a[i].x, a[i].y, a[i].z), glm::quat(b[i].w, b[i].x, b[i].y, b[i].z), t);
        const QV::ModelSkeletonBone& bone = skeleton.bones[static_cast<std::size_t>(i)];
        if (bone.parent < 0) {
            positions[i] = glm::mix(glm::vec3(0, 1, 0), glm::vec3(0, 1, 0), t);
        } else {
            positions[i] = positions[bone.parent] + rotations[bone.parent] * glm::vec3(bone.offset.x, bone.offset.y, bone.offset.z);
        }
        // glm's column c of the rotation is the engine's row c (row vectors): r[k][col] is row k, column col.
        const glm::mat3 r = glm::mat3_cast(rotations[i]);
        const qvM34& inverse = bone.inverseBind;
        const glm::mat3 ir(inverse.m[0][0], inverse.m[0][1], inverse.m[0][2], inverse.m[1][0], inverse.m[1][1], inverse.m[1][2],
                           inverse.m[2][0], inverse.m[2][1], inverse.m[2][2]);
        const glm::vec3 it(inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]);
        // glm's mat3(...) above is column-major, so ir[c][r] holds row c of the engine's matrix.
        glm::mat3 combined;
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                float sum = 0.0f;
                for (int k = 0; k < 3; ++k) sum += ir[row][k] * r[k][col];
                combined[row][col] = sum;
            }
        }
        glm::vec3 translation = positions[i];
        for (int col = 0; col < 3; ++col) {
            for (int k = 0; k < 3; ++k) translation[col] += it[k] * r[k][col];
        }
        float* entry = palette + i * QV::kSkinPaletteEntryFloats;
        for (int j = 0; j < 3; ++j) {
            entry[j * 4 + 0] = combined[0][j];
            entry[j * 4 + 1] = combined[1][j];
            entry[j * 4 + 2] = combined[2][j];
            entry[j * 4 + 3] = translation[j];
        }
    }
}

void BM_SkinFigures_Glm(benchmark::State& state) {
    SkinBenchScene& scene = Scene();
    std::vector<float> palettes(static_cast<std::size_t>(kSkinBenchFigures) * kSkinBenchBones * QV::kSkinPaletteEntryFloats);
    for (auto _ : state) {
        for (int f = 0; f < kSkinBenchFigures; ++f) GlmFigure(scene, palettes.data() + static_cast<std::size_t>(f) * kSkinBenchBones * QV::kSkinPaletteEntryFloats);
        benchmark::DoNotOptimize(palettes.data());
    }
    EngineFrame(scene);
    const float* engine = FirstPalette(scene);
    for (int i = 0; i < kSkinBenchBones * QV::kSkinPaletteEntryFloats; ++i) {
        QV_BENCH_CHECK(std::fabs(engine[i] - palettes[static_cast<std::size_t>(i)]) <= 2e-3f, "a palette entry");
    }
    state.SetItemsProcessed(state.iterations() * kSkinBenchFigures);
}
BENCHMARK(BM_SkinFigures_Glm);
#endif

}  // namespace

BENCHMARK_MAIN();
