// Merging lump hierarchies into one model and splitting them into cells.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMerge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv_model_merge_test {

using QV::Lump;
using QV::Model;

// A model class of its own, as the array models are: the merger takes it, the splitter does not.
class DerivedModel : public Model {
public:
    DerivedModel() : Model("derived") {}
};

// The faces given as corner triples of the points (one triangle per three points).
void Fill(Model* model, const std::vector<qvV3>& points) {
    model->appData->vertices.resize(points.size());
    model->appData->faces.resize(points.size() / 3);
    for (std::size_t i = 0; i < points.size(); ++i) model->appData->vertices[i].position = points[i];
    for (std::size_t f = 0; f < points.size() / 3; ++f)
        for (int c = 0; c < 3; ++c) model->appData->faces[f].vertices[c] = static_cast<int>(f * 3 + static_cast<std::size_t>(c));
}

Lump* ModelLump(const char* name, Model* model, const qvV3& at) {
    auto* lump = new Lump(name);
    lump->SetObject(model);
    model->Release();
    lump->SetPosition(at);
    return lump;
}

Lump* TriangleLump(const char* name, const std::vector<qvV3>& points, const qvV3& at) {
    Model* model = qv_Model_Create(static_cast<int>(points.size()), static_cast<int>(points.size() / 3), nullptr, name, 0);
    Fill(model, points);
    return ModelLump(name, model, at);
}

Model* ModelOf(Lump* lump) { return lump && lump->object ? lump->object->AsModel() : nullptr; }

TEST(ModelMerge, TwoLumpsOfOneTriangleEachBecomeOneModelInTheSourcesSpace) {
    Lump source("scene");
    source.SetPosition({100, 0, 0});  // the source's own placement does not count
    source.AppendChild(TriangleLump("a", {{0, 1, 0}, {1, 1, 0}, {0, 1, 1}}, {0, 0, 0}));
    Lump* b = TriangleLump("b", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {5, 0, 0});
    source.AppendChild(b);
    auto* derived = new DerivedModel();
    derived->Init(3, 1, nullptr);
    Fill(derived, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    b->AppendChild(ModelLump("d", derived, {0, 0, 3}));
    Lump* hidden = TriangleLump("hidden", {{9, 9, 9}, {8, 9, 9}, {9, 8, 9}}, {0, 0, 0});
    hidden->flags &= ~Lump::ACTIVE;
    source.AppendChild(hidden);

    Lump* merged = qv_Model_MergeHierarchy(&source, "merged", 0, 0x1234);
    ASSERT_NE(merged, nullptr);
    EXPECT_STREQ(merged->GetName(), "scene");
    Model* model = ModelOf(merged);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetName(), "merged");
    EXPECT_EQ(model->vertexFormat, 0x1234u);
    ASSERT_EQ(model->appData->FaceCount(), 3) << "the inactive lump is passed over";
    ASSERT_EQ(model->appData->VertexCount(), 9) << "the initial vertex at the origin is dropped";
    // The second face's corners follow the first model's vertices, at b's triangle placed by b's matrix.
    const QV::ModelAppFace& second = model->appData->faces[1];
    const qvV3 expected[3] = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
    for (int c = 0; c < 3; ++c) {
        const qvV3& p = model->appData->vertices[static_cast<std::size_t>(second.vertices[c])].position;
        EXPECT_FLOAT_EQ(p.x, expected[c].x) << c;
        EXPECT_FLOAT_EQ(p.y, expected[c].y) << c;
        EXPECT_FLOAT_EQ(p.z, expected[c].z) << c;
    }
    const QV::ModelAppFace& third = model->appData->faces[2];
    EXPECT_FLOAT_EQ(model->appData->vertices[static_cast<std::size_t>(third.vertices[0])].position.z, 3.0f)
        << "the derived model's lump below b, placed through both";
    delete merged;
}

TEST(ModelMerge, AHierarchyWhoseFirstModelHasNoSourceGeometryGivesNothing) {
    Lump source("scene");
    source.AppendChild(ModelLump("bare", qv_Model_Create(0, 0, nullptr, "bare", 0), {0, 0, 0}));
    source.AppendChild(TriangleLump("a", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 0, 0}));
    const std::size_t before = qv_Model_GetLoadedCount();
    EXPECT_EQ(qv_Model_MergeHierarchy(&source, "merged", 0, 0), nullptr);
    EXPECT_EQ(qv_Model_GetLoadedCount(), before) << "nothing half-built is left";
    EXPECT_EQ(qv_Model_MergeHierarchy(nullptr, "merged", 0, 0), nullptr);
}

// A triangle in the horizontal plane at height y around (cx, cz), of the half-size r.
std::vector<qvV3> Flat(float cx, float y, float cz, float r) { return {{cx - r, y, cz - r}, {cx + r, y, cz - r}, {cx, y, cz + r}}; }

