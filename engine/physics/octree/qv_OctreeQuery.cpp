// Octree box queries, ray casts, the same-filing test and the geometric tests they run on triangles.
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/octree/qv_Octree.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/octree/qv_FaceTree.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>

void qv_OctreeItems_SetWalkNext(qvOctreeLink** next);

namespace {


// The box query state of this thread: running flag, hit count, next link of the item walk.
struct BoxQueryState {
    // Set for the length of RunBoxQuery; qv_Octree_QueryBox reads it to tell a nested query from a
    // first one.
    bool running = false;
    // Triangles accepted so far, plus whatever qv_Octree_AddHits adds. QueryLeaf compares it
    // before and after a leaf to decide on the leafDone call.
    std::uint32_t hits = 0;
    // Kept here and not in a local of QueryItems, so that item removal can reach it through
    // qv_OctreeItems_SetWalkNext while a callback runs.
    qvOctreeLink* next = nullptr;
};
thread_local BoxQueryState g_tBoxQuery;

// The query's steps go by short names here: Callbacks is the caller's qvOctreeCallbacks record, and
// QueryNode, QueryLeaf, QueryItems, RayWalk, RayLeaf, RayItems, RayExit and NodeSameFiling are the
// qv_Octree_QueryNode, ..., qv_OctreeCell_RayExit and qv_OctreeNode_SameFiling steps of the octree.
struct Callbacks {
    // Each callback may be null, but qv_Octree_QueryBox requires a polygon or an item callback. A
    // non-null answer from either one ends the query and becomes its result.
    qvOctreePolygonCallback polygon;
    qvOctreeLeafDoneCallback leafDone;
    qvOctreeItemCallback item;
    void* user;
};

float Axis(const qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Exact overlap of a triangle (its corners in part space, overwritten) placed by the part placement and the
// query's polygon matrix with the query's region box.
bool qvTriangleOverlapsQuery(qvV3* v, const qvM34* partPlacement, const qvOctreeQuery& query);

// A missing lump passes. A mask of 0 with a value of 0 lets every lump through, while a value with
// bits outside the mask lets none through.
bool TagPasses(const QV::Lump* lump, std::uint32_t mask, std::uint32_t value) {
    return !lump || (lump->ownerType & mask) == value;
}

// Reads a leaf's code list: onPart(part index) says whether the part's triangles are wanted (false skips
// to its end); onTriangle(part, triangle) answers true to stop.
template <typename OnPart, typename OnTriangle>
bool ReadCodes(const std::uint16_t* codes, OnPart onPart, OnTriangle onTriangle) {
    // The list is a part index followed by triangle codes, with a marker before the next part
    // index and an end code last. A code above the triangle range is a run that continues from the
    // last triangle. After part 3, the codes 10 and 0xFF02 give triangles 10, 11 and 12.
    const std::uint16_t* at = codes;
    for (;;) {
        // The part index is read without a check for the end code, so a list must hold at least
        // one part and finish with the end code.
        const int part = *at++;
        const bool wanted = onPart(part);
        // Starting at -1 lets a part open with a run: 0xFF03 as its first code gives triangles 0,
        // 1 and 2.
        int last = -1;
        for (;;) {
            const std::uint16_t code = *at++;
            if (code == kOctreeCode_End) return false;
            if (code == kOctreeCode_NextPart) break;
            // The codes of an unwanted part are still read one by one, because only the marker
            // shows where the next part starts.
            if (!wanted) continue;
            if (code <= kOctreeCode_MaxTriangle) {
                last = code;
                if (onTriangle(part, last)) return true;
            } else {
                const int n = code - 0xFF00;
                for (int k = 0; k < n; ++k) {
                    ++last;
                    if (onTriangle(part, last)) return true;
                }
            }
        }
    }
}

// ---- Box queries -----------------------------------------------------------------------------------------

bool ItemMeetsRegion(const qvOctreeItem* item, const qvOctreeQuery& query) {
    // The item's placement takes its box to tree space, and the query's item matrix takes the
    // region to tree space. Each of the four combinations picks the box test that needs the fewest
    // transforms.
    const qvM34* placement = item->placement;
    const qvM34* itemMatrix = query.itemMatrix;
    if (placement && !itemMatrix) return qv_Box_OverlapTransformed(*item->bounds, query.region, *placement) != 0;
    if (itemMatrix && !placement) return qv_Box_OverlapTransformed(query.region, *item->bounds, *itemMatrix) != 0;
    if (placement && itemMatrix) {
        // With both matrices present, the item is expressed relative to the region's frame, so the
        // region can stay an axis-aligned box in the test.
        qvM34 relative, back;
        qv_M34_RelativeTo(placement, itemMatrix, &relative, &back);
        return qv_Box_OverlapTransformed(*item->bounds, query.region, relative) != 0;
    }
    return qv_Box_OverlapsBox(*item->bounds, query.region);
}

// Hands the list's items to the callback until one answers non-null. The stamp is set before the
// filters, so an item filed in several leaves is filtered and tested only once per visit.
void* QueryItems(qvOctreeLink* list, const qvOctreeQuery& query, qvOctreeVisit& visit, const Callbacks& callbacks) {
    BoxQueryState& state = g_tBoxQuery;
    qv_OctreeItems_SetWalkNext(&state.next);
    for (qvOctreeLink* link = list; link; link = state.next) {
        // The next link is read before the callback runs, since the callback may remove the
        // current item and free its link.
        state.next = link->next;
        auto* item = static_cast<qvOctreeItem*>(link->target);
        if (item->visitStamp == visit.stamp) continue;
        item->visitStamp = visit.stamp;
        if (!TagPasses(item->lump, query.tagMask, query.tagValue)) continue;
        if (!ItemMeetsRegion(item, query)) continue;
        if (void* result = callbacks.item(item, callbacks.user)) {
            // Cleared on every way out, so a later removal does not compare against a link this
            // walk has finished with.
            state.next = nullptr;
            return result;
        }
    }
    state.next = nullptr;
    return nullptr;
}

// Runs the leaf's triangles first and its items second. A non-null answer from a triangle returns
// at once, skipping both leafDone and the items.
void* QueryLeaf(qvOctreeLeaf* leaf, const qvOctreeQuery& query, qvOctreeVisit& visit, const Callbacks& callbacks) {
    BoxQueryState& state = g_tBoxQuery;
    if (callbacks.polygon && leaf->codes) {
        const std::uint32_t before = state.hits;
        qvOctree* tree = query.tree;
        void* result = nullptr;
        ReadCodes(
            leaf->codes,
            [&](int p) {
                const qvOctreePart& part = tree->parts[p];
                if (part.faceTree) return false;  // its tree answered for its triangles
                // Bounds and tags are only checked for parts that have a lump. A part without one
                // goes straight to the triangle tests.
                if (part.lump && (!qv_Box_OverlapsBox(part.bounds, *query.treeBox) ||
                                  !TagPasses(part.lump, query.tagMask, query.tagValue))) {
                    return false;
                }
                qv_OctreeVisit_ChainPart(&visit, p);
                return true;
            },
            [&](int p, int j) {
                qvOctreePart* part = &tree->parts[p];
                if (qv_OctreePart_TestVisitBit(part, j)) return false;
                // The bit is set before the exact test, so a triangle filed in several leaves is
                // not tested again even when it missed the region.
                qv_OctreePart_SetVisitBit(part, j);
                if (!qv_Triangle_OverlapsBox(part->model, j, part->placement, query)) return false;
                ++state.hits;
                result = callbacks.polygon(part, j, callbacks.user);
                return result != nullptr;
            });
        if (result) return result;
        // The call needs hits from before this leaf as well as new ones. If the first leaf brings
        // the count from 0 to 5 there is no call; if the next brings it to 7, leafDone gets 5 and
        // 7.
        if (callbacks.leafDone && before != 0 && state.hits != before) callbacks.leafDone(before, state.hits, callbacks.user);
    }
    if (callbacks.item) return QueryItems(leaf->items, query, visit, callbacks);
    return nullptr;
}

// Visits children in index order, not by distance. Cells are compared with the query's tree-space
// box, so the region's own matrix plays no part in the descent.
void* QueryNode(qvOctreeNode* node, const qvBox& cell, const qvOctreeQuery& query, qvOctreeVisit& visit,
                const Callbacks& callbacks) {
    for (int i = 0; i < 8; ++i) {
        qvBox childBox;
        if (!qv_OctreeCell_ChildBox(node, i, cell, &childBox) || !qv_Box_OverlapsBox(childBox, *query.treeBox)) continue;
        void* result = (node->leafMask & (1u << i))
                           ? QueryLeaf(static_cast<qvOctreeLeaf*>(node->children[i]), query, visit, callbacks)
                           : QueryNode(static_cast<qvOctreeNode*>(node->children[i]), childBox, query, visit, callbacks);
        if (result) return result;
    }
    return nullptr;
}

// The triangles of the parts' trees that meet the query (the parts' own filters, then each triangle's exact
// test); the first callback answer that is not null ends the query with it.
void* QueryFaceTrees(const qvOctreeQuery& query, const Callbacks& callbacks) {
    // The polygon callback is called here without a null check; RunBoxQuery comes this way only
    // when there is one.
    BoxQueryState& state = g_tBoxQuery;
    qvOctree* tree = query.tree;
    for (int p = 0; p < tree->partCount; ++p) {
        qvOctreePart* part = &tree->parts[p];
        if (!part->faceTree) continue;
        if (part->lump && (!qv_Box_OverlapsBox(part->bounds, *query.treeBox) || !TagPasses(part->lump, query.tagMask, query.tagValue))) {
            continue;
        }
        qvBox local = *query.treeBox;
        // Part trees are stored in part space, so the box goes through the inverse placement. The
        // transformed box may be larger than the region, which is why each triangle still gets the
        // exact test.
        if (part->inversePlacement) qv_Box_Transform(&local, *query.treeBox, *part->inversePlacement);
        void* result = nullptr;
        qv_FaceTree_Box(*part->faceTree, local, [&](const qvFaceTreeTriangle& t) {
            qvV3 v[3] = {t.a, t.b, t.c};
            if (!qvTriangleOverlapsQuery(v, part->placement, query)) return false;
            ++state.hits;
            result = callbacks.polygon(part, t.face, callbacks.user);
            return result != nullptr;
        });
        if (result) return result;
    }
    return nullptr;
}

bool WhollyInside(const qvBox& box, const qvBox& bounds) {
    return !(box.min.x < bounds.min.x || box.min.y < bounds.min.y || box.min.z < bounds.min.z ||
             box.max.x > bounds.max.x || box.max.y > bounds.max.y || box.max.z > bounds.max.z);
}

// Sets up the spaces of one query and runs it in order: part trees, cells, then the outside list.
// Region and tree space are joined by up to two matrices, one the inverse of the other; a caller
// may give either, and the missing one is derived when needed. With neither, the region is already
// in tree space.
void* RunBoxQuery(qvOctree* tree, const qvBox& region, const qvM34* treeToRegion, const qvM34* regionToTree,
                  const qvBox* treeBox, const Callbacks& callbacks, std::uint32_t tagMask, std::uint32_t tagValue) {
    BoxQueryState& state = g_tBoxQuery;
    state.hits = 0;
    state.next = nullptr;
    state.running = true;
    qvOctreeQuery query{};
    query.tree = tree;
    query.region = region;
    query.tagMask = tagMask;
    query.tagValue = tagValue;
    // The query record keeps pointers to these locals, so they must live until the last callback
    // has returned.
    qvM34 polygonMatrix, itemMatrix;
    if (callbacks.polygon) {
        if (treeToRegion) {
            query.polygonMatrix = treeToRegion;
        } else if (regionToTree) {
            qv_M34_Invert(&polygonMatrix, *regionToTree);
            query.polygonMatrix = &polygonMatrix;
        }
    }
    // The region-to-tree matrix is needed to test items, and also to build the tree-space box when
    // the caller gave none.
    if (callbacks.item || !treeBox) {
        if (regionToTree) {
            query.itemMatrix = regionToTree;
        } else if (treeToRegion) {
            qv_M34_Invert(&itemMatrix, *treeToRegion);
            query.itemMatrix = &itemMatrix;
        }
    }
    qvBox placedRegion;
    if (treeBox) {
        query.treeBox = treeBox;
    } else {
        if (query.itemMatrix) {
            qv_Box_Transform(&placedRegion, region, *query.itemMatrix);
        } else {
            placedRegion = region;
        }
        query.treeBox = &placedRegion;
    }
    void* result = callbacks.polygon ? QueryFaceTrees(query, callbacks) : nullptr;
    if (result) {
        // This exit comes before the visit begins, so only the running flag has to be undone.
        state.running = false;
        return result;
    }
    qvOctreeVisit visit;
    qv_OctreeVisit_Begin(&visit, tree);
    if (!result && tree->root) result = QueryNode(tree->root, tree->bounds, query, visit, callbacks);
    // An item on the outside list is also filed in the leaves it meets. A box wholly inside the
    // bounds has therefore met every candidate already, and the list can be skipped.
    if (!result && callbacks.item && !WhollyInside(*query.treeBox, tree->bounds)) {
        result = QueryItems(tree->outside, query, visit, callbacks);
    }
    qv_OctreeVisit_End(&visit);
    state.running = false;
    return result;
}

// ---- Ray casts ----------------------------------------------------------------------------------------------

bool RayItems(qvOctreeLink* list, qvOctreeVisit& visit) {
    const qvRayFilter* filter = visit.filter;
    const std::uint32_t mode = filter ? filter->mode : 0;
    bool hit = false;
    for (qvOctreeLink* link = list; link; link = link->next) {
        auto* item = static_cast<qvOctreeItem*>(link->target);
        if (item->visitStamp == visit.stamp) continue;
        item->visitStamp = visit.stamp;
        QV::Lump* lump = item->lump;
        if ((mode & QV::kRayFilter_Owner) && !TagPasses(lump, filter->ownerMask, filter->ownerValue)) continue;
        QV::LumpRay ray = *visit.ray;
        if (item->placement) {
            qvM34 inverse;
            // Origin and direction both go into the item's space, and the direction is not
            // normalised again. A distance t found there thus means the same along the tree's ray
            // and can be compared with hits on other items.
            qv_M34_Invert(&inverse, *item->placement);
            qv_V3_MulM34To(&ray.origin, visit.ray->origin, inverse);
            qv_V3_MulM34RotationTo(&ray.direction, visit.ray->direction, inverse);
        }
        float t = 0.0f;
        QV::Lump* hitLump = nullptr;
        int face = -1;
        qvV2 uv{};
        bool itemHit = false;
        // Lumps picked out by the shape filter are tested by their box alone, without a cast into
        // their contents, so their hit has no face number.
        if ((mode & QV::kRayFilter_Shape) && lump && TagPasses(lump, filter->shapeOwnerMask, filter->shapeOwnerValue)) {
            const qvRay asRay{ray.origin, ray.direction, ray.infinite != 0};
            const int code = qv_Ray_IntersectBox(*item->bounds, asRay, &t, nullptr, nullptr);
            // Only the codes 1 to 6 of the box test count as a hit here.
            itemHit = code >= 1 && code <= 6;
            const qvLumpHooks& hooks = qv_Lump_GetHooks();
            if (itemHit && lump->poolIndex && hooks.poolShapeRayIntersect) {
                qvV3 normal{};
                // The box result is replaced: the pool shape test starts from the visit's current
                // limit and decides both the hit and its distance.
                t = visit.maxDistance;
                itemHit = hooks.poolShapeRayIntersect(lump, ray, &t, &normal);
            }
            hitLump = lump;
            face = -1;
        } else if (lump) {
            itemHit = QV::Lump::RayIntersect(lump, ray, filter, &t, &hitLump, &face, nullptr, nullptr, &uv);
        }
        if (!itemHit || !(t < visit.maxDistance)) continue;
        visit.maxDistance = t;
        visit.hitLump = hitLump;
        visit.hitFace = face;
        visit.hitU = uv.x;
        visit.hitV = uv.y;
        hit = true;
        if (visit.stopAtFirst) return true;
    }
    return hit;
}

bool RayLeaf(qvOctreeLeaf* leaf, qvOctreeVisit& visit) {
    bool hit = false;
    // The leaf's triangles come before its items, so a triangle hit already shortens the ray for
    // the items in the same leaf.
    if (visit.testTriangles && leaf->codes) {
        qvOctree* tree = visit.tree;
        const qvRayFilter* filter = visit.filter;
        const std::uint32_t mode = filter ? filter->mode : 0;
        QV::LumpRay local = *visit.ray;
        const bool stopped = ReadCodes(
            leaf->codes,
            [&](int p) {
                const qvOctreePart& part = tree->parts[p];
                if (part.faceTree) return false;  // its tree answered for its triangles
                if ((mode & QV::kRayFilter_Owner) && part.lump && !TagPasses(part.lump, filter->ownerMask, filter->ownerValue)) {
                    return false;
                }
                qv_OctreeVisit_ChainPart(&visit, p);
                // Reset for each wanted part, since the last part may have left it in its own
                // space. The triangles that follow in the list use this ray until the next part
                // begins.
                local = *visit.ray;
                if (part.inversePlacement) {
                    qv_V3_MulM34To(&local.origin, visit.ray->origin, *part.inversePlacement);
                    qv_V3_MulM34RotationTo(&local.direction, visit.ray->direction, *part.inversePlacement);
                }
                return true;
            },
            [&](int p, int j) {
                qvOctreePart* part = &tree->parts[p];
                if (qv_OctreePart_TestVisitBit(part, j)) return false;
                // Marked before the test, so a triangle that spans several leaves costs one test
                // per visit. A hit beyond this leaf is still kept, because the visit's distance
                // decides what is nearest.
                qv_OctreePart_SetVisitBit(part, j);
                float u = 0.0f, v = 0.0f;
                // A caller's face test replaces the built-in triangle test completely and lowers
                // the distance itself. The stored u and v then stay 0.
                if (visit.faceTest) {
                    if (!visit.faceTest(visit.faceUser, local, j, &visit.maxDistance)) return false;
                } else if (!qv_Model_RayTriangle(local, filter, &visit.maxDistance, part->model, j, &u, &v)) {
                    return false;
                }
                visit.hitLump = part->lump;
                visit.hitFace = j;
                visit.hitU = u;
                visit.hitV = v;
                hit = true;
                return visit.stopAtFirst;
            });
        if (stopped) return true;
    }
    if (visit.testItems && RayItems(leaf->items, visit)) hit = true;
    return hit;
}

// The triangles of the parts' trees along the ray (the parts' own filters, then each triangle's test);
// true when any was hit. Each hit lowers the visit's distance, so later leaves and parts are passed by.
bool RayFaceTrees(qvOctreeVisit& visit) {
    qvOctree* tree = visit.tree;
    const qvRayFilter* filter = visit.filter;
    const std::uint32_t mode = filter ? filter->mode : 0;
    const QV::LumpRay& ray = *visit.ray;
    // A zero component gives an infinite reciprocal, which the box entry test receives as it is.
    const qvV3 inverse{1.0f / ray.direction.x, 1.0f / ray.direction.y, 1.0f / ray.direction.z};
    bool hit = false;
    for (int p = 0; p < tree->partCount; ++p) {
        qvOctreePart& part = tree->parts[p];
        if (!part.faceTree) continue;
        if ((mode & QV::kRayFilter_Owner) && part.lump && !TagPasses(part.lump, filter->ownerMask, filter->ownerValue)) continue;
        // Parts whose box the ray enters beyond the nearest hit so far are skipped before their
        // ray is transformed.
        if (qv_facetree_internal::Enter(part.bounds, ray.origin, inverse, visit.maxDistance) > visit.maxDistance) continue;
        QV::LumpRay local = ray;
        if (part.inversePlacement) {
            qv_V3_MulM34To(&local.origin, ray.origin, *part.inversePlacement);
            qv_V3_MulM34RotationTo(&local.direction, ray.direction, *part.inversePlacement);
        }
        const bool stopped = qv_FaceTree_Ray(*part.faceTree, local.origin, local.direction, &visit.maxDistance,
                                             [&](const qvFaceTreeTriangle& t) {
                                                 float u = 0.0f, v = 0.0f;
                                                 if (visit.faceTest) {
                                                     if (!visit.faceTest(visit.faceUser, local, t.face, &visit.maxDistance)) {
                                                         return false;
                                                     }
                                                 } else if (!qv_OctreeTriangle_Ray(local, filter, &visit.maxDistance, t, &u, &v)) {
                                                     return false;
                                                 }
                                                 visit.hitLump = part.lump;
                                                 visit.hitFace = t.face;
                                                 visit.hitU = u;
                                                 visit.hitV = v;
                                                 hit = true;
                                                 return visit.stopAtFirst;
                                             });
        if (stopped) return true;
    }
    return hit;
}

// The face through which the ray leaves child n of a cell (0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z), moving
// the current point there; -1 when it ends inside.
int RayExit(int n, std::uint8_t split, const qvBox& cell, const qvV3& centre, qvOctreeVisit& visit) {
    const QV::LumpRay& ray = *visit.ray;
    // Only axes along which the ray really moves are candidates, and the nearest plane ahead wins.
    // For an origin x of 2, a direction x of 4 and a centre at 8, the low child is left at
    // distance 1.5 through face 1.
    int face = -1;
    // Starting from the visit's distance is what ends the walk: when the nearest hit comes before
    // every exit plane, the answer stays -1.
    float best = visit.maxDistance;
    for (int axis = 0; axis < 3; ++axis) {
        const float d = Axis(ray.direction, axis);
        const int bit = 1 << axis;
        float plane;
        int candidate;
        if (d > kQvEpsilon) {
            // The centre is the exit plane only when the cell is split on this axis and the child
            // lies on the near side of it. Otherwise the ray leaves through the cell's outer side.
            plane = ((split & bit) && !(n & bit)) ? Axis(centre, axis) : Axis(cell.max, axis);
            candidate = axis * 2 + 1;
        } else if (d < -kQvEpsilon) {
            plane = ((split & bit) && (n & bit)) ? Axis(centre, axis) : Axis(cell.min, axis);
            candidate = axis * 2;
        } else {
            continue;
        }
        const float distance = (plane - Axis(ray.origin, axis)) / d;
        if (distance < best) {
            best = distance;
            face = candidate;
        }
    }
    if (face >= 0) {
        // The point is computed from the origin each time instead of being advanced, so rounding
        // errors do not add up over many cells.
        visit.current = {ray.origin.x + ray.direction.x * best, ray.origin.y + ray.direction.y * best,
                         ray.origin.z + ray.direction.z * best};
    }
    return face;
}

constexpr int kStop = -1;

// Follows the ray through a node's children from one neighbour to the next. It returns the face by
// which the ray leaves this cell, or kStop when the cast is over. The parent uses that face to
// choose its own next child, so no cell is searched for from the root again.
int RayWalk(qvOctreeNode* node, const qvBox& cell, qvOctreeVisit& visit) {
    const std::uint8_t split = node->splitAxes;
    const qvV3 centre{(cell.min.x + cell.max.x) * 0.5f, (cell.min.y + cell.max.y) * 0.5f, (cell.min.z + cell.max.z) * 0.5f};
    int child = 0;
    if (visit.current.x > centre.x) child |= 1;
    if (visit.current.y > centre.y) child |= 2;
    if (visit.current.z > centre.z) child |= 4;
    // An axis that is not split has only its low child bit, so its bit is cleared whatever side
    // the point is on.
    child &= split;
    for (;;) {
        void* slot = node->children[child];
        int exit;
        // Empty slots and leaves both take the exit from RayExit; only a child node works out its
        // exit by its own walk.
        if (slot && !(node->leafMask & (1u << child))) {
            qvBox childBox;
            qv_OctreeCell_SplitChildBox(split, child, cell, &childBox);
            exit = RayWalk(static_cast<qvOctreeNode*>(slot), childBox, visit);
        } else {
            if (slot && RayLeaf(static_cast<qvOctreeLeaf*>(slot), visit)) {
                visit.found = true;
                if (visit.stopAtFirst) return kStop;
            }
            exit = RayExit(child, split, cell, centre, visit);
        }
        if (exit < 0) return kStop;
        // Faces come in pairs per axis, so face 3 gives axis 1 and bit 2. If child 1 is left
        // through face 3, and y is split, the next child is 3.
        const int bit = 1 << (exit >> 1);
        // Without a split on this axis there is no neighbour inside the cell, so the exit is
        // passed up to the parent.
        if (!(split & bit)) return exit;
        const bool plus = exit & 1;
        if (plus && !(child & bit)) {
            child |= bit;
        } else if (!plus && (child & bit)) {
            child &= ~bit;
        } else {
            return exit;
        }
    }
}

// ---- Same filing ----------------------------------------------------------------------------------------------

bool NodeSameFiling(const qvOctreeNode* node, const qvBox& cell, const qvBox& a, const qvBox& b) {
    for (int i = 0; i < 8; ++i) {
        qvBox childBox;
        if (!qv_OctreeCell_ChildBox(node, i, cell, &childBox)) continue;
        const bool meetsA = qv_Box_OverlapsBox(a, childBox);
        const bool meetsB = qv_Box_OverlapsBox(b, childBox);
        if (meetsA != meetsB) return false;
        if (meetsA && !(node->leafMask & (1u << i)) &&
            !NodeSameFiling(static_cast<const qvOctreeNode*>(node->children[i]), childBox, a, b)) {
            return false;
        }
    }
    return true;
}

// ---- Triangles against boxes -----------------------------------------------------------------------------

unsigned Outcode(const qvV3& p, const qvBox& box) {
    unsigned code = 0;
    if (p.x < box.min.x) code |= 1;
    if (p.x > box.max.x) code |= 2;
    if (p.y < box.min.y) code |= 4;
    if (p.y > box.max.y) code |= 8;
    if (p.z < box.min.z) code |= 16;
    if (p.z > box.max.z) code |= 32;
    return code;
}

// The axis of the largest |n| component: x wins a tie with y; z only when strictly larger than both.
int DominantAxis(const qvV3& n) {
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    int k = ax >= ay ? 0 : 1;
    if (az > ax && az > ay) k = 2;
    return k;
}

// Whether point p (projected on the two axes other than k) lies in triangle abc or on its border.
bool InProjectedTriangle(const qvV3& p, const qvV3& a, const qvV3& b, const qvV3& c, int k) {
    // Axis k is dropped and the other two serve as the plane. Callers pass the dominant axis of
    // the normal, the projection in which the triangle keeps the most area.
    const int i = k == 0 ? 1 : 0;
    const int j = k == 2 ? 1 : 2;
    const qvV3* v[3] = {&a, &b, &c};
    bool negative = false, positive = false;
    for (int e = 0; e < 3; ++e) {
        const qvV3& p0 = *v[e];
        const qvV3& p1 = *v[(e + 1) % 3];
        const float cross = (Axis(p1, i) - Axis(p0, i)) * (Axis(p, j) - Axis(p0, j)) -
                            (Axis(p1, j) - Axis(p0, j)) * (Axis(p, i) - Axis(p0, i));
        if (cross < 0.0f) negative = true;
        if (cross > 0.0f) positive = true;
    }
    // The winding does not matter: the point is outside only when it is left of one edge and right
    // of another. A cross product of zero, on the border, counts for neither.
    return !(negative && positive);
}

}  // namespace

// The flag belongs to the calling thread, so a query on another thread does not show here.
bool qv_Octree_IsQueryRunning() { return g_tBoxQuery.running; }

void qv_Octree_AddHits(std::uint32_t n) { g_tBoxQuery.hits += n; }

void* qv_Octree_QueryBox(qvOctree* tree, const qvBox& region, const qvM34* treeToRegion, const qvM34* regionToTree,
                         const qvBox* treeBox, qvOctreePolygonCallback polygonCallback,
                         qvOctreeLeafDoneCallback leafDoneCallback, qvOctreeItemCallback itemCallback, void* user,
                         std::uint32_t tagMask, std::uint32_t tagValue) {
    if (!tree || (!polygonCallback && !itemCallback)) return nullptr;
    const Callbacks callbacks{polygonCallback, leafDoneCallback, itemCallback, user};
    BoxQueryState& state = g_tBoxQuery;
    if (!state.running) return RunBoxQuery(tree, region, treeToRegion, regionToTree, treeBox, callbacks, tagMask, tagValue);
    // Started from a callback of a running query: that query's state is kept aside meanwhile.
    const BoxQueryState saved = state;
    void* result = RunBoxQuery(tree, region, treeToRegion, regionToTree, treeBox, callbacks, tagMask, tagValue);
    const std::uint32_t nested = state.hits;
    state = saved;
    // Hits of the nested query count for the outer one too, so the outer leaf's comparison for
    // leafDone sees them.
    state.hits += nested;
    qv_OctreeItems_SetWalkNext(&state.next);
    return result;
}

// Finds the nearest hit, or the first one found when the filter asks for that. All output pointers
// may be null, and on a miss nothing is written to them.
bool qv_Octree_RayIntersect(qvOctree* tree, const QV::LumpRay& ray, const qvRayFilter* filter, bool testTriangles,
                            bool testItems, float* maxDistance, QV::Lump** hitLump, int* hitFace, float* hitUV) {
    if (!tree || (!testTriangles && !testItems)) return false;
    qvOctreeVisit visit;
    qv_OctreeVisit_Begin(&visit, tree);
    visit.ray = &ray;
    visit.filter = filter;
    visit.testTriangles = testTriangles;
    visit.testItems = testItems;
    visit.stopAtFirst = filter && (filter->mode & QV::kRayFilter_FirstHit);
    // Without a limit from the caller, an infinite ray gets the largest float, and a finite one
    // may run just past the end of its direction vector, where t is 1.
    visit.maxDistance = maxDistance ? *maxDistance : (ray.infinite ? 3.4028235e38f : 1.00001f);
    visit.current = ray.origin;
    // The triangles through the parts' trees first; then the cells (for the items, and for the triangles of
    // any part without a tree) no farther than the nearest triangle hit.
    if (testTriangles && RayFaceTrees(visit)) visit.found = true;
    if (tree->root && !(visit.found && visit.stopAtFirst)) RayWalk(tree->root, tree->bounds, visit);
    // Items already tested in a leaf carry this visit's stamp, so here only those the walk did not
    // reach are cast against.
    if (testItems && !(visit.found && visit.stopAtFirst) && RayItems(tree->outside, visit)) visit.found = true;
    if (visit.found) {
        if (maxDistance) *maxDistance = visit.maxDistance;
        if (hitLump) *hitLump = visit.hitLump;
        if (hitFace) *hitFace = visit.hitFace;
        if (hitUV) {
            hitUV[0] = visit.hitU;
            hitUV[1] = visit.hitV;
        }
    }
    qv_OctreeVisit_End(&visit);
    return visit.found;
}

// Casts with the caller's own face test against triangles only. The limit goes in as the longest
// distance and comes back as the hit distance; lump, face and weights are not handed out, so the
// test must record the face itself if it is wanted.
bool qv_ModelTree_Search(qvOctree* tree, const QV::LumpRay& ray, bool stop_at_first, float* limit,
                         qvModelTreeFaceTest test, void* user) {
    if (!tree || !test || !limit) return false;
    qvOctreeVisit visit;
    qv_OctreeVisit_Begin(&visit, tree);
    visit.ray = &ray;
    visit.filter = nullptr;  // the caller's test applies its own material and side rules
    visit.testTriangles = true;
    visit.testItems = false;
    visit.stopAtFirst = stop_at_first;
    visit.maxDistance = *limit;
    visit.current = ray.origin;
    visit.faceTest = test;
    visit.faceUser = user;
    if (RayFaceTrees(visit)) visit.found = true;
    if (tree->root && !(visit.found && visit.stopAtFirst)) RayWalk(tree->root, tree->bounds, visit);
    if (visit.found) *limit = visit.maxDistance;
    qv_OctreeVisit_End(&visit);
    return visit.found;
}

// Tells whether two placed boxes meet the same cells and stand alike towards the tree bounds. It
// compares the axis-aligned boxes around them, not the rotated boxes themselves.
bool qv_Octree_SameFiling(const qvOctree* tree, const qvBox& boxA, const qvM34& matrixA, const qvBox& boxB,
                          const qvM34& matrixB) {
    QV_ASSERT_MSG(tree, "qv_Octree_SameFiling needs its tree");
    qvBox a, b;
    qv_Box_Transform(&a, boxA, matrixA);
    qv_Box_Transform(&b, boxB, matrixB);
    const bool meetsA = qv_Box_OverlapsBox(a, tree->bounds);
    const bool meetsB = qv_Box_OverlapsBox(b, tree->bounds);
    if (meetsA != meetsB) return false;
    if (meetsA && tree->root && !NodeSameFiling(tree->root, tree->bounds, a, b)) return false;
    // Two boxes can meet the same cells while only one of them sticks out of the bounds and so
    // belongs on the outside list.
    return WhollyInside(a, tree->bounds) == WhollyInside(b, tree->bounds);
}

// Clips the segment's range 0 to 1 against the three pairs of sides. For a side pair at 0 and 1
// and a segment from -1 to 3, the range becomes 0.25 to 0.5. Touching counts as an overlap.
bool qv_Segment_OverlapsBox(const qvBox& box, const qvV3& p, const qvV3& q) {
    float enter = 0.0f, leave = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float start = Axis(p, axis);
        const float delta = Axis(q, axis) - start;
        const float lo = Axis(box.min, axis), hi = Axis(box.max, axis);
        if (delta == 0.0f) {
            // No extent on this axis: the segment meets the slab only when it lies in it.
            if (start < lo || start > hi) return false;
            continue;
        }
        float t0 = (lo - start) / delta;
        float t1 = (hi - start) / delta;
        // A segment that runs towards the lower side meets the upper one first, so the two are put
        // in order before narrowing the range.
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) enter = t0;
        if (t1 < leave) leave = t1;
        if (enter > leave) return false;
    }
    return true;
}

