#include "tools/datagen/qv_SampleArena.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelCameraAligned.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/light/qv_LightFile.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/graphics/effects/qv_VFXShrubbery.h"
#include "engine/physics/octree/qv_Octree.h"
#include "tools/datagen/qv_DatagenAnim.h"
#include "tools/datagen/qv_DatagenFiles.h"
#include "tools/datagen/qv_DatagenLevel.h"
#include "tools/datagen/qv_DatagenMesh.h"

namespace {

// ---- The bowl -----------------------------------------------------------------------------------------
// The floor's half sizes, the banks' width and height, the rim's width and the wall on its edge.
constexpr float kQvFloorHalfX = 50.0f;
constexpr float kQvFloorHalfZ = 30.0f;
constexpr float kQvBankWidth = 10.0f;
constexpr float kQvBankHeight = 4.0f;
constexpr float kQvRimWidth = 4.0f;
constexpr float kQvWallHeight = 1.5f;
constexpr float kQvWallThickness = 1.0f;
// The slab under everything, so that nothing falls for ever; its top below the pool's bottom.
constexpr float kQvSlabTop = -2.5f;
constexpr float kQvSlabMargin = 10.0f;
// The floor is laid in cells this size (each a quad), the pool's cells left out.
constexpr float kQvFloorCell = 5.0f;
// The pool: its rim on the floor, its bottom (a little smaller: its sides drop steeply, so that a car that
// drives over the rim falls in and splashes), how deep it is and where its water lies (deep enough for a
// car to sink half under).
constexpr float kQvPoolMinX = 25.0f, kQvPoolMaxX = 40.0f, kQvPoolMinZ = 10.0f, kQvPoolMaxZ = 25.0f;
constexpr float kQvPoolSlope = 0.6f;
constexpr float kQvPoolDepth = 2.2f;
constexpr float kQvWaterLevel = -0.3f;
// The ramp (along +z, across x) and the jump (rising towards -x, ending in a drop).
constexpr float kQvRampMinX = 0.0f, kQvRampMaxX = 12.0f;
constexpr float kQvRampStartZ = -28.0f, kQvRampSlope = 4.0f, kQvRampDeck = 6.0f, kQvRampHeight = 1.2f;
constexpr float kQvJumpMinZ = -4.0f, kQvJumpMaxZ = 4.0f;
constexpr float kQvJumpStartX = -32.0f, kQvJumpLipX = -40.0f, kQvJumpHeight = 0.9f;
// Texture tiles, in metres.
constexpr float kQvDirtTile = 4.0f;
constexpr float kQvConcreteTile = 2.0f;
// The signboards on the rim's corners: this wide and high, their foot this far above the rim.
constexpr float kQvSignHalfWidth = 1.5f;
constexpr float kQvSignHeight = 2.0f;
constexpr float kQvSignFoot = 1.0f;
// The grass tufts' model: a small upright cross of two quads.
constexpr float kQvTuftHalf = 0.3f;
constexpr float kQvTuftHeight = 0.45f;

// The materials (their files, by hand, beside the level's lumps, give their substances).
constexpr const char* kQvDirt = "arena_dirt";          // DIRT_TRACK, walkable
constexpr const char* kQvConcrete = "arena_concrete";  // ROUGH_CONCRETE
constexpr const char* kQvRim = "arena_rim";            // SMOOTH_CONCRETE, walkable
constexpr const char* kQvSteel = "arena_steel";        // STEEL
constexpr const char* kQvPoolStone = "arena_pool";     // STONE
constexpr const char* kQvWater = "arena_water";        // WATER
constexpr const char* kQvSign = "arena_sign";
// The shrubbery definition the floor's tufts come from ("effects.shrubbery.arena_tufts") and its model.
constexpr const char* kQvTufts = "arena_tufts";
constexpr const char* kQvTuftModel = "arena_tuft";

const qvV3 kQvUp{0.0f, 1.0f, 0.0f};

qvV2 Tile(float s, float t, float tile) { return {s / tile, t / tile}; }

// A flat quad at height y over the rectangle, facing up, its texture tiled by its size in the world.
void AddFlat(DatagenMesh& mesh, float x0, float z0, float x1, float z1, float y, float tile) {
    mesh.AddQuad({x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}, kQvUp,
                 {Tile(x0, z0, tile), Tile(x1, z0, tile), Tile(x1, z1, tile), Tile(x0, z1, tile)});
}

bool InPool(float x0, float z0, float x1, float z1) {
    return x0 >= kQvPoolMinX && x1 <= kQvPoolMaxX && z0 >= kQvPoolMinZ && z1 <= kQvPoolMaxZ;
}

DatagenMesh FloorMesh() {
    DatagenMesh mesh;
    for (float x = -kQvFloorHalfX; x < kQvFloorHalfX - 0.01f; x += kQvFloorCell) {
        for (float z = -kQvFloorHalfZ; z < kQvFloorHalfZ - 0.01f; z += kQvFloorCell) {
            if (!InPool(x, z, x + kQvFloorCell, z + kQvFloorCell)) AddFlat(mesh, x, z, x + kQvFloorCell, z + kQvFloorCell, 0.0f, kQvDirtTile);
        }
    }
    return mesh;
}

// The ring between an inner and an outer rectangle as four trapezoids, the inner edge at height y0 and the
// outer at y1, each facing `facing` (up, or inwards for a wall).
void AddRing(DatagenMesh& mesh, float innerX, float innerZ, float outerX, float outerZ, float y0, float y1, float tile) {
    const qvV3 in[4] = {{-innerX, y0, -innerZ}, {innerX, y0, -innerZ}, {innerX, y0, innerZ}, {-innerX, y0, innerZ}};
    const qvV3 out[4] = {{-outerX, y1, -outerZ}, {outerX, y1, -outerZ}, {outerX, y1, outerZ}, {-outerX, y1, outerZ}};
    for (int side = 0; side < 4; ++side) {
        const int next = (side + 1) % 4;
        // Towards the middle and up: a bank faces up and in.
        const qvV3 mid{(in[side].x + in[next].x) * 0.5f, 0.0f, (in[side].z + in[next].z) * 0.5f};
        const float length = std::sqrt(mid.x * mid.x + mid.z * mid.z);
        const qvV3 facing{-mid.x / length * (y1 - y0), kQvBankWidth, -mid.z / length * (y1 - y0)};
        const float along0 = side % 2 == 0 ? in[side].x : in[side].z;
        const float along1 = side % 2 == 0 ? in[next].x : in[next].z;
        const float outer0 = side % 2 == 0 ? out[side].x : out[side].z;
        const float outer1 = side % 2 == 0 ? out[next].x : out[next].z;
        const float across = std::sqrt((outerX - innerX) * (outerX - innerX) + (y1 - y0) * (y1 - y0));
        mesh.AddQuad(in[side], in[next], out[next], out[side], facing,
                     {Tile(along0, 0.0f, tile), Tile(along1, 0.0f, tile), Tile(outer1, across, tile), Tile(outer0, across, tile)});
    }
}

DatagenMesh BankMesh() {
    DatagenMesh mesh;
    AddRing(mesh, kQvFloorHalfX, kQvFloorHalfZ, kQvFloorHalfX + kQvBankWidth, kQvFloorHalfZ + kQvBankWidth, 0.0f, kQvBankHeight,
            kQvConcreteTile);
    return mesh;
}

DatagenMesh RimMesh() {
    DatagenMesh mesh;
    const float x = kQvFloorHalfX + kQvBankWidth, z = kQvFloorHalfZ + kQvBankWidth;
    AddRing(mesh, x, z, x + kQvRimWidth, z + kQvRimWidth, kQvBankHeight, kQvBankHeight, kQvConcreteTile);
    return mesh;
}

// The wall round the rim: its inner face, its top and its outer face down to the slab.
DatagenMesh WallMesh() {
    DatagenMesh mesh;
    const float ix = kQvFloorHalfX + kQvBankWidth + kQvRimWidth, iz = kQvFloorHalfZ + kQvBankWidth + kQvRimWidth;
    const float ox = ix + kQvWallThickness, oz = iz + kQvWallThickness;
    const float top = kQvBankHeight + kQvWallHeight;
    const qvV3 in[4] = {{-ix, 0, -iz}, {ix, 0, -iz}, {ix, 0, iz}, {-ix, 0, iz}};
    const qvV3 out[4] = {{-ox, 0, -oz}, {ox, 0, -oz}, {ox, 0, oz}, {-ox, 0, oz}};
    for (int side = 0; side < 4; ++side) {
        const int next = (side + 1) % 4;
        const qvV3 inwards{-(in[side].x + in[next].x), 0.0f, -(in[side].z + in[next].z)};
        const qvV3 outwards{-inwards.x, 0.0f, -inwards.z};
        const auto at = [](const qvV3& p, float y) { return qvV3{p.x, y, p.z}; };
        mesh.AddQuad(at(in[side], kQvBankHeight), at(in[next], kQvBankHeight), at(in[next], top), at(in[side], top), inwards);
        mesh.AddQuad(at(in[side], top), at(in[next], top), at(out[next], top), at(out[side], top), kQvUp);
        mesh.AddQuad(at(out[side], kQvSlabTop), at(out[next], kQvSlabTop), at(out[next], top), at(out[side], top), outwards);
    }
    return mesh;
}

// A solid on the floor over x0..x1 (across) whose top follows the heights at the positions along z; its
// sides are closed, and where its top ends above the floor it drops in a face.
DatagenMesh SolidAlongZ(float x0, float x1, const std::vector<float>& zs, const std::vector<float>& ys) {
    DatagenMesh mesh;
    for (std::size_t i = 0; i + 1 < zs.size(); ++i) {
        const float za = zs[i], zb = zs[i + 1], ya = ys[i], yb = ys[i + 1];
        mesh.AddQuad({x0, ya, za}, {x1, ya, za}, {x1, yb, zb}, {x0, yb, zb}, {0.0f, 1.0f, -(yb - ya)});
        if (ya > 0.0f || yb > 0.0f) {
            mesh.AddQuad({x0, 0.0f, za}, {x0, 0.0f, zb}, {x0, yb, zb}, {x0, ya, za}, {-1.0f, 0.0f, 0.0f});
            mesh.AddQuad({x1, 0.0f, za}, {x1, 0.0f, zb}, {x1, yb, zb}, {x1, ya, za}, {1.0f, 0.0f, 0.0f});
        }
    }
    if (ys.back() > 0.0f) mesh.AddQuad({x0, 0.0f, zs.back()}, {x1, 0.0f, zs.back()}, {x1, ys.back(), zs.back()}, {x0, ys.back(), zs.back()}, {0, 0, 1});
    return mesh;
}

DatagenMesh RampMesh() {
    const float z0 = kQvRampStartZ, z1 = z0 + kQvRampSlope, z2 = z1 + kQvRampDeck, z3 = z2 + kQvRampSlope;
    return SolidAlongZ(kQvRampMinX, kQvRampMaxX, {z0, z1, z2, z3}, {0.0f, kQvRampHeight, kQvRampHeight, 0.0f});
}

// One triangle facing `outwards`, its own three vertices.
void AddTriangle(DatagenMesh& mesh, const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& outwards) {
    const qvV3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
    qvV3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const bool flip = n.x * outwards.x + n.y * outwards.y + n.z * outwards.z < 0.0f;
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = {n.x / length, n.y / length, n.z / length};
    if (flip) n = {-n.x, -n.y, -n.z};
    const std::uint32_t white = 0xFFFFFFFFu;
    const std::uint32_t i0 = mesh.AddVertex({a, n, white, {0, 0}, {0, 0}});
    const std::uint32_t i1 = mesh.AddVertex({b, n, white, {1, 0}, {1, 0}});
    const std::uint32_t i2 = mesh.AddVertex({c, n, white, {1, 1}, {1, 1}});
    if (flip) {
        mesh.AddTriangle(i0, i2, i1);
    } else {
        mesh.AddTriangle(i0, i1, i2);
    }
}

// The jump rises towards -x: its top from the floor at kQvJumpStartX to the lip at kQvJumpLipX, then a drop.
DatagenMesh JumpMesh() {
    DatagenMesh mesh;
    const float a = kQvJumpStartX, b = kQvJumpLipX, h = kQvJumpHeight, z0 = kQvJumpMinZ, z1 = kQvJumpMaxZ;
    mesh.AddQuad({a, 0.0f, z0}, {a, 0.0f, z1}, {b, h, z1}, {b, h, z0}, {h, a - b, 0.0f});
    AddTriangle(mesh, {a, 0.0f, z0}, {b, 0.0f, z0}, {b, h, z0}, {0.0f, 0.0f, -1.0f});
    AddTriangle(mesh, {a, 0.0f, z1}, {b, 0.0f, z1}, {b, h, z1}, {0.0f, 0.0f, 1.0f});
    mesh.AddQuad({b, 0.0f, z0}, {b, 0.0f, z1}, {b, h, z1}, {b, h, z0}, {-1.0f, 0.0f, 0.0f});
    return mesh;
}

// The pool's basin: four sloping sides from the floor down to its bottom, and the bottom.
DatagenMesh PoolMesh() {
    DatagenMesh mesh;
    const float y = -kQvPoolDepth, s = kQvPoolSlope;
    const qvV3 top[4] = {{kQvPoolMinX, 0, kQvPoolMinZ}, {kQvPoolMaxX, 0, kQvPoolMinZ}, {kQvPoolMaxX, 0, kQvPoolMaxZ}, {kQvPoolMinX, 0, kQvPoolMaxZ}};
    const qvV3 bottom[4] = {{kQvPoolMinX + s, y, kQvPoolMinZ + s}, {kQvPoolMaxX - s, y, kQvPoolMinZ + s},
                            {kQvPoolMaxX - s, y, kQvPoolMaxZ - s}, {kQvPoolMinX + s, y, kQvPoolMaxZ - s}};
    const qvV3 middle{(kQvPoolMinX + kQvPoolMaxX) * 0.5f, 0.0f, (kQvPoolMinZ + kQvPoolMaxZ) * 0.5f};
    for (int side = 0; side < 4; ++side) {
        const int next = (side + 1) % 4;
        const qvV3 facing{middle.x - (top[side].x + top[next].x) * 0.5f, s, middle.z - (top[side].z + top[next].z) * 0.5f};
        mesh.AddQuad(top[side], top[next], bottom[next], bottom[side], facing);
    }
    mesh.AddQuad(bottom[0], bottom[1], bottom[2], bottom[3], kQvUp);
    return mesh;
}

DatagenMesh WaterMesh() {
    DatagenMesh mesh;
    AddFlat(mesh, kQvPoolMinX, kQvPoolMinZ, kQvPoolMaxX, kQvPoolMaxZ, kQvWaterLevel, kQvDirtTile);
    return mesh;
}

qvBox SlabBox() {
    const float x = kQvFloorHalfX + kQvBankWidth + kQvRimWidth + kQvWallThickness + kQvSlabMargin;
    const float z = kQvFloorHalfZ + kQvBankWidth + kQvRimWidth + kQvWallThickness + kQvSlabMargin;
    return {{-x, kQvSlabTop - 2.0f, -z}, {x, kQvSlabTop, z}};
}

// A board standing on a post, both sides faced (it turns to the camera, so either side may show).
DatagenMesh SignMesh() {
    DatagenMesh mesh;
    const float w = kQvSignHalfWidth, y0 = kQvSignFoot, y1 = kQvSignFoot + kQvSignHeight;
    mesh.AddQuad({-w, y0, 0.0f}, {w, y0, 0.0f}, {w, y1, 0.0f}, {-w, y1, 0.0f}, {0.0f, 0.0f, 1.0f});
    mesh.AddQuad({-w, y0, 0.0f}, {w, y0, 0.0f}, {w, y1, 0.0f}, {-w, y1, 0.0f}, {0.0f, 0.0f, -1.0f});
    mesh.AddQuad({-0.1f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}, {0.1f, y0, 0.0f}, {-0.1f, y0, 0.0f}, {0.0f, 0.0f, 1.0f});
    return mesh;
}

// The tufts: two crossed quads, both sides faced.
DatagenMesh TuftMesh() {
    DatagenMesh mesh;
    const float h = kQvTuftHalf, y = kQvTuftHeight;
    for (const float side : {1.0f, -1.0f}) {
        mesh.AddQuad({-h, 0.0f, 0.0f}, {h, 0.0f, 0.0f}, {h, y, 0.0f}, {-h, y, 0.0f}, {0.0f, 0.0f, side});
        mesh.AddQuad({0.0f, 0.0f, -h}, {0.0f, 0.0f, h}, {0.0f, y, h}, {0.0f, y, -h}, {side, 0.0f, 0.0f});
    }
    return mesh;
}

struct ArenaPiece {
    const char* lump;
    const char* model;
    const char* material;
    DatagenMesh (*mesh)();
};
const ArenaPiece kQvArenaPieces[] = {
    {"floor", "arena_floor", kQvDirt, FloorMesh},   {"banks", "arena_banks", kQvConcrete, BankMesh},
    {"rim", "arena_rim_ring", kQvRim, RimMesh},     {"wall", "arena_wall", kQvConcrete, WallMesh},
    {"ramp", "arena_ramp", kQvSteel, RampMesh},     {"jump", "arena_jump", kQvSteel, JumpMesh},
    {"pool", "arena_basin", kQvPoolStone, PoolMesh}, {"water", "arena_water_surface", kQvWater, WaterMesh},
};

// The four signs, on the rim's corners, each a camera-aligned model of the one board.
void AddSigns(QV::Lump& level) {
    const float x = kQvFloorHalfX + kQvBankWidth + kQvRimWidth * 0.5f, z = kQvFloorHalfZ + kQvBankWidth + kQvRimWidth * 0.5f;
    const qvV3 corners[4] = {{-x, kQvBankHeight, -z}, {x, kQvBankHeight, -z}, {x, kQvBankHeight, z}, {-x, kQvBankHeight, z}};
    QV::Material* material = qv_Datagen_NamedMaterial(kQvSign);
    QV::Model* board = SignMesh().Build("arena_signboard", material);
    qv_Material_Release(material);
    for (int i = 0; i < 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "sign_%d", i + 1);
        auto* lump = new QV::Lump(name);
        auto* aligned = new QV::ModelCameraAligned(board);  // one reference on the board each
        lump->SetObject(aligned);
        aligned->Release();
        lump->SetMatrix(qv_Datagen_At(corners[i]));
        level.AppendChild(lump);
    }
    board->Release();
}

