// Collision caches and face lists: the static triangles ("faces") of a root hierarchy that lie around a
// body, gathered once and reused while the body stays inside the gathered region.
//
// Faces live in face lists. A private list owns its entries (and may grow by a step); a list on a page
// draws its entries from a shared ring of face slots, the rolling cache page, so gathering needs no
// allocation:
//
//     page:  [ ...round r lists... | write position -> free slots ... ]
//
// A fill starts at the write position (a new round at slot 0 when fewer than 5 slots are left) and moves
// it past the faces taken. A list stays current while the page has not reused its slots: its stamp is the
// page's round, or the round is one further and its entries still lie at or past the write position, or
// it is empty. A list that outgrows the end of the ring moves its faces to the start and stays current,
// while every list filled earlier becomes stale.
//
// A collision cache holds a face list gathered from its root lump over a region (the gather box in the
// gather placement's frame), the filters of that gather, a margin added to each gathered region, and an
// optional sub-list of pointers to the faces near the body's current box.
//
// Errors (engine codes): 72 "No model.", 207 "dynamics: Attempt to resize rolling cache", 208
// "dynamics: Copy faces too big", 209 "dynamics: Copy vertices too big", 211 "dynamics: Face list full",
// 212 (a query was stopped by its callback), 214 "dynamics: Object has no cache".
//
// Threads: the dynamics (game-update) thread; gathers run under one engine-wide lock.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstddef>
#include <cstdint>

namespace QV {
class Lump;
class Material;
}  // namespace QV

inline constexpr int kQvFaceError_NoModel = 72;
inline constexpr int kQvFaceError_ResizePage = 207;
inline constexpr int kQvFaceError_CopyFaces = 208;
inline constexpr int kQvFaceError_CopyVertices = 209;
inline constexpr int kQvFaceError_ListFull = 211;
inline constexpr int kQvFaceError_QueryStopped = 212;
inline constexpr int kQvFaceError_NoCache = 214;
// The text of an error code of this module, or null.
const char* qv_FaceCache_ErrorText(int code);

// Face flags beyond the triangle's own.
inline constexpr std::uint32_t kQvFace_Special = 0x1000;
inline constexpr std::uint32_t kQvFace_DoubleSided = 0x10000;

struct qvFace {
    QV::Lump* owner;
    std::int32_t triangle;
    std::uint32_t flags;
    QV::Material* material;
    std::uint32_t surface;
    qvV3 normal;
    float planeDistance;
    qvV3 vertices[3];
};

struct qvFaceList {
    std::int32_t capacity;
    std::int32_t count;
    std::int32_t limit;          // on a page: most faces one fill may take (0: the page's); private: growth step
    std::uint8_t indirect;       // entries are pointers to faces held elsewhere
    qvFaceList* page;            // the rolling page drawn from, or null
    std::uint32_t stamp;         // the page's round when filled; a page's own round
    std::uint32_t firstSpecial;  // index + 1 of the first special face of the last fill, 0 none
    std::uint32_t severalSpecial;
    void* entries;               // qvFace[] or qvFace*[]
    std::uint8_t ownsEntries;    // private lists own their block
    void* parent;                // the block that owns the record and the entries, or null
};

struct qvGatheredVertex {
    QV::Lump* owner;
    std::int32_t index;
    qvV3 position;
};

struct qvVertexList {
    std::int32_t capacity;
    std::int32_t count;
    std::int32_t growth;
    qvGatheredVertex* entries;
    void* parent;  // the block that owns the record and the entries, or null
};

// A bump buffer to carve lists from: base, bytes used, size.
struct qvBumpBuffer {
    std::uint8_t* base;
    std::size_t used;
    std::size_t size;
};

struct qvDynCache {
    QV::Lump* root;
    qvFaceList* faces;
    qvFaceList* subList;
    std::uint32_t ownerMask, ownerValue;
    std::uint32_t materialMask, materialValue;
    std::uint8_t valid;
    std::uint8_t wakeOnly;
    qvBox margin;
    qvM34 subListPlacement;
    qvBox subListBox;
    qvM34 gatherPlacement;
    qvM34 gatherInverse;
    qvBox gatherBox;
    std::uint32_t firstSpecial, severalSpecial;
    float verticalReach;
    qvDynCache* next;
};

// ---- Face lists --------------------------------------------------------------------------------------

