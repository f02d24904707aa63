// The game's audio object: the engine set-up plus the sound groups the options and the race control, the
// two underwater units, the menu and race playlists and the race sounds' pause, stop and delayed resume.
// The application makes one at start-up and keeps it for the whole run.
//
// Threads: the main thread.
#pragma once

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "game/audio/CrashSoundCatalogue.h"
#include "game/cameras/ICameraServices.h"
#include "game/race/RaceAudio.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV {
class CLua;
class Lump;
class qvAmbientAudioManager;
class qvAudioBaseDSP;
class qvAudioReverbManager;
}

struct qvAudioListener;

class CGameAudio : public qvGameAudioSetup, public ICameraAudioListener, public IRaceAudio {
public:
    CGameAudio();
    // With the module options on the host given instead of the main scripting host.
    explicit CGameAudio(QV::CLua* host);
    ~CGameAudio() override;

    // The application's game audio (the registered set-up), or null.
    static CGameAudio* Get();

    // Right after construction: runs the modules "audio_config" and "audio_dsp" on the host, which declare
    // the groups and units, finds them, gives the soundtrack its group and playlists,
    // and leaves the music paused until the options or the game start it.
    void Configure();

    // Counts the resume down; the race sounds and the events go on when it reaches 0.
    void UpdateHook() override;

    // The current level's reverb zones and ambient sounds, listening at the lump, from the level's set-up
    // to the race's clean-up. Making one replaces the one there is.
    void CreateReverbManager(QV::Lump* listener);
    void DestroyReverbManager();
    bool CreateAmbientManager(QV::Lump* listener);
    void DestroyAmbientManager();
    // Both at once (the race's run set-up) and their release (its clean-up).
    void CreateLevelAudio(QV::Lump* listener) override;
    void ReleaseLevelAudio() override;
    QV::qvAudioReverbManager* GetReverbManager() const override { return m_reverbs.get(); }
    QV::qvAmbientAudioManager* GetAmbientManager() const override { return m_ambient.get(); }
    // The current level's reverbs (the output-device recovery makes them again).
    void CollectReverbProxies(std::vector<qvFMODProxy_Reverb*>* out) const override;
    void RegisterRaceClass(std::string_view name) override;
    void OpenEngineStartGate() override;
    void UnlimitAllEngines() override;

    void SetUnderwater(bool underwater) override;
    // The race's pause: every channel outside "ui" pauses one by one (the race sounds' own group stays
    // unpaused, whether it ran is kept), the events pause and one 3D listener is left.
    // The listener then follows the camera of the source given (the race's first grip), when there is one;
    // without one it keeps its mode.
    void PauseRaceAudio(ICameraListenerSource* camera) override;
    void PauseRaceAudio() { PauseRaceAudio(nullptr); }
    // Undoes the pause: after a stop at the end the race sounds stay stopped; otherwise the events and
    // the race sounds (as they were) go on. The channels outside "ui" and the listener count come back.
    void ResumeRaceAudio();
    // The race going on again: resumes the race audio when a pause is still to be answered.
    void AcknowledgeResume() override;
    bool IsResumePending() const { return m_resumePending; }
    // The race's own calls on its sounds ("race_sounds"): the set-up's fresh start, the mute (a flag kept
    // even without the group), the resume, the restore served by the next update, the pause.
    void BeginRaceSetup() override;
    void MuteRaceSounds() override;
    void ResumeRaceSounds() override;
    void RequestRaceSoundsRestore() override;
    bool AreRaceSoundsMuted() const override { return m_raceSoundsMuted; }
    bool IsRaceSoundsRestorePending() const { return m_restorePending; }
    void PauseRaceSounds() override;
    // The race playlist made ready first, so that it starts on another track than the one fading out.
    void SelectRaceMusic() override;
    void SelectMenuMusic() override { SelectMenuPlaylist(); }
    void ReleaseRaceListener() override;
    // The replay's sound record type "AudioAR" registered with the action replay and made the current one
    // (qv_AudioReplay_Open), so that channels asking to be replayed are recorded from here on; the second
    // form also sets whether the race sounds count as running for the next resume. The first form touches
    // nothing of the game audio's own, so a set-up job may call it.
    void StartReplayAudio() override;
    void StartReplayAudio(bool raceSoundsWereRunning);
    // The race's end: the soundtrack asked to play, the scene's channels quietened, the replay's sound
    // record type closed.
    void EndRaceAudio();
    static void MuteGroup(qvSoundGroup* group, bool mute);
    static void SetGroupVolume(qvSoundGroup* group, float volume);
    // At a race's end: the race sounds and the events pause (the race sounds flagged as stopped).
    void StopRaceSoundsAtEnd();
    // Stops the race sounds outright and takes the underwater filter off.
    void StopRaceSoundsNow();
    // After a stop at the end: the race sounds go on again on the second update from now.
    void ArmResumeCountdown();

