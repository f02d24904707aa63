// Vegetation placement: instances over flat and sloped ground, the cell size, boxes too narrow for a cell,
// the candidate tests (material, determinant, alpha pre-test, slope), the generator's steps, the grid's
// limits, more than five layers, and the spheremap normal encoding.
#include "engine/graphics/effects/qv_VFXShrubbery.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/system/hash/qv_Hash.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/shader_bytecode.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Half.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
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
    // Gives each triangle three corners of its own, so the vertex count is three times the face
    // count and a corner list of 6 makes faces {0,1,2} and {3,4,5}. A remainder of one or two
    // corners makes no face. Alpha goes into the top byte of the colour, so it must fit in 0 to
    // 255.
    Ground(const std::vector<qvV3>& corners, qvV3 normal, std::uint32_t alpha, Material* material) {
        model = qv_Model_Create(0, 0, nullptr, "ground", 0);
        model->geometry = new QV::ModelGeometry();
        QV::ModelGeometry& g = *model->geometry;
        g.positions = corners;
        g.normals.assign(corners.size(), normal);
        g.colours.assign(corners.size(), (alpha << 24) | 0x00808080u);
        for (std::uint32_t t = 0; t + 2 < corners.size(); t += 3) g.faces.push_back({{t, t + 1, t + 2}, 0, 0});
        g.parts.resize(1);
        // This reference is taken for the part. ~Ground releases only the model, and the fixture
        // releases its own reference to the material separately.
        material->AddRef();
        g.parts[0].material = material;
    }
    ~Ground() { model->Release(); }
    Ground(const Ground&) = delete;
    Ground& operator=(const Ground&) = delete;
    Model* model;
};

// A size x size square at height y (rising by slope per unit of x), as two triangles wound to face up.
std::vector<qvV3> Square(float y, float slope = 0.0f, float size = 10.0f) {
    // The height depends on x alone, so a slope of 0.5 over 10 units climbs from y to y + 5 and
    // stays level along z.
    auto at = [&](float x, float z) { return qvV3{x, y + slope * x, z}; };
    // The corner order matters: for the first triangle the edges (0, 0, size) and (size, 0, 0)
    // have a cross product along +y, and the second comes out the same way. Reversed corners are
    // refused as candidates, as the case "wound the other way" shows.
    return {at(0, 0), at(0, size), at(size, 0), at(size, size), at(size, 0), at(0, size)};
}

// A shrubbery placing over the box [0, size] in x and z.
class Placement {
public:
    // A negative sizeZ stands for a square box. The box has no height, yet ground that climbs from
    // 1 to 6 units still fills its cells, so y does not limit where instances are placed.
    explicit Placement(float sizeX, float sizeZ = -1.0f) {
        shrubbery = new VFXShrubbery();
        shrubbery->SetTargetBox(qvBox{{0.0f, 0.0f, 0.0f}, {sizeX, 0.0f, sizeZ < 0.0f ? sizeX : sizeZ}});
    }
    ~Placement() { shrubbery->Release(); }
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;
    // Places one layer and hands back the shrubbery's own grid, so the pointer must not be used
    // after the Placement is gone. The generator is passed by reference: its state moves on, and a
    // second call with the same one gives different points.
    const QV::VegCellGrid* Place(const Model* model, const VegLayer& layer, QV::Random& random, std::uint32_t index = 0) {
        shrubbery->GenerateLayerWith(model, &layer, index, random);
        return shrubbery->GetLayerGrid(index);
    }
    VFXShrubbery* shrubbery;
};

// Shared ground for the placement tests: two materials, of which the layer targets only grass, and
// a layer that each test adjusts before placing it. The materials are released in the base
// destructor, so they outlive the grounds and placements of a test body or of a derived fixture.
class Vegetation : public ::testing::Test {
protected:
    Vegetation() : grass(new Material("grass")), rock(new Material("rock")) {
        layer.cell_size = 1.0f;
        layer.targetMaterialHash[0] = grass->GetNameHash();
        // An arbitrary non-zero number that the tests find again as the grid's generation, which
        // shows that the grid was stamped from the layer.
        layer.regenerationCount = 7;
    }
    ~Vegetation() override {
        grass->Release();
        rock->Release();
    }
    // Counts a missing grid as 0 instances, so a check made through this accepts both a null grid
    // and an empty one.
    static std::uint32_t InstancesOf(const QV::VegCellGrid* grid) { return grid ? grid->instanceCount : 0; }

    Material* grass;
    Material* rock;
    VegLayer layer;
    // The fixed seed makes each run draw the same points. Tests that place several times go on
    // from the state the last placement left.
    QV::Random random{12345};
};

TEST_F(Vegetation, AFlatGroundGetsOneInstancePerCellAtItsHeight) {
    Ground ground(Square(0.0f, 0.0f, 100.0f), {0, 1, 0}, 255, grass);
    Placement place(100.0f);
    layer.cell_size = 5.0f;
    // Layer index 1 is placed without index 0, and the slots still grow to 2, since they are
    // counted up to the highest index used.
    const QV::VegCellGrid* grid = place.Place(ground.model, layer, random, 1);
    EXPECT_EQ(place.shrubbery->GetLayerGridSlots(), 2u);
    ASSERT_NE(grid, nullptr);
    // 100 / 5 gives 20 rows and 20 columns, so 400 cells, with rows and columns numbered 0 to 19.
    EXPECT_EQ(grid->CellCount(), 400u);
    EXPECT_EQ(grid->generation, 7u);
    ASSERT_EQ(grid->instanceCount, 400u);
    // A batch key is the layer index times 256 plus the LOD index: layer 1 and LOD 2 give 258. The
    // draw entries carry the same number in their value.
    EXPECT_EQ(grid->batches[2].key, 1 * 256 + 2);
    EXPECT_EQ(grid->lowRow, 0.0f);
    EXPECT_EQ(grid->highRow, 19.0f);
    EXPECT_EQ(grid->highColumn, 19.0f);
    for (std::uint32_t i = 0; i < grid->instanceCount; ++i) {
        EXPECT_EQ(grid->heights[i], 0.0f);
        // No instance has a record right after placement; slots are filled in when a batch is
        // submitted.
        EXPECT_EQ(grid->slots[i], QV::kQvVegNoSlot);
        const qvV3 normal = qv_DecodeNormalHalf2(grid->normals[i]);
        // Half floats that truncate: within a few thousandths.
        EXPECT_NEAR(normal.x, 0.0f, 5e-3f);
        EXPECT_NEAR(normal.y, 1.0f, 5e-3f);
        EXPECT_NEAR(normal.z, 0.0f, 5e-3f);
        EXPECT_EQ(grid->cells[i], i) << "cells are filled in order";
    }
}

