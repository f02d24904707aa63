// Face lists, rolling pages, vertex lists and collision caches.
#include "engine/physics/collision/qv_DynFaceCaches.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Size in faces of the shared default page that qv_DynCache_GetDefaultPage makes on first use.
constexpr int kDefaultPageFaces = 1000;
// A page starts a new round when fewer than this many slots are left. On a page of 1000, a count
// of 995 still leaves a fill its 5 slots, while 996 starts again at slot 0.
constexpr int kRoundRestartSlack = 5;
// Entries added per growth step to a cache's own face list, and to its sub-list when that may
// grow.
constexpr int kCacheGrowth = 10;

// Indirect lists hold pointers to faces kept elsewhere, direct lists hold the faces themselves.
// Block sizes and copies of entries go through this so that one record type serves both.
std::size_t EntrySize(const qvFaceList* list) { return list->indirect ? sizeof(qvFace*) : sizeof(qvFace); }

// The block comes back zeroed, and the makers below rely on that for the fields they do not set.
// With a parent the block becomes its child, so FreeBlock must later be given the same parent.
void* AllocBlock(void* parent, std::size_t bytes) {
    return parent ? qv_Mem_Alloc(bytes, QV_MEM_ZERO | QV_MEM_PARENT, parent) : qv_Mem_Alloc(bytes, QV_MEM_ZERO);
}

void FreeBlock(void* parent, void* block) {
    if (!block) return;
    if (parent) {
        qv_Mem_RemoveChild(block, parent);
    } else {
        qv_Mem_Free(block);
    }
}

// A new zeroed entry block of the list (owned like its record); the old one is the caller's to free.
void* AllocEntries(const qvFaceList* list, int capacity) {
    // A capacity of zero or less gives null without an allocation, so a caller must look at the
    // capacity before it reads null as a failure.
    return capacity > 0 ? AllocBlock(list->parent, static_cast<std::size_t>(capacity) * EntrySize(list)) : nullptr;
}

// Entries that lie in a rolling page or a bump buffer are not owned by the list and are left alone
// here.
void FreeEntries(qvFaceList* list, void* entries) {
    if (list->ownsEntries) FreeBlock(list->parent, entries);
}

// The growth goes into limit, which has two meanings: for a list with its own entries it is the
// step by which it grows (0: fixed size), for a list on a page it is the most faces one fill may
// take (0: the page's limit).
qvFaceList* MakeList(void* parent, int capacity, int growth, bool indirect) {
    auto* list = static_cast<qvFaceList*>(AllocBlock(parent, sizeof(qvFaceList)));
    if (!list) return nullptr;
    list->parent = parent;
    list->indirect = indirect ? 1 : 0;
    list->limit = growth;
    if (capacity > 0) {
        list->entries = AllocEntries(list, capacity);
        // Without its entries the list is of no use, so the record is given back and the caller
        // sees one plain null.
        if (!list->entries) {
            FreeBlock(parent, list);
            return nullptr;
        }
        list->capacity = capacity;
        list->ownsEntries = 1;
    }
    return list;
}

std::uintptr_t PageStart(const qvFaceList* page) { return reinterpret_cast<std::uintptr_t>(page->entries); }

// The slot index of a list's entries within its page.
std::int64_t SlotOf(const qvFaceList* list) {
    // The division by the size of a whole face holds because lists on a page are direct. The
    // entries must already point into the page, which is so once BeginFill has run.
    return static_cast<std::int64_t>((reinterpret_cast<std::uintptr_t>(list->entries) - PageStart(list->page)) / sizeof(qvFace));
}

// The list's own limit goes before the page's, and 0 from both means no limit. Only for lists on a
// page, since the page is read without a check.
int ListLimit(const qvFaceList* list) { return list->limit ? list->limit : list->page->limit; }

void TransformInto(const qvM34& inverse, const qvM34& placement, const qvBox& box, qvBox* out) {
    // The box placed by placement, carried into the frame whose inverse is given.
    qvM34 relative;
    // The placement is applied first and the inverse second: local to world, then world to the
    // target frame.
    qv_M34_Mul(&relative, placement, inverse);
    qv_Box_Transform(out, box, relative);
}

// Copies the special-face marks from the list to the cache. On a wake-only gather the list was not
// filled, so the marks it already had are copied.
void FillDone(qvDynCache* cache) {
    cache->firstSpecial = cache->faces ? cache->faces->firstSpecial : 0;
    cache->severalSpecial = cache->faces ? cache->faces->severalSpecial : 0;
}

}  // namespace

