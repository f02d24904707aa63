// The crash sounds as the vehicles reach them: definitions made and parsed here, levels played as sound
// channels. The game audio installs one catalogue for its life (CrashSounds_SetCatalogue).
//
// A played sound is a counted wrapper over the channel. The audio holds one reference until the channel
// ends (its end callback drops it); a vehicle that keeps a looping sound adds its own. The wrapper holds a
// channel reference until its last reference goes, so a vehicle asking a finished sound never reaches a
// freed channel.
//
// Threads: the game-update thread, which also runs the audio update that reports channel ends.
#pragma once

#include "game/vehicles/damage/ICrashSoundCatalogue.h"

class CCrashSoundCatalogue final : public ICrashSoundCatalogue {
public:
    ICrashSoundsDefinition* CreateDefinition(const std::string& folder) override;
    int Parse(ICrashSoundsDefinition* definition, const std::string& path, const char* text,
              std::size_t size) override;
    ICrashSound* Play(ICrashSoundsLevel* level, QV::Lump* lump, const qvV3& world_point, float volume,
                      const CrashSoundParameterBlock& parameters) override;
    void RecordAttach(ICrashSound* sound, QV::Lump* lump) override;
    void SetDiagnostics(bool on) override;
    bool AreDiagnosticsOn() const override;
};
