// CAIVehicleDriver: the driver of every computer-controlled vehicle (and of the local player's while an
// automated run asks for AI driving). It is the AI's hands: the AI manager decides what to do, its path
// and steering routines write steer, throttle, handbrake and target speed into the driver's blackboard,
// and FillControls hands them to the vehicle.
//
// Every step UpdateFromVehicle refreshes the blackboard from the vehicle and files it in a history ring;
// while the mechanics rewind or re-simulate past steps it takes the blackboard back from that history
// instead, so a re-simulated step repeats the decisions of its first run. The driver also remembers its
// recent collisions with other players (a ring of contacts) and can be stunned ("CONCUSSED"), which is
// recorded for the action replay.
//
// Memory: three rings of 750 records each, made at construction. Threads: the race's game update (a job on
// a worker while the main thread renders); nothing here takes a lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
class VFXInstance;
}  // namespace QV
#include "game/ai/drivers/AIDriverState.h"
#include "game/ai/drivers/AIPathSegment.h"
#include "game/ai/drivers/CVehicleDriver.h"
#include "game/ai/targets/CAIStartPosition.h"
#include "game/core/drivers/IAIVehicleDriver.h"

struct AINode;
struct AINodeGraph;
struct qvARSessionType;
struct qvDynVehicle;
namespace QV {
class Random;
}

class CAIVehicleDriver : public CVehicleDriver, public IAIVehicleDriver {
public:
    static constexpr std::size_t kHistorySize = 750;
    static constexpr std::size_t kContactSize = 750;
    static constexpr std::size_t kHitMemorySize = 750;
    // The target speed that stands for no limit.
    static constexpr float kUnlimitedSpeed = 10000.0f;
    // FillControls reports the AI's steering as analogue steering of this kind.
    static constexpr std::int32_t kAnalogueSteering = 2;

    explicit CAIVehicleDriver(CVehicle* vehicle);
    ~CAIVehicleDriver() override;

    // ---- IVehicleDriver ----
    // The level's route graph, a node route as long as the graph's node count, the blackboard reset
    // (its times now, the pose the identity, the target point kept, everything else zero) and no stun.
    void Start() override;
    void UpdateControls() override {}
    void Reset() override {}
    // Not allowed: false and out untouched. Otherwise the blackboard's controls into out, then the stun
    // effect's update; true.
    bool FillControls(DriverControls* out, bool allowed) override;
    void UpdateTimedEffects() override { UpdateStunEffect(); }
    bool IsRecoverHeld() override { return m_state.recover != 0; }
    const float* GetManualRecoveryInput() override { return m_state.manualRecovery; }
    std::int32_t GetTimeSinceRepairRequest() override { return -1; }
    CVehicle* GetVehicle() override { return m_vehicle; }
    void SetVehicle(CVehicle* vehicle) override { m_vehicle = vehicle; }
    void OnVehiclePlaced() override {}
    void OnRecoveryFinished() override {}
    void OnRepairInterrupted() override {}
    void CancelRepairRequest() override {}
    void OnThrownThroughAir() override {}
    void EndTick() override {}
    bool IsFigureOutOfSeat() override { return false; }
    void SetStartPlacement(const qvV3& position, const qvV3& heading) override;
    void GetStartPlacement(qvV3* position, qvV3* heading) override;

    // ---- CVehicleDriver ----
    // "CONCUSSED" (letter case aside) while a stun time is set.
    bool IsStunned(const char* name) const override;

    // ---- IAIVehicleDriver ----
    void StunFor(float seconds) override;
    void ResetSpecialState() override { EndStun(); }

