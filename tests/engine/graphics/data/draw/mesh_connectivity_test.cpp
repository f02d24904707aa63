// Mesh connectivity: welding within the tolerance, shared and unshared edges, the per-vertex edge lists
// and the byte size.
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/draw/qv_MeshConnectivity.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace qv_connectivity_test {

// A model whose render geometry holds the positions and faces given.
struct GeometryModel {
    // Builds the smallest model the connectivity code can read. Faces go in unchecked, so an index
    // beyond the positions reaches the build as it is.
    GeometryModel(std::vector<qvV3> positions, std::vector<std::array<std::uint32_t, 3>> faces) {
        model = qv_Model_Create(0, 0, nullptr, "mesh", 0);
        model->geometry = new QV::ModelGeometry();
        model->geometry->model = model;
        model->geometry->positions = std::move(positions);
        for (const auto& face : faces) model->geometry->faces.push_back({{face[0], face[1], face[2]}, 0, 0});
    }
    ~GeometryModel() { model->Release(); }
    QV::Model* model;
};

struct Built {
    // Null is already in connectivity when the build starts, since member initializers run before
    // the constructor body. The destructor can therefore free it whether or not the build
    // succeeded.
    explicit Built(const QV::Model* model) { result = qv_MeshConnectivity_Build(model, &connectivity); }
    ~Built() { qv_MeshConnectivity_Free(connectivity); }
    int result;
    qvMeshConnectivity* connectivity = nullptr;
};

TEST(MeshConnectivity, AnEdgeMetInTheOppositeDirectionIsShared) {
    // Two triangles of a quad: (0, 1, 2) and (2, 1, 3) share 1-2 as 1->2 and 2->1.
    GeometryModel quad({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 2}, {2, 1, 3}});
    Built built(quad.model);
    // ASSERT, not EXPECT: the lines below dereference connectivity, which is null after a failed
    // build.
    ASSERT_EQ(built.result, 0);
    const qvMeshConnectivity& c = *built.connectivity;
    // Two triangles have 6 sides; the one they share is stored once, leaving 5 edges.
    EXPECT_EQ(c.edges.size(), 5u);
    const qvMeshEdge& shared = c.edges[c.triangles[0].edges[1]];
    EXPECT_EQ(shared.useCount, 2);
    EXPECT_EQ(shared.leftTriangle, 0u);
    EXPECT_EQ(shared.rightTriangle, 1u);
    EXPECT_EQ(c.triangles[1].edges[0], shared.id);
    // The masks differ because the same edge is side 1 in the first triangle and side 0 in the
    // second.
    EXPECT_EQ(c.triangles[0].sharedEdges, 0x2);
    EXPECT_EQ(c.triangles[1].sharedEdges, 0x1);
    // Vertex 1 touches 0->1, 1->2 and 1->3.
    EXPECT_EQ(c.vertexEdges[1].size(), 3u);
    std::uint32_t entries = 0;
    for (const auto& list : c.vertexEdges) entries += static_cast<std::uint32_t>(list.size());
    // The size grows with 2 triangles, 4 positions, 5 edges and the entries of the vertex lists,
    // so a change to one of those records has to show up here.
    EXPECT_EQ(c.byteSize, 28u * 2 + 12u * 4 + 24u * 5 + 32u + 4u * entries);
}

// An edge is shared only when the second triangle walks it backwards. Here both go from 1 to 2, so
// the quad's diagonal is stored twice.
TEST(MeshConnectivity, TheSameDirectionMakesTwoEdges) {
    GeometryModel model({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 2}, {1, 2, 3}});
    Built built(model.model);
    ASSERT_EQ(built.result, 0);
    EXPECT_EQ(built.connectivity->edges.size(), 6u);
    for (const qvMeshEdge& edge : built.connectivity->edges) EXPECT_EQ(edge.useCount, 1);
}

// The two gaps lie on either side of the tolerance: 0.00005 merges the points and 0.0002 keeps
// them apart.
TEST(MeshConnectivity, VerticesWeldWithinTheTolerance) {
    const struct {
        float gap;
        std::size_t unique;
    } cases[] = {{0.00005f, 1}, {0.0002f, 2}};
    for (const auto& each : cases) {
        std::vector<qvV3> out;
        const std::vector<std::uint32_t> map = qv_MeshConnectivity_WeldVertices({{1, 2, 3}, {1 + each.gap, 2, 3 - each.gap}}, &out);
        EXPECT_EQ(out.size(), each.unique) << each.gap;
        EXPECT_EQ(map[0] == map[1], each.unique == 1);
    }
    // Welded vertices make the two triangles of a split quad share their edge.
    GeometryModel split({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1.00003f, 0, 0}, {0, 0, 1.00003f}, {1, 0, 1}}, {{0, 1, 2}, {4, 3, 5}});
    Built built(split.model);
    ASSERT_EQ(built.result, 0);
    // Position 3 merges into 1 and 4 into 2, taking 6 positions to 4. The second face then walks
    // the first one's 1->2 side backwards, hence 5 edges and not 6.
    EXPECT_EQ(built.connectivity->positions.size(), 4u);
    EXPECT_EQ(built.connectivity->edges.size(), 5u);
}

TEST(MeshConnectivity, SortingOrdersByXThenYThenZ) {
    const std::vector<qvV3> positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    std::vector<std::uint32_t> order = {0, 1, 2, 3};
    qv_SortIndicesByPosition(order, positions);
    // (0, 0, 0) comes first, then the point that differs in z, then the one in y, and the one in x
    // last.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 2, 1, 0}));
}

// Both failures return 72 and leave the output pointer null, so a caller has nothing to free.
TEST(MeshConnectivity, NoModelAndBadFacesGiveErrors) {
    qvMeshConnectivity* out = nullptr;
    EXPECT_EQ(qv_MeshConnectivity_Build(nullptr, &out), 72);
    EXPECT_EQ(out, nullptr);
    GeometryModel broken({{0, 0, 0}}, {{0, 0, 9}});
    EXPECT_EQ(qv_MeshConnectivity_Build(broken.model, &out), 72);
    EXPECT_EQ(out, nullptr);
    qv_MeshConnectivity_Free(nullptr);
}

}  // namespace qv_connectivity_test
