// The structure's small files and readers: the driver box (points from the crumple build, the eight-point
// set-up with its top centre), the attribute readers, the art dump and the default structure file written
// when a vehicle's structure cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/files/xml/qv_SAXReader.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/structure/model/CDriverBox.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "game/vehicles/structure/loading/DefaultStructureXml.h"
#include "support/system/log_capture.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;
using Attributes = QV::SAX::Attributes<GameXMLHandler::String>;

// Adds what the file tests share: a two-part structure to hang driver box points on, an identity
// matrix to vary, and a reader that returns a written file whole.
class StructureFiles : public StructureTest {
protected:
    // The structure of the model's two solid parts, "body" and "roof".
    void LoadTwoParts() {
        // The lumps are added before the load, so that each part finds the model lump of its own
        // name.
        AddLump("body");
        AddLump("roof");
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'/><PART name='roof'/></ROOT>"), 0);
    }
    static qvM34 Identity() {
        qvM34 m{};
        qv_M34_SetIdentity(&m);
        return m;
    }
    // Binary mode keeps line ends and multi-byte characters exactly as written, so texts can be
    // compared byte for byte. A file that cannot be opened gives an empty string.
    std::string Read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Covers the box in both states: two points, which Setup reports and leaves incomplete, and eight
// corners, which it sorts into a fixed order.
TEST_F(StructureFiles, DriverBoxPointsAreKeptOncePerPartAndEightMakeNineWithTheTopCentre) {
    LoadTwoParts();
    CVehiclePart* body = Part("body");
    CVehiclePart* roof = Part("roof");
    CDriverBox box;
    qvM34 shifted = Identity();
    // Row 3 of the matrix holds the translation, so the body's own origin lands on (1, 0, 0) in
    // vehicle space.
    shifted.m[3][0] = 1.0f;
    box.AddPoint(body, shifted, {0.0f, 0.0f, 0.0f});
    // It lies 0.001 from the first point; squared that is 1e-6, below the 1e-5 limit, so no second
    // anchor is made.
    box.AddPoint(body, Identity(), {1.0f, 0.001f, 0.0f});  // the same vertex, within 1e-5 squared
    // The distance to the first point is 0 here, yet the point is kept, because only points of the
    // same part are merged. That makes two anchors from three calls.
    box.AddPoint(roof, Identity(), {1.0f, 0.0f, 0.0f});    // the same position on another part
    ASSERT_EQ(box.anchors.size(), 2u);
    EXPECT_EQ(box.anchors[0].primaryCurrent.x, 1.0f) << "the point in vehicle space";
    {
        qv_test::LogCapture log;
        box.Setup(&Structure());
        EXPECT_EQ(qv_test::LogCapture::Count("Racer: There are not exactly eight driver box points (there are 2)"), 1);
        EXPECT_FALSE(box.IsComplete());
        // An incomplete box reports 0 points, and the caller needs no output array for that.
        EXPECT_EQ(box.Update(nullptr), 0u);
        CDriverBox none;
        none.Setup(&Structure());
        // The count is still the 1 logged for the two-point box above, so setting up the empty one
        // added no line.
        EXPECT_EQ(qv_test::LogCapture::Count("driver box"), 1) << "a box without points logs nothing";
    }

    CDriverBox corners;
    // The corners go in from left, bottom, back upwards, so the order expected below can only come
    // from Setup: the first one added, (-1, 0, -1), must come out last of the eight.
    for (float x : {-1.0f, 1.0f}) {
        for (float y : {0.0f, 2.0f}) {
            for (float z : {-1.0f, 1.0f}) corners.AddPoint(body, Identity(), {x, y, z});
        }
    }
    corners.Setup(&Structure());
    ASSERT_TRUE(corners.IsComplete());
    // Room for nine: the eight sorted corners and the top centre at index 8.
    qvV3 points[9];
    corners.Update(points);
    // Top face first (y 2), each face front (z 1) before back, each pair right (x 1) before left.
    const qvV3 expected[8] = {{1, 2, 1}, {-1, 2, 1}, {1, 2, -1}, {-1, 2, -1},
                              {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1}};
    for (int i = 0; i < 8; ++i) qv_structure_test::ExpectNear(points[i], expected[i], 1e-4f);
    // The mean of the four top corners: x and z cancel out to 0, y stays 2.
    qv_structure_test::ExpectNear(points[8], {0.0f, 2.0f, 0.0f}, 1e-4f);
    EXPECT_TRUE(DriverBox_Contains(corners, {0.5f, 1.0f, 0.5f}));
    // At y 2.5 the point is above the top face at 2, though x and z are inside.
    EXPECT_FALSE(DriverBox_Contains(corners, {0.5f, 2.5f, 0.5f}));
}

TEST_F(StructureFiles, AttributeReadersTakeBoolsAndBracketedVectors) {
    Attributes attributes;
    auto add = [&](const char16_t* name, const char16_t* value) {
        Attributes::Entry& entry = attributes.Append();
        entry.qName = name;
        entry.value = value;
    };
    add(u"on", u"TRUE");
    add(u"one", u"1");
    add(u"off", u"yes");
    add(u"v", u"(1,2,3)");
    add(u"bare", u"1,2,3");
    add(u"short", u"(1,2)");
    add(u"inf", u"(1,inf,3)");
    // Neither the attribute's name nor its value depends on case: "ON" finds "on", and "TRUE"
    // counts as true.
    EXPECT_TRUE(ReadXmlBool(attributes, u"ON"));
    EXPECT_TRUE(ReadXmlBool(attributes, u"one"));
    // A word other than the accepted ones reads as false, just as a missing attribute does.
    EXPECT_FALSE(ReadXmlBool(attributes, u"off"));
    EXPECT_FALSE(ReadXmlBool(attributes, u"missing"));
    qvV3 out{9.0f, 9.0f, 9.0f};
    EXPECT_TRUE(ReadXmlVector(attributes, u"v", &out));
    qv_structure_test::ExpectNear(out, {1.0f, 2.0f, 3.0f});
    // No brackets, too few numbers, a number that is not finite, no attribute at all: each is
    // refused, and the 9s show that the output is left untouched, even where the first numbers
    // could be read.
    for (const char16_t* name : {u"bare", u"short", u"inf", u"missing"}) {
        qvV3 kept{9.0f, 9.0f, 9.0f};
        EXPECT_FALSE(ReadXmlVector(attributes, name, &kept));
        qv_structure_test::ExpectNear(kept, {9.0f, 9.0f, 9.0f});
    }
}

TEST_F(StructureFiles, TheArtDumpIsNamedAfterTheStructureAndTakesTheCrumpleBuildsLines) {
    // The name carries the folder too, so an empty path given to Open puts the dump beside the
    // test's other files.
    Structure().name = Folder() + "Racer";
    ArtDump dump(&Structure());
    ASSERT_TRUE(dump.Open(""));
    // The structure points at the dump's output only while it is open; Close and a failed Open
    // both leave the pointer null.
    EXPECT_NE(Structure().artStatistics, nullptr);
    dump.Close();
    EXPECT_EQ(Structure().artStatistics, nullptr);
    EXPECT_TRUE(std::filesystem::exists(Folder() + "Racer_ArtDump.txt"));
    EXPECT_FALSE(dump.Open(Folder() + "no_such_folder/dump.txt"));
    EXPECT_EQ(Structure().artStatistics, nullptr);
}

TEST_F(StructureFiles, TheDefaultStructureNamesEveryLumpButWheelsAndEffectsAndParsesBack) {
    // The byte order mark must not be copied into the middle of the output, while the two-byte
    // character has to come through unchanged.
    WriteFile("chars.xml",
              "\xEF\xBB\xBF<CHARACTERISTICS>CVehicleCharacteristics:Set_Offence(2) -- caf\xC3\xA9</CHARACTERISTICS>\n");
    WriteFile("wheels.xml", "    <PART name=\"wheels_template\"/>\n");
    QV::Lump* body = AddLump("body");
    // Only the "c_" prefix makes a part crushable; "CX_door" below starts alike but gets no
    // parameters.
    AddLump("c_bonnet", body);
    AddLump("CX_door", body);
    QV::Lump* smoke = AddLump("Dyn_VFX_smoke", body);
    // Its own name is harmless, but its parent is an effect, so the whole branch is left out.
    AddLump("smoke_child", smoke);
    AddLump("a<b&\"c\"", body);
    // Wheel lumps are recognised whatever their case. None becomes a part; the template's text
    // stands in for them.
    for (const char* wheel : {"WHEEL_fl", "Wheel_FR", "Wheel_RL", "Wheel_RR"}) AddLump(wheel);
    const std::string path = Folder() + "Default.xml";
    ASSERT_TRUE(
        DefaultStructure_Write(path, model.get(), (Folder() + "chars.xml").c_str(), (Folder() + "wheels.xml").c_str()));
    const std::string text = Read(path);
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<STRUCTURE>\n"
              "<CHARACTERISTICS>CVehicleCharacteristics:Set_Offence(2) -- caf\xC3\xA9</CHARACTERISTICS>\n"
              "  <ROOT name=\"car\">\n"
              "    <PART name=\"body\">\n"
              "      <PART name=\"c_bonnet\">\n"
              "        <![CDATA[\n"
              "          CDamageParameters:Set_Crushability( 1.0 )\n"
              "        ]]>\n"
              "      </PART>\n"
              "      <PART name=\"CX_door\">\n"
              "      </PART>\n"
              "      <PART name=\"a&lt;b&amp;&quot;c&quot;\">\n"
              "      </PART>\n"
              "    </PART>\n"
              "    <PART name=\"wheels_template\"/>\n"
              "  </ROOT>\n"
              "</STRUCTURE>\n");
    // No temporary file is left beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // The file reads back as the vehicle's structure.
    std::filesystem::copy_file(path, Folder() + "Structure.xml", std::filesystem::copy_options::overwrite_existing);
    // The load looks for Structure.xml in the folder, hence the copy above.
    ASSERT_EQ(CarStructure_Load(&vehicle->structure, vehicle, Folder(), model.get()), 0);
    ASSERT_NE(Part("c_bonnet"), nullptr);
    EXPECT_EQ(Part("c_bonnet")->parameters.Crushability, 1.0f);
    EXPECT_EQ(Part("smoke_child"), nullptr) << "below a skipped lump nothing is written";
    EXPECT_EQ(Structure().characteristics->Offence, 2.0f);
}

