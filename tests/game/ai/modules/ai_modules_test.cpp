// The AI's game-type modules over players with sample cars: the choice by game type, the launch, the
// classic module's designated racer and command attacks, the chase modes' points and path requests, the
// crusher's victims and the fox.
#include "game/ai/manager/IAIVehicleModule.h"

#include <gtest/gtest.h>

#include "ai_manager_TestSupport.h"
#include "game/ai/modules/CAIVehicleModuleChase.h"
#include "game/ai/modules/CAIVehicleModuleClassic.h"
#include "game/ai/modules/CAIVehicleModuleCrusher.h"
#include "game/ai/modules/CAIVehicleModuleFox.h"
#include "game/ai/route/AILevelRoutes.h"

namespace {

using qv_ai_test::AIPlayer;

// Each test builds its players and manager through the base fixture. The route graph is extra and
// stays unloaded unless a test fills it, so the clean-up in TearDown has to work on a graph that
// nobody loaded too.
class AIModules : public qv_ai_test::AIManagerTest {
protected:
    // The order matters: the level routes hold a pointer to the graph, so they are withdrawn
    // before its contents are destroyed. The base clean-up comes last.
    void TearDown() override {
        AI_SetLevelRoutes(nullptr);
        AINodeGraph_Destroy(&graph);
        AIManagerTest::TearDown();
    }
    // Steps until the mechanics clock is a multiple of the period (the step that crosses it).
    void StepToMultipleOf(std::int32_t period) {
        // The step comes before the check, so a clock that already stands on a multiple moves on
        // to a later one. The loop ends only when the clock lands exactly on a multiple, so the
        // period has to be one that whole steps can reach.
        do {
            Step();
        } while (qv_Time_GetMechanicsMs() % period != 0);
    }
    AINodeGraph graph;
};

TEST_F(AIModules, TheGameTypeChoosesTheModule) {
    struct Case {
        const char* gameType;
        const char* module;
        std::int32_t launch;
    };
    // The mixed capitals are deliberate: the game type is matched without regard to case. Both
    // racing types share one module class and a launch of 2000 ms, while the other modules launch
    // for 1 ms.
    const Case cases[] = {
        {"Classic", "classic", 2000},       {"dev_race", "classic", 2000},  {"ped_chase", "chase", 1},
        {"CHECKPOINT_RUSH", "chase", 1},    {"car_crusher", "crusher", 1},  {"fox_n_hounds", "fox", 1},
    };
    AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
    for (const Case& c : cases) {
        CAIVehicleManager& ai = MakeManager(c.gameType);
        IAIVehicleModule* module = ai.GetModule();
        ASSERT_NE(module, nullptr) << c.gameType;
        EXPECT_EQ(module->LaunchTime(), c.launch) << c.gameType;
        // The casts are tried from top to bottom and the first that fits names the module. If one
        // of these classes came to derive from another, the base class would have to be tested
        // after it.
        const std::string kind = dynamic_cast<CAIVehicleModuleClassic*>(module)   ? "classic"
                                 : dynamic_cast<CAIVehicleModuleChase*>(module)   ? "chase"
                                 : dynamic_cast<CAIVehicleModuleCrusher*>(module) ? "crusher"
                                 : dynamic_cast<CAIVehicleModuleFox*>(module)     ? "fox"
                                                                                  : "none";
        EXPECT_EQ(kind, c.module) << c.gameType;
    }
    // The module class alone does not tell the two racing types apart, so code that needs a real
    // classic race has to ask IsClassic.
    EXPECT_TRUE(dynamic_cast<CAIVehicleModuleClassic*>(MakeManager("Classic").GetModule())->IsClassic()) << "any case";
    EXPECT_FALSE(dynamic_cast<CAIVehicleModuleClassic*>(MakeManager("dev_race").GetModule())->IsClassic());
    // One chase class serves both game types, and its mode is the state that its AIs are sent
    // into. The later chase test shows what the two modes do differently.
    EXPECT_EQ(dynamic_cast<CAIVehicleModuleChase*>(MakeManager("ped_chase").GetModule())->GetMode(), kAIState_GoToPointNear);
    EXPECT_EQ(dynamic_cast<CAIVehicleModuleChase*>(MakeManager("checkpoint_rush").GetModule())->GetMode(), kAIState_GoToPoint);
}

TEST_F(AIModules, TheLaunchLastsTheModulesLaunchTime) {
    AIPlayer& racer = AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
    // A chase AI needs its point to stay in any state but idle.
    racer.Command(1, kAIBehaviour_GoTarget, {0, 0, 500});
    for (const char* gameType : {"classic", "ped_chase"}) {
        SCOPED_TRACE(gameType);
        CAIVehicleManager& ai = MakeManager(gameType);
        Step();
        // Entering the requested state does not launch yet. The next step moves the racer on to
        // the launch and stamps stateSince, which is why the start time is read from the state
        // after that step.
        ai.EnterState(racer.record, kAIState_StartRequested);
        Step();
        const std::int32_t launched = racer.State().stateSince;
        ASSERT_EQ(racer.State().state, kAIState_Launch);
        EXPECT_FLOAT_EQ(racer.aiDriver->GetState().throttle, 1.0f) << "flat out";
        EXPECT_FLOAT_EQ(racer.aiDriver->GetState().steer, 0.0f);
        // The bound is inclusive: at exactly 2000 ms the classic racer is still launching, and the
        // first step past that ends it. With a launch time of 1, a step longer than 1 ms is enough
        // to end it.
        while (qv_Time_GetMechanicsMs() - launched <= ai.GetModule()->LaunchTime()) {
            EXPECT_EQ(racer.State().state, kAIState_Launch);
            Step();
        }
        EXPECT_NE(racer.State().state, kAIState_Launch) << "over once the launch time has passed";
    }
}

TEST_F(AIModules, TheClassicRaceHasOneDesignatedRacerWhoTakesTheRaceLine) {
    AIPlayer& human = AddPlayer(kVehiclePlayer_LocalHuman, 1, {0, 0.1f, 0});
    AIPlayer& cop = AddPlayer(kVehiclePlayer_Police, 2, {300, 0.1f, 0});
    AIPlayer& racer = AddPlayer(kVehiclePlayer_Computer, 3, {200, 0.1f, 0});
    AIPlayer& other = AddPlayer(kVehiclePlayer_Computer, 4, {-200, 0.1f, 0});
    MakeManager("classic");
    // The human has id 1 and the cop id 2, both lower than the racer's 3, so picking simply the
    // lowest id would fail here.
    EXPECT_EQ(racer.State().designatedRacer, 1) << "the first AI in id order, the police skipped";
    EXPECT_EQ(other.State().designatedRacer, 0);
    EXPECT_EQ(cop.State().designatedRacer, 0);
    EXPECT_EQ(human.State().designatedRacer, 0);
    // Without a command it idles; no human near for 5 s, its race line is on for good.
    Step();
    EXPECT_EQ(racer.State().state, kAIState_Idle);
    EXPECT_EQ(racer.State().raceLineMode, 1) << "the zeroed time of the last human near lies long ago";
    // The same racer held the mark a moment ago. A new manager for dev_race must leave it at 0,
    // although that type runs the same module class.
    MakeManager("dev_race");
    EXPECT_EQ(racer.State().designatedRacer, 0) << "only a race of the type classic has one";
}

TEST_F(AIModules, CommandsAttackAHumanWithTwoAndAnAIWithOne) {
    AIPlayer& human = AddPlayer(kVehiclePlayer_LocalHuman, 1, {0, 0.1f, 0});
    AIPlayer& quarry = AddPlayer(kVehiclePlayer_Computer, 2, {0, 0.1f, 300});
    std::vector<AIPlayer*> hunters;
    // The hunters stand at x = 90, 120 and 150. Their addresses are kept while further players are
    // added, so AddPlayer must not move the players it made before.
    for (int id = 3; id <= 5; ++id) hunters.push_back(&AddPlayer(kVehiclePlayer_Computer, id, {30.0f * static_cast<float>(id), 0.1f, 0}));
    for (AIPlayer* hunter : hunters) hunter->Command(1, kAIBehaviour_Attack, {}, human.GetId());
    CAIVehicleManager& ai = MakeManager("dev_race");
    Step();
    EXPECT_EQ(ai.CountAttackers(&human), 0) << "the commands are taken on the 5 s of the clock";
    StepToMultipleOf(5000);
    // All three hold the same command, but the limit for a human target is two. The first two in
    // id order get it and the third stays as it was.
    EXPECT_EQ(ai.CountAttackers(&human), 2);
    EXPECT_EQ(hunters[0]->State().priority, kAIPriority_Command);
    EXPECT_EQ(hunters[0]->State().subState, kAIAttack_Approach);
    EXPECT_EQ(hunters[2]->State().state, kAIState_Idle) << "a third is too many";
    // At an AI: one.
    MakeManager("dev_race");
    for (AIPlayer* hunter : hunters) hunter->Command(1, kAIBehaviour_Attack, {}, quarry.GetId());
    StepToMultipleOf(5000);
    // The count is read through the fixture's manager, because the reference ai was bound to the
    // manager made before this one.
    EXPECT_EQ(manager->CountAttackers(&quarry), 1);
    // A race command gives the point and sends the idle one there.
    hunters[2]->Command(1, kAIBehaviour_Race, {10, 0, 10});
    Step();
    EXPECT_EQ(hunters[2]->State().state, kAIState_GoToCommand);
    EXPECT_FLOAT_EQ(hunters[2]->aiDriver->GetState().targetPoint.x, 10.0f) << "a point more than 5 from the last";
}

TEST_F(AIModules, TheChaseModesDriveToTheirPointAndPlanToItOrToItsNode) {
    ASSERT_TRUE(qv_ai_test::LoadRoutes(&graph, qv_ai_test::SquareLoop()));
    AI_SetLevelRoutes(&graph);
    struct Case {
        const char* gameType;
        std::int32_t state;
        float lastX, lastZ, lastDirectionX;  // the path's last segment
    };
    // The point lies on link 2, 40 from node 2: planned to, the path goes on along link 2; to its node,
    // it ends with link 1 arriving at node 2.
    const Case cases[] = {{"ped_chase", kAIState_GoToPointNear, 100, 100, -1}, {"checkpoint_rush", kAIState_GoToPoint, 100, 0, 0}};
    // The chaser starts beside link 0, so a plan to the point runs along link 0 and link 1 and
    // then, in the near mode, onto link 2 at (100, 100) heading towards -X.
    AIPlayer& chaser = AddPlayer(kVehiclePlayer_Computer, 1, {5, 0.1f, 0}, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gameType);
        chaser.Command(1, kAIBehaviour_GoTarget, {60, 0, 100});
        // The driver outlives the managers, so a path left from the case before would be taken for
        // an early plan in this one.
        chaser.aiDriver->GetPath().clear();
        MakeManager(c.gameType);
        Step();
        EXPECT_EQ(chaser.State().state, c.state);
        EXPECT_FLOAT_EQ(chaser.aiDriver->GetState().targetPoint.x, 60.0f);
        EXPECT_TRUE(chaser.aiDriver->GetPath().empty()) << "no plan until 5 s in the state";
        StepFor(5000);
        // An assertion rather than an expectation, since back() on an empty path is undefined.
        ASSERT_FALSE(chaser.aiDriver->GetPath().empty());
        const AIPathSegment& last = chaser.aiDriver->GetPath().back();
        EXPECT_FLOAT_EQ(last.start.x, c.lastX);
        EXPECT_FLOAT_EQ(last.start.z, c.lastZ);
        EXPECT_FLOAT_EQ(last.direction.x, c.lastDirectionX);
    }
    // A player's vehicle as the point; an id that names nobody leaves no point: back to idle.
    AIPlayer& runner = AddPlayer(kVehiclePlayer_Computer, 2, {40, 0.1f, 40});
    MakeManager("ped_chase");
    chaser.Command(1, kAIBehaviour_GoTarget, {}, runner.GetId());
    Step();
    EXPECT_EQ(chaser.State().state, kAIState_GoToPointNear);
    EXPECT_NEAR(chaser.aiDriver->GetState().targetPoint.z, 40.0f, 0.5f);
    chaser.Command(1, kAIBehaviour_GoTarget, {}, 99);
    Step();
    EXPECT_EQ(chaser.State().state, kAIState_Idle);
    // An attack waits for a point like everything else; with one it goes ahead.
    AIPlayer& human = AddPlayer(kVehiclePlayer_LocalHuman, 3, {200, 0.1f, 200});
    MakeManager("ped_chase");
    // The first argument keeps commands apart, so an attack under 1 and a point under 2 can stand
    // together. Here 2 is emptied first, which leaves the attack without a point.
    chaser.Command(1, kAIBehaviour_Attack, {}, human.GetId());
    chaser.Command(2, kAIBehaviour_Null);
    Step();
    EXPECT_EQ(chaser.State().state, kAIState_Idle) << "no point";
    chaser.Command(2, kAIBehaviour_GoTarget, {60, 0, 100});
    Step();
    EXPECT_EQ(chaser.State().state, kAIState_Attack);
    EXPECT_EQ(chaser.State().target, &human);
    EXPECT_EQ(chaser.State().subState, kAIAttack_Approach);
}

