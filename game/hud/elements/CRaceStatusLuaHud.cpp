/*
 * Publishes race state to the menu as named properties, one set per status pane, with the pane's
 * number as part of the key. A pane's update reads the race rules, the player's recorded
 * properties and the announcer. Timer, flags, score texts and position are compared with stored
 * values and written on a difference, followed by an invalidate naming the group to redraw. The
 * pane records are created once, from the host's announcers, and an update without a record ends
 * early. The timer, highlight and score steps share one animation property per pane, so their
 * order matters. The pedestrian tally goes out separately, once for the whole HUD.
 */
#include "game/hud/elements/CRaceStatusLuaHud.h"

#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/hud/IHudElementHost.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/peds/ped/CPedCounter.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

#include <cmath>
#include <string>

namespace {

// This key carries no pane index, because the tally is one value for all panes.
QV_DEFINE_SETTING_KEY(PedsCompleteKey, "number_of_peds_complete")

std::u16string PaneWiden(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// std::to_string yields just ASCII digits and a minus sign here, so the byte-by-byte widening is
// exact.
std::u16string PaneDecimal(std::int64_t value) { return PaneWiden(std::to_string(value)); }

// A key that yields no property drops the write silently, here and in the two setters below, so
// callers need no check of their own.
void SetString(SettingKey key, const char* value) {
    if (CZorvProperty* property = Hud_PropertyByKey(key)) property->setString(value);
}
void SetWide(SettingKey key, const std::u16string& value) {
    if (CZorvProperty* property = Hud_PropertyByKey(key)) property->setWideString(value.c_str());
}
void SetBool(SettingKey key, bool value) {
    if (CZorvProperty* property = Hud_PropertyByKey(key)) property->setBool(value);
}

// The name is stored before the group is invalidated, so a redraw that follows finds the new
// animation.
void SetAnimation(std::int32_t n, const char* name) {
    SetString(HudKey("status_pane_item_set_animation[", n), name);
    Hud_Invalidate(HudKey("player_status_main_invalidate[", n));
}

// The pane's "collect" cue, for a timer or position gain.
void Collect(std::int32_t n) {
    // This overwrites the same property as SetAnimation but invalidates the timer's group. The
    // item's foxed and glowing flags stay untouched, so the cue does not count as a change of
    // state.
    SetString(HudKey("status_pane_item_set_animation[", n), "collect");
    Hud_Invalidate(HudKey("player_status_timer_invalidate[", n));
}

// The player's score text k from the rules' per-player property: a narrow text widened, a wide one as
// it is, anything else (or none) empty.
std::u16string ScoreText(const CGamePlayer& player, int k) {
    // k must be 1 or 2, as it indexes this two-entry table; UpdateScores passes just these.
    static const std::uint32_t keys[2] = {RecordedProperties_Key("score1"), RecordedProperties_Key("score2")};
    const RecordedPropertyEntry* entry = player.GetProperties().Find(keys[k - 1]);
    if (!entry) return {};
    switch (entry->value.getType()) {
        case kQvPropertyType_WideText:
            return entry->value.getWideString();
        case kQvPropertyType_Text:
            return PaneWiden(entry->value.getString());
        default:
            return {};
    }
}

// With no current race this is false, and Update then goes by the announcer's index.
bool InNetworkSession() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race && race->IsInNetworkSession();
}

}  // namespace

// The set of panes is fixed here; an announcer that joins later gets no item of its own. The host
// is kept by reference and read again in UpdateScores, so it must outlive this element.
CRaceStatusLuaHud::CRaceStatusLuaHud(const IHudElementHost& hud) : m_hud(hud) {
    for (const auto& [player, announcer] : hud.GetAnnouncers()) m_items.try_emplace(announcer->GetIndex());
}

void CRaceStatusLuaHud::Initialise() {
    // The running number, not the key, names the panes (the keys are 1, 2, ... all the same).
    std::int32_t n = 1;
    for (const auto& [key, item] : m_items) SetAnimation(n++, item.foxed ? "foxed" : "default");
}

void CRaceStatusLuaHud::Update(CGamePlayer& player, CPlayerAnnouncer& announcer) {
    const std::int32_t n = InNetworkSession() ? 1 : announcer.GetIndex();
    const auto found = m_items.find(n);
    if (found == m_items.end()) return;
    Item& item = found->second;
    // The balance shows while no credits change is being announced.
    if (ICurrentGameRules::Get() && player.GetCreditsDisplayTimer() < 0.0f)
        if (CZorvProperty* balance = Hud_PropertyByKey(HudKey("credits_balance_complete[", n)))
            balance->setS32(static_cast<std::int32_t>(std::trunc(announcer.GetDisplayedCredits())));
    // Each of these steps may write the pane's animation property, and the last one wins within a
    // frame: a highlight change replaces the timer's "collect", and a position gain replaces both.
    UpdateTimer(n);
    UpdateHighlight(player, n, item);
    UpdateScores(player, n, item);
}

std::u16string CRaceStatusLuaHud::TimerText(std::int32_t seconds) {
    if (seconds < 0) return u"\u221E";
    // Minutes do not roll over into hours: 3725 seconds give 62 minutes and a rest of 5, shown as
    // "62:05".
    const std::int32_t minutes = seconds / 60;
    const std::int32_t rest = seconds % 60;
    // The parentheses are needed, since + binds tighter than ?: and would otherwise pull the
    // digits into the condition's branches.
    return (minutes < 10 ? u"0" : u"") + PaneDecimal(minutes) + u":" + (rest < 10 ? u"0" : u"") + PaneDecimal(rest);
}

