// CPedBrainRandomWalk: the brain every pedestrian has. It keeps the ped's behaviour state (an animation
// type with the type's behaviour mode for it), the state asked for from outside, the scared timer and the
// mode's timed switch, and decides which ground the ped may not walk on. Its draws come from the ped
// manager's recorded generator, so the order in which peds are stepped decides which draw each gets.
//
// The planning step (the reactions to vehicles and events, the walk's next target, getting up) drives the
// ped's animation manager and low-level animation, which are not built: see Update.
//
// Threads: the thread that steps the peds.
#pragma once

#include <cstdint>
#include <vector>

#include "game/peds/animation/IPedAnimationBrain.h"
#include "game/peds/ped/PedConditions.h"
#include "game/peds/brains/IPedBrain.h"
#include "game/peds/brains/IPedVehicleFinder.h"

class CLowLevelAnimation;
class INavigationData;
class CLuaPedMode;
class CLuaPedModeItems;
class CPedManager;
class CLuaPedTypeParameters;

// The animation type numbers the brain relies on.
inline constexpr int kPedStateGetUp = 0;
inline constexpr int kPedStateWalk = 2;
inline constexpr int kPedStateRun = 3;
inline constexpr int kPedStateTerrorRun = 4;
inline constexpr int kPedStatePanic = 5;
inline constexpr int kPedStateIdle = 6;
inline constexpr int kPedStateTripRagdoll = 9;
inline constexpr int kPedStateCycling = 12;
inline constexpr int kPedStateCycleStand = 13;

// The stimulus of a "PANIC" reaction (no trigger of its own).
inline constexpr std::int32_t kPedStimulusPanic = 7;

// Navigation region flags the brain forbids.
inline constexpr std::uint32_t kPedRegionPanicable = 0x4u;
inline constexpr std::uint32_t kPedRegionNoPeds = 0x20000u;

class CPedBrainRandomWalk : public IPedBrain, public IPedAnimationBrain {
public:
    // requestedState: the state named by the spawner, or -1. Draws the turn side from manager's generator.
    CPedBrainRandomWalk(CPedManager& manager, int requestedState);
    CPedBrainRandomWalk(const CPedBrainRandomWalk&) = default;
    CPedBrainRandomWalk& operator=(const CPedBrainRandomWalk&) = default;

    void Attach(CPed* ped) override;
    void Think(int a, int b, bool* newTarget) override;
    int Update(int lowLevelState, bool restart, bool* ignored, int a, int b) override;
    bool IsBodyAtRest(const QV::Lump* lump) const override;
    int GetState() const override { return mState; }
    void SetState(int state, int unused = 0) override;
    int RaisePedEvent(int type, const qvV3* position, float lifetime) override;
    int TakeRequestedState() override;
    void RequestState(int state, bool keep) override;
    bool RequestStateByName(const char* name, bool keep) override;
    bool RequestStateIfDefined(int state, bool keep) override;
    void SetKeepRequest(bool keep) override { mKeepRequest = keep; }
    bool HasRequestedState() const override { return mRequestedState != -1; }
    bool CheckScared() override;
    qvV3* GetTarget() override { return &mTarget; }
    // What the ped's animation manager asks of it.
    std::int32_t GetHighLevelState() const override { return mState; }
    std::int32_t AdjustAnimationType(std::int32_t type) override {
        int adjusted = type;
        AdjustAnimationType(&adjusted);
        return adjusted;
    }
    qvV3 GetTargetPoint() const override { return mTarget; }
    std::uint32_t GetCurrentModeFlags() const override;
    qvV3* GetOrigin() override { return &mOrigin; }
    void AdjustAnimationType(int* type) override;
    qvV3* GetDirection() override { return &mDirection; }
    void SetDirection(const qvV3& direction) override { mDirection = direction; }
    qvV3* GetFacing() override { return &mFacing; }
    void SetFacing(const qvV3& facing) override { mFacing = facing; }
    // A zero direction keeps the previous facing.
    void FacingFromDirection() override;
    bool IsScared() override;

