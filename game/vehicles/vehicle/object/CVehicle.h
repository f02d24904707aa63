// game/vehicles/vehicle/object: the vehicle object. CVehicle and the classes and files that hold its methods
// (the chain and the map below say which), its state, records, rig controls, fixed numbers, creation
// record, flags word, damage traits and collision-manager base, its hit handling, the slick-stunt tracker it
// carries, and the race's ranking of its vehicles into detail levels.
//
// CVehicle: the game's vehicle. One object per car, per trailer and per split half of a car, on every
// machine of a race. It owns its dynamics rig (and through it the body and the attachments: wheels,
// sounds, effects), carries its structure and damage state as the collision-manager base, and answers
// the engine's callbacks: the rig's per-step delegate, the body's collision reports and water contact,
// the cameras' questions and the powerup effects' motion values.
//
// The class is a chain, each link one role, each header its own table of contents; callers include this
// header and see one class:
//   CVehicleState        the interfaces it answers as, its data and their plain reads and writes
//   CVehicleServices     placement, wrecking, race set-up, repairs, mass points, towing, surfing
//   CVehicleDamageEntry  damage factors, basic, scripted and wheel damage, credits and wrecks
//   CVehicleStep         the mechanics step's work and the rig's callbacks
//   CVehicleCallbacks    water, activation, collisions, the packed sub-state, cameras, trigger volumes
//   CVehicle             the rest, below: the links above reach it through Self()
//
// Where CVehicle's own methods are (paths below game/vehicles/), one line per group of the class below, in
// its order; private helpers sit with the group they serve, inline ones in this header:
//   construction                                                      vehicle/object/CVehicle.cpp
//   powerups (UpdateTowingPowerup: the step)                          vehicle/object/CVehicleRaceSession.cpp
//   dynamics: TakeCheckpointMarkHere                                  vehicle/object/CVehicleServices.cpp
//   tuning parameters, handling host (RecoverDelaySeconds: recovery)  vehicle/object/CVehicleParameters.cpp
//   TRIAD levels                                                      vehicle/object/VehicleTriad.cpp
//   attached objects                                                  vehicle/object/VehicleAttachments.cpp
//   network lump index, input events                                  vehicle/object/CVehicle.cpp
//   recovery                                                          vehicle/recovery/CVehicleRecovery.cpp
//   wasting                                                           vehicle/recovery/CVehicleWasted.cpp
//   network rollback checks                                           vehicle/network/VehicleRollback.cpp
//   draws, interactions, oil spills and pending hits                  vehicle/object/CVehicle.cpp
//   set-up file and loading: Load, ReadSetup, the collision shape     vehicle/setup/CVehicleSetup.cpp
//     race sessions, network owner, driver figures                    vehicle/object/CVehicleRaceSession.cpp
//     IsWheelOut                                                      vehicle/object/CVehicleServices.cpp
//     the collision display                                           vehicle/object/CVehicle.cpp
//   hit effects                                                       vehicle/object/VehicleHitEffects.cpp
//   powerup effect target (the two motion values: CVehicle.cpp)       vehicle/object/VehicleEffectPoints.cpp
//   wasted flaps                                                      vehicle/scripting/VehicleLuaInterface.cpp
//   towing chain walks                                                this header
//   hitching                                                          vehicle/fittings/CTrailer.cpp
//   paint jobs                                                        vehicle/setup/VehiclePaintJobs.cpp
//   script interface: method table, tuning accessors, attachments     vehicle/scripting/VehicleLuaInterface.cpp
//   small state: SaveInCarCameraOffset                                vehicle/setup/VehicleSetupLists.cpp
//     SlideFrameSeconds                                               vehicle/object/CVehicle.cpp
//
// Life: the owning player constructs it from a VehicleCreateInfo, calls Load (model, set-up file opened)
// and ReadSetup (sections, collision shape, rig, attachments; file closed), places it and races it, and
// deletes it. Destruction first removes every queued entry that names the vehicle (the process-wide
// queues hold raw pointers, VehicleShared.h), then tells the attachments "cleanup", last first.
//
// Driving state travels through the rig's named controls; the vehicle binds its 22 at construction and
// keeps their words' addresses (a rig's controls never move).
//
// Threads: created, loaded, updated and destroyed on the game-update thread. The pre-step runs inside the
// rig's dynamics job under the vehicle step lock. No member is atomic.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/core/targets/PowerupVfxPoints.h"
#include "game/vehicles/structure/shape/PartAnchor.h"
#include "game/vehicles/vehicle/network/VehicleRollback.h"
#include "game/vehicles/vehicle/object/CVehicleCallbacks.h"
#include "game/vehicles/vehicle/object/VehicleHitEffects.h"
#include "game/vehicles/vehicle/recovery/RecoveryRecord.h"
#include "game/vehicles/car/IVehicleRace.h"

