/*
 * Joins the race, the menus and the cameras to the engine's sound groups, music player and
 * listener. Configure looks up the groups, playlists and DSPs that the other methods work on, and
 * those methods test a group for null before using it. Pausing, muting and stopping the race
 * sounds are separate states held in flags, and UpdateHook completes the delayed ones, a requested
 * unmute and a counted resume. The listener follows one camera source at a time through a callback
 * that reads the stored source. Several globals and callbacks hold a pointer to this object, so
 * the destructor withdraws them.
 */
#include "game/audio/CGameAudio.h"
#include "game/core/hud/ITickerMessages.h"

#include "engine/audio/ambient/qv_AmbientAudioManager.h"
#include "engine/audio/dsp/qv_AudioBaseDSP.h"
#include "engine/audio/reverb/qv_AudioReverbManager.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/audio/system/qv_AudioDSPMap.h"
#include "engine/audio/replay/qv_AudioReplay.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/cameras/CamerasState.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/levels/accessories/AccessoryAudio.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/audio/CFmodEngineAttachment.h"
#include "game/audio/CSkidSounds.h"
#include "engine/system/objects/qv_ClassFactory.h"

#include <cmath>
#include <cstring>

namespace {
// The ticker kind of the music notice.
constexpr std::int32_t kQvNowPlayingKind = 11;

constexpr const char* kPlaylistFile = "_playlists.cfg";
// Arming waits this many updates, so the race's first frames after a restart stay quiet.
constexpr std::int32_t kResumeUpdates = 2;

// The axis divided by the sum of its components' magnitudes (not its length): the direction the sound
// layer is given. A zero axis stays zero.
qvV3 ScaledAxis(const float* axis) {
    // An axis of {3, 0, -1} has the sum 4 and gives {0.75, 0, -0.25}. The zero test below avoids
    // dividing 0 by 0.
    const float sum = std::fabs(axis[0]) + std::fabs(axis[1]) + std::fabs(axis[2]);
    if (sum == 0.0f) return {0.0f, 0.0f, 0.0f};
    return {axis[0] / sum, axis[1] / sum, axis[2] / sum};
}

// The seconds the listener moved over: the replayed step while the replay plays back.
float ListenerStepSeconds() {
    // The magnitude is taken, so a negative recorded period still counts as time passed and does
    // not turn the velocity round.
    return qv_AR_IsPlayingBack() ? std::fabs(qv_AR_GetRecordedPeriod()) : qv_Time_GetFrameTime();
}

// A tag's text: 8-bit text widened byte by byte, UTF-16 copied as it is; false for another kind.
bool TagText(const QV::SoundTagValue& tag, std::u16string* out) {
    if (tag.kind == QV::SoundTagValue::kText) {
        out->clear();
        // Bounded by the array as well as by the terminator, so text that fills the whole array
        // still ends. The cast through unsigned char keeps a byte such as 0xE9 at U+00E9 and stops
        // it from being sign-extended.
        for (const char* c = tag.value.text; c < tag.value.text + sizeof tag.value.text && *c; ++c)
            out->push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
        return true;
    }
    if (tag.kind == QV::SoundTagValue::kWideText) {
        out->clear();
        for (const char16_t* c = tag.value.wide; c < tag.value.wide + QV::SoundTagValue::kWideCapacity && *c; ++c)
            out->push_back(*c);
        return true;
    }
    return false;
}

// The first of the two frame names that the tags hold with a usable kind.
bool FindTag(const QV::qvAudioMp3TagData& tags, const char* first, const char* second, std::u16string* out) {
    // The order of names outranks the order of tags: the second name is tried only after no tag
    // matches the first. A matching name with an unusable kind is passed over.
    for (const char* name : {first, second})
        for (const QV::SoundTagValue& tag : tags.tags)
            if (std::strcmp(tag.name, name) == 0 && TagText(tag, out)) return true;
    return false;
}

void ReplaceAll(std::u16string& text, const std::u16string& from, const std::u16string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the mark itself
    // is not replaced again. The mark must not be empty, as an empty one would be found without
    // end.
    for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// Null when no game audio is set up or when it is of another type, so callers have to test the
// result.
CGameAudio* CGameAudio::Get() { return dynamic_cast<CGameAudio*>(qv_GameAudioSetup_Get()); }

CGameAudio::CGameAudio() { InitAnnouncer(); }

CGameAudio::CGameAudio(QV::CLua* host) : qvGameAudioSetup(host) { InitAnnouncer(); }

void CGameAudio::InitAnnouncer() {
    // The race reaches the game audio through its own interface.
    Race_SetAudio(this);
    // The catalogue is a member of this object and only its address is handed out, so the
    // destructor has to withdraw it.
    CrashSounds_SetCatalogue(&m_crashSounds);
    qv_AudioEmitter_Init(&m_announcer);
    qv_AudioEmitter_SetDebugName(&m_announcer, "Announcer");
}

CGameAudio::~CGameAudio() {
    // The globals are cleared only while they still point here; another game audio that has since
    // put itself in place is left alone.
    if (Race_GetAudio() == this) Race_SetAudio(nullptr);
    if (CrashSounds_GetCatalogue() == &m_crashSounds) CrashSounds_SetCatalogue(nullptr);
    // The tags callback carries this object as its user pointer and must not outlive it. The same
    // holds for the listener's update, cleared below.
    GetMusicPlayer().SetTagsCallback(nullptr, nullptr);
    DestroyReverbManager();
    DestroyAmbientManager();
    if (m_listenerSource) ClearListener(0);
    CameraServices& services = qv_Cameras_GetServices();
    if (services.audioListener == this) services.audioListener = nullptr;
    GetMusicPlayer().SetTrackChangeCallback(nullptr, nullptr);
    qv_AudioEmitter_Destroy(&m_announcer);
}

// Connects a rig attachment name to the class that implements it. Names other than these two are
// ignored.
void CGameAudio::RegisterRaceClass(std::string_view name) {
    if (name == "DynamicsFmodEngine") qvClassFactory::Register<CFmodEngineAttachment>(name);
    else if (name == "SkidNoise") qvClassFactory::Register<CSkidSounds>(name);
}

void CGameAudio::OpenEngineStartGate() { CFmodEngineAttachment::OpenStartGate(); }

void CGameAudio::UnlimitAllEngines() { CFmodEngineAttachment::UnlimitAllEngines(); }

void CGameAudio::Configure() {
    // The scripts run ahead of the look-ups below, so whatever groups and DSPs they define can be
    // found. Without a script host this step is skipped.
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
    // Music starts out paused; SetMusicEnabled(true) resumes the group.
    if (m_musicGroup) qv_SoundGroup_Pause(m_musicGroup);
    // The lambda captures nothing, so it converts to a plain function pointer; the object travels
    // in the user argument. The notice is renewed when the player reports tags.
    music.SetTagsCallback([](const QV::qvAudioMp3TagData*, void* user) { static_cast<CGameAudio*>(user)->ShowNowPlaying(); },
                          this);
    m_underwater = qv_Audio_FindDSP("underwater");
    m_underwaterGlobal = qv_Audio_FindDSP("underwater_global");
    SetUnderwater(false);
}

void CGameAudio::UpdateHook() {
    // A mute since the request took it back.
    if (m_restorePending) {
        m_restorePending = false;
        MuteGroup(m_raceSoundsGroup, false);
    }
    if (m_resumeCountdown == 0) return;
    // Zero means not armed and was ruled out above, so the counter cannot go negative. Armed with
    // 2, the first update leaves 1 and returns, and the second reaches 0 and resumes the group and
    // the events.
    if (--m_resumeCountdown != 0) return;
    if (m_raceSoundsGroup) qv_SoundGroup_Resume(m_raceSoundsGroup);
    qv_Audio_SetEventsPaused(false);
}

void CGameAudio::SetUnderwater(bool underwater) {
    // The bypass is the reverse of the effect: under water the DSPs are let in, otherwise the
    // sound passes them by.
    if (m_underwater) m_underwater->SetBypass(!underwater);
    if (m_underwaterGlobal) m_underwaterGlobal->SetBypass(!underwater);
}

void CGameAudio::PauseSceneChannels(bool paused) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio) return;
    // Held for the whole walk, so the channel list does not change under the loop when another
    // thread takes the same lock. The mutex is recursive, so calls made inside the loop may take
    // it again.
    qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
    for (qvSoundChannel* channel : audio->channels) {
        if (qv_SoundChannel_IsFinished(channel)) continue;
        // The interface's own sounds are left out, so menus can still be heard while the race is
        // paused.
        if (m_uiGroup && channel->group == m_uiGroup) continue;
        qv_SoundChannel_SetPaused(channel, paused);
    }
}

