#include "tools/datagen/qv_SampleLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/render/occlusion/qv_UmbraTome.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/octree/qv_Octree.h"
#include "platform/occlusion/qvOcc_Tome.h"
#include "tools/datagen/qv_DatagenFiles.h"
#include "tools/datagen/qv_DatagenMesh.h"
#include "tools/datagen/qv_SampleTrack.h"

#include <fstream>
#include <unordered_set>

namespace {

// The ground beyond the barriers: a slab under the whole loop, its top a little below the track's, so that a
// car thrown over a barrier lands on something; 2 thick so that nothing tunnels through it.
constexpr float kQvGroundTop = -0.05f;
constexpr float kQvGroundMargin = 40.0f;
// The track's corners are made of strips this long along the loop (round enough with it).
constexpr float kQvTrackStep = 4.0f;
// The barriers reach down into the ground, so that no gap shows under them.
constexpr float kQvBarrierFoot = -0.3f;
// The ramp's slopes are made of this many strips each, so that their easing is smooth.
constexpr int kQvRampStrips = 8;
// How far one tile of each surface's texture reaches, in metres: the road's spans its width (edge lines
// at its edges) and as much down the loop; the grass of the verges and the ground, and the barriers'
// stripes, repeat at their own sizes.
constexpr float kQvRoadTile = 2.0f * kQvTrackRoadHalfWidth;
constexpr float kQvGrassTile = 4.0f;
constexpr float kQvBarrierTile = 2.0f;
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

bool LevelSaveMarker(const std::string& dataRoot, const char* folder, const char* rootName, const char* modelName) {
    QV::Lump root(rootName);
    root.AppendChild(LevelBoxLump("marker", modelName, kQvMarkerBox, LevelIdentity()));
    return LevelSave(root, LevelDisk(dataRoot, folder), "accessory");
}

// ---- The track's surfaces -----------------------------------------------------------------------------

const qvV3 kQvUp{0.0f, 1.0f, 0.0f};

// The point `offset` towards the loop's inside from the centre line (negative: towards its outside), at
// height y.
qvV3 Across(const SampleTrackPoint& p, float offset, float y) {
    return {p.at.x + p.inside.x * offset, y, p.at.z + p.inside.z * offset};
}

// How a surface's texture lies on the loop: u across it, one tile `across` wide from the offset `origin`;
// v down the loop, one tile `along` long.
struct Tiling {
    float origin;
    float across;
    float along;
};
constexpr Tiling kQvRoadTiling{-kQvTrackRoadHalfWidth, kQvRoadTile, kQvRoadTile};
constexpr Tiling kQvGrassTiling{0.0f, kQvGrassTile, kQvGrassTile};
constexpr Tiling kQvBarrierTiling{0.0f, kQvBarrierTile, kQvBarrierTile};

// The texture coordinates down the loop at distances da and db, moved by whole tiles to start near 0 (a
// repeating texture looks the same, and small numbers keep their precision).
void AlongCoords(float da, float db, float tile, float* va, float* vb) {
    const float base = std::floor(da / tile);
    *va = da / tile - base;
    *vb = db / tile - base;
}

// The strip of surface between two sections, from offset `from` to offset `to`, at heights ya and yb.
void AddStrip(DatagenMesh& mesh, const SampleTrackPoint& a, const SampleTrackPoint& b, float from, float to, float ya, float yb,
              const Tiling& tiling) {
    float va = 0.0f, vb = 0.0f;
    AlongCoords(a.distance, b.distance, tiling.along, &va, &vb);
    const float uf = (from - tiling.origin) / tiling.across, ut = (to - tiling.origin) / tiling.across;
    mesh.AddQuad(Across(a, from, ya), Across(b, from, yb), Across(b, to, yb), Across(a, to, ya), kQvUp,
                 {{uf, va}, {uf, vb}, {ut, vb}, {ut, va}});
}

// An upright face across the loop at one section, from offset `from` to `to` and from height y0 to y1,
// facing along `facing`; its texture lies across it and up it.
void AddCrossFace(DatagenMesh& mesh, const SampleTrackPoint& p, float from, float to, float y0, float y1, const qvV3& facing,
                  const Tiling& tiling) {
    const float uf = (from - tiling.origin) / tiling.across, ut = (to - tiling.origin) / tiling.across;
    const float v0 = y0 / tiling.along, v1 = y1 / tiling.along;
    mesh.AddQuad(Across(p, from, y0), Across(p, to, y0), Across(p, to, y1), Across(p, from, y1), facing,
                 {{uf, v0}, {ut, v0}, {ut, v1}, {uf, v1}});
}

bool OnWalkway(const SampleTrackPoint& a, const SampleTrackPoint& b) {
    const SampleTrackSpan walkway = qv_SampleTrack_Walkway();
    const float middle = (a.distance + b.distance) * 0.5f;
    return middle > walkway.from && middle < walkway.to;
}

// What each of the loop's surfaces is made of, strip by strip between two sections.
void RoadStrip(DatagenMesh& mesh, const SampleTrackPoint& a, const SampleTrackPoint& b) {
    AddStrip(mesh, a, b, -kQvTrackRoadHalfWidth, kQvTrackRoadHalfWidth, 0.0f, 0.0f, kQvRoadTiling);
}

void VergeStrip(DatagenMesh& mesh, const SampleTrackPoint& a, const SampleTrackPoint& b) {
    AddStrip(mesh, a, b, kQvTrackRoadHalfWidth, kQvTrackInnerHalfWidth, 0.0f, 0.0f, kQvGrassTiling);
    if (!OnWalkway(a, b)) AddStrip(mesh, a, b, -kQvTrackInnerHalfWidth, -kQvTrackRoadHalfWidth, 0.0f, 0.0f, kQvGrassTiling);
}

void WalkwayStrip(DatagenMesh& mesh, const SampleTrackPoint& a, const SampleTrackPoint& b) {
    if (OnWalkway(a, b)) AddStrip(mesh, a, b, -kQvTrackInnerHalfWidth, -kQvTrackRoadHalfWidth, 0.0f, 0.0f, kQvGrassTiling);
}

// A barrier's upright face at offset `at`, between two sections, facing along `facing`; its stripes run
// down the loop and up the face.
void AddWall(DatagenMesh& mesh, const SampleTrackPoint& a, const SampleTrackPoint& b, float at, const qvV3& facing) {
    float ua = 0.0f, ub = 0.0f;
    AlongCoords(a.distance, b.distance, kQvBarrierTile, &ua, &ub);
    const float foot = kQvBarrierFoot / kQvBarrierTile, top = kQvTrackBarrierHeight / kQvBarrierTile;
    mesh.AddQuad(Across(a, at, kQvBarrierFoot), Across(b, at, kQvBarrierFoot), Across(b, at, kQvTrackBarrierHeight),
                 Across(a, at, kQvTrackBarrierHeight), facing, {{ua, foot}, {ub, foot}, {ub, top}, {ua, top}});
}

// Both barriers: each a wall with a face towards the track, a top and a face away from it; none inside the
// open infield.
void BarrierStrip(DatagenMesh& mesh, const SampleTrackPoint& a, const SampleTrackPoint& b) {
    const SampleTrackSpan infield = qv_SampleTrack_OpenInfield();
    const float middle = (a.distance + b.distance) * 0.5f;
    const bool open = middle > infield.from && middle < infield.to;
    for (const float side : {1.0f, -1.0f}) {
        if (open && side > 0.0f) continue;
        const float inner = side * kQvTrackInnerHalfWidth;
        const float outer = side * (kQvTrackInnerHalfWidth + kQvTrackBarrierThickness);
        const qvV3 away{a.inside.x * side, 0.0f, a.inside.z * side};
        const qvV3 towards{-away.x, 0.0f, -away.z};
        AddWall(mesh, a, b, inner, towards);
        AddStrip(mesh, a, b, inner, outer, kQvTrackBarrierHeight, kQvTrackBarrierHeight, kQvBarrierTiling);
        AddWall(mesh, a, b, outer, away);
    }
}

DatagenMesh LoopMesh(void (*strip)(DatagenMesh&, const SampleTrackPoint&, const SampleTrackPoint&)) {
    DatagenMesh mesh;
    const std::vector<SampleTrackPoint> sections = qv_SampleTrack_SurfaceSections(kQvTrackStep);
    for (std::size_t i = 0; i + 1 < sections.size(); ++i) strip(mesh, sections[i], sections[i + 1]);
    return mesh;
}

DatagenMesh RoadMesh() { return LoopMesh(RoadStrip); }
DatagenMesh VergeMesh() { return LoopMesh(VergeStrip); }
DatagenMesh WalkwayMesh() { return LoopMesh(WalkwayStrip); }
// The inside barrier's two ends at the open infield, closed so that a car meets a wall there.
void AddBarrierEnd(DatagenMesh& mesh, float distance, float facing) {
    const SampleTrackPoint p = qv_SampleTrack_At(distance);
    const float outer = kQvTrackInnerHalfWidth + kQvTrackBarrierThickness;
    AddCrossFace(mesh, p, kQvTrackInnerHalfWidth, outer, kQvBarrierFoot, kQvTrackBarrierHeight,
                 {p.forward.x * facing, 0.0f, p.forward.z * facing}, kQvBarrierTiling);
}

DatagenMesh BarrierMesh() {
    DatagenMesh mesh = LoopMesh(BarrierStrip);
    const SampleTrackSpan infield = qv_SampleTrack_OpenInfield();
    AddBarrierEnd(mesh, infield.from, 1.0f);
    AddBarrierEnd(mesh, infield.to, -1.0f);
    return mesh;
}

// A solid on the road from barrier to barrier, its top following the heights at the distances given; where
// its top ends above the road it drops to it in a face towards the way the loop runs.
DatagenMesh SolidMesh(const std::vector<float>& distances, const std::vector<float>& heights) {
    DatagenMesh mesh;
    for (std::size_t i = 0; i + 1 < distances.size(); ++i) {
        AddStrip(mesh, qv_SampleTrack_At(distances[i]), qv_SampleTrack_At(distances[i + 1]), -kQvTrackInnerHalfWidth,
                 kQvTrackInnerHalfWidth, heights[i], heights[i + 1], kQvRoadTiling);
    }
    if (heights.back() > 0.0f) {
        const SampleTrackPoint end = qv_SampleTrack_At(distances.back());
        AddCrossFace(mesh, end, -kQvTrackInnerHalfWidth, kQvTrackInnerHalfWidth, 0.0f, heights.back(), end.forward, kQvRoadTiling);
    }
    return mesh;
}

// The ramp: eased slopes up to its deck and down again.
DatagenMesh RampMesh() {
    const SampleTrackSpan ramp = qv_SampleTrack_Ramp();
    const float slope = (ramp.to - ramp.from - kQvTrackRampDeck) * 0.5f;
    std::vector<float> distances;
    for (int i = 0; i <= kQvRampStrips; ++i) distances.push_back(ramp.from + slope * static_cast<float>(i) / kQvRampStrips);
    for (int i = 0; i <= kQvRampStrips; ++i) distances.push_back(ramp.to - slope + slope * static_cast<float>(i) / kQvRampStrips);
    std::vector<float> heights;
    for (const float d : distances) heights.push_back(qv_SampleTrack_SurfaceHeight(d));
    return SolidMesh(distances, heights);
}

// The jump: a straight rise to its lip, then the drop.
DatagenMesh JumpMesh() {
    const SampleTrackSpan jump = qv_SampleTrack_Jump();
    return SolidMesh({jump.from, jump.to}, {0.0f, kQvTrackJumpHeight});
}

// The level's pieces made of the track: each a lump with one model in one material (whose file, written by
// hand, is beside the level's lumps and names its substance). Other kinds of level content (its lights)
// are lists of their own beside this one.
struct LevelPiece {
    const char* lump;
    const char* model;
    const char* material;
    DatagenMesh (*mesh)();
};
const LevelPiece kQvLevelPieces[] = {
    {"road", "track_road", kQvSampleRoadMaterial, RoadMesh},
    {"verges", "track_verges", kQvSampleVergeMaterial, VergeMesh},
    {"walkway", "track_walkway", kQvSampleGroundMaterial, WalkwayMesh},
    {"barriers", "track_barriers", kQvSampleBarrierMaterial, BarrierMesh},
    {"ramp", "track_ramp", kQvSampleRoadMaterial, RampMesh},
    {"jump", "track_jump", kQvSampleRoadMaterial, JumpMesh},
};

QV::Material* NamedMaterial(const char* name) {
    QV::Material* material = QV::Material::MaterialEmpty();
    material->SetName(name);
    return material;
}

// A lump holding the mesh as a model in the named material (bounds: the mesh's own, or `bounds`).
QV::Lump* MeshLump(const char* lumpName, const char* modelName, const char* materialName, const DatagenMesh& mesh,
                   const qvBox* bounds = nullptr) {
    auto* lump = new QV::Lump(lumpName);
    QV::Material* material = NamedMaterial(materialName);
    QV::Model* model = mesh.Build(modelName, material, bounds);
    qv_Material_Release(material);  // the model holds it
    lump->SetObject(model);
    model->Release();  // the lump holds it
    return lump;
}

QV::Lump* PieceLump(const LevelPiece& piece) { return MeshLump(piece.lump, piece.model, piece.material, piece.mesh()); }

// The ground under everything, as far as the loop's barriers and a margin round them.
qvBox GroundBox() {
    qvBox box{{0.0f, kQvGroundTop - 2.0f, 0.0f}, {0.0f, kQvGroundTop, 0.0f}};
    for (const SampleTrackPoint& p : qv_SampleTrack_Sections(kQvTrackStep)) {
        box.min.x = std::min(box.min.x, p.at.x - kQvGroundMargin);
        box.min.z = std::min(box.min.z, p.at.z - kQvGroundMargin);
        box.max.x = std::max(box.max.x, p.at.x + kQvGroundMargin);
        box.max.z = std::max(box.max.z, p.at.z + kQvGroundMargin);
    }
    return box;
}

// The ground's slab as a box of six quads, its grass repeating by its size in the world on every face.
DatagenMesh GroundMesh(const qvBox& box) {
    DatagenMesh mesh;
    const qvV3& lo = box.min;
    const qvV3& hi = box.max;
    const auto at = [](float s, float t) { return qvV2{s / kQvGrassTile, t / kQvGrassTile}; };
    mesh.AddQuad({lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {0.0f, 1.0f, 0.0f},
                 {at(lo.x, lo.z), at(hi.x, lo.z), at(hi.x, hi.z), at(lo.x, hi.z)});
    mesh.AddQuad({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {0.0f, -1.0f, 0.0f},
                 {at(lo.x, lo.z), at(hi.x, lo.z), at(hi.x, hi.z), at(lo.x, hi.z)});
    for (const float x : {lo.x, hi.x}) {
        mesh.AddQuad({x, lo.y, lo.z}, {x, lo.y, hi.z}, {x, hi.y, hi.z}, {x, hi.y, lo.z}, {x == lo.x ? -1.0f : 1.0f, 0.0f, 0.0f},
                     {at(lo.z, lo.y), at(hi.z, lo.y), at(hi.z, hi.y), at(lo.z, hi.y)});
    }
    for (const float z : {lo.z, hi.z}) {
        mesh.AddQuad({lo.x, lo.y, z}, {hi.x, lo.y, z}, {hi.x, hi.y, z}, {lo.x, hi.y, z}, {0.0f, 0.0f, z == lo.z ? -1.0f : 1.0f},
                     {at(lo.x, lo.y), at(hi.x, lo.y), at(hi.x, hi.y), at(lo.x, hi.y)});
    }
    return mesh;
}

bool LevelSaveText(const std::string& dataRoot, const char* name, const std::string& text) {
    const std::string folder = std::string(kQvSampleLevelFolder) + "\\" + name;
    return qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, folder.c_str(), ""), std::vector<std::uint8_t>(text.begin(), text.end()));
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

bool LevelSaveContent(const std::string& dataRoot, const std::string& file, const std::string& text) {
    return qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, file.c_str(), ""), std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The gibs' description: each piece is a small loose body whose blood bomb bursts into a splatter where
// it first lands on the level.
std::string GibsDescription(const char* const* names, const qvBox* boxes, const float* masses, int count) {
    // The giblets' own type owns them while they fly and files them as debris once they rest.
    std::string text = "[APP_DATA]\r\n<CustomAccessoryType>\r\nGibletAccessoryType\r\n\r\n";
    char line[160];
    for (int i = 0; i < count; ++i) {
        const qvBox& b = boxes[i];
        std::snprintf(line, sizeof line, "%g\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n%g,%g,%g\r\n%g,%g,%g\r\n", masses[i],
                      b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
        text += std::string("[DYNAMICS]\r\n<lump_name>\r\n") + names[i] + "\r\n<mass>\r\n" + line +
                "<collision>\r\nBloodBomb\r\n\r\n";
    }
    return text;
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
        float mass;
    } pieces[] = {{"gib_heart", {{-0.06f, -0.06f, -0.05f}, {0.06f, 0.06f, 0.05f}}, {0.0f, 1.3f, 0.05f}, 0.3f},
                  {"gib_lung", {{-0.08f, -0.1f, -0.05f}, {0.08f, 0.1f, 0.05f}}, {0.12f, 1.35f, 0.0f}, 0.5f},
                  {"gib_gut", {{-0.1f, -0.07f, -0.07f}, {0.1f, 0.07f, 0.07f}}, {0.0f, 1.05f, 0.0f}, 1.0f}};
    const char* names[std::size(pieces)];
    qvBox boxes[std::size(pieces)];
    float masses[std::size(pieces)];
    for (std::size_t i = 0; i < std::size(pieces); ++i) {
        const auto& piece = pieces[i];
        qvM34 at = LevelIdentity();
        at.m[3][0] = piece.at.x;
        at.m[3][1] = piece.at.y;
        at.m[3][2] = piece.at.z;
        gibs.AppendChild(LevelBoxLump(piece.name, piece.name, piece.box, at));
        names[i] = piece.name;
        boxes[i] = piece.box;
        masses[i] = piece.mass;
    }
    written = LevelSave(gibs, LevelDisk(dataRoot, kQvSampleGibsType), "accessory") && written;
    const std::string description = GibsDescription(names, boxes, masses, static_cast<int>(std::size(pieces)));
    return LevelSaveContent(dataRoot, std::string(kQvSampleGibsType) + "\\accessory.txt", description) && written;
}

// The nitro power-up: one activation, which computer drivers may collect and use; its one effect's
// firing script lets the use go ahead (the owner's boost is the type's own sound and call-out).
constexpr const char* kQvNitroDefinition =
    "<POWERUP version=\"1.0\">\r\n"
    "CTypeParameters:Set_ActivationCount(1)\r\n"
    "CTypeParameters:Set_AIUsable(true)\r\n"
    "\t<EFFECT>\r\n"
    "\t\t<FIRE_ACTION>\r\n"
    "\t\t\treturn pOwner ~= nil\r\n"
    "\t\t</FIRE_ACTION>\r\n"
    "\t</EFFECT>\r\n"
    "</POWERUP>\r\n";

// The pick-up: a power-up accessory naming the nitro, whose marker breaks (and vanishes) under any push
// harder than its own weight on the road, so that a car driving through it breaks it and collects it.
constexpr const char* kQvPickupDescription =
    "[APP_DATA]\r\n<CustomAccessoryType>\r\nPowerup\r\ntype NITRO\r\n\r\n"
    "[DYNAMICS]\r\n<lump_name>\r\nmarker\r\n<mass>\r\n5\r\n"
    "<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-0.25,0,-0.25\r\n0.25,0.5,0.25\r\n"
    "<breakable>\r\nqvDynBreakableDisappear\r\nbreak_impulse 10\r\n\r\n";

bool LevelSavePickup(const std::string& dataRoot) {
    bool written = LevelSaveMarker(dataRoot, kQvSamplePickupType, "pup_nitro", "pickup_marker");
    written = LevelSaveContent(dataRoot, std::string(kQvSamplePickupType) + "\\accessory.txt", kQvPickupDescription) && written;
    return LevelSaveContent(dataRoot, kQvSamplePowerupFile, kQvNitroDefinition) && written;
}

}  // namespace

std::vector<SampleLevelMesh> qv_Datagen_SampleLevelMeshes() {
    std::vector<SampleLevelMesh> meshes{{kQvSampleVergeMaterial, GroundMesh(GroundBox())}};
    for (const LevelPiece& piece : kQvLevelPieces) meshes.push_back({piece.material, piece.mesh()});
    return meshes;
}

std::vector<std::string> qv_Datagen_SampleLevelFiles() {
    const std::string level = kQvSampleLevelFolder;
    std::vector<std::string> files = {level + "\\" + kQvSampleLevelLump + ".CNT", level + "\\sample_ground.MDL",
            level + "\\" + kQvSampleRoutesFile, level + "\\" + kQvSampleAccessoriesFile,
            std::string(kQvSampleModelFolder) + "\\pup_deploy.MDL", std::string(kQvSampleModelFolder) + "\\blob.MDL",
            std::string(kQvSampleGibsType) + "\\accessory.CNT", std::string(kQvSampleGibsType) + "\\accessory.txt",
            std::string(kQvSampleGibsType) + "\\gib_heart.MDL",
            std::string(kQvSampleGibsType) + "\\gib_lung.MDL", std::string(kQvSampleGibsType) + "\\gib_gut.MDL",
            std::string(kQvSampleCheckpointType) + "\\accessory.CNT", std::string(kQvSampleCheckpointType) + "\\checkpoint_marker.MDL",
            std::string(kQvSampleGridType) + "\\accessory.CNT", std::string(kQvSampleGridType) + "\\grid_marker.MDL",
            std::string(kQvSamplePickupType) + "\\accessory.CNT", std::string(kQvSamplePickupType) + "\\accessory.txt",
            std::string(kQvSamplePickupType) + "\\pickup_marker.MDL", kQvSamplePowerupFile,
            std::string(kQvSampleTomeFolder) + "\\" + kQvSampleTomeSet + ".tome"};
    for (const LevelPiece& piece : kQvLevelPieces) files.push_back(level + "\\" + piece.model + ".MDL");
    return files;
}

bool qv_Datagen_WriteSampleLevel(const std::string& dataRoot) {
    QV::Lump level("sample");
    // Every face names its material, whose file gives its substance and whether people walk on it (the
    // level's navigation map covers only walkable faces); the model files keep only the names.
    const qvBox ground = GroundBox();
    level.AppendChild(MeshLump("ground", "sample_ground", kQvSampleVergeMaterial, GroundMesh(ground), &ground));
    for (const LevelPiece& piece : kQvLevelPieces) level.AppendChild(PieceLump(piece));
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
    written = LevelSavePickup(dataRoot) && written;
    written = LevelSaveModels(dataRoot) && written;
    written = LevelSaveText(dataRoot, kQvSampleRoutesFile, qv_SampleTrack_RoutesText()) && written;
    written = LevelSaveText(dataRoot, kQvSampleAccessoriesFile, qv_SampleTrack_AccessoriesText()) && written;
    return written;
}