// ---- The level's lumps --------------------------------------------------------------------------------

// The floor's tufts: a child of the floor's lump whose shrubbery object names the definition. The object
// saves only the definition's name; the definition itself is the level's Lua module.
QV::Lump* AddTufts(QV::Lump& floor, QV::VFXShrimp& definition) {
    auto* lump = new QV::Lump("tufts");
    auto* shrubbery = new QV::VFXShrubbery();
    shrubbery->SetDefinition(&definition);
    lump->SetObject(shrubbery);
    shrubbery->Release();  // the lump holds it
    floor.AppendChild(lump);
    return lump;
}

bool SaveLevel(const std::string& dataRoot) {
    QV::Lump level("arena");
    const qvBox slab = SlabBox();
    QV::Material* concrete = qv_Datagen_NamedMaterial(kQvConcrete);
    level.AppendChild(qv_Datagen_BoxLump("slab", "arena_slab", slab, qv_Datagen_Identity(), concrete));
    qv_Material_Release(concrete);
    QV::Lump* floor = nullptr;
    for (const ArenaPiece& piece : kQvArenaPieces) {
        QV::Lump* lump = qv_Datagen_MeshLump(piece.lump, piece.model, piece.material, piece.mesh());
        level.AppendChild(lump);
        if (std::string(piece.lump) == "floor") floor = lump;
    }
    AddSigns(level);
    // The level's collision octree is built here and stored with it; the tufts join after it (they are
    // drawn, never collided with).
    qv_Octree_InstallLumpHooks();
    qv_Datagen_UpdateWorld(level);
    level.BuildOctree();
    bool written = (level.flags & QV::Lump::HAS_OCTREE) != 0;
    QV::VFXShrimp tufts(kQvTufts);
    QV::Lump* tuftsLump = floor ? AddTufts(*floor, tufts) : nullptr;
    written = qv_Datagen_SaveLump(level, qv_Datagen_DiskPath(dataRoot, kQvArenaFolder), kQvArenaLump) && written;
    // The shrubbery forgets the definition before the definition goes.
    if (tuftsLump && tuftsLump->GetObject()) static_cast<QV::VFXShrubbery*>(tuftsLump->GetObject())->SetDefinition(nullptr);
    qv_Datagen_UpdateWorld(level);
    written = qv_Datagen_SaveTome(level, dataRoot, "Umbra", kQvArenaTomeSet) && written;
    return written;
}

