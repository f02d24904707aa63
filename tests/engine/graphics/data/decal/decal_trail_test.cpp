// Trail decals: attachment, points and runs, strip pieces with their fading cap, the texture ring, a full
// trail, and the hand-over between owners with its replay state record.
#include "engine/graphics/data/decal/qv_TrailDecal.h"
#include "engine/replay/replay_TestSupport.h"
#include "tests/engine/graphics/data/decal/decal_TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv_decal_test {
namespace {

using qv_replay_test::ReplayTest;

// Feeds trail decals through AddPoint and reads back the points, quads and counters they leave.
// The newest point is a loose head: each call looks at how far the stored head lies from the fixed
// point before it, then moves the head, fixes it and starts another, or drops the call. From two
// points on, a run of n points uses n quads: n - 1 pieces and one cap. The last tests empty a
// trail by changing its owner and play its state record, which needs the record types the fixture
// registers.
constexpr qvV3 kUp = {0, 1, 0};

// Keeps a list instead of a flag, so a test can tell one call from two and check which trail was
// named. The pointers are compared but not followed.
class RecordingOwner : public ISmearOwner {
public:
    void OnSmearReleased(qvDecal* trail) override { released.push_back(trail); }
    std::vector<qvDecal*> released;
};

// A trail on a "Smear" lump with a quad array of the capacity, the replay recording.
class Trails : public ReplayTest {
protected:
    // The record types are registered through static calls and so are not tied to one fixture
    // object. The reset drops whatever an earlier test registered before the two types are added
    // again.
    void SetUp() override {
        ReplayTest::SetUp();
        ModelRecord::ResetTypes();
        ModelRecord::RegisterEditType();
        ModelRecord::RegisterStateType();
    }
    void TearDown() override {
        ReplayTest::TearDown();
        ModelRecord::ResetTypes();
    }

    // The array's capacity becomes the trail's limit on points as well as on quads: 12 quads give
    // room for 12 points.
    std::unique_ptr<qvDecal> NewTrail(int capacity) {
        auto trail = std::make_unique<qvDecal>();
        auto* lump = new QV::Lump("Smear");
        auto quads = NewArray<qvQuadArrayModel>(capacity);
        lump->SetObject(quads.get());
        // EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a pointer.
        EXPECT_TRUE(trail->Attach(lump));
        return trail;
    }
    // Vertices are numbered through the whole model, four to a quad, so corner c of quad q is 4 *
    // q + c. The top byte of the result is the alpha, which the tests take out with >> 24.
    static std::uint32_t Colour(const qvDecal& trail, int vertex) {
        return trail.model->geometry->colours[static_cast<std::size_t>(vertex)];
    }

