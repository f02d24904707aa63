/*
 * Runs the in-race HUD: it routes messages and values from game code to one announcer per local
 * player, and it builds, updates and destroys the HUD elements. CreateAnnouncers has to come
 * before CreateElements, because the built elements receive this controller or its announcer
 * count, and set-up ends by resetting each announcer's display. Each frame Update works through
 * the announcers' queues and hints, lets the elements write their per-player properties, publishes
 * the race counters and then runs the elements' shared pass. The replay elements sit in a separate
 * list with an update of their own. Both update passes hold the menus' script lock from start to
 * finish.
 */
#include "game/hud/controller/CInGameHud.h"

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/race/RaceActivity.h"
#include "game/core/CGameUI.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/peds/ped/CPedCounter.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/balancing/GameCareerNode.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CRecoveryParameters.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/hud/HudLua.h"
#include "game/hud/elements/CActionReplayLuaHud.h"
#include "game/hud/elements/CNetworkMessagingLuaHud.h"
#include "game/hud/elements/CPlayerIdentifierLuaHud.h"
#include "game/hud/elements/CPowerUpLuaHud.h"
#include "game/hud/elements/CPowerupShortcutLuaHud.h"
#include "game/hud/elements/CRaceOrderLuaHud.h"
#include "game/hud/elements/CRaceStatusLuaHud.h"
#include "game/hud/elements/CSpeedoLuaHud.h"
#include "game/hud/elements/CTargetLocatorLuaHud.h"
#include "game/hud/elements/CTriadDamageLuaHud.h"
#include "game/hud/map/CMapLuaHud.h"
#include "game/hud/map/CMiniMapLuaHud.h"
#include "game/hud/map/CustomPartStore.h"
#include "game/hud/map/HudRouteLegs.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CCheckpoint.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Update writes these game set-up settings once per frame; the two ped values are left as they
// were while no ped counter is set.
QV_DEFINE_SETTING_KEY(OpponentsKey, "number_of_opponents")
QV_DEFINE_SETTING_KEY(PedsKey, "number_of_peds")
QV_DEFINE_SETTING_KEY(KillsKey, "number_of_kills")
QV_DEFINE_SETTING_KEY(ElapsedTimeKey, "elapsed_time")

std::u16string LocalisedOrAsIs(const std::u16string& text) {
    // A player hands over either a localisation tag or a text already localised.
    std::string tag;
    // One character above 0x7F settles that the text is not a tag, so it comes back untouched. The
    // narrow copy is therefore plain ASCII by the time it is looked up.
    for (const char16_t c : text) {
        if (c > 0x7F) return text;
        tag.push_back(static_cast<char>(c));
    }
    // The condition covers the whole chain of tests: without a table, with an empty text or with a
    // tag the table lacks, the text is returned as it came. A plain ASCII sentence that is no tag
    // therefore survives too.
    QV::StringTable* table = QV::StringTable::GetInstance();
    return table && !tag.empty() && table->HasTag(tag.c_str()) ? table->GetStringFromLocTag(tag.c_str()) : text;
}

// The element each slot makes when no factory was set.
std::unique_ptr<ILuaHudElement> MakeBuiltElement(std::size_t slot, CInGameHud& hud) {
    // The case numbers are positions in kQvHudElementNames, so the two must be reordered together,
    // or the rules would hide one element while another is made. Slots 1 and 11 take only the
    // announcer count, read at this moment, so announcers added later are not counted in them.
    switch (slot) {
        case 0:
            return std::make_unique<CPowerUpLuaHud>(hud);
        case 1:
            return std::make_unique<CSpeedoLuaHud>(hud.GetAnnouncerCount());
        case 2:
            return std::make_unique<CRaceOrderLuaHud>(hud);
        case 3:
            return std::make_unique<CRaceStatusLuaHud>(hud);
        case 4:
            return std::make_unique<CMiniMapLuaHud>(hud);
        case 5:
            return std::make_unique<CMapLuaHud>(hud);
        case 6:
            return std::make_unique<CPowerupShortcutLuaHud>(hud);
        case 7:
            return std::make_unique<CActionReplayLuaHud>(hud);
        case 8:
            return std::make_unique<CNetworkMessagingLuaHud>();
        case 9:
            return std::make_unique<CPlayerIdentifierLuaHud>(hud);
        case 10:
            return std::make_unique<CTargetLocatorLuaHud>(hud);
        case 11:
            return std::make_unique<CTriadDamageLuaHud>(hud.GetAnnouncerCount());
        default:
            return nullptr;
    }
}

