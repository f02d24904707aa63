// A caterpillar track's damage: the damage set made at the end of the track's set-up, the check whether the
// track comes off or is back, a break received from the replay or another machine, the report of a change
// (the replay's track-level item), the wobble of the thrown sections and the grip the broken tracks leave
// their road wheels. The track's clunks and the tracks' whine go out through the car's crash sounds under the
// tracks' category, which the track damage owns with its throw and remove sounds.
//
// Single precision in the order written, like the track's step, so that every machine breaks the same track.

#include <algorithm>
#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/replay/qv_ARPlayback.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/TrackDamage.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartHolders.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

bool Detached(CVehiclePart* part) {
    CVehiclePart* found = nullptr;
    return part && VehiclePart_FindDetachedAncestor(part, &found);
}

// The rewind pass or a re-run of rewound ticks: the change is on record already.
bool RemoteState() { return Damage_IsRewindRunning() || Damage_IsResimulating(); }

}  // namespace

void TrackDamageSetDelete::operator()(TrackDamageSet* set) const { std::default_delete<TrackDamageSet>()(set); }

void CCaterpillarTrack::SetUpDamage() {
    damage.reset(std::make_unique<TrackDamageSet>().release());
    damage->sectionCount = damageMode;
    damage->friction = damageFactor;
    damage->massPerLink = damageSecondFactor;
    damage->wobble = damageWobble;
    TrackDamage_Setup(damage.get(), this);
}

void CCaterpillarTrack::WobbleThrownSections() {
    if (damage) TrackDamage_Wobble(damage.get());
}

void CCaterpillarTrack::PlayClunk(bool high_speed, float gain) {
    CVehicle* vehicle = Vehicle();
    if (!vehicle) return;
    CrashSounds_PlayAtPoint(&Vehicle_Car(vehicle)->GetStructure().crashSounds, 0.0f, kTrackDamageSoundCategory,
                            high_speed ? kTrackSoundHighSpeedClunk : kTrackSoundClunk, centre, gain);
}

void CCaterpillarTracks::PlayWhine() {
    if (!m_vehicle) return;
    const qvDynSimpleObject* body = Vehicle_Car(m_vehicle)->GetBody();
    CrashSounds_PlayAtLump(&Vehicle_Car(m_vehicle)->GetStructure().crashSounds, 0.0f, kTrackDamageSoundCategory,
                           kTrackSoundWhine, body ? body->lump : nullptr, whineGain, whinePitch);
}

void CCaterpillarTrack::ReportChange(bool now_broken) {
    // The track-level item: a replay passing it sets or clears the broken flag (the sections record their own
    // items, and those go to the network).
    if (now_broken) {
        TrackDamage_RecordInserted(this, nullptr, false);
    } else {
        TrackDamage_RecordRemoved(this, nullptr, false);
    }
}