void CGameAudio::PauseRaceAudio(ICameraListenerSource* camera) {
    // The vehicles' audio stops running: the crash sounds switch off and every race vehicle's pending
    // requests go.
    CrashSounds_SwitchOffAll();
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
    // Saved only by the first pause. With two listeners active, a second pause would otherwise
    // store the 1 set below, and the resume would bring back one listener.
    if (qvAudioSystem* audio = qv_Audio_Get(); audio && first) m_savedListeners = audio->activeListeners;
    qv_Audio_SetNumListeners(1);
    m_resumePending = true;
    // With no camera given, the listener goes on following whatever it followed before.
    if (camera) FollowCamera(camera);
}

void CGameAudio::AcknowledgeResume() {
    // Does nothing unless a pause is pending, so the saved listener count is not applied before a
    // pause has stored it.
    if (m_resumePending) ResumeRaceAudio();
}

void CGameAudio::ResumeRaceAudio() {
    m_resumePending = false;
    // The race sounds were stopped as well as paused, so they have to stay silent: the group and
    // the events are paused again before the single channels are released, and the crash sounds
    // stay off.
    if (m_raceSoundsStopped) {
        StopRaceSoundsAtEnd();
        PauseSceneChannels(false);
        qv_Audio_SetNumListeners(m_savedListeners);
        return;
    }
    qv_Audio_SetEventsPaused(false);
    if (m_raceSoundsGroup) {
        // The group's state is restored before its channels are let go one by one; in the other
        // order, a group that was paused before could be heard for a moment.
        if (m_raceSoundsWereRunning) qv_SoundGroup_Resume(m_raceSoundsGroup);
        else qv_SoundGroup_Pause(m_raceSoundsGroup);
    }
    PauseSceneChannels(false);
    qv_Audio_SetNumListeners(m_savedListeners);
    CrashSounds_SwitchOn();
}

