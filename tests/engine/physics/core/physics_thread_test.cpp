// The physics thread record: the thread that starts the module runs its steps; a checking build stops a
// step entered from any other thread.
#include "physics_TestSupport.h"

#include "tests/support/child_process.h"

#include "engine/physics/core/qv_PhysicsThread.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"

#include <string>
#include <thread>

namespace {
using namespace qv_physics_test;
using qv_test::RaisedText;

class PhysicsThreadTest : public PhysicsTest {};

TEST_F(PhysicsThreadTest, TheThreadThatStartedTheModuleIsThePhysicsThread) {
    EXPECT_TRUE(qv_Physics_IsPhysicsThread());
    bool elsewhere = true;
    std::thread([&] { elsewhere = qv_Physics_IsPhysicsThread(); }).join();
    EXPECT_FALSE(elsewhere);
    // Shut down, no thread is recorded: any thread may set the module up again.
    qv_Physics_Shutdown();
    std::thread([&] { elsewhere = qv_Physics_IsPhysicsThread(); }).join();
    EXPECT_TRUE(elsewhere);
    qv_Physics_Init();
    world = qv_Physics_GetDefaultWorld();
}

TEST_F(PhysicsThreadTest, AStepEnteredFromAnotherThreadStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    struct Entry {
        const char* name;
        void (*run)();
    };
    const Entry entries[] = {
        {"world step", [] { qv_Physics_StepWorld(qv_Physics_GetDefaultWorld()); }},
        {"body step", [] { qv_Physics_StepBody(nullptr); }},
        {"tick", [] { qv_Physics_Tick(40, 40); }},
        {"frame", [] { qv_Physics_FrameUpdate(); }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        QV_RUN_IN_CHILD({
            std::string text;
            std::thread([&] { text = RaisedText(entry.run); }).join();
            QV_CHILD_CHECK(text.find("physics runs on the thread that started the physics module") != std::string::npos)
                << text;
        });
    }
    // On its own thread the same entries run (the world is empty: nothing to step).
    qv_Physics_StepWorld(world);
    qv_Physics_StepBody(nullptr);
}

}  // namespace