    // ---- The AI manager's and the path code's operations ----
    // The per-step refresh from the vehicle and the history's bookkeeping (before the behaviours run).
    void UpdateFromVehicle();
    // The target (its player found behind it), none, or a point to drive to without one.
    void SetTarget(IAITarget* target);
    void ClearTarget() { SetTarget(nullptr); }
    void GoToPoint(const qvV3& point);
    // The target speed, then the throttle rule.
    void SetTargetSpeed(float speed);
    // throttle = clamp((target speed - forward speed) x 0.2, -1, 1); 1 while the handbrake is on; 0 while
    // the vehicle's controls are disabled.
    void ApplyThrottleRule();
    // The brake the throttle stands for and the handbrake (a towed trailer's passive driver mirrors them).
    void GetBrakeAndHandbrake(float* brake, float* handbrake) const;
    // The percentage of the window (ms) spent touching the player (any player for null); 0 for a window
    // of no length.
    float GetContactRate(const IGameRulesPlayer* player, std::int32_t windowMs) const;
    // A collision with another player now, with its signed impact value.
    void AddContact(IGameRulesPlayer* other, float value);
    // A hit to remember, stamped with the mechanics time now.
    void AddHitMemory(float value, float time);
    const AIRing<AIHitMemory>& GetHitMemory() const { return m_hitMemory; }
    // The stored destination while it is valid and 50 or more away; otherwise, of 10 links drawn from the
    // generator, the from node farthest from the vehicle becomes the destination. Without a graph or links
    // the stored one.
    qvV3 PickRandomDestination(QV::Random& random);
    // Puts a lost vehicle back on the race route (up to 4 link ends behind the nearest race link); when no
    // place fits, the vehicle's own recovery is requested.
    void RecoverToRoute();

    // ---- Paths and steering (CAIVehicleDriverPath.cpp) ----
    // The front point F (the position moved along the forward axis by the box's front extent) and the
    // goal G (the target's position with a target, else the target point), from the blackboard.
    qvV3 GetFrontPoint() const;
    qvV3 GetGoal() const;
    // Path requests 1 to 4: a path over the route graph from the link nearest F to the goal (its node
    // nearest the goal when goalIsNode); with preferRaceLine race links cost less against the lap and
    // other links more. Empty when there is no graph or no link near F or the goal, or when the start and
    // the goal are on one link or node (the driver then heads straight for the goal).
    void BuildRoutePath(bool preferRaceLine, bool goalIsNode);
    // Path request 5: the race line from F's projection on the nearest race link, forwards over the next
    // race links (the way the lap distances grow), until 300 units of link are covered; empty when F is 20 or more off a race link and an
    // ordinary link is nearer.
    void BuildRaceLinePath();
    // Runs a path request (1 to 5; any other code does nothing).
    void RunPathRequest(std::int32_t request);
    // The segment of the path that holds the point (town mode: the one whose height suits it best), else
    // the segment whose corridor is nearest; -1 for an empty path.
    int FindPathSegment(const qvV3& point, bool townMode) const;
    // Lowers *speedLimit for the race's speed cap and for the bends within 100 units ahead that the
    // vehicle could not brake for (none on a loop link), and finds the aim point 20 units ahead of F's
    // projection on the segment, less F's offset from the centre line; false when the path ends first.
    bool LimitSpeedAlongPath(int segment, float* speedLimit, qvV3* aimPoint) const;
    // The steering (-1 to 1) towards a point: full lock to its side when it is not ahead, inverted while
    // reversing. Never NaN.
    float SteerToward(const qvV3& point) const;
    // Drives along the path to the goal (straight at it within the arrival radius, leading a player
    // target), reversing when the aim point stays behind: steer, handbrake, target speed and throttle.
    void DriveToTarget(float arrivalRadius);
    // Rams the target: steer at it, full speed, 25 mph while steering hard. Nothing without a target.
    void ChargeTarget();
    const std::vector<AIPathSegment>& GetPath() const { return m_path; }
    std::vector<AIPathSegment>& GetPath() { return m_path; }
    // Which builder made the path: the race line (request 5) or a route preferring it.
    bool IsRaceLinePath() const { return m_raceLine != 0; }
    void SetRaceLinePath(bool on) { m_raceLine = on ? 1 : 0; }

