// Vegetation scattering: instances over a flat and a sloped ground, the cell size, rectangles too narrow
// for a cell, triangles seen edge-on, the material, alpha and slope tests of the candidates, the same
// seed giving the same instances, and the two-half normal encoding.
#include "engine/graphics/effects/qv_VFXShrubbery.h"

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vegetation_test {

using QV::Material;
using QV::Model;
using QV::VegLayer;
using QV::VFXShrubbery;

// A ground model of triangles (three corners each), every vertex with the given normal and alpha, all on
// one mesh part of the material.
class Ground {
public:
    Ground(const std::vector<qvV3>& corners, qvV3 normal, std::uint32_t alpha, Material* material) {
        model = qv_Model_Create(0, 0, nullptr, "ground", 0);
        model->geometry = new QV::ModelGeometry();
        QV::ModelGeometry& g = *model->geometry;
        g.positions = corners;
        g.normals.assign(corners.size(), normal);
        g.colours.assign(corners.size(), (alpha << 24) | 0x00808080u);
        for (std::uint32_t t = 0; t + 2 < corners.size(); t += 3) g.faces.push_back({{t, t + 1, t + 2}, 0, 0});
        g.parts.resize(1);
        material->AddRef();
        g.parts[0].material = material;
    }
    ~Ground() { model->Release(); }
    Ground(const Ground&) = delete;
    Ground& operator=(const Ground&) = delete;
    Model* model;
};

// A 10 x 10 square at height y (or rising by slope per unit of x), as two triangles wound to face up.
std::vector<qvV3> Square(float y, float slope = 0.0f) {
    auto at = [&](float x, float z) { return qvV3{x, y + slope * x, z}; };
    return {at(0, 0), at(0, 10), at(10, 0), at(10, 10), at(10, 0), at(0, 10)};
}

class Vegetation : public ::testing::Test {
protected:
    Vegetation() : grass(new Material("grass")), rock(new Material("rock")) {
        layer.spacing = 1.0f;
        layer.targetMaterials[0] = grass->GetNameHash();
        layer.identity = 7;
    }
    ~Vegetation() override {
        grass->Release();
        rock->Release();
    }
    static std::size_t InstancesOf(const VFXShrubbery& shrubbery, int index) {
        const QV::VegLayerGrid* grid = shrubbery.GetLayerGrid(index);
        return grid ? grid->GetInstances().size() : 0;
    }

    Material* grass;
    Material* rock;
    VegLayer layer;
    QV::Random random{12345};
};

TEST_F(Vegetation, AFlatGroundGetsOneInstancePerCellAtItsHeight) {
    Ground ground(Square(2.0f), {0, 1, 0}, 255, grass);
    VFXShrubbery shrubbery(0.0f, 10.0f, 0.0f, 10.0f);
    shrubbery.GenerateLayerWith(ground.model, &layer, 1, random);
    EXPECT_EQ(shrubbery.GetLayerGridSlots(), 3u) << "grids for the layer index + 2";
    const QV::VegLayerGrid* grid = shrubbery.GetLayerGrid(1);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->CellCount(), 100);
    EXPECT_EQ(grid->identity, 7u);
    EXPECT_EQ(grid->rowLength, 10);
    EXPECT_TRUE(grid->IsFinished());
    ASSERT_EQ(grid->GetInstances().size(), 100u);
    EXPECT_EQ(grid->minColumn, 0);
    EXPECT_EQ(grid->maxColumn, 9);
    EXPECT_EQ(grid->maxRow, 9);
    for (const QV::VegInstance& instance : grid->GetInstances()) {
        EXPECT_EQ(instance.height, 2.0f);
        const qvV3 normal = qv_DecodeNormalHalf2(instance.normal);
        EXPECT_NEAR(normal.y, 1.0f, 2e-3f);
    }
    // Spacing 0 means cells of one unit.
    layer.spacing = 0.0f;
    VFXShrubbery again(0.0f, 10.0f, 0.0f, 10.0f);
    again.GenerateLayerWith(ground.model, &layer, 0, random);
    EXPECT_EQ(again.GetLayerGrid(0)->CellCount(), 100);
    // A rectangle narrower than a cell has no cells.
    VFXShrubbery narrow(0.0f, 0.5f, 0.0f, 10.0f);
    narrow.GenerateLayerWith(ground.model, &layer, 0, random);
    EXPECT_EQ(narrow.GetLayerGrid(0)->CellCount(), 0);
    EXPECT_EQ(InstancesOf(narrow, 0), 0u);
    // A spacing too fine for the rectangle's cells to be numbered makes no cells, whatever it held.
    layer.spacing = 1e-4f;
    VFXShrubbery vast(0.0f, 10000.0f, 0.0f, 10000.0f);
    vast.GenerateLayerWith(ground.model, &layer, 0, random);
    ASSERT_NE(vast.GetLayerGrid(0), nullptr);
    EXPECT_EQ(InstancesOf(vast, 0), 0u);
    layer.spacing = 0.0f;
    // Without a ground nothing is generated.
    VFXShrubbery none(0.0f, 10.0f, 0.0f, 10.0f);
    none.GenerateLayerWith(nullptr, &layer, 2, random);
    EXPECT_EQ(none.GetLayerGridSlots(), 4u);
    EXPECT_EQ(none.GetLayerGrid(2), nullptr);
}

