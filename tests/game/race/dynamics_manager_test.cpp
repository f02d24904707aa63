// The dynamics manager: how set and scale changes of several script contexts combine, withdrawal, the
// undo history's view of the changes, the reset, and the three Lua methods.
#include "game/race/CDynamicsManager.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace dynamics_manager_test {

// A script context that owns changes; it logs what it is told.
class ContextRecorder : public IParameterChangeRecorder {
public:
    explicit ContextRecorder(const char* name) : m_name(name) {}
    // Each call becomes one text line, so a test compares kind, operation, value and call order in
    // one vector. A joint strength set of 0.5 by A reads "record A 2/1 0.500000"; std::to_string
    // gives the six decimals. The owner argument is dropped, because the tests look only at which
    // context was told.
    void RecordChange(int kind, int operation, float value, IParameterChangeOwner*) override {
        log.push_back("record " + m_name + " " + std::to_string(kind) + "/" + std::to_string(operation) + " " +
                      std::to_string(value));
    }
    // A withdrawal carries no value, so its line ends after the operation, as in "forget A 2/1".
    // It shares the log with RecordChange, which lets a test see that the old change is forgotten
    // before its replacement is recorded.
    void ForgetChange(int kind, int operation, IParameterChangeOwner*) override {
        log.push_back("forget " + m_name + " " + std::to_string(kind) + "/" + std::to_string(operation));
    }
    std::vector<std::string> log;

private:
    std::string m_name;
};

// The race as the manager sees it: the current recorder and whether changes are recorded.
class RecorderRace : public IVehicleRace {
public:
    // One flag answers both network questions, so the two can't disagree within a test. With it
    // set, the manager's changes enter the undo history; with it clear, a withdrawn change is
    // released at once.
    bool IsNetworked() const override { return networked; }
    bool IsInNetworkSession() const override { return networked; }
    void QueueTrailer(CVehicle*, const char*, const char*) override {}
    int GetRaceState() const override { return 0; }
    bool IsRaceRunning() const override { return true; }
    ICrashSoundsDefinition* GetDefaultCrashSounds() const override { return nullptr; }
    IParameterChangeRecorder* GetCurrentParameterChangeRecorder() const override { return current; }
    int GetVehicleCount() const override { return 0; }
    CVehicle* GetVehicle(int) const override { return nullptr; }
    // The context that owns the next change. Tests switch it just before each call to play several
    // scripts in turn; while it is null, changes are still made but no context is told of them.
    IParameterChangeRecorder* current = nullptr;
    bool networked = false;
};

// Walks the parameter's linked list from its first event. With activeOnly false, withdrawn events
// still held for the history count too, so comparing both counts tells a withdrawn event from a
// deleted one. An empty list gives 0.
int CountEvents(const CDynamicsManager& manager, int parameter, bool activeOnly) {
    int count = 0;
    for (const CDynamicsParameterConfigEvent* e = manager.GetFirstEvent(parameter); e; e = e->next) {
        if (!activeOnly || e->IsActive()) ++count;
    }
    return count;
}

class DynamicsManagerTest : public ::testing::Test {
protected:
    // The race and the clock are in place before a test body makes its manager. The start time of
    // 1000 ms is what the tests later compare with, for instance as the mark in the activity
    // window.
    void SetUp() override {
        Vehicles_SetRace(&race);
        qv_Time_SetMechanicsMs(1000);
    }
    // Managers are locals of the test bodies, so they are gone before this runs, while race, a and
    // b still exist. Everything restored here is process-wide; a leftover race pointer would
    // dangle once the fixture is destroyed.
    void TearDown() override {
        qv_DynHistory_Clear();
        Vehicles_SetRace(nullptr);
        qv_Time_ResetMechanicsState();
        qv_DynMedium_SetGravity(kEarthGravity);
        // Managers set the physics' small-object speed limit; 0 turns the clamp off again.
        qv_Physics_SetLightBodySpeedLimit(0.0f);
    }
    static constexpr float kEarthGravity = 9.80665f;

    RecorderRace race;
    ContextRecorder a{"A"};
    ContextRecorder b{"B"};
};

