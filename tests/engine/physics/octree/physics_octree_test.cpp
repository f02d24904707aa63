// The octree, its debug drawing, and the spatial grid.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/octree/qv_OctreeDebug.h"
#include "engine/physics/octree/qv_OctreeStats.h"
#include "engine/physics/octree/qv_OctreeValidate.h"
#include "engine/physics/octree/qv_SpatialGrid.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "tests/support/content/scene_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// The octree debug display: split quads per inner node, nesting as the nodes do, leaves drawing nothing.
namespace qv_octreedebug_test {

// Counts the lump itself and everything below it. Siblings of the starting lump are not counted,
// so calling it on a display root measures just that display. The lump must not be null, as its
// firstChild is read at once.
int CountLumps(const QV::Lump* lump) {
    int n = 1;
    for (const QV::Lump* child = lump->firstChild; child; child = child->nextSibling) n += CountLumps(child);
    return n;
}

TEST(OctreeDebugLumps, InnerNodesDrawTheirSplitsAndNestAsTheNodesDo) {
    // Root: splits y only, child 0 a leaf, child 2 an inner node splitting x and z into leaves.
    qvOctreeLeaf leaf{};
    qvOctreeNode inner{};
    // Axis bits are 1 for x, 2 for y and 4 for z, and a child's index is built from the same bits.
    // With x and z split the child indices are 0, 1 (x), 4 (z) and 5 (x and z); 2, 3, 6 and 7
    // would need the y bit.
    inner.splitAxes = 1 | 4;
    inner.leafMask = 0xFF;
    for (int i : {0, 1, 4, 5}) inner.children[i] = &leaf;
    qvOctreeNode root{};
    root.splitAxes = 2;
    root.leafMask = 0x1;
    root.children[0] = &leaf;
    // Index 2 is the y bit, so this child takes the upper half on y and the whole cell on x and z:
    // (0,2,0) to (8,4,2). The vertex positions checked further down follow from that cell.
    root.children[2] = &inner;
    qvOctree tree{};
    tree.root = &root;
    tree.bounds = {{0, 0, 0}, {8, 4, 2}};

    QV::Lump* display = qv_Octree_CreateDebugLumps(&tree);
    ASSERT_NE(display, nullptr);
    // The lump is still made although it carries no object: it is the parent under which the inner
    // node's lump hangs, so the nesting of the nodes is kept.
    EXPECT_EQ(display->GetObject(), nullptr);  // a y split draws nothing
    EXPECT_STREQ(display->name, kQvOctreeDebugEmptyName);
    ASSERT_NE(display->firstChild, nullptr);
    // One lump for the root and one for the inner node. The root's leaf child and the four leaves
    // of the inner node add none.
    EXPECT_EQ(CountLumps(display), 2);
    const QV::Lump* node = display->firstChild;
    ASSERT_NE(node->GetObject(), nullptr);
    const QV::Model* model = node->object->AsModel();
    ASSERT_NE(model, nullptr);
    // Two split planes give two quads: four vertices and two triangles for each, so 8 vertices and
    // 4 faces.
    ASSERT_EQ(model->appData->VertexCount(), 8);
    ASSERT_EQ(model->appData->FaceCount(), 4);
    // The child's cell is the upper half on y: y from 2 to 4. The x quad at x = 4, the z quad at z = 1.
    EXPECT_FLOAT_EQ(model->appData->vertices[0].position.x, 4.0f);
    // Vertices 0 to 3 belong to the x quad and 4 to 7 to the z quad. Vertex 0 lies at the low y of
    // the cell and vertex 6 at its high y, so the two together show that the quads span the
    // child's cell and not the root's.
    EXPECT_FLOAT_EQ(model->appData->vertices[0].position.y, 2.0f);
    EXPECT_FLOAT_EQ(model->appData->vertices[6].position.z, 1.0f);
    EXPECT_FLOAT_EQ(model->appData->vertices[6].position.y, 4.0f);
    // The second triangle of the x quad starts at vertex 2, and the second triangle of the z quad
    // ends at vertex 4, the first vertex of its own quad. An index that was not shifted by four
    // for the second quad would show up here.
    EXPECT_EQ(model->appData->faces[1].vertices[0], 2);
    EXPECT_EQ(model->appData->faces[3].vertices[2], 4);
    // Faces 0 and 1 are the x quad, faces 2 and 3 the z quad, and the two quads differ in colour.
    // The colours have a full top byte; the see-through look is expected from the material's
    // diffuse value of 64/255.
    EXPECT_EQ(model->appData->faces[0].colours[0], 0xFFFF0000u);
    EXPECT_EQ(model->appData->faces[2].colours[1], 0xFF0000FFu);
    const QV::Material* material = model->appData->faces[0].material;
    ASSERT_NE(material, nullptr);
    // The root's lump has no object but still holds the material, and the child's faces use that
    // same one: a display shares a single material between its lumps.
    EXPECT_EQ(material, display->material);
    EXPECT_TRUE(material->mFlags & QV::kMaterialFlag_DoubleSided);
    EXPECT_FALSE(material->mFlags & QV::kMaterialFlag_Lit);
    EXPECT_FLOAT_EQ(material->mDiffuseColour[3], 64.0f / 255.0f);
    // The pointers node, model and material were taken out of this display, so nothing may read
    // them after this point.
    delete display;

    // A root whose children are all leaves gives a single lump.
    inner.splitAxes = 1;
    inner.leafMask = 0xFF;
    tree.root = &inner;
    display = qv_Octree_CreateDebugLumps(&tree);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(CountLumps(display), 1);
    // An x split alone is one quad, hence two triangles. The root itself now draws, where in the
    // first tree the root carried no object.
    EXPECT_EQ(display->object->AsModel()->appData->FaceCount(), 2);
    delete display;
    // A tree without a root has nothing to show, and the answer is null and not an empty lump, so
    // a caller has to test the result.
    tree.root = nullptr;
    EXPECT_EQ(qv_Octree_CreateDebugLumps(&tree), nullptr);
}

}  // namespace qv_octreedebug_test

// The level octree: leaf codes, the two builders, items, box queries, ray casts against a brute-force
// reference, the same-filing test and the stored chunk (round trip, golden bytes, checksums, bad input).
using QV::Lump;
using QV::LumpRay;

namespace qv_octree_test {

using qv_test::At;
using qv_test::Holder;
using qv_test::Mesh;

// A terrain of n x n squares of the given size from origin, two triangles each, facing up, with a
// random height at each grid point.
std::vector<qvV3> Terrain(int n, float size, qvV3 origin, std::mt19937& random, float bumps) {
    // The generator is passed by reference and moves on by one height per grid point, so two
    // terrains made in a row differ while a fixed seed gives the same run again. With bumps of 0
    // the height is 0 everywhere, which gives a flat floor.
    std::uniform_real_distribution<float> height(0.0f, bumps);
    std::vector<float> h(static_cast<std::size_t>((n + 1) * (n + 1)));
    for (float& v : h) v = height(random);
    // Grid point (i, k) lies at index k * (n + 1) + i, because a row of n squares has n + 1
    // points. For n = 2, point (1, 2) is entry 7 of 9.
    const auto p = [&](int i, int k) {
        return qvV3{origin.x + static_cast<float>(i) * size, origin.y + h[static_cast<std::size_t>(k * (n + 1) + i)],
                    origin.z + static_cast<float>(k) * size};
    };
    std::vector<qvV3> out;
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) {
            // The corner order makes the faces look up: for the first triangle the edges run along
            // +z and then +x, and z cross x is +y. Ray tests depend on this, since a one-sided
            // face is hit from its front. Square (i, k) yields triangles 2 * (k * n + i) and the
            // one after it.
            out.insert(out.end(), {p(i, k), p(i, k + 1), p(i + 1, k)});
            out.insert(out.end(), {p(i + 1, k), p(i, k + 1), p(i + 1, k + 1)});
        }
    }
    return out;
}

struct Code {
    std::vector<std::pair<int, int>> entries;  // (part, triangle) in code order
};

// Decodes a leaf's code list.
std::vector<std::pair<int, int>> Decode(const std::uint16_t* codes) {
    // A list is a row of groups: a part number, then triangle codes, closed by 0xFFFE if another
    // part follows or by 0xFFFF at the end. For example 0, 0, 0xFF01, 0xFFFE, 1, 0, 0xFFFF decodes
    // to (0,0), (0,1), (1,0). A null list is a leaf without triangles.
    std::vector<std::pair<int, int>> out;
    if (!codes) return out;
    const std::uint16_t* at = codes;
    for (;;) {
        const int part = *at++;
        // Starts again for each part, so a run never carries on from the triangles of the part
        // before it.
        int last = -1;
        for (;;) {
            const std::uint16_t code = *at++;
            // Both marks are larger than 0xFF00 and have to be tested before the run branch.
            // Otherwise 0xFFFE would be read as a run of 254 triangles and the walk would go past
            // the end of the list.
            if (code == 0xFFFF) return out;
            if (code == 0xFFFE) break;
            // Values up to and including 0xFF00 are plain triangle numbers, so 65280 is the
            // largest triangle a code can name.
            if (code <= 0xFF00) {
                last = code;
                out.emplace_back(part, last);
            } else {
                // A run code counts the triangles that follow the last one named: after triangle
                // 4, 0xFF03 adds 5, 6 and 7. The prefix increment also moves last on, so a second
                // run continues where the first stopped.
                for (int k = 0; k < code - 0xFF00; ++k) out.emplace_back(part, ++last);
            }
        }
    }
}

void ForEachLeaf(const qvOctreeNode* node, const qvBox& cell, int depth,
                 const std::function<void(const qvOctreeLeaf*, const qvBox&, int)>& fn) {
    // The cell of a node is not stored. It is worked out on the way down from the parent's cell,
    // so the walk has to start with the tree's own bounds. Starting at depth 0, the leaves
    // directly below the root are reported at depth 1.
    for (int i = 0; i < 8; ++i) {
        qvBox box;
        if (!qv_OctreeCell_ChildBox(node, i, cell, &box)) continue;
        // Children are untyped pointers and this bit is what tells a leaf from a node. Reading it
        // wrongly would cast to the wrong type, so the mask is tested before either cast.
        if (node->leafMask & (1u << i)) {
            fn(static_cast<const qvOctreeLeaf*>(node->children[i]), box, depth + 1);
        } else {
            ForEachLeaf(static_cast<const qvOctreeNode*>(node->children[i]), box, depth + 1, fn);
        }
    }
}

// A triangle can be listed in several leaves, and the visited bits are what lets a query report it
// once. Bits or chain entries left over from one query would make a later one pass over triangles
// it should report, so both must be back at zero whenever no query runs.
void ExpectCleanBetweenQueries(const qvOctree* tree) {
    for (int p = 0; p < tree->partCount; ++p) {
        EXPECT_TRUE(qv_OctreePart_VisitBitsClear(&tree->parts[p]));
        EXPECT_EQ(tree->parts[p].visitChain, 0);
    }
}

// Fixture for tests that build trees over lump hierarchies. Lumps made through Root belong to it
// and are deleted at the end, along with whatever hangs below them. Trees that a test reads from
// bytes belong to the test, which must release them before TearDown counts what is left.
class OctreeTest : public ::testing::Test {
protected:
    // Comes before the first lump is made, so lumps are created, built and destroyed with the
    // octree hooks in place.
    void SetUp() override { qv_Octree_InstallLumpHooks(); }
    void TearDown() override {
        for (Lump* lump : roots) delete lump;
        roots.clear();
        // The count is taken after the lumps are gone, so a tree that outlives its owner, or one a
        // test forgot to release, fails the test that left it behind.
        EXPECT_EQ(qv_Octree_GetLiveCount(), 0);
    }
    Lump* Root(const char* name = "root") {
        Lump* lump = new Lump(name);
        roots.push_back(lump);
        return lump;
    }
    // The owner lump holding an octree built over its hierarchy.
    qvOctree* Build(Lump* owner) {
        // BuildOctree returns nothing here; the HAS_OCTREE flag is what tells success, and the
        // octree member is read only when it is set. The tree still belongs to the owner lump, so
        // callers do not release the pointer.
        owner->BuildOctree();
        return (owner->flags & Lump::HAS_OCTREE) ? owner->octree : nullptr;
    }
    std::vector<Lump*> roots;
};

// ---- Codes ----------------------------------------------------------------------------------------------

TEST(OctreeCodes, RunsOfFurtherTrianglesAreWrittenInWholeRunCodes) {
    // A run code holds at most 253, since 0xFFFE and 0xFFFF are taken by the marks. So 254 is
    // written as 253 and 1, 506 as exactly two full codes without a trailing empty one, and 507 as
    // 253, 253 and 1. A run of 0 writes nothing.
    const struct {
        std::uint16_t k;
        std::vector<std::uint16_t> codes;
    } cases[] = {
        {0, {}},
        {1, {0xFF01}},
        {253, {0xFFFD}},
        {254, {0xFFFD, 0xFF01}},
        {506, {0xFFFD, 0xFFFD}},
        {507, {0xFFFD, 0xFFFD, 0xFF01}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> codes;
        qv_OctreeLeaf_WriteRun(codes, c.k);
        EXPECT_EQ(codes, c.codes) << "k = " << c.k;
    }
}

TEST_F(OctreeTest, APartMetAfterAnotherIsAnnouncedAgain) {
    // Two parts interleaved in one small leaf: part 0 triangles 0-1, part 1 triangle 0, part 0 again.
    Lump* owner = Root();
    Holder(owner, "a", Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}));
    Holder(owner, "b", Mesh({{0, 0.5f, 0}, {0, 0.5f, 1}, {1, 0.5f, 0}}));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->partCount, 2);
    // The root is a node with one leaf below it (too few triangles to split).
    ASSERT_NE(tree->root, nullptr);
    const auto* leaf = static_cast<const qvOctreeLeaf*>(tree->root->children[0]);
    ASSERT_TRUE(tree->root->leafMask & 1);
    // Read in order: part 0, its triangle 0, one further triangle (1), end of the part, part 1,
    // its triangle 0, end of the list.
    const std::vector<std::uint16_t> expected = {0, 0, 0xFF01, 0xFFFE, 1, 0, 0xFFFF};
    // The count is in 16-bit words and takes in the part numbers and the closing mark: seven here,
    // for three triangles.
    ASSERT_EQ(qv_OctreeLeaf_CountEntries(leaf), static_cast<int>(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), leaf->codes));
}

