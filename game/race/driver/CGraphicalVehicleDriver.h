// CGraphicalVehicleDriver: the animated person in a vehicle's seat. A pedestrian body type hung under the
// seat's lump, posed while seated, thrown out of the car by a hard frontal crash, flung as a rag doll,
// lying until it walks back or is put back, and swapped for a gib model when the cabin is crushed. It
// only shows: the vehicle's driver steers.
//
// States: seated (0) -> ejecting (1) by Eject -> flung (2) when the eject animation ends -> lying (3) by
// Settle; ReturnToSeat brings any state back to seated.
//
// The figure takes part in network play through a 12-byte sub-state (DriverFigurePose.h lays it out) and
// in the action replay through three event types: "DriverAnimation" (28 bytes: a state change; 16 bytes: a
// lean channel's change) and "DriverGibbed" (no payload: the event's object carries bit 0 for a gib).
//
// Extra animations (the ped type's animation list from its third entry on) chosen while seated:
//   0 calm, 1 turning, 2 spinning, 3 spinning hard (a random pick), 5 airborne, 6 falling, 7-9 shaken
//   sideways, 10-12 shaken up and down, 25/26 rolling, 44 on its side or roof; an index past the list's end
//   selects nothing.
//
// Ownership: the figure owns its body's dynamics instance (which owns the body lump), its gib model and
// its animations; the vehicle, its lumps and the ped type are borrowed. The vehicle destroys its figures
// before its lump tree.
//
// Threads: the game-update thread; the bone hook runs where the skinned model builds its palette.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <atomic>
#include <vector>

#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/dynamics/substate/qv_DynSubState.h"
#include "game/vehicles/structure/shape/PartAnchor.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/core/drivers/IVehicleDriverFigure.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/body/IPedDynamicsPed.h"
#include "game/race/driver/DriverFigurePose.h"

class CPedType;
struct qvAnimation;
struct qvARSessionType;

// The 28-byte state change record of the replay (little-endian).
struct DriverStateChangeRecord {
    std::int32_t kind = 0;        // 1 ejected, 2 flung, 4 seated again
    float animationTime = 0.0f;   // seconds
    std::int32_t newStamp = 0;
    std::int32_t previousStamp = 0;
    qvV3 launchOffset{};
};
inline constexpr int kDriverStateChangeBytes = 28;
inline constexpr int kDriverLeanChangeBytes = 16;
void DriverStateChange_Write(const DriverStateChangeRecord& record, std::uint8_t* out);
DriverStateChangeRecord DriverStateChange_Read(const std::uint8_t* in);

// The figure's settings from the race's game parameters (their defaults when no race is on).
struct DriverFigureSettings {
    DriverEjectLimits eject;
    float carZSpeed = 10.0f;
    float carYSpeed = 5.0f;
    float headSpeedFactor = 2.0f;
    float forwardRoll = 0.3f;
    float ejectCameraSeconds = 5.0f;
    std::uint32_t repairSeconds = 15;
    std::uint32_t repairSpeed = 5;
    std::uint32_t repairDistance = 40;
    static DriverFigureSettings FromGame();
};

// What the figure's body is made of: the body lump with its animations (the main one, the eject one and
// the extras in list order; null entries keep the indices). A figure without a body lump is inert.
struct DriverFigureBody {
    QV::Lump* lump = nullptr;                    // owned by dynamics when there is one, else by the figure
    std::unique_ptr<CPedDynamicsInstance> dynamics;
    CPedType* type = nullptr;                    // the ped type (its sounds); borrowed
    qvAnimation* mainAnimation = nullptr;
    qvAnimation* ejectAnimation = nullptr;
    std::vector<qvAnimation*> extraAnimations;
    bool ownsAnimations = false;                 // loaded by the figure (freed with it)
};