void CGameAudio::BeginRaceSetup() {
    // A restart or a new race after a muted or stopped end: the new run is heard from its start.
    m_raceSoundsMuted = false;
    m_restorePending = false;
    m_raceSoundsStopped = false;
    // Cancels a resume still being counted, which would otherwise act in the middle of the new
    // run.
    m_resumeCountdown = 0;
    if (m_raceSoundsGroup) {
        // Mute and pause are separate states of the group, set by different methods, so both have
        // to be undone.
        qv_SoundGroup_Unmute(m_raceSoundsGroup);
        qv_SoundGroup_Resume(m_raceSoundsGroup);
    }
    PrepareRacePlaylist();
}

void CGameAudio::MuteRaceSounds() {
    m_raceSoundsMuted = true;
    // Drops a restore requested earlier in the same frame; otherwise the next UpdateHook would
    // lift this new mute.
    m_restorePending = false;
    MuteGroup(m_raceSoundsGroup, true);
}

// Acts at once and also lifts a pause, whereas RequestRaceSoundsRestore waits for the next update
// and only unmutes.
void CGameAudio::ResumeRaceSounds() {
    m_raceSoundsMuted = false;
    m_restorePending = false;
    if (!m_raceSoundsGroup) return;
    qv_SoundGroup_Unmute(m_raceSoundsGroup);
    qv_SoundGroup_Resume(m_raceSoundsGroup);
}

void CGameAudio::RequestRaceSoundsRestore() {
    // A request without a mute of the race sounds is ignored, so it cannot undo a mute of the
    // group that was made elsewhere.
    if (!m_raceSoundsMuted) return;
    m_raceSoundsMuted = false;
    m_restorePending = true;
}

void CGameAudio::PauseRaceSounds() {
    if (m_raceSoundsGroup) qv_SoundGroup_Pause(m_raceSoundsGroup);
}

void CGameAudio::StartReplayAudio() { qv_AudioReplay_Open(); }

void CGameAudio::StartReplayAudio(bool raceSoundsWereRunning) {
    StartReplayAudio();
    // Overwrites what the pause recorded, so a later ResumeRaceAudio leaves the race group running
    // or paused as the caller asks.
    m_raceSoundsWereRunning = raceSoundsWereRunning;
}

void CGameAudio::EndRaceAudio() {
    GetMusicPlayer().SetState(QV::qvMusicPlayer::kPlaying);
    AccessoryAudio_Reset();
    qv_Audio_MuteSceneChannels();
    qv_AudioReplay_Close();
}

