/*
 * Plans what a ped does next and hands the chosen state, target and direction to its animation
 * manager. Update is the step: it takes a pending request, deals with death, tripping and getting
 * up, then lets React answer a stimulus while an animation plays, or calls Think for a new stretch
 * of walk. Both change state through SetState, which also starts the mode's timer and its fright.
 * Modes come from the ped type's definition and are drawn with the manager's random generator.
 * RequestState merely stores a wish, which the next Update of an unfrozen ped takes up.
 */
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/race/RaceActivity.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/peds/ped/CPedProps.h"
#include "game/peds/ped/PedSync.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/peds/animation/CLowLevelAnimation.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedRandom.h"
#include "game/pedtypes/CLuaPedModes.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"

CPedBrainRandomWalk::CPedBrainRandomWalk(CPedManager& manager, int requestedState)
    : mManager(&manager), mRequestedState(requestedState) {
    // One seed step; the side is bit 30 of the new seed, inverted.
    PM_Random& random = manager.GetRandom();
    random.Next();
    mTurnSide = (random.GetSeed() & 0x40000000u) == 0;
}

namespace {

float Mph(const qvV3& velocity) { return std::sqrt(qv_V3_DistanceSquared(velocity, qvV3{})) * CPed::kMetresPerSecondToMph; }

// Below this squared length a direction is taken as (1, 0, 0).
constexpr float kTinySquared = 1.4210855e-14f;

qvV3 UnitOrX(const qvV3& v) {
    const float squared = qv_V3_DistanceSquared(v, qvV3{});
    // The test is written as a negated "greater than" so that a NaN length also ends in the
    // fallback instead of being divided by.
    if (!(squared > kTinySquared)) return qvV3{1.0f, 0.0f, 0.0f};
    const float length = std::sqrt(squared);
    return qvV3{v.x / length, v.y / length, v.z / length};
}

// Whether the race's first view flies a free camera (none outside a race).
bool RaceCameraIsFree() {
    const ICurrentRace* race = ICurrentRace::Get();
    const CGameCameraGrip* grip = race ? race->GetCameraGrip(0) : nullptr;
    return grip && grip->IsFreeCamera();
}

}  // namespace

const CLuaPedTypeParameters* CPedBrainRandomWalk::Parameters() const {
    return mPed ? mPed->GetType().GetDefinition() : nullptr;
}

std::uint32_t CPedBrainRandomWalk::GetCurrentModeFlags() const { return mMode ? mMode->Flags.Word : 0u; }

const CLuaPedMode* CPedBrainRandomWalk::FindMode(int state) const {
    const CPedTypeDefinition* definition = mPed ? mPed->GetType().GetDefinition() : nullptr;
    return definition ? definition->Modes.Find(state) : nullptr;
}

bool CPedBrainRandomWalk::Condition(int index) const { return mManager->IsConditionActive(index); }

// The facts about the ped are gathered once and each item's filter is tested against them. The
// result is -1 when nothing is picked, and callers must check for it, since -1 also stands for "no
// request" in mRequestedState.
int CPedBrainRandomWalk::Pick(const CLuaPedModeItems& items) {
    CPed::FilterScratch scratch;
    const PedFilterFacts facts = mPed ? mPed->GatherFilterFacts(scratch) : PedFilterFacts{};
    const CLuaPedModeItem* item = PedRandom_PickMode(
        mManager->GetRandom(), items.Items, [](const CLuaPedModeItem& i) { return i.Weight; },
        [&facts, &scratch](const CLuaPedModeItem& i) { return CPed::PassesFilter(i.Filter, facts, scratch); });
    return item ? item->Mode : -1;
}

void CPedBrainRandomWalk::Attach(CPed* ped) {
    mPed = ped;
    // A state given to the constructor wins over the type's spawn modes. Either way the state is
    // merely requested here; Update enters it in its step 3, when the ped's animation objects are
    // consulted as well.
    if (mRequestedState != -1) return;
    const CPedTypeDefinition* definition = ped ? ped->GetType().GetDefinition() : nullptr;
    if (!definition) return;
    const int state = Pick(definition->Modes.Spawn);
    if (state != -1) RequestState(state, false);
}

