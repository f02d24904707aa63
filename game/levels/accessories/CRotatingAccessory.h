// CRotatingAccessory ("RotatingAccessory"): a level accessory that spins about an axis at a fixed rate
// (windmills, fans, turntables). Each placed instance is an animated accessory instance whose motion this
// type gives: the pose at a time is the placed orientation turned by (t mod period) x rate about the axis,
// about the joint anchor of the template's body when it is jointed, else about the lump's own origin.
//
// Keys of the description text: "speed" (degrees per second; 0 when absent: it keeps its placed
// orientation) and "axis" (three floats, default (0, 1, 0)). A template root hinged to its parent or the
// world (angular joint state 2) turns about the hinge's free axis instead, whatever "axis" says.
//
// Threads: the game-update thread (binding) and the animated accessories' bucket jobs (Animate, which only
// reads the type).
#pragma once

#include <cstdint>

#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/levels/accessories/AccessoryMotion.h"
#include "game/levels/accessories/CStandardAccessory.h"

// The lowest speed value an instance is given, so that a slow turner can still be knocked off its motion.
inline constexpr float kQvRotatingMinAngularSpeed = 0.1f;
// Below this squared length the hinge's free axis is taken as X.
inline constexpr float kQvRotatingAxisEpsilon = 1.4210855e-14f;

// The turning pieces, shared by the type and its tests.
// The rotation by an angle (radians) about a unit axis, rows in the row-vector convention.
qvM33 Rotating_AxisRotation(const qvV3& axis, float radians);
// The whole-millisecond period of a turn at a speed in degrees per second; 0 for a speed of 0 (or one so
// fast that a turn takes less than a millisecond: the angle is then taken without wrapping).
std::int32_t Rotating_PeriodMs(float degreesPerSecond);
// The angular speed value of an instance: twice the spin in radians per second, at least 0.1.
float Rotating_AngularSpeedValue(float degreesPerMs);
// Bounds that hold the box in every orientation about the point: +-r on each axis, r the length of the
// box's farthest extent from the point per axis.
qvBox Rotating_SweptBounds(const qvBox& box, const qvV3& pivot);

class CRotatingAccessory : public CStandardAccessory {
public:
    static constexpr const char* kClassName = "RotatingAccessory";

    using CStandardAccessory::Initialise;
    // The collision-audio settings of the description text (the standard accessory's); 0.
    int Initialise(void* argument) override { return CStandardAccessory::Initialise(argument); }
    // Reads "speed" and "axis" (the standard set-up is not run); the hinge axis overrides "axis".
    int Initialise(qvDynAccessoryType* type, const char* parameters) override;
    // An animated accessory instance for the lump (kept by the lump), with its angular speed value and
    // collision audio.
    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override;
    bool AllowsJointing(QV::Lump* lump) override { (void)lump; return false; }
    void Reset() override {}

    // ---- The motion (through the motion part) ----
    // The placed orientation turned by the angle at the time, about the hinge point when there is one; true.
    bool Animate(qvDynAnimatedAccessoryInstance* instance, qvM34* out, std::int32_t timeMs);
    // The lump's matrix, and bounds that hold the body in every orientation (all 0 without a body).
    void GetBoundsAndMatrix(qvDynAnimatedAccessoryInstance* instance, qvBox* bounds, qvM34* placement);
    qvIDynAnimatedAccessoryDelegate* GetMotion() { return &m_motion; }

    const qvV3& GetAxis() const { return m_axis; }
    float GetDegreesPerMs() const { return m_degreesPerMs; }
    std::int32_t GetPeriodMs() const { return m_periodMs; }
    // The angle (degrees) at a time.
    float AngleAt(std::int32_t timeMs) const;

private:
    // The template root's body, whose hinge point and box the motion uses (null without one).
    const qvPhysicsObject* TemplateBody() const;

    AccessoryMotion<CRotatingAccessory> m_motion{*this};
    qvDynAccessoryType* m_owner = nullptr;
    qvV3 m_axis{0.0f, 1.0f, 0.0f};
    float m_degreesPerMs = 0.0f;
    std::int32_t m_periodMs = 0;
};
