// CComplicatedWheels: the rig attachment that owns every wheel of a vehicle, between the engine's
// four-wheel dynamics vehicle (which simulates the ride) and the car structure (whose parts are the wheels).
// Each CComplicatedWheel holds one wheel's state: its part, its axle and tyre damage states, its grip
// factor, and the dynamics wheels whose spin, suspension and steering it follows.
//
// Wheels 0 to 3 are the dynamics vehicle's four wheels (front left, front right, rear left, rear right);
// 4 to 11 are extra wheels that follow one of them. Wheel records are made on demand (the structure's
// set-up names wheels by their parts' roles), within that cap.
//
// Life: created by class name ("ComplicatedWheels") from the vehicle's set-up file, Initialise keeps the
// definition text, BindControls (the rig adds it) reads the wheel folder names and tells the vehicle; the
// structure set-up makes the wheels; SetUp binds the controls; then PreRender per frame and Step per
// dynamics step. The rig deletes it with the vehicle.
//
// Threads: the thread running the vehicle's rig (the race update and the rig's step job).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynGraphicalWheelsAttachment.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/attachments/CLiveAxle.h"
#include "game/vehicles/attachments/CStrutSuspension.h"
#include "game/vehicles/attachments/CWheelLumpSet.h"
#include "game/vehicles/attachments/CWishboneSuspension.h"
#include "game/tuning/wheels/CComplicatedWheelParameters.h"

class CCaterpillarTracks;
class CVehicle;
class CGameParameters;
class CVehiclePart;
class CComplicatedWheels;
class IVehicleOwner;
struct qvDynRigControl;
struct qvDynVehicle;
class qvDynWheelsAttachment;
struct qvARSessionType;
struct qvForm;
struct qvShape;
namespace QV {
class Lump;
}

// Damage states of a wheel.
enum ComplicatedAxleState : std::int32_t {
    kAxle_Intact = 0,
    kAxle_Bent = 1,
    kAxle_WheelOff = 2,
};
enum ComplicatedTyreState : std::int32_t {
    kTyre_Intact = 0,
    kTyre_Punctured = 1,
    kTyre_Derimmed = 2,
    kTyre_Off = 3,
};

// A wheel's six lump sets, in their loading order.
enum WheelLumpSetIndex : std::int32_t {
    kWheelSet_Rim = 0,
    kWheelSet_DamagedRim,
    kWheelSet_Tyre,
    kWheelSet_Punctured,
    kWheelSet_Derimmed,
    kWheelSet_Detached,
    kWheelSetCount,
};

// How far a damaged tyre lets its wheel drop: half the tyre's height over the rim's, less what each state
// keeps (percentages of that half), less the rim offset; 0 for an intact tyre.
struct WheelTyreDropFactors {
    float rimOffset = 0.0f;                      // Damaged_Tyre_Rim_Offset
    float puncturedHeightPercentage = 0.0f;      // PuncturedHeightPercentage
    float derimmedHeightPercentage = 0.0f;       // DerimmedHeightPercentage
    float derimmedPenetrationPercentage = 0.0f;  // DerimmedTyrePenetrationPercentage
};
float Wheel_TyreDrop(std::int32_t state, float tyre_height, float rim_height, const WheelTyreDropFactors& factors);

// Where a tyre that comes off is put and how it flies: the wheel part's matrix (vehicle space; its rotation
// made orthonormal again when crumpling skewed it) carried into the world by the body's matrix and raised
// by the up offset; the body's velocity with the out thrust along the tyre's X axis (outwards: negated for
// the left wheels 0 and 2) and the up thrust; the spin of the rotation source about X (negated for even
// wheel numbers).
struct WheelTyreLaunch {
    qvM34 matrix;
    qvV3 velocity;
    qvV3 spin;
};
WheelTyreLaunch Wheel_TyreLaunch(const qvM34& part_matrix, const qvM34& body_matrix, const qvV3& body_velocity,
                                 float source_spin, std::int32_t number, float up_offset, float out_thrust,
                                 float up_thrust);

// The dynamics vehicle's four wheels, which every other wheel follows.
inline constexpr std::int32_t kComplicatedDynamicsWheels = 4;