// Without a current race, or with a race that has no rules, nothing is hidden.
bool RulesHideElement(const char* name) {
    CGameRace* race = CGameRace::GetCurrent();
    CGameRules* rules = race ? race->GetRules() : nullptr;
    return rules && rules->IsHudElementHidden(name);
}

// A tag the table lacks is widened character by character and shown itself, so a missing
// translation gives a visible line instead of an empty one.
std::u16string TagText(const char* tag) {
    QV::StringTable* table = QV::StringTable::GetInstance();
    if (table && table->HasTag(tag)) return table->GetStringFromLocTag(tag);
    return std::u16string(tag, tag + std::char_traits<char>::length(tag));
}

// Only the first "%0" is replaced, and a text without one is returned unchanged. With the value
// "Max", "%0 is out" becomes "Max is out".
std::u16string ReplaceFirstArgument(std::u16string text, const std::u16string& value) {
    const std::size_t at = text.find(u"%0");
    if (at != std::u16string::npos) text.replace(at, 2, value);
    return text;
}

// Without a current race the answer is false, which selects the wreck lines of a local race.
bool RaceIsNetworked() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race && race->IsInNetworkSession();
}

// The hints' intervals: the recovery settings' and the race's game parameters' (0 without them).
HudHintConditions HintIntervals() {
    // Each interval is filled only when its own parameters exist, so one can be set while the
    // other keeps its default.
    HudHintConditions c;
    if (const CRecoveryParameters* recovery = CRecoveryParameters::Current())
        c.recoveryInterval = recovery->HowMuchTimeBeforeRecoveryQuestion;
    if (const CGameParameters* game = GameParameters_Current()) c.repairInterval = game->HowMuchTimeBeforeRepairQuestion;
    return c;
}

// What the hint check reads this frame: only a local player with a vehicle, outside a network race and at
// career level 1, can be given a hint.
HudHintConditions HintConditionsOf(CGamePlayer& player) {
    // The intervals and the frame time are filled in before the eligibility test, so an ineligible
    // player's announcer still receives them.
    HudHintConditions c = HintIntervals();
    c.frameSeconds = qv_Time_GetFrameDelta();
    CVehicle* vehicle = player.GetVehicle();
    CGameRace* race = CGameRace::GetCurrent();
    // The vehicle test has to stay ahead of the reads below, which use the pointer without
    // checking it again. Having no race does not rule a player out here, as only a networked race
    // does.
    if (!vehicle || player.GetKind() != kQvHudLocalPlayerKind || (race && race->IsNetworked()) ||
        Game_GetCurrentCareerNode() != 1)
        return c;
    c.eligible = true;
    IInteractiveTutorial* tutorial = race ? race->GetInteractiveTutorial() : nullptr;
    c.lessonsLeft = tutorial && tutorial->AnyLessonLeft(IInteractiveTutorial::kAnyLesson);
    c.recoverSuppressed = vehicle->ScriptState().recoverNagSuppressed;
    c.repairSuppressed = vehicle->ScriptState().repairNagSuppressed;
    c.canRecoverNow = vehicle->CanRecover(true);
    c.wrecked = vehicle->IsWrecked();
    c.showingDamage = vehicle->IsHUDShowingDamage();
    c.recoveryHintsLeft = vehicle->GetRecoveryController().GetRecoveriesAllowed();
    // The count is clamped before the cast: a remaining count of -1 would otherwise turn into
    // 4294967295 hints left.
    c.repairHintsLeft = static_cast<std::uint32_t>(std::max(vehicle->GetRemainingRepairs(), 0));
    return c;
}

constexpr std::int32_t kQvWreckLineKind = 33;
constexpr std::int32_t kQvSuicideLineKind = 34;
constexpr std::int32_t kQvMajorKind = 13;
constexpr std::int32_t kQvWastedKind = 23;

