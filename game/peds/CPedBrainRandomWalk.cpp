#include "game/peds/CPedBrainRandomWalk.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/time/qv_Time.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/peds/CPed.h"
#include "game/peds/CPedManager.h"
#include "game/peds/CPedType.h"
#include "game/peds/PedRandom.h"
#include "game/pedtypes/CLuaPedModes.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"

CPedBrainRandomWalk::CPedBrainRandomWalk(CPedManager& manager, int requestedState)
    : mManager(manager), mRequestedState(requestedState) {
    // One seed step; the side is bit 30 of the new seed, inverted.
    PM_Random& random = manager.GetRandom();
    random.Next();
    mTurnSide = (random.GetSeed() & 0x40000000u) == 0;
}

const CLuaPedTypeParameters* CPedBrainRandomWalk::Parameters() const {
    return mPed ? mPed->GetType().GetDefinition() : nullptr;
}

std::uint32_t CPedBrainRandomWalk::GetCurrentModeFlags() const { return mMode ? mMode->Flags.Word : 0u; }

const CLuaPedMode* CPedBrainRandomWalk::FindMode(int state) const {
    const CPedTypeDefinition* definition = mPed ? mPed->GetType().GetDefinition() : nullptr;
    return definition ? definition->Modes.Find(state) : nullptr;
}

bool CPedBrainRandomWalk::Condition(int index) const { return mManager.IsConditionActive(index); }

int CPedBrainRandomWalk::Pick(const CLuaPedModeItems& items) {
    PedFilterFacts facts;
    if (mPed && mPed->GetNavigationData() && mPed->GetNavigationData()->IsValid()) {
        facts.onMesh = true;
        facts.areaFlags = mPed->GetNavigationData()->GetRegionFlags();
    }
    // left out(game/peds): the bones, props, zones and lying facts of the ped for the filters (the props
    // record and the zone list are not built); every bone counts as present.
    const CLuaPedModeItem* item = PedRandom_PickMode(
        mManager.GetRandom(), items.Items, [](const CLuaPedModeItem& i) { return i.Weight; },
        [&facts](const CLuaPedModeItem& i) { return i.Filter.Test(facts); });
    return item ? item->Mode : -1;
}

void CPedBrainRandomWalk::Attach(CPed* ped) {
    mPed = ped;
    if (mRequestedState != -1) return;
    const CPedTypeDefinition* definition = ped ? ped->GetType().GetDefinition() : nullptr;
    if (!definition) return;
    const int state = Pick(definition->Modes.Spawn);
    if (state != -1) RequestState(state, false);
}

void CPedBrainRandomWalk::Think(int, int, bool*) {
    if (mPed && mPed->IsFrozen()) return;
    if (!mMode) {
        // The type's check is meant to make this impossible; a ped without a mode idles.
        RequestState(kPedStateIdle, false);
        return;
    }
    // left out(game/peds): the fall-over, the suicidal run, the mode choice and calm-down, the mode timer,
    // standing modes and the walk's next step (they steer the low-level animation and the animation
    // manager, which are not built).
}

int CPedBrainRandomWalk::Update(int, bool, bool*, int, int) {
    if (mPed) {
        if (INavigationData* navigation = mPed->GetNavigationData()) mPed->UpdateNearestVehicle(*navigation->GetPosition());
        if (mPed->IsFrozen()) return 0;
    }
    if (mRequestedState != -1) {
        // left out(game/peds): the low-level animation aborted and the animation queue cleared.
        mKeepRequest = false;
    }
    ForbiddenFlags();
    // left out(game/peds): the kill when the body's damage passes its limit, the trip recovery, the
    // reactions, the dancing trigger, the walk step and the get-up (the animation manager and queue, the
    // low-level animation and the rag-doll are not built).
    return 0;
}

std::uint32_t CPedBrainRandomWalk::ForbiddenFlags() {
    INavigationData* navigation = mPed ? mPed->GetNavigationData() : nullptr;
    std::uint32_t flags = kPedRegionNoPeds;
    if (!IsScared()) {
        flags = kPedRegionNoPeds | kPedRegionPanicable;
        if (navigation && navigation->IsValid()) flags &= ~navigation->GetRegionFlags();
        const CLuaPedTypeParameters* parameters = Parameters();
        if (Condition(kPedConditionSuicidal) || (parameters && parameters->IgnorePanicGround)) {
            flags &= ~kPedRegionPanicable;
        }
    }
    if (navigation) navigation->SetAvoidMask(flags);
    return flags;
}

void CPedBrainRandomWalk::SetState(int state, int) {
    const CLuaPedMode* mode = FindMode(state);
    if (mMode && state == mState) return;
    mMode = mode;
    if (!mode) return;
    StartModeTimer();
    mState = state;
    // left out(game/peds): the voice line drawn from the mode's voice list and played by the ped.
    // left out(audio): the ped's looping body sound muted unless the mode has a looping sound.
    if (mode->Scared) StartScared();
    if (mode->NotScared) StopScared();
}

