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
#include "tools/datagen/qv_DatagenLevel.h"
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

QV::Lump* PieceLump(const LevelPiece& piece) { return qv_Datagen_MeshLump(piece.lump, piece.model, piece.material, piece.mesh()); }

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
    return qv_Datagen_SaveText(dataRoot, std::string(kQvSampleLevelFolder) + "\\" + name, text);
}

bool LevelSaveContent(const std::string& dataRoot, const std::string& file, const std::string& text) {
    return qv_Datagen_SaveText(dataRoot, file, text);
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
    const std::string folder = qv_Datagen_DiskPath(dataRoot, kQvSampleModelFolder);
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
        qvM34 at = qv_Datagen_Identity();
        at.m[3][0] = piece.at.x;
        at.m[3][1] = piece.at.y;
        at.m[3][2] = piece.at.z;
        gibs.AppendChild(qv_Datagen_BoxLump(piece.name, piece.name, piece.box, at));
        names[i] = piece.name;
        boxes[i] = piece.box;
        masses[i] = piece.mass;
    }
    written = qv_Datagen_SaveLump(gibs, qv_Datagen_DiskPath(dataRoot, kQvSampleGibsType), "accessory") && written;
    const std::string description = GibsDescription(names, boxes, masses, static_cast<int>(std::size(pieces)));
    return LevelSaveContent(dataRoot, std::string(kQvSampleGibsType) + "\\accessory.txt", description) && written;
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
            std::string(kQvSampleTomeFolder) + "\\" + kQvSampleTomeSet + ".tome"};
    for (const LevelPiece& piece : kQvLevelPieces) files.push_back(level + "\\" + piece.model + ".MDL");
    return files;
}

bool qv_Datagen_WriteSampleLevel(const std::string& dataRoot) {
    QV::Lump level("sample");
    // Every face names its material, whose file gives its substance and whether people walk on it (the
    // level's navigation map covers only walkable faces); the model files keep only the names.
    const qvBox ground = GroundBox();
    level.AppendChild(qv_Datagen_MeshLump("ground", "sample_ground", kQvSampleVergeMaterial, GroundMesh(ground), &ground));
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
    written = qv_Datagen_SaveLump(level, qv_Datagen_DiskPath(dataRoot, kQvSampleLevelFolder), kQvSampleLevelLump) && written;
    // The boxes in world space, as the level has them once it is loaded.
    for (QV::Lump* lump = &level; lump; lump = lump->NextInSubtree(&level)) {
        lump->UpdateWorldMatrix();
        lump->UpdateWorldBounds();
    }
    written = qv_Datagen_SaveTome(level, dataRoot, kQvSampleTomeFolder, kQvSampleTomeSet) && written;
    written = qv_Datagen_SaveMarker(dataRoot, kQvSampleCheckpointType, "checkpoint", "checkpoint_marker", kQvMarkerBox) && written;
    written = qv_Datagen_SaveMarker(dataRoot, kQvSampleGridType, "starting_grid", "grid_marker", kQvMarkerBox) && written;
    written = LevelSaveModels(dataRoot) && written;
    written = LevelSaveText(dataRoot, kQvSampleRoutesFile, qv_SampleTrack_RoutesText()) && written;
    written = LevelSaveText(dataRoot, kQvSampleAccessoriesFile, qv_SampleTrack_AccessoriesText()) && written;
    return written;
}