// The race's update runs on a job while the menus' scripts run on another, and those scripts read and set
// the elements' state through their script objects: the HUD changes it only while it holds the menus'
// script lock, as every script call does.
std::unique_lock<QV::CLuaLock> LockMenusScripts() {
    // Without a menus' Lua state the returned lock owns no mutex, and the caller carries on
    // unlocked. Otherwise the lock is already held on return and is released when the caller's
    // variable goes out of scope.
    QV::CLua* lua = Hud_GetMenusLua();
    return lua ? std::unique_lock<QV::CLuaLock>(*lua->GetLuaLock()) : std::unique_lock<QV::CLuaLock>();
}

}  // namespace

// A name's position is its slot: it selects the factory, the case in MakeBuiltElement and, for
// kQvHudReplayElementSlot, the replay list. These are also the names handed to the hidden test.
const char* const kQvHudElementNames[kQvHudElementCount] = {
    "power_up_hud",       "speedo_hud",       "race_order_hud",   "race_status_hud",
    "mini_map_hud",       "map_hud",          "pup_shortcut_cross", "action_replay_control_panel",
    "network_messaging_hud", "player_identifier", "target_locator", "triad_damage"};

// The controller puts itself in the players' announcer slot, so announcements made through that
// slot arrive here from construction on.
CInGameHud::CInGameHud(CGamePlayerManager* players) : m_players(players) { Players_SetAnnouncer(this); }

CInGameHud::~CInGameHud() {
    DestroyElements();
    // The slot is emptied only while it still points here. If another controller was constructed
    // before this one is destroyed, its registration stays in place.
    if (Players_GetAnnouncer() == this) Players_SetAnnouncer(nullptr);
}

// A slot outside the table is ignored. The factory is used at the next CreateElements and leaves
// existing elements alone; an empty one brings the built element back.
void CInGameHud::SetElementFactory(std::size_t slot, HudElementFactory factory) {
    if (slot < kQvHudElementCount) m_factories[slot] = std::move(factory);
}

void CInGameHud::SetDrivingValues(const CGamePlayer* player, float speed, float revs, std::int32_t gear) {
    if (CPlayerAnnouncer* announcer = GetAnnouncer(player)) announcer->SetDrivingValues(speed, revs, gear);
}

void CInGameHud::SetLapsText(const CGamePlayer* player, const char16_t* text) {
    CPlayerAnnouncer* announcer = GetAnnouncer(player);
    if (!announcer) return;
    // The old text is copied before the setter runs, and the comparison uses what the announcer
    // holds afterwards. Setting the same laps text again therefore notes no race activity.
    const std::u16string before = announcer->GetLapsText();
    announcer->SetLapsText(text);
    if (announcer->GetLapsText() != before) RaceActivity_Note(kRaceActivity_HudLaps);
}

void CInGameHud::SetLap(const CGamePlayer* player, std::int32_t lap) {
    if (CPlayerAnnouncer* announcer = GetAnnouncer(player)) announcer->SetLap(lap);
}

void CInGameHud::SetRacePosition(const CGamePlayer* player, std::int32_t position) {
    CPlayerAnnouncer* announcer = GetAnnouncer(player);
    if (!announcer) return;
    // The comparison must precede SetPosition, since afterwards the old position is gone and no
    // change could be noticed.
    if (position != announcer->GetPosition()) RaceActivity_Note(kRaceActivity_HudPosition);
    announcer->SetPosition(position);
}

void CInGameHud::CreateAnnouncers(const std::vector<CGamePlayer*>& players) {
    // Numbering continues after the announcers already present: with two of them, the next new
    // player gets index 3. The index advances only when an announcer is made, so skipped players
    // leave no gap.
    std::int32_t index = static_cast<std::int32_t>(m_announcers.size()) + 1;
    for (const CGamePlayer* player : players) {
        // Null entries, players who are not local humans and players who already have an announcer
        // are passed over, so calling this again with the same list adds nothing.
        if (!player || player->GetKind() != kQvHudLocalPlayerKind || GetAnnouncer(player)) continue;
        m_announcers.emplace_back(player, std::make_unique<CPlayerAnnouncer>(index++));
        const HudHintConditions intervals = HintIntervals();
        m_announcers.back().second->StartHintTimers(intervals.recoveryInterval, intervals.repairInterval);
    }
}

