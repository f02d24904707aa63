// CActionReplayControl: the game's side of the action replay, one object for the application's life.
//
// It sizes the recorder's ring from CActionReplayConfig, registers the game's replay session types
// ("Recovery", "ActionCamIncident"), turns the replay input actions ("AR_*") into commands and carries
// the commands out on the recorder's playback (rewind, fast forward, pause, jumps to either end, single
// frames while a key is held, change of direction), enters and leaves replay mode (the recorder suspended
// and the frame clock frozen while the replay plays), and answers the replay HUD's slider and the panning
// replay camera (recorded incidents and positions).
//
//   command  meaning                                 input
//   0        enter replay mode                       posted
//   1        leave replay mode                       posted
//   2 / 3    rewind / fast forward while held        "AR_REW" / "AR_FFWD" down (analogue value)
//   4        pause / resume in the last direction    "AR_PAUSE" pressed
//   5 / 6    play forwards / backwards at 1, pause   "AR_PAUSE_PLAY" / "AR_PAUSE_REVERSE" pressed
//   7 / 8    go to the start / the end               "AR_GOTO_START" / "AR_GOTO_END" pressed
//   9 / 10   a frame back / forwards while held      "AR_FRAME_RETREAT" / "AR_FRAME_ADVANCE" down
//   11       change direction                        "AR_CHANGE_DIRECTION" released
//   12       refresh (keep the speed, stop at ends)  nothing else happened
//   13       none
//
// Commands other than 0 are carried out only in replay mode. "Playing" is the recorder playing a replay,
// not halted, at a speed other than 0.
//
// Threads: the main thread (the race update, the HUD and the replay camera).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "game/cameras/ICameraServices.h"

struct qvARSessionType;
class CActionReplayConfig;
class CInput;
class CVehicle;
struct qvV3;
namespace QV {
class Lump;
}

// What the control reads of the input: the action table's indices and the actions' state this frame, and
// the menus' input source type (1: mouse and keyboard).
class IReplayInput {
public:
    virtual ~IReplayInput() = default;
    virtual int ActionIndex(const char* name) = 0;
    virtual bool IsPressed(int action) = 0;
    virtual bool IsDown(int action) = 0;
    virtual float Value(int action) = 0;
    virtual int InputSourceType() = 0;
};

// The replay input over the game's input action table, the engine's control wrapper and the UI host.
std::unique_ptr<IReplayInput> ActionReplay_MakeInput(CInput* input);

// What watches a replay as it plays (the benchmark's replay check): each replayed block (after it was
// applied, with its session type) and the end of each replayed frame, in either direction. Main thread,
// inside the recorder's stepping.
class IReplayWatcher {
public:
    virtual ~IReplayWatcher() = default;
    virtual void OnReplayedBlock(qvARSessionType* type) = 0;
    virtual void OnReplayedFrame() = 0;
};

// The control answers the action cameras' incident search (installed in the cameras' services for the
// control's life).
class CActionReplayControl : public ICameraActionReplay {
public:
    enum Command : int {
        kEnter = 0,
        kLeave,
        kRewind,
        kFastForward,
        kPause,
        kPausePlay,
        kPauseReverse,
        kGotoStart,
        kGotoEnd,
        kFrameRetreat,
        kFrameAdvance,
        kChangeDirection,
        kRefresh,
        kNone,
    };
    static constexpr int kIncidentBytes = 20;
    // Without a usable BufferSizeMB, or on a machine with less memory than this, the ring holds 100 MB.
    static constexpr std::int64_t kDefaultRingBytes = 104857600;
    static constexpr std::int32_t kLargeMachineMB = 4095;

    // The configuration's values the control works with (all 0 without a configuration).
    struct Settings {
        std::int32_t bufferMB = 0;
        float fastRate = 0.0f;
        float gotoFastRate = 0.0f;
        float frameSpeedChangeCount = 0.0f;
        std::vector<float> frameRates;
    };
    static Settings SettingsOf(const CActionReplayConfig* config);

    // Sizes and allocates the ring (a failed allocation leaves the replay unavailable, logged), suspends
    // recording, registers the session types and looks the input actions up. physical_mb: the machine's
    // memory.
    static std::unique_ptr<CActionReplayControl> Create(const Settings& settings, std::unique_ptr<IReplayInput> input,
                                                        std::int32_t physical_mb);
    ~CActionReplayControl() override;
    CActionReplayControl(const CActionReplayControl&) = delete;
    CActionReplayControl& operator=(const CActionReplayControl&) = delete;

    // BufferSizeMB MiB on a machine with at least 4095 MB, else 100 MB; a value outside 1..2047 (the most
    // the recorder's ring can hold) gives 100 MB and a log line.
    static std::int64_t RingBytes(std::int32_t buffer_mb, std::int32_t physical_mb);

    // The race update's step in its running phases: the input (unless held), then the queued commands.
    void Update();
    void PollInput();
    void ProcessCommands();
    void PostCommand(int command, bool valid);
    void ReleaseHeldCommand() { m_heldCommand = kNone; }
    void ClearCommands();

    void EnterReplay();
    void LeaveReplay();
    // The first player's camera moves to the next (previous) race participant, wrapping.
    void SelectNextTarget();
    void SelectPreviousTarget();
    // The first player's camera target when replay mode was entered (null before, or without a race).
    ICameraTarget* GetStartTarget() const { return m_startTarget; }
    void ForceLeave();
    bool IsActive() const { return m_active; }