qvFaceList* qv_FaceList_Create(int capacity, int growth);
qvFaceList* qv_FaceList_CreateIn(void* parent, int capacity, int growth);
qvFaceList* qv_FaceList_CreateFixed(void* parent, int capacity);
qvFaceList* qv_FaceList_CreateIndirect(int capacity);
qvFaceList* qv_FaceList_CreateOnPage(void* parent, qvFaceList* page);
std::size_t qv_FaceList_SizeFor(int n);
qvFaceList* qv_FaceList_AllocFrom(qvBumpBuffer* buffer, int n);
qvFaceList* qv_FaceList_AllocIndirectFrom(qvBumpBuffer* buffer, int n);
void qv_FaceList_Free(qvFaceList* list);
int qv_FaceList_Resize(qvFaceList* list, int capacity);
int qv_FaceList_Copy(qvFaceList* destination, const qvFaceList* source);
void qv_FaceList_Invalidate(qvFaceList* list);
bool qv_FaceList_IsCurrent(const qvFaceList* list);
void qv_FaceList_BeginFill(qvFaceList* list);
void qv_FaceList_EndFill(qvFaceList* list);
// 0 when there is room again, non-zero when the list is full.
int qv_FaceList_Grow(qvFaceList* list);
// Appends a face (a list of faces) or a pointer (an indirect list), growing when full; 211 when full.
int qv_FaceList_Append(qvFaceList* list, const qvFace& face);
int qv_FaceList_AppendPointer(qvFaceList* list, qvFace* face);
qvFace* qv_FaceList_At(const qvFaceList* list, int i);

// The process-wide default rolling page (1000 face slots, no per-fill limit), made on first use.
qvFaceList* qv_DynCache_GetDefaultPage();
// Frees the default page (engine shut-down).
void qv_DynCache_FreeDefaultPage();

qvVertexList* qv_VertexList_Create(int capacity, int growth);
qvVertexList* qv_VertexList_CreateIn(void* parent, int capacity);
int qv_VertexList_Resize(qvVertexList* list, int capacity);
int qv_VertexList_Copy(qvVertexList* destination, const qvVertexList* source);
int qv_VertexList_Grow(qvVertexList* list);
void qv_VertexList_Free(qvVertexList* list);

// ---- Caches --------------------------------------------------------------------------------------------

qvDynCache* qv_DynCache_Create(void* parent, QV::Lump* root, int faceCapacity, bool fixed, int subListCapacity,
                               bool subListGrowable, std::uint32_t ownerMask, std::uint32_t ownerValue,
                               std::uint32_t materialMask, std::uint32_t materialValue);
qvDynCache* qv_DynCache_CreateOnPage(QV::Lump* root, qvFaceList* page);
void qv_DynCache_Free(qvDynCache* cache);

QV::Lump* qv_DynCache_GetRoot(qvDynCache* cache);  // marks the cache not valid
void qv_DynCache_SetRoot(qvDynCache* cache, QV::Lump* root);
void qv_DynCache_GetOwnerFilter(const qvDynCache* cache, std::uint32_t* mask, std::uint32_t* value);
void qv_DynCache_SetOwnerFilter(qvDynCache* cache, std::uint32_t mask, std::uint32_t value);
void qv_DynCache_GetMaterialFilter(const qvDynCache* cache, std::uint32_t* mask, std::uint32_t* value);
void qv_DynCache_SetMaterialFilter(qvDynCache* cache, std::uint32_t mask, std::uint32_t value);
void qv_DynCache_GetMargin(const qvDynCache* cache, qvBox* margin);
void qv_DynCache_SetMargin(qvDynCache* cache, const qvBox& margin);
void qv_DynCache_GetGatherRegion(const qvDynCache* cache, qvM34* placement, qvBox* box);
void qv_DynCache_GetSubListRegion(const qvDynCache* cache, qvM34* placement, qvBox* box);
qvFaceList* qv_DynCache_GetFaces(const qvDynCache* cache);
qvFaceList* qv_DynCache_GetSubList(const qvDynCache* cache);
void qv_DynCache_Invalidate(qvDynCache* cache);
void qv_DynCache_SetFilled(qvDynCache* cache, bool on);
bool qv_DynCache_IsCurrent(const qvDynCache* cache);
bool qv_DynCache_NeedsGather(const qvDynCache* cache, const qvBox& box, const qvM34& placement);
// Rebuilds the sub-list from the stored sub-list box and placement.
bool qv_DynCache_RefreshSubList(qvDynCache* cache);
// Refills the sub-list with the faces of the list that meet the box placed by the placement; true when
// the sub-list became full and could not grow.
bool qv_DynCache_BuildSubList(const qvFaceList* faces, const qvBox& box, const qvM34& placement, qvFaceList* subList);
// One gather over the cache's region; the lump query's error (0).
int qv_DynCache_Gather(qvDynCache* cache, void* body, bool ordered);
// Sets the gather region without gathering: the box placed by the placement, grown by the displacement (a
// world vector) and by the box carried to the next placement when given, plus the cache's margin.
void qv_DynCache_SetGatherRegion(qvDynCache* cache, const qvBox& box, const qvM34& placement, const qvM34* nextPlacement,
                                 const qvV3* displacement);
int qv_DynCache_Update(qvDynCache* cache, const qvBox& box, const qvM34& placement, const qvM34* nextPlacement,
                       const qvV3* displacement, void* body, int* refreshed, bool ordered);

// Reloads a face's vertices from its owner's model through the owner's current world matrix, and its
// material; 72 when the owner has no model.
int qv_Face_Refresh(qvFace* face);
