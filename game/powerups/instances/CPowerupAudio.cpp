/*
 * Splits each sound change into a decision and its execution. PlanStart and PlanStop turn the
 * type's sound names and the shut-down state into a plan without touching the emitter, and Start
 * and Stop store that plan and carry it out. The two share the sustain channel: Start may take a
 * reference to it, and Stop, a later Start or the destructor gives it back.
 */
#include "game/powerups/instances/CPowerupAudio.h"

#include <cstring>

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "game/powerups/definitions/CPowerupType.h"

namespace {

bool AudioIsShutDown() { return qv_Audio_IsShutDown(); }

}  // namespace

CPowerupAudio::CPowerupAudio(const CPowerupType* type) : m_type(type) {
    // strncpy leaves no terminator when the source fills all 63 characters, so the last byte is
    // set by hand.
    std::strncpy(m_debugName, kDebugName, kDebugNameMax);
    m_debugName[kDebugNameMax] = '\0';
    qv_AudioEmitter_Init(&m_emitter);
    qv_AudioEmitter_SetDebugName(&m_emitter, m_debugName);
}

CPowerupAudio::~CPowerupAudio() {
    ReleaseSustainChannel();
    qv_AudioEmitter_Destroy(&m_emitter);
}

// Can be called repeatedly: the pointer is nulled after its one reference is dropped. The stop
// comes first, while that reference is still held.
void CPowerupAudio::ReleaseSustainChannel() {
    if (m_sustain) {
        qv_SoundChannel_Stop(m_sustain);  // nothing when it finished
        qv_SoundChannel_Release(m_sustain);
        m_sustain = nullptr;
    }
    m_holdsChannel = false;
}

PowerupAudioPlan CPowerupAudio::PlanStart(const CPowerupType* type, bool shutDown) {
    PowerupAudioPlan plan;
    plan.attached = true;
    if (shutDown || !type) return plan;
    const CTypeParameters& p = type->parameters;
    // With both sounds named, the sustain goes behind the activation and ownChannel stays empty,
    // so Start keeps no channel.
    if (!p.ActivateSound.empty()) {
        plan.slotZero = p.ActivateSound;
        plan.slotZeroNext = p.SustainSound;
    } else if (!p.SustainSound.empty()) {
        plan.ownChannel = p.SustainSound;
    }
    return plan;
}

PowerupAudioPlan CPowerupAudio::PlanStop(const CPowerupType* type, bool holdsChannel, bool shutDown) {
    PowerupAudioPlan plan;
    if (shutDown) return plan;
    plan.clearedVoices = true;
    plan.releasedChannel = holdsChannel;
    if (type) plan.deactivate = type->parameters.DeactivateSound;
    return plan;
}

const std::string& CPowerupAudio::OneShotSound(const CPowerupType* type) {
    // Static, so the returned reference stays valid after the call.
    static const std::string none;
    if (!type) return none;
    const CTypeParameters& p = type->parameters;
    return p.ActivateSound.empty() ? p.SustainSound : p.ActivateSound;
}

void CPowerupAudio::Start(QV::Lump* lump) {
    m_plan = PlanStart(m_type, AudioIsShutDown());
    m_followed = lump;
    qv_AudioEmitter_Attach(&m_emitter, lump);
    // A channel kept from an earlier start is let go, never leaked.
    ReleaseSustainChannel();
    if (!m_plan.slotZero.empty()) {
        qv_AudioEmitter_PlayByName(&m_emitter, m_plan.slotZero.c_str(), 0);
        // Queued behind the activation in the same voice, so it starts once that ends.
        if (!m_plan.slotZeroNext.empty()) qv_AudioEmitter_QueueByName(&m_emitter, m_plan.slotZeroNext.c_str(), -1, 0);
    } else if (!m_plan.ownChannel.empty()) {
        m_sustain = qv_AudioEmitter_PlayByName(&m_emitter, m_plan.ownChannel.c_str(), -1);
        if (m_sustain) qv_SoundChannel_AddRef(m_sustain);
    }
    // False too when the play call gave no channel, so the next PlanStop reports a release only
    // for a channel really held.
    m_holdsChannel = m_sustain != nullptr;
}

void CPowerupAudio::Stop() {
    m_plan = PlanStop(m_type, m_holdsChannel, AudioIsShutDown());
    if (!m_plan.clearedVoices) return;
    // Clearing comes before the deactivation sound, which would otherwise be cleared with the
    // rest.
    qv_AudioEmitter_Clear(&m_emitter);
    ReleaseSustainChannel();
    if (!m_plan.deactivate.empty()) qv_AudioEmitter_PlayByName(&m_emitter, m_plan.deactivate.c_str(), -1);
}