// Gives null for 0 and for any code not listed, so a caller must check before it prints.
const char* qv_FaceCache_ErrorText(int code) {
    switch (code) {
    case kQvFaceError_NoModel: return "No model.";
    case kQvFaceError_ResizePage: return "dynamics: Attempt to resize rolling cache";
    case kQvFaceError_CopyFaces: return "dynamics: Copy faces too big";
    case kQvFaceError_CopyVertices: return "dynamics: Copy vertices too big";
    case kQvFaceError_ListFull: return "dynamics: Face list full";
    case kQvFaceError_NoCache: return "dynamics: Object has no cache";
    default: return nullptr;
    }
}

// ---- Face lists --------------------------------------------------------------------------------------

qvFaceList* qv_FaceList_Create(int capacity, int growth) { return MakeList(nullptr, capacity, growth, false); }
qvFaceList* qv_FaceList_CreateIn(void* parent, int capacity, int growth) { return MakeList(parent, capacity, growth, false); }
// Growth 0 makes a full list refuse further faces with kQvFaceError_ListFull.
qvFaceList* qv_FaceList_CreateFixed(void* parent, int capacity) { return MakeList(parent, capacity, 0, false); }
// Made with a fixed size. A caller that wants growth sets limit afterwards, as qv_DynCache_Create
// does for its sub-list.
qvFaceList* qv_FaceList_CreateIndirect(int capacity) { return MakeList(nullptr, capacity, 0, true); }

// The list starts without slots of its own. BeginFill lends it a stretch of the page, and that
// stretch stays readable only while qv_FaceList_IsCurrent holds.
qvFaceList* qv_FaceList_CreateOnPage(void* parent, qvFaceList* page) {
    qvFaceList* list = MakeList(parent, 0, 0, false);
    if (list) list->page = page;
    return list;
}

// Bytes for the record and n direct entries, with a negative n counted as 0.
std::size_t qv_FaceList_SizeFor(int n) { return sizeof(qvFaceList) + static_cast<std::size_t>(std::max(n, 0)) * sizeof(qvFace); }

namespace {
// Takes the record and its entries from the buffer by moving its used mark. Such a list has no
// parent and does not own its entries, and its record is no block of the allocator, so it must not
// go to qv_FaceList_Free; its life ends with the buffer's contents.
qvFaceList* Carve(qvBumpBuffer* buffer, int n, bool indirect) {
    const auto take = [buffer](std::size_t bytes) -> void* {
        // Rounds the offset up to the alignment of a face. With an alignment of 8, a used mark of
        // 13 becomes (13 + 7) with the low three bits cleared, which is 16.
        const std::size_t at = (buffer->used + alignof(qvFace) - 1) & ~(alignof(qvFace) - 1);
        // Compares with the space left instead of adding bytes to the offset, so that a huge
        // request cannot wrap round and seem to fit.
        if (at > buffer->size || bytes > buffer->size - at) return nullptr;
        buffer->used = at + bytes;
        void* p = buffer->base + at;
        std::memset(p, 0, bytes);
        return p;
    };
    auto* list = static_cast<qvFaceList*>(take(sizeof(qvFaceList)));
    if (!list) return nullptr;
    list->indirect = indirect ? 1 : 0;
    if (n > 0) {
        list->entries = take(static_cast<std::size_t>(n) * EntrySize(list));
        // When the record fits but the entries do not, the list is still returned with capacity 0,
        // so a caller must check the capacity as well as the pointer.
        if (list->entries) list->capacity = n;
    }
    return list;
}
}  // namespace

qvFaceList* qv_FaceList_AllocFrom(qvBumpBuffer* buffer, int n) { return Carve(buffer, n, false); }
qvFaceList* qv_FaceList_AllocIndirectFrom(qvBumpBuffer* buffer, int n) { return Carve(buffer, n, true); }

void qv_FaceList_Free(qvFaceList* list) {
    if (!list) return;
    // The entries go first, because the record says who owns them and under which parent.
    FreeEntries(list, list->entries);
    FreeBlock(list->parent, list);
}