void CGameAudio::MuteGroup(qvSoundGroup* group, bool mute) {
    if (!group) return;
    if (mute) qv_SoundGroup_Mute(group);
    else qv_SoundGroup_Unmute(group);
}

qvSoundGroup* CGameAudio::GetMasterGroup() const { return qv_Audio_GetRootGroup(); }

void CGameAudio::SetGroupVolume(qvSoundGroup* group, float volume) {
    if (group) qv_SoundGroup_SetVolume(group, volume);
}

void CGameAudio::StopRaceSoundsAtEnd() {
    if (!m_raceSoundsGroup) return;
    // left out(game/race): a current race that asks for its sounds to go on keeps them (the race keeps no
    // such flag: nothing in the race says when it would be set).
    qv_SoundGroup_Pause(m_raceSoundsGroup);
    // The group is paused and not stopped, so its channels stay in place and the counted resume
    // can continue them.
    qv_Audio_SetEventsPaused(true);
    m_raceSoundsStopped = true;
}

void CGameAudio::StopRaceSoundsNow() {
    if (!m_raceSoundsGroup) return;
    // Unlike StopRaceSoundsAtEnd, this ends the group's sounds; a later resume finds only the
    // group and the events to let go again. The underwater effect goes too.
    qv_SoundGroup_Stop(m_raceSoundsGroup);
    qv_Audio_SetEventsPaused(true);
    m_raceSoundsStopped = true;
    SetUnderwater(false);
}

void CGameAudio::ArmResumeCountdown() {
    // Arms only after a stop and clears the flag at once. A second call without a new stop
    // therefore does not restart the count, and a later ResumeRaceAudio takes its normal path.
    if (!m_raceSoundsStopped) return;
    m_resumeCountdown = kResumeUpdates;
    m_raceSoundsStopped = false;
}

void CGameAudio::AnnouncerSay(const char* name, int mode, int variation) {
    // A re-run of past steps would speak again what was already said.
    if (qv_Physics_GetResimulationMode() != 0) return;
    // Only a busy announcer makes the mode matter: 2 drops the new line, 0 clears the old one
    // first, and other values queue the new line behind it.
    if (qv_AudioEmitter_IsSlotBusy(&m_announcer, 0)) {
        if (mode == 2) return;
        if (mode == 0) qv_AudioEmitter_Clear(&m_announcer);
    }
    // A null name queues nothing, so with mode 0 the call only silences a busy announcer.
    if (name) qv_AudioEmitter_QueueByName(&m_announcer, name, variation, 0);
}

void CGameAudio::SelectMenuPlaylist() { GetMusicPlayer().SelectPlaylist(m_menuPlaylist); }

void CGameAudio::SelectRaceMusic() {
    PrepareRacePlaylist();
    SelectRacePlaylist();
}

void CGameAudio::SelectRacePlaylist() { GetMusicPlayer().SelectPlaylist(m_racePlaylist); }

void CGameAudio::PrepareMenuPlaylist() { GetMusicPlayer().PreparePlaylist(m_menuPlaylist); }

void CGameAudio::PrepareRacePlaylist() { GetMusicPlayer().PreparePlaylist(m_racePlaylist); }

void CGameAudio::LoopMusic() { GetMusicPlayer().StartLoopMode(); }

// Common part of the three ways to follow a camera; they differ only in the update function that
// reads the source.
void CGameAudio::Follow(ICameraListenerSource* source, void (*update)(qvAudioListener*, void*)) {
    qvAudioSystem* audio = qv_Audio_Get();
    // Stored before the update runs, because the update finds the source through this member. With
    // a null source, a callback set earlier stays registered but finds no lump and leaves the
    // listener where it is.
    m_listenerSource = source;
    if (!audio || !source) return;
    qvAudioListener* listener = &audio->listeners[0];
    qv_AudioListener_SetUpdate(listener, update, this);
    // Run once straight away, so the listener does not stay at the old camera's place until the
    // next audio update.
    update(listener, this);
}

void CGameAudio::FollowCamera(ICameraListenerSource* source) { Follow(source, &CameraListenerUpdate); }

void CGameAudio::FollowVehicleCamera(ICameraListenerSource* source) { Follow(source, &VehicleListenerUpdate); }

void CGameAudio::FollowVehicleCameraNoForward(ICameraListenerSource* source) {
    Follow(source, &VehicleNoForwardListenerUpdate);
}

