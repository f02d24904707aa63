/*
 * Turns each wheel's contact data into effect parameters and dirt, and the surfaces under the four
 * wheels into one sound for the vehicle. Update makes the effect lumps on its first run, clears
 * the wheels' sound reports, runs UpdateWheel for each wheel and then UpdateSound, which reads the
 * reports left in m_sameSound and m_candidate, so that order must stay. The effects are bound to
 * m_factors by address: writing a wheel's factors is what drives them. At most one sound channel
 * is held at a time.
 */
#include "game/view/wheels/CTyreParticles.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

constexpr const char* kFactorNames[3] = {"skid_factor", "velocity_factor", "skid_only_factor"};
// Below this load term a wheel throws nothing up, however much it slides.
constexpr float kMinimumLoad = 0.1f;
// The surface sound's speed term reaches 1 at this speed along the body.
constexpr float kFullVolumeSpeed = 10.0f;

bool HasEffect(const QV::VFXInstance* instance, const QV::VFXEffect* effect) {
    return instance->effect && instance->effect == effect;
}

float ChannelVolume(const qvSoundChannel* channel) {
    return channel->settings.volume.has ? channel->settings.volume.value : 1.0f;
}

// A draw of the engine's generator in [0, 1).
float RandomUnit() { return static_cast<float>(qv_RandomRaw()) / 32768.0f; }

}  // namespace

CTyreParticles::~CTyreParticles() { Stop(); }

int CTyreParticles::Initialise(void* parameters) {
    const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
    const std::string text = args && args->definition ? args->definition : "";
    std::string value;
    if (qv_Text_GetValue(&value, "vfx", text) && !value.empty()) m_defaultEffect = value;
    m_channel = nullptr;
    m_sound = nullptr;
    m_soundId = m_previousId = -1;
    return 0;
}

void CTyreParticles::Attach(qvDynVehicle* vehicle, qvDynRig* rig) {
    (void)vehicle;
    if (rig) m_wheelsOnBlood = rig->GetControl("WHEELS_ON_BLOOD");
    // Loaded now, so the first skid does not wait for it.
    qv_VFX_GetEffect(m_defaultEffect.c_str(), 4);
}

// Waits for the first Update because it needs the vehicle's lump. Index puts slot 0 of all four
// wheels first, so wheel 2 in slot 1 is entry 1 x 4 + 2 = 6.
void CTyreParticles::CreateEffects(qvDynVehicle& vehicle) {
    m_parent = vehicle.lump;
    for (int slot = 0; slot < kSlots; ++slot) {
        for (int wheel = 0; wheel < kWheels; ++wheel) {
            auto* instance = new QV::VFXInstance();
            QV::Lump* lump = QV::Lump::CreateWithObject(kLumpName, instance);
            instance->Release();  // the lump holds it
            m_lumps[Index(wheel, slot)] = lump;
            m_instances[Index(wheel, slot)] = instance;
            vehicle.lump->AppendChild(lump);
            Factors& factors = m_factors[static_cast<std::size_t>(wheel)];
            // A wheel's three slots share one Factors, so an old effect still dying out gets the
            // wheel's current values too. The addresses are handed over here, so m_factors must
            // not move afterwards.
            instance->BindParameter(kFactorNames[0], &factors.skid, QV::kVFXParameterFloat);
            instance->BindParameter(kFactorNames[1], &factors.velocity, QV::kVFXParameterFloat);
            instance->BindParameter(kFactorNames[2], &factors.skidOnly, QV::kVFXParameterFloat);
        }
    }
}

// Gives 0 when the two slip terms add up to 2.5 W, 1 at 7.5 W, and a negative value below 2.5 W.
// With mass 1200, W is 4500; terms of 20000 and 13750 make 33750, and (33750 - 11250) / 22500 = 1.
float CTyreParticles::SlideMeasure(float sideForce, float sideVelocity, float longForce, float slipVelocity, float mass) {
    const float w = mass * 15.0f * 0.25f;
    if (!(w > 0.0f)) return 0.0f;
    const float x = std::fabs(sideForce * sideVelocity);
    const float v = std::fabs(longForce * slipVelocity * 0.5f);
    return (x + v - 2.5f * w) / (5.0f * w);
}

