#include "tools/datagen/qv_SampleCar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelStrips.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "tools/datagen/qv_DatagenFiles.h"

namespace {

// Plain white vertices: no weld colours, so every vertex is an ordinary crumple vertex.
constexpr std::uint32_t kQvSampleWhite = 0xFFFFFFFFu;

struct SampleBox {
    const char* lump;
    const char* model;
    qvBox box;
    float cell;  // the grid's square size on every face (the crumple points' spacing)
};

// The car, 1.7 wide, 0.9 high from 0.3 above its origin (the ground under its wheels) and 4.1 long (nose
// at +z): a crushable body, a bonnet on top of its front, a bumper across its nose and an engine block
// inside it; the wheels' hubs 0.35 up.
const SampleBox kQvSampleBody{"body", "ironclad_body", {{-0.85f, 0.3f, -2.0f}, {0.85f, 1.2f, 1.9f}}, 0.25f};
const SampleBox kQvSampleParts[] = {
    {"bonnet", "ironclad_bonnet", {{-0.75f, 1.2f, 0.8f}, {0.75f, 1.28f, 1.8f}}, 0.25f},
    {"bumper", "ironclad_bumper", {{-0.85f, 0.35f, 1.9f}, {0.85f, 0.65f, 2.1f}}, 0.2f},
    {"engine", "ironclad_engine", {{-0.45f, 0.45f, 0.9f}, {0.45f, 0.95f, 1.6f}}, 0.5f},
};
struct SampleWheel {
    const char* lump;
    qvV3 at;
};
// The driver's seat: the lump the race hangs the driver figure under (its origin the figure's feet), on
// the cabin floor behind the engine on the left. The sample's figure only stands, so its head and shoulders
// show above the roof.
const qvV3 kQvSampleDriverSeat{-0.4f, 0.3f, -0.3f};
const SampleWheel kQvSampleWheels[] = {{"wheel_fl", {-0.8f, 0.35f, 1.3f}},
                                       {"wheel_fr", {0.8f, 0.35f, 1.3f}},
                                       {"wheel_rl", {-0.8f, 0.35f, -1.3f}},
                                       {"wheel_rr", {0.8f, 0.35f, -1.3f}}};
// The wheel folder's rim and tyre: a wheel 0.7 across and 0.25 wide about its hub.
const SampleBox kQvSampleRim{"RIM", "std_wheel_rim", {{-0.1f, -0.22f, -0.22f}, {0.1f, 0.22f, 0.22f}}, 0.22f};
const SampleBox kQvSampleTyre{"TYRE", "std_wheel_tyre", {{-0.125f, -0.35f, -0.35f}, {0.125f, 0.35f, 0.35f}}, 0.35f};

// The sample trailer, a flatbed 1.8 wide and 3.4 long on two axles near its back, a drawbar forward to the
// hitch at its nose, and two leg stands under the bed's front: one folded up, one standing down.
const SampleBox kQvTrailerBed{"body", "flatbed_bed", {{-0.9f, 0.5f, -1.8f}, {0.9f, 0.7f, 1.6f}}, 0.3f};
const SampleBox kQvTrailerParts[] = {
    {"hitch", "flatbed_hitch", {{-0.08f, 0.45f, 1.6f}, {0.08f, 0.6f, 2.4f}}, 0.2f},
    {"legs_up", "flatbed_legs_up", {{-0.3f, 0.42f, 1.0f}, {0.3f, 0.5f, 1.4f}}, 0.2f},
    {"legs_down", "flatbed_legs_down", {{-0.3f, 0.0f, 1.15f}, {0.3f, 0.5f, 1.25f}}, 0.25f},
};
const SampleWheel kQvTrailerWheels[] = {{"wheel_fl", {-0.8f, 0.35f, -0.4f}},
                                        {"wheel_fr", {0.8f, 0.35f, -0.4f}},
                                        {"wheel_rl", {-0.8f, 0.35f, -1.2f}},
                                        {"wheel_rr", {0.8f, 0.35f, -1.2f}}};

// The surface of the box as a grid on every face, two triangles a square, each face's vertices its own
// (with the face's normal), as one list part without a material.
QV::Model* BoxModel(const SampleBox& sample) {
    const qvBox& box = sample.box;
    std::vector<qvModelFileVertex> vertices;
    std::vector<std::uint32_t> indices;
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const int nu = std::max(1, static_cast<int>(std::lround((hi[u] - lo[u]) / sample.cell)));
        const int nv = std::max(1, static_cast<int>(std::lround((hi[v] - lo[v]) / sample.cell)));
        for (int side = 0; side < 2; ++side) {
            const auto first = static_cast<std::uint32_t>(vertices.size());
            float normal[3] = {0.0f, 0.0f, 0.0f};
            normal[axis] = side ? 1.0f : -1.0f;
            for (int j = 0; j <= nv; ++j) {
                for (int i = 0; i <= nu; ++i) {
                    float p[3];
                    p[axis] = side ? hi[axis] : lo[axis];
                    p[u] = lo[u] + (hi[u] - lo[u]) * static_cast<float>(i) / static_cast<float>(nu);
                    p[v] = lo[v] + (hi[v] - lo[v]) * static_cast<float>(j) / static_cast<float>(nv);
                    const qvV2 uv{static_cast<float>(i) / static_cast<float>(nu), static_cast<float>(j) / static_cast<float>(nv)};
                    vertices.push_back({{p[0], p[1], p[2]}, {normal[0], normal[1], normal[2]}, kQvSampleWhite, uv, uv});
                }
            }
            const auto at = [&](int i, int j) { return first + static_cast<std::uint32_t>(j * (nu + 1) + i); };
            for (int j = 0; j < nv; ++j) {
                for (int i = 0; i < nu; ++i) {
                    // Wound to face outwards on either side.
                    const std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                    if (side) indices.insert(indices.end(), {a, b, c, a, c, d});
                    else indices.insert(indices.end(), {a, c, b, a, d, c});
                }
            }
        }
    }
    QV::Model* model = qv_Model_Create(0, 0, nullptr, sample.model, 0);
    model->geometry = new QV::ModelGeometry();
    QV::ModelGeometry& g = *model->geometry;
    g.model = model;
    qv_Model_SetupPartVertices(g, static_cast<std::uint32_t>(vertices.size()), vertices.data());
    for (std::size_t f = 0; f + 2 < indices.size(); f += 3) g.faces.push_back({{indices[f], indices[f + 1], indices[f + 2]}, 0, 0});
    g.parts.resize(1);
    g.parts[0].material = nullptr;
    for (const std::uint32_t index : indices) g.parts[0].list.indices.push_back(static_cast<std::uint16_t>(index));
    g.parts[0].list.vertexSpan = static_cast<std::uint32_t>(vertices.size());
    const qvV3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    const float radius = 0.5f * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                          (hi[2] - lo[2]) * (hi[2] - lo[2]));
    g.parts[0].centre = centre;
    g.parts[0].radius = radius;
    g.parts[0].box = box;
    model->boundRadius = radius;
    model->boundMin = box.min;
    model->boundMax = box.max;
    model->boundCentre = centre;
    return model;
}

