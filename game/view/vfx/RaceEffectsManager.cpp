/*
 * Routes a class name to the registration of that effect module, passing the decal manager or the
 * anchors where one is needed; an unknown name, or exhaust particles without anchors, does
 * nothing.
 */
#include "game/view/vfx/RaceEffectsManager.h"

#include "game/view/decals/CSkidMarks.h"
#include "game/view/vfx/CExhaustParticles.h"
#include "game/view/wheels/CTyreParticles.h"

void RaceEffectsManager::RegisterRaceClass(std::string_view name, IVfxAnchorsManagerUserInterface* anchors) {
    if (name == "SkidMarks") SkidMarks_Register(&m_manager);
    else if (name == "TyreParticles") TyreParticles_Register();
    else if (name == CExhaustParticles::kClassName && anchors) ExhaustParticles_Register(anchors);
}

std::unique_ptr<IRaceEffects> Effects_MakeRaceManager() { return std::make_unique<RaceEffectsManager>(); }
