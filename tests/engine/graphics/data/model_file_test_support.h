// Helpers of the model-file tests: little-endian byte building, a material loader that knows a few
// names, and a small model with render geometry made in code.
#pragma once

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/qv_ModelStrips.h"
#include "tests/support/byte_builder.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qv_modelfile_test {

using qv_test::Bytes;

// Materials known by name while installed; the loader returns a reference for the caller.
class KnownMaterials {
public:
    explicit KnownMaterials(std::vector<std::string> names) {
        for (const std::string& name : names) Table()[name] = new QV::Material(name.c_str());
        qv_ModelFile_SetMaterialLoader([](const char* name, const QV::ModelContext*) -> QV::Material* {
            auto found = Table().find(name);
            if (found == Table().end()) return nullptr;
            found->second->AddRef();
            return found->second;
        });
    }
    ~KnownMaterials() {
        qv_ModelFile_SetMaterialLoader(nullptr);
        for (auto& entry : Table()) entry.second->Release();
        Table().clear();
    }
    KnownMaterials(const KnownMaterials&) = delete;
    KnownMaterials& operator=(const KnownMaterials&) = delete;
    QV::Material* Get(const std::string& name) { return Table()[name]; }
    static std::map<std::string, QV::Material*>& Table() {
        static std::map<std::string, QV::Material*> table;
        return table;
    }
};

// A unit quad in y = 0 as render geometry: four vertices, triangles (0,2,1) and (1,2,3) in one part
// (as a list) with the given material, bounds to match.
inline QV::Model* RenderQuad(const char* name, QV::Material* material) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name, 0);
    model->geometry = new QV::ModelGeometry();
    QV::ModelGeometry& g = *model->geometry;
    g.model = model;
    const qvModelFileVertex vertices[4] = {{{0, 0, 0}, {0, 1, 0}, 0xFF102030u, {0, 0}, {0.5f, 0.5f}},
                                           {{1, 0, 0}, {0, 1, 0}, 0xFF405060u, {1, 0}, {0.25f, 0}},
                                           {{0, 0, 1}, {0, 1, 0}, 0x80FFFFFFu, {0, 1}, {0, 0.75f}},
                                           {{1, 0, 1}, {0, 1, 0}, 0xFF000000u, {1, 1}, {1, 1}}};
    qv_Model_SetupPartVertices(g, 4, vertices);
    g.faces = {{{0, 2, 1}, 0, 0x20}, {{1, 2, 3}, 0, 0}};
    g.parts.resize(1);
    g.parts[0].material = material;
    if (material) material->AddRef();
    g.parts[0].list.indices = {0, 2, 1, 1, 2, 3};
    g.parts[0].list.vertexSpan = 4;
    g.parts[0].centre = {0.5f, 0, 0.5f};
    g.parts[0].radius = 0.75f;
    g.parts[0].box = {{0, 0, 0}, {1, 0, 1}};
    model->boundRadius = 0.75f;
    model->boundMin = {0, 0, 0};
    model->boundMax = {1, 0, 1};
    model->boundCentre = {0.5f, 0, 0.5f};
    return model;
}

}  // namespace qv_modelfile_test
