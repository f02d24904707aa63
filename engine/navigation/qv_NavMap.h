// qvNavMap: where ground-bound agents may walk on a level.
//
// The map's file holds no geometry. Every triangle of it is a reference (source model, triangle index) into
// a model of the loaded level, and positions are that model's through its lump's matrix; each face keeps
// those world corners as they were when the map was finalised (qvNavFaceCorners), and fetches them from the
// model again once its lump has moved. Triangles are grouped into faces (the triangles of one region that come from one source) and
// faces into regions (connected walkable areas of one surface kind). A triangle's three edge codes say what
// lies across each edge:
//
//   0x00000000-0x3FFFFFFF  shared with triangle <code> of the same face
//   0x40000000-0x7FFFFFFE  open edge with nothing beyond at the same level (a precipice)
//   0x7FFFFFFF             open edge that is a wall (a bar)
//   0x80000000 + j         covered by join j of the region
//   0xC0000000 + p         covered by pool p of the region (several joins along one edge)
//
// Ownership: a map owns every array below it (RAII); the lumps it names belong to the level, which
// outlives the map. The region grid links point into the regions, so the region array is never resized
// once the map is finalised.
//
// Threads: maps are used from the game thread; a map has no lock. The engine-wide node pools have their
// own locks (qv_NavState.h).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/octree/qv_SpatialGrid.h"
#include "engine/system/containers/qv_FlagBits.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
class Lump;
class Model;
}  // namespace QV
struct qvNavObstacle;

// ---- Edge codes, triangle words, join types, region flags ----------------------------------------------

inline constexpr std::uint32_t kQvNavEdge_PrecipiceBase = 0x40000000u;
inline constexpr std::uint32_t kQvNavEdge_Bar = 0x7FFFFFFFu;
inline constexpr std::uint32_t kQvNavEdge_JoinBase = 0x80000000u;
inline constexpr std::uint32_t kQvNavEdge_PoolBase = 0xC0000000u;
// The index part of a join, pool or shared-edge code.
inline constexpr std::uint32_t kQvNavEdge_IndexMask = 0x3FFFFFFFu;

// The model-triangle word: the triangle index in its source model and the headroom mark (no solid
// geometry was found in the band above the triangle). Bit 31 is always clear.
inline constexpr std::uint32_t kQvNavTriangle_IndexMask = 0x3FFFFFFFu;
inline constexpr std::uint32_t kQvNavTriangle_Headroom = 0x40000000u;

inline constexpr std::uint8_t QV_NAV_JOIN_SAME_REGION = 0;  // to a triangle of another face of this region
inline constexpr std::uint8_t QV_NAV_JOIN_NEW_REGION = 1;   // into another region
inline constexpr std::uint8_t QV_NAV_JOIN_PRECIPICE = 2;    // a drop; the targets name the face below when known
inline constexpr std::uint8_t QV_NAV_JOIN_BAR = 3;          // a wall, no target

// Region flags: the low bits are the surface's material bits (masked by the stored material bits).
inline constexpr std::uint32_t kQvNavRegion_ShallowCover = 0x10000u;  // under a cover no deeper than the deep depth
inline constexpr std::uint32_t kQvNavRegion_DeepCover = 0x20000u;     // under a deeper cover
inline constexpr std::uint32_t kQvNavRegion_CoverBits = kQvNavRegion_ShallowCover | kQvNavRegion_DeepCover;
static_assert(qv_FlagBits_Distinct({kQvNavRegion_ShallowCover, kQvNavRegion_DeepCover}),
              "each bit of a region's flag word has one meaning");
static_assert((kQvNavRegion_CoverBits & 0xFFFFu) == 0, "the cover bits lie above the material bits");
static_assert((kQvNavTriangle_Headroom & kQvNavTriangle_IndexMask) == 0, "the headroom mark lies above the triangle index");

// Direction of a triangle whose material gives none.
inline constexpr float kQvNavNoDirection = -1.0f;
// The most sources a map takes (the walk stops there).
inline constexpr int kQvNavMaxSources = 4096;

