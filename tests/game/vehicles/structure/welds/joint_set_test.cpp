// Joint sets in use: selecting past joints of the same weakness, the draw among a run of equal joints,
// advancing, releasing, flapping; and the part anchors that keep points on crumpling parts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CDriverBox.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/structure/welds/JointSetUp.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/shape/PartAnchor.h"
#include "game/vehicles/structure/actions/PartEvents.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "crumple_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_crumple_test::CrumpleModelTest;
using qv_crumple_test::Strip;

// Small cars are loaded from text, and the joint set and anchor functions are then called directly
// and judged by the state they leave. The joint tests turn on a set's current index, which names
// the joint in use and is -1 for none: selecting, advancing, releasing and replaying an event all
// move it. The anchor tests bind a point to a crushable primary part and, if one is found, a
// secondary part, then move, hide or detach these and read the point again. A car has to be loaded
// before parts or sets are looked up. The race, the replay recording and the event types live
// outside the fixture, so a test that sets them also puts them back.
class JointSetTest : public CrumpleModelTest {
protected:
    // A lid that can hang on joints of the given weaknesses (sorted by the set-up: zero last) from the car's
    // body in the world; its joint set.
    WeldJointSet* Lid(const std::vector<float>& weaknesses, const std::string& extra = "") {
        const qvBox box{{0, 0, 0}, {1, 0.1f, 1}};
        PutCarInWorld();
        AddLump("body");
        AddLump("lid", Lump("body"), &box);
        std::string joints;
        for (std::size_t i = 0; i < weaknesses.size(); ++i) {
            // The name carries the place in the argument list, not in the finished set: with {0,
            // 3, 5} the joint of weakness 0 is named j0 but ends up at index 2.
            joints += "<JOINT NAME='j" + std::to_string(i) + "'>CWeldJointParameters:Set_Hinge(true) " + extra +
                      " CWeldJointParameters:Set_Weakness(" + std::to_string(weaknesses[i]) + ")</JOINT>";
        }
        // An ASSERT macro can only be used in a function returning void, so a failed load is
        // reported here and the helper still goes on to the lookup below.
        EXPECT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/><PART name='lid'>"
                       "<WELD PARTNER='body'>" + joints + "</WELD></PART></PART></ROOT>"),
                  0);
        // The weld keeps ownership of the set; the pointer is good only as long as the lid keeps
        // this weld.
        return Part("lid")->welds[0]->jointSet.get();
    }
};

TEST_F(JointSetTest, SelectionMovesPastJointsOfTheCurrentWeakness) {
    WeldJointSet* set = Lid({1, 2, 2, 3});
    // Each row gives the index in use before the call, the index asked for, and the index expected
    // afterwards. In the second row joint 1 is in use (weakness 2) and index 2 is asked for; that
    // joint is also a 2, so the selection walks on to index 3. A refused selection leaves the
    // current index as it was.
    const struct {
        const char* what;
        std::int32_t current, index;
        bool keep, answer;
        std::int32_t after;
    } cases[] = {
        {"none in use: the index as asked", -1, 1, true, true, 1},
        {"past the run of 2s to the 3", 1, 2, true, true, 3},
        {"from the 1, the first 2", 0, 1, true, true, 1},
        {"the 3 has nothing after it", 3, 3, false, false, 3},
        {"an index past the set changes nothing", 0, 4, false, false, 0},
        {"a negative index changes nothing", -1, -1, false, false, -1},
    };
    for (const auto& k : cases) {
        // Written afresh for each row, so no row depends on where the one before it ended.
        set->current = k.current;
        EXPECT_EQ(JointSet_Select(set, k.index, k.keep), k.answer) << k.what;
        EXPECT_EQ(set->current, k.after) << k.what;
    }
    WeldJointSet* same = set;
    // With all four weaknesses at 2, the walk from index 2 passes index 3 as well and runs off the
    // end, which has to give a refusal and not the last joint.
    for (auto& joint : same->joints) joint->parameters.Weakness = 2.0f;
    same->current = 1;
    EXPECT_FALSE(JointSet_Select(same, 2, true)) << "all later joints share the current one's weakness";
    EXPECT_EQ(same->current, 1);
}

