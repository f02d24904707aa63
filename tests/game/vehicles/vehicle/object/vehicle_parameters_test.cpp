// The vehicle's tuning parameters: the combination rule, clamping, ending changes, the networked undo
// history, the special parameters, the name look-ups, the read-outs, multiplier sets and the script forms.
#include <gtest/gtest.h>
#include <lauxlib.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleParameterRanges.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/profile/PlayerProfileKeys.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/tuning/HandlingMethod.h"
#include "game/tuning/IParameterChangeRecorder.h"
#include "game/vehicles/handling/CTowingVehicleParameterChangeRecorder.h"
#include "game/vehicles/vehicle/object/CVehicleConfigEvent.h"
#include "game/vehicles/handling/IVehicleTriadManager.h"
#include "game/vehicles/vehicle/object/VehicleAttachments.h"
#include "game/vehicles/vehicle/object/VehicleReplayPlayback.h"
#include "game/tuning/VehicleParameterNames.h"
#include "game/vehicles/car/VehicleFlags.h"
#include "support/system/log_capture.h"
#include "vehicle_TestSupport.h"

namespace {

using qv_vehicle_test::TestOwner;
using qv_vehicle_test::TestRace;
using qv_vehicle_test::VehicleTest;

// Logs what it is told.
class SpyRecorder : public IParameterChangeRecorder {
public:
    // The name only labels the log lines, so a test that uses several recorders can tell from the
    // text which of them was told something.
    explicit SpyRecorder(std::string name) : m_name(std::move(name)) {}
    // The owner is left out of the log, so a line identifies a change by parameter number, mode
    // and value alone. std::to_string writes a float with six decimals, which is why the tests
    // compare with text such as "record B 25/1 2.000000".
    void RecordChange(int kind, int operation, float value, IParameterChangeOwner* owner) override {
        (void)owner;
        log.push_back("record " + m_name + " " + std::to_string(kind) + "/" + std::to_string(operation) + " " +
                      std::to_string(value));
    }
    // An ending carries no value, so a "forget" line stops after the mode. Comparing the whole log
    // with one "forget" line therefore also proves that no "record" line came with it.
    void ForgetChange(int kind, int operation, IParameterChangeOwner* owner) override {
        (void)owner;
        log.push_back("forget " + m_name + " " + std::to_string(kind) + "/" + std::to_string(operation));
    }
    // In call order and never emptied by the recorder itself; tests clear it before the step they
    // want to watch.
    std::vector<std::string> log;

private:
    std::string m_name;
};

// A race with a recorder stack top and computer scales.
class ParameterRace : public TestRace {
public:
    // The vehicle asks the race for the source of a change when the caller does not pass one, as
    // the flag setter and the script methods do. Null means that the base value is meant.
    IParameterChangeRecorder* GetCurrentParameterChangeRecorder() const override { return current; }
    // The two scales differ from each other and from 1, so a factor that took the wrong scale, or
    // none, shows up in the result.
    float GetComputerArmourScale() const override { return 2.0f; }
    float GetComputerOffenceScale() const override { return 3.0f; }
    // Answers for one key only, and only while a test has lent it a tree. A false return leaves
    // the output untouched, which stands for a balancing without that entry.
    bool GetBalancingEntry(const char* key, QV::CDataObject* out) const override {
        if (!networkTriad || std::string(key) != "MP_TRIAD") return false;
        networkTriad->CopyIntoRoot(*out);
        return true;
    }
    // Not owned: it points at a recorder of the fixture, and a test changes it between calls to
    // play different sources.
    IParameterChangeRecorder* current = nullptr;
    const QV::CDataObject* networkTriad = nullptr;  // the balancing's "MP_TRIAD", when it has one
};

// Counts the destructions of events (every event of the vehicle is one of these through the chain).
int CountEvents(const CVehicle* car, int index) {
    // Walks from the oldest event to the newest and counts what is linked, not what is in force.
    // In a networked race an ended change still counts here until the history lets go of it.
    int n = 0;
    for (const CVehicleConfigEvent* e = car->GetParameterChain(index).oldest; e; e = e->newer) ++n;
    return n;
}

// A vehicle with a real wheels attachment, so that parameter changes reach an actual dynamics
// block. The tests compare three views of one change: the block's effective value, the vehicle's
// chain of events and the recorder's log.
class VehicleParameters : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        car = NewVehicle("Racer", &owner);
        // The attachment is created by class name further down, so the class has to be registered
        // before that call.
        QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
        lumps.push_back(std::make_unique<QV::Lump>("car body"));
        car->GetRig().SetUp(lumps.back().get(), nullptr);
        car->GetRig().SetDelegate(car);
        qvDynRigAttachmentArgs args{"wheel_names a b c d", nullptr};
        // The rig creates attachments by name and returns a general type. The cast yields null
        // when the name is unknown or belongs to another class, and the assertion then stops the
        // set-up before the pointer is used.
        auto* dynamics = dynamic_cast<qvDynWheelsAttachment*>(car->GetRig().CreateAttachment("DynamicsWheels", &args));
        ASSERT_NE(dynamics, nullptr);
        car->AdoptAttachment(dynamics);
        // Taken from the attachment's own dynamics vehicle and not owned here, so it is valid only
        // as long as the car is.
        block = dynamics->GetVehicle()->setup.get();
        // The history stamps its entries with this clock. Every test starts from the same known
        // time, whatever the test before it left behind.
        qv_Time_SetMechanicsMs(1000);
    }
    void TearDown() override {
        // The race is a member of this fixture while the pointer to it is global, so it is
        // withdrawn before anything is destroyed.
        Vehicles_SetRace(nullptr);
        // Vehicles go while the lumps their rigs were set up on still exist. A vehicle also takes
        // its own entries out of the history as it goes, so the clearing on the next line deals
        // only with what is left.
        vehicles.clear();
        qv_DynHistory_Clear();
        lumps.clear();
        VehicleTest::TearDown();
    }
    // Sets the base value (no recorder) and clears the block's changed flag.
    void Base(int index, float value) {
        // A null recorder makes this a change of the base value instead of an event in the chain.
        // Setting the base can mark the block changed, so the flag is cleared afterwards and a
        // later check sees only the test's own step.
        car->OverrideParameter(value, index, nullptr);
        block->changed.store(false);
    }
    // Only a networked race makes parameter changes file entries in the history, so the undo tests
    // call this before their first change. Otherwise an ended change is unlinked at once.
    void Networked() {
        race.networked = true;
        Vehicles_SetRace(&race);
    }

    TestOwner owner{kVehiclePlayer_LocalHuman};
    // Owned by the base fixture's list of vehicles, in which it is the first entry. It dangles
    // once that entry is erased or the list is cleared.
    CVehicle* car = nullptr;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    qvDynVehicleSetup* block = nullptr;
    ParameterRace race;
    SpyRecorder a{"A"};
    SpyRecorder b{"B"};
    SpyRecorder c{"C"};
};

