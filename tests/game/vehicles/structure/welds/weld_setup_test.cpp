// The weld set-up: the partner found by name, the checks of weakness, limits, joints and welds with their
// messages and repairs, ganged welds, joint order, detachability, and welds found by colour.
#include <gtest/gtest.h>

#include <string>

#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/structure/welds/WeldSetUp.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::StructureTest;

// The base for tests that write a structure text, load it, and then read back what the checks left
// on the parts and what they reported. The checks run inside the load, so a test sets tokens
// before calling Load and starts its log capture first as well.
class WeldSetUp : public StructureTest {
protected:
    // car > body > (a, b, c)
    void SetUp() override {
        // The base set-up comes first, since it creates the model that AddLump hangs the lumps on.
        StructureTest::SetUp();
        QV::Lump* body = AddLump("body");
        // The three lumps exist in every test, whether or not its structure text has a part for
        // each of them.
        for (const char* name : {"a", "b", "c"}) AddLump(name, body);
    }
    // Reads the strength as the set-up left it, from the part's first weld unless told otherwise.
    // The part and the weld must exist; neither is checked.
    float Weakness(const char* part, int weld = 0) { return Part(part)->welds[static_cast<std::size_t>(weld)]->parameters.Weakness; }
};

// Each row: the parts under body (body itself is crushable and welded to the root), the message expected
// once, and what the repair left.
TEST_F(WeldSetUp, EachCheckReportsAndRepairs) {
    // A negative Weakness in a file is a token to be looked up and not a strength. -2 is entered
    // here as 0.3, while -7 is left out on purpose for the row with the unknown token.
    game->Add(game->Damage_WeldWeaknessToken, -2.0f, 0.3f);
    struct Case {
        const char* what;
        const char* parts;
        // Null when the row makes no claim about the log; the weakness and the detachable flag are
        // still checked.
        const char* message;
        const char* part;
        float weakness;  // of the part's first weld afterwards
        bool detachable;
    };
    // Some results need tracing. The raised limit leaves the Weakness of 0.5 as it was. With the
    // partner missing, the set-up stops before the token lookup, so -7 stays in the weld and the
    // part stays detachable. In the last row b is a child of body and not of a, so its weld to the
    // detachable a goes from no weakness to 1.
    const Case cases[] = {
        {"a solid part welded twice to a crushable parent keeps its first weld",
         "<PART name='a'><WELD PARTNER='body' NAME='one'>CWeldParameters:Set_Weakness(0.1)</WELD>"
         "<WELD PARTNER='body' NAME='two'/></PART>",
         "Racer: a is solid but is welded in more than one place to a crushable part. How can this be? What is it "
         "meant to do?! Poor part!",
         "a", 0.1f, true},
        {"an unbreakable weld beside a jointed one",
         "<PART name='a'>CDamageParameters:Set_Crushability(1)<WELD PARTNER='body'/>"
         "<WELD PARTNER='car'><JOINT NAME='j'/></WELD></PART>",
         "Racer: a has an unbreakable weld, but also a joint - that makes no sense!", "a", 0.0f, false},
        {"a weld with a weakness and joints",
         "<PART name='a'><WELD PARTNER='body'>CWeldParameters:Set_Weakness(0.5)<JOINT NAME='j'>"
         "CWeldJointParameters:Set_Weakness(2)</JOINT></WELD></PART>",
         "Racer: Weld in a had a weakness and joints as well. This is BAD. The weakness has been zeroed to prevent the "
         "world from ending.",
         "a", 0.0f, true},
        {"a known weakness token",
         "<PART name='a'><WELD PARTNER='body'>CWeldParameters:Set_Weakness(-2)</WELD></PART>", nullptr, "a", 0.3f, true},
        {"an unknown weakness token",
         "<PART name='a'><WELD PARTNER='body'>CWeldParameters:Set_Weakness(-7)</WELD></PART>",
         "Racer: Couldn't find weld weakness token -7 on a - setting weakness to zero", "a", 0.0f, false},
        {"an absolute limit below the strength",
         "<PART name='a'><WELD PARTNER='body'>CWeldParameters:Set_Weakness(0.5) "
         "CWeldParameters:Set_AbsoluteLimit(0.2)</WELD></PART>",
         "Racer: ERROR! Weld between a and body has an absolute limit of 0.200000 which is smaller than its strength "
         "of 0.500000. Limit is being raised to the strength.",
         "a", 0.5f, true},
        {"a very large strength",
         "<PART name='a'><WELD PARTNER='body'>CWeldParameters:Set_Weakness(1.5)</WELD></PART>",
         "Racer: Weld between a and body had a very large strength of 1.500000. Are you sure this is what you meant?",
         "a", 1.5f, true},
        {"a missing partner ends that weld's set-up",
         "<PART name='a'><WELD PARTNER='nobody'>CWeldParameters:Set_Weakness(-7)</WELD></PART>",
         "Racer: Weld in a is looking for partner part nobody which doesn't exist", "a", -7.0f, true},
        {"a weldless weakness towards a detachable part that is not the parent",
         "<PART name='a'><WELD PARTNER='body'>CWeldParameters:Set_Weakness(0.2)</WELD></PART>"
         "<PART name='b'><WELD PARTNER='a'/></PART>",
         "Racer: ERROR! b is welded to a which is detachable. But it's not a child of it, and the weld has no "
         "weakness. So if a detached, b would have no option but to be orphaned.",
         "b", 1.0f, true},
    };
    for (const Case& c : cases) {
        // A new vehicle for each row gives it an empty structure to load into. The name matters,
        // because the expected messages begin with it.
        vehicle = NewVehicle("Racer");
        // Made anew in each pass, so that the count below covers this row's load and not the
        // messages of earlier rows.
        qv_test::LogCapture capture;
        ASSERT_EQ(Load(std::string("<ROOT name='car'><PART name='body'>CDamageParameters:Set_Crushability(1)"
                                   "<WELD PARTNER='car'/>") +
                       c.parts + "</PART></ROOT>"),
                  0)
            << c.what;
        if (c.message) {
            EXPECT_EQ(qv_test::LogCapture::Count(c.message), 1) << c.what << "\n" << qv_test::LogCapture::Lines();
        }
        EXPECT_EQ(Weakness(c.part), c.weakness) << c.what;
        EXPECT_EQ(Part(c.part)->detachable != 0, c.detachable) << c.what;
    }
    // The orphan message has a second line, six blanks in.
    vehicle = NewVehicle("Racer");
    qv_test::LogCapture capture;
    // Loads the last row of the table again, by its index 8. A row added before it would shift
    // that index and load a different case here.
    ASSERT_EQ(Load(std::string("<ROOT name='car'><PART name='body'>CDamageParameters:Set_Crushability(1)"
                               "<WELD PARTNER='car'/>") +
                   cases[8].parts + "</PART></ROOT>"),
              0);
    // The leading line break is part of the searched text, so this also checks that the second
    // line follows within the same message.
    EXPECT_EQ(qv_test::LogCapture::Count("\n      The weld needs to be removed (if possible - e.g. IK is handling the "
                                         "tracking anyway) or given a weakness. For now, it is being given a very high "
                                         "weakness of 1m."),
              1)
        << qv_test::LogCapture::Lines();
}

