// The structure file reader: parts, welds, joints, the vehicle joint, units and characteristics read from
// small files, the messages of part construction, and files that are malformed or hold bad text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/maths/vector/qv_Rotation.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::StructureTest;

// The tree as text: name#index, children in brackets.
std::string Describe(const CVehiclePart* part) {
    if (!part) return "-";
    std::string text = part->name + "#" + std::to_string(part->index);
    if (part->children.empty()) return text;
    text += "(";
    for (std::size_t i = 0; i < part->children.size(); ++i) {
        if (i) text += " ";
        text += Describe(part->children[i].get());
    }
    return text + ")";
}

class StructureReader : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        QV::Lump* body = AddLump("body");
        AddLump("door", body);
        AddLump("bonnet", body);
        AddLump("engine", body);
        AddLump("wheel");
    }
};

TEST_F(StructureReader, PartsAreReadAsTheFileNestsThemAndBadOnesAreSkippedWithWhatTheyHold) {
    struct Case {
        const char* what;
        const char* xml;
        const char* tree;
        const char* message;  // logged once (null: nothing logged)
    };
    const Case cases[] = {
        {"names and attributes without regard to case",
         "<STRUCTURE><root NAME='car'><part NAME='body'/><Part Name='wheel'/></root></STRUCTURE>",
         "car#1(body#2 wheel#3)", nullptr},
        {"a repeated name is skipped with its children; the next sibling goes under the same parent",
         "<ROOT name='car'><PART name='body'><PART name='Door'/><PART name='DOOR'><PART name='bonnet'/></PART>"
         "<PART name='engine'/></PART></ROOT>",
         "car#1(body#2(Door#3 engine#4))", "Racer: More than one part called DOOR! All but the first one will be ignored"},
        {"a part without a lump is skipped with everything nested; its number is not reused",
         "<ROOT name='car'><PART name='body'/><PART name='spoiler'><PART name='door'/>"
         "<WELD PARTNER='body'><JOINT NAME='j'/></WELD><JOINT NAME='v'/></PART><PART name='wheel'/></ROOT>",
         "car#1(body#2 wheel#4)", "Racer: Lump associated with part spoiler cannot be found."},
        {"unknown elements are passed over, their children still read",
         "<STRUCTURE><ROOT name='car'><DAMAGE_MODIFIER>x = 1</DAMAGE_MODIFIER><CUSTOM_ZONES/><FOO><PART name='body'/>"
         "</FOO></ROOT></STRUCTURE>",
         "car#1(body#2)", nullptr},
        {"a part outside the root is skipped",
         "<STRUCTURE><PART name='body'/><ROOT name='car'/></STRUCTURE>", "car#1", nullptr},
    };
    for (const Case& c : cases) {
        vehicle = NewVehicle("Racer");  // parts are numbered from 1 in each new record
        qv_test::LogCapture capture;
        ASSERT_EQ(Load(c.xml), 0) << c.what;
        EXPECT_EQ(Describe(Structure().GetRootPart()), c.tree) << c.what;
        EXPECT_EQ(Structure().partCount, static_cast<int>(std::count(c.tree, c.tree + std::strlen(c.tree), '#')))
            << c.what;
        if (c.message) {
            EXPECT_EQ(qv_test::LogCapture::Count(c.message), 1) << c.what << "\n" << qv_test::LogCapture::Lines();
        }
        EXPECT_EQ(qv_test::LogCapture::Count("cannot be found"), c.message && std::strstr(c.message, "cannot") ? 1 : 0)
            << c.what;
        EXPECT_TRUE(vehicle->GetVehicleJoint() == nullptr) << c.what << ": nothing in a skipped part is made";
    }
    // Each part is in the map under its lump, and depths follow the tree.
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><PART name='door'/></PART></ROOT>"), 0);
    EXPECT_EQ(Structure().FindPartByLump(Lump("door"), false), Part("door"));
    EXPECT_EQ(Part("door")->depth, 2);
    EXPECT_EQ(Part("door")->parent, Part("body"));
}