// Blade kinds of an axle (decided by the blade set-up): 0 undecided, 1 none, 2 one form for the axle,
// 3 one form per wheel.
inline constexpr std::int32_t kBladeKind_Undecided = 0;
inline constexpr std::int32_t kBladeKind_None = 1;
inline constexpr std::int32_t kBladeKind_Axle = 2;
inline constexpr std::int32_t kBladeKind_Distinct = 3;
// The three collision forms of a blade (sphere-swept segments, form kind 6), in their order in the shape:
// the collision uses they take part in (their member flags) and their collision ids.
inline constexpr int kBladeFormsPerBlade = 3;
inline constexpr std::uint16_t kBladeFormFlags[kBladeFormsPerBlade] = {2, 8, 4};
inline constexpr std::int32_t kBladeFormIds[kBladeFormsPerBlade] = {0x7fff, -2, -5};
// The group id of a wheel's blade forms (their label): the wheel number + 256, bit 31 set.
inline std::int32_t Blade_GroupId(std::int32_t wheel) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(wheel + 256) | 0x80000000u);
}
// The weapon kinds a blade can hit with (pedestrians, vehicles, accessories).
inline constexpr int kBladeWeaponKinds = 3;

// A ray of the weapon hit code tested against the blades: the ray, the distance of the nearest hit so far,
// and what a nearer blade hit hands back.
struct BladeHitQuery {
    qvV3 start{};
    qvV3 direction{};  // the whole ray (its length is the ray's)
    float distance = 1.0f;  // in ray lengths
    const std::vector<void*>* weapons = nullptr;
    qvV3 point{};
    std::int32_t wheel = -1;
};

// One sound curve of a damaged wheel (the game parameters "CrashSounds_WheelDamage_<group>_..."): volume
// in decibels over three speeds, pitch in semitones over two, and the thump rate of the one-shot groups.
struct WheelSoundCurve {
    float volMinSpeed = 0.0f, volEvenOutSpeed = 0.0f, volMaxSpeed = 0.0f;
    float volMin = 0.0f, volEvenOut = 0.0f, volMax = 0.0f;
    float pitchMinSpeed = 0.0f, pitchMaxSpeed = 0.0f, pitchMin = 0.0f, pitchMax = 0.0f;
    float rate = 0.0f;
};
// The seven curve groups, in the order of their sounds.
enum WheelSoundGroup : std::int32_t {
    kWheelSound_PuncturedLoop = 0,
    kWheelSound_PuncturedThump,
    kWheelSound_DerimmedLoop,
    kWheelSound_DerimmedThump,
    kWheelSound_TyreOffLoop,
    kWheelSound_BentAxleLoop,
    kWheelSound_WheelOffScrape,
    kWheelSoundGroupCount,
};
// The curve of a group from the game parameters (all zero without them).
WheelSoundCurve WheelSound_Curve(const CGameParameters* game, std::int32_t group);
// The gain (0..1) and pitch factor of a curve at the speed (mph); false when the speed gives no sound.
// Equal speeds take the upper value instead of dividing by zero; the pitch is held within -6..12
// semitones.
bool WheelSound_Shape(const WheelSoundCurve& curve, float speed, float* gain, float* pitch);

class CComplicatedWheel {
public:
    CComplicatedWheel(CComplicatedWheels* owner, std::int32_t number);
    CComplicatedWheel(const CComplicatedWheel&) = delete;
    CComplicatedWheel& operator=(const CComplicatedWheel&) = delete;
    ~CComplicatedWheel();

    // A caterpillar track runs on this wheel: its tyre cannot be damaged and the track turns it.
    void MarkTrackRoadWheel() { trackRoadWheel = 1; }

