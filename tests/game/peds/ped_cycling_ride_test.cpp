// The cycling ride: joining the cycle route, the speed ramp, pure-pursuit steering and the lean, the
// rider ahead that blocks the way, the route registration given up when the rider goes, and the bicycle's
// crank and wheels turning with the pedalling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "game/peds/animation/CLowLevelAnimation.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/animation/PedAnimReplayRecords.h"
#include "game/peds/animation/CAnimationQueue.h"
#include "game/peds/animation/PedCycleRoute.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "support/temp_folder.h"
#include "tests/engine/content/skin/skin_fixtures.h"
#include "tests/game/ai/routes_TestSupport.h"

namespace ped_cycling_ride_test {

constexpr std::int32_t kStepMs = 50;

qvM34 Facing(float x, float z, float headingX, float headingZ) {
    // Z is the forward axis; X = Y x Z.
    return {{{headingZ, 0, -headingX}, {0, 1, 0}, {headingX, 0, headingZ}, {x, 0, z}}};
}

class PedCyclingRide : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        // Two route segments along +X: 0 to 20 and 20 to 40.
        qv_ai_test::RoutesText routes({"bikes"});
        routes.Node(0, 0, 0, 0).Node(1, 20, 0, 0).Node(2, 40, 0, 0);
        routes.Link(0, 1, "<type>\r\n1\r\n").Link(1, 2, "<type>\r\n1\r\n");
        std::ofstream(folder / "cycleroute.TXT", std::ios::binary) << routes.Text();
        manager = std::make_unique<CPedManager>(nullptr, folder.Path() + "/");
        ASSERT_NE(manager->GetCycleRoute(), nullptr);
    }
    void TearDown() override {
        riders.clear();
        lumps.clear();
        manager.reset();
        qv_File_Shutdown();
        // The replay is the process's: a test that set it up shuts it down (the diagnostics' shut-down frees
        // every type), so that the tests after it neither find it playing nor register types it then frees.
        if (qv_AR_IsInitialised()) {
            qv_AR_RecordSwitchOff();
            qv_AR_PrintMemoryDiagnostics();
        }
    }
    // A rider at (x, 0, z) facing the heading, riding for the manager's route.
    CLowLevelAnimation& Rider(float x, float z, float headingX = 1.0f, float headingZ = 0.0f) {
        lumps.push_back(std::make_unique<QV::Lump>("rider"));
        QV::Lump* lump = lumps.back().get();
        lump->localMatrix = Facing(x, z, headingX, headingZ);
        // A ped's copy of its type's prototype plays on the ped's own lump.
        CLowLevelAnimation prototype(nullptr, nullptr);
        riders.emplace_back(prototype.CreateCopy(lump, nullptr));
        riders.back()->SetManager(manager.get());
        return *riders.back();
    }
    static qvV3 At(const CLowLevelAnimation& rider) {
        const qvM34& m = rider.GetLump()->localMatrix;
        return {m.m[3][0], m.m[3][1], m.m[3][2]};
    }

    struct Release {
        void operator()(CLowLevelAnimation* a) const { a->Release(); }
    };
    qv_test::TempFolder folder{"qv_ped_ride"};
    std::unique_ptr<CPedManager> manager;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    std::vector<std::unique_ptr<CLowLevelAnimation, Release>> riders;
};

