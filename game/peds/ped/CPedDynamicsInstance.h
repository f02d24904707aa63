// CPedDynamicsInstance: the dynamics instance of a ped's body lump (and of a vehicle driver's body). While
// the figure walks, its body is animated: the engine's animated-instance pass steps it once per mechanics
// step (ProcessDynamics, in parallel jobs) and poses it once per frame (Update); a small box around it in
// the level's spatial index brings it a pooled dynamic body only when something dynamic comes near.
//
// This is the animated half: the riding set-up (a rider's extra height, a scooter's speed factor, the
// bike rig, the loop animation), the damage materials, the step of an animated body (the figure's update,
// a pushed body's braking, the proximity box), the queries the figure and the brain ask, and the 16-byte
// network sub-state (the rest detector's words). The rag-doll, collisions and limbs come with their own
// code.
//
// Ownership: made by the ped type for one body; it owns its bike rig and its damage materials' references;
// the figure (IPedDynamicsPed) and the type are borrowed.
//
// Threads: ProcessDynamics in the engine's parallel body jobs (one instance per job at a time); everything
// else on the game-update thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/dynamics/substate/qv_DynSubState.h"
#include "engine/graphics/data/decal/qv_TrailDecal.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/core/rules/IDebrisItem.h"
#include "game/peds/body/IPedDynamics.h"
#include "game/peds/blood/PedBloodEffects.h"

class CLuaBloodLoss;
struct qvDynSimpleObject;
class CPed;
class CPedProps;
class CPedType;
class CVehicle;
class IPedDynamicsPed;
struct CImpactDetails;

namespace QV {
class Lump;
class Material;
}

// A prop the ped carries or rides: its kind text ("bike", "scooter", "chair", "wheelchair", ...), the loop
// animation it names itself (may be empty) and its lump (may be null).
struct PedPropEntry {
    std::string kind;
    std::string loopAnimation;
    QV::Lump* lump = nullptr;
    std::string loopingSample;  // the sample looped while the prop is worn, or empty
};

// The lumps a ridden bike moves: the pedal (the first descendant whose name holds "pedal") and two wheels
// (descendants whose names hold "wheel", alternately first and second), with their matrices.
struct CPedBikeRig {
    explicit CPedBikeRig(QV::Lump* bike);
    QV::Lump* bike = nullptr;
    QV::Lump* pedal = nullptr;
    qvM34 pedalMatrix{};
    std::array<QV::Lump*, 2> wheels{};
    std::array<qvM34, 2> wheelMatrices{};
};

// The four damage materials by name; an empty name loads nothing.
struct PedDamageMaterialNames {
    std::string bodyBlood;
    std::string bodyCharred;
    std::string skinBlood;
    std::string skinCharred;
};

// While a ped manager lives, the activations its peds ask for while the animated accessories step side by
// side are made after that pass, and the manager's `beforePass` runs before it (installed and removed by
// the manager).
void CPedDynamicsInstance_InstallDeferredActivations(bool on, void (*beforePass)() = nullptr);

class CPedDynamicsInstance;

// The collision delegate of the body's jointed limb pieces: a vehicle striking a limb that still hangs
// from the body asks the vehicle's part struck for its say; the limb is the colliding limb meanwhile.
class CLimbCollisionDelegate final : public qvIDynCollisionDelegate {
public:
    explicit CLimbCollisionDelegate(CPedDynamicsInstance& owner) : m_owner(owner) {}
    void OnCollision(const qvDynCollisionReport& report) override;
    void OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) override { (void)body, (void)other; }
    void OnStepContact(qvPhysicsObject* body, qvPhysicsObject* other, std::uintptr_t value) override {
        (void)body, (void)other, (void)value;
    }
    // The limb whose collision is being handled; null outside that handling.
    QV::Lump* GetCollidingLimb() const { return m_collidingLimb; }

private:
    CPedDynamicsInstance& m_owner;
    QV::Lump* m_collidingLimb = nullptr;
};

