// Weld, weld-joint and systems-damage unit parameters: the weld's packed colour and selection mode, the
// joint's location default and spring table, the unit's keyed maps, and each class's chunk and methods.
#include <cstdint>
#include <limits>
#include <string>

#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/tuning/structure/CUnitParameters.h"
#include "game/tuning/structure/CWeldJointParameters.h"
#include "game/tuning/structure/CWeldParameters.h"
#include "tuning_test_support.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

namespace weld_joint_unit_test {

using qv_tuningtest::TuningTest;

// Adds a chunk helper to the tuning fixture, whose constructor resets the class registry and
// builds a new script context, so classes bound in one test leave nothing behind for the next.
class StructureParameters : public TuningTest {
protected:
    // Runs an element's text against an object through a runner of the class, as the structure reader
    // does; returns what it printed.
    std::string Chunk(const char* class_name, CParameterObject& object, const std::string& text,
                      int* result = nullptr) {
        // Clearing first means the returned text belongs to this chunk alone, which lets a caller
        // compare it with "" to prove a clean run.
        ClearPrinted();
        ParameterChunkRunner runner(class_name);
        const int status = runner.RunText(text, &object);
        // The status is optional; the empty unit chunk below is the case that reads it, where -1
        // comes back although nothing is printed.
        if (result) *result = status;
        return Printed();
    }
};

// ---- Weld ----------------------------------------------------------------------------------------------

// A weld's vertices are read by their place among those it holds: any other place is a broken rule that
// stops a checking build.
TEST_F(StructureParameters, ABrokenRuleStopsACheckingBuild) {
    // With asserts off the call below would not stop, so there would be no fatal error to look
    // for.
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        // An earlier test's fatal error, raised in this process, leaves the report guard shut: the child
        // starts from a fresh report state.
        {"a vertex of a weld that holds none",
         [] {
             qv_Debug_ResetState();
             (void)CWeldParameters().GetCarSpaceVertex(0);
         },
         "by its place among them"},
    });
}

TEST_F(StructureParameters, ANewWeldHasNoSelectionAndAnOpaqueBlackColour) {
    CWeldParameters weld;
    EXPECT_EQ(weld.SelectionMode, kWeldSelection_NotSet);
    EXPECT_EQ(weld.Break, -1);
    // Alpha sits in the top byte: 1.0 packs as 255, or 0xFF, above three zero colour bytes.
    EXPECT_EQ(weld.PackedColour, 0xFF000000u);
    EXPECT_EQ(weld.VertexColour.a, 1.0f);
    EXPECT_EQ(weld.VertexColour.r + weld.VertexColour.g + weld.VertexColour.b, 0.0f);
    EXPECT_TRUE(weld.CarSpaceVertex.empty() && weld.PartSpaceVertex.empty() && weld.GangedBreak.empty() &&
                weld.WeldFailurePartEmitter.empty());
    // The native mode setter runs no hook: the packed colour keeps its value after a direct edit.
    weld.VertexColour = qvColour{1.0f, 0.0f, 0.0f, 1.0f};
    weld.SetSelectionMode(kWeldSelection_Bounds);
    EXPECT_EQ(weld.PackedColour, 0xFF000000u);
    EXPECT_EQ(weld.SelectionMode, kWeldSelection_Bounds);
    // The weld set-up calls the hook itself after editing fields.
    weld.OnChanged();
    // The hook packs alpha as 0xFF << 24 and red as 0xFF << 16. It also works out the mode afresh,
    // so the Bounds set by hand above is lost: both corners are still at the origin and the vertex
    // lists are empty, which leaves the colour to select.
    EXPECT_EQ(weld.PackedColour, 0xFFFF0000u);
    EXPECT_EQ(weld.SelectionMode, kWeldSelection_VertexColour);
}