    // ---- Models (WheelModels.cpp) ----
    // Takes the wheel's lumps from the vehicle's structure (wheel n; steering, spin and hub lumps falling
    // back to the wheel lump) with their rest matrices, the intact state and the ganged sources; returns
    // the wheel lump (null when the structure has no wheel n).
    QV::Lump* InitWheel(CVehicle* vehicle, CComplicatedWheels* wheels, std::int32_t n);
    // The structure's set-up names the wheel's part; a part that cannot come off is reported (its weld
    // has no weakness, so peers that see the wheel go would disagree).
    void SetWheelPart(CVehiclePart* wheel_part);
    // Runs the folder's parameter script, loads the six lump sets, the tyre and rim shapes and the
    // detached tyre, and works out the blade geometry. A folder name that is not one folder is refused
    // (logged) and the wheel gets no models.
    void LoadWheelModels(const std::string& folder);
    // After the structure exists: the suspension owners, the part's bounds, the hub rest and wheel
    // positions, the detached tyre's part id and the ganged leader.
    void BindWheel();
    // Shows a tyre set (tyre, punctured or derimmed) under the wheel or hub lump and sets the tyre drop.
    void ShowTyreSet(std::int32_t set, bool flag);
    void ShowRimSet(std::int32_t set);
    // Back to the intact look: every set off the wheel, "RIM" and "TYRE" shown.
    void ResetModels();
    void DestroyLumpSets();
    // The tyre that flies off: a physics lump made from the tyre shape (none without one).
    void CreateDetachedTyre();
    // Puts the detached tyre into the world with the matrix, velocity and spin; false when the world
    // refuses it. Nothing moves while a replay plays back or the network game re-simulates.
    bool LaunchDetachedTyre(const qvM34& matrix, const qvV3& velocity, const qvV3& spin);
    void RemoveDetachedTyre();
    // Out of the world, its body and lump deleted, its substance given back.
    void DestroyDetachedTyre();
    CWheelLumpSet& GetLumpSet(std::int32_t set) { return sets[static_cast<std::size_t>(set)]; }
    float TyreDropForState(std::int32_t state) const;

    // ---- Suspension pose (WheelPose.cpp) ----
    // Puts the tyre, rim, hub, steering and spin lumps back to rest before the frame's pose.
    void PreStep();
    // The contact value, travel limit and wheel position the suspension reads from the dynamics vehicle
    // (or the wheel's own contact).
    float ContactValue() const;
    float TravelLimit() const;
    qvV3 ContactPosition() const;
    // True when the dynamics vehicle has switched the wheel off, or the wheel is off its axle.
    bool IsSuspensionIdle() const;

    // The wheel's grip factor, written to the dynamics wheel's grip (1 is the wheel's own grip).
    void ApplyGrip(float factor);
    // The wheel is off, or (a dynamics wheel) switched off in the dynamics vehicle.
    bool IsWheelOut() const;

    // ---- Damage (game/vehicles/damage/WheelDamage.cpp) ----
    // An impact of the given amount on the wheel's welds: may take the wheel off (true), bend its axle or
    // damage its tyre by steps. False at once for a wheel that is out.
    bool DamageWheel(float amount);
    void AddTyreDamage(float steps);
    void AddAxleDamage(float steps);
    // False when refused (the same state, or a track road wheel's tyre raised); states above 3 do nothing.
    bool SetTyreState(std::int32_t state, std::int32_t side, bool forced, bool no_launch);
    // False when the state and bend are the ones the wheel has.
    bool SetAxleState(float bend_degrees, std::int32_t state, bool no_launch);
    void Bend(float bend_degrees);
    void Puncture(bool forced);
    void Derim(std::int32_t side, bool forced);
    void RemoveTyre(bool forced, bool no_launch);
    // Puts the detached tyre into the world where the wheel is, flying off it (Wheel_TyreLaunch). Nothing
    // without a part, a detached tyre or a vehicle body.
    void LaunchTyre();
    void RepairTyre();
    void DetachWheel();
    // Back to a straight axle on the wheel. A bent axle that is not repaired free charges the vehicle's
    // owner the race's axle price; false (nothing changed) when that is refused, unless forced.
    bool Straighten(bool free, bool forced);
    // The garage's repair: the tyre, then the axle, each charged to the player unless free; a refused
    // charge stops the repair there. Nothing for a wheel that is off.
    void RepairWheel(IVehicleOwner* player, bool free);
    // 0 (out) to 1 (intact): the bend, the tyre's state and the broken steering each take their share.
    float Health() const;
    // Stores the grip factor and writes the grip when it changed.
    void SetGripFactor(float factor);
    // The steering's break costs grip; in a network race it is ignored (the peers do not share it).
    void BreakSteering();
    // Once per dynamics step with the rotation control of the wheel's rotation source: a wheel the
    // dynamics lost comes off its axle, the revolutions count on, the damaged tyre and axle sound, and the
    // bent axle's bob (with the tyre's drop) becomes the source's ride offset.
    void WheelStep(float rotation);
    // The wheel's random number for a salt, 0 to 1, the same on every machine of the race.
    float RandomNumber(std::int32_t salt) const;
    // A dynamics wheel (0..3) on the ground, by the dynamics' contact and its travel.
    bool IsTouching() const;
    // The wheel's speed over the ground from its rotation source's spin and the tyre's radius (mph).
    float GroundSpeed() const;
    // The body a wheel that comes off gets: the rim shape alone for a tyre derimmed or off, else the rim
    // and the tyre; a copy with one reference for the caller. False (null, mass 0) without that shape.
    bool GetLooseWheelPhysics(qvShape** shape, qvV3* centre_of_mass, float* mass) const;
    // Takes the damage of the other vehicle's wheel: repaired free, then its tyre and bent axle copied
    // without launching anything. Only when the deciding part (the other's or this one's) is in part state
    // 3 and this wheel's part has not come off.
    void CopyDamageFrom(CComplicatedWheel* other, bool other_decides);
    // One step of the vehicle's damage random generator (its new state; 0 without a vehicle).
    std::uint32_t DamageRandomStep();
    // A derim side drawn from that generator: 2 when bit 30 of the new state is set, else 1.
    std::int32_t DrawDerimSide();
    // A damage sound event on the wheel's part (the vehicle's crash sounds).
    void PostSound(std::int32_t category, std::int32_t kind, float volume = 1.0f, float pitch = 1.0f);
    // The ganged wheels' tyre pass after a switch of the tyre set (flag: a repair, a reset, or damage to a
    // tyre that was off).
    void PassTyreChange(bool flag);