bool qv_Triangle_OverlapsBoxPoints(const qvV3& a, const qvV3& b, const qvV3& c, const qvBox& box) {
    const unsigned ca = Outcode(a, box), cb = Outcode(b, box), cc = Outcode(c, box);
    // Three points beyond the same side settle most misses cheaply. The pairs below use the same
    // rule to skip edges that cannot reach the box.
    if (ca & cb & cc) return false;
    if (!(ca & cb) && qv_Segment_OverlapsBox(box, a, b)) return true;
    if (!(cb & cc) && qv_Segment_OverlapsBox(box, b, c)) return true;
    if (!(cc & ca) && qv_Segment_OverlapsBox(box, c, a)) return true;
    // From here on no edge touches the box, so the box can only pass through the inside of the
    // triangle. The rest checks that its plane cuts the box, and where.
    qvV3 e1, e2;
    qv_V3_SubTo(&e1, b, a);
    qv_V3_SubTo(&e2, c, a);
    qvV3 n = qv_V3_CrossOf(e1, e2);
    const float lengthSquared = qv_V3_LengthSquared(n);
    if (lengthSquared > kQvEpsilonSquared) {
        qv_V3_Scale(&n, 1.0f / std::sqrt(lengthSquared));
    } else {
        n = {1.0f, 0.0f, 0.0f};
    }
    // These are the box corners farthest along and against the normal. When both lie strictly on
    // the same side of the plane, the whole box does.
    const qvV3 high{n.x > 0.0f ? box.max.x : box.min.x, n.y > 0.0f ? box.max.y : box.min.y, n.z > 0.0f ? box.max.z : box.min.z};
    const qvV3 low{n.x > 0.0f ? box.min.x : box.max.x, n.y > 0.0f ? box.min.y : box.max.y, n.z > 0.0f ? box.min.z : box.max.z};
    const float planeD = qv_V3_Dot(n, a);
    const float dHigh = qv_V3_Dot(n, high) - planeD;
    const float dLow = qv_V3_Dot(n, low) - planeD;
    if ((dHigh > 0.0f && dLow > 0.0f) || (dHigh < 0.0f && dLow < 0.0f)) return false;
    // Since no edge meets the box, the cut of the plane through it lies wholly inside or wholly
    // outside the triangle, so a single point of that cut decides. The point taken is on the
    // diagonal from low to high.
    qvV3 crossing = low;
    const float span = dLow - dHigh;
    if (span != 0.0f) {
        // With dLow at -1 and dHigh at 3, the span is -4 and t is 0.25, a quarter of the way from
        // low to high. A span of zero here means both corners are on the plane, and low itself
        // serves.
        const float t = dLow / span;
        crossing = {low.x + (high.x - low.x) * t, low.y + (high.y - low.y) * t, low.z + (high.z - low.z) * t};
    }
    return InProjectedTriangle(crossing, a, b, c, DominantAxis(n));
}