struct qvScript;
struct qvDynVehicleSetup;
class CGameParameters;
class IAIVehicleDriver;
class IVehicleDriver;
class IVehicleTriadManager;
namespace QV {
class NetworkPlayer;
}

class CVehicle : public CVehicleCallbacks {
public:
    explicit CVehicle(const VehicleCreateInfo& info);
    CVehicle(const CVehicle&) = delete;
    CVehicle& operator=(const CVehicle&) = delete;
    ~CVehicle() override;

    // ---- Powerups (vehicle/object/CVehicleRaceSession.cpp; UpdateTowingPowerup: CVehicleStep.cpp) ----
    // While racing, a human's vehicle that tows a loaded trailer holds a "DetachTrailer" powerup to let go
    // of it; the one it was given goes once it tows none.
    void UpdateTowingPowerup();
    // The held powerups taken afresh from the structure's characteristics (their permanent powerup list).
    void TakeHeldPowerupsFromTuning();
    // Every held powerup that the race's powerups know given to the permanent holder (repeated awards stack
    // onto the instances held); nothing for the first vehicle of a pair, which takes its partner's part.
    void AwardPermanentPowerups();
    // One powerup of the name given to the permanent holder; false when the name is unknown.
    bool AwardPermanentPowerup(const std::string& name);

    // ---- Dynamics (vehicle/object/CVehicleServices.cpp) ----
    // The vehicle was put where it stands by a state from elsewhere (a network recovery's): no gate lies
    // on that move, and the checkpoint progress takes its mark here at once, so that the next step's move
    // counts as it counts where the state came from.
    void TakeCheckpointMarkHere();

    // ---- Tuning parameters (vehicle/object/CVehicleParameters.cpp) ----
    // Every parameter has a base value and a chain of changes made by sources (recorders); the effective
    // value is the in-force override farthest from the base (the oldest of equally far ones), or the base,
    // times every in-force multiplier, clamped into the parameter's range. Parameters 0 to 112 live in the
    // dynamics set-up block, 113 to 124 are applied by the vehicle. The curve (94) and the gear table (110)
    // take no changes. Non-finite values and factors are refused with a log line.
    //
    // With a recorder: that recorder's override (ending its earlier one; none is made when the value is the
    // base value). Without one: the base value, clamped with a log line.
    void OverrideParameter(float value, int index, IParameterChangeRecorder* recorder);
    // A flag-like parameter (1 or 0) for the race's current recorder; without one the base value, and the
    // previous effective value goes to *previous (then true). False without a block or with a recorder.
    bool OverrideParameterFlag(int index, bool flag, float* previous);
    // The recorder's multiplier (always a change, even 1.0), ending its earlier one.
    void MultiplyParameter(float factor, int index, IParameterChangeRecorder* recorder);
    // Ends the recorder's oldest in-force change of the mode: it counts no more from the next step. False
    // when there is none.
    bool EndParameterChange(int index, int mode, IParameterChangeRecorder* recorder);
    // Works out the effective value and hands it on (a block slot is written only when it changes).
    void RecomputeParameter(int index);
    // Every change of every parameter goes (the history's entries for the vehicle first).
    void ClearParameterChanges();
    // Takes the change out of its chain (nothing when it is not linked).
    void UnlinkParameterChange(CVehicleConfigEvent* event, int index);
    // Takes the base values from the current state once: the block, the body's mass, the factors. Every
    // change captures first, so a vehicle's base values are what it held before its first change.
    void CaptureBaseValues();
    // The recovery delay (parameter 119) in seconds, from the whole milliseconds the recovery keeps.
    float RecoverDelaySeconds() const;
    // A base value set by the vehicle's own set-up (the structure's centre of mass), worked out again with
    // the changes in force; before the capture it goes where the capture will read it.
    void SetParameterBase(int index, float value) final;
    // The current value(s) of a parameter appended to the list (see the handling read-out's rules).
    void ReadParameterValues(int index, std::vector<float>* out);
    // The first current value of each parameter of the map into it (0 for the specials not read).
    void ReadPropertyValues(std::map<int, float>* values);
    // Puts the recorder's multipliers of the set in force, or (end) ends the recorder's multipliers of the
    // set's parameters.
    void ApplyMultiplierSet(const std::map<int, float>& set, IParameterChangeRecorder* recorder, bool end);