TEST_F(JointSetTest, AJointChangeIsRecordedAndReplaysToEitherJoint) {
    WeldJointSet* set = Lid({1, 2, 3});
    CVehiclePart* lid = Part("lid");
    qv_AR_ReleaseRing();
    ASSERT_EQ(qv_AR_AllocateRing(100000), 0);
    qv_AR_RecordSwitchOn();
    PartEvents_Register();
    // The type can be looked up only once the part events are registered; its counter and its two
    // callbacks are used below.
    qvARSessionType* jointing = PartEvents_GetType(kPartEventType_Jointing);
    ASSERT_NE(jointing, nullptr);

    // In a networked race the car's damage log gets the same 16 bytes as kind 4.
    struct Log : IVehicleDamageLog {
        void Add(int kind, void* object, const void* item, std::uint32_t size) override {
            // The log takes items of several kinds through this one call, so the others are passed
            // over before the size is checked.
            if (kind != kDamageLogKind_Jointing) return;
            EXPECT_EQ(size, kPartJointingItemSize);
            // Copied out, so that the checks made after the call do not depend on the caller's
            // item still being there.
            std::memcpy(&logged, item, sizeof logged);
            subject = object;
        }
        std::int32_t GetTime() const override { return 0; }
        void Rewind(std::int32_t) override {}
        PartJointingItem logged{};
        void* subject = nullptr;
    };
    qv_vehicle_test::TestRace race;
    race.networked = true;
    Vehicles_SetRace(&race);
    auto log = std::make_unique<Log>();
    // The vehicle takes over the log, so this plain pointer is the only way to read it; it dangles
    // once the vehicle's log is reset, and the checks through it must come before that.
    Log* seen = log.get();
    vehicle->damageLog = std::move(log);

    set->current = 0;
    JointSet_Advance(set, lid);
    ASSERT_EQ(set->current, 1);
    EXPECT_EQ(jointing->items_recorded, 1u);
    EXPECT_EQ(seen->subject, lid);
    EXPECT_EQ(seen->logged.set, set);
    EXPECT_EQ(seen->logged.previous, 0);
    EXPECT_EQ(seen->logged.next, 1);
    vehicle->damageLog.reset();
    // The race is a local object, so the global pointer to it is cleared before the test ends.
    Vehicles_SetRace(nullptr);
    // Without a race or a damage log the step from 1 to 2 still reaches the replay ring, which
    // brings the count to 2.
    JointSet_Advance(set, lid);
    JointSet_Advance(set, lid);  // the last joint: no change, nothing recorded
    EXPECT_EQ(set->current, 2);
    EXPECT_EQ(jointing->items_recorded, 2u);

    // The item of the step from joint 0 to 1: backwards hangs the lid on 0 again, forwards on 1; an index of
    // -1 lets go of the joints.
    const PartJointingItem item{set, 0, 1};
    jointing->blend(jointing, &item, nullptr, lid, -1.0f);
    EXPECT_EQ(set->current, 0);
    jointing->apply(jointing, &item, nullptr, lid, 1.0f);
    EXPECT_EQ(set->current, 1);
    const PartJointingItem first{set, -1, 0};
    jointing->blend(jointing, &first, nullptr, lid, -1.0f);
    EXPECT_EQ(set->current, -1);
    // Neither call takes an object: what they undo would otherwise outlast this fixture and reach
    // the tests that follow.
    PartEvents_Unregister();
    qv_AR_RecordSwitchOff();
}

