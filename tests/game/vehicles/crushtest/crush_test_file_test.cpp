// The crush test file: value texts, the settings that carry over between objects and the ones that start
// afresh, the references, and files that cannot be opened or never close.
#include <gtest/gtest.h>

#include <string>

#include "crushtest_TestSupport.h"
#include "game/vehicles/crushtest/CrushTestFile.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

namespace {

using qv_crushtest_test::CrushTestFixture;

// Feeds the crush test's value parsers and its script loader with good and malformed text and
// checks what they store. The parser tests call free functions directly. The fixture tests write
// XML through LoadText, load it into the fixture's controller and read the outcome from its script
// and its balls. The fixture builds a new controller for every test, so a script loaded by one
// test never reaches the next. Within one script the order of elements matters, because an object
// starts from settings read before it.
TEST(CrushTestValues, BooleansFloatsAndVectors) {
    struct BoolCase {
        const char* text;
        bool value;
    };
    // Only "true" in either case and "1" count as true. Everything else is false rather than an
    // error, and "truer" shows that the whole text is compared, not its beginning.
    for (const BoolCase& c : {BoolCase{"true", true}, BoolCase{"TRUE", true}, BoolCase{"1", true},
                              BoolCase{"false", false}, BoolCase{"yes", false}, BoolCase{"0", false},
                              BoolCase{"", false}, BoolCase{"truer", false}}) {
        EXPECT_EQ(CrushTest_ParseBool(c.text), c.value) << c.text;
    }
    // The start value 7 differs from 2.5, so the first check proves a write and the second that a
    // failed parse makes none.
    float f = 7.0f;
    EXPECT_TRUE(CrushTest_ParseFloat("2.5", &f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_FALSE(CrushTest_ParseFloat("heavy", &f));
    EXPECT_EQ(f, 2.5f) << "no number leaves the value";

    struct VectorCase {
        const char* text;
        bool read;
    };
    // Both brackets and three numbers are required. The vector starts at 9 in each component, so a
    // parser that stored 1 from "(1,2)" before failing would show up in x.
    for (const VectorCase& c : {VectorCase{"(1,2,3)", true}, VectorCase{"1,2,3", false}, VectorCase{"(1,2,3", false},
                                VectorCase{"(1,2)", false}, VectorCase{"()", false}, VectorCase{"(", false},
                                VectorCase{"(a,b,c)", false}}) {
        qvV3 v{9, 9, 9};
        EXPECT_EQ(CrushTest_ParseVector(c.text, &v), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(v.x, 1.0f);
            EXPECT_EQ(v.z, 3.0f);
        } else {
            EXPECT_EQ(v.x, 9.0f) << c.text << ": all three numbers or none";
        }
    }
    EXPECT_EQ(CrushTest_ScriptPath(7), "[SCRIPTS]\\crush_test\\CrushTest_7.xml");
}

// A value read from a crush-test line goes to the caller's place for it: none is a broken rule that stops a
// checking build.
TEST(CrushTestValues, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a number read to nowhere", [] { (void)CrushTest_ParseFloat("1.5", nullptr); }, "CrushTest_ParseFloat needs its number"},
        {"a vector read to nowhere", [] { (void)CrushTest_ParseVector("1 2 3", nullptr); },
         "CrushTest_ParseVector needs its vector"},
    });
}

TEST_F(CrushTestFixture, SettingsCarryOverWhilePlacementStartsAfresh) {
    // The second object is written in lower case with a mixed-case attribute and an unknown
    // element, so element and attribute names must match without regard to case and the unknown
    // one must be skipped.
    ASSERT_EQ(LoadText("<crushtest>"
                       "<SIZE value='2'/>"
                       "<OBJECT><MASS value='50'/><SPHERE/><GRAVITY state='FALSE'/><VELOCITY value='(10,0,0)'/>"
                       "<OMEGA value='(180,0,0)'/><POSITION value='(1,2,3)'/><REFERENCE_WORLD/></OBJECT>"
                       "<object><Velocity Value='10,0,0'/><ignored value='1'/></object>"
                       "</crushtest>"),
              0);
    const auto& script = Script();
    ASSERT_EQ(script.size(), 2u);
    const CCrushTestObject& a = script[0];
    const CCrushTestObject& b = script[1];
    EXPECT_EQ(a.size, 2.0f) << "a SIZE before the first OBJECT";
    EXPECT_EQ(b.size, 2.0f);
    EXPECT_EQ(a.mass, 50.0f);
    EXPECT_EQ(b.mass, 50.0f) << "the mass carries over";
    EXPECT_EQ(b.shape, kWreckingBall_Sphere);
    EXPECT_EQ(b.gravity, 0);
    EXPECT_EQ(a.live, 1);
    // The file gives speeds in miles per hour and the object keeps metres per second: 10 x 0.44704
    // = 4.4704. The spin below is given in degrees per second and kept in radians, so 180 becomes
    // pi.
    EXPECT_NEAR(a.velocity.x, 4.4704f, 1e-5f);
    EXPECT_NEAR(a.spin.x, 3.14159265f, 1e-5f);
    EXPECT_EQ(a.placementMode, kCrushTestReference_World);
    EXPECT_EQ(a.position.z, 3.0f);
    EXPECT_EQ(b.velocity.x, 0.0f) << "no brackets: no velocity, and the previous object's is not kept";
    EXPECT_EQ(b.position.z, 0.0f);
    EXPECT_EQ(b.placementMode, kCrushTestReference_Car) << "the default reference";
    EXPECT_EQ(b.referenceLump, nullptr) << "only REFERENCE_CAR fills the lump";
    EXPECT_EQ(controller->balls.size(), 2u) << "one ball per object";
}

TEST_F(CrushTestFixture, ReferenceLumpIsFoundInTheLevelOrLeftOut) {
    auto* post = new QV::Lump("Lamp_Post");
    level->AppendChild(post);
    ASSERT_EQ(LoadText("<CRUSHTEST><OBJECT><REFERENCE_LUMP lump='lamp_post'/></OBJECT>"
                       "<OBJECT><REFERENCE_LUMP lump='nowhere'/></OBJECT><OBJECT><REFERENCE_LUMP/></OBJECT></CRUSHTEST>"),
              0);
    const auto& script = Script();
    ASSERT_EQ(script.size(), 3u);
    EXPECT_EQ(script[0].referenceLump, post) << "found without regard to case";
    // A name that matches no lump and a missing name end alike: the mode still says lump while the
    // pointer is null, so code that reads the pointer has to test it.
    for (std::size_t k = 1; k < 3; ++k) {
        EXPECT_EQ(script[k].placementMode, kCrushTestReference_Lump);
        EXPECT_EQ(script[k].referenceLump, nullptr);
    }
}

TEST_F(CrushTestFixture, MissingOrUnfinishedFilesChangeNothing) {
    ASSERT_EQ(LoadText("<CRUSHTEST><OBJECT/></CRUSHTEST>"), 0);
    ASSERT_EQ(controller->balls.size(), 1u);
    // The address is kept, not the contents, so that even a replacement by an equal script would
    // be noticed.
    const auto* before = controller->script.get();
    // This file was never written, and 20 is the result for one that cannot be opened. The next
    // three loads answer 0 although none of them replaces the script, so 0 does not mean that a
    // new script was taken over.
    EXPECT_EQ(CrushTest_LoadScriptFile(controller.get(), temp.Path() + "/CrushTest_9.xml"), 20);
    EXPECT_EQ(LoadText("<CRUSHTEST><OBJECT/><OBJECT/>", "CrushTest_1.xml"), 0) << "an unfinished file still parses";
    EXPECT_EQ(LoadText("<OBJECT/>", "CrushTest_2.xml"), 0) << "an object outside CRUSHTEST";
    EXPECT_EQ(LoadText("not xml at all", "CrushTest_3.xml"), 0);
    EXPECT_EQ(controller->script.get(), before) << "the script is kept";
    EXPECT_EQ(controller->balls.size(), 1u) << "and its balls";
}

TEST_F(CrushTestFixture, LoadingSwitchesDamageOn) {
    // Damage is switched off first, since otherwise the last check would hold without the load
    // doing anything. The load's own result is not looked at.
    Damage_ToggleCheat();
    ASSERT_TRUE(Damage_IsDisabled());
    CrushTest_LoadScript(controller.get(), 0);
    EXPECT_FALSE(Damage_IsDisabled());
}

}  // namespace

namespace {

TEST_F(CrushTestFixture, TheSampleScriptPlacesTwoBalls) {
    // This script comes from the sample data folder instead of LoadText, so a change to that file
    // has to be matched in the values expected below.
    ASSERT_EQ(CrushTest_LoadScriptFile(controller.get(), QV_SAMPLE_DATA_DIR "/Data_Core/Content/SCRIPTS/crush_test/CrushTest_0.xml"), 0);
    const auto& script = Script();
    ASSERT_EQ(script.size(), 2u);
    EXPECT_EQ(script[0].shape, kWreckingBall_Sphere);
    EXPECT_EQ(script[1].shape, kWreckingBall_Spike);
    EXPECT_EQ(script[1].mass, 1500.0f) << "the mass before the first object carries";
    EXPECT_EQ(script[1].size, 0.8f) << "and so does the first object's size";
    EXPECT_EQ(script[1].autoDelete, 1);
    EXPECT_EQ(controller->balls.size(), 2u);
}

}  // namespace