    // ---- TRIAD levels (vehicle/object/VehicleTriad.cpp) ----
    // The armour, power and offence levels (0 to the manager's maximum) put multipliers of their kind's
    // recorder on the parameters. Nothing changes while no TRIAD manager is installed.
    //
    // The manager's multipliers of one level of the kind into *out, then put in force (or, with end, the
    // recorder's multipliers of those parameters ended). Nothing when the vehicle's definition has no
    // level list for the kind.
    void ApplyTriadLevelSet(int kind, int level, IVehicleTriadManager* manager, IParameterChangeRecorder* recorder,
                            bool end, std::map<int, float>* out);
    // Moves one level by delta within 0..maximum and puts the new level's multipliers in force in place of
    // the old level's (delta 0 puts the current level's in force again), with the kind's recorder on the
    // race's stack meanwhile; with report the manager shows the parameters' new values. A delta that does
    // not move the level does nothing; a kind outside 0..2 is refused (logged).
    void ApplyTriadLevel(int kind, int delta, bool report);
    // Chooses the three levels for the vehicle's player (a computer player's from the game set-up) and puts
    // each in force.
    void SetUpTriadLevels();
    // The equipped levels of the car's record in the owner's profile (its current save slot); a car the
    // profile has no record of keeps its levels.
    void ReadTriadLevelsFromProfile();

    // Handling host (the script methods' adapters).
    bool EndChange(int kind, int operation, IParameterChangeRecorder* recorder) override {
        return EndParameterChange(kind, operation, recorder);
    }
    int ScriptGetParameter(IStack& stack, int kind) override;
    int ScriptSetParameter(IStack& stack, int kind) override;
    int ScriptGetFlagParameter(IStack& stack, int kind) override;
    int ScriptSetFlagParameter(IStack& stack, int kind) override;
    void ScaleParameter(int kind, IParameterChangeRecorder* recorder, float factor) override {
        MultiplyParameter(factor, kind, recorder);
    }
    float GetBaseValue(int kind) const override;
    bool BaseValuesCaptured() const override { return m_baseValuesCaptured; }
    IParameterChangeRecorder* GetCurrentParameterRecorder() override;
    float* TorqueCurve() override;
    float* InverseGearRatios() override;
    void SetReverseInverseGearRatio(float entry) override;

    // ---- Attached objects (vehicle/object/VehicleAttachments.cpp) ----
    // The undo records of attaching and of an anchor move (VehicleAttachments.h).
    class CVehicleAttachEvent;
    class CVehicleJointMovedEvent;
    // A record of an object attached at the anchor (the attach operation appends it); the attach event is
    // filed under the current mechanics time.
    void AddAttachmentRecord(QV::Lump* attached, std::unique_ptr<PartAnchor> anchor);
    // The object's records count as detached from the time.
    void MarkAttachmentDetached(QV::Lump* attached, std::int32_t time);
    // Every record of the attached object goes, its anchor with it; the others keep their order.
    void RemoveAttachmentRecords(QV::Lump* attached);
    // Each mechanics step: each followed record's anchor moves the joint's parent-side anchor with the parts
    // (an undo event filed for each move); detached records older than the history's window go.
    void FollowAttachmentAnchors();

    // ---- Network lump index ----
    // The player's slot index as the vehicle lump's network index; below 16 it also enters the table of
    // lumps by index (the previous slot of this vehicle is cleared first).
    void SetLumpIndex(int index);