// The base of the joint strength is 1, so 3.0 lies 2 away and 0.5 only 0.5 away: B's value wins
// although A was first. When B withdraws, A's value takes effect again without being set anew.
TEST_F(DynamicsManagerTest, TheSetValueFarthestFromTheBaseWinsAndAContextsSecondSetReplacesItsFirst) {
    CDynamicsManager manager;
    EXPECT_EQ(CDynamicsManager::GetInstance(), &manager);
    const int joint = CDynamicsManager::kJointStrengthMultiplier;
    race.current = &a;
    // The activity window is shared by the whole process, so it is emptied first; otherwise marks
    // from earlier code would spoil the count of one expected after a single set.
    qv_ActivityWindow_Clear();
    manager.SetParameter(joint, 0.5f);
    // The change is marked in the activity window at its mechanics time.
    std::int32_t marked = -1;
    ASSERT_EQ(qv_ActivityWindow_GetCount(), 1u);
    ASSERT_TRUE(qv_ActivityWindow_GetEntry(0, &marked, nullptr));
    EXPECT_EQ(marked, 1000);
    race.current = &b;
    manager.SetParameter(joint, 3.0f);
    EXPECT_FLOAT_EQ(manager.GetEffectiveValue(joint), 3.0f);
    EXPECT_EQ(a.log, (std::vector<std::string>{"record A 2/1 0.500000"}));

    // A change is found by parameter, operation and owner together. Only B's override goes; A's
    // event stays in the list and decides the value again.
    EXPECT_TRUE(manager.EndChange(joint, kQvParameterChangeOverride, &b));
    EXPECT_FLOAT_EQ(manager.GetEffectiveValue(joint), 0.5f);
    EXPECT_EQ(CountEvents(manager, joint, false), 1) << "without recording, a withdrawn change is released";

    // A's second set withdraws its first: one active event, with the new value.
    race.current = &a;
    // Clearing the log first leaves only the lines of the second set, so the comparison also
    // proves that nothing else was told.
    a.log.clear();
    manager.SetParameter(joint, 0.8f);
    EXPECT_EQ(a.log, (std::vector<std::string>{"forget A 2/1", "record A 2/1 0.800000"}));
    EXPECT_EQ(CountEvents(manager, joint, true), 1);
    EXPECT_FLOAT_EQ(manager.GetEffectiveValue(joint), 0.8f);

    // A set back to the base value only withdraws the context's change.
    manager.SetParameter(joint, 1.0f);
    EXPECT_EQ(CountEvents(manager, joint, false), 0);
    EXPECT_FLOAT_EQ(manager.GetEffectiveValue(joint), 1.0f);

    // Withdrawing what does not exist answers false and changes nothing.
    EXPECT_FALSE(manager.EndChange(joint, kQvParameterChangeOverride, &b));
    // A did own an override but never a scale, so the operation has to match as well as the owner.
    EXPECT_FALSE(manager.EndChange(joint, kQvParameterChangeScale, &a));
    EXPECT_FLOAT_EQ(manager.GetEffectiveValue(joint), 1.0f);
}

// Set values compete, but scales combine: two factors of 2 give 4 times the base, and withdrawing
// A's leaves 2 times. After each step the gravity of the dynamics is read as well, since the
// manager has to pass the new product on without being asked.
TEST_F(DynamicsManagerTest, GravityScalesOfTwoContextsMultiplyAndReachTheDynamicsAsADownwardVector) {
    CDynamicsManager manager;
    const float base = manager.GetBaseValue(CDynamicsManager::kGravity);
    EXPECT_FLOAT_EQ(qv_DynMedium_GetGravity(), base);
    race.current = &a;
    manager.ScaleParameter(CDynamicsManager::kGravity, 2.0f);
    race.current = &b;
    manager.ScaleParameter(CDynamicsManager::kGravity, 2.0f);
    EXPECT_FLOAT_EQ(manager.GetEffectiveValue(CDynamicsManager::kGravity), 4.0f * base);
    EXPECT_FLOAT_EQ(qv_DynMedium_GetGravity(), 4.0f * base);
    EXPECT_TRUE(manager.EndChange(CDynamicsManager::kGravity, kQvParameterChangeScale, &a));
    EXPECT_FLOAT_EQ(qv_DynMedium_GetGravity(), 2.0f * base);

    // The reset deletes every change and restores the base gravity.
    manager.Reset();
    EXPECT_EQ(CountEvents(manager, CDynamicsManager::kGravity, false), 0);
    EXPECT_FLOAT_EQ(qv_DynMedium_GetGravity(), base);
}

