// The octree validation walk.
#include "engine/physics/octree/qv_OctreeValidate.h"

#include "engine/physics/octree/qv_Octree.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Node recursion stops past this depth, so a child pointer that leads back to an ancestor ends in
// a fault and not in endless recursion.
constexpr int kQvOctreeMaxDepth = 64;
// More links than any list of a tree holds: a list this long loops.
constexpr int kQvOctreeLinkLimit = 1 << 24;

// One pass over one tree. Each check returns true to go on or false through Fail, so a broken rule
// unwinds the whole walk at once and m_fault keeps its description.
class OctreeWalk {
public:
    explicit OctreeWalk(const qvOctree* tree) : m_tree(tree) {}
    const std::string& Fault() const { return m_fault; }

    bool Fail(std::string text) {
        if (m_fault.empty()) m_fault = std::move(text);
        return false;
    }

    bool Parts() {
        if (m_tree->partCount < 0 || m_tree->partCount > kOctree_MaxParts) return Fail("the part count is out of range");
        if (m_tree->partCount > 0 && !m_tree->parts) return Fail("the tree counts parts but has none");
        for (int p = 0; p < m_tree->partCount; ++p) {
            const qvOctreePart& part = m_tree->parts[p];
            if (part.visitChain != 0) return Fail("part " + std::to_string(p) + " is still chained into a visit");
            if (!qv_OctreePart_VisitBitsClear(&part)) return Fail("part " + std::to_string(p) + " has visited bits set");
        }
        return true;
    }

    bool Node(const qvOctreeNode* node, int depth) {
        if (depth > kQvOctreeMaxDepth) return Fail("the node tree is deeper than 64 levels (it loops)");
        if (node->splitAxes & ~7u) return Fail("a node splits an axis that does not exist");
        for (int i = 0; i < 8; ++i) {
            // children holds untyped pointers; the bit of the same index in leafMask is what
            // decides the cast below.
            const void* child = node->children[i];
            const bool leaf = (node->leafMask >> i) & 1u;
            if (!child) {
                if (leaf) return Fail("the leaf mask marks an absent child");
                continue;
            }
            // The child index is a set of axis bits and must be a subset of splitAxes. With
            // splitAxes 5, children 0, 1, 4 and 5 pass, while child 2 gives 2 & ~5 = 2 and fails.
            if (i & ~node->splitAxes) return Fail("a node has a child on an axis it does not split");
            if (leaf ? !Leaf(static_cast<const qvOctreeLeaf*>(child))
                     : !Node(static_cast<const qvOctreeNode*>(child), depth + 1)) {
                return false;
            }
        }
        return true;
    }

    bool Outside() {
        int links = 0;
        for (const qvOctreeLink* link = m_tree->outside; link; link = link->next) {
            if (++links > kQvOctreeLinkLimit) return Fail("the outside list loops");
            const auto* item = static_cast<const qvOctreeItem*>(link->target);
            if (!item || item->tree != m_tree) return Fail("an item on the outside list belongs to another tree");
        }
        return true;
    }

private:
    bool Leaf(const qvOctreeLeaf* leaf) {
        if (leaf->codes) {
            const auto count = static_cast<std::size_t>(qv_OctreeLeaf_CountEntries(leaf));
            if (!qv_OctreeLeaf_CodesValid(m_tree, leaf->codes, count)) {
                return Fail("a leaf's code list names a part or triangle the tree does not have");
            }
        }
        int links = 0;
        for (const qvOctreeLink* link = leaf->items; link; link = link->next) {
            if (++links > kQvOctreeLinkLimit) return Fail("a leaf's item list loops");
            const auto* item = static_cast<const qvOctreeItem*>(link->target);
            if (!item || item->tree != m_tree) return Fail("an item filed in a leaf belongs to another tree");
            // The filing is held from both sides: the leaf lists the item and the item must list
            // the leaf.
            if (!ListsLeaf(item, leaf)) return Fail("an item filed in a leaf does not list that leaf");
        }
        return true;
    }

    // Gives up after kQvOctreeLinkLimit links, so a looping leaves list that lacks the leaf comes
    // back as false and is reported by Leaf as a missing entry.
    static bool ListsLeaf(const qvOctreeItem* item, const qvOctreeLeaf* leaf) {
        int links = 0;
        for (const qvOctreeLink* link = item->leaves; link && ++links <= kQvOctreeLinkLimit; link = link->next) {
            if (link->target == leaf) return true;
        }
        return false;
    }

    // Borrowed and never null here, since qv_Octree_FindFault returns before building the walk for
    // a null tree.
    const qvOctree* m_tree;
    std::string m_fault;
};

}  // namespace

std::string qv_Octree_FindFault(const qvOctree* tree) {
    if (!tree) return {};
    OctreeWalk walk(tree);
    // Parts come first because the leaf codes are then checked against the tree's parts. A tree
    // without a root skips the node walk but still has its outside list checked.
    if (walk.Parts() && (!tree->root || walk.Node(tree->root, 0))) walk.Outside();
    return walk.Fault();
}

void qv_Octree_Validate(const qvOctree* tree) {
#if QV_ASSERTS_ENABLED
    const std::string fault = qv_Octree_FindFault(tree);
    QV_ASSERT_TEXT(fault.empty(), fault.c_str());
#else
    (void)tree;
#endif
}
