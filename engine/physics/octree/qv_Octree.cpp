// Octree records, pools, cells, visits, the lock, and the two builders (over a lump hierarchy and over
// one model).
#include "engine/physics/octree/qv_Octree.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/octree/qv_OctreeState.h"
#include "engine/physics/octree/qv_FaceTree.h"
#include "engine/physics/octree/qv_OctreeValidate.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "engine/system/memory/qv_Memory.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Ends the visit chain threaded through the parts' visitChain fields. It cannot be 0, because 0 in
// visitChain means the part is not chained; other links hold a part index plus one.
constexpr std::uint16_t kChainLast = 0xFFFF;
// A hard limit for BuildModelCell. In BuildCell it only ends splitting by triangle distribution: a
// crowded cell wider than 100 in x or z is still halved below this depth.
constexpr int kMaxBuildDepth = 10;

// Counts a tree in; the first one makes the pools. They are made with liveMutex held, and
// std::mutex is not recursive, so qv_Octree_CreatePools must not call back into anything here that
// takes that mutex.
void LiveUp() {
    qvOctreeState& octreeState = qv_Octree_State();
    std::lock_guard<std::mutex> hold(octreeState.liveMutex);
    if (octreeState.liveCount++ == 0) qv_Octree_CreatePools();
}

// Counts a tree out. The pools go with the last tree only if no items remain; otherwise
// qv_Octree_CountItem frees them when the last item goes.
void LiveDown() {
    qvOctreeState& octreeState = qv_Octree_State();
    std::lock_guard<std::mutex> hold(octreeState.liveMutex);
    if (octreeState.liveCount > 0 && --octreeState.liveCount == 0 && octreeState.liveItems == 0) qv_Octree_FreePools();
}

// ---- Leaf code lists ---------------------------------------------------------------------------------

// Packs (part, triangle) pairs met in order into a leaf's code list.
class LeafCodeWriter {
public:
    // Stores a stretch of consecutive triangles as its first index and a run length, which is
    // written only once the stretch ends. Part 0 with triangles 5, 6, 7, 9 and then part 2 with
    // triangle 3 gives 0, 5, 0xFF02, 9, NextPart, 2, 3, End. Callers go through parts and
    // triangles in ascending order; another order would still encode but lose the runs.
    void Add(int part, int triangle) {
        const auto index = static_cast<std::uint16_t>(triangle);
        // The list opens with a bare part index, with no NextPart code before it;
        // qv_OctreeLeaf_CodesValid reads it that way.
        if (!m_any) {
            m_codes.push_back(static_cast<std::uint16_t>(part));
            m_codes.push_back(index);
            m_part = part;
            m_first = m_last = index;
            m_any = true;
            return;
        }
        // Testing the part as well keeps triangle 8 of part 1 from extending a run that ended at
        // triangle 7 of part 0.
        if (part == m_part && triangle == m_last + 1) {
            m_last = index;
            return;
        }
        qv_OctreeLeaf_WriteRun(m_codes, static_cast<std::uint16_t>(m_last - m_first));
        if (part != m_part) {
            m_codes.push_back(kOctreeCode_NextPart);
            m_codes.push_back(static_cast<std::uint16_t>(part));
            m_part = part;
        }
        m_codes.push_back(index);
        m_first = m_last = index;
    }
    // Closes the pending run before the end code, since Add leaves the last run unwritten. A cell
    // without triangles gets a leaf whose codes stay null, not a list holding just End.
    qvOctreeLeaf* MakeLeaf() {
        auto* leaf = new qvOctreeLeaf;
        qv_OctreeLeaf_Init(leaf);
        if (m_any) {
            qv_OctreeLeaf_WriteRun(m_codes, static_cast<std::uint16_t>(m_last - m_first));
            m_codes.push_back(kOctreeCode_End);
            qv_OctreeLeaf_CopyList(leaf, static_cast<int>(m_codes.size()), m_codes.data());
        }
        return leaf;
    }

private:
    std::vector<std::uint16_t> m_codes;
    int m_part = -1;
    int m_first = 0, m_last = 0;
    bool m_any = false;
};

// ---- Hierarchy build -----------------------------------------------------------------------------------

struct GatheredTriangle {
    // The corners are already moved by the part's placement, so cells of the hierarchy build
    // compare them directly with their boxes.
    qvV3 v[3];  // tree space
    int part;
    int index;
};

// The cells pass around lists of indices into triangles, so a triangle that touches several cells
// is stored once and named in each of their lists.
struct HierarchyBuild {
    qvOctree* tree;
    std::vector<GatheredTriangle> triangles;
};