TEST_F(WeldSetUp, ACrushablePartWeldedToAWeldedSolidParentBecomesSolid) {
    qv_test::LogCapture capture;
    // The body is given no crushability, which makes it solid, and it has a weld of its own. A
    // crushable part under it is then the forbidden pair, and the part is changed, not its parent.
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/>"
                   "<PART name='a'>CDamageParameters:Set_Crushability(1)<WELD PARTNER='body'/></PART></PART></ROOT>"),
              0);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Crushable part 'a' is welded to solid part 'body'. This is Very "
                                         "Naughty. 'a' has been made solid during loading to avoid problems."),
              1);
    EXPECT_TRUE(Part("a")->IsSolid());
    // The weld has no weakness, but the body is the part's parent, so the check for orphaned parts
    // must keep quiet.
    EXPECT_EQ(qv_test::LogCapture::Count("      The weld needs to be removed"), 0);
}

TEST_F(WeldSetUp, JointsSortWeakestFirstWithUnweakenedOnesLastAndGangsResolveByName) {
    qv_test::LogCapture capture;
    // The joints stand in the file as zero, five, three, so an order left as read would fail. The
    // gang list of bw names four welds: one that can break, one with weakness 0, one that does not
    // exist, and one on the same part without a weakness. The weld cw belongs to c, which comes
    // after b, so gangs can be resolved only once the later parts are read.
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/>"
                   "<PART name='a'><WELD PARTNER='body' NAME='hinge'>"
                   "<JOINT NAME='zero'/><JOINT NAME='five'>CWeldJointParameters:Set_Weakness(5)</JOINT>"
                   "<JOINT NAME='three'>CWeldJointParameters:Set_Weakness(3)</JOINT></WELD></PART>"
                   "<PART name='b'><WELD PARTNER='body' NAME='bw'>CWeldParameters:Set_Weakness(0.2)"
                   " CWeldParameters:Add_GangedBreak('cw') CWeldParameters:Add_GangedBreak('hinge')"
                   " CWeldParameters:Add_GangedBreak('nowhere') CWeldParameters:Add_GangedBreak('tight')</WELD>"
                   "<WELD PARTNER='body' NAME='tight'/></PART>"
                   "<PART name='c'><WELD PARTNER='body' NAME='cw'>CWeldParameters:Set_Weakness(0.4)</WELD></PART>"
                   "</PART></ROOT>"),
              0);
    const auto& joints = Part("a")->welds[0]->jointSet->joints;
    ASSERT_EQ(joints.size(), 3u);
    // Joining the names checks the whole order at once: weakness 3, then 5, then 0, which sorts
    // last because it means no weakness and not the weakest.
    EXPECT_EQ(joints[0]->name + joints[1]->name + joints[2]->name, "threefivezero");
    const CWeld& bw = *Part("b")->welds[0];
    // An ASSERT, because the next lines read the first element. Of the four names, cw alone is
    // kept.
    ASSERT_EQ(bw.ganged.size(), 1u);
    EXPECT_EQ(bw.ganged[0].first, Part("c"));
    EXPECT_EQ(bw.ganged[0].second, Part("c")->welds[0].get());
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Weld in b was ganged to weld in a which has no weakness and thus "
                                         "cannot break."),
              1)
        << "the hinge weld's weakness is 0; its joints would forbid it too";
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Weld in b was ganged to weld in b which has no weakness"), 1);
    // A name that matches no weld is dropped without any message, unlike a weld that is found but
    // cannot break.
    EXPECT_EQ(qv_test::LogCapture::Count("nowhere"), 0);
    EXPECT_EQ(PartWelds_FindByName(Part("b"), "Tight"), nullptr) << "names are compared exactly";
    EXPECT_EQ(PartWelds_FindByName(Part("b"), "tight"), Part("b")->welds[1].get());
}

