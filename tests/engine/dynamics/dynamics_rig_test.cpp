// Rigs: controls, attachments, set-up, placement and queries; the rig passes, the deferred calls and the
// rig record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>

#include "dynamics_TestSupport.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/substate/qv_DynSubState.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_ThreadDiagContext.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

using qv_dynamics_test::DynamicsTest;
using qv_dynamics_test::SpyAttachment;

class RigTest : public DynamicsTest {
protected:
    qvDynRig* NewRig() {
        rigs.push_back(std::make_unique<qvDynRig>());
        return rigs.back().get();
    }
    // A rig set up on a fresh box lump.
    qvDynRig* SetUpRig() {
        qvDynRig* rig = NewRig();
        rig->SetUp(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}), nullptr);
        return rig;
    }
};

// A rig delegate that logs the passes it hears.
class RigLogDelegate : public qvIDynRigDelegate {
public:
    explicit RigLogDelegate(int priority = 0) : m_priority(priority) {}
    void UpdateControls(qvDynRig*) override { Log("controls"); }
    void PreProcessDynamics(qvDynRig*) override {}
    void PostProcessDynamics(qvDynRig*) override {}
    void EndStep(qvDynRig*) override { Log("end"); }
    void ReplayStep(qvDynRig*) override { Log("replay"); }
    void PostDynamics(qvDynRig*) override { Log("post"); }
    void Prerender(qvDynRig*) override { prerenders.fetch_add(1); }
    void PrerenderNonPeer(qvDynRig*) override {}
    void PostPrerender(qvDynRig*) override { Log("postprerender"); }
    int GetPrerenderPriority() override { return m_priority; }

    std::vector<std::string> log;
    std::atomic<int> prerenders{0};

private:
    void Log(const char* what) { log.push_back(what); }
    int m_priority;
};

TEST_F(RigTest, ControlsAreFoundWithoutRegardToCaseAndKeepTheirFirstValue) {
    qvDynRig* rig = NewRig();
    qvDynRigControl* gear = rig->AddControl("GEAR", 0);
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(rig->GetControl("gear"), gear);
    EXPECT_EQ(rig->AddControl("GEAR", 5), gear);
    EXPECT_EQ(gear->GetInt(), 0);

    qvDynRigControl* throttle = rig->GetControl("THROTTLE");
    EXPECT_EQ(throttle->GetInt(), 0);
    EXPECT_EQ(throttle->GetFloat(), 0.0f);
    throttle->SetFloat(0.75f);
    EXPECT_EQ(rig->FindControl("throttle")->GetFloat(), 0.75f);
    EXPECT_EQ(rig->AddControl("SHADOWS_ENABLED", 1)->GetInt(), 1);
    EXPECT_EQ(rig->FindControl("BRAKE"), nullptr);
    EXPECT_EQ(rig->GetControlCount(), 3u);

    qv_Error_Reset();
    EXPECT_EQ(rig->AddControl(nullptr, 0), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_INVALID_PARAMETER);
    EXPECT_EQ(rig->GetControlCount(), 3u);
}

TEST_F(RigTest, AttachmentsAreCalledInTheirOrderAndDeletedLastFirst) {
    std::vector<std::string> log;
    {
        qvDynRig* rig = SetUpRig();
        rig->AddAttachment(new SpyAttachment('A', &log));
        rig->AddAttachment(new SpyAttachment('B', &log));
        rig->AddAttachment(new SpyAttachment('C', &log));
        EXPECT_EQ(log, (std::vector<std::string>{"A bind", "B bind", "C bind"}));
        log.clear();

        rig->SetPositionAndHeading(0, 0, 0, 90);
        EXPECT_EQ(log, (std::vector<std::string>{"C POS_SET", "B POS_SET", "A POS_SET"}));
        const qvM34& m = rig->GetBody()->worldMatrix;
        EXPECT_NEAR(m.m[0][0], 1.0f, 1e-6f);
        EXPECT_NEAR(m.m[0][2], 0.0f, 1e-6f);
        EXPECT_NEAR(m.m[2][2], 1.0f, 1e-6f);
        log.clear();

        rig->StartRecording(0, nullptr);
        EXPECT_TRUE(rig->IsRecording());
        EXPECT_EQ(log, (std::vector<std::string>{"A record", "B record", "C record"}));
        log.clear();
        rigs.clear();  // destroys the rig: recording stopped, then C, B, A removed and deleted
    }
    EXPECT_EQ(log, (std::vector<std::string>{"A release", "B release", "C release", "C detach", "C deleted",
                                             "B detach", "B deleted", "A detach", "A deleted"}));
}

