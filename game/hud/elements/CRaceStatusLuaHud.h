// CRaceStatusLuaHud ("race_status_hud"): each local player's status pane: the race timer, the credits
// balance, the two score texts, the wrecked opponents, the race position and the pane's animation
// ("default", "foxed", "glowing_red", "collect"); once per frame the pedestrian kills. Values are compared
// with the last ones published, so an unchanged pane writes only the wrecked-opponents text (which the
// menu reads every frame) and the credits balance.
//
// The pane index is 1 in a network session, else the player's HUD index: the panes are made under the HUD
// indices, so a local player whose place in the race differs from its HUD index still updates its own.
//
// Threads: the HUD controller's per-frame passes (the race's game update).
#pragma once

#include "game/hud/ILuaHudElement.h"

#include <cstdint>
#include <map>
#include <string>

class CPedCounter;

class CRaceStatusLuaHud : public ILuaHudElement {
public:
    // One pane per announcer of the controller, under its HUD index.
    explicit CRaceStatusLuaHud(const IHudElementHost& hud);

    void Initialise() override;
    void Update(CGamePlayer& player, CPlayerAnnouncer& announcer) override;
    void UpdateAll(IHudElementHost& hud) override;
    void Reset() override {}

    // The timer's text of whole seconds: "mm:ss" (the minutes unbounded), or the infinity sign below 0.
    static std::u16string TimerText(std::int32_t seconds);

private:
    struct Item {
        bool foxed = false;
        bool glowing = false;
        std::u16string score1Text;
        std::u16string score2Text;
        std::int32_t position = 0;
    };
    void UpdateTimer(std::int32_t n);
    void UpdateHighlight(CGamePlayer& player, std::int32_t n, Item& item);
    void UpdateScores(CGamePlayer& player, std::int32_t n, Item& item);

    const IHudElementHost& m_hud;
    std::map<std::int32_t, Item> m_items;
    std::int32_t m_lastTimerSeconds = 0;
};