void CInGameHud::UpdateHints(CGamePlayer& player, CPlayerAnnouncer& announcer) {
    // The conditions are gathered before any count is lowered, so the announcer decides on the
    // hints left at the start of this frame. Only the kind it reports as shown costs the vehicle
    // one.
    const HudHint shown = announcer.UpdateHints(HintConditionsOf(player));
    CVehicle* vehicle = player.GetVehicle();
    if (!vehicle) return;
    if (shown == HudHint::kRecovery) vehicle->GetRecoveryController().LowerRecoveriesAllowed();
    if (shown == HudHint::kRepair) vehicle->LowerRemainingRepairs();
}

// A null player finds nothing, because CreateAnnouncers stores no null owner. The setters that
// take a player rely on this and quietly do nothing for a null or non-local one.
CPlayerAnnouncer* CInGameHud::GetAnnouncer(const CGamePlayer* player) const {
    for (const auto& [owner, announcer] : m_announcers)
        if (owner == player) return announcer.get();
    return nullptr;
}

CGamePlayer* CInGameHud::FindPlayerByHudIndex(std::int32_t index) const {
    // The list keeps its owners as const, while the interface returns a player that can be
    // changed, hence the cast.
    for (const auto& [owner, announcer] : m_announcers)
        if (announcer->GetIndex() == index) return const_cast<CGamePlayer*>(owner);
    return nullptr;
}

// 0 means the player has no HUD, which cannot clash with a real index as those start at 1.
std::int32_t CInGameHud::GetHudIndex(const CGamePlayer* player) const {
    const CPlayerAnnouncer* announcer = GetAnnouncer(player);
    return announcer ? announcer->GetIndex() : 0;
}

// ---- Announcements ----------------------------------------------------------------------------------------

void CInGameHud::Announce(const char16_t* text, std::int32_t kind, const std::int32_t* value, const CGamePlayer* player,
                          const char* soundName) {
    if (!text) {
        qv_Log("WARNING: a HUD announcement of kind %d without a text was refused", static_cast<int>(kind));
        return;
    }
    const std::u16string wide(text);
    // A null player means every announcer here, so a caller holding a possibly null player must
    // test it first if the line is meant for one person.
    if (!player) {
        for (const auto& [owner, announcer] : m_announcers) announcer->Announce(wide, kind, value, soundName);
        return;
    }
    if (player->GetKind() != kQvHudLocalPlayerKind) return;
    if (CPlayerAnnouncer* announcer = GetAnnouncer(player)) announcer->Announce(wide, kind, value, soundName);
}

void CInGameHud::Announce(CGamePlayer& player, const PlayerAnnouncement& announcement) {
    // The resolved text is kept in a local because the call below takes a raw pointer into it. The
    // argument and the sound name point into the announcement in the same way, and an absent one
    // is passed as null.
    const std::u16string text = LocalisedOrAsIs(announcement.text);
    Announce(text.c_str(), announcement.kind, announcement.hasArgument ? &announcement.argument : nullptr, &player,
             announcement.tag.empty() ? nullptr : announcement.tag.c_str());
}

void CInGameHud::SetCountDown(CGamePlayer& player, std::int32_t seconds, std::int32_t kind) {
    if (CPlayerAnnouncer* announcer = GetAnnouncer(&player)) announcer->SetCountDown(seconds, kind);
}

void CInGameHud::FadeOutCountDown(CGamePlayer& player) {
    if (CPlayerAnnouncer* announcer = GetAnnouncer(&player)) announcer->FadeOutCountDown();
}

// -1 stands for a player without an announcer, which keeps that case apart from a count that has
// reached 0.
std::int32_t CInGameHud::GetCountDown(const CGamePlayer& player) const {
    const CPlayerAnnouncer* announcer = GetAnnouncer(&player);
    return announcer ? announcer->GetCountDown() : -1;
}

void CInGameHud::ShowCountDown(CGamePlayer& player, std::int32_t kind) {
    if (CPlayerAnnouncer* announcer = GetAnnouncer(&player)) announcer->ShowCountDown(kind);
}

