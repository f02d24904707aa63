// CStandardAccessory: the game's ordinary accessory behaviour, the custom type an accessory description
// names ("StandardAccessory", also given to every type that names none). One object serves every instance
// of its type: it reads the type's tuning keys once, prepares the type's template (group, body flags,
// delegates, ground and special mesh parts, centre of mass, the "Rotator" lump of simple rotation), binds
// each new instance (its dynamics instance, collision audio, simple rotation, recovery exclusions), answers
// its bodies' collision reports (weapon hits, who to blame, collision audio and, with "vehicle_vfx", the
// substance effect of the level face they slide on) and turns the rotators every dynamics step.
//
// Keys of the description text (the "CustomAccessoryType" block of "[APP_DATA]"): "weapon",
// "damage_magnifier", "damage_magnifier_X"/"_Y"/"_Z" (each one present sets the whole directional vector to
// its value on its own axis, so the last one present wins), "speed_sensitive_damage_magnifier",
// "special_flags", "dont_target", "force_target", "disable_pinball", "recovery_exclusion_radius",
// "vehicle_vfx", "simple_rotate" (seconds per turn about the local Y axis); the audio keys are
// AccessoryAudioSettings'.
//
// Threads: the thread that steps the dynamics and runs the race logic.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_StageHandlers.h"

struct AccessoryAudioSettings;
struct qvDynStageNode;
class CStandardAccessory;

// The dynamics instance every lump of a standard accessory carries (shared by all of them).
class CStandardAccessoryInstance : public qvIDynInstance {
public:
    explicit CStandardAccessoryInstance(CStandardAccessory& owner) : m_owner(owner) {}
    int Initialise(void* argument) override { (void)argument; return 0; }
    void Bind(QV::Lump* instance, qvDynAccessoryType* type) override { (void)instance, (void)type; }
    bool OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) override;
    void OnDeactivate(QV::Lump* lump) override;

private:
    CStandardAccessory& m_owner;
};

// Told when a vehicle touches a standard accessory, so that its weapons can hit it. The power-ups install it.
using AccessoryWeaponHitHook = void (*)(QV::Lump* accessory, QV::Lump* vehicleLump, const qvDynCollisionReport& report);
void StandardAccessory_SetWeaponHitHook(AccessoryWeaponHitHook hook);