int qv_FaceList_Resize(qvFaceList* list, int capacity) {
    QV_ASSERT_MSG(list, "qv_FaceList_Resize needs its list");
    // The slots of such a list belong to its page, and their number is set by BeginFill and Grow.
    if (list->page) return kQvFaceError_ResizePage;
    capacity = std::max(capacity, 0);
    void* entries = AllocEntries(list, capacity);
    // Leaves before anything has changed, so after a failure the list still has its old entries
    // and count.
    if (capacity > 0 && !entries) return kQvFaceError_ListFull;
    // Shrinking drops entries from the end: 8 faces resized to a capacity of 5 keep the first 5.
    const int keep = std::min(list->count, capacity);
    if (keep > 0) std::memcpy(entries, list->entries, static_cast<std::size_t>(keep) * EntrySize(list));
    FreeEntries(list, list->entries);
    list->entries = entries;
    list->ownsEntries = 1;
    list->capacity = capacity;
    list->count = keep;
    // If this list serves as a page, its entries have just moved. A step of two puts the lists
    // filled on it out of date, including those that a step of one would still let pass.
    list->stamp += 2;
    return 0;
}

// Copies what fits and does not resize the destination: 12 faces into a capacity of 10 gives 10
// faces and kQvFaceError_CopyFaces. Both lists must be of the same kind, direct or indirect,
// because the destination's entry size is used for both. Stamps and special-face marks are not
// copied.
int qv_FaceList_Copy(qvFaceList* destination, const qvFaceList* source) {
    QV_ASSERT_MSG(destination && source, "qv_FaceList_Copy needs its destination and source");
    const int n = std::min(destination->capacity, source->count);
    if (n > 0) std::memcpy(destination->entries, source->entries, static_cast<std::size_t>(n) * EntrySize(destination));
    destination->count = std::max(n, 0);
    return source->count > destination->capacity ? kQvFaceError_CopyFaces : 0;
}

// Adds two because qv_FaceList_IsCurrent accepts a page that is one round ahead. After a step of
// one, lists late in the page would still count as current.
void qv_FaceList_Invalidate(qvFaceList* list) { list->stamp += 2; }

bool qv_FaceList_IsCurrent(const qvFaceList* list) {
    QV_ASSERT_MSG(list, "qv_FaceList_IsCurrent needs its list");
    const qvFaceList* page = list->page;
    // A list with its own entries cannot be overwritten by others, and an empty list has nothing
    // to lose.
    if (!page || list->count == 0) return true;
    if (list->stamp == page->stamp) return true;
    // The page has gone round once since this fill, but the new round has not yet reached the
    // list's first slot. A list starting at slot 600 stays current while the page count is 600 or
    // less and is lost at 601.
    return page->stamp == list->stamp + 1 && SlotOf(list) >= page->count;
}

// Opens a fill, to be closed by qv_FaceList_EndFill. The page count moves only at the end, so a
// second list begun on the same page in between would get the same slots.
void qv_FaceList_BeginFill(qvFaceList* list) {
    QV_ASSERT_MSG(list, "qv_FaceList_BeginFill needs its list");
    if (qvFaceList* page = list->page) {
        if (page->count > page->capacity - kRoundRestartSlack) {
            // The new stamp tells lists of the earlier round that their slots are about to be
            // reused.
            ++page->stamp;
            page->count = 0;
        }
        // The list borrows all the free slots, cut down to its limit. On a page of 1000 with 700
        // used and a limit of 50 it starts at slot 700 with a capacity of 50.
        list->entries = static_cast<qvFace*>(page->entries) + page->count;
        list->capacity = page->capacity - page->count;
        const int limit = ListLimit(list);
        if (limit > 0 && list->capacity > limit) list->capacity = limit;
        // Taken after the possible restart, so that the list belongs to the round it is filled in.
        list->stamp = page->stamp;
    }
    list->count = 0;
}

void qv_FaceList_EndFill(qvFaceList* list) {
    QV_ASSERT_MSG(list, "qv_FaceList_EndFill needs its list");
    if (qvFaceList* page = list->page) {
        // Claims only the slots in use. Cutting the capacity to the count hands the rest to the
        // next list, so a later append cannot write into them without going through Grow.
        page->count += list->count;
        list->capacity = list->count;
    }
}

