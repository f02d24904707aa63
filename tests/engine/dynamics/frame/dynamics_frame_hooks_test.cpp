// The system's per-frame services reach the dynamics call-backs through the hooks the dynamics start-up
// installs: the clocks step flushes the pending call-backs (handler stage 3 among them) once after each
// physics frame, and the hooks go again with the dynamics.
#include <gtest/gtest.h>

#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_StageHandlers.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "support/child_process.h"

namespace {

struct CountingHandler final : qvIDynStageHandler {
    int runs = 0;
    bool Run(void*, int) override {
        ++runs;
        return false;  // stays queued for the next flush
    }
};

TEST(DynamicsFrameHooks, TheClocksStepFlushesThePendingCallBacksOnceAfterEachPhysicsFrame) {
    QV_RUN_IN_CHILD({
        const qvSystemFrameHooks& hooks = qv_System_GetFrameHooks();
        QV_CHILD_CHECK(!hooks.dynCallbacksFlush && !hooks.runFrameCallbackLists) << "no dynamics, no hooks";
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(hooks.runFrameCallbackLists && hooks.runTimedCallbackLists && hooks.dynCallbacksPending &&
                       hooks.dynCallbacksFlush)
            << "the frame tick, the real-clock update and the clocks step reach the dynamics call-backs";

        CountingHandler handler;
        qvDynStageNode* node = qv_DynCallbackList_Add(&handler, nullptr, 3);
        QV_CHILD_CHECK(node != nullptr);
        qv_System_ClocksStep();
        QV_CHILD_CHECK(handler.runs == 0) << "nothing is pending before a physics frame has run";
        qv_Physics_FrameUpdate();
        QV_CHILD_CHECK(qv_Physics_IsFrameRunning());
        qv_System_ClocksStep();
        QV_CHILD_CHECK(handler.runs == 1) << "the frame's stage-3 work runs in the clocks step after it";
        QV_CHILD_CHECK(!qv_Physics_IsFrameRunning()) << "the flush clears the pending flag";
        qv_System_ClocksStep();
        QV_CHILD_CHECK(handler.runs == 1) << "one flush per physics frame";
        // The frame tick's and the real-clock update's lists run without complaint while empty.
        qv_System_FrameTick();
        qv_DynCallbackList_Remove(node);

        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(!hooks.dynCallbacksFlush && !hooks.dynCallbacksPending && !hooks.runFrameCallbackLists &&
                       !hooks.runTimedCallbackLists);
    });
}

}  // namespace
