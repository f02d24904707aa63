// CPassiveDriver: the driver of a trailer, which has no input of its own. Hitched, it mirrors the brake
// and hand brake of whoever drives the vehicle towing it (braking only while the trailer rolls forwards,
// so that it never holds the tower back when reversing); unhitched, it parks the trailer with its hand
// brake once it rolls slower than the race's trailer brake speed threshold.
//
// Threads: the game update.
#pragma once

#include "game/ai/drivers/CVehicleDriver.h"

class CPassiveDriver : public CVehicleDriver {
public:
    // The two integers are ignored (the player passes 0 and 0).
    CPassiveDriver(int unusedA, int unusedB, CVehicle* trailer);

    void Start() override {}
    // Copies the towing driver's brake and hand brake: a human's raw values or a computer driver's
    // outputs; any other driver (a remote human's) leaves the last mirrored values.
    void UpdateControls() override;
    void Reset() override;
    // Writes only the brake and the hand brake; always true.
    bool FillControls(DriverControls* out, bool allowed) override;
    void UpdateTimedEffects() override {}
    bool IsRecoverHeld() override { return false; }
    const float* GetManualRecoveryInput() override { return nullptr; }
    std::int32_t GetTimeSinceRepairRequest() override { return -1; }
    CVehicle* GetVehicle() override { return m_vehicle; }
    void SetVehicle(CVehicle* vehicle) override { m_vehicle = vehicle; }
    void OnVehiclePlaced() override {}
    void OnRecoveryFinished() override {}
    void OnRepairInterrupted() override {}
    void CancelRepairRequest() override {}
    void OnThrownThroughAir() override {}
    void EndTick() override {}
    bool IsFigureOutOfSeat() override { return false; }
    void SetStartPlacement(const qvV3& position, const qvV3& heading) override;
    void GetStartPlacement(qvV3* position, qvV3* heading) override;

    float GetMirroredBrake() const { return m_brake; }
    float GetMirroredHandbrake() const { return m_handbrake; }
    float GetStopSpeedSquared() const { return m_stopSpeedSquared; }

private:
    // The vehicle towing the trailer, or null when it is not hitched.
    CVehicle* Tower() const;

    CVehicle* m_vehicle;
    qvV3 m_startPosition{};
    qvV3 m_startHeading{};
    float m_handbrake = 0.0f;
    float m_brake = 0.0f;
    float m_stopSpeedSquared;  // m²/s²
};
