#include "engine/audio/system/qv_SoundBuffer.h"

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/system/diag/qv_Assert.h"

#include <strings.h>

namespace {

// The mode bits a settings record implies, applied onto mode.
std::uint32_t ModeWithSettings(std::uint32_t mode, const qvChannelSettings& settings) {
    qvChannelSettings applied(0);
    applied.modeFlags = mode;
    applied.SetMode3D(settings.mode3D);
    applied.SetRollOffMode(settings.rollOffMode);
    applied.SetLoopOffMode(settings.loopOffMode);
    return applied.modeFlags;
}

bool SameVariation(const qvOptional::Value<float>& a, const qvOptional::Value<float>& b) {
    return a.has == b.has && (!a.has || a.value == b.value);
}

constexpr int kPriorityRange = 256;
// A loaded sound without a priority sits in the middle of the range.
constexpr int kDefaultLoadedPriority = 127;

}  // namespace

// Sounds are loaded on the job threads (a race's set-up steps) while the main thread's audio update lets
// go of others: a buffer's count changes under the audio system's list lock, the lock its lookup by name and
// its freeing hold, so that a buffer found by name is never one that is being freed.
void qv_SoundBuffer_AddRef(qvSoundBuffer* buffer) {
    QV_ASSERT_MSG(buffer, "qv_SoundBuffer_AddRef needs its buffer");
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio) {
        ++buffer->references;
        return;
    }
    qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
    ++buffer->references;
}

std::int32_t qv_SoundBuffer_Release(qvSoundBuffer* buffer) {
    QV_ASSERT_MSG(buffer, "qv_SoundBuffer_Release needs its buffer");
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio) return --buffer->references;
    qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
    const std::int32_t count = --buffer->references;
    if (count == 0) qv_Audio_FreeSoundBuffer(buffer);
    return count;
}

void qv_SoundBuffer_ApplyModeAndDefaults(qvSoundBuffer* buffer) {
    QV_ASSERT_MSG(buffer, "qv_SoundBuffer_ApplyModeAndDefaults needs its buffer");
    qvFMODProxy_Sound* sound = buffer->sound;
    if (!sound) return;
    buffer->mode = ModeWithSettings(buffer->mode, buffer->settings);
    const qvSoundSettings& s = buffer->settings;
    sound->SetVariations(s.pitchVary.value, s.volumeVary.value, s.panVary.value);
    float frequency = 0.0f, volume = 0.0f, pan = 0.0f;
    int priority = 0;
    {
        qvAudioProxyLock lock;
        sound->GetDefaults(&frequency, &volume, &pan, &priority);
    }
    if (s.volume.has) volume = s.volume.value;
    // The layer's priorities run the other way: 0 is the most important.
    if (s.priority.has) priority = kPriorityRange - s.priority.value;
    if (frequency != 0.0f) sound->SetDefaults(frequency, volume, pan, priority);
    sound->SetMode(buffer->mode);
}

void qv_SoundBuffer_SetSettings(qvSoundBuffer* buffer, const qvSoundSettings& settings) {
    QV_ASSERT_MSG(buffer, "qv_SoundBuffer_SetSettings needs its buffer");
    qvSoundSettings& current = buffer->settings;
    if (buffer->sound && (!SameVariation(current.pitchVary, settings.pitchVary) ||
                          !SameVariation(current.volumeVary, settings.volumeVary) ||
                          !SameVariation(current.panVary, settings.panVary)))
        buffer->sound->SetVariations(settings.pitchVary.value, settings.volumeVary.value, settings.panVary.value);
    // The current modes are pushed if the mode drifted from them; the new ones arrive with the next
    // push of mode and defaults, and reach new channels through their settings.
    const std::uint32_t mode = ModeWithSettings(buffer->mode, current);
    if (mode != buffer->mode) {
        buffer->mode = mode;
        if (buffer->sound) buffer->sound->SetMode(mode);
    }
    const bool groupChanged = current.group.has != settings.group.has ||
                              (settings.group.has && strcasecmp(current.group.text, settings.group.text) != 0);
    if (groupChanged) buffer->group = settings.group.has ? qv_Audio_FindSoundGroup(settings.group.text) : nullptr;
    current = settings;
}

