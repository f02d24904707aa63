// The vehicle decal: the point table cast onto the paint, the fall-back and candidate rules, the tile choice,
// the painter's quads, the replay record played both ways, the settings the set-up reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/network/ScriptTable.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "support/system/log_capture.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "vehicle_TestSupport.h"

namespace {

using qv_vehicle_test::VehicleTest;

constexpr float kJitter = 0.025f;

// A painted body (-1, 0, -1)..(1, 1, 1) inside a skirt that is not paint, (-1.5, -0.1, -1.5)..(1.5, 0.3, 1.5):
// from below and from the lower sides every ray meets the skirt first.
class VehicleDecalTest : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        qv_GraphicsData_Startup();
        graphics = std::make_unique<qv_image_test::HeadlessGraphics>();  // the decal's render targets
        paint = new QV::Material("paint");
        skirt = new QV::Material("skirt");
        root = new QV::Lump("car");
        lumps.push_back(root);
        Box("body", {{-1.0f, 0.0f, -1.0f}, {1.0f, 1.0f, 1.0f}}, paint);
        Box("skirt", {{-1.5f, -0.1f, -1.5f}, {1.5f, 0.3f, 1.5f}}, skirt);
        car = NewVehicle("car");
    }
    void TearDown() override {
        decal.reset();
        graphics.reset();
        VehicleTest::TearDown();
        qv_Material_Release(paint);
        qv_Material_Release(skirt);
    }
    void Box(const char* name, const qvBox& box, QV::Material* material) {
        auto* lump = new QV::Lump(name);
        QV::Model* model = qv_Model_CreateBox((std::string("decal_") + name).c_str(), box, 0, material);
        lump->SetObject(model);
        model->Release();
        root->AppendChild(lump);
    }
    static VehicleDecalSettings Settings() {
        VehicleDecalSettings settings;
        settings.textureSize = 64;
        settings.tilesAcross = 4;
        settings.tilesDown = 2;
        settings.dirtStart = 3;
        settings.dirtCount = 1;
        settings.sootStart = 5;
        settings.sootCount = 1;
        settings.sootColour = 0x80102030u;
        return settings;
    }
    VehicleDecal& Make(const VehicleDecalSettings& settings = Settings()) {
        decal = std::make_unique<VehicleDecal>(*car, root);
        decal->Init("car", paint, settings);
        return *decal;
    }

    QV::Material* paint = nullptr;
    QV::Material* skirt = nullptr;
    QV::Lump* root = nullptr;
    CVehicle* car = nullptr;
    std::unique_ptr<qv_image_test::HeadlessGraphics> graphics;
    std::unique_ptr<VehicleDecal> decal;
};

TEST_F(VehicleDecalTest, ThePointIndexSplitsDirectionsIntoTopBottomAndSixteenSectorsOfSixBands) {
    VehicleDecal& d = Make();
    // The paint bounds are the body's alone.
    EXPECT_NEAR(d.GetPaintCentre().y, 0.5f, 1e-2f);
    EXPECT_NEAR(d.GetPaintSize().x, 2.0f, 1e-2f);
    EXPECT_EQ(d.PointIndex({0.0f, 5.0f, 0.0f}), 1);
    EXPECT_EQ(d.PointIndex({0.0f, -5.0f, 0.0f}), 0);
    EXPECT_EQ(d.PointIndex({5.0f, 0.5f, 0.0f}), 8 + 3 * 16 + 2);
    EXPECT_EQ(d.PointIndex({-5.0f, 0.5f, 0.0f}), 0 + 3 * 16 + 2);
    EXPECT_EQ(d.PointIndex({0.0f, 0.5f, 5.0f}), 12 + 3 * 16 + 2);
}