// The effective value is the winning override, or the base without one, times all multipliers.
// With base 10, overrides of 13 and 5 lie 3 and 5 away, so 5 wins; 15 and 5 are both 5 away, so
// the one made first wins.
TEST_F(VehicleParameters, TheOverrideFarthestFromTheBaseWinsTheOlderOnTiesAndMultipliersScaleIt) {
    constexpr int kGrip = kQvVpFrontGrip;  // range 0 to 100: the table's values stay inside it
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> changes;  // mode, value; one recorder each
        float base;
        float effective;
    };
    // The tie is tried in both orders, which shows that age decides and not the sign or the size
    // of the value. In the last row no override exists, so the base itself is scaled: 10 x 1.5 x
    // 0.5 = 7.5.
    const Case cases[] = {
        {"+3 then -5", {{1, 13.0f}, {1, 5.0f}}, 10.0f, 5.0f},
        {"+5 then -5: the older", {{1, 15.0f}, {1, 5.0f}}, 10.0f, 15.0f},
        {"-5 then +5: the older", {{1, 5.0f}, {1, 15.0f}}, 10.0f, 5.0f},
        {"override 10 with 2.0 and 0.5", {{1, 10.0f}, {2, 2.0f}, {2, 0.5f}}, 0.0f, 10.0f},
        {"multipliers scale the base", {{2, 1.5f}, {2, 0.5f}}, 10.0f, 7.5f},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        car->ClearParameterChanges();
        Base(kGrip, test.base);
        // The events keep pointers to their recorders, and a recorder's address is its identity.
        // Holding them by unique_ptr keeps those addresses fixed while the vector grows.
        std::vector<std::unique_ptr<SpyRecorder>> recorders;
        for (const auto& [mode, value] : test.changes) {
            // A fresh source for each change, because a source holds one change of each mode. With
            // a shared recorder the second override would replace the first and there would be
            // nothing to choose between.
            recorders.push_back(std::make_unique<SpyRecorder>("r"));
            if (mode == 1) car->OverrideParameter(value, kGrip, recorders.back().get());
            else car->MultiplyParameter(value, kGrip, recorders.back().get());
        }
        EXPECT_FLOAT_EQ(block->Get(kGrip), test.effective);
        EXPECT_EQ(CountEvents(car, kGrip), static_cast<int>(test.changes.size()));
        // Has to come before the end of the loop body, where the recorders that the events point
        // to are destroyed.
        car->ClearParameterChanges();
        EXPECT_FLOAT_EQ(block->Get(kGrip), test.base) << "clearing gives the base back";
    }
}

TEST_F(VehicleParameters, ASourceKeepsOneChangeOfEachModeAndAnOverrideAtTheBaseOnlyEndsItsEarlierOne) {
    Base(kQvVpRearGrip, 10.0f);
    car->OverrideParameter(20.0f, kQvVpRearGrip, &a);
    car->OverrideParameter(5.0f, kQvVpRearGrip, &b);
    car->MultiplyParameter(1.5f, kQvVpRearGrip, &a);
    EXPECT_FLOAT_EQ(block->Get(kQvVpRearGrip), 30.0f);
    // Unlike an override equal to the base, a multiplier of 1.0 is kept as an event although it
    // alters no value: the count rises to 4 and the result stays 30.
    car->MultiplyParameter(1.0f, kQvVpRearGrip, &b);
    EXPECT_EQ(CountEvents(car, kQvVpRearGrip), 4) << "a multiplier of 1.0 is a change";
    EXPECT_FLOAT_EQ(block->Get(kQvVpRearGrip), 30.0f);

    a.log.clear();
    car->OverrideParameter(10.0f, kQvVpRearGrip, &a);  // the base: A's 20 ends, nothing new
    EXPECT_EQ(a.log, (std::vector<std::string>{"forget A 25/1"}));
    EXPECT_EQ(CountEvents(car, kQvVpRearGrip), 3);
    EXPECT_FLOAT_EQ(block->Get(kQvVpRearGrip), 7.5f) << "B's 5 x 1.5 x 1.0";

    // B's new value takes the place of its old one, so the count stays at 3 and the result is 2 x
    // 1.5 x 1.0 = 3.
    car->OverrideParameter(2.0f, kQvVpRearGrip, &b);  // replaces B's 5
    EXPECT_EQ(CountEvents(car, kQvVpRearGrip), 3);
    EXPECT_FLOAT_EQ(block->Get(kQvVpRearGrip), 3.0f);
    EXPECT_EQ(b.log.back(), "record B 25/1 2.000000");
}

// Clamping happens at different moments: a source's value is kept as given and only the combined
// result is limited, while a base value is limited and logged when it is set. The stored excess
// matters, because a later multiplier works on the unclamped number.
TEST_F(VehicleParameters, ValuesAreClampedIntoTheRangeAndOnlyADirectBaseValueLogs) {
    qv_test::LogCapture capture;
    car->OverrideParameter(2000.0f, kQvVpWheelMass, &a);
    EXPECT_FLOAT_EQ(block->Get(kQvVpWheelMass), 1000.0f);
    EXPECT_EQ(qv_test::LogCapture::Count("out of range"), 0)
        << "a source's value is stored as asked, only the effective value clamped";
    // Removes A's 2000 first, so the value checked next can only come from the base.
    car->ClearParameterChanges();
    car->OverrideParameter(2000.0f, kQvVpWheelMass, nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count(
                  "Vehicle Racer parameter 0 (WheelMass) 2000.000000 out of range  (1.000000 to 1000.000000)"),
              1)
        << qv_test::LogCapture::Lines();
    EXPECT_FLOAT_EQ(car->GetBaseValue(kQvVpWheelMass), 1000.0f);

    // An unchanged effective value leaves the block's changed flag alone.
    block->changed.store(false);
    // The base is 1000 by now and the override is clamped back to 1000, so the effective value
    // does not move and the block is not marked.
    car->OverrideParameter(3000.0f, kQvVpWheelMass, &a);
    EXPECT_FALSE(block->IsChanged());
    car->MultiplyParameter(0.5f, kQvVpWheelMass, &b);
    EXPECT_FALSE(block->IsChanged()) << "3000 x 0.5 is still 1000 once clamped";
    // B's 0.25 replaces its 0.5 instead of joining it. 3000 x 0.25 = 750 lies inside the range, so
    // this is the first step here that changes the effective value and sets the flag.
    car->MultiplyParameter(0.25f, kQvVpWheelMass, &b);
    EXPECT_TRUE(block->IsChanged());
    EXPECT_FLOAT_EQ(block->Get(kQvVpWheelMass), 750.0f);
}