TEST(ModelCells, FacesGoToTheCellStrictlyHoldingTheirCentroid) {
    Lump source("level");
    // The box: x and z from 0 to 10 (cells of 4: i, k = 0 .. 2), y from 0 to 2.
    std::vector<qvV3> points = {{0, 0, 0}, {10, 0, 0}, {0, 2, 10}};  // spans the box; its centroid at x 3.333, z 3.333
    for (const qvV3& p : Flat(5, 1, 1, 0.5f)) points.push_back(p);    // centred at min.x + 5: i = 1, k = 0
    for (const qvV3& p : {qvV3{0, 1, 8}, qvV3{0, 1.5f, 9}, qvV3{0, 1, 9.5f}}) points.push_back(p);  // centroid on x = min.x: no cell
    for (const qvV3& p : Flat(9, 0, 9, 0.5f)) points.push_back(p);    // at the lowest height: no cell
    source.AppendChild(TriangleLump("ground", points, {0, 0, 0}));
    auto* derived = new DerivedModel();
    derived->Init(3, 1, nullptr);
    Fill(derived, Flat(1, 1, 1, 0.5f));
    source.AppendChild(ModelLump("array", derived, {0, 0, 0}));

    Lump* root = qv_Model_SplitIntoCells(&source, 4.0f);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root, &source);
    EXPECT_STREQ(root->GetName(), "level");
    std::vector<std::string> cells;
    for (Lump* cell = root->firstChild; cell; cell = cell->nextSibling) {
        cells.push_back(cell->GetName());
        Model* model = ModelOf(cell);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(std::string(model->GetName()), "M" + std::string(cell->GetName()).substr(1));
    }
    // The last cell made comes first.
    EXPECT_EQ(cells, (std::vector<std::string>{"C1-0", "C0-0"}));
    Lump* c10 = root->firstChild;
    EXPECT_FLOAT_EQ(c10->localMatrix.m[3][0], 6.0f) << "the cell's centre, xc = min.x + 2 + 4";
    EXPECT_FLOAT_EQ(c10->localMatrix.m[3][1], 0.0f) << "at the lowest height";
    EXPECT_FLOAT_EQ(c10->localMatrix.m[3][2], 2.0f);
    EXPECT_EQ(ModelOf(c10)->appData->FaceCount(), 1);
    EXPECT_EQ(ModelOf(c10->nextSibling)->appData->FaceCount(), 1) << "the big face; the derived model's face is not taken";
    EXPECT_TRUE(source.firstChild->flags & Lump::MATRIX_CHANGED) << "collected lumps are marked";
    delete root;
}

TEST(ModelCells, FacesSharingAnEdgeShareItsVerticesAndAFlatModelGivesNoCells) {
    Lump source("level");
    // Three faces around the edge (1, 1, 1)-(1, 1, 2) in one cell; two corners far away set the box.
    source.AppendChild(TriangleLump("fan",
                                    {{1, 1, 1}, {1, 1, 2}, {2, 1.5f, 1.5f},
                                     {1, 1, 1}, {1, 1, 2}, {0.5f, 1.2f, 1.5f},
                                     {1, 1, 2}, {1, 1, 1}, {1.5f, 0.8f, 1.2f},
                                     {0, 0, 0}, {0.01f, 0, 0}, {0, 3, 0}},
                                    {0, 0, 0}));
    Lump* root = qv_Model_SplitIntoCells(&source, 4.0f);
    ASSERT_NE(root->firstChild, nullptr);
    const Model* model = ModelOf(root->firstChild);
    ASSERT_EQ(model->appData->FaceCount(), 3);
    EXPECT_EQ(model->appData->VertexCount(), 5) << "the edge's two vertices shared";
    delete root;

    Lump flat("flat");
    flat.AppendChild(TriangleLump("plane", {{0, 0, 0}, {5, 0, 0}, {0, 0, 5}, {5, 0, 5}, {5, 0, 0}, {0, 0, 5}}, {0, 0, 0}));
    Lump* none = qv_Model_SplitIntoCells(&flat, 2.0f);
    ASSERT_NE(none, &flat);
    EXPECT_EQ(none->firstChild, nullptr);
    delete none;
    // Without source geometry, or without a source: the source itself.
    Lump bare("bare");
    bare.AppendChild(ModelLump("m", qv_Model_Create(0, 0, nullptr, "m", 0), {0, 0, 0}));
    EXPECT_EQ(qv_Model_SplitIntoCells(&bare, 2.0f), &bare);
    EXPECT_EQ(qv_Model_SplitIntoCells(nullptr, 2.0f), nullptr);
}

}  // namespace qv_model_merge_test
