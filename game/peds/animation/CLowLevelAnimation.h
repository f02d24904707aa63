// The low-level animation of a pedestrian: plays the requests of the ped's animation queue on its skinned
// body lump, once per simulation step.
//
// When the previous request is over, the next one is taken and started by its kind (blend out of the
// rag-doll pose, blend from the previous animation standing or moving, turn on the spot, follow a curve to
// the target point). The animation time advances at a rate the ped manager's conditions change (frozen,
// slow motion, turbo); the root motion moves the ped through its navigation data, the lump is kept on the
// ground (and tilted to its slope where the type asks), the request's on-frame action is handed to the ped,
// and what happened is reported as event bits and a state (PedLowLevelAnimationState).
//
// The skin's root (the point its root motion starts from) is the skinned model's base transform: a snap
// back onto the navigation mesh or a step onto higher ground moves it with the lump, so that the next
// frame of root motion continues from the corrected place.
//
// Each ped type keeps one prototype (CPedType) with a pose buffer (a one-frame animation, one rotation per
// bone) shared by its copies; a copy that captures a rag-doll pose takes a buffer of its own first, so two
// peds getting up at once never blend out of each other's pose. Every start of a request, and an empty
// queue, writes the state records (the current one and the one before it) that restore the animation at
// any time.
//
// Threads: the ped's update (one ped per job); no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Quat.h"
#include "game/peds/animation/CAnimationQueue.h"

class CAnimationManager;
class CPed;
class CPedDynamicsInstance;
struct AILink;
struct CPedBikeRig;
struct PedRiderRecord;
class CPedManager;
class CPedTypeDefinition;
class IPedAnimationBrain;
class INavigationData;
class ILowLevelAnimation;
struct qvAnimation;
struct PedChangeAnimationHeader;
namespace QV {
class Lump;
class SkinnedModel;
class Spline;
}  // namespace QV

// The ped's components, side by side, as the low-level animation receives them.
struct PedComponents {
    IAnimationQueue* queue = nullptr;
    IPedAnimationBrain* brain = nullptr;
    CAnimationManager* manager = nullptr;
    ILowLevelAnimation* lowLevel = nullptr;
    INavigationData* navigation = nullptr;
    CPedDynamicsInstance* dynamics = nullptr;
};

enum PedLowLevelAnimationState : std::uint32_t {
    PED_LLAS_NONE = 0,
    PED_LLAS_ANIMATING = 1,
    PED_LLAS_BLOCKED = 2,
    PED_LLAS_FINISHED = 3,
    PED_LLAS_ABORTED = 4,
    PED_LLAS_ERROR = 5,
};

// The event bits a step reports.
inline constexpr std::uint32_t kPedAnimEventNothingToPlay = 0x1;
inline constexpr std::uint32_t kPedAnimEventAttached = 0x2;          // a fresh animation, or a curve started
inline constexpr std::uint32_t kPedAnimEventPhysicsBlend = 0x4;
inline constexpr std::uint32_t kPedAnimEventPreviousBlend = 0x8;
inline constexpr std::uint32_t kPedAnimEventReached = 0x10;          // ANIMATION or CURVE_ANIMATION
inline constexpr std::uint32_t kPedAnimEventMoveFailed = 0x20;
inline constexpr std::uint32_t kPedAnimEventPhysicsBlendEnded = 0x40;
inline constexpr std::uint32_t kPedAnimEventPhysicsMoveFailed = 0x80;
inline constexpr std::uint32_t kPedAnimEventBlendReached = 0x100;    // a moving blend or curve blend
inline constexpr std::uint32_t kPedAnimEventBlendMoveFailed = 0x200;
inline constexpr std::uint32_t kPedAnimEventStationaryEnded = 0x400;
inline constexpr std::uint32_t kPedAnimEventStationaryMoveFailed = 0x800;
inline constexpr std::uint32_t kPedAnimEventTurnFinished = 0x1000;
inline constexpr std::uint32_t kPedAnimEventTurnMoveFailed = 0x2000;
inline constexpr std::uint32_t kPedAnimEventNewRequest = 0x8000;
static_assert((kPedAnimEventNothingToPlay | kPedAnimEventAttached | kPedAnimEventPhysicsBlend | kPedAnimEventPreviousBlend |
               kPedAnimEventReached | kPedAnimEventMoveFailed | kPedAnimEventPhysicsBlendEnded |
               kPedAnimEventPhysicsMoveFailed | kPedAnimEventBlendReached | kPedAnimEventBlendMoveFailed |
               kPedAnimEventStationaryEnded | kPedAnimEventStationaryMoveFailed | kPedAnimEventTurnFinished |
               kPedAnimEventTurnMoveFailed | kPedAnimEventNewRequest) == 0xBFFF,
              "each event has a bit of its own");