TEST_F(AIModules, TheCrusherPicksItsVictimAgainOnlyEvery30Seconds) {
    AIPlayer& crusher = AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
    AIPlayer& near30 = AddPlayer(kVehiclePlayer_Computer, 2, {30, 0.1f, 0});
    AIPlayer& near40 = AddPlayer(kVehiclePlayer_Computer, 3, {0, 0.1f, 40});
    // These two would expose a wrong choice: the car at 80 is the farthest of all but lies beyond
    // 50, and the cop at 45 would beat the victim at 40 if police counted.
    AddPlayer(kVehiclePlayer_Computer, 4, {-80, 0.1f, 0});
    AddPlayer(kVehiclePlayer_Police, 5, {45, 0.1f, 0});
    CAIVehicleManager& ai = MakeManager("car_crusher");
    Step();
    // The first candidate lies within 50: the farthest within 50 (the cop is no candidate).
    EXPECT_EQ(crusher.State().target, &near40);
    EXPECT_EQ(crusher.State().state, kAIState_Attack);
    // Idle again with its victim: it stays the victim until a multiple of 30 s of race time passes.
    const auto idleWith = [&](AIPlayer* victim) {
        ai.DropTarget(crusher.record);
        ai.SetTarget(crusher.record, victim);
        crusher.State().lastMoving = qv_Time_GetMechanicsMs();
        crusher.record.ClearHistory();
    };
    idleWith(&near30);
    Step();
    EXPECT_EQ(crusher.State().target, &near30);
    // Stops one step short of a multiple of 30000 ms since the race start, so that the next step
    // lands on it. The time is measured from the race start, not from the zero of the clock.
    while ((qv_Time_GetMechanicsMs() + kStep - ai.GetRaceStart()) % 30000 != 0) {
        Step();
        crusher.State().lastMoving = qv_Time_GetMechanicsMs();
    }
    idleWith(&near30);
    Step();
    EXPECT_EQ(crusher.State().target, &near40) << "chosen again";
    // The first candidate beyond 50: the nearest of those beyond.
    AIPlayer& crusher2 = AddPlayer(kVehiclePlayer_Computer, 6, {-100, 0.1f, 200});
    MakeManager("car_crusher");
    Step();
    EXPECT_EQ(crusher2.State().target, &near40) << "of the players beyond 50, the nearest";
}

