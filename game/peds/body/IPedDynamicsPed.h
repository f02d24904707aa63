// IPedDynamicsPed: what a ped body's dynamics instance asks of the figure that owns the body. CPed (a
// pedestrian) implements it, and so does a vehicle's graphical driver; the body instance only sees this
// face, so a driver's body and a pedestrian's body run through the same code.
//
// The order of the operations is the order the body code relies on; a figure that has no meaning for one
// (a driver is never pushed) answers the neutral value.
//
// Threads: Update runs in the engine's parallel body jobs, one body per job at a time; the rest on the
// game-update thread. The rag-doll and kill operations take the global ped lock (PedLock_Acquire).
#pragma once

#include <cstdint>

class CPed;
struct qvPhysicsObject;

class IPedDynamicsPed {
public:
    virtual ~IPedDynamicsPed() = default;

    // Down: the low-level state is above 1 (knocked down, dead or exploded).
    virtual bool IsRagDoll() = 0;
    // The state becomes knocked down (true) or normal (false) with the time; the answer is the new state.
    virtual int SetRagDoll(bool on) = 0;
    virtual void SetDormant(bool on) = 0;
    // Non-zero while the figure is switched off: nothing of it is updated then.
    virtual bool IsDormant() = 0;
    // Blown up and the explosion's settle time reached.
    virtual bool IsDeathSettled() = 0;
    // A slow vehicle pushes the figure: its body stays dynamic without going rag-doll.
    virtual bool IsBeingPushed() = 0;
    virtual void ReattachToParent() = 0;
    virtual void DetachFromParent() = 0;
    virtual bool IsAttachedToParent() = 0;
    // Puts the body back under its parent when it was taken off.
    virtual void EnsureAttached() = 0;
    // The per-step update with the mechanics step in milliseconds.
    virtual void Update(std::int32_t stepMs) = 0;
    // The per-frame animation with the frame time in seconds, and its replay form.
    virtual void AnimateBody(float seconds) = 0;
    virtual void AnimateBodyReplay() = 0;
    virtual void OnVehicleContact() = 0;
    virtual void OnAccessoryContact() = 0;
    virtual void OnGroundContact(qvPhysicsObject* contact) = 0;
    // hit may be null; the figure then takes no credit from it.
    virtual void Kill(void* hit, bool withCredit, bool creditFlag, bool silent) = 0;
    virtual void BlowApart(bool withCredit) = 0;
    // The "Thud" reaction to a hit by another body (null: none).
    virtual void Thud(qvPhysicsObject* other) = 0;
    // Alive: the low-level state is below 3.
    virtual bool IsAlive() = 0;
    virtual void Die(bool withCredit) = 0;
    virtual void Splat() = 0;
    virtual void Squish() = 0;
    virtual void Explode() = 0;
    // The state becomes cycling with the current mechanics time.
    virtual void ResetState() = 0;
    // The pedestrian itself; null for a driver.
    virtual CPed* GetPed() = 0;
};
