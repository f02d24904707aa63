/*
 * Drives one playing sound through its layer proxy and keeps the channel's own copy of what it was
 * last told. Construction ties proxy and buffer together, enters the channel in the audio system's
 * list and asks for the end notification. After that, calls reach the proxy only while the channel
 * is not finished, and several of them also leave replay records. Pitch, speed and base frequency
 * meet in one product, and moves from a fixed place or a followed lump meet in one 3D call.
 * Finishing sets the state and runs the end callback; the memory goes later, with the last
 * reference.
 */
#include "engine/audio/system/qv_SoundChannel.h"

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_SoundChannelRecording.h"
#include "engine/audio/system/qv_AudioVector.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/memory/qv_InstancePool.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <new>

namespace {

constinit qvInstancePoolPage<qvSoundChannel> g_channelPage;

// Just short of the end, so that reversed play has samples behind its start: a 10000 ms sound
// starts at 9999 ms.
constexpr float kReverseStartFraction = 0.9999f;
// These stand in for whichever of the two 3D distances the settings leave out.
constexpr float kDefaultMinDistance = 1.0f;
constexpr float kDefaultMaxDistance = 100.0f;

// Once this is true the setters return without touching the proxy, so late calls from an owner do
// nothing.
bool Finished(const qvSoundChannel* channel) {
    QV_ASSERT_MSG(channel, "a channel to work on");
    return channel->state == kQvSoundChannel_Finished;
}

// The translation is in the fourth row of the matrix, not in a column.
qvV3 Translation(const qvM34& m) { return qvV3{m.m[3][0], m.m[3][1], m.m[3][2]}; }

}  // namespace

// The buffer is stored without adding a reference, yet qv_SoundChannel_Destroy releases one, so
// the caller must already have counted it for the channel. The one channel reference added here
// belongs to the channel list; a caller that keeps the pointer adds its own.
qvSoundChannel* qv_SoundChannel_Construct(qvFMODProxy_Channel* proxy, qvSoundBuffer* buffer) {
    QV_ASSERT_MSG(proxy, "qv_SoundChannel_Construct needs its proxy");
    auto* channel = new (qv_SoundInstancePool_Alloc(&g_channelPage)) qvSoundChannel();
    channel->proxy = proxy;
    channel->buffer = buffer;
    // Identities are handed out in turn; 0 is never one.
    static std::uint32_t s_lastIdentity = 0;
    // After 0xFFFFFFFF the counter wraps to 0 and steps on to 1, so identities can repeat after a
    // full round.
    if (++s_lastIdentity == 0) ++s_lastIdentity;
    channel->identity = s_lastIdentity;
    if (buffer) {
        qvAudioProxyLock lock;
        // A buffer without a sound gives 0 here, and the frequency product then stays 0 until a
        // base frequency is set.
        channel->baseFrequency = qv_SoundBuffer_GetDefaultFrequency(buffer);
    }
    // The layer's end of this channel comes back to the update as this channel.
    proxy->SetEndNotification(channel);
    if (qvAudioSystem* audio = qv_Audio_Get()) {
        qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
        audio->channels.push_back(channel);
        qv_SoundChannel_AddRef(channel);
    }
    return channel;
}

void qv_SoundChannel_AddRef(qvSoundChannel* channel) { ++channel->references; }

// At zero the buffer is let go while the fields are still alive, then the destructor runs and the
// memory goes back to the page, or to operator delete when the page does not take it. The count is
// a local copy because the channel is gone by the return; after a 0 the caller must not use the
// pointer.
std::int32_t qv_SoundChannel_Release(qvSoundChannel* channel) {
    QV_ASSERT_MSG(channel, "qv_SoundChannel_Release needs its channel");
    const std::int32_t count = --channel->references;
    if (count == 0) {
        qv_SoundChannel_Destroy(channel);
        channel->~qvSoundChannel();
        if (!qv_SoundInstancePool_Free(&g_channelPage, channel)) ::operator delete(channel);
    }
    return count;
}

