// The low-level animation: the step, the start of each request kind, and the slot operations.
#include "game/peds/animation/CLowLevelAnimation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_set>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_AnimationPlayback.h"
#include "engine/content/skin/qv_CrossFade.h"
#include "engine/content/skin/qv_RootMotion.h"
#include "engine/content/skin/qv_SkinFlags.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/navigation/qv_NavNodes.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/animation/IPedAnimationBrain.h"
#include "game/peds/animation/PedAnimReplayRecords.h"
#include "game/peds/animation/PedCycleRoute.h"
#include "game/peds/ped/PedSync.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/CPedTypeDefinition.h"

namespace {

constexpr float kRadiansToDegrees = 57.29578f;
// A horizontal direction shorter than this has none.
constexpr float kMinDirectionLength = 1.1920929e-7f;
// The ped faces its turn's target once the dot product of the two directions reaches this.
constexpr float kFacingDot = 0.95f;
// Added before a time in seconds is truncated to milliseconds, so that 1.0 s gives 1000 ms.
constexpr float kMsRoundingBias = 0.0001f;
// A ground normal this steep is probed again at the model's centre.
constexpr float kSteepNormalY = 0.9f;
// The curve's start tangent is this share of the distance to its end; arc lengths are found to this tolerance.
constexpr float kCurveTangentScale = 0.75f;
constexpr float kCurveTolerance = 0.05f;
// At the curve's end the direction is taken this far along it.
constexpr float kCurveEndDirection = 0.99f;
// A blend from physics of a type lying down starts this share of the start matrix's up axis later.
constexpr float kLyingStartShare = 0.5f;

// Row 3 of a matrix holds the place, rows 0 to 2 the X, Y and Z axes; the code below reads and
// writes single elements by this layout.
qvV3 LlaTranslation(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// (x, 0, z) normalised; false when it has no horizontal length.
bool LlaHorizontal(const qvV3& v, qvV3* out) {
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    // On failure the output is left as it was. Callers lean on this: SetTargetPlane keeps its zero
    // direction, and others fill in a fallback of their own.
    if (length <= kMinDirectionLength) return false;
    *out = {v.x / length, 0.0f, v.z / length};
    return true;
}

qvV3 LlaCross(const qvV3& a, const qvV3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

qvV3 LlaNormalised(const qvV3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector without length gives the Z axis, which avoids a division by zero and still leaves a
    // unit axis for the matrix.
    if (length <= kMinDirectionLength) return {0.0f, 0.0f, 1.0f};
    return {v.x / length, v.y / length, v.z / length};
}

// Rows X, Y, Z of an upright matrix whose Z axis is the horizontal direction.
void LlaSetUprightFacing(qvM34* m, const qvV3& z) {
    // The direction must be horizontal and of unit length, or the rows are no longer perpendicular
    // unit axes. X is up cross Z: a facing of (0, 0, 1) gives X (1, 0, 0), and (1, 0, 0) gives X
    // (0, 0, -1). Row 3 is not written, so the place is kept.
    const qvV3 up{0.0f, 1.0f, 0.0f};
    const qvV3 x = LlaCross(up, z);
    m->m[0][0] = x.x, m->m[0][1] = x.y, m->m[0][2] = x.z;
    m->m[1][0] = 0.0f, m->m[1][1] = 1.0f, m->m[1][2] = 0.0f;
    m->m[2][0] = z.x, m->m[2][1] = z.y, m->m[2][2] = z.z;
}

bool LlaIsPhysicsBlend(std::int32_t kind) {
    return kind == PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP || kind == PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP;
}

std::int32_t LlaSaturatingAdd(std::int32_t a, std::int64_t b) {
    // The sum is made in 64 bits and clamped, because overflow of a signed 32-bit integer is
    // undefined in C++. A clock that runs very long therefore stops at the limit instead of
    // turning negative.
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(sum);
}

std::int32_t LlaSecondsToMs(float seconds) {
    // The range is tested on the double before the cast, since converting a value the integer
    // cannot hold is undefined. The bias matters for values that a float stores slightly low: 0.29
    // s comes out just under 290 ms and would be cut to 289 without it.
    const double ms = static_cast<double>(seconds) * 1000.0 + kMsRoundingBias;
    if (ms >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (ms <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(ms);
}

float LlaDuration(const qvAnimation* animation) { return animation ? animation->duration : 0.0f; }

int LlaFrameAt(const qvAnimation* animation, float t) {
    if (!animation || animation->frameCount == 0) return 0;
    const int last = static_cast<int>(animation->frameCount) - 1;
    // At 30 frames per second 0.5 s gives frame 15. A clip of 40 frames answers 39 for 2 s, as
    // frame 60 is past its end, and a negative time gives frame 0.
    const int frame = static_cast<int>(std::floor(std::max(t, 0.0f) * static_cast<float>(animation->framesPerSecond)));
    return std::clamp(frame, 0, last);
}

float LlaWrapped(const qvAnimation* animation, float t) {
    const float duration = LlaDuration(animation);
    // Without a duration there is nothing to wrap into, and fmod by zero would give NaN. Otherwise
    // 5 s in a clip of 2 s gives 1 s, and exactly 2 s gives 0.
    if (duration <= 0.0f) return 0.0f;
    const float wrapped = std::fmod(std::max(t, 0.0f), duration);
    return wrapped;
}

// How far the animation's root travels from its first frame to its last, horizontally.
float LlaRootTravel(const qvAnimation* animation) {
    if (!animation || animation->frameCount == 0) return 0.0f;
    qvV3 travel{};
    // The clip's root motion is asked first. Without it the root track serves, if it has a value
    // for each frame; otherwise the travel is 0. The result is the straight distance between the
    // two ends, so a root that returns to its start counts as not travelling.
    if (!qv_Animation_GetRootMotionTravel(animation, &travel)) {
        if (animation->rootTranslations.size() < animation->frameCount) return 0.0f;
        const qvV3& a = animation->rootTranslations.front();
        const qvV3& b = animation->rootTranslations[animation->frameCount - 1];
        travel = {b.x - a.x, b.y - a.y, b.z - a.z};
    }
    return std::sqrt(travel.x * travel.x + travel.z * travel.z);
}

// Every low-level animation that exists, for the replay items that name them.
struct LiveAnimations {
    std::mutex lock;
    // Addresses are kept for comparison only; nothing here reads through them.
    std::unordered_set<const CLowLevelAnimation*> objects;
};
LiveAnimations& Live() {
    // A local static is built on the first call, and C++ makes that first construction happen once
    // even when several threads arrive together.
    static LiveAnimations live;
    return live;
}
void EnterLive(const CLowLevelAnimation* animation) {
    std::lock_guard<std::mutex> hold(Live().lock);
    Live().objects.insert(animation);
}

}  // namespace

bool CLowLevelAnimation::IsLive(const CLowLevelAnimation* animation) {
    // The address may belong to an object that is already deleted: it is looked up in the set and
    // not read through, so a replay item can ask before it uses its pointer. Null answers false.
    std::lock_guard<std::mutex> hold(Live().lock);
    return animation && Live().objects.count(animation) != 0;
}

QV::Spline* CPedCurve_Create() {
    QV::Spline* curve = qv_Spline_Create();
    if (!curve) return nullptr;
    // Both knots start at the origin and describe no path yet. BuildCurve, RestoreCurve and
    // ApplyState later overwrite knots 0 and 1 in place, which is why the two must exist from the
    // start.
    qv_Spline_AddKnot(curve, qvV3{0.0f, 0.0f, 0.0f});
    qv_Spline_AddKnot(curve, qvV3{0.0f, 0.0f, 0.0f});
    return curve;
}

// ---- Construction and release ------------------------------------------------------------------------------

CLowLevelAnimation::CLowLevelAnimation(QV::Lump* lump, const CPedTypeDefinition* definition)
    : m_lump(lump), m_isPrototype(true), m_definition(definition) {
    if (lump) {
        m_startMatrix = lump->localMatrix;
        m_baseMatrix = lump->localMatrix;
        m_poseBuffer = qv_Animation_CaptureFromLump(lump);
        // The object owns the buffer only when the capture gave one; the destructor goes by this
        // mark.
        m_ownsPoseBuffer = m_poseBuffer != nullptr;
    }
    // The lump it was made from belongs to one ped, which may go before the type: copies get their own.
    m_lump = nullptr;
    EnterLive(this);
}

CLowLevelAnimation* CLowLevelAnimation::CreateCopy(QV::Lump* lump, CPed* ped) const {
    auto* copy = new CLowLevelAnimation();
    EnterLive(copy);
    copy->m_userData = m_userData;
    copy->m_userByte = m_userByte;
    copy->m_rate = m_rate;
    // The copy borrows the prototype's pose buffer, so the prototype has to outlive this use of
    // it. CapturePose, RestoreDeadFrame and LoadDeadFrame give the copy a buffer of its own before
    // they write a pose.
    copy->m_poseBuffer = m_poseBuffer;
    copy->m_ownsPoseBuffer = false;
    copy->m_definition = m_definition;
    copy->m_groundNormal = m_groundNormal;
    // Each ped plays on its own body, never on the body the prototype was made from.
    copy->m_lump = lump;
    copy->m_ped = ped;
    // The ped's manager goes before the prototype's, which serves only a copy made without a ped.
    copy->m_manager = ped ? ped->GetManager() : m_manager;
    if (lump) {
        copy->m_startMatrix = lump->localMatrix;
        copy->m_baseMatrix = lump->localMatrix;
    }
    return copy;
}

CLowLevelAnimation::~CLowLevelAnimation() {
    // A rollback after the animation went would write into it.
    if (!m_isSnapshotCopy) qv_DynHistory_RemoveEventsOf(this);
    // A rider that goes leaves no record in the list that the riders behind it walk.
    LeaveCycleRoute();
    {
        std::lock_guard<std::mutex> hold(Live().lock);
        // An address that was not entered is simply not found: CreateStateCopy does not call
        // EnterLive for the copies it makes.
        Live().objects.erase(this);
    }
    if (m_ownsPoseBuffer) qv_Animation_Destroy(m_poseBuffer);
}

void CLowLevelAnimation::Release() {
    // A shared buffer is the prototype's; the destructor frees only a buffer of this object's own.
    if (!m_ownsPoseBuffer) m_poseBuffer = nullptr;
    // The object deletes itself, so it must have come from new, and the caller's pointer is dead
    // after this call.
    delete this;
}

// ---- State snapshots ------------------------------------------------------------------------------------------

void CLowLevelAnimation::CopyPlayingState(const CLowLevelAnimation& o) {
    // A field added to the class belongs here unless it is one the object keeps as its own (CopyStateFrom).
    const auto rebaseRecord = [&](const PedLowLevelStateRecord* r) -> PedLowLevelStateRecord* {
        // A pointer to one of the source's own two records becomes a pointer to the same record in
        // this object. Copied unchanged, it would follow the source's later changes and dangle
        // once the source is deleted.
        if (r == &o.m_records[0]) return &m_records[0];
        if (r == &o.m_records[1]) return &m_records[1];
        return const_cast<PedLowLevelStateRecord*>(r);  // a replay item's record (never in a network race)
    };
    m_recorded = rebaseRecord(o.m_recorded);
    m_startMatrix = o.m_startMatrix;
    m_baseMatrix = o.m_baseMatrix;
    m_userData = o.m_userData;
    m_userByte = o.m_userByte;
    m_elapsed = o.m_elapsed;
    m_endTime = o.m_endTime;
    m_rate = o.m_rate;
    m_rateAccumulator = o.m_rateAccumulator;
    m_targetDirection = o.m_targetDirection;
    m_startOffset = o.m_startOffset;
    m_targetPlane = o.m_targetPlane;
    m_state = o.m_state;
    m_heading = o.m_heading;
    m_entryMatrix = o.m_entryMatrix;
    m_currentStore = o.m_currentStore;
    m_previousStore = o.m_previousStore;
    // The two request pointers lead to this object's own stores or are null, so only whether they
    // are set is taken from the source. The stores themselves were copied just before.
    m_current = o.m_current ? &m_currentStore : nullptr;
    m_previous = o.m_previous ? &m_previousStore : nullptr;
    m_takenOffset = o.m_takenOffset;
    m_blendTime = o.m_blendTime;
    m_rootHeight = o.m_rootHeight;
    m_previousFrame = o.m_previousFrame;
    m_onFrameFired = o.m_onFrameFired;
    m_deadFramePending = o.m_deadFramePending;
    m_overrunTotal = o.m_overrunTotal;
    m_overrun = o.m_overrun;
    m_records[0] = o.m_records[0];
    m_records[1] = o.m_records[1];
    m_firstRecord = o.m_firstRecord;
    m_replayTimeOffset = o.m_replayTimeOffset;
    m_rateStamp = o.m_rateStamp;
    m_groundNormal = o.m_groundNormal;
    m_lastAlignedTime = o.m_lastAlignedTime;
    m_pushedMark = o.m_pushedMark;
    m_errorReported = o.m_errorReported;
    m_definition = o.m_definition;
    m_curveLength = o.m_curveLength;
    m_curveDirection = o.m_curveDirection;
    m_lastMoveResult = o.m_lastMoveResult;
    m_moveOption = o.m_moveOption;
    m_firedOnFrame = o.m_firedOnFrame;
    m_rideForward = o.m_rideForward;
    m_rideSpeed = o.m_rideSpeed;
    m_turnRate = o.m_turnRate;
    m_leanAngle = o.m_leanAngle;
}

CLowLevelAnimation* CLowLevelAnimation::CreateStateCopy() const {
    auto* copy = new (std::nothrow) CLowLevelAnimation();
    if (!copy) return nullptr;
    // The mark makes the destructor leave the dynamics history alone when this copy goes.
    copy->m_isSnapshotCopy = true;
    copy->CopyPlayingState(*this);
    copy->m_lump = m_lump;
    copy->m_ped = m_ped;
    copy->m_manager = m_manager;
    copy->m_curve = m_curve;
    // Only the segment is kept: the copy is on no rider list.
    copy->m_rideSegment = m_rideSegment;
    return copy;
}

void CLowLevelAnimation::CopyStateFrom(const CLowLevelAnimation& source) {
    if (&source == this) return;
    CopyPlayingState(source);
    // On the same segment the rider's place in the list already fits and is left alone. Otherwise
    // the ped leaves its old list first, and joins the new one only when the source rides and the
    // manager has riders. The comparison must come before m_rideSegment is overwritten.
    if (source.m_rideSegment == m_rideSegment) return;
    LeaveCycleRoute();
    CPedCycleRoute* riders = m_manager ? m_manager->GetCycleRiders() : nullptr;
    if (!source.m_rideSegment || !riders) return;
    if (!m_riderRecord) m_riderRecord = std::make_unique<PedRiderRecord>();
    m_riderRecord->lump = m_lump;
    m_rideSegment = source.m_rideSegment;
    riders->RegisterRider(*m_riderRecord, m_rideSegment);
}

bool CLowLevelAnimation::DrivesBones() const { return m_poseBuffer && m_poseBuffer->frameCount != 0; }

PedDeadFrame CLowLevelAnimation::SaveBones() const {
    PedDeadFrame bones;
    if (!DrivesBones()) return bones;
    bones.boneCount = m_poseBuffer->trackCount;
    bones.root = m_poseBuffer->rootTranslations.empty() ? qvV3{} : m_poseBuffer->rootTranslations.front();
    // Only the first frame is taken, one rotation per track. The buffer serves as a single pose,
    // and blends out of it read its frame 0.
    bones.rotations.assign(m_poseBuffer->rotations.begin(), m_poseBuffer->rotations.begin() + m_poseBuffer->trackCount);
    return bones;
}

void CLowLevelAnimation::RestoreBones(const PedDeadFrame& bones) {
    // A borrowed buffer is refused, as writing into it would change the pose for the other peds
    // that share it. A pose with another number of bones belongs to another skeleton and is
    // refused too.
    if (!m_ownsPoseBuffer || !DrivesBones() || bones.boneCount != m_poseBuffer->trackCount ||
        bones.rotations.size() != bones.boneCount)
        return;
    std::copy(bones.rotations.begin(), bones.rotations.end(), m_poseBuffer->rotations.begin());
    if (!m_poseBuffer->rootTranslations.empty()) m_poseBuffer->rootTranslations.front() = bones.root;
}

// ---- Names ---------------------------------------------------------------------------------------------------

const char* CLowLevelAnimation::StateName(std::uint32_t state) {
    static const char* const kNames[] = {"PED_LLAS_NONE",     "PED_LLAS_ANIMATING", "PED_LLAS_BLOCKED",
                                         "PED_LLAS_FINISHED", "PED_LLAS_ABORTED",   "PED_LLAS_ERROR"};
    // The state's number is the index, so the names must stay in the order of the states. A number
    // past the last name gives null, while the recorded kind's name below falls back to a text.
    return state < std::size(kNames) ? kNames[state] : nullptr;
}

const char* CLowLevelAnimation::GetCurrentKindName() const { return m_current ? PedAnimationKind_Name(m_current->kind) : nullptr; }

const char* CLowLevelAnimation::GetRecordedKindName() const {
    return m_recorded ? PedAnimationKind_Name(m_recorded->kind) : "*PED_ANIMATION_TYPE_INVALID*";
}

// ---- Small slots -----------------------------------------------------------------------------------------------

void CLowLevelAnimation::CaptureBaseMatrix() {
    if (m_lump) m_baseMatrix = m_lump->localMatrix;
}

PedLowLevelStateRecord* CLowLevelAnimation::UseOwnStateRecord() {
    // The recorded pointer may lead to a record held by a replay item. This brings it back to the
    // object's own latest record; index 0 holds the one before it.
    m_recorded = &m_records[1];
    return m_recorded;
}

const qvV3* CLowLevelAnimation::GetLumpPosition() const {
    // The result points straight into the lump's matrix, so it changes as the lump moves and must
    // not outlive it. The cast reads three neighbouring floats of the row as one vector.
    return m_lump ? reinterpret_cast<const qvV3*>(&m_lump->localMatrix.m[3][0]) : nullptr;
}

const qvV3* CLowLevelAnimation::GetLumpForward() const {
    return m_lump ? reinterpret_cast<const qvV3*>(&m_lump->localMatrix.m[2][0]) : nullptr;
}

void CLowLevelAnimation::Abort() {
    // Only the state changes here. The next step that advances retires the request and takes the
    // following one from the queue. Without a request the state is kept, so an idle object does
    // not report an abort.
    if (m_current) m_state = PED_LLAS_ABORTED;
}

void CLowLevelAnimation::SetBasePosition(const qvV3& position) {
    m_baseMatrix.m[3][0] = position.x;
    m_baseMatrix.m[3][1] = position.y;
    m_baseMatrix.m[3][2] = position.z;
}

void CLowLevelAnimation::RestampTime(std::int32_t now, std::int32_t* oldStamp, std::int32_t* oldAccumulator,
                                     std::int32_t lowLevelState) {
    (void)lowLevelState;
    // Without a request no animation time has been running, so the caller is given a clock that
    // starts now at zero, and the object's own clock is not touched.
    if (!m_current) {
        if (oldStamp) *oldStamp = now;
        if (oldAccumulator) *oldAccumulator = 0;
        return;
    }
    if (oldStamp) *oldStamp = m_rateStamp;
    if (oldAccumulator) *oldAccumulator = m_rateAccumulator;
    // The time since the last stamp is banked at the rate that ruled it, then the stamp moves up.
    // With 400 ms banked, a stamp of 1000, a rate of 0.5 and now 1500, the accumulator becomes 650
    // and the stamp 1500. The old pair handed out above lets the caller undo this.
    m_rateAccumulator = LlaSaturatingAdd(m_rateAccumulator, static_cast<std::int64_t>(static_cast<float>(now - m_rateStamp) * m_rate));
    m_rateStamp = now;
    // A replay playing forwards shows the pose the switch left, held still: the clock was just brought up to
    // now, so at rate 0 the frame's pose is the one the accumulator reached.
    if (qv_AR_IsPlayingBack() && qv_AR_GetPlaybackSpeed() > 0.0f) {
        const float rate = m_rate;
        m_rate = 0.0f;
        PoseAtTime(m_ped ? &m_ped->GetComponents() : nullptr, qv_Time_GetFrameTimeMs());
        m_rate = rate;
    }
}

void CLowLevelAnimation::RestampTimeFrozen(std::int32_t now, std::int32_t* oldStamp, std::int32_t* oldAccumulator) {
    if (oldStamp) *oldStamp = m_rateStamp;
    if (oldAccumulator) *oldAccumulator = m_rateAccumulator;
    // Only the stamp moves while a request is current, so the time between the old stamp and now
    // is left out of the animation instead of being banked as RestampTime does.
    m_rateStamp = now;
    if (!m_current) m_rateAccumulator = 0;
}

// ---- Context -----------------------------------------------------------------------------------------------------

CPedManager* CLowLevelAnimation::Manager() const { return m_manager; }

bool CLowLevelAnimation::ConditionOn(const char* name) const {
    const CPedManager* manager = Manager();
    return manager && manager->TestForCondition(name);
}

QV::SkinnedModel* CLowLevelAnimation::Skin() const {
    // Null when there is no lump, it carries no object, or the object is not a skinned model; the
    // callers test for it and then work out times without posing.
    QV::LumpObject* object = m_lump ? m_lump->GetObject() : nullptr;
    return object ? object->AsSkinnedModel() : nullptr;
}

void CLowLevelAnimation::SetNavigationFacing(const PedComponents* components, const qvV3& direction) {
    if (components && components->navigation) components->navigation->SetHeadingFrom(direction);
}

// ---- The step --------------------------------------------------------------------------------------------------

std::uint32_t CLowLevelAnimation::Step(const PedComponents* components, std::int32_t lowLevelState, int moveOption, int unused,
                                       std::int32_t elapsedMs, std::uint32_t* events, bool pushed) {
    (void)unused;
    // The option is kept for MoveByRootMotion, which passes it to the navigation data. A step then
    // runs in a fixed order: the pushed mark and the ground, retiring an ended request, starting
    // the next, the rate, the clock, and last the pose, the move and the tail. Each part uses what
    // the one before has set.
    m_moveOption = moveOption;
    std::uint32_t happened = 0;
    UpdatePushedMark(pushed, lowLevelState);
    UpdateGroundNormal(components);
    IAnimationQueue* queue = components ? components->queue : nullptr;
    // A step without time neither starts nor advances a request, but the pushed mark and the
    // ground are still brought up to date, and the end of a push is still noticed below.
    bool stepped = elapsedMs != 0;
    if (stepped && lowLevelState > kPedLowLevelNormal) {
        // The request is only looked at here; StartNext takes it out of the queue. Above the
        // normal state a blend from physics is the one kind that lets the animation run, since it
        // is the way back out of the rag-doll.
        const AnimationRequest* next = queue ? queue->Peek() : nullptr;
        if (!next || !LlaIsPhysicsBlend(next->kind)) {
            // A rider knocked off its bicycle leaves the route.
            LeaveCycleRoute();
            stepped = false;
        }
    }
    if (stepped) {
        // This is read before Retire clears the current request. StartNext hands it on, and a
        // blend from the previous animation uses it to decide whether the skin's root follows a
        // change of height.
        const bool wasPlaying = m_current != nullptr;
        if (m_state == PED_LLAS_BLOCKED || m_state == PED_LLAS_FINISHED || m_state == PED_LLAS_ABORTED) Retire();
        if (lowLevelState >= kPedLowLevelDead) {
            // What is still queued would otherwise start on a dead ped. The queue is emptied, and
            // the events are written before the early return, as the code at the end is not
            // reached.
            if (queue) queue->Clear();
            if (events) *events |= happened | kPedAnimEventNothingToPlay;
            return PED_LLAS_FINISHED;
        }
        if (!m_current && !StartNext(components, &happened, pushed, wasPlaying)) {
            if (events) *events |= happened;
            return PED_LLAS_FINISHED;
        }
        // The rate is settled before the clock moves, so this step's time already counts at the
        // new rate.
        UpdateRate();
        if (lowLevelState == kPedLowLevelCycling) {
            // left out(game/peds): the skin's root refreshed from the body while pushed (the skin keeps no
            // root apart from the lump, which the pushed body moves itself).
            CyclingStep(components, elapsedMs, pushed);
            if (pushed != m_pushedMark) RecordPush(pushed);
            m_pushedMark = pushed;
            if (events) *events |= happened;
            return m_state;
        }
        // The scaled time is cut to whole milliseconds: a step of 33 ms at rate 0.5 adds 16. The
        // animation's time is this clock in seconds plus the offset the request started at.
        m_elapsed = LlaSaturatingAdd(m_elapsed, static_cast<std::int64_t>(static_cast<float>(elapsedMs) * m_rate));
        const float t = static_cast<float>(m_elapsed) / 1000.0f + m_startOffset;
        if (m_ped && m_ped->IsFrozen()) {
            m_state = PED_LLAS_ANIMATING;
            if (events) *events |= happened;
            return PED_LLAS_ANIMATING;
        }
        // A request in the error state stays current but is not posed or moved. Advance relies on
        // the animation not being null, which is settled here.
        if (m_state == PED_LLAS_ANIMATING && m_current && m_current->animation) {
            Advance(components, t, &happened, pushed);
            CommonTail(components, pushed);
        }
    }
    // When a push ends while its request is still playing, the request is aborted, so the next
    // step retires it and starts afresh from where the body ended up. Outside the cycling state
    // the mark stays set until StartNext records the end of the push.
    if (m_pushedMark && !pushed && m_state == PED_LLAS_ANIMATING && !ConditionOn("FROZEN")) m_state = PED_LLAS_ABORTED;
    if (events) *events |= happened;
    return m_state;
}

void CLowLevelAnimation::UpdatePushedMark(bool pushed, std::int32_t lowLevelState) {
    // The mark goes up on the first pushed step and is recorded once. It comes down here only when
    // the ped is in a state above normal; for a ped still on its feet the end of the push is left
    // to Step and StartNext.
    if (pushed && !m_pushedMark) {
        m_pushedMark = true;
        RecordPush(true);
    } else if (m_pushedMark && lowLevelState > kPedLowLevelNormal) {
        m_pushedMark = false;
        RecordPush(false);
    }
}

void CLowLevelAnimation::UpdateGroundNormal(const PedComponents* components) {
    INavigationData* navigation = components ? components->navigation : nullptr;
    // Without a valid place the last known normal stays in use, so the body does not snap upright
    // for a step in which the ped is off the navigation data.
    if (!navigation || !navigation->IsValid()) return;
    const qvNavPosition* place = navigation->GetPlace();
    if (!place) return;
    m_groundNormal = place->normal;
    // A face wound the other way still has the ground on its upper side.
    if (m_groundNormal.y < 0.0f) m_groundNormal = {-m_groundNormal.x, -m_groundNormal.y, -m_groundNormal.z};
    // For a unit normal this limit is the cosine of about 26 degrees: flatter ground is accepted
    // as it is.
    if (m_groundNormal.y >= kSteepNormalY) return;
    // A steep cell is probed again at the body's centre, which may stand on flatter ground.
    qvV3 at = *navigation->GetPosition();
    if (const QV::SkinnedModel* skin = Skin(); skin && skin->mesh) at.y += 0.5f * skin->mesh->boundRadius;
    qvV3 normal{};
    // The second normal is taken only when it is flatter. A first normal with y 0.7 gives way to
    // one with 0.95, while one with 0.6 is ignored.
    if (navigation->GetSurfaceNormal(at, &normal) && normal.y > m_groundNormal.y) m_groundNormal = normal;
}

void CLowLevelAnimation::Retire() {
    if (m_current) {
        // The ended request is copied out, because the current store is about to be reused and the
        // next blend needs its animation as a source.
        m_previousStore = *m_current;
        m_previous = &m_previousStore;
        const bool stationary = m_current->kind == PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY;
        const QV::SkinnedModel* skin = Skin();
        // The next blend starts from the pose last shown. For a finished stationary blend that is
        // the clip's last frame, 39 in a clip of 40; for the other kinds it is the frame the skin
        // stands at. Frame 0 later counts as nothing to blend from in turns and curves, unless the
        // curve follows a stationary blend.
        if (stationary && m_current->animation && m_current->animation->frameCount > 0) {
            m_previousFrame = static_cast<std::int32_t>(m_current->animation->frameCount) - 1;
        } else {
            m_previousFrame = skin ? std::max<std::int32_t>(skin->frame, 0) : 0;
        }
    }
    m_state = PED_LLAS_NONE;
    m_current = nullptr;
}

bool CLowLevelAnimation::StartNext(const PedComponents* components, std::uint32_t* events, bool pushed, bool wasPlaying) {
    if (pushed != m_pushedMark) {
        RecordPush(pushed);
        m_pushedMark = pushed;
    }
    // A pushed ped has been moved by its physics body, so the base takes the body's x and z. The
    // height is left as it was.
    if (pushed && m_lump && m_lump->physicsObject) {
        m_baseMatrix.m[3][0] = m_lump->physicsObject->worldMatrix.m[3][0];
        m_baseMatrix.m[3][2] = m_lump->physicsObject->worldMatrix.m[3][2];
    }
    // The old offset is saved before it is cleared. A curve that goes on with the same animation
    // adds it to the old clock to find the phase to continue from.
    const float takenOffset = m_startOffset;
    m_startOffset = 0.0f;
    IAnimationQueue* queue = components ? components->queue : nullptr;
    AnimationRequest* next = queue ? queue->Pop() : nullptr;
    if (!next) {
        // The end of playing is recorded as a change of its own, so a replay also knows when the
        // ped had nothing to play.
        RecordState(nullptr, components);
        *events |= kPedAnimEventNothingToPlay;
        return false;
    }
    *events |= kPedAnimEventNewRequest;
    // The request is copied because the popped slot belongs to the queue and a later push may fill
    // it again while this request is still playing.
    m_currentStore = *next;
    m_current = &m_currentStore;
    m_state = PED_LLAS_ANIMATING;
    m_onFrameFired = false;
    m_takenOffset = takenOffset;
    if (!m_current->animation) {
        // A type whose entry failed to load queues a request without an animation: it is never played.
        m_state = PED_LLAS_ERROR;
        if (!m_errorReported) {
            m_errorReported = true;
            qv_Log("PEDS: ped type '%s' has no animation for a %s request", m_ped ? m_ped->GetType().GetName().c_str() : "",
                   PedAnimationKind_Name(m_current->kind));
        }
        // True, since a request was taken from the queue. Step then goes on, but the error state
        // keeps it from advancing the request.
        return true;
    }
    StartRequest(components, events, pushed, wasPlaying);
    return true;
}

float CLowLevelAnimation::CurrentRate() const {
    // The first match decides: turbo goes before slow motion, and slow motion before frozen. With
    // none of them on, a network race or a replay runs at 1 whatever the manager's global time is,
    // and other play follows that global time.
    if (ConditionOn("TURBO")) return kPedAnimRateTurbo;
    if (ConditionOn("SLOWMO")) return kPedAnimRateSlowMotion;
    if (ConditionOn("FROZEN")) return 0.0f;
    if ((m_ped && m_ped->IsNetworkRace()) || qv_AR_IsPlayingBack()) return 1.0f;
    const CPedManager* manager = Manager();
    return manager ? manager->GetGlobalTime() : 1.0f;
}

void CLowLevelAnimation::UpdateRate() {
    const float rate = CurrentRate();
    if (rate == m_rate) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const float oldRate = m_rate;
    const std::int32_t oldStamp = m_rateStamp, oldAccumulator = m_rateAccumulator;
    // The time so far is banked at the old rate before the new one takes over; changing the rate
    // alone would rescale time that has already passed. With rate 1, 300 ms banked and 400 ms
    // since the stamp, the accumulator becomes 700 and only later time runs at the new rate.
    m_rateAccumulator = LlaSaturatingAdd(m_rateAccumulator, static_cast<std::int64_t>(static_cast<float>(now - m_rateStamp) * m_rate));
    m_rateStamp = now;
    m_rate = rate;
    // The values from before the change go into the record, so that a replay running backwards can
    // return to the old rate and clock.
    RecordSpeedChange(oldRate, oldStamp, oldAccumulator);
}

// ---- Starting a request --------------------------------------------------------------------------------------------

void CLowLevelAnimation::StartRequest(const PedComponents* components, std::uint32_t* events, bool pushed, bool wasPlaying) {
    // Each known kind sets its blend time, its start and entry matrices and its offset before it
    // calls RecordState, because the record copies these values and ApplyState later rebuilds the
    // ped from them. Setting one after the call would leave it out of the replay.
    AnimationRequest& request = *m_current;
    const qvAnimation* animation = request.animation;
    INavigationData* navigation = components ? components->navigation : nullptr;
    // With nothing played before, the request serves as its own previous one, so that the blend
    // has an animation to start from.
    const auto takePreviousIfNone = [&] {
        if (!m_previous) {
            m_previousStore = request;
            m_previous = &m_previousStore;
        }
    };
    const auto attach = [&](bool rootMotion) {
        if (m_lump) qv_Animation_Attach(m_lump, animation, rootMotion, false);
    };
    const auto poseFirstFrame = [&](bool rootMotion) {
        if (m_lump) qv_Animation_ApplyFrame(m_lump, animation, 0, rootMotion);
    };
    const auto headingFromZ = [&] {
        // The heading is the angle of the Z axis in degrees: a facing of (0, 0, 1) gives 0 and (1,
        // 0, 0) gives 90.
        if (m_lump) m_heading = std::atan2(m_lump->localMatrix.m[2][0], m_lump->localMatrix.m[2][2]) * kRadiansToDegrees;
    };

    switch (request.kind) {
    case PED_ANIMATION_TYPE_ANIMATION: {
        m_blendTime = 0.0f;
        m_startMatrix = m_baseMatrix;
        if (m_lump) m_entryMatrix = m_lump->localMatrix;
        // The same animation asked for again runs on without a new attach, and its clock is kept.
        // It starts anew after another animation, after a blend from physics, or when a restart is
        // forced. For one that runs on, RecordState does the turning, because its clock is then no
        // longer zero.
        const bool fresh = !m_previous || m_previous->animation != animation || LlaIsPhysicsBlend(m_previous->kind) || request.restart;
        if (fresh) {
            TurnLumpToFace(request.targetPoint);
            headingFromZ();
            m_elapsed = 0;
            attach(true);
            *events |= kPedAnimEventAttached;
        }
        RecordState(&request.targetPoint, components);
        // This comes after the ped has been turned, and measures the way to the target from where
        // the lump stands now.
        SetTargetPlane(components, request.targetPoint);
        break;
    }
    case PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP:
    case PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP: {
        const bool snlerp = request.kind == PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP;
        // The bones still hold the rag-doll's pose at this point. Capturing has to come before the
        // rag-doll is ended and before the animation's first frame is posed, or the blend would
        // lose its source.
        CapturePose();
        RecordDeadFrame();
        // A rollback to before the blend finds the rag-doll's bones and place as they were.
        PedSync_Raise<CPedSync::SaveAnimBones>(static_cast<const void*>(this), m_lump, true);
        m_blendTime = snlerp ? request.blendTime : 0.0f;
        if (components && components->dynamics) components->dynamics->EndRagDoll();
        // The lie of the body is kept before the lump is stood up below. Advance blends the whole
        // matrix from this one to the animation's stance.
        if (m_lump) m_startMatrix = m_lump->localMatrix;
        if (m_previous && m_lump) qv_Animation_ResetRootMotion(m_lump, false, true);
        if (snlerp && m_lump) {
            qvV3 z{};
            if (LlaHorizontal(request.direction, &z)) LlaSetUprightFacing(&m_lump->localMatrix, z);
            // The body lies where it fell: the animation's first frame holds its root that high above the lump.
            if (animation && !animation->rootTranslations.empty())
                m_lump->localMatrix.m[3][1] -= animation->rootTranslations.front().y;
            m_lump->MarkMatrixDirty();
        }
        attach(snlerp);
        m_heading = 0.0f;
        // The entry matrix is taken once the lump has been turned and lowered, as ApplyState puts
        // a replayed ped straight onto it.
        if (m_lump) m_entryMatrix = m_lump->localMatrix;
        poseFirstFrame(snlerp);
        m_elapsed = 0;
        // Element [1][1] is the height part of the body's up axis. An upright body gives 1 and
        // starts 0.5 s into the clip, one flat on its side gives 0 and starts at the beginning,
        // and one upside down would be negative and is held at 0.
        if (request.flags & kPedAnimLyingDown) m_startOffset = std::max(0.0f, kLyingStartShare * m_startMatrix.m[1][1]);
        RecordState(nullptr, components);
        *events |= kPedAnimEventPhysicsBlend;
        break;
    }
    case PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_MOVING:
        // The ped is turned first and the base is taken from the turned lump, since the shared
        // code below places the lump on the base again. In the other order the turn would be lost.
        TurnLumpToFace(request.targetPoint);
        SetTargetPlane(components, request.targetPoint);
        if (m_lump) m_baseMatrix = m_lump->localMatrix;
        [[fallthrough]];
    case PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY: {
        // A blend starts its own time: one carried over from the request before would end it early.
        m_elapsed = 0;
        // With no earlier request there is no pose to blend from, so the animation shows at full
        // weight at once.
        m_blendTime = m_previous ? request.blendTime : 0.0f;
        m_startMatrix = m_baseMatrix;
        if (m_lump) {
            const float heightBefore = m_lump->localMatrix.m[3][1];
            m_lump->SetMatrix(m_baseMatrix);
            m_lump->MarkMatrixDirty();
            // The change of height is passed on to the skin's root too, so the skin's base and the
            // lump stay together. A pushed ped, or one that was not playing, needs no such shift.
            if (wasPlaying && !pushed) ShiftSkinRoot(0.0f, m_baseMatrix.m[3][1] - heightBefore, 0.0f);
        }
        takePreviousIfNone();
        // A pushed ped is moved by its body, so its animation is attached without root motion;
        // otherwise both would move it.
        attach(!pushed);
        if (m_lump) m_entryMatrix = m_lump->localMatrix;
        poseFirstFrame(false);
        RecordState(nullptr, components);
        *events |= kPedAnimEventPreviousBlend;
        break;
    }
    case PED_ANIMATION_TYPE_TURN_AROUND: {
        m_elapsed = 0;
        // Frame 0 means there was no pose under way to blend from, so the turn then starts at full
        // weight.
        m_blendTime = m_previousFrame != 0 ? request.blendTime : 0.0f;
        m_startMatrix = m_baseMatrix;
        takePreviousIfNone();
        attach(true);
        poseFirstFrame(false);
        if (navigation) {
            m_startMatrix.m[3][0] = navigation->GetPosition()->x;
            m_startMatrix.m[3][2] = navigation->GetPosition()->z;
        }
        qvV3 facing{}, wanted{};
        if (m_lump && LlaHorizontal(*GetLumpForward(), &facing) && LlaHorizontal(request.direction, &wanted)) {
            // These are the sine and cosine of the angle from the facing to the wanted direction,
            // so the heading holds the turn still to make. Facing (0, 0, 1) and wanting (1, 0, 0)
            // gives s -1 and c 0, hence -90 degrees; when the two agree it is 0.
            const float s = facing.x * wanted.z - facing.z * wanted.x;
            const float c = facing.x * wanted.x + facing.z * wanted.z;
            m_heading = std::atan2(s, c) * kRadiansToDegrees;
        }
        if (m_lump) m_entryMatrix = m_lump->localMatrix;
        RecordState(nullptr, components);
        *events |= kPedAnimEventPreviousBlend;
        break;
    }
    case PED_ANIMATION_TYPE_CURVE_ANIMATION:
    case PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING: {
        const bool blend = request.kind == PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING;
        const bool previousStationary = m_previous && m_previous->kind == PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY;
        m_blendTime = blend && (previousStationary || m_previousFrame != 0) ? request.blendTime : 0.0f;
        m_startMatrix = m_baseMatrix;
        // This has to be found out before takePreviousIfNone runs: that call may make the request
        // its own previous one, and the animation would then seem to go on when it has just begun.
        const bool continues = m_previous && m_previous->animation == animation;
        // The clock is saved because it is set to zero below. With 1200 ms played and a taken
        // offset of 0.3 s, the same animation goes on at 1.5 s, so the legs do not jump when only
        // the curve changes.
        const std::int32_t previousElapsed = m_elapsed;
        takePreviousIfNone();
        // The curve carries the ped: the animation is posed in place.
        attach(false);
        headingFromZ();
        if (m_lump) m_entryMatrix = m_lump->localMatrix;
        poseFirstFrame(false);
        m_elapsed = 0;
        if (continues) m_startOffset = static_cast<float>(previousElapsed) / 1000.0f + m_takenOffset;
        RecordState(&request.targetPoint, components);
        *events |= blend ? kPedAnimEventPreviousBlend : kPedAnimEventAttached;
        break;
    }
    default:
        // A kind outside the known ones is marked as an error, which keeps Step from advancing it.
        m_state = PED_LLAS_ERROR;
        break;
    }
}

// ---- Advancing -----------------------------------------------------------------------------------------------------

void CLowLevelAnimation::Advance(const PedComponents* components, float t, std::uint32_t* events, bool pushed) {
    AnimationRequest& request = *m_current;
    const qvAnimation* animation = request.animation;
    const float duration = LlaDuration(animation);
    const bool looping = (request.flags & kPedAnimFlagLooping) != 0;
    // Posing with root motion moves the lump. The place from before is kept, so that
    // MoveByRootMotion can scale the movement by the blend's weight.
    const qvV3 from = m_lump ? LlaTranslation(m_lump->localMatrix) : qvV3{};
    const auto blendWeight = [&](float x, float blendTime) {
        // A blend time of zero means full weight at once and avoids a division by zero. Otherwise
        // the weight rises evenly: 0.1 s into a blend of 0.4 s gives 0.25, and it stays at 1 after
        // the end.
        if (blendTime <= 0.0f) return 1.0f;
        return std::clamp(x / blendTime, 0.0f, 1.0f);
    };
    const qvAnimation* previousAnimation = m_previous ? m_previous->animation : nullptr;

    switch (request.kind) {
    case PED_ANIMATION_TYPE_ANIMATION: {
        const float posed = PoseAt(animation, t, true, true);
        CarryOverrun(t, posed);
        if (TargetPlanePassed()) {
            // A target with no horizontal distance gives a zero direction and a plane of 0, which
            // counts as passed in each step. The event is raised, but the animation plays on
            // instead of finishing at once.
            if (m_targetPlane != 0.0f) m_state = PED_LLAS_FINISHED;
            *events |= kPedAnimEventReached;
        }
        // The move comes after the test for the target, so a refused move replaces a finished
        // state with blocked or error.
        if (!MoveByRootMotion(components, from, 1.0f, pushed)) *events |= kPedAnimEventMoveFailed;
        break;
    }
    case PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP: {
        const float clamped = std::min(t, duration);
        // The time includes the start offset, so it is taken off again here. A body that starts
        // 0.5 s into the clip still begins its blend at weight 0.
        const float w = blendWeight(t - m_startOffset, m_blendTime);
        PoseBlend(m_poseBuffer, 0, animation, clamped, w, false, !pushed);
        if (!pushed && m_lump) {
            // The body turns from the rag-doll's lie into the animation's stance by the same weight.
            qvM34& m = m_lump->localMatrix;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) m.m[r][c] = m_startMatrix.m[r][c] * (1.0f - w) + m.m[r][c] * w;
            // Mixing two matrices row by row shortens and skews the axes: halfway between two unit
            // axes at a right angle the length is only about 0.71. The axes are therefore rebuilt
            // with Y kept as the lead, X across Y and Z, and Z from those two.
            const qvV3 y = LlaNormalised({m.m[1][0], m.m[1][1], m.m[1][2]});
            const qvV3 x = LlaNormalised(LlaCross(y, {m.m[2][0], m.m[2][1], m.m[2][2]}));
            const qvV3 z = LlaCross(x, y);
            m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
            m.m[1][0] = y.x, m.m[1][1] = y.y, m.m[1][2] = y.z;
            m.m[2][0] = z.x, m.m[2][1] = z.y, m.m[2][2] = z.z;
            m_lump->MarkMatrixDirty();
        }
        if (!looping && EndReached(components, t + m_overrun)) {
            // EndReached has just set the heading to the request's direction. The way the body
            // really faces then replaces it, so the navigation data agrees with what is shown.
            if (m_lump) SetNavigationFacing(components, *GetLumpForward());
            *events |= kPedAnimEventPhysicsBlendEnded;
        }
        const std::uint32_t state = m_state;
        if (!MoveByRootMotion(components, from, w, pushed)) *events |= kPedAnimEventPhysicsMoveFailed;
        m_state = state;
        break;
    }
    case PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_MOVING: {
        // Once the animation has gone through a loop its clock is back near zero, which would
        // start the blend from the previous animation again. An overrun above zero shows that a
        // loop has passed and turns the blend off.
        const float blendTime = m_overrunTotal > 0.0f ? 0.0f : m_blendTime;
        const float at = std::max(t, 0.0f);
        const float w = blendWeight(at, blendTime);
        const float posed = PoseBlend(previousAnimation, m_previousFrame, animation, at, w, true, true);
        CarryOverrun(at, posed);
        if (TargetPlanePassed()) {
            if (m_targetPlane != 0.0f) m_state = PED_LLAS_FINISHED;
            *events |= kPedAnimEventBlendReached;
        }
        if (!MoveByRootMotion(components, from, w, pushed)) *events |= kPedAnimEventBlendMoveFailed;
        break;
    }
    case PED_ANIMATION_TYPE_TURN_AROUND: {
        const float blendTime = m_overrunTotal > 0.0f ? 0.0f : m_blendTime;
        const float w = blendWeight(t, blendTime);
        const float posed = PoseBlend(previousAnimation, m_previousFrame, animation, t, w, true, true);
        CarryOverrun(t, posed);
        const std::uint32_t state = m_state;
        // A turn ends by its facing and not by its time. The clip goes on looping until the ped is
        // near enough to the wanted direction, and then the navigation data and the brain are
        // given the new heading.
        if (FacesTarget(components)) {
            if (!MoveByRootMotion(components, from, 1.0f, pushed)) *events |= kPedAnimEventTurnMoveFailed;
            if (m_lump) SetNavigationFacing(components, *GetLumpForward());
            if (m_ped && m_ped->GetBrain() && components && components->navigation)
                m_ped->GetBrain()->SetDirection(*components->navigation->GetHeading());
            m_state = PED_LLAS_FINISHED;
            *events |= kPedAnimEventTurnFinished;
        }
        const std::uint32_t settled = m_state == PED_LLAS_FINISHED ? PED_LLAS_FINISHED : state;
        // At weight 1 the start place cancels out, so this second call leaves x and z where the
        // pose put them. It checks the place with the navigation data and brings the ped to the
        // ground's height.
        const qvV3 now = m_lump ? LlaTranslation(m_lump->localMatrix) : qvV3{};
        if (!MoveByRootMotion(components, now, 1.0f, pushed)) *events |= kPedAnimEventStationaryMoveFailed;
        // A refused move does not stop a turn on the spot.
        m_state = settled;
        break;
    }
    case PED_ANIMATION_TYPE_CURVE_ANIMATION:
    case PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING: {
        const bool blend = request.kind == PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING;
        // The curve sets the ped's place and facing before the pose is made in place. A pushed ped
        // is carried by its body, so it is not moved along the curve and cannot reach its end
        // here.
        if (!pushed && AdvanceCurve(components, t)) {
            m_state = PED_LLAS_FINISHED;
            *events |= blend ? kPedAnimEventBlendReached : kPedAnimEventReached;
        }
        float w = 1.0f;
        float posed = 0.0f;
        if (blend) {
            const float at = std::max(t, 0.0f);
            w = blendWeight(at, m_overrunTotal > 0.0f ? 0.0f : m_blendTime);
            posed = PoseBlend(previousAnimation, m_previousFrame, animation, at, w, true, false);
            CarryOverrun(at, posed);
        } else {
            posed = PoseAt(animation, t, true, false);
            CarryOverrun(t, posed);
        }
        if (!MoveByRootMotion(components, from, w, pushed))
            *events |= blend ? kPedAnimEventBlendMoveFailed : kPedAnimEventMoveFailed;
        break;
    }
    case PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP:
    case PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY: {
        const bool noSnlerp = request.kind == PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP;
        // With the clamp flag the time stops at the clip's end, so the last pose is held; without
        // it the time runs on and PoseBlend loops or clamps it.
        const float at = (request.flags & kPedAnimFlagClamp) ? std::min(t, duration) : t;
        const float blendTime = m_overrunTotal > 0.0f ? 0.0f : m_blendTime;
        const float w = blendWeight(at, blendTime);
        // The blend out of physics starts from the captured rag-doll pose, which is always frame 0
        // of the pose buffer. The stationary blend starts from the previous animation at the frame
        // it stopped on, and uses the buffer only when there is none.
        const qvAnimation* source = previousAnimation && !noSnlerp ? previousAnimation : m_poseBuffer;
        const int sourceFrame = source == m_poseBuffer ? 0 : m_previousFrame;
        const float posed = PoseBlend(source, sourceFrame, animation, at, w, looping, !pushed && !noSnlerp);
        CarryOverrun(at, posed);
        if (!looping && EndReached(components, static_cast<float>(m_elapsed) / 1000.0f + m_overrun))
            *events |= kPedAnimEventStationaryEnded;
        if (!MoveByRootMotion(components, from, w, pushed)) *events |= kPedAnimEventStationaryMoveFailed;
        break;
    }
    default:
        break;
    }
}

void CLowLevelAnimation::CommonTail(const PedComponents* components, bool pushed) {
    (void)pushed;
    // The base is taken before the body is tilted to the ground, as the next request starts from
    // it. Taken afterwards, the slope would be carried into the start of each new request.
    if (m_lump) m_baseMatrix = m_lump->localMatrix;
    AlignToGround(components, true);
    const CLuaPedOnFrame* onFrame = m_current ? m_current->onFrame : nullptr;
    if (!onFrame || m_onFrameFired) return;
    const QV::SkinnedModel* skin = Skin();
    const std::int64_t frame = skin ? skin->frame : 0;
    // A step can jump over frames, so the action fires at the first frame at or past the one asked
    // for, and not only on an exact match. The mark set here holds it to once per request;
    // StartNext clears it.
    if (frame >= static_cast<std::int64_t>(onFrame->Frame)) {
        m_onFrameFired = true;
        m_firedOnFrame = onFrame;
        if (m_ped) m_ped->ApplyFrameEvent(*onFrame);
    }
}

// ---- Posing ------------------------------------------------------------------------------------------------------

float CLowLevelAnimation::PoseAt(const qvAnimation* animation, float t, bool loop, bool rootMotion) {
    if (!animation) return t;
    QV::SkinnedModel* skin = Skin();
    // Without a skinned model nothing can be posed, but the time is still wrapped or clamped, so
    // the caller's clock and its loop handling go on the same way.
    if (!skin) return loop ? LlaWrapped(animation, t) : std::clamp(t, 0.0f, LlaDuration(animation));
    if (skin->animation != animation) qv_Animation_Attach(m_lump, animation, rootMotion, false);
    if (loop) {
        // A time many loops long (a long replay step) is brought within two loops first: the engine banks
        // the root motion one loop at a time, and far enough out a float no longer steps by one loop.
        float at = std::max(t, 0.0f);
        const float duration = LlaDuration(animation);
        // In a clip of 2 s a time of 7 s becomes 2 + 1 = 3 s: the same phase, with at least one
        // loop left for the engine to wrap.
        if (duration > 0.0f && at > 2.0f * duration) at = duration + std::fmod(at, duration);
        return qv_Animation_SetTime(m_lump, animation, at, rootMotion);
    }
    const float clamped = std::clamp(t, 0.0f, LlaDuration(animation));
    qv_Animation_SetTimeSlerp(m_lump, animation, clamped, rootMotion, false);
    return clamped;
}

float CLowLevelAnimation::PoseBlend(const qvAnimation* from, int fromFrame, const qvAnimation* to, float t, float weight,
                                    bool loop, bool rootMotion) {
    if (!to) return t;
    // At full weight, or without a source, there is nothing to mix. PoseAt then sets the animation
    // by time, while the blend below works on whole frames.
    if (weight >= 1.0f || !from) return PoseAt(to, t, loop, rootMotion);
    const float posed = loop ? LlaWrapped(to, t) : std::clamp(t, 0.0f, LlaDuration(to));
    if (!Skin()) return posed;
    const int frame = LlaFrameAt(to, posed);
    // The source frame was kept from an earlier pose and may lie outside this clip, so it is held
    // within its frames. An empty clip gives frame 0.
    const int sourceFrame = std::clamp(fromFrame, 0, std::max(0, static_cast<int>(from->frameCount) - 1));
    // The root can be blended only when both clips have root motion; if either has none, the bones
    // alone are blended.
    if (rootMotion && from->HasRootMotion() && to->HasRootMotion())
        qv_Animation_SetBlendPoseWithRootMotion(m_lump, from, to, sourceFrame, frame, weight);
    else
        qv_Animation_SetBlendPose(m_lump, from, to, sourceFrame, frame, weight);
    return posed;
}

void CLowLevelAnimation::CarryOverrun(float asked, float posed) {
    // The clip has wrapped only when the time posed is behind the time asked for. Nothing needs
    // carrying otherwise.
    if (!(asked > posed)) return;
    const float d = asked - posed;
    const float carried = m_overrun * 1000.0f;
    const float fraction = carried - std::floor(carried);
    // The time wrapped away is taken off the clock. In a clip of 2 s, asked 2.1 s and posed 0.1 s,
    // the clock goes from 2100 to 100 ms and the overrun to 2 s. The clock holds whole
    // milliseconds, so the fraction already carried is added: a loop of 1062.5 ms takes off 1062
    // ms the first time and 1063 the second, and the error does not grow.
    m_elapsed = LlaSaturatingAdd(m_elapsed, -static_cast<std::int64_t>(LlaSecondsToMs(d + fraction / 1000.0f)));
    m_overrun += d;
    m_overrunTotal = m_overrun;
    m_endTime = posed;
}

bool CLowLevelAnimation::EndReached(const PedComponents* components, float reached) {
    // The time given here has to include the overrun, since the clock itself is set back at each
    // loop.
    if (!m_current || LlaDuration(m_current->animation) > reached) return false;
    m_state = PED_LLAS_FINISHED;
    // The clock is pinned to the end of the clip, less the overrun, so that clock and overrun
    // together give exactly the duration and later poses show the last moment.
    m_elapsed = LlaSecondsToMs(LlaDuration(m_current->animation) - m_overrun);
    SetNavigationFacing(components, m_current->direction);
    return true;
}

void CLowLevelAnimation::SetTargetPlane(const PedComponents* components, const qvV3& target) {
    if (!m_lump) return;
    const qvV3 at = LlaTranslation(m_lump->localMatrix);
    qvV3 direction{};
    if (LlaHorizontal({target.x - at.x, 0.0f, target.z - at.z}, &direction)) {
        SetNavigationFacing(components, direction);
    }
    m_targetDirection = direction;
    // The target is reached on crossing a line through it, at right angles to the way there. From
    // (0, 0) to x 3, z 4 the direction is (0.6, 0.8) and the plane 1.8 + 3.2 = 5. The ped has
    // arrived once x * 0.6 + z * 0.8 is 5 or more, even if it goes by slightly to one side.
    m_targetPlane = target.x * direction.x + target.z * direction.z;
}

bool CLowLevelAnimation::TargetPlanePassed() const {
    if (!m_lump) return false;
    const qvV3 at = LlaTranslation(m_lump->localMatrix);
    return m_targetPlane <= at.x * m_targetDirection.x + at.z * m_targetDirection.z;
}

bool CLowLevelAnimation::FacesTarget(const PedComponents* components) {
    if (!m_lump || !m_current) return false;
    qvV3 wanted{};
    const auto* object = static_cast<const QV::Lump*>(m_current->faceObject);
    bool haveTarget = false;
    if (object) {
        const qvV3 at = LlaTranslation(m_lump->localMatrix);
        const qvV3 there = LlaTranslation(object->localMatrix);
        haveTarget = LlaHorizontal({there.x - at.x, 0.0f, there.z - at.z}, &wanted);
    }
    // A target on the ped's own spot gives no direction, so the request's own direction is used
    // instead. If that has no horizontal part either, the turn does not count as finished.
    if (!haveTarget && !LlaHorizontal(m_current->direction, &wanted)) return false;
    qvV3 facing{};
    qvV3 forward = *GetLumpForward();
    // A flipped type faces against its Z axis, so the facing is turned round before it is
    // compared.
    if (m_definition && m_definition->isFlipped) forward = {-forward.x, -forward.y, -forward.z};
    if (!LlaHorizontal(forward, &facing)) return false;
    // The heading is set on each call, also while the ped is still turning. RefreshPose and
    // PoseAtTime call this method for that effect and ignore the result.
    SetNavigationFacing(components, facing);
    // A dot product of 0.95 allows about 18 degrees on either side.
    return facing.x * wanted.x + facing.z * wanted.z >= kFacingDot;
}

void CLowLevelAnimation::TurnLumpToFace(const qvV3& point) {
    if (!m_lump) return;
    const qvV3 at = LlaTranslation(m_lump->localMatrix);
    qvV3 z{};
    // For a point straight above, below or at the ped the X direction of the world is used, so the
    // lump still gets proper axes.
    if (!LlaHorizontal({point.x - at.x, 0.0f, point.z - at.z}, &z)) z = {1.0f, 0.0f, 0.0f};
    LlaSetUprightFacing(&m_lump->localMatrix, z);
    m_lump->MarkMatrixDirty();
}

void CLowLevelAnimation::TurnTravelAxisToFace(const qvV3& point, const qvAnimation* animation) {
    // The skin travels along its Z axis when the animation's root goes further along z than along y over
    // the whole animation, else along its X axis.
    qvV3 travel{0.0f, 0.0f, 1.0f};
    if (animation && animation->frameCount > 0 && animation->rootTranslations.size() >= animation->frameCount) {
        const qvV3& a = animation->rootTranslations.front();
        const qvV3& b = animation->rootTranslations[animation->frameCount - 1];
        travel = {b.x - a.x, b.y - a.y, b.z - a.z};
    }
    // Only the z and y travel are compared. A tie, as with a root that does not move at all,
    // counts as travelling along Z.
    const bool alongZ = std::fabs(travel.z) >= std::fabs(travel.y);
    if (!m_lump) return;
    if (const QV::SkinnedModel* skin = Skin(); skin && skin->animation) {
        // The skin's base turns with the lump, or the next pose of the root motion would turn it back.
        qv_Animation_TurnTowards(m_lump, point, alongZ ? 2 : 0);
        return;
    }
    if (alongZ) {
        TurnLumpToFace(point);
        return;
    }
    const qvV3 at = LlaTranslation(m_lump->localMatrix);
    qvV3 x{};
    if (!LlaHorizontal({point.x - at.x, 0.0f, point.z - at.z}, &x)) return;
    // Here X is the known axis, and Z is X cross up: an X of (1, 0, 0) gives Z (0, 0, 1), the same
    // handedness as LlaSetUprightFacing produces.
    const qvV3 z = LlaCross(x, {0.0f, 1.0f, 0.0f});
    qvM34& m = m_lump->localMatrix;
    m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
    m.m[1][0] = 0.0f, m.m[1][1] = 1.0f, m.m[1][2] = 0.0f;
    m.m[2][0] = z.x, m.m[2][1] = z.y, m.m[2][2] = z.z;
    m_lump->MarkMatrixDirty();
}

void CLowLevelAnimation::ApplyNudge(float dx, float dz) {
    if (!m_lump) return;
    m_lump->localMatrix.m[3][0] += dx;
    m_lump->localMatrix.m[3][2] += dz;
    m_lump->MarkMatrixDirty();
    ShiftSkinRoot(dx, 0.0f, dz);
    // The latest record moves along with the lump and the skin. ApplyState writes this root back
    // into the skin, and without the shift it would undo the nudge.
    m_records[1].skinRoot.x += dx;
    m_records[1].skinRoot.z += dz;
}

void CLowLevelAnimation::ShiftSkinRoot(float dx, float dy, float dz) {
    if (QV::SkinnedModel* skin = Skin()) {
        skin->baseTransform.m[3][0] += dx;
        skin->baseTransform.m[3][1] += dy;
        skin->baseTransform.m[3][2] += dz;
    }
}

bool CLowLevelAnimation::MoveByRootMotion(const PedComponents* components, const qvV3& from, float weight, bool pushed) {
    INavigationData* navigation = components ? components->navigation : nullptr;
    // Without navigation data, a lump or a request nothing can refuse the move, so the pose's
    // place stands and success is reported.
    if (!navigation || !m_lump || !m_current) return true;
    qvM34& m = m_lump->localMatrix;
    // Only part of the pose's movement is used while blending: from x 10 with the pose at 10.4 and
    // a weight of 0.25, the ped goes to 10.1. The height is left to the ground below.
    const qvV3 target{from.x + (m.m[3][0] - from.x) * weight, m.m[3][1], from.z + (m.m[3][2] - from.z) * weight};
    // The skin's shift is worked out from the lump's old place, so it has to come before the two
    // lines that overwrite it.
    ShiftSkinRoot(target.x - m.m[3][0], 0.0f, target.z - m.m[3][2]);
    m.m[3][0] = target.x;
    m.m[3][2] = target.z;
    int result = 0;
    bool moved = navigation->Move(target, m_moveOption, true, &result);
    m_lastMoveResult = static_cast<std::uint32_t>(result);
    bool failed = false;
    if (!moved) {
        const std::int32_t kind = m_current->kind;
        // Getting up and turning on the spot go on even when the place is refused. They keep their
        // state, and this method returns true for them.
        if (kind != PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP && kind != PED_ANIMATION_TYPE_TURN_AROUND) {
            // Something in the way counts as blocked, which Step retires on the next advance; any
            // other refusal is an error.
            m_state = (result == kQvNavMove_Obstacle || result == kQvNavMove_Body) ? PED_LLAS_BLOCKED : PED_LLAS_ERROR;
            failed = true;
        }
        if (!pushed) {
            // Back onto the place the navigation data kept; the skin's root and the start follow.
            const qvV3 kept = *navigation->GetPosition();
            const float dx = kept.x - m.m[3][0];
            const float dz = kept.z - m.m[3][2];
            m.m[3][0] = kept.x;
            m.m[3][2] = kept.z;
            ShiftSkinRoot(dx, 0.0f, dz);
            // The blend from physics mixes the lump's place with the start matrix. If that stayed
            // behind, the next step would draw the ped back towards the refused place.
            m_startMatrix.m[3][0] += dx;
            m_startMatrix.m[3][2] += dz;
            m_records[1].skinRoot.x += dx;
            m_records[1].skinRoot.z += dz;
            navigation->SetPosition(LlaTranslation(m));
            // The correction is recorded as a nudge of its own, because the animation's time alone
            // would not bring a replay to this place.
            RecordNudge(dx, dz);
        }
    }
    if (navigation->IsValid()) {
        // The height closes on the ground by the blend's weight. With the lump at 1.0, the ground
        // at 1.2 and a weight of 0.5 it goes to 1.1, so a ped rising from the rag-doll does not
        // jump onto the ground.
        const float dy = weight * (navigation->GetGroundHeight() - m.m[3][1]);
        m.m[3][1] += dy;
        ShiftSkinRoot(0.0f, dy, 0.0f);
        m_rootHeight = m.m[3][1];
    }
    m_lump->MarkMatrixDirty();
    return !failed;
}

void CLowLevelAnimation::AlignToGround(const PedComponents* components, bool fromStep, bool riding) {
    (void)components, (void)fromStep;
    // A blend from physics builds its own matrix out of the rag-doll's lie, and standing it on the
    // slope here would spoil that mix.
    if (!m_lump || (m_current && LlaIsPhysicsBlend(m_current->kind))) return;
    const bool followIncline = m_definition && m_definition->FollowIncline;
    // A rider is always aligned: its lean is part of the ride.
    // Without the type's incline the body is tilted only for requests that ask for it, and in the frame the
    // cycling ride last aligned it (so a rider getting off keeps the ride's tilt for that frame).
    const bool alignedFrame = m_lastAlignedTime >= 0 && qv_Time_GetFrameTimeMs() == m_lastAlignedTime;
    if (!riding && (!m_current || (!followIncline && !alignedFrame && !(m_current->flags & kPedAnimFlagAlignToGround))))
        return;
    // The up axis follows the ground's normal; the heading is kept.
    qvM34& m = m_lump->localMatrix;
    qvV3 up = LlaNormalised(m_groundNormal);
    const qvV3 forward{m.m[2][0], m.m[2][1], m.m[2][2]};
    const float along = forward.x * up.x + forward.y * up.y + forward.z * up.z;
    // The part of the forward axis that points along the normal is taken out, so Z lies in the
    // slope while the ped keeps its heading. X then follows from the other two.
    const qvV3 z = LlaNormalised({forward.x - along * up.x, forward.y - along * up.y, forward.z - along * up.z});
    qvV3 x = LlaCross(up, z);
    if (riding && m_leanAngle != 0.0f) {
        // The lean (degrees) tips the rider sideways about its heading.
        const float a = m_leanAngle / kRadiansToDegrees;
        const float c = std::cos(a), s = std::sin(a);
        const qvV3 leanedX{x.x * c + up.x * s, x.y * c + up.y * s, x.z * c + up.z * s};
        // Both axes are turned from their old values, so the new X waits in its own variable until
        // up is done. A positive lean moves the up axis away from X: at 90 degrees up would be the
        // old -X. Z stays as it is.
        up = {up.x * c - x.x * s, up.y * c - x.y * s, up.z * c - x.z * s};
        x = leanedX;
    }
    m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
    m.m[1][0] = up.x, m.m[1][1] = up.y, m.m[1][2] = up.z;
    m.m[2][0] = z.x, m.m[2][1] = z.y, m.m[2][2] = z.z;
    m_lump->MarkMatrixDirty();
}

// ---- Curves --------------------------------------------------------------------------------------------------------

void CLowLevelAnimation::BuildCurve(const PedComponents* components) {
    if (!m_lump) return;
    PedLowLevelStateRecord& record = m_records[1];
    const qvV3 at = LlaTranslation(m_lump->localMatrix);
    // The brain's target may have moved since the request was queued, so it goes first. Without a
    // brain the request's target is used, and without a request the ped's own place, which makes a
    // curve of no length.
    const qvV3 target = components && components->brain ? components->brain->GetTargetPoint()
                                                        : (m_current ? m_current->targetPoint : at);
    // The curve is flat, with y at 0 for both ends; the height comes from the ground as the ped is
    // moved.
    record.curveStart = {at.x, 0.0f, at.z};
    record.curveEnd = {target.x, 0.0f, target.z};
    qvV3 tangent{};
    if (!LlaHorizontal(*GetLumpForward(), &tangent)) tangent = {0.0f, 0.0f, 1.0f};
    const float dx = record.curveEnd.x - record.curveStart.x, dz = record.curveEnd.z - record.curveStart.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    const float scale = kCurveTangentScale * distance;
    // The curve leaves along the way the ped faces, and a longer way gives a wider bend: over a
    // distance of 8 the tangent's length is 6. The end tangent is zero, so no arrival direction is
    // imposed.
    record.curveStartTangent = {tangent.x * scale, 0.0f, tangent.z * scale};
    record.curveEndTangent = {0.0f, 0.0f, 0.0f};
    m_curveLength = 0.0f;
    // The record is filled in before this test, so the values for a replay are there even when the
    // object has no curve.
    if (!m_curve) return;
    // A null answer, or the same knot as number 0, means there is no second knot yet. One is added
    // until there is, and the method gives up if the spline refuses, with the length left at 0.
    while (qv_Spline_GetKnot(m_curve, 1) == nullptr || qv_Spline_GetKnot(m_curve, 1) == qv_Spline_GetKnot(m_curve, 0)) {
        if (!qv_Spline_AddKnot(m_curve, record.curveEnd)) return;
    }
    qv_Spline_SetKnot(m_curve, 0, &record.curveStart, &record.curveStartTangent, &record.curveStartTangent);
    qv_Spline_SetKnot(m_curve, 1, &record.curveEnd, &record.curveEndTangent, &record.curveEndTangent);
    qv_Spline_UpdateAll(m_curve);
    // A length of 0 makes AdvanceCurve report the end at once, which is right for a ped that
    // already stands on its target.
    m_curveLength = distance > kMinDirectionLength ? qv_Spline_ComputeLength(m_curve) : 0.0f;
}

void CLowLevelAnimation::RestoreCurve(const qvV3& start, const qvV3& startTangent, const qvV3& end,
                                      const qvV3& endTangent) {
    // Puts back the knots that RecordState saved before it built a new curve, then refreshes the
    // spline and its length, which must match the knots for AdvanceCurve to place the ped
    // correctly. Without a second knot there is no curve to restore.
    if (!m_curve || !qv_Spline_GetKnot(m_curve, 1)) return;
    qv_Spline_SetKnot(m_curve, 0, &start, &startTangent, &startTangent);
    qv_Spline_SetKnot(m_curve, 1, &end, &endTangent, &endTangent);
    qv_Spline_UpdateAll(m_curve);
    const float dx = end.x - start.x, dz = end.z - start.z;
    m_curveLength = std::sqrt(dx * dx + dz * dz) > kMinDirectionLength ? qv_Spline_ComputeLength(m_curve) : 0.0f;
}

bool CLowLevelAnimation::AdvanceCurve(const PedComponents* components, float t, const qvAnimation* animation) {
    if (!animation && m_current) animation = m_current->animation;
    // With no curve to follow the ped counts as arrived, so the request ends instead of running
    // without a goal.
    if (!m_lump || !animation || !m_curve || !(m_curveLength > 0.0f)) return true;
    const float duration = LlaDuration(animation);
    // The pace comes from the clip itself, so the feet fit the ground covered: a root that travels
    // 1.5 units in 1 s puts the ped 3 units along the curve after 2 s. A clip without travel gives
    // 0, and the ped stays at the start.
    const float speed = duration > 0.0f ? LlaRootTravel(animation) / duration : 0.0f;
    // The loops already carried count: the curve goes on while the animation wraps.
    const float distance = speed * std::max(t + m_overrun, 0.0f);
    const float u = distance >= m_curveLength ? 1.0f : std::clamp(qv_Spline_ParamAtDistance(m_curve, distance, kCurveTolerance), 0.0f, 1.0f);
    qvV3 point{}, tangent{};
    qv_Spline_PositionAt(&point, m_curve, u);
    // BuildCurve gives the end a zero tangent, which has no direction, so at the very end it is
    // read slightly earlier.
    qv_Spline_TangentAt(&tangent, m_curve, u >= 1.0f ? kCurveEndDirection : u);
    qvM34& m = m_lump->localMatrix;
    m.m[3][0] = point.x;
    m.m[3][2] = point.z;
    qvV3 direction{};
    if (LlaHorizontal(tangent, &direction)) {
        LlaSetUprightFacing(&m, direction);
        m_curveDirection = direction;
        SetNavigationFacing(components, direction);
    }
    m_lump->MarkMatrixDirty();
    return u >= 1.0f;
}

// ---- Between steps ---------------------------------------------------------------------------------------------

void CLowLevelAnimation::RefreshPose(std::int32_t lowLevelState, const PedComponents* components, float frameTime) {
    // Poses the ped for a frame drawn between two steps. The frame time, scaled by the rate, is
    // taken off the clock, so what is shown lies slightly behind the step: a clock of 1000 ms at
    // rate 1 with 0.01 s shows the pose at 0.99 s. An exploded ped is not posed at all.
    if (!m_lump || lowLevelState == kPedLowLevelExploded) return;
    if (lowLevelState == kPedLowLevelKnockedDown || lowLevelState == kPedLowLevelDead) {
        // After a request has been retired the previous one is still there to hold a pose. It is
        // shown at the clock's time without looping or root motion, so a body on the ground is not
        // moved.
        const AnimationRequest* request = m_current ? m_current : m_previous;
        if (request && request->animation) PoseAt(request->animation, static_cast<float>(m_elapsed) / 1000.0f, false, false);
        // A re-run follows the tick's rounded transform, so a down ped is shown where the history holds it.
        if (m_ped && m_ped->IsNetworkRace()) m_ped->RecordHistory(qv_Time_GetMechanicsMs());
        return;
    }
    if (!m_current || m_state != PED_LLAS_ANIMATING || !m_current->animation) return;
    if ((m_current->flags & kPedAnimFlagCycling) && lowLevelState == kPedLowLevelCycling) {
        // The pedalling at the time between steps, the bicycle turning with it.
        const float t = static_cast<float>(m_elapsed) / 1000.0f + m_startOffset - std::max(m_rate * frameTime, 0.0f);
        const float at = std::max(t, 0.0f);
        const float w = m_blendTime > 0.0f ? std::clamp(at / m_blendTime, 0.0f, 1.0f) : 1.0f;
        PoseBlend(m_previous ? m_previous->animation : nullptr, m_previousFrame, m_current->animation, at, w, true, false);
        const float duration = LlaDuration(m_current->animation);
        const CPedDynamicsInstance* dynamics = components ? components->dynamics : nullptr;
        if (const CPedBikeRig* rig = dynamics ? dynamics->GetBikeRig() : nullptr; rig && duration > 0.0f)
            CycleRig_Pose(*rig, t / duration);
        // The item names where the rider is shown: set back by the part of the step not reached yet.
        const qvM34& m = m_lump->localMatrix;
        // At a speed of 5, a frame time of 0.01 s and a rate of 1 the rider is recorded 0.05
        // behind the step's place, along its own Z axis. A pushed rider is where its body is, so
        // nothing is taken off.
        const float back = m_pushedMark ? 0.0f : m_rideSpeed * frameTime * m_rate;
        const qvV3 shown{m.m[3][0] - m.m[2][0] * back, m.m[3][1] - m.m[2][1] * back, m.m[3][2] - m.m[2][2] * back};
        const std::int32_t now = qv_Time_GetFrameTimeMs();
        RecordCyclist(shown, std::atan2(m.m[2][0], m.m[2][2]) * 57.29578f, m_leanAngle, now);
        // The time marks this frame as one in which the ride placed the rider; AlignToGround and
        // PoseAtTime both compare against it.
        m_lastAlignedTime = now;
        AlignToGround(components, false, true);
        // left out(game/peds): the lump drawn set back by the part of the step not reached yet, and shifted by
        // the skin's root height for a time before the request (the skin keeps no root apart from the lump, so
        // moving the lump would move the ride itself).
        return;
    }
    if (lowLevelState == kPedLowLevelCycling && m_turnRate != 0.0f) {
        // A rider getting off while it still turns: the replay is told where it is shown, set back by the
        // part of the step not reached yet at the ride's top speed; the getting off itself is posed by the
        // step.
        const qvM34& m = m_lump->localMatrix;
        const float back = kPedRideTopSpeed * frameTime;
        const qvV3 shown{m.m[3][0] - m.m[2][0] * back, m.m[3][1] - m.m[2][1] * back, m.m[3][2] - m.m[2][2] * back};
        RecordCyclist(shown, std::atan2(m.m[2][0], m.m[2][2]) * 57.29578f, m_leanAngle, qv_Time_GetFrameTimeMs());
        return;
    }
    const float t = static_cast<float>(m_elapsed) / 1000.0f + m_startOffset - std::max(m_rate * frameTime, 0.0f);
    const qvAnimation* previousAnimation = m_previous ? m_previous->animation : nullptr;
    // A time below zero lies before the request began, so the previous animation is still shown,
    // at the frame it stopped on. The frame rate is held to at least 1 to avoid dividing by zero.
    if (t < 0.0f && previousAnimation) {
        PoseAt(previousAnimation, static_cast<float>(m_previousFrame) / std::max<float>(previousAnimation->framesPerSecond, 1.0f),
               false, false);
    } else {
        const float at = std::max(t, 0.0f);
        const float w = m_blendTime > 0.0f ? std::clamp(at / m_blendTime, 0.0f, 1.0f) : 1.0f;
        // None of these poses uses root motion: the step alone moves the ped, and a move made for
        // drawing would be counted twice.
        switch (m_current->kind) {
        case PED_ANIMATION_TYPE_ANIMATION:
        case PED_ANIMATION_TYPE_CURVE_ANIMATION:
            PoseAt(m_current->animation, at, true, false);
            break;
        case PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP:
        case PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP:
            PoseBlend(m_poseBuffer, 0, m_current->animation, std::min(at, LlaDuration(m_current->animation)), w, false, false);
            break;
        default:
            PoseBlend(previousAnimation, m_previousFrame, m_current->animation, at, w,
                      m_current->kind != PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY || (m_current->flags & kPedAnimFlagLooping),
                      false);
            if (m_current->kind == PED_ANIMATION_TYPE_TURN_AROUND) FacesTarget(components);
            break;
        }
    }
    // left out(game/peds): the lump's height drawn between steps, moved towards the step's root height by the
    // part of the step passed, and shifted by the skin's root height for a time before the request (the skin
    // keeps no root apart from the lump, and the ped gives the lump back as the step left it once the frame's
    // pose is in the bones, see CPed::AnimateBody).
    AlignToGround(components, false);
}

void CLowLevelAnimation::PoseAtTime(const PedComponents* components, std::int32_t timeMs) {
    if (!m_lump) return;
    // A cyclist was already placed for this very time, so only its bicycle's rig still has to be
    // posed.
    if (timeMs == m_lastAlignedTime) {
        // The bicycle of a riding ped follows the replay's time.
        const CPedDynamicsInstance* dynamics = components ? components->dynamics : nullptr;
        const CPedBikeRig* rig = dynamics ? dynamics->GetBikeRig() : nullptr;
        const float duration = m_current ? LlaDuration(m_current->animation) : 0.0f;
        if (rig && duration > 0.0f) {
            const float t = (static_cast<float>(timeMs - m_rateStamp) * m_rate + static_cast<float>(m_rateAccumulator) -
                             static_cast<float>(m_replayTimeOffset)) / 1000.0f + m_startOffset;
            CycleRig_Pose(*rig, t / duration);
        }
        return;
    }
    if (m_ped && m_ped->IsDown()) {
        if (m_ped->IsDeathSettled()) {
            // A settled body is lowered only while it is above the limit, so calling this in each
            // frame does not sink it further and further.
            if (m_lump->localMatrix.m[3][1] > CPed::kParkedBelow) {
                m_lump->localMatrix.m[3][1] -= CPed::kParkDepth;
                m_lump->MarkMatrixDirty();
            }
        } else if (m_lump->physicsObject) {
            if (const QV::SkinnedModel* skin = Skin(); skin && skin->animation)
                qv_Animation_ApplyFrame(m_lump, skin->animation, 0, false);
            // left out(navigation): the navigation cell's height taken from the lump's height (the navigation
            // data keeps no height of a cell to set).
        }
        return;
    }
    // The pose is made from the record and not from the current request, as a replay may have put
    // a record of its own here.
    const PedLowLevelStateRecord* record = m_recorded;
    if (record && record->animation && record->kind >= PED_ANIMATION_TYPE_ANIMATION &&
        record->kind <= PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING) {
        // The replay's clock is the time since the stamp at the current rate, plus what was banked
        // before. For time 5400, stamp 5000, rate 0.5 and 300 ms banked it gives 500 ms, to which
        // the record's start offset is added.
        const float e = (static_cast<float>(timeMs - m_rateStamp) * m_rate + static_cast<float>(m_rateAccumulator) -
                         static_cast<float>(m_replayTimeOffset)) / 1000.0f + record->startOffset;
        const CPedManager* manager = Manager();
        const float f = std::max(e, 0.0f) * (manager ? manager->GetGlobalTime() : 1.0f);
        const bool looping = (record->flags & kPedAnimFlagLooping) != 0;
        const float w = record->blendTime > 0.0f && m_overrunTotal <= 0.0f ? std::clamp(f / record->blendTime, 0.0f, 1.0f) : 1.0f;
        float posed = f;
        const bool curve = record->kind == PED_ANIMATION_TYPE_CURVE_ANIMATION ||
                           record->kind == PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING;
        // The replay moves the ped by its animation's root as the step did: a curve carries its ped instead,
        // and a blend out of the rag-doll without the turn (NOSNLERP) is posed in place, as is a pushed ped.
        const bool rootMotion = !m_pushedMark && !curve && record->kind != PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP;
        switch (record->kind) {
        case PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP:
            posed = PoseBlend(m_poseBuffer, 0, record->animation, std::min(f, LlaDuration(record->animation)), w, false,
                              rootMotion);
            break;
        case PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP:
        case PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY: {
            // Without a previous animation the source is the captured rag-doll pose if one is
            // pending, else the animation itself, whose frame 0 then serves as the start.
            const qvAnimation* source = record->previousAnimation ? record->previousAnimation
                                        : (m_deadFramePending ? m_poseBuffer : record->animation);
            posed = PoseBlend(source, record->previousAnimation ? record->previousFrame : 0, record->animation, f, w, looping,
                              rootMotion);
            break;
        }
        default:
            // A curve request is carried along its curve to the replay's time before it is posed.
            if (curve && !m_pushedMark) AdvanceCurve(components, f, record->animation);
            posed = PoseBlend(record->previousAnimation, record->previousFrame, record->animation, f, w, true, rootMotion);
            if (record->kind == PED_ANIMATION_TYPE_TURN_AROUND) FacesTarget(components);
            break;
        }
        // When the clip has wrapped, the time posed is behind the time asked for and the total
        // rises above zero. The next calls then use full weight instead of blending from the
        // previous animation again.
        if (record->kind != PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP) m_overrunTotal = std::max(0.0f, f - posed + m_overrunTotal);
    }
    INavigationData* navigation = components ? components->navigation : nullptr;
    if (navigation && !m_pushedMark && navigation->Place(LlaTranslation(m_lump->localMatrix), false)) {
        const float ground = navigation->GetGroundHeight();
        // The skin's root is shifted by the difference to the lump's old height, so this has to
        // come before the height is overwritten.
        ShiftSkinRoot(0.0f, ground - m_lump->localMatrix.m[3][1], 0.0f);
        m_lump->localMatrix.m[3][1] = ground;
        m_rootHeight = ground;
        m_lump->MarkMatrixDirty();
    }
    // A replay playing forwards keeps the base the next step starts from, and the body on the slope.
    if (qv_AR_IsPlayingBack() && qv_AR_GetPlaybackSpeed() > 0.0f) {
        m_baseMatrix = m_lump->localMatrix;
        if (!m_pushedMark) AlignToGround(components, false);
    }
}

bool CLowLevelAnimation::MoveByFinalRootOffset() {
    QV::SkinnedModel* skin = Skin();
    const qvAnimation* clip = skin ? skin->animation : nullptr;
    if (!clip || clip->frameCount == 0 || clip->rootMotionPositions.size() < clip->frameCount) return false;
    // A model that plays its clips in place keeps its lump where it is.
    if (skin->skinFlags.load() & kQvSkin_RootMotionOff) return false;
    qvV3 along;
    // The clip's last root position is given in its own axes and is turned by the lump's rotation
    // before it is added to the place.
    qv_V3_MulM34RotationTo(&along, clip->rootMotionPositions[clip->frameCount - 1], m_lump->localMatrix);
    qvM34 moved = m_lump->localMatrix;
    moved.m[3][0] += along.x;
    moved.m[3][1] += along.y;
    moved.m[3][2] += along.z;
    m_lump->SetMatrix(moved);
    return true;
}

void CLowLevelAnimation::ApplyFinalPose(const PedComponents* components) {
    (void)components;
    if (!m_lump) return;
    const qvM34 kept = m_lump->localMatrix;
    // The pose is captured from the lump first. The calls below reset the root motion and attach
    // the buffer itself, after which the old pose could no longer be read.
    CapturePose();
    RecordDeadFrame();
    if (Skin()) {
        MoveByFinalRootOffset();
        qv_Animation_ResetRootMotion(m_lump, false, true);
        if (m_poseBuffer) qv_Animation_Attach(m_lump, m_poseBuffer, false, false);
    }
    // Applying the root offset above moves the lump. Only the pose is meant to change, so the
    // matrix from the start is put back.
    m_lump->SetMatrix(kept);
    m_lump->MarkMatrixDirty();
}

// ---- State records and dead frames -----------------------------------------------------------------------------

void CLowLevelAnimation::RecordState(const qvV3* target, const PedComponents* components) {
    // With no request now and none recorded before, nothing has changed, so an idle ped does not
    // fill the replay with empty records.
    if (!m_current && !m_recorded) return;
    m_recorded = &m_records[1];
    m_overrun = 0.0f;
    m_overrunTotal = 0.0f;
    // The latest record becomes the older one before it is rewritten. A change can be undone only
    // because both sides of it are still held here.
    m_records[0] = m_records[1];
    PedLowLevelStateRecord& record = m_records[1];
    record.previousFrame = m_previousFrame;
    // At this point the record still holds the animation of the change before. It has to be saved
    // as the previous one before the new animation overwrites it.
    record.previousAnimation = record.animation;
    record.physicsBlendHeading = 0.0f;
    record.components = components;
    record.startOffset = m_startOffset;
    if (m_current) {
        record.animation = m_current->animation;
        record.kind = m_current->kind;
        record.flags = m_current->flags;
        // A clock above zero means the same animation is running on towards a new target, so the
        // ped is turned here by the axis it travels along. A fresh request has a clock of zero and
        // was already placed by StartRequest.
        if (target && m_elapsed != 0 && m_lump) {
            TurnTravelAxisToFace(*target, m_current->animation);
            m_heading = std::atan2(m_lump->localMatrix.m[2][0], m_lump->localMatrix.m[2][2]) * kRadiansToDegrees;
        }
    } else {
        record.animation = nullptr;
        record.kind = PED_ANIMATION_TYPE_INVALID;
        record.flags = 0;
    }
    record.startMatrix = m_startMatrix;
    record.entryMatrix = m_entryMatrix;
    // The wanted facing is stored as an angle, and ApplyState turns it back into a direction with
    // sine and cosine. A direction of (1, 0, 0) is stored as 90 degrees.
    if (record.kind == PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP && m_current)
        record.physicsBlendHeading = std::atan2(m_current->direction.x, m_current->direction.z) * kRadiansToDegrees;
    if (record.kind == PED_ANIMATION_TYPE_CURVE_ANIMATION || record.kind == PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING) {
        // A rollback to before this finds the curve's nodes as they were.
        const qvSplineKnot* first = m_curve ? qv_Spline_GetKnot(m_curve, 0) : nullptr;
        const qvSplineKnot* second = m_curve ? qv_Spline_GetKnot(m_curve, 1) : nullptr;
        // The old knots are saved before BuildCurve overwrites them. Two answers that are the same
        // knot mean there is no second one to save.
        if (first && second && first != second) {
            PedSync_Raise<CPedSync::CPedSplineSave>(this, first->position, first->out_tangent, second->position,
                                                    second->in_tangent);
        }
        BuildCurve(components);
    }
    record.heading = m_heading;
    if (record.kind == PED_ANIMATION_TYPE_ANIMATION || record.kind == PED_ANIMATION_TYPE_CURVE_ANIMATION) m_blendTime = 0.0f;
    record.highLevelState = components && components->brain ? components->brain->GetHighLevelState() : 0;
    record.blendTime = m_blendTime;
    record.elapsed = static_cast<float>(m_elapsed) / 1000.0f;
    if (m_lump) {
        const QV::SkinnedModel* skin = Skin();
        record.skinRoot = {m_lump->localMatrix.m[3][0], skin ? skin->baseTransform.m[3][1] : m_rootHeight, m_lump->localMatrix.m[3][2]};
    }
    // The start lies one mechanics step back, because Step adds the running step's time only after
    // the start. With now at 10000, a clock of 0 and a step of 10 ms the start is 9990, so at
    // 10000 the replay's clock shows the same 10 ms as the played one.
    record.startTime = qv_Time_GetMechanicsMs() - m_elapsed - qv_Time_GetMechanicsStepMs();
    PedChangeAnimationHeader header;
    header.first = m_firstRecord ? 1 : 0;
    if (m_firstRecord) {
        // Rewinding past the first record gives an object with no request.
        m_records[0] = record;
        m_records[0].kind = PED_ANIMATION_TYPE_INVALID;
    }
    // The old clock goes into the header before it is reset. Rewinding over this change needs it
    // to show the earlier animation at the right time.
    header.oldOffset = m_replayTimeOffset;
    header.oldAccumulator = m_rateAccumulator;
    header.oldStamp = m_rateStamp;
    m_rateStamp = record.startTime;
    m_replayTimeOffset = 0;
    m_rateAccumulator = 0;
    RecordChange(header);
    m_firstRecord = false;
}

void CLowLevelAnimation::ApplyStateKeepMatrix(const PedLowLevelStateRecord& record) {
    const qvM34 kept = m_lump ? m_lump->localMatrix : qvM34{};
    ApplyState(record, false);
    if (m_lump) {
        // ApplyState puts the lump onto the record's entry matrix. Here the record's animation is
        // wanted but not its place, so the lump goes back to where it was.
        m_lump->SetMatrix(kept);
        m_lump->MarkMatrixDirty();
    }
}

void CLowLevelAnimation::ApplyState(const PedLowLevelStateRecord& record, bool pose) {
    // The record is copied into the object's own slot, unless it already is that slot, and the
    // rest reads from there. The recorded pointer then stays valid after a replay item's record
    // has gone.
    if (&record != &m_records[1]) m_records[1] = record;
    const PedLowLevelStateRecord& r = m_records[1];
    m_recorded = &m_records[1];
    m_startMatrix = r.startMatrix;
    m_entryMatrix = r.entryMatrix;
    QV::SkinnedModel* skin = Skin();
    if (m_lump) {
        // The old animation's root motion is dropped before the lump is placed, so that it is not
        // added on top of the entry matrix.
        if (skin && skin->animation) qv_Animation_ResetRootMotion(m_lump, false, true);
        m_lump->SetMatrix(m_entryMatrix);
        m_lump->MarkMatrixDirty();
    }
    m_startOffset = r.startOffset;
    const bool backwards = qv_AR_IsPlayingBack() && qv_AR_GetPlaybackSpeed() < 0.0f;
    INavigationData* navigation = r.components ? r.components->navigation : nullptr;
    if (r.kind == PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP && m_lump) {
        // The angle is turned back into a facing: 90 degrees gives (1, 0, 0). The height taken off
        // below then matches what StartRequest did when the blend was played.
        const float radians = r.physicsBlendHeading / kRadiansToDegrees;
        LlaSetUprightFacing(&m_lump->localMatrix, {std::sin(radians), 0.0f, std::cos(radians)});
        // The blend starts from the body lying where it fell: the animation's first frame holds its root
        // that high above the lump.
        if (r.animation && !r.animation->rootTranslations.empty())
            m_lump->localMatrix.m[3][1] -= r.animation->rootTranslations.front().y;
        // Going back, the body lies on the ground the navigation data finds under it.
        if (backwards && navigation && navigation->Place(LlaTranslation(m_lump->localMatrix), false))
            m_lump->localMatrix.m[3][1] = navigation->GetGroundHeight();
        m_lump->MarkMatrixDirty();
        m_heading = 0.0f;
    } else {
        m_heading = r.heading;
    }
    m_previousFrame = r.previousFrame;
    if (r.animation && m_lump) {
        qv_Animation_Attach(m_lump, r.animation, true, false);
        if (pose) {
            // Posing with root motion moves the lump; going back it stays where this step had it.
            const qvV3 before = LlaTranslation(m_lump->localMatrix);
            PoseAt(r.animation, r.elapsed, true, true);
            if (backwards) {
                m_lump->localMatrix.m[3][0] = before.x;
                m_lump->localMatrix.m[3][1] = before.y;
                m_lump->localMatrix.m[3][2] = before.z;
                m_lump->MarkMatrixDirty();
            }
        }
    } else if (r.previousAnimation && m_lump) {
        // A record without an animation marks the end of playing. The animation from before it is
        // attached, so the skin still has one.
        qv_Animation_Attach(m_lump, r.previousAnimation, true, false);
    }
    if (skin) {
        // The recorded root is written after the attach and the pose, so that it is the value that
        // remains.
        skin->baseTransform.m[3][0] = r.skinRoot.x;
        skin->baseTransform.m[3][1] = r.skinRoot.y;
        skin->baseTransform.m[3][2] = r.skinRoot.z;
    }
    m_rootHeight = r.skinRoot.y;
    if (r.kind == PED_ANIMATION_TYPE_INVALID && m_lump && navigation &&
        navigation->Place(LlaTranslation(m_lump->localMatrix), false)) {
        // Without a request the ped stands where the navigation data puts it.
        const float ground = navigation->GetGroundHeight();
        const float lift = ground - m_rootHeight;
        m_lump->localMatrix.m[3][1] += lift;
        // Lump and skin are raised by the same amount, so they stay together: with the ground at
        // 2.0 and the recorded root at 1.5 both go up by 0.5.
        ShiftSkinRoot(0.0f, lift, 0.0f);
        m_rootHeight = ground;
        m_lump->MarkMatrixDirty();
    }
    m_overrunTotal = 0.0f;
    if ((r.kind == PED_ANIMATION_TYPE_CURVE_ANIMATION || r.kind == PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING) && m_curve) {
        // The knots come from the record and not from the brain's target, which may have changed
        // since, so the replayed ped takes the path it took when this was recorded.
        qv_Spline_SetKnot(m_curve, 0, &r.curveStart, &r.curveStartTangent, &r.curveStartTangent);
        if (qv_Spline_GetKnot(m_curve, 1)) qv_Spline_SetKnot(m_curve, 1, &r.curveEnd, &r.curveEndTangent, &r.curveEndTangent);
        qv_Spline_UpdateAll(m_curve);
        m_curveLength = qv_Spline_ComputeLength(m_curve);
    }
}

void CLowLevelAnimation::CapturePose() {
    if (!m_lump || !m_poseBuffer) return;
    // The pose already in the buffer has to be filed before the copy at the end overwrites it. The
    // pending mark is filed with it, so both return together through RestoreDeadFrame.
    if (PedSync_InNetworkRace() && m_poseBuffer->frameCount != 0) {
        // A rollback to before the capture finds the pose that was captured before.
        const std::uint32_t bones = m_poseBuffer->trackCount;
        std::vector<qvQuat> rotations(m_poseBuffer->rotations.begin(), m_poseBuffer->rotations.begin() + bones);
        const qvV3 root = m_poseBuffer->rootTranslations.empty() ? qvV3{} : m_poseBuffer->rootTranslations.front();
        PedSync_File(new (std::nothrow) CPedSync::ReplayNetworkDeadFrame(this, m_deadFramePending, std::move(rotations), root));
    }
    if (!m_ownsPoseBuffer) {
        // The buffer is the prototype's, shared by every ped of the type: this ped's pose goes into its own.
        m_poseBuffer = new qvAnimation(*m_poseBuffer);
        m_ownsPoseBuffer = true;
    }
    // By now the buffer belongs to this ped alone, so the write does not show on others of its
    // type.
    qv_Animation_CopyPoseFromLump(m_poseBuffer, m_lump);
}

PedDeadFrame CLowLevelAnimation::SaveDeadFrame() const {
    PedDeadFrame frame;
    // An empty result means no captured pose is in use; LoadDeadFrame ignores such a frame and
    // leaves the buffer as it is.
    if (!m_deadFramePending || !m_poseBuffer || m_poseBuffer->frameCount == 0) return frame;
    frame.boneCount = m_poseBuffer->trackCount;
    frame.root = m_poseBuffer->rootTranslations.empty() ? qvV3{} : m_poseBuffer->rootTranslations.front();
    frame.rotations.assign(m_poseBuffer->rotations.begin(), m_poseBuffer->rotations.begin() + m_poseBuffer->trackCount);
    return frame;
}

void CLowLevelAnimation::RestoreDeadFrame(bool pending, const std::vector<qvQuat>& rotations, const qvV3& root) {
    // The mark is restored even when the bones do not fit this buffer, as it belongs to the point
    // in time being returned to.
    m_deadFramePending = pending;
    if (!m_poseBuffer || m_poseBuffer->frameCount == 0 || rotations.size() != m_poseBuffer->trackCount) return;
    // A borrowed buffer is copied before the write, the same rule as in CapturePose.
    if (!m_ownsPoseBuffer) {
        m_poseBuffer = new qvAnimation(*m_poseBuffer);
        m_ownsPoseBuffer = true;
    }
    std::copy(rotations.begin(), rotations.end(), m_poseBuffer->rotations.begin());
    if (!m_poseBuffer->rootTranslations.empty()) m_poseBuffer->rootTranslations.front() = root;
}

void CLowLevelAnimation::LoadDeadFrame(const PedDeadFrame& frame) {
    // The frame must match this skeleton bone for bone. The number of rotations is tested as well,
    // so the copy below stays within the buffer's tracks.
    if (frame.boneCount == 0 || !m_poseBuffer || frame.boneCount != m_poseBuffer->trackCount ||
        frame.rotations.size() != frame.boneCount)
        return;
    if (!m_ownsPoseBuffer) {
        m_poseBuffer = new qvAnimation(*m_poseBuffer);
        m_ownsPoseBuffer = true;
    }
    if (!m_poseBuffer->rootTranslations.empty()) m_poseBuffer->rootTranslations.front() = frame.root;
    std::copy(frame.rotations.begin(), frame.rotations.end(), m_poseBuffer->rotations.begin());
    // The pose counts as captured from here on: PoseAtTime may use it as the source of a blend,
    // and SaveDeadFrame gives it out again.
    m_deadFramePending = true;
}
