#include "game/powerups/instances/CPowerupAudio.h"

#include <cstring>

#include "game/powerups/definitions/CPowerupType.h"

namespace {

bool AudioIsShutDown() {
    // left out(audio): qv_Audio_IsShutDown (the audio system's emitters are not built; until then it never
    // counts as shut down).
    return false;
}

}  // namespace

CPowerupAudio::CPowerupAudio(const CPowerupType* type) : m_type(type) {
    std::strncpy(m_debugName, kDebugName, kDebugNameMax);
    m_debugName[kDebugNameMax] = '\0';
    // left out(audio): the emitter added to the audio system (qv_Audio_AddEmitter) under the debug name, with
    // a zeroed per-emitter state block.
}

CPowerupAudio::~CPowerupAudio() {
    if (m_holdsChannel) {
        // left out(audio): the kept sustain channel stopped unless it finished, and its reference released
        // (the channel returns to the sound instance pool at the last reference).
        m_holdsChannel = false;
    }
    // left out(audio): the emitter destroyed (qv_AudioEmitter_Destroy).
}

PowerupAudioPlan CPowerupAudio::PlanStart(const CPowerupType* type, bool shutDown) {
    PowerupAudioPlan plan;
    plan.attached = true;
    if (shutDown || !type) return plan;
    const CTypeParameters& p = type->parameters;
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
    static const std::string none;
    if (!type) return none;
    const CTypeParameters& p = type->parameters;
    return p.ActivateSound.empty() ? p.SustainSound : p.ActivateSound;
}

void CPowerupAudio::Start(QV::Lump* lump) {
    m_plan = PlanStart(m_type, AudioIsShutDown());
    m_followed = lump;
    // left out(audio): qv_AudioEmitter_Attach to the lump; the sustain channel cleared.
    m_holdsChannel = false;
    // left out(audio): m_plan.slotZero through qv_AudioEmitter_PlayByName in slot 0 and m_plan.slotZeroNext
    // through qv_AudioEmitter_PlayInSlot 0; m_plan.ownChannel played in a free slot, its channel kept with
    // one reference.
    m_holdsChannel = !m_plan.ownChannel.empty();
}

void CPowerupAudio::Stop() {
    m_plan = PlanStop(m_type, m_holdsChannel, AudioIsShutDown());
    if (!m_plan.clearedVoices) return;
    // left out(audio): qv_AudioEmitter_Clear; the kept channel stopped and released; m_plan.deactivate played
    // on the emitter.
    m_holdsChannel = false;
}