void qv_SoundChannel_Destroy(qvSoundChannel* channel) {
    // A recorded channel's last items: stopped, its final place (both ways), ended.
    qv_SoundChannel_Record(kQvAudioReplay_Stopped, channel);
    qv_SoundChannel_RecordMove(channel, channel->lastPosition, channel->lastPosition);
    qv_SoundChannel_Record(kQvAudioReplay_Ended, channel);
    if (qvSoundBuffer* buffer = channel->buffer) {
        // Cleared before the release, so a repeated call cannot drop the same reference twice.
        channel->buffer = nullptr;
        qv_SoundBuffer_Release(buffer);
    }
}

bool qv_SoundChannel_IsFinished(const qvSoundChannel* channel) { return Finished(channel); }

// Unpausing through here also records a start, which qv_SoundChannel_SetPaused(false) does not.
void qv_SoundChannel_Play(qvSoundChannel* channel) {
    if (Finished(channel)) return;
    channel->proxy->SetPaused(false);
    qv_SoundChannel_Record(kQvAudioReplay_Started, channel);
}

void qv_SoundChannel_SetPaused(qvSoundChannel* channel, bool paused) {
    if (!Finished(channel)) channel->proxy->SetPaused(paused);
}

bool qv_SoundChannel_IsPaused(const qvSoundChannel* channel) {
    return !Finished(channel) && channel->proxy->GetPaused();
}

// Only the proxy is told; the state stays as it is until qv_SoundChannel_FinishAndCallEndCallback
// sets it.
void qv_SoundChannel_Stop(qvSoundChannel* channel) {
    if (!Finished(channel)) channel->proxy->Stop();
}

void qv_SoundChannel_SetVolume(qvSoundChannel* channel, float volume) {
    if (Finished(channel)) return;
    // A volume never set counts as 1, so a first call with 0.5 records a change from 1 to 0.5. The
    // old value must be read before the settings are overwritten.
    const float previous = channel->settings.volume.has ? channel->settings.volume.value : 1.0f;
    if (volume != previous) qv_SoundChannel_RecordLevel(kQvAudioReplay_Volume, channel, volume, previous);
    channel->settings.volume = {1, volume};
    channel->proxy->SetVolume(volume);
}

void qv_SoundChannel_SetPitch(qvSoundChannel* channel, float pitch) {
    if (Finished(channel)) return;
    if (pitch != channel->pitchFactor) qv_SoundChannel_RecordLevel(kQvAudioReplay_Pitch, channel, pitch, channel->pitchFactor);
    channel->pitchFactor = pitch;
    qv_SoundChannel_UpdateFrequency(channel);
}

void qv_SoundChannel_SetBaseFrequency(qvSoundChannel* channel, float hz) {
    if (Finished(channel)) return;
    channel->baseFrequency = hz;
    qv_SoundChannel_UpdateFrequency(channel);
}

void qv_SoundChannel_SetSpeed(qvSoundChannel* channel, float speed) {
    if (Finished(channel)) return;
    channel->speedFactor = speed;
    qv_SoundChannel_UpdateFrequency(channel);
}

void qv_SoundChannel_UpdateFrequency(qvSoundChannel* channel) {
    if (Finished(channel)) return;
    // A base of 44100 Hz with pitch 1.5 and speed -1 gives -66150; the negative sign plays the
    // sound backwards.
    const float frequency = channel->baseFrequency * channel->pitchFactor * channel->speedFactor;
    channel->settings.frequency = {1, frequency};
    // The proxy queues the change only when it differs from its cached frequency.
    channel->proxy->SetFrequency(frequency);
}

void qv_SoundChannel_PlayReversed(qvSoundChannel* channel) {
    if (Finished(channel)) return;
    // Each call flips the direction, so a second call makes the speed positive again.
    channel->speedFactor = -channel->speedFactor;
    qv_SoundChannel_UpdateFrequency(channel);
    qv_SoundChannel_SetPositionFraction(channel, kReverseStartFraction);
    qv_SoundChannel_Play(channel);
}

// Values above 1 wrap, so 2.25 becomes 0.25, while exactly 1 stays and means the full length.
// Negative values end at 0 through the clamp in qv_SoundChannel_SetPositionMs.
void qv_SoundChannel_SetPositionFraction(qvSoundChannel* channel, float f) {
    if (Finished(channel)) return;
    while (f > 1.0f) f -= 1.0f;
    qv_SoundChannel_SetPositionMs(channel, float(qv_SoundChannel_GetLengthMs(channel)) * f);
}