QV::Lump* ModelLump(const SampleBox& sample) {
    auto* lump = new QV::Lump(sample.lump);
    QV::Model* model = BoxModel(sample);
    lump->SetObject(model);
    model->Release();  // the lump holds it
    return lump;
}

std::string PathOf(const std::string& root, const std::string& name) {
    std::string path = root + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Saves the tree's object file (name + ".CNT") with its models beside it.
bool Save(QV::Lump& root, const std::string& folder, const char* name) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return root.SaveFile((folder + "/" + name).c_str(), 2, 0) == 0;
}

// A vehicle's object file: the body with its parts below it, the wheel lumps placed beside it, and the
// driver's seat lump when it has one.
bool SaveVehicle(const std::string& dataRoot, const char* folder, const SampleBox& body_box,
                 const SampleBox* parts, std::size_t part_count, const SampleWheel* wheels, std::size_t wheel_count,
                 const qvV3* seat = nullptr) {
    QV::Lump car(kQvSampleCarModel);
    QV::Lump* body = ModelLump(body_box);
    car.AppendChild(body);
    for (std::size_t i = 0; i < part_count; ++i) body->AppendChild(ModelLump(parts[i]));
    for (std::size_t i = 0; i < wheel_count; ++i) {
        auto* lump = new QV::Lump(wheels[i].lump);
        qvM34 at;
        qv_M34_SetIdentity(&at);
        at.m[3][0] = wheels[i].at.x;
        at.m[3][1] = wheels[i].at.y;
        at.m[3][2] = wheels[i].at.z;
        lump->SetMatrix(at);
        car.AppendChild(lump);
    }
    if (seat) {
        auto* lump = new QV::Lump("driver");
        qvM34 at;
        qv_M34_SetIdentity(&at);
        at.m[3][0] = seat->x;
        at.m[3][1] = seat->y;
        at.m[3][2] = seat->z;
        lump->SetMatrix(at);
        car.AppendChild(lump);
    }
    return Save(car, PathOf(dataRoot, folder), kQvSampleCarModel);
}

}  // namespace