int CPedBrainRandomWalk::RaisePedEvent(int type, const qvV3* position, float lifetime) {
    PedEvents& events = mManager.GetEvents();
    if (mHasPedEvent) PedEvents_RemoveById(events, mPedEventId);
    mPedEventId = PedEvents_Add(events, type, position ? *position : qvV3{}, 0, lifetime, qv_Time_GetGameTime());
    mHasPedEvent = true;
    return mPedEventId;
}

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
    if (mScaredSince != -1.0f || Condition(kPedConditionDiazepam)) return;
    // Only a ped that is up (on foot or on its cycle) takes fright.
    if (!mPed || mPed->IsDown()) return;
    const float now = qv_Time_GetGameTime();
    mScaredSince = now;
    const CLuaPedTypeParameters* parameters = Parameters();
    mScaredUntil = now + (parameters ? parameters->Scared_Duration : 0.0f);
    // left out(game/pedtypes): the scared look (the first variation part at index 1).
    // left out(game/peds): the props that drop when the ped is scared.
    mScaredValue = !Condition(kPedConditionSuicidal);
}

void CPedBrainRandomWalk::ScareFor(float seconds, bool run, bool value) {
    if (!mPed || mPed->IsDown()) return;
    const float now = qv_Time_GetGameTime();
    mScaredSince = now;
    mScaredUntil = now + seconds;
    // left out(game/pedtypes): the scared look. left out(game/peds): the props that drop when scared.
    mScaredValue = value;
    if (run) SetState(kPedStateRun);
}

bool CPedBrainRandomWalk::CheckScared() {
    if ((mPed && mPed->IsFearless()) || mScaredSince < 0.0f) return false;
    const float now = qv_Time_GetGameTime();
    // left out(game/peds): the ped's stay-scared flag (set when it loses a limb) keeps the timer running.
    if (mScaredSince <= now && now <= mScaredUntil) return mScaredValue;
    StopScared();
    return false;
}

bool CPedBrainRandomWalk::IsScared() {
    if (mPed && mPed->IsFearless()) {
        mScaredSince = -1.0f;
        return false;
    }
    return CheckScared();
}

void CPedBrainRandomWalk::StopScared() {
    mHasTurned = false;
    mScaredSince = -1.0f;
    // left out(game/pedtypes): the first variation part back to index 0.
}

float CPedBrainRandomWalk::ScaredTimeLeft() const {
    if (mPed && mPed->IsFearless()) return 0.0f;
    const float left = mScaredUntil - qv_Time_GetGameTime();
    return left < 0.0f ? 0.0f : left;
}

void CPedBrainRandomWalk::AdjustAnimationType(int* type) {
    if (type && *type == kPedStateRun && IsScared() && mStimulusType == kPedStimulusPanic) *type = kPedStatePanic;
}

void CPedBrainRandomWalk::FacingFromDirection() {
    const float length = std::sqrt(mDirection.x * mDirection.x + mDirection.y * mDirection.y + mDirection.z * mDirection.z);
    if (length == 0.0f) return;  // nothing to face along: keep the previous facing
    mFacing = qvV3{mDirection.x / length, mDirection.y / length, mDirection.z / length};
}

bool CPedBrainRandomWalk::CanFreeze() const {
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
    if (between.y != 0.0f) {
        t = between.x;
        if (between.x != between.y) t = between.x + mManager.GetRandom().Fraction() * (between.y - between.x);
    }
    // left out(game/peds): in a network race the deadline filed with the ped synchronisation records.
    mModeDeadline = qv_Time_GetGameTime() + t;
    // left out(game/peds): a mode whose timed switch is its death annihilates the ped ("struggle") over t.
}

