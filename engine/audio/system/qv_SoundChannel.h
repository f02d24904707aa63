// qvSoundChannel: one playing instance of a sound buffer. It is created paused by
// qv_SoundBuffer_CreateChannel and held by the audio system's channel list until the layer reports its
// end; holders that keep it add a reference and drop it with qv_SoundChannel_Release. Every setter
// updates the channel proxy's cached value and queues the layer call; every query reads the cache.
//
// State: 0 created, 1 running (seen by an update), 2 finished. A finished channel ignores every call;
// its queries give 0, false, or 1 for the remaining fraction.
//
// The channels come from a pool of pages of 1000 slots (qv_InstancePool.h).
//
// Threads: the game and engine update thread.
#pragma once

#include "engine/audio/qv_SoundSettings.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
}
struct qvSoundBuffer;
struct qvSoundGroup;
struct qvSoundChannel;
class qvFMODProxy_Channel;
class qvFMODProxy_DSP;

using qvSoundChannelEndCallback = void (*)(qvSoundChannel* channel, void* user);

inline constexpr std::uint32_t kQvSoundChannel_Created = 0;
inline constexpr std::uint32_t kQvSoundChannel_Running = 1;
inline constexpr std::uint32_t kQvSoundChannel_Finished = 2;

struct qvSoundChannel {
    qvFMODProxy_Channel* proxy = nullptr;
    qvSoundBuffer* buffer = nullptr;  // one counted reference, dropped at destruction
    std::int32_t references = 0;
    QV::Lump* followed = nullptr;
    qvSoundChannelEndCallback endCallback = nullptr;
    void* endUser = nullptr;
    float baseFrequency = 0.0f;
    float pitchFactor = 1.0f;
    float speedFactor = 1.0f;  // negative plays backwards
    qvV3 lastPosition{};
    qvChannelSettings settings{0};  // the effective settings; frequency holds the last computed frequency
    qvSoundGroup* group = nullptr;
    std::uint32_t state = kQvSoundChannel_Created;
    std::uint32_t identity = 0;  // never 0 once constructed; what the action replay's items name
};

// From the pool, constructed over the proxy and the buffer (whose reference the caller already added),
// tied to the proxy's end and entered in the channel list.
qvSoundChannel* qv_SoundChannel_Construct(qvFMODProxy_Channel* proxy, qvSoundBuffer* buffer);
void qv_SoundChannel_AddRef(qvSoundChannel* channel);
// At zero: destroyed and back to the pool.
std::int32_t qv_SoundChannel_Release(qvSoundChannel* channel);
// Drops the buffer reference (the buffer is freed at zero).
void qv_SoundChannel_Destroy(qvSoundChannel* channel);
bool qv_SoundChannel_IsFinished(const qvSoundChannel* channel);

void qv_SoundChannel_Play(qvSoundChannel* channel);
void qv_SoundChannel_SetPaused(qvSoundChannel* channel, bool paused);
bool qv_SoundChannel_IsPaused(const qvSoundChannel* channel);
void qv_SoundChannel_Stop(qvSoundChannel* channel);
void qv_SoundChannel_SetVolume(qvSoundChannel* channel, float volume);
void qv_SoundChannel_SetPitch(qvSoundChannel* channel, float pitch);
void qv_SoundChannel_SetBaseFrequency(qvSoundChannel* channel, float hz);
void qv_SoundChannel_SetSpeed(qvSoundChannel* channel, float speed);
// frequency = base x pitch x speed, queued only when it differs from the cached one.
void qv_SoundChannel_UpdateFrequency(qvSoundChannel* channel);
void qv_SoundChannel_PlayReversed(qvSoundChannel* channel);
// Whole lengths are taken off f first; the position is the truncated fraction of the length.
void qv_SoundChannel_SetPositionFraction(qvSoundChannel* channel, float f);
void qv_SoundChannel_SetPositionMs(qvSoundChannel* channel, float milliseconds);
std::uint32_t qv_SoundChannel_GetPositionMs(const qvSoundChannel* channel);
std::uint32_t qv_SoundChannel_GetLengthMs(const qvSoundChannel* channel);
std::uint32_t qv_SoundChannel_GetRemainingMs(const qvSoundChannel* channel);
float qv_SoundChannel_GetRemainingFraction(const qvSoundChannel* channel);
void qv_SoundChannel_SetPan(qvSoundChannel* channel, float pan);
void qv_SoundChannel_SetMute(qvSoundChannel* channel, bool mute);
void qv_SoundChannel_SetMode(qvSoundChannel* channel, std::uint32_t mode);
void qv_SoundChannel_SetDopplerLevel(qvSoundChannel* channel, float level);
void qv_SoundChannel_Set3DMinMaxDistance(qvSoundChannel* channel, float minimum, float maximum);
void qv_SoundChannel_SetGroup(qvSoundChannel* channel, qvSoundGroup* group);
void qv_SoundChannel_AddDSP(qvSoundChannel* channel, qvFMODProxy_DSP* dsp);
void qv_SoundChannel_Set3DAttributes(qvSoundChannel* channel, const qvV3& position, const qvV3& velocity);
// Stops following, places the channel with zero velocity.
void qv_SoundChannel_SetPosition(qvSoundChannel* channel, const qvV3& position);
// Follows the lump from the next update on; placed at its local translation now.
void qv_SoundChannel_FollowLump(qvSoundChannel* channel, QV::Lump* lump);
void qv_SoundChannel_ApplySettings(qvSoundChannel* channel, const qvChannelSettings& settings);
// The update's step for a live channel: running, and at the followed lump's world position.
void qv_SoundChannel_UpdateFollow(qvSoundChannel* channel);
void qv_SoundChannel_SetEndCallback(qvSoundChannel* channel, qvSoundChannelEndCallback callback, void* user);
// Calls the end callback once (and clears it); the second form marks the channel finished first.
void qv_SoundChannel_CallEndCallback(qvSoundChannel* channel);
void qv_SoundChannel_FinishAndCallEndCallback(qvSoundChannel* channel);