// ---- Records -------------------------------------------------------------------------------------------

// The builder's parameters; copied by value into the map.
struct qvNavBuildParams {
    float stepDownLimit;       // a lower neighbour beyond it starts a new region
    float stepUpLimit;         // a higher neighbour beyond it starts a new region
    float barStep;             // a neighbour higher by more is a bar
    float precipiceStep;       // a neighbour or probed ground lower by more is a precipice
    float minTriangleArea;
    float probeLean;           // outward lean of the downward gap probe
    float minNormalY;          // the slope limit
    float minEdgeOverlap;      // shortest overlap of two touching edges
    float deepCoverDepth;      // cover deeper than this marks deep cover, else shallow
    float clearanceHeight;     // height of the clearance prism
    float headroomHeight;      // top of the headroom band
    std::int32_t maxRegionTriangles;  // 0: no limit
    const char* materialPrefix;       // only materials whose name starts with it (null: any)
    std::int32_t prefixLength;        // computed from the prefix
    std::uint32_t eligibleMaterialBits;  // 0: any material
    std::uint32_t storedMaterialBits;    // material bits copied into the triangle flags
    std::uint32_t sourceLumpMask;        // sources and checksum: (owner type & mask) == value
    std::uint32_t sourceLumpValue;
};

// The values the game builds with; the slope limit is cos(0.8028514 rad), about 46 degrees.
inline constexpr qvNavBuildParams kQvNavGameBuildParams = {0.21f, 0.21f, 0.2f,  0.2f, 0.12f,   0.2f, 0.6946584f, 0.01f, 1.0f,
                                                           2.0f,  3.5f,  1000,  nullptr, 0, 29u, 255u, 255u,        16u};

struct qvNavSource {
    QV::Lump* lump;
    qvV3 boundsMin;  // the model's local box through the lump's world matrix
    qvV3 boundsMax;
    std::int32_t builderCount;  // used only while building
};

struct qvNavTriangle {
    float direction;             // degrees in [0, 360), or kQvNavNoDirection
    std::uint32_t modelTriangle;  // index and headroom mark (kQvNavTriangle_*)
    std::uint32_t edges[3];      // (0 to 1), (1 to 2), (2 to 0)
};

struct qvNavJoin {
    std::uint8_t type;    // QV_NAV_JOIN_*
    std::uint8_t start;   // the covered part of the edge, in 1/255 of it
    std::uint8_t end;
    std::uint32_t targetTriangle;  // within the target face (16 bits in the file)
    std::uint16_t targetFace;      // within the target region (same region: within this one)
    std::uint16_t targetRegion;
};

// The joins that together cover one triangle edge.
struct qvNavPool {
    std::vector<std::uint16_t> joins;
};

// A face's triangle corners in world space, three per triangle in the face's order, and what they were
// made from. A move reads a triangle's corners here at every crossing instead of fetching them from the
// source model and carrying them through its lump's matrix; they are that fetch's own results (made by the
// same operations), and they stand only while the source lump holds the same model and bit for bit the same
// world matrix: a face whose lump has moved or taken another model since is fetched from its model again.
// 36 bytes a triangle and the record's own few dozen a face.
struct qvNavFaceCorners {
    std::vector<qvV3> corners;  // empty: not made (the face is fetched from its model)
    qvM34 matrix{};
    const QV::Model* model = nullptr;
};

struct qvNavFace {
    qvV3 boundsMin;  // world space, of the face's triangles
    qvV3 boundsMax;
    std::uint16_t sourceIndex;
    std::vector<qvNavTriangle> triangles;  // at most 65535
    std::uint16_t obstacleCount;  // the dynamic obstacles touching the face; none after loading
    qvNavObstacle* obstacles;     // newest first (qv_NavObstacles.h)
    qvNavFaceCorners worldCorners;
};

