// CSkidMarks: the game's skid marks on a vehicle's wheels. It is the engine's marks module with three game
// rules on top: a wheel that rolls through a blood (or oil) pool lays marks of the pool's colour, whether it
// slides or not, for two seconds after it was last in the pool; a wheel whose tyre is gone lays none; every
// other wheel takes the skid colour of the surface under it. The number of wheels found in a pool each
// update goes to the rig control "WHEELS_ON_BLOOD", which the tyre effects read.
//
// Rig controls: "TYRE_LOST_FLAGS" (bit i: wheel i has lost its tyre), "SKIDMARKS_ENABLED" (0 stops the
// module, counts included) and "WHEELS_ON_BLOOD" (written), each made with 0 when the rig lacks it.
//
// Made by class name ("SkidMarks") with the race's pool query as the creation value (null: no pools, so
// no blood marks); the query is borrowed and outlives the race's vehicles.
//
// Threads: as the engine's marks module (Update in the rig pass, the rest on the game-update thread).
#pragma once

#include <cstdint>

#include "engine/dynamics/wheels/qv_DynSkidMarks.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"

class IBloodPoolManager;
struct qvDynRigControl;

class CSkidMarks final : public qvDynSkidMarks {
public:
    // A blood mark's timer after the wheel was last in the pool, in seconds.
    static constexpr float kBloodSeconds = 2.0f;
    // The pool query's radius round the vehicle, and the share of a pool's radius a wheel must be within.
    static constexpr float kPoolSearchRadius = 3.0f;
    static constexpr float kInPoolShare = 0.25f;
    static constexpr std::uint32_t kBloodAlpha = 0x81000000u;

    explicit CSkidMarks(IBloodPoolManager* pools = nullptr) : m_pools(pools) {}

    // Binds the three controls and makes the marks' lump the first child of the vehicle's lump.
    void Attach(qvDynVehicle* vehicle, qvDynRig* rig) override;
    // The rules above, then the marks of this frame (nothing during a replay's playback or while the
    // marks are switched off).
    void Update(qvDynVehicle* vehicle, qvDynRig* rig) override;

    // The rules of one update with a time step (seconds): the blood test, the lost tyres and the surface
    // colours; the number of wheels found in a pool.
    int ApplyWheelRules(const qvDynVehicle& vehicle, float step);

    float GetBloodTimer(int wheel) const {
        QV_ASSERT_MSG(wheel >= 0 && wheel < 4, "a wheel index is one of the car's four wheels");
        return m_bloodTimers[wheel];
    }
    IBloodPoolManager* GetPools() const { return m_pools; }

    // A pool colour as a mark colour: 0x81RRGGBB, each channel the float times 255, truncated.
    static std::uint32_t BloodColourOf(const qvColour& colour);

private:
    IBloodPoolManager* m_pools;  // borrowed
    float m_bloodTimers[4] = {};
    qvDynRigControl* m_tyreLost = nullptr;
    qvDynRigControl* m_enabled = nullptr;
    qvDynRigControl* m_wheelsOnBlood = nullptr;
};

// Registers "SkidMarks" with the pool query as every new module's (replacing an earlier registration).
void SkidMarks_Register(IBloodPoolManager* pools);