TEST_F(JointSetTest, APartLeftOnOneIdleJointHangsOnItBelowTheCarsLimitAndComesOffAtIt) {
    PutCarInWorld();
    AddLump("body");
    AddMeshLump("lid", qv_crumple_test::Strip(2, 0.5f), Lump("body"));
    // Two welds join the lid to the body, the first plain and the second with a hinge. Breaking
    // only the first gives the state under test: one joint left, and that one not in use.
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><WELD PARTNER='car'/>"
                   "<PART name='lid'>CDamageParameters:Set_Crushability(1)<WELD PARTNER='body'/>"
                   "<WELD PARTNER='body'><JOINT NAME='hinge'>CWeldJointParameters:Set_Hinge(true) "
                   "CWeldJointParameters:Set_Weakness(1)</JOINT></WELD></PART></PART></ROOT>"),
              0);
    CVehiclePart* lid = Part("lid");
    ASSERT_NE(lid->crumpleModel, nullptr);
    ASSERT_EQ(lid->welds.size(), 2u);
    WeldJointSet* set = lid->welds[1]->jointSet.get();
    ASSERT_NE(set, nullptr);
    lid->detachable = 1;
    lid->welds[0]->broken = 1;  // the plain weld went: the lid is left on its hinge, not yet swinging
    ASSERT_EQ(PartWelds_AttachmentState(lid, false), kPartAttachment_OnOneJoint);

    struct Case {
        const char* what;
        std::int32_t limit;
        bool hangs;
    };
    // No joint is in use when the welds are lost, so the number of hanging parts is 0. Against a
    // limit of 1 there is room for the lid; against a limit of 0 there is none, and a detach is
    // requested instead.
    for (const Case& c : {Case{"below the limit: it hangs", 1, true}, Case{"at the limit: it comes off", 0, false}}) {
        // The first case leaves the hinge in use, so the starting state is put back for the
        // second.
        set->current = -1;
        lid->detachRequested = 0;
        // A spin other than zero, so that the zero expected below shows it was cleared when the
        // lid began to hang.
        lid->flapSpin = 0.5f;
        Structure().jointedPartLimit = c.limit;
        VehiclePart_OnWeldsLost(lid, 3.0f);
        EXPECT_EQ(set->current >= 0, c.hangs) << c.what;
        EXPECT_EQ(lid->detachRequested, c.hangs ? 0 : 1) << c.what;
        if (c.hangs) {
            EXPECT_EQ(lid->flapSpin, 0.0f) << c.what;
        }
    }
}

TEST_F(JointSetTest, ZeroWeaknessJointsSortLastAndAdvanceStepsOn) {
    WeldJointSet* set = Lid({0, 3, 5});
    ASSERT_EQ(set->joints.size(), 3u);
    EXPECT_EQ(set->joints[0]->parameters.Weakness, 3.0f);
    EXPECT_EQ(set->joints[1]->parameters.Weakness, 5.0f);
    EXPECT_EQ(set->joints[2]->parameters.Weakness, 0.0f);
    // The answer is false although the set has just gone from no joint to its first, so false does
    // not mean that nothing changed.
    EXPECT_FALSE(JointSet_Advance(set, Part("lid")));
    EXPECT_EQ(set->current, 0);
    // The weaknesses 3, 5 and 0 all differ, so each call moves exactly one index on, from 0 to 1
    // to 2.
    JointSet_Advance(set, Part("lid"));
    JointSet_Advance(set, Part("lid"));
    EXPECT_EQ(set->current, 2);
    JointSet_Advance(set, Part("lid"));
    EXPECT_EQ(set->current, 2) << "no joint after the last";
    JointSet_Release(set, Part("lid"));
    EXPECT_EQ(set->current, -1);
}

// From the 1, the three 2s that follow are drawn about equally (chi-squared, 2 degrees of freedom, well
// inside the 0.1% bound), and the draw never leaves that run; with the index kept there is no draw.
TEST_F(JointSetTest, DrawSpreadsEvenlyOverARunOfEqualJoints) {
    WeldJointSet* set = Lid({1, 2, 2, 2, 3});
    CVehiclePart* lid = Part("lid");
    constexpr int kDraws = 30000;
    std::array<int, 5> counts{};
    for (int i = 0; i < kDraws; ++i) {
        // Multiplying by an odd number in wrapping 32-bit arithmetic never gives the same result
        // twice, so the 30000 rounds have 30000 different seeds, scattered over the whole range.
        lid->seed = static_cast<std::uint32_t>(i) * 2654435761u;
        lid->seedTime = qv_Time_GetMechanicsMs();
        // Each selection moves off joint 0, and the run of 2s is only drawn from when a joint of
        // another weakness is in use.
        set->current = 0;
        ASSERT_TRUE(JointSet_Select(set, 1, false));
        counts[static_cast<std::size_t>(set->current)]++;
    }
    // Counts cannot be negative, so a sum of zero means that neither the 1 nor the 3 was ever
    // picked.
    EXPECT_EQ(counts[0] + counts[4], 0);
    double chi = 0.0;
    for (int i = 1; i <= 3; ++i) {
        // Each of the three joints is expected 10000 times. Counts of 10100, 9900 and 10000 would
        // add 1, 1 and 0, giving 2, far below the limit.
        const double d = counts[static_cast<std::size_t>(i)] - kDraws / 3.0;
        chi += d * d / (kDraws / 3.0);
    }
    EXPECT_LT(chi, 13.8) << counts[1] << " " << counts[2] << " " << counts[3];
    for (int i = 0; i < 100; ++i) {
        lid->seed = static_cast<std::uint32_t>(i);
        set->current = 0;
        // With the index kept, a hundred different seeds all lead to the joint that was asked for.
        JointSet_Select(set, 1, true);
        ASSERT_EQ(set->current, 1);
    }
}

