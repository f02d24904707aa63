// The sample level: the checked-in lumps and text files are what the generator makes; the level's lump
// loads through the content system from the sample's content folder with the road, verges and barriers
// where the loop puts them all the way round (but the open infield beside the start straight), and the ramp and the jump on the road; the loop closes, its
// gates follow it in order with a clear line from each to the next, and the AI route and the grid fit it.
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/physics/octree/qv_Octree.h"
#include "tests/engine/files/files_test_support.h"
#include "tools/datagen/qv_SampleLevel.h"
#include "tools/datagen/qv_SampleTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::string kLevelDataRoot = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content";

std::string LevelSlashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

class SampleLevel : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_GraphicsData_Startup();
        // The level stores its octree; the physics start-up installs the hooks that read it.
        qv_Octree_InstallLumpHooks();
    }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
};

TEST_F(SampleLevel, CheckedInFilesAreWhatTheGeneratorMakes) {
    qv_files_test::TempFolder folder;
    ASSERT_TRUE(qv_Datagen_WriteSampleLevel(folder.Path()));
    for (const std::string& file : qv_Datagen_SampleLevelFiles()) {
        const std::string made = qv_files_test::ReadBytes(folder.Path() + "/" + LevelSlashed(file));
        EXPECT_FALSE(made.empty()) << file;
        EXPECT_EQ(made, qv_files_test::ReadBytes(kLevelDataRoot + "/" + LevelSlashed(file))) << file << ": run datagen data/sample";
    }
}

// The name of the level's lump that a ray from `from` along `direction` (its length the reach) hits first,
// and where; "" when it hits nothing.
std::string LevelHit(QV::Lump* level, const qvV3& from, const qvV3& direction, qvV3* at = nullptr) {
    QV::LumpRay ray{from, direction, 0};
    QV::Lump* hit = nullptr;
    int face = -1;
    qvV3 point{};
    if (!QV::Lump::RayIntersect(level, ray, nullptr, nullptr, &hit, &face, &point, nullptr, nullptr) || !hit) return "";
    if (at) *at = point;
    return hit->GetName();
}

qvV3 Across(const SampleTrackPoint& p, float offset, float y) { return {p.at.x + p.inside.x * offset, y, p.at.z + p.inside.z * offset}; }

TEST_F(SampleLevel, TheLoopHasItsRoadVergesAndBarriersAllTheWayRoundAndTheRampAndJumpOnTheRoad) {
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(kLevelDataRoot.c_str(), "", true, 1), 0);
    QV::LumpContext context;
    QV::Lump* level = QV::Lump::LoadFromFile("Levels\\sample\\ground", context);
    ASSERT_NE(level, nullptr);
    for (QV::Lump* lump = level; lump; lump = lump->NextInSubtree(level)) {
        lump->UpdateWorldMatrix();
        lump->UpdateWorldBounds();
    }
    const qvV3 down{0.0f, -10.0f, 0.0f};
    const SampleTrackSpan ramp = qv_SampleTrack_Ramp();
    const SampleTrackSpan jump = qv_SampleTrack_Jump();
    const SampleTrackSpan walkway = qv_SampleTrack_Walkway();
    int onRamp = 0, onJump = 0;
    // Every 3 along the loop (off the strips' seams), straight down across it and sideways into both barriers.
    for (float d = 1.5f; d < qv_SampleTrack_Length(); d += 3.0f) {
        const SampleTrackPoint p = qv_SampleTrack_At(d);
        SCOPED_TRACE("at " + std::to_string(d) + " along the loop");
        const bool raised = (d > ramp.from && d < ramp.to) || (d > jump.from && d < jump.to);
        qvV3 top{};
        const std::string middle = LevelHit(level, Across(p, 0.0f, 5.0f), down, &top);
        if (d > ramp.from && d < ramp.to) {
            EXPECT_EQ(middle, "ramp");
            EXPECT_NEAR(top.y, qv_SampleTrack_SurfaceHeight(d), 0.05f);
            ++onRamp;
        } else if (d > jump.from && d < jump.to) {
            EXPECT_EQ(middle, "jump");
            EXPECT_NEAR(top.y, qv_SampleTrack_SurfaceHeight(d), 0.05f);
            ++onJump;
        } else {
            EXPECT_EQ(middle, "road");
            EXPECT_NEAR(top.y, 0.0f, 1e-4f);
        }
        if (!raised) {
            const float verge = kQvTrackRoadHalfWidth + kQvTrackVergeWidth * 0.5f;
            EXPECT_EQ(LevelHit(level, Across(p, verge, 5.0f), down), "verges") << "inside";
            // The walkway begins and ends with a strip of the surfaces: where, depends on the strips.
            const bool walk = d > walkway.from && d < walkway.to;
            const bool atItsEnds = std::fabs(d - walkway.from) < 4.0f || std::fabs(d - walkway.to) < 4.0f;
            if (!atItsEnds) {
                EXPECT_EQ(LevelHit(level, Across(p, -verge, 5.0f), down), walk ? "walkway" : "verges") << "outside";
            }
        }
        const SampleTrackSpan infield = qv_SampleTrack_OpenInfield();
        for (const float side : {1.0f, -1.0f}) {
            const qvV3 sideways{p.inside.x * side * 20.0f, 0.0f, p.inside.z * side * 20.0f};
            qvV3 wall{};
            const std::string hit = LevelHit(level, Across(p, 0.0f, kQvTrackBarrierHeight - 0.1f), sideways, &wall);
            if (side > 0.0f && d > infield.from && d < infield.to) {
                EXPECT_EQ(hit, "") << "the infield is open";
                continue;
            }
            EXPECT_EQ(hit, "barriers") << side;
            const float offset = std::hypot(wall.x - p.at.x, wall.z - p.at.z);
            EXPECT_NEAR(offset, kQvTrackInnerHalfWidth, 0.05f) << side;
        }
        // Beyond the barriers the ground.
        EXPECT_EQ(LevelHit(level, Across(p, kQvTrackInnerHalfWidth + 5.0f, 5.0f), down), "ground");
    }
    EXPECT_GT(onRamp, 5);
    EXPECT_GT(onJump, 1);
    delete level;
    for (const char* type : {"Accessories\\checkpoint\\accessory", "Accessories\\starting_grid\\accessory"}) {
        QV::Lump* marker = QV::Lump::LoadFromFile(type, context);
        ASSERT_NE(marker, nullptr) << type;
        EXPECT_NE(marker->firstChild, nullptr) << type;
        delete marker;
    }
}