    // ---- Animation (WheelAnimation.cpp) ----
    // Spins the spin lump by the rotation and steers the steering lump (a broken steering holds its angle).
    void SpinAndSteer(float rotation, float steering_angle);
    // The tyre's turn or texture scroll, the derimmed tyre's place and wobble, the punctured tyre's stage.
    void AnimateTyre(float rotation, float steering_angle);
    // A bent axle's wobble of the rim and tyre (nothing unless bent).
    void AnimateBentAxle(float rotation);
    // How far a bent axle lifts the wheel at the rotation (0 unless bent; at most 0).
    float AxleBob(float rotation) const;
    // The ground's distance below the wheel's rest (0 when it is nearer).
    float Clearance() const;
    // The angle to draw the tyre at (a derimmed tyre slips on its rim), applied to the tyre.
    float TyreSlip(float rotation);
    void PlaceDerimmedTyre();
    // The derimmed tyre's yaw (degrees) from its slip against the steering and its wobble.
    float DerimWobble(float steering_angle);
    // The blade's inner and outer end in vehicle space; true when it moved since the last call.
    bool BladeInnerPoint(qvV3* out);
    bool BladeOuterPoint(qvV3* out);
    // A follower with its own contact offers its ground to the engine wheel it follows; true when nearer.
    bool ContributeContact(std::int32_t engine_wheel, float* best, qvDynWheelContact* record);