// Returns 0 when there is room for at least one more entry and 1 when there is not. A list on a
// page moves to the page's start, other lists get a larger block.
int qv_FaceList_Grow(qvFaceList* list) {
    QV_ASSERT_MSG(list, "qv_FaceList_Grow needs its list");
    if (qvFaceList* page = list->page) {
        const int limit = ListLimit(list);
        // A list already at the page's start has no more room to win, and one at its limit may not
        // take more.
        if (list->entries == page->entries || (limit > 0 && list->count >= limit)) return 1;
        // The two stretches may overlap, hence memmove: 400 faces from slot 300 move to slots 0 to
        // 399, which share 300 to 399 with the source.
        if (list->count > 0) std::memmove(page->entries, list->entries, static_cast<std::size_t>(list->count) * sizeof(qvFace));
        list->entries = page->entries;
        list->capacity = page->capacity;
        if (limit > 0 && list->capacity > limit) list->capacity = limit;
        // List and page step together, so this list stays current while lists filled earlier see a
        // new round. The count restarts at 0 because EndFill will add all of this list's faces,
        // the moved ones included.
        ++list->stamp;
        ++page->stamp;
        page->count = 0;
        return list->count < list->capacity ? 0 : 1;
    }
    // For a list with its own entries limit is the growth step, and 0 means a fixed size.
    if (list->limit <= 0) return 1;
    const int capacity = list->capacity + list->limit;
    void* entries = AllocEntries(list, capacity);
    if (!entries) return 1;
    if (list->count > 0) std::memcpy(entries, list->entries, static_cast<std::size_t>(list->count) * EntrySize(list));
    FreeEntries(list, list->entries);
    list->entries = entries;
    list->ownsEntries = 1;
    list->capacity = capacity;
    return 0;
}

// The face must not be an entry of this same list: growing may free or overwrite the old entries
// before the face is copied.
int qv_FaceList_Append(qvFaceList* list, const qvFace& face) {
    if (list->count >= list->capacity && qv_FaceList_Grow(list) != 0) return kQvFaceError_ListFull;
    static_cast<qvFace*>(list->entries)[list->count++] = face;
    return 0;
}

// Stores the pointer alone, so the face must stay where it is for as long as this list is read.
// For indirect lists only.
int qv_FaceList_AppendPointer(qvFaceList* list, qvFace* face) {
    if (list->count >= list->capacity && qv_FaceList_Grow(list) != 0) return kQvFaceError_ListFull;
    static_cast<qvFace**>(list->entries)[list->count++] = face;
    return 0;
}

// The index is not checked against the count. For a direct list the pointer is good only until the
// entries are moved, resized or filled again.
qvFace* qv_FaceList_At(const qvFaceList* list, int i) {
    QV_ASSERT_MSG(list, "qv_FaceList_At needs its list");
    return list->indirect ? static_cast<qvFace**>(list->entries)[i] : static_cast<qvFace*>(list->entries) + i;
}

qvFaceList* qv_DynCache_GetDefaultPage() {
    qvFaceCacheState& faceCaches = qv_Physics_State().own.faceCaches;
    // Made on first use with limit 0, so lists on it are bounded only by their own limit or the
    // end of the page. Null when the allocation fails, and then the next call tries again.
    if (!faceCaches.defaultPage) faceCaches.defaultPage = qv_FaceList_Create(kDefaultPageFaces, 0);
    return faceCaches.defaultPage;
}

// Lists on the page keep a pointer to it and read its stamp, so they must no longer be used after
// this. Clearing the pointer lets a later request make a new page.
void qv_DynCache_FreeDefaultPage() {
    qvFaceCacheState& faceCaches = qv_Physics_State().own.faceCaches;
    qv_FaceList_Free(faceCaches.defaultPage);
    faceCaches.defaultPage = nullptr;
}

// ---- Vertex lists ----------------------------------------------------------------------------------------

namespace {
qvVertexList* MakeVertexList(void* parent, int capacity, int growth) {
    auto* list = static_cast<qvVertexList*>(AllocBlock(parent, sizeof(qvVertexList)));
    if (!list) return nullptr;
    list->parent = parent;
    list->growth = growth;
    if (capacity > 0) {
        list->entries = static_cast<qvGatheredVertex*>(AllocBlock(parent, static_cast<std::size_t>(capacity) * sizeof(qvGatheredVertex)));
        // Unlike MakeList, a failed entry block still gives a list, with capacity 0.
        if (list->entries) list->capacity = capacity;
    }
    return list;
}
}  // namespace

qvVertexList* qv_VertexList_Create(int capacity, int growth) { return MakeVertexList(nullptr, capacity, growth); }

qvVertexList* qv_VertexList_CreateIn(void* parent, int capacity) { return MakeVertexList(parent, capacity, 0); }

int qv_VertexList_Resize(qvVertexList* list, int capacity) {
    capacity = std::max(capacity, 0);
    auto* entries = capacity ? static_cast<qvGatheredVertex*>(AllocBlock(list->parent, static_cast<std::size_t>(capacity) * sizeof(qvGatheredVertex)))
                             : nullptr;
    // Nothing has changed yet, so a failed resize keeps the old vertices.
    if (capacity > 0 && !entries) return kQvFaceError_ListFull;
    const int keep = std::min(list->count, capacity);
    if (keep > 0) std::memcpy(entries, list->entries, static_cast<std::size_t>(keep) * sizeof(qvGatheredVertex));
    FreeBlock(list->parent, list->entries);
    list->entries = entries;
    list->capacity = capacity;
    list->count = keep;
    return 0;
}