void CRaceStatusLuaHud::UpdateTimer(std::int32_t n) {
    ICurrentGameRules* rules = ICurrentGameRules::Get();
    // The rules hand the timer over range-checked in milliseconds; -1 when they keep none.
    const std::int32_t ms = rules ? rules->GetTimerMs() : -1;
    // The sign is tested before dividing because -1 / 1000 is 0, which would turn "no timer" into
    // a timer standing at zero.
    const std::int32_t seconds = ms >= 0 ? ms / 1000 : -1;
    if (seconds == m_lastTimerSeconds) return;
    if (seconds < 0) {
        SetBool(HudKey("player_status_timer_set_visibility[", n), false);
    } else {
        Hud_Invalidate(HudKey("status_pane_session_timer_invalidate[", n));
        SetBool(HudKey("player_status_timer_set_visibility[", n), true);
    }
    // A hidden timer gets its values too: the infinity sign as text and -1 as number.
    SetWide(HudKey("race_time[", n), TimerText(seconds));
    if (CZorvProperty* number = Hud_PropertyByKey(HudKey("race_time_number[", n))) number->setS32(seconds);
    Hud_Invalidate(HudKey("player_status_timer_invalidate[", n));
    // A rise of the whole seconds plays the cue, and so does the step from -1 to a running timer.
    // The test needs the old value, so the store has to come after it.
    if (m_lastTimerSeconds < seconds) Collect(n);
    m_lastTimerSeconds = seconds;
}

void CRaceStatusLuaHud::UpdateHighlight(CGamePlayer& player, std::int32_t n, Item& item) {
    static const std::uint32_t highlightKey = RecordedProperties_Key("hud_highlight");
    static const std::uint32_t glowingKey = RecordedProperties_Key("hud_glowing");
    const bool highlight = player.GetProperties().GetBool(highlightKey, false);
    if (highlight != item.foxed) {
        item.foxed = highlight;
        SetAnimation(n, highlight ? "foxed" : "default");
    }
    const bool glowing = player.GetProperties().GetBool(glowingKey, false);
    if (glowing != item.glowing) {
        item.glowing = glowing;
        // This runs after the highlight test, so when both flags change in one frame the name
        // written here stays. When the glow ends, the pane falls back to the state just stored in
        // item.foxed.
        SetAnimation(n, glowing ? "glowing_red" : item.foxed ? "foxed" : "default");
    }
    // The rules' pending transient animation is shown once, with its group's invalidation, then taken
    // off the player; half a request (either name empty) stays as it is.
    const std::string& group = player.GetStatusPane();
    const std::string& animation = player.GetStatusPaneAnimation();
    if (!group.empty() && !animation.empty()) {
        SetString(HudKey("status_pane_item_set_transient_animation[", n), animation.c_str());
        // The group is a bare prefix: "player_status_main" becomes
        // "player_status_main_invalidate[" plus the pane's number. Both names are bound by
        // reference, so the request is cleared after their last use.
        Hud_Invalidate(HudKey((group + "_invalidate[").c_str(), n));
        player.SetStatusPanePendingAnimation(nullptr, nullptr);
    }
}

void CRaceStatusLuaHud::UpdateScores(CGamePlayer& player, std::int32_t n, Item& item) {
    for (int k = 1; k <= 2; ++k) {
        std::u16string text = ScoreText(player, k);
        std::u16string& shown = k == 1 ? item.score1Text : item.score2Text;
        if (text == shown) continue;
        // shown refers into the item, so this move also sets what the next frame compares with.
        shown = std::move(text);
        SetWide(HudKey(k == 1 ? "player_score1[" : "player_score2[", n), shown);
        Hud_Invalidate(HudKey("player_status_main_invalidate[", n));
    }
    // Wrecked opponents, "(N - A)/N": N the others racing, A those still intact. Only racers count: the
    // split halves waiting out of the world for a split and the trailers are no one's opponents.
    std::int32_t total = 0;
    std::int32_t intact = 0;
    if (const CGamePlayerManager* players = m_hud.GetPlayerManager()) {
        total = static_cast<std::int32_t>(players->GetRacers().size());
        // One racer is taken off for the player when there are humans: 8 racers give N = 7, and
        // with 5 others intact the text reads "2/7".
        if (!players->GetHumans().empty() && total > 0) --total;
        for (CGamePlayer* other : players->GetRacers()) {
            if (!other || other == &player) continue;
            const CVehicle* vehicle = other->GetVehicle();
            // A racer without a vehicle is not intact either, so it counts among the wrecked.
            if (vehicle && !vehicle->IsWrecked()) ++intact;
        }
    }
    SetWide(HudKey("number_of_wasted_complete[", n), PaneDecimal(total - intact) + u"/" + PaneDecimal(total));
    static const std::uint32_t positionKey = RecordedProperties_Key("position");
    const std::int32_t position = player.GetProperties().GetS32(positionKey, -1);
    if (position != item.position) {
        if (CZorvProperty* value = Hud_PropertyByKey(HudKey("player_race_position_value[", n)))
            value->setU32(static_cast<std::uint32_t>(position));
        Hud_Invalidate(HudKey("player_race_position_invalidate[", n));
        // A smaller number is a better place, so going from 4 to 3 plays the cue. The stored
        // position starts at 0, so a first position of 4 is published without it.
        if (position < item.position) Collect(n);
        item.position = position;
    }
}

void CRaceStatusLuaHud::UpdateAll(IHudElementHost& hud) {
    const CPedCounter* counter = hud.GetPedCounter();
    // Without a counter the last tally stays in the property.
    if (!counter) return;
    SetWide(PedsCompleteKey(), PaneDecimal(counter->Marked()) + u"/" + PaneDecimal(counter->Counted()));
}