TEST_F(Vegetation, CellSizesAndBoxesDecideTheGrid) {
    Ground ground(Square(2.0f), {0, 1, 0}, 255, grass);
    struct Case {
        float cellSize, sizeX, sizeZ;
        std::uint32_t cells;
    };
    const Case cases[] = {
        {0.0f, 10.0f, 10.0f, 100},   // not above 0: cells of one unit
        {-3.0f, 10.0f, 10.0f, 100},
        {NAN, 10.0f, 10.0f, 100},
        {2.5f, 10.0f, 10.0f, 16},
        {1.0f, 0.5f, 10.0f, 0},      // narrower than a cell along x: no rows
        {1.0f, 10.0f, 0.5f, 0},      // and along z: no columns
    };
    for (const Case& c : cases) {
        layer.cell_size = c.cellSize;
        Placement place(c.sizeX, c.sizeZ);
        const QV::VegCellGrid* grid = place.Place(ground.model, layer, random);
        // A box too narrow for one cell still yields a grid, with 0 cells: at a cell size of 1, a
        // side of 0.5 holds no whole cell. For 2.5 the count is 10 / 2.5 = 4 per side, so 16.
        ASSERT_NE(grid, nullptr) << c.cellSize;
        EXPECT_EQ(grid->CellCount(), c.cells) << c.cellSize << " " << c.sizeX << " " << c.sizeZ;
    }
    // Without a model or a layer nothing is placed, but the layer's slot exists.
    Placement none(10.0f);
    EXPECT_EQ(none.Place(nullptr, layer, random, 2), nullptr);
    EXPECT_EQ(none.shrubbery->GetLayerGridSlots(), 3u);
}

TEST_F(Vegetation, HeightsFollowASlopedGroundAtTheCellsRandomPoint) {
    Ground ground(Square(1.0f, 0.5f), {0, 1, 0}, 255, grass);
    Placement place(10.0f);
    layer.cell_size = 2.0f;
    // A minimum of 0 switches the slope test off, so the result rests on the heights alone.
    layer.min_cos_angle = 0.0f;
    const QV::VegCellGrid* grid = place.Place(ground.model, layer, random);
    ASSERT_EQ(grid->instanceCount, 25u);
    for (std::uint32_t cell = 0; cell < grid->CellCount(); ++cell) {
        const std::uint16_t i = grid->cells[cell];
        ASSERT_NE(i, QV::kQvVegEmptyCell);
        // The instance's seed draws the point again: the height is the plane's at its x.
        QV::Random replay(grid->seeds[i]);
        // Cells are numbered row by row, with rows along x and columns along z, five columns here.
        // Cell 7 is row 1, column 2, so its point lies in x 2 to 4 and z 4 to 6. The division is
        // done on integers first, to drop the column.
        const float row = static_cast<float>(cell / 5);
        const float column = static_cast<float>(cell % 5);
        const qvV2 point = qv_Random_PointInSquare(&replay, row * 2.0f, column * 2.0f, 2.0f);
        // A point at x = 3 must stand at 1 + 0.5 * 3 = 2.5, which checks that the height is taken
        // at the random point and not at the cell's centre or corner.
        EXPECT_NEAR(grid->heights[i], 1.0f + 0.5f * point.x, 1e-4f) << cell;
    }
}

TEST_F(Vegetation, TheGeneratorStepsTwicePerCellOfRowsWithCandidatesOnly) {
    // Ground over x in [0, 10] of a 20 x 20 box: rows 0-9 have candidates (their band reaches the ground),
    // rows from 12 on have none.
    Ground ground(Square(0.0f), {0, 1, 0}, 255, grass);
    // The box is twice as wide as the ground, so its far rows lie past the triangles' reach and
    // must leave the generator alone.
    Placement place(20.0f);
    QV::Random generator(99);
    place.Place(ground.model, layer, generator);
    // The rows whose band [centre - J, centre + J] holds a key x (J = the largest extent's root, 7.07).
    QV::VegTriangleSet prepared;
    VFXShrubbery::BuildTriangles(*ground.model, prepared);
    std::vector<const QV::VegTriangle*> candidates;
    // SelectCandidates fills the list and returns the reach J. The lower limit of 0.5 is half a
    // cell of size 1, so that a band covers its own row even where the triangles are tiny.
    const float reach = std::max(0.5f, VFXShrubbery::SelectCandidates(prepared, layer, candidates));
    int steps = 0;
    for (int row = 0; row < 20; ++row) {
        const float centre = static_cast<float>(row) + 0.5f;
        const float range[2] = {centre - reach, centre + reach};
        // A negative index means that no candidate key lies in the band. A row with one costs two
        // steps for each of its 20 cells, so 40; all 20 rows would cost 800. Row 12 has its centre
        // at 12.5 and its band starts at 12.5 - 7.07 = 5.43.
        if (qv_FindInRange(candidates.data(), static_cast<int>(candidates.size()), range, centre) >= 0) steps += 2 * 20;
    }
    EXPECT_LT(steps, 2 * 400) << "some rows have no candidates";
    QV::Random expected(99);
    for (int i = 0; i < steps; ++i) expected.Next();
    // Comparing the generators' states catches a single draw too many or too few, which counting
    // instances would miss.
    EXPECT_EQ(generator.GetSeed(), expected.GetSeed());
    // Two runs with the same seed give the same instances; another seed others.
    auto seeds = [&](std::uint32_t seed) {
        Placement again(10.0f);
        QV::Random g(seed);
        const QV::VegCellGrid* grid = again.Place(ground.model, layer, g);
        // The return type is a value and not a reference, so the seeds remain after the Placement
        // that owns the grid is destroyed at the end of the lambda.
        return grid->seeds;
    };
    EXPECT_EQ(seeds(5), seeds(5));
    EXPECT_NE(seeds(5), seeds(6));
}