// Traces one change through the history: made at 1000, withdrawn at 1200, then undone to 1100 and
// to 900. The event has to survive its withdrawal, or the first undo would have nothing to bring
// back.
TEST_F(DynamicsManagerTest, WhileRecordingAWithdrawnChangeStaysInactiveUntilTheHistoryReleasesIt) {
    race.networked = true;
    CDynamicsManager manager;
    const int pinball = CDynamicsManager::kPinballStrength;
    race.current = &a;
    manager.SetParameter(pinball, 5.0f);
    EXPECT_EQ(qv_DynHistory_Count(), 1u);

    qv_Time_SetMechanicsMs(1200);
    ASSERT_TRUE(manager.EndChange(pinball, kQvParameterChangeOverride, &a));
    // An assertion rather than an expectation, because the first event is dereferenced below and
    // an empty list would give a null pointer.
    ASSERT_EQ(CountEvents(manager, pinball, false), 1);
    EXPECT_EQ(CountEvents(manager, pinball, true), 0);
    EXPECT_EQ(manager.GetFirstEvent(pinball)->GetWithdrawnAt(), 1200);
    EXPECT_FLOAT_EQ(manager.GetPinballStrength(), 0.0f);

    // Back past the withdrawal: active again, and its context is told again.
    a.log.clear();
    // The target 1100 lies between the making at 1000 and the withdrawal at 1200, so only the
    // withdrawal is taken back. The log was cleared just before, so its one line comes from the
    // undo itself.
    qv_DynHistory_UndoTo(1100);
    EXPECT_EQ(CountEvents(manager, pinball, true), 1);
    EXPECT_FLOAT_EQ(manager.GetPinballStrength(), 5.0f);
    EXPECT_EQ(a.log, (std::vector<std::string>{"record A 1/1 5.000000"}));
    // Back past the making: the change never happened.
    qv_DynHistory_UndoTo(900);
    EXPECT_EQ(CountEvents(manager, pinball, false), 0);
    EXPECT_FLOAT_EQ(manager.GetPinballStrength(), 0.0f);
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
}

// History entries refer to changes the manager owns, so they have to leave the history together
// with it. Here no context is current, which also shows that changes without an owner are entered
// and removed like others.
TEST_F(DynamicsManagerTest, TheManagersEndTakesItsChangesOutOfTheHistory) {
    race.networked = true;
    {
        // The inner block ends the manager's life in the middle of the test, so the history and
        // the instance pointer can be checked afterwards.
        CDynamicsManager manager;
        manager.ScaleParameter(CDynamicsManager::kGravity, 3.0f);
        manager.SetParameter(CDynamicsManager::kPinballStrength, 2.0f);
        EXPECT_EQ(qv_DynHistory_Count(), 2u);
    }
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    EXPECT_EQ(CDynamicsManager::GetInstance(), nullptr);
    // With no entries left this does nothing. Had the manager left any behind, undoing to time 0
    // would reach into changes that no longer exist.
    qv_DynHistory_UndoTo(0);
}

TEST_F(DynamicsManagerTest, ScriptsChangeTheParametersThroughTheThreeMethods) {
    CDynamicsManager manager;
    QV::CLuaState lua;
    CDynamicsManager::SetGlobal(lua, "DynamicsManager", &manager);
    lua_State* L = lua.getState();
    // Returns an empty string on success, else the error text, with "?" for an error value that
    // has no text. The text is copied into a std::string before lua_settop clears the stack,
    // because the pointer from lua_tostring is only good while the value stays there.
    const auto run = [L](const char* chunk) {
        const bool ok = luaL_loadstring(L, chunk) == 0 && lua_pcall(L, 0, 0, 0) == 0;
        std::string error = ok ? "" : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, 0);
        return error;
    };
    // A set equal to the base value makes no event: pinball stays off.
    EXPECT_EQ(run("DynamicsManager:SetPinballStrength(0)"), "");
    EXPECT_EQ(manager.GetFirstEvent(CDynamicsManager::kPinballStrength), nullptr);
    EXPECT_FLOAT_EQ(manager.GetPinballStrength(), 0.0f);

    // All three methods run in one chunk, so an error in any of them would show in the returned
    // text. Each value differs from its base, so each call makes a real change.
    EXPECT_EQ(run("DynamicsManager:SetPinballStrength(2.5) DynamicsManager:SetJointStrengthMultiplier(4) "
                  "DynamicsManager:ScaleGravity(0.5)"),
              "");
    EXPECT_FLOAT_EQ(manager.GetPinballStrength(), 2.5f);
    EXPECT_FLOAT_EQ(manager.GetEffectiveValue(CDynamicsManager::kJointStrengthMultiplier), 4.0f);
    EXPECT_FLOAT_EQ(manager.GetEffectiveValue(CDynamicsManager::kGravity),
                    0.5f * manager.GetBaseValue(CDynamicsManager::kGravity));

    // A wrong argument fails in the stack read and changes nothing; '.' instead of ':' names the method.
    EXPECT_NE(run("DynamicsManager:ScaleGravity('steep')"), "");
    EXPECT_NE(run("DynamicsManager:ScaleGravity()"), "");
    EXPECT_FLOAT_EQ(manager.GetEffectiveValue(CDynamicsManager::kGravity),
                    0.5f * manager.GetBaseValue(CDynamicsManager::kGravity));
    // With '.' the number 2 lands in the place of the object, so the call fails before any scale
    // is read. The message has to name the method and the class, which is what a script writer
    // needs to find the wrong call.
    const std::string dot = run("DynamicsManager.ScaleGravity(2)");
    EXPECT_NE(dot.find("method ScaleGravity in class CDynamicsManager"), std::string::npos) << dot;
}

