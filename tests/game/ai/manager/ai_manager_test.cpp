// The AI manager over players with sample cars: set-up and map order, the stuck and recovery rules, the
// conditions' order, retaliation, the attack's sub-states, the path rotation, attacker assignment, the
// determinism of the step's draws, forgetting a player; and an AI that drives the sample car along the
// route to its race point in the physics world.
#include "game/ai/manager/CAIVehicleManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai_manager_TestSupport.h"
#include "game/ai/manager/AIManagerTuning.h"
#include "game/ai/manager/IAIVehicleModule.h"
#include "game/ai/route/AILevelRoutes.h"

namespace {

using qv_ai_test::AIPlayer;

class AIManager : public qv_ai_test::AIManagerTest {
protected:
    void TearDown() override {
        AI_SetLevelRoutes(nullptr);
        AINodeGraph_Destroy(&graph);
        AIManagerTest::TearDown();
    }
    // A computer racer sent to its race point, stepped once, then turned upside down.
    AIPlayer& UpsideDownRacer() { return TiltedRacer(-1.0f); }
    // The same racer tilted so that its up axis has the given height (-1 on its roof, 0 on its side).
    AIPlayer& TiltedRacer(float up_y) {
        AIPlayer& racer = AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
        racer.Command(1, kAIBehaviour_Race, {0, 0, 200});
        MakeManager();
        Step();
        qvM34& m = racer.vehicle->GetBody()->worldMatrix;
        m.m[1][1] = up_y;
        m.m[0][0] = up_y;
        return racer;
    }
    AINodeGraph graph;
};

TEST_F(AIManager, SetUpKeepsEveryPlayerButTrailersInPlayerIdOrder) {
    AIPlayer& third = AddPlayer(kVehiclePlayer_Computer, 3, {0, 0.1f, 0});
    AIPlayer& first = AddPlayer(kVehiclePlayer_LocalHuman, 1, {10, 0.1f, 0});
    AIPlayer& trailer = AddPlayer(kVehiclePlayer_Passive, 4, {20, 0.1f, 0});
    AIPlayer& second = AddPlayer(kVehiclePlayer_Police, 2, {30, 0.1f, 0});
    CAIVehicleManager& ai = MakeManager();
    ASSERT_EQ(ai.GetRecords().size(), 3u);
    EXPECT_EQ(ai.GetRecords()[0]->player, &first);
    EXPECT_EQ(ai.GetRecords()[1]->player, &second);
    EXPECT_EQ(ai.GetRecords()[2]->player, &third);
    ASSERT_EQ(ai.GetRecordList().size(), 3u);
    EXPECT_EQ(ai.GetRecordList()[0]->player, &third) << "the rotation keeps the set-up order";
    EXPECT_EQ(third.record.manager, &ai);
    EXPECT_EQ(third.record.driver, third.aiDriver.get());
    EXPECT_EQ(first.record.driver, nullptr);
    EXPECT_EQ(trailer.record.manager, nullptr);
    ASSERT_TRUE(third.record.state);
    EXPECT_EQ(third.State().priority, kAIPriority_Command) << "a fresh state";
    EXPECT_TRUE(ai.IsResetPending());
    // The first step stamps the race start and resets the timers.
    Step();
    EXPECT_FALSE(ai.IsResetPending());
    EXPECT_EQ(ai.GetRaceStart(), kStart + kStep);
    EXPECT_EQ(third.State().nextPowerup, kStart + kStep + 20000);
    // A step at the same time does nothing; a second set-up replaces the records.
    manager->Update();
    ai.SetUp();
    EXPECT_EQ(ai.GetRecords().size(), 3u);
    ai.Clear();
    EXPECT_TRUE(ai.GetRecords().empty());
    EXPECT_TRUE(ai.GetRecordList().empty());
}

TEST_F(AIManager, AStillCarBacksOutThenRecoversAfterTenSeconds) {
    AIPlayer& racer = AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
    racer.Command(1, kAIBehaviour_Race, {0, 0, 200});
    MakeManager();
    Step();
    ASSERT_EQ(racer.State().state, kAIState_GoToCommand) << "the race point";
    const std::int32_t still = racer.State().lastMoving;
    std::vector<std::pair<std::int32_t, std::int32_t>> changes;  // (ms since still, new state)
    std::int32_t last = racer.State().state;
    while (qv_Time_GetMechanicsMs() - still < 11000) {
        Step();
        if (racer.State().state != last) changes.emplace_back(qv_Time_GetMechanicsMs() - still, racer.State().state);
        last = racer.State().state;
    }
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes[0], std::make_pair(5040, static_cast<std::int32_t>(kAIState_BackOut))) << "still for more than 5 s";
    EXPECT_EQ(changes[1].second, kAIState_GoToCommand) << "then back to the point";
    EXPECT_EQ(changes[1].first, 5040 + 3040) << "after 3 s of backing out";
    // More than 10 s still (no human near, not rammed lately): put back on the route and idle within the
    // step (while backing out it would idle only 3 s after 8120).
    bool recovered = false;
    for (const auto& [at, state] : changes) recovered = recovered || (state == kAIState_Idle && at == 10040);
    EXPECT_TRUE(recovered);
    EXPECT_GT(racer.State().lastMoving, still) << "the recovery counts as moving";
}

