// The AI driver's stun ("CONCUSSED"): its times, the replay items that record every change, and the effect
// that follows the vehicle while it lasts.
//
// Replay item "Concussion" (8 bytes, the driver recorded with it): old stun time, new stun time, signed
// 32-bit little-endian each. Forwards the new time is applied, backwards the old one.
#include "game/ai/drivers/CAIVehicleDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <strings.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The stun's sounds: the vehicle's crash sounds' "Concussion" category (heard only while the race runs live).
constexpr int kQvConcussionSoundCategory = 23;
constexpr int kQvConcussionSoundStart = 0;
constexpr int kQvConcussionSoundLoop = 1;
constexpr int kQvConcussionSoundEnd = 2;

void PlayConcussionSound(CVehicle* vehicle, int sub_type) {
    if (!vehicle) return;
    const qvDynSimpleObject* body = vehicle->GetBody();
    CrashSounds_PlayAtLump(&vehicle->structure.crashSounds, 0.0f, kQvConcussionSoundCategory, sub_type,
                           body ? body->lump : nullptr, 1.0f, 1.0f);
}

}  // namespace

namespace {

constexpr const char* kQvStunnedState = "CONCUSSED";
// The effect over a stunned vehicle and its lump.
constexpr const char* kStunEffectName = "w_stunned";
// A stun's end lets the effect's particles die out.
constexpr int kStunEffectStopMode = 0;
constexpr const char* kQvConcussionType = "Concussion";
constexpr std::uint32_t kQvConcussionBytes = 8;
// The item undoes by applying itself backwards.
constexpr int kQvReverseByApply = 1;
constexpr std::int32_t kQvConcussionWindowMs = 500000;
// The concussion time range when no game parameters are loaded (their reset values, seconds).
constexpr float kQvDefaultMinTime = 2.0f;
constexpr float kQvDefaultMaxTime = 10.0f;
// Seconds to whole milliseconds: truncated after a small nudge, so 1.5 gives 1500.
constexpr double kQvMsNudge = 0.0001;

// now + seconds in whole milliseconds; a huge or non-finite number of seconds saturates instead of
// overflowing.
std::int32_t TimeAfter(std::int32_t now, double seconds) {
    const double ms = seconds * 1000.0 + kQvMsNudge;
    const double total = static_cast<double>(now) + (std::isnan(ms) ? 0.0 : std::trunc(ms));
    const double low = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    const double high = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::clamp(total, low, high));
}

void PlayConcussion(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    auto* driver = static_cast<CAIVehicleDriver*>(object);
    if (!driver || !payload) return;
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    const auto oldTime = static_cast<std::int32_t>(QV::LittleEndian::ReadU32(bytes));
    const auto newTime = static_cast<std::int32_t>(QV::LittleEndian::ReadU32(bytes + 4));
    driver->PlayStunChange(oldTime, newTime, direction >= 0.0f);
}

// The registered "Concussion" type, looked up in the recorder's list: the recorder's shut-down frees every
// type, so a pointer kept across it would name freed memory, or a newer type made at the same address.
qvARSessionType* FindConcussionType() {
    for (qvARSessionType* type = qv_AR_FirstSessionType(); type; type = type->next) {
        if (!type->retired && type->apply == PlayConcussion && std::strcmp(type->name, kQvConcussionType) == 0) return type;
    }
    return nullptr;
}

}  // namespace

qvARSessionType* CAIVehicleDriver::GetConcussionType() {
    // Once for the whole program (again after a shut-down of the recorder freed its types).
    if (qvARSessionType* type = FindConcussionType()) return type;
    return qv_AR_RegisterSessionType(kQvConcussionBytes, nullptr, nullptr, PlayConcussion, 0, kQvReverseByApply, nullptr,
                                     kQvConcussionType, kQvConcussionWindowMs);
}

void CAIVehicleDriver::UnregisterConcussionType() {
    if (qvARSessionType* type = FindConcussionType()) qv_AR_UnregisterSessionType(type);
}

bool CAIVehicleDriver::IsStunned(const char* name) const {
    return name && strcasecmp(name, kQvStunnedState) == 0 && m_stunUntil != 0;
}

void CAIVehicleDriver::StunFor(float seconds) {
    const std::int32_t until = TimeAfter(qv_Time_GetMechanicsMs(), seconds);
    if (m_stunUntil < until) SetStunUntil(until);
}

void CAIVehicleDriver::StunByImpact(float severity) {
    if (!(severity > 0.0f)) return;
    const CGameParameters* game = GameParameters_Current();
    const float low = game ? game->Concussion_MinTime : kQvDefaultMinTime;
    const float high = game ? game->Concussion_MaxTime : kQvDefaultMaxTime;
    const float seconds = low + (high - low) * std::min(severity, 1.0f);
    const std::int32_t until = TimeAfter(qv_Time_GetMechanicsMs(), seconds);
    if (m_stunUntil < until) SetStunUntil(until);
}

