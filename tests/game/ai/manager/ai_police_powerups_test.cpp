// The AI manager's police (parked at home, the chase, giving up) and the AI drivers' powerup use, on sample
// cars stepped by the manager alone (the cars stay where the test puts them).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai_manager_TestSupport.h"
#include "game/core/powerups/IPowerupServices.h"
#include "game/vehicles/damage/CSystemsDamage.h"

using namespace qv_ai_test;

namespace {

constexpr float kMph = 0.44704f;

// A vehicle's powerup holder with one selected powerup of a kind (0: none); it counts the fires and when
// they came.
class CountingHolder : public IPowerupHolder {
public:
    void SelectAndActivate(std::uint16_t) override {}
    void DropByClass(bool) override {}
    void DropTrailerPowerups() override {}
    bool HasActive(const char*) const override { return false; }
    bool UseOnce(const char*) override { return false; }
    int CountActiveOfKind(int) const override { return 0; }
    bool DropByName(const char*) override { return false; }
    void PushLua(lua_State*) override {}
    int GetSelectedKind() const override { return kind; }
    void FireSelected() override { fired.push_back(qv_Time_GetMechanicsMs()); }
    int kind = 0;
    std::vector<std::int32_t> fired;
};

// Gives every vehicle made while it is installed a counting holder.
class HolderServices : public IPowerupServices {
public:
    HolderServices() { IPowerupServices::Set(this); }
    ~HolderServices() override { IPowerupServices::Set(nullptr); }
    std::unique_ptr<IPowerupHolder> CreateHolder(CVehicle*) override {
        auto holder = std::make_unique<CountingHolder>();
        made.push_back(holder.get());
        return holder;
    }
    const CPowerupType* FindDefinition(const char*) const override { return nullptr; }
    std::unique_ptr<IPowerupHolder> CreatePermanentHolder(CVehicle*) override { return nullptr; }
    bool AwardPermanent(CVehicle*, const char*) override { return false; }
    bool GiveByName(const char*, CVehicle*, const QV::CDataObject&) override { return false; }
    bool AwardByName(CVehicle*, const char*) override { return false; }
    bool AwardGift(CVehicle*, int) override { return false; }
    void ForgetVehicle(const CVehicle*) override {}
    std::vector<CountingHolder*> made;
};

}  // namespace

class AIPolice : public AIManagerTest {
protected:
    // A police car of the type at the place, its start placement there, facing +z.
    AIPlayer& AddCop(const char* typeName, std::int32_t id, const qvV3& at) {
        AIPlayer& cop = AddPlayer(kVehiclePlayer_Police, id, at, 90.0f, typeName);
        cop.aiDriver->SetStartPlacement(at, {0, 0, 1});
        return cop;
    }
    static std::int32_t Lights(AIPlayer& player, VehicleControl control) {
        const qvDynRigControl* slot = player.vehicle->GetControlSlot(control);
        return slot ? slot->GetInt() : -1;
    }
};

TEST(AIPoliceParameters, EachPoliceTypeHasItsChaseAndAnyOtherTheDefault) {
    struct Case {
        const char* name;
        std::int32_t attackState;
        float range;
        float homeRadius;
        std::int32_t giveUpMs;
    };
    const Case cases[] = {
        {"squad_car", kAIState_PoliceCharge, 50, 500, 60000},
        {"Enforcer", kAIState_Attack, 150, 500, 120000},
        {"SUPER_ENFORCER", kAIState_Attack, 600, 1000, 120000},
        {"ironclad", kAIState_Attack, 50, 500, 60000},
        {"", kAIState_Attack, 50, 500, 60000},
    };
    for (const Case& c : cases) {
        const AIPoliceParameters p = AIPolice_ParametersFor(c.name);
        EXPECT_EQ(p.attackState, c.attackState) << c.name;
        EXPECT_EQ(p.range, c.range) << c.name;
        EXPECT_EQ(p.homeRadius, c.homeRadius) << c.name;
        EXPECT_EQ(p.giveUpMs, c.giveUpMs) << c.name;
    }
}