    // The slider's drags: true once the play fraction has reached the fraction.
    bool SeekForwardToward(float fraction);
    bool SeekBackwardToward(float fraction);
    void Halt();
    void SetSpeed(float speed);
    void SeekToFraction(float fraction);
    float GetPlayFraction() const;
    float GetReplaySpeed() const;
    bool IsAtLiveEnd() const;
    bool IsAtOldest() const;
    void Resume();
    void ClearRecording();
    void SetRecordingPaused(bool paused);
    void ResumeRecording();
    void SuspendRecording();
    // Stops and clears the recorder (when it has a ring), frees the ring, state 1.
    void Shutdown();
    // Network mode: on while a network session runs. Every machine of a session must record the same
    // frames, so the race neither pauses nor resumes the recording then, and the replay is not offered.
    void SetNetworkMode(bool on) { m_networkMode = on; }
    bool IsInNetworkMode() const { return m_networkMode; }

    // The watcher of the replays from now on (null: none); not owned.
    static void SetWatcher(IReplayWatcher* watcher);

    // One "Recovery" item for the vehicle.
    void RecordRecovery(CVehicle* vehicle);
    // The next recorded incident around now (ms) in the replay direction, within window ms: its time (0
    // when none) with its object, its 20-byte payload and its distance from now.
    std::int32_t FindIncident(std::int32_t now_ms, std::int32_t window_ms, void** out_object,
                              std::uint8_t out_payload[kIncidentBytes], std::int32_t* out_delta);
    // FindIncident decoded for the cameras: the recorded "ActionCamIncident" payload (value, kind, place)
    // with the event's object as the vehicle (or the pedestrian); a pedestrian incident counts only while
    // the pedestrian's lump is active, else the next one is looked for.
    std::int32_t FindNextIncident(std::int32_t from, std::int32_t after, CameraIncident* out,
                                  std::int32_t* offset) override;
    // The lump's recorded position ahead seconds from now (backwards while replaying backwards), looked for
    // over limit seconds, while it stays within the distance of the point.
    void FindRecordedPosition(float max_distance_squared, QV::Lump* lump, const qvV3& point, float ahead_s,
                              float limit_s, qvV3* out_point, std::int32_t* out_time_ms);

    qvARSessionType* GetRecoveryType() const { return m_recoveryType; }
    qvARSessionType* GetIncidentType() const { return m_incidentType; }
    bool IsHudHidden() const { return m_hudHidden; }
    float GetTargetSpeed() const { return m_targetSpeed; }
    float GetLastDirection() const { return m_lastDirection; }
    int GetLastCommand() const { return m_lastCommand; }
    std::size_t GetQueuedCommands() const { return m_queue.size(); }
    bool hold = false;  // set by game code: no input is read and the recorder state is left alone

private:
    CActionReplayControl() = default;
    void ClearWinCountdown();
    void RegisterSessionTypes();
    void LookUpActions();
    void Carry(int command);
    void StepFrames(bool forwards);
    bool Playing() const;
    void ResumeIfNeeded();
    void Refresh();
    void ZeroStepping();

    struct Incident {
        std::int32_t time_ms;
        void* object;
        std::uint8_t payload[kIncidentBytes];
    };
    void RefreshIncidents(std::int32_t now_ms, std::int32_t end_ms, bool backwards);

    qvARSessionType* m_recoveryType = nullptr;
    qvARSessionType* m_incidentType = nullptr;
    bool m_active = false;
    float m_targetSpeed = 0.0f;
    float m_lastDirection = 1.0f;
    std::unique_ptr<IReplayInput> m_input;
    enum Action : int {
        kRew,
        kFfwd,
        kActPause,
        kActPausePlay,
        kActPauseReverse,
        kActGotoStart,
        kActGotoEnd,
        kActFrameRetreat,
        kActFrameAdvance,
        kActChangeDirection,
        kActChangeCamera,
        kActSelectTarget,
        kActPositionCamera,
        kActCustomCamera,
        kActChangeMode,
        kActNextCar,
        kActPreviousCar,
        kActionCount,
    };
    int m_actions[kActionCount] = {};
    bool m_changeDirectionWasDown = false;
    std::vector<Incident> m_incidents;
    std::int32_t m_incidentsEnd = 0;
    bool m_incidentsValid = false;
    bool m_incidentsBackwards = false;
    std::deque<int> m_queue;
    int m_lastCommand = kNone;
    bool m_posted = false;
    float m_analogueRate = 0.0f;
    bool m_hudHidden = false;
    bool m_networkMode = false;
    ICameraTarget* m_startTarget = nullptr;  // not owned: a vehicle of the race
    std::vector<float> m_frameRates;
    unsigned m_retreatIndex = 0;
    unsigned m_advanceIndex = 0;
    float m_retreatCountdown = 0.0f;
    float m_advanceCountdown = 0.0f;
    float m_holdCountdown = 0.0f;
    int m_heldCommand = kNone;
    float m_fastRate = 0.0f;
    float m_gotoFastRate = 0.0f;
    float m_frameSpeedChangeCount = 0.0f;
};

// The speed the recorder reported last (its speed-change callback while replay mode is on).
float ActionReplay_GetReportedSpeed();
