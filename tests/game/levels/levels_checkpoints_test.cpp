// Checkpoints: the gate's and the cylinder's geometry and crossing tests, the display states and the lumps
// they show, the undo events of a networked race, the replay record of display changes, and the checkpoint
// accessory's description and binding, and the track's checkpoint set that finds a vehicle's crossings.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/replay_TestSupport.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/CheckpointSet.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/levels/accessories/CCheckpointAccessory.h"
#include "game/levels/accessories/CCheckpointCylinder.h"
#include "game/levels/accessories/CCheckpointPlane.h"
#include "game/levels/accessories/CheckpointReplay.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "levels_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

qvM34 Identity() {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    return m;
}

// A matrix here keeps its axes in rows 0 to 2 and its position in row 3, so only the last row is
// written and the result is a pure translation.
qvM34 At(float x, float y, float z) {
    qvM34 m = Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

using levels_test::LumpEnabled;
// Both hide bits have to be set; a lump carrying just one of them doesn't count as hidden here.
bool HiddenRoot(const QV::Lump* lump) { return (lump->flags & (kQvLumpHideA | kQvLumpHideB)) == (kQvLumpHideA | kQvLumpHideB); }


// ---- The gate ----------------------------------------------------------------------------------------------

TEST(CheckpointPlane, AMoveThroughTheGateCrossesAtItsFraction) {
    // The lump gives the gate its identity, but the geometry comes from the matrix passed beside
    // it, so the two are independent in these tests.
    QV::Lump base("1");
    // From x -5 to 5 along the lump's X axis at z 0, from y 0 to 3.
    const CCheckpointPlane gate(&base, Identity(), 3.0f, 0.0f, -5.0f, 5.0f);
    EXPECT_EQ(gate.GetKind(), CCheckpoint::kShapePlane);
    EXPECT_EQ(gate.GetWidth(), 10.0f);
    EXPECT_EQ(gate.GetPlane().n.z, 1.0f);
    struct Case {
        const char* what;
        qvV3 from, to;
        float radius;
        bool crosses;
        float fraction;
        bool side;
    };
    // The gate's normal is +z, so side is true for a move towards +z and false for the way back.
    // The fraction is measured along the move: from z -1 to 3 the plane lies 1 of 4 units in,
    // which gives 0.25. The radius widens the gate's edges: at x 7 the gate ending at 5 is missed
    // with radius 0 and met with radius 3, which stretches it to 8. The bottom works alike: y -2
    // is out of reach with margin 1 and within it with margin 3.
    const Case cases[] = {
        {"through the middle", {0, 1, -1}, {0, 1, 1}, 0.0f, true, 0.5f, true},
        {"the other way", {0, 1, 1}, {0, 1, -1}, 0.0f, true, 0.5f, false},
        {"a quarter of the way", {2, 2, -1}, {2, 2, 3}, 0.0f, true, 0.25f, true},
        {"both ends below the bottom", {0, -2, -1}, {0, -2, 1}, 1.0f, false, 0.0f, false},
        {"below, but within the margin", {0, -2, -1}, {0, -2, 1}, 3.0f, true, 0.5f, true},
        {"both ends above the top", {0, 5, -1}, {0, 5, 1}, 1.0f, false, 0.0f, false},
        {"straight up", {0, 0, 0}, {0, 2, 0}, 0.0f, false, 0.0f, false},
        {"along the gate", {-1, 1, -1}, {1, 1, -1}, 0.0f, false, 0.0f, false},
        {"beside the gate", {7, 1, -1}, {7, 1, 1}, 0.0f, false, 0.0f, false},
        {"beside, within the stretched gate", {7, 1, -1}, {7, 1, 1}, 3.0f, true, 0.5f, true},
        {"both ends past it, however close", {0, 1, 0.0005f}, {0, 1, 1.0005f}, 0.0f, false, 0.0f, false},
        {"stopping short of it", {0, 1, -2}, {0, 1, -0.5f}, 0.0f, false, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fraction starts at an impossible value and the side at the opposite of the expected
        // one, so a crossing that forgets to write its outputs fails the checks below.
        float fraction = -99.0f;
        bool side = !c.side;
        EXPECT_EQ(gate.CrossesSegment(c.from, c.to, c.radius, &fraction, &side), c.crosses);
        // The two outputs are only compared for a crossing; on a miss this test makes no demand on
        // what they hold.
        if (!c.crosses) continue;
        EXPECT_NEAR(fraction, c.fraction, 1e-4f);
        EXPECT_EQ(side, c.side);
    }
}

TEST(CheckpointPlane, AHiddenGateIsNeverCrossed) {
    QV::Lump base("1");
    CCheckpointPlane gate(&base, Identity(), 3.0f, 0.0f, -5.0f, 5.0f);
    Checkpoint_SetHidden(gate, true);
    // Both outputs are optional: the answer alone can be asked for with null pointers. The same
    // move is used twice, so the hidden switch is the only thing that changes the answer.
    EXPECT_FALSE(gate.CrossesSegment({0, 1, -1}, {0, 1, 1}, 0.0f, nullptr, nullptr));
    Checkpoint_SetHidden(gate, false);
    EXPECT_TRUE(gate.CrossesSegment({0, 1, -1}, {0, 1, 1}, 0.0f, nullptr, nullptr));
}

TEST(CheckpointPlane, TheGateFollowsItsLumpsAxes) {
    QV::Lump base("1");
    // Left -10 and right 5: the horizontal extent of the bounding radius is the larger offset, 5.
    const CCheckpointPlane flat(&base, Identity(), 0.0f, 0.0f, -10.0f, 5.0f);
    EXPECT_EQ(flat.BoundingRadius, 5.0f);
    const CCheckpointPlane tall(&base, At(0, 10, 0), 4.0f, -1.0f, -10.0f, 5.0f);
    // The radius combines the top offset with the larger horizontal one: 4 squared plus 5 squared
    // is 41. The height of 10 in the matrix plays no part, since the radius is measured from the
    // gate's own origin.
    EXPECT_EQ(tall.BoundingRadius, std::sqrt(16.0f + 25.0f));

    // An X axis tilted up by asin 0.6: the top follows the higher end, the bottom the lower one.
    qvM34 tilted = At(0, 10, 0);
    tilted.m[0][0] = 0.8f, tilted.m[0][1] = 0.6f;
    tilted.m[1][0] = -0.6f, tilted.m[1][1] = 0.8f;
    // The ends lie 5 units either way along the axis (0.8, 0.6), so from the origin (0, 10) they
    // are at (-4, 7) and (4, 13). The top is 13 + 2 = 15 and the bottom 7 + 0 = 7. The width is
    // the level distance between the ends, 8, and not the 10 units along the slope.
    const CCheckpointPlane leaning(&base, tilted, 2.0f, 0.0f, -5.0f, 5.0f);
    EXPECT_FLOAT_EQ(leaning.GetTopY(), 15.0f);
    EXPECT_FLOAT_EQ(leaning.GetBottomY(), 7.0f);
    EXPECT_FLOAT_EQ(leaning.GetWidth(), 8.0f);
    EXPECT_FLOAT_EQ(leaning.GetLeftPoint().x, -4.0f);
    EXPECT_FLOAT_EQ(leaning.GetRightPoint().y, 13.0f);

    // Turned a quarter about Y: the gate runs along z and a move along x crosses it.
    qvM34 turned = At(20, 0, 0);
    turned.m[0][0] = 0.0f, turned.m[0][2] = -1.0f;
    turned.m[2][0] = 1.0f, turned.m[2][2] = 0.0f;
    // The lump's X axis now points along -z and its Z axis along +x, so the gate stands at x 20
    // and covers z from -5 to 5. A move from x 19 to 23 meets it after 1 of 4 units, and one at z
    // 6 goes past its end.
    const CCheckpointPlane side(&base, turned, 3.0f, 0.0f, -5.0f, 5.0f);
    float fraction = 0.0f;
    EXPECT_TRUE(side.CrossesSegment({19, 1, 2}, {23, 1, 2}, 0.0f, &fraction, nullptr));
    EXPECT_NEAR(fraction, 0.25f, 1e-5f);
    EXPECT_FALSE(side.CrossesSegment({19, 1, 6}, {23, 1, 6}, 0.0f, nullptr, nullptr)) << "past its end";

    EXPECT_EQ(CCheckpointPlane::GateWidth(Identity(), 2.0f, 2.0f), 0.0f) << "a gate of no width";
    // A point near the gate's plane and within its bounding radius.
    EXPECT_TRUE(flat.IsNear({3, 0, 0.5f}, 0.5f));
    // The limit itself still counts as near: a distance of 0.5 passed above with a margin of 0.5,
    // and 0.6 fails. In the next check the point lies on the plane, but 8 is more than the
    // bounding radius 5 plus the margin 0.5.
    EXPECT_FALSE(flat.IsNear({3, 0, 0.6f}, 0.5f)) << "too far from the plane";
    EXPECT_FALSE(flat.IsNear({8, 0, 0}, 0.5f)) << "beyond the bounding radius";
}

TEST(CheckpointPlane, ABodyCrossesWhenItOverlapsNowOrACornerPassedThrough) {
    QV::Lump base("1");
    const CCheckpointPlane gate(&base, Identity(), 3.0f, 0.0f, -5.0f, 5.0f);
    // The box reaches half a unit either way in x and z, so a body at z 0.2 spans -0.3 to 0.7 and
    // straddles the plane, while one at z 3 is clear of it.
    const qvBox box{{-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f}};
    struct Case {
        const char* what;
        qvM34 previous, now;
        bool wasInside;
        bool result, hit;
    };
    // The result means a new crossing, and hit means an overlap at the present position, so the
    // two can differ. A body still inside hits without crossing again. One that jumps from z -3 to
    // 3 crosses without overlapping at either end, which only the paths of its corners can show.
    // The leaving body also has corners that pass through the plane, from z -0.3 to 2.5, but
    // having been inside suppresses the crossing.
    const Case cases[] = {
        {"overlapping now", At(0, 0, -2), At(0, 0, 0.2f), false, true, true},
        {"still inside", At(0, 0, 0), At(0, 0, 0.2f), true, false, true},
        {"leaving after being inside", At(0, 0, 0.2f), At(0, 0, 3), true, false, false},
        {"jumped right through", At(0, 0, -3), At(0, 0, 3), false, true, false},
        {"passed beside it", At(8, 0, -3), At(8, 0, 3), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag has to be cleared for each case, because CrossesBody leaves a true value
        // standing.
        bool hit = false;
        EXPECT_EQ(gate.CrossesBody(c.previous, c.now, box, &hit, c.wasInside), c.result);
        EXPECT_EQ(hit, c.hit);
    }
    bool hit = true;
    gate.CrossesBody(At(8, 0, -3), At(8, 0, 3), box, &hit, false);
    EXPECT_TRUE(hit) << "the hit flag is ORed into, never cleared";
}

// ---- The cylinder -------------------------------------------------------------------------------------------

TEST(CheckpointCylinder, AMoveEnteringFromOutsideCrossesOneStartingInsideDoesNot) {
    QV::Lump base("1");
    // The origin is at y 1, the radius is 6 and the top offset is 4. The bottom plane is therefore
    // at 1 + 0, the top point at 1 + 4 = 5, and the bounding radius is 6 + 4 = 10.
    const CCheckpointCylinder ring(&base, At(0, 1, 0), 6.0f, 4.0f, 0.0f);
    EXPECT_EQ(ring.GetKind(), CCheckpoint::kShapeCylinder);
    EXPECT_EQ(ring.BoundingRadius, 10.0f);
    EXPECT_EQ(ring.GetBottomPlane(), 1.0f);
    EXPECT_EQ(ring.GetTopPoint().y, 5.0f);
    ASSERT_NE(ring.GetCapsule(), nullptr);
    struct Case {
        const char* what;
        qvV3 from, to;
        float radius;
        bool crosses;
    };
    // The volume is rounded above its top point: it reaches y 5 + 6 = 11 over the axis, so a drop
    // from 12 to 4 starts outside and enters. A radius of 2 lifts that reach to 13, which catches
    // a pass at 11.5 but not one at 14. Without the radius, 11.5 is already too high. A move must
    // also start outside, so one that begins at the centre and leaves doesn't count.
    const Case cases[] = {
        {"entering from outside", {10, 2, 0}, {0, 2, 0}, 0.0f, true},
        {"starting inside", {1, 2, 0}, {20, 2, 0}, 0.0f, false},
        {"passing beside", {10, 2, 7}, {-10, 2, 7}, 0.0f, false},
        {"both ends below the bottom plane", {10, 0.5f, 0}, {0, 0.5f, 0}, 0.0f, false},
        {"from below into it", {0, 0.5f, 0}, {0, 3, 0}, 0.0f, false},
        {"dropping in from above", {0, 12, 0}, {0, 4, 0}, 0.0f, true},
        {"high above it", {8, 14, 0}, {0, 14, 0}, 2.0f, false},
        {"over the top, within reach of the stretched axis", {8, 11.5f, 0}, {0, 11.5f, 0}, 2.0f, true},
        {"over the top, the axis not stretched", {8, 11.5f, 0}, {0, 11.5f, 0}, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ring.CrossesSegment(c.from, c.to, c.radius, nullptr, nullptr), c.crosses);
    }
    // The bounding sphere is centred on the origin (0, 1, 0), so the limit is 10 + 1 = 11 units,
    // and a point exactly there is still near.
    EXPECT_TRUE(ring.IsNear({0, 1, 11}, 1.0f));
    EXPECT_FALSE(ring.IsNear({0, 1, 12}, 1.0f));
}

TEST(CheckpointCylinder, ABodyCrossesWhenItOverlapsNowAndDidNotBefore) {
    QV::Lump base("1");
    const CCheckpointCylinder ring(&base, At(0, 0, 0), 2.0f, 3.0f, 0.0f);
    const qvBox box{{-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f}};
    struct Case {
        const char* what;
        qvM34 previous, now;
        bool wasInside;
        bool result, hit;
    };
    // Earlier presence is taken from the wasInside argument and not worked out from the previous
    // matrix. The second and third cases have the same two positions, and only the flag turns the
    // crossing on or off. The caller therefore has to carry the flag from one update to the next.
    const Case cases[] = {
        {"arriving", At(5, 0.5f, 0), At(1, 0.5f, 0), false, true, true},
        {"already in before", At(1, 0.5f, 0), At(0, 0.5f, 0), true, false, true},
        {"in, but not said to be", At(1, 0.5f, 0), At(0, 0.5f, 0), false, true, true},
        {"outside", At(5, 0.5f, 0), At(4, 0.5f, 0), false, false, false},
        {"below the bottom plane", At(0, -5, 0), At(0, -4, 0), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool hit = false;
        EXPECT_EQ(ring.CrossesBody(c.previous, c.now, box, &hit, c.wasInside), c.result);
        EXPECT_EQ(hit, c.hit);
    }
}

// ---- Display states -----------------------------------------------------------------------------------------

class CheckpointDisplay : public ::testing::Test {
protected:
    // The gate is the last member, so it is built after the lumps it points to and destroyed
    // before them. Moving it above them would break both.
    CheckpointDisplay() : gate(&base, Identity(), 3.0f, 0.0f, -5.0f, 5.0f) {
        beam = new QV::Lump("Glow_Beam");
        base.AppendChild(beam);
        gate.NextLump = &next;
        gate.DeactivatedLump = &off;
    }
    // The switch for hiding beams is global, so it is put back here; left on, it would keep the
    // beams disabled in later tests.
    ~CheckpointDisplay() override { Checkpoints_SetHideBeams(false); }

    // Base, next and deactivated shown, in that order.
    std::vector<bool> Shown() const { return {LumpEnabled(&base), LumpEnabled(&next), LumpEnabled(&off)}; }

    QV::Lump base{"7"};
    QV::Lump next{"next"};
    QV::Lump off{"off"};
    QV::Lump* beam = nullptr;
    CCheckpointPlane gate;
};

TEST_F(CheckpointDisplay, EachStateShowsOneLump) {
    EXPECT_EQ(gate.DisplayState, kCheckpointShown);
    EXPECT_TRUE(gate.Enabled);
    EXPECT_TRUE(gate.Shown);
    struct Case {
        std::int32_t state;
        std::vector<bool> shown;
    };
    // The cases run on the same gate without a reset, so each starts from the state before it. The
    // unknown state comes straight after the shown one, and its expected lumps are simply those
    // left over. The number itself is still stored.
    const Case cases[] = {
        {kCheckpointNext, {false, true, false}},
        {kCheckpointDeactivated, {false, false, true}},
        {kCheckpointShown, {true, false, false}},
        {7, {true, false, false}},  // an unknown state changes no lump
    };
    for (const Case& c : cases) {
        Checkpoint_SetDisplayState(gate, c.state);
        EXPECT_EQ(gate.DisplayState, c.state);
        EXPECT_EQ(Shown(), c.shown) << c.state;
    }
    Checkpoint_SetDisplayState(gate, kCheckpointDeactivated);
    EXPECT_TRUE(HiddenRoot(&base)) << "a hidden lump's root carries both hide bits";
    EXPECT_FALSE(LumpEnabled(beam)) << "and its subtree is disabled";
    Checkpoint_SetDisplayState(gate, kCheckpointShown);
    EXPECT_FALSE(HiddenRoot(&base));
    EXPECT_TRUE(LumpEnabled(beam));

    // Without a next lump, state 2 shows what state 0 shows; without a deactivated lump, nothing.
    gate.NextLump = nullptr;
    // The fallback needs the deactivated lump, which is why it is checked before that pointer is
    // cleared as well.
    Checkpoint_SetDisplayState(gate, kCheckpointNext);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true}));
    gate.DeactivatedLump = nullptr;
    Checkpoint_SetDisplayState(gate, kCheckpointShown);
    EXPECT_TRUE(LumpEnabled(&base));
    Checkpoint_SetDisplayState(gate, kCheckpointNext);
    // Only the base is looked at: the gate no longer points to the other two lumps, and the
    // deactivated one was left shown a few steps earlier.
    EXPECT_FALSE(LumpEnabled(&base));
}

TEST_F(CheckpointDisplay, SavingRestoringShowingHidingAndTheBeams) {
    Checkpoint_SetDisplayState(gate, kCheckpointNext);
    // The state being left, next, is kept in a field of its own, so the restore can go back to it
    // and show the next lump again.
    Checkpoint_SaveAndDeactivate(gate);
    EXPECT_EQ(gate.DisplayState, kCheckpointDeactivated);
    EXPECT_EQ(gate.SavedDisplayState, kCheckpointNext);
    Checkpoint_RestoreDisplayState(gate);
    EXPECT_EQ(gate.DisplayState, kCheckpointNext);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false}));
    Checkpoint_SetShown(gate, false);
    EXPECT_EQ(gate.DisplayState, kCheckpointDeactivated);
    // Showing goes to the plain shown state, although the gate stood at next before it was hidden.
    // Only the save and restore pair remembers a state.
    Checkpoint_SetShown(gate, true);
    EXPECT_EQ(gate.DisplayState, kCheckpointShown);

    // Hiding touches only the three lumps' own enabled bits, and the shown byte.
    Checkpoint_SetHidden(gate, true);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(gate.Shown);
    // The beam hangs below the base and stays enabled, unlike when a display state hides the base
    // and disables its whole subtree.
    EXPECT_TRUE(LumpEnabled(beam));
    Checkpoint_SetHidden(gate, false);
    // Unhiding enables all three lumps at once instead of the one that belongs to the state. Code
    // that wants a single lump again has to set a display state afterwards.
    EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(gate.Shown);

    // While the race hides beams a shown lump keeps its beam disabled.
    Checkpoints_SetHideBeams(true);
    // Going through deactivated first turns the base off, so the next call really has to show it
    // again and meets the beam rule on the way.
    Checkpoint_SetDisplayState(gate, kCheckpointDeactivated);
    Checkpoint_SetDisplayState(gate, kCheckpointShown);
    EXPECT_TRUE(LumpEnabled(&base));
    EXPECT_FALSE(LumpEnabled(beam));
}

