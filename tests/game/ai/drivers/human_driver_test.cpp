// The human driver on a real vehicle, reading keys and a game pad injected into the input layer: the
// double tap, automatic wheel spin, manual recovery, the repair latch, the step's record, and the
// driver's placement; the driver factory's rows and the drivers' common base.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/input/input_TestSupport.h"
#include "engine/input/qv_ControlBindings.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputPC.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/ui/qv_Zorv.h"
#include "game/ai/drivers/CHumanVehicleDriver.h"
#include "game/ai/drivers/VehicleDriverFactory.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/input/CInput.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle_TestSupport.h"
#include "platform/xinput/qvXI_Input.h"

namespace {

// Keys and pad channels of the mapping.
constexpr int kKeyW = 17, kKeyS = 31, kKeyA = 30, kKeyD = 32, kKeyR = 19, kKeyE = 18, kKeyF = 33, kKeyQ = 16;
// Frame uses these channel numbers to index the pad record's analogBits and values, whereas the
// key numbers above go to the rig's SetKey.
constexpr int kLeftStickLeft = 1, kLeftStickRight = 2, kRightStickUp = 11, kRightStickDown = 12, kL2 = 21;
// Each bracketed line names an action, and the lines under it are the controls bound to it. BRAKE
// has both a key and a trigger so that the manual recovery test can tell a digital brake from an
// analogue one, and each steering side has a key and a stick direction for the same reason.
constexpr const char* kMapping =
    "[ACCELERATE]\nPC_W\n"
    "[BRAKE]\nPC_S\nL2\n"
    "[STEER_LEFT]\nPC_A\nLSTICK_LEFT\n"
    "[STEER_RIGHT]\nPC_D\nLSTICK_RIGHT\n"
    "[RECOVER]\nPC_R\n"
    "[REPAIR]\nPC_E\n"
    "[FLAP_DOORS]\nPC_F\n"
    "[MANUAL_RECOVER_UP]\nRSTICK_UP\n"
    "[MANUAL_RECOVER_DOWN]\nRSTICK_DOWN\n"
    "[WHEEL_SPIN]\nPC_Q\n";
// The frames of these tests.
constexpr std::int32_t kFrameMs = 50;
// A vehicle speed of 4 miles per hour, in metres per second.
constexpr float kFourMph = 4.0f / 2.23694f;

// The application as the driver reads it: the set-up's repair switch and the command line's
// "noautowheelspin".
class DriverApplication : public IGameApplication {
public:
    // The driver reaches the application through the global instance, so constructing this object
    // installs it and destroying it takes it out again. Only one may live at a time, since the
    // destructor clears the instance whoever set it.
    DriverApplication() { IGameApplication::SetInstance(this); }
    ~DriverApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    bool IsNoAutoWheelSpin() const override { return noAutoWheelSpin; }
    GameSetupData* GetGameSetup() override { return &setup; }
    CGameUI* GetGameUI() override { return ui; }
    bool noAutoWheelSpin = false;
    GameSetupData setup;
    CGameUI* ui = nullptr;
};

// The input layer on the fake clock, started from a vehicle fixture.
class InputRig : public qv_input_test::InputTest {
public:
    // Start and Stop stand in for the framework's own SetUp and TearDown calls, because the rig is
    // a member of another fixture and is not run as a test itself. The empty TestBody is there for
    // the same reason: without it the class stays abstract and cannot be a member.
    void Start() { InputTest::SetUp(); }
    void Stop() { InputTest::TearDown(); }
    void TestBody() override {}
    using InputTest::SetKey;
};

// Each test sets keys, pad values, speed or health, calls Frame so the driver reads them, then
// calls Fill to get the record a mechanics step would take. EndTick, where a test needs it, ends
// that step. Frame moves clocks and input only and never steps the physics, so a speed or health
// once set holds until the test changes it.
class HumanDriver : public qv_vehicle_test::VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        rig.Start();
        // One XInput pad beside the keyboard and the mouse.
        qvXI_Connect(0, true);
        // The pad is connected before this call because PadRecord must find an XInput record among
        // the devices further down.
        qv_Input_Init();
        input.Initialise();
        // Slots without an action keep an empty string, so the loader is never handed a null name.
        // The vector must not be resized after the load, as that would move the array the control
        // wrapper still points into.
        names.assign(CInput::kActionSlots, "");
        driver = std::make_unique<CHumanVehicleDriver>(&input, 0, nullptr);  // registers the driver's actions
        // A name's position in the array is its action's slot, so the order must be kept and gaps
        // may not be closed up.
        for (int i = 0; i < CInput::kActionSlots; ++i)
            if (const char* name = input.GetActionName(i)) names[static_cast<std::size_t>(i)] = name;
        ASSERT_EQ(qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromText(kMapping), names.data(), CInput::kActionSlots),
                  kQvControlLoaded);
        car = NewVehicle("car");
        car->GetRig().SetUp(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}), nullptr);
        // This replaces the driver that was made without a vehicle just to register the actions.
        // The new driver is constructed before the old one is destroyed, so for a moment both
        // exist on the same input.
        driver = std::make_unique<CHumanVehicleDriver>(&input, 0, car);
        pad = PadRecord();
        // Frame dereferences the pad as soon as a test injects a value, so the set-up stops here
        // if there is none.
        ASSERT_NE(pad, nullptr);
        // One frame with nothing held gives the driver a starting reading, so that a key set by
        // the test afterwards shows up as a fresh press.
        Frame();
    }
    // The order matters. The driver goes first, as it was given the input and the car. The
    // resimulation mode is global and is put back here in case a failed assertion left a test
    // early. The application lets go of the menus before they are destroyed, and the rig stops
    // before the vehicle fixture it was started from.
    void TearDown() override {
        driver.reset();
        qv_Physics_SetResimulationMode(0);
        if (ui) {
            application.ui = nullptr;
            ui.reset();
        }
        rig.Stop();
        VehicleTest::TearDown();
    }

    static QV::InputDeviceRecord* PadRecord() {
        // Slots may be empty, hence the null check. The first XInput record wins, which is enough
        // because only one pad is connected.
        for (int i = 0; i < 16; ++i) {
            QV::InputDeviceRecord* record = qv_Input_GetRecord(i);
            if (record && record->kind == IDT_XINPUT) return record;
        }
        return nullptr;
    }
    // One frame: the clocks move on, the devices are read, the injected pad values applied, the driver
    // reads its actions.
    void Frame(std::int32_t ms = kFrameMs) {
        // The fake clock has to move before the real and frame clocks are updated from it, and
        // both before the devices are read; otherwise the driver would time presses and releases
        // with the previous frame's time.
        qv_clocks_test::FakeClock::Advance(ms);
        qv_Time_UpdateRealClock();
        qv_Time_UpdateFrameClock();
        qv_Input_Update();
        // The values are written after the device update and before the driver reads, so whatever
        // the update stored for these channels is overridden. They are written again in each
        // frame, since the next update may replace them.
        for (const auto& [channel, value] : padValues) {
            qv_Input_SetBit(pad->analogBits, channel);
            pad->values[channel] = value;
        }
        driver->UpdateControls();
    }
    void Key(int key, bool down) { rig.SetKey(key, down); }
    void Pad(int channel, float value) {
        // Zero removes the entry instead of storing it, so from the next frame the channel holds
        // what the device update itself reports.
        if (value == 0.0f) padValues.erase(channel);
        else padValues[channel] = value;
    }
    // Reading the record can change the driver: the first call after a flap-doors press reports it
    // and the second does not. Tests that compare two calls in a row depend on this, so an extra
    // call is not harmless.
    DriverControls Fill() {
        DriverControls controls{};
        EXPECT_TRUE(driver->FillControls(&controls, true));
        return controls;
    }
    // The menus say the player uses the game pad.
    void UseGamePad() {
        ui = std::make_unique<CGameUI>();
        ui->Start();
        application.ui = ui.get();
        // Source 1 is the game pad; the gesture test uses 2 for the keyboard and mouse. Injected
        // stick values reach the driver under either setting, so this decides only whether the
        // gesture is allowed.
        ui->GetCore()->SetInputSourceType(1);
    }
    void SetSpeed(float metresPerSecond) { car->GetBody()->velocity = {metresPerSecond, 0.0f, 0.0f}; }
    // 1 means whole. The parts' crush amounts are separate, so a vehicle with full health here can
    // still need a repair.
    void SetHealth(float health) { car->GetSystemsDamage()->overallHealth = health; }

    InputRig rig;
    DriverApplication application;
    std::unique_ptr<CGameUI> ui;
    // Declared before the driver so that it outlives it, since the driver keeps using the input it
    // was constructed with.
    CInput input;
    // The action names the control wrapper borrows for the test (its reset at the rig's stop forgets them).
    std::vector<const char*> names;
    CVehicle* car = nullptr;
    QV::InputDeviceRecord* pad = nullptr;
    // Channel to value; an entry stays in force frame after frame until Pad is called with zero
    // for it.
    std::map<int, float> padValues;
    std::unique_ptr<CHumanVehicleDriver> driver;
};