TEST_F(StructureParameters, TheWeldChunkChoosesHowVerticesAreSelected) {
    struct Case {
        const char* chunk;
        std::uint32_t packed;
        qvS32 mode;
    };
    // The cases fix an order of precedence: a vertex in either list beats bounds, bounds beat the
    // colour, and a packed colour of zero leaves the mode unset. The second chunk supplies all
    // three kinds and ends as VertexList. Two corners at the origin count as no bounds, so that
    // case falls back to the colour. Set_Weakness touches none of the inputs, yet its setter still
    // runs the hook, and the default opaque black is non-zero, so the mode moves from NotSet to
    // VertexColour.
    const Case cases[] = {
        {"CWeldParameters:Set_VertexColour( 1, 0, 0, 1 )", 0xFFFF0000u, kWeldSelection_VertexColour},
        {"CWeldParameters:Set_VertexColour( 1, 0, 0, 1 )\n"
         "CWeldParameters:Set_Bounds( {0, 0, 0}, {1, 1, 1} )\n"
         "CWeldParameters:Add_CarSpaceVertex( {1, 2, 3} )",
         0xFFFF0000u, kWeldSelection_VertexList},
        {"CWeldParameters:Add_PartSpaceVertex( {0, 0, 0} )", 0xFF000000u, kWeldSelection_VertexList},
        {"CWeldParameters:Set_Bounds( {0, 0, 0}, {1, 1, 1} )", 0xFF000000u, kWeldSelection_Bounds},
        {"CWeldParameters:Set_Bounds( {0, 0, 0}, {0, 0, 0} )", 0xFF000000u, kWeldSelection_VertexColour},
        {"CWeldParameters:Set_VertexColour( 0, 0, 0, 0 )", 0u, kWeldSelection_NotSet},
        {"CWeldParameters:Set_Weakness( 0.5 )", 0xFF000000u, kWeldSelection_VertexColour},
    };
    for (const Case& c : cases) {
        CWeldParameters weld;
        EXPECT_EQ(Chunk("CWeldParameters", weld, c.chunk), "") << c.chunk;
        EXPECT_EQ(weld.PackedColour, c.packed) << c.chunk;
        EXPECT_EQ(weld.SelectionMode, c.mode) << c.chunk;
    }
}

TEST_F(StructureParameters, ColoursOutsideTheUnitRangePackWithoutClampingAndDefinedly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        qvColour colour;
        std::uint32_t packed;
    };
    // A channel is multiplied by 255, cut to a whole number, shifted and ORed in. Blue 0.5 gives
    // 127.5 and so 0x7F. Red 510 is 0x1FE, which shifted by 16 is 0x01FE0000; ORed with alpha's
    // 0xFF000000 it gives 0xFFFE0000, where adding would carry out of the word. A converted
    // 0x80000000 is shifted out entirely in red, green or alpha, and survives only in blue, which
    // is not shifted.
    const Case cases[] = {
        // Red 2.0 is 510: its ninth bit spills into alpha's lowest.
        {{2.0f, 0.0f, 0.0f, 1.0f}, 0xFFFE0000u},
        {{0.0f, 0.0f, 0.5f, 0.0f}, 0x0000007Fu},
        // NaN and out-of-range channels convert as x86 does (0x80000000), which then spills.
        {{nan, 1e30f, -1e30f, 1.0f}, 0xFF000000u},
        {{0.0f, 0.0f, 0.0f, nan}, 0u},
        {{0.0f, 0.0f, nan, 0.0f}, 0x80000000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WeldParameters_PackColour(c.colour), c.packed) << c.colour.r << " " << c.colour.g << " "
                                                                 << c.colour.b << " " << c.colour.a;
        CWeldParameters weld;
        // The typed setter runs the change hook, unlike a plain assignment to the member, so the
        // packed colour must already match here without a call to OnChanged.
        weld.Set(weld.VertexColour, c.colour);
        EXPECT_EQ(weld.PackedColour, c.packed);
    }
    // A NaN corner is not the origin: the box selects.
    CWeldParameters weld;
    weld.SetBounds(qvV3{nan, 0.0f, 0.0f}, qvV3{});
    EXPECT_EQ(weld.SelectionMode, kWeldSelection_Bounds);
}