// The animation flag bits the low-level animation acts on.
inline constexpr std::uint32_t kPedAnimFlagClamp = 0x20;
inline constexpr std::uint32_t kPedAnimFlagLooping = 0x40;
inline constexpr std::uint32_t kPedAnimFlagCycling = 0x800;
inline constexpr std::uint32_t kPedAnimFlagAlignToGround = 0x1000;
// A request's flag of a mode that starts from the rag-doll pose: undoing its record keeps the lump's matrix.
inline constexpr std::uint32_t kPedAnimFlagFromPhysicsKeepsMatrix = 0x4;

// The rates the ped manager's conditions set.
inline constexpr float kPedAnimRateTurbo = 3.0f;
inline constexpr float kPedAnimRateSlowMotion = 0.3f;

// A rider's top speed on the cycle route (units per second).
inline constexpr float kPedRideTopSpeed = 5.0f;

// What restores the animation at a moment: the request that played, its times and matrices and its curve.
// Kept twice (the record before the last start and the last one); pointers are whole 64-bit pointers.
struct PedLowLevelStateRecord {
    const PedComponents* components = nullptr;
    std::int32_t kind = 0;  // 0 when no request
    std::uint32_t flags = 0;
    std::int32_t highLevelState = 0;
    qvV3 skinRoot{};         // x, height, z
    float elapsed = 0.0f;    // seconds
    float heading = 0.0f;    // degrees
    float startOffset = 0.0f;
    float blendTime = 0.0f;
    std::int32_t startTime = 0;  // the request's start on the dynamics clock, ms
    const qvAnimation* animation = nullptr;
    float physicsBlendHeading = 0.0f;
    const qvAnimation* previousAnimation = nullptr;
    std::int32_t previousFrame = 0;
    qvM34 startMatrix{};
    qvM34 entryMatrix{};
    qvV3 curveStart{};
    qvV3 curveStartTangent{};
    qvV3 curveEnd{};
    qvV3 curveEndTangent{};
};

// A captured rag-doll pose carried from one object to another: bone count, root position, rotations.
struct PedDeadFrame {
    std::uint32_t boneCount = 0;
    qvV3 root{};
    std::vector<qvQuat> rotations;
};

// The ped's curve: a spline of two knots at the origin (one reference, the caller's).
QV::Spline* CPedCurve_Create();

class ILowLevelAnimation {
public:
    virtual ~ILowLevelAnimation() = default;
    virtual void CaptureBaseMatrix() = 0;
    // One step: the state, with what happened ORed into *events. moveOption goes to the navigation moves.
    virtual std::uint32_t Step(const PedComponents* components, std::int32_t lowLevelState, int moveOption, int unused,
                               std::int32_t elapsedMs, std::uint32_t* events, bool pushed) = 0;
    virtual PedLowLevelStateRecord* UseOwnStateRecord() = 0;
    // Re-poses the skin between steps; frameTime in seconds.
    virtual void RefreshPose(std::int32_t lowLevelState, const PedComponents* components, float frameTime) = 0;
    // Poses the skin for a time (ms) from the recorded state.
    virtual void PoseAtTime(const PedComponents* components, std::int32_t timeMs) = 0;
    virtual bool AbortAndConfirm() = 0;
    virtual bool IsAnimating() const = 0;
    virtual bool IsBlocked() const = 0;
    virtual void* GetUserData() const = 0;
    virtual const qvAnimation* GetCurrentAnimation() const = 0;
    virtual const qvV3* GetLumpPosition() const = 0;
    virtual const qvV3* GetLumpForward() const = 0;
    virtual void Abort() = 0;
    virtual const char* GetStateName() const = 0;
    virtual const char* GetCurrentKindName() const = 0;
    virtual const char* GetRecordedKindName() const = 0;
    virtual float GetRate() const = 0;
    virtual void Release() = 0;
    virtual void ResetTiming() = 0;
    virtual void ApplyFinalPose(const PedComponents* components) = 0;
    virtual bool IsLooping() const = 0;
    virtual std::uint32_t GetFlags() const = 0;
    virtual std::int32_t GetRecordedHighLevelState() const = 0;
    virtual void RestampTime(std::int32_t now, std::int32_t* oldStamp, std::int32_t* oldAccumulator,
                             std::int32_t lowLevelState) = 0;
    virtual void RestampTimeFrozen(std::int32_t now, std::int32_t* oldStamp, std::int32_t* oldAccumulator) = 0;
    virtual void SetTimeStamp(std::int32_t stamp, std::int32_t accumulator) = 0;
    virtual void SetBasePosition(const qvV3& position) = 0;
};

