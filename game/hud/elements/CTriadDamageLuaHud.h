// CTriadDamageLuaHud ("triad_damage"): the armour, power and offensive upgrade levels of each local
// player's vehicle, each written with its invalidate flag only when it changes:
//   "player_armour_level[n]"    / "player_armour_invalidate[n]"
//   "player_power_level[n]"     / "player_power_invalidate[n]"
//   "player_offensive_level[n]" / "player_offensive_invalidate[n]"
// (unsigned levels, bool flags the menu clears). The records start at 0, so level 0 never writes.
#pragma once

#include "game/hud/ILuaHudElement.h"

#include <array>
#include <cstdint>
#include <vector>

class CTriadDamageLuaHud : public ILuaHudElement {
public:
    // One record per local player (HUD indices 1..count).
    explicit CTriadDamageLuaHud(std::size_t localPlayers);

    void Initialise() override {}
    void Update(CGamePlayer& player, CPlayerAnnouncer& announcer) override;
    void UpdateAll(IHudElementHost&) override {}
    void Reset() override {}

    // Publishes levels (armour, power, offensive) for HUD index n; an index outside the records writes
    // nothing.
    void Publish(std::int32_t index, const std::array<std::uint32_t, 3>& levels);

private:
    std::vector<std::array<std::uint32_t, 3>> m_levels;
};
