// The skinning palette, pose-to-skinning conversion and skinned vertex positions.
#include "engine/content/skin/qv_SkinPalette.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace {

// The mesh whose positions a ray cast on this thread has swapped for skinned ones, and the bind positions
// kept meanwhile. Per thread: casts on different threads never share the marker.
struct SkinnedCast {
    // Null means that no swap is in progress on this thread; otherwise bindPositions holds this
    // mesh's original positions.
    QV::Model* model = nullptr;
    std::vector<qvV3> bindPositions;
};
// Lump::BeginSkinnedVertices fills this and Lump::EndSkinnedVertices empties it, so both must run
// on the same thread.
thread_local SkinnedCast t_cast;

// The weighted sum of point(bone) over the render vertex's influences; zero without any.
template <class PointFn>
qvV3 WeightedSum(const QV::ModelSkeleton& skeleton, std::size_t vertex, std::size_t boneCount, PointFn point) {
    // The sum is not divided by the total weight: influences adding up to 0.5 give half the point,
    // so weights are expected to add up to 1.
    qvV3 sum{0.0f, 0.0f, 0.0f};
    if (vertex >= skeleton.vertexInfluenceCounts.size() || vertex >= skeleton.vertexFirstInfluence.size()) return sum;
    const std::size_t first = skeleton.vertexFirstInfluence[vertex];
    const auto count = static_cast<std::size_t>(std::max<std::int16_t>(skeleton.vertexInfluenceCounts[vertex], 0));
    for (std::size_t k = first; k < first + count && k < skeleton.influenceBones.size() && k < skeleton.influenceWeights.size(); ++k) {
        const std::size_t bone = skeleton.influenceBones[k];
        // The check comes before point(bone) is called, so callbacks may index their pose or
        // palette without testing the range. The weight of a skipped bone is dropped, not shared
        // among the others.
        if (bone >= boneCount) continue;
        const float w = skeleton.influenceWeights[k];
        const qvV3 p = point(bone);
        sum = {sum.x + w * p.x, sum.y + w * p.y, sum.z + w * p.z};
    }
    return sum;
}

}  // namespace

// An entry is three rows of four floats, one row per output axis with the translation last. With
// an identity rotation and translations 5, 6 and 7, the point (2, 3, 4) becomes (7, 9, 11).
qvV3 qv_SkinPalette_Apply(const float* entry, const qvV3& p) {
    QV_ASSERT_MSG(entry, "qv_SkinPalette_Apply needs its entry");
    return {p.x * entry[0] + p.y * entry[1] + p.z * entry[2] + entry[3], p.x * entry[4] + p.y * entry[5] + p.z * entry[6] + entry[7],
            p.x * entry[8] + p.y * entry[9] + p.z * entry[10] + entry[11]};
}

// The instance must not be null. Entries beyond the smallest of the given count, the skeleton and
// the palette are not written and keep their earlier contents.
void qv_Skeleton_BuildPalette(QV::SkinnedModel* instance, const QV::Model* model, const qvM34* boneMatrices, int count) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!skeleton || !instance->palette) return;
    const std::size_t bones = std::min({static_cast<std::size_t>(std::max(count, 0)), skeleton->bones.size(),
                                        static_cast<std::size_t>(instance->paletteCount)});
    const QV::SkinnedModelModifier* modifier = instance->modifier;
    // The modifier's inverse binds are used only when they cover all the bones being written, so
    // one palette never mixes the two sources.
    const bool own = modifier && modifier->inverseBinds.size() >= bones;
    for (std::size_t i = 0; i < bones; ++i) {
        const qvM34& inverseBind = own ? modifier->inverseBinds[i] : skeleton->bones[i].inverseBind;
        qv_SkinPalette_WriteEntry(instance->palette.get() + i * QV::kSkinPaletteEntryFloats, inverseBind, boneMatrices[i]);
    }
}

void qv_SkinPalette_WriteEntry(float* entry, const qvM34& inverseBind, const qvM34& boneMatrix) {
    qvM34 m;
    // Points are row vectors here, so the inverse bind on the left acts first and takes the vertex
    // into bone space, and the bone matrix then places it. Swapping the operands would give a
    // different transform.
    qv_M34_Mul(&m, inverseBind, boneMatrix);
    for (int j = 0; j < 3; ++j) {
        // The matrix is stored transposed, to suit qv_SkinPalette_Apply: the translation in
        // m[3][0] lands in entry[3], at the end of the x row. The constant fourth column is not
        // stored.
        entry[j * 4 + 0] = m.m[0][j];
        entry[j * 4 + 1] = m.m[1][j];
        entry[j * 4 + 2] = m.m[2][j];
        entry[j * 4 + 3] = m.m[3][j];
    }
}

