// game/vehicles/structure/model: the structure model. The car structure record, its tree of parts and what
// every part carries (the holders, frames, bounds and chains), the twelve part lists, the part recursions
// and the driver boxes. Everything else in game/vehicles/structure works on these records.
//
// CCarStructure: a vehicle's car structure record: the root of its part tree, the vehicle's
// characteristics, the tables that find wheel, steering and suspension parts, the crash sounds, the
// part-by-lump map and the figures the damage code shares across parts.
//
// One per vehicle, constructed with it (as part of its collision manager). CarStructure_Load reads the
// vehicle's "Structure.xml" into it; the set-up passes complete it. Destroying the record destroys the
// part tree.
//
// The characteristics and their script holder are made by the load, because a parameter object needs
// the game's script context: a vehicle made outside the game (a test without scripting) has none.
//
// Threads: built and loaded on the game-update thread. The per-part damage jobs run in the record's task
// group (512 slots, worker queue 1) and read the record; the impulse count is taken atomically.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/structure/model/PartHolders.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/structure/animation/VehicleAnimationState.h"
#include "game/vehicles/structure/shape/CollisionShapeAdjuster.h"

class CVehicle;
class VehicleCollisionShapeAdjustatronAttachment;
struct CCrumplePoint;
struct CDriverBox;
class CVehiclePart;
class CVehicleCharacteristics;
class ParameterChunkRunner;
struct qvDynRigControl;
struct qvForm;
struct qvShape;
struct qvFileHandle;
namespace QV {
class Lump;
class TaskGroup;
}

// The part lists the vehicle's set-up fills (each with its "built" flag).
inline constexpr int kCarStructurePartListCount = 12;
// The list walked by the structure checksum (parents before children) and the one with children before
// their parents, both filled by the load.
inline constexpr int kCarStructureList_PreOrder = 10;
inline constexpr int kCarStructureList_ChildrenFirst = 11;
// The per-part damage jobs' group: its slots and its worker queue.
inline constexpr std::uint32_t kCarStructureTaskSlots = 512;
inline constexpr int kCarStructureTaskQueue = 1;
// Wheel numbers 0 to 11: the four dynamics wheels and eight extra wheels (the set-up file names folders
// up to "D11_wheel_folder_name").
inline constexpr int kCarStructureMaxWheels = 12;
// The shape-change record (network damage log kind 8): the counted shape reference and 28 floats.
inline constexpr std::size_t kCarStructureShapeChangeSize = sizeof(qvShape*) + 28 * 4;
// The impulses the damage jobs of one frame may queue.
inline constexpr int kCarStructureImpulseSlots = 2048;

// An impulse for a crumple point, queued by a damage job and summed into the point's pending push on the
// game-update thread.
struct QueuedImpulse {
    CCrumplePoint* target = nullptr;
    CVehiclePart* part = nullptr;  // the part whose crumple the impulse belongs to
    qvV3 vector{};
};

// The rig controls the set-up binds, in order.
inline constexpr int kCarStructureRigControlCount = 10;
// The slots of the animation links among the rig controls: the four wheel rotations from 4, the smoothed
// steering angle at 9.
inline constexpr int kCarStructureLink_WheelRotation = 4;
inline constexpr int kCarStructureLink_Steering = 9;

// The repair mode in which crush changes leave the smash steps where they are.
inline constexpr std::int32_t kRepairMode_KeepSmash = 2;

class CCarStructure {
public:
    explicit CCarStructure(CVehicle* vehicle);
    CCarStructure(const CCarStructure&) = delete;
    CCarStructure& operator=(const CCarStructure&) = delete;
    ~CCarStructure();

