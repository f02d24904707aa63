// CVehicleStep: the vehicle's part of each mechanics step: the driver's controls, the pre-step and
// post-step work, the replay records, the oil pools, the motion history, and the rig's callbacks that run
// them. Methods in vehicle/object/CVehicleStep.cpp (RefreshMotionRecord: CVehicle.cpp).
#pragma once

#include "game/vehicles/vehicle/object/CVehicleDamageEntry.h"

class CVehicleStep : public CVehicleDamageEntry {
public:
    // ---- Step update ----
    // Without a driver only the systems damage steps; with one the controls are read.
    void UpdateDriverControls();
    // The per-step work, under the vehicle step lock: controls, the wreck's oil leak, the oil pools under
    // the wheels and their slow-down counters.
    void PreStep();
    // A frozen vehicle is held at zero linear velocity.
    void PostStep();
    void ReportStep();
    // Collision bits and contacts note an interaction.
    void AfterWorldStep();
    // True when the vehicle is hidden (its lump not shown).
    bool PrerenderPrepare();
    // The shadow and skid-mark switches from the detail levels; true when frozen or hidden.
    bool PrerenderUpdate();
    // Records the control byte as one "VehicleParameters" replay event (nothing while the type is not
    // registered).
    void RecordControls();
    // Bit 0 "BRAKE" above 0.1, bits 1-4 "GEAR" + 1, bit 5 "LIGHTS_PURSUIT", bit 6 "LIGHTS_DEACTIVATED".
    std::uint8_t GetControlByte();
    // While the action replay records: the replay flag byte as one "VehicleFlags" item (nothing while the
    // type is not registered).
    void RecordFlags();
    // The replay flag byte (kVehicleReplayFlag_*): wrecked, under water, on the special surface, wall climber.
    std::uint8_t GetReplayFlagByte() const;
    // A played-back flag byte: the replay wrecked byte, the under-water flag and the special-surface byte.
    void ApplyReplayFlagByte(std::uint8_t byte);
    // An oil pool found near the vehicle: every dynamics wheel within a quarter of its radius of a thin
    // pool (value below 0.1, Vehicle_PoolSpillValue) loses its grip for 50 steps.
    void ApplyOilPool(const qvV3& point, float radius, float value);
    // The queued oil spills are carried out and the queue emptied (the race's before-step work).
    static void ProcessPendingOilSpills();
    // After each step: the velocities into the body's "previous" slots, the in-step flag cleared, a motion
    // sample taken.
    void AfterStepReset();
    // Every part that came off and lies in the world (a panel knocked off, a wheel torn away) goes back under
    // the vehicle, out of the world: the vehicle owns its parts' lumps and its wheels' models and takes them
    // with it when it goes, so none may stay in the level's tree, which goes first. The race calls it for
    // every vehicle before the level unloads.
    void ReclaimLooseParts();
    // One sample of the body's velocities (zeros when asked) into both rings; a ring's first sample fills
    // it whole. Then the averages of the last 18 and the smallest of them.
    void AddMotionSample(bool zero);
    // Takes the newest sample back out of both rings (the index steps back, 0 wrapping to the last slot)
    // and recomputes the averages: a step undone by a damage replay is sampled again when it is re-run.
    // Nothing while the history has not started.
    void StepMotionHistoryBack() final;
    void UpdateMotionAverages();
    // Wheels on the ground, upright (up axis y above the sine given), no body contact bits, not under
    // water and no wheel touching something from below.
    bool IsFitForRecoveryPoint(float sine_verticality) const;

    // Fills the motion record: 0, then two words of the body's state record.
    void RefreshMotionRecord();

    // ---- Before the step ----
    // Once per step, before it (the race's pre-step, outside the rigs' jobs), while a script asks for it: a
    // wasted car is repaired; one that is not wasted (any more) drops the request.
    void KeepRepairedWhileWasted();

    // ---- Rig delegate: the step update fills these ----
    // The rig's ten callbacks, slot by slot.
    void UpdateControls(qvDynRig* rig) override;       // UpdateDriverControls
    void PreProcessDynamics(qvDynRig* rig) override;   // PreStep
    void PostProcessDynamics(qvDynRig* rig) override;  // PostStep
    void EndStep(qvDynRig* rig) override { (void)rig; }
    void ReplayStep(qvDynRig* rig) override;           // ReportStep
    void PostDynamics(qvDynRig* rig) override;         // AfterWorldStep
    void Prerender(qvDynRig* rig) override;            // PrerenderPrepare
    void PrerenderNonPeer(qvDynRig* rig) override;     // the vehicle's pre-render work
    void PostPrerender(qvDynRig* rig) override;        // RecordControls, RecordFlags
    int GetPrerenderPriority() override { return m_priority; }

protected:
    using CVehicleDamageEntry::CVehicleDamageEntry;

private:
    // The driver's controls into the rig; true when the driver handed new ones.
    bool ReadControls(bool in_pre_step);
    // The recovery controller's step under the vehicle-state lock, then, with a driver, its wobble update
    // with the state kept in flag bits 10 and 11.
    void StepRecovery();
    // While "WHEEL_SPIN" is held (flag bit 4): full traction and half the base rear grip, as overrides of
    // the unrecorded dummy source; both end when it is let go.
    void UpdateSlipperyWheelSpin();
    // A local human's vehicle tells the race where it is.
    void StoreLocalHumanPosition();
};
