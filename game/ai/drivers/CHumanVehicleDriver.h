// CHumanVehicleDriver: the driver of the local human player's vehicle. Once per frame the race calls
// UpdateControls, which reads the player's input actions for the player's input device and keeps the raw
// values and the flags derived from them: a double tap of the pedals, wheel spin (from its button, or
// automatically from a game pad gesture at low speed), the manual recovery input, and a repair request
// that latches on a double press. FillControls copies that state into the vehicle's control record; the
// values of one update hold until the next, so several mechanics steps of one frame see the same inputs,
// except the flap-doors press, which only the first reports.
//
// Timing (frame time of the game clock, ms):
//   double tap   a press released within 200 ms and pressed again within 200 ms of the release
//   repair       a second press within 1000 ms of the first latches the request until the vehicle is
//                whole; a repair tap older than 500 ms is forgotten once the button is up
//
// Threads: the thread that runs the race logic; nothing here locks.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/ai/drivers/CVehicleDriver.h"

class CInput;

class CHumanVehicleDriver : public CVehicleDriver {
public:
    // Looks the actions up in the table (an unknown name is added to it), resets the inputs and clears
    // the repair timers and flags.
    CHumanVehicleDriver(CInput* input, std::int32_t inputDevice, CVehicle* vehicle);

    // ---- IVehicleDriver ----
    void Start() override {}
    void UpdateControls() override;
    // Clears the inputs and the one-step flags; the powerup and screenshot flags, the repair timers, the
    // last request time, the figure-out flag and the previous-request flag keep their values.
    void Reset() override;
    // False, out untouched, while the mechanics restore or re-simulate past steps; otherwise the record
    // (the repair check run now) and true. `allowed` is not used: a human's controls are always wanted.
    bool FillControls(DriverControls* out, bool allowed) override;
    void UpdateTimedEffects() override {}
    bool IsRecoverHeld() override { return m_recoverHeld; }
    const float* GetManualRecoveryInput() override { return m_manualRecovery; }
    std::int32_t GetTimeSinceRepairRequest() override;
    CVehicle* GetVehicle() override { return m_vehicle; }
    void SetVehicle(CVehicle* vehicle) override { m_vehicle = vehicle; }
    void OnVehiclePlaced() override {}
    void OnRecoveryFinished() override {}
    void OnRepairInterrupted() override {}
    void CancelRepairRequest() override { m_repairLatched = false; }
    void OnThrownThroughAir() override {}
    // Ends the one-step flags: the double tap, and automatic wheel spin once both pedals are up.
    void EndTick() override;
    bool IsFigureOutOfSeat() override { return m_figureOut; }
    void SetStartPlacement(const qvV3& position, const qvV3& heading) override;
    void GetStartPlacement(qvV3* position, qvV3* heading) override;

    // ---- The player's and the trailer driver's reads ----
    // The raw brake and hand-brake values of the last update.
    void GetBrakes(float* brake, float* handbrake) const;
    // Whether "RECOVER" is held on the device now (not as of the last update).
    bool IsRecoverHeldNow() const;
    // Whether "REPAIR" was pressed since the driver was made.
    bool WasRepairTapped() const { return m_repairTapped; }
    std::int32_t GetInputDevice() const { return m_inputDevice; }
    void SetInputDevice(std::int32_t device) { m_inputDevice = device; }

    // Whether the current vehicle needs a repair; figureOut (may be null) tells whether the answer came
    // from a driver figure out of its seat.
    bool NeedsRepair(bool* figureOut) const;

private:
    struct Actions {
        int accelerate = 0, brake = 0, steerLeft = 0, steerRight = 0, handbrake = 0, recover = 0, repair = 0,
            flapDoors = 0;
        // The manual recovery's own look-ups of the steering and pedal actions.
        int recoverLeft = 0, recoverRight = 0, recoverUp = 0, recoverDown = 0;
        int manualUp = 0, manualDown = 0, powerup = 0, horn = 0, screenshot = 0, wheelSpin = 0;
    };

    void ReadRecovery(int accelerateKind, int brakeKind);
    void UpdateDoubleTap(std::int32_t now);
    void UpdateAutomaticWheelSpin(bool button);
    // The repair request of one FillControls at the frame time `now`.
    bool RepairRequest(std::int32_t now);
    // The vehicle is whole again after a request: the repair's sound.
    void PlayRepairedSound();

    std::int32_t m_inputDevice;
    Actions m_actions;
    float m_accelerate = 0.0f, m_brake = 0.0f, m_handbrake = 0.0f, m_steerLeft = 0.0f, m_steerRight = 0.0f;
    bool m_analogueSteering = false;
    bool m_hornHeld = false;
    bool m_doubleTap = false;
    bool m_powerupHeld = false;
    bool m_wheelSpin = false;
    bool m_wheelSpinAutomatic = false;
    bool m_flapDoorsPressed = false;
    bool m_recoverHeld = false;
    bool m_repairHeld = false;
    bool m_repairPressed = false;
    bool m_repairLatched = false;
    bool m_repairRequestedLastStep = false;
    bool m_repairTapped = false;
    bool m_figureOut = false;
    bool m_pedalDown = false;
    bool m_screenshotPressed = false;
    std::int32_t m_tapTime = 0;          // 0: none
    std::int32_t m_repairTapTime = 0;    // 0: none
    std::int32_t m_lastRepairRequest = 0;  // 0: never
    std::int32_t m_networkTick = 0;      // mechanics time of the last EndTick run from FillControls
    float m_manualRecovery[3] = {0.0f, 0.0f, 0.0f};  // pitch, yaw (always 0), roll
    CVehicle* m_vehicle;
    qvV3 m_startPosition{};
    qvV3 m_startHeading{};
};