TEST_F(VehicleDecalTest, DirectionsThatMeetOtherMaterialsHaveNoPointAndDecalsThereFallBackOneBandUp) {
    VehicleDecal& d = Make();
    const auto& points = d.GetPoints();
    ASSERT_EQ(points.size(), static_cast<std::size_t>(kVehicleDecalPointCount));
    EXPECT_EQ(points[0].x, kVehicleDecalNoPoint) << "from below the skirt comes first";
    EXPECT_GE(points[1].x, 0.0f) << "from above the paint";
    // Sector 8 (+x): the three lowest bands meet the skirt, the horizontal band the paint.
    for (int band = 0; band < 3; ++band) EXPECT_EQ(points[8 + band * 16 + 2].x, kVehicleDecalNoPoint) << band;
    const qvV2 level = points[8 + 3 * 16 + 2];
    ASSERT_GE(level.x, 0.0f);

    // A point just below the horizon (band 2) paints at the band above's coordinates.
    const qvV3 low{5.0f, 0.0f, 0.0f};
    ASSERT_EQ(d.PointIndex(low), 8 + 2 * 16 + 2);
    d.AddDirt(low, 0xFF443322u);
    ASSERT_EQ(d.GetEffects().size(), 1u);
    const VehicleDecalRecord& dirt = d.GetEffects()[0];
    EXPECT_NEAR(dirt.u, level.x, kJitter + 1e-6f);
    EXPECT_NEAR(dirt.v, level.y, kJitter + 1e-6f);
    EXPECT_EQ(dirt.tile, 3);
    EXPECT_FLOAT_EQ(dirt.size, kVehicleDecalDirtSize);
    EXPECT_EQ(dirt.colour, 0xFF443322u);
    // Band 1 falls back to band 2, which has no point either; the bottom has no fall-back.
    d.AddDirt({5.0f, -2.0f, 0.0f}, 0u);
    d.AddSoot({0.0f, -5.0f, 0.0f});
    EXPECT_EQ(d.GetEffects().size(), 1u);
}

TEST_F(VehicleDecalTest, TwoExtraPointsInADirectionWithoutPaintBecomeACandidateListThatDecalsPickFrom) {
    VehicleDecalSettings settings = Settings();
    // Between the skirt and the body: the casts from them meet the body's side.
    settings.extraPoints = {{1.2f, 0.2f, 0.0f}, {1.2f, 0.2f, 0.2f}};
    VehicleDecal& d = Make(settings);
    const int index = d.PointIndex(settings.extraPoints[0]);
    ASSERT_EQ(index, d.PointIndex(settings.extraPoints[1]));
    const qvV2 entry = d.GetPoints()[static_cast<std::size_t>(index)];
    ASSERT_EQ(entry.x, kVehicleDecalCandidates);
    ASSERT_EQ(d.GetCandidates().size(), 1u);
    const auto& list = d.GetCandidates()[static_cast<std::size_t>(entry.y)];
    ASSERT_EQ(list.size(), 2u);
    // Apart by more than the jitter, so that each decal tells which one it took.
    EXPECT_GT(std::fmax(std::fabs(list[0].x - list[1].x), std::fabs(list[0].y - list[1].y)), 2 * kJitter);

    bool picked[2] = {false, false};
    for (int k = 0; k < 40; ++k) {
        d.AddSoot(settings.extraPoints[0]);
        const VehicleDecalRecord& soot = d.GetEffects().back();
        EXPECT_EQ(soot.tile, 5);
        EXPECT_EQ(soot.colour, 0x80102030u);
        bool matched = false;
        for (int c = 0; c < 2; ++c) {
            if (std::fabs(soot.u - list[c].x) <= kJitter + 1e-6f && std::fabs(soot.v - list[c].y) <= kJitter + 1e-6f) {
                picked[c] = matched = true;
            }
        }
        EXPECT_TRUE(matched) << soot.u << ", " << soot.v;
    }
    EXPECT_TRUE(picked[0] && picked[1]);
}