TEST_F(PedCyclingRide, ARiderJoinsTheNearestSegmentAndReachesFullSpeedAfterOneSecond) {
    CLowLevelAnimation& rider = Rider(5.0f, 0.5f);
    const AINodeGraph& graph = *manager->GetCycleRoute();
    EXPECT_EQ(rider.CyclingStep(nullptr, kStepMs, false), PED_LLAS_ANIMATING);
    ASSERT_EQ(rider.GetRideSegment(), &graph.links[0]);
    EXPECT_TRUE(rider.GetRideForward());
    EXPECT_EQ(manager->GetCycleRiders()->RidersOn(&graph.links[0]).size(), 1u) << "registered on its segment";
    EXPECT_NEAR(At(rider).z, 0.0f, 1e-4f) << "put onto the segment";
    EXPECT_FLOAT_EQ(rider.GetRideSpeed(), 0.0f) << "no time ridden yet";
    // Half a second ridden: half speed; a whole second: full speed, moving 5 x 0.04 per step.
    for (int step = 1; step < 10; ++step) rider.CyclingStep(nullptr, kStepMs, false);
    rider.CyclingStep(nullptr, kStepMs, false);
    EXPECT_FLOAT_EQ(rider.GetRideSpeed(), 2.5f);
    for (int step = 11; step < 20; ++step) rider.CyclingStep(nullptr, kStepMs, false);
    const float before = At(rider).x;
    rider.CyclingStep(nullptr, kStepMs, false);
    EXPECT_FLOAT_EQ(rider.GetRideSpeed(), 5.0f);
    EXPECT_NEAR(At(rider).x - before, 0.2f, 1e-4f);
    EXPECT_NEAR(rider.GetTurnRate(), 0.0f, 1e-4f) << "the target lies straight ahead";

    // Past the segment's end the next one is nearer: the rider moves over to it.
    for (int step = 0; step < 80 && rider.GetRideSegment() == &graph.links[0]; ++step)
        rider.CyclingStep(nullptr, kStepMs, false);
    EXPECT_EQ(rider.GetRideSegment(), &graph.links[1]);
    EXPECT_TRUE(manager->GetCycleRiders()->RidersOn(&graph.links[0]).empty());
    EXPECT_EQ(manager->GetCycleRiders()->RidersOn(&graph.links[1]).size(), 1u);
}

// A rider given back its snapshot's state rides the snapshot's segment again: it is listed there and
// nowhere else, and the snapshot's copy is on no list at all.
TEST_F(PedCyclingRide, ARiderGivenBackItsSnapshotIsListedOnTheSnapshotsSegmentOnly) {
    CLowLevelAnimation& rider = Rider(15.0f, 0.0f);
    const AINodeGraph& graph = *manager->GetCycleRoute();
    rider.CyclingStep(nullptr, kStepMs, false);
    ASSERT_EQ(rider.GetRideSegment(), &graph.links[0]);
    CLowLevelAnimation* copy = rider.CreateStateCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRideSegment(), &graph.links[0]);
    EXPECT_EQ(manager->GetCycleRiders()->RidersOn(&graph.links[0]).size(), 1u) << "the copy is not listed";
    for (int step = 0; step < 80 && rider.GetRideSegment() == &graph.links[0]; ++step)
        rider.CyclingStep(nullptr, kStepMs, false);
    ASSERT_EQ(rider.GetRideSegment(), &graph.links[1]);

    rider.CopyStateFrom(*copy);
    EXPECT_EQ(rider.GetRideSegment(), &graph.links[0]);
    EXPECT_EQ(manager->GetCycleRiders()->RidersOn(&graph.links[0]).size(), 1u);
    EXPECT_TRUE(manager->GetCycleRiders()->RidersOn(&graph.links[1]).empty());
    copy->Release();
    EXPECT_EQ(manager->GetCycleRiders()->RidersOn(&graph.links[0]).size(), 1u) << "a copy that goes unlists nobody";
}

TEST_F(PedCyclingRide, ATargetBehindTurnsTheRiderAtItsFixedRateAndItLeansIntoTheTurn) {
    CLowLevelAnimation& rider = Rider(5.0f, 0.0f);
    rider.CyclingStep(nullptr, kStepMs, false);
    ASSERT_TRUE(rider.GetRideForward());
    // Turned round on the spot: the route's point ahead is now behind it.
    qvM34& m = rider.GetLump()->localMatrix;
    const qvV3 place{m.m[3][0], m.m[3][1], m.m[3][2]};
    m = Facing(place.x, place.z, -1.0f, 0.0f);
    rider.CyclingStep(nullptr, kStepMs, false);
    EXPECT_FLOAT_EQ(std::fabs(rider.GetTurnRate()), 1.2f);
    // The lean follows -30 x the turn rate, clamped to 8 degrees and filtered by 0.05.
    EXPECT_NEAR(std::fabs(rider.GetLeanAngle()), 0.05f * 8.0f, 1e-3f);
}

