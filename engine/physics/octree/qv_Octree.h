// qvOctree: the level octree over the static collision triangles of a lump hierarchy (or of one large
// model), the dynamic items filed in it, its box queries and ray casts, and its stored form.
//
// One tree serves a whole hierarchy: every lump of it that carries a model is a part of the tree, placed
// by its matrix relative to the hierarchy's root lump (the owner). Inner cells (nodes) are halved about
// their centre on the axes they split (1, 2, 4 or 8 children); cells that are not split are leaves, which
// list their triangles as packed 16-bit codes:
//
//     part index, then triangle indices (<= 0xFF00), each of which starts a run;
//     0xFF00 + n (n = 1..253): the n triangles that follow the run so far;
//     0xFFFE: the next code is another part index;     0xFFFF: end of the list.
//
// So a part holds at most 65,281 triangles and a tree at most 32,767 parts; builds and reads refuse more.
// Leaves also hold the items (lumps that move inside the owner's space) whose placed box meets them;
// items whose box leaves the tree bounds are kept on the tree's outside list too.
//
// Queries visit each triangle and each item at most once: a part's visited bits (one per triangle) and
// an item's visit stamp are set by the running query and cleared when it ends. Box queries keep a
// per-thread state (running flag, hit count, next link of the item walk) so that a callback may start a
// nested query or remove items.
//
// Threads: building runs on the loading thread, one build at a time. Queries on one tree run on one
// thread at a time (they write the visited bits). Changes of link lists (filing and removing items) are
// made under the octree lock; the four shared pools lock themselves.
#pragma once

#include "engine/content/lump/qv_LumpRay.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV {
class ByteCursor;
class Lump;
class Material;
class Model;
class LumpWriter;
}  // namespace QV

// The ray filter of lump ray casts: flag word, face-material mask/value, lump tag mask/value, item tag
// mask/value (the tag word of a lump is its ownerType).
using qvRayFilter = QV::LumpRayFilter;

inline constexpr std::uint16_t kOctreeCode_MaxTriangle = 0xFF00;
inline constexpr std::uint16_t kOctreeCode_MaxRun = 0xFFFD;
inline constexpr std::uint16_t kOctreeCode_NextPart = 0xFFFE;
inline constexpr std::uint16_t kOctreeCode_End = 0xFFFF;
inline constexpr int kOctree_MaxPartTriangles = 65281;
inline constexpr int kOctree_MaxParts = 32767;

struct qvOctree;
struct qvOctreeLeaf;
struct qvFaceTree;
struct qvFaceTreeTriangle;

// A link of a leaf's item list, of a tree's outside list (targets items) or of an item's leaves list
// (targets leaves).
struct qvOctreeLink {
    qvOctreeLink* next;
    void* target;
};

// A dynamic item: the lump's box (in its own space) carried into tree space by the placement.
struct qvOctreeItem {
    const qvBox* bounds;
    const qvM34* placement;        // null: the box is in tree space already
    QV::Lump* lump;
    qvOctreeLink* leaves;          // the leaves it is filed in
    std::uint32_t visitStamp;      // the last query that met it; 0 after filing
    qvOctree* tree;
    qvBox* ownedBounds;            // made by qv_Lump_AddToOctree, freed with the item
    qvM34* ownedPlacement;
    qvOctreeItem* liveNext;        // every live item, so that a released tree can let go of its own
    qvOctreeItem* livePrev;
};

struct qvOctreePart {
    QV::Lump* lump;                // null in a model octree
    QV::Model* model;
    qvFaceTree* faceTree;          // owned; the bounding-volume tree of its triangles (null without a model)
    std::uint16_t visitChain;      // while a query runs: 1 + next part in its chain, 0xFFFF last; 0 not chained
    qvM34* placement;              // owned; null stands for the identity
    qvM34* inversePlacement;       // owned; null when placement is
    qvBox bounds;                  // the model's box placed, in tree space
    std::int32_t polygonCount;
    std::uint32_t* marks;          // building: a stamp per triangle; built: a visited bit per triangle
    std::uint32_t markCount;       // entries of marks
};

struct qvOctreeNode {
    std::uint8_t splitAxes;        // 1 x, 2 y, 4 z
    std::uint8_t leafMask;         // bit i: child i is a leaf
    void* children[8];             // qvOctreeNode* or qvOctreeLeaf* (leafMask); null where absent
};

