// CAIVehicleModuleChase: the AI of the chase game types ("checkpoint_rush", "ped_chase"). Each AI drives to
// the point its "GO_TARGET" command gives (a player's vehicle or a position), rams what crosses its way or
// what an "ATTACK" command names, and retaliates; after 15 s of race the first local player gets an
// assigned attacker.
//
// Mode 5 ("checkpoint_rush") drives in state 5 and asks for the route to the node nearest the point;
// mode 4 drives in state 4 and asks for the route to the point.
#pragma once

#include "game/ai/manager/IAIVehicleModule.h"

struct AIPlayerRecord;

class CAIVehicleModuleChase : public IAIVehicleModule {
public:
    explicit CAIVehicleModuleChase(CAIVehicleManager* manager) : IAIVehicleModule(manager) {}

    void Begin(const std::string& gameType) override;
    void Update(std::int32_t now) override;
    std::int32_t LaunchTime() const override { return 1; }

    std::int32_t GetMode() const { return m_mode; }

private:
    void UpdateRecord(AIPlayerRecord& record, std::int32_t now);

    std::int32_t m_mode = 4;
};