    // ---- Input events ----
    // Queues a vehicle input event of kind 1 to 7 with a copy of its payload (VehicleEvent_CheckPayload:
    // kind 1 the 36-byte record, 2 two bytes, 3 at least two, 4 a zero-terminated name within 64 bytes, 5
    // four bytes, 7 the 32-byte position). False, logged and nothing queued for anything else.
    bool QueueInputEvent(int type, const void* payload, int size);
    // One event, on the game-update thread before the next step (or from the network): 1 the recovery
    // scheduled or carried out, 3 cancelled, 5 credits to the owner, 6 the wasted flap pass, 7 the
    // recovery position stored. A payload that does not fit its kind is logged and ignored.
    virtual void ApplyInputEvent(int type, const std::uint8_t* payload, int size);

    // ---- Recovery (vehicle/recovery/CVehicleRecovery.cpp) ----
    // Whether the recovery costs nothing or the player can pay for it: a free recovery voucher, a race that
    // is not networked, or the balancing price of "auto_recovery" (automatic) or "recovery" affordable.
    bool CanPayForRecovery(bool automatic) const;
    // Carries out a recovery: placed at the record (the box's underside DropHeight above the point, the
    // trailer too) and paid for, or, when it cannot be paid, cancelled (a suicide becomes a respawn).
    void PlaceAtRecoveryRecord(const RecoveryRecord& record);
    // Whether the vehicle may be recovered now (wobble: the wobble recovery).
    bool CanRecover(bool wobble) const;
    // A network client's request and cancellation for the host (vehicle input events 1 and 3).
    void SendRecoveryRequest(const RecoveryRecord& record);
    void SendRecoveryCancel(const RecoveryRecord& record);
    // The lump tree the vehicle's box is tested against: the race's world, else the top of the vehicle's
    // own tree.
    QV::Lump* FindWorldRoot() const;
    // In play for the placement test of other vehicles: it has a body and is shown.
    bool IsInPlay() const;

    // ---- Wasting (vehicle/recovery/CVehicleWasted.cpp) ----
    // The consequences of the vehicle being wasted by the attacker (null: none): the recovery postponed,
    // the lights out, the reward of a human attacker, the announcer cues, the wreck recorded.
    void HandleWasted(CVehicle* attacker);
    // The wreck's explosion: a random one of the default configuration's stolen-car explosions for a stolen
    // car (else, or when it has none, of its explosions) on the vehicle's lump, in the vehicle's colour.
    void SpawnWreckExplosion(bool stolen);

    // ---- Network rollback checks (vehicle/network/VehicleRollback.cpp) ----
    // Lowers the rollback time for an interaction in [from, to], for a contact (with a body or the level) in
    // the last step, or for collisions still queued for the damage frame.
    void CheckRollbackForInteractions(std::int32_t from, std::int32_t to, qvNetRollbackClock* clock);
    // Lowers it to from when another body lies within the vehicle's reach over the range.
    void CheckRollbackForNearbyObjects(std::int32_t from, std::int32_t to, qvNetRollbackClock* clock);

    // ---- Deterministic draws ----
    // One 15-bit draw (0 to 32767) from its random state, else from the race's stream (0 without a race).
    int DrawDeterministicRandom();

    // ---- Interactions (networked races) ----
    // Something acted on the vehicle now (the game time).
    void NoteInteraction() final;
    // The same at a given game time and rollback state (2 while the mechanics roll back).
    void NoteInteractionAt(std::int32_t now_ms, int rollback_state);

    // ---- Oil spills and pending hits ----
    // One queue entry per vehicle lump index: a later request before the drain replaces the earlier.
    void QueueOilSpill(const qvV3& offset);
    // Oil from the point of the body's shape box at the offset (-1 to 1 per axis from its centre) onto the
    // flat level ground straight below: the race's oil pool of size 4 there, tied to the vehicle lump and
    // following it when asked. False when the ray finds no ground, or ground too steep, or no race takes
    // the pool. The pool's size and growth are the decals' own, so a spill carries no amount.
    bool SpillOil(const qvV3& offset, bool followsVehicle);
    // Applies the hit (credited for window_ms, 0 the game default) at once inside the mechanics step;
    // otherwise queues it for the race's before-step work.
    void ApplyPendingHit(CVehicle* attacker, std::int32_t window_ms = 0);
    // Applies and empties the pending hits, and sets the in-step flag.
    static void ProcessPendingHits();