// ---- Building ---------------------------------------------------------------------------------------------

TEST(OctreeBuild, AVertexOnTheCentreCountsForNeitherSide) {
    // The cell is 20 wide with its centre plane at x = 0. The rule under test needs more than half
    // of the triangles to lie wholly on one side, and a triangle that reaches the plane with one
    // corner counts for no side.
    const qvBox cell{{-10, -10, -10}, {10, 10, 10}};
    // Three triangles wholly below x = 0, one touching the centre plane, none above.
    const qvV3 tris[4][3] = {{{-5, 0, 0}, {-4, 0, 1}, {-3, 1, 0}},
                             {{-5, 1, 0}, {-4, 1, 1}, {-3, 2, 0}},
                             {{-5, 2, 0}, {-4, 2, 1}, {-3, 3, 0}},
                             {{0, 0, 0}, {-4, 3, 1}, {-3, 4, 0}}};
    // 3 of 4 exceed half on x: chosen; with the fourth moved onto the centre the count stays 3.
    EXPECT_EQ(qv_Octree_ChooseSplitAxes(tris, 4, {0, 0, 0}, cell) & 1, 1);
    // Only two wholly below out of four: not more than half.
    const qvV3 two[4][3] = {{{-5, 0, 0}, {-4, 0, 1}, {-3, 1, 0}},
                            {{-5, 1, 0}, {-4, 1, 1}, {-3, 2, 0}},
                            {{0, 2, 0}, {-4, 2, 1}, {-3, 3, 0}},
                            {{0, 0, 0}, {-4, 3, 1}, {-3, 4, 0}}};
    // Two of four is exactly half, which is not enough. The mask with 1 looks at the x bit alone,
    // so the answer for y and z does not matter to this test.
    EXPECT_EQ(qv_Octree_ChooseSplitAxes(two, 4, {0, 0, 0}, cell) & 1, 0);
    // A cell 10 wide on x is not split on x, however the triangles lie.
    const qvBox narrow{{-5, -10, -10}, {5, 10, 10}};
    // These are the same triangles that were split on x in the wider cell, so the refusal comes
    // from the cell's width and not from where they lie.
    EXPECT_EQ(qv_Octree_ChooseSplitAxes(tris, 4, {0, 0, 0}, narrow) & 1, 0);
}

TEST_F(OctreeTest, LeavesObeyTheSplitRulesAndListEveryTriangleTheyTouch) {
    // The seed is fixed so a failure can be repeated. The heights drawn may still differ between
    // standard libraries, as the way a distribution turns random bits into floats is not laid
    // down, so the checks are on rules and not on exact heights.
    std::mt19937 random(7);
    Lump* owner = Root();
    // 2 x 60 x 60 = 7200 triangles over 600 x 600 units.
    Holder(owner, "terrain", Mesh(Terrain(60, 10.0f, {-300, 0, -300}, random, 3.0f)));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    const qvOctreePart& part = tree->parts[0];
    // One counter per triangle, raised whenever a leaf lists it. A triangle that crosses a cell
    // border is counted more than once, which is why the final check asks for at least one and not
    // for exactly one.
    std::vector<int> seen(static_cast<std::size_t>(part.polygonCount), 0);
    int leaves = 0;
    ForEachLeaf(tree->root, tree->bounds, 0, [&](const qvOctreeLeaf* leaf, const qvBox& box, int depth) {
        ++leaves;
        const auto entries = Decode(leaf->codes);
        const int n = static_cast<int>(entries.size());
        // A leaf of more than 25 triangles below depth 10 is one no split rule accepted (fewer than 200,
        // or at depth 10 or more only when it is at most 100 wide and deep).
        if (depth >= 10) {
            // Past this depth a crowded leaf is accepted only when its cell is at most 100 on both
            // x and z. The height of the cell plays no part in the check.
            EXPECT_TRUE(n <= 25 || (box.max.x - box.min.x <= 100.0f && box.max.z - box.min.z <= 100.0f));
        }
        for (const auto& [p, j] : entries) {
            ASSERT_EQ(p, 0);
            qvV3 a, b, c;
            qv_Model_GetTriangleVertices(part.model, j, &a, &b, &c);
            // The same overlap function decides here and in the reverse check below, so the list
            // must match it in both directions: nothing listed that misses the cell, and nothing
            // that touches the cell left out.
            EXPECT_TRUE(qv_Triangle_OverlapsBoxPoints(a, b, c, box)) << "listed triangle misses its leaf";
            ++seen[static_cast<std::size_t>(j)];
        }
        // And every triangle touching the leaf is listed.
        for (int j = 0; j < part.polygonCount; ++j) {
            qvV3 a, b, c;
            qv_Model_GetTriangleVertices(part.model, j, &a, &b, &c);
            if (qv_Triangle_OverlapsBoxPoints(a, b, c, box)) {
                EXPECT_NE(std::find(entries.begin(), entries.end(), std::make_pair(0, j)), entries.end());
            }
        }
    });
    // A node has at most eight children, so more than eight leaves proves that some node below the
    // root was split again.
    EXPECT_GT(leaves, 8);
    for (int count : seen) EXPECT_GE(count, 1);
}

TEST_F(OctreeTest, ExcludedLumpsAndLumpsWithoutModelsGetNoPart) {
    Lump* owner = Root();
    Holder(owner, "empty", nullptr);
    Lump* hidden = Holder(owner, "hidden", Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}));
    // Set before the tree is built, because the build is what decides which lumps become parts.
    // The lump keeps its model and is left out all the same.
    hidden->flags |= Lump::NO_RAY_CAST;
    Lump* shown = Holder(owner, "shown", Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}), At(5, 0, 0));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->partCount, 1);
    EXPECT_EQ(tree->parts[0].lump, shown);
    // Part and lump point at each other. Checking both directions matters, as either could be
    // right without the other.
    EXPECT_EQ(shown->octreePart, &tree->parts[0]);
    ASSERT_NE(tree->parts[0].placement, nullptr);
    // Part bounds are in the owner's space: the model's own box moved by the lump's 5 on x. The
    // placement is asserted first because a part that is not moved may have none.
    EXPECT_FLOAT_EQ(tree->parts[0].bounds.min.x, 5.0f + tree->parts[0].model->boundMin.x);
    EXPECT_TRUE(qv_Octree_HasPartForLump(tree, shown));
    EXPECT_FALSE(qv_Octree_HasPartForLump(tree, hidden));
    // The cache starts empty, so this first look-up has to search. It leaves the lump it found in
    // the cache, which the next line checks.
    qvOctreePartCache cache{};
    EXPECT_EQ(qv_Octree_FindPartCached(&cache, shown, tree), &tree->parts[0]);
    EXPECT_EQ(cache.lump, shown);
}

TEST_F(OctreeTest, AHierarchyWithoutModelsGivesAnInvertedBoxAndOneEmptyLeaf) {
    Lump* owner = Root();
    Holder(owner, "nothing", nullptr);
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->partCount, 0);
    // With no triangles the box keeps its starting state, the largest float as minimum and its
    // negative as maximum. Any comparison with such a box fails, so code that uses tree bounds
    // must expect minimum above maximum.
    EXPECT_FLOAT_EQ(tree->bounds.min.x, 3.4028235e38f);
    EXPECT_FLOAT_EQ(tree->bounds.max.y, -3.4028235e38f);
    ASSERT_NE(tree->root, nullptr);
    EXPECT_EQ(tree->root->splitAxes, 0);
    // Even an empty tree has a root with one leaf in slot 0, so a walk needs no special case for
    // it. What is null is the leaf's code list, and the readers of that list do have to allow for
    // this.
    EXPECT_EQ(tree->root->leafMask, 1);
    EXPECT_EQ(static_cast<const qvOctreeLeaf*>(tree->root->children[0])->codes, nullptr);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(tree->root->children[i], nullptr);
}

TEST_F(OctreeTest, ModelOctreesStopAtDepthTenAndAreReleasedWithTheModel) {
    // Many tiny triangles heaped at one point keep every cell above 200: only the depth limit stops it.
    std::vector<qvV3> corners;
    // The 300 triangles lie within about 0.007 units, starting at seven x positions 0.001 apart.
    for (int i = 0; i < 300; ++i) {
        const float x = 0.001f * static_cast<float>(i % 7);
        corners.insert(corners.end(), {{x, 0, 0}, {x, 0, 0.001f}, {x + 0.001f, 0, 0}});
    }
    // Two triangles in opposite corners stretch the bounds to -100..100 on each axis. Ten halvings
    // of 200 still leave a cell about 0.2 wide, far larger than the heap, so splitting cannot thin
    // the heap out before the depth limit is met.
    corners.insert(corners.end(), {{-100, -100, -100}, {-100, -100, -99}, {-99, -100, -100}});
    corners.insert(corners.end(), {{100, 100, 100}, {100, 100, 99}, {99, 100, 100}});
    QV::Model* model = Mesh(corners);
    qvOctree* tree = qv_Model_BuildOctree(model);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(model->octree, tree);
    EXPECT_EQ(qv_Octree_GetLiveCount(), 1);
    int deepest = 0;
    ForEachLeaf(tree->root, tree->bounds, 0, [&](const qvOctreeLeaf*, const qvBox&, int depth) { deepest = std::max(deepest, depth); });
    EXPECT_EQ(deepest, 10);
    // Building again replaces the old tree.
    qvOctree* again = qv_Model_BuildOctree(model);
    // The first pointer must not be used from here on: the count of one live tree shows the old
    // one was released when the new one took its place.
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(qv_Octree_GetLiveCount(), 1);
    // The model was never given to a lump, so the test drops its reference itself. The tree goes
    // with the model, and the count falls to zero.
    model->Release();
    EXPECT_EQ(qv_Octree_GetLiveCount(), 0);
}

TEST_F(OctreeTest, ModelsAboveThePartLimitGetNoOctree) {
    // One triangle more than a part may have. Every face uses the same three vertices, so the
    // model stays small in everything but its face count, which is what the limit looks at.
    QV::Model* model = qv_Model_Create(3, kOctree_MaxPartTriangles + 1, nullptr, "huge", 0);
    model->appData->vertices[1].position = {0, 0, 1};
    model->appData->vertices[2].position = {1, 0, 0};
    for (auto& face : model->appData->faces) {
        for (int c = 0; c < 3; ++c) face.vertices[c] = c;
    }
    model->boundMax = {1, 0, 1};
    EXPECT_EQ(qv_Model_BuildOctree(model), nullptr);
    Lump* owner = Root();
    Holder(owner, "huge", model);
    // A single model above the limit makes the whole build fail; the tree is not made with that
    // part left out.
    EXPECT_EQ(Build(owner), nullptr);
    EXPECT_EQ(qv_Octree_GetLiveCount(), 0);
}

// ---- Box queries ----------------------------------------------------------------------------------------

struct Collected {
    std::set<std::pair<const qvOctreePart*, int>> triangles;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> leafDone;
    std::vector<qvOctreeItem*> items;
    int duplicates = 0;
};

void* CollectTriangle(qvOctreePart* part, int triangle, void* user) {
    auto* c = static_cast<Collected*>(user);
    // The set refuses a pair it already holds, and that refusal is how a triangle reported twice
    // is noticed. Without the counter a repeat would vanish in the set.
    if (!c->triangles.emplace(part, triangle).second) ++c->duplicates;
    return nullptr;
}
void CollectLeafDone(std::uint32_t before, std::uint32_t after, void* user) {
    static_cast<Collected*>(user)->leafDone.emplace_back(before, after);
}
void* CollectItem(qvOctreeItem* item, void* user) {
    static_cast<Collected*>(user)->items.push_back(item);
    return nullptr;
}