TEST_F(PedCyclingRide, ARiderCloseAheadBlocksTheWayAndAGoneRiderLeavesItsSegment) {
    CLowLevelAnimation& behind = Rider(2.0f, 0.0f);
    CLowLevelAnimation& ahead = Rider(5.9f, 0.0f);
    ahead.CyclingStep(nullptr, 0, false);
    EXPECT_EQ(behind.CyclingStep(nullptr, 0, false), PED_LLAS_BLOCKED) << "3.9 ahead, within 4";
    const AILink* segment = ahead.GetRideSegment();
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(manager->GetCycleRiders()->RidersOn(segment).size(), 2u);
    riders.pop_back();  // the rider ahead goes
    EXPECT_EQ(manager->GetCycleRiders()->RidersOn(segment).size(), 1u) << "its record left the list it was in";
    // A rider 4.1 ahead leaves the way open.
    CLowLevelAnimation& free = Rider(12.0f, 0.0f);
    Rider(16.1f, 0.0f).CyclingStep(nullptr, 0, false);
    EXPECT_EQ(free.CyclingStep(nullptr, 0, false), PED_LLAS_ANIMATING);
}

TEST_F(PedCyclingRide, WithoutARouteTheRiderStands) {
    CPedManager routeless(nullptr, "");
    QV::Lump lump("rider");
    lump.localMatrix = Facing(1.0f, 1.0f, 1.0f, 0.0f);
    CLowLevelAnimation prototype(nullptr, nullptr);
    CLowLevelAnimation* rider = prototype.CreateCopy(&lump, nullptr);
    rider->SetManager(&routeless);
    EXPECT_EQ(rider->CyclingStep(nullptr, kStepMs, false), PED_LLAS_ANIMATING);
    EXPECT_EQ(rider->GetRideSegment(), nullptr);
    EXPECT_FLOAT_EQ(lump.localMatrix.m[3][0], 1.0f);
    rider->Release();
}