// The torque curve and the gear table are lists, which a single number cannot replace or scale.
// Such calls are dropped silently, while a value that is not finite is dropped with a log line.
TEST_F(VehicleParameters, TheCurveTheTableAndBadValuesChangeNothing) {
    qv_test::LogCapture capture;
    for (const int index : {kVehicleParam_Torque, kVehicleParam_GearRatios}) {
        const float before = block->Get(index);
        car->OverrideParameter(7.0f, index, &a);
        car->MultiplyParameter(2.0f, index, &a);
        // The form without a source is tried as well, since it takes the path of the base value
        // and not that of the chain.
        car->OverrideParameter(7.0f, index, nullptr);
        EXPECT_FALSE(car->EndParameterChange(index, kQvParameterChangeOverride, &a));
        EXPECT_EQ(block->Get(index), before);
        EXPECT_TRUE(car->GetParameterChain(index).IsEmpty());
    }
    EXPECT_TRUE(a.log.empty());
    EXPECT_EQ(qv_test::LogCapture::Lines(), "");
    // Ending a change needs a match of parameter, mode and source. The next checks miss one of
    // them at a time, and the return value is the caller's only sign that nothing was ended.
    EXPECT_FALSE(car->EndParameterChange(kQvVpFrontGrip, kQvParameterChangeOverride, &a)) << "nothing in force";
    car->OverrideParameter(4.0f, kQvVpFrontGrip, &a);
    EXPECT_FALSE(car->EndParameterChange(kQvVpFrontGrip, kQvParameterChangeScale, &a)) << "another mode";
    EXPECT_FALSE(car->EndParameterChange(kQvVpFrontGrip, kQvParameterChangeOverride, &b)) << "another source";

    const float grip = block->Get(kQvVpFrontGrip);
    // One bad value for each way in: a source's override, a source's multiplier and the base
    // value. That gives the three log lines expected below, and A's override of 4 has to survive
    // them as the only event.
    car->OverrideParameter(std::numeric_limits<float>::quiet_NaN(), kQvVpFrontGrip, &b);
    car->MultiplyParameter(std::numeric_limits<float>::infinity(), kQvVpFrontGrip, &b);
    car->OverrideParameter(std::numeric_limits<float>::quiet_NaN(), kQvVpFrontGrip, nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("is not a number and is refused"), 3);
    EXPECT_EQ(CountEvents(car, kQvVpFrontGrip), 1);
    EXPECT_EQ(block->Get(kQvVpFrontGrip), grip);
    EXPECT_TRUE(b.log.empty());
}

// Without a networked race nothing will be rolled back, so no history entry is made and an ended
// event is unlinked immediately.
TEST_F(VehicleParameters, OutsideANetworkedRaceAnEndedChangeGoesAtOnce) {
    Base(kQvVpFrontGrip, 1.0f);
    car->OverrideParameter(4.0f, kQvVpFrontGrip, &a);
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    ASSERT_TRUE(car->EndParameterChange(kQvVpFrontGrip, kQvParameterChangeOverride, &a));
    EXPECT_TRUE(car->GetParameterChain(kQvVpFrontGrip).IsEmpty());
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 1.0f);
}

// One change is followed through its life: made at 1000, ended at 1200, then rolled back in two
// steps. Undoing the ending revives the same event, and undoing the making removes it.
TEST_F(VehicleParameters, ANetworkedChangeIsUndoneByTheHistoryAndAnEndedOneComesBack) {
    Networked();
    Base(kQvVpFrontGrip, 1.0f);
    qv_Time_SetMechanicsMs(1000);
    car->OverrideParameter(4.0f, kQvVpFrontGrip, &a);
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
    EXPECT_EQ(car->GetRecentInteractions().size(), 1u);
    // Kept so the test can show that ending and undoing work on this very event and do not build a
    // new one. It must not be followed after the roll-back to 900, which removes the event.
    CVehicleConfigEvent* made = car->GetParameterChain(kQvVpFrontGrip).oldest;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetHolds(), 1) << "the chain and the history";

    qv_Time_SetMechanicsMs(1200);
    ASSERT_TRUE(car->EndParameterChange(kQvVpFrontGrip, kQvParameterChangeOverride, &a));
    // The ending counts from the next mechanics step, one step after the current time, although
    // the effective value falls back at once.
    EXPECT_EQ(made->GetEndTime(), 1200 + qv_Time_GetMechanicsStepMs());
    EXPECT_EQ(car->GetParameterChain(kQvVpFrontGrip).oldest, made) << "ended, still linked";
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 1.0f);

    // Back past the ending: in force again, the recorder told again.
    a.log.clear();
    // 1100 lies between the making at 1000 and the ending at 1200, so only the ending is undone.
    qv_DynHistory_UndoTo(1100);
    EXPECT_TRUE(made->IsInForce());
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 4.0f);
    EXPECT_EQ(a.log, (std::vector<std::string>{"record A 24/1 4.000000"}));
    // Back past the making: gone, the earlier value back.
    qv_DynHistory_UndoTo(900);
    EXPECT_TRUE(car->GetParameterChain(kQvVpFrontGrip).IsEmpty());
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 1.0f);
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
}

// The history keeps 3000 ms. The making at 1000 and the ending at 2000 are separate entries, and
// the event stays linked until the later one has gone, because a roll-back could still revive it.
TEST_F(VehicleParameters, AnEndedNetworkedChangeStaysLinkedUntilItsEndingAgesOutOfTheHistory) {
    Networked();
    Base(kQvVpFrontGrip, 1.0f);
    qv_Time_SetMechanicsMs(1000);
    car->OverrideParameter(4.0f, kQvVpFrontGrip, &a);
    qv_Time_SetMechanicsMs(2000);
    car->EndParameterChange(kQvVpFrontGrip, kQvParameterChangeOverride, &a);
    // Another filing 3001 ms after the making drops the making's entry: the event is kept by its ending.
    car->OverrideParameter(3.0f, kQvVpRearGrip, &b);
    // The making is now 3001 ms old and the ending 2001 ms, so the filing that follows drops the
    // first entry and keeps the second.
    qv_Time_SetMechanicsMs(4001);
    car->OverrideParameter(2.0f, kQvVpRearGrip, &c);
    EXPECT_EQ(CountEvents(car, kQvVpFrontGrip), 1);
    // Now the ending is 3001 ms old. The next filing drops its entry, and with it the last reason
    // to keep the event in the chain.
    qv_Time_SetMechanicsMs(5001);
    car->OverrideParameter(5.0f, kQvVpRearGrip, &b);
    EXPECT_EQ(CountEvents(car, kQvVpFrontGrip), 0) << "the ending's entry left the window";
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 1.0f);
}

