// SlickStuntTracker: watches a human player's vehicle for a slick stunt (a spin held long enough, or a
// corkscrew: wild rotation through the air, upside down at some point, then a clean landing on all its
// working wheels) and awards the slick-stunt bonus. A vehicle thrown by something else (the script method
// HasBeenThrownThroughTheAir) is not judged until it stands upright on its wheels again.
//
// The thresholds are the game's slick stunt parameters (CSlickStuntParameters); without them nothing is
// judged. Times are game seconds (the replay's time while one plays back), 0 meaning unset.
//
// Threads: the game-update thread (the vehicle's driver-control update).
#pragma once

class CVehicle;
class CSlickStuntParameters;

// The bonus kind and stat of the award.
inline constexpr int kSlickStuntBonusKind = 10;
inline constexpr int kSlickStuntStat = 59;
inline constexpr const char* kSlickStuntBonusText = "UI_IG_BONUS_SLICK_STUNT_UCASE";

// The body's state the evaluation reads, taken from the vehicle (SlickStuntTracker::Measure).
struct SlickStuntInput {
    int playerKind = 0;
    int wheelsOnGround = 0;
    int workingWheels = 0;
    float upY = 1.0f;           // the body's up axis, vertical component
    float momentum[3] = {};     // angular momentum in the body's axes
    float halfExtents[3] = {};  // the body's fixed half size
    float mass = 0.0f;
};

class SlickStuntTracker {
public:
    // Clears every time but the reset time, which becomes now.
    void Reset();
    void Reset(float now);
    // The thrown time becomes now.
    void MarkThrown();
    void MarkThrown(float now) { m_thrown = now; }
    // One update of the vehicle (its driver-control update): the award goes to its owner.
    void Evaluate(CVehicle& vehicle);
    // One update on the given state at the time; true when the stunt is earned (the tracker then reset).
    bool Evaluate(const SlickStuntInput& input, const CSlickStuntParameters& parameters, float now);

    // The game time in seconds: the replay's time while one plays back, else the game timer.
    static float Now();
    // The vehicle's state for the evaluation; false without a body.
    static bool Measure(CVehicle& vehicle, SlickStuntInput* out);
    // The award to the vehicle's owner: a local human's player queues the bonus and records the stat.
    static void Award(CVehicle& vehicle);

    float GetResetTime() const { return m_reset; }
    float GetThrownTime() const { return m_thrown; }
    float GetSpinStart() const { return m_spinStart; }

private:
    float m_reset = 0.0f;
    float m_spinStart = 0.0f;
    float m_wildStart = 0.0f;
    float m_groundStart = 0.0f;
    float m_pauseStart = 0.0f;
    float m_inverted = 0.0f;
    float m_lastGrounded = 0.0f;
    float m_thrown = 0.0f;
    // The measure found a zero mass or moment factor; reported once per vehicle.
    bool m_degenerateLogged = false;
    bool m_degenerateReported = false;
};
