// The tyres' skid sound: a wheels module, registered as "SkidNoise" over the engine's own. Each update it
// measures how hard each wheel skids, plays the skid sound of the surface under the hardest-skidding
// wheel (or, with "use_scrape_sounds", one of its two scrape sounds), with the volume from the total skid
// and the pitch from the hardest skid and the speed over the ground. Two channel slots let a new surface's
// sound start while the old one fades; a sound younger than the minimum length never fades.
//
// Skid of a wheel, with T the threshold and K = 3.75 x mass:
//     g = (|side force x side velocity| + |long force x slip velocity x 0.5| - 2.5 K T) / (5 K)
// A wheel with g >= 0 adds g x r to the total when its load ratio r = load / (gravity x mass x static
// share) is above T / 10; the hardest g sets the peak either way.
//
// The tuning values are the current race's game parameters (SkidSounds_...).
//
// Threads: the wheels' update (the main thread).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"

struct qvSoundBuffer;
struct qvSoundChannel;
struct qvDynVehicle;
class CGameParameters;

class CSkidSounds final : public qvIDynWheelsModule {
public:
    ~CSkidSounds() override;
    // "use_scrape_sounds" (with "scrape_index", 0 or 1) and "volume".
    int Initialise(void* parameters) override;
    void Update(qvDynVehicle* vehicle, qvDynRig* rig) override;
    void HandleCommand(const char* command) override { (void)command; }
    void Reset() override { Stop(); }
    // Both slots stopped and emptied.
    void Stop();
    // A loaded buffer by name onto the sound list (logged when there is none); the update does not use it.
    void AddSound(const char* name);

    void FadeOutChannel(int slot);
    void FadeOutAll();

    qvSoundChannel* GetChannel(int slot) const {
        QV_ASSERT_MSG(slot >= 0 && slot < 2, "a skid channel slot is 0 or 1");
        return m_channels[slot];
    }
    int GetCurrentSlot() const { return m_current; }
    qvSoundBuffer* GetCurrentSound() const { return m_currentSound; }
    bool UsesScrapeSounds() const { return m_useScrape != 0; }
    std::int32_t GetScrapeIndex() const { return m_scrapeIndex; }

    // The two sums of one update: the total skid and the peak (-1 when no wheel skids).
    struct Skid {
        float total = 0.0f;
        float peak = -1.0f;
        int hardest = -1;
    };
    static Skid Measure(const qvDynVehicle& vehicle, const CGameParameters& parameters);
    // The velocity without its part along the up axis (all of it for a zero axis).
    static float GroundSpeed(const qvV3& velocity, const qvV3& up);

private:
    qvSoundBuffer* ChooseSound(const qvDynVehicle& vehicle, int wheel) const;
    void StartChannel(qvSoundBuffer* sound, const qvDynVehicle& vehicle);
    void ReleaseSlot(int slot);

    std::vector<qvSoundBuffer*> m_sounds;
    qvSoundChannel* m_channels[2] = {};  // one reference each
    int m_current = 0;
    qvSoundBuffer* m_currentSound = nullptr;  // not counted
    std::int32_t m_lastVariation = 0;
    std::int32_t m_startTime = 0;
    float m_pitchVariation = 1.0f;
    float m_baseVolume = 1.0f;
    std::uint8_t m_useScrape = 0;
    std::int32_t m_scrapeIndex = 0;
    float m_volume = 1.0f;
};

// Registers "SkidNoise" as this module (after the engine's own, which it replaces).
void SkidSounds_Register();