void CGameAudio::StopFollowing(ICameraListenerSource* source) {
    // Only the source now being followed may end the following. A camera that is torn down after
    // another took over must not cut the new one off.
    if (!source || source != m_listenerSource) return;
    m_listenerSource = nullptr;
    ClearListener(0);
}

// Lets go of the source without a check, unlike StopFollowing, whichever camera it is.
void CGameAudio::ReleaseRaceListener() {
    m_listenerSource = nullptr;
    ClearListener(0);
}

void CGameAudio::ClearListeners() {
    for (int i = 0; i < kQvAudio_ListenerCount; ++i) ClearListener(i);
}

void CGameAudio::ClearListener(int index) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || index < 0 || index >= kQvAudio_ListenerCount) return;
    // Only the update is removed; the listener keeps its last position and direction.
    qv_AudioListener_SetUpdate(&audio->listeners[index], nullptr, nullptr);
}

void CGameAudio::CameraListenerUpdate(qvAudioListener* listener, void* user) {
    ICameraListenerSource* source = static_cast<CGameAudio*>(user)->m_listenerSource;
    QV::Lump* lump = source ? source->GetListenerLump() : nullptr;
    if (!lump) return;
    // Takes the lump's own matrix and a fixed upward axis, where the vehicle listeners use the
    // world matrix and the lump's tilted up axis.
    const qvM34& local = lump->localMatrix;
    const qvV3 position{local.m[3][0], local.m[3][1], local.m[3][2]};
    // Displacement over time: a frame time of 0 (a halted replay) gives no velocity.
    const float seconds = ListenerStepSeconds();
    // The listener still holds the position from the previous update, so this must come before the
    // attributes are set. A move of 2 units along x in 0.05 s gives an x velocity of 40.
    const qvV3 velocity = seconds > 0.0f ? qvV3{(position.x - listener->position.x) / seconds,
                                                (position.y - listener->position.y) / seconds,
                                                (position.z - listener->position.z) / seconds}
                                         : qvV3{0.0f, 0.0f, 0.0f};
    qv_AudioListener_SetAttributes(listener, position, velocity, ScaledAxis(local.m[2]), qvV3{0.0f, 1.0f, 0.0f});
}

namespace {

void VehicleListener(qvAudioListener* listener, ICameraListenerSource* source, bool forward) {
    QV::Lump* lump = source ? source->GetListenerLump() : nullptr;
    if (!lump) return;
    qvM34 world;
    lump->GetWorldMatrix(&world);
    qvV3 velocity{0.0f, 0.0f, 0.0f};
    // The velocity comes from the target itself and not from the change in position, so a cut
    // between cameras adds no false speed. Without a target it stays zero.
    if (ICameraTarget* target = source->GetListenerTarget()) target->GetVelocity(&velocity);
    const qvV3 position{world.m[3][0], world.m[3][1], world.m[3][2]};
    // The variant without forward passes a zero vector as direction; position, velocity and up are
    // the same in both.
    qv_AudioListener_SetAttributes(listener, position, velocity, forward ? ScaledAxis(world.m[2]) : qvV3{0.0f, 0.0f, 0.0f},
                                   ScaledAxis(world.m[1]));
}

}  // namespace

void CGameAudio::VehicleListenerUpdate(qvAudioListener* listener, void* user) {
    VehicleListener(listener, static_cast<CGameAudio*>(user)->m_listenerSource, true);
}

void CGameAudio::VehicleNoForwardListenerUpdate(qvAudioListener* listener, void* user) {
    VehicleListener(listener, static_cast<CGameAudio*>(user)->m_listenerSource, false);
}

void CGameAudio::CreateReverbManager(QV::Lump* listener) {
    // The old manager is shut down before a new one is made, so two never act on the static
    // volumes at once. The ambient manager is handled the same way.
    DestroyReverbManager();
    m_reverbs = std::make_unique<QV::qvAudioReverbManager>();
    m_reverbs->Setup(qv_StaticVolumes_Get(), listener);
}

void CGameAudio::DestroyReverbManager() {
    // Shutdown has to run while the object still exists; the reset then deletes it. Calling this
    // again, or with no manager, is harmless.
    if (m_reverbs) m_reverbs->Shutdown();
    m_reverbs.reset();
}

