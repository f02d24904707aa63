// CRemoteHumanVehicleDriver: the driver of a human player on another machine. That player's controls reach
// the vehicle through its network human input, so this driver reports none (FillControls false, the
// record untouched) and only keeps the vehicle and the start placement.
//
// Threads: the game update.
#pragma once

#include "game/ai/drivers/CVehicleDriver.h"

class CRemoteHumanVehicleDriver : public CVehicleDriver {
public:
    explicit CRemoteHumanVehicleDriver(CVehicle* vehicle) : CVehicleDriver(vehicle), m_vehicle(vehicle) {}

    void Start() override {}
    void UpdateControls() override {}
    void Reset() override {}
    bool FillControls(DriverControls*, bool) override { return false; }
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
    void SetStartPlacement(const qvV3& position, const qvV3& heading) override {
        m_startPosition = position;
        m_startHeading = heading;
    }
    void GetStartPlacement(qvV3* position, qvV3* heading) override {
        if (position) *position = m_startPosition;
        if (heading) *heading = m_startHeading;
    }

private:
    CVehicle* m_vehicle;
    qvV3 m_startPosition{};
    qvV3 m_startHeading{};
};
