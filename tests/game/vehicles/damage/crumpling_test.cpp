// Crumpling and the crumple commit: crush forces and boxes, twists, plane pushes and random crumpling,
// settling with relaxation and the crush limits, repair, the commit's vertex writes, colours, records and
// replay, and the collision shape over a model's points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/shape/PartCrumple.h"
#include "game/vehicles/structure/model/PartHolders.h"
#include "crumple_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_crumple_test::CrumpleModelTest;
using qv_structure_test::ExpectNear;
using qv_crumple_test::Mesh;
using qv_crumple_test::Strip;

// Builds a record with one contact point and a report force of 1. The three force fields are
// assigned after VehicleCollision_Init, so the tests get these exact numbers whatever Init put
// there. The factor of 1 leaves a crush force unscaled: 100 goes in as 100. The default crush
// force of 0 suits the CrushBox tests, which hand the force to the call instead.
VehicleCollisionRecord PointRecord(const qvV3& at, const qvV3& normal, float crush_force = 0.0f) {
    const std::vector<qvV3> points{at};
    VehicleCollisionReport report;
    report.points = points.data();
    report.count = 1;
    report.normal = normal;
    report.force = 1.0f;
    VehicleCollisionRecord record;
    EXPECT_TRUE(VehicleCollision_Init(&record, nullptr, report));
    record.crushForce = crush_force;
    record.generalCrushForceFactor = 1.0f;
    record.finalForceToIgnore = 0.001f;
    return record;
}

// Shared ground for the tests that need a loaded model. A test loads a strip, then either queues
// pushes through the model and part calls or writes a point's position itself. Whoever writes a
// position directly must also set the state to kCrumplePoint_Moved, because the commit picks its
// points by state and not by comparing places.
class CrumplingTest : public CrumpleModelTest {
protected:
    void TearDown() override {
        // The rewind flag is set through a free function and not on the fixture, so it would
        // outlast a test that left it on and change how later tests settle and commit.
        Damage_SetRewindRunning(false);
        CrumpleModelTest::TearDown();
    }
    // A crushable strip of squares 1 m wide along x, in the xy plane, as the root part "body".
    CCrumpleModel* LoadStrip(int squares) {
        // The lump name has to match the ROOT name in the next line, since that is how the part
        // comes by this mesh. The checks here are EXPECT and not ASSERT because a gtest ASSERT
        // can't be used in a function that returns a value.
        AddMeshLump("body", Strip(squares, 1.0f));
        EXPECT_EQ(Load("<ROOT name='body'>CDamageParameters:Set_Crushability(1)</ROOT>"), 0);
        CCrumpleModel* model = Crumple("body");
        EXPECT_NE(model, nullptr);
        return model;
    }
    // Finds a point by where it is now, not by its rest place. Once a point has moved, the caller
    // must pass the moved place or keep the pointer from an earlier lookup. With no match it
    // records a test failure and returns null.
    CCrumplePoint* PointAt(CCrumpleModel* model, const qvV3& at) {
        for (CCrumplePoint* p : model->points) {
            if (qv_V3_Distance(p->position, at) < 1e-6f) return p;
        }
        ADD_FAILURE() << "no point at " << at.x << "," << at.y << "," << at.z;
        return nullptr;
    }
    QV::Model* RenderModel() { return model_of_body(); }
    QV::Model* model_of_body() { return Part("body")->lump->GetObject()->GetModel(); }
    // Reads only the first vertex tied to the point, which stands for the others that share its
    // place.
    std::uint32_t ColourOf(const CCrumplePoint* p) { return *p->vertexRefs[0].colour; }
};

// ---- Crush force and boxes ------------------------------------------------------------------------------

TEST_F(CrumplingTest, CrushForceGoesThroughTheWeaknessesAndTheCap) {
    // The cap that the 5000 case runs into; the other cases stay far below it.
    game->Damage_MaxCrumpleObjectCrushForce = 1000.0f;
    LoadStrip(1);
    CVehiclePart* part = Part("body");
    // In a weakness, xyz is the direction and w the factor that remains when the normal lies fully
    // along it: 100 x 0.5 = 50. A unidirectional entry needs a positive dot product, so a normal
    // of -z leaves 100 untouched, while a bidirectional one takes the absolute value and halves
    // it.
    struct Case {
        std::vector<qvV4> unidirectional;
        std::vector<qvV4> bidirectional;
        qvV3 normal;
        float crush;
        float expected;
    } cases[] = {
        {{{0, 0, 1, 0.5f}}, {}, {0, 0, 1}, 100.0f, 50.0f},     // along the weakness: halved
        {{{0, 0, 1, 0.5f}}, {}, {0, 0, -1}, 100.0f, 100.0f},   // against it: untouched
        {{}, {{0, 0, 1, 0.5f}}, {0, 0, -1}, 100.0f, 50.0f},    // both ways: |d . n|
        {{}, {{1, 0, 0, 0.5f}}, {0, 0, 1}, 100.0f, 100.0f},    // across it
        {{}, {}, {0, 0, 1}, 5000.0f, 1000.0f},                  // the cap
        {{}, {}, {0, 0, 1}, -5.0f, 0.0f},                       // not positive: nothing
    };
    for (const Case& c : cases) {
        // Both lists are replaced on each turn, so a weakness from one case can't leak into the
        // next.
        part->parameters.UnidirectionalWeakness = c.unidirectional;
        part->parameters.BidirectionalWeakness = c.bidirectional;
        const VehicleCollisionRecord record = PointRecord({0, 0, 0}, c.normal, c.crush);
        EXPECT_FLOAT_EQ(CCrumpleModel::GetCrushForce(record, part, 1.0f, 1.0f), c.expected) << c.crush;
    }
}

