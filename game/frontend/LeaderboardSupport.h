// The front end's pieces around the script object "leaderboard": the developer's random test score, the
// reading of a board's name into career or multiplayer figures, a match's rating step, and a board's
// definition with the platform's leaderboard service.
//
// Threads: main thread (the draws step the engine's current generator).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The test score's detail values for a game type ("career" or "multiplayer") and a race kind, each from
// fresh draws of the engine's current generator.
std::vector<std::int32_t> Leaderboard_TestScoreDetails(const std::string& gameType, const std::string& raceKind);
// Submits a random score (forced update) with those details when the platform has a leaderboard service.
void SubmitTestLeaderboardScore(const std::string& gameType, const std::string& raceKind);
// A career board's name ("CAREER", two numbers, the difficulty, joined by "x") fills the two numbers and
// the difficulty (1 easy, 2 normal, 3 else) and gives 0; any other fills the game mode of its second
// token into out[0] and gives 1.
int DecodeLeaderboardName(const std::string& name, std::int32_t out[3]);
// One rating step between two players' ratings (the larger step in matches of fewer than three).
void RateMatchResult(std::int32_t* ratingA, std::int32_t* ratingB, std::int32_t players);
// Asks the platform's leaderboard service, when there is one, to define the board.
void DefineLeaderboard(std::int32_t number, const std::string& name);
