#include "engine/audio/system/qv_AudioSystem.h"

#include "engine/audio/deferred/qv_AudioThread.h"
#include "engine/audio/system/qv_AudioDSPMap.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioReplayLumps.h"
#include "engine/audio/system/qv_SoundChannelRecording.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/audio/system/qv_AudioVector.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_Time.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <unordered_set>

namespace {

qvAudioSystem* g_audio = nullptr;

// Buffer modes by kind: software mixing, 3D sounds with the linear-square roll-off.
constexpr std::uint32_t kModeLooping3D = 0x400052;
constexpr std::uint32_t kModeLooping2D = 0x4A;
constexpr std::uint32_t kModeOneShot3D = 0x400051;
constexpr std::uint32_t kModeOneShot2D = 0x49;
constexpr std::uint32_t kModeStream = qvFMOD::kModeCreateStream | qvFMOD::kModeAccurateTime;
constexpr std::uint32_t kModeUserSound =
    qvFMOD::kModeOpenUser | qvFMOD::kModeOpenMemory | qvFMOD::kModeSoftware | qvFMOD::kMode2D;
// The voice buffer: 4 s of 16-bit mono at 11,025 Hz, rounded to 0x16000 bytes.
constexpr std::uint32_t kUserSoundBytes = 0x16000;
constexpr int kUserSoundFrequency = 11025;
// A scene channel that loops is made to end: one-shot and 2D.
constexpr std::uint32_t kModeSceneStop = qvFMOD::kModeLoopOff | qvFMOD::kMode2D;

int KindIndex(bool is3D, bool looping) { return (is3D ? 1 : 0) + (looping ? 2 : 0); }

// The kind of a buffer from its settings: 3D entry 1 and not-looping entry 0 select it.
int KindOf(const qvSoundBuffer* buffer) {
    return KindIndex(buffer->settings.mode3D == 1, buffer->settings.loopOffMode == 0);
}

// Takes the buffer out of its kind's map (or any map, should its kind have changed); false when no map
// holds it.
bool EraseFromMaps(qvAudioSystem* audio, const qvSoundBuffer* buffer) {
    const auto erase = [buffer](std::map<std::uint32_t, qvSoundBuffer*>& map) {
        for (auto it = map.begin(); it != map.end(); ++it)
            if (it->second == buffer) {
                map.erase(it);
                return true;
            }
        return false;
    };
    if (erase(audio->buffers[KindOf(buffer)])) return true;
    for (auto& map : audio->buffers)
        if (erase(map)) return true;
    return false;
}

void SendListener(qvAudioSystem* audio, const qvAudioListener& listener) {
    if (audio->eventSystem)
        audio->eventSystem->SetListenerAttributes(listener.index, qv_Audio_ToLayerVector(listener.position),
                                                  qv_Audio_ToLayerVector(listener.velocity), qv_Audio_ToLayerVector(listener.forward),
                                                  qv_Audio_ToLayerVector(listener.up));
}

void InstallWindowHooks(bool install) {
    qvWindowHooks& hooks = qv_Window_GetHooks();
    hooks.muteMasterGroup = install ? qv_Audio_MuteMasterGroup : nullptr;
    hooks.pauseMasterGroup = install ? qv_Audio_PauseMasterGroup : nullptr;
}

// What a device recovery makes again of the audio system's own objects.
int ActiveListenerCount() { return g_audio ? g_audio->activeListeners : 0; }

void InstallRecoveryHooks(bool install) {
    qvAudioRecoveryHooks& hooks = qv_Audio_GetRecoveryHooks();
    hooks.collectSounds = install ? qv_Audio_ListSoundProxies : nullptr;
    hooks.collectDSPs = install ? qv_Audio_ListDSPProxies : nullptr;
    hooks.listenerCount = install ? ActiveListenerCount : nullptr;
    hooks.attachEventCategories = install ? qv_Audio_AttachEventCategories : nullptr;
}

constexpr std::uint32_t kStopWaitSleepMs = 1;
// How long clearing everything waits for stopped channels to end before it ends them itself.
constexpr std::uint32_t kStopWaitLimitMs = 2000;

// Ends every channel still in the list as if its end had arrived, and lets an update collect them.
void FinishRemainingChannels(qvAudioSystem* audio) {
    int remaining = 0;
    {
        qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
        for (qvSoundChannel* channel : audio->channels) {
            ++remaining;
            if (channel->state != kQvSoundChannel_Finished) qv_SoundChannel_FinishAndCallEndCallback(channel);
        }
    }
    qv_Log("AUDIO: %d channels did not end at shut-down", remaining);
    qv_Audio_Update(audio);
}

}  // namespace