class CLowLevelAnimation : public ILowLevelAnimation {
public:
    // The prototype of a type: the lump's matrices, and a pose buffer sized for the lump's skeleton (none
    // for a lump without a skinned model). definition (may be null) gives "FollowIncline".
    CLowLevelAnimation(QV::Lump* lump, const CPedTypeDefinition* definition);
    // A ped's copy: shares the pose buffer, plays on the ped's own body lump.
    CLowLevelAnimation* CreateCopy(QV::Lump* lump, CPed* ped) const;
    ~CLowLevelAnimation() override;
    CLowLevelAnimation(const CLowLevelAnimation&) = delete;
    CLowLevelAnimation& operator=(const CLowLevelAnimation&) = delete;

    // ---- ILowLevelAnimation ----
    void CaptureBaseMatrix() override;
    std::uint32_t Step(const PedComponents* components, std::int32_t lowLevelState, int moveOption, int unused,
                       std::int32_t elapsedMs, std::uint32_t* events, bool pushed) override;
    PedLowLevelStateRecord* UseOwnStateRecord() override;
    void RefreshPose(std::int32_t lowLevelState, const PedComponents* components, float frameTime) override;
    void PoseAtTime(const PedComponents* components, std::int32_t timeMs) override;
    bool AbortAndConfirm() override {
        Abort();
        return true;
    }
    bool IsAnimating() const override { return m_current && m_state == PED_LLAS_ANIMATING; }
    bool IsBlocked() const override { return m_current && m_state == PED_LLAS_BLOCKED; }
    void* GetUserData() const override { return m_userData; }
    const qvAnimation* GetCurrentAnimation() const override { return m_current ? m_current->animation : nullptr; }
    const qvV3* GetLumpPosition() const override;
    const qvV3* GetLumpForward() const override;
    void Abort() override;
    const char* GetStateName() const override { return StateName(m_state); }
    const char* GetCurrentKindName() const override;
    const char* GetRecordedKindName() const override;
    float GetRate() const override { return m_rate; }
    void Release() override;
    void ResetTiming() override {
        m_blendTime = 0.0f;
        m_elapsed = 0;
    }
    // Takes the pose into the pose buffer and files it as the dead frame, moves the lump by the current
    // animation's last-frame root offset, resets the root motion, attaches the pose buffer and puts the
    // lump's matrix back as it was.
    void ApplyFinalPose(const PedComponents* components) override;
    // Moves the lump by the last frame's root-motion offset of the skin's current animation (turned by the
    // lump); false (nothing moved) without a skin, an animation with root motion, or when the model plays
    // its clips in place.
    bool MoveByFinalRootOffset();
    bool IsLooping() const override { return m_current && (m_current->flags & kPedAnimFlagLooping); }
    std::uint32_t GetFlags() const override { return m_current ? m_current->flags : 0u; }
    std::int32_t GetRecordedHighLevelState() const override { return m_recorded ? m_recorded->highLevelState : -1; }
    void RestampTime(std::int32_t now, std::int32_t* oldStamp, std::int32_t* oldAccumulator, std::int32_t lowLevelState) override;
    void RestampTimeFrozen(std::int32_t now, std::int32_t* oldStamp, std::int32_t* oldAccumulator) override;
    void SetTimeStamp(std::int32_t stamp, std::int32_t accumulator) override {
        m_rateStamp = stamp;
        m_rateAccumulator = accumulator;
    }
    void SetBasePosition(const qvV3& position) override;