void CAIVehicleDriver::RecordStunChange(std::int32_t oldTime, std::int32_t newTime) {
    qvARSessionType* type = FindConcussionType();
    if (!type) return;
    std::uint8_t payload[kQvConcussionBytes];
    QV::LittleEndian::WriteU32(payload, static_cast<std::uint32_t>(oldTime));
    QV::LittleEndian::WriteU32(payload + 4, static_cast<std::uint32_t>(newTime));
    qv_AR_RecordEvent(type, this, payload);
}

void CAIVehicleDriver::SetStunUntil(std::int32_t time) {
    if (time == 0) {
        EndStun();
        return;
    }
    const bool playingBack = qv_AR_IsPlayingBack();
    const bool starting = m_stunUntil == 0;
    if (starting) JoinStunEffectScene();
    if (starting && !playingBack && m_stunEffect) m_stunEffect->QueueStart();
    if (!playingBack) RecordStunChange(m_stunUntil, time);
    m_stunUntil = time;
    // A longer stun keeps the sound going; only a new one starts it.
    if (starting) PlayConcussionSound(m_vehicle, kQvConcussionSoundStart);
    UpdateStunEffect();
}

void CAIVehicleDriver::EndStun() {
    if (m_stunUntil == 0) return;
    const bool playingBack = qv_AR_IsPlayingBack();
    if (!playingBack) RecordStunChange(m_stunUntil, 0);
    m_stunUntil = 0;
    // Its particles finish their lives.
    if (!playingBack && m_stunEffect) m_stunEffect->Stop(0.0f, kStunEffectStopMode);
    PlayConcussionSound(m_vehicle, kQvConcussionSoundEnd);
}

void CAIVehicleDriver::UpdateStunEffect() {
    if (m_stunUntil == 0) return;
    if (qv_Time_GetMechanicsMs() >= m_stunUntil) {
        EndStun();
        return;
    }
    if (!m_vehicle) return;
    float bounds[6];
    m_vehicle->GetBounds(bounds);
    qvM34 world{};
    if (const qvDynSimpleObject* body = m_vehicle->GetBody()) {
        world = body->worldMatrix;
    } else {
        m_vehicle->GetMatrix(&world);
    }
    qvBox box{{bounds[0], bounds[1], bounds[2]}, {bounds[3], bounds[4], bounds[5]}};
    qv_Box_Transform(&box, box, world);
    const CGameParameters* game = GameParameters_Current();
    const float offset = game ? game->Concussion_Y_Offset : 0.0f;
    m_stunEffectPosition = {(box.min.x + box.max.x) * 0.5f, box.max.y + offset, (box.min.z + box.max.z) * 0.5f};
    if (m_stunLump) m_stunLump->SetPosition(m_stunEffectPosition);
    // The loop is kept going by being asked for on every update of the stun.
    PlayConcussionSound(m_vehicle, kQvConcussionSoundLoop);
}

void CAIVehicleDriver::CreateStunEffect() {
    m_stunUntil = 0;
    auto* effect = new QV::VFXInstance();
    m_stunLump = QV::Lump::CreateWithObject(kStunEffectName, effect);
    effect->Release();  // the lump holds it
    if (!m_stunLump) {
        qv_Log("Could not create lump for Stunned VFX %s", kStunEffectName);
        return;
    }
    if (!effect->SetEffect(kStunEffectName)) {
        qv_Log("Could not load Stunned VFX %s", kStunEffectName);
        delete m_stunLump;
        m_stunLump = nullptr;
        return;
    }
    m_stunEffect = effect;
}

void CAIVehicleDriver::JoinStunEffectScene() {
    if (!m_stunLump || m_stunLump->parent) return;
    const IVehicleRace* race = Vehicles_GetRace();
    if (QV::Lump* scene = race ? race->GetSceneRoot() : nullptr) scene->AttachChild(m_stunLump);
}

void CAIVehicleDriver::PlayStunChange(std::int32_t oldTime, std::int32_t newTime, bool forwards) {
    if (forwards) {
        SetStunUntil(newTime);
        return;
    }
    // Played backwards the old stun is stretched by two frames, so that it does not end the moment it is
    // restored.
    std::int32_t time = oldTime;
    const float shift = qv_AR_GetRecordedPeriod();
    if (time != 0 && shift != 0.0f) time = TimeAfter(time, std::fabs(2.0 * static_cast<double>(shift)));
    SetStunUntil(time);
}
