// The crush test controller and its script objects: the actions on the defaults and the selected ball, the
// mode switches, the status lines, ball hits, and the placement and launch of scripted balls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "crushtest_TestSupport.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/system/console/qv_Console.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/crushtest/CCrushTestObject.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/damage/CrushTestHooks.h"

namespace {

using qv_crushtest_test::CrushTestFixture;

// Drives the crush test controller the way a game frame does: a CrushTestInput goes into
// CrushTest_ApplyInput, and the tests read the result from the controller's fields, its status
// lines and the balls' lumps and physics objects. The two helpers build an input with a single
// action, pressed or let go, and which of the two counts depends on the action. Ball and script
// actions need the mode to be on, so tests call CrushTest_Activate or send the toggle first. Later
// tests reach the same controller through the damage code's questions, console commands and a
// mouse over a small viewport.
CrushTestInput Pressed(std::int32_t action) {
    CrushTestInput input;
    input.pressed[static_cast<std::size_t>(action)] = true;
    return input;
}

// Mass, size and shape change when their key is let go, whereas toggles, adding, selecting and
// deleting act on the press. An input of the wrong kind is ignored without any message, so a new
// test has to pick the matching helper.
CrushTestInput Released(std::int32_t action) {
    CrushTestInput input;
    input.released[static_cast<std::size_t>(action)] = true;
    return input;
}

TEST(CrushTestNames, ActionsAndShapes) {
    EXPECT_EQ(CrushTest_ActionName(kCrushTestAction_Toggle), "CRUSH_TEST_TOGGLE");
    EXPECT_EQ(CrushTest_ActionName(kCrushTestAction_AddBall), "CRUSH_TEST_POO_BALL");
    // The script actions follow one another from RunScript0, so adding a number to the first gives
    // the action of that script.
    EXPECT_EQ(CrushTest_ActionName(kCrushTestAction_RunScript0 + 3), "CRUSH_TEXT_RUN_SCRIPT_3");
    EXPECT_EQ(CrushTest_ActionName(kCrushTestAction_NextBall), "CRUSH_TEST_NEXT_WRECKING_BALL");
    EXPECT_STREQ(WreckingBall_ShapeName(kWreckingBall_Spike), "SPIKE");
    // A shape number outside the known ones gives a printable text, not a null pointer.
    EXPECT_STREQ(WreckingBall_ShapeName(9), "?");
}

TEST(CrushTestObjects, ZeroAngleIsTheIdentityWhateverTheAxis) {
    // The first axis has no length and could not be normalised, so a zero angle must give the
    // identity without using the axis. The comparison is exact for that reason.
    for (const qvV3& axis : {qvV3{0, 0, 0}, qvV3{1, 2, 3}, qvV3{0, 1, 0}}) {
        const qvM34 m = CrushTest_AxisRotation(axis, 0.0f);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);
        }
    }
    // A quarter turn about y (given unnormalised): x goes to -z, z to x.
    const qvM34 q = CrushTest_AxisRotation({0, 5, 0}, 90.0f);
    // A row of the matrix holds the image of one axis: row 0 is where x goes, row 2 where z goes.
    // The axis was given with length 5, so entries of size 1 also show that it was normalised.
    EXPECT_NEAR(q.m[0][2], -1.0f, 1e-6f);
    EXPECT_NEAR(q.m[2][0], 1.0f, 1e-6f);
    EXPECT_NEAR(q.m[1][1], 1.0f, 1e-6f);
}