    // Whether the object is a low-level animation that has not been deleted (replay items check it).
    static bool IsLive(const CLowLevelAnimation* animation);
    // "PED_LLAS_<state>", null for a value outside the states.
    static const char* StateName(std::uint32_t state);

    // ---- State records and dead frames ----
    // Writes the state records for the request that starts (or none); target (may be null) is where it
    // heads.
    void RecordState(const qvV3* target, const PedComponents* components);
    // Restores from a record; ApplyStateKeepMatrix leaves the lump's matrix alone.
    void ApplyState(const PedLowLevelStateRecord& record, bool pose);
    void ApplyStateKeepMatrix(const PedLowLevelStateRecord& record);
    // One replay item each (nothing while the action replay does not record): the change with its header
    // and the two state records, the pushed mark with the base position, the rate change (old rate, stamp
    // and accumulator; the new ones are the object's), a snap back onto the mesh, and the pose buffer as a
    // dead frame (which also marks it pending).
    void RecordChange(const PedChangeAnimationHeader& header);
    void RecordPush(bool pushed);
    void RecordSpeedChange(float oldRate, std::int32_t oldStamp, std::int32_t oldAccumulator);
    void RecordNudge(float dx, float dz);
    // A "Cyclist" item: where the rider is, its heading (degrees), lean and the time.
    void RecordCyclist(const qvV3& root, float headingDegrees, float lean, std::int32_t timeMs);
    void RecordDeadFrame();
    // What the records' playbacks set: the rate, the replay's time offset, the pushed mark, and a snap
    // (added to the lump, the skin's root and the recorded totals).
    void SetRecordedRate(float rate) { m_rate = rate; }
    void SetReplayTimeOffset(std::int32_t ms) { m_replayTimeOffset = ms; }
    void SetPushedMark(bool on) { m_pushedMark = on; }
    void ApplyNudge(float dx, float dz);
    // The pending rag-doll pose, copied; an empty frame (0 bones) when none is pending.
    PedDeadFrame SaveDeadFrame() const;
    // Copies a frame back into the pose buffer (nothing for an empty frame or one of another size).
    void LoadDeadFrame(const PedDeadFrame& frame);
    // A rollback's: the captured pose's first-frame rotations and root position, and the pending mark, as
    // they were before a capture (nothing for a buffer of another bone count).
    void RestoreDeadFrame(bool pending, const std::vector<qvQuat>& rotations, const qvV3& root);

    // ---- State snapshots ----
    // A copy of the whole playing state for a ped's snapshot (null when it cannot be allocated). The copy
    // is never stepped: it holds no pose buffer (the snapshot keeps the bones), no rider registration, and
    // no record names it.
    CLowLevelAnimation* CreateStateCopy() const;
    // Takes the playing state of a snapshot's copy. The object keeps what is its own (its lump, ped, manager,
    // curve, pose buffer and rider record), so the records filed against it stay valid; a rider moves to
    // the copy's segment of the cycle route.
    void CopyStateFrom(const CLowLevelAnimation& source);
    // It drives the skin's bones: it has a pose buffer with a frame.
    bool DrivesBones() const;
    // The pose buffer's first frame (bone count, root position, rotations), pending or not; empty when it
    // drives no bones.
    PedDeadFrame SaveBones() const;
    // Writes saved bones back into a pose buffer of its own (a shared buffer is never written, so it still
    // holds them); nothing for bones of another count.
    void RestoreBones(const PedDeadFrame& bones);

