// CCollisionManager and its bases: the structure, damage, splitting and damage-resynchronisation state
// that every vehicle carries as a base.
//
// Only the data the vehicle object reads and writes itself is here; the structural damage code fills in
// the behaviour (and the rest of the records) when it lands. The manager holds the vehicle's structure
// holder, whose collision box is the vehicle's bounding box.
#pragma once

#include <cstdint>

#include "game/vehicles/structure/CCarStructure.h"

class CVehicle;

// The damage state received from or sent to other machines.
class CDamageResync {
public:
    std::uint8_t pendingResync = 0;
};

// The pairing of the two halves of a split or linked car.
class CSplitting {
public:
    CVehicle* partner = nullptr;  // the other half (not owned)
    // Set on the half created from its partner: it takes its damage output from the partner, makes no
    // camera shake, runs no recovery of its own.
    bool firstOfPair = false;
    std::uint8_t pairActive = 0;
};

class CCollisionManager : public CDamageResync, public CSplitting {
public:
    // The vehicle twice: as the owner and as the subject that takes the damage.
    CCollisionManager(CVehicle* owner, CVehicle* subject) : m_owner(owner), m_subject(subject), structure(owner) {}
    CCollisionManager(const CCollisionManager&) = delete;
    CCollisionManager& operator=(const CCollisionManager&) = delete;

    CVehicle* GetOwnerVehicle() const { return m_owner; }
    CVehicle* GetDamageSubject() const { return m_subject; }

private:
    CVehicle* m_owner;
    CVehicle* m_subject;

public:
    CCarStructure structure;
};