TEST_F(CrushTestFixture, DefaultsFollowTheActionsWhenNoBallIsSelected) {
    CrushTest_Activate(controller.get());
    CrushTestController& c = *controller;
    CrushTest_ApplyInput(&c, Released(kCrushTestAction_Heavier));
    CrushTest_ApplyInput(&c, Released(kCrushTestAction_Heavier));
    // Each step multiplies the mass by 1.5: 1000 * 1.5 * 1.5 = 2250. Lighter divides by the same
    // factor, which gives 1000 / 1.5 = 666.6667 further down.
    EXPECT_FLOAT_EQ(c.defaults.mass, 2250.0f);
    c.defaults.mass = 1000.0f;
    CrushTest_ApplyInput(&c, Released(kCrushTestAction_Lighter));
    EXPECT_NEAR(c.defaults.mass, 666.6667f, 1e-3f);
    // The shape number wraps round at both ends, from 0 (square) down to 3 (spike) and from 3 back
    // up to 0.
    CrushTest_ApplyInput(&c, Released(kCrushTestAction_ShapeDown));
    EXPECT_EQ(c.defaults.shape, kWreckingBall_Spike) << "down from 0";
    CrushTest_ApplyInput(&c, Released(kCrushTestAction_ShapeUp));
    EXPECT_EQ(c.defaults.shape, kWreckingBall_Square) << "up from 3";
    CrushTestInput bigger = Released(kCrushTestAction_Bigger);
    bigger.rightShift = true;
    CrushTest_ApplyInput(&c, bigger);
    EXPECT_FLOAT_EQ(c.defaults.additionalSize, 1.25f) << "Shift grows the second size";
    EXPECT_FLOAT_EQ(c.defaults.size, 1.0f);
    CrushTest_ApplyInput(&c, Released(kCrushTestAction_Smaller));
    // Size steps use a factor of 1.25, so one step down from 1.0 is 1 / 1.25 = 0.8. Without Shift
    // the first size changes; the step with Shift before it left that size at 1.0.
    EXPECT_FLOAT_EQ(c.defaults.size, 0.8f);
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_ToggleGravity));
    EXPECT_EQ(c.defaults.gravity, 0);
    EXPECT_EQ(c.defaults.changed, 1);
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_Heavier));
    EXPECT_NEAR(c.defaults.mass, 666.6667f, 1e-3f) << "heavier acts when it is let go";
}

TEST_F(CrushTestFixture, ModeToggleNetworkAndCrashSoundDiagnostics) {
    CrushTestController& c = *controller;
    // The same action does three things depending on the modifier: Ctrl switches the diagnostics,
    // Shift turns the mode on with the wheel test, and no modifier switches the mode alone.
    CrushTestInput ctrl = Pressed(kCrushTestAction_Toggle);
    ctrl.leftCtrl = true;
    CrushTest_ApplyInput(&c, ctrl);
    EXPECT_FALSE(CrushTest_IsOn(&c)) << "Ctrl toggles only the crash-sound diagnostics";
    EXPECT_EQ(c.message, "Crash sound diagnosics are now being sent to TTY");
    CrushTest_ApplyInput(&c, ctrl);
    EXPECT_EQ(c.message, "Crash sound diagnosics are no longer being sent to TTY");

    CrushTestInput shift = Pressed(kCrushTestAction_Toggle);
    shift.leftShift = true;
    CrushTest_ApplyInput(&c, shift);
    EXPECT_TRUE(CrushTest_IsOn(&c));
    EXPECT_TRUE(CrushTest_IsWheelTest(&c));
    EXPECT_EQ(CrushTest_StatusLines(&c)[0], "CRUSH TEST MODE **ENABLED** - WHEEL TEST MODE");
    // Leaving the mode also clears the wheel test, so the next plain toggle does not come back in
    // it.
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_Toggle));
    EXPECT_FALSE(CrushTest_IsOn(&c));
    EXPECT_FALSE(CrushTest_IsWheelTest(&c));
    EXPECT_TRUE(CrushTest_StatusLines(&c).empty()) << "no status while off";

    race.networked = true;
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_Toggle));
    EXPECT_FALSE(CrushTest_IsOn(&c)) << "a networked race never turns it on";
    race.networked = false;
    // The mode is turned on before the race becomes networked, to reach the second case: an input
    // with no action at all is enough for the controller to notice the network and switch itself
    // off.
    CrushTest_Activate(&c);
    race.networked = true;
    CrushTest_ApplyInput(&c, CrushTestInput{});
    EXPECT_FALSE(CrushTest_IsOn(&c)) << "and switches it off";
}

