/*
 * Walks the substance slots and overwrites the four sound buffer pointers of each record found
 * with fresh lookups by name, so calling it again replaces earlier results.
 */
#include "engine/audio/system/qv_SurfaceSounds.h"

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/substances/qv_Substances.h"

namespace {

// An empty name gives null without a lookup.
qvSoundBuffer* FindSurfaceSound(const std::string& name) { return name.empty() ? nullptr : qv_Audio_FindSoundBuffer(name.c_str()); }

}  // namespace

void qv_Audio_ResolveSurfaceSounds() {
    for (int slot = 0; slot < kQvSubstanceSlots; ++slot) {
        // Unused slots, and used ones without a record, are passed over unchanged.
        if (!qv_Substance_IsUsed(slot)) continue;
        auto* record = static_cast<qvSubstanceHitEffects*>(qv_Substance_GetUserData(slot));
        if (!record) continue;
        record->drivingSoundBuffer = FindSurfaceSound(record->drivingSound);
        record->lightImpactSoundBuffer = FindSurfaceSound(record->lightImpactSound);
        record->heavyImpactSoundBuffer = FindSurfaceSound(record->heavyImpactSound);
        record->skidSoundBuffer = FindSurfaceSound(SurfaceEffect_SkidSoundName(*record));
    }
}