TEST_F(Vegetation, CandidatesPassMaterialDeterminantAlphaAndSlope) {
    auto* mask = new QV::Graphics::GpuResource();
    struct Case {
        const char* what;
        std::vector<qvV3> corners;
        qvV3 normal;
        std::uint32_t alpha;
        bool maskParameter, preciseAlpha;
        float minCos;
        bool grows;
    };
    const qvV3 up{0, 1, 0};
    // The cosine and sine of 60 degrees, used as the y and z of the vertex normal. The corners in
    // those cases stay flat, so the slope test is seen to read the normals and not the triangle's
    // plane.
    const float c60 = 0.5f, s60 = 0.8660254f;  // a 60-degree slope
    // Each refused case fails for one reason. The wall has z = 0 at all three corners, so its area
    // seen from above is zero, and it runs with the slope test off. Alpha counts only with the
    // mask parameter set: a mean of 128 grows and 129 does not. The tilted normal's y of 0.5
    // passes a minimum of 0.7 but not 0.9, so min_cos_angle is not compared with that y as it
    // stands.
    const Case cases[] = {
        {"flat", Square(0.0f), up, 255, false, false, 0.01f, true},
        {"vertical wall", {{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}, {0, 0, 1}, 255, false, false, 0.0f, false},
        {"wound the other way", {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}}, up, 255, false, false, 0.0f, false},
        {"mean alpha 129 with the mask parameter", Square(0.0f), up, 129, true, false, 0.01f, false},
        {"mean alpha 129 without it", Square(0.0f), up, 129, false, false, 0.01f, true},
        {"mean alpha 128 with it", Square(0.0f), up, 128, true, false, 0.01f, true},
        {"60 degrees against 0.9", Square(0.0f), {0, c60, s60}, 255, false, false, 0.9f, false},
        {"60 degrees against 0.7", Square(0.0f), {0, c60, s60}, 255, false, false, 0.7f, true},
        {"a normal pointing down", Square(0.0f), {0, -1, 0}, 255, false, false, 0.01f, false},
        {"a normal pointing down, slope test off", Square(0.0f), {0, -1, 0}, 255, false, false, 0.0f, true},
    };
    for (const Case& c : cases) {
        // Grass is shared by all the cases, so the slot is set or cleared each time; otherwise a
        // mask from one case would carry over into the next.
        grass->SetTextureSlot(QV::kQvVegetationMaskParameter, c.maskParameter ? mask : nullptr);
        Ground ground(c.corners, c.normal, c.alpha, grass);
        layer.precise_alpha = c.preciseAlpha ? 1 : 0;
        layer.min_cos_angle = c.minCos;
        // Asks the two preparation steps directly first, then the whole placement below. A
        // candidate that is found but does not grow, or the reverse, shows which half went wrong.
        QV::VegTriangleSet set;
        VFXShrubbery::BuildTriangles(*ground.model, set);
        std::vector<const QV::VegTriangle*> candidates;
        VFXShrubbery::SelectCandidates(set, layer, candidates);
        EXPECT_EQ(!candidates.empty(), c.grows) << c.what;
        Placement place(10.0f);
        EXPECT_EQ(InstancesOf(place.Place(ground.model, layer, random)) > 0, c.grows) << c.what;
    }
    // The material must stop naming the mask before this test gives up its own reference to it.
    grass->SetTextureSlot(QV::kQvVegetationMaskParameter, nullptr);
    mask->Release();
    // A face of a material the layer does not target.
    Ground stone(Square(0.0f), up, 255, rock);
    Placement place(10.0f);
    const QV::VegCellGrid* grid = place.Place(stone.model, layer, random);
    // A layer with nothing to grow on still gets a grid carrying its generation, which tells it
    // apart from a layer that was not placed at all.
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->CellCount(), 1u) << "no candidates: an empty 1 x 1 grid";
    EXPECT_EQ(grid->instanceCount, 0u);
    EXPECT_EQ(grid->generation, 7u);
}

TEST_F(Vegetation, GridsKeepTheirLimitsAndBadFacesAreSkipped) {
    qv_test::LogCapture log;
    Ground ground(Square(0.0f, 0.0f, 300.0f), {0, 1, 0}, 255, grass);
    // 300 x 300 cells would give 90,000 instances; a grid indexes 65,535.
    Placement crowded(300.0f);
    const QV::VegCellGrid* full = crowded.Place(ground.model, layer, random);
    // Cells hold 16-bit instance indices. With 65,535 instances the indices run from 0 to 65,534,
    // which leaves one value over, and the same array also has to hold kQvVegEmptyCell.
    EXPECT_EQ(full->instanceCount, QV::kQvVegMostInstances);
    EXPECT_EQ(log.Count("VFXShrubbery: layer 0 holds 65535 instances, the most a grid can index; the rest of it stays bare"), 1);
    // 10^5 x 10^5 cells are refused outright.
    layer.cell_size = 0.01f;
    Placement vast(1000.0f);
    EXPECT_EQ(InstancesOf(vast.Place(ground.model, layer, random)), 0u);
    EXPECT_EQ(log.Count("VFXShrubbery: layer 0 would need 10000000000 cells of size 0.01; it stays empty"), 1);
    // A face past the vertex count is skipped (with one line), the others still grow.
    layer.cell_size = 1.0f;
    Ground broken(Square(0.0f), {0, 1, 0}, 255, grass);
    // One corner out of range is enough to drop the whole face: 0 and 1 are valid here, 99 is not
    // among the 6 vertices.
    broken.model->geometry->faces.push_back({{0, 1, 99}, 0, 0});
    Placement place(10.0f);
    // The two good triangles still cover the 10 x 10 box, so all 100 cells are filled.
    EXPECT_EQ(InstancesOf(place.Place(broken.model, layer, random)), 100u);
    EXPECT_EQ(log.Count("VFXShrubbery: model 'ground' has 1 faces past its 6 vertices; they get no vegetation"), 1);
}