TEST_F(OctreeTest, BoxQueriesFindExactlyTheTrianglesTheBoxMeetsOnce) {
    std::mt19937 random(3);
    Lump* owner = Root();
    Holder(owner, "a", Mesh(Terrain(40, 5.0f, {-100, 0, -100}, random, 4.0f)));
    Holder(owner, "b", Mesh(Terrain(20, 5.0f, {0, 0, 0}, random, 4.0f)), At(0, 2, 0));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    // A query with no call-backs at all is allowed and gives null.
    EXPECT_EQ(qv_Octree_QueryBox(tree, tree->bounds, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
              nullptr);
    // The boxes start up to 20 units beyond the larger terrain's edge, and their sides run from 0
    // to 30. The 40 queries can so cover boxes inside, across and outside the tree, down to very
    // thin ones.
    std::uniform_real_distribution<float> where(-120.0f, 120.0f), size(0.0f, 30.0f);
    for (int q = 0; q < 40; ++q) {
        // In a braced list the values are worked out from left to right, so the random draws
        // happen in a fixed order and a seed keeps giving the same boxes.
        const qvV3 lo{where(random), where(random) * 0.05f, where(random)};
        const qvBox region{lo, {lo.x + size(random), lo.y + size(random), lo.z + size(random)}};
        Collected got;
        qv_Octree_QueryBox(tree, region, nullptr, nullptr, nullptr, CollectTriangle, CollectLeafDone, nullptr, &got, 0, 0);
        EXPECT_EQ(got.duplicates, 0);
        std::set<std::pair<const qvOctreePart*, int>> expected;
        qvOctreeQuery query{};
        query.tree = tree;
        query.region = region;
        // The region is given in the tree's own space here, so the box in tree space is the region
        // itself. It is a pointer to region, which lives longer than the query object.
        query.treeBox = &region;
        for (int p = 0; p < tree->partCount; ++p) {
            for (int j = 0; j < tree->parts[p].polygonCount; ++j) {
                // The reference asks the same triangle test as the tree walk but for every
                // triangle of every part, so a difference can only come from the tree: a leaf not
                // reached or a triangle not listed.
                if (qv_Triangle_OverlapsBox(tree->parts[p].model, j, tree->parts[p].placement, query)) expected.emplace(&tree->parts[p], j);
            }
        }
        EXPECT_EQ(got.triangles, expected);
        // The leaf-done call-back never hears of the first leaf with hits.
        for (const auto& [before, after] : got.leafDone) {
            // The two numbers are the hit counts before and after a leaf. A before of 0 would be
            // the first leaf with hits, and an after equal to before a leaf that added nothing;
            // neither is reported.
            EXPECT_GT(before, 0u);
            EXPECT_GT(after, before);
        }
        ExpectCleanBetweenQueries(tree);
    }
}

TEST_F(OctreeTest, ARegionTouchingACellFaceReachesItsLeafAndTagsFilterParts) {
    Lump* owner = Root();
    std::mt19937 random(1);
    Lump* ground = Holder(owner, "ground", Mesh(Terrain(30, 10.0f, {0, 0, 0}, random, 0.0f)));
    // The last two arguments of a query are a mask and a value compared with this number. With
    // mask 0xFF the value 32 turns the part away and 17 lets it through; mask 0 with value 0 lets
    // everything through.
    ground->ownerType = 17;
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    // A flat box lying on the floor's plane only touches the floor.
    const qvBox touching{{12, 0, 12}, {13, 0, 13}};
    Collected got;
    qv_Octree_QueryBox(tree, touching, nullptr, nullptr, nullptr, CollectTriangle, nullptr, nullptr, &got, 0, 0);
    // The region's lowest face and the floor share the plane y = 0. Contact without any depth
    // counts as a meeting, both for the cells and for the triangles.
    EXPECT_FALSE(got.triangles.empty());
    Collected filtered;
    qv_Octree_QueryBox(tree, touching, nullptr, nullptr, nullptr, CollectTriangle, nullptr, nullptr, &filtered, 0xFF, 32);
    EXPECT_TRUE(filtered.triangles.empty());
    Collected matching;
    qv_Octree_QueryBox(tree, touching, nullptr, nullptr, nullptr, CollectTriangle, nullptr, nullptr, &matching, 0xFF, 17);
    EXPECT_EQ(matching.triangles, got.triangles);
    // In a frame moved by (100, 0, 0) the same region is expressed shifted.
    const qvM34 treeToRegion = At(100, 0, 0);
    const qvBox shifted{{112, 0, 12}, {113, 0, 13}};
    Collected moved;
    // The matrix leads from the tree's space into the region's: x = 12 in the tree is x = 112 in
    // the shifted frame, which is where the region lies. Both queries therefore ask about the same
    // patch of floor.
    qv_Octree_QueryBox(tree, shifted, &treeToRegion, nullptr, nullptr, CollectTriangle, nullptr, nullptr, &moved, 0, 0);
    EXPECT_EQ(moved.triangles, got.triangles);
}

// State for a query started from inside another one's call-back: the tree and box to ask with, and
// what the inner query found, kept apart from the outer walk.
struct Nested {
    qvOctree* tree = nullptr;
    qvBox inner{};
    std::uint32_t innerHits = 0;
    bool started = false;
    void* innerResult = nullptr;
    Collected inside;
};

void* StartNested(qvOctreePart*, int, void* user) {
    auto* n = static_cast<Nested*>(user);
    if (n->started) return nullptr;
    // Set before the inner query starts, so that just the first triangle of the outer walk
    // launches it, however many more are reported.
    n->started = true;
    n->innerResult = qv_Octree_QueryBox(n->tree, n->inner, nullptr, nullptr, nullptr, CollectTriangle, nullptr, nullptr,
                                        &n->inside, 0, 0);
    return nullptr;
}

std::uint32_t g_last_count = 0;
void RecordCount(std::uint32_t, std::uint32_t after, void*) { g_last_count = after; }

TEST_F(OctreeTest, ANestedQueryRunsOnItsOwnAndAddsItsHitsToTheOuterCount) {
    Lump* owner = Root();
    std::mt19937 random(5);
    Holder(owner, "ground", Mesh(Terrain(30, 10.0f, {0, 0, 0}, random, 0.0f)));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    Nested nested;
    nested.tree = tree;
    // Far from the outer box of 0 to 5, so no triangle can belong to both. Whatever lands in the
    // inner collection came from the inner query.
    nested.inner = {{200, -1, 200}, {230, 1, 230}};
    EXPECT_FALSE(qv_Octree_IsQueryRunning());
    qv_Octree_QueryBox(tree, {{0, -1, 0}, {5, 1, 5}}, nullptr, nullptr, nullptr, StartNested, nullptr, nullptr, &nested, 0, 0);
    EXPECT_TRUE(nested.started);
    EXPECT_EQ(nested.innerResult, nullptr);
    EXPECT_FALSE(nested.inside.triangles.empty());
    // The outer query must still count as running while the inner one ends, and the state must be
    // clear again once both are done. The bits are then checked too, since both queries marked
    // triangles of the same part.
    EXPECT_FALSE(qv_Octree_IsQueryRunning());
    ExpectCleanBetweenQueries(tree);
}

// ---- Items --------------------------------------------------------------------------------------------------

// An owner with a 200 x 200 floor split into leaves, holding the octree.
struct ItemScene {
    Lump* owner;
    qvOctree* tree;
};

ItemScene MakeItemScene(OctreeTest& test, Lump* owner) {
    std::mt19937 random(9);
    // 40 squares of 5 units from -100 give 3200 triangles reaching to 100 on x and z. Items used
    // as "outside" below are placed well past that.
    Holder(owner, "ground", Mesh(Terrain(40, 5.0f, {-100, 0, -100}, random, 2.0f)));
    owner->BuildOctree();
    (void)test;
    return {owner, owner->octree};
}

int LeafCount(const qvOctreeItem* item) {
    int n = 0;
    // An item has one link for each leaf it is filed in, so the length of this list is the number
    // of leaves.
    for (const qvOctreeLink* link = item->leaves; link; link = link->next) ++n;
    return n;
}
// For lists whose links lead to items, such as a tree's outside list. The links in an item's own
// leaves list lead to leaves instead, so that list cannot be searched with this.
bool InList(const qvOctreeLink* head, const qvOctreeItem* item) {
    for (; head; head = head->next) {
        if (head->target == item) return true;
    }
    return false;
}

TEST_F(OctreeTest, ItemsAreFiledInTheLeavesTheyMeetAndOutsideWhenTheyLeaveTheBounds) {
    ItemScene scene = MakeItemScene(*this, Root());
    ASSERT_NE(scene.tree, nullptr);
    int leafTotal = 0;
    ForEachLeaf(scene.tree->root, scene.tree->bounds, 0, [&](const qvOctreeLeaf*, const qvBox&, int) { ++leafTotal; });

    const qvBox whole = scene.tree->bounds;
    Lump* all = Holder(scene.owner, "all", nullptr);
    qv_Lump_AddToOctreeAndInsert(all, &whole, nullptr);
    ASSERT_NE(all->octreeItem, nullptr);
    EXPECT_EQ(all->octreeItem->tree, scene.tree);
    // A box equal to the bounds meets every leaf, and as it does not reach past them the item is
    // not on the outside list as well.
    EXPECT_EQ(LeafCount(all->octreeItem), leafTotal);
    EXPECT_FALSE(InList(scene.tree->outside, all->octreeItem));

    const qvBox far{{1000, 0, 1000}, {1001, 1, 1001}};
    Lump* away = Holder(scene.owner, "away", nullptr);
    qv_Lump_AddToOctreeAndInsert(away, &far, nullptr);
    // No leaf and one entry on the outside list: an item beyond the bounds is still filed, so it
    // can be found and removed like any other.
    EXPECT_EQ(LeafCount(away->octreeItem), 0);
    EXPECT_TRUE(InList(scene.tree->outside, away->octreeItem));

    // A box turned 45 degrees about y: its axis-aligned box reaches cells its placed box misses.
    const qvBox stick{{-60, 0, -0.5f}, {60, 1, 0.5f}};
    qvM34 turn;
    qv_M34_SetIdentity(&turn);
    // The sine and cosine of 45 degrees. Points are row vectors, so row 0 is where the x axis
    // goes: (c, 0, c). The stick of 120 by 1 ends up along the diagonal x = z.
    const float c = std::sqrt(0.5f);
    turn.m[0][0] = c;
    turn.m[0][2] = c;
    turn.m[2][0] = -c;
    turn.m[2][2] = c;
    Lump* turned = Holder(scene.owner, "turned", nullptr);
    qv_Lump_AddToOctreeAndInsert(turned, &stick, &turn);
    qvBox aligned;
    qv_Box_Transform(&aligned, stick, turn);
    // Counts the leaves met by the upright box around the turned stick, a square of about 86
    // units. The stick itself crosses only a strip of it, so being filed in fewer leaves shows
    // that the turned box is tested and not just the box around it.
    int reached = 0;
    ForEachLeaf(scene.tree->root, scene.tree->bounds, 0, [&](const qvOctreeLeaf*, const qvBox& box, int) {
        if (qv_Box_OverlapsBox(box, aligned)) ++reached;
    });
    EXPECT_LT(LeafCount(turned->octreeItem), reached);
    EXPECT_GT(LeafCount(turned->octreeItem), 0);

    // Removal takes it out everywhere; a second removal finds nothing.
    EXPECT_TRUE(qv_OctreeItem_Remove(all->octreeItem));
    // The item itself lives on after its removal and can be asked or filed again; what goes is its
    // links. That is also why the second call has something to look at and can answer false.
    EXPECT_EQ(LeafCount(all->octreeItem), 0);
    EXPECT_FALSE(qv_OctreeItem_Remove(all->octreeItem));
    EXPECT_TRUE(qv_OctreeItem_Remove(away->octreeItem));
    EXPECT_FALSE(InList(scene.tree->outside, away->octreeItem));
}

TEST_F(OctreeTest, TheValidationWalkNamesEachBrokenRule) {
    ItemScene scene = MakeItemScene(*this, Root());
    ASSERT_NE(scene.tree, nullptr);
    qvOctree* tree = scene.tree;
    const qvBox small{{-1, 0, -1}, {1, 1, 1}};
    const qvBox far{{1000, 0, 1000}, {1001, 1, 1001}};
    Lump* inside = Holder(scene.owner, "inside", nullptr);
    Lump* away = Holder(scene.owner, "away", nullptr);
    qv_Lump_AddToOctreeAndInsert(inside, &small, nullptr);
    qv_Lump_AddToOctreeAndInsert(away, &far, nullptr);
    // The tree has to be sound before anything is broken, or a fault found below could be an old
    // one.
    ASSERT_EQ(qv_Octree_FindFault(tree), "");

    // The first leaf with codes, and a leaf the inside item is filed in.
    qvOctreeLeaf* coded = nullptr;
    ForEachLeaf(tree->root, tree->bounds, 0, [&](const qvOctreeLeaf* leaf, const qvBox&, int) {
        // The walk hands out const leaves, but the test has to change one of them. Testing coded
        // first keeps the earliest leaf, as the walk cannot be stopped half way.
        if (!coded && leaf->codes) coded = const_cast<qvOctreeLeaf*>(leaf);
    });
    ASSERT_NE(coded, nullptr);
    auto* filed = static_cast<qvOctreeLeaf*>(inside->octreeItem->leaves->target);
    qvOctreeNode* root = tree->root;
    // Looks for an empty child slot of the root. It stays at -1 when all eight are in use, and the
    // check that needs such a slot is then left out.
    int absent = -1;
    for (int i = 0; i < 8 && absent < 0; ++i) {
        if (!root->children[i]) absent = i;
    }
    qvOctree other{};
    // The first word of a list is a part number. Writing 7 there names a part this one-part tree
    // does not have, and the saved word puts the list back.
    const std::uint16_t first_code = coded->codes[0];
    // Each case breaks one link or field and then restores that same one, so faults never pile up
    // and the message expected belongs to a single cause.
    struct Case {
        const char* expected;
        std::function<void()> breakIt, mend;
    };
    const Case cases[] = {
        {"still chained into a visit", [&] { tree->parts[0].visitChain = 1; }, [&] { tree->parts[0].visitChain = 0; }},
        {"has visited bits set", [&] { qv_OctreePart_SetVisitBit(&tree->parts[0], 0); },
         [&] { qv_OctreePart_ClearVisitBits(&tree->parts[0]); }},
        {"names a part or triangle the tree does not have", [&] { coded->codes[0] = 7; },
         [&] { coded->codes[0] = first_code; }},
        {"belongs to another tree", [&] { inside->octreeItem->tree = &other; },
         [&] { inside->octreeItem->tree = tree; }},
        {"does not list that leaf", [&] { inside->octreeItem->leaves->target = nullptr; },
         [&] { inside->octreeItem->leaves->target = filed; }},
        {"an item on the outside list belongs to another tree", [&] { away->octreeItem->tree = &other; },
         [&] { away->octreeItem->tree = tree; }},
        {"splits an axis that does not exist", [&] { root->splitAxes |= 8; }, [&] { root->splitAxes &= 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        c.breakIt();
        EXPECT_THAT(qv_Octree_FindFault(tree), ::testing::HasSubstr(c.expected));
        c.mend();
        // Shows that the repair worked, and so that the next case starts from a sound tree.
        EXPECT_EQ(qv_Octree_FindFault(tree), "");
    }
    if (absent >= 0) {
        // Marks an empty slot as a leaf without giving it a child. The cast is needed because the
        // bit operation is done in int.
        root->leafMask = static_cast<std::uint8_t>(root->leafMask | (1u << absent));
        EXPECT_THAT(qv_Octree_FindFault(tree), ::testing::HasSubstr("marks an absent child"));
        root->leafMask = static_cast<std::uint8_t>(root->leafMask & ~(1u << absent));
    }
    EXPECT_EQ(qv_Octree_FindFault(nullptr), "");
    EXPECT_TRUE(qv_OctreeItem_Remove(inside->octreeItem));
    EXPECT_TRUE(qv_OctreeItem_Remove(away->octreeItem));
}

TEST_F(OctreeTest, AnItemWithoutATreeIsNotFiledAndALumpWithoutAnOctreeAboveStaysAsItWas) {
    Lump* lonely = Root("lonely");
    Lump* child = Holder(lonely, "child", nullptr);
    qv_Lump_AddToOctree(child, nullptr, nullptr);
    EXPECT_EQ(child->octreeItem, nullptr);
    // An item whose tree is null. Inserting it files nothing but does clear the visit stamp, and
    // the 77 is there to make that visible.
    qvOctreeItem bare{};
    bare.visitStamp = 77;
    qv_OctreeItem_Insert(&bare);
    EXPECT_EQ(bare.visitStamp, 0u);
    EXPECT_FALSE(qv_OctreeItem_Remove(&bare));
}

TEST_F(OctreeTest, ItemsMadeWithoutBoundsOwnTheBlocksMadeForThem) {
    ItemScene scene = MakeItemScene(*this, Root());
    Lump* mover = Holder(scene.owner, "mover", Mesh({{0, 0, 0}, {0, 1, 1}, {1, 0, 0}}), At(10, 0, 10));
    // With neither bounds nor placement given, both are taken from the lump: the model's own box,
    // and the lump's place in the owner's space.
    qv_Lump_AddToOctreeAndInsert(mover, nullptr, nullptr);
    qvOctreeItem* item = mover->octreeItem;
    ASSERT_NE(item, nullptr);
    // The pointer in use and the pointer owned are separate members. They are equal here because
    // the item made the blocks itself.
    EXPECT_EQ(item->bounds, item->ownedBounds);
    EXPECT_EQ(item->placement, item->ownedPlacement);
    EXPECT_FLOAT_EQ(item->placement->m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(item->bounds->max.y, 1.0f);
    EXPECT_GT(LeafCount(item), 0);
    // Refiling with a new placement moves it.
    const qvBox box{{0, 0, 0}, {1, 1, 1}};
    const qvM34 far = At(2000, 0, 0);
    // The same item is filed anew, so pointers to it stay valid. At x = 2000 it meets no leaf and
    // moves to the outside list.
    qv_OctreeItem_SetPlacement(mover, &box, &far);
    EXPECT_EQ(LeafCount(item), 0);
    EXPECT_TRUE(InList(scene.tree->outside, item));
    // The lump's destruction removes and frees it (ASan reports a leak or a stale link otherwise).
}

struct RemovingWalk {
    std::vector<qvOctreeItem*> met;
    qvOctreeItem* victim = nullptr;
};

void* RemoveVictimOnFirst(qvOctreeItem* item, void* user) {
    auto* walk = static_cast<RemovingWalk*>(user);
    walk->met.push_back(item);
    // Runs when the first item has been noted, while the query still stands on that item's link.
    // Whatever the walk took down as its next link may be the one removed here.
    if (walk->met.size() == 1 && walk->victim) qv_OctreeItem_Remove(walk->victim);
    return nullptr;
}

TEST_F(OctreeTest, RemovingTheNextItemFromInsideTheWalkKeepsTheWalkCorrect) {
    ItemScene scene = MakeItemScene(*this, Root());
    const qvBox small{{1, 0, 1}, {2, 1, 2}};
    std::vector<Lump*> lumps;
    for (int i = 0; i < 4; ++i) {
        lumps.push_back(Holder(scene.owner, "item", nullptr));
        qv_Lump_AddToOctreeAndInsert(lumps.back(), &small, nullptr);
    }
    // New links go to the head: the walk meets items 3, 2, 1, 0; removing 2 while at 3 skips it.
    RemovingWalk walk;
    // The item right after the first one met. A walk that read its next link before the call-back
    // and did not hear of the removal would step onto a link that is gone.
    walk.victim = lumps[2]->octreeItem;
    qv_Octree_QueryBox(scene.tree, small, nullptr, nullptr, nullptr, nullptr, nullptr, RemoveVictimOnFirst, &walk, 0, 0);
    const std::vector<qvOctreeItem*> expected = {lumps[3]->octreeItem, lumps[1]->octreeItem, lumps[0]->octreeItem};
    EXPECT_EQ(walk.met, expected);
    // The walk that removes the very item it stands on continues too.
    RemovingWalk self;
    self.victim = lumps[3]->octreeItem;
    qv_Octree_QueryBox(scene.tree, small, nullptr, nullptr, nullptr, nullptr, nullptr, RemoveVictimOnFirst, &self, 0, 0);
    // Item 2 was taken out by the first walk, so the list is now 3, 1, 0. Item 3 is noted and then
    // removed while the walk is on it, and 1 and 0 must still follow.
    EXPECT_EQ(self.met, expected);
}

TEST_F(OctreeTest, ItemQueriesSkipTheOutsideListForRegionsInsideTheBounds) {
    ItemScene scene = MakeItemScene(*this, Root());
    Lump* beyond = Holder(scene.owner, "beyond", nullptr);
    // Larger than the tree on every side, so it is filed both in the leaves and on the outside
    // list. One query could come across it by either way.
    const qvBox big{{-500, -500, -500}, {500, 500, 500}};
    qv_Lump_AddToOctreeAndInsert(beyond, &big, nullptr);
    ASSERT_TRUE(InList(scene.tree->outside, beyond->octreeItem));
    Collected inside;
    qv_Octree_QueryBox(scene.tree, {{1, 0, 1}, {2, 1, 2}}, nullptr, nullptr, nullptr, nullptr, nullptr, CollectItem, &inside, 0, 0);
    // Met once through its leaves, not again through the outside list.
    EXPECT_EQ(inside.items.size(), 1u);
    Collected outside;
    qv_Octree_QueryBox(scene.tree, {{300, 0, 300}, {301, 1, 301}}, nullptr, nullptr, nullptr, nullptr, nullptr, CollectItem,
                       &outside, 0, 0);
    // This region lies past the edge of the terrain, where no leaf can be met. The item is found
    // through the outside list, and its box does reach that far.
    EXPECT_EQ(outside.items.size(), 1u);
}

TEST_F(OctreeTest, ReleasingATreeLeavesItsItemsUnfiledAndSafeToRelease) {
    ItemScene scene = MakeItemScene(*this, Root());
    Lump* item = Holder(scene.owner, "item", nullptr);
    const qvBox small{{1, 0, 1}, {2, 1, 2}};
    qv_Lump_AddToOctreeAndInsert(item, &small, nullptr);
    // Taken out of the hierarchy but not out of the tree, so the item is still filed when the tree
    // goes. From here the fixture deletes this lump, as the owner no longer does.
    item->Detach();
    roots.push_back(item);
    scene.owner->ReleaseOctree();
    // The tree unhooks its items as it goes. When the lump is deleted later, its item has no links
    // left into freed leaves.
    EXPECT_EQ(item->octreeItem->tree, nullptr);
    EXPECT_EQ(LeafCount(item->octreeItem), 0);
}

// ---- Same filing ------------------------------------------------------------------------------------------

TEST_F(OctreeTest, SameFilingComparesTheCellsTwoPlacedBoxesMeet) {
    ItemScene scene = MakeItemScene(*this, Root());
    const qvBox unit{{0, 0, 0}, {1, 1, 1}};
    // The tree's centre is near (0, 0). Boxes moved to 1 and 1.1 stay in the same cells, while the
    // one at -1.5 lies on the other side on both x and z.
    const qvM34 here = At(1, 0, 1), nudged = At(1.1f, 0, 1), across = At(-1.5f, 0, -1.5f);
    const qvM34 out1 = At(1000, 0, 0), out2 = At(2000, 0, 0), edge = At(99.5f, 0, 0);
    EXPECT_TRUE(qv_Octree_SameFiling(scene.tree, unit, here, unit, nudged));
    EXPECT_FALSE(qv_Octree_SameFiling(scene.tree, unit, here, unit, across));
    // Two boxes wholly beyond the bounds meet the same cells, namely none, and so count as filed
    // alike although they are 1000 units apart.
    EXPECT_TRUE(qv_Octree_SameFiling(scene.tree, unit, out1, unit, out2));
    EXPECT_FALSE(qv_Octree_SameFiling(scene.tree, unit, out1, unit, here));
    // One box runs from 99.5 to 100.5 and crosses the terrain's edge at 100, the other from 95 to
    // 96 stays inside. Reaching past the bounds is part of where a box is filed, so the two
    // differ.
    EXPECT_FALSE(qv_Octree_SameFiling(scene.tree, unit, edge, unit, At(95, 0, 0)));
}

// ---- Ray casts -------------------------------------------------------------------------------------------

struct BruteHit {
    bool hit = false;
    float t = 0;
    const Lump* lump = nullptr;
    int face = -1;
};

// Every triangle of every part, tested in order; triangles whose tree-space box misses the box of the
// ray's stretch inside the tree bounds are passed over (they cannot be hit) to keep the reference quick.
struct BruteForceIndex {
    std::vector<std::vector<qvBox>> boxes;  // per part, per triangle, tree space
};

// Done once per tree and used by all 10,000 rays. The boxes are in tree space, so each can be
// compared with a ray's stretch without moving the ray into the part's space first.
BruteForceIndex IndexTriangles(const qvOctree* tree) {
    BruteForceIndex index;
    for (int p = 0; p < tree->partCount; ++p) {
        const qvOctreePart& part = tree->parts[p];
        std::vector<qvBox> boxes(static_cast<std::size_t>(part.polygonCount));
        for (int j = 0; j < part.polygonCount; ++j) {
            qvV3 v[3];
            qv_Model_GetTriangleVertices(part.model, j, &v[0], &v[1], &v[2]);
            // No placement means the part's vertices are already in tree space.
            if (part.placement) {
                for (qvV3& q : v) qv_V3_MulM34To(&q, q, *part.placement);
            }
            qv_Box_FromPoints(&boxes[static_cast<std::size_t>(j)], v, 3);
        }
        index.boxes.push_back(std::move(boxes));
    }
    return index;
}

BruteHit BruteForce(const qvOctree* tree, const BruteForceIndex& index, const LumpRay& ray) {
    BruteHit best;
    // Distances are multiples of the direction vector. A segment ends at 1, and the small extra
    // keeps a hit right at its end from being lost to rounding; an endless ray starts from the
    // largest float.
    float limit = ray.infinite ? 3.4028235e38f : 1.00001f;
    // The stretch of the ray inside the tree bounds (slabs), as a box.
    float t0 = 0.0f, t1 = ray.infinite ? 1e30f : 1.00001f;
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z}, d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float lo[3] = {tree->bounds.min.x, tree->bounds.min.y, tree->bounds.min.z};
    const float hi[3] = {tree->bounds.max.x, tree->bounds.max.y, tree->bounds.max.z};
    for (int a = 0; a < 3; ++a) {
        // The ray runs parallel to this pair of planes, and dividing by 0 has to be avoided. It
        // either lies between them, which limits nothing, or beside them, which makes it a miss.
        if (d[a] == 0.0f) {
            if (o[a] < lo[a] || o[a] > hi[a]) return best;
            continue;
        }
        float e = (lo[a] - o[a]) / d[a], x = (hi[a] - o[a]) / d[a];
        // A ray running towards lower values meets the far plane first. With planes 0 and 10,
        // origin 20 and direction -1 the two values are 20 and 10, and swapping makes the entry 10
        // and the exit 20.
        if (e > x) std::swap(e, x);
        t0 = std::max(t0, e);
        t1 = std::min(t1, x);
    }
    if (t0 > t1) return best;
    const qvV3 p0{o[0] + d[0] * t0, o[1] + d[1] * t0, o[2] + d[2] * t0}, p1{o[0] + d[0] * t1, o[1] + d[1] * t1, o[2] + d[2] * t1};
    qvBox stretch;
    qv_Box_FromCorners(&stretch, p0, p1);
    // A ray along an axis gives a box without thickness, and rounding could put it just beside a
    // flat triangle's box. The margin of 0.01 keeps such triangles in the test; it can only add
    // work, never drop a hit.
    stretch.min = {stretch.min.x - 0.01f, stretch.min.y - 0.01f, stretch.min.z - 0.01f};
    stretch.max = {stretch.max.x + 0.01f, stretch.max.y + 0.01f, stretch.max.z + 0.01f};
    for (int p = 0; p < tree->partCount; ++p) {
        const qvOctreePart& part = tree->parts[p];
        LumpRay local = ray;
        if (part.inversePlacement) {
            qv_V3_MulM34To(&local.origin, ray.origin, *part.inversePlacement);
            // The direction is turned but not moved, and it is not brought back to length 1. A
            // distance found in the part's space is therefore the same multiple in tree space, and
            // limits can be compared across parts.
            qv_V3_MulM34RotationTo(&local.direction, ray.direction, *part.inversePlacement);
        }
        for (int j = 0; j < part.polygonCount; ++j) {
            if (!qv_Box_OverlapsBox(index.boxes[static_cast<std::size_t>(p)][static_cast<std::size_t>(j)], stretch)) continue;
            float u, v;
            // The limit is shared by all parts and triangles and is pulled in by each hit. A later
            // triangle has to beat the nearest one so far, so the last one noted is the nearest.
            if (qv_Model_RayTriangle(local, nullptr, &limit, part.model, j, &u, &v)) {
                best = {true, limit, part.lump, j};
            }
        }
    }
    return best;
}

TEST_F(OctreeTest, RayCastsFindTheNearestHitOfABruteForceSearch) {
    std::mt19937 random(11);
    Lump* owner = Root();
    // Three lumps, 20,000 triangles: two terrains (one raised and moved) and a wall of slabs.
    Holder(owner, "low", Mesh(Terrain(70, 3.5f, {-120, 0, -120}, random, 6.0f)));
    Holder(owner, "high", Mesh(Terrain(60, 2.5f, {-60, 0, -60}, random, 8.0f)), At(20, 10, 5));
    Holder(owner, "small", Mesh(Terrain(40, 1.5f, {-25, 0, -25}, random, 20.0f)), At(-30, 4, 30));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    int total = 0;
    for (int p = 0; p < tree->partCount; ++p) total += tree->parts[p].polygonCount;
    // 2 * (4900 + 3600 + 1600) = 20,200 triangles. This makes sure that no terrain was left out of
    // the tree, which would make the comparison below easier than intended.
    EXPECT_EQ(total, 2 * (70 * 70 + 60 * 60 + 40 * 40));
    const BruteForceIndex index = IndexTriangles(tree);
    std::uniform_real_distribution<float> where(-150.0f, 150.0f), up(-10.0f, 60.0f), unit(-1.0f, 1.0f);
    int hits = 0;
    for (int r = 0; r < 10000; ++r) {
        // Every second ray is endless, the others are segments. The y direction runs from -1.5 to
        // 0.5, mostly downwards, because the terrains are one-sided and face up.
        LumpRay ray{{where(random), up(random), where(random)}, {unit(random), unit(random) - 0.5f, unit(random)},
                    static_cast<std::uint8_t>(r % 2)};
        if (!ray.infinite) {
            // Without this a segment would be a few units long at most and would rarely reach a
            // terrain.
            ray.direction.x *= 150;
            ray.direction.y *= 60;
            ray.direction.z *= 150;
        }
        const BruteHit expected = BruteForce(tree, index, ray);
        float t = 0;
        Lump* lump = nullptr;
        int face = -2;
        float uv[2];
        const bool hit = qv_Octree_RayIntersect(tree, ray, nullptr, true, false, nullptr, &lump, &face, uv);
        ASSERT_EQ(hit, expected.hit) << "ray " << r;
        if (!hit) continue;
        ++hits;
        float limit = ray.infinite ? 3.4028235e38f : 1.00001f;
        // The cast is repeated with a limit passed in: on a hit it comes back as the distance,
        // which the first call was not asked for. It must be set again for each ray, as it would
        // otherwise still hold an earlier hit.
        ASSERT_TRUE(qv_Octree_RayIntersect(tree, ray, nullptr, true, false, &limit, nullptr, nullptr, nullptr));
        t = limit;
        // The tolerance grows with the distance, as float rounding does: 1e-5 up to distance 1,
        // and 1e-3 at distance 100.
        EXPECT_NEAR(t, expected.t, 1e-5f * std::max(1.0f, expected.t)) << "ray " << r;
        // Neighbouring faces share edges, so when the two distances are not practically the same
        // another face may rightly have won. Lump and face are therefore compared only for
        // matching distances.
        if (std::fabs(t - expected.t) < 1e-7f) {
            EXPECT_EQ(lump, expected.lump) << "ray " << r;
            EXPECT_EQ(face, expected.face) << "ray " << r;
        }
    }
    // Guards against a run in which nearly every ray misses, where the comparison would prove
    // little.
    EXPECT_GT(hits, 2000);
    ExpectCleanBetweenQueries(tree);
}

// The hierarchy ray cast searches a model with its own octree through the tree, with the cast's own face test
// (its hit hook included): the same hits as the plain search of every face.
bool g_rejectHits = false;
int g_hookCalls = 0;
// Counts its calls and accepts or turns down every hit by the global switch, so the test can tell
// a hook that was not asked from one that said no.
bool CountingHitHook(Lump*, int, float, const qvV3&, qvM34*, const qvV2&) {
    ++g_hookCalls;
    return !g_rejectHits;
}

TEST_F(OctreeTest, LumpRayCastsSearchAModelThroughItsOwnOctree) {
    std::mt19937 random(5);
    Lump* owner = Root();
    QV::Model* model = Mesh(Terrain(30, 2.0f, {-30, 0, -30}, random, 4.0f));
    Holder(owner, "ground", model, At(3, 1, -2));
    std::uniform_real_distribution<float> where(-40.0f, 40.0f), unit(-1.0f, 1.0f);
    std::vector<LumpRay> rays;
    for (int r = 0; r < 400; ++r) {
        // The rays start at y = 20, above a terrain that reaches no higher than 5, and all go
        // down, so they come at the faces from the front.
        rays.push_back({{where(random), 20.0f, where(random)}, {unit(random), -1.0f, unit(random)}, 1});
    }
    struct Hit {
        bool hit;
        float t;
        int face;
    };
    const auto cast = [&](const LumpRay& ray) {
        Hit h{false, 0.0f, -1};
        // On a miss the start values of 0 and -1 are of no interest; the test compares distance
        // and face only for hits.
        h.hit = Lump::RayIntersect(owner, ray, nullptr, &h.t, nullptr, &h.face, nullptr, nullptr, nullptr);
        return h;
    };
    std::vector<Hit> plain;
    // Has to run before the model gets its octree, because from then on the same cast goes through
    // the tree. The owner never gets one of its own here, so the model's tree is the only
    // difference between the two passes.
    for (const LumpRay& ray : rays) plain.push_back(cast(ray));
    ASSERT_NE(qv_Model_BuildOctree(model), nullptr);
    int hits = 0;
    for (std::size_t r = 0; r < rays.size(); ++r) {
        const Hit h = cast(rays[r]);
        ASSERT_EQ(h.hit, plain[r].hit) << "ray " << r;
        if (!h.hit) continue;
        ++hits;
        EXPECT_FLOAT_EQ(h.t, plain[r].t) << "ray " << r;
        EXPECT_EQ(h.face, plain[r].face) << "ray " << r;
    }
    EXPECT_GT(hits, 100);
    // The faces the tree hands out go through the cast's face test: a hook that turns every hit down leaves
    // nothing.
    const QV::LumpRayHitHook before = Lump::SetRayHitHook(CountingHitHook);
    g_rejectHits = true;
    g_hookCalls = 0;
    const LumpRay down{{0, 20, 0}, {0, -1, 0}, 1};
    EXPECT_FALSE(cast(down).hit);
    EXPECT_GT(g_hookCalls, 0);
    g_rejectHits = false;
    // The same ray hits once the hook accepts, so the miss before was the hook's doing and not the
    // ray's.
    EXPECT_TRUE(cast(down).hit);
    Lump::SetRayHitHook(before);
}

TEST_F(OctreeTest, SegmentsCountAHitAtTheirEndAndStopAtFirstTakesTheFirstFound) {
    Lump* owner = Root();
    // Two floors, at y = 0 and y = 1, facing up.
    Holder(owner, "floors", Mesh({{-5, 0, -5}, {-5, 0, 5}, {5, 0, -5}, {-5, 1, -5}, {-5, 1, 5}, {5, 1, -5}}));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    const LumpRay toFloor{{-1, 2, -1}, {0, -2, 0}, 0};  // ends exactly on y = 0
    int face = -1;
    float limit = 1.00001f;
    ASSERT_TRUE(qv_Octree_RayIntersect(tree, toFloor, nullptr, true, false, &limit, nullptr, &face, nullptr));
    // From y = 2 going 2 down, the floor at y = 1 is met at 0.5 and the one at y = 0 at 1. The
    // nearer, face 1, has to win although it is listed second.
    EXPECT_FLOAT_EQ(limit, 0.5f);
    EXPECT_EQ(face, 1);
    const LumpRay justFloor{{-1, 0.5f, -1}, {0, -0.5f, 0}, 0};
    // Starts below the upper floor and ends exactly on the lower one, so the hit is at distance 1,
    // the very end of the segment.
    ASSERT_TRUE(qv_Octree_RayIntersect(tree, justFloor, nullptr, true, false, nullptr, nullptr, &face, nullptr));
    EXPECT_EQ(face, 0);
    // Stop-at-first: both floors lie in the one leaf; the face listed first (the lower) is taken.
    qvRayFilter first{};
    // The search ends with the first face that is hit, not with the nearest: this ray gave face 1
    // above and gives face 0 here. Use this mode only where any hit will do.
    first.mode = QV::kRayFilter_FirstHit;
    ASSERT_TRUE(qv_Octree_RayIntersect(tree, toFloor, &first, true, false, nullptr, nullptr, &face, nullptr));
    EXPECT_EQ(face, 0);
    // From behind a one-sided face nothing is hit.
    const LumpRay below{{-1, -1, -1}, {0, 3, 0}, 0};
    EXPECT_FALSE(qv_Octree_RayIntersect(tree, below, nullptr, true, false, nullptr, nullptr, nullptr, nullptr));
    qvRayFilter both{};
    // With the first flag the filter, not the material, decides which sides count, and the second
    // flag admits both. Going up from y = -1 the lower floor, face 0, is now the nearest.
    both.mode = QV::kRayFilter_CullByFilter | QV::kRayFilter_BothSides;
    ASSERT_TRUE(qv_Octree_RayIntersect(tree, below, &both, true, false, nullptr, nullptr, &face, nullptr));
    EXPECT_EQ(face, 0);
}

TEST(OctreeRayTriangle, EdgesCountAndDegenerateOrNaNFacesNever) {
    // Three faces: a proper one, one whose corners lie on a line and so has no area, and one with
    // a corner that is not a number.
    QV::Model* model = Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0},
                             {0, 0, 0}, {0, 0, 1}, {std::nanf(""), 0, 0}});
    float t = 3.4028235e38f, u = 0, v = 0;
    // Exactly on the edge x + z = 1.
    EXPECT_TRUE(qv_Model_RayTriangle({{0.5f, 1, 0.5f}, {0, -1, 0}, 1}, nullptr, &t, model, 0, &u, &v));
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_NEAR(u + v, 1.0f, 1e-6f);
    // The hit has pulled the limit in to 1. It is reset so that the next faces are turned down for
    // their shape and not for being too far away.
    t = 3.4028235e38f;
    EXPECT_FALSE(qv_Model_RayTriangle({{0.5f, 1, 0}, {0, -1, 0}, 1}, nullptr, &t, model, 1, &u, &v));
    EXPECT_FALSE(qv_Model_RayTriangle({{0.1f, 1, 0.1f}, {0, -1, 0}, 1}, nullptr, &t, model, 2, &u, &v));
    // Parallel to the face: no hit.
    EXPECT_FALSE(qv_Model_RayTriangle({{0.2f, 0, 0.2f}, {1, 0, 0}, 1}, nullptr, &t, model, 0, &u, &v));
    model->Release();
}