std::vector<std::string> qv_Datagen_SampleCarFiles() {
    std::vector<std::string> files;
    std::vector<std::string> cars = {kQvSampleCarFolder};
    for (const char* name : kQvBenchmarkCars) cars.push_back(std::string("Vehicles\\") + name);
    for (const std::string& car : cars) {
        files.push_back(car + "\\" + kQvSampleCarModel + ".CNT");
        files.push_back(car + "\\" + kQvSampleBody.model + ".MDL");
        for (const SampleBox& part : kQvSampleParts) files.push_back(car + "\\" + part.model + ".MDL");
    }
    const std::string trailer = kQvSampleTrailerFolder;
    files.push_back(trailer + "\\" + kQvSampleCarModel + ".CNT");
    files.push_back(trailer + "\\" + kQvTrailerBed.model + ".MDL");
    for (const SampleBox& part : kQvTrailerParts) files.push_back(trailer + "\\" + part.model + ".MDL");
    const std::string wheels = kQvSampleWheelFolder;
    for (const SampleBox* piece : {&kQvSampleRim, &kQvSampleTyre}) {
        files.push_back(wheels + "\\" + piece->lump + ".CNT");
        files.push_back(wheels + "\\" + piece->model + ".MDL");
    }
    return files;
}

bool qv_Datagen_WriteSampleCar(const std::string& dataRoot) {
    bool written = SaveVehicle(dataRoot, kQvSampleCarFolder, kQvSampleBody, kQvSampleParts, std::size(kQvSampleParts),
                               kQvSampleWheels, std::size(kQvSampleWheels), &kQvSampleDriverSeat);
    for (const char* name : kQvBenchmarkCars) {
        const std::string folder = std::string("Vehicles\\") + name;
        written = SaveVehicle(dataRoot, folder.c_str(), kQvSampleBody, kQvSampleParts, std::size(kQvSampleParts),
                              kQvSampleWheels, std::size(kQvSampleWheels), &kQvSampleDriverSeat) &&
                  written;
    }
    written = SaveVehicle(dataRoot, kQvSampleTrailerFolder, kQvTrailerBed, kQvTrailerParts, std::size(kQvTrailerParts),
                          kQvTrailerWheels, std::size(kQvTrailerWheels)) &&
              written;
    for (const SampleBox* piece : {&kQvSampleRim, &kQvSampleTyre}) {
        QV::Lump root(piece->lump);
        root.AppendChild(ModelLump(*piece));
        written = Save(root, PathOf(dataRoot, kQvSampleWheelFolder), piece->lump) && written;
    }
    return written;
}

bool qv_Datagen_CopyBenchmarkCarSetups(const std::string& dataRoot) {
    bool copied = true;
    for (const char* file : kQvSampleCarSetupFiles) {
        const std::filesystem::path from = qv_Datagen_FileOf(dataRoot, kQvSampleCarFolder, "") / file;
        std::ifstream in(from, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* name : kQvBenchmarkCars) {
            const std::string folder = std::string("Vehicles\\") + name;
            copied = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, folder.c_str(), "") / file, bytes) && copied;
        }
    }
    return copied;
}
