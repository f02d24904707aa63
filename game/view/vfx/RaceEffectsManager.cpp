#include "game/view/vfx/RaceEffectsManager.h"

#include "game/view/decals/CSkidMarks.h"

void RaceEffectsManager::RegisterRaceClass(std::string_view name) {
    if (name == "SkidMarks") SkidMarks_Register(&m_manager);
}

std::unique_ptr<IRaceEffects> Effects_MakeRaceManager() { return std::make_unique<RaceEffectsManager>(); }