TEST_F(VehicleDecalTest, AModelWithoutPaintGeometryHasNoDecalPointsAndTakesNoDecals) {
    QV::Material* unused = new QV::Material("unused_paint");
    decal = std::make_unique<VehicleDecal>(*car, root);
    decal->Init("car", unused, Settings());
    // The empty bounds count as a unit box: the index stays finite.
    EXPECT_FLOAT_EQ(decal->GetPaintSize().x, 1.0f);
    EXPECT_EQ(decal->PointIndex({5.0f, 0.0f, 0.0f}), 8 + 3 * 16 + 2);
    ASSERT_EQ(decal->GetPoints().size(), static_cast<std::size_t>(kVehicleDecalPointCount));
    for (const qvV2& entry : decal->GetPoints()) EXPECT_EQ(entry.x, kVehicleDecalNoPoint);
    decal->AddDirt({5.0f, 0.5f, 0.0f}, 0u);
    EXPECT_TRUE(decal->GetEffects().empty());
    decal.reset();
    qv_Material_Release(unused);
}

TEST_F(VehicleDecalTest, ARangeOfOneTileGivesTheStartTileWithoutADraw) {
    qv_Random_SetSeed(1234);
    const std::uint32_t before = qv_Random_GetState();
    EXPECT_EQ(VehicleDecal::ChooseTile(7, 1), 7);
    EXPECT_EQ(VehicleDecal::ChooseTile(7, 0), 7);
    EXPECT_EQ(qv_Random_GetState(), before);
    for (int k = 0; k < 50; ++k) {
        const std::int32_t tile = VehicleDecal::ChooseTile(2, 3);
        EXPECT_GE(tile, 2);
        EXPECT_LE(tile, 4);
    }
    EXPECT_NE(qv_Random_GetState(), before);
}

TEST_F(VehicleDecalTest, TheTexturesGoIntoSlotsFifteenAndSixteenOfThePaint) {
    VehicleDecal& d = Make();
    ASSERT_NE(d.GetDiffuseTarget(), nullptr);
    ASSERT_NE(d.GetNormalTarget(), nullptr);
    EXPECT_EQ(paint->GetTexture(kVehicleDecalDiffuseSlot), d.GetDiffuseTarget());
    EXPECT_EQ(paint->GetTexture(kVehicleDecalNormalSlot), d.GetNormalTarget());
    // A later paint material gets the same textures; the stored material stays.
    QV::Material* other = new QV::Material("other_paint");
    d.CreateTextures("car", other, true);
    EXPECT_EQ(other->GetTexture(kVehicleDecalDiffuseSlot), d.GetDiffuseTarget());
    EXPECT_EQ(d.GetMaterial(), paint);
    qv_Material_Release(other);

    qv_test::LogCapture log;
    d.CreateTextures("car", nullptr, false);
    EXPECT_EQ(log.Count("'car': VehicleDecal: Couldn't find 'paint' material."), 1);
}

// With a display open, the clear due before the first paint reaches the textures through the display's
// command processor: the normal texture holds the flat normal (0.5, 0.5, 0, 1) on every level.
TEST_F(VehicleDecalTest, TheClearBeforeAPaintGoesThroughTheDisplaysCommandProcessor) {
    graphics.reset();  // a display instead of a bare device, so that there is a command processor
    qv_ImageMaps_Open();
    QV::Graphics::DisplayDesc desc;
    desc.modeWidth = 64;
    desc.modeHeight = 64;
    ASSERT_EQ(QV::GraphicSystem::Get()->OpenDisplay(desc), 0);
    qvD3D11DeviceContext* context = QV::GraphicSystem::Instance()->GetRenderDevice()->GetImmediateContext();
    VehicleDecal& d = Make();
    ASSERT_NE(d.GetNormalTarget(), nullptr);
    ASSERT_TRUE(d.IsClearNeeded());
    context->ResetCallCounts();
    d.AddDirt({5.0f, 0.5f, 0.0f}, 0xFF0000FFu);
    d.Refresh();
    EXPECT_FALSE(d.IsClearNeeded());
    const std::size_t views = d.GetDiffuseTarget()->renderTargetViews.size() + d.GetNormalTarget()->renderTargetViews.size();
    EXPECT_EQ(context->GetCallCount("ClearRenderTargetView"), views);
    const std::vector<std::uint8_t> normal = qv_image_test::ReadBack(d.GetNormalTarget()->texture, 0);
    ASSERT_GE(normal.size(), 4u);
    EXPECT_EQ(normal[0], 128);
    EXPECT_EQ(normal[1], 128);
    EXPECT_EQ(normal[2], 0);
    EXPECT_EQ(normal[3], 255);
    decal.reset();
    QV::GraphicSystem::Destroy();
}

