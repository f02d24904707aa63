// Small skinned meshes and clips for the skinning tests: a skeleton from (name, parent, bind position)
// rows with identity bind rotations, render vertices with their influences, and clips built in code.
#pragma once

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_SkinnedModel.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace qv_skin_test {

struct BoneRow {
    const char* name;
    int parent;
    qvV3 position;  // bind position (model space)
};

struct Influence {
    int bone;
    float weight;
};

struct VertexRow {
    qvV3 position;
    std::vector<Influence> influences;
};

struct ModelReleaser {
    void operator()(QV::Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<QV::Model, ModelReleaser>;

struct ObjectReleaser {
    void operator()(QV::LumpObject* object) const {
        if (object) object->Release();
    }
};
using SkinnedPtr = std::unique_ptr<QV::SkinnedModel, ObjectReleaser>;

struct ClipDeleter {
    void operator()(qvAnimation* clip) const { qv_Animation_Destroy(clip); }
};
using ClipPtr = std::unique_ptr<qvAnimation, ClipDeleter>;

// A skeleton: children linked in row order, offsets from the parent's bind position, inverse binds the
// translation back to the origin, the bone names interned as a bone map.
inline std::unique_ptr<QV::ModelSkeleton> MakeSkeleton(const std::vector<BoneRow>& rows) {
    auto skeleton = std::make_unique<QV::ModelSkeleton>();
    skeleton->bones.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QV::ModelSkeletonBone& bone = skeleton->bones[i];
        bone = QV::ModelSkeletonBone{};
        std::strncpy(bone.name, rows[i].name, 32);
        bone.parent = static_cast<std::int8_t>(rows[i].parent);
        bone.firstChild = bone.nextSibling = -1;
        bone.rotation[3] = 1.0f;
        bone.position = rows[i].position;
        const qvV3 up = rows[i].parent >= 0 ? rows[static_cast<std::size_t>(rows[i].parent)].position : qvV3{0, 0, 0};
        bone.offset = {bone.position.x - up.x, bone.position.y - up.y, bone.position.z - up.z};
        bone.attachment = 255;
        bone.boxMin = {-0.1f, -0.1f, -0.1f};
        bone.boxMax = {0.1f, 0.1f, 0.1f};
        bone.inverseBind = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-bone.position.x, -bone.position.y, -bone.position.z}}};
        if (rows[i].parent < 0) skeleton->rootBone = static_cast<std::int16_t>(i);
    }
    for (std::size_t k = rows.size(); k-- > 0;) {
        if (rows[k].parent < 0) continue;
        QV::ModelSkeletonBone& parent = skeleton->bones[static_cast<std::size_t>(rows[k].parent)];
        skeleton->bones[k].nextSibling = parent.firstChild;
        parent.firstChild = static_cast<std::int8_t>(k);
    }
    qv_Skeleton_InternBones(skeleton.get());
    return skeleton;
}

// A mesh of render geometry only, with the skeleton and the vertices; bound radius as given.
inline ModelPtr MakeMesh(const char* name, const std::vector<BoneRow>& bones, const std::vector<VertexRow>& vertices = {},
                         float radius = 1.0f) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name, 0);
    model->boundRadius = radius;
    QV::ModelGeometry* g = qv_Model_NewGeometry(model);
    g->skeleton = MakeSkeleton(bones);
    QV::ModelSkeleton& s = *g->skeleton;
    for (const VertexRow& v : vertices) {
        g->positions.push_back(v.position);
        s.vertexInfluenceCounts.push_back(static_cast<std::int16_t>(v.influences.size()));
        s.vertexFirstInfluence.push_back(static_cast<std::uint32_t>(s.influenceBones.size()));
        for (const Influence& in : v.influences) {
            s.influenceBones.push_back(static_cast<std::uint16_t>(in.bone));
            s.influenceWeights.push_back(in.weight);
        }
    }
    return ModelPtr(model);
}

// A lump carrying a new skinned model bound to the mesh (the lump holds the only reference).
inline QV::SkinnedModel* AttachSkinned(QV::Lump* lump, QV::Model* mesh) {
    auto* skinned = new QV::SkinnedModel();
    qv_SkinnedModel_SetMesh(skinned, mesh);
    lump->SetObject(skinned);
    skinned->Release();
    return skinned;
}

// A clip of the given frames, each a list of track rotations, on the bone map of the names.
inline ClipPtr MakeClip(const std::vector<const char*>& trackNames, const std::vector<std::vector<qvQuat>>& frames,
                        std::uint16_t framesPerSecond = 25) {
    qvAnimation* clip = qv_Animation_Create(static_cast<std::uint32_t>(trackNames.size()));
    clip->framesPerSecond = framesPerSecond;
    clip->frameCount = static_cast<std::uint32_t>(frames.size());
    clip->duration = static_cast<float>(clip->frameCount - 1) / static_cast<float>(framesPerSecond);
    clip->rootTranslations.assign(frames.size(), qvV3{0, 0, 0});
    clip->rotations.clear();
    for (const auto& frame : frames) clip->rotations.insert(clip->rotations.end(), frame.begin(), frame.end());
    std::vector<char> names(trackNames.size() * 32, 0);
    for (std::size_t i = 0; i < trackNames.size(); ++i) std::strncpy(names.data() + i * 32, trackNames[i], 31);
    const int slot = qv_Skeleton_InternBoneMap(names.data(), static_cast<int>(trackNames.size()), 32, nullptr);
    clip->boneMapSlot = static_cast<std::uint16_t>(slot < 0 ? 0 : slot);
    return ClipPtr(clip);
}

inline qvQuat Identity() { return {0, 0, 0, 1}; }
// A turn of degrees about Z.
inline qvQuat TurnZ(float degrees) {
    const float half = degrees * 0.5f * 3.14159265f / 180.0f;
    return {0, 0, std::sin(half), std::cos(half)};
}

}  // namespace qv_skin_test