qvV3 CellCentre(const qvBox& box) {
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

float CellAxis(const qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
float AxisMin(const qvBox& box, int axis) { return CellAxis(box.min, axis); }
float AxisMax(const qvBox& box, int axis) { return CellAxis(box.max, axis); }

// Counts the triangles wholly below and wholly above the centre on each axis (a vertex on the centre
// counts for neither side); the axis is chosen when the two exceed half the triangles and the extent test
// passes.
template <typename ForEach>
std::uint8_t ChooseAxes(ForEach forEach, int n, const qvV3& centre, const float* minExtent, const qvBox* cell) {
    // More than half must lie clear of the centre plane, because a triangle crossing it goes to
    // both halves and gains nothing from the split. With n = 200, 60 below and 40 above is not
    // enough, while 61 and 40 is. With n = 0 no axis is chosen.
    int below[3] = {}, above[3] = {};
    forEach([&](const qvV3& a, const qvV3& b, const qvV3& c) {
        for (int axis = 0; axis < 3; ++axis) {
            const float k = CellAxis(centre, axis);
            if (CellAxis(a, axis) < k && CellAxis(b, axis) < k && CellAxis(c, axis) < k) ++below[axis];
            if (CellAxis(a, axis) > k && CellAxis(b, axis) > k && CellAxis(c, axis) > k) ++above[axis];
        }
    });
    std::uint8_t axes = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(static_cast<float>(below[axis] + above[axis]) > static_cast<float>(n) * 0.5f)) continue;
        // The extent must exceed the minimum, so a cell exactly 4 high is not split in y when the
        // minimum is 4. A null minExtent skips the test, and cell is then never read.
        if (minExtent && !(AxisMax(*cell, axis) - AxisMin(*cell, axis) > minExtent[axis])) continue;
        // Bit 0 stands for x, bit 1 for y and bit 2 for z, the same bits that select the upper
        // half in a child's number.
        axes = static_cast<std::uint8_t>(axes | (1u << axis));
    }
    return axes;
}

// Makes a node splitting the cell on the axes into *slot and builds each child that uses only split axes
// with buildChild(child box, child slot) -> became a leaf; one progress section of 8 steps.
template <typename BuildChild>
void MakeNode(std::uint8_t axes, const qvBox& cell, void** slot, BuildChild buildChild) {
    // Init zeroes the node, so children that are not built stay null and their leafMask bits stay
    // clear.
    auto* node = new qvOctreeNode;
    qv_OctreeNode_Init(node);
    node->splitAxes = axes;
    *slot = node;
    qv_Progress_PushSection(8);
    for (int child = 0; child < 8; ++child) {
        // A child number may only use bits of split axes: axes 5 (x and z) gives children 0, 1, 4
        // and 5. With axes 0 just child 0 is built, and its box is the whole cell.
        if (!(child & ~axes)) {
            qvBox childBox;
            qv_OctreeCell_SplitChildBox(axes, child, cell, &childBox);
            if (buildChild(childBox, &node->children[child])) {
                // The child pointers are untyped; this bit is what tells later walks, and
                // qv_OctreeNode_FreeChildren, whether to cast to a leaf or to a node.
                node->leafMask = static_cast<std::uint8_t>(node->leafMask | (1u << child));
            }
        }
        // Skipped children advance too, so the section's 8 steps are used up whatever the axes.
        qv_Progress_Advance(1);
    }
    qv_Progress_PopSection();
}

// Builds the cell into *slot; returns whether it became a leaf. BuildCell and BuildModelCell are the
// builder's qv_Octree_BuildCell and qv_Octree_BuildModelCell, ChooseAxes its split-axis choice for both
// (qv_Octree_ChooseModelSplitAxes over the stamped triangles), and LeafCodeWriter makes the leaves
// (qv_Octree_MakeLeafFromList, qv_Octree_MakeLeafFromStamps). The triangles are gathered once here, in
// tree space, in place of the lump query's box gathering and the prepared model matrices.
bool BuildCell(HierarchyBuild& build, const qvBox& cell, int depth, const std::vector<int>& list, void** slot) {
    const int n = static_cast<int>(list.size());
    bool leaf = false;
    std::uint8_t axes = 0;
    // Small or very deep cells are no longer split by how their triangles lie. Up to 25 triangles
    // make a leaf; more are split only by width. The root never comes here, whatever its count.
    if (depth >= kMaxBuildDepth || (depth >= 1 && n < 200)) {
        if (n <= 25) {
            leaf = true;
        } else {
            // Halving goes on until both widths are at most 100, which is what ends the recursion
            // here. A cell 300 wide in x and 80 in z with 120 triangles splits in x into 150 and,
            // if still above 25 triangles, into 75, where it becomes a leaf. Height is not
            // considered.
            if (cell.max.x - cell.min.x > 100.0f) axes |= 1;
            if (cell.max.z - cell.min.z > 100.0f) axes |= 4;
            leaf = axes == 0;
        }
    } else {
        // The least cell size, in x, y and z, that may still be halved. qv_Octree_ChooseSplitAxes
        // holds the same three values and has to change along with these.
        static const float kMinExtent[3] = {10.0f, 4.0f, 10.0f};
        const qvV3 centre = CellCentre(cell);
        axes = ChooseAxes(
            [&](auto&& fn) {
                for (int i : list) {
                    const GatheredTriangle& t = build.triangles[static_cast<std::size_t>(i)];
                    fn(t.v[0], t.v[1], t.v[2]);
                }
            },
            n, centre, kMinExtent, &cell);
        // The root must be a node, because qv_Octree_BuildFromLump casts the result to
        // qvOctreeNode. If no axis suits it, it becomes a node with one child covering the whole
        // cell.
        leaf = depth > 0 && axes == 0;
    }
    if (leaf) {
        LeafCodeWriter writer;
        // The list still has the order in which the triangles were gathered, by part and then by
        // index, since each child list is filtered from its parent's in order. The writer's runs
        // depend on that.
        for (int i : list) writer.Add(build.triangles[static_cast<std::size_t>(i)].part, build.triangles[static_cast<std::size_t>(i)].index);
        *slot = writer.MakeLeaf();
        return true;
    }
    MakeNode(axes, cell, slot, [&](const qvBox& childBox, void** childSlot) {
        // The parent's triangles that touch the child's box.
        std::vector<int> childList;
        // A triangle goes into every child it touches, so the child lists together can be longer
        // than the parent's.
        for (int i : list) {
            const GatheredTriangle& t = build.triangles[static_cast<std::size_t>(i)];
            if (qv_Triangle_OverlapsBoxPoints(t.v[0], t.v[1], t.v[2], childBox)) childList.push_back(i);
        }
        return BuildCell(build, childBox, depth + 1, childList, childSlot);
    });
    return false;
}

