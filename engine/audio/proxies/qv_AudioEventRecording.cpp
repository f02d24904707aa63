/*
 * Hands each pause or parameter change to the function held in the matching atomic slot, loading
 * the slot once so the pointer tested is the pointer called.
 */
#include "engine/audio/proxies/qv_AudioEventRecording.h"

qvAudioEventRecordHooks& qv_AudioEvent_GetRecordHooks() {
    static qvAudioEventRecordHooks hooks;
    return hooks;
}

void qv_AudioEvent_RecordPaused(std::uint32_t event, bool paused) {
    if (auto* record = qv_AudioEvent_GetRecordHooks().paused.load(std::memory_order_acquire)) record(event, paused);
}

void qv_AudioEvent_RecordParameter(std::uint32_t event, int index, float value) {
    if (auto* record = qv_AudioEvent_GetRecordHooks().parameter.load(std::memory_order_acquire)) record(event, index, value);
}