    CComplicatedWheels* owner;
    std::int32_t number;
    std::int32_t axleState = kAxle_Intact;
    std::int32_t tyreState = kTyre_Intact;
    std::int32_t derimSide = 0;
    CVehiclePart* part = nullptr;
    float steeringProportion = 0.0f;
    float gripFactor = 1.0f;
    // The dynamics wheels (0..3) whose spin and suspension this wheel follows, and whose steering (-1: none).
    std::int32_t rotationSource = 0;
    std::int32_t suspensionSource = 0;
    std::int32_t steeringSource = -1;
    float revolutions = 0.0f;
    float bend = 0.0f;       // degrees, 0 when straight
    float axleBob = 0.0f;
    float tyreDamage = 0.0f;  // the tyre damage amount carried by the wheel's damage records
    std::uint8_t steeringBroken = 0;
    std::uint8_t ikUnreachable = 0;  // a steering rod on this side could not reach its line (outside networked races)
    std::uint8_t passingGangedChange = 0;  // the axle change is being passed on to the followers
    std::uint8_t passingTyreChange = 0;    // the tyre pass is running for this wheel
    std::uint8_t inertAxleReported = 0;    // the axle's damage path is inert and that was logged
    std::uint8_t inertTyreReported = 0;
    float lastThump = 0.0f;                // the revolutions at the last thump
    std::uint8_t thumpStarted = 0;
    // The first "TYRE" lump's parent while the tyre rides on the wheel part that came off (null else).
    QV::Lump* savedTyreParent = nullptr;
    // Animation.
    float heldSteeringAngle = 0.0f;  // degrees
    float derimYaw = 0.0f;
    float lastRotation = 0.0f;
    float tyreSlip = 0.0f;     // the derimmed tyre's own angle (degrees; 0 until it slips)
    float wobblePhase = 0.0f;  // degrees
    std::uint8_t trackRoadWheel = 0;  // a caterpillar road wheel: its tyre cannot be damaged
    CWishboneSuspension wishbone;
    CStrutSuspension strut;

    // Models and their lumps.
    QV::Lump* wheelLump = nullptr;
    QV::Lump* steeringLump = nullptr;
    QV::Lump* spinLump = nullptr;
    QV::Lump* hubLump = nullptr;
    qvM34 wheelTransform{};  // the wheel part's rotation from its file; the models are given it
    float sideSign = 1.0f;   // +1 when the wheel transform's X axis points along +x
    qvM34 steeringRest{};
    qvM34 spinRest{};
    qvM34 hubRest{};
    qvM34 hubPreStep{};  // the hub's pose after the last frame's suspension
    std::array<CWheelLumpSet, kWheelSetCount> sets;
    std::int32_t currentRim = -1;  // index into sets, or -1
    std::int32_t currentTyre = -1;
    float tyreDrop = 0.0f;
    float tyreTextureTransform[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    qvShape* tyreShape = nullptr;      // one reference each
    qvShape* rimShape = nullptr;
    qvShape* combinedShape = nullptr;
    QV::Lump* detachedTyre = nullptr;  // owned; in the world only while launched
    std::int32_t detachedTyreSubstance = 0;  // 0: none of its own
    std::int32_t detachedTyrePartId = 0;     // its number among the vehicle's parts
    bool detachedTyreInWorld = false;
    float bladeRadius = 0.0f;
    qvV3 bladeInner{};  // wheel space
    qvV3 bladeOuter{};
    qvV3 bladeWorld[2] = {};  // the last inner and outer points (vehicle space)
    // The weapons the blade hits with, by weapon kind.
    // left out(game/vehicles): filled from the parameters' weapon lists by the blade weapon set-up; nothing
    // describes the weapon hit code that asks a wheel's blades (BladeHitTest), so filled lists would hit
    // nothing and they stay empty.
    std::vector<void*> bladeWeapons[kBladeWeaponKinds];
    // Suspension.
    SuspensionRate suspensionRate;  // the last offset and whether it is valid
    std::uint8_t ownContact = 0;    // the wheel tracks the ground itself (WheelTracksGround)
    float ownSuspension = 0.0f;
    float ownSecondContact = 0.0f;   // the nearest face below, qualifying or not
    qvDynWheelContact ownContactRecord;  // flags 0: no contact
    qvV3 ownContactPoint{};  // vehicle space: where the own ray starts
    qvV3 hubRestPosition{};  // vehicle space, from the binding
    qvV3 wheelPosition{};
    CComplicatedWheel* gangedLeader = nullptr;
    std::vector<CComplicatedWheel*> gangedFollowers;
    // The wheel's tuning; made with the wheel when the game's scripts run (a parameter object needs their
    // context), else null and the game's values stand in.
    std::unique_ptr<CComplicatedWheelParameters> parameters;

    // The wheel's value, or the game's without wheel parameters (0 without either).
    float Parameter(float CComplicatedWheelParameters::*wheel_value, float CGameParameters::*game_value) const;

private:
    // Switches dynamics wheel `number` (0..3) on or off; nothing for the extra wheels.
    void SwitchDynamicsWheel(bool on);
    void PostLoop(std::int32_t group, float speed, float scale);
    void PostThump(std::int32_t group, float speed);
};

class CComplicatedWheels : public qvDynGraphicalWheelsAttachment {
public:
    static constexpr const char* kClassName = "ComplicatedWheels";
    // The name the wheels' own registration gives as well.
    static constexpr const char* kAlternativeClassName = "CComplicatedWheels";