bool CCaterpillarTrack::CheckDamage() {
    CollectActiveLoop();
    CVehicle* vehicle = Vehicle();
    const CGameParameters* game = GameParameters_Current();
    bool cause = false;
    bool detachCause = false;
    // (a) and (b): the road wheels' vehicle wheels.
    int standing = 0;
    for (const auto& road : roadWheels) {
        const CComplicatedWheel* wheel = road->GetComplicatedWheel();
        if (!wheel) continue;
        if (wheel->tyreState != kTyre_Intact) cause = true;
        if (wheel->axleState == kAxle_WheelOff) {
            if (!road->mayDropOut) cause = true;
        } else {
            ++standing;
        }
    }
    // A track needs two road wheels standing on their axles.
    if (standing < 2) cause = true;
    // (c): an active wheel that came off with its part and may not drop out.
    for (CTrackWheel* w : active) {
        if (!w->mayDropOut && Detached(w->part)) {
            cause = true;
            detachCause = true;
        }
    }
    // (d): the wheels pulled apart sideways.
    if (!active.empty() && game) {
        float lo = 3.402823466e38f;
        float hi = -3.402823466e38f;
        for (CTrackWheel* w : active) {
            float x = w->part ? VehiclePart_GetWorldMatrix(w->part).m[3][0] : 0.0f;
            if (w->named && !w->GetComplicatedWheel() && w->lump) x += w->lump->localMatrix.m[3][0];
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (hi - lo > game->Damage_CaterpillarTrack_MaxXStrain * width) cause = true;
    }
    const bool quietChange = qv_AR_IsPlayingBack() || RemoteState();
    if (broken && !cause) {
        broken = 0;
        if (!quietChange) {
            ReportChange(false);
            // The sections come out of the world with the remove sound.
            if (damage) TrackDamage_RemoveAll(damage.get());
        }
        return true;
    }
    if (!broken && cause) {
        bool quiet = quietChange || (vehicle && Vehicle_Car(vehicle)->GetDamageObject().firstOfPair);
        if (!quiet && !active.empty()) {
            // A track whose wheels all went with the split breaks quietly.
            bool allSplit = true;
            for (CTrackWheel* w : active) {
                const std::int32_t state = w->part ? w->part->split.state : 0;
                const std::int32_t expected = (detachCause && !w->mayDropOut && Detached(w->part)) ? kPartSplitState_TornOff : kPartSplitState_OtherVehicle;
                if (state != expected) allSplit = false;
            }
            quiet = allSplit;
        }
        broken = 1;
        if (!quietChange) ReportChange(true);
        // Unless quiet, the sections are thrown off with the throw sound.
        if (!quiet && damage) TrackDamage_ThrowAll(damage.get());
        return true;
    }
    return false;
}

void CCaterpillarTrack::ApplyRemoteBreak(const CaterpillarTrackEvent& event) {
    if (event.repaired) {
        if (event.piece) TrackDamageSection_Remove(event.piece);
        if (!broken) return;
        broken = 0;
    } else {
        if (event.piece) TrackDamageSection_Throw(event.piece, event.full);
        if (broken) return;
        broken = 1;
    }
    // A change played back, rewound or re-simulated is on record already.
    if (Damage_IsReplaySafe()) ReportChange(broken != 0);
}

void CCaterpillarTracks::UpdateDamage() {
    bool changed = false;
    bool all = !m_tracks.empty();
    for (const auto& track : m_tracks) {
        if (track->CheckDamage()) changed = true;
        if (!track->IsBroken()) all = false;
    }
    if (!changed && !RemoteState()) return;
    const CGameParameters* game = GameParameters_Current();
    const CVehicleCharacteristics* own =
        m_vehicle ? Vehicle_Car(m_vehicle)->GetStructure().characteristics.get() : nullptr;
    const float unset = -1.0f;
    const auto value = [&](float CVehicleCharacteristics::*mine, float CGameParameters::*theirs) {
        return TrackFactor(own ? own->*mine : unset, game ? game->*theirs : 0.0f);
    };
    for (const auto& track : m_tracks) {
        if (!track->IsBroken()) {
            track->RestoreGrip();
        } else if (all) {
            track->SetWheelGrip(value(&CVehicleCharacteristics::Damage_CaterpillarTrack_AllDamaged_FrictionFactor,
                                      &CGameParameters::Damage_CaterpillarTrack_AllDamaged_FrictionFactor),
                                value(&CVehicleCharacteristics::Damage_CaterpillarTrack_AllDamaged_RollingResistance,
                                      &CGameParameters::Damage_CaterpillarTrack_AllDamaged_RollingResistance));
        } else {
            track->SetWheelGrip(value(&CVehicleCharacteristics::Damage_CaterpillarTrack_Damaged_FrictionFactor,
                                      &CGameParameters::Damage_CaterpillarTrack_Damaged_FrictionFactor),
                                value(&CVehicleCharacteristics::Damage_CaterpillarTrack_Damaged_RollingResistance,
                                      &CGameParameters::Damage_CaterpillarTrack_Damaged_RollingResistance));
        }
    }
}
