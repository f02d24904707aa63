// CVehiclePart: one part of a vehicle's structure, standing for one lump of the vehicle's model and the
// lumps below it that no other part claims. Parts form a tree from the root part (the car structure
// record holds it); each owns its child parts and its welds, and carries its damage parameters (from its
// element's text), its frames and bounds in car space, its crumple model, smash data and body state.
//
// Life: created only by the car-structure reader, which numbers the parts in construction order from the
// record's counter (a part rejected for a missing lump keeps its number); destroying a part destroys its
// subtree. The later set-up passes complete the records.
//
// Threads: built on the game-update thread. The damage jobs read parts in parallel; the car matrix
// computation holds the part's lock and takes its ancestors' locks while holding it, always from a part
// towards the root, never the other way. Seeds and events may be used from the damage jobs; an observer
// list is copied before its observers run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/structure/CDamageParameters.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/structure/model/PartHolders.h"

namespace QV {
class Lump;
}
class CCarStructure;
class CVehiclePart;
class CWeld;
class CCrumpleModel;
class PartWeaponSet;
struct CCrumplePoint;
class ICrashSoundsDefinition;

// A lump hanging below the part that no other part claims, kept on the part's crumpled shape.
struct PartChildLump {
    std::uint8_t skip = 0;  // left where it is
    QV::Lump* lump = nullptr;
    CCrumplePoint* point = nullptr;  // the crumple point it follows
    qvV3 offset{};                   // from that point, in car space
    std::int32_t renderLevel = 0;
    std::uint8_t renderLevelListed = 0;  // the level came from the part's per-lump table
};

// The kinds of part event (one bit each, so an observer's mask can pick them).
enum PartEventKind : std::int32_t {
    kPartEvent_JointChange = 1,
    kPartEvent_Reattached = 2,
    kPartEvent_Detached = 4,
    kPartEvent_ReattachedAfterFree = 8,
    kPartEvent_Moved = 16,
    kPartEvent_CrushRose = 32,
    kPartEvent_CrushFell = 64,
};

struct PartEvent {
    std::int32_t kind;
    std::uint8_t flag;  // for kind 64: the crush amount reached 0
};

// Something that watches a part (and, through the kind-16 events passed down, its subtree).
class IVehiclePartObserver {
public:
    virtual ~IVehiclePartObserver() = default;
    virtual void OnPartEvent(CVehiclePart* part, const PartEvent& event) = 0;
    // The part is being destroyed (its vehicle goes, or its structure is cleared): an observer that keeps
    // the part lets go of it now, while the part, its lump and its vehicle are still whole. The observer
    // may remove itself from the part here. Not pure: an observer that keeps nothing.
    virtual void OnPartDestroyed(CVehiclePart* part) { (void)part; }
    // The part's vehicle is being reset to its undamaged state (repaired whole): an observer that hangs
    // something on the part lets go of it first. The observer may remove itself from the part here. Not
    // pure: an observer that hangs nothing.
    virtual void OnVehicleReset(CVehiclePart* part) { (void)part; }
};

// An observer and the kinds it hears (all of them: -1).
struct PartObserverEntry {
    IVehiclePartObserver* observer;
    std::uint32_t mask;
};

// The pending detach request's explosion data (sixteen words), as the damage code fills it.
struct PartDetachImpulse {
    std::array<std::uint32_t, 16> words{};
    std::uint8_t hasImpulse = 0;
    float severity = 0.0f;  // 100000 for a forced detach
};

class CVehiclePart {
public:
    // Looks the part's lump up under the model root; without one the lump stays null (after the log
    // line) and the reader destroys the part again.
    CVehiclePart(const std::string& name, CVehiclePart* parent, CCarStructure* structure);
    CVehiclePart(const CVehiclePart&) = delete;
    CVehiclePart& operator=(const CVehiclePart&) = delete;
    ~CVehiclePart();

    // ---- Plain accessors ----
    int GetChildCount() const { return static_cast<int>(children.size()); }
    CVehiclePart* GetChild(int index) const { return children[static_cast<std::size_t>(index)].get(); }
    CVehiclePart* GetParent() const { return parent; }
    void SetLump(QV::Lump* value) { lump = value; }
    bool IsCrushable() const { return parameters.Crushability != 0.0f; }
    bool IsSolid() const { return parameters.Crushability == 0.0f; }
    bool HasWelds() const { return !welds.empty(); }

