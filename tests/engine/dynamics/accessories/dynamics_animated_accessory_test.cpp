// Animated accessories: the bucket registry, following the motion with and without a body, being knocked
// off and settling back (with their undo records), the per-step bucket jobs, and the accessory type that
// makes the instances through dynamics start-up.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "../dynamics_TestSupport.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

using qv_dynamics_test::DynamicsTest;

// Turns about Y at a fixed rate (degrees per second) from a start angle, standing at x = 3; counts its
// calls (the bucket jobs call it from several threads).
class TurningDelegate : public qvIDynAnimatedAccessoryDelegate {
public:
    explicit TurningDelegate(float degrees_per_second = 90.0f) : rate(degrees_per_second) {}
    int Initialise(void*) override { return 0; }
    void Initialise(qvDynAnimatedAccessoryInstance*) override { ++initialised; }
    bool Animate(qvDynAnimatedAccessoryInstance*, qvM34* out, std::int32_t time_ms) override {
        animated.fetch_add(1);
        Pose(out, time_ms);
        return true;
    }
    void GetBoundsAndMatrix(qvDynAnimatedAccessoryInstance*, qvBox* bounds, qvM34* placement) override {
        *bounds = {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
        qv_M34_SetIdentity(placement);
    }
    void Pose(qvM34* out, std::int32_t time_ms) const {
        qv_M34_SetRotateY(out, start + rate * static_cast<float>(time_ms) * 0.001f);
        out->m[3][0] = 3.0f;
    }

    float rate;
    float start = 0.0f;
    int initialised = 0;
    std::atomic<int> animated{0};
};

// The registered class the accessory description names.
class DescribedTurningDelegate : public TurningDelegate {};

// Every registered instance, whatever its bucket.
int Registered() {
    int total = 0;
    for (int b = 0; b < kQvAnimatedAccessoryMaxBuckets; ++b) total += qv_AnimatedAccessories_GetBucketSize(b);
    return total;
}

bool SameMatrix(const qvM34& a, const qvM34& b, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > tolerance) return false;
    return true;
}

class AnimatedAccessoryTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        qv_AnimatedAccessories_SetBucketCount(0);  // no buckets: the first binding makes one
        qv_DynHistory_Clear();
    }
    void TearDown() override {
        instances.clear();  // before the lumps
        qv_AnimatedAccessories_SetBucketCount(0);
        qv_DynHistory_Clear();
        qv_Physics_GetNetworkServices().sessionState = nullptr;
        qv_AnimatedAccessories_Shutdown();
        DynamicsTest::TearDown();
    }
    qvDynAnimatedAccessoryInstance* Make(QV::Lump* lump, TurningDelegate* delegate) {
        instances.push_back(std::make_unique<qvDynAnimatedAccessoryInstance>(nullptr, lump, delegate));
        return instances.back().get();
    }
    QV::Lump* PlainLump() {
        auto* lump = new QV::Lump("plain");
        lumps.push_back(lump);
        return lump;
    }

    std::vector<std::unique_ptr<qvDynAnimatedAccessoryInstance>> instances;
};

TEST_F(AnimatedAccessoryTest, TheRegistryMakesItsFirstBucketAtTheFirstBindingHoldsAtMostSixteenAndKeepsEveryInstance) {
    TurningDelegate delegate;
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketSize(0), 0);
    qvDynAnimatedAccessoryInstance* first = Make(PlainLump(), &delegate);
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketCount(), 1) << "the first binding made one bucket";
    EXPECT_EQ(qv_AnimatedAccessories_GetInstance(0, 0), first);
    EXPECT_EQ(first->GetLump()->dynamicsInstance, static_cast<qvIDynInstance*>(first));
    EXPECT_EQ(delegate.initialised, 1);

    qv_AnimatedAccessories_SetBucketCount(32);
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketCount(), 16);
    EXPECT_EQ(qv_AnimatedAccessories_GetNextBucket(), 0);
    for (int i = 0; i < 19; ++i) Make(PlainLump(), &delegate);
    // Round robin from bucket 0: 20 instances over 16 buckets.
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketSize(0), 3) << "the first one and two of the new ones";
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketSize(2), 2);
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketSize(3), 1);

    // Shrinking keeps every instance (the dropped buckets' move round robin into the others).
    qv_AnimatedAccessories_SetBucketCount(3);
    EXPECT_EQ(Registered(), 20);
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketSize(3), 0);
    qv_AnimatedAccessories_Update();
    EXPECT_EQ(delegate.animated.load(), 20) << "every instance is still updated after the shrink";

    // An instance's end takes it out of its bucket.
    instances.clear();
    EXPECT_EQ(Registered(), 0);
}

