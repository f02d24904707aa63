#include "game/core/drivers/IVehicleDriverFigure.h"

#include <atomic>

namespace {

// Written at start-up and shut-down, read by the vehicles as they load.
std::atomic<DriverFigureMaker> g_driverFigureMaker{nullptr};

}  // namespace

void DriverFigures_SetMaker(DriverFigureMaker maker) { g_driverFigureMaker.store(maker, std::memory_order_release); }

DriverFigureMaker DriverFigures_GetMaker() { return g_driverFigureMaker.load(std::memory_order_acquire); }

std::unique_ptr<IVehicleDriverFigure> DriverFigures_Make(const DriverFigureRequest& request) {
    const DriverFigureMaker maker = DriverFigures_GetMaker();
    return maker ? maker(request) : nullptr;
}