TEST_F(JointSetTest, FlapSpringSpinsTheBodyAboutTheHinge) {
    // The flap spring entry gives level 4 a flap of 3; no other level is set, which the call with
    // level 9 relies on.
    WeldJointSet* set = Lid({1}, "CWeldJointParameters:Add_FlapSpring(4, 3)");
    CWeldJoint* hinge = set->joints[0].get();
    // The text gives no axis, so one is set by hand. Y is at right angles to the body's starting
    // spin about X, so the two can be told apart afterwards.
    hinge->axis1 = {0, 1, 0};
    CVehiclePart* lid = Part("lid");
    qvPhysicsObject body;
    body.omega = {1, 0, 0};
    qvPhysicsObject* const own = lid->lump->physicsObject;  // back after the test: the lump destroys it
    // A body on the stack stands in for the lump's own, so its spin can be set and read here; it
    // must be swapped out again before it goes out of scope.
    lid->lump->physicsObject = &body;
    JointSet_ApplyFlapSpring(set, lid, WeldFlapRequest{2.0f, 0.0f}, 4);
    lid->lump->physicsObject = own;
    // Only the part about the hinge axis is added to; the spin the body already had about X stays.
    EXPECT_EQ(body.omega.x, 1.0f);
    EXPECT_EQ(body.omega.y, 6.0f) << "strength 2 x flap 3 x scale 0 taken as 1";
    // The lid keeps the spin with the opposite sign to the one given to the body, and the axis
    // unchanged.
    EXPECT_EQ(lid->flapSpin, -6.0f);
    EXPECT_EQ(lid->flapAxis.y, 1.0f);
    // Cleared so that a zero after the next calls proves that they did not flap.
    lid->flapSpin = 0.0f;
    JointSet_ApplyFlapSpring(set, lid, WeldFlapRequest{2.0f, 1.0f}, 9);
    EXPECT_EQ(lid->flapSpin, 0.0f) << "a level the table lacks does not flap";
    EXPECT_FALSE(JointSet_AcceptsLevel(set, 9));
    // Level 4 flapped a moment ago on this same joint, so the changed kind is the only reason for
    // it not to now.
    hinge->kind = kWeldJoint_BallTwist;
    JointSet_ApplyFlapSpring(set, lid, WeldFlapRequest{2.0f, 1.0f}, 4);
    EXPECT_EQ(lid->flapSpin, 0.0f) << "only hinges flap";
}

// ---- Part anchors --------------------------------------------------------------------------------------