// ---- Its models ---------------------------------------------------------------------------------------

// Among the named models ("#MODEL" finds it in "Models"), its material's file (by hand) beside it.
bool SaveTuftModel(const std::string& dataRoot) {
    const std::string folder = qv_Datagen_DiskPath(dataRoot, "Models");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    QV::Material* material = qv_Datagen_NamedMaterial(kQvTuftModel);
    QV::Model* model = TuftMesh().Build(kQvTuftModel, material);
    qv_Material_Release(material);
    const bool written = qv_Model_Save(model, (folder + "/" + kQvTuftModel).c_str(), false, true) == 0;
    model->Release();
    return written;
}

// ---- Its accessory types ------------------------------------------------------------------------------

// An accessory type's folder below the content folder.
std::string TypeFolder(const char* type) { return std::string("Accessories\\") + type; }

// A type's object file: the root named as the type, its lumps boxes at their places.
struct TypeLump {
    const char* name;
    const char* model;
    qvBox box;
    qvV3 at;
};
bool SaveType(const std::string& dataRoot, const char* type, const std::vector<TypeLump>& lumps) {
    QV::Lump root(type);
    for (const TypeLump& lump : lumps) root.AppendChild(qv_Datagen_BoxLump(lump.name, lump.model, lump.box, qv_Datagen_At(lump.at)));
    return qv_Datagen_SaveLump(root, qv_Datagen_DiskPath(dataRoot, TypeFolder(type)), "accessory");
}

