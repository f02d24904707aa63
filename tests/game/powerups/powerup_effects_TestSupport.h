// Shared by the powerup target and effect tests: the dynamics fixture with the vehicles' record, a game
// script context (the action scripts and the parameter blocks live there), a test race that lists the
// vehicles, vehicles with bodies placed in the world, and a type with one effect definition.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CPowerupEffectInstance.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/vehicle_TestSupport.h"

namespace qv_powerup_test {

inline constexpr std::int32_t kPowerupStepMs = 40;

// The test race with a world root (the level whose octree and collision the powerups search), and VFX
// anchors that give every vehicle one attach point at its origin for any position tag (as a race's default
// anchor does).
class PowerupRace : public qv_vehicle_test::TestRace {
public:
    QV::Lump* GetWorldRoot() const override { return world; }
    bool FindVfxAnchor(const char*, const char*, std::vector<VehicleVfxAttachPoint>* out) override {
        *out = {VehicleVfxAttachPoint{}};
        return true;
    }
    QV::Lump* world = nullptr;
};

class PowerupEffectsTest : public qv_vehicle_test::VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        PropertyClassRegistry_Reset();
        lua = std::make_unique<QV::CLua>();
        context = std::make_unique<QV::CXMLScriptContext>(lua.get());
        qv_Lua_SetGameScriptContext(context.get());
        Vehicles_SetRace(&race);
        qv_Time_SetMechanicsStep(kPowerupStepMs / 1000.0f);
        qv_DynHistory_Clear();
        At(1000);
        manager = std::make_unique<CPowerupManager>(nullptr);
    }
    void TearDown() override {
        instances.clear();
        types.clear();
        manager.reset();
        qv_DynHistory_Clear();
        race.raceVehicles.clear();
        vehicles.clear();
        bodies.clear();
        Vehicles_SetRace(nullptr);
        qv_Lua_SetGameScriptContext(nullptr);
        context.reset();
        lua.reset();
        qv_Time_SetMechanicsMs(0);
        VehicleTest::TearDown();
    }
    static void At(std::int32_t ms) { qv_Time_SetMechanicsMs(ms); }

    // A vehicle of the player kind with a body at the position, listed by the race.
    CVehicle* Car(const char* name, const qvV3& position, int kind = kVehiclePlayer_Computer) {
        owners.push_back(std::make_unique<qv_vehicle_test::TestOwner>(kind));
        CVehicle* car = NewVehicle(name, owners.back().get());
        bodies.push_back(std::make_unique<QV::Lump>(name));
        QV::Lump* lump = bodies.back().get();
        lump->SetPosition(position);
        car->GetRig().SetUp(lump, nullptr);
        car->GetRig().SetDelegate(car);
        race.raceVehicles.push_back(car);
        return car;
    }
    // A type of the name with one effect definition.
    CPowerupType* Type(const std::string& name) {
        types.push_back(std::make_unique<CPowerupType>(manager.get(), name));
        CPowerupType* type = types.back().get();
        type->AddEffectDefinition();
        return type;
    }
    static CPowerupEffectDefinition& Effect(CPowerupType* type) { return *type->GetEffects().front(); }
    // A held instance of the type for the vehicle, its activation at the time.
    CPowerupTypeInstance* Held(CPowerupType* type, CVehicle* vehicle, std::int32_t activation) {
        instances.push_back(std::make_unique<CPowerupTypeInstance>(type, vehicle, QV::CDataObject()));
        instances.back()->preFireTime = activation;
        return instances.back().get();
    }
    static CPowerupEffectInstance* EffectOf(CPowerupTypeInstance* instance) { return instance->GetEffects().front().get(); }
    // Adds an action of the kind with the script text (empty: no script).
    CPowerupAction& Action(CPowerupType* type, PowerupActionKind kind, const std::u16string& script) {
        CPowerupAction& action = Effect(type).AddAction(kind);
        if (!script.empty()) action.CompileScript(script, context.get());
        return action;
    }
    // Runs Lua in the game script context; the first result as text ("error: ..." when it fails).
    std::string Eval(const std::string& text) {
        QV::CStack stack(*context->GetLua());
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string error = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, base);
            return error;
        }
        std::string result;
        if (lua_isnil(L, -1)) result = "nil";
        else if (lua_isboolean(L, -1)) result = lua_toboolean(L, -1) ? "true" : "false";
        else if (const char* s = lua_tostring(L, -1)) result = s;
        lua_settop(L, base);
        return result;
    }

    std::unique_ptr<QV::CLua> lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
    PowerupRace race;
    std::unique_ptr<CPowerupManager> manager;
    std::vector<std::unique_ptr<CPowerupType>> types;
    std::vector<std::unique_ptr<CPowerupTypeInstance>> instances;
    std::vector<std::unique_ptr<qv_vehicle_test::TestOwner>> owners;
    std::vector<std::unique_ptr<QV::Lump>> bodies;  // the vehicles' body lumps, after the vehicles go
};

}  // namespace qv_powerup_test
