/*
 * Replays a finished race from its recording, builds a second race record from what the replay
 * does, and compares it with the one the live race kept. The constructor prepares the cars and
 * registers the check as the replay's watcher; Update then moves through entering, rewinding and
 * playing, one phase after another. While playing, the two watcher callbacks mark where a recorded
 * step begins and ends, and FinishStep turns the state of the world at that moment into hashes,
 * crossings and finishes in m_replayed. Finish runs once, whether the replay reached its end or
 * the check gave up, and sends both records through Compare.
 */
#include "game/race/CRaceReplayCheck.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/CameraTypes.h"
#include "game/core/IAutomatedTasks.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/CheckpointSet.h"
#include "game/players/CGamePlayer.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceSessionLog.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// Negative means that nothing is doctored. Relaxed order is enough because the number stands alone
// and no other data is published with it.
std::atomic<std::int32_t> g_doctoredStep{-1};

// The recorder's names of the step's start ("Dynamics Frame", the step's time) and of a body's state at a
// step's end ("DynObject": its packed placement first, then its velocities).
constexpr const char* kStepTypeName = "Dynamics Frame";
constexpr const char* kBodyTypeName = "DynObject";

// A replay longer than this many frames never reaches its end: the check gives up.
constexpr int kMaxCheckFrames = 200000;
// The replay's control is given this many frames to enter the replay.
constexpr int kEnterFrames = 50;
// Lines of differences logged; the rest are counted.
constexpr int kMaxDifferenceLines = 12;

// Walks the recorder's linked list and passes over retired types. Null when no live type has the
// name; Doctor and Update test for that before they use the result.
qvARSessionType* TypeNamed(const char* name) {
    for (qvARSessionType* type = qv_AR_FirstSessionType(); type; type = type->next) {
        if (!type->retired && std::strcmp(type->name, name) == 0) return type;
    }
    return nullptr;
}

void Log(const std::string& line) { RaceSessionLog(line.c_str(), false); }

// Appends in the order of the walk, and RaceProgressLog::BodiesHashOf later gets the lumps in that
// same order.
bool CollectObject(qvARSessionType*, void* object, const void*, std::int32_t, void* user) {
    static_cast<std::vector<QV::Lump*>*>(user)->push_back(static_cast<QV::Lump*>(object));
    return false;
}

// The walk that doctors the recording, forwards from the oldest block: a step's start ("Dynamics Frame",
// its time) comes before the items of the bodies the step moved.
struct DoctorWalk {
    qvARSessionType* stepType;
    qvARSessionType* bodyType;
    void* lump;
    // Mechanics time, not race time: the same clock as the time stored at a step's start.
    std::int32_t stepTimeMs;
    bool inStep = false;
    bool done = false;
};

// Each step start switches inStep on or off by its time, so a body item counts only between the
// wanted step's start and the next one. Looking for 5300, the starts 5290, 5300, 5310 give false,
// true, false.
bool DoctorItem(qvARSessionType* type, void* object, const void* payload, std::int32_t, void* user) {
    auto* walk = static_cast<DoctorWalk*>(user);
    if (type == walk->stepType) {
        std::int32_t time = 0;
        std::memcpy(&time, payload, sizeof time);
        walk->inStep = time == walk->stepTimeMs;
    } else if (type == walk->bodyType && object == walk->lump && walk->inStep) {
        qvPackedPlacement placement;
        // Copied out and back with memcpy, since the payload is raw bytes with no promise of
        // alignment.
        std::memcpy(&placement, payload, sizeof placement);
        placement.translation[0] += 1.0f;
        // Writes into the recorded block itself, so the playback that follows applies the moved
        // placement.
        std::memcpy(const_cast<void*>(payload), &placement, sizeof placement);
        walk->done = true;
        return true;
    }
    return false;
}

// Sixteen digits with leading zeros, so hashes line up in the log; with the terminator that takes
// 17 of the 24 characters.
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

