// The cameras' questions to the race, answered by the current race.
#include "game/race/RaceCameraContext.h"

#include "game/race/CGameRace.h"

int RaceCameraContext::GetPhase() { return m_race.GetRaceState(); }

void RaceCameraContext::RequestMainHud() { m_race.RequestMainHud(); }

QV::Lump* RaceCameraContext::GetWorldLump() { return m_race.GetWorldRoot(); }