TEST_F(Vegetation, ADefinitionPlacesItsFirstFiveLayersThenIsReady) {
    Ground ground(Square(0.0f), {0, 1, 0}, 255, grass);
    QV::VFXShrimp definition("effects.shrubbery.meadow");
    // One layer more than is placed. The sixth gets neither a grid nor a slot, and asking for its
    // index gives null.
    for (int i = 0; i < 6; ++i) definition.Append(layer);
    Placement place(10.0f);
    place.shrubbery->SetDefinition(&definition);
    // Setting a definition alone is not enough: the shrubbery is ready only once Regenerate has
    // placed the layers.
    EXPECT_FALSE(place.shrubbery->IsReady());
    place.shrubbery->Regenerate(ground.model);
    EXPECT_TRUE(place.shrubbery->IsReady());
    EXPECT_EQ(place.shrubbery->GetLayerGridSlots(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(InstancesOf(place.shrubbery->GetLayerGrid(i)), 100u) << i;
    EXPECT_EQ(place.shrubbery->GetLayerGrid(5), nullptr);
}

TEST(VegetationSearch, FindInRangeGivesTheFirstElementInRange) {
    // Sized before the addresses are taken below. Growing the vector inside the loop could move
    // the records and leave the keys pointing at freed memory.
    std::vector<QV::VegTriangle> records(5);
    std::vector<const QV::VegTriangle*> keys;
    for (int i = 0; i < 5; ++i) {
        records[i].keyX = static_cast<float>(2 * i + 1);  // 1, 3, 5, 7, 9
        keys.push_back(&records[i]);
    }
    struct Case {
        float low, high, probe;
        int count, found;
    };
    // Each case is low, high, probe, count and the expected index. The range 4 to 6 holds the key
    // 5 at index 2; 0 to 100 holds all five and must give index 0; 10 to 12 lies past the last
    // key. The last case has a count of 0 and must give -1, although its range would match.
    const Case cases[] = {
        {4, 6, 4, 5, 2}, {10, 12, 10, 5, -1}, {2.5f, 3.5f, 3, 5, 1}, {0, 100, 0, 5, 0},
        {-5, 0.5f, 0, 5, -1}, {1, 3, 2, 0, -1},
    };
    for (const Case& c : cases) {
        const float range[2] = {c.low, c.high};
        EXPECT_EQ(qv_FindInRange(keys.data(), c.count, range, c.probe), c.found) << c.low << ".." << c.high;
    }
    QV::VegTriangle two;
    two.keyX = 2.0f;
    const QV::VegTriangle* single = &two;
    const float range[2] = {1, 3};
    // With a single element there is nothing to halve, so first and last index coincide; the
    // search must still look at it.
    EXPECT_EQ(qv_FindInRange(&single, 1, range, 2.0f), 0);
}

TEST(VegetationNormals, TheSpheremapEncodingRoundTrips) {
    // The normal along +z maps to the middle of the encoding. 0.5 is exact as a half float, so
    // this round trip can be compared without a tolerance.
    const QV::NormalHalf2 up = qv_Normal_EncodeSpheremap({0.0f, 0.0f, 1.0f});
    EXPECT_EQ(qv_HalfToFloat(up.x), 0.5f);
    EXPECT_EQ(qv_HalfToFloat(up.y), 0.5f);
    const qvV3 back = qv_DecodeNormalHalf2(up);
    EXPECT_EQ(back.x, 0.0f);
    EXPECT_EQ(back.y, 0.0f);
    EXPECT_EQ(back.z, 1.0f);
    // All of these have unit length, for example 0.48, 0.6, 0.64 with squares 0.2304 + 0.36 +
    // 0.4096 = 1, and none has a negative z. The last lies at right angles to the encoding's axis
    // and is the normal of flat ground.
    for (qvV3 n : {qvV3{0.6f, 0.0f, 0.8f}, qvV3{0.0f, -0.6f, 0.8f}, qvV3{0.48f, 0.6f, 0.64f}, qvV3{0.0f, 1.0f, 0.0f}}) {
        const qvV3 decoded = qv_DecodeNormalHalf2(qv_EncodeNormalHalf2(n));
        EXPECT_NEAR(decoded.x, n.x, 5e-3f);
        EXPECT_NEAR(decoded.y, n.y, 5e-3f);
        EXPECT_NEAR(decoded.z, n.z, 5e-3f);
    }
}


// ---- Drawing ------------------------------------------------------------------------------------------------

// A camera at p whose facing (its Z row) is f, level (Y row up).
qvM34 CameraAt(qvV3 p, qvV3 f) {
    // Matrices here have four rows of three: X, Y, Z and the position. Identity already supplies
    // the Y row, so f must be level and of unit length, or the rows are no longer orthonormal.
    qvM34 m;
    qv_M34_SetIdentity(&m);
    const qvV3 up{0.0f, 1.0f, 0.0f};
    // The cross product of up and f. For f = (1, 0, 0) it gives (0, 0, -1), so the X row is again
    // level and of unit length.
    const qvV3 x{up.y * f.z - up.z * f.y, up.z * f.x - up.x * f.z, up.x * f.y - up.y * f.x};
    m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
    m.m[2][0] = f.x, m.m[2][1] = f.y, m.m[2][2] = f.z;
    m.m[3][0] = p.x, m.m[3][1] = p.y, m.m[3][2] = p.z;
    return m;
}

qvM34 Identity() {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    return m;
}

float FloatAt(const std::uint8_t* bytes, int offset) {
    float v;
    // Copying the bytes avoids reading a float through a pointer of another type, and works at
    // offsets that are not aligned.
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

std::uint32_t U32At(const std::uint8_t* bytes, int offset) {
    std::uint32_t v;
    // Same reason as in FloatAt: a byte copy has no alignment or aliasing demands.
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

TEST(VegetationDraw, DetailLevelsFarClipAndPartitionsGiveTheBands) {
    struct Distance {
        int level;
        std::uint32_t farClip;
        float distance2;
    };
    for (const Distance& c : {Distance{0, 80, 0.0f}, Distance{1, 200, 8100.0f}, Distance{2, 80, 6400.0f},
                              Distance{4, 300, 40000.0f}, Distance{2, 0, 0.0f}, Distance{-1, 80, 0.0f}}) {
        // The function returns a squared distance. Level 1 turns a far clip of 200 into 90 (90 *
        // 90 = 8100), level 4 turns 300 into 200, and level 2 leaves 80 as it is. Level 0, a
        // negative level and a far clip of 0 give 0, which means nothing is drawn.
        EXPECT_EQ(qv_VFX_ShrubberyDrawDistance2(c.level, c.farClip), c.distance2) << c.level << " " << c.farClip;
    }
    struct Band {
        std::uint32_t lod, models, partitions;
        float lo, hi;
    };
    // D2 6400 in five partitions over three LOD models: 1280 wide, the last LOD reaching D2.
    const Band bands[] = {{0, 3, 5, 0, 1280}, {1, 3, 5, 1280, 2560}, {2, 3, 5, 2560, 6400},
                          {0, 1, 5, 0, 6400}, {0, 2, 0, 0, 6400},    {1, 2, 5, 1280, 6400}};
    for (const Band& b : bands) {
        // The starting values of -1 lie outside the expected bands, so an output left unwritten
        // fails the check.
        float lo = -1.0f, hi = -1.0f;
        // Bands divide the squared distance, so equal widths are not equal in units: 6400 / 5 =
        // 1280 puts the first switch at about 35.8 units of 80. One model, or 0 partitions, gives
        // LOD 0 the whole range.
        qv_VFX_ShrubberyBand(6400.0f, b.lod, b.models, b.partitions, &lo, &hi);
        EXPECT_EQ(lo, b.lo) << b.lod << " of " << b.models << " / " << b.partitions;
        EXPECT_EQ(hi, b.hi) << b.lod << " of " << b.models << " / " << b.partitions;
    }
}

TEST_F(Vegetation, TheQueryListsInstancesInFrontWithinReachAndNothingBehind) {
    Ground ground(Square(0.0f, 0.0f, 100.0f), {0, 1, 0}, 255, grass);
    Placement place(100.0f);
    layer.cell_size = 5.0f;
    const QV::VegCellGrid* grid = place.Place(ground.model, layer, random);
    ASSERT_NE(grid, nullptr);
    std::vector<QV::VegVizResult> found;
    // Inside the occupied rectangle, facing either way along x: never behind, and only what lies ahead.
    for (float facing : {1.0f, -1.0f}) {
        const qvV3 p{50.0f, 2.0f, 50.0f};
        ASSERT_TRUE(grid->QueryVisible(1600.0f, CameraAt(p, {facing, 0.0f, 0.0f}), Identity(), 5.0f, found)) << facing;
        for (const QV::VegVizResult& r : found) {
            const float row = static_cast<float>(r.cell / grid->columns);
            // The query may list instances somewhat past the 40 units asked for, so there is an
            // allowance here. SubmitLayerBatch leaves out what lies beyond the draw distance.
            EXPECT_LE(r.distanceSquared, 1600.0f + 900.0f);
            // Measured from the cell's centre, with one cell of slack. Facing +x from 50, row 9
            // has its centre at 47.5, 2.5 behind, and passes; row 8 at 42.5 is 7.5 behind and
            // fails.
            EXPECT_GT((row * 5.0f + 2.5f - p.x) * facing, -5.0f) << "cell " << r.cell << " lies ahead";
        }
    }
    // Outside it and facing away: nothing; a camera far off or not a number finds nothing either.
    EXPECT_TRUE(grid->IsBehindCamera(-40.0f, 10.0f, -1.0f, 0.0f));
    EXPECT_FALSE(grid->QueryVisible(6400.0f, CameraAt({-200.0f, 2.0f, 50.0f}, {-1, 0, 0}), Identity(), 5.0f, found));
    // The vector was filled by the loop above, so this also shows that a failing query clears the
    // old results and does not leave them to be drawn.
    EXPECT_TRUE(found.empty());
    // Such a coordinate is far beyond what an integer cell index can hold, and a NaN fails all
    // ordered comparisons, so both have to be turned away before an index is computed from them.
    EXPECT_FALSE(grid->QueryVisible(6400.0f, CameraAt({1e30f, 2.0f, 1e30f}, {1, 0, 0}), Identity(), 5.0f, found));
    EXPECT_FALSE(grid->QueryVisible(6400.0f, CameraAt({NAN, 2.0f, 0.0f}, {1, 0, 0}), Identity(), 5.0f, found));
    EXPECT_FALSE(grid->QueryVisible(0.0f, CameraAt({50.0f, 2.0f, 50.0f}, {1, 0, 0}), Identity(), 5.0f, found))
        << "no draw distance, nothing found";
}

TEST(VegetationDraw, ARecordKeepsItsByteLayout) {
    qvM34 world;
    // Numbers the elements 1 to 12 so that each offset identifies its source: X is 1, 2, 3 and the
    // translation is 10, 11, 12.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) world.m[row][column] = static_cast<float>(row * 3 + column + 1);
    QV::ShrubberyRecordValues values;
    values.tint = {0.25f, 0.5f, 0.75f};
    values.fadeStart = 12.5f;
    values.lumpValue = 0xABCDu;
    values.fadeWord = 20;
    QV::ShrubberyInstanceRecord record;
    qv_VFX_WriteShrubberyRecord(&record, world, values);
    const std::uint8_t* b = record.bytes;
    // Transposed: the first row holds the x of X, Y, Z and T.
    const float firstRow[4] = {1, 4, 7, 10};
    const float lastRow[4] = {3, 6, 9, 12};
    for (int i = 0; i < 4; ++i) {
        // Three transposed rows of 16 bytes fill bytes 0 to 47, so the translation's y sits at 16
        // + 12 = 28. A second copy of the first row starts at byte 80, after the tint, the fade
        // start and four 32-bit words.
        EXPECT_EQ(FloatAt(b, 4 * i), firstRow[i]);
        EXPECT_EQ(FloatAt(b, 32 + 4 * i), lastRow[i]);
        EXPECT_EQ(FloatAt(b, 80 + 4 * i), firstRow[i]);
    }
    EXPECT_EQ(FloatAt(b, 48), 0.25f);
    EXPECT_EQ(FloatAt(b, 56), 0.75f);
    EXPECT_EQ(FloatAt(b, 60), 12.5f);
    EXPECT_EQ(U32At(b, 64), 0xABCDu);
    EXPECT_EQ(U32At(b, 68), 1u);
    EXPECT_EQ(U32At(b, 72), 0u);
    EXPECT_EQ(U32At(b, 76), 20u);
}

// A vertex shader of the headless device for a test pass (released with the holder).
class TestVertexShader {
public:
    // If the device refuses the shader, m_shader stays null and the destructor has nothing to
    // release.
    explicit TestVertexShader(const qv_image_test::HeadlessGraphics& graphics) {
        const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
        graphics.Device()->CreateVertexShader(code.data(), code.size(), &m_shader);
    }
    ~TestVertexShader() {
        if (m_shader) m_shader->Release();
    }
    TestVertexShader(const TestVertexShader&) = delete;
    TestVertexShader& operator=(const TestVertexShader&) = delete;
    // Lends the pointer without a reference, so whatever stores it must let go of it before this
    // holder is destroyed.
    qvD3D11VertexShader* get() const { return m_shader; }

private:
    qvD3D11VertexShader* m_shader = nullptr;
};

// A shrubbery of one placed layer over a 100 x 100 flat ground, drawn at detail level 2.
class VegetationDrawing : public Vegetation {
protected:
    VegetationDrawing() : ground(Square(0.0f, 0.0f, 100.0f), {0, 1, 0}, 255, grass), place(100.0f), definition("effects.shrubbery.meadow") {
        // At level 2 the far clip of 40 is kept as it is, which gives the squared reach of 1600
        // that the tests compare with. The level is set for the whole process and not for one
        // shrubbery.
        qv_VFX_SetShrubberyDetail(2);
        layer.cell_size = 5.0f;
        layer.far_clip = 40;
    }
    ~VegetationDrawing() override {
        // The detail level and the instance buffer outlive the fixture, so both are reset here;
        // otherwise records and slots of one test would be found by the next.
        qv_VFX_SetShrubberyDetail(4);
        QV::ShrubberyInstanceBuffer::Destroy();
    }
    // Changes to the layer must be made before this call. Later ones go through the definition's
    // own entry. An ASSERT that fails in a helper leaves only the helper, so the test body runs
    // on.
    void Place() {
        definition.Append(layer);
        place.shrubbery->SetDefinition(&definition);
        place.shrubbery->Regenerate(ground.model);
        ASSERT_TRUE(place.shrubbery->IsReady());
    }
    void Query(const qvM34& camera) {
        // The query slot has to be claimed before the query runs. Running it fills results[0] and
        // frees the slot again, so the results can be read straight afterwards.
        ASSERT_TRUE(place.shrubbery->GetQuerySlots().TryBegin(0));
        place.shrubbery->RunVizQuery(0, camera, Identity(), 2);
        EXPECT_FALSE(place.shrubbery->GetQuerySlots().IsBusy(0));
    }
    Ground ground;
    Placement place;
    QV::VFXShrimp definition;
};

TEST_F(VegetationDrawing, ASecondFrameCopiesTheRecordsOfInstancesStillInView) {
    Place();
    const qvM34 camera = CameraAt({50.0f, 2.0f, 50.0f}, {1, 0, 0});
    Query(camera);
    const std::vector<QV::VegVizResult>& found = place.shrubbery->GetQuerySlots().results[0];
    std::uint32_t inReach = 0;
    for (const QV::VegVizResult& r : found) inReach += r.distanceSquared <= 1600.0f ? 1 : 0;
    ASSERT_GT(inReach, 0u);

    // The counter runs on through the whole process, so only the difference from this reading says
    // how many transforms were computed here.
    const std::uint64_t before = QV::VegLayer::TransformCount().load();
    place.shrubbery->SubmitLayerBatch(0, 0, Identity());
    QV::VegDrawBatch first = place.shrubbery->GetBatch(0, 0);
    EXPECT_EQ(first.recordCount, inReach) << "one LOD model: 0 to D2, the jitter beyond it not drawn";
    EXPECT_EQ(QV::VegLayer::TransformCount().load() - before, inReach);
    const auto* records = static_cast<const QV::ShrubberyInstanceRecord*>(first.firstRecord);
    // Byte 28 holds the y of the record's translation, and the ground lies at 0.
    EXPECT_EQ(FloatAt(records[0].bytes, 28), 0.0f) << "the instance's height is the ground's";
    EXPECT_EQ(U32At(records[0].bytes, 68), 1u);
    // A copy, so that the comparison at the end does not depend on what later submissions do to
    // the buffer.
    std::vector<QV::ShrubberyInstanceRecord> saved(records, records + first.recordCount);

    // Starts the next frame: new records go into the other half, and the half just written becomes
    // the source that unchanged instances are copied from.
    QV::ShrubberyInstanceBuffer::Flip();
    Query(camera);
    place.shrubbery->SubmitLayerBatch(0, 0, Identity());
    const QV::VegDrawBatch second = place.shrubbery->GetBatch(0, 0);
    ASSERT_EQ(second.recordCount, inReach);
    EXPECT_EQ(QV::VegLayer::TransformCount().load() - before, inReach) << "copied, not computed again";
    EXPECT_NE(second.firstRecord, first.firstRecord) << "the other half";
    EXPECT_EQ(std::memcmp(second.firstRecord, saved.data(), saved.size() * sizeof saved[0]), 0);
}

TEST_F(VegetationDrawing, AQueryThatFindsNothingEmptiesTheBatches) {
    Place();
    Query(CameraAt({50.0f, 2.0f, 50.0f}, {1, 0, 0}));
    place.shrubbery->SubmitLayerBatch(0, 0, Identity());
    ASSERT_GT(place.shrubbery->GetBatch(0, 0).recordCount, 0u);
    Query(CameraAt({-300.0f, 2.0f, 50.0f}, {-1, 0, 0}));
    // Without this submission resetting it, the batch would still name the records of the first
    // view and go on drawing them.
    place.shrubbery->SubmitLayerBatch(0, 0, Identity());
    EXPECT_EQ(place.shrubbery->GetBatch(0, 0).recordCount, 0u);
}

TEST_F(VegetationDrawing, ThePassHookQueriesAndAddsOneEntryPerLodOnCameraPassesOnly) {
    layer.models[0] = ground.model;  // any model with a part table serves as the LOD model
    // The layer's entry gets a reference of its own, next to the one the Ground releases.
    ground.model->AddRef();
    layer.loadedModelCount = 1;
    Place();
    QV::Lump lump("shrubbery");
    lump.worldMatrix = Identity();
    QV::Graphics::GatherView view;
    view.cameraMatrix = CameraAt({50.0f, 2.0f, 50.0f}, {1, 0, 0});
    view.hasCameraMatrix = true;
    const auto entries = [](const qvDrawItemGather& list) {
        std::size_t n = 0;
        for (const auto& bucket : list.buckets) n += bucket.size();
        return n;
    };
    struct Case {
        int detail;
        std::int32_t passKind;
        std::size_t entries;
    };
    // Detail 0 is off, pass kind 1 is not a camera pass, and only the third case adds an entry,
    // for the single LOD model of the single layer.
    for (const Case& c : {Case{0, 0, 0}, Case{2, 1, 0}, Case{2, 0, 1}, Case{1, 0, 0}}) {
        qv_VFX_SetShrubberyDetail(c.detail);
        qvDrawItemGather list;
        qv_DrawItemGather_Construct(&list, c.passKind, nullptr, QV::Graphics::PassViewBlock{}, &view, 0);
        place.shrubbery->CollectDrawItems(&lump, 0, &list);
        EXPECT_EQ(entries(list), c.entries) << "detail " << c.detail << ", pass " << c.passKind
                                            << (c.detail == 1 ? " (detail 1 draws lod2, which the layer lacks)" : "");
        // Collecting may start a query. It has to finish before the results are drawn or the next
        // case asks for the same slot.
        place.shrubbery->GetQuerySlots().WaitResults(0);
        if (c.entries == 0) continue;
        for (auto& bucket : list.buckets) {
            for (QV::Graphics::DrawItem& item : bucket) {
                EXPECT_EQ(item.value, 0 * 256 + 0);
                // Drawing the entry is what submits the batch: there is no explicit
                // SubmitLayerBatch in this test, yet records exist afterwards.
                place.shrubbery->Draw(nullptr, &item, nullptr);
            }
        }
        EXPECT_GT(place.shrubbery->GetBatch(0, 0).recordCount, 0u) << "the submission wrote the found instances";
    }
}

// A pass's visibility test that gives one verdict and projected size, and keeps the boxes it was asked about.
class BoxVerdict : public QV::Graphics::PassCuller {
public:
    BoxVerdict(int verdict, float size) : m_verdict(verdict), m_size(size) {}
    // Gives a fixed answer for the lump as a whole, so that the cases differ only in what TestBox
    // says about the layer.
    std::uint32_t Test(QV::Lump*, const QV::Graphics::PassViewBlock&, std::uint32_t* result) override {
        *result = 0;
        return 2;
    }
    std::uint32_t Run(const QV::Graphics::PassViewBlock&, QV::Graphics::DrawList*) override { return 0; }
    int TestBox(const qvBox& box, const QV::Graphics::PassViewBlock&, float* size) override {
        // Kept so that a test can check both which box was asked about and that it was asked only
        // once.
        asked.push_back(box);
        *size = m_size;
        return m_verdict;
    }
    std::vector<qvBox> asked;

private:
    int m_verdict;
    float m_size;
};

std::size_t EntriesOf(const qvDrawItemGather& list) {
    std::size_t n = 0;
    for (const auto& bucket : list.buckets) n += bucket.size();
    return n;
}

// A layer is drawn when the pass sees its occupied cells' box, carried by the shrubbery's lump, at a
// projected size of at least 0.02; a layer the pass does not see starts no query either.
TEST_F(VegetationDrawing, ThePassDrawsALayerWhoseBoxItSeesLargeEnough) {
    layer.models[0] = ground.model;
    ground.model->AddRef();
    layer.loadedModelCount = 1;
    Place();
    QV::Lump lump("shrubbery");
    lump.worldMatrix = Identity();
    // The lump is moved by 1000 along x and the camera with it, so in the shrubbery's own space
    // the camera stands at 50, in the middle of the ground.
    lump.worldMatrix.m[3][0] = 1000.0f;
    QV::Graphics::GatherView view;
    view.cameraMatrix = CameraAt({1050.0f, 2.0f, 50.0f}, {1, 0, 0});
    view.hasCameraMatrix = true;
    // Verdict 0 refuses the layer even at full size, while 1 and 2 both count as seen. The size
    // limit is inclusive: 0.019 is refused and 0.02 is drawn.
    const struct {
        int verdict;
        float size;
        std::size_t entries;
    } cases[] = {{0, 1.0f, 0}, {2, 0.019f, 0}, {1, 0.02f, 1}, {2, 0.5f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "verdict " << c.verdict << ", size " << c.size);
        BoxVerdict culler(c.verdict, c.size);
        qvDrawItemGather list;
        qv_DrawItemGather_Construct(&list, 0, &culler, QV::Graphics::PassViewBlock{}, &view, 0);
        // Emptied for each case, since results left by an earlier one would look like a query of
        // this one.
        place.shrubbery->GetQuerySlots().results[0].clear();
        place.shrubbery->CollectDrawItems(&lump, 0, &list);
        EXPECT_EQ(EntriesOf(list), c.entries);
        place.shrubbery->GetQuerySlots().WaitResults(0);
        EXPECT_EQ(place.shrubbery->GetQuerySlots().results[0].empty(), c.entries == 0) << "a query only for a layer seen";
        ASSERT_EQ(culler.asked.size(), 1u);
        const QV::VegCellGrid* grid = place.shrubbery->GetLayerGrid(0);
        const qvBox& box = culler.asked[0];
        EXPECT_FLOAT_EQ(box.min.x, 1000.0f + grid->lowRow * 5.0f + grid->originX) << "the cells' origins, moved by the lump";
        // The far side is the origin of the last occupied row and not its outer edge: row 19 gives
        // 19 * 5 = 95, so with a grid origin of 0 the box ends at 1095 and not at 1100.
        EXPECT_FLOAT_EQ(box.max.x, 1000.0f + grid->highRow * 5.0f + grid->originX);
        EXPECT_FLOAT_EQ(box.min.z, grid->lowColumn * 5.0f + grid->originZ);
        EXPECT_FLOAT_EQ(box.max.z, grid->highColumn * 5.0f + grid->originZ);
    }
}

// A pass rendered from a light draws, above detail 1 and from a directional light only, one entry for each
// layer that casts shadows, and starts no query: it draws what the camera pass's query found.
TEST_F(VegetationDrawing, LightPassesDrawTheShadowCastingLayersFromADirectionalLight) {
    layer.models[0] = ground.model;
    layer.models[1] = ground.model;
    // Two references, one for each of the two LOD entries that name the same model.
    ground.model->AddRef();
    ground.model->AddRef();
    layer.loadedModelCount = 2;
    Place();
    QV::Lump lump("shrubbery");
    lump.worldMatrix = Identity();
    const float white[4] = {1, 1, 1, 1};  // red, green, blue, intensity
    QV::Lump sun("sun");
    QV::Lump lamp("lamp");
    for (auto [lightLump, kind] : {std::pair{&sun, QV::kLightDirectional}, std::pair{&lamp, QV::kLightPoint}}) {
        lightLump->SetObject(qv_Light_Create(kind, white, 100.0f, 0.0f, 0.0f, 0.1f, 0, nullptr, 0, 0, 0.0f, 0.0f, 0.0f));
        // Gives up the reference that came with creating the light, so that the lump alone keeps
        // it alive.
        lightLump->GetObject()->Release();
    }
    QV::Graphics::GatherView view;
    const struct {
        int detail;
        bool casts;
        QV::Lump* light;
        std::size_t entries;
    } cases[] = {{2, true, &sun, 1}, {4, true, &sun, 1}, {2, false, &sun, 0}, {2, true, &lamp, 0},
                 {2, true, nullptr, 0}, {1, true, &sun, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "detail " << c.detail << ", casts " << c.casts << ", light "
                                        << (c.light ? c.light->GetName() : "none"));
        qv_VFX_SetShrubberyDetail(c.detail);
        // Changed in the definition and not in the fixture's layer, which was handed over in
        // Place. No regeneration follows, so the flag is read when the draw entries are collected.
        definition[0].cast_shadows = c.casts ? 1 : 0;
        qvDrawItemGather list;
        qv_DrawItemGather_Construct(&list, 1, nullptr, QV::Graphics::PassViewBlock{}, &view, 0);
        // For a pass rendered from a light this names the light's lump. Its kind decides, and a
        // null one adds nothing, just like the point light.
        list.cameraLump = c.light;
        place.shrubbery->CollectDrawItems(&lump, 0, &list);
        EXPECT_EQ(EntriesOf(list), c.entries);
        EXPECT_FALSE(place.shrubbery->GetQuerySlots().IsBusy(0)) << "no query on a light pass";
    }
}

TEST_F(VegetationDrawing, ClustersWriteTheirMembersAfterTheInstanceAndCopyAsARun) {
    layer.cluster_radius = 1.0f;
    layer.cluster_max = 3;
    Place();
    const qvM34 camera = CameraAt({50.0f, 2.0f, 50.0f}, {1, 0, 0});
    Query(camera);
    const QV::VegCellGrid* grid = place.shrubbery->GetLayerGrid(0);
    std::uint32_t expected = 0;
    std::uint32_t instances = 0;
    for (const QV::VegVizResult& r : place.shrubbery->GetQuerySlots().results[0]) {
        if (r.distanceSquared > 1600.0f) continue;
        // Repeats the first draw made from the instance's seed, which gives the number of its
        // records, itself included. A draw of 3 means its own record and two members after it, a
        // draw of 1 no members.
        QV::Random pick(grid->seeds[grid->cells[r.cell]]);
        expected += static_cast<std::uint32_t>(pick.GetInt(1, 3));
        ++instances;
    }
    ASSERT_GT(expected, instances) << "some instance has members";
    place.shrubbery->SubmitLayerBatch(0, 0, Identity());
    ASSERT_EQ(place.shrubbery->GetBatch(0, 0).recordCount, expected);
    {
        QV::ShrubberyInstanceBuffer& buffer = QV::ShrubberyInstanceBuffer::Acquire();
        std::uint32_t seeded = 0;
        // Members have a seed of 0. The seed marks where a run begins, and the copy in the next
        // frame takes the run from there.
        for (std::uint32_t k = 0; k < buffer.GetCount(); ++k) seeded += buffer.CurrentSeeds()[k] != 0 ? 1 : 0;
        EXPECT_EQ(seeded, instances) << "only an instance's own record carries its seed";
        buffer.Release();
    }
    QV::ShrubberyInstanceBuffer::Flip();
    // Read after the first submission, so the second frame is expected to add nothing at all,
    // members included.
    const std::uint64_t before = QV::VegLayer::TransformCount().load();
    Query(camera);
    place.shrubbery->SubmitLayerBatch(0, 0, Identity());
    EXPECT_EQ(place.shrubbery->GetBatch(0, 0).recordCount, expected) << "each run copied whole";
    EXPECT_EQ(QV::VegLayer::TransformCount().load(), before);
}

TEST_F(VegetationDrawing, AFullHalfDropsWhatDoesNotFitAndForgetsItsSlots) {
    layer.cell_size = 1.0f;
    layer.far_clip = 200;
    Place();
    Query(CameraAt({50.0f, 2.0f, 50.0f}, {1, 0, 0}));
    const QV::VegCellGrid* grid = place.shrubbery->GetLayerGrid(0);
    const std::size_t found = place.shrubbery->GetQuerySlots().results[0].size();
    ASSERT_GT(found, 1000u);
    // Enough submissions in one frame to run past the half's 16,384 records.
    const std::size_t submissions = QV::kQvShrubberyRecordsPerHalf / found + 2;
    for (std::size_t i = 0; i < submissions; ++i) place.shrubbery->SubmitLayerBatch(0, 0, Identity());
    QV::ShrubberyInstanceBuffer& buffer = QV::ShrubberyInstanceBuffer::Acquire();
    // The count stops exactly at the limit: records that do not fit are left out and do not spill
    // into the other half.
    EXPECT_EQ(buffer.GetCount(), QV::kQvShrubberyRecordsPerHalf);
    buffer.Release();
    EXPECT_EQ(place.shrubbery->GetBatch(0, 0).recordCount, 0u) << "the last submission found the half full";
    std::size_t forgotten = 0;
    for (const QV::VegVizResult& r : place.shrubbery->GetQuerySlots().results[0])
        forgotten += grid->slots[grid->cells[r.cell]] == QV::kQvVegNoSlot ? 1 : 0;
    // A slot kept for a dropped record would make the next frame copy bytes that belong to another
    // instance.
    EXPECT_GT(forgotten, 0u) << "an instance without a record computes afresh next frame";
}

// The batch's draw: its records go up into the GPU half at their own indices, and the LOD model's part of
// the entry's material draws them as instances through the material's instanced technique.
TEST_F(VegetationDrawing, ABatchDrawsItsRecordsAsInstancesOfItsLodModel) {
    qv_image_test::HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor(graphics.Context());
    QV::ModelGeometry& g = *ground.model->geometry;
    // Six indices for the two triangles; they come back as i=6 in the logged draw.
    g.parts[0].list.indices = {0, 1, 2, 3, 4, 5};
    g.vertexFormat = QV::kModelDefaultVertexFormat;
    qv_Model_UpdateVertexFormat(g);
    // The ground is drawn here and not only placed on, so it needs a vertex buffer on this device,
    // built after the format is settled.
    ASSERT_TRUE(qv_Model_CreateVertexBuffer(ground.model));
    layer.models[0] = ground.model;  // the ground serves as the LOD model
    ground.model->AddRef();
    layer.loadedModelCount = 1;
    Place();

    // The material's effect with one pass for the instanced word of the model's vertex format.
    TestVertexShader shader(graphics);
    auto effect = std::make_shared<QV::Graphics::Effect>("shrub_fx");
    QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, "shrub_fx");
    // Bit 24 marks the instanced variant, and the low 24 bits are the model's vertex format. A
    // format word without that bit would lead to a different technique.
    const std::uint32_t word = (1u << 24) | (g.vertexFormat & 0x00FFFFFFu);
    QV::Graphics::Technique technique;
    QV::Graphics::Pass pass;
    pass.vertexShader = shader.get();
    technique.passes.Append(pass);
    // Must equal the key the material's draw computes from the same word and the "Deferred" name.
    // With another key the technique is not found and no draw is made.
    technique.hash = qv_Graphics_HashStateBits(word, qv_HashName("Deferred")) * 16777619u;
    technique.built = true;
    effect->GetTechniqueList().map.emplace(technique.hash, technique);
    QV::Graphics::DepthStencil* depth = QV::GraphicSystem::Instance()->GetRenderDevice()->CreateDepthStencil({64, 32});
    auto view = std::make_unique<QV::Graphics::View>(QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, depth);
    const QV::Graphics::RenderContext context{&processor, view.get(), nullptr, 0};

    // A first submission, so that the batch of the second starts past record 0.
    Query(CameraAt({50.0f, 2.0f, 50.0f}, {1, 0, 0}));
    place.shrubbery->SubmitLayerBatch(0, 0, Identity());
    // There is no flip between the two submissions, so the second batch starts where the first
    // ended, and its first record index equals the first batch's count.
    const std::uint32_t offset = place.shrubbery->GetBatch(0, 0).recordCount;
    Query(CameraAt({50.0f, 2.0f, 50.0f}, {1, 0, 0}));
    place.shrubbery->SubmitLayerBatch(0, 0, Identity());
    const QV::VegDrawBatch batch = place.shrubbery->GetBatch(0, 0);
    ASSERT_GT(batch.recordCount, 0u);

    // The LOD model has one part, of grass, so asking for rock finds nothing and must not reach
    // the device.
    EXPECT_EQ(place.shrubbery->DrawLayerBatch(context, rock, 0, 0), 0u) << "no part of that material";
    EXPECT_EQ(graphics.Context()->GetCallCount("DrawIndexedInstanced"), 0u);
    grass->SetEffect("shrub_fx");
    // Logging is switched on only around this draw, so the log holds no commands from the setup.
    graphics.Context()->SetCommandLogging(true);
    EXPECT_EQ(place.shrubbery->DrawLayerBatch(context, grass, 0, 0), 1u);
    std::vector<std::string> draws;
    for (const std::string& line : graphics.Context()->GetCommandLog())
        if (line.rfind("DrawIndexedInstanced", 0) == 0) draws.push_back(line.substr(0, line.find(" |")));
    // The start instance is the batch's own offset: the records stay at their indices in the half,
    // and the draw is pointed at them.
    EXPECT_EQ(draws, std::vector<std::string>{"DrawIndexedInstanced i=6 n=" + std::to_string(batch.recordCount) +
                                              " first=0 base=0 inst=" + std::to_string(offset)});
    graphics.Context()->SetCommandLogging(false);

    // The GPU half holds the batch's records at their indices.
    {
        QV::ShrubberyInstanceBuffer& buffer = QV::ShrubberyInstanceBuffer::Acquire();
        const QV::Graphics::PooledVertexBuffer* stream = buffer.UploadRun(processor, offset, batch.recordCount);
        buffer.Release();
        ASSERT_NE(stream, nullptr);
        const std::vector<std::uint8_t>& bytes = stream->buffer->GetBytes();
        // Two offsets add up: where the half lies in the pooled buffer, and the batch's first
        // record in bytes within that half.
        EXPECT_EQ(std::memcmp(bytes.data() + stream->offset + offset * QV::kQvShrubberyRecordBytes, batch.firstRecord,
                              batch.recordCount * QV::kQvShrubberyRecordBytes),
                  0);
    }

    // After the flip the batch lies in the other half: nothing is drawn from it.
    QV::ShrubberyInstanceBuffer::Flip();
    EXPECT_EQ(place.shrubbery->DrawLayerBatch(context, grass, 0, 0), 0u);
    grass->SetEffect("");
    // The pass holds the shader without a reference, so it is dropped before the holder releases
    // the shader at the end of the test.
    effect->GetTechniqueList().map.clear();
    // Destroyed here although the fixture's destructor does it too: the headless device is local
    // to this test and is gone by the time that destructor runs.
    QV::ShrubberyInstanceBuffer::Destroy();
    view.reset();
    depth->Release();
    // The ground belongs to the fixture and outlives the device, so its render buffers have to be
    // freed while the device still exists.
    qv_Model_FreeRenderBuffers(&g);
}

}  // namespace vegetation_test