TEST_F(AnimatedAccessoryTest, WithoutABodyTheLumpFollowsTheMotionInTheFrameUpdateAndInTheDynamicsStep) {
    TurningDelegate delegate(45.0f);
    qvDynAnimatedAccessoryInstance* instance = Make(PlainLump(), &delegate);
    qv_AnimatedAccessories_Update();
    qvM34 expected;
    delegate.Pose(&expected, qv_AR_GetAnimationTimeMs());
    EXPECT_TRUE(SameMatrix(instance->GetLump()->localMatrix, expected));

    qv_Time_SetMechanicsMs(2000);
    EXPECT_TRUE(instance->ProcessDynamics());
    delegate.Pose(&expected, 2000);
    EXPECT_TRUE(SameMatrix(instance->GetLump()->localMatrix, expected)) << "the step poses at the mechanics time";
}

TEST_F(AnimatedAccessoryTest, KnockedOffAlwaysLeavesAnUndoRecordAndBackOnTargetOnlyInANetworkSession) {
    TurningDelegate delegate(10.0f);
    QV::Lump* lump = BodyLump();
    qvDynAnimatedAccessoryInstance* instance = Make(lump, &delegate);
    qvPhysicsObject* body = lump->physicsObject;
    qv_Time_SetMechanicsMs(400);
    instance->OnBodyAttached(lump);
    EXPECT_EQ(body->delegate, static_cast<qvIDynSimpleObjectDelegate*>(instance));
    EXPECT_EQ(instance->GetBindTime(), 400);

    // The step after the binding: the body starts exactly on the motion (in its packed form) and keeps still.
    qv_Time_SetMechanicsMs(440);
    body->velocity = {5.0f, 0.0f, 0.0f};
    ASSERT_TRUE(instance->IsOnTarget());
    instance->ProcessDynamics();
    EXPECT_EQ(body->contactMode, 2);
    EXPECT_EQ(body->velocity.x, 0.0f) << "on target the body keeps still";
    EXPECT_TRUE(body->stateFlags & kQvStateKeepFreezeTime);
    EXPECT_FALSE(body->stateFlags & kQvStatePhysicsOwned);
    EXPECT_EQ(qv_DynHistory_Count(), 0u);

    // A contact while the body is far from the pose: it would need more than the maximum turn.
    qv_M34_SetRotateY(&body->worldMatrix, 150.0f);
    EXPECT_EQ(instance->OnContactMode(body, nullptr), 12) << "the contact is dropped and looked at again";
    EXPECT_FALSE(instance->IsOnTarget());
    EXPECT_EQ(qv_DynHistory_Count(), 1u) << "being knocked off is always recorded";
    EXPECT_TRUE(body->stateFlags & kQvStatePhysicsOwned);
    EXPECT_NEAR(std::sqrt(qv_V3_Dot(body->omega, body->omega)), kQvAnimatedAccessoryMaxAngularSpeed, 1e-3f);
    EXPECT_EQ(body->contactMode, 0);

    // Settling back where the motion can be followed: outside a session nothing is recorded.
    delegate.Pose(&body->worldMatrix, 480 + qv_AnimatedAccessories_GetEventPlaybackDelay());
    qv_Time_SetMechanicsMs(480);
    instance->ProcessDynamics();
    EXPECT_TRUE(instance->IsOnTarget());
    EXPECT_EQ(qv_DynHistory_Count(), 1u);

    // Knocked off and back in a network session: both recorded, and rolling back restores the flag.
    qv_Physics_GetNetworkServices().sessionState = [] { return 3; };
    qv_Time_SetMechanicsMs(520);
    qv_M34_SetRotateY(&body->worldMatrix, -120.0f);
    instance->OnContactMode(body, nullptr);
    qv_Time_SetMechanicsMs(560);
    delegate.Pose(&body->worldMatrix, 560 + qv_AnimatedAccessories_GetEventPlaybackDelay());
    instance->ProcessDynamics();
    EXPECT_TRUE(instance->IsOnTarget());
    EXPECT_EQ(qv_DynHistory_Count(), 3u);
    qv_DynHistory_UndoTo(540);
    EXPECT_FALSE(instance->IsOnTarget()) << "the roll-back past the return finds it knocked off";
    qv_DynHistory_UndoTo(500);
    EXPECT_TRUE(instance->IsOnTarget());
    // An instance that goes takes its records out of the history: no roll-back reaches it afterwards.
    ASSERT_EQ(qv_DynHistory_Count(), 1u);
    instances.clear();
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    EXPECT_EQ(body->delegate, qv_Physics_DefaultDelegate()) << "the body's delegate is the shared one again";
    EXPECT_EQ(lump->dynamicsInstance, nullptr);
}

