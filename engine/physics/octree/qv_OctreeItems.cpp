// Octree items: lumps filed in the leaves their placed box meets, and in the outside list when that box
// leaves the tree bounds. The item owns the bounds box and placement block qv_Lump_AddToOctree made for
// it and frees them with itself.
#include "engine/physics/octree/qv_OctreeState.h"
#include "engine/physics/octree/qv_Octree.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

#include <functional>

namespace {

// The next link of the running item walk of this thread's box query (see qv_OctreeQuery.cpp).
thread_local qvOctreeLink** g_walkNext = nullptr;

// Every item made and not yet freed (under the octree lock).

void PushLink(int pool, void* target, qvOctreeLink** head) {
    // The pool is not asked for a zeroed block, so both fields are set here. This helper takes no
    // lock: FileInLeaf and qv_OctreeItem_Insert hold the octree lock around it.
    auto* link = static_cast<qvOctreeLink*>(qv_MemPool_Alloc(pool, 0));
    link->target = target;
    link->next = *head;
    *head = link;
}

// Files the visit's item in one leaf with a pair of links: one in the leaf's list that reaches the
// item, one in the item's list that reaches the leaf. The two come from different pools and must
// go back to their own. qv_OctreeItem_Remove uses the pair to undo the filing without searching
// the tree.
void FileInLeaf(qvOctreeLeaf* leaf, const qvBox& leafBox, qvOctreeVisit& visit) {
    qvOctreeState& octreeState = qv_Octree_State();
    qvOctreeItem* item = visit.subject;
    // FileInNode picks cells by the axis-aligned visit box, which can be larger than a rotated
    // item. The item's own box and placement are tested here, so a leaf met only by the spare
    // corners gets no link.
    const int overlap = item->placement ? qv_Box_OverlapTransformed(*item->bounds, leafBox, *item->placement)
                                        : static_cast<int>(qv_Box_OverlapsBox(leafBox, *item->bounds));
    if (!overlap) return;
    qv_Octree_Lock();
    PushLink(octreeState.leafLinkPool, item, &leaf->items);
    PushLink(octreeState.itemLinkPool, leaf, &item->leaves);
    qv_Octree_Unlock();
}

// Goes down every child cell the visit box meets, so one item can end up in several leaves.
// Queries therefore stamp items to handle each one once.
void FileInNode(qvOctreeNode* node, const qvBox& cell, qvOctreeVisit& visit) {
    for (int i = 0; i < 8; ++i) {
        qvBox childBox;
        if (!qv_OctreeCell_ChildBox(node, i, cell, &childBox) || !qv_Box_OverlapsBox(visit.box, childBox)) continue;
        if (node->leafMask & (1u << i)) {
            FileInLeaf(static_cast<qvOctreeLeaf*>(node->children[i]), childBox, visit);
        } else {
            FileInNode(static_cast<qvOctreeNode*>(node->children[i]), childBox, visit);
        }
    }
}

// Touching the bounds still counts as inside; only a box that passes a side goes on the outside
// list.
bool ItemInside(const qvBox& box, const qvBox& bounds) {
    return !(box.min.x < bounds.min.x || box.min.y < bounds.min.y || box.min.z < bounds.min.z ||
             box.max.x > bounds.max.x || box.max.y > bounds.max.y || box.max.z > bounds.max.z);
}

// The working pointers are cleared only when they point at the item's own blocks. A box or
// placement lent by the caller is neither freed nor forgotten here.
void FreeOwnedBlocks(qvOctreeItem* item) {
    if (item->ownedBounds) {
        if (item->bounds == item->ownedBounds) item->bounds = nullptr;
        qv_MemPool_Free(qv_Octree_State().boxPool, item->ownedBounds);
        item->ownedBounds = nullptr;
    }
    if (item->ownedPlacement) {
        if (item->placement == item->ownedPlacement) item->placement = nullptr;
        delete item->ownedPlacement;
        item->ownedPlacement = nullptr;
    }
}

}  // namespace