// History entries refer to events that the vehicle owns, so they have to leave the history before
// the events are deleted. Otherwise a later roll-back would reach freed memory.
TEST_F(VehicleParameters, ClearingAndDestructionTakeTheVehiclesEntriesOutOfTheHistoryFirst) {
    Networked();
    qv_Time_SetMechanicsMs(1000);
    car->OverrideParameter(4.0f, kQvVpFrontGrip, &a);
    qv_Time_SetMechanicsMs(1040);
    car->OverrideParameter(6.0f, kQvVpRearGrip, &a);
    // Ending files an entry of its own next to the making's, so the front grip's one entry and the
    // rear grip's two make the 3 expected below.
    car->EndParameterChange(kQvVpRearGrip, kQvParameterChangeOverride, &a);
    CVehicle* other = NewVehicle("Other");
    ASSERT_EQ(qv_DynHistory_Count(), 3u);
    car->ClearParameterChanges();
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    EXPECT_TRUE(car->GetParameterChain(kQvVpFrontGrip).IsEmpty());
    // A roll-back now finds nothing that could touch a deleted event (ASan would see it).
    qv_DynHistory_UndoTo(0);

    car->OverrideParameter(4.0f, kQvVpFrontGrip, &a);
    other->OverrideParameter(1.0f, kVehicleParam_Immortal, &a);
    ASSERT_EQ(qv_DynHistory_Count(), 2u);
    // Destroys the first vehicle, the one made in the set-up; `car` must not be used from here on.
    vehicles.erase(vehicles.begin());  // the car goes
    EXPECT_EQ(qv_DynHistory_Count(), 1u) << "only the other vehicle's entry stays";
    // The entry left over still works: undoing it takes back the other vehicle's change, and the
    // flag that came with the change goes too.
    qv_DynHistory_UndoTo(0);
    EXPECT_FALSE(other->HasFlag(kVehicleFlag_Immortal));
}

// These parameters do not end in the dynamics block as plain numbers. The same combination rule
// gives the value, but it lands in a vehicle flag, an attack factor or the structure's mass.
TEST_F(VehicleParameters, SpecialParametersSetFlagsFactorsAndMass) {
    struct FlagCase {
        int index;
        std::uint16_t flag;
    };
    for (const FlagCase& test : {FlagCase{kVehicleParam_Invulnerable, kVehicleFlag_Invulnerable},
                                 FlagCase{kVehicleParam_Immortal, kVehicleFlag_Immortal},
                                 FlagCase{kVehicleParam_ForceHandBrake, kVehicleFlag_ForceHandBrake},
                                 FlagCase{kVehicleParam_Aftertouch, kVehicleFlag_Aftertouch},
                                 FlagCase{kVehicleParam_WallClimber, kVehicleFlag_WallClimber}}) {
        SCOPED_TRACE(test.index);
        car->OverrideParameter(1.0f, test.index, &a);
        EXPECT_TRUE(car->HasFlag(test.flag));
        // The base is 0, so when the only override ends the effective value returns to 0 and the
        // flag has to follow it down.
        car->EndParameterChange(test.index, kQvParameterChangeOverride, &a);
        EXPECT_FALSE(car->HasFlag(test.flag));
    }

    // A computer player's armour and offence take the race's scales.
    Vehicles_SetRace(&race);
    TestOwner computer{kVehiclePlayer_Computer};
    CVehicle* bot = NewVehicle("Bot", &computer);
    // Both vehicles get identical calls under the same race, so a difference can only come from
    // the owner's kind. The human's factors stay at 1, while the computer's become 1 x 2 = 2 and 1
    // x 3 = 3.
    for (CVehicle* vehicle : {car, bot}) {
        vehicle->OverrideParameter(1.0f, kVehicleParam_ArmourFactor, nullptr);
        vehicle->OverrideParameter(1.0f, kVehicleParam_OffensiveFactor, nullptr);
        vehicle->MultiplyParameter(1.5f, kVehicleParam_SpecialDefenceFactor, &a);
    }
    EXPECT_FLOAT_EQ(car->GetAttackFactor(kVehicleAttack_Armour), 1.0f);
    EXPECT_FLOAT_EQ(car->GetAttackFactor(kVehicleAttack_Offence), 1.0f);
    EXPECT_FLOAT_EQ(bot->GetAttackFactor(kVehicleAttack_Armour), 2.0f);
    EXPECT_FLOAT_EQ(bot->GetAttackFactor(kVehicleAttack_Offence), 3.0f);
    EXPECT_FLOAT_EQ(bot->GetAttackFactor(kVehicleAttack_SpecialDefence), 0.0f) << "1.5 x a base of 0";

    // Mass goes through the structure and marks the block changed.
    block->changed.store(false);
    car->OverrideParameter(1200.0f, kVehicleParam_Mass, nullptr);
    EXPECT_TRUE(block->IsChanged());
    std::vector<float> mass;
    car->ReadParameterValues(kVehicleParam_Mass, &mass);
    ASSERT_EQ(mass.size(), 1u);
    EXPECT_FLOAT_EQ(mass[0], 1200.0f);
}

// Both look-ups are checked because they are not exact mirrors: "OffensiveFactor" leads to 121,
// while 121 leads back to "OffenseFactor". The comparison respects case, as "CMposY" is found and
// "CMPosY" is not, and 125 is the answer for a name that is not found.
TEST_F(VehicleParameters, NamesAndNumbers) {
    struct Case {
        const char* name;
        int index;
    };
    for (const Case& test : {Case{"OffensiveFactor", 121}, Case{"SpecialOffenseFactor", 118}, Case{"CMposY", 36},
                             Case{"CMPosY", 125}, Case{"Mass", 113}, Case{"FinalDrive", 111},
                             Case{"ArmourFactor", 120}, Case{"SteerLimit1", 125}, Case{"", 125}}) {
        EXPECT_EQ(CVehicle::ParameterIndexFromName(test.name), test.index) << test.name;
    }
    EXPECT_EQ(VehicleParameter_HandlingIndex("Mass"), 113);
    struct Back {
        int index;
        const char* name;
    };
    for (const Back& test : {Back{121, "OffenseFactor"}, Back{124, "PaintJob"}, Back{0, "WheelMass"},
                             Back{57, "ReversePowerMulitplier"}, Back{8, ""}, Back{119, ""}}) {
        EXPECT_EQ(CVehicle::ParameterNameFromIndex(test.index), test.name) << test.index;
    }
    // The clamp takes the limits from a table by parameter number: below the minimum gives the
    // minimum, above the maximum the maximum. A number outside the table passes its value through.
    EXPECT_EQ(qv_DynVehicle_ClampParameter(0, 0.0f), 1.0f);
    EXPECT_EQ(qv_DynVehicle_ClampParameter(19, 100.0f), 89.0f);
    EXPECT_EQ(qv_DynVehicle_ClampParameter(63, -3.0f), -2.0f);
    EXPECT_EQ(qv_DynVehicle_ClampParameter(8, 150.0f), 100.0f);
    EXPECT_EQ(qv_DynVehicle_ClampParameter(114, 150.0f), 150.0f) << "outside the table: unchanged";
}