void CInGameHud::ToggleMap(const CGamePlayer& player) {
    const CPlayerAnnouncer* announcer = GetAnnouncer(&player);
    // The property name carries the announcer's index suffix, so each local player's map opens and
    // closes separately. Without an announcer or a property the call ends before the sound is
    // played.
    CZorvProperty* visible = announcer ? Hud_Property("map_visibility" + announcer->GetIndexSuffix()) : nullptr;
    if (!visible) return;
    visible->setBool(!visible->getBool());
    // The interface sound (the audio's channel list holds the channel; nothing plays without audio).
    if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->PlaySoundByName("map_openclose");
}

void CInGameHud::ShowMapIfHidden(const CGamePlayer& player) {
    const CPlayerAnnouncer* announcer = GetAnnouncer(&player);
    CZorvProperty* visible = announcer ? Hud_Property("map_visibility" + announcer->GetIndexSuffix()) : nullptr;
    // Opening goes through ToggleMap, so it plays the same sound; a map already showing is left
    // alone and stays silent.
    if (visible && !visible->getBool()) ToggleMap(player);
}

void CInGameHud::AnnounceWasted(CGamePlayer* wrecker, CGamePlayer& wrecked) {
    AnnounceWasted(wrecker, wrecked, RaceIsNetworked());
}

void CInGameHud::AnnounceWasted(const CGamePlayer* wrecker, const CGamePlayer& wrecked, bool networked) {
    // A wreck without a wrecker counts as a suicide. The networked branch below depends on this
    // when it dereferences the wrecker, which it does only if this is false.
    const bool suicide = !wrecker || wrecker == &wrecked;
    if (networked) {
        if (!suicide) {
            const auto name = [](const CGamePlayer& player) {
                return player.GetKind() == kQvHudLocalPlayerKind ? TagText("UI_IG_YOU") : player.GetDisplayNameText();
            };
            const std::u16string line = name(*wrecker) + u"<?>" + name(wrecked);
            // The null player sends the line to every local player, including those who had no
            // part in the wreck.
            Announce(line.c_str(), kQvWreckLineKind, nullptr, nullptr);
            return;
        }
        // The announcers are called directly because Announce can address one player or all of
        // them, but not all except the wrecked one.
        for (const auto& [owner, announcer] : m_announcers)
            if (owner != &wrecked) announcer->Announce(wrecked.GetDisplayNameText(), kQvSuicideLineKind, nullptr, nullptr);
        // Announce drops this line when the wrecked player is not a local human, so a remote
        // player's suicide shows only the lines sent above.
        Announce(TagText("UI_IG_YOU_SUICIDED_UCASE").c_str(), kQvMajorKind, nullptr, &wrecked);
        return;
    }
    const int kind = wrecked.GetKind();
    // The test looks at the wrecked player's kind alone, so the first local player gets this line
    // whoever caused the wreck, suicides included. The check for an empty list protects the call
    // to front().
    if ((kind == 3 || kind == 4) && !m_announcers.empty()) {
        const std::u16string line = ReplaceFirstArgument(TagText("UI_IG_WASTED_UCASE"), wrecked.GetDisplayNameText());
        m_announcers.front().second->Announce(line, kQvWastedKind, nullptr, nullptr);
    }
    // Only shown when the wrecked player is local.
    Announce(TagText(suicide ? "UI_IG_YOU_SUICIDED_UCASE" : "UI_IG_HAVE_BEEN_WASTED_UCASE").c_str(), kQvMajorKind,
             nullptr, &wrecked);
}

bool CInGameHud::HideAnnouncements(std::int32_t kind, const CGamePlayer* player) {
    bool hidden = false;
    for (const auto& [owner, announcer] : m_announcers) {
        if (player && owner != player) continue;
        // The call stands on the left of the || on purpose: the other way round, the first success
        // would short-circuit the rest and leave the announcement showing for the remaining
        // players.
        hidden = announcer->HideAnnouncement(kind) || hidden;
    }
    return hidden;
}

void CInGameHud::SetRaceCountDown(std::int32_t seconds, const CGamePlayer* player) {
    // The kind is fixed here, which sets this count apart from the recovery counts that go through
    // the same announcer call.
    if (CPlayerAnnouncer* announcer = GetAnnouncer(player)) announcer->SetCountDown(seconds, kQvHudKindRaceCountDown);
}

