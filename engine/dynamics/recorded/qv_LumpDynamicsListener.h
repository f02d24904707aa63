// qvLumpDynamicsListener: what the owner of a lump (a vehicle, a pedestrian, an accessory) hears from the
// dynamics layer about the lump's body. A lump holds at most one, in its dynamicsListener field; the
// owner installs it and removes it before it goes. Every operation has an empty default, so an owner
// overrides only what it follows.
//
// Threads: the simulation thread.
#pragma once

#include <cstdint>

namespace QV {
class Lump;
class IDynRecordedDynamicObject;
}  // namespace QV

struct qvLumpDynamicsListener {
    virtual ~qvLumpDynamicsListener() = default;
    // The body was given a new recorded object (the owner may hand it sub-states).
    virtual void OnRecordedObjectCreated(QV::Lump* lump, QV::IDynRecordedDynamicObject* object) {
        (void)lump, (void)object;
    }
    // No recorded state of the body exists for the time; its present state is recorded instead.
    virtual void OnRecordedStateMissing(QV::Lump* lump, std::int32_t time_ms) { (void)lump, (void)time_ms; }
    // The body holds no record of the time because it joined the world later, and the owner's own rewind
    // takes it out of the world again before the world is put back there: true lets the world go back to
    // that time all the same (a body that stays would block it).
    virtual bool LeavesWorldInRewindTo(QV::Lump* lump, std::int32_t time_ms) {
        (void)lump, (void)time_ms;
        return false;
    }
    // The dynamics pool lent the lump a body (other: the lump whose touch woke it, or null), or took it back.
    virtual void OnPoolActivated(QV::Lump* lump, QV::Lump* other) { (void)lump, (void)other; }
    virtual void OnPoolDeactivated(QV::Lump* lump) { (void)lump; }
    // Activating the parent found no free body for this child: the owner may bring it to life its own way.
    virtual void OnPoolChildActivation(QV::Lump* child, QV::Lump* parent, QV::Lump* other) {
        (void)child, (void)parent, (void)other;
    }
    // A replay brought the lump back to life with the body it had when it was recorded.
    virtual void OnPoolReplayedLive(QV::Lump* lump) { (void)lump; }
};
