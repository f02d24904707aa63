// RaceProgressLog: what a race did, as lines of the session log, so that a run without anyone watching
// (a benchmark, a scripted run, a test) can be read afterwards and two runs compared.
//
// Lines (times are mechanics milliseconds since the race started, the count-down's end):
//   "Race progress: started with N cars, G checkpoints, at M ms of mechanics time"
//   "Race progress: player P (car) checkpoint C at T ms"       each gate crossing the rules are given
//   "Race progress: player P (car) lap L in T ms"              the last gate after all the others in order
//   "Race progress: player P (car) finished at T ms, position N"
//   "Race state: step S vehicles H bodies H"                    every kRaceStateHashSteps mechanics steps (or
//                                                               RaceProgressLog_SetStateHashSteps's), in
//                                                               runs on the virtual clock or automated
//   "Race result: player P (car) laps L, finished yes|no, end E, time T ms, position N, distance D, best lap B ms,
//    driver K"                                                  E says how the car's race ended: "finish";
//                                                               "out of time" (the rules' time limit);
//                                                               "rules" (the rules ended the race first);
//                                                               "quit" (the race was left before its end);
//                                                               B is its fastest whole lap (0: none), K who
//                                                               drove it: "human", "computer" or "computer
//                                                               (human's car)" (a run nobody plays)
//   "Race result: the human's car, player P (car), covered D"  for each local human
//   "Race progress: player P (car) driver D thrown out at T ms: C, forward speed A to B m/s, sideways change X m/s"
//                                                               a seated driver figure D (0, 1) leaving its
//                                                               seat; C is "wrecked" for a wrecked car, else
//                                                               "crash"; the speeds are the car's, along its
//                                                               own axes, at the step before and now
//   "Race result: U racing updates"                             the updates of the racing phase
//   "Race result: loose bodies N moved, the longest rise without a push T ms (B)"
//   "Race result: loose bodies at the end at most D m across from the cars' path (B), at most H m above it (B)"
//                                                               in runs on the virtual clock or automated
//                                                               (CRaceLooseBodyWatch.h)
//   "Race activity: <what> N"                                   every RaceActivity counter, after them
//   "Race progress: closing the window after U racing updates"  a scripted run's end
//   "Race progress: closing the window N frames after the results"  a run closed after its results
// The state hashes cover the position and velocity of the race's vehicles, and of every physics body, in the
// order the race and the physics keep them: two runs that step the same world give the same hashes.
//
// Owned by the race, fed from its step (game-update thread only); it reads, it never changes the race.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_Vector.h"
#include "game/race/CRaceLooseBodyWatch.h"

class CGamePlayer;
class CGamePlayerManager;
class CGameRace;
namespace QV {
class Lump;
}

// What a race did, kept beside its lines for a comparison with the race its recording plays back
// (CRaceReplayCheck): the state hashes, every gate crossing and the finishes, in the order they happened.
struct RaceRecord {
    struct Hash {
        std::int32_t step = 0;
        std::uint64_t vehicles = 0;
        std::uint64_t bodies = 0;
    };
    struct Crossing {
        std::int32_t player = 0;
        int gate = 0;  // 0-based, as the rules' checkpoint index less one
        std::int32_t timeMs = 0;
        bool operator==(const Crossing&) const = default;
    };
    struct Finish {
        std::int32_t player = 0;
        std::int32_t timeMs = 0;
        int laps = 0;
        bool operator==(const Finish&) const = default;
    };
    // A racing car as the lines name it.
    struct Car {
        CGamePlayer* player = nullptr;
        std::int32_t id = 0;
        std::string name;
    };
    std::vector<Hash> hashes;
    std::vector<Crossing> crossings;
    std::vector<Finish> finishes;
};

// Steps between two state hashes: 25 steps of 40 ms, a second of racing.
constexpr std::int32_t kRaceStateHashSteps = 25;
// Another number of steps between two state hashes (1: every step; 0 or less: the default), for a run
// compared with another step by step: any run then logs them. Any thread; read by the race.
void RaceProgressLog_SetStateHashSteps(std::int32_t steps);
std::int32_t RaceProgressLog_GetStateHashSteps();