// The distance of a point from the loop's centre line across the ground (to within 0.05: the line is taken
// every 0.1).
float OffTheLine(const qvV3& at) {
    float nearest = 1e9f;
    for (const SampleTrackPoint& p : qv_SampleTrack_Sections(0.1f)) nearest = std::min(nearest, std::hypot(at.x - p.at.x, at.z - p.at.z));
    return nearest;
}

TEST(SampleTrack, TheLoopIsAClosedKilometreWithGatesInOrderAndAClearLineFromEachToTheNext) {
    const float length = qv_SampleTrack_Length();
    EXPECT_GT(length, 950.0f);
    EXPECT_LT(length, 1100.0f);
    // Closed: the way round comes back to where it began, heading the same way; and it has no kinks.
    const SampleTrackPoint start = qv_SampleTrack_At(0.0f), end = qv_SampleTrack_At(length - 0.01f);
    EXPECT_LT(std::hypot(end.at.x - start.at.x, end.at.z - start.at.z), 0.02f);
    EXPECT_NEAR(end.forward.x * start.forward.x + end.forward.z * start.forward.z, 1.0f, 1e-4f);
    const std::vector<SampleTrackPoint> sections = qv_SampleTrack_Sections(1.0f);
    for (std::size_t i = 0; i + 1 < sections.size(); ++i) {
        const float step = std::hypot(sections[i + 1].at.x - sections[i].at.x, sections[i + 1].at.z - sections[i].at.z);
        EXPECT_NEAR(step, 1.0f, 0.05f) << "at " << sections[i].distance;
    }
    // The gates come one after the other round the loop from the grid, the finish line last, behind the
    // grid's eighth car; a car going straight from one to the next keeps a car's width off the barriers.
    constexpr float kCarHalfWidth = 1.0f;
    constexpr float kGridPitch = 8.5f;
    const float lastSlot = kQvTrackGridDistance - 7.0f * kGridPitch;
    float previous = kQvTrackGridDistance;
    for (int gate = 1; gate <= kQvTrackGates; ++gate) {
        SCOPED_TRACE("gate " + std::to_string(gate));
        float d = qv_SampleTrack_GateDistance(gate);
        if (d < previous) d += length;
        EXPECT_GT(d, previous);
        const SampleTrackPoint from = qv_SampleTrack_At(previous), to = qv_SampleTrack_At(d);
        for (int k = 0; k <= 20; ++k) {
            const float t = static_cast<float>(k) / 20.0f;
            const qvV3 at{from.at.x + (to.at.x - from.at.x) * t, 0.0f, from.at.z + (to.at.z - from.at.z) * t};
            EXPECT_LT(OffTheLine(at), kQvTrackInnerHalfWidth - kCarHalfWidth) << "the line from the last gate leaves the road";
        }
        previous = d;
    }
    EXPECT_LT(previous - length, lastSlot - 4.0f) << "the finish line is not behind the grid's last car";
}

TEST(SampleTrack, TheAIRouteFollowsTheCentreLineWithItsNodesAFewTensApart) {
    const std::string routes = qv_SampleTrack_RoutesText();
    static const std::regex node(R"(\[AINODE\]\r\n<index>\r\n(\d+)\r\n<pos>\r\n(\S+), (\S+), (\S+)\r\n)");
    std::vector<qvV3> nodes;
    for (auto it = std::sregex_iterator(routes.begin(), routes.end(), node); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(std::stoi((*it)[1]), static_cast<int>(nodes.size()));
        nodes.push_back({std::stof((*it)[2]), std::stof((*it)[3]), std::stof((*it)[4])});
    }
    ASSERT_GT(nodes.size(), 30u);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const qvV3& a = nodes[i];
        const qvV3& b = nodes[(i + 1) % nodes.size()];
        EXPECT_LT(OffTheLine(a), 0.06f) << i;
        const float gap = std::hypot(b.x - a.x, b.z - a.z);
        EXPECT_GT(gap, 10.0f) << i;
        EXPECT_LE(gap, kQvTrackNodeSpacing + 0.01f) << i;
        // Every node is linked to the next, the last to the first.
        const std::string link = "[AILINK]\r\n<nodes>\r\n" + std::to_string(i) + ", " + std::to_string((i + 1) % nodes.size()) + "\r\n";
        EXPECT_NE(routes.find(link), std::string::npos) << i;
    }
}

}  // namespace
