// qvSoundDefinition: a named set of sound buffers, the variations of one sound. Game code plays a
// definition and one variation is picked per play: the only one, one of two at random, or, of more, each
// once before any repeats (a mask of the variations used in the current round).
//
// The buffers are the audio system's sound buffers; a definition holds one counted reference on each.
// Adding and releasing buffers, and creating channels from a definition, are the sound buffer and
// channel layer's, which the definitions then call.
//
// Threads: the game and engine update thread; a definition is not locked.
#pragma once

#include <cstdint>

struct qvSoundBuffer;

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