    // ---- Set-up file and loading ----
    // Opens the set-up file of the folder and loads the model "car". False (logged) when the set-up file
    // does not open or the model does not load.
    bool Load(CVehicle* partner, const char* paint_job);
    // Applies the open set-up file: sections, collision shape, rig, attachments; closes the file. Nothing
    // on a vehicle without a root lump.
    void ReadSetup();
    // Before each race session: the systems damage, the recovery and the wheels back to new, the
    // handling's base values taken (the first session only), the dynamics set-up applied, the structure's
    // per-race state reset.
    void SetupEverytime();
    // After each race session: the attachments told ("cleanupeverytime"), the pending input events and oil
    // spills dropped.
    void CleanupEverytime();
    // The network player's slot (negative: none): the body's network slot, the sub-states the body's
    // recorder packs (the systems damage, then the vehicle), and with a player the network human input,
    // owned by the player's network object (null: none).
    void SetNetworkOwner(int player_slot, QV::NetworkPlayer* owner = nullptr);
    // Where the driver figures sit: the "driver" lump (with the driver part), and with the default list's
    // second entry and no name given, "driver_01".
    struct DriverFigureSeat {
        QV::Lump* lump;
        std::string model;
        bool withDriverPart;
        bool ejectable;
    };
    static std::vector<DriverFigureSeat> PlanDriverFigures(QV::Lump* root, const VehicleSetupValues& setup, const char* name);
    // The figures of the seats (name: the figure model, null or empty for the default list's), made by
    // the installed figure maker; the computer's cops and passive vehicles (kinds 4 and 5) get none.
    void CreateDriverFigures(const char* name);
    // The figures go (their states out of the body's records first).
    void ReleaseDriverFigures();
    // IVehicleGraphicalDriver: non-zero while a wheel touches the ground.
    int GetGroundContact() const;
    // The scripted ejection: every figure that is out goes back to its seat, then each is thrown out with
    // the launch offsets; one that cannot go is gibbed in its seat.
    void EjectDriverFigures(float up, float forward);
    // The wreck's: every figure is thrown out, or gibbed when it cannot go.
    void ThrowOutDriverFigures();
    // An attachment of the rig (from the set-up file or made by code): the first that drives the car
    // becomes the wheels attachment.
    void AdoptAttachment(qvDynRigAttachment* attachment);
    // Wheel n is off its axle or switched off in the dynamics vehicle: true past the wheels, for a
    // dynamics wheel (0..3) the dynamics switched off, or a wheel whose axle state is 2. Without complicated
    // wheels only the dynamics wheels' switch counts.
    bool IsWheelOut(int n) const final;
    // Builds the collision shape: the collision model's forms when there is one, else one form of the
    // root lump's hierarchy; then the two small spheres of the wheel and ground probes. A new shape that
    // holds its creator's reference (count 0), or null.
    static struct qvShape* BuildCollisionShape(QV::Lump* root, QV::Lump* collision, QV::Lump* opponent,
                                                QV::Lump* static_collision, float ride_height);

    // The debug display of the collision shape: modes 0 (none), 1 (the body's forms), 2 and 3 (the two probe
    // spheres), 4 (the structure's own display, else none). Cycle steps 0 -> 1 -> ... -> 4 -> 0 and shows.
    void CycleCollisionDisplay();
    void ShowCollisionDisplay();

    // ---- Hit effects (vehicle/object/VehicleHitEffects.cpp) ----
    // What the report makes the player see, hear and feel (every report, after the structure saw it); what
    // it decided is returned. The effect time and intensity are stamped, the rumble and the replay's
    // incident made.
    VehicleHitPlan HandleHit(const qvDynCollisionReport& report);

