// CAIVehicleModuleFox: the AI of "fox_n_hounds". The player an "AVOID_ALL_CARS" command names is the fox:
// an AI fox drives to random destinations; the hounds attack the quarry their "ATTACK" command names; after
// 15 s of race the first local player gets an assigned attacker.
#pragma once

#include "game/ai/manager/IAIVehicleModule.h"

class IAIPlayer;
struct AIPlayerRecord;

class CAIVehicleModuleFox : public IAIVehicleModule {
public:
    explicit CAIVehicleModuleFox(CAIVehicleManager* manager) : IAIVehicleModule(manager) {}

    void Begin(const std::string&) override { m_fox = nullptr; }
    void Update(std::int32_t now) override;
    std::int32_t LaunchTime() const override { return 1; }

    IAIPlayer* GetFox() const { return m_fox; }

private:
    void UpdateRecord(AIPlayerRecord& record, std::int32_t now);

    IAIPlayer* m_fox = nullptr;  // the player playing the fox; not owned
};