    // While the ped is up, in one of the walking, running, idle or cycling states.
    bool CanFreeze() const;
    // Stops the ped's animations and drops a kept request.
    void StopAnimations();
    void StartScared();
    void StopScared();
    void ScareFor(float seconds, bool run, bool value);
    // The props that fall when the ped takes fright drop (each drop recorded).
    void DropPropsWhenScared();
    float ScaredTimeLeft() const;
    void StartModeTimer();
    bool UpdateModeTimer();
    void ToggleModeTimer(bool paused) { mModeTimerPaused = paused; }
    bool IsModeTimerPaused() const { return mModeTimerPaused; }
    // The region flags the ped may not walk on: 0x20000 while scared, else 0x20004 without the flags of the
    // region under the ped (and without "PANICABLE" for a suicidal crowd or a type that ignores panic ground).
    std::uint32_t ForbiddenFlags();

    // The reaction to what startled the ped: the crowd's conditions, the "PANIC" point, then the first
    // stimulus of the current mode's triggers (the vehicle tests, then horns, killed and hurt peds). True
    // when the ped reacts; it then enters the chosen state heading away or facing the stimulus.
    bool React();
    // The event tests: the first event of the type within range of the ped (0 range: none) picks a state
    // from the mode's trigger of that type.
    void CheckCarHorn(bool& found);
    // The vehicle tests over the race's player vehicles (in list order): a slow vehicle revving within the
    // idle range, any vehicle within the flaps range, a fast vehicle within sight (nearer from behind).
    void CheckCarRevs(const std::vector<PedListedVehicle>& vehicles, bool& found);
    void CheckCarFlaps(const std::vector<PedListedVehicle>& vehicles, bool& found);
    void CheckCarSeen(const std::vector<PedListedVehicle>& vehicles, bool& found);
    void CheckPedKilled(bool& found);
    void CheckPedHurt(bool& found);
    int GetNextState() const { return mNextState; }
    const qvV3& GetStimulusPoint() const { return mStimulusPoint; }
    const void* GetStimulusSource() const { return mStimulusSource; }

    const CLuaPedMode* GetMode() const { return mMode; }
    int GetRequestedState() const { return mRequestedState; }
    bool GetKeepRequest() const { return mKeepRequest; }
    bool GetTurnSide() const { return mTurnSide; }
    std::int32_t GetStimulusType() const { return mStimulusType; }
    void SetStimulus(std::int32_t type, const qvV3& point, const void* source) {
        mStimulusType = type;
        mStimulusPoint = point;
        mStimulusSource = source;
    }
    float GetModeDeadline() const { return mModeDeadline; }

private:
    const CLuaPedTypeParameters* Parameters() const;
    // The mode's trigger of the type and the ped's navigation position; false when either is missing.
    bool TriggerAndPosition(int type, const CLuaPedModeItems** trigger, qvV3* at) const;
    // The stimulus of a listed vehicle: its type, position and the pick of the trigger.
    void TakeVehicleStimulus(int type, const PedListedVehicle& vehicle, const CLuaPedModeItems& trigger);
    const CLuaPedMode* FindMode(int state) const;
    // The weighted choice of a mode item list for this ped; -1 when none is chosen.
    int Pick(const CLuaPedModeItems& items);
    bool Condition(int index) const;
    void CheckEvents(int type, float range, bool& found);
    // The suicidal run of Think (true: Think ends there).
    bool SuicidalRun(INavigationData& navigation, CLowLevelAnimation& lowLevel, bool blocked);
    // The get-up step of a knocked-down ped (b: the placement's obstacle test); the step's result.
    int GetUp(int b);

    CPedManager* mManager;  // never null; a pointer so that a snapshot's copy can be assigned back
    std::int32_t mBlockedSince = 0;
    std::int32_t mPedEventId = 0;
    bool mHasPedEvent = false;
    bool mRestart = true;
    bool mTurnSide = false;
    bool mModeTimerPaused = false;
    bool mKeepRequest = false;
    bool mHasTurned = false;
    qvV3 mDirection{};
    qvV3 mTarget{};
    qvV3 mFacing{};
    qvV3 mOrigin{};
    std::int32_t mNextState = 0;
    qvV3 mStimulusPoint{};
    std::int32_t mStimulusType = 0;
    const void* mStimulusSource = nullptr;
    const CLuaPedMode* mMode = nullptr;
    bool mWasScared = false;
    float mScaredSince = -1.0f;
    float mScaredUntil = 0.0f;
    bool mScaredValue = false;
    CPed* mPed = nullptr;
    std::int32_t mState = -1;
    std::int32_t mRequestedState = -1;
    float mModeDeadline = 0.0f;
};