TEST_F(AIPolice, ASquadCarParksAtHomeAndChargesAHumanSpeedingPast) {
    AIPlayer& human = AddPlayer(kVehiclePlayer_LocalHuman, 1, {0, 0.1f, 30});
    AIPlayer& cop = AddCop("squad_car", 2, {0, 0.1f, 0});
    // A police car away from home drives back first.
    cop.vehicle->PlaceAt(0, 0.1f, 25, 90.0f);
    MakeManager();
    Step();
    EXPECT_EQ(cop.State().state, kAIState_ReturnToStart);
    EXPECT_EQ(Lights(cop, kVehicleControl_LightsDeactivated), 1) << "no target: the pursuit is off";
    cop.vehicle->PlaceAt(0, 0.1f, 5, 90.0f);
    Step();
    EXPECT_EQ(cop.State().state, kAIState_Parked) << "within 20 of home";
    // A human at 40 mph is no suspect; at 45 mph within 50 ahead he is.
    SetVelocity(human, {0, 0, 40 * kMph});
    Step();
    EXPECT_EQ(cop.State().state, kAIState_Parked);
    EXPECT_EQ(cop.State().target, nullptr);
    SetVelocity(human, {0, 0, 45 * kMph});
    Step();
    EXPECT_EQ(cop.State().state, kAIState_PoliceCharge);
    EXPECT_EQ(cop.State().subState, kAIAttack_Ram);
    EXPECT_EQ(cop.State().priority, kAIPriority_Command);
    EXPECT_EQ(cop.State().target, &human);
    Step();
    EXPECT_EQ(Lights(cop, kVehicleControl_LightsPursuit), 1);
    EXPECT_EQ(Lights(cop, kVehicleControl_LightsDeactivated), 0);
}

TEST_F(AIPolice, ASpeederFarOffOrHighAboveIsNoSuspectButOneThatTouchedTheCarIs) {
    AIPlayer& far = AddPlayer(kVehiclePlayer_LocalHuman, 1, {0, 0.1f, 60});
    AIPlayer& above = AddPlayer(kVehiclePlayer_RemoteHuman, 3, {10, 12.0f, 0});
    AIPlayer& cop = AddCop("enforcer", 2, {0, 0.1f, 0});
    SetVelocity(far, {0, 0, 60 * kMph});
    SetVelocity(above, {0, 0, 60 * kMph});
    MakeManager();
    Step();
    Step();
    EXPECT_EQ(cop.State().state, kAIState_Parked);
    // A slow human that bumped the police car becomes its target, in the attack's approach.
    SetVelocity(far, {});
    cop.aiDriver->AddContact(&far, -0.2f);
    Step();
    EXPECT_EQ(cop.State().state, kAIState_Attack);
    EXPECT_EQ(cop.State().subState, kAIAttack_Approach);
    EXPECT_EQ(cop.State().target, &far);
}

TEST_F(AIPolice, AnEnforcerGivesUpALongFarChaseAndReturnsAtOnceFromFarAway) {
    AIPlayer& human = AddPlayer(kVehiclePlayer_LocalHuman, 1, {0, 0.1f, 30});
    AIPlayer& cop = AddCop("enforcer", 2, {0, 0.1f, 0});
    MakeManager();
    Step();
    SetVelocity(human, {0, 0, 50 * kMph});
    Step();
    ASSERT_EQ(cop.State().state, kAIState_Attack);
    // The target goes 200 away (beyond the range of 150). The police car keeps moving within its home
    // radius, so it is neither stuck nor in need of a recovery.
    human.vehicle->PlaceAt(0, 0.1f, 200, 90.0f);
    SetVelocity(human, {});
    const auto chase = [&](std::int32_t ms) {
        const std::int32_t until = qv_Time_GetMechanicsMs() + ms;
        while (qv_Time_GetMechanicsMs() < until) {
            const float x = (qv_Time_GetMechanicsMs() / 10000) % 2 ? 45.0f : 0.0f;
            cop.vehicle->PlaceAt(x, 0.1f, 0, 90.0f);
            SetVelocity(cop, {0, 0, 10});
            Step();
        }
    };
    chase(110000);
    EXPECT_EQ(cop.State().state, kAIState_Attack) << "not yet 120 s";
    chase(12000);
    // Home is near (the car went no farther than 45), so it may park in the same step.
    EXPECT_TRUE(cop.State().state == kAIState_ReturnToStart || cop.State().state == kAIState_Parked) << cop.State().state;
    EXPECT_EQ(cop.State().target, nullptr);

    // A new chase that has taken the car 700 from home ends at once.
    cop.vehicle->PlaceAt(0, 0.1f, 0, 90.0f);
    human.vehicle->PlaceAt(0, 0.1f, 30, 90.0f);
    SetVelocity(human, {0, 0, 50 * kMph});
    Step();
    Step();
    ASSERT_EQ(cop.State().state, kAIState_Attack);
    cop.vehicle->PlaceAt(0, 0.1f, 700, 90.0f);
    human.vehicle->PlaceAt(0, 0.1f, 720, 90.0f);
    Step();
    EXPECT_EQ(cop.State().state, kAIState_ReturnToStart);
}