TEST_F(RigTest, AttachmentsLeaveTheirRigWhenRemovedOrDestroyed) {
    std::vector<std::string> log;
    qvDynRig* rig = NewRig();
    auto* a = new SpyAttachment('A', &log);
    auto* b = new SpyAttachment('B', nullptr);
    rig->AddAttachment(a);
    rig->AddAttachmentFirst(b);
    EXPECT_EQ(rig->GetAttachments().front(), b);
    rig->RemoveAttachment(b);
    EXPECT_EQ(b->rig, nullptr);
    rig->RemoveAttachment(b);  // not held any more: nothing
    delete b;
    delete a;  // leaves the rig on the way out (its own Detach is gone by then)
    EXPECT_TRUE(rig->GetAttachments().empty());
    EXPECT_EQ(log, (std::vector<std::string>{"A bind", "A deleted"}));
}

class RigFactoryAttachment : public qvDynRigAttachment {
public:
    void Prerender() override {}
    void PrerenderNonPeer() override {}
    void BindControls() override { rig->GetControl("ENGINE_REVS"); }
};

TEST_F(RigTest, AttachmentsAreCreatedByClassName) {
    QV::ClassFactory::Register<RigFactoryAttachment>("RigFactoryAttachment");
    qvDynRig* rig = NewRig();
    EXPECT_EQ(rig->CreateAttachment("NoSuchAttachment", nullptr), nullptr);
    EXPECT_TRUE(rig->GetAttachments().empty());
    qvDynRigAttachment* made = rig->CreateAttachment("RigFactoryAttachment", nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->rig, rig);
    EXPECT_NE(rig->FindControl("ENGINE_REVS"), nullptr) << "bound when added";
}

TEST_F(RigTest, SetUpActivatesTheBodyAndActivationMovesTheRigOnAndOffTheChain) {
    qvDynRig* older = SetUpRig();
    qvDynRig* rig = SetUpRig();
    EXPECT_EQ(qvDynRig::GetFirst(), rig) << "newest first";
    EXPECT_EQ(rig->GetNext(), older);
    EXPECT_TRUE(rig->IsBodyActive());
    EXPECT_EQ(rig->GetBody()->delegate, rig);

    rig->Deactivate();
    EXPECT_FALSE(rig->IsOnChain());
    EXPECT_EQ(qvDynRig::GetFirst(), older);
    rig->Activate();
    EXPECT_EQ(qvDynRig::GetFirst(), rig);

    const float old_inertia = rig->GetBody()->inertia.x;
    rig->SetMass(2000.0f);
    EXPECT_EQ(rig->GetBody()->mass, 2000.0f);
    EXPECT_NEAR(rig->GetBody()->inertia.x, old_inertia * 2.0f, old_inertia * 1e-5f);
}

TEST_F(RigTest, QueriesOfAttitude) {
    qvDynRig* rig = SetUpRig();
    qvDynSimpleObject* body = rig->GetBody();
    body->velocity = {10, 0, 0};
    EXPECT_NEAR(rig->GetSpeedMPH(), 22.3694f, 1e-4f);
    body->worldMatrix = qvM34{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 0}}};  // on its roof, nose level
    EXPECT_TRUE(rig->IsUpsideDown());
    EXPECT_NEAR(std::fabs(rig->GetPitch()), 180.0f, 1e-4f);
    EXPECT_NEAR(rig->GetHeading(), 90.0f, 1e-4f);
    body->worldMatrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    EXPECT_FALSE(rig->IsUpsideDown());
    EXPECT_NEAR(rig->GetPitch(), 0.0f, 1e-6f);
    EXPECT_NEAR(rig->GetRoll(), 0.0f, 1e-6f);
}

