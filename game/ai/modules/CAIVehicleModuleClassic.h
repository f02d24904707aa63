// CAIVehicleModuleClassic: the AI of the classic race and of every game type without a module of its
// own. An AI drives to the point of its "RACE" command, attacks the player an "ATTACK" command names
// (checked every 5 s of the mechanics clock), rams opportunistically and retaliates; once the race's
// attackers timer has run out the first local player gets the race's number of assigned attackers.
//
// In a race of the type "classic" one AI is the designated racer: once no human has been near it for 5 s
// it drives the race line for good (path request 5 instead of 2).
#pragma once

#include "game/ai/manager/IAIVehicleModule.h"

struct AIPlayerRecord;

class CAIVehicleModuleClassic : public IAIVehicleModule {
public:
    explicit CAIVehicleModuleClassic(CAIVehicleManager* manager) : IAIVehicleModule(manager) {}

    void Begin(const std::string& gameType) override;
    void Update(std::int32_t now) override;
    std::int32_t LaunchTime() const override { return 2000; }

    bool IsClassic() const { return m_classic != 0; }

private:
    void UpdateRecord(AIPlayerRecord& record, std::int32_t now);

    std::uint8_t m_classic = 0;
};
