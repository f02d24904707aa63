// A skinned mesh written by the ped tests: positions with one bone each, bones with parents and bind
// positions, triangles; and the model made of it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelEdit.h"

namespace ped_body_mesh {

// A skinned mesh written here: per vertex a position and one bone (weight 1), per bone its parent and bind
// position, and triangles.
struct Mesh {
    std::vector<qvV3> positions;
    std::vector<int> vertexBones;
    std::vector<std::array<int, 3>> faces;
    std::vector<int> parents;
    std::vector<qvV3> bindPositions;

    int AddBone(int parent, qvV3 bind) {
        parents.push_back(parent);
        bindPositions.push_back(bind);
        return static_cast<int>(parents.size()) - 1;
    }
    int AddVertex(qvV3 position, int bone) {
        positions.push_back(position);
        vertexBones.push_back(bone);
        return static_cast<int>(positions.size()) - 1;
    }
    // A ring of n vertices round the Y axis at height y.
    int AddRing(int n, float y, int bone) {
        const int first = static_cast<int>(positions.size());
        for (int i = 0; i < n; ++i) {
            const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
            AddVertex({std::cos(angle), y, std::sin(angle)}, bone);
        }
        return first;
    }
    // The band of quads between two rings of n vertices: per quad (a_i, a_i+1, b_i+1) and (a_i, b_i+1, b_i).
    void AddBand(int a, int b, int n) {
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            faces.push_back({a + i, a + j, b + j});
            faces.push_back({a + i, b + j, b + i});
        }
    }
};

struct ModelHolder {
    QV::Model* model = nullptr;
    ~ModelHolder() {
        if (model) qv_Model_Release(model);
    }
};

// A model of the mesh with material on every face (a source skin, no render geometry).
inline QV::Model* MakeModel(const Mesh& mesh, QV::Material* material, int boneCount = -1) {
    const QV::ModelContext context;
    QV::Model* model = qv_Model_Create(static_cast<int>(mesh.positions.size()), static_cast<int>(mesh.faces.size()),
                                       &context, "body", 0);
    if (!model) return nullptr;
    const int bones = boneCount >= 0 ? boneCount : static_cast<int>(mesh.parents.size());
    if (!qv_Model_AllocSkinData(model, bones)) return model;
    QV::ModelAppData& app = *model->appData;
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        app.vertices[v].position = mesh.positions[v];
        QV::ModelSkinVertex& skin = app.skin->vertices[v];
        skin.influenceCount = 1;
        skin.bones[0] = static_cast<std::uint16_t>(mesh.vertexBones[v]);
        skin.weights[0] = 1.0f;
    }
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        for (int c = 0; c < 3; ++c) app.faces[f].vertices[c] = mesh.faces[f][c];
        app.faces[f].material = material;
        app.faces[f].flags = 0x10;
    }
    for (std::size_t b = 0; b < app.skin->bones.size(); ++b) {
        QV::ModelSkinBone& bone = app.skin->bones[b];
        bone.parentOffset = static_cast<std::int8_t>(b < mesh.parents.size() ? mesh.parents[b] : -1);
        bone.matrix = {};
        for (int i = 0; i < 3; ++i) bone.matrix.m[i][i] = 1.0f;
        if (b < mesh.bindPositions.size()) {
            bone.matrix.m[3][0] = mesh.bindPositions[b].x;
            bone.matrix.m[3][1] = mesh.bindPositions[b].y;
            bone.matrix.m[3][2] = mesh.bindPositions[b].z;
        }
    }
    return model;
}

}  // namespace ped_body_mesh