// Beside a human's car that stays where it is (within 100 of it), a still car waits past its 10 s for the
// human to go, but not for good: once it has not moved for 20 s it is put back on the route all the same.
// Stuck on its side beside a stranded human's car, a computer car had waited there for the rest of the
// race and never finished it.
TEST_F(AIManager, AStillCarBesideAHumansCarRecoversAfterTwentySeconds) {
    AddPlayer(kVehiclePlayer_LocalHuman, 1, {0, 0.1f, 0});
    AIPlayer& racer = AddPlayer(kVehiclePlayer_Computer, 2, {20, 0.1f, 0});
    racer.Command(1, kAIBehaviour_Race, {0, 0, 200});
    MakeManager();
    Step();
    const std::int32_t still = racer.State().lastMoving;
    std::int32_t recovered = -1;
    while (recovered < 0 && qv_Time_GetMechanicsMs() - still < 21000) {
        Step();
        // The recovery counts as moving.
        if (racer.State().lastMoving != still) recovered = qv_Time_GetMechanicsMs() - still;
    }
    EXPECT_GT(recovered, 20000) << "not while the human's car is near, for 20 s";
    EXPECT_LE(recovered, 20000 + kStep) << "then at once";
}

// A car that backs out, drives on and sticks again where it began backing out is held by something it
// cannot drive round (off the road, a barrier between it and the goal it heads straight for): it is put
// back on the route instead of backing out again, beside a human's car too, whose graces hold the other
// recoveries off. Such a car had backed out and run into the same barrier for the rest of the race. One
// that sticks somewhere else, or only after 30 s, backs out again.
TEST_F(AIManager, ACarThatSticksAgainWhereItBeganBackingOutRecovers) {
    const struct {
        const char* what;
        float sticksAtX;        // where it sticks again (it began backing out at x = 20)
        std::int32_t drivesMs;  // how long it drives between
        bool recovers;
    } cases[] = {
        {"at the same place", 23.0f, 2000, true},
        {"20 from it", 40.0f, 2000, false},
        {"30 s after the back-out began", 23.0f, 25000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetPlayers();
        AddPlayer(kVehiclePlayer_LocalHuman, 1, {0, 0.1f, 0});
        AIPlayer& racer = AddPlayer(kVehiclePlayer_Computer, 2, {20, 0.1f, 0});
        racer.Command(1, kAIBehaviour_Race, {0, 0, 200});
        MakeManager();
        Step();
        while (racer.State().state != kAIState_BackOut) Step();
        // It backs away and drives on for a while, then sticks at the place.
        SetVelocity(racer, {-5, 0, 0});
        Step();
        SetVelocity(racer, {0, 0, 0});
        while (racer.State().state == kAIState_BackOut) Step();
        SetVelocity(racer, {5, 0, 0});
        StepFor(c.drivesMs);
        SetVelocity(racer, {0, 0, 0});
        racer.vehicle->GetBody()->worldMatrix.m[3][0] = c.sticksAtX;
        const std::int32_t still = qv_Time_GetMechanicsMs();
        std::int32_t next = racer.State().state;
        while (next == kAIState_GoToCommand && qv_Time_GetMechanicsMs() - still < 6000) {
            Step();
            next = racer.State().state;
        }
        // A recovery leaves the car idle within its step, counted as moving.
        EXPECT_EQ(next, c.recovers ? kAIState_Idle : kAIState_BackOut);
        EXPECT_EQ(racer.State().lastMoving == qv_Time_GetMechanicsMs(), c.recovers);
        EXPECT_GT(qv_Time_GetMechanicsMs() - still, kAIStuckMs - 2 * kStep) << "only once it has stuck for 5 s";
    }
}

TEST_F(AIManager, AnUpsideDownCarRecoversAfterThreeSeconds) {
    AIPlayer& racer = UpsideDownRacer();
    const std::int32_t still = racer.State().lastMoving;
    while (racer.State().state != kAIState_Recover && qv_Time_GetMechanicsMs() - still < 6000) {
        Step();
        if (racer.State().state == kAIState_Idle) break;  // Act recovered it within the step
    }
    EXPECT_EQ(qv_Time_GetMechanicsMs() - still, 3040);
}

// A stunned driver waits out its stun, but not in a car that lies on its side or roof: there the still
// time runs through the stun and the car recovers as an undisturbed one would (3 s on its roof, 10 s on
// its side), the stun going on after. A car hit again and again while on its side had lain there for a
// stun and then a still time after it, and never finished the race.
TEST_F(AIManager, AStunnedCarOnItsSideOrRoofStillRecovers) {
    const struct {
        const char* pose;
        float upY;
        std::int32_t recoversAfterMs;  // -1: not within 12 s
    } cases[] = {
        {"on its roof", -1.0f, 3040},
        {"on its side", 0.0f, 10040},
        {"upright", 1.0f, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pose);
        AIPlayer& racer = TiltedRacer(c.upY);
        racer.aiDriver->StunFor(100.0f);  // "CONCUSSED", far longer than the test
        const std::int32_t tipped = qv_Time_GetMechanicsMs();
        std::int32_t recovered = -1;
        while (recovered < 0 && qv_Time_GetMechanicsMs() - tipped < 12000) {
            Step();
            // Act puts a recovered car back in the idle state within the step; a stunned one is otherwise
            // concussed (or backing out, for a tipped one still for 5 s).
            if (racer.State().state == kAIState_Recover || racer.State().state == kAIState_Idle) {
                recovered = qv_Time_GetMechanicsMs() - tipped;
            }
        }
        EXPECT_EQ(recovered, c.recoversAfterMs);
        if (c.recoversAfterMs < 0) {
            EXPECT_EQ(racer.State().state, kAIState_Concussed) << "an upright stunned car rests";
        } else {
            Step();
            EXPECT_EQ(racer.State().state, kAIState_Concussed) << "the stun goes on after the recovery";
        }
        TearDown();
        SetUp();
    }
}

// While the game places the vehicle the AI asks for no recovery of it; once placed, the same upside-down
// car recovers.
TEST_F(AIManager, ACarTheGameIsPlacingIsNotRecovered) {
    AIPlayer& racer = UpsideDownRacer();
    racer.vehicle->SetBeingPlaced(true);
    const std::int32_t still = racer.State().lastMoving;
    // A recovery may finish within its step, so it shows as the recovery counting as moving.
    while (qv_Time_GetMechanicsMs() - still < 4000) {
        Step();
        ASSERT_NE(racer.State().state, kAIState_Recover) << "at " << qv_Time_GetMechanicsMs() - still;
        ASSERT_EQ(racer.State().lastMoving, still) << "at " << qv_Time_GetMechanicsMs() - still;
    }
    racer.vehicle->SetBeingPlaced(false);
    Step();
    EXPECT_TRUE(racer.State().state == kAIState_Recover || racer.State().lastMoving > still);
}

TEST_F(AIManager, FrozenWinsOverConcussedWhichWinsOverSpastic) {
    AIPlayer& racer = AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
    MakeManager();
    Step();
    source.conditions.AddConditionByName("SPASTIC");
    source.conditions.AddConditionByName("FROZEN");
    racer.aiDriver->StunFor(100.0f);  // "CONCUSSED"
    Step();
    EXPECT_EQ(racer.State().state, kAIState_Frozen);
    source.conditions.RemoveConditionByName("FROZEN");
    Step();
    EXPECT_EQ(racer.State().state, kAIState_Concussed);
    racer.aiDriver->EndStun();
    Step();
    EXPECT_EQ(racer.State().state, kAIState_Spastic);
    EXPECT_GE(racer.State().subState, kAISpastic_Twitch);
    EXPECT_LE(racer.State().subState, kAISpastic_Reverse);
    source.conditions.RemoveConditionByName("SPASTIC");
    Step();
    EXPECT_EQ(racer.State().state, kAIState_Idle);
    EXPECT_FLOAT_EQ(racer.aiDriver->GetState().throttle, 0.0f);
}

TEST_F(AIManager, AHumansHardRamIsRetaliated) {
    struct Case {
        float value;
        bool retaliates;
    };
    for (const Case c : {Case{-0.6f, true}, Case{-0.4f, false}}) {
        SCOPED_TRACE(c.value);
        AIPlayer& racer = AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
        AIPlayer& human = AddPlayer(kVehiclePlayer_LocalHuman, 2, {40, 0.1f, 0});
        MakeManager();
        Step();
        racer.aiDriver->AddContact(&human, c.value);
        Step();
        EXPECT_EQ(racer.State().state == kAIState_Attack, c.retaliates);
        if (c.retaliates) {
            EXPECT_EQ(racer.State().subState, kAIAttack_RamClosing);
            EXPECT_EQ(racer.State().priority, kAIPriority_Retaliation);
            EXPECT_EQ(racer.State().target, &human);
            EXPECT_EQ(racer.aiDriver->GetState().targetPlayer, &human);
            EXPECT_EQ(racer.State().lastRammed, qv_Time_GetMechanicsMs());
        }
        ForgetPlayers();
    }
}

TEST_F(AIManager, AnApproachClosesInWithin100AndGivesUpAfter40Seconds) {
    AIPlayer& hunter = AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
    AIPlayer& quarry = AddPlayer(kVehiclePlayer_Computer, 2, {150, 0.1f, 0});
    // A human near the hunter: it never counts as lost (its car does not really move here).
    AddPlayer(kVehiclePlayer_LocalHuman, 3, {0, 0.1f, -30});
    CAIVehicleManager& ai = MakeManager();
    Step();
    SetVelocity(hunter, {3, 0, 0});  // moving: never stuck
    ai.Attack(hunter.record, &quarry, kAIAttack_Approach, kAIPriority_Command);
    const std::int32_t began = qv_Time_GetMechanicsMs();
    StepFor(39960);
    EXPECT_EQ(hunter.State().state, kAIState_Attack) << "150 away: still approaching";
    EXPECT_EQ(hunter.State().subState, kAIAttack_Approach);
    StepFor(80);
    EXPECT_EQ(hunter.State().state, kAIState_Idle) << "dropped after 40 s";
    EXPECT_EQ(hunter.State().target, nullptr);
    EXPECT_GT(qv_Time_GetMechanicsMs() - began, 40000);
    // 99 away: the ram begins.
    quarry.vehicle->PlaceAt(99, 0.1f, 0, 90.0f);
    ai.Attack(hunter.record, &quarry, kAIAttack_Approach, kAIPriority_Command);
    Step();
    EXPECT_EQ(hunter.State().subState, kAIAttack_RamClosing);
    // A wrecked target is dropped.
    quarry.State().wrecked = 1;
    ai.UpdateAttack(hunter.record, false);
    EXPECT_EQ(hunter.State().state, kAIState_Idle);
}

TEST_F(AIManager, OnePathIsBuiltPerStepTakingTurns) {
    for (int id = 1; id <= 3; ++id) AddPlayer(kVehiclePlayer_Computer, id, {10.0f * static_cast<float>(id), 0.1f, 0});
    CAIVehicleManager& ai = MakeManager();
    Step();
    for (AIPlayerRecord* record : ai.GetRecordList()) record->pathRequest = kAIPathRequest_Route;
    Step();
    const std::size_t first = static_cast<std::size_t>((qv_Time_GetMechanicsMs() / kStep) % 3);
    int served = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const bool cleared = ai.GetRecordList()[i]->pathRequest == kAIPathRequest_None;
        served += cleared ? 1 : 0;
        EXPECT_EQ(cleared, i == first) << i;
    }
    EXPECT_EQ(served, 1);
    Step();
    Step();
    for (const AIPlayerRecord* record : ai.GetRecordList()) EXPECT_EQ(record->pathRequest, kAIPathRequest_None);
}

