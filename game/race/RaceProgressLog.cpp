/*
 * Follows the cars of one race, writes their progress to the session log and collects hashes,
 * crossings and finishes in a record. OnStep starts the log on the first step that finds racing
 * under way, then polls each car's position, end state and driver figures; OnCrossing adds gates
 * and laps. The results are written once, by OnRulesEnd or LogResults, whichever comes first. The
 * settings for the hash interval and for closing the window are process-wide atomics, shared by
 * every log.
 */
#include "game/race/RaceProgressLog.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "game/core/IAutomatedTasks.h"
#include "game/core/IGameApplication.h"
#include "game/core/drivers/IVehicleDriverFigure.h"
#include "game/core/race/RaceActivity.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceSessionLog.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"

namespace {

// Police cars and trailers race nobody: they have no laps to log.
bool Races(const CGamePlayer& player) {
    return player.GetKind() != kVehiclePlayer_Police && player.GetKind() != kVehiclePlayer_Passive;
}

void Log(const char* text) { RaceSessionLog(text, false); }

// The rules' end-game message of a seat whose race time ran out ("end_game_message.lose_time").
constexpr std::int32_t kQvEndMessageOutOfTime = 2;

// Zero switches either way of closing the window off.
std::atomic<std::uint32_t> g_closeAfterRacingUpdates{0};
std::atomic<std::uint32_t> g_closeAfterResultsFrames{0};

// Who drives the player's car, as the results name it.
const char* DriverKind(const CGamePlayer& player) {
    // The results are string literals, so a Car can keep the bare pointer for as long as it lives.
    if (!player.IsLocalHuman()) return player.IsAI(false) ? "computer" : "human";
    return AutomatedTasks_AIDrives() ? "computer (human's car)" : "human";
}
// OnStep divides by this, so the setter stores the default in place of zero or a negative number.
std::atomic<std::int32_t> g_stateHashSteps{kRaceStateHashSteps};

std::atomic<bool> g_stateHashesAsked{false};

// The state hashes are for runs that are compared with each other: on the virtual clock, automated, or
// asked for.
bool LogsStateHashes() {
    IGameApplication* application = IGameApplication::GetInstance();
    return g_stateHashesAsked.load(std::memory_order_relaxed) || qv_VirtualClock_IsInstalled() ||
           (application && application->GetAutomatedTasks());
}

// Adds six floats per body, the matrix's translation row and then the velocity, so two bodies give
// twelve. Orientation is not included. The order of the pushes is part of the hash: changing it
// makes new hashes differ from those logged before.
void AppendBody(std::vector<float>& out, const qvPhysicsData& body) {
    for (int axis = 0; axis < 3; ++axis) out.push_back(body.worldMatrix.m[3][axis]);
    out.push_back(body.velocity.x);
    out.push_back(body.velocity.y);
    out.push_back(body.velocity.z);
}

// Has the shape qv_Physics_ForEachBody calls, with the float vector passed through the user
// pointer. A lump without a physics object adds nothing, not even a placeholder.
void AppendLumpBody(QV::Lump* lump, void* user) {
    if (lump && lump->physicsObject) AppendBody(*static_cast<std::vector<float>*>(user), *lump->physicsObject);
}

}  // namespace

// Goes by vehicle index and skips vehicles without a body. The raw bytes are hashed, so the
// smallest difference in a single float, even 0.0 against -0.0, changes the result.
std::uint64_t RaceProgressLog::VehiclesHash(CGameRace& race) {
    std::vector<float> values;
    for (int i = 0; i < race.GetVehicleCount(); ++i) {
        const CVehicle* vehicle = race.GetVehicle(i);
        if (const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr) AppendBody(values, *body);
    }
    return qv_FNV64_Bytes(values.data(), values.size() * sizeof(float));
}

// The values follow the order in which the bodies are visited, so the same bodies visited in
// another order give another hash.
std::uint64_t RaceProgressLog::BodiesHash() {
    std::vector<float> values;
    qv_Physics_ForEachBody(&AppendLumpBody, &values, 0);
    return qv_FNV64_Bytes(values.data(), values.size() * sizeof(float));
}