TEST_F(AnimatedAccessoryTest, EachOfAThousandInstancesOverSixteenBucketsIsProcessedOncePerStep) {
    qv_AnimatedAccessories_SetBucketCount(16);
    std::vector<std::unique_ptr<TurningDelegate>> delegates;
    for (int i = 0; i < 1000; ++i) {
        delegates.push_back(std::make_unique<TurningDelegate>());
        Make(PlainLump(), delegates.back().get());
    }
    std::atomic<int> pre{0};
    static std::atomic<int>* s_pre = &pre;
    qv_AnimatedAccessories_SetDispatchCallbacks([] { s_pre->fetch_add(1); }, nullptr);
    // Through the physics tick's slot, as every step calls it.
    qv_AnimatedAccessories_Startup();
    ASSERT_EQ(qv_Physics_GetDynamicsServices().accessoriesTick, qv_AnimatedAccessories_ProcessDynamics);
    for (int step = 0; step < 3; ++step) qv_Physics_GetDynamicsServices().accessoriesTick();
    for (const auto& d : delegates) ASSERT_EQ(d->animated.load(), 3);
    EXPECT_EQ(pre.load(), 3);
    EXPECT_FALSE(qv_AnimatedAccessories_IsProcessing());
    qv_AnimatedAccessories_SetDispatchCallbacks(nullptr, nullptr);
}

// ---- Through the accessory type, with dynamics started (child process) --------------------------------------

// A windmill type: a root "mill" whose "[APP_DATA]" names the animated delegate class; the root has a body.
void WriteMill(const std::string& folder) {
    std::filesystem::create_directories(folder);
    QV::Lump mill("mill");
    ASSERT_EQ(mill.SaveFile((folder + "/accessory").c_str(), 0, 0), 0);
    std::ofstream text(folder + "/accessory.txt", std::ios::binary);
    text << "[DYNAMICS]\r\n<mass>\r\n5\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-0.5,-0.5,-0.5\r\n0.5,0.5,0.5\r\n"
         << "[APP_DATA]\r\n<AnimatedAccessoryDelegate>\r\nDescribedTurningDelegate\r\n";
}

TEST(AnimatedAccessoryTypes, TheTypeMakesAnimatedInstancesThatFollowTheirMotionAndGoWithTheirLump) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().accessoriesTick == qv_AnimatedAccessories_ProcessDynamics);
        QV::ClassFactory::Register<DescribedTurningDelegate>("DescribedTurningDelegate");
        WriteMill(dir / "mill");
        const QV::LumpContext context;
        qvDynAccessoryType* type = qv_DynAccessoryType_FindOrLoad((dir / "mill").c_str(), context);
        QV_CHILD_CHECK(type && type->animatedDelegate) << "the description's delegate was not made";

        // The described motion: an instance made with the instance lump.
        QV::Lump* described = type->CreateInstanceAt(nullptr, "described");
        auto* instance = static_cast<qvDynAnimatedAccessoryInstance*>(
            static_cast<qvIDynInstance*>(described->dynamicsInstance));
        QV_CHILD_CHECK(instance && instance->GetDelegate() == type->animatedDelegate);
        QV_CHILD_CHECK(Registered() == 1);

        // A given motion replaces it.
        TurningDelegate given(30.0f);
        QV::Lump* animated = type->CreateAnimatedInstance(nullptr, &given, "given");
        auto* own = static_cast<qvDynAnimatedAccessoryInstance*>(static_cast<qvIDynInstance*>(animated->dynamicsInstance));
        QV_CHILD_CHECK(own && own->GetDelegate() == &given);
        QV_CHILD_CHECK(Registered() == 2) << "the replaced instance stayed registered";
        qv_AnimatedAccessories_Update();
        qvM34 expected;
        given.Pose(&expected, qv_AR_GetAnimationTimeMs());
        QV_CHILD_CHECK(SameMatrix(animated->localMatrix, expected)) << "the frame update did not pose it";

        // Brought to life: the body takes the instance as its delegate.
        QV_CHILD_CHECK(qv_DynPool_Activate(animated, nullptr) == kQvPoolActivated);
        QV_CHILD_CHECK(animated->physicsObject &&
                       animated->physicsObject->delegate == static_cast<qvIDynSimpleObjectDelegate*>(own));

        // The instances go with their lumps.
        delete described;
        QV_CHILD_CHECK(Registered() == 1);
        qv_DynPool_ClearInstances();
        QV_CHILD_CHECK(Registered() == 0);
        type->Release();
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(!qv_Physics_GetDynamicsServices().accessoriesTick);
    });
}

}  // namespace