TEST_F(CheckpointDisplay, NamesPositionsAndAxes) {
    EXPECT_STREQ(Checkpoint_GetName(gate), "7");
    // The lump is moved after the gate was built at the origin, so the position below shows that
    // it is read from the lump at the time of the call.
    base.SetMatrix(At(1, 2, 3));
    const qvV3 position = Checkpoint_GetPosition(gate);
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(position.z, 3.0f);
    EXPECT_EQ(Checkpoint_GetForwardAxis(gate).z, 1.0f);
    QV::Lump unnamed;
    CCheckpointCylinder nameless(&unnamed, Identity(), 1.0f, 1.0f, 0.0f);
    EXPECT_STREQ(Checkpoint_GetName(nameless), "");
    // A lump without a name and a missing lump both give an empty string and never null, but only
    // the missing lump logs a warning.
    nameless.BaseLump = nullptr;
    qv_test::LogCapture log;
    EXPECT_STREQ(Checkpoint_GetName(nameless), "");
    // The count comes before the last check, which asks for the name again while the lump is still
    // missing.
    EXPECT_EQ(qv_test::LogCapture::Count("WARNING: Trying to get name of non-existent checkpoint."), 1);
    EXPECT_EQ(Checkpoint_NumberFromName(Checkpoint_GetName(nameless)), 0) << "a name without digits sorts as 0";
}