bool qv_Triangle_OverlapsBox(const QV::Model* model, int n, const qvM34* partPlacement, const qvOctreeQuery& query) {
    qvV3 v[3];
    qv_Model_GetTriangleVertices(model, n, &v[0], &v[1], &v[2]);
    return qvTriangleOverlapsQuery(v, partPlacement, query);
}

namespace {
bool qvTriangleOverlapsQuery(qvV3* v, const qvM34* partPlacement, const qvOctreeQuery& query) {
    if (partPlacement) {
        qvM34 m = *partPlacement;
        // The part placement is applied first and the polygon matrix second, taking corners from
        // part space through tree space to region space in one step.
        if (query.polygonMatrix) qv_M34_Mul(&m, *partPlacement, *query.polygonMatrix);
        for (int k = 0; k < 3; ++k) qv_V3_MulM34To(&v[k], v[k], m);
    } else if (query.polygonMatrix) {
        // Without a placement the corners are already in tree space, so they can be rejected
        // against the tree-space box before paying for the transform.
        const qvBox& treeBox = *query.treeBox;
        for (int axis = 0; axis < 3; ++axis) {
            const float lo = Axis(treeBox.min, axis), hi = Axis(treeBox.max, axis);
            if (Axis(v[0], axis) < lo && Axis(v[1], axis) < lo && Axis(v[2], axis) < lo) return false;
            if (Axis(v[0], axis) > hi && Axis(v[1], axis) > hi && Axis(v[2], axis) > hi) return false;
        }
        for (int k = 0; k < 3; ++k) qv_V3_MulM34To(&v[k], v[k], *query.polygonMatrix);
    }
    return qv_Triangle_OverlapsBoxPoints(v[0], v[1], v[2], query.region);
}
}  // namespace

