#include "tools/datagen/qv_SampleLevel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Matrix.h"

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

QV::Lump* LevelBoxLump(const char* lumpName, const char* modelName, const qvBox& box, const qvM34& at) {
    auto* lump = new QV::Lump(lumpName);
    QV::Model* model = qv_Model_CreateBox(modelName, box, 0, nullptr);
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

}  // namespace

std::vector<std::string> qv_Datagen_SampleLevelFiles() {
    const std::string level = kQvSampleLevelFolder;
    return {level + "\\" + kQvSampleLevelLump + ".CNT", level + "\\sample_ground.MDL", level + "\\sample_ramp.MDL",
            std::string(kQvSampleCheckpointType) + "\\accessory.CNT", std::string(kQvSampleCheckpointType) + "\\checkpoint_marker.MDL",
            std::string(kQvSampleGridType) + "\\accessory.CNT", std::string(kQvSampleGridType) + "\\grid_marker.MDL"};
}

bool qv_Datagen_WriteSampleLevel(const std::string& dataRoot) {
    QV::Lump level("sample");
    level.AppendChild(LevelBoxLump("ground", "sample_ground", kQvGroundBox, LevelIdentity()));
    level.AppendChild(LevelBoxLump("ramp", "sample_ramp", kQvRampBox, LevelRampMatrix()));
    bool written = LevelSave(level, LevelDisk(dataRoot, kQvSampleLevelFolder), kQvSampleLevelLump);
    written = LevelSaveMarker(dataRoot, kQvSampleCheckpointType, "checkpoint", "checkpoint_marker") && written;
    written = LevelSaveMarker(dataRoot, kQvSampleGridType, "starting_grid", "grid_marker") && written;
    return written;
}