TEST_F(CrushTestFixture, WheelTestModeNeverLoadsScripts) {
    CrushTestController& c = *controller;
    CrushTestInput shift = Pressed(kCrushTestAction_Toggle);
    shift.leftShift = true;
    // The mode is on from here, so the two ignored actions below are refused because of the wheel
    // test and not because the crush test is off.
    CrushTest_ApplyInput(&c, shift);
    // Without a first player's vehicle the wheel steps find no wheel; the ball actions are off.
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_RunScript0 + 1));
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_AddBall));
    EXPECT_TRUE(c.balls.empty());
    EXPECT_EQ(c.script, nullptr);
}

TEST_F(CrushTestFixture, StatusLinesShowTheSelectionOrTheDefaults) {
    CrushTestController& c = *controller;
    CrushTest_Activate(&c);
    EXPECT_EQ(CrushTest_StatusLines(&c)[0], "CRUSH TEST MODE **ENABLED** ");
    EXPECT_EQ(CrushTest_StatusLines(&c)[1],
              "   Wrecking Ball Defaults: Ball shape = SQUARE, size = 1.00 (1.00), mass = 1000kg, Grav=1, Del=0");
    // The selection is an index from 0, with -1 for none, but the status line counts from 1: index
    // 1 of two balls reads as "2 of 2".
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_AddBall));
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_AddBall));
    ASSERT_EQ(c.balls.size(), 2u);
    EXPECT_EQ(c.selected, 1) << "a new ball is selected";
    CrushTest_ApplyInput(&c, Released(kCrushTestAction_Heavier));
    EXPECT_EQ(CrushTest_StatusLines(&c)[1],
              "   Wrecking Ball 2 of 2 Selected: Ball shape = SQUARE, Size = 1.00 (1.00), Mass = 1500kg, Grav=1, Del=0");
    EXPECT_EQ(c.defaults.mass, 1000.0f) << "the selected ball changed, not the defaults";
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_NextBall));
    EXPECT_EQ(c.selected, 0) << "next after the last is the first";
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_PreviousBall));
    EXPECT_EQ(c.selected, 1);
    // Deleting closes the gap in the list, so indices shift. The ball at index 1 goes and the
    // selection falls back to 0; after the last ball goes it is -1, and another delete is
    // harmless.
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_DeleteBall));
    EXPECT_EQ(c.balls.size(), 1u);
    EXPECT_EQ(c.selected, 0) << "the first remaining ball is selected";
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_DeleteBall));
    EXPECT_EQ(c.selected, -1);
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_DeleteBall));  // nothing selected: nothing happens
    EXPECT_TRUE(c.balls.empty());
}

TEST_F(CrushTestFixture, ThrowSpeedNeverDropsToZero) {
    CrushTestController& c = *controller;
    CrushTest_Activate(&c);
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_AddBall));
    CrushTest_ApplyInput(&c, Pressed(kCrushTestAction_MouseBallToggle));
    ASSERT_TRUE(CrushTest_IsMouseBall(&c));
    EXPECT_FLOAT_EQ(c.throwSpeed, 26.8224f);
    // One wheel step is 4.4704, so this speed is exactly one step above zero. A step down would
    // reach 0 and is refused, while a step up gives 2 * 4.4704 = 8.9408.
    c.throwSpeed = 4.4704f;
    CrushTestInput down;
    down.wheelDown = true;
    CrushTest_ApplyInput(&c, down);
    EXPECT_FLOAT_EQ(c.throwSpeed, 4.4704f);
    CrushTestInput up;
    up.wheelUp = true;
    CrushTest_ApplyInput(&c, up);
    EXPECT_FLOAT_EQ(c.throwSpeed, 8.9408f);
}