// One "[DYNAMICS]" section of a box body.
std::string BodySection(const char* lump, float mass, const qvBox& box, const std::string& extra = std::string()) {
    char text[256];
    std::snprintf(text, sizeof text, "[DYNAMICS]\r\n<lump_name>\r\n%s\r\n<mass>\r\n%g\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n%g,%g,%g\r\n%g,%g,%g\r\n",
                  lump, mass, box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z);
    return text + extra + "\r\n";
}

std::string AppData(const char* type, const std::string& keys = std::string()) {
    return std::string("[APP_DATA]\r\n<CustomAccessoryType>\r\n") + type + "\r\n" + keys + "\r\n";
}

bool SaveDescription(const std::string& dataRoot, const char* type, const std::string& text) {
    return qv_Datagen_SaveText(dataRoot, TypeFolder(type) + "\\accessory.txt", text);
}

bool SaveAnimation(const std::string& dataRoot, const char* type, const char* file, float length,
                   const std::vector<DatagenAnimLump>& lumps) {
    return qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, (TypeFolder(type) + "\\" + file).c_str(), ""),
                                qv_Datagen_HierarchyAnimBytes(length, lumps));
}

// The crate: a box that bursts into four planks when a car hits it hard; the planks are loose bodies the
// race keeps as debris.
const qvBox kQvCrateBox{{-0.6f, 0.0f, -0.6f}, {0.6f, 1.2f, 0.6f}};
const qvBox kQvPlankBox{{-0.6f, -0.1f, -0.15f}, {0.6f, 0.1f, 0.15f}};
bool SaveCrate(const std::string& dataRoot) {
    bool written = SaveType(dataRoot, "arena_crate", {{"crate", "arena_crate_box", kQvCrateBox, {0, 0, 0}}});
    written = SaveDescription(dataRoot, "arena_crate",
                              AppData("StandardAccessory") +
                                  BodySection("crate", 40.0f, kQvCrateBox,
                                              "<breakable>\r\nBreakable\r\nreplace arena_crate_planks\r\nbreak_impulse 300\r\n"
                                              "explode_force 400\r\n")) &&
              written;
    std::vector<TypeLump> planks;
    std::string sections = AppData("StandardAccessory");
    const char* const names[4] = {"plank_1", "plank_2", "plank_3", "plank_4"};
    for (int i = 0; i < 4; ++i) {
        planks.push_back({names[i], "arena_plank", kQvPlankBox, {0.0f, 0.15f + 0.3f * static_cast<float>(i), 0.0f}});
        sections += BodySection(names[i], 5.0f, kQvPlankBox);
    }
    written = SaveType(dataRoot, "arena_crate_planks", planks) && written;
    return SaveDescription(dataRoot, "arena_crate_planks", sections) && written;
}

