// CBreakableStopforLargeForce / CBreakableStopforLargeForceLinear: the breakables a rigid-body animation
// gives its bodies so that a moving body gives way instead of crushing what it pushes. "Breaking" detaches
// nothing: the pushing body is slowed so that the force stays at the maximum, and a small loose object
// (a pedestrian's lump) squeezed between the body and something else is taken out of the world.
//
// ShouldBreak (body B, force F, the step's contact rows) with M the maximum force, for the plain kind:
//   1. F not above M, or no rows: no.
//   2. The strongest row (largest impulse above 0, the first on ties) of B that is not an angular row
//      (kind bit 0x40); O its other body (none against the level: no).
//   3. P = the impulses between O and B, Q = those between O and anything else, each a row's normal on
//      O's side in world axes times its impulse (negated when O is the row's second body).
//   4. O is not squeezed hard enough when 0.5 x M > -(P.Q) / max(|P|, |Q|) (with |P| = |Q| = 0 it is not
//      squeezed at all): no.
//   5. B not moving into O at the row's point (its velocity along the normal on B's side not below 0): no.
//   6. O of group 48: no. O of groups 49 to 51 without a joint parent: ratio 0 and O's whole hierarchy is
//      sent out of the world: yes.
//   7. Otherwise ratio M / F, B's velocities scaled by it: yes.
// The linear kind takes steps 1 (without the row count) to 5, with B's linear velocity alone in step 5,
// and then answers yes with ratio M / F, changing nothing.
//
// Break (body B, rows): the rows are a null-terminated list of contact pointers (none: nothing happens).
// The leading factor f of B's strongest row gives a scale s (1 above 0.9, 0 below 0.1, else
// (f - 0.1) x 1.25); every body of the hierarchy from B's lump up to the lump of the template root's pool
// entry (never past an instance root into the pool root) has its lump put where the body is and its
// velocities scaled by s.
//
// One object serves every body of an accessory type; the type owns and deletes it, so neither kind is
// counted (AddRef answers the object, Release does nothing).
//
// Threads: the thread that runs the mechanics step.
#pragma once

#include <cstdint>

#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsObject.h"

// Lump groups (the low byte of ownerType): a pedestrian's body never stops the push; its loose parts are
// taken out of the world when squeezed.
inline constexpr std::uint8_t kQvGroupNeverStops = 48;
inline constexpr std::uint8_t kQvGroupSqueezedFirst = 49;
inline constexpr std::uint8_t kQvGroupSqueezedLast = 51;

// The strongest contact row of a body among the rows (count rows, or up to a null entry when count is
// negative): the largest impulse above 0 (the first on ties) of a row that is not angular and involves
// the body; null when there is none. Without positive, any row of the body counts (the first of the
// largest impulse).
const qvPhysicsContact* StopForce_StrongestRow(const qvPhysicsObject* body, qvPhysicsContact* const* rows, int count,
                                               bool positive = true);
// The scale Break gives velocities for a leading factor.
float StopForce_BreakScale(float factor);

class CBreakableStopforLargeForceBase : public qvIDynBreakableObject {
public:
    CBreakableStopforLargeForceBase(float maxForce, QV::Lump* templateRoot) : m_maxForce(maxForce), m_templateRoot(templateRoot) {}

    int Initialise(void* argument) override { (void)argument; return 0; }
    void SetImpulseScale(float scale) override { (void)scale; }
    void Break(QV::Lump* lump, void* rows) override;
    qvIDynBreakableObject* AddRef() override { return this; }
    void Release() override {}
    void Reset() override {}
    const char* GetDescription() override { return nullptr; }
    int WriteDescription(char* buffer, int room) override { (void)buffer, (void)room; return 0; }

    float GetMaxForce() const { return m_maxForce; }
    QV::Lump* GetTemplateRoot() const { return m_templateRoot; }

protected:
    // Steps 2 to 5 of ShouldBreak; the other body when the push may be limited.
    // The linear kind takes the strongest row of the body whatever its impulse and B's linear velocity alone.
    qvPhysicsObject* Squeezed(qvPhysicsObject* body, qvPhysicsContact* const* rows, int count, bool linear) const;
    // Where the body's lump is put on a break: the body's own world matrix, or (linear) the pushing body's.
    virtual const qvM34& BreakMatrix(const qvPhysicsObject* body, const qvPhysicsObject* pusher) const = 0;
    virtual void ScaleBody(qvPhysicsObject* body, float scale) const;

    float m_maxForce;
    QV::Lump* m_templateRoot;
};

class CBreakableStopforLargeForce final : public CBreakableStopforLargeForceBase {
public:
    using CBreakableStopforLargeForceBase::CBreakableStopforLargeForceBase;
    bool ShouldBreak(QV::Lump* lump, float force, void* rows, int count, float* ratio) override;

private:
    const qvM34& BreakMatrix(const qvPhysicsObject* body, const qvPhysicsObject* pusher) const override {
        (void)pusher;
        return body->worldMatrix;
    }
    void ScaleBody(qvPhysicsObject* body, float scale) const override;
};

class CBreakableStopforLargeForceLinear final : public CBreakableStopforLargeForceBase {
public:
    using CBreakableStopforLargeForceBase::CBreakableStopforLargeForceBase;
    bool ShouldBreak(QV::Lump* lump, float force, void* rows, int count, float* ratio) override;

private:
    const qvM34& BreakMatrix(const qvPhysicsObject* body, const qvPhysicsObject* pusher) const override {
        (void)body;
        return pusher->worldMatrix;
    }
};