namespace {
qvImage* g_atlas = nullptr;
// Supplies the test's atlas (one reference for the loader's caller) for the name "decal_atlas".
bool SupplyAtlas(char* name, qvImage** out) {
    if (std::string(name) != "decal_atlas" || !g_atlas || !qv_Image_TryAddRef(g_atlas)) return false;
    *out = g_atlas;
    return true;
}
}  // namespace

// With the graphics system's renderer a new normal texture starts at the flat normal, and a paint draws
// the new quads into both textures: the diffuse quads over the diffuse atlas, then the normal quads over
// the normal atlas (programs 3 and 2), six vertices each; without atlases nothing is drawn.
TEST_F(VehicleDecalTest, APaintDrawsItsQuadsIntoBothTexturesOverTheAtlases) {
    graphics.reset();
    qv_Renderer_InstallMaker();
    graphics = std::make_unique<qv_image_test::HeadlessGraphics>();
    QV::Renderer* renderer = qv_GetRenderer();
    ASSERT_NE(renderer, nullptr);
    QV::Graphics::CommandProcessor processor(graphics->Context());
    renderer->SetCommandProcessor(&processor);
    renderer->InitDeviceResources();
    g_atlas = qv_Image_Create(16, 16, QV_IMAGE_8888, kQvImageCreate_GpuOnly, "decal atlas", nullptr);
    ASSERT_NE(g_atlas, nullptr);
    for (const bool atlases : {true, false}) {
        VehicleDecalSettings settings = Settings();
        if (atlases) settings.diffuseAtlas = settings.normalAtlas = "decal_atlas";
        qv_Content_SetDefaultImageLookup(SupplyAtlas);
        VehicleDecal& d = Make(settings);
        qv_Content_SetDefaultImageLookup(nullptr);
        // The new normal texture's first clear runs as a job.
        qv_Jobs_WaitAll(true);
        const std::vector<std::uint8_t> flat = qv_image_test::ReadBack(d.GetNormalTarget()->texture, 0);
        ASSERT_GE(flat.size(), 4u);
        EXPECT_EQ(std::vector<std::uint8_t>(flat.begin(), flat.begin() + 4),
                  (std::vector<std::uint8_t>{128, 128, 0, 255}));
        d.AddDirt({5.0f, 0.5f, 0.0f}, 0xFF0000FFu);
        qvD3D11DeviceContext* context = graphics->Context();
        context->SetCommandLogging(true);
        context->ClearCommandLog();
        d.Refresh();
        context->SetCommandLogging(false);
        const std::vector<std::string> log = context->GetCommandLog();
        const auto draws = std::count_if(log.begin(), log.end(),
                                         [](const std::string& line) { return line.rfind("Draw v=6", 0) == 0; });
        if (!atlases) {
            EXPECT_EQ(draws, 0) << "no atlas, no draw";
            continue;
        }
        EXPECT_EQ(draws, 2);
        EXPECT_EQ(context->GetBoundRenderTarget(0), d.GetNormalTarget()->GetRenderTargetView(0))
            << "the normal draw came last";
        EXPECT_EQ(context->GetBoundShader(kQvD3D11StagePixel),
                  static_cast<qvD3D11Shader*>(renderer->Get2D().GetPixelShader(kVehicleDecalNormalProgram)));
    }
    decal.reset();
    qv_Image_Release(g_atlas);
    g_atlas = nullptr;
    graphics->Context()->ClearState();
    renderer->SetCommandProcessor(nullptr);
    graphics.reset();
    qv_GraphicSystem_SetRendererMaker(nullptr);
}