TEST_F(CrushTestFixture, BallsAreBuiltInTheLevelAndSwitchedOffByHitsWithAutoDelete) {
    CrushTestController& c = *controller;
    // The third argument is the auto delete switch. It is 0 for this ball and 1 for the next, and
    // this decides what a hit does to them.
    const std::int32_t plain = WreckingBall_Add(&c, 1, 0, kWreckingBall_Sphere, 0.5f, 1.0f, 200.0f, nullptr, true);
    const std::int32_t deleting = WreckingBall_Add(&c, 1, 1, kWreckingBall_Spike, 0.5f, 1.0f, 200.0f, nullptr, true);
    QV::Lump* a = WreckingBall_GetLump(&c, plain);
    QV::Lump* b = WreckingBall_GetLump(&c, deleting);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->parent, level.get());
    ASSERT_NE(a->physicsObject, nullptr);
    EXPECT_EQ(a->physicsObject->mass, 200.0f);
    EXPECT_NE(a->physicsObject->world, nullptr);
    EXPECT_TRUE(CrushTest_IsBall(&c, a));
    EXPECT_FALSE(CrushTest_IsBall(&c, level.get()));
    // The answer tells whether the hit switched the ball off. It is false for a ball without auto
    // delete and also for a lump that is no ball, such as the level.
    EXPECT_FALSE(CrushTest_OnBallHit(&c, a)) << "without auto delete the ball stays";
    EXPECT_NE(a->flags & QV::Lump::ACTIVE, 0u);
    EXPECT_TRUE(CrushTest_OnBallHit(&c, b));
    EXPECT_EQ(b->flags & QV::Lump::ACTIVE, 0u);
    EXPECT_FALSE(CrushTest_OnBallHit(&c, level.get()));

    // Hiding takes the ball's lump out of the level but keeps the lump itself, so showing it again
    // puts the same lump back under the level.
    WreckingBalls_Hide(&c);
    EXPECT_EQ(a->parent, nullptr);
    WreckingBalls_Show(&c);
    EXPECT_EQ(a->parent, level.get());
    // A change rebuilds the ball where it is.
    qvM34 placed;
    a->GetWorldMatrix(&placed);
    c.balls[static_cast<std::size_t>(plain)].shape = kWreckingBall_Pillar;
    // The rebuild goes by this flag, so code that edits a ball's fields directly has to set it
    // too.
    c.balls[static_cast<std::size_t>(plain)].changed = 1;
    WreckingBalls_RebuildChanged(&c);
    // The ball keeps its index but gets a new lump, so a lump pointer taken before a rebuild no
    // longer belongs to the ball and has to be fetched again.
    QV::Lump* rebuilt = WreckingBall_GetLump(&c, plain);
    ASSERT_NE(rebuilt, a);
    EXPECT_EQ(a->flags & QV::Lump::ACTIVE, 0u) << "the old lump is switched off";
    qvM34 now;
    rebuilt->GetWorldMatrix(&now);
    EXPECT_EQ(now.m[3][1], placed.m[3][1]);
}

// The damage code asks its questions of the crush test through the table a controller fills: every answer
// matches the controller's own, and a race without a controller answers false.
TEST_F(CrushTestFixture, TheDamageCodeGetsTheControllersOwnAnswers) {
    CrushTestController& c = *controller;
    const std::int32_t plain = WreckingBall_Add(&c, 1, 0, kWreckingBall_Sphere, 0.5f, 1.0f, 200.0f, nullptr, true);
    const std::int32_t deleting = WreckingBall_Add(&c, 1, 1, kWreckingBall_Square, 0.5f, 1.0f, 200.0f, nullptr, true);
    QV::Lump* a = WreckingBall_GetLump(&c, plain);
    QV::Lump* b = WreckingBall_GetLump(&c, deleting);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The mode starts off and stays on once activated, so the order of the two values matters.
    // Whether a lump is a ball must not depend on the mode, and a null controller must answer
    // false both times.
    for (const bool on : {false, true}) {
        if (on) CrushTest_Activate(&c);
        EXPECT_EQ(Damage_CrushTestIsOn(&c), on);
        EXPECT_FALSE(Damage_CrushTestIsOn(nullptr));
        EXPECT_TRUE(Damage_CrushTestIsBall(&c, a)) << "on " << on;
        EXPECT_FALSE(Damage_CrushTestIsBall(&c, level.get())) << "on " << on;
        EXPECT_FALSE(Damage_CrushTestIsBall(nullptr, a)) << "on " << on;
    }
    EXPECT_FALSE(Damage_CrushTestOnBallHit(&c, a)) << "without auto delete the ball stays";
    EXPECT_NE(a->flags & QV::Lump::ACTIVE, 0u);
    // The call without a controller comes before the real one. The ball is still active
    // afterwards, which shows that the null case did nothing; in the other order the check would
    // prove nothing.
    EXPECT_FALSE(Damage_CrushTestOnBallHit(nullptr, b));
    EXPECT_NE(b->flags & QV::Lump::ACTIVE, 0u);
    EXPECT_TRUE(Damage_CrushTestOnBallHit(&c, b));
    EXPECT_EQ(b->flags & QV::Lump::ACTIVE, 0u);
}