// ---- Undo events ---------------------------------------------------------------------------------------------

class CheckpointEvents : public CheckpointDisplay {
protected:
    // The clock is fixed so that events get known times; the undo tests choose their targets
    // around 1000 and 1200.
    CheckpointEvents() { qv_Time_SetMechanicsMs(1000); }
    // This runs before the base fixture's members are destroyed, so the history is emptied while
    // the gate its events refer to still exists.
    ~CheckpointEvents() override {
        qv_DynHistory_Clear();
        qv_Time_ResetMechanicsState();
    }
};

TEST_F(CheckpointEvents, ANetworkedRaceFilesTheChangesAndARewindPutsThemBack) {
    {
        levels_test::SessionRace race(true, true);
        Checkpoint_SetDisplayState(gate, kCheckpointNext);
        Checkpoint_SetDisplayState(gate, kCheckpointNext);
        EXPECT_EQ(qv_DynHistory_Count(), 1u) << "an unchanged state files nothing";
        // Moving the clock between the two changes gives them different times: the display change
        // is filed at 1000 and the switch at 1200. Undoing to 1100 then takes back only the
        // second, and undoing to 900 the first as well.
        qv_Time_SetMechanicsMs(1200);
        Checkpoint_SetEnabled(gate, false);
        Checkpoint_SetEnabled(gate, false);
        EXPECT_EQ(qv_DynHistory_Count(), 2u);
        qv_DynHistory_UndoTo(1100);
        EXPECT_TRUE(gate.Enabled) << "back before the switch";
        EXPECT_EQ(gate.DisplayState, kCheckpointNext);
        qv_DynHistory_UndoTo(900);
        EXPECT_EQ(gate.DisplayState, kCheckpointShown);
        EXPECT_EQ(Shown(), (std::vector<bool>{true, false, false})) << "the lumps follow the state put back";
        EXPECT_EQ(qv_DynHistory_Count(), 0u) << "applying files nothing new";

        struct Case {
            bool networked, inSession;
        };
        // Filing needs a race that is both networked and in session, so each case takes away one
        // of the two conditions.
        for (const Case& c : {Case{false, true}, Case{true, false}}) {
            race.networked = c.networked;
            race.inSession = c.inSession;
            // Both values are flipped, not set to constants, so that every call is a real change.
            // An unchanged value files nothing anyway and would prove nothing here.
            Checkpoint_SetDisplayState(gate, gate.DisplayState == kCheckpointShown ? kCheckpointNext : kCheckpointShown);
            Checkpoint_SetEnabled(gate, !gate.Enabled);
            EXPECT_EQ(qv_DynHistory_Count(), 0u) << c.networked << c.inSession;
        }
    }
    // The race object ended with the block above. The gate is back at shown after two flips, so
    // this is a change that could have been filed.
    Checkpoint_SetDisplayState(gate, kCheckpointDeactivated);
    EXPECT_EQ(qv_DynHistory_Count(), 0u) << "without a race nothing is filed";
}