// The body's breakable while its type has a breakable torso (the instance's own, never counted): the
// instance decides whether a hit breaks the body and what the break does.
class CPedTorsoBreakable final : public qvIDynBreakableObject {
public:
    explicit CPedTorsoBreakable(CPedDynamicsInstance& owner) : m_owner(owner) {}
    int Initialise(void* argument) override {
        (void)argument;
        return 0;
    }
    bool ShouldBreak(QV::Lump* lump, float impulse, void* rows, int row_count, float* scale) override;
    void SetImpulseScale(float scale) override;
    void Break(QV::Lump* lump, void* rows) override;
    qvIDynBreakableObject* AddRef() override { return this; }
    void Release() override {}
    void Reset() override {}
    const char* GetDescription() override { return nullptr; }
    int WriteDescription(char* buffer, int room) override {
        (void)buffer, (void)room;
        return 0;
    }

private:
    CPedDynamicsInstance& m_owner;
};

class CPedDynamicsInstance : public qvDynAnimatedAccessoryInstanceBase,
                             public qvIDynCollisionDelegate,
                             public qvIDynWeaknessConstraints,
                             public IPedDynamics,
                             public IDebrisItem,
                             public ISmearOwner,
                             public QV::DynSubStateBase {
public:
    // The smear probes asked for while the peds stepped side by side, made now (on the dispatching thread,
    // once every ped has stepped): a probe's ray walks the octree that holds every other ped's lump, whose
    // matrix that ped's step writes.
    static void RunDeferredSmearProbes();
    // A ridden prop larger than this (its largest extent, metres) lifts its rider by half the excess.
    static constexpr float kRideExtentThreshold = 0.7f;
    static constexpr float kScooterSpeedFactor = 4.0f;
    // A pushed body slower than this (m/s, horizontal) stops; a faster one loses this much per step.
    static constexpr float kPushBrake = 0.4f;
    // A pushed body is pulled back to its starting height above the ground by 25 x the difference per
    // step, the change clamped to -0.3..1.3 m/s; 0.5 m above it the body falls.
    static constexpr float kPushGroundPull = 25.0f;
    static constexpr float kPushMinLift = -0.3f;
    static constexpr float kPushMaxLift = 1.3f;
    static constexpr float kPushRiseLimit = 0.5f;
    // The box that stands for an animated body in the spatial index, about the body's placement.
    static constexpr qvV3 kProximityMin{-3.0f, -1.5f, -3.0f};
    static constexpr qvV3 kProximityMax{3.0f, 1.0f, 3.0f};
    static constexpr int kSubStateSize = 16;
    // The rest detector: a body that stays within 0.25 m counts still steps; past 30 it rests, and past 40
    // the chain of what it lies on (at most 100 links) decides whether it may sleep. Bit 23 of the flag
    // word keeps a body awake; a vehicle lump (group 32) under it carries it.
    static constexpr float kStillMoveSquared = 0.0625f;
    static constexpr int kStillStepsToRest = 30;
    static constexpr int kStillStepsToFollow = 40;
    static constexpr int kSupportLinks = 100;
    static constexpr std::uint32_t kKeepAwakeFlag = 0x800000u;
    static constexpr std::uint32_t kVehicleGroup = 32;
    // A body sliding faster than this (mph) smears blood and is not still.
    static constexpr float kSmearSpeedMph = 1.5f;
    // How far below the body's centre a sliding rag-doll looks for the ground its smear lies on, and the
    // surface flag of ground that takes no smear.
    static constexpr float kSmearProbeDistance = 1.0f;
    static constexpr std::uint32_t kNoSmearSurfaceFlag = 0x8000u;
    // The smear's point modes: laid by a sliding rag-doll, and by a legless ped dragging itself along.
    static constexpr std::uint32_t kSmearModeGround = 1;
    static constexpr std::uint32_t kSmearModeSliding = 2;
    // A floating body turning slower than this (rad/s) is sped up.
    static constexpr float kHeliumSlowSpin = 0.3f;
    // A lost limb on the ground faster than 1 m/s keeps this share of its turn per step.
    static constexpr float kLimbSpinDamping = 0.9f;
    // The body's flag word: its blood pool was laid; it lays none.
    static constexpr std::uint32_t kPoolLaidFlag = 0x4000u;
    static constexpr std::uint32_t kNoPoolFlag = 0x80u;
    // The size of a dead body's pool.
    static constexpr float kPoolSize = 3.0f;
    // Only a cut this close to the torso's axis splits the body.
    static constexpr float kSplitAxisDot = 0.7f;
    // The answers to the engine's wake question: let it wake the body, leave the body as it is, handled
    // here (do not wake).
    static constexpr int kWakeLetWake = 10;
    static constexpr int kWakeLeave = 11;
    static constexpr int kWakeHandled = 12;
    // A woken body turning faster than this (rad/s) is stopped and drops.
    static constexpr float kWakeSpinLimit = 10.0f;
    // A hit from a car's roof or floor (the contact normal this close to the car's up axis) is surfing.
    static constexpr float kSurfUpDot = 0.707f;
    // The vehicle collision kinds (the byte above the group byte) that take a plain vehicle hit.
    static constexpr int kVehiclePlainHitKinds[2] = {33, 34};
    // Damage material slots.
    enum { kBodyBlood = 0, kBodyCharred = 1, kSkinBlood = 2, kSkinCharred = 3 };

    explicit CPedDynamicsInstance(CPedType& type);
    ~CPedDynamicsInstance() override;
    CPedDynamicsInstance(const CPedDynamicsInstance&) = delete;
    CPedDynamicsInstance& operator=(const CPedDynamicsInstance&) = delete;

    // The figure that owns the body (set by the type right after it is made).
    void SetPed(IPedDynamicsPed* ped) { m_ped = ped; }
    IPedDynamicsPed* GetPedInterface() const { return m_ped; }

    // Loads the four materials that are named; one that does not load is reported through the ped type
    // report ("cannot load Body Blood material %s" ...) and its slot stays empty.
    void LoadDamageMaterials(const PedDamageMaterialNames& names);
    QV::Material* GetDamageMaterial(int slot) const {
        QV_ASSERT(slot >= 0 && static_cast<std::size_t>(slot) < m_damageMaterials.size());
        return m_damageMaterials[static_cast<std::size_t>(slot)];
    }

    // The props record made for the body from the type's variations, then the rider's height, speed
    // factor, bike rig, wheelchair and loop animation from the ped's props (the given entries, then one per
    // prop made: its sound type as the kind, its looping sample as the body sound).
    void SetupRiding(CPedType& type, QV::Lump* rootLump, const std::vector<PedPropEntry>& props);
    // The props take their bones' matrices of the frame.
    void PlaceProps(const qvM34* boneMatrices, int boneCount);
    CPedProps* GetPropsRecord() const { return m_props.get(); }

    // ---- Queries ----
    bool HasBikeRig() const { return m_bikeRig != nullptr; }
    const CPedBikeRig* GetBikeRig() const { return m_bikeRig.get(); }
    float GetRideHeight() const { return m_rideHeight; }
    float GetRideSpeedFactor() const { return m_rideSpeedFactor; }
    bool IsInWheelchair() const { return m_inWheelchair; }
    const char* GetLoopAnimName() const { return m_loopAnimName.empty() ? nullptr : m_loopAnimName.c_str(); }
    const std::string& GetRideKindName() const { return m_rideKindName; }
    // The looping body sound: the sample of the first worn prop that loops one; empty for none.
    const std::string& GetBodySoundName() const;
    bool WasHit() const { return m_wasHit; }
    void SetWasHit(bool hit) { m_wasHit = hit; }
    // No bone of either leg (nor, unless the type stands up, of either arm) is left.
    bool CannotStand() const;
    bool CanGetUp() const { return !m_inWheelchair && !CannotStand(); }
    // The body mask; a knocked-over wheelchair user has no legs in it.
    std::uint64_t GetIntactPartMask() const;
    // How far ahead the brain aims when it turns away: the speed factor plus 1, plus the body shape's depth
    // for a type that does not stand up.
    float GetClearanceDistance() const;
    const qvBox& GetProximityBox() const { return m_proximityBox; }
    const qvM34& GetProximityPlacement() const { return m_proximityPlacement; }
    // The box refiled at the body's placement; without a dynamic body, the first active body that meets it
    // brings the body to life from its pool.
    void UpdateProximityBox();

    // ---- The engine's instance slots ----
    int Initialise(void* argument) override;
    void OnPoseUpdate(QV::Lump* lump, int argument) override;
    void DeleteSelf() override;
    // The step of the body (the figure's update included); true when the instance was handled.
    bool ProcessDynamics() override;
    // ---- ISmearOwner: the decal manager took the smear back.
    void OnSmearReleased(qvDecal* smear) override;
    // The blood smear being laid (null when none), and whether it was finished (a finished smear is left
    // as it lies and fed no more).
    qvDecal* GetSmear() const { return m_smear; }
    bool IsSmearFinished() const { return m_smearFinished; }
    // The body lets its smear go (the decal manager keeps it): the next smear it lays is a new one rather
    // than the old one fed on from wherever the body is now, or, when the old one was finished, none at all.
    void DetachSmear();
    void Update() override;
    void ReplayUpdate() override;
    // The pool lent a lump of the instance a dynamic object (OnBodyAttached is the engine's name for it).
    bool OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) override;
    void OnObjectCreated(QV::Lump* lump);
    // The pool takes a lump's dynamic object back (OnDeactivate is the engine's name for it): the body
    // stops being pushed, a rag-doll's skin keeps its last pose; a hidden body leaves the spatial index.
    void OnDeactivate(QV::Lump* lump) override;
    void OnObjectReleased(QV::Lump* lump);
    void ForgetDelegateIn(QV::Lump* root);
    // The body's dynamic object was destroyed: the instance of the body deletes itself.
    void OnObjectDestroyed(QV::Lump* lump);
    void OnMoved(qvPhysicsObject* body);
    void OnOutOfWorld();
    void OnSentOutOfWorld(qvPhysicsObject* body) override;
    // The water pass tells the body its submersion each step (the engine's OnImpact slot): the body's splash,
    // borrowed from the pool like any object's, enters and leaves the water with it (a replay's only
    // recolours it).
    void OnImpact(qvPhysicsObject* body, float value, int flag) override;
    // The root turns at three quarters of its speed, everything below it at half.
    static void DampMotion(qvPhysicsObject* root);
    // A floating body: a slow turn (above 0, below 0.3 rad/s) is sped up to the rotation's speed, and the
    // body and every object of its hierarchy rise: vy = (1 - drag) x (vy + lift - gravity x step).
    static void ApplyHelium(qvPhysicsObject* body, float lift, float drag, float rotation, float gravity, float stepSeconds);

    // ---- Collisions ----
    // The engine is about to wake the animated body because another body touches it: pushed, pushed now
    // (a slow car, kWakeHandled), blown apart (no room for the pieces, kWakeLeave) or made a rag-doll.
    int OnContactMode(qvPhysicsObject* body, qvPhysicsObject* other) override;
    int OnWake(qvPhysicsObject* body, qvPhysicsObject* other);
    // A report of an impact on the body (or the lower half): the push and trip, the contacts' handshake,
    // who hit it, the kill above "KillForce", the damage, and the reaction and splat of a hard hit.
    void OnCollision(const qvDynCollisionReport& report) override;
    void OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) override { (void)body, (void)other; }
    // The engine's per-step notice is the hit report: the striker (may be null) and the body's death.
    void OnStepContact(qvPhysicsObject* body, qvPhysicsObject* other, std::uintptr_t value) override;
    void OnHitReport(qvPhysicsObject* body, qvPhysicsObject* striker, bool flag);
    // Who hit the body, by the other side's kind, in the body's impact record.
    void RegisterImpact(float strength, qvPhysicsObject* other, const qvV3& point, const qvV3& normal);
    // A body at rest has been touched: a dead body lays its pool once and its spatial entry takes its bounds.
    void OnTouched(qvPhysicsObject* body);
    void OnFrozen(qvPhysicsObject* body) override;
    bool IsTouched() const { return m_touched; }
    std::int32_t GetLastSplatMs() const { return m_lastSplatMs; }
    std::uint32_t GetImpactVfx() const { return m_impactVfx; }
    // A weld of one of the body's pieces gave way (the engine's weakness query): the piece torn off the
    // body into the lost limbs (kQvConstraintBreak), or the weld kept when the type cannot tear it off.
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                const qvHierarchyRowDescription* rows) override;
    int OnWeldBreak(QV::Lump* piece, QV::Lump* weldedTo);
    // The ped comes off its spike when the spike holds it by the piece or the piece's first child (any
    // piece: null).
    void ReleaseImpalementHeldBy(QV::Lump* piece);
    // The pieces' welds answer to this instance, with their templates' weakness (a pooled copy's joint
    // carries none).
    void TakeWeldsOfPieces();
    // The last reaction of any ped is forgotten (each ped manager starts afresh).
    static void ResetSharedReactionStamp();
    // This instance as the body's collision delegate, borrowed (the body never deletes it), and given back.
    void BorrowCollisionDelegate(qvPhysicsObject* body);
    void ReturnCollisionDelegate(qvPhysicsObject* body);
    // The limb delegate as a jointed piece's collision delegate, borrowed.
    void LendLimbDelegate(qvPhysicsObject* body);

    // ---- The rag-doll's step ----
    // The rest detector: a body in contact that stays within 0.25 m counts its still steps; past 30 it is
    // frozen when it rests on the ground (unless its flag word's bit 23 keeps it awake), else stopped, and
    // past 40 frozen too unless the chain of what it rests on reaches a vehicle. Never in a network race.
    void RunRestDetector(qvPhysicsObject* body, bool networkRace);
    // The fall tracker: the largest drop between two ground contacts.
    void UpdateFallTracker(qvPhysicsObject* body);
    float GetLargestFall() const { return m_fallMax; }
    // Armed: a measurement is still pending. In contact: the body touched the ground at its last update
    // (a fall then measures nothing more). The reference height is the highest point since that contact.
    bool IsFallArmed() const { return m_fallActive; }
    bool IsFallInContact() const { return m_fallInContact; }
    float GetFallReferenceHeight() const { return m_fallRefHeight; }
    void ResetFallTracker(float height);
    // The fall so far: a pending measurement is taken once (unless the body has landed or is hidden, the
    // drop from the reference height to the body's height now counts).
    float TakeFallMeasurement(bool hidden);
    // Lost limbs lying on the ground stop turning (slower than 1 m/s) or turn slower (x 0.9 a step).
    void StillLostLimbs();
    void AddLostLimb(QV::Lump* limb) { m_lostLimbs.push_back(limb); }
    // Forgets the first occurrence of the limb (a limb given back to the body).
    void ForgetLostLimb(QV::Lump* limb);
    const std::vector<QV::Lump*>& GetLostLimbs() const { return m_lostLimbs; }
    // The dead body's blood pool, once: 0 for no position; the body's flag word when it was laid already
    // (flag 0x4000) or may not be (0x80); else the flag set and the blood manager's answer (1 laid, 0 not;
    // 0 without a blood manager).
    int StartBloodPool(const qvV3* position);
    // The cut in two at the waist, once, and only across it (|axis . torso axis| at least 0.7).
    bool Split(const qvV3& axis);

    // ---- The rag-doll ----
    // The start of a rag-doll: the "RagDoll" start item while recording (the instance with bit 0 set, the
    // body mask, selection -1, the body's placement).
    void StartRagDollNow();
    // A vehicle's driver figure goes limp: unless it is one already, the rag-doll is started, the pieces are
    // attached and the figure hears its "Thud".
    void MakeDriverRagDoll();
    // The replay of a "RagDoll" item: playing the way it was recorded makes the rag-doll again at the
    // recorded placement, the other way removes it. A "LumpPosition" item puts its lump back where it was
    // when played backwards.
    static void PlayRagDoll(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                            float direction);
    static void PlayLumpPosition(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                                 float direction);
    // The "RagDoll" item's payload: the mask's low and high words, the piece selection, the packed placement.
    static constexpr std::uint32_t kRagDollItemBytes = 32;
    // This instance as its pieces' user data (the engine reads it as its instance interface).
    void* AsPieceOwner() { return static_cast<void*>(static_cast<qvIDynInstance*>(this)); }

    // ---- A driver figure's body ----
    // While recording: one "LumpPosition" item for the body, each of its limb pieces, each lost limb and the
    // first child of each lost limb (the placements a replay puts back when it runs backwards).
    void RecordPartPositions();
    // The body whole again for a reused driver: the full mask and its part model on the body's skin.
    void RestoreWholeBody();
    // The "LumpPosition" item's payload: the packed placement.
    static constexpr std::uint32_t kLumpPositionItemBytes = 20;

    // ---- IPedDynamics ----
    void GoRagDoll(bool wake) override;
    void RemoveFromScene() override;
    int EndRagDoll() override;
    // A rollback's undo of a rag-doll's start (the rag-doll ended, the body put back where it was) and of its
    // end (the limb pieces joined again, the body put back).
    void UndoRagDollStart(const qvM34& local, const qvM34& world);
    void UndoRagDollEnd(const qvM34& local);
    // The body's impact record (who hit it last), taken from the impact pool on the first request that is
    // not for an existing one only; null outside a race (no pool). The body gives it back when it goes.
    void* GetImpactDetails(bool existingOnly) override;
    CImpactDetails** GetImpactSlot() { return &m_impactRecord; }
    // Whether the body is the manager's highlighter target and its impact record names a recent attacker
    // (such a ped is blown apart by a hit, and its kill credited).
    bool IsHighlightedAndAttacked() const;
    CPedType* GetPedType() override { return &m_pedType; }
    std::uint64_t* GetBodyMask() override { return &m_bodyMask; }
    void* GetBloodEffects() override { return &m_bloodEffects; }
    PedBloodEffects& GetBloodEffectSet() { return m_bloodEffects; }
    void* GetProps() override { return m_props.get(); }
    // The rate becomes percent % of the current one, or of the type's "WhenHit" value.
    void ScaleBloodLoss(float percent, bool fromCurrent) override;
    bool IsRagDollOrMaimed() override;
    QV::Lump* GetLowerHalf() override { return m_lowerHalf; }
    // The bones the lower half shows (set by the cut).
    std::uint64_t& GetLowerHalfMask() { return m_lowerHalfMask; }
    QV::Lump* GetCollidingLimb() override { return m_limbDelegate.GetCollidingLimb(); }
    // ---- The breakable torso ----
    // A striker of this material kind hits softly: its force counts a quarter.
    static constexpr std::int32_t kSoftStrikerSubstance = 768;
    // The type's torso answers whether the hit breaks the body.
    bool ShouldBreak(QV::Lump* lump, float impulse, void* rows, int rowCount, float* scale);
    // The body breaks: a pushed ped drops its droppable props, every limb piece is torn off into the lost
    // limbs, then the torso's replacement takes the body's place.
    void Break(QV::Lump* lump, void* rows);
    // The body's breakable (set on the body while the type has a breakable torso).
    qvIDynBreakableObject* GetTorsoBreakable() { return &m_torsoBreakable; }
    // The collision delegate the body's jointed pieces borrow.
    CLimbCollisionDelegate& GetLimbDelegate() { return m_limbDelegate; }

    // ---- IDebrisItem: the lost limbs filed in the race's debris list, keyed by their lumps ----
    // The debris record of a piece (SaveDebris): +0 u16 the piece's tag word, +2 u16 the tag of its last
    // piece-group descendant (0 for none), +4 four zero bytes, +8 the lump (8 bytes, valid in this
    // process), +16 its rotation as four u16 quaternion components, +24 its position (three floats).
    static constexpr std::uint32_t kDebrisRecordBytes = 36;
    // A filed limb is seen by this much (the debris list's giblet strength).
    static constexpr float kDebrisStrength = 0.1f;
    void Release(DebrisKey key) override { RecycleDebris(reinterpret_cast<QV::Lump*>(key)); }
    bool MayRemove(DebrisKey key) override { return DisposeDebris(reinterpret_cast<QV::Lump*>(key)); }
    void Restore(DebrisKey key) override { (void)key; }
    const float* GetPosition(DebrisKey key) override { return GetDebrisPosition(reinterpret_cast<QV::Lump*>(key)); }
    bool Describe(DebrisKey key, std::uint32_t* size, const std::uint8_t** data) override;
    void ReplayForwards(DebrisKey key, const std::uint8_t* data, std::uint32_t size) override;
    void ReplayBackwards(DebrisKey key) override { RemoveDebris(reinterpret_cast<QV::Lump*>(key)); }
    // The debris list lets a limb go for good: a limb without a body of its own (of a pedestrian, not a
    // driver) is forgotten and goes back to the lump pool.
    void RecycleDebris(QV::Lump* piece);
    // Whether the limb may go: not while it has a body; otherwise it leaves the scene (its effects stopped
    // unless a replay plays back) and may.
    bool DisposeDebris(QV::Lump* piece);
    const float* GetDebrisPosition(QV::Lump* piece);
    // Fills the process-wide record of the piece (kDebrisRecordBytes).
    bool SaveDebris(QV::Lump* piece, const std::uint8_t*& data, std::uint32_t& size);
    // A replay repeating the list's removal brings a limb of the record back: a new piece of the record's
    // tag (with its lower piece when the record names one) at the recorded place among the lost limbs,
    // beside the body, with the props of its bones; for a driver the recorded lump goes under the ped root.
    void RestoreDebris(QV::Lump* piece, const std::uint8_t* record, std::uint32_t size);
    // The replay taking the removal back: a lost limb of a pedestrian is forgotten and pooled, a driver's
    // piece only leaves the scene.
    void RemoveDebris(QV::Lump* piece);
    // A lost limb that came to rest is filed in the race's debris list (once per limb).
    void FileDebris(QV::Lump* piece);
    float GetBloodLoss() const { return m_bloodLoss; }
    // The rate the body bleeds at: its own rate and the rates of the limbs whose bones are all gone.
    float GetBleedRate() const;
    // The timed accumulator grows by the rate x dt x factor; true when it started (was 0, is not now).
    bool AccumulateBloodLoss(float dtSeconds, float factor);
    // The impact accumulator grows by the type's "WhenHit"; true when it started.
    bool AddImpactBloodLoss();
    // The blood lost so far (both accumulators).
    float GetBloodLost() const { return m_bloodLostTimed + m_bloodLostImpacts; }

    // ---- The network sub-state: the rest detector's position (3 floats) and still steps (i32) ----
    int GetStateSize() override { return kSubStateSize; }
    void WriteState(std::uint8_t* destination) override;
    void ReadState(const std::uint8_t* source) override;
    const qvV3& GetStillPosition() const { return m_stillPos; }
    std::int32_t GetStillSteps() const { return m_stillSteps; }
    void SetStill(const qvV3& position, std::int32_t steps) {
        m_stillPos = position;
        m_stillSteps = steps;
    }

