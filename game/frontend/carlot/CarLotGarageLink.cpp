/*
 * Passes the garage's questions about cars on to the lot, writing the progress only when the car
 * exists and the caller gave somewhere to put it.
 */
#include "game/frontend/carlot/CarLotGarageLink.h"

#include "game/frontend/carlot/CLuaCarLotManager.h"

bool CarLotGarageLink::FindCar(const std::string& name, int* progress) {
    const CLuaCarLotCar* car = m_lot.FindCar(name);
    if (car && progress) *progress = car->GetProgress();
    return car != nullptr;
}

void CarLotGarageLink::GetOrCreateCar(const std::string& name) { m_lot.GetOrCreateCar(name); }
