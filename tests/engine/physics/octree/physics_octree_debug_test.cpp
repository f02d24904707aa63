// The octree debug display: split quads per inner node, nesting as the nodes do, leaves drawing nothing.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/octree/qv_OctreeDebug.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv_octreedebug_test {

int CountLumps(const QV::Lump* lump) {
    int n = 1;
    for (const QV::Lump* child = lump->firstChild; child; child = child->nextSibling) n += CountLumps(child);
    return n;
}

TEST(OctreeDebugLumps, InnerNodesDrawTheirSplitsAndNestAsTheNodesDo) {
    // Root: splits y only, child 0 a leaf, child 2 an inner node splitting x and z into leaves.
    qvOctreeLeaf leaf{};
    qvOctreeNode inner{};
    inner.splitAxes = 1 | 4;
    inner.leafMask = 0xFF;
    for (int i : {0, 1, 4, 5}) inner.children[i] = &leaf;
    qvOctreeNode root{};
    root.splitAxes = 2;
    root.leafMask = 0x1;
    root.children[0] = &leaf;
    root.children[2] = &inner;
    qvOctree tree{};
    tree.root = &root;
    tree.bounds = {{0, 0, 0}, {8, 4, 2}};

    QV::Lump* display = qv_Octree_CreateDebugLumps(&tree);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->GetObject(), nullptr);  // a y split draws nothing
    EXPECT_STREQ(display->name, kQvOctreeDebugEmptyName);
    ASSERT_NE(display->firstChild, nullptr);
    EXPECT_EQ(CountLumps(display), 2);
    const QV::Lump* node = display->firstChild;
    ASSERT_NE(node->GetObject(), nullptr);
    const QV::Model* model = node->object->AsModel();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->appData->VertexCount(), 8);
    ASSERT_EQ(model->appData->FaceCount(), 4);
    // The child's cell is the upper half on y: y from 2 to 4. The x quad at x = 4, the z quad at z = 1.
    EXPECT_FLOAT_EQ(model->appData->vertices[0].position.x, 4.0f);
    EXPECT_FLOAT_EQ(model->appData->vertices[0].position.y, 2.0f);
    EXPECT_FLOAT_EQ(model->appData->vertices[6].position.z, 1.0f);
    EXPECT_FLOAT_EQ(model->appData->vertices[6].position.y, 4.0f);
    EXPECT_EQ(model->appData->faces[1].vertices[0], 2);
    EXPECT_EQ(model->appData->faces[3].vertices[2], 4);
    EXPECT_EQ(model->appData->faces[0].colours[0], 0xFFFF0000u);
    EXPECT_EQ(model->appData->faces[2].colours[1], 0xFF0000FFu);
    const QV::Material* material = model->appData->faces[0].material;
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material, display->material);
    EXPECT_TRUE(material->mFlags & QV::kMaterialFlag_DoubleSided);
    EXPECT_FALSE(material->mFlags & QV::kMaterialFlag_Lit);
    EXPECT_FLOAT_EQ(material->mDiffuseColour[3], 64.0f / 255.0f);
    delete display;

    // A root whose children are all leaves gives a single lump.
    inner.splitAxes = 1;
    inner.leafMask = 0xFF;
    tree.root = &inner;
    display = qv_Octree_CreateDebugLumps(&tree);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(CountLumps(display), 1);
    EXPECT_EQ(display->object->AsModel()->appData->FaceCount(), 2);
    delete display;
    tree.root = nullptr;
    EXPECT_EQ(qv_Octree_CreateDebugLumps(&tree), nullptr);
}

}  // namespace qv_octreedebug_test
