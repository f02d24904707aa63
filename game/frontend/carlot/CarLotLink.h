// CarLotLink: the car lot as the libraries below the front end ask it: the garage's vehicle previews
// (which cars exist and whether they are unlocked) and the vehicles (a car's camera details, an entry for
// a car a player drives). It holds the lot without owning it; whoever installs it removes it before the
// lot goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/vehicles/garage/CLuaVehicleUIManager.h"
#include "game/vehicles/vehicle/shared/IVehicleCarLot.h"

class CLuaCarLotManager;

class CarLotLink : public IGarageCarLot, public IVehicleCarLot {
public:
    explicit CarLotLink(CLuaCarLotManager& lot) : m_lot(lot) {}
    bool FindCar(const std::string& name, int* progress) override;
    void GetOrCreateCar(const std::string& name) override;
    const ITargetSpecificCameraDetails* FindCameraDetails(const std::string& name) override;
    bool FindSkinImages(const std::string& car, const std::string& skin, std::string* side, std::string* minimap) override;
    bool StealCar(const std::string& name) override;
    std::vector<std::string> ListCarsFromProgress(std::int32_t minimum) override;
    std::vector<std::string> ListCarsOutOfDevelopment() override;

private:
    CLuaCarLotManager& m_lot;
};