// Folds the inverse bind transform into each bone's pose, so that the result takes a bind-space
// vertex straight to its posed place, as qv_Skeleton_SkinVertex expects. With no rotation, a bone
// bound at (0, 2, 0) and posed at (0, 5, 0) yields the position (0, 3, 0), and a vertex at (1, 2,
// 0) moves to (1, 5, 0).
void qv_Skeleton_PoseToSkinning(QV::Lump* lump, const QV::Model* model, const qvBonePose* pose) {
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!skinned || !skeleton) return;
    const std::size_t bones = std::min(skeleton->bones.size(), skinned->pose.size());
    for (std::size_t b = 0; b < bones; ++b) {
        const QV::ModelSkeletonBone& bone = skeleton->bones[b];
        // Negating the vector part inverts a rotation only when the quaternion has unit length, so
        // bind rotations must be normalised.
        const qvQuat bindInverse{-bone.rotation[0], -bone.rotation[1], -bone.rotation[2], bone.rotation[3]};
        qvV3 inverseTranslation;
        qv_Quat_Rotate(&inverseTranslation, bone.position, bindInverse);
        inverseTranslation = {-inverseTranslation.x, -inverseTranslation.y, -inverseTranslation.z};
        // The source is copied because the caller may pass the lump's own pose array. Writing
        // out.rotation would otherwise change the rotation still needed for the position.
        const qvBonePose source = pose[b];
        qvBonePose& out = skinned->pose[b];
        qv_Quat_Mul(&out.rotation, source.rotation, bindInverse);
        qvV3 turned;
        qv_Quat_Rotate(&turned, inverseTranslation, source.rotation);
        out.position = {source.position.x + turned.x, source.position.y + turned.y, source.position.z + turned.z};
    }
}

// Returns false and leaves out untouched when the lump has no skinned model, so a caller can fall
// back to the stored corners.
bool qv_Skeleton_SkinFace(QV::Lump* lump, const QV::Model* model, const std::uint32_t corners[3], qvV3 out[3]) {
    if (!qv_Lump_GetSkinnedModel(lump)) return false;
    for (int k = 0; k < 3; ++k) qv_Skeleton_SkinVertex(lump, model, static_cast<int>(corners[k]), &out[k]);
    return true;
}

void qv_Skeleton_SkinVertex(QV::Lump* lump, const QV::Model* model, int vertex, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_Skeleton_SkinVertex needs its vector");
    *out = {0.0f, 0.0f, 0.0f};
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!skinned || !skeleton || vertex < 0 || static_cast<std::size_t>(vertex) >= model->geometry->positions.size()) return;
    qv_Animation_ApplyPendingPose(lump, model);
    // The stored position must still be the bind position. Between Lump::BeginSkinnedVertices and
    // Lump::EndSkinnedVertices the mesh holds skinned ones, and this would skin them a second
    // time.
    const qvV3& stored = model->geometry->positions[static_cast<std::size_t>(vertex)];
    const std::vector<qvBonePose>& pose = skinned->pose;
    *out = WeightedSum(*skeleton, static_cast<std::size_t>(vertex), pose.size(), [&](std::size_t bone) {
        qvV3 turned;
        qv_Quat_Rotate(&turned, stored, pose[bone].rotation);
        return qvV3{pose[bone].position.x + turned.x, pose[bone].position.y + turned.y, pose[bone].position.z + turned.z};
    });
}