    CComplicatedWheels();
    CComplicatedWheels(const CComplicatedWheels&) = delete;
    CComplicatedWheels& operator=(const CComplicatedWheels&) = delete;
    ~CComplicatedWheels() override;

    // Keeps a copy of the definition text (a qvDynRigAttachmentArgs, or null).
    int Initialise(void* parameters) override;
    // The per-frame pose of the wheels.
    void Prerender() override;
    // The per-frame update: dropped material bindings of overridden tyre sets, and the wheels' replay
    // record ("WheelAnimation") while the action replay records.
    void PrerenderNonPeer() override { Update(); }
    // The per-step wheel work and "TYRE_LOST_FLAGS".
    void ProcessDynamics() override { Step(); }
    void PostDynamics() override {}
    // Reads the wheel folder names from the definition text and tells the vehicle.
    void BindControls() override;
    // Every wheel back to intact.
    void Reset() override;
    void ReadFromScript(QV::Lump* body, qvScript* script) override {
        (void)body;
        (void)script;
    }

    // Called once by the vehicle loader after the structure set-up.
    void SetUp(float max_steering_lock, float max_compression, qvDynWheelsAttachment* wheels_attachment,
               float max_extension, float max_compression_rate, float max_extension_rate);
    void Step();

    // Wheel n, made on demand; null (logged) for a number outside 0..11.
    CComplicatedWheel* GetWheel(std::int32_t n);
    // Wheel n or null; never makes one.
    CComplicatedWheel* FindWheel(std::int32_t n) const;
    std::int32_t GetWheelCount() const { return static_cast<std::int32_t>(m_wheels.size()); }
    std::int32_t GetTyreState(std::int32_t n) const;
    std::int32_t GetDerimSide(std::int32_t n) const;
    std::int32_t GetAxleState(std::int32_t n) const;
    std::int32_t GetBladeKind(std::int32_t axle) const { return axle == 0 ? m_frontBladeKind : m_rearBladeKind; }
    bool AnyWheelDamaged() const;
    // Deletes every wheel's lump sets (the vehicle's destruction, before its model goes).
    void DestroyModels();
    // Repairs dynamics wheel n (0..3), or every wheel for a negative n (RepairWheel of each).
    void RepairWheels(std::int32_t n, IVehicleOwner* player, bool free);
    // Each wheel takes the damage of the other vehicle's wheel of its number (CComplicatedWheel::
    // CopyDamageFrom).
    void CopyDamageFrom(CComplicatedWheels* other, bool other_decides);

    // ---- Blades (WheelBlades.cpp) ----
    // Decides the blade kind of each axle still undecided (front 0, rear 1) and adds the blade forms to
    // the shape. Called with the adjuster's shape copy and with the structure's shape.
    void SetUpBlades(qvShape* shape);
    // 1 when the axle's first wheel has no blades; else 3 with distinct blades for both wheels, 2 with one
    // set of forms for the axle.
    std::int32_t DecideBladeKind(qvShape* shape, std::int32_t axle);
    // Appends the wheel's three blade forms to the shape.
    void AddBladeForms(std::int32_t wheel, bool distinct, qvShape* shape);
    // Moves the axle's blade forms to the wheels' blade points (forms of a wheel that is out are switched
    // off). Called by the structure's collision-shape update.
    void PlaceBlades(qvShape* shape, std::int32_t axle);
    void PlaceAllBlades(qvShape* shape);
    // The weapon hit code's ray against the blades of the weapon kind's wheels: a nearer hit on a wheel
    // with weapons of that kind hands back its weapons, the point, the distance and the wheel.
    bool BladeHitTest(std::int32_t weapon_kind, BladeHitQuery* query) const;
    // The wheels' blade forms in the shape (null when missing).
    static qvForm* FindBladeForm(qvShape* shape, std::int32_t wheel, int index);

