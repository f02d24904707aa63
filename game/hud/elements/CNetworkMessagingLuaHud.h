// CNetworkMessagingLuaHud ("network_messaging_hud"): which of three network notices a local player sees
// in a network race, by priority: "2" while the race's network notice flag is set, "3" once a
// resynchronisation completed (held 2000 ms of frame time after that), "1" while a peer's clock lags.
//   "change_text_network_notification[k]"  the code shown (string), false when hidden
//   "network_notification[k]"              true on every show and hide
//   "hide_network_notification[k]"         false on show, true on hide
// (k the player's local index). Each notice is written once per episode; the menu turns codes into texts.
//
// Threads: Update in the race's game update; the rest on the main thread.
#pragma once

#include "game/hud/ILuaHudElement.h"

#include <cstdint>
#include <functional>

class CNetworkMessagingLuaHud : public ILuaHudElement {
public:
    // What the element reads every update.
    struct Conditions {
        bool networked = false;
        bool notice = false;      // the race's network notice flag
        bool resyncDone = false;  // a resynchronisation has completed
        bool lagging = false;     // the network clock's lag flag
        std::int32_t frameMs = 0;  // the frame's measured step
    };
    using ConditionSource = std::function<Conditions()>;

    // source null: the current race, the network clock and the frame clock.
    explicit CNetworkMessagingLuaHud(ConditionSource source = nullptr);

    void Initialise() override;
    void Update(CGamePlayer& player, CPlayerAnnouncer& announcer) override;
    void UpdateAll(IHudElementHost&) override {}
    void Reset() override {}

    static constexpr std::int32_t kResyncHoldMs = 2000;

private:
    static Conditions ReadConditions();

    ConditionSource m_source;
    bool m_raceNoticeShown = false;
    bool m_resyncNoticeShown = false;
    std::int32_t m_resyncNoticeTimeLeft = 0;
    bool m_lagNoticeShown = false;
    bool m_active = false;
};