TEST_F(CheckpointEvents, ACheckpointThatGoesTakesItsEventsWithIt) {
    levels_test::SessionRace race(true, true);
    {
        // The lump is declared before its checkpoint, so the checkpoint is destroyed first, while
        // its lump still exists.
        QV::Lump other("9");
        CCheckpointCylinder ring(&other, Identity(), 1.0f, 1.0f, 0.0f);
        Checkpoint_SetDisplayState(ring, kCheckpointDeactivated);
        Checkpoint_SetEnabled(ring, false);
        Checkpoint_SetEnabled(gate, false);
        EXPECT_EQ(qv_DynHistory_Count(), 3u);
    }
    // Two of the three events belonged to the ring and went with it. Had they stayed, the undo
    // below would apply them to a destroyed object.
    EXPECT_EQ(qv_DynHistory_Count(), 1u) << "the gate's own event stays";
    qv_DynHistory_UndoTo(0);
    EXPECT_TRUE(gate.Enabled);
}

// ---- The replay record ----------------------------------------------------------------------------------------

class CheckpointReplay : public qv_replay_test::ReplayTest {
protected:
    // The replay is set up first and the record type registered afterwards; the teardown runs the
    // other way round. The track has to be the current one, because a record is only applied to a
    // checkpoint found there.
    void SetUp() override {
        ReplayTest::SetUp();
        CGameTrack::SetCurrent(&track);
        ASSERT_NE(Checkpoint_RegisterReplayType(), nullptr);
    }
    void TearDown() override {
        Checkpoint_UnregisterReplayType();
        CGameTrack::SetCurrent(nullptr);
        ReplayTest::TearDown();
    }
    static void RunUntilHalted() {
        // The cap of 1000 updates ends the loop even if the playback never halts, so a failure
        // shows up in the checks and not as a hang.
        for (int i = 0; i < 1000 && !qv_AR_IsHalted(); ++i) qv_AR_UpdatePlayback();
    }