void qv_SoundChannel_SetPositionMs(qvSoundChannel* channel, float milliseconds) {
    if (Finished(channel)) return;
    // The test comes before the cast because converting a negative float to unsigned is undefined;
    // fractions of a millisecond are cut off.
    channel->proxy->SetPosition(milliseconds > 0.0f ? static_cast<unsigned int>(milliseconds) : 0u);
}

std::uint32_t qv_SoundChannel_GetPositionMs(const qvSoundChannel* channel) {
    if (Finished(channel) || !channel->buffer) return 0;
    unsigned int position = 0;
    channel->proxy->GetPosition(&position, qvFMOD::kTimeUnitMs);
    return position;
}

std::uint32_t qv_SoundChannel_GetLengthMs(const qvSoundChannel* channel) {
    if (Finished(channel) || !channel->buffer) return 0;
    return qv_SoundBuffer_GetLengthMs(channel->buffer);
}

std::uint32_t qv_SoundChannel_GetRemainingMs(const qvSoundChannel* channel) {
    const std::uint32_t length = qv_SoundChannel_GetLengthMs(channel);
    const std::uint32_t position = qv_SoundChannel_GetPositionMs(channel);
    // Guards the unsigned subtraction: a position of 3010 in a length of 3000 gives 0 instead of
    // wrapping to a huge number.
    return length > position ? length - position : 0;
}

float qv_SoundChannel_GetRemainingFraction(const qvSoundChannel* channel) {
    const std::uint32_t length = qv_SoundChannel_GetLengthMs(channel);
    // Avoids dividing by zero. A finished channel or one without a buffer therefore reports 1, not
    // 0, so this value cannot serve as a test for the end.
    if (length == 0) return 1.0f;
    return float(qv_SoundChannel_GetRemainingMs(channel)) / float(length);
}

void qv_SoundChannel_SetPan(qvSoundChannel* channel, float pan) {
    if (!Finished(channel)) channel->proxy->SetPan(pan);
}

void qv_SoundChannel_SetMute(qvSoundChannel* channel, bool mute) {
    if (!Finished(channel)) channel->proxy->SetMute(mute);
}

void qv_SoundChannel_SetMode(qvSoundChannel* channel, std::uint32_t mode) {
    if (!Finished(channel)) channel->proxy->SetMode(mode);
}

void qv_SoundChannel_SetDopplerLevel(qvSoundChannel* channel, float level) {
    if (Finished(channel)) return;
    channel->settings.doppler = {1, level};
    channel->proxy->Set3DDopplerLevel(level);
}

void qv_SoundChannel_Set3DMinMaxDistance(qvSoundChannel* channel, float minimum, float maximum) {
    if (!Finished(channel)) channel->proxy->Set3DMinMaxDistance(minimum, maximum);
}

void qv_SoundChannel_SetGroup(qvSoundChannel* channel, qvSoundGroup* group) {
    if (Finished(channel)) return;
    channel->group = group;
    channel->proxy->SetChannelGroup(group ? group->proxy : nullptr);
}

void qv_SoundChannel_AddDSP(qvSoundChannel* channel, qvFMODProxy_DSP* dsp) {
    if (!Finished(channel) && dsp) channel->proxy->AddDSP(dsp);
}

// The proxy gets every call, since the velocity may change while the position does not. A move is
// recorded only when the position differs, and the comparison must precede the update of
// lastPosition, which also supplies the final place in qv_SoundChannel_Destroy.
void qv_SoundChannel_Set3DAttributes(qvSoundChannel* channel, const qvV3& position, const qvV3& velocity) {
    if (Finished(channel)) return;
    channel->proxy->Set3DAttributes(qv_Audio_ToLayerVector(position), qv_Audio_ToLayerVector(velocity));
    if (position.x != channel->lastPosition.x || position.y != channel->lastPosition.y ||
        position.z != channel->lastPosition.z)
        qv_SoundChannel_RecordMove(channel, position, channel->lastPosition);
    channel->lastPosition = position;
}