    // ---- Powerup effect target (vehicle/object/VehicleEffectPoints.cpp) ----
    // Builds and files the points of one effect: a point on a lump of the model sits where that lump is
    // (in the vehicle lump's frame), any other at its offset times half the box per axis (its offset then
    // zero); each gets an anchor on the parts there. A second build of the effect replaces the first.
    void BuildEffectPoints(int effect_id, const std::vector<PowerupVfxPointDefinition>& points);
    // Builds the points of every effect the race's powerup effects manager lists for the vehicle's model,
    // in its order (once the set-up file is read).
    void BuildAllEffectPoints();
    // Starts the effect at each of its points in point id order (its points built first when the vehicle
    // has none for it; nothing when the race has no points for it either) and says what started where.
    std::vector<VehicleEffectStart> StartPowerupEffect(const PowerupVfxEffectDefinition& effect, float strength,
                                                       QV::Lump* fallback, const PowerupVfxTransform* transform);
    // Moves the points with their parts (before rendering): a point whose part is hidden goes to
    // y = -50000, any other to its anchor's position plus its offset when its anchor moved.
    void UpdateEffectPoints();
    // The rig's "ENGINE_REVS" control (0 before the rig has it).
    float GetRevs() override;
    // The body's velocity turned into the lump's frame.
    void GetLocalVelocity(qvV3* out) override;
    // The rig's "NUM_WHEELS_ON_GROUND" over the wheels not out; 0 with no wheel left.
    float GetWheelRatio() override;
    // Places the entry at every attach point of the anchor of its position tag and records it for the effect
    // instance, so that the instance's end action can stop it. A vehicle whose race knows no such anchor
    // plays nothing.
    void PlayEntry(const PowerupVfxEntryRef& entry, const void* key, QV::Lump* chase, QV::Lump* target) override;
    // The powerup target point in the world: the offset carried through the vehicle lump's world matrix,
    // or the vehicle's position when the offset is zero.
    void GetPowerupTargetPoint(qvV3* out);

    // ---- Wasted flaps (vehicle/scripting/VehicleLuaInterface.cpp) ----
    // The wasted vehicle's flaps: unless it is wasted and not immortal (or a replay plays back), the flaps
    // of the game's flap selector toggle at strength 100.
    void WastedFlapPass();

    // ---- Towing chain walks ----
    // The vehicle towing this one, or this vehicle when it is not towed.
    CVehicle* TowingVehicle() final { return m_tower ? m_tower : this; }
    // This vehicle and each vehicle down its towing chain in turn: at most 16, never one twice.
    template <class Visit>
    void ForEachInTowChain(Visit visit);

    // ---- Hitching (vehicle/fittings/CTrailer.cpp) ----
    // Makes the vehicle a trailer: its coupling, registered with it (see CTrailer). Once.
    CTrailer* MakeTrailer();
    // A trailer: it has its coupling, or (while it loads, before the coupling is made) its player is the
    // passive kind and it is no car's twin. A car's twin has a passive player too, but it is loaded from
    // its car (the first of the pair) and marked a split half afterwards: it is a car, not a trailer.
    bool IsTrailer() const final;
    // Takes a coupling whose towing vehicle is this one as the towed trailer (the towing link and the
    // dynamics link made); false for another's coupling or a link that would close a loop.
    bool HitchAsTower(CTrailer* trailer);
    // Drops the towed trailer and the dynamics link; false when there was none.
    bool Unhitch() final;
    // Its own coupling tows it.
    bool IsTowedTrailer() const final;
    // Asks the link it hangs on to come off when it is a towed trailer, else the link of the trailer it
    // tows (nothing without one).
    void RequestTrailerLinkDetach() final;
    bool HitchProtects(const CVehicle* other) const final;
    // The vehicle's own coupling registers itself; the dynamics read the hitch's world point from now.
    void HangOnHitch(CTrailer* trailer);

