// CTyreParticles: what a vehicle's tyres throw up. A wheels module: for each wheel it plays the tyre
// effect of the surface under it (the surface's effects record names it; "effects.drift", or the module's
// "vfx", otherwise), drives the effect's "skid_factor", "velocity_factor" and "skid_only_factor" from the
// tyre's slip, load and contact speed, throws dirt onto the car on dirty surfaces, and keeps one surface
// sound for the vehicle: the driving sound of the surface the wheels roll on, or "Surface_Blood" while the
// skid marks report wheels in blood ("WHEELS_ON_BLOOD").
//
// Each wheel has three effect slots; a wheel that changes surface starts the new effect in another slot,
// so the old one finishes where it was. The slot: the first with no effect or the same one, else the
// first idle one (neither playing nor holding emitters), else the one after the current (modulo 3).
//
// Made by class name ("TyreParticles"); the twelve effect lumps ("tyre_vfx") are made at the first update
// under the vehicle's lump, which owns them from then on.
//
// Threads: the wheels' update (the game-update thread).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"

struct qvDynRigControl;
struct qvDynVehicle;
struct qvSoundBuffer;
struct qvSoundChannel;
struct qvSubstanceHitEffects;
namespace QV {
class Lump;
class VFXInstance;
}  // namespace QV

class CTyreParticles final : public qvIDynWheelsModule {
public:
    static constexpr int kWheels = 4;
    static constexpr int kSlots = 3;
    static constexpr const char* kLumpName = "tyre_vfx";
    static constexpr const char* kDefaultEffect = "effects.drift";
    static constexpr const char* kBloodSound = "Surface_Blood";
    static constexpr float kFadeStep = 0.15f;

    // The three parameters of one wheel's effects, in their binding order.
    struct Factors {
        float skid = 0.0f;
        float velocity = 0.0f;
        float skidOnly = 0.0f;
    };

    ~CTyreParticles() override;
    // "vfx" names the default effect. 0.
    int Initialise(void* parameters) override;
    // Binds "WHEELS_ON_BLOOD" and loads the default effect early.
    void Attach(qvDynVehicle* vehicle, qvDynRig* rig) override;
    void Update(qvDynVehicle* vehicle, qvDynRig* rig) override;
    void Reset() override { Stop(); }
    void HandleCommand(const char* command) override { (void)command; }
    // The surface sound stopped and forgotten.
    void Stop();

    // One wheel's factors from its slip terms, as the update works them out: base the slide measure, load
    // the load term, speed the contact speed over the ground (for a record's velocity factor).
    static Factors ComputeFactors(float base, float load, float speed, const qvSubstanceHitEffects* record);
    // The slide measure of a wheel of a body of mass m: (|side force x side velocity| + |long force x slip
    // velocity x 0.5| - 2.5 W) / (5 W), W = m x 15 x 0.25.
    static float SlideMeasure(float sideForce, float sideVelocity, float longForce, float slipVelocity, float mass);
    // The load term: load / (-gravity x mass x share), 0 when the weight it divides by is not positive.
    static float LoadTerm(float load, float gravityY, float mass, float share);
    // The slot a wheel plays an effect of the name in (see above).
    int ChooseSlot(int wheel, const std::string& name);

    QV::VFXInstance* GetInstance(int wheel, int slot) const { return m_instances[Index(wheel, slot)]; }
    QV::Lump* GetLump(int wheel, int slot) const { return m_lumps[Index(wheel, slot)]; }
    const Factors& GetFactors(int wheel) const {
        QV_ASSERT_MSG(wheel >= 0 && wheel < kWheels, "a wheel index is one of the car's wheels");
        return m_factors[static_cast<std::size_t>(wheel)];
    }
    int GetSlot(int wheel) const {
        QV_ASSERT_MSG(wheel >= 0 && wheel < kWheels, "a wheel index is one of the car's wheels");
        return m_slot[static_cast<std::size_t>(wheel)];
    }
    const std::string& GetWheelEffect(int wheel) const {
        QV_ASSERT_MSG(wheel >= 0 && wheel < kWheels, "a wheel index is one of the car's wheels");
        return m_effect[static_cast<std::size_t>(wheel)];
    }
    const std::string& GetDefaultEffect() const { return m_defaultEffect; }
    qvSoundChannel* GetChannel() const { return m_channel; }
    qvSoundBuffer* GetSound() const { return m_sound; }

private:
    static std::size_t Index(int wheel, int slot) { return static_cast<std::size_t>(slot * kWheels + wheel); }
    void CreateEffects(qvDynVehicle& vehicle);
    void UpdateWheel(qvDynVehicle& vehicle, int wheel);
    void UpdateSound(const qvDynVehicle& vehicle);
    void StartSound(qvSoundBuffer* buffer, const qvDynVehicle& vehicle);
    // Stops and lets go of the playing channel (which stops following the car).
    void ReleaseChannel();
    void FadeSound();

    std::array<QV::Lump*, kWheels * kSlots> m_lumps{};             // the vehicle lump's children
    std::array<QV::VFXInstance*, kWheels * kSlots> m_instances{};  // their lumps hold them
    std::array<Factors, kWheels> m_factors{};
    std::array<int, kWheels> m_substance{-1, -1, -1, -1};
    std::array<const qvSubstanceHitEffects*, kWheels> m_record{};
    std::array<std::string, kWheels> m_effect;
    std::array<int, kWheels> m_slot{};
    std::string m_defaultEffect = kDefaultEffect;
    QV::Lump* m_parent = nullptr;  // the lump the effects hang under

    // The surface sound.
    bool m_wasOnBlood = false;
    bool m_fading = false;
    bool m_sameSound = false;
    qvSoundBuffer* m_candidate = nullptr;
    int m_candidateId = -1;
    qvSoundBuffer* m_sound = nullptr;       // playing (not counted: the audio system keeps its buffers)
    qvSoundBuffer* m_savedSound = nullptr;  // the driving sound while on blood
    qvSoundChannel* m_channel = nullptr;    // one counted reference
    int m_soundId = -1;
    int m_previousId = -1;
    float m_baseVolume = 1.0f;
    qvDynRigControl* m_wheelsOnBlood = nullptr;
};

// Registers "TyreParticles" (replacing an earlier registration).
void TyreParticles_Register();
