// The rig: the class factory, the rig and simple objects.
#include "dynamics_TestSupport.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/substate/qv_DynSubState.h"
#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_ThreadDiagContext.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/time/qv_VirtualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Creating rig attachments and wheels modules by class name: every false path leaves nothing behind, names
// compare exactly, and only the initialising forms call Initialise (once, with the caller's parameter,
// whatever it answers).
namespace dynamics_class_factory_test {

// What the test classes did: objects made and still alive, Initialise calls and their last parameter.
struct Counts {
    // Counts objects made and never goes down, while alive falls again with each destructor. A
    // refused object therefore shows as created 1 and alive 0.
    int created = 0;
    int alive = 0;
    int initialised = 0;
    void* parameter = nullptr;
};
// Global, because the factory makes the objects itself and gives a test no way to pass a counter
// in. Each test and each table row has to reset it.
Counts g_counts;

// Initialise answers failure, which must not make the creation fail.
int CountInitialise(void* parameter) {
    ++g_counts.initialised;
    g_counts.parameter = parameter;
    return -1;
}

// A second base for the test classes, so one pair of functions counts them all. The alive count
// falls only if a delete through the engine's base pointer destroys the whole object.
struct Counted {
    Counted() {
        ++g_counts.created;
        ++g_counts.alive;
    }
    ~Counted() { --g_counts.alive; }
};

struct TestAttachment final : qvDynRigAttachment, Counted {
    int Initialise(void* parameter) override { return CountInitialise(parameter); }
    void Prerender() override {}
    void PrerenderNonPeer() override {}
};
struct TestModule final : qvIDynWheelsModule, Counted {
    int Initialise(void* parameter) override { return CountInitialise(parameter); }
    void Update(qvDynVehicle*, qvDynRig*) override {}
    void HandleCommand(const char*) override {}
};
// Of neither target kind.
struct TestOther final : qvIClassFactoryBase, Counted {
    int Initialise(void* parameter) override { return CountInitialise(parameter); }
};
// A creator that cannot create.
struct NothingFactory final : qvIClassSubFactory {
    // The name is found but creation gives null, which is a different failure from a name that
    // nobody registered.
    qvIClassFactoryBase* Create(std::string_view) override { return nullptr; }
};

// The three creation functions under test. The plain one takes no parameter and must not call
// Initialise; the other two pass their parameter on to it.
enum class Form { kPlainAttachment, kAttachment, kWheelsModule };

// Runs one form; `made` tells whether an object came back (it is deleted here).
bool CreateWith(Form form, const char* name, void* parameter, bool& made) {
    bool created = false;
    // The address serves only as a value that is not null and is not read through. A failed
    // creation has to replace it with null, since the code below deletes whatever the pointer
    // holds.
    qvDynRigAttachment* attachment = reinterpret_cast<qvDynRigAttachment*>(&made);  // not null before the call
    qvIDynWheelsModule* module = reinterpret_cast<qvIDynWheelsModule*>(&made);
    switch (form) {
        case Form::kPlainAttachment: created = qv_ClassFactory_CreateAttachment(attachment, name); break;
        case Form::kAttachment:
            created = qv_ClassFactory_CreateAttachmentWithArgs(attachment, name, parameter);
            break;
        case Form::kWheelsModule: created = qv_ClassFactory_CreateWheelsModule(module, name, parameter); break;
    }
    // Only the pointer that belongs to the form is looked at and deleted. The other one still
    // holds the address of made and must be left alone.
    if (form == Form::kWheelsModule) {
        made = module != nullptr;
        delete module;
    } else {
        made = attachment != nullptr;
        delete attachment;
    }
    return created;
}

class ClassFactoryCreate : public ::testing::Test {
protected:
    // Runs once for the suite, and the names stay registered afterwards. Their common prefix keeps
    // them apart from other names in the process-wide factory, and the capitals let a later test
    // try the same names in another letter case.
    static void SetUpTestSuite() {
        QV::ClassFactory::Register<TestAttachment>("ClassFactoryTest.ATTACHMENT");
        QV::ClassFactory::Register<TestModule>("ClassFactoryTest.WHEELS");
        QV::ClassFactory::Register<TestOther>("ClassFactoryTest.Other");
        QV::ClassFactory::RegisterSubFactory("ClassFactoryTest.Nothing", new NothingFactory());
    }
    void SetUp() override { g_counts = {}; }
};

TEST_F(ClassFactoryCreate, EveryFormCreatesItsKindAndOnlyTheInitialisingFormsInitialise) {
    struct Case {
        Form form;
        const char* name;
        bool initialises;
    };
    const Case cases[] = {
        {Form::kPlainAttachment, "ClassFactoryTest.ATTACHMENT", false},
        {Form::kAttachment, "ClassFactoryTest.ATTACHMENT", true},
        {Form::kWheelsModule, "ClassFactoryTest.WHEELS", true},
    };
    // Only its address matters: it must arrive unchanged in Initialise.
    int parameter = 0;
    for (const Case& c : cases) {
        // The fixture resets the counts once per test, but this loop makes one object per row.
        g_counts = {};
        bool made = false;
        // Initialise answers failure: the object is returned all the same.
        EXPECT_TRUE(CreateWith(c.form, c.name, &parameter, made)) << c.name;
        EXPECT_TRUE(made) << c.name;
        EXPECT_EQ(g_counts.created, 1) << c.name;
        EXPECT_EQ(g_counts.initialised, c.initialises ? 1 : 0) << c.name;
        EXPECT_EQ(g_counts.parameter, c.initialises ? &parameter : nullptr) << c.name;
        // CreateWith has already deleted the object, so anything above 0 would mean that its
        // destructor did not run.
        EXPECT_EQ(g_counts.alive, 0) << c.name;
    }
}

TEST_F(ClassFactoryCreate, FailuresAnswerFalseWithNullAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        int created;  // objects made (and destroyed again) on the way to the false answer
    };
    for (Form form : {Form::kPlainAttachment, Form::kAttachment, Form::kWheelsModule}) {
        // A class that is registered and can be created, but is of the wrong kind for the form
        // being tested.
        const char* other_kind =
            form == Form::kWheelsModule ? "ClassFactoryTest.ATTACHMENT" : "ClassFactoryTest.WHEELS";
        // An object's kind can be seen only once it exists, so the first two rows make one and
        // destroy it again: created 1, alive 0. In the other rows the name or the creator already
        // fails and nothing is made.
        const Case cases[] = {
            {"ClassFactoryTest.Other", 1},       // of neither kind
            {other_kind, 1},                      // of the other kind
            {"ClassFactoryTest.Wheels", 0},      // letter case differs from a registered name
            {"ClassFactoryTest.attachment", 0},
            {"ClassFactoryTest.Unregistered", 0},
            {"ClassFactoryTest.Nothing", 0},     // the creator makes nothing
            {"", 0},
            {nullptr, 0},
        };
        for (const Case& c : cases) {
            g_counts = {};
            // Starts as true, so that false afterwards must have come from CreateWith.
            bool made = true;
            // A null name may not be turned into a string or streamed, so the messages get a text
            // of their own for it.
            const std::string label = c.name ? c.name : "(null)";
            EXPECT_FALSE(CreateWith(form, c.name, nullptr, made)) << label;
            EXPECT_FALSE(made) << label;
            EXPECT_EQ(g_counts.created, c.created) << label;
            EXPECT_EQ(g_counts.alive, 0) << label;
            // The kind is checked before Initialise, so an object of the wrong kind is thrown away
            // without ever being initialised.
            EXPECT_EQ(g_counts.initialised, 0) << label;
        }
    }
}

