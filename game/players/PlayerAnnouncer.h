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

// The announcement kind of the race's count-down.
inline constexpr std::int32_t kQvRaceCountDownKind = 24;

class IPlayerAnnouncer {
public:
    virtual ~IPlayerAnnouncer() = default;
    virtual void Announce(CGamePlayer& player, const PlayerAnnouncement& announcement) = 0;
    // The player's count-down of the kind (24: the race's), in whole seconds: -1 for none, 0 shows its end.
    virtual void SetCountDown(CGamePlayer& /*player*/, std::int32_t /*seconds*/, std::int32_t /*kind*/) {}
    // The player's count-down fades out and its text is emptied.
    virtual void FadeOutCountDown(CGamePlayer& /*player*/) {}
    // The value the player's count-down shows (-1: none), and the final step of a count-down of the kind.
    virtual std::int32_t GetCountDown(const CGamePlayer& /*player*/) const { return -1; }
    virtual void ShowCountDown(CGamePlayer& /*player*/, std::int32_t /*kind*/) {}
    // The player's HUD index (1, 2, ... for the local players; 0 for any other player).
    virtual std::int32_t GetHudIndex(const CGamePlayer* /*player*/) const { return 0; }
    // Flips the player's map on or off, and shows it when it is hidden.
    virtual void ToggleMap(const CGamePlayer& /*player*/) {}
    virtual void ShowMapIfHidden(const CGamePlayer& /*player*/) {}
    // The wreck lines of the wrecked player's vehicle (wrecker null: nobody, as for a suicide).
    virtual void AnnounceWasted(CGamePlayer* /*wrecker*/, CGamePlayer& /*wrecked*/) {}
};

// The installed announcer (null: none); installing null empties the slot.
IPlayerAnnouncer* Players_GetAnnouncer();
void Players_SetAnnouncer(IPlayerAnnouncer* announcer);
