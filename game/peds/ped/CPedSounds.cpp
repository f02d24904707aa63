// A ped's sounds: body events on its gibs emitter (forced over a busy emitter when they must be heard),
// voice lines on its vocal emitter (only while it has a head to speak with, pitched by the slow-motion,
// turbo and floating conditions), and the table of the named sounds the reactions play.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/content/lump/qv_Lump.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedConditions.h"
#include "game/peds/ped/PedRandom.h"
#include "game/pedtypes/CLuaPedModes.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedTypeReport.h"

namespace {

// Re-running rewound ticks (a network race catching up) makes no sound.
bool Resimulating() { return qv_Physics_GetResimulationMode() != 0; }

// The body sound plays under the voices and the impacts.
constexpr float kBodySoundVolume = 0.5f;

// The first slot with neither a channel nor a queued sound; -1 when every slot is busy.
int IdleSlot(const qvAudioEmitter* emitter) {
    for (int slot = 0; slot < kQvAudioEmitter_Slots; ++slot)
        if (!qv_AudioEmitter_IsSlotBusy(emitter, slot)) return slot;
    return -1;
}

// The replay's record of where a ped's gibs sounds were: one type per recorder set-up.
struct SoundRecordState {
    std::mutex lock;
    qvARSessionType* type = nullptr;
    std::uint32_t generation = 0;
};
SoundRecordState& SoundRecords() {
    static SoundRecordState state;
    return state;
}
constexpr std::uint32_t kSoundPositionBytes = 12;
constexpr std::int32_t kSoundPositionWindow = 500000;
constexpr int kSoundSessionReverseMode = 0;
// A parked ped (put far below the level) sounds where it really is.
constexpr float kParkedBelow = -50000.0f;
constexpr float kParkedOffset = 100000.0f;

}  // namespace

void CPed::RegisterSoundRecords() {
    SoundRecordState& state = SoundRecords();
    std::lock_guard<std::mutex> hold(state.lock);
    if (qv_AR_GetState() == 0) return;
    if (state.type && state.generation == qv_AR_GetSessionTypesGeneration()) return;
    state.generation = qv_AR_GetSessionTypesGeneration();
    state.type = qv_AR_RegisterSessionType(kSoundPositionBytes, nullptr, nullptr, &CPed::PlaySoundPosition, 0,
                                           kSoundSessionReverseMode, nullptr, kSoundSessionName, kSoundPositionWindow);
}

qvARSessionType* CPed::GetSoundRecordType() {
    SoundRecordState& state = SoundRecords();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.generation == qv_AR_GetSessionTypesGeneration() ? state.type : nullptr;
}

void CPed::RecordSoundPosition() {
    if (!m_lump) return;
    qvV3 at{m_lump->localMatrix.m[3][0], m_lump->localMatrix.m[3][1], m_lump->localMatrix.m[3][2]};
    if (at.y < kParkedBelow) at.y += kParkedOffset;
    m_lastSoundPosition = at;
    if (qvARSessionType* type = GetSoundRecordType(); type && qv_AR_IsRecording()) {
        float payload[3] = {at.x, at.y, at.z};
        qv_AR_RecordEvent(type, this, payload);
    }
    // The sounds stay where the ped blew up, whatever its pieces do next.
    qv_AudioEmitter_SetPosition(&m_gibsEmitter, at);
}

void CPed::PlaySoundPosition(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                             float direction) {
    (void)type, (void)blend;
    auto* ped = static_cast<CPed*>(object);
    if (!ped || !payload) return;
    if (qv_AR_IsPlayingBack() && direction > 0.0f) {
        float at[3];
        std::memcpy(at, payload, sizeof at);
        qv_AudioEmitter_SetPosition(&ped->m_gibsEmitter, {at[0], at[1], at[2]});
    } else {
        qv_AudioEmitter_Attach(&ped->m_gibsEmitter, ped->m_lump);
    }
}

const std::string* CPed::FindSample(const char* event) const {
    const CPedTypeDefinition* definition = m_type.GetDefinition();
    const std::string* sample = definition && event ? definition->SoundName.Find(event) : nullptr;
    if (!sample) PedType_Report("Ped type %s could not find sample %s to play", m_type.GetName().c_str(), event ? event : "");
    return sample;
}

std::uint64_t CPed::GetVoicePartMask() const {
    const CPedBodyForm* form = m_type.GetBodyForm();
    return form ? form->LimbMask(CPedBodyForm::kHead) : 0;
}

bool CPed::PlayEvent(const char* name, qvAudioEmitter* emitter, bool force) {
    if (Resimulating() || !emitter) return false;
    const std::string* sample = FindSample(name);
    if (!sample) return false;
    const int slot = IdleSlot(emitter);
    if (slot >= 0) return qv_AudioEmitter_PlayByName(emitter, sample->c_str(), slot) != nullptr;
    if (!force) return false;
    if (m_manager) m_manager->GetRandom().Step();
    // A forced event counts as played, whether or not a slot took its sound.
    ForcePlay(*sample, emitter);
    return true;
}