    // ---- Paint jobs (vehicle/setup/VehiclePaintJobs.cpp; the header VehiclePaintJobs.h says how they are kept) ----
    // The skin map from the set-up file's "[material_map]" sections in file order (a later section of a
    // name replacing the earlier map; one without mappings giving the default shrapnel colours), then the
    // game-wide "paint_jobs" table's jobs whose names are not there yet (their paint materials loaded),
    // then the requested job's replacement materials preloaded (by name, else "<vehicle name>\<name>").
    void ReadPaintJobs(qvScript* script, const char* requested);
    // The model load's material hook: a material the current paint job maps (by the name's last path
    // component, lower-cased) is loaded from the vehicle's folder in its place and the other jobs' entries
    // for that name move to the replacement's name. True when it supplied the material (*out).
    bool MaterialHook(const char* name, QV::Material** out);
    // The material the current paint job wears in place of "paint", or null.
    QV::Material* GetPaintMaterial() const;
    // Files the material in the map under its lower-cased name (the name after its last separator).
    static void FileMaterialByName(QV::Material* material, VehicleMaterialCache* map);
    // Applies the paint job (see VehiclePaintJobs.cpp): the partner and the towed vehicle follow, each
    // vehicle at most once per call.
    void ApplySkin(const std::string& name);
    // The index-th paint job of the skin map; a negative index or one past the end applies "default".
    void ApplySkinByIndex(int index);
    // "default", then every name of the skin map in its order.
    void GetPaintJobNames(std::vector<std::string>* out) const;
    // The position of the name in the skin map, or the number of jobs when it is not there.
    int GetPaintJobIndex(const std::string& name) const;
    // The name lower-cased, or the current paint job's replacement for it.
    void ResolveMaterialName(std::string* out, const std::string& name) const final;
    // The current shrapnel colours from the job's list (its first and last), else from the default list;
    // nothing changes when both are empty.
    void SelectShrapnelColours(const std::string& name);
    // The smash steps' replacement materials, filed under their resolved names (the first of a name stays).
    void RegisterSmashMaterial(QV::Material* material) final;
    // Gives the vehicle its own copy of a shared material (named "<name> clone") on its model and in its
    // caches, releasing the caches' references on the shared one; nothing for a material that is a copy.
    void ClonePaintMaterial(QV::Material* material);
    // Makes the current "paint" replacement the vehicle's own copy.
    void RefreshPaintMaterial();
    // The vehicles' replay item types ("AttachAccessory", "PaintJob", "VehicleParameters", "VehicleDecal",
    // "VehicleFlags"), once, and their release.
    static void RegisterReplayEventTypes();
    static void UnregisterReplayEventTypes();

    // ---- Script interface (vehicle/scripting/VehicleLuaInterface.cpp) ----
    // The class scripts see a vehicle as: 503 methods, the 420 tuning accessors first.
    static constexpr const char* kLuaClassName = "__LUA_Vehicle_interface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CVehicle>* const kLuaMethods;
    // The tuning accessor of the handling table's row.
    template <int Row>
    int LuaTuningMethod(IStack& stack);
    // Any other method: a function of the vehicle and the call's stack.
    template <int (*Method)(CVehicle&, IStack&)>
    int LuaMethod(IStack& stack) {
        return Method(*this, stack);
    }
    // A rig attachment (or, for the wheels, a wheels module) of the class made from the text, as a script
    // asks; an unknown class, or one of another kind, creates nothing.
    void AddScriptAttachment(const char* class_name, const char* text, bool wheels_module);