TEST(PedCycleRig, AQuarterOfTheCrankTurnsItNinetyDegreesAndTheWheelsHalfARound) {
    QV::Lump bike("bike");
    auto* crank = new QV::Lump("pedal_crank");
    auto* foot = new QV::Lump("foot");
    auto* front = new QV::Lump("wheel_front");
    auto* back = new QV::Lump("wheel_back");
    bike.AppendChild(crank);
    crank->AppendChild(foot);
    bike.AppendChild(front);
    bike.AppendChild(back);
    crank->localMatrix.m[3][1] = 0.3f;
    const CPedBikeRig rig(&bike);
    ASSERT_EQ(rig.pedal, crank);
    CycleRig_Pose(rig, 0.25f);
    // The crank's Y axis turns onto Z (and Z onto -Y); its place is kept.
    EXPECT_NEAR(crank->localMatrix.m[1][2], 1.0f, 1e-5f);
    EXPECT_NEAR(crank->localMatrix.m[2][1], -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(crank->localMatrix.m[3][1], 0.3f);
    // The pedal undoes the crank's turn.
    EXPECT_NEAR(foot->localMatrix.m[1][1], 0.0f, 1e-5f);
    EXPECT_NEAR(foot->localMatrix.m[1][2], -1.0f, 1e-5f);
    for (QV::Lump* wheel : {front, back}) {
        EXPECT_NEAR(wheel->localMatrix.m[1][1], -1.0f, 1e-5f) << "half a turn";
        EXPECT_NEAR(wheel->localMatrix.m[2][2], -1.0f, 1e-5f);
    }
}

TEST_F(PedCyclingRide, ACyclistItemPutsTheRiderWhereItWasFacingItsHeading) {
    CLowLevelAnimation& rider = Rider(1.0f, 1.0f);
    std::uint8_t payload[kPedCyclistBytes] = {};
    const float values[5] = {3.0f, 0.5f, 4.0f, 90.0f, -2.5f};
    std::memcpy(payload, values, sizeof values);
    PedAnimReplay_Apply(kPedRecordCyclist, payload, &rider, 1.0f);
    const qvM34& m = rider.GetLump()->localMatrix;
    EXPECT_FLOAT_EQ(m.m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 0.5f);
    EXPECT_FLOAT_EQ(m.m[3][2], 4.0f);
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-5f) << "heading 90 degrees faces +X";
    EXPECT_NEAR(m.m[2][2], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(rider.GetLeanAngle(), -2.5f);
    // The rider is shown leaning by the item's angle about its heading (on flat ground): X and up tip
    // towards each other, the heading stays.
    const float lean = -2.5f / 57.29578f;
    EXPECT_NEAR(m.m[0][2], -std::cos(lean), 1e-5f);
    EXPECT_NEAR(m.m[0][1], std::sin(lean), 1e-5f);
    EXPECT_NEAR(m.m[1][1], std::cos(lean), 1e-5f);
    EXPECT_NEAR(m.m[1][2], std::sin(lean), 1e-5f);
}

// Between steps a rider getting off (a ride request without "Cycling") while it still turns tells the replay
// where it is shown: set back along its heading by the part of the step not reached yet at top speed. A
// rider getting off that does not turn leaves no item.
TEST_F(PedCyclingRide, ARiderGettingOffWhileItTurnsLeavesACyclistItemBetweenSteps) {
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(0x4000, 200000), 0);
    qv_AR_RecordSwitchOn();
    PedAnimReplay_Register();
    ASSERT_TRUE(qv_AR_IsRecording());
    qv_skin_test::ClipPtr clip = qv_skin_test::MakeClip({"root"}, std::vector<std::vector<qvQuat>>(250, {qvQuat{0, 0, 0, 1}}));
    struct Case {
        float x;
        bool turns;  // near the route's end the point ahead lies back along it, behind the rider
    };
    const Case cases[] = {{38.0f, true}, {5.0f, false}};
    std::vector<CLowLevelAnimation*> stepped;
    std::vector<std::unique_ptr<CAnimationQueue>> queues;
    std::vector<PedComponents> components(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        CLowLevelAnimation& rider = Rider(cases[i].x, 0.0f);
        rider.CaptureBaseMatrix();
        queues.push_back(std::make_unique<CAnimationQueue>());
        AnimationRequest off;
        off.kind = PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY;
        off.animation = clip.get();
        off.direction = {1, 0, 0};
        off.targetPoint = {100, 0, 0};
        queues.back()->Push(off);
        components[i].queue = queues.back().get();
        std::uint32_t events = 0;
        EXPECT_EQ(rider.Step(&components[i], kPedLowLevelCycling, 0, 0, kStepMs, &events, false), PED_LLAS_ANIMATING);
        EXPECT_FLOAT_EQ(rider.GetRideSpeed(), 0.0f) << "getting off";
        EXPECT_EQ(rider.GetTurnRate() != 0.0f, cases[i].turns) << cases[i].x;
        stepped.push_back(&rider);
    }
    const float frameTime = 0.02f;
    for (CLowLevelAnimation* rider : stepped) rider->RefreshPose(kPedLowLevelCycling, nullptr, frameTime);

    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        struct Walk {
            std::vector<std::vector<float>> items;
        } walk;
        qv_AR_Walk(PedAnimReplay_GetType(kPedRecordCyclist), stepped[i], kQvARWalkBackwards,
                   [](qvARSessionType*, void*, const void* payload, std::int32_t, void* user) {
                       std::vector<float> values(5);
                       std::memcpy(values.data(), payload, 5 * sizeof(float));
                       static_cast<Walk*>(user)->items.push_back(values);
                       return false;
                   },
                   0, nullptr, &walk, 0, nullptr, nullptr);
        ASSERT_EQ(walk.items.size(), cases[i].turns ? 1u : 0u) << cases[i].x;
        if (!cases[i].turns) continue;
        const qvM34& m = stepped[i]->GetLump()->localMatrix;
        const float back = 5.0f * frameTime;
        EXPECT_NEAR(walk.items[0][0], m.m[3][0] - m.m[2][0] * back, 1e-5f);
        EXPECT_NEAR(walk.items[0][2], m.m[3][2] - m.m[2][2] * back, 1e-5f);
        EXPECT_NEAR(walk.items[0][3], std::atan2(m.m[2][0], m.m[2][2]) * 57.29578f, 1e-3f) << "its heading";
    }
}

}  // namespace ped_cycling_ride_test
