/*
 * Looks up the sound buffers named in the hit effects of each used substance and stores the
 * pointers in the same record.
 */
#include "engine/audio/qv_SurfaceSounds.h"

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/substances/qv_Substances.h"

namespace {

qvSoundBuffer* FindNamed(const std::string& name) { return name.empty() ? nullptr : qv_Audio_FindSoundBuffer(name.c_str()); }

}  // namespace

void qv_Audio_ResolveSurfaceSounds() {
    for (int slot = 0; slot < kQvSubstanceSlots; ++slot) {
        if (!qv_Substance_IsUsed(slot)) continue;
        auto* record = static_cast<qvSubstanceHitEffects*>(qv_Substance_GetUserData(slot));
        if (!record) continue;
        // All four pointers are rewritten on each run, so a name that has become empty replaces an
        // earlier pointer with null.
        record->drivingSoundBuffer = FindNamed(record->drivingSound);
        record->lightImpactSoundBuffer = FindNamed(record->lightImpactSound);
        record->heavyImpactSoundBuffer = FindNamed(record->heavyImpactSound);
        record->skidSoundBuffer = FindNamed(SurfaceEffect_SkidSoundName(*record));
    }
}