float CTyreParticles::LoadTerm(float load, float gravityY, float mass, float share) {
    const float weight = -gravityY * mass * share;
    // A wheel carrying no share of the weight (or no mass, no gravity) has no load term.
    return weight > 0.0f ? load / weight : 0.0f;
}

// A null record leaves base unscaled. With base 0.5, load 1, speed 10, velocityFactor 0.02 and
// skidScale 1, velocity is 0.2, combined is 2 x 0.5 = 1, the scaled base brings it to 1.5, and
// skid is 1 x 1.5 x 0.5 = 0.75. With velocityFactor 0 the same wheel has combined 0.5 and skid
// 0.25.
CTyreParticles::Factors CTyreParticles::ComputeFactors(float base, float load, float speed,
                                                       const qvSubstanceHitEffects* record) {
    Factors out;
    // A negative skid scale means none: the factors are not scaled.
    const bool scaled = record && record->skidScale >= 0.0f;
    out.skidOnly = std::max(base, 0.0f) * (scaled ? record->skidScale : 1.0f);
    float combined = base;
    if (record && record->velocityFactor != 0.0f) {
        if (speed > 1.0f) {
            out.velocity = record->velocityFactor * speed;
            combined = std::min(2.0f * std::max(base, out.velocity), 2.0f);
        }
        if (base > 0.0f && record->skidScale > 0.0f) combined = record->skidScale * base + combined;
    } else if (scaled) {
        combined = base * record->skidScale;
    }
    out.skid = combined <= 0.0f || load < kMinimumLoad ? 0.0f : std::min(load * combined * 0.5f, 1.0f);
    return out;
}

// Needs the instances CreateEffects makes. The last resort takes over a slot that is still busy:
// with slot 2 current it is (2 + 1) % 3 = 0.
int CTyreParticles::ChooseSlot(int wheel, const std::string& name) {
    const QV::VFXEffect* wanted = qv_VFX_GetEffect(name.c_str(), 0);
    for (int slot = 0; slot < kSlots; ++slot) {
        QV::VFXInstance* instance = m_instances[Index(wheel, slot)];
        if (!instance->effect || HasEffect(instance, wanted)) return slot;
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        QV::VFXInstance* instance = m_instances[Index(wheel, slot)];
        if (!instance->IsPlaying() && !instance->HasEmitters()) return slot;
    }
    return (m_slot[static_cast<std::size_t>(wheel)] + 1) % kSlots;
}