TEST_F(RigTest, BeforeAnyPrerenderPassTheDynamicsPassRunsEveryRigInline) {
    std::vector<qvDynRig*> order;
    struct Order : qvDynRigAttachment {
        std::vector<qvDynRig*>* order;
        std::thread::id* thread;
        void Prerender() override {}
        void PrerenderNonPeer() override {}
        void ProcessDynamics() override {
            order->push_back(rig);
            *thread = std::this_thread::get_id();
        }
    };
    std::thread::id seen;
    qvDynRig* first = SetUpRig();
    qvDynRig* second = SetUpRig();
    for (qvDynRig* rig : {first, second}) {
        auto* attachment = new Order;
        attachment->order = &order;
        attachment->thread = &seen;
        rig->AddAttachment(attachment);
    }
    qv_DynRigs_ProcessDynamics();
    EXPECT_EQ(order, (std::vector<qvDynRig*>{second, first})) << "chain order";
    EXPECT_EQ(seen, std::this_thread::get_id());
}

TEST_F(RigTest, EveryRigProcessesItsDynamicsOnceAStepOnOneThread) {
    std::vector<SpyAttachment*> spies;
    for (int i = 0; i < 64; ++i) {
        qvDynRig* rig = SetUpRig();
        spies.push_back(new SpyAttachment('r', nullptr));
        rig->AddAttachment(spies.back());
        spies.push_back(new SpyAttachment('s', nullptr));
        rig->AddAttachment(spies.back());
    }
    qv_DynRigs_Prerender();  // makes the task group
    qv_DynRigs_FinishPrerender();
    for (int step = 0; step < 3; ++step) qv_DynRigs_ProcessDynamics();
    for (std::size_t i = 0; i < spies.size(); i += 2) {
        EXPECT_EQ(spies[i]->processed.load(), 3);
        EXPECT_EQ(spies[i]->prerenders.load(), 1);
        EXPECT_EQ(spies[i]->nonPeer.load(), 1);
        // Within one step both attachments of a rig ran on the same thread.
        for (int step = 0; step < 3; ++step) EXPECT_EQ(spies[i]->threads[step], spies[i + 1]->threads[step]);
    }
}

// Records the activity text of the thread that runs its rig's per-rig work.
class ActivityAttachment : public qvDynRigAttachment {
public:
    void Prerender() override { Note(); }
    void PrerenderNonPeer() override {}
    void ProcessDynamics() override { Note(); }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_seen;
    }

private:
    void Note() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_seen.push_back(qv_ThreadDiag_GetText());
    }
    std::mutex m_lock;
    std::vector<std::string> m_seen;
};

TEST_F(RigTest, WhileARigsTaskRunsItsThreadShowsTheRigsLump) {
    struct Case {
        std::uint32_t lump_number;
        const char* shown;
    };
    const Case cases[] = {{3, "3> "}, {80, "5> "}};  // the tag wraps so that it stays one character
    std::vector<ActivityAttachment*> spies;
    for (const Case& k : cases) {
        qvDynRig* rig = SetUpRig();
        rig->GetBody()->lump->lumpNumber = k.lump_number;
        spies.push_back(new ActivityAttachment);
        rig->AddAttachment(spies.back());
    }
    qv_DynRigs_ProcessDynamics();  // before the first pre-render pass: inline, on this thread
    EXPECT_STREQ(qv_ThreadDiag_GetText(), "   ") << "three blanks once the rig's work is done";
    qv_DynRigs_Prerender();  // tasks on the workers (or run here while waiting)
    qv_DynRigs_FinishPrerender();
    qv_DynRigs_ProcessDynamics();
    for (std::size_t i = 0; i < spies.size(); ++i) {
        const std::string shown = cases[i].shown;
        EXPECT_EQ(spies[i]->Seen(), (std::vector<std::string>{shown, shown, shown})) << cases[i].lump_number;
    }
}