// Writes the skinned result into the mesh itself, so everything that shares the geometry sees it.
// The pose must be in the form made by qv_Skeleton_PoseToSkinning, because no inverse bind is
// applied here.
void qv_Skeleton_SkinMesh(QV::Model* model, const qvBonePose* pose, int poseCount) {
    if (!model || !model->geometry || !model->geometry->skeleton || !pose) return;
    QV::ModelGeometry& g = *model->geometry;
    QV::ModelSkeleton& skeleton = *g.skeleton;
    const std::size_t vertices = g.VertexCount();
    const std::size_t bones = static_cast<std::size_t>(std::max(poseCount, 0));
    if (bones < skeleton.bones.size() || g.blendIndices.size() < vertices * 4 || g.blendWeights.size() < vertices * 4) return;
    // The bind positions are copied aside once, and each later call skins from that copy. Reading
    // g.positions instead would pile one pose on top of another. A changed vertex count causes a
    // fresh copy.
    if (skeleton.bindPositions.size() != vertices) skeleton.bindPositions = g.positions;
    if (skeleton.bindNormals.size() != vertices) {
        skeleton.bindNormals = g.normals;
        // Missing normals are padded with zero vectors, which later sum to zero and end up as the
        // fixed x axis.
        skeleton.bindNormals.resize(vertices, qvV3{0.0f, 0.0f, 0.0f});
    }
    g.flags |= QV::kModelGeometry_Busy;
    // Each vertex owns four blend slots in the arrays, so a larger slot count would read into the
    // next vertex.
    const std::size_t slots = static_cast<std::size_t>(std::clamp<int>(skeleton.slotsPerVertex, 0, 4));
    if (g.normals.size() < vertices) g.normals.resize(vertices);
    for (std::size_t v = 0; v < vertices; ++v) {
        const qvV3& bind = skeleton.bindPositions[v];
        qvV3 sum{0.0f, 0.0f, 0.0f};
        for (std::size_t k = 0; k < slots; ++k) {
            const std::size_t bone = g.blendIndices[v * 4 + k];
            // Blend weights are stored in 255ths: 255 is full weight and 51 is 0.2.
            const float w = static_cast<float>(g.blendWeights[v * 4 + k]) / 255.0f;
            if (bone >= bones || w == 0.0f) continue;
            qvV3 turned;
            qv_Quat_Rotate(&turned, bind, pose[bone].rotation);
            sum = {sum.x + w * (pose[bone].position.x + turned.x), sum.y + w * (pose[bone].position.y + turned.y),
                   sum.z + w * (pose[bone].position.z + turned.z)};
        }
        g.positions[v] = sum;
        // Normals are only rotated, as a translation would bend their direction. Their weights
        // come from the influence table, not from the blend slots used for the position.
        qvV3 normal = WeightedSum(skeleton, v, bones, [&](std::size_t bone) {
            qvV3 turned;
            qv_Quat_Rotate(&turned, skeleton.bindNormals[v], pose[bone].rotation);
            return turned;
        });
        const float lengthSquared = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
        if (lengthSquared <= 1.4210855e-14f) {
            normal = {1.0f, 0.0f, 0.0f};
        } else {
            const float scale = 1.0f / std::sqrt(lengthSquared);
            normal = {normal.x * scale, normal.y * scale, normal.z * scale};
        }
        g.normals[v] = normal;
    }
    const qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    // The mark is cleared only when a hook exists and returns 0. Otherwise it stays set, and a
    // later qv_Skeleton_GetBonesBox call with a threshold tries the rebuild again.
    if (hooks.createRenderBuffers && hooks.createRenderBuffers(model) == 0) g.flags &= ~QV::kModelGeometry_Busy;
}

// Skins from the palette as it stands, so the caller must bring it up to date first. Both arrays
// need one element for each position in the mesh, and out is left untouched when there is no
// palette.
void qv_Skeleton_SkinVertices(QV::Lump* lump, const QV::Model* model, qvV3* out, const qvV3* in) {
    QV_ASSERT_MSG(model, "qv_Skeleton_SkinVertices needs its model");
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!skinned || !skeleton || !skinned->palette) return;
    const std::size_t vertices = model->geometry->positions.size();
    const std::size_t bones = static_cast<std::size_t>(skinned->paletteCount);
    const float* palette = skinned->palette.get();
    for (std::size_t v = 0; v < vertices; ++v) {
        out[v] = WeightedSum(*skeleton, v, bones,
                             [&](std::size_t bone) { return qv_SkinPalette_Apply(palette + bone * QV::kSkinPaletteEntryFloats, in[v]); });
    }
}

namespace QV {

void Lump::BeginSkinnedVertices(Lump* lump, Model* model) {
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned || !qv_Model_GetSkeleton(model)) return;
    // A second cast before the first ended would lose the bind positions the first one kept.
    QV_ASSERT(t_cast.model == nullptr || t_cast.model == model);
    // The order matters: the palette is built from the pose, and the vertices are skinned from the
    // palette.
    qv_Animation_ApplyPendingPose(lump, model);
    qv_SkinnedModel_UpdatePalette(skinned, lump);
    std::vector<qvV3>& positions = model->geometry->positions;
    // A repeated call for the same mesh skips the swap and skins again from the bind positions
    // already kept.
    if (t_cast.model != model) {
        // The mesh still holds its bind positions: keep them aside and skin into a stream of the same size.
        t_cast.model = model;
        t_cast.bindPositions.swap(positions);
        // The stream needs its full size before the skinning call, which takes its vertex count
        // from this same vector.
        positions.resize(t_cast.bindPositions.size());
    }
    qv_Skeleton_SkinVertices(lump, model, positions.data(), t_cast.bindPositions.data());
}

// Does nothing unless this thread has swapped this very mesh, so it may be called after a begin
// that returned early.
void Lump::EndSkinnedVertices(Model* model) {
    if (!model || t_cast.model != model) return;
    // After the swap the kept vector holds the skinned positions, which are no longer needed and
    // are cleared.
    model->geometry->positions.swap(t_cast.bindPositions);
    t_cast.bindPositions.clear();
    t_cast.model = nullptr;
}

}  // namespace QV