    CVehicle* GetVehicle() const { return vehicle; }
    // Takes the root part and stores the vehicle, and measures the root lump's box: its centre and half
    // of its smallest extent.
    void SetRootPart(CVehicle* owner, std::unique_ptr<CVehiclePart> part);
    CVehiclePart* GetRootPart() const { return root.get(); }
    // The vehicle's seed for the current mechanics time.
    void RefreshSeed();
    // The part owning the lump: the map first; on a miss, none unless search is set. Searching with no
    // root part yet answers OwnedMarker() (callers only compare it with null).
    CVehiclePart* FindPartByLump(const QV::Lump* lump, bool search);
    static CVehiclePart* OwnedMarker();
    std::int32_t TakePartIndex() { return partIndexCounter++; }
    // Returns the previous mode.
    std::int32_t SetRepairMode(std::int32_t mode);

    // ---- The part tables by wheel number ----
    // A table's entry, or null beyond the table (the structure's set-up grows a table as it fills it).
    QV::Lump* GetWheelLump(std::int32_t n) const { return TableEntry(wheelLumps, n); }
    CVehiclePart* GetSteeringPoint(std::int32_t n) const { return TableEntry(steeringPoints, n); }
    CVehiclePart* GetSuspensionPoint(std::int32_t n) const { return TableEntry(suspensionPoints, n); }
    CVehiclePart* GetRotationPoint(std::int32_t n) const { return TableEntry(rotationPoints, n); }
    // The lump of a table's part: null for an empty slot as well.
    static QV::Lump* LumpOf(const CVehiclePart* part);
    // The steering wheel's part and the part smashed when the driver is thrown out, each only while it is
    // on the car (no detached ancestor).
    CVehiclePart* GetSteeringWheelPart() const;
    CVehiclePart* GetEjectionPart() const;
    // The driver thrown out smashes the ejection part (its groups rise to the step the strength selects);
    // nothing when the part has come off or the car has none.
    void SmashEjectionPart(float strength);

    // The tuning's defence, offence and value figures (1.0 for each one still unset while the car tables
    // do not know the car) and the effective damage values (the characteristics' own, else the game's).
    void ApplyCarStats();

    // ---- Geometry, mass and centre of mass (CarStructureGeometry.cpp) ----
    // The one-time physical set-up, run by the first SetBounds: the set-up and scaled boxes, the body's
    // flags, the base mass, the set-up centre of mass and inertia as fractions of the box, the reference
    // axle distance, the first shape rebuild and the dynamics vehicle's block.
    void SetupPhysics();
    // Stores the box (centre, largest half extent); runs the one-time set-up the first time; then puts the
    // mass properties back (restore) or computes them from the box.
    void SetBounds(const qvBox& box, qvV3* outCentre, qvV3* outInertia, qvV3* outRootInertia, float* outMass,
                   bool restore);
    // Reports the current mass, centre and inertia, then derives new ones from the set-up box fractions,
    // scales the centre-of-mass height with the axles and keeps the centre of mass inside the shape.
    void ComputeMassProperties(float* outMass, qvV3* outCentre, qvV3* outInertia, qvV3* outRootInertia);
    // Gives the welded or jointed parts that carry a body their share of the total mass; the body's share,
    // never below the game's body fraction of the total.
    float DistributeMass();
    // The mass shared out again, the body given its share and the dynamics vehicle its set-up block (after
    // the structure changed, as a damage roll-back changes it).
    void RedistributeBodyMass();
    // Sets the vehicle's total mass (the Mass parameter).
    void SetMass(float mass);
    void RestoreMassProperties(float mass, const qvV3& centre, const qvV3& inertia, const qvV3& rootInertia);
    // The car's mass properties as a step reads them: the body's mass, centre of mass and inertia, the
    // CMPosY base value, the dynamics vehicle's base inertia and the root inertia. The shape rebuild that
    // takes a lost part's share off the car runs only once the car moves, so the mass a step started with
    // is not a function of the parts on the car: a rewind puts the kept one back.
    struct MassState {
        float mass = 0.0f;
        qvV3 centre{};
        qvV3 inertia{};
        float centreHeight = 0.0f;
        float baseInertiaY = 0.0f;
        qvV3 rootInertia{};
    };
    MassState CaptureMassState() const;
    // Puts the properties back bit for bit; nothing (not even the dynamics block's reapplication) when they
    // are already the car's.
    void RestoreMassState(const MassState& state);
    // While a shape rebuild is pending and the body moves (or when forced): the collision shape is rebuilt
    // through the tracker and the pending box becomes the mass computation's box (the first time, after the
    // one-time physical set-up); the state the new shape replaces goes into the network damage log. The
    // rebuild stays pending while the tracker holds points back. Without a rebuild the mass is shared out
    // again. True when the shape was rebuilt and the box taken.
    bool UpdateMassProperties(bool force);
    // A rebuild is pending and the body moves (neither its resting flag 0x400 nor its resting byte is set):
    // the mass update would rebuild the shape without being forced.
    bool ShapeRebuildDue() const;
    // Stores the box (null: the current one) as the pending box, clamped into the scaled box, and marks
    // the rebuild pending; sets the grew flag when the box grew past the set-up box by more than 0.1.
    void RecomputeShapeBox(const qvBox* box, std::uint8_t requestKind, bool force);
    // Scales the box by the game's shape scale into the scaled box; mode 1 lets a side move only inwards
    // of the current one or back within the initial one.
    void ClampScaledBox(const qvBox& box, int mode);
    void ResetScaledBox();
    void RebuildShape(bool force);
    void RequestShapeUpdate() { RecomputeShapeBox(nullptr, 1, false); }
    // Keeps the centre of mass c inside the form: unchanged when the form holds it, else moved along the
    // line to the form's box centre by the clearance measured at set-up (logged once when it lies below
    // the form). The new centre of mass.
    qvV3 KeepCentreOfMassInForm(const qvForm& form, const qvV3& c);
    // After the rig exists: subtree masses, the rig's control slots, the per-part set-up, lists 0 to 9.
    void PostLoadSetup();
    // The owning player's value shifted left by 8 bits, or 0 without a player.
    void SetPlayerTag(const std::uint32_t* value) { playerTag = value ? *value << 8 : 0; }
    void RestoreReferenceHeight();