    PartJointState jointState;
    CCollisionShapeTracker shapeTracker;
    qvV3 centreOffset{};
    float bodyMass = 0.0f;
    QV::Lump* attachmentLump = nullptr;
    std::int32_t nextSqueakTime = 0;
    std::int32_t substance = 0;
    std::array<char, 9> substanceName{};  // "%08x" of the part's identity
    CVehiclePart* owner;
    CPartIKController animation;
    CPartSplitLink split;
    ParameterChunkRunner script{"CDamageParameters"};  // holds the part text's chunk
    CDamageParameters parameters;
    std::uint8_t crumpleBegun = 0;
    std::uint8_t crumpleCommit = 0;
    qvMutex lock;  // serialises the car matrix computation (taken part first, then ancestors)
    // In registration order: an order by the observers' addresses would change from run to run, and the
    // observers must be told in the same order on every machine of a race.
    std::vector<PartObserverEntry> observers;
    std::uint32_t seed = 0;
    std::int32_t seedTime = 0;
    std::vector<std::unique_ptr<CVehiclePart>> children;  // in file order
    std::vector<std::unique_ptr<CWeld>> welds;             // in file order
    CVehiclePart* parent;
    std::string name;
    QV::Lump* lump = nullptr;
    qvBox localBounds{};
    qvBox carBounds{};
    qvBox scaledCarBounds{};
    qvM34 inverseCarMatrix{};
    qvM34 carMatrix{};
    std::uint8_t carMatrixDirty = 0;
    std::uint8_t boundsDirty = 0;
    qvM34 freeMatrix{};
    qvM34 inverseFreeMatrix{};
    qvBox restCarBounds{};
    qvV3 boundsMultiplier{1.0f, 1.0f, 1.0f};
    std::uint8_t detachable = 0;
    std::uint8_t detached = 0;
    std::uint8_t jointed = 0;
    std::uint8_t jointedKnown = 0;
    std::uint8_t jointedLineage = 0;
    std::uint8_t jointedLineageKnown = 0;
    std::unique_ptr<CCrumpleModel> crumpleModel;  // made by the crumple build for a part with a lump
    CCarStructure* structure;
    std::int32_t repairTime = 0;
    float flapSpin = 0.0f;
    qvV3 flapAxis{};
    qvM34 restLocalMatrix{};
    qvM34 localMatrix{};
    std::uint8_t hubPointDirty = 1;
    qvV3 hubPoint{};
    qvV3 chainOffset{};
    float chainOffsetSpare = 0.0f;
    std::vector<CVehiclePart*> jointingList;
    std::vector<CVehiclePart*> carriedParts;
    std::uint8_t detachRequested = 0;
    PartDetachImpulse detachImpulse;
    std::int32_t wheelIndex = -1;
    std::int32_t lowestRenderLevel = 0;  // the lowest render level in the part's subtree (set-up)
    std::int32_t depth = 0;
    float boundsVolume = 0.0f;
    float healthWeight = 0.0f;
    float crushAmount = 0.0f;
    std::uint8_t systemsDependency = 0;
    CSmashData smash;
    QV::Lump* constructionLump = nullptr;
    std::uint8_t insertedLump = 0;
    std::int32_t index;
    std::uint8_t shapeStale = 0;
    std::uint8_t reshaped = 0;
    std::unique_ptr<CImpactDetails> impactDetails;
    // The record's slot, through which the network history puts a changed record back (the record is made
    // with the part and lives as long as it; VehiclePart_GetImpactDetails).
    CImpactDetails* impactSlot = nullptr;
    std::uint8_t restMatrixCaptured = 0;
    qvM34 wheelRestMatrix{};
    std::uint8_t suspensionDriven = 0;  // posed by the wheels' suspension (VehiclePart_SetSuspensionRest)
    std::vector<void*> weapons;  // filled by the weapon set-up
    // The part's weapons against pedestrians it touches (PartWeapons_SetUp), or null when it carries none.
    std::shared_ptr<PartWeaponSet> pedWeapons;
    ICrashSoundsDefinition* crashSounds = nullptr;  // one reference, from the part's SoundConfigFile
    float massFigure = 0.0f;
    qvV3 inertiaCopy{};
    std::vector<PartChildLump> childLumps;
};

// ---- Tree ----
// The part or the first of its subtree in pre-order whose name equals `name` without regard to case.
CVehiclePart* VehiclePart_FindByName(CVehiclePart* part, const char* name);
CVehiclePart* VehiclePart_FindByLump(CVehiclePart* part, const QV::Lump* lump);
using VehiclePartFinder = CVehiclePart* (*)(CVehiclePart* part, void* user);
using VehiclePartVisitor = std::int32_t (*)(CVehiclePart* part, void* user);
// The callback on the part, then on each child's subtree in order; the first non-null answer.
CVehiclePart* VehiclePart_FindFirst(CVehiclePart* part, VehiclePartFinder callback, void* user);
// The callback on the part; when it answers 0, each child's subtree in order. The answer of the last
// child walked (0 without children); a non-zero answer skips that part's subtree only.
std::int32_t VehiclePart_ForEach(CVehiclePart* part, VehiclePartVisitor callback, void* user);
// The children last to first, each subtree before its parent, the part last; the first non-null answer.
CVehiclePart* VehiclePart_ForEachChildFirst(CVehiclePart* part, VehiclePartFinder callback, void* user);
void VehiclePart_AddChild(CVehiclePart* parent, std::unique_ptr<CVehiclePart> child);
void VehiclePart_AddWeld(CVehiclePart* part, std::unique_ptr<CWeld> weld);
void VehiclePart_SetDetachable(CVehiclePart* part);

// ---- Observers, events, seed ----
// Adds the observer hearing every kind, unless it is there already.
void VehiclePart_AddObserver(CVehiclePart* part, IVehiclePartObserver* observer);
void VehiclePart_RemoveObserver(CVehiclePart* part, IVehiclePartObserver* observer);
// Tells the part's observers that hear kind 16 (then the kind passed down is 16), then every attached
// child, recursively.
void VehiclePart_PostEvent(CVehiclePart* part, std::int32_t kind, std::uint8_t flag);
// Tells the observers of every part of the structure that its vehicle is being reset.
void VehiclePart_TellVehicleReset(CCarStructure* structure);
// The part's seed for the current mechanics time, from the vehicle seed and the lump's render identifier.
void VehiclePart_RefreshSeed(CVehiclePart* part);
// Refreshes the seed when it was made at another mechanics time (a part's random draws start here), so
// the draws of one step repeat exactly for the same vehicle seed, lump and time.
void VehiclePart_EnsureSeed(CVehiclePart* part);
// The part seed's hash alone (seed, render identifier).
std::uint32_t VehiclePart_HashSeed(std::uint32_t vehicle_seed, std::int32_t render_id);