TEST_F(CrumplingTest, CrushBoxesCountTheirFaceAreaWithinHalfAndFourSquareMetres) {
    game->Damage_MaxCrumpleObjectCrushForce = 1000.0f;
    CCrumpleModel* model = LoadStrip(1);
    CCrumplePoint* origin = PointAt(model, {0, 0, 0});
    const VehicleCollisionRecord record = PointRecord({0, 0, 0}, {0, 0, 1});
    // The area is that of the box face across the normal, here x by y. The first box gives 0.1 x
    // 0.1 = 0.01, raised to 0.5, so 1 / 0.5 = 2. The second gives 2.5 x 5 = 12.5, lowered to 4, so
    // 1 / 4 = 0.25.
    struct Case {
        qvBox box;
        float pushed;  // force 1 over the clamped area; the origin is at the contact, so no falloff
    } cases[] = {
        {{{-0.05f, -0.05f, -1}, {0.05f, 0.05f, 1}}, 2.0f},  // 0.01 m^2 counts as 0.5
        {{{-1, -4, -1}, {1.5f, 1, 1}}, 0.25f},              // 12.5 m^2 counts as 4
    };
    for (const Case& c : cases) {
        // Only the count is cleared, not the pending vector. The second case still expects 0.25
        // and not 2.25, so the first contribution after a count of zero has to replace what was
        // there.
        origin->pendingCount = 0;
        ASSERT_TRUE(model->CrushBox(record, c.box, 1.0f, 100.0f));
        ASSERT_GE(origin->pendingCount, 1);
        ExpectNear(origin->pending, {0, 0, c.pushed});
    }
}

TEST_F(CrumplingTest, ABoxThatCatchesNothingIsWidenedOnceOnItsThinAxes) {
    game->Damage_MaxCrumpleObjectCrushForce = 1000.0f;
    CCrumpleModel* model = LoadStrip(1);
    const float s = model->GetMinimumBoxSize();
    // The geometry below depends on this. The near box is centred at x = 2.55, so widening it by s
    // to each side must bring its edge below x = 1, where the strip ends. With s just over 2 the
    // edge is at about 0.55. The far box, centred at 50.05, would need s above 49.
    ASSERT_GT(s, 2.0f);
    const VehicleCollisionRecord record = PointRecord({0, 0, 0}, {0, 0, 1});
    const auto pending = [&] {
        int total = 0;
        for (const CCrumplePoint* p : model->points) total += p->pendingCount;
        return total;
    };
    // 0.1 m wide at x = 2.5: widened to 2s about its centre it reaches the strip (x 0..1).
    EXPECT_TRUE(model->CrushBox(record, {{2.5f, -0.05f, -0.05f}, {2.6f, 0.05f, 0.05f}}, 1.0f, 100.0f));
    EXPECT_GT(pending(), 0);
    // Drops the pushes of the near box so that the zero checked after the far one means something.
    for (CCrumplePoint* p : model->points) p->pendingCount = 0;
    // Far away: the one widening does not reach it, and there is no second.
    EXPECT_FALSE(model->CrushBox(record, {{50, -0.05f, -0.05f}, {50.1f, 0.05f, 0.05f}}, 1.0f, 100.0f));
    EXPECT_EQ(pending(), 0);
}

TEST_F(CrumplingTest, ACollisionPushesAlongTheNormalAndNoForcePushesNothing) {
    game->Damage_MaxCrumpleObjectCrushForce = 1000.0f;
    game->Damage_MinCollectionBoxSize = 0.5f;
    CCrumpleModel* model = LoadStrip(2);
    CVehiclePart* part = Part("body");
    VehicleCollisionRecord record = PointRecord({1, 0, 0}, {0, 0, 1}, 0.0f);
    // The run without force comes first: pushes add up and crumpleBegun stays set, so after a real
    // push neither zero could be checked.
    model->CrushFromCollision(record, part, 1.0f);
    for (const CCrumplePoint* p : model->points) EXPECT_EQ(p->pendingCount, 0);
    EXPECT_EQ(part->crumpleBegun, 0);

    record.crushForce = 1.0f;
    model->CrushFromCollision(record, part, 1.0f);
    CCrumplePoint* hit = PointAt(model, {1, 0, 0});
    // The strip's points are 1 m apart and the contact sits right on this one, which must be
    // pushed exactly once by a single collision.
    ASSERT_EQ(hit->pendingCount, 1);
    EXPECT_GT(hit->pending.z, 0.0f);
    // An exact comparison is right here: the normal has no x part, so the push must have none
    // either, not even a rounding remainder.
    EXPECT_EQ(hit->pending.x, 0.0f);
    EXPECT_EQ(part->crumpleBegun, 1) << "the first push begins the part's crumple";
}