// In the air the last surface's record and effect are kept, so the factors are still worked out
// from them; a load term under kMinimumLoad is then what brings skid to 0.
void CTyreParticles::UpdateWheel(qvDynVehicle& vehicle, int i) {
    QV_ASSERT_MSG(i >= 0 && i < kWheels, "a wheel index is one of the car's wheels");
    const auto w = static_cast<std::size_t>(i);
    const qvDynVehicleWheel& wheel = vehicle.wheels[i];
    if (wheel.contact.flags != 0) {
        const int k = wheel.contact.material;
        if (k != m_substance[w]) {
            m_substance[w] = k;
            const qvSubstanceHitEffects* record = qv_Substance_GetHitEffects(k);
            m_record[w] = record;
            const std::string& name = record && !record->tyreEffect.empty() ? record->tyreEffect : m_defaultEffect;
            // Two materials can share one driving sound. It then plays on, and the old id moves to
            // m_previousId so that wheels still on the old material keep counting towards the
            // volume.
            if (record && record->drivingSoundBuffer && record->drivingSoundBuffer == m_sound) {
                m_sameSound = true;
                if (m_soundId != k) {
                    m_previousId = m_soundId;
                    m_soundId = k;
                }
            } else if (record && record->drivingSoundBuffer) {
                // A later wheel overwrites an earlier one's candidate. UpdateSound starts the one
                // left over only when no wheel has reported the current sound.
                m_candidate = record->drivingSoundBuffer;
                m_candidateId = k;
            }
            if (m_effect[w] != name) {
                const int slot = ChooseSlot(i, name);
                // m_slot still names the old slot here, so this stop has to come before m_slot is
                // changed below.
                if (slot != m_slot[w]) m_instances[Index(i, m_slot[w])]->Stop(0);
                QV::VFXInstance* instance = m_instances[Index(i, slot)];
                if (instance->SetEffect(name.c_str()) && !qv_AR_IsPlayingBack()) instance->QueueStart();
                m_effect[w] = name;
                m_slot[w] = slot;
            }
        } else if (k == m_soundId) {
            m_sameSound = true;
        }
    } else {
        // With -1 the wheel drops out of the volume share, and touching down again counts as a
        // change even on the same material.
        m_substance[w] = -1;
    }
    m_lumps[Index(i, m_slot[w])]->SetPosition({wheel.contactPoint.x, 0.0f, wheel.contactPoint.z});

    // How hard the tyre works.
    const qvPhysicsObject& body = *vehicle.body;
    const float mass = qv_DynVehicle_Mass(&vehicle);
    const float base = SlideMeasure(wheel.sideForce, wheel.sideVelocity, wheel.longForce, wheel.slipVelocity, mass);
    const float load = LoadTerm(wheel.load, qv_DynVehicle_GravityY(&vehicle), mass, wheel.staticFraction);
    // The lever is turned into world axes first, to match omega and velocity. Adding omega x lever
    // gives the speed at the wheel, so a car spinning on the spot still has contact speed.
    qvV3 lever;
    qv_V3_MulM34RotationTo(&lever, wheel.lever, body.worldMatrix);
    const qvV3 spin = qv_V3_CrossOf(body.omega, lever);
    const float speed = qv_V3_Length({body.velocity.x + spin.x, body.velocity.y + spin.y, body.velocity.z + spin.z});
    const qvSubstanceHitEffects* record = m_record[w];
    m_factors[w] = ComputeFactors(base, load, speed, record);

    // Dirt thrown onto the car.
    if (record && record->dirtAmount != 0.0f && m_factors[w].skid > 0.1f) {
        const float r = static_cast<float>(qv_RandomRaw()) / 32767.0f;
        // A chance taken anew in each update: dirtAmount 1 and skid 0.5 give 0.05, about one
        // update in twenty.
        if (record->dirtAmount * m_factors[w].skid * 0.1f > r) {
            qvV3 point = wheel.contactPoint;
            point.x += point.x < 0.0f ? -0.5f : 0.5f;
            point.z += RandomUnit() * 2.0f - 1.0f;
            point.y += RandomUnit();
            QV::Lump* lump = vehicle.lump;
            // The cast below checks nothing itself, so the owner type's low byte has to show a
            // vehicle first.
            if ((lump->ownerType & 0xFFu) == kVehicleLumpOwnerType && lump->owner) {
                if (VehicleDecal* decal = static_cast<CVehicle*>(lump->owner)->GetDecal()) decal->AddDirt(point, record->dirtColour);
            }
        }
    }
}

void CTyreParticles::ReleaseChannel() {
    if (!m_channel) return;
    // The audio thread may update the channel until it ends: it must not follow the car any longer, which
    // may go before the channel does.
    m_channel->followed = nullptr;
    if (!qv_SoundChannel_IsFinished(m_channel)) qv_SoundChannel_Stop(m_channel);
    qv_SoundChannel_Release(m_channel);
    m_channel = nullptr;
}

void CTyreParticles::StartSound(qvSoundBuffer* buffer, const qvDynVehicle& vehicle) {
    QV_ASSERT_MSG(buffer, "StartSound needs its buffer");
    ReleaseChannel();
    m_sound = buffer;
    m_fading = false;
    qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(buffer, nullptr);
    if (!channel) return;
    if (vehicle.lump) qv_SoundChannel_FollowLump(channel, vehicle.lump);
    m_baseVolume = buffer->settings.volume.has ? buffer->settings.volume.value : 1.0f;
    qv_SoundChannel_AddRef(channel);
    qv_SoundChannel_Play(channel);
    m_channel = channel;
}

