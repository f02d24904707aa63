// The game audio as the race drives it: the pause and its answer, the race sounds' mute, restore and
// pause, the race music, and the level's reverb zones and ambient sounds that each run's set-up makes and
// its clean-up lets go. The game audio sits above the race
// and registers itself here while it exists; without it the race's audio calls do nothing.
//
// Threads: the main thread (the race's state machine and its set-up and clean-up steps).
#pragma once

#include <string_view>

class ICameraListenerSource;
namespace QV {
class Lump;
class qvAmbientAudioManager;
class qvAudioReverbManager;
}  // namespace QV

class IRaceAudio {
public:
    virtual ~IRaceAudio() = default;
    // The race paused: the listener follows the camera given (the race's first grip), when there is one.
    virtual void PauseRaceAudio(ICameraListenerSource* camera) = 0;
    // The race going on again answers a pause still pending.
    virtual void AcknowledgeResume() = 0;
    // Each run's set-up: the race sounds heard again (unmuted and running, whatever the last run's end
    // left), and the race playlist made ready to follow the track that plays.
    virtual void BeginRaceSetup() = 0;
    // Each run's set-up (a set-up job): the replay's sound record type registered, so that the run's
    // replay records the sounds that ask to be replayed.
    virtual void StartReplayAudio() = 0;
    // The race sounds silenced (the win, a quit, a restart, the race let go, a finished player watched);
    // brought back at once (the replay left), or on the next update when asked for (a racing player
    // watched again); paused after the race.
    virtual void MuteRaceSounds() = 0;
    virtual void ResumeRaceSounds() = 0;
    virtual void RequestRaceSoundsRestore() = 0;
    virtual bool AreRaceSoundsMuted() const = 0;
    virtual void PauseRaceSounds() = 0;
    // The race is let go: the listener stops following its cameras before their targets, the race's
    // vehicles, are deleted on the tear-down's jobs.
    virtual void ReleaseRaceListener() = 0;
    // The soundtrack moves on to the race playlist, or back to the menu one (nothing when it is current).
    virtual void SelectRaceMusic() = 0;
    virtual void SelectMenuMusic() = 0;
    // The level's managers listening at the lump, replacing the ones there are; and their release.
    virtual void CreateLevelAudio(QV::Lump* listener) = 0;
    virtual void ReleaseLevelAudio() = 0;
    virtual QV::qvAudioReverbManager* GetReverbManager() const = 0;
    virtual QV::qvAmbientAudioManager* GetAmbientManager() const = 0;
    // The audio's classes of the race's class rows ("DynamicsFmodEngine", "SkidNoise") registered under
    // the name (the rows remove them by name); the engines' start gate opened as the race goes on, and
    // every engine's limiter lifted at each run's set-up.
    virtual void RegisterRaceClass(std::string_view name) = 0;
    virtual void OpenEngineStartGate() = 0;
    virtual void UnlimitAllEngines() = 0;
    // The announcer speaks the named announcement (a picked variation): mode 0 interrupts what it says, any
    // other mode but 2 queues behind it (2 drops the line while it speaks); nothing while past steps re-run.
    virtual void AnnouncerSay(const char* name, int mode, int variation) { (void)name, (void)mode, (void)variation; }
    // The under-water sound (the level's alternate lighting): its effect units active, or bypassed.
    virtual void SetUnderwater(bool underwater) { (void)underwater; }
};

// The registered game audio, or null.
IRaceAudio* Race_GetAudio();
void Race_SetAudio(IRaceAudio* audio);
