// CCarStructure: the vehicle's structure holder: its parts, their lists, its geometry and mass set-up.
//
// Only the collision box lives here so far (the vehicle's bounding box for damage commands and oil-spill
// offsets); the structure set-up fills it and grows the rest of the holder.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;

class CCarStructure {
public:
    explicit CCarStructure(CVehicle* vehicle) : m_vehicle(vehicle) {}
    CCarStructure(const CCarStructure&) = delete;
    CCarStructure& operator=(const CCarStructure&) = delete;

    CVehicle* GetVehicle() const { return m_vehicle; }

    qvV3 collisionMin{};  // the collision box, in the vehicle's space
    qvV3 collisionMax{};

private:
    CVehicle* m_vehicle;
};
