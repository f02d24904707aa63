// CVehicleState: what a vehicle is made of, below the methods that work on it. It names the interfaces the
// vehicle answers as (to the scripts, the body's recorder, the rig, the collision reports, the cameras, the
// structure, the powerup effects, the handling tables, the trigger volumes and the race's debris) and holds
// the data that CVehicle's methods share, with the plain reads and writes of that data. CVehicle derives from
// it, overrides the interfaces and builds every behaviour on it; nothing else makes one.
//
// Order: the interfaces are made first, in the order below, then the members in theirs; the members go
// before the interfaces, so the structure (the collision-manager base) outlives what the members own.
//
// Threads: as CVehicle (the game-update thread; the pre-step under the vehicle step lock). No member is atomic.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/substate/qv_DynSubState.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/core/drivers/IVehicleDriverFigure.h"
#include "game/core/race/CheckpointProgress.h"
#include "game/core/rules/IDebrisItem.h"
#include "game/core/targets/CPowerupVfxTarget.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/tuning/IHandlingParameterHost.h"
#include "game/tuning/VehicleParameterNames.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/VehicleDamageRandom.h"
#include "game/vehicles/vehicle/object/CVehicleConfigEvent.h"
#include "game/vehicles/structure/shape/VehicleAttachmentRecord.h"
#include "game/vehicles/structure/shape/ShapeDiagnostic.h"
#include "game/vehicles/vehicle/fittings/CVehicleScrape.h"
#include "game/vehicles/structure/model/VehicleHitch.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/vehicle/object/SlickStuntTracker.h"
#include "game/vehicles/car/VehicleConstants.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "game/vehicles/car/VehicleDamageRecords.h"
#include "game/vehicles/car/VehicleDamageTraits.h"
#include "game/vehicles/vehicle/object/VehicleEffectPoints.h"
#include "game/vehicles/car/VehicleFlags.h"
#include "game/vehicles/vehicle/object/VehicleHitHistory.h"
#include "game/vehicles/vehicle/object/VehicleRecords.h"
#include "game/vehicles/car/VehicleRigControls.h"
#include "game/vehicles/vehicle/setup/VehiclePaintJobs.h"
#include "game/vehicles/vehicle/setup/VehicleSetupFile.h"

class CComplicatedWheels;
class CHealthWatcher;
class CPowerupType;
class CRecoveryController;
class CSystemsDamage;
class CTrailer;
class CVehicle;
class CVehicleLightsCustom;
class CVehicleNetworkHumanInput;
class CWeldJoint;
class IPowerupHolder;
class IVehicleDeployMarker;
class IVehicleOwner;
class VehicleDecal;
class VehicleShadow;
class WaterSplashHandler;
namespace QV {
class DynamicCubeMap;
class Material;
}

