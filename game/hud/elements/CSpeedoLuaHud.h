// CSpeedoLuaHud ("speedo_hud"): each local player's speed, revs and gear for the Lua speedometer. The
// values come ready from the player's announcer (the race writes them every frame, the speed already in
// the player's unit); the element writes only what changed and names the last value it wrote:
//   "speed_value[n]"        string, the speed truncated toward zero ("%d")
//   "revs_value[n]"         float
//   "gear_value[n]"         wide string: the localised reverse or neutral text, else the number; at most
//                           31 characters
//   "speedo_invalidated[n]" string: "speed", "revs" or "gear", whichever was written last
// The entries start at speed 0, revs 0 and reverse gear, so a car standing in reverse at the start writes
// nothing until something changes.
#pragma once

#include "game/hud/ILuaHudElement.h"

#include <cstdint>
#include <string>
#include <vector>

class CSpeedoLuaHud : public ILuaHudElement {
public:
    // One entry per local player (HUD indices 1..count).
    explicit CSpeedoLuaHud(std::size_t localPlayers);

    void Initialise() override;
    void Update(CGamePlayer& player, CPlayerAnnouncer& announcer) override;
    void UpdateAll(IHudElementHost&) override {}
    void Reset() override {}

    // The longest gear text written, in characters.
    static constexpr std::size_t kMaxGearText = 31;
    // The gear's text: the localised reverse (-1) or neutral (0) text, else the number; cut to kMaxGearText.
    static std::u16string GearText(std::int32_t gear);

private:
    struct Entry {
        float revs = 0.0f;
        std::int32_t speed = 0;
        std::int32_t gear = -1;
    };
    void PublishSpeed(std::int32_t index, Entry& entry, float speed);
    void PublishRevs(std::int32_t index, Entry& entry, float revs);
    void PublishGear(std::int32_t index, Entry& entry, std::int32_t gear);

    std::vector<Entry> m_entries;
};