// ---- Requests ---------------------------------------------------------------------------------------------

TEST(CrumplePoint, ContributionsAreAveragedAndAZeroJitterStillCounts) {
    CCrumplePoint p({0, 0, 0});
    // Seed 12345 with an amplitude of 0: the offset is zero, yet it is queued as a contribution
    // and so weighs in the average.
    CCrumpleJitter still{12345u, 0.0f};
    p.Jitter(&still);
    EXPECT_EQ(p.pendingCount, 1);
    ExpectNear(p.pending, {0, 0, 0});
    p.AddPending({0, 0, 2});
    CCarStructure* no_structure = nullptr;
    // A null structure is accepted. The average is applied as it stands: (0 + 2) / 2 = 1. Applying
    // also uses up the contributions, which is why the second call returns false.
    EXPECT_TRUE(p.ApplyPending(no_structure));
    ExpectNear(p.position, {0, 0, 1});  // halved by the zero jitter
    EXPECT_EQ(p.state, kCrumplePoint_Moved);
    EXPECT_FALSE(p.ApplyPending(no_structure)) << "nothing pending";
}

TEST(CrumplePoint, JitterDrawsZThenYThenXFromItsSeed) {
    CCrumpleJitter jitter = CCrumpleJitter::ForZone(5, 1000, 2, 0.5f);
    // The seed is the three numbers XORed: 5 ^ 1000 ^ 2 = 1007. The same inputs thus give the same
    // jitter every time.
    EXPECT_EQ(jitter.seed, 5u ^ 1000u ^ 2u);
    std::uint32_t state = jitter.seed;
    const auto draw = [&] {
        // The same step as the Microsoft C runtime's rand(), kept in unsigned 32 bits so that
        // overflow wraps. Bits 16 to 30 give 0..32767, which are scaled to -0.5..0.5. From seed
        // 1007 the state becomes 218042102, the bits give 3327, and the first draw is 3327 / 32767
        // - 0.5, about -0.398.
        state = state * 214013u + 2531011u;
        return static_cast<float>((state >> 16) & 0x7FFFu) * (1.0f / 32767.0f) * 1.0f - 0.5f;
    };
    // The order matters, as each draw advances the state. Declarators in one statement are
    // evaluated left to right, so z really is drawn first.
    const float z = draw(), y = draw(), x = draw();
    const qvV3 offset = jitter.Offset();
    EXPECT_FLOAT_EQ(offset.z, z);
    EXPECT_FLOAT_EQ(offset.y, y);
    EXPECT_FLOAT_EQ(offset.x, x);
    // Offset() moves the jitter's own seed on by three steps, so one jitter handed to several
    // points gives each of them a different offset.
    EXPECT_EQ(jitter.seed, state);
}

TEST(CrumplePoint, TwistTurnsPointsAboutTheAxisByTheirPlaceAlongIt) {
    // Ninety degrees about z, from the origin over a length of 2. A point's turn is the angle
    // times its share of the length: at z = 1 that is 90 x 1 / 2 = 45 degrees, which takes (1, 0)
    // to (0.707, -0.707).
    const CCrumpleTwist twist{90.0f, {0, 0, 1}, {0, 0, 0}, 2.0f};
    struct Case {
        qvV3 at;
        float amplitude;
        bool pushed;
        qvV3 target;
    } cases[] = {
        {{1, 0, 2}, 0.0f, true, {0, -1, 2}},                       // a full length along: 90 degrees, w = u x a
        {{1, 0, 1}, 0.0f, true, {0.70710677f, -0.70710677f, 1}},   // half way: 45 degrees
        {{1, 0, 0}, 0.0f, false, {1, 0, 0}},                       // at the origin's end: no turn
        {{0, 0, 1}, 0.0f, false, {0, 0, 1}},                       // on the axis
        {{0, 0, 1}, -0.1f, true, {0, 0, 1}},                       // on the axis, negative amplitude: jitter only
    };
    for (const Case& c : cases) {
        CCrumplePoint p(c.at);
        CCrumpleJitter jitter{1u, c.amplitude};
        p.Twist(twist, &jitter);
        // A point that would not turn gets no contribution at all when the amplitude is 0. This
        // differs from Jitter(), where a zero offset still counts, and it keeps unturned points
        // from diluting their other pushes.
        EXPECT_EQ(p.pendingCount, c.pushed ? 1 : 0) << c.at.x << "," << c.at.z;
        if (c.pushed && c.amplitude == 0.0f) {
            // The pending value is an offset while the table holds the place to end at, so the
            // start is added back.
            ExpectNear(qvV3{c.at.x + p.pending.x, c.at.y + p.pending.y, c.at.z + p.pending.z}, c.target);
        }
        if (c.amplitude < 0.0f) {
            // Each axis is jittered by at most 0.1, so the offset is no longer than 0.1 x sqrt(3),
            // about 0.173. The small extra allows for rounding.
            EXPECT_LE(qv_V3_Length(p.pending), 0.1f * std::sqrt(3.0f) + 1e-6f);
        }
    }
}

