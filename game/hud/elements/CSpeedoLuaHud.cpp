/*
 * Feeds the Lua speedometer from the announcers' values. Update finds the player's entry by HUD
 * index and hands speed, revs and gear to three publishers that share one pattern: compare with
 * the entry, store the new value, write its property, then name it in a change property common to
 * all three. They run in that order, so a frame that changes all three leaves "gear" as the name.
 */
#include "game/hud/elements/CSpeedoLuaHud.h"

#include "engine/system/locale/qv_StringTable.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/race/RaceActivity.h"
#include "game/hud/CPlayerAnnouncer.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

void NameChanged(std::int32_t index, const char* what) {
    if (CZorvProperty* changed = Hud_PropertyByKey(HudKey("speedo_invalidated[", index))) changed->setString(what);
}

// A speed as the whole number shown: truncated toward zero, saturated rather than overflowing.
std::int32_t WholeSpeed(float speed) {
    // NaN and infinity show as 0. They are caught first because converting a value that int32_t
    // cannot hold is undefined.
    if (!std::isfinite(speed)) return 0;
    // A double holds both int32_t limits exactly, while a float cannot hold the upper one, so the
    // comparisons below are exact. 88.9 becomes 88 and -3.7 becomes -3.
    const double truncated = std::trunc(static_cast<double>(speed));
    if (truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(truncated);
}

}  // namespace

CSpeedoLuaHud::CSpeedoLuaHud(std::size_t localPlayers) : m_entries(localPlayers) {}

void CSpeedoLuaHud::Initialise() {
    // Each publisher writes only on a change, and the entries hold what they would publish: nothing is
    // written, but the menus' first read finds the same state as after any frame.
    for (std::size_t n = 0; n < m_entries.size(); ++n) {
        Entry& entry = m_entries[n];
        const auto index = static_cast<std::int32_t>(n + 1);
        PublishSpeed(index, entry, static_cast<float>(entry.speed));
        PublishRevs(index, entry, entry.revs);
        PublishGear(index, entry, entry.gear);
    }
}

void CSpeedoLuaHud::Update(CGamePlayer&, CPlayerAnnouncer& announcer) {
    const std::int32_t index = announcer.GetIndex();
    // HUD indices start at 1, entries at 0. The lower bound is tested first, so the cast to size_t
    // never sees a negative index.
    if (index < 1 || static_cast<std::size_t>(index) > m_entries.size()) return;
    Entry& entry = m_entries[static_cast<std::size_t>(index - 1)];
    PublishSpeed(index, entry, announcer.GetSpeed());
    PublishRevs(index, entry, announcer.GetRevs());
    PublishGear(index, entry, announcer.GetGear());
}

void CSpeedoLuaHud::PublishSpeed(std::int32_t index, Entry& entry, float speed) {
    const std::int32_t whole = WholeSpeed(speed);
    // The whole numbers are compared, so going from 88.2 to 88.9 writes nothing.
    if (whole == entry.speed) return;
    entry.speed = whole;
    // The longest text, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(whole));
    if (CZorvProperty* value = Hud_PropertyByKey(HudKey("speed_value[", index))) {
        value->setString(text);
        // The activity is noted just when there was a property to write; the change is named below
        // either way.
        RaceActivity_Note(kRaceActivity_HudSpeed);
    }
    NameChanged(index, "speed");
}

void CSpeedoLuaHud::PublishRevs(std::int32_t index, Entry& entry, float revs) {
    // Unlike the speed, the revs are compared unrounded, so even a tiny change is published.
    if (revs == entry.revs) return;
    entry.revs = revs;
    if (CZorvProperty* value = Hud_PropertyByKey(HudKey("revs_value[", index))) value->setFloat(revs);
    NameChanged(index, "revs");
}

void CSpeedoLuaHud::PublishGear(std::int32_t index, Entry& entry, std::int32_t gear) {
    if (gear == entry.gear) return;
    entry.gear = gear;
    const std::u16string text = GearText(gear);
    if (CZorvProperty* value = Hud_PropertyByKey(HudKey("gear_value[", index))) value->setWideString(text.c_str());
    NameChanged(index, "gear");
}

std::u16string CSpeedoLuaHud::GearText(std::int32_t gear) {
    std::u16string text;
    if (gear == -1 || gear == 0) {
        const char* tag = gear == -1 ? "UI_IG_REVERSE_GEAR_UCASE" : "UI_IG_NEUTRAL_GEAR_UCASE";
        QV::StringTable* table = QV::StringTable::GetInstance();
        // Without a string table the reverse and neutral texts stay empty.
        if (table) text = table->GetStringFromLocTag(tag);
    } else {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", static_cast<int>(gear));
        for (const char* c = digits; *c; ++c) text.push_back(static_cast<char16_t>(*c));
    }
    // The limit counts char16_t units and matters for the localised texts, as a number has at most
    // 11.
    if (text.size() > kMaxGearText) text.resize(kMaxGearText);
    return text;
}
