#include "game/audio/CGameAudio.h"

#include "engine/audio/dsp/qv_AudioBaseDSP.h"
#include "engine/audio/dsp/qv_AudioDSPUnits.h"
#include "engine/audio/replay/qv_AudioReplay.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/scripting/state/qv_Lua.h"

namespace {

constexpr const char* kPlaylistFile = "_playlists.cfg";
// Arming waits this many updates, so the race's first frames after a restart stay quiet.
constexpr std::int32_t kResumeUpdates = 2;

}  // namespace

CGameAudio* CGameAudio::Get() { return dynamic_cast<CGameAudio*>(qv_GameAudioSetup_Get()); }

CGameAudio::CGameAudio() { InitAnnouncer(); }

CGameAudio::CGameAudio(QV::CLua* host) : qvGameAudioSetup(host) { InitAnnouncer(); }

void CGameAudio::InitAnnouncer() {
    qv_AudioEmitter_Init(&m_announcer);
    qv_AudioEmitter_SetDebugName(&m_announcer, "Announcer");
}

CGameAudio::~CGameAudio() {
    GetMusicPlayer().SetTrackChangeCallback(nullptr, nullptr);
    qv_AudioEmitter_Destroy(&m_announcer);
}

void CGameAudio::Configure() {
    if (QV::CLua* host = GetScriptObject().GetHost()) {
        host->require("audio_config");
        host->require("audio_dsp");
    }
    m_musicGroup = FindSoundGroup("music");
    m_sfxGroup = FindSoundGroup("sfx");
    m_voiceGroup = FindSoundGroup("voice");
    m_enginesGroup = FindSoundGroup("engines_master");
    m_raceSoundsGroup = FindSoundGroup("race_sounds");
    m_uiGroup = FindSoundGroup("ui");
    QV::qvMusicPlayer& music = GetMusicPlayer();
    music.SetMusicGroup(m_musicGroup);
    m_menuPlaylist = music.AddConfigPlaylist("menu", kPlaylistFile);
    m_racePlaylist = music.AddConfigPlaylist("race", kPlaylistFile);
    if (m_musicGroup) qv_SoundGroup_Pause(m_musicGroup);
    // left out(ui): the now-playing notice as the soundtrack's tag callback.
    m_underwater = qv_Audio_FindDSP("underwater");
    m_underwaterGlobal = qv_Audio_FindDSP("underwater_global");
    SetUnderwater(false);
}

void CGameAudio::UpdateHook() {
    if (m_resumeCountdown == 0) return;
    if (--m_resumeCountdown != 0) return;
    if (m_raceSoundsGroup) qv_SoundGroup_Resume(m_raceSoundsGroup);
    qv_Audio_SetEventsPaused(false);
}

void CGameAudio::SetUnderwater(bool underwater) {
    if (m_underwater) m_underwater->SetBypass(!underwater);
    if (m_underwaterGlobal) m_underwaterGlobal->SetBypass(!underwater);
}

void CGameAudio::PauseSceneChannels(bool paused) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio) return;
    qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
    for (qvSoundChannel* channel : audio->channels) {
        if (qv_SoundChannel_IsFinished(channel)) continue;
        if (m_uiGroup && channel->group == m_uiGroup) continue;
        qv_SoundChannel_SetPaused(channel, paused);
    }
}

void CGameAudio::PauseRaceAudio() {
    // left out(game/vehicles): the vehicle audio running flags (the global one and each race vehicle's)
    // cleared.
    PauseSceneChannels(true);
    // A second pause before the resume keeps what the first saw: its own view (the group cleared, one
    // listener) would otherwise be what the resume brings back.
    const bool first = !m_resumePending;
    if (m_raceSoundsGroup) {
        if (first) m_raceSoundsWereRunning = !qv_SoundGroup_IsPaused(m_raceSoundsGroup);
        // Its channels are paused one by one: the group's own flag stays clear for the resume.
        qv_SoundGroup_Resume(m_raceSoundsGroup);
    }
    qv_Audio_SetEventsPaused(true);
    if (qvAudioSystem* audio = qv_Audio_Get(); audio && first) m_savedListeners = audio->activeListeners;
    qv_Audio_SetNumListeners(1);
    m_resumePending = true;
    // left out(game/race): the camera listener mode on the current race's first camera grip.
}