TEST_F(RigTest, APrerenderPassRunsEveryRigAndTheSuspendSwitchStopsIt) {
    RigLogDelegate low(1), high(5);
    qvDynRig* a = SetUpRig();
    qvDynRig* b = SetUpRig();
    a->SetDelegate(&low);
    b->SetDelegate(&high);

    qv_DynRigs_SetPrerenderSuspended(true);
    qv_DynRigs_Prerender();
    qv_DynRigs_FinishPrerender();
    EXPECT_EQ(low.prerenders.load() + high.prerenders.load(), 0);
    EXPECT_EQ(low.log, std::vector<std::string>{"postprerender"});
    EXPECT_EQ(high.log, std::vector<std::string>{"postprerender"});

    qv_DynRigs_SetPrerenderSuspended(false);
    qv_DynRigs_Prerender();
    qv_DynRigs_FinishPrerender();
    EXPECT_EQ(low.prerenders.load(), 1);
    EXPECT_EQ(high.prerenders.load(), 1);

    qv_DynRigs_UpdateControls();
    qv_DynRigs_PostDynamics();
    qv_DynRigs_EndStep();
    EXPECT_EQ(low.log, (std::vector<std::string>{"postprerender", "postprerender", "controls", "post", "end"}));
    a->SetDelegate(nullptr);
    b->SetDelegate(nullptr);
    EXPECT_EQ(a->GetDelegate(), qv_DynRig_NullDelegate());
}

TEST_F(RigTest, ShutDownLeavesNoSwitchOrQueuedCallForTheNextStart) {
    bool ran = false;
    qv_DynRigs_SetPrerenderSuspended(true);
    EXPECT_TRUE(qv_DynRigs_QueueDeferredCall([&] { ran = true; }, 1));
    qv_DynRigs_Shutdown();
    qv_DynRigs_Startup();
    RigLogDelegate delegate(1);
    qvDynRig* rig = SetUpRig();
    rig->SetDelegate(&delegate);
    qv_DynRigs_Prerender();
    qv_DynRigs_FinishPrerender();
    EXPECT_EQ(delegate.prerenders.load(), 1) << "the suspend switch went with the last session";
    qv_DynRigs_ProcessDynamics();
    EXPECT_FALSE(ran) << "a call queued before the shut-down is not run after it";
    rig->SetDelegate(nullptr);
}

TEST_F(RigTest, DeferredCallsRunInKeyOrderAndTheQueueIsAlwaysEmptied) {
    std::vector<std::string> ran;
    EXPECT_TRUE(qv_DynRigs_QueueDeferredCall([&] { ran.push_back("5"); }, 5));
    EXPECT_TRUE(qv_DynRigs_QueueDeferredCall([&] { ran.push_back("2"); }, 2));
    EXPECT_TRUE(qv_DynRigs_QueueDeferredCall([&] { ran.push_back("3a"); }, 3));
    EXPECT_TRUE(qv_DynRigs_QueueDeferredCall([&] { throw std::runtime_error("boom"); }, 3));
    EXPECT_TRUE(qv_DynRigs_QueueDeferredCall([&] { ran.push_back("3b"); }, 3));
    EXPECT_FALSE(qv_DynRigs_QueueDeferredCall(std::function<void()>(), 1));
    qv_DynRigs_ProcessDynamics();  // no rig: only the deferred calls
    EXPECT_EQ(ran, (std::vector<std::string>{"2", "3a", "3b", "5"}));
    qv_DynRigs_ProcessDynamics();
    EXPECT_EQ(ran.size(), 4u) << "nothing runs twice";
}

TEST_F(RigTest, TheRigRecordHoldsThePositionStatusAndAttachmentRecords) {
    EXPECT_EQ(qv_DynRigs_PackCoordinate(-10000.0f), 0);
    EXPECT_EQ(qv_DynRigs_PackCoordinate(-20000.0f), 0);
    EXPECT_EQ(qv_DynRigs_PackCoordinate(10000.0f), 65534);
    EXPECT_EQ(qv_DynRigs_PackCoordinate(0.0f), 32767);

    qvDynRig* rig = SetUpRig();
    auto* four = new SpyAttachment('a', nullptr, 4);
    rig->AddAttachment(four);
    rig->AddAttachment(new SpyAttachment('z', nullptr, 0));
    ASSERT_EQ(qv_DynRigs_RecordSize(rig), 12);
    rig->SetPositionAndHeading(-10000, 0, 10000, 0);
    rig->GetBody()->frozen = 1;
    std::uint8_t record[12] = {};
    qv_DynRigs_WriteRecord(rig, record);
    const std::uint8_t expected[12] = {0, 0, 0xFF, 0x7F, 0xFE, 0xFF, 0, 1, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(std::vector<std::uint8_t>(record, record + 12), std::vector<std::uint8_t>(expected, expected + 12));

    rig->GetBody()->frozen = 0;
    qv_DynRigs_ApplyRecord(record, rig);
    EXPECT_EQ(rig->GetBody()->frozen, 1);
    EXPECT_EQ(four->read, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
}

TEST_F(RigTest, AReplayStepTakesTheVelocitySnapshot) {
    qvDynRig* rig = SetUpRig();
    RigLogDelegate delegate;
    rig->SetDelegate(&delegate);
    rig->GetBody()->velocity = {1, 2, 3};
    qv_DynRigs_ReplayStep(40);
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 40);
    EXPECT_EQ(rig->velocitySnapshot.y, 2.0f);
    EXPECT_EQ(rig->currentVelocity.z, 3.0f);
    EXPECT_EQ(delegate.log, std::vector<std::string>{"replay"});
    rig->SetDelegate(nullptr);
}

}  // namespace

