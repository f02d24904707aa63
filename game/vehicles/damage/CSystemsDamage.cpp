#include "game/vehicles/damage/CSystemsDamage.h"

const std::array<const char*, kSystemsDamageZoneCount> kSystemsDamageZoneNames = {
    "all", "front", "rear", "underside", "top", "right_front", "right_side", "right_rear",
    "left_front", "left_side", "left_rear", "random"};

CDamageUnit::CDamageUnit(CSystemsDamage* owner_, const std::string& name_) : name(name_), owner(owner_) {}

CSystemsDamage::CSystemsDamage(CVehicle* vehicle_) : vehicle(vehicle_) {}

CSystemsDamage::~CSystemsDamage() = default;

CDamageUnit* CSystemsDamage::AddUnit(const std::string& name) {
    units.push_back(std::make_unique<CDamageUnit>(this, name));
    return units.back().get();
}

void DamageUnit_AddToZoneTables(CDamageUnit* unit, CSystemsDamage* systems) {
    unit->modifierCount = 0;
    for (int zone = 0; zone < kSystemsDamageZoneCount; ++zone) {
        const std::string key = kSystemsDamageZoneNames[zone];
        if (!unit->parameters.HasVulnerability(key)) continue;
        systems->zones[zone].entries.emplace_back(unit, unit->parameters.Vulnerability.at(key));
        ++unit->modifierCount;
    }
}

void CSystemsDamage::BuildZoneTables() {
    for (SystemsDamageZoneTable& zone : zones) zone = SystemsDamageZoneTable{};
    for (const auto& unit : units) DamageUnit_AddToZoneTables(unit.get(), this);
    // Summed in table order, so the totals are the same on every machine.
    for (SystemsDamageZoneTable& zone : zones) {
        for (const auto& entry : zone.entries) zone.total += entry.second;
    }
}