qvAudioSystem* qv_Audio_Get() { return g_audio; }

void qv_Audio_RequestMemoryReport(qvAudioSystem* system, bool print, bool breakdown, bool third) {
    if (system && system->eventSystem) system->eventSystem->QueueMemoryReport(print, breakdown, third);
}

qvAudioSystem* qv_Audio_Create(bool enabled, int channelCount, std::uint32_t poolSize) {
    if (channelCount == 0) channelCount = kQvAudio_DefaultChannels;
    auto* audio = new qvAudioSystem();
    audio->root.owner = audio;
    for (int i = 0; i < kQvAudio_ListenerCount; ++i) {
        audio->listeners[i].index = i;
        audio->listeners[i].system = audio;
    }
    audio->enabled = enabled ? 1 : 0;
    g_audio = audio;
    InstallRecoveryHooks(true);
    // The replay's follow items name lumps that may be destroyed before they replay.
    qv_AudioReplay_WatchLumps(true);
    audio->eventSystem = new qvFMODProxy_EventSystem(enabled, channelCount, poolSize);
    audio->system = &audio->eventSystem->SystemProxy();
    audio->root.proxy = &audio->system->MasterGroup();
    SendListener(audio, audio->listeners[0]);
    {
        qvAudioProxyLock lock;
        audio->system->SetEnabled(enabled);
    }
    InstallWindowHooks(true);
    return audio;
}

void qv_Audio_Delete() {
    if (!g_audio) return;
    InstallWindowHooks(false);
    // The layer's release runs on the audio thread during the shut-down and asks these hooks for the
    // sounds and effects whose layer objects go with it, so they stay until it is over.
    qv_Audio_Shutdown();
    InstallRecoveryHooks(false);
    qv_AudioReplay_WatchLumps(false);
    delete g_audio;
    g_audio = nullptr;
}

void qv_Audio_SetEnabled(bool enabled) {
    if (!g_audio) return;
    g_audio->enabled = enabled ? 1 : 0;
    if (g_audio->system) g_audio->system->SetEnabled(enabled);
}

bool qv_Audio_IsActive() {
    if (!g_audio || !g_audio->system) return false;
    return g_audio->system->GetChannelCount() > 0 && g_audio->enabled;
}

bool qv_Audio_IsShutDown() { return g_audio == nullptr; }

bool qv_Audio_HasActiveChannels() {
    if (!g_audio) return false;
    qvLockGuard<qvRecursiveMutex> lock(g_audio->listLock);
    return !g_audio->channels.empty();
}

void qv_Audio_SetNumListeners(int count) {
    if (!g_audio) return;
    count = std::clamp(count, 0, kQvAudio_ListenerCount);
    if (g_audio->system) g_audio->system->Set3DNumListeners(count);
    g_audio->activeListeners = count;
}

void qv_AudioListener_SetAttributes(qvAudioListener* listener, const qvV3& position, const qvV3& velocity,
                                    const qvV3& forward, const qvV3& up) {
    QV_ASSERT_MSG(listener, "qv_AudioListener_SetAttributes needs its listener");
    listener->position = position;
    listener->velocity = velocity;
    listener->forward = forward;
    listener->up = up;
    if (listener->system) SendListener(listener->system, *listener);
}

void qv_AudioListener_SetUpdate(qvAudioListener* listener, qvAudioListenerUpdate update, void* user) {
    QV_ASSERT_MSG(listener, "qv_AudioListener_SetUpdate needs its listener");
    listener->update = update;
    listener->user = user;
}

void qv_Audio_SetEventsPaused(bool paused) {
    if (!g_audio) return;
    if (g_audio->eventSystem) g_audio->eventSystem->SetMasterCategoryPaused(paused);
    g_audio->eventsPaused = paused ? 1 : 0;
}

// ---- Buffers -------------------------------------------------------------------------------------------