// Each lump adds the same six floats as in BodiesHash, so the two agree when the list holds the
// same lumps in the visiting order. A lump listed twice counts twice.
std::uint64_t RaceProgressLog::BodiesHashOf(const std::vector<QV::Lump*>& lumps) {
    std::vector<float> values;
    for (QV::Lump* lump : lumps) AppendLumpBody(lump, &values);
    return qv_FNV64_Bytes(values.data(), values.size() * sizeof(float));
}

// Empty until Start has run. The player pointers are copied as they are and give no ownership.
std::vector<RaceRecord::Car> RaceProgressLog::GetCars() const {
    std::vector<RaceRecord::Car> cars;
    for (const Car& car : m_cars) cars.push_back({car.player, car.id, car.name});
    return cars;
}

std::int32_t RaceProgressLog_GetStateHashSteps() { return g_stateHashSteps.load(std::memory_order_relaxed); }

// A positive number sets the interval and also turns the hashes on for runs that would not log
// them otherwise. Zero or less goes back to the default interval and withdraws that request.
void RaceProgressLog_SetStateHashSteps(std::int32_t steps) {
    g_stateHashSteps.store(steps > 0 ? steps : kRaceStateHashSteps, std::memory_order_relaxed);
    g_stateHashesAsked.store(steps > 0, std::memory_order_relaxed);
}

void RaceProgressLog_CloseAfterRacingUpdates(std::uint32_t updates) {
    g_closeAfterRacingUpdates.store(updates, std::memory_order_relaxed);
}

void RaceProgressLog_CloseAfterResults(std::uint32_t frames) {
    g_closeAfterResultsFrames.store(frames, std::memory_order_relaxed);
}

void RaceProgressLog::OnRacingUpdate() {
    ++m_racingUpdates;
    const std::uint32_t limit = g_closeAfterRacingUpdates.load(std::memory_order_relaxed);
    // Testing for equality rather than "at least" makes the request go out on one update only:
    // with a limit of 300 it is the 300th, and update 301 passes by.
    if (limit == 0 || m_racingUpdates != static_cast<std::int64_t>(limit)) return;
    char line[96];
    std::snprintf(line, sizeof line, "Race progress: closing the window after %u racing updates", limit);
    Log(line);
    // The window's own close-after-frames closes it at the next frame, as it closes a run that counts frames.
    qv_Window_SetCloseAfterFrames(1);
}

// Matches by address. Null is an ordinary answer: police, trailers and players added after Start
// have no entry. The pointer leads into m_cars and holds only while that vector is not refilled.
RaceProgressLog::Car* RaceProgressLog::Find(const CGamePlayer& player) {
    for (Car& car : m_cars) {
        if (car.player == &player) return &car;
    }
    return nullptr;
}

// The activity counters are process-wide, so they are zeroed here for WriteResults to report what
// happened since this log was made.
RaceProgressLog::RaceProgressLog() { RaceActivity_Reset(); }

// Counts from m_startMs, so it has a meaning only after Start. WriteResults can run without a
// start, but then has no cars and does not call this.
std::int32_t RaceProgressLog::RaceTime() const { return qv_Time_GetMechanicsMs() - m_startMs; }

// Takes the list of cars once, in the player manager's order. A car's index in m_cars is also the
// number under which OnStep reports it to the loose body watch, so entries must not be reordered
// or removed during the race.
void RaceProgressLog::Start(CGameRace& race) {
    m_started = true;
    m_startMs = qv_Time_GetMechanicsMs();
    m_cars.clear();
    m_looseBodies = CRaceLooseBodyWatch();
    m_record = RaceRecord();
    if (CGamePlayerManager* players = race.GetPlayerManager()) {
        for (CGamePlayer* player : players->GetAllPlayers()) {
            if (!player || !Races(*player)) continue;
            Car car;
            car.player = player;
            car.localHuman = player->IsLocalHuman();
            car.driver = DriverKind(*player);
            car.id = player->GetId();
            const CVehicle* vehicle = player->GetVehicle();
            car.name = vehicle ? vehicle->GetVehicleName() : std::string("?");
            m_cars.push_back(car);
        }
    }
    char line[128];
    std::snprintf(line, sizeof line, "Race progress: started with %zu cars, %d checkpoints, at %d ms of mechanics time",
                  m_cars.size(), static_cast<int>(race.GetCheckpointCount()), m_startMs);
    Log(line);
}

