// GameEvent and GameEventQueue: what happened in the race during one simulation step (a checkpoint
// passed, a player wasted, a ped killed), carried from the native code to the rules script, which reads
// the step's events in its "process_frame".
//
// The game rules own one queue and make it the current one for their life; GameEvents_Push appends to the
// current queue. The queue grows as needed and the rules empty it after every "process_frame". The types
// are the keys of the script's table "events":
//
//   type  name                   queued by                                   fields set
//   1     "checkpoint"           the race, on a checkpoint passed             index (from 1), player
//   2     "players_touch"        vehicle contacts                             player, second player
//   3     "player_wasted"        the player code                              player, culprit, award time, credits
//   4     "do_damage"            the player code                              player, award time, credits
//   5     "get_damaged"          the vehicle structure                        player
//   6     "ped_kill"             the player code and the ped                  ped (and the player)
//   7     "count_down_finished"  the player code                              player
//   8     "jump_start"           the vehicle                                  player
//   9     "recover"              the vehicle                                  player
//   10    "recover_fail"         the vehicle                                  player
//   11    "award_time"           the player code                              player, award time
//
// The caller of GameEvents_Push fills the fields of its row and notes an interaction on the vehicle of
// each player it stores (SetSecondPlayer does it for the second player).
//
// Threads: the game-update thread; the current-queue pointer is an atomic (the rules are made by a set-up
// job and used by the game update).
#pragma once

#include <cstdint>
#include <deque>

class CGameRulesPlayerState;
class CPed;

enum GameEventType : std::int32_t {
    kGameEvent_Checkpoint = 1,
    kGameEvent_PlayersTouch = 2,
    kGameEvent_PlayerWasted = 3,
    kGameEvent_DoDamage = 4,
    kGameEvent_GetDamaged = 5,
    kGameEvent_PedKill = 6,
    kGameEvent_CountDownFinished = 7,
    kGameEvent_JumpStart = 8,
    kGameEvent_Recover = 9,
    kGameEvent_RecoverFail = 10,
    kGameEvent_AwardTime = 11,
};
// The number of event types (1 to 11).
inline constexpr std::int32_t kGameEventTypeCount = 11;

struct GameEvent {
    std::int32_t time = 0;   // mechanics time (ms) at which it was queued
    std::int32_t type = 0;   // GameEventType
    std::int32_t index = 0;  // the event's detail: a checkpoint's number from 1
    CGameRulesPlayerState* player = nullptr;        // the player it is about (null: none)
    CGameRulesPlayerState* secondPlayer = nullptr;  // the culprit of a wasting, the other of a touch
    std::int32_t awardTime = 0;                     // whole seconds
    std::int32_t awardCredits = 0;
    CPed* ped = nullptr;  // the ped of a ped kill

    // Stores the second player; a non-null one's player notes an interaction on its vehicle.
    void SetSecondPlayer(CGameRulesPlayerState* state);
};

class GameEventQueue {
public:
    // Appends an event of the type at the time, every other field 0; the event stays where it is (its
    // address is valid) until the queue is cleared.
    GameEvent* Push(std::int32_t type, std::int32_t time);
    void Clear() { m_events.clear(); }
    std::size_t Count() const { return m_events.size(); }
    // The event at the index, null outside the queue.
    const GameEvent* At(std::size_t index) const { return index < m_events.size() ? &m_events[index] : nullptr; }

    // The queue GameEvents_Push appends to (null: no rules, so no events are kept).
    static GameEventQueue* GetCurrent();
    static void SetCurrent(GameEventQueue* queue);

private:
    std::deque<GameEvent> m_events;  // oldest first
};

// Appends an event of the type to the current queue at the current mechanics time and returns it for the
// caller to fill; null while no game rules keep a queue.
GameEvent* GameEvents_Push(std::int32_t type);