// The numbers a and b name two box faces, 0 to 2 for the low sides of x, y and z, and 3 to 5 for
// the high sides. The edge tested is where they meet: a of 3 and b of 1 give the edge at high x
// and low y, running along z. Faces on the same axis share no edge.
bool qv_BoxEdge_PiercesTriangle(int a, const qvBox& box, int b, const qvV3* triangle, const qvPlane& plane) {
    const int axisA = a % 3, axisB = b % 3;
    if (axisA == axisB) return false;
    // The axes add up to 3, so the one left over is the direction of the edge.
    const int axisC = 3 - axisA - axisB;
    const float coordA = a < 3 ? Axis(box.min, axisA) : Axis(box.max, axisA);
    const float coordB = b < 3 ? Axis(box.min, axisB) : Axis(box.max, axisB);
    const float nc = Axis(plane.n, axisC);
    // An edge almost parallel to the plane has no usable crossing point and would divide by a
    // number near zero.
    if (std::fabs(nc) < kQvEpsilon) return false;
    // Solves the plane equation for the remaining coordinate, with n times the point equal to d,
    // the form qv_Plane_FromPoints produces.
    const float along = (plane.d - Axis(plane.n, axisA) * coordA - Axis(plane.n, axisB) * coordB) / nc;
    if (!(along >= Axis(box.min, axisC) && along <= Axis(box.max, axisC))) return false;
    qvV3 point{};
    (axisA == 0 ? point.x : axisA == 1 ? point.y : point.z) = coordA;
    (axisB == 0 ? point.x : axisB == 1 ? point.y : point.z) = coordB;
    (axisC == 0 ? point.x : axisC == 1 ? point.y : point.z) = along;
    return InProjectedTriangle(point, triangle[0], triangle[1], triangle[2], DominantAxis(plane.n));
}

