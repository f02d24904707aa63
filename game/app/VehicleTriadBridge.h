// VehicleTriadBridge: the vehicles' face of the TRIAD manager (IVehicleTriadManager) over the profile's
// manager. The vehicles sit above the profile library, so the application joins the two: a level's
// multipliers are the impact of that level's values, resolved with the default vehicle filling the gaps.
//
// Threads: the game-update thread, as the vehicles call it.
#pragma once

#include "game/vehicles/handling/IVehicleTriadManager.h"

class ITriadManagerUserInterface;

class VehicleTriadBridge : public IVehicleTriadManager {
public:
    explicit VehicleTriadBridge(ITriadManagerUserInterface& manager) : m_manager(manager) {}

    bool BuildMultiplierSet(const std::string& vehicle_name, int kind, int level, std::map<int, float>* out) override;
    int GetMaxLevel() const override;
    IParameterChangeRecorder* GetRecorder(int kind) override;
    void Report(const std::map<int, float>& values, const int levels[kVehicleTriadKinds]) override;

private:
    ITriadManagerUserInterface& m_manager;
};