    // ---- Small state of the set-up and the step ----
    // Writes the offset into the vehicle's set-up file as its last section, "[in_car_cam_offset]" and
    // "x,y,z" (3 significant digits, CR LF line ends), the old section removed; the file is replaced whole
    // from a temporary one. False (logged, the file as it was) when it does not open or cannot be written.
    // (vehicle/setup/VehicleSetupLists.cpp)
    bool SaveInCarCameraOffset();
    // The time a slide-timer reading counts down by (seconds): the step's length.
    static float SlideFrameSeconds();

private:
    void BindControls();
    void StoreRecoveryPosition(const std::uint8_t* payload);
    void RemoveFromQueues();
    void ReleaseMaterials();
    // Takes the model's lights out of the level's world before the model goes.
    void ForgetModelLights();
    void ReadSetupSections();
    // The dynamics vehicle's ground reference cleared and its ride height from the set-up file.
    void ApplyRideHeight();
    // The decal from the vehicles' default configuration, the set-up file's decal points and the display's
    // video memory tier, on a per-vehicle copy of the paint material.
    void SetUpDecal();
    void ReadSetupAttachments(QV::LumpContext& context);
    // "[wheel_module]" (the wheels attachment is there): creates the module and adds it to the wheels.
    void ReadWheelModule(QV::LumpContext& context);
    void ChooseTrailer(const std::vector<std::string>& names);
    // ApplySkin for one vehicle of the call (the visited set holds those done).
    void ApplySkinOnce(const std::string& name, std::set<const CVehicle*>* visited);
    // Loads a material by name with the cars' texture setting (null when it does not load).
    static QV::Material* LoadCarMaterial(const std::string& name);
    // A paint job's replacement material from the loaded-material cache, else loaded (by its name, else as
    // "<vehicle name>\<name>") and filed there; null (a refused name logged) when it does not load.
    QV::Material* LoadReplacementMaterial(const std::string& name);
    // The dynamics set-up block, or null before the wheels attachment.
    qvDynVehicleSetup* ParameterBlock() const;
    float EffectiveValue(int index) const;
    // What the vehicle holds now for the parameter (the capture's source).
    float StateValue(int index) const;
    float FirstValue(int index);
    void ApplySpecialParameter(int index, float value);
    // Ends the recorder's earlier change of the mode (mode 1 or 2), then, when asked, makes the new one.
    void MakeParameterChange(int index, int mode, float value, IParameterChangeRecorder* recorder, bool make);
    // The history's entries and the chains' events of the vehicle go; with recompute, each parameter is
    // worked out again.
    void ReleaseParameterChanges(bool recompute);

    // The VFX anchors resolved so far, by anchor name: looked up in the race once, then kept.
    const std::vector<VehicleVfxAnchorPoint>* ResolveVfxAnchor(const std::string& anchor);
    // Hit effects
    VehicleHitPlan PlanLevelHit(const qvDynCollisionReport& report, bool soft, std::int32_t now_ms);
    VehicleHitPlan PlanBodyHit(const qvDynCollisionReport& report, std::int32_t now_ms);
    void PlanScrape(float impulse, float mass, VehicleHitPlan* plan) const;
    // The hit effect started in the world at the report's contact.
    void SpawnHitEffect(const qvDynCollisionReport& report, const char* effect);
    // Stops at once the hit effects that still read m_hitIntensity (the vehicle is going).
    void StopHitEffects();
};

inline CVehicle& CVehicleState::Self() { return static_cast<CVehicle&>(*this); }
inline const CVehicle& CVehicleState::Self() const { return static_cast<const CVehicle&>(*this); }

template <class Visit>
void CVehicle::ForEachInTowChain(Visit visit) {
    // A chain closed into a loop by bad data must not walk forever.
    CVehicle* seen[kVehicleTowChainLimit] = {};
    int count = 0;
    for (CVehicle* vehicle = this; vehicle && count < kVehicleTowChainLimit; vehicle = vehicle->m_towed) {
        for (int i = 0; i < count; ++i) {
            if (seen[i] == vehicle) return;
        }
        seen[count++] = vehicle;
        visit(vehicle);
    }
}

// The splits deferred while the world stepped (the basic damage requests), run after the meld queue at the
// end of the dynamics frame.
void VehicleSplit_RunDeferred();

// The vehicles' local input-event queue (game-update thread only). Applies every queued event in queue
// order, whatever vehicle it names, with the vehicle's ApplyInputEvent, and empties the queue; the race runs
// it once per game update.
void VehicleInputEvents_ApplyPending();
// Drops every queued event without applying it: a session's clean-up, so that none reaches the next race.
void VehicleInputEvents_DiscardPending();

// The developers' car-damage HUD mode, process-wide: modes 0 (off) to 3. The cycle steps 0 -> 1 -> 2 -> 3
// -> 0 and returns the new mode. No display reads it yet.
inline constexpr std::int32_t kVehicleDamageHudModes = 4;
std::int32_t CVehicle_CycleDamageHudMode();
std::int32_t CVehicle_GetDamageHudMode();

// A pool's spill value: the brightest of its colour's red, green and blue. Oil is near black and reads
// below the thin-pool limit, so the wheels slide on it; the ped's blood pools are bright and never do.
float Vehicle_PoolSpillValue(const qvColour& colour);
