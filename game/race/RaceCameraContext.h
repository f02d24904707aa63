// The race as the cameras see it: the race context of the cameras' services while the race is current.
#pragma once

#include "game/cameras/ICameraServices.h"

namespace QV {
class Lump;
}  // namespace QV
class CGameRace;

class RaceCameraContext : public ICameraRaceContext {
public:
    explicit RaceCameraContext(CGameRace& race) : m_race(race) {}
    int GetPhase() override;
    void RequestMainHud() override;
    // The track's root: the cameras' obstruction and ground queries look into the level under it.
    QV::Lump* GetWorldLump() override;

private:
    CGameRace& m_race;
};