bool CGameAudio::CreateAmbientManager(QV::Lump* listener) {
    DestroyAmbientManager();
    m_ambient = std::make_unique<QV::qvAmbientAudioManager>();
    // A false result still leaves the new manager in place, to be removed by
    // DestroyAmbientManager.
    return m_ambient->Setup(qv_StaticVolumes_Get(), listener);
}

void CGameAudio::DestroyAmbientManager() {
    if (m_ambient) m_ambient->Shutdown();
    m_ambient.reset();
}

void CGameAudio::CollectReverbProxies(std::vector<qvFMODProxy_Reverb*>* out) const {
    // Without a reverb manager the list is left as the caller passed it, not cleared.
    if (m_reverbs) m_reverbs->CollectReverbProxies(out);
}

std::u16string CGameAudio::NowPlayingText(const QV::qvAudioMp3TagData* tags) {
    std::u16string artist = u"Unknown Artist";
    std::u16string title = u"Unknown Track";
    if (tags) {
        // Three-letter names are ID3v2.2 frames and four-letter ones their later counterparts.
        // FindTag writes only on a match, so a missing tag leaves the "Unknown" text in place.
        FindTag(*tags, "TT2", "TIT2", &title);
        FindTag(*tags, "TP1", "TPE1", &artist);
    }
    QV::StringTable* strings = QV::StringTable::GetInstance();
    // Without a string table the result is empty, as the sentence around the two names comes from
    // there.
    if (!strings) return std::u16string();
    std::u16string text = strings->GetStringFromLocTag("UI_FE_NOW_PLAYING");
    ReplaceAll(text, u"%0", artist);
    ReplaceAll(text, u"%1", title);
    return text;
}

void CGameAudio::ShowNowPlaying() {
    // The old notice goes first, even if the checks below then show none, so two tracks are never
    // announced side by side.
    RemoveNowPlaying();
    // The first player's option, else the menus' switch.
    bool enabled = false;
    LocalProfileTrees trees;
    IGameApplication* application = IGameApplication::GetInstance();
    if (application && application->GetLocalProfile(0, &trees) && trees.options)
        enabled = ProfileSetting_GetBool(*trees.options, "music_enabled");
    // A missing profile and an option that is off both lead here, so the notice appears when
    // either the option or the menus' property is on.
    if (!enabled) {
        if (CGameUI* ui = GameUI_Get()) {
            const char* key = "music";
            const CZorvProperty* music = ui->GetProperty(qv_CRC32(0, key, std::strlen(key)));
            enabled = music && music->getBool();
        }
    }
    if (!enabled) return;
    m_nowPlaying = NowPlayingText(GetMusicPlayer().GetCurrentTags());
    // Without a ticker the text is still kept, and the batch stays 0, which marks that there is
    // nothing to remove.
    if (ITickerMessages* ticker = ITickerMessages::Get()) m_nowPlayingBatch = ticker->AddMessage(kQvNowPlayingKind, m_nowPlaying);
}

void CGameAudio::SetMusicEnabled(bool enabled) {
    QV::qvMusicPlayer& music = GetMusicPlayer();
    if (enabled) {
        // The group and the player are switched together: the group lets the sound through, and
        // the player's state decides whether it plays on.
        if (m_musicGroup) qv_SoundGroup_Resume(m_musicGroup);
        music.SetState(QV::qvMusicPlayer::kPlaying);
        ShowNowPlaying();
    } else {
        if (m_musicGroup) qv_SoundGroup_Pause(m_musicGroup);
        music.SetState(QV::qvMusicPlayer::kPaused);
        RemoveNowPlaying();
    }
}

void CGameAudio::RemoveNowPlaying() {
    // The batch number is the ticker's handle for the message; 0 means none was added. It is
    // cleared afterwards, so a repeated call does not remove twice.
    if (ITickerMessages* ticker = ITickerMessages::Get(); ticker && m_nowPlayingBatch != 0) ticker->RemoveMessages(m_nowPlayingBatch);
    m_nowPlayingBatch = 0;
    m_nowPlaying.clear();
}

// Both managers follow the same listener lump. Each create call first removes its predecessor, so
// a second level load leaves one of each.
void CGameAudio::CreateLevelAudio(QV::Lump* listener) {
    CreateReverbManager(listener);
    CreateAmbientManager(listener);
}

// Releases both managers together; it is also fine when CreateLevelAudio was not called, since
// each destroy call tests for null.
void CGameAudio::ReleaseLevelAudio() {
    DestroyReverbManager();
    DestroyAmbientManager();
}
