// The lump animation player list and its per-frame advance.
#include "engine/content/lump/qv_LumpAnimation.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpState.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Time.h"

#include <atomic>
#include <cmath>

// Keeps a singly linked list of players in the shared lump state and moves their times on once per
// frame. The installed frame hook leads to qv_LumpAnimations_Advance, which passes each running
// player to qv_LumpAnimation_SetTime to bound its time and call its pose function. Players are
// linked through their own next field, so one can be on the list only once, and adding it again
// does nothing.
void qv_LumpAnimation_Add(qvLumpAnimationPlayer* player) {
    if (!player) return;
    qvLumpAnimationPlayer** link = &qv_Content_LumpState().animation.firstPlayer;
    while (*link) {
        if (*link == player) return;
        link = &(*link)->next;
    }
    player->next = nullptr;
    *link = player;
}

void qv_LumpAnimation_AddFirst(qvLumpAnimationPlayer* player) {
    if (!player) return;
    qvLumpAnimationPlayer*& first = qv_Content_LumpState().animation.firstPlayer;
    for (const qvLumpAnimationPlayer* p = first; p; p = p->next)
        if (p == player) return;
    player->next = first;
    first = player;
}

// Walking the links rather than the players lets the head be removed like any other. A player not
// on the list is ignored.
void qv_LumpAnimation_Remove(qvLumpAnimationPlayer* player) {
    for (qvLumpAnimationPlayer** link = &qv_Content_LumpState().animation.firstPlayer; *link; link = &(*link)->next) {
        if (*link == player) {
            *link = player->next;
            player->next = nullptr;
            return;
        }
    }
}

bool qv_LumpAnimation_SetTime(qvLumpAnimationPlayer* player, float time) {
    if (!player) return false;
    const float length = player->length;
    if (player->flags & kLumpAnimation_PlayOnce) {
        time = time < 0.0f ? 0.0f : (time > length ? length : time);
    } else if (length > 0.0f) {
        // fmod keeps the sign of the time, so negative results are lifted by one length: with
        // length 2, 5 becomes 1 and -0.5 becomes 1.5.
        time = std::fmod(time, length);
        if (time < 0.0f) time += length;
    } else {
        time = 0.0f;
    }
    player->time = time;
    if (player->pose) player->pose(player, time);
    return time < length;
}

// Holds back only the per-frame advance; setting a player's time directly still poses it.
void qv_LumpAnimations_SetPaused(int flag) {
    qv_Content_LumpState().animation.playersPaused.store(flag != 0, std::memory_order_relaxed);
}

void qv_LumpAnimations_Advance(float seconds) {
    qvLumpAnimationState& players = qv_Content_LumpState().animation;
    if (seconds == 0.0f || players.playersPaused.load(std::memory_order_relaxed)) return;
    // The next link is read after the pose call and the detach, so the current player has to stay
    // listed until both are done.
    for (qvLumpAnimationPlayer* player = players.firstPlayer; player; player = player->next) {
        if (player->speed == 0.0f || (player->flags & kLumpAnimation_Stopped)) continue;
        qv_LumpAnimation_SetTime(player, player->time + player->speed * seconds);
        if (!(player->flags & (kLumpAnimation_PlayOnce | kLumpAnimation_DetachAtEnd))) continue;
        // Exact comparison works for play-once players because the clamp stores exactly 0 or the
        // length: at length 2, 1.9 + 0.25 is stored as 2. The test follows the step, so starting
        // at 0 does not stop a forward player.
        if (player->time == 0.0f || player->time == player->length) {
            player->flags |= kLumpAnimation_Stopped;
            if ((player->flags & kLumpAnimation_DetachAtEnd) && player->target) player->target->Detach();
        }
    }
}

void qv_LumpAnimations_Update() { qv_LumpAnimations_Advance(qv_Time_GetFrameDelta()); }

namespace {
// The clocks step of every frame advances the players after the hierarchy animations.
int AdvanceLumpAnimations(int result) {
    qv_LumpAnimations_Update();
    return result;
}
}  // namespace

void qv_LumpAnimations_InstallFrameHook(bool on) {
    qv_System_GetFrameHooks().lumpAnimsUpdate = on ? AdvanceLumpAnimations : nullptr;
}