void qv_SoundBuffer_SetVariations(qvSoundBuffer* buffer, float pitch, float volume, float pan) {
    QV_ASSERT_MSG(buffer, "qv_SoundBuffer_SetVariations needs its buffer");
    qvSoundSettings settings = buffer->settings;
    settings.pitchVary = {1, pitch};
    settings.volumeVary = {1, volume};
    settings.panVary = {1, pan};
    qv_SoundBuffer_SetSettings(buffer, settings);
}

qvSoundBuffer* qv_Audio_LoadSoundVariation(const qvSoundSettings& source) {
    if (!qv_Audio_Get() || !source.name.has || !source.asset.has) return nullptr;
    qvSoundDefinition* definition = qv_Audio_FindOrCreateSoundDefinition(source.name.text);
    if (!definition) return nullptr;
    qvSoundSettings settings = source;
    if (!settings.priority.has) settings.priority = {1, kDefaultLoadedPriority};
    qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(settings.asset.text, settings.mode3D == 1, settings.loopOffMode != 1,
                                                    settings.isStream.has && settings.isStream.value,
                                                    !(settings.asynchronous.has && settings.asynchronous.value),
                                                    settings.compress.has && settings.compress.value);
    if (!buffer) return nullptr;
    qv_SoundBuffer_SetSettings(buffer, settings);
    // The settings reach a sound that is already open now. The layer opens even a blocking sound on the
    // audio thread, so one not open yet waits in the loading list, whose poll pushes them once it is.
    if (qv_SoundBuffer_HasFinishedOpening(buffer)) qv_SoundBuffer_ApplyModeAndDefaults(buffer);
    else if (buffer->sound) qv_Audio_WatchLoading(buffer);
    const bool added = qv_SoundDefinition_AddVariation(definition, buffer);
    qv_SoundBuffer_Release(buffer);
    return added ? buffer : nullptr;
}

int qv_SoundBuffer_PollOpenState(qvSoundBuffer* buffer) {
    if (!buffer->sound) return 1;
    const int state = buffer->sound->GetOpenState();  // queues the next look while not settled
    if (state == qvFMOD::kOpenStateError) return 1;
    if (state != qvFMOD::kOpenStateReady) return 2;
    qv_SoundBuffer_ApplyModeAndDefaults(buffer);
    return 0;
}

void qv_SoundBuffer_WriteVoiceData(qvSoundBuffer* buffer, qvSoundChannel* channel, const void* data,
                                   std::uint32_t bytes, std::uint32_t minimumOffset) {
    QV_ASSERT_MSG(buffer, "qv_SoundBuffer_WriteVoiceData needs its buffer");
    if (buffer->sound)
        buffer->sound->WriteVoiceData(channel && !qv_SoundChannel_IsFinished(channel) ? channel->proxy : nullptr,
                                      minimumOffset, bytes, data);
}

std::uint32_t qv_SoundBuffer_GetLengthMs(const qvSoundBuffer* buffer) {
    QV_ASSERT_MSG(buffer, "qv_SoundBuffer_GetLengthMs needs its buffer");
    unsigned int length = 0;
    if (buffer->sound) buffer->sound->GetLength(&length, qvFMOD::kTimeUnitMs);
    return length;
}

float qv_SoundBuffer_GetDefaultFrequency(const qvSoundBuffer* buffer) {
    QV_ASSERT_MSG(buffer, "qv_SoundBuffer_GetDefaultFrequency needs its buffer");
    float frequency = 0.0f;
    if (buffer->sound) buffer->sound->GetDefaults(&frequency, nullptr, nullptr, nullptr);
    return frequency;
}

bool qv_SoundBuffer_IsStreamOrCompressed(const qvSoundBuffer* buffer) {
    QV_ASSERT_MSG(buffer, "qv_SoundBuffer_IsStreamOrCompressed needs its buffer");
    return (buffer->mode & (qvFMOD::kModeCreateStream | qvFMOD::kModeCreateCompressedSample)) != 0;
}

bool qv_SoundBuffer_IsLoading(const qvSoundBuffer* buffer) {
    return buffer->sound && !buffer->sound->IsSettled();
}

bool qv_SoundBuffer_HasFinishedOpening(const qvSoundBuffer* buffer) {
    return buffer->sound && buffer->sound->IsSettled();
}
