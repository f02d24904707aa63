// The part checks after the crumple model: too-small models by the crushable or solid thresholds, and parts
// without a model unless they have a wheel role.
#include <gtest/gtest.h>

#include <string>

#include "game/vehicles/structure/loading/PartChecks.h"
#include "support/system/log_capture.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

TEST(PartChecksTest, AreaIsTheFaceAcrossTheSmallestExtent) {
    struct Case {
        float dx, dy, dz, area;
    };
    const Case cases[] = {
        {0.001f, 1.0f, 2.0f, 2.0f},  // x smallest: y by z
        {1.0f, 0.001f, 2.0f, 2.0f},  // y smallest: x by z
        {1.0f, 2.0f, 0.001f, 2.0f},  // z smallest: x by y
        {1.0f, 1.0f, 1.0f, 1.0f},    // all equal: x by y
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(PartChecks_Area(c.dx, c.dy, c.dz), c.area) << c.dx << " " << c.dy << " " << c.dz;
    }
    EXPECT_FLOAT_EQ(PartChecks_Volume(1.0f, 1.0f, 0.001f), 0.001f);
}

class PartChecksLoadTest : public StructureTest {};

struct SizeCase {
    float minVolume, minArea;
    bool reported;
};

class PartChecksSizeTest : public StructureTest, public ::testing::WithParamInterface<SizeCase> {};

// A crushable 1 m x 1 m x 1 mm panel (volume 0.001, area 1) is too small only when both measures fall below.
TEST_P(PartChecksSizeTest, TooSmallOnlyWhenVolumeAndAreaAreBothBelow) {
    const SizeCase& c = GetParam();
    const qvBox panel{{0, 0, 0}, {1, 1, 0.001f}};
    AddLump("panel", nullptr, &panel);
    game->PartChecking_MinCrushablePartVolume = c.minVolume;
    game->PartChecking_MinCrushablePartArea = c.minArea;
    game->PartChecking_MinSolidPartVolume = 100.0f;  // a solid threshold must not be used
    game->PartChecking_MinSolidPartArea = 100.0f;
    qv_test::LogCapture capture;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='panel'>CDamageParameters:Set_Crushability(1)"
                   "<WELD PARTNER='car'/></PART></ROOT>"),
              0);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Warning:  panel appears to be too small to be a part"), c.reported ? 1 : 0)
        << qv_test::LogCapture::Lines();
}

INSTANTIATE_TEST_SUITE_P(Thresholds, PartChecksSizeTest,
                         ::testing::Values(SizeCase{0.005f, 0.04f, false},  // the defaults: area 1 is enough
                                           SizeCase{0.005f, 2.0f, true},    // both below
                                           SizeCase{0.0005f, 2.0f, false}   // the volume is enough
                                           ));

TEST_F(PartChecksLoadTest, SolidPartsUseTheSolidThresholds) {
    const qvBox bolt{{0, 0, 0}, {0.01f, 0.01f, 0.01f}};
    AddLump("bolt", nullptr, &bolt);
    game->PartChecking_MinCrushablePartVolume = 0.0f;
    game->PartChecking_MinCrushablePartArea = 0.0f;
    qv_test::LogCapture capture;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='bolt'><WELD PARTNER='car'/></PART></ROOT>"), 0);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Warning:  bolt appears to be too small to be a part"), 1)
        << qv_test::LogCapture::Lines();
}

TEST_F(PartChecksLoadTest, PartWithoutModelIsAnErrorUnlessItIsAWheel) {
    AddLump("wheel");
    AddLump("light");
    qv_test::LogCapture capture;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='light'><WELD PARTNER='car'/></PART>"
                   "<PART name='wheel'>CDamageParameters:Add_PhysicsProperty('FRONT_LEFT_WHEEL')"
                   "<WELD PARTNER='car'/></PART></ROOT>"),
              0);
    const std::string tail =
        " has no model - maybe it's a VFX or light or something, but it certainly shouldn't be a part! This will "
        "cause MP desyncs until it is fixed.";
    EXPECT_EQ(qv_test::LogCapture::Count(("Racer: ERROR!:  light" + tail).c_str()), 1) << qv_test::LogCapture::Lines();
    EXPECT_EQ(qv_test::LogCapture::Count("ERROR!:  wheel"), 0) << "a wheel part may have no model of its own";
    EXPECT_EQ(qv_test::LogCapture::Count("appears to be too small"), 0);
}

}  // namespace