// The engine's own caller: a rig creates its attachment by name with the set-up's parameter and keeps it.
TEST_F(ClassFactoryCreate, ARigCreatesAndKeepsANamedAttachment) {
    qvDynRig rig;
    int parameter = 0;
    qvDynRigAttachment* attachment = rig.CreateAttachment("ClassFactoryTest.ATTACHMENT", &parameter);
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->rig, &rig);
    EXPECT_EQ(g_counts.initialised, 1);
    EXPECT_EQ(g_counts.parameter, &parameter);
    // This name is registered, but as a wheels module. The rig has to answer null, and the module
    // made on the way must be gone again.
    EXPECT_EQ(rig.CreateAttachment("ClassFactoryTest.WHEELS", &parameter), nullptr);
    EXPECT_EQ(rig.CreateAttachment(nullptr, &parameter), nullptr);
    // Just the first attachment is left after both refusals. The rig owns it and takes it along
    // when it goes out of scope.
    EXPECT_EQ(g_counts.alive, 1);
}

}  // namespace dynamics_class_factory_test

// Rigs: controls, attachments, set-up, placement and queries; the rig passes, the deferred calls and the
// rig record.
namespace {

using qv_dynamics_test::DynamicsTest;
using qv_dynamics_test::SpyAttachment;

// Rigs made here belong to the fixture, which destroys them before the rig system shuts down and
// before the lumps go. Tests get plain pointers and must not delete them.
class RigTest : public DynamicsTest {
protected:
    qvDynRig* NewRig() {
        // The rigs are held through unique_ptr, so pointers given out earlier stay good when the
        // vector grows.
        rigs.push_back(std::make_unique<qvDynRig>());
        return rigs.back().get();
    }
    // A rig set up on a fresh box lump.
    qvDynRig* SetUpRig() {
        qvDynRig* rig = NewRig();
        // The box is 2 wide, 1 high and 4 long with its centre at the origin. SetUp also makes the
        // body active and puts the rig on the chain that the passes walk.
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
    // Atomic, because pre-render work may run on worker threads. The log has no lock, so it is
    // meant for calls that arrive on the thread running the test.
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
    // Adding a name that exists gives back the same control and ignores the new starting value, so
    // 0 stays and 5 is dropped.
    EXPECT_EQ(rig->AddControl("GEAR", 5), gear);
    EXPECT_EQ(gear->GetInt(), 0);

    // GetControl creates a missing control with the value 0, while FindControl only looks and can
    // answer null. BRAKE below is looked up without being added, so the count ends at 3: GEAR,
    // THROTTLE and SHADOWS_ENABLED.
    qvDynRigControl* throttle = rig->GetControl("THROTTLE");
    EXPECT_EQ(throttle->GetInt(), 0);
    EXPECT_EQ(throttle->GetFloat(), 0.0f);
    throttle->SetFloat(0.75f);
    EXPECT_EQ(rig->FindControl("throttle")->GetFloat(), 0.75f);
    EXPECT_EQ(rig->AddControl("SHADOWS_ENABLED", 1)->GetInt(), 1);
    EXPECT_EQ(rig->FindControl("BRAKE"), nullptr);
    EXPECT_EQ(rig->GetControlCount(), 3u);

    // Clears any earlier error, so that the code read afterwards comes from the null name. That
    // call must add no control either.
    qv_Error_Reset();
    EXPECT_EQ(rig->AddControl(nullptr, 0), nullptr);
    EXPECT_EQ(qv_LastError(), QV_ERR_INVALID_PARAMETER);
    EXPECT_EQ(rig->GetControlCount(), 3u);
}

TEST_F(RigTest, AttachmentsAreCalledInTheirOrderAndDeletedLastFirst) {
    // Declared outside the block because the attachments write to it from their destructors, so it
    // has to outlive the rig.
    std::vector<std::string> log;
    {
        qvDynRig* rig = SetUpRig();
        rig->AddAttachment(new SpyAttachment('A', &log));
        rig->AddAttachment(new SpyAttachment('B', &log));
        rig->AddAttachment(new SpyAttachment('C', &log));
        EXPECT_EQ(log, (std::vector<std::string>{"A bind", "B bind", "C bind"}));
        log.clear();

        rig->SetPositionAndHeading(0, 0, 0, 90);
        // Commands reach the attachments last to first, the opposite of binding and of the start
        // of recording.
        EXPECT_EQ(log, (std::vector<std::string>{"C POS_SET", "B POS_SET", "A POS_SET"}));
        // A heading of 90 is the unturned pose: the X axis is 1,0,0 and the Z axis is 0,0,1.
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
    // All three give up their recorded state before the first is detached. After that each one is
    // detached and deleted completely before the next in line.
    EXPECT_EQ(log, (std::vector<std::string>{"A release", "B release", "C release", "C detach", "C deleted",
                                             "B detach", "B deleted", "A detach", "A deleted"}));
}

TEST_F(RigTest, AttachmentsLeaveTheirRigWhenRemovedOrDestroyed) {
    std::vector<std::string> log;
    qvDynRig* rig = NewRig();
    auto* a = new SpyAttachment('A', &log);
    // Has no log, so the list checked at the end holds the entries of A alone.
    auto* b = new SpyAttachment('B', nullptr);
    rig->AddAttachment(a);
    rig->AddAttachmentFirst(b);
    EXPECT_EQ(rig->GetAttachments().front(), b);
    // Removing an attachment hands it back to the caller, which is why the test deletes it itself.
    // One that is still held would be deleted by the rig.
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
    // Uses the rig pointer, so the rig must have set it before it binds the controls. GetControl
    // creates the control, which leaves a trace the test can look for.
    void BindControls() override { rig->GetControl("ENGINE_REVS"); }
};

TEST_F(RigTest, AttachmentsAreCreatedByClassName) {
    QV::ClassFactory::Register<RigFactoryAttachment>("RigFactoryAttachment");
    qvDynRig* rig = NewRig();
    // A class name that is not registered gives null, and no empty place is left in the list.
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
    // The rig is the delegate of its own body, so it hears when the body becomes active or
    // inactive.
    EXPECT_EQ(rig->GetBody()->delegate, rig);

    // An inactive rig leaves the chain and the older one moves to the head. When activated again,
    // a rig goes to the front and not back to its former place.
    rig->Deactivate();
    EXPECT_FALSE(rig->IsOnChain());
    EXPECT_EQ(qvDynRig::GetFirst(), older);
    rig->Activate();
    EXPECT_EQ(qvDynRig::GetFirst(), rig);

    // SetMass scales the inertia by the new mass over the old. The expected factor of 2 means the
    // body had 1000 before it was set to 2000. The tolerance is taken relative to the value, since
    // the size of the inertia depends on the box.
    const float old_inertia = rig->GetBody()->inertia.x;
    rig->SetMass(2000.0f);
    EXPECT_EQ(rig->GetBody()->mass, 2000.0f);
    EXPECT_NEAR(rig->GetBody()->inertia.x, old_inertia * 2.0f, old_inertia * 1e-5f);
}

TEST_F(RigTest, QueriesOfAttitude) {
    qvDynRig* rig = SetUpRig();
    qvDynSimpleObject* body = rig->GetBody();
    // 10 metres a second times 2.23694 is 22.3694 miles an hour.
    body->velocity = {10, 0, 0};
    EXPECT_NEAR(rig->GetSpeedMPH(), 22.3694f, 1e-4f);
    body->worldMatrix = qvM34{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 0}}};  // on its roof, nose level
    // The matrix is a half turn about the Z axis: X and Y point the other way and Z is unchanged.
    // So the heading stays 90 while the pitch reads 180, and its sign is left open by taking the
    // absolute value.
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
    // Needs no lock, because the test expects all of the work on the calling thread.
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
    // The workers get dynamics tasks only once a pre-render pass has made the task group. None has
    // run here, so the rigs are handled one after another on this thread, the newest first.
    qv_DynRigs_ProcessDynamics();
    EXPECT_EQ(order, (std::vector<qvDynRig*>{second, first})) << "chain order";
    EXPECT_EQ(seen, std::this_thread::get_id());

}

// On the virtual clock, and while the game says the steps must repeat themselves (a network race, an
// automated run), the rigs' work runs in one order.
TEST_F(RigTest, WhenTheStepsMustRepeatTheDynamicsPassRunsEveryRigInChainOrderOnThisThread) {
    // Each rig's work takes a while, so that the workers would take some of it.
    struct Slow : qvDynRigAttachment {
        // Guards the shared list. If the pass did hand rigs to workers, they would add to it at
        // the same time, and the test should then fail on the order and not on a damaged vector.
        std::mutex* lock;
        std::vector<std::pair<qvDynRig*, std::thread::id>>* seen;
        void Prerender() override {}
        void PrerenderNonPeer() override {}
        void ProcessDynamics() override {
            // Long enough for an idle worker to pick up one of the other rigs if it were allowed
            // to.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> hold(*lock);
            seen->emplace_back(rig, std::this_thread::get_id());
        }
    };
    std::mutex lock;
    std::vector<std::pair<qvDynRig*, std::thread::id>> seen;
    std::vector<std::pair<qvDynRig*, std::thread::id>> expected;
    for (int i = 0; i < 8; ++i) {
        qvDynRig* rig = SetUpRig();
        auto* attachment = new Slow;
        attachment->lock = &lock;
        attachment->seen = &seen;
        rig->AddAttachment(attachment);
        expected.insert(expected.begin(), {rig, std::this_thread::get_id()});  // a new rig heads the chain
    }
    // Without this pair the next pass would run inline anyway, and the test would show nothing
    // about the repeatable setting.
    qv_DynRigs_Prerender();  // makes the task group
    qv_DynRigs_FinishPrerender();
    // There are two separate ways to ask for repeatable steps, and each one has to be enough by
    // itself.
    for (const bool virtualClock : {true, false}) {
        if (virtualClock) qv_VirtualClock_Install(40);
        else qv_Time_SetRepeatableSteps(true);
        ASSERT_TRUE(qv_Time_AreStepsRepeatable());
        for (int step = 0; step < 3; ++step) {
            seen.clear();
            qv_DynRigs_ProcessDynamics();
            EXPECT_EQ(seen, expected) << (virtualClock ? "the virtual clock, " : "repeatable steps, ") << "step " << step;
        }
        // Both settings are undone whichever was made, so the second round depends on its own
        // setting and no later test inherits one.
        qv_VirtualClock_Uninstall();
        qv_Time_SetRepeatableSteps(false);
        EXPECT_FALSE(qv_Time_AreStepsRepeatable());
    }
}

TEST_F(RigTest, EveryRigProcessesItsDynamicsOnceAStepOnOneThread) {
    std::vector<SpyAttachment*> spies;
    // Two attachments per rig, stored side by side: the even index is the first of a rig and the
    // next index its partner. The checks below walk in steps of two for that reason.
    for (int i = 0; i < 64; ++i) {
        qvDynRig* rig = SetUpRig();
        spies.push_back(new SpyAttachment('r', nullptr));
        rig->AddAttachment(spies.back());
        spies.push_back(new SpyAttachment('s', nullptr));
        rig->AddAttachment(spies.back());
    }
    qv_DynRigs_Prerender();  // makes the task group
    qv_DynRigs_FinishPrerender();
    // The steps need not repeat themselves here, so the workers may share the rigs. A rig is still
    // one unit of work and must come up once in each pass.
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
        // Returns a copy taken under the lock, so a caller can compare it without holding
        // anything.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_seen;
    }

private:
    void Note() {
        // The text is that of the thread running this code, so it has to be read here and not
        // later by the test. The lock is there because that thread may be a worker.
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
        // Set before any pass, because the tag a thread shows is taken from the lump's number.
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
        // Three notes for each rig: the inline dynamics pass, the pre-render pass, and the
        // dynamics pass that had a task group. The tag must be the same whichever thread did the
        // work.
        EXPECT_EQ(spies[i]->Seen(), (std::vector<std::string>{shown, shown, shown})) << cases[i].lump_number;
    }
}