// A scripted run with nobody to close the window closes it after this many racing updates of its race
// (0: never), however long the start-up and the race's loading took. Any thread; read by the race.
void RaceProgressLog_CloseAfterRacingUpdates(std::uint32_t updates);
// Or this many frames after the race's results are in (0: never): every car has finished (the rules end
// the race), or the race has stopped at the local humans' finish; the results screen shows meanwhile.
void RaceProgressLog_CloseAfterResults(std::uint32_t frames);

class RaceProgressLog {
public:
    // Made with its race: the race's activity counters start from 0.
    RaceProgressLog();
    // Once per mechanics step, after the step's checkpoint crossings were handed to the rules.
    void OnStep(CGameRace& race);
    // Once per update of the racing phase (a benchmark's report has one row for each); closes the window
    // once the racing updates reach the run's limit (RaceProgressLog_CloseAfterRacingUpdates).
    void OnRacingUpdate();
    // A crossing of checkpoint `index` (0-based) by the player, as the race hands it to the rules.
    void OnCrossing(const CGamePlayer& player, int index, int checkpointCount);
    // The rules ended the race (every car finished, or its time ran out): the finishes and end messages
    // of this very step are taken from the players, then the results block.
    void OnRulesEnd();
    // The results block, once (the race ending or being left, whichever comes first); the cars that had
    // not finished by then were still racing when the race was left.
    void LogResults();
    // The race stopped after its win screen (the clock is paused: no car moves any more): the run that
    // closes after its results closes now as it would after the rules' end.
    void OnRaceStopped();
    // The hash of the position and velocity of every vehicle of the race, and of every physics body.
    static std::uint64_t VehiclesHash(CGameRace& race);
    static std::uint64_t BodiesHash();
    // The bodies' part of the hash over the bodies of these lumps, in this order (a lump without a body
    // adds nothing): the same value BodiesHash gives when they are every body, in the physics' order.
    static std::uint64_t BodiesHashOf(const std::vector<QV::Lump*>& lumps);

    // What the race did so far (hashes only in the runs that log them), its racing cars, and the mechanics
    // time its racing started at (valid once started).
    const RaceRecord& GetRecord() const { return m_record; }
    std::vector<RaceRecord::Car> GetCars() const;
    bool IsStarted() const { return m_started; }
    // The racing updates the race has run so far.
    std::int64_t GetRacingUpdates() const { return m_racingUpdates; }
    std::int32_t GetStartMs() const { return m_startMs; }

private:
    struct Car {
        // Read only while the race steps: the results may be logged after the players went.
        CGamePlayer* player = nullptr;
        bool localHuman = false;
        std::int32_t id = 0;
        std::string name;
        int nextGate = 0;           // 0-based index of the gate expected next
        int laps = 0;
        std::int32_t lapStart = 0;  // race time the current lap began
        std::int32_t bestLap = 0;   // the fastest whole lap so far, 0 before the first
        const char* driver = "";    // who drives it (the results' "driver" field)
        bool finished = false;
        std::int32_t finishTime = 0;
        std::int32_t endMessage = 0;  // the rules' end-game message for the car's seat
        std::int32_t position = 0;
        bool hasLast = false;
        qvV3 last{};
        float distance = 0.0f;
        // The car body's world velocity at the step before, and its figures' states then.
        bool hasVelocity = false;
        qvV3 lastVelocity{};
        std::vector<std::int32_t> figureStates;
    };
    Car* Find(const CGamePlayer& player);
    // Reads the car's finish and end message from its player (the race is stepping).
    void NoteEnd(Car& car);
    // Logs each of the car's seated figures that left its seat since the step before.
    void NoteDriversThrownOut(Car& car);
    void WriteResults(const char* unfinishedEnd);
    // Asks for the window's close once the results are in, when the run closes after its results.
    void CloseAfterResults();
    std::int32_t RaceTime() const;
    void Start(CGameRace& race);

    bool m_started = false;
    bool m_resultsLogged = false;
    bool m_closeAsked = false;
    std::int32_t m_startMs = 0;
    std::vector<Car> m_cars;
    std::int64_t m_racingUpdates = 0;
    CRaceLooseBodyWatch m_looseBodies;
    RaceRecord m_record;
};
