/*
 * Collects game events in whichever queue is installed as current, stamping those from
 * GameEvents_Push with the mechanics time.
 */
#include "game/rules/events/GameEvent.h"

#include <atomic>

#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/rules/properties/CGameRulesPlayerState.h"

namespace {

std::atomic<GameEventQueue*> g_currentQueue{nullptr};

}  // namespace

// Null clears the second player; otherwise the state's player, if it has one, is told of the
// interaction.
void GameEvent::SetSecondPlayer(CGameRulesPlayerState* state) {
    secondPlayer = state;
    if (state && state->GetPlayer()) state->GetPlayer()->NoteVehicleInteraction();
}

GameEvent* GameEventQueue::Push(std::int32_t type, std::int32_t time) {
    GameEvent& event = m_events.emplace_back();
    event.time = time;
    event.type = type;
    return &event;
}

GameEventQueue* GameEventQueue::GetCurrent() { return g_currentQueue.load(std::memory_order_acquire); }

// Release here pairs with acquire in GetCurrent, so a reader sees the queue's earlier set-up.
void GameEventQueue::SetCurrent(GameEventQueue* queue) { g_currentQueue.store(queue, std::memory_order_release); }

// Null without a current queue, so callers must check before filling in the event.
GameEvent* GameEvents_Push(std::int32_t type) {
    GameEventQueue* queue = GameEventQueue::GetCurrent();
    return queue ? queue->Push(type, qv_Time_GetMechanicsMs()) : nullptr;
}