// Set by the box query's item walk; removal moves it past a link it unlinks.
void qv_OctreeItems_SetWalkNext(qvOctreeLink** next) { g_walkNext = next; }

void qv_Octree_CreatePools() {
    qvOctreeState& octreeState = qv_Octree_State();
    // A pool number of 0 means not made yet, so a repeated call creates just the missing pools.
    if (!octreeState.itemPool) octreeState.itemPool = qv_MemPool_Create(sizeof(qvOctreeItem), 2048, 3);
    if (!octreeState.leafLinkPool) octreeState.leafLinkPool = qv_MemPool_Create(sizeof(qvOctreeLink), 8192, 2);
    if (!octreeState.itemLinkPool) octreeState.itemLinkPool = qv_MemPool_Create(sizeof(qvOctreeLink), 8192, 2);
    if (!octreeState.boxPool) octreeState.boxPool = qv_MemPool_Create(sizeof(qvBox), 64, 2);
}

void qv_Octree_FreePools() {
    qvOctreeState& octreeState = qv_Octree_State();
    for (int* pool :
         {&octreeState.itemPool, &octreeState.leafLinkPool, &octreeState.itemLinkPool, &octreeState.boxPool}) {
        if (*pool) qv_MemPool_Destroy(*pool);
        *pool = 0;
    }
}

// The key is only checked for null and is not stored; the caller sets the lump and tree
// afterwards. The zeroed block matters, since livePrev must be null for the new head of the live
// chain.
qvOctreeItem* qv_OctreeItem_Alloc(const void* key) {
    qvOctreeState& octreeState = qv_Octree_State();
    if (!key || !octreeState.itemPool) return nullptr;
    auto* item = static_cast<qvOctreeItem*>(qv_MemPool_Alloc(octreeState.itemPool, QV_MEM_ZERO));
    if (!item) return nullptr;
    qv_Octree_CountItem(+1);
    qv_Octree_Lock();
    item->liveNext = octreeState.itemChain;
    if (octreeState.itemChain) octreeState.itemChain->livePrev = item;
    octreeState.itemChain = item;
    qv_Octree_Unlock();
    return item;
}

// Every item comes from the items pool, so an item left without a tree (its tree was released first)
// still goes back to it; the pools outlive the last tree while items remain.
void qv_OctreeItem_Free(qvOctreeItem* item) {
    qvOctreeState& octreeState = qv_Octree_State();
    if (!item) return;
    // Only the owned blocks and the live chain entry are undone here. Links in leaves or the
    // outside list would still point at the item, so callers run qv_OctreeItem_Remove first.
    FreeOwnedBlocks(item);
    qv_Octree_Lock();
    if (item->livePrev) {
        item->livePrev->liveNext = item->liveNext;
    } else if (octreeState.itemChain == item) {
        octreeState.itemChain = item->liveNext;
    }
    if (item->liveNext) item->liveNext->livePrev = item->livePrev;
    qv_Octree_Unlock();
    qv_MemPool_Free(octreeState.itemPool, item);
    qv_Octree_CountItem(-1);
}

