// CarLotGarageLink: the car lot as the garage's vehicle previews ask it which cars exist and whether
// they are unlocked. It holds the lot without owning it; the front-end state that makes the garage makes
// the link and outlives neither.
#pragma once

#include <string>

#include "game/vehicles/garage/CLuaVehicleUIManager.h"

class CLuaCarLotManager;

class CarLotGarageLink : public IGarageCarLot {
public:
    explicit CarLotGarageLink(CLuaCarLotManager& lot) : m_lot(lot) {}
    bool FindCar(const std::string& name, int* progress) override;
    void GetOrCreateCar(const std::string& name) override;

private:
    CLuaCarLotManager& m_lot;
};