// The barrels that bob in the pool: rocking accessories (posed while under the water's special face) that
// a car knocks free. The type's root is the barrel itself: the animation poses the root, relative to where
// it was placed.
const qvBox kQvBarrelBox{{-0.5f, -0.6f, -0.5f}, {0.5f, 0.6f, 0.5f}};
bool SaveBarrel(const std::string& dataRoot) {
    const char* type = "arena_barrel";
    QV::Lump* root = qv_Datagen_BoxLump(type, "arena_barrel_drum", kQvBarrelBox, qv_Datagen_Identity());
    bool written = qv_Datagen_SaveLump(*root, qv_Datagen_DiskPath(dataRoot, TypeFolder(type)), "accessory");
    delete root;
    written = SaveDescription(dataRoot, type,
                              AppData("RockingAccessory", "anim bob.anm\r\nlooping\r\nmax_angular_acceleration 0.3\r\n") +
                                  BodySection(type, 60.0f, kQvBarrelBox)) &&
              written;
    const qvV3 x{1.0f, 0.0f, 0.0f};
    DatagenAnimLump barrel{type,
                           {{0.0f, {0, 0, 0}, qv_Datagen_AxisAngle(x, 0.0f)},
                            {0.75f, {0, 0.1f, 0}, qv_Datagen_AxisAngle(x, 5.0f)},
                            {1.5f, {0, 0, 0}, qv_Datagen_AxisAngle(x, 0.0f)},
                            {2.25f, {0, -0.1f, 0}, qv_Datagen_AxisAngle(x, -5.0f)},
                            {3.0f, {0, 0, 0}, qv_Datagen_AxisAngle(x, 0.0f)}}};
    return SaveAnimation(dataRoot, type, "bob.anm", 3.0f, {barrel}) && written;
}