void CInGameHud::SetRecoveryCountDown(std::int32_t seconds, const CGamePlayer* player, bool afterSuicide) {
    if (CPlayerAnnouncer* announcer = GetAnnouncer(player))
        announcer->SetCountDown(seconds, afterSuicide ? kQvHudKindSuicideRecoveryTimer : kQvHudKindRecoveryTimer);
}

// Moves the displayed credits towards the real amount by at most one step per call, in either
// direction.
void CInGameHud::UpdateCredits(std::int32_t credits, const CGamePlayer* player, float step) {
    CPlayerAnnouncer* announcer = GetAnnouncer(player);
    if (!announcer) return;
    float shown = announcer->GetDisplayedCredits();
    const float target = static_cast<float>(credits);
    if (shown < target) {
        // Taking the smaller of the step and the remaining distance stops the value from
        // overshooting. From 100 towards 130 with a step of 50, min(50, 30) adds 30 and lands
        // exactly on 130, where later calls change nothing.
        shown += std::min(step, target - shown);
    } else if (shown > target) {
        shown -= std::min(step, shown - target);
    }
    announcer->SetDisplayedCredits(shown);
}

// ---- Set-up and frame ----------------------------------------------------------------------------------------------

void CInGameHud::ResetAnnouncements() {
    for (const auto& [owner, announcer] : m_announcers) announcer->ResetDisplay();
}

void CInGameHud::ClearAnnouncements() {
    for (const auto& [owner, announcer] : m_announcers) announcer->ClearAnnouncements();
}

void CInGameHud::DestroyElements() {
    // The main list first, each in creation order.
    for (auto& element : m_elements) element.reset();
    // The elements are already gone at this point; only the empty pointers are dropped. Resetting
    // them one by one first is what fixes the order of destruction.
    m_elements.clear();
    for (auto& element : m_replayElements) element.reset();
    m_replayElements.clear();
    // The maps' custom parts go with the maps (a container still showing one forgets it); the next set-up's
    // are numbered from 1 again.
    if (CustomPartStore* store = CustomPartStore::GetInstance()) store->Clear();
    MapHudPedestrians::Clear();
    // The legs are cleared after the elements, which can reach this same vector by reference
    // through GetRouteLegs.
    m_routeLegs.clear();
}

void CInGameHud::CreateElements() {
    // A controller that still holds elements (a restart) lets them go first, so no global is set twice.
    DestroyElements();
    // The registration comes before any element is constructed or initialised, so the function is
    // in place for whatever their set-up runs.
    m_minimapManager.RegisterLuaFunction(Hud_GetMenusLua());
    if (const CGameRace* race = CGameRace::GetCurrent()) {
        if (const CGameTrack* track = race->GetTrack()) {
            std::vector<qvV3> checkpoints;
            for (const auto& checkpoint : track->GetCheckpoints()) {
                qvM34 world{};
                // A checkpoint without a lump keeps the initial matrix but still adds a point.
                // Skipping it would shift the later checkpoints and break the match of one leg per
                // checkpoint.
                if (checkpoint->BaseLump) checkpoint->BaseLump->GetWorldMatrix(&world);
                checkpoints.push_back({world.m[3][0], world.m[3][1], world.m[3][2]});
            }
            // The legs are built before the elements are made, so a map can already read them in
            // its constructor or in Initialise. Without a race or a track they stay empty.
            m_routeLegs = Hud_BuildRouteLegs(checkpoints, track->GetRouteGraph());
        }
    }
    for (std::size_t slot = 0; slot < kQvHudElementCount; ++slot) {
        const char* name = kQvHudElementNames[slot];
        // A hidden test that has been set replaces the race's rules entirely; the two are not
        // combined.
        if (m_hiddenTest ? m_hiddenTest(name) : RulesHideElement(name)) continue;
        // A factory that returns null leaves its slot without an element: there is no fallback to
        // the built one.
        std::unique_ptr<ILuaHudElement> element = m_factories[slot] ? m_factories[slot](*this) : MakeBuiltElement(slot, *this);
        if (!element) continue;
        (slot == kQvHudReplayElementSlot ? m_replayElements : m_elements).push_back(std::move(element));
    }
    // Initialise waits until both lists are complete, so an element may rely on the others
    // existing. This is also why it is not called inside the creation loop.
    for (const auto& element : m_elements) element->Initialise();
    for (const auto& element : m_replayElements) element->Initialise();
    for (const auto& [owner, announcer] : m_announcers) {
        announcer->ResetDisplay();
        if (CZorvProperty* time = Hud_Property("race_time_number" + announcer->GetIndexSuffix())) time->setS32(0);
        // The displayed credits start at the player's real amount, so UpdateCredits does not count
        // up from an old value when the race begins.
        announcer->SetDisplayedCredits(static_cast<float>(owner->GetCredits()));
    }
}

