#include "game/audio/CGameAudio.h"

#include "engine/audio/dsp/qv_AudioBaseDSP.h"
#include "engine/audio/dsp/qv_AudioDSPUnits.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/scripting/state/qv_Lua.h"

namespace {

constexpr const char* kPlaylistFile = "_playlists.cfg";
// Arming waits this many updates, so the race's first frames after a restart stay quiet.
constexpr std::int32_t kResumeUpdates = 2;

}  // namespace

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