TEST_F(AIManager, AssignedAttackersAreTheNearestAndTheStrongest) {
    AIPlayer& human = AddPlayer(kVehiclePlayer_LocalHuman, 1, {0, 0.1f, 0});
    AIPlayer& nearest = AddPlayer(kVehiclePlayer_Computer, 2, {20, 0.1f, 0});
    AIPlayer& strongest = AddPlayer(kVehiclePlayer_Computer, 3, {80, 0.1f, 0});
    AIPlayer& other = AddPlayer(kVehiclePlayer_Computer, 4, {50, 0.1f, 0});
    AIPlayer& cop = AddPlayer(kVehiclePlayer_Police, 5, {5, 0.1f, 0});
    strongest.vehicle->GetBody()->mass *= 4.0f;
    CAIVehicleManager& ai = MakeManager();
    Step();
    ai.AssignAttackers(2);
    for (AIPlayer* attacker : {&nearest, &strongest}) {
        EXPECT_EQ(attacker->State().state, kAIState_Attack);
        EXPECT_EQ(attacker->State().subState, kAIAttack_Approach);
        EXPECT_EQ(attacker->State().priority, kAIPriority_Assigned);
        EXPECT_EQ(attacker->State().target, &human);
    }
    EXPECT_EQ(other.State().state, kAIState_Idle);
    EXPECT_NE(cop.State().state, kAIState_Attack) << "only AI opponents are assigned";
    EXPECT_EQ(cop.State().target, nullptr);
    EXPECT_EQ(ai.CountAttackers(&human), 2);
    // Enough attackers already: nothing changes.
    ai.AssignAttackers(2);
    EXPECT_EQ(other.State().state, kAIState_Idle);
    // Without a local player nobody is assigned.
    source.local = nullptr;
    ai.AssignAttackers(4);
    EXPECT_EQ(other.State().state, kAIState_Idle);
}