TEST_F(HumanDriver, ASecondPressSoonAfterAShortOneIsADoubleTapForOneStep) {
    Key(kKeyW, true);
    for (int i = 0; i < 3; ++i) Frame();  // held 150 ms
    Key(kKeyW, false);
    for (int i = 0; i < 3; ++i) Frame();  // up 150 ms
    // One press and its release are not yet a double tap, however short they were.
    EXPECT_EQ(Fill().doubleTap, 0);
    Key(kKeyW, true);
    Frame();
    EXPECT_EQ(Fill().doubleTap, 1) << "the second press sets it in that update";
    // No frame passes between the two reads, so it is EndTick that clears the flag and not a new
    // reading of the keys.
    driver->EndTick();
    EXPECT_EQ(Fill().doubleTap, 0) << "and the step's end clears it";
}

TEST_F(HumanDriver, APressHeldTooLongIsNoTap) {
    Key(kKeyW, true);
    // Five frames of 50 ms are too long, while the 150 ms of the test before still count. The gap
    // that follows is a single frame, so only the length of the hold can spoil the tap here.
    for (int i = 0; i < 5; ++i) Frame();  // held 250 ms
    Key(kKeyW, false);
    Frame();
    Key(kKeyW, true);
    Frame();
    EXPECT_EQ(Fill().doubleTap, 0);
    // The brake counts as a pedal too.
    Key(kKeyW, false);
    Frame();
    // The accelerator's last press lasted one frame and was followed by one frame up, so the brake
    // completes a double tap that the other pedal began.
    Key(kKeyS, true);
    Frame();
    EXPECT_EQ(Fill().doubleTap, 1);
}

