// Mesh tools: welding and cleaning, edge flags and wireframes, render-triangle filters; lump factories.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMeshTools.h"
#include "engine/maths/curves/qv_PolyLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QV::Model;

namespace qv_meshtools_test {

// Copies the points and corner indices as given, so each face winds in the order written in the
// braces. Every face gets the same smoothing value, and finalising comes last, once all positions
// and corners are in place. The caller owns the returned reference and releases it.
Model* Build(const std::vector<qvV3>& vertices, const std::vector<std::vector<int>>& faces) {
    Model* model = qv_Model_Create(static_cast<int>(vertices.size()), static_cast<int>(faces.size()), nullptr, "mesh", 0);
    for (std::size_t i = 0; i < vertices.size(); ++i) model->appData->vertices[i].position = vertices[i];
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[f].vertices[c] = faces[f][static_cast<std::size_t>(c)];
        model->appData->faces[f].smoothing = 1;
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    return model;
}

// Answers -1 for a null lump, a lump without an object and an object that is not a poly-line, so a
// wrong kind of lump cannot pass for a poly-line with 0 points.
int PointCount(QV::Lump* lump) {
    QV::PolyLine* line = lump && lump->object ? lump->object->AsPolyLine() : nullptr;
    return line ? line->count : -1;
}

}  // namespace qv_meshtools_test

using qv_meshtools_test::Build;
using qv_meshtools_test::PointCount;

TEST(MeshTools, WeldingJoinsNearDuplicatesAndDropsWhatCollapses) {
    // Two triangles over the square (0,0)-(1,1) in y = 0, the shared edge's vertices duplicated.
    Model* model = Build({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0.00005f, 0, 0}, {1, 0, 1.00005f}, {0, 0, 1}, {0, 0, 0.00002f}},
                         {{0, 2, 1}, {3, 5, 4}, {0, 6, 3}});
    // The counters start at -1, a value no count can have, so one that is left unwritten fails the
    // checks below.
    int removed = -1, merged = -1, degenerate = -1, duplicate = -1;
    ASSERT_EQ(qv_Model_WeldAndClean(model, &removed, &merged, &degenerate, &duplicate), 0);
    // Vertices 3 and 6 lie within 0.00005 of vertex 0, and vertex 4 as close to vertex 2, so 7 - 3
    // = 4 remain. The third face {0, 6, 3} then has one vertex at all its corners and goes.
    EXPECT_EQ(model->appData->VertexCount(), 4);
    EXPECT_EQ(model->appData->FaceCount(), 2);
    EXPECT_EQ(degenerate, 1) << "the face whose corners welded together";
    EXPECT_EQ(duplicate, 0);
    EXPECT_EQ(merged, 3);
    EXPECT_EQ(removed, 3);

    // A clean model is left as it is, not even finalised again.
    model->boundRadius = -1.0f;
    // The radius of -1 set above is a marker that finalising would overwrite. The call also shows
    // that each of the four counters may be null.
    ASSERT_EQ(qv_Model_WeldAndClean(model, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(model->boundRadius, -1.0f);
    model->Release();

    // Code 72 answers a null model, and 76 a model created with no vertices and no faces, which
    // has no source geometry to weld.
    EXPECT_EQ(qv_Model_WeldAndClean(nullptr, nullptr, nullptr, nullptr, nullptr), 72);
    Model* bare = qv_Model_Create(0, 0, nullptr, "bare", 0);
    EXPECT_EQ(qv_Model_WeldAndClean(bare, nullptr, nullptr, nullptr, nullptr), 76);
    bare->Release();
}

TEST(MeshTools, CoplanarNeighboursShareAndRidgesCrease) {
    // Coplanar: the two halves of a square.
    Model* flat = Build({{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {{0, 1, 2}, {0, 2, 3}});
    // The two halves run along the diagonal in opposite directions, (2, 0) and (0, 2). Both get
    // the shared bit, and as they lie in one plane neither gets a crease bit.
    ASSERT_TRUE(qv_Model_ComputeEdgeFlags(flat, 0.001f));
    const auto& f0 = flat->appData->faces[0];
    const auto& f1 = flat->appData->faces[1];
    EXPECT_TRUE(f0.flags & kQvFaceShared20);  // edge 2-0 of face 0 is (2, 0)
    EXPECT_TRUE(f1.flags & kQvFaceShared01);  // edge 0-1 of face 1 is (0, 2)
    EXPECT_FALSE((f0.flags | f1.flags) & (kQvFaceCrease01 | kQvFaceCrease12 | kQvFaceCrease20));
    flat->Release();

    // A convex ridge along x at a right angle: one face on the floor, one on a wall facing +z.
    Model* ridge = Build({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 3}});
    // Here both faces run along the edge the same way, 0 to 1, and are still paired. By their
    // winding the floor's normal is +y and the wall's +z.
    ASSERT_TRUE(qv_Model_ComputeEdgeFlags(ridge, 0.001f));
    const auto& floor = ridge->appData->faces[0];
    const auto& wall = ridge->appData->faces[1];
    EXPECT_TRUE(floor.flags & kQvFaceCrease01);
    EXPECT_FALSE(floor.flags & kQvFaceShared01) << "the first face of a convex edge gets no shared bit";
    EXPECT_TRUE(wall.flags & kQvFaceShared01);
    EXPECT_TRUE(wall.flags & kQvFaceCrease01);
    ridge->Release();
}

TEST(MeshTools, TheWireframeOfAClosedCubeDrawsEachCubeEdgeOnce) {
    Model* cube = qv_Model_CreateBox("cube", {{0, 0, 0}, {1, 1, 1}}, 0, nullptr);
    ASSERT_TRUE(qv_Model_ComputeEdgeFlags(cube, 0.001f));
    QV::Lump lump("cube");
    lump.SetObject(cube);
    // The lump took its own reference in SetObject, so the cube lives on after the creation
    // reference is given back.
    cube->Release();
    QV::Lump* wire = qv_Model_CreateWireframeLump(&lump);
    ASSERT_NE(wire, nullptr);
    EXPECT_STREQ(wire->name, "line");
    // A cube has 12 edges of two points each, which makes 24. The diagonals between the two
    // coplanar triangles of each side add nothing.
    EXPECT_EQ(PointCount(wire), 24);
    delete wire;

    QV::Lump root("root");
    root.AppendChild(new QV::Lump("no model"));
    QV::Lump* withModel = new QV::Lump("model");
    root.AppendChild(withModel);
    withModel->SetObject(lump.object);
    qv_Lump_AddWireframes(&root);
    ASSERT_NE(withModel->firstChild, nullptr);
    EXPECT_STREQ(withModel->firstChild->name, "line");
    EXPECT_EQ(root.firstChild->firstChild, nullptr);
}

TEST(MeshTools, RenderTriangleFiltersAndAdjacency) {
    Model* model = qv_Model_Create(0, 0, nullptr, "render", 0);
    model->geometry = new QV::ModelGeometry();
    QV::ModelGeometry& g = *model->geometry;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 1}};
    g.faces = {{{0, 2, 1}, 0, 0}, {{0, 1, 3}, 0, 0}, {{1, 2, 4}, 0, 0}};
    // There are three entries per triangle, at triangle x 3 + edge. An entry holds the neighbour's
    // index shifted left by 8, with the neighbour's edge in the low bits, or 0xFFFFFFFF without a
    // neighbour. Triangle 0's edge 1 is (2, 1) and meets edge 0 of triangle 2, hence 2 << 8.
    const std::vector<std::uint32_t> adjacency = qv_Model_BuildTriangleAdjacency(model);
    ASSERT_EQ(adjacency.size(), 9u);
    EXPECT_EQ(adjacency[2], (1u << 8) | 0u) << "triangle 0's edge (1, 0) meets triangle 1's edge 0";
    EXPECT_EQ(adjacency[1], (2u << 8) | 0u);
    EXPECT_EQ(adjacency[0], 0xFFFFFFFFu);

    // Triangle 1 stands in the plane z = 0, so it is the one removed. The list is edited in place
    // and keeps its order, which moves triangle 2 to index 1.
    qv_Model_RemoveVerticalTriangles(model);
    ASSERT_EQ(g.faces.size(), 2u) << "the wall triangle goes, the floors stay";
    EXPECT_EQ(g.faces[1].vertices[2], 4u);
    model->Release();
}

