// CPowerupEffectTargets: the targets an effect acts on. It reads the definition's target, area-of-effect,
// ray-cast and shape blocks, tests candidates against its subspace shape and keeps what it gathered in its
// lists (PowerupTargetRecords.h), with the strength and offset that the effect's actions receive.
//
// Gathering by TargetType (1 vehicles, 3 pedestrians, 4 accessories, 5 vehicle parts; 0 and 2 gather
// nothing) and AreaOfEffectType:
//   vehicles     GLOBAL (or no owner): every player's vehicle, strength 0; SELF: the owner, strength 1;
//                SUBSPACE: every other vehicle inside, filtered by state and player kind; NA: nothing.
//                Cut to MaxCount by distance (then lump id).
//   accessories  SUBSPACE: the level octree and the bodies in the shape's box, each candidate once, sorted
//                by mass (heaviest first, then lump id), cut to MaxCount; other areas: nothing.
//   parts        SUBSPACE: the bodies in the shape's box that are broken-off vehicle parts, by mass.
// Without an owner only the GLOBAL vehicle gathering gives targets.
//
// The GLOBAL and SELF gatherings are kept while valid; only subspace or ray-cast effects gather every
// step. Refresh mode 0 gathers, 1 gathers and runs the start and end actions of targets that came and
// went, 2 releases (the current pedestrians, vehicles and accessories leave; vehicle parts stay).
//
// The live lists are named by the target-list events this files; they are taken out of the history when
// this object goes.
//
// Threads: the race's game update.
#pragma once

#include <cstdint>

#include "game/powerups/targets/CSubspaceShape.h"
#include "game/powerups/targets/PowerupTargetRecords.h"

class CPowerupEffectDefinition;
class CPowerupEffectInstance;
class CPowerupTargetsParameters;
class CEffectAreaOfEffect;
class CRayCastParameters;
class CVehicle;
struct PowerupEffectTargetsSection;

enum PowerupTargetRefreshMode : int {
    kTargetsGather = 0,
    kTargetsUpdate = 1,
    kTargetsRelease = 2,
};

class CPowerupEffectTargets {
public:
    explicit CPowerupEffectTargets(const PowerupEffectTargetsSection& section);
    CPowerupEffectTargets(const CPowerupEffectTargets&) = delete;
    CPowerupEffectTargets& operator=(const CPowerupEffectTargets&) = delete;
    ~CPowerupEffectTargets();

    // Gathers by TargetType (each gathering empties its own list first) and marks the lists valid.
    void Gather(CVehicle* owner);
    // Mode 0 first gathering, 1 update, 2 release (see the header comment). Defined with the effects, whose
    // actions it runs (effects/CPowerupEffectTargetsRefresh.cpp).
    void Refresh(CPowerupEffectInstance* instance, CVehicle* owner, int mode, const CPowerupEffectDefinition& definition);
    // The offsets of the current list of the TargetType follow the targets; SustainEffect (when not 0)
    // becomes every record's strength.
    void UpdateOffsets(const CPowerupEffectDefinition& definition, CVehicle* owner);
    bool IsEmpty() const;
    // Files a target-list event with a copy of the lists, unless only pedestrians are held.
    void FileSnapshot();
    bool IsSubspace() const;
    // Empties the current pedestrians, vehicles and accessories; the vehicle parts stay.
    void ClearCurrent();

    // What one firing must not inherit from the last: the shape's cached frame lump, which belongs to the
    // owner's hierarchy as it was then, is looked up again. The lists and their validity stay: a kept
    // gathering is the point of the GLOBAL and SELF areas.
    void ResetWorkingState() { m_referenceLump = nullptr; }
    bool IsValid() const { return m_valid; }
    void SetValid(bool valid) { m_valid = valid; }
    PowerupTargetLists& GetLists() { return m_lists; }
    const PowerupTargetLists& GetLists() const { return m_lists; }
    CSubspaceShape& GetShape() { return m_shape; }
    QV::Lump* GetReferenceLump() const { return m_referenceLump; }
    void SetReferenceLump(QV::Lump* lump) { m_referenceLump = lump; }
    std::int32_t GetTargetType() const;
    std::int32_t GetAreaOfEffect() const;
    const CPowerupTargetsParameters& GetParameters() const { return *m_targets; }

    // The owner's speed as the shapes take it: miles per hour, negative when it moves backwards.
    static float OwnerSpeed(CVehicle* owner);

private:
    struct Setup {
        QV::Lump* ownerLump = nullptr;
        SubspaceRayRequest ray;
        float speed = 0.0f;
    };
    Setup MakeSetup(CVehicle* owner) const;
    void GatherVehicles(CVehicle* owner);
    void GatherPeds(CVehicle* owner);
    void GatherAccessories(CVehicle* owner);
    void GatherParts(CVehicle* owner);
    // Mode 1 and 2: the targets that entered and left since the old lists.
    void CompareWith(PowerupTargetLists& old, CPowerupEffectInstance* instance, CVehicle* owner,
                     const CPowerupEffectDefinition& definition);

    const CPowerupTargetsParameters* m_targets;
    const CEffectAreaOfEffect* m_area;
    const CRayCastParameters* m_rayCast;
    CSubspaceShape m_shape;
    bool m_valid = false;
    PowerupTargetLists m_lists;
    QV::Lump* m_referenceLump = nullptr;
};

// The accessory candidate test of the gatherings: whether the lump counts and where it is.
bool PowerupTargets_AccessoryCandidate(QV::Lump* lump, qvV3* position);
// The body's centre of mass in the world: the lump's own body, else its type's template body placed where
// the lump is; false without either.
bool PowerupTargets_AffectableCentre(QV::Lump* lump, qvV3* out);
// Appends the lumps of the race level's octree items that meet the box, then those of the live bodies
// whose boxes meet it (a lump may come twice).
void PowerupTargets_LumpsInBox(const qvBox& box, std::vector<QV::Lump*>* out);
// The vehicle-part candidate test: sub-type 34 with the next byte 0, not sent out of the world.
bool PowerupTargets_PartCandidate(QV::Lump* lump, qvV3* position);
// The mass of the lump's body (0 without one).
float PowerupTargets_Mass(const QV::Lump* lump);