TEST_F(RigTest, APrerenderPassRunsEveryRigAndTheSuspendSwitchStopsIt) {
    RigLogDelegate low(1), high(5);
    qvDynRig* a = SetUpRig();
    qvDynRig* b = SetUpRig();
    a->SetDelegate(&low);
    b->SetDelegate(&high);

    // Suspending stops the per-rig work, but the finish still tells every delegate that the
    // pre-render is over. Code that waits for that call is not left hanging.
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
    // The log was not cleared in between, so the first entry is from the suspended pass and the
    // second from the real one. The other three follow in the order the passes were called.
    EXPECT_EQ(low.log, (std::vector<std::string>{"postprerender", "postprerender", "controls", "post", "end"}));
    // The delegates are locals, while the rigs live until TearDown. They have to be unhooked
    // first, or the rigs would be left with pointers to dead objects.
    a->SetDelegate(nullptr);
    b->SetDelegate(nullptr);
    // Setting null puts the shared null delegate in its place, so a rig can call its delegate
    // without checking for null.
    EXPECT_EQ(a->GetDelegate(), qv_DynRig_NullDelegate());
}

// The non-peer work reads the scene the per-rig tasks move (a car's shadow ray meets the other cars'
// wheels): it runs when the frame finishes the pass, on the finishing thread, after every rig's per-rig
// work of that frame, in chain order; a pass started but not finished has run none of it.
TEST_F(RigTest, TheNonPeerWorkRunsAtTheFinishAfterEveryRigsPerRigWork) {
    // Entries can come from several workers at once, so Add takes the lock. The thread id is
    // written without it, because the non-peer work belongs to one thread, the one that finishes
    // the pass.
    struct Journal {
        std::mutex lock;
        std::vector<std::string> entries;
        std::thread::id nonPeerThread;
        void Add(const std::string& entry) {
            std::lock_guard<std::mutex> hold(lock);
            entries.push_back(entry);
        }
    } journal;
    struct Noting : qvDynRigAttachment {
        Journal* journal = nullptr;
        std::string name;
        void Prerender() override { journal->Add("rig " + name); }
        void PrerenderNonPeer() override {
            journal->nonPeerThread = std::this_thread::get_id();
            journal->Add("non-peer " + name);
        }
    };
    std::vector<qvDynRig*> rigs;
    for (const char* name : {"a", "b", "c"}) {
        qvDynRig* rig = SetUpRig();
        auto* noting = new Noting;
        noting->journal = &journal;
        noting->name = name;
        rig->AddAttachment(noting);
        rigs.push_back(rig);
    }
    qv_DynRigs_Prerender();
    // The per-rig tasks may be running; no non-peer work has started.
    {
        // Tasks may still be adding entries, so the lock is held for the whole check. How many
        // entries there are at this point is open; what matters is that none of them is non-peer
        // work.
        std::lock_guard<std::mutex> hold(journal.lock);
        for (const std::string& entry : journal.entries) EXPECT_EQ(entry.rfind("rig ", 0), 0u) << entry;
    }
    qv_DynRigs_FinishPrerender();
    ASSERT_EQ(journal.entries.size(), 6u);
    // The order among these three is left open, because the tasks may run side by side. It is
    // enough that they all come before the non-peer entries.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(journal.entries[i].rfind("rig ", 0), 0u) << journal.entries[i];
    // Chain order: the newest rig first.
    EXPECT_EQ(std::vector<std::string>(journal.entries.begin() + 3, journal.entries.end()),
              (std::vector<std::string>{"non-peer c", "non-peer b", "non-peer a"}));
    EXPECT_EQ(journal.nonPeerThread, std::this_thread::get_id());
    // A finish with no pass started runs no non-peer work again.
    qv_DynRigs_FinishPrerender();
    EXPECT_EQ(journal.entries.size(), 6u);
}