// Cuts a tree's items loose before the tree goes away. The items stay alive with a null tree, and
// the nodes and leaves themselves are not freed here.
void qv_Octree_OrphanItems(qvOctree* tree) {
    qvOctreeState& octreeState = qv_Octree_State();
    qv_Octree_Lock();
    // Each item of the tree lets go of its leaves and of the tree; the tree's own lists go with it.
    for (qvOctreeItem* item = octreeState.itemChain; item; item = item->liveNext) {
        if (item->tree != tree) continue;
        // The matching links in the leaves need no search, because the walk below drops every leaf
        // list of this tree whole.
        while (qvOctreeLink* own = item->leaves) {
            item->leaves = own->next;
            qv_MemPool_Free(octreeState.itemLinkPool, own);
        }
        item->tree = nullptr;
    }
    const auto dropList = [&octreeState](qvOctreeLink*& head) {
        while (qvOctreeLink* link = head) {
            head = link->next;
            qv_MemPool_Free(octreeState.leafLinkPool, link);
        }
    };
    const std::function<void(qvOctreeNode*)> walk = [&](qvOctreeNode* node) {
        for (int i = 0; i < 8; ++i) {
            if (!node->children[i]) continue;
            if (node->leafMask & (1u << i)) {
                dropList(static_cast<qvOctreeLeaf*>(node->children[i])->items);
            } else {
                walk(static_cast<qvOctreeNode*>(node->children[i]));
            }
        }
    };
    if (tree->root) walk(tree->root);
    dropList(tree->outside);
    qv_Octree_Unlock();
}

void qv_OctreeLinkList_Push(void* target, qvOctreeLink** head) {
    PushLink(qv_Octree_State().leafLinkPool, target, head);
}

bool qv_OctreeLinkList_RemoveItem(qvOctreeItem* item, qvOctreeLink** head) {
    // Walking by the address of each next pointer lets the head and the middle of the list be
    // unlinked the same way. Only the first link to the item is removed.
    for (qvOctreeLink** at = head; *at; at = &(*at)->next) {
        qvOctreeLink* link = *at;
        if (link->target != item) continue;
        *at = link->next;
        // This must come before the free: a query callback may remove the very item its walk would
        // visit next, and the walk would then follow a freed link.
        if (g_walkNext && *g_walkNext == link) *g_walkNext = link->next;
        qv_MemPool_Free(qv_Octree_State().leafLinkPool, link);
        return true;
    }
    return false;
}

// Gives the lump an item in the tree of its nearest ancestor that has one, but does not file it in
// any leaf. Without such a tree it does nothing. A box or placement passed in is kept by pointer,
// so it must outlive its use by the item.
void qv_Lump_AddToOctree(QV::Lump* lump, const qvBox* bounds, const qvM34* placement) {
    if (!lump) return;
    QV::Lump* holder = lump;
    while (holder && !(holder->flags & QV::Lump::HAS_OCTREE)) holder = holder->parent;
    if (!holder || !holder->octree) return;
    qvOctree* tree = holder->octree;
    if (holder == lump) return;  // the lump's slot holds its own tree
    qvOctreeItem* item = lump->octreeItem;
    if (!item || item->tree != tree) {
        // An item of another tree is replaced (callers remove it first); it goes back to its pool.
        if (item) {
            qv_OctreeItem_Remove(item);
            qv_OctreeItem_Free(item);
        }
        item = qv_OctreeItem_Alloc(lump);
        if (!item) return;
    }
    item->lump = lump;
    lump->flags &= ~QV::Lump::HAS_OCTREE;
    lump->octreeItem = item;
    // A reused item may still own blocks from an earlier call, and they are given back before new
    // pointers are set.
    FreeOwnedBlocks(item);
    if (bounds) {
        item->bounds = bounds;
    } else {
        auto* box = static_cast<qvBox*>(qv_MemPool_Alloc(qv_Octree_State().boxPool, 0));
        // When the hierarchy gives no bounds, the item gets a box of zeros rather than unset
        // memory.
        if (QV::Lump::GetHierarchyBounds(lump, box, nullptr) != 0) *box = {};
        item->ownedBounds = box;
        item->bounds = box;
    }
    if (placement) {
        item->placement = placement;
    } else {
        auto* matrix = new qvM34;
        QV::Lump::GetRelativeMatrix(matrix, lump, holder);
        item->ownedPlacement = matrix;
        item->placement = matrix;
    }
    item->tree = tree;
}

