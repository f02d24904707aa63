// CInGameHud: the in-game HUD controller of one race. It keeps one announcer per local player (HUD index
// 1, 2, ... in the race's player order), is the entry through which game code shows announcements (the
// players' announcer slot while it lives), publishes the race-wide counters and the elapsed time each
// frame, and pushes the menus' "hud.main".
//
// Announce with a null player goes to every announcer; with a local player to its own; any other player
// is ignored. A null text is refused with a log line.
//
// Threads: made and destroyed on the main thread; Update and the announcements in the race's game update.
#pragma once

#include "game/core/hud/IInGameHud.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/hud/IHudElementHost.h"
#include "game/hud/ILuaHudElement.h"
#include "game/hud/map/CMinimapManager.h"
#include "game/hud/map/MapLuaHudCommonTypes.h"
#include "game/players/PlayerAnnouncer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The elements, in the order the controller makes them; each is left out when the rules hide its name.
inline constexpr std::size_t kQvHudElementCount = 12;
extern const char* const kQvHudElementNames[kQvHudElementCount];
// The slot of the action replay panel, which goes to the replay list.
inline constexpr std::size_t kQvHudReplayElementSlot = 7;

class CInGameHud;
// Makes one element for the controller (null: the element is not made).
using HudElementFactory = std::function<std::unique_ptr<ILuaHudElement>(CInGameHud&)>;
// Whether the race's rules hide the element of that name.
using HudHiddenTest = std::function<bool(const char* name)>;

class CInGameHud : public IInGameHud, public IPlayerAnnouncer, public IHudElementHost {
public:
    // players: the race's player manager (null: no players, no counters).
    explicit CInGameHud(CGamePlayerManager* players);
    ~CInGameHud() override;
    CInGameHud(const CInGameHud&) = delete;
    CInGameHud& operator=(const CInGameHud&) = delete;

    // ---- IInGameHud ----
    void CreateAnnouncers(const std::vector<CGamePlayer*>& players) override;
    void CreateElements() override;
    void Update() override;
    void UpdateReplayElements() override;
    void DestroyElements() override;
    void ResetAnnouncements() override;
    void ClearAnnouncements() override;
    void SetDrivingValues(const CGamePlayer* player, float speed, float revs, std::int32_t gear) override;
    void SetLapsText(const CGamePlayer* player, const char16_t* text) override;
    void SetRacePosition(const CGamePlayer* player, std::int32_t position) override;
    void SetLap(const CGamePlayer* player, std::int32_t lap) override;
    void SetPedCounter(const CPedCounter* counter) override { m_pedCounter = counter; }
    void PushHudMenu() override;
    void SetHudActive(bool active) override { m_hudActive = active; }
    bool IsHudActive() const override { return m_hudActive; }
    void SetElapsedMs(std::int32_t ms) override { m_elapsedMs = ms < 0 ? 0 : ms; }
    CGamePlayer* FindPlayerByHudIndex(std::int32_t index) const override;
    std::int32_t GetHudIndex(const CGamePlayer* player) const override;
    void SetRaceCountDown(std::int32_t seconds, const CGamePlayer* player) override;
    void SetRecoveryCountDown(std::int32_t seconds, const CGamePlayer* player, bool afterSuicide) override;

    // ---- IPlayerAnnouncer: a player's announcement, its text a localisation tag or a localised text ----
    void Announce(CGamePlayer& player, const PlayerAnnouncement& announcement) override;
    void SetCountDown(CGamePlayer& player, std::int32_t seconds, std::int32_t kind) override;
    void FadeOutCountDown(CGamePlayer& player) override;
    std::int32_t GetCountDown(const CGamePlayer& player) const override;
    void ShowCountDown(CGamePlayer& player, std::int32_t kind) override;
    // "map_visibility[n]" flipped (the map opened or closed), or set when it is not on.
    void ToggleMap(const CGamePlayer& player) override;
    void ShowMapIfHidden(const CGamePlayer& player) override;
    // The wreck lines, networked or not as the current race is.
    void AnnounceWasted(CGamePlayer* wrecker, CGamePlayer& wrecked) override;
    // The wreck lines of a wreck (wrecker null or the wrecked player: a suicide). Networked: every local
    // player reads "W<?>V" (kind 33; the local player's own name is the localised "you"), or after a
    // suicide the others read V's name (kind 34) and V the suicide text (kind 13). Otherwise: a wrecked
    // computer opponent or cop is named to the first local player (kind 23), and V reads that it was
    // wasted or that it wrecked itself (kind 13).
    void AnnounceWasted(const CGamePlayer* wrecker, const CGamePlayer& wrecked, bool networked);