// A list is read out with its length in front, so 10 gears take 11 floats and 20 torque points
// take 21. Code that walks the values has to start at index 1.
TEST_F(VehicleParameters, ReadOutsGiveTheListsTheirCounts) {
    qvDynVehicle* dyn = car->GetWheelsAttachment()->GetVehicle();
    // The engine stores the inverse of a gear ratio and the read-out turns it round again. For g =
    // 2 the slot ratios[4] gets 1/3, which comes back as gears[3] = 3.
    for (int g = 0; g < 10; ++g) dyn->engine->ratios[2 + g] = 1.0f / static_cast<float>(g + 1);
    std::vector<float> gears;
    car->ReadParameterValues(kVehicleParam_GearRatios, &gears);
    ASSERT_EQ(gears.size(), 11u);
    EXPECT_EQ(gears[0], 10.0f);
    EXPECT_FLOAT_EQ(gears[3], 3.0f);
    std::vector<float> torque;
    car->ReadParameterValues(kVehicleParam_Torque, &torque);
    ASSERT_EQ(torque.size(), 21u);
    EXPECT_EQ(torque[0], 20.0f);
    EXPECT_EQ(torque[1], dyn->engine->torque[1]);

    Base(kQvVpFrontGrip, 2.5f);
    // The keys of the map choose what is read. The -1 entries differ from both expected results,
    // so a key that was skipped would be noticed.
    std::map<int, float> properties{{kQvVpFrontGrip, -1.0f}, {kVehicleParam_Immortal, -1.0f}};
    car->ReadPropertyValues(&properties);
    EXPECT_FLOAT_EQ(properties[kQvVpFrontGrip], 2.5f);
    EXPECT_FLOAT_EQ(properties[kVehicleParam_Immortal], 0.0f);
}

// The last argument chooses between putting the set in force and ending it for that recorder.
// Power goes 1 x 2 x 2 = 4 with both sources and back to 2 when A's set ends, so B's multiplier is
// untouched.
TEST_F(VehicleParameters, AMultiplierSetIsPutInForceAndEndedForItsRecorder) {
    Base(kQvVpFrontGrip, 2.0f);
    Base(kQvVpPowerMultiplier, 1.0f);
    // The torque entry shows that a set may name a parameter that takes no single value; it is
    // passed over and the other entries still apply.
    const std::map<int, float> level{{kQvVpFrontGrip, 1.5f}, {kQvVpPowerMultiplier, 2.0f}, {kVehicleParam_Torque, 3.0f}};
    car->ApplyMultiplierSet(level, &a, false);
    car->MultiplyParameter(2.0f, kQvVpPowerMultiplier, &b);
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 3.0f);
    EXPECT_FLOAT_EQ(block->Get(kQvVpPowerMultiplier), 4.0f) << "two sources multiply together";
    car->ApplyMultiplierSet(level, &a, true);
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 2.0f);
    EXPECT_FLOAT_EQ(block->Get(kQvVpPowerMultiplier), 2.0f);

    // The towing recorder does nothing but tag its changes.
    car->MultiplyParameter(0.5f, kQvVpTractionFactor, &CTowingVehicleParameterChangeRecorder::Instance());
    EXPECT_EQ(car->GetParameterChain(kQvVpTractionFactor).oldest->GetRecorder(),
              &CTowingVehicleParameterChangeRecorder::Instance());
}

// A TRIAD manager with levels 0 to 5: armour level L multiplies the front grip by 1 + L / 10 and the
// drag by 2 (level 0 by 1); power has no level list. Counts its reports and notes the race's current
// recorder while it builds.
class TestTriadManager : public IVehicleTriadManager {
public:
    // The name is noted before the early return, so `names` counts requests of all kinds,
    // including the kind that has no list. The tests use its size to see how often levels were put
    // in force.
    bool BuildMultiplierSet(const std::string& vehicle_name, int kind, int level, std::map<int, float>* out) override {
        names.push_back(vehicle_name);
        const IVehicleRace* race = Vehicles_GetRace();
        // Read during the call because the kind's recorder lies on the race's stack only while the
        // set is built; afterwards the stack no longer shows it.
        currentWhileBuilding = race ? race->GetCurrentParameterChangeRecorder() : nullptr;
        if (kind == kVehicleTriad_Power) return false;
        (*out)[kQvVpFrontGrip] = 1.0f + static_cast<float>(level) * 0.1f;
        (*out)[kQvVpDragCoefficient] = level == 0 ? 1.0f : 2.0f;
        return true;
    }
    int GetMaxLevel() const override { return 5; }
    // One fixed recorder per kind lets a new level find and end the multipliers of the old one.
    // The kind indexes the array directly, so it has to be 0 to 2.
    IParameterChangeRecorder* GetRecorder(int kind) override { return &recorders[kind]; }
    // Copies both arguments, so the test can look at them after the vehicle's call has returned.
    void Report(const std::map<int, float>& values, const int levels[kVehicleTriadKinds]) override {
        reported = values;
        reportedLevels.assign(levels, levels + kVehicleTriadKinds);
        ++reports;
    }
    SpyRecorder recorders[3] = {SpyRecorder("armour"), SpyRecorder("power"), SpyRecorder("offence")};
    std::vector<std::string> names;
    IParameterChangeRecorder* currentWhileBuilding = nullptr;
    std::map<int, float> reported;
    std::vector<int> reportedLevels;
    int reports = 0;
};

// The second argument of ApplyTriadLevel is a step and not a target, the result is held between 0
// and the manager's maximum, and the third argument asks for a report. The multiplier of source A
// is there to show that only the kind's own recorder is cleaned up.
TEST_F(VehicleParameters, ATriadLevelReplacesItsKindsMultipliersWithThoseOfTheNewLevel) {
    Base(kQvVpFrontGrip, 2.0f);
    Base(kQvVpDragCoefficient, 1.0f);
    car->MultiplyParameter(3.0f, kQvVpFrontGrip, &a);  // another source's multiplier stays in force
    TestTriadManager manager;
    car->ApplyTriadLevel(kVehicleTriad_Armour, 1, true);
    EXPECT_EQ(manager.reports, 0) << "no manager installed: nothing changes";
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Armour), 0);

    Vehicles_SetTriadManager(&manager);
    TestRace stack;  // keeps a stack of recorders
    Vehicles_SetRace(&stack);
    // This sets the number alone. The step of 0 on the next line is what puts the multipliers of
    // the current level in force: 1 + 2 / 10 = 1.2 for the grip.
    car->SetTriadLevel(kVehicleTriad_Armour, 2);
    car->ApplyTriadLevel(kVehicleTriad_Armour, 0, false);  // level 2 in force, as the set-up puts it
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 2.0f * 3.0f * 1.2f);

    // +10 from level 2 ends level 2's multipliers and puts level 5's in force, reported once.
    car->ApplyTriadLevel(kVehicleTriad_Armour, 10, true);
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Armour), 5);
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 2.0f * 3.0f * 1.5f);
    EXPECT_FLOAT_EQ(block->Get(kQvVpDragCoefficient), 2.0f);
    EXPECT_EQ(CountEvents(car, kQvVpFrontGrip), 2) << "the other source's and level 5's";
    EXPECT_EQ(manager.reports, 1);
    EXPECT_FLOAT_EQ(manager.reported[kQvVpFrontGrip], 9.0f) << "the parameters' new values";
    EXPECT_EQ(manager.reportedLevels, (std::vector<int>{5, 0, 0}));
    EXPECT_EQ(manager.currentWhileBuilding, &manager.recorders[kVehicleTriad_Armour]) << "the kind's recorder on top";
    EXPECT_EQ(stack.GetCurrentParameterChangeRecorder(), nullptr) << "and taken off again";
    EXPECT_EQ(manager.names.back(), "Racer");

    // At the top a +1 moves nothing: no multipliers, no report.
    car->ApplyTriadLevel(kVehicleTriad_Armour, 1, true);
    EXPECT_EQ(manager.reports, 1);
    EXPECT_EQ(CountEvents(car, kQvVpFrontGrip), 2);

    // Down to 0: level 1's multipliers end and none come in.
    car->SetTriadLevel(kVehicleTriad_Armour, 1);
    // Level 1 uses the same recorder and the same two parameters as level 5, so its multipliers
    // take the place of the old ones instead of stacking on them.
    car->ApplyTriadLevel(kVehicleTriad_Armour, 0, false);
    // Level 0 brings no multipliers, yet the report still has to name the parameters that just
    // changed. They are those of the level left behind: the grip is reported as 2 x 3 = 6.
    car->ApplyTriadLevel(kVehicleTriad_Armour, -1, true);
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Armour), 0);
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 6.0f) << "only the other source's multiplier";
    EXPECT_FLOAT_EQ(block->Get(kQvVpDragCoefficient), 1.0f);
    EXPECT_FLOAT_EQ(manager.reported[kQvVpFrontGrip], 6.0f) << "the old level's parameters read back";

    // A kind without a level list moves its level and changes nothing; a kind outside 0..2 is refused.
    car->ApplyTriadLevel(kVehicleTriad_Power, 2, false);
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Power), 2);
    qv_test::LogCapture capture;
    // Refused with a log line before anything is changed or reported, so the report count stays at
    // the 2 made by the +10 and -1 steps.
    car->ApplyTriadLevel(3, 1, true);
    EXPECT_EQ(qv_test::LogCapture::Count("Vehicle Racer: TRIAD kind 3 is not 0, 1 or 2"), 1);
    EXPECT_EQ(manager.reports, 2);
    // The manager and the race are locals of this test, so the global pointers to them are cleared
    // before they go out of scope.
    Vehicles_SetTriadManager(nullptr);
    Vehicles_SetRace(nullptr);
}