TEST_F(RigTest, ShutDownLeavesNoSwitchOrQueuedCallForTheNextStart) {
    bool ran = false;
    // Leaves two pieces of state behind on purpose, the suspend switch and a queued call. The
    // shut-down has to clear both.
    qv_DynRigs_SetPrerenderSuspended(true);
    EXPECT_TRUE(qv_DynRigs_QueueDeferredCall([&] { ran = true; }, 1));
    qv_DynRigs_Shutdown();
    // Started again by hand, so the rest of the test and the fixture's own shut-down find a
    // running system.
    qv_DynRigs_Startup();
    RigLogDelegate delegate(1);
    qvDynRig* rig = SetUpRig();
    rig->SetDelegate(&delegate);
    qv_DynRigs_Prerender();
    qv_DynRigs_FinishPrerender();
    EXPECT_EQ(delegate.prerenders.load(), 1) << "the suspend switch went with the last session";
    // Queued calls run in the dynamics pass, so this is where one left over from before would
    // fire.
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
    // An empty function is refused when it is queued, so the pass does not have to meet one later.
    EXPECT_FALSE(qv_DynRigs_QueueDeferredCall(std::function<void()>(), 1));
    qv_DynRigs_ProcessDynamics();  // no rig: only the deferred calls
    // Queued as 5, 2, 3a, a throwing call and 3b. Smaller keys go first and equal keys keep their
    // queue order, so 3a comes before 3b. The exception stays inside the pass and does not keep 3b
    // and 5 from running.
    EXPECT_EQ(ran, (std::vector<std::string>{"2", "3a", "3b", "5"}));
    qv_DynRigs_ProcessDynamics();
    EXPECT_EQ(ran.size(), 4u) << "nothing runs twice";
}