protected:
    bool AnimateAt(qvM34* out, std::int32_t time_ms) override;

private:
    void StepPushedBody(qvPhysicsObject* body);
    // The ped-hit flag of the vehicle's player raised with the colour of the type's blood.
    void RaisePedHitFlag(CVehicle* vehicle);
    void MarkVehicleWithBlood(const qvDynSimpleObject* object, const qvDynCollisionReport& report, QV::Lump* vehicleLump,
                              int bloodIndex);
    // The vehicle's decal set takes a blood mark at a world point, in the frame of the vehicle lump touched.
    void MarkVehicleWithBloodAt(QV::Lump* vehicleLump, const qvV3& world, int bloodIndex);
    // Every vehicle the body touched in its latest step takes a blood mark with the type's blood: at the
    // touching point, or at the body's centre of mass.
    void MarkTouchingVehiclesWithBlood(const qvPhysicsObject* body, bool atCentre);
    void RecordRagDoll(bool start, std::int32_t selection);
    // The bone lumps of the body found again (its pieces drive them).
    void FindBoneLumpsAgain();
    void FollowPushedGround(qvPhysicsObject* body);
    void Animate(bool replay);

    std::array<QV::Material*, 4> m_damageMaterials{};  // one reference each
    float m_bloodLoss = 0.0f;
    PedBloodEffects m_bloodEffects;
    const CLuaBloodLoss* m_bloodLossDef = nullptr;  // the type's record
    float m_bloodLostTimed = 0.0f;
    float m_bloodLostImpacts = 0.0f;
    std::string m_loopAnimName;
    std::string m_rideKindName;
    std::string m_bodySoundName;
    float m_rideSpeedFactor = 0.0f;
    float m_rideHeight = 0.0f;
    IPedDynamicsPed* m_ped = nullptr;
    CImpactDetails* m_impactRecord = nullptr;  // the impact pool's; given back by the destructor
    CPedType& m_pedType;
    QV::Lump* m_lowerHalf = nullptr;
    qvBox m_proximityBox{};
    qvM34 m_proximityPlacement{};
    bool m_proximityFiled = false;
    // The body's height above the navigation ground when the current push began.
    float m_pushDrop = 0.0f;
    bool m_pushDropSet = false;
    bool m_pushedAfterStep = false;  // the push flag as the last step left it
    std::vector<QV::Lump*> m_lostLimbs;
    std::uint64_t m_bodyMask = 0;
    qvDecal* m_smear = nullptr;  // the decal manager's, lent to this body
    bool m_smearFinished = false;
    std::int32_t m_stillSteps = 0;
    qvV3 m_stillPos{};
    // The fall tracker (the body's largest drop since the last reset).
    float m_fallMax = 0.0f;
    bool m_fallActive = false;
    bool m_fallInContact = false;
    float m_fallRefHeight = 0.0f;
    bool m_split = false;  // cut once (also when no lower half could be made)
    std::uint64_t m_lowerHalfMask = 0;
    // The smear: asked of the decal manager when there is none, fed a point, finished.
    void StartSmear();
    void FeedSmear(const qvV3& point, const qvV3& normal, std::uint32_t mode);
    void FinishSmear() { m_smearFinished = m_smearFinished || m_smear != nullptr; }
    // A sliding rag-doll's smear for this step; a legless ped's after the step.
    void SmearSliding(qvPhysicsObject* body, float mph);
    // The ray probe below the sliding body and the smear's point from it.
    void ProbeSmear();
    void SmearLegless(CPed& ped);
    std::unique_ptr<CPedBikeRig> m_bikeRig;
    std::unique_ptr<CPedProps> m_props;
    bool m_inWheelchair = false;
    bool m_wasHit = false;
    bool m_poolMissingReported = false;
    CLimbCollisionDelegate m_limbDelegate{*this};
    CPedTorsoBreakable m_torsoBreakable{*this};
    // The body's breakable becomes the torso's (the one it had is let go), and is taken back.
    void TakeBreakable(qvPhysicsObject* body);
    void GiveBackBreakable(qvPhysicsObject* body);
    bool m_touched = false;          // a body or piece of it came to rest once
    std::uint32_t m_impactVfx = 0;  // the blood impact effect playing, 0 for none
    std::int32_t m_lastSplatMs = 0;  // the last blood splat (mechanics ms); 0 for none  // a rag-doll without the pieces' pool was reported
};