TEST(CrumplePoint, PlanePushesByDistanceFromThePlane) {
    CCrumplePlanePush push;
    push.normal = {0, 0, 1};
    // Both falloffs are equal, and so are both magnitudes, so the expected pushes don't depend on
    // which entry of a pair is used.
    push.falloff = {2.0f, 2.0f};
    push.magnitude = {0.5f, 0.5f};
    push.direction = {0, 0, 1};
    // With t = (distance / falloff) ^ exponent, the push is -magnitude x t along the direction. At
    // z = 1 that is t = 1 / 2, or 0.25 when squared. Inverting puts -(1 - t) in place of t, which
    // turns the sign round; beyond the falloff, where 1 - t is negative, nothing is queued.
    struct Case {
        const char* name;
        float exponent;
        bool invert;
        float magnitude3;
        qvV3 at;
        int count;
        float z;  // the push
    } cases[] = {
        {"linear", 1.0f, false, 0.0f, {0, 0, 1}, 1, -0.25f},               // t = 0.5: -0.5 x 0.5
        {"squared", 2.0f, false, 0.0f, {0, 0, 1}, 1, -0.125f},             // t = 0.25
        {"plane 2 off: no third term", 1.0f, false, 7.0f, {0, 0, 1}, 1, -0.25f},
        {"inverted past the falloff", 1.0f, true, 0.0f, {0, 0, 3}, 0, 0.0f},  // t = 1.5: 1 - t below 0
        {"inverted inside", 1.0f, true, 0.0f, {0, 0, 1}, 1, 0.25f},        // t = -(1 - 0.5)
    };
    for (const Case& c : cases) {
        push.exponent = c.exponent;
        push.invert = c.invert ? 1 : 0;
        // The 7 is large enough to be seen at once in the result if the third term were counted.
        push.magnitude3 = c.magnitude3;
        CCrumplePoint p(c.at);
        CCrumpleJitter jitter{1u, 0.0f};
        p.PushByPlane(push, &jitter);
        EXPECT_EQ(p.pendingCount, c.count) << c.name;
        if (c.count) ExpectNear(p.pending, {0, 0, c.z});
    }
}

// ---- Settling and repair ----------------------------------------------------------------------------------

TEST(CrumplePoint, StretchedNeighboursEachTakeHalfTheError) {
    CCrumplePoint a({0, 0, 0});
    CCrumplePoint b({1.2f, 0, 0});
    // Each entry is a neighbour and the rest length to it, here 1. The points are 1.2 apart, so
    // the error is 0.2 and each one's half is 0.1. The link is listed on both sides because a
    // point corrects only itself.
    CrumpleNeighbour of_a[1] = {{&b, 1.0f}};
    CrumpleNeighbour of_b[1] = {{&a, 1.0f}};
    a.neighbours = of_a;
    a.neighbourCount = 1;
    b.neighbours = of_b;
    b.neighbourCount = 1;
    // Relax() only queues a correction. Both calls must come before the first ApplyPending(): if a
    // had already moved to 0.1, b would see a distance of 1.1 and correct itself by 0.05 instead
    // of 0.1.
    EXPECT_TRUE(a.Relax(0.01f));
    EXPECT_TRUE(b.Relax(0.01f));
    CCarStructure* no_structure = nullptr;
    a.ApplyPending(no_structure);
    b.ApplyPending(no_structure);
    ExpectNear(a.position, {0.1f, 0, 0});
    ExpectNear(b.position, {1.1f, 0, 0});
    // Within the tolerance nothing is corrected.
    b.position = {1.105f, 0, 0};
    // Now 1.005 apart: an error of 0.005, under the tolerance of 0.01.
    a.position = {0.1f, 0, 0};
    EXPECT_FALSE(a.Relax(0.01f));
}

TEST_F(CrumplingTest, SettleClampsToTheCrushLimitsExceptWhenReplayingThePast) {
    CCrumpleModel* model = LoadStrip(1);
    // Only z is tight. The wide x and y limits keep them from playing a part in the result.
    Structure().crushLimits = {{-10, -10, -0.5f}, {10, 10, 0.5f}};
    CCrumplePoint* p = PointAt(model, {0, 0, 0});
    struct Case {
        const char* name;
        bool rewinding;
        std::uint32_t noClamp;
        float z;
    } cases[] = {{"clamped", false, 0, 0.5f}, {"no-clamp word", false, 1, 2.0f}, {"rewind pass", true, 0, 2.0f}};
    // Brings every point back to rest between cases. ResetRestLengths() also throws away pending
    // contributions, as checked further down, so it must run before the next push is queued.
    const auto at_rest = [&] {
        for (CCrumplePoint* q : model->points) q->position = q->rest;
        model->ResetRestLengths(false);
    };
    for (const Case& c : cases) {
        at_rest();
        p->AddPending({0, 0, 2});
        Damage_SetRewindRunning(c.rewinding);
        // A fresh step for each case, so that a result flag raised by one can't be taken for that
        // of the next.
        CCrumpleSettleStep step;
        step.tolerance = 0.01f;
        step.noClamp = c.noClamp;
        model->Settle(&Structure(), 0, &step, false);
        Damage_SetRewindRunning(false);
        EXPECT_FLOAT_EQ(p->position.z, c.z) << c.name;
        // Holds for the clamped case too: with the point 0.5 off, a neighbour 1 m away is now
        // sqrt(1.25), about 1.118 away, well outside the tolerance of 0.01.
        EXPECT_EQ(step.resultFlags.load(), 1u) << "the neighbours are stretched now";
        EXPECT_TRUE(model->changed);
    }
    // A skipped settle does nothing; one with nothing to do clears the part's crumple.
    at_rest();
    Part("body")->crumpleBegun = 1;
    p->AddPending({0, 0, 0.1f});
    CCrumpleSettleStep step;
    model->Settle(&Structure(), 1, &step, false);
    // The 1 passed to Settle() skips the work, so the push stays queued and is not lost.
    EXPECT_EQ(p->pendingCount, 1);
    model->ResetRestLengths(false);
    EXPECT_EQ(p->pendingCount, 0);
    model->Settle(&Structure(), 0, &step, false);
    EXPECT_EQ(step.resultFlags.load(), 0u);
    EXPECT_EQ(Part("body")->crumpleBegun, 0);
}

