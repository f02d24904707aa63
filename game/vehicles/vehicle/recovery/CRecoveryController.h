// game/vehicles/vehicle/recovery: putting a stranded vehicle back on the road, and what a wreck means. The
// recovery controller, the recovery records and points (as they travel to the host), the vehicle's side of
// a recovery (CVehicleRecovery.cpp) and of being wasted (CVehicleWasted.cpp).
//
// CRecoveryController: puts a stranded vehicle back on the road. Every vehicle owns one.
//
// While the vehicle drives, the controller remembers safe poses (recovery points, oldest first, at most
// NumberOfRecoveryPoints). A recovery is asked for by a tap of the recover control, a script, a forced
// request, or the automatic checks (out of bounds, or falling with no ground below); the controller then
// picks a point and either has the vehicle place itself there at once (CVehicle::PlaceAtRecoveryRecord)
// or schedules that after the vehicle's recover delay, with a count-down the player sees and may cancel.
// On a network client requests and cancellations go to the host as vehicle input events 1 and 3.
//
// The wobble recovery lets a tipped-over player kick the vehicle's spin with the stick (states 0 idle,
// 1 holding the first stick input, 2 armed, 3 kicking; the vehicle keeps the state in two flag bits).
//
// Changes that a network roll-back must be able to take back (the scheduled time, the record, the wobble
// input) are filed as configuration events under the mechanics time; they name the vehicle as their
// owner, so the vehicle's end takes them out of the history first.
//
// Times are the game clock in milliseconds (the replay's time while one plays back) unless a name says
// seconds. The parameters are the game's CRecoveryParameters; without them every value reads 0.
//
// Threads: the game-update thread, or the vehicle's pre-step inside its rig job under the global
// vehicle-state lock, which the controller's ray casts take as well.
#pragma once

#include <cstdint>
#include <deque>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/vehicle/recovery/RecoveryRecord.h"

class CVehicle;
class CRecoveryParameters;

// A scheduled recovery of a wrecked, mortal vehicle waits at most this long past its time.
inline constexpr std::int32_t kRecoveryWreckWaitMs = 3000;
// After a recovery is built no point is recorded for this long.
inline constexpr std::int32_t kRecoveryPointPauseMs = 5000;
// A scheduled recovery can be cancelled while it lies more than this far ahead.
inline constexpr std::int32_t kRecoveryCancelMarginMs = 500;
// The recovery's announcements: the plain kind, and the cancelled recovery's text.
inline constexpr int kRecoveryPlainAnnouncement = 0;
inline constexpr const char* kRecoveryCancelledText = "UI_IG_HUD_RECOVERY_CANCELLED_UCASE";
// The count-down announcement kinds.
inline constexpr int kRecoveryCountDownKind = 25;
inline constexpr int kSuicideCountDownKind = 26;

// The wobble recovery's states.
enum RecoveryWobbleState : int {
    kWobble_Idle = 0,
    kWobble_Holding = 1,
    kWobble_Armed = 2,
    kWobble_Kicking = 3,
};

class CRecoveryController {
public:
    // The controller of the vehicle, with an empty point list, reset.
    explicit CRecoveryController(CVehicle& vehicle);
    CRecoveryController(const CRecoveryController&) = delete;
    CRecoveryController& operator=(const CRecoveryController&) = delete;

    // Requests, timers and the wobble cleared; the recover delay back to 0; the first step checks for a
    // point at once. Clear also empties the point list.
    void Reset();
    void Clear();

    // The per-step state machine: tap detection, the scheduled placement, point recording, the automatic
    // checks, and a request turned into a record that is sent, scheduled or carried out. recover is the
    // "RECOVER" control, aftertouch the vehicle's aftertouch flag.
    void Step(int recover, bool aftertouch);
    // The wobble recovery: the new state (0 to 3) for the vehicle to keep. eligible is the "RECOVER"
    // control (0 while the hand brake is forced), stick ("RECOVER_AXIS_X", 0, "RECOVER_AXIS_Z"), body the
    // body's world matrix.
    int UpdateWobble(int state, bool eligible, const qvV3& stick, bool aftertouch, const qvM34& body);

    // A player's or script's request: refused with "UI_IG_HUD_MP_RECOVER_DISALLOWED_UCASE" while the
    // restriction is in force, the vehicle is not slow enough and not high above the ground.
    void RequestRecovery();
    // A request that the automatic checks leave alone until it is carried out, with no delay.
    void ForceRecovery(bool automatic);
    // A cancellation: only a recovery scheduled more than 500 ms ahead while the restriction is in force.
    void RequestCancel();
    // Whether a full (or wobble) recovery is allowed now; strict refuses what only height would allow.
    bool IsEligible(bool full, bool strict) const;
    // Takes the newest usable point off the list (the last one stays; an empty list gives the vehicle's
    // start pose). True when a trailer point was asked for and found.
    bool ChooseRecoveryPoint(bool with_trailer, RecoveryPoint* out);
    // A record with a delay is scheduled; without one it is carried out at once.
    void ScheduleOrPerform(const RecoveryRecord& record);
    // Unschedules the recovery and tells the player it was cancelled.
    void Cancel();
    // The vehicle was wasted: the automatic checks wait five seconds, and a scheduled recovery goes.
    void Postpone();
    // After a placement: the automatic checks wait a second.
    void StartGrace();
    // The HUD count-down of a scheduled recovery (the vehicle's pre-render).
    void UpdateCountDown();
    // Files the change, stores the time (0: none) and lets the count-down be taken down.
    void SetRecoveryTime(std::int32_t time);