    CGameTrack track;
};

TEST_F(CheckpointReplay, ChangesPlayBackwardsToTheOldStateAndForwardsToTheNewOne) {
    qvARSessionType* type = Checkpoint_GetReplayType();
    EXPECT_STREQ(type->name, kCheckpointReplayName);
    EXPECT_EQ(type->item_size, 4u) << "the two bytes in a word";
    EXPECT_EQ(Checkpoint_RegisterReplayType(), type) << "registered once";

    QV::Lump* base = new QV::Lump("3");
    track.GetTrackRoot()->AppendChild(base);
    // The track takes ownership of the checkpoint, and the test keeps only a reference to it,
    // valid as long as the track holds it.
    track.AddCheckpoint(std::make_unique<CCheckpointCylinder>(base, Identity(), 1.0f, 1.0f, 0.0f));
    CCheckpoint& checkpoint = *track.GetCheckpoints().front();
    LiveFrame();
    // Live frames separate the changes, so each is recorded on its own: shown to next, then next
    // to deactivated. The frames without a change add no items.
    Checkpoint_SetDisplayState(checkpoint, kCheckpointNext);
    LiveFrame();
    Checkpoint_SetDisplayState(checkpoint, kCheckpointDeactivated);
    LiveFrame();
    LiveFrame();
    EXPECT_EQ(type->items_recorded, 2u);

    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // The first resume plays backwards until it halts at the start of the recording, and the
    // second plays forwards from there to its end.
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(checkpoint.DisplayState, kCheckpointShown) << "backwards: each change's old state";
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_EQ(checkpoint.DisplayState, kCheckpointDeactivated) << "forwards: each change's new state";
    qv_AR_StopPlayback();

    // A record whose checkpoint has gone plays nothing.
    const std::uint8_t payload[4] = {1, 2, 0, 0};
    // The stray shares its lump with the track's checkpoint, so it is the checkpoint object
    // itself, and not its lump, that must belong to the track.
    CCheckpointCylinder stray(base, Identity(), 1.0f, 1.0f, 0.0f);
    // The first payload byte is the old state, 1 for shown, and the second the new one, 2 for
    // next. The sign of the last argument picks the byte: negative writes the old state and
    // positive the new one. Had this forward call been applied, the stray would have changed to
    // next.
    type->apply(type, payload, nullptr, &stray, 1.0f);
    EXPECT_EQ(stray.DisplayState, kCheckpointShown);
    type->apply(type, payload, nullptr, &checkpoint, -1.0f);
    EXPECT_EQ(checkpoint.DisplayState, kCheckpointShown);
    type->apply(type, payload, nullptr, &checkpoint, 1.0f);
    EXPECT_EQ(checkpoint.DisplayState, kCheckpointNext);
}