void qv_SoundChannel_SetPosition(qvSoundChannel* channel, const qvV3& position) {
    if (Finished(channel)) return;
    // Without this the next qv_SoundChannel_UpdateFollow would overwrite the fixed position with
    // the lump's.
    channel->followed = nullptr;
    qv_SoundChannel_Set3DAttributes(channel, position, qvV3{0, 0, 0});
}

// Null ends the following and leaves the sound at its last position. A lump gives a starting place
// at zero velocity, which qv_SoundChannel_UpdateFollow later replaces with its world position and
// physics velocity.
void qv_SoundChannel_FollowLump(qvSoundChannel* channel, QV::Lump* lump) {
    if (Finished(channel)) return;
    channel->followed = lump;
    qv_SoundChannel_RecordFollow(channel, lump);
    if (lump) qv_SoundChannel_Set3DAttributes(channel, Translation(lump->localMatrix), qvV3{0, 0, 0});
}

void qv_SoundChannel_ApplySettings(qvSoundChannel* channel, const qvChannelSettings& settings) {
    if (Finished(channel)) return;
    // Passing the channel's own settings pushes the stored values again, without the copy and the
    // mode change.
    if (&settings != &channel->settings) {
        channel->settings = settings;
        channel->proxy->SetMode(settings.modeFlags);
    }
    const qvChannelSettings& s = channel->settings;
    // This also rewrites the stored frequency with the new product.
    if (s.pitch.has) qv_SoundChannel_SetPitch(channel, s.pitch.value);
    if (s.volume.has) qv_SoundChannel_SetVolume(channel, s.volume.value);
    if (s.doppler.has) qv_SoundChannel_SetDopplerLevel(channel, s.doppler.value);
    // One given distance is enough: a maximum of 40 alone is pushed as 1 to 40. Sounds that are
    // not 3D skip this.
    if ((s.cutoff3dMin.has || s.cutoff3dMax.has) && s.mode3D == 1)
        qv_SoundChannel_Set3DMinMaxDistance(channel, s.cutoff3dMin.has ? s.cutoff3dMin.value : kDefaultMinDistance,
                                            s.cutoff3dMax.has ? s.cutoff3dMax.value : kDefaultMaxDistance);
    if (settings.replay.has) channel->settings.replay = settings.replay;
}

void qv_SoundChannel_UpdateFollow(qvSoundChannel* channel) {
    QV_ASSERT_MSG(channel, "qv_SoundChannel_UpdateFollow needs its channel");
    // Set even when no lump is followed, and whatever the state was before, so a finished channel
    // passed here would count as running again.
    channel->state = kQvSoundChannel_Running;
    QV::Lump* lump = channel->followed;
    if (!lump) return;
    qvM34 world;
    lump->GetWorldMatrix(&world);
    const qvV3 velocity = lump->physicsObject ? lump->physicsObject->velocity : qvV3{0, 0, 0};
    qv_SoundChannel_Set3DAttributes(channel, Translation(world), velocity);
}

void qv_SoundChannel_SetEndCallback(qvSoundChannel* channel, qvSoundChannelEndCallback callback, void* user) {
    QV_ASSERT_MSG(channel, "qv_SoundChannel_SetEndCallback needs its channel");
    channel->endCallback = callback;
    channel->endUser = user;
}

void qv_SoundChannel_CallEndCallback(qvSoundChannel* channel) {
    QV_ASSERT_MSG(channel, "qv_SoundChannel_CallEndCallback needs its channel");
    const qvSoundChannelEndCallback callback = channel->endCallback;
    void* user = channel->endUser;
    // Cleared before the call, so each callback runs once at most, and one that installs a
    // successor for the same channel does not have it wiped afterwards.
    channel->endCallback = nullptr;
    channel->endUser = nullptr;
    if (callback) callback(channel, user);
}

void qv_SoundChannel_FinishAndCallEndCallback(qvSoundChannel* channel) {
    QV_ASSERT_MSG(channel, "qv_SoundChannel_FinishAndCallEndCallback needs its channel");
    // The state changes first, so the callback already sees a finished channel and any setter it
    // calls has no effect. No reference is dropped here.
    channel->state = kQvSoundChannel_Finished;
    qv_SoundChannel_CallEndCallback(channel);
}