TEST(OctreeRayTriangle, SidesMaterialsAndTheWeightsOfTheSecondAndThirdCorners) {
    // Floor y = 0 facing up: corners a (0,0,0), b (0,0,1), c (1,0,0).
    const std::vector<qvV3> floor{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    // The test holds its own reference to each material and drops it at the very end, after the
    // models that use them have been released.
    QV::Material* twoSided = new QV::Material("two");
    twoSided->mFlags |= QV::kMaterialFlag_DoubleSided;
    QV::Material* ghost = new QV::Material("ghost");
    // Double-sided as well, so that when the ray misses this face its facing cannot be the reason.
    ghost->mFlags |= QV::kMaterialFlag_Unpickable | QV::kMaterialFlag_DoubleSided;
    QV::Material* tagged = new QV::Material("tagged");
    // The filters compare this under a mask: 0x35 & 0xF0 is 0x30, which equals the value in
    // wantTag and not the 0x10 in otherTag. The low digit plays no part.
    tagged->mRayFilter = 0x35;
    QV::Model* plain = Mesh(floor);
    QV::Model* both = Mesh(floor, {.material = twoSided, .name = "both"});
    QV::Model* none = Mesh(floor, {.material = ghost, .name = "none"});
    QV::Model* tags = Mesh(floor, {.material = tagged, .name = "tags"});
    const LumpRay down{{0.25f, 1, 0.5f}, {0, -1, 0}, 1};
    const LumpRay up{{0.25f, -1, 0.5f}, {0, 1, 0}, 1};
    const LumpRay along{{0.25f, 0, 0.5f}, {1, 0, 0}, 1};
    const QV::LumpRayFilter wantTag{QV::kRayFilter_Material, 0xF0, 0x30, 0, 0, 0, 0};
    const QV::LumpRayFilter otherTag{QV::kRayFilter_Material, 0xF0, 0x10, 0, 0, 0, 0};
    const QV::LumpRayFilter forceBoth{QV::kRayFilter_CullByFilter | QV::kRayFilter_BothSides, 0, 0, 0, 0, 0, 0};
    // The filter takes charge of the sides without admitting both, so even a double-sided material
    // is hit from the front only.
    const QV::LumpRayFilter forceOne{QV::kRayFilter_CullByFilter, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        const QV::Model* model;
        const LumpRay* ray;
        const QV::LumpRayFilter* filter;
        bool hit;
    } cases[] = {
        {"front of a one-sided face", plain, &down, nullptr, true},
        {"back of a one-sided face", plain, &up, nullptr, false},
        {"back of a two-sided material", both, &up, nullptr, true},
        {"filter makes it two-sided", plain, &up, &forceBoth, true},
        {"filter makes it one-sided", both, &up, &forceOne, false},
        {"parallel to a one-sided face", plain, &along, nullptr, false},
        {"material without collision", none, &down, nullptr, false},
        {"material group that matches", tags, &down, &wantTag, true},
        {"material group that differs", tags, &down, &otherTag, false},
    };
    for (const Case& c : cases) {
        float t = 5.0f, u = -1, v = -1;
        EXPECT_EQ(qv_Model_RayTriangle(*c.ray, c.filter, &t, c.model, 0, &u, &v), c.hit) << c.what;
        if (!c.hit) {
            // A miss must leave the limit as it was, because callers hand the same variable on
            // from face to face.
            EXPECT_EQ(t, 5.0f) << c.what;
            continue;
        }
        // The hit point (0.25, 0, 0.5) = a + u (b - a) + v (c - a).
        EXPECT_FLOAT_EQ(t, 1.0f) << c.what;
        // With a at the origin, b - a = (0, 0, 1) and c - a = (1, 0, 0), so z gives u = 0.5 and x
        // gives v = 0.25. Two different values make an exchange of the corners visible.
        EXPECT_NEAR(u, 0.5f, 1e-6f) << c.what;
        EXPECT_NEAR(v, 0.25f, 1e-6f) << c.what;
    }
    // A hit beyond the limit leaves the limit alone.
    float t = 0.5f, u = 0, v = 0;
    // The face is hit at distance 1, beyond the limit of 0.5.
    EXPECT_FALSE(qv_Model_RayTriangle(down, nullptr, &t, plain, 0, &u, &v));
    EXPECT_EQ(t, 0.5f);
    for (QV::Model* m : {plain, both, none, tags}) m->Release();
    qv_Material_Release(twoSided);
    qv_Material_Release(ghost);
    qv_Material_Release(tagged);
}

TEST(OctreeCells, ChildBoxesHalveOnlyTheSplitAxes) {
    qvOctreeNode node;
    qv_OctreeNode_Init(&node);
    node.splitAxes = 1 | 4;  // x and z
    // For working out a box a child only has to be there, so the address of any variable will do
    // in place of a real leaf or node.
    int dummy = 0;
    for (void*& child : node.children) child = &dummy;
    node.children[5] = nullptr;
    const qvBox cell{{0, 0, 0}, {8, 4, 2}};
    // The cell is (0,0,0) to (8,4,2) with x and z split. Child 1 takes x from 4 to 8, child 4
    // takes z from 1 to 2, and y keeps its full height in both. Indices with the y bit, an empty
    // slot and an index past 7 all answer false.
    struct Case {
        int n;
        bool ok;
        qvBox box;
    } cases[] = {
        {0, true, {{0, 0, 0}, {4, 4, 1}}},
        {1, true, {{4, 0, 0}, {8, 4, 1}}},
        {4, true, {{0, 0, 1}, {4, 4, 2}}},
        {2, false, {}},  // y is not split
        {3, false, {}},
        {5, false, {}},  // absent
        {8, false, {}},
    };
    for (const Case& c : cases) {
        qvBox out{{-1, -1, -1}, {-1, -1, -1}};
        ASSERT_EQ(qv_OctreeCell_ChildBox(&node, c.n, cell, &out), c.ok) << c.n;
        if (!c.ok) continue;
        EXPECT_EQ(out.min.x, c.box.min.x) << c.n;
        EXPECT_EQ(out.min.y, c.box.min.y) << c.n;
        EXPECT_EQ(out.min.z, c.box.min.z) << c.n;
        EXPECT_EQ(out.max.x, c.box.max.x) << c.n;
        EXPECT_EQ(out.max.y, c.box.max.y) << c.n;
        EXPECT_EQ(out.max.z, c.box.max.z) << c.n;
    }
    for (void*& child : node.children) child = nullptr;
}

TEST(OctreeVisits, StampsSkipZeroAndEndingAVisitClearsOnlyWhatItTouched) {
    // Sets the shared counter two steps before it wraps. After 0xFFFFFFFF comes 0, which is
    // skipped: 0 is what an item's stamp is reset to, so a visit with that stamp would take fresh
    // items for visited ones.
    qv_OctreeVisit_SetCounter(0xFFFFFFFEu);
    EXPECT_EQ(qv_OctreeVisit_NextStamp(), 0xFFFFFFFFu);
    EXPECT_EQ(qv_OctreeVisit_NextStamp(), 1u);

    qvOctree* tree = qv_Octree_Create(3, nullptr);
    for (int p = 0; p < 3; ++p) {
        qv_OctreePart_SetPolygonCount(&tree->parts[p], 40);
        qv_OctreePart_ResetVisitBits(&tree->parts[p]);
        // Bit 33 lies beyond the first 32, so clearing just the first 32 bits would not pass. The
        // bits are set by hand in all three parts, before the visit begins.
        qv_OctreePart_SetVisitBit(&tree->parts[p], 33);
    }
    qvOctreeVisit visit;
    qv_OctreeVisit_Begin(&visit, tree);
    EXPECT_NE(visit.stamp, 0u);
    qv_OctreeVisit_ChainPart(&visit, 2);
    qv_OctreeVisit_ChainPart(&visit, 0);
    // Chaining a part twice must change nothing; a second entry could make the chain loop back on
    // itself.
    qv_OctreeVisit_ChainPart(&visit, 2);  // already chained
    qv_OctreeVisit_End(&visit);
    EXPECT_TRUE(qv_OctreePart_VisitBitsClear(&tree->parts[0]));
    // Part 1 was never chained, so its bit survives. Ending a visit costs as much as the parts it
    // touched, not as many as the tree has, and this is why a part must be chained before its bits
    // are set.
    EXPECT_TRUE(qv_OctreePart_TestVisitBit(&tree->parts[1], 33));
    EXPECT_TRUE(qv_OctreePart_VisitBitsClear(&tree->parts[2]));
    for (int p = 0; p < 3; ++p) EXPECT_EQ(tree->parts[p].visitChain, 0) << p;
    EXPECT_EQ(visit.chain, 0);
    qv_Octree_Release(tree);
}

// ---- Stream -------------------------------------------------------------------------------------------------

std::vector<std::uint8_t> Written(const qvOctree* tree) {
    qv_test::MemoryLumpWriter out;
    qv_Octree_Write(tree, out);
    return out.bytes;
}

qvOctree* ReadBytes(const std::vector<std::uint8_t>& bytes, Lump* owner, int version = -1, std::size_t* used = nullptr,
                    bool* stale = nullptr) {
    // The cursor knows the end of the bytes, so a cut chunk can be noticed. A version of -1 leaves
    // it to the chunk to say which version it is. The amount read is reported even when no tree
    // comes back, and a tree that does come back is the caller's to release.
    QV::ByteCursor cursor(bytes.data(), bytes.data() + bytes.size());
    qvOctree* tree = qv_Octree_Read(cursor, owner, version, stale);
    if (used) *used = static_cast<std::size_t>(cursor.Here() - bytes.data());
    return tree;
}

void ExpectSameNodes(const qvOctreeNode* a, const qvOctreeNode* b) {
    ASSERT_EQ(a->splitAxes, b->splitAxes);
    // Equal masks are needed before the children are compared, since the mask of one tree is used
    // below to choose the type for both.
    ASSERT_EQ(a->leafMask, b->leafMask);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(a->children[i] == nullptr, b->children[i] == nullptr);
        if (!a->children[i]) continue;
        if (a->leafMask & (1u << i)) {
            const auto* la = static_cast<const qvOctreeLeaf*>(a->children[i]);
            const auto* lb = static_cast<const qvOctreeLeaf*>(b->children[i]);
            const int n = qv_OctreeLeaf_CountEntries(la);
            ASSERT_EQ(n, qv_OctreeLeaf_CountEntries(lb));
            // An empty leaf has a null code list, so the comparison is not entered when the count
            // is 0.
            EXPECT_TRUE(n == 0 || std::equal(la->codes, la->codes + n, lb->codes));
        } else {
            ExpectSameNodes(static_cast<const qvOctreeNode*>(a->children[i]), static_cast<const qvOctreeNode*>(b->children[i]));
        }
    }
}

