// The level's spawn file: the population limit, spawn specs made by their chunks and filed by type,
// the reader's refusals of bad numbers and oversized text, and whole-file loading with its errors.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedSpawnFile.h"
#include "game/pedtypes/CPedSpawnSpec.h"
#include "game/tuning/tuning_test_support.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

namespace ped_spawn_file_test {

// Each test gets a new fixture and with it a new manager, so the limit and the filed specs never
// carry over between tests. Tests feed XML in and then read back the manager's counter and its two
// spec lists, one for material specs and one for placed shapes.
class PedSpawnFile : public qv_tuningtest::TuningTest {
protected:
    CPedManager manager{nullptr, ""};

    // Runs the handler on text in memory, without a file on disk; the name serves to recognise the
    // source in reports. The manager isn't cleared first, so specs from a second call in the same
    // test are added to those of the first.
    void Parse(const std::string& xml, const std::string& name = "pedfile.xml") {
        _PedofileXMLHandler handler(manager, name);
        ParseXmlFromMemory(xml.data(), xml.size(), &handler);
    }
    // Reads the shape list in its filing order. Material specs are kept in another list and don't
    // show up here, so a test has to look at them separately.
    std::vector<std::int32_t> PlacedTypes() {
        std::vector<std::int32_t> types;
        for (const CPedSpawnSpec& spec : manager.GetSpawnSpecs().ShapeSpecs()) types.push_back(spec.Type);
        return types;
    }
    // Index for index the same records as PlacedTypes, so the two vectors together tell which spec
    // got which count.
    std::vector<std::int32_t> PlacedCounts() {
        std::vector<std::int32_t> counts;
        for (const CPedSpawnSpec& spec : manager.GetSpawnSpecs().ShapeSpecs()) counts.push_back(spec.Count);
        return counts;
    }
};

TEST_F(PedSpawnFile, CountSetsTheLimitAndTheLastOneWins) {
    struct Case {
        const char* xml;
        std::int32_t limit;
    };
    // The third row mixes a lower-case element with an upper-case attribute, so names must match
    // in any case. The fourth has no number at all and must leave the limit as it was, while an
    // explicit 0 is a real limit.
    const Case cases[] = {
        {"<COUNT number=\"50\"/>", 50},
        {"<PEDS><COUNT number=\"50\"/><COUNT number=\"12\"/></PEDS>", 12},
        {"<peds><count NUMBER=\"9\"/></peds>", 9},
        {"<PEDS><COUNT/></PEDS>", 700},
        {"<PEDS><COUNT number=\"0\"/></PEDS>", 0},
        // Read as "%d" reads it: leading blanks and a sign, and what follows the digits is ignored.
        {"<PEDS><COUNT number=\" +25\"/></PEDS>", 25},
        {"<PEDS><COUNT number=\"12x\"/></PEDS>", 12},
        {"<PEDS><COUNT number=\"1.5\"/></PEDS>", 1},
    };
    for (const Case& c : cases) {
        // Set again for every row: without it the row lacking a number would see the 9 left by the
        // row before and couldn't show that nothing changed.
        manager.GetCounter().SetLimit(700);
        Parse(c.xml);
        EXPECT_EQ(manager.GetCounter().Limit(), c.limit) << c.xml;
        // Specs pile up over the rows, so a record made by any COUNT row would still be seen here.
        EXPECT_TRUE(manager.GetSpawnSpecs().MaterialSpecs().empty()) << c.xml;
        EXPECT_TRUE(manager.GetSpawnSpecs().ShapeSpecs().empty()) << c.xml;
    }
}

TEST_F(PedSpawnFile, ACountThatIsNoNumberOrNegativeIsReportedAndChangesNothing) {
    // "-3" reads as a number but is refused for its sign, "99999999999" is beyond the 32-bit
    // maximum of 2147483647, and "+ 4" has a blank between sign and digits, unlike the accepted "
    // +25".
    const char* bad[] = {"abc", "-3", "", "x12", "99999999999", "-", "+ 4"};
    for (const char* number : bad) {
        // A new capture per number, so the counts of 1 below cover a single parse.
        qv_test::LogCapture log;
        manager.GetCounter().SetLimit(40);
        Parse(std::string("<PEDS><COUNT number=\"") + number + "\"/></PEDS>", "level/pedfile.xml");
        EXPECT_EQ(manager.GetCounter().Limit(), 40) << number;
        EXPECT_EQ(log.Count(std::string("pedfile: COUNT number '") + number + "'"), 1) << number << log.Lines();
        EXPECT_EQ(log.Count("level/pedfile.xml"), 1) << number;
    }
    qv_test::LogCapture log;
    Parse("<COUNT number=\"abc\"/>");
    EXPECT_EQ(log.Count("pedfile: COUNT number 'abc' is not a number"), 1) << log.Lines();
}

TEST_F(PedSpawnFile, EachSpecBecomesARecordFiledByItsType) {
    // Five elements give four records: OTHER is passed over along with its text, the empty element
    // and the density one stay material specs, and the line and the point are filed as shapes. The
    // lower-case tag and the lower-case type name work like the upper-case ones.
    Parse("<PEDS>"
          "<SPAWN_SPEC></SPAWN_SPEC>"
          "<spawn_spec>CPedSpawnSpec:Set_Type(\"line\") CPedSpawnSpec:Set_Count(3)</spawn_spec>"
          "<SPAWN_SPEC>\n  CPedSpawnSpec:Set_Density(5)\n</SPAWN_SPEC>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('POINT') CPedSpawnSpec:Set_GroupOrType('Walker')</SPAWN_SPEC>"
          "<OTHER>CPedSpawnSpec:Set_Count(1)</OTHER>"
          "</PEDS>");
    const auto& material = manager.GetSpawnSpecs().MaterialSpecs();
    ASSERT_EQ(material.size(), 2u);
    // The empty element runs nothing: a material spec of density 0, which places nobody.
    EXPECT_EQ(material[0].Type, kPedSpawnMaterial);
    EXPECT_EQ(material[0].Density, 0.0f);
    // Start value, as this element's chunk set nothing.
    EXPECT_EQ(material[0].Direction, -1.0f);
    EXPECT_EQ(material[1].Density, 5.0f);
    // Shapes keep their file order among themselves; the material spec between them leaves no gap.
    EXPECT_EQ(PlacedTypes(), (std::vector<std::int32_t>{kPedSpawnLine, kPedSpawnPoint}));
    EXPECT_EQ(PlacedCounts(), (std::vector<std::int32_t>{3, 0}));
    EXPECT_EQ(manager.GetSpawnSpecs().ShapeSpecs()[1].GroupOrTypeUpper, "WALKER");
}

TEST_F(PedSpawnFile, NestedSpecsKeepTheirOwnTextAndComeInnermostFirst) {
    // A record is filed when its element closes, not when it opens: RADIUS closes first, then the
    // POINT around it, then TORUS. Text must be held per nesting level, or the inner chunk would
    // mix with the outer one.
    Parse("<PEDS><SPAWN_SPEC>CPedSpawnSpec:Set_Type('POINT') CPedSpawnSpec:Set_Count(1)"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('RADIUS') CPedSpawnSpec:Set_Count(2)</SPAWN_SPEC>"
          " CPedSpawnSpec:Set_Radius(7)</SPAWN_SPEC>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('TORUS') CPedSpawnSpec:Set_Count(3)</SPAWN_SPEC></PEDS>");
    EXPECT_EQ(PlacedTypes(), (std::vector<std::int32_t>{kPedSpawnRadius, kPedSpawnPoint, kPedSpawnTorus}));
    EXPECT_EQ(PlacedCounts(), (std::vector<std::int32_t>{2, 1, 3}));
    // The outer text around the inner element is one chunk.
    EXPECT_EQ(manager.GetSpawnSpecs().ShapeSpecs()[1].Radius, 7.0f);
    // The 7 comes after the inner element has closed, so it must reach the outer record alone.
    EXPECT_EQ(manager.GetSpawnSpecs().ShapeSpecs()[0].Radius, 0.0f);
}

TEST_F(PedSpawnFile, AChunkThatFailsKeepsWhatItSetBeforeTheError) {
    // Empties the printed text first, so the "boom" found below comes from this parse.
    ClearPrinted();
    // The first chunk stops at error, after the count became 4, so the 9 is never set. The second
    // is cut off inside a call and can't compile, so none of it runs. Neither keeps the LINE spec
    // after them from being read.
    Parse("<PEDS>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('POINT') CPedSpawnSpec:Set_Count(4) error('boom') "
          "CPedSpawnSpec:Set_Count(9)</SPAWN_SPEC>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Count(</SPAWN_SPEC>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('LINE')</SPAWN_SPEC>"
          "</PEDS>");
    EXPECT_NE(Printed().find("boom"), std::string::npos) << Printed();
    EXPECT_EQ(PlacedTypes(), (std::vector<std::int32_t>{kPedSpawnPoint, kPedSpawnLine}));
    EXPECT_EQ(PlacedCounts(), (std::vector<std::int32_t>{4, 0}));
    // The chunk that did not compile still gives a record with the start values.
    EXPECT_EQ(manager.GetSpawnSpecs().MaterialSpecs().size(), 1u);
}

TEST_F(PedSpawnFile, AnOversizedSpecIsReportedAndSkipped) {
    // The padding follows a Lua comment mark, so the chunk would run cleanly at any length. That
    // leaves length as the sole ground for refusal.
    std::string longText = "CPedSpawnSpec:Set_Type('POINT') --";
    longText.append(_PedofileXMLHandler::kMaxSpecText, 'x');
    qv_test::LogCapture log;
    Parse("<PEDS><SPAWN_SPEC>" + longText + "</SPAWN_SPEC>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('RADIUS')</SPAWN_SPEC></PEDS>");
    EXPECT_EQ(log.Count("pedfile: a SPAWN_SPEC longer than 65536 characters is skipped (pedfile.xml)"), 1)
        << log.Lines().substr(0, 400);
    EXPECT_EQ(PlacedTypes(), (std::vector<std::int32_t>{kPedSpawnRadius}));
    // Exactly at the bound it is kept.
    std::string atBound = "CPedSpawnSpec:Set_Type('LINE') --";
    // Pads up to the bound, counting the text already there; the string above adds the whole bound
    // on top of its text and so goes over it.
    atBound.append(_PedofileXMLHandler::kMaxSpecText - atBound.size(), 'x');
    Parse("<SPAWN_SPEC>" + atBound + "</SPAWN_SPEC>");
    EXPECT_EQ(PlacedTypes(), (std::vector<std::int32_t>{kPedSpawnRadius, kPedSpawnLine}));
}

TEST_F(PedSpawnFile, LoadingAFileAnswersWhetherItParsedAndKeepsWhatCameBeforeAnError) {
    qv_test::TempFolder folder;
    const auto write = [&](const char* name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned and loaded.
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    };
    const std::string good = write("good.xml", "<PEDS><COUNT number=\"30\"/>"
                                               "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('POINT')</SPAWN_SPEC></PEDS>");
    // The last SPAWN_SPEC and PEDS are never closed, so the parser fails only at the end, after
    // the LINE spec and the count of 5 have been handled.
    const std::string broken = write("broken.xml", "<PEDS><SPAWN_SPEC>CPedSpawnSpec:Set_Type('LINE')</SPAWN_SPEC>"
                                                   "<COUNT number=\"5\"/><SPAWN_SPEC>");
    {
        qv_test::LogCapture log;
        EXPECT_FALSE(manager.LoadSpawnFile(folder / "missing.xml"));
        EXPECT_EQ(log.Count("pedfile: cannot read '" + folder / "missing.xml" + "'"), 1) << log.Lines();
    }
    EXPECT_TRUE(manager.LoadSpawnFile(good));
    EXPECT_EQ(manager.GetCounter().Limit(), 30);
    {
        qv_test::LogCapture log;
        EXPECT_FALSE(manager.LoadSpawnFile(broken));
        EXPECT_NE(log.Lines().find("XML: FATAL ERROR"), std::string::npos) << log.Lines();
        EXPECT_NE(log.Lines().find(broken), std::string::npos) << log.Lines();
    }
    // The 5 replaced the 30 although the load answered false: a failed load isn't rolled back.
    EXPECT_EQ(manager.GetCounter().Limit(), 5);
    EXPECT_EQ(PlacedTypes(), (std::vector<std::int32_t>{kPedSpawnPoint, kPedSpawnLine}));
}

TEST_F(PedSpawnFile, TheSpawnAreasShowOneMarkerPerPlacedShapeUnderOneLump) {
    // Feeds the height of the box checked further down.
    manager.GetDefaults().SpawnYRange = 3.0f;
    Parse("<PEDS>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('POINT') CPedSpawnSpec:Set_Location(1, 2, 3)</SPAWN_SPEC>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('RADIUS') CPedSpawnSpec:Set_Location(4, 5, 6) "
          "CPedSpawnSpec:Set_Radius(2) CPedSpawnSpec:Set_Depth(1)</SPAWN_SPEC>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('RADIUS')</SPAWN_SPEC>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('RECTANGLE') CPedSpawnSpec:Set_Location_0(4, 1, 0) "
          "CPedSpawnSpec:Set_Location_1(0, 2, 8) CPedSpawnSpec:Set_Depth(0.5)</SPAWN_SPEC>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Type('LINE')</SPAWN_SPEC>"
          "<SPAWN_SPEC>CPedSpawnSpec:Set_Density(3)</SPAWN_SPEC>"
          "</PEDS>");
    ASSERT_EQ(manager.GetSpawnSpecs().ShapeSpecs().size(), 5u);
    QV::Lump parent("level");
    QV::Lump other("other");
    // A child is there beforehand, so finding the display at index 0 shows that it was put in
    // front.
    parent.AppendChild(&other);
    manager.AddSpawnAreaMarkers(&parent);
    QV::Lump* root = parent.GetChild(0);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "CPedSpawnSpecs_Spawn");
    QV::Material* material = manager.GetSpawnSpecs().GetDebugMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "CPedSpawnSpecs_Material");
    EXPECT_EQ(material->GetEffectName(), "debug_highlight");  // effect names are kept in lower case
    EXPECT_EQ(material->mFlags & 0x100001u, 0x100001u);
    EXPECT_EQ(material->mDiffuseColour[0], 1.0f);
    EXPECT_EQ(material->mDiffuseColour[1], 0.0f);
    EXPECT_EQ(material->mDiffuseColour[2], 1.0f);
    // Each marker is added first: the last spec's marker leads. No marker for a radius of 0 or a line.
    ASSERT_EQ(QV::Lump::GetChildCount(root), 3);
    const QV::Lump* box = root->GetChild(0);
    const QV::Lump* cylinder = root->GetChild(1);
    const QV::Lump* diamond = root->GetChild(2);
    EXPECT_STREQ(box->GetName(), "PED_SPAWN_SPEC_RECTANGLE");
    EXPECT_STREQ(cylinder->GetName(), "PED_SPAWN_SPEC_RADIUS");
    EXPECT_STREQ(diamond->GetName(), "PED_SPAWN_SPEC_POINT");
    // All markers share the one debug material, compared by pointer.
    for (const QV::Lump* marker : {box, cylinder, diamond}) EXPECT_EQ(marker->GetMaterial(), material);
    EXPECT_EQ(diamond->localMatrix.m[3][0], 1.0f);
    EXPECT_EQ(diamond->localMatrix.m[3][1], 2.0f);
    EXPECT_EQ(diamond->localMatrix.m[3][2], 3.0f);
    EXPECT_EQ(cylinder->localMatrix.m[3][1], 5.5f);
    // The box reaches the range above the upper corner and the range plus the depth below the lower (the
    // model's bounds carry a small margin).
    if (QV::Model* model = box->GetObject() ? box->GetObject()->GetModel() : nullptr) {
        // The corners lie at heights 1 and 2. With range 3 and depth 0.5 the bottom is 1 - 3.5 =
        // -2.5 and the top 2 + 3 = 5.
        EXPECT_NEAR(model->boundMin.y, 1.0f - 3.5f, 2e-3f);
        EXPECT_NEAR(model->boundMax.y, 2.0f + 3.0f, 2e-3f);
        // The first corner has the larger x, 4 against 0, so the box must not depend on the order
        // in which the corners are given.
        EXPECT_NEAR(model->boundMin.x, 0.0f, 2e-3f);
        EXPECT_NEAR(model->boundMax.z, 8.0f, 2e-3f);
    } else {
        ADD_FAILURE() << "the box marker has no model";
    }
    // Showing them again replaces the markers.
    manager.AddSpawnAreaMarkers(&parent);
    // Still 3 and not 6, counted on the lump from the first call, which is expected to be reused.
    EXPECT_EQ(QV::Lump::GetChildCount(root), 3);
    EXPECT_EQ(manager.GetSpawnSpecs().GetDebugLump(), root);
    // The lump goes with the manager's spawn specs, out of the tree it hangs in.
    manager.GetSpawnSpecs().SetDebugDisplay(nullptr, nullptr);
    EXPECT_EQ(parent.GetChild(0), &other);
    // This lump lives on the stack, and deleting a lump takes its children along, so it is
    // unlinked before both go out of scope.
    other.Detach();
}

// The display may hang under a level that is deleted before the ped manager: it goes with the level, and
// the spawn specs neither keep nor delete it again (a second delete would crash).
TEST_F(PedSpawnFile, ALevelDeletedFirstTakesTheSpawnDisplayWithIt) {
    // A local object, so its destructor runs at the end of this test, after the level is gone.
    CPedSpawnSpecs specs;
    auto* level = new QV::Lump("level");
    auto* display = new QV::Lump("CPedSpawnSpecs_Spawn");
    level->AppendChild(display);
    specs.SetDebugDisplay(display, nullptr);
    delete level;
    EXPECT_EQ(specs.GetDebugLump(), nullptr);
    // A new display is kept and deleted as before.
    auto* again = new QV::Lump("CPedSpawnSpecs_Spawn");
    // Ownership passes to the specs here, which is why the test doesn't delete this lump itself.
    specs.SetDebugDisplay(again, nullptr);
    EXPECT_EQ(specs.GetDebugLump(), again);
}

}  // namespace ped_spawn_file_test