    // ---- State records of the network game and the replay (CarStructureGeometry.cpp) ----
    // Writes the 80-byte kind-7 record of the shape request, the boxes, the centre of mass, the body's
    // rest state and the vehicle's last-reset time.
    void WriteStateRecord(std::uint8_t* out) const;
    // Puts every field of an 80-byte record back; false (nothing changed) for a record of another size or
    // with a value that is not a number.
    bool ApplyStateRecord(const std::uint8_t* record, std::size_t size);
    // After every step, while the race records: the state record goes into the vehicle's network damage
    // log (kind 7), so that a rewind puts the body's state back.
    void RequestStateRecord();
    // The collision state a shape change replaces: the shape, the mass computation's box, the centre of
    // mass (its y the CMPosY base value), the inertia (its y the dynamics vehicle's base value), the root
    // inertia, the mass and the four dynamics wheel positions.
    struct ShapeState {
        qvShape* shape = nullptr;  // not counted here
        qvBox box{};
        qvV3 centre{};
        qvV3 inertia{};
        qvV3 rootInertia{};
        float mass = 0.0f;
        qvV3 wheelPositions[4]{};
    };
    // The state as it stands (the shape is the collision-shape tracker's live shape).
    ShapeState CaptureShapeState() const;
    // While the vehicle keeps a network damage log: a kind-8 entry (the vehicle as its subject) of
    // kCarStructureShapeChangeSize bytes: the shape reference (counted by the entry, which adds it), then the
    // box, centre, inertia, root inertia, mass and wheel positions as little-endian floats.
    void RecordShapeChange(const ShapeState& state);
    // Puts a recorded state back: the shape becomes the tracker's live shape (applied to the body), the
    // wheel positions go into the dynamics vehicle (each suspension top its give above the new y) and the
    // box and mass properties are restored. False (nothing changed) for a record of another size, without a
    // shape or with a value that is not a number.
    bool ApplyShapeChange(const std::uint8_t* record, std::size_t size);
    // In a networked race, the checksum of the vehicle's state and of every part (StructureChecksum.h) at
    // the mechanics time; a part that contradicts itself asks for a diagnostic dump (at most once per
    // 20000 ms). 0 outside a networked race.
    std::uint32_t ComputeStateChecksum(std::int32_t time_ms);
    QV::TaskGroup* GetTaskGroup() const { return taskGroup.get(); }