TEST_F(DynamicsManagerTest, ABouncedBodyNeverEndsFasterThanTheMaximumPinballSpeed) {
    // The limit is turned off before the manager is made, so the values read back below can only
    // come from the manager's constructor.
    qv_Physics_SetLightBodySpeedLimit(0.0f);
    CDynamicsManager manager;
    // Works out to 355 * 0.44704 = 158.6992 metres per second.
    const float cap = 355.0f * 0.44704f;  // the parameter's default, in metres per second
    ASSERT_FLOAT_EQ(manager.GetMaxPinballSpeed(), cap);
    // The manager also holds light objects below the small-object speed limit (447 mph by default).
    float light_speed = 0.0f, light_squared = 0.0f, light_mass = 0.0f;
    qv_Physics_GetLightBodySpeedLimit(&light_speed, &light_squared, &light_mass);
    EXPECT_FLOAT_EQ(light_speed, 447.0f * 0.44704f);
    EXPECT_FLOAT_EQ(light_squared, light_speed * light_speed);
    EXPECT_FLOAT_EQ(light_mass, 200.0f);
    QV::Lump lump("ball");
    qvPhysicsObject body;
    body.lump = &lump;
    // Lump and body point at each other, as the manager gets only the lump and has to find the
    // body through it. Both links are cut at the end of the test, before the two locals are
    // destroyed.
    lump.physicsObject = &body;
    // Packs the event into raw bytes, the form in which PlayEvent takes it. The size argument
    // changes only the length that is claimed; the whole event is copied in any case, so a false
    // size can be tried without reading past the buffer.
    const auto play = [&manager](QV::Lump* node, qvV3 change, int size = sizeof(PinballVelocityChange)) {
        const PinballVelocityChange event{node, change};
        std::uint8_t data[sizeof event];
        std::memcpy(data, &event, sizeof event);
        manager.PlayEvent(CDynamicsManager::kPinballVelocityEvent, data, size);
    };
    struct Case {
        const char* what;
        qvV3 start;
        qvV3 change;
        bool frozen;
        qvV3 expected;
    };
    // The first case ends at (1, 2, 0), about 2.24 m/s and far below the cap. The second would
    // reach 1000 and is cut to about 158.7 along z. In the third the kick of 500 must leave no
    // trace, not even a capped one.
    const Case cases[] = {
        {"a small kick adds", {1, 0, 0}, {0, 2, 0}, false, {1, 2, 0}},
        {"a large kick is capped along its direction", {0, 0, 0}, {0, 0, 1000}, false, {0, 0, cap}},
        {"a frozen body keeps its velocity", {1, 0, 0}, {0, 500, 0}, true, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one body, so its velocity and frozen flag are written anew each time and
        // no case depends on the one before.
        body.velocity = c.start;
        body.frozen = c.frozen ? 1 : 0;
        play(&lump, c.change);
        EXPECT_NEAR(body.velocity.x, c.expected.x, 1e-3f);
        EXPECT_NEAR(body.velocity.y, c.expected.y, 1e-3f);
        EXPECT_NEAR(body.velocity.z, c.expected.z, 1e-3f);
    }
    // Malformed data and a node without a body change nothing.
    body.frozen = 0;
    body.velocity = {1, 1, 1};
    play(&lump, {5, 5, 5}, 16);
    QV::Lump bare("bare");
    play(&bare, {5, 5, 5});
    EXPECT_FLOAT_EQ(body.velocity.y, 1.0f);
    lump.physicsObject = nullptr;
    body.lump = nullptr;
}

// The race owns the manager: it exists as soon as the race is constructed, and a new start keeps
// the same object but drops its changes. That is why the old pointer may still be used after the
// setup call.
TEST_F(DynamicsManagerTest, TheRaceMakesTheManagerResetsItAtEveryStartAndDeletesItWithItsCleanUp) {
    CGameRace race_object(true);
    CDynamicsManager* manager = race_object.GetDynamicsManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(CDynamicsManager::GetInstance(), manager);
    manager->SetParameter(CDynamicsManager::kPinballStrength, 3.0f);
    EXPECT_TRUE(race_object.SetupETDynamicsManager());
    EXPECT_FLOAT_EQ(manager->GetPinballStrength(), 0.0f);
    EXPECT_EQ(manager->GetFirstEvent(CDynamicsManager::kPinballStrength), nullptr);
    // From here on the local pointer dangles, so the checks ask the race and the class for null
    // instead of touching it.
    EXPECT_TRUE(race_object.CleanupOnce());
    EXPECT_EQ(race_object.GetDynamicsManager(), nullptr);
    EXPECT_EQ(CDynamicsManager::GetInstance(), nullptr);
}

}  // namespace dynamics_manager_test
