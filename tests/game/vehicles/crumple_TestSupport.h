// Shared by the crumple model and anchor tests: meshes made in code (a strip of squares, or any vertices
// and faces) on lumps of the structure fixture.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "structure_TestSupport.h"

namespace qv_crumple_test {

using qv_structure_test::StructureTest;

struct Mesh {
    std::vector<qvV3> positions;
    std::vector<std::uint32_t> colours;  // red in the low byte; empty: no colour stream
    std::vector<std::array<std::uint32_t, 3>> faces;
};

// A render mesh with the given vertices and faces, its bounds from the vertices.
inline QV::Model* MakeModel(const char* name, const Mesh& mesh) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name, 0);
    auto* g = new QV::ModelGeometry();
    g->positions = mesh.positions;
    g->normals.assign(mesh.positions.size(), qvV3{0, 0, 1});
    g->colours = mesh.colours;
    for (const auto& f : mesh.faces) g->faces.push_back({{f[0], f[1], f[2]}, 0, 0});
    g->model = model;
    model->geometry = g;
    if (!mesh.positions.empty()) {
        model->boundMin = model->boundMax = mesh.positions[0];
        for (const qvV3& p : mesh.positions) {
            model->boundMin = {std::min(model->boundMin.x, p.x), std::min(model->boundMin.y, p.y),
                               std::min(model->boundMin.z, p.z)};
            model->boundMax = {std::max(model->boundMax.x, p.x), std::max(model->boundMax.y, p.y),
                               std::max(model->boundMax.z, p.z)};
        }
    }
    return model;
}

// 0xRRGGBB as the mesh's colour word (red in the low byte, opaque).
inline std::uint32_t Word(std::uint32_t rgb) {
    return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

// A flat strip of n squares along x at height z, two triangles each.
inline Mesh Strip(int n, float step, float z = 0.0f, std::uint32_t colour = 0xFFFFFF) {
    Mesh mesh;
    for (int i = 0; i <= n; ++i) {
        mesh.positions.push_back({static_cast<float>(i) * step, 0.0f, z});
        mesh.positions.push_back({static_cast<float>(i) * step, step, z});
    }
    mesh.colours.assign(mesh.positions.size(), Word(colour));
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
        mesh.faces.push_back({2 * i, 2 * i + 2, 2 * i + 1});
        mesh.faces.push_back({2 * i + 1, 2 * i + 2, 2 * i + 3});
    }
    return mesh;
}

// The surface of a box as a grid of squares about `cell` across on every face, two triangles a square
// (the edges' vertices repeat: the crumple model makes one point of each place).
inline Mesh BoxMesh(const qvBox& box, float cell = 0.25f) {
    Mesh mesh;
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const int nu = std::max(1, static_cast<int>(std::lround((hi[u] - lo[u]) / cell)));
        const int nv = std::max(1, static_cast<int>(std::lround((hi[v] - lo[v]) / cell)));
        for (const float at : {lo[axis], hi[axis]}) {
            const auto first = static_cast<std::uint32_t>(mesh.positions.size());
            for (int j = 0; j <= nv; ++j) {
                for (int i = 0; i <= nu; ++i) {
                    float p[3];
                    p[axis] = at;
                    p[u] = lo[u] + (hi[u] - lo[u]) * static_cast<float>(i) / static_cast<float>(nu);
                    p[v] = lo[v] + (hi[v] - lo[v]) * static_cast<float>(j) / static_cast<float>(nv);
                    mesh.positions.push_back({p[0], p[1], p[2]});
                }
            }
            const auto at_grid = [&](int i, int j) { return first + static_cast<std::uint32_t>(j * (nu + 1) + i); };
            for (int j = 0; j < nv; ++j) {
                for (int i = 0; i < nu; ++i) {
                    mesh.faces.push_back({at_grid(i, j), at_grid(i + 1, j), at_grid(i + 1, j + 1)});
                    mesh.faces.push_back({at_grid(i, j), at_grid(i + 1, j + 1), at_grid(i, j + 1)});
                }
            }
        }
    }
    mesh.colours.assign(mesh.positions.size(), Word(0xFFFFFF));
    return mesh;
}

class CrumpleModelTest : public StructureTest {
protected:
    QV::Lump* AddMeshLump(const char* name, const Mesh& mesh, QV::Lump* parent = nullptr) {
        QV::Lump* lump = AddLump(name, parent);
        QV::Model* model = MakeModel(name, mesh);
        lump->SetObject(model);
        model->Release();
        return lump;
    }
    CCrumpleModel* Crumple(const char* part) { return Part(part)->crumpleModel.get(); }
};

}  // namespace qv_crumple_test
