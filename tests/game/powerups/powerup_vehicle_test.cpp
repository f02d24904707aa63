// Powerups on real vehicles: the gifting tiers under the race's excluded categories, activation requests
// that travel as vehicle input events with the selection switching to new powerups, the manager's step and
// frame on vehicles that are wrecked or finished, and the script interfaces of holders, instances and
// drivers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/network/qv_NetworkPlayer.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_NetworkProperties.h"
#include "game/ai/drivers/CHumanVehicleDriver.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/powerup_effects_TestSupport.h"
#include "game/vehicles/damage/CSystemsDamage.h"

namespace {

using qv_powerup_test::PowerupEffectsTest;

// Stands in for a vehicle's owner whose race state a test can change in the middle of a run. Code
// that asks the owner reads the two public fields at the moment of asking, so a change works from
// the next question on. The record is borrowed: whoever sets it must set it back to null before
// the player it points to goes away.
class FinishingOwner : public qv_vehicle_test::TestOwner {
public:
    using TestOwner::TestOwner;
    bool IsRaceCompleted() const override { return completed; }
    const QV::NetworkPlayer* GetNetworkPlayerRecord() const override { return record; }
    bool completed = false;
    const QV::NetworkPlayer* record = nullptr;
};

class PowerupVehicles : public PowerupEffectsTest {
protected:
    // The race list holds plain pointers to the vehicles, so it is emptied before they are
    // destroyed. The owners in this class's own vector go later, with the fixture object, so they
    // outlive the vehicles that point to them.
    void TearDown() override {
        race.raceVehicles.clear();
        vehicles.clear();
        PowerupEffectsTest::TearDown();
    }
    // Makes a vehicle that the race knows about, with a body lump and a rig that reports to the
    // vehicle. The owner is stored first, because the vehicle is built around its address.
    CVehicle* Finishing(const char* name, int kind) {
        finishing.push_back(std::make_unique<FinishingOwner>(kind));
        CVehicle* car = NewVehicle(name, finishing.back().get());
        bodies.push_back(std::make_unique<QV::Lump>(name));
        car->GetRig().SetUp(bodies.back().get(), nullptr);
        car->GetRig().SetDelegate(car);
        race.raceVehicles.push_back(car);
        return car;
    }
    // A type of the kind, numbered by the manager.
    CPowerupType* Kind(const std::string& name, std::int32_t kind) {
        // The kind is never passed on to the type: DeriveKind works it out from the parameters, so
        // they must be filled in before it runs. The count of 3 set here is the number that the
        // activation checks in the tests start from.
        CPowerupType* type = Type(name);
        CTypeParameters& p = type->parameters;
        if (kind == kPowerupActivated) p.ActivationCount = 3;
        if (kind == kPowerupMomentary) p.TimeCharge = 2.0f;
        if (kind == kPowerupTimed) p.Duration = 5.0f;
        type->DeriveKind();
        type->Finalise();
        return type;
    }
    // The vehicle must carry a holder of exactly this family, since the result of the cast is
    // dereferenced at once.
    static CCurrentPowerupInstances& Holder(const CVehicle* car) {
        return *dynamic_cast<CCurrentPowerupInstances*>(car->GetPowerupHolder());
    }
    // Held through pointers so that an owner keeps its address when the vector grows; the vehicles
    // made earlier still point to it.
    std::vector<std::unique_ptr<FinishingOwner>> finishing;
};

TEST_F(PowerupVehicles, ActivationRequestsTravelAsInputEventsAndTheSelectionFollowsNewPowerups) {
    CVehicle* car = Finishing("car", kVehiclePlayer_Computer);
    CPowerupType* rockets = Kind("ROCKETS", kPowerupActivated);
    CPowerupType* shield = Kind("SHIELD", kPowerupActivated);
    CPowerupType* boost = Kind("BOOST", kPowerupMomentary);
    CCurrentPowerupInstances& holder = Holder(car);
    CPowerupTypeInstance* first = holder.AddPowerup(rockets, QV::CDataObject());
    // The first powerup of an empty holder is selected whether or not switching is on, so only a
    // second one can show the switching.
    EXPECT_EQ(holder.GetSelected(), first);
    // Auto-switching (on for a computer player): the new powerup takes the selection.
    CPowerupTypeInstance* second = holder.AddPowerup(shield, QV::CDataObject());
    EXPECT_EQ(holder.GetSelected(), second);
    EXPECT_FALSE(first->selected);

    // The request is an input event: nothing fires until the vehicles' events are processed.
    holder.RequestActivation(first);
    EXPECT_EQ(first->activations, 3);
    At(1040);
    VehicleInputEvents_ApplyPending();
    EXPECT_EQ(first->activations, 2) << "the event selects and fires the instances of its type id";
    // The second powerup had taken the selection, so the event has moved it back to the first one
    // as well as firing it.
    EXPECT_EQ(holder.GetSelected(), first);
    EXPECT_FALSE(second->selected);

    // A momentary request fires the selected momentary instance and keeps it firing.
    CPowerupTypeInstance* charged = holder.AddPowerup(boost, QV::CDataObject());
    // RequestMomentary takes no instance and acts on the selected one, so the rest of the test
    // means nothing unless the new powerup holds the selection.
    ASSERT_EQ(holder.GetSelected(), charged);
    holder.RequestMomentary();
    At(1080);
    VehicleInputEvents_ApplyPending();
    EXPECT_TRUE(charged->firing);

    // A finished player's requests are dropped.
    static_cast<FinishingOwner*>(car->GetOwner())->completed = true;
    // The race is already completed when the request is made. The check therefore covers the whole
    // path from request to processing, and does not tell at which end the request is dropped.
    holder.RequestActivation(second);
    At(1120);
    VehicleInputEvents_ApplyPending();
    EXPECT_EQ(second->activations, 3);
}

// In a network race every machine decides from the player's published "auto_pup" whether a new powerup takes
// the selection: a player without a network record switches, one that published no setting does not.
TEST_F(PowerupVehicles, ANetworkRaceSwitchesByThePlayersPublishedSetting) {
    // Registered before any player creates its property set and unregistered after the loop, when
    // the last of those players has been destroyed.
    QV::NetworkProperties::Register(nullptr, nullptr);
    race.networked = true;
    // The first two settings both mean that no value is published, yet they differ: without a
    // record the holder switches, while a record lacking the property leaves the selection alone.
    enum Setting { kNoRecord, kUnset, kOn, kOff };
    const struct {
        Setting setting;
        bool switches;
    } cases[] = {{kNoRecord, true}, {kUnset, false}, {kOn, true}, {kOff, false}};
    int n = 0;
    for (const auto& c : cases) {
        QV::NetworkPlayer player;
        player.id = static_cast<std::uint32_t>(n);
        player.CreatePropertySet();
        ASSERT_NE(player.GetPropertySet(), nullptr);
        // For the unset case the property is not created at all, which is different from creating
        // it as false, even though both end with the first powerup selected.
        if (c.setting == kOn || c.setting == kOff)
            player.GetPropertySet()
                ->GetProperties()
                .createProperty(qv_String_Crc32OrZero("auto_pup"))
                ->setBool(c.setting == kOn);
        // The counter goes into both the vehicle's name and its powerup types, such as car0A and
        // car0B, so no two cases share a type.
        const std::string name = "car" + std::to_string(n++);
        CVehicle* car = Finishing(name.c_str(), kVehiclePlayer_RemoteHuman);
        static_cast<FinishingOwner*>(car->GetOwner())->record = c.setting == kNoRecord ? nullptr : &player;
        CCurrentPowerupInstances& holder = Holder(car);
        CPowerupTypeInstance* first = holder.AddPowerup(Kind(name + "A", kPowerupActivated), QV::CDataObject());
        CPowerupTypeInstance* second = holder.AddPowerup(Kind(name + "B", kPowerupActivated), QV::CDataObject());
        EXPECT_EQ(holder.GetSelected(), c.switches ? second : first) << c.setting;
        holder.Clear();
        // The player lives only for this pass of the loop, while the vehicle and its owner stay
        // until TearDown. The borrowed record is dropped here so that it does not dangle.
        static_cast<FinishingOwner*>(car->GetOwner())->record = nullptr;
    }
    race.networked = false;
    QV::NetworkProperties::Unregister();
}

TEST_F(PowerupVehicles, TheStepStopsAMomentaryPowerupOnceActivateIsLetGo) {
    CVehicle* car = Finishing("car", kVehiclePlayer_LocalHuman);
    CPowerupTypeInstance* boost = Holder(car).AddPowerup(Kind("BOOST", kPowerupMomentary), QV::CDataObject());
    // Started directly on the instance instead of through an input event, so that only the
    // manager's step can end the firing.
    boost->BeginMomentary();
    ASSERT_TRUE(boost->firing);
    // The control has to be down before the step runs, because the step reads it to decide whether
    // the firing goes on.
    car->GetControlSlot(kVehicleControl_Activate)->SetInt(1);
    At(1040);
    manager->Update();
    EXPECT_TRUE(boost->firing) << "held: it goes on firing";
    car->GetControlSlot(kVehicleControl_Activate)->SetInt(0);
    At(1080);
    manager->Update();
    EXPECT_FALSE(boost->firing) << "released: the firing ends";
}

TEST_F(PowerupVehicles, HumanInputSelectsOnlyForVehiclesThatAreNotWreckedOrFinished) {
    struct Case {
        const char* what;
        bool wrecked;
        bool completed;
        bool selects;
    };
    // The racing row shows that the input does select a powerup under normal conditions. Without
    // it, the two false rows would also pass if the input never selected anything.
    const Case cases[] = {
        {"racing", false, false, true},
        {"wrecked", true, false, false},
        {"race completed", false, true, false},
    };
    for (const Case& c : cases) {
        CVehicle* car = Finishing(c.what, kVehiclePlayer_LocalHuman);
        CPowerupTypeInstance* held = Holder(car).AddPowerup(Kind(std::string("SHIELD") + c.what, kPowerupActivated),
                                                            QV::CDataObject());
        // Adding the first powerup already selects it, so the mark is cleared by hand; a true
        // value afterwards can only come from the input handling.
        held->selected = false;
        if (c.wrecked) car->GetSystemsDamage()->wreckLevel = 1.0f;
        static_cast<FinishingOwner*>(car->GetOwner())->completed = c.completed;
        manager->HandleHumanInputOn(car, 0);
        EXPECT_EQ(held->selected, c.selects) << c.what;
    }
}

// ---- Script interfaces -------------------------------------------------------------------------------------

TEST_F(PowerupVehicles, HoldersAndInstancesAnswerScriptsThroughTheirInterfaces) {
    CVehicle* car = Finishing("car", kVehiclePlayer_Computer);
    CCurrentPowerupInstances& holder = Holder(car);
    CPowerupTypeInstance* nitro = holder.AddPowerup(Kind("NITRO", kPowerupActivated), QV::CDataObject());
    CCurrentPowerupInstances::SetGlobal(*context->GetLua(), "held", &holder);

    // The type was named in upper case and is asked for in lower case, so this also shows that the
    // lookup ignores letter case.
    EXPECT_EQ(Eval("return held:GetPowerupByName('nitro') == held:GetCurrentlySelectedPowerup()"), "true")
        << "one instance, one table";
    EXPECT_EQ(Eval("return held:GetPowerupByName('ghost')"), "nil");
    // Called with a dot, the method receives no object. Eval hands back the text of the script
    // error, which is how the message can be compared.
    const std::string error = Eval("return held.GetCurrentlySelectedPowerup()");
    EXPECT_NE(error.find("Attempt to call null object (did you type '.' instead of ':') method "
                         "GetCurrentlySelectedPowerup in class __LUA_PowerupInstances_interface?"),
              std::string::npos)
        << error;
    // Firing through the script takes one activation, from 3 down to 2, just as a native request
    // does.
    EXPECT_EQ(Eval("held:GetCurrentlySelectedPowerup():FireActivated() return 'fired'"), "fired");
    EXPECT_EQ(nitro->activations, 2);

    // An inactive instance is not found by name; the vehicle's own method gives the same holder.
    CVehicle::SetGlobal(*context->GetLua(), "car", car);
    EXPECT_EQ(Eval("return car:GetPowerups() == held"), "true");
    nitro->active = false;
    EXPECT_EQ(Eval("return held:GetPowerupByName('NITRO')"), "nil");

    // A script keeping an instance's table after the instance went reaches nothing.
    nitro->active = true;
    // The instance is active again, so the lookup finds it. The table goes into a Lua global
    // because it must survive from this script to the next one.
    ASSERT_EQ(Eval("kept = held:GetPowerupByName('NITRO') return 'kept'"), "kept");
    // From here on the native pointer to the instance must not be used either.
    holder.Clear();
    EXPECT_NE(Eval("kept:FireActivated()").find("Attempt to call null object"), std::string::npos);
}

TEST_F(PowerupVehicles, ADriverReadsTheControlsOfTheVehicleItDrives) {
    CVehicle* car = Finishing("car", kVehiclePlayer_LocalHuman);
    CHumanVehicleDriver driver(nullptr, 0, car);
    struct Case {
        VehicleControl control;
        const char* method;
        float value;
        const char* text;
    };
    // Each value is different, so a method that read another control's slot would give the wrong
    // text. All are exact in binary, so they print without rounding digits.
    const Case cases[] = {
        {kVehicleControl_Left, "GetControlLeft", 0.25f, "0.25"},
        {kVehicleControl_Right, "GetControlRight", 0.5f, "0.5"},
        {kVehicleControl_Throttle, "GetControlAccelerate", 1.0f, "1"},
        {kVehicleControl_Brake, "GetControlBrake", 0.75f, "0.75"},
        {kVehicleControl_HandBrake, "GetControlHandbrake", 0.125f, "0.125"},
    };
    // All controls are set before the first one is read, so a mix-up between two slots shows
    // instead of reading an untouched value.
    for (const Case& c : cases) car->GetControlSlot(c.control)->SetFloat(c.value);
    CVehicleDriver::SetGlobal(*context->GetLua(), "driver", &driver);
    for (const Case& c : cases) EXPECT_EQ(Eval(std::string("return driver:") + c.method + "()"), c.text) << c.method;
}

}  // namespace