TEST_F(VehicleDecalTest, AnAtlasWithoutTilesLeavesTheDecalInert) {
    VehicleDecalSettings settings = Settings();
    settings.tilesDown = 0;
    qv_test::LogCapture log;
    VehicleDecal& d = Make(settings);
    EXPECT_EQ(log.Count("VehicleDecal: the decal atlas has no tiles"), 1);
    d.AddDirt({5.0f, 0.5f, 0.0f}, 0u);
    d.Refresh();
    EXPECT_TRUE(d.GetEffects().empty());
    EXPECT_TRUE(d.GetDiffuseVertices().empty());
}

// A car whose decal atlases cannot be loaded still collects decals but paints nothing over them: the
// load says so once, naming the image it missed.
TEST_F(VehicleDecalTest, AMissingAtlasIsSaidOnceAtLoad) {
    VehicleDecalSettings settings = Settings();
    settings.diffuseAtlas = "no_such_decal_diffuse";
    settings.normalAtlas = "no_such_decal_normal";
    qv_test::LogCapture log;
    Make(settings);
    EXPECT_EQ(log.Count("'car': VehicleDecal: couldn't load the decal atlas 'no_such_decal_diffuse'"), 1);
    EXPECT_EQ(log.Count("couldn't load the decal atlas"), 1);
}

TEST_F(VehicleDecalTest, TheRefreshPaintsOnlyNewDecalsAsQuadsOnTheirAtlasTiles) {
    VehicleDecal& d = Make();
    d.AddDirt({5.0f, 0.5f, 0.0f}, 0xFF0000FFu);
    d.Refresh();
    ASSERT_EQ(d.GetDiffuseVertices().size(), 6u);
    EXPECT_FALSE(d.IsClearNeeded());
    const VehicleDecalRecord decal = d.GetEffects()[0];
    // Tile 3 of 4 x 2: the last of the top row. The quad is half the size across, centred on the point.
    const auto& v = d.GetDiffuseVertices();
    EXPECT_FLOAT_EQ(v[0].position.x, decal.u - 0.05f);
    EXPECT_FLOAT_EQ(v[2].position.x, decal.u - 0.05f + 0.1f);
    EXPECT_FLOAT_EQ(v[2].position.y, decal.v - 0.05f + 0.1f);
    EXPECT_FLOAT_EQ(v[0].atlas.x, 0.75f);
    EXPECT_FLOAT_EQ(v[0].atlas.y, 0.0f);
    EXPECT_FLOAT_EQ(v[2].atlas.x, 1.0f);
    EXPECT_FLOAT_EQ(v[2].atlas.y, 0.5f);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
    EXPECT_EQ(d.GetNormalVertices().size(), 6u);

    d.AddSoot({5.0f, 0.5f, 0.0f});
    d.AddSoot({5.0f, 0.5f, 0.0f});
    d.Refresh();
    EXPECT_EQ(d.GetDiffuseVertices().size(), 12u) << "only the two new ones";
    EXPECT_EQ(d.GetPaintedCount(), 3u);
    d.Refresh();
    EXPECT_EQ(d.GetDiffuseVertices().size(), 12u) << "nothing new: nothing painted";
}

TEST_F(VehicleDecalTest, ReplayingBackwardsTakesTheLastDecalOffAndRepaintsTheRestFromClearedTextures) {
    VehicleDecal& d = Make();
    for (int k = 0; k < 3; ++k) d.AddDirt({5.0f, 0.5f, 0.0f}, 0xFF000000u + static_cast<std::uint32_t>(k));
    d.Refresh();
    std::uint8_t item[kVehicleDecalRecordSize];
    VehicleDecal_PackRecord(d.GetEffects()[2], item);

    d.ReplayItem(item, false);
    EXPECT_EQ(d.GetEffects().size(), 2u);
    EXPECT_TRUE(d.IsClearNeeded());
    d.Refresh();
    ASSERT_EQ(d.GetDiffuseVertices().size(), 12u) << "both that are left, from the start";
    EXPECT_EQ(d.GetDiffuseVertices()[0].colour, 0xFF000000u);

    // Forward again: the recorded decal comes back whole.
    d.ReplayItem(item, true);
    ASSERT_EQ(d.GetEffects().size(), 3u);
    EXPECT_EQ(d.GetEffects()[2].colour, 0xFF000002u);
    EXPECT_EQ(d.GetEffects()[2].tile, 3);

    // Undoing more than there is leaves nothing, not a fault.
    for (int k = 0; k < 5; ++k) d.ReplayItem(item, false);
    EXPECT_TRUE(d.GetEffects().empty());
}