// Cuts off what does not fit and reports it, as qv_FaceList_Copy does.
int qv_VertexList_Copy(qvVertexList* destination, const qvVertexList* source) {
    QV_ASSERT_MSG(destination && source, "qv_VertexList_Copy needs its destination and source");
    const int n = std::min(destination->capacity, source->count);
    if (n > 0) std::memcpy(destination->entries, source->entries, static_cast<std::size_t>(n) * sizeof(qvGatheredVertex));
    destination->count = std::max(n, 0);
    return source->count > destination->capacity ? kQvFaceError_CopyVertices : 0;
}

int qv_VertexList_Grow(qvVertexList* list) {
    QV_ASSERT_MSG(list, "qv_VertexList_Grow needs its list");
    if (list->growth <= 0) return 1;
    // Success needs both the new block and a free slot in it. Returns 0 for room and 1 for none,
    // like qv_FaceList_Grow.
    return qv_VertexList_Resize(list, list->capacity + list->growth) == 0 && list->count < list->capacity ? 0 : 1;
}

void qv_VertexList_Free(qvVertexList* list) {
    if (!list) return;
    FreeBlock(list->parent, list->entries);
    FreeBlock(list->parent, list);
}

// ---- Caches -----------------------------------------------------------------------------------------------

qvDynCache* qv_DynCache_Create(void* parent, QV::Lump* root, int faceCapacity, bool fixed, int subListCapacity,
                               bool subListGrowable, std::uint32_t ownerMask, std::uint32_t ownerValue,
                               std::uint32_t materialMask, std::uint32_t materialValue) {
    // The record and its lists are plain blocks; a parent block, when given, owns the record's lifetime
    // through qv_DynCache_Free called by its owner.
    (void)parent;
    auto* cache = static_cast<qvDynCache*>(qv_Mem_Alloc(sizeof(qvDynCache), QV_MEM_ZERO));
    if (!cache) return nullptr;
    cache->root = root;
    // A fixed cache refuses faces beyond its capacity; otherwise the list grows by 10 at a time.
    cache->faces = qv_FaceList_Create(faceCapacity, fixed ? 0 : kCacheGrowth);
    if (subListCapacity) {
        cache->subList = qv_FaceList_CreateIndirect(subListCapacity);
        // Indirect lists are made without growth, so the step is set here.
        if (cache->subList && subListGrowable) cache->subList->limit = kCacheGrowth;
    }
    cache->ownerMask = ownerMask;
    cache->ownerValue = ownerValue;
    cache->materialMask = materialMask;
    cache->materialValue = materialValue;
    // The block is zeroed, so valid is 0 and the first Update gathers whatever the region says.
    // The matrices are set so that the region reads as a proper placement before then.
    qv_M34_SetIdentity(&cache->gatherPlacement);
    qv_M34_SetIdentity(&cache->gatherInverse);
    qv_M34_SetIdentity(&cache->subListPlacement);
    return cache;
}

// The faces lie on a page shared with other caches, so they can be overwritten when it goes round;
// qv_DynCache_IsCurrent notices that. No sub-list is made, and the filters and the margin stay
// zero.
qvDynCache* qv_DynCache_CreateOnPage(QV::Lump* root, qvFaceList* page) {
    auto* cache = static_cast<qvDynCache*>(qv_Mem_Alloc(sizeof(qvDynCache), QV_MEM_ZERO));
    if (!cache) return nullptr;
    cache->root = root;
    cache->faces = qv_FaceList_CreateOnPage(nullptr, page);
    qv_M34_SetIdentity(&cache->gatherPlacement);
    qv_M34_SetIdentity(&cache->gatherInverse);
    qv_M34_SetIdentity(&cache->subListPlacement);
    return cache;
}

// Frees the cache and its two lists. The root lump and the page belong to others and stay.
void qv_DynCache_Free(qvDynCache* cache) {
    if (!cache) return;
    qv_FaceList_Free(cache->faces);
    qv_FaceList_Free(cache->subList);
    qv_Mem_Free(cache);
}