class AnchorTest : public CrumpleModelTest {
protected:
    // A crushable panel (a strip of 0.5 m squares at z 0) and a solid part at the given place (shape
    // tracking is on by default).
    void Build(const qvV3& solid_at, bool tracking = false) {
        // Only the panel has a mesh and a crushability, which makes it the part that can serve as
        // primary; the mirror has no crumple points.
        AddMeshLump("panel", Strip(4, 0.5f));
        QV::Lump* mirror = AddLump("mirror");
        // Row 3 of the matrix holds the translation.
        mirror->localMatrix.m[3][0] = solid_at.x;
        mirror->localMatrix.m[3][1] = solid_at.y;
        mirror->localMatrix.m[3][2] = solid_at.z;
        // A failed ASSERT leaves only this function, not the test that called it.
        ASSERT_EQ(Load(std::string("<ROOT name='car'><PART name='panel'>CDamageParameters:Set_Crushability(1)"
                                   "<WELD PARTNER='car'/></PART><PART name='mirror'>") +
                       (tracking ? "" : "CDamageParameters:Set_ShapeTracking(false)") +
                       "<WELD PARTNER='car'/></PART></ROOT>"),
                  0);
    }
    // The shift is relative, so repeated calls add up. Both matrices have to move together, and
    // the part is then marked as moved so that the next anchor update takes notice.
    void MoveMirror(float dz) {
        // A welded solid part is placed by its free matrix (it heads its own chain).
        Part("mirror")->localMatrix.m[3][2] += dz;
        Part("mirror")->freeMatrix.m[3][2] += dz;
        VehiclePart_MarkMoved(Part("mirror"));
    }
    // The comparison allows a few units in the last place, enough for sums such as 0.2 + 0.5, but
    // next to a wanted value of zero it is practically exact.
    static void ExpectAt(const qvV3& got, const qvV3& want, const char* what) {
        EXPECT_FLOAT_EQ(got.x, want.x) << what;
        EXPECT_FLOAT_EQ(got.y, want.y) << what;
        EXPECT_FLOAT_EQ(got.z, want.z) << what;
    }
};

TEST_F(AnchorTest, BoundPointReadsBackAndFollowsTheSecondaryUntilItComesOff) {
    for (const bool networked : {false, true}) {
        SCOPED_TRACE(networked ? "networked" : "local");
        qv_vehicle_test::TestRace race;
        race.networked = networked;
        // Set before the car is built and cleared at the end of the round, because the race object
        // lives for one round only.
        Vehicles_SetRace(&race);
        Build({0.1f, 0.0f, 0.3f});
        PartAnchor anchor;
        const qvV3 q{0.1f, 0.1f, 0.2f};
        const qvV3 global{0.0f, 0.0f, 0.05f};
        // With no parts given, the anchor looks for its own: the crushable panel becomes primary
        // and the solid mirror secondary. The extra offset does not show in what is read back,
        // which is the asked point itself.
        PartAnchor_Init(&anchor, &Structure(), nullptr, nullptr, q, &global);
        EXPECT_EQ(anchor.primaryPart, Part("panel"));
        EXPECT_EQ(anchor.secondaryPart, Part("mirror"));
        ExpectAt(PartAnchor_GetPosition(&anchor), q, "as bound");
        EXPECT_FALSE(PartAnchor_Update(&anchor, nullptr)) << "nothing moved";
        MoveMirror(0.5f);
        EXPECT_TRUE(PartAnchor_Update(&anchor, nullptr));
        // The panel has stayed where it was, so the whole move from z 0.2 to 0.7 comes from the
        // secondary.
        ExpectAt(PartAnchor_GetPosition(&anchor), {0.1f, 0.1f, 0.7f}, "with the secondary");
        Part("mirror")->detached = 1;
        PartAnchor_Update(&anchor, nullptr);
        // Locally the primary carries on with the secondary's drift; a networked race takes the primary's own
        // point so that every peer gets the same answer.
        ExpectAt(PartAnchor_GetPosition(&anchor), {0.1f, 0.1f, networked ? 0.2f : 0.7f}, "after it came off");
        Vehicles_SetRace(nullptr);
        // The fixture is renewed by hand, since a second build would add its parts to the old car;
        // the closing SetUp leaves a fresh one for the framework's own teardown.
        TearDown();
        SetUp();
    }
}