// The game set-up of the computer players' TRIAD values.
class TriadApplication : public IGameApplication {
public:
    // Constructing the object installs it as the application and destroying it removes it again,
    // so its scope is the stretch of a test in which the set-up data and the profile can be
    // reached.
    TriadApplication() { IGameApplication::SetInstance(this); }
    ~TriadApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return true; }
    void PostMessage(int) override {}
    GameSetupData* GetGameSetup() override { return &setup; }
    // Only player 0 has a profile. The slot is handed out as a pointer to the member, so what a
    // test writes into the tree is what the vehicle reads next.
    bool GetLocalProfile(int player, LocalProfileTrees* out) override {
        if (player != 0) return false;
        out->slot = &slot;
        return true;
    }
    GameSetupData setup;
    QV::CDataObject slot;
};

// The source of the levels depends on the session and the owner: nothing for a LAN or online
// set-up, the balancing in a networked race, the set-up's limits for a computer player and the
// profile for a human. The sections below change one of these at a time.
TEST_F(VehicleParameters, AComputerPlayersTriadLevelsComeFromTheGameSetUp) {
    TriadApplication application;
    // Three different numbers, so each result shows where it came from: armour and offence both
    // get the larger of 2 and 3, and power gets its own 4.
    application.setup.maxAiTriad[0] = 2;
    application.setup.maxAiTriad[1] = 4;
    application.setup.maxAiTriad[2] = 3;
    TestTriadManager manager;
    Vehicles_SetTriadManager(&manager);
    TestOwner computer{kVehiclePlayer_Computer};
    CVehicle* opponent = NewVehicle("Opponent", &computer);
    opponent->SetUpTriadLevels();
    EXPECT_EQ(opponent->GetTriadLevel(kVehicleTriad_Armour), 3) << "armour and offence: the larger of the two";
    EXPECT_EQ(opponent->GetTriadLevel(kVehicleTriad_Power), 4);
    EXPECT_EQ(opponent->GetTriadLevel(kVehicleTriad_Offence), 3);
    EXPECT_EQ(manager.reports, 0) << "set up without a report";
    EXPECT_EQ(manager.names.size(), 3u) << "each kind's level put in force once";
    // A human player's car the profile has no record of keeps its levels; with a record, its equipped
    // levels (a key it lacks is the record's default, 1).
    car->SetTriadLevel(kVehicleTriad_Power, 4);
    car->SetUpTriadLevels();
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Power), 4);
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Armour), 0);
    // The record sits where the profile files it: cars.<car key> of the slot.
    QV::CDataObject* record = application.slot.FindPath("cars", true)->FindNamed(PlayerProfile_CarKey("Racer"), true);
    record->FindPath("equipped_armour", true)->SetInt(3);
    record->FindPath("equipped_power", true)->SetInt(2);
    // The levels left from before, power 4 and armour 0, are overwritten by the record's 2 and 3.
    // Offence has no key in it and becomes 1.
    car->SetUpTriadLevels();
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Armour), 3);
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Power), 2);
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Offence), 1);
    EXPECT_EQ(record->FindPath("equipped_offensive"), nullptr) << "reading makes no node";
    // In a networked race the profile is not read: the balancing's "MP_TRIAD" gives every player's levels,
    // 1 for a level it does not name (all three without the entry).
    race.networked = true;
    Vehicles_SetRace(&race);
    // A bait: the profile now says 5 for power, so the expected 1 can only mean that the profile
    // was not read.
    record->FindPath("equipped_power", true)->SetInt(5);
    QV::CDataObject networkTriad;
    networkTriad.FindPath("armour", true)->SetInt(2);
    networkTriad.FindPath("offence", true)->SetInt(3);
    race.networkTriad = &networkTriad;
    car->SetUpTriadLevels();
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Armour), 2);
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Power), 1);
    EXPECT_EQ(car->GetTriadLevel(kVehicleTriad_Offence), 3);
    race.networkTriad = nullptr;
    car->SetUpTriadLevels();
    for (int kind = 0; kind < kVehicleTriadKinds; ++kind) EXPECT_EQ(car->GetTriadLevel(kind), 1) << kind;
    Vehicles_SetRace(nullptr);
    // A vehicle without a player is left alone.
    CVehicle* loose = NewVehicle("Loose");
    // A vehicle without an owner has no levels to look up, and the unchanged number of requests
    // shows that the manager was not even asked.
    const std::size_t built = manager.names.size();
    loose->SetUpTriadLevels();
    EXPECT_EQ(manager.names.size(), built);
    // Where the set-up's menus return is its mode: a LAN or online session hands vehicles no levels at
    // all, every other mode sets them up.
    const struct {
        std::int32_t mode;
        bool levels;
    } modes[] = {{kQvMenuReturnCareer, true},     {kQvMenuReturnArcade, true},  {kQvMenuReturnDev, true},
                 {kQvMenuReturnDevNetwork, true}, {kQvMenuReturnTutorial, true}, {kQvMenuReturnLan, false},
                 {kQvMenuReturnOnline, false}};
    for (const auto& m : modes) {
        application.setup.raceOptions.menuReturn = m.mode;
        // The opponent still has levels from earlier, so they go back to 0 first. A 4 for power
        // can then only come from this round's call.
        for (int kind = 0; kind < kVehicleTriadKinds; ++kind) opponent->SetTriadLevel(kind, 0);
        const std::size_t before = manager.names.size();
        opponent->SetUpTriadLevels();
        EXPECT_EQ(opponent->GetTriadLevel(kVehicleTriad_Power), m.levels ? 4 : 0) << "mode " << m.mode;
        EXPECT_EQ(manager.names.size(), before + (m.levels ? 3u : 0u)) << "mode " << m.mode;
    }
    // The manager is a local of this test, so it is uninstalled before it is destroyed.
    Vehicles_SetTriadManager(nullptr);
}