QV::Lump* qv_DynCache_GetRoot(qvDynCache* cache) {
    QV_ASSERT_MSG(cache, "qv_DynCache_GetRoot needs its cache");
    // Reading the root also marks the cache not valid, so the next Update gathers again.
    cache->valid = 0;
    return cache->root;
}
void qv_DynCache_SetRoot(qvDynCache* cache, QV::Lump* root) {
    QV_ASSERT_MSG(cache, "qv_DynCache_SetRoot needs its cache");
    cache->root = root;
    cache->valid = 0;
}
void qv_DynCache_GetOwnerFilter(const qvDynCache* cache, std::uint32_t* mask, std::uint32_t* value) {
    QV_ASSERT_MSG(cache && mask && value, "qv_DynCache_GetOwnerFilter needs its cache and mask and value");
    *mask = cache->ownerMask;
    *value = cache->ownerValue;
}
void qv_DynCache_SetOwnerFilter(qvDynCache* cache, std::uint32_t mask, std::uint32_t value) {
    QV_ASSERT_MSG(cache, "qv_DynCache_SetOwnerFilter needs its cache");
    cache->ownerMask = mask;
    cache->ownerValue = value;
    // The filter is applied while gathering, so faces gathered under the old one no longer fit.
    cache->valid = 0;
}
void qv_DynCache_GetMaterialFilter(const qvDynCache* cache, std::uint32_t* mask, std::uint32_t* value) {
    QV_ASSERT_MSG(cache && mask && value, "qv_DynCache_GetMaterialFilter needs its cache and mask and value");
    *mask = cache->materialMask;
    *value = cache->materialValue;
}
void qv_DynCache_SetMaterialFilter(qvDynCache* cache, std::uint32_t mask, std::uint32_t value) {
    QV_ASSERT_MSG(cache, "qv_DynCache_SetMaterialFilter needs its cache");
    cache->materialMask = mask;
    cache->materialValue = value;
    cache->valid = 0;
}
void qv_DynCache_GetMargin(const qvDynCache* cache, qvBox* margin) { *margin = cache->margin; }
void qv_DynCache_SetMargin(qvDynCache* cache, const qvBox& margin) {
    QV_ASSERT_MSG(cache, "qv_DynCache_SetMargin needs its cache");
    cache->margin = margin;
    // The margin is worked into the region by SetGatherRegion, so a new one takes effect only with
    // the next gather.
    cache->valid = 0;
}
void qv_DynCache_GetGatherRegion(const qvDynCache* cache, qvM34* placement, qvBox* box) {
    QV_ASSERT_MSG(cache && placement && box, "qv_DynCache_GetGatherRegion needs its cache and placement and box");
    *placement = cache->gatherPlacement;
    *box = cache->gatherBox;
}
void qv_DynCache_GetSubListRegion(const qvDynCache* cache, qvM34* placement, qvBox* box) {
    QV_ASSERT_MSG(cache && placement && box, "qv_DynCache_GetSubListRegion needs its cache and placement and box");
    *placement = cache->subListPlacement;
    *box = cache->subListBox;
}
qvFaceList* qv_DynCache_GetFaces(const qvDynCache* cache) { return cache->faces; }
qvFaceList* qv_DynCache_GetSubList(const qvDynCache* cache) { return cache->subList; }
void qv_DynCache_Invalidate(qvDynCache* cache) { cache->valid = 0; }

// Turning it on makes a cache that was not valid count as gathered and empty, without a query; one
// that is already valid keeps its faces. Turning it off also ends wake-only mode.
void qv_DynCache_SetFilled(qvDynCache* cache, bool on) {
    if (on && !cache->valid) {
        cache->valid = 1;
        if (cache->faces) {
            cache->faces->count = 0;
            cache->faces->firstSpecial = 0;
            cache->faces->severalSpecial = 0;
        }
        cache->firstSpecial = 0;
        cache->severalSpecial = 0;
    } else if (!on && cache->valid) {
        cache->valid = 0;
        cache->wakeOnly = 0;
    }
}

// The valid flag alone is not enough: on a shared page other caches may have overwritten the faces
// since the gather.
bool qv_DynCache_IsCurrent(const qvDynCache* cache) {
    return cache->valid && (!cache->faces || qv_FaceList_IsCurrent(cache->faces));
}

bool qv_DynCache_NeedsGather(const qvDynCache* cache, const qvBox& box, const qvM34& placement) {
    QV_ASSERT_MSG(cache, "qv_DynCache_NeedsGather needs its cache");
    qvBox inGather;
    TransformInto(cache->gatherInverse, placement, box, &inGather);
    const qvBox& g = cache->gatherBox;
    // The comparisons are strict, so a box that touches the region's edge counts as having left
    // it. With a region from -1 to 1 on x, a box reaching exactly 1 asks for a gather.
    const bool inside = inGather.min.x > g.min.x && inGather.min.y > g.min.y && inGather.min.z > g.min.z &&
                        inGather.max.x < g.max.x && inGather.max.y < g.max.y && inGather.max.z < g.max.z;
    return !inside;
}

