#include "game/view/vfx/RaceVfxAnchorsManager.h"

std::unique_ptr<IRaceVfxAnchors> VfxAnchors_MakeRaceManager() { return std::make_unique<RaceVfxAnchorsManager>(); }