TEST_F(CrumplingTest, RepairSnapsNearPointsAndMovesFarOnesBack) {
    CCrumpleModel* model = LoadStrip(1);
    CCarStructure& s = Structure();
    s.repairLinearThreshold = 0.05f;
    s.universalRepairFactor = 0.5f;
    // Equal to threshold x factor, 0.05 x 0.5. The fixed step used below the threshold is then as
    // long as the proportional step at the threshold, with no jump between the two.
    s.repairProduct = 0.025f;
    CCrumplePoint* p = PointAt(model, {0, 0, 0});
    // With amount 1, 0.2 moves by 0.2 x 0.5 and leaves 0.1, and 0.04 moves by 0.025 and leaves
    // 0.015. With amount 4 the step is 0.1, more than the 0.04 to go, so the point stops at rest
    // and does not swing past it.
    struct Case {
        float offset;
        float amount;
        float after;
    } cases[] = {
        {0.005f, 1.0f, 0.0f},  // below 0.01: snapped
        {0.2f, 1.0f, 0.1f},    // above the threshold: half of the offset
        {0.04f, 1.0f, 0.015f}, // below it: a fixed 0.025
        {0.04f, 4.0f, 0.0f},   // a step past rest: snapped
    };
    for (const Case& c : cases) {
        p->position = {0, 0, c.offset};
        // Moving the point by hand doesn't update its displacement, so the two are set together
        // here.
        p->displacement = c.offset;
        p->refBits = static_cast<std::uint8_t>(p->refBits | kCrumplePointHidden);
        model->Repair(c.amount, &s, -1, false);
        EXPECT_NEAR(p->position.z, c.after, 1e-6f) << c.offset << " " << c.amount;
        EXPECT_FALSE(p->IsHidden());
        // Even a snapped point is left as moved, so that the next commit writes its vertices and
        // shows it again.
        EXPECT_EQ(p->state, kCrumplePoint_Moved);
    }
    p->position = {0, 0, 0.3f};
    // An amount of 0 would move nothing by itself; the last argument asks for a full repair
    // whatever the amount.
    model->Repair(0.0f, &s, -1, true);
    ExpectNear(p->position, p->rest);
}

// ---- Commit ---------------------------------------------------------------------------------------------------

TEST_F(CrumplingTest, CommitColoursByDisplacementAndRecordsEveryMovedPoint) {
    CCrumpleModel* model = LoadStrip(2);
    ASSERT_TRUE(model->damageColouring);
    Structure().maxDeflectionForDamageTexture = 0.2f;
    struct Case {
        qvV3 at;
        float offset;
        std::uint32_t colour;
    } cases[] = {
        {{0, 0, 0}, 0.005f, 0xFFFFFFFFu}, {{1, 0, 0}, 0.1f, 0x7FFFFFFFu}, {{2, 0, 0}, 0.3f, 0x00FFFFFFu},
        {{0, 1, 0}, 0.0f, 0xFFFFFFFFu},  // moved and moved back: still recorded and written
    };
    for (const Case& c : cases) {
        CCrumplePoint* p = PointAt(model, c.at);
        p->position = {c.at.x, c.at.y, c.at.z + c.offset};
        p->state = kCrumplePoint_Moved;
    }
    const float mean = model->CommitAndRecord(&Structure(), nullptr);
    // The mean runs over all six points of the two squares, unmoved ones included: 0.405 / 6 =
    // 0.0675. The 0.005 that did not show in the colour does count here.
    EXPECT_NEAR(mean, (0.005f + 0.1f + 0.3f) / 6.0f, 1e-6f);
    EXPECT_EQ(CrumpleChange_Count(model->changeBuffer.data()), 4);
    for (const Case& c : cases) {
        const CCrumplePoint* p = PointAt(model, {c.at.x, c.at.y, c.at.z + c.offset});
        EXPECT_EQ(ColourOf(p), c.colour) << c.offset;
        EXPECT_EQ(*p->vertexRefs[0].z, c.at.z + c.offset) << "the vertex moved";
        EXPECT_EQ(p->state, kCrumplePoint_Committed);
    }
    // The records carry the point's index, its old and its new place.
    CCrumpleChangeRecord record;
    ASSERT_TRUE(CrumpleChange_Read(model->changeBuffer.data(), model->changeBuffer.size(), 0, &record));
    const CCrumplePoint* first = model->points[static_cast<std::size_t>(record.point)];
    ExpectNear(record.newPosition, first->position);
    // The old place equals the rest place only because this is the first commit since loading.
    ExpectNear(record.oldPosition, first->rest);
    EXPECT_EQ(record.flags, 0);
    EXPECT_FALSE(model->changed);

    // Nothing moved: an empty buffer, and the box is still worked out again.
    QV::Model* render = RenderModel();
    // A value no real box could have here, so the check below proves that the commit worked the
    // box out anew.
    render->boundMin = {-99, -99, -99};
    model->CommitAndRecord(&Structure(), nullptr);
    EXPECT_EQ(CrumpleChange_Count(model->changeBuffer.data()), 0);
    ExpectNear(render->boundMin, {0, 0, 0});
    EXPECT_NEAR(render->boundMax.z, 0.3f, 1e-6f);
    // The radius is measured from the model's origin, not from the centre of the box. The low
    // corner is at the origin, so the far corner gives it: (2, 1, 0.3) is about 2.256 long.
    EXPECT_NEAR(render->boundRadius, qv_V3_Length(render->boundMax), 1e-6f);
    // The part takes the box; the model's centre goes to its middle.
    model->UpdatePartBounds();
    EXPECT_EQ(Part("body")->boundsDirty, 1);
    // Halfway between 0 and 0.3.
    EXPECT_NEAR(render->boundCentre.z, 0.15f, 1e-6f);
}