TEST_F(WeldSetUp, ColourWeldsMatchExactlyFirstThenWithinTheTolerance) {
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/>"
                   "<PART name='a'><WELD PARTNER='body' NAME='solid'/><WELD PARTNER='body' NAME='greyish'/>"
                   "<WELD PARTNER='body' NAME='bounds'/></PART></PART></ROOT>"),
              0);
    // The tolerance applies to each colour channel by itself and includes its limit: a difference
    // of 10 still matches, 11 does not.
    game->Damage_WeldColourTolerance = 10;
    CVehiclePart* a = Part("a");
    // The packed words as the weld's colour gives them (alpha in the top byte).
    const std::uint32_t words[] = {0xFF808080u, 0x006E5A64u, 0x00646464u};
    const WeldSelectionMode modes[] = {kWeldSelection_VertexColour, kWeldSelection_VertexColour, kWeldSelection_Bounds};
    for (int i = 0; i < 3; ++i) {
        a->welds[static_cast<std::size_t>(i)]->parameters.PackedColour = words[i];
        a->welds[static_cast<std::size_t>(i)]->parameters.SetSelectionMode(modes[i]);
    }
    // Read back from the weld and not from the table, so that the search is given the very word
    // the weld holds.
    const std::uint32_t greyish = a->welds[1]->parameters.PackedColour;
    EXPECT_EQ(PartWelds_FindByColour(a, greyish), a->welds[1].get()) << "the whole word, silently";
    qv_test::LogCapture capture;
    // No colour weld holds this word exactly, so the tolerance decides: (110,90,100) is off by 10,
    // 10 and 0 and matches, while (128,128,128) is 28 away.
    EXPECT_EQ(PartWelds_FindByColour(a, 0x646464), a->welds[1].get()) << "only colour welds take part";
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Vertices in weld in a were only colour matched thanks to the "
                                         "tolerance. Looking for (100,100,100), found (110,90,100)."),
              1)
        << qv_test::LogCapture::Lines();
    // Alpha 1.0 never matches the colour word exactly: only by tolerance.
    const std::uint32_t solid = a->welds[0]->parameters.PackedColour;
    // The mask removes the alpha, so 0x00808080 is compared with 0xFF808080. The whole words
    // differ, and the weld is found by its channels, which are off by 0; the message is therefore
    // still reported.
    EXPECT_EQ(PartWelds_FindByColour(a, solid & 0xFFFFFFu), a->welds[0].get());
    EXPECT_EQ(qv_test::LogCapture::Count("found (128,128,128)"), 1);
    // A weld of (111, 100, 100) is 11 away from (100, 100, 100).
    a->welds[1]->parameters.PackedColour = 0x006F6464u;
    // Red is now 11 off, the grey weld is 28 off and the bounds weld takes no part, so the search
    // ends with null.
    EXPECT_EQ(PartWelds_FindByColour(a, 0x646464), nullptr);
}

}  // namespace
