// qvSoundBuffer: a loaded sound of the audio system, shared by every channel that plays it. A buffer is
// counted: the caller of a create or get holds one reference, every channel holds one, and a non-blocking
// buffer holds one more while it sits in the loading list. At zero it leaves its map and its layer sound
// is released.
//
// Threads: the game and engine update thread. Reference counts are plain integers.
#pragma once

#include "engine/audio/qv_SoundSettings.h"

#include <cstdint>

struct qvAudioSystem;
struct qvSoundChannel;
struct qvSoundGroup;
class qvFMODProxy_Sound;
class qvFMODProxy_System;

struct qvSoundBuffer {
    std::int32_t references = 0;
    std::uint32_t mode = 0;  // the layer mode the sound was created with, kept in step with the settings
    qvSoundSettings settings{0};
    qvFMODProxy_Sound* sound = nullptr;  // null for a buffer made with an empty name
    qvFMODProxy_System* system = nullptr;
    qvSoundGroup* group = nullptr;
};

void qv_SoundBuffer_AddRef(qvSoundBuffer* buffer);
// Drops a reference; at zero the buffer is freed (qv_Audio_FreeSoundBuffer). Returns the new count.
std::int32_t qv_SoundBuffer_Release(qvSoundBuffer* buffer);
// A paused channel playing the buffer in group (else the buffer's group, else the root), held by the
// channel list; null when the layer has no channel to give.
qvSoundChannel* qv_SoundBuffer_CreateChannel(qvSoundBuffer* buffer, qvSoundGroup* group);
// Replaces the buffer's settings and pushes what changed to its sound.
void qv_SoundBuffer_SetSettings(qvSoundBuffer* buffer, const qvSoundSettings& settings);
// A copy of the buffer's settings with the three variations set, given with qv_SoundBuffer_SetSettings.
void qv_SoundBuffer_SetVariations(qvSoundBuffer* buffer, float pitch, float volume, float pan);
// A sound loaded from a description's settings as one variation of the definition of its name: the
// priority is 127 unless the settings give one, the buffer is fetched by asset and kind, given the
// settings and appended to the definition (made when absent). The buffer, or null (no name, no asset, a
// full definition, or no audio); the loader's own reference is dropped, so the definition holds it.
qvSoundBuffer* qv_Audio_LoadSoundVariation(const qvSoundSettings& settings);
// Pushes the variations, the defaults and the mode to the sound (only when there is one).
void qv_SoundBuffer_ApplyModeAndDefaults(qvSoundBuffer* buffer);
// 1 without a sound or when its open failed; 2 while still opening (the state is asked again); 0 when
// ready, after pushing mode and defaults.
int qv_SoundBuffer_PollOpenState(qvSoundBuffer* buffer);
// Queues a write of voice samples into the buffer's user sound, at the playing channel's position (or
// from the start, the rest cleared, without one) and never before minimumOffset.
void qv_SoundBuffer_WriteVoiceData(qvSoundBuffer* buffer, qvSoundChannel* channel, const void* data,
                                   std::uint32_t bytes, std::uint32_t minimumOffset);

// Cached queries (under the proxy lock); 0 or false without a sound.
std::uint32_t qv_SoundBuffer_GetLengthMs(const qvSoundBuffer* buffer);
float qv_SoundBuffer_GetDefaultFrequency(const qvSoundBuffer* buffer);
bool qv_SoundBuffer_IsStreamOrCompressed(const qvSoundBuffer* buffer);
bool qv_SoundBuffer_IsLoading(const qvSoundBuffer* buffer);
// Ready or failed.
bool qv_SoundBuffer_HasFinishedOpening(const qvSoundBuffer* buffer);