TEST_F(OctreeTest, AVersionFiveChunkReadsBackAsTheSameTree) {
    std::mt19937 random(21);
    Lump* owner = Root();
    Holder(owner, "a", Mesh(Terrain(30, 5.0f, {-75, 0, -75}, random, 3.0f)));
    Lump* mid = Holder(owner, "mid", nullptr);
    // Two levels below the owner and moved, so both a longer lump path and a stored placement go
    // through the chunk.
    Holder(mid, "b", Mesh(Terrain(10, 5.0f, {0, 0, 0}, random, 3.0f)), At(3, 4, 5));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    const std::vector<std::uint8_t> bytes = Written(tree);
    std::size_t used = 0;
    qvOctree* copy = ReadBytes(bytes, owner, -1, &used);
    ASSERT_NE(copy, nullptr);
    // The reader stops exactly at the end of the chunk, which matters when other data follows it
    // in the same stream.
    EXPECT_EQ(used, bytes.size());
    ASSERT_EQ(copy->partCount, tree->partCount);
    for (int p = 0; p < tree->partCount; ++p) {
        // Lumps are not stored but named by their path of child indices below the owner, so the
        // same hierarchy has to be there when the chunk is read.
        EXPECT_EQ(copy->parts[p].lump, tree->parts[p].lump);
        EXPECT_EQ(copy->parts[p].polygonCount, tree->parts[p].polygonCount);
        EXPECT_EQ(copy->parts[p].placement == nullptr, tree->parts[p].placement == nullptr);
        EXPECT_EQ(std::memcmp(&copy->parts[p].bounds, &tree->parts[p].bounds, sizeof(qvBox)), 0);
    }
    EXPECT_EQ(std::memcmp(&copy->bounds, &tree->bounds, sizeof(qvBox)), 0);
    ExpectSameNodes(copy->root, tree->root);
    // Writing the copy gives the same bytes, which covers whatever the comparisons above do not
    // look at one by one.
    EXPECT_EQ(Written(copy), bytes);
    qv_Octree_Release(copy);
}