TEST_F(AIPolice, AComputerFiresItsSelectedPowerupTwentyToThirtySecondsApart) {
    HolderServices services;
    AIPlayer& ai = AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
    AIPlayer& human = AddPlayer(kVehiclePlayer_LocalHuman, 2, {50, 0.1f, 0});
    ASSERT_EQ(services.made.size(), 2u);
    CountingHolder& holder = *services.made[0];
    CountingHolder& humans = *services.made[1];
    holder.kind = 3;
    humans.kind = 3;
    (void)human;
    MakeManager();
    Step();
    const std::int32_t raceStart = manager->GetRaceStart();
    bool flagged = false;
    const std::int32_t until = raceStart + 120000;
    while (qv_Time_GetMechanicsMs() < until) {
        const std::size_t before = holder.fired.size();
        Step();
        if (holder.fired.size() > before) flagged = ai.aiDriver->GetState().powerup == 1;
    }
    ASSERT_GE(holder.fired.size(), 4u);
    EXPECT_EQ(holder.fired[0], raceStart + 20000 + kStep) << "the first use once 20 s have passed";
    for (std::size_t n = 1; n < holder.fired.size(); ++n) {
        const std::int32_t gap = holder.fired[n] - holder.fired[n - 1];
        EXPECT_GE(gap, 20000) << n;
        EXPECT_LE(gap, 30000 + kStep) << n;
    }
    EXPECT_TRUE(flagged) << "the driver's powerup flag is set in the step it fires";
    EXPECT_TRUE(humans.fired.empty()) << "a human's powerups are his own";
}

TEST_F(AIPolice, NoPowerupFiresWhileWreckedOrNoneSelectedAndAHeldOneIsHeldDown) {
    HolderServices services;
    AIPlayer& ai = AddPlayer(kVehiclePlayer_Computer, 1, {0, 0.1f, 0});
    ASSERT_EQ(services.made.size(), 1u);
    CountingHolder& holder = *services.made[0];
    MakeManager();
    Step();
    // Nothing selected at the due time: the next check comes 20 to 30 s later.
    StepFor(20040);
    const std::int32_t due = ai.State().nextPowerup - qv_Time_GetMechanicsMs();
    EXPECT_GE(due, 19900);
    EXPECT_LE(due, 30000);
    EXPECT_TRUE(holder.fired.empty());
    // A held (momentary) powerup, once due, is held down: fired every step for two and a half seconds,
    // then its next use comes 20 to 30 s later. (It used to be never started at all.)
    holder.kind = kAIPowerupKind_Held;
    StepFor(31000);
    ASSERT_FALSE(holder.fired.empty());
    const std::int32_t first = holder.fired.front();
    std::size_t held = 0;
    while (held < holder.fired.size() && holder.fired[held] - first < 2500) ++held;
    EXPECT_GE(held, static_cast<std::size_t>(2500 / kStep) - 1) << "fired every step of the hold";
    EXPECT_LE(held, static_cast<std::size_t>(2500 / kStep) + 1);
    for (std::size_t n = 1; n < held; ++n) EXPECT_EQ(holder.fired[n] - holder.fired[n - 1], kStep) << n;
    EXPECT_EQ(ai.State().powerupHold, 0) << "the hold ran out";
    const std::int32_t next = ai.State().nextPowerup - holder.fired[held - 1];
    EXPECT_GE(next, 20000 - kStep);
    EXPECT_LE(next, 30000 + kStep);
    // A wreck never fires; its next use is pushed on every step.
    holder.kind = 3;
    const std::size_t before = holder.fired.size();
    ASSERT_NE(ai.vehicle->GetSystemsDamage(), nullptr);
    ai.vehicle->GetSystemsDamage()->wreckLevel = 1.0f;
    ASSERT_TRUE(ai.vehicle->IsWrecked());
    for (int n = 0; n < 5; ++n) {
        Step();
        EXPECT_EQ(ai.State().nextPowerup, qv_Time_GetMechanicsMs() + 30);
    }
    EXPECT_EQ(holder.fired.size(), before);
}
