// What the action replay records of the sound channels: their creation, start, stop, end, movement,
// volume, pitch and the lump they follow. The replay (replay/qv_AudioReplay.cpp) stands above the audio
// system and fills these slots while its record type is open; an empty slot records nothing, which is
// what the replay does without its record type. The kinds are those of the replay's audio items.
//
// Threads: the game and engine update thread (the channel calls). The slots are atomic: the replay fills
// and empties them from the race's set-up and clean-up jobs while the main thread's audio update ends
// channels, and it empties them under the audio system's list lock, which that update holds.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <atomic>
#include <cstdint>

namespace QV {
class Lump;
}
struct qvSoundChannel;

// The kinds of the replay's audio items (replay/qv_AudioReplay.h keeps their layout).
inline constexpr std::int32_t kQvAudioReplay_Created = 0;
inline constexpr std::int32_t kQvAudioReplay_Ended = 1;
inline constexpr std::int32_t kQvAudioReplay_Started = 2;
inline constexpr std::int32_t kQvAudioReplay_Stopped = 3;
inline constexpr std::int32_t kQvAudioReplay_Moved = 4;
inline constexpr std::int32_t kQvAudioReplay_Volume = 5;
inline constexpr std::int32_t kQvAudioReplay_Pitch = 6;
inline constexpr std::int32_t kQvAudioReplay_EventPaused = 7;
inline constexpr std::int32_t kQvAudioReplay_EventParameter = 8;
inline constexpr std::int32_t kQvAudioReplay_FollowsLump = 9;

struct qvSoundChannelRecordHooks {
    // Kinds 0 to 3.
    std::atomic<void (*)(std::int32_t kind, qvSoundChannel* channel)> channel{nullptr};
    std::atomic<void (*)(qvSoundChannel* channel, const qvV3& position, const qvV3& previous)> move{nullptr};
    // Kinds 5 and 6.
    std::atomic<void (*)(std::int32_t kind, qvSoundChannel* channel, float value, float previous)> level{nullptr};
    std::atomic<void (*)(qvSoundChannel* channel, QV::Lump* lump)> follow{nullptr};
};

qvSoundChannelRecordHooks& qv_SoundChannel_GetRecordHooks();

// The recording points the channel code calls: each goes to its slot, or does nothing while it is empty.
void qv_SoundChannel_Record(std::int32_t kind, qvSoundChannel* channel);
void qv_SoundChannel_RecordMove(qvSoundChannel* channel, const qvV3& position, const qvV3& previous);
void qv_SoundChannel_RecordLevel(std::int32_t kind, qvSoundChannel* channel, float value, float previous);
void qv_SoundChannel_RecordFollow(qvSoundChannel* channel, QV::Lump* lump);