struct qvOctreeLeaf {
    std::uint16_t* codes;          // the packed triangle list, null when the cell has none
    qvOctreeLink* items;
};

struct qvOctree {
    qvOctreeNode* root;
    QV::Lump* owner;               // null in a model octree
    qvBox bounds;                  // the root cell, in the owner's space
    qvOctreeLink* outside;         // items whose box is not wholly inside bounds
    std::int32_t partCount;
    qvOctreePart* parts;
};

// One running query.
struct qvOctreeVisit {
    qvOctree* tree;
    qvBox box;                     // item filing: the item's tree-space box
    qvOctreeItem* subject;         // item filing: the item
    const QV::LumpRay* ray;
    qvV3 current;                  // where the ray walk is
    float maxDistance;
    bool found;
    const qvRayFilter* filter;
    bool testTriangles, testItems, stopAtFirst;
    QV::Lump* hitLump;
    std::int32_t hitFace;
    float hitU, hitV;
    std::uint16_t chain;           // parts whose visited bits this query set (index + 1; 0 ends)
    std::uint32_t stamp;
    // A caller's own triangle test in place of the octree's (the model-tree search): face n of the part's
    // model against the ray in the part's space; on a hit it lowers *limit and answers true.
    bool (*faceTest)(void* user, const QV::LumpRay& ray, int face, float* limit);
    void* faceUser;
};

// A box query: the region in the caller's frame, its box in tree space, the frames and the tag filter.
struct qvOctreeQuery {
    qvOctree* tree;
    qvBox region;
    const qvBox* treeBox;
    const qvM34* polygonMatrix;    // tree space -> region space, or null
    const qvM34* itemMatrix;       // region space -> tree space, or null
    std::uint32_t tagMask, tagValue;
};

using qvOctreeItemCallback = void* (*)(qvOctreeItem* item, void* user);
using qvOctreePolygonCallback = void* (*)(qvOctreePart* part, int triangle, void* user);
using qvOctreeLeafDoneCallback = void (*)(std::uint32_t hitsBefore, std::uint32_t hitsAfter, void* user);

// ---- Pools, life, parts, nodes and leaves --------------------------------------------------------------

// The four shared pools (items, leaf links, item links, item boxes), each made only when missing.
void qv_Octree_CreatePools();
void qv_Octree_FreePools();
// The number of live trees (built, read or model trees not yet released).
int qv_Octree_GetLiveCount();
// A new record with that many zeroed parts and the owner, no root, no outside list; counts as live.
qvOctree* qv_Octree_Create(int partCount, QV::Lump* owner);
void qv_Octree_Init(qvOctree* tree, int partCount, QV::Lump* owner);
// Frees the parts and the node tree (not the record).
void qv_Octree_Destroy(qvOctree* tree);
// Destroys and frees the record.
void qv_Octree_Free(qvOctree* tree);
// Nothing for null; else its items are unfiled (left without a tree), one live tree less and
// qv_Octree_Free. The pools go when no tree and no item is left.
void qv_Octree_Release(qvOctree* tree);
// Unfiles every item of the tree (filed or not) and leaves it without one.
void qv_Octree_OrphanItems(qvOctree* tree);
// Items alive (made and not freed); the pools stay while any is.
void qv_Octree_CountItem(int delta);

void qv_OctreeNode_Init(qvOctreeNode* node);
void qv_OctreeNode_FreeChildren(qvOctreeNode* node);
void qv_OctreeLeaf_Init(qvOctreeLeaf* leaf);
void qv_OctreeLeaf_CopyList(qvOctreeLeaf* leaf, int count, const std::uint16_t* codes);
// Codes up to and including the 0xFFFF; 0 without a list.
int qv_OctreeLeaf_CountEntries(const qvOctreeLeaf* leaf);
int qv_OctreeNode_CountListEntries(const qvOctreeNode* node);
// Appends the codes of a run of k further triangles (nothing for 0).
void qv_OctreeLeaf_WriteRun(std::vector<std::uint16_t>& codes, std::uint16_t k);
// Whether count codes form a leaf list of the tree: each group names a part of the tree and triangles of
// its model, and the list ends with its only 0xFFFF.
bool qv_OctreeLeaf_CodesValid(const qvOctree* tree, const std::uint16_t* codes, std::size_t count);