// The flag setter finds its source through the race. With a recorder on top it makes an ordinary
// change and returns false; without one it sets the base value, returns true and hands back the
// value that was effective before.
TEST_F(VehicleParameters, TheFlagSetterHandsBackThePreviousValueWithoutARecorder) {
    car->OverrideParameter(1.0f, kVehicleParam_Immortal, &a);
    float previous = -1.0f;
    // 98 (LimitRevs) is a block flag: the previous effective value is the block's.
    block->Set(98, 0.0f);
    // No recorder is current yet, so this goes to the base value: the block and the base both
    // become 1, and the earlier 0 is handed back.
    ASSERT_TRUE(car->OverrideParameterFlag(98, true, &previous));
    EXPECT_EQ(previous, 0.0f);
    EXPECT_EQ(block->Get(98), 1.0f);
    EXPECT_EQ(car->GetBaseValue(98), 1.0f);

    Vehicles_SetRace(&race);
    race.current = &b;
    // With B current, a request for true equals the base of 1, so no event is made. The request
    // for false that follows differs from the base and becomes B's override, which is what B's log
    // shows.
    EXPECT_FALSE(car->OverrideParameterFlag(98, true, &previous)) << "equal to the base: no change";
    EXPECT_TRUE(car->GetParameterChain(98).IsEmpty());
    EXPECT_FALSE(car->OverrideParameterFlag(98, false, &previous));
    EXPECT_EQ(block->Get(98), 0.0f);
    EXPECT_EQ(b.log.back(), "record B 98/1 0.000000");
}

// The structure's centre-of-mass work sets the base value of CMposY: the changes in force stay on top.
TEST_F(VehicleParameters, TheStructureSetsTheCentreOfMassAsABaseValueUnderTheChangesInForce) {
    Base(kQvVpCMposY, 0.2f);
    car->MultiplyParameter(2.0f, kQvVpCMposY, &a);
    EXPECT_FLOAT_EQ(block->Get(kQvVpCMposY), 0.4f);
    // The y of the first vector is the new base. The multiplier of 2 stays in force on top of it,
    // so 0.2 x 2 = 0.4 becomes 0.3 x 2 = 0.6, and ending it leaves 0.3.
    car->structure.RestoreMassProperties(900.0f, {0.0f, 0.3f, 0.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
    EXPECT_FLOAT_EQ(car->GetBaseValue(kQvVpCMposY), 0.3f);
    EXPECT_FLOAT_EQ(block->Get(kQvVpCMposY), 0.6f);
    car->EndParameterChange(kQvVpCMposY, kQvParameterChangeScale, &a);
    EXPECT_FLOAT_EQ(block->Get(kQvVpCMposY), 0.3f);
}

// The script methods reach the vehicle's parameter model through the handling host: the stacking rules
// of sources, and the base value set without a source.
TEST_F(VehicleParameters, TheScriptMethodsStackSourcesAsTheParameterModelDoes) {
    Base(kQvVpFrontGrip, 10.0f);
    Vehicles_SetRace(&race);
    lua_State* L = luaL_newstate();
    QV::CLuaStack stack(L);
    // Stands in for one script call: the current recorder is the script that calls, and the Lua
    // stack holds just that call's argument. Emptying the stack first keeps results of earlier
    // calls from being read as arguments; the return value is the number of results pushed.
    auto call = [&](IParameterChangeRecorder* source, HandlingForm form, float argument) {
        race.current = source;
        lua_settop(L, 0);
        if (form == HandlingForm::kSet || form == HandlingForm::kScale) lua_pushnumber(L, argument);
        return HandlingMethod_Invoke(*car, stack, kQvVpFrontGrip, HandlingValue::kNumber, form);
    };
    call(&a, HandlingForm::kSet, 20.0f);
    call(&b, HandlingForm::kSet, 5.0f);
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 20.0f);
    call(&a, HandlingForm::kScale, 1.5f);
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 30.0f);
    call(&b, HandlingForm::kScale, 0.5f);
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 15.0f);
    // With A's override of 20 gone, B's 5 takes over under both multipliers: 5 x 1.5 x 0.5 = 3.75.
    call(&a, HandlingForm::kUnset, 0.0f);
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 3.75f);
    call(&a, HandlingForm::kUnscale, 0.0f);
    call(&b, HandlingForm::kUnscale, 0.0f);
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 5.0f);
    call(&b, HandlingForm::kUnset, 0.0f);
    EXPECT_FLOAT_EQ(block->Get(kQvVpFrontGrip), 10.0f);

    // Without a source: the base value, clamped; Get reads the effective value, GetDefault the base.
    EXPECT_EQ(call(nullptr, HandlingForm::kSet, 500.0f), 0);
    EXPECT_FLOAT_EQ(car->GetBaseValue(kQvVpFrontGrip), 100.0f);
    // Makes the effective value 50 while the base stays 100, so the two read forms below cannot be
    // mixed up.
    call(&a, HandlingForm::kScale, 0.5f);
    ASSERT_EQ(call(nullptr, HandlingForm::kGet, 0.0f), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(lua_tonumber(L, -1)), 50.0f);
    ASSERT_EQ(call(nullptr, HandlingForm::kGetDefault, 0.0f), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(lua_tonumber(L, -1)), 100.0f);
    lua_close(L);
}