TEST_F(CrushTestFixture, ScriptBallsWaitFrozenUntilStarted) {
    auto* post = new QV::Lump("post");
    qvM34 turned;
    qv_M34_SetIdentity(&turned);
    // The post is turned a quarter about y: its x axis points along -z.
    turned.m[0][0] = 0.0f;
    turned.m[0][2] = -1.0f;
    turned.m[2][0] = 1.0f;
    turned.m[2][2] = 0.0f;
    turned.m[3][0] = 5.0f;
    post->SetMatrix(turned);
    level->AppendChild(post);
    // The first object takes its frame from the turned post and the second from the world, so the
    // two launches below show what the reference does to place, velocity and spin.
    ASSERT_EQ(LoadText("<CRUSHTEST>"
                       "<OBJECT><REFERENCE_LUMP lump='post'/><VELOCITY value='(10,0,0)'/><OMEGA value='(57.29578,0,0)'/>"
                       "</OBJECT>"
                       "<OBJECT><REFERENCE_WORLD/><POSITION value='(0,20,0)'/><VELOCITY value='(0,0,10)'/></OBJECT>"
                       "</CRUSHTEST>"),
              0);
    ASSERT_EQ(Script().size(), 2u);
    QV::Lump* first = WreckingBall_GetLump(controller.get(), Script()[0].ballIndex);
    QV::Lump* second = WreckingBall_GetLump(controller.get(), Script()[1].ballIndex);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->physicsObject->frozen) << "the balls wait";
    qvM34 at;
    first->GetWorldMatrix(&at);
    EXPECT_NEAR(at.m[3][0], 5.0f, 1e-5f) << "placed at the reference lump";
    second->GetWorldMatrix(&at);
    EXPECT_NEAR(at.m[3][1], 20.0f, 1e-5f);

    // Sent while the mode is still off, to show that the start is ignored; the same input is
    // repeated once the mode is on.
    CrushTest_ApplyInput(controller.get(), Pressed(kCrushTestAction_StartScript));
    EXPECT_TRUE(first->physicsObject->frozen) << "start acts only while the mode is on";
    CrushTest_Activate(controller.get());
    CrushTest_ApplyInput(controller.get(), Pressed(kCrushTestAction_StartScript));
    EXPECT_FALSE(first->physicsObject->frozen);
    const qvV3 v = first->physicsObject->velocity;
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    // Script speeds are scaled by 0.44704, so 10 becomes 4.4704. The post's x axis points along
    // -z, which turns (10,0,0) into -4.4704 on z.
    EXPECT_NEAR(v.z, -4.4704f, 1e-5f) << "the velocity turns with the reference lump";
    // The spin is given in degrees and stored in radians: 57.29578 becomes 1. It stays on x
    // although the post is turned.
    EXPECT_NEAR(first->physicsObject->omega.x, 1.0f, 1e-5f) << "the spin does not";
    EXPECT_NEAR(second->physicsObject->velocity.z, 4.4704f, 1e-5f);

    // A copy of the script's object, so the script itself is not changed. Had it driven the first
    // ball, the velocity of 100 would have replaced the -4.4704 checked below.
    CCrushTestObject failed = Script()[0];
    failed.ballIndex = kCrushTestNoBall;
    failed.velocity = {100, 0, 0};
    failed.Drive();
    EXPECT_NEAR(first->physicsObject->velocity.z, -4.4704f, 1e-5f) << "an object without a ball drives nothing";
}

}  // namespace

