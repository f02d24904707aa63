/*
 * Chooses the colour and on/off state of each wheel's skid mark, then has the base class lay the
 * marks. Attach fetches the rig controls; Update leaves early in playback or when switched off,
 * and otherwise runs ApplyWheelRules before LayVehicleMarks so this frame's marks use the new
 * colours. A timer per wheel carries a pool's colour on after the wheel has left it, and takes
 * precedence over the surface colour.
 */
#include "game/view/decals/CSkidMarks.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/graphics/effects/qv_SkidMarks.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/race/RaceActivity.h"
#include "game/peds/blood/PedBloodDecals.h"

namespace {

std::uint32_t MarkChannelByte(float value) {
    // Clamped first so that no channel spills into its neighbour once shifted; 0.5 gives 127.
    const float scaled = std::clamp(value, 0.0f, 1.0f) * 255.0f;
    return static_cast<std::uint32_t>(scaled);
}

}  // namespace

std::uint32_t CSkidMarks::BloodColourOf(const qvColour& colour) {
    return kBloodAlpha | (MarkChannelByte(colour.r) << 16) | (MarkChannelByte(colour.g) << 8) | MarkChannelByte(colour.b);
}

void CSkidMarks::Attach(qvDynVehicle* vehicle, qvDynRig* rig) {
    if (rig) {
        m_tyreLost = rig->GetControl("TYRE_LOST_FLAGS");
        m_enabled = rig->GetControl("SKIDMARKS_ENABLED");
        m_wheelsOnBlood = rig->GetControl("WHEELS_ON_BLOOD");
    }
    // First among the vehicle's children, so the marks draw before what the car carries.
    if (vehicle && vehicle->lump && GetLump()) vehicle->lump->AttachChild(GetLump());
}

int CSkidMarks::ApplyWheelRules(const qvDynVehicle& vehicle, float step) {
    int inBlood = 0;
    const std::uint32_t lost = m_tyreLost ? m_tyreLost->word : 0u;
    const int wheels = std::min(vehicle.wheelCount, kQvSkidTrackCount);
    qvV3 poolPosition{};
    float poolRadius = 0.0f;
    qvColour poolColour{0.0f, 0.0f, 0.0f, 0.0f};
    if (m_pools && vehicle.lump && vehicle.body) {
        qvM34 world;
        vehicle.lump->GetWorldMatrix(&world);
        const qvV3 at{world.m[3][0], world.m[3][1], world.m[3][2]};
        if (m_pools->FindBloodPool(at, kPoolSearchRadius, &poolPosition, &poolRadius, &poolColour)) {
            const std::uint32_t colour = BloodColourOf(poolColour);
            for (int i = 0; i < wheels; ++i) {
                qvV3 contact;
                qv_V3_MulM34To(&contact, vehicle.wheels[i].contactPoint, vehicle.body->worldMatrix);
                const qvV3 d{contact.x - poolPosition.x, contact.y - poolPosition.y, contact.z - poolPosition.z};
                // Squared distances save a square root. With a pool radius of 2 the contact point
                // must be less than 0.5 from the centre.
                if (qv_V3_Dot(d, d) < (poolRadius * kInPoolShare) * (poolRadius * kInPoolShare)) {
                    m_bloodTimers[i] = kBloodSeconds;
                    SetWheelColour(i, colour, true);
                    ++inBlood;
                }
            }
        }
    }
    for (int i = 0; i < wheels; ++i) {
        SetWheelDisabled(i, (lost >> i) & 1u);
        // An idle timer rests at 0 and passes this test too: it drops below zero, is put back to 0
        // and the wheel gets the default colour before the surface is looked up. A running timer
        // skips the rest, which keeps the pool's colour.
        if (m_bloodTimers[i] >= 0.0f) {
            m_bloodTimers[i] -= step;
            if (m_bloodTimers[i] > 0.0f) continue;
            m_bloodTimers[i] = 0.0f;
            SetWheelColour(i, kQvSkidDefaultColour, false);
        }
        const qvDynVehicleWheel& wheel = vehicle.wheels[i];
        // Without contact flags there is no surface to ask, so the default colour set above
        // stands.
        if (wheel.contact.flags == 0) continue;
        if (const qvSubstanceHitEffects* record = qv_Substance_GetHitEffects(wheel.contact.material)) {
            SetWheelColour(i, record->skidColour, false);
        }
    }
    // Written at zero too, so the control doesn't hold an old count after the wheels leave the
    // pool.
    if (m_wheelsOnBlood) m_wheelsOnBlood->SetInt(inBlood);
    return inBlood;
}

void CSkidMarks::Update(qvDynVehicle* vehicle, qvDynRig* rig) {
    (void)rig;
    if (!vehicle || qv_AR_IsPlayingBack()) return;
    if (m_enabled && m_enabled->word == 0) return;
    ApplyWheelRules(*vehicle, qv_Time_GetFrameDelta());
    LayVehicleMarks(vehicle);
    // Read after the marks are laid, so the flag tells of this frame.
    if (GetMarks() && (GetMarks()->flags & kQvSkidMarksLaying)) RaceActivity_Note(kRaceActivity_SkidMarking);
}

void SkidMarks_Register(IBloodPoolManager* pools) {
    qvClassFactory::Register<CSkidMarks>("SkidMarks", pools);
}
