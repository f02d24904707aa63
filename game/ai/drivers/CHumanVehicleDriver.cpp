#include "game/ai/drivers/CHumanVehicleDriver.h"

#include <cmath>

#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/core/race/IInteractiveTutorial.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/graphics/CGraphics.h"
#include "game/core/settings/GameSetupData.h"
#include "game/input/CInput.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// A second press of a pedal within this long of the release is a double tap (ms).
constexpr std::int32_t kQvDoubleTapMs = 200;
// A second "REPAIR" press within this long of the first latches the request; a tap older than the
// forget time is dropped once the button is up (ms).
constexpr std::int32_t kQvRepairDoublePressMs = 1000;
constexpr std::int32_t kQvRepairTapForgetMs = 500;
// A networked race's steps: EndTick runs again when the mechanics time moved forward, or jumped back
// further than this (a rewind).
constexpr std::int32_t kQvNetworkTickBackMs = 1000;
// The menus' input source "controller": the game pad's gesture for wheel spin is read only then.
constexpr std::int32_t kQvPadInputSource = 1;
// Metres per second to miles per hour.
constexpr float kQvMilesPerHour = 2.23694f;
// The game parameter's default when there are no game parameters.
constexpr float kQvDefaultWheelSpinSpeed = 5.0f;
// The control wrapper's source kinds of analogue axes (a trigger, a stick axis).
bool IsAnalogueKind(int kind) { return kind == kQvValueTrigger || kind == kQvValueStickAxis; }

// The non-zero one of two opposite inputs, the first winning: first, else minus second, else 0.
float Signed(float first, float second) {
    if (first != 0.0f) return first;
    if (second != 0.0f) return -second;
    return 0.0f;
}

bool RepairInputOn() {
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    return setup && setup->raceOptions.repairs;
}

bool AutomaticWheelSpinAllowed() {
    const IGameApplication* application = IGameApplication::GetInstance();
    if (application && application->IsNoAutoWheelSpin()) return false;
    return GameUI_GetInputSourceType() == kQvPadInputSource;
}

float MaxSpeedForJoypadWheelspin() {
    const CGameParameters* parameters = GameParameters_Current();
    return parameters ? parameters->MaxSpeedForJoypadWheelspin : kQvDefaultWheelSpinSpeed;
}

}  // namespace

CHumanVehicleDriver::CHumanVehicleDriver(CInput* input, std::int32_t inputDevice, CVehicle* vehicle)
    : CVehicleDriver(vehicle), m_inputDevice(inputDevice), m_vehicle(vehicle) {
    // The order matters: a name the table does not know yet is added in the order asked.
    const auto index = [input](const char* name) { return input ? input->GetActionIndex(name) : 0; };
    Actions& a = m_actions;
    a.accelerate = index("ACCELERATE");
    a.brake = index("BRAKE");
    a.steerLeft = index("STEER_LEFT");
    a.steerRight = index("STEER_RIGHT");
    a.handbrake = index("HAND_BRAKE");
    a.recover = index("RECOVER");
    a.repair = index("REPAIR");
    a.flapDoors = index("FLAP_DOORS");
    a.recoverLeft = index("STEER_LEFT");
    a.recoverRight = index("STEER_RIGHT");
    a.recoverUp = index("ACCELERATE");
    a.recoverDown = index("BRAKE");
    a.manualUp = index("MANUAL_RECOVER_UP");
    a.manualDown = index("MANUAL_RECOVER_DOWN");
    a.powerup = index("POWERUP_ACTIVATE_SELECTED_ONE");
    a.horn = index("GAME_HORN");
    a.screenshot = index("SCREENSHOT");
    a.wheelSpin = index("WHEEL_SPIN");
    Reset();
}

// ---- The frame's input --------------------------------------------------------------------------