    RenderHooks hooks;
};

TEST_F(Trails, AttachBindsTheModelAndFillsTheTextureRing) {
    qvDecal bare;
    // Attaching replaces this half width by 0.6. The break count starts at -1 so that the first
    // run of a trail brings it to 0.
    EXPECT_EQ(bare.halfWidth, 0.5f);
    EXPECT_TRUE(bare.breakPending);
    EXPECT_EQ(bare.breakCount, -1);
    QV::Lump plain("plain");
    EXPECT_FALSE(bare.Attach(&plain)) << "no quad array model";
    // The failed call must leave no pointer behind: plain is a local that is destroyed before
    // bare.
    EXPECT_EQ(bare.lump, nullptr);

    auto trail = NewTrail(50);
    EXPECT_EQ(trail->capacity, 50);
    EXPECT_EQ(trail->points.size(), 50u);
    EXPECT_EQ(trail->halfWidth, 0.6f);
    EXPECT_EQ(trail->uvRingCount, 8);
    // Tile k covers k/8 to (k + 1)/8 of the texture along the trail, here 0.375 to 0.5, and the
    // full 0 to 1 across it. Elements 0 and 1 of a corner are the first coordinate set, 2 and 3
    // the second.
    const qvTextureTile& third = trail->uvRing[3];
    EXPECT_EQ(third.corners[0][1], 0.375f);
    EXPECT_EQ(third.corners[1][0], 1.0f);
    EXPECT_EQ(third.corners[2][1], 0.5f);
    EXPECT_EQ(third.corners[3][0], 0.0f);
    EXPECT_EQ(third.corners[3][3], 0.0f) << "a zero second set";
}

TEST_F(Trails, TheHeadMovesUntilItIsFarEnoughThenAPointIsFixed) {
    auto trail = NewTrail(10);
    trail->AddPoint({0, 0, 0}, kUp, 0, 1);
    EXPECT_EQ(trail->pointCount, 1);
    EXPECT_EQ(trail->model->usedCount, 0) << "the first point of a trail draws nothing";
    EXPECT_EQ(trail->points[0].colour, 0x00FFFFFFu) << "and is transparent";
    EXPECT_EQ(trail->breakCount, 0);

    trail->AddPoint({0, 0, 0.5f}, kUp, 0, 1);
    EXPECT_EQ(trail->pointCount, 2);
    EXPECT_EQ(trail->model->usedCount, 2) << "the second draws a piece and a cap";
    // Quad 0 is the piece and quad 1 the cap. Corner 2 lies on the cap's far edge, corner 0 on the
    // edge at the head, so alpha goes from 0 at the first point to 0xFF at the head and back to 0.
    EXPECT_EQ(Colour(*trail, 4 + 2) >> 24, 0u) << "the cap fades out at its far end";
    EXPECT_EQ(Colour(*trail, 4 + 0) >> 24, 0xFFu);
    EXPECT_EQ(Colour(*trail, 0) >> 24, 0u) << "the piece fades in from the run's first point";
    EXPECT_NEAR(PositionOf(trail->model, 4 + 2).z, 0.5f + 0.6f, 1e-5f) << "the cap reaches half the width on";
    EXPECT_NEAR(PositionOf(trail->model, 0).y, 0.04f, 1e-6f) << "lifted off the surface";

    trail->AddPoint({0, 0, 0.9f}, kUp, 0, 1);  // the head is 0.5 from the fixed point: it moves
    EXPECT_EQ(trail->pointCount, 2);
    EXPECT_EQ(trail->points[1].position.z, 0.9f);
    // The new point is 1.6 from the fixed one, yet no point is added, because the distance tested
    // is that of the stored head.
    trail->AddPoint({0, 0, 1.6f}, kUp, 0, 1);  // the head was 0.9 away: it still moves
    EXPECT_EQ(trail->pointCount, 2);
    trail->AddPoint({0, 0, 2.0f}, kUp, 0, 1);  // the head was 1.6 away: it is fixed, a new head starts
    EXPECT_EQ(trail->pointCount, 3);
    EXPECT_EQ(trail->points[1].position.z, 1.6f);
    EXPECT_EQ(trail->points[2].position.z, 2.0f);
    // Two pieces and the cap: quad 1, the cap until now, has become a piece and the cap has moved
    // on to quad 2.
    EXPECT_EQ(trail->model->usedCount, 3);
    EXPECT_TRUE(DrawsWhole(trail->model, 1, kUp));
    EXPECT_EQ(PositionOf(trail->model, 4).x, PositionOf(trail->model, 3).x) << "joined to the piece before";
}

// Two equal points give a direction of length zero. Normalising it unguarded would divide by zero,
// and the NaN would spread to the vertices of both quads and to the bounds.
TEST_F(Trails, AHeadOnThePointBeforeItGetsACapWithoutLength) {
    auto trail = NewTrail(4);
    trail->AddPoint({1, 0, 1}, kUp, 0, 1);
    trail->AddPoint({1, 0, 1}, kUp, 0, 1);
    ASSERT_EQ(trail->model->usedCount, 2);
    for (int v = 0; v < 8; ++v) {
        const qvV3 p = PositionOf(trail->model, v);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << v;
    }
    EXPECT_TRUE(std::isfinite(trail->model->boundRadius));

    qvDecal unattached;
    unattached.AddPoint({0, 0, 0}, kUp, 0, 1);  // no model: nothing
    EXPECT_EQ(unattached.pointCount, 0);
}

TEST_F(Trails, SourceChangesAndJumpsBreakTheRun) {
    auto trail = NewTrail(20);
    // The sources alternate 1, 2, 1, 2, 1, 2. The steps of 2.0 stay below the jump limit of 3.0,
    // so the breaks come from the source alone.
    for (int k = 0; k < 6; ++k) trail->AddPoint({0, 0, 2.0f * static_cast<float>(k)}, kUp, 0, 1 + k % 2);
    // Every change of source starts a run: each point is the first of its run.
    EXPECT_EQ(trail->breakCount, 5);
    EXPECT_EQ(trail->pointCount, 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(trail->points[static_cast<std::size_t>(k)].colour >> 24, 0u) << k;
    EXPECT_EQ(trail->model->usedCount, 0) << "runs of one point draw nothing";

    auto jumper = NewTrail(20);
    jumper->AddPoint({0, 0, 0}, kUp, 0, 7);
    jumper->AddPoint({0, 0, 1.5f}, kUp, 0, 7);
    jumper->AddPoint({0, 0, 3.2f}, kUp, 0, 7);  // the head was 1.5 away: fixed
    // This point is 4.8 past the head and is still accepted: the jump test also looks at the
    // stored head, so a jump is noticed one call late.
    jumper->AddPoint({0, 0, 8.0f}, kUp, 0, 7);  // the head moved to 3.2, 1.7 away: fixed
    EXPECT_EQ(jumper->pointCount, 4);
    // Now 5.8 from points[2] at 3.2, well over the limit.
    jumper->points[3].position = {0, 0, 9.0f};  // the head jumped more than 3.0 from the last fixed point
    // This call is spent on finding the jump: it marks the break and leaves the old head in place.
    jumper->AddPoint({0, 0, 9.5f}, kUp, 0, 7);
    EXPECT_EQ(jumper->pointCount, 4) << "the point is dropped";
    EXPECT_TRUE(jumper->breakPending);
    jumper->AddPoint({0, 0, 10.0f}, kUp, 0, 7);
    EXPECT_EQ(jumper->pointCount, 5);
    EXPECT_EQ(jumper->lastBreakIndex, 4) << "a new run starts with the next point";
    EXPECT_EQ(jumper->points[4].colour >> 24, 0u);
}

TEST_F(Trails, TheTextureRepeatsEveryEightPiecesAndAFullTrailStopsGrowing) {
    auto trail = NewTrail(12);
    // Steps of 1.5 fix the head on every call, which gives eleven points from z = 0 to 15.
    for (int k = 0; k < 11; ++k) trail->AddPoint({0, 0, 1.5f * static_cast<float>(k)}, kUp, 0, 3);
    trail->AddPoint({0, 0, 15.5f}, kUp, 0, 3);  // the last head, 0.5 from the point before it
    EXPECT_EQ(trail->pointCount, 12) << "full";
    EXPECT_EQ(trail->model->usedCount, 12) << "the last quad holds the cap";
    for (int piece = 0; piece < 11; ++piece) {
        // Piece p ends at point p + 1 and takes that point's tile: piece 6 has tile 7, piece 7
        // wraps round to tile 0.
        const qvTextureTile& ring = trail->uvRing[(piece + 1) % 8];
        EXPECT_EQ(UVOf(trail->model, 4 * piece).y, ring.corners[0][1]) << piece;
        EXPECT_EQ(UVOf(trail->model, 4 * piece + 2).y, ring.corners[2][1]) << piece;
    }
    // While the head lies within reach of the point before it, it still moves; once it would be fixed,
    // the points are ignored.
    trail->AddPoint({0, 0, 16.2f}, kUp, 0, 3);
    // The head could move because it was 0.5 from the point at 15.0. It is now 1.2 away, far
    // enough to be fixed, which would need a thirteenth point.
    EXPECT_EQ(trail->points[11].position.z, 16.2f);
    trail->AddPoint({0, 0, 16.6f}, kUp, 0, 3);
    // Even a point nearer than the head is ignored, since the stored head decides.
    trail->AddPoint({0, 0, 16.0f}, kUp, 0, 3);
    EXPECT_EQ(trail->points[11].position.z, 16.2f);
    EXPECT_EQ(trail->pointCount, 12);
    EXPECT_EQ(trail->model->usedCount, 12);
}

TEST_F(Trails, HandingOverRecordsTheStateTellsTheOwnerAndEmptiesTheTrail) {
    // Declared before the trail, so the scene outlives it.
    QV::Lump scene("scene");
    auto trail = NewTrail(10);
    scene.AppendChild(trail->lump);
    RecordingOwner first, second;
    const std::uint32_t states = ModelRecord::GetStateType()->items_recorded;
    trail->SetOwner(&first);
    EXPECT_TRUE(first.released.empty()) << "a trail without an owner tells nobody";
    EXPECT_EQ(ModelRecord::GetStateType()->items_recorded, states) << "and records nothing";

    LiveFrame();
    trail->AddPoint({0, 0, 0}, kUp, 0, 1);
    trail->AddPoint({0, 0, 1.5f}, kUp, 0, 1);
    ASSERT_EQ(trail->model->usedCount, 2);
    LiveFrame();  // the hand-over comes a frame later than the points
    // Copied by value, because the hand-over empties the model that holds them.
    const qvV3 centre = trail->model->boundCentre;
    const float radius = trail->model->boundRadius;
    trail->SetOwner(&second);
    ASSERT_EQ(first.released.size(), 1u);
    EXPECT_EQ(first.released[0], trail.get());
    EXPECT_EQ(trail->owner, &second);
    EXPECT_EQ(ModelRecord::GetStateType()->items_recorded, states + 1);
    EXPECT_EQ(trail->model->usedCount, 0);
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(trail->model), 0u);
    EXPECT_EQ(trail->pointCount, 0);
    EXPECT_TRUE(trail->breakPending);
    EXPECT_EQ(trail->lump->parent, nullptr) << "detached from the scene";

    // Rewinding over the hand-over restores the counts and bounds; forwards empties the model again.
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // One step back crosses the hand-over but not the frame in which the points were added, so two
    // used quads are expected rather than none.
    ASSERT_EQ(qv_AR_StepBack(), 0);
    EXPECT_EQ(trail->model->usedCount, 2) << "restored from the state record";
    EXPECT_EQ(qv_ArrayModel_GetIndexCount(trail->model), 0u) << "with nothing drawn";
    EXPECT_EQ(trail->model->boundCentre.z, centre.z);
    EXPECT_EQ(trail->model->boundRadius, radius);
    ASSERT_EQ(qv_AR_StepForward(), 0);
    EXPECT_EQ(trail->model->usedCount, 0);
    qv_AR_StopPlayback();
}

TEST_F(Trails, StateRecordsOfEmptyOrVanishedTrailsAreSafe) {
    auto trail = NewTrail(4);
    // Set by hand without any points, so that a reset to 0 can be seen.
    trail->model->usedCount = 3;
    ModelStateRecord empty{0, 1.0f, {0, 0, 0}};
    std::uint8_t bytes[kModelStateRecordBytes];
    empty.Encode(bytes);
    LiveFrame();
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // The -1.0f plays the record backwards. Rewinding normally restores the recorded count; here
    // that count is itself 0.
    ModelRecord::PlayState(ModelRecord::GetStateType(), bytes, nullptr, trail->LiveHandle(), -1.0f);
    EXPECT_EQ(trail->model->usedCount, 0) << "a record of an empty trail resets it, also when rewinding";

    // Taken while the trail lives. Once it is gone the lookup has to give null, as the record
    // still carries the old handle.
    void* handle = trail->LiveHandle();
    trail.reset();
    EXPECT_EQ(qvDecal::FindLive(handle), nullptr);
    ModelRecord::PlayState(ModelRecord::GetStateType(), bytes, nullptr, handle, -1.0f);  // the trail is gone: nothing
    qv_AR_StopPlayback();
}

}  // namespace
}  // namespace qv_decal_test
