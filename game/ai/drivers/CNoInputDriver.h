// CNoInputDriver: the common part of the drivers that have no input of their own (a trailer's, a remote
// human's): the current vehicle and the start placement, and every other operation answering nothing
// (no-ops, false, null, -1). FillControls reports no controls and leaves the record as it was.
//
// Threads: the game update.
#pragma once

#include "game/ai/drivers/CVehicleDriver.h"

class CNoInputDriver : public CVehicleDriver {
public:
    explicit CNoInputDriver(CVehicle* vehicle) : CVehicleDriver(vehicle), m_vehicle(vehicle) {}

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

protected:
    CVehicle* m_vehicle;

private:
    qvV3 m_startPosition{};
    qvV3 m_startHeading{};
};