qvSoundBuffer* qv_Audio_GetSoundBuffer(const char* name, bool is3D, bool looping, bool stream, bool blocking,
                                       bool compressed) {
    if (!g_audio) return nullptr;
    qvLockGuard<qvRecursiveMutex> lock(g_audio->listLock);
    auto& map = g_audio->buffers[KindIndex(is3D, looping)];
    const auto found = map.find(qv_HashNameNoCase(name ? name : ""));
    if (found != map.end()) {
        qv_SoundBuffer_AddRef(found->second);
        return found->second;
    }
    return qv_Audio_CreateSoundBuffer(name, is3D, looping, stream, blocking, compressed);
}

qvSoundBuffer* qv_Audio_CreateSoundBuffer(const char* name, bool is3D, bool looping, bool stream, bool blocking,
                                          bool compressed) {
    if (!g_audio) return nullptr;
    if (!name) name = "";
    std::uint32_t mode = looping ? (is3D ? kModeLooping3D : kModeLooping2D) : (is3D ? kModeOneShot3D : kModeOneShot2D);
    if (stream) mode |= kModeStream;
    else mode |= compressed ? qvFMOD::kModeCreateCompressedSample : qvFMOD::kModeCreateSample;
    if (!blocking) mode |= qvFMOD::kModeNonBlocking;

    qvFMODProxy_Sound* sound = nullptr;
    if (*name && g_audio->system) {
        qvAudioProxyLock lock;
        sound = g_audio->system->CreateSound(name, mode, nullptr);
    }
    auto* buffer = new qvSoundBuffer();
    buffer->mode = mode;
    buffer->settings = qvSoundSettings(mode);
    buffer->settings.modeFlags = mode;  // decoding the modes leaves the creation bits as they are
    buffer->sound = sound;
    buffer->system = g_audio->system;
    qv_SoundBuffer_ApplyModeAndDefaults(buffer);
    qvLockGuard<qvRecursiveMutex> lock(g_audio->listLock);
    g_audio->buffers[KindIndex(is3D, looping)][qv_HashNameNoCase(name)] = buffer;
    qv_SoundBuffer_AddRef(buffer);
    if (!blocking) {
        g_audio->loading.push_back(buffer);
        qv_SoundBuffer_AddRef(buffer);
    }
    return buffer;
}

void qv_Audio_WatchLoading(qvSoundBuffer* buffer) {
    if (!g_audio || !buffer) return;
    qvLockGuard<qvRecursiveMutex> lock(g_audio->listLock);
    if (std::find(g_audio->loading.begin(), g_audio->loading.end(), buffer) != g_audio->loading.end()) return;
    g_audio->loading.push_back(buffer);
    qv_SoundBuffer_AddRef(buffer);
}

qvSoundBuffer* qv_Audio_CreateUserSoundBuffer(const char* name) {
    if (!g_audio) return nullptr;
    qvFMOD::CreateSoundExInfo info;
    info.length = kUserSoundBytes;
    info.numchannels = 1;
    info.defaultfrequency = kUserSoundFrequency;
    info.format = qvFMOD::kFormatPcm16;
    auto* buffer = new qvSoundBuffer();
    buffer->mode = kModeUserSound;
    buffer->settings = qvSoundSettings(kModeUserSound);
    buffer->settings.modeFlags = kModeUserSound;
    if (name) {
        const std::size_t length = std::min(std::strlen(name), sizeof buffer->settings.name.text - 1);
        std::memcpy(buffer->settings.name.text, name, length);
        buffer->settings.name.has = 1;
    }
    buffer->system = g_audio->system;
    if (g_audio->system) {
        qvAudioProxyLock lock;
        buffer->sound = g_audio->system->CreateSound(name ? name : "", kModeUserSound, &info);
    }
    return buffer;
}

qvSoundBuffer* qv_Audio_FindSoundBuffer(const char* name) {
    if (!g_audio || !name) return nullptr;
    qvLockGuard<qvRecursiveMutex> lock(g_audio->listLock);
    // One-shot 2D, one-shot 3D, looping 2D, looping 3D.
    for (int kind = 0; kind < kQvAudio_BufferKinds; ++kind)
        for (const auto& [hash, buffer] : g_audio->buffers[kind])
            if (buffer->settings.name.has && strcasecmp(buffer->settings.name.text, name) == 0) return buffer;
    return nullptr;
}

void qv_Audio_FreeSoundBuffer(qvSoundBuffer* buffer) {
    if (!g_audio || !buffer) return;
    qvLockGuard<qvRecursiveMutex> lock(g_audio->listLock);
    if (!EraseFromMaps(g_audio, buffer)) return;  // a buffer in no map (the user sound buffer) is not ours to free
    if (buffer->sound) {
        qvAudioProxyLock lock;
        buffer->sound->Release();  // the proxy goes once the queued release has run
        buffer->sound = nullptr;
    }
    delete buffer;
}

