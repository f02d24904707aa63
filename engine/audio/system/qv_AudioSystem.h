// qvAudioSystem: the engine's sound layer over the sound proxies. One instance, made at engine start-up
// and deleted at shut-down, holds the root sound group (over the layer's master channel group), four 3D
// listeners, the sound buffers by kind and name, the buffers still loading, every live channel, the named
// groups, sound definitions and DSP units, and the emitters updated every frame.
//
// Buffer maps are keyed by the no-case name hash and indexed by kind: index = 3D + 2 x looping. Map
// entries hold no reference; the loading list and the channel list hold one per entry.
//
// Threads: the game and engine update thread, one thread at a time. The list lock (recursive) guards the
// loading, channel and emitter lists; the update holds it throughout. Everything the audio thread shares
// is in the proxies, under the audio proxy lock.
#pragma once

#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locks/qv_ThreadSafety.h"

#include <cstdint>
#include <map>
#include <vector>

class qvFMODProxy_EventSystem;
class qvFMODProxy_System;
class qvFMODProxy_Sound;
struct qvSoundDefinition;
struct qvAudioListener;
namespace QV {
class qvAudioBaseDSP;
}
struct qvAudioEmitter;

using qvAudioListenerUpdate = void (*)(qvAudioListener* listener, void* user);

struct qvAudioListener {
    std::int32_t index = 0;
    qvAudioSystem* system = nullptr;
    qvAudioListenerUpdate update = nullptr;
    void* user = nullptr;
    qvV3 position{0, 0, 0};
    qvV3 velocity{0, 0, 0};
    qvV3 forward{0, 0, 1};
    qvV3 up{0, 1, 0};
};

inline constexpr int kQvAudio_ListenerCount = 4;
inline constexpr int kQvAudio_BufferKinds = 4;
inline constexpr int kQvAudio_DefaultChannels = 64;

struct qvAudioSystem {
    qvFMODProxy_System* system = nullptr;
    qvFMODProxy_EventSystem* eventSystem = nullptr;
    qvSoundGroup root;
    qvAudioListener listeners[kQvAudio_ListenerCount];
    std::int32_t activeListeners = 0;
    std::uint8_t enabled = 0;
    std::uint8_t eventsPaused = 1;
    qvRecursiveMutex listLock;
    std::map<std::uint32_t, qvSoundBuffer*> buffers[kQvAudio_BufferKinds];  // no references
    std::vector<qvSoundBuffer*> loading QV_GUARDED_BY(listLock);            // one reference each
    std::vector<qvSoundChannel*> channels QV_GUARDED_BY(listLock);          // one reference each
    std::map<std::uint32_t, qvSoundGroup*> groups;
    std::map<std::uint32_t, qvSoundDefinition*> definitions;
    std::map<std::uint32_t, QV::qvAudioBaseDSP*> dsps;
    std::vector<qvAudioEmitter*> emitters QV_GUARDED_BY(listLock);
};

// The instance, or null when audio is not started (qv_Audio_GetSystem: the same).
qvAudioSystem* qv_Audio_Get();
inline qvAudioSystem* qv_Audio_GetSystem() { return qv_Audio_Get(); }
// Queues the event system's memory report on the audio thread, the three flags passed on as they are
// (print, breakdown, a third); nothing without an audio system or an event system.
void qv_Audio_RequestMemoryReport(qvAudioSystem* system, bool print, bool breakdown, bool third);
// Creates the instance (a channel count of 0 gives 64) and brings the sound layer up with a fixed pool
// of poolSize bytes (0: the engine heap's call-backs). Also installs the window's master-group hooks.
qvAudioSystem* qv_Audio_Create(bool enabled, int channelCount, std::uint32_t poolSize);
// Shuts down and deletes the instance; nothing without one.
void qv_Audio_Delete();
void qv_Audio_SetEnabled(bool enabled);
// An instance with channels and the enabled flag set.
bool qv_Audio_IsActive();
// No instance (never started, or deleted).
bool qv_Audio_IsShutDown();
// Live channels in the channel list.
bool qv_Audio_HasActiveChannels();
void qv_Audio_SetNumListeners(int count);
void qv_AudioListener_SetAttributes(qvAudioListener* listener, const qvV3& position, const qvV3& velocity,
                                    const qvV3& forward, const qvV3& up);
void qv_AudioListener_SetUpdate(qvAudioListener* listener, qvAudioListenerUpdate update, void* user);
void qv_Audio_SetEventsPaused(bool paused);

// The buffer of that name and kind with a reference added, else a new one.
qvSoundBuffer* qv_Audio_GetSoundBuffer(const char* name, bool is3D, bool looping, bool stream, bool blocking,
                                       bool compressed);
// Always a new buffer, holding one reference for the caller (two when non-blocking: the loading list's).
qvSoundBuffer* qv_Audio_CreateSoundBuffer(const char* name, bool is3D, bool looping, bool stream, bool blocking,
                                          bool compressed);
// Enters the buffer in the loading list (one reference) unless it is there already, so the update pushes
// its mode and defaults once its sound is open.
void qv_Audio_WatchLoading(qvSoundBuffer* buffer);
// A buffer over a user sound for streamed voice data: in no map and no list, no reference.
qvSoundBuffer* qv_Audio_CreateUserSoundBuffer(const char* name);
// By the name in the settings (no case), one-shot 2D, one-shot 3D, looping 2D, looping 3D; no reference.
qvSoundBuffer* qv_Audio_FindSoundBuffer(const char* name);
// Out of its map and freed with its sound; a buffer in no map is left alone.
void qv_Audio_FreeSoundBuffer(qvSoundBuffer* buffer);
// The sound proxies of every buffer in the maps.
void qv_Audio_ListSoundProxies(std::vector<qvFMODProxy_Sound*>& list);

qvSoundGroup* qv_Audio_GetRootGroup();
qvSoundGroup* qv_Audio_CreateSoundGroup(const char* name, qvSoundGroup* parent);
qvSoundGroup* qv_Audio_FindSoundGroup(const char* name);
void qv_Audio_RemoveSoundGroup(const char* name);
// The same for the group itself (found in the map by what it is); nothing for a group the map does not hold.
void qv_Audio_RemoveSoundGroup(qvSoundGroup* group);
// The window's hooks: the root group muted or paused.
void qv_Audio_MuteMasterGroup(bool mute);
void qv_Audio_PauseMasterGroup(bool pause);

void qv_Audio_AddEmitter(qvAudioEmitter* emitter);
void qv_Audio_RemoveEmitter(qvAudioEmitter* emitter);

// The per-frame update; the second form only when the instance exists.
void qv_Audio_Update(qvAudioSystem* audio);
void qv_Audio_Update();
// Every definition deleted, every channel stopped and waited for, every group released.
void qv_Audio_StopAllContent();
void qv_Audio_Shutdown();
// Race clean-up: 3D channels lose their lump and go quiet, looping ones stop looping.
void qv_Audio_MuteSceneChannels();
void qv_Audio_ReportUnfreedBuffers();
void qv_Audio_AttachEventCategories();