TEST(CheckpointReplayType, WithoutAReplayNothingIsRegisteredOrRecorded) {
    // This puts the replay system in a state with no replay set up, which is why the test doesn't
    // use the fixture above. Display states must still work then, just without a record.
    qv_AR_Construct();
    EXPECT_EQ(Checkpoint_RegisterReplayType(), nullptr);
    QV::Lump base("1");
    CCheckpointCylinder ring(&base, Identity(), 1.0f, 1.0f, 0.0f);
    Checkpoint_SetDisplayState(ring, kCheckpointDeactivated);
    EXPECT_EQ(ring.DisplayState, kCheckpointDeactivated);
}

// ---- The checkpoint accessory ----------------------------------------------------------------------------------

class CheckpointAccessory : public ::testing::Test {
protected:
    void SetUp() override {
        // The template: a box from (-2, 0) to (3, 4) in X and Y.
        type.templateLump = QV::Lump::CreateBox("gate", {{-2.0f, 0.0f, -0.1f}, {3.0f, 4.0f, 0.1f}}, 0, nullptr);
        CGameTrack::SetCurrent(&track);
    }
    void TearDown() override {
        // A replay set up by another test may have been given the type by Initialise.
        Checkpoint_UnregisterReplayType();
        CGameTrack::SetCurrent(nullptr);
        // The test owns the template lump, and clearing the pointer afterwards keeps the type from
        // holding a deleted one while the fixture's members are destroyed.
        delete type.templateLump;
        type.templateLump = nullptr;
    }

