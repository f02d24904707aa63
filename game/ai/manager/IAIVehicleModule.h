// IAIVehicleModule: what an AI opponent wants in one game type. The AI manager owns one module, chosen by
// the race's game type; every step the module decides, for every AI that is not police, its behaviour
// state and whom or where it drives to, with the manager's shared routines (CAIVehicleManager.h).
//
//   game type                          module                       launch
//   "checkpoint_rush", "ped_chase"     CAIVehicleModuleChase (5/4)   1 ms
//   "car_crusher"                      CAIVehicleModuleCrusher       1 ms
//   "fox_n_hounds"                     CAIVehicleModuleFox           1 ms
//   any other name                     CAIVehicleModuleClassic       2000 ms
//
// The module lives as long as its manager; Begin runs at every set-up of the manager.
//
// Threads: the game update.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CAIVehicleManager;

class IAIVehicleModule {
public:
    explicit IAIVehicleModule(CAIVehicleManager* manager) : m_manager(manager) {}
    IAIVehicleModule(const IAIVehicleModule&) = delete;
    IAIVehicleModule& operator=(const IAIVehicleModule&) = delete;
    virtual ~IAIVehicleModule() = default;

    // After the manager's set-up made the behaviour states, with the game type's name.
    virtual void Begin(const std::string& gameType) = 0;
    // The step's decisions for every record.
    virtual void Update(std::int32_t now) = 0;
    // How long the launch state lasts (ms).
    virtual std::int32_t LaunchTime() const = 0;

protected:
    CAIVehicleManager* m_manager;
};

// The module of a game type (lower case, see the table above).
std::unique_ptr<IAIVehicleModule> AIVehicleModule_Create(CAIVehicleManager* manager, const std::string& gameType);