class CStandardAccessory : public qvDynCustomAccessoryType,
                           public qvIDynCollisionDelegate,
                           public qvIDynSimpleObjectDelegate,
                           public qvIDynStageHandler {
public:
    // Simple rotation: below this a turn would take 0 ms.
    static constexpr float kMinRotatePeriod = 0.001f;
    static constexpr const char* kRotatorName = "Rotator";

    CStandardAccessory();
    // Deletes the audio settings and leaves the step list.
    ~CStandardAccessory() override;

    // ---- Creation (qvIClassFactoryBase): the audio settings of the description text; 0 ----
    using qvDynCustomAccessoryType::Initialise;
    int Initialise(void* argument) override;
    // ---- The custom type ----
    // Reads the keys and prepares the type's template, once per type.
    int Initialise(qvDynAccessoryType* type, const char* parameters) override;
    // Binds a new instance.
    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override;
    void OnInstanceReleased(QV::Lump* instance) override { (void)instance; }
    void OnNoFreeBody(QV::Lump* lump) override { (void)lump; }
    bool AllowsJointing(QV::Lump* lump) override { (void)lump; return true; }
    void Update(void* argument) override { (void)argument; }
    // Releases the step callback and forgets the rotators.
    void Reset() override;

    // ---- The collision delegate ----
    void OnCollision(const qvDynCollisionReport& report) override;
    void OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) override { (void)body, (void)other; }
    void OnStepContact(qvPhysicsObject* body, qvPhysicsObject* other, std::uintptr_t value) override {
        (void)body, (void)other, (void)value;
    }

    // ---- The simple-object delegate: the defaults; the step's contact mode 10; the water splash ----
    int OnContactMode(qvPhysicsObject* body, qvPhysicsObject* other) override { (void)body, (void)other; return 10; }
    // A body in water each step (value: its submersion; flag: a replay's): its splash.
    void OnImpact(qvPhysicsObject* body, float value, int flag) override;

    // ---- The dynamics step (stage 3) while rotators turn: false, the callback stays ----
    bool Run(void* data, int stage) override;
    // The rotators' matrices at the time (ms).
    void TurnRotators(std::int32_t timeMs);

    // The pooled lump came to life: its body's simple-object delegate becomes this object.
    virtual void AttachBody(QV::Lump* lump, QV::Lump* touching);
    // The pooled lump's body goes back to its pool.
    virtual void DetachBody(QV::Lump* lump);
    const qvM34* GetLocalMatrix(QV::Lump* lump) const;

    void SetIgnoreAccessoryHits(bool on) { m_ignoreAccessoryHits = on; }
    void SetDontTarget(bool on) { m_dontTarget = on; }
    bool GetIgnoreAccessoryHits() const { return m_ignoreAccessoryHits; }

    // The tuning other subsystems read.
    qvDynAccessoryType* GetType() const { return m_type; }
    AccessoryAudioSettings* GetAudioSettings() const { return m_audio.get(); }
    float GetMeshDensity() const { return m_meshDensity; }
    float GetDamageMagnifier() const { return m_damageMagnifier; }
    const qvV3& GetDirectionalDamageMagnifier() const { return m_directionalMagnifier; }
    bool GetDontTarget() const { return m_dontTarget; }
    bool GetForceTarget() const { return m_forceTarget; }
    float GetSpeedSensitiveDamageMagnifier() const { return m_speedSensitiveMagnifier; }
    std::uint32_t GetSpecialFlags() const { return m_specialFlags; }
    bool HasGroundParts() const { return m_hasGroundParts; }
    bool GetWakeOnStart() const { return m_wakeOnStart; }
    void SetWakeOnStart(bool on) { m_wakeOnStart = on; }
    bool GetVehicleVfx() const { return m_vehicleVfx; }
    float GetRecoveryExclusionRadius() const { return m_recoveryExclusionRadius; }
    float GetSimpleRotatePeriod() const { return m_simpleRotatePeriod; }
    const std::vector<QV::Lump*>& GetRotators() const { return m_rotators; }
    bool HasStepCallback() const { return m_stepCallback != nullptr; }
    QV::Lump* GetLastInstance() const { return m_lastInstance; }

private:
    void ReadKeys(const std::string& text, bool* weapon, bool* disablePinball);
    void SetUpSimpleRotation();
    void PrepareTemplate(bool disablePinball);
    void MarkMeshParts(QV::Lump* lump);
    void ComputeMeshDensity(QV::Lump* lastBody, int bodies);
    void RunCollisionAudio(const qvDynCollisionReport& report, QV::Lump* lump);
    void SpawnSubstanceEffect(const qvDynCollisionReport& report, QV::Lump* lump);
    void AttributeHit(QV::Lump* lump, QV::Lump* other);

    std::unique_ptr<AccessoryAudioSettings> m_audio;
    qvDynAccessoryType* m_type = nullptr;
    float m_meshDensity = 0.0f;
    float m_damageMagnifier = 1.0f;
    qvV3 m_directionalMagnifier{};
    bool m_dontTarget = false;
    bool m_forceTarget = false;
    float m_speedSensitiveMagnifier = 1.0f;
    std::uint32_t m_specialFlags = 0;
    bool m_hasGroundParts = false;
    bool m_ignoreAccessoryHits = false;
    bool m_wakeOnStart = false;
    bool m_vehicleVfx = false;
    float m_recoveryExclusionRadius = 0.0f;
    float m_simpleRotatePeriod = 0.0f;
    QV::Lump* m_lastInstance = nullptr;
    QV::Lump* m_lastInstanceParent = nullptr;
    std::vector<QV::Lump*> m_rotators;
    qvDynStageNode* m_stepCallback = nullptr;
    CStandardAccessoryInstance m_instance;
};

// The mesh density value of a body's collision mesh: 0 above 500 elements a unit of volume, 0.5 above 200,
// 1 above 100, else 2, then at most half the cube root of the volume; 0 for a mesh without volume.
float StandardAccessory_MeshDensity(int elements, float volume);