class CGraphicalVehicleDriver final : public QV::SkinnedModelPaletteHook,
                                      public IPedDynamicsPed,
                                      public QV::DynSubStateBase,
                                      public IVehicleDriverFigure {
public:
    // The maker the race installs: the ped type of the seat (the override when such a type exists, else
    // the figure name) from the race's ped manager, its body and animations.
    static std::unique_ptr<IVehicleDriverFigure> Make(const DriverFigureRequest& request);
    // "driver" and "driver_01"; null for any other index.
    static const char* GetSeatLumpName(int index);
    // The replay's three event types, registered once per recorder set-up (null while it is off).
    static qvARSessionType* GetStateChangeType();
    static qvARSessionType* GetLeanChangeType();
    static qvARSessionType* GetGibType();

    CGraphicalVehicleDriver(const DriverFigureRequest& request, DriverFigureBody body, bool networked);
    ~CGraphicalVehicleDriver() override;
    CGraphicalVehicleDriver(const CGraphicalVehicleDriver&) = delete;
    CGraphicalVehicleDriver& operator=(const CGraphicalVehicleDriver&) = delete;

    // ---- IVehicleDriverFigure ----
    void Update() override;
    void AdvanceAnimation(float seconds) override;
    bool Eject(float up, float forward) override;
    void ReturnToSeat() override;
    void Settle() override;
    bool Gib() override;
    void Ungib() override;
    void RequestRestore() override { m_restoreRequested = true; }
    DriverFigureState GetState() const override { return m_state; }
    bool IsGibbed() const override { return m_gibbed; }

    // The step's work on a velocity change in the vehicle's frame (x across, y up, z forward): what Update
    // does with the vehicle's own change.
    void StepWithVelocityChange(const qvV3& localChange);
    // The lean's kick from a velocity change in the vehicle's frame at the mechanics time; records the
    // changed channels.
    void KickLean(const qvV3& localChange, std::int32_t nowMs);
    void SetLeanChannel0(float value, std::int32_t time) { m_lean[0] = {value, time}; }
    void SetLeanChannel1(float value, std::int32_t time) { m_lean[1] = {value, time}; }
    const DriverLeanChannel& GetLeanChannel(int i) const { return m_lean[i & 1]; }
    // The head's yaw after a frame: the vehicle's local velocity (x, z), the turn the animation gives the
    // head relative to its rest (degrees) and the frame's seconds.
    float ApplyHeadTurn(float localX, float localZ, float animatedYaw, float seconds);
    float GetHeadYaw() const { return m_headYaw; }
    // The extra animation for the vehicle's motion; nothing is chosen with fewer than three animations.
    int ChooseAnimation(const DriverMotion& motion, float now);
    // Starts the extra animation (index into the extras): at once when immediate or when none is
    // current, otherwise after the current one has looped.
    void SelectAnimation(int index, bool immediate);
    int GetCurrentAnimation() const { return m_currentExtra; }
    int GetRequestedAnimation() const { return m_requestedExtra; }
    // The roof's test on the head top in the box frame (P1..P9 at 0..8): pushes the head by the returned
    // distance along the spine; gibs (outside networked races unless stepTest) when it pokes more than
    // 0.25 through. A call marks the seat box as found valid once the figure is still whole.
    float ApplyRoof(const qvV3 points[9], const qvV3& headTop, const qvV3& spine, bool stepTest);
    // The seat box found valid once (a later Gib may proceed).
    void MarkBoxValid() { m_boxValidOnce = true; }

    std::int32_t GetTimeStamp() const { return m_timeStamp; }
    float GetAnimationTime() const { return m_animationTime; }
    QV::Lump* GetFigureLump() const override { return m_body.lump; }
    bool GetHeadPosition(qvV3* out) const override;
    QV::IDynSubState* GetSubState() override { return this; }
    void SetViewPoint(const qvV3* point) override;
    bool PlaceEjectCamera(QV::Lump* camera) override;
    void ResetAnimationChoice() override {
        m_currentExtra = -1;
        m_requestedExtra = -1;
    }
    void DetachBodyDecal() override {
        if (m_body.dynamics) m_body.dynamics->DetachSmear();
    }
    // The head folds onto the neck (rotation rows zero, at the neck's position) when the head bone lies
    // within 0.3 of the view point lowered by 0.1, taken in the figure's frame; in place. The view point
    // holds for the frame it was first used in.
    void PoseViewPoint(qvM34* boneMatrices, int boneCount);
    bool IsNetworked() const { return m_networked; }
    bool CollidesWithVehicles() const { return m_collidesWithVehicles; }
    void SetVehicleCollision(bool on);
    // From the figure's body to its seat anchor (world); false while the seat is gone.
    bool GetSeatOffset(qvV3* out);

    // A replayed state change, forwards or backwards (undone).
    void PlayStateChange(const DriverStateChangeRecord& record, bool forwards);

    // ---- IDynSubState ----
    int GetStateSize() override { return kDriverFigureStateBytes; }
    void WriteState(std::uint8_t* destination) override;
    void ReadState(const std::uint8_t* source) override;

    // ---- QV::SkinnedModelPaletteHook ----
    // The pose layers on the animated bones (one 3x4 per skeleton bone): the seat box, the lean, the hands
    // on the wheel, the head turn, then the animation choice for the next frame; a restore that is due.
    void OnBoneMatrices(QV::Lump* lump, qvM34* boneMatrices, int boneCount) override;
    // The pose bones (-1 when the body has none): head, neck (its parent), spine, lower spine.
    struct PoseBones {
        int head = -1, neck = -1, spine = -1, lowerSpine = -1;
        qvV3 headTop{};  // in the head bone's frame: the front of its bounds, centred
        // The arms the seat box squeezes (first, second): upper, middle and end bones (-1: none) and the
        // rest lengths upper to middle and middle to end (0: the arm is not squeezed).
        int squeezeUpper[2] = {-1, -1}, squeezeMiddle[2] = {-1, -1}, squeezeEnd[2] = {-1, -1};
        float squeezeLength[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
        // The arms that hold the steering wheel (first, second): shoulder, elbow, wrist and hand end (-1:
        // that arm has none).
        int gripShoulder[2] = {-1, -1}, gripElbow[2] = {-1, -1}, gripWrist[2] = {-1, -1}, gripHandEnd[2] = {-1, -1};
    };
    // Finds them on a skeleton with the head bone given.
    static PoseBones FindPoseBones(const QV::ModelSkeleton& skeleton, int head);
    // Adds the squeeze arms of the upper and middle bones given (first arm, then second; -1 or a bone past
    // the skeleton: that arm has none); each end is its middle bone's first child.
    static void FindSqueezeArms(const QV::ModelSkeleton& skeleton, const int upper[2], const int middle[2], PoseBones* bones);
    // Adds the wheel-grip arms of the bones given (first arm, then second; -1 or a bone past the skeleton:
    // none); a wrist of -1 is the elbow's first child, a hand end of -1 the wrist's first child.
    static void FindGripArms(const QV::ModelSkeleton& skeleton, const int shoulder[2], const int elbow[2],
                             const int wrist[2], const int handEnd[2], PoseBones* bones);
    // Takes hold of the wheel (the steering-wheel lump's first child; null lets go): each arm's grip point
    // just beyond the wheel's side, its two lengths from the rest pose, and its hand chain (the wrist and
    // every bone below it in the rest pose, moved so that the hand end lies on the grip point) kept
    // relative to the wheel. Needs the pose bones.
    void GripWheel(QV::Lump* wheel);
    bool HoldsWheel() const { return m_wheel != nullptr; }
    // The hands carried by the wheel as it is now, the arms bent to reach the wrists (a wrist out of reach
    // is pulled to the stretched arm's end), in place. Once the car's steering-wheel part has come off the
    // hands let go for good.
    void ApplyHandsOnWheel(qvM34* boneMatrices, int boneCount);
    // The seat box's squeeze of both arms towards their shoulders when their ends reach past the box's
    // squeeze line, in place.
    void PoseSqueeze(qvM34* boneMatrices, int boneCount, const qvV3 points[9], const qvM34& seatToBox) const;
    void SetPoseBones(const QV::ModelSkeleton* skeleton, const PoseBones& bones) {
        m_skeleton = skeleton;
        m_poseBones = bones;
    }
    // The lean's shown angles on the spine, neck and head (a third each), in place.
    void ApplyLean(qvM34* boneMatrices, int boneCount, std::int32_t nowMs) const;
    // The head's yaw on the neck and head (half each), in place.
    void PoseHeadTurn(qvM34* boneMatrices, int boneCount) const;
    // The roof's push on the head, neck and spine for a head top in the box frame; the push's distance.
    float ApplySeatBox(qvM34* boneMatrices, int boneCount, const qvV3 points[9], const qvM34& seatToBox, bool stepTest);

    // ---- IPedDynamicsPed (a driver answers the neutral values) ----
    bool IsRagDoll() override { return true; }
    int SetRagDoll(bool on) override {
        (void)on;
        return 0;
    }
    void SetDormant(bool on) override { (void)on; }
    bool IsDormant() override { return false; }
    bool IsDeathSettled() override { return m_dead; }
    bool IsBeingPushed() override { return false; }
    void ReattachToParent() override {}
    void DetachFromParent() override {}
    bool IsAttachedToParent() override { return true; }
    void EnsureAttached() override {}
    // The walk back of a lying figure (the body instance's update).
    void Update(std::int32_t stepMs) override;
    void AnimateBody(float seconds) override { (void)seconds; }
    void AnimateBodyReplay() override {}
    void OnVehicleContact() override {}
    void OnAccessoryContact() override {}
    void OnGroundContact(qvPhysicsObject* contact) override { (void)contact; }
    void Kill(void* hit, bool withCredit, bool creditFlag, bool silent) override;
    void BlowApart(bool withCredit) override { (void)withCredit; }
    void Thud(qvPhysicsObject* other) override { (void)other; }
    bool IsAlive() override { return !m_dead; }
    void Die(bool withCredit) override { (void)withCredit; }
    void Splat() override;
    void Squish() override;
    void Explode() override;
    void ResetState() override {}
    CPed* GetPed() override { return nullptr; }

private:
    void RecordStateChange(std::int32_t kind, std::int32_t previousStamp);
    void RecordLeanChange(int channel, const DriverLeanChannel& before);
    void RecordGib(bool gib);
    void PlayReaction(const char* reaction);
    void HangUnderSeat(QV::Lump* lump);
    void StartRagdoll(bool unfreeze);
    // The thrown body's velocities: the car's, the launch along its forward and up axes, the offset.
    void Launch();
    void PoseAnimation(qvAnimation* animation, float seconds);
    bool UpdateSeatAnchor();
    // The walk of a lying figure towards its seat; false once it is back in it (or cannot walk).
    bool WalkBack();
    // The flung body pushed along with its car for a moment; the lying body kept from blocking it.
    void PushAlong(std::int32_t now);
    void KeepClearOfCar();
    // A networked race's per-step seat-box test: the box against the figure's initial pose, gibbing
    // where the frame's pose may not.
    void TestSeatBoxForStep();

    DriverFigureRequest m_request;
    DriverFigureBody m_body;
    DriverFigureSettings m_settings;
    std::unique_ptr<QV::Lump> m_gibModel;
    DriverFigureState m_state = kDriverFigure_Seated;
    bool m_subStateChanged = false;
    bool m_dead = false;
    bool m_networked = false;
    bool m_gibbed = false;
    bool m_restoreRequested = false;
    bool m_pushFinished = false;
    bool m_boxValidOnce = false;
    bool m_boxErrorReported = false;
    bool m_collidesWithVehicles = true;
    float m_animationTime = 0.0f;
    std::int32_t m_lastAnimationMs = 0;
    int m_currentExtra = -1;
    int m_requestedExtra = -1;
    bool m_loopedThisFrame = false;
    std::int32_t m_timeStamp = 0;
    std::int32_t m_settleTime = 0;
    qvV3 m_launchOffset{};
    DriverLeanChannel m_lean[2];
    qvV3 m_lastLocalChange{};
    float m_headYaw = 0.0f;
    float m_lastGroundedTime = 0.0f;
    DriverAnimationRandom m_random;
    const QV::ModelSkeleton* m_skeleton = nullptr;
    PoseBones m_poseBones;
    // The head bone's position in the body lump's frame as last posed.
    qvV3 m_headInBody{};
    bool m_headKnown = false;
    // The head bone's matrix in the body lump's frame, in whatever state the bones were last given.
    qvM34 m_headMatrix{};
    bool m_headMatrixKnown = false;
    // The view point (a copy: the camera hands a point of its own frame), whether it came since the last
    // pose, and the frame time of the frame that first used it.
    qvV3 m_viewPoint{};
    bool m_hasViewPoint = false;
    bool m_viewPointFresh = false;
    std::int32_t m_viewPointUsedMs = 0;
    bool m_restYawKnown = false;
    float m_restYaw = 0.0f;
    // The hands on the wheel: the wheel (null: the hands keep their animated pose), per arm the lengths
    // shoulder to elbow and elbow to wrist (0: that arm does not hold it) and the hand chain, each bone
    // with its matrix relative to the wheel.
    QV::Lump* m_wheel = nullptr;
    float m_gripLength[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    std::vector<std::pair<int, qvM34>> m_handChain[2];
    // The seat follows the body as it crumples: the tracked point and the anchor's offset from it.
    PartAnchor m_seatTracker;
    bool m_trackerBound = false;
    // The initial pose (the bones as first posed, written once by the frame's bone pass and published by
    // the flag) and the per-step seat-box test's copy of it, kept so a step allocates nothing.
    std::vector<qvM34> m_initialPose;
    std::atomic<bool> m_initialPoseReady{false};
    std::vector<qvM34> m_stepPose;
    qvV3 m_trackerOffset{};
};

// Installs the figure maker in the vehicles' slot (game start-up) and takes it out again.
void GraphicalDriver_Install();
void GraphicalDriver_Uninstall();