// Takes one step per call: from volume 1, six calls go down to 0.1, and the seventh, which would
// pass 0, stops the sound.
void CTyreParticles::FadeSound() {
    if (!m_channel) return;
    if (!qv_SoundChannel_IsFinished(m_channel) && ChannelVolume(m_channel) - kFadeStep > 0.0f) {
        qv_SoundChannel_SetVolume(m_channel, ChannelVolume(m_channel) - kFadeStep);
        return;
    }
    Stop();
}

// Forgetting m_sound along with the channel makes the next new surface a candidate for a fresh
// start instead of a match with a sound that has ended.
void CTyreParticles::Stop() {
    ReleaseChannel();
    m_sound = nullptr;
    m_soundId = m_previousId = -1;
}

// The blood flag is compared with the last update's. Unchanged, the wheels' reports decide;
// switched on, the driving sound is put aside for the blood sound; switched off, the saved sound
// returns. Both switches keep m_soundId, so the volume goes on following the wheels on that
// material.
void CTyreParticles::UpdateSound(const qvDynVehicle& vehicle) {
    const bool onBlood = m_wheelsOnBlood && m_wheelsOnBlood->GetInt() > 0;
    bool change = false;
    qvSoundBuffer* wanted = nullptr;
    int wantedId = m_soundId;
    if (onBlood == m_wasOnBlood) {
        change = !m_sameSound;
        wanted = m_candidate;
        wantedId = m_candidateId;
    } else if (onBlood) {
        m_savedSound = m_sound;
        wanted = qv_Audio_FindSoundBuffer(kBloodSound);
        change = true;
    } else {
        wanted = m_savedSound;
        change = true;
    }
    if (change) {
        if (wanted) {
            StartSound(wanted, vehicle);
            m_soundId = wantedId;
            m_previousId = -1;
        } else {
            m_fading = true;
        }
    }
    if (m_channel) {
        if (m_fading) {
            FadeSound();
        } else {
            const qvV3& velocity = vehicle.body->velocity;
            // Rises with speed from 0.75 at rest towards 1.75; at speed 40 it is 1.75 - exp(-1),
            // about 1.38.
            const float pitch = 1.75f - std::exp(-0.025f * qv_V3_Length(velocity));
            float share = 0.0f;
            for (int i = 0; i < kWheels; ++i) {
                const int id = m_substance[static_cast<std::size_t>(i)];
                // Two matching wheels make 0.5; with a speed of 5 along the body and a base volume
                // of 0.8 the channel gets 0.5 x 0.5 x 0.8 = 0.2.
                if (id >= 0 && (id == m_soundId || id == m_previousId)) share += 0.25f;
            }
            const qvM34& world = vehicle.body->worldMatrix;
            const float along = std::fabs(velocity.x * world.m[2][0] + velocity.y * world.m[2][1] + velocity.z * world.m[2][2]);
            const float speedTerm = std::min(along, kFullVolumeSpeed) * 0.1f;
            // The channel records its own volume changes for the replay.
            if (!qv_SoundChannel_IsFinished(m_channel)) {
                qv_SoundChannel_SetVolume(m_channel, share * speedTerm * m_baseVolume);
                qv_SoundChannel_SetPitch(m_channel, pitch);
            }
        }
    }
    m_wasOnBlood = onBlood;
}

void CTyreParticles::Update(qvDynVehicle* vehicle, qvDynRig* rig) {
    (void)rig;
    if (!vehicle || !vehicle->lump || !vehicle->body) return;
    if (!m_instances[0]) CreateEffects(*vehicle);
    if (vehicle->body->wheelEffectsSuspend != 0.0f) {
        m_factors.fill(Factors{});
        FadeSound();
        return;
    }
    // These reports belong to one update, so they are cleared before the wheels fill them in.
    m_sameSound = false;
    m_candidate = nullptr;
    m_candidateId = -1;
    for (int i = 0; i < kWheels; ++i) UpdateWheel(*vehicle, i);
    UpdateSound(*vehicle);
}

void TyreParticles_Register() { qvClassFactory::Register<CTyreParticles>("TyreParticles"); }
