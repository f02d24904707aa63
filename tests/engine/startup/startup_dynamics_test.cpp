// Engine start-up brings the physics and dynamics up, unless the application leaves them out, and
// shut-down takes them down again: the replay's "DENT" type, the registered callbacks that the tick
// runs, and the rig passes and replayed steps that the physics reaches through its hooks. Start-up
// happens once per process: every scenario runs in a child process.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/startup/qv_Startup.h"
#include "engine/system/diag/qv_ThreadDiagContext.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each scenario runs in a fresh working folder of its own: start-up makes its log folder there.
void InFreshFolder(const std::function<void()>& scenario) {
    // A writable array, because mkdtemp replaces the six X's in place with the name it made.
    char folder[] = "/tmp/qv_startup_dyn_XXXXXX";
    QV_CHILD_CHECK(mkdtemp(folder) != nullptr && chdir(folder) == 0) << "fresh working folder";
    scenario();
    // With an error code passed in, remove_all reports a failure there instead of throwing, so a
    // failed clean-up does not fail the scenario.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Walks the linked list of session types for an exact, case-sensitive name. Gives null when no
// type matches, and also when the list is empty.
qvARSessionType* TypeNamed(const char* name) {
    for (qvARSessionType* type = qv_AR_FirstSessionType(); type; type = type->next) {
        if (std::strcmp(type->name, name) == 0) return type;
    }
    return nullptr;
}

// True when all five hooks are set, which is what a started engine must show.
bool RigHooksInstalled() {
    const qvDynamicsServices& s = qv_Physics_GetDynamicsServices();
    return s.rigsBeginFrame && s.rigsTick && s.rigsAfterStep && s.rigsFinalPass && s.rigsReplayStep;
}

// The check for after shut-down. Negating RigHooksInstalled would not do there: with one hook
// removed and four left behind it would already report false.
bool AnyRigHookInstalled() {
    const qvDynamicsServices& s = qv_Physics_GetDynamicsServices();
    return s.rigsBeginFrame || s.rigsTick || s.rigsAfterStep || s.rigsFinalPass || s.rigsReplayStep;
}

TEST(EngineStartupDynamics, StartsAndStopsWithTheEngineUnlessLeftOut) {
    // Two separate expectations, because the dents' type needs both the dynamics and a recorder:
    // the second row starts the dynamics but expects no "DENT".
    struct Case {
        const char* name;
        std::uint8_t no_dynamics;
        std::int32_t replay_frames;
        bool started;
        bool dent;
    };
    const Case cases[] = {
        {"dynamics with a recorder", 0, 1024, true, true},
        {"dynamics without a recorder: no replay types", 0, 0, true, false},
        {"no dynamics", 1, 1024, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QV_RUN_IN_CHILD({
            InFreshFolder([&] {
                // The braces zero the whole block, so each row differs just in the two fields set
                // below.
                qvEngineInput input{};
                input.no_dynamics = k.no_dynamics;
                input.replay_frames = k.replay_frames;
                QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0) << "start-up result";
                EXPECT_EQ(qv_Dynamics_IsStarted(), k.started);
                EXPECT_EQ(qv_Physics_GetDefaultWorld() != nullptr, k.started) << "default world";
                EXPECT_EQ(qv_DynCallbackRegistry_Exists(), k.started) << "callback registry";
                if (k.started) {
                    // An exact count, so a callback added to or dropped from the registration
                    // shows up here and the number has to follow. It is read only when the
                    // registry exists.
                    EXPECT_EQ(qv_DynCallbackRegistry_BindingCount(), 98);
                }
                EXPECT_EQ(RigHooksInstalled(), k.started) << "rig passes and replay step";

                qvARSessionType* dent = qv_AR_GetDentType();
                EXPECT_EQ(dent != nullptr, k.dent) << "DENT registered";
                // Holds for all three rows: where the type is absent, both the search and the
                // getter must give null, so the two can't disagree.
                EXPECT_EQ(TypeNamed("DENT") == dent, true);
                if (dent) {
                    EXPECT_EQ(dent->item_size, 0u);
                    EXPECT_EQ(dent->flags, kQvARNoObject);
                    EXPECT_EQ(dent->reverse_mode, 1);
                    EXPECT_EQ(dent->search_window_ms, 500000);
                    EXPECT_NE(dent->size_callback, nullptr) << "the dents' size callback";
                    EXPECT_NE(dent->apply, nullptr) << "the dents' playback";
                }
                // The rig type is not required to exist. Where it does, its callbacks must be
                // there exactly when the dynamics started, so without dynamics they stay null.
                if (qvARSessionType* rig_type = qv_AR_GetRigGeneralType()) {
                    EXPECT_EQ(rig_type->size_callback != nullptr, k.started) << "rig record callbacks";
                    EXPECT_EQ(rig_type->apply != nullptr, k.started);
                }

                // Runs for the row without dynamics too, so shut-down must also cope with parts
                // that were never brought up.
                qv_Engine_Shutdown();
                EXPECT_FALSE(qv_Dynamics_IsStarted());
                EXPECT_EQ(qv_Physics_GetDefaultWorld(), nullptr);
                EXPECT_FALSE(qv_DynCallbackRegistry_Exists());
                EXPECT_FALSE(AnyRigHookInstalled());
            });
        });
    }
}

// Logs the passes a rig hears, with the thread's activity text while it processes its dynamics.
class RigLog : public qvIDynRigDelegate {
public:
    // Passes with empty bodies leave no trace in the log, so the expected lists below say nothing
    // about whether or when they ran.
    void UpdateControls(qvDynRig*) override {}
    void PreProcessDynamics(qvDynRig*) override {
        // Read inside the pass, since the text is expected to be blank again once the rig's task
        // is over.
        log.push_back(std::string("process [") + qv_ThreadDiag_GetText() + "]");
    }
    void PostProcessDynamics(qvDynRig*) override {}
    void EndStep(qvDynRig*) override { log.push_back("end"); }
    // Takes the mechanics clock at the moment of the call, which lets the test see what time the
    // replayed step ran at.
    void ReplayStep(qvDynRig*) override { log.push_back("replay " + std::to_string(qv_Time_GetMechanicsMs())); }
    void PostDynamics(qvDynRig*) override { log.push_back("post"); }
    void Prerender(qvDynRig*) override {}
    void PrerenderNonPeer(qvDynRig*) override {}
    void PostPrerender(qvDynRig*) override {}
    int GetPrerenderPriority() override { return 0; }
    std::vector<std::string> log;
};

int g_deferred_calls = 0;
// Its address is queued as an untyped pointer, so the compiler can't check this signature against
// the one the tick calls it with. Keep the two in step by hand.
bool CountDeferredCall(void*, qvDynPendingList*) {
    ++g_deferred_calls;
    return true;  // done: released after its run
}

TEST(EngineStartupDynamics, TheTickRunsTheRegisteredCallbacksAndTheRigsAndReplayedStepsReachTheRigs) {
    QV_RUN_IN_CHILD({
        InFreshFolder([&] {
            qvEngineInput input{};
            // A recorder is needed here: without one the replay types are not registered, and the
            // search for "Dynamics Frame" below would find nothing.
            input.replay_frames = 1024;
            QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0) << "start-up result";

            auto* lump = new QV::Lump("rig");
            // This number is what the activity text is expected to show while the rig is
            // processed: "7> ".
            lump->lumpNumber = 7;
            QV::Model* model = qv_Model_CreateBox("box", {{-1, -0.5f, -2}, {1, 0.5f, 2}}, 0, nullptr);
            lump->SetObject(model);
            // Drops the test's own reference once the lump has been given the model.
            model->Release();
            auto* rig = new qvDynRig();
            rig->SetUp(lump, nullptr);
            // Lives on the stack while the rig keeps being told to call it, so the rig must be
            // deleted before this scope ends.
            RigLog delegate;
            rig->SetDelegate(&delegate);

            // A deferred call queued on the list the tick runs after the world steps.
            const std::uint32_t run_always = 1;
            QV_CHILD_CHECK(qv_DynCallback_Queue(qv_Physics_HolderOf(lump), g_qvDynLists[2], g_qvDynStageClasses[4], true,
                                                &run_always, reinterpret_cast<const void*>(&CountDeferredCall)) != nullptr)
                << "deferred call queued";

            // One tick must give one deferred call and one round of the logged passes, with "post"
            // before "end".
            qv_Physics_Tick(40, 40);
            EXPECT_EQ(g_deferred_calls, 1);
            EXPECT_EQ(delegate.log, (std::vector<std::string>{"process [7> ]", "post", "end"}));
            EXPECT_STREQ(qv_ThreadDiag_GetText(), "   ") << "the marker is cleared after the rig's task";

            // The recorder plays a "Dynamics Frame" item forwards: the rigs take a replayed step at its time.
            delegate.log.clear();
            qvARSessionType* frame = TypeNamed("Dynamics Frame");
            QV_CHILD_CHECK(frame != nullptr && frame->apply != nullptr) << "\"Dynamics Frame\" registered";
            // The item's data is just the recorded time. Playing it must set the mechanics clock
            // before the rigs are called, so a delegate that reads the clock logs "replay 1200".
            const std::int32_t recorded_ms = 1200;
            frame->apply(frame, &recorded_ms, nullptr, nullptr, 1.0f);
            // The whole log is compared: a replayed step must not also run the process, post or
            // end passes of a normal tick.
            EXPECT_EQ(delegate.log, std::vector<std::string>{"replay 1200"});

            // The rig was set up on the lump, so it goes first, and both go while the engine is
            // still up.
            delete rig;
            delete lump;
            qv_Engine_Shutdown();
        });
    });
}

}  // namespace