TEST_F(HumanDriver, TheGamePadsGestureTurnsWheelSpinOnUntilThePedalsAreUp) {
    UseGamePad();
    SetSpeed(kFourMph);
    Pad(kLeftStickLeft, 1.0f);
    Key(kKeyW, true);
    Frame();
    Key(kKeyW, false);
    Frame();
    Key(kKeyW, true);
    Frame();
    EXPECT_EQ(Fill().wheelSpin, 1) << "a double tap with the stick hard over at 4 mph";
    // This clears the double tap, so the wheel spin seen after the next frame is a state of its
    // own and not the tap still being reported.
    driver->EndTick();
    Frame();
    EXPECT_EQ(Fill().wheelSpin, 1) << "it stays on while a pedal is held";
    Key(kKeyW, false);
    // Releasing the pedal is read here, but the state is dropped only at a step's end, so a step
    // taken in this frame still spins the wheels.
    Frame();
    EXPECT_EQ(Fill().wheelSpin, 1) << "until the first EndTick with both pedals up";
    driver->EndTick();
    EXPECT_EQ(Fill().wheelSpin, 0);
}

TEST_F(HumanDriver, TheGestureNeedsFullLockLowSpeedAndThePad) {
    struct Case {
        const char* what;
        float stick;
        float speed;
        bool pad;
        bool noAutoWheelSpin;
        bool wheelSpin;
    };
    // Each row after the first changes one condition of the row that works, so a failure points to
    // that condition. 5 mph is 2.235 m/s, and the added 0.01 puts the speed just over it; 4 mph is
    // about 1.79 m/s.
    const Case cases[] = {
        {"full lock", 1.0f, kFourMph, true, false, true},
        {"steering at 0.99", 0.99f, kFourMph, true, false, false},
        {"at 5 mph", 1.0f, 5.0f / 2.23694f + 0.01f, true, false, false},
        {"the keyboard and mouse", 1.0f, kFourMph, false, false, false},
        {"noautowheelspin", 1.0f, kFourMph, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The menus are made once, by the first row, and later rows only switch the source. The
        // keyboard row therefore runs with menus present and source 2, not with no menus at all.
        if (c.pad && !ui) UseGamePad();
        if (ui) ui->GetCore()->SetInputSourceType(c.pad ? 1 : 2);
        // The last row leaves this switched on, and the check of the button after the loop relies
        // on that.
        application.noAutoWheelSpin = c.noAutoWheelSpin;
        driver->Reset();
        SetSpeed(c.speed);
        Pad(kLeftStickRight, c.stick);
        Key(kKeyW, true);
        Frame();
        Key(kKeyW, false);
        Frame();
        Key(kKeyW, true);
        Frame();
        EXPECT_EQ(Fill().wheelSpin, c.wheelSpin ? 1 : 0);
        // Letting go of pedal and stick, then ending a step, drops any wheel spin the row turned
        // on, so it cannot leak into the next row.
        Key(kKeyW, false);
        Pad(kLeftStickRight, 0.0f);
        Frame();
        driver->EndTick();
        Frame();
    }
    // With "noautowheelspin" the button still gives it, and only while held.
    Key(kKeyQ, true);
    Frame();
    EXPECT_EQ(Fill().wheelSpin, 1);
    Key(kKeyQ, false);
    Frame();
    EXPECT_EQ(Fill().wheelSpin, 0);
}

TEST_F(HumanDriver, ManualRecoveryTakesItsOwnAxesFirstThenDigitalPedalsAndTheLeftSteerFirst) {
    struct Case {
        const char* what;
        int key;          // a key held, or 0
        int channel;      // a pad channel pulled, or -1
        float value;
        float pitch;
        float roll;
    };
    // Up and accelerate pitch positive, down and brake negative; a left steer rolls positive and a
    // right one negative. The trigger row expects zero although the brake is fully pulled, because
    // only a digital pedal tips the vehicle. The same brake on its key gives -1.
    const Case cases[] = {
        {"MANUAL_RECOVER_DOWN at 0.5", 0, kRightStickDown, 0.5f, -0.5f, 0.0f},
        {"MANUAL_RECOVER_UP at 0.25", 0, kRightStickUp, 0.25f, 0.25f, 0.0f},
        {"a digital brake", kKeyS, -1, 0.0f, -1.0f, 0.0f},
        {"a digital accelerator", kKeyW, -1, 0.0f, 1.0f, 0.0f},
        {"a brake on an analogue trigger", 0, kL2, 1.0f, 0.0f, 0.0f},
        {"steering right", kKeyD, -1, 0.0f, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.key) Key(c.key, true);
        if (c.channel >= 0) Pad(c.channel, c.value);
        Frame();
        // The three floats are pitch, yaw and roll in that order. The record carries only pitch
        // and roll, and both must agree with the array.
        const float* recovery = driver->GetManualRecoveryInput();
        ASSERT_NE(recovery, nullptr);
        EXPECT_FLOAT_EQ(recovery[0], c.pitch);
        EXPECT_EQ(recovery[1], 0.0f) << "no yaw";
        EXPECT_FLOAT_EQ(recovery[2], c.roll);
        const DriverControls controls = Fill();
        EXPECT_FLOAT_EQ(controls.manualPitch, c.pitch);
        EXPECT_FLOAT_EQ(controls.manualRoll, c.roll);
        if (c.key) Key(c.key, false);
        if (c.channel >= 0) Pad(c.channel, 0.0f);
        // A frame with the control released brings the input back to zero before the next row is
        // read.
        Frame();
    }
    // The sides are neither subtracted, which would give -0.5, nor decided by the larger, which
    // would give -0.8. Any left steer hides the right one.
    Pad(kLeftStickLeft, 0.3f);
    Pad(kLeftStickRight, 0.8f);
    Frame();
    EXPECT_FLOAT_EQ(driver->GetManualRecoveryInput()[2], 0.3f) << "left 0.3 with right 0.8: the left wins";
}

TEST_F(HumanDriver, TwoRepairPressesLatchTheRequestUntilTheVehicleIsWhole) {
    // The set-up switch has to be on before the button is pressed, as presses are ignored while it
    // is off.
    application.setup.raceOptions.repairs = true;
    EXPECT_EQ(driver->GetTimeSinceRepairRequest(), -1) << "before any request";
    SetHealth(0.5f);
    // Each press is down for one frame and up for one, so the second comes 100 ms after the first,
    // well inside the second allowed for a latch. The record is taken after each frame, as a
    // running game would do.
    for (int press = 0; press < 2; ++press) {
        Key(kKeyE, true);
        Frame();
        Fill();
        Key(kKeyE, false);
        Frame();
        Fill();
    }
    EXPECT_TRUE(driver->WasRepairTapped());
    for (int step = 0; step < 5; ++step) {
        Frame();
        EXPECT_EQ(Fill().repairRequest, 1) << "the request holds without the button, step " << step;
    }
    EXPECT_GE(driver->GetTimeSinceRepairRequest(), 0);
    // No frame runs between changing the health and taking the record, so the need for a repair is
    // judged afresh each time the record is filled.
    SetHealth(1.0f);
    EXPECT_EQ(Fill().repairRequest, 0) << "whole again: the latch is let go";
    SetHealth(0.5f);
    EXPECT_EQ(Fill().repairRequest, 0) << "and stays let go";

    // Latched again, then cancelled (a repair the player cannot pay for).
    for (int press = 0; press < 2; ++press) {
        Key(kKeyE, true);
        Frame();
        Fill();
        Key(kKeyE, false);
        Frame();
        Fill();
    }
    EXPECT_EQ(Fill().repairRequest, 1);
    // The health is still 0.5 here, so it is the cancel that ends the request and not a finished
    // repair.
    driver->CancelRepairRequest();
    EXPECT_EQ(Fill().repairRequest, 0);
    // Holding the button asks while the vehicle needs a repair.
    Key(kKeyE, true);
    Frame();
    EXPECT_EQ(Fill().repairRequest, 1);
}

// A dent asks for a repair as damaged systems do, and so does a dent of the towed trailer: a car whose
// systems are whole but whose body is crushed is not "whole".
TEST_F(HumanDriver, ACrushedPartOfTheCarOrItsTrailerNeedsARepair) {
    application.setup.raceOptions.repairs = true;
    SetHealth(1.0f);
    // The parts register their damage parameters in the game's script context.
    PropertyClassRegistry_Reset();
    QV::CLua lua;
    QV::CXMLScriptContext context(&lua);
    // The context must be in place before any part is constructed, because the constructor uses
    // it. It is taken away at the end, before the local context and Lua state are destroyed.
    qv_Lua_SetGameScriptContext(&context);
    CVehicle* trailer = NewVehicle("trailer");
    // The driver belongs to the car throughout, so the trailer's dent can reach it only through
    // this link.
    ASSERT_TRUE(car->LinkTowedVehicle(trailer));
    for (CVehicle* dented : {car, trailer}) {
        SCOPED_TRACE(dented == car ? "the car" : "the trailer");
        CVehiclePart part("dent", nullptr, &dented->structure);
        std::vector<CVehiclePart*>& crumple = dented->structure.partLists[0].parts;
        // The list holds a pointer to a part on the stack, so it must be popped before the loop
        // body ends or the vehicle keeps a dangling pointer.
        crumple.push_back(&part);
        Key(kKeyE, true);
        Frame();
        EXPECT_EQ(Fill().repairRequest, 0) << "nothing crushed yet";
        part.crushAmount = 0.25f;
        // The button stays held and no frame is run, so the request follows the crush amount
        // alone: 0.25 asks, and 0 stops asking.
        EXPECT_EQ(Fill().repairRequest, 1);
        part.crushAmount = 0.0f;
        EXPECT_EQ(Fill().repairRequest, 0) << "mended";
        Key(kKeyE, false);
        Frame();
        crumple.pop_back();
    }
    car->UnlinkTowedVehicle();
    qv_Lua_SetGameScriptContext(nullptr);
}

TEST_F(HumanDriver, RepairsAreNotReadWhileTheSetUpSwitchIsOffNorPressesFarApartLatched) {
    SetHealth(0.5f);
    Key(kKeyE, true);
    Frame();
    EXPECT_EQ(Fill().repairRequest, 0) << "the switch is off";
    EXPECT_FALSE(driver->WasRepairTapped());
    Key(kKeyE, false);
    Frame();
    application.setup.raceOptions.repairs = true;
    for (int press = 0; press < 2; ++press) {
        Key(kKeyE, true);
        Frame();
        Fill();
        Key(kKeyE, false);
        // The press is seen in one frame and the release in the next 24, so the next press is seen
        // 25 frames, or 1250 ms, after the last. The final read comes with the button up, since a
        // held button would ask by itself.
        for (int i = 0; i < 24; ++i) Frame();  // 1.2 s apart
        Fill();
    }
    EXPECT_EQ(Fill().repairRequest, 0) << "presses more than a second apart do not latch";
}

TEST_F(HumanDriver, TheRecordIsLeftAloneWhileTheMechanicsRerunPastSteps) {
    Key(kKeyW, true);
    Key(kKeyF, true);
    Frame();
    DriverControls controls;
    // A pattern no real record would hold makes any write show. The copy is made with memcpy
    // because the comparison covers padding bytes too, which an assignment need not carry over.
    std::memset(static_cast<void*>(&controls), 0xAB, sizeof controls);
    DriverControls before;
    std::memcpy(&before, &controls, sizeof before);
    qv_Physics_SetResimulationMode(1);
    EXPECT_FALSE(driver->FillControls(&controls, true));
    EXPECT_EQ(std::memcmp(&before, &controls, sizeof controls), 0) << "byte for byte";
    qv_Physics_SetResimulationMode(0);
    // The flap-doors press is still there for the first record that is taken, and only for it.
    EXPECT_EQ(Fill().flapDoors, 1);
    EXPECT_EQ(Fill().flapDoors, 0);
    EXPECT_FLOAT_EQ(Fill().accelerate, 1.0f) << "the inputs hold for every step of the frame";
}

TEST_F(HumanDriver, SteeringIsAnalogueOnlyWhenNoKeySteers) {
    Pad(kLeftStickLeft, 0.6f);
    Frame();
    DriverControls controls = Fill();
    EXPECT_EQ(controls.analogueSteering, 1);
    EXPECT_FLOAT_EQ(controls.steerLeft, 0.6f);
    EXPECT_EQ(Fill().analogueSteering, 1) << "nothing steering at all counts as analogue too";
    Pad(kLeftStickLeft, 0.0f);
    // With the stick back at zero the key is the only steering, and it gives the full 1.0 marked
    // as not analogue.
    Key(kKeyA, true);
    Frame();
    controls = Fill();
    EXPECT_EQ(controls.analogueSteering, 0);
    EXPECT_FLOAT_EQ(controls.steerLeft, 1.0f);
    // Recover is held, and a reset clears the inputs but not the tapped flag.
    Key(kKeyR, true);
    Frame();
    EXPECT_TRUE(driver->IsRecoverHeld());
    EXPECT_TRUE(driver->IsRecoverHeldNow());
    EXPECT_EQ(Fill().recover, 1);
    // The keys are still down and no frame follows, so the zeros below come from the reset itself.
    // The next frame would read the keys again.
    driver->Reset();
    EXPECT_FALSE(driver->IsRecoverHeld());
    const DriverControls reset = Fill();
    EXPECT_EQ(reset.steerLeft, 0.0f);
    EXPECT_EQ(reset.recover, 0);
    // Starting from -1 shows that GetBrakes really writes both values, as untouched variables
    // would fail the checks for zero.
    float brake = -1.0f, handbrake = -1.0f;
    driver->GetBrakes(&brake, &handbrake);
    EXPECT_EQ(brake, 0.0f);
    EXPECT_EQ(handbrake, 0.0f);
}

TEST_F(HumanDriver, SwappingVehiclesKeepsEachDriversStartPlacement) {
    CVehicle* other = NewVehicle("other");
    CHumanVehicleDriver second(&input, 1, other);
    driver->SetStartPlacement({1, 2, 3}, {0, 0, 1});
    second.SetStartPlacement({4, 5, 6}, {1, 0, 0});
    // The players exchange vehicles: each driver is handed its new one.
    driver->SetVehicle(other);
    second.SetVehicle(car);
    EXPECT_EQ(driver->GetVehicle(), other);
    EXPECT_EQ(second.GetVehicle(), car);
    EXPECT_EQ(driver->GetVehicleCreatedFor(), car) << "the vehicle it was made for stays";
    qvV3 position{}, heading{};
    driver->GetStartPlacement(&position, &heading);
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(position.z, 3.0f);
    EXPECT_EQ(heading.z, 1.0f);
    second.GetStartPlacement(&position, &heading);
    EXPECT_EQ(position.y, 5.0f);
    EXPECT_EQ(heading.x, 1.0f);
    EXPECT_EQ(second.GetInputDevice(), 1);
    second.SetInputDevice(3);
    EXPECT_EQ(second.GetInputDevice(), 3);
}

TEST_F(HumanDriver, TheFactoryGivesALocalHumanTheHumanDriverOnItsDevice) {
    VehicleDriverRequest request;
    request.playerKind = 1;
    request.vehicle = car;
    request.input = &input;
    request.inputDevice = 2;
    std::unique_ptr<CVehicleDriver> made = VehicleDriver_Create(request);
    // The factory returns the common base, so the cast is what proves which driver was made.
    auto* human = dynamic_cast<CHumanVehicleDriver*>(made.get());
    ASSERT_NE(human, nullptr);
    EXPECT_EQ(human->GetInputDevice(), 2);
    EXPECT_EQ(human->GetVehicle(), car);
    EXPECT_FALSE(human->IsStunned("CONCUSSED")) << "a human driver is never stunned";
    // The remote and passive kinds get drivers of their own, made for the same vehicle (their tests are
    // the passive driver's); the computer kinds get the AI driver (its own tests are the AI's).
    for (const int kind : {2, 5}) {
        // Neither kind may yield a human driver, but both must be tied to the requested vehicle.
        request.playerKind = kind;
        const std::unique_ptr<CVehicleDriver> other = VehicleDriver_Create(request);
        ASSERT_NE(other, nullptr) << kind;
        EXPECT_EQ(dynamic_cast<CHumanVehicleDriver*>(other.get()), nullptr) << kind;
        EXPECT_EQ(other->GetVehicle(), car) << kind;
    }
}

TEST(VehicleDriverBase, ADestroyedDriverLeavesItsScriptObjectEmpty) {
    QV::CLuaState state;
    lua_State* L = state.GetOwnedState();
    luaL_openlibs(L);
    CVehicleDriver::RegisterClass(L);
    // Neither input nor vehicle is needed, because only the link between the driver and its script
    // object is tested.
    auto driver = std::make_unique<CHumanVehicleDriver>(nullptr, 0, nullptr);
    CVehicleDriver::Push(L, driver.get());
    // The global keeps the wrapper reachable, so Lua cannot collect it before it is examined. A
    // script holding on to a driver past its end is in the same position.
    lua_setglobal(L, "held");
    driver.reset();
    lua_getglobal(L, "held");
    // The wrapper is a table with a userdata at index 0, whose memory holds the driver's pointer.
    // The raw read avoids any metamethods of the class. The destructor must null that cell, or
    // scripts would call into freed memory.
    lua_rawgeti(L, -1, 0);
    ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    EXPECT_EQ(*static_cast<void**>(lua_touserdata(L, -1)), nullptr) << "the wrapper's cell no longer names it";
    lua_settop(L, 0);
}

}  // namespace