    // ---- Reading ----
    std::uint32_t GetState() const { return m_state; }
    std::int32_t GetElapsed() const { return m_elapsed; }
    float GetStartOffset() const { return m_startOffset; }
    void SetStartOffset(float seconds) { m_startOffset = seconds; }
    float GetOverrun() const { return m_overrun; }
    float GetOverrunTotal() const { return m_overrunTotal; }
    float GetBlendTime() const { return m_blendTime; }
    std::int32_t GetPreviousFrame() const { return m_previousFrame; }
    std::int32_t GetRateAccumulator() const { return m_rateAccumulator; }
    std::int32_t GetRateStamp() const { return m_rateStamp; }
    float GetTargetPlane() const { return m_targetPlane; }
    const qvM34& GetBaseMatrix() const { return m_baseMatrix; }
    const qvM34& GetStartMatrix() const { return m_startMatrix; }
    const AnimationRequest* GetCurrentRequest() const { return m_current; }
    const AnimationRequest* GetPreviousRequest() const { return m_previous; }
    const qvAnimation* GetPoseBuffer() const { return m_poseBuffer; }
    bool OwnsPoseBuffer() const { return m_ownsPoseBuffer; }
    bool IsPushedMarked() const { return m_pushedMark; }
    bool IsDeadFramePending() const { return m_deadFramePending; }
    const PedLowLevelStateRecord& GetCurrentRecord() const { return m_records[1]; }
    const PedLowLevelStateRecord& GetPreviousRecord() const { return m_records[0]; }
    const qvV3& GetGroundNormal() const { return m_groundNormal; }
    QV::Lump* GetLump() const { return m_lump; }
    // The rag-doll pose of the skin taken into the pose buffer (a copy takes its own buffer first).
    void CapturePose();
    // The on-frame action fired last, or null.
    const CLuaPedOnFrame* GetFiredOnFrame() const { return m_firedOnFrame; }
    std::uint32_t GetLastMoveResult() const { return m_lastMoveResult; }
    // The ped manager whose conditions and global time set the rate (a ped's copy takes the ped's).
    void SetManager(CPedManager* manager) { m_manager = manager; }
    // The ped's curve object; the ped owns the curve (a counted spline), which the curve kinds follow.
    void SetCurve(QV::Spline* curve) { m_curve = curve; }
    // The curve's two nodes written back (a rollback's), and its length taken again.
    void RestoreCurve(const qvV3& start, const qvV3& startTangent, const qvV3& end, const qvV3& endTangent);

    // ---- The cycling ride ----
    // The ride's step while the low-level state is cycling: the rider joins the cycle route at the nearest
    // segment, rides it at a fixed speed (5 after a one-second ramp) steering by pure pursuit, leans into
    // turns, changes segment when the next one is nearer, poses the pedalling, is blocked by a rider within
    // 4 ahead and dismounts (a request without "Cycling") once its animation has played, the way 3 forward
    // axes ahead is open and nobody rides within 4.5. Without a route the rider stands: ANIMATING.
    std::uint32_t CyclingStep(const PedComponents* components, std::int32_t elapsedMs, bool pushed);
    // The rider leaves the route (its registration unlinked, the segment forgotten).
    void LeaveCycleRoute();
    // A "Cyclist" item played back: the rider put where it was, turned to its heading and posed at the
    // replay's time, its lean taken.
    void ApplyCyclistRecord(const void* payload);
    const AILink* GetRideSegment() const { return m_rideSegment; }
    bool GetRideForward() const { return m_rideForward; }
    float GetRideSpeed() const { return m_rideSpeed; }
    float GetTurnRate() const { return m_turnRate; }
    float GetLeanAngle() const { return m_leanAngle; }

private:
    CLowLevelAnimation() = default;
    // Every field that makes the playing state, with the pointers into the source's own stores rebased.
    void CopyPlayingState(const CLowLevelAnimation& source);

    // ---- The step ----
    void UpdatePushedMark(bool pushed, std::int32_t lowLevelState);
    void UpdateGroundNormal(const PedComponents* components);
    void Retire();
    bool StartNext(const PedComponents* components, std::uint32_t* events, bool pushed, bool wasPlaying);
    void StartRequest(const PedComponents* components, std::uint32_t* events, bool pushed, bool wasPlaying);
    float CurrentRate() const;
    void UpdateRate();
    void Advance(const PedComponents* components, float t, std::uint32_t* events, bool pushed);
    void CommonTail(const PedComponents* components, bool pushed);