TEST_F(CrumplingTest, ABufferAppliedBackwardsRestoresPositionsAndHiddenFlags) {
    CCrumpleModel* model = LoadStrip(1);
    CCrumplePoint* p = PointAt(model, {1, 0, 0});
    CCrumplePoint* q = PointAt(model, {0, 1, 0});
    p->position = {1, 0, 0.2f};
    p->state = kCrumplePoint_Moved;
    // This point does not move. The change of its hidden flag alone must earn it a record, which
    // is why two are expected.
    q->refBits = static_cast<std::uint8_t>(q->refBits | kCrumplePointHidden);
    q->state = kCrumplePoint_Moved;
    model->CommitAndRecord(&Structure(), nullptr);
    // A copy, because every commit below fills the model's own buffer again.
    const std::vector<std::uint8_t> buffer = model->changeBuffer;
    ASSERT_EQ(CrumpleChange_Count(buffer.data()), 2);
    EXPECT_EQ(ColourOf(q), 0u) << "a hidden point's vertices are transparent";

    model->BeginReplayFrame();
    // Applying a buffer changes the points only; vertices and colours follow with the next commit.
    // Backwards takes the old place and flag from each record, forwards the new ones.
    model->ApplyChangesBackward(buffer.data(), buffer.size());
    EXPECT_TRUE(model->changed);
    model->CommitAndRecord(&Structure(), nullptr);
    ExpectNear(p->position, {1, 0, 0});
    EXPECT_EQ(*p->vertexRefs[0].z, 0.0f);
    EXPECT_FALSE(q->IsHidden());
    EXPECT_EQ(ColourOf(q), 0xFFFFFFFFu);

    model->ApplyChangesForward(buffer.data(), buffer.size());
    model->CommitAndRecord(&Structure(), nullptr);
    ExpectNear(p->position, {1, 0, 0.2f});
    EXPECT_TRUE(q->IsHidden());

    // A truncated buffer or a record naming no point changes nothing past what it holds.
    std::vector<std::uint8_t> bad = buffer;
    // The buffer is a 4-byte count followed by records of 32 bytes, with the point index at byte
    // 12 of a record. The strip has only four points, so 255 names none of them.
    bad[4 + 12] = 0xFF;  // the first record's point index becomes 255
    // Leaves 36 bytes, room for one record, while the count at the front still says 2. The reader
    // must go by the size it is given as well as by the count.
    bad.resize(4 + 32);  // and the second record is cut off
    // Sets a known state, so that a record applied by mistake would show as a point marked moved.
    p->state = kCrumplePoint_Committed;
    model->ApplyChangesBackward(bad.data(), bad.size());
    EXPECT_EQ(p->state, kCrumplePoint_Committed);
}

TEST_F(CrumplingTest, InReplayTheCommitOnlyCollectsUntilTheVerticesAreWritten) {
    CCrumpleModel* model = LoadStrip(1);
    CCrumplePoint* p = PointAt(model, {1, 0, 0});
    p->position = {1, 0, 0.25f};
    p->state = kCrumplePoint_Moved;
    // While the flag is on, the commit takes in the moved points but leaves the vertices alone. It
    // marks the model and raises the structure's own pending field, which later lead to the write.
    Damage_SetRewindRunning(true);
    model->CommitAndRecord(&Structure(), nullptr);
    Damage_SetRewindRunning(false);
    EXPECT_TRUE(model->vertexWritePending);
    EXPECT_EQ(Structure().crumpleVerticesPending, 1);
    EXPECT_EQ(*p->vertexRefs[0].z, 0.0f) << "not written yet";
    // The flag is already off again here: the write depends on what was collected, not on the
    // flag.
    model->WriteVertices(&Structure(), nullptr);
    EXPECT_EQ(*p->vertexRefs[0].z, 0.25f);
}