TEST_F(RigTest, TheRigRecordHoldsThePositionStatusAndAttachmentRecords) {
    // The range from -10000 to 10000 is spread over 0 to 65534, so one step is about 0.3 units and
    // the origin lands exactly on 32767. A coordinate below the range is held at 0.
    EXPECT_EQ(qv_DynRigs_PackCoordinate(-10000.0f), 0);
    EXPECT_EQ(qv_DynRigs_PackCoordinate(-20000.0f), 0);
    EXPECT_EQ(qv_DynRigs_PackCoordinate(10000.0f), 65534);
    EXPECT_EQ(qv_DynRigs_PackCoordinate(0.0f), 32767);

    qvDynRig* rig = SetUpRig();
    auto* four = new SpyAttachment('a', nullptr, 4);
    rig->AddAttachment(four);
    rig->AddAttachment(new SpyAttachment('z', nullptr, 0));
    // Three coordinates of 2 bytes, 2 status bytes and the 4 bytes of the first attachment make
    // 12. The second attachment has a record size of 0 and adds nothing.
    ASSERT_EQ(qv_DynRigs_RecordSize(rig), 12);
    rig->SetPositionAndHeading(-10000, 0, 10000, 0);
    rig->GetBody()->frozen = 1;
    std::uint8_t record[12] = {};
    qv_DynRigs_WriteRecord(rig, record);
    // The coordinates are stored low byte first: x at the lower limit is 0, y = 0 is 32767 or
    // 0x7FFF, and z at the upper limit is 65534 or 0xFFFE. The two status bytes follow, and then
    // the attachment's own bytes, which count up from its letter.
    const std::uint8_t expected[12] = {0, 0, 0xFF, 0x7F, 0xFE, 0xFF, 0, 1, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(std::vector<std::uint8_t>(record, record + 12), std::vector<std::uint8_t>(expected, expected + 12));

    // Cleared so that the 1 seen afterwards can only have come out of the record.
    rig->GetBody()->frozen = 0;
    qv_DynRigs_ApplyRecord(record, rig);
    EXPECT_EQ(rig->GetBody()->frozen, 1);
    EXPECT_EQ(four->read, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
}

// Between two steps, a quarter of the way into the next: out = v x 0.75 + s x 0.25 - w x 0.25, with w the
// velocity the body began its step with. The fields are as a step leaves them: the velocity before
// integration is the body's velocity.
TEST_F(RigTest, TheInterpolatedVelocityTakesOffTheVelocityTheStepBeganWith) {
    qvDynRig* rig = SetUpRig();
    qv_Time_SetMechanicsStep(0.04f);
    // 10 ms of a 40 ms step are left over at the end of the frame, which gives a draw offset of
    // 0.01 s and so the weight 0.25.
    qv_Physics_EndFrame(10, false);
    ASSERT_FLOAT_EQ(qv_Physics_GetDrawOffset(), 0.01f);
    qvDynSimpleObject* body = rig->GetBody();
    body->velocity = body->velocityBefore = {4.0f, 0.0f, -2.0f};
    body->frameStartVelocity = {6.0f, 0.0f, 2.0f};
    rig->velocitySnapshot = {8.0f, 0.0f, 2.0f};
    qvV3 out{};
    rig->GetInterpolatedVelocity(&out);
    EXPECT_FLOAT_EQ(out.x, 3.5f) << "3 + 2 - 1.5";
    EXPECT_FLOAT_EQ(out.z, -1.5f) << "-1.5 + 0.5 - 0.5";
}

TEST_F(RigTest, AReplayStepTakesTheVelocitySnapshot) {
    qvDynRig* rig = SetUpRig();
    RigLogDelegate delegate;
    rig->SetDelegate(&delegate);
    rig->GetBody()->velocity = {1, 2, 3};
    qv_DynRigs_ReplayStep(40);
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 40);
    // In a forward replay step both the snapshot and the current velocity are taken from the body.
    // The backwards case further down treats the snapshot differently.
    EXPECT_EQ(rig->velocitySnapshot.y, 2.0f);
    EXPECT_EQ(rig->currentVelocity.z, 3.0f);
    EXPECT_EQ(delegate.log, std::vector<std::string>{"replay"});
    rig->SetDelegate(nullptr);
}

}  // namespace

namespace {

TEST_F(RigTest, AReplayPlayedBackwardsTakesThePreviousCurrentVelocityAsTheSnapshot) {
    qvDynRig* rig = SetUpRig();
    // Two frame boundaries, so that there is a recording to start playing.
    qv_AR_RecordFrameBoundary();
    qv_AR_RecordFrameBoundary();
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_SetSpeed(-1.0f);
    ASSERT_TRUE(qv_AR_IsPlayingBack());
    ASSERT_LT(qv_AR_GetReplaySpeed(), 0.0f);
    rig->currentVelocity = {7, 8, 9};
    rig->GetBody()->velocity = {1, 2, 3};
    // The order inside the step matters: the snapshot has to take the old current velocity, 7,8,9,
    // before that is overwritten with the body's 1,2,3. The other way round both would hold the
    // body's value.
    qv_DynRigs_ReplayStep(20);
    EXPECT_EQ(rig->velocitySnapshot.x, 7.0f);
    EXPECT_EQ(rig->velocitySnapshot.z, 9.0f);
    EXPECT_EQ(rig->currentVelocity.x, 1.0f);
    // Playback is global state, so it has to end before another test runs.
    qv_AR_StopPlayback();
}

}  // namespace

namespace {

// An attachment that hands a sub-state of its own to the rig while the rig records.
class RecordingAttachment : public qvDynRigAttachment {
public:
    // Fills its 5 bytes with one value, so a test can tell from a single byte whether the whole
    // state was written. Reading back needs only the first byte.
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
    // The rig gets a pointer to a member of this attachment. It must be taken back in
    // ReleaseRecordedState, which the rig calls before it deletes its attachments.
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
    // The first argument of StartRecording ends up as the network slot of the body's lump.
    EXPECT_EQ(body->lump->networkSlot, 12);
    // The options decide the class: 1 and 4 give 5 here, while recording without options, further
    // down, gives 0.
    EXPECT_EQ(body->recordingClass, 5);
    EXPECT_TRUE(body->stateFlags & kQvStateNew) << "simulated on this machine";