    // ---- Stun ----
    // Stunned for the game parameters' concussion time range by a crash's severity (0 to 1, above 1 as 1);
    // nothing for a severity of 0 or less.
    void StunByImpact(float severity);
    // Stunned until the mechanics time (0 ends the stun), recorded for the replay.
    void SetStunUntil(std::int32_t time);
    void EndStun();
    // Ends a stun whose time has come, else follows the vehicle with the effect.
    void UpdateStunEffect();
    std::int32_t GetStunUntil() const { return m_stunUntil; }
    // Where the stun effect stands: over the middle of the vehicle's box, at its top plus the game
    // parameters' offset (as of the last update of a stun).
    const qvV3& GetStunEffectPosition() const { return m_stunEffectPosition; }
    // The stun effect and the lump that carries it, both named "w_stunned" (null when the effect did not
    // load). The lump joins the race's scene root when the first stun starts: the driver is made on the
    // set-up job that makes its player, while the frame may be walking the scene.
    QV::VFXInstance* GetStunEffect() const { return m_stunEffect; }
    QV::Lump* GetStunEffectLump() const { return m_stunLump; }
    // The replay's item type "Concussion" (null while the replay is not set up).
    static qvARSessionType* GetConcussionType();
    // Unregisters it (the replay's shut-down frees every type; a later driver registers again).
    static void UnregisterConcussionType();
    // Applies a recorded stun change: forwards the new time, backwards the old one (moved later by twice
    // the replay's frame period when it is set).
    void PlayStunChange(std::int32_t oldTime, std::int32_t newTime, bool forwards);

    // ---- State ----
    AIDriverState& GetState() { return m_state; }
    const AIDriverState& GetState() const { return m_state; }
    const AIRing<AIDriverState>& GetHistory() const { return m_history; }
    const AIRing<AIContact>& GetContacts() const { return m_contacts; }
    const AINodeGraph* GetRouteGraph() const { return m_graph; }
    std::vector<const AINode*>& GetNodeRoute() { return m_nodeRoute; }
    qvDynVehicle* GetDynamicsVehicle() const { return m_dynamics; }
    // The start position as a target.
    CAIStartPosition* GetStartTarget() { return &m_startTarget; }
    // The vehicle's local box, as of the last refresh.
    const qvV3& GetBoundsMin() const { return m_boundsMin; }
    const qvV3& GetBoundsMax() const { return m_boundsMax; }
    void SetTownFlag(bool on) { m_town = on ? 1 : 0; }
    bool IsInTown() const { return m_town != 0; }

private:
    void ResetBlackboard();
    void CreateStunEffect();
    // The effect's lump under the race's scene root, unless it hangs somewhere already or there is none.
    void JoinStunEffectScene();
    void RecordStunChange(std::int32_t oldTime, std::int32_t newTime);
    bool TryPlaceOnRoute(const AINode* node, const qvV3& direction);
    // The reversing decision of DriveToTarget for the aim point's unit direction u from F; whether the
    // driver reverses now.
    bool DecideReversing(const qvV3& u);

    const AINodeGraph* m_graph = nullptr;
    AIDriverState m_state;
    AIRing<AIDriverState> m_history;
    AIRing<AIContact> m_contacts;
    AIRing<AIHitMemory> m_hitMemory{kHitMemorySize};
    std::vector<const AINode*> m_nodeRoute;
    std::vector<AIPathSegment> m_path;
    std::uint8_t m_raceLine = 0;
    CVehicle* m_vehicle;
    qvDynVehicle* m_dynamics;
    CAIStartPosition m_startTarget;
    qvV3 m_startPosition{};
    qvV3 m_startHeading{};
    qvV3 m_boundsMin{};
    qvV3 m_boundsMax{};
    std::int32_t m_stunUntil = 0;
    qvV3 m_stunEffectPosition{};
    QV::Lump* m_stunLump = nullptr;  // owned; it holds the effect
    QV::VFXInstance* m_stunEffect = nullptr;
    std::uint8_t m_town = 0;
};
