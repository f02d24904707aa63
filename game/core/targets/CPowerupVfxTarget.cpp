#include "game/core/targets/CPowerupVfxTarget.h"

#include "game/core/targets/CPowerupVfxInputRegistry.h"

CPowerupVfxTarget::~CPowerupVfxTarget() { CPowerupVfxInputRegistry::Get().Remove(this); }

void CPowerupVfxTarget::RefreshVfxInputs() {
    // left out(game/powerups): the five VFX inputs ("revs", "angular_vel_y", "velocity_x", "velocity_y",
    // "velocity_z") set from the motion values; a target has them (and joins the registry) once a visual
    // effect asks for them, which the effect code does when it lands.
}
