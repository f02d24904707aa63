// Hulls of models: reduction towards a target count, point selection, and the hull checks used on them
// (validation of a damaged hull, the edge-to-face table of an open one).
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelHull.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/content/model/qv_ModelSolids.h"
#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv_modelhull_test {

using QV::Model;

struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

struct HullFree {
    void operator()(qvPolyhedron* hull) const { qv_Mem_Free(hull); }
};

TEST(ModelHull, AFineSphereIsReducedTowardsTheTarget) {
    ModelPtr sphere(qv_Model_CreateSphere("ball", 4, 1.0f));  // 102 vertices
    const int vertices = sphere->appData->VertexCount();
    std::unique_ptr<qvPolyhedron, HullFree> hull(qv_Hull_Alloc(vertices));
    std::vector<int> indices(static_cast<std::size_t>(vertices));
    int count = 0;
    const int code = qv_Hull_FromModelInto(hull.get(), sphere.get(), 8, 512, indices.data(), &count);
    EXPECT_EQ(code, QV_HULL_SOLID);
    EXPECT_LT(count, vertices);
    // It ends on the target or where no smaller selection is left to try.
    EXPECT_LE(hull->num_points, 16);
    EXPECT_GE(hull->num_points, 4);
    EXPECT_EQ(qv_Hull_Validate(*hull, nullptr), 0);
    for (int i = 0; i < count; ++i) ASSERT_LT(indices[static_cast<std::size_t>(i)], vertices);

    int ownCount = 0;
    EXPECT_EQ(qv_Hull_FromModel(&ownCount, indices.data(), sphere.get(), 8, 512), QV_HULL_SOLID);
    EXPECT_EQ(ownCount, count);

    // A target of the whole set keeps every vertex of a box.
    ModelPtr box(qv_Model_CreateBox("box", {{0, 0, 0}, {1, 1, 1}}, 0, nullptr));
    std::vector<int> boxIndices(8);
    EXPECT_EQ(qv_Hull_FromModel(&count, boxIndices.data(), box.get(), 8, 512), QV_HULL_SOLID);
    EXPECT_EQ(count, 8);
}

TEST(ModelHull, BadRequestsAnswerTheirCodes) {
    std::vector<int> indices(16);
    int count = 0;
    EXPECT_EQ(qv_Hull_FromModel(&count, indices.data(), nullptr, 8, 512), QV_HULL_NO_MODEL);
    ModelPtr box(qv_Model_CreateBox("box", {{0, 0, 0}, {1, 1, 1}}, 0, nullptr));
    EXPECT_EQ(qv_Hull_FromModel(&count, indices.data(), box.get(), 8, 2), QV_HULL_TOO_FEW_POINTS);
    ModelPtr bare(qv_Model_Create(0, 0, nullptr, "bare", 0));
    EXPECT_EQ(qv_Hull_FromModel(&count, indices.data(), bare.get(), 8, 512), QV_HULL_TOO_FEW_POINTS);
    EXPECT_EQ(qv_Hull_SelectPoints(box.get(), 8, indices.data()), QV_HULL_TOO_MANY_POINTS);
    EXPECT_EQ(qv_Hull_SelectPoints(nullptr, 2, indices.data()), QV_HULL_NO_MODEL);
}

TEST(ModelHull, SelectionDropsTheCrowdedPointOfTheClosestPair) {
    // A unit square's corners plus a point just beside corner 2: one of that close pair goes, and the one
    // farther from the rest is kept.
    Model* model = qv_Model_Create(5, 0, nullptr, "points", 0);
    ModelPtr owner(model);
    const qvV3 points[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.99f, 0.99f, 0}};
    for (int i = 0; i < 5; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = points[i];
    int indices[4] = {};
    EXPECT_EQ(qv_Hull_SelectPoints(model, 4, indices), 0);
    EXPECT_EQ(std::vector<int>(indices, indices + 4), (std::vector<int>{0, 1, 2, 3}));
}

TEST(ModelHull, ValidationAndTheEdgeFaceTableCatchDamagedHulls) {
    ModelPtr box(qv_Model_CreateBox("box", {{-1, -1, -1}, {1, 1, 1}}, 0, nullptr));
    std::unique_ptr<qvPolyhedron, HullFree> hull(qv_Hull_Alloc(8));
    std::vector<int> indices(8);
    int count = 0;
    ASSERT_EQ(qv_Hull_FromModelInto(hull.get(), box.get(), 8, 512, indices.data(), &count), QV_HULL_SOLID);
    std::vector<qvHullEdgePlanes> table(static_cast<std::size_t>(hull->num_edges));
    EXPECT_FALSE(qv_Hull_BuildEdgeFaces(*hull, table.data()));
    for (const qvHullEdgePlanes& entry : table) EXPECT_NE(entry.plane[1], kQvHullPlaneUnset);
    EXPECT_EQ(qv_Hull_Validate(*hull, table.data()), 0);

    // Without one face its edges have a single face: the hull is open.
    const std::int16_t planes = hull->num_planes;
    hull->num_planes = static_cast<std::int16_t>(planes - 1);
    EXPECT_TRUE(qv_Hull_BuildEdgeFaces(*hull, table.data()));
    hull->num_planes = planes;

    // A point pushed well outside a plane (ten times the tolerance of a hull this size) fails validation.
    qvV3& corner = hull->points[0];
    corner = {corner.x * 1.001f, corner.y * 1.001f, corner.z * 1.001f};  // away from the centre
    EXPECT_EQ(qv_Hull_Validate(*hull, nullptr), QV_HULL_INVALID);
}

}  // namespace qv_modelhull_test