TEST_F(StructureReader, WeldsJointsUnitsAndCharacteristicsTakeTheirElementsText) {
    qv_test::LogCapture capture;
    ASSERT_EQ(Load("<ROOT name='car'>"
                   "<JOINT NAME='first'>CWeldJointParameters:Set_JointLocation(1, 2, 3)</JOINT>"
                   "<JOINT NAME='second'>CWeldJointParameters:Set_JointLocation(4, 5, 6)</JOINT>"
                   "<PART name='body'>"
                   "<WELD PARTNER='car' NAME='w'>CWeldParameters:Set_AbsoluteLimit(0.5)"
                   "<JOINT NAME='a'/><JOINT NAME='b'/></WELD>"
                   "<WELD NAME='nopartner'>CWeldParameters:Set_Weakness(9)</WELD>"
                   "</PART>"
                   "<UNIT name='engine'>CUnitParameters:Add_Vulnerability('front', 2)"
                   " CUnitParameters:Add_Vulnerability('all', 1)</UNIT>"
                   "<UNIT>CUnitParameters:Add_Vulnerability('rear', 5)</UNIT>"
                   "<SYSTEMS><UNIT name='steering'>CUnitParameters:Add_Vulnerability('front', 3)</UNIT></SYSTEMS>"
                   "<CHARACTERISTICS>CVehicleCharacteristics:Set_Damage_RandomCrumplingRandomMax(0.25)"
                   "</CHARACTERISTICS>"
                   "</ROOT>"),
              0);
    EXPECT_EQ(Printed(), "");
    // The vehicle joint: the later one replaced the earlier, which is gone, and its text set its values.
    CWeldJoint* vehicle_joint = vehicle->GetVehicleJoint();
    ASSERT_NE(vehicle_joint, nullptr);
    EXPECT_EQ(vehicle_joint->name, "second");
    EXPECT_EQ(vehicle_joint->parameters.JointLocation.x, 4.0f);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: More than one vehicle joint; second replaces first"), 1);
    // The weld with its two joints in file order; the one without a partner was not made.
    CVehiclePart* body = Part("body");
    ASSERT_EQ(body->welds.size(), 1u);
    const CWeld& weld = *body->welds[0];
    EXPECT_EQ(weld.name, "w");
    EXPECT_EQ(weld.partnerName, "car");
    EXPECT_EQ(weld.ownPart, body);
    EXPECT_EQ(weld.parameters.AbsoluteLimit, 0.5f);
    ASSERT_EQ(weld.jointSet->joints.size(), 2u);
    EXPECT_EQ(weld.jointSet->joints[0]->name, "a");
    EXPECT_EQ(weld.jointSet->joints[1]->name, "b");
    EXPECT_EQ(weld.jointSet->joints[0]->ownPart, body);
    EXPECT_EQ(weld.jointSet->current, -1);
    // Units inside and outside SYSTEMS, in file order; the nameless one was not made. The zone tables
    // were built at the end of SYSTEMS.
    const CSystemsDamage& systems = *vehicle->GetSystemsDamage();
    ASSERT_EQ(systems.units.size(), 2u);
    EXPECT_EQ(systems.units[0]->name, "engine");
    EXPECT_EQ(systems.units[1]->name, "steering");
    EXPECT_EQ(systems.zones[1].entries.size(), 2u);  // front
    EXPECT_EQ(systems.zones[1].total, 5.0f);
    EXPECT_EQ(systems.zones[0].total, 1.0f);         // all
    EXPECT_TRUE(systems.zones[2].entries.empty());   // rear: only the nameless unit named it
    EXPECT_EQ(systems.units[0]->modifierCount, 2);
    // The characteristics, and the structure's crumpling maximum taken from them over the game's.
    EXPECT_EQ(Structure().characteristics->Damage_RandomCrumplingRandomMax, 0.25f);
    EXPECT_EQ(Structure().randomCrumplingMax, 0.25f);
}