TEST(LumpFactories, DebugShapesAreLineListsOfTheDocumentedSize) {
    QV::Lump* cylinder = QV::Lump::CreateDebugCylinder(1, "cyl", {4, 1, 2}, {0, 0, 0}, 0xFF00FF00u);
    EXPECT_EQ(PointCount(cylinder), 40);
    EXPECT_EQ(QV::Lump::CreateDebugCylinder(1, "bad", {2, 1, 2}, {0, 0, 0}, 0), nullptr);
    QV::Lump* box = QV::Lump::CreateDebugBox({1, 2, 3}, "box", {0, 0, 0}, 0xFFFFFFFFu);
    EXPECT_EQ(PointCount(box), 24);

    QV::Lump* grid = QV::Lump::CreateDebugGrid(0x00112233u, "grid", 2.0f, 1.0f, 0x00445566u);
    // Positions -2 to 2 in steps of 1 give five places, each with one line per direction: 10
    // lines, 20 points. A place takes four points, so indices 0, 4 and 8 are the first points at
    // -2, -1 and 0.
    ASSERT_EQ(PointCount(grid), 20);
    std::vector<std::uint32_t> colours;
    for (const qvPolyLinePoint* p = grid->object->AsPolyLine()->first; p; p = p->next) colours.push_back(p->colour);
    EXPECT_EQ(colours[0], 0xFF445566u) << "the line at -2 in colour B, alpha forced";
    EXPECT_EQ(colours[4], 0xFF445566u) << "the line at -1";
    EXPECT_EQ(colours[8], 0xFF112233u) << "the line at 0 in colour A";
    ASSERT_NE(grid->GetMaterial(), nullptr);
    EXPECT_EQ(grid->GetMaterial()->GetEffectName(), "flat_vertex_colour_noztest");
    delete cylinder;
    delete box;
    delete grid;
}