TEST_F(VehicleDecalTest, WhileTheActionReplayPlaysBackNewDecalsAreNotAddedButRecordedOnesStillPlay) {
    VehicleDecal& d = Make();
    qv_AR_RecordSwitchOn();
    d.AddDirt({5.0f, 0.5f, 0.0f}, 0xFF000001u);
    ASSERT_EQ(d.GetEffects().size(), 1u);
    std::uint8_t item[kVehicleDecalRecordSize];
    VehicleDecal_PackRecord(d.GetEffects()[0], item);
    qv_AR_RecordFrameBoundary();
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(qv_AR_IsPlayingBack());

    // The replay shows what was recorded: a hit during playback paints nothing of its own.
    d.AddDirt({5.0f, 0.5f, 0.0f}, 0xFF000002u);
    d.AddSoot({5.0f, 0.5f, 0.0f});
    EXPECT_EQ(d.GetEffects().size(), 1u);
    d.ReplayItem(item, false);
    EXPECT_TRUE(d.GetEffects().empty()) << "the recorded one is undone as the replay goes back";

    qv_AR_StopPlayback();
    qv_AR_RecordSwitchOff();
    d.AddDirt({5.0f, 0.5f, 0.0f}, 0xFF000003u);
    EXPECT_EQ(d.GetEffects().size(), 1u) << "live again: decals are added";
}

TEST_F(VehicleDecalTest, TheSplatHistoryStepsBackAndForthAndHoldsTheRefreshUntilItReachesTheEnd) {
    VehicleDecal& d = Make();
    for (int k = 0; k < 3; ++k) d.AddTestDecal();
    ASSERT_EQ(d.GetEffects().size(), 3u);
    // Test decals walk the point table's painted places, with the test tile and colour.
    for (const VehicleDecalRecord& splat : d.GetEffects()) EXPECT_GE(splat.u, 0.0f);
    const VehicleDecalRecord& second = d.GetEffects()[1];
    const VehicleDecalRecord& third = d.GetEffects()[2];
    EXPECT_FALSE(second.u == third.u && second.v == third.v) << "each test decal at the next place";
    EXPECT_EQ(d.GetEffects()[2].tile, kVehicleDecalTestTile);
    EXPECT_EQ(d.GetEffects()[2].colour, kVehicleDecalTestColour);
    d.Refresh();
    ASSERT_EQ(d.GetPaintedCount(), 3u);

    // Back: the textures are cleared and the first two painted again, and the refresh keeps that view.
    d.PaintOneFewer();
    EXPECT_EQ(d.GetPaintedCount(), 2u);
    EXPECT_EQ(d.GetDiffuseVertices().size(), 12u);
    EXPECT_TRUE(d.IsHistoryHeld());
    d.Refresh();
    EXPECT_EQ(d.GetPaintedCount(), 2u) << "held: the third is not painted back by the frame";
    for (int k = 0; k < 4; ++k) d.PaintOneFewer();
    EXPECT_EQ(d.GetPaintedCount(), 0u) << "never below none";

    // Forward one at a time; at the last decal the refresh follows new decals again.
    d.PaintOneMore();
    EXPECT_EQ(d.GetDiffuseVertices().size(), 6u) << "one decal painted on top";
    d.PaintOneMore();
    d.PaintOneMore();
    EXPECT_EQ(d.GetPaintedCount(), 3u);
    EXPECT_FALSE(d.IsHistoryHeld());
    d.PaintOneMore();
    EXPECT_EQ(d.GetPaintedCount(), 3u) << "never past the last";
    d.AddTestDecal();
    d.Refresh();
    EXPECT_EQ(d.GetPaintedCount(), 4u);

    // A replay that plays back takes no test decal.
    qv_AR_RecordSwitchOn();
    qv_AR_RecordFrameBoundary();
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    d.AddTestDecal();
    EXPECT_EQ(d.GetEffects().size(), 4u);
    qv_AR_StopPlayback();
    qv_AR_RecordSwitchOff();
}