TEST_F(CrumplingTest, AVirtualPointFollowsItsOwners) {
    CCrumpleModel* model = LoadStrip(1);
    CCrumplePoint* a = PointAt(model, {0, 0, 0});
    CCrumplePoint* b = PointAt(model, {1, 0, 0});
    float vertex[3] = {0.5f, 0.0f, 0.0f};
    std::uint32_t colour = 0;
    CrumpleVertexRef ref{&vertex[0], &vertex[1], &vertex[2], &colour};
    CCrumpleVirtualPoint v;
    // The virtual point sits at the weighted mean of its owners plus its offset. After the move
    // they are at 0.1 and 1.1, so (0.1 + 1.1) / 2 = 0.6.
    v.owners = {a, b, nullptr, nullptr};
    v.ownerCount = 2;
    v.ownerWeight = 2.0f;
    v.offset = {0, 0, 0};
    v.rest = {0.5f, 0, 0};
    v.refCount = 1;
    v.vertexRefs = &ref;
    // The model and the owner get raw pointers to a local object. It is enough for one of the
    // moved owners to list it as a dependant for the commit to update it.
    a->dependants.push_back(&v);
    model->virtualPoints.push_back(&v);
    for (CCrumplePoint* p : {a, b}) {
        p->position = {p->position.x + 0.1f, 0, 0};
        p->state = kCrumplePoint_Moved;
    }
    model->CommitAndRecord(&Structure(), nullptr);
    EXPECT_NEAR(vertex[0], 0.6f, 1e-6f);
    EXPECT_EQ(vertex[1], 0.0f);
    EXPECT_EQ(v.dirty, 0);
    // Both pointers must go before v leaves scope, or the model would be torn down while still
    // holding the address of a dead object.
    model->virtualPoints.pop_back();
    a->dependants.pop_back();
}

TEST_F(CrumplingTest, RebuiltVertexStorageIsNeverWrittenThrough) {
    CCrumpleModel* model = LoadStrip(1);
    CCrumplePoint* p = PointAt(model, {1, 0, 0});
    // The model's storage moves (a reload or a skin rebuild would do this).
    QV::ModelGeometry* geometry = RenderModel()->geometry;
    std::vector<qvV3> moved = geometry->positions;
    // The larger reserve makes sure the copy has a block of its own. Swapping vectors exchanges
    // blocks without copying, so the geometry gets the new one and the old one, which the points'
    // vertex references still address, stays alive in this local.
    moved.reserve(moved.capacity() * 2 + 8);
    geometry->positions.swap(moved);
    p->position = {1, 0, 0.5f};
    p->state = kCrumplePoint_Moved;
    qv_test::LogCapture capture;
    model->CommitAndRecord(&Structure(), nullptr);
    // Committed twice on purpose: the change of storage must be logged once, not on every commit.
    model->CommitAndRecord(&Structure(), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("vertex storage changed"), 1) << qv_test::LogCapture::Lines();
    EXPECT_EQ(moved[1].z, 0.0f);  // the old storage (still alive here) was not written either
    EXPECT_EQ(CrumpleChange_Count(model->changeBuffer.data()), 0);
}

TEST_F(CrumplingTest, AModelWithoutPointsOrRenderModelCommitsNothing) {
    CCrumpleModel empty(nullptr, nullptr);
    EXPECT_EQ(empty.CommitAndRecord(nullptr, nullptr), 0.0f);
    EXPECT_EQ(empty.GetMeanDisplacement(), 0.0f);
    EXPECT_EQ(empty.BuildCollisionShape(nullptr), nullptr);
}

// ---- Collision shape ----------------------------------------------------------------------------------------

TEST_F(CrumplingTest, FourPointsMakeAConvexShapeAndCoincidentPointsNone) {
    Mesh mesh;
    // The corners of a tetrahedron, the smallest set of points that encloses a volume.
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.faces = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    AddMeshLump("body", mesh);
    ASSERT_EQ(Load("<ROOT name='body'>CDamageParameters:Set_Crushability(1)</ROOT>"), 0);
    CCrumpleModel* model = Crumple("body");
    ASSERT_EQ(model->GetPointCount(), 4);
    qvShape* shape = model->BuildCollisionShape(nullptr);
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(shape->forms, nullptr);
    const qvFormPoly& poly = shape->forms->poly;
    EXPECT_EQ(poly.capacity.edges, 6);
    EXPECT_EQ(poly.capacity.planes, 6);
    // The form's capacity may be larger than what is used: it has room for 6 planes, and 4 are
    // filled.
    EXPECT_EQ(poly.num_points, 4);
    EXPECT_EQ(poly.num_planes, 4) << "a tetrahedron";
    // The caller owns the shape that was built and has to release it.
    qv_Object_Release(shape);

    // The rest places still span a volume, so getting no shape shows that the current places are
    // used.
    for (CCrumplePoint* p : model->points) p->position = {2, 2, 2};
    EXPECT_EQ(model->BuildCollisionShape(nullptr), nullptr);
}

}  // namespace

// ---- The part's side -------------------------------------------------------------------------------------------

