/*
 * Picks which buffer of a named set to play and turns it into a started channel. Names resolve
 * through the audio system's hash map, a variation is drawn, a paused channel is created from it,
 * placed or tied to a lump, and only then played. Null passes down that chain, so an unknown name
 * or an empty set ends in a null channel. Adding, releasing and removing variations keep one
 * buffer reference per filled slot.
 */
#include "engine/audio/system/qv_SoundDefinition.h"

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"

#include <cstring>

namespace {

constexpr std::size_t kNameField = sizeof(qvSoundDefinition::name);

qvSoundDefinition* FindIn(qvAudioSystem* audio, const char* name) {
    if (!audio || !name) return nullptr;
    // The hash is the whole key: the stored name is not compared, so names differing only in case
    // reach the same definition.
    const auto found = audio->definitions.find(qv_HashNameNoCase(name));
    return found == audio->definitions.end() ? nullptr : found->second;
}

qvSoundChannel* PlayCreated(qvSoundChannel* channel) {
    if (channel) qv_SoundChannel_Play(channel);
    return channel;
}

qvSoundChannel* PlayBufferOnLump(qvSoundBuffer* buffer, QV::Lump* lump) {
    qvSoundChannel* channel = buffer ? qv_SoundBuffer_CreateChannel(buffer, nullptr) : nullptr;
    // Following comes before playing because the new channel is paused; it is already at the lump
    // when it starts.
    if (channel) qv_SoundChannel_FollowLump(channel, lump);
    return PlayCreated(channel);
}

}  // namespace

void qv_SoundDefinition_Init(qvSoundDefinition* definition, const char* name) {
    if (!definition) return;
    // Zeroing first also terminates the name: at most 255 bytes are copied below, so the last of
    // the 256 stays 0.
    std::memset(definition, 0, sizeof *definition);
    if (!name) return;
    const std::size_t length = strnlen(name, sizeof definition->name - 1);
    std::memcpy(definition->name, name, length);
}

int qv_SoundDefinition_PickIndex(qvSoundDefinition* definition) {
    if (!definition || definition->count <= 0) return -1;
    if (definition->count == 1) return 0;
    // Sets of one or two return before the mask is touched; only larger sets keep a round.
    if (definition->count == 2) return qv_RandomInt(0, 1);
    return qv_RandomIndexNoRepeat(&definition->usedMask, definition->count);
}

qvSoundBuffer* qv_SoundDefinition_GetVariation(qvSoundDefinition* definition, int index) {
    if (!definition || definition->count <= 0) return nullptr;
    if (index == -1) index = qv_SoundDefinition_PickIndex(definition);
    // The second upper bound protects the fixed array independently of the stored count.
    if (index < 0 || index >= definition->count || index >= qvSoundDefinition::kMaxVariations) return nullptr;
    return definition->buffers[index];
}

bool qv_SoundDefinition_AddVariation(qvSoundDefinition* definition, qvSoundBuffer* buffer) {
    if (!definition || !buffer) return false;
    if (definition->count >= qvSoundDefinition::kMaxVariations) {
        qv_Log("AUDIO: sound definition %s is full (%d variations)", definition->name, qvSoundDefinition::kMaxVariations);
        return false;
    }
    // A buffer added twice fills two slots and holds two references, which the release loop drops
    // one by one.
    qv_SoundBuffer_AddRef(buffer);
    definition->buffers[definition->count++] = buffer;
    return true;
}

void qv_SoundDefinition_ReleaseVariations(qvSoundDefinition* definition) {
    if (!definition) return;
    for (int i = 0; i < definition->count; ++i) {
        qvSoundBuffer* buffer = definition->buffers[i];
        definition->buffers[i] = nullptr;
        if (buffer) qv_SoundBuffer_Release(buffer);
    }
    definition->count = 0;
    // The mask goes with the count; old marks would otherwise count against new variations placed
    // at the same indices.
    definition->usedMask = 0;
}

qvSoundChannel* qv_SoundDefinition_CreateChannel(qvSoundDefinition* definition) {
    qvSoundBuffer* buffer = qv_SoundDefinition_GetVariation(definition, -1);
    return buffer ? qv_SoundBuffer_CreateChannel(buffer, nullptr) : nullptr;
}

qvSoundChannel* qv_SoundDefinition_Play(qvSoundDefinition* definition) {
    return PlayCreated(qv_SoundDefinition_CreateChannel(definition));
}

qvSoundChannel* qv_SoundDefinition_PlayOnLump(qvSoundDefinition* definition, QV::Lump* lump) {
    return PlayBufferOnLump(qv_SoundDefinition_GetVariation(definition, -1), lump);
}

qvSoundChannel* qv_SoundDefinition_PlayAtPoint(qvSoundDefinition* definition, const qvV3& point) {
    qvSoundChannel* channel = qv_SoundDefinition_CreateChannel(definition);
    // Placing a finished channel does nothing, so a stolen one stays untouched.
    if (channel) qv_SoundChannel_SetPosition(channel, point);
    return PlayCreated(channel);
}

qvSoundDefinition* qv_Audio_FindSoundDefinition(const char* name) { return FindIn(qv_Audio_Get(), name); }

qvSoundDefinition* qv_Audio_FindOrCreateSoundDefinition(const char* name) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !name) return nullptr;
    // The field needs room for the terminator: 255 characters pass, 256 are refused.
    if (std::strlen(name) >= kNameField) {
        qv_Log("AUDIO: sound definition name of %zu characters is longer than %zu; it is refused", std::strlen(name),
               kNameField - 1);
        return nullptr;
    }
    if (qvSoundDefinition* found = FindIn(audio, name)) return found;
    auto* definition = new qvSoundDefinition;
    // The struct has no default member values, so its count and pointers are indeterminate until
    // this runs; it must precede the map entry.
    qv_SoundDefinition_Init(definition, name);
    audio->definitions[qv_HashNameNoCase(name)] = definition;
    return definition;
}

void qv_Audio_RemoveSoundDefinition(const char* name) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !name) return;
    const auto found = audio->definitions.find(qv_HashNameNoCase(name));
    if (found == audio->definitions.end()) return;
    qvSoundDefinition* definition = found->second;
    audio->definitions.erase(found);
    // The struct has no destructor, so deleting it alone would leave its buffer references held.
    qv_SoundDefinition_ReleaseVariations(definition);
    delete definition;
}

qvSoundChannel* qv_SoundSet_PlayAtPoint(qvAudioSystem* owner, const char* name, const qvV3& point) {
    return qv_SoundDefinition_PlayAtPoint(FindIn(owner ? owner : qv_Audio_Get(), name), point);
}

qvSoundChannel* qv_SoundSet_PlayOnLump(qvAudioSystem* owner, const char* name, QV::Lump* lump) {
    return qv_SoundDefinition_PlayOnLump(FindIn(owner ? owner : qv_Audio_Get(), name), lump);
}

qvSoundChannel* qv_SoundSet_PlayOnLumpWithin(qvAudioSystem* owner, const char* name, QV::Lump* lump, int max_users) {
    qvSoundBuffer* buffer = qv_SoundDefinition_GetVariation(FindIn(owner ? owner : qv_Audio_Get(), name), -1);
    // The definition's own reference counts too. If only it and its channels hold the buffer,
    // max_users 3 lets plays through at 1, 2 and 3 references, giving three channels, and refuses
    // at 4; 0 refuses always. The variation is drawn before this test, so a refused play still
    // uses up a pick.
    if (!buffer || buffer->references > max_users) return nullptr;
    return PlayBufferOnLump(buffer, lump);
}