void RaceProgressLog::OnStep(CGameRace& race) {
    if (!m_started) {
        if (!race.IsRacingStarted()) return;
        // The step goes on after starting, so the first measurements are taken at race time 0 and
        // a watched run logs a hash for step 0.
        Start(race);
    }
    char line[192];
    const bool watched = LogsStateHashes();
    for (std::size_t i = 0; i < m_cars.size(); ++i) {
        Car& car = m_cars[i];
        qvV3 at{};
        if (car.player->GetVehiclePosition(&at)) {
            // Distance is the sum of straight lines between steps. The first known position only
            // sets the starting point; after steps without a position, the next one adds the
            // straight line across the gap.
            if (car.hasLast) car.distance += qv_V3_Distance(at, car.last);
            car.last = at;
            car.hasLast = true;
            if (watched) m_looseBodies.AddCarPosition(i, at);
        }
        NoteEnd(car);
        NoteDriversThrownOut(car);
    }
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    if (watched) {
        // Taken from the race's vehicles and not from m_cars, so vehicles that are not logged as
        // racing are handed over too. The watch gets this step's car positions, in the loop above,
        // before its own step.
        std::vector<const qvPhysicsObject*> carBodies;
        for (int i = 0; i < race.GetVehicleCount(); ++i) {
            const CVehicle* vehicle = race.GetVehicle(i);
            if (const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr) carBodies.push_back(body);
        }
        m_looseBodies.OnStep(carBodies, step);
    }
    // With a 10 ms step and an interval of 100, race time 1000 ms is step 100 and is hashed, while
    // 1010 ms is step 101 and is not. The test on step avoids a division by zero.
    const std::int32_t steps = step > 0 ? RaceTime() / step : 0;
    if (steps % g_stateHashSteps.load(std::memory_order_relaxed) == 0 && watched) {
        const RaceRecord::Hash hash{steps, VehiclesHash(race), BodiesHash()};
        m_record.hashes.push_back(hash);
        std::snprintf(line, sizeof line, "Race state: step %d vehicles %016" PRIx64 " bodies %016" PRIx64, steps,
                      hash.vehicles, hash.bodies);
        Log(line);
    }
}

// Every crossing by a logged car is written and recorded, also one out of order or after the
// finish; only the lap count below is strict. The log numbers gates from 1, the record keeps the
// index from 0.
void RaceProgressLog::OnCrossing(const CGamePlayer& player, int index, int checkpointCount) {
    Car* car = m_started ? Find(player) : nullptr;
    if (!car) return;
    char line[160];
    std::snprintf(line, sizeof line, "Race progress: player %d (%s) checkpoint %d at %d ms", car->id, car->name.c_str(),
                  index + 1, RaceTime());
    Log(line);
    m_record.crossings.push_back({car->id, index, RaceTime()});
    // Laps as the lap race counts them: every gate in order, the last one closing the lap; none after the
    // car's finish (a finished computer car drives on round the loop).
    if (car->finished || checkpointCount <= 0 || index != car->nextGate) return;
    // With three checkpoints, crossing 0, 1, 2 moves nextGate to 1, 2 and back to 0, which closes
    // the lap. Crossing 0, 2, 1 leaves it at 2, so gate 2 has to be crossed again.
    car->nextGate = (index + 1) % checkpointCount;
    if (car->nextGate != 0) return;
    ++car->laps;
    const std::int32_t now = RaceTime();
    std::snprintf(line, sizeof line, "Race progress: player %d (%s) lap %d in %d ms", car->id, car->name.c_str(), car->laps,
                  now - car->lapStart);
    Log(line);
    const std::int32_t lap = now - car->lapStart;
    // Zero stands for no lap yet. Laps of 62000, 60500 and 61000 ms leave 60500 here.
    if (car->bestLap == 0 || lap < car->bestLap) car->bestLap = lap;
    car->lapStart = now;
}