void CGameAudio::AcknowledgeResume() {
    if (m_resumePending) ResumeRaceAudio();
}

void CGameAudio::ResumeRaceAudio() {
    m_resumePending = false;
    if (m_raceSoundsStopped) {
        StopRaceSoundsAtEnd();
        PauseSceneChannels(false);
        qv_Audio_SetNumListeners(m_savedListeners);
        return;
    }
    qv_Audio_SetEventsPaused(false);
    if (m_raceSoundsGroup) {
        if (m_raceSoundsWereRunning) qv_SoundGroup_Resume(m_raceSoundsGroup);
        else qv_SoundGroup_Pause(m_raceSoundsGroup);
    }
    PauseSceneChannels(false);
    qv_Audio_SetNumListeners(m_savedListeners);
    // left out(game/vehicles): the global vehicle audio running flag set again.
}

void CGameAudio::EndRaceAudio() {
    GetMusicPlayer().SetState(QV::qvMusicPlayer::kPlaying);
    // left out(game/levels): the accessory collision sounds' clean-up.
    qv_Audio_MuteSceneChannels();
    qv_AudioReplay_Close();
}

void CGameAudio::MuteGroup(qvSoundGroup* group, bool mute) {
    if (!group) return;
    if (mute) qv_SoundGroup_Mute(group);
    else qv_SoundGroup_Unmute(group);
}

void CGameAudio::SetGroupVolume(qvSoundGroup* group, float volume) {
    if (group) qv_SoundGroup_SetVolume(group, volume);
}

void CGameAudio::StopRaceSoundsAtEnd() {
    if (!m_raceSoundsGroup) return;
    // left out(game/race): a current race that asks for its sounds to go on keeps them.
    qv_SoundGroup_Pause(m_raceSoundsGroup);
    qv_Audio_SetEventsPaused(true);
    m_raceSoundsStopped = true;
}

void CGameAudio::StopRaceSoundsNow() {
    if (!m_raceSoundsGroup) return;
    qv_SoundGroup_Stop(m_raceSoundsGroup);
    qv_Audio_SetEventsPaused(true);
    m_raceSoundsStopped = true;
    SetUnderwater(false);
}

void CGameAudio::ArmResumeCountdown() {
    if (!m_raceSoundsStopped) return;
    m_resumeCountdown = kResumeUpdates;
    m_raceSoundsStopped = false;
}

void CGameAudio::AnnouncerSay(const char* name, int mode, int variation) {
    // left out(game/vehicles): nothing while the dynamics re-simulate steps.
    if (qv_AudioEmitter_IsSlotBusy(&m_announcer, 0)) {
        if (mode == 2) return;
        if (mode == 0) qv_AudioEmitter_Clear(&m_announcer);
    }
    if (name) qv_AudioEmitter_QueueByName(&m_announcer, name, variation, 0);
}

void CGameAudio::SelectMenuPlaylist() { GetMusicPlayer().SelectPlaylist(m_menuPlaylist); }

void CGameAudio::SelectRacePlaylist() { GetMusicPlayer().SelectPlaylist(m_racePlaylist); }

void CGameAudio::PrepareMenuPlaylist() { GetMusicPlayer().PreparePlaylist(m_menuPlaylist); }

void CGameAudio::PrepareRacePlaylist() { GetMusicPlayer().PreparePlaylist(m_racePlaylist); }

void CGameAudio::LoopMusic() { GetMusicPlayer().StartLoopMode(); }