TEST(VehicleDecalRecord, TheRecordIsTwentyLittleEndianBytes) {
    VehicleDecalRecord record;
    record.u = 1.0f;
    record.v = -2.0f;
    record.tile = 0x01020304;
    record.size = 0.5f;
    record.colour = 0xAABBCCDDu;
    std::uint8_t bytes[kVehicleDecalRecordSize];
    VehicleDecal_PackRecord(record, bytes);
    const std::uint8_t expected[kVehicleDecalRecordSize] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x04, 0x03,
                                                            0x02, 0x01, 0x00, 0x00, 0x00, 0x3F, 0xDD, 0xCC, 0xBB, 0xAA};
    for (std::size_t k = 0; k < kVehicleDecalRecordSize; ++k) EXPECT_EQ(bytes[k], expected[k]) << k;
    const VehicleDecalRecord back = VehicleDecal_UnpackRecord(bytes);
    EXPECT_EQ(back.tile, record.tile);
    EXPECT_EQ(back.colour, record.colour);
    EXPECT_FLOAT_EQ(back.v, -2.0f);
}

TEST(VehicleDecalSettings, TheTextureSizeFollowsThePlayerAndTheVideoMemoryTier) {
    const struct {
        bool localHuman;
        std::int32_t vram;
        std::int32_t size;
    } cases[] = {{true, 1, 512}, {false, 3, 512}, {true, 3, 1024}, {false, 1, 256}, {true, 2, 1024}};
    for (const auto& c : cases) EXPECT_EQ(VehicleDecal_TextureSize(c.localHuman, c.vram), c.size) << c.localHuman << c.vram;
}

TEST(VehicleDecalSettings, TheSettingsComeFromTheDefaultConfigurationWithTheSootColourPackedFromBytes) {
    CLuaSimpleScript table("vehicles.default_config");
    QV::CDataObject* data = table.GetData();
    data->FindPath("decal_images_diffuse", true)->SetString("decals_d");
    data->FindPath("decal_images_normal", true)->SetString("decals_n");
    data->FindPath("decal_images_tile_x", true)->SetInt(4);
    data->FindPath("decal_images_tile_y", true)->SetInt(2);
    data->FindPath("decal_blood_start_tile", true)->SetInt(1);
    data->FindPath("decal_blood_tile_count", true)->SetInt(2);
    data->FindPath("decal_dirt_start_tile", true)->SetInt(3);
    data->FindPath("decal_dirt_tile_count", true)->SetInt(4);
    data->FindPath("decal_soot_start_tile", true)->SetInt(5);
    data->FindPath("decal_soot_tile_count", true)->SetInt(6);
    QV::CDataObject* colour = data->FindPath("decal_soot_colour", true);
    const int rgba[4] = {0x12, 0x134, -1, 0x80};  // red and blue out of range: taken as bytes
    for (std::uint32_t k = 0; k < 4; ++k) colour->GetOrCreateChildByIndex(k + 1)->SetInt(rgba[k]);
    VehicleDecalSettings settings;
    VehicleDecal_ReadSettings(&table, &settings);
    EXPECT_EQ(settings.diffuseAtlas, "decals_d");
    EXPECT_EQ(settings.normalAtlas, "decals_n");
    EXPECT_EQ(settings.tilesAcross, 4);
    EXPECT_EQ(settings.tilesDown, 2);
    EXPECT_EQ(settings.bloodStart, 1);
    EXPECT_EQ(settings.bloodCount, 2);
    EXPECT_EQ(settings.dirtStart, 3);
    EXPECT_EQ(settings.dirtCount, 4);
    EXPECT_EQ(settings.sootStart, 5);
    EXPECT_EQ(settings.sootCount, 6);
    EXPECT_EQ(settings.sootColour, 0x801234FFu);
}

}  // namespace
