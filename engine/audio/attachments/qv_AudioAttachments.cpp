/*
 * Turns rig controls into sounds. Initialise looks up a sound definition from the creation text,
 * and PrerenderNonPeer then reads a control at each step and starts, keeps or drops the one
 * channel in m_channel. The horn and the reversing sound start through StartOnBody on the rig's
 * body, while the continuous sound plays on a named lump and also listens for its channel's end. A
 * non-null m_channel means that one reference is held, so each path that clears the pointer
 * releases it too.
 */
#include "engine/audio/attachments/qv_AudioAttachments.h"

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/text/qv_TextKeyValue.h"

#include <algorithm>

namespace QV {

namespace {

std::string AttachmentText(void* parameters) {
    const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
    return args && args->definition ? args->definition : "";
}

// The horn and the gear are written as integers (the vehicle's flag controls, the wheels' gear): read as a
// float, reverse (-1) is a NaN that is never below 0.
std::int32_t RigControlInt(qvDynRig* rig, const char* name) {
    // A missing rig or control reads as 0, which means horn not pressed and gear not in reverse.
    const qvDynRigControl* control = rig ? rig->FindControl(name) : nullptr;
    return control ? control->GetInt() : 0;
}

}  // namespace

// ---- Shared ---------------------------------------------------------------------------------------------

qvAudioAttachmentBase::~qvAudioAttachmentBase() { ReleaseChannel(); }

void qvAudioAttachmentBase::Reset() { ReleaseChannel(); }

void qvAudioAttachmentBase::LookUpDefinition(void* parameters, const char* key) {
    std::string name;
    if (qv_Text_GetValue(&name, key, AttachmentText(parameters)) && !name.empty())
        m_definition = qv_Audio_FindSoundDefinition(name.c_str());
}

void qvAudioAttachmentBase::ReleaseChannel() {
    // Makes a second call harmless, as when the destructor follows a Reset.
    if (!m_channel) return;
    if (!qv_SoundChannel_IsFinished(m_channel)) qv_SoundChannel_Stop(m_channel);
    qv_SoundChannel_Release(m_channel);
    m_channel = nullptr;
}

QV::Lump* qvAudioAttachmentBase::BodyLump() const { return rig && rig->GetBody() ? rig->GetBody()->lump : nullptr; }

// Needs a definition and an empty m_channel: the pointer is overwritten without releasing what it
// held. Without a body lump the sound still plays but follows nothing.
bool qvAudioAttachmentBase::StartOnBody() {
    qvSoundChannel* channel = qv_SoundDefinition_CreateChannel(m_definition);
    if (!channel) return false;
    qv_SoundChannel_AddRef(channel);
    if (QV::Lump* lump = BodyLump()) qv_SoundChannel_FollowLump(channel, lump);
    qv_SoundChannel_Play(channel);
    m_channel = channel;
    return true;
}

// ---- Horn -----------------------------------------------------------------------------------------------

int qvAudioAttachmentHorn::Initialise(void* parameters) {
    LookUpDefinition(parameters, "event");
    return 0;
}

void qvAudioAttachmentHorn::PrerenderNonPeer() {
    if (!m_definition) return;
    if (m_channel) {
        // An unfinished horn is left alone even when the control is let go. Once finished, it is
        // released and, if the control is still held, started anew in the same step.
        if (!qv_SoundChannel_IsFinished(m_channel)) return;
        qv_SoundChannel_Release(m_channel);
        m_channel = nullptr;
    }
    if (RigControlInt(rig, "GAME_HORN") != 0) StartOnBody();
}

// ---- Reverse light ----------------------------------------------------------------------------------------

int qvAudioAttachmentReverseLight::Initialise(void* parameters) {
    LookUpDefinition(parameters, "event");
    return 0;
}

void qvAudioAttachmentReverseLight::Reset() {
    ReleaseChannel();
    m_countdown = kStartSteps;
}

void qvAudioAttachmentReverseLight::PrerenderNonPeer() {
    // Playback leaves both the countdown and a playing channel as they are; the count goes on
    // afterwards.
    if (qv_AR_IsPlayingBack() || !m_definition) return;
    if (m_countdown > 0) {
        --m_countdown;
        return;
    }
    if (RigControlInt(rig, "GEAR") < 0) {
        // A channel that finished in reverse is still held, so the sound is not repeated until the
        // gear leaves reverse and returns.
        if (!m_channel) StartOnBody();
    } else {
        ReleaseChannel();
    }
}

// ---- Continuous sound -------------------------------------------------------------------------------------

int qvAudioContinuousSoundAttachment::Initialise(void* parameters) {
    qv_Text_GetValue(&m_lumpName, "lump", AttachmentText(parameters));
    LookUpDefinition(parameters, "sound");
    return 0;
}

qvAudioContinuousSoundAttachment::~qvAudioContinuousSoundAttachment() {
    // The base destructor stops the channel after this part of the object is gone, so the
    // callback, which uses this object, must be detached first.
    if (m_channel) qv_SoundChannel_SetEndCallback(m_channel, nullptr, nullptr);
}

void qvAudioContinuousSoundAttachment::OnChannelEnd(qvSoundChannel* channel, void* user) {
    auto* self = static_cast<qvAudioContinuousSoundAttachment*>(user);
    if (self->m_channel != channel) return;
    // The reference goes with the pointer, so the channel returns to the pool.
    qv_SoundChannel_Release(channel);
    self->m_channel = nullptr;
}

void qvAudioContinuousSoundAttachment::Reset() {
    // Detached before the stop, so that OnChannelEnd cannot release the reference that
    // ReleaseChannel is about to drop.
    if (m_channel) qv_SoundChannel_SetEndCallback(m_channel, nullptr, nullptr);
    ReleaseChannel();
    m_lump = nullptr;
}

void qvAudioContinuousSoundAttachment::PrerenderNonPeer() {
    if (!m_definition) return;
    if (m_channel) {
        const bool open = m_throttle && m_throttle->GetFloat() > 0.0f;
        // From 0, 33 open steps give 0.99 and the 34th is clamped to 1. A missing throttle control
        // counts as closed.
        m_level = std::clamp(m_level + (open ? kLevelStep : -kLevelStep), 0.0f, 1.0f);
        qv_SoundChannel_SetVolume(m_channel, m_baseVolume * m_level);
        return;
    }
    // A lump without a channel means that the sound has ended or could not start. It is not tried
    // again until Reset forgets the lump.
    if (m_lump) return;
    QV::Lump* lump = QV::Lump::FindByName(BodyLump(), m_lumpName.c_str());
    if (!lump) return;
    m_lump = lump;
    qvSoundChannel* channel = qv_SoundDefinition_PlayOnLump(m_definition, lump);
    if (!channel) return;
    // Looked up once per start and kept, unlike the horn and gear controls, which are found by
    // name at each step.
    m_throttle = rig ? rig->GetControl("ENGINE_THROTTLE") : nullptr;
    // Without a volume of its own the sound's full volume is 1.
    m_baseVolume = channel->settings.volume.has ? channel->settings.volume.value : 1.0f;
    qv_SoundChannel_SetEndCallback(channel, &OnChannelEnd, this);
    m_level = 0.0f;
    qv_SoundChannel_SetVolume(channel, 0.0f);
    qv_SoundChannel_AddRef(channel);
    m_channel = channel;
}

}  // namespace QV
