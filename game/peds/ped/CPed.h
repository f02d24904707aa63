// CPed: one pedestrian of a race. It ties the body lump, the body's dynamics instance, the navigation
// cursor and the population counter together, keeps the low-level state word (cycling, normal, knocked
// down, dead, exploded) that every other piece of ped code reads, and answers the body instance through
// IPedDynamicsPed.
//
// The runtime type makes it (CPedType::CreatePed); the ped manager keeps it, steps it through the
// engine's animated-instance pass (the body instance calls Update once per mechanics step, AnimateBody
// once per frame) and deletes it. Culling switches its physics (SetPhysicing) and its active flag.
//
// Ownership: the ped owns its body lump, its navigation cursor and its body's dynamics instance (deleted
// before the lump that carries it); the counter, the vehicle finder and the type are borrowed. The body's
// owner record (PedAppData) belongs to the type's list and outlives the ped: the destructor clears the
// record's ped pointer, so a torn-off piece never leads to a dead ped.
//
// Threads: created, stepped and deleted on the thread that steps the race; Update runs in the engine's
// parallel body jobs, one ped per job at a time, so it touches only the ped's own state.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/core/targets/CPowerupVfxTarget.h"
#include "game/peds/animation/CAnimationManager.h"
#include "game/peds/animation/CAnimationQueue.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedFreeze.h"
#include "game/peds/ped/CPedSnapshot.h"
#include "game/peds/ped/PedFigures.h"
#include "game/peds/animation/CLowLevelAnimation.h"
#include "game/peds/body/IPedDynamicsPed.h"
#include "game/peds/brains/IPedVehicleFinder.h"
#include "game/pedtypes/CLuaPedFilter.h"
#include "game/pedtypes/IPedBindTarget.h"

class CPedManager;
class CLuaPedModeVoice;
class CPedType;
class CLuaPedOnFrame;
namespace QV {
class Material;
class Spline;
}
class CVehicle;
class CVehiclePart;
struct qvSoundChannel;
class IPedCounter;
class INavigationData;
struct PedAppData;
struct qvARSessionType;
struct qvARBlendContext;
namespace CPedSync {
class LowLevelStateChange;
}

