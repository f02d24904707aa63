/*
 * Registers the race's skid marks with this manager as their pool query; other names are ignored.
 */
#include "game/view/decals/RaceDecalManager.h"

#include "game/view/decals/CSkidMarks.h"

void RaceDecalManager::RegisterRaceClass(std::string_view name) {
    if (name == "SkidMarks") SkidMarks_Register(&m_manager);
}

std::unique_ptr<IRaceDecals> Decals_MakeRaceManager() { return std::make_unique<RaceDecalManager>(); }