TEST_F(AIManager, NoAttackerIsSentAfterAStrandedCarAndAnAssignedAttackOnOneEnds) {
    AIPlayer& human = AddPlayer(kVehiclePlayer_LocalHuman, 1, {0, 0.1f, 0});
    AIPlayer& assigned = AddPlayer(kVehiclePlayer_Computer, 2, {20, 0.1f, 0});
    AIPlayer& commanded = AddPlayer(kVehiclePlayer_Computer, 3, {30, 0.1f, 0});
    AIPlayer& spare = AddPlayer(kVehiclePlayer_Computer, 4, {40, 0.1f, 0});
    CAIVehicleManager& ai = MakeManager();
    Step();
    // The human's car stands still from the start: for the first 10 s it may still be attacked.
    ai.AssignAttackers(1);
    EXPECT_EQ(assigned.State().target, &human);
    ai.Attack(commanded.record, &human, kAIAttack_Approach, kAIPriority_Command);
    for (std::int32_t t = 0; t <= kAIStrandedMs; t += kStep) Step();
    // Stranded now: the assigned attack ends at the next step, one from a command goes on, and no one
    // else is sent.
    ai.UpdateAttack(assigned.record, false);
    ai.UpdateAttack(commanded.record, false);
    EXPECT_EQ(assigned.State().target, nullptr);
    EXPECT_NE(assigned.State().state, kAIState_Attack);
    EXPECT_EQ(commanded.State().target, &human);
    ai.AssignAttackers(2);
    EXPECT_NE(assigned.State().state, kAIState_Attack);
    EXPECT_NE(spare.State().state, kAIState_Attack);
    // Once it drives again it is fair game.
    SetVelocity(human, {10, 0, 0});
    human.vehicle->GetControlSlot(kVehicleControl_NumWheelsOnGround)->SetInt(4);
    Step();
    ai.AssignAttackers(1);
    EXPECT_TRUE(assigned.State().target == &human || spare.State().target == &human);
}