    // ---- Placement test ----
    // The vehicle, or with the flag its attached trailer, would be blocked at the poses.
    bool IsPlacementBlocked(bool with_trailer, float heading, const qvV3& position, float trailer_heading,
                            const qvV3& trailer_position) const;
    // One body at a pose: another race vehicle (or the one it tows) in the way, or anything else of the
    // world (the live bodies only outside a networked race).
    static bool IsPlacementBlockedAt(float heading, CVehicle& vehicle, const qvV3& position);
    // RestrictRecoveryInMP in a networked race, RestrictRecoveryInSP otherwise.
    bool RestrictionInForce() const;

    // ---- The vehicle's situation ----
    // No wheel on the ground and nothing below within MaxHeightAtWhichYouCanAlwaysFullRecover.
    bool IsHighAboveGround() const;
    // Tipped past MinTilt with nothing below within the body's radius.
    bool IsTiltedInAir() const;
    // Out of the level's play area: not inside its volume, seen from a ray straight up (an upward face first)
    // and one straight down (a downward face first).
    bool IsOutOfBounds(const qvV3& point) const;

    // ---- State ----
    // The vehicle's recover delay (ms), from its parameter 119.
    void SetRecoverDelay(std::int32_t ms) { m_recoverDelay = ms; }
    std::int32_t GetRecoverDelay() const { return m_recoverDelay; }
    std::int32_t GetRecoveryTime() const { return m_scheduledTime; }
    const RecoveryRecord& GetRecord() const { return m_record; }
    const std::deque<RecoveryPoint>& GetPoints() const { return m_points; }
    bool IsRequested() const { return m_requested != 0; }
    bool IsForced() const { return m_forced != 0; }
    bool IsAutomatic() const { return m_automatic != 0; }
    std::int32_t GetPendingDelay() const { return m_pendingDelay; }
    bool IsHoldConsumed() const { return m_holdConsumed != 0; }
    bool IsCountDownActive() const { return m_countDownActive != 0; }
    bool IsWobbleActive() const { return m_wobbleActive != 0; }
    float GetNextPointCheck() const { return m_nextPointCheck; }
    std::int32_t GetLastInBounds() const { return m_lastInBounds; }
    float GetLastGroundSeen() const { return m_lastGroundSeen; }
    std::uint32_t GetRecoveriesAllowed() const { return m_recoveriesAllowed; }
    // A recovery hint was shown (the HUD): one fewer left, never below 0.
    void LowerRecoveriesAllowed() {
        if (m_recoveriesAllowed > 0) --m_recoveriesAllowed;
    }

private:
    // The placement itself (the scheduled one and one without delay).
    void CarryOut(const RecoveryRecord& record);
    void RecordPoint(std::int32_t now, bool aftertouch);
    void RunAutomaticChecks(std::int32_t now);
    void RequestAutomatic();
    void BuildRecord(std::int32_t now);
    bool IsExcluded(const qvV3& point) const;
    // A ray straight down from the body's box centre: whether it meets the level within the length.
    bool GroundWithin(float length) const;
    int Kick(const qvV3& stick, bool tilted, bool aftertouch, float limit_squared);
    // The wobble sound ("Stick_loop") at the body, its pitch in semitones.
    void PlayWobbleSound(float volume, float semitones);
    // After a kick the wobble sound fades over the decay time, following the car's spin against the limit.
    void DecayWobbleSound(float limit_squared);
    // The count-down kind of the current record.
    int CountDownKind() const;
    // Shows the end of the count-down when the player's announcer still shows one.
    void EndCountDown();

    CVehicle& m_vehicle;
    std::uint8_t m_requested = 0;
    std::uint8_t m_forced = 0;
    std::uint8_t m_automatic = 0;
    qvV3 m_wobbleInput{};
    std::uint8_t m_wobbleActive = 0;
    std::deque<RecoveryPoint> m_points;
    float m_nextPointCheck = 0.0f;
    std::uint8_t m_buttonHeld = 0;
    std::int32_t m_pressTime = 0;
    std::uint8_t m_holdConsumed = 0;
    float m_groundCheckStart = 0.0f;  // seconds
    float m_lastGroundSeen = 0.0f;    // seconds
    RecoveryRecord m_record;
    std::int32_t m_scheduledTime = 0;
    std::int32_t m_recoverDelay = 0;
    std::int32_t m_pendingDelay = 0;
    std::int32_t m_countDownSeconds = 0;
    std::uint32_t m_recoveriesAllowed = 0;
    std::int32_t m_wobbleSoundTime = 0;
    std::uint8_t m_countDownActive = 0;
    std::int32_t m_lastInBounds = 0;
};