    // ---- Own ground contact (WheelBlades.cpp) ----
    // The dynamics vehicle's post-cast call: for an engine wheel its followers with their own contact offer
    // their ground; for -1 the extra wheels cast for their own ground.
    void OnPostCast(std::int32_t engine_wheel, float* best, qvDynWheelContact* record);
    void UpdateOwnContacts();
    // Under the vehicles lock: each wheel's ray down the body from its part against the body's contact
    // faces (100 for every wheel when the body has no face list).
    void CastOwnContacts(const std::vector<CComplicatedWheel*>& wheels);

    // ---- Replay (WheelReplay.cpp) ----
    // The action-replay session type "WheelAnimation", registered at the race's start and unregistered at
    // its end (one for every vehicle; the record names its wheels).
    static void RegisterReplayType();
    static void UnregisterReplayType();
    static qvARSessionType* GetReplayType();
    // The record's size: 8 + 44 x the wheel count.
    std::uint32_t GetReplayRecordSize() const;
    // The record (little-endian, field by field): the smoothed steering angle and the ride height, then
    // per wheel its engine-wheel flag, its two controls and the dynamics wheel's spin, ride offset,
    // position, suspension value, second contact value and rest height (an extra wheel: its own two
    // contact values).
    std::vector<std::uint8_t> BuildReplayRecord() const;
    // Plays a record back; false (logged, nothing read) when its size is not this vehicle's.
    bool PlayReplayRecord(const std::uint8_t* record, std::uint32_t size);
    void Update();

    // ---- Caterpillar tracks ----
    CCaterpillarTracks* GetTracks() const { return m_tracks.get(); }
    // Over wheels 0..3 still on: 1 for an intact tyre, 0.75 punctured or derimmed, 0.5 tyre off.
    float EffectiveWheelCount() const;
    void SetReferenceWheelHeight();
    // The steering angle the wheels are posed with: "STEER_ANGLE_SMOOTHED" within the steering lock.
    float GetPoseSteeringAngle() const;

    // ---- Suspension roles and solves (WishboneSuspension.cpp) ----
    // The structure's roles put parts in a wheel's wishbone. A role for a negative wheel number is ignored;
    // a slot that already holds a part logs which part it had and keeps the new one.
    void AssignWishboneUpper(std::int32_t wheel, CVehiclePart* part, const qvV3& a, const qvV3& b);
    void AssignWishboneLower(std::int32_t wheel, CVehiclePart* part, const qvV3& a, const qvV3& b);
    void AssignWishboneMountUpper(std::int32_t wheel, CVehiclePart* part, const qvV3& point);
    void AssignWishboneMountLower(std::int32_t wheel, CVehiclePart* part, const qvV3& point);
    void AssignWishboneHub(std::int32_t wheel, CVehiclePart* part, const qvV3& p1, const qvV3& p2, const qvV3& p3);
    // Puts the wheel's hub at height h and turns the arms to hold it; true when a pose was found. The first
    // call checks the set-up (one line for each missing part or zero-length arm).
    bool SolveWishbone(CComplicatedWheel* wheel, float h);
    void AssignStrutWishbone(std::int32_t wheel, CVehiclePart* part, const qvV3& a, const qvV3& b);
    void AssignStrutWishboneMount(std::int32_t wheel, CVehiclePart* part, const qvV3& point);
    void AssignStrutUpperMount(std::int32_t wheel, CVehiclePart* part, const qvV3& point);
    // The hub's slot reports a second part only once the wheels know their vehicle.
    void AssignStrutHub(std::int32_t wheel, CVehiclePart* part, const qvV3& p1, const qvV3& p2, const qvV3& p3);
    // Turns the strut's wishbone so that the hub sits at height h (StrutSuspension.cpp); with the wishbone
    // mount torn off the hub only moves to the height. The first call checks the arm's length.
    bool SolveStrut(CComplicatedWheel* wheel, float h);
    // Every wheel's wishbone record counts as not processed (per step).
    void ClearProcessed();