// The gate: a bar 8 long swinging about its post across the floor, for ever (a rigid-body animation whose
// body pushes the cars it meets).
const qvBox kQvGateBox{{0.0f, 0.0f, -0.15f}, {8.0f, 1.2f, 0.15f}};
bool SaveGate(const std::string& dataRoot) {
    bool written = SaveType(dataRoot, "arena_gate", {{"gate", "arena_gate_bar", kQvGateBox, {0, 0, 0}}});
    written = SaveDescription(dataRoot, "arena_gate",
                              AppData("RigidBodyAnimation", "anim swing.anm\r\nlooping\r\n") + BodySection("gate", 400.0f, kQvGateBox)) &&
              written;
    const qvV3 y{0.0f, 1.0f, 0.0f};
    DatagenAnimLump gate{"gate",
                         {{0.0f, {0, 0, 0}, qv_Datagen_AxisAngle(y, 0.0f)},
                          {2.0f, {0, 0, 0}, qv_Datagen_AxisAngle(y, 70.0f)},
                          {4.0f, {0, 0, 0}, qv_Datagen_AxisAngle(y, 0.0f)},
                          {6.0f, {0, 0, 0}, qv_Datagen_AxisAngle(y, -70.0f)},
                          {8.0f, {0, 0, 0}, qv_Datagen_AxisAngle(y, 0.0f)}}};
    return SaveAnimation(dataRoot, "arena_gate", "swing.anm", 8.0f, {gate}) && written;
}

// The lift: a platform that rises 1.5 when the trigger message "ARENA_LIFT" comes (a car drives into the
// zone round it), waits and comes down again.
const qvBox kQvLiftBox{{-3.0f, 0.0f, -3.0f}, {3.0f, 0.4f, 3.0f}};
bool SaveLift(const std::string& dataRoot) {
    bool written = SaveType(dataRoot, "arena_lift", {{"platform", "arena_lift_platform", kQvLiftBox, {0, 0, 0}}});
    written = SaveDescription(dataRoot, "arena_lift",
                              AppData("RigidBodyAnimation", "anim rise.anm\r\nmessage_triggered ARENA_LIFT\r\n") +
                                  BodySection("platform", 2000.0f, kQvLiftBox)) &&
              written;
    const qvQuat none{0.0f, 0.0f, 0.0f, 1.0f};
    DatagenAnimLump platform{"platform",
                             {{0.0f, {0, 0, 0}, none}, {2.0f, {0, 1.5f, 0}, none}, {5.0f, {0, 1.5f, 0}, none}, {7.0f, {0, 0, 0}, none}}};
    return SaveAnimation(dataRoot, "arena_lift", "rise.anm", 7.0f, {platform}) && written;
}

// The mine a power-up drops: a managed accessory that goes off by itself two seconds after it is made (its
// on-break behaviour, "on_break.lua" by hand beside it, blasts what is round it with the weapons
// "mine_blast" and "mine_blast_ped").
const qvBox kQvMineBox{{-0.3f, 0.0f, -0.3f}, {0.3f, 0.2f, 0.3f}};
bool SaveMine(const std::string& dataRoot) {
    const char* type = "arena_mine";
    QV::Lump* root = qv_Datagen_BoxLump(type, "arena_mine_disc", kQvMineBox, qv_Datagen_Identity());
    bool written = qv_Datagen_SaveLump(*root, qv_Datagen_DiskPath(dataRoot, TypeFolder(type)), "accessory");
    delete root;
    return SaveDescription(dataRoot, type,
                           AppData("ManagedAccessory", "management_policy explode_on_timer\r\nbreak_fuse 2\r\n") +
                               BodySection(type, 8.0f, kQvMineBox, "<breakable>\r\nqvDynBreakableDisappear\r\nbreak_impulse 50\r\n")) &&
           written;
}

// The spawn points the derby puts its cars at, round the bowl and facing its middle: markers only.
bool SaveSpawn(const std::string& dataRoot) {
    bool written = qv_Datagen_SaveMarker(dataRoot, TypeFolder("derby_spawn").c_str(), "derby_spawn", "derby_spawn_marker",
                                         {{-0.25f, 0.0f, -0.25f}, {0.25f, 0.5f, 0.25f}});
    return SaveDescription(dataRoot, "derby_spawn", AppData("MultiplayerSpawn")) && written;
}

// ---- Its lights ---------------------------------------------------------------------------------------

QV::Light* MakeLight(const char* name, QV::LightKind kind, const float (&rgb)[3], float intensity, float range,
                     std::uint32_t flags = 0, std::int32_t shadowSide = 0, float shadowSpan = 0.0f) {
    const float colour[4] = {rgb[0], rgb[1], rgb[2], intensity};
    QV::Light* light = qv_Light_Create(kind, colour, range, 0.0f, 0.0f, 1.0f, flags, nullptr, shadowSide, shadowSide, 0.0f,
                                       shadowSpan, shadowSpan);
    if (light) light->SetName(name);
    return light;
}

qvM34 Facing(qvV3 z, const qvV3& at) {
    const float lz = std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
    z = {z.x / lz, z.y / lz, z.z / lz};
    qvV3 x{z.z, 0.0f, -z.x};  // up x z
    const float lx = std::sqrt(x.x * x.x + x.z * x.z);
    x = lx > 0.0f ? qvV3{x.x / lx, 0.0f, x.z / lx} : qvV3{1.0f, 0.0f, 0.0f};
    const qvV3 y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
    return qvM34{{{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}, {at.x, at.y, at.z}}};
}