// Both passes of qv_Octree_BuildFromLump use this test. If they differed, the number of parts
// allocated would no longer match the number filled.
bool GivesModel(const QV::Lump* lump) {
    return !(lump->flags & QV::Lump::NO_RAY_CAST) && lump->object && lump->object->GetModel();
}

// Filter for the hierarchy bounds. Unlike GivesModel it also accepts lumps without a model.
bool NotExcluded(const QV::Lump* lump) { return !(lump->flags & QV::Lump::NO_RAY_CAST); }

// Fills a part from its lump (or, for a model tree, its model alone) and the placement relative to the
// owner (null: identity).
void FillPart(qvOctreePart* part, QV::Lump* lump, QV::Model* model, const qvM34* placement) {
    // The order matters: qv_OctreePart_BuildFaceTree reads the part's model and polygon count and
    // builds nothing while either is missing.
    part->lump = lump;
    part->model = model;
    // The lump points back at its part. qv_Octree_Destroy clears this link only if it still points
    // there, so a later tree that took the lump over keeps its own.
    if (lump) lump->octreePart = part;
    qv_OctreePart_SetPolygonCount(part, qv_Model_GetFaceCount(model));
    qv_OctreePart_BuildFaceTree(part);
    const qvBox modelBox{model->boundMin, model->boundMax};
    // An identity placement is stored as null, so readers of a part must take a null placement to
    // mean that model space is tree space. The bounds then need no transform.
    if (!placement || qv_M34_IsIdentity(*placement)) {
        part->bounds = modelBox;
        return;
    }
    // The part owns both matrices; qv_OctreePart_Destroy deletes them.
    part->placement = new qvM34(*placement);
    part->inversePlacement = new qvM34;
    qv_M34_Invert(part->inversePlacement, *placement);
    qv_Box_Transform(&part->bounds, modelBox, *placement);
}

// ---- Model build ---------------------------------------------------------------------------------------

struct ModelBuild {
    // The query is kept here and reused from cell to cell, with its region rewritten for each one.
    qvOctree* tree;
    qvOctreeQuery query;
};

