/*
 * Turns one level of a car's triad data into a plain map from parameter id to multiplier, and
 * passes the manager's recorders, level count and debug display on to the vehicles. Each build
 * runs one way: car data, the level map of the asked kind, that level's values, then their impact
 * under the car's item definitions.
 */
#include "game/app/VehicleTriadBridge.h"

#include "engine/system/diag/qv_Assert.h"

#include "game/profile/TriadRecords.h"

bool VehicleTriadBridge::BuildMultiplierSet(const std::string& vehicle_name, int kind, int level,
                                            std::map<int, float>* out) {
    QV_ASSERT_MSG(out, "the multiplier set is written to a place");
    out->clear();
    CTriadCarData data(vehicle_name);
    m_manager.GetCarTriadData(vehicle_name, &data);
    const TriadLevelMap* levels = data.Category(kind);
    // A false return leaves the map empty, since it was cleared above, so an earlier level's
    // multipliers cannot linger.
    if (!levels) return false;
    TriadValueMap values;
    m_manager.GetLevelValues(*levels, level, &values);
    if (values.empty()) return false;
    CTriadItemSet items(vehicle_name);
    m_manager.GetItemDefinitions(vehicle_name, &items);
    TriadParameterMap impact;
    m_manager.ComputeParameterImpact(values, items, &impact);
    for (const auto& [id, multiplier] : impact) (*out)[id] = multiplier.getFloat();
    return true;
}

int VehicleTriadBridge::GetMaxLevel() const { return m_manager.GetMaxNumberOfLevels(); }

IParameterChangeRecorder* VehicleTriadBridge::GetRecorder(int kind) {
    switch (kind) {
        case kVehicleTriad_Armour: return m_manager.GetArmourRecorder();
        case kVehicleTriad_Power: return m_manager.GetPowerRecorder();
        case kVehicleTriad_Offence: return m_manager.GetOffensiveRecorder();
        default: return nullptr;
    }
}

void VehicleTriadBridge::Report(const std::map<int, float>& values, const int levels[kVehicleTriadKinds]) {
    TriadParameterMap impact;
    // The reverse of the copy in BuildMultiplierSet: plain floats are wrapped as parameter values
    // again.
    for (const auto& [id, value] : values) impact[id].setFloat(value);
    m_manager.ShowDebugValues(impact, levels[kVehicleTriad_Armour], levels[kVehicleTriad_Power],
                              levels[kVehicleTriad_Offence]);
}