TEST_F(AnchorTest, EqualCandidatesGoToTheFirstPartAndFarOnesStayUnbound) {
    // The two strips lie at z 2 and z 0, so a point at z 1 is exactly 1 away from the nearest
    // corner of each.
    AddMeshLump("upper", Strip(1, 1.0f, 2.0f));
    AddMeshLump("lower", Strip(1, 1.0f, 0.0f));
    ASSERT_EQ(Load("<ROOT name='car'><PART name='upper'>CDamageParameters:Set_Crushability(1)<WELD PARTNER='car'/>"
                   "</PART><PART name='lower'>CDamageParameters:Set_Crushability(1)<WELD PARTNER='car'/></PART></ROOT>"),
              0);
    PartAnchor anchor;
    PartAnchor_Init(&anchor, &Structure(), nullptr, nullptr, {0, 0, 1}, nullptr);
    EXPECT_EQ(anchor.primaryPart, Part("upper")) << "first in the part list wins a tie";
    // The comparison is with the crumple point the anchor took, not with the asked position, which
    // was (0, 0, 1).
    EXPECT_TRUE(PartAnchor_IsAt(&anchor, {0, 0, 2}));
    // A part given outright is bound whatever is nearer.
    PartAnchor given;
    // At z 1.9 the upper strip is only 0.1 away and the lower one 1.9, yet the given part is
    // taken.
    PartAnchor_Init(&given, &Structure(), Part("lower"), nullptr, {0, 0, 1.9f}, nullptr);
    EXPECT_EQ(given.primaryPart, Part("lower"));
    EXPECT_EQ(given.secondaryPart, nullptr);
    // Binding again holds on to the part it was given and does not start a search, which would
    // find the upper strip.
    PartAnchor_Rebind(&given);
    EXPECT_EQ(given.primaryPart, Part("lower"));
    // Without crushable parts nothing binds: no update, the stored point less the offsets.
    PartAnchor empty;
    empty.primaryCurrent = {1, 2, 3};
    empty.primaryOffset = {1, 0, 0};
    // The parts are still in the car; marking their list as not built is what leaves the search
    // without candidates.
    Structure().partLists[kCarStructureList_PreOrder].built = 0;
    PartAnchor_Bind(&empty, &Structure(), {5, 5, 5}, nullptr);
    EXPECT_EQ(empty.primaryPart, nullptr);
    EXPECT_FALSE(PartAnchor_Update(&empty, nullptr));
    // The stored point (1, 2, 3) less the offset (1, 0, 0) gives (0, 2, 3); the (5, 5, 5) passed
    // to the failed binding left no trace.
    ExpectAt(PartAnchor_GetPosition(&empty), {0, 2, 3}, "unbound");
}

TEST_F(AnchorTest, ShapeTrackingSecondaryTightensThePrimaryOffset) {
    // The panel's nearest point (0, 0, 0) is (-0.1, -0.1, -0.3) from q; the mirror is (0.05, 0.2, 0.2).
    const qvV3 q{0.1f, 0.1f, 0.3f};
    Build({0.15f, 0.3f, 0.5f}, true);
    PartAnchor anchor;
    PartAnchor_Init(&anchor, &Structure(), nullptr, nullptr, q, nullptr);
    ASSERT_EQ(anchor.secondaryPart, Part("mirror"));
    EXPECT_FLOAT_EQ(anchor.primaryOffset.x, 0.05f) << "smaller, same way: taken";
    // Each component is settled by itself: x now comes from the mirror while y and z remain the
    // panel's, so the offset may mix the two parts.
    EXPECT_FLOAT_EQ(anchor.primaryOffset.y, -0.1f) << "larger: kept";
    EXPECT_FLOAT_EQ(anchor.primaryOffset.z, -0.3f) << "smaller but the other way: kept";
}

TEST_F(AnchorTest, HiddenCrumplePointIsReportedWhereItIs) {
    Build({5, 5, 5});
    PartAnchor anchor;
    PartAnchor_Init(&anchor, &Structure(), Part("panel"), nullptr, {0.1f, 0.1f, 0.1f}, nullptr);
    ASSERT_NE(anchor.primaryPoint, nullptr);
    // The point is moved by hand from z 0 to -0.4. The anchor keeps its distance of 0.1 on each
    // axis, which puts it at z -0.3.
    anchor.primaryPoint->position = {0.0f, 0.0f, -0.4f};
    EXPECT_TRUE(PartAnchor_Update(&anchor, nullptr));
    ExpectAt(PartAnchor_GetPosition(&anchor), {0.1f, 0.1f, -0.3f}, "follows the point's translation");
    // Only this bit is added, the others in the field stay. No update is needed in between: the
    // next read already leaves out the offset.
    anchor.primaryPoint->refBits |= kCrumplePointHidden;
    ExpectAt(PartAnchor_GetPosition(&anchor), {0.0f, 0.0f, -0.4f}, "hidden: the point itself");
}

