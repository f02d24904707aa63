// qvSoundDefinition: a named set of sound buffers, the variations of one sound. Game code plays a
// definition and one variation is picked per play: the only one, one of two at random, or, of more, each
// once before any repeats (a mask of the variations used in the current round).
//
// The buffers are the audio system's sound buffers; a definition holds one counted reference on each,
// so it keeps them alive. Definitions live in the audio system's definition map under the no-case hash
// of their name, from their first find-or-create until they are removed or the audio system's content
// is stopped. Channels made from a definition hold their own buffer references: removing a definition
// does not stop what it is playing.
//
// Threads: the game and engine update thread; a definition is not locked.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
}
struct qvAudioSystem;
struct qvSoundBuffer;
struct qvSoundChannel;

struct qvSoundDefinition {
    static constexpr int kMaxVariations = 16;

    char name[256];
    qvSoundBuffer* buffers[kMaxVariations];
    std::int32_t count;
    std::uint32_t usedMask;
};

// Copies the name (at most 255 characters are kept; null gives an empty name) and clears the buffers,
// the count and the mask.
void qv_SoundDefinition_Init(qvSoundDefinition* definition, const char* name);
// The index of the variation to play: -1 without buffers, 0 for one, qv_RandomInt(0, 1) for two (a plain
// pick, so a variation may repeat), otherwise one not used in this round (the round restarts once all
// were used). Steps the current random generator as the pick needs.
int qv_SoundDefinition_PickIndex(qvSoundDefinition* definition);
// The buffer at index, or with index -1 the buffer picked as above; null when the definition has no
// buffers or the index is outside 0 .. count - 1.
qvSoundBuffer* qv_SoundDefinition_GetVariation(qvSoundDefinition* definition, int index);

// Adds a reference to the buffer and appends it. A definition that already holds 16 is full: the buffer is
// refused (no reference taken), logged, and false returned.
bool qv_SoundDefinition_AddVariation(qvSoundDefinition* definition, qvSoundBuffer* buffer);
// Drops the reference on each buffer (a buffer is freed at its last) and empties the definition.
void qv_SoundDefinition_ReleaseVariations(qvSoundDefinition* definition);
// A paused channel of a picked variation in the buffer's group (the root without one); null without
// buffers or audio.
qvSoundChannel* qv_SoundDefinition_CreateChannel(qvSoundDefinition* definition);
// Each creates a channel and plays it; the channel (held by the channel list, no reference for the
// caller) or null. On a lump the channel follows the lump, placed at its local translation now; at a
// point it follows nothing and stays at the point.
qvSoundChannel* qv_SoundDefinition_Play(qvSoundDefinition* definition);
qvSoundChannel* qv_SoundDefinition_PlayOnLump(qvSoundDefinition* definition, QV::Lump* lump);
qvSoundChannel* qv_SoundDefinition_PlayAtPoint(qvSoundDefinition* definition, const qvV3& point);

// The audio system's definition map. Find never creates; find-or-create makes an empty definition of the
// name when none has its hash. A name longer than 255 characters is refused (null, logged): a cut name
// would hash as another. Remove drops the buffers and deletes the definition; nothing when absent. All
// give null or do nothing without audio.
qvSoundDefinition* qv_Audio_FindSoundDefinition(const char* name);
qvSoundDefinition* qv_Audio_FindOrCreateSoundDefinition(const char* name);
void qv_Audio_RemoveSoundDefinition(const char* name);

// The name-based plays the game audio set-up offers: the definition of that name in owner's map (the
// running audio system when owner is null) placed at the point or following the lump and played; null
// for a name not in the map or a definition without buffers.
qvSoundChannel* qv_SoundSet_PlayAtPoint(qvAudioSystem* owner, const char* name, const qvV3& point);
qvSoundChannel* qv_SoundSet_PlayOnLump(qvAudioSystem* owner, const char* name, QV::Lump* lump);
// As qv_SoundSet_PlayOnLump, but the picked variation is not played while more than max_users hold it
// (the definition and every channel playing it): a burst of the same sound stays within a count of voices.
qvSoundChannel* qv_SoundSet_PlayOnLumpWithin(qvAudioSystem* owner, const char* name, QV::Lump* lump, int max_users);
