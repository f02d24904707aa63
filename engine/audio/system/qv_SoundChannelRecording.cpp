/*
 * Passes channel events on to a recorder through one process-wide set of function pointers; with
 * an empty slot, a call costs an atomic load and a branch.
 */
#include "engine/audio/system/qv_SoundChannelRecording.h"

qvSoundChannelRecordHooks& qv_SoundChannel_GetRecordHooks() {
    static qvSoundChannelRecordHooks hooks;
    return hooks;
}

void qv_SoundChannel_Record(std::int32_t kind, qvSoundChannel* channel) {
    // Loading the slot once into a local keeps the tested and the called pointer the same, even if
    // another thread empties the slot in between.
    if (auto* record = qv_SoundChannel_GetRecordHooks().channel.load(std::memory_order_acquire)) record(kind, channel);
}

void qv_SoundChannel_RecordMove(qvSoundChannel* channel, const qvV3& position, const qvV3& previous) {
    if (auto* record = qv_SoundChannel_GetRecordHooks().move.load(std::memory_order_acquire)) record(channel, position, previous);
}

void qv_SoundChannel_RecordLevel(std::int32_t kind, qvSoundChannel* channel, float value, float previous) {
    if (auto* record = qv_SoundChannel_GetRecordHooks().level.load(std::memory_order_acquire)) record(kind, channel, value, previous);
}

void qv_SoundChannel_RecordFollow(qvSoundChannel* channel, QV::Lump* lump) {
    if (auto* record = qv_SoundChannel_GetRecordHooks().follow.load(std::memory_order_acquire)) record(channel, lump);
}