bool CPedBrainRandomWalk::UpdateModeTimer() {
    if (mModeTimerPaused || !mMode) return false;
    // left out(game/rules): the free camera's delay of modes with "delayInFreeCam" (the rules' camera test).
    if (Condition(kPedConditionFrozen)) mModeDeadline += qv_Time_GetFrameDelta();
    if (mMode->Periodic.Between.y != 0.0f && qv_Time_GetGameTime() >= mModeDeadline) {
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
    if (!mMode || range == 0.0f || !mPed || !mPed->GetNavigationData()) return;
    const CLuaPedModeItems* trigger = mMode->FindTrigger(type);
    if (!trigger) return;
    const PedEvents& events = mManager.GetEvents();
    auto list = events.byType.find(type);
    if (list == events.byType.end()) return;
    const qvV3& at = *mPed->GetNavigationData()->GetPosition();
    for (const PedEvent& event : list->second) {
        const float dx = event.position.x - at.x, dy = event.position.y - at.y, dz = event.position.z - at.z;
        if (dx * dx + dy * dy + dz * dz >= range * range) continue;
        mStimulusType = type;
        mStimulusPoint = event.position;
        mNextState = Pick(*trigger);
        found |= mNextState != -1;
        mStimulusSource = reinterpret_cast<const void*>(event.extra);
        return;
    }
}

bool CPedBrainRandomWalk::TriggerAndPosition(int type, const CLuaPedModeItems** trigger, qvV3* at) const {
    if (!mMode || !mPed || !mPed->GetNavigationData()) return false;
    *trigger = mMode->FindTrigger(type);
    if (!*trigger) return false;
    *at = *mPed->GetNavigationData()->GetPosition();
    return true;
}

void CPedBrainRandomWalk::TakeVehicleStimulus(int type, const PedListedVehicle& vehicle, const CLuaPedModeItems& trigger) {
    mStimulusType = type;
    mStimulusPoint = vehicle.position;
    mNextState = Pick(trigger);
}

namespace {

float DistanceSquared(const qvV3& a, const qvV3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float Mph(const qvV3& velocity) { return std::sqrt(DistanceSquared(velocity, qvV3{})) * CPed::kMetresPerSecondToMph; }

// Below this squared length a direction is taken as (1, 0, 0).
constexpr float kTinySquared = 1.4210855e-14f;

qvV3 UnitOrX(const qvV3& v) {
    const float squared = DistanceSquared(v, qvV3{});
    if (!(squared > kTinySquared)) return qvV3{1.0f, 0.0f, 0.0f};
    const float length = std::sqrt(squared);
    return qvV3{v.x / length, v.y / length, v.z / length};
}

}  // namespace

void CPedBrainRandomWalk::CheckCarRevs(const std::vector<PedListedVehicle>& vehicles, bool& found) {
    const CLuaPedModeItems* trigger = nullptr;
    qvV3 at{};
    const CLuaPedTypeParameters* p = Parameters();
    if (!p || !TriggerAndPosition(kPedTriggerCarRevs, &trigger, &at)) return;
    for (const PedListedVehicle& vehicle : vehicles) {
        if (Mph(vehicle.velocity) > p->Scared_IdleSpeed || vehicle.revs < p->Scared_IdleRevs) continue;
        if (DistanceSquared(vehicle.position, at) >= p->Scared_IdleRange * p->Scared_IdleRange) continue;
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
        if (DistanceSquared(vehicle.position, at) >= p->Scared_FlapsRange * p->Scared_FlapsRange) continue;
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
            if (Mph(vehicle.velocity) < p->Scared_IdleSpeed || DistanceSquared(vehicle.position, at) >= range * range) return;
            TakeVehicleStimulus(kPedTriggerCarSeen, vehicle, *trigger);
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
        const float c = f.x * d.x + f.y * d.y + f.z * d.z;
        // A vehicle behind the ped must come nearer before it is noticed.
        const float seen = c < 0.0f ? range * (1.0f + c * behindScale) : range;
        if (DistanceSquared(vehicle.position, at) >= seen * seen) continue;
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
    mStimulusSource = nullptr;
    if (Condition(kPedConditionSuicidal) || Condition(kPedConditionFrozen) || Condition(kPedConditionGlued) ||
        Condition(kPedConditionDancing) || Condition(kPedConditionDiazepam))
        return false;
    if (Condition(kPedConditionPanic) && mPed && mPed->GetLowLevelState() != kPedLowLevelCycling) {
        mStimulusType = kPedStimulusPanic;
        mStimulusPoint = mManager.GetScaredFor();
        mNextState = kPedStateRun;
    } else {
        bool found = false;
        std::vector<PedListedVehicle> vehicles;
        if (IPedVehicleFinder* finder = mPed ? mPed->GetVehicleFinder() : nullptr) finder->ListPlayerVehicles(&vehicles);
        CheckCarRevs(vehicles, found);
        if (!found) CheckCarFlaps(vehicles, found);
        if (!found) CheckCarHorn(found);
        if (!Condition(kPedConditionBlind)) {
            if (!found) CheckCarSeen(vehicles, found);
            if (!found) CheckPedKilled(found);
            if (!found) CheckPedHurt(found);
        }
        if (!found) return false;
    }
    if (const CLuaPedMode* next = FindMode(mNextState); next && next->Scared) StartScared();
    StopAnimations();
    SetState(mNextState);
    const qvV3 at = mPed && mPed->GetNavigationData() ? *mPed->GetNavigationData()->GetPosition() : qvV3{};
    mTarget = mOrigin = at;
    if (mState == kPedStateWalk || mState == kPedStateRun) {
        mTarget = qvV3{mTarget.x + 10.0f * mDirection.x, mTarget.y + 10.0f * mDirection.y, mTarget.z + 10.0f * mDirection.z};
    } else if (mMode && mMode->FaceTarget) {
        const qvV3 d{mStimulusPoint.x - mTarget.x, 0.0f, mStimulusPoint.z - mTarget.z};
        const float length = std::sqrt(d.x * d.x + d.z * d.z);
        // A stimulus right where the ped stands gives nothing to face: the direction stays.
        if (length > 0.0f) mDirection = qvV3{d.x / length, 0.0f, d.z / length};
    }
    // left out(game/peds): the reaction's animation played towards the target (the animation manager).
    return true;
}

void CPedBrainRandomWalk::StopAnimations() {
    if (!mPed) return;
    // left out(game/peds): the low-level animation aborted and the animation queue cleared.
    mKeepRequest = false;
}