    // ---- Impulse queue (ImpulseQueue.cpp) ----
    // Any thread: takes the next slot; past the last slot the impulse is dropped and, in a networked race,
    // the whole frame's impulses are dropped (peers must agree on what was applied).
    void QueueImpulse(CCrumplePoint* target, CVehiclePart* part, const qvV3& vector);
    // Game-update thread, after the jobs: sums the frame's impulses into their targets' pending pushes
    // (in a networked race in a fixed order per target) and empties the queue; false when nothing was
    // applied.
    bool ApplyQueuedImpulses();
    // The driver box of that index, the list grown with empty boxes up to it.
    CDriverBox* GetDriverBox(int index);
    int GetDriverBoxCount() const { return static_cast<int>(driverBoxes.size()); }
    // The first driver box holding the lump's position in the vehicle lump's space; when none does, the
    // first box (reported). Null without boxes.
    CDriverBox* FindDriverBox(const QV::Lump* lump, const QV::Lump* vehicle_lump);
    // Destroys the part tree and empties what points into it (the reader starts from here).
    void ClearParts();

    // ---- Whole-vehicle part operations (StructureOperations.cpp) ----
    // Each walks one of the part lists; a chance is in percent and is drawn from each part's generator;
    // with a point, parts are weighed by their distance from it (CarStructure_PartFalloff).
    // Smashes the items of the parts that have any, with strength from min to max by the weight (a
    // negative min: 1000 for both). The amount smashed in total.
    float SmashParts(float chance, float min, float max, const qvV3* point, float inner, float outer,
                     CVehicle* attacker);
    // Tears off jointed parts (wheel groups with wheelChance); a detached part's subtree is passed over.
    // The number of parts torn off.
    std::int32_t DetachParts(float chance, float wheelChance, const qvV3* point, float inner, float outer,
                             CVehicle* attacker);
    // Opens the flaps of the welded parts whose welds admit the kind, within the jointed-part limit and the
    // frame's flap budget (no budget at a chance of 100 or more). Runs RepairParts first. The number opened.
    std::int32_t OpenFlaps(float chance, std::int32_t number, std::int32_t flapKind, const qvV3* point, float inner,
                           float outer, CVehicle* attacker);
    // Starts the repair of each swinging part whose welds admit the kind (a human player may be charged).
    void CloseFlaps(float chance, std::int32_t flapKind);
    // Closes the flaps of the kind when they have all settled, otherwise opens them.
    void ToggleFlaps(float chance, std::int32_t number, std::int32_t flapKind);
    // Every flap of the kind is shut or swinging freely with current welds.
    bool AllFlapsSettled(std::int32_t flapKind);
    // Finishes the running repairs (recovery). Whether any part was repaired.
    bool RepairParts();
    // Repairs the torn-off and swinging parts (only wheel groups when asked; free of charge when asked);
    // a refused charge stops the walk. Whether any part changed.
    bool ReattachParts(bool onlyWheelGroups, bool free);
    // Some part is torn off, swinging or damaged (quick: only damage counts).
    bool AnyPartLoose(bool quick);
    // One return step of every jointed part, children before parents: whether any of them still moves.
    bool UpdateJointedParts();
    // The lump is taken over by something else (a driver figure): every part's child-lump entry of it is
    // left where it is from now on.
    void MarkLumpHit(const QV::Lump* lump);
    // Puts every attached part's lump back at its rest matrix.
    void ResetPartLumps();
    // Applies the pending weld failures of the welded and jointed parts.
    void SettleWelds();
    // Makes the lumps of the swinging parts parent-relative again (their subtrees follow).
    void ReattachSwingingLumps();
    // A budget of 0 hides the model (flags 0x30000000, shown bit cleared); any other shows it.
    void ApplyCollisionBudget(std::int32_t budget);
    // Recomputes the matrices of the parts marked for an update.
    void UpdateMovedParts();
    // Every part collects its child lumps again (those whose origin lies outside their model's bounds are
    // reported), so that they follow the part's crumpling.
    void CheckLumpBounds();
    // Every part's generator is seeded afresh at its next draw, and the structure's seed too.
    void ResetPartSeeds();
    // The swinging parts whose nearest welded part has current welds (a counted subtree counts once).
    std::int32_t CountOpenFlaps();
    // Once per vehicle step, the repairs under way: a torn-off part under repair takes its step back to
    // its place (when one arrived, the damage model is brought up to date), then a swinging part under
    // repair its step shut.
    void StepTimedParts();