// A region is filed in the region grid as a qvSpatialRegion: its box is the region's bounds (made at
// finalisation, not stored in the file), its stamp the grid visit stamp, its links the grid entries.
struct qvNavRegion : qvSpatialRegion {
    std::uint32_t flags;
    std::vector<qvNavFace> faces;  // each count at most 65535
    std::vector<qvNavPool> pools;
    std::vector<qvNavJoin> joins;
    float coverHeight;  // of the covering surface that classified the region, 0 when none
    QV::Lump* regionModel;  // display lumps, made on demand; null when not built
    QV::Lump* joinsModel;
};

// The region index for box queries: the world box split into cells of at most 400 units along X and Z,
// one cell along Y (the coarse spatial grid).
struct qvNavGrid {
    qvSpatialGrid cells;
};

struct qvNavMap {
    std::uint32_t checksum = 0;
    std::vector<qvNavSource> sources;
    std::vector<qvNavRegion> regions;
    std::unique_ptr<qvNavGrid, void (*)(qvNavGrid*)> grid{nullptr, nullptr};  // null until finalised
    void* builder = nullptr;  // only while building
    qvNavBuildParams params = {};
    std::string materialPrefix;  // params.materialPrefix points here
    QV::Lump* worldRoot = nullptr;
    QV::Lump* obstacleRoot = nullptr;  // the hierarchy last registered for dynamic obstacles
    std::uint32_t obstacleOwnerType = 0;
};

// ---- The map ---------------------------------------------------------------------------------------------

// A new, empty map; the display's palette index is reset and its whole-map model forgotten.
qvNavMap* qv_Nav_NewMap();
// Copies the parameters in (the material prefix is copied too and its length computed) and sets the world
// root.
void qv_Nav_SetParams(qvNavMap* map, const qvNavBuildParams* params, QV::Lump* worldRoot);
// Frees the map and everything below it, then renews the engine-wide node pools (qv_NavState.h). Null does
// nothing.
void qv_Nav_Destroy(qvNavMap* map);
// The flags of a region; 0 for a region the map does not have.
std::uint32_t qv_Nav_GetRegionFlags(const qvNavMap* map, int region);

// The sum of the triangle counts of the root's qualifying models (owner type masked by the map's source
// mask equals its source value), wrapping at 32 bits; 0 when such a model has no geometry at all.
std::uint32_t qv_Nav_ComputeChecksum(QV::Lump* worldRoot, const qvNavMap* map);
// The map's sources: the qualifying models of lumps that are visible (flag 0x1), depth first, at most
// kQvNavMaxSources, each with its model's box in world space.
void qv_Nav_CollectSources(qvNavMap* map, QV::Lump* worldRoot);
// Region bounds (their faces' boxes, the top raised by 3 but not above the world's top) and the grid; then
// the faces' world corners (qv_Nav_MakeFaceCorners).
void qv_Nav_Finalise(qvNavMap* map);
// Makes every face's world corners anew from its source model through the lump's world matrix as it stands,
// for a caller that has moved a source lump since the map was finalised (until then that face's corners are
// fetched from the model). A face with a triangle its source does not have gets none.
void qv_Nav_MakeFaceCorners(qvNavMap* map);
// Recomputes every lump's world matrix of the hierarchy from the local matrices and marks it 0x200, so that
// vertex fetches use current matrices.
void qv_Nav_RefreshWorldMatrices(QV::Lump* worldRoot);

// ---- The region grid ---------------------------------------------------------------------------------------

// Sets the grid's box and makes its cells (at least one per axis, also for an empty or flat box).
void qv_NavGrid_SetBounds(qvNavGrid* grid, const qvBox& box);
// Files the region in every cell its box covers in X and Z.
void qv_NavGrid_InsertRegion(qvNavGrid* grid, qvNavRegion* region);
// Calls visit once for each region whose box meets the query box.
void qv_NavGrid_QueryBox(qvNavGrid* grid, const qvBox& box, void (*visit)(qvNavRegion* region, void* user), void* user);
// Frees the cells and entries.
void qv_NavGrid_Delete(qvNavGrid* grid);