    qvDynAccessoryType type;
    CGameTrack track;
};

TEST_F(CheckpointAccessory, TheDescriptionGivesTheShape) {
    constexpr float kBoundsMargin = 0.002f;
    struct Case {
        const char* text;
        bool cylinder;
        float top, bottom, left, right, radius;
    };
    // Values missing from the text come from the template, and each adjustment is added to
    // whichever value applies: 10 + 0.5 = 10.5 when the top is given, 4 + 1 = 5 when it isn't. A
    // radius turns the shape into a cylinder, and left, right and their adjustments are then
    // ignored, so left stays at -2 in the second and last cases. Keywords are read in either case.
    const Case cases[] = {
        {"", false, 4, 0, -2, 3, 4},
        {"radius 6\nleft -5", true, 4, 0, -2, 3, 6},
        {"TOP 10\nBottom -1\nadjust_top 0.5\nadjust_bottom 0.25", false, 10.5f, -0.75f, -2, 3, 4},
        {"left -7\nright 7\nadjust_left 1\nadjust_right -2", false, 4, 0, -6, 5, 4},
        {"adjust_top 1\nradius 2\nadjust_left 9", true, 5, 0, -2, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CCheckpointAccessory accessory;
        EXPECT_EQ(accessory.Initialise(&type, c.text), 0);
        EXPECT_EQ(accessory.IsCylinder(), c.cylinder);
        // The template's bounds carry the model's small margin.
        EXPECT_NEAR(accessory.GetTop(), c.top, kBoundsMargin);
        EXPECT_NEAR(accessory.GetBottom(), c.bottom, kBoundsMargin);
        EXPECT_NEAR(accessory.GetLeft(), c.left, kBoundsMargin);
        EXPECT_NEAR(accessory.GetRight(), c.right, kBoundsMargin);
        EXPECT_FLOAT_EQ(accessory.GetRadius(), c.radius);
        EXPECT_EQ(accessory.GetNextType(), nullptr);
        EXPECT_FALSE(accessory.AllowsJointing(type.templateLump));
    }
}

TEST_F(CheckpointAccessory, BindingRegistersTheCheckpointWithTheTrack) {
    CCheckpointAccessory gates;
    gates.Initialise(&type, "left -5\nright 5");
    CCheckpointAccessory rings;
    rings.Initialise(&type, "radius 6");
    QV::Lump* root = track.GetTrackRoot();
    // The lump named 2 is bound before the one named 1, so the list starts out of order and the
    // sort has something to do.
    QV::Lump* a = new QV::Lump("2");
    a->SetMatrix(At(0, 0, 10));
    root->AppendChild(a);
    QV::Lump* b = new QV::Lump("1");
    root->AppendChild(b);
    gates.OnInstanceCreated(a, &type, nullptr);
    rings.OnInstanceCreated(b, &type, nullptr);
    ASSERT_EQ(track.GetCheckpoints().size(), 2u);
    const CCheckpoint& gate = *track.GetCheckpoints()[0];
    EXPECT_EQ(gate.GetKind(), CCheckpoint::kShapePlane);
    EXPECT_EQ(gate.BaseLump, a);
    EXPECT_EQ(gate.DisplayState, kCheckpointShown);
    EXPECT_EQ(gate.NextLump, nullptr) << "no next type";
    // The description gives only the shape; the place comes from the instance's matrix. The lump
    // stands at z 10, so a move from z 9 to 11 passes through.
    EXPECT_TRUE(gate.CrossesSegment({0, 1, 9}, {0, 1, 11}, 0.0f, nullptr, nullptr)) << "placed at the instance";
    EXPECT_EQ(track.GetCheckpoints()[1]->GetKind(), CCheckpoint::kShapeCylinder);
    EXPECT_EQ(track.SortCheckpoints(), 2);
    // Sorting goes by the number in the lump's name, so 1 now comes ahead of 2 whatever their
    // shapes.
    EXPECT_EQ(track.GetCheckpoints()[0]->BaseLump, b);

    // A gate of no width is refused, and so is an instance outside a race's track.
    qv_test::LogCapture log;
    CCheckpointAccessory post;
    post.Initialise(&type, "left 1\nright 1");
    QV::Lump* c = new QV::Lump("3");
    root->AppendChild(c);
    post.OnInstanceCreated(c, &type, nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("a gate of no width"), 1);
    CGameTrack::SetCurrent(nullptr);
    // This accessory made a valid gate above, so the missing current track is the only reason for
    // the refusal. Neither refusal adds to the list.
    gates.OnInstanceCreated(c, &type, nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("bound outside a race's track"), 1);
    EXPECT_EQ(track.GetCheckpoints().size(), 2u);

    // An instance that goes takes its checkpoint with it.
    track.ForgetInstance(a);
    ASSERT_EQ(track.GetCheckpoints().size(), 1u);
    EXPECT_EQ(track.GetCheckpoints()[0]->BaseLump, b);
}

TEST_F(CheckpointAccessory, AVariantNameThatLeavesTheFolderIsRefused) {
    qv_test::LogCapture log;
    CCheckpointAccessory accessory;
    // One name climbs out with parent folders and the other is an absolute path with a drive
    // letter. Each is refused with its own log line, which leaves the type unset and so no next
    // lump to create.
    accessory.Initialise(&type, "next ..\\..\\secret\ndeactivated c:\\gate");
    EXPECT_EQ(accessory.GetNextType(), nullptr);
    EXPECT_EQ(accessory.GetDeactivatedType(), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("refused"), 2);
    EXPECT_EQ(accessory.CreateNextLump(Identity()), nullptr);
}


// ---- The track's checkpoint set ----------------------------------------------------------------------------

// Two gates 10 wide across the z axis, at z 10 (number 1) and z 20 (number 2), and a vehicle's progress.
class CheckpointSet : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            QV::Lump* lump = new QV::Lump(i == 0 ? "1" : "2");
            // The lump and the gate get the same matrix, since the gate takes its geometry from
            // the argument and not from the lump.
            lump->SetMatrix(At(0, 0, 10.0f * static_cast<float>(i + 1)));
            track.GetTrackRoot()->AppendChild(lump);
            track.AddCheckpoint(std::make_unique<CCheckpointPlane>(lump, At(0, 0, 10.0f * static_cast<float>(i + 1)), 3.0f,
                                                                   0.0f, -5.0f, 5.0f));
        }
        // The sort fixes the indices the tests rely on: 0 is the gate at z 10 and 1 the gate at z
        // 20.
        ASSERT_EQ(track.SortCheckpoints(), 2);
    }
    // The progress keeps the last position, so each call tests the move from where the previous
    // call ended. The height of 0.5 lies between the gates' bottom and top.
    int Move(float x, float z) { return CheckpointSet_UpdateProgress(track, qvV3{x, 0.5f, z}, progress); }

    CGameTrack track;
    CheckpointProgress progress;
};