// Collects pointers to the faces that overlap the box. Returns true when the sub-list filled up
// before all faces were tested, false when it is complete. The entries point into faces, so the
// sub-list must be built again whenever those move or are refilled.
bool qv_DynCache_BuildSubList(const qvFaceList* faces, const qvBox& box, const qvM34& placement, qvFaceList* subList) {
    QV_ASSERT_MSG(subList, "qv_DynCache_BuildSubList needs its sub list");
    subList->count = 0;
    if (!faces) return false;
    qvM34 inverse;
    // The faces are in world space and the box is in the placement's frame. Carrying each triangle
    // into that frame keeps the box aligned with the axes for the overlap test.
    qv_M34_Invert(&inverse, placement);
    for (int i = 0; i < faces->count; ++i) {
        qvFace* face = qv_FaceList_At(faces, i);
        qvV3 v[3];
        for (int k = 0; k < 3; ++k) qv_V3_MulM34To(&v[k], face->vertices[k], inverse);
        if (!qv_Triangle_OverlapsBoxPoints(v[0], v[1], v[2], box)) continue;
        if (qv_FaceList_AppendPointer(subList, face) != 0) return true;
    }
    return false;
}

bool qv_DynCache_RefreshSubList(qvDynCache* cache) {
    if (!cache->subList) return false;
    return qv_DynCache_BuildSubList(cache->faces, cache->subListBox, cache->subListPlacement, cache->subList);
}

// Fills the cache from its root for the region set before, and returns the query's error. It takes
// no lock itself; qv_DynCache_Update holds the shared one around it.
int qv_DynCache_Gather(qvDynCache* cache, void* body, bool ordered) {
    QV_ASSERT_MSG(cache, "qv_DynCache_Gather needs its cache");
    // Set before the query and kept even if that fails, so a failed gather is not repeated until
    // the cache is invalidated, its page slots are reused or the box leaves the region.
    cache->valid = 1;
    int result = 0;
    if (!cache->root) {
        if (cache->faces) cache->faces->count = 0;
        cache->firstSpecial = 0;
    } else {
        // In wake-only mode the query still runs for the body but is given no list, so no faces
        // are stored.
        qvFaceList* list = cache->wakeOnly ? nullptr : cache->faces;
        if (list) {
            list->firstSpecial = 0;
            list->severalSpecial = 0;
            qv_FaceList_BeginFill(list);
        }
        // The query takes its box from this separate call, so the two must stay together.
        qv_CollisionQuery_SetBox(&cache->gatherBox, &cache->gatherPlacement);
        // Faces are kept in world space: the root hierarchy is placed by the root's world matrix.
        qvM34 rootWorld;
        cache->root->GetWorldMatrix(&rootWorld);
        result = qv_Lump_QueryBox(cache->root, list, &rootWorld, cache->ownerMask, cache->ownerValue, cache->materialMask,
                                  cache->materialValue, static_cast<qvPhysicsObject*>(body), ordered);
        // Also runs after a failed query, so that the page counts the slots already written.
        if (list) qv_FaceList_EndFill(list);
        // A replay that plays keeps the special-face marks it recorded.
        if (!qv_AR_IsPlayingBack()) FillDone(cache);
    }
    // The gather may have moved or replaced the faces that the sub-list points to.
    if (cache->subList) qv_DynCache_RefreshSubList(cache);
    return result;
}