// Null stands for a record that has no entry at this place. Gates are counted from 0 in the record
// and from 1 in the text, so gate 0 reads as "gate 1".
std::string CrossingText(const RaceRecord::Crossing* crossing) {
    if (!crossing) return "nothing";
    return "player " + std::to_string(crossing->player) + " gate " + std::to_string(crossing->gate + 1) + " at " +
           std::to_string(crossing->timeMs) + " ms";
}

std::string FinishText(const RaceRecord::Finish* finish) {
    if (!finish) return "nothing";
    return "player " + std::to_string(finish->player) + " after " + std::to_string(finish->laps) + " laps at " +
           std::to_string(finish->timeMs) + " ms";
}

}  // namespace

// Takes effect only when called before the check is constructed, because the constructor reads the
// step through Doctor.
void RaceReplayCheck_SetDoctoredStep(std::int32_t step) { g_doctoredStep.store(step, std::memory_order_relaxed); }

// The race must already be run: its cars and the first finisher's laps are copied here. Doctor
// comes last because it needs the two types and m_cars.
CRaceReplayCheck::CRaceReplayCheck(CGameRace& race, std::function<void(const Verdict&)> done)
    : m_race(race), m_doneCallback(std::move(done)) {
    m_frameType = TypeNamed(kStepTypeName);
    m_objectType = TypeNamed(kBodyTypeName);
    const RaceProgressLog& live = race.GetProgressLog();
    for (const RaceRecord::Car& car : live.GetCars()) m_cars.push_back({car, {}, 0, 0, false});
    // Every car finishes after the laps the race's first finisher had.
    if (!live.GetRecord().finishes.empty()) m_lapsToFinish = live.GetRecord().finishes.front().laps;
    CActionReplayControl::SetWatcher(this);
    Doctor();
}

// Takes the watcher out for a check destroyed before its verdict, so that the replay control is
// not left with a dangling pointer.
CRaceReplayCheck::~CRaceReplayCheck() { CActionReplayControl::SetWatcher(nullptr); }

// Turns the racing step into the mechanics time to look for, the reverse of the division in
// FinishStep. With a start at 5000 ms and steps of 10 ms, step 30 is sought at 5300 ms.
void CRaceReplayCheck::Doctor() {
    const std::int32_t step = g_doctoredStep.load(std::memory_order_relaxed);
    if (step < 0 || m_cars.empty() || !m_frameType || !m_objectType) return;
    CVehicle* vehicle = m_cars.front().car.player ? m_cars.front().car.player->GetVehicle() : nullptr;
    qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
    if (!body || !body->lump) return;
    DoctorWalk walk{m_frameType, m_objectType, body->lump,
                    m_race.GetProgressLog().GetStartMs() + step * qv_Time_GetMechanicsStepMs()};
    // The recorder's cursor rests at the oldest block outside a playback; the walk puts it back.
    if (!qv_AR_CursorAtOldest()) {
        Log("Replay check: the recording is not at its start, nothing doctored");
        AutomatedTasks_FailRun();
        return;
    }
    qv_AR_Walk(nullptr, nullptr, kQvARWalkAllTypes | kQvARWalkAllObjects | kQvARWalkForwards, DoctorItem, 0, nullptr,
               &walk, 0, nullptr, nullptr);
    Log("Replay check: the recording of player " + std::to_string(m_cars.front().car.id) + " at step " +
        std::to_string(step) + (walk.done ? " was moved a metre (a test of the check)" : " was not found to doctor"));
    // A test that doctored nothing proves nothing: it fails.
    if (!walk.done) AutomatedTasks_FailRun();
}