namespace {

constexpr std::int32_t kBlockedRepeatMs = 8000;
// Compared with ">" on whole milliseconds, so the turn needs 8000 ms or more, the same length
// after which Think restarts the blocked clock.
constexpr std::int32_t kBlockedTurnMs = 7999;
// Compared with ">=": exactly 50 free entries are enough for a blocked terror-runner to fall.
constexpr int kFallOverPoolEntries = 50;
// Compared with ">": a trip needs at least 7 free entries to go limp; with 6 or fewer Update puts
// the ped back to idle.
constexpr int kTripPoolEntries = 6;
constexpr float kStepLimit = 0.5f;
constexpr float kScaredTurnDegrees = 45.0f;
constexpr float kNoSlide = 999999.0f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kSuicidalMaxSpeed = 3.0f;
constexpr float kSuicidalNear = 25.0f;  // squared: 5 m
constexpr float kReactionReach = 10.0f;

qvV3 Horizontal(const qvV3& v) { return qvV3{v.x, 0.0f, v.z}; }
qvV3 Add(const qvV3& a, const qvV3& b) { return qvV3{a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 Scale(const qvV3& v, float k) { return qvV3{v.x * k, v.y * k, v.z * k}; }
qvV3 RowOf(const qvM34& m, int row) { return qvV3{m.m[row][0], m.m[row][1], m.m[row][2]}; }

}  // namespace

// The walk's planning (the steps of the source's comments).
void CPedBrainRandomWalk::Think(int a, int b, bool* newTarget) {
    // 1.
    if (mPed && mPed->IsFrozen()) return;
    // The request does not take effect in this call. The next Update takes it, and enters it if
    // the type defines an idle mode.
    if (!mMode) {
        // The type's check is meant to make this impossible; a ped without a mode idles.
        RequestState(kPedStateIdle, false);
        return;
    }
    INavigationData* navigation = mPed ? mPed->GetNavigationData() : nullptr;
    QV::Lump* lump = mPed ? mPed->GetLump() : nullptr;
    if (!navigation || !lump) return;
    CLowLevelAnimation* lowLevel = mPed->GetLowLevelAnimation();
    PM_Random& random = mManager->GetRandom();
    const CLuaPedTypeParameters* parameters = Parameters();
    // 2.
    const bool scared = IsScared();
    const bool blocked = lowLevel && lowLevel->IsBlocked();
    // The brain's clocks are the step's (mechanics time): a step gives the same result whatever the frame
    // rate, and again when a network race runs it a second time.
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // The clock starts at the first blocked step and starts afresh after 8 s of blockage. Blocked
    // at 10000 ms and still blocked at 18000 ms, it moves on to 18000, so the elapsed time read
    // further down is 0 again.
    if (blocked && (mBlockedSince == 0 || now - mBlockedSince >= kBlockedRepeatMs)) mBlockedSince = now;
    // 3. A blocked terror-runner may fall over.
    if (qv_DynPool_FreeCount() >= kFallOverPoolEntries && scared && blocked && lowLevel &&
        lowLevel->GetRecordedHighLevelState() == kPedStateTerrorRun) {
        const float r = random.Between(0.0f, 100.0f);
        if (r >= (parameters ? parameters->Scared_BlockedFallOverChance : 0.0f)) {
            mPed->GoRagdoll();
            return;
        }
    }
    // 4. The suicidal run at the nearest player's vehicle, on legs that carry the ped (the test that lets it
    // get up), or once its wheelchair has gone.
    if (Condition(kPedConditionSuicidal) && mPed->GetLowLevelState() != kPedLowLevelCycling && lowLevel) {
        const CPedDynamicsInstance* body = mPed->GetDynamics();
        const CPedProps* props = body ? body->GetPropsRecord() : nullptr;
        // A ped without a dynamics body counts as able to run. Every path of SuicidalRun returns
        // true, so once the ped can run, the mode choice and the walk below are skipped for this
        // step.
        const bool canRun = !body || body->CanGetUp() || (props && props->HasLostWheelchair());
        if (canRun && SuicidalRun(*navigation, *lowLevel, blocked)) return;
    }
    // 5. The mode choice, or calming down once the fright is over.
    if (!mWasScared || scared || mRequestedState != -1 || mMode->IgnoreScared) {
        // Reached unless the ped has just calmed down: that is, it was scared, is no longer, has
        // no request waiting and its mode does not ignore fright. A pick of -1 leaves the present
        // mode running.
        const int p = Pick(mMode->NextModes);
        if (p != -1) {
            // Must be worked out before SetState, which overwrites mState; afterwards the two
            // would be equal and a new mode would not restart its animation.
            mRestart = p != mState;
            SetState(p);
            // SetState clears mMode when the type does not define the state. Idle is the fallback;
            // if that is undefined too, the check after the mode choice ends the planning.
            if (!mMode) SetState(kPedStateIdle);
        }
    } else if (const CPedTypeDefinition* definition = mPed->GetType().GetDefinition()) {
        // mWasScared is cleared only if a calm-down mode was picked. With a pick of -1 it stays
        // set, so the next planning step tries to calm the ped again.
        const int p = Pick(definition->Modes.CalmDown);
        if (p != -1) {
            SetState(p);
            mRestart = true;
            mWasScared = false;
        }
    }
    if (!mMode) return;
    // 6.
    if (!lowLevel || !(lowLevel->GetFlags() & kPedAnimFlagLooping)) UpdateModeTimer();
    // UpdateModeTimer can switch the mode, and switching to an undefined one clears mMode, so the
    // pointer has to be tested again before its range is read.
    if (!mMode) return;
    // 7. A standing mode stays on its spot.
    if (mMode->Range.y == 0.0f) {
        mOrigin = *navigation->GetPosition();
        mFacing = Horizontal(*navigation->GetHeading());
        mTarget = *navigation->GetPosition();
        // Without SameDirection the previous mDirection is kept, and it is what Update passes to
        // PlayAnimation, so the ped may end up facing another way than it does now.
        if (mMode->SameDirection) mDirection = mFacing;
        mRestart = true;
        return;
    }
    // 8. The base direction and the turn.
    qvV3 base{};
    float turn = 0.0f;
    const qvV3 lumpZ = RowOf(lump->localMatrix, 2);
    CAnimationManager* animations = mPed->GetAnimationManager();
    // While the first-play flag is set the ped goes straight along its heading: turn stays 0 and
    // no random number is drawn for it.
    if (animations && animations->GetFirstPlayFlag()) {
        base = *navigation->GetHeading();
    } else if (!scared || mHasTurned) {
        const float h = navigation->GetDirection();
        // A value of -1 counts as no direction. As step 2 restarts the clock of a ped that is
        // still blocked after 8 s, this branch is taken by one that is free again at least 8 s
        // after the clock last started.
        if (h != -1.0f && mBlockedSince != 0 && now - mBlockedSince > kBlockedTurnMs) {
            // The turn h is applied to +z or to -z depending on mTurnSide, so two peds on the same
            // ground can go opposite ways. With h = 90 the rotation below gives (1, 0, 0) for the
            // one and (-1, 0, 0) for the other.
            base = qvV3{0.0f, 0.0f, mTurnSide ? -1.0f : 1.0f};
            turn = h;
        } else {
            // The turn is a random angle in degrees within TurnRange to either side of where the
            // body faces. In a fearless crowd it is 0 and the generator is not advanced.
            turn = mManager->IsFearless() ? 0.0f
                                         : random.Between(-1.0f, 1.0f) * (parameters ? parameters->TurnRange : 0.0f);
            base = UnitOrX(Horizontal(lumpZ));
        }
    } else {
        // Points from the stimulus to the ped, flattened to the ground. Without a stimulus source,
        // as after a revving engine, the stimulus point is not used and the body's own z axis
        // stands in.
        const qvV3 away = mStimulusSource ? UnitOrX(Horizontal(qvV3{navigation->GetPosition()->x - mStimulusPoint.x, 0.0f,
                                                                     navigation->GetPosition()->z - mStimulusPoint.z}))
                                          : lumpZ;
        // up x away: across the line from the stimulus.
        base = qvV3{away.z, 0.0f, -away.x};
        const qvV3& facing = *navigation->GetHeading();
        // Of the two ways across the line, the one nearer to the ped's present heading is taken.
        // With away = (1, 0, 0) the base is (0, 0, -1); a ped heading towards +z gets it reversed
        // to (0, 0, 1).
        if (base.x * facing.x + base.y * facing.y + base.z * facing.z < 0.0f) base = Scale(base, -1.0f);
        // Makes the crosswise start happen once per fright. Later scared steps use the ordinary
        // turn above until StopScared clears the flag.
        mHasTurned = true;
        turn = random.Between(-kScaredTurnDegrees, kScaredTurnDegrees);
    }
    // 9. The step along the turned direction.
    mOrigin = RowOf(lump->localMatrix, 3);
    mFacing = Horizontal(lumpZ);
    const float radians = turn * kDegreesToRadians;
    const float sine = std::sin(radians), cosine = std::cos(radians);
    // Rotation about the vertical axis, with a positive angle turning +z towards +x: base (0, 0,
    // 1) and a turn of 45 give about (0.71, 0, 0.71). The y component passes through unchanged.
    const qvV3 turned{base.z * sine + base.x * cosine, base.y, -sine * base.x + base.z * cosine};
    // The range is drawn first and capped afterwards, so long ranges mostly give the cap: a draw
    // of 1.4 becomes 0.5, a draw of 0.3 stays 0.3.
    const float step = std::min(random.Between(mMode->Range.x, mMode->Range.y), kStepLimit);
    const qvV3 candidate = Add(mOrigin, Scale(turned, step));
    RaceActivity_Note(kRaceActivity_PedWalkTarget);
    // 10. A refused step turns away along the wall.
    qvV3 slide{kNoSlide, kNoSlide, kNoSlide};
    // Trace stands first in the condition so that it runs, and can fill slide, even when the ped
    // is already blocked. A blocked ped turns away even if the map would allow the step.
    if (!navigation->Trace(candidate, &slide, a, b != 0) || blocked) {
        if (newTarget) *newTarget = true;
        const qvV3 f = UnitOrX(*navigation->GetHeading());
        const float r = random.Between(-1.0f, 1.0f);
        // Mixes the way straight back with a random share of the slide vector, to either side. For
        // f = (0, 0, 1), slide = (1, 0, 0) and r = 0.5 the sum is (0.5, 0, -1), or about (0.45, 0,
        // -0.89) at unit length. With r = 0 the ped simply turns round.
        qvV3 d = UnitOrX(qvV3{r * slide.x - f.x, -f.y, r * slide.z - f.z});
        qvV3 ignored = d;
        // The new direction is tried one unit out. If that is refused as well, the ped heads
        // straight back. The trace gets its own vector to write to, so that d is not overwritten.
        if (!navigation->Trace(Add(mOrigin, d), &ignored, a, b != 0)) d = Scale(f, -1.0f);
        // Done before the target is worked out, because the next line reads the position back from
        // the navigation data.
        navigation->SetPosition(mOrigin);
        mTarget = Add(*navigation->GetPosition(), Scale(d, mPed->GetClearanceDistance()));
        mDirection = d;
    } else {
        mTarget = Add(*navigation->GetPosition(), Scale(turned, step));
        mDirection = Horizontal(turned);
    }
    // 11.
    mWasScared |= scared;
}

// Aims at a point a little ahead of the nearest player's vehicle and chooses by the distance to
// that point and by whether the ped is blocked. It returns true on every path, which tells Think
// that the plan for this step is settled.
bool CPedBrainRandomWalk::SuicidalRun(INavigationData& navigation, CLowLevelAnimation& lowLevel, bool blocked) {
    mOrigin = *lowLevel.GetLumpPosition();
    mFacing = *lowLevel.GetLumpForward();
    IPedVehicleFinder* finder = mPed->GetVehicleFinder();
    CVehicle* vehicle = finder ? finder->FindNearestPlayerVehicle(mOrigin) : nullptr;
    // With no vehicle to run at, state, target and direction stay as they were, and Update plays
    // on with them.
    if (!vehicle) return true;
    std::vector<PedListedVehicle> vehicles;
    finder->ListPlayerVehicles(&vehicles);
    const PedListedVehicle* listed = nullptr;
    for (const PedListedVehicle& v : vehicles) {
        if (v.vehicle == vehicle) listed = &v;
    }
    if (!listed) return true;
    qvV3 v = listed->velocity;
    const float speed = std::sqrt(qv_V3_DistanceSquared(v, qvV3{}));
    // The aim leads the vehicle by one second of its motion, but by no more than 3 m. At 12 m/s
    // the velocity is scaled by 3 / 12, so the ped runs for a point 3 m ahead and not 12.
    if (speed > kSuicidalMaxSpeed) v = Scale(v, kSuicidalMaxSpeed / speed);
    qvV3 aim = Horizontal(qvV3{listed->position.x + v.x - mOrigin.x, 0.0f, listed->position.z + v.z - mOrigin.z});
    const float d2 = qv_V3_DistanceSquared(aim, qvV3{});
    // d2 is the squared distance to the lead point, not to the vehicle itself. Farther than 5 m, a
    // blocked ped gives up for now and stands idle on its spot.
    if (blocked && d2 > kSuicidalNear) {
        SetState(kPedStateIdle);
        mRestart = true;
        mTarget = *navigation.GetPosition();
        mDirection = Horizontal(mFacing);
        return true;
    }
    if (!blocked && d2 > kSuicidalNear) {
        // From afar the ped is sent a fixed 5 m towards the lead point, and the aim is worked out
        // anew when Think next runs.
        aim = UnitOrX(aim);
        SetState(kPedStateRun);
        mTarget = Add(mOrigin, Scale(aim, 5.0f));
        mDirection = Horizontal(Scale(aim, 5.0f));
        return true;
    }
    if (d2 < 1.0f || blocked) {
        // The ped throws itself under the vehicle.
        mPed->GoRagdoll();
        return true;
    }
    // Between 1 m and 5 m the ped runs to the lead point itself. The y of the target stays the
    // ped's own, since aim is flat, and mDirection is left at the length of the aim, between 1 and
    // 5.
    SetState(kPedStateRun);
    mTarget = qvV3{mOrigin.x + aim.x, mOrigin.y, mOrigin.z + aim.z};
    mDirection = aim;
    return true;
}

// The result tells what the step did: 0 nothing new, 1 planned a walk step, 2 reacted to a
// stimulus, 3 got up or died on the ground, 4 danced, 6 died, 7 went limp after a trip.
int CPedBrainRandomWalk::Update(int lowLevelState, bool restart, bool*, int a, int b) {
    int result = 0;
    if (!mPed) return result;
    INavigationData* navigation = mPed->GetNavigationData();
    // 1-2.
    if (navigation) mPed->UpdateNearestVehicle(*navigation->GetPosition());
    // Tested after the nearest vehicle has been refreshed, so that this is kept up for a frozen
    // ped too. Requests, failed animations and planning all wait until it thaws.
    if (mPed->IsFrozen()) return 0;
    CLowLevelAnimation* lowLevel = mPed->GetLowLevelAnimation();
    // A request left in error is dropped before anything plans over it. A move refused at an edge of the
    // walkable map (a bar, a precipice, a region to avoid) is where a walk ends: the walk is planned again.
    // Any other refusal (no map, a ped not on it) is a fault of the level or the ped, and is logged.
    if (lowLevel && lowLevel->GetState() == PED_LLAS_ERROR) {
        const int move = static_cast<int>(lowLevel->GetLastMoveResult());
        if (move != kQvNavMove_Bar && move != kQvNavMove_Precipice && move != kQvNavMove_Avoided) {
            qv_Log("Ped %d: its animation failed (%s, move result %d); aborted", mPed->GetUid(), lowLevel->GetCurrentKindName(),
                   move);
        }
        lowLevel->Abort();
    }
    // 3. A requested state replaces what plays, and is entered (nothing else would ever take it).
    if (mRequestedState != -1) {
        // This also clears mKeepRequest, so the request taken on the next line is used up here,
        // even if it was made with keep set.
        StopAnimations();
        const int requested = TakeRequestedState();
        // A request for a state the type does not define is dropped. Its animations have been
        // stopped by then, but the current mode goes on.
        if (FindMode(requested)) {
            mRestart = true;
            SetState(requested);
        }
    }
    // 4.
    ForbiddenFlags();
    // 5. left out(game/peds): the body dynamics' damage against its damage limit (the body's description keeps
    // neither value; the owner record's shown damage is a look, not a limit): the ped lives while its state
    // says so.
    const bool alive = mPed->IsAliveState();
    IAnimationQueue* queue = mPed->GetAnimationQueue();
    // Read after step 3, whose StopAnimations clears the queue; read earlier, it could report an
    // animation that the request has just thrown out.
    const bool queued = queue && queue->Peek() != nullptr;
    CAnimationManager* animations = mPed->GetAnimationManager();
    // States up to kPedLowLevelNormal are planned for here, a knocked-down ped goes to GetUp, and
    // any other low-level state leaves the result at 0.
    if (lowLevelState <= kPedLowLevelNormal) {
        // 6.1
        const bool busy = restart || queued;
        // 6.2
        if (!alive) {
            // The last hitter is credited before Kill is called; GetUp keeps the same order for a
            // ped that dies on the ground.
            mPed->CreditKillToLastHitter();
            mPed->GoRagdoll();
            mPed->Kill(nullptr, true, false, false);
            return 6;
        }
        // 6.3
        if (mState == kPedStateTripRagdoll && lowLevel && !lowLevel->IsAnimating()) {
            if (qv_DynPool_FreeCount() > kTripPoolEntries) {
                mPed->GoRagdoll();
                return 7;
            }
            // Too few free pool entries for a ragdoll: the ped drops its trip and falls through to
            // normal planning as an idle one.
            StopAnimations();
            SetState(kPedStateIdle);
        }
        // 6.4 A queued request plays on: no planning over it.
        if (queued) return result;
        // A queued animation has already led to a return, so from here on busy means the same as
        // restart.
        const bool lowBlocked = lowLevel && lowLevel->IsBlocked();
        // 6.5 While the animation plays the ped only looks around.
        if (busy && !lowBlocked && mRequestedState == -1) {
            // A ped that is already scared takes no new stimulus. When React answers, it has
            // started the new animation itself, so no walk step follows.
            if (!IsScared() && !mPed->IsFearless() && React()) result = 2;
            return result;
        }
        // 6.6
        if (lowLevelState == kPedLowLevelCycling && lowBlocked) {
            // The stand is requested and entered by the next Update. Think still runs in this
            // step; the waiting request sends it to the mode choice instead of calming down.
            RequestStateByName("cycle_stand", false);
        } else {
            if (busy) StopAnimations();
            const CLuaPedModeItems* dancing = mMode ? mMode->FindTrigger(kPedTriggerDancing) : nullptr;
            if (dancing && Condition(kPedConditionDancing)) {
                mNextState = Pick(*dancing);
                // When no dance passes the filters, the pick is -1 and the ped goes on to the
                // ordinary walk step.
                if (mNextState != -1) {
                    SetState(mNextState);
                    if (navigation) mTarget = *navigation->GetPosition();
                    bool turnFirst = false;
                    if (mMode && mMode->FaceTarget) {
                        mDirection = qvV3{mStimulusPoint.x - mTarget.x, 0.0f, mStimulusPoint.z - mTarget.z};
                        turnFirst = true;
                    }
                    if (animations) animations->PlayAnimation(0, mState, mTarget, mDirection, true, turnFirst, nullptr);
                    return 4;
                }
            }
        }
        // 6.7 The walk step.
        bool newTarget = false;
        // Think sets newTarget when a step was refused. It is passed to PlayAnimation in the place
        // where the other calls pass turnFirst.
        Think(a, b, &newTarget);
        if (animations && mState != -1) animations->PlayAnimation(0, mState, mTarget, mDirection, mRestart, newTarget, nullptr);
        result = 1;
        // Cleared after the play call has used it. Whatever sets mRestart, in Think or in step 3
        // above, thus affects a single call.
        mRestart = false;
    } else if (lowLevelState == kPedLowLevelKnockedDown) {
        // 7.
        result = GetUp(b);
    }
    return result;
}

// A ped with no lump or no physics object has nothing that could move and counts as at rest.
bool CPedBrainRandomWalk::IsBodyAtRest(const QV::Lump* lump) const {
    return !lump || !lump->physicsObject || lump->physicsObject->frozen;
}

// Waits for the body to come to rest, then either stands the ped up or kills it. It returns 0
// while there is nothing to do yet and 3 once either has happened.
int CPedBrainRandomWalk::GetUp(int b) {
    QV::Lump* lump = mPed->GetLump();
    INavigationData* navigation = mPed->GetNavigationData();
    if (!lump || !navigation) return 0;
    // 1. Nothing while the body still moves.
    if (!IsBodyAtRest(lump)) return 0;
    // 2.
    navigation->Invalidate();
    const CLuaPedTypeParameters* parameters = Parameters();
    CPedDynamicsInstance* dynamics = mPed->GetDynamics();
    const bool limbsAllow = !dynamics || dynamics->CanGetUp();
    const qvV3 at = RowOf(lump->localMatrix, 3);
    // Place comes after CanGetUp, so a body whose limbs rule out standing is not put back on the
    // map. A spot that the navigation refuses means death, like DieWhenFallOver.
    if (limbsAllow && navigation->Place(at, b != 0) && !(parameters && parameters->DieWhenFallOver) && mPed->IsAliveState()) {
        // 3.
        if (CLowLevelAnimation* lowLevel = mPed->GetLowLevelAnimation()) lowLevel->CaptureBaseMatrix();
        qvV3 d{};
        if (!parameters || parameters->StoodUp) {
            const qvV3 y = RowOf(lump->localMatrix, 1);
            // Here the heading comes from the body's y axis, flattened to the ground, and is
            // reversed when the z axis points upwards. With y = (1, 0, 0) and z = (0, 1, 0) the
            // ped gets up facing (-1, 0, 0).
            d = qvV3{y.x, 0.0f, y.z};
            if (lump->localMatrix.m[2][1] > 0.0f) d = Scale(d, -1.0f);
        } else {
            const qvV3 z = RowOf(lump->localMatrix, 2);
            d = qvV3{z.x, 0.0f, z.z};
        }
        // If the flattened axis has next to no length, because the body's axis is vertical, the
        // ped faces (1, 0, 0), so that the heading is a unit vector in either case.
        d = UnitOrX(d);
        navigation->SetHeadingFrom(d);
        StopAnimations();
        SetState(kPedStateGetUp);
        if (CAnimationManager* animations = mPed->GetAnimationManager())
            animations->PlayAnimation(0, mState, mTarget, d, true, true, nullptr);
        // 3.4 The body bleeds where it fell (once per body).
        if (dynamics) dynamics->StartBloodPool(&at);
        return 3;
    }
    // 4. It cannot get up: it dies of the fall, and the vehicle that knocked it down gets the kill.
    mPed->CreditKillToLastHitter();
    mPed->Kill(nullptr, true, false, false);
    if (dynamics) dynamics->StartBloodPool(&at);
    return 3;
}

// Works out which region flags the ped must keep off, hands them to its navigation data as the
// avoid mask and returns them. A scared ped avoids only kPedRegionNoPeds, so panicable ground is
// open to it. Update calls this before planning, so that Think's traces run under the mask of the
// present step.
std::uint32_t CPedBrainRandomWalk::ForbiddenFlags() {
    INavigationData* navigation = mPed ? mPed->GetNavigationData() : nullptr;
    std::uint32_t flags = kPedRegionNoPeds;
    if (!IsScared()) {
        flags = kPedRegionNoPeds | kPedRegionPanicable;
        // The flags of the region the ped stands in are taken out of the mask. Otherwise a ped
        // that calms down on panicable ground would be standing in a region it must avoid.
        if (navigation && navigation->IsValid()) flags &= ~navigation->GetRegionFlags();
        const CLuaPedTypeParameters* parameters = Parameters();
        if (Condition(kPedConditionSuicidal) || (parameters && parameters->IgnorePanicGround)) {
            flags &= ~kPedRegionPanicable;
        }
    }
    if (navigation) navigation->SetAvoidMask(flags);
    return flags;
}

// Entering the current state again does nothing: timer, voice and fright are left alone. An
// undefined state clears mMode but leaves mState as it was, so callers have to test mMode before
// they use it.
void CPedBrainRandomWalk::SetState(int state, int) {
    const CLuaPedMode* mode = FindMode(state);
    if (mMode && state == mState) return;
    mMode = mode;
    if (!mode) return;
    // Needs mMode to be set already, because the timer's length is read from the new mode.
    StartModeTimer();
    mState = state;
    if (mPed) mPed->PlayModeVoice(mode->Voice);
    if (mPed) mPed->MuteBodySoundFor(mode->HasLoopingSound);
    if (mode->Scared) StartScared();
    if (mode->NotScared) StopScared();
}

int CPedBrainRandomWalk::RaisePedEvent(int type, const qvV3* position, float lifetime) {
    PedEvents& events = mManager->GetEvents();
    // A brain keeps one event at a time: raising a new one removes the one before it. A null
    // position puts the event at the zero vector.
    if (mHasPedEvent) PedEvents_RemoveById(events, mPedEventId);
    mPedEventId = PedEvents_Add(events, type, position ? *position : qvV3{}, 0, lifetime, qv_Time_GetMechanicsSeconds());
    mHasPedEvent = true;
    return mPedEventId;
}

// With keep set, the request remains and the next call returns the same state again; otherwise
// mRequestedState goes back to -1.
int CPedBrainRandomWalk::TakeRequestedState() {
    const int state = mRequestedState;
    if (!mKeepRequest) mRequestedState = -1;
    return state;
}

void CPedBrainRandomWalk::RequestState(int state, bool keep) {
    mRequestedState = state;
    mKeepRequest = keep;
}

bool CPedBrainRandomWalk::RequestStateByName(const char* name, bool keep) {
    const PedAnimType* type = PedAnimType_Find(name);
    // This checks that the name is a known animation type, not that the ped has a mode for it.
    // Update makes that second check when it takes the request; RequestStateIfDefined makes it at
    // once.
    if (!type) return false;
    RequestState(static_cast<int>(type->number), keep);
    return true;
}

bool CPedBrainRandomWalk::RequestStateIfDefined(int state, bool keep) {
    if (!FindMode(state)) return false;
    RequestState(state, keep);
    return true;
}

// ---- The scared timer ------------------------------------------------------------------------------------

void CPedBrainRandomWalk::StartScared() {
    // -1 in mScaredSince means not scared. A ped whose timer is still running keeps its first
    // deadline, so repeated frights do not add up; ScareFor, by contrast, restarts the timer.
    if (mScaredSince != -1.0f || Condition(kPedConditionDiazepam)) return;
    // Only a ped that is up (on foot or on its cycle) takes fright.
    if (!mPed || mPed->IsDown()) return;
    const float now = qv_Time_GetMechanicsSeconds();
    mScaredSince = now;
    RaceActivity_Note(kRaceActivity_PedScared);
    const CLuaPedTypeParameters* parameters = Parameters();
    mScaredUntil = now + (parameters ? parameters->Scared_Duration : 0.0f);
    mPed->SetSkinState(1);  // the scared look
    DropPropsWhenScared();
    // For a suicidal crowd the timer, the skin and the dropped props work as usual, but
    // CheckScared answers false, so the ped does not plan as a scared one.
    mScaredValue = !Condition(kPedConditionSuicidal);
}

void CPedBrainRandomWalk::DropPropsWhenScared() {
    CPedDynamicsInstance* body = mPed ? mPed->GetDynamics() : nullptr;
    if (CPedProps* props = body ? body->GetPropsRecord() : nullptr) props->DropWhenScared();
}

// Sets a fright of a given length, replacing one that is running and passing over the diazepam
// test in StartScared. The value is what CheckScared will answer until the time is up.
void CPedBrainRandomWalk::ScareFor(float seconds, bool run, bool value) {
    if (!mPed || mPed->IsDown()) return;
    const float now = qv_Time_GetMechanicsSeconds();
    mScaredSince = now;
    mScaredUntil = now + seconds;
    mPed->SetSkinState(1);
    DropPropsWhenScared();
    mScaredValue = value;
    if (run) SetState(kPedStateRun);
}

bool CPedBrainRandomWalk::CheckScared() {
    if ((mPed && mPed->IsFearless()) || mScaredSince < 0.0f) return false;
    const float now = qv_Time_GetMechanicsSeconds();
    // The stay-scared flag (set when the ped loses a limb) keeps the timer from running out.
    const bool stays = mPed && mPed->GetDoNotCalmDown();
    // Both ends of the span count: frightened at 12 s for 5 s, the ped is still scared at exactly
    // 17 s. The first query after that ends the fright through StopScared, so asking can change
    // the ped's state and skin.
    if (mScaredSince <= now && (now <= mScaredUntil || stays)) return mScaredValue;
    StopScared();
    return false;
}

bool CPedBrainRandomWalk::IsScared() {
    if (mPed && mPed->IsFearless()) {
        // A ped that is fearless by now loses a running fright here, whereas CheckScared merely
        // answers false for it.
        mScaredSince = -1.0f;
        return false;
    }
    return CheckScared();
}

void CPedBrainRandomWalk::StopScared() {
    // Lets the next fright begin with a turn across the line from its stimulus. mWasScared is left
    // set on purpose of the planning: Think needs it to pick a calm-down mode.
    mHasTurned = false;
    mScaredSince = -1.0f;
    if (mPed) mPed->SetSkinState(0);
}

float CPedBrainRandomWalk::ScaredTimeLeft() const {
    if (mPed && mPed->IsFearless()) return 0.0f;
    const float left = mScaredUntil - qv_Time_GetMechanicsSeconds();
    return left < 0.0f ? 0.0f : left;
}

void CPedBrainRandomWalk::AdjustAnimationType(int* type) {
    // A run becomes the panic animation only while the ped is scared and its latest stimulus was
    // the crowd's panic. Other states, and runs from a vehicle, pass through unchanged.
    if (type && *type == kPedStateRun && IsScared() && mStimulusType == kPedStimulusPanic) *type = kPedStatePanic;
}

void CPedBrainRandomWalk::FacingFromDirection() {
    // mDirection need not be a unit vector; the suicidal run, for one, stores it with a length of
    // up to 5. It is therefore divided by its length here.
    const float length = std::sqrt(mDirection.x * mDirection.x + mDirection.y * mDirection.y + mDirection.z * mDirection.z);
    if (length == 0.0f) return;  // nothing to face along: keep the previous facing
    mFacing = qvV3{mDirection.x / length, mDirection.y / length, mDirection.z / length};
}

bool CPedBrainRandomWalk::CanFreeze() const {
    // A ped that is down may not be frozen, whatever its state. States outside the list, such as
    // getting up or a trip, have to finish first.
    if (mPed && mPed->IsDown()) return false;
    switch (mState) {
        case kPedStateWalk:
        case kPedStateRun:
        case kPedStateTerrorRun:
        case kPedStatePanic:
        case kPedStateIdle:
        case kPedStateCycling:
        case kPedStateCycleStand:
            return true;
        default:
            return false;
    }
}

// ---- The mode timer --------------------------------------------------------------------------------------

void CPedBrainRandomWalk::StartModeTimer() {
    if (!mMode) return;
    const qvV2& between = mMode->Periodic.Between;
    float t = 0.0f;
    // An upper bound of 0 means that the mode has no timed switch; UpdateModeTimer tests the same
    // bound before it looks at the deadline.
    if (between.y != 0.0f) {
        t = between.x;
        // With bounds 2 and 6 and a fraction of 0.25 the time is 2 + 0.25 * 4 = 3 s. Equal bounds
        // give a fixed time without drawing from the generator.
        if (between.x != between.y) t = between.x + mManager->GetRandom().Fraction() * (between.y - between.x);
    }
    // Raised before the write, while mModeDeadline still holds its old value. UpdateModeTimer
    // keeps the same order where it moves the deadline.
    PedSync_Raise<CPedSync::SaveScalar>(static_cast<const void*>(mPed), &mModeDeadline);
    mModeDeadline = qv_Time_GetMechanicsSeconds() + t;
    // A mode whose timed switch is its death: the ped struggles to death over t, the kill going to the
    // vehicle its body's last hit names.
    if (mMode->Periodic.FallOverDead && mPed) {
        CPedDynamicsInstance* body = mPed->GetDynamics();
        const auto* record = body ? static_cast<const CImpactDetails*>(body->GetImpactDetails(true)) : nullptr;
        mPed->Annihilate(t, "struggle", record ? record->attackerVehicle : nullptr);
    }
}

bool CPedBrainRandomWalk::UpdateModeTimer() {
    if (mModeTimerPaused || !mMode) return false;
    // A frozen crowd, or a mode that waits while the player flies the free camera, puts its switch off by
    // the step.
    if ((mMode->Periodic.DelayInFreeCam && RaceCameraIsFree()) || Condition(kPedConditionFrozen)) {
        PedSync_Raise<CPedSync::SaveScalar>(static_cast<const void*>(mPed), &mModeDeadline);
        // Adding the step's own length keeps the time left constant: with 3 s to go, it is still 3
        // s when the wait ends.
        mModeDeadline += qv_Time_GetMechanicsStep();
    }
    if (mMode->Periodic.Between.y != 0.0f && qv_Time_GetMechanicsSeconds() >= mModeDeadline) {
        // The timer is armed again before the pick. If the pick is -1 or the current state,
        // SetState starts no timer, and the passed deadline would otherwise fire on every step.
        StartModeTimer();
        const int next = Pick(mMode->Periodic.NextModes);
        if (next != -1) {
            mRestart = next != mState;
            SetState(next);
        }
    }
    return false;
}

// ---- Reactions -------------------------------------------------------------------------------------------

void CPedBrainRandomWalk::CheckEvents(int type, float range, bool& found) {
    // A range of 0 turns the trigger off for the type; the horn, killed and hurt checks also pass
    // 0 when there are no parameters.
    if (!mMode || range == 0.0f || !mPed || !mPed->GetNavigationData()) return;
    const CLuaPedModeItems* trigger = mMode->FindTrigger(type);
    if (!trigger) return;
    const PedEvents& events = mManager->GetEvents();
    auto list = events.byType.find(type);
    if (list == events.byType.end()) return;
    const qvV3& at = *mPed->GetNavigationData()->GetPosition();
    // An event whose time has come is over at this step, though the frame may not have expired it yet.
    const float now = qv_Time_GetMechanicsSeconds();
    for (const PedEvent& event : list->second) {
        if (event.time <= now) continue;
        const float dx = event.position.x - at.x, dy = event.position.y - at.y, dz = event.position.z - at.z;
        // The distance must be less than the range: an event exactly at the range is not noticed.
        if (dx * dx + dy * dy + dz * dz >= range * range) continue;
        mStimulusType = type;
        mStimulusPoint = event.position;
        mNextState = Pick(*trigger);
        found |= mNextState != -1;
        mStimulusSource = reinterpret_cast<const void*>(event.extra);
        // The first live event within range settles the check, by list order and not by nearness.
        // This holds even when its pick is -1, in which case found is unchanged.
        return;
    }
}

// Fetches what a vehicle check needs: the current mode's trigger of this type and the ped's
// position. The position is filled in only when the result is true; on false, callers must use
// neither.
bool CPedBrainRandomWalk::TriggerAndPosition(int type, const CLuaPedModeItems** trigger, qvV3* at) const {
    QV_ASSERT_MSG(at, "TriggerAndPosition needs its vector");
    if (!mMode || !mPed || !mPed->GetNavigationData()) return false;
    *trigger = mMode->FindTrigger(type);
    if (!*trigger) return false;
    *at = *mPed->GetNavigationData()->GetPosition();
    return true;
}

// mStimulusSource is left to the caller, because the vehicle checks differ in whether they keep a
// source.
void CPedBrainRandomWalk::TakeVehicleStimulus(int type, const PedListedVehicle& vehicle, const CLuaPedModeItems& trigger) {
    mStimulusType = type;
    mStimulusPoint = vehicle.position;
    mNextState = Pick(trigger);
}


void CPedBrainRandomWalk::CheckCarRevs(const std::vector<PedListedVehicle>& vehicles, bool& found) {
    const CLuaPedModeItems* trigger = nullptr;
    qvV3 at{};
    const CLuaPedTypeParameters* p = Parameters();
    if (!p || !TriggerAndPosition(kPedTriggerCarRevs, &trigger, &at)) return;
    for (const PedListedVehicle& vehicle : vehicles) {
        // Looks for a slow vehicle with a racing engine. With an idle speed of 10 and idle revs of
        // 3000, one at 4 mph and 5000 revs counts, while one at 30 mph is passed over whatever its
        // revs.
        if (Mph(vehicle.velocity) > p->Scared_IdleSpeed || vehicle.revs < p->Scared_IdleRevs) continue;
        if (qv_V3_DistanceSquared(vehicle.position, at) >= p->Scared_IdleRange * p->Scared_IdleRange) continue;
        // A revving engine has no source the ped keeps.
        TakeVehicleStimulus(kPedTriggerCarRevs, vehicle, *trigger);
        found |= mNextState != -1;
        return;
    }
}

void CPedBrainRandomWalk::CheckCarFlaps(const std::vector<PedListedVehicle>& vehicles, bool& found) {
    const CLuaPedModeItems* trigger = nullptr;
    qvV3 at{};
    const CLuaPedTypeParameters* p = Parameters();
    if (!p || !TriggerAndPosition(kPedTriggerCarFlaps, &trigger, &at)) return;
    for (const PedListedVehicle& vehicle : vehicles) {
        if (qv_V3_DistanceSquared(vehicle.position, at) >= p->Scared_FlapsRange * p->Scared_FlapsRange) continue;
        TakeVehicleStimulus(kPedTriggerCarFlaps, vehicle, *trigger);
        found |= mNextState != -1;
        mStimulusSource = vehicle.vehicle;
        return;
    }
}

void CPedBrainRandomWalk::CheckCarSeen(const std::vector<PedListedVehicle>& vehicles, bool& found) {
    const CLuaPedModeItems* trigger = nullptr;
    qvV3 at{};
    const CLuaPedTypeParameters* p = Parameters();
    if (!p || !TriggerAndPosition(kPedTriggerCarSeen, &trigger, &at)) return;
    const float range = p->Scared_CarSeenRange;
    const float behindScale = p->Scared_CarSeenRangeScalerFromBehind;
    if (behindScale == 0.0f) {
        // Only the nearest player's vehicle is looked at.
        IPedVehicleFinder* finder = mPed->GetVehicleFinder();
        CVehicle* nearest = finder ? finder->FindNearestPlayerVehicle(at) : nullptr;
        for (const PedListedVehicle& vehicle : vehicles) {
            if (!nearest || vehicle.vehicle != nearest) continue;
            // There is one vehicle to judge in this branch, so a vehicle that is too slow or too
            // far ends the check and not merely this turn of the loop.
            if (Mph(vehicle.velocity) < p->Scared_IdleSpeed || qv_V3_DistanceSquared(vehicle.position, at) >= range * range) return;
            TakeVehicleStimulus(kPedTriggerCarSeen, vehicle, *trigger);
            // A pick equal to the current state is no reaction here; otherwise a vehicle that
            // stays in sight would keep restarting the same animation.
            found |= mNextState != -1 && mNextState != mState;
            mStimulusSource = vehicle.vehicle;
            return;
        }
        return;
    }
    const QV::Lump* lump = mPed->GetLump();
    const qvV3 facing = lump ? qvV3{lump->localMatrix.m[0][0], lump->localMatrix.m[0][1], lump->localMatrix.m[0][2]} : qvV3{1, 0, 0};
    const qvV3 f = UnitOrX(facing);
    for (const PedListedVehicle& vehicle : vehicles) {
        if (Mph(vehicle.velocity) < p->Scared_IdleSpeed) continue;
        const qvV3 d = UnitOrX(qvV3{vehicle.position.x - at.x, vehicle.position.y - at.y, vehicle.position.z - at.z});
        // The cosine of the angle between facing and vehicle, from 1 to -1. With a range of 20 and
        // a scale of 0.5, a vehicle at c = -1 is noticed within 20 * (1 - 0.5) = 10, one at c =
        // -0.5 within 15, and one at c = 0 or above within the full 20.
        const float c = f.x * d.x + f.y * d.y + f.z * d.z;
        // A vehicle behind the ped must come nearer before it is noticed.
        const float seen = c < 0.0f ? range * (1.0f + c * behindScale) : range;
        if (qv_V3_DistanceSquared(vehicle.position, at) >= seen * seen) continue;
        TakeVehicleStimulus(kPedTriggerCarSeen, vehicle, *trigger);
        found |= mNextState != -1;
        mStimulusSource = vehicle.vehicle;
        return;
    }
}

void CPedBrainRandomWalk::CheckCarHorn(bool& found) {
    const CLuaPedTypeParameters* p = Parameters();
    CheckEvents(kPedTriggerCarHorn, p ? p->Scared_CarHeardRange : 0.0f, found);
}

void CPedBrainRandomWalk::CheckPedKilled(bool& found) {
    const CLuaPedTypeParameters* p = Parameters();
    CheckEvents(kPedTriggerPedKilled, p ? p->Scared_DeadPedRange : 0.0f, found);
}

void CPedBrainRandomWalk::CheckPedHurt(bool& found) {
    const CLuaPedTypeParameters* p = Parameters();
    CheckEvents(kPedTriggerPedHurt, p ? p->Scared_HurtPedRange : 0.0f, found);
}

bool CPedBrainRandomWalk::React() {
    // Cleared first, since the panic and the revving engine set no source; the ped would otherwise
    // turn from whatever frightened it last.
    mStimulusSource = nullptr;
    if (Condition(kPedConditionSuicidal) || Condition(kPedConditionFrozen) || Condition(kPedConditionGlued) ||
        Condition(kPedConditionDancing) || Condition(kPedConditionDiazepam))
        return false;
    // The crowd's panic comes before any single stimulus and sets the run directly, without a pick
    // from the mode's triggers. A ped on its cycle goes through the ordinary checks instead.
    if (Condition(kPedConditionPanic) && mPed && mPed->GetLowLevelState() != kPedLowLevelCycling) {
        mStimulusType = kPedStimulusPanic;
        mStimulusPoint = mManager->GetScaredFor();
        mNextState = kPedStateRun;
    } else {
        bool found = false;
        std::vector<PedListedVehicle> vehicles;
        if (IPedVehicleFinder* finder = mPed ? mPed->GetVehicleFinder() : nullptr) finder->ListPlayerVehicles(&vehicles);
        // The order of the checks is their priority: found stops the later ones, which would
        // overwrite the stimulus and mNextState of the one that succeeded.
        CheckCarRevs(vehicles, found);
        if (!found) CheckCarFlaps(vehicles, found);
        if (!found) CheckCarHorn(found);
        // A blind crowd still reacts to revs, flaps and horns, but not to vehicles seen or to peds
        // killed or hurt.
        if (!Condition(kPedConditionBlind)) {
            if (!found) CheckCarSeen(vehicles, found);
            if (!found) CheckPedKilled(found);
            if (!found) CheckPedHurt(found);
        }
        if (!found) return false;
    }
    // Called here as well as in SetState, because SetState returns early when the picked state is
    // already the current one, and the fright would then not start.
    if (const CLuaPedMode* next = FindMode(mNextState); next && next->Scared) StartScared();
    StopAnimations();
    SetState(mNextState);
    const qvV3 at = mPed && mPed->GetNavigationData() ? *mPed->GetNavigationData()->GetPosition() : qvV3{};
    mTarget = mOrigin = at;
    bool turnFirst = false;
    if (mState == kPedStateWalk || mState == kPedStateRun) {
        // A provisional target 10 units along the direction the ped already has, until Think plans
        // a proper step. From (2, 0, 3) with direction (0, 0, 1) it is (2, 0, 13).
        mTarget = qvV3{mTarget.x + 10.0f * mDirection.x, mTarget.y + 10.0f * mDirection.y, mTarget.z + 10.0f * mDirection.z};
    } else if (mMode && mMode->FaceTarget) {
        const qvV3 d{mStimulusPoint.x - mTarget.x, 0.0f, mStimulusPoint.z - mTarget.z};
        const float length = std::sqrt(d.x * d.x + d.z * d.z);
        // A stimulus right where the ped stands gives nothing to face: the direction stays.
        if (length > 0.0f) mDirection = qvV3{d.x / length, 0.0f, d.z / length};
        turnFirst = true;
    }
    if (CAnimationManager* animations = mPed ? mPed->GetAnimationManager() : nullptr)
        animations->PlayAnimation(0, mState, mTarget, mDirection, true, turnFirst, mStimulusSource);
    return true;
}

// Stops what plays and what is queued. A waiting request survives this, but loses its keep flag,
// so it will be taken once.
void CPedBrainRandomWalk::StopAnimations() {
    if (!mPed) return;
    if (CLowLevelAnimation* lowLevel = mPed->GetLowLevelAnimation()) lowLevel->Abort();
    if (IAnimationQueue* queue = mPed->GetAnimationQueue()) queue->Clear();
    mKeepRequest = false;
}