// A low evening sun from the west casting the shadows over the whole bowl, and four lamps over the rim's
// corners.
bool SaveLights(const std::string& dataRoot) {
    const char* type = "arena_lights";
    const std::string folder = qv_Datagen_DiskPath(dataRoot, TypeFolder(type));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const float white[3] = {1.0f, 0.95f, 0.85f};
    const float amber[3] = {1.0f, 0.7f, 0.35f};
    QV::Light* sun = MakeLight("sun", QV::kLightDirectional, white, 0.55f, 300.0f, QV::F_LIGHT_CASTS_SHADOWS, 2048, 200.0f);
    QV::Light* lamp = MakeLight("lamp", QV::kLightPoint, amber, 3.0f, 30.0f);
    if (!sun || !lamp) return false;
    sun->SetShadowViewFar(120.0f);
    bool written = qv_Light_SaveFile(*sun, (folder + "/sun").c_str());
    written = qv_Light_SaveFile(*lamp, (folder + "/lamp").c_str()) && written;
    QV::Lump root(type);
    const qvV3 sunward{0.6f, -0.6f, 0.3f};
    auto* sunLump = new QV::Lump("sun");
    sunLump->SetObject(sun);
    sunLump->SetMatrix(Facing(sunward, {-90.0f, 90.0f, -45.0f}));
    root.AppendChild(sunLump);
    const float x = kQvFloorHalfX + kQvBankWidth, z = kQvFloorHalfZ + kQvBankWidth;
    const qvV3 corners[4] = {{-x, 10.0f, -z}, {x, 10.0f, -z}, {x, 10.0f, z}, {-x, 10.0f, z}};
    for (int i = 0; i < 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "lamp_%d", i + 1);
        auto* lampLump = new QV::Lump(name);
        lampLump->SetObject(lamp);
        lampLump->SetMatrix(Facing({0.0f, -1.0f, 0.001f}, corners[i]));
        root.AppendChild(lampLump);
    }
    sun->Release();
    lamp->Release();
    return root.SaveFile((folder + "/accessory").c_str(), 2, 0) == 0 && written;
}

// ---- Its text files -----------------------------------------------------------------------------------

// The AI route of the derby: a ring round the floor, inside the banks, each node linked to the next.
std::string RoutesText() {
    const float x = kQvFloorHalfX - 8.0f, z = kQvFloorHalfZ - 8.0f;
    const qvV3 corners[4] = {{-x, 0, -z}, {x, 0, -z}, {x, 0, z}, {-x, 0, z}};
    constexpr float kSpacing = 12.0f;
    std::vector<qvV3> nodes;
    for (int side = 0; side < 4; ++side) {
        const qvV3& a = corners[side];
        const qvV3& b = corners[(side + 1) % 4];
        const float length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
        const int steps = static_cast<int>(std::ceil(length / kSpacing));
        for (int i = 0; i < steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            nodes.push_back({a.x + (b.x - a.x) * t, 0.0f, a.z + (b.z - a.z) * t});
        }
    }
    std::string text = std::string("[RACES]\n") + kQvArenaRace + "\n";
    for (std::size_t i = 0; i < nodes.size(); ++i)
        text += "[AINODE]\n<index>\n" + std::to_string(i) + "\n<pos>\n" + qv_Datagen_Triple(nodes[i]) + "\n";
    for (std::size_t i = 0; i < nodes.size(); ++i)
        text += "[AILINK]\n<nodes>\n" + std::to_string(i) + ", " + std::to_string((i + 1) % nodes.size()) + "\n<type>\n1\n1\n";
    return qv_Datagen_CrLf(text);
}

// A placement: its X, Y and Z axes (Z forward, kept level) and its position.
std::string Transform(const qvV3& forward, const qvV3& at) {
    const qvM34 m = Facing(forward, at);
    std::string text = "{ ";
    for (int row = 0; row < 4; ++row) {
        text += "{ " + qv_Datagen_Triple({m.m[row][0], m.m[row][1], m.m[row][2]}) + " }";
        text += row < 3 ? ", " : " }";
    }
    return text;
}

std::string Placement(const std::string& key, const char* type, const std::string& name, const qvV3& forward, const qvV3& at,
                      const std::string& extra = std::string()) {
    return "\t" + key + " = { type = \"" + type + "\", name = \"" + name + "\", layer = \"Level\"" + extra +
           ",\n\t\ttransform = " + Transform(forward, at) + " },\n";
}

// Where the crates stand, the barrels float, the gate swings and the lift waits, and the rules' gates.
const qvV3 kQvCrates[] = {{10, 0, 10}, {11.5f, 0, 10}, {10.7f, 0, 11.4f}, {-14, 0, -18}, {-12.5f, 0, -18}, {22, 0, -20}};
const qvV3 kQvBarrels[] = {{30.5f, kQvWaterLevel, 16}, {33.5f, kQvWaterLevel, 20}, {35, kQvWaterLevel, 14.5f}};
const qvV3 kQvGatePost{-4.0f, 0.0f, 27.0f};
const qvV3 kQvLiftAt{-17.0f, 0.0f, 19.0f};
const qvV3 kQvGridAt{-24.0f, 0.0f, 0.0f};
// The last spawn point stands beyond the pool, so that its car's first run at the middle goes through the
// water.
const qvV3 kQvSpawns[] = {{-38, 0, -18}, {-38, 0, 18}, {-12, 0, -24}, {10, 0, 24}, {44, 0, -18}, {33, 0, 28}};
const struct {
    qvV3 at;
    qvV3 forward;
} kQvBonusGates[] = {{{-30, 0, -16}, {1, 0, 0}}, {{32, 0, -12}, {0, 0, 1}}, {{-34, 0, 14}, {0, 0, -1}}};