void qv_Plane_FromPoints(const qvV3& a, const qvV3& b, const qvV3& c, qvPlane* out) {
    QV_ASSERT_MSG(out, "qv_Plane_FromPoints needs its plane");
    qvV3 e1, e2;
    qv_V3_SubTo(&e1, b, a);
    qv_V3_SubTo(&e2, c, a);
    // The normal is not scaled to length 1, and d matches that scale. The points (0,0,2), (1,0,2)
    // and (0,1,2) give the normal (0,0,1) and a d of 2. Points on one line give a zero normal.
    out->n = qv_V3_CrossOf(e1, e2);
    out->d = qv_V3_Dot(out->n, a);
}

// Packs a model's triangle into the form the part trees use, so triangles from leaf lists and from
// part trees go through one and the same test.
bool qv_Model_RayTriangle(const QV::LumpRay& ray, const qvRayFilter* filter, float* tMax, const QV::Model* model, int n,
                          float* u, float* v) {
    qvFaceTreeTriangle triangle;
    qv_Model_GetTriangleVertices(model, n, &triangle.a, &triangle.b, &triangle.c);
    triangle.material = qv_Model_GetFaceMaterial(model, n);
    triangle.face = n;
    return qv_OctreeTriangle_Ray(ray, filter, tMax, triangle, u, v);
}