namespace {

// A race that hands out whichever crush test the test gives it. The pointer starts as null, so the
// commands can first be run in a race that has none.
class CrushCommandRace : public qv_crushtest_test::CrushRace {
public:
    CrushTestController* GetCrushTest() const override { return crush; }
    CrushTestController* crush = nullptr;
};

TEST_F(CrushTestFixture, ConsoleCommandsActOnTheRacesCrushTest) {
    CrushCommandRace commands;
    commands.level = level.get();
    // An assertion inside the lambda leaves only the lambda. A missing command is reported by name
    // and the test goes on with its next line.
    const auto run = [](const char* name, const char* arguments) {
        qvConsoleCommand* entry = qv_Console_FindCommand(name);
        ASSERT_NE(entry, nullptr) << name;
        qv_Console_RunCommand(entry, arguments);
    };
    Vehicles_SetRace(&commands);
    run("activate_crush_test", "");  // no crush test in this race: nothing happens
    commands.crush = controller.get();
    run("activate_crush_test", "");
    EXPECT_TRUE(CrushTest_IsOn(controller.get()));
    // The script name is the content path of the number: a folder the test does not have loads nothing.
    run("run_crush_script", "12345678901234567890");
    EXPECT_EQ(controller->script, nullptr);
    ASSERT_EQ(LoadText("<CRUSHTEST><OBJECT><VELOCITY value='(0,0,10)'/></OBJECT></CRUSHTEST>"), 0);
    // The start works here because activate_crush_test has already turned the mode on; loading the
    // script alone leaves its ball frozen.
    run("start_crush_script", "");
    QV::Lump* ball = WreckingBall_GetLump(controller.get(), 0);
    ASSERT_NE(ball, nullptr);
    EXPECT_FALSE(ball->physicsObject->frozen);
    // The race set above is a local object, so the fixture's own race must be put back before it
    // goes out of scope.
    Vehicles_SetRace(&race);
}

}  // namespace

namespace {

// A camera at the origin looking along +z through a 100 x 100 viewport, and balls ahead of it.
class CrushTestMouse : public CrushTestFixture {
protected:
    void SetUp() override {
        CrushTestFixture::SetUp();
        qvM34 identity;
        qv_M34_SetIdentity(&identity);
        camera.reset(QV::Lump::CreateCamera(&identity, 45.0f));
        QV::Viewport::Description description;
        description.width = 100;
        description.height = 100;
        description.camera = camera.get();
        view.Setup(description);
        controller->viewport = &view;
        CrushTest_Activate(controller.get());
        // The toggle comes after the activation, as the mouse ball is one of the actions of the
        // running mode. The tests of this class therefore start with it already on.
        CrushTest_ApplyInput(controller.get(), Pressed(kCrushTestAction_MouseBallToggle));
    }
    void TearDown() override {
        // The controller holds a plain pointer to the view, which is a member of this class and is
        // destroyed before the base fixture's members. It is cleared here so that the controller
        // never outlives what it points to.
        controller->viewport = nullptr;
        CrushTestFixture::TearDown();
    }
    // The matrix puts the centre of a ball of size 1 at the given x and z, at height 0. A ball
    // added this way also becomes the selected one.
    std::int32_t BallAt(float x, float z) {
        qvM34 at;
        qv_M34_SetIdentity(&at);
        at.m[3][0] = x;
        at.m[3][2] = z;
        return WreckingBall_Add(controller.get(), 0, 0, kWreckingBall_Sphere, 1.0f, 1.0f, 100.0f, &at, false);
    }
    CrushTestInput Mouse(float x, float y) {
        CrushTestInput input;
        input.mouseX = x;
        input.mouseY = y;
        return input;
    }
    // Members are destroyed in reverse order, so the view goes before the camera it was set up
    // with. Keep the camera declared first.
    std::unique_ptr<QV::Lump> camera;
    QV::Viewport view;
};

TEST_F(CrushTestMouse, TheRightButtonThrowsOnceAtThePointUnderTheCursor) {
    const std::int32_t index = BallAt(0.0f, 10.0f);
    QV::Lump* ball = WreckingBall_GetLump(controller.get(), index);
    ASSERT_NE(ball, nullptr);
    CrushTestInput input = Mouse(50.0f, 50.0f);
    input.mouseRight = true;
    CrushTest_ApplyInput(controller.get(), input);
    ASSERT_EQ(controller->throwLatch, 1) << "the cursor is on the ball";
    EXPECT_FALSE(ball->physicsObject->frozen);
    const qvV3 v = ball->physicsObject->velocity;
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), controller->throwSpeed, 1e-3f);
    // The throw runs from the ball's centre at z 10 to the picked point on its near face at about
    // z 9, so it heads back to the camera along -z.
    EXPECT_LT(v.z, 0.0f) << "toward the picked face, which looks at the camera";
    // The velocity is cleared so that a second throw would show. The latch is still set because
    // the button has not been let go, and the same input again must leave the velocity at 0.
    ball->physicsObject->velocity = {};
    CrushTest_ApplyInput(controller.get(), input);
    EXPECT_EQ(ball->physicsObject->velocity.z, 0.0f) << "one throw while the button stays down";
    CrushTestInput miss = Mouse(0.0f, 0.0f);
    miss.mouseRight = true;
    // An input without the button releases the latch. Without this step the latch would still be 1
    // from the first throw and the check of the miss would fail.
    CrushTest_ApplyInput(controller.get(), CrushTestInput{});
    CrushTest_ApplyInput(controller.get(), miss);
    EXPECT_EQ(controller->throwLatch, 0) << "nothing under the cursor: no throw";
}