    std::unique_ptr<ParameterChunkRunner> script;  // holds the CHARACTERISTICS text's chunk
    std::unique_ptr<CVehicleCharacteristics> characteristics;
    float randomCrumplingMax = 0.0f;
    float wbdRandomCrumplingMax = 0.0f;
    float maxDeflectionForDamageTexture = 0.0f;
    float wholeBodyRandomFactor = 0.0f;
    std::unique_ptr<CVehiclePart> root;  // the root part, owning the tree
    QV::Lump* modelRoot = nullptr;
    std::string name;
    std::string folder;  // with its trailing backslash
    CVehicle* vehicle;
    CVehiclePart* enginePart = nullptr;
    qvBox crushLimits{};
    qvBox rootBox{};
    qvV3 rootBoxCentre{};
    float rootBoxHalfSmallest = 0.0f;
    qvV3 collisionMin{};  // the collision box, in the vehicle's space
    qvV3 collisionMax{};
    qvV3 collisionCentre{};
    float radius = 0.0f;
    CCollisionShapeTracker shapeTracker;
    std::uint8_t rebuildRequest = 0;
    std::int32_t lastImpactTime = 0;  // mechanics time of the car body's last impact with another body; 0: none
    qvV3 lastImpactPoint{};           // where it hit, in the body's frame
    float vehicleMass = 0.0f;
    float forceScale = 1.0f;
    std::vector<QV::Lump*> wheelLumps;
    std::vector<CVehiclePart*> steeringPoints;
    std::vector<CVehiclePart*> suspensionPoints;
    std::vector<CVehiclePart*> rotationPoints;
    CVehiclePart* steeringWheelPart = nullptr;
    CVehiclePart* ejectionPart = nullptr;
    std::array<qvDynRigControl*, kCarStructureRigControlCount> rigControls{};
    std::int32_t repairMode = 0;  // non-zero: no weld stress tests; kRepairMode_KeepSmash: no smash steps
    // The vehicle's collision-shape adjustatron on its rig (owned by the rig), and the frame phase of
    // the vehicle's repairs.
    VehicleCollisionShapeAdjustatronAttachment* adjustatron = nullptr;
    std::uint32_t repairSlot = 0;
    std::uint32_t seed = 0;
    std::int32_t seedTime = 0;
    std::int32_t partIndexCounter = 1;
    std::map<const QV::Lump*, CVehiclePart*> partByLump;
    CrashSounds crashSounds;
    float repairLinearThreshold = 0.0f;
    float universalRepairFactor = 0.0f;
    float repairProduct = 0.0f;
    std::unique_ptr<QV::TaskGroup> taskGroup;
    std::atomic<std::int32_t> impulseCount{0};
    std::atomic<std::uint8_t> impulseOverflow{0};
    std::vector<QueuedImpulse> impulses = std::vector<QueuedImpulse>(kCarStructureImpulseSlots);
    std::int32_t nextRenderId = 0;
    std::int32_t jointedPartLimit = 0;
    std::int32_t lastFlapRequestTime = 0;  // the mechanics time of the last flaps-powerup request
    VehicleAnimationState animationState;  // the air brake and aerofoils (VehicleAnimationState.h)
    std::int32_t partCount = 0;
    std::uint8_t cheatDisplay = 0;
    qvM34 shapeFrame{};
    std::uint8_t engineInFront = 1;
    std::int32_t crumplePointTotal = 0;
    std::array<PartList, kCarStructurePartListCount> partLists{};
    std::uint8_t crumpleVerticesPending = 0;