TEST_F(StructureParameters, WeldListsAndBoundsCrossTheScriptInOrder) {
    CWeldParameters weld;
    Bind("w", &weld);
    Do("w:Set_Bounds({1, 2, 3}, {4, 5, 6}); w:Add_CarSpaceVertex({7, 8, 9}); w:Add_GangedBreak('door')\n"
       "w:Add_WeldFailurePartEmitter('sparks', {0, 1, 0}, 2); w:Add_WeldFailurePartnerEmitter('dust', {1, 0, 0}, 3)");
    EXPECT_EQ(Eval("w:Get_Bounds()"), "userdata,userdata");
    // Get_Bounds returns two vectors. The first select passes both on, but the field access keeps
    // only the first, giving the z of {1, 2, 3}; the second select starts at the other corner and
    // gives the x of {4, 5, 6}.
    EXPECT_EQ(Eval("select(1, w:Get_Bounds()).z, select(2, w:Get_Bounds()).x"), "3,4");
    // Script indices count from 0, not from 1 as Lua tables usually do.
    EXPECT_EQ(Eval("w:Get_CarSpaceVertex(0).y, w:Get_GangedBreak(0)"), "8,door");
    EXPECT_EQ(weld.CarSpaceVertexCount(), 1);
    EXPECT_EQ(weld.GetCarSpaceVertex(0).z, 9.0f);
    ASSERT_EQ(weld.WeldFailurePartnerEmitter.size(), 1u);
    EXPECT_EQ(weld.WeldFailurePartnerEmitter[0].name, "dust");
    EXPECT_EQ(weld.WeldFailurePartnerEmitter[0].value, 3.0f);
    // With one entry held, 0 is the only valid index. The script getter reports a bad index as a
    // Lua error, while the native vertex getter asserts.
    ExpectOutcome("w:Get_GangedBreak(5)", "index 5 out of range (0 to 0)");
    // The emitter lists can be added to but not read from script. Looking the names up with a dot
    // gives nil, where calling them would raise an error.
    EXPECT_EQ(Eval("w.Get_WeldFailurePartEmitter, w.Get_WeldFailurePartnerEmitter"), "nil,nil");
    // The count pins the whole set of script methods, so adding or removing a property or a getter
    // means changing this number too.
    EXPECT_EQ(MethodCount("CWeldParameters"), 20);
}

TEST_F(StructureParameters, AWeldChunkSetsItsOwnWeldOnly) {
    CWeldParameters first;
    CWeldParameters second;
    // The chunk names the class, not an object; the object handed to the runner decides which weld
    // is changed.
    EXPECT_EQ(Chunk("CWeldParameters", first, "CWeldParameters:Set_Weakness( 0.5 )"), "");
    EXPECT_EQ(first.Weakness, 0.5f);
    EXPECT_EQ(second.Weakness, 0.0f);
    // No range tests here: the weld set-up reads what the data gives.
    EXPECT_EQ(Chunk("CWeldParameters", second, "CWeldParameters:Set_ChanceOfFailure( -7 )"), "");
    EXPECT_EQ(second.ChanceOfFailure, -7);
}

// ---- Weld joint -------------------------------------------------------------------------------------------