bool CPed::ForcePlay(const std::string& sample, qvAudioEmitter* emitter) {
    if (Resimulating() || !emitter) return false;
    // Outside a re-run the force always answers true: a sound without a definition, without buffers or that
    // no slot takes simply does not play.
    qvSoundDefinition* definition = qv_Audio_FindSoundDefinition(sample.c_str());
    if (!definition || definition->count <= 0) return true;
    int index = 0;
    if (definition->count == 2) index = qv_RandomInt(0, 1);
    else if (definition->count > 2) index = qv_RandomIndexNoRepeat(&definition->usedMask, definition->count);
    qvSoundBuffer* buffer = qv_SoundDefinition_GetVariation(definition, index);
    if (!buffer) return true;
    // Slot by slot: played at once where a slot is idle, else queued behind its sound while its queue has room.
    for (int slot = 0; slot < kQvAudioEmitter_Slots; ++slot)
        if (qv_AudioEmitter_QueueSoundBuffer(emitter, buffer, slot)) return true;
    return true;
}

float CPed::ReactionPitch(bool helium, bool slowMotion, bool turbo) {
    if (helium) return 2.0f;
    if (slowMotion && !turbo) return 0.5f;
    if (turbo && !slowMotion) return 2.0f;
    return 0.0f;
}

bool CPed::PlayReaction(const char* name) {
    if (Resimulating()) return false;
    // A figure whose form has no head bones has no head to lose.
    const std::uint64_t voice = GetVoicePartMask();
    if (voice && !CanSpeak(voice)) return false;
    const std::string* sample = FindSample(name);
    if (!sample) return false;
    const int slot = IdleSlot(&m_vocalEmitter);
    if (slot < 0) return false;  // voices are never forced
    qvSoundChannel* channel = qv_AudioEmitter_PlayByName(&m_vocalEmitter, sample->c_str(), slot);
    if (!channel) return false;
    const bool helium = m_manager && m_manager->IsConditionActive(kPedConditionHelium);
    const float pitch = ReactionPitch(helium, IsConditionOn("SLOWMO"), IsConditionOn("TURBO"));
    if (pitch != 0.0f) qv_SoundChannel_SetPitch(channel, pitch);
    return true;
}

// ---- The named sounds ------------------------------------------------------------------------------------

bool CPed::PlayDying() {
    qv_AudioEmitter_Clear(&m_vocalEmitter);
    return PlayReaction("Dying");
}

bool CPed::PlayMaimed() {
    PlayReaction("Maimed");
    return PlayEvent("LoseLimb", &m_gibsEmitter, true);
}

bool CPed::PlaySlice() { return PlayEvent("Slice", &m_gibsEmitter, true); }

bool CPed::PlayCrack() {
    PlayEvent("MedThud", &m_gibsEmitter, true);
    return PlayEvent("Crack", &m_gibsEmitter, true);
}

bool CPed::PlayCollision() {
    PlayReaction("Collision");
    return PlayEvent("MedThud", &m_gibsEmitter, true);
}

bool CPed::PlayCollisionHard() {
    PlayReaction("Collision");
    return PlayEvent(m_impactSoundName, &m_gibsEmitter, true);
}

bool CPed::PlaySquelch() { return PlayEvent("Squelch", &m_gibsEmitter, true); }

void CPed::Splat() { PlayEvent("Splat", &m_gibsEmitter, true); }

void CPed::Squish() { PlayEvent("Squish", &m_gibsEmitter, true); }

void CPed::Explode() { PlayExplosion(); }

bool CPed::PlayExplosion() {
    PlayEvent("Explode", &m_gibsEmitter, true);
    return PlayEvent("Splat", &m_gibsEmitter, false);
}

bool CPed::PlayModeVoice(const CLuaPedModeVoice& voice) {
    if (!m_manager) return false;
    std::vector<const CLuaPedModeVoiceItem*> items;
    items.reserve(voice.Items.Size());
    for (std::size_t i = 0; i < voice.Items.Size(); ++i) items.push_back(&voice.Items[i]);
    // The draw is taken even for an empty list: the crowd's random sequence does not depend on it.
    return PedRandom_PickWithChance(
        m_manager->GetRandom(), items, voice.TotalWeight, [](const CLuaPedModeVoiceItem* e) { return e->Name.c_str(); },
        [](const CLuaPedModeVoiceItem* e) { return e->Weight; }, [](const CLuaPedModeVoiceItem* e) { return e->Chance; },
        [this](const char* name) { PlayReaction(name); });
}

// ---- The looping body sound ----------------------------------------------------------------------------

void CPed::StartBodySound(qvSoundChannel* channel) {
    if (!channel) return;
    StopBodySound();
    qv_SoundChannel_FollowLump(channel, m_lump);
    const qvV3 at = m_lump ? qvV3{m_lump->localMatrix.m[3][0], m_lump->localMatrix.m[3][1], m_lump->localMatrix.m[3][2]}
                           : qvV3{};
    qv_SoundChannel_Set3DAttributes(channel, at, qvV3{});
    qv_SoundChannel_AddRef(channel);
    m_bodySound = channel;
    qv_SoundChannel_SetVolume(channel, kBodySoundVolume);
    qv_SoundChannel_Play(channel);
}

void CPed::StopBodySound() {
    qvSoundChannel* channel = m_bodySound;
    if (!channel) return;
    m_bodySound = nullptr;
    // A stopped channel plays on until the audio's next update reaps it, and until then it still follows its
    // lump: let go of the body first, which may be deleted right after.
    qv_SoundChannel_FollowLump(channel, nullptr);
    if (!qv_SoundChannel_IsFinished(channel)) qv_SoundChannel_Stop(channel);
    qv_SoundChannel_Release(channel);
}

void CPed::MuteBodySoundFor(bool modeHasLoopingSound) {
    if (!m_bodySound || qv_SoundChannel_IsFinished(m_bodySound)) return;
    qv_SoundChannel_SetMute(m_bodySound, !modeHasLoopingSound);
}