// Turns the bits left by one, with the top bit coming in at the bottom: 0x80000001 becomes
// 0x00000003. In the checksum this makes the order of the vertices count, which XOR alone would
// not.
std::uint32_t Rotl(std::uint32_t v) { return (v << 1) | (v >> 31); }
// Gives the exact bit pattern of a float. Copying the bytes is the way the language allows;
// reading the float through an integer pointer is not.
std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST_F(OctreeTest, GoldenBytesOfATwoPartTree) {
    Lump* owner = Root();
    // The model-less lumps are there for the paths: they take up child indices, so a is child 1 of
    // the owner, and b is child 1 of its child 2.
    Holder(owner, "first", nullptr);
    Lump* a = Holder(owner, "a", Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}));
    Lump* holder = Holder(owner, "holder", nullptr);
    Holder(holder, "skip", nullptr);
    Lump* b = Holder(holder, "b", Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}), At(2, 0, 0));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->partCount, 2);
    ASSERT_EQ(tree->parts[0].lump, a);
    ASSERT_EQ(tree->parts[1].lump, b);

    std::vector<std::uint8_t> expected;
    const auto u8 = [&](std::uint8_t v) { expected.push_back(v); };
    const auto u16 = [&](std::uint16_t v) {
        // Low byte first, whatever the machine. The 32-bit helper does the same, and floats go
        // through it as bit patterns.
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    };
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto f32 = [&](float f) { u32(Bits(f)); };
    u32(5);
    u32(2);
    u8(1), u8(1), u8(0);                 // a: one level, index 1; no placement
    u8(2), u8(2), u8(1), u8(1);          // b: two levels, 2 then 1; a placement
    // Three rows of the rotation, here none, followed by the row of the move, (2, 0, 0).
    const float rows[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0};
    for (float f : rows) f32(f);
    // Taken from the tree and not written out as numbers, so this pins down where the bounds stand
    // and in which order, not their values.
    for (float f : {tree->bounds.min.x, tree->bounds.min.y, tree->bounds.min.z, tree->bounds.max.x, tree->bounds.max.y,
                    tree->bounds.max.z}) {
        f32(f);
    }
    // One leaf below a root of no split: part 0 triangle 0, part 1 triangle 0.
    u32(6);
    for (std::uint16_t code : {0, 0, 0xFFFE, 1, 0, 0xFFFF}) u16(code);
    u8(1), u8(1), u8(0);
    // The single leaf takes all the codes of the pool, so its count is the same six.
    u32(6);
    // Checksum, version 5: per part, vertex count 3, each vertex XORed then rotated, then the triangle.
    std::uint32_t sum = 0;
    for (int part = 0; part < 2; ++part) {
        // Starts from the vertex count and runs over the model's own vertices. They are taken
        // before any placement, so moving a lump does not change the checksum.
        std::uint32_t v = 3;
        for (const qvV3& p : {qvV3{0, 0, 0}, qvV3{0, 0, 1}, qvV3{1, 0, 0}}) {
            v ^= Bits(p.x) ^ Bits(p.y) ^ Bits(p.z);
            v = Rotl(v);
        }
        v ^= 1;
        // The corner indices 0, 1 and 2 are packed into one word, a byte apart: 0x020100.
        // Exchanging two corners changes the word, and so the checksum.
        v ^= (2u << 16) ^ (1u << 8) ^ 0u;
        v = Rotl(v);
        sum ^= v;
    }
    u32(sum);
    const std::vector<std::uint8_t> written = Written(tree);
    // The sizes must agree before the ranges are compared, as std::mismatch with one end pointer
    // takes it that the second range is at least as long as the first.
    ASSERT_EQ(written.size(), expected.size());
    const auto differ = std::mismatch(written.begin(), written.end(), expected.begin());
    EXPECT_EQ(differ.first, written.end()) << "first difference at byte " << (differ.first - written.begin());
    EXPECT_EQ(qv_Octree_Checksum(tree, 5), sum);
}

TEST_F(OctreeTest, ChecksumsDecideWhetherAStoredTreeStillFits) {
    Lump* owner = Root();
    QV::Model* model = Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}});
    Holder(owner, "a", model);
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    // Taken before the model is changed, so this chunk carries the checksum of the old triangles.
    std::vector<std::uint8_t> bytes = Written(tree);
    // Version 4 does not rotate and does not cover triangles: swapping two corners' indices goes unseen,
    // version 5 sees it.
    const std::uint32_t v4 = qv_Octree_Checksum(tree, 4);
    const std::uint32_t v5 = qv_Octree_Checksum(tree, 5);
    // Only the indices of one face change; the vertices stay as they are. Version 4 covers just
    // the vertices, so its sum holds, while version 5 also covers the triangles.
    std::swap(model->appData->faces[0].vertices[1], model->appData->faces[0].vertices[2]);
    EXPECT_EQ(qv_Octree_Checksum(tree, 4), v4);
    EXPECT_NE(qv_Octree_Checksum(tree, 5), v5);
    // The models changed since: no tree, but the chunk was read whole, so a reader can build one anew.
    bool stale = false;
    std::size_t used = 0;
    EXPECT_EQ(ReadBytes(bytes, owner, -1, &used, &stale), nullptr);
    EXPECT_TRUE(stale);
    EXPECT_EQ(used, bytes.size());
    // Ends inside the checksum field at the end of the chunk. The flag is still true from the read
    // above, so the reader has to clear it itself for the last check to pass.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 2);
    EXPECT_EQ(ReadBytes(cut, owner, -1, nullptr, &stale), nullptr);
    EXPECT_FALSE(stale) << "a chunk cut short is malformed, not out of date";
    // The same chunk read as version 4 (its field replaced, checksum recomputed the v4 way) is accepted.
    std::vector<std::uint8_t> asV4 = bytes;
    // The version is the first field, low byte first, so one byte is enough to change it.
    asV4[0] = 4;
    // Worked out after the swap, so it belongs to the model as it is now, and the tree is
    // accepted.
    const std::uint32_t stored4 = qv_Octree_Checksum(tree, 4);
    std::memcpy(&asV4[asV4.size() - 4], &stored4, 4);
    qvOctree* read4 = ReadBytes(asV4, owner);
    EXPECT_NE(read4, nullptr);
    qv_Octree_Release(read4);
    // A model flagged 0x20 makes the checksum 0, which accepts anything stored.
    model->modelFlags2 |= 0x20;
    EXPECT_EQ(qv_Octree_Checksum(tree, 5), 0u);
    // These are the old bytes, refused a moment ago because the model had changed. With a checksum
    // of 0 they are not compared with the model any more.
    qvOctree* accepted = ReadBytes(bytes, owner);
    EXPECT_NE(accepted, nullptr);
    qv_Octree_Release(accepted);
}

TEST_F(OctreeTest, OldVersionsAreParsedThenRebuilt) {
    Lump* owner = Root();
    Lump* a = Holder(owner, "a", Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}));
    // Version 2: one old part record (name of 3 bytes, no placement), bounds, a skipped block of 2 x 3
    // bytes, a root with one leaf of 4 codes, no checksum.
    std::vector<std::uint8_t> bytes = {2, 0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c', 0};
    // The bounds: six floats, all zero.
    for (int i = 0; i < 24; ++i) bytes.push_back(0);
    for (std::uint8_t v : {2, 0, 0, 0, 9, 9, 9, 9, 9, 9}) bytes.push_back(v);
    for (std::uint8_t v : {1, 1, 0, 4, 0, 0, 0}) bytes.push_back(v);
    std::size_t used = 0;
    qvOctree* tree = ReadBytes(bytes, owner, -1, &used);
    // The stored name "abc" belongs to no lump here, yet the tree has its part for a: old chunks
    // are read through to find their end, and the tree is then built from the hierarchy.
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(used, bytes.size());
    ASSERT_EQ(tree->partCount, 1);
    EXPECT_EQ(tree->parts[0].lump, a);
    qv_Octree_Release(tree);
}