    attachment->state.value = 0x42;
    ASSERT_TRUE(first->Record(0));
    int size = 0;
    const std::uint8_t* record = first->GetRecord(0, &size);
    EXPECT_EQ(size, 5 + 1 + 36) << "the sub-state, the mode byte and a single-body record";
    // The last of the sub-state's 5 bytes. Finding the value here shows that the attachment's
    // state stands at the front of the record, ahead of the mode byte and the body.
    EXPECT_EQ(record[4], 0x42);
    // Wiped so that the restore has something to bring back.
    attachment->state.value = 0;
    first->Restore(0);
    EXPECT_EQ(attachment->state.value, 0x42);

    // Recording again replaces the wrapper; stopping clears only the record-state bit.
    rig->StopRecording();
    rig->StartRecording(12, nullptr);
    EXPECT_EQ(body->recordingClass, 0);
    // Taken while recording is on, so the comparison below shows that stopping removes one bit and
    // leaves the others as they were.
    const std::uint32_t flags = body->flags;
    rig->StopRecording();
    EXPECT_EQ(qv_Physics_GetRecordedObject(body), nullptr);
    EXPECT_EQ(body->flags, flags & ~kQvPhysRecordState);

    // The options of an object simulated on another machine take the body's kQvStateNew away.
    const qvDynRecordingOptions remote{0, 4};
    rig->StartRecording(12, &remote);
    EXPECT_EQ(body->stateFlags & kQvStateNew, 0u);
    rig->StopRecording();
}

}  // namespace

// Simple dynamic objects: attaching, activation, placement, collision words and the motion operations.
namespace {

using qv_dynamics_test::DynamicsTest;
using qv_dynamics_test::SpyObjectDelegate;

// The tests keep their simple objects as locals, so each one is destroyed before the fixture takes
// the lumps away in TearDown.
class SimpleObjectTest : public DynamicsTest {};

bool SimpleNear(const qvV3& a, const qvV3& b, float tolerance = 1e-5f) {
    // Compares each component by itself. A NaN in either vector makes the answer false, because
    // comparisons with NaN fail.
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// The first three rows of a matrix are the axes and the last one is the position.
qvM34 SimpleTranslation(float x, float y, float z) { return qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}}; }

TEST_F(SimpleObjectTest, AttachingWithoutAShapeGivesABoxOverTheWholeHierarchy) {
    QV::Lump* car = ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}});
    QV::Lump* roof = ModelLump({{-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}}, car);
    // The roof box goes from y = 0 to 1 in its own space. Raised by 0.5 its top is at 1.5, above
    // the 0.5 of the car, so the shape reaches that height only if child lumps are counted.
    roof->SetMatrix(SimpleTranslation(0, 0.5f, 0));

    qvDynSimpleObject object;
    qv_DynSimpleObject_Attach(&object, 500.0f, car, nullptr);
    ASSERT_EQ(car->physicsObject, &object);
    ASSERT_NE(object.shape, nullptr);
    const qvBox& bounds = object.shape->bounds;
    // Compared with inequalities because the shape may be slightly larger than the models it
    // encloses, but must not be smaller.
    EXPECT_LE(bounds.min.x, -1.0f);
    EXPECT_LE(bounds.min.z, -2.0f);
    EXPECT_GE(bounds.max.y, 1.5f) << "the roof child sits on top";
    EXPECT_GE(bounds.max.z, 2.0f);
    EXPECT_FLOAT_EQ(object.mass, 500.0f);
    EXPECT_EQ(object.world, world);
    EXPECT_TRUE(car->flags & QV::Lump::WORLD_ABSOLUTE);
    // Attaching alone leaves the object inactive. Activation is a separate call that also marks
    // the lump, and deactivation takes both back.
    EXPECT_FALSE(qv_DynSimpleObject_IsActive(&object));

    qv_DynSimpleObject_Activate(&object);
    EXPECT_TRUE(qv_DynSimpleObject_IsActive(&object));
    EXPECT_EQ(object.flags & kQvDynActivateFlags, kQvDynActivateFlags);
    EXPECT_TRUE(car->flags & QV::Lump::ACTIVE);
    qv_DynSimpleObject_Deactivate(&object);
    EXPECT_EQ(object.flags & kQvDynDeactivateFlags, 0u);
    EXPECT_FALSE(car->flags & QV::Lump::ACTIVE);
}

TEST_F(SimpleObjectTest, AttachingToANewLumpWhileActiveDeactivatesOnceBeforeLeaving) {
    QV::Lump* first = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    QV::Lump* second = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    SpyObjectDelegate spy;
    qvDynSimpleObject object;
    object.delegate = &spy;
    // Unlike the plain attach, this form activates the object as well, which is why the spy
    // already has an event.
    qv_DynSimpleObject_AttachDefault(&object, first, nullptr);
    EXPECT_EQ(spy.events, std::vector<std::string>{"activated"});

    qv_DynSimpleObject_Attach(&object, 1000.0f, second, nullptr);
    // The old lump is still on the body when the delegate hears of the deactivation, so a delegate
    // may use it at that moment. There is no second activation, because the plain attach leaves
    // the object inactive.
    EXPECT_EQ(spy.events, (std::vector<std::string>{"activated", "deactivated on lump"}));
    EXPECT_EQ(first->physicsObject, nullptr);
    EXPECT_EQ(second->physicsObject, &object);
}

// Reports its own destruction through a flag that belongs to the test, so the flag has to outlive
// the spy.
class SimpleCollisionSpy : public qvIDynCollisionDelegate {
public:
    explicit SimpleCollisionSpy(bool* deleted) : m_deleted(deleted) {}
    ~SimpleCollisionSpy() override { *m_deleted = true; }
    void OnCollision(const qvDynCollisionReport&) override {}
    void OnBreakFree(qvPhysicsObject*, qvPhysicsObject*) override {}
    void OnStepContact(qvPhysicsObject*, qvPhysicsObject*, std::uintptr_t) override {}

private:
    bool* m_deleted;
};

TEST_F(SimpleObjectTest, TheCollisionDelegateIsDeletedUnlessBorrowed) {
    bool owned_deleted = false, borrowed_deleted = false;
    auto borrowed = std::make_unique<SimpleCollisionSpy>(&borrowed_deleted);
    {
        qvDynSimpleObject owner;
        owner.extra = new SimpleCollisionSpy(&owned_deleted);
        qvDynSimpleObject borrower;
        borrower.extra = borrowed.get();
        // Without this bit the object treats the delegate as its own and deletes it in its
        // destructor, as the owner above does. Here that would be a second delete after the
        // unique_ptr.
        borrower.ownership |= kQvPhysBorrowedCollisionDelegate;
        qv_DynSimpleObject_Attach(&borrower, 10.0f, ModelLump({{0, 0, 0}, {1, 1, 1}}), nullptr);
    }
    // Checked after both objects are gone but while the unique_ptr still holds the borrowed spy.
    // Its own delete at the end of the test would set the flag too.
    EXPECT_TRUE(owned_deleted);
    EXPECT_FALSE(borrowed_deleted);
}