void qv_Audio_ListSoundProxies(std::vector<qvFMODProxy_Sound*>& list) {
    if (!g_audio) return;
    for (auto& map : g_audio->buffers)
        for (const auto& [hash, buffer] : map)
            if (buffer->sound) list.push_back(buffer->sound);
}

// ---- Channels ------------------------------------------------------------------------------------------

qvSoundChannel* qv_SoundBuffer_CreateChannel(qvSoundBuffer* buffer, qvSoundGroup* group) {
    qvAudioSystem* audio = g_audio;
    if (!audio || !buffer || !audio->system) return nullptr;
    qv_SoundBuffer_AddRef(buffer);
    if (!group) group = buffer->group ? buffer->group : &audio->root;
    qvFMODProxy_Channel* proxy = audio->system->PlaySound(buffer->sound);
    if (!proxy) {  // a system without channels
        qv_SoundBuffer_Release(buffer);
        return nullptr;
    }
    qvChannelSettings settings(buffer->mode);
    settings.modeFlags = buffer->mode;
    std::vector<const qvSoundGroup*> chain;
    for (const qvSoundGroup* g = group; g; g = g->parent) chain.push_back(g);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) qv_SoundGroup_CombineSettings(*it, settings);
    settings.Combine(buffer->settings);

    qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
    // A proxy taken from a channel still playing was stolen from it: that channel has ended. Its end
    // would otherwise never be reported, since the proxy now reports to the new channel.
    for (qvSoundChannel* other : audio->channels)
        if (other->proxy == proxy && other->state != kQvSoundChannel_Finished)
            qv_SoundChannel_FinishAndCallEndCallback(other);
    qvSoundChannel* channel = qv_SoundChannel_Construct(proxy, buffer);
    qv_SoundChannel_SetGroup(channel, group);
    qv_SoundChannel_ApplySettings(channel, settings);
    qv_SoundChannel_Record(kQvAudioReplay_Created, channel);
    return channel;
}

// ---- Groups --------------------------------------------------------------------------------------------

qvSoundGroup* qv_Audio_GetRootGroup() { return g_audio ? &g_audio->root : nullptr; }

qvSoundGroup* qv_Audio_CreateSoundGroup(const char* name, qvSoundGroup* parent) {
    if (!g_audio || !g_audio->system) return nullptr;
    if (!name) name = "";
    auto* group = new qvSoundGroup();
    group->owner = g_audio;
    group->parent = parent ? parent : &g_audio->root;
    group->proxy = g_audio->system->CreateChannelGroup(name);
    if (group->parent->proxy) group->parent->proxy->QueueAddChild(group->proxy);
    g_audio->groups[qv_HashNameNoCase(name)] = group;
    return group;
}

qvSoundGroup* qv_Audio_FindSoundGroup(const char* name) {
    if (!g_audio || !name) return nullptr;
    const auto found = g_audio->groups.find(qv_HashNameNoCase(name));
    return found == g_audio->groups.end() ? nullptr : found->second;
}

namespace {

void RemoveGroupAt(std::map<std::uint32_t, qvSoundGroup*>::iterator found) {
    qvSoundGroup* group = found->second;
    g_audio->groups.erase(found);
    if (group->proxy) group->proxy->Release();
    delete group;
}

}  // namespace

void qv_Audio_RemoveSoundGroup(const char* name) {
    if (!g_audio || !name) return;
    const auto found = g_audio->groups.find(qv_HashNameNoCase(name));
    if (found != g_audio->groups.end()) RemoveGroupAt(found);
}

void qv_Audio_RemoveSoundGroup(qvSoundGroup* group) {
    if (!g_audio || !group) return;
    for (auto it = g_audio->groups.begin(); it != g_audio->groups.end(); ++it) {
        if (it->second != group) continue;
        RemoveGroupAt(it);
        return;
    }
}

void qv_Audio_MuteMasterGroup(bool mute) {
    if (!g_audio) return;
    if (mute) qv_SoundGroup_Mute(&g_audio->root);
    else qv_SoundGroup_Unmute(&g_audio->root);
}