TEST_F(CrushTestMouse, ANewBallAppearsAtThePointUnderTheCursor) {
    BallAt(0.0f, 10.0f);
    CrushTestInput add = Mouse(50.0f, 50.0f);
    add.pressed[kCrushTestAction_AddBall] = true;
    CrushTest_ApplyInput(controller.get(), add);
    ASSERT_EQ(controller->balls.size(), 2u);
    qvM34 at;
    WreckingBall_GetLump(controller.get(), 1)->GetWorldMatrix(&at);
    // The ball's centre is at z 10 and its size is 1, which puts the near face at about 9. The
    // tolerance allows for the flat facets.
    EXPECT_NEAR(at.m[3][2], 9.0f, 0.01f) << "on the near face of the first ball (a faceted sphere)";
    EXPECT_EQ(at.m[0][0], 1.0f);
}

TEST_F(CrushTestMouse, TheLeftButtonGrabsTheBallUnderTheCursorAndCarriesItAtItsDepth) {
    const std::int32_t far_ball = BallAt(0.0f, 10.0f);
    // Adding this second ball moves the selection to it, away from the centre of the view, so the
    // grab has a selection to change.
    const std::int32_t other = BallAt(30.0f, 10.0f);
    ASSERT_EQ(controller->selected, other);
    CrushTestInput grab = Mouse(50.0f, 50.0f);
    grab.mouseLeft = true;
    CrushTest_ApplyInput(controller.get(), grab);
    EXPECT_EQ(controller->selected, far_ball) << "the picked ball is selected";
    EXPECT_EQ(controller->grabbed, 1);
    // The depth kept for the drag is that of the ball's centre, 10, and not that of the picked
    // face at about 9. The ball therefore does not jump when it is grabbed.
    EXPECT_NEAR(controller->balls[static_cast<std::size_t>(far_ball)].mouseDepth, 10.0f, 1e-4f);
    // While a ball is held the wheel changes its depth, here from 10 to 11. The left button stays
    // down in this input, so the grab goes on.
    grab.wheelUp = true;
    CrushTest_ApplyInput(controller.get(), grab);
    qvM34 at;
    WreckingBall_GetLump(controller.get(), far_ball)->GetWorldMatrix(&at);
    EXPECT_NEAR(at.m[3][2], 11.0f, 1e-3f) << "the wheel pushes the ball one metre further";
    EXPECT_NEAR(at.m[3][0], 0.0f, 1e-3f);
    // The cursor has not moved and the left button is up, which alone ends the grab. The ball is
    // then free to move again.
    CrushTest_ApplyInput(controller.get(), Mouse(50.0f, 50.0f));
    EXPECT_EQ(controller->grabbed, 0);
    EXPECT_FALSE(WreckingBall_GetLump(controller.get(), far_ball)->physicsObject->frozen) << "let go where it is";
}

}  // namespace