class CPed : public QV::CLuaClass<CPed>,
             public PedFigures,
             public QV::SkinnedModelPaletteHook,
             public QV::CStaticVolumeListener,
             public CPowerupVfxTarget,
             public IPedDynamicsPed,
             public IPedBindTarget {
public:
    using HistoryEntry = PedHistoryEntry;
    using WatchedGroup = PedWatchedGroup;
    static constexpr std::uint32_t kFlagForcedSnapshot = kPedSnapshotForced;

    // Takes the lump (owned), the navigation cursor (owned), the dynamics instance (owned) and the props'
    // entries for the riding set-up; borrows the finder (may be null), the counter and the manager (may be
    // null). The construction steps are in CPed.cpp.
    CPed(CPedType& type, QV::Lump* lump, std::unique_ptr<INavigationData> navigationData, IPedVehicleFinder* vehicleFinder,
         CPedDynamicsInstance* dynamics, IPedCounter* counter, const PedDistances& distances,
         const std::vector<PedPropEntry>& props, CPedManager* manager, bool networkRace,
         std::unique_ptr<CPedBrainRandomWalk> brain = nullptr);
    ~CPed() override;
    CPed(const CPed&) = delete;
    CPed& operator=(const CPed&) = delete;

    // The teardown shared by the destructor and a failed creation: the body back to its pool and out of
    // the octree, the volume groups cleared, the components deleted, the lump deleted and the ped no longer
    // present. Safe to call twice.
    void Shutdown();

    // The number the next ped gets; the manager's set-up starts it at 0 again.
    static void ResetUidCounter();

    // ---- State ----
    static const char* GetLowLevelStateName(std::int32_t state);
    std::int32_t GetLowLevelState() const { return m_lowLevelState; }
    std::int32_t GetLowLevelStateTime() const { return m_lowLevelStateTime; }
    void SetLowLevelState(std::int32_t state, std::int32_t timeMs);
    bool IsAliveAndFree() const { return IsAliveState() && m_deathTimerDue < 0; }
    bool IsAliveState() const { return m_lowLevelState < kPedLowLevelDead; }
    bool IsDown() const { return m_lowLevelState > kPedLowLevelNormal; }
    bool IsHidden() const;
    std::int32_t GetUid() const { return m_uid; }
    std::int32_t GetTag() const { return m_tag; }
    void SetTag(std::int32_t tag) { m_tag = tag; }
    // Culling: an inactive ped's body is not stepped.
    bool IsCullingActive() const { return m_active; }
    void SetCullingActive(bool on) { m_active = on; }
    bool IsFearless() const { return m_fearless; }
    // The stay-scared flag: set when the ped loses a limb (for a type with "LoseLimbSoStayScared"); while
    // it is set the brain's scared timer does not run out.
    bool GetDoNotCalmDown() const { return m_doNotCalmDown; }
    void SetDoNotCalmDown(bool on) { m_doNotCalmDown = on; }
    void SetFearless(bool on) { m_fearless = on; }
    void SetPushed(bool on) { m_pushed = on; }
    void ClearPush() { m_pushed = false; m_tripped = false; }
    const char* GetImpactSoundName() const { return m_impactSoundName; }
    // The ped's voice and the sounds of its gibs, both following the body lump.
    qvAudioEmitter* GetVocalEmitter() { return &m_vocalEmitter; }
    qvAudioEmitter* GetGibsEmitter() { return &m_gibsEmitter; }
    PedAppData* GetAppData() const { return m_appData; }
    // The body shows skin state 0 (calm), 1 (scared) or 2; a change is recorded for the replay.
    void SetSkinState(std::int32_t state);
    CPedType& GetType() const { return m_type; }
    CPedDynamicsInstance* GetDynamics() const { return m_dynamics; }
    INavigationData* GetNavigationData() const { return m_navigationData.get(); }
    CPedBrainRandomWalk* GetBrain() const { return m_brain.get(); }
    CPedFreeze* GetFreeze() const { return m_freeze.get(); }
    bool IsFrozen() const;
    CPedManager* GetManager() const { return m_manager; }
    IPedVehicleFinder* GetVehicleFinder() const { return m_vehicleFinder; }
    IAnimationQueue* GetAnimationQueue() const { return m_animationQueue.get(); }
    CAnimationManager* GetAnimationManager() const { return m_animationManager.get(); }
    // The ped's copy of its type's low-level animation (owned); the type hands it over at creation.
    void SetLowLevelAnimation(CLowLevelAnimation* lowLevel);
    CLowLevelAnimation* GetLowLevelAnimation() const { return m_lowLevel.get(); }
    // The components side by side, as the low-level animation receives them.
    const PedComponents& GetComponents() const { return m_components; }
    // The curve the low-level animation's curve requests follow (two knots; the ped holds one reference).
    QV::Spline* GetCurve() const { return m_curve; }
    bool IsNetworkRace() const { return m_networkRace; }
    // The name of the animation type of the high-level state (the low-level animation's recorded one while a
    // replay plays back, the brain's otherwise), or "NO HIGH LEVEL STATE SPECIFIED".
    const char* GetHighLevelStateName() const;
    // ---- IPedBindTarget ----
    const void* FindPropByNameCrc(std::uint32_t nameCrc) const override;
    // The folder keys of the props the body carries (the filters' "NeededProp" test).
    std::vector<std::uint32_t> CarriedPropKeys() const;
    // What the filters of the type's animations and modes ask of this ped: the bones still present, the
    // props carried, the ground under it, how its body lies and whether it is inside each group it
    // watches. The facts point into `scratch`, which must outlive their use.
    struct FilterScratch {
        std::vector<std::uint32_t> propKeys;
        std::vector<std::string> zoneNames;
        std::vector<bool> zonesInside;
    };
    PedFilterFacts GatherFilterFacts(FilterScratch& scratch) const;
    // The filter's test for this ped, its two zones looked up among the groups the ped watches.
    static bool PassesFilter(const CLuaPedFilter& filter, PedFilterFacts facts, const FilterScratch& scratch);
    // The props of the type's mode items for this ped (in the mode map's binding order), taken when built.
    const std::vector<PedModeItemProps>& GetModeItemProps() const { return m_modeItemProps; }
    // An animation reached the frame of its on-frame action: the voice, the effect and the attachment.
    void ApplyFrameEvent(const CLuaPedOnFrame& event);
    // Every effect the frame events started on the body stopped (fading out; not while a replay plays back)
    // and forgotten.
    void StopStartedEffects();
    // The effects the frame events started on the body, by effect name (0: none could be started).
    const std::map<std::string, std::uint32_t>& GetStartedEffects() const { return m_effects; }
    const PedDistances& GetDistances() const { return m_distances; }
    void SetDistances(const PedDistances& distances) { m_distances = distances; }
    const qvM34& GetTransform() const { return m_transform; }
    const qvM34& GetPreviousTransform() const { return m_previousTransform; }
    std::int32_t GetDownSince() const { return m_downSince; }
    void ClearDownTimer() { m_downSince = 0; m_downRunning = false; }
    void ForceSnapshot() { m_forceSnapshot = true; }
    bool IsSnapshotForced() const { return m_forceSnapshot; }
    std::uint32_t GetLastStepFlags() const { return m_lastStepFlags; }

    // ---- Network snapshots and the transform history ----
    // The ped's current snapshot (null before the first).
    CPedSnapshot* GetSyncSnapshot() const { return m_snapshot.get(); }
    // 1 in a live step, 2 once re-simulated from the snapshot, 0 after a rollback gave the snapshot back.
    std::int32_t GetSnapshotState() const { return m_snapshotState; }
    void SetSnapshotState(std::int32_t state) { m_snapshotState = state; }
    // The snapshot becomes the current one; the one it replaces is returned.
    std::unique_ptr<CPedSnapshot> SwapSnapshot(std::unique_ptr<CPedSnapshot> snapshot);
    // The last step of an update in a network race: an out-of-date snapshot adds 0x8000000 to the flags; any
    // flag files the current snapshot (taking the flags) as an undo record at time and takes a new one.
    void UpdateSnapshot(std::uint32_t flags, std::int32_t time);
    // Back to the snapshot and stepped again by ticks up to now; the time span re-simulated.
    int ResimulateFromSnapshot();
    // The body's transform at a tick: a new tick takes the previous transform, rounded through the packed
    // rotation; a tick already held gives its recorded transform back to the body.
    void RecordHistory(std::int32_t time);
    // Every entry later than time is forgotten.
    void InvalidateHistoryAfter(std::int32_t time);
    const HistoryEntry& GetHistoryEntry(std::int32_t time) const;
    std::int32_t GetHistoryNewest() const { return m_historyNewest; }
    std::int32_t GetHistoryOldest() const { return m_historyOldest; }
    // The components take a copy of the state of a snapshot's: each keeps its address, so the undo records
    // filed against it stay valid. The low-level animation also takes the bones when given.
    void ReplaceAnimationQueue(const CAnimationQueue& source);
    void ReplaceBrain(const CPedBrainRandomWalk& source);
    void ReplaceAnimationManager(const CAnimationManager& source);
    void ReplaceLowLevelAnimation(const CLowLevelAnimation& source, const PedDeadFrame* bones);

    // ---- Body and parts ----
    std::uint64_t GetIntactPartMask() const;
    // The body shows none of the bones of the masks given (the decapitation tests' union).
    bool HasNoneOfParts(std::uint64_t parts) const { return (GetIntactPartMask() & parts) == 0; }
    bool CanSpeak(std::uint64_t voiceParts) const { return (GetIntactPartMask() & voiceParts) != 0; }
    bool IsIntact(std::uint64_t fullMask) const { return GetIntactPartMask() == fullMask; }
    bool IsGirl() const;
    bool IsAnimal() const;
    bool IsOAP() const;
    // The blood lost (the body's blood-loss value over the type's total, in percent) reaches the game
    // parameter "Ped_HideNSeekPercent".
    bool HasLostMostBlood(float bloodLost, float totalBlood) const;
    // The body's blood lost so far against its type's "TotalBlood".
    bool HasLostMostBlood() const;
    float GetClearanceDistance() const;
    // The body lump's Z axis, negated for a body built facing backwards ("isFlipped").
    void GetFacing(qvV3* out) const;
    // The body lump's position, brought back up when it is parked below the world.
    void GetPosition(qvV3* out) const;
    bool HasNavigationFlags(std::uint32_t mask) const;

    // ---- Movement and physics ----
    // False, changing nothing, when the navigation cursor refuses the point.
    bool TeleportTo(const qvV3& position);
    // Whether TeleportTo has moved the ped.
    bool WasTeleported() const { return m_teleported; }
    void SetPhysicing(bool on);
    bool IsPhysicing() const { return m_physicing; }
    std::int32_t GetPhysicsGrace() const { return m_physicsGrace; }
    void SetPhysicsGrace(std::int32_t grace) { m_physicsGrace = grace; }
    std::int32_t GetPhysicsOffTime() const { return m_physicsOffTime; }
    std::int32_t GetPhysicsOnTime() const { return m_physicsOnTime; }
    // A recorded culling switch played back: forwards it switches as recorded, backwards it undoes the
    // switch and gives the animation back its old stamp and accumulator.
    void PlayCullingChange(bool on, std::int32_t time, std::int32_t oldStamp, std::int32_t oldAccumulator,
                           bool backwards);
    // The replay session type "PedCullingSession", registered again whenever the recorder's types were freed.
    static void RegisterCullingSessionType();
    static qvARSessionType* GetCullingSessionType();
    void ToggleModeTimer(bool restart, bool ifScared);
    void UpdateNearestVehicle(const qvV3& position);
    CVehicle* GetNearestVehicle() const { return m_nearestVehicle; }
    bool IsNearestVehicleChaseLong() const;
    // Seconds of mechanics time since the nearest fast vehicle began chasing the ped; negative when none does.
    float GetChaseSeconds() const;
    void ResumeAfterPause();

    // ---- Static volumes ----
    // The index of the watched group of that name, added (and the ped registered for it) when new; -1 for
    // an empty name.
    int WatchVolumeGroup(const std::string& name);
    void RefreshVolumeGroups();
    void ClearVolumeGroups();
    const WatchedGroup* GetWatchedGroup(int index) const;
    void OnVolumeEvent(const QV::SStaticVolumeEvent* event) override;
    const qvV3* GetPosition() override;
    bool IsActive() override { return IsAliveState(); }

    // ---- Skin ----
    // The manager's "PEDFAT" and "PEDSTICK" scale the Y and Z rows of every bone matrix.
    void ModifyBonePositions(qvM34* boneMatrices, int boneCount);
    void OnBoneMatrices(QV::Lump* lump, qvM34* boneMatrices, int boneCount) override;
    // "PED|<base>|<overlay>|MAT" (the names as text, never as a format).
    static std::string ComposeMaterialName(const char* base, const char* overlay);
    // The material of a base under an overlay: with both an overlay and a template, the loaded material of
    // the composed name (one reference added), else a new copy of the template under that name, binding
    // the base's texture 0 in slot 0 and the overlay's textures 0, 1 and 2 in slots 19, 1 and 2; otherwise,
    // and when no copy can be made, the base with one reference added. Null for a null base.
    static QV::Material* ComposeMaterial(QV::Material* base, QV::Material* overlay, QV::Material* templ);
    static constexpr std::int32_t kComposedBaseSlot = 0;
    static constexpr std::int32_t kComposedOverlaySlot = 19;

    // ---- CPowerupVfxTarget ----
    QV::Lump* GetLump() override { return m_lump; }
    void GetAngularVelocity(qvV3* out) override;
    float GetRevs() override { return 0.0f; }
    void GetLocalVelocity(qvV3* out) override;
    float GetWheelRatio() override { return 0.0f; }

    // ---- IPedDynamicsPed ----
    bool IsRagDoll() override { return IsDown(); }
    int SetRagDoll(bool on) override;
    void SetDormant(bool on) override { m_dormant = on; }
    bool IsDormant() override { return m_dormant; }
    bool IsDormantPed() const { return m_dormant; }
    bool IsDeathSettled() override;
    bool IsBeingPushed() override { return m_pushed; }
    void ReattachToParent() override;
    void DetachFromParent() override;
    bool IsAttachedToParent() override;
    void EnsureAttached() override;
    void Update(std::int32_t stepMs) override;
    void AnimateBody(float seconds) override;
    void AnimateBodyReplay() override;
    // The settle handshake: after a hit the body must both touch a vehicle and come down on the ground,
    // in either order; the second of the two completes it (OnSettled).
    void OnVehicleContact() override;
    void OnAccessoryContact() override {}
    void OnGroundContact(qvPhysicsObject* contact) override;
    // Under the ped lock, only while alive and with a body: state dead, the killed-ped event, the counter's
    // mark and the credit to the player of the vehicle that hit last (or towed it) while that hit is
    // recent and not the vehicle's fault, or after a deadly fall; otherwise the rules' ped-kill event.
    void Kill(void* hit, bool withCredit, bool creditFlag, bool silent) override;
    // A ped that dies of its injuries later: the vehicle that last hit it is made its attacker again now,
    // so the kill that follows is credited to it; nothing without a record or a vehicle in it.
    void CreditKillToLastHitter();
    // A kill taken back: the counter's mark and the killed-ped event of that id go.
    void UndoKill(std::int32_t eventId);
    std::int32_t GetKillEventId() const { return m_killEventId; }
    // Killed (or blown apart) by the local human's vehicle: the kill's mark, read only while the ped is no
    // longer standing, so a ped back on its feet (a kill taken back) is nobody's kill.
    bool IsKilledByLocalHuman() const { return !IsAliveState() && m_killedByHuman; }
    std::int32_t GetDeathTime() const { return m_deathTime; }
    // The fall measured so far (taken once when pending) reaches "Ped_FallToDeathBonusDistance".
    bool HasFallenToDeath();
    // An action-camera incident for the ped when the body's last hit names a human player's vehicle; false
    // when nothing was recorded.
    bool RecordActionCamIncident(float intensity, qvPhysicsObject* hit);
    // The same for the given vehicle (false without one, or when no human player drives it).
    bool RecordActionCamIncidentFor(float intensity, CVehicle* vehicle);
    void BlowApart(bool withCredit) override;
    void Thud(qvPhysicsObject* other) override;
    // The figure falls limp: false (nothing done) while hidden or already down, or when neither the body
    // nor the dynamics pool can take a rag-doll; otherwise the hurt-ped event, the "Thud", the body's
    // rag-doll and one start velocity for every body of it (the push's, else a stumble forwards).
    bool GoRagdoll();
    // Every prop that falls off the body is queued to drop at the ped manager's next step (the tool's
    // request arrives outside the step, where props may not change).
    void RequestPropDrop();
    bool IsAlive() override { return IsAliveState(); }
    void Die(bool withCredit) override;

    // ---- Scripted deaths ----
    // A death action: true when done, false to be tried again 3000 ms after its due time.
    using DeathAction = bool (CPed::*)();
    bool DieElectrocuted();
    bool DieElectrocutedBlast();
    bool DieChoking();
    bool DieStruggling();
    // A death by name ("pup_electrocuted", "pup_electrocuted_rag_doll", "pup_choking", "BurnToDeath",
    // "Struggle", in any case) after `seconds`; ignored while one is pending or for any other name.
    void Annihilate(float seconds, const char* name, CVehicle* killerVehicle);
    void AnimateDeath(const char* animation, std::int32_t delayMs, CVehicle* killerVehicle, const char* eventName,
                      DeathAction action);
    void SetDeathTimer(std::int32_t delayMs, CVehicle* killerVehicle, const char* eventName, DeathAction action);
    // Each update: a due timer (strictly past) hands the kill to its vehicle, counts its statistic and runs
    // its action.
    void CheckDeathTimer();
    std::int32_t GetDeathTimerDue() const { return m_deathTimerDue; }
    void StartBodyFire(float seconds);
    // The hard push trips the ped once (the brain's "trip_ragdoll" while it is pushed).
    bool TryTrip();
    // The handshake's end: for a ped dead less than 1000 ms its impact bonuses and, at most once every
    // 500 ms over all peds, the settle sounds; true when the sounds' turn came.
    bool OnSettled();
    bool SettledWithin(std::int32_t ms) const;
    // Pinned between a vehicle and the ground (the handshake completed) less than kSettleBonusWindowMs ago:
    // a kill now is a piledriver's.
    bool IsPinnedRecently() const;
    std::int32_t GetSettleState() const { return m_settleState; }
    // The stamps shared by all peds start again with each ped manager (the mechanics clock restarts with
    // every race).
    static void ResetSharedStamps();
    // The start of a fixed step: the body lump's place is taken as the ped's transform (marked changed) and
    // the settle handshake is cleared.
    void BeginStep();
    void Splat() override;
    void Squish() override;
    void Explode() override;

    // ---- Sounds ----
    // A body event: its sample (from the type's sound map, by the event's name in any case) in an idle slot
    // of the emitter, or, when every slot is busy and force is set, forced in (one step of the manager's
    // generator first; a forced event answers true whether or not a slot took it). False for a sample
    // missing from the map (reported), and while rewound ticks are re-run (nothing reported then).
    bool PlayEvent(const char* name, qvAudioEmitter* emitter, bool force);
    // A sample's sound (one of its variations) offered to the emitter's slots in order until one plays or
    // queues it; true even when none took it or there is nothing to play, false only while ticks are re-run.
    bool ForcePlay(const std::string& sample, qvAudioEmitter* emitter);
    // A voice line on the vocal emitter, only while the ped has a head to speak with and a slot is idle
    // (never forced); pitched by the conditions.
    bool PlayReaction(const char* name);
    // The pitch of a voice: 2 while floating; 0.5 in slow motion and 2 in turbo, each alone; 0 (unchanged)
    // otherwise.
    static float ReactionPitch(bool helium, bool slowMotion, bool turbo);
    // A voice line of a mode, drawn by weight and kept by its chance; whether one was chosen.
    bool PlayModeVoice(const CLuaPedModeVoice& voice);
    // The looping body sound (a worn prop's sample): the channel follows the body lump, is held with a
    // reference at volume 0.5 and started; nothing for a null channel.
    void StartBodySound(qvSoundChannel* channel);
    // Stops a live body sound and lets its reference go; the ped has none afterwards.
    void StopBodySound();
    // A mode without a looping sound of its own mutes the body sound; one with it lets it be heard.
    void MuteBodySoundFor(bool modeHasLoopingSound);
    qvSoundChannel* GetBodySound() const { return m_bodySound; }
    // The named sounds (the result is the last event's).
    bool PlayDying();
    bool PlayMaimed();
    bool PlaySlice();
    bool PlayCrack();
    bool PlayCollision();
    bool PlayCollisionHard();
    bool PlaySquelch();
    bool PlayExplosion();
    // Before an explosion: the gibs emitter is fixed where the body is (a parked body's real place) and the
    // place recorded for the replay ("Ped_AudioSFX_ReplayFunction").
    void RecordSoundPosition();
    const qvV3& GetLastSoundPosition() const { return m_lastSoundPosition; }
    // The replay of that record: playing forwards puts the gibs emitter there, anything else lets it follow
    // the body again.
    static void PlaySoundPosition(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                                  float direction);
    // The record's session type, registered once per recorder set-up (by the ped manager).
    static constexpr const char* kSoundSessionName = "Ped_AudioSFX_ReplayFunction";
    static void RegisterSoundRecords();
    static qvARSessionType* GetSoundRecordType();
    // The body parts whose loss silences the ped (its head's bones; none without them, and such a figure
    // always speaks).
    std::uint64_t GetVoicePartMask() const;
    void ResetState() override;
    CPed* GetPed() override { return this; }


    // ---- Limbs and blades ----
    // Whether the ped, alive and standing, still has a bone of one of the named limbs ("left_leg",
    // "right_leg", "head", "left_arm", "right_arm"; any other name has none): the first that does answers.
    bool AnyLimbs(const std::vector<std::string>& names) const;
    // On a knocked-down ped only: the named children of the body (names compared without regard to case;
    // unknown ones skipped), last first, lose their welds, are thrown at the vehicle of the body's last hit
    // with the spin (clamped to 0.."LimbRippingOmega", 0 giving "LimbRippingOmega") and "pop_sever" plays.
    void RemoveLimbs(float spin, const std::vector<std::string>& names);
    // On a knocked-down ped only: the body's child piece of the tag loses its weld and is thrown at the
    // last hit's vehicle (no spin, no sound); nothing when no child carries the tag.
    void DetachBone(int tag);
    void PlayPopSever(QV::Lump* lump);
    // The blade's axis row (0 to 2) through the body: a cut at the waist (see CPedDynamicsInstance::Split);
    // nothing while the body is hidden, has no physics or hangs from a joint.
    void Slice(QV::Lump* blade, int axis, CVehicle* vehicle);
    CVehicle* GetLimbRemover() const { return m_limbRemover; }
    // The announcement kind of the impaling and slicing bonuses.
    static constexpr int kBladeBonusKind = 11;
    // The spike lump's axis row (0 to 2) through the rag-doll body: when all five lines along the spike
    // (one from its base, four offset by half the ped's thickness across it) meet the body, or the limb
    // being hit, the ped dies silently and ImpaleOnPart holds it on the spike. Nothing for a body without
    // physics, one already hanging on a joint, a pushed ped, a body that is not a rag-doll, or a lump that
    // is not one of the vehicle's parts.
    void Impale(QV::Lump* spikeLump, int axis, CVehicle* vehicle);
    // Joins the body (or hitLump, the limb hit) to the vehicle's body at the anchor (vehicle body's frame)
    // on a slider along the spike axis row `direction` of `axes` (the spike's frame in the vehicle body's
    // frame), fills the ped's impalement record and shows the bonus to the vehicle's player. False, with
    // nothing touched, when the vehicle already carries two impaled peds.
    bool ImpaleOnPart(CVehicle* vehicle, float spikeLength, CVehiclePart* part, const qvV3& anchor, const qvM34& axes,
                      int direction, QV::Lump* hitLump);
    // For a ped body or limb lump only: the collision bit that keeps a ped's pieces and the spike's vehicle
    // apart set in both collision words of its body; EnableSelfCollision clears it again. Null does nothing.
    static void DisableSelfCollision(QV::Lump* body);
    static void EnableSelfCollision(QV::Lump* body);

    // ---- Script interface ("__LUA_Ped_interface") ----
    static constexpr const char* kLuaClassName = "__LUA_Ped_interface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CPed> kLuaMethods[];
    int LuaRagDollNow(IStack& stack);
    int LuaForceStartDynamicing(IStack& stack);
    int LuaScream(IStack& stack);
    int LuaExplode(IStack& stack);
    int LuaSlice(IStack& stack);
    int LuaImpale(IStack& stack);
    int LuaRemoveLimbs(IStack& stack);
    int LuaAnyLimbs(IStack& stack);
    int LuaGetLump(IStack& stack);
    int LuaGetMatrix(IStack& stack);
    int LuaGetDynamics(IStack& stack);
    int LuaDeterministicRandom(IStack& stack);
    int LuaSetLastHitBy(IStack& stack);
    int LuaSetPedChaseEffect(IStack& stack);
    int LuaImmolate(IStack& stack);
    int LuaKill(IStack& stack);
    int LuaAnnihilate(IStack& stack);
    int LuaSetMode(IStack& stack);
    int LuaSetBloodLossPercentage(IStack& stack);
    int LuaIsTouching(IStack& stack);
    int LuaActionCamIncident(IStack& stack);
    int LuaFixMyLegs(IStack& stack);

private:
    friend class CPedSnapshot;
    friend class CPedSync::LowLevelStateChange;

    bool IsConditionOn(const char* name) const;
    // The bookkeeping of a step's start: a changed transform becomes the previous one.
    void TakeTransform();
    // The history entry of a tick.
    HistoryEntry& HistoryAt(std::int32_t time);
    // The network part of an update's start: the first snapshot, and the re-simulation of a rollback.
    void SnapshotStepStart();
    // The sample of a sound event, reported when the type's map has none.
    const std::string* FindSample(const char* event) const;
    qvV3 BodyPosition() const;
    void GoDormant();
    void RoundTransformThroughPackedRotation();
    // The culling change recorded for the replay ("PedCullingSession").
    void RecordCullingChange(bool on, std::int32_t now, std::int32_t oldStamp, std::int32_t oldAccumulator);

    CPedType& m_type;
    CPedManager* m_manager;
    CVehicle* m_nearestVehicle = nullptr;
    float m_nearestVehicleSince = 0.0f;
    bool m_forceSnapshot = false;
    std::int32_t m_tag = -1;
    bool m_transformChanged = false;
    qvM34 m_transform{};
    qvM34 m_previousTransform{};
    std::array<HistoryEntry, kHistorySize> m_history{};
    std::int32_t m_historyNewest = 0;
    std::int32_t m_historyOldest = 0;
    bool m_fearless = false;
    bool m_doNotCalmDown = false;
    CVehicle* m_limbRemover = nullptr;  // the vehicle that last tore limbs off (not owned; only compared)
    std::vector<std::unique_ptr<WatchedGroup>> m_volumeGroups;
    std::int32_t m_deathTimerDue = -1;
    std::string m_deathTimerEvent;
    DeathAction m_deathTimerAction = nullptr;
    CVehicle* m_deathTimerKiller = nullptr;  // not owned; only handed to the impact record
    std::int32_t m_killEventId = -1;
    std::int32_t m_snapshotState = 1;
    std::unique_ptr<CPedSnapshot> m_snapshot;
    std::int32_t m_uid = 0;
    const char* m_impactSoundName = "Thud";
    qvAudioEmitter m_vocalEmitter;  // registered by address with the audio system until destruction
    qvAudioEmitter m_gibsEmitter;
    qvSoundChannel* m_bodySound = nullptr;  // one counted reference while set
    std::map<std::string, std::uint32_t> m_effects;  // effect name -> pooled effect handle
    std::int32_t m_lastAnimResult = 0;
    QV::Lump* m_lump = nullptr;  // owned
    struct QueueRelease {
        void operator()(IAnimationQueue* queue) const { queue->Release(); }
    };
    std::unique_ptr<IAnimationQueue, QueueRelease> m_animationQueue;
    struct ManagerRelease {
        void operator()(CAnimationManager* manager) const { manager->Release(); }
    };
    std::unique_ptr<CAnimationManager, ManagerRelease> m_animationManager;
    struct LowLevelRelease {
        void operator()(CLowLevelAnimation* lowLevel) const { lowLevel->Release(); }
    };
    std::unique_ptr<CLowLevelAnimation, LowLevelRelease> m_lowLevel;
    PedComponents m_components;
    QV::Spline* m_curve = nullptr;  // one reference
    std::vector<PedModeItemProps> m_modeItemProps;
    std::unique_ptr<INavigationData> m_navigationData;
    std::unique_ptr<CPedBrainRandomWalk> m_brain;  // goes before the navigation data
    std::unique_ptr<CPedFreeze> m_freeze;
    CPedDynamicsInstance* m_dynamics = nullptr;  // owned; registered with the lump
    IPedCounter* m_counter = nullptr;
    IPedVehicleFinder* m_vehicleFinder = nullptr;
    PedAppData* m_appData = nullptr;  // the type's list's
    std::int32_t m_lowLevelState = kPedLowLevelNormal;
    std::int32_t m_lowLevelStateTime = -1;
    bool m_dormant = false;
    std::int32_t m_deathTime = 0;
    std::int32_t m_explodeTime = 0;
    bool m_killedByHuman = false;
    std::int32_t m_downSince = 0;
    bool m_downRunning = false;
    PedDistances m_distances;
    std::int32_t m_settleState = 0;
    std::int32_t m_settleTime = 0;
    bool m_physicing = true;
    std::int32_t m_physicsGrace = kInitialPhysicsGrace;
    std::int32_t m_physicsOffTime = 0;
    std::int32_t m_physicsOnTime = 0;
    QV::Lump* m_parkedParent = nullptr;
    bool m_pushed = false;
    bool m_tripped = false;
    bool m_teleported = false;
    qvV3 m_lastSoundPosition{};
    bool m_active = true;
    bool m_networkRace = false;
    std::uint32_t m_lastStepFlags = 0;
};
