// The crash sounds as the vehicles reach them: definitions made and parsed here, levels played as sound
// channels. The game audio installs one catalogue for its life (CrashSounds_SetCatalogue).
//
// A played sound is a counted wrapper over the channel. The audio holds one reference until the channel
// ends (its end callback drops it); a vehicle that keeps a looping sound adds its own. The wrapper holds a
// channel reference until its last reference goes, so a vehicle asking a finished sound never reaches a
// freed channel. The audio's stop of everything at shut-down drops end callbacks without calling them, so
// the catalogue keeps the sounds whose audio reference is still out and drops those references itself
// when it goes.
//
// Threads: the game-update thread, which also runs the audio update that reports channel ends; the list of
// held sounds has its own lock.
#pragma once

#include <mutex>
#include <unordered_set>

#include "game/vehicles/damage/ICrashSoundCatalogue.h"

class CCrashSoundChannel;

class CCrashSoundCatalogue final : public ICrashSoundCatalogue {
public:
    CCrashSoundCatalogue() = default;
    CCrashSoundCatalogue(const CCrashSoundCatalogue&) = delete;
    CCrashSoundCatalogue& operator=(const CCrashSoundCatalogue&) = delete;
    ~CCrashSoundCatalogue() override;

    ICrashSoundsDefinition* CreateDefinition(const std::string& folder) override;
    int Parse(ICrashSoundsDefinition* definition, const std::string& path, const char* text,
              std::size_t size) override;
    ICrashSound* Play(ICrashSoundsLevel* level, QV::Lump* lump, const qvV3& world_point, float volume,
                      const CrashSoundParameterBlock& parameters) override;
    void RecordAttach(ICrashSound* sound, QV::Lump* lump) override;
    void SetDiagnostics(bool on) override;
    bool AreDiagnosticsOn() const override;

    // The played sounds whose audio reference is still out (their channels have not ended).
    std::size_t GetAudioHeldCount() const;
    // True once (the reference was still out): the caller then drops the audio's reference.
    bool TakeAudioHold(CCrashSoundChannel* sound);

private:
    mutable std::mutex m_lock;
    std::unordered_set<CCrashSoundChannel*> m_audioHeld;
};