TEST_F(SimpleObjectTest, CollisionWordsAndPlacement) {
    QV::Lump* lump = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    SpyObjectDelegate spy;
    qvDynSimpleObject object;
    qv_DynSimpleObject_Attach(&object, 1000.0f, lump, nullptr);
    // Set after attaching, so the events below come from the placement calls alone.
    object.delegate = &spy;

    qv_DynSimpleObject_SetCollisionIgnoreBit(&object, 4);
    // Word 1 holds the groups to ignore and word 0 the groups the object is in, so bit 4 appears
    // as 0x10 in word 1. Setting bits 31 and 0 and then clearing 31 leaves 1 in word 0.
    EXPECT_EQ(object.groupMasks[1], 0x10u);
    qv_DynSimpleObject_SetCollisionGroupBit(&object, 31);
    qv_DynSimpleObject_SetCollisionGroupBit(&object, 0);
    qv_DynSimpleObject_ClearCollisionGroupBit(&object, 31);
    EXPECT_EQ(object.groupMasks[0], 1u);
    qv_DynSimpleObject_ClearCollisionIgnoreBit(&object, 4);
    EXPECT_EQ(object.groupMasks[1], 0u);

    qv_DynSimpleObject_SetPositionAndHeading(&object, 1, 2, 3, 90);
    EXPECT_TRUE(SimpleNear({object.worldMatrix.m[0][0], object.worldMatrix.m[0][1], object.worldMatrix.m[0][2]}, {1, 0, 0}));
    EXPECT_TRUE(SimpleNear({object.worldMatrix.m[2][0], object.worldMatrix.m[2][1], object.worldMatrix.m[2][2]}, {0, 0, 1}));
    // The placement goes to the lump's local matrix as well as to the body, so both agree at once
    // and not only after the next step.
    EXPECT_TRUE(SimpleNear({lump->localMatrix.m[3][0], lump->localMatrix.m[3][1], lump->localMatrix.m[3][2]}, {1, 2, 3}));
    EXPECT_EQ(spy.events, std::vector<std::string>{"teleported"});

    // A skewed matrix comes out orthonormal with its X axis kept.
    const qvM34 skewed{{{2, 0, 0}, {1, 1, 0}, {0, 0, 5}, {4, 5, 6}}};
    // X is scaled from 2,0,0 to 1,0,0. Y loses its part along X, so 1,1,0 becomes 0,1,0. The
    // position 4,5,6 is taken as it is.
    qv_DynSimpleObject_SetMatrix(&object, skewed);
    EXPECT_TRUE(SimpleNear({object.worldMatrix.m[0][0], object.worldMatrix.m[0][1], object.worldMatrix.m[0][2]}, {1, 0, 0}));
    EXPECT_TRUE(SimpleNear({object.worldMatrix.m[1][0], object.worldMatrix.m[1][1], object.worldMatrix.m[1][2]}, {0, 1, 0}));
    EXPECT_TRUE(SimpleNear({object.worldMatrix.m[3][0], object.worldMatrix.m[3][1], object.worldMatrix.m[3][2]}, {4, 5, 6}));
    EXPECT_EQ(spy.events.size(), 2u);
}

TEST_F(SimpleObjectTest, DriveToLumpMatrixReachesThePoseOrMovesByTheLimit) {
    qv_Time_SetMechanicsStep(0.02f);
    QV::Lump* lump = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    qvDynSimpleObject object;
    qv_DynSimpleObject_Attach(&object, 1000.0f, lump, nullptr);
    object.worldMatrix = SimpleTranslation(0, 0, 0);

    // No limits: the velocity that reaches the pose in one step.
    lump->localMatrix = SimpleTranslation(0.1f, 0, 0);
    // Start at -1, so that the values checked below must have been written by the call.
    float out_linear = -1, out_angular = -1;
    // A limit of 0 means no limit. The pose is 0.1 away and a step lasts 0.02, so the velocity
    // needed is 0.1 / 0.02 = 5. It answers 0 when no limit was hit, and both fractions are then 1.
    EXPECT_EQ(qv_Physics_DriveToLumpMatrix(&object, 0, 0, &out_linear, &out_angular), 0);
    EXPECT_EQ(out_linear, 1.0f);
    EXPECT_EQ(out_angular, 1.0f);
    EXPECT_TRUE(SimpleNear(object.velocity, {5, 0, 0}, 1e-4f));
    EXPECT_TRUE(SimpleNear(object.omega, {0, 0, 0}));

    // A needed change of 4 m/s with a limit of 1: exactly 1, a quarter of the way.
    object.velocity = {0, 0, 0};
    lump->localMatrix = SimpleTranslation(0.08f, 0, 0);
    // Now 0.08 / 0.02 = 4 is needed, but the change may be 1 at most. The answer is 1 for limited,
    // and the fraction is 1 / 4 = 0.25.
    EXPECT_EQ(qv_Physics_DriveToLumpMatrix(&object, 1.0f, 0, &out_linear, &out_angular), 1);
    EXPECT_NEAR(out_linear, 0.25f, 1e-5f);
    EXPECT_TRUE(SimpleNear(object.velocity, {1, 0, 0}, 1e-5f));
}

