// The replay check's verdict: a played-back race passes only when it gives the live race's state hashes at
// the same steps, its gate crossings and its finishes in the same order; every other record is a difference
// with a line that says what the race had and what the replay had.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/race/CRaceReplayCheck.h"

namespace {

// Compares a fixed race record with a changed copy of it and checks the verdict's counts as well
// as the wording of the lines. LiveRace builds a new record on each call, so a case can alter its
// replayed copy while the live side stays whole. The table holds one kind of change per case; the
// other two tests take the cap on the lines and a replay with nothing in it.
RaceRecord LiveRace() {
    RaceRecord race;
    race.hashes = {{0, 0x11, 0x21}, {25, 0x12, 0x22}, {50, 0x13, 0x23}};
    // Player, gate counted from 0, time in ms: {2, 1, 1200} is reported as player 2 gate 2, since
    // the lines number gates from 1.
    race.crossings = {{2, 0, 400}, {5, 0, 440}, {2, 1, 1200}, {5, 1, 1280}};
    race.finishes = {{2, 30000, 1}, {5, 30400, 1}};
    return race;
}

struct Case {
    const char* name;
    std::function<void(RaceRecord&)> change;  // of the played-back race
    int differences;
    const char* line;  // in the lines, when differences > 0
};

TEST(CRaceReplayCheck, APlayedBackRacePassesOnlyWhenItGivesTheRaceItRecorded) {
    const Case cases[] = {
        {"the same race", [](RaceRecord&) {}, 0, ""},
        {"a body's hash", [](RaceRecord& r) { r.hashes[1].bodies = 0x99; }, 1,
         "Replay check: step 25: vehicles 0000000000000012, played back 0000000000000012; bodies "
         "0000000000000022, played back 0000000000000099"},
        {"a step never played back", [](RaceRecord& r) { r.hashes.erase(r.hashes.begin()); }, 1,
         "Replay check: step 0 logged by the race, never played back"},
        {"a step the race never logged", [](RaceRecord& r) { r.hashes.push_back({75, 1, 2}); }, 1,
         "Replay check: step 75 played back, never logged by the race"},
        {"a crossing later", [](RaceRecord& r) { r.crossings[2].timeMs += 40; }, 1,
         "Replay check: crossing 3: the race had player 2 gate 2 at 1200 ms, the replay player 2 gate 2 at 1240 ms"},
        {"a crossing missing", [](RaceRecord& r) { r.crossings.pop_back(); }, 1,
         "Replay check: crossing 4: the race had player 5 gate 2 at 1280 ms, the replay nothing"},
        {"the finish order swapped", [](RaceRecord& r) { std::swap(r.finishes[0], r.finishes[1]); }, 2,
         "Replay check: finish 1: the race had player 2 after 1 laps at 30000 ms, the replay player 5 after 1 laps "
         "at 30400 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceRecord replayed = LiveRace();
        c.change(replayed);
        std::vector<std::string> lines;
        const CRaceReplayCheck::Verdict verdict = CRaceReplayCheck::Compare(LiveRace(), replayed, &lines);
        EXPECT_EQ(verdict.passed, c.differences == 0);
        // Erasing step 0 makes one difference, not three, since hashes are paired by step number;
        // swapping the two finishes makes two, since those are paired by place.
        EXPECT_EQ(verdict.differences, c.differences);
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.differences));
        if (c.differences > 0) {
            // ASSERT ends the test when there is no line, as front() on an empty vector is
            // undefined.
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), c.line);
        }
    }
}

TEST(CRaceReplayCheck, ManyDifferencesAreCountedPastTheLinesLogged) {
    RaceRecord live;
    RaceRecord replayed;
    for (int i = 0; i < 40; ++i) {
        live.hashes.push_back({i * 25, 1, 2});
        replayed.hashes.push_back({i * 25, 1, 3});
    }
    std::vector<std::string> lines;
    const CRaceReplayCheck::Verdict verdict = CRaceReplayCheck::Compare(live, replayed, &lines);
    EXPECT_FALSE(verdict.passed);
    EXPECT_EQ(verdict.differences, 40);
    EXPECT_EQ(verdict.hashesCompared, 40);
    // Twelve differences get a line each and the thirteenth line counts the rest: 40 - 12 = 28.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines.back(), "Replay check: and 28 differences more");
}

TEST(CRaceReplayCheck, AnEmptyReplayOfARaceFails) {
    // Without a vector for the lines the count must still be complete: every hash, crossing and
    // finish of the live race is one difference.
    const CRaceReplayCheck::Verdict verdict = CRaceReplayCheck::Compare(LiveRace(), RaceRecord(), nullptr);
    EXPECT_FALSE(verdict.passed);
    EXPECT_EQ(verdict.differences, 3 + 4 + 2);
}

}  // namespace
