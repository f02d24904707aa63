// CVehicleCallbacks: the vehicle's answers to the engine's callbacks outside the step: its body's water
// contact, activation and collision reports, its packed sub-state, the cameras' questions and the trigger
// volumes. Methods in vehicle/object/CVehicle.cpp (the volume listener: CVehicleRaceSession.cpp).
#pragma once

#include "game/vehicles/vehicle/object/CVehicleStep.h"

class CVehicleCallbacks : public CVehicleStep {
public:
    // ---- Water, wall climbing, sliding ----
    // The body is in water: the splash handler is told, then (not for a replay) the under-water flag
    // follows the submersion with hysteresis, and a vehicle able to drive under water halves the body's
    // water value.
    void OnWaterContact(qvPhysicsObject* contact, float submersion, bool replay);
    // After the ground casts of a wall climber: the contact normals of the wheels in contact pull the
    // body towards the surface (nothing when no wheel is in contact).
    void ApplyWallClimbCast(const qvV3* contact_normals, int count);
    // The dynamics' ground casts of this vehicle's dynamics vehicle have found the wheels' contacts: a wall
    // climber is pulled towards what the wheels in contact touch.
    void OnWheelsCast(const qvDynVehicle* vehicle, const qvDynWheelContact* contacts, int count) final;
    // The slide timer, one reading per call; true while it runs.
    bool UpdateSlideTimer();

    // ---- Sub-state (46 bytes) ----
    int GetStateSize() override { return kVehicleStateSize; }
    void WriteState(std::uint8_t* destination) override;
    void ReadState(const std::uint8_t* source) override;
    // Kept beside each record made on this machine, never sent: the damage bookkeeping a step reads (the
    // body's last impact, its time and point, the repeated-hit timer, the last damage time) and the
    // checkpoint progress (where the car stood when its crossings were last looked for). A rewind puts it
    // back with the record, so that a re-run step does not see an impact of a step the rewind took back
    // (the collision shape holds its points back after a recent impact), and a re-run step that crosses a
    // gate again finds that crossing again: from the newest step's place the re-run found none, the rules
    // (taken back with the rewind) never heard of the gate, and the car was sent back for it. The car's
    // mass properties too: the rewind of the damage log shares the mass out over the parts on the car, where
    // the step it goes back to may have run with the mass of before a part came off (the shape rebuild
    // that takes the part's share off waits for the car to move). And the collisions and damage requests
    // the step left queued for the next step's damage frame (KeptDamageQueues.h).
    int GetLocalStateSize() override;
    void WriteLocalState(std::uint8_t* destination) override;
    void ReadLocalState(const std::uint8_t* source) override;

    // ---- Collision delegate ----
    void OnCollision(const qvDynCollisionReport& report) override;
    void OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) override { (void)body, (void)other; }
    void OnStepContact(qvPhysicsObject* body, qvPhysicsObject* other, std::uintptr_t value) override {
        (void)body, (void)other, (void)value;
    }
    // Whether a report goes to the structure: impulse above half the collision threshold, and the other
    // party not a pedestrian's or a powerup's lump.
    static bool ReportReachesStructure(const qvDynCollisionReport& report, float collision_threshold);

    // ---- Body delegate ----
    // The vehicle takes the rig's place as its body's delegate, so it passes activation on to the rig,
    // which keeps the chain of active rigs by them.
    void OnActivated(qvPhysicsObject* body) override { m_rig.OnActivated(body); }
    void OnDeactivated(qvPhysicsObject* body) override { m_rig.OnDeactivated(body); }
    // The body's water contact (contact record, submersion, replay flag).
    void OnImpact(qvPhysicsObject* body, float value, int flag) override { OnWaterContact(body, value, flag != 0); }

    // ---- Camera target ----
    void GetMatrix(qvM34* out) override;
    // As a watcher of the race's debris: where the vehicle is.
    qvM34 GetDebrisObserverMatrix() override {
        qvM34 matrix{};
        GetMatrix(&matrix);
        return matrix;
    }
    void GetBounds(float out[6]) override;
    // How far above the vehicle's position (its matrix's origin) a player's name tag floats: the top of
    // the body's collision box, so that the tag sits on the roof whatever the car's size. The set-up file
    // keeps no height of its own for it. 0 without a body, and never below the origin.
    float GetTagHeight() const;
    void GetPosition(qvV3* out) override;
    void GetVelocity(qvV3* out) override;
    void GetAngularVelocity(qvV3* out) override;
    bool IsExternallyMoved() override;
    bool IsBraking() override;
    bool IsAccelerating() override;
    int TakeWasPlaced() override;
    bool GetWaterFlag() override { return HasFlag(kVehicleFlag_UnderWater); }
    qvPhysicsObject* GetWaterPlane() override;
    const std::uint32_t* GetCameraAnchor() override { return m_motionRecord; }
    void GetLookPivot(qvV3* out) override;
    bool IsRocking() override { return UpdateSlideTimer(); }
    bool UsesOwnUp() override { return m_specialSurface != 0; }
    bool GetGroundNormal(qvV3* out) override;
    bool GetCameraOffsets(float* distance, float* tilt) override;
    void SetBodyVisible(bool visible) override;
    const char* GetName() override { return m_name.c_str(); }
    // The car lot's record of the vehicle name (null without a lot or a record).
    const ITargetSpecificCameraDetails* GetCameraDetails() override;
    int GetOwnerNumber() override;
    QV::Lump* GetLump() override;
    float GetWaterValue() override;
    bool GetInCarPosition(qvV3* out) override;
    void SetDriverAnimation(int state) override { (void)state; }
    void AttachToDriver(QV::Lump* lump) override { (void)lump; }
    void ResetDriverAnimation() override {}
    // The camera at the first of the vehicle's driver figures thrown out less than the eject camera time ago.
    void ApplyEjectView(QV::Lump* camera) override;
    // Handed to each of the vehicle's driver figures (null: none).
    void SetViewerPosition(const qvV3* position) override;
    int GetWheelsOnGround() override;

    // ---- Static volume listener (the interactive tutorial's trigger volumes) ----
    // Entered and still inside: a gameplay event {"id" = 12, "volume_name"} for the race's tutorial when it
    // follows this vehicle. Left: nothing.
    void OnVolumeEvent(const QV::SStaticVolumeEvent* event) override;
    // The vehicle lump's world position.
    const qvV3* GetPosition() override;

protected:
    using CVehicleStep::CVehicleStep;

private:
    // The first six bytes of the packed state: the flags and the four counters.
    void WriteState6(std::uint8_t* destination) const;
};