TEST_F(CheckpointSet, AMoveThroughAGateAnswersItsIndexAndTheFirstUpdateOnlyTakesThePosition) {
    EXPECT_EQ(Move(0, 15), -1) << "the first update has no move";
    EXPECT_TRUE(progress.hasPosition);
    // The move runs from z 15 to 21, so it meets only the gate at z 20.
    EXPECT_EQ(Move(1, 21), 1);
    EXPECT_EQ(progress.lastCrossed, 1);
    EXPECT_EQ(Move(1, 24), -1) << "beyond every gate";
    EXPECT_EQ(progress.lastCrossed, 1) << "kept until the next crossing";
    // The move from (1, 24) to (9, 19) reaches z 20 after 4 of its 5 units, where x is 1 + 0.8 * 8
    // = 7.4. The gate ends at 5.
    EXPECT_EQ(Move(9, 19), -1) << "past the gate's end and its margin";
    // The move starts at z 19, already below the second gate, and passes z 10 at an x of about
    // 3.2, inside the first gate.
    EXPECT_EQ(Move(0, 5), 0) << "either way through the gate";
}

TEST_F(CheckpointSet, OneMoveThroughBothGatesAnswersTheOneItMeetsFirst) {
    Move(0, 25);
    // From z 25 to 5 the gate at z 20 lies a quarter of the way along and the one at z 10 three
    // quarters, so the smaller fraction wins and not the lower index. The opposite move below
    // gives 0 for the same reason.
    EXPECT_EQ(Move(0, 5), 1);
    // The vehicle is already here, so this is a move of no length and changes nothing for the next
    // one.
    Move(0, 5);
    EXPECT_EQ(Move(0, 25), 0);
}

TEST_F(CheckpointSet, ADisabledOrHiddenGateIsNeverCrossed) {
    // Each gate is switched off by a different means, disabled or hidden, so the single move below
    // needs both to be respected.
    Checkpoint_SetEnabled(*track.GetCheckpoints()[0], false);
    Checkpoint_SetHidden(*track.GetCheckpoints()[1], true);
    Move(0, 5);
    EXPECT_EQ(Move(0, 25), -1);
    // The initial value -1 is still in place, meaning that no gate has been crossed yet.
    EXPECT_EQ(progress.lastCrossed, -1);
}

}  // namespace