void qv_OctreePart_Init(qvOctreePart* part);
void qv_OctreePart_Destroy(qvOctreePart* part);
void qv_OctreePart_SetPolygonCount(qvOctreePart* part, int count);
// Builds the part's tree of its model's triangles (after its count is set), which the ray casts and the box
// queries walk for triangles; the cells keep the items.
void qv_OctreePart_BuildFaceTree(qvOctreePart* part);
void qv_OctreePart_ResetVisitBits(qvOctreePart* part);
void qv_OctreePart_ClearVisitBits(qvOctreePart* part);
bool qv_OctreePart_VisitBitsClear(const qvOctreePart* part);
void qv_OctreePart_SetVisitBit(qvOctreePart* part, int n);
bool qv_OctreePart_TestVisitBit(const qvOctreePart* part, int n);
bool qv_Octree_HasPartForLump(const qvOctree* tree, const QV::Lump* lump);
struct qvOctreePartCache {
    const QV::Lump* lump;
    qvOctreePart* part;
};
qvOctreePart* qv_Octree_FindPartCached(qvOctreePartCache* cache, const QV::Lump* lump, qvOctree* tree);

// ---- Cells, visits and the lock ---------------------------------------------------------------------

// The box of child n of a node's cell; false when the child is absent or uses an axis the node does not
// split.
bool qv_OctreeCell_ChildBox(const qvOctreeNode* node, int n, const qvBox& box, qvBox* out);
// The same without asking whether the child exists.
void qv_OctreeCell_SplitChildBox(std::uint8_t splitAxes, int n, const qvBox& box, qvBox* out);
void qv_OctreeVisit_Begin(qvOctreeVisit* visit, qvOctree* tree);
void qv_OctreeVisit_End(qvOctreeVisit* visit);
// Advances the process-wide visit stamp (never 0) and returns it.
std::uint32_t qv_OctreeVisit_NextStamp();
// Sets the process-wide visit counter (the last stamp handed out); the next stamp follows it.
void qv_OctreeVisit_SetCounter(std::uint32_t last);
// Adds a part to the visit's chain unless it is chained already.
void qv_OctreeVisit_ChainPart(qvOctreeVisit* visit, int partIndex);
void qv_Octree_Lock();
void qv_Octree_Unlock();

// ---- Building --------------------------------------------------------------------------------------------

// An octree over the owner's hierarchy; null (logged) when a part has more than 65,281 triangles or the
// hierarchy more than 32,767 modelled lumps.
qvOctree* qv_Octree_BuildFromLump(QV::Lump* owner);
// Replaces (and releases) the model's octree by a new one; null (logged) above 65,281 triangles.
qvOctree* qv_Model_BuildOctree(QV::Model* model);
// The split axes of a cell over tree-space triangles (three vertices each).
std::uint8_t qv_Octree_ChooseSplitAxes(const qvV3 (*triangles)[3], int count, const qvV3& centre, const qvBox& cell);

// ---- Items -----------------------------------------------------------------------------------------------

void qv_Lump_AddToOctree(QV::Lump* lump, const qvBox* bounds, const qvM34* placement);
// Bounds and placement, when given, stay the caller's: the item keeps the pointers, so they must outlive it;
// when null, the item makes its own from the lump's hierarchy.
void qv_Lump_AddToOctreeAndInsert(QV::Lump* lump, const qvBox* bounds, const qvM34* placement);
void qv_OctreeItem_Insert(qvOctreeItem* item);
bool qv_OctreeItem_Remove(qvOctreeItem* item);
void qv_OctreeItem_SetPlacement(QV::Lump* lump, const qvBox* bounds, const qvM34* placement);
void qv_OctreeItem_Refile(qvOctreeItem* item);
qvOctreeItem* qv_OctreeItem_Alloc(const void* key);
// Returns the item (and any bounds and placement made for it) to the pools.
void qv_OctreeItem_Free(qvOctreeItem* item);
void qv_OctreeLinkList_Push(void* target, qvOctreeLink** head);
bool qv_OctreeLinkList_RemoveItem(qvOctreeItem* item, qvOctreeLink** head);
// What a lump's release does with its octree slot: frees its own tree, or removes and frees its item.
void qv_Octree_ReleaseLumpSlot(QV::Lump* lump);