// Accepts a hit strictly ahead of the origin and no farther than tMax, then lowers tMax to it. The
// values u and v are the weights of corners b and c, with the rest belonging to a. On a miss all
// three are left as they were.
bool qv_OctreeTriangle_Ray(const QV::LumpRay& ray, const qvRayFilter* filter, float* tMax, const qvFaceTreeTriangle& triangle,
                           float* u, float* v) {
    QV_ASSERT_MSG(u && v, "qv_OctreeTriangle_Ray needs its number u and number v");
    const std::uint32_t mode = filter ? filter->mode : 0;
    const QV::Material* material = triangle.material;
    if (material) {
        // This flag hides the material from every ray, whatever the filter says.
        if (material->mFlags & QV::kMaterialFlag_Unpickable) return false;
        if ((mode & QV::kRayFilter_Material) && (material->mRayFilter & filter->materialMask) != filter->materialValue) {
            return false;
        }
    }
    const qvV3& a = triangle.a;
    const qvV3& b = triangle.b;
    const qvV3& c = triangle.c;
    qvV3 e1, e2;
    qv_V3_SubTo(&e1, b, a);
    qv_V3_SubTo(&e2, c, a);
    const qvV3 normal = qv_V3_CrossOf(e1, e2);
    float denom = qv_V3_Dot(normal, ray.direction);
    // The filter can take over the choice of sides; otherwise the material's flag decides, and a
    // triangle without a material has one side. A positive denom means the ray runs along the
    // normal and comes from behind.
    const bool twoSided = (mode & QV::kRayFilter_CullByFilter) ? (mode & QV::kRayFilter_BothSides) != 0
                                                                : (material && (material->mFlags & QV::kMaterialFlag_DoubleSided));
    if (!twoSided && denom > 0.0f) return false;
    float num = qv_V3_Dot(normal, a) - qv_V3_Dot(normal, ray.origin);
    // Turning both signs makes denom positive for either side, so the range test below works
    // without dividing.
    if (denom < 0.0f) {
        denom = -denom;
        num = -num;
    }
    // A ray parallel to the plane has a denom of 0, and no num can be both above 0 and within 0,
    // so the division that follows never gets a zero. Written as a negated test, it rejects NaN as
    // well.
    if (!(num > 0.0f && num <= *tMax * denom)) return false;
    const float t = num / denom;
    // The weights are solved in the two axes other than the normal's largest, where the triangle's
    // projected area is greatest.
    const int k = DominantAxis(normal);
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const qvV3 hit{ray.origin.x + ray.direction.x * t - a.x, ray.origin.y + ray.direction.y * t - a.y,
                   ray.origin.z + ray.direction.z * t - a.z};
    float pi = Axis(hit, i), pj = Axis(hit, j);
    float det = Axis(e2, i) * Axis(e1, j) - Axis(e1, i) * Axis(e2, j);
    // The determinant's sign depends on the winding. Turning it together with the point keeps s
    // and r correct and lets the range test use a positive det.
    if (det < 0.0f) {
        det = -det;
        pi = -pi;
        pj = -pj;
    }
    // With e1 as (4,0), e2 as (0,4) and the hit at (1,2) from corner a, det is -16 and is turned
    // to 16, with the point at (-1,-2). Then s is 4 and r is 8, giving u of 0.25 and v of 0.5.
    const float s = Axis(e2, i) * pj - Axis(e2, j) * pi;
    const float r = Axis(e1, j) * pi - Axis(e1, i) * pj;
    // The small margin, scaled by det, keeps a ray from slipping between two triangles that share
    // an edge. The weights can therefore fall slightly below 0 or above 1.
    if (!(s >= -0.0001f * det && r >= -0.0001f * det && s + r <= 1.0001f * det)) return false;
    // A triangle with no area passes the range test when s and r are zero too, so it is turned
    // away before the division.
    if (det == 0.0f) return false;
    *u = s / det;
    *v = r / det;
    *tMax = t;
    return true;
}
