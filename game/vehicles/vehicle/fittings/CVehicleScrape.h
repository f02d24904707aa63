// The scrape of a vehicle's body sliding along a surface: its sound (the surface's light or heavy scrape
// sound, pitched by the speed) and its particle effect (the surface's scrape effect, whose "scrape_factor"
// says how hard). The collision handling touches it on every scraping contact; the vehicle's step lets it
// go when no contact touched it during the step: the factor drops to 0, the sound fades out over half a
// second of frame time and the effect stops.
//
// Threads: the game-update thread (the collision reports and the vehicle's step).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
struct qvSoundBuffer;
struct qvSoundChannel;

class CVehicleScrape {
public:
    static constexpr float kMaxPitch = 1.2f;
    static constexpr float kFadePerSecond = 2.0f;

    CVehicleScrape() = default;
    CVehicleScrape(const CVehicleScrape&) = delete;
    CVehicleScrape& operator=(const CVehicleScrape&) = delete;
    ~CVehicleScrape();

    // A scraping contact at the speed: the sound (made on the first touch, from a random point of it)
    // follows the body's lump; later touches only re-pitch it.
    void TouchSound(float speed, QV::Lump* body, qvSoundBuffer* sound);
    // The surface's scrape effect at the contact, facing along the normal, with the factor bound.
    void TouchEffect(QV::Lump* body, const qvV3& point, const qvV3& normal, const char* effect, float factor);
    // Once per step: nothing when touched this step, else the fade and the effect's stop.
    void Update();
    void FadeSound();
    // At once, unless it finished; the slot is emptied.
    void StopSound();

    // The placement of the effect: at the point lifted 0.03 along the normal, z the normal.
    static qvM34 Placement(const qvV3& point, const qvV3& normal);
    static float Pitch(float speed);

    qvSoundChannel* GetChannel() const { return m_channel; }
    std::uint32_t GetEffect() const { return m_effect; }
    float GetFactor() const { return m_factor; }
    float GetVolume() const { return m_volume; }

private:
    std::uint32_t m_effect = 0;  // 0: none
    float m_factor = 0.0f;       // read by the effect through its binding
    std::int32_t m_lastTouch = -1;
    float m_volume = 0.0f;
    qvSoundChannel* m_channel = nullptr;  // one reference
};