TEST_F(StructureReader, TextSplitByAChildRunsAsTwoFragmentsOnTheEnclosingPartInOrder) {
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'>CDamageParameters:Add_LumpRenderLevel('x', 1)"
                   "<PART name='door'>CDamageParameters:Add_PhysicsProperty('FRONT_LEFT_WHEEL')</PART>"
                   "CDamageParameters:Add_LumpRenderLevel('x', 2) CDamageParameters:Add_LumpRenderLevel('y', 3)"
                   "</PART></ROOT>"),
              0);
    EXPECT_EQ(Printed(), "");
    const CDamageParameters& body = Part("body")->parameters;
    // The first level of a key stays: 1 shows the piece before the child ran first.
    EXPECT_EQ(body.LumpRenderLevel.at("x"), 1);
    EXPECT_EQ(body.LumpRenderLevel.at("y"), 3);
    EXPECT_FALSE(body.HasWheelRole);
    EXPECT_TRUE(Part("door")->parameters.HasWheelRole) << "the role flag follows each part's text";
}

TEST_F(StructureReader, ConstructionReportsAMismatchedOrReflectedLumpAndKeepsThePart) {
    // "wheel" hangs from the model root, but the file puts it under "body".
    Lump("door")->localMatrix.m[0][0] = -1.0f;
    qv_test::LogCapture capture;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><PART name='wheel'/><PART name='door'/></PART></ROOT>"), 0);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Mismatch between lump hierarchy and part hierarchy. Part wheel has "
                                         "parent body, but its lump has parent car"),
              1);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: GODDAMNMUTHAFUCKA! Part door is reflected! BURN THE ARTIST!"), 1);
    EXPECT_EQ(Describe(Structure().GetRootPart()), "car#1(body#2(wheel#3 door#4))");
}

TEST_F(StructureReader, BadFilesAndBadTextFailCleanly) {
    // A malformed document: the parser's error reaches the caller and no part is left.
    {
        qv_test::LogCapture capture;
        EXPECT_NE(Load("<ROOT name='car'><PART name='body'></ROOT>"), 0);
        EXPECT_EQ(Structure().GetRootPart(), nullptr);
        EXPECT_EQ(Structure().partCount, 0);
        EXPECT_TRUE(Structure().partByLump.empty());
    }
    // No file at all.
    EXPECT_NE(CarStructure_Load(&Structure(), vehicle, Folder() + "missing/", model.get()), 0);
    // A Lua error in one fragment is reported with where it came from; that record keeps its defaults and
    // the rest of the file loads.
    channels.sinks[0].text.clear();
    ASSERT_EQ(Load("<ROOT name='car'>\n<PART name='body'>CDamageParameters:Set_Crushability(\n</PART>\n"
                   "<PART name='door'>CDamageParameters:Set_Crushability(2)</PART></ROOT>"),
              0);
    EXPECT_NE(Printed().find("Racer chunk @ XML"), std::string::npos) << Printed();
    // Lua keeps the first 60 bytes of a chunk's name in its messages: under a long temporary folder the
    // line is cut off with the end of the path.
    const bool cut = Printed().find("...\"]") != std::string::npos;
    EXPECT_TRUE(cut || Printed().find("line 2") != std::string::npos) << Printed();
    EXPECT_EQ(Part("body")->parameters.Crushability, 0.0f);
    EXPECT_EQ(Part("door")->parameters.Crushability, 2.0f);
    // A precompiled chunk never reaches the Lua loader: its escape byte is not XML text, so the document
    // is refused whole (raw or as a character reference), and nothing is half-built.
    channels.sinks[0].text.clear();
    EXPECT_NE(Load("<ROOT name='car'><PART name='body'>\x1bLuaQ</PART></ROOT>"), 0);
    EXPECT_NE(Load("<ROOT name='car'><PART name='body'>&#27;LuaQ</PART></ROOT>"), 0);
    EXPECT_EQ(Structure().GetRootPart(), nullptr);
    EXPECT_EQ(Printed().find("[lua]"), std::string::npos);
}

