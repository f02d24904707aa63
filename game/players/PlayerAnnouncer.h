// PlayerAnnouncer: how the players hand their announcements (credits won and spent, bonuses, time
// awards) to the race's announcement manager, which sits above them (game/hud) and shows each on the
// announcer of the player it names, that is only for a local human.
//
// The announcement manager installs itself in the slot for its life and takes itself out before it goes;
// while the slot is empty nothing is shown (the race's "no announcer" rule).
//
// Threads: the main thread (announcements made on other threads are queued by the player first).
#pragma once

#include <cstdint>
#include <string>

class CGamePlayer;

struct PlayerAnnouncement {
    // The text: a localisation tag ("UI_IG_ANNOUNCE_CREDITS_AWARD") or an already localised text.
    std::u16string text;
    std::int32_t kind = 0;
    bool hasArgument = false;
    std::int32_t argument = 0;
    // Handed on to the HUD's announcement unchanged ("credits_earned", "credits_spent", "time_tickup").
    std::string tag;
};

class IPlayerAnnouncer {
public:
    virtual ~IPlayerAnnouncer() = default;
    virtual void Announce(CGamePlayer& player, const PlayerAnnouncement& announcement) = 0;
};

// The installed announcer (null: none); installing null empties the slot.
IPlayerAnnouncer* Players_GetAnnouncer();
void Players_SetAnnouncer(IPlayerAnnouncer* announcer);