class CVehicleState : public QV::CLuaClass<CVehicle>,
                      public QV::DynSubStateBase,
                      public qvIDynRigDelegate,
                      public qvIDynCollisionDelegate,
                      public ICameraTarget,
                      public CCollisionManager,
                      public qvIDynSimpleObjectDelegate,
                      public CPowerupVfxTarget,
                      public IHandlingParameterHost,
                      public QV::CStaticVolumeListener,
                      public IDebrisObserver,
                      public IVehicleCar {
public:
    CVehicleState(const CVehicleState&) = delete;
    CVehicleState& operator=(const CVehicleState&) = delete;
    // The camera's and the handling host's calls, which the car face declares too: one overrider each.
    using ICameraTarget::GetBounds;
    using ICameraTarget::GetMatrix;
    using IHandlingParameterHost::GetBaseValue;

    // ---- Identity and owner ----
    CVehicle* Vehicle() final { return &Self(); }
    const std::string& GetVehicleName() const final { return m_name; }
    IVehicleOwner* GetOwner() const final { return m_owner; }
    // The vehicle changes hands (players exchanging vehicles): the new owner is asked from now on.
    void SetOwner(IVehicleOwner* owner) { m_owner = owner; }
    const std::string& GetPaintJobName() const { return m_paintJob; }
    IBloodPoolManager* GetPoolQuery() const { return m_poolQuery; }
    const VehicleFolderRecord& GetFolderRecord() const { return m_folderRecord; }
    const std::string& GetWheelSetName() const { return m_wheelSet; }
    const std::string& GetSkinName() const { return m_skin; }
    const std::string& GetSecondSkinName() const { return m_secondSkin; }
    // The owner's kind, 0 without an owner.
    int GetPlayerKind() const final;
    bool IsHumanDriven() const final;                        // kinds 1 and 2
    bool IsComputerDriven(bool include_police) const final;  // kind 3, and 4 when asked
    bool IsCopOwner() const;                            // kind 4

    // ---- Powerups ----
    // The holder of the vehicle's current powerups, made at construction through the powerup services
    // (null when the race has none, or outside a race), and deleted with the vehicle.
    IPowerupHolder* GetPowerupHolder() const { return m_powerups.get(); }
    // The "DetachTrailer" powerup definition, looked up at construction (null: none).
    const CPowerupType* GetDetachTrailerDefinition() const { return m_detachTrailer; }
    // The holder of the vehicle's permanent powerups (made and deleted as the holder of current ones).
    IPowerupHolder* GetPermanentPowerupHolder() const { return m_permanentPowerups.get(); }
    // The held powerups: the names of the powerups the vehicle keeps for the whole race, each once, in
    // ascending byte order. The set-up fills them from the tuning's permanent powerup list.
    const std::set<std::string>& GetHeldPowerups() const { return m_heldPowerups; }
    void AddHeldPowerup(const std::string& name) { m_heldPowerups.insert(name); }
    void ClearHeldPowerups() { m_heldPowerups.clear(); }

    // ---- Dynamics ----
    qvDynRig& GetRig() final { return m_rig; }
    qvDynRigControl* GetControlSlot(VehicleControl control) const final { return m_controls[control]; }
    // A powerup-target control reading: the control's float, or for a flag row 1 when it is non-zero.
    float ReadPowerupControl(const VehiclePowerupControlRow& row) const {
        const qvDynRigControl* control = m_controls[row.control];
        return row.flag ? (control->word != 0 ? 1.0f : 0.0f) : control->GetFloat();
    }
    QV::Lump* GetRootLump() const final { return m_rootLump; }
    qvDynSimpleObject* GetBody() const final { return m_rig.GetBody(); }
    // The game time of the vehicle's last reset (placement, repair, a recorded structure state).
    std::int32_t GetLastResetTime() const final { return m_lastResetTime; }
    // Its progress through the level's checkpoints (the track's checkpoint set reads and writes it).
    CheckpointProgress& GetCheckpointProgress() { return m_checkpointProgress; }
    // The vehicle was put somewhere (placed, respawned, its state loaded): the move to there was no drive
    // and crosses no gate. The checkpoint progress takes the mark at its next update. A repair where the car
    // stands is no such move, though it counts as a reset (GetLastResetTime).
    void NoteJumped() { m_jumped = true; }
    bool TakeJumped() {
        const bool jumped = m_jumped;
        m_jumped = false;
        return jumped;
    }
    void SetLastResetTime(std::int32_t time) final { m_lastResetTime = time; }
    // The lump of the rig's body (the vehicle lump), or null before the set-up.
    QV::Lump* GetVehicleLump() const final;

    // ---- Flags and damage state ----
    std::uint16_t GetFlags() const final { return m_flags; }
    void SetFlags(std::uint16_t flags) final { m_flags = flags; }
    bool HasFlag(std::uint16_t mask) const { return (m_flags & mask) != 0; }
    // Set while the game places the vehicle (a respawn or a grid placement): the AI asks for no recovery of
    // a vehicle that is being put somewhere already.
    bool IsBeingPlaced() const { return m_beingPlaced != 0; }
    void SetBeingPlaced(bool on) { m_beingPlaced = on ? 1 : 0; }
    // Set when a recorded recovery is played back over the vehicle (forwards or blended back).
    bool WasRecovered() const { return m_recovered != 0; }
    void SetRecovered(bool on) { m_recovered = on ? 1 : 0; }
    CSystemsDamage* GetSystemsDamage() const final { return m_systemsDamage.get(); }
    // The overall and engine damage, 0 intact to 1 destroyed, as the health watchers last heard them.
    float GetOverallDamage() const { return m_overallDamage; }
    float GetEngineDamage() const { return m_engineDamage; }
    // The vehicle's own impact record (zeroed with the vehicle, never pooled).
    CImpactDetails* GetImpactDetails() final { return &m_impactDetails; }
    VehicleDamageTraits& GetDamageTraits() final { return m_damageTraits; }
    const VehicleDamageTraits& GetDamageTraits() const final { return m_damageTraits; }
    // The damage object the vehicle is (its collision-manager base) and the car structure it holds.
    CCollisionManager& GetDamageObject() final { return *this; }
    const CCollisionManager& GetDamageObject() const final { return *this; }
    CCarStructure& GetStructure() final { return structure; }
    const CCarStructure& GetStructure() const final { return structure; }
    bool IsIdleTwin() const final { return firstOfPair && !pairActive; }
    // The one joint of the whole vehicle (a JOINT of the structure file outside any weld), or null.
    CWeldJoint* GetVehicleJoint() const { return m_vehicleJoint.get(); }
    void SetFlag(std::uint16_t mask, bool on);
    void SetFlag6(bool on);
    // The systems damage level: 1.0 and above is a wreck; 0 until the vehicle has systems damage.
    float GetSystemsDamageLevel() const final;
    // The damage record's HUD flag: the damage display shows a damaged unit (false without systems damage).
    bool IsHUDShowingDamage() const;
    // The forward speed over the ground of the dynamics vehicle (0 without one).
    float ForwardSpeed() const final;
    // Takes the joint into the slot and gives back the one it replaces.
    std::unique_ptr<CWeldJoint> SetVehicleJoint(std::unique_ptr<CWeldJoint> joint) final;
    // Wrecked: systems damage at 1.0 or more, and not immortal.
    bool IsWrecked() const final { return IsWreckedAt(GetSystemsDamageLevel(), m_flags); }
    static bool IsWreckedAt(float damage_level, std::uint16_t flags);

    // ---- Tuning parameters and TRIAD levels ----
    const VehicleParameterChain& GetParameterChain(int index) const { return m_chains[index]; }
    int GetTriadLevel(int kind) const { return kind >= 0 && kind < 3 ? m_triadLevels[kind] : 0; }
    void SetTriadLevel(int kind, int level) {
        if (kind >= 0 && kind < 3) m_triadLevels[kind] = level;
    }
    static int ParameterIndexFromName(const std::string& name) { return VehicleParameter_IndexFromName(name); }
    static std::string ParameterNameFromIndex(int index) { return VehicleParameter_NameFromIndex(index); }

    // ---- Attached objects, network lump index, input events ----
    const std::vector<VehicleAttachmentRecord>& GetAttachmentRecords() const final { return m_attachmentRecords; }
    int GetLumpIndex() const { return m_lumpIndex; }
    const VehicleRecoveryPosition& GetRecoveryPosition() const { return m_recovery; }

    // ---- Recovery ----
    CRecoveryController& GetRecoveryController() { return *m_recoveryController; }
    const CRecoveryController& GetRecoveryController() const { return *m_recoveryController; }
    // The slick-stunt tracker (the driver-control update evaluates it).
    SlickStuntTracker& GetSlickStunt() { return m_slickStunt; }
    // Where a suicide recovery that could not be paid left the vehicle to respawn.
    const VehicleRecoveryPosition& GetRespawnPoint() const { return m_respawn; }
    // The pose of the vehicle's start placement (the recovery's point when it remembers none).
    void SetStartMatrix(const qvM34& matrix) { m_startMatrix = matrix; }
    const qvM34& GetStartMatrix() const { return m_startMatrix; }
    // The placement marker, -1 after each recovery.
    void SetPlacementMarker(int marker) { m_placementMarker = marker; }
    int GetPlacementMarker() const { return m_placementMarker; }

    // ---- Wasting ----
    // The byte the structure sets on hits that credit a pursuer; construction and the instant repair clear
    // it.
    void SetPursuitCredit(bool on) { m_pursuitCredit = on ? 1 : 0; }
    // The structure-change record: a part that leaves or rejoins the car's body raises the pending byte; a
    // part put back marks the change made (changed, no longer pending) at the mechanics time.
    struct StructureChange {
        std::uint8_t pending = 0;
        std::uint8_t changed = 0;
        std::int32_t time = 0;
    };
    const StructureChange& GetStructureChange() const { return m_structureChange; }
    void SetStructureChangePending(bool on) final { m_structureChange.pending = on ? 1 : 0; }
    void MarkStructureChangedAt(std::int32_t time_ms) final { m_structureChange = {0, 1, time_ms}; }
    bool HasPursuitCredit() const { return m_pursuitCredit != 0; }
    // The scale of the rewards for wasting the vehicle.
    void SetCreditValue(float value) { m_creditValue = value; }
    float GetCreditValue() const { return m_creditValue; }

    // ---- Deterministic draws ----
    // The random state the vehicle's deterministic draws step (not owned: the race's rules point every
    // listed vehicle at their one state at each start, so that every machine draws alike); null: the
    // race's deterministic stream.
    void SetRandomState(std::uint32_t* state) { m_randomState = state; }
    std::uint32_t* GetRandomState() const { return m_randomState; }

    // ---- Interactions ----
    const std::set<std::int32_t>& GetRecentInteractions() const { return m_interactions; }

    // ---- Set-up ----
    CVehicleNetworkHumanInput* GetNetworkInput() const { return m_networkInput.get(); }
    // The figures in their seat order (empty without a maker or without seats).
    const std::vector<std::unique_ptr<IVehicleDriverFigure>>& GetDriverFigures() const { return m_driverFigures; }
    const std::string& GetFolder() const final { return m_folder; }
    const VehicleSetupValues& GetSetup() const { return m_setup; }
    qvDynRigControl* GetEngineRevsControl() const { return m_engineRevs; }
    qvDynRigControl* GetGearControl() const { return m_gear; }
    // The first attachment of the set-up file that drives the car (null until one is read).
    qvDynWheelsAttachment* GetWheelsAttachment() const final { return m_wheelsAttachment; }
    // The dynamics vehicle the wheels attachment drives (it holds the vehicle's wheel data), or null.
    qvDynVehicle* GetDynamicsVehicle() const final {
        return m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr;
    }
    // The vehicle's complicated wheels (a rig attachment, which tells the vehicle when it binds and when it
    // goes), or null.
    CComplicatedWheels* GetComplicatedWheels() const final { return m_complicatedWheels; }
    void SetComplicatedWheels(CComplicatedWheels* wheels) final { m_complicatedWheels = wheels; }
    int GetRemainingRepairs() const { return m_remainingRepairs; }
    // A repair hint was shown (the HUD): one fewer left, never below 0.
    void LowerRemainingRepairs() {
        if (m_remainingRepairs > 0) --m_remainingRepairs;
    }
    const std::string& GetAIScript() const { return m_aiScript; }
    // The materials of the model (one reference each while the vehicle holds them).
    const std::vector<QV::Material*>& GetMaterials() const { return m_materials; }
    // The form list the set-up built for the rig (see BuildCollisionShape).
    struct qvShape* GetCollisionShape() const { return m_shape; }
    int GetCollisionDisplayMode() const { return m_collisionDisplayMode; }
    QV::Lump* GetCollisionDisplayLump() const { return m_shapeDiagnostic.diagnosticLump; }
    const ShapeDiagnostic& GetShapeDiagnostic() const { return m_shapeDiagnostic; }

    // ---- Step update ----
    // The next sample fills both rings whole again (a restored damage state starts the history afresh).
    void RestartMotionHistory() { m_historyIndex = -1; }
    const qvV3& GetAverageLinearVelocity() const final { return m_averageLinear; }
    const qvV3& GetAverageAngularVelocity() const final { return m_averageAngular; }
    const qvV3& GetSmallestLinearVelocity() const { return m_smallestLinear; }
    const qvV3& GetSmallestAngularVelocity() const { return m_smallestAngular; }
    // The ambient shadow below the car (made by the set-up; null before it, or when it was refused).
    VehicleShadow* GetShadow() const { return m_shadow.get(); }
    // The dirt, soot and blood on the bodywork (made by the set-up for a vehicle with a paint material).
    VehicleDecal* GetDecal() const { return m_decal.get(); }
    CVehicleScrape& GetScrape() { return m_scrape; }
    // The vehicle's own sounds ("CVehicle"): registered for the vehicle's life, following its body from
    // each run's set-up, quiet from its clean-up.
    qvAudioEmitter& GetAudioEmitter() { return m_emitter; }
    void SetDetailLevels(int shadow, int skid_marks) {
        m_shadowDetail = shadow;
        m_skidMarkDetail = skid_marks;
    }
    const std::uint32_t* GetMotionRecord() const { return m_motionRecord; }

    // ---- Sub-state, hit effects ----
    std::uint8_t GetWheelCounter(int wheel) const { return m_wheelCounters[wheel]; }
    void SetWheelCounter(int wheel, std::uint8_t value) { m_wheelCounters[wheel] = value; }
    std::int32_t GetLastHitEffectTime() const { return m_lastHitEffectTime; }
    float GetHitIntensity() const { return m_hitIntensity; }

    // ---- Powerup effect target ----
    // The points by effect id, then point id.
    const std::map<int, std::map<int, VehicleEffectPoint>>& GetEffectPoints() const { return m_effectPoints; }
    // The point powerups aim at, in the vehicle's own frame ((0, 0, 0): the vehicle's position).
    const qvV3& GetPowerupTargetOffset() const { return m_powerupTargetOffset; }
    void SetPowerupTargetOffset(const qvV3& offset) { m_powerupTargetOffset = offset; }

    // ---- Placement and race set-up ----
    IVehicleDeployMarker* GetDeployMarker() const { return m_deployMarker.get(); }
    const qvM34& GetPlacementMatrix() const { return m_placement; }
    // The reflection cube map (null until the first race set-up, or for an owner that wants none).
    QV::DynamicCubeMap* GetReflectionMap() const { return m_reflection.get(); }
    // The first of the current shrapnel colours.
    const qvV4& FirstShrapnelColour() const { return m_paint.shrapnel[0]; }
    // The colour the scrape and explosion effects are given.
    const qvColour& GetEffectColour() const { return m_effectColour; }

    // ---- Centre-of-mass weights ----
    const std::vector<qvV4>& GetMassPoints() const { return m_massPoints; }
    // A vehicle that keeps its forms: SetStructureShown leaves its collision forms as they are.
    bool KeepsForms() const { return m_keepsForms; }
    void SetKeepsForms(bool keep) { m_keepsForms = keep; }
    // The developers' switch for normals that follow the body's dents (ToggleDynamicNormals).
    bool HasDynamicNormals() const { return m_dynamicNormals; }
    // What the last recompute gave: the weighted mean, the sum of the weights and whether points are set.
    const qvV3& GetMassPointOffset() const { return m_massPointOffset; }
    float GetMassPointExtraMass() const { return m_massPointExtraMass; }
    bool MassPointsSet() const { return m_massPointsSet; }

    // ---- Towing and hitching ----
    bool IsWallClimber() const { return HasFlag(kVehicleFlag_WallClimber); }
    // The custom lights attachment the first light of the structure made (owned by the rig), or null.
    CVehicleLightsCustom* GetCustomLights() const { return m_customLights; }
    // Every vehicle has a hitch record; a trailer also has its coupling, which the vehicle owns.
    VehicleHitch& GetHitch() final { return m_hitch; }
    const VehicleHitch& GetHitch() const final { return m_hitch; }
    VehicleHitHistory& GetHitHistory() { return m_hitHistory; }
    // The vehicle's own coupling (it is a trailer), or null.
    CTrailer* GetTrailer() const final { return m_ownTrailer; }
    // The coupling of the trailer this vehicle tows, or null.
    CTrailer* GetTowedTrailer() const final { return m_towedTrailer; }
    const std::uint32_t* GetPedSurfingRecord() const { return m_pedSurfing; }

    // ---- Damage entry, paint jobs, script state ----
    const std::vector<VehicleWheelDamageRequest>& GetWheelDamageRequests() const { return m_wheelDamageRequests; }
    const qvV4* GetShrapnelColours() const { return m_paint.shrapnel; }
    const VehiclePaintState& GetPaintState() const { return m_paint; }
    VehicleScriptState& ScriptState() { return m_scriptState; }

    // ---- Small state of the set-up and the step ----
    const qvV3& GetInCarCameraOffset() const { return m_setup.inCarCameraOffset; }
    void SetInCarCameraOffset(const qvV3& offset) { m_setup.inCarCameraOffset = offset; }
    int GetShadowDetail() const { return m_shadowDetail; }
    int GetSkidMarkDetail() const { return m_skidMarkDetail; }
    const std::vector<VehicleWatchedValue>& GetWatchedValues() const { return m_watched; }
    const std::vector<qvV3>& GetLinearHistory() const { return m_linearHistory; }
    const std::vector<qvV3>& GetAngularHistory() const { return m_angularHistory; }
    int GetHistoryIndex() const { return m_historyIndex; }
    float GetAttackFactor(int index) const { return m_attackFactors[index]; }
    std::uint8_t GetSpecialSurface() const { return m_specialSurface; }
    std::uint8_t GetReplayWrecked() const { return m_replayWrecked; }

    // The damage random generator of the vehicle (every machine of a race draws from it alike).
    VehicleDamageRandom damageRandom;
    VehicleDamageRandom& GetDamageRandom() final { return damageRandom; }
    // How many more of its parts may come off as lasting debris; a detach past it leaves a piece that is
    // put to rest at once. Taken under the structure body lock.
    std::int32_t loosePieceBudget = kVehicleLoosePieceBudget;
    std::int32_t& GetLoosePieceBudget() final { return loosePieceBudget; }

protected:
    // The vehicle makes its state and passes itself: the structure and the systems damage name it from the
    // start.
    CVehicleState(CVehicle* self, const VehicleCreateInfo& info);
    ~CVehicleState() override;
    // The vehicle this is the state of: the method groups between the state and CVehicle reach the
    // vehicle's other methods through it (CVehicle.h defines them).
    CVehicle& Self();
    const CVehicle& Self() const;

    // Powerups (the destructor deletes the holder early, before anything its instances name)
    std::unique_ptr<IPowerupHolder> m_powerups;
    std::unique_ptr<IPowerupHolder> m_permanentPowerups;
    std::set<std::string> m_heldPowerups;
    const CPowerupType* m_detachTrailer = nullptr;
    std::uint8_t m_keepsDetachTrailer = 0;  // the vehicle was given its "DetachTrailer" instance

    // Identity
    IVehicleOwner* m_owner;
    std::string m_name;
    // The overall and engine damage (1 - health), kept by the two health watchers (which the systems
    // damage names and so must outlive: they are declared before it).
    CImpactDetails m_impactDetails;
    VehicleDamageTraits m_damageTraits;
    float m_overallDamage = 0.0f;
    float m_engineDamage = 0.0f;
    std::unique_ptr<CHealthWatcher> m_overallWatcher;
    std::unique_ptr<CHealthWatcher> m_engineWatcher;
    std::unique_ptr<CSystemsDamage> m_systemsDamage;
    std::unique_ptr<CWeldJoint> m_vehicleJoint;
    std::string m_paintJob;
    std::string m_wheelSet;
    VehicleFolderRecord m_folderRecord;
    IBloodPoolManager* m_poolQuery;

    // Dynamics
    qvDynRig m_rig;
    std::array<qvDynRigControl*, kVehicleControlCount> m_controls{};
    qvDynRigControl* m_engineRevs = nullptr;
    qvDynRigControl* m_gear = nullptr;
    qvDynWheelsAttachment* m_wheelsAttachment = nullptr;
    CComplicatedWheels* m_complicatedWheels = nullptr;  // one of the rig's attachments
    QV::Lump* m_rootLump = nullptr;  // owned once loaded
    struct qvShape* m_shape = nullptr;  // held by the body once the rig is set up
    int m_collisionDisplayMode = 0;
    ShapeDiagnostic m_shapeDiagnostic;       // the collision display of modes 1-4, under the root lump
    qvM34 m_placement{};
    std::uint8_t m_justPlaced = 1;
    bool m_jumped = false;
    std::vector<qvV3> m_linearHistory;
    std::vector<qvV3> m_angularHistory;
    int m_historyIndex = -1;
    std::array<std::uint8_t, kVehicleWheelCounters> m_wheelCounters{};
    std::uint16_t m_flags = 0;
    std::uint8_t m_beingPlaced = 0;
    std::uint8_t m_recovered = 0;
    std::uint32_t* m_randomState = nullptr;  // not owned: the race's rules' state while a race runs
    VehicleRecoveryPosition m_recovery;
    int m_lumpIndex = -1;
    QV::Lump* m_indexedLump = nullptr;  // what this vehicle put in the table of lumps by index

    // Interactions
    std::set<std::int32_t> m_interactions;

    // Tuning parameters
    std::array<float, kVehicleParameterCount> m_baseValues{};
    std::array<VehicleParameterChain, kVehicleParameterCount> m_chains{};
    bool m_baseValuesCaptured = false;
    std::vector<VehicleAttachmentRecord> m_attachmentRecords;

    // Set-up
    std::string m_folder;  // ends in "\"
    // The reflection of the surroundings, kept from the first race set-up to the vehicle's end, and the
    // cube-map quality it was made for.
    std::unique_ptr<QV::DynamicCubeMap> m_reflection;
    std::int32_t m_reflectionQuality = -1;
    // The driver figures; they hang lumps in the vehicle's tree, so the destructor lets them go first.
    std::vector<std::unique_ptr<IVehicleDriverFigure>> m_driverFigures;
    qvScript* m_setupFile = nullptr;
    VehicleSetupValues m_setup;
    std::vector<QV::Material*> m_materials;
    int m_remainingRepairs = 0;
    std::int32_t m_lastResetTime = 0;
    std::string m_aiScript;

    // Skins and graphics
    std::string m_skin = "default";  // the current paint job
    VehiclePaintState m_paint;
    std::string m_secondSkin;
    int m_shadowDetail = 2;
    int m_skidMarkDetail = 2;
    std::uint32_t m_motionRecord[3] = {};
    std::uint8_t m_specialSurface = 0;
    std::uint8_t m_replayWrecked = 0;
    std::uint32_t m_pedSurfing[4] = {};
    float m_attackFactors[4] = {};
    int m_triadLevels[3] = {};  // armour, power, offence
    qvV3 m_powerupTargetOffset{};

    // Watched values, sliding
    float m_amount = 0.0f;
    std::vector<VehicleWatchedValue> m_watched;
    float m_slideTimer = 0.0f;
    float m_lastSpin = 0.0f;

    // Step update
    int m_priority = 0;  // the rig's order among the rigs (higher first)
    std::uint8_t m_handBrakeHeld = 0;
    qvV3 m_averageLinear{};
    qvV3 m_averageAngular{};
    qvV3 m_smallestLinear{};
    qvV3 m_smallestAngular{};

    // Services, towing and damage entry
    std::vector<qvV4> m_massPoints;
    qvV3 m_massPointOffset{};
    float m_massPointExtraMass = 0.0f;
    bool m_massPointsSet = false;
    CVehicle* m_towed = nullptr;  // the vehicle this one tows
    CVehicle* m_tower = nullptr;  // the vehicle towing this one
    VehicleHitch m_hitch;
    VehicleHitHistory m_hitHistory;
    std::unique_ptr<CTrailer> m_trailerCoupling;  // made by MakeTrailer
    CTrailer* m_ownTrailer = nullptr;              // registered by the coupling (HangOnHitch)
    CTrailer* m_towedTrailer = nullptr;
    bool m_pedSurfingActive = false;  // a contact time is stored (the record's first value)
    std::int32_t m_lastRecoverySync = 0;
    bool m_recoverySynced = false;  // a recovery position was sent (the time above is meaningful)
    bool m_keepsForms = false;      // SetStructureShown leaves the collision forms as they are
    bool m_dynamicNormals = false;  // the developers' normals switch (ToggleDynamicNormals)
    bool m_factorDivisorLogged = false;
    bool m_destroying = false;
    std::uint8_t m_wreckPending = 0;
    std::vector<VehicleWheelDamageRequest> m_wheelDamageRequests;
    VehicleScriptState m_scriptState;

    qvV3 m_volumePosition{};  // what GetPosition last read
    CheckpointProgress m_checkpointProgress;
    std::map<int, std::map<int, VehicleEffectPoint>> m_effectPoints;
    // The VFX anchors resolved so far, by anchor name (ResolveVfxAnchor).
    std::map<std::string, std::vector<VehicleVfxAnchorPoint>> m_vfxAnchors;

    // Hit effects
    std::int32_t m_lastHitEffectTime = 0;
    float m_hitIntensity = 0.0f;
    std::vector<std::uint32_t> m_hitEffects;  // handles of the hit effects started, pruned at each start
    // The colour the vehicle's scrape and explosion effects take ("red", "green", "blue"): the paint's, as
    // its first current shrapnel colour (black until a paint job gives one).
    qvColour m_effectColour{};
    bool m_hitMassLogged = false;  // a report with a body of no mass, once

    // Recovery, wasting and the network
    std::unique_ptr<CRecoveryController> m_recoveryController;
    SlickStuntTracker m_slickStunt;
    CVehicleLightsCustom* m_customLights = nullptr;  // owned by the rig
    std::unique_ptr<CVehicleNetworkHumanInput> m_networkInput;
    std::unique_ptr<IVehicleDeployMarker> m_deployMarker;
    std::unique_ptr<VehicleShadow> m_shadow;
    std::unique_ptr<VehicleDecal> m_decal;
    // The vehicle's own water splash (the vehicle sounds), told of every water contact.
    std::unique_ptr<WaterSplashHandler> m_splash;
    // The body's scrape along surfaces: touched by the collision handling, let go by the step.
    CVehicleScrape m_scrape;
    qvAudioEmitter m_emitter;
    VehicleRecoveryPosition m_respawn;
    qvM34 m_startMatrix{};
    int m_placementMarker = 0;
    std::uint8_t m_pursuitCredit = 0;
    StructureChange m_structureChange;
    float m_creditValue = 1.0f;
};