// Keeps no triangle lists: a triangle's mark holds the depth of the deepest cell on the current
// path that it touches. After a cell at depth d has stamped, its own triangles have mark d, and
// those of its parent that miss it have d - 1.
bool BuildModelCell(ModelBuild& build, const qvBox& cell, int depth, void** slot) {
    qvOctree* tree = build.tree;
    int n = 0;
    if (depth == 0) {
        // At the root all triangles are taken without a box test, and marks left from
        // SetPolygonCount are overwritten with 0, the root's depth.
        for (int p = 0; p < tree->partCount; ++p) {
            qvOctreePart& part = tree->parts[p];
            for (int j = 0; j < part.polygonCount; ++j) part.marks[j] = 0;
            n += part.polygonCount;
        }
    } else {
        build.query.region = cell;
        // treeBox points into the query itself, so the query must stay where it is while a cell is
        // tested.
        build.query.treeBox = &build.query.region;
        const auto d = static_cast<std::uint32_t>(depth);
        for (int p = 0; p < tree->partCount; ++p) {
            qvOctreePart& part = tree->parts[p];
            for (int j = 0; j < part.polygonCount; ++j) {
                // A mark below depth - 1 means the triangle misses the parent cell. Marks above it
                // come from a sibling built earlier and still count as in the parent. For example,
                // a triangle stamped 3 inside the first child at depth 1 is tested again for the
                // second child, and gets 1 or 0.
                if (static_cast<std::int32_t>(part.marks[j]) < depth - 1) continue;
                if (qv_Triangle_OverlapsBox(part.model, j, part.placement, build.query)) {
                    part.marks[j] = d;
                    ++n;
                } else {
                    part.marks[j] = d - 1;
                }
            }
        }
    }
    std::uint8_t axes = 0;
    bool node = false;
    // Below the root, fewer than 200 triangles or a depth of 10 ends the splitting; there is no
    // rule for wide cells as in BuildCell.
    if (depth < kMaxBuildDepth && (depth == 0 || n >= 200)) {
        const qvV3 centre = CellCentre(cell);
        axes = ChooseAxes(
            [&](auto&& fn) {
                for (int p = 0; p < tree->partCount; ++p) {
                    const qvOctreePart& part = tree->parts[p];
                    for (int j = 0; j < part.polygonCount; ++j) {
                        // This has to run before any child is built, because the children restamp
                        // the same marks with their own depths.
                        if (static_cast<std::int32_t>(part.marks[j]) != depth) continue;
                        qvV3 a, b, c;
                        // The corners are used untransformed. That holds because the model build
                        // fills its single part without a placement, so model space is tree space.
                        qv_Model_GetTriangleVertices(part.model, j, &a, &b, &c);
                        fn(a, b, c);
                    }
                }
            },
            n, centre, nullptr, nullptr);
        // As in BuildCell, the root becomes a node even when no axis is chosen, since the caller
        // casts it to one.
        node = depth == 0 || axes != 0;
    }
    if (!node) {
        LeafCodeWriter writer;
        // With no triangles the marks are not scanned, and the writer makes a leaf without codes.
        for (int p = 0; p < tree->partCount && n > 0; ++p) {
            const qvOctreePart& part = tree->parts[p];
            for (int j = 0; j < part.polygonCount; ++j) {
                if (static_cast<std::int32_t>(part.marks[j]) == depth) writer.Add(p, j);
            }
        }
        *slot = writer.MakeLeaf();
        return true;
    }
    MakeNode(axes, cell, slot, [&](const qvBox& childBox, void** childSlot) {
        return BuildModelCell(build, childBox, depth + 1, childSlot);
    });
    return false;
}

}  // namespace

// ---- Pools are owned by the items code; life ---------------------------------------------------------

int qv_Octree_GetLiveCount() {
    qvOctreeState& octreeState = qv_Octree_State();
    std::lock_guard<std::mutex> hold(octreeState.liveMutex);
    return octreeState.liveCount;
}

// Sets the fields without counting the tree as live; qv_Octree_Create does that. A negative part
// count is taken as 0, and a tree without parts has a null array.
void qv_Octree_Init(qvOctree* tree, int partCount, QV::Lump* owner) {
    QV_ASSERT_MSG(tree, "qv_Octree_Init needs its tree");
    tree->root = nullptr;
    tree->owner = owner;
    tree->bounds = {};
    tree->outside = nullptr;
    tree->partCount = partCount > 0 ? partCount : 0;
    tree->parts = tree->partCount ? new qvOctreePart[static_cast<std::size_t>(tree->partCount)] : nullptr;
    for (int p = 0; p < tree->partCount; ++p) qv_OctreePart_Init(&tree->parts[p]);
}

// A tree made here belongs with qv_Octree_Release, which takes it off the live count again.
// qv_Octree_Free alone would leave the count, and with it the pools, up.
qvOctree* qv_Octree_Create(int partCount, QV::Lump* owner) {
    auto* tree = new qvOctree;
    qv_Octree_Init(tree, partCount, owner);
    LiveUp();
    return tree;
}

// Frees what the tree holds but not the tree object. Pointers and counts are reset, so a second
// call finds nothing left to free. It does not deal with items; qv_Octree_Release does that
// beforehand.
void qv_Octree_Destroy(qvOctree* tree) {
    if (!tree) return;
    for (int p = 0; p < tree->partCount; ++p) {
        // The lump may by now belong to a part of a newer tree, whose link must not be cleared.
        if (tree->parts[p].lump && tree->parts[p].lump->octreePart == &tree->parts[p]) tree->parts[p].lump->octreePart = nullptr;
        qv_OctreePart_Destroy(&tree->parts[p]);
    }
    delete[] tree->parts;
    tree->parts = nullptr;
    tree->partCount = 0;
    if (tree->root) {
        qv_OctreeNode_FreeChildren(tree->root);
        delete tree->root;
        tree->root = nullptr;
    }
}

void qv_Octree_Free(qvOctree* tree) {
    if (!tree) return;
    qv_Octree_Destroy(tree);
    delete tree;
}

// Called with the change in the number of items. Items can outlive the last tree, and then the
// call that brings their count to 0 frees the pools that LiveDown left in place.
void qv_Octree_CountItem(int delta) {
    qvOctreeState& octreeState = qv_Octree_State();
    std::lock_guard<std::mutex> hold(octreeState.liveMutex);
    octreeState.liveItems += delta;
    if (octreeState.liveItems == 0 && octreeState.liveCount == 0) qv_Octree_FreePools();
}