TEST_F(AIModules, TheFoxRunsAndTheHoundsHuntTheirQuarry) {
    AIPlayer& fox = AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
    AIPlayer& hound = AddPlayer(kVehiclePlayer_Computer, 2, {50, 0.1f, 0});
    AIPlayer& idle = AddPlayer(kVehiclePlayer_Computer, 3, {-50, 0.1f, 0});
    // The fox is not fixed by the manager. It is whoever holds this command, found during a step,
    // which is why GetFox still gives null before the first one.
    fox.Command(1, kAIBehaviour_AvoidAllCars);
    hound.Command(1, kAIBehaviour_Attack, {}, fox.GetId());
    CAIVehicleManager& ai = MakeManager("fox_n_hounds");
    auto* module = dynamic_cast<CAIVehicleModuleFox*>(ai.GetModule());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetFox(), nullptr);
    Step();
    EXPECT_EQ(module->GetFox(), &fox);
    EXPECT_EQ(fox.State().state, kAIState_GoToPointNear) << "off to a random destination";
    EXPECT_EQ(hound.State().state, kAIState_Attack);
    EXPECT_EQ(hound.State().subState, kAIAttack_Approach);
    EXPECT_EQ(hound.State().target, &fox);
    EXPECT_EQ(idle.State().state, kAIState_Idle);
    // Another player gets the command: the fox changes.
    fox.Command(1, kAIBehaviour_Null);
    idle.Command(1, kAIBehaviour_AvoidAllCars);
    Step();
    EXPECT_EQ(module->GetFox(), &idle);
    EXPECT_EQ(fox.State().state, kAIState_Idle);
}

}  // namespace