std::string CInGameHud::FormatElapsed(std::int32_t ms) {
    if (ms < 0) ms = 0;
    char text[32];
    // Integer division truncates, so tenths are cut off and not rounded. For 3725480 ms the
    // minutes are 62 % 60 = 2, the seconds 3725 % 60 = 5 and the tenths 37254 % 10 = 4, which
    // gives "02:05.4".
    std::snprintf(text, sizeof text, "%02d:%02d.%01d", static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms / 100 % 10));
    return text;
}

void CInGameHud::Update() {
    // The lock needs a named variable to last through the whole pass; a discarded temporary would
    // release it at the end of this statement.
    const std::unique_lock<QV::CLuaLock> scripts = LockMenusScripts();
    std::uint32_t opponents = 0;
    if (m_players) {
        // The racers alone: split halves and trailers are players of the race but race no one.
        opponents = static_cast<std::uint32_t>(m_players->GetRacers().size());
        // One is taken off however many humans there are: 8 racers give 7 opponents with one human
        // or with two, and 8 with none. The test for more than zero keeps the unsigned count from
        // wrapping.
        if (!m_players->GetHumans().empty() && opponents > 0) --opponents;
    }
    for (const auto& [owner, announcer] : m_announcers) {
        announcer->UpdateQueues();
        announcer->UpdateQueues();
        CGamePlayer* player = const_cast<CGamePlayer*>(owner);
        UpdateHints(*player, *announcer);
        // A finished player's queues and hints have been handled by now, so messages still advance
        // after the finish. Only the per-player element updates are skipped, while UpdateAll below
        // still runs.
        if (player->IsRaceCompleted()) continue;
        for (const auto& element : m_elements) element->Update(*player, *announcer);
    }
    // The killed peds still count as peds; the dormant ones do not.
    if (m_pedCounter) {
        GameSetup_WriteS32(PedsKey(), m_pedCounter->Counted());
        GameSetup_WriteS32(KillsKey(), m_pedCounter->Marked());
    }
    GameSetup_WriteU32(OpponentsKey(), opponents);
    GameSetup_WriteText(ElapsedTimeKey(), FormatElapsed(m_elapsedMs).c_str());
    // The shared pass comes last, so an element that reads the counters or the elapsed time there
    // gets this frame's values.
    for (const auto& element : m_elements) element->UpdateAll(*this);
}

void CInGameHud::UpdateReplayElements() {
    const std::unique_lock<QV::CLuaLock> scripts = LockMenusScripts();
    // No race-completed test here: the panel serves a finished player's replay too.
    for (const auto& [owner, announcer] : m_announcers)
        for (const auto& element : m_replayElements) element->Update(*const_cast<CGamePlayer*>(owner), *announcer);
    // As in Update, the shared pass follows the per-player calls, and it runs even when there are
    // no announcers.
    for (const auto& element : m_replayElements) element->UpdateAll(*this);
}

void CInGameHud::PushHudMenu() {
    // The menu is pushed only for exactly one local player car; with none or several this does
    // nothing.
    if (Game_GetLocalPlayerCarCount() != 1) return;
    CGameUI* ui = GameUI_Get();
    // A missing UI or a missing wrapper ends the call quietly, with no menu pushed.
    if (QV::CMenuSystemWrapper* wrapper = ui ? ui->GetWrapper() : nullptr) wrapper->PushMenu(QV::CMenuSystemWrapper::kHudMenu);
}

// The caller owns the controller, and destroying it also takes down its elements and gives up the
// announcer slot if it still holds it.
std::unique_ptr<IInGameHud> InGameHud_Make(CGamePlayerManager* players) { return std::make_unique<CInGameHud>(players); }