    // text: already localised (null: refused). value: null for none. player: null for every announcer.
    void Announce(const char16_t* text, std::int32_t kind, const std::int32_t* value, const CGamePlayer* player,
                  const char* soundName = nullptr) override;
    // Hides the waiting announcement of the kind on the player's announcer (null: every announcer); whether
    // one was hidden.
    bool HideAnnouncements(std::int32_t kind, const CGamePlayer* player);
    void UpdateCredits(std::int32_t credits, const CGamePlayer* player, float step) override;

    // The player's recovery and repair hints for this frame; a hint shown lowers its count on the vehicle.
    void UpdateHints(CGamePlayer& player, CPlayerAnnouncer& announcer);
    CPlayerAnnouncer* GetAnnouncer(const CGamePlayer* player) const;
    // The announcers' HUD indices run 1..count.
    const std::vector<std::pair<const CGamePlayer*, std::unique_ptr<CPlayerAnnouncer>>>& GetAnnouncers() const override {
        return m_announcers;
    }
    CGamePlayerManager* GetPlayerManager() const override { return m_players; }
    const CPedCounter* GetPedCounter() const override { return m_pedCounter; }

    // The element made for a slot of kQvHudElementNames (null: the default, the built element or none).
    void SetElementFactory(std::size_t slot, HudElementFactory factory);
    // The hidden-element test (null: the current race's rules; no race hides nothing).
    void SetHiddenTest(HudHiddenTest test) { m_hiddenTest = std::move(test); }
    const std::vector<std::unique_ptr<ILuaHudElement>>& GetElements() const { return m_elements; }
    // The levels' minimap descriptions; "minimap_definition" is registered again at every set-up.
    CMinimapManager& GetMinimapManager() override { return m_minimapManager; }
    const std::vector<std::unique_ptr<ILuaHudElement>>& GetReplayElements() const { return m_replayElements; }
    // The route legs the maps show as route sectors, one per checkpoint, in (world x, -world z) points;
    // built from the race's checkpoints and route at every set-up.
    const std::vector<MapHudRouteLeg>& GetRouteLegs() const override { return m_routeLegs; }
    std::size_t GetAnnouncerCount() const { return m_announcers.size(); }

    // "elapsed_time" of a time in milliseconds: "mm:ss.t", the minutes wrapping at 60.
    static std::string FormatElapsed(std::int32_t ms);

private:
    CGamePlayerManager* m_players;
    const CPedCounter* m_pedCounter = nullptr;
    bool m_hudActive = true;
    std::int32_t m_elapsedMs = 0;
    // In creation order, which is the race's player order.
    std::vector<std::pair<const CGamePlayer*, std::unique_ptr<CPlayerAnnouncer>>> m_announcers;
    std::array<HudElementFactory, kQvHudElementCount> m_factories;
    HudHiddenTest m_hiddenTest;
    CMinimapManager m_minimapManager;
    std::vector<std::unique_ptr<ILuaHudElement>> m_elements;
    std::vector<std::unique_ptr<ILuaHudElement>> m_replayElements;
    std::vector<MapHudRouteLeg> m_routeLegs;
};

// The factory the application installs for the race.
std::unique_ptr<IInGameHud> InGameHud_Make(CGamePlayerManager* players);