TEST_F(StructureReader, TheVehicleSetUpReadsItsStructureAndFindsTheEnginePart) {
    // The engine behind the root box's centre (the third coordinate below it) makes the car rear-engined;
    // exactly at the centre or in front of it, it stays front-engined.
    const qvBox box{{-1, 0, -2}, {1, 1, 2}};
    Lump("body")->SetObject(qv_Model_CreateBox("b", box, 0, nullptr));
    Lump("body")->object->Release();
    // The engine lump carries no model; it is placed relative to the root box's centre as measured.
    QV::Lump* engine = Lump("engine");
    const char* const xml = "<ROOT name='car'><PART name='body'><PART name='ENGINE'/></PART></ROOT>";
    ASSERT_EQ(Load(xml), 0);
    const float centre = Structure().rootBoxCentre.z;
    const struct {
        float offset;
        std::uint8_t inFront;
    } cases[] = {{1.5f, 1}, {0.0f, 1}, {-1.5f, 0}, {-0.01f, 0}};
    for (const auto& c : cases) {
        engine->MarkMatrixDirty();
        engine->localMatrix.m[3][2] = centre + c.offset;
        ASSERT_EQ(Load(xml), 0);
        ASSERT_EQ(Structure().rootBoxCentre.z, centre);
        EXPECT_EQ(Structure().enginePart, Part("engine"));
        EXPECT_EQ(Structure().engineInFront, c.inFront) << c.offset;
    }
    // The lists the later set-up walks: parents first, and children first.
    std::string pre;
    for (CVehiclePart* part : Structure().partLists[kCarStructureList_PreOrder].parts) pre += part->name + " ";
    std::string post;
    for (CVehiclePart* part : Structure().partLists[kCarStructureList_ChildrenFirst].parts) post += part->name + " ";
    EXPECT_EQ(pre, "car body ENGINE ");
    EXPECT_EQ(post, "ENGINE body car ");
}

}  // namespace

