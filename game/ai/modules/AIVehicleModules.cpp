// The choice of the AI manager's module by the race's game type.
#include "game/ai/manager/IAIVehicleModule.h"

#include "game/ai/modules/CAIVehicleModuleChase.h"
#include "game/ai/modules/CAIVehicleModuleClassic.h"
#include "game/ai/modules/CAIVehicleModuleCrusher.h"
#include "game/ai/modules/CAIVehicleModuleFox.h"

// Names are compared exactly, case included, so "Car_Crusher" would not match "car_crusher" and
// would get the last line's module. Every name the tests above don't catch ends there too, so the
// caller never receives a null module.
std::unique_ptr<IAIVehicleModule> AIVehicleModule_Create(CAIVehicleManager* manager, const std::string& gameType) {
    if (gameType == "checkpoint_rush" || gameType == "ped_chase") return std::make_unique<CAIVehicleModuleChase>(manager);
    if (gameType == "fox_n_hounds") return std::make_unique<CAIVehicleModuleFox>(manager);
    if (gameType == "car_crusher") return std::make_unique<CAIVehicleModuleCrusher>(manager);
    return std::make_unique<CAIVehicleModuleClassic>(manager);
}