    // ---- Helpers: posing and moving ----
    QV::SkinnedModel* Skin() const;
    // Poses the animation at t (looping or clamped) with or without root motion; the time posed.
    float PoseAt(const qvAnimation* animation, float t, bool loop, bool rootMotion);
    // Blends from one animation's frame into another's at weight (1 gives the second); the time posed.
    float PoseBlend(const qvAnimation* from, int fromFrame, const qvAnimation* to, float t, float weight, bool loop,
                    bool rootMotion);
    void CarryOverrun(float asked, float posed);
    bool EndReached(const PedComponents* components, float reached);
    void SetTargetPlane(const PedComponents* components, const qvV3& target);
    bool TargetPlanePassed() const;
    bool FacesTarget(const PedComponents* components);
    void TurnLumpToFace(const qvV3& point);
    void TurnTravelAxisToFace(const qvV3& point, const qvAnimation* animation);
    bool MoveByRootMotion(const PedComponents* components, const qvV3& from, float weight, bool pushed);
    // riding: a rider's alignment, done whatever the request asks, with the ride's lean.
    void AlignToGround(const PedComponents* components, bool fromStep, bool riding = false);
    void BuildCurve(const PedComponents* components);
    // Advances along the curve to t; true at its end.
    // Carries the lump along the curve to time t of the animation (the current request's when null).
    bool AdvanceCurve(const PedComponents* components, float t, const qvAnimation* animation = nullptr);
    void ShiftSkinRoot(float dx, float dy, float dz);
    void SetNavigationFacing(const PedComponents* components, const qvV3& direction);
    bool ConditionOn(const char* name) const;
    CPedManager* Manager() const;

    PedLowLevelStateRecord* m_recorded = nullptr;
    qvM34 m_startMatrix{};
    qvM34 m_baseMatrix{};
    void* m_userData = nullptr;
    std::uint8_t m_userByte = 0;
    QV::Lump* m_lump = nullptr;  // not owned
    std::int32_t m_elapsed = 0;  // ms, already scaled by the rate
    float m_endTime = 0.0f;
    float m_rate = 1.0f;
    std::int32_t m_rateAccumulator = 0;
    qvV3 m_targetDirection{};
    float m_startOffset = 0.0f;
    float m_targetPlane = 0.0f;
    std::uint32_t m_state = PED_LLAS_NONE;
    float m_heading = 0.0f;
    qvM34 m_entryMatrix{};
    // The current and previous requests, copied out of the queue's ring (whose slots later pushes reuse).
    AnimationRequest* m_current = nullptr;
    AnimationRequest m_currentStore{};
    AnimationRequest m_previousStore{};
    float m_takenOffset = 0.0f;  // the start offset set before the current request started
    float m_blendTime = 0.0f;
    float m_rootHeight = 0.0f;
    AnimationRequest* m_previous = nullptr;
    std::int32_t m_previousFrame = 0;
    bool m_onFrameFired = false;
    bool m_deadFramePending = false;
    qvAnimation* m_poseBuffer = nullptr;  // the prototype's (shared) unless m_ownsPoseBuffer
    bool m_ownsPoseBuffer = false;
    bool m_isPrototype = false;
    bool m_isSnapshotCopy = false;  // a snapshot's: no record names it
    float m_overrunTotal = 0.0f;
    float m_overrun = 0.0f;
    PedLowLevelStateRecord m_records[2]{};  // previous, current
    bool m_firstRecord = true;
    std::int32_t m_replayTimeOffset = 0;
    std::int32_t m_rateStamp = 0;
    qvV3 m_groundNormal{0.0f, 1.0f, 0.0f};
    std::int32_t m_lastAlignedTime = -1;  // the cycling ride's
    bool m_pushedMark = false;
    bool m_errorReported = false;
    const CPedTypeDefinition* m_definition = nullptr;
    CPed* m_ped = nullptr;  // null for the prototype
    CPedManager* m_manager = nullptr;  // its conditions and global time set the rate
    QV::Spline* m_curve = nullptr;  // the ped's
    float m_curveLength = 0.0f;
    qvV3 m_curveDirection{0.0f, 0.0f, 1.0f};
    std::uint32_t m_lastMoveResult = 0;
    int m_moveOption = 0;  // the step's, handed to the navigation moves
    const CLuaPedOnFrame* m_firedOnFrame = nullptr;
    // The cycling ride.
    const AILink* m_rideSegment = nullptr;
    bool m_rideForward = true;
    float m_rideSpeed = 0.0f;
    float m_turnRate = 0.0f;
    float m_leanAngle = 0.0f;
    std::unique_ptr<PedRiderRecord> m_riderRecord;  // made when the rider first joins the route
};

// The bicycle posed for a fraction of the pedalling cycle: the crank turned by fraction x 360 degrees about
// its own X axis (its children, the pedals, keep their attitude), both wheels by twice that.
void CycleRig_Pose(const CPedBikeRig& rig, float fraction);
