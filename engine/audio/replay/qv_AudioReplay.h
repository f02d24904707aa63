// The sound of the action replay: channels whose settings carry the replay flag record their creation,
// start, stop, end, movement, volume and pitch as items of the record type "AudioAR" while the race
// records; in playback those items re-create and drive replay channels, undoing each change when the
// replay runs backwards. Replay sound is heard only forwards at exactly normal speed: at any other speed
// every replay channel is muted and runs at the replay's speed, and no sound starts.
//
// Items are 32 bytes. They hold no pointers: a channel is its 32-bit identity, a sound buffer is its
// index in the record type's buffer table, which keeps one reference on each buffer until the record type
// is closed, so playback never reaches a freed buffer, and a lump a channel follows is its id in the lump
// table, which forgets a lump as it is destroyed, so playback never follows a freed lump.
//
// Threads: recording from the game and engine update thread (the channel calls); playback on the thread
// that steps the replay, which is the same one.
#pragma once

#include "engine/audio/system/qv_AudioReplayLumps.h"
#include "engine/audio/system/qv_SoundChannelRecording.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstddef>
#include <cstdint>

namespace QV {
class Lump;
}
struct qvARSessionType;
struct qvSoundChannel;

// The item kinds (kQvAudioReplay_Created ... kQvAudioReplay_FollowsLump) are the channel recording's
// (system/qv_SoundChannelRecording.h).

// One recorded item as it lies in the replay: the kind and seven words.
struct qvAudioReplayItem {
    std::int32_t kind;
    std::uint32_t channel;      // kinds 7 and 8: the event's serial
    union {
        std::uint32_t buffer;   // kinds 0 to 3; kind 7: the paused flag; kind 8: the parameter's index;
                                // kind 9: the lump's id
        float values[6];        // kind 4: new then old position; kinds 5 and 6: new, old; kind 8: [1] the value
    };
};
static_assert(sizeof(qvAudioReplayItem) == 32, "the replay's audio items are 32 bytes");

// Registers "AudioAR" with the action replay (no owner, limit 500000) and its speed hook, and makes it the
// current record type. A type already open is kept. Null while the action replay is not set up.
qvARSessionType* qv_AudioReplay_Open();
// Stops and drops every replay channel (the events stay as they are), unregisters the record type and
// releases the buffer table.
void qv_AudioReplay_Close();
qvARSessionType* qv_AudioReplay_GetType();

// The recording points of the channels (nothing for a channel without the replay flag, without the
// record type, or while the replay plays back).
void qv_AudioReplay_RecordChannel(std::int32_t kind, qvSoundChannel* channel);
void qv_AudioReplay_RecordMove(qvSoundChannel* channel, const qvV3& position, const qvV3& previous);
void qv_AudioReplay_RecordLevel(std::int32_t kind, qvSoundChannel* channel, float value, float previous);
void qv_AudioReplay_RecordFollow(qvSoundChannel* channel, QV::Lump* lump);
// The event proxies' pause and parameter changes (nothing without the record type, while the replay plays
// back, or for serial 0).
void qv_AudioReplay_RecordEventPaused(std::uint32_t event, bool paused);
void qv_AudioReplay_RecordEventParameter(std::uint32_t event, int index, float value);

// The replay speed reaching the replay channels: events paused unless 1, every replay channel at that
// speed and muted unless it is 1. A speed equal to the stored one changes nothing.
void qv_AudioReplay_SetSpeed(float speed);
float qv_AudioReplay_GetSpeed();
// False only while the replay plays back at exactly speed 1.
bool qv_AudioReplay_IsMuted();
// Replay start: remembers whether the events were paused. Replay end: stops and drops every replay
// channel and pauses the events unless they were paused at the start.
void qv_AudioReplay_Start();
void qv_AudioReplay_End();

// The replay channels playing the recorded channel of that identity, and how many there are in all.
qvSoundChannel* qv_AudioReplay_FindChannel(std::uint32_t identity);
std::size_t qv_AudioReplay_GetChannelCount();
// The buffer table's size (buffers held for the replay).
std::size_t qv_AudioReplay_GetBufferCount();
