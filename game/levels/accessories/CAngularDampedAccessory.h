// CAngularDampedAccessory ("AngularDampedAccessory"): a standard accessory whose body physics moves freely
// but whose spin is damped, and which a spring may draw back to where it was placed (swinging signs,
// hanging objects).
//
// Keys of the description text (after the standard accessory's): "damper" (default 100: per axis the spin
// keeps exp(-(damper / moment of inertia x step seconds)) of itself each step) and "spring" (default 0,
// none: the strength of a spring from the body's joint anchor, or its origin without a joint, to that point
// where it was placed).
//
// The damped body is the template root's, or its first child's when the root has none. Each mechanics
// step (before the world steps) every live body of that lump gets one angular damping record and, with a
// spring, one spring record for that step; the records of the step before are taken away first. A body
// its owner is placing this step (its placement state is not 0) is left alone.
//
// Threads: the game-update thread (the mechanics step).
#pragma once

#include <cstdint>
#include <vector>

#include "game/levels/accessories/CStandardAccessory.h"

struct qvDynConstraint;

inline constexpr float kQvDefaultAngularDamper = 100.0f;

class CAngularDampedAccessory : public CStandardAccessory {
public:
    static constexpr const char* kClassName = "AngularDampedAccessory";

    ~CAngularDampedAccessory() override;

    // The standard set-up, then the keys and the damped body; without one it logs and damps nothing.
    int Initialise(qvDynAccessoryType* type, const char* parameters) override;
    // The standard hand-over; a body of the damped lump is damped from the next step on.
    void AttachBody(QV::Lump* lump, QV::Lump* touching) override;
    // The body is no longer damped (its records go at once).
    void DetachBody(QV::Lump* lump) override;
    // Forgets every body and record, then the standard reset.
    void Reset() override;

    // ---- Stage 1 of each mechanics step: this step's records; true (the node goes) once no body is left ----
    bool Run(void* data, int stage) override;
    void AddStepRecords();

    float GetDamper() const { return m_damper; }
    float GetSpring() const { return m_spring; }
    // The template lump whose body is damped, or null.
    QV::Lump* GetDampedLump() const { return m_dampedLump; }
    std::size_t GetBodyCount() const { return m_bodies.size(); }

private:
    struct DampedBody {
        QV::Lump* lump;
        qvPhysicsObject* body;
        qvV3 anchor;       // in the body's space
        qvV3 restPoint;    // the anchor where the lump was placed, in world space
        qvDynConstraint* damping = nullptr;
        qvDynConstraint* spring = nullptr;
    };
    void DropRecords(DampedBody& entry);
    void DropStep();
    bool IsDampedLump(const QV::Lump* lump) const;

    float m_damper = kQvDefaultAngularDamper;
    float m_spring = 0.0f;
    QV::Lump* m_dampedLump = nullptr;
    std::vector<DampedBody> m_bodies;
    qvDynStageNode* m_stepNode = nullptr;
};