TEST_F(StructureParameters, AJointLiesFarAwayUntilItsChunkPlacesIt) {
    CWeldJointParameters joint;
    Bind("j", &joint);
    // A new joint's three coordinates hold the "unset" marker, not zero, so a joint really placed
    // at the origin can be told from one that was not placed.
    EXPECT_EQ(Eval("j:Get_JointLocation().x, j:Get_JointLocation().y, j:Get_JointLocation().z"), "10000,10000,10000");
    EXPECT_EQ(Eval("j:Get_Hinge(), j:Get_Weakness(), j:Get_JointAxis().x"), "false,0,0");
    EXPECT_EQ(Chunk("CWeldJointParameters", joint, "CWeldJointParameters:Set_Hinge( true )"), "");
    EXPECT_TRUE(joint.Hinge);
    EXPECT_EQ(joint.MinLimit + joint.MaxLimit + joint.MinLimit2 + joint.MaxLimit2 + joint.MinTwistLimit +
                  joint.MaxTwistLimit,
              0.0f);
    // Set_Hinge must leave the location alone: running a chunk does not by itself count as placing
    // the joint.
    EXPECT_EQ(joint.JointLocation.y, kQvJointLocationUnset);
    // A second joint runs the clear pass and the defaults on itself, with no new descriptors.
    CWeldJointParameters second;
    EXPECT_FALSE(second.Hinge);
    EXPECT_EQ(second.JointLocation.z, kQvJointLocationUnset);
    // Descriptors belong to the class entry and not to the object, so the count stays at 16 after
    // two joints have been built.
    EXPECT_EQ(PropertyClassRegistry_Find("CWeldJointParameters")->descriptors.size(), 16u);
    EXPECT_EQ(MethodCount("CWeldJointParameters"), 32);
}

TEST_F(StructureParameters, FlapSpringsKeepTheFirstStrengthAndReadsInsertZero) {
    CWeldJointParameters joint;
    Bind("j", &joint);
    Do("j:Add_FlapSpring(3, 0.5); j:Add_FlapSpring(3, 0.8)");
    // Eval writes the expression into its script twice, once to count the values and once to store
    // them, so the read of 7 runs twice; the first inserts the zero and the second finds it.
    EXPECT_EQ(Eval("j:Get_FlapSpring(3), j:Get_FlapSpring(7)"), "0.5,0");
    EXPECT_EQ(joint.FlapSpring.count(7), 1u);
    // The read above has already put 7 in the table, so this strength is dropped. Springs must
    // therefore be added before their keys are read.
    Do("j:Add_FlapSpring(7, 0.9)");
    EXPECT_EQ(joint.GetFlapSpring(7), 0.0f);
    EXPECT_EQ(joint.GetFlapSpring(-2), 0.0f);
    // The keys are 3, which was added, and 7 and -2, which were only read. The native getter
    // inserts just as the script one does.
    EXPECT_EQ(joint.FlapSpring.size(), 3u);
}

// ---- Systems-damage unit ---------------------------------------------------------------------------------

TEST_F(StructureParameters, ANewUnitIsFullyWeakAndItsEmptyChunkRunsNothing) {
    CUnitParameters unit;
    int status = 0;
    EXPECT_EQ(Chunk("CUnitParameters", unit, "", &status), "");
    // An empty text is told apart by its status alone, since it prints no error.
    EXPECT_EQ(status, -1);
    Bind("u", &unit);
    EXPECT_EQ(Eval("u:Get_Weakness(), u:Get_Trailer(), u:Get_WastedContribution(), u:Get_AIWastedContribution(), "
                   "u:Get_HumanWastedContribution(), u:Get_DamageEffect_Brakes(), u:Get_DamageEffect_Steering(), "
                   "u:Get_DamageEffect_Drive()"),
              "1,false,0,0,0,0,0,0");
    EXPECT_EQ(MethodCount("CUnitParameters"), 29);
    // Linear contributions can only be added from script, and solid parts are queried with
    // Test_SolidPart instead of a getter.
    EXPECT_EQ(Eval("u.Get_WastedLinearContribution, u.Get_SolidPart"), "nil,nil");
}