    // ---- Geometry set-up ----
    CollisionShapeAdjuster adjuster;
    // The detail level the race's culling gives (1 low, 2 medium, 3 high; 0 before the first ranking) and
    // the culling test's mark.
    std::int32_t detailLevel = 0;
    std::uint8_t cullingTestMark = 0;
    qvBox scaledBox{};         // the body's collision box scaled by the game's shape scale
    qvBox initialScaledBox{};  // the same, taken at set-up
    qvBox setupBox{};          // the collision box of the mass computation
    qvV3 setupBoxCentre{};
    float setupHalfExtent = 0.0f;
    float referenceAxleDistance = 0.0f;
    float comClearance = -1.0f;  // -1 until measured
    qvV3 comFractions{};
    qvV3 inertiaFractions{};
    qvV3 setupCentreOfMass{};
    qvV3 setupInertia{};
    qvV3 rootInertia{};  // the root part's inertia, unscaled
    std::uint8_t zOverride = 0;
    std::uint8_t physicsSetUp = 0;  // the one-time set-up ran
    std::uint8_t noExtentReported = 0;
    float referenceHeight = 0.0f;
    std::uint32_t playerTag = 0;
    std::int32_t partBudget = 1000;
    // Open while the crumple models are built when art statistics are wanted: one line per crushable part.
    // Not owned.
    qvFileHandle* artStatistics = nullptr;
    std::vector<std::unique_ptr<CDriverBox>> driverBoxes;
    // The last state checksum (for the network state of the vehicle's main body) and the last dump its
    // inconsistencies asked for.
    std::uint32_t lastStateChecksum = 0;
    std::uint8_t checksumDumped = 0;
    std::int32_t lastChecksumDump = 0;

private:
    template <class T>
    static T* TableEntry(const std::vector<T*>& table, std::int32_t n) {
        return n >= 0 && static_cast<std::size_t>(n) < table.size() ? table[static_cast<std::size_t>(n)] : nullptr;
    }
};

// The structure's positions and bounds after a part changed: the collision box follows the box given (or,
// without one, the box it holds).
void CarStructure_Refresh(CCarStructure* structure, const qvBox* box);
// Works out the face planes and corner normals of every model under the structure's model root again, as
// the geometry now stands (its render data rebuilt with them); the number of models done.
int CarStructure_RebuildNormals(CCarStructure* structure);
// The weight of a part at distance d from a point with the radii: 1 without an outer radius; false (the
// part is skipped) at or beyond the outer radius; else 1 - (d - inner) / (outer - inner), at most 1.
bool CarStructure_PartFalloff(float distance, float inner, float outer, float* weight);
// The strength a part is smashed with at weight w: max at weight 1, (max - m) x w + m otherwise with
// m = max(min, 0); w x 5 (and m = 0) when max is negative. m goes to low.
float CarStructure_SmashStrength(float min, float max, float weight, float* low);
// Whether something of the physics world (a body other than the part's own and its hierarchy's) overlaps
// the shape placed where the part's body is; false for a part without a body. Asked when the collision
// shape grows, before it is made current.
bool VehiclePart_OverlapsWorld(const CVehiclePart* part, const qvShape& shape);
// The structure's seed: the fold of the race's seed, the mechanics time and the body lump's identifier.
std::uint32_t CarStructure_HashSeed(std::uint32_t race_seed, std::int32_t time_ms, std::uint32_t lump_id);