// Position and end message are refreshed on every call, also after the finish, so the results show
// the latest ones. The finish itself is taken once, at the first call that finds the race
// completed, and its time and lap count stay fixed in the record.
void RaceProgressLog::NoteEnd(Car& car) {
    car.position = car.player->GetRacePosition();
    car.endMessage = car.player->GetEndGameMessage();
    if (car.finished || !car.player->IsRaceCompleted()) return;
    car.finished = true;
    car.finishTime = RaceTime();
    m_record.finishes.push_back({car.id, car.finishTime, car.laps});
    char line[160];
    std::snprintf(line, sizeof line, "Race progress: player %d (%s) finished at %d ms, position %d", car.id,
                  car.name.c_str(), car.finishTime, car.position);
    Log(line);
}

// Compares each figure's state with the one stored on the previous call and logs the change from
// seated to anything else. Because the state is stored afterwards, a driver is reported once
// unless he is seated again in between.
void RaceProgressLog::NoteDriversThrownOut(Car& car) {
    CVehicle* vehicle = car.player->GetVehicle();
    const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
    if (!body) return;
    const std::vector<std::unique_ptr<IVehicleDriverFigure>>& figures = vehicle->GetDriverFigures();
    // Seats that are new since the last call start as seated; the stored states of the others are
    // kept.
    car.figureStates.resize(figures.size(), kDriverFigure_Seated);
    // A replay puts the figures where they were: no driver leaves a seat then.
    const bool live = !qv_AR_IsPlayingBack();
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const std::int32_t state = figures[i] ? figures[i]->GetState() : kDriverFigure_Seated;
        // Without a velocity from an earlier call there is no speed before the crash to show, so
        // the first call only stores. During playback the states are stored all the same, so
        // changes made by a replay are not reported when it ends.
        if (live && car.hasVelocity && car.figureStates[i] == kDriverFigure_Seated && state != kDriverFigure_Seated) {
            // The car's own axes now: x across, z forward.
            const qvM34& m = body->worldMatrix;
            const qvV3 x{m.m[0][0], m.m[0][1], m.m[0][2]};
            const qvV3 z{m.m[2][0], m.m[2][1], m.m[2][2]};
            // For a level car facing along world z, a velocity going from (0, 0, 20) to (3, 0, 5)
            // logs forward speed 20.0 to 5.0 and sideways change 3.0.
            const qvV3 change{body->velocity.x - car.lastVelocity.x, body->velocity.y - car.lastVelocity.y,
                              body->velocity.z - car.lastVelocity.z};
            char line[256];
            std::snprintf(
                line, sizeof line,
                "Race progress: player %d (%s) driver %zu thrown out at %d ms: %s, forward speed %.1f to %.1f "
                "m/s, sideways change %.1f m/s",
                car.id, car.name.c_str(), i, RaceTime(), vehicle->IsWrecked() ? "wrecked" : "crash",
                static_cast<double>(qv_V3_Dot(car.lastVelocity, z)), static_cast<double>(qv_V3_Dot(body->velocity, z)),
                static_cast<double>(qv_V3_Dot(change, x)));
            Log(line);
        }
        car.figureStates[i] = state;
    }
    // Stored after the loop, which still needs the velocity of the previous call.
    car.lastVelocity = body->velocity;
    car.hasVelocity = true;
}

void RaceProgressLog::OnRulesEnd() {
    if (!m_started || m_resultsLogged) return;
    // Picks up finishes and end messages that came after the last step, before the results are
    // written from them.
    for (Car& car : m_cars) NoteEnd(car);
    WriteResults("rules");
    CloseAfterResults();
}

// Asks for the close even if no results were written; m_closeAsked keeps a request already made by
// OnRulesEnd from being repeated.
void RaceProgressLog::OnRaceStopped() {
    if (m_started) CloseAfterResults();
}