namespace {

// The sample car, loaded as the game loads a vehicle: the vehicle's set-up reads its structure file.
TEST_F(StructureTest, TheSampleCarsStructureIsReadByTheVehicleSetUp) {
    const std::string sample = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/Vehicles/Ironclad/";
    for (const char* file : {"vehicle_setup.cfg", "Structure.xml"}) {
        std::filesystem::copy_file(sample + file, temp.Path() + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    QV::Lump car("car");
    QV::Lump* body = new QV::Lump("body");
    car.AppendChild(body);
    for (const char* name : {"bonnet", "bumper", "engine", "door_left", "door_right"}) body->AppendChild(new QV::Lump(name));
    // The lamps the structure names as its lights: the brake and reverse lamps on the body, the headlamps on
    // the bumper.
    for (const char* name : {"LIT_brake_left", "LIT_brake_right", "LIT_reverse"}) body->AppendChild(new QV::Lump(name));
    QV::Lump* bumper = QV::Lump::FindByName(body, "bumper");
    for (const char* name : {"LIT_head_left", "LIT_head_right"}) bumper->AppendChild(new QV::Lump(name));
    for (const char* name : {"wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"}) car.AppendChild(new QV::Lump(name));
    const std::string path = temp.Path() + "/car";
    ASSERT_EQ(car.SaveFile(path.c_str(), 0, 0), 0);
    std::filesystem::rename(path + ".CNT", path);

    VehicleCreateInfo info;
    info.folder.folder = temp.Path();
    info.name = "Ironclad";
    vehicles.push_back(std::make_unique<CVehicle>(info));
    CVehicle* ironclad = vehicles.back().get();
    ASSERT_TRUE(ironclad->Load(nullptr, "default"));
    qv_test::LogCapture capture;
    ironclad->ReadSetup();
    EXPECT_EQ(Printed(), "");
    const CCarStructure& structure = ironclad->structure;
    EXPECT_EQ(Describe(structure.GetRootPart()),
              "car#1(body#2(bonnet#3 bumper#4 engine#5 door_left#6 door_right#7) wheel_fl#8 wheel_fr#9 wheel_rl#10 "
              "wheel_rr#11)");
    EXPECT_EQ(structure.partCount, 11);
    EXPECT_EQ(structure.modelRoot, ironclad->GetRootLump());
    EXPECT_EQ(structure.enginePart, VehiclePart_FindByName(structure.GetRootPart(), "engine"));
    const CVehiclePart* bonnet = VehiclePart_FindByName(structure.GetRootPart(), "bonnet");
    ASSERT_EQ(bonnet->welds.size(), 1u);
    ASSERT_EQ(bonnet->welds[0]->jointSet->joints.size(), 1u);
    EXPECT_TRUE(bonnet->welds[0]->jointSet->joints[0]->parameters.Hinge);
    EXPECT_EQ(bonnet->welds[0]->jointSet->joints[0]->parameters.FlapSpring.at(2), 0.5f);
    EXPECT_TRUE(VehiclePart_FindByName(structure.GetRootPart(), "wheel_rr")->parameters.HasWheelRole);
    ASSERT_EQ(structure.wheelLumps.size(), 4u);
    EXPECT_STREQ(structure.wheelLumps[3]->GetName(), "wheel_rr");
    ASSERT_EQ(ironclad->GetSystemsDamage()->units.size(), 4u);
    EXPECT_EQ(ironclad->GetSystemsDamage()->zones[1].total, 1.5f);  // front
    EXPECT_FLOAT_EQ(structure.randomCrumplingMax, 0.03f);
    // The set-up bound the units to their parts and hung the vehicle's health watchers on them.
    CSystemsDamage* systems = ironclad->GetSystemsDamage();
    ASSERT_EQ(systems->units[0]->solidParts.size(), 1u);
    EXPECT_EQ(systems->units[0]->solidParts[0].part, structure.enginePart);
    EXPECT_EQ(systems->units[0]->holdsEngine, 1);
    ASSERT_EQ(systems->units[1]->crushableParts.size(), 1u);
    EXPECT_EQ(systems->units[1]->crushableParts[0].part, bonnet);
    EXPECT_EQ(systems->units[2]->wheels.size(), 4u) << "the brakes hang on the four wheels";
    // The bodywork: the body and its four panels, whose ruin wrecks the car.
    EXPECT_EQ(systems->units[3]->crushableParts.size(), 5u);
    ASSERT_EQ(systems->units[3]->parameters.WastedLinearContribution.size(), 1u);
    EXPECT_FLOAT_EQ(systems->units[3]->parameters.WastedLinearContribution[0].values[0], 0.8f);
    systems->units[0]->healthScale = 0.75f;
    systems->MarkDamaged(false, false);
    systems->Evaluate();
    EXPECT_FLOAT_EQ(ironclad->GetEngineDamage(), 0.25f);
    EXPECT_FLOAT_EQ(ironclad->GetOverallDamage(), 1.0f - systems->overallHealth);
    EXPECT_LT(ironclad->GetOverallDamage(), 0.25f) << "the steering unit is intact";
    // The test's copy of the sample car has lumps without meshes: every part says it has no model, its weld
    // points have nothing to pair with, and the parts that may come off or hang (the bonnet, the bumper, the
    // doors and the wheels) get no collision shape. Its wheel folder is not beside the test's copy: each of
    // the four wheels reports its six lump sets missing. Every wheel's weld has a weakness: none is reported
    // as one that cannot come off. Nothing else is reported.
    EXPECT_EQ(qv_test::LogCapture::Count("couldn't create a collision shape"), 8);
    EXPECT_EQ(qv_test::LogCapture::Count("is non-detachable (weld has no weakness)"), 0);
    EXPECT_EQ(qv_test::LogCapture::Count("had a weakness and joints as well"), 0);
    const int meshless = qv_test::LogCapture::Count("probably no model found") + qv_test::LogCapture::Count("has no model") +
                         qv_test::LogCapture::Count("cannot be paired with anything") +
                         qv_test::LogCapture::Count("couldn't create a collision shape") +
                         qv_test::LogCapture::Count("Can't find wheel or tyre lump");
    EXPECT_EQ(qv_test::LogCapture::Count("Ironclad: Can't find wheel or tyre lump RIM_DAMAGED in [Vehicles]\\WHEELS\\std_wheel\\"), 4);
    EXPECT_EQ(qv_test::LogCapture::Count("Ironclad:"), meshless) << qv_test::LogCapture::Lines();
}

}  // namespace