void qv_Audio_PauseMasterGroup(bool pause) {
    if (!g_audio) return;
    if (pause) qv_SoundGroup_Pause(&g_audio->root);
    else qv_SoundGroup_Resume(&g_audio->root);
}

// ---- Emitters ------------------------------------------------------------------------------------------

void qv_Audio_AddEmitter(qvAudioEmitter* emitter) {
    if (!g_audio) return;
    qvLockGuard<qvRecursiveMutex> lock(g_audio->listLock);
    g_audio->emitters.push_back(emitter);
}

void qv_Audio_RemoveEmitter(qvAudioEmitter* emitter) {
    if (!g_audio) return;
    qvLockGuard<qvRecursiveMutex> lock(g_audio->listLock);
    const auto it = std::find(g_audio->emitters.begin(), g_audio->emitters.end(), emitter);
    if (it != g_audio->emitters.end()) g_audio->emitters.erase(it);
}

// ---- The update ----------------------------------------------------------------------------------------

void qv_Audio_Update(qvAudioSystem* audio) {
    qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
    // 1. The frame time.
    // While the action replay plays back, the step it replays (its length: backwards steps are negative).
    const std::int32_t frameMs = qv_AR_IsPlayingBack()
                                     ? static_cast<std::int32_t>(std::fabs(qv_AR_GetRecordedPeriod()) * 1000.0f + 0.0001f)
                                     : qv_Time_GetRawFrameDeltaMs();
    // 2. Buffers still opening.
    for (std::size_t i = 0; i < audio->loading.size();) {
        qvSoundBuffer* buffer = audio->loading[i];
        if (qv_SoundBuffer_PollOpenState(buffer) == 2) {
            ++i;
            continue;
        }
        audio->loading.erase(audio->loading.begin() + std::ptrdiff_t(i));
        qv_SoundBuffer_Release(buffer);
    }
    // 3. Listeners.
    for (int i = 0; i < audio->activeListeners; ++i) {
        qvAudioListener& listener = audio->listeners[i];
        if (listener.update) listener.update(&listener, listener.user);
    }
    // 4. Emitters.
    for (qvAudioEmitter* emitter : audio->emitters) qv_AudioEmitter_Update(emitter, frameMs);
    // 5. Channels whose layer channel ended. Only channels still in the list are touched: an end that
    // arrives for a channel already finished (a stolen one) is dropped.
    std::vector<void*> finished;
    if (audio->system) audio->system->TakeFinishedList(finished);
    if (!finished.empty()) {
        const std::unordered_set<void*> live(audio->channels.begin(), audio->channels.end());
        for (void* target : finished) {
            if (!live.count(target)) continue;
            auto* channel = static_cast<qvSoundChannel*>(target);
            if (channel->state != kQvSoundChannel_Finished) qv_SoundChannel_FinishAndCallEndCallback(channel);
        }
    }
    // 6. Live channels follow their lumps.
    for (qvSoundChannel* channel : audio->channels)
        if (channel->state != kQvSoundChannel_Finished) qv_SoundChannel_UpdateFollow(channel);
    // 7. Finished channels leave the list.
    std::vector<qvSoundChannel*> done;
    auto& channels = audio->channels;
    channels.erase(std::remove_if(channels.begin(), channels.end(),
                                  [&done](qvSoundChannel* c) {
                                      if (c->state != kQvSoundChannel_Finished) return false;
                                      done.push_back(c);
                                      return true;
                                  }),
                   channels.end());
    for (qvSoundChannel* channel : done) qv_SoundChannel_Release(channel);
}

void qv_Audio_Update() {
    if (g_audio) qv_Audio_Update(g_audio);
}

// ---- Clean-up and shut-down ----------------------------------------------------------------------------