void RaceProgressLog::CloseAfterResults() {
    const std::uint32_t frames = g_closeAfterResultsFrames.load(std::memory_order_relaxed);
    if (frames == 0 || m_closeAsked) return;
    m_closeAsked = true;
    char line[96];
    std::snprintf(line, sizeof line, "Race progress: closing the window %u frames after the results", frames);
    Log(line);
    qv_Window_CloseWithinFrames(qv_System_GetFrameCount(), frames);
}

void RaceProgressLog::LogResults() {
    // A race closed during its count-down has no cars' results yet, but still says what its racing
    // updates did (a fast machine runs a short scripted race's updates before the start signal).
    if (m_resultsLogged || (!m_started && m_racingUpdates == 0)) return;
    // Works from what the last NoteEnd stored and reads no player. A car that neither finished nor
    // ran out of time is listed as ended by "quit".
    WriteResults("quit");
}

// Needs only the log's own data and the process-wide counters. The flag set first keeps both
// callers from writing a second set of results.
void RaceProgressLog::WriteResults(const char* unfinishedEnd) {
    m_resultsLogged = true;
    char line[288];
    for (const Car& car : m_cars) {
        // A finish outranks the end message, and the caller's word comes last: an unfinished car
        // with message 2 reads "out of time" even when the caller passes "rules".
        const char* end = car.finished                               ? "finish"
                          : car.endMessage == kQvEndMessageOutOfTime ? "out of time"
                                                                     : unfinishedEnd;
        std::snprintf(line, sizeof line,
                      "Race result: player %d (%s) laps %d, finished %s, end %s, time %d ms, position %d, distance %.1f, "
                      "best lap %d ms, driver %s",
                      car.id, car.name.c_str(), car.laps, car.finished ? "yes" : "no", end,
                      car.finished ? car.finishTime : RaceTime(), car.position, static_cast<double>(car.distance),
                      car.bestLap, car.driver);
        Log(line);
        if (car.localHuman) {
            std::snprintf(line, sizeof line, "Race result: the human's car, player %d (%s), covered %.1f", car.id,
                          car.name.c_str(), static_cast<double>(car.distance));
            Log(line);
        }
    }
    std::snprintf(line, sizeof line, "Race result: %lld racing updates", static_cast<long long>(m_racingUpdates));
    Log(line);
    // The same condition decides in OnStep whether the watch is fed, so these lines are left out
    // of runs that gave it nothing.
    if (LogsStateHashes()) {
        const CRaceLooseBodyWatch::Summary bodies = m_looseBodies.Summarise();
        std::snprintf(line, sizeof line,
                      "Race result: loose bodies %d moved, the longest rise without a push %d ms (%s)", bodies.moved,
                      bodies.longestRiseMs, bodies.longestRiseBody.empty() ? "none" : bodies.longestRiseBody.c_str());
        Log(line);
        std::snprintf(line, sizeof line,
                      "Race result: loose bodies at the end at most %.1f m across from the cars' path (%s), at most "
                      "%.1f m above it (%s)",
                      static_cast<double>(bodies.farthestAcross),
                      bodies.farthestBody.empty() ? "none" : bodies.farthestBody.c_str(),
                      static_cast<double>(bodies.highestAbove),
                      bodies.highestBody.empty() ? "none" : bodies.highestBody.c_str());
        Log(line);
    }
    // Relies on the activities being numbered from 0 without gaps. Those with a count of zero are
    // written too.
    for (int what = 0; what < kRaceActivityCount; ++what) {
        const auto activity = static_cast<RaceActivity>(what);
        std::snprintf(line, sizeof line, "Race activity: %s %lld", RaceActivity_Name(activity),
                      static_cast<long long>(RaceActivity_Get(activity)));
        Log(line);
    }
    for (const auto& [name, count] : RaceActivity_GetNamed()) {
        // The name is cut at 120 characters so that the count after it still fits: 15 for the
        // heading, 120, a space and at most 20 for the number make 156 of the 288 bytes.
        std::snprintf(line, sizeof line, "Race activity: %.120s %lld", name.c_str(), static_cast<long long>(count));
        Log(line);
    }
}