// Each phase posts its command once, on the way to the next phase; a phase whose condition is not
// yet met simply breaks and is tried again on the next call.
void CRaceReplayCheck::Update() {
    CActionReplayControl* replay = Race_GetReplayControl();
    if (m_done) return;
    // Finish compares whatever was played so far. Here that is nothing, so each entry in the
    // race's record counts as a difference.
    if (!replay || !m_frameType || !m_objectType) {
        Log("Replay check: no action replay to play the recording back");
        Finish();
        return;
    }
    // Counts updates over all phases and is never reset. Entering comes first, so the same counter
    // serves for its shorter limit, which is passed on the 51st update.
    if (++m_waitFrames > kMaxCheckFrames) {
        Log("Replay check: the replay never reached its live end");
        Finish();
        return;
    }
    CGameCameraGrip* grip = m_race.GetCameraGrip(0);
    switch (m_phase) {
        case Phase::kEntering:
            if (!replay->IsActive()) {
                if (m_waitFrames > kEnterFrames) {
                    Log("Replay check: the race never entered its replay");
                    Finish();
                }
                break;
            }
            Log("Replay check: playing back the recording");
            // The replay's own command: back to the recording's start at the control's jump speed.
            replay->PostCommand(CActionReplayControl::kGotoStart, false);
            m_phase = Phase::kRewinding;
            break;
        case Phase::kRewinding:
            // Play is posted only once the rewind has arrived, so that the comparison starts at
            // the oldest block.
            if (!replay->IsAtOldest()) break;
            if (grip) grip->SetCameraType(kCameraTypeAction);
            // And forwards from there at the replay's own speed.
            replay->PostCommand(CActionReplayControl::kPausePlay, false);
            // From here on the watcher callbacks take notice; blocks replayed during the rewind
            // were ignored because of the phase.
            m_phase = Phase::kPlaying;
            break;
        case Phase::kPlaying: {
            // The replay cameras take turns over the recording: the action camera, then the panning one, then
            // the placeable one.
            const float fraction = replay->GetPlayFraction();
            // A fraction of 0.2 gives the action camera, 0.5 the panning one and 0.9 the placeable
            // one.
            const int camera = fraction < 1.0f / 3.0f   ? kCameraTypeAction
                               : fraction < 2.0f / 3.0f ? kCameraTypePanning
                                                        : kCameraTypePlaceable;
            if (grip && grip->GetCameraType() != camera) grip->SetCameraType(camera);
            if (replay->IsAtLiveEnd()) {
                // A step still open at the live end has no later step start or frame end to close
                // it, so it is completed before the records are compared.
                if (m_inStep) FinishStep();
                m_inStep = false;
                Finish();
            }
            break;
        }
        case Phase::kDone:
            break;
    }
}

// Blocks count only while the replay runs forwards; paused or backwards they are skipped. In a
// frame holding steps A and B, the start of B finishes A, and OnReplayedFrame finishes B.
void CRaceReplayCheck::OnReplayedBlock(qvARSessionType* type) {
    if (m_phase != Phase::kPlaying || qv_AR_GetReplaySpeed() <= 0.0f || !type) return;
    if (type == m_frameType) {
        // Must come before the lines below, which overwrite the time and the bodies that the
        // previous step is finished with. The new step's bodies are not applied yet, so the world
        // still shows the previous step's end.
        if (m_inStep) FinishStep();
        m_inStep = true;
        m_stepBodies.clear();
        // The step's time, which the block just set: a frame of several steps finishes each at the next
        // one's start, the clock already moved on.
        m_stepTimeMs = qv_Time_GetMechanicsMs();
    } else if (type == m_objectType && m_inStep) {
        // The block just applied stands behind the cursor.
        const std::uint8_t* at = qv_AR_GetCursor();
        // Steps back onto the applied block to read its items. The cursor is then restored to
        // where it was, so the playback goes on from the right place.
        qv_AR_CursorBack();
        qv_AR_ForEachItem(qv_AR_GetCursor(), nullptr, kQvARWalkAllObjects, CollectObject, 0, &m_stepBodies);
        qv_AR_SetCursor(at);
    }
}

// Closes the frame's last step, which has no following step start in this frame to do it.
void CRaceReplayCheck::OnReplayedFrame() {
    if (m_phase != Phase::kPlaying || qv_AR_GetReplaySpeed() <= 0.0f) return;
    ++m_frames;
    if (m_inStep) FinishStep();
    m_inStep = false;
}

