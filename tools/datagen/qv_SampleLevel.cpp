#include "tools/datagen/qv_SampleLevel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/render/occlusion/qv_UmbraTome.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/octree/qv_Octree.h"
#include "platform/occlusion/qvOcc_Tome.h"

#include <fstream>
#include <unordered_set>

namespace {

// The ground's top is height 0; it is 2 thick so that nothing tunnels through it.
const qvBox kQvGroundBox{{-120.0f, -2.0f, -120.0f}, {120.0f, 0.0f, 120.0f}};
// The ramp: 10 wide, 14 long and 0.5 thick, rising 12 degrees towards -x on the loop's far side (z = 60),
// which the loop drives along -x; its low edge sinks into the ground.
const qvBox kQvRampBox{{-7.0f, -0.5f, -5.0f}, {7.0f, 0.0f, 5.0f}};
constexpr float kQvRampPitchDegrees = 12.0f;
const qvV3 kQvRampAt{0.0f, 1.2f, 60.0f};
// The markers' object files hold a small box, so that their instances have a shape in the level's view.
const qvBox kQvMarkerBox{{-0.25f, 0.0f, -0.25f}, {0.25f, 0.5f, 0.25f}};

std::string LevelDisk(const std::string& root, const std::string& name) {
    std::string path = root + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

QV::Lump* LevelBoxLump(const char* lumpName, const char* modelName, const qvBox& box, const qvM34& at,
                       QV::Material* material = nullptr) {
    auto* lump = new QV::Lump(lumpName);
    QV::Model* model = qv_Model_CreateBox(modelName, box, 0, material);
    lump->SetObject(model);
    model->Release();  // the lump holds it
    lump->SetMatrix(at);
    return lump;
}

bool LevelSave(QV::Lump& root, const std::string& folder, const char* name) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return root.SaveFile((folder + "/" + name).c_str(), 2, 0) == 0;
}

qvM34 LevelIdentity() {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    return m;
}

// A turn about z by the angle: x rises towards +y.
qvM34 LevelRampMatrix() {
    const float a = kQvRampPitchDegrees * 3.14159265f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    // Rising towards -x: the x axis tips down.
    qvM34 m{{{c, -s, 0.0f}, {s, c, 0.0f}, {0.0f, 0.0f, 1.0f}, {kQvRampAt.x, kQvRampAt.y, kQvRampAt.z}}};
    return m;
}

bool LevelSaveMarker(const std::string& dataRoot, const char* folder, const char* rootName, const char* modelName) {
    QV::Lump root(rootName);
    root.AppendChild(LevelBoxLump("marker", modelName, kQvMarkerBox, LevelIdentity()));
    return LevelSave(root, LevelDisk(dataRoot, folder), "accessory");
}

// The level's occlusion tome: one object per model lump, with the key the engine computes for it (the same
// routine, so the level's lumps match by construction), and one cluster around the whole level.
bool LevelSaveTome(const QV::Lump& level, const std::string& dataRoot) {
    qvOccTomeContents contents;
    std::unordered_set<std::uint32_t> seen;
    qvBox all{{0, 0, 0}, {0, 0, 0}};
    bool first = true;
    for (const QV::Lump* lump = &level; lump; lump = lump->NextInSubtree(&level)) {
        if (!lump->GetObject() || !lump->GetObject()->GetModel()) continue;
        std::uint32_t key = 0;
        for (int instance = QV::kQvObjectKeyFirstInstance;; ++instance) {
            key = QV::qv_Occlusion_ObjectKey(lump, instance);
            if (seen.insert(key).second) break;
        }
        const qvBox& box = lump->worldBounds;
        qvOccTomeObject object;
        object.box = qvOccBox{{box.min.x, box.min.y, box.min.z}, {box.max.x, box.max.y, box.max.z}};
        object.keys.push_back(key);
        contents.objects.push_back(object);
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
    const std::string folder = LevelDisk(dataRoot, kQvSampleTomeFolder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream out(folder + "/" + kQvSampleTomeSet + ".tome", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The models the game looks up by name: the power-up deploy marker ("pup_deploy", a flat disc-like slab
// the local car carries, also the ped highlighter) and the picker's placeholder ("blob", a small cube);
// and the pedestrians' gibs, the accessory a run-down ped's torso is replaced by (three small pieces).
bool LevelSaveModels(const std::string& dataRoot) {
    bool written = true;
    const struct {
        const char* name;
        qvBox box;
    } models[] = {{"pup_deploy", {{-0.6f, 0.0f, -0.6f}, {0.6f, 0.05f, 0.6f}}}, {"blob", {{-0.25f, 0.0f, -0.25f}, {0.25f, 0.5f, 0.25f}}}};
    const std::string folder = LevelDisk(dataRoot, kQvSampleModelFolder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (const auto& entry : models) {
        QV::Model* model = qv_Model_CreateBox(entry.name, entry.box, 0, nullptr);
        written = qv_Model_Save(model, (folder + "/" + entry.name).c_str(), false, true) == 0 && written;
        model->Release();
    }
    QV::Lump gibs("organs");
    const struct {
        const char* name;
        qvBox box;
        qvV3 at;
    } pieces[] = {{"gib_heart", {{-0.06f, -0.06f, -0.05f}, {0.06f, 0.06f, 0.05f}}, {0.0f, 1.3f, 0.05f}},
                  {"gib_lung", {{-0.08f, -0.1f, -0.05f}, {0.08f, 0.1f, 0.05f}}, {0.12f, 1.35f, 0.0f}},
                  {"gib_gut", {{-0.1f, -0.07f, -0.07f}, {0.1f, 0.07f, 0.07f}}, {0.0f, 1.05f, 0.0f}}};
    for (const auto& piece : pieces) {
        qvM34 at = LevelIdentity();
        at.m[3][0] = piece.at.x;
        at.m[3][1] = piece.at.y;
        at.m[3][2] = piece.at.z;
        gibs.AppendChild(LevelBoxLump(piece.name, piece.name, piece.box, at));
    }
    return LevelSave(gibs, LevelDisk(dataRoot, kQvSampleGibsType), "accessory") && written;
}

}  // namespace

std::vector<std::string> qv_Datagen_SampleLevelFiles() {
    const std::string level = kQvSampleLevelFolder;
    return {level + "\\" + kQvSampleLevelLump + ".CNT", level + "\\sample_ground.MDL", level + "\\sample_ramp.MDL",
            std::string(kQvSampleModelFolder) + "\\pup_deploy.MDL", std::string(kQvSampleModelFolder) + "\\blob.MDL",
            std::string(kQvSampleGibsType) + "\\accessory.CNT", std::string(kQvSampleGibsType) + "\\gib_heart.MDL",
            std::string(kQvSampleGibsType) + "\\gib_lung.MDL", std::string(kQvSampleGibsType) + "\\gib_gut.MDL",
            std::string(kQvSampleCheckpointType) + "\\accessory.CNT", std::string(kQvSampleCheckpointType) + "\\checkpoint_marker.MDL",
            std::string(kQvSampleGridType) + "\\accessory.CNT", std::string(kQvSampleGridType) + "\\grid_marker.MDL",
            std::string(kQvSampleTomeFolder) + "\\" + kQvSampleTomeSet + ".tome"};
}

bool qv_Datagen_WriteSampleLevel(const std::string& dataRoot) {
    QV::Lump level("sample");
    // The ground names the walkable material, so that the level's navigation map covers it (faces without a
    // material are no ground to walk on); the model file keeps only its name, the material file is beside it.
    QV::Material* walkway = QV::Material::MaterialEmpty();
    walkway->SetName(kQvSampleGroundMaterial);
    level.AppendChild(LevelBoxLump("ground", "sample_ground", kQvGroundBox, LevelIdentity(), walkway));
    qv_Material_Release(walkway);  // the model holds it
    level.AppendChild(LevelBoxLump("ramp", "sample_ramp", kQvRampBox, LevelRampMatrix()));
    // The level's collision octree is built here and stored with it, so the race need not build it at
    // every load.
    qv_Octree_InstallLumpHooks();
    for (QV::Lump* lump = &level; lump; lump = lump->NextInSubtree(&level)) {
        lump->UpdateWorldMatrix();
        lump->UpdateWorldBounds();
    }
    level.BuildOctree();
    bool written = (level.flags & QV::Lump::HAS_OCTREE) != 0;
    written = LevelSave(level, LevelDisk(dataRoot, kQvSampleLevelFolder), kQvSampleLevelLump) && written;
    // The boxes in world space, as the level has them once it is loaded.
    for (QV::Lump* lump = &level; lump; lump = lump->NextInSubtree(&level)) {
        lump->UpdateWorldMatrix();
        lump->UpdateWorldBounds();
    }
    written = LevelSaveTome(level, dataRoot) && written;
    written = LevelSaveMarker(dataRoot, kQvSampleCheckpointType, "checkpoint", "checkpoint_marker") && written;
    written = LevelSaveMarker(dataRoot, kQvSampleGridType, "starting_grid", "grid_marker") && written;
    written = LevelSaveModels(dataRoot) && written;
    return written;
}