// The order matters: the items are orphaned while the tree's leaves still exist, and the tree is
// counted out last, so the pools cannot go because of this tree before its items are dealt with.
void qv_Octree_Release(qvOctree* tree) {
    if (!tree) return;
    qv_Octree_OrphanItems(tree);
    qv_Octree_Free(tree);
    LiveDown();
}

// ---- Nodes and leaves ------------------------------------------------------------------------------------

void qv_OctreeNode_Init(qvOctreeNode* node) { std::memset(node, 0, sizeof *node); }

// Deletes everything below the node but not the node, which its caller deletes. The leafMask bit
// must match what the child really is, since it picks the type that is deleted.
void qv_OctreeNode_FreeChildren(qvOctreeNode* node) {
    for (int i = 0; i < 8; ++i) {
        void* child = node->children[i];
        if (!child) continue;
        if (node->leafMask & (1u << i)) {
            auto* leaf = static_cast<qvOctreeLeaf*>(child);
            delete[] leaf->codes;
            delete leaf;
        } else {
            auto* inner = static_cast<qvOctreeNode*>(child);
            qv_OctreeNode_FreeChildren(inner);
            delete inner;
        }
        node->children[i] = nullptr;
    }
}

void qv_OctreeLeaf_Init(qvOctreeLeaf* leaf) {
    QV_ASSERT_MSG(leaf, "qv_OctreeLeaf_Init needs its leaf");
    leaf->codes = nullptr;
    leaf->items = nullptr;
}

// The leaf owns the copy, which qv_OctreeNode_FreeChildren deletes. It expects a leaf fresh from
// qv_OctreeLeaf_Init; with a count of 0 or less the leaf is left as it was.
void qv_OctreeLeaf_CopyList(qvOctreeLeaf* leaf, int count, const std::uint16_t* codes) {
    if (count <= 0) return;
    leaf->codes = new std::uint16_t[static_cast<std::size_t>(count)];
    std::memcpy(leaf->codes, codes, static_cast<std::size_t>(count) * sizeof(std::uint16_t));
}

// Counts codes, not triangles, and includes the end code: 0, 5, 0xFF02, End counts 4 although it
// names three triangles. A leaf without a list counts 0. The scan has no other bound than End.
int qv_OctreeLeaf_CountEntries(const qvOctreeLeaf* leaf) {
    if (!leaf || !leaf->codes) return 0;
    int n = 0;
    while (leaf->codes[n] != kOctreeCode_End) ++n;
    return n + 1;
}

int qv_OctreeNode_CountListEntries(const qvOctreeNode* node) {
    int total = 0;
    for (int i = 0; i < 8; ++i) {
        const void* child = node->children[i];
        if (!child) continue;
        if (node->leafMask & (1u << i)) {
            total += qv_OctreeLeaf_CountEntries(static_cast<const qvOctreeLeaf*>(child));
        } else {
            total += qv_OctreeNode_CountListEntries(static_cast<const qvOctreeNode*>(child));
        }
    }
    return total;
}

// k is the number of triangles after the first, so a single triangle writes nothing. Each MaxRun
// code accounts for 253 and the last code for the remaining 1 to 253: k = 253 gives 0xFFFD alone,
// 254 gives MaxRun and 0xFF01, and 507 gives two MaxRun and 0xFF01. The remainder is never 0.
void qv_OctreeLeaf_WriteRun(std::vector<std::uint16_t>& codes, std::uint16_t k) {
    if (k == 0) return;
    const int m = k <= 253 ? 0 : (k - 254) / 253 + 1;
    for (int i = 0; i < m; ++i) codes.push_back(kOctreeCode_MaxRun);
    codes.push_back(static_cast<std::uint16_t>(0xFF00 + (k - 253 * m)));
}

// ---- Parts -------------------------------------------------------------------------------------------------

void qv_OctreePart_Init(qvOctreePart* part) { std::memset(part, 0, sizeof *part); }

void qv_OctreePart_Destroy(qvOctreePart* part) {
    QV_ASSERT_MSG(part, "qv_OctreePart_Destroy needs its part");
    delete[] part->marks;
    delete part->faceTree;
    part->faceTree = nullptr;
    delete part->placement;
    delete part->inversePlacement;
    part->marks = nullptr;
    part->markCount = 0;
    part->placement = nullptr;
    part->inversePlacement = nullptr;
}

// Replaces an earlier face tree. The part is left with a null one when it has no model or no
// polygons.
void qv_OctreePart_BuildFaceTree(qvOctreePart* part) {
    QV_ASSERT_MSG(part, "qv_OctreePart_BuildFaceTree needs its part");
    delete part->faceTree;
    part->faceTree = nullptr;
    if (!part->model || part->polygonCount <= 0) return;
    part->faceTree = new qvFaceTree;
    qv_FaceTree_Build(part->faceTree, part->model);
}

