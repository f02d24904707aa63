// CRaceReplayCheck: the race's recording played back through the action replay, and compared with the race
// that was run. The race enters its action-replay state, the replay's control goes to the recording's
// start (its "go to start" command) and plays it forwards at its own speed to the live end (its "play"
// command), while the replay cameras take turns (action, panning, placeable); each replayed step is
// watched as it is applied: the bodies it puts back, the cars' moves through the level's gates (the race's
// own crossing test, on the replayed positions, with the checkpoint states the replay puts back) and the
// laps they make. The played-back race must give what the live race's progress log kept (RaceRecord):
// the same state hashes at the same steps (the vehicles' bodies, and the bodies the step recorded, in the
// order the physics walked them), the same crossings (car, gate, time) and the same finishes (car, time,
// laps) in the same order. A step or a crossing only one of the two has is a difference too, so a
// recording that does not reach back to the race's start fails.
//
// Session-log lines:
//   "Replay check: playing back the recording"
//   "Replay check: played back N frames, M racing steps from S1 to S2; H state hashes, C crossings and F
//    finishes compared"
//   "Replay check: passed"
// and on a difference, each also in the engine log (the script log a main job reads) and the run failed
// (AutomatedTasks_FailRun):
//   "Replay check: step S: vehicles A, played back B; bodies A, played back B"
//   "Replay check: step S logged by the race, never played back" / "... played back, never logged by the race"
//   "Replay check: crossing I: the race had player P gate G at T ms, the replay ..." (or nothing)
//   "Replay check: finish I: ..."
//   "Replay check: failed (D differences)"
// A recording that cannot be played back (no replay control, a replay never entered or never at its live
// end) says so and fails the same way, every record of the race then missing from the replay.
//
// QV_DOCTOR_REPLAY_STEP (RaceReplayCheck_SetDoctoredStep), for the check's own test: before the
// playback, the recording of the first car's body at that racing step is moved a metre along x.
//
// Owned by the race; main thread (the race's update and the replay's stepping).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/core/race/CheckpointProgress.h"
#include "game/race/CActionReplayControl.h"
#include "game/race/RaceProgressLog.h"

class CGameRace;
struct qvARSessionType;
namespace QV {
class Lump;
}

// The racing step whose recording of the first car is doctored before the replay check plays it (negative:
// none). Set once by the process entry.
void RaceReplayCheck_SetDoctoredStep(std::int32_t step);

class CRaceReplayCheck : public IReplayWatcher {
public:
    // What the check found; `passed` when nothing differed.
    struct Verdict {
        bool passed = false;
        int differences = 0;
        int framesPlayed = 0;
        int hashesCompared = 0;
        int crossingsCompared = 0;
        int finishesCompared = 0;
    };
    // Watches the replays of the race from now on; `done` runs once the check has its verdict (the run's
    // end: the race is still in its replay).
    CRaceReplayCheck(CGameRace& race, std::function<void(const Verdict&)> done);
    ~CRaceReplayCheck() override;
    CRaceReplayCheck(const CRaceReplayCheck&) = delete;
    CRaceReplayCheck& operator=(const CRaceReplayCheck&) = delete;

    // Once per race frame while the race is in its replay state: the replay's commands, the cameras, and
    // the verdict at the live end.
    void Update();
    bool IsDone() const { return m_done; }

    // ---- IReplayWatcher ----
    void OnReplayedBlock(qvARSessionType* type) override;
    void OnReplayedFrame() override;

    // The comparison of a played-back race with the live one (the lines of the differences into `lines`).
    static Verdict Compare(const RaceRecord& live, const RaceRecord& replayed, std::vector<std::string>* lines);

private:
    enum class Phase { kEntering, kRewinding, kPlaying, kDone };
    struct Car {
        RaceRecord::Car car;
        CheckpointProgress progress;
        int nextGate = 0;
        int laps = 0;
        bool finished = false;
    };
    void Doctor();
    // The step the replay is in is complete: its hashes, crossings and laps.
    void FinishStep();
    void Finish();

    CGameRace& m_race;
    std::function<void(const Verdict&)> m_doneCallback;
    Phase m_phase = Phase::kEntering;
    bool m_done = false;
    qvARSessionType* m_frameType = nullptr;   // "Dynamics Frame": a step's start
    qvARSessionType* m_objectType = nullptr;  // "DynObject": a body's state at the step's end
    bool m_inStep = false;
    std::int32_t m_stepTimeMs = 0;  // the mechanics time of the step being replayed
    std::vector<QV::Lump*> m_stepBodies;
    std::vector<Car> m_cars;
    int m_lapsToFinish = 0;
    int m_frames = 0;
    int m_steps = 0;
    std::int32_t m_firstStep = -1;
    std::int32_t m_lastStep = -1;
    int m_waitFrames = 0;
    RaceRecord m_replayed;
};