TEST_F(StructureParameters, UnitMapsUseExactKeysAndKeepTheFirstValue) {
    CUnitParameters unit;
    Bind("u", &unit);
    Do("u:Add_Vulnerability('front', 2); u:Add_Vulnerability('front', 3); u:Add_Vulnerability('Front', 4)");
    EXPECT_EQ(Eval("u:Get_Vulnerability('front'), u:Get_Vulnerability('Front')"), "2,4");
    // Has only looks and does not insert, so it can show the difference the Get on the next line
    // makes: "rear" is absent before it and present after.
    EXPECT_FALSE(unit.HasVulnerability("rear"));
    EXPECT_EQ(Eval("u:Get_Vulnerability('rear')"), "0");
    EXPECT_TRUE(unit.HasVulnerability("rear"));
    Do("u:Add_Vulnerability('rear', 5)");
    EXPECT_EQ(unit.GetVulnerability("rear"), 0.0f);

    // Test, unlike Get, leaves the map as it was, so the later Add of 'x' still takes effect.
    EXPECT_EQ(Eval("u:Test_SolidPart('x')"), "false");
    EXPECT_FALSE(unit.HasSolidPart("x"));
    Do("u:Add_SolidPart('x', 1, 2); u:Add_SolidPart('x', 3, 4); u:Add_CrushablePart('bonnet', 5, 6)");
    // Solid and crushable parts are kept in separate maps: 'x' is found in the first only.
    EXPECT_EQ(Eval("u:Test_SolidPart('x'), u:Test_CrushablePart('x'), u:Test_CrushablePart('bonnet')"),
              "true,false,true");
    // The second Add for 'x' is ignored, so the pair is still (1, 2) and not (3, 4).
    EXPECT_EQ(unit.GetSolidPart("x").second, 2.0f);
    EXPECT_EQ(unit.CrushablePart.at("bonnet").first, 5.0f);

    // This read comes before the Add on purpose: it stores 0 under track 1, the 0.7 that follows
    // is ignored, and the later read still gives 0. The wheels were not read first, so they keep
    // 0.25 and 0.5.
    EXPECT_EQ(Eval("u:Get_CaterpillarTrack(1)"), "0");
    Do("u:Add_CaterpillarTrack(1, 0.7); u:Add_IndexedComplicatedWheel(2, 0.25); u:Add_ComplicatedWheel('FL', 0.5)");
    EXPECT_EQ(Eval("u:Get_CaterpillarTrack(1), u:Get_IndexedComplicatedWheel(2), u:Get_ComplicatedWheel('FL')"),
              "0,0.25,0.5");
    EXPECT_EQ(unit.GetComplicatedWheel("RR"), 0.0f);
    // The entries are "FL", which was added, and "RR", which the native read just inserted.
    EXPECT_EQ(unit.ComplicatedWheel.size(), 2u);

    // This is a list and not a keyed map, so two equal entries are both kept.
    Do("u:Add_WastedLinearContribution(1, 2, 3); u:Add_WastedLinearContribution(1, 2, 3)");
    ASSERT_EQ(unit.WastedLinearContribution.size(), 2u);
    EXPECT_EQ(unit.WastedLinearContribution[1].values[2], 3.0f);
    ExpectOutcome("u:Add_WastedLinearContribution(1, 2)", "[expected qvScalar]");
    // The call with too few numbers must fail before anything is appended, leaving no half-filled
    // entry.
    EXPECT_EQ(unit.WastedLinearContribution.size(), 2u);
}

TEST_F(StructureParameters, EveryOneValuePropertyReachesItsOwnMember) {
    CWeldParameters weld;
    CWeldJointParameters joint;
    CUnitParameters unit;
    Bind("w", &weld);
    Bind("j", &joint);
    Bind("u", &unit);
    auto run = [this](const std::string& text) { Do(text); };
    // The sweep sets values through the global and reads them back through the object, so both
    // must name the same one. It passes over containers and properties without a getter, which is
    // why the tests above check those by hand.
    qv_tuningtest::RoundTripSweep(Lua(), weld, "w", run);
    qv_tuningtest::RoundTripSweep(Lua(), joint, "j", run);
    qv_tuningtest::RoundTripSweep(Lua(), unit, "u", run);
}

}  // namespace weld_joint_unit_test
