/*
 * Builds lumps around box and mesh models, saves lump trees and text below the data root, and
 * derives an occlusion tome from a finished tree. A lump's model is created with one reference,
 * handed to the lump and then released, so the lump is left as its holder. The tome reads world
 * bounds without computing them, so qv_Datagen_UpdateWorld has to run after the last change to the
 * tree and before the save. The text helpers return strings and leave the writing to the caller.
 */
#include "tools/datagen/qv_DatagenLevel.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unordered_set>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/render/occlusion/qv_UmbraTome.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "platform/occlusion/qvOcc_Tome.h"
#include "tools/datagen/qv_DatagenFiles.h"

// The separators are changed after joining, so a "\" in the root becomes "/" as well.
std::string qv_Datagen_DiskPath(const std::string& root, const std::string& name) {
    std::string path = root + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

qvM34 qv_Datagen_Identity() {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    return m;
}

// The translation sits in row 3 of the matrix; the other rows stay as the identity has them.
qvM34 qv_Datagen_At(const qvV3& at) {
    qvM34 m = qv_Datagen_Identity();
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    return m;
}

QV::Material* qv_Datagen_NamedMaterial(const char* name) {
    QV::Material* material = QV::Material::MaterialEmpty();
    material->SetName(name);
    return material;
}

QV::Lump* qv_Datagen_BoxLump(const char* lumpName, const char* modelName, const qvBox& box, const qvM34& at,
                             QV::Material* material) {
    auto* lump = new QV::Lump(lumpName);
    QV::Model* model = qv_Model_CreateBox(modelName, box, 0, material);
    lump->SetObject(model);
    model->Release();  // the lump holds it
    lump->SetMatrix(at);
    return lump;
}

QV::Lump* qv_Datagen_MeshLump(const char* lumpName, const char* modelName, const char* materialName, const DatagenMesh& mesh,
                              const qvBox* bounds) {
    auto* lump = new QV::Lump(lumpName);
    QV::Material* material = qv_Datagen_NamedMaterial(materialName);
    QV::Model* model = mesh.Build(modelName, material, bounds);
    // Drops the reference from the material's creation. This has to follow Build, which takes the
    // part's own reference.
    qv_Material_Release(material);  // the model holds it
    lump->SetObject(model);
    model->Release();  // the lump holds it
    return lump;
}

bool qv_Datagen_SaveLump(QV::Lump& root, const std::string& folder, const char* name) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // SaveFile reports success as 0, hence the comparison.
    return root.SaveFile((folder + "/" + name).c_str(), 2, 0) == 0;
}

bool qv_Datagen_SaveMarker(const std::string& dataRoot, const char* folder, const char* rootName, const char* modelName,
                           const qvBox& box) {
    QV::Lump root(rootName);
    root.AppendChild(qv_Datagen_BoxLump("marker", modelName, box, qv_Datagen_Identity()));
    return qv_Datagen_SaveLump(root, qv_Datagen_DiskPath(dataRoot, folder), "accessory");
}

// Visits the root as well as its descendants, and brings each lump's matrix up to date before the
// bounds that are placed by it.
void qv_Datagen_UpdateWorld(QV::Lump& root) {
    for (QV::Lump* lump = &root; lump; lump = lump->NextInSubtree(&root)) {
        lump->UpdateWorldMatrix();
        lump->UpdateWorldBounds();
    }
}

// Lumps without a model are passed over and do not widen the level's bounds. A tree with no models
// still gives a tome, with no objects and one cluster of zero size at the origin.
bool qv_Datagen_SaveTome(const QV::Lump& level, const std::string& dataRoot, const char* folder, const char* set) {
    qvOccTomeContents contents;
    std::unordered_set<std::uint32_t> seen;
    qvBox all{{0, 0, 0}, {0, 0, 0}};
    bool first = true;
    for (const QV::Lump* lump = &level; lump; lump = lump->NextInSubtree(&level)) {
        if (!lump->GetObject() || !lump->GetObject()->GetModel()) continue;
        std::uint32_t key = 0;
        // Tries instance numbers upwards until the key is new to this tome. If two lumps share a
        // key at the first instance, the one walked later takes the next instance's key, so the
        // walk's order decides which lump gets which key.
        for (int instance = QV::kQvObjectKeyFirstInstance;; ++instance) {
            key = QV::qv_Occlusion_ObjectKey(lump, instance);
            if (seen.insert(key).second) break;
        }
        const qvBox& box = lump->worldBounds;
        qvOccTomeObject object;
        object.box = qvOccBox{{box.min.x, box.min.y, box.min.z}, {box.max.x, box.max.y, box.max.z}};
        object.keys.push_back(key);
        contents.objects.push_back(object);
        // The first box replaces the zero box. Without this, a level spanning x 50 to 80 would get
        // bounds from 0 to 80.
        if (first) all = box;
        first = false;
        all.min = {std::min(all.min.x, box.min.x), std::min(all.min.y, box.min.y), std::min(all.min.z, box.min.z)};
        all.max = {std::max(all.max.x, box.max.x), std::max(all.max.y, box.max.y), std::max(all.max.z, box.max.z)};
    }
    contents.bounds = qvOccBox{{all.min.x, all.min.y, all.min.z}, {all.max.x, all.max.y, all.max.z}};
    contents.clusters.push_back(contents.bounds);
    contents.cells = 1;
    contents.tiles = 1;
    const std::vector<std::uint8_t> bytes = qvOcc_WriteTome(contents);
    const std::string path = qv_Datagen_DiskPath(dataRoot, folder);
    std::error_code error;
    std::filesystem::create_directories(path, error);
    std::ofstream out(path + "/" + set + ".tome", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The name already carries its extension, so none is added. Empty text returns false, as the file
// writer refuses an empty buffer.
bool qv_Datagen_SaveText(const std::string& dataRoot, const std::string& name, const std::string& text) {
    return qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, name.c_str(), ""), std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Expects bare LF line ends: a CR already in the text is kept and another is put before the LF.
std::string qv_Datagen_CrLf(const std::string& text) {
    std::string lines;
    for (const char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    return lines;
}

// The point stops the trimming, so zeros of the whole part survive: 100 goes from "100.000" to
// "100." to "100", and 1.5 from "1.500" to "1.5". A small negative such as -0.0004 rounds to
// "-0.000", is cut to "-0" and ends as "0".
std::string qv_Datagen_Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    if (out == "-0") out = "0";
    return out;
}

std::string qv_Datagen_Triple(const qvV3& v) {
    return qv_Datagen_Number(v.x) + ", " + qv_Datagen_Number(v.y) + ", " + qv_Datagen_Number(v.z);
}