TEST_F(Vegetation, HeightsFollowASlopedGroundAtTheCellsRandomPoint) {
    Ground ground(Square(1.0f, 0.5f), {0, 1, 0}, 255, grass);
    VFXShrubbery shrubbery(0.0f, 10.0f, 0.0f, 10.0f);
    layer.spacing = 2.0f;
    shrubbery.GenerateLayerWith(ground.model, &layer, 0, random);
    const QV::VegLayerGrid* grid = shrubbery.GetLayerGrid(0);
    ASSERT_EQ(grid->GetInstances().size(), 25u);
    for (const QV::VegInstance& instance : grid->GetInstances()) {
        // The cell's seed draws the point again: the height is the plane's at its x.
        QV::Random replay(instance.seed);
        const int column = instance.cell / 5;
        const int row = instance.cell % 5;
        const qvV2 point = qv_Random_PointInSquare(&replay, column * 2.0f, row * 2.0f, 2.0f);
        EXPECT_NEAR(instance.height, 1.0f + 0.5f * point.x, 1e-4f) << instance.cell;
    }
}

TEST_F(Vegetation, TheSameSeedGivesTheSameInstances) {
    Ground ground(Square(0.0f), {0, 1, 0}, 255, grass);
    auto generate = [&](std::uint32_t seed) {
        VFXShrubbery shrubbery(0.0f, 10.0f, 0.0f, 10.0f);
        QV::Random generator(seed);
        shrubbery.GenerateLayerWith(ground.model, &layer, 0, generator);
        std::vector<std::uint32_t> seeds;
        for (const QV::VegInstance& instance : shrubbery.GetLayerGrid(0)->GetInstances()) seeds.push_back(instance.seed);
        return seeds;
    };
    EXPECT_EQ(generate(99), generate(99));
    EXPECT_NE(generate(99), generate(100));
}

