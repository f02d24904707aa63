#include "game/vehicles/vehicle/fittings/CVehicleScrape.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

constexpr float kLift = 0.03f;
// Above this |normal y| the reference axis is world X (the normal is near upright), else world Y.
constexpr float kUpright = 0.7071f;
constexpr float kDegenerateSquared = 1.4210855e-14f;  // 2^-46
constexpr float kPitchSpeed = 30.0f;
constexpr float kPitchRange = 0.2f;
constexpr float kPitchFloor = 0.8f;
constexpr float kRandomScale = 1.0f / 32767.0f;
// A stop that releases the emitters now instead of letting them die out.
constexpr int kStopAtOnce = 1;

qvV3 Cross(const qvV3& a, const qvV3& b) {
    return qvV3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float LengthSquared(const qvV3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
qvV3 Normalised(const qvV3& v) {
    const float l = std::sqrt(LengthSquared(v));
    return l > 0.0f ? qvV3{v.x / l, v.y / l, v.z / l} : v;
}
// The recorded-timing mode: the replay plays back, so no effect starts or stops from here.
bool RecordedTiming() { return qv_AR_IsPlayingBack(); }

}  // namespace

CVehicleScrape::~CVehicleScrape() {
    StopSound();
    // The effect reads m_factor: it stops at once, before the factor goes.
    if (m_effect) qv_VFX_StopEffect(m_effect, kStopAtOnce);
}

float CVehicleScrape::Pitch(float speed) { return std::min(kMaxPitch, speed * (1.0f / kPitchSpeed) * kPitchRange + kPitchFloor); }

qvM34 CVehicleScrape::Placement(const qvV3& point, const qvV3& normal) {
    const qvV3 reference = std::fabs(normal.y) > kUpright ? qvV3{1, 0, 0} : qvV3{0, 1, 0};
    qvV3 x = Cross(reference, normal);
    x = LengthSquared(x) > kDegenerateSquared ? Normalised(x) : qvV3{1, 0, 0};
    const qvV3 y = Normalised(Cross(normal, x));
    qvM34 m{};
    const qvV3 rows[4] = {x, y, normal, {point.x + normal.x * kLift, point.y + normal.y * kLift, point.z + normal.z * kLift}};
    for (int r = 0; r < 4; ++r) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
    }
    return m;
}

void CVehicleScrape::TouchSound(float speed, QV::Lump* body, qvSoundBuffer* sound) {
    const float pitch = Pitch(speed);
    m_lastTouch = qv_Time_GetMechanicsMs();
    if (m_channel) {
        qv_SoundChannel_SetPitch(m_channel, pitch);
        return;
    }
    // A re-run of past mechanics steps reports their contacts again: the touch keeps a running sound going,
    // but starts none (it was heard when the step ran first).
    if (!sound || qv_Physics_GetResimulationMode() != 0) return;
    qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(sound, nullptr);
    if (!channel) return;
    m_volume = 1.0f;
    if (body) qv_SoundChannel_FollowLump(channel, body);
    qv_SoundChannel_SetVolume(channel, m_volume);
    qv_SoundChannel_SetPositionFraction(channel, static_cast<float>(qv_RandomRaw()) * kRandomScale);
    qv_SoundChannel_SetPitch(channel, pitch);
    qv_SoundChannel_Play(channel);
    qv_SoundChannel_AddRef(channel);
    m_channel = channel;
}

void CVehicleScrape::TouchEffect(QV::Lump* body, const qvV3& point, const qvV3& normal, const char* effect, float factor) {
    if (factor != m_factor) {
        m_factor = factor;
        const qvM34 placement = Placement(point, normal);
        if (m_effect && qv_VFX_IsEffectAlive(m_effect)) {
            qv_VFX_SetEffectPosition(m_effect, qvV3{placement.m[3][0], placement.m[3][1], placement.m[3][2]});
        } else if (!RecordedTiming()) {
            // The effect reads the factor through the binding for as long as it lives.
            const QV::VFXChannelBinding binding{"scrape_factor", &m_factor, 0};
            m_effect = qv_VFX_SpawnEffect(effect, placement, -1.0f, body, &binding, 1);
        }
    }
    m_lastTouch = qv_Time_GetMechanicsMs();
}

void CVehicleScrape::Update() {
    if (m_lastTouch == qv_Time_GetMechanicsMs()) return;
    m_factor = 0.0f;
    FadeSound();
    if (m_effect) {
        if (!RecordedTiming()) qv_VFX_StopEffect(m_effect, 0);
        m_effect = 0;
    }
}

void CVehicleScrape::FadeSound() {
    if (!m_channel) return;
    // It fades in the vehicle's step, by the step's length.
    m_volume -= kFadePerSecond * qv_Time_GetMechanicsStep();
    if (m_volume > 0.0f) {
        qv_SoundChannel_SetVolume(m_channel, m_volume);
        return;
    }
    StopSound();
}

void CVehicleScrape::StopSound() {
    if (!m_channel) return;
    if (!qv_SoundChannel_IsFinished(m_channel)) qv_SoundChannel_Stop(m_channel);
    qv_SoundChannel_Release(m_channel);
    m_channel = nullptr;
    m_volume = 0.0f;
}
