// CAIVehicleModuleCrusher: the AI of "car_crusher". Every idle AI picks a victim among the other players
// and attacks it; the victim is chosen again only when a multiple of 30 s of race time passes.
//
// The choice: the first candidate (in map order) decides whether the victims within 50 units are chosen,
// the farthest first, or those beyond, the nearest first.
#pragma once

#include "game/ai/manager/IAIVehicleModule.h"

class IAIPlayer;
struct AIPlayerRecord;

class CAIVehicleModuleCrusher : public IAIVehicleModule {
public:
    explicit CAIVehicleModuleCrusher(CAIVehicleManager* manager) : IAIVehicleModule(manager) {}

    void Begin(const std::string&) override {}
    void Update(std::int32_t now) override;
    std::int32_t LaunchTime() const override { return 1; }

private:
    void UpdateRecord(AIPlayerRecord& record, std::int32_t now);
    IAIPlayer* ChooseVictim(const AIPlayerRecord& record) const;
};