// The human's car that keeps driving off the level's edge: 6 s falling and being put back, 3 s on the road,
// again and again. It never stands 10 s, but after a few rounds it is stranded and no attacker is sent
// after it; 20 s of steady driving make it fair game again.
TEST_F(AIManager, ACarThatKeepsLosingTheRoadIsStrandedUntilItDrivesAgain) {
    AIPlayer& human = AddPlayer(kVehiclePlayer_LocalHuman, 1, {0, 0.1f, 0});
    AIPlayer& hunter = AddPlayer(kVehiclePlayer_Computer, 2, {20, 0.1f, 0});
    CAIVehicleManager& ai = MakeManager();
    const auto drive = [&](bool driving, std::int32_t ms) {
        SetVelocity(human, driving ? qvV3{10, 0, 0} : qvV3{0, -10, 0});
        human.vehicle->GetControlSlot(kVehicleControl_NumWheelsOnGround)->SetInt(driving ? 4 : 0);
        for (std::int32_t t = 0; t < ms; t += kStep) Step();
    };
    drive(true, 1000);
    int round = 0;
    for (; round < 20; ++round) {
        drive(false, 6000);
        drive(true, 3000);
        ai.AssignAttackers(1);
        if (hunter.State().target != &human) break;
        ai.UpdateAttack(hunter.record, false);
    }
    EXPECT_GT(round, 1) << "a car that drives between its falls is not stranded at once";
    EXPECT_LT(round, 20) << "the falling car was hunted for every round";
    EXPECT_NE(hunter.State().target, &human);
    drive(true, 20000);
    ai.AssignAttackers(1);
    EXPECT_EQ(hunter.State().target, &human) << "20 s on the road clear the debt";
}