void CHumanVehicleDriver::UpdateControls() {
    const int device = m_inputDevice;
    int accelerateKind = kQvValueNone, brakeKind = kQvValueNone, leftKind = kQvValueNone, rightKind = kQvValueNone;
    int handbrakeKind = kQvValueNone;
    // 1. The pedals and the steering, with the kind of input each came from.
    qv_Control_GetActionValueAndKind(m_actions.accelerate, device, &m_accelerate, &accelerateKind);
    qv_Control_GetActionValueAndKind(m_actions.brake, device, &m_brake, &brakeKind);
    qv_Control_GetActionValueAndKind(m_actions.handbrake, device, &m_handbrake, &handbrakeKind);
    qv_Control_GetActionValueAndKind(m_actions.steerLeft, device, &m_steerLeft, &leftKind);
    qv_Control_GetActionValueAndKind(m_actions.steerRight, device, &m_steerRight, &rightKind);
    // 2. Powerup; the wheel-spin button rules wheel spin unless the pad's gesture turned it on.
    m_powerupHeld = qv_Control_IsActionDown(m_actions.powerup, device) != 0;
    const bool wheelSpinButton = qv_Control_IsActionDown(m_actions.wheelSpin, device) != 0;
    if (!m_wheelSpinAutomatic) m_wheelSpin = wheelSpinButton;
    // 3. Manual recovery.
    m_recoverHeld = qv_Control_IsActionDown(m_actions.recover, device) != 0;
    ReadRecovery(accelerateKind, brakeKind);
    // 4. Repair, when the set-up lets players ask for it.
    if (RepairInputOn()) {
        m_repairHeld = qv_Control_IsActionDown(m_actions.repair, device) != 0;
        m_repairPressed = qv_Control_IsActionPressed(m_actions.repair, device) != 0;
    }
    // 5. Doors, horn, screenshot.
    m_flapDoorsPressed = qv_Control_IsActionPressed(m_actions.flapDoors, device) != 0;
    m_hornHeld = qv_Control_IsActionDown(m_actions.horn, device) != 0;
    m_screenshotPressed = qv_Control_IsActionPressed(m_actions.screenshot, device) != 0;
    if (m_screenshotPressed) {
        IGameApplication* application = IGameApplication::GetInstance();
        if (CGraphics* graphics = application ? application->GetGraphics() : nullptr) graphics->TakeScreenshot();
    }
    // 6. Analogue steering: neither side came from a key or button.
    m_analogueSteering = leftKind != kQvValueDigital && rightKind != kQvValueDigital;
    // 7-8.
    UpdateDoubleTap(qv_Time_GetFrameTimeMs());
    UpdateAutomaticWheelSpin(wheelSpinButton);
    // 9. Pedal input keeps a pending automatic recovery from happening.
    if ((m_accelerate != 0.0f || m_brake != 0.0f) && m_vehicle) {
        CRecoveryController& recovery = m_vehicle->GetRecoveryController();
        if (recovery.IsAutomatic()) recovery.RequestCancel();
    }
}

void CHumanVehicleDriver::ReadRecovery(int accelerateKind, int brakeKind) {
    const float roll = Signed(m_steerLeft, m_steerRight);
    // Pedals on analogue triggers rest at values that would tip the car: only digital pedals pitch it.
    const bool analoguePedals = IsAnalogueKind(accelerateKind) || IsAnalogueKind(brakeKind);
    const float pedalPitch = analoguePedals ? 0.0f : Signed(m_accelerate, m_brake);
    const float up = qv_Control_GetActionValue(m_actions.manualUp, m_inputDevice);
    const float down = qv_Control_GetActionValue(m_actions.manualDown, m_inputDevice);
    float pitch = Signed(up, down);
    if (up == 0.0f && down == 0.0f) pitch = pedalPitch;
    m_manualRecovery[0] = pitch;
    m_manualRecovery[1] = 0.0f;
    m_manualRecovery[2] = roll;
}