TEST_F(Vegetation, EdgeOnAndForeignTrianglesGetNothing) {
    // A vertical wall: its XZ determinant is 0.
    Ground wall({{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}, {0, 0, 1}, 255, grass);
    VFXShrubbery shrubbery(0.0f, 10.0f, 0.0f, 10.0f);
    shrubbery.GenerateLayerWith(wall.model, &layer, 0, random);
    ASSERT_NE(shrubbery.GetLayerGrid(0), nullptr);
    EXPECT_EQ(shrubbery.GetLayerGrid(0)->CellCount(), 1) << "no candidates: an empty 1 x 1 grid";
    EXPECT_EQ(InstancesOf(shrubbery, 0), 0u);
    EXPECT_TRUE(shrubbery.GetGroundTriangles()[0].IsDegenerate());
    // Ground of another material.
    Ground stone(Square(0.0f), {0, 1, 0}, 255, rock);
    VFXShrubbery other(0.0f, 10.0f, 0.0f, 10.0f);
    other.GenerateLayerWith(stone.model, &layer, 0, random);
    EXPECT_EQ(InstancesOf(other, 0), 0u);
}

TEST_F(Vegetation, CandidatesPassTheAlphaRangeOnlyWhenTheFirstMaterialHasAMaskTexture) {
    Ground clear(Square(0.0f), {0, 1, 0}, 0, grass);
    std::vector<QV::ShrubberyGroundTriangle> cache;
    std::vector<QV::ShrubberyKey> keys;
    VFXShrubbery::BuildGroundTriangles(cache, keys, *clear.model);
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache[0].alphaMax, 0u);
    layer.maskMode = QV::kQvVegetationMaskMinimum;
    layer.alphaLow = 128;
    layer.alphaHigh = 255;
    std::vector<std::uint32_t> candidates;
    EXPECT_EQ(VFXShrubbery::SelectCandidates(cache, candidates, keys, layer).count, 2u) << "no mask texture: no alpha test";
    auto* mask = new QV::Graphics::GpuResource();
    grass->SetTextureSlot(QV::kQvVegetationMaskTexture, mask);
    EXPECT_EQ(VFXShrubbery::SelectCandidates(cache, candidates, keys, layer).count, 0u);
    EXPECT_TRUE(candidates.empty());
    mask->Release();
    // The slope test: normals with y 0.5 pass a limit of 0.5 and fail one of 0.9.
    Ground steep(Square(0.0f, 0.2f), {0.0f, 0.5f, 0.8660254f}, 255, rock);
    VFXShrubbery::BuildGroundTriangles(cache, keys, *steep.model);
    VegLayer rockLayer;
    rockLayer.targetMaterials[1] = rock->GetNameHash();
    rockLayer.slopeLimit = 0.5f;
    const QV::ShrubberySelection kept = VFXShrubbery::SelectCandidates(cache, candidates, keys, rockLayer);
    EXPECT_EQ(kept.count, 2u);
    EXPECT_NEAR(kept.largestReach, std::sqrt(50.0f), 1e-4f);
    rockLayer.slopeLimit = 0.9f;
    EXPECT_EQ(VFXShrubbery::SelectCandidates(cache, candidates, keys, rockLayer).count, 0u);
}

TEST(VegetationNormals, TheTwoHalfEncodingRoundTrips) {
    const QV::NormalHalf2 up = qv_EncodeNormalHalf2({0.0f, 0.0f, 1.0f});
    EXPECT_EQ(qv_HalfToFloat(up.x), 0.5f);
    EXPECT_EQ(qv_HalfToFloat(up.y), 0.5f);
    const qvV3 back = qv_DecodeNormalHalf2(up);
    EXPECT_EQ(back.x, 0.0f);
    EXPECT_EQ(back.y, 0.0f);
    EXPECT_EQ(back.z, 1.0f);
    for (qvV3 n : {qvV3{0.6f, 0.0f, 0.8f}, qvV3{0.0f, -0.6f, 0.8f}, qvV3{0.48f, 0.6f, 0.64f}, qvV3{0.0f, 1.0f, 0.0f}}) {
        const qvV3 decoded = qv_DecodeNormalHalf2(qv_EncodeNormalHalf2(n));
        EXPECT_NEAR(decoded.x, n.x, 5e-3f);
        EXPECT_NEAR(decoded.y, n.y, 5e-3f);
        EXPECT_NEAR(decoded.z, n.z, 5e-3f);
    }
}

}  // namespace vegetation_test