// Sets the region the next gather covers, in the frame of placement: the box, stretched along the
// displacement, joined with the box at the next pose, then widened by the margin. The faces
// themselves are not touched.
void qv_DynCache_SetGatherRegion(qvDynCache* cache, const qvBox& box, const qvM34& placement, const qvM34* nextPlacement,
                                 const qvV3* displacement) {
    QV_ASSERT_MSG(cache, "qv_DynCache_SetGatherRegion needs its cache");
    cache->gatherPlacement = placement;
    // The inverse of a rigid placement: rotation transposed, translation the negated transposed product.
    qvM34& inv = cache->gatherInverse;
    // Transposing inverts only a pure rotation, so the placement must carry no scale.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inv.m[r][c] = placement.m[c][r];
    }
    for (int c = 0; c < 3; ++c) {
        // With no rotation and a translation of (2, 0, 0) this gives (-2, 0, 0).
        inv.m[3][c] = -(placement.m[3][0] * placement.m[c][0] + placement.m[3][1] * placement.m[c][1] +
                        placement.m[3][2] * placement.m[c][2]);
    }
    qvBox region = box;
    if (displacement) {
        qvV3 local;
        // The displacement is a world vector, so it is turned into the region's frame. Only the
        // rotation applies, because a direction has no position.
        qv_V3_MulM34RotationTo(&local, *displacement, inv);
        const float d[3] = {local.x, local.y, local.z};
        float* lo[3] = {&region.min.x, &region.min.y, &region.min.z};
        float* hi[3] = {&region.max.x, &region.max.y, &region.max.z};
        for (int a = 0; a < 3; ++a) {
            // Only the side the box moves towards is extended. A box from -1 to 1 moved by 0.5
            // covers -1 to 1.5, and moved by -0.5 it covers -1.5 to 1.
            if (d[a] > 0.0f) {
                *hi[a] += d[a];
            } else {
                *lo[a] += d[a];
            }
        }
    }
    if (nextPlacement) {
        qvBox carried;
        TransformInto(inv, *nextPlacement, box, &carried);
        qv_Box_Union(&region, carried);
    }
    // The margin is signed, so its min must be negative to widen the region: -0.1 takes a min of
    // -1 to -1.1. With a zero margin and no motion the box touches its own region, and the strict
    // test in NeedsGather asks for a gather at every update.
    region.min.x += cache->margin.min.x;
    region.min.y += cache->margin.min.y;
    region.min.z += cache->margin.min.z;
    region.max.x += cache->margin.max.x;
    region.max.y += cache->margin.max.y;
    region.max.z += cache->margin.max.z;
    cache->gatherBox = region;
}

// Gathers again only when the faces held no longer serve the box, and otherwise just rebuilds the
// sub-list. refreshed may be null; it is set to 1 whenever a gather is made, even one that returns
// an error.
int qv_DynCache_Update(qvDynCache* cache, const qvBox& box, const qvM34& placement, const qvM34* nextPlacement,
                       const qvV3* displacement, void* body, int* refreshed, bool ordered) {
    QV_ASSERT_MSG(cache, "qv_DynCache_Update needs its cache");
    if (cache->subList) {
        // Stored at every update, because the sub-list follows the present box while the gathered
        // region may stay as it was.
        cache->subListBox = box;
        cache->subListPlacement = placement;
    }
    bool gather = !qv_DynCache_IsCurrent(cache) || qv_DynCache_NeedsGather(cache, box, placement);
    // The next pose can force a gather only in a resimulation mode. Otherwise it only widens the
    // region of a gather that is made anyway.
    if (!gather && nextPlacement && qv_Physics_GetResimulationMode() != 0) gather = qv_DynCache_NeedsGather(cache, box, *nextPlacement);
    if (!gather) {
        if (cache->subList) qv_DynCache_RefreshSubList(cache);
        if (refreshed) *refreshed = 0;
        return 0;
    }
    if (refreshed) *refreshed = 1;
    qv_DynCache_SetGatherRegion(cache, box, placement, nextPlacement, displacement);
    // One gather at a time: the page is shared, and its slots are claimed only at EndFill. The
    // mutex is not recursive, so nothing called during the gather may come back through here.
    std::lock_guard<std::mutex> hold(qv_Physics_State().own.faceCaches.lock);
    return qv_DynCache_Gather(cache, body, ordered);
}

// Reads the face's triangle again from its owner's model and places it at the owner's present
// world matrix. The other fields of the face stay as they are.
int qv_Face_Refresh(qvFace* face) {
    QV_ASSERT_MSG(face, "qv_Face_Refresh needs its face");
    QV::Lump* owner = face->owner;
    const QV::Model* model = owner && owner->object ? owner->object->GetModel() : nullptr;
    // Covers a missing owner, object or model, and an index outside the model's present faces. The
    // face is left unchanged in these cases.
    if (!model || face->triangle < 0 || face->triangle >= qv_Model_GetFaceCount(model)) return kQvFaceError_NoModel;
    qvV3 v[3];
    qv_Model_GetTriangleVertices(model, face->triangle, &v[0], &v[1], &v[2]);
    qvM34 world;
    owner->GetWorldMatrix(&world);
    // World space, as in a gather, so a refreshed face can stand beside gathered ones.
    for (int k = 0; k < 3; ++k) qv_V3_MulM34To(&face->vertices[k], v[k], world);
    face->material = qv_Model_GetFaceMaterial(model, face->triangle);
    return 0;
}