// Attached objects: the anchor drags the joint, each move can be taken back, a detached record goes after
// the history's window, and the attach event takes the record back.
TEST_F(VehicleParameters, AttachmentAnchorsMoveTheJointAndTheHistoryTakesItBack) {
    QV::Lump* body_lump = car->GetVehicleLump();
    ASSERT_NE(body_lump, nullptr);
    ASSERT_NE(body_lump->physicsObject, nullptr);
    QV::Lump* crate = BodyLump(7);
    const qvV3 start{0.0f, 1.0f, -2.0f};
    const qvV3 zero{0.0f, 0.0f, 0.0f};
    ASSERT_EQ(qv_Physics_AttachChild(body_lump, crate, &start, &zero, 0, -1), 0);
    ASSERT_NE(Body(crate)->joint, nullptr);
    auto anchor = std::make_unique<PartAnchor>();
    // The record takes over ownership of the anchor, so this plain pointer is how the test moves
    // the point later. It is good only until the roll-back to 900 removes the record.
    PartAnchor* follow = anchor.get();
    follow->primaryCurrent = start;  // the parts offer the joint's own point: nothing moves
    qv_Time_SetMechanicsMs(1000);
    car->AddAttachmentRecord(crate, std::move(anchor));
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
    car->FollowAttachmentAnchors();
    EXPECT_EQ(qv_DynHistory_Count(), 1u) << "an anchor that did not move makes no event";

    // The parts crumple: the joint's parent-side anchor follows, and a roll-back puts it back.
    qv_Time_SetMechanicsMs(1040);
    const qvV3 crumpled{0.0f, 0.8f, -1.7f};
    follow->primaryCurrent = crumpled;
    // The moved point is copied to the joint, and the entry filed at 1040 lets the history restore
    // the old one.
    car->FollowAttachmentAnchors();
    EXPECT_EQ(qv_DynHistory_Count(), 2u);
    EXPECT_FLOAT_EQ(Body(crate)->joint->anchorB.y, 0.8f);
    EXPECT_FLOAT_EQ(Body(crate)->joint->anchorB.z, -1.7f);
    // 1020 lies between the attaching at 1000 and the move at 1040, so the joint gets its old
    // point back while the record stays.
    qv_DynHistory_UndoTo(1020);
    EXPECT_FLOAT_EQ(Body(crate)->joint->anchorB.y, 1.0f);
    EXPECT_FLOAT_EQ(Body(crate)->joint->anchorB.z, -2.0f);
    ASSERT_EQ(car->GetAttachmentRecords().size(), 1u);
    // Back past the attaching: the record goes.
    qv_DynHistory_UndoTo(900);
    EXPECT_TRUE(car->GetAttachmentRecords().empty());

    // A detached object's record stays 3000 ms, then goes.
    auto again = std::make_unique<PartAnchor>();
    // Starts the new anchor at the joint's present point, so that following it causes no move.
    again->primaryCurrent = Body(crate)->joint->anchorB;
    car->AddAttachmentRecord(crate, std::move(again));
    ASSERT_EQ(qv_Physics_Unjoin(crate), 0);
    // Only notes the time of the detachment. The record is dropped by a later follow call, once
    // more than 3000 ms have passed: 5000 - 2000 is exactly 3000 and keeps it, 5040 - 2000 is 3040
    // and does not.
    car->MarkAttachmentDetached(crate, 2000);
    qv_Time_SetMechanicsMs(5000);
    car->FollowAttachmentAnchors();
    EXPECT_EQ(car->GetAttachmentRecords().size(), 1u) << "exactly 3000 ms: kept";
    qv_Time_SetMechanicsMs(5040);
    car->FollowAttachmentAnchors();
    EXPECT_TRUE(car->GetAttachmentRecords().empty());

    // The vehicle takes its events out of the history when it goes.
    car->AddAttachmentRecord(crate, std::make_unique<PartAnchor>());
    ASSERT_GT(qv_DynHistory_Count(), 0u);
    vehicles.clear();
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    // Nothing of the vehicle is left to undo, so this must pass without touching the vehicle just
    // destroyed.
    qv_DynHistory_UndoTo(0);
}

// The replay's control record played back: the inverse of the recorded control byte.
TEST_F(VehicleParameters, TheControlRecordPlaysBackBrakeGearAndLights) {
    const std::uint8_t byte = 41;  // brake, gear 3, pursuit lights
    VehicleReplay_PlayVehicleParameters(nullptr, &byte, nullptr, car, 1.0f);
    EXPECT_EQ(car->GetControlSlot(kVehicleControl_Brake)->GetFloat(), 1.0f);
    EXPECT_EQ(car->GetWheelsAttachment()->GetVehicle()->engine->gear, 3);
    EXPECT_EQ(car->GetControlSlot(kVehicleControl_LightsPursuit)->GetInt(), 1);
    EXPECT_EQ(car->GetControlSlot(kVehicleControl_LightsDeactivated)->GetInt(), 0);
    // Shares no set bit with the first byte, 41 being 0x29. The brake and the pursuit lights
    // therefore have to be switched off again, which shows that playback writes both states and
    // does not only turn things on.
    const std::uint8_t off = 0x40;  // reverse (gear -1), lights switched off
    VehicleReplay_PlayVehicleParameters(nullptr, &off, nullptr, car, -1.0f);
    EXPECT_EQ(car->GetControlSlot(kVehicleControl_Brake)->GetFloat(), 0.0f);
    EXPECT_EQ(car->GetWheelsAttachment()->GetVehicle()->engine->gear, -1);
    EXPECT_EQ(car->GetControlSlot(kVehicleControl_LightsPursuit)->GetInt(), 0);
    EXPECT_EQ(car->GetControlSlot(kVehicleControl_LightsDeactivated)->GetInt(), 1);
}

// The replay's attach record: the object hangs from the vehicle again with the recorded anchor; a record
// without a lump or with a broken anchor is ignored.
TEST_F(VehicleParameters, TheAttachRecordHangsTheObjectFromTheVehicleAgain) {
    QV::Lump* crate = BodyLump(8);
    std::uint8_t record[kVehicleAttachAccessorySize];
    // The anchor's floats are packed byte by byte, lowest byte first, with y in bytes 12 to 15. A
    // record thus reads the same wherever it is played back.
    VehicleReplay_PackAttachAccessory(crate, {0.5f, 1.25f, -2.0f}, record);
    EXPECT_EQ(record[12], 0x00);  // 1.25f = 0x3FA00000, little-endian
    EXPECT_EQ(record[14], 0xA0);
    EXPECT_EQ(record[15], 0x3F);
    VehicleReplay_PlayAttachAccessory(nullptr, record, nullptr, car, 1.0f);
    ASSERT_NE(Body(crate)->joint, nullptr);
    EXPECT_EQ(Body(crate)->parentLump, car->GetVehicleLump());
    // An exact comparison is right here, because 1.25 has an exact float form and its bits are
    // only copied.
    EXPECT_EQ(Body(crate)->joint->anchorB.y, 1.25f);

    QV::Lump* other = BodyLump(9);
    // A NaN in one coordinate is enough to refuse the whole record, so the second object gets no
    // joint at all.
    VehicleReplay_PackAttachAccessory(other, {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f}, record);
    VehicleReplay_PlayAttachAccessory(nullptr, record, nullptr, car, 1.0f);
    EXPECT_EQ(Body(other)->joint, nullptr);
    VehicleReplay_PackAttachAccessory(nullptr, {0.0f, 0.0f, 0.0f}, record);
    // There is no object to inspect afterwards; the case holds if the call returns without
    // following the null lump.
    VehicleReplay_PlayAttachAccessory(nullptr, record, nullptr, car, 1.0f);
}

}  // namespace
