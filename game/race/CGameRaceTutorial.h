// CGameRaceTutorial: the race services the interactive tutorial's lesson scripts ask for (the tutorial's
// race): the main player's input slot, the HUD highlights of level objects and the checkpoints hidden
// while a lesson runs.
#pragma once

#include "game/race/CGameRaceRulesServices.h"

class CGameRaceTutorial : public CGameRaceRulesServices {
public:
    bool IsRaceTimerRunning() const override { return m_timerRunning; }
    // ---- The tutorial's race services (CGameRaceTutorial.cpp) ----
    int GetControllerSlotOf(const CVehicle* vehicle) const override;
    void HighlightLevelObject(const char* name) override;
    void RemoveHighlightedObject(const char* name) override;
    void ShowMapOf(const CVehicle* vehicle) override;
    void HideCheckpointsKeepingDisplay() override;
    void RestoreKeptCheckpointDisplay() override;

protected:
    using CGameRaceRulesServices::CGameRaceRulesServices;
};