TEST_F(AnchorTest, TheSideAnAnchorRidesOnIsAskedAfter) {
    Build({0.1f, 0.0f, 0.3f});
    PartAnchor anchor;
    PartAnchor_Init(&anchor, &Structure(), nullptr, nullptr, {0.1f, 0.1f, 0.2f}, nullptr);
    ASSERT_EQ(anchor.secondaryPart, Part("mirror"));
    EXPECT_TRUE(PartAnchor_IsOnAttachedPart(&anchor));
    EXPECT_FALSE(PartAnchor_IsOnMovingPart(&anchor));
    EXPECT_FALSE(PartAnchor_IsHidden(&anchor)) << "the mirror is solid: no crumple point";
    // Carried by the mirror's matrix: the mirror sits at (0.1, 0, 0.3).
    ExpectAt(PartAnchor_GetWorldPosition(&anchor), {0.2f, 0.1f, 0.5f}, "by the secondary");

    // The flag alone turns the answers round; no update is called before the queries below.
    Part("mirror")->detached = 1;
    EXPECT_FALSE(PartAnchor_IsOnAttachedPart(&anchor));
    EXPECT_TRUE(PartAnchor_IsOnMovingPart(&anchor)) << "the secondary came off";
    // The panel's own matrix is where it was built: the position as it is.
    ExpectAt(PartAnchor_GetWorldPosition(&anchor), PartAnchor_GetPosition(&anchor), "by the primary");
    ASSERT_NE(anchor.primaryPoint, nullptr);
    // Before the mirror came off this point was not the one asked about; now that the anchor rides
    // on the panel, its hidden bit decides.
    anchor.primaryPoint->refBits |= kCrumplePointHidden;
    EXPECT_TRUE(PartAnchor_IsHidden(&anchor)) << "the primary's point was knocked out";

    // A fresh anchor has no parts at all, and the queries answer false for it.
    PartAnchor none;
    EXPECT_FALSE(PartAnchor_IsOnMovingPart(&none));
    EXPECT_FALSE(PartAnchor_IsHidden(&none));
}

TEST_F(AnchorTest, DriverBoxHoldingTheDriverIsFoundOrTheFirstIsReported) {
    Build({5, 5, 5});
    QV::Lump* seat = AddLump("seat");
    EXPECT_EQ(Structure().FindDriverBox(seat, model.get()), nullptr) << "no boxes";
    const qvV3 corners[2][2] = {{{0, 0, 0}, {1, 1, 1}}, {{2, 2, 2}, {3, 3, 3}}};
    for (int b = 0; b < 2; ++b) {
        for (const qvV3& corner : corners[b]) {
            PartAnchor anchor;
            PartAnchor_SetPrimary(&anchor, Part("panel"), corner);
            // Asking for a box that does not exist yet creates it, so the list grows as the loop
            // runs. Each box gets two anchors at opposite corners, and these span its bounds.
            Structure().GetDriverBox(b)->anchors.push_back(anchor);
        }
    }
    EXPECT_EQ(Structure().GetDriverBoxCount(), 2);
    // Exactly the far corner of the second box, to show that the edge counts as inside.
    seat->localMatrix.m[3][0] = seat->localMatrix.m[3][1] = seat->localMatrix.m[3][2] = 3.0f;
    qv_test::LogCapture capture;
    EXPECT_EQ(Structure().FindDriverBox(seat, model.get()), Structure().GetDriverBox(1)) << "bounds included";
    // Now outside both boxes in z alone, so the first box is returned as the fallback.
    seat->localMatrix.m[3][2] = 3.5f;
    EXPECT_EQ(Structure().FindDriverBox(seat, model.get()), Structure().GetDriverBox(0));
    // The capture also covers the lookup that succeeded, so a count of one shows that only the
    // miss was logged.
    EXPECT_EQ(qv_test::LogCapture::Count("Vehicle Racer driver is out of driver box"), 1);
    Structure().GetDriverBox(3);
    EXPECT_EQ(Structure().GetDriverBoxCount(), 4) << "grown with empty boxes";
}

}  // namespace