    // ---- Per-frame pose (WheelPose.cpp) ----
    // Poses one wheel: its suspension (unless its hub rides on a live axle), then its rim and tyre lumps.
    void PoseWheel(CComplicatedWheel* wheel, float rotation, float steering_angle, float max_compression,
                   float max_extension, float max_compression_rate, float max_extension_rate, bool on_live_axle);
    // Where a live axle's wheel hub should be: its position with the height the suspension asks for.
    qvV3 HubTarget(CComplicatedWheel* wheel, float max_compression, float max_extension, float max_compression_rate,
                   float max_extension_rate);
    // The frame's step time for the rate limits (seconds); tests set it, the pose reads the mechanics step.
    float GetFrameStep() const;

    // ---- Live axles (LiveAxle.cpp) ----
    void AssignLiveAxle(std::int32_t wheel, CVehiclePart* part, const qvV3& point);
    void AssignLiveAxleTrailingArm(std::int32_t code, CVehiclePart* part, const qvV3& p1, const qvV3& p2);
    void AssignLiveAxleTrailingArmMount(std::int32_t code, CVehiclePart* part, const qvV3& point);
    void AssignLiveAxleHub(std::int32_t code, CVehiclePart* part, const qvV3& point);
    // Axle n, made on demand within the cap; null (logged) outside it.
    CLiveAxle* GetLiveAxle(std::int32_t n);
    CLiveAxle* FindLiveAxle(std::int32_t n) const;
    std::int32_t GetLiveAxleCount() const { return static_cast<std::int32_t>(m_liveAxles.size()); }
    bool HasLiveAxle(std::int32_t wheel) const;
    // Rolls the axle so that its ends reach the two hub targets; false (the caller restores the axle) when
    // a part is off or something does not reach.
    bool SolveLiveAxle(CLiveAxle* axle, const qvV3& target_a, const qvV3& target_b);

    const std::vector<std::string>& GetFolderNames() const { return m_folderNames; }
    // The folder the wheel's models load from (the set-up's choice, with its two messages).
    const std::string& GetWheelFolder(std::int32_t n) const;
    CVehicle* GetVehicle() const { return m_vehicle; }
    qvDynVehicle* GetDynamicsVehicle() const;
    float GetMaxSteeringLock() const { return m_maxSteeringLock; }

private:
    std::string ChooseFolder(std::int32_t n) const;
    // The live axles' roll for the frame (before the wheels' own poses).
    void PoseLiveAxles();
    void ResolveSources(CComplicatedWheel* wheel) const;

    std::unique_ptr<std::string> m_text;  // the definition text until BindControls
    std::unique_ptr<CCaterpillarTracks> m_tracks;
    qvDynRigControl* m_offsets[4] = {};
    qvDynRigControl* m_rotations[4] = {};
    qvDynRigControl* m_steerAngle = nullptr;
    qvDynRigControl* m_steerAngleSmoothed = nullptr;
    qvDynRigControl* m_tyreLostFlags = nullptr;
    CVehicle* m_vehicle = nullptr;
    qvDynWheelsAttachment* m_wheelsAttachment = nullptr;
    std::vector<std::unique_ptr<CComplicatedWheel>> m_wheels;
    std::vector<std::unique_ptr<CLiveAxle>> m_liveAxles;
    std::vector<qvV3> m_hubTargets;  // per wheel, the last live-axle hub target
    std::vector<std::string> m_folderNames;
    std::vector<std::string> m_wheelFolders;  // the folder each wheel took at set-up
    std::int32_t m_frontBladeKind = kBladeKind_Undecided;
    std::int32_t m_rearBladeKind = kBladeKind_Undecided;
    float m_maxSteeringLock = 0.0f;
    float m_maxCompression = 100.0f;
    float m_maxExtension = 100.0f;
    float m_maxCompressionRate = 0.0f;
    float m_maxExtensionRate = 0.0f;
    float m_referenceWheelHeight = 0.0f;
    bool m_wheelRangeReported = false;
    bool m_axleRangeReported = false;

public:
    // The step the rate limits use when non-zero (tests); otherwise the mechanics step.
    float frameStepOverride = 0.0f;
};

// Registers the class under both its names (the loader asks for "ComplicatedWheels").
void ComplicatedWheels_Register();
// Installs (or removes) the dynamics vehicles' post-cast call through which the complicated wheels adjust
// their contacts (one for the process; the vehicles' start-up and shut-down).
void ComplicatedWheels_InstallPostCast(bool on);