// Makes marks with one word per triangle, the form the model build stamps. The array is replaced
// only when it is too short; new words start at all ones, which read as signed is -1, below any
// depth.
void qv_OctreePart_SetPolygonCount(qvOctreePart* part, int count) {
    QV_ASSERT_MSG(part, "qv_OctreePart_SetPolygonCount needs its part");
    part->polygonCount = count > 0 ? count : 0;
    if (part->polygonCount == 0) return;
    const auto n = static_cast<std::uint32_t>(part->polygonCount);
    if (!part->marks || part->markCount < n) {
        delete[] part->marks;
        part->marks = new std::uint32_t[n];
        part->markCount = n;
        for (std::uint32_t i = 0; i < n; ++i) part->marks[i] = 0xFFFFFFFFu;
    }
}

// Switches marks from a word per triangle to a bit per triangle, all clear: 40 triangles need 2
// words, and none need no array. Build stamps are lost, so this comes after the cells are built.
void qv_OctreePart_ResetVisitBits(qvOctreePart* part) {
    QV_ASSERT_MSG(part, "qv_OctreePart_ResetVisitBits needs its part");
    delete[] part->marks;
    const auto words = static_cast<std::uint32_t>((part->polygonCount + 31) / 32);
    part->marks = words ? new std::uint32_t[words]() : nullptr;
    part->markCount = words;
}

void qv_OctreePart_ClearVisitBits(qvOctreePart* part) {
    QV_ASSERT_MSG(part, "qv_OctreePart_ClearVisitBits needs its part");
    for (std::uint32_t i = 0; i < part->markCount; ++i) part->marks[i] = 0;
}

bool qv_OctreePart_VisitBitsClear(const qvOctreePart* part) {
    QV_ASSERT_MSG(part, "qv_OctreePart_VisitBitsClear needs its part");
    for (std::uint32_t i = 0; i < part->markCount; ++i) {
        if (part->marks[i]) return false;
    }
    return true;
}

// Triangle 37 is bit 5 of word 1. Nothing checks the range, so n must be below the part's polygon
// count and marks must already be in their bit form.
void qv_OctreePart_SetVisitBit(qvOctreePart* part, int n) { part->marks[n >> 5] |= 1u << (n & 31); }

bool qv_OctreePart_TestVisitBit(const qvOctreePart* part, int n) { return (part->marks[n >> 5] >> (n & 31)) & 1u; }

// Replays a list as a reader would, without going past count. Each part index must exist and each
// triangle reached, by index or by run, must be below that part's polygon count. With 0, 5,
// 0xFF02, End the last triangle is 7, so part 0 needs at least 8 polygons.
bool qv_OctreeLeaf_CodesValid(const qvOctree* tree, const std::uint16_t* codes, std::size_t count) {
    std::size_t at = 0;
    if (count == 0 || codes[count - 1] != kOctreeCode_End) return false;
    for (;;) {
        if (at >= count) return false;
        const int part = codes[at++];
        if (part >= tree->partCount) return false;
        const std::int64_t polygons = tree->parts[part].polygonCount;
        std::int64_t last = -1;
        for (;;) {
            if (at >= count) return false;
            const std::uint16_t code = codes[at++];
            // The end code must be the last entry; one met earlier makes the list invalid.
            if (code == kOctreeCode_End) return at == count;
            if (code == kOctreeCode_NextPart) break;
            if (code <= kOctreeCode_MaxTriangle) {
                last = code;
            } else {
                // A run extends a triangle already named in this part, so it may not come straight
                // after the part index. Several runs in a row add up, as qv_OctreeLeaf_WriteRun
                // writes long ones.
                if (last < 0) return false;
                last += code - 0xFF00;
            }
            if (last >= polygons) return false;
        }
    }
}

bool qv_Octree_HasPartForLump(const qvOctree* tree, const QV::Lump* lump) {
    if (!tree || !lump) return false;
    for (int p = 0; p < tree->partCount; ++p) {
        if (tree->parts[p].lump == lump) return true;
    }
    return false;
}

// A cache hit compares only the lump and never looks at tree, so a cache must serve one tree and
// be dropped when that tree goes. A failed search returns null and leaves the cache as it was.
qvOctreePart* qv_Octree_FindPartCached(qvOctreePartCache* cache, const QV::Lump* lump, qvOctree* tree) {
    if (cache->lump == lump && cache->part) return cache->part;
    for (int p = 0; p < tree->partCount; ++p) {
        if (tree->parts[p].lump == lump) {
            cache->lump = lump;
            cache->part = &tree->parts[p];
            return cache->part;
        }
    }
    return nullptr;
}

// ---- Cells, visits, lock -----------------------------------------------------------------------------------