namespace {

TEST_F(CrumplingTest, APartsCrumpleUpdateBeginsSettlesAndCommits) {
    CCrumpleModel* model = LoadStrip(1);
    CVehiclePart* part = Part("body");
    Structure().crushLimits = {{-10, -10, -10}, {10, 10, 10}};
    Structure().randomCrumplingMax = 0.1f;

    VehiclePart_BeginCrumple(part, true, 1.0f);
    // The part stays begun while the commit flag becomes 1 & 0 = 0, so one caller that passes
    // false is enough to hold the commit back.
    VehiclePart_BeginCrumple(part, false, 1.0f);
    EXPECT_EQ(part->crumpleBegun, 1);
    EXPECT_EQ(part->crumpleCommit, 0) << "a later call ANDs its flag in";

    VehiclePart_Jitter(part, 5.0f, -1);  // min(5, 1) x crushability 1 x 0.1
    for (const CCrumplePoint* p : model->points) {
        EXPECT_EQ(p->pendingCount, 1);
        EXPECT_LE(std::fabs(p->pending.x), 0.1f);
    }
    EXPECT_TRUE(model->changed);
    CCrumpleSettleStep step;
    // Two neighbours, each jittered by up to 0.1 per axis, change their distance by at most 0.2 x
    // sqrt(3), about 0.35. That is below 1, so no correction is queued and the crumple can end.
    step.tolerance = 1.0f;  // nothing to relax
    VehiclePart_EndCrumple(part, 1.0f, &step);
    for (const CCrumplePoint* p : model->points) EXPECT_EQ(p->state, kCrumplePoint_Moved);
    EXPECT_EQ(part->crumpleBegun, 0) << "nothing more to relax ends the crumple";

    // Commits the moved points and returns their mean displacement. The quiet argument leaves the
    // part's reshaped mark unset.
    const float amount = VehiclePart_UpdateCrushAmount(part, true);
    EXPECT_GT(amount, 0.0f);
    EXPECT_EQ(part->reshaped, 0) << "quiet";
    EXPECT_EQ(model->GetMeanDisplacement(), amount);

    // A solid part takes no requests and has no crush amount.
    part->parameters.Crushability = 0.0f;
    VehiclePart_Jitter(part, 1.0f, -1);
    for (const CCrumplePoint* p : model->points) EXPECT_EQ(p->pendingCount, 0);
    EXPECT_EQ(VehiclePart_UpdateCrushAmount(part, false), 0.0f);
    EXPECT_EQ(part->crushAmount, 0.0f);
}

TEST_F(CrumplingTest, PendingVertexWritesOfAReplayAndResettingTheCrumpleState) {
    CCrumpleModel* model = LoadStrip(1);
    CVehiclePart* part = Part("body");
    CCrumplePoint* p = PointAt(model, {1, 0, 0});
    p->position = {1, 0, 0.3f};
    p->state = kCrumplePoint_Moved;
    Damage_SetRewindRunning(true);
    VehiclePart_UpdateCrushAmount(part, false);
    Damage_SetRewindRunning(false);
    EXPECT_EQ(*p->vertexRefs[0].z, 0.0f);
    // Goes through the structure instead of the model: it writes what its models still hold back
    // and clears both pending marks.
    CarStructure_WriteCrumpleVertices(&Structure());
    EXPECT_EQ(*p->vertexRefs[0].z, 0.3f);
    EXPECT_FALSE(model->vertexWritePending);
    EXPECT_EQ(Structure().crumpleVerticesPending, 0);

    // Moved again and hidden, then reset: back where it was committed, shown.
    p->position = {1, 0, 0.9f};
    p->refBits = static_cast<std::uint8_t>(p->refBits | kCrumplePointHidden);
    // Cleared first, so that the check at the end shows the reset raising it again.
    model->changed = false;
    VehiclePart_ResetCrumpleState(Root());
    // The reset goes back to the last committed place, 0.3, not to the rest place at 0 and not to
    // the uncommitted 0.9.
    ExpectNear(p->position, {1, 0, 0.3f});
    EXPECT_FALSE(p->IsHidden());
    EXPECT_TRUE(model->changed);
}

TEST_F(CrumplingTest, OnlyAnAttachedCrushablePartIsCrushedByACollision) {
    game->Damage_MaxCrumpleObjectCrushForce = 1000.0f;
    CCrumpleModel* model = LoadStrip(1);
    CVehiclePart* part = Part("body");
    const VehicleCollisionRecord record = PointRecord({0, 0, 0}, {0, 0, 1}, 1.0f);
    const auto pushed = [&] {
        int total = 0;
        for (const CCrumplePoint* p : model->points) total += p->pendingCount;
        return total;
    };
    // The refused cases run before the accepted one, since contributions add up and nothing clears
    // them in between.
    VehiclePart_CrushFromCollision(part, record, true);
    EXPECT_EQ(pushed(), 0) << "quiet";
    part->split.state = kPartSplitState_OtherVehicle;
    VehiclePart_CrushFromCollision(part, record, false);
    EXPECT_EQ(pushed(), 0) << "gone with the other half of the car";
    // The same record and the same part push once the split state is back to 0, so the two
    // refusals came from the quiet flag and the state, not from the collision itself.
    part->split.state = 0;
    VehiclePart_CrushFromCollision(part, record, false);
    EXPECT_GT(pushed(), 0);
}

}  // namespace