void CHumanVehicleDriver::UpdateDoubleTap(std::int32_t now) {
    const bool pedal = m_accelerate != 0.0f || m_brake != 0.0f;
    if (pedal && !m_pedalDown) {
        // A tap time of 0 is no tap: without the test a first press in the game's first 200 ms would count
        // as the second of a pair.
        if (m_tapTime != 0 && now - m_tapTime < kQvDoubleTapMs) {
            m_doubleTap = true;
            m_tapTime = 0;
        } else {
            m_tapTime = now;
        }
    } else if (!pedal && m_pedalDown) {
        // A press held too long is no tap; a short one starts the wait for the second press at the release.
        m_tapTime = now - m_tapTime >= kQvDoubleTapMs ? 0 : now;
    }
    m_pedalDown = pedal;
}

void CHumanVehicleDriver::UpdateAutomaticWheelSpin(bool button) {
    if (!AutomaticWheelSpinAllowed()) return;
    float speed = 0.0f;
    if (const qvDynSimpleObject* body = m_vehicle ? m_vehicle->GetBody() : nullptr) {
        const qvV3& v = body->velocity;
        speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * kQvMilesPerHour;
    }
    // The gesture: a double tap with the stick hard over, at walking pace.
    const bool fullLock = m_steerLeft == 1.0f || m_steerRight == 1.0f;
    const bool trigger = m_doubleTap && fullLock && speed < MaxSpeedForJoypadWheelspin();
    if (trigger || button) {
        m_wheelSpin = true;
        m_wheelSpinAutomatic = !button;
    }
}

void CHumanVehicleDriver::EndTick() {
    m_doubleTap = false;
    if (m_wheelSpin && m_wheelSpinAutomatic && m_accelerate == 0.0f && m_brake == 0.0f) {
        m_wheelSpin = false;
        m_wheelSpinAutomatic = false;
    }
}

void CHumanVehicleDriver::Reset() {
    m_accelerate = m_brake = m_handbrake = m_steerLeft = m_steerRight = 0.0f;
    m_analogueSteering = false;
    m_recoverHeld = false;
    m_repairHeld = false;
    m_repairPressed = false;
    m_repairLatched = false;
    m_hornHeld = false;
    m_doubleTap = false;
    m_wheelSpin = false;
    m_wheelSpinAutomatic = false;
    m_flapDoorsPressed = false;
    m_pedalDown = false;
    m_tapTime = 0;
    m_manualRecovery[0] = m_manualRecovery[1] = m_manualRecovery[2] = 0.0f;
}

// ---- The step's record ---------------------------------------------------------------------------

bool CHumanVehicleDriver::FillControls(DriverControls* out, bool /*allowed*/) {
    // Past steps re-run with the controls they had; nothing new comes from the player for them.
    if (qv_Physics_IsRewinding() || qv_Physics_GetResimulationMode() != 0) return false;
    if (!out) return false;
    const std::int32_t now = qv_Time_GetFrameTimeMs();
    out->steerLeft = m_steerLeft;
    out->steerRight = m_steerRight;
    out->accelerate = m_accelerate;
    out->brake = m_brake;
    out->handbrake = m_handbrake;
    out->analogueSteering = m_analogueSteering ? 1 : 0;
    out->doubleTap = m_doubleTap ? 1 : 0;
    out->powerup = m_powerupHeld ? 1 : 0;
    out->recover = m_recoverHeld ? 1 : 0;
    out->horn = m_hornHeld ? 1 : 0;
    out->repairRequest = RepairRequest(now) ? 1 : 0;
    out->wheelSpin = m_wheelSpin ? 1 : 0;
    out->flapDoors = m_flapDoorsPressed ? 1 : 0;
    m_flapDoorsPressed = false;  // reported once
    out->manualPitch = m_manualRecovery[0];
    out->manualRoll = m_manualRecovery[2];
    // A networked race's cars take their steps' controls from the network's records, so no step's read
    // ends the one-step flags: end them once per new mechanics time (or after a jump back past a second).
    const IVehicleRace* race = Vehicles_GetRace();
    if (race && race->IsNetworked()) {
        const std::int32_t mechanics = qv_Time_GetMechanicsMs();
        if (mechanics - m_networkTick > 0 || m_networkTick - mechanics > kQvNetworkTickBackMs) {
            m_networkTick = mechanics;
            EndTick();
        }
    }
    constexpr int kTutorialRepair = 11;
    if (out->repairRequest) InteractiveTutorial_Report(m_vehicle, kTutorialRepair);
    return true;
}