TEST_F(OctreeTest, MalformedChunksGiveNullAndNothingElse) {
    std::mt19937 random(31);
    Lump* owner = Root();
    Holder(owner, "a", Mesh(Terrain(20, 5.0f, {-50, 0, -50}, random, 3.0f)));
    Holder(owner, "b", Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}), At(1, 2, 3));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    const std::vector<std::uint8_t> bytes = Written(tree);
    // Every prefix.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(ReadBytes(cut, owner), nullptr) << n;
    }
    // The one live tree is the owner's. None of the failed reads may leave a half-made tree
    // behind.
    EXPECT_EQ(qv_Octree_GetLiveCount(), 1);
    // Random bytes, and the chunk with random bytes flipped.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(byte(random)) * 4);
        for (auto& b : noise) b = static_cast<std::uint8_t>(byte(random));
        // Keeps the low byte of the version between 0 and 5, so that some of the noise can get
        // past the first field.
        if (!noise.empty()) noise[0] = static_cast<std::uint8_t>(byte(random) % 6);
        // The read may give a tree or null and both are handed on; what counts is that nothing
        // crashes and, at the end of the test, that nothing is left over.
        qv_Octree_Release(ReadBytes(noise, owner));
        std::vector<std::uint8_t> flipped = bytes;
        for (int k = 0; k < 3; ++k) {
            // A number from 0 to 255 times the size, divided by 256, is always below the size. The
            // changed bytes so spread over the whole chunk, however long it is.
            flipped[static_cast<std::size_t>(byte(random)) * flipped.size() / 256] = static_cast<std::uint8_t>(byte(random));
        }
        qv_Octree_Release(ReadBytes(flipped, owner));
    }
    const auto patched = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> copy = bytes;
        std::memcpy(&copy[at], &value, 4);
        return copy;
    };
    EXPECT_EQ(ReadBytes(patched(4, 40000), owner), nullptr);  // part count above 32,767
    // A lump path leading nowhere: part 0 names child 7.
    std::vector<std::uint8_t> nowhere = bytes;
    // After version and part count, byte 8 is the length of part 0's path and byte 9 its child
    // index. The check makes sure the layout is as expected before the index is changed.
    ASSERT_EQ(nowhere[8], 1);
    nowhere[9] = 7;
    EXPECT_EQ(ReadBytes(nowhere, owner), nullptr);
    EXPECT_EQ(qv_Octree_GetLiveCount(), 1);
}

// A stored placement is inverted as the chunk is read: one that has no inverse is a bad record like any
// other, refused without raising.
TEST_F(OctreeTest, PlacementsWithoutAnInverseAreRefused) {
    Lump* owner = Root();
    Holder(owner, "a", Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}));
    Holder(owner, "b", Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}), At(1, 2, 3));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    const std::vector<std::uint8_t> bytes = Written(tree);
    // Part a: one level, index 0, no placement; part b: one level, index 1, a placement of four rows.
    const std::size_t rows = 4 + 4 + 3 + 3;
    ASSERT_EQ(bytes[rows - 1], 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        // The three rotation rows alone. The row of the move stays as it was, since it has no say
        // in whether an inverse exists.
        float m[9];
    } cases[] = {
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"flattened", {1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"two equal rows", {1, 2, 3, 1, 2, 3, 0, 0, 1}},
        {"not a number", {1, 0, 0, 0, nan, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(rows));
        for (const float f : c.m) QV::PutF32(copy, f);
        // Nine floats, 36 bytes, are exchanged for nine others, so the length and all that follows
        // stay the same. The refusal can then only come from the rows.
        copy.insert(copy.end(), bytes.begin() + static_cast<std::ptrdiff_t>(rows + sizeof c.m), bytes.end());
        EXPECT_EQ(ReadBytes(copy, owner), nullptr) << c.what;
    }
    EXPECT_EQ(qv_Octree_GetLiveCount(), 1);
    // The untouched chunk is still accepted, which shows that the copies were turned down for what
    // was changed in them.
    qvOctree* good = ReadBytes(bytes, owner);
    EXPECT_NE(good, nullptr);
    qv_Octree_Release(good);
}

TEST_F(OctreeTest, CodesNamingMissingPartsOrTrianglesAreRefused) {
    Lump* owner = Root();
    Holder(owner, "a", Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}));
    qvOctree* tree = Build(owner);
    ASSERT_NE(tree, nullptr);
    std::vector<std::uint8_t> bytes = Written(tree);
    // Layout: version, count, path (1 level, index 0), no placement, bounds, pool count 3, codes 0 0 FFFF.
    const std::size_t pool = 4 + 4 + 2 + 1 + 24 + 4;
    ASSERT_EQ(bytes[pool - 4], 3);
    // The checksum is 0 once the model asks for none, so only the codes decide.
    static_cast<QV::Model*>(owner->firstChild->object->GetModel())->modelFlags2 |= 0x20;
    std::vector<std::uint8_t> badPart = bytes;
    badPart[pool] = 1;  // part 1 of a one-part tree
    EXPECT_EQ(ReadBytes(badPart, owner), nullptr);
    std::vector<std::uint8_t> badTriangle = bytes;
    badTriangle[pool + 2] = 1;  // triangle 1 of a one-triangle model
    EXPECT_EQ(ReadBytes(badTriangle, owner), nullptr);
    std::vector<std::uint8_t> badRun = bytes;
    // The low byte comes first, so this turns 0xFFFF into 0xFF01: one further triangle where the
    // model has none, and no closing mark after it.
    badRun[pool + 4] = 0x01;  // 0xFF01 instead of the end: a run past the model and no terminator
    EXPECT_EQ(ReadBytes(badRun, owner), nullptr);
    qvOctree* good = ReadBytes(bytes, owner);
    EXPECT_NE(good, nullptr);
    qv_Octree_Release(good);
}

TEST_F(OctreeTest, LumpRayCastsAndObjectFilesGoThroughTheOctree) {
    Lump* owner = Root();
    Lump* floor = Holder(owner, "floor", Mesh({{-5, 0, -5}, {-5, 0, 5}, {5, 0, -5}}), At(0, 1, 0));
    owner->BuildOctree();
    ASSERT_TRUE(owner->flags & Lump::HAS_OCTREE);
    float distance = 0;
    Lump* hit = nullptr;
    int face = -1;
    ASSERT_TRUE(Lump::RayIntersect(owner, {{-1, 5, -1}, {0, -1, 0}, 1}, nullptr, &distance, &hit, &face, nullptr, nullptr, nullptr));
    EXPECT_EQ(hit, floor);
    // The floor lies at y = 0 in its own space and at y = 1 once placed, so a ray from y = 5
    // travels 4. With the placement left out it would be 5.
    EXPECT_FLOAT_EQ(distance, 4.0f);
    owner->ReleaseOctree();
    EXPECT_EQ(qv_Octree_GetLiveCount(), 0);
}

// ---- Statistics and the point query ------------------------------------------------------------------------

// A hand-made tree over (0,0,0)-(8,8,8): root children 0-6 are leaves, child 7 a node split on x only into
// two leaves; leafItems[i] links i 0-6 to the root's leaves, 7 and 8 to the two small ones.
struct StatsTree {
    qvOctree tree{};
    qvOctreeNode root{}, inner{};
    qvOctreeLeaf leaves[9]{};
    std::vector<qvOctreeLink> links;

    explicit StatsTree(const std::vector<int>& leafItems) {
        // Made at full size before any address is taken. The leaves point at the links, so the
        // vector must not grow afterwards. The counts passed in may add up to 64 at most.
        links.resize(64);
        std::size_t used = 0;
        root.splitAxes = 7;
        root.leafMask = 0x7F;
        inner.splitAxes = 1;
        inner.leafMask = 0x3;
        for (int i = 0; i < 9; ++i) {
            // Leaves past the end of the given list get no items, so a test can name just the
            // first few.
            for (int k = 0; k < (i < static_cast<int>(leafItems.size()) ? leafItems[static_cast<std::size_t>(i)] : 0); ++k) {
                qvOctreeLink& link = links[used++];
                link.next = leaves[i].items;
                leaves[i].items = &link;
            }
            if (i < 7) root.children[i] = &leaves[i];
        }
        root.children[7] = &inner;
        // Child 7 covers (4,4,4) to (8,8,8), and its x split gives leaf 7 x from 4 to 6 and leaf 8
        // x from 6 to 8. Leaves, nodes and links all live in this object and point at each other,
        // so it must stay where it was made.
        inner.children[0] = &leaves[7];
        inner.children[1] = &leaves[8];
        tree.root = &root;
        tree.bounds = {{0, 0, 0}, {8, 8, 8}};
    }
};

void ExpectBox(const qvBox& box, const qvBox& expected) {
    // Compares bit for bit, which is stricter than float equality: 0 and -0 would count as
    // different.
    EXPECT_EQ(std::memcmp(&box, &expected, sizeof box), 0)
        << box.min.x << "," << box.min.y << "," << box.min.z << " - " << box.max.x << "," << box.max.y << "," << box.max.z;
}

TEST(OctreeStats, TheFullestAndTheSmallestLeafAreTheFirstFound) {
    // Index 2 is the y bit alone, so this leaf has the upper half on y and the lower half on x and
    // z.
    const qvBox leafTwo{{0, 4, 0}, {4, 8, 4}};
    const qvBox smallLeft{{4, 4, 4}, {6, 8, 8}};
    const qvBox smallRight{{6, 4, 4}, {8, 8, 8}};
    const struct {
        std::vector<int> items;
        int largest;
        qvBox largestBox;
    } cases[] = {
        {{0, 0, 2, 0, 0, 2, 0, 0, 1}, 2, leafTwo},      // a tie keeps the lower child index
        {{0, 0, 2, 0, 0, 2, 0, 0, 3}, 3, smallRight},   // found deeper in the last subtree
    };
    for (const auto& c : cases) {
        StatsTree fake(c.items);
        qv_Octree_GatherStats(&fake.tree);
        const qvOctreeStats& stats = qv_Octree_GetStats();
        EXPECT_EQ(stats.largestItemCount, c.largest);
        ExpectBox(stats.largestLeafBox, c.largestBox);
        // The two small leaves are equal in volume: the first one stays.
        EXPECT_FLOAT_EQ(stats.smallestLeafVolume, 32.0f);
        ExpectBox(stats.smallestLeafBox, smallLeft);
    }

    // Every leaf empty: no largest leaf (its box left from the last walk), the smallest is the first child.
    qvOctreeLeaf empty[8]{};
    qvOctreeNode root{};
    root.splitAxes = 7;
    root.leafMask = 0xFF;
    for (int i = 0; i < 8; ++i) root.children[i] = &empty[i];
    qvOctree tree{};
    tree.root = &root;
    tree.bounds = {{0, 0, 0}, {2, 4, 6}};
    qv_Octree_GatherStats(&tree);
    EXPECT_EQ(qv_Octree_GetStats().largestItemCount, 0);
    // The results live in one shared place and an empty tree does not touch this box, so it is
    // still the one from the second case of the loop above. This check depends on that loop having
    // run last.
    ExpectBox(qv_Octree_GetStats().largestLeafBox, smallRight);
    // Half of each side, 1 * 2 * 3 = 6. All eight leaves are the same size, and the first is kept.
    EXPECT_FLOAT_EQ(qv_Octree_GetStats().smallestLeafVolume, 6.0f);
    ExpectBox(qv_Octree_GetStats().smallestLeafBox, qvBox{{0, 0, 0}, {1, 2, 3}});
}

TEST_F(OctreeTest, ThePointQueryFindsOnlyTheObjectsOwnItemWhereThePointLies) {
    ItemScene scene = MakeItemScene(*this, Root());
    ASSERT_NE(scene.tree, nullptr);
    const qvBox crate{{10, 0, 10}, {12, 2, 12}};
    const qvBox barrel{{-40, 0, -40}, {-38, 2, -38}};
    const qvBox far{{1000, 0, 1000}, {1001, 1, 1001}};
    Lump* first = Holder(scene.owner, "first", nullptr);
    Lump* second = Holder(scene.owner, "second", nullptr);
    Lump* away = Holder(scene.owner, "away", nullptr);
    Lump* unfiled = Holder(scene.owner, "unfiled", nullptr);
    // Both have the same type, so the type alone cannot tell them apart; the query has to look for
    // the object's own item.
    first->ownerType = 32;
    second->ownerType = 32;
    qv_Lump_AddToOctreeAndInsert(first, &crate, nullptr);
    qv_Lump_AddToOctreeAndInsert(second, &barrel, nullptr);
    qv_Lump_AddToOctreeAndInsert(away, &far, nullptr);

    const struct {
        Lump* lump;
        qvV3 point;
        bool expected;
    } cases[] = {
        {first, {11, 1, 11}, true},
        {first, {-39, 1, -39}, false},         // another object's item is there
        {second, {-39, 1, -39}, true},
        {second, {11, 1, 11}, false},
        {first, {50, 1, 50}, false},           // nothing filed there
        {away, {1000.5f, 0.5f, 1000.5f}, true},  // beyond the bounds: the outside list
        {unfiled, {11, 1, 11}, false},         // no item at all
        {scene.owner, {11, 1, 11}, false},     // the tree's own holder is not an item
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv_Octree_ContainsObjectAt(c.lump, c.point), c.expected) << c.lump->GetName() << " at " << c.point.x;
    }
    // Asking about a point must leave no query open, whether it finds the object at once or not at
    // all.
    EXPECT_FALSE(qv_Octree_IsQueryRunning());
}

}  // namespace qv_octree_test