namespace {

TEST_F(RigTest, AReplayPlayedBackwardsTakesThePreviousCurrentVelocityAsTheSnapshot) {
    qvDynRig* rig = SetUpRig();
    qv_AR_RecordFrameBoundary();
    qv_AR_RecordFrameBoundary();
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_SetSpeed(-1.0f);
    ASSERT_TRUE(qv_AR_IsPlayingBack());
    ASSERT_LT(qv_AR_GetReplaySpeed(), 0.0f);
    rig->currentVelocity = {7, 8, 9};
    rig->GetBody()->velocity = {1, 2, 3};
    qv_DynRigs_ReplayStep(20);
    EXPECT_EQ(rig->velocitySnapshot.x, 7.0f);
    EXPECT_EQ(rig->velocitySnapshot.z, 9.0f);
    EXPECT_EQ(rig->currentVelocity.x, 1.0f);
    qv_AR_StopPlayback();
}

}  // namespace

namespace {

// An attachment that hands a sub-state of its own to the rig while the rig records.
class RecordingAttachment : public qvDynRigAttachment {
public:
    class State : public QV::DynSubStateBase {
    public:
        int GetStateSize() override { return 5; }
        void WriteState(std::uint8_t* destination) override { std::memset(destination, value, 5); }
        void ReadState(const std::uint8_t* source) override { value = source[0]; }
        std::uint8_t value = 0;
    };
    explicit RecordingAttachment(qvDynRig* rig) : m_rig(rig) {}
    void Prerender() override {}
    void PrerenderNonPeer() override {}
    void CreateRecordedState() override { m_rig->AddRecordedSubState(&state); }
    void ReleaseRecordedState() override { m_rig->RemoveRecordedSubState(&state); }
    State state;

private:
    qvDynRig* m_rig;
};

TEST_F(RigTest, RecordingGivesTheBodyARecordedObjectThatCarriesTheAttachmentsSubStates) {
    qvDynRig* rig = SetUpRig();
    auto* attachment = new RecordingAttachment(rig);
    rig->AddAttachment(attachment);
    qvDynSimpleObject* body = rig->GetBody();
    const qvDynRecordingOptions options{1, 4};
    rig->StartRecording(12, &options);
    QV::IDynRecordedDynamicObject* first = qv_Physics_GetRecordedDynamicObject(body);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(body->flags & kQvPhysRecordState);
    EXPECT_EQ(body->lump->networkSlot, 12);
    EXPECT_EQ(body->recordingClass, 5);
    EXPECT_TRUE(body->optionWord & kQvDynOptionRecordFlag);

    attachment->state.value = 0x42;
    ASSERT_TRUE(first->Record(0));
    int size = 0;
    const std::uint8_t* record = first->GetRecord(0, &size);
    EXPECT_EQ(size, 5 + 1 + 36) << "the sub-state, the mode byte and a single-body record";
    EXPECT_EQ(record[4], 0x42);
    attachment->state.value = 0;
    first->Restore(0);
    EXPECT_EQ(attachment->state.value, 0x42);

    // Recording again replaces the wrapper; stopping clears only the record-state bit.
    rig->StopRecording();
    rig->StartRecording(12, nullptr);
    EXPECT_EQ(body->recordingClass, 0);
    const std::uint32_t flags = body->flags;
    rig->StopRecording();
    EXPECT_EQ(qv_Physics_GetRecordedObject(body), nullptr);
    EXPECT_EQ(body->flags, flags & ~kQvPhysRecordState);
}

}  // namespace