std::string AccessoriesText() {
    std::string text =
        "-- Written by tools/datagen: the arena's accessories. The starting grid stands at the floor's west end\n"
        "-- facing west, its cars lined up behind it along the floor's middle; the three checkpoint gates are\n"
        "-- the derby's bonus gates, which its rules light one at a time (the rest stay hidden). Crates stand\n"
        "-- about the floor, barrels float in the pool, the gate swings across the north end and the lift waits\n"
        "-- beside it; six spawn points round the bowl, facing its middle, are where the derby starts its cars.\n"
        "-- The lights are one accessory at the origin. Each transform is the X, Y and Z axes and\n"
        "-- the position.\n"
        "module(\"levels.arena.level\", level_accessory_setup)\n"
        "\n"
        "accessories = {\n";
    text += Placement("lights", "arena_lights", "lights", {0, 0, 1}, {0, 0, 0});
    text += Placement("grid", "starting_grid", "grid", {-1, 0, 0}, kQvGridAt);
    for (std::size_t i = 0; i < std::size(kQvBonusGates); ++i) {
        const std::string number = std::to_string(i + 1);
        text += Placement("checkpoint_" + number, "checkpoint", number, kQvBonusGates[i].forward, kQvBonusGates[i].at,
                          ", race_index = " + number);
    }
    for (std::size_t i = 0; i < std::size(kQvCrates); ++i) {
        const std::string name = "crate_" + std::to_string(i + 1);
        text += Placement(name, "arena_crate", name, {0, 0, 1}, kQvCrates[i]);
    }
    for (std::size_t i = 0; i < std::size(kQvBarrels); ++i) {
        const std::string name = "barrel_" + std::to_string(i + 1);
        text += Placement(name, "arena_barrel", name, {0, 0, 1}, kQvBarrels[i]);
    }
    for (std::size_t i = 0; i < std::size(kQvSpawns); ++i) {
        const std::string name = "spawn_" + std::to_string(i + 1);
        text += Placement(name, "derby_spawn", name, {-kQvSpawns[i].x, 0, -kQvSpawns[i].z}, kQvSpawns[i]);
    }
    text += Placement("gate", "arena_gate", "gate", {0, 0, 1}, kQvGatePost);
    text += Placement("lift", "arena_lift", "lift", {0, 0, 1}, kQvLiftAt);
    return text + "}\n";
}

}  // namespace

std::vector<qvV3> qv_Datagen_SampleArenaSpawnPoints() { return {std::begin(kQvSpawns), std::end(kQvSpawns)}; }

std::vector<std::string> qv_Datagen_SampleArenaFiles() {
    const std::string level = kQvArenaFolder;
    std::vector<std::string> files = {level + "\\" + kQvArenaLump + ".CNT", level + "\\routes.txt", level + "\\level.lua",
                                      std::string("Umbra\\") + kQvArenaTomeSet + ".tome", std::string("Models\\") + kQvTuftModel + ".MDL"};
    for (const ArenaPiece& piece : kQvArenaPieces) files.push_back(level + "\\" + piece.model + ".MDL");
    files.push_back(level + "\\arena_slab.MDL");
    files.push_back(level + "\\arena_signboard.MDL");
    for (const char* type : {"arena_crate", "arena_crate_planks", "arena_barrel", "arena_gate", "arena_lift", "derby_spawn", "arena_mine"}) {
        files.push_back(TypeFolder(type) + "\\accessory.CNT");
        files.push_back(TypeFolder(type) + "\\accessory.txt");
    }
    for (const char* model : {"arena_crate\\arena_crate_box", "arena_crate_planks\\arena_plank", "arena_barrel\\arena_barrel_drum",
                              "arena_gate\\arena_gate_bar", "arena_lift\\arena_lift_platform", "derby_spawn\\derby_spawn_marker", "arena_mine\\arena_mine_disc"})
        files.push_back(std::string("Accessories\\") + model + ".MDL");
    files.push_back(TypeFolder("arena_barrel") + "\\bob.anm");
    files.push_back(TypeFolder("arena_gate") + "\\swing.anm");
    files.push_back(TypeFolder("arena_lift") + "\\rise.anm");
    for (const char* file : {"accessory.CNT", "sun.light", "lamp.light"}) files.push_back(TypeFolder("arena_lights") + "\\" + file);
    return files;
}

bool qv_Datagen_WriteSampleArena(const std::string& dataRoot) {
    bool written = SaveLevel(dataRoot);
    written = SaveTuftModel(dataRoot) && written;
    written = SaveCrate(dataRoot) && written;
    written = SaveBarrel(dataRoot) && written;
    written = SaveGate(dataRoot) && written;
    written = SaveLift(dataRoot) && written;
    written = SaveSpawn(dataRoot) && written;
    written = SaveMine(dataRoot) && written;
    written = SaveLights(dataRoot) && written;
    written = qv_Datagen_SaveText(dataRoot, std::string(kQvArenaFolder) + "\\routes.txt", RoutesText()) && written;
    written = qv_Datagen_SaveText(dataRoot, std::string(kQvArenaFolder) + "\\level.lua", AccessoriesText()) && written;
    return written;
}