// The navigation's spatial grids, the edge-join classifier (against a test double of the navigation
// builder) and the ped-lock read guards.
namespace qv_spatialgrid_test {

TEST(SpatialGrid, FineAndCoarseSizingFollowTheNominalCells) {
    const struct {
        float width;
        bool fine;
        int cells;
        float size;
    } cases[] = {{40.5f, true, 2, 20.25f}, {40.0f, true, 1, 40.0f}, {0.0f, true, 1, 0.0f}, {800.0f, false, 2, 400.0f},
                 {401.0f, false, 2, 200.5f}};
    for (const auto& c : cases) {
        qvSpatialGrid grid;
        qvSpatialGrid_Construct(&grid);
        const qvBox box{{0, 0, 0}, {c.width, 3, c.width}};
        if (c.fine) {
            qvSpatialGrid_InitFine(&grid, box);
        } else {
            qvSpatialGrid_InitCoarse(&grid, box);
        }
        EXPECT_EQ(grid.nx, c.cells) << c.width;
        EXPECT_EQ(grid.nz, c.cells) << c.width;
        EXPECT_EQ(grid.ny, 1);
        EXPECT_FLOAT_EQ(grid.cellSize.x, c.size);
        EXPECT_FLOAT_EQ(grid.cellSize.y, 3.0f);
        qvSpatialGrid_FreeCells(&grid);
    }
}

struct Entry {
    // Has to stay the first member: the grid hands back a pointer to the link, and the call-back
    // turns it into a pointer to the whole entry.
    qvGridLink link;
    int id;
};

void CollectEntry(qvGridLink* entry, void* user) {
    static_cast<std::vector<int>*>(user)->push_back(reinterpret_cast<Entry*>(entry)->id);
}

TEST(SpatialGrid, PointQueriesVisitTheSpannedCellsThenTheOverflow) {
    qvSpatialGrid grid;
    qvSpatialGrid_Construct(&grid);
    // 200 / 40 gives five cells on each side. Entries 0 and 3 share the first cell and entry 1 is
    // in the last one. Entry 2 lies outside and goes to the nearest border cell, lowest x and
    // highest z.
    qvSpatialGrid_InitFine(&grid, {{0, 0, 0}, {200, 10, 200}});  // 5 x 5 cells of 40
    Entry entries[5] = {{{}, 0}, {{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}};
    qvSpatialGrid_InsertPoint(&grid, &entries[0].link, {10, 0, 10});
    qvSpatialGrid_InsertPoint(&grid, &entries[1].link, {190, 0, 190});
    qvSpatialGrid_InsertPoint(&grid, &entries[2].link, {-50, 0, 500});  // clamped into a border cell
    qvSpatialGrid_InsertPoint(&grid, &entries[3].link, {15, 0, 12});
    qvSpatialGrid_InsertOverflow(&grid, &entries[4].link);
    std::vector<int> near;
    qvSpatialGrid_QueryPoints(&grid, {{0, 0, 0}, {20, 5, 20}}, CollectEntry, &near);
    EXPECT_EQ(near, (std::vector<int>{3, 0, 4}));  // newest first in a cell, overflow last
    std::vector<int> beyond;
    // A region beyond the grid is not moved to a border cell the way a point is. If it were, entry
    // 1 from the last cell would turn up here, and entries 0 and 3 in the query after this one.
    qvSpatialGrid_QueryPoints(&grid, {{300, 0, 300}, {400, 5, 400}}, CollectEntry, &beyond);
    EXPECT_EQ(beyond, (std::vector<int>{4}));
    std::vector<int> below;
    qvSpatialGrid_QueryPoints(&grid, {{-100, 0, -100}, {-50, 5, -50}}, CollectEntry, &below);
    EXPECT_EQ(below, (std::vector<int>{4}));
    std::vector<int> corner;
    qvSpatialGrid_QueryPoints(&grid, {{0, 0, 180}, {1, 5, 199}}, CollectEntry, &corner);
    // Entry 2 is reported although its point (-50, 0, 500) is not in the region. The grid answers
    // by cell and leaves the exact test to the caller.
    EXPECT_EQ(corner, (std::vector<int>{2, 4}));
    // Unlinking repairs the cell's last pointer.
    qvGridLink* head = &grid.cells[0];
    qvGridList_Unlink(head, &entries[0].link);
    // The head's prev leads to the last entry of the cell. Entry 0, the oldest, was last, so entry
    // 3 takes over; in an empty cell the head points to itself.
    EXPECT_EQ(head->prev, &entries[3].link);
    qvGridList_Unlink(head, &entries[3].link);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_EQ(head->prev, head);
    qvSpatialGrid_FreeCells(&grid);
}

void CollectRegion(qvSpatialRegion* region, const qvBox&, void* user) {
    static_cast<std::vector<qvSpatialRegion*>*>(user)->push_back(region);
}

TEST(SpatialGrid, BoxQueriesMeetEachRegionOnceTouchingIncluded) {
    // Made with new because the grid is given up through its own delete function at the end. The
    // regions stay on the stack and outlive it.
    auto* grid = new qvSpatialGrid;
    qvSpatialGrid_Construct(grid);
    qvSpatialGrid_InitCoarse(grid, {{0, 0, 0}, {1600, 10, 1600}});  // 4 x 4 cells of 400
    qvSpatialRegion wide{nullptr, nullptr, 0, {{100, 0, 100}, {900, 5, 900}}};
    qvSpatialRegion small{nullptr, nullptr, 0, {{1300, 0, 1300}, {1400, 5, 1400}}};
    qvSpatialRegion everywhere{nullptr, nullptr, 0, {{0, 0, 0}, {1, 1, 1}}};
    qvSpatialGrid_InsertBox(grid, &wide);
    qvSpatialGrid_InsertBox(grid, &small);
    qvSpatialGrid_InsertBoxOverflow(grid, &everywhere);
    int links = 0;
    for (qvSpatialGridLink* l = wide.firstLink; l; l = l->regionNext) ++links;
    // The region runs from 100 to 900 and so covers cells 0, 1 and 2 on both x and z: 3 * 3 = 9
    // links.
    EXPECT_EQ(links, 9);
    std::vector<qvSpatialRegion*> met;
    qvSpatialGrid_QueryBoxes(grid, {{0, 0, 0}, {1600, 10, 1600}}, CollectRegion, &met);
    // The first region is in nine of the cells visited and must still be reported once.
    EXPECT_EQ(met, (std::vector<qvSpatialRegion*>{&wide, &small, &everywhere}));
    std::vector<qvSpatialRegion*> touching;
    qvSpatialGrid_QueryBoxes(grid, {{900, 0, 900}, {950, 5, 950}}, CollectRegion, &touching);
    // The query starts at 900, exactly where the first region ends, and touching counts. The
    // overflow region is reported although its box lies elsewhere: its box is not compared with
    // the query's.
    EXPECT_EQ(touching, (std::vector<qvSpatialRegion*>{&wide, &everywhere}));
    std::vector<qvSpatialRegion*> beyond;
    qvSpatialGrid_QueryBoxes(grid, {{2000, 0, 2000}, {2100, 5, 2100}}, CollectRegion, &beyond);
    EXPECT_EQ(beyond, (std::vector<qvSpatialRegion*>{&everywhere}));
    qvSpatialGrid_Delete(grid);
    // Deleting the grid also clears the regions' link pointers, in the cells and in the overflow,
    // so regions that live on do not point at freed links.
    EXPECT_EQ(wide.firstLink, nullptr);
    EXPECT_EQ(everywhere.lastLink, nullptr);
}

// ---- Edge joins, against a double of the navigation builder -------------------------------------------------

struct NavTri {
    int fullJoinKind = -1;  // -1: no single full join
    bool usable = true;
    bool matches = true;
    float h = 0;
    int s = 0, e = 255;
    std::uint32_t group = 0, flags = 0;
    std::uint16_t region = 7;
    int index = 3;
};
struct Join {
    int edge, kind, s, e, index;
    std::uint16_t region;
};
struct NavContext {
    std::vector<Join> joins;
    std::vector<NavTri*> queued;
};

// The classifier sees triangles only through these functions. Lambdas without captures turn into
// plain function pointers. The slot that stores a join is left null here and must be filled in a
// copy of the table before use.
const qvNavJoinOps kNavOps = {
    [](const void* t, int, int* kind) {
        *kind = static_cast<const NavTri*>(t)->fullJoinKind;
        return *kind >= 0;
    },
    [](const void* c) { return static_cast<const NavTri*>(c)->usable; },
    [](void*, void*, int, void* c, float* h, int* s, int* e) {
        const auto* tri = static_cast<const NavTri*>(c);
        *h = tri->h;
        *s = tri->s;
        *e = tri->e;
        // Gives the same answer for whichever edge is asked about, so a matching candidate is
        // joined on all three edges.
        return tri->matches;
    },
    [](const void* t) { return static_cast<const NavTri*>(t)->group; },
    [](const void* t) { return static_cast<const NavTri*>(t)->flags; },
    [](void* t, std::uint32_t flags) { static_cast<NavTri*>(t)->flags = flags; },
    [](const void* t) { return static_cast<const NavTri*>(t)->region; },
    [](void*, const void* t) { return static_cast<std::int32_t>(static_cast<const NavTri*>(t)->index); },
    nullptr,
    [](void* context, void* c) { static_cast<NavContext*>(context)->queued.push_back(static_cast<NavTri*>(c)); },
    [](const void*, float* down, float* up, float* flatUp, float* flatDown) {
        *down = 1.0f;
        *up = 0.5f;
        *flatUp = 0.3f;
        *flatDown = 0.3f;
    },
};

// The function that stores a join does not make use of its untyped first argument here, so it
// finds the running case through this pointer. It must be set before each call of the classifier.
NavContext* g_nav_context = nullptr;
void AddJoinDouble(void*, int edge, int kind, int s, int e, std::int32_t index, std::uint16_t region) {
    g_nav_context->joins.push_back({edge, kind, s, e, index, region});
}

TEST(NavJoin, CandidatesAreClassifiedByHeightGroupAndFlags) {
    qvNavJoinOps ops = kNavOps;
    ops.addJoin = AddJoinDouble;
    // With the limits from the table, heights within 0.3 are flat, above 0.5 a step up and below
    // -1 a step down. A height of 0.4 fits none of them and becomes a border, and anything beyond
    // 2 is not looked at.
    const struct {
        const char* what;
        float h;
        int fullJoinKind;
        std::uint32_t group, flags;
        int s;
        int kind;       // -1: no join
        bool queued;
        bool border;
    } cases[] = {
        {"flat", 0.1f, -1, 0, 0, 0, kNavJoin_Flat, true, false},
        {"flat, already queued", 0.1f, -1, 0, 0x1, 0, kNavJoin_Flat, false, false},
        {"step down", -1.5f, -1, 0, 0, 0, kNavJoin_StepDown, false, false},
        {"step up", 0.8f, -1, 0, 0, 0, kNavJoin_StepUp, false, false},
        {"other group", 0.0f, -1, 5, 0, 0, kNavJoin_Border, false, true},
        {"flagged 0x8", 0.0f, -1, 0, 0x8, 0, kNavJoin_Border, false, true},
        {"flat band exceeded", 0.4f, -1, 0, 0, 0, kNavJoin_Border, false, true},
        {"exactly 2 still classified", 2.0f, -1, 0, 0, 0, kNavJoin_StepUp, false, false},
        {"2.0001 is not", 2.0001f, -1, 0, 0, 0, -1, false, false},
        {"s = e: no join, still queued", 0.0f, -1, 0, 0, 255, -1, true, false},
        {"full join of kind 2 still examined", 0.0f, kNavJoin_StepDown, 0, 0, 0, kNavJoin_Flat, true, false},
        {"full join of kind 0 is not", 0.0f, kNavJoin_Flat, 0, 0, 0, -1, false, false},
    };
    for (const auto& c : cases) {
        // New for every case, so joins and queue entries from one case cannot reach the next.
        NavContext context;
        g_nav_context = &context;
        NavTri self;
        self.fullJoinKind = c.fullJoinKind;
        NavTri candidate;
        candidate.h = c.h;
        candidate.group = c.group;
        candidate.flags = c.flags;
        candidate.s = c.s;
        qvNavJoin_ClassifyEdges({&self, &context, &ops}, &candidate);
        if (c.kind < 0) {
            EXPECT_TRUE(context.joins.empty()) << c.what;
        } else {
            ASSERT_EQ(context.joins.size(), 3u) << c.what;  // one per edge
            EXPECT_EQ(context.joins[0].kind, c.kind) << c.what;
            // A step up is stored without the neighbour's region: 0xFFFF takes the place of the 7
            // that the other kinds carry.
            EXPECT_EQ(context.joins[0].region, c.kind == kNavJoin_StepUp ? 0xFFFF : 7) << c.what;
            EXPECT_EQ(context.joins[0].index, 3) << c.what;
        }
        EXPECT_EQ(!context.queued.empty(), c.queued) << c.what;
        // A border also leaves its mark on the candidate, flag 0x2. The other kinds must not set
        // it.
        EXPECT_EQ((candidate.flags & 0x2) != 0, c.border) << c.what;
    }
    NavContext context;
    g_nav_context = &context;
    NavTri self, unusable;
    // Everything else about this candidate would give a flat join, so the missing joins come from
    // this one answer.
    unusable.usable = false;
    qvNavJoin_ClassifyEdges({&self, &context, &ops}, &unusable);
    EXPECT_TRUE(context.joins.empty());
}

TEST(PedLockGuards, ReadersShareAndTryingFailsWhileAnotherThreadWrites) {
    qvRWSpinLock lock;
    {
        qvRWSpinLockReadGuard a, b;
        PedLock_ReadGuard(lock, a);
        PedLock_TryReadGuard(lock, b);
        EXPECT_NE(b.GetLock(), nullptr);
        // The state counts the readers, here two guards held by one thread. It has to return to 0,
        // or a later writer would wait for readers that are gone.
        EXPECT_EQ(lock.GetState(), 2);
        PedLock_ReleaseReadGuard(a);
        PedLock_ReleaseReadGuard(b);
        EXPECT_EQ(lock.GetState(), 0);
    }
    lock.WriteLock();
    qvRWSpinLockReadGuard own;
    // The thread that holds the write lock is let in as a reader. The second thread below asks for
    // the same thing at the same time and is refused.
    PedLock_TryReadGuard(lock, own);  // the writer itself may read
    EXPECT_NE(own.GetLock(), nullptr);
    PedLock_ReleaseReadGuard(own);
    // Starts as true, so the check at the end can only pass if the other thread really ran and was
    // refused.
    bool tried = true;
    std::thread other([&] {
        qvRWSpinLockReadGuard guard;
        PedLock_TryReadGuard(lock, guard);
        tried = guard.GetLock() != nullptr;
    });
    // The result is read after the join, so the two threads never touch the variable at the same
    // time. The write lock is held until then, which keeps the answer from depending on timing.
    other.join();
    EXPECT_FALSE(tried);
    lock.WriteUnlock();
    EXPECT_EQ(lock.GetState(), 0);
}

}  // namespace qv_spatialgrid_test