TEST_F(StructureFiles, WithoutARearLeftWheelThereIsNoWheelsTemplateAndBadPathsWriteNothing) {
    // The template is there to be read, but the model has only a front left wheel, so its text
    // must not appear. The null characteristics path drops that section as well.
    WriteFile("wheels.xml", "<WHEELS/>\n");
    AddLump("Wheel_FL");
    const std::string path = Folder() + "NoRear.xml";
    ASSERT_TRUE(DefaultStructure_Write(path, model.get(), nullptr, (Folder() + "wheels.xml").c_str()));
    EXPECT_EQ(
        Read(path),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<STRUCTURE>\n  <ROOT name=\"car\">\n  </ROOT>\n</STRUCTURE>\n");

    EXPECT_EQ(DefaultStructure_OutputPath("[Vehicles]\\Ironclad\\Structure.xml"),
              "Data_Core\\Content\\Vehicles\\Ironclad\\Structure.XML");
    EXPECT_EQ(DefaultStructure_OutputPath("Structure.xml"), "") << "no backslash";
    // A path that climbs out with ".." or names a drive gives an empty result, like one without a
    // backslash.
    EXPECT_EQ(DefaultStructure_OutputPath("[Vehicles]\\..\\..\\Structure.xml"), "");
    EXPECT_EQ(DefaultStructure_OutputPath("[Vehicles]\\C:\\Structure.xml"), "");
    // A tree deeper than the writer handles is refused, with no file.
    qv_test::LogCapture log;
    QV::Lump* at = model.get();
    // Each lump becomes the parent of the next, giving a single chain one lump longer than the
    // limit.
    for (int i = 0; i < kDefaultStructureMaxDepth + 1; ++i) at = AddLump(("l" + std::to_string(i)).c_str(), at);
    EXPECT_FALSE(DefaultStructure_Write(Folder() + "Deep.xml", model.get(), nullptr, nullptr));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "Deep.xml"));
    EXPECT_EQ(qv_test::LogCapture::Count("nest deeper than 126 levels"), 1);
}

}  // namespace