    // Mode 0 interrupts what the announcer says, mode 2 drops the line while it speaks, any other mode
    // queues it behind; the definition is looked up without case and a miss says nothing.
    void AnnouncerSay(const char* name, int mode, int variation) override;
    qvAudioEmitter& GetAnnouncer() { return m_announcer; }
    // The announcer's voice is also the interface's: the HUD's sounds and the local players' own queue on
    // it, so that no two of them talk over each other.
    qvAudioEmitter* GetInterfaceEmitter() override { return &m_announcer; }

    // Listener 0 follows the source from now on (run once at once, then at every audio update): the
    // camera's local placement (forward is its third axis over the sum of its components' magnitudes,
    // up is world up, the velocity the displacement over the frame time); or the camera's world
    // placement with the target's velocity (forward and up its third and second axes, divided alike);
    // or that without a forward direction.
    void FollowCamera(ICameraListenerSource* source) override;
    void FollowVehicleCamera(ICameraListenerSource* source) override;
    void FollowVehicleCameraNoForward(ICameraListenerSource* source) override;
    void StopFollowing(ICameraListenerSource* source) override;
    // Every listener's update, or one listener's, cleared.
    static void ClearListeners();
    static void ClearListener(int index);

    // The notice of the track that starts: "UI_FE_NOW_PLAYING" with "%0" the artist and "%1" the title
    // (the ID3v2.2 frame first, then the v2.3 one; "Unknown Artist" and "Unknown Track" without them).
    // Shown only while the player's "music_enabled" option or the menus' "music" property is on; the
    // previous one goes first. Runs on the main thread (the soundtrack hands the tags over in its update).
    void ShowNowPlaying();
    void RemoveNowPlaying();
    static std::u16string NowPlayingText(const QV::qvAudioMp3TagData* tags);
    // The text of the notice shown, empty without one.
    const std::u16string& GetNowPlaying() const { return m_nowPlaying; }

    // The player's music switch: on resumes the music group (paused since start-up), sets the soundtrack
    // playing (a paused track goes on, otherwise one starts) and shows the current track; off pauses the
    // group and the soundtrack and takes the notice away.
    void SetMusicEnabled(bool enabled);

    void SelectMenuPlaylist();
    void SelectRacePlaylist();
    void PrepareMenuPlaylist();
    void PrepareRacePlaylist();
    void LoopMusic();

    // The groups the options' volumes set: the root of every sound (the layer's master group), the
    // soundtrack, the effects, the voices and the engines; null when the configuration declares none.
    qvSoundGroup* GetMasterGroup() const;
    qvSoundGroup* GetMusicGroup() const { return m_musicGroup; }
    qvSoundGroup* GetSfxGroup() const { return m_sfxGroup; }
    qvSoundGroup* GetVoiceGroup() const { return m_voiceGroup; }
    qvSoundGroup* GetEnginesGroup() const { return m_enginesGroup; }
    qvSoundGroup* GetRaceSoundsGroup() const { return m_raceSoundsGroup; }
    bool AreRaceSoundsStopped() const { return m_raceSoundsStopped; }
    std::int32_t GetResumeCountdown() const { return m_resumeCountdown; }
    bool WereRaceSoundsRunning() const { return m_raceSoundsWereRunning; }
    int GetMenuPlaylist() const { return m_menuPlaylist; }
    int GetRacePlaylist() const { return m_racePlaylist; }

private:
    void InitAnnouncer();
    void Follow(ICameraListenerSource* source, void (*update)(qvAudioListener*, void*));
    static void CameraListenerUpdate(qvAudioListener* listener, void* user);
    static void VehicleListenerUpdate(qvAudioListener* listener, void* user);
    static void VehicleNoForwardListenerUpdate(qvAudioListener* listener, void* user);
    // Pauses or unpauses every unfinished channel that does not play in "ui".
    void PauseSceneChannels(bool paused);

    qvSoundGroup* m_musicGroup = nullptr;
    qvSoundGroup* m_sfxGroup = nullptr;
    qvSoundGroup* m_voiceGroup = nullptr;
    qvSoundGroup* m_enginesGroup = nullptr;
    qvSoundGroup* m_raceSoundsGroup = nullptr;
    qvSoundGroup* m_uiGroup = nullptr;
    QV::qvAudioBaseDSP* m_underwater = nullptr;
    QV::qvAudioBaseDSP* m_underwaterGlobal = nullptr;
    std::unique_ptr<QV::qvAudioReverbManager> m_reverbs;
    std::unique_ptr<QV::qvAmbientAudioManager> m_ambient;
    qvAudioEmitter m_announcer;
    // The vehicles' crash sounds, installed for the game audio's life.
    CCrashSoundCatalogue m_crashSounds;
    bool m_raceSoundsStopped = false;
    bool m_raceSoundsWereRunning = true;
    std::int32_t m_resumeCountdown = 0;
    std::int32_t m_savedListeners = 0;
    bool m_resumePending = false;
    bool m_raceSoundsMuted = false;
    bool m_restorePending = false;
    ICameraListenerSource* m_listenerSource = nullptr;
    std::u16string m_nowPlaying;
    std::uint32_t m_nowPlayingBatch = 0;  // the ticker batch of the notice, 0 for none
    int m_menuPlaylist = -1;
    int m_racePlaylist = -1;
};
