/*
 * Sets up a named group of sound buffers and picks which one to play, keeping the no-repeat state
 * in the definition's own mask.
 */
#include "engine/audio/qv_SoundDefinition.h"

#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"

#include <cstring>

void qv_SoundDefinition_Init(qvSoundDefinition* definition, const char* name) {
    if (!definition) return;
    // The zeroed name field also supplies the terminator, since at most its size less one is
    // copied.
    std::memset(definition, 0, sizeof *definition);
    if (!name) return;
    const std::size_t length = strnlen(name, sizeof definition->name - 1);
    std::memcpy(definition->name, name, length);
}

int qv_SoundDefinition_PickIndex(qvSoundDefinition* definition) {
    if (!definition || definition->count <= 0) return -1;
    if (definition->count == 1) return 0;
    if (definition->count == 2) return qv_RandomInt(0, 1);
    return qv_RandomIndexNoRepeat(&definition->usedMask, definition->count);
}

qvSoundBuffer* qv_SoundDefinition_GetVariation(qvSoundDefinition* definition, int index) {
    if (!definition || definition->count <= 0) return nullptr;
    if (index == -1) index = qv_SoundDefinition_PickIndex(definition);
    // The second bound protects the fixed array should count ever exceed its capacity.
    if (index < 0 || index >= definition->count || index >= qvSoundDefinition::kMaxVariations) return nullptr;
    return definition->buffers[index];
}
