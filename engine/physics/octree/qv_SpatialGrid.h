// qvSpatialGrid: uniform grids over x and z (one layer in y) that the navigation map sorts its triangles
// and regions into, so that a neighbour search or a box query looks only at nearby cells.
//
//   fine point grid   cells of at most 40 units; an entry (the caller's record, which starts with the
//                     list links) is filed in the one cell of its point; oversized entries go to the
//                     overflow list. Queries do not de-duplicate: each entry is in one list.
//   coarse box grid   cells of at most 400 units; a region is filed in every cell its box spans through
//                     link records, and queries meet each region once through a stamp.
//
// Lists are intrusive and doubly linked; a cell head is {first, last}, and an empty list's last points at
// the head itself. New entries go to the head. Indices are clamped to the grid at both ends, so an entry
// or a query box outside the grid reaches the border cells instead of memory beside the array.
//
// Threads: a grid is built on one thread and queried under the navigation's lock (the ped lock, held
// shared); the box grid's stamp makes its queries single-threaded per grid.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/containers/qv_FlagBits.h"

#include <cstdint>

class qvRWSpinLock;
class qvRWSpinLockReadGuard;

// The links a point-grid entry starts with, and a list head (next = first, prev = last).
struct qvGridLink {
    qvGridLink* next;
    qvGridLink* prev;
};

struct qvSpatialRegion;

// A box-grid link: its place in a cell's list (first), its place in its region's list, cell and region.
struct qvSpatialGridLink {
    qvGridLink cell;
    qvSpatialGridLink* regionNext;
    qvSpatialGridLink* regionPrev;
    std::uint32_t cellIndex;
    qvSpatialRegion* region;
};

// A region of the box grid: its links, the stamp of the last query that met it, its box.
struct qvSpatialRegion {
    qvSpatialGridLink* firstLink;
    qvSpatialGridLink* lastLink;
    std::uint32_t stamp;
    qvBox box;
};

struct qvSpatialGrid {
    qvGridLink* cells;     // nx * ny * nz heads
    qvGridLink overflow;   // head of the overflow list
    qvBox bounds;
    qvV3 cellSize;
    std::int32_t nx, ny, nz;
    std::uint32_t stamp;
};

// An empty record: no cells, an empty overflow list, stamp 0.
void qvSpatialGrid_Construct(qvSpatialGrid* grid);
void qvSpatialGrid_InitFine(qvSpatialGrid* grid, const qvBox& box);
void qvSpatialGrid_InitCoarse(qvSpatialGrid* grid, const qvBox& box);
void qvSpatialGrid_InsertPoint(qvSpatialGrid* grid, qvGridLink* entry, const qvV3& point);
void qvSpatialGrid_InsertOverflow(qvSpatialGrid* grid, qvGridLink* entry);
void qvSpatialGrid_InsertBox(qvSpatialGrid* grid, qvSpatialRegion* region);
// Files a region in the box grid's overflow list (met by every query).
void qvSpatialGrid_InsertBoxOverflow(qvSpatialGrid* grid, qvSpatialRegion* region);
// Every entry of the cells the box spans, then every overflow entry.
void qvSpatialGrid_QueryPoints(qvSpatialGrid* grid, const qvBox& box, void (*visit)(qvGridLink* entry, void* user), void* user);
// Each region of the spanned cells whose box meets the query box (touching counts), once; then each
// overflow region not yet met, without a box test.
void qvSpatialGrid_QueryBoxes(qvSpatialGrid* grid, const qvBox& box,
                              void (*handler)(qvSpatialRegion* region, const qvBox& box, void* user), void* user);
// Frees every link of a box grid and the cell heads; Delete frees the record (made with new) too.
void qvSpatialGrid_DestroyBoxes(qvSpatialGrid* grid);
void qvSpatialGrid_Delete(qvSpatialGrid* grid);
// Frees the cell heads of a point grid (its entries are the caller's).
void qvSpatialGrid_FreeCells(qvSpatialGrid* grid);

// Intrusive list operations.
void qvGridList_Init(qvGridLink* head);
void qvGridList_PushFront(qvGridLink* head, qvGridLink* entry);
void qvGridList_Unlink(qvGridLink* head, qvGridLink* entry);

// ---- Edge joins of the navigation builder ---------------------------------------------------------------

// What the classifier asks of the navigation builder, about its triangles (opaque here) and its context.
struct qvNavJoinOps {
    // Edge i of the triangle has exactly one join covering the whole edge (end - start = 255); its kind.
    bool (*singleFullJoin)(const void* triangle, int edge, int* kind);
    // The candidate's usable marker is set.
    bool (*usable)(const void* candidate);
    // Height difference and overlap (0..255 along the edge) of edge i of the triangle against the
    // candidate; false when they do not match.
    bool (*match)(void* context, void* triangle, int edge, void* candidate, float* height, int* start, int* end);
    std::uint32_t (*group)(const void* triangle);
    std::uint32_t (*flags)(const void* triangle);
    void (*setFlags)(void* triangle, std::uint32_t flags);
    std::uint16_t (*regionId)(const void* triangle);
    std::int32_t (*index)(void* context, const void* triangle);
    void (*addJoin)(void* triangle, int edge, int kind, int start, int end, std::int32_t candidateIndex, std::uint16_t regionId);
    void (*enqueue)(void* context, void* candidate);
    // The context's limits: step down and up, and the flat band (upper, lower).
    void (*limits)(const void* context, float* stepDown, float* stepUp, float* flatUpper, float* flatLower);
};

struct qvNavJoinClassifier {
    void* triangle;
    void* context;
    const qvNavJoinOps* ops;
};

inline constexpr int kNavJoin_Flat = 0;
inline constexpr int kNavJoin_Border = 1;
inline constexpr int kNavJoin_StepDown = 2;
inline constexpr int kNavJoin_StepUp = 3;

// The bits of a navigation triangle's flag word that the classifier reads and sets.
// Queued for the region flood fill: a flat neighbour already queued is not queued again.
inline constexpr std::uint32_t kNavTriangle_Queued = 0x1;
// Lies on a region border (set when a border join is made to it).
inline constexpr std::uint32_t kNavTriangle_Border = 0x2;
// Always joined as a border, whatever its height.
inline constexpr std::uint32_t kNavTriangle_ForcedBorder = 0x8;
static_assert(qv_FlagBits_Distinct({kNavTriangle_Queued, kNavTriangle_Border, kNavTriangle_ForcedBorder}),
              "each bit of a navigation triangle's flag word has one constant");

void qvNavJoin_ClassifyEdges(const qvNavJoinClassifier& classifier, void* candidate);

// ---- Read guards of the ped lock ----------------------------------------------------------------------------

// Shared hold of the lock, waiting (yielding) while another thread writes.
void PedLock_ReadGuard(qvRWSpinLock& lock, qvRWSpinLockReadGuard& guard);
// The same without waiting: the guard stays empty while another thread writes.
void PedLock_TryReadGuard(qvRWSpinLock& lock, qvRWSpinLockReadGuard& guard);
void PedLock_ReleaseReadGuard(qvRWSpinLockReadGuard& guard);