void qv_OctreeCell_SplitChildBox(std::uint8_t splitAxes, int n, const qvBox& box, qvBox* out) {
    QV_ASSERT_MSG(out, "qv_OctreeCell_SplitChildBox needs its box");
    *out = box;
    // Both halves include the centre plane. With x from 0 to 8 split, child 0 gets 0 to 4 and
    // child 1 gets 4 to 8; axes that are not split keep their full range.
    const qvV3 centre = CellCentre(box);
    if (splitAxes & 1) (n & 1 ? out->min.x : out->max.x) = centre.x;
    if (splitAxes & 2) (n & 2 ? out->min.y : out->max.y) = centre.y;
    if (splitAxes & 4) (n & 4 ? out->min.z : out->max.z) = centre.z;
}

// Answers false, leaving out untouched, for a number outside 0 to 7, a child that is absent, or
// one that uses an axis the node does not split.
bool qv_OctreeCell_ChildBox(const qvOctreeNode* node, int n, const qvBox& box, qvBox* out) {
    if (n < 0 || n > 7 || !node->children[n] || (n & ~node->splitAxes)) return false;
    qv_OctreeCell_SplitChildBox(node->splitAxes, n, box, out);
    return true;
}

// Stamps are never 0, even when the counter wraps: after 0xFFFFFFFF the sum is 0 and the loop
// takes 1 instead. Relaxed order is enough, as only the atomic increment keeps concurrent callers'
// stamps apart.
std::uint32_t qv_OctreeVisit_NextStamp() {
    qvOctreeState& octreeState = qv_Octree_State();
    std::uint32_t stamp = octreeState.visitStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    while (stamp == 0) stamp = octreeState.visitStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    return stamp;
}

// The next visit gets last + 1, or 1 when last is 0xFFFFFFFF.
void qv_OctreeVisit_SetCounter(std::uint32_t last) {
    qv_Octree_State().visitStamp.store(last, std::memory_order_relaxed);
}

void qv_OctreeVisit_Begin(qvOctreeVisit* visit, qvOctree* tree) {
    QV_ASSERT_MSG(visit, "qv_OctreeVisit_Begin needs its visit");
    std::memset(visit, 0, sizeof *visit);
    visit->tree = tree;
    visit->stamp = qv_OctreeVisit_NextStamp();
    // 0 is a valid face number, so the zeroed value could not stand for no hit.
    visit->hitFace = -1;
    visit->stopAtFirst = true;
}

// Puts a part at the head of the visit's list of parts to clean up; a part already in it is left
// alone. Chaining part 2 and then part 0 gives part 2 the end mark and part 0 the link 3, with the
// visit's chain at 1. Links and bits live in the parts, so two visits must not use the same tree's
// parts at once.
void qv_OctreeVisit_ChainPart(qvOctreeVisit* visit, int partIndex) {
    QV_ASSERT_MSG(visit, "qv_OctreeVisit_ChainPart needs its visit");
    qvOctreePart& part = visit->tree->parts[partIndex];
    if (part.visitChain) return;
    part.visitChain = visit->chain ? visit->chain : kChainLast;
    visit->chain = static_cast<std::uint16_t>(partIndex + 1);
}

// Clears the visit bits of the chained parts only, which spares a pass over the whole tree. A part
// whose bits were set without chaining it would carry them into the next visit.
void qv_OctreeVisit_End(qvOctreeVisit* visit) {
    QV_ASSERT_MSG(visit, "qv_OctreeVisit_End needs its visit");
    std::uint16_t at = visit->chain;
    while (at && at != kChainLast) {
        qvOctreePart& part = visit->tree->parts[at - 1];
        // The next link has to be read before visitChain is zeroed below.
        at = part.visitChain;
        qv_OctreePart_ClearVisitBits(&part);
        part.visitChain = 0;
    }
    visit->chain = 0;
}

void qv_Octree_Lock() { qv_Octree_State().lock.lock(); }
void qv_Octree_Unlock() { qv_Octree_State().lock.unlock(); }

// ---- Building ----------------------------------------------------------------------------------------------