void qv_Audio_StopAllContent() {
    qvAudioSystem* audio = g_audio;
    if (!audio) return;
    for (auto& [hash, definition] : audio->definitions) {
        qv_SoundDefinition_ReleaseVariations(definition);
        delete definition;
    }
    audio->definitions.clear();
    {
        qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
        for (qvSoundChannel* channel : audio->channels) {
            if (channel->state == kQvSoundChannel_Finished) continue;
            qv_SoundChannel_SetEndCallback(channel, nullptr, nullptr);
            channel->proxy->Stop();
        }
    }
    // The stopped channels leave the list as their ends arrive. The ends come with the event system's
    // update on the audio thread, whose period runs on the clock; a virtual clock stands still once the main
    // loop has stopped (a race left at its win screen stops its level ambience and its music only here), so
    // the wait asks the thread for its updates. The wait is bounded: with the audio thread gone, or an end
    // that never comes, it would not return. Its sleeps count towards the bound as well as the clock.
    const std::uint32_t waitStart = qv_Timer_ReadMilliseconds();
    std::uint32_t slept = 0;
    while (qv_Audio_HasActiveChannels()) {
        qv_AudioThread_AskForUpdate();
        qv_Audio_Update(audio);
        if (!qv_Audio_HasActiveChannels()) break;
        const std::uint32_t waited = std::max(qv_Timer_ReadMilliseconds() - waitStart, slept);
        if (waited >= kStopWaitLimitMs || qv_AudioThread_HasExited()) {
            FinishRemainingChannels(audio);
            break;
        }
        qv_Timer_SleepMs(kStopWaitSleepMs);
        slept += kStopWaitSleepMs;
    }
    for (auto& [hash, group] : audio->groups) {
        if (group->proxy && group->proxy->GetFMODGroup()) group->proxy->Release();
        delete group;
    }
    audio->groups.clear();
}

void qv_Audio_Shutdown() {
    qvAudioSystem* audio = g_audio;
    if (!audio) return;
    qv_Audio_StopAllContent();
    audio->activeListeners = 0;
    audio->root.proxy = nullptr;
    if (audio->eventSystem) audio->eventSystem->UnloadProject();
    if (audio->eventSystem) audio->eventSystem->Release();  // stops the audio thread; frees the layer pool
    audio->eventSystem = nullptr;
    audio->system = nullptr;
    {
        qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
        // An emitter that outlives the audio forgets its voices: their channels and queued buffers go with
        // the lists below, and its own clear or destruction must not reach them.
        for (qvAudioEmitter* emitter : audio->emitters)
            for (qvAudioEmitterSlot& slot : emitter->slots) slot = qvAudioEmitterSlot{};
        audio->emitters.clear();
        // Buffers still loading lose the list's reference with the list. One whose holders all let go
        // while it loaded (a quit soon after a menu asked for its sounds) goes now, or nothing frees it.
        // The layer and its thread are gone: the sound's proxy, which forgot its layer object, goes at once.
        for (qvSoundBuffer* buffer : audio->loading) {
            if (--buffer->references > 0) continue;
            EraseFromMaps(audio, buffer);
            if (buffer->sound) buffer->sound->DeleteNow();
            delete buffer;
        }
        audio->loading.clear();
        audio->channels.clear();
    }
    audio->dsps.clear();
    for (auto& map : audio->buffers) map.clear();
}

void qv_Audio_MuteSceneChannels() {
    qvAudioSystem* audio = g_audio;
    if (!audio) return;
    qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
    // Emitters that followed a scene object lose it: the object goes with the race.
    for (qvAudioEmitter* emitter : audio->emitters) {
        if (emitter->mode != kQvAudioEmitter_Following) continue;
        emitter->mode = kQvAudioEmitter_Unplaced;
        emitter->lump = nullptr;
        qv_AudioEmitter_Clear(emitter);
    }
    for (qvSoundChannel* channel : audio->channels) {
        if (channel->settings.mode3D == 0) continue;
        channel->followed = nullptr;
        if (channel->state == kQvSoundChannel_Finished) continue;
        channel->proxy->SetMute(true);
        if (channel->settings.loopOffMode == 0) channel->proxy->SetMode(kModeSceneStop);
    }
}

void qv_Audio_ReportUnfreedBuffers() {
    if (!g_audio) return;
    for (auto& map : g_audio->buffers)
        for (const auto& [hash, buffer] : map) {
            if (buffer->settings.name.has && buffer->settings.name.text[0])
                qv_DebugPrintf("AUDIO: soundbuffer %s not freed (refcount: %d)", buffer->settings.name.text,
                               buffer->references);
            else
                qv_DebugPrintf("AUDIO: unknown soundbuffer not freed (refcount: %d)", buffer->references);
        }
}

void qv_Audio_AttachEventCategories() {
    if (!g_audio || !g_audio->eventSystem) return;
    for (auto& [hash, group] : g_audio->groups) {
        if (!group->eventHost || !group->proxy) continue;
        g_audio->eventSystem->AttachMasterCategory(group->proxy);
        g_audio->eventSystem->SetMasterCategoryPaused(false);
    }
}