// ---- Queries ---------------------------------------------------------------------------------------------

void* qv_Octree_QueryBox(qvOctree* tree, const qvBox& region, const qvM34* treeToRegion, const qvM34* regionToTree,
                         const qvBox* treeBox, qvOctreePolygonCallback polygonCallback,
                         qvOctreeLeafDoneCallback leafDoneCallback, qvOctreeItemCallback itemCallback, void* user,
                         std::uint32_t tagMask, std::uint32_t tagValue);
bool qv_Octree_RayIntersect(qvOctree* tree, const QV::LumpRay& ray, const qvRayFilter* filter, bool testTriangles,
                            bool testItems, float* maxDistance, QV::Lump** hitLump, int* hitFace, float* hitUV);
// Walks a model's own octree along the ray (in the model's space) and hands each candidate face, once, to
// test, which applies the caller's triangle test and lowers *limit on a hit; the walk passes by what lies
// beyond *limit. With stop_at_first it ends at the first hit. True when a face was hit.
using qvModelTreeFaceTest = bool (*)(void* user, const QV::LumpRay& ray, int face, float* limit);
bool qv_ModelTree_Search(qvOctree* tree, const QV::LumpRay& ray, bool stop_at_first, float* limit,
                         qvModelTreeFaceTest test, void* user);
bool qv_Octree_SameFiling(const qvOctree* tree, const qvBox& boxA, const qvM34& matrixA, const qvBox& boxB,
                          const qvM34& matrixB);
bool qv_Octree_IsQueryRunning();
void qv_Octree_AddHits(std::uint32_t n);

// Exact overlap of triangle n of a model (placed by the part placement, then the query's polygon matrix)
// with the query's region box.
bool qv_Triangle_OverlapsBox(const QV::Model* model, int n, const qvM34* partPlacement, const qvOctreeQuery& query);
// The same for three points already in the box's frame.
bool qv_Triangle_OverlapsBoxPoints(const qvV3& a, const qvV3& b, const qvV3& c, const qvBox& box);
bool qv_Segment_OverlapsBox(const qvBox& box, const qvV3& p, const qvV3& q);
// Whether the box edge along the third axis, at the box's coordinates on axes a and b (0-2 min, 3-5 max),
// crosses the triangle (whose plane is given).
bool qv_BoxEdge_PiercesTriangle(int a, const qvBox& box, int b, const qvV3* triangle, const qvPlane& plane);
// The plane of three points: n = (b - a) x (c - a), not normalised, d = n . a.
void qv_Plane_FromPoints(const qvV3& a, const qvV3& b, const qvV3& c, qvPlane* out);
// The segment-triangle test of ray casts against face n of a model: hits with 0 < t <= *tMax lower
// *tMax and give the weights of corners 1 (u) and 2 (v).
bool qv_Model_RayTriangle(const QV::LumpRay& ray, const qvRayFilter* filter, float* tMax, const QV::Model* model, int n,
                          float* u, float* v);
// The same test against a part's copy of the triangle (the same arithmetic, so the same answers).
bool qv_OctreeTriangle_Ray(const QV::LumpRay& ray, const qvRayFilter* filter, float* tMax, const qvFaceTreeTriangle& triangle,
                           float* u, float* v);

// ---- Stream ----------------------------------------------------------------------------------------------

// The octree chunk, version 5.
void qv_Octree_Write(const qvOctree* tree, QV::LumpWriter& out);
// Reads a chunk of versions 0-5 (version -1: the chunk's own field); null with a log line when the chunk is
// malformed, does not fit the owner's hierarchy or its checksum differs. Below version 4 the tree is
// rebuilt from the owner. stale (optional) is set when the chunk was read whole but gave no tree (its
// models changed since, or an old chunk's rebuild made none): the cursor is then past the chunk.
qvOctree* qv_Octree_Read(QV::ByteCursor& cursor, QV::Lump* owner, int version, bool* stale = nullptr);
std::uint32_t qv_Octree_Checksum(const qvOctree* tree, int version);

// Fills the lump code's octree slots (ray casts, building, reading, writing, release).
void qv_Octree_InstallLumpHooks();
