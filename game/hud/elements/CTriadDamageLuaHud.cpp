/*
 * Sends three upgrade levels per local player to the Lua menu, touching a property only when its
 * level has changed. Update reads them from the player's vehicle and passes them to Publish, which
 * compares them with m_levels and keeps that record current.
 */
#include "game/hud/elements/CTriadDamageLuaHud.h"

#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/race/RaceActivity.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/players/CGamePlayer.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

struct LevelNames {
    const char* value;
    const char* invalidate;
};
// Row order is the kind number given to GetTriadLevel and the position in each record, so all
// three must change together.
constexpr LevelNames kNames[3] = {{"player_armour_level[", "player_armour_invalidate["},
                                  {"player_power_level[", "player_power_invalidate["},
                                  {"player_offensive_level[", "player_offensive_invalidate["}};

}  // namespace

CTriadDamageLuaHud::CTriadDamageLuaHud(std::size_t localPlayers) : m_levels(localPlayers, {0u, 0u, 0u}) {}

void CTriadDamageLuaHud::Update(CGamePlayer& player, CPlayerAnnouncer& announcer) {
    CVehicle* vehicle = player.GetVehicle();
    if (!vehicle) return;
    std::array<std::uint32_t, 3> levels{};
    for (int kind = 0; kind < 3; ++kind) {
        const int level = vehicle->GetTriadLevel(kind);
        // Negative levels become 0; the cast alone would turn -1 into 4294967295.
        levels[static_cast<std::size_t>(kind)] = level > 0 ? static_cast<std::uint32_t>(level) : 0u;
    }
    Publish(announcer.GetIndex(), levels);
}

void CTriadDamageLuaHud::Publish(std::int32_t index, const std::array<std::uint32_t, 3>& levels) {
    if (index < 1 || static_cast<std::size_t>(index) > m_levels.size()) return;
    std::array<std::uint32_t, 3>& shown = m_levels[static_cast<std::size_t>(index - 1)];
    for (std::size_t kind = 0; kind < 3; ++kind) {
        if (levels[kind] == shown[kind]) continue;
        shown[kind] = levels[kind];
        if (CZorvProperty* value = Hud_PropertyByKey(HudKey(kNames[kind].value, index))) {
            value->setU32(levels[kind]);
            RaceActivity_Note(kRaceActivity_HudDamage);
        }
        // Raised after the value is set, so a menu reacting to the flag finds the new level.
        Hud_Invalidate(HudKey(kNames[kind].invalidate, index));
    }
}