void qv_Lump_AddToOctreeAndInsert(QV::Lump* lump, const qvBox* bounds, const qvM34* placement) {
    qv_Lump_AddToOctree(lump, bounds, placement);
    // qv_Lump_AddToOctree can return early without a word, so the flag, the item and its tree are
    // checked again before filing.
    if (lump && !(lump->flags & QV::Lump::HAS_OCTREE) && lump->octreeItem && lump->octreeItem->tree) {
        qv_OctreeItem_Insert(lump->octreeItem);
    }
}

// Files the item without removing older links; qv_OctreeItem_Refile and qv_OctreeItem_SetPlacement
// remove first. The item must have its bounds when it has a tree.
void qv_OctreeItem_Insert(qvOctreeItem* item) {
    if (!item) return;
    qvOctree* tree = item->tree;
    if (!tree) {
        item->visitStamp = 0;
        return;
    }
    qvOctreeVisit visit;
    qv_OctreeVisit_Begin(&visit, tree);
    visit.subject = item;
    if (item->placement) {
        qv_Box_Transform(&visit.box, *item->bounds, *item->placement);
    } else {
        visit.box = *item->bounds;
    }
    if (tree->root && qv_Box_OverlapsBox(visit.box, tree->bounds)) FileInNode(tree->root, tree->bounds, visit);
    // Both lists can hold the item. With bounds 0 to 10 on an axis and a box 8 to 12, it is filed
    // in the leaves it meets up to 10 and also in the outside list.
    if (!ItemInside(visit.box, tree->bounds)) {
        qv_Octree_Lock();
        PushLink(qv_Octree_State().leafLinkPool, item, &tree->outside);
        qv_Octree_Unlock();
    }
    qv_OctreeVisit_End(&visit);
    item->visitStamp = 0;
}

// Undoes a filing but keeps the item's tree, so it can be inserted again. The answer tells whether
// any list held it, which qv_OctreeItem_SetPlacement uses to leave an unfiled item unfiled.
bool qv_OctreeItem_Remove(qvOctreeItem* item) {
    if (!item) return false;
    bool found = false;
    qv_Octree_Lock();
    while (qvOctreeLink* link = item->leaves) {
        item->leaves = link->next;
        auto* leaf = static_cast<qvOctreeLeaf*>(link->target);
        if (qv_OctreeLinkList_RemoveItem(item, &leaf->items)) found = true;
        qv_MemPool_Free(qv_Octree_State().itemLinkPool, link);
    }
    // The outside list has no matching link in the item, so it is searched separately.
    if (item->tree && qv_OctreeLinkList_RemoveItem(item, &item->tree->outside)) found = true;
    qv_Octree_Unlock();
    return found;
}

void qv_OctreeItem_SetPlacement(QV::Lump* lump, const qvBox* bounds, const qvM34* placement) {
    QV_ASSERT_MSG(lump, "qv_OctreeItem_SetPlacement needs its lump");
    qvOctreeItem* item = lump->octreeItem;
    if (!item) return;
    if (!item->tree) {
        item->bounds = bounds;
        item->placement = placement;
        return;
    }
    const bool filed = qv_OctreeItem_Remove(item);
    item->bounds = bounds;
    item->placement = placement;
    if (filed) qv_OctreeItem_Insert(item);
}

// Files the item even if it was in no list before, unlike qv_OctreeItem_SetPlacement.
void qv_OctreeItem_Refile(qvOctreeItem* item) {
    if (!item) return;
    qv_OctreeItem_Remove(item);
    qv_OctreeItem_Insert(item);
}

void qv_Octree_ReleaseLumpSlot(QV::Lump* lump) {
    if (!lump) return;
    // The flag decides whether the lump holds a tree of its own or an item in another's tree, so
    // it is read before either pointer is used.
    if (lump->flags & QV::Lump::HAS_OCTREE) {
        qv_Octree_Release(lump->octree);
    } else if (qvOctreeItem* item = lump->octreeItem) {
        qv_OctreeItem_Remove(item);
        qv_OctreeItem_Free(item);
    }
}