// Driving, for the stranded rule, is racing: moving along the race route's lap. On the square loop a human's
// car that drives the loop backwards for 10 s, or is only pushed across the road by its attacker, is
// stranded like one that stands still: its attacker, which followed it round the wrong way, is let go and
// none is sent after it. One that races with the lap is fair game.
TEST_F(AIManager, ACarThatDrivesTheLoopBackwardsOrIsOnlyPushedAboutIsStranded) {
    ASSERT_TRUE(qv_ai_test::LoadSquareLoopLap(&graph));
    AI_SetLevelRoutes(&graph);
    const struct {
        const char* what;
        qvV3 velocity;  // on link 0, which runs with the lap along +x
        bool stranded;
    } cases[] = {
        {"racing with the lap", {10, 0, 0}, false},
        {"driving the loop backwards", {-10, 0, 0}, true},
        {"pushed across the road", {0, 0, 10}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetPlayers();
        AIPlayer& human = AddPlayer(kVehiclePlayer_LocalHuman, 1, {50, 0.1f, 0});
        AIPlayer& hunter = AddPlayer(kVehiclePlayer_Computer, 2, {20, 0.1f, 0});
        CAIVehicleManager& ai = MakeManager();
        human.vehicle->GetControlSlot(kVehicleControl_NumWheelsOnGround)->SetInt(4);
        SetVelocity(human, c.velocity);
        Step();
        ai.AssignAttackers(1);
        ASSERT_EQ(hunter.State().target, &human) << "fair game at first";
        for (std::int32_t t = 0; t <= kAIStrandedMs; t += kStep) {
            // The car stays where it is on link 0, whichever way it moves.
            human.vehicle->GetBody()->worldMatrix.m[3][0] = 50.0f;
            human.vehicle->GetBody()->worldMatrix.m[3][2] = 0.0f;
            Step();
        }
        EXPECT_EQ(ai.IsStranded(*ai.FindRecord(&human)), c.stranded);
        ai.UpdateAttack(hunter.record, false);
        EXPECT_EQ(hunter.State().target == &human, !c.stranded) << "the assigned attack";
    }
}

TEST_F(AIManager, TheStepsDrawsAreTheSameForTheSameInputs) {
    // Two runs with the same inputs: the spastic sub-states and steering come out alike, whatever the
    // order in which the players were made.
    const auto run = [this](bool reversed) {
        std::vector<float> seen;
        const std::int32_t ids[] = {1, 2, 3};
        for (int i = 0; i < 3; ++i) {
            const std::int32_t id = reversed ? ids[2 - i] : ids[i];
            AddPlayer(kVehiclePlayer_Computer, id, {10.0f * static_cast<float>(id), 0.1f, 0});
        }
        qv_Time_SetMechanicsMs(kStart);
        MakeManager();
        source.conditions.AddConditionByName("SPASTIC");
        for (int step = 0; step < 300; ++step) {
            Step();
            for (const AIPlayerRecord* record : manager->GetRecords()) {
                seen.push_back(static_cast<float>(record->state->subState));
                seen.push_back(record->driver->GetState().steer);
            }
        }
        ForgetPlayers();
        return seen;
    };
    const std::vector<float> first = run(false);
    const std::vector<float> second = run(true);
    EXPECT_EQ(first, second);
    bool steered = false;
    for (std::size_t i = 1; i < first.size(); i += 2) steered = steered || first[i] != 0.0f;
    EXPECT_TRUE(steered) << "the spastic steering was drawn";
}

TEST_F(AIManager, APlayerThatGoesIsForgotten) {
    AIPlayer& hunter = AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
    AIPlayer& quarry = AddPlayer(kVehiclePlayer_Computer, 2, {50, 0.1f, 0});
    CAIVehicleManager& ai = MakeManager();
    Step();
    ai.Attack(hunter.record, &quarry, kAIAttack_Approach, kAIPriority_Command);
    ai.Forget(&quarry);
    EXPECT_EQ(ai.GetRecords().size(), 1u);
    EXPECT_EQ(ai.FindRecord(&quarry), nullptr);
    EXPECT_EQ(hunter.State().target, nullptr);
    EXPECT_EQ(hunter.State().state, kAIState_Idle);
    EXPECT_EQ(hunter.aiDriver->GetState().target, nullptr);
}

// The AI drives the sample car over the route to its race point: around the square loop's corner to the
// far node, in the physics world on a flat floor.
TEST_F(AIManager, AnAIDrivesTheSampleCarAlongTheRouteToItsRacePoint) {
    scene.MakeLevel(qv_scene::SceneFloor(40, 10.0f));
    qv_ai_test::RoutesText routes({"laps"});
    routes.Node(0, 0, 0, 0).Node(1, 60, 0, 0).Node(2, 60, 0, 60).Node(3, 0, 0, 60);
    const std::string race = "<type>\r\n1\r\n<width>\r\n10\r\n";
    routes.Link(0, 1, race).Link(1, 2, race).Link(2, 3, race).Link(3, 0, race);
    ASSERT_TRUE(qv_ai_test::LoadRoutes(&graph, routes));
    const qvV3 start = {30, 0, 0};
    const qvV3 along = {1, 0, 0};
    ASSERT_TRUE(AINodeGraph_ComputeLapDistances(&graph, &start, &along));
    AI_SetLevelRoutes(&graph);
    AIPlayer& racer = AddPlayer(kVehiclePlayer_Computer, 1, {5, 0.1f, 0}, 0.0f);  // facing +x along link 0
    qv_scene::Scene::Step();
    const qvV3 goal = {60, 0, 55};
    racer.Command(1, kAIBehaviour_Race, goal);
    // A game type of no module of its own: the classic rules without a designated racer.
    MakeManager("dev_race");
    float nearestToGoal = 1e9f;
    float nearestToCorner = 1e9f;
    bool onPath = false;
    float widest = 0.0f;
    int step = 0;
    for (; step < 750 && nearestToGoal > 8.0f; ++step) {
        manager->Update();
        qv_scene::Scene::Step();
        const qvV3 at = qv_scene::ScenePosition(racer.vehicle->GetBody());
        nearestToGoal = std::fmin(nearestToGoal, std::hypot(at.x - goal.x, at.z - goal.z));
        nearestToCorner = std::fmin(nearestToCorner, std::hypot(at.x - 60.0f, at.z));
        onPath = onPath || racer.aiDriver->GetPath().size() >= 2;
        // How far off the two links of its route (the first along x, the second along z at x = 60).
        const float offFirst = at.x <= 60.0f ? std::fabs(at.z) : std::hypot(at.x - 60.0f, at.z);
        const float offSecond = at.z >= 0.0f ? std::fabs(at.x - 60.0f) : std::hypot(at.x - 60.0f, at.z);
        widest = std::fmax(widest, std::fmin(offFirst, offSecond));
    }
    EXPECT_LT(nearestToGoal, 8.0f) << "it got there";
    EXPECT_LT(nearestToCorner, 15.0f) << "by way of the route's corner";
    EXPECT_TRUE(onPath) << "on a path the manager built over the route";
    EXPECT_LT(widest, 8.0f) << "within a few units of the route's links all the way (their half-width is 5)";
    EXPECT_GT(step, 150) << "115 units of route from a standing start, round a bend";
}

}  // namespace