qvOctree* qv_Octree_BuildFromLump(QV::Lump* owner) {
    if (!owner) return nullptr;
    // Every lump that will fill a part is counted with the same test that fills it, so the array always
    // has room; placements are the lumps' matrices relative to the owner.
    int count = 0;
    for (QV::Lump* lump = owner; lump; lump = lump->NextInSubtree(owner)) {
        if (!GivesModel(lump)) continue;
        const int faces = qv_Model_GetFaceCount(lump->object->GetModel());
        // Leaf codes hold triangle indices in 16 bits beside the run and end codes, so a larger
        // model cannot be indexed. The whole build is refused before anything is allocated.
        if (faces > kOctree_MaxPartTriangles) {
            qv_Log("octree: lump \"%s\" has %d triangles, more than a part can hold (%d); no octree built",
                   lump->name ? lump->name : "", faces, kOctree_MaxPartTriangles);
            return nullptr;
        }
        ++count;
    }
    if (count > kOctree_MaxParts) {
        qv_Log("octree: %d modelled lumps, more than a tree can hold (%d); no octree built", count, kOctree_MaxParts);
        return nullptr;
    }
    qvOctree* tree = qv_Octree_Create(count, owner);
    HierarchyBuild build{tree, {}};
    int filled = 0;
    std::size_t total = 0;
    for (QV::Lump* lump = owner; lump && filled < count; lump = lump->NextInSubtree(owner)) {
        if (!GivesModel(lump)) continue;
        qvM34 relative;
        QV::Lump::GetRelativeMatrix(&relative, lump, owner);
        // The owner's own part gets no placement, since tree space is the owner's space.
        FillPart(&tree->parts[filled], lump, lump->object->GetModel(), lump == owner ? nullptr : &relative);
        total += static_cast<std::size_t>(tree->parts[filled].polygonCount);
        ++filled;
    }
    tree->partCount = filled;

    qvBox bounds;
    // When no bounds are found the box is inverted, with min above max. The margin below is too
    // small to change values of that size.
    if (QV::Lump::GetHierarchyBounds(owner, &bounds, NotExcluded) != 0) {
        bounds.min = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        bounds.max = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    }
    // The margin gives a perfectly flat hierarchy a box with some thickness and keeps faces on the
    // border off the box's own planes.
    bounds.min.x -= 0.001f;
    bounds.min.y -= 0.001f;
    bounds.min.z -= 0.001f;
    bounds.max.x += 0.001f;
    bounds.max.y += 0.001f;
    bounds.max.z += 0.001f;
    tree->bounds = bounds;

    // Every triangle of the parts inside the bounds, in tree space.
    build.triangles.reserve(total);
    std::vector<int> list;
    list.reserve(total);
    for (int p = 0; p < tree->partCount; ++p) {
        const qvOctreePart& part = tree->parts[p];
        for (int j = 0; j < part.polygonCount; ++j) {
            GatheredTriangle t;
            qv_Model_GetTriangleVertices(part.model, j, &t.v[0], &t.v[1], &t.v[2]);
            if (part.placement) {
                for (qvV3& v : t.v) qv_V3_MulM34To(&v, v, *part.placement);
            }
            // Triangles outside the bounds enter neither array, so at this point list simply
            // numbers the gathered triangles from 0.
            if (!qv_Triangle_OverlapsBoxPoints(t.v[0], t.v[1], t.v[2], bounds)) continue;
            t.part = p;
            t.index = j;
            list.push_back(static_cast<int>(build.triangles.size()));
            build.triangles.push_back(t);
        }
    }
    void* root = nullptr;
    BuildCell(build, bounds, 0, list, &root);
    // Valid because BuildCell never makes a leaf at depth 0.
    tree->root = static_cast<qvOctreeNode*>(root);
    for (int p = 0; p < tree->partCount; ++p) qv_OctreePart_ResetVisitBits(&tree->parts[p]);
    qv_Octree_Validate(tree);
    return tree;
}

// The model holds the tree it gets back, and the next call releases it, so pointers to the old
// tree or its parts do not survive a rebuild. The old tree goes before the size check: a model
// that is refused ends up with no octree.
qvOctree* qv_Model_BuildOctree(QV::Model* model) {
    if (!model) return nullptr;
    if (model->octree) {
        qv_Octree_Release(model->octree);
        model->octree = nullptr;
    }
    const int faces = qv_Model_GetFaceCount(model);
    if (faces > kOctree_MaxPartTriangles) {
        qv_Log("octree: model \"%s\" has %d triangles, more than an octree can index (%d); none built",
               model->name ? model->name : "", faces, kOctree_MaxPartTriangles);
        return nullptr;
    }
    qvOctree* tree = qv_Octree_Create(1, nullptr);
    // A model tree has one part with no lump and no placement, and its bounds are the model's own,
    // without the margin a hierarchy gets.
    FillPart(&tree->parts[0], nullptr, model, nullptr);
    tree->bounds = {model->boundMin, model->boundMax};
    ModelBuild build{tree, {}};
    build.query.tree = tree;
    void* root = nullptr;
    BuildModelCell(build, tree->bounds, 0, &root);
    tree->root = static_cast<qvOctreeNode*>(root);
    // Must follow BuildModelCell, which needs marks as one depth stamp per triangle; visits need
    // them as bits.
    qv_OctreePart_ResetVisitBits(&tree->parts[0]);
    qv_Octree_Validate(tree);
    model->octree = tree;
    return tree;
}

// The split choice BuildCell makes for crowded cells, offered for a plain array of triangles. The
// result has bit 0 for x, bit 1 for y and bit 2 for z, and is 0 when no axis is worth splitting or
// count is 0.
std::uint8_t qv_Octree_ChooseSplitAxes(const qvV3 (*triangles)[3], int count, const qvV3& centre, const qvBox& cell) {
    static const float kMinExtent[3] = {10.0f, 4.0f, 10.0f};
    return ChooseAxes(
        [&](auto&& fn) {
            for (int i = 0; i < count; ++i) fn(triangles[i][0], triangles[i][1], triangles[i][2]);
        },
        count, centre, kMinExtent, &cell);
}