bool CHumanVehicleDriver::RepairRequest(std::int32_t now) {
    bool request = false;
    bool soundPlayed = false;
    bool checkPrevious = true;
    if (m_repairLatched) {
        if (NeedsRepair(&m_figureOut)) {
            request = true;
            checkPrevious = false;
        } else {
            m_repairLatched = false;
            PlayRepairedSound();
            soundPlayed = true;
        }
    } else {
        if (m_repairPressed) {
            // As with the pedals, a tap time of 0 is no earlier press.
            if (m_repairTapTime != 0 && now - m_repairTapTime < kQvRepairDoublePressMs) {
                m_repairLatched = true;
            } else {
                m_repairTapTime = now;
            }
            m_repairTapped = true;
            m_repairPressed = false;
        } else if (!m_repairHeld && now - m_repairTapTime > kQvRepairTapForgetMs) {
            m_repairTapTime = 0;
        }
        request = m_repairHeld && NeedsRepair(&m_figureOut);
    }
    if (checkPrevious && !request && m_repairRequestedLastStep) {
        // The owner player announces a free repair when it has free repairs left; the repair sound plays once
        // for the repair that ended.
        if (IVehicleOwner* owner = m_vehicle ? m_vehicle->GetOwner() : nullptr) owner->AnnounceFreeRepair();
        if (!soundPlayed && !NeedsRepair(&m_figureOut)) PlayRepairedSound();
    }
    m_repairRequestedLastStep = request;
    if (request) m_lastRepairRequest = now;
    return request;
}

void CHumanVehicleDriver::PlayRepairedSound() {
    // left out(game/audio): the vehicle's sound 10 at full volume: the vehicles' descriptions give a vehicle
    // no numbered sound set to play it from.
}

bool CHumanVehicleDriver::NeedsRepair(bool* figureOut) const {
    if (figureOut) *figureOut = false;
    if (!m_vehicle) return false;
    const CSystemsDamage* systems = m_vehicle->GetSystemsDamage();
    if (systems && systems->overallHealth < 1.0f) return true;
    // Dents and parts knocked out of place are mended too, the towed trailer's with the car's.
    if (m_vehicle->HasRepairableParts()) return true;
    // The driver figures in order: the first that is not in its seat asks for the repair that puts it back.
    for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_vehicle->GetDriverFigures()) {
        if (figure->GetState() != kDriverFigure_Seated) {
            if (figureOut) *figureOut = true;
            return true;
        }
    }
    return false;
}

std::int32_t CHumanVehicleDriver::GetTimeSinceRepairRequest() {
    if (m_lastRepairRequest == 0) return -1;
    return qv_Time_GetFrameTimeMs() - m_lastRepairRequest;
}

// ---- Queries --------------------------------------------------------------------------------------

void CHumanVehicleDriver::SetStartPlacement(const qvV3& position, const qvV3& heading) {
    m_startPosition = position;
    m_startHeading = heading;
}

void CHumanVehicleDriver::GetStartPlacement(qvV3* position, qvV3* heading) {
    if (position) *position = m_startPosition;
    if (heading) *heading = m_startHeading;
}

void CHumanVehicleDriver::GetBrakes(float* brake, float* handbrake) const {
    if (brake) *brake = m_brake;
    if (handbrake) *handbrake = m_handbrake;
}

bool CHumanVehicleDriver::IsRecoverHeldNow() const { return qv_Control_IsActionDown(m_actions.recover, m_inputDevice) != 0; }