// Reads the vehicles and bodies as they stand in the world now, so it has to run before the replay
// applies anything of the next step.
void CRaceReplayCheck::FinishStep() {
    m_inStep = false;
    const RaceProgressLog& live = m_race.GetProgressLog();
    const std::int32_t stepMs = qv_Time_GetMechanicsStepMs();
    const std::int32_t raceTime = m_stepTimeMs - live.GetStartMs();
    // Steps from before the race's start still reach the gate test below, but they add no hash,
    // crossing or lap.
    const bool racing = live.IsStarted() && raceTime >= 0 && stepMs > 0;
    // With a start at 5000 ms and steps of 10 ms, a step at 5120 ms is racing step 12.
    const std::int32_t step = racing ? raceTime / stepMs : -1;
    if (racing) {
        ++m_steps;
        if (m_firstStep < 0) m_firstStep = step;
        m_lastStep = step;
        const std::int32_t every = RaceProgressLog_GetStateHashSteps();
        // With an interval of 50 the steps 0, 50, 100 are hashed; an interval of zero or less
        // turns hashing off and keeps the modulo from dividing by zero.
        if (every > 0 && step % every == 0)
            m_replayed.hashes.push_back(
                {step, RaceProgressLog::VehiclesHash(m_race), RaceProgressLog::BodiesHashOf(m_stepBodies)});
    }
    // The cars' moves through the gates: the race's own test, fed every replayed step (the first only
    // takes the position), the crossings counted once the race has started, laps as the race counts them.
    const CGameTrack* track = CGameTrack::GetCurrent();
    const int gates = static_cast<int>(m_race.GetCheckpointCount());
    for (Car& car : m_cars) {
        CVehicle* vehicle = car.car.player ? car.car.player->GetVehicle() : nullptr;
        const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
        if (!track || !body) continue;
        const qvV3 at{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
        // Called before the racing test because it updates car.progress, which the next step's
        // test builds on. A negative result means no crossing.
        const int crossed = CheckpointSet_UpdateProgress(*track, at, car.progress);
        if (crossed < 0 || !racing) continue;
        // Each crossing is kept, even one out of turn or after the car's finish; only the lap
        // count below asks for the gates in order.
        m_replayed.crossings.push_back({car.car.id, crossed, raceTime});
        if (car.finished || gates <= 0 || crossed != car.nextGate) continue;
        // Wraps to 0 after the last gate, and that wrap makes the lap. With three gates, crossing
        // 0, 1, 2 sets nextGate to 1, 2, 0 and counts one lap; crossing 2 while 1 is due changes
        // nothing here.
        car.nextGate = (crossed + 1) % gates;
        if (car.nextGate != 0) continue;
        ++car.laps;
        // m_lapsToFinish stays 0 when the live race had no finisher, and then the replay records
        // no finish either.
        if (m_lapsToFinish > 0 && car.laps >= m_lapsToFinish) {
            car.finished = true;
            m_replayed.finishes.push_back({car.car.id, raceTime, car.laps});
        }
    }
    m_stepBodies.clear();
}

// Uses only its arguments, so it works on any two records. With null `lines` the differences are
// still counted, just not described.
CRaceReplayCheck::Verdict CRaceReplayCheck::Compare(const RaceRecord& live, const RaceRecord& replayed,
                                                  std::vector<std::string>* lines) {
    Verdict verdict;
    auto differ = [&](std::string line) {
        // The count goes up whether or not a line is kept: the first 12 differences are written
        // out, the 13th and later ones only counted.
        if (verdict.differences++ < kMaxDifferenceLines && lines) lines->push_back("Replay check: " + std::move(line));
    };
    // The hashes by step (a step the race ran again keeps its last hash).
    std::map<std::int32_t, const RaceRecord::Hash*> liveHashes;
    std::map<std::int32_t, const RaceRecord::Hash*> replayHashes;
    for (const RaceRecord::Hash& hash : live.hashes) liveHashes[hash.step] = &hash;
    for (const RaceRecord::Hash& hash : replayed.hashes) replayHashes[hash.step] = &hash;
    // The steps of both sides together, in ascending order, so that a step only one side has is
    // met too and the lines come out in race order.
    std::set<std::int32_t> steps;
    for (const auto& entry : liveHashes) steps.insert(entry.first);
    for (const auto& entry : replayHashes) steps.insert(entry.first);
    for (const std::int32_t step : steps) {
        const auto inLive = liveHashes.find(step);
        const auto inReplay = replayHashes.find(step);
        const std::string at = "step " + std::to_string(step);
        if (inReplay == replayHashes.end()) {
            differ(at + " logged by the race, never played back");
        } else if (inLive == liveHashes.end()) {
            differ(at + " played back, never logged by the race");
        } else {
            ++verdict.hashesCompared;
            const RaceRecord::Hash& a = *inLive->second;
            const RaceRecord::Hash& b = *inReplay->second;
            if (a.vehicles != b.vehicles || a.bodies != b.bodies)
                differ(at + ": vehicles " + Hex(a.vehicles) + ", played back " + Hex(b.vehicles) + "; bodies " +
                       Hex(a.bodies) + ", played back " + Hex(b.bodies));
        }
    }
    // Compared by place in the list, not matched up. If the race had A, B, C and the replay A, C,
    // then place 2 differs (B against C) and place 3 too (C against nothing): two differences,
    // with two pairs compared.
    const std::size_t crossings = std::max(live.crossings.size(), replayed.crossings.size());
    for (std::size_t i = 0; i < crossings; ++i) {
        const RaceRecord::Crossing* a = i < live.crossings.size() ? &live.crossings[i] : nullptr;
        const RaceRecord::Crossing* b = i < replayed.crossings.size() ? &replayed.crossings[i] : nullptr;
        if (a && b) ++verdict.crossingsCompared;
        if (!a || !b || !(*a == *b))
            differ("crossing " + std::to_string(i + 1) + ": the race had " + CrossingText(a) + ", the replay " +
                   CrossingText(b));
    }
    const std::size_t finishes = std::max(live.finishes.size(), replayed.finishes.size());
    for (std::size_t i = 0; i < finishes; ++i) {
        const RaceRecord::Finish* a = i < live.finishes.size() ? &live.finishes[i] : nullptr;
        const RaceRecord::Finish* b = i < replayed.finishes.size() ? &replayed.finishes[i] : nullptr;
        if (a && b) ++verdict.finishesCompared;
        if (!a || !b || !(*a == *b))
            differ("finish " + std::to_string(i + 1) + ": the race had " + FinishText(a) + ", the replay " + FinishText(b));
    }
    // With 15 differences, 12 lines are followed by one that says 3 more.
    if (verdict.differences > kMaxDifferenceLines && lines)
        lines->push_back("Replay check: and " + std::to_string(verdict.differences - kMaxDifferenceLines) +
                         " differences more");
    verdict.passed = verdict.differences == 0;
    return verdict;
}

void CRaceReplayCheck::Finish() {
    if (m_done) return;
    // Set before the callback at the end, so that a call back into Update or Finish from there
    // returns at once.
    m_done = true;
    m_phase = Phase::kDone;
    CActionReplayControl::SetWatcher(nullptr);
    std::vector<std::string> lines;
    Verdict verdict = Compare(m_race.GetProgressLog().GetRecord(), m_replayed, &lines);
    // Compare sees only the records, so the number of frames is filled in here.
    verdict.framesPlayed = m_frames;
    Log("Replay check: played back " + std::to_string(m_frames) + " frames, " + std::to_string(m_steps) +
        " racing steps from " + std::to_string(m_firstStep) + " to " + std::to_string(m_lastStep) + "; " +
        std::to_string(verdict.hashesCompared) + " state hashes, " + std::to_string(verdict.crossingsCompared) +
        " crossings and " + std::to_string(verdict.finishesCompared) + " finishes compared");
    for (const std::string& line : lines) {
        Log(line);
        qv_Log("%s", line.c_str());
    }
    if (verdict.passed) {
        Log("Replay check: passed");
    } else {
        const std::string line = "Replay check: failed (" + std::to_string(verdict.differences) + (verdict.differences == 1 ? " difference)" : " differences)");
        Log(line);
        qv_Log("%s", line.c_str());
        AutomatedTasks_FailRun();
    }
    // Comes last, when the verdict is logged and a failure already marked on the run.
    if (m_doneCallback) m_doneCallback(verdict);
}
