/*
 * Plays a car's skid or scrape noise through at most two channels, so that one sound can fade out
 * while another plays. An update measures how hard the wheels slide, picks the sound from the
 * ground under the hardest-sliding wheel, and sets the current channel's volume and pitch. With
 * nothing to play, the channels fade step by step over repeated updates. Starting a channel takes
 * a reference and releasing its slot gives it back, so a slot holds either null or a channel this
 * module keeps alive.
 */
#include "game/audio/CSkidSounds.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "engine/system/time/qv_Time.h"
#include "game/tuning/CGameParameters.h"

namespace {

constexpr float kMassFactor = 15.0f * 0.25f;
constexpr float kQuietShare = 2.5f;
constexpr float kSkidSpan = 5.0f;
constexpr float kLoadRatioShare = 0.1f;
constexpr float kFadeStep = 0.1f;
constexpr float kSpeedPitchScale = 2.25f;
constexpr int kDefaultSubstance = 0;

// A std::string may not be built from a null pointer, so missing arguments or a missing definition
// are caught here.
std::string ModuleText(void* parameters) {
    const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
    return args && args->definition ? args->definition : "";
}

float Length(const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

CSkidSounds::~CSkidSounds() {
    // The wheels stop the module before they let go of it; a module deleted with a sound still playing
    // must not leave the channel's reference behind.
    Stop();
}

int CSkidSounds::Initialise(void* parameters) {
    const std::string text = ModuleText(parameters);
    if (qv_Text_HasKey(text, "use_scrape_sounds")) {
        // The key's presence alone switches this on; its value is not read.
        m_useScrape = 1;
        int index = 0;
        if (qv_Text_HasKey(text, "scrape_index") && qv_Text_GetInt(text, "scrape_index", &index)) {
            if (index < 0 || index > 1) {
                qv_Log("CSkidSounds: scrape_index %d is neither 0 nor 1; %d is used", index, std::clamp(index, 0, 1));
                // Only 0 and 1 select a sound: -3 becomes 0 and 7 becomes 1.
                index = std::clamp(index, 0, 1);
            }
            m_scrapeIndex = index;
        }
    }
    if (qv_Text_HasKey(text, "volume")) qv_Text_GetFloat(text, "volume", &m_volume);
    return 0;
}

// A name without a buffer is logged and leaves the list as it was; a name given twice is listed
// twice.
void CSkidSounds::AddSound(const char* name) {
    qvSoundBuffer* buffer = qv_Audio_FindSoundBuffer(name);
    if (!buffer) {
        qv_Log("CSkidSounds could not find %s", name ? name : "");
        return;
    }
    m_sounds.push_back(buffer);
}

void CSkidSounds::ReleaseSlot(int slot) {
    QV_ASSERT_MSG(slot >= 0 && slot < 2, "a skid channel slot is 0 or 1");
    // A reference to the slot itself, so that the null written at the end empties it and a second
    // release does nothing.
    qvSoundChannel*& channel = m_channels[slot];
    if (!channel) return;
    // Cleared before the stop, so that ending the channel cannot call back through it; our
    // reference goes last because the calls above still use the channel.
    qv_SoundChannel_SetEndCallback(channel, nullptr, nullptr);
    if (!qv_SoundChannel_IsFinished(channel)) qv_SoundChannel_Stop(channel);
    qv_SoundChannel_Release(channel);
    channel = nullptr;
}

void CSkidSounds::Stop() {
    ReleaseSlot(0);
    ReleaseSlot(1);
}

// ---- Measuring ------------------------------------------------------------------------------------------

CSkidSounds::Skid CSkidSounds::Measure(const qvDynVehicle& vehicle, const CGameParameters& parameters) {
    Skid skid;
    const float mass = qv_DynVehicle_Mass(&vehicle);
    const float gravity = std::fabs(qv_DynVehicle_GravityY(&vehicle));
    const float threshold = parameters.SkidSounds_Threshold;
    const float k = mass * kMassFactor;
    // Guards the division below; written as a negation, it turns away NaN as well as zero and
    // negative mass.
    if (!(k > 0.0f)) return skid;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const qvDynVehicleWheel& w = vehicle.wheels[i];
        // Sliding force times speed, less a quiet share that grows with mass and threshold. With
        // mass 1000 and threshold 1, k is 3750: 9375 gives 0, and 28125 gives (28125 - 9375) /
        // 18750 = 1.
        float g = (std::fabs(w.sideForce * w.sideVelocity) + std::fabs(w.longForce * w.slipVelocity * 0.5f) -
                   k * kQuietShare * threshold) /
                  (k * kSkidSpan);
        if (g < 0.0f) continue;
        // A wheel carrying no share of the weight (or no gravity, no mass) has no load ratio: unscaled.
        const float weight = gravity * mass * w.staticFraction;
        if (weight > 0.0f) {
            const float ratio = w.load / weight;
            // A lightly loaded wheel adds nothing to the total, but can still set the peak and be
            // the hardest, since those use the unscaled value.
            if (ratio > threshold * kLoadRatioShare) {
                const float scaled = g * ratio;
                skid.total += scaled;
            }
        }
        if (g > skid.peak) {
            skid.peak = g;
            skid.hardest = i;
        }
    }
    return skid;
}

// Speed across the plane square to up. Dividing by up's squared length means up need not be a unit
// vector: velocity (3, 5, 4) with up (0, 2, 0) leaves (3, 0, 4), a speed of 5.
float CSkidSounds::GroundSpeed(const qvV3& velocity, const qvV3& up) {
    const float uu = up.x * up.x + up.y * up.y + up.z * up.z;
    if (!(uu > 0.0f)) return Length(velocity);
    const float along = (velocity.x * up.x + velocity.y * up.y + velocity.z * up.z) / uu;
    return Length(qvV3{velocity.x - along * up.x, velocity.y - along * up.y, velocity.z - along * up.z});
}

qvSoundBuffer* CSkidSounds::ChooseSound(const qvDynVehicle& vehicle, int wheel) const {
    QV_ASSERT_MSG(wheel >= 0 && wheel < kQvDynVehicleWheels, "a wheel index is one of the car's wheels");
    const qvDynWheelContact& contact = vehicle.wheels[wheel].contact;
    // Without contact flags the material is not used and the default substance stands in.
    const int substance = contact.flags != 0 ? contact.material : kDefaultSubstance;
    const qvSubstanceHitEffects* record = qv_Substance_GetHitEffects(substance);
    if (!record) return nullptr;
    if (m_useScrape) return m_scrapeIndex == 1 ? record->heavyImpactSoundBuffer : record->lightImpactSoundBuffer;
    return record->skidSoundBuffer;
}

// ---- The update -----------------------------------------------------------------------------------------

void CSkidSounds::Update(qvDynVehicle* vehicle, qvDynRig* rig) {
    (void)rig;
    // Returns before any fade, so a pause leaves channels and volumes as they are.
    if (qv_Time_IsPaused() || qv_Time_IsFrozen()) return;
    const CGameParameters* parameters = GameParameters_Current();
    if (!vehicle || !parameters) return;
    if (vehicle->body && vehicle->body->wheelEffectsSuspend != 0.0f) {
        FadeOutAll();
        return;
    }
    const Skid skid = Measure(*vehicle, *parameters);
    if (skid.total == 0.0f || skid.hardest < 0) {
        FadeOutAll();
        return;
    }
    qvSoundBuffer* sound = ChooseSound(*vehicle, skid.hardest);
    if (!sound) {
        FadeOutAll();
        return;
    }
    // A change of sound moves to the other slot when that one is empty; the start below then fills
    // it, and the old channel fades at the end of the update.
    if (sound != m_currentSound && m_channels[m_current]) {
        const int other = 1 - m_current;
        if (!m_channels[other] || m_channels[other]->buffer == m_currentSound) {
            m_current = other;
            m_currentSound = sound;
        }
    }
    // A failed start leaves the slot empty, so the next update that reaches this line tries again.
    if (!m_channels[m_current]) StartChannel(sound, *vehicle);
    qvSoundChannel* channel = m_channels[m_current];
    if (!channel) return;

    const std::int32_t now = qv_Time_GetFrameTimeMs();
    const auto period = static_cast<std::int32_t>(parameters->SkidSounds_FrequencyChangePeriod * 1000.0f + 0.0001f);
    if (now - m_lastVariation >= period) {
        m_pitchVariation = 1.0f;
        m_lastVariation = now;
    }
    // The total over the wheels drives the volume, capped at the maximum; the pitch below uses the
    // peak of a single wheel instead.
    const float level = std::min(parameters->SkidSounds_MaxVolume,
                                 parameters->SkidSounds_VolumeScale * skid.total + parameters->SkidSounds_MinVolume);
    qv_SoundChannel_SetVolume(channel, m_volume * m_baseVolume * level);

    qvV3 velocity = vehicle->body ? vehicle->body->velocity : qvV3{};
    // Without a lump up stays zero, and GroundSpeed then returns the full speed.
    qvV3 up{0.0f, 0.0f, 0.0f};
    if (vehicle->lump) {
        qvM34 world;
        vehicle->lump->GetWorldMatrix(&world);
        up = qvV3{world.m[1][0], world.m[1][1], world.m[1][2]};
    }
    const float ground = GroundSpeed(velocity, up);
    // Linear in ground speed and not capped: standing still gives the minimum, and with a
    // frequency speed of 90 a ground speed of 40 gives exactly the maximum, as 40 * 2.25 = 90.
    const float speedTerm = ground * kSpeedPitchScale / parameters->SkidSounds_VelocityFrequencySpeed *
                                (parameters->SkidSounds_VelocityFrequencyMax - parameters->SkidSounds_VelocityFrequencyMin) +
                            parameters->SkidSounds_VelocityFrequencyMin;
    const float skidTerm = std::min(parameters->SkidSounds_MaxFrequency,
                                    parameters->SkidSounds_FrequencyScale * skid.peak + parameters->SkidSounds_MinFrequency);
    qv_SoundChannel_SetPitch(channel, speedTerm * skidTerm * m_pitchVariation);
    if (m_channels[1 - m_current]) FadeOutChannel(1 - m_current);
}

void CSkidSounds::StartChannel(qvSoundBuffer* sound, const qvDynVehicle& vehicle) {
    QV_ASSERT_MSG(sound, "StartChannel needs its sound");
    m_currentSound = sound;
    qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(sound, nullptr);
    if (!channel) return;
    if (vehicle.lump) qv_SoundChannel_FollowLump(channel, vehicle.lump);
    qv_SoundChannel_Play(channel);
    qv_SoundChannel_AddRef(channel);
    m_channels[m_current] = channel;
    m_startTime = qv_Time_GetFrameTimeMs();
    // Kept for the volume set on each update; a buffer without its own volume counts as 1.
    m_baseVolume = sound->settings.volume.has ? sound->settings.volume.value : 1.0f;
}

// One fade step per call, so it must be called repeatedly. If the proxy reports back what was set,
// 0.35 goes to 0.25, 0.15, 0.05 and 0, and the fifth call releases the slot.
void CSkidSounds::FadeOutChannel(int slot) {
    QV_ASSERT_MSG(slot >= 0 && slot < 2, "a skid channel slot is 0 or 1");
    qvSoundChannel* channel = m_channels[slot];
    if (!channel) return;
    const CGameParameters* parameters = GameParameters_Current();
    const float minimum = parameters ? parameters->SkidSounds_MinLength : 0.0f;
    // The start time is shared by both slots, so a newly started channel also holds back the fade
    // of the outgoing one until the minimum length has passed.
    if (static_cast<float>(qv_Time_GetFrameTimeMs() - m_startTime) * 0.001f < minimum) return;
    const float volume = channel->proxy ? channel->proxy->GetVolume() : 0.0f;
    if (volume != 0.0f) {
        qv_SoundChannel_SetVolume(channel, std::max(0.0f, volume - kFadeStep));
        return;
    }
    ReleaseSlot(slot);
}

void CSkidSounds::FadeOutAll() {
    FadeOutChannel(0);
    FadeOutChannel(1);
}

// The factory knows the class by this name, not by its C++ name, so whatever creates it by name
// must use the same text.
void SkidSounds_Register() { QV::ClassFactory::Register<CSkidSounds>("SkidNoise"); }