TEST_F(SimpleObjectTest, MotionQueries) {
    QV::Lump* lump = ModelLump({{-1, -1, -1}, {1, 1, 1}});
    qvDynSimpleObject object;
    qv_DynSimpleObject_Attach(&object, 1000.0f, lump, nullptr);

    // The length of 6,0,8 is 10, so this is 10 metres a second in miles an hour.
    object.velocity = {6, 0, 8};
    EXPECT_NEAR(qv_Physics_GetSpeedMPH(&object), 22.3694f, 1e-4f);

    object.velocity = {NAN, 1, 2};
    object.omega = {3, 4, 5};
    qv_Physics_ZeroVelocity(&object);
    EXPECT_TRUE(std::isnan(object.velocity.x)) << "multiplied by zero: NaN stays NaN";
    EXPECT_EQ(object.velocity.y, 0.0f);
    EXPECT_TRUE(SimpleNear(object.omega, {0, 0, 0}));

    // Body turned 90 degrees about y: a world spin about x is a body spin about z.
    object.worldMatrix = qvM34{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}}};
    // The rows are the body's axes in the world, and its Z axis points along world X. Taking the
    // world spin 1,0,0 along each row gives 0, 0 and 1. Reading it back must undo the turn.
    qv_Physics_SetWorldAngularVelocity(&object, {1, 0, 0});
    EXPECT_TRUE(SimpleNear(object.omega, {0, 0, 1}));
    qvV3 back;
    qv_Physics_GetWorldAngularVelocity(&object, &back);
    EXPECT_TRUE(SimpleNear(back, {1, 0, 0}));

    // The box is centred on its lump, so the shape's centre is wherever the body is.
    object.worldMatrix = SimpleTranslation(10, 0, 0);
    qvV3 centre;
    qv_Physics_GetShapeCentre(&object, &centre);
    EXPECT_TRUE(SimpleNear(centre, {10, 0, 0}, 1e-3f));

    // The same seed draws the same factors; each lies between min and max; the omega vector has the
    // length asked for.
    qv_Random_SetSeed(1234);
    qv_Physics_SetLinearVelocityRecursive(&object, 2.0f, 3.0f, {0, 1, 0});
    const float first = object.velocity.y;
    qv_Random_SetSeed(1234);
    qv_Physics_SetLinearVelocityRecursive(&object, 2.0f, 3.0f, {0, 1, 0});
    EXPECT_EQ(object.velocity.y, first);
    EXPECT_GE(first, 2.0f);
    EXPECT_LE(first, 3.0f);
    object.omega = {0, 0, 0};
    qv_Physics_OmegaRandomize(&object, 2.0f);
    EXPECT_NEAR(std::sqrt(qv_V3_Dot(object.omega, object.omega)), 2.0f, 1e-4f);

    // The same state has to give the same hash, and a change in one field, here the mass, must
    // show in it.
    const std::uint32_t hash = qv_Physics_GetStateHash(&object, 7);
    EXPECT_EQ(hash, qv_Physics_GetStateHash(&object, 7));
    object.mass += 1.0f;
    EXPECT_NE(hash, qv_Physics_GetStateHash(&object, 7));
}

// A small tree: root has two children, and the first of them has a child of its own. That is
// enough to tell an operation that stops at the direct children from one that reaches all four
// bodies.
TEST_F(SimpleObjectTest, RecursiveOperationsReachEveryJointedBody) {
    QV::Lump* root = BodyLump(1);
    QV::Lump* first = BodyLump(2);
    QV::Lump* second = BodyLump(3);
    QV::Lump* grandchild = BodyLump(4);
    ASSERT_EQ(qv_Physics_AddToWorld(world, root, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, first, nullptr, nullptr, 0, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, second, nullptr, nullptr, 0, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(first, grandchild, nullptr, nullptr, 0, -1), 0);
    const std::vector<qvPhysicsObject*> all = {Body(root), Body(first), Body(second), Body(grandchild)};

    std::vector<qvPhysicsObject*> walked;
    // The walk needs the body it started from on each call, to know where to end; it answers null
    // after the last one.
    for (qvPhysicsObject* at = Body(root); at; at = qv_Physics_NextInHierarchy(Body(root), at)) walked.push_back(at);
    EXPECT_EQ(walked.size(), 4u);
    EXPECT_EQ(walked.front(), Body(root));

    qv_Physics_SetContactModeRecursive(Body(root), 2);
    // The smallest and the largest factor are both 1, so chance plays no part and each body gets
    // exactly 3 about z.
    qv_Physics_AddAngularVelocityRecursive(Body(root), 1.0f, 1.0f, {0, 0, 3});
    for (qvPhysicsObject* body : all) {
        EXPECT_EQ(body->contactMode, 2);
        EXPECT_EQ(body->omega.z, 3.0f);
    }
    // Called on the root alone, yet the loop below finds the spin gone from every body in the
    // tree.
    qv_Physics_ZeroVelocity(Body(root));
    for (qvPhysicsObject* body : all) EXPECT_EQ(body->omega.z, 0.0f);

    qv_Physics_NumberChildren(Body(root));
    std::vector<std::uint32_t> numbers;
    // Follows the chain of direct children, so the grandchild is not in this list. The numbers
    // begin at 1, in the order of the chain.
    for (QV::Lump* child = Body(root)->firstChildLump; child; child = child->physicsObject->nextLump)
        numbers.push_back(child->lumpNumber);
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2}));

    qvPhysicsObject* body = Body(root);
    body->velocity = {1, 2, 3};
    body->omega = {4, 5, 6};
    qv_Physics_SaveMotion(body);
    EXPECT_EQ(body->savedOmega.y, 5.0f);
    qv_Physics_SetTuningValue(body, 0.25f);
    EXPECT_EQ(qv_Physics_GetTuningValue(body), 0.25f);
    // Clears the saved motion along with the current one, so the velocity saved a few lines above
    // cannot come back.
    qv_Physics_StopMotion(body);
    EXPECT_EQ(body->savedVelocity.x, 0.0f);
    EXPECT_EQ(body->velocity.x, 0.0f);
}

// These functions work on plain axis vectors, so no fixture and no physics world is needed.
TEST(SimpleObjectAngles, HeadingPitchAndRollOfAxes) {
    // The angles are sizes without a sign, since the checks take the absolute value. In the third
    // row 0.7071068 is the sine and the cosine of 45 degrees. In the last row the X axis points
    // straight down, which is a quarter turn of roll with the nose still level.
    const struct {
        qvV3 x, y, z;
        float pitch, roll;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 0},                               // level
        {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 180, 180},                         // on its roof, nose level
        {{1, 0, 0}, {0, 0.7071068f, -0.7071068f}, {0, 0.7071068f, 0.7071068f}, 45, 0},  // nose up
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 0, 90},                             // on its side
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(std::fabs(qv_Dyn_PitchOfAxes(c.y, c.z)), c.pitch, 1e-3f);
        EXPECT_NEAR(std::fabs(qv_Dyn_RollOfAxes(c.x, c.y, c.z)), c.roll, 1e-3f);
    }
}

}  // namespace
