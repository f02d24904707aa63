// What the action replay records of the event proxies: their pause and parameter changes. The replay
// (replay/qv_AudioReplay.cpp) stands above the proxies and fills these slots while its record type is
// open; an empty slot records nothing, which is what the replay does without its record type.
//
// Threads: the callers' (the game and engine update thread), as the event proxies' setters. The slots are
// atomic: the replay fills and empties them from the race's set-up and clean-up jobs.
#pragma once

#include <atomic>
#include <cstdint>

struct qvAudioEventRecordHooks {
    // An event proxy's pause state set, by the event's serial.
    std::atomic<void (*)(std::uint32_t event, bool paused)> paused{nullptr};
    // An event parameter's value set, by the event's serial and the parameter's index.
    std::atomic<void (*)(std::uint32_t event, int index, float value)> parameter{nullptr};
};

qvAudioEventRecordHooks& qv_AudioEvent_GetRecordHooks();

// The recording points the event proxies call: each goes to its slot, or does nothing while it is empty.
void qv_AudioEvent_RecordPaused(std::uint32_t event, bool paused);
void qv_AudioEvent_RecordParameter(std::uint32_t event, int index, float value);
